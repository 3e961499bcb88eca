// Threads, sleeps and clocks.
#pragma once

#include "os/handles.h"
#include "os/types.h"

namespace os {

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);
using PTHREAD_START_ROUTINE = LPTHREAD_START_ROUTINE;

// Exit code of a thread that is still running.
inline constexpr DWORD STILL_ACTIVE = 259;
// Creation flag accepted with a stack size: the size is a reservation.
inline constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;

// Starts start(parameter) on a new thread and returns a handle that is
// signalled when the thread has ended (its return value is then the exit
// code). stackSize 0 takes the default. flags: 0 or
// STACK_SIZE_PARAM_IS_A_RESERVATION (anything else: ERROR_INVALID_PARAMETER).
// *threadId (when given) receives the thread's id. Closing the handle does not
// affect the thread. Null on failure with the error set. Any thread.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags, LPDWORD threadId);

// Stores the thread's exit code, or STILL_ACTIVE while it runs. FALSE with
// ERROR_INVALID_HANDLE when the handle is not a thread.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// The calling thread's id, unique among the running threads of the system.
DWORD GetCurrentThreadId();

// Suspends the calling thread for at least `milliseconds` ms (1 ms
// resolution); 0 only yields the processor to other ready threads; INFINITE
// never returns.
void Sleep(DWORD milliseconds);

// Milliseconds of a monotonic clock (time since the system started), 32 bits,
// wrapping about every 49.7 days.
DWORD timeGetTime();
DWORD GetTickCount();

// The same clock, 64 bits: never wraps.
ULONGLONG GetTickCount64();

} // namespace os
