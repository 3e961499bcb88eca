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

TEST_F(ExportFrame, ANullPointerArgumentGivesTheTablesResultNeverACrash) {
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8001, 0), 1);
    int swept = 0;
    for (const Export& e : AllExports()) {
        const std::string name = e.name;
        if (name == "CloseCard" || name == "OpenCard") {
            continue;
        }
        // Valid relay numbers, so that the pointer is what the call meets.
        const unsigned value =
            StartsWith(name, "SetVideoRelay") || StartsWith(name, "GetVideoRelay") ? 10u : 0u;
        const int expected = e.nullResult;
        for (int at : e.pointers) {
            SCOPED_TRACE(name + " argument " + std::to_string(at) + " null");
            // A null event name makes an event without a name; a null mosaic list with a
            // count of 0 (the sweep's value) switches the mosaic off.
            const bool unnamedEvent = name == "InitialEndOfFilePlaybackEvent" && at == 0;
            const bool mosaicOff = name == "MediaSetMosaicRectangles" && at == 0 && value == 0;
            EXPECT_EQ(e.callNull(0, value, at), unnamedEvent || mosaicOff ? 1 : expected);
            ++swept;
        }
    }
    EXPECT_GT(swept, 60);
    // The card still answers afterwards.
    unsigned mode = 7;
    EXPECT_EQ(Tarnel_Vx7kcast_GetVideoMode(&mode, 0), 1);
    EXPECT_EQ(Tarnel_Vx7kcast_CloseCard(0), 1);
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
