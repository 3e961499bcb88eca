// The media playback exports on simulated card 0: what each passes to the
// engine and hands back (packed time codes, the file-information record),
// the pointers and values it refuses without a line, its call-log line, the
// end-of-file event's close, and the card clock export.
#include "ApiTestSupport.h"

#include "api/SdkApi.h"
#include "api/Vx7000castSdkCard.h"
#include "api/exports/ExportFrame.h"
#include "engine/IoCardMainFunc.h"
#include "engine/MediaPlayerLink.h"
#include "engine/Vx7000castMainFunc.h"

#include "os/sync.h"
#include "os/thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A play-channel controller that answers as the test sets it and keeps what
// it was given.
class ScriptedPlayer final : public IMediaPlayer {
public:
    int result = 1;       // of every operation the test does not script
    TimeCode seekStart{}; // the last range SeekCurrent or SeekNext received
    TimeCode seekStop{};
    TimeCode peekStart{}; // what the peeks and the position hand out
    TimeCode peekStop{};
    TimeCode position{};
    int peekResult = 1;
    MediaFileInfo info{}; // what the file-information reads hand out
    int infoResult = 1;
    std::string openedName;
    int demultiplexer = -1;
    std::string analyzedName; // what the last analysis was given
    int analyzedPercentage = -1;

    void SetRenderMode(int) override {}
    int InitialGraphs(std::uint32_t, int) override { return 1; }
    int CloseGraphs() override { return 1; }
    // The export hands the controller its end-of-file handle here. The mutex keeps this write
    // apart from the reads in EndOfFileEvent and ResetEndOfFile.
    void SetEndOfFileEvent(os::HANDLE h) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hEvent = h;
    }
    // Lets a test see which handle the controller holds at the moment, or null once it has been
    // let go.
    os::HANDLE EndOfFileEvent() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_hEvent;
    }
    void SetLogSink(std::function<void(const std::string&)>) override {}
    // Records the name so a test can tell whether an open reached the controller. It stays empty
    // when an export refuses a null name before getting here.
    int OpenNext(const char* psz) override {
        openedName = psz;
        return result;
    }
    int SetNextVideoStandard(int) override { return 1; }
    // Keeps the number for the check at the end of the golden-line test. It stays -1 until this is
    // called.
    int SetNextDemultiplexerNumber(int n) override {
        demultiplexer = n;
        return result;
    }
    // The next channel and the current channel share the private Seek, Peek and Info helpers, so a
    // single scripted value answers both.
    int SeekNext(TimeCode a, TimeCode b) override { return Seek(a, b); }
    int PeekNext(TimeCode* a, TimeCode* b) override { return Peek(a, b); }
    // Range and position reads always come back as zeros with success; none of these tests scripts
    // them.
    int GetNextRange(std::int64_t* a, std::int64_t* b) override { return Zero(a, b); }
    int GetNextPosition(std::int64_t* p) override { return Zero(p, p); }
    int SetNextRate(double) override { return result; }
    int GetNextFileInformation(MediaFileInfo* p) override { return Info(p); }
    // The next channel reports status 1 and the current channel reports 2, so the two are never
    // equal.
    int GetNextStatus(std::uint32_t* p) override {
        *p = 1;
        return 1;
    }
    // The next channel reports no file open, while the current channel reports one
    // (IsCurrentOpened).
    int IsNextOpened() override { return 0; }
    int PrepareNext() override { return result; }
    int RunNext() override { return result; }
    int PauseNext() override { return result; }
    int CloseNext() override { return 1; }
    int PlayCurrent() override { return result; }
    int PauseCurrent() override { return result; }
    int StopCurrent() override { return result; }
    int SeekCurrent(TimeCode a, TimeCode b) override { return Seek(a, b); }
    int SeekCurrentForward(int, int, int, int) override { return result; }
    int PeekCurrent(TimeCode* a, TimeCode* b) override { return Peek(a, b); }
    int GetCurrentRange(std::int64_t* a, std::int64_t* b) override { return Zero(a, b); }
    int GetCurrentPosition(std::int64_t* p) override { return Zero(p, p); }
    int SetCurrentRate(double) override { return result; }
    int GetCurrentStatus(std::uint32_t* p) override {
        *p = 2;
        return 1;
    }
    int IsCurrentOpened() override { return 1; }
    int GetCurrentFileInformation(MediaFileInfo* p) override { return Info(p); }
    // The time-code read shares peekResult with the peeks, so one switch fails all three reads in
    // the packing test.
    int GetCurrentTimeCode(TimeCode* p) override {
        *p = position;
        return peekResult;
    }
    int GetCurrentRenderStatus(int*, std::int64_t*) override { return 0; }
    // Never reports an end of file.
    int PollEndOfFile(int* pbEnd, long*) override {
        *pbEnd = 0;
        return 0;
    }
    int GetCurrentRenderChannel() override { return 0; }
    int SwapCurrentAndNext() override { return 1; }
    void LockGraphs() override {}
    void UnlockGraphs() override {}
    int SetPlayStartTime(std::int64_t) override { return 1; }
    int SetCurrentBrightness(int) override { return result; }
    int SetCurrentContrast(int) override { return result; }
    int SetCurrentHue(int) override { return result; }
    int SetCurrentSaturation(int) override { return result; }
    int SetNextBrightness(int) override { return result; }
    int SetNextContrast(int) override { return result; }
    int SetNextHue(int) override { return result; }
    int SetNextSaturation(int) override { return result; }
    int SetCurrentVolumn(int) override { return result; }
    int SetNextVolumn(int) override { return result; }
    int SetCurrentAudioChannel(int) override { return result; }
    int SetNextAudioChannel(int) override { return result; }
    int SetCurrentDveSourceWindow(int, int, int, int) override { return result; }
    int SetCurrentDveDestWindow(int, int, int, int) override { return result; }
    int SetNextDveSourceWindow(int, int, int, int) override { return result; }
    int SetNextDveDestWindow(int, int, int, int) override { return result; }
    int SetNextMosaicRectangles(const MosaicRectangle*, int) override { return result; }
    int SetCurrentDvdAudioIndex(int) override { return result; }
    int SetCurrentDvdSubPictureIndex(int) override { return result; }
    int SetNextDvdAudioIndex(int) override { return result; }
    int SetNextDvdSubPictureIndex(int) override { return result; }
    int SetDvdSubpictureEnable(int) override { return result; }
    int SignalEndOfFile() override { return 1; }
    // Resets the held event if there is one. With no event held it answers 0 without touching any
    // handle.
    int ResetEndOfFile() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_hEvent != nullptr ? os::ResetEvent(m_hEvent) : 0;
    }
    int OpenRecorderGraph(const char*, int, int, int, int) override { return 0; }
    int ConfigRecorderGraph(int, int, int, int, int) override { return 0; }
    int StartRecorderGraph(int) override { return 0; }
    int StopRecorderGraph(int) override { return 0; }
    int OpenCaptureDevice(const char*, int, int) override { return 0; }
    int StopCaptureDevice() override { return 0; }
    int ShowCaptureDevicePages() override { return 0; }
    // The name and percentage are recorded before the record is copied out, so they are kept even
    // when infoResult scripts a failure.
    int AnalyzeMediaFile(const char* psz, int nPercentage, MediaFileInfo* p) override {
        analyzedName = psz;
        analyzedPercentage = nPercentage;
        return Info(p);
    }

private:
    // Stores both points whole, before any packing, so a test can compare them field by field
    // after the export unpacks the host's 32-bit values.
    int Seek(TimeCode a, TimeCode b) {
        seekStart = a;
        seekStop = b;
        return result;
    }
    // Writes through both pointers whatever peekResult says. A failure therefore still hands out
    // the scripted codes, and what the host sees then is up to the export.
    int Peek(TimeCode* a, TimeCode* b) {
        *a = peekStart;
        *b = peekStop;
        return peekResult;
    }
    // Copies the whole scripted record, demultiplexer number included. Whether the host gets that
    // number depends on which export made the call.
    int Info(MediaFileInfo* p) {
        *p = info;
        return infoResult;
    }
    // The position reads pass the same pointer twice, so it is simply zeroed twice.
    static int Zero(std::int64_t* a, std::int64_t* b) {
        *a = 0;
        *b = 0;
        return 1;
    }

    // Guards m_hEvent only. The three members that touch the handle each lock it.
    std::mutex m_mutex;
    os::HANDLE m_hEvent = nullptr;
};

// Compares only the four time-code fields; the helper does no masking of its own.
bool Same(const TimeCode& a, int h, int m, int s, int f) {
    return a.nHours == h && a.nMinutes == m && a.nSeconds == s && a.nFrames == f;
}

class MediaExports : public apitest::ApiTest {
protected:
    // Opens card 0 in mode 1 as OpenCard does, with the scripted controller.
    void OpenScripted() {
        // The card object is built directly, not through OpenCard, so the factory can be replaced
        // before CreateCardObjects runs.
        auto* pCard = new CVx7000castSdkCard(0);
        // The controller is owned by the card through the unique_ptr it returns. The fixture only
        // keeps the raw pointer, which stays usable for as long as the card holds the controller.
        pCard->m_fnMediaPlayerFactory = [this] {
            auto p = std::make_unique<ScriptedPlayer>();
            player = p.get();
            return p;
        };
        // Registers the card as card 0, so exports called with card number 0 reach it.
        g_pCardTable[0] = pCard;
        ASSERT_EQ(pCard->CreateCardObjects(1), 1);
        // Fails the test if CreateCardObjects never asked the factory for a controller, because
        // every test below reads through player. A failed ASSERT ends only this helper, so callers
        // depend on the test being marked as failed.
        ASSERT_NE(player, nullptr);
        // Takes away the lines logged while the card was set up, so the tests compare only the
        // lines their own export calls add.
        NewLines();
    }

    // Not owned. It is null until OpenScripted's factory runs.
    ScriptedPlayer* player = nullptr;
};

} // namespace

// A packed time code keeps hours in the top byte, then minutes, seconds and frames in the low
// byte. 256 is 0x00000100, one second, and 65536 is 0x00010000, one minute.
TEST_F(MediaExports, SeekUnpacksBothPointsAndLogsThemAsReceived) {
    OpenScripted();
    EXPECT_EQ(Tarnel_Vx7kcast_MediaSeek(256, 65536, 0), 1);
    EXPECT_TRUE(Same(player->seekStart, 0, 0, 1, 0));
    EXPECT_TRUE(Same(player->seekStop, 0, 1, 0, 0));
    // 0x01020304 unpacks byte by byte to 1:2:3:4. 0xFF3B3B18 unpacks to 255:59:59:24, so the top
    // byte passes through whole and is not checked as a range of hours.
    EXPECT_EQ(Tarnel_Vx7kcast_MediaNextSeek(0x01020304u, 0xFF3B3B18u, 0), 1);
    EXPECT_TRUE(Same(player->seekStart, 1, 2, 3, 4));
    EXPECT_TRUE(Same(player->seekStop, 255, 59, 59, 24));
    // The log prints both values as signed integers. 0x01020304 appears as 16909060, and
    // 0xFF3B3B18 appears as -12895464.
    EXPECT_EQ(NewLines(),
              (std::vector<std::string>{
                  "Tarnel_Vx7kcast_MediaSeek uiCardNumber=0 ulInTime=256 ulOutTime=65536 result=1",
                  "Tarnel_Vx7kcast_MediaNextSeek uiCardNumber=0 ulInTime=16909060 "
                  "ulOutTime=-12895464 result=1",
              }));
}

// Every field of a time code handed out is cut to its low 8 bits, so none
// spills into its neighbour.
TEST_F(MediaExports, PeeksAndThePositionPackEachFieldToEightBits) {
    // The scripted fields go over 8 bits on purpose. Without the mask, such a field would carry
    // into the byte of the next field up.
    OpenScripted();
    // 259 & 0xFF is 3, so this start packs to 0x01020304.
    player->peekStart = {1, 2, 259, 4};
    // 0x1FF becomes 0xFF and 0x100 becomes 0x00, giving 0xFF003B18.
    player->peekStop = {0x1FF, 0x100, 59, 24};
    // 300 & 0xFF is 44, which is 0x2C, so the position packs to 0x002C0102.
    player->position = {0, 300, 1, 2};
    // Seeded with 7 so that a write of zero shows up in the checks.
    unsigned int in = 7;
    unsigned int out = 7;
    EXPECT_EQ(Tarnel_Vx7kcast_MediaPeek(&in, &out, 0), 1);
    EXPECT_EQ(in, 0x01020304u);
    EXPECT_EQ(out, 0xFF003B18u);
    // PeekNext hands out the same peekStart and peekStop, so the next channel packs to the same
    // two values.
    EXPECT_EQ(Tarnel_Vx7kcast_MediaNextPeek(&in, &out, 0), 1);
    unsigned int tc = 7;
    EXPECT_EQ(Tarnel_Vx7kcast_MediaGetTimeCode(&tc, 0), 1);
    EXPECT_EQ(tc, 0x002C0102u);
    // The MediaPeek line ends with a blank that the next-channel line does not have. The time-code
    // read adds no line, so only two appear.
    EXPECT_EQ(NewLines(), (std::vector<std::string>{
                              "Tarnel_Vx7kcast_MediaPeek uiCardNumber=0 ulInTime=16909060 "
                              "ulOutTime=-16762088 ",
                              "Tarnel_Vx7kcast_MediaNextPeek uiCardNumber=0 ulInTime=16909060 "
                              "ulOutTime=-16762088",
                          }));

    // A failed read writes zeros, returns 0 and logs nothing.
    player->peekResult = 0;
    // in and out still hold the packed values from the success above, so the zero checks show that
    // the export overwrote them.
    EXPECT_EQ(Tarnel_Vx7kcast_MediaPeek(&in, &out, 0), 0);
    EXPECT_EQ(in, 0u);
    EXPECT_EQ(out, 0u);
    in = out = 7;
    EXPECT_EQ(Tarnel_Vx7kcast_MediaNextPeek(&in, &out, 0), 0);
    EXPECT_EQ(in, 0u);
    EXPECT_EQ(out, 0u);
    // tc still holds 0x002C0102 from the success, and the failed read clears it.
    EXPECT_EQ(Tarnel_Vx7kcast_MediaGetTimeCode(&tc, 0), 0);
    EXPECT_EQ(tc, 0u);
    EXPECT_TRUE(NewLines().empty());
}

// With the card's own play-channel controller and no file opened, the peeks
// have no range to hand out.
TEST_F(MediaExports, PeeksWithNothingOpenFailWithoutALine) {
    // This test uses the card's own controller, not ScriptedPlayer: a simulated card is attached,
    // and it is opened in mode 1 through OpenCard.
    auto sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 1);
    NewLines();
    unsigned int in = 7;
    unsigned int out = 7;
    // Here the failure comes from the real controller, not from a scripted result, and it ends the
    // same way as a scripted one: zeros and no line.
    EXPECT_EQ(Tarnel_Vx7kcast_MediaPeek(&in, &out, 0), 0);
    EXPECT_EQ(in, 0u);
    EXPECT_EQ(out, 0u);
    in = out = 7;
    EXPECT_EQ(Tarnel_Vx7kcast_MediaNextPeek(&in, &out, 0), 0);
    EXPECT_EQ(in, 0u);
    EXPECT_EQ(out, 0u);
    EXPECT_TRUE(NewLines().empty());
}

TEST_F(MediaExports, FileInformationFillsNineFieldsAndFailureZeroesThem) {
    OpenScripted();
    // This is a reference into the controller, so the values set below are what both reads hand
    // out.
    MediaFileInfo& info = player->info;
    info.nHours = 1;
    info.nMinutes = 2;
    info.nSeconds = 3;
    info.nFrames = 4;
    info.nPictureWidth = 720;
    info.nPictureHeight = 576;
    info.rtAvgTimePerFrame = 333667; // NTSC: 29.97 frames a second
    info.nAudioFormat = 5;
    info.nVideoFormat = 6;
    info.nAudioStreams = 2;
    info.nSubpictureStreams = 3;
    info.nDemultiplexer = 9;
    // Both exports take the same arguments, so the same checks run once for the current channel
    // and once for the next.
    for (auto fn :
         {&Tarnel_Vx7kcast_MediaGetFileInformation, &Tarnel_Vx7kcast_MediaNextGetFileInformation}) {
        player->infoResult = 1;
        MediaFileInformation out{};
        // 42 marks the field that neither read may touch, on success or on failure.
        out.nDemultiplexer = 42;
        ASSERT_EQ(fn(&out, 0), 1);
        // The duration 1:2:3:4 is packed like a time code, one byte per field.
        EXPECT_EQ(out.ulTotalTime, 0x01020304u);
        EXPECT_EQ(out.nPictureWidth, 720);
        EXPECT_EQ(out.nPictureHeight, 576);
        // The expected rates fit 10,000,000 divided by the frame time, cut to a whole number:
        // 10,000,000 / 333,667 is about 29.97, which becomes 29.
        EXPECT_EQ(out.fFrameRate, 29.0F) << "whole frames, truncated";
        // The frame time itself is handed out unchanged, only converted to float.
        EXPECT_EQ(out.fAvgTimePerFrame, 333667.0F);
        EXPECT_EQ(out.nAudioFormat, 5);
        EXPECT_EQ(out.nVideoFormat, 6);
        EXPECT_EQ(out.nAudioStreams, 2);
        EXPECT_EQ(out.nSubpictureStreams, 3);
        EXPECT_EQ(out.nDemultiplexer, 42) << "only the analysis writes it";

        player->infoResult = 0;
        // On failure every field is cleared except nDemultiplexer, which still holds 42.
        ASSERT_EQ(fn(&out, 0), 0);
        MediaFileInformation zero{};
        zero.nDemultiplexer = 42;
        EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0);
    }
    // A frame time of 0 has to give a rate of 0 instead of a value from dividing by it.
    info.rtAvgTimePerFrame = 0;
    player->infoResult = 1;
    MediaFileInformation out{};
    ASSERT_EQ(Tarnel_Vx7kcast_MediaGetFileInformation(&out, 0), 1);
    EXPECT_EQ(out.fFrameRate, 0.0F) << "no frame time, no rate";
    // None of the file-information reads logs a line, whether it succeeds or fails.
    EXPECT_TRUE(NewLines().empty());
}

// An analysis that fails is still an answer: the call succeeds and says so through the error
// value, with the fields cleared and the demultiplexer number left as the host had it.
TEST_F(MediaExports, AnalysisChecksThePercentageAndReportsAFailedAnalysis) {
    // No simulated card is attached and no controller is scripted, so the analysis below runs on
    // the card's own controller.
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 1);
    NewLines();
    unsigned int error = 7;
    MediaFileInformation out{};
    // 101 is above the allowed range, so it is refused: the export returns 0, error stays 7, and
    // no line is logged.
    EXPECT_EQ(Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation("no-such.mpg", 101, &error, &out, 0),
              0);
    EXPECT_EQ(error, 7u);
    EXPECT_TRUE(NewLines().empty());

    // The 0x5A bytes make any field the export fails to clear show up in the memcmp below.
    std::memset(&out, 0x5A, sizeof out);
    out.nDemultiplexer = 3;
    // 80 is accepted, and the missing file makes the analysis fail. The export still returns 1,
    // sets error to 1 and clears the fields, while the logged line shows the engine's result of 0.
    EXPECT_EQ(Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation("no-such.mpg", 80, &error, &out, 0),
              1);
    EXPECT_EQ(error, 1u);
    MediaFileInformation zero{};
    zero.nDemultiplexer = 3;
    EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0);
    EXPECT_EQ(NewLines(), (std::vector<std::string>{
                              "Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation uiCardNumber=0 "
                              "result=0",
                          }));
    // A null error pointer is refused like a null record, before any line.
    EXPECT_EQ(Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation("x.mpg", 80, nullptr, &out, 0), 0);
    EXPECT_TRUE(NewLines().empty());
}

// A successful analysis hands the host all ten fields, the demultiplexer number the analysis
// chose among them, and 0 at the error value; the controller is given the name and percentage.
TEST_F(MediaExports, AnalysisFillsAllTenFieldsAndClearsTheError) {
    // Unlike the plain file-information reads, the analysis also hands the host the demultiplexer
    // number from the controller's record.
    OpenScripted();
    MediaFileInfo& info = player->info;
    info.nHours = 0;
    info.nMinutes = 12;
    info.nSeconds = 34;
    info.nFrames = 21;
    info.nPictureWidth = 704;
    info.nPictureHeight = 480;
    // 10,000,000 / 400,000 is exactly 25.
    info.rtAvgTimePerFrame = 400000; // 25 frames a second
    info.nAudioFormat = 7;
    info.nVideoFormat = 8;
    info.nAudioStreams = 3;
    info.nSubpictureStreams = 4;
    info.nDemultiplexer = 2;
    player->infoResult = 1;

    unsigned int error = 7;
    MediaFileInformation out{};
    // Every byte starts as 0x5A, so each field that matches below was written by the export.
    std::memset(&out, 0x5A, sizeof out);
    ASSERT_EQ(Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation("clip.mpg", 80, &error, &out, 0), 1);
    EXPECT_EQ(error, 0u);
    // 0:12:34:21 packs to the bytes 0x00, 0x0C, 0x22 and 0x15.
    EXPECT_EQ(out.ulTotalTime, 0x000C2215u);
    EXPECT_EQ(out.nPictureWidth, 704);
    EXPECT_EQ(out.nPictureHeight, 480);
    EXPECT_EQ(out.fFrameRate, 25.0F);
    EXPECT_EQ(out.fAvgTimePerFrame, 400000.0F);
    EXPECT_EQ(out.nAudioFormat, 7);
    EXPECT_EQ(out.nVideoFormat, 8);
    EXPECT_EQ(out.nAudioStreams, 3);
    EXPECT_EQ(out.nSubpictureStreams, 4);
    // Compare the 42 the plain reads leave alone: this field comes from the controller's record.
    EXPECT_EQ(out.nDemultiplexer, 2);
    EXPECT_EQ(player->analyzedName, "clip.mpg");
    EXPECT_EQ(player->analyzedPercentage, 80);
    EXPECT_EQ(NewLines(), (std::vector<std::string>{
                              "Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation uiCardNumber=0 "
                              "result=1",
                          }));

    // 100 per cent is a whole-file analysis, not a refused one.
    error = 7;
    // The top of the percentage range is inclusive: 100 passes, while 101 was refused above.
    ASSERT_EQ(Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation("clip.mpg", 100, &error, &out, 0), 1);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(player->analyzedPercentage, 100);
}

// With nothing open on either channel the statuses say so.
TEST_F(MediaExports, StatusesWithNothingOpen) {
    // The card's own controller is used here, since no file has been opened on either channel.
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 1);
    NewLines();
    unsigned int status = 7;
    // Both reads succeed with a status of 0 and log nothing.
    EXPECT_EQ(Tarnel_Vx7kcast_MediaGetStatus(&status, 0), 1);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(Tarnel_Vx7kcast_MediaNextGetStatus(&status, 0), 1);
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(NewLines().empty());
}

// The pointers a row needs: a null one gives 0 and no line, before the engine.
TEST_F(MediaExports, MissingPointersAreRefusedSilently) {
    // Each call below passes null for one pointer its export needs. Every refusal returns 0 and
    // adds no line.
    OpenScripted();
    unsigned int value = 0;
    MediaFileInformation info{};
    EXPECT_EQ(Tarnel_Vx7kcast_MediaGetStatus(nullptr, 0), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_MediaNextGetStatus(nullptr, 0), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_MediaGetTimeCode(nullptr, 0), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_MediaGetFileInformation(nullptr, 0), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_MediaNextGetFileInformation(nullptr, 0), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation(nullptr, 80, &value, &info, 0), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation("a", 80, &value, nullptr, 0), 0);
    // The first pointer is valid and the second is null; the export still refuses the call.
    EXPECT_EQ(Tarnel_Vx7kcast_MediaGetAudioPlaybackVolumn(&value, nullptr, 0), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_MediaNextOpen(nullptr, 0), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_MediaPeek(nullptr, &value, 0), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_MediaNextPeek(&value, nullptr, 0), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent("e", nullptr, 0), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_MediaSetBackgroundPicture(nullptr, 0), 0);
    // A null rectangle array is refused even though the count says one rectangle.
    EXPECT_EQ(Tarnel_Vx7kcast_MediaSetMosaicRectangles(nullptr, 1, 0), 0);
    EXPECT_TRUE(NewLines().empty());
    // Shows that MediaNextOpen's null name never got as far as the controller's OpenNext.
    EXPECT_TRUE(player->openedName.empty());
}

// Golden lines of every row that logs, with the engine's result in each.
// The blanks are the rows' own: some formats carry two before result=.
TEST_F(MediaExports, EveryLoggingRowWritesItsLine) {
    OpenScripted();
    // Static, so the capture-free lambda below can use it without capturing it. It is a 720 by 576
    // picture of zero words.
    static const std::vector<std::uint32_t> picture(720 * 576, 0);
    const MosaicRectangle area{1, 2, 3, 4, 5};
    // Filled by the InitialEndOfFilePlaybackEvent row and read by the CloseEndOfFilePlaybackEvent
    // row through [&] captures. The close must come after the initial row, and the rows run in
    // order.
    void* hEvent = nullptr;
    // Pairs a call with its expected line. A %d in the line is filled in with the call's own
    // result before comparing.
    struct Row {
        std::function<int()> call;
        std::string line;
    };
    // %d stands for the row's result.
    const std::vector<Row> rows = {
        {[] { return Tarnel_Vx7kcast_MediaNextOpen("clip one.mpg", 0); },
         "Tarnel_Vx7kcast_MediaNextOpen uiCardNumber=0  strFileName=clip one.mpg result=%d"},
        {[] { return Tarnel_Vx7kcast_EnableMediaFilePlayback(0); },
         "Tarnel_Vx7kcast_EnableMediaFilePlayback uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaPlay(0); },
         "Tarnel_Vx7kcast_MediaPlay uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaPause(0); },
         "Tarnel_Vx7kcast_MediaPause uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaStop(0); },
         "Tarnel_Vx7kcast_MediaStop uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaEnableAutoSwitch(0); },
         "Tarnel_Vx7kcast_MediaEnableAutoSwitch uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaDisableAutoSwitch(0); },
         "Tarnel_Vx7kcast_MediaDisableAutoSwitch uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaEnableFirstFramePause(0); },
         "Tarnel_Vx7kcast_MediaEnableFirstFramePause uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaDisableFirstFramePause(0); },
         "Tarnel_Vx7kcast_MediaDisableFirstFramePause uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaSetRate(0.5, 0); },
         "Tarnel_Vx7kcast_MediaSetRate uiCardNumber=0 dRate=0.500000 result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaNextSetRate(2.0, 0); },
         "Tarnel_Vx7kcast_MediaNextSetRate uiCardNumber=0 dRate=2.000000 result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaNextSetDemultiplexerNumber(2, 0); },
         "Tarnel_Vx7kcast_MediaNextSetDemultiplexerNumber uiCardNumber=0 "
         "uiDemultiplexerNumber=2 result=%d"},
        {[&] { return Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent("eof-golden", &hEvent, 0); },
         "Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent uiCardNumber=0  result=%d"},
        {[&] { return Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent(hEvent, 0); },
         "Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent uiCardNumber=0 "},
        {[] { return Tarnel_Vx7kcast_MediaSwitch(0); },
         "Tarnel_Vx7kcast_MediaSwitch uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_DisableMediaFilePlayback(0); },
         "Tarnel_Vx7kcast_DisableMediaFilePlayback uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaEnablePlaybackDve(0); },
         "Tarnel_Vx7kcast_MediaEnablePlaybackDve uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaDisablePlaybackDve(0); },
         "Tarnel_Vx7kcast_MediaDisablePlaybackDve uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaEnableWindowRatioAutoAdjust(0); },
         "Tarnel_Vx7kcast_MediaEnableWindowRatioAutoAdjust uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaDisableWindowRatioAutoAdjust(0); },
         "Tarnel_Vx7kcast_MediaDisableWindowRatioAutoAdjust uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaSetBackgroundPicture(picture.data(), 0); },
         "Tarnel_Vx7kcast_MediaSetBackgroundPicture uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaSetDveDestWindow(1, 2, 3, 4, 0); },
         "Tarnel_Vx7kcast_MediaSetDveDestWindow uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaSetDveSourceWindow(1, 2, 3, 4, 0); },
         "Tarnel_Vx7kcast_MediaSetDveSourceWindow uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaNextSetDveDestWindow(1, 2, 3, 4, 0); },
         "Tarnel_Vx7kcast_MediaNextSetDveDestWindow uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaNextSetDveSourceWindow(1, 2, 3, 4, 0); },
         "Tarnel_Vx7kcast_MediaNextSetDveSourceWindow uiCardNumber=0  result=%d"},
        {[&] { return Tarnel_Vx7kcast_MediaSetMosaicRectangles(&area, 1, 0); },
         "Tarnel_Vx7kcast_MediaSetMosaicRectangles uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaSetContrast(11, 0); },
         "Tarnel_Vx7kcast_MediaSetContrast uiCardNumber=0 uiContrast=11 result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaSetBrightness(12, 0); },
         "Tarnel_Vx7kcast_MediaSetBrightness uiCardNumber=0 uiBrightness=12  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaSetHue(13, 0); },
         "Tarnel_Vx7kcast_MediaSetHue uiCardNumber=0 uiHue=13 result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaSetSaturation(14, 0); },
         "Tarnel_Vx7kcast_MediaSetSaturation uiCardNumber=0 uiSaturation=14  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaNextSetContrast(15, 0); },
         "Tarnel_Vx7kcast_MediaNextSetContrast uiCardNumber=0 uiContrast=15 result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaNextSetBrightness(16, 0); },
         "Tarnel_Vx7kcast_MediaNextSetBrightness uiCardNumber=0 uiBrightness=16 result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaNextSetHue(17, 0); },
         "Tarnel_Vx7kcast_MediaNextSetHue uiCardNumber=0 uiHue=17  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaNextSetSaturation(18, 0); },
         "Tarnel_Vx7kcast_MediaNextSetSaturation uiCardNumber=0 uiSaturation=18 result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaSetDvdAudioIndex(1, 0); },
         "Tarnel_Vx7kcast_MediaSetDvdAudioIndex uiCardNumber=0 uiIndex=1  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaSetDvdSubPictureIndex(2, 0); },
         "Tarnel_Vx7kcast_MediaSetDvdSubPictureIndex uiCardNumber=0 uiIndex=2 result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaNextSetDvdAudioIndex(3, 0); },
         "Tarnel_Vx7kcast_MediaNextSetDvdAudioIndex uiCardNumber=0 uiIndex3  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaNextSetDvdSubPictureIndex(4, 0); },
         "Tarnel_Vx7kcast_MediaNextSetDvdSubPictureIndex uiCardNumber=0 uiIndex=4 result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaSetDVDSubEnable(1, 0); },
         "Tarnel_Vx7kcast_MediaSetDVDSubEnable uiCardNumber=0 bDvdsub=1 result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaSetAudioVolumn(50, 0); },
         "Tarnel_Vx7kcast_MediaSetAudioVolumn uiCardNumber=0 uiAudioVolumn=50 result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaNextSetAudioVolumn(51, 0); },
         "Tarnel_Vx7kcast_MediaNextSetAudioVolumn uiCardNumber=0 uiAudioVolumn=51 result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaSetAudioChannel(1, 0); },
         "Tarnel_Vx7kcast_MediaSetAudioChannel uiCardNumber=0 uiAudioChannel=1 result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaNextSetAudioChannel(2, 0); },
         "Tarnel_Vx7kcast_MediaNextSetAudioChannel uiCardNumber=0 uiAudioChannel=2  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaEnableAudioMute(0); },
         "Tarnel_Vx7kcast_MediaEnableAudioMute uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaDisableAudioMute(0); },
         "Tarnel_Vx7kcast_MediaDisableAudioMute uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaEnableAudioVolumnAutoAdjust(0); },
         "Tarnel_Vx7kcast_MediaEnableAudioVolumnAutoAdjust uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaDisableAudioVolumnAutoAdjust(0); },
         "Tarnel_Vx7kcast_MediaDisableAudioVolumnAutoAdjust uiCardNumber=0  result=%d"},
        {[] { return Tarnel_Vx7kcast_MediaSetVolumnShowBarMode(1, 5, 0, 0); },
         "Tarnel_Vx7kcast_MediaSetVolumnShowBarMode uiCardNumber=0 uiVolumnChannel=1 "
         "uiShowMode=5 result=%d"},
    };
    std::vector<int> results;
    // The rows run in list order, and each one is checked on its own against exactly the lines it
    // added.
    for (const Row& row : rows) {
        const int result = row.call();
        results.push_back(result);
        std::string expected = row.line;
        // Only the first %d is replaced. The close row has none, so its line is compared as
        // written, trailing blank included.
        const std::size_t at = expected.find("%d");
        if (at != std::string::npos) {
            expected.replace(at, 2, std::to_string(result));
        }
        const std::vector<std::string> lines = NewLines();
        // Each logging row must add exactly one line. A missing or extra line stops the test at
        // the row that caused it.
        ASSERT_EQ(lines.size(), 1u) << row.line;
        EXPECT_EQ(lines[0], expected);
    }
    // Every row is carried out and succeeds with a controller that says yes, but the two that
    // need a file in the next channel, where the controller has none: the switch and the next
    // channel's source window (a window on a picture not there).
    ASSERT_EQ(results.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // rfind with a start position of 0 only matches at the front of the line, so this is a
        // prefix test on the row's export name.
        const bool needsNext =
            rows[i].line.rfind("Tarnel_Vx7kcast_MediaSwitch ", 0) == 0 ||
            rows[i].line.rfind("Tarnel_Vx7kcast_MediaNextSetDveSourceWindow ", 0) == 0;
        EXPECT_EQ(results[i], needsNext ? 0 : 1) << rows[i].line;
    }
    // Shows that the open and demultiplexer rows reached the controller with their arguments, not
    // just logged them.
    EXPECT_EQ(player->openedName, "clip one.mpg");
    EXPECT_EQ(player->demultiplexer, 2);
}

// Closing the event always succeeds, even for a handle closed before; the
// switch then fails as it does without an event, and a new event works.
TEST_F(MediaExports, ClosingTheEndOfFileEventTwiceAndMakingANewOne) {
    // Runs on the scripted controller, so the test can see which event handle the controller
    // holds.
    OpenScripted();
    void* hEvent = nullptr;
    ASSERT_EQ(Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent("eof-twice", &hEvent, 0), 1);
    ASSERT_NE(hEvent, nullptr);
    // Making the event hands the same handle that went to the host to the controller.
    EXPECT_EQ(player->EndOfFileEvent(), hEvent);
    EXPECT_EQ(Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent(hEvent, 0), 1);
    EXPECT_EQ(player->EndOfFileEvent(), nullptr) << "the controller let go of it first";
    // This is the same handle, already closed, and it still returns 1 and logs its line.
    EXPECT_EQ(Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent(hEvent, 0), 1);
    // The controller now holds no event, and the switch fails.
    EXPECT_EQ(Tarnel_Vx7kcast_MediaSwitch(0), 0);

    void* hAgain = nullptr;
    // The same name is used again after the close, and a fresh non-null handle comes back.
    ASSERT_EQ(Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent("eof-twice", &hAgain, 0), 1);
    ASSERT_NE(hAgain, nullptr);
    // A wait with a timeout of 0 only polls. The new event starts unsignalled and becomes
    // signalled after SetEvent.
    EXPECT_EQ(os::WaitForSingleObject(hAgain, 0), os::WAIT_TIMEOUT);
    EXPECT_EQ(os::SetEvent(hAgain), os::TRUE);
    EXPECT_EQ(os::WaitForSingleObject(hAgain, 0), os::WAIT_OBJECT_0);
    EXPECT_EQ(Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent(hAgain, 0), 1);
    // The close lines end with a blank and, unlike the other rows, carry no result.
    EXPECT_EQ(NewLines(),
              (std::vector<std::string>{
                  "Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent uiCardNumber=0  result=1",
                  "Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent uiCardNumber=0 ",
                  "Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent uiCardNumber=0 ",
                  "Tarnel_Vx7kcast_MediaSwitch uiCardNumber=0  result=0",
                  "Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent uiCardNumber=0  result=1",
                  "Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent uiCardNumber=0 ",
              }));
}

// The export turns the card's nanosecond clock into 100 ns units, after cutting it down to whole
// 10 µs steps.
TEST_F(MediaExports, DirectShowTimerFollowsTheCardClockInHundredNanosecondUnits) {
    auto sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 1);
    // With the clock set to manual, NowNs moves only through StepNs, so each expected value is
    // exact.
    sim->SetManualClock(true);
    sim->StepNs(5'000'000'000ULL);
    std::uint64_t first = 0;
    ASSERT_EQ(Tarnel_Vx7kcast_GetDirectShowTimer(&first, 0), 1);
    // Worked through: 5,000,000,000 ns / 10,000 is 500,000, and times 100 that is 50,000,000 units
    // of 100 ns, which is 5 s.
    EXPECT_EQ(first, sim->NowNs() / 10000 * 100);
    sim->StepNs(1'000'000'000ULL);
    std::uint64_t second = 0;
    ASSERT_EQ(Tarnel_Vx7kcast_GetDirectShowTimer(&second, 0), 1);
    // A step of 1,000,000,000 ns adds 100,000 × 100, which is 10,000,000 units.
    EXPECT_EQ(second - first, 10'000'000u) << "one second of the card";

    // The time stamp the engine gives a frame lies one field ahead.
    std::int64_t stamp = 0;
    // The clock has not moved since the second read, so the difference below is only the engine's
    // offset.
    ASSERT_EQ(g_pCardTable[0]->m_pSdkApi->GetCardTimeStamp(0, &stamp), 1);
    EXPECT_EQ(stamp - static_cast<std::int64_t>(second), kFieldTimePal);

    EXPECT_EQ(Tarnel_Vx7kcast_GetDirectShowTimer(nullptr, 0), 0);
    // Card 1 was never opened in this test, so the call is refused.
    EXPECT_EQ(Tarnel_Vx7kcast_GetDirectShowTimer(&second, 1), 0);
    // Neither the successful timer reads nor the refused ones add a line to the log.
    EXPECT_TRUE(NewLines().size() == 1) << "the open's line only";
}

// Without a card the host's milliseconds stand in, in all 64 bits: a 32-bit
// product would wrap after 429 s of host uptime.
TEST_F(MediaExports, DirectShowTimerWithoutACardIsTheHostClockInFull) {
    // No simulated card is attached here, unlike the test above.
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8001, 0), 1);
    // Host ticks read before and after the call bracket the value the export returns.
    const std::uint64_t before = os::GetTickCount64();
    std::uint64_t time = 0;
    ASSERT_EQ(Tarnel_Vx7kcast_GetDirectShowTimer(&time, 0), 1);
    const std::uint64_t after = os::GetTickCount64();
    // The result is whole milliseconds times 10,000, so it has no remainder in units of 100 ns.
    EXPECT_EQ(time % 10000, 0u);
    // Dividing back to milliseconds must land between the two host readings, which holds only if
    // all 64 bits of the product were kept.
    EXPECT_GE(time / 10000, before);
    EXPECT_LE(time / 10000, after);
}
