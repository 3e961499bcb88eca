// A simulated card with a configuration object over its bridge (not opened:
// configuration access opens the device itself), for the configuration
// device tests.
#pragma once

#include "CardSimTest.h"

#include "cardsim/control.h"

#include "hardware/fpga/FpgaConfig.h"
#include "hardware/pci/PciBridge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fpgaconfigtest {

// Records every progress step.
class ProbeConfig : public CVx4000dxFpgaConfig {
public:
    using CVx4000dxFpgaConfig::CVx4000dxFpgaConfig;
    void SetProgress(int iStage, int iPercent) override {
        CVx4000dxFpgaConfig::SetProgress(iStage, iPercent);
        if (record) {
            progress.emplace_back(iStage, iPercent);
        }
    }
    bool record = true;
    std::vector<std::pair<int, int>> progress;
};

inline std::vector<std::uint8_t> Image(int size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
    for (auto& b : image) {
        b = static_cast<std::uint8_t>(random());
    }
    return image;
}

// The image as the device stores it: each byte as it travelled, bit 0 first.
inline std::vector<std::uint8_t> Mirrored(const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> out(image.size());
    for (std::size_t i = 0; i < image.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(CAlteraFpgaAsConfig::ReverseBits(image[i]));
    }
    return out;
}

// The two ways the pins reach the card: BAR-space requests (the driver maps
// nothing during configuration access) and stores into the mapped window.
enum class PinPath { kRequests, kMappedWindow };

inline void PrintTo(PinPath path, std::ostream* out) {
    *out << (path == PinPath::kRequests ? "requests" : "mapped window");
}

inline std::string PinPathName(const ::testing::TestParamInfo<PinPath>& info) {
    return info.param == PinPath::kRequests ? "Requests" : "MappedWindow";
}

class ConfigFixture : public ::testing::Test {
protected:
    void Open(const std::string& card = "") {
        config_.reset();
        bridge_.reset();
        sim_.reset();
        cards_.reset();
        std::string line = card;
        if (path_ == PinPath::kMappedWindow) {
            line += " mapped=1";
        }
        cards_ =
            std::make_unique<cardsimtest::SimulatedCards>(line.empty() ? "" : "card = " + line);
        ASSERT_TRUE(cards_->installed());
        sim_ = cards_->Attach(0);
        ASSERT_NE(sim_, nullptr);
        bridge_ = std::make_unique<CVx7000castPciBridge>();
        config_ = std::make_unique<ProbeConfig>(0, bridge_.get());
    }
    void TearDown() override {
        config_.reset();
        bridge_.reset();
        sim_.reset();
        cards_.reset();
    }

    PinPath path_ = PinPath::kRequests;
    cardsimtest::TempDir dir_;
    std::unique_ptr<cardsimtest::SimulatedCards> cards_;
    std::unique_ptr<cardsim::Card> sim_;
    std::unique_ptr<CVx7000castPciBridge> bridge_;
    std::unique_ptr<ProbeConfig> config_;
};

// The same tests down either path.
class ConfigPaths : public ConfigFixture, public ::testing::WithParamInterface<PinPath> {
protected:
    ConfigPaths() { path_ = GetParam(); }
};

} // namespace fpgaconfigtest
