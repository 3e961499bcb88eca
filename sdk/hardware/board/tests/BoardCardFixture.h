// A simulated card opened through the card object, with its board support,
// the control blocks of its FPGA and chips, and the log folder, for the tests
// of the board's settings.
#pragma once

#include "CardSimTest.h"

#include "cardsim/chip_control.h"
#include "cardsim/control.h"
#include "cardsim/fpga_control.h"

#include "api/Vx7000castSdkCard.h"
#include "engine/Vx7000castMainFunc.h"
#include "hardware/base/LogFile.h"
#include "hardware/board/BoardSupport.h"
#include "hardware/chips/NvRam.h"
#include "os/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace boardtest {

// EEPROM bytes of the settings the board keeps.
inline constexpr int kVideoModeByte = 56;
inline constexpr int kSyncByte = 57;
inline constexpr int kVideoSourceByte = 58;
inline constexpr int kLockModeByte = 60;
inline constexpr int kFieldPhaseByte = 63;
inline constexpr int kContrastByte = 67;
inline constexpr int kHueByte = 69;
inline constexpr int kAudioSourceByte = 89;
inline constexpr int kVideoOutputByte = 90; // + output
inline constexpr int kVideoOwnerByte = 209; // + output
inline constexpr int kSwitchFlagByte = 123;

// FPGA registers and bits the tests look at.
inline constexpr std::uint32_t kCtrl0 = 0x10;
inline constexpr std::uint32_t kCtrl1 = 0x90;
inline constexpr std::uint32_t kCtrl2 = 0x200;
inline constexpr std::uint32_t kFieldPhaseRegister = 0x2C;

inline bool Bit(std::uint32_t word, int bit) {
    return ((word >> bit) & 1u) != 0;
}

// Ends the engine's threads of an open card, which keep its streams and their
// control bits moving and write to the card every frame, for tests that
// compare the card's registers or memory before and after.
inline void EndEngineThreads(CVx7000castSdkCard& card) {
    CVx7000castMainFunc* engine = card.m_pCardMainFunc.get();
    engine->m_bStop = 1;
    os::SetEvent(engine->m_hStopEvent);
    for (os::HANDLE h : engine->m_ahThreads) {
        if (h != nullptr) {
            os::WaitForSingleObject(h, os::INFINITE);
        }
    }
}

class BoardCardFixture : public ::testing::Test {
protected:
    void TearDown() override { Uninstall(); }

    // Installs card 0 with the card line and opens it as its owner.
    void Open(const std::string& line) {
        Uninstall();
        cards_ = std::make_unique<cardsimtest::SimulatedCards>("card = " + line);
        sim_ = cards_->Attach(0);
        ASSERT_NE(sim_, nullptr);
        chips_ = std::make_unique<cardsim::ChipControl>(*sim_);
        fpga_ = std::make_unique<cardsim::FpgaControl>(*sim_);
        card_ = std::make_unique<CVx7000castSdkCard>(0);
        ASSERT_EQ(card_->CreateCardObjects(1), 1);
        board_ = card_->m_pCardBoardSupport.get();
    }
    void EndEngineThreads() { boardtest::EndEngineThreads(*card_); }
    void Uninstall() {
        if (card_) {
            card_->Close();
        }
        card_.reset();
        board_ = nullptr;
        fpga_.reset();
        chips_.reset();
        sim_.reset();
        cards_.reset();
    }

    std::uint8_t Eeprom(int address) { return chips_->EepromImage()[address]; }
    std::uint32_t Reg(std::uint32_t offset) { return sim_->FpgaRegister(offset); }
    std::uint64_t Seq() { return chips_->LastTransactionSeq(); }
    // Register writes to one chip since `after`.
    std::size_t WritesTo(std::uint8_t chip, std::uint64_t after) {
        std::size_t n = 0;
        for (const auto& t : chips_->Transactions(after)) {
            n += ((t.address & 0xFE) == chip && !t.read && t.bytes.size() == 2) ? 1 : 0;
        }
        return n;
    }
    std::uint8_t Peek(std::uint8_t chip, std::uint8_t reg) {
        std::uint8_t v = 0;
        EXPECT_TRUE(chips_->PeekRegister(chip, reg, &v));
        return v;
    }
    std::string Log() {
        std::string all;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(logs_.path(), ec)) {
            std::ifstream in(entry.path());
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }

    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    std::unique_ptr<cardsimtest::SimulatedCards> cards_;
    std::unique_ptr<cardsim::Card> sim_;
    std::unique_ptr<cardsim::ChipControl> chips_;
    std::unique_ptr<cardsim::FpgaControl> fpga_;
    std::unique_ptr<CVx7000castSdkCard> card_;
    CVx7000castBoardSupport* board_ = nullptr;
};

// Milliseconds a call took.
template <typename F> long long TimedMs(F&& fn) {
    auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

} // namespace boardtest
