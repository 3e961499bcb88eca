// The recorder exports on one simulated card: each reaches the engine's
// recorder with its constant arguments and writes its call-log line.
#include "ApiTestSupport.h"

#include "api/Vx7000castSdkCard.h"
#include "api/exports/ExportFrame.h"
#include "engine/Vx7000castMainFunc.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(engine->m_bRecordWithCg, 0);
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderStart(2, 0), 1);
    EXPECT_EQ(engine->m_bRecordOutputAudio.load(), 1);

    std::vector<std::uint8_t> block(7680, 0x5A);
    ASSERT_EQ(engine->RecorderWriteOneAudioFrame(0, 1234, block.data()), 1);
    std::vector<std::uint8_t> out(8192, 0);
    MediaFrame frame{};
    frame.pBuffer = out.data();
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderGetOneAudioFrame(&frame, 7680, 0), 1);
    EXPECT_EQ(frame.rtTimeStamp, 1234);
    EXPECT_EQ(out[7679], 0x5A);
    EXPECT_EQ(out[7680], 0) << "no more than the caller's count";

    engine->m_rtRecordVideoTime = 900000000; // 90 s
    TimeCode tc{};
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderGetCurrentFileLength(&tc, 0), 1);
    EXPECT_EQ(tc.nMinutes, 1);
    EXPECT_EQ(tc.nSeconds, 30);
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderStop(2, 0), 1);
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderGetOneVideoFrame(&frame, 0, 0), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderOpen("rec.mpg", 2, 0), 0) << "no encoder for type 4";

    EXPECT_EQ(NewLines(),
              (std::vector<std::string>{
                  "Tarnel_Vx7kcast_RecorderConfig uiCardNumber=0  result=1",
                  "Tarnel_Vx7kcast_RecorderCgEnable uiCardNumber=0  result=1",
                  "Tarnel_Vx7kcast_RecorderStart uiCardNumber=0 uiRecordSource=2 result=1",
                  "Tarnel_Vx7kcast_RecorderGetOneAudioFrame uiCardNumber=0  result=1",
                  "Tarnel_Vx7kcast_RecorderStop uiCardNumber=0  result=1",
                  "Tarnel_Vx7kcast_RecorderGetOneVideoFrame uiCardNumber=0  result=0",
                  "Tarnel_Vx7kcast_RecorderOpen uiCardNumber=0 szFileName=rec.mpg "
                  "uiRecordSource=2 result=0",
              }));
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
