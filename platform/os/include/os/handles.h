// Handles of kernel objects and the per-thread last error.
//
// A HANDLE is a pointer-sized value from one process-wide table. It names an
// event, a mutex, a thread, a file mapping or an open file; the value carries
// the table slot and a generation count, so a closed handle stays invalid even
// after its slot holds a newer object: a value is never silently reused.
// Handles belong to the process that made them; they are not inherited by
// child processes (a forked child must not use its parent's handles).
#pragma once

#include "os/errors.h"
#include "os/types.h"

namespace os {

// The value that CreateFileA and friends return on failure (all bits set).
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

// Accepted by the Create calls and ignored: every object is created readable
// and writable by its owning user only, and no handle is inheritable.
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Closes one handle. The object itself goes when its last handle (and, for a
// mapping, its last view) is gone; for a named object, when no process holds
// it any more. Returns FALSE with ERROR_INVALID_HANDLE for a null, closed,
// stale or unknown handle, touching no other object. Any thread.
BOOL CloseHandle(HANDLE handle);

// The calling thread's last error code, as set by the failing call.
DWORD GetLastError();

// Sets the calling thread's last error code.
void SetLastError(DWORD error);

} // namespace os
