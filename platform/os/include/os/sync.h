// Events, mutexes, waits, critical sections and interlocked operations.
//
// Named events and mutexes are shared by every process of the same user that
// uses the same name. A name may carry a "Global\" or "Local\" prefix; both
// lead to the same per-user namespace. Events, mutexes and file mappings share
// one namespace: a name taken by an object of another kind fails the call
// with ERROR_INVALID_HANDLE. Names are at most kMaxObjectName bytes
// (ERROR_FILENAME_EXCED_RANGE beyond); they are plain keys and never become
// file-system paths, so any byte except NUL is allowed. Access masks of the
// Open calls are accepted and not checked (every object belongs to the user).
#pragma once

#include "os/handles.h"
#include "os/types.h"

#include <pthread.h>

namespace os {

// ---- wait results and time-outs ----
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// ---- access rights (accepted, not enforced) ----
inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
inline constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;

// Longest object name in bytes, after any "Global\" or "Local\" prefix.
inline constexpr DWORD kMaxObjectName = 1024;

// ---- events ----

// Creates an event (manual or automatic reset, set or not), or opens the
// existing event of that name: then the handle refers to it, its state and
// kind are kept, and the last error is ERROR_ALREADY_EXISTS (ERROR_SUCCESS
// for a new event). A null or empty name makes a private event. Null on
// failure with the error set. Any thread.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name);

// Opens the existing event of that name; null with ERROR_FILE_NOT_FOUND when
// there is none (ERROR_INVALID_HANDLE when the name is another kind of object).
HANDLE OpenEventA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);

// Sets the event. An automatic-reset event releases exactly one waiter (in
// whichever process) and is reset by that release; with no waiter it stays set
// until one comes. A manual-reset event releases every waiter and stays set.
// FALSE with ERROR_INVALID_HANDLE when the handle is not an event.
BOOL SetEvent(HANDLE event);

// Resets the event. FALSE with ERROR_INVALID_HANDLE when it is not an event.
BOOL ResetEvent(HANDLE event);

// ---- mutexes ----

// Creates a mutex, owned by the calling thread when initialOwner is TRUE, or
// opens the existing mutex of that name (initialOwner is then ignored and the
// last error is ERROR_ALREADY_EXISTS). Null or empty name: a private mutex.
// A mutex is recursive: its owner may wait on it again and must release it as
// often. Null on failure with the error set. Any thread.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);

// Opens the existing mutex of that name; null with ERROR_FILE_NOT_FOUND when
// there is none.
HANDLE OpenMutexA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);

// Releases one level of ownership. FALSE with ERROR_NOT_OWNER when the calling
// thread does not own the mutex (the mutex is then untouched), with
// ERROR_INVALID_HANDLE when the handle is not a mutex.
BOOL ReleaseMutex(HANDLE mutex);

// ---- waits ----
// An event is signalled while set, a mutex while nobody (or the caller) owns
// it, a thread once it has ended. Satisfying a wait acquires the object: an
// automatic-reset event is reset, a mutex becomes owned by the waiting thread.
// A mutex whose owning thread ended, or whose owning process died, without
// releasing it is acquired with WAIT_ABANDONED(+i); the new owner then owns it
// normally. Time-outs are in milliseconds; 0 only tests, INFINITE never ends.

// Waits for one object. Returns WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT,
// or WAIT_FAILED with ERROR_INVALID_HANDLE for a handle that is invalid or
// not waitable (never a hang). Any thread.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Waits for any (waitAll FALSE) or all (TRUE) of `count` objects, 1 to
// MAXIMUM_WAIT_OBJECTS, which may mix private and named objects. Wait-any
// returns WAIT_OBJECT_0 + i (or WAIT_ABANDONED_0 + i) for the lowest index i
// that is signalled and acquires only that object. Wait-all acquires every
// object at one moment when all are signalled together, and not one before;
// it returns WAIT_OBJECT_0, or WAIT_ABANDONED_0 + i when object i was an
// abandoned mutex. WAIT_TIMEOUT when the time ran out. WAIT_FAILED with
// ERROR_INVALID_PARAMETER for a bad count, a null array or (wait-all) one
// object named twice; with ERROR_INVALID_HANDLE for any invalid handle.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// ---- critical sections ----
// A recursive lock for the threads of one process. Initialise before use,
// delete after the last use; leave as often as entered, on the entering thread.
struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
// As InitializeCriticalSection; the spin count is a hint and is ignored. TRUE.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
// Enters without blocking: TRUE when entered (or re-entered), FALSE when
// another thread holds it.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);

// Holds a critical section from its construction to the end of its scope:
// the one way a lock is held by scope, so that no return or break leaves it
// held.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(LPCRITICAL_SECTION section) : m_section(section) {
        EnterCriticalSection(m_section);
    }
    ~CriticalSectionLock() { LeaveCriticalSection(m_section); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    LPCRITICAL_SECTION m_section;
};

// ---- interlocked operations ----
// Atomic with full ordering (every one is a full barrier), on naturally
// aligned targets. Each returns what its Win32 namesake returns.

// Adds 1; returns the new value.
inline LONG InterlockedIncrement(volatile LONG* target) {
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
// Subtracts 1; returns the new value.
inline LONG InterlockedDecrement(volatile LONG* target) {
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
// Stores value; returns the old value.
inline LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
// Adds value; returns the old value.
inline LONG InterlockedExchangeAdd(volatile LONG* target, LONG value) {
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
// Stores exchange when *target equals comparand; returns the old value.
inline LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}
// 64-bit forms.
inline LONGLONG InterlockedIncrement64(volatile LONGLONG* target) {
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedDecrement64(volatile LONGLONG* target) {
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedExchange64(volatile LONGLONG* target, LONGLONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedExchangeAdd64(volatile LONGLONG* target, LONGLONG value) {
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedCompareExchange64(volatile LONGLONG* target, LONGLONG exchange,
                                             LONGLONG comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}
// Pointer forms.
inline void* InterlockedExchangePointer(void* volatile* target, void* value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline void* InterlockedCompareExchangePointer(void* volatile* target, void* exchange,
                                               void* comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}

} // namespace os
