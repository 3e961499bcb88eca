// The engine's recorder without a card: configuration rules, start and stop,
// the elapsed length, and the frame exchange between one writer and one
// reader through the recorder queues.
#include "engine/Vx7000castMainFunc.h"

#include "os/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <thread>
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
    g_tag = "rec" + std::to_string(::getpid()) + "-" + std::to_string(ts.tv_nsec % 1000000);
    ::setenv("VX_OS_NAMESPACE", g_tag.c_str(), 1);
    ::testing::AddGlobalTestEnvironment(new NamespaceEnvironment);
    return true;
}();

int Count(CHcQueue<MediaFrame>& q) {
    os::EnterCriticalSection(&q.m_cs);
    const int n = q.m_nCount;
    os::LeaveCriticalSection(&q.m_cs);
    return n;
}

class Recorder : public ::testing::Test {
protected:
    void SetUp() override {
        e_ = std::make_unique<CVx7000castMainFunc>(3, nullptr, nullptr);
        e_->m_uiOpenMode = 0;
        ASSERT_EQ(e_->Initial(1, 1), 1);
    }
    void TearDown() override { EXPECT_EQ(e_->Close(1, 1), 1); }

    int Config(int type, int kbps, int sampling = 0) {
        RecorderConfiguration c{type, kbps, sampling, 1, 0, 576, 720};
        return e_->RecorderConfig(0, 0, &c, 0, "");
    }

    std::unique_ptr<CVx7000castMainFunc> e_;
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
    ASSERT_EQ(e_->RecorderWriteOneAudioFrame(0, 1, block.data()), 1);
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
        ASSERT_EQ(e_->RecorderWriteOneVideoFrame(0, n, in.data()), 1);
        const int total = Count(e_->m_RecorderVideo.m_qFree) + Count(e_->m_RecorderVideo.m_qFilled);
        EXPECT_GE(total, 63) << "at most the one record a side moves is out of the queues";
    }
    ASSERT_EQ(e_->RecorderStop(2, 0, 0, ""), 1);
    reader.join();
    EXPECT_FALSE(torn.load()) << "a picture was read while it was rewritten";
    EXPECT_EQ(Count(e_->m_RecorderVideo.m_qFree) + Count(e_->m_RecorderVideo.m_qFilled), 64);
}
