// The level bars: their images, their levels, their windows and their place
// on a preview picture, and the engine's two mode operations.
#include "engine/VolumnShowBar.h"
#include "engine/Vx7000castMainFunc.h"

#include "display/ddraw.h"
#include "frameops/MediaBufferOps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Dark and bright words for each segment colour of one bar. All six share the top byte 0xC0, which
// the window test masks off.
constexpr std::uint32_t kUnlitRed = 0xC0330000;
constexpr std::uint32_t kUnlitYellow = 0xC0594C00;
constexpr std::uint32_t kUnlitGreen = 0xC02D5900;
constexpr std::uint32_t kLitRed = 0xC0CC0000;
constexpr std::uint32_t kLitYellow = 0xC0CCAD00;
constexpr std::uint32_t kLitGreen = 0xC066CC00;

// The mode operations take an os::HWND, so the display kit's memory windows are converted for
// them.
os::HWND Hwnd(display::HWND h) {
    return reinterpret_cast<os::HWND>(h);
}

TEST(LevelBars, LevelAbove255CountsAs255AndShowsOnTheEighthDrawing) {
    CVolumnShowBar bar;
    // Type 1, mode 5, no window: a bar drawn into pictures.
    ASSERT_EQ(bar.SetShowBarWindow(1, 5, 0), 1);
    // 300 is clamped, so the history keeps 255.
    EXPECT_EQ(bar.SetLevel(300), 1);
    EXPECT_EQ(bar.m_nHistory[0], 255);
    std::vector<std::uint8_t> picture(720 * 576 * 2);
    std::vector<int> seen;
    for (int drawing = 1; drawing <= 11; ++drawing) {
        // 1440 is the stride of a 720-wide picture at two bytes a pixel.
        ASSERT_EQ(bar.DrawToFrame(picture.data(), 1440, 720, 576), 1);
        seen.push_back(bar.m_nLevel);
        if (drawing == 3) {
            bar.SetLevel(100);
        }
    }
    // The shown level lags by seven drawings. The 255 set before the first drawing appears at the
    // eighth, and the 100 set after the third appears at the eleventh.
    const std::vector<int> expected = {0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 100};
    EXPECT_EQ(seen, expected);
}

// The 8 x 170 picture bar: 10 rows a segment, two gap rows at each boundary.
TEST(LevelBars, PictureBarImagesFollowTheRowTableInBothOrientations) {
    CVolumnShowBar bar;
    std::vector<std::uint32_t> image(kBarImagePixels);
    for (int orientation = 0; orientation < 2; ++orientation) {
        for (int lit = 0; lit < 2; ++lit) {
            ASSERT_EQ(bar.RenderBarImages(image.data(), lit, orientation, 8, 170), 1);
            const std::uint32_t red = lit ? kLitRed : kUnlitRed;
            const std::uint32_t yellow = lit ? kLitYellow : kUnlitYellow;
            const std::uint32_t green = lit ? kLitGreen : kUnlitGreen;
            for (int row = 0; row < 170; ++row) {
                std::uint32_t want = 0;
                // Row 0, every row ending in 0 or 9, and rows above 160 stay black. So rows 1 to 8
                // form a segment, and rows 9 and 10 separate it from rows 11 to 18.
                const bool gap = row == 0 || row % 10 == 0 || row % 10 == 9 || row > 160;
                if (!gap) {
                    if (orientation == 0) {
                        // Orientation 0: red over the first two segments, yellow over the next
                        // four, then green down to row 160.
                        want = row < 20 ? red : row < 60 ? yellow : green;
                    } else {
                        // Orientation 1 reverses the order: green up to row 99, yellow to row 139,
                        // red after that.
                        want = row < 100 ? green : row < 140 ? yellow : red;
                    }
                }
                for (int x = 0; x < 8; ++x) {
                    // The image is row-major with eight words a row.
                    ASSERT_EQ(image[static_cast<std::size_t>(row) * 8 + x], want)
                        << "orientation " << orientation << " lit " << lit << " row " << row;
                }
            }
        }
        // The bar's own images at construction are the same.
        ASSERT_EQ(bar.RenderBarImages(image.data(), 1, orientation, 8, 170), 1);
        // Index 1 of the bar's images is the lit one.
        EXPECT_EQ(std::memcmp(image.data(), bar.m_pFrameImage[orientation][1], 8 * 170 * 4), 0);
    }
}

TEST(LevelBars, WindowBarTakesTheWindowSizeUpTo32By480AndNeeds16Rows) {
    CVolumnShowBar bar;
    const display::HWND tall = display::CreateMemoryWindow(40, 600);
    // A 40 x 600 window is cut to the 32 x 480 maximum.
    ASSERT_EQ(bar.SetShowBarWindow(1, 1, tall), 1);
    EXPECT_EQ(bar.m_nBarWidth, 32);
    EXPECT_EQ(bar.m_nBarHeight, 480);
    EXPECT_EQ(bar.m_nBarX, 16);
    EXPECT_EQ(bar.m_nBarY, 405);

    struct Case {
        int width, height, result;
    } cases[] = {{32, 10, 0}, {32, 15, 0}, {32, 16, 1}, {4, 200, 1}};
    for (const Case& c : cases) {
        CVolumnShowBar other;
        const display::HWND w = display::CreateMemoryWindow(c.width, c.height);
        EXPECT_EQ(other.SetShowBarWindow(2, 2, w), c.result) << c.width << " x " << c.height;
        display::CloseWindowHandle(w);
    }
    // A window that no longer exists has no rows; no window at all is refused.
    const display::HWND gone = display::CreateMemoryWindow(32, 100);
    display::CloseWindowHandle(gone);
    // A closed window handle gives no rows, so the bar refuses it.
    EXPECT_EQ(bar.SetShowBarWindow(1, 1, gone), 0);
    EXPECT_EQ(bar.SetShowBarWindow(1, 2, 0), 0);
    // The large type keeps within the bar's pictures as well.
    CVolumnShowBar large;
    // Type 3 in the same window must not size the bar beyond its image buffers.
    EXPECT_EQ(large.SetShowBarWindow(3, 1, tall), 1);
    EXPECT_LE(large.m_nBarWidth * large.m_nBarHeight, kBarImagePixels);
    display::CloseWindowHandle(tall);
}

// A full level lights the whole window bar, through the surface and through
// the fallback alike.
TEST(LevelBars, WindowBarShowsItsLevelThroughTheSurfaceAndTheFallback) {
    for (bool fallback : {false, true}) {
        CVolumnShowBar bar;
        const display::HWND window = display::CreateMemoryWindow(32, 160);
        // A fault in the first slot makes the surface fail at set-up. The bar then draws through
        // the fallback, and m_Preview stays not ready.
        display::SetDirectDrawFaults({fallback ? 1 : 0, 0, 0, 0});
        ASSERT_EQ(bar.SetShowBarWindow(1, 1, window), 1);
        // Faults are cleared before drawing, so only set-up meets them.
        display::SetDirectDrawFaults({});
        EXPECT_EQ(bar.m_Preview.IsReady(), fallback ? 0 : 1);
        bar.SetLevel(255);
        // Eight drawings let the new level reach the shown one.
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(bar.DrawToWindow(), 1);
        }
        std::vector<std::uint8_t> pixels;
        int w = 0;
        int h = 0;
        ASSERT_EQ(display::ReadMemoryWindow(window, &pixels, &w, &h), 1);
        const auto word = [&](int x, int y) {
            const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            // The first three bytes of each pixel hold the low 24 bits, matching the masked
            // colours.
            return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
        };
        // Row 5 lies in the top red segment and row 155 in the bottom green one; row 10 is a gap.
        EXPECT_EQ(word(5, 5), kLitRed & 0xFFFFFF) << "fallback " << fallback;
        EXPECT_EQ(word(5, 155), kLitGreen & 0xFFFFFF) << "fallback " << fallback;
        EXPECT_EQ(word(5, 10), 0U) << "a gap row";
        bar.SetLevel(0);
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(bar.DrawToWindow(), 1);
        }
        ASSERT_EQ(display::ReadMemoryWindow(window, &pixels, &w, &h), 1);
        // After level 0 and eight drawings, the bottom segment is back to dark green.
        EXPECT_EQ(word(5, 155), kUnlitGreen & 0xFFFFFF);
        display::CloseWindowHandle(window);
    }
}

// On a 480-line picture the bar moves up to stay inside it.
TEST(LevelBars, PictureBarStaysInsideA480LinePicture) {
    CVolumnShowBar bar;
    // Type 2, mode 5: a picture bar.
    ASSERT_EQ(bar.SetShowBarWindow(2, 5, 0), 1);
    // Exactly the picture: a bar written past it is a fault the sanitizer sees.
    std::vector<std::uint8_t> picture(720 * 480 * 2);
    // 720 x 480 / 2 words of four bytes cover the whole 691 200-byte picture with mid grey 0x80.
    CMediaBufferOps().FillPattern(picture.data(), 0x80808080, 720 * 480 / 2);
    ASSERT_EQ(bar.DrawToFrame(picture.data(), 1440, 720, 480), 1);
    const auto luma = [&](int x, int y) {
        // The luma of column x is byte x * 2 of its 1440-byte row.
        return picture[static_cast<std::size_t>(y) * 1440 + x * 2];
    };
    EXPECT_EQ(luma(33, 308), 0x80);
    EXPECT_NE(luma(33, 312), 0x80) << "the bar's top segment at row 309 + 3";
    // Row 479, the last row, stays untouched, so the bar ends inside the picture.
    EXPECT_EQ(luma(33, 479), 0x80);
    EXPECT_EQ(luma(20, 400), 0x80) << "the other meter's column";
    // A picture too small for the bar is refused.
    EXPECT_EQ(bar.DrawToFrame(picture.data(), 1440, 720, 100), 0);
    EXPECT_EQ(bar.DrawToFrame(picture.data(), 64, 32, 480), 0);
    EXPECT_EQ(bar.DrawToFrame(nullptr, 1440, 720, 480), 0);
    bar.SetShowBarMode(1);
    // Mode 1 draws into a window, so DrawToFrame refuses.
    EXPECT_EQ(bar.DrawToFrame(picture.data(), 1440, 720, 480), 0) << "a window mode";
}

TEST(LevelBars, EngineModesNeedAWindowForWindowBars) {
    CVx7000castMainFunc e(0, nullptr, nullptr);
    // SetUpPictureBars turns the picture bars on.
    e.SetUpPictureBars();
    const display::HWND window = display::CreateMemoryWindow(20, 100);
    for (auto set : {&CPlayCardMainFunc::MediaSetVolumnShowBarMode,
                     &CPlayCardMainFunc::CapturedStreamSetVolumnShowBarMode}) {
        // The flags are indexed by type minus one: type 1 uses index 0 and type 2 uses index 1.
        int* windowOn = set == &CPlayCardMainFunc::MediaSetVolumnShowBarMode
                            ? e.m_bMediaWindowBarOn
                            : e.m_bCapturedWindowBarOn;
        int* frameOn = set == &CPlayCardMainFunc::MediaSetVolumnShowBarMode
                           ? e.m_bMediaFrameBarOn
                           : e.m_bCapturedFrameBarOn;
        EXPECT_EQ(frameOn[0], 1) << "picture bars are on after set-up";
        // Type 1 with mode 1 and no window is refused, and both bars of that type are turned off.
        EXPECT_EQ((e.*set)(1, 1, nullptr), 0);
        EXPECT_EQ(windowOn[0] + frameOn[0], 0) << "a refused window bar turns both off";
        // Mode 2 with a window turns the window bar on and the picture bar off.
        EXPECT_EQ((e.*set)(2, 2, Hwnd(window)), 1);
        EXPECT_EQ(windowOn[1], 1);
        EXPECT_EQ(frameOn[1], 0);
        // Mode 6 needs no window and turns the picture bar on instead.
        EXPECT_EQ((e.*set)(2, 6, nullptr), 1);
        EXPECT_EQ(windowOn[1], 0);
        EXPECT_EQ(frameOn[1], 1);
        // Mode 0 turns both bars off.
        EXPECT_EQ((e.*set)(2, 0, nullptr), 1);
        EXPECT_EQ(windowOn[1] + frameOn[1], 0);
        // Types 3 and 0, mode 7, and mode 3 without a window are all refused.
        EXPECT_EQ((e.*set)(3, 5, nullptr), 0);
        EXPECT_EQ((e.*set)(0, 5, nullptr), 0);
        EXPECT_EQ((e.*set)(1, 7, nullptr), 0);
        EXPECT_EQ((e.*set)(1, 3, nullptr), 0);
    }
    display::CloseWindowHandle(window);
}

} // namespace
