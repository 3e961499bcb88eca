// The card's core on a private card: registers, BARs, configuration space,
// interrupts, the DMA engine and the clock. The model thread's part (claiming
// due transfers, moving their data) is played by the test itself.
#include "card_model.h"
#include "cardsim/control.h"
#include "cardsim/driver_abi.h"
#include "cardsim/regs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace cardsim;
using detail::CardModel;
using detail::ConfigTarget;

// Drives the card model directly on a private card whose clock is manual, so time moves only when
// a test calls StepNs; kMs is one millisecond in those nanoseconds. Each test sends the model's
// driver-facing requests (registers, BAR space, configuration space, interrupts, DMA) through m().
// It then checks the outcome through the card's inspection calls and its access and DMA logs.
// RunOwner plays the model thread: it claims the transfers whose due time has come, copies their
// data and finishes their channels. DmaTest builds on the same fixture, with channel 0 opened and
// its done interrupt enabled before each test.
constexpr std::uint64_t kMs = 1'000'000;

class ModelTest : public ::testing::Test {
protected:
    // The clock is made manual before any test runs, so the due times and abort delays in the DMA
    // tests depend on StepNs alone. If creation fails, the fatal assertion ends SetUp and gtest
    // skips the test body.
    void SetUp() override {
        card_ = Card::CreatePrivate();
        ASSERT_NE(card_, nullptr);
        card_->SetManualClock(true);
    }
    CardModel& m() { return card_->Model(); }

    // What the owner's model thread does when it wakes.
    int RunOwner() {
        // All due claims are taken in one call, then each is copied and finished in turn. Tests
        // compare the returned count against 0 or 1 to learn whether a transfer was due and
        // belonged to this process.
        auto claims = m().ClaimDueTransfers();
        for (const auto& c : claims) {
            m().CopyClaim(c);
            m().FinishTransfer(c.channel);
        }
        return static_cast<int>(claims.size());
    }

    // SetUp creates a new card for every test, so logs, counters, registers and memory start from
    // power-on each time.
    std::unique_ptr<Card> card_;
};

TEST_F(ModelTest, BridgeRegistersPowerOnAndAccessRules) {
    std::uint32_t v = 0;
    // On a fresh card both registers read their reset values before anything has written them.
    ASSERT_EQ(m().RegisterRead(regs::kLocalBusControl, v), drv::kSuccess);
    EXPECT_EQ(v, regs::kLocalBusControlReset);
    ASSERT_EQ(m().RegisterRead(regs::kUserPins, v), drv::kSuccess);
    EXPECT_EQ(v, regs::kUserPinsReset);

    // user output writable, user input read-only, other bits plain storage
    ASSERT_EQ(m().RegisterWrite(regs::kUserPins, (1u << 17) | 0x5), drv::kSuccess);
    // The write set bit 17 together with the low bits 0x5, yet only 0x5 comes back: bit 17 did not
    // stick while the low bits did.
    m().RegisterRead(regs::kUserPins, v);
    EXPECT_EQ(v, 0x5u);
    // interrupt control and DMA registers are read-only
    m().RegisterWrite(regs::kInterruptControl, 0xFFFFFFFF);
    m().RegisterWrite(regs::DmaRegister(0, regs::kDmaStatus), 0xFFFFFFFF);
    // BridgeRegister reads the stored value through the inspection side, so zero here shows both
    // writes were dropped, not only that a model read returns zero.
    EXPECT_EQ(card_->BridgeRegister(regs::kInterruptControl), 0u);
    EXPECT_EQ(card_->BridgeRegister(regs::DmaRegister(0, regs::kDmaStatus)), 0u);
    // anything else keeps what is written
    m().RegisterWrite(0x40, 0xCAFEF00D);
    EXPECT_EQ(card_->BridgeRegister(0x40), 0xCAFEF00Du);

    // 0x1FC is the last aligned dword of the register window and 0x200 the first offset past it.
    // 0x19 is inside but not 4-byte aligned. 0xFFFFFFFC plus 4 would wrap to 0 in 32 bits, yet it
    // must be refused as an address. Reads and writes give the same status for each offset.
    struct Case {
        std::uint32_t offset;
        std::uint32_t status;
    } cases[] = {{0x1FC, drv::kSuccess},
                 {0x200, drv::kInvalidAddress},
                 {0x19, drv::kInvalidAccess},
                 {0xFFFFFFFC, drv::kInvalidAddress}};
    for (const auto& c : cases) {
        EXPECT_EQ(m().RegisterRead(c.offset, v), c.status) << std::hex << c.offset;
        EXPECT_EQ(m().RegisterWrite(c.offset, 1), c.status) << std::hex << c.offset;
    }
}

TEST_F(ModelTest, BarSpaceIsBoundsCheckedAndNeverTouchesMemoryOutside) {
    std::uint8_t canary[8];
    std::memset(canary, 0xA5, sizeof(canary));
    // The canary fills the last 8 bytes of BAR 2 memory. The first case writes 8 bytes ending
    // right before it, and the refused cases at the end of BAR 2 would overlap it.
    card_->WriteMemory(regs::kBar2Size - 8, canary, 8);
    std::uint32_t buf[4] = {1, 2, 3, 4};
    // Mode 0 is the only accepted address mode. The byte count must be a nonzero whole number of
    // elements, and the offset must be aligned to the width. For example, width 8 at offset 1 with
    // 3 bytes passes, while width 16 at offset 1 fails alignment. BAR 3 takes 32-bit access only,
    // and BAR 0 refuses 16 bytes at size-8 because they end 8 bytes past it.
    struct Case {
        std::uint32_t bar, offset, width, mode, bytes, status;
    } cases[] = {
        {2, regs::kBar2Size - 16, drv::kWidth32, 0, 8, drv::kSuccess},
        {2, regs::kBar2Size - 4, drv::kWidth32, 0, 8, drv::kInvalidAddress},
        {2, 0xFFFFFFFC, drv::kWidth32, 0, 8, drv::kInvalidAddress}, // wraps in 32 bits
        {2, 1, drv::kWidth8, 0, 3, drv::kSuccess},
        {2, 1, drv::kWidth16, 0, 2, drv::kInvalidAccess}, // misaligned
        {2, 0, drv::kWidth32, 0, 6, drv::kInvalidAccess}, // not whole elements
        {2, 0, 7, 0, 4, drv::kInvalidAccess},             // unknown width
        {2, 0, drv::kWidth32, 1, 4, drv::kInvalidAccess}, // unknown address mode
        {2, 0, drv::kWidth32, 0, 0, drv::kInvalidAccess},
        {3, regs::kBar3Size - 4, drv::kWidth32, 0, 4, drv::kSuccess},
        {3, regs::kBar3Size, drv::kWidth32, 0, 4, drv::kInvalidAddress},
        {3, 0, drv::kWidth8, 0, 1, drv::kInvalidAccess}, // registers are 32-bit
        {0, regs::kBar0Size - 8, drv::kWidth32, 0, 16, drv::kInvalidAddress},
        {1, 0, drv::kWidth32, 0, 4, drv::kInvalidBar},
        {4, 0, drv::kWidth32, 0, 4, drv::kInvalidBar},
        {6, 0, drv::kWidth32, 0, 4, drv::kInvalidBar},
    };
    // Each case is tried as a write and then as a read, so both paths must apply the same checks;
    // buf holds 16 bytes, the most any case moves.
    for (const auto& c : cases) {
        EXPECT_EQ(m().BarWrite(c.bar, c.offset, c.width, c.mode, buf, c.bytes), c.status)
            << "bar " << c.bar << " offset " << std::hex << c.offset;
        EXPECT_EQ(m().BarRead(c.bar, c.offset, c.width, c.mode, buf, c.bytes), c.status)
            << "bar " << c.bar << " offset " << std::hex << c.offset;
    }
    // The canary is unchanged, so neither the successful write ending just before it nor the
    // refused ones that would overlap it touched card memory.
    std::uint8_t after[8];
    card_->ReadMemory(regs::kBar2Size - 8, after, 8);
    EXPECT_EQ(std::memcmp(after, canary, 8), 0);
    // With every other argument valid, a null buffer gets its own status.
    EXPECT_EQ(m().BarRead(2, 0, drv::kWidth32, 0, nullptr, 4), drv::kNullParameter);
}

TEST_F(ModelTest, BarSpaceReachesMemoryRegistersAndFpga) {
    std::uint32_t v = 0x11223344;
    // A BAR 2 offset is the same offset in card memory: 0x100 written through BAR 2 reads back at
    // 0x100 with ReadMemory.
    ASSERT_EQ(m().BarWrite(2, 0x100, drv::kWidth32, 0, &v, 4), drv::kSuccess);
    std::uint32_t back = 0;
    card_->ReadMemory(0x100, &back, 4);
    EXPECT_EQ(back, v);

    v = 0x55;
    ASSERT_EQ(m().BarWrite(3, 0x50, drv::kWidth32, 0, &v, 4), drv::kSuccess);
    // BAR 3 offsets address FPGA registers one to one, while the identification and version
    // registers keep their power-on values.
    EXPECT_EQ(card_->FpgaRegister(0x50), 0x55u);
    EXPECT_EQ(card_->FpgaRegister(regs::kFpgaCardId), 0x7A00u);
    EXPECT_EQ(card_->FpgaRegister(regs::kFpgaVersion), regs::kFpgaVersionDefault);

    // BAR 0 reaches the bridge registers at their register offsets, so local bus control reads its
    // reset value here too.
    ASSERT_EQ(m().BarRead(0, regs::kLocalBusControl, drv::kWidth32, 0, &back, 4), drv::kSuccess);
    EXPECT_EQ(back, regs::kLocalBusControlReset);
}

TEST_F(ModelTest, MapsOnlyCardMemoryAndNotDuringConfigurationAccess) {
    // The pointer starts as a nonzero sentinel, so a null result proves MapBar wrote it. BARs 0
    // and 3 succeed but give no mapping, and BAR 1 is refused. Only BAR 2 maps, and it maps onto
    // the model's memory.
    std::byte* a = reinterpret_cast<std::byte*>(1);
    EXPECT_EQ(m().MapBar(0, a), drv::kSuccess);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(m().MapBar(3, a), drv::kSuccess);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(m().MapBar(1, a), drv::kInvalidBar);
    EXPECT_EQ(m().MapBar(2, a), drv::kSuccess);
    EXPECT_EQ(a, m().Memory());
    EXPECT_EQ(m().UnmapBar(2, a), drv::kSuccess);
    // Unmapping needs the address MapBar returned. An address 4096 bytes into the mapping, or a
    // null pointer for BAR 0, is refused as an address.
    EXPECT_EQ(m().UnmapBar(2, a + 4096), drv::kInvalidAddress);
    EXPECT_EQ(m().UnmapBar(0, nullptr), drv::kInvalidAddress);

    // Configuration access: BAR 2 is not mappable, and its writes drive pins,
    // not memory.
    m().RegisterWrite(regs::kLocalBusControl, 0);
    // Clearing local bus control turns the normal access bit off, putting the card in
    // configuration access: BAR 2 stops mapping and its writes go to the pins.
    EXPECT_EQ(m().MapBar(2, a), drv::kSuccess);
    EXPECT_EQ(a, nullptr);
    std::uint32_t v = 0xFFFFFFFF;
    EXPECT_EQ(m().BarWrite(2, 0x4CB0, drv::kWidth32, 0, &v, 4), drv::kSuccess);
    // mem starts at 1, so reading 0 shows ReadMemory filled it and the all-ones write at 0x4CB0
    // never reached memory.
    std::uint32_t mem = 1;
    card_->ReadMemory(0x4CB0, &mem, 4);
    EXPECT_EQ(mem, 0u);
    // Setting only the normal access bit is enough for BAR 2 to map memory again.
    m().RegisterWrite(regs::kLocalBusControl, regs::kLocalBusNormalAccess);
    EXPECT_EQ(m().MapBar(2, a), drv::kSuccess);
    EXPECT_EQ(a, m().Memory());
}

TEST_F(ModelTest, ConfigurationSpacesIdentifyAndProtectThemselves) {
    std::uint32_t v = 0;
    // Dword 0 of the card's space and its subsystem ID dword hold the same value, while the
    // bridge's dword 0 holds a different one.
    ASSERT_EQ(m().ConfigRead(ConfigTarget::kCard, 0, v), drv::kSuccess);
    EXPECT_EQ(v, 0x7A00544Eu);
    ASSERT_EQ(m().ConfigRead(ConfigTarget::kCard, regs::kCfgSubsystemVendorId, v), drv::kSuccess);
    EXPECT_EQ(v, 0x7A00544Eu);
    ASSERT_EQ(m().ConfigRead(ConfigTarget::kPcieBridge, 0, v), drv::kSuccess);
    EXPECT_EQ(v, 0x811110B5u);

    // identification is read-only; the command word is not
    m().ConfigWrite(ConfigTarget::kCard, 0, 0, 4);
    // The last argument is the access width in bytes. The 4-byte write of 0 to dword 0 above is
    // ignored, while this 2-byte write to the command word is kept in its low 16 bits.
    m().ConfigWrite(ConfigTarget::kCard, regs::kCfgCommand, 0x0002, 2);
    m().ConfigRead(ConfigTarget::kCard, 0, v);
    EXPECT_EQ(v, 0x7A00544Eu);
    m().ConfigRead(ConfigTarget::kCard, regs::kCfgCommand, v);
    EXPECT_EQ(v & 0xFFFF, 0x0002u);

    // the PCI Express device control word
    m().ConfigRead(ConfigTarget::kPcieBridge, regs::kPcieDeviceControl, v);
    EXPECT_EQ(v & 0xFFFF, regs::kPcieDeviceControlReset);
    // The write made through the model shows up in the bridge's stored dword, which is read here
    // through the inspection call rather than ConfigRead.
    ASSERT_EQ(m().ConfigWrite(ConfigTarget::kPcieBridge, regs::kPcieDeviceControl, 0x5000, 2),
              drv::kSuccess);
    EXPECT_EQ(card_->PcieBridgeConfigDword(regs::kPcieDeviceControl) & 0xFFFF, 0x5000u);

    // A 4-byte read at offset 2 and a 2-byte write at offset 1 are misaligned for their width.
    // 0x1000 lies outside the space, while 0x100 lies inside and reads zero.
    EXPECT_EQ(m().ConfigRead(ConfigTarget::kCard, 2, v), drv::kInvalidAccess);
    EXPECT_EQ(m().ConfigWrite(ConfigTarget::kCard, 1, 0, 2), drv::kInvalidAccess);
    EXPECT_EQ(m().ConfigRead(ConfigTarget::kCard, 0x1000, v), drv::kInvalidAddress);
    ASSERT_EQ(m().ConfigRead(ConfigTarget::kCard, 0x100, v), drv::kSuccess);
    EXPECT_EQ(v, 0u);
}

TEST_F(ModelTest, LocalInterruptIsDeliveredWhenEnabledAndMaskedAfterwards) {
    // raised while disabled: latched, not delivered
    card_->RaiseLocalInterrupt(1);
    EXPECT_EQ(card_->InterruptCount(drv::kIrqLocal1), 0u);
    // The latched source shows in bits 8 to 15 of interrupt control as the kIrqLocal1 bit shifted
    // left by 8.
    EXPECT_EQ(card_->BridgeRegister(regs::kInterruptControl) & 0xFF00, drv::kIrqLocal1 << 8);

    // the local enable alone is not enough: the PCI interrupt enable gates all
    m().InterruptEnable(drv::kIrqLocal1);
    EXPECT_EQ(card_->InterruptCount(drv::kIrqLocal1), 0u);
    // With both enables set, the interrupt latched earlier is delivered during the enable call
    // itself, with no new raise.
    m().InterruptEnable(drv::kIrqPci | drv::kIrqLocal1);
    EXPECT_EQ(card_->InterruptCount(drv::kIrqLocal1), 1u);
    // masked after delivery
    EXPECT_EQ(card_->InterruptEnables() & drv::kIrqLocal1, 0u);
    // Delivery clears the source's enable bit. The next raise is therefore only latched until the
    // source is enabled again, and that enable delivers it.
    card_->RaiseLocalInterrupt(1);
    EXPECT_EQ(card_->InterruptCount(drv::kIrqLocal1), 1u);
    m().InterruptEnable(drv::kIrqPci | drv::kIrqLocal1);
    EXPECT_EQ(card_->InterruptCount(drv::kIrqLocal1), 2u);

    // With the PCI enable cleared, a raise on the enabled Local2 source is not delivered.
    m().InterruptDisable(drv::kIrqPci);
    m().InterruptEnable(drv::kIrqLocal2);
    card_->RaiseLocalInterrupt(2);
    EXPECT_EQ(card_->InterruptCount(drv::kIrqLocal2), 0u);
}

// Each DMA test starts with channel 0 open and its done interrupt enabled, so completions can be
// counted. Host turns a pointer into the 64-bit host address the transfer calls take.
class DmaTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ASSERT_EQ(m().DmaOpen(0), drv::kSuccess);
        m().InterruptEnable(drv::kIrqPci | drv::IrqDmaDone(0));
    }
    std::uint64_t Host(void* p) { return reinterpret_cast<std::uintptr_t>(p); }
};

TEST_F(DmaTest, TransferCompletesWhenTheOwnerRunsAndSignalsDone) {
    // The bytes hold i*7 truncated to a byte, so a misplaced or dropped byte shows up in the final
    // compare.
    std::vector<std::uint8_t> frame(829440);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>(i * 7);
    }
    // Direction 0 moves host data to card memory at 0x100000. The direction 1 transfer below moves
    // it back, so the round trip checks both copies.
    ASSERT_EQ(m().DmaTransfer(0, Host(frame.data()), 0x100000, 829440, 0), drv::kSuccess);
    // nothing moves before the model runs: completion is asynchronous
    EXPECT_EQ(m().DmaStatus(0), drv::kDmaInProgress);
    EXPECT_TRUE(card_->DmaChannel(0).busy);
    // A request on a busy channel is refused with the in-progress status and logged as kBusy. That
    // is why it comes first in the log: the first transfer is logged only when it completes.
    EXPECT_EQ(m().DmaTransfer(0, Host(frame.data()), 0, 4, 0), drv::kDmaInProgress);
    ASSERT_EQ(RunOwner(), 1);
    EXPECT_EQ(m().DmaStatus(0), drv::kSuccess);
    EXPECT_TRUE(card_->DmaChannel(0).done);
    EXPECT_EQ(card_->InterruptCount(drv::IrqDmaDone(0)), 1u);

    std::vector<std::uint8_t> back(829440);
    ASSERT_EQ(m().DmaTransfer(0, Host(back.data()), 0x100000, 829440, 1), drv::kSuccess);
    EXPECT_FALSE(card_->DmaChannel(0).done); // cleared by the new transfer
    ASSERT_EQ(RunOwner(), 1);
    EXPECT_EQ(back, frame);
    EXPECT_EQ(card_->InterruptCount(drv::IrqDmaDone(0)), 2u);

    // entries in the order things happened: the refused request, then the two completions
    auto log = card_->DmaTransfers();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].outcome, DmaOutcome::kBusy);
    EXPECT_EQ(log[1].outcome, DmaOutcome::kCompleted);
    EXPECT_EQ(log[1].direction, 0u);
    EXPECT_EQ(log[1].cardAddress, 0x100000u);
    EXPECT_EQ(log[1].bytes, 829440u);
    EXPECT_EQ(log[2].outcome, DmaOutcome::kCompleted);
    EXPECT_EQ(log[2].direction, 1u);
    // The channel's completed-transfer register counts both completions, not the refused request.
    EXPECT_EQ(card_->BridgeRegister(regs::DmaRegister(0, regs::kDmaCompleted)), 2u);
}

// Each case breaks one rule. Channel 4 does not exist, channel 1 exists but is not open, host
// address 0 is null, and zero bytes or direction 2 are refused. 16 bytes at size-8 run past BAR 2
// memory, and 0xFFFFFFF0 plus 0x20 wraps in 32 bits. Afterwards the channel is idle and RunOwner
// finds nothing, so no refused request was queued.
TEST_F(DmaTest, RequestsAreCheckedBeforeAnythingMoves) {
    std::uint8_t buf[16] = {};
    struct Case {
        std::uint32_t channel;
        std::uint64_t host;
        std::uint32_t card, bytes, direction, status;
    } cases[] = {
        {4, Host(buf), 0, 16, 0, drv::kInvalidChannel},
        {1, Host(buf), 0, 16, 0, drv::kChannelClosed},
        {0, 0, 0, 16, 0, drv::kNullParameter},
        {0, Host(buf), 0, 0, 0, drv::kInvalidAccess},
        {0, Host(buf), 0, 16, 2, drv::kInvalidAccess},
        {0, Host(buf), regs::kBar2Size - 8, 16, 1, drv::kInvalidAddress},
        {0, Host(buf), 0xFFFFFFF0, 0x20, 1, drv::kInvalidAddress},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m().DmaTransfer(c.channel, c.host, c.card, c.bytes, c.direction), c.status)
            << "channel " << c.channel << " card " << std::hex << c.card;
    }
    EXPECT_EQ(m().DmaStatus(0), drv::kSuccess);
    EXPECT_EQ(RunOwner(), 0);
}

TEST_F(DmaTest, FaultsRefuseLoseOrDelayCompletion) {
    std::uint32_t word = 0x12345678;
    card_->SetDmaFault(0, DmaFault::kRefuse);
    // kRefuse fails the request at once and leaves the channel idle.
    EXPECT_EQ(m().DmaTransfer(0, Host(&word), 0, 4, 0), drv::kTransferRefused);
    EXPECT_EQ(m().DmaStatus(0), drv::kSuccess);

    card_->SetDmaFault(0, DmaFault::kNeverComplete);
    ASSERT_EQ(m().DmaTransfer(0, Host(&word), 0, 4, 0), drv::kSuccess);
    // With kNeverComplete the transfer is not due even after ten seconds. Only the abort ends it,
    // at once because no abort delay is set, and it marks the channel aborted.
    card_->StepNs(10'000 * kMs);
    EXPECT_EQ(RunOwner(), 0);
    EXPECT_EQ(m().DmaStatus(0), drv::kDmaInProgress);
    ASSERT_EQ(m().DmaControl(0, drv::kDmaAbort), drv::kSuccess);
    EXPECT_EQ(m().DmaStatus(0), drv::kSuccess);
    EXPECT_TRUE(card_->DmaChannel(0).aborted);

    card_->SetDmaFault(0, DmaFault::kLate, 5 * kMs);
    ASSERT_EQ(m().DmaTransfer(0, Host(&word), 0, 4, 0), drv::kSuccess);
    // kLate with 5 ms: at 4 ms the transfer is not yet due, at exactly 5 ms it is, and the copied
    // word then appears at card address 0.
    card_->StepNs(4 * kMs);
    EXPECT_EQ(RunOwner(), 0);
    card_->StepNs(1 * kMs);
    EXPECT_EQ(RunOwner(), 1);
    std::uint32_t onCard = 0;
    card_->ReadMemory(0, &onCard, 4);
    EXPECT_EQ(onCard, word);

    // The log has one entry per accepted or refused request, in order: refused, aborted,
    // completed.
    auto log = card_->DmaTransfers();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].outcome, DmaOutcome::kRefused);
    EXPECT_EQ(log[1].outcome, DmaOutcome::kAborted);
    EXPECT_EQ(log[2].outcome, DmaOutcome::kCompleted);
}

TEST_F(DmaTest, SlowAbortLetsADueTransferFinishButNotALaterOne) {
    std::uint32_t word = 0xABCD;
    // From here an abort on channel 0 takes effect 10 ms after it is issued; until then the
    // channel stays in progress.
    card_->SetAbortDelay(0, 10 * kMs);

    // due before the engine stops: it completes
    card_->SetDmaFault(0, DmaFault::kLate, 5 * kMs);
    ASSERT_EQ(m().DmaTransfer(0, Host(&word), 0x40, 4, 0), drv::kSuccess);
    m().DmaControl(0, drv::kDmaAbort);
    EXPECT_EQ(m().DmaStatus(0), drv::kDmaInProgress);
    // The transfer is due at 5 ms, before the abort takes effect at 10 ms, so RunOwner still moves
    // it and the channel ends idle.
    card_->StepNs(5 * kMs);
    EXPECT_EQ(RunOwner(), 1);
    EXPECT_EQ(m().DmaStatus(0), drv::kSuccess);

    // due after the engine stops: it is dropped when the abort takes effect
    card_->SetDmaFault(0, DmaFault::kLate, 20 * kMs);
    ASSERT_EQ(m().DmaTransfer(0, Host(&word), 0x80, 4, 0), drv::kSuccess);
    m().DmaControl(0, drv::kDmaAbort);
    // This transfer is due at 20 ms, after the abort's 10 ms. The status stays in progress at 9 ms
    // and turns idle at exactly 10 ms.
    card_->StepNs(9 * kMs);
    EXPECT_EQ(m().DmaStatus(0), drv::kDmaInProgress);
    card_->StepNs(1 * kMs);
    EXPECT_EQ(m().DmaStatus(0), drv::kSuccess);
    // By now the dropped transfer would have been due, yet RunOwner finds nothing. Card address
    // 0x80, never written before, still reads zero.
    card_->StepNs(20 * kMs);
    EXPECT_EQ(RunOwner(), 0);
    std::uint32_t onCard = 0;
    card_->ReadMemory(0x80, &onCard, 4);
    EXPECT_EQ(onCard, 0u);
}

TEST_F(DmaTest, BusyChannelCannotCloseUntilReset) {
    std::uint32_t word = 1;
    card_->SetDmaFault(0, DmaFault::kNeverComplete);
    ASSERT_EQ(m().DmaTransfer(0, Host(&word), 0, 4, 0), drv::kSuccess);
    // While the never-completing transfer runs, both closing and reopening the channel are
    // refused. Reset ends the transfer, after which close succeeds.
    EXPECT_EQ(m().DmaClose(0), drv::kDmaInProgress);
    EXPECT_EQ(m().DmaOpen(0), drv::kDmaInProgress);
    ASSERT_EQ(m().Reset(), drv::kSuccess);
    EXPECT_EQ(m().DmaClose(0), drv::kSuccess);
    // On a closed channel, status, close and control all report that the channel is closed.
    EXPECT_EQ(m().DmaStatus(0), drv::kChannelClosed);
    EXPECT_EQ(m().DmaClose(0), drv::kChannelClosed);
    EXPECT_EQ(m().DmaControl(0, drv::kDmaStart), drv::kChannelClosed);
    ASSERT_EQ(m().DmaOpen(0), drv::kSuccess);
    // Command 1 is not a known control command and fails, while start, resume and abort succeed on
    // an idle open channel.
    EXPECT_EQ(m().DmaControl(0, 1), drv::kFailed);
    for (std::uint32_t cmd : {drv::kDmaStart, drv::kDmaResume, drv::kDmaAbort}) {
        EXPECT_EQ(m().DmaControl(0, cmd), drv::kSuccess);
    }
    // The 7 and 2 at bytes 8 and 10 land in the low and high 16-bit halves of the mode register,
    // next to the open flag set by DmaOpen.
    std::uint8_t props[12] = {0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 2, 0};
    ASSERT_EQ(m().DmaSetProperties(0, props), drv::kSuccess);
    EXPECT_EQ(card_->BridgeRegister(regs::DmaRegister(0, regs::kDmaMode)),
              regs::kDmaModeOpen | 0x00020007u);
}

TEST_F(DmaTest, TransferOfADeadOwnerEndsAtTheNextAbortOrReset) {
    // The owner dies after starting a transfer that never completes, or half
    // way through moving its data; the card must not stay busy for good.
    enum Stop { kAbort, kReset };
    struct Case {
        const char* name;
        bool claimed; // the owner had begun to move the data
        Stop stop;
    } cases[] = {
        {"waiting, abort", false, kAbort},
        {"waiting, reset", false, kReset},
        {"moving, abort", true, kAbort},
        {"moving, reset", true, kReset},
    };
    static std::uint32_t word = 0x600DF00D;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Waiting cases use kNeverComplete, so the transfer is never due. Moving cases use kNone,
        // so the transfer is due at once and the child can claim it.
        card_->SetDmaFault(0, c.claimed ? DmaFault::kNone : DmaFault::kNeverComplete);
        // fork makes a second process on the same card. The child starts the transfer and, in
        // moving cases, claims it, then exits without copying or finishing.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // _exit leaves without running exit handlers or destructors, so the child neither destroys
        // the fixture's card nor runs gtest's shutdown. Exit status 0 means every step the child
        // took succeeded.
        if (child == 0) {
            // The card's block is shared memory: the child is another owner.
            bool ok = m().DmaTransfer(0, Host(&word), 0x40, 4, 0) == drv::kSuccess;
            if (ok && c.claimed) {
                ok = m().ClaimDueTransfers().size() == 1; // and dies before the copy
            }
            ::_exit(ok ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The transfer outlives its owner: the channel is still in progress after the child has
        // gone, and RunOwner here claims nothing.
        ASSERT_EQ(m().DmaStatus(0), drv::kDmaInProgress);
        EXPECT_EQ(RunOwner(), 0); // not this process's transfer to move

        // An abort frees the channel at once. On the reset path, close is refused first, which
        // shows the channel was still busy; after Reset it closes and is reopened for the next
        // case.
        if (c.stop == kAbort) {
            ASSERT_EQ(m().DmaControl(0, drv::kDmaAbort), drv::kSuccess);
            EXPECT_EQ(m().DmaStatus(0), drv::kSuccess);
        } else {
            ASSERT_EQ(m().DmaClose(0), drv::kDmaInProgress);
            ASSERT_EQ(m().Reset(), drv::kSuccess);
            EXPECT_EQ(m().DmaClose(0), drv::kSuccess);
            ASSERT_EQ(m().DmaOpen(0), drv::kSuccess);
        }
        // Either way, the channel records the transfer as aborted.
        EXPECT_TRUE(card_->DmaChannel(0).aborted);
        // the channel serves this process again
        card_->SetDmaFault(0, DmaFault::kNone);
        ASSERT_EQ(m().DmaTransfer(0, Host(&word), 0x80, 4, 0), drv::kSuccess);
        EXPECT_EQ(RunOwner(), 1);
    }
}

// Two reads without a step return the same time, and a 40 ms step adds exactly 40 ms. Back on the
// host clock, time continues from where manual time stood; the one-second upper bound leaves room
// for a slow run.
TEST_F(ModelTest, ManualClockStandsStillAndStepsExactly) {
    std::uint64_t t0 = card_->NowNs();
    EXPECT_EQ(card_->NowNs(), t0);
    card_->StepNs(40 * kMs);
    EXPECT_EQ(card_->NowNs(), t0 + 40 * kMs);
    card_->SetManualClock(false);
    std::uint64_t t1 = card_->NowNs();
    EXPECT_GE(t1, t0 + 40 * kMs); // the host clock goes on from where manual time stood
    EXPECT_LT(t1, t0 + 40 * kMs + 1000 * kMs);
}

// Accesses(before) returns only entries after the sequence number taken first, so exactly these
// three calls appear. They are the register write, the BAR 3 write with its value, and the BAR 3
// read at 0x2000, which is logged even though refused. Their sequence numbers are consecutive.
TEST_F(ModelTest, AccessLogRecordsWhatTheCardSaw) {
    std::uint64_t before = card_->LastAccessSeq();
    std::uint32_t v = 7;
    m().RegisterWrite(regs::kUserPins, 0);
    m().BarWrite(3, 0x10, drv::kWidth32, 0, &v, 4);
    m().BarRead(3, 0x2000, drv::kWidth32, 0, &v, 4);
    auto log = card_->Accesses(before);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].space, AccessSpace::kBridgeRegister);
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[0].offset, regs::kUserPins);
    EXPECT_EQ(log[1].space, AccessSpace::kBarSpace);
    EXPECT_EQ(log[1].bar, 3);
    EXPECT_EQ(log[1].value, 7u);
    EXPECT_EQ(log[1].status, drv::kSuccess);
    EXPECT_FALSE(log[2].write);
    EXPECT_EQ(log[2].status, drv::kInvalidAddress);
    EXPECT_EQ(log[2].seq, log[1].seq + 1);
}

} // namespace
