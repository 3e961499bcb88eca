// The chip set end to end: a card opened through the card object builds the
// chips of its id at bring-up and takes them down at the last close.
#include "CardSimTest.h"

#include "cardsim/chip_control.h"
#include "cardsim/control.h"

#include "api/Vx7000castSdkCard.h"
#include "hardware/base/LogFile.h"
#include "hardware/board/BoardSupport.h"
#include "hardware/chips/AudioCodec.h"
#include "hardware/chips/VideoDecoder.h"
#include "hardware/chips/VideoEncoder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class ChipCardTest : public ::testing::Test {
protected:
    void TearDown() override {
        chips_.reset();
        sim_.reset();
        cards_.reset();
    }
    void Install(const std::string& card) {
        cards_ = std::make_unique<cardsimtest::SimulatedCards>("card = " + card);
        sim_ = cards_->Attach(0);
        ASSERT_NE(sim_, nullptr);
        chips_ = std::make_unique<cardsim::ChipControl>(*sim_);
    }
    // Phases addressed to one chip.
    std::size_t Count(std::uint8_t chip, std::uint64_t after = 0) {
        std::size_t n = 0;
        for (const auto& t : chips_->Transactions(after)) {
            n += (t.address & 0xFE) == chip ? 1 : 0;
        }
        return n;
    }

    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    std::unique_ptr<cardsimtest::SimulatedCards> cards_;
    std::unique_ptr<cardsim::Card> sim_;
    std::unique_ptr<cardsim::ChipControl> chips_;
};

TEST_F(ChipCardTest, CodecCardBuildsItsChipsAndTakesThemDown) {
    Install("id=0x7A00");
    auto card = std::make_unique<CVx7000castSdkCard>(0);
    ASSERT_EQ(card->CreateCardObjects(1), 1);
    CVx7000dxBoardSupport* board = card->m_pCardBoardSupport.get();
    ASSERT_NE(board->m_pTvp5147, nullptr);
    EXPECT_EQ(board->m_apVideoDecoder[0], board->m_pTvp5147);
    EXPECT_EQ(board->m_apVideoEncoder[1], board->m_pSaa7128);
    EXPECT_EQ(board->m_pSaa7128->m_ucWriteAddress, 0x8C);
    EXPECT_EQ(board->m_apVideoDecoder[1], nullptr);
    EXPECT_EQ(board->m_apAudioDecoder[1]->m_iIndex, 1);
    // Decoder 0 twice: 86 pairs, then the settings load's 15 (standard,
    // input, lock mode, picture controls of a blank EEPROM); the encoder's
    // 104 and then its outputs.
    EXPECT_EQ(Count(0xB8), 86u + 15u);
    EXPECT_GE(Count(0x8C), 104u);
    auto l3 = chips_->L3Bytes();
    ASSERT_EQ(l3.size(), 6u);
    EXPECT_EQ(l3[0].value, 0x21);

    std::uint64_t l3After = chips_->LastL3Seq();
    ASSERT_EQ(card->Close(), 1);
    auto reset = chips_->L3Bytes(l3After);
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(reset[0].value, 0x3F);
    std::uint8_t shutdown = 0;
    ASSERT_TRUE(chips_->PeekRegister(0x8C, 0x6E, &shutdown));
    EXPECT_EQ(shutdown & 0x40, 0x40);
    std::uint8_t outputs = 0;
    ASSERT_TRUE(chips_->PeekRegister(0x8C, 0x61, &outputs));
    EXPECT_EQ(outputs & 0x80, 0x80);
}

TEST_F(ChipCardTest, TwoDecoderCardsPlaceTheEncoderByBoardVersion) {
    struct Case {
        const char* line;
        std::uint8_t encoder;
    };
    for (const Case& c :
         {Case{"id=0x7A20 board=0x010000", 0x54}, Case{"id=0x7A20 board=0x020100", 0x56}}) {
        SCOPED_TRACE(c.line);
        Install(c.line);
        auto card = std::make_unique<CVx7000castSdkCard>(0);
        ASSERT_EQ(card->CreateCardObjects(1), 1);
        CVx7000dxBoardSupport* board = card->m_pCardBoardSupport.get();
        ASSERT_NE(board->m_pAdv7343, nullptr);
        EXPECT_EQ(board->m_pAdv7343->m_ucWriteAddress, c.encoder);
        EXPECT_EQ(board->m_pUda1345ts, nullptr);
        EXPECT_EQ(board->m_apVideoDecoder[1]->m_ucWriteAddress, 0x42);
        // The second decoder selects its composite input after the bring-up;
        // the settings load adds 3 phases to each decoder.
        EXPECT_EQ(Count(0x42), 13u + 3u);
        EXPECT_EQ(Count(0x40), 3u);
        ASSERT_EQ(card->Close(), 1);
        EXPECT_GT(Count(c.encoder), 0u); // its shutdown
        EXPECT_EQ(chips_->L3Bytes().size(), 0u);
        card.reset();
        TearDown();
    }
}

TEST_F(ChipCardTest, NoCardModeBuildsTheCodecCardsChipSet) {
    Install("id=0x7A00");
    CVx7000castSdkCard card(0);
    ASSERT_EQ(card.CreateCardObjects(0x8001), 1);
    CVx7000dxBoardSupport* board = card.m_pCardBoardSupport.get();
    EXPECT_NE(board->m_pTvp5147, nullptr);
    EXPECT_NE(board->m_pSaa7128, nullptr);
    EXPECT_NE(board->m_pUda1345ts, nullptr);
    EXPECT_EQ(Count(0xB8), 0u); // nothing reached the card
    ASSERT_EQ(card.Close(), 1);
}

TEST_F(ChipCardTest, ACgClientClosingLastDeletesNothingAndTheOwnersChipsGoWithItsBoard) {
    Install("id=0x7A00");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto owner = std::make_unique<CVx7000castSdkCard>(0);
        ASSERT_EQ(owner->CreateCardObjects(1), 1);
        auto cg = std::make_unique<CVx7000castSdkCard>(0);
        ASSERT_EQ(cg->CreateCardObjects(2), 1);
        EXPECT_EQ(cg->m_pCardBoardSupport->m_pTvp5147, nullptr);
        // The owner leaves first: its board goes with its chips still built.
        ASSERT_EQ(owner->Close(), 1);
        owner.reset();
        std::uint64_t l3After = chips_->LastL3Seq();
        ASSERT_EQ(cg->Close(), 1);
        EXPECT_EQ(chips_->L3Bytes(l3After).size(), 0u); // no codec here to reset
    }
}

} // namespace
