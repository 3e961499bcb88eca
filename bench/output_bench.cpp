// The output threads' cost per frame on a card stand-in whose clock the
// benchmark moves: each figure is the thread CPU time per output frame as a
// share of the 40 ms frame period, and from it how many cards one core
// carries. Pictures and blocks are prepared beforehand and handed over as a
// producer would (no decoding counted).
#include "engine/Vx7000castMainFunc.h"

#include "frameops/MediaBufferOps.h"

#include "os/sync.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kFrame = 400000;
constexpr double kFramePeriodNs = 40e6;

// Called inside the write overrides, so it reads the CPU clock of the engine's output thread that
// writes, not the benchmark thread's.
std::int64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

class BenchEngine : public CVx7000castMainFunc {
public:
    BenchEngine() : CVx7000castMainFunc(0, nullptr, nullptr) { m_uiOpenMode = 1; }
    // The threads are stopped while this object's overrides, mutex and condition variable are
    // still alive, since those threads call into them.
    ~BenchEngine() override {
        StopThreads();
        Close(1, 1);
    }
    int GetCardTimeStamp(int, std::int64_t* t) override {
        *t = clock.load();
        return 1;
    }
    int GetVideoPlaybackStatus(int, std::uint32_t* s) override {
        *s = 0;
        return 1;
    }
    int GetAudioPlaybackStatus(int, std::uint32_t* s) override {
        *s = 0;
        return 1;
    }
    int WriteOneVideoFrame(int, std::int64_t, const std::uint8_t*) override {
        // Read before taking the lock, so time spent waiting for the mutex is not counted in the
        // sample.
        const std::int64_t now = ThreadCpuNs();
        std::lock_guard<std::mutex> lock(mutex);
        videoCpu = now;
        ++videoWrites;
        changed.notify_all();
        return 1;
    }
    int WriteOneAudioFrame(int, std::int64_t, const std::uint8_t*) override {
        const std::int64_t now = ThreadCpuNs();
        std::lock_guard<std::mutex> lock(mutex);
        audioCpu = now;
        ++audioWrites;
        changed.notify_all();
        return 1;
    }
    void WaitWrites(long v, long a) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate form also returns at once when the counts were reached before the wait
        // began, and it copes with spurious wake-ups.
        changed.wait(lock, [&] { return videoWrites >= v && audioWrites >= a; });
    }

    // Starts 1000 frames in (400,000,000) rather than at zero.
    std::atomic<std::int64_t> clock{1000 * kFrame};
    std::mutex mutex;
    std::condition_variable changed;
    long videoWrites = 0, audioWrites = 0;
    std::int64_t videoCpu = 0, audioCpu = 0;
};

// When the free queue has no frame, nothing is queued for that iteration.
void Push(stFrameQueuePair& pair, std::int64_t stamp, int w, int h) {
    MediaFrame f{};
    if (pair.m_qFree.Peek(&f, 0)) {
        pair.m_qFree.Pop();
        f.rtTimeStamp = stamp;
        f.nPictureWidth = w;
        f.nPictureHeight = h;
        f.nLevel = 255;
        pair.m_qFilled.Push(f);
    }
}

enum Scenario { kDefaults = 0, kMediaDve = 1, kMediaHd = 2 };

void BM_OutputFrame(benchmark::State& state) {
    const auto scenario = static_cast<Scenario>(state.range(0));
    BenchEngine e;
    if (e.Initial(1, 1) != 1) {
        state.SkipWithError("engine does not open");
        return;
    }
    os::EnterCriticalSection(&e.m_csSettings);
    e.m_bMediaPlayback = scenario != kDefaults;
    e.m_bMediaDve = scenario == kMediaDve;
    if (scenario == kMediaDve) {
        e.m_rcMediaDest = {0, 0, 360, 288};
        e.m_rcMediaSource = {0, 0, 720, 576};
    }
    os::LeaveCriticalSection(&e.m_csSettings);
    // Waits for the output threads' first writes, so the first measured iteration has CPU stamps
    // to subtract from.
    e.WaitWrites(2, 1);
    long v = e.videoWrites;
    long a = e.audioWrites;
    std::int64_t videoCpu = 0;
    std::int64_t audioCpu = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        // Six frames behind the clock: at 400,000,000 the frame is stamped 397,600,000.
        const std::int64_t due = e.clock.load() + 2 * kFrame - 8 * kFrame;
        if (scenario == kDefaults) {
            Push(e.m_CapturedVideo, due, 720, 576);
            Push(e.m_CapturedAudio, due, 0, 0);
        } else {
            Push(e.m_Render0Video, due, scenario == kMediaHd ? 1920 : 720,
                 scenario == kMediaHd ? 1080 : 576);
            Push(e.m_Render0Audio, due, 0, 0);
        }
        std::int64_t v0 = 0;
        std::int64_t a0 = 0;
        {
            std::lock_guard<std::mutex> lock(e.mutex);
            // The CPU stamps of each thread's last write; the difference after the next write is
            // that thread's CPU time between two consecutive writes.
            v0 = e.videoCpu;
            a0 = e.audioCpu;
        }
        e.clock += kFrame;
        // Waits for exactly one more video write and one more audio write than before.
        e.WaitWrites(++v, ++a);
        std::lock_guard<std::mutex> lock(e.mutex);
        videoCpu += e.videoCpu - v0;
        audioCpu += e.audioCpu - a0;
        ++frames;
    }
    // The average CPU per frame as a share of the period: 4 ms a frame gives 4e6 / 40e6 = 0.1.
    const double video =
        static_cast<double>(videoCpu) / static_cast<double>(frames) / kFramePeriodNs;
    const double audio =
        static_cast<double>(audioCpu) / static_cast<double>(frames) / kFramePeriodNs;
    state.counters["video_per_period"] = video;
    state.counters["audio_per_period"] = audio;
    // With shares of 0.1 and 0.025, one core carries 1 / 0.125 = 8 cards.
    state.counters["cards_per_core"] = 1.0 / (video + audio);
}

BENCHMARK(BM_OutputFrame)
    ->Arg(kDefaults)
    ->Arg(kMediaDve)
    ->Arg(kMediaHd)
    ->Iterations(250)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // A namespace of its own for each run, from the process id and the clock's nanoseconds, so
    // runs side by side do not share OS objects; the segment named with it is removed after the
    // run.
    const std::string tag =
        "ob" + std::to_string(::getpid()) + "-" + std::to_string(ts.tv_nsec % 1000000);
    ::setenv("VX_OS_NAMESPACE", tag.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::shm_unlink(("/vxos." + std::to_string(::geteuid()) + "." + tag).c_str());
    return 0;
}
