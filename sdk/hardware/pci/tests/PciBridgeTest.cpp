// The PCI bridge family against the simulated card (and, for the paths the
// card never takes, against scriptable fake drivers): selection, the DMA
// mutexes shared between processes, DMA transfers and their recovery,
// interrupts, registers, the host chipset and the no-card mode.
#include "hardware/pci/PciBridge.h"
#include "CardSimTest.h"
#include "FakeDriver.h"
#include "PciTestPattern.h"
#include "hardware/base/LogFile.h"
#include "hardware/pci/PciConfigAccess.h"

#include "cardsim/control.h"
#include "cardsim/driver.h"
#include "cardsim/regs.h"

#include "os/handles.h"
#include "os/sync.h"

#include "os/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using cardsimtest::Child;
using cardsimtest::SimulatedCards;
using cardsimtest::TempDir;
using cardsimtest::WaitFor;
using pcitest::DeviceKey;
using pcitest::ScopedFake;
namespace regs = cardsim::regs;

// Unit for the simulated card's delays: a count of milliseconds is multiplied by kMs, so 100 * kMs
// means 100 ms.
constexpr std::uint64_t kMs = 1'000'000;

// Each test owns at most one bridge and one set of simulated cards. TearDown closes the bridge
// before dropping the cards, then clears the 64-bit query override, so no test leaves its override
// behind.
class BridgeTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (bridge_) {
            bridge_->Close();
            bridge_.reset();
        }
        cards_.reset();
        // This undoes the query that StockDriverPathsOn64BitWindows installs.
        SetPciWow64QueryForTesting(nullptr);
    }

    // Installs cards and opens card `card` as the card open would.
    CVx7000castPciBridge* Open(const std::string& text = "", int card = 0) {
        // Cards are installed before the bridge exists so the count finds them. The order is
        // count, select, open, because SelectCard places the card number using the per-entry
        // counts that GetTotalCardNumber fills.
        cards_ = std::make_unique<SimulatedCards>(text);
        bridge_ = std::make_unique<CVx7000castPciBridge>();
        int count = 0;
        EXPECT_EQ(bridge_->GetTotalCardNumber(&count), 1);
        // count must exceed card; for example, card 1 needs "cards = 2".
        EXPECT_GT(count, card);
        EXPECT_EQ(bridge_->SelectCard(card), 1);
        EXPECT_EQ(bridge_->Open(), 1);
        return bridge_.get();
    }

    // The board's bring-up of the DMA channels, as the creator runs it.
    void BringUpDma() {
        // For each channel the order is: enable its interrupt, open the channel, register for its
        // interrupt.
        for (int ch : {0, 1}) {
            ASSERT_EQ(bridge_->EnableDmaInterrupt(ch), 1);
            ASSERT_EQ(bridge_->OpenDmaChannel(ch), 1);
            ASSERT_EQ(bridge_->RegisterDmaInterrupt(ch), 1);
        }
    }

    // Runs a whole transfer as a user does: take the channel's cross-process mutex, start the
    // transfer, wait for its completion interrupt, then release. It returns 1 only if lock,
    // transfer and wait all succeed, and it releases the mutex even when the transfer or the wait
    // fails. Direction 0 copies the buffer to card memory and direction 1 reads card memory into
    // it, as the round trip below shows.
    int Dma(int ch, void* buffer, unsigned address, unsigned bytes, int direction) {
        if (!bridge_->LockDma(ch)) {
            return 0;
        }
        int ok = bridge_->DmaTransfer(ch, buffer, address, bytes, direction);
        if (ok) {
            ok = bridge_->WaitDmaInterrupt(ch);
        }
        bridge_->UnlockDma(ch);
        return ok;
    }

    // Every line written to the log so far, without the time stamps.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        // The log folder exists only for this fixture, so every file in it belongs to this test.
        // Each line loses everything up to the first " : ", so "stamp : PlxPciBridge - ..."
        // becomes "PlxPciBridge - ...". Lines without that separator are kept whole.
        for (const auto& entry : std::filesystem::directory_iterator(logs_.path())) {
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line)) {
                size_t sep = line.find(" : ");
                lines.push_back(sep == std::string::npos ? line : line.substr(sep + 3));
            }
        }
        return lines;
    }

    // Points the log output at a temporary folder, through the named environment variable, for the
    // test's duration.
    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    std::unique_ptr<SimulatedCards> cards_;
    std::unique_ptr<CVx7000castPciBridge> bridge_;
};

// Builds one object of each class level and checks the id table entry and the selection fields
// that each constructor leaves. At the two card levels, the table entry holds the card's ids,
// while the selected ids still start as the bridge chip's. The search replaces those selected ids
// later, as the next test shows.
TEST_F(BridgeTest, EachLevelSetsItsConstructionValues) {
    CPciBridge base;
    CPlxPciBridge plx;
    CPlxPex8311 pex;
    CVx7000dxPciBridge dx;
    CVx7000castPciBridge cast;
    struct Case {
        const char* name;
        CPciBridge* bridge;
        int entryVendor, entryDevice, entryCard, selectedVendor, selectedDevice;
    } cases[] = {
        {"CPciBridge", &base, 0, 0, 0, 0, 0},
        {"CPlxPciBridge", &plx, 0x10B5, 0, 0, 0x10B5, 0},
        {"CPlxPex8311", &pex, 0x10B5, 0, 0, 0x10B5, 0x8311},
        {"CVx7000dxPciBridge", &dx, 0x544E, 0x7A00, 0x7A00, 0x10B5, 0x8311},
        {"CVx7000castPciBridge", &cast, 0x544E, 0x7A00, 0x7A00, 0x10B5, 0x8311},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bridge->m_iIdEntryCount, 1);
        EXPECT_EQ(c.bridge->m_astIdTable[0].iVendorId, c.entryVendor);
        EXPECT_EQ(c.bridge->m_astIdTable[0].iDeviceId, c.entryDevice);
        EXPECT_EQ(c.bridge->m_astIdTable[0].iCardId, c.entryCard);
        EXPECT_EQ(c.bridge->m_iSelectedVendorId, c.selectedVendor);
        EXPECT_EQ(c.bridge->m_iSelectedDeviceId, c.selectedDevice);
        EXPECT_EQ(c.bridge->m_iSelectedCardId, 0);
        EXPECT_EQ(c.bridge->m_iSelectedIndex, 0);
        EXPECT_EQ(c.bridge->m_iCardIndex, 0);
        EXPECT_EQ(c.bridge->m_bSimulation, 0);
        EXPECT_EQ(c.bridge->m_aiEntryCardCount[0], 0);
    }
    // the interface level succeeds at everything but counting
    int count = -1;
    // The interface level cannot count cards (0), but it answers 1 to the DMA calls without doing
    // anything.
    EXPECT_EQ(base.GetTotalCardNumber(&count), 0);
    EXPECT_EQ(base.DmaTransfer(0, nullptr, 0, 0, 0), 1);
    EXPECT_EQ(base.WaitDmaInterrupt(0), 1);
    EXPECT_EQ(plx.m_bRegisterWindowMapped, 0);
    EXPECT_EQ(plx.m_pDevice->uiTag, 0u);
    EXPECT_EQ(plx.m_hDmaMutex[0], nullptr);
    EXPECT_EQ(plx.SetUserOutput(0, 1), 1);
    int untouched = 7;
    // At the PLX level, GetUserInput succeeds without writing its output, so the 7 remains.
    EXPECT_EQ(plx.GetUserInput(0, &untouched), 1);
    EXPECT_EQ(untouched, 7);
    EXPECT_EQ(cast.Reserved1(3), 1);
    EXPECT_EQ(cast.Reserved2(3), 1);
}

TEST_F(BridgeTest, SelectionNamesTheDmaMutexesAfterTheCardIndex) {
    // Opening card 1 of two sets both the entry-relative and the overall index to 1, and points
    // the key at that card's bus.
    CVx7000castPciBridge* b = Open("cards = 2", 1);
    EXPECT_EQ(b->m_aiEntryCardCount[0], 2);
    EXPECT_EQ(b->m_iSelectedIndex, 1);
    EXPECT_EQ(b->m_iCardIndex, 1);
    EXPECT_EQ(b->m_iSelectedVendorId, 0x544E);
    EXPECT_EQ(b->m_iSelectedDeviceId, 0x7A00);
    EXPECT_EQ(b->m_stKey.ucBus, regs::CardBus(1));
    // The mutexes must exist by name after Open so that other processes can open them. The numbers
    // in the names equal the selected vendor and device ids in decimal (0x544E is 21582, 0x7A00 is
    // 31232), followed by the card index 1.
    for (const char* name :
         {"TarnelPciBridgeDma0Mutex_21582_31232_1", "TarnelPciBridgeDma1Mutex_21582_31232_1"}) {
        os::HANDLE m = os::OpenMutexA(os::SYNCHRONIZE, os::FALSE, name);
        EXPECT_NE(m, nullptr) << name;
        os::CloseHandle(m);
    }
    EXPECT_EQ(b->Open(), 0); // already open
    // With two cards only 0 and 1 are valid; 16, 2 and -1 are refused.
    EXPECT_EQ(b->SelectCard(16), 0);
    EXPECT_EQ(b->SelectCard(2), 0);
    EXPECT_EQ(b->SelectCard(-1), 0);

    // entries without cards are skipped when the card number is placed
    CVx7000castPciBridge two;
    // Entry 0's ids match none of the two simulated cards, so its count stays 0. Card 1 then falls
    // into entry 1, whose card id becomes the selected one, while the overall card index stays 1.
    two.m_astIdTable[0] = {0x7A10, 0x544E, 0x7A10};
    two.m_astIdTable[1] = {0x7A00, 0x544E, 0x7A00};
    two.m_iIdEntryCount = 2;
    int count = 0;
    ASSERT_EQ(two.GetTotalCardNumber(&count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(two.m_aiEntryCardCount[0], 0);
    EXPECT_EQ(two.m_aiEntryCardCount[1], 2);
    ASSERT_EQ(two.SelectCard(1), 1);
    EXPECT_EQ(two.m_iSelectedCardId, 0x7A00);
    EXPECT_EQ(two.m_iCardIndex, 1);
}

TEST_F(BridgeTest, DevicesOfTheStockDmaDriverAreNeverTaken) {
    // No simulated cards are installed, so the only device visible is the one served under the
    // stock DMA driver's name. Counting, finding and selecting must all ignore it, even though its
    // ids are the card's.
    cards_ = std::make_unique<SimulatedCards>("cards = 0");
    ScopedFake plxDma("PlxDma_v631-0");
    plxDma->devices.push_back(DeviceKey(0x544E, 0x7A00, 5, 0));
    CVx7000castPciBridge b;
    EXPECT_EQ(b.FindCard(0, 0), 0);
    int count = 9;
    EXPECT_EQ(b.GetTotalCardNumber(&count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(b.SelectCard(0), 0);
}

TEST_F(BridgeTest, FrameGoesToCardMemoryAndBackAlsoSeenFromAnotherProcess) {
    Open();
    BringUpDma();
    auto card = cards_->Attach(0);
    // 829440 bytes are written to card memory on channel 0 and read back on channel 1. Reading the
    // card's memory directly then shows the data really reached the card.
    std::vector<std::uint8_t> frame(829440), back(829440);
    pcitest::FillPattern(frame, 1);
    ASSERT_EQ(Dma(0, frame.data(), 0x100000, 829440, 0), 1);
    ASSERT_EQ(Dma(1, back.data(), 0x100000, 829440, 1), 1);
    EXPECT_EQ(back, frame);
    std::vector<std::uint8_t> onCard(829440);
    card->ReadMemory(0x100000, onCard.data(), onCard.size());
    EXPECT_EQ(onCard, frame);

    // A second process opens the same card, registers for its interrupts and reads the same
    // region. Matching checksums show that it sees the same memory. It then writes pattern 7 at
    // 0x300000 on channel 1, and this process reads that back on channel 0.
    Child child(PCI_CHILD, {});
    ASSERT_TRUE(child.started());
    child.Send("open 0");
    ASSERT_EQ(child.ReadLine(), "ok");
    child.Send("register");
    ASSERT_EQ(child.ReadLine(), "ok");
    child.Send("read 0 0x100000 829440");
    // "sum " followed by 16 hex digits fits easily in 32 bytes.
    char expected[32];
    std::snprintf(expected, sizeof(expected), "sum %016llx",
                  static_cast<unsigned long long>(pcitest::Checksum(frame)));
    EXPECT_EQ(child.ReadLine(), expected);
    child.Send("write 1 0x300000 829440 7");
    ASSERT_EQ(child.ReadLine(), "ok");
    ASSERT_EQ(Dma(0, back.data(), 0x300000, 829440, 1), 1);
    std::vector<std::uint8_t> seven(829440);
    pcitest::FillPattern(seven, 7);
    EXPECT_EQ(back, seven);
    child.Send("close");
    EXPECT_EQ(child.ReadLine(), "ok");
    child.Send("exit");
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(BridgeTest, LostCompletionTimesOutAbortsAndReports) {
    Open();
    BringUpDma();
    auto card = cards_->Attach(0);
    // The transfer on channel 0 is never finished by the card, so DmaTransfer's own wait must time
    // out and abort the channel.
    card->SetDmaFault(0, cardsim::DmaFault::kNeverComplete);
    // The abort takes effect a little after the command, as an engine's does: the channel is
    // still busy when the last state is reported, and only the wait for the confirmation sees
    // it idle.
    card->SetAbortDelay(0, 100 * kMs);
    std::vector<std::uint8_t> buffer(4096);
    // DmaTransfer is called directly so that its return value reports the timeout, without a
    // separate wait.
    ASSERT_EQ(bridge_->LockDma(0), 1);
    EXPECT_EQ(bridge_->DmaTransfer(0, buffer.data(), 0, 4096, 1), 0);
    EXPECT_FALSE(card->DmaChannel(0).busy); // the abort is confirmed before the return
    EXPECT_TRUE(card->DmaChannel(0).aborted);
    // The delay is cleared before the next use, so later transfers on channel 0 are not slowed by
    // it.
    card->SetAbortDelay(0, 0);
    EXPECT_EQ(bridge_->UnlockDma(0), 1);

    // The lines are a failure line and five status lines. Because the comparison is exact, a
    // confirmed abort must add no "DmaAbort not confirmed" line, unlike the unconfirmed abort
    // further down.
    std::vector<std::string> expected = {
        "PlxPciBridge - DmaTransfer - 1 - Failed - ApiWaitTimeout -532",
        "PlxPciBridge - PlxPci_DmaStatus - 1 - Status - PA 21a -538",
        "PlxPciBridge - PlxPci_DmaStatus - 1 - Status -PB 21a -538",
        "PlxPciBridge - PlxPci_DmaStatus - 1 - Status -PC 21a -538",
        "PlxPciBridge - PlxPci_DmaStatus - 1 - Status -PD 21a -538",
        "PlxPciBridge - PlxPci_DmaStatus - 1 - Status -PE 21a -538",
    };
    EXPECT_EQ(LogLines(), expected);

    // the next transfer starts afresh
    card->SetDmaFault(0, cardsim::DmaFault::kNone);
    EXPECT_EQ(Dma(0, buffer.data(), 0, 4096, 0), 1);
}

// Three timings of a transfer that outlasts the 1000 ms wait; data may land before DmaTransfer
// returns, but never after it. In the first case, the card finishes at 1300 ms, before the abort
// ends near 1600 ms, so the data arrives. In the second, the abort ends near 1300 ms, before the
// 1800 ms due time, so nothing arrives. In the third, the abort is never confirmed and a line
// reports it.
TEST_F(BridgeTest, CallerBufferIsNotWrittenAfterATimedOutTransferReturns) {
    struct Case {
        const char* name;
        cardsim::DmaFault fault;
        std::uint64_t completesMs, abortTakesMs;
        bool dataArrives; // before the return, or never
        bool confirmed;
    } cases[] = {
        // due after the 1000 ms wait gave up, before the slow abort took effect
        {"completes while the abort takes effect", cardsim::DmaFault::kLate, 1300, 600, true, true},
        // due after the abort took effect (about 1300 ms)
        {"dropped when the abort takes effect", cardsim::DmaFault::kLate, 1800, 300, false, true},
        {"abort never confirmed", cardsim::DmaFault::kNeverComplete, 0, 5000, false, false},
    };
    Open();
    BringUpDma();
    auto card = cards_->Attach(0);
    std::vector<std::uint8_t> pattern(65536);
    pcitest::FillPattern(pattern, 3);
    card->WriteMemory(0x200000, pattern.data(), pattern.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        card->SetDmaFault(0, c.fault, c.completesMs * kMs);
        card->SetAbortDelay(0, c.abortTakesMs * kMs);
        std::vector<std::uint8_t> buffer(65536, 0);
        // Counting the lines first lets the check see only what this case added.
        size_t linesBefore = LogLines().size();
        EXPECT_EQ(bridge_->DmaTransfer(0, buffer.data(), 0x200000, 65536, 1), 0);
        // The copy taken at return is the reference: any later write by the card would make buffer
        // differ from it.
        std::vector<std::uint8_t> atReturn = buffer;
        EXPECT_EQ(atReturn == pattern, c.dataArrives);
        // A channel still busy after the return means the abort was not confirmed.
        EXPECT_EQ(card->DmaChannel(0).busy, !c.confirmed);
        auto lines = LogLines();
        bool reported = lines.size() > linesBefore &&
                        lines.back().find("DmaAbort not confirmed") != std::string::npos;
        EXPECT_EQ(reported, !c.confirmed);
        if (c.confirmed) {
            // past the time the transfer was due: nothing lands any more
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            EXPECT_EQ(buffer, atReturn);
        } else {
            // let the engine stop before the next case
            card->SetAbortDelay(0, 0);
            // This control request goes straight through the API, with no delay left, so the
            // channel goes idle before the next case.
            PlxPci_DmaControl(bridge_->m_pDevice, 0, 3);
            EXPECT_TRUE(WaitFor([&] { return !card->DmaChannel(0).busy; }));
        }
    }
}

// Drives DmaTransfer against a fake and records the control requests that each failure produces. A
// timeout sends commands 0, 0, 2, 3. A transfer still in progress sends 3 alone. A plain failure
// sends none.
TEST_F(BridgeTest, ProbeAndAbortSequencesAsTheDriverSeesThem) {
    cards_ = std::make_unique<SimulatedCards>("cards = 0");
    ScopedFake fake("VX7KCAST_v631-0");
    fake->devices.push_back(DeviceKey(0x544E, 0x7A00, 2, 0));
    // Every status query reports the channel as still busy, so the timeout case never sees its
    // abort confirmed and logs the extra line checked below.
    fake->status[PCI_IOCTL_DMA_STATUS] = PciStatusDmaInProgress;
    bridge_ = std::make_unique<CVx7000castPciBridge>();
    int count = 0;
    ASSERT_EQ(bridge_->GetTotalCardNumber(&count), 1);
    ASSERT_EQ(bridge_->SelectCard(0), 1);
    ASSERT_EQ(bridge_->Open(), 1);

    struct Case {
        std::uint32_t transferStatus;
        std::vector<std::uint64_t> commands;
        std::vector<std::string> lines;
    } cases[] = {
        {PciStatusWaitTimeout,
         {0, 0, 2, 3},
         {"PlxPciBridge - DmaTransfer - 1 - Failed - ApiWaitTimeout -532",
          "PlxPciBridge - PlxPci_DmaStatus - 1 - Status - PA 21a -538",
          "PlxPciBridge - PlxPci_DmaStatus - 1 - Status -PB 21a -538",
          "PlxPciBridge - PlxPci_DmaStatus - 1 - Status -PC 21a -538",
          "PlxPciBridge - PlxPci_DmaStatus - 1 - Status -PD 21a -538",
          "PlxPciBridge - PlxPci_DmaStatus - 1 - Status -PE 21a -538"}},
        {PciStatusDmaInProgress,
         {3},
         {"PlxPciBridge - DmaTransfer - 1 - Failed - ApiDmaInProgress -538",
          "PlxPciBridge - PlxPci_DmaStatus - 1 - Status -A  21a -538",
          "PlxPciBridge - PlxPci_DmaStatus - 1 - Status -B 21a -538"}},
        {PciStatusFailed, {}, {"PlxPciBridge - DmaTransfer - 1 - Failed - 201 -513"}},
    };
    for (const auto& c : cases) {
        fake->status[PCI_IOCTL_DMA_TRANSFER] = c.transferStatus;
        size_t before = fake->Requests().size();
        size_t linesBefore = LogLines().size();
        std::uint8_t buffer[16];
        // Channel 1, card address 0x40, 16 bytes and direction 7; the request must carry direction
        // 1.
        EXPECT_EQ(bridge_->DmaTransfer(1, buffer, 0x40, 16, 7), 0);
        std::vector<std::uint64_t> commands;
        auto requests = fake->Requests();
        for (size_t i = before; i < requests.size(); ++i) {
            if (requests[i].code == PCI_IOCTL_DMA_CONTROL) {
                commands.push_back(requests[i].block.ullValue1);
                // The channel travels in ullValue0 and the command in ullValue1.
                EXPECT_EQ(requests[i].block.ullValue0, 1u);
            }
            if (requests[i].code == PCI_IOCTL_DMA_TRANSFER) {
                EXPECT_EQ(requests[i].block.params.transfer.uiDirection, 1u); // any non-zero
                EXPECT_EQ(requests[i].block.params.transfer.uiCardAddress, 0x40u);
            }
        }
        EXPECT_EQ(commands, c.commands) << c.transferStatus;
        auto lines = LogLines();
        // Only the lines logged by this call are compared.
        std::vector<std::string> added(lines.begin() + static_cast<long>(linesBefore), lines.end());
        // the abort that is never confirmed adds its own line at the end
        if (c.transferStatus == PciStatusWaitTimeout) {
            ASSERT_EQ(added.size(), c.lines.size() + 1);
            EXPECT_NE(added.back().find("DmaAbort not confirmed"), std::string::npos);
            added.pop_back();
        }
        EXPECT_EQ(added, c.lines);
    }
}

// The child holds channel 0's mutex. A thread here blocks on it while channel 1 stays free, which
// shows the mutexes are per channel and shared between processes.
TEST_F(BridgeTest, DmaMutexIsSharedPerChannelBetweenProcesses) {
    Open();
    Child child(PCI_CHILD, {});
    ASSERT_TRUE(child.started());
    child.Send("open 0");
    ASSERT_EQ(child.ReadLine(), "ok");
    child.Send("lock 0");
    ASSERT_EQ(child.ReadLine(), "locked 1");

    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        if (bridge_->LockDma(0)) {
            acquired = true;
            bridge_->UnlockDma(0);
        }
    });
    // the other channel is free meanwhile
    EXPECT_EQ(bridge_->LockDma(1), 1);
    EXPECT_EQ(bridge_->UnlockDma(1), 1);
    // Waiting until the thread is really blocked makes the next check meaningful. Without it,
    // acquired could be false only because the thread had not reached LockDma yet.
    ASSERT_TRUE(os::testing::WaitUntilBlocked(bridge_->m_hDmaMutex[0], 1, 10000));
    EXPECT_FALSE(acquired.load());
    // Releasing the mutex in the child must wake the waiting thread here.
    child.Send("unlock 0");
    EXPECT_EQ(child.ReadLine(), "unlocked 1");
    EXPECT_TRUE(WaitFor([&] { return acquired.load(); }));
    waiter.join();
    child.Send("exit");
    EXPECT_EQ(child.Wait(), 0);
}

// The child is killed while it holds channel 1's mutex. The next LockDma must still get the mutex
// instead of blocking on the dead holder.
TEST_F(BridgeTest, MutexOfAKilledHolderIsAcquired) {
    Open();
    Child child(PCI_CHILD, {});
    ASSERT_TRUE(child.started());
    child.Send("open 0");
    ASSERT_EQ(child.ReadLine(), "ok");
    child.Send("lock 1");
    ASSERT_EQ(child.ReadLine(), "locked 1");
    child.Kill();
    // Wait reports a death by signal as 128 plus the signal number.
    EXPECT_EQ(child.Wait(), 128 + SIGKILL);

    std::atomic<int> locked{-1};
    std::atomic<int> unlocked{-1};
    // Locking runs on a thread so that a hang becomes a test failure instead of a stuck test. On
    // that failure the thread is detached, because joining it would block.
    std::thread locker([&] {
        locked = bridge_->LockDma(1);
        unlocked = bridge_->UnlockDma(1);
    });
    if (!WaitFor([&] { return unlocked.load() != -1; })) {
        locker.detach();
        FAIL() << "LockDma blocked on the dead holder's mutex";
    }
    locker.join();
    EXPECT_EQ(locked.load(), 1);
    EXPECT_EQ(unlocked.load(), 1);
}

TEST_F(BridgeTest, BusyChannelIsResetAndClosedAgain) {
    Open();
    BringUpDma();
    auto card = cards_->Attach(0);
    // A transfer that never finishes keeps channel 0 busy. Closing the channel must still succeed,
    // and the reset it needs ends exactly one transfer as aborted.
    card->SetDmaFault(0, cardsim::DmaFault::kNeverComplete);
    std::uint32_t word = 0;
    stPciTransferParams record{};
    record.ullHostAddress = reinterpret_cast<std::uintptr_t>(&word);
    record.uiByteCount = 4;
    // Started through the API without a wait, so the channel is still busy when CloseDmaChannel
    // runs.
    ASSERT_EQ(PlxPci_DmaTransferUserBuffer(bridge_->m_pDevice, 0, &record, 0), PciStatusSuccess);
    ASSERT_TRUE(card->DmaChannel(0).busy);
    // Only transfers recorded after this sequence mark are inspected.
    std::uint64_t before = card->LastDmaSeq();
    EXPECT_EQ(bridge_->CloseDmaChannel(0), 1);
    EXPECT_FALSE(card->DmaChannel(0).open);
    auto log = card->DmaTransfers(before);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].outcome, cardsim::DmaOutcome::kAborted); // by the reset

    // the sequence as the driver sees it, and what a failed reset does
    bridge_->Close();
    bridge_.reset();
    card.reset();
    cards_.reset();
    cards_ = std::make_unique<SimulatedCards>("cards = 0");
    ScopedFake fake("VX7KCAST_v631-0");
    fake->devices.push_back(DeviceKey(0x544E, 0x7A00, 2, 0));
    bridge_ = std::make_unique<CVx7000castPciBridge>();
    int count = 0;
    bridge_->GetTotalCardNumber(&count);
    bridge_->SelectCard(0);
    ASSERT_EQ(bridge_->Open(), 1);
    // Each case gives the status of the first channel close, the reset and the second close. A
    // plain failure stops after the first close. A close that reports in progress triggers a reset
    // and then a second close, whose status decides the result. A failed reset ends the sequence
    // before that second close.
    struct Case {
        std::uint32_t firstClose, reset, secondClose;
        int result;
        std::vector<std::uint32_t> codes;
    } cases[] = {
        {PciStatusSuccess, PciStatusSuccess, PciStatusSuccess, 1, {PCI_IOCTL_DMA_CHANNEL_CLOSE}},
        {PciStatusFailed, PciStatusSuccess, PciStatusSuccess, 0, {PCI_IOCTL_DMA_CHANNEL_CLOSE}},
        {PciStatusDmaInProgress,
         PciStatusSuccess,
         PciStatusSuccess,
         1,
         {PCI_IOCTL_DMA_CHANNEL_CLOSE, PCI_IOCTL_DEVICE_RESET, PCI_IOCTL_DMA_CHANNEL_CLOSE}},
        {PciStatusDmaInProgress,
         PciStatusFailed,
         PciStatusSuccess,
         0,
         {PCI_IOCTL_DMA_CHANNEL_CLOSE, PCI_IOCTL_DEVICE_RESET}},
        {PciStatusDmaInProgress,
         PciStatusSuccess,
         PciStatusDmaInProgress,
         0,
         {PCI_IOCTL_DMA_CHANNEL_CLOSE, PCI_IOCTL_DEVICE_RESET, PCI_IOCTL_DMA_CHANNEL_CLOSE}},
    };
    for (const auto& c : cases) {
        int closes = 0;
        // The answer is replaced for every case; closes counts calls within one case, so the first
        // and second close can answer differently.
        fake->answer[PCI_IOCTL_DMA_CHANNEL_CLOSE] = [&](stPciRequest& r) {
            r.uiStatus = closes++ == 0 ? c.firstClose : c.secondClose;
        };
        fake->status[PCI_IOCTL_DEVICE_RESET] = c.reset;
        size_t before = fake->Requests().size();
        EXPECT_EQ(bridge_->CloseDmaChannel(1), c.result);
        auto requests = fake->Requests();
        std::vector<std::uint32_t> codes;
        for (size_t i = before; i < requests.size(); ++i) {
            codes.push_back(requests[i].code);
        }
        EXPECT_EQ(codes, c.codes);
    }
    bridge_->Close();
    bridge_.reset();
}

// With m_bSimulation set, every call succeeds without a device. Only entry 0's card 0 is found,
// and any card number can be selected. Reads either leave their output alone or set it to 0. The
// card's access and DMA sequences prove no request reached it.
TEST_F(BridgeTest, NoCardModeSucceedsWithoutTouchingTheCard) {
    // The host bridge value is configured only so the chipset query at the end has something to
    // read.
    cards_ = std::make_unique<SimulatedCards>("host_bridge = 0x25808086");
    auto card = cards_->Attach(0);
    // This access mark is taken before the bridge exists.
    std::uint64_t accesses = card->LastAccessSeq();
    CVx7000castPciBridge b;
    b.m_bSimulation = 1;

    int count = 0;
    EXPECT_EQ(b.GetTotalCardNumber(&count), 1);
    EXPECT_EQ(count, 1);
    struct Find {
        int entry, n, result;
    } finds[] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    for (const auto& f : finds) {
        EXPECT_EQ(b.FindCard(f.entry, f.n), f.result);
        int id = 0;
        EXPECT_EQ(b.ProbeCard(f.entry, f.n, &id), f.result);
    }
    EXPECT_EQ(b.SelectCard(5), 1);
    EXPECT_EQ(b.Open(), 1);
    EXPECT_EQ(b.LockDma(0), 1);
    EXPECT_EQ(b.DmaTransfer(0, nullptr, 0, 829440, 0), 1);
    EXPECT_EQ(b.WaitDmaInterrupt(0), 1);
    EXPECT_EQ(b.UnlockDma(0), 1);
    EXPECT_EQ(b.WaitLocalInterrupt(1), 1);
    EXPECT_EQ(b.WaitCardEvent(), 1);
    EXPECT_EQ(b.EnableLocalInterrupt(1), 1);
    EXPECT_EQ(b.CloseDmaChannel(0), 1);
    void* address = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(b.MapBar(2, &address), 1);
    EXPECT_EQ(address, reinterpret_cast<void*>(0x1234));
    int value = 77;
    EXPECT_EQ(b.GetDriverVersion(&value), 1);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(b.ReadPciConfig(0, &value), 1);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(b.ReadPlxRegister(regs::kUserPins, &value), 1);
    EXPECT_EQ(value, 0);
    value = 5;
    EXPECT_EQ(b.GetUserInput(0, &value), 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(b.SetUserOutput(0, 1), 1);
    // Output values other than 0 and 1 are refused even in this mode.
    EXPECT_EQ(b.SetUserOutput(0, 2), 0);
    EXPECT_EQ(b.CheckDeviceState(), 1);
    EXPECT_EQ(b.Close(), 1);
    // the card saw nothing of all this
    EXPECT_EQ(card->LastAccessSeq(), accesses);
    EXPECT_EQ(card->LastDmaSeq(), 0u);

    // the host chipset is read all the same
    int cls = 0;
    // The chipset query is not skipped in this mode; it gives 3000, the same class the table test
    // lists for this value.
    EXPECT_EQ(b.GetHostChipsetClass(&cls), 1);
    EXPECT_EQ(cls, 3000);
}

// Without a mapped window, register reads and writes travel as driver requests, which the card
// logs as bridge-register accesses.
TEST_F(BridgeTest, BridgeRegistersAndUserPinsGoByRequest) {
    CVx7000castPciBridge* b = Open();
    auto card = cards_->Attach(0);
    ASSERT_EQ(b->MapRegisterWindow(), 1);
    EXPECT_EQ(b->m_bRegisterWindowMapped, 0); // the card does not map its registers

    EXPECT_EQ(b->WritePlxRegister(0x40, 0x1234), 1);
    EXPECT_EQ(card->BridgeRegister(0x40), 0x1234u);
    int value = 0;
    EXPECT_EQ(b->ReadPlxRegister(regs::kLocalBusControl, &value), 1);
    EXPECT_EQ(static_cast<std::uint32_t>(value), regs::kLocalBusControlReset);
    // Clearing bit 6 of the reset value leaves 0 and setting it restores the reset value, so bit 6
    // is the reset value's only set bit (0x40).
    EXPECT_EQ(b->WritePlxRegisterBit(regs::kLocalBusControl, 6, 0), 1);
    EXPECT_EQ(card->BridgeRegister(regs::kLocalBusControl), 0u);
    EXPECT_EQ(b->WritePlxRegisterBit(regs::kLocalBusControl, 6, 1), 1);
    EXPECT_EQ(card->BridgeRegister(regs::kLocalBusControl), regs::kLocalBusControlReset);

    std::uint64_t before = card->LastAccessSeq();
    // A bit value of 2 and an output of 2 are refused before any register access, as the unchanged
    // access sequence shows.
    EXPECT_EQ(b->WritePlxRegisterBit(regs::kUserPins, 16, 2), 0);
    EXPECT_EQ(b->SetUserOutput(0, 2), 0);
    EXPECT_EQ(card->LastAccessSeq(), before); // nothing read, nothing written

    EXPECT_EQ(b->SetUserOutput(0, 0), 1);
    EXPECT_EQ(card->BridgeRegister(regs::kUserPins) & (1u << regs::kUserOutputBit), 0u);
    EXPECT_EQ(b->SetUserOutput(0, 1), 1);
    EXPECT_NE(card->BridgeRegister(regs::kUserPins) & (1u << regs::kUserOutputBit), 0u);
    value = 9;
    EXPECT_EQ(b->GetUserInput(0, &value), 1);
    EXPECT_EQ(value, 0); // no configuration device drives the data line
    auto log = card->Accesses(before);
    ASSERT_FALSE(log.empty());
    // The pin calls end with an access to the user pin register in bridge space.
    EXPECT_EQ(log.back().space, cardsim::AccessSpace::kBridgeRegister);
    EXPECT_EQ(log.back().offset, regs::kUserPins);
    EXPECT_EQ(b->UnmapRegisterWindow(), 1);
}

// A fake returns a static array as BAR 0, so the register window is mapped onto plain memory. Pin
// reads and writes then become array accesses without driver requests.
TEST_F(BridgeTest, MappedRegisterWindowIsPlainMemory) {
    cards_ = std::make_unique<SimulatedCards>("cards = 0");
    ScopedFake fake("VX7KCAST_v631-0");
    fake->devices.push_back(DeviceKey(0x544E, 0x7A00, 2, 0));
    // It is static so its address stays valid for the whole test.
    alignas(8) static std::uint32_t window[0x80];
    fake->barAddress[0] = reinterpret_cast<std::uintptr_t>(window);
    bridge_ = std::make_unique<CVx7000castPciBridge>();
    int count = 0;
    bridge_->GetTotalCardNumber(&count);
    bridge_->SelectCard(0);
    ASSERT_EQ(bridge_->Open(), 1);
    ASSERT_EQ(bridge_->MapRegisterWindow(), 1);
    ASSERT_EQ(bridge_->m_bRegisterWindowMapped, 1);

    struct Case {
        std::uint32_t reg;
        int result, value;
    } inputs[] = {{1u << 17, 1, 1}, {~(1u << 17), 1, 0}, {0xFFFFFFFF, 1, 1}};
    size_t requests = fake->Requests().size();
    for (const auto& c : inputs) {
        window[0x6C / 4] = c.reg;
        int value = 9;
        EXPECT_EQ(bridge_->GetUserInput(0, &value), c.result);
        EXPECT_EQ(value, c.value);
    }
    window[0x6C / 4] = 0;
    EXPECT_EQ(bridge_->SetUserOutput(0, 1), 1);
    // Starting from 0, an output of 1 sets bit 16 alone.
    EXPECT_EQ(window[0x6C / 4], 1u << 16);
    EXPECT_EQ(fake->Requests().size(), requests); // no driver request on this path
    ASSERT_EQ(bridge_->UnmapRegisterWindow(), 1);
    // Unmapping sends the unmap request as the last driver call.
    EXPECT_EQ(fake->Codes().back(), PCI_IOCTL_BAR_UNMAP);

    // unmapped, a failing register read leaves the output alone
    fake->answer[PCI_IOCTL_REGISTER_READ] = [](stPciRequest& r) { r.uiStatus = PciStatusFailed; };
    int value = 9;
    EXPECT_EQ(bridge_->GetUserInput(0, &value), 0);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(bridge_->WritePlxRegisterBit(0x6C, 16, 1), 0);
    bridge_->Close();
    bridge_.reset();
}

TEST_F(BridgeTest, InterruptsEnableRegisterAndWait) {
    CVx7000castPciBridge* b = Open();
    auto card = cards_->Attach(0);
    ASSERT_EQ(b->EnableLocalInterrupt(1), 1);
    // Enabling a local line sets its bit together with the PCI enable.
    EXPECT_EQ(card->InterruptEnables(), PciIrqPciEnable | PciIrqLocal1);
    ASSERT_EQ(b->RegisterLocalInterrupt(1), 1);
    ASSERT_EQ(b->RegisterCardEvent(), 1);
    EXPECT_EQ(b->WaitLocalInterrupt(2), 0); // never registered
    card->RaiseLocalInterrupt(1);
    EXPECT_EQ(b->WaitLocalInterrupt(1), 1);
    EXPECT_EQ(b->WaitCardEvent(), 1);

    ASSERT_EQ(b->EnableLocalInterrupt(2), 1);
    // DMA channel n's enable is PciIrqDma0 shifted left by n.
    EXPECT_EQ(card->InterruptEnables(), PciIrqPciEnable | PciIrqLocal2); // 1 masked after delivery
    ASSERT_EQ(b->DisableLocalInterrupt(2), 1);
    ASSERT_EQ(b->EnableDmaInterrupt(1), 1);
    EXPECT_EQ(card->InterruptEnables(), PciIrqPciEnable | (PciIrqDma0 << 1));
    ASSERT_EQ(b->DisableDmaInterrupt(1), 1);
    EXPECT_EQ(card->InterruptEnables(), 0u); // the PCI enable goes with it

    ASSERT_EQ(b->RegisterDmaInterrupt(0), 1);
    // The second cancel has nothing registered, so it fails.
    EXPECT_EQ(b->CancelDmaInterrupt(0), 1);
    EXPECT_EQ(b->CancelDmaInterrupt(0), 0);

    // Local lines are 1 and 2 and DMA channels are 0 and 1; every call refuses anything else, and
    // the refused calls change no enable bits.
    for (int bad : {0, 3, -1}) {
        EXPECT_EQ(b->EnableLocalInterrupt(bad), 0);
        EXPECT_EQ(b->DisableLocalInterrupt(bad), 0);
        EXPECT_EQ(b->RegisterLocalInterrupt(bad), 0);
        EXPECT_EQ(b->WaitLocalInterrupt(bad), 0);
    }
    for (int bad : {2, -1}) {
        EXPECT_EQ(b->EnableDmaInterrupt(bad), 0);
        EXPECT_EQ(b->DisableDmaInterrupt(bad), 0);
        EXPECT_EQ(b->OpenDmaChannel(bad), 0);
        EXPECT_EQ(b->CloseDmaChannel(bad), 0);
        EXPECT_EQ(b->RegisterDmaInterrupt(bad), 0);
        EXPECT_EQ(b->WaitDmaInterrupt(bad), 0);
        EXPECT_EQ(b->CancelDmaInterrupt(bad), 0);
        EXPECT_EQ(b->DmaTransfer(bad, nullptr, 0, 4, 0), 0);
    }
    EXPECT_EQ(card->InterruptEnables(), 0u);
    // any channel but 0 locks mutex 1
    ASSERT_EQ(b->LockDma(7), 1);
    // An unlock from a thread that does not hold the mutex fails and leaves it held, so the
    // owner's unlock afterwards still succeeds.
    std::thread other([&] { EXPECT_EQ(b->UnlockDma(1), 0); }); // not the owner
    other.join();
    EXPECT_EQ(b->UnlockDma(1), 1);
}

TEST_F(BridgeTest, ConfigurationVersionsAndBarAccess) {
    CVx7000castPciBridge* b = Open();
    auto card = cards_->Attach(0);
    EXPECT_EQ(b->CheckDeviceState(), 1);
    int value = 0;
    EXPECT_EQ(b->GetDriverVersion(&value), 1);
    EXPECT_EQ(value, 0x060301);
    EXPECT_EQ(b->ReadPciConfig(0, &value), 1);
    // Configuration dword 0 holds the device id in its upper half and the vendor id in its lower
    // half.
    EXPECT_EQ(static_cast<std::uint32_t>(value), 0x7A00544Eu);
    // An offset out of range fails and sets the output to -1.
    EXPECT_EQ(b->ReadPciConfig(0x1000, &value), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(b->WritePciConfig(regs::kCfgCommand, 0x0002), 1);
    EXPECT_EQ(card->CardConfigDword(regs::kCfgCommand) & 0xFFFF, 0x0002u);

    void* memory = nullptr;
    ASSERT_EQ(b->MapBar(2, &memory), 1);
    ASSERT_NE(memory, nullptr);
    // The second word written through the mapping appears at card memory offset 4, so BAR 2 maps
    // card memory from offset 0.
    static_cast<std::uint32_t*>(memory)[1] = 0x31415926;
    std::uint32_t seen = 0;
    card->ReadMemory(4, &seen, 4);
    EXPECT_EQ(seen, 0x31415926u);
    // MapBar on BAR 3 succeeds but maps nothing and returns null; UnmapBar of null then succeeds
    // with nothing to do.
    void* fpga = reinterpret_cast<void*>(1);
    ASSERT_EQ(b->MapBar(3, &fpga), 1);
    EXPECT_EQ(fpga, nullptr);
    EXPECT_EQ(b->UnmapBar(&fpga), 1); // nothing mapped, nothing to do
    EXPECT_EQ(b->UnmapBar(&memory), 1);
    EXPECT_EQ(memory, nullptr);

    // BAR 3 stays reachable by request: reads and writes go to the card's FPGA registers. An
    // offset at kBar3Size is refused, and so is BAR 1.
    EXPECT_EQ(b->ReadBarSpace(3, regs::kFpgaVersion, &value), 1);
    EXPECT_EQ(static_cast<std::uint32_t>(value), regs::kFpgaVersionDefault);
    value = 0x4242;
    EXPECT_EQ(b->WriteBarSpace(3, 0x54, &value), 1);
    EXPECT_EQ(card->FpgaRegister(0x54), 0x4242u);
    EXPECT_EQ(b->ReadBarSpace(3, regs::kBar3Size, &value), 0);
    EXPECT_EQ(b->WriteBarSpace(1, 0, &value), 0);

    // a close that fails keeps the mutexes
    PlxPci_DeviceClose(b->m_pDevice);
    EXPECT_EQ(b->Close(), 0);
    EXPECT_NE(b->m_hDmaMutex[0], nullptr);
    EXPECT_EQ(b->LockDma(0), 1);
    EXPECT_EQ(b->UnlockDma(0), 1);
}

TEST_F(BridgeTest, DestroyingAnOpenBridgeLetsGoOfItsDevice) {
    // an open that failed half way deletes the bridge without closing it
    Open();
    BringUpDma();
    ASSERT_EQ(bridge_->RegisterCardEvent(), 1);
    // Destroying the bridge without Close must release the device file; RemoveDriver succeeds only
    // when no file is still open.
    bridge_.reset();
    EXPECT_TRUE(cardsim::RemoveDriver()) << "the device file is still open";
}

// Each configured host bridge value maps to the listed class. Unlisted values, and a setup without
// a host bridge, give 0, yet the call still returns 1.
TEST_F(BridgeTest, HostChipsetClassFollowsTheTable) {
    struct Case {
        const char* config;
        int cls;
    } cases[] = {
        {"host_bridge = 0x1A308086", 1000},
        {"host_bridge = 0x25608086", 1000},
        {"host_bridge = 0x25708086", 2000},
        {"host_bridge = 0x25808086", 3000},
        {"host_bridge = 0x27708086", 4000},
        {"host_bridge = 0x29808086", 5000},
        {"host_bridge = 0x29908086", 5000},
        {"host_bridge = 0x29A08086", 5000},
        {"host_bridge = 0x24488086", 100},
        {"host_bridge = 0x255F8086", 100},
        {"host_bridge = 0x29C08086", 0},
        {"host_bridge = 0x24481002", 0},
        {"cards = 0", 0},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh card set built from its config.
        SimulatedCards cards(c.config);
        CPlxPciBridge b;
        int cls = -1;
        EXPECT_EQ(b.GetHostChipsetClass(&cls), 1);
        EXPECT_EQ(cls, c.cls) << c.config;
    }
}

// Configuration access that records what it is asked.
class RecordingAccess : public IPciConfigAccess {
public:
    // This is Initialize's result, so a start that fails can be scripted.
    bool initialises = true;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> devices; // address, word at the offset
    std::vector<std::string> calls;
    bool Initialize() override {
        calls.push_back("init");
        return initialises;
    }
    void Deinitialize() override { calls.push_back("deinit"); }
    // The ids are ignored, so every search sees the same list. An index past the end answers
    // 0xFFFFFFFF, which ends the search.
    std::uint32_t FindPciDeviceById(std::uint16_t, std::uint16_t, std::uint8_t index) override {
        calls.push_back("find");
        return index < devices.size() ? devices[index].first : 0xFFFFFFFF;
    }
    // Returns the stored word for a known address and 0xFFFF otherwise; the offset is ignored.
    std::uint16_t ReadPciConfigWord(std::uint32_t address, std::uint8_t) override {
        calls.push_back("read");
        for (auto& d : devices) {
            if (d.first == address) {
                return d.second;
            }
        }
        return 0xFFFF;
    }
    void WritePciConfigWord(std::uint32_t address, std::uint8_t, std::uint16_t) override {
        // Only the address of each write is recorded, in decimal.
        calls.push_back("write " + std::to_string(address));
    }
};

TEST_F(BridgeTest, PcieTuningWritesOnlyWhatDiffers) {
    RecordingAccess failing;
    failing.initialises = false;
    // A failed Initialize ends the tuning at once with false: no search and no deinit follow.
    EXPECT_FALSE(TunePcieBridges(failing, 0x10B5, 0x8111, 0x68, 0x5000));
    EXPECT_EQ(failing.calls, std::vector<std::string>{"init"});

    RecordingAccess two;
    // The first device already holds 0x5000, so only the second, at 0x300 (768), should be
    // written.
    two.devices = {{0x100, 0x5000}, {0x300, 0x2000}};
    EXPECT_TRUE(TunePcieBridges(two, 0x10B5, 0x8111, 0x68, 0x5000));
    int finds = 0;
    std::vector<std::string> writes;
    for (const auto& call : two.calls) {
        finds += call == "find";
        if (call.rfind("write", 0) == 0) {
            writes.push_back(call);
        }
    }
    EXPECT_EQ(finds, 8);
    EXPECT_EQ(writes, std::vector<std::string>{"write 768"});
    EXPECT_EQ(two.calls.front(), "init");
    EXPECT_EQ(two.calls.back(), "deinit");

    // through the driver, on the bridges in front of two simulated cards
    SimulatedCards cards("cards = 2");
    auto card0 = cards.Attach(0);
    auto card1 = cards.Attach(1);
    // Through the driver, the bridges in front of both cards get 0x5000. A second run, with the
    // value already in place, writes nothing to bridge configuration space.
    EXPECT_TRUE(TunePcieBridges(0x10B5, 0x8111, regs::kPcieDeviceControl, 0x5000));
    EXPECT_EQ(card0->PcieBridgeConfigDword(regs::kPcieDeviceControl) & 0xFFFF, 0x5000u);
    EXPECT_EQ(card1->PcieBridgeConfigDword(regs::kPcieDeviceControl) & 0xFFFF, 0x5000u);
    std::uint64_t before = card0->LastAccessSeq();
    EXPECT_TRUE(TunePcieBridges(0x10B5, 0x8111, regs::kPcieDeviceControl, 0x5000));
    for (const auto& a : card0->Accesses(before)) {
        EXPECT_FALSE(a.write && a.space == cardsim::AccessSpace::kPcieBridgeConfig);
    }
}

TEST_F(BridgeTest, StockDriverPathsOn64BitWindows) {
    // With the 64-bit query forced true, cards are looked for on the stock driver's numbered
    // device names. Devices 0 and 2 report the card's value and device 1 reports another, so two
    // cards are counted, mapped to stock device numbers 0 and 2.
    SetPciWow64QueryForTesting([] { return true; });
    cards_ = std::make_unique<SimulatedCards>("cards = 0");
    ScopedFake stock0("Plx8311_v631-0");
    ScopedFake stock1("Plx8311_v631-1");
    ScopedFake stock2("Plx8311_v631-2");
    stock0->stockValue1 = 0x7A000000;
    stock1->stockValue1 = 0x12340000; // another card on the stock driver
    stock2->stockValue1 = 0x7A000000;
    bridge_ = std::make_unique<CVx7000castPciBridge>();
    int count = 0;
    ASSERT_EQ(bridge_->GetTotalCardNumber(&count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(bridge_->m_aiEntryCardCount[0], 2);
    EXPECT_EQ(bridge_->m_aiStockDeviceNumber[0], 0);
    EXPECT_EQ(bridge_->m_aiStockDeviceNumber[1], 2);

    int opensBefore = stock2->opens();
    ASSERT_EQ(bridge_->SelectCard(1), 1);
    EXPECT_EQ(bridge_->m_iCardIndex, 1);
    EXPECT_EQ(stock2->opens(), opensBefore + 1); // identified through device number 2
    ASSERT_EQ(bridge_->Open(), 1);
    EXPECT_EQ(stock2->opens(), opensBefore + 2); // and opened directly
    // uiTag becomes kPciTagValid once the device is open; a fresh bridge has 0.
    EXPECT_EQ(bridge_->m_pDevice->uiTag, kPciTagValid);
    os::HANDLE m =
        os::OpenMutexA(os::SYNCHRONIZE, os::FALSE, "TarnelPciBridgeDma1Mutex_21582_31232_1");
    EXPECT_NE(m, nullptr);
    os::CloseHandle(m);
    EXPECT_EQ(bridge_->Close(), 1);
    bridge_.reset();
}

} // namespace
