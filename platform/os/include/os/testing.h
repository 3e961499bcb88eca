// Hooks for tests: they let a test wait until a thread is really blocked on
// an object instead of sleeping and hoping it got there.
#pragma once

#include "os/handles.h"
#include "os/types.h"

#include <string>
#include <vector>

namespace os::testing {

// Threads (of any process, for a named object) blocked in a wait on the
// object, counted from the moment they registered and until they return;
// -1 for an invalid handle or one that cannot be waited on.
int BlockedWaiters(HANDLE handle);

// Polls until at least `count` threads are blocked on the object; false when
// the handle is invalid or `milliseconds` pass first.
bool WaitUntilBlocked(HANDLE handle, int count, DWORD milliseconds);

// The object namespace this process uses (VX_OS_NAMESPACE, read now): the names of its
// shared-memory segments under /dev/shm, the table first, then the memory of its mappings.
std::vector<std::string> NamespaceSegments();
// The name of the namespace's table segment (whether it exists or not).
std::string NamespaceTable();
// Removes the namespace with everything in it. For a test run that made a namespace of its
// own and holds no named object any more.
void RemoveNamespace();

// Reads the text of a registry store file as the registry stand-in reads it. On success
// `canonical` receives the text the store would write back for what was read; false when the
// store would refuse the file. For tests and the fuzz target of the file reader.
bool ParseRegistryText(const std::string& text, std::string* canonical);

} // namespace os::testing
