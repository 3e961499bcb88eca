// Without a card the output threads pace on the host's clock: over ten
// seconds pictures and blocks leave at the standard's rate and in step, and
// a thread that skips frames says so in the log.
#include "OutputSeam.h"

#include "hardware/base/LogFile.h"

#include "os_testing/os_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

using namespace output_test;

namespace {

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

// How late each write left against the clock the threads read (the host's, in 100 ns units):
// a thread writes once that clock has reached the time `lead` frames before the card time it
// writes for, never before.
std::vector<std::int64_t> Lateness(const Window& w, std::int64_t lead) {
    std::vector<std::int64_t> late;
    for (std::size_t i = 0; i < w.at.size() && i < w.stamps.size(); ++i) {
        const std::int64_t at =
            std::chrono::duration_cast<std::chrono::nanoseconds>(w.at[i].time_since_epoch())
                .count() /
            100;
        late.push_back(at - (w.stamps[i] - lead * kFrame));
    }
    return late;
}

// The typical spacing of consecutive writes in card time.
std::int64_t CardStep(const Window& w) {
    std::vector<std::int64_t> steps;
    for (std::size_t i = 1; i < w.stamps.size(); ++i) {
        steps.push_back(w.stamps[i] - w.stamps[i - 1]);
    }
    return steps.empty() ? 0 : Median(steps);
}

} // namespace

// The log lines of the output threads' re-bases so far (each thread that falls more than eight
// frames behind starts afresh from the clock and says so).
int Rebases() {
    std::ifstream in(theLogFile.GetFileName());
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        n += line.find("PlayCardMainfun video correct cardtimestamp") != std::string::npos ||
             line.find("PlayCardMainfun audio correct cardtimestamp") != std::string::npos;
    }
    return n;
}

// The steps between consecutive card times that are not one frame, and the frames they skip.
struct Skips {
    int steps = 0;
    std::int64_t frames = 0;
};

Skips SkipsOf(const Window& w) {
    Skips s;
    for (std::size_t i = 1; i < w.stamps.size(); ++i) {
        const std::int64_t step = w.stamps[i] - w.stamps[i - 1];
        if (step != kFrame) {
            ++s.steps;
            s.frames += std::max<std::int64_t>(step / kFrame - 1, 0);
        }
    }
    return s;
}

TEST(OutputRealtime, NoCardPlaysAtTheFrameRateAndInStep) {
    ostesting::TemporaryLogFolder logs(kLogDirEnv);
    ASSERT_FALSE(logs.path().empty());
    theLogFile.SetNamedFile("output-realtime");
    SeamEngine e;
    ASSERT_EQ(e.SetSimulationMode(), 1);
    ASSERT_EQ(e.Initial(1, 1), 1);
    // Let the start settle, then watch ten seconds of the host clock: until both threads wrote
    // past its end (the limit only guards against a thread that stopped).
    ASSERT_TRUE(e.WaitWritesAtLeast(10, 10));
    const int rebasesBefore = Rebases();
    const auto from = std::chrono::steady_clock::now();
    const auto to = from + std::chrono::seconds(10);
    std::unique_lock<std::mutex> lock(e.mutex);
    ASSERT_TRUE(e.changed.wait_for(lock, std::chrono::seconds(60), [&] {
        return !e.videoHostTimes.empty() && e.videoHostTimes.back() >= to &&
               !e.audioHostTimes.empty() && e.audioHostTimes.back() >= to;
    }));
    const int rebases = Rebases() - rebasesBefore;
    const Window pictures = Within(e.videoHostTimes, e.videoStamps, from, to);
    const Window blocks = Within(e.audioHostTimes, e.audioStamps, from, to);
    // A loaded host holds a thread up now and then: it makes up what it owes as soon as it
    // runs again, and one more than eight frames late starts afresh from the clock, which its
    // log line says. So over ten seconds of the host clock each thread's card times span ten
    // seconds, give or take the eight frames a thread may be behind; they follow each other
    // frame by frame but where a re-base line was written; the typical spacing of the card
    // times is a frame. What the thread itself decides is when it writes: never before the
    // clock it reads reaches the frame's time (after a re-base the next frame may keep the grid
    // of the last one written, up to a frame past the clock), and typically soon after, well
    // within the eight frames its writes lead the card by. How long a busy host keeps a ready
    // thread waiting is not the thread's to decide, so no single write is held to a bound late.
    for (const Window* w : {&pictures, &blocks}) {
        SCOPED_TRACE(w == &pictures ? "pictures" : "blocks");
        ASSERT_GE(w->stamps.size(), 2u);
        const double spanned =
            static_cast<double>(w->stamps.back() - w->stamps.front()) / kFrame + 1;
        EXPECT_NEAR(spanned, 250, 9);
        const Skips skips = SkipsOf(*w);
        EXPECT_LE(skips.steps, rebases) << skips.frames << " frames skipped";
        EXPECT_LE(w->at.size(), 250u + 9u);
        EXPECT_EQ(CardStep(*w), kFrame);
        // Pictures go to the card eight frames ahead of their time, and the output composes a
        // frame ahead of the clock; blocks go eight frames ahead, composed once the clock has
        // reached their time.
        const std::vector<std::int64_t> late = Lateness(*w, w == &pictures ? 9 : 8);
        const auto early =
            std::count_if(late.begin(), late.end(), [](std::int64_t l) { return l < 0; });
        EXPECT_LE(early, rebases) << "writes before the clock reached their frame";
        EXPECT_GE(*std::min_element(late.begin(), late.end()), -kFrame);
        EXPECT_LT(Median(late), 2 * kFrame) << "the typical write's lateness";
        std::printf("%s: %zu writes, lateness median %.1f ms, largest %.1f ms\n",
                    w == &pictures ? "pictures" : "blocks", late.size(),
                    static_cast<double>(Median(late)) / 1e4,
                    static_cast<double>(*std::max_element(late.begin(), late.end())) / 1e4);
    }
    // In step: the pictures and blocks go to the card for the same card
    // times, but for the few around a fresh start.
    const std::set<std::int64_t> blockTimes(e.audioStamps.begin(), e.audioStamps.end());
    const auto paired = std::count_if(pictures.stamps.begin(), pictures.stamps.end(),
                                      [&](std::int64_t t) { return blockTimes.count(t) != 0; });
    EXPECT_GE(paired * 100, static_cast<std::ptrdiff_t>(pictures.stamps.size()) * 95);
    lock.unlock();
    e.Close(1, 1);
    theLogFile.SetEnabled(0);
}
