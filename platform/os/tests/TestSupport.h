// Shared pieces of the OS layer's tests, on the test kit: unique object names, the private
// object namespace of a test run, and the helper process.
#pragma once

#include "os/testing.h"
#include "os_testing/os_testing.h"

#include <string>
#include <vector>

namespace ostest {

using ostesting::UniqueName;

// The shared-memory entries of this run's object namespace ("/dev/shm/...").
inline std::vector<std::string> NamespaceEntries() {
    return os::testing::NamespaceSegments();
}
// The prefix those entries start with (without "/dev/shm/").
inline std::string NamespacePrefix() {
    return os::testing::NamespaceTable();
}

// A helper process (OsTestHelper) running one command.
class Child : public ostesting::Child {
public:
    explicit Child(const std::vector<std::string>& args) : ostesting::Child(OS_TEST_HELPER, args) {}
};

} // namespace ostest
