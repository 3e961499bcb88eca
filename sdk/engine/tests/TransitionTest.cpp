// The transition settings of the engine and its fade object.
#include "engine/EffectFadeInOut.h"
#include "engine/Vx7000castMainFunc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Each test starts from an engine holding a fresh fade object, effect 10, duration 100 and mode 2.
// With effect 10 a duration reaches the fade's step, while effect 3, set later in
// DurationSetsTheFadeStep, leaves the step alone.
class Transitions : public ::testing::Test {
protected:
    Transitions() : e(0, nullptr, nullptr) {
        e.m_pFadeEffect = new CEffectFadeInOut();
        e.m_nTransformEffect = 10;
        e.m_nTransformDuration = 100;
        e.m_nTransformMode = 2;
    }
    CVx7000castMainFunc e;
};

TEST_F(Transitions, DurationSetsTheFadeStep) {
    // Each case pairs a duration with the step the fade must then hold. The step grows as the
    // duration shrinks, and both 1 and 0 give the largest step, 255.
    struct Case {
        int duration, step;
    } cases[] = {{100, 1}, {50, 3}, {1, 255}, {0, 255}, {78, 2}};
    for (const Case& c : cases) {
        ASSERT_EQ(e.VideoStreamSetTransformEffectDuration(c.duration), 1);
        EXPECT_EQ(e.m_pFadeEffect->m_nStep, c.step) << c.duration;
        EXPECT_EQ(e.m_nTransformDuration, c.duration);
    }
    // Out of range: refused, nothing changes.
    ASSERT_EQ(e.VideoStreamSetTransformEffectDuration(50), 1);
    // 50 is set first (step 3), so the refused values 101 and -1 can be seen to leave both the
    // duration and the step as they were.
    for (int duration : {101, -1}) {
        EXPECT_EQ(e.VideoStreamSetTransformEffectDuration(duration), 0) << duration;
        EXPECT_EQ(e.m_nTransformDuration, 50);
        EXPECT_EQ(e.m_pFadeEffect->m_nStep, 3);
    }
    EXPECT_EQ(e.m_pFadeEffect->SetDuration(-1), 0);
    EXPECT_EQ(e.m_pFadeEffect->m_nStep, 3);
    // Another effect leaves the fade alone.
    ASSERT_EQ(e.VideoStreamSetTransformEffect(3), 1);
    // With effect 3 the duration is still stored, but the step stays at the 3 that duration 50
    // gave.
    ASSERT_EQ(e.VideoStreamSetTransformEffectDuration(100), 1);
    EXPECT_EQ(e.m_pFadeEffect->m_nStep, 3);
    EXPECT_EQ(e.m_nTransformDuration, 100);
}

TEST_F(Transitions, TriggerTakesEffectOnlyInMode2WithMediaPlayback) {
    // Only mode 2 with media playback set raises the trigger; modes 1 and 3, or mode 2 without
    // media, leave it 0.
    struct Case {
        std::uint32_t mode;
        int media;
        int trigger;
    } cases[] = {{1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {2, 1, 1}};
    for (const Case& c : cases) {
        e.m_bTransformTrigger = 0;
        // SetLevel(100) stores level 0, so a level of 255 afterwards can only have come from a
        // trigger that took effect.
        e.m_pFadeEffect->SetLevel(100);
        e.m_bMediaPlayback = c.media;
        ASSERT_EQ(e.VideoStreamSetTransformMode(c.mode), 1);
        EXPECT_EQ(e.VideoStreamTriggerTransform(), 1);
        EXPECT_EQ(e.m_bTransformTrigger, c.trigger) << c.mode << " " << c.media;
        EXPECT_EQ(e.m_pFadeEffect->m_nLevel, c.trigger ? 255 : 0);
    }
}

TEST(FadeEffect, LevelInPercentAndStepPerApplication) {
    CEffectFadeInOut fade;
    // The stored level runs opposite to the percent: 100 % stores 0, 0 % stores 255, and 101 is
    // refused with the level unchanged.
    EXPECT_EQ(fade.SetLevel(100), 1);
    EXPECT_EQ(fade.m_nLevel, 0);
    int percent = -1;
    EXPECT_EQ(fade.GetLevel(&percent), 1);
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(fade.SetLevel(101), 0);
    EXPECT_EQ(fade.m_nLevel, 0);
    EXPECT_EQ(fade.SetLevel(0), 1);
    EXPECT_EQ(fade.m_nLevel, 255);

    // Each application steps the level down, never below 0.
    std::vector<std::uint8_t> a(720 * 576 * 2, 200), b(720 * 576 * 2, 0), out(720 * 576 * 2);
    // Duration 50 gives step 3, and the trigger raises the level to 255, so one Apply leaves 252.
    fade.SetDuration(50);
    fade.TriggerTransform();
    // The buffers hold 576 rows of 1440 bytes, which is 720 pixels of two bytes each.
    fade.Apply(a.data(), b.data(), out.data(), 1440, 576, 1440);
    EXPECT_EQ(fade.m_nLevel, 252);
    // Duration 0 gives step 255, which is more than the 252 left, so the level stops at 0 instead
    // of wrapping.
    fade.SetDuration(0);
    fade.Apply(a.data(), b.data(), out.data(), 1440, 576, 1440);
    EXPECT_EQ(fade.m_nLevel, 0);
    EXPECT_EQ(fade.Apply(nullptr, b.data(), out.data(), 1440, 576, 1440), 0);
}

// Where the pattern's byte is 0 the mask's byte is the weight, whatever the
// level; elsewhere the level scales the mask, bounded by the pattern.
TEST(FadeEffect, PatternByteZeroTakesTheMaskByte) {
    CEffectFadeInOut fade;
    std::vector<std::uint8_t> mask(720 * 576 * 2), pattern(720 * 576 * 2, 0);
    for (std::size_t px = 0; px < 720 * 576; ++px) {
        mask[px * 2] = static_cast<std::uint8_t>(px % 251);
        pattern[px * 2] = px % 3 == 0 ? 0 : 40;
    }
    ASSERT_EQ(fade.SetMaskImage(mask.data(), 720, 576), 1);
    ASSERT_EQ(fade.SetPatternImage(pattern.data(), 720, 576), 1);
    EXPECT_EQ(fade.SetMaskImage(mask.data(), 721, 576), 0);
    std::vector<std::uint8_t> a(720 * 576 * 2, 200), b(720 * 576 * 2, 0), out(720 * 576 * 2);
    fade.SetMode(0); // the level stays
    for (int percent : {0, 50, 100}) {
        fade.SetLevel(percent);
        // For example, percent 50 gives level 255 - 127 = 128.
        const int level = 255 - percent * 255 / 100;
        ASSERT_EQ(fade.Apply(a.data(), b.data(), out.data(), 1440, 576, 1440), 1);
        for (std::size_t px = 0; px < 720 * 576; px += 97) {
            std::uint16_t alpha = 0;
            std::memcpy(&alpha, fade.m_pAlpha + px * 2, 2);
            const int m = mask[px * 2];
            int want = m;
            if (pattern[px * 2] != 0) {
                const int scaled = m * level / 255;
                // For example, mask 200 at level 128 gives scaled = 25600 / 255 = 100, and 255 -
                // 100 = 155 exceeds 40, so the weight is 215. Mask 250 at level 255 gives 250, and
                // since 255 - 250 = 5 does not exceed 40, the weight stays 250.
                want = 255 - scaled > 40 ? 215 : scaled;
            }
            ASSERT_EQ(alpha, want) << "pixel " << px << " level " << level;
            // With b all zero, the output byte is a scaled by the weight over 256: 200 x 215 / 256
            // = 167.
            ASSERT_EQ(out[px * 2], 200 * want / 256);
        }
    }
}

} // namespace
