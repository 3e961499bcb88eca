// The capture input of the simulated card: a picture of colour bars with a
// frame counter, and a steady tone.
#include "cardsim/fpga_control.h"

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace cardsim {

namespace {

constexpr int kStride = kPictureWidth * 2;
constexpr int kBandTop = 512; // the counter band: lines 512 to 575
constexpr int kCellTop = 520; // the cells: lines 520 to 567
constexpr int kCellBottom = 568;
constexpr int kCellLeft = 40; // 32 cells of 20 pixels from x = 40
constexpr int kCellWidth = 20;
constexpr std::uint8_t kBlackY = 16;
constexpr std::uint8_t kWhiteY = 235;

struct Yuv {
    std::uint8_t y, u, v;
};

// 75 % bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Yuv kBars[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                          {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

void PutPair(std::uint8_t* line, int x, Yuv c) {
    std::uint8_t* p = line + 2 * (x & ~1);
    p[0] = c.y;
    p[1] = c.u;
    p[2] = c.y;
    p[3] = c.v;
}

// Never destroyed: a program that ends with a card still open leaves the card model drawing
// frames (on its own thread until the driver stops it at exit, and on every thread that reads
// the card's registers) while the exit handlers run.
const std::vector<std::uint8_t>& Background() {
    static const std::vector<std::uint8_t>* const picture = [] {
        auto* p = new std::vector<std::uint8_t>(kPictureBytes);
        for (int y = 0; y < kPictureHeight; ++y) {
            std::uint8_t* line = p->data() + y * kStride;
            for (int x = 0; x < kPictureWidth; x += 2) {
                PutPair(line, x, y < kBandTop ? kBars[x / 90] : Yuv{kBlackY, 128, 128});
            }
        }
        return p;
    }();
    return *picture;
}

const std::array<std::uint32_t, 48>& ToneTable() {
    static const std::array<std::uint32_t, 48> table = [] {
        std::array<std::uint32_t, 48> t{};
        for (int i = 0; i < 48; ++i) {
            double s = 8192.0 * std::sin(2.0 * std::numbers::pi * i / 48.0);
            auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s)));
            t[static_cast<std::size_t>(i)] = v | static_cast<std::uint32_t>(v) << 16;
        }
        return t;
    }();
    return table;
}

} // namespace

void DrawTestPattern(std::uint8_t* picture, std::uint32_t counter) {
    std::memcpy(picture, Background().data(), kPictureBytes);
    for (int bit = 0; bit < 32; ++bit) {
        if (((counter >> (31 - bit)) & 1u) == 0) {
            continue;
        }
        int left = kCellLeft + bit * kCellWidth;
        for (int y = kCellTop; y < kCellBottom; ++y) {
            std::uint8_t* line = picture + y * kStride;
            for (int x = left; x < left + kCellWidth; x += 2) {
                PutPair(line, x, {kWhiteY, 128, 128});
            }
        }
    }
}

bool ReadTestPatternCounter(const std::uint8_t* picture, std::uint32_t* counter) {
    auto luma = [&](int x, int y) { return picture[y * kStride + 2 * x]; };
    const int middle = (kCellTop + kCellBottom) / 2;
    if (luma(8, middle) != kBlackY || luma(8, kBandTop) != kBlackY) {
        return false;
    }
    std::uint32_t value = 0;
    for (int bit = 0; bit < 32; ++bit) {
        std::uint8_t y = luma(kCellLeft + bit * kCellWidth + kCellWidth / 2, middle);
        if (y != kBlackY && y != kWhiteY) {
            return false;
        }
        value = value << 1 | (y == kWhiteY ? 1u : 0u);
    }
    *counter = value;
    return true;
}

std::uint32_t ToneWord(std::uint64_t n) {
    return ToneTable()[n % 48];
}

} // namespace cardsim
