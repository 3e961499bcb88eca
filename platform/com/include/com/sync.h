// Waitable kernel objects of the COM and graph layers: events and semaphores behind HANDLE values,
// with waits on one or several of them.
//
// Handle values are never reused in a process, so a stale handle fails (FALSE, or WAIT_FAILED for
// a wait) instead of reaching another object. One process-wide instance lives in the COM library,
// so handles pass freely between the graph layer, filter modules and their hosts.
#pragma once

#include "com/types.h"

namespace com::sync {

inline constexpr DWORD kInfinite = 0xFFFFFFFFu;
inline constexpr DWORD kWaitObject0 = 0;
inline constexpr DWORD kWaitTimeout = 258;
inline constexpr DWORD kWaitFailed = 0xFFFFFFFFu;

// A new event, manual-reset (stays set until reset) or auto-reset (one satisfied wait clears
// it). Returns null only when out of memory. Any thread.
HANDLE CreateEvent(BOOL manualReset, BOOL initialState);
// A new semaphore with a count in [0, maximum]; a satisfied wait takes one from the count.
HANDLE CreateSemaphore(LONG initialCount, LONG maximumCount);

BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Adds `count` (> 0) to the semaphore; FALSE when the maximum would be passed.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG count, LONG* previousCount);

// Waits up to `milliseconds` (kInfinite: without limit) until the object is signalled.
// kWaitObject0, kWaitTimeout, or kWaitFailed for a handle that is not open. Any thread.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// Waits for any (waitAll FALSE: returns kWaitObject0 + the lowest signalled index) or all of
// `count` objects (1 to 64). Auto-reset events and semaphores are consumed only by the wait they
// satisfy; a wait for all consumes all of them at once.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds);

// Closes the handle; FALSE for one that is not open. A wait under way on it returns kWaitFailed.
BOOL CloseHandle(HANDLE object);

} // namespace com::sync
