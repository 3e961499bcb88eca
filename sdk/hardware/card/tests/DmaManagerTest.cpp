// The DMA request service on the simulated card: transfers in submission
// order through the bridge's channels, the refusals, the results that
// WaitDone reports, and the clean-up of clients left at Uninit.
#include "CardSimTest.h"

#include "hardware/base/LogFile.h"
#include "hardware/card/DmaManager.h"
#include "hardware/pci/PciBridge.h"

#include "cardsim/control.h"

#include <gtest/gtest.h>

#include "os/testing.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

class DmaManagerTest : public ::testing::Test {
protected:
    // Leaves the bridge open with DMA channels 0 and 1 open and their interrupts enabled and
    // registered. The checks below show that the manager sends host-to-card transfers on channel 1
    // and card-to-host transfers on channel 0.
    void SetUp() override {
        ASSERT_TRUE(cards_.installed());
        sim_ = cards_.Attach(0);
        ASSERT_NE(sim_, nullptr);
        bridge_.m_strCardName = cardsimtest::UniqueName("Dma");
        int count = 0;
        ASSERT_EQ(bridge_.GetTotalCardNumber(&count), 1);
        ASSERT_EQ(bridge_.SelectCard(0), 1);
        ASSERT_EQ(bridge_.Open(), 1);
        for (int ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(bridge_.OpenDmaChannel(ch), 1);
            ASSERT_EQ(bridge_.EnableDmaInterrupt(ch), 1);
            ASSERT_EQ(bridge_.RegisterDmaInterrupt(ch), 1);
        }
    }
    // The manager goes first so its worker has stopped before the channels and the bridge it
    // drives are closed.
    void TearDown() override {
        manager_.reset();
        for (int ch = 0; ch < 2; ++ch) {
            bridge_.DisableDmaInterrupt(ch);
            bridge_.CloseDmaChannel(ch);
        }
        bridge_.Close();
    }

    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    cardsimtest::SimulatedCards cards_;
    std::unique_ptr<cardsim::Card> sim_;
    CVx7000castPciBridge bridge_;
    // Declared after bridge_, so the bridge is built before the manager takes its address and is
    // destroyed after the manager.
    std::unique_ptr<CDmaManager> manager_ = std::make_unique<CDmaManager>(&bridge_);
};

// Pins the transfer record's layout: uiBytes at 20 with size 24 leaves no tail padding, and any
// change to field order or types fails here.
TEST(DmaTransferRecord, FieldsInOrderWithNaturalAlignment) {
    EXPECT_EQ(offsetof(stDmaTransfer, uiClient), 0u);
    EXPECT_EQ(offsetof(stDmaTransfer, pHostBuffer), 8u);
    EXPECT_EQ(offsetof(stDmaTransfer, uiCardAddress), 16u);
    EXPECT_EQ(offsetof(stDmaTransfer, uiBytes), 20u);
    EXPECT_EQ(sizeof(stDmaTransfer), 24u);
}

TEST_F(DmaManagerTest, TransfersRunOneAtATimeInSubmissionOrder) {
    // Capacity 4 is the size of the client table. Three writers registered with 0 and one reader
    // registered with 1 fill it, so a fifth registration is refused.
    ASSERT_EQ(manager_->Init(4), 1);
    EXPECT_EQ(manager_->Init(4), 0) << "a running manager keeps its worker";
    int writers[3] = {};
    for (int& w : writers) {
        ASSERT_EQ(manager_->RegisterClient(&w, 0), 1);
    }
    int reader = -1;
    ASSERT_EQ(manager_->RegisterClient(&reader, 1), 1);
    int extra = -1;
    EXPECT_EQ(manager_->RegisterClient(&extra, 0), 0) << "the table is full";

    // Taking the sequence before submitting limits DmaTransfers to the four transfers of this
    // test.
    const std::uint64_t seq = sim_->LastDmaSeq();
    std::vector<std::vector<std::uint32_t>> data(3, std::vector<std::uint32_t>(1024));
    for (int i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < data[i].size(); ++k) {
            // Writer i's word k is i*0x10000+k, so writer 1's word 5 is 0x10005 and every block
            // differs. The 1024 words are the 4096 bytes sent to card address 0x100000*(i+1).
            data[i][k] = static_cast<std::uint32_t>(i * 0x10000 + k);
        }
        ASSERT_EQ(manager_->SubmitTransfer(static_cast<unsigned>(writers[i]), data[i].data(),
                                           0x100000u * static_cast<unsigned>(i + 1), 4096),
                  1);
    }
    for (int w : writers) {
        EXPECT_EQ(manager_->WaitDone(static_cast<unsigned>(w)), 1);
        int busy = -1;
        EXPECT_EQ(manager_->IsBusy(static_cast<unsigned>(w), &busy), 1);
        EXPECT_EQ(busy, 0);
    }
    std::vector<std::uint32_t> back(1024, 0);
    // The reader fetches 0x200000, the second writer's target, so it must get back data[1].
    ASSERT_EQ(manager_->SubmitTransfer(static_cast<unsigned>(reader), back.data(), 0x200000, 4096),
              1);
    EXPECT_EQ(manager_->WaitDone(static_cast<unsigned>(reader)), 1);
    EXPECT_EQ(back, data[1]);

    auto transfers = sim_->DmaTransfers(seq);
    ASSERT_EQ(transfers.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(transfers[i].cardAddress, 0x100000u * static_cast<unsigned>(i + 1));
        EXPECT_EQ(transfers[i].channel, 1) << "host to card goes on channel 1";
        EXPECT_EQ(transfers[i].outcome, cardsim::DmaOutcome::kCompleted);
        std::vector<std::uint32_t> card(1024);
        ASSERT_TRUE(sim_->ReadMemory(transfers[i].cardAddress, card.data(), 4096));
        EXPECT_EQ(card, data[i]);
    }
    EXPECT_EQ(transfers[3].channel, 0) << "card to host goes on channel 0";
    EXPECT_EQ(transfers[3].direction, 1u);
}

// Covers the refusals of SubmitTransfer, IsBusy, WaitDone and UnregisterClient, then the results
// of a late transfer, a refused transfer and a submission with no free record, all on one
// registered client.
TEST_F(DmaManagerTest, RefusalsAndResults) {
    std::uint32_t word = 0;
    EXPECT_EQ(manager_->SubmitTransfer(0, &word, 0, 4), 0) << "no capacity before Init";
    ASSERT_EQ(manager_->Init(2), 1);
    int client = -1;
    ASSERT_EQ(manager_->RegisterClient(&client, 0), 1);
    const auto c = static_cast<unsigned>(client);
    // With capacity 2 the other slot is the one not taken, so it holds no client.
    const unsigned other = c == 0 ? 1 : 0;

    struct Case {
        const char* what;
        unsigned index;
        void* buffer;
    };
    const Case cases[] = {
        {"index not below the capacity", 2, &word},
        {"no client there", other, &word},
        {"null buffer", c, nullptr},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(manager_->SubmitTransfer(k.index, k.buffer, 0, 4), 0) << k.what;
    }
    int busy = 0;
    EXPECT_EQ(manager_->IsBusy(other, &busy), 0);
    EXPECT_EQ(manager_->WaitDone(other), 0);
    EXPECT_EQ(manager_->UnregisterClient(static_cast<int>(other)), 0);
    EXPECT_EQ(manager_->UnregisterClient(-1), 0);

    // A transfer held back by the card: the client is busy until it ends.
    sim_->SetManualClock(true);
    // Under the manual clock the late fault holds the channel 1 transfer until the card's time has
    // moved 1000000 ns; the step of 2000000 below carries it past that.
    sim_->SetDmaFault(1, cardsim::DmaFault::kLate, 1000000);
    ASSERT_EQ(manager_->SubmitTransfer(c, &word, 0, 4), 1);
    EXPECT_EQ(manager_->IsBusy(c, &busy), 1);
    EXPECT_EQ(busy, 1);
    EXPECT_EQ(manager_->SubmitTransfer(c, &word, 4, 4), 0) << "one transfer per client";
    EXPECT_EQ(manager_->UnregisterClient(client), 0) << "a busy client stays registered";
    // The worker hands the request to the card; then the card's time moves.
    while (!sim_->DmaChannel(1).busy) {
        std::this_thread::yield();
    }
    sim_->StepNs(2000000);
    EXPECT_EQ(manager_->WaitDone(c), 1);
    sim_->SetDmaFault(1, cardsim::DmaFault::kNone);
    sim_->SetManualClock(false);

    // A refused transfer: WaitDone reports it, and again until the next one.
    sim_->SetDmaFault(1, cardsim::DmaFault::kRefuse);
    ASSERT_EQ(manager_->SubmitTransfer(c, &word, 0, 4), 1);
    // The refusal stays as the client's result, so a second WaitDone reports it again until a new
    // submission replaces it.
    EXPECT_EQ(manager_->WaitDone(c), 0);
    EXPECT_EQ(manager_->WaitDone(c), 0);
    sim_->SetDmaFault(1, cardsim::DmaFault::kNone);
    ASSERT_EQ(manager_->SubmitTransfer(c, &word, 0, 4), 1);
    EXPECT_EQ(manager_->WaitDone(c), 1);

    // No free record.
    while (manager_->m_freeQueue.Pop()) {
    }
    // With the free records drained, the submission fails before the client is marked busy, so the
    // client can then be unregistered.
    EXPECT_EQ(manager_->SubmitTransfer(c, &word, 0, 4), 0);
    busy = -1;
    EXPECT_EQ(manager_->IsBusy(c, &busy), 1);
    EXPECT_EQ(busy, 0) << "a refused submission leaves the client idle";
    EXPECT_EQ(manager_->UnregisterClient(client), 1);
}

// Uninit while a client's request waits behind another: the worker stops
// without running it, and the thread waiting for it is woken with a failure
// instead of waiting on an event that is gone.
TEST_F(DmaManagerTest, UninitWakesAWaiterWhoseTransferNeverRuns) {
    ASSERT_EQ(manager_->Init(2), 1);
    int first = -1, second = -1;
    ASSERT_EQ(manager_->RegisterClient(&first, 0), 1);
    ASSERT_EQ(manager_->RegisterClient(&second, 0), 1);
    sim_->SetManualClock(true);
    sim_->SetDmaFault(1, cardsim::DmaFault::kLate, 1000000);
    std::uint32_t word = 0;
    ASSERT_EQ(manager_->SubmitTransfer(static_cast<unsigned>(first), &word, 0, 4), 1);
    // The second request is submitted only once the first one occupies channel 1, so it waits in
    // the queue behind it.
    while (!sim_->DmaChannel(1).busy) {
        std::this_thread::yield();
    }
    ASSERT_EQ(manager_->SubmitTransfer(static_cast<unsigned>(second), &word, 4, 4), 1);

    std::promise<int> waited;
    std::future<int> result = waited.get_future();
    const os::HANDLE done = manager_->m_ppClients[second]->hDone;
    std::thread waiter(
        [&] { waited.set_value(manager_->WaitDone(static_cast<unsigned>(second))); });
    // Waits until one thread blocks on the second client's done event, so the waiter is inside
    // WaitDone before Uninit starts.
    ASSERT_TRUE(os::testing::WaitUntilBlocked(done, 1, 30000));
    const os::HANDLE worker = manager_->m_hThread;
    std::thread stopper([&] { manager_->Uninit(); });
    // Uninit waits for the worker, which is in the first transfer; then the
    // card finishes it and the worker ends without taking the second.
    ASSERT_TRUE(os::testing::WaitUntilBlocked(worker, 1, 30000));
    // Once Uninit is blocked on the worker thread, finishing the first transfer lets the worker
    // end and leaves the second request unrun.
    sim_->StepNs(2000000);
    stopper.join();
    const bool woken = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // On timeout the waiter is detached, since joining a thread stuck in WaitDone would hang the
    // test.
    if (!woken) {
        waiter.detach(); // blocked for good on the closed event
        FAIL() << "WaitDone still waits after Uninit";
    }
    waiter.join();
    EXPECT_EQ(result.get(), 0);
    sim_->SetDmaFault(1, cardsim::DmaFault::kNone);
    sim_->SetManualClock(false);
}

TEST_F(DmaManagerTest, UninitFreesTheClientsLeft) {
    // AddressSanitizer reports the clients and events that Uninit would leak.
    for (int round = 0; round < 2; ++round) {
        // Two rounds show that Uninit returns the manager to a state where Init works again, with
        // capacity 0 and no worker handle.
        ASSERT_EQ(manager_->Init(3), 1);
        int index = -1;
        ASSERT_EQ(manager_->RegisterClient(&index, 0), 1);
        // The second registration overwrites the same index variable; Uninit must still free both
        // clients and their events.
        ASSERT_EQ(manager_->RegisterClient(&index, 1), 1);
        EXPECT_EQ(manager_->Uninit(), 1);
        EXPECT_EQ(manager_->m_uiCapacity, 0u);
        EXPECT_EQ(manager_->m_hThread, nullptr);
    }
    // The last round leaves a client registered and leaves its freeing to the destructor rather
    // than to Uninit.
    ASSERT_EQ(manager_->Init(1), 1);
    int index = -1;
    ASSERT_EQ(manager_->RegisterClient(&index, 0), 1);
    manager_.reset(); // the destructor stops the worker and frees the client
}

} // namespace
