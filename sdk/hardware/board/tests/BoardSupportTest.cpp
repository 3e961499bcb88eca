// The board-support object without a card: construction, set-up, the FPGA
// forwarders, the stream operations, the interrupt and event waits and the
// no-card card clock.
#include "hardware/board/BoardSupport.h"
#include "hardware/chips/NvRam.h"
#include "hardware/fpga/Fpga.h"

#include "FpgaTestSupport.h"

#include "os/handles.h"
#include "os/sync.h"
#include "os/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using fpgatest::FakeBridge;

// A bridge whose interrupt operations count their calls and answer as told.
class InterruptBridge : public FakeBridge {
public:
    // Call counters for each interrupt and event operation. They are atomic because
    // TwoFirstEventWaitsRegisterOnce calls into the bridge from two threads at once.
    std::atomic<int> enables{0}, registers{0}, waits{0}, eventRegisters{0}, eventWaits{0};
    // The answers the overridden operations return. They default to 1, and a test sets one to 0 to
    // make that operation fail from then on.
    std::atomic<int> enableResult{1}, waitResult{1}, eventRegisterResult{1}, eventWaitResult{1};
    // The number of milliseconds RegisterCardEvent sleeps before it answers. A delay keeps a first
    // registration in progress while a second caller arrives.
    std::atomic<int> eventRegisterDelayMs{0};

    // Each local-interrupt override expects interrupt 1, so a board that names any other line
    // fails the test on the spot.
    int EnableLocalInterrupt(int n) override {
        EXPECT_EQ(n, 1);
        ++enables;
        return enableResult;
    }
    int RegisterLocalInterrupt(int n) override {
        EXPECT_EQ(n, 1);
        ++registers;
        return 1;
    }
    int WaitLocalInterrupt(int n) override {
        EXPECT_EQ(n, 1);
        ++waits;
        return waitResult;
    }
    // Counts the call, then sleeps for eventRegisterDelayMs before returning eventRegisterResult.
    int RegisterCardEvent() override {
        ++eventRegisters;
        os::Sleep(static_cast<os::DWORD>(eventRegisterDelayMs.load()));
        return eventRegisterResult;
    }
    int WaitCardEvent() override {
        ++eventWaits;
        return eventWaitResult;
    }
};

// One card wired the way the board expects. The bridge and NVRAM are declared first, so they are
// destroyed after the FPGA and board that hold pointers to them.
struct Card {
    explicit Card(unsigned int index = 3) : globals(fpgatest::MakeGlobals(index)) {
        fpga = std::make_unique<CVx7000castFpga>(&bridge, globals.get());
        // The board gets the same FPGA object, and the same NVRAM, in each slot that takes one.
        // ConstructionValues checks this through the I/O and DX pointers.
        board = std::make_unique<CVx7000castBoardSupport>(index, &bridge, fpga.get(), nullptr,
                                                          globals.get(), &nvram, nullptr, nullptr);
    }
    InterruptBridge bridge;
    CVx4000dxNvRam nvram{nullptr};
    std::unique_ptr<CGlobalVars> globals;
    std::unique_ptr<CVx7000castFpga> fpga;
    std::unique_ptr<CVx7000castBoardSupport> board;
};

// Counts rising edges of bit 21 across the writes to register offset 16, in write order, starting
// from low. For example, written bit values 0, 1, 1, 0, 1 give 2 pulses. The interrupt tests read
// each pulse as one acknowledgement.
int AckPulses(const FakeBridge& b) {
    int pulses = 0;
    bool high = false;
    for (std::uint32_t w : b.WritesTo(16)) {
        bool bit = ((w >> 21) & 1) != 0;
        pulses += (!high && bit) ? 1 : 0;
        high = bit;
    }
    return pulses;
}

// Checks every field the constructor sets for card index 3, before any set-up call.
TEST(BoardSupportTest, ConstructionValues) {
    Card c(3);
    CVx7000castBoardSupport& b = *c.board;
    EXPECT_EQ(b.m_bEventRegistered, 0);
    EXPECT_EQ(b.m_pPciBridge, &c.bridge);
    EXPECT_EQ(b.m_pFpga, c.fpga.get());
    EXPECT_EQ(b.m_pIoFpga, c.fpga.get());
    EXPECT_EQ(b.m_pDxFpga, c.fpga.get());
    EXPECT_EQ(b.m_pGlobalVars, c.globals.get());
    EXPECT_EQ(b.m_pNvRam, &c.nvram);
    EXPECT_EQ(b.m_pIoNvRam, &c.nvram);
    EXPECT_EQ(b.m_pDxNvRam, &c.nvram);
    // Each of the four decoder, encoder and relay-mode slots starts empty or 0.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b.m_apVideoDecoder[i], nullptr);
        EXPECT_EQ(b.m_apVideoEncoder[i], nullptr);
        EXPECT_EQ(b.m_apAudioDecoder[i], nullptr);
        EXPECT_EQ(b.m_apAudioEncoder[i], nullptr);
        EXPECT_EQ(b.m_aiVideoRelayMode[i], 0);
        EXPECT_EQ(b.m_aiAudioRelayMode[i], 0);
    }
    EXPECT_TRUE(b.m_strCardName.empty());
    EXPECT_EQ(b.m_uiCardIndex, 3u);
    EXPECT_EQ(b.m_uiCardId, 0x3A00u);
    EXPECT_EQ(b.m_uiDxCardId, 0x7A00u);
    EXPECT_EQ(b.m_uiBoardVersion, 0x010000u);
    EXPECT_EQ(b.m_uiFpgaVersion, 0u);
    EXPECT_EQ(b.m_uiDriverVersion, 0u);
    EXPECT_EQ(b.m_uiHostChipset, 0u);
    EXPECT_EQ(b.m_bSimulation, 0);
    EXPECT_EQ(b.m_pCardMemory, nullptr);
    EXPECT_EQ(b.m_iVideoStandard, 1);
    EXPECT_EQ(b.m_bEepromWriteBack, 1);
}

// One board call must reach every object that keeps its own copy of the name or the simulation
// flag.
TEST(BoardSupportTest, SetUpReachesEveryObject) {
    Card c;
    EXPECT_EQ(c.board->SetCardName("TarnelVx7000cast"), 1);
    EXPECT_EQ(c.board->m_strCardName, "TarnelVx7000cast");
    EXPECT_EQ(c.globals->m_strCardName, "TarnelVx7000cast");
    EXPECT_EQ(c.fpga->m_strCardName, "TarnelVx7000cast");
    // A null name is accepted, returns 1 and leaves the FPGA's name empty.
    EXPECT_EQ(c.board->SetCardName(nullptr), 1);
    EXPECT_TRUE(c.fpga->m_strCardName.empty());

    // Simulation mode reaches five places: the board, the globals, the bridge, the FPGA and the
    // NVRAM.
    EXPECT_EQ(c.board->SetSimulationMode(), 1);
    EXPECT_EQ(c.board->m_bSimulation, 1);
    EXPECT_EQ(c.globals->m_bSimulation, 1);
    EXPECT_EQ(c.bridge.m_bSimulation, 1);
    EXPECT_EQ(c.fpga->m_bSimulation, 1);
    EXPECT_EQ(c.nvram.m_bSimulation, 1);
}

// Every forwarder makes exactly the register traffic of the FPGA operation
// of the same name with the same arguments.
TEST(BoardSupportTest, ForwardersMatchTheirFpgaOperations) {
    using BoardOp = std::function<int(CVx7000castBoardSupport&)>;
    using FpgaOp = std::function<int(CVx7000castFpga&)>;
    // Shared output slots that every case lambda captures by reference. The board call and the
    // FPGA call write the same variables, so the loop copies them between the two calls.
    std::uint32_t u = 0;
    std::int64_t t = 0;
    // A case pairs a board call with its FPGA counterpart. The name is the stringised call, used
    // in failure messages.
    struct Case {
        const char* name;
        BoardOp board;
        FpgaOp fpga;
    };
    // clang-format off
#define FWD(call) {#call, [&](CVx7000castBoardSupport& o) { return o.call; }, \
                   [&](CVx7000castFpga& o) { return o.call; }}
// FWD2 covers board calls that take an extra argument the FPGA call lacks. The test expects
// identical traffic whatever that argument (9) is.
#define FWD2(bcall, fcall) {#bcall, [&](CVx7000castBoardSupport& o) { return o.bcall; }, \
                            [&](CVx7000castFpga& o) { return o.fcall; }}
    // clang-format on
    const Case cases[] = {
        FWD(EnableCardInterrupt()),
        FWD(DisableCardInterrupt()),
        FWD(SetControl0Bit13()),
        FWD(StartAudioStream(1)),
        FWD(StopAudioStream(1)),
        FWD(StopVideoStream(1)),
        FWD(StartVideoStream(1)),
        FWD(ClearControl0Bit11()),
        FWD(SetControl0Bit11()),
        FWD(SetControl0Bit19()),
        FWD(ClearControl0Bit19()),
        FWD(GetFrameStatus(&u)),
        FWD(WriteRegister40(120)),
        FWD(SetControl0Bit10()),
        FWD(ClearControl0Bit10()),
        FWD(SetControl0Bit29()),
        FWD(ClearControl0Bit29()),
        FWD(PulseControl0Bit2()),
        FWD2(IsRegister20Bit0Set(9), IsRegister20Bit0Set()),
        FWD2(SetControl1Bit4(9), SetControl1Bit4()),
        FWD2(ClearControl1Bit4(9), ClearControl1Bit4()),
        FWD(ReadRegister20(&u)),
        FWD(ReadRegister244(&u)),
        FWD(ResetAudioPlayback(1)),
        FWD(ResetVideoPlayback(1)),
        FWD(IsAudioCaptureFull(1)),
        FWD(IsAudioCaptureEmpty(1)),
        FWD(IsAudioPlaybackFull(1)),
        FWD(IsAudioPlaybackEmpty(1)),
        FWD(IsVideoCaptureFull(1)),
        FWD(IsVideoCaptureEmpty(1)),
        FWD(IsVideoPlaybackFull(1)),
        FWD(IsVideoPlaybackEmpty(1)),
        FWD(HoldVideoCapture(1)),
        FWD(ReleaseVideoCapture(1)),
        FWD(IsVideoCaptureHeld(1)),
        FWD(GetVideoCaptureReadBuffer(&u, 1)),
        FWD(GetVideoCaptureWriteBuffer(&u, 1)),
        FWD(GetVideoCaptureFilledCount(&u, 1)),
        FWD(GetVideoCaptureBufferTime(3, &t, 1)),
        FWD(GetVideoCaptureBufferTimeLow(3, &u, 1)),
        FWD(AdvanceVideoCaptureRead(1)),
        FWD(GetVideoCaptureTime(&t, 1)),
        FWD(GetVideoPlaybackReadBuffer(&u, 1)),
        FWD(GetVideoPlaybackWriteBuffer(&u, 1)),
        FWD(GetVideoPlaybackFreeCount(&u, 1)),
        FWD(SetVideoPlaybackFrameTime(123456700, 1)),
        FWD(SetVideoPlaybackFrameTimeLow(77, 1)),
        FWD(AdvanceVideoPlaybackWrite(1)),
        FWD(HoldAudioCapture(1)),
        FWD(ReleaseAudioCapture(1)),
        FWD(IsAudioCaptureHeld(1)),
        FWD(GetAudioCaptureReadBuffer(&u, 1)),
        FWD(GetAudioCaptureWriteBuffer(&u, 1)),
        FWD(GetAudioCaptureFilledCount(&u, 1)),
        FWD(GetAudioCaptureBufferTime(3, &t, 1)),
        FWD(GetAudioCaptureBufferTimeLow(3, &u, 1)),
        FWD(AdvanceAudioCaptureRead(1)),
        FWD(GetAudioCaptureTime(&t, 1)),
        FWD(GetAudioPlaybackReadBuffer(&u, 1)),
        FWD(GetAudioPlaybackWriteBuffer(&u, 1)),
        FWD(GetAudioPlaybackFreeCount(&u, 1)),
        FWD(SetAudioPlaybackFrameTime(123456700, 1)),
        FWD(SetAudioPlaybackFrameTimeLow(77, 1)),
        FWD(SetAudioPlaybackFrameIndex(5, 1)),
        FWD(AdvanceAudioPlaybackWrite(1)),
    };
#undef FWD
#undef FWD2
    // Each case gets two fresh cards, so both logs start empty and both register files start
    // identical.
    for (const auto& c : cases) {
        Card viaBoard;
        Card direct;
        for (Card* card : {&viaBoard, &direct}) {
            // Fills all 1024 register words with varied values. The multiplier is applied to i +
            // 1, so register 0 is not left at zero.
            for (std::uint32_t i = 0; i < 1024; ++i) {
                card->bridge.regs[i] = 0x9E3779B9u * (i + 1); // varied status and times
            }
            // acknowledge any reset at once
            card->bridge.regs[152 / 4] |= 1u << 29;
            // regs is a word array indexed by byte offset / 4. Bit 29 is set at byte offsets 152,
            // 592, 196 and 856, so any operation that waits on those bits finishes at once.
            card->bridge.regs[592 / 4] |= 1u << 29;
            card->bridge.regs[196 / 4] |= 1u << 29;
            card->bridge.regs[856 / 4] |= 1u << 29;
        }
        // The board call runs first and its outputs are copied to ub and tb before the FPGA call
        // writes u and t again.
        int rb = c.board(*viaBoard.board);
        std::uint32_t ub = u;
        std::int64_t tb = t;
        int rf = c.fpga(*direct.fpga);
        EXPECT_EQ(rb, rf) << c.name;
        EXPECT_EQ(ub, u) << c.name;
        EXPECT_EQ(tb, t) << c.name;
        // Asserting the sizes first keeps the element loop from indexing past the shorter log.
        ASSERT_EQ(viaBoard.bridge.log.size(), direct.bridge.log.size()) << c.name;
        // A non-empty direct log makes sure the case touched registers, so two empty logs cannot
        // pass as matching.
        EXPECT_FALSE(direct.bridge.log.empty()) << c.name;
        for (std::size_t i = 0; i < direct.bridge.log.size(); ++i) {
            EXPECT_EQ(viaBoard.bridge.log[i].write, direct.bridge.log[i].write) << c.name;
            EXPECT_EQ(viaBoard.bridge.log[i].offset, direct.bridge.log[i].offset) << c.name;
            EXPECT_EQ(viaBoard.bridge.log[i].value, direct.bridge.log[i].value) << c.name;
        }
    }
}

// Registering enables and registers the interrupt once. Each wait then re-enables it (enables goes
// to 2), waits, and acknowledges with one bit-21 pulse.
TEST(BoardSupportTest, CardInterruptWaitArmsWaitsAndAcknowledges) {
    Card c;
    EXPECT_EQ(c.board->RegisterCardInterrupt(), 1);
    EXPECT_EQ(c.bridge.enables, 1);
    EXPECT_EQ(c.bridge.registers, 1);

    // An interrupt: re-armed, waited for, acknowledged.
    EXPECT_EQ(c.board->WaitCardInterrupt(), 1);
    EXPECT_EQ(c.bridge.enables, 2);
    EXPECT_EQ(c.bridge.waits, 1);
    EXPECT_EQ(AckPulses(c.bridge), 1);

    // None came: 0, nothing acknowledged, the line left enabled.
    c.bridge.waitResult = 0;
    EXPECT_EQ(c.board->WaitCardInterrupt(), 0);
    EXPECT_EQ(c.bridge.enables, 3);
    EXPECT_EQ(AckPulses(c.bridge), 1);

    // A refused re-arm does not wait.
    c.bridge.enableResult = 0;
    EXPECT_EQ(c.board->WaitCardInterrupt(), 0);
    EXPECT_EQ(c.bridge.waits, 2);
    EXPECT_EQ(c.board->RegisterCardInterrupt(), 0);
    EXPECT_EQ(c.bridge.registers, 1);
}

// The first WaitCardEvent enables the card interrupt (bit 1 of register 16) and tries to register.
// When registration fails it returns 0, leaves the flag clear and does not wait.
TEST(BoardSupportTest, CardEventRegistersOnceAndRetriesAfterAFailure) {
    Card c;
    c.bridge.eventRegisterResult = 0;
    EXPECT_EQ(c.board->WaitCardEvent(), 0);
    EXPECT_EQ(c.board->m_bEventRegistered, 0);
    EXPECT_EQ(c.bridge.eventWaits, 0);
    EXPECT_TRUE(c.bridge.Bit(16, 1)); // the card interrupt was enabled

    c.bridge.eventRegisterResult = 1;
    // Register 16 is cleared so the bit check below shows only what this call wrote.
    c.bridge.Reg(16) = 0;
    EXPECT_EQ(c.board->WaitCardEvent(), 1);
    EXPECT_EQ(c.board->m_bEventRegistered, 1);
    // Two registrations in total shows that a failed registration is tried again on the next wait.
    EXPECT_EQ(c.bridge.eventRegisters, 2);
    EXPECT_TRUE(c.bridge.Bit(16, 1));
    EXPECT_EQ(AckPulses(c.bridge), 1);

    // Later waits neither enable nor register again.
    c.bridge.Reg(16) = 0;
    c.bridge.eventWaitResult = 0;
    EXPECT_EQ(c.board->WaitCardEvent(), 0);
    EXPECT_EQ(c.bridge.eventRegisters, 2);
    // Once registered, a wait leaves bit 1 of register 16 clear and makes no registration. It
    // still waits and returns eventWaitResult, here 0.
    EXPECT_FALSE(c.bridge.Bit(16, 1));
    EXPECT_EQ(c.bridge.eventWaits, 2);
}

// Two threads make the first wait at the same time. With the 20 ms delay inside registration,
// exactly one registration means the board serialises its check of m_bEventRegistered and its
// setting of that flag.
TEST(BoardSupportTest, TwoFirstEventWaitsRegisterOnce) {
    Card c;
    c.bridge.eventRegisterDelayMs = 20; // widen the window between test and set
    std::thread a([&] { c.board->WaitCardEvent(); });
    std::thread b([&] { c.board->WaitCardEvent(); });
    a.join();
    b.join();
    EXPECT_EQ(c.bridge.eventRegisters, 1);
    EXPECT_EQ(c.bridge.eventWaits, 2);
}

TEST(BoardSupportTest, NamedEventsOpenOnlyWhenTheyExist) {
    Card c;
    std::string name = fpgatest::UniqueName("BoardEvent");
    // Opening a name that no event has yet returns nullptr rather than creating the event.
    EXPECT_EQ(c.board->OpenNamedEvent(name.c_str()), nullptr);
    // A manual-reset event that starts unsignalled, so the signal set below stays visible through
    // the opened handle.
    os::HANDLE created = os::CreateEventA(nullptr, os::TRUE, os::FALSE, name.c_str());
    ASSERT_NE(created, nullptr);
    os::HANDLE opened = c.board->OpenNamedEvent(name.c_str());
    ASSERT_NE(opened, nullptr);
    os::SetEvent(created);
    // A timeout of 0 polls, so WAIT_OBJECT_0 means the opened handle refers to the same event as
    // created.
    EXPECT_EQ(os::WaitForSingleObject(opened, 0), os::WAIT_OBJECT_0);
    EXPECT_EQ(c.board->CloseNamedEvent(opened), 1);
    // Closing a handle a second time returns 0.
    EXPECT_EQ(c.board->CloseNamedEvent(opened), 0); // closed already
    os::CloseHandle(created);
}

// Without a card, GetCardTime returns the host's millisecond tick count times 100, so it must fall
// between the two samples taken around it. GetCardTimeLow gives 0, and neither call touches a
// register.
TEST(BoardSupportTest, NoCardClockRunsOnTheHostsSixtyFourBitClock) {
    Card c;
    c.board->SetSimulationMode();
    std::uint64_t before = os::GetTickCount64() * 100;
    std::uint64_t ticks = 0;
    EXPECT_EQ(c.board->GetCardTime(&ticks), 1);
    std::uint64_t after = os::GetTickCount64() * 100;
    EXPECT_GE(ticks, before);
    EXPECT_LE(ticks, after);
    // low starts at 5 so the test shows it is overwritten with 0.
    std::uint32_t low = 5;
    EXPECT_EQ(c.board->GetCardTimeLow(&low), 1);
    EXPECT_EQ(low, 0u);
    EXPECT_TRUE(c.bridge.log.empty());
}

} // namespace
