// The open and close protocol between processes on one simulated card: this
// test process and helper processes (CardTestHelper) that open the same card
// with the real card object.
#include "CardTestSupport.h"
#include "sdk_testing/CardFixture.h"

#include "api/Vx7000castSdkCard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using cardtest::Counts;
using cardtest::SharedCounts;

namespace {

// Each test in this fixture runs helper processes on card 0 and reads the shared counts and the
// log from this process.
class CardProcesses : public sdktest::CardFixture {
protected:
    CardProcesses() : CardFixture(CARD_TEST_HELPER) {}
    bool LogHas(const std::string& text) const {
        return cardtest::LogText(logs_.path()).find(text) != std::string::npos;
    }
};

} // namespace

TEST_F(CardProcesses, SecondOwnerIsRefusedAndTheCountsStay) {
    struct Case {
        std::uint32_t owner;
        std::uint32_t second;
    };
    // Every pair has both processes wanting playback. The playback test runs before the CG test,
    // so even the owner in mode 0 yields the second-playback message.
    for (Case c : {Case{0, 0}, Case{0, 1}, Case{1, 0}, Case{1, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.owner << " then " << c.second);
        CVx7000castSdkCard owner(0);
        ASSERT_EQ(owner.CreateCardObjects(c.owner), 1);
        const Counts before = SharedCounts(0);

        auto child = Helper();
        // The helper answers "open" followed by the open's result, so "open 0" is a refused open;
        // the counts must stay as the owner left them.
        EXPECT_EQ(Ask(*child, "open 0 " + std::to_string(c.second)), "open 0");
        EXPECT_EQ(SharedCounts(0), before);
        EXPECT_TRUE(LogHas(kMessageSecondPlayback));
        // Closing an object whose open failed touches nothing and returns 1.
        EXPECT_EQ(Ask(*child, "close"), "close 1");
        EXPECT_EQ(SharedCounts(0), before);
        child->Send("exit");
        EXPECT_EQ(child->Wait(), 0);

        ASSERT_EQ(owner.Close(), 1);
        // With no process keeping the card open, the shared block no longer exists.
        EXPECT_FALSE(SharedCounts(0).exists);
    }
}

TEST_F(CardProcesses, CgOnlyClientNeedsAPlaybackOnlyOwner) {
    struct Case {
        int owner; // -1: none
        const char* answer;
        const char* message; // null: accepted
    };
    // With no owner the client is refused for want of one. An owner in mode 1 leaves the CG layer
    // free. An owner in mode 0 already holds it.
    const Case cases[] = {
        {-1, "open 0", kMessageNoOwner},
        {1, "open 1", nullptr},
        {0, "open 0", kMessageSecondCg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        std::unique_ptr<CVx7000castSdkCard> owner;
        if (c.owner >= 0) {
            owner = std::make_unique<CVx7000castSdkCard>(0);
            ASSERT_EQ(owner->CreateCardObjects(static_cast<std::uint32_t>(c.owner)), 1);
        }
        const Counts before = SharedCounts(0);
        auto child = Helper();
        EXPECT_EQ(Ask(*child, "open 0 2"), c.answer);
        if (c.message != nullptr) {
            EXPECT_TRUE(LogHas(c.message));
            EXPECT_EQ(SharedCounts(0), before);
        } else {
            // Two opens, one playback user (the owner) and one CG user (the client).
            EXPECT_EQ(SharedCounts(0), (Counts{true, 2, 1, 1}));
        }
        EXPECT_EQ(Ask(*child, "close"), "close 1");
        EXPECT_EQ(SharedCounts(0), before);
        child->Send("exit");
        EXPECT_EQ(child->Wait(), 0);
        if (owner) {
            ASSERT_EQ(owner->Close(), 1);
        }
    }
}

TEST_F(CardProcesses, OnlyTheLastCloseTakesTheBoardDown) {
    // Relays are in mode 1 while the card is open and go to mode 0 when the
    // board is taken down; whichever process closes last does it.
    for (bool ownerClosesFirst : {false, true}) {
        SCOPED_TRACE(ownerClosesFirst);
        CVx7000castSdkCard owner(0);
        ASSERT_EQ(owner.CreateCardObjects(1), 1);
        auto client = Helper();
        ASSERT_EQ(Ask(*client, "open 0 2"), "open 1");
        EXPECT_EQ(cardtest::RelayBits(*sim_), 0x33u);
        if (ownerClosesFirst) {
            ASSERT_EQ(owner.Close(), 1);
            EXPECT_EQ(cardtest::RelayBits(*sim_), 0x33u) << "an earlier close leaves the board up";
            // The owner's mode 1 playback count is gone; the client's CG count and its open
            // remain.
            EXPECT_EQ(SharedCounts(0), (Counts{true, 1, 0, 1}));
            EXPECT_EQ(Ask(*client, "close"), "close 1");
        } else {
            EXPECT_EQ(Ask(*client, "close"), "close 1");
            EXPECT_EQ(cardtest::RelayBits(*sim_), 0x33u) << "an earlier close leaves the board up";
            EXPECT_EQ(SharedCounts(0), (Counts{true, 1, 1, 0}));
            ASSERT_EQ(owner.Close(), 1);
        }
        EXPECT_EQ(cardtest::RelayBits(*sim_), 0u) << "the last close takes the board down";
        EXPECT_FALSE(SharedCounts(0).exists);
        client->Send("exit");
        EXPECT_EQ(client->Wait(), 0);
    }
}

TEST_F(CardProcesses, KilledOwnerDoesNotBlockTheNextOpen) {
    // Killed while open, and killed while holding the card mutex.
    for (bool holding : {false, true}) {
        SCOPED_TRACE(holding);
        auto child = Helper();
        ASSERT_EQ(Ask(*child, "open 0 0"), "open 1");
        if (holding) {
            ASSERT_EQ(Ask(*child, "hold"), "holding");
        }
        child->Kill();
        // The helper does not close normally; the test expects the exit status it checks here.
        EXPECT_EQ(child->Wait(), 128 + 9);

        CVx7000castSdkCard next(0);
        ASSERT_EQ(next.CreateCardObjects(0), 1);
        // The next open must create the shared block anew; the dead helper's block is gone along
        // with that process.
        EXPECT_EQ(next.m_bCreator, 1) << "the dead owner's shared block went with it";
        EXPECT_EQ(SharedCounts(0), (Counts{true, 1, 1, 1}));
        ASSERT_EQ(next.Close(), 1);
    }
}

TEST_F(CardProcesses, FailedOpenAndItsCloseLeaveAnotherProcesssBlockAlone) {
    CVx7000castSdkCard owner(0);
    ASSERT_EQ(owner.CreateCardObjects(1), 1);
    const Counts before = SharedCounts(0);
    ASSERT_EQ(before, (Counts{true, 1, 1, 0}));
    // Refused by the one-program rule before counting; refused by the engine
    // after counting (modes above 2 are no engine modes).
    for (const char* mode : {"1", "3", "0x8003"}) {
        SCOPED_TRACE(mode);
        auto child = Helper();
        EXPECT_EQ(Ask(*child, std::string("open 0 ") + mode), "open 0");
        EXPECT_EQ(SharedCounts(0), before);
        EXPECT_EQ(Ask(*child, "close"), "close 1");
        EXPECT_EQ(SharedCounts(0), before);
        child->Send("exit");
        EXPECT_EQ(child->Wait(), 0);
    }
    // The failed opens and their closes left the owner's board up.
    EXPECT_EQ(cardtest::RelayBits(*sim_), 0x33u) << "nobody took the owner's board down";
    ASSERT_EQ(owner.Close(), 1);
}
