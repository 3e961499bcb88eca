// The audio streams' linear resampler between the host's 48 kHz and the
// card's 52734.375 Hz: how many card pairs a capture buffer consumes, and
// that blocks resampled one after another continue each other.
#include "engine/DmaStreams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr float kHost = 48000.0f;
constexpr float kCard = 52734.375f;

std::uint32_t Pair(int left, int right) {
    return (static_cast<std::uint32_t>(left) & 0xFFFFu) | static_cast<std::uint32_t>(right) << 16;
}
int Left(std::uint32_t w) {
    return static_cast<std::int16_t>(w & 0xFFFFu);
}
int Right(std::uint32_t w) {
    return static_cast<std::int16_t>(w >> 16);
}

struct Carry {
    float position = 0.0f;
    std::int16_t left = 0;
    std::int16_t right = 0;
};

int Resample(const std::vector<std::uint32_t>& in, float from, int count, float to,
             std::vector<std::uint32_t>* out, Carry* c) {
    out->assign(4096, 0xDEADBEEFu);
    int n = -1;
    EXPECT_EQ(ResampleAudioLinear(in.data(), from, count, out->data(), to, &n, &c->position,
                                  &c->left, &c->right),
              1);
    return n;
}

// Capture buffer k of the card's 8-buffer cycle starts at k x 2109.375 card
// pairs: buffers 2, 5 and 7 consume 2110 pairs and the others 2109, and each
// gives one whole 40 ms block.
TEST(StreamResample, CaptureBuffersConsume2110Or2109PairsForOneBlock) {
    std::vector<std::uint32_t> in(4096, Pair(1000, -1000));
    std::vector<std::uint32_t> out;
    int total = 0;
    for (int k = 0; k < 8; ++k) {
        const int count = (k == 2 || k == 5 || k == 7) ? 2110 : 2109;
        const double start = k * 2109.375;
        Carry c;
        c.position = static_cast<float>(start - std::floor(start));
        EXPECT_EQ(Resample(in, kCard, count, kHost, &out, &c), 1920) << "buffer " << k;
        total += count;
    }
    EXPECT_EQ(total, 16875) << "8 buffers carry 8 x 2109.375 card pairs";
}

// A 1 kHz tone given block by block (1920 host pairs, 40 ms) with the
// carried position and pair comes out as one continuous resampling would
// give it: linear interpolation between the samples around each output's
// place, with no step where one block ends and the next begins.
TEST(StreamResample, BlocksContinueEachOtherLikeOneContinuousResampling) {
    constexpr int kBlocks = 8;
    constexpr int kBlock = 1920;
    std::vector<int> tone(kBlocks * kBlock);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] =
            static_cast<int>(std::lround(8192.0 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0)));
    }
    Carry c;
    std::vector<int> got;
    std::vector<std::size_t> edges;
    std::vector<std::uint32_t> in(kBlock), out;
    for (int b = 0; b < kBlocks; ++b) {
        for (int i = 0; i < kBlock; ++i) {
            in[i] = Pair(tone[b * kBlock + i], -tone[b * kBlock + i]);
        }
        const int n = Resample(in, kHost, kBlock, kCard, &out, &c);
        ASSERT_GE(n, 2109);
        ASSERT_LE(n, 2110);
        EXPECT_EQ(out[n], 0xDEADBEEFu) << "nothing written past the count";
        edges.push_back(got.size());
        for (int m = 0; m < n; ++m) {
            got.push_back(Left(out[m]));
            EXPECT_LE(std::abs(Right(out[m]) + Left(out[m])), 1) << "both sides alike";
        }
    }
    // Eight blocks of 1920 at 48 kHz are 16875 pairs at the card's rate.
    EXPECT_NEAR(static_cast<double>(got.size()), 16875.0, 1.0);
    // Output j lies at j x step host pairs; it interpolates between the
    // samples one before its place (before the first: silence).
    const double step = 48000.0 / 52734.375;
    int worst = 0;
    int worstAtEdge = 0;
    for (std::size_t j = 0; j < got.size(); ++j) {
        const double p = j * step - 1.0;
        const int i = static_cast<int>(std::floor(p));
        const double f = p - i;
        const double a = i >= 0 ? tone[i] : 0.0;
        const double b = i + 1 < static_cast<int>(tone.size()) ? tone[i + 1] : 0.0;
        const int err = std::abs(got[j] - static_cast<int>(std::lround(a + (b - a) * f)));
        worst = std::max(worst, err);
        for (std::size_t e : edges) {
            if (j + 2 >= e && j < e + 2) {
                worstAtEdge = std::max(worstAtEdge, err);
            }
        }
    }
    EXPECT_LE(worstAtEdge, 1) << "no step at the block edges";
    EXPECT_LE(worst, 1);
}

TEST(StreamResample, NothingForAnEmptyBlockOrAZeroRate) {
    std::vector<std::uint32_t> in(16, Pair(1, 2));
    std::uint32_t out[4] = {7, 7, 7, 7};
    struct Case {
        int count;
        float from, to;
    } cases[] = {{0, kHost, kCard}, {16, 0.0f, kCard}, {16, kHost, 0.0f}};
    for (const Case& k : cases) {
        float pos = 0.0f;
        std::int16_t l = 0, r = 0;
        int n = -1;
        EXPECT_EQ(ResampleAudioLinear(in.data(), k.from, k.count, out, k.to, &n, &pos, &l, &r), 0);
        EXPECT_EQ(n, -1);
        EXPECT_EQ(out[0], 7u);
    }
}

} // namespace
