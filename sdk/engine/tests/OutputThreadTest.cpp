// The video and audio output threads on a card stand-in whose clock the test
// moves by hand: the card clock, the ring status and the two card writes are
// the seam, and every picture and block the threads hand to the card is kept
// with its time.
#include "engine/Vx7000castMainFunc.h"

#include "frameops/MediaBufferOps.h"

#include "os/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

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
    g_tag = "out" + std::to_string(::getpid()) + "-" + std::to_string(ts.tv_nsec % 1000000);
    ::setenv("VX_OS_NAMESPACE", g_tag.c_str(), 1);
    ::testing::AddGlobalTestEnvironment(new NamespaceEnvironment);
    return true;
}();

constexpr std::int64_t kFrame = 400000;
constexpr std::int64_t kStart = 1000 * kFrame;
constexpr std::uint32_t kBlockBytes = 7680;

// The engine with the card replaced by the test's clock and recorder.
class SeamEngine : public CVx7000castMainFunc {
public:
    SeamEngine() : CVx7000castMainFunc(0, nullptr, nullptr) { m_uiOpenMode = 1; }
    ~SeamEngine() override { Close(1, 1); }

    int GetCardTimeStamp(int, std::int64_t* prtTime) override {
        *prtTime = clock.load();
        return 1;
    }
    int GetVideoPlaybackStatus(int, std::uint32_t* puiStatus) override {
        *puiStatus = 0;
        return 1;
    }
    int GetAudioPlaybackStatus(int, std::uint32_t* puiStatus) override {
        *puiStatus = 0;
        return 1;
    }
    int WriteOneVideoFrame(int, std::int64_t rtTime, const std::uint8_t* pPicture) override {
        std::lock_guard<std::mutex> lock(mutex);
        const std::size_t bytes = std::size_t{720} * static_cast<std::size_t>(m_nCardHeight) * 2;
        video[rtTime] = std::vector<std::uint8_t>(pPicture, pPicture + bytes);
        ++videoWrites;
        changed.notify_all();
        return 1;
    }
    int WriteOneAudioFrame(int, std::int64_t rtTime, const std::uint8_t* pBlock) override {
        std::lock_guard<std::mutex> lock(mutex);
        audio[rtTime] = std::vector<std::uint8_t>(pBlock, pBlock + kBlockBytes);
        ++audioWrites;
        changed.notify_all();
        return 1;
    }

    // Waits (bounded, as a failure guard) until the card received what the
    // threads write at card time T: the picture of frame T + 1 (the video
    // output runs a frame ahead of the clock) and the block of T, each 8
    // frames ahead.
    bool WaitWritten(std::int64_t T) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return video.count(T + 9 * kFrame) != 0 && audio.count(T + 8 * kFrame) != 0;
        });
    }
    // Moves the clock one frame and waits for that frame's picture and block.
    void Step() {
        clock += kFrame;
        ASSERT_TRUE(WaitWritten(clock.load()));
    }
    std::vector<std::uint8_t> Picture(std::int64_t t) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = video.find(t);
        return it == video.end() ? std::vector<std::uint8_t>{} : it->second;
    }
    std::vector<std::uint8_t> Block(std::int64_t t) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = audio.find(t);
        return it == audio.end() ? std::vector<std::uint8_t>{} : it->second;
    }
    void Settings(const std::function<void(SeamEngine&)>& f) {
        os::EnterCriticalSection(&m_csSettings);
        f(*this);
        os::LeaveCriticalSection(&m_csSettings);
    }
    void Start() {
        clock = kStart;
        ASSERT_EQ(Initial(1, 1), 1);
        ASSERT_TRUE(WaitWritten(kStart));
    }

    std::atomic<std::int64_t> clock{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::int64_t, std::vector<std::uint8_t>> video, audio;
    int videoWrites = 0;
    int audioWrites = 0;
};

// A record from the pair's free queue filled with a 4:2:2 colour, pushed
// onto the filled queue with the stamp.
void PushPicture(stFrameQueuePair& pair, std::int64_t stamp, std::uint32_t colour, int w = 720,
                 int h = 576) {
    MediaFrame f{};
    ASSERT_TRUE(pair.m_qFree.Peek(&f, 0));
    pair.m_qFree.Pop();
    CMediaBufferOps().FillPattern(f.pBuffer, colour, w * h / 2);
    f.rtTimeStamp = stamp;
    f.nPictureWidth = w;
    f.nPictureHeight = h;
    ASSERT_TRUE(pair.m_qFilled.Push(f));
}

void PushBlock(stFrameQueuePair& pair, std::int64_t stamp, std::int16_t left, std::int16_t right,
               int level = 255, int mode = 0) {
    MediaFrame f{};
    ASSERT_TRUE(pair.m_qFree.Peek(&f, 0));
    pair.m_qFree.Pop();
    auto* s = reinterpret_cast<std::int16_t*>(f.pBuffer);
    for (int i = 0; i < kAudioBlockFrames; ++i) {
        // Alternating signs: no mean, RMS equal to the amplitude.
        const int sign = i % 2 == 0 ? 1 : -1;
        s[2 * i] = static_cast<std::int16_t>(sign * left);
        s[2 * i + 1] = static_cast<std::int16_t>(sign * right);
    }
    f.rtTimeStamp = stamp;
    f.nLevel = level;
    f.nMode = mode;
    f.nSize = kBlockBytes;
    ASSERT_TRUE(pair.m_qFilled.Push(f));
}

bool AllWords(const std::vector<std::uint8_t>& p, std::uint32_t word) {
    if (p.empty()) {
        return false;
    }
    for (std::size_t i = 0; i + 4 <= p.size(); i += 4) {
        std::uint32_t w = 0;
        std::memcpy(&w, &p[i], 4);
        if (w != word) {
            return false;
        }
    }
    return true;
}

bool Silent(const std::vector<std::uint8_t>& b) {
    if (b.empty()) {
        return false;
    }
    for (std::uint8_t x : b) {
        if (x != 0) {
            return false;
        }
    }
    return true;
}

std::int16_t SampleOf(const std::vector<std::uint8_t>& b, int index) {
    std::int16_t s = 0;
    std::memcpy(&s, &b[static_cast<std::size_t>(index) * 2], 2);
    return s;
}

constexpr std::uint32_t kBlack = 0x80108010;
constexpr std::uint32_t kGrey = 0x80808080;
constexpr std::uint32_t kWhite = 0x80EB80EB;

int Free(stFrameQueuePair& p) {
    return p.m_qFree.m_nCount;
}
int Filled(stFrameQueuePair& p) {
    return p.m_qFilled.m_nCount;
}

} // namespace

// Defaults: the captured layer under a transparent CG, at stamp + latency
// + the write-ahead; the held picture stays until a later one is due.
TEST(OutputThreads, CapturedPicturePlaysAtStampPlusLatencyAndWriteAhead) {
    SeamEngine e;
    e.Start();
    // Due at frame kStart + 3 frames; shown there, written 8 frames later.
    const std::int64_t due = kStart + 3 * kFrame;
    PushPicture(e.m_CapturedVideo, due - 8 * kFrame, kGrey);
    for (int i = 0; i < 4; ++i) {
        e.Step();
    }
    EXPECT_TRUE(AllWords(e.Picture(kStart + 2 * kFrame + 8 * kFrame), kBlack));
    EXPECT_TRUE(AllWords(e.Picture(due + 8 * kFrame), kGrey));
    EXPECT_TRUE(AllWords(e.Picture(due + 9 * kFrame), kGrey)) << "the held picture repeats";
    EXPECT_EQ(Free(e.m_CapturedVideo) + Filled(e.m_CapturedVideo), 7) << "one held";
}

// Media layer: each queued picture once at stamp + render latency +
// write-ahead, the held one repeated, black before the first; several due
// pictures: only the last is shown and the others go back free.
TEST(OutputThreads, MediaPicturesPlayOnceAndOvertakenOnesAreDropped) {
    SeamEngine e;
    e.Settings([](SeamEngine& s) { s.m_bMediaPlayback = 1; });
    e.Start();
    const std::int64_t due = kStart + 2 * kFrame;
    PushPicture(e.m_Render0Video, due - 8 * kFrame, kGrey);
    for (int i = 0; i < 3; ++i) {
        e.Step();
    }
    EXPECT_TRUE(AllWords(e.Picture(kStart + 9 * kFrame), kBlack)) << "black at start";
    EXPECT_TRUE(AllWords(e.Picture(due + 8 * kFrame), kGrey));
    EXPECT_TRUE(AllWords(e.Picture(due + 9 * kFrame), kGrey));

    // Three pictures all due by the next frame: the last one wins.
    const std::int64_t next = kStart + 5 * kFrame;
    PushPicture(e.m_Render0Video, next - 10 * kFrame, kBlack);
    PushPicture(e.m_Render0Video, next - 9 * kFrame, kBlack);
    PushPicture(e.m_Render0Video, next - 8 * kFrame, kWhite);
    e.Step();
    EXPECT_TRUE(AllWords(e.Picture(next + 8 * kFrame), kWhite));
    EXPECT_EQ(Filled(e.m_Render0Video), 0);
    EXPECT_EQ(Free(e.m_Render0Video), 7) << "free + filled + held is the count";
}

// A clock jump of 9 frames: video re-bases to the card time and audio
// follows, so both continue on the new base without a repeated time.
TEST(OutputThreads, ClockJumpRebasesVideoAndAudioTogether) {
    SeamEngine e;
    e.Start();
    e.Step();
    const std::int64_t jumped = e.clock.load() + 9 * kFrame;
    e.clock = jumped;
    ASSERT_TRUE(e.WaitWritten(jumped));
    e.Step();
    e.Step();
    std::lock_guard<std::mutex> lock(e.mutex);
    // Both continue on the new base, every write at a time of its own.
    EXPECT_EQ(e.video.count(jumped + 8 * kFrame), 1U);
    EXPECT_EQ(e.video.count(jumped + 11 * kFrame), 1U);
    EXPECT_EQ(e.audio.count(jumped + 10 * kFrame), 1U);
    EXPECT_EQ(static_cast<int>(e.video.size()), e.videoWrites);
    EXPECT_EQ(static_cast<int>(e.audio.size()), e.audioWrites);
    for (const auto& [t, p] : e.video) {
        EXPECT_EQ((t - kStart) % kFrame, 0) << "on the frame grid";
    }
}

// A switch waits for the old channel's filled queue to run empty; the first
// picture of the new channel brings the next windows.
TEST(OutputThreads, SwitchWaitsForTheOldChannelAndAdoptsTheNextWindows) {
    SeamEngine e;
    e.Settings([](SeamEngine& s) { s.m_bMediaPlayback = 1; });
    e.Start();
    PushPicture(e.m_Render0Video, kStart + 2 * kFrame - 8 * kFrame, kGrey);
    e.Settings([](SeamEngine& s) {
        s.m_nTargetChannel = 1;
        s.m_bVideoSwitchPending = 1;
        s.m_rcNextDest = {0, 0, 360, 288};
    });
    PushPicture(e.m_Render1Video, kStart + 2 * kFrame - 8 * kFrame, kWhite);
    e.Step();
    EXPECT_TRUE(AllWords(e.Picture(kStart + 10 * kFrame), kGrey)) << "old channel first";
    e.Step();
    EXPECT_TRUE(AllWords(e.Picture(kStart + 11 * kFrame), kWhite));
    os::EnterCriticalSection(&e.m_csSettings);
    EXPECT_EQ(e.m_nVideoChannel, 1);
    EXPECT_EQ(e.m_rcMediaDest.right, 360);
    os::LeaveCriticalSection(&e.m_csSettings);
    EXPECT_EQ(Free(e.m_Render0Video) + Filled(e.m_Render0Video), 8);
    EXPECT_EQ(Free(e.m_Render1Video) + Filled(e.m_Render1Video), 7) << "one held";
}

// Pictures whose size differs from the output are scaled to it, and a
// larger output composes and reaches the card at the card size.
TEST(OutputThreads, PicturesOfOtherSizesAreScaledNeverCopiedOver) {
    SeamEngine e;
    e.Settings([](SeamEngine& s) { s.m_bMediaPlayback = 1; });
    e.Start();
    PushPicture(e.m_Render0Video, kStart + 2 * kFrame - 8 * kFrame, kGrey, 1920, 1080);
    e.Step();
    e.Step();
    EXPECT_TRUE(AllWords(e.Picture(kStart + 10 * kFrame), kGrey));

    e.Settings([](SeamEngine& s) {
        s.m_bMediaPlayback = 0;
        s.m_nCapturedWidth = 720;
        s.m_nCapturedHeight = 480;
    });
    PushPicture(e.m_CapturedVideo, kStart + 4 * kFrame - 8 * kFrame, kWhite, 720, 480);
    e.Step();
    e.Step();
    EXPECT_TRUE(AllWords(e.Picture(kStart + 12 * kFrame), kWhite));

    e.Settings([](SeamEngine& s) {
        s.m_nOutputWidth = 1920;
        s.m_nOutputHeight = 1080;
        s.m_nCapturedWidth = 720;
        s.m_nCapturedHeight = 576;
    });
    PushPicture(e.m_CapturedVideo, kStart + 6 * kFrame - 8 * kFrame, kGrey);
    e.Step();
    e.Step();
    EXPECT_TRUE(AllWords(e.Picture(kStart + 14 * kFrame), kGrey));
}

// With the write-card switch off, frames are still composed (the frame tick
// fires) but nothing reaches the card.
TEST(OutputThreads, WriteCardOffComposesWithoutWriting) {
    SeamEngine e;
    e.Start();
    e.Settings([](SeamEngine& s) { s.m_bWriteCard = 0; });
    int v = 0;
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        v = e.videoWrites;
    }
    // Ticks of frames already composed may be pending: drain by composing
    // frames until the clock has moved four frames on.
    for (int i = 0; i < 4; ++i) {
        e.clock += kFrame;
        ASSERT_EQ(os::WaitForSingleObject(e.m_hFrameTick, 20000), os::WAIT_OBJECT_0);
    }
    ASSERT_EQ(os::WaitForSingleObject(e.m_hFrameTick, 20000), os::WAIT_OBJECT_0);
    std::lock_guard<std::mutex> lock(e.mutex);
    EXPECT_LE(e.videoWrites, v + 1) << "at most the pass that had read the switch on";
}

// The audio path: a media block plays at stamp + latency + write-ahead;
// nothing queued gives silence and meters 0; captured mute and mode 0 play
// silence.
TEST(OutputThreads, AudioBlocksPlayInStepAndSilenceOtherwise) {
    SeamEngine e;
    e.Settings([](SeamEngine& s) { s.m_bMediaPlayback = 1; });
    e.Start();
    const std::int64_t due = kStart + 2 * kFrame;
    PushBlock(e.m_Render0Audio, due - 8 * kFrame, 5000, 5000);
    e.Step();
    e.Step();
    const auto block = e.Block(due + 8 * kFrame);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(SampleOf(block, 0), 5000);
    EXPECT_EQ(SampleOf(block, 2), -5000);
    EXPECT_TRUE(Silent(e.Block(due + 7 * kFrame))) << "silence before";
    e.Step();
    EXPECT_TRUE(Silent(e.Block(due + 9 * kFrame))) << "nothing queued: silence";
    os::EnterCriticalSection(&e.m_csMeters);
    EXPECT_EQ(e.m_nMediaMeterLeft, 0);
    os::LeaveCriticalSection(&e.m_csMeters);

    // Captured audio plays when the media layer is off (mode 1), mixed.
    e.Settings([](SeamEngine& s) { s.m_bMediaPlayback = 0; });
    e.Step();
    PushBlock(e.m_CapturedAudio, kStart + 5 * kFrame - 8 * kFrame, 5000, 1000);
    e.Step();
    const auto captured = e.Block(kStart + 13 * kFrame);
    ASSERT_FALSE(captured.empty());
    EXPECT_EQ(SampleOf(captured, 0), 3000);
    EXPECT_EQ(SampleOf(captured, 1), 3000);

    // Captured audio muted: no captured block reaches the output.
    e.Settings([](SeamEngine& s) { s.m_bCapturedAudioMute = 1; });
    e.Step();
    PushBlock(e.m_CapturedAudio, kStart + 7 * kFrame - 8 * kFrame, 5000, 5000);
    e.Step();
    EXPECT_TRUE(Silent(e.Block(kStart + 15 * kFrame)));
    os::EnterCriticalSection(&e.m_csMeters);
    EXPECT_EQ(e.m_nCapturedMeterLeft, 0);
    os::LeaveCriticalSection(&e.m_csMeters);

    // Mode 0 chooses no block: silence, not the last block again.
    e.Settings([](SeamEngine& s) {
        s.m_bCapturedAudioMute = 0;
        s.m_nAudioPlaybackMode = 0;
    });
    e.Step();
    PushBlock(e.m_CapturedAudio, kStart + 9 * kFrame - 8 * kFrame, 5000, 5000);
    e.Step();
    EXPECT_TRUE(Silent(e.Block(kStart + 17 * kFrame)));
    EXPECT_EQ(Free(e.m_CapturedAudio), 8) << "every block back";
}

// ProcessAudioFrame as a table: volume and level attenuation, mix modes,
// meters.
TEST(OutputAudioProcessing, VolumeLevelModesAndMeters) {
    CVx7000castMainFunc e(0, nullptr, nullptr);
    struct Case {
        std::uint32_t volume, level;
        int mode;
        std::int16_t left, right;
        std::int16_t outLeft, outRight;
        int meterLeft;
    };
    const Case cases[] = {
        {255, 255, 0, 5000, 2500, 5000, 2500, 119},
        {300, 255, 0, 5000, 2500, 5000, 2500, 119}, // above 255 counts as 255
        {0, 255, 0, 5000, 5000, 16, 16, 0},         // -50 dB
        {255, 0, 0, 5000, 5000, 16, 16, 0},         // level alike
        {255, 255, 1, 5000, 1000, 5000, 5000, 119}, // left on both
        {255, 255, 2, 5000, 1000, 1000, 1000, 71},  // right on both
        {255, 255, 3, 5000, 1000, 3000, 3000, 103}, // mixed
        {255, 255, 0, 88, 88, 88, 88, 0},           // at -35 dB and below: 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " level " << c.level << " mode "
                                        << c.mode << " left " << c.left);
        std::vector<std::int16_t> block(kAudioBlockFrames * 2);
        for (int i = 0; i < kAudioBlockFrames; ++i) {
            const int sign = i % 2 == 0 ? 1 : -1;
            block[2 * i] = static_cast<std::int16_t>(sign * c.left);
            block[2 * i + 1] = static_cast<std::int16_t>(sign * c.right);
        }
        AudioLevelState state{};
        ASSERT_EQ(e.ProcessAudioFrame(reinterpret_cast<std::uint8_t*>(block.data()), c.mode, &state,
                                      c.volume, c.level, 0),
                  1);
        EXPECT_NEAR(block[0], c.outLeft, 1);
        EXPECT_NEAR(block[1], c.outRight, 1);
        EXPECT_EQ(state.nMeterLeft, c.meterLeft);
    }
}

// Automatic volume: a constant tone settles at -dB(RMS), capped at +20 dB,
// and the gain moves only in steps of 3 dB or more.
TEST(OutputAudioProcessing, AutomaticVolumeSettlesInSteps) {
    CVx7000castMainFunc e(0, nullptr, nullptr);
    for (auto [amplitude, expected] : {std::pair{1000, 13.98F}, std::pair{100, 20.0F}}) {
        SCOPED_TRACE(amplitude);
        AudioLevelState state{};
        state.bPhaseWindow = 1;
        state.fAverageLeft = state.fAverageRight = 5000.0F;
        float previous = 0;
        for (int n = 0; n < 400; ++n) {
            std::vector<std::int16_t> block(kAudioBlockFrames * 2);
            for (int i = 0; i < kAudioBlockFrames; ++i) {
                const auto s = static_cast<std::int16_t>(i % 2 == 0 ? amplitude : -amplitude);
                block[2 * i] = block[2 * i + 1] = s;
            }
            e.ProcessAudioFrame(reinterpret_cast<std::uint8_t*>(block.data()), 0, &state, 255, 255,
                                1);
            if (state.fGainLeft != previous) {
                EXPECT_GE(std::fabs(state.fGainLeft - previous), 3.0F);
            }
            previous = state.fGainLeft;
        }
        EXPECT_NEAR(state.fGainLeft, expected, 3.0F);
        EXPECT_LE(state.fGainLeft, 20.0F);
    }
}
