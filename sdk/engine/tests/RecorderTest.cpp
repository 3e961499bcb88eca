// The engine's recorder without a card: configuration rules, start and stop,
// the elapsed length, the frame exchange between one writer and one reader
// through the recorder queues, and the calls into the program-stream encoder
// (a recording fake here; the real encoder is tested with the media layer).
#include "engine/Vx7000castMainFunc.h"

#include "FakeMediaPlayer.h"

#include "hardware/base/LogFile.h"

#include "os/sync.h"
#include "os_testing/os_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

int Count(CHcQueue<MediaFrame>& q) {
    os::EnterCriticalSection(&q.m_cs);
    const int n = q.m_nCount;
    os::LeaveCriticalSection(&q.m_cs);
    return n;
}

// The recorder alone: the output threads, which would hand over pictures and
// blocks of their own, end at once.
class QuietEngine : public CVx7000castMainFunc {
public:
    using CVx7000castMainFunc::CVx7000castMainFunc;
    int VideoPlaybackThread() override { return 0; }
    int AudioPlaybackThread() override { return 0; }
};

// Records the encoder calls the engine makes; results as set.
struct FakeEncoder : IRecorderEncoder {
    explicit FakeEncoder(std::vector<std::string>* pCalls) : calls(pCalls) {}
    std::vector<std::string>* calls;
    int loadResult = 1, openResult = 1, startResult = 1;
    stVideoEncodeParameters parameters{};
    int width = 0, height = 0;
    CHcQueue<MediaFrame>* videoFilled = nullptr;
    CHcQueue<MediaFrame>* audioFree = nullptr;
    bool* deleted = nullptr;
    ~FakeEncoder() override {
        if (deleted != nullptr) {
            *deleted = true;
        }
    }
    int LoadFFmpegLibraries(const char* f, const char* c, const char* u) override {
        calls->push_back(std::string("load ") + f + " " + c + " " + u);
        return loadResult;
    }
    int ReleaseEncoder() override {
        calls->emplace_back("release");
        return 1;
    }
    int SetVideoEncodeParameters(const stVideoEncodeParameters* p) override {
        calls->emplace_back("parameters");
        parameters = *p;
        return 1;
    }
    int SetEncodePictureSize(int w, int h) override {
        calls->emplace_back("size");
        width = w;
        height = h;
        return 1;
    }
    int OpenOutputFile(const std::string& name) override {
        calls->push_back("open " + name);
        return openResult;
    }
    int SetVideoQueues(CHcQueue<MediaFrame>* filled, CHcQueue<MediaFrame>*) override {
        calls->emplace_back("video queues");
        videoFilled = filled;
        return 1;
    }
    int SetAudioQueues(CHcQueue<MediaFrame>*, CHcQueue<MediaFrame>* free) override {
        calls->emplace_back("audio queues");
        audioFree = free;
        return 1;
    }
    int StartEncoderThread() override {
        calls->emplace_back("start");
        return startResult;
    }
    int StopEncoderThread() override {
        calls->emplace_back("stop");
        return 1;
    }
    int CloseOutputFile() override {
        calls->emplace_back("close");
        return 1;
    }
};

FakeEncoder* g_pNextEncoder = nullptr;
int g_nStandard = -1;

IRecorderEncoder* MakeFake(CLogFile*, int nStandard) {
    g_nStandard = nStandard;
    FakeEncoder* e = g_pNextEncoder;
    g_pNextEncoder = nullptr;
    return e;
}

// The messages of the log lines in `folder`, without the time stamps.
std::vector<std::string> LogMessages(const std::string& folder) {
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t at = line.find(" : ");
            lines.push_back(at == std::string::npos ? line : line.substr(at + 3));
        }
    }
    return lines;
}

bool Logged(const std::string& folder, const std::string& message) {
    for (const std::string& line : LogMessages(folder)) {
        if (line == message) {
            return true;
        }
    }
    return false;
}

class Recorder : public ::testing::Test {
protected:
    void SetUp() override {
        theLogFile.SetDefaultFileName();
        e_ = std::make_unique<QuietEngine>(3, nullptr, nullptr);
        e_->m_uiOpenMode = 0;
        if (withPlayer_) {
            e_->m_fnCreateMediaPlayer = [this]() -> std::unique_ptr<IMediaPlayer> {
                auto fake = std::make_unique<enginetest::FakeMediaPlayer>();
                player_ = fake.get();
                return fake;
            };
        }
        if (encoder_ != nullptr) {
            g_pNextEncoder = encoder_;
            e_->m_pfnCreateEncoder = &MakeFake;
        }
        ASSERT_EQ(e_->Initial(1, 1), 1);
    }
    void TearDown() override {
        if (e_ != nullptr) {
            EXPECT_EQ(e_->Close(1, 1), 1);
            e_.reset();
        }
    }

    int Config(int type, int kbps, int sampling = 0, int aspect = 1) {
        RecorderConfiguration c{type, kbps, sampling, aspect, 0, 576, 720};
        return e_->RecorderConfig(0, 0, &c, 0, "");
    }

    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    FakeEncoder* encoder_ = nullptr; // handed to the engine, which deletes it
    bool withPlayer_ = false;
    enginetest::FakeMediaPlayer* player_ = nullptr; // the engine's, while it lives
    std::unique_ptr<QuietEngine> e_;
};

// The engine with a recording fake as its play-channel controller, whose
// recorder graphs are the Windows Media back end.
class RecorderGraph : public Recorder {
protected:
    void SetUp() override {
        withPlayer_ = true;
        Recorder::SetUp();
        ASSERT_NE(player_, nullptr);
    }
    int ConfigWm(int kbps, int quality = 0) {
        RecorderConfiguration c{3, kbps, 0, 1, quality, 288, 360};
        return e_->RecorderConfig(0, 0, &c, 0, "");
    }
    // The recorder graph calls made since the last look.
    std::vector<std::string> GraphCalls() {
        std::vector<std::string> calls;
        for (const std::string& call : player_->Calls()) {
            if (call.find("Recorder") != std::string::npos) {
                calls.push_back(call);
            }
        }
        player_->Clear();
        return calls;
    }
    int Flags() {
        return e_->m_bRecordInputVideo.load() | e_->m_bRecordInputAudio.load() << 1 |
               e_->m_bRecordOutputVideo.load() << 2 | e_->m_bRecordOutputAudio.load() << 3;
    }
};

// The engine with a recording fake as its program-stream encoder.
class RecorderEncoder : public Recorder {
protected:
    void SetUp() override {
        encoder_ = new FakeEncoder(&calls_);
        encoder_->deleted = &deleted_;
        Recorder::SetUp();
    }
    std::vector<std::string> Calls() {
        std::vector<std::string> calls = std::move(calls_);
        calls_.clear();
        return calls;
    }
    std::vector<std::string> calls_;
    bool deleted_ = false;
};

} // namespace

TEST_F(Recorder, ConfigurationRules) {
    EXPECT_EQ(e_->RecorderConfig(0, 0, nullptr, 0, ""), 0);
    struct Case {
        int type, kbps, sampling, result;
    };
    const Case cases[] = {
        {1, 1, 0, 1},     {1, 15000, 1, 1},   {1, 0, 0, 0},
        {1, 15001, 0, 0}, {1, 4294969, 0, 0}, // would wrap to 1704 bit/s in 32 bits
        {1, 8000, 2, 0},  {2, 0, 0, 1},       {4, 0, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Config(c.type, c.kbps, c.sampling), c.result)
            << c.type << " " << c.kbps << " " << c.sampling;
    }
    // A refused type-1 record is still the copy the open works with: the
    // open takes the encoder path (and fails, no encoder library here).
    EXPECT_EQ(Config(1, 0), 0);
    EXPECT_EQ(e_->m_RecorderConfig.nFileType, 1);
    EXPECT_EQ(e_->RecorderOpen(0, 0, 0, "x.mpg"), 0);
    EXPECT_TRUE(Logged(logs_.path(), " ffmpeg dll 加载失败！！！"));
}

TEST_F(Recorder, StartAndStopFollowTheBackEnd) {
    ASSERT_EQ(Config(4, 0), 1);
    EXPECT_EQ(e_->RecorderStart(3, 0, 0, ""), 0);
    EXPECT_EQ(e_->m_bRecordOutputVideo.load(), 0);

    // The encoder back end is not loaded: no flag is set.
    ASSERT_EQ(Config(1, 8000), 1);
    EXPECT_EQ(e_->RecorderStart(2, 0, 0, ""), 0);
    EXPECT_EQ(e_->m_bRecordOutputVideo.load() | e_->m_bRecordOutputAudio.load(), 0);

    // Stop before anything started leaves the queues as they are.
    std::vector<std::uint8_t> block(7680, 7);
    ASSERT_EQ(e_->RecorderWriteOneAudioFrame(0, 1, block.data(), 7680), 1);
    EXPECT_EQ(e_->RecorderStop(1, 0, 0, ""), 0);
    EXPECT_EQ(Count(e_->m_RecorderAudio.m_qFilled), 1);

    ASSERT_EQ(Config(4, 0), 1);
    ASSERT_EQ(e_->RecorderStart(1, 0, 0, ""), 1);
    EXPECT_EQ(e_->m_bRecordInputVideo.load(), 1);
    EXPECT_EQ(e_->m_bRecordInputAudio.load(), 1);
    EXPECT_EQ(e_->m_bRecordOutputVideo.load(), 0);
    EXPECT_EQ(e_->RecorderOpen(0, 0, 0, "x.mpg"), 0) << "no open while recording";
    // A stop naming the other source still clears every flag.
    EXPECT_EQ(e_->RecorderStop(2, 0, 0, ""), 1);
    EXPECT_EQ(e_->m_bRecordInputVideo.load() | e_->m_bRecordInputAudio.load(), 0);
    EXPECT_EQ(Count(e_->m_RecorderAudio.m_qFilled), 0);
    EXPECT_EQ(Count(e_->m_RecorderAudio.m_qFree), 64);
}

TEST_F(Recorder, ElapsedLengthCountsFramesAt25PerSecond) {
    e_->m_rtRecordVideoTime = 36615000000; // 3661.5 s
    TimeCode tc{};
    ASSERT_EQ(e_->RecorderGetCurrentFileLength(0, 0, &tc, 0, ""), 1);
    EXPECT_EQ(tc.nHours, 1);
    EXPECT_EQ(tc.nMinutes, 1);
    EXPECT_EQ(tc.nSeconds, 1);
    EXPECT_EQ(tc.nFrames, 12);
}

TEST_F(Recorder, AudioReadsWaitByTheRecordingFlags) {
    std::vector<std::uint8_t> out(8192);
    MediaFrame frame{};
    frame.pBuffer = out.data();
    using Clock = std::chrono::steady_clock;

    auto start = Clock::now();
    EXPECT_EQ(e_->RecorderGetOneAudioFrame(0, &frame, 7680), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(40)) << "no flag: at once";

    e_->m_bRecordInputAudio = 1;
    start = Clock::now();
    EXPECT_EQ(e_->RecorderGetOneAudioFrame(0, &frame, 7680), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(80)) << "input: about 81 looks";
    e_->m_bRecordInputAudio = 0;

    ASSERT_EQ(Config(4, 0), 1);
    ASSERT_EQ(e_->RecorderStart(2, 0, 0, ""), 1);
    auto reader = std::async(std::launch::async,
                             [&] { return e_->RecorderGetOneAudioFrame(0, &frame, 7680); });
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "recorded output is waited for without limit";
    ASSERT_EQ(e_->RecorderStop(2, 0, 0, ""), 1);
    EXPECT_EQ(reader.get(), 0);

    // A null record or buffer is refused.
    EXPECT_EQ(e_->RecorderGetOneAudioFrame(0, nullptr, 7680), 0);
}

TEST_F(Recorder, WriterAndReaderShareTheQueuesWithoutTearing) {
    ASSERT_EQ(Config(4, 0), 1);
    ASSERT_EQ(e_->RecorderStart(2, 0, 0, ""), 1);
    constexpr int kFrames = 300;
    const std::size_t picture = 720 * 576 * 2;
    std::atomic<bool> torn{false};
    std::thread reader([&] {
        std::vector<std::uint8_t> out(picture);
        MediaFrame frame{};
        frame.pBuffer = out.data();
        for (int n = 0; n < kFrames; ++n) {
            if (e_->RecorderGetOneVideoFrame(0, &frame, 0) == 0) {
                return;
            }
            const auto value = static_cast<std::uint8_t>(frame.rtTimeStamp);
            for (std::size_t i = 0; i < picture; i += 4099) {
                if (out[i] != value) {
                    torn = true;
                }
            }
        }
    });
    std::vector<std::uint8_t> in(picture);
    for (int n = 0; n < kFrames; ++n) {
        std::fill(in.begin(), in.end(), static_cast<std::uint8_t>(n));
        ASSERT_EQ(e_->RecorderWriteOneVideoFrame(0, n, in.data(), picture), 1);
        const int total = Count(e_->m_RecorderVideo.m_qFree) + Count(e_->m_RecorderVideo.m_qFilled);
        EXPECT_GE(total, 63) << "at most the one record a side moves is out of the queues";
    }
    ASSERT_EQ(e_->RecorderStop(2, 0, 0, ""), 1);
    reader.join();
    EXPECT_FALSE(torn.load()) << "a picture was read while it was rewritten";
    EXPECT_EQ(Count(e_->m_RecorderVideo.m_qFree) + Count(e_->m_RecorderVideo.m_qFilled), 64);
}

// A reader that stops reading: the writer waits for a free buffer once, writes its line once and
// drops what the reader left for the new material, so the writes after it wait no more (a
// writer that dropped only the new material waited its 41 ms and logged on every later write).
// Once the reader reads again it gets the newest material.
TEST_F(Recorder, AFullRecorderWaitsOncePerOverflowAndKeepsTheNewest) {
    ASSERT_EQ(Config(4, 0), 1);
    ASSERT_EQ(e_->RecorderStart(2, 0, 0, ""), 1);
    const std::size_t picture = 720 * 576 * 2;
    std::vector<std::uint8_t> in(picture);
    constexpr int kWrites = 200;
    for (int n = 0; n < kWrites; ++n) {
        std::fill(in.begin(), in.end(), static_cast<std::uint8_t>(n));
        ASSERT_EQ(e_->RecorderWriteOneVideoFrame(0, n, in.data(), picture), 1);
    }
    // 64 buffers: the first overflow at write 64 leaves the head and the new picture, and each
    // one after it comes 63 writes on (127, 190).
    int lines = 0;
    for (const std::string& line : LogMessages(logs_.path())) {
        lines += line == "RecorderWriteOneVideoFrame ch0 no VideoFreeBuffer!!" ? 1 : 0;
    }
    EXPECT_EQ(lines, 3) << "one line per overflow";
    EXPECT_EQ(Count(e_->m_RecorderVideo.m_qFree) + Count(e_->m_RecorderVideo.m_qFilled), 64);

    // The reader reads again: the pictures from the last overflow on, in order.
    std::vector<std::uint8_t> out(picture);
    MediaFrame frame{};
    frame.pBuffer = out.data();
    for (int n = 190; n < kWrites; ++n) {
        ASSERT_EQ(e_->RecorderGetOneVideoFrame(0, &frame, 0), 1);
        EXPECT_EQ(frame.rtTimeStamp, n);
        EXPECT_EQ(out[4099], static_cast<std::uint8_t>(n));
    }
    EXPECT_EQ(Count(e_->m_RecorderVideo.m_qFilled), 0) << "nothing older is left to read";
    ASSERT_EQ(e_->RecorderStop(2, 0, 0, ""), 1);
}

// A video hand-over that waits for a free buffer (it holds its own lock meanwhile) does not hold
// up the audio output thread's hand-over, nor the reverse.
TEST_F(Recorder, OneMediumsHandOverDoesNotWaitForTheOthers) {
    ASSERT_EQ(Config(4, 0), 1);
    ASSERT_EQ(e_->RecorderStart(2, 0, 0, ""), 1);
    std::vector<std::uint8_t> block(7680);
    std::vector<std::uint8_t> picture(720 * 576 * 2);
    // The lock the video output thread holds through its hand-over's wait.
    os::EnterCriticalSection(&e_->m_csRecorder);
    auto audio = std::async(std::launch::async, [&] {
        e_->RecordAudioBlock(e_->m_bRecordOutputAudio, block.data(), 400000);
    });
    const bool audioDone = audio.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    os::LeaveCriticalSection(&e_->m_csRecorder);
    audio.get();
    EXPECT_TRUE(audioDone) << "the audio hand-over waited for the video's lock";
    EXPECT_EQ(Count(e_->m_RecorderAudio.m_qFilled), 1);

    os::EnterCriticalSection(&e_->m_csRecorderAudio);
    auto video = std::async(std::launch::async, [&] {
        e_->RecordPicture(e_->m_bRecordOutputVideo, picture.data(), 720, 576, 400000);
    });
    const bool videoDone = video.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    os::LeaveCriticalSection(&e_->m_csRecorderAudio);
    video.get();
    EXPECT_TRUE(videoDone) << "the video hand-over waited for the audio's lock";
    EXPECT_EQ(Count(e_->m_RecorderVideo.m_qFilled), 1);
    ASSERT_EQ(e_->RecorderStop(2, 0, 0, ""), 1);
}

TEST_F(RecorderEncoder, ConfigurationReachesTheEncoderInBitsPerSecond) {
    EXPECT_EQ(g_nStandard, e_->m_nVideoMode) << "made by Initial with the card's standard";
    struct Case {
        int kbps, sampling, aspect;
        std::int32_t bitRate, pixelFormat;
        float x, y;
    };
    const Case cases[] = {
        {8000, 0, 1, 8000000, 0, 4.0F, 3.0F},
        {15000, 1, 2, 15000000, 4, 16.0F, 9.0F},
        {1, 0, 0, 1000, 0, 4.0F, 3.0F}, // codes other than 1 and 2 record 4:3
        {1, 1, 3, 1000, 4, 4.0F, 3.0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kbps);
        ASSERT_EQ(Config(1, c.kbps, c.sampling, c.aspect), 1);
        EXPECT_EQ(Calls(), std::vector<std::string>{"parameters"});
        EXPECT_EQ(encoder_->parameters.nBitRate, c.bitRate);
        EXPECT_EQ(encoder_->parameters.nPixelFormat, c.pixelFormat);
        EXPECT_EQ(encoder_->parameters.fAspectX, c.x);
        EXPECT_EQ(encoder_->parameters.fAspectY, c.y);
        EXPECT_EQ(encoder_->parameters.nWidth, 720);
        EXPECT_EQ(encoder_->parameters.nHeight, 576);
    }
    // Refused settings and other file types do not reach it.
    EXPECT_EQ(Config(1, 15001), 0);
    EXPECT_EQ(Config(1, 8000, 2), 0);
    EXPECT_EQ(Config(4, 0), 1);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
}

TEST_F(RecorderEncoder, ARecordingOpensStartsAndStopsTheEncoderInOrder) {
    ASSERT_EQ(Config(1, 8000), 1);
    Calls();
    ASSERT_EQ(e_->RecorderOpen(2, 0, 1, "take.mpg"), 1);
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"load libavformat.so.59 libavcodec.so.59 libavutil.so.57",
                                        "size", "open take.mpg"}));
    EXPECT_EQ(encoder_->width, 720);
    EXPECT_EQ(encoder_->height, 576);

    ASSERT_EQ(e_->RecorderStart(2, 0, 1, ""), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"video queues", "audio queues", "start"}));
    EXPECT_EQ(encoder_->videoFilled, &e_->m_RecorderVideo.m_qFilled);
    EXPECT_EQ(encoder_->audioFree, &e_->m_RecorderAudio.m_qFree);
    EXPECT_EQ(e_->m_bRecordOutputVideo.load() + e_->m_bRecordOutputAudio.load(), 2);
    EXPECT_EQ(e_->RecorderOpen(2, 0, 1, "other.mpg"), 0) << "no open while recording";

    // A new configuration does not change the back end the stop reaches.
    ASSERT_EQ(Config(4, 0), 1);
    std::vector<std::uint8_t> block(7680, 1);
    ASSERT_EQ(e_->RecorderWriteOneAudioFrame(0, 1, block.data(), 7680), 1);
    Calls();
    EXPECT_EQ(e_->RecorderStop(1, 0, 1, ""), 1) << "the other source stops it too";
    EXPECT_EQ(Calls(), (std::vector<std::string>{"stop", "close"}));
    EXPECT_EQ(e_->m_bRecordOutputVideo.load() + e_->m_bRecordOutputAudio.load(), 0);
    EXPECT_EQ(Count(e_->m_RecorderAudio.m_qFree), 64);

    // The next open loads again; a stop after an open without a start closes
    // the file.
    ASSERT_EQ(Config(1, 8000), 1);
    ASSERT_EQ(e_->RecorderOpen(2, 0, 1, "second.mpg"), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "parameters", "load libavformat.so.59 libavcodec.so.59 libavutil.so.57",
                           "size", "open second.mpg"}));
    EXPECT_EQ(e_->RecorderStop(2, 0, 1, ""), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"stop", "close"}));
    EXPECT_EQ(e_->RecorderStop(2, 0, 1, ""), 0) << "nothing open any more";
}

TEST_F(RecorderEncoder, AFailingBackEndSetsNoFlag) {
    ASSERT_EQ(Config(1, 8000), 1);
    encoder_->loadResult = 0;
    EXPECT_EQ(e_->RecorderOpen(2, 0, 1, "take.mpg"), 0);
    EXPECT_TRUE(Logged(logs_.path(), " ffmpeg dll 加载失败！！！"));
    EXPECT_EQ(e_->RecorderStart(2, 0, 1, ""), 0) << "nothing loaded";

    encoder_->loadResult = 1;
    encoder_->openResult = 0;
    EXPECT_EQ(e_->RecorderOpen(2, 0, 1, "take.mpg"), 0);
    encoder_->startResult = 0;
    Calls();
    EXPECT_EQ(e_->RecorderStart(2, 0, 1, ""), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"video queues", "audio queues", "start"}));
    EXPECT_EQ(e_->RecorderStart(3, 0, 1, ""), 0);
    EXPECT_EQ(e_->m_bRecordInputVideo.load() + e_->m_bRecordInputAudio.load() +
                  e_->m_bRecordOutputVideo.load() + e_->m_bRecordOutputAudio.load(),
              0);
}

TEST_F(RecorderEncoder, OnlyStandardDefinitionOutputIsRecorded) {
    ASSERT_EQ(Config(1, 8000), 1);
    Calls();
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}, std::pair{704, 576}}) {
        os::EnterCriticalSection(&e_->m_csSettings);
        e_->m_nOutputWidth = w;
        e_->m_nOutputHeight = h;
        os::LeaveCriticalSection(&e_->m_csSettings);
        EXPECT_EQ(e_->RecorderOpen(2, 0, 1, "hd.mpg"), 0);
        EXPECT_TRUE(Logged(logs_.path(), "RecorderOpen: an output of " + std::to_string(w) + " x " +
                                             std::to_string(h) + " cannot be recorded as MPEG-2"));
    }
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    os::EnterCriticalSection(&e_->m_csSettings);
    e_->m_nOutputWidth = 720;
    e_->m_nOutputHeight = 480;
    os::LeaveCriticalSection(&e_->m_csSettings);
    EXPECT_EQ(e_->RecorderOpen(2, 0, 1, "ntsc.mpg"), 1);
    EXPECT_EQ(encoder_->height, 480);
}

TEST_F(RecorderEncoder, CloseReleasesAndDeletesTheEncoderOfARunningRecording) {
    ASSERT_EQ(Config(1, 8000), 1);
    ASSERT_EQ(e_->RecorderOpen(2, 0, 1, "take.mpg"), 1);
    ASSERT_EQ(e_->RecorderStart(2, 0, 1, ""), 1);
    Calls();
    EXPECT_EQ(e_->Close(1, 1), 1);
    EXPECT_TRUE(deleted_);
    EXPECT_EQ(Calls(), std::vector<std::string>{"release"});
    e_.reset();
}

// A picture reader gets the picture size it names, never more than its
// buffer holds; a picture it cannot take is dropped, not handed out again.
TEST_F(Recorder, VideoReadsKeepToTheReadersPictureAndBuffer) {
    ASSERT_EQ(Config(4, 0), 1);
    ASSERT_EQ(e_->RecorderStart(2, 0, 0, ""), 1);
    const std::vector<std::uint8_t> picture(720 * 576 * 2, 0x80);
    constexpr std::size_t kSmall = 360 * 288 * 2;
    constexpr std::size_t kGuard = 4096;
    std::vector<std::uint8_t> out(kSmall + kGuard, 0xEE);
    MediaFrame frame{};
    frame.pBuffer = out.data();

    ASSERT_EQ(e_->RecorderWriteOneVideoFrame(0, 400000, picture.data(), picture.size()), 1);
    frame.nPictureWidth = 360;
    frame.nPictureHeight = 288;
    EXPECT_EQ(e_->RecorderGetOneVideoFrame(0, &frame, kSmall), 1);
    EXPECT_EQ(frame.rtTimeStamp, 400000);
    EXPECT_EQ(out[0], 0x80);
    EXPECT_EQ(out[kSmall - 1], 0x80) << "the whole smaller picture";
    EXPECT_EQ(std::count(out.begin() + kSmall, out.end(), 0xEE), static_cast<long>(kGuard))
        << "nothing past the reader's picture";

    // The output size asked into a buffer that holds less: nothing written.
    std::fill(out.begin(), out.end(), 0xEE);
    ASSERT_EQ(e_->RecorderWriteOneVideoFrame(0, 800000, picture.data(), picture.size()), 1);
    frame.nPictureWidth = 720;
    frame.nPictureHeight = 576;
    frame.rtTimeStamp = 0;
    EXPECT_EQ(e_->RecorderGetOneVideoFrame(0, &frame, kSmall + kGuard), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), static_cast<long>(out.size()));
    EXPECT_EQ(frame.rtTimeStamp, 0);
    EXPECT_EQ(Count(e_->m_RecorderVideo.m_qFilled), 0) << "the picture is not offered again";

    // No sizes named: the output picture as it is.
    std::vector<std::uint8_t> whole(picture.size(), 0);
    frame = MediaFrame{};
    frame.pBuffer = whole.data();
    ASSERT_EQ(e_->RecorderWriteOneVideoFrame(0, 1200000, picture.data(), picture.size()), 1);
    EXPECT_EQ(e_->RecorderGetOneVideoFrame(0, &frame, 0), 1);
    EXPECT_EQ(whole, picture);
    ASSERT_EQ(e_->RecorderStop(2, 0, 0, ""), 1);
}

// File type 3: configuration, open, start and stop each reach the recorder
// graph of the controller with the values it takes.
TEST_F(RecorderGraph, EachStepReachesTheRecorderGraph) {
    ASSERT_EQ(ConfigWm(4200, 50), 1);
    ASSERT_EQ(e_->RecorderOpen(2, 0, 1, "take.wmv"), 1);
    ASSERT_EQ(e_->RecorderStart(2, 0, 1, ""), 1);
    EXPECT_EQ(Flags(), 0b1100) << "output video and audio";
    ASSERT_EQ(e_->RecorderStop(2, 0, 1, ""), 1);
    EXPECT_EQ(Flags(), 0);
    EXPECT_EQ(GraphCalls(),
              (std::vector<std::string>{"ConfigRecorderGraph 4200000 50 360 288 0",
                                        "OpenRecorderGraph take.wmv 3 720 576 0",
                                        "StartRecorderGraph 0", "StopRecorderGraph 0"}));

    // The input, on a 525-line output: the graph takes pictures of that size.
    os::EnterCriticalSection(&e_->m_csSettings);
    e_->m_nOutputHeight = 480;
    os::LeaveCriticalSection(&e_->m_csSettings);
    ASSERT_EQ(e_->RecorderOpen(1, 0, 1, "input.wmv"), 1);
    ASSERT_EQ(e_->RecorderStart(1, 0, 1, ""), 1);
    EXPECT_EQ(Flags(), 0b0011) << "input video and audio";
    EXPECT_EQ(e_->RecorderOpen(1, 0, 1, "again.wmv"), 0) << "no open while recording";
    ASSERT_EQ(e_->RecorderStop(1, 0, 1, ""), 1);
    EXPECT_EQ(GraphCalls(),
              (std::vector<std::string>{"OpenRecorderGraph input.wmv 3 720 480 0",
                                        "StartRecorderGraph 0", "StopRecorderGraph 0"}));
}

TEST_F(RecorderGraph, BitRatesAre32BitBitsPerSecond) {
    struct Case {
        int kbps, result;
    };
    for (const Case c : {Case{2147483, 1}, Case{2147484, 0}, Case{-1, 0}, Case{0, 1}}) {
        EXPECT_EQ(ConfigWm(c.kbps), c.result) << c.kbps;
    }
    EXPECT_EQ(GraphCalls(), (std::vector<std::string>{"ConfigRecorderGraph 2147483000 0 360 288 0",
                                                      "ConfigRecorderGraph 0 0 360 288 0"}));
    // The controller's answer is the result (a busy graph refuses).
    player_->recorderResult = 0;
    EXPECT_EQ(ConfigWm(4200), 0);
}

// What was handed over before the stop reaches the graph before it stops,
// even from a reader that lags behind the output.
TEST_F(RecorderGraph, AStopLetsTheReadersTakeWhatWasHandedOver) {
    ASSERT_EQ(ConfigWm(4200), 1);
    ASSERT_EQ(e_->RecorderOpen(2, 0, 1, "take.wmv"), 1);
    ASSERT_EQ(e_->RecorderStart(2, 0, 1, ""), 1);
    const std::vector<std::uint8_t> picture(720 * 576 * 2, 0x80);
    constexpr int kPictures = 10;
    for (int n = 0; n < kPictures; ++n) {
        ASSERT_EQ(e_->RecorderWriteOneVideoFrame(0, n * 400000, picture.data(), picture.size()), 1);
    }
    int leftAtStop = -1;
    player_->onStopRecorder = [&] { leftAtStop = Count(e_->m_RecorderVideo.m_qFilled); };
    std::atomic<int> taken{0};
    std::thread reader([&] {
        std::vector<std::uint8_t> out(picture.size());
        MediaFrame frame{};
        frame.pBuffer = out.data();
        // A reader behind the output: it takes one picture, then the rest only once the
        // stop has lowered the flags, so the stop begins with nine still queued.
        if (e_->RecorderGetOneVideoFrame(0, &frame, 0) != 1) {
            return;
        }
        ++taken;
        while (Flags() != 0) {
            std::this_thread::yield();
        }
        while (e_->RecorderGetOneVideoFrame(0, &frame, 0) == 1) {
            ++taken;
        }
    });
    EXPECT_EQ(e_->RecorderStop(2, 0, 1, ""), 1);
    reader.join();
    EXPECT_EQ(leftAtStop, 0) << "the graph stopped with pictures still queued";
    EXPECT_EQ(taken.load(), kPictures);
}

// A graph that does not run is no recording: no flag, result 0. A stop after
// an open without a start still reaches the graph (which releases it).
TEST_F(RecorderGraph, AGraphThatDoesNotRunSetsNoFlag) {
    ASSERT_EQ(ConfigWm(4200), 1);
    ASSERT_EQ(e_->RecorderOpen(2, 0, 1, "take.wmv"), 1);
    player_->recorderResult = 0;
    EXPECT_EQ(e_->RecorderStart(2, 0, 1, ""), 0);
    EXPECT_EQ(Flags(), 0);
    player_->recorderResult = 1;
    GraphCalls();
    EXPECT_EQ(e_->RecorderStop(2, 0, 1, ""), 1) << "the opened graph is released";
    EXPECT_EQ(GraphCalls(), std::vector<std::string>{"StopRecorderGraph 0"});

    // Nothing opened or started, and the graph's stop fails: the stop still drains the queues
    // and reports 1 (a host's second stop does not fail).
    std::vector<std::uint8_t> block(7680, 7);
    ASSERT_EQ(e_->RecorderWriteOneAudioFrame(0, 1, block.data(), 7680), 1);
    player_->recorderResult = 0;
    EXPECT_EQ(e_->RecorderStop(2, 0, 1, ""), 1);
    EXPECT_EQ(Count(e_->m_RecorderAudio.m_qFilled), 0);
    EXPECT_EQ(Count(e_->m_RecorderAudio.m_qFree), 64);
    // The same for a file type without a back end of its own to stop.
    ASSERT_EQ(e_->RecorderWriteOneAudioFrame(0, 1, block.data(), 7680), 1);
    ASSERT_EQ(Config(4, 0), 1);
    EXPECT_EQ(e_->RecorderStop(2, 0, 1, ""), 1);
    EXPECT_EQ(Count(e_->m_RecorderAudio.m_qFilled), 0);
}

// Without a controller (an engine without the media layer) type 3 records
// nothing.
TEST_F(Recorder, WindowsMediaNeedsTheController) {
    RecorderConfiguration c{3, 4200, 0, 1, 0, 288, 360};
    EXPECT_EQ(e_->RecorderConfig(0, 0, &c, 0, ""), 0);
    EXPECT_EQ(e_->m_RecorderConfig.nFileType, 3);
    EXPECT_EQ(e_->RecorderOpen(2, 0, 1, "take.wmv"), 0);
    EXPECT_EQ(e_->RecorderStart(2, 0, 1, ""), 0);
    EXPECT_EQ(e_->m_bRecordOutputVideo.load(), 0);
}
