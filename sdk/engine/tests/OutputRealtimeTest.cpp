// Without a card the output threads pace on the host's clock: over ten
// seconds pictures and blocks leave at the standard's rate and in step.
#include "OutputSeam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>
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

// The writes of one thread within [from, to) of the host clock.
struct Window {
    std::vector<std::chrono::steady_clock::time_point> at;
    std::vector<std::int64_t> stamps; // card times
};

Window Within(const std::vector<std::chrono::steady_clock::time_point>& times,
              const std::vector<std::int64_t>& stamps, std::chrono::steady_clock::time_point from,
              std::chrono::steady_clock::time_point to) {
    Window w;
    for (std::size_t i = 0; i < times.size() && i < stamps.size(); ++i) {
        if (times[i] >= from && times[i] < to) {
            w.at.push_back(times[i]);
            w.stamps.push_back(stamps[i]);
        }
    }
    return w;
}

template <typename T> T Median(std::vector<T> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The typical spacing of consecutive writes: on the host clock in
// microseconds, and in card time.
std::int64_t HostStep(const Window& w) {
    std::vector<std::int64_t> steps;
    for (std::size_t i = 1; i < w.at.size(); ++i) {
        steps.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(w.at[i] - w.at[i - 1]).count());
    }
    return steps.empty() ? 0 : Median(steps);
}

std::int64_t CardStep(const Window& w) {
    std::vector<std::int64_t> steps;
    for (std::size_t i = 1; i < w.stamps.size(); ++i) {
        steps.push_back(w.stamps[i] - w.stamps[i - 1]);
    }
    return steps.empty() ? 0 : Median(steps);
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
    const Window pictures = Within(e.videoHostTimes, e.videoStamps, from, to);
    const Window blocks = Within(e.audioHostTimes, e.audioStamps, from, to);
    // A loaded host holds a thread up now and then, and a thread more than
    // eight frames late starts afresh from the clock, so the count over ten
    // seconds is only near 250: it is bounded generously (above by the eight
    // frames a late thread makes up). The pace itself shows in the typical
    // spacing of the writes: a frame on the host clock and on the card's.
    for (const Window* w : {&pictures, &blocks}) {
        SCOPED_TRACE(w == &pictures ? "pictures" : "blocks");
        EXPECT_GE(w->at.size(), 200u);
        EXPECT_LE(w->at.size(), 250u + 9u);
        EXPECT_NEAR(HostStep(*w), 40000, 4000);
        EXPECT_EQ(CardStep(*w), kFrame);
    }
    // In step: the pictures and blocks go to the card for the same card
    // times, but for the few around a fresh start.
    const std::set<std::int64_t> blockTimes(e.audioStamps.begin(), e.audioStamps.end());
    const auto paired = std::count_if(pictures.stamps.begin(), pictures.stamps.end(),
                                      [&](std::int64_t t) { return blockTimes.count(t) != 0; });
    EXPECT_GE(paired * 100, static_cast<std::ptrdiff_t>(pictures.stamps.size()) * 95);
    EXPECT_NEAR(static_cast<int>(pictures.at.size()), static_cast<int>(blocks.at.size()), 9);
}
