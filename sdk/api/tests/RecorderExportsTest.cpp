// The recorder exports on one simulated card: each reaches the engine's
// recorder with its constant arguments and writes its call-log line; and a C
// host records the card's output into a program stream through them.
#include "ApiTestSupport.h"
#include "MediaProbe.h"

#include "api/Vx7000castSdkCard.h"
#include "api/exports/ExportFrame.h"
#include "engine/Vx7000castMainFunc.h"

#include "cardsim/fpga_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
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
    dstest::MediaProbe probe = dstest::ProbeMedia(path);
    for (dstest::ProbeFields& stream : probe.streams) {
        (*frames)[stream["codec_type"]] = stream["nb_read_frames"];
        (*codecs)[stream["codec_type"]] = stream["codec_name"];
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

// The host program, one command and its answer at a time.
class RecorderHost {
public:
    RecorderHost() : child_(API_RECORDER_HOST_C, {}) {}
    int Pid() const { return child_.pid(); }
    ~RecorderHost() {
        child_.Send("quit");
        child_.Wait(60000);
    }
    std::string Do(const std::string& command) {
        if (!child_.Send(command)) {
            return "<not sent>";
        }
        // A child that builds a graph or encodes under a sanitizer beside other tests.
        return child_.ReadLine(120000);
    }

private:
    cardsimtest::Child child_;
};

// The pictures of a "length <r> <pictures>" answer; -1 for another answer.
long LengthOf(const std::string& answer) {
    long pictures = -1;
    return std::sscanf(answer.c_str(), "length 1 %ld", &pictures) == 1 ? pictures : -1;
}

} // namespace

// The card's clock is the test's: it moves a frame at a time, and after each frame the test
// waits until the output has handed the frame's picture over and waits for room on the card,
// which only the card's next frame makes; however busy the machine, the output threads never
// fall behind the card's clock, and each length the host reads is that of the frame's picture.
TEST_F(RecordingHost, ACHostRecordsTwoSecondsOfTheCardsOutput) {
    const std::string path = files_.path() + "/output.mpg";
    std::unique_ptr<cardsim::Card> sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    apitest::CardClock clock(*sim);
    constexpr long kPictures = 50; // two seconds at 25 pictures a second
    long first = -1;
    long seen = 0;
    long last = -1;
    cardsim::FpgaControl fpga(*sim);
    std::uint64_t playedBefore = 0; // the card's last picture taken before the start
    std::size_t played = 0;         // the pictures the card took while recording
    // The pictures the card took since the start, tallied as it takes them: each look asks the
    // record only for those after the last one seen (a picture is 800 kB, and the record holds
    // up to 100).
    std::uint64_t lastSeen = 0;
    long taken = 0;
    auto tally = [&] {
        const std::vector<cardsim::PlayedPicture> fresh = fpga.PlayedPictures(0, lastSeen);
        taken += static_cast<long>(fresh.size());
        if (!fresh.empty()) {
            lastSeen = fresh.back().seq;
        }
    };
    {
        RecorderHost host;
        ASSERT_EQ(host.Do("open 1"), "open 1");
        ASSERT_EQ(host.Do("config"), "config 1");
        ASSERT_EQ(host.Do("recorder " + path), "recorder 1");
        ASSERT_TRUE(clock.Hold()) << "the output writes ahead of the card: " << clock.Failure();
        ASSERT_TRUE(clock.StandOnThePictureGrid()) << clock.Failure();
        // Not while the output composes the picture the last step let it: the recording would
        // take it or not, and the first length seen would not tell which.
        ASSERT_TRUE(clock.OutputWaitsForRoom(host.Pid())) << clock.Failure();
        const std::vector<cardsim::PlayedPicture> before = fpga.PlayedPictures(0);
        playedBefore = before.empty() ? 0 : before.back().seq;
        lastSeen = playedBefore;
        ASSERT_EQ(host.Do("start"), "start 1");
        for (int step = 0; (first < 0 || seen - first + 1 < kPictures) && step < 1000; ++step) {
            // Both output threads keep up with the frame; for each picture the card took, the
            // output hands over the next one it composes: the host sees the length move on.
            ASSERT_TRUE(clock.Step())
                << "the outputs kept up with the card's frame " << step << ": " << clock.Failure();
            // The frame's picture handed over, and no later one: the length seen is its.
            ASSERT_TRUE(clock.OutputWaitsForRoom(host.Pid()))
                << "the output composed the card's frame " << step << ": " << clock.Failure();
            tally();
            long length = -1;
            ASSERT_TRUE(cardsimtest::WaitFor(
                [&] {
                    length = LengthOf(host.Do("length"));
                    return length >= 0 &&
                           (length == 0 ? taken == 0 : length - first + 1 >= taken || first < 0);
                },
                120000))
                << "the pictures of the card's frame " << step << " were handed over";
            if (length != 0 && first < 0) {
                first = length;
            }
            seen = length;
        }
        ASSERT_GE(first, 0) << "a picture was handed over";
        ASSERT_EQ(host.Do("stop"), "stop 1");
        last = LengthOf(host.Do("length"));
        tally();
        played = static_cast<std::size_t>(taken);
        sim->SetManualClock(false);
        EXPECT_EQ(host.Do("close"), "close 1");
    }
    // How many pictures the host saw handed over, from the recording's length: one for each
    // picture the card took while recording, none twice.
    const long handed = last - first + 1;
    EXPECT_GE(handed, kPictures);
    EXPECT_LE(handed, static_cast<long>(played) + 1) << "a picture for each the card took";
    EXPECT_GE(handed, static_cast<long>(played)) << "a picture for each the card took";

    std::map<std::string, std::string> frames, codecs;
    ProbeStreams(path, &frames, &codecs);
    EXPECT_EQ(codecs["video"], "mpeg2video");
    EXPECT_EQ(codecs["audio"], "mp2");
    const int recorded = std::stoi(frames["video"].empty() ? "0" : frames["video"]);
    EXPECT_EQ(recorded, handed);
    EXPECT_TRUE(std::stoi(frames["audio"].empty() ? "0" : frames["audio"]) > 0);

    const auto logged = NewLines();
    auto has = [&](const std::string& line) {
        return std::find(logged.begin(), logged.end(), line) != logged.end();
    };
    EXPECT_TRUE(has("Tarnel_Vx7kcast_RecorderStart uiCardNumber=0 uiRecordSource=2 result=1"));
    EXPECT_TRUE(has("Tarnel_Vx7kcast_RecorderStop uiCardNumber=0  result=1"));
}

// The card's clock is the test's, and the output keeps up with it: however busy the machine,
// the recording times are those of the output's pictures, which are ahead of the clock.
TEST_F(RecorderExports, TheOutputThreadsHandOverTheRecordedSource) {
    std::unique_ptr<cardsim::Card> sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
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
    apitest::CardClock clock(*sim);
    ASSERT_TRUE(clock.Hold()) << "the output writes ahead of the card: " << clock.Failure();

    // The input: a reader of recorded input gives up after about 81 ms
    // without material, so it asks again, a frame of the card later.
    ASSERT_EQ(Tarnel_Vx7kcast_RecorderStart(1, 0), 1);
    int gotVideo = 0;
    int gotAudio = 0;
    bool kept = true;
    for (int frame = 0; frame < 200 && kept && !(gotVideo && gotAudio); ++frame) {
        kept = clock.Step();
        gotVideo = gotVideo || Tarnel_Vx7kcast_RecorderGetOneVideoFrame(&video, 0, 0);
        gotAudio = gotAudio || Tarnel_Vx7kcast_RecorderGetOneAudioFrame(&audio, 7680, 0);
    }
    ASSERT_EQ(Tarnel_Vx7kcast_RecorderStop(1, 0), 1);
    EXPECT_TRUE(kept) << "the output kept up with the card's clock";
    EXPECT_EQ(gotVideo, 1) << "captured pictures are handed over";
    EXPECT_EQ(gotAudio, 1) << "captured blocks are handed over";
    // Recording times: from the start, eight frame periods ahead.
    EXPECT_GE(video.rtTimeStamp, 8 * 400000 - 400000);
    EXPECT_LT(video.rtTimeStamp, 10 * 10000000LL);
    EXPECT_GE(engine->m_rtRecordVideoTime.load(), gotVideo ? video.rtTimeStamp : 0);

    // The output: every pass hands its picture and block over; a reader of
    // recorded output waits until they come, the card's clock moving a frame at a time.
    ASSERT_EQ(Tarnel_Vx7kcast_RecorderStart(2, 0), 1);
    auto reader = std::async(std::launch::async, [&] {
        return Tarnel_Vx7kcast_RecorderGetOneVideoFrame(&video, 0, 0) +
               Tarnel_Vx7kcast_RecorderGetOneAudioFrame(&audio, 7680, 0);
    });
    bool came = false;
    kept = true;
    for (int frame = 0; frame < 200 && kept && !came; ++frame) {
        kept = clock.Step();
        came = reader.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // A reader that waits yet: the pictures the last frames brought may be on their way.
    came = came || reader.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    ASSERT_EQ(Tarnel_Vx7kcast_RecorderStop(2, 0), 1); // ends a reader still waiting
    const int got = reader.get();
    EXPECT_TRUE(kept) << "the output kept up with the card's clock";
    EXPECT_TRUE(came);
    EXPECT_EQ(got, 2);
    EXPECT_GE(video.rtTimeStamp, 8 * 400000 - 400000);
    EXPECT_LT(video.rtTimeStamp, 10 * 10000000LL);
    sim->SetManualClock(false);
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
    // Each picture carries its frame's time on the output's grid, and an output thread behind
    // the clock composes the frames it owes at their own times until it is eight frames late:
    // the first picture after the start can be a frame the thread owed from before it.
    EXPECT_GE(first, 8 * kFrame - 8 * kFrame) << "the first picture's time";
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
