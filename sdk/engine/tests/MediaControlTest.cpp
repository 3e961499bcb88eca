// The engine's media playback control on simulated card 0 (open mode 1): with a recording fake
// of the play-channel controller (the window-ratio rectangle, the time base of play, seek and
// the DVD stream changes, the refused switches), and with the real controller playing files made
// by ffmpeg through the card renderer modules (the pictures and sound on the card's record at
// the file's times, the end of a file with and without the automatic switch, an aborted file,
// a close during an automatic switch, and switches under load). The card's clock is manual:
// the tests move it a frame at a time.
#include "CardSimTest.h"
#include "TestMedia.h"

#include "api/SdkApi.h"
#include "api/Vx7000castSdkCard.h"
#include "api/exports/ExportFrame.h"
#include "engine/FrameQueuePeek.h"
#include "engine/Vx7000castMainFunc.h"
#include "hardware/base/LogFile.h"
#include "media/MediaPlayer.h"
#include "media/PlugInInstall.h"

#include "cardsim/fpga_control.h"
#include "dshow/dshow.h"
#include "os/sync.h"

#include <gtest/gtest.h>

#include <Vx7000cast.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t kFrame = 400000;      // 100 ns
constexpr std::uint64_t kFrameNs = 40000000; // ns

// ---- the recording fake of the controller ----

class FakePlayer final : public IMediaPlayer {
public:
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }

    MediaFileInfo nextInfo{};
    int nextOpen = 0;
    int playResult = 1;
    std::atomic<int> inside{0};     // plays and seeks running now
    std::atomic<int> mostInside{0}; // and the most at once
    int seekResult = 1;
    int dvdResult = 1;
    int runNextResult = 1; // whether the next graph runs as a switch starts it
    std::int64_t position = 0;
    std::int64_t rangeStart = 0;
    std::atomic<int> endOfFile{0};
    std::atomic<int> polls{0}; // the monitor's passes
    // Run as the switch closes the graph that was on air.
    std::function<void()> onCloseNext;

    void SetRenderMode(int n) override { Add("SetRenderMode " + std::to_string(n)); }
    int InitialGraphs(std::uint32_t, int) override { return 1; }
    int CloseGraphs() override { return 1; }
    void SetEndOfFileEvent(os::HANDLE h) override { m_hEvent = h; }
    void SetLogSink(std::function<void(const std::string&)>) override {}
    int OpenNext(const char*) override {
        Add("OpenNext");
        nextOpen = 1;
        return 1;
    }
    int SetNextVideoStandard(int n) override {
        return Add("SetNextVideoStandard " + std::to_string(n), 1);
    }
    int SetNextDemultiplexerNumber(int) override { return 1; }
    int SeekNext(TimeCode, TimeCode) override { return Add("SeekNext", 1); }
    int PeekNext(TimeCode*, TimeCode*) override { return 1; }
    int GetNextRange(std::int64_t* a, std::int64_t* b) override {
        *a = rangeStart;
        *b = 0;
        return 1;
    }
    int GetNextPosition(std::int64_t* p) override {
        *p = position;
        return 1;
    }
    int SetNextRate(double) override { return 1; }
    int GetNextFileInformation(MediaFileInfo* p) override {
        *p = nextInfo;
        return 1;
    }
    int GetNextStatus(std::uint32_t* p) override {
        *p = static_cast<std::uint32_t>(nextOpen);
        return 1;
    }
    int IsNextOpened() override { return nextOpen; }
    int PrepareNext() override { return Add("PrepareNext", 1); }
    int RunNext() override { return Add("RunNext", runNextResult); }
    int PauseNext() override { return Add("PauseNext", 1); }
    int CloseNext() override {
        if (onCloseNext) {
            onCloseNext();
        }
        return Add("CloseNext", 1);
    }
    int PlayCurrent() override { return Inside("PlayCurrent", playResult); }
    int PauseCurrent() override { return 1; }
    int StopCurrent() override { return 1; }
    int SeekCurrent(TimeCode, TimeCode) override { return Inside("SeekCurrent", seekResult); }
    int SeekCurrentForward(int, int, int, int) override { return Add("SeekForward", seekResult); }
    int PeekCurrent(TimeCode*, TimeCode*) override { return 1; }
    int GetCurrentRange(std::int64_t* a, std::int64_t* b) override {
        *a = rangeStart;
        *b = 0;
        return 1;
    }
    int GetCurrentPosition(std::int64_t* p) override {
        *p = position;
        return 1;
    }
    int SetCurrentRate(double) override { return 1; }
    int GetCurrentStatus(std::uint32_t* p) override {
        *p = 0;
        return 1;
    }
    int IsCurrentOpened() override { return 1; }
    int GetCurrentFileInformation(MediaFileInfo*) override { return 0; }
    int GetCurrentTimeCode(TimeCode*) override { return 0; }
    int GetCurrentRenderStatus(int*, std::int64_t*) override { return 0; }
    int PollEndOfFile(int* pbEnd, long* plCode) override {
        // One end of the file on air when the test raises it.
        ++polls;
        *pbEnd = endOfFile.exchange(0);
        endOfFile.notify_all();
        if (plCode != nullptr) {
            *plCode = 1;
        }
        return *pbEnd;
    }
    // Reports an end of file to the monitor's next pass; true once the engine is done with it
    // (the pass holds m_csCommand from its poll on, and no end waits to go on air any more).
    bool EndTheFile(CPlayCardMainFunc* e) {
        endOfFile = 1;
        endOfFile.wait(1);
        return cardsimtest::WaitFor(
            [e] {
                os::EnterCriticalSection(&e->m_csCommand);
                const int pending = e->m_bEndOfFilePending;
                os::LeaveCriticalSection(&e->m_csCommand);
                return pending == 0;
            },
            10000);
    }
    // Reports an end of file with nothing on the next channel; true once the monitor's pass has
    // taken it and holds the host's event until the file's last pictures are on air.
    bool HoldTheEnd(CPlayCardMainFunc* e) {
        endOfFile = 1;
        endOfFile.wait(1);
        // The pass polled under m_csCommand and is done with the end once it lets go.
        os::EnterCriticalSection(&e->m_csCommand);
        const int pending = e->m_bEndOfFilePending;
        os::LeaveCriticalSection(&e->m_csCommand);
        return pending != 0;
    }
    // Waits (bounded, as a failure guard) for two more passes of the monitor: one whole pass
    // after the present one.
    bool WholePass() {
        const int from = polls.load();
        return cardsimtest::WaitFor([this, from] { return polls.load() >= from + 2; }, 10000);
    }
    int GetCurrentRenderChannel() override { return m_channel; }
    void LockGraphs() override {}
    void UnlockGraphs() override {}
    int SwapCurrentAndNext() override {
        m_channel ^= 1;
        return Add("Swap", 1);
    }
    int SetPlayStartTime(std::int64_t) override { return Add("SetPlayStartTime", 1); }
    int SetCurrentBrightness(int) override { return 1; }
    int SetCurrentContrast(int) override { return 1; }
    int SetCurrentHue(int) override { return 1; }
    int SetCurrentSaturation(int) override { return 1; }
    int SetNextBrightness(int) override { return 1; }
    int SetNextContrast(int) override { return 1; }
    int SetNextHue(int) override { return 1; }
    int SetNextSaturation(int) override { return 1; }
    int SetCurrentVolumn(int) override { return 1; }
    int SetNextVolumn(int) override { return 1; }
    int SetCurrentAudioChannel(int) override { return 1; }
    int SetNextAudioChannel(int) override { return 1; }
    int SetCurrentDveSourceWindow(int, int, int, int) override { return 1; }
    int SetCurrentDveDestWindow(int, int, int, int) override { return 1; }
    int SetNextDveSourceWindow(int, int, int, int) override { return 1; }
    int SetNextDveDestWindow(int, int, int, int) override { return 1; }
    int SetNextMosaicRectangles(const MosaicRectangle*, int) override { return 1; }
    int SetCurrentDvdAudioIndex(int) override { return Add("SetCurrentDvdAudioIndex", dvdResult); }
    int SetCurrentDvdSubPictureIndex(int) override {
        return Add("SetCurrentDvdSubPictureIndex", dvdResult);
    }
    int SetNextDvdAudioIndex(int) override { return Add("SetNextDvdAudioIndex", 1); }
    int SetNextDvdSubPictureIndex(int) override { return Add("SetNextDvdSubPictureIndex", 1); }
    int SetDvdSubpictureEnable(int) override { return 1; }
    int SignalEndOfFile() override { return m_hEvent != nullptr ? os::SetEvent(m_hEvent) : 0; }
    int ResetEndOfFile() override {
        Add("ResetEndOfFile");
        return m_hEvent != nullptr ? os::ResetEvent(m_hEvent) : 0;
    }
    int OpenRecorderGraph(const char*, int, int, int, int) override { return 0; }
    int ConfigRecorderGraph(int, int, int, int, int) override { return 0; }
    int StartRecorderGraph(int) override { return 0; }
    int StopRecorderGraph(int) override { return 0; }
    int OpenCaptureDevice(const char*, int, int) override { return 0; }
    int StopCaptureDevice() override { return 0; }
    int ShowCaptureDevicePages() override { return 0; }
    int AnalyzeMediaFile(const char*, int percentage, MediaFileInfo*) override {
        Add("AnalyzeMediaFile " + std::to_string(percentage));
        return 0;
    }

private:
    void Add(const std::string& call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }
    int Add(const std::string& call, int result) {
        Add(call);
        return result;
    }
    // A play or a seek that stays a while, counting the callers inside at once.
    int Inside(const std::string& call, int result) {
        const int now = ++inside;
        int seen = mostInside.load();
        while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
        }
        for (int i = 0; i < 20; ++i) {
            std::this_thread::yield();
        }
        --inside;
        return Add(call, result);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    os::HANDLE m_hEvent = nullptr;
    std::atomic<int> m_channel{0}; // the monitor swaps while a test reads it
};

struct TimeBase {
    std::int64_t base, offset;
    bool operator==(const TimeBase&) const = default;
};

TimeBase TimeBaseOf(CPlayCardMainFunc* e) {
    os::EnterCriticalSection(&e->m_csSettings);
    const TimeBase t{e->m_rtPlayBase, e->m_rtStreamOffset};
    os::LeaveCriticalSection(&e->m_csSettings);
    return t;
}

void SetTimeBaseOf(CPlayCardMainFunc* e, TimeBase t) {
    os::EnterCriticalSection(&e->m_csSettings);
    e->m_rtPlayBase = t.base;
    e->m_rtStreamOffset = t.offset;
    os::LeaveCriticalSection(&e->m_csSettings);
}

bool RectIs(const os::RECT& r, int left, int top, int right, int bottom) {
    return r.left == left && r.top == top && r.right == right && r.bottom == bottom;
}

class MediaControlFake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cards_.installed());
        owner_.m_fnMediaPlayerFactory = [this] {
            auto p = std::make_unique<FakePlayer>();
            fake = p.get();
            return p;
        };
        ASSERT_EQ(owner_.CreateCardObjects(1), 1);
        e = owner_.m_pCardMainFunc.get();
        ASSERT_NE(fake, nullptr);
        EXPECT_NE(e->m_ahThreads[kMediaMonitorThread], nullptr) << "the monitor runs";
    }
    void TearDown() override { EXPECT_EQ(owner_.Close(), 1); }

    // A frame of the card's manual clock, and the engine's tick for it.
    void StepClockAFrame(cardsim::Card& sim) {
        sim.StepNs(kFrameNs);
        os::WaitForSingleObject(e->m_hFrameTick, 100);
    }
    // Frames enough for a held end's file to be on air, then a whole pass of the monitor.
    bool EndedFileOnAir(cardsim::Card& sim) {
        for (int i = 0; i < 12; ++i) {
            StepClockAFrame(sim);
        }
        return fake->WholePass();
    }

    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    cardsimtest::SimulatedCards cards_;
    CVx7000castSdkCard owner_{0};
    FakePlayer* fake = nullptr;
    CVx7000castMainFunc* e = nullptr;
};

} // namespace

// The window-ratio rectangle of a newly opened file on the 720 x 576 output: letterbox for wider
// pictures, pillarbox for narrower ones, the full picture for the output's own shape, for very
// wide ones (2.6 and more) and for files without a picture.
TEST_F(MediaControlFake, NextOpenWorksOutTheWindowRatioRectangle) {
    struct Case {
        std::uint32_t x, y;
        int width, height;
        os::RECT expected;
    };
    const Case cases[] = {
        {16, 9, 720, 576, {0, 85, 720, 490}},   // 16:9
        {4, 3, 720, 576, {0, 0, 720, 576}},     // 4:3
        {13, 5, 720, 576, {0, 0, 720, 576}},    // 2.6
        {47, 20, 720, 576, {0, 135, 720, 441}}, // 2.35
        {0, 0, 720, 576, {0, 0, 720, 576}},     // the output's own size
        {0, 0, 176, 144, {8, 0, 712, 576}},     // narrower than 720/576
        {0, 0, 0, 0, {0, 0, 720, 576}},         // audio only
        {16, 0, 0, 0, {0, 0, 720, 576}},        // half an aspect, no picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ":" + std::to_string(c.y) + " " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        fake->nextInfo = MediaFileInfo{};
        fake->nextInfo.dwPictAspectRatioX = c.x;
        fake->nextInfo.dwPictAspectRatioY = c.y;
        fake->nextInfo.nPictureWidth = c.width;
        fake->nextInfo.nPictureHeight = c.height;
        e->m_rcNextSource = {1, 2, 3, 4};
        ASSERT_EQ(e->MediaNextOpen("file.mpg"), 1);
        const os::RECT& r = e->m_rcNextRatio;
        EXPECT_TRUE(RectIs(r, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom))
            << r.left << " " << r.top << " " << r.right << " " << r.bottom;
        EXPECT_TRUE(RectIs(e->m_rcNextSource, 0, 0, 0, 0));
    }
    fake->Clear();
    ASSERT_EQ(e->MediaNextOpen("file.mpg"), 1);
    EXPECT_EQ(fake->Calls().front(), "SetNextVideoStandard 1") << "the card's standard first";
    MediaFileInfo analysed{};
    EXPECT_EQ(e->GetAnalyzedMediaFileInformation("file.mpg", 50, &analysed), 0);
    EXPECT_EQ(fake->Calls().back(), "AnalyzeMediaFile 50") << "the controller's analysis";
}

// A DVD stream index equal to the stored one changes nothing; a change re-bases for the seek and
// a failed change gives the time base back and stores nothing.
TEST_F(MediaControlFake, DvdStreamChangesAndTheTimeBase) {
    const TimeBase sentinel{111, 222};
    SetTimeBaseOf(e, sentinel);
    fake->Clear();
    EXPECT_EQ(e->MediaSetDvdAudioIndex(0), 1);
    EXPECT_EQ(e->MediaSetDvdSubPictureIndex(0), 1);
    EXPECT_EQ(e->MediaNextSetDvdAudioIndex(0), 1);
    EXPECT_TRUE(fake->Calls().empty()) << "the graph is not touched";
    EXPECT_EQ(TimeBaseOf(e), sentinel);

    fake->dvdResult = 0;
    EXPECT_EQ(e->MediaSetDvdAudioIndex(2), 0);
    EXPECT_EQ(fake->Calls(),
              (std::vector<std::string>{"SetPlayStartTime", "SetCurrentDvdAudioIndex"}));
    EXPECT_EQ(TimeBaseOf(e), sentinel) << "a failed change leaves the time base";
    EXPECT_EQ(e->m_nDvdAudioIndex, 0);

    fake->dvdResult = 1;
    fake->Clear();
    EXPECT_EQ(e->MediaSetDvdAudioIndex(2), 1);
    EXPECT_EQ(e->m_nDvdAudioIndex, 2);
    const TimeBase seek = TimeBaseOf(e);
    EXPECT_NE(seek.base, sentinel.base);
    EXPECT_EQ(seek.offset, 0);
    fake->Clear();
    EXPECT_EQ(e->MediaSetDvdAudioIndex(2), 1);
    EXPECT_TRUE(fake->Calls().empty());

    EXPECT_EQ(e->MediaNextSetDvdSubPictureIndex(1), 1);
    EXPECT_EQ(e->m_nNextDvdSubPictureIndex, 1);
    ASSERT_EQ(e->MediaNextOpen("file.vob"), 1);
    EXPECT_EQ(e->m_nNextDvdSubPictureIndex, 0) << "a new file on the next channel";
}

// Play re-bases from the current position past the range start; a failed play or seek, and a
// position before the range start, leave the time base as it was.
TEST_F(MediaControlFake, PlayAndSeekRecordTheTimeBaseOnlyWhenTheyWork) {
    const TimeBase sentinel{111, 222};
    SetTimeBaseOf(e, sentinel);
    fake->rangeStart = 10 * kFrame;
    fake->position = 4 * kFrame;
    EXPECT_EQ(e->MediaPlay(), 0) << "position before the range start";
    EXPECT_EQ(TimeBaseOf(e), sentinel);
    fake->position = 15 * kFrame;
    fake->playResult = 0;
    EXPECT_EQ(e->MediaPlay(), 0);
    EXPECT_EQ(TimeBaseOf(e), sentinel);
    fake->playResult = 1;
    EXPECT_EQ(e->MediaPlay(), 1);
    EXPECT_EQ(TimeBaseOf(e).offset, 5 * kFrame);

    SetTimeBaseOf(e, sentinel);
    fake->seekResult = 0;
    EXPECT_EQ(e->MediaSeek(0, 0, 1, 0, 0, 0, 2, 0), 0);
    EXPECT_EQ(e->MediaSeekForward(0, 0, 1, 0), 0);
    EXPECT_EQ(TimeBaseOf(e), sentinel);
    fake->seekResult = 1;
    EXPECT_EQ(e->MediaSeek(0, 0, 1, 0, 0, 0, 2, 0), 1);
    EXPECT_EQ(TimeBaseOf(e).offset, 0);
}

// A play and a seek of one card from two host threads run one after the other.
TEST_F(MediaControlFake, PlayAndSeekFromTwoHostThreadsRunOneAfterTheOther) {
    CVx7000castSdkApi* api = owner_.m_pSdkApi.get();
    ASSERT_NE(api, nullptr);
    fake->position = 15 * kFrame;
    constexpr int kCalls = 300;
    std::atomic<int> played{0};
    std::atomic<int> sought{0};
    std::thread player([&] {
        for (int i = 0; i < kCalls; ++i) {
            played += api->MediaPlay();
        }
    });
    std::thread seeker([&] {
        for (int i = 0; i < kCalls; ++i) {
            sought += api->MediaSeek(0, 0, 1, 0, 0, 0, 2, 0);
        }
    });
    player.join();
    seeker.join();
    EXPECT_EQ(played.load(), kCalls);
    EXPECT_EQ(sought.load(), kCalls);
    EXPECT_EQ(fake->mostInside.load(), 1);
}

// A switch needs the host's end-of-file event and a file on the next channel; without either
// it changes nothing.
TEST_F(MediaControlFake, SwitchWithoutEventOrNextFileChangesNothing) {
    const TimeBase sentinel{111, 222};
    SetTimeBaseOf(e, sentinel);
    fake->Clear();
    EXPECT_EQ(e->MediaSwitch(), 0) << "no end-of-file event yet";
    EXPECT_EQ(fake->Calls(), std::vector<std::string>{"ResetEndOfFile"});

    os::HANDLE event = nullptr;
    ASSERT_EQ(e->InitialEndOfFilePlaybackEvent(ostesting::UniqueName("eof").c_str(), &event), 1);
    ASSERT_NE(event, nullptr);
    fake->Clear();
    EXPECT_EQ(e->MediaSwitch(), 0) << "nothing on the next channel";
    EXPECT_EQ(fake->Calls(), std::vector<std::string>{"ResetEndOfFile"});
    EXPECT_EQ(TimeBaseOf(e), sentinel);
    EXPECT_EQ(e->m_nTargetChannel, 0);
    EXPECT_EQ(e->m_bVideoSwitchPending, 0);

    // The media layer's switch blacks the whole held picture, whatever its size.
    std::vector<std::uint8_t> picture(1920 * 1080 * 2 + 64, 0x55);
    os::EnterCriticalSection(&e->m_csFrameOutput); // the output thread composes nothing meanwhile
    os::EnterCriticalSection(&e->m_csSettings);
    const MediaFrame held = e->m_MediaFrame;
    MediaFrame hd = held;
    hd.pBuffer = picture.data();
    hd.nSize = static_cast<std::int32_t>(picture.size());
    hd.nPictureWidth = 1920;
    hd.nPictureHeight = 1080;
    e->m_MediaFrame = hd;
    os::LeaveCriticalSection(&e->m_csSettings);
    EXPECT_EQ(e->DisableMediaFilePlayback(), 1);
    os::EnterCriticalSection(&e->m_csSettings);
    e->m_MediaFrame = held;
    os::LeaveCriticalSection(&e->m_csSettings);
    os::LeaveCriticalSection(&e->m_csFrameOutput);
    EXPECT_EQ(picture[0], 0x10);
    EXPECT_EQ(picture[1], 0x80);
    EXPECT_EQ(picture[1920 * 1080 * 2 - 2], 0x10) << "the last pixel pair of the HD picture";
    EXPECT_EQ(picture[1920 * 1080 * 2], 0x55) << "nothing past the picture";
    EXPECT_EQ(e->m_bMediaPlayback, 0);
    EXPECT_EQ(e->EnableMediaFilePlayback(), 1);
    EXPECT_EQ(e->m_bMediaPlayback, 1);
}

namespace {

// Hands one record to a render channel as its renderer would (Get, then Render); its stamp on
// the card clock as the channel re-based it, or -1 when it could not. With a `fill`, a picture
// is a flat grey of that luma and a block's samples all have that value, at full level.
constexpr int kNoFill = std::numeric_limits<int>::min();
std::int64_t RenderRecord(CPlayCardMainFunc* e, int channel, bool video, std::int64_t stamp,
                          int fill = kNoFill) {
    MediaFrame f{};
    const int got = video ? (channel == 0 ? e->Render0GetVideoFrameBuffer(&f)
                                          : e->Render1GetVideoFrameBuffer(&f))
                          : (channel == 0 ? e->Render0GetAudioFrameBuffer(&f)
                                          : e->Render1GetAudioFrameBuffer(&f));
    if (got != 1) {
        return -1;
    }
    f.rtTimeStamp = stamp;
    f.bDiscontinuity = 1; // the first record after a run
    f.nSize = video ? 176 * 144 * 2 : 7680;
    f.nPictureWidth = video ? 176 : 0;
    f.nPictureHeight = video ? 144 : 0;
    if (fill != kNoFill) {
        f.nLevel = 255;
        f.nMode = 0;
        for (int i = 0; i < f.nSize / 2; ++i) {
            if (video) {
                f.pBuffer[2 * i] = static_cast<std::uint8_t>(fill);
                f.pBuffer[2 * i + 1] = 128;
            } else {
                const auto sample = static_cast<std::uint16_t>(fill);
                f.pBuffer[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
                f.pBuffer[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
            }
        }
    }
    const int rendered =
        video
            ? (channel == 0 ? e->Render0RenderOneVideoFrame(f) : e->Render1RenderOneVideoFrame(f))
            : (channel == 0 ? e->Render0RenderOneAudioFrame(f) : e->Render1RenderOneAudioFrame(f));
    if (rendered != 1) {
        return -1;
    }
    stFrameQueuePair& pair = video ? (channel == 0 ? e->m_Render0Video : e->m_Render1Video)
                                   : (channel == 0 ? e->m_Render0Audio : e->m_Render1Audio);
    // The newest record is the filled queue's tail.
    CHcQueue<MediaFrame>& q = pair.m_qFilled;
    os::EnterCriticalSection(&q.m_cs);
    const std::int64_t at =
        q.m_nCount == 0 ? -1 : q.m_pItems[(q.m_nHead + q.m_nCount - 1) % q.m_nCapacity].rtTimeStamp;
    os::LeaveCriticalSection(&q.m_cs);
    return at;
}

// The stamp of the head of a channel's filled queue, -1 when it is empty.
std::int64_t HeadStamp(stFrameQueuePair& pair) {
    MediaFrame f{};
    return pair.m_qFilled.Peek(&f, 0) ? f.rtTimeStamp : -1;
}

} // namespace

namespace {

// Media playback on, the end-of-file event made, and the fake's next file opened.
void ReadyForASwitch(CPlayCardMainFunc* e, FakePlayer* fake, os::HANDLE* event) {
    ASSERT_EQ(e->InitialEndOfFilePlaybackEvent(ostesting::UniqueName("eof").c_str(), event), 1);
    ASSERT_EQ(e->EnableMediaFilePlayback(), 1);
    fake->nextOpen = 1;
}

// The output threads' channel to take, as the switch tells them.
int TargetChannel(CPlayCardMainFunc* e) {
    os::EnterCriticalSection(&e->m_csSettings);
    const int target = e->m_nTargetChannel;
    os::LeaveCriticalSection(&e->m_csSettings);
    return target;
}

} // namespace

// The switch at the end of the file on air puts the next file's first picture on the frame after
// the last picture of the file that ended, however late the monitor noticed the end (up to half
// the render latency: later, the picture keeps that half for its graph), and whatever lead the
// next file gives its first picture (up to the same half: more is the file's own); its sound
// moves with it, the blocks queued before the picture included. The card's clock stands still
// while the monitor switches.
TEST_F(MediaControlFake, AutomaticSwitchFollowsTheLastPicture) {
    struct Case {
        const char* what;
        int noticedAfter;        // frames from the old file's end to the monitor's switch
        std::int64_t lead;       // the next file's first picture after its start
        std::int64_t firstFrame; // where that picture is due, from the switch's card time
        std::int64_t soundShift; // its sound against its start's own time
    };
    const Case cases[] = {
        {"noticed two frames late", 2, 0, -2 * kFrame, 0},
        {"and a picture 10 ms in", 2, 100000, -2 * kFrame, -100000},
        {"noticed at once, a picture 43 ms in", 0, 430000, 0, -430000},
        {"noticed ten frames late", 10, 0, -4 * kFrame, 0},
        {"a picture five frames in", 0, 5 * kFrame, 5 * kFrame, 0},
    };
    std::unique_ptr<cardsim::Card> sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    sim->SetManualClock(true);
    os::HANDLE event = nullptr;
    ASSERT_NO_FATAL_FAILURE(ReadyForASwitch(e, fake, &event));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int onAir = fake->GetCurrentRenderChannel();
        const int next = onAir ^ 1;
        std::int64_t now = 0;
        ASSERT_EQ(e->GetCardTimeStamp(0, &now), 1);
        // The last picture of the file on air ended `noticedAfter` frames ago.
        SetTimeBaseOf(e, {0, 0});
        const std::int64_t last = now - (c.noticedAfter + 1) * kFrame;
        ASSERT_EQ(RenderRecord(e, onAir, true, last), last);

        fake->endOfFile = 1;
        // The target channel, not the pending flags: an output thread still doing its last
        // frame may take the new channel at once and clear them.
        ASSERT_TRUE(cardsimtest::WaitFor([&] { return TargetChannel(e) == next; }))
            << "the monitor switches";
        const std::int64_t base = TimeBaseOf(e).base;
        const std::int64_t asked = now + (c.noticedAfter > 4 ? -4 : -c.noticedAfter) * kFrame;
        EXPECT_EQ(base - now, asked - now) << "frames: " << (base - now) / kFrame;

        // The next file's sound comes first, then its first picture.
        ASSERT_EQ(RenderRecord(e, next, false, 0), base);
        RenderRecord(e, next, true, c.lead);
        stFrameQueuePair& video = next == 0 ? e->m_Render0Video : e->m_Render1Video;
        stFrameQueuePair& audio = next == 0 ? e->m_Render0Audio : e->m_Render1Audio;
        EXPECT_EQ(HeadStamp(video) - now, c.firstFrame);
        EXPECT_EQ(HeadStamp(audio) - now, asked - now + c.soundShift);

        // The clock moves until both output threads took the next channel and the monitor set
        // the host's event.
        int frames = 0;
        while (os::WaitForSingleObject(event, 0) != os::WAIT_OBJECT_0 && frames < 200) {
            sim->StepNs(kFrameNs);
            os::WaitForSingleObject(e->m_hFrameTick, 100);
            ++frames;
        }
        ASSERT_LT(frames, 200) << "the switch did not end";
        os::EnterCriticalSection(&e->m_csSettings);
        EXPECT_EQ(e->m_nVideoChannel, next);
        os::LeaveCriticalSection(&e->m_csSettings);
    }
}

namespace {

// What the card put on air, by the frame time the output gave it (100-ns units of the card
// clock): the middle luma of each picture and the first left sample of each block.
struct OnAir {
    std::map<std::int64_t, int> pictures;
    std::map<std::int64_t, int> blocks;
    std::map<std::int64_t, std::int64_t> pictureOnAir; // frame time -> when it went out
    std::uint64_t pictureSeq = 0;
    std::uint64_t blockSeq = 0;

    void Collect(cardsim::FpgaControl& fpga) {
        for (const auto& p : fpga.PlayedPictures(0, pictureSeq)) {
            pictureSeq = p.seq;
            pictures[static_cast<std::int64_t>(p.frameTicks * 100)] =
                p.picture[(std::size_t{288} * 720 + 360) * 2];
            pictureOnAir[static_cast<std::int64_t>(p.frameTicks * 100)] =
                static_cast<std::int64_t>(p.timeNs / 100);
        }
        for (const auto& b : fpga.PlayedBlocks(0, blockSeq)) {
            blockSeq = b.seq;
            blocks[static_cast<std::int64_t>(b.frameTicks * 100)] =
                static_cast<std::int16_t>(b.samples[0] & 0xFFFF);
        }
    }
    // The first output frame at or after t, on the grid the pictures went out on.
    std::int64_t FrameAtOrAfter(std::int64_t t) const {
        const std::int64_t grid = pictures.rbegin()->first;
        const std::int64_t frames = (t - grid) / kFrame;
        std::int64_t at = grid + frames * kFrame;
        while (at < t) {
            at += kFrame;
        }
        while (at - kFrame >= t) {
            at -= kFrame;
        }
        return at;
    }
    // The card time of the first picture of about `luma`, from `from` on; -1 when none.
    std::int64_t FirstPicture(int luma, std::int64_t from) const {
        for (auto it = pictures.lower_bound(from); it != pictures.end(); ++it) {
            if (std::abs(it->second - luma) <= 2) {
                return it->first;
            }
        }
        return -1;
    }
};

// A host's switch on a thread of its own, once it has set the next file's time base and told
// the output threads. The card's clock stands still meanwhile, but an output thread still doing
// the frame it was last stepped to may take the new channel at once and clear the pending flags
// before a look at them: the target channel the switch sets with them stays.
std::future<int> StartHostSwitch(CPlayCardMainFunc* e) {
    const int before = TargetChannel(e);
    auto result = std::async(std::launch::async, [e] { return e->MediaSwitch(); });
    const bool told = cardsimtest::WaitFor([e, before] { return TargetChannel(e) != before; });
    EXPECT_TRUE(told) << "the switch told the output threads";
    return result;
}

// A frame of the card's clock and the video output thread's frame for it; what went on air.
void StepFrame(cardsim::Card& sim, CPlayCardMainFunc* e, cardsim::FpgaControl& fpga, OnAir& onAir) {
    sim.StepNs(kFrameNs);
    // The preview thread waits on the same tick and may take it: the wait only paces.
    os::WaitForSingleObject(e->m_hFrameTick, 100);
    onAir.Collect(fpga);
}

// Moves the clock until the card has put out pictures and blocks (written eight frames ahead):
// the output's frame grid.
bool StepUntilOnAir(cardsim::Card& sim, CPlayCardMainFunc* e, cardsim::FpgaControl& fpga,
                    OnAir& onAir) {
    for (int i = 0; i < 200 && (onAir.pictures.empty() || onAir.blocks.empty()); ++i) {
        StepFrame(sim, e, fpga, onAir);
    }
    return !onAir.pictures.empty() && !onAir.blocks.empty();
}

// Moves the clock until the switch returns; its result.
int FinishSwitch(std::future<int>& result, cardsim::Card& sim, CPlayCardMainFunc* e,
                 cardsim::FpgaControl& fpga, OnAir& onAir) {
    for (int i = 0; i < 200; ++i) {
        if (result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) {
            return result.get();
        }
        StepFrame(sim, e, fpga, onAir);
    }
    ADD_FAILURE() << "the switch did not end";
    return result.get();
}

// A card on the manual clock whose output is on air, with what it put out so far.
struct CardOnAir {
    explicit CardOnAir(std::unique_ptr<cardsim::Card> card) : sim(std::move(card)), fpga(*sim) {}
    std::unique_ptr<cardsim::Card> sim;
    cardsim::FpgaControl fpga;
    OnAir onAir;
};

void PutOnAir(std::unique_ptr<cardsim::Card> sim, CPlayCardMainFunc* e,
              std::unique_ptr<CardOnAir>* card) {
    ASSERT_NE(sim, nullptr);
    sim->SetManualClock(true);
    *card = std::make_unique<CardOnAir>(std::move(sim));
    ASSERT_TRUE(StepUntilOnAir(*(*card)->sim, e, (*card)->fpga, (*card)->onAir))
        << "the output's frame grid";
}

} // namespace

// A host's switch puts the next file's first picture on air at the first output frame at or
// after the switch's card time plus the render latency (and the eight frames the output writes
// ahead), whatever lead up to half the render latency its file gives that picture after its
// start; a longer lead is the file's own and kept.
TEST_F(MediaControlFake, HostSwitchLandsOnTheFrameItAsks) {
    struct Case {
        const char* what;
        std::int64_t lead; // the next file's first picture after its start
        std::int64_t kept; // where that picture is due, from the switch's card time
    };
    const Case cases[] = {
        {"a picture at the start", 0, 0},
        {"a picture 10 ms in", 100000, 0},
        {"a picture 43 ms in", 430000, 0},
        {"a picture 100 ms in", 1000000, 0},
        {"a picture five frames in", 5 * kFrame, 5 * kFrame},
    };
    std::unique_ptr<CardOnAir> card;
    ASSERT_NO_FATAL_FAILURE(PutOnAir(cards_.Attach(0), e, &card));
    auto& [sim, fpga, onAir] = *card;
    os::HANDLE event = nullptr;
    ASSERT_NO_FATAL_FAILURE(ReadyForASwitch(e, fake, &event));
    int luma = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        luma += 30;
        const int next = fake->GetCurrentRenderChannel() ^ 1;
        std::int64_t now = 0;
        ASSERT_EQ(e->GetCardTimeStamp(0, &now), 1);
        std::future<int> result = StartHostSwitch(e);
        ASSERT_EQ(TimeBaseOf(e).base, now) << "the switch's card time";
        // The file's sound starts at its start, its first picture `lead` after.
        ASSERT_EQ(RenderRecord(e, next, false, 0), now);
        EXPECT_EQ(RenderRecord(e, next, true, c.lead, luma) - now, c.kept);
        ASSERT_EQ(FinishSwitch(result, *sim, e, fpga, onAir), 1);
        const std::int64_t asked = onAir.FrameAtOrAfter(now + c.kept + 8 * kFrame) + 8 * kFrame;
        for (int i = 0; i < 40 && onAir.pictures.rbegin()->first <= asked; ++i) {
            StepFrame(*sim, e, fpga, onAir);
        }
        const std::int64_t first = onAir.FirstPicture(luma, now);
        ASSERT_GE(first, 0) << "the picture went on air";
        EXPECT_EQ(first - asked, 0) << "frames late: " << (first - asked) / kFrame;
    }
}

// The card clock's ticks wrap their low 32-bit word every 11.9 hours; the engine's times are
// 64-bit. Through the wrap the card's time stamp rises, the card puts out a picture every frame,
// each a frame after the last and on air within its frame, and a host's switch asked a few
// frames before the wrap puts its first picture on the frame it asks for, after the wrap.
TEST_F(MediaControlFake, HostSwitchAcrossTheWrapOfTheTicksLowWord) {
    constexpr std::uint64_t kWord = std::uint64_t{1} << 32;
    std::unique_ptr<cardsim::Card> attached = cards_.Attach(0);
    ASSERT_NE(attached, nullptr);
    attached->SetManualClock(true);
    {
        // The low word wraps 4 s of card time on (ticks of 10 us), after the output went on air;
        // the offset only moves the clock forward.
        const std::uint64_t wrapTicks = attached->NowNs() / 10'000 + 400'000;
        cardsim::FpgaControl(*attached).SetTickOffset((wrapTicks / kWord + 1) * kWord - wrapTicks);
    }
    std::unique_ptr<CardOnAir> card;
    ASSERT_NO_FATAL_FAILURE(PutOnAir(std::move(attached), e, &card));
    auto& [sim, fpga, onAir] = *card;
    os::HANDLE event = nullptr;
    ASSERT_NO_FATAL_FAILURE(ReadyForASwitch(e, fake, &event));

    std::int64_t now = 0;
    ASSERT_EQ(e->GetCardTimeStamp(0, &now), 1);
    const auto wrap = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(now) / 100 / kWord + 1) * kWord * 100); // 100-ns units
    ASSERT_LT(wrap - now, 4 * 10'000'000);
    ASSERT_GT(wrap - now, 4 * kFrame) << "the output went on air before the wrap came near";
    // Up to four frames before the wrap, the card's time stamp never going back.
    for (int i = 0; i < 100 && now < wrap - 4 * kFrame; ++i) {
        StepFrame(*sim, e, fpga, onAir);
        std::int64_t t = 0;
        ASSERT_EQ(e->GetCardTimeStamp(0, &t), 1);
        ASSERT_GE(t, now);
        now = t;
    }
    ASSERT_GE(now, wrap - 4 * kFrame);
    ASSERT_LT(now, wrap);

    constexpr int kLuma = 150;
    const int next = fake->GetCurrentRenderChannel() ^ 1;
    std::future<int> result = StartHostSwitch(e);
    ASSERT_EQ(TimeBaseOf(e).base, now) << "the switch's card time";
    ASSERT_EQ(RenderRecord(e, next, false, 0), now);
    ASSERT_EQ(RenderRecord(e, next, true, 0, kLuma), now);
    ASSERT_EQ(FinishSwitch(result, *sim, e, fpga, onAir), 1);
    const std::int64_t asked = onAir.FrameAtOrAfter(now + 8 * kFrame) + 8 * kFrame;
    for (int i = 0; i < 40 && onAir.pictures.rbegin()->first <= asked + 8 * kFrame; ++i) {
        StepFrame(*sim, e, fpga, onAir);
    }
    std::int64_t t = 0;
    ASSERT_EQ(e->GetCardTimeStamp(0, &t), 1);
    EXPECT_GT(t, wrap) << "the card's time stamp through the wrap";
    EXPECT_GT(asked, wrap);
    EXPECT_EQ(onAir.FirstPicture(kLuma, now) - asked, 0)
        << "frames late: " << (onAir.FirstPicture(kLuma, now) - asked) / kFrame;

    std::int64_t last = -1;
    int across = 0;
    for (const auto& [frameTime, luma] : onAir.pictures) {
        if (frameTime < wrap - 12 * kFrame) {
            continue;
        }
        if (last >= 0) {
            EXPECT_EQ(frameTime - last, kFrame) << "frame times " << last << " and " << frameTime;
            across += last < wrap && frameTime >= wrap ? 1 : 0;
        }
        last = frameTime;
        EXPECT_LT(onAir.pictureOnAir[frameTime] - frameTime, kFrame)
            << "the picture of frame time " << frameTime;
    }
    EXPECT_EQ(across, 1) << "pictures on both sides of the wrap";
}

// While a host's switch starts the next file, the file on air goes on queuing past the switch's
// card time. The output threads leave what it queued behind once the next file's first picture
// or block is due: the old file plays up to that frame, the next file's first picture goes on
// air at the frame asked for with its first block, and none of the next file's first pictures or
// blocks is dropped; the old channel's records, those its graph delivered after the output
// threads left it included, all go back to its free queues.
TEST_F(MediaControlFake, HostSwitchLeavesTheOldFilesLateRecordsBehind) {
    std::unique_ptr<CardOnAir> card;
    ASSERT_NO_FATAL_FAILURE(PutOnAir(cards_.Attach(0), e, &card));
    auto& [sim, fpga, onAir] = *card;
    os::HANDLE event = nullptr;
    ASSERT_NO_FATAL_FAILURE(ReadyForASwitch(e, fake, &event));
    const int old = fake->GetCurrentRenderChannel();
    const int next = old ^ 1;
    std::int64_t now = 0;
    ASSERT_EQ(e->GetCardTimeStamp(0, &now), 1);

    // The file on air: pictures (luma 40) and blocks (-3000) 10 ms off the switch's time, from
    // two frames before it to five after it: all its channel holds.
    constexpr int kOldLuma = 40;
    constexpr int kOldSample = -3000;
    SetTimeBaseOf(e, {0, 0});
    for (int k = -2; k < 6; ++k) {
        const std::int64_t stamp = now + k * kFrame + 100000;
        ASSERT_EQ(RenderRecord(e, old, true, stamp, kOldLuma), stamp);
        ASSERT_EQ(RenderRecord(e, old, false, stamp, kOldSample), stamp);
    }

    // The old graph delivers once more after the output threads left its channel, before its
    // close has stopped it.
    std::atomic<bool> deliveredLate{false};
    fake->onCloseNext = [&] {
        const bool left = cardsimtest::WaitFor([&] {
            os::EnterCriticalSection(&e->m_csSettings);
            const bool moved = e->m_nVideoChannel == next && e->m_nAudioChannel == next;
            os::LeaveCriticalSection(&e->m_csSettings);
            return moved;
        });
        // (On the switch's time base, as the old channel's stamps are by now.)
        const std::int64_t late = 6 * kFrame + 100000;
        deliveredLate = left && RenderRecord(e, old, true, late, kOldLuma) == now + late &&
                        RenderRecord(e, old, false, late, kOldSample) == now + late;
    };
    std::future<int> result = StartHostSwitch(e);
    ASSERT_EQ(TimeBaseOf(e).base, now);
    // The next file: picture k of luma 100 + 20k, block k of samples 1000 (k + 1).
    for (int k = 0; k < 6; ++k) {
        ASSERT_EQ(RenderRecord(e, next, false, k * kFrame, 1000 * (k + 1)), now + k * kFrame);
        ASSERT_EQ(RenderRecord(e, next, true, k * kFrame, 100 + 20 * k), now + k * kFrame);
    }
    ASSERT_EQ(FinishSwitch(result, *sim, e, fpga, onAir), 1);
    fake->onCloseNext = nullptr;
    EXPECT_TRUE(deliveredLate);
    const std::int64_t asked = onAir.FrameAtOrAfter(now + 8 * kFrame) + 8 * kFrame;
    for (int i = 0; i < 40 && (onAir.pictures.rbegin()->first < asked + 8 * kFrame ||
                               onAir.blocks.rbegin()->first < asked + 8 * kFrame);
         ++i) {
        StepFrame(*sim, e, fpga, onAir);
    }

    auto at = [](const std::map<std::int64_t, int>& played, std::int64_t t) {
        const auto it = played.find(t);
        return it == played.end() ? -99999 : it->second;
    };
    EXPECT_EQ(at(onAir.pictures, asked - kFrame), kOldLuma) << "the old file until then";
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(at(onAir.pictures, asked + k * kFrame), 100 + 20 * k, 2) << "picture " << k;
    }
    std::int64_t firstBlock = -1;
    for (const auto& [t, sample] : onAir.blocks) {
        if (t >= asked - kFrame && std::abs(sample - 1000) <= 2) {
            firstBlock = t;
            break;
        }
    }
    ASSERT_GE(firstBlock, 0) << "the next file's first block went on air";
    // The card's record keeps a block's and a picture's times each in its own way: within a
    // field of each other.
    EXPECT_LE(std::abs(firstBlock - asked), kFrame / 2) << "with the first picture";
    EXPECT_EQ(at(onAir.blocks, firstBlock - kFrame), kOldSample) << "the old file until then";
    for (int k = 1; k < 6; ++k) {
        EXPECT_NEAR(at(onAir.blocks, firstBlock + k * kFrame), 1000 * (k + 1), 2) << "block " << k;
    }

    // Nothing of the old channel is left out of circulation.
    stFrameQueuePair& video = old == 0 ? e->m_Render0Video : e->m_Render1Video;
    stFrameQueuePair& audio = old == 0 ? e->m_Render0Audio : e->m_Render1Audio;
    EXPECT_EQ(QueueCount(video.m_qFilled), 0);
    EXPECT_EQ(QueueCount(audio.m_qFilled), 0);
    EXPECT_EQ(QueueCount(video.m_qFree), e->m_nRenderVideoCount);
    EXPECT_EQ(QueueCount(audio.m_qFree), e->m_nRenderAudioCount);
}

// When one output thread takes the other's new time base after it has written to the card (at a
// start each thread may set one, and the later holds), its next frame time comes a whole frame
// after the last it wrote, on the new grid. The card puts out one picture and one block a frame:
// two within a frame would keep everything after them a frame late on air, the pictures against
// the sound or the other way round.
TEST_F(MediaControlFake, OutputThreadsTakeANewBaseAWholeFrameOn) {
    std::unique_ptr<CardOnAir> card;
    ASSERT_NO_FATAL_FAILURE(PutOnAir(cards_.Attach(0), e, &card));
    auto& [sim, fpga, onAir] = *card;
    for (const bool video : {true, false}) {
        SCOPED_TRACE(video ? "the video output thread takes the new base"
                           : "the audio output thread takes the new base");
        const std::map<std::int64_t, int>& written = video ? onAir.pictures : onAir.blocks;
        ASSERT_FALSE(written.empty());
        // The other thread's base: 10 ms off the grid of the frames written so far.
        os::EnterCriticalSection(&e->m_csTimeBase);
        e->m_rtSharedBase = onAir.pictures.rbegin()->first - 8 * kFrame + 100000;
        e->m_bAudioRebase = video ? 1 : 0;
        e->m_bVideoRebase = video ? 0 : 1;
        os::LeaveCriticalSection(&e->m_csTimeBase);
        const std::int64_t before = written.rbegin()->first;
        for (int i = 0; i < 20; ++i) {
            StepFrame(*sim, e, fpga, onAir);
        }
        std::int64_t last = -1;
        int moved = 0;
        for (const auto& [time, value] : written) {
            if (last >= 0) {
                EXPECT_GE(time - last, kFrame) << "frame times " << last << " and " << time;
            }
            if (time > before && (time - before) % kFrame != 0) {
                ++moved;
            }
            last = time;
        }
        EXPECT_GT(moved, 0) << "on the new grid";
        // Each picture on air within a frame of its frame time: none waits behind another.
        for (const auto& [frameTime, at] : onAir.pictureOnAir) {
            EXPECT_LT(at - frameTime, kFrame) << "the picture of frame time " << frameTime;
        }
    }
}

// Before the host closes the end-of-file event the engine forgets it: the monitor's next end of
// file leaves the handle alone and the switch fails as without an event. Another handle is not
// the event and changes nothing.
TEST_F(MediaControlFake, AForgottenEndOfFileEventIsLeftAlone) {
    ASSERT_EQ(e->MediaDisableAutoSwitch(), 1);
    os::HANDLE event = nullptr;
    ASSERT_EQ(e->InitialEndOfFilePlaybackEvent(ostesting::UniqueName("eof").c_str(), &event), 1);
    os::HANDLE other = os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(e->ForgetEndOfFilePlaybackEvent(other), 0);
    EXPECT_EQ(e->ForgetEndOfFilePlaybackEvent(nullptr), 0);
    ASSERT_TRUE(fake->EndTheFile(e));
    EXPECT_EQ(os::WaitForSingleObject(event, 0), os::WAIT_OBJECT_0) << "still the event";
    EXPECT_EQ(os::WaitForSingleObject(other, 0), os::WAIT_TIMEOUT);

    EXPECT_EQ(e->ForgetEndOfFilePlaybackEvent(event), 1);
    EXPECT_EQ(e->ForgetEndOfFilePlaybackEvent(event), 0) << "forgotten already";
    ASSERT_TRUE(fake->EndTheFile(e));
    EXPECT_EQ(os::WaitForSingleObject(event, 0), os::WAIT_TIMEOUT)
        << "the monitor set a handle the host is closing";
    ASSERT_EQ(os::SetEvent(event), os::TRUE);
    fake->OpenNext("b.mpg");
    fake->Clear();
    EXPECT_EQ(e->MediaSwitch(), 0);
    EXPECT_EQ(fake->Calls(), std::vector<std::string>{"ResetEndOfFile"});
    EXPECT_EQ(os::WaitForSingleObject(event, 0), os::WAIT_OBJECT_0) << "the switch left it alone";
    EXPECT_EQ(os::CloseHandle(event), os::TRUE);
    EXPECT_EQ(os::CloseHandle(other), os::TRUE);
}

// An end of file with nothing on the next channel holds the host's event until the file's last
// pictures are on air; the card's clock stands still here, so only the test's steps end that
// wait. A play, seek or stream change that takes effect ends it with the event, once: the
// monitor does not set it again when the ended file would have been on air. One the controller
// refuses changes nothing: the event stays held, and comes when the file is on air.
TEST_F(MediaControlFake, TheHeldEndOfFileEventComesWithAnOperationThatTookEffect) {
    std::unique_ptr<cardsim::Card> sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    sim->SetManualClock(true);
    ASSERT_EQ(e->MediaDisableAutoSwitch(), 1);
    os::HANDLE event = nullptr;
    ASSERT_EQ(e->InitialEndOfFilePlaybackEvent(ostesting::UniqueName("eof").c_str(), &event), 1);
    auto set = [event] { return os::WaitForSingleObject(event, 0) == os::WAIT_OBJECT_0; };
    auto pending = [this] {
        os::EnterCriticalSection(&e->m_csCommand);
        const int held = e->m_bEndOfFilePending;
        os::LeaveCriticalSection(&e->m_csCommand);
        return held;
    };
    auto onAir = [&] { return EndedFileOnAir(*sim); };

    int dvdIndex = 0;
    struct Case {
        const char* what;
        int* result; // what the controller answers to the operation
        std::function<int()> operation;
    };
    const Case cases[] = {
        {"seek", &fake->seekResult, [this] { return e->MediaSeek(0, 0, 1, 0, 0, 0, 2, 0); }},
        {"seek forward", &fake->seekResult, [this] { return e->MediaSeekForward(0, 0, 1, 0); }},
        {"play", &fake->playResult, [this] { return e->MediaPlay(); }},
        {"sound stream change", &fake->dvdResult,
         [this, &dvdIndex] {
             return e->MediaSetDvdAudioIndex(static_cast<std::uint32_t>(dvdIndex));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fake->HoldTheEnd(e));
        ASSERT_TRUE(fake->WholePass());
        EXPECT_FALSE(set()) << "held while the ended file is not on air";

        ++dvdIndex;
        *c.result = 0;
        EXPECT_EQ(c.operation(), 0);
        EXPECT_FALSE(set()) << "a refused operation ends nothing";
        EXPECT_EQ(pending(), 1) << "the end is still held";

        *c.result = 1;
        EXPECT_EQ(c.operation(), 1);
        EXPECT_TRUE(set()) << "the operation ended the hold with the event";
        EXPECT_EQ(pending(), 0);
        ASSERT_TRUE(onAir());
        EXPECT_FALSE(set()) << "the event came once";
    }

    // A refused seek during the hold, and the event comes once the ended file is on air.
    ASSERT_TRUE(fake->HoldTheEnd(e));
    fake->seekResult = 0;
    EXPECT_EQ(e->MediaSeek(0, 0, 1, 0, 0, 0, 2, 0), 0);
    EXPECT_FALSE(set());
    ASSERT_TRUE(onAir());
    EXPECT_TRUE(set()) << "the ended file on air";
    ASSERT_TRUE(onAir());
    EXPECT_FALSE(set()) << "once";
    EXPECT_EQ(e->ForgetEndOfFilePlaybackEvent(event), 1);
    EXPECT_EQ(os::CloseHandle(event), os::TRUE);
}

// A host may open its next file while the end of the file on air waits to go on air, and switch
// before the monitor's next pass sees that file. A switch whose next graph does not run leaves
// the ended file on air: it answers 0 and the end stays held, and the host still hears of it
// once, with the monitor's next pass while the next file is open, or when the ended file is on
// air once none is. A switch that puts the next file on air ends the wait without the event,
// which would now tell of the end of the file switched to. The card's clock stands still but
// for the test's steps.
TEST_F(MediaControlFake, TheHeldEndOfFileOutlastsASwitchThatFailed) {
    std::unique_ptr<cardsim::Card> sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    sim->SetManualClock(true);
    ASSERT_EQ(e->MediaDisableAutoSwitch(), 1);
    ASSERT_EQ(e->EnableMediaFilePlayback(), 1);
    os::HANDLE event = nullptr;
    ASSERT_EQ(e->InitialEndOfFilePlaybackEvent(ostesting::UniqueName("eof").c_str(), &event), 1);
    auto set = [event] { return os::WaitForSingleObject(event, 0) == os::WAIT_OBJECT_0; };
    auto step = [&] { StepClockAFrame(*sim); };
    auto onAir = [&] { return EndedFileOnAir(*sim); };
    // Whether a next file is open; the monitor reads it under m_csCommand.
    auto nextOpen = [this](int open) {
        os::CriticalSectionLock command(&e->m_csCommand);
        fake->nextOpen = open;
    };

    struct Case {
        const char* what;
        bool nextStaysOpen; // after the failed switch
    };
    const Case cases[] = {{"the next file stays open", true}, {"no next file left", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nextOpen(0);
        ASSERT_TRUE(fake->HoldTheEnd(e));
        ASSERT_TRUE(fake->WholePass());
        EXPECT_FALSE(set()) << "held while the ended file is not on air";
        const int channel = fake->GetCurrentRenderChannel();
        {
            // The host opens its next file and switches, all before the monitor's next pass.
            os::CriticalSectionLock command(&e->m_csCommand);
            fake->nextOpen = 1;
            fake->runNextResult = 0;
            EXPECT_EQ(e->MediaSwitch(), 0) << "the next graph did not run";
            fake->runNextResult = 1;
            EXPECT_EQ(fake->GetCurrentRenderChannel(), channel) << "the ended file stays on air";
            EXPECT_EQ(e->m_bEndOfFilePending, 1) << "the end is still held";
            fake->nextOpen = c.nextStaysOpen ? 1 : 0;
        }
        EXPECT_FALSE(set());
        if (!c.nextStaysOpen) {
            ASSERT_TRUE(fake->WholePass());
            EXPECT_FALSE(set()) << "held while the ended file is not on air";
        }
        ASSERT_TRUE(onAir());
        EXPECT_TRUE(set()) << "the host hears of the end";
        ASSERT_TRUE(onAir());
        EXPECT_FALSE(set()) << "once";
    }

    // The same switch with a next graph that runs: the output threads take its channel as the
    // clock moves, and the end of the file switched from is not told.
    nextOpen(0);
    ASSERT_TRUE(fake->HoldTheEnd(e));
    const int channel = fake->GetCurrentRenderChannel();
    {
        os::CriticalSectionLock command(&e->m_csCommand);
        fake->nextOpen = 1;
        std::atomic<bool> done{false};
        std::thread clock([&] {
            while (!done) {
                step();
            }
        });
        const int switched = e->MediaSwitch();
        done = true;
        clock.join();
        EXPECT_EQ(switched, 1);
        EXPECT_NE(fake->GetCurrentRenderChannel(), channel) << "the next file on air";
        EXPECT_EQ(e->m_bEndOfFilePending, 0) << "the wait is over";
        fake->nextOpen = 0;
    }
    ASSERT_TRUE(onAir());
    EXPECT_FALSE(set()) << "no event for the file switched from";
    EXPECT_EQ(e->ForgetEndOfFilePlaybackEvent(event), 1);
    EXPECT_EQ(os::CloseHandle(event), os::TRUE);
}

// ---- the real controller on the card ----

namespace {

bool Install() {
    const std::string command = std::string(SDK_INSTALL) + " > /dev/null";
    return std::system(command.c_str()) == 0;
}

std::string ReadLog(const std::string& folder) {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        std::stringstream s;
        s << in.rdbuf();
        all += s.str();
    }
    return all;
}

// The luma of the middle of a played 720 x 576 picture.
int MiddleLuma(const std::vector<std::uint8_t>& picture) {
    const std::size_t at = (288 * 720 + 360) * 2;
    return at < picture.size() ? picture[at] : -1;
}

class MediaOnCard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cards_.installed());
        theLogFile.SetDefaultFileName();
        ASSERT_TRUE(Install());
        media::InstallReport report;
        ASSERT_EQ(media::InstallPlugInModules(AUDIO_RENDERER_DIR, &report), 1) << report.error;
        sim_ = cards_.Attach(0);
        ASSERT_NE(sim_, nullptr);
        fpga_ = std::make_unique<cardsim::FpgaControl>(*sim_);
        sim_->SetManualClock(true);
        ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 1);
        e = g_pCardTable[0]->m_pCardMainFunc.get();
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->m_pMediaPlayer, nullptr);
        player = static_cast<CMediaPlayer*>(e->m_pMediaPlayer.get());
        eventName = ostesting::UniqueName("TarnelVx7000castEndOfFilePlaybackEvent");
        ASSERT_EQ(e->InitialEndOfFilePlaybackEvent(eventName.c_str(), &eof), 1);
        ASSERT_EQ(e->EnableMediaFilePlayback(), 1);
    }
    void TearDown() override {
        if (e != nullptr) {
            // The close steps the clock itself no more: it stops the file on air first.
            auto closed =
                std::async(std::launch::async, [] { return Tarnel_Vx7kcast_CloseCard(0); });
            while (closed.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
                sim_->StepNs(kFrameNs);
                closed.wait_for(std::chrono::milliseconds(1));
            }
        }
    }

    // A clip whose picture n is a flat grey of luma 24 + 8n (black is 16), with a 440 Hz tone
    // (or silence); an MPEG-1 system stream unless `codecs` gives ffmpeg's output options. Made
    // once per build and shared by the tests that ask for the same clip.
    std::string GreyClip(const std::string& name, double seconds, bool tone = true,
                         const std::vector<std::string>& codecs = {}) {
        const std::string s = std::to_string(seconds);
        const std::string sound =
            tone ? "sine=frequency=440:sample_rate=48000:duration=" + s
                 : "anullsrc=channel_layout=stereo:sample_rate=48000:duration=" + s;
        std::vector<std::string> args = {
            "-f", "lavfi", "-i",  "color=c=gray:s=176x144:r=25:d=" + s, "-f", "lavfi",
            "-i", sound,   "-vf", "geq=lum='24+8*N':cb=128:cr=128"};
        if (codecs.empty()) {
            args.insert(args.end(),
                        {"-c:v", "mpeg1video", "-q:v", "2", "-c:a", "mp2", "-f", "mpeg"});
        } else {
            args.insert(args.end(), codecs.begin(), codecs.end());
        }
        const std::string path = media_.Shared(name, args);
        EXPECT_FALSE(path.empty()) << media_.lastError();
        return path;
    }

    // One frame period of the card's clock, then the video output thread's frame for it; with
    // `feed`, first the picture that becomes due (or the end of the file's pictures), so that no
    // picture arrives after its time.
    bool Step(bool feed = false) {
        if (feed) {
            cardsimtest::WaitFor(
                [&] {
                    os::EnterCriticalSection(&e->m_csSettings);
                    const int channel = e->m_nVideoChannel;
                    const int switching = e->m_bVideoSwitchPending;
                    os::LeaveCriticalSection(&e->m_csSettings);
                    // A switch in progress moves on with the clock alone.
                    if (switching != 0) {
                        return true;
                    }
                    if (QueueCount(
                            (channel == 0 ? e->m_Render0Video : e->m_Render1Video).m_qFilled) > 0) {
                        return true;
                    }
                    int pictures = 0;
                    std::int64_t last = 0;
                    player->GetCurrentRenderStatus(&pictures, &last);
                    return pictures >= expectedPictures;
                },
                5000);
        }
        sim_->StepNs(kFrameNs);
        // The preview thread waits on the same tick and may take it: the wait only paces.
        return os::WaitForSingleObject(e->m_hFrameTick, 100) == os::WAIT_OBJECT_0;
    }
    // Runs `call` on a thread of its own while the clock moves; its result.
    template <class F> int WhileStepping(F call, bool feed = false, int limit = 1000) {
        auto result = std::async(std::launch::async, call);
        for (int i = 0; i < limit; ++i) {
            if (result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) {
                return result.get();
            }
            Step(feed);
        }
        ADD_FAILURE() << "still running after " << limit << " frames";
        return result.get();
    }
    // A host's switch to the next file. The clock stands still until the switch has set the
    // file's time base and told the output threads to take its channel, which needs no frame:
    // a clock moved meanwhile would run past the times of the file's first pictures while a
    // busy host is still starting its graph. Then the clock moves until the switch returns.
    // With `exported`, the switch goes through the interface's exported function.
    int Switch(bool exported = false) {
        os::EnterCriticalSection(&e->m_csSettings);
        const int onAir = e->m_nTargetChannel;
        os::LeaveCriticalSection(&e->m_csSettings);
        auto result = std::async(std::launch::async, [this, exported] {
            return exported ? Tarnel_Vx7kcast_MediaSwitch(0) : e->MediaSwitch();
        });
        const bool told = cardsimtest::WaitFor(
            [&] {
                if (result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) {
                    return true;
                }
                os::EnterCriticalSection(&e->m_csSettings);
                const int target = e->m_nTargetChannel;
                os::LeaveCriticalSection(&e->m_csSettings);
                return target != onAir;
            },
            120000);
        EXPECT_TRUE(told) << "the switch told the output threads";
        for (int i = 0; i < 1000; ++i) {
            if (result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) {
                return result.get();
            }
            Step();
        }
        ADD_FAILURE() << "the switch did not end";
        return result.get();
    }
    // Moves the clock until the end-of-file event is set; false after `limit` frames.
    bool StepUntilEndOfFile(bool feed, int limit = 1000) {
        for (int i = 0; i < limit; ++i) {
            if (os::WaitForSingleObject(eof, 0) == os::WAIT_OBJECT_0) {
                return true;
            }
            Step(feed);
        }
        return false;
    }
    // Opens the next file; FFmpeg's own decoding threads are not instrumented by
    // ThreadSanitizer, which then reports their hand-over as races: under it the MPEG decoder
    // streams on one thread.
    // (The command lock keeps an automatic switch from taking the file on air in between.)
    // With `exported`, the open goes through the interface's exported function, as a host's.
    // The card's API lock is taken before the command lock, in the order every exported call
    // takes them: the other way round, a host's switch on another thread (API lock held, waiting
    // for the command lock) and this open would wait for each other.
    int OpenNext(const std::string& path, bool exported = false) {
        os::CRITICAL_SECTION* api = exported ? &g_pCardTable[0]->m_pSdkApi->m_csApi : nullptr;
        if (api != nullptr) {
            os::EnterCriticalSection(api);
        }
        os::EnterCriticalSection(&e->m_csCommand);
        const int opened =
            exported ? Tarnel_Vx7kcast_MediaNextOpen(path.c_str(), 0) : e->MediaNextOpen(path);
#if defined(__SANITIZE_THREAD__)
        os::EnterCriticalSection(&player->m_cs);
        if (opened && player->m_pNextGraph->pDecoderAdjust != nullptr) {
            player->m_pNextGraph->pDecoderAdjust->SetMultithreading(0);
        }
        os::LeaveCriticalSection(&player->m_cs);
#endif
        os::LeaveCriticalSection(&e->m_csCommand);
        if (api != nullptr) {
            os::LeaveCriticalSection(api);
        }
        return opened;
    }
    // Posts an event code into the current graph as a filter would.
    void PostToCurrent(long code) {
        IMediaEventSink* sink = nullptr;
        ASSERT_EQ(player->m_pCurrentGraph->pGraphBuilder->QueryInterface(
                      IID_IMediaEventSink, reinterpret_cast<void**>(&sink)),
                  S_OK);
        sink->Notify(code, E_FAIL, 0);
        sink->Release();
    }

    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    cardsimtest::SimulatedCards cards_;
    dstest::TestMedia media_;
    std::unique_ptr<cardsim::Card> sim_;
    std::unique_ptr<cardsim::FpgaControl> fpga_;
    CVx7000castMainFunc* e = nullptr;
    CMediaPlayer* player = nullptr;
    std::string eventName;
    os::HANDLE eof = nullptr;
    int expectedPictures = 25;
};

} // namespace

// A file opened on the next channel goes on air at the switch: the card plays picture n of the
// file at the switch's card time + n frames + the render latency + the write-ahead, with its
// sound, and the end of the file (automatic switching off) sets the host's event only, once the
// card has played the file's last picture: a host that closes the card on the event cuts none.
TEST_F(MediaOnCard, NextFileGoesOnAirAtTheFilesTimes) {
    const std::string clip = GreyClip("grey.mpg", 1.0);
    ASSERT_EQ(e->MediaDisableAutoSwitch(), 1);
    ASSERT_EQ(OpenNext(clip), 1);
    std::uint32_t status = 9;
    ASSERT_EQ(e->MediaNextGetStatus(&status), 1);
    EXPECT_EQ(status, 1u);
    // What the card played from here on, read as it goes: the card keeps only its last 100
    // pictures, fewer than a slow switch and the file may take together.
    std::uint64_t last = fpga_->PlayedPictures(0).empty() ? 0 : fpga_->PlayedPictures(0).back().seq;
    std::vector<std::pair<std::uint64_t, int>> played; // card time, middle luma
    auto collect = [&] {
        for (const auto& p : fpga_->PlayedPictures(0, last)) {
            last = p.seq;
            played.emplace_back(p.timeNs, MiddleLuma(p.picture));
        }
    };
    ASSERT_EQ(Switch(), 1);
    collect();
    const std::int64_t base = TimeBaseOf(e).base;
    EXPECT_EQ(TimeBaseOf(e).offset, 0);
    EXPECT_EQ(e->m_nTargetChannel, 1);
    EXPECT_EQ(e->m_nVideoChannel, 1);
    EXPECT_EQ(e->m_nAudioChannel, 1);
    ASSERT_EQ(e->MediaGetStatus(&status), 1);
    EXPECT_EQ(status, 2u) << "running";

    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
        ended = os::WaitForSingleObject(eof, 0) == os::WAIT_OBJECT_0;
        if (!ended) {
            Step(true);
            collect();
        }
    }
    ASSERT_TRUE(ended) << "the end of the file sets the event";
    collect();
    EXPECT_EQ(player->GetCurrentRenderChannel(), 1) << "no automatic switch";

    // Picture n of the file, known by its grey, at base + n frames + 8 (latency) + 8 (ahead).
    std::map<int, std::uint64_t> shown;
    for (const auto& [time, y] : played) {
        if (y < 20) {
            continue; // black before the file
        }
        const int n = (y - 24 + 4) / 8;
        if (shown.count(n) == 0) {
            shown[n] = time;
        }
    }
    ASSERT_GE(shown.size(), 20u);
    const std::uint64_t expected0 = static_cast<std::uint64_t>(base) * 100 + 16 * kFrameNs;
    for (const auto& [n, t] : shown) {
        const std::int64_t late =
            static_cast<std::int64_t>(t) - static_cast<std::int64_t>(expected0 + n * kFrameNs);
        EXPECT_GE(late, -static_cast<std::int64_t>(kFrameNs)) << "picture " << n;
        EXPECT_LT(late, 2 * static_cast<std::int64_t>(kFrameNs)) << "picture " << n;
        // Each picture a frame after the one before: none late, none dropped.
        if (shown.count(n + 1) != 0) {
            EXPECT_EQ(shown[n + 1] - t, kFrameNs) << "picture " << n;
        }
    }
    EXPECT_EQ(shown.begin()->first, 0);
    EXPECT_EQ(shown.rbegin()->first, 24);

    // Its sound: blocks carrying the tone after the switch.
    int loud = 0;
    for (const auto& b : fpga_->PlayedBlocks(0)) {
        if (b.timeNs < expected0) {
            continue;
        }
        for (std::uint32_t s : b.samples) {
            if (static_cast<std::int16_t>(s & 0xFFFF) > 1000) {
                ++loud;
                break;
            }
        }
    }
    EXPECT_GE(loud, 10);
}

// An AVI with MP3 sound, put on air through the exported functions as a host does: the card
// shows each of its pictures once, a frame after the one before, from picture 0 on, with its
// sound. Its muxer moves the pictures by the MP3 encoder's priming and leaves an empty chunk
// after the first; counted as a picture, it kept picture 0 on air two frames and put every
// later one a frame late.
TEST_F(MediaOnCard, AnAviWithMp3SoundShowsEachPictureOnceOnItsFrame) {
    const std::string clip = GreyClip(
        "grey.avi", 1.0, true,
        {"-c:v", "mpeg4", "-vtag", "XVID", "-q:v", "2", "-c:a", "libmp3lame", "-f", "avi"});
    ASSERT_EQ(Tarnel_Vx7kcast_MediaDisableAutoSwitch(0), 1);
    ASSERT_EQ(OpenNext(clip, true), 1);
    std::uint64_t last = fpga_->PlayedPictures(0).empty() ? 0 : fpga_->PlayedPictures(0).back().seq;
    std::vector<std::pair<std::uint64_t, int>> played; // card time, picture (-1: black)
    auto collect = [&] {
        for (const auto& p : fpga_->PlayedPictures(0, last)) {
            last = p.seq;
            const int y = MiddleLuma(p.picture);
            played.emplace_back(p.timeNs, y < 20 ? -1 : (y - 24 + 4) / 8);
        }
    };
    ASSERT_EQ(Switch(true), 1);
    collect();
    const std::uint64_t expected0 =
        static_cast<std::uint64_t>(TimeBaseOf(e).base) * 100 + 16 * kFrameNs;
    ASSERT_TRUE(StepUntilEndOfFile(true)) << "the end of the file sets the event";
    // The event comes up to two frames after the last picture went on air, as the monitor's
    // pass falls: one frame more puts a frame after it on the card's record every time.
    Step();
    collect();

    // From the file's first picture on, frame by frame: 0, 1, ..., 24, then 24 held.
    std::size_t first = 0;
    while (first < played.size() && played[first].second < 0) {
        ++first;
    }
    ASSERT_LT(first + 25, played.size()) << "the file's pictures and the frame after them";
    EXPECT_EQ(played[first].second, 0) << "the file starts with its first picture";
    const std::int64_t late =
        static_cast<std::int64_t>(played[first].first) - static_cast<std::int64_t>(expected0);
    EXPECT_GE(late, -static_cast<std::int64_t>(kFrameNs));
    EXPECT_LT(late, 2 * static_cast<std::int64_t>(kFrameNs));
    for (std::size_t i = first; i < played.size(); ++i) {
        const int k = static_cast<int>(i - first);
        EXPECT_EQ(played[i].first, played[first].first + k * kFrameNs) << "frame " << k;
        EXPECT_EQ(played[i].second, std::min(k, 24)) << "frame " << k << " of the file";
    }

    // Its sound: blocks carrying the tone from the file's first picture on.
    int loud = 0;
    for (const auto& b : fpga_->PlayedBlocks(0)) {
        if (b.timeNs < played[first].first) {
            continue;
        }
        for (std::uint32_t sample : b.samples) {
            if (static_cast<std::int16_t>(sample & 0xFFFF) > 1000) {
                ++loud;
                break;
            }
        }
    }
    EXPECT_GE(loud, 10);
}

// With automatic switching on, the end of the file on air puts the next file on air first and
// then sets the event.
TEST_F(MediaOnCard, AutomaticSwitchAtTheEndOfTheFile) {
    const std::string clip = GreyClip("grey.mpg", 1.0);
    ASSERT_EQ(e->MediaEnableAutoSwitch(), 1);
    ASSERT_EQ(OpenNext(clip), 1);
    ASSERT_EQ(Switch(), 1);
    ASSERT_EQ(player->GetCurrentRenderChannel(), 1);
    ASSERT_EQ(OpenNext(clip), 1);
    ASSERT_TRUE(StepUntilEndOfFile(true));
    // The event came after the switch had been made.
    EXPECT_EQ(player->GetCurrentRenderChannel(), 0);
    EXPECT_EQ(player->IsCurrentOpened(), 1);
    EXPECT_EQ(player->IsNextOpened(), 0) << "the old file was closed";
    os::EnterCriticalSection(&e->m_csSettings);
    EXPECT_EQ(e->m_nTargetChannel, 0);
    EXPECT_EQ(e->m_bVideoSwitchPending, 0);
    os::LeaveCriticalSection(&e->m_csSettings);
    std::uint32_t status = 0;
    ASSERT_EQ(e->MediaGetStatus(&status), 1);
    EXPECT_EQ(status, 2u);
}

// A filter that aborts ends the file like its completion: the event is set (and the code
// logged), so a next file would go on air.
TEST_F(MediaOnCard, AbortedFileEndsWithTheEvent) {
    const std::string clip = GreyClip("long.mpg", 4.0);
    ASSERT_EQ(e->MediaDisableAutoSwitch(), 1);
    ASSERT_EQ(OpenNext(clip), 1);
    ASSERT_EQ(Switch(), 1);
    PostToCurrent(EC_ERRORABORT);
    ASSERT_TRUE(StepUntilEndOfFile(false)) << "once what it had queued is on air";
    std::uint32_t status = 0;
    ASSERT_EQ(e->MediaGetStatus(&status), 1);
    EXPECT_EQ(status, 1u) << "paused at its end";
    EXPECT_NE(ReadLog(logs_.path()).find("ended with event code 3"), std::string::npos);
}

// A close while the monitor waits in an automatic switch for the output threads (the clock
// stands still, so they never take it) returns: the wait ends on the stop.
TEST_F(MediaOnCard, CloseDuringAnAutomaticSwitchReturns) {
    // Clips short enough for the render channels' buffers: no renderer waits for the clock.
    const std::string clip = GreyClip("short.mpg", 0.2);
    ASSERT_EQ(e->MediaEnableAutoSwitch(), 1);
    ASSERT_EQ(OpenNext(clip), 1);
    ASSERT_EQ(Switch(), 1);
    ASSERT_EQ(OpenNext(clip), 1);
    // From here the clock stands still.
    PostToCurrent(EC_ERRORABORT);
    ASSERT_TRUE(cardsimtest::WaitFor(
        [&] {
            os::EnterCriticalSection(&e->m_csSettings);
            const int pending = e->m_bVideoSwitchPending;
            os::LeaveCriticalSection(&e->m_csSettings);
            return pending != 0;
        },
        20000))
        << "the monitor is in the automatic switch";
    auto closed = std::async(std::launch::async, [] { return Tarnel_Vx7kcast_CloseCard(0); });
    ASSERT_EQ(closed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(closed.get(), 1);
    e = nullptr;
    EXPECT_EQ(ReadLog(logs_.path()).find("did not take channel"), std::string::npos)
        << "the wait ended on the stop, not on its bound";
}

// Host switches and automatic ones while other threads read the position, the status and the
// time code and the host opens the next file again: every switch lands on an open file.
TEST_F(MediaOnCard, SwitchesUnderLoad) {
    const std::string clip = GreyClip("grey.mpg", 1.0);
    ASSERT_EQ(e->MediaEnableAutoSwitch(), 1);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    auto reader = [&] {
        while (!done) {
            std::uint32_t status = 0;
            TimeCode code{};
            std::int64_t position = 0;
            e->MediaGetStatus(&status);
            e->MediaGetTimeCode(&code);
            e->m_pMediaPlayer->GetCurrentPosition(&position);
            e->MediaNextGetStatus(&status);
            ++reads;
        }
    };
    auto r1 = std::async(std::launch::async, reader);
    auto r2 = std::async(std::launch::async, reader);
    std::atomic<int> landedClosed{0};
    std::atomic<int> switches{0};
    auto host = [&] {
        for (int i = 0; i < 6; ++i) {
            if (!OpenNext(clip)) {
                continue;
            }
            OpenNext(clip); // again, over the first
            if (i % 2 == 0) {
                if (e->MediaSwitch() == 1) {
                    ++switches;
                    if (!e->m_pMediaPlayer->IsCurrentOpened()) {
                        ++landedClosed;
                    }
                }
            } else {
                // The file on air ends: the monitor switches.
                IMediaEventSink* sink = nullptr;
                os::EnterCriticalSection(&player->m_cs);
                player->m_pCurrentGraph->pGraphBuilder->QueryInterface(
                    IID_IMediaEventSink, reinterpret_cast<void**>(&sink));
                os::LeaveCriticalSection(&player->m_cs);
                if (sink != nullptr) {
                    sink->Notify(EC_ERRORABORT, E_FAIL, 0);
                    sink->Release();
                }
                os::WaitForSingleObject(eof, 20000);
            }
        }
        return 1;
    };
    EXPECT_EQ(WhileStepping(host, false, 20000), 1);
    done = true;
    // A read may wait for a renderer that waits for the clock: it moves until both have ended.
    for (int i = 0; i < 1000; ++i) {
        if (r1.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready &&
            r2.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) {
            break;
        }
        Step();
    }
    r1.get();
    r2.get();
    EXPECT_GT(switches.load(), 0);
    EXPECT_EQ(landedClosed.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

// A host that chains files itself (automatic switching off) switches the moment the end-of-file
// event comes. The ended file's queued pictures cover the next file's render latency and
// write-ahead, so on the card the next file's first picture follows the ended file's last one
// (an event held until the ended file was on air left its last picture frozen, silent, for 18
// frames), and its sound starts with that picture.
TEST_F(MediaOnCard, HostSwitchOnTheEndOfFileEventFollowsTheLastPicture) {
    const std::string first = GreyClip("silent.mpg", 1.0, false);
    const std::string second = GreyClip("tone.mpg", 1.0, true);
    ASSERT_EQ(e->MediaDisableAutoSwitch(), 1);
    ASSERT_EQ(OpenNext(first), 1);
    ASSERT_EQ(WhileStepping([&] { return e->MediaSwitch(); }), 1);
    ASSERT_EQ(OpenNext(second), 1);

    std::uint64_t lastPicture = 0;
    std::uint64_t lastBlock = 0;
    std::vector<std::pair<std::uint64_t, int>> played; // card time, middle luma
    std::vector<cardsim::PlayedAudio> blocks;
    auto collect = [&] {
        for (auto& p : fpga_->PlayedPictures(0, lastPicture)) {
            lastPicture = p.seq;
            played.emplace_back(p.timeNs, MiddleLuma(p.picture));
        }
        for (auto& b : fpga_->PlayedBlocks(0, lastBlock)) {
            lastBlock = b.seq;
            blocks.push_back(std::move(b));
        }
    };
    collect();
    // The host switches the moment the event comes: the clock stands still from the event until
    // the switch has told the output threads, as for a host whose answer takes no card time (a
    // host thread woken late on a busy machine would otherwise let frames pass in between).
    int switched = -1;
    int after = 0;
    for (int i = 0; i < 1000 && after < 40; ++i) {
        if (switched < 0 && os::WaitForSingleObject(eof, 0) == os::WAIT_OBJECT_0) {
            switched = Switch();
        }
        if (switched >= 0) {
            ++after; // on until the next file's first second is on the card
        }
        Step(true);
        collect();
    }
    ASSERT_EQ(switched, 1) << "the host's switch";

    // The ended file's last picture (luma 24 + 8 x 24) first shown, then the next file's first
    // (luma 24) after it.
    auto isLuma = [](int y, int want) { return y >= want - 3 && y <= want + 3; };
    std::uint64_t endShown = 0;
    std::uint64_t nextShown = 0;
    for (const auto& [time, y] : played) {
        if (endShown == 0 && isLuma(y, 24 + 8 * 24)) {
            endShown = time;
        } else if (endShown != 0 && nextShown == 0 && isLuma(y, 24)) {
            nextShown = time;
        }
    }
    ASSERT_NE(endShown, 0u) << "the ended file's last picture was played";
    ASSERT_NE(nextShown, 0u) << "the next file's first picture was played";
    const std::uint64_t frames = (nextShown - endShown) / kFrameNs;
    EXPECT_LE(frames, 3u) << "frames from the ended file's last picture to the next's first";
    std::printf("frames from the last picture of the ended file to the next one's first: %llu\n",
                static_cast<unsigned long long>(frames));

    // The next file's sound starts with its first picture: the first sample of its tone.
    double soundStartNs = -1;
    for (const auto& b : blocks) {
        for (std::size_t k = 0; k < b.samples.size() && soundStartNs < 0; ++k) {
            if (std::abs(static_cast<std::int16_t>(b.samples[k] & 0xFFFF)) > 1000) {
                soundStartNs = static_cast<double>(b.timeNs) + k * 1e9 / 48000.0;
            }
        }
    }
    ASSERT_GE(soundStartNs, 0) << "the next file's tone was played";
    const double offsetMs = (soundStartNs - static_cast<double>(nextShown)) / 1e6;
    EXPECT_GE(offsetMs, -15.0) << "sound before its picture";
    EXPECT_LE(offsetMs, 45.0) << "sound after its picture";
}

// A switch whose output threads do not move within its wait (the card's clock stands still and
// the old channel still holds a picture) took place all the same: it reports 1 with a line
// naming the time-out, so a host does not switch again onto a channel that is already on air;
// once the clock moves the threads take the new channel and return what the old one held.
TEST_F(MediaControlFake, ASwitchWhoseWaitRunsOutReportsTheSwap) {
    std::unique_ptr<CardOnAir> card;
    ASSERT_NO_FATAL_FAILURE(PutOnAir(cards_.Attach(0), e, &card));
    auto& [sim, fpga, onAir] = *card;
    os::HANDLE event = nullptr;
    ASSERT_NO_FATAL_FAILURE(ReadyForASwitch(e, fake, &event));
    const int old = fake->GetCurrentRenderChannel();
    // A picture of the file on air due well after the switch: the threads stay on its channel.
    ASSERT_GE(RenderRecord(e, old, true, 40 * kFrame), 0);
    std::future<int> result = StartHostSwitch(e);
    EXPECT_EQ(result.get(), 1) << "the swap took place";
    EXPECT_NE(ReadLog(logs_.path()).find("did not take channel"), std::string::npos);
    EXPECT_EQ(fake->GetCurrentRenderChannel(), old ^ 1);
    EXPECT_EQ(e->m_nTargetChannel, old ^ 1);
    auto pending = [&] {
        os::EnterCriticalSection(&e->m_csSettings);
        const int p = e->m_bVideoSwitchPending | e->m_bAudioSwitchPending;
        os::LeaveCriticalSection(&e->m_csSettings);
        return p;
    };
    for (int i = 0; i < 200 && pending() != 0; ++i) {
        StepFrame(*sim, e, fpga, onAir);
    }
    EXPECT_EQ(pending(), 0) << "the threads took the new channel";
    stFrameQueuePair& video = old == 0 ? e->m_Render0Video : e->m_Render1Video;
    EXPECT_EQ(QueueCount(video.m_qFilled), 0) << "the old channel's records went back";
}

// A switch whose wait runs out leaves the output threads on the channel of the file it took off
// air, which is the next channel from then on. A host that opens its next file there at once and
// runs it to its first picture (first-frame pause) before the threads move keeps that picture and
// its sound: when they move, the threads give back only what the closed file left, and the switch
// to the next file puts them on air.
TEST_F(MediaControlFake, ANextFileOpenedBeforeTheThreadsLeaveKeepsItsFirstPicture) {
    std::unique_ptr<CardOnAir> card;
    ASSERT_NO_FATAL_FAILURE(PutOnAir(cards_.Attach(0), e, &card));
    auto& [sim, fpga, onAir] = *card;
    os::HANDLE event = nullptr;
    ASSERT_NO_FATAL_FAILURE(ReadyForASwitch(e, fake, &event));
    const int old = fake->GetCurrentRenderChannel();
    const int next = old ^ 1;
    stFrameQueuePair& oldVideo = old == 0 ? e->m_Render0Video : e->m_Render1Video;
    stFrameQueuePair& oldAudio = old == 0 ? e->m_Render0Audio : e->m_Render1Audio;
    std::int64_t now = 0;
    ASSERT_EQ(e->GetCardTimeStamp(0, &now), 1);

    // The file on air has a picture and a block due four frames on. The card's clock stands still
    // through the switch's wait: the output threads, waiting for their next frame, stay on its
    // channel until the wait has run out.
    SetTimeBaseOf(e, {now, 0});
    ASSERT_EQ(RenderRecord(e, old, true, 4 * kFrame, 40), now + 4 * kFrame);
    ASSERT_EQ(RenderRecord(e, old, false, 4 * kFrame, -3000), now + 4 * kFrame);
    std::future<int> first = StartHostSwitch(e);
    ASSERT_EQ(first.get(), 1) << "the swap took place";
    ASSERT_NE(ReadLog(logs_.path()).find("did not take channel"), std::string::npos)
        << "the wait ran out";

    // At once the host opens its next file, on the channel the threads have not left, and runs it
    // to its first picture: its renderers hand over that picture and its first block.
    constexpr int kNextLuma = 200;
    constexpr int kNextSample = 5000;
    ASSERT_EQ(e->MediaNextOpen("next.mpg"), 1);
    ASSERT_EQ(e->MediaEnableFirstFramePause(), 1);
    ASSERT_EQ(e->MediaNextSeek(0, 0, 0, 0, 0, 0, 1, 0), 1);
    ASSERT_GE(RenderRecord(e, old, true, 0, kNextLuma), 0);
    ASSERT_GE(RenderRecord(e, old, false, 0, kNextSample), 0);

    // The file the switch put on air hands over its first picture and block; with the clock
    // moving, the threads take its channel.
    ASSERT_GE(RenderRecord(e, next, false, 0, 1000), 0);
    ASSERT_GE(RenderRecord(e, next, true, 0, 120), 0);
    auto pending = [&] {
        os::EnterCriticalSection(&e->m_csSettings);
        const int p = e->m_bVideoSwitchPending | e->m_bAudioSwitchPending;
        os::LeaveCriticalSection(&e->m_csSettings);
        return p;
    };
    for (int i = 0; i < 200 && pending() != 0; ++i) {
        StepFrame(*sim, e, fpga, onAir);
    }
    ASSERT_EQ(pending(), 0) << "the threads took the new channel";
    // The closed file's picture and block went back; the next file's stay queued.
    EXPECT_EQ(QueueCount(oldVideo.m_qFilled), 1);
    EXPECT_EQ(QueueCount(oldAudio.m_qFilled), 1);
    EXPECT_EQ(QueueCount(oldVideo.m_qFree), e->m_nRenderVideoCount - 1);
    EXPECT_EQ(QueueCount(oldAudio.m_qFree), e->m_nRenderAudioCount - 1);

    // The switch to the next file puts its first picture and its sound on air.
    std::future<int> second = StartHostSwitch(e);
    ASSERT_EQ(FinishSwitch(second, *sim, e, fpga, onAir), 1);
    for (int i = 0; i < 20; ++i) {
        StepFrame(*sim, e, fpga, onAir);
    }
    EXPECT_GE(onAir.FirstPicture(kNextLuma, now), 0) << "the next file's first picture";
    bool sound = false;
    for (const auto& [time, sample] : onAir.blocks) {
        sound = sound || std::abs(sample - kNextSample) <= 2;
    }
    EXPECT_TRUE(sound) << "the next file's first block";
}
