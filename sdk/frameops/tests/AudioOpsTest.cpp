/*
 * Tests CMediaBufferOps' audio functions on one block of kAudioBlockFrames interleaved 16-bit
 * stereo frames. MakeBlock fills each channel from its own generator, so a case can pair any two
 * signals. The tests cover the per-channel RMS with the mean removed, its conversion to decibels,
 * the antiphase check, the channel mixing modes and the per-channel gain. Every function reports 1
 * on success, and the mixing and gain functions rewrite the block in place.
 */
#include "frameops/MediaBufferOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using Block = std::vector<std::int16_t>;

// The left sample of frame i goes to index 2i and the right to 2i + 1.
Block MakeBlock(std::int16_t (*left)(int), std::int16_t (*right)(int)) {
    Block b(2 * kAudioBlockFrames);
    for (int i = 0; i < kAudioBlockFrames; ++i) {
        b[2 * i] = left(i);
        b[2 * i + 1] = right(i);
    }
    return b;
}

// Alternates +32767 and -32767, giving a full-scale signal around a mean near zero.
std::int16_t Square(int i) {
    return static_cast<std::int16_t>(i % 2 == 0 ? 32767 : -32767);
}
std::int16_t Dc(int) {
    return 1000;
}
std::int16_t Silence(int) {
    return 0;
}
// Its RMS is about 12000 / sqrt(2), roughly 8485.3.
std::int16_t Sine(int i) {
    return static_cast<std::int16_t>(std::lround(12000.0 * std::sin(i * 0.0654)));
}
std::int16_t MinusSine(int i) {
    return static_cast<std::int16_t>(-Sine(i));
}
// Half the sine plus 300. Once the offset is removed its RMS is half the sine's: 8485.3 / 2 =
// 4242.6.
std::int16_t HalfSinePlusDc(int i) {
    return static_cast<std::int16_t>(Sine(i) / 2 + 300);
}

TEST(AudioLevels, RmsRemovesTheMeanPerChannel) {
    CMediaBufferOps ops;
    struct Case {
        const char* name;
        Block block;
        float left, right, tolerance;
    };
    const Case cases[] = {
        {"pure DC is silent", MakeBlock(&Dc, &Dc), 0.0f, 0.0f, 0.0f},
        // The single-precision sums give 32767.47, not 32767.
        {"full-scale square", MakeBlock(&Square, &Silence), 32767.47f, 0.0f, 0.005f},
        {"sine, DC removed", MakeBlock(&Sine, &HalfSinePlusDc), 8485.3f, 4242.6f, 15.0f},
    };
    for (const Case& c : cases) {
        // Start at -1 so that a call leaving the outputs unset cannot pass.
        float left = -1.0f;
        float right = -1.0f;
        EXPECT_EQ(ops.GetAudioRms(c.block.data(), 0, &left, &right), 1);
        EXPECT_NEAR(left, c.left, c.tolerance) << c.name;
        EXPECT_NEAR(right, c.right, c.tolerance) << c.name;
    }
    // DC at any positive reference reads -100 dB.
    float left = 0;
    float right = 0;
    ops.GetAudioRms(MakeBlock(&Dc, &Dc).data(), 0, &left, &right);
    // Pure DC leaves an RMS of 0, so the level sits below any positive floor.
    EXPECT_EQ(ops.LevelToDecibels(32768.0f, left), -100.0f);
}

TEST(AudioLevels, DecibelScale) {
    CMediaBufferOps ops;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float reference, level, decibels;
    };
    // The scale is 20 log10(level / reference), so 3276.8, a tenth of 32768, gives -20 dB. A zero,
    // negative, NaN or infinite reference, or a NaN or infinite level, reads -100 dB, the same
    // value as the floor.
    const Case cases[] = {
        {32768.0f, 32768.0f, 0.0f}, {32768.0f, 0.0f, -100.0f}, {32768.0f, 3276.8f, -20.0f},
        {32768.0f, 0.1f, -100.0f}, // below the floor of reference / 100000
        {1.0f, 10.0f, 20.0f},      // above the reference: positive, unbounded
        {0.0f, 5.0f, -100.0f},      {-1.0f, 5.0f, -100.0f},    {nan, 5.0f, -100.0f},
        {1.0f, nan, -100.0f},       {1.0f, inf, -100.0f},      {inf, 1.0f, -100.0f},
    };
    for (const Case& c : cases) {
        const float db = ops.LevelToDecibels(c.reference, c.level);
        EXPECT_NEAR(db, c.decibels, 1e-4f) << c.reference << " " << c.level;
    }
}

TEST(AudioLevels, PhaseFlagsChannelsInAntiphase) {
    CMediaBufferOps ops;
    struct Case {
        const char* name;
        Block block;
        int antiphase;
    };
    const Case cases[] = {
        {"equal channels", MakeBlock(&Sine, &Sine), 0},
        {"right is minus left", MakeBlock(&Sine, &MinusSine), 1},
        {"one channel silent", MakeBlock(&Sine, &Silence), 0},
        {"silence", MakeBlock(&Silence, &Silence), 0},
    };
    for (const Case& c : cases) {
        // Start at -1 so the flag must be written. Only right = -left counts as antiphase.
        int flag = -1;
        EXPECT_EQ(ops.CheckAudioPhase(c.block.data(), &flag), 1);
        EXPECT_EQ(flag, c.antiphase) << c.name;
    }
}

TEST(AudioMix, ModesAndRounding) {
    CMediaBufferOps ops;
    struct Case {
        int mode, invert;
        std::int16_t l, r;
        std::int16_t outL, outR;
    };
    // Mode 1 copies left into both channels and mode 2 copies right. Mode 3 writes (l + r) / 2 +
    // 0.5 truncated toward zero, with invert negating right first: 1 and -2 give -0.5 + 0.5 = 0.
    // Mode 0 without invert and mode 4 with invert leave the block unchanged.
    const Case cases[] = {
        {1, 0, 5, 9, 5, 5},
        {2, 0, 5, 9, 9, 9},
        {3, 0, 1, 2, 2, 2},                    // 1.5 + 0.5 truncated
        {3, 1, 1, 2, 0, 0},                    // -0.5 + 0.5
        {3, 0, -3, -4, -3, -3},                // -3.5 + 0.5 = -3
        {3, 0, -4, -4, -3, -3},                // -4 + 0.5 = -3.5 toward zero
        {3, 1, 32767, -32768, -32768, -32768}, // 32768 keeps its low 16 bits
        {3, 0, -32768, -32768, -32767, -32767},
        {0, 0, 5, 9, 5, 9},
        {4, 1, 5, 9, 5, 9},
    };
    for (const Case& c : cases) {
        // Every frame holds the same pair, so every output frame must match the case.
        Block block(2 * kAudioBlockFrames);
        for (int i = 0; i < kAudioBlockFrames; ++i) {
            block[2 * i] = c.l;
            block[2 * i + 1] = c.r;
        }
        EXPECT_EQ(ops.MixAudioChannels(block.data(), c.mode, c.invert), 1);
        for (int i = 0; i < kAudioBlockFrames; ++i) {
            ASSERT_EQ(block[2 * i], c.outL)
                << c.mode << "/" << c.invert << " " << c.l << "," << c.r;
            ASSERT_EQ(block[2 * i + 1], c.outR)
                << c.mode << "/" << c.invert << " " << c.l << "," << c.r;
        }
    }
}

TEST(AudioGain, ScalesClampsAndTruncates) {
    CMediaBufferOps ops;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float decibels;
        std::int16_t in, out;
    };
    // The sample is multiplied by 10^(dB / 20), truncated toward zero and clamped to [-32768,
    // 32767]. 6 dB is about 1.995, so 20000 becomes about 39900 and clamps to 32767, and 20 dB
    // multiplies 1000 by ten. An infinite gain sends any nonzero sample to the limit of its sign,
    // and minus infinity gives silence.
    const Case cases[] = {
        {6.0f, 20000, 32767},
        {6.0f, -20000, -32768},
        {-6.0f, -3, -1}, // -1.5036 truncated toward
                         // zero
        {-6.0f, 3, 1},
        {0.0f, -32768, -32768},
        {0.0f, 12345, 12345},
        {20.0f, 1000, 10000},
        {nan, 1234, 1234}, // not a number: 0 dB
        {inf, 0, 0},       // 0 x infinity stays silent
        {inf, 1, 32767},
        {inf, -1, -32768},
        {-inf, 32767, 0},
        {1e30f, 7, 32767},
    };
    for (const Case& c : cases) {
        Block block(2 * kAudioBlockFrames);
        for (int i = 0; i < kAudioBlockFrames; ++i) {
            block[2 * i] = c.in;
            block[2 * i + 1] = 100; // the right channel keeps 0 dB
        }
        // The left channel takes c.decibels and the right 0 dB, so the right samples must stay
        // exactly 100.
        EXPECT_EQ(ops.ApplyAudioGain(block.data(), c.decibels, 0.0f), 1);
        for (int i = 0; i < kAudioBlockFrames; ++i) {
            ASSERT_EQ(block[2 * i], c.out) << c.decibels << " dB on " << c.in;
            ASSERT_EQ(block[2 * i + 1], 100) << c.decibels << " dB on " << c.in;
        }
    }
}

} // namespace
