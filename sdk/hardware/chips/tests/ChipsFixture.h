// A simulated card with the chip drivers' objects over it and the card's
// control block, for the chip tests.
#pragma once

#include "ChipsTestSupport.h"

#include "CardSimTest.h"

#include "cardsim/chip_control.h"
#include "cardsim/chip_regs.h"
#include "cardsim/control.h"

#include "hardware/base/LogFile.h"
#include "hardware/base/Pauses.h"

#include "os/ui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace chipstest {

// The settle-wait variable as a test of a wait needs it (nullptr: taken away, the product's
// waits), put back as it was at the end of the scope.
class ScopedTestPause {
public:
    explicit ScopedTestPause(const char* value) {
        if (const char* was = std::getenv(kTestPauseEnv)) {
            previous_ = was;
        }
        Set(value);
    }
    ~ScopedTestPause() { Set(previous_ ? previous_->c_str() : nullptr); }
    ScopedTestPause(const ScopedTestPause&) = delete;
    ScopedTestPause& operator=(const ScopedTestPause&) = delete;

private:
    static void Set(const char* value) {
        if (value == nullptr) {
            ::unsetenv(kTestPauseEnv);
        } else {
            ::setenv(kTestPauseEnv, value, 1);
        }
    }
    std::optional<std::string> previous_;
};

class ChipsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        previousSink_ = os::SetMessageBoxSink([this](const std::string&, const std::string& text,
                                                     os::UINT) { boxes_.push_back(text); });
    }
    void TearDown() override {
        Close();
        os::SetMessageBoxSink(previousSink_);
    }

    // Card 0 of the given card line (and state folder, when given).
    void Open(const std::string& card = "", const std::string& stateDir = "") {
        std::string text = card.empty() ? "" : "card = " + card + "\n";
        if (!stateDir.empty()) {
            text += "state_dir = " + stateDir + "\n";
        }
        cards_ = std::make_unique<cardsimtest::SimulatedCards>(text);
        control_ = cards_->Attach(0);
        ASSERT_NE(control_, nullptr);
        chips_ = std::make_unique<cardsim::ChipControl>(*control_);
        name_ = cardsimtest::UniqueName("Chips");
        objects_ = std::make_unique<CardObjects>(name_);
        ASSERT_TRUE(objects_->ok());
    }
    void Close() {
        objects_.reset();
        chips_.reset();
        control_.reset();
        cards_.reset();
    }

    // The transactions since `after` that went to one chip (either direction).
    std::vector<cardsim::I2cTransaction> To(std::uint8_t chip, std::uint64_t after) {
        std::vector<cardsim::I2cTransaction> out;
        for (auto& t : chips_->Transactions(after)) {
            if ((t.address & 0xFE) == chip) {
                out.push_back(t);
            }
        }
        return out;
    }
    // The register writes (address, register, value) among them, in order.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> Writes(std::uint8_t chip,
                                                              std::uint64_t after) {
        std::vector<std::pair<std::uint8_t, std::uint8_t>> out;
        for (auto& t : To(chip, after)) {
            if (!t.read && t.bytes.size() == 2) {
                out.emplace_back(t.bytes[0], t.bytes[1]);
            }
        }
        return out;
    }
    std::uint8_t Peek(std::uint8_t chip, std::uint8_t reg) {
        std::uint8_t v = 0;
        EXPECT_TRUE(chips_->PeekRegister(chip, reg, &v));
        return v;
    }
    std::uint64_t Seq() { return chips_->LastTransactionSeq(); }

    CFpga* fpga() { return objects_->fpga.get(); }
    CVx7000dxIicMaster* iic() { return objects_->iic.get(); }
    CVx4000dxNvRam* nvram() { return objects_->nvram.get(); }

    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    std::unique_ptr<cardsimtest::SimulatedCards> cards_;
    std::unique_ptr<cardsim::Card> control_;
    std::unique_ptr<cardsim::ChipControl> chips_;
    std::unique_ptr<CardObjects> objects_;
    std::string name_;
    std::vector<std::string> boxes_;
    os::MessageBoxSink previousSink_;
};

} // namespace chipstest
