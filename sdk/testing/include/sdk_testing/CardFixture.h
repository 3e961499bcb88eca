// A test on simulated card 0 with the SDK's objects above it: a fresh set of simulated cards of
// the test's own, the SDK's log in a folder of the test's own, card 0's control block, and
// helper processes that answer in lines.
#pragma once

#include "CardSimTest.h"

#include "hardware/base/LogFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sdktest {

class CardFixture : public ::testing::Test {
protected:
    // `helper` is the helper program Helper starts (none: Helper is not called), `cards` the
    // simulated cards' configuration (cardsim/config.h).
    explicit CardFixture(std::string helper = "", const std::string& cards = "")
        : cards_(cards), helper_(std::move(helper)) {}

    // Fatal when the cards are not installed or card 0 cannot be attached: a fixture that does
    // more calls it first, in ASSERT_NO_FATAL_FAILURE.
    void SetUp() override {
        ASSERT_TRUE(cards_.installed());
        sim_ = cards_.Attach(0);
        ASSERT_NE(sim_, nullptr);
    }

    // A started helper process (checked), in the test's namespace and with its cards.
    std::unique_ptr<cardsimtest::Child> Helper() const {
        auto child = std::make_unique<cardsimtest::Child>(helper_, std::vector<std::string>{});
        EXPECT_TRUE(child->started());
        return child;
    }
    // The helper's answer to `command`, or "<timeout>" once the helper watchdog runs out.
    static std::string Ask(cardsimtest::Child& child, const std::string& command) {
        child.Send(command);
        return child.ReadLine(ostesting::kHelperWatchdogMs);
    }
    // Tells the helper to exit and checks that it exits with 0.
    static void Finish(cardsimtest::Child& child) {
        child.Send("exit");
        EXPECT_EQ(child.Wait(), 0);
    }

    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    cardsimtest::SimulatedCards cards_;
    std::unique_ptr<cardsim::Card> sim_;

private:
    std::string helper_;
};

} // namespace sdktest
