// The video and audio output threads on a card stand-in whose clock the test
// moves by hand: the card clock, the ring status and the two card writes are
// the seam, and every picture and block the threads hand to the card is kept
// with its time.
#include "OutputSeam.h"

#include "engine/FrameQueuePeek.h"
#include "engine/Vx7000castMainFunc.h"

#include "hardware/base/LogFile.h"

#include "frameops/MediaBufferOps.h"

#include "os/sync.h"

#include "os_testing/os_testing.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace output_test;

namespace {

// The engine's log in a folder of the test's own; Count tells how many
// lines hold a text.
class LogCapture {
public:
    LogCapture() { theLogFile.SetNamedFile("output-threads"); }
    ~LogCapture() { theLogFile.SetEnabled(0); }
    int Count(const std::string& text) const {
        std::ifstream in(theLogFile.GetFileName());
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            n += line.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }

private:
    ostesting::TemporaryLogFolder folder_{kLogDirEnv};
};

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
    LogCapture log;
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
    EXPECT_EQ(log.Count("PlayCardMainfun VideoMedia frame Dropped!"), 2);
    EXPECT_EQ(Filled(e.m_Render0Video), 0);
    EXPECT_EQ(Free(e.m_Render0Video), 7) << "free + filled + held is the count";
}

// A clock jump of 10 frames leaves the frame the video thread waits for 9
// frames behind: video re-bases to the card time with one line, the audio
// (10 blocks behind) with one of its own, so both continue on the new base
// without a repeated time.
TEST(OutputThreads, ClockJumpRebasesVideoAndAudioTogether) {
    LogCapture log;
    SeamEngine e;
    e.Start();
    e.Step();
    const int rebasesAtStart = log.Count("PlayCardMainfun video correct cardtimestamp");
    const int audioAtStart = log.Count("PlayCardMainfun audio correct cardtimestamp");
    const std::int64_t jumped = e.clock.load() + 10 * kFrame;
    e.clock = jumped;
    ASSERT_TRUE(e.WaitWritten(jumped));
    e.Step();
    e.Step();
    EXPECT_EQ(log.Count("PlayCardMainfun video correct cardtimestamp"), rebasesAtStart + 1)
        << "one line for the jump";
    EXPECT_EQ(log.Count("PlayCardMainfun audio correct cardtimestamp"), audioAtStart + 1)
        << "the audio output was behind as well";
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

// A jump of eight and a half frames leaves the audio output more than eight blocks behind and
// the video output not more than eight frames behind: the audio re-bases alone and the video
// follows its base. The blocks and pictures in between are never written, and a line of the
// audio output says so.
TEST(OutputThreads, AudioRebasingAloneSaysSo) {
    LogCapture log;
    SeamEngine e;
    e.Start();
    e.Step();
    const int videoLines = log.Count("PlayCardMainfun video correct cardtimestamp");
    const int audioLines = log.Count("PlayCardMainfun audio correct cardtimestamp");
    const std::int64_t jumped = e.clock.load() + 17 * kFrame / 2;
    e.clock = jumped;
    ASSERT_TRUE(e.WaitWritten(jumped));
    e.Step();
    e.Step();
    EXPECT_EQ(log.Count("PlayCardMainfun audio correct cardtimestamp"), audioLines + 1);
    EXPECT_EQ(log.Count("PlayCardMainfun video correct cardtimestamp"), videoLines)
        << "the video output was not eight frames behind";
    std::lock_guard<std::mutex> lock(e.mutex);
    // Both continue on the audio's base, every write at a time of its own.
    EXPECT_EQ(e.video.count(jumped + 11 * kFrame), 1U);
    EXPECT_EQ(e.audio.count(jumped + 10 * kFrame), 1U);
    EXPECT_EQ(static_cast<int>(e.video.size()), e.videoWrites);
    EXPECT_EQ(static_cast<int>(e.audio.size()), e.audioWrites);
}

// The thread that re-bases second makes the other adopt its base: the
// adopting thread continues after the frames it already wrote, never writing
// a card time twice.
TEST(OutputThreads, AdoptedBaseNeverRepeatsAWrittenTime) {
    SeamEngine e;
    e.audioGate = os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr);
    e.clock = kStart;
    ASSERT_EQ(e.Initial(1, 1), 1);
    {
        std::unique_lock<std::mutex> lock(e.mutex);
        ASSERT_TRUE(e.changed.wait_for(lock, std::chrono::seconds(20),
                                       [&] { return e.video.count(kStart + 9 * kFrame) != 0; }));
    }
    os::SetEvent(e.audioGate); // the audio re-bases now, at the same card time
    ASSERT_TRUE(e.WaitBlock(kStart + 8 * kFrame));
    for (int i = 0; i < 3; ++i) {
        e.Step();
    }
    e.Close(1, 1);
    os::CloseHandle(e.audioGate);
    std::lock_guard<std::mutex> lock(e.mutex);
    EXPECT_EQ(static_cast<int>(e.video.size()), e.videoWrites);
    EXPECT_EQ(static_cast<int>(e.audio.size()), e.audioWrites);
}

// A switch plays what the old channel holds before the new channel's first
// picture and leaves the rest behind (back to its free queue); the first
// picture of the new channel brings the next windows.
TEST(OutputThreads, SwitchWaitsForTheOldChannelAndAdoptsTheNextWindows) {
    SeamEngine e;
    e.Settings([](SeamEngine& s) { s.m_bMediaPlayback = 1; });
    e.Start();
    PushPicture(e.m_Render0Video, kStart + 2 * kFrame - 8 * kFrame, kGrey);
    PushPicture(e.m_Render0Video, kStart + 3 * kFrame - 8 * kFrame, kBlack);
    e.Settings([](SeamEngine& s) {
        s.m_nTargetChannel = 1;
        s.m_bVideoSwitchPending = 1;
        s.m_rcNextDest = {0, 0, 360, 288};
    });
    PushPicture(e.m_Render1Video, kStart + 3 * kFrame - 8 * kFrame, kWhite);
    e.Step();
    EXPECT_TRUE(AllWords(e.Picture(kStart + 10 * kFrame), kGrey)) << "old channel first";
    e.Step();
    EXPECT_TRUE(AllWords(e.Picture(kStart + 11 * kFrame), kWhite));
    os::EnterCriticalSection(&e.m_csSettings);
    EXPECT_EQ(e.m_nVideoChannel, 1);
    EXPECT_EQ(e.m_rcMediaDest.right, 360);
    os::LeaveCriticalSection(&e.m_csSettings);
    EXPECT_EQ(Free(e.m_Render0Video), 8) << "the old channel's picture left behind is free";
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

    // Mode 0 chooses no block: silence, not the last block again.
    e.Settings([](SeamEngine& s) { s.m_nAudioPlaybackMode = 0; });
    PushBlock(e.m_CapturedAudio, kStart + 6 * kFrame - 8 * kFrame, 5000, 5000);
    e.Step();
    EXPECT_TRUE(Silent(e.Block(kStart + 14 * kFrame)));

    // Captured audio muted: no captured block reaches the output.
    e.Settings([](SeamEngine& s) {
        s.m_nAudioPlaybackMode = 1;
        s.m_bCapturedAudioMute = 1;
    });
    e.Step();
    PushBlock(e.m_CapturedAudio, kStart + 8 * kFrame - 8 * kFrame, 5000, 5000);
    e.Step();
    EXPECT_TRUE(Silent(e.Block(kStart + 16 * kFrame)));
    os::EnterCriticalSection(&e.m_csMeters);
    EXPECT_EQ(e.m_nCapturedMeterLeft, 0);
    os::LeaveCriticalSection(&e.m_csMeters);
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

// A picture and a block with equal stamps play at the same distance from
// each other on a 525-line card as on a 625-line one (within a frame): both
// threads keep the latencies and the write-ahead as times of the same frames.
TEST(OutputThreads, EqualStampsStayTogetherOnBothStandards) {
    std::int64_t offsets[2] = {};
    for (int ntsc = 0; ntsc < 2; ++ntsc) {
        SCOPED_TRACE(ntsc ? "525 lines" : "625 lines");
        SeamEngine e;
        e.ntsc = ntsc != 0;
        e.Settings([](SeamEngine& s) { s.m_bMediaPlayback = 1; });
        e.clock = kStart;
        ASSERT_EQ(e.Initial(1, 1), 1);
        ASSERT_TRUE(e.WaitClock(kStart));
        const std::int64_t stamp = kStart + 1000000 - e.FramesToTime(8);
        PushPicture(e.m_Render0Video, stamp, kGrey);
        PushBlock(e.m_Render0Audio, stamp, 5000, 5000);
        for (std::int64_t t = kStart; t < kStart + 3000000; t += 100000) {
            e.clock = t;
            ASSERT_TRUE(e.WaitClock(t));
        }
        std::lock_guard<std::mutex> lock(e.mutex);
        std::int64_t picture = -1;
        std::int64_t block = -1;
        for (const auto& [t, p] : e.video) {
            if (picture < 0 && AllWords(p, kGrey)) {
                picture = t;
            }
        }
        for (const auto& [t, b] : e.audio) {
            if (block < 0 && !Silent(b)) {
                block = t;
            }
        }
        ASSERT_GE(picture, 0);
        ASSERT_GE(block, 0);
        offsets[ntsc] = picture - block;
    }
    EXPECT_LT(std::llabs(offsets[1] - offsets[0]), 333667)
        << "625: " << offsets[0] << " 525: " << offsets[1];
}

// Overlay modes and windows against pictures built with the frame operations:
// the media DVE window, the window-ratio rectangle of a 16:9 file, captured
// over media (mode 2) and a mode that draws neither layer.
TEST(OutputThreads, CompositionOfLayersAndWindows) {
    SeamEngine e;
    e.Settings([](SeamEngine& s) { s.m_bMediaPlayback = 1; });
    e.Start();
    auto row = [](const std::vector<std::uint8_t>& p, int y, int x) {
        std::uint32_t w = 0;
        std::memcpy(&w, &p[(static_cast<std::size_t>(y) * 720 + x) * 2], 4);
        return w;
    };
    struct Case {
        const char* name;
        int overlayMode, dve, ratio;
        os::RECT dest;
        // Pixel (x, y) and the word expected there.
        std::vector<std::array<std::uint32_t, 3>> probes;
    };
    const Case cases[] = {
        {"mode 1 whole media", 1, 0, 0, {0, 0, 720, 576}, {{0, 0, kGrey}, {700, 570, kGrey}}},
        // The media window does not cover the output: the captured layer
        // shows around it.
        {"mode 1 DVE quarter",
         1,
         1,
         0,
         {0, 0, 360, 288},
         {{0, 0, kGrey}, {350, 280, kGrey}, {400, 300, kWhite}}},
        {"ratio 16:9",
         1,
         0,
         1,
         {0, 0, 720, 576},
         {{0, 40, kBlack}, {0, 100, kGrey}, {0, 470, kGrey}, {0, 500, kBlack}}},
        {"mode 2 captured over media",
         2,
         0,
         0,
         {0, 0, 720, 576},
         {{0, 0, kWhite}, {700, 570, kWhite}}},
        {"other mode draws neither", 7, 0, 0, {0, 0, 720, 576}, {{0, 0, kBlack}}},
    };
    std::int64_t frame = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e.Settings([&](SeamEngine& s) {
            s.m_nOverlayMode = c.overlayMode;
            s.m_bMediaDve = c.dve;
            s.m_bWindowRatioAutoAdjust = c.ratio;
            s.m_rcMediaRatio = c.ratio ? os::RECT{0, 85, 720, 490} : os::RECT{0, 0, 720, 576};
            s.m_rcMediaDest = c.dest;
            s.m_rcMediaSource = {0, 0, 720, 576};
        });
        PushPicture(e.m_Render0Video, kStart + frame * kFrame - 8 * kFrame, kGrey);
        PushPicture(e.m_CapturedVideo, kStart + frame * kFrame - 8 * kFrame, kWhite);
        e.Step();
        e.Step();
        const auto p = e.Picture(kStart + (frame + 8) * kFrame);
        ASSERT_FALSE(p.empty());
        for (const auto& probe : c.probes) {
            EXPECT_EQ(row(p, static_cast<int>(probe[1]), static_cast<int>(probe[0])), probe[2])
                << "at " << probe[0] << ", " << probe[1];
        }
        frame += 2;
    }
}

// Free + filled + held stays the count of every pair after a source flip
// and after the close; the host's output lock holds the output between
// frames.
TEST(OutputThreads, RecordsStayInTheirPairsAndTheOutputLockHolds) {
    SeamEngine e;
    e.Start();
    PushPicture(e.m_CapturedVideo, kStart + 2 * kFrame - 8 * kFrame, kGrey);
    e.Step();
    e.Settings([](SeamEngine& s) { s.m_nVideoSource = -1; });
    PushPicture(e.m_DeviceVideo, kStart + 3 * kFrame - 8 * kFrame, kWhite);
    e.Step();
    EXPECT_TRUE(AllWords(e.Picture(kStart + 11 * kFrame), kWhite));
    EXPECT_EQ(Free(e.m_CapturedVideo) + Filled(e.m_CapturedVideo), 8) << "the old one went home";
    EXPECT_EQ(Free(e.m_DeviceVideo) + Filled(e.m_DeviceVideo), 7);

    int v = 0;
    int a = 0;
    e.Count(&v, &a);
    ASSERT_EQ(e.LockFrameOutput(), 1);
    e.clock += 3 * kFrame;
    // The audio goes on; the video waits at the lock.
    ASSERT_TRUE(e.WaitBlock(e.clock.load() + 8 * kFrame));
    int v2 = 0;
    e.Count(&v2, &a);
    EXPECT_EQ(v2, v);
    ASSERT_EQ(e.UnlockFrameOutput(), 1);
    ASSERT_TRUE(e.WaitClock(e.clock.load()));
}

// A full card ring holds each output thread before its write, however long the card takes, and
// the write follows once there is room; a stop while a ring stays full ends both threads
// without a write.
TEST(OutputThreads, AFullRingHoldsTheWriteAndAStopEndsTheWait) {
    SeamEngine e;
    e.Start();
    e.videoRingFull = true;
    e.audioRingFull = true;
    e.clock += 2 * kFrame;
    ASSERT_TRUE(e.WaitFullLooks(1, 1));
    int v = 0;
    int a = 0;
    e.Count(&v, &a);
    // Many more looks at the full rings, and not one write in between.
    ASSERT_TRUE(e.WaitFullLooks(50, 50));
    int v2 = 0;
    int a2 = 0;
    e.Count(&v2, &a2);
    EXPECT_EQ(v2, v);
    EXPECT_EQ(a2, a);

    // Room on the card: what the threads held is written, and they keep up with the clock.
    e.videoRingFull = false;
    e.audioRingFull = false;
    ASSERT_TRUE(e.WaitWritesAtLeast(v + 1, a + 1));
    ASSERT_TRUE(e.WaitClock(e.clock.load()));

    // Full again, then the stop: the threads leave the wait with nothing written.
    e.videoRingFull = true;
    e.audioRingFull = true;
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        e.videoFullLooks = 0;
        e.audioFullLooks = 0;
    }
    e.clock += 2 * kFrame;
    ASSERT_TRUE(e.WaitFullLooks(1, 1));
    e.Count(&v, &a);
    std::promise<int> closed;
    std::future<int> done = closed.get_future();
    std::thread closer([&] { closed.set_value(e.Close(1, 1)); });
    const bool ended = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the stop did not end the wait on a full ring";
    if (!ended) {
        // Room again, so the threads and the close can end and the test report.
        e.videoRingFull = false;
        e.audioRingFull = false;
    }
    closer.join();
    EXPECT_EQ(done.get(), 1);
    e.Count(&v2, &a2);
    if (ended) {
        EXPECT_EQ(v2, v) << "no picture written after the stop";
        EXPECT_EQ(a2, a) << "no block written after the stop";
    }
}

// The recorder takes the output picture before the CG layer, or after it when the host asks for
// the CG in the recording; the card always gets it with the CG.
TEST(OutputThreads, TheRecordingHasTheCgLayerOnlyWhenAskedFor) {
    for (const int withCg : {0, 1}) {
        SCOPED_TRACE(withCg);
        SeamEngine e;
        e.Start();
        // An opaque white CG image over the whole picture, nothing else on air.
        MediaFrame cg{};
        ASSERT_TRUE(e.m_CgFrames.m_qFree.Peek(&cg, 0));
        e.m_CgFrames.m_qFree.Pop();
        std::memset(cg.pBuffer, 0xFF, kCgImageBytes);
        ASSERT_TRUE(e.m_CgFrames.m_qFilled.Push(cg));
        e.Settings([](SeamEngine& s) { s.m_bCgOverlay = 1; });
        e.m_bRecordWithCg = withCg;
        e.m_rtRecordStart = kStart;
        e.m_bRecordOutputVideo = 1;
        for (int i = 0; i < 3; ++i) {
            e.Step();
        }
        e.m_bRecordOutputVideo = 0;
        // The newest recorded picture and the card's picture of the same frame.
        std::vector<MediaFrame> taken;
        MediaFrame f{};
        while (e.m_RecorderVideo.m_qFilled.Peek(&f, 0)) {
            e.m_RecorderVideo.m_qFilled.Pop();
            taken.push_back(f);
        }
        ASSERT_FALSE(taken.empty()) << "nothing recorded";
        const MediaFrame recorded = taken.back();
        const std::vector<std::uint8_t> card = e.Picture(recorded.rtTimeStamp + kStart);
        std::vector<std::uint8_t> picture(recorded.pBuffer, recorded.pBuffer + card.size());
        for (const MediaFrame& back : taken) {
            e.m_RecorderVideo.m_qFree.Push(back);
        }
        ASSERT_FALSE(card.empty());
        ASSERT_FALSE(AllWords(card, kBlack)) << "the CG is on the card";
        const bool sameAsCard = picture == card;
        if (withCg) {
            EXPECT_TRUE(sameAsCard) << "the recording has the CG";
        } else {
            EXPECT_TRUE(AllWords(picture, kBlack)) << "the recording has the picture under the CG";
        }
    }
}

// The host's settings change while the output threads play (the thread checker sees any access
// without the lock its writer takes): the automatic-volume reference, the stored levels, the
// media layer's disable, which blacks the held picture the media preview copies, and a
// recording's start and stop.
TEST(OutputThreads, SettingsChangeWhilePlaying) {
    SeamEngine e;
    e.Settings([](SeamEngine& s) {
        s.m_bMediaPlayback = 1;
        s.m_bMediaAutoVolume = 1;
        s.m_bCapturedAutoVolume = 1;
    });
    e.Start();
    ASSERT_EQ(e.EnableVideoPreviewWindow(2), 1);
    const RecorderConfiguration config{4, 0, 0, 1, 0, 576, 720};
    ASSERT_EQ(e.RecorderConfig(0, 0, &config, 0, ""), 1);
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread host([&] {
        for (int i = 0; !done; ++i) {
            e.SetAudioVolumnAutoAdjustLevel(static_cast<float>(4000 + i % 2000));
            e.MediaSetAudioLevel(static_cast<std::uint32_t>(i % 256));
            e.CapturedStreamSetAudioLevel(static_cast<std::uint32_t>(255 - i % 256));
            e.DisableMediaFilePlayback();
            e.EnableMediaFilePlayback();
            if (i % 2 == 0) {
                e.RecorderStart(2, 0, 0, "");
            } else {
                e.RecorderStop(2, 0, 0, "");
            }
            ++rounds;
        }
    });
    for (int i = 0; i < 30; ++i) {
        const std::int64_t due = e.clock.load() + 2 * kFrame;
        PushPicture(e.m_Render0Video, due - 8 * kFrame, kGrey);
        PushBlock(e.m_Render0Audio, due - 8 * kFrame, 3000, -3000);
        e.Step();
        // The queues keep room for the next pass.
        while (QueueCount(e.m_Render0Video.m_qFilled) > 2 ||
               QueueCount(e.m_Render0Audio.m_qFilled) > 2) {
            e.Step();
        }
    }
    done = true;
    host.join();
    e.RecorderStop(2, 0, 0, "");
    EXPECT_GT(rounds.load(), 0);
}
