// The recorder exports on one simulated card: each reaches the engine's
// recorder with its constant arguments and writes its call-log line; and a C
// host records the card's output into a program stream through them.
#include "ApiTestSupport.h"

#include "api/Vx7000castSdkCard.h"
#include "api/exports/ExportFrame.h"
#include "engine/Vx7000castMainFunc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

class RecorderExports : public apitest::ApiTest {};

} // namespace

TEST_F(RecorderExports, EachCallReachesTheRecorderAndLogsItsLine) {
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 1);
    CVx7000castMainFunc* engine = g_pCardTable[0]->m_pCardMainFunc.get();
    ASSERT_NE(engine, nullptr);
    NewLines();

    // A file type without a back end of its own records into the queues.
    const RecorderConfiguration config{4, 0, 0, 1, 0, 576, 720};
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderConfig(&config, 0), 1);
    EXPECT_EQ(engine->m_RecorderConfig.nFileType, 4);
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderCgEnable(0, 0), 1);
    EXPECT_EQ(engine->m_bRecordWithCg.load(), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderStart(2, 0), 1);
    EXPECT_EQ(engine->m_bRecordOutputAudio.load(), 1);
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderStop(2, 0), 1);
    EXPECT_EQ(engine->m_bRecordOutputAudio.load(), 0);

    // Once stopped, the output threads hand nothing over: what the queue
    // holds is the test's block alone.
    std::vector<std::uint8_t> block(7680, 0x5A);
    ASSERT_EQ(engine->RecorderWriteOneAudioFrame(0, 1234, block.data(), 7680), 1);
    std::vector<std::uint8_t> out(8192, 0);
    MediaFrame frame{};
    frame.pBuffer = out.data();
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderGetOneAudioFrame(&frame, 7680, 0), 1);
    EXPECT_EQ(frame.rtTimeStamp, 1234);
    EXPECT_EQ(out[7679], 0x5A);
    EXPECT_EQ(out[7680], 0) << "no more than the caller's count";
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderGetOneVideoFrame(&frame, 0, 0), 0);

    engine->m_rtRecordVideoTime = 900000000; // 90 s
    TimeCode tc{};
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderGetCurrentFileLength(&tc, 0), 1);
    EXPECT_EQ(tc.nHours, 0);
    EXPECT_EQ(tc.nMinutes, 1);
    EXPECT_EQ(tc.nSeconds, 30);
    EXPECT_EQ(tc.nFrames, 0);
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderOpen("rec.mpg", 2, 0), 0) << "no encoder for type 4";

    EXPECT_EQ(NewLines(),
              (std::vector<std::string>{
                  "Tarnel_Vx7kcast_RecorderConfig uiCardNumber=0  result=1",
                  "Tarnel_Vx7kcast_RecorderCgEnable uiCardNumber=0  result=1",
                  "Tarnel_Vx7kcast_RecorderStart uiCardNumber=0 uiRecordSource=2 result=1",
                  "Tarnel_Vx7kcast_RecorderStop uiCardNumber=0  result=1",
                  "Tarnel_Vx7kcast_RecorderGetOneAudioFrame uiCardNumber=0  result=1",
                  "Tarnel_Vx7kcast_RecorderGetOneVideoFrame uiCardNumber=0  result=0",
                  "Tarnel_Vx7kcast_RecorderOpen uiCardNumber=0 szFileName=rec.mpg "
                  "uiRecordSource=2 result=0",
              }));
    EXPECT_EQ(Tarnel_Vx7kcast_CloseCard(0), 1);
}

namespace {

std::vector<std::string> RunLines(const std::string& program, const std::vector<std::string>& args,
                                  int* pExitCode) {
    cardsimtest::Child child(program, args);
    std::vector<std::string> lines;
    for (;;) {
        // A host that opens a card and builds its recorder under a sanitizer, beside other tests.
        std::string line = child.ReadLine(180000);
        if (line == "<eof>" || line == "<timeout>") {
            break;
        }
        lines.push_back(line);
    }
    *pExitCode = child.Wait();
    return lines;
}

// codec_type -> nb_read_frames, and codec_type -> codec_name.
void ProbeStreams(const std::string& path, std::map<std::string, std::string>* frames,
                  std::map<std::string, std::string>* codecs) {
    std::istringstream in(
        apitest::CommandOutput("ffprobe -v error -count_frames -show_entries "
                               "stream=codec_type,codec_name,nb_read_frames -of csv=p=0 '" +
                               path + "'"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, type, count;
        std::getline(fields, name, ',');
        std::getline(fields, type, ',');
        std::getline(fields, count, ',');
        (*frames)[type] = count;
        (*codecs)[type] = name;
    }
}

class RecordingHost : public apitest::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        ::setenv("VX7000CAST_REGISTRY_DIR", registry_.path().c_str(), 1);
        int code = -1;
        RunLines(API_INSTALL, {}, &code);
        ASSERT_EQ(code, 0);
    }
    void TearDown() override {
        ::unsetenv("VX7000CAST_REGISTRY_DIR");
        ApiTest::TearDown();
    }
    cardsimtest::TempDir registry_;
    cardsimtest::TempDir files_;
};

} // namespace

TEST_F(RecordingHost, ACHostRecordsTwoSecondsOfTheCardsOutput) {
    const std::string path = files_.path() + "/output.mpg";
    int code = -1;
    const std::vector<std::string> lines = RunLines(API_RECORDER_HOST_C, {path, "1"}, &code);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"open 1", "config 1", "recorder 1", "start 1", "stop 1"}));
    EXPECT_EQ(lines[6], "close 1");

    // How many pictures the host saw handed over, from the recording's length.
    std::string count = lines[5];
    ASSERT_EQ(count.rfind("pictures ", 0), 0u) << count;
    count = count.substr(9);
    bool sure = true;
    if (count.rfind("unsure ", 0) == 0) {
        sure = false; // the host may have seen the second picture's length first
        count = count.substr(7);
    }
    // A re-base of the output thread while recording moves the times the
    // count is made from (the thread's first pass always re-bases): the count
    // then says nothing.
    bool recording = false;
    bool rebased = false;
    for (const std::string& line : apitest::LogMessages(logs_.path())) {
        if (line.rfind("Tarnel_Vx7kcast_RecorderStart", 0) == 0) {
            recording = true;
        }
        if (recording && line.find("video correct cardtimestamp") != std::string::npos) {
            rebased = true;
        }
    }
    const int handed = std::stoi(count);
#if !defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer the programs run too slowly for the simulated card's clock to be
    // read in real time, and few pictures are handed over; the rest of the checks hold.
    EXPECT_GE(handed, 45) << "two seconds at 25 pictures a second";
#endif

    std::map<std::string, std::string> frames, codecs;
    ProbeStreams(path, &frames, &codecs);
    EXPECT_EQ(codecs["video"], "mpeg2video");
    EXPECT_EQ(codecs["audio"], "mp2");
    const int recorded = std::stoi(frames["video"].empty() ? "0" : frames["video"]);
    if (rebased) {
        EXPECT_GT(recorded, 0);
    } else if (sure) {
        EXPECT_EQ(recorded, handed);
    } else {
        EXPECT_NEAR(recorded, handed, 1);
    }
    EXPECT_TRUE(std::stoi(frames["audio"].empty() ? "0" : frames["audio"]) > 0);

    const auto logged = NewLines();
    auto has = [&](const std::string& line) {
        return std::find(logged.begin(), logged.end(), line) != logged.end();
    };
    EXPECT_TRUE(has("Tarnel_Vx7kcast_RecorderStart uiCardNumber=0 uiRecordSource=2 result=1"));
    EXPECT_TRUE(has("Tarnel_Vx7kcast_RecorderStop uiCardNumber=0  result=1"));
}

// Under ThreadSanitizer the simulated card's clock is too slow to be read in
// real time and little is handed over: the path runs for the race checks, with
// short waits.
#if defined(__SANITIZE_THREAD__)
constexpr int kInputReads = 10;
constexpr int kOutputWaitSeconds = 2;
#else
constexpr int kInputReads = 200;
constexpr int kOutputWaitSeconds = 20;
#endif

TEST_F(RecorderExports, TheOutputThreadsHandOverTheRecordedSource) {
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 1);
    CVx7000castMainFunc* engine = g_pCardTable[0]->m_pCardMainFunc.get();
    // A file type without a back end: the test reads what the threads hand over.
    const RecorderConfiguration config{4, 0, 0, 1, 0, 576, 720};
    ASSERT_EQ(Tarnel_Vx7kcast_RecorderConfig(&config, 0), 1);
    std::vector<std::uint8_t> picture(720 * 576 * 2);
    std::vector<std::uint8_t> block(7680);
    MediaFrame video{};
    video.pBuffer = picture.data();
    MediaFrame audio{};
    audio.pBuffer = block.data();

    // The input: a reader of recorded input gives up after about 81 ms
    // without material, so it asks again.
    ASSERT_EQ(Tarnel_Vx7kcast_RecorderStart(1, 0), 1);
    int gotVideo = 0;
    int gotAudio = 0;
    for (int i = 0; i < kInputReads && !(gotVideo && gotAudio); ++i) {
        gotVideo = gotVideo || Tarnel_Vx7kcast_RecorderGetOneVideoFrame(&video, 0, 0);
        gotAudio = gotAudio || Tarnel_Vx7kcast_RecorderGetOneAudioFrame(&audio, 7680, 0);
    }
    ASSERT_EQ(Tarnel_Vx7kcast_RecorderStop(1, 0), 1);
#if !defined(__SANITIZE_THREAD__)
    EXPECT_EQ(gotVideo, 1) << "captured pictures are handed over";
    EXPECT_EQ(gotAudio, 1) << "captured blocks are handed over";
    // Recording times: from the start, eight frame periods ahead.
    EXPECT_GE(video.rtTimeStamp, 8 * 400000 - 400000);
    EXPECT_LT(video.rtTimeStamp, 10 * 10000000LL);
#endif
    EXPECT_GE(engine->m_rtRecordVideoTime.load(), gotVideo ? video.rtTimeStamp : 0);

    // The output: every pass hands its picture and block over; a reader of
    // recorded output waits until they come.
    ASSERT_EQ(Tarnel_Vx7kcast_RecorderStart(2, 0), 1);
    auto reader = std::async(std::launch::async, [&] {
        return Tarnel_Vx7kcast_RecorderGetOneVideoFrame(&video, 0, 0) +
               Tarnel_Vx7kcast_RecorderGetOneAudioFrame(&audio, 7680, 0);
    });
    const bool came =
        reader.wait_for(std::chrono::seconds(kOutputWaitSeconds)) == std::future_status::ready;
    ASSERT_EQ(Tarnel_Vx7kcast_RecorderStop(2, 0), 1); // ends a reader still waiting
    const int got = reader.get();
#if !defined(__SANITIZE_THREAD__)
    EXPECT_TRUE(came);
    EXPECT_EQ(got, 2);
    EXPECT_GE(video.rtTimeStamp, 8 * 400000 - 400000);
    EXPECT_LT(video.rtTimeStamp, 10 * 10000000LL);
#else
    (void)came;
    (void)got;
#endif
    EXPECT_EQ(Tarnel_Vx7kcast_CloseCard(0), 1);
}

// Without a card the output threads stamp on the host's clock: a recording's times run from its
// start there too (the start came from the card clock, which reads 0 without a card, and every
// time was the machine's uptime). The first picture is eight frame periods in, as on a card, and
// the length follows the host's clock.
TEST_F(RecorderExports, RecordingTimesWithoutACardRunFromTheStart) {
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8001, 0), 1);
    const RecorderConfiguration config{4, 0, 0, 1, 0, 576, 720};
    ASSERT_EQ(Tarnel_Vx7kcast_RecorderConfig(&config, 0), 1);
    std::vector<std::uint8_t> picture(720 * 576 * 2);
    MediaFrame video{};
    video.pBuffer = picture.data();
    constexpr std::int64_t kFrame = 400000;
    constexpr std::int64_t kTwoSeconds = 20000000;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Tarnel_Vx7kcast_RecorderStart(2, 0), 1);
    // Read as a push source does, until two seconds are recorded.
    std::int64_t first = -1;
    std::int64_t firstRead = 0; // host time from the start to the first picture's arrival
    for (int n = 0; n < 10000; ++n) {
        ASSERT_EQ(Tarnel_Vx7kcast_RecorderGetOneVideoFrame(&video, 0, 0), 1);
        if (first < 0) {
            first = video.rtTimeStamp;
            firstRead = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count() *
                        10;
        }
        if (video.rtTimeStamp >= kTwoSeconds + 8 * kFrame) {
            break;
        }
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count() *
                         10;
    TimeCode length{};
    ASSERT_EQ(Tarnel_Vx7kcast_RecorderStop(2, 0), 1);
    ASSERT_EQ(Tarnel_Vx7kcast_RecorderGetCurrentFileLength(&length, 0), 1);
    EXPECT_GE(first, 8 * kFrame - 2 * kFrame) << "the first picture's time";
    // No later than the host's clock when it arrived (a busy machine may start the output's
    // first pass late).
    EXPECT_LE(first, firstRead + 8 * kFrame + 2 * kFrame) << "the first picture's time";
    EXPECT_GE(elapsed, kTwoSeconds - 2 * kFrame) << "two seconds on the host's clock";
    const std::int64_t reported =
        ((std::int64_t{length.nHours} * 60 + length.nMinutes) * 60 + length.nSeconds) * 10000000 +
        std::int64_t{length.nFrames} * kFrame;
    EXPECT_GE(reported, kTwoSeconds + 8 * kFrame - 2 * kFrame);
    EXPECT_LE(reported, elapsed + 8 * kFrame + 2 * kFrame) << "no more than the host's clock ran";
    std::printf("no-card recording of %.2f s on the host's clock: length %d:%02d:%02d.%02d\n",
                static_cast<double>(elapsed) / 1e7, length.nHours, length.nMinutes, length.nSeconds,
                length.nFrames);
    EXPECT_EQ(Tarnel_Vx7kcast_CloseCard(0), 1);
}

// The snapshot request: an empty name is refused and leaves a pending request
// as it is; the name reaches the engine as a copy.
TEST_F(RecorderExports, SnapshotRequestReachesTheEngine) {
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8001, 0), 1);
    CVx7000castMainFunc* engine = g_pCardTable[0]->m_pCardMainFunc.get();
    ASSERT_NE(engine, nullptr);
    NewLines();
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderPlaybackFrameToFile("", 0), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderPlaybackFrameToFile(nullptr, 0), 0);
    std::string name = logs_.path() + "/shot.bmp";
    const std::string requested = name;
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderPlaybackFrameToFile(name.c_str(), 0), 1);
    name = "xxxx"; // the engine keeps its own copy
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderPlaybackFrameToFile("", 0), 0);
    os::EnterCriticalSection(&engine->m_csSettings);
    // The output thread may have taken it already; then it is gone whole.
    if (engine->m_bSnapshotRequest) {
        EXPECT_EQ(engine->m_strSnapshotFileName, requested);
    }
    engine->m_bSnapshotRequest = 0;
    os::LeaveCriticalSection(&engine->m_csSettings);
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderPlaybackFrameToFile("a.bmp", 7), 0) << "no card 7";
    const std::vector<std::string> line = {
        "Tarnel_Vx7kcast_RecorderPlaybackFrameToFile uiCardNumber=0  result=0"};
    const std::vector<std::string> lines = NewLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], line[0]);
    EXPECT_EQ(lines[1], line[0]);
    EXPECT_EQ(lines[2], "Tarnel_Vx7kcast_RecorderPlaybackFrameToFile uiCardNumber=0  result=1");
    EXPECT_EQ(lines[3], line[0]);
    EXPECT_EQ(Tarnel_Vx7kcast_CloseCard(0), 1);
}
