/*
 * Tests AdjustYuy2 and BlendOverlayYuy2 on small packed buffers whose bytes repeat luma, first
 * chroma, luma, second chroma, so each 4-byte group holds two pixels that share one chroma pair.
 * Each test builds a flat picture, runs one call and checks bytes at known offsets; rows are width
 * * 2 bytes unless a wider stride is given.
 */
#include "dsmedia/Picture.h"

#include <gtest/gtest.h>

namespace dsmedia {
namespace {

// Builds a width x height picture of one colour with tightly packed rows (stride width * 2). The
// loop steps 4 bytes at a time, so width must be even for the last group to fit.
std::vector<std::uint8_t> Flat(int width, int height, std::uint8_t y, std::uint8_t u,
                               std::uint8_t v) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(width) * height * 2);
    for (std::size_t i = 0; i < p.size(); i += 4) {
        p[i] = y;
        p[i + 1] = u;
        p[i + 2] = y;
        p[i + 3] = v;
    }
    return p;
}

TEST(Picture, AdjustsLumaAndChroma) {
    struct Case {
        PictureAdjust adjust;
        std::uint8_t y, u, v; // expected for the input 100, 150, 90
    };
    // The contrast row expects 184, which equals (100 - 16) * 2 + 16. The hue row flips each
    // chroma around 128: 150 becomes 128 - 22 = 106 and 90 becomes 128 + 38 = 166.
    const Case cases[] = {
        {{0.0f, 1.0f, 0.0f, 1.0f}, 100, 150, 90},    // neutral: untouched
        {{20.0f, 1.0f, 0.0f, 1.0f}, 120, 150, 90},   // brightness adds to luma
        {{0.0f, 2.0f, 0.0f, 1.0f}, 184, 150, 90},    // contrast scales around black
        {{0.0f, 1.0f, 0.0f, 0.0f}, 100, 128, 128},   // no saturation: grey
        {{0.0f, 1.0f, 180.0f, 1.0f}, 100, 106, 166}, // half a turn flips chroma
        {{-255.0f, 1.0f, 0.0f, 1.0f}, 0, 150, 90},   // clamped
        {{0.0f, 10.0f, 0.0f, 1.0f}, 255, 150, 90},
    };
    for (const auto& c : cases) {
        auto p = Flat(6, 3, 100, 150, 90);
        // Stride 12 is exactly 6 pixels * 2 bytes, so every byte of the buffer is picture data and
        // the loop below checks them all.
        AdjustYuy2(p.data(), 6, 3, 12, c.adjust);
        for (std::size_t i = 0; i < p.size(); i += 4) {
            ASSERT_EQ(p[i], c.y) << "brightness " << c.adjust.brightness << " contrast "
                                 << c.adjust.contrast;
            ASSERT_EQ(p[i + 2], c.y);
            ASSERT_EQ(p[i + 1], c.u)
                << "hue " << c.adjust.hue << " saturation " << c.adjust.saturation;
            ASSERT_EQ(p[i + 3], c.v);
        }
    }
}

TEST(Picture, AdjustKeepsOutsideTheStride) {
    // Each row uses 8 bytes for its 4 pixels; bytes 8 to 15 and 24 to 31 are padding that must
    // keep 77, while the luma at 0 and 16 gets 77 + 30 = 107.
    std::vector<std::uint8_t> p(2 * 16, 77); // 4 pixels wide, stride 16
    AdjustYuy2(p.data(), 4, 2, 16, {30.0f, 1.0f, 0.0f, 1.0f});
    EXPECT_EQ(p[0], 107);
    EXPECT_EQ(p[8], 77);
    EXPECT_EQ(p[16], 107);
    EXPECT_EQ(p[31], 77);
}

TEST(Picture, BlendsOverlaysInsideThePicture) {
    auto p = Flat(8, 4, 16, 128, 128);
    // In the 8x4 picture only overlay columns 0 and 1 of rows 0 and 1 land inside, at (6..7,
    // 2..3); the rest is clipped.
    Overlay o;
    o.x = 6;
    o.y = 2;
    o.width = 4; // reaches past the right edge and the bottom
    o.height = 4;
    o.luma.assign(16, 235);
    o.cb.assign(16, 128);
    o.cr.assign(16, 128);
    o.alpha.assign(16, 255);
    // Index 1 is overlay row 0, column 1, which lands on picture (7, 2) at the first position.
    o.alpha[1] = 0; // (7, 2) stays
    BlendOverlayYuy2(p.data(), 8, 4, 16, o);
    auto luma = [&](int x, int y) { return p[static_cast<std::size_t>(y) * 16 + x * 2]; };
    EXPECT_EQ(luma(6, 2), 235);
    EXPECT_EQ(luma(7, 2), 16);
    EXPECT_EQ(luma(7, 3), 235);
    EXPECT_EQ(luma(5, 2), 16);
    EXPECT_EQ(luma(6, 1), 16);
    // Now the overlay covers x -2..1 and y -3..0, so only picture row 0, columns 0 and 1 are
    // inside; (0, 0) takes overlay row 3, column 2, whose alpha is 255.
    o.x = -2; // partly off the left edge
    o.y = -3;
    BlendOverlayYuy2(p.data(), 8, 4, 16, o);
    EXPECT_EQ(luma(0, 0), 235);
    EXPECT_EQ(luma(2, 0), 16);
}

} // namespace
} // namespace dsmedia
