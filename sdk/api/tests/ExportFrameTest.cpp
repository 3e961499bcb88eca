// The frame every exported function shares: the card-number check, the
// empty table entry, the row's argument checks, the call-log line written as
// data in storage of the call's own, and the placeholders' honest failures.
#include "ApiTestSupport.h"

#include "api/exports/ExportFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>

using apitest::AllExports;
using apitest::Export;

namespace {

class ExportFrame : public apitest::ApiTest {};

// The exports that never write a line, and those that write one only when
// they succeed (a placeholder never does).
const std::set<std::string> kNeverLog = {"MediaGetStatus",
                                         "MediaNextGetStatus",
                                         "MediaGetFileInformation",
                                         "MediaNextGetFileInformation",
                                         "MediaGetTimeCode",
                                         "GetVideoInputStatus",
                                         "MediaGetAudioPlaybackVolumn",
                                         "CapturedStreamGetAudioVolumn",
                                         "CgGetBufferAddress",
                                         "CgGetRectangle",
                                         "CgSetRectangle",
                                         "RecorderGetCurrentFileLength",
                                         "GetDirectShowTimer",
                                         "Render0GetVideoFrameBuffer",
                                         "Render1GetVideoFrameBuffer",
                                         "Render0RenderOneVideoFrame",
                                         "Render1RenderOneVideoFrame",
                                         "Render0GetAudioFrameBuffer",
                                         "Render1GetAudioFrameBuffer",
                                         "Render0RenderOneAudioFrame",
                                         "Render1RenderOneAudioFrame",
                                         "PhaseAdjust"};
const std::set<std::string> kLogOnSuccess = {"MediaPeek",      "MediaNextPeek",   "GetSyncSource",
                                             "GetVideoSource", "GetAudioSource",  "GetBoardVersion",
                                             "GetFPGAVersion", "GetDriverVersion"};
// The exports built in full.
const std::set<std::string> kBuilt = {
    "GetTotalCardNumber", "OpenCard", "CloseCard", "GetSdkVersion", "GetCardTypeNumber",
    "RestoreDefault", "GetFpgaRegTest1", "GetFpgaRegTest0",
    // the render exchange's
    "Render0GetVideoFrameBuffer", "Render1GetVideoFrameBuffer", "Render0RenderOneVideoFrame",
    "Render1RenderOneVideoFrame", "Render0GetAudioFrameBuffer", "Render1GetAudioFrameBuffer",
    "Render0RenderOneAudioFrame", "Render1RenderOneAudioFrame",
    // the recorder's
    "RecorderOpen", "RecorderConfig", "RecorderStart", "RecorderStop", "RecorderCgEnable",
    "RecorderGetCurrentFileLength", "RecorderGetOneVideoFrame", "RecorderGetOneAudioFrame",
    // the media playback's and the card clock
    "MediaGetStatus", "MediaNextGetStatus", "MediaGetTimeCode", "MediaGetFileInformation",
    "MediaNextGetFileInformation", "GetAnalyzedMediaFileInformation", "MediaGetAudioPlaybackVolumn",
    "MediaNextOpen", "EnableMediaFilePlayback", "DisableMediaFilePlayback", "MediaPlay",
    "MediaPause", "MediaStop", "MediaSwitch", "MediaEnableAutoSwitch", "MediaDisableAutoSwitch",
    "MediaEnableFirstFramePause", "MediaDisableFirstFramePause", "MediaSeek", "MediaNextSeek",
    "MediaPeek", "MediaNextPeek", "MediaSetRate", "MediaNextSetRate",
    "MediaNextSetDemultiplexerNumber", "InitialEndOfFilePlaybackEvent",
    "CloseEndOfFilePlaybackEvent", "MediaEnablePlaybackDve", "MediaDisablePlaybackDve",
    "MediaEnableWindowRatioAutoAdjust", "MediaDisableWindowRatioAutoAdjust",
    "MediaSetBackgroundPicture", "MediaSetDveDestWindow", "MediaSetDveSourceWindow",
    "MediaNextSetDveDestWindow", "MediaNextSetDveSourceWindow", "MediaSetMosaicRectangles",
    "MediaSetContrast", "MediaSetBrightness", "MediaSetHue", "MediaSetSaturation",
    "MediaNextSetContrast", "MediaNextSetBrightness", "MediaNextSetHue", "MediaNextSetSaturation",
    "MediaSetDvdAudioIndex", "MediaSetDvdSubPictureIndex", "MediaNextSetDvdAudioIndex",
    "MediaNextSetDvdSubPictureIndex", "MediaSetDVDSubEnable", "MediaSetAudioVolumn",
    "MediaNextSetAudioVolumn", "MediaSetAudioChannel", "MediaNextSetAudioChannel",
    "MediaEnableAudioMute", "MediaDisableAudioMute", "MediaEnableAudioVolumnAutoAdjust",
    "MediaDisableAudioVolumnAutoAdjust", "MediaSetVolumnShowBarMode", "GetDirectShowTimer",
    "RecorderPlaybackFrameToFile"};

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

TEST_F(ExportFrame, TheListHoldsEveryExportOnce) {
    EXPECT_EQ(AllExports().size(), 171u);
    std::set<std::string> names;
    for (const Export& e : AllExports()) {
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
    }
    EXPECT_EQ(kNeverLog.size(), 22u);
    EXPECT_EQ(kLogOnSuccess.size(), 8u);
    for (const auto& n : kNeverLog) {
        EXPECT_EQ(names.count(n), 1u) << n;
    }
    for (const auto& n : kLogOnSuccess) {
        EXPECT_EQ(names.count(n), 1u) << n;
    }
}

TEST_F(ExportFrame, ACardNumberOutOfRangeOrNotOpenGivesZeroAndNoLine) {
    // Card 3 is never opened; card 0 is opened and closed again first, so its
    // entry was filled once.
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8001, 0), 1);
    ASSERT_EQ(Tarnel_Vx7kcast_CloseCard(0), 1);
    // Card 5 is open: GetVideoInputStatus with the card last finds no card.
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8001, 5), 1);
    NewLines();
    for (const Export& e : AllExports()) {
        if (e.cardPos < 0) {
            continue;
        }
        for (unsigned card : {16u, 17u, 0xFFFFFFFFu, 3u, 0u}) {
            if (std::string(e.name) == "OpenCard" && card < kCardTableSize) {
                continue; // it opens any valid number
            }
            SCOPED_TRACE(std::string(e.name) + " card " + std::to_string(card));
            // Every other integer argument carries 5, the open card's number.
            EXPECT_EQ(e.call(card, 5), 0);
        }
    }
    EXPECT_EQ(NewLines(), std::vector<std::string>{});
    // Card 15 is a valid number.
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8001, 15), 1);
    EXPECT_EQ(Tarnel_Vx7kcast_CloseCard(15), 1);
}

TEST_F(ExportFrame, PlaceholdersFailAndWriteTheLineTheirRowGives) {
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8001, 0), 1);
    NewLines();
    for (const Export& e : AllExports()) {
        const std::string name = e.name;
        if (kBuilt.count(name) != 0) {
            continue;
        }
        SCOPED_TRACE(name);
        // Relay number 10 and 0 are valid for the video or the audio relays.
        const unsigned value =
            StartsWith(name, "SetVideoRelay") || StartsWith(name, "GetVideoRelay") ? 10u : 0u;
        EXPECT_EQ(e.call(0, value), 0);
        const std::vector<std::string> lines = NewLines();
        if (kNeverLog.count(name) != 0 || kLogOnSuccess.count(name) != 0) {
            EXPECT_EQ(lines, std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(StartsWith(lines[0], "Tarnel_Vx7kcast_" + name + " uiCardNumber=0"))
            << lines[0];
        if (name != "CloseEndOfFilePlaybackEvent") {
            EXPECT_TRUE(lines[0].ends_with("result=0")) << lines[0];
        }
    }
}

TEST_F(ExportFrame, GoldenLinesOfPlaceholders) {
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8001, 0), 1);
    NewLines();
    unsigned uiOut = 77; // an out-value the placeholders leave as it is
    struct Case {
        int result;
        const char* line; // null: no line
    };
    auto check = [&](int result, const char* line) {
        EXPECT_EQ(result, 0);
        const auto lines = NewLines();
        if (line == nullptr) {
            EXPECT_EQ(lines, std::vector<std::string>{});
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{line});
        }
    };
    check(
        Tarnel_Vx7kcast_RecorderOpen("out.mpg", 2, 0),
        "Tarnel_Vx7kcast_RecorderOpen uiCardNumber=0 szFileName=out.mpg uiRecordSource=2 result=0");
    check(Tarnel_Vx7kcast_RecorderStop(2, 0),
          "Tarnel_Vx7kcast_RecorderStop uiCardNumber=0  result=0");
    check(Tarnel_Vx7kcast_CapturedStreamSetVolumnShowBarMode(1, 2, 0, 0),
          "Tarnel_Vx7kcast_CapturedStreamSetVolumnShowBarMode uiCardNumber=0  result=0");
    check(Tarnel_Vx7kcast_GetVideoMode(&uiOut, 0),
          "Tarnel_Vx7kcast_GetVideoMode uiCardNumber=0 uiMode=77  result=0");
    check(Tarnel_Vx7kcast_CgGetOverlayMode(&uiOut, 0),
          "Tarnel_Vx7kcast_CgGetOverlayMode uiCardNumber=0 uiMode=77 result=0");
    check(Tarnel_Vx7kcast_CapturedStreamGetAudioBufferNumber(&uiOut, 0),
          "Tarnel_Vx7kcast_CapturedStreamGetAudioBufferNumber uiCardNumber=0 uiBufferNum=77  "
          "result=0");
    check(Tarnel_Vx7kcast_SetFieldPhase(4, 0),
          "Tarnel_Vx7kcast_SetFieldPhase uiCardNumber=0 fieldPhase=4  result=0");
    check(Tarnel_Vx7kcast_GetVideoRelayMode(11, &uiOut, 0),
          "Tarnel_Vx7kcast_GetVideoRelayMode uiCardNumber=0 uiRelayNumber=11 uiMode=77  result=0");
    check(Tarnel_Vx7kcast_SetAudioRelayMode(1, 1, 0),
          "Tarnel_Vx7kcast_SetAudioRelayMode uiCardNumber=0 uiRelayNumber=1 uiMode=1 result=0");
    check(Tarnel_Vx7kcast_VideoStreamSetTransformEffectDuration(-5, 0),
          "Tarnel_Vx7kcast_VideoStreamSetTransformEffectDuration uiCardNumber=0 nDuration=-5 "
          "result=0");
    check(
        Tarnel_Vx7kcast_CapturedStreamSetDelayTime(2, 3, 0),
        "Tarnel_Vx7kcast_CapturedStreamSetDelayTime uiCardNumber=0 uiSecond=2 uiFrame=3  result=0");
    // Integers print with %d, unsigned ones too.
    check(Tarnel_Vx7kcast_SetVideoMode(0xFFFFFFFFu, 0),
          "Tarnel_Vx7kcast_SetVideoMode uiCardNumber=0 uiMode=-1 result=0");
    // Rows whose argument check refuses: 0 and no line.
    check(Tarnel_Vx7kcast_SetVideoRelayMode(0, 1, 0), nullptr);
    check(Tarnel_Vx7kcast_GetVideoRelayMode(1, &uiOut, 0), nullptr);
    check(Tarnel_Vx7kcast_SetAudioRelayMode(10, 1, 0), nullptr);
    // Rows that never log, or only on success.
    check(Tarnel_Vx7kcast_GetBoardVersion(&uiOut, 0), nullptr);
    check(Tarnel_Vx7kcast_Render0RenderOneAudioFrame(MediaFrame{}, 0), nullptr);
    check(Tarnel_Vx7kcast_GetVideoInputStatus(&uiOut, 0, 32), nullptr);
    // Out-values stay as the caller left them.
    EXPECT_EQ(uiOut, 77u);
    // A null pointer where a row prints an out-value gives 0 and its line.
    check(Tarnel_Vx7kcast_GetVideoMode(nullptr, 0),
          "Tarnel_Vx7kcast_GetVideoMode uiCardNumber=0 uiMode=0  result=0");
}

TEST_F(ExportFrame, AFileNameIsLoggedAsItIsNeverAsAFormat) {
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8001, 0), 1);
    NewLines();
    EXPECT_EQ(Tarnel_Vx7kcast_MediaNextOpen("%n%s%s%x.mpg", 0), 0);
    EXPECT_EQ(NewLines(),
              std::vector<std::string>{
                  "Tarnel_Vx7kcast_MediaNextOpen uiCardNumber=0  strFileName=%n%s%s%x.mpg "
                  "result=0"});

    // A name far beyond the writer's line: the line is cut at the writer's
    // limit (2999 bytes), the rest is dropped.
    const std::string longName(10000, 'x');
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderOpen(longName.c_str(), 1, 0), 0);
    const auto lines = NewLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string head = "Tarnel_Vx7kcast_RecorderOpen uiCardNumber=0 szFileName=";
    EXPECT_EQ(lines[0].size(), 2999u);
    EXPECT_TRUE(StartsWith(lines[0], head));
    EXPECT_EQ(lines[0].find_first_not_of('x', head.size()), std::string::npos);
}

TEST_F(ExportFrame, TwoThreadsLoggingAtOnceWriteWholeLines) {
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8001, 0), 1);
    NewLines();
    constexpr int kCalls = 300;
    const std::string nameA(400, 'a');
    const std::string nameB(400, 'b');
    auto logMany = [](const std::string& name) {
        for (int i = 0; i < kCalls; ++i) {
            Tarnel_Vx7kcast_MediaNextOpen(name.c_str(), 0);
        }
    };
    std::thread a(logMany, nameA);
    std::thread b(logMany, nameB);
    a.join();
    b.join();
    const auto lines = NewLines();
    ASSERT_EQ(lines.size(), 2u * kCalls);
    int seenA = 0;
    int seenB = 0;
    for (const auto& line : lines) {
        if (line ==
            "Tarnel_Vx7kcast_MediaNextOpen uiCardNumber=0  strFileName=" + nameA + " result=0") {
            ++seenA;
        } else if (line == "Tarnel_Vx7kcast_MediaNextOpen uiCardNumber=0  strFileName=" + nameB +
                               " result=0") {
            ++seenB;
        } else {
            ADD_FAILURE() << "torn line: " << line.substr(0, 120);
        }
    }
    EXPECT_EQ(seenA, kCalls);
    EXPECT_EQ(seenB, kCalls);
}
