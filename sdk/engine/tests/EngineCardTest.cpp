// The engine on one simulated card: the real card object in this process and
// in helper processes (EngineTestHelper), and a hand-built object graph whose
// engine fails an allocation or records its threads' ends where a test asks.
#include "os_testing/threads.h"
#include "sdk_testing/CardFixture.h"
#include "sdk_testing/CardStack.h"

#include "api/Vx7000castSdkCard.h"
#include "engine/CardClock.h"
#include "engine/Vx7000castMainFunc.h"
#include "hardware/board/BoardSupport.h"

#include "os/mapping.h"
#include "os/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Register offsets and capture-enable bits are read back from the simulator with FpgaRegister, so
// the tests see capture state as the card holds it, not as the engine records it.
constexpr std::uint32_t kCtrl0 = 0x10;
constexpr std::uint32_t kCtrl1 = 0x90;
constexpr std::uint32_t kVideoCaptureEnable = 1u << 2;  // CTRL0
constexpr std::uint32_t kAudioCaptureEnable = 1u << 11; // CTRL1

// An engine that hangs ends the test program with a message instead of holding the suite.
using ostesting::Within;

using ostesting::EventExists;
using ostesting::MappingExists;

// The engine's and the card's named objects of card 0, as far as they exist.
std::vector<std::string> NamedObjectsOfCard0() {
    // Only the names that still exist are collected, so an empty result after every close means
    // the engine and card released all four named objects of card 0.
    std::vector<std::string> found;
    for (const char* name : {"MainFuncCgBufferObject0", "TarnelVx7000castCardFileMappingObject0"}) {
        if (MappingExists(name)) {
            found.emplace_back(name);
        }
    }
    for (const char* name : {"FirstUpdateCgEvent0", "SecondUpdateCgEvent0"}) {
        if (EventExists(name)) {
            found.emplace_back(name);
        }
    }
    return found;
}

// An engine that records the end of each thread body and can refuse the
// n-th frame buffer.
class ProbeEngine : public CVx7000castMainFunc {
public:
    using CVx7000castMainFunc::CVx7000castMainFunc;

    // Each override runs the real thread body and bumps the counter only when that body returns,
    // so the counter shows how many threads had ended by the time a close came back.
    int VideoPlaybackThread() override { return Ended(CVx7000castMainFunc::VideoPlaybackThread()); }
    int AudioPlaybackThread() override { return Ended(CVx7000castMainFunc::AudioPlaybackThread()); }
    int VideoCaptureThread() override { return Ended(CVx7000castMainFunc::VideoCaptureThread()); }
    int AudioCaptureThread() override { return Ended(CVx7000castMainFunc::AudioCaptureThread()); }
    int VideoPreviewThread() override { return Ended(CVx7000castMainFunc::VideoPreviewThread()); }
    int CgUpdateThread() override { return Ended(CVx7000castMainFunc::CgUpdateThread()); }

    // Atomic because the thread bodies bump it on their own threads while the test thread reads
    // it.
    std::atomic<int> ended{0};
    // Counts every frame buffer request, refused ones included, so a test can see how far an open
    // got before it stopped.
    int allocations = 0;
    // At -1 no request is refused, because the count starts at 0 and only grows.
    int refuseAllocation = -1; // index of the allocation to refuse

protected:
    std::uint8_t* AllocateFrameBuffer(std::uint32_t uiBytes) override {
        // The count is compared before it is incremented. With refuseAllocation 20, the 21st
        // request returns null and allocations ends at 21, which is what the refused-buffer test
        // checks as refuse + 1.
        if (allocations++ == refuseAllocation) {
            return nullptr;
        }
        return CVx7000castMainFunc::AllocateFrameBuffer(uiBytes);
    }

private:
    int Ended(int r) {
        ++ended;
        return r;
    }
};

// A board support whose audio capture stop fails on request.
class ProbeBoard : public CVx7000castBoardSupport {
public:
    using CVx7000castBoardSupport::CVx7000castBoardSupport;
    int StopAudioStream(int iChannel) override {
        // The real stop still runs, so the hardware stops capturing audio; only the result
        // reported to the engine is replaced.
        const int r = CVx7000castBoardSupport::StopAudioStream(iChannel);
        return failAudioStop ? 0 : r;
    }
    bool failAudioStop = false;
};

// The object graph of card 0 as the card open builds it, with the probe
// engine, behind the real open protocol.
using ProbeGraph = sdktest::CardStack<ProbeBoard, ProbeEngine>;

// Runs on one simulated card and can start helper processes, so a test can hold card 0 open from
// another process while this process opens it too.
class EngineOnCard : public sdktest::CardFixture {
protected:
    EngineOnCard() : CardFixture(ENGINE_TEST_HELPER) {}

    // Reads words from card memory through the simulator, not through the engine, so a test sees
    // what DMA actually left on the card. A failed read is reported but still returns the
    // zero-filled vector.
    std::vector<std::uint32_t> CardWords(std::uint32_t address, std::size_t words) const {
        std::vector<std::uint32_t> out(words);
        EXPECT_TRUE(sim_->ReadMemory(address, out.data(), words * 4));
        return out;
    }
};

// The tests that change the board's kept standard by hand end the engine's
// threads first: the output threads read it for the card time every pass.
void StopEngineThreads(CVx7000castMainFunc* e) {
    // Both the flag and the event are set, so threads that poll the flag and threads that wait on
    // the event both leave their loops. Handles are only waited on, not closed or cleared, so the
    // card close that follows still joins and releases them.
    e->m_bStop = 1;
    os::SetEvent(e->m_hStopEvent);
    for (os::HANDLE h : e->m_ahThreads) {
        if (h != nullptr) {
            os::WaitForSingleObject(h, os::INFINITE);
        }
    }
}

} // namespace

TEST_F(EngineOnCard, OwnerModesStartTheThreadsAndCloseJoinsEach) {
    // Modes 0 and 1 are both owner opens; each loop pass builds and closes a fresh graph, so a
    // pass starts with no threads or named objects left from the one before.
    for (std::uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        ProbeGraph g;
        ASSERT_EQ(g.Open(mode), 1);
        // Every slot below the media monitor's index must hold a running thread; a zero-timeout
        // wait that times out means the thread has not ended.
        for (int i = 0; i < kMediaMonitorThread; ++i) {
            ASSERT_NE(g.engine->m_ahThreads[i], nullptr) << i;
            EXPECT_EQ(os::WaitForSingleObject(g.engine->m_ahThreads[i], 0), os::WAIT_TIMEOUT)
                << "thread " << i << " runs until the close";
        }
        EXPECT_EQ(g.engine->m_ahThreads[kMediaMonitorThread], nullptr)
            << "the media monitor comes with the play-channel controller";
        EXPECT_EQ(g.engine->ended.load(), 0);

        // The close must join every thread, clear each handle and release the stop event, as the
        // checks below require.
        ASSERT_EQ(Within(60, [&] { return g.card.Close(); }), 1);
        EXPECT_EQ(g.engine->ended.load(), kMediaMonitorThread)
            << "the close waited for every thread";
        for (os::HANDLE h : g.engine->m_ahThreads) {
            EXPECT_EQ(h, nullptr);
        }
        EXPECT_EQ(g.engine->m_hStopEvent, nullptr);
    }
}

TEST_F(EngineOnCard, CgOnlyClientStartsNothingAndSharesTheOwnersImage) {
    auto owner = Helper();
    // The owner lives in a helper process, so the client below sees the CG image only through the
    // named mapping.
    ASSERT_EQ(Ask(*owner, "open 0 1"), "open 1");
    EXPECT_EQ(Ask(*owner, "threads"), "threads 7") << "with the media monitor";

    CVx7000castSdkCard client(0);
    // Mode 2 opens as a client, which starts no threads and builds no queues or streams, as the
    // checks below show.
    ASSERT_EQ(client.CreateCardObjects(2), 1);
    CVx7000castMainFunc* e = client.m_pCardMainFunc.get();
    for (os::HANDLE h : e->m_ahThreads) {
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(e->m_hStopEvent, nullptr);
    EXPECT_EQ(e->m_CapturedVideo.m_qFree.m_nCapacity, 0) << "a client builds no queue";
    EXPECT_EQ(e->m_apVideoPlayback[0], nullptr) << "streams live in the first process only";

    // A pixel goes both ways: set here and read in the owner, then set in the owner and read here,
    // at the corner 719, 575.
    ASSERT_EQ(e->CgSetPixel(3, 10, 0x80FF0000u), 1);
    EXPECT_EQ(Ask(*owner, "cgget 3 10"), "cgget 1 " + std::to_string(0x80FF0000u));
    EXPECT_EQ(Ask(*owner, "cgset 719 575 77"), "cgset 1");
    std::uint32_t v = 0;
    EXPECT_EQ(e->CgGetPixel(719, 575, &v), 1);
    EXPECT_EQ(v, 77u);

    // The client's close must leave the owner's mapping alone; only after the owner closes may all
    // named objects be gone.
    ASSERT_EQ(client.Close(), 1);
    EXPECT_TRUE(MappingExists("MainFuncCgBufferObject0")) << "the owner keeps its image";
    EXPECT_EQ(Ask(*owner, "close"), "close 1");
    Finish(*owner);
    EXPECT_TRUE(NamedObjectsOfCard0().empty());
}

TEST_F(EngineOnCard, FailedOpensCloseAtOnceAndLeaveNoNamedObject) {
    struct Case {
        const char* what;
        const char* mode;
        const char* squat; // a name taken before the open (kind: mapping or mutex)
        bool squatIsMapping;
        bool ownerFirst;
    };
    // Each case makes the child's open answer "open 0": a second owner, a name already held by an
    // object of the same or another kind, or the rejected mode 3. The child's close still answers
    // "close 1" and leaves no named object behind.
    const Case cases[] = {
        {"second owner", "0", nullptr, false, true},
        {"CG image exists", "0", "MainFuncCgBufferObject0", true, false},
        {"mode 3", "3", nullptr, false, false},
        {"image-ready event", "1", "FirstUpdateCgEvent0", false, false},
        {"image-taken event", "0", "SecondUpdateCgEvent0", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CVx7000castSdkCard> owner;
        if (c.ownerFirst) {
            owner = std::make_unique<CVx7000castSdkCard>(0);
            ASSERT_EQ(owner->CreateCardObjects(0), 1);
        }
        // The squatting handle is closed only after the child has finished, so it holds the name
        // for the whole open.
        os::HANDLE squat = nullptr;
        if (c.squat != nullptr) {
            squat = c.squatIsMapping ? os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr,
                                                              os::PAGE_READWRITE, 0, 4096, c.squat)
                                     : os::CreateMutexA(nullptr, os::FALSE, c.squat);
            ASSERT_NE(squat, nullptr);
        }
        auto child = Helper();
        EXPECT_EQ(Ask(*child, std::string("open 0 ") + c.mode), "open 0");
        EXPECT_EQ(Ask(*child, "close"), "close 1");
        Finish(*child);
        if (squat != nullptr) {
            os::CloseHandle(squat);
        }
        // The first owner closes last, which also checks that the child's failed open did not take
        // down the owner's objects.
        if (owner) {
            ASSERT_EQ(owner->Close(), 1);
        }
        EXPECT_TRUE(NamedObjectsOfCard0().empty());
    }
}

TEST_F(EngineOnCard, RefusedBufferFailsTheOpenAndTheCloseFreesTheRest) {
    // Allocation 0 is the first captured picture, 20 a capture-device
    // picture, 150 a recorder block, 195 a CG frame (after the stop event).
    for (int refuse : {0, 20, 150, 195}) {
        SCOPED_TRACE(refuse);
        ProbeGraph g;
        // The comment above maps each index to the buffer it refuses; each one must end the open
        // with no thread started and no records left in the free queues.
        g.engine->refuseAllocation = refuse;
        EXPECT_EQ(Within(60, [&] { return g.Open(1); }), 0);
        // Stopping at refuse + 1 shows that the open makes no further request after the first
        // refusal.
        EXPECT_EQ(g.engine->allocations, refuse + 1) << "the first refusal ends the open";
        for (os::HANDLE h : g.engine->m_ahThreads) {
            EXPECT_EQ(h, nullptr);
        }
        // The queues drain during the failed open's own cleanup, so the card close that follows
        // finds nothing left to free and still returns 1.
        EXPECT_EQ(g.engine->m_CapturedVideo.m_qFree.m_nCount, 0)
            << "the failed open's close drains";
        EXPECT_EQ(g.engine->m_RecorderAudio.m_qFree.m_nCount, 0);
        EXPECT_EQ(Within(60, [&] { return g.card.Close(); }), 1);
        EXPECT_TRUE(NamedObjectsOfCard0().empty());
    }
}

TEST_F(EngineOnCard, FirstOpenBlacksTheRingsOnDmaChannelOneAndOnlyIt) {
    // With the clock held, the simulated card captures nothing, so the ring contents checked below
    // come only from the fill.
    sim_->SetManualClock(true); // no capture overwrites the rings meanwhile
    const std::uint64_t before = sim_->LastDmaSeq();
    CVx7000castSdkCard owner(0);
    ASSERT_EQ(owner.CreateCardObjects(1), 1);

    // The output threads of card 0 write on DMA channel 0 from the start;
    // the black fill is everything on channel 1.
    std::vector<cardsim::DmaRecord> moves;
    for (const cardsim::DmaRecord& r : sim_->DmaTransfers(before)) {
        if (r.channel == 1) {
            moves.push_back(r);
        }
    }
    // Sixteen transfers of 829440 bytes each. The first eight start at 8294400 and the next eight
    // at 1658880, each ring stepping by one frame: transfer 9 lands at 1658880 + 829440 = 2488320.
    ASSERT_EQ(moves.size(), 16u);
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const std::uint32_t base = i < 8 ? 8294400 : 1658880;
        EXPECT_EQ(moves[i].channel, 1);
        EXPECT_EQ(moves[i].direction, 0u);
        EXPECT_EQ(moves[i].bytes, 829440u);
        EXPECT_EQ(moves[i].cardAddress, base + (i % 8) * 829440);
        EXPECT_EQ(moves[i].outcome, cardsim::DmaOutcome::kCompleted);
    }
    // After the transfer records, the card memory itself is read back, so a completed transfer
    // that wrote the wrong words would still fail.
    for (std::uint32_t frame = 0; frame < 16; ++frame) {
        const std::uint32_t base = (frame < 8 ? 8294400 : 1658880) + (frame % 8) * 829440;
        std::vector<std::uint32_t> words = CardWords(base, 829440 / 4);
        std::size_t black = 0;
        for (std::uint32_t w : words) {
            black += w == 0x80108010u ? 1 : 0;
        }
        EXPECT_EQ(black, words.size()) << "frame " << frame;
    }
    EXPECT_TRUE(sim_->FpgaRegister(kCtrl0) & kVideoCaptureEnable);
    EXPECT_TRUE(sim_->FpgaRegister(kCtrl1) & kAudioCaptureEnable);

    // A second process moves nothing and starts no capture of its own.
    const std::uint64_t afterFirst = sim_->LastDmaSeq();
    auto client = Helper();
    ASSERT_EQ(Ask(*client, "open 0 2"), "open 1");
    // Only transfers after the owner's open are looked at, so any move on channel 1 here would
    // come from the client.
    for (const cardsim::DmaRecord& r : sim_->DmaTransfers(afterFirst)) {
        EXPECT_EQ(r.channel, 0) << "only the owner's output moves data";
    }
    EXPECT_EQ(Ask(*client, "close"), "close 1");
    Finish(*client);
    EXPECT_TRUE(sim_->FpgaRegister(kCtrl0) & kVideoCaptureEnable) << "the owner still runs";

    ASSERT_EQ(owner.Close(), 1);
    // Capture bits clear only when the last process closes, not when the client does.
    EXPECT_FALSE(sim_->FpgaRegister(kCtrl0) & kVideoCaptureEnable) << "the last close stops";
    EXPECT_FALSE(sim_->FpgaRegister(kCtrl1) & kAudioCaptureEnable);
}

TEST_F(EngineOnCard, CardClockUnitsMeetAtTheEngine) {
    sim_->SetManualClock(true);
    CVx7000castSdkCard owner(0);
    ASSERT_EQ(owner.CreateCardObjects(1), 1);
    CVx7000castMainFunc* e = owner.m_pCardMainFunc.get();
    CVx7000castBoardSupport* board = owner.m_pCardBoardSupport.get();

    // The step lands the clock on a multiple of 10000 ns. If NowNs is 12345, it steps 7654317655
    // and t becomes 7654330000.
    sim_->StepNs(7'654'320'000 - sim_->NowNs() % 10000); // a whole tick
    const std::uint64_t t = sim_->NowNs();
    ASSERT_EQ(t % 10000, 0u);
    std::uint64_t ticks = 0;
    ASSERT_EQ(board->GetCardTime(&ticks), 1);
    // With t = 7654330000, ticks is 765433, the video time 76543300 in 100 ns units, and
    // ReadCardTime must convert ticks to the same 76543300.
    EXPECT_EQ(ticks, t / 10000) << "the hardware layer stays in ticks";
    std::int64_t video = 0;
    ASSERT_EQ(board->GetVideoCaptureTime(&video, 0), 1);
    EXPECT_EQ(video, static_cast<std::int64_t>(t / 100)) << "the video time is 100 ns";
    std::int64_t converted = 0;
    ASSERT_EQ(ReadCardTime(board, &converted), 1);
    EXPECT_EQ(converted, video) << "the one conversion meets the video time";

    struct Standard {
        int kept; // the board's kept standard flag
        std::int64_t field;
    };
    StopEngineThreads(e);
    // The threads are stopped first because they read m_iVideoStandard every pass. The stamp is
    // the video time plus one field in 100 ns units: 200000 with kept standard 1, 166833 with 0.
    for (Standard s : {Standard{1, 200000}, Standard{0, 166833}}) {
        board->m_iVideoStandard = s.kept;
        std::int64_t stamp = 0;
        ASSERT_EQ(e->GetCardTimeStamp(0, &stamp), 1);
        EXPECT_EQ(stamp, video + s.field);
    }
    // A null output or a missing stream index fails with 0.
    EXPECT_EQ(e->GetCardTimeStamp(1, nullptr), 0) << "no stream at index 1";
    // The standard is set back to 1 before the close, the value the later tests in this file
    // expect from a fresh board.
    board->m_iVideoStandard = 1;
    ASSERT_EQ(owner.Close(), 1);
}

TEST_F(EngineOnCard, CardFrameAndNtscColumnsComeFromTheCard) {
    sim_->SetManualClock(true);
    CVx7000castSdkCard owner(0);
    ASSERT_EQ(owner.CreateCardObjects(0), 1);
    CVx7000castMainFunc* e = owner.m_pCardMainFunc.get();

    // A pattern that differs from word to word at 0x654000 shows any shifted or skipped word. The
    // output has one extra word holding a sentinel, so a frame read one word too long shows up in
    // frame.back().
    std::vector<std::uint32_t> pattern(414720);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<std::uint32_t>(i * 2654435761u);
    }
    ASSERT_TRUE(sim_->WriteMemory(0x654000, pattern.data(), pattern.size() * 4));
    std::vector<std::uint32_t> frame(414720 + 1, 0xDEADBEEF);
    ASSERT_EQ(e->ReadCardFrame(frame.data()), 1);
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), frame.begin()));
    EXPECT_EQ(frame.back(), 0xDEADBEEFu) << "not a word more";

    // The frame's size follows the standard of the EEPROM settings, the CG
    // rows the standard the board keeps.
    CNonvolatileRam* eeprom = owner.m_pCardBoardSupport->m_pNvRam;
    // EEPROM video mode 0 shortens the frame read to 351360 words, so word 351359 comes from the
    // card and word 351360 keeps its sentinel. Mode 1 is put back so later reads use the full
    // frame.
    ASSERT_EQ(eeprom->SetVideoMode(0), 1);
    std::fill(frame.begin(), frame.end(), 0xDEADBEEF);
    ASSERT_EQ(e->ReadCardFrame(frame.data()), 1);
    EXPECT_EQ(frame[351359], pattern[351359]);
    EXPECT_EQ(frame[351360], 0xDEADBEEFu) << "a 525-line frame is 351360 words";
    ASSERT_EQ(eeprom->SetVideoMode(1), 1);

    StopEngineThreads(e);
    // The CG column length follows the board's kept standard, not the EEPROM: 488 rows at 0 and
    // 576 at 1, each checked against a sentinel one row past the end.
    owner.m_pCardBoardSupport->m_iVideoStandard = 0;

    std::vector<std::uint32_t> column(577, 0xDEADBEEF);
    ASSERT_EQ(e->CgGetColumn(5, column.data()), 1);
    EXPECT_EQ(column[487], 0u);
    EXPECT_EQ(column[488], 0xDEADBEEFu) << "488 rows on a 525-line card";
    owner.m_pCardBoardSupport->m_iVideoStandard = 1;
    std::fill(column.begin(), column.end(), 0xDEADBEEF);
    ASSERT_EQ(e->CgGetColumn(5, column.data()), 1);
    EXPECT_EQ(column[575], 0u);
    EXPECT_EQ(column[576], 0xDEADBEEFu);
    ASSERT_EQ(owner.Close(), 1);

    // Mode 0x8000 | 1 opens with no card, where ReadCardFrame fails with 0 instead of reading.
    CVx7000castSdkCard noCard(0);
    ASSERT_EQ(noCard.CreateCardObjects(0x8000 | 1), 1);
    EXPECT_EQ(noCard.m_pCardMainFunc->ReadCardFrame(frame.data()), 0) << "no card, no frame";
    ASSERT_EQ(noCard.Close(), 1);
}

TEST_F(EngineOnCard, WaitNextFieldFollowsTheCardsFields) {
    sim_->SetManualClock(true);
    CVx7000castSdkCard owner(0);
    ASSERT_EQ(owner.CreateCardObjects(1), 1);
    CVx7000castMainFunc* e = owner.m_pCardMainFunc.get();

    std::uint32_t now = 0;
    ASSERT_EQ(owner.m_pCardBoardSupport->GetFrameStatus(&now), 1);
    // Setting the last field to the current status makes WaitNextField wait for a change. With the
    // manual clock stopped none comes, so it returns 0, and it must give up within two seconds.
    e->m_uiLastField = now;
    std::uint32_t status = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(e->WaitNextField(&status), 0) << "a stopped clock brings no field";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    // Each 20 ms step must bring a field whose bit 0 differs from the previous one, so fields
    // alternate.
    for (int field = 0; field < 3; ++field) {
        sim_->StepNs(20'000'000);
        ASSERT_EQ(e->WaitNextField(&status), 1) << field;
        EXPECT_NE(status & 1u, now & 1u);
        now = status;
    }
    ASSERT_EQ(owner.Close(), 1);

    // Without a card the field follows the host clock.
    CVx7000castSdkCard noCard(0);
    ASSERT_EQ(noCard.CreateCardObjects(0x8000 | 1), 1);
    CVx7000castMainFunc* n = noCard.m_pCardMainFunc.get();
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    // With no card, two waits in a row still return fields of opposite parity, paced by the host
    // clock.
    ASSERT_EQ(n->WaitNextField(&first), 1);
    ASSERT_EQ(n->WaitNextField(&second), 1);
    EXPECT_NE(first & 1u, second & 1u);
    ASSERT_EQ(noCard.Close(), 1);
}

TEST_F(EngineOnCard, EveryFreeQueueHoldsItsRecordsWithBuffers) {
    sim_->SetManualClock(true);
    CVx7000castSdkCard owner(0);
    ASSERT_EQ(owner.CreateCardObjects(1), 1);
    CVx7000castMainFunc* e = owner.m_pCardMainFunc.get();
    struct Pair {
        const char* name;
        stFrameQueuePair* pair;
        int count;
        std::int32_t bytes;
    };
    const Pair pairs[] = {
        {"captured video", &e->m_CapturedVideo, 8, 829440},
        {"captured audio", &e->m_CapturedAudio, 8, 8192},
        {"device video", &e->m_DeviceVideo, 8, 0x3FC000},
        {"device audio", &e->m_DeviceAudio, 8, 8192},
        {"render 0 video", &e->m_Render0Video, 8, 0x3FC000},
        {"render 1 video", &e->m_Render1Video, 8, 0x3FC000},
        {"render 0 audio", &e->m_Render0Audio, 8, 8192},
        {"render 1 audio", &e->m_Render1Audio, 8, 8192},
        {"recorder video", &e->m_RecorderVideo, 64, kRecorderPictureBytes}, // 1920 x 1088 x 2
        {"recorder audio", &e->m_RecorderAudio, 64, 8192},
        {"CG", &e->m_CgFrames, 8, 0x195000},
        {"delay video", &e->m_DelayVideo, 0, 0},
        {"delay audio", &e->m_DelayAudio, 0, 0},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        // Every record starts in the free queue, and the filled queue is sized to take them all,
        // so moving every record from free to filled can never overflow.
        EXPECT_EQ(p.pair->m_qFree.m_nCount, p.count);
        EXPECT_EQ(p.pair->m_qFilled.m_nCount, 0);
        EXPECT_EQ(p.pair->m_qFilled.m_nCapacity, p.count);
        for (int i = 0; i < p.count; ++i) {
            const MediaFrame& f = p.pair->m_qFree.m_pItems[i];
            ASSERT_NE(f.pBuffer, nullptr);
            EXPECT_EQ(f.nSize, p.bytes);
            // The whole buffer is there to be written.
            f.pBuffer[0] = 1;
            f.pBuffer[p.bytes - 1] = 1;
            EXPECT_EQ(f.rtTimeStamp, 0);
            EXPECT_EQ(f.bDiscontinuity, 0);
            EXPECT_EQ(f.rcSource.left, 0);
            EXPECT_EQ(f.rcSource.top, 0);
            EXPECT_EQ(f.rcSource.right, 720);
            EXPECT_EQ(f.rcSource.bottom, 576);
            EXPECT_EQ(f.rcDest.right, 720);
            EXPECT_EQ(f.rcDest.bottom, 576);
            EXPECT_EQ(f.nLevel, 255);
            EXPECT_EQ(f.nMode, 0);
        }
    }
    // FramesToTime gives 400000 per frame in 100 ns units, so 3 frames is 1200000.
    EXPECT_EQ(e->FramesToTime(3), 1200000);
    ASSERT_EQ(owner.Close(), 1);
}

TEST_F(EngineOnCard, FailedCaptureStopStillStopsAndFreesTheRest) {
    sim_->SetManualClock(true);
    ProbeGraph g;
    ASSERT_EQ(g.Open(1), 1);
    ASSERT_NE(g.engine->m_apVideoCapture[0], nullptr);
    // Only the audio stop is made to fail; the close must report 0 yet still stop video capture,
    // free the streams and the CG buffer, join every thread and release every named object.
    g.board->failAudioStop = true;
    EXPECT_EQ(Within(60, [&] { return g.card.Close(); }), 0) << "the failed stop is reported";
    EXPECT_FALSE(sim_->FpgaRegister(kCtrl0) & kVideoCaptureEnable) << "video capture stopped";
    EXPECT_EQ(g.engine->m_apAudioCapture[0], nullptr);
    EXPECT_EQ(g.engine->m_apVideoCapture[0], nullptr);
    EXPECT_EQ(g.engine->m_apVideoPlayback[0], nullptr);
    EXPECT_EQ(g.engine->m_pCgBuffer, nullptr) << "the generic close ran";
    EXPECT_EQ(g.engine->ended.load(), kMediaMonitorThread);
    EXPECT_TRUE(NamedObjectsOfCard0().empty());
}

TEST_F(EngineOnCard, StreamStatusesFollowTheCardsRings) {
    sim_->SetManualClock(true);
    CVx7000castSdkCard owner(0);
    ASSERT_EQ(owner.CreateCardObjects(1), 1);
    CVx7000castMainFunc* e = owner.m_pCardMainFunc.get();
    struct Status {
        const char* what;
        // A pointer to a CIoCardMainFunc member lets one helper call each of the four status
        // getters in turn on the engine.
        int (CIoCardMainFunc::*get)(int, std::uint32_t*);
    };
    const Status statuses[] = {
        {"video capture", &CIoCardMainFunc::GetVideoCaptureStatus},
        {"audio capture", &CIoCardMainFunc::GetAudioCaptureStatus},
        {"video playback", &CIoCardMainFunc::GetVideoPlaybackStatus},
        {"audio playback", &CIoCardMainFunc::GetAudioPlaybackStatus},
    };
    auto statusOf = [&](const Status& s) {
        // Seeded with 99, which should match none of the status values checked here, so an output
        // the getter never wrote still fails the checks.
        std::uint32_t v = 99;
        EXPECT_EQ((e->*s.get)(0, &v), 1) << s.what;
        return v;
    };
    // The engine's capture threads would read the rings: with no free
    // record they leave them alone.
    std::vector<MediaFrame> held;
    // Every free record is taken out, so the capture threads have nowhere to copy and leave the
    // card's capture rings to fill as the clock runs.
    for (stFrameQueuePair* pair : {&e->m_CapturedVideo, &e->m_CapturedAudio}) {
        MediaFrame f{};
        while (pair->m_qFree.Peek(&f, 0)) {
            pair->m_qFree.Pop();
            held.push_back(f);
        }
    }
    const std::uint64_t start = sim_->NowNs();
    // The playback rings belong to the running output threads, which fill
    // them ahead of the clock: only the capture rings start empty here.
    for (const Status& s : {statuses[0], statuses[1]}) {
        EXPECT_EQ(statusOf(s), kRingEmpty) << s.what;
    }
    // One frame and one audio block later each capture ring holds one buffer.
    sim_->StepNs(40'000'000 - start % 40'000'000);
    // Stepping to the next multiple of 40 ms puts one buffer in each capture ring, so neither
    // empty nor full; eight more 40 ms steps fill them.
    EXPECT_EQ(statusOf(statuses[0]), kRingNeither);
    EXPECT_EQ(statusOf(statuses[1]), kRingNeither);
    // Eight more and they are full.
    sim_->StepNs(8 * 40'000'000);
    EXPECT_EQ(statusOf(statuses[0]), kRingFull);
    EXPECT_EQ(statusOf(statuses[1]), kRingFull);
    std::uint32_t playbackStatus = 99;
    EXPECT_EQ(e->GetVideoPlaybackStatus(0, &playbackStatus), 1);

    // The caller's picture format decides the work pictures.
    CVideoPlaybackStream* playback = e->m_apVideoPlayback[0];
    // Format 2 makes the stream allocate both work pictures, with m_pWorkA on a 16-byte boundary;
    // format 0 frees them again.
    ASSERT_EQ(e->SetVideoPlaybackFormat(0, 2), 1);
    EXPECT_NE(playback->m_pWorkA, nullptr);
    EXPECT_NE(playback->m_pWorkB, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(playback->m_pWorkA) % 16, 0u);
    ASSERT_EQ(e->SetVideoPlaybackFormat(0, 0), 1);
    EXPECT_EQ(playback->m_pWorkA, nullptr);
    EXPECT_EQ(playback->m_pWorkB, nullptr);
    EXPECT_EQ(playback->m_uiDmaChannel, 0u) << "card 0 uses DMA channel 0";
    // Held records go back to the queue they came from, told apart by size, because captured audio
    // records are 8192 bytes and captured video ones kCapturedPictureBytes. Without this the close
    // would not see them.
    for (const MediaFrame& f : held) {
        (f.nSize == static_cast<std::int32_t>(kCapturedPictureBytes) ? e->m_CapturedVideo
                                                                     : e->m_CapturedAudio)
            .m_qFree.Push(f);
    }
    ASSERT_EQ(owner.Close(), 1);

    // Without a card the playback statuses report neither empty nor full.
    CVx7000castSdkCard noCard(0);
    // With no card, both playback getters still succeed and report kRingNeither.
    ASSERT_EQ(noCard.CreateCardObjects(0x8000 | 1), 1);
    std::uint32_t v = 99;
    EXPECT_EQ(noCard.m_pCardMainFunc->GetVideoPlaybackStatus(0, &v), 1);
    EXPECT_EQ(v, kRingNeither);
    v = 99;
    EXPECT_EQ(noCard.m_pCardMainFunc->GetAudioPlaybackStatus(0, &v), 1);
    EXPECT_EQ(v, kRingNeither);
    ASSERT_EQ(noCard.Close(), 1);
}
