// Hooks for tests: they let a test wait until a thread is really blocked on
// an object instead of sleeping and hoping it got there.
#pragma once

#include "os/handles.h"
#include "os/types.h"

namespace os::testing {

// Threads (of any process, for a named object) blocked in a wait on the
// object, counted from the moment they registered and until they return;
// -1 for an invalid handle or one that cannot be waited on.
int BlockedWaiters(HANDLE handle);

// Polls until at least `count` threads are blocked on the object; false when
// the handle is invalid or `milliseconds` pass first.
bool WaitUntilBlocked(HANDLE handle, int count, DWORD milliseconds);

} // namespace os::testing
