// The simulated card's I2C bus, chips and codec port, driven through FPGA
// registers 0x60 and 0x6C as a driver would, and checked in the control
// block; the EEPROM's image in the state folder.
#include "cardsim/chip_control.h"
#include "cardsim/chip_regs.h"
#include "cardsim/control.h"
#include "cardsim/fpga_regs.h"

#include "CardSimTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace cardsim::chips;
using cardsim::fpga::kIic;

class ChipModelTest : public ::testing::Test {
protected:
    void Make(const cardsim::CardConfig& config = {}) {
        card_ = cardsim::Card::CreatePrivate(config);
        ASSERT_NE(card_, nullptr);
        chips_ = std::make_unique<cardsim::ChipControl>(*card_);
    }
    void Command(std::uint32_t word) { card_->SetFpgaRegister(kIic, word); }
    std::uint32_t Status() { return card_->FpgaRegister(kIic); }
    // Start with the address byte, then the bytes, the last with a stop.
    void WriteTransaction(std::uint8_t address, std::vector<std::uint8_t> bytes) {
        Command(std::uint32_t{address} << 8 | 0x91);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            Command(std::uint32_t{bytes[i]} << 8 | (i + 1 == bytes.size() ? 0x51 : 0x11));
        }
    }
    std::uint8_t ReadRegister(std::uint8_t address, std::uint8_t reg) {
        Command(std::uint32_t{address} << 8 | 0x91);
        Command(std::uint32_t{reg} << 8 | 0x11);
        Command(std::uint32_t{address | 1u} << 8 | 0x91);
        Command(0x69);
        return static_cast<std::uint8_t>(Status() >> kEngineDataShift);
    }

    std::unique_ptr<cardsim::Card> card_;
    std::unique_ptr<cardsim::ChipControl> chips_;
};

TEST_F(ChipModelTest, EngineCommandsReachTheAddressedChip) {
    Make();
    WriteTransaction(kEeprom, {0x10, 0x42, 0x43});
    EXPECT_EQ(chips_->EepromImage()[0x10], 0x42);
    EXPECT_EQ(chips_->EepromImage()[0x11], 0x43);
    EXPECT_EQ(chips_->EepromWrites(), 2u);
    // The EEPROM's write cycle ends (here on the card's clock) before the
    // next transaction addresses it.
    card_->SetManualClock(true);
    card_->StepNs(kEepromWriteCycleNs);
    // Busy for the next two status reads, then done.
    Command(0xA091);
    EXPECT_NE(Status() & (1u << kEngineBusyBit), 0u);
    EXPECT_NE(Status() & (1u << kEngineBusyBit), 0u);
    EXPECT_EQ(Status() & (1u << kEngineBusyBit), 0u);
    Command(0x1051);
    EXPECT_EQ(ReadRegister(kEeprom, 0x11), 0x43);
    auto log = chips_->Transactions();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log.back().address, kEeprom | 1);
    EXPECT_EQ(log.back().acks, std::vector<bool>{false}); // answered with no-acknowledge
    EXPECT_TRUE(log.back().stopped);
}

// After a write transaction the EEPROM writes its cells and does not answer
// its address until that is done: 5 ms on the card's clock or the host's.
// With only the card's clock ending a cycle, the standing clock holds it
// however long the host takes.
TEST_F(ChipModelTest, TheEepromAcknowledgesNoAddressDuringItsWriteCycle) {
    Make();
    card_->SetManualClock(true);
    chips_->SetEepromCycleOnCardClockOnly(true);
    // Whether the EEPROM answers its address after the write and a step of the card's clock.
    const auto answersAfter = [&](std::uint64_t stepNs) {
        WriteTransaction(kEeprom, {0x20, 0x5A});
        card_->StepNs(stepNs);
        Command(0xA091);
        const bool answered = (Status() & (1u << kEngineNackBit)) == 0;
        Command(0x2051); // ends what the start began (a byte nobody takes while busy)
        card_->StepNs(kEepromWriteCycleNs);
        return answered;
    };
    struct Case {
        const char* what;
        std::uint64_t stepNs; // card time stepped after the write
        bool answers;
    };
    const Case cases[] = {
        {"at once", 0, false},
        {"a moment before its end", kEepromWriteCycleNs - 1000, false},
        {"at its end", kEepromWriteCycleNs, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t cycles = chips_->EepromWriteCycles();
        const std::uint64_t refusals = chips_->EepromBusyRefusals();
        EXPECT_EQ(answersAfter(c.stepNs), c.answers);
        EXPECT_EQ(chips_->EepromWriteCycles(), cycles + 1);
        EXPECT_EQ(chips_->EepromBusyRefusals(), refusals + (c.answers ? 0 : 1));
    }

    // A read transaction and an address without data start no cycle.
    const std::uint64_t cycles = chips_->EepromWriteCycles();
    EXPECT_EQ(ReadRegister(kEeprom, 0x20), 0x5A);
    WriteTransaction(kEeprom, {0x20});
    EXPECT_EQ(ReadRegister(kEeprom, 0x20), 0x5A);
    EXPECT_EQ(chips_->EepromWriteCycles(), cycles);
}

TEST_F(ChipModelTest, AnAddressWithoutAChipIsNotAcknowledged) {
    Make();
    Command(0x3091);
    EXPECT_NE(Status() & (1u << kEngineNackBit), 0u);
    Command(0xA091);
    EXPECT_EQ(Status() & (1u << kEngineNackBit), 0u);
    chips_->SetAbsent(kEeprom, true);
    Command(0xA091);
    EXPECT_NE(Status() & (1u << kEngineNackBit), 0u);
    EXPECT_EQ(ReadRegister(kEeprom, 0), 0xFF);
}

TEST_F(ChipModelTest, AStartWithoutStopLeavesItsTransactionUnterminated) {
    Make();
    Command(0xB891);
    Command(0x0A11);
    WriteTransaction(kTvp5147, {0x0A, 0x01});
    auto log = chips_->Transactions();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].stopped);
    EXPECT_TRUE(log[1].repeated);
    EXPECT_TRUE(log[1].stopped);
}

TEST_F(ChipModelTest, AStuckEngineStaysBusyAndDoesNothing) {
    Make();
    chips_->SetEngineStuck(true);
    WriteTransaction(kEeprom, {0x00, 0x01});
    EXPECT_NE(Status() & (1u << kEngineBusyBit), 0u);
    EXPECT_EQ(chips_->LastTransactionSeq(), 0u);
}

TEST_F(ChipModelTest, ChipSetFollowsTheCardIdAndTheBoardVersion) {
    struct Case {
        std::uint32_t id, board;
        std::vector<std::uint8_t> present, absent;
    };
    for (const Case& c : {Case{0x7A00, 0x010000, {0xA0, 0xB8, 0x8C}, {0x40, 0x54}},
                          Case{0x7A30, 0x010000, {0xA0, 0x40, 0x42, 0x54}, {0xB8, 0x56}},
                          Case{0x7A20, 0x020100, {0x56}, {0x54, 0x8C}}}) {
        cardsim::CardConfig config;
        config.cardId = c.id;
        config.boardVersion = c.board;
        Make(config);
        std::uint8_t v = 0;
        for (std::uint8_t a : c.present) {
            EXPECT_TRUE(chips_->PeekRegister(a, 0, &v)) << std::hex << c.id << " " << int(a);
        }
        for (std::uint8_t a : c.absent) {
            EXPECT_FALSE(chips_->PeekRegister(a, 0, &v)) << std::hex << c.id << " " << int(a);
        }
    }
}

TEST_F(ChipModelTest, DecoderLockFollowsTheSelectedInputsSignal) {
    cardsim::CardConfig config;
    config.signals = 0x1; // only input 0
    Make(config);
    WriteTransaction(kTvp5147, {kTvpInputSelect, 0x0C});
    EXPECT_EQ(ReadRegister(kTvp5147, kTvpStatus) & kTvpLockBits, kTvpLockBits);
    WriteTransaction(kTvp5147, {kTvpInputSelect, 0x55});
    EXPECT_EQ(ReadRegister(kTvp5147, kTvpStatus) & kTvpLockBits, 0);
    chips_->SetInputSignals(kTvp5147, 0x2);
    EXPECT_EQ(ReadRegister(kTvp5147, kTvpStatus) & kTvpLockBits, kTvpLockBits);
    // A fixed register reads its value whatever is written.
    chips_->SetFixedRegister(kTvp5147, 0x20, 0x55);
    WriteTransaction(kTvp5147, {0x20, 0xAA});
    EXPECT_EQ(ReadRegister(kTvp5147, 0x20), 0x55);
    chips_->ClearFixedRegister(kTvp5147);
    EXPECT_EQ(ReadRegister(kTvp5147, 0x20), 0xAA);
}

TEST_F(ChipModelTest, CodecTakesAnAddressThenBytesLeastSignificantBitFirst) {
    Make();
    std::uint32_t lines = 0;
    auto set = [&](int bit, bool on) {
        lines = on ? (lines | 1u << bit) : (lines & ~(1u << bit));
        card_->SetFpgaRegister(cardsim::fpga::kCodecPort, lines);
    };
    auto byte = [&](std::uint8_t value) {
        for (int i = 0; i < 8; ++i) {
            set(kL3Clock, false);
            set(kL3Data, ((value >> i) & 1) != 0);
            set(kL3Clock, true);
        }
    };
    set(kL3Mode, true);
    set(kL3Mode, false);
    byte(kL3AddressData);
    set(kL3Mode, true);
    byte(0x81);
    set(kL3Mode, false); // a pulse without clocks: the next byte, same address
    set(kL3Mode, true);
    byte(0x02);
    auto got = chips_->L3Bytes();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].address, kL3AddressData);
    EXPECT_EQ(got[0].value, 0x81);
    EXPECT_EQ(got[1].address, kL3AddressData);
    EXPECT_EQ(got[1].value, 0x02);
}

TEST(ChipModelState, TheEepromImageOutlivesThePowerInTheStateFolder) {
    cardsimtest::TempDir state;
    cardsim::SystemConfig config;
    ASSERT_EQ(cardsim::ApplyConfigText("instance = " + cardsimtest::UniqueName("eeprom") +
                                           "\nstate_dir = " + state.path() +
                                           "\ncard = board=0x020100",
                                       config),
              "");
    {
        auto card = cardsim::Card::Attach(config, 0);
        ASSERT_NE(card, nullptr);
        cardsim::ChipControl chips(*card);
        auto image = chips.EepromImage();
        EXPECT_EQ(image[kEepromBoardVersion + 2], 0x02); // seeded from the card line
        EXPECT_EQ(image[0], 0xFF);
        image[0] = 0x5A;
        chips.SetEepromImage(image);
    }
    std::string file = state.path() + "/card0-" + kEepromFile;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 256);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Powered on again (the last holder let go): the image, not a new one.
    config.cards[0].boardVersion = 0x030000;
    auto card = cardsim::Card::Attach(config, 0);
    ASSERT_NE(card, nullptr);
    cardsim::ChipControl chips(*card);
    EXPECT_EQ(chips.EepromImage()[0], 0x5A);
    EXPECT_EQ(chips.EepromImage()[kEepromBoardVersion + 2], 0x02);
}

} // namespace
