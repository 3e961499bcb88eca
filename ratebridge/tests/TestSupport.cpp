/*
 * Helpers shared by the library's tests. A gtest global environment creates one temporary log
 * folder before the first test and removes it after the last. Small functions poll a condition
 * with a deadline, read a file's lines, and put an int tag in a picture's first bytes so a test
 * can follow that picture through the converter.
 */
#include "TestSupport.h"

#include "RatebridgeLog.h"

#include "os_testing/os_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace ratebridge::testing {

namespace {

// Holds the temporary log folder from gtest's global SetUp to its TearDown; the folder exists only
// between the two.
class LogDirEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Before any thread starts: the library reads it when a converter opens.
        m_dir = std::make_unique<ostesting::TemporaryLogFolder>(kLogDirEnv);
    }
    void TearDown() override { m_dir.reset(); }
    // Dereferences m_dir, so it may only be called after SetUp and before TearDown.
    const std::string& Dir() const { return m_dir->path(); }

private:
    std::unique_ptr<ostesting::TemporaryLogFolder> m_dir;
};

// Built during static initialization, so the environment is registered before gtest runs any test;
// gtest takes ownership and deletes it at the end.
LogDirEnvironment* const theEnvironment = [] {
    auto* environment = new LogDirEnvironment;
    ::testing::AddGlobalTestEnvironment(environment);
    return environment;
}();

} // namespace

const std::string& LogDir() {
    return theEnvironment->Dir();
}

// Checks done first, so a condition that already holds returns at once. False comes only after a
// check that failed past the 20 s deadline; the steady clock keeps wall-clock changes from moving
// that deadline.
bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // A poll of the condition itself; the interval only spares the processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    // A stream that failed to open fails its first getline, so a missing file gives an empty
    // vector; a last line without a newline is still returned.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Reads the first sizeof(int) bytes in the machine's byte order, the layout WriteTag stores, so a
// written tag reads back unchanged; memcpy puts no alignment demand on pData.
int ReadTag(const _video_item& item) {
    int tag = 0;
    std::memcpy(&tag, item.pData, sizeof(tag));
    return tag;
}

void WriteTag(_video_item& item, int tag) {
    std::memcpy(item.pData, &tag, sizeof(tag));
}

} // namespace ratebridge::testing
