// The SDK-API object's locks: which calls of one card run one at a time, and
// which proceed while another thread holds the API lock.
#include "ApiTestSupport.h"
#include "os_testing/threads.h"
#include "sdk_testing/CardStack.h"

#include "api/SdkApi.h"
#include "api/Vx7000castSdkCard.h"
#include "api/exports/ExportFrame.h"
#include "engine/Vx7000castMainFunc.h"
#include "hardware/board/BoardSupport.h"

#include "os/sync.h"
#include "os/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Whether a lock is free for a thread other than the caller's: the OS layer's critical sections
// are recursive, so the thread that made the calls would get a lock it leaked all the same.
bool FreeForAnotherThread(os::CRITICAL_SECTION* cs) {
    return std::async(std::launch::async,
                      [cs] {
                          if (!os::TryEnterCriticalSection(cs)) {
                              return false;
                          }
                          os::LeaveCriticalSection(cs);
                          return true;
                      })
        .get();
}

// Counts the callers of the operations that enter it, and the most inside at once.
struct OverlapCount {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> calls{0};

    int Enter() {
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Stay a while, so that an unserialised second caller gets in.
        for (int i = 0; i < 20; ++i) {
            std::this_thread::yield();
        }
        --inside;
        ++calls;
        return 1;
    }
};

// A board whose two control-bit operations record how many callers are
// inside them at once.
class OverlapBoard : public CVx7000castBoardSupport, public OverlapCount {
public:
    using CVx7000castBoardSupport::CVx7000castBoardSupport;
    int SetControl1Bit4(int) override { return Enter(); }
    int ClearControl1Bit4(int) override { return Enter(); }
    // The streams and the memory test record their calls in order.
    int StopAudioStream(int ch) override { return Note("StopAudio", ch); }
    int StopVideoStream(int ch) override { return Note("StopVideo", ch); }
    int StartAudioStream(int ch) override { return Note("StartAudio", ch); }
    int StartVideoStream(int ch) override { return Note("StartVideo", ch); }
    int TestSdram() override {
        Note("TestSdram", -1);
        return sdramResult;
    }

    std::vector<std::string> sequence;
    int sdramResult = 1;

private:
    int Note(const char* what, int ch) {
        sequence.push_back(ch < 0 ? std::string(what) : what + std::to_string(ch));
        return 1;
    }
};

// One card's object graph without its chips, with the recording board; nothing is opened.
struct Graph : sdktest::CardStack<OverlapBoard> {
    Graph() : CardStack(sdktest::WithoutChips{}) {}
};

using ostesting::LockHolder;

} // namespace

TEST(SdkApiLocks, TwoHostThreadsInApiLockedCallsRunOneAfterTheOther) {
    Graph g;
    constexpr int kCalls = 2000;
    std::thread setter([&] {
        for (int i = 0; i < kCalls; ++i) {
            g.api->SetControl1Bit4(0);
        }
    });
    std::thread clearer([&] {
        for (int i = 0; i < kCalls; ++i) {
            g.api->ClearControl1Bit4(0);
        }
    });
    setter.join();
    clearer.join();
    EXPECT_EQ(g.board->calls.load(), 2 * kCalls);
    EXPECT_EQ(g.board->most.load(), 1);
}

TEST(SdkApiLocks, AnApiLockedCallLeavesTheLockOnEveryPath) {
    Graph g;
    // The engine has not been set up: its operations fail, and the lock is
    // left on the way out all the same.
    std::uint32_t status = 5;
    EXPECT_EQ(g.api->StartAudioCapture(0), 0);
    g.api->MediaGetStatus(&status);
    g.api->MediaNextOpen("clip.mpg");
    // A board without chips or store: these fail and answer 0.
    EXPECT_EQ(g.api->PhaseAdjust(), 0);
    EXPECT_EQ(g.api->SetVideoSource("", 35), 0);
    EXPECT_EQ(g.api->SetCardVideoSource(35), 0);
    EXPECT_EQ(g.api->SetVideoOutputFormat(0), 0);
    EXPECT_EQ(g.api->TestSdramByDma(0, 0), 0);
    EXPECT_TRUE(FreeForAnotherThread(&g.api->m_csApi));
}

// The memory test owns the card memory: the eight streams stop before it, audio first, and start
// again after it in the same order, whatever its result, which is the call's.
TEST(SdkApiLocks, TheSdramTestRunsWithEveryStreamStoppedAndStartsThemAgain) {
    std::vector<std::string> expected;
    for (const char* step : {"Stop", "TestSdram", "Start"}) {
        if (std::string(step) == "TestSdram") {
            expected.push_back(step);
            continue;
        }
        for (const char* medium : {"Audio", "Video"}) {
            for (int ch = 0; ch < 4; ++ch) {
                expected.push_back(std::string(step) + medium + std::to_string(ch));
            }
        }
    }
    for (const int result : {1, 0}) {
        SCOPED_TRACE(result);
        Graph g;
        g.board->sdramResult = result;
        EXPECT_EQ(g.api->TestSdram(), result);
        EXPECT_EQ(g.board->sequence, expected);
    }
}

class CardClock : public apitest::ApiTest {};

TEST_F(CardClock, UnlockedAndOtherLockCallsProceedWhileTheApiLockIsHeld) {
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8001, 0), 1);
    CVx7000castSdkApi* api = g_pCardTable[0]->m_pSdkApi.get();
    LockHolder holder(&api->m_csApi);
    // Each of these would wait for ever if it took the API lock.
    MediaFrame frame{};
    api->Render0GetAudioFrameBuffer(&frame);
    api->RecorderGetCurrentFileLength(0, 0, nullptr, 1, "");
    EXPECT_EQ(api->Reserved228(), 1);
    EXPECT_EQ(api->Reserved229(), 1);
    EXPECT_EQ(api->LockFrameOutput(), 1);
    EXPECT_EQ(api->UnlockFrameOutput(), 1);
    std::uint64_t time = 0;
    EXPECT_EQ(api->GetDirectShowTimer(&time), 1); // lock D
    std::uint32_t value = 1;
    EXPECT_EQ(api->GetReserved(&value), 1); // the base level takes no lock
    EXPECT_EQ(value, 0u);
}

TEST_F(CardClock, DirectShowTimerIsTheCardClockInHundredNanosecondUnits) {
    auto sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 1);
    CVx7000castSdkApi* api = g_pCardTable[0]->m_pSdkApi.get();
    sim->SetManualClock(true);
    sim->StepNs(1234567890);
    std::uint64_t time = 0;
    {
        LockHolder holder(&api->m_csApi); // lock D, not A
        ASSERT_EQ(api->GetDirectShowTimer(&time), 1);
    }
    // The card counts 10-microsecond ticks.
    EXPECT_EQ(time, sim->NowNs() / 10000 * 100);
    EXPECT_EQ(api->GetDirectShowTimer(nullptr), 0);
}

TEST_F(CardClock, WithoutACardTheHostMillisecondsStandIn) {
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8001, 0), 1);
    CVx7000castSdkApi* api = g_pCardTable[0]->m_pSdkApi.get();
    const std::uint64_t before = os::GetTickCount64();
    std::uint64_t time = 0;
    ASSERT_EQ(api->GetDirectShowTimer(&time), 1);
    const std::uint64_t after = os::GetTickCount64();
    EXPECT_EQ(time % 10000, 0u);
    EXPECT_GE(time / 10000, before);
    EXPECT_LE(time / 10000, after);
}

class RenderChannels : public apitest::ApiTest {
protected:
    // The engine's output threads take the records of render channel 0 off
    // their filled queues: the engine's threads end, then the stop is
    // cleared, so that the test counts the records the exports filled while
    // Get and Render work on until the card closes.
    static void EndEngineThreads(CVx7000castMainFunc* engine) {
        engine->m_bStop = 1;
        os::SetEvent(engine->m_hStopEvent);
        for (os::HANDLE h : engine->m_ahThreads) {
            if (h != nullptr) {
                os::WaitForSingleObject(h, os::INFINITE);
            }
        }
        os::ResetEvent(engine->m_hStopEvent);
        engine->m_bStop = 0;
    }
};

TEST_F(RenderChannels, FrameExportsRunWhileTheApiLockIsHeldAndWriteNoLine) {
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8001, 0), 1);
    CVx7000castSdkApi* api = g_pCardTable[0]->m_pSdkApi.get();
    EndEngineThreads(g_pCardTable[0]->m_pCardMainFunc.get());
    NewLines();
    struct Row {
        int (*get)(MediaFrame*, unsigned int);
        int (*render)(MediaFrame, unsigned int);
        bool video;
    };
    const Row rows[] = {
        {&Tarnel_Vx7kcast_Render0GetVideoFrameBuffer, &Tarnel_Vx7kcast_Render0RenderOneVideoFrame,
         true},
        {&Tarnel_Vx7kcast_Render1GetVideoFrameBuffer, &Tarnel_Vx7kcast_Render1RenderOneVideoFrame,
         true},
        {&Tarnel_Vx7kcast_Render0GetAudioFrameBuffer, &Tarnel_Vx7kcast_Render0RenderOneAudioFrame,
         false},
        {&Tarnel_Vx7kcast_Render1GetAudioFrameBuffer, &Tarnel_Vx7kcast_Render1RenderOneAudioFrame,
         false},
    };
    {
        // A host call in progress holds lock A; the streaming thread goes on.
        LockHolder holder(&api->m_csApi);
        for (const Row& row : rows) {
            MediaFrame frame{};
            std::async(std::launch::async, [&] {
                ASSERT_EQ(row.get(&frame, 0), 1);
                frame.nSize = row.video ? 720 * 576 * 2 : 7680;
                frame.nPictureWidth = 720;
                frame.nPictureHeight = 576;
                frame.bDiscontinuity = 1;
                EXPECT_EQ(row.render(frame, 0), 1);
                // The same record again is no longer the free head.
                EXPECT_EQ(row.render(frame, 0), 0);
            }).get();
        }
    }
    EXPECT_EQ(NewLines(), std::vector<std::string>{});
    CVx7000castMainFunc* engine = g_pCardTable[0]->m_pCardMainFunc.get();
    EXPECT_EQ(engine->m_Render0Video.m_qFilled.m_nCount, 1);
    EXPECT_EQ(engine->m_Render1Video.m_qFilled.m_nCount, 1);
    EXPECT_EQ(engine->m_Render0Audio.m_qFilled.m_nCount, 1);
    EXPECT_EQ(engine->m_Render1Audio.m_qFilled.m_nCount, 1);
}

TEST_F(RenderChannels, FrameExportsOnACardNotOpenAnswerAtOnce) {
    MediaFrame frame{};
    frame.nSize = 5;
    // A Get that reached an engine would wait for a free record.
    EXPECT_EQ(Tarnel_Vx7kcast_Render0GetVideoFrameBuffer(&frame, 2), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_Render1GetAudioFrameBuffer(&frame, 16), 0);
    EXPECT_EQ(frame.nSize, 5) << "the frame touches nothing of a card it does not find";
    EXPECT_EQ(Tarnel_Vx7kcast_Render0RenderOneVideoFrame(frame, 2), 0);
}

namespace {

// An engine whose CG update and clear record how many callers are inside
// them at once.
class OverlapEngine : public CVx7000castMainFunc, public OverlapCount {
public:
    using CVx7000castMainFunc::CVx7000castMainFunc;
    int CgUpdateOneFrame() override { return Enter(); }
    int CgUpdateOneField() override { return Enter(); }
    int CgClearScreen() override { return Enter(); }
};

struct CgGraph : sdktest::CardStack<CVx7000castBoardSupport, OverlapEngine> {
    CgGraph() : CardStack(sdktest::WithoutChips{}) {}
};

} // namespace

TEST(SdkApiLocks, TwoCgUpdatesOfOneCardRunOneAfterTheOther) {
    CgGraph g;
    constexpr int kCalls = 2000;
    std::thread frames([&] {
        for (int i = 0; i < kCalls; ++i) {
            g.api->CgUpdateOneFrame();
        }
    });
    std::thread fields([&] {
        for (int i = 0; i < kCalls; ++i) {
            g.api->CgUpdateOneField();
        }
    });
    frames.join();
    fields.join();
    EXPECT_EQ(g.engine->calls.load(), 2 * kCalls);
    EXPECT_EQ(g.engine->most.load(), 1);
}

TEST(SdkApiLocks, CgUpdateAndClearDoNotWaitForTheApiLock) {
    CgGraph g;
    LockHolder holder(&g.api->m_csApi);
    // Each would wait for ever if it took lock A.
    EXPECT_EQ(g.api->CgUpdateOneFrame(), 1);
    EXPECT_EQ(g.api->CgUpdateOneField(), 1);
    EXPECT_EQ(g.api->CgClearScreen(), 1);
    EXPECT_EQ(g.api->EnableCgOverlay(), 1);
    EXPECT_EQ(g.api->DisableCgOverlay(), 1);
    std::uint32_t pixel = 0;
    g.api->CgGetRectangle(0, 0, 1, 1, &pixel);
    void* address = nullptr;
    EXPECT_EQ(g.api->CgGetBufferAddress(&address), 1);
    // And the CG updates do not wait for one another's lock A either: lock C
    // is theirs.
    EXPECT_TRUE(FreeForAnotherThread(&g.api->m_csCgUpdate));
}

TEST_F(CardClock, CgAndBoardSettingExportsRunWhileTheApiLockIsHeld) {
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8000, 0), 1); // owner with CG, no card
    CVx7000castSdkApi* api = g_pCardTable[0]->m_pSdkApi.get();
    NewLines();
    {
        // A switch in progress, or a test, holds lock A.
        LockHolder holder(&api->m_csApi);
        EXPECT_EQ(Tarnel_Vx7kcast_CgUpdateOneFrame(0), 1);
        EXPECT_EQ(Tarnel_Vx7kcast_CgClearScreen(0), 1);
        EXPECT_EQ(Tarnel_Vx7kcast_EnableCgOverlay(0), 1);
        EXPECT_EQ(Tarnel_Vx7kcast_SetSyncSource(128, 0), 1);
        unsigned source = 7;
        EXPECT_EQ(Tarnel_Vx7kcast_GetSyncSource(&source, 0), 1);
    }
    EXPECT_EQ(NewLines(), (std::vector<std::string>{
                              "Tarnel_Vx7kcast_CgUpdateOneFrame uiCardNumber=0  result=1",
                              "Tarnel_Vx7kcast_CgClearScreen uiCardNumber=0  result=1",
                              "Tarnel_Vx7kcast_EnableCgOverlay uiCardNumber=0  result=1",
                              "Tarnel_Vx7kcast_SetSyncSource uiCardNumber=0 uiSource=128 result=1",
                              // No card: the store keeps nothing and reads 0.
                              "Tarnel_Vx7kcast_GetSyncSource uiCardNumber=0 uiSource=0 "}));
}

namespace {

// A board that records, at each call, whether the SDK-API object's lock A
// was held: another thread's attempt to take it fails while it is.
class LockProbeBoard : public CVx7000castBoardSupport {
public:
    using CVx7000castBoardSupport::CVx7000castBoardSupport;
    int SetVideoSource(std::uint32_t, int) override { return Probe("SetVideoSource"); }
    int GetSerialNumber(std::uint32_t*) override { return Probe("GetSerialNumber"); }
    int SetSyncSource(std::uint32_t) override { return Probe("SetSyncSource"); }
    int SetVideoMode(int) override { return Probe("SetVideoMode"); }
    int GetVideoRelayMode(std::uint32_t, int*) override { return Probe("GetVideoRelayMode"); }
    int ExecuteDebugCommand(stDebugCommand*, std::uint32_t) override { return Probe("Test"); }

    os::CRITICAL_SECTION* apiLock = nullptr;
    std::map<std::string, bool> held;

private:
    int Probe(const std::string& name) {
        held[name] = std::async(std::launch::async, [this] {
                         if (!os::TryEnterCriticalSection(apiLock)) {
                             return true;
                         }
                         os::LeaveCriticalSection(apiLock);
                         return false;
                     }).get();
        return 1;
    }
};

} // namespace

TEST(SdkApiLocks, OnlyTheSourceSetterAndTheSerialNumberHoldTheApiLockAtTheBoard) {
    sdktest::CardStack<LockProbeBoard> g(sdktest::WithoutChips{});
    LockProbeBoard& board = *g.board;
    CVx7000castSdkApi& api = *g.api;
    board.apiLock = &api.m_csApi;

    std::uint32_t value = 0;
    int mode = 0;
    stDebugCommand command{};
    api.SetVideoSource("", 35);
    api.GetSerialNumber(&value);
    api.SetSyncSource(0);
    api.SetVideoMode(1);
    api.GetVideoRelayMode(0, &mode);
    api.Test(&command, 4);
    EXPECT_EQ(board.held, (std::map<std::string, bool>{{"SetVideoSource", true},
                                                       {"GetSerialNumber", true},
                                                       {"SetSyncSource", false},
                                                       {"SetVideoMode", false},
                                                       {"GetVideoRelayMode", false},
                                                       {"Test", false}}));
}
