// Without a card the output threads pace on the host's clock: over ten
// seconds pictures and blocks leave at the standard's rate and in step.
#include "OutputSeam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace output_test;

namespace {

std::string g_tag;

class NamespaceEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        ::shm_unlink(("/vxos." + std::to_string(::geteuid()) + "." + g_tag).c_str());
    }
};

const bool g_registered = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    g_tag = "rt" + std::to_string(::getpid()) + "-" + std::to_string(ts.tv_nsec % 1000000);
    ::setenv("VX_OS_NAMESPACE", g_tag.c_str(), 1);
    ::testing::AddGlobalTestEnvironment(new NamespaceEnvironment);
    return true;
}();

int CountWithin(const std::vector<std::chrono::steady_clock::time_point>& times,
                std::chrono::steady_clock::time_point from,
                std::chrono::steady_clock::time_point to) {
    return static_cast<int>(
        std::count_if(times.begin(), times.end(), [&](auto t) { return t >= from && t < to; }));
}

} // namespace

TEST(OutputRealtime, NoCardPlaysAtTheFrameRateAndInStep) {
    SeamEngine e;
    ASSERT_EQ(e.SetSimulationMode(), 1);
    ASSERT_EQ(e.Initial(1, 1), 1);
    // Let the start settle, then watch ten seconds of the host clock.
    ASSERT_TRUE(e.WaitWritesAtLeast(10, 10));
    const auto from = std::chrono::steady_clock::now();
    const auto to = from + std::chrono::seconds(10);
    ASSERT_TRUE(e.WaitWritesAtLeast(e.videoWritesNow() + 255, 0, std::chrono::seconds(30)));
    std::lock_guard<std::mutex> lock(e.mutex);
    const int pictures = CountWithin(e.videoHostTimes, from, to);
    const int blocks = CountWithin(e.audioHostTimes, from, to);
    EXPECT_NEAR(pictures, 250, 1);
    EXPECT_NEAR(blocks, 250, 1);
    EXPECT_NEAR(pictures, blocks, 1);
}
