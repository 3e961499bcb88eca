/*
 * Checks the composition calls of CMediaBufferOps against reference results that the test computes
 * plainly: rectangle copies and alpha blends, mask blends, BGRA overlays onto YUY2, YUY2 and BGRA
 * frame resizes, and colour conversions. Destinations start as kUntouched or random bytes, and
 * whole buffers are compared, so a write outside the expected area fails as surely as a wrong
 * value. Each call returns 1 when it has done its work, even if that is nothing, and 0 when it
 * refuses. CompositionRows runs every mix and overlay row kernel variant the processor can execute
 * and requires it to match the generic row byte for byte.
 */
#include "NaiveResize.h"
#include "RunnableClasses.h"

#include "frameops/AlignedMemory.h"
#include "frameops/ColourConvert.h"
#include "frameops/CpuDispatch.h"
#include "frameops/FrameCompositionKernels.h"
#include "frameops/KernelStatus.h"
#include "frameops/MediaBufferOps.h"
#include "frameops/ResizeYuy2.h"

#include "display/display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using naive::Bytes;
using naive::RandomBytes;
using BYTE = std::uint8_t;

// Sentinel byte. A destination filled with it and compared whole against a copy of itself shows
// any stray write, including bytes in stride slack and past a row's end.
constexpr BYTE kUntouched = 0xEE;

// Coordinates are left, top, right, bottom, with right and bottom exclusive: Rect(0, 0, 4, 2)
// covers 4 pixels of 2 lines.
display::RECT Rect(int left, int top, int right, int bottom) {
    return {left, top, right, bottom};
}

// (n w + o (255 - w)) >> 8, the weighting of every blend.
BYTE Weigh(unsigned n, unsigned o, unsigned w) {
    // The weight never quite reaches either input. n = 255, o = 0, w = 255 gives 65025 >> 8 = 254,
    // and w = 0 with o = 200 gives 51000 >> 8 = 199, so even a zero weight changes the old byte.
    return static_cast<BYTE>((n * w + o * (255 - w)) >> 8);
}

// --- BlendRectangle ----------------------------------------------------------

TEST(BlendRectangle, CopiesTheRoundedRectangleKeepingFieldParity) {
    CMediaBufferOps ops;
    // Both strides exceed two bytes per pixel (96 > 80, 112 > 96), so the slack at each line's end
    // must also stay kUntouched.
    const int sw = 40, sh = 30, ss = 96; // stride with slack
    const Bytes src = RandomBytes(static_cast<std::size_t>(ss) * sh, 1);
    const int dw = 48, dh = 40, ds = 112;
    Bytes dst(static_cast<std::size_t>(ds) * dh, kUntouched);
    // (3, 5, 19, 25): pixels 2 to 17 of lines 6 to 24 (16 pixels, 19 lines),
    // to destination (4, 2) from (5, 3).
    ASSERT_EQ(ops.BlendRectangle(src.data(), sw, sh, ss, Rect(3, 5, 19, 25), nullptr, dst.data(),
                                 ds, dw, dh, 5, 3, nullptr, nullptr),
              1);
    Bytes want(dst.size(), kUntouched);
    for (int r = 0; r < 19; ++r) {
        std::memcpy(&want[(2 + r) * ds + 2 * 4], &src[(6 + r) * ss + 2 * 2], 32);
    }
    EXPECT_EQ(dst, want);
}

// The source is 32 × 10 with stride 64 and the destination 32 × 10. The last two cases return 1
// but have nothing to copy: width 1 leaves no whole pair, and an odd top of 3 with bottom 4 leaves
// no line.
TEST(BlendRectangle, RefusesWhatDoesNotFit) {
    CMediaBufferOps ops;
    const Bytes src = RandomBytes(64 * 10, 2);
    const Bytes alpha(64 * 10, 0x80);
    struct Case {
        const char* name;
        bool nullSource;
        display::RECT rect;
        bool withAlpha;
        int stride;
        int x, y;
        int result;
    };
    const Case cases[] = {
        {"null source", true, Rect(0, 0, 4, 2), false, 64, 0, 0, 0},
        {"alpha with a stride not a multiple of 16", false, Rect(0, 0, 4, 2), true, 72, 0, 0, 0},
        {"negative left", false, Rect(-2, 0, 4, 2), false, 64, 0, 0, 0},
        {"negative destination y", false, Rect(0, 0, 4, 2), false, 64, 0, -2, 0},
        {"wider than the source's remainder", false, Rect(28, 0, 36, 2), false, 64, 0, 0, 0},
        {"past the destination's bottom", false, Rect(0, 0, 4, 4), false, 64, 0, 8, 0},
        {"top beyond the source, two lines", false, Rect(0, 12, 4, 14), false, 64, 0, 0, 0},
        {"one pixel wide: nothing to do", false, Rect(0, 0, 1, 2), false, 64, 0, 0, 1},
        {"odd top leaving no line", false, Rect(0, 3, 4, 4), false, 64, 0, 0, 1},
    };
    for (const Case& c : cases) {
        Bytes dst(static_cast<std::size_t>(c.stride) * 10, kUntouched);
        EXPECT_EQ(ops.BlendRectangle(c.nullSource ? nullptr : src.data(), 32, 10, 64, c.rect,
                                     c.withAlpha ? alpha.data() : nullptr, dst.data(), c.stride, 32,
                                     10, c.x, c.y, nullptr, nullptr),
                  c.result)
            << c.name;
        // Refused or not, no case may write a byte.
        EXPECT_EQ(dst, Bytes(dst.size(), kUntouched)) << c.name;
    }
    // A top beyond the source with one line takes the source's last line.
    Bytes dst(64 * 10, kUntouched);
    ASSERT_EQ(ops.BlendRectangle(src.data(), 32, 10, 64, Rect(0, 12, 4, 13), nullptr, dst.data(),
                                 64, 32, 10, 0, 0, nullptr, nullptr),
              1);
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 8),
              Bytes(src.begin() + 9 * 64, src.begin() + 9 * 64 + 8));
}

TEST(BlendRectangle, AlphaBlendsOnlyTheRectanglesPixels) {
    CMediaBufferOps ops;
    // A destination stride of 224 gives room for the destination x positions the cases use.
    const int ss = 200, ds = 224; // a source stride that is not a multiple of 16
    const Bytes src = RandomBytes(static_cast<std::size_t>(ss) * 20, 3);
    struct Case {
        const char* name;
        display::RECT rect;
        int x, y;
    };
    const Case cases[] = {
        {"aligned to 8 pixels", Rect(8, 2, 24, 8), 16, 4},
        {"unaligned position and width", Rect(2, 0, 13, 5), 6, 10},
        {"wide and unaligned", Rect(6, 4, 96, 7), 2, 0},
    };
    for (const Case& c : cases) {
        // The blend works on whole pairs, so the width rounds down to even: Rect(2, 0, 13, 5)
        // gives 11 pixels, which become 10. The source left rounds down the same way (2 × (left &
        // ~1)).
        const int width = (c.rect.right - c.rect.left) & ~1;
        const int height = c.rect.bottom - c.rect.top;
        // The plane: 16-bit entries with noise in the high byte, which must
        // not count; include the extremes 0 and 255.
        Bytes alpha = RandomBytes(static_cast<std::size_t>(2) * width * height, 4);
        // Only the low byte of each 16-bit alpha entry is a weight, so setting bytes 0 and 2 gives
        // the first two pixels weights 0 and 255.
        alpha[0] = 0;
        alpha[2] = 255;
        const Bytes before = RandomBytes(static_cast<std::size_t>(ds) * 20, 5);
        Bytes dst = before;
        ASSERT_EQ(ops.BlendRectangle(src.data(), 100, 20, ss, c.rect, alpha.data(), dst.data(), ds,
                                     110, 20, c.x, c.y, nullptr, nullptr),
                  1)
            << c.name;
        Bytes want = before;
        // The reference blends both bytes of a pixel, Y and chroma, with that pixel's own weight
        // alpha[2 × (r × width + b / 2)]. Destination x is used as given, since every case's x is
        // even.
        for (int r = 0; r < height; ++r) {
            for (int b = 0; b < 2 * width; ++b) {
                BYTE& d = want[(c.y + r) * ds + 2 * c.x + b];
                d = Weigh(src[(c.rect.top + r) * ss + 2 * (c.rect.left & ~1) + b], d,
                          alpha[2 * (r * width + b / 2)]);
            }
        }
        EXPECT_EQ(dst, want) << c.name;
    }
}

// --- BlendWithMask -----------------------------------------------------------

TEST(BlendWithMask, MixesEveryPixelOfTheWidthAndNothingElse) {
    // A stride of 1440 bytes holds 720 pixels. The odd widths 715, 705, 7 and 1 exercise the tails
    // that whole vector blocks do not cover.
    CMediaBufferOps ops;
    const int stride = 1440;
    const Bytes first = RandomBytes(stride * 3, 6);
    const Bytes second = RandomBytes(stride * 3, 7);
    const Bytes mask = RandomBytes(stride * 3, 8);
    for (int width : {720, 715, 705, 712, 7, 1}) {
        Bytes out(stride * 3, kUntouched);
        ASSERT_EQ(ops.BlendWithMask(first.data(), second.data(), out.data(), mask.data(), width, 3,
                                    stride),
                  1);
        Bytes want(out.size(), kUntouched);
        for (int line = 0; line < 3; ++line) {
            for (int b = 0; b < 2 * width; ++b) {
                const int i = line * stride + b;
                // The mask shares the pixels' stride and is read at the even byte of each pair (b
                // & ~1). The byte at a pixel's Y position therefore weights both its Y and its
                // chroma byte.
                want[i] = Weigh(first[i], second[i], mask[line * stride + (b & ~1)]);
            }
        }
        EXPECT_EQ(out, want) << "width " << width;
    }
}

TEST(BlendWithMask, RefusesOrStopsAtTheStride) {
    CMediaBufferOps ops;
    const Bytes a = RandomBytes(64 * 2, 9);
    Bytes out(64 * 2, kUntouched);
    // Refusals: a null mask, a stride of 40 shorter than the 64 bytes of 32 pixels, and stride 0.
    // Height 0 is accepted as nothing to do, and none of the four writes.
    EXPECT_EQ(ops.BlendWithMask(a.data(), a.data(), out.data(), nullptr, 32, 2, 64), 0);
    EXPECT_EQ(ops.BlendWithMask(a.data(), a.data(), out.data(), a.data(), 32, 2, 40), 0);
    EXPECT_EQ(ops.BlendWithMask(a.data(), a.data(), out.data(), a.data(), 32, 2, 0), 0);
    EXPECT_EQ(ops.BlendWithMask(a.data(), a.data(), out.data(), a.data(), 32, 0, 64), 1);
    EXPECT_EQ(out, Bytes(out.size(), kUntouched));
    // A width beyond the stride mixes the stride's pixels and no more: the
    // last line ends at the buffer's end.
    ASSERT_EQ(ops.BlendWithMask(a.data(), a.data(), out.data(), a.data(), 40, 2, 64), 1);
    for (int i = 0; i < 128; ++i) {
        // First and second are the same buffer, so each byte is Weigh(a, a, w). Because of the >>
        // 8 this is not always a itself.
        EXPECT_EQ(out[i], Weigh(a[i], a[i], a[i & ~1])) << i;
    }
}

// --- OverlayBgra -------------------------------------------------------------

// The overlay of one group of 8 pixels, written plainly.
void OverlayReference(BYTE* d, const BYTE* s) {
    bool visible = false;
    for (int k = 0; k < 8; ++k) {
        visible |= s[4 * k + 3] != 0;
    }
    if (!visible) {
        return;
    }
    for (int k = 0; k < 8; ++k) {
        const BYTE* p = s + 4 * k;
        const BYTE* even = s + 4 * (k & ~1);
        // Y uses the pixel's own B, G and R (p[0], p[1], p[2]). For white, (66 + 129 + 25) × 255
        // >> 8 = 219, plus 16 gives 235.
        const int y = ((66 * p[2] + 129 * p[1] + 25 * p[0]) >> 8) + 16;
        // Chroma comes from the even pixel of each pair. The even output byte gets the B-weighted
        // form and the odd one the R-weighted form. For white both numerators are 0, so c = 128.
        const int num = k % 2 == 0 ? 112 * even[0] - 74 * even[1] - 38 * even[2]
                                   : 112 * even[2] - 94 * even[1] - 18 * even[0];
        // floor of num / 256 rounds negative numerators toward minus infinity: −1 gives −1, not 0.
        const int c = static_cast<int>(std::floor(num / 256.0)) + 128;
        d[2 * k] = Weigh(static_cast<unsigned>(y), d[2 * k], p[3]);
        d[2 * k + 1] = Weigh(static_cast<unsigned>(c), d[2 * k + 1], p[3]);
    }
}

TEST(OverlayBgra, LaysThePictureOverTheFrame) {
    CMediaBufferOps ops;
    const int sw = 64, sh = 12, ss = 256;
    Bytes src = RandomBytes(static_cast<std::size_t>(ss) * sh, 10);
    // Make some groups fully transparent and some pixels alone transparent.
    for (int line = 0; line < sh; ++line) {
        for (int k = 0; k < 8; ++k) {
            src[line * ss + 4 * (8 + k) + 3] = 0; // pixels 8 to 15
        }
        src[line * ss + 4 * 17 + 3] = 0;
    }
    const int ds = 160, dw = 80, dh = 16;
    const Bytes before = RandomBytes(static_cast<std::size_t>(ds) * dh, 11);
    Bytes dst = before;
    // The left of 9 rounds to 8 and x 17 to 16, as the comment below says. Those four groups start
    // at source pixels 8, 16, 24 and 32.
    ASSERT_EQ(
        ops.OverlayBgra(src.data(), sw, sh, ss, Rect(9, 2, 41, 10), dst.data(), ds, dw, dh, 17, 3),
        1);
    // Left 9 rounds to 8, x 17 to 16, width 32 stays.
    Bytes want = before;
    for (int r = 0; r < 8; ++r) {
        for (int g = 0; g < 4; ++g) {
            OverlayReference(&want[(3 + r) * ds + 2 * (16 + 8 * g)],
                             &src[(2 + r) * ss + 4 * (8 + 8 * g)]);
        }
    }
    EXPECT_EQ(dst, want);
}

TEST(OverlayBgra, KnownPixelsAndRefusals) {
    CMediaBufferOps ops;
    // Opaque white over black: Y = (235 x 255) >> 8 = 234, C = (128 x 255) >> 8.
    Bytes white(8 * 4, 255);
    Bytes frame;
    for (int i = 0; i < 4; ++i) {
        // Eight YUY2 pixels, each Y 16 with chroma 128.
        frame.insert(frame.end(), {16, 128, 16, 128});
    }
    ASSERT_EQ(
        ops.OverlayBgra(white.data(), 8, 1, 32, Rect(0, 0, 8, 1), frame.data(), 16, 8, 1, 0, 0), 1);
    for (int i = 0; i < 16; i += 2) {
        EXPECT_EQ(frame[i], 234);
        EXPECT_EQ(frame[i + 1], 127);
    }
    // A fully transparent layer leaves the frame byte-identical.
    const Bytes clear(720 * 4 * 4, 0);
    const Bytes picture = RandomBytes(720 * 2 * 4, 12);
    Bytes dst = picture;
    ASSERT_EQ(ops.OverlayBgra(clear.data(), 720, 4, 2880, Rect(0, 0, 720, 4), dst.data(), 1440, 720,
                              4, 0, 0),
              1);
    EXPECT_EQ(dst, picture);
    struct Case {
        const char* name;
        display::RECT rect;
        int x, y;
        int result;
    };
    // Refused here: left 4, width 12 and x 12, whereas the earlier left of 9 and x of 17 were
    // accepted as 8 and 16. A negative top or x, and 2 lines placed at y 3 of a 4-line
    // destination, are refused too. A zero-height rectangle returns 1 and writes nothing.
    const Case cases[] = {
        {"left 4", Rect(4, 0, 20, 2), 0, 0, 0},
        {"width 12", Rect(0, 0, 12, 2), 0, 0, 0},
        {"x 12", Rect(0, 0, 8, 2), 12, 0, 0},
        {"negative top", Rect(0, -1, 8, 2), 0, 0, 0},
        {"negative x", Rect(0, 0, 8, 2), -8, 0, 0},
        {"past the destination", Rect(0, 0, 8, 2), 0, 3, 0},
        {"bottom equal to top", Rect(0, 2, 8, 2), 0, 0, 1},
    };
    const Bytes opaque(32 * 4 * 4, 0xFF);
    for (const Case& c : cases) {
        Bytes d(64 * 4, kUntouched);
        EXPECT_EQ(ops.OverlayBgra(opaque.data(), 32, 4, 128, c.rect, d.data(), 64, 32, 4, c.x, c.y),
                  c.result)
            << c.name;
        EXPECT_EQ(d, Bytes(d.size(), kUntouched)) << c.name;
    }
}

TEST(CompositionRows, EveryVariantGivesThePlainBytes) {
    // Random data, odd pixel counts and pointers one byte off alignment.
    for (int cls : RunnableCpuClasses()) {
        for (int pixels : {1, 7, 8, 9, 31, 64, 719}) {
            for (int offset : {0, 1, 3}) {
                // Each buffer is 3 bytes longer than the row (2 bytes per pixel), so offsets 1 and
                // 3 still fit. The bytes around the row, kUntouched in both outputs, must agree as
                // well.
                const Bytes first = RandomBytes(2 * pixels + 3, 13 + pixels);
                const Bytes second = RandomBytes(2 * pixels + 3, 14 + pixels);
                const Bytes weights = RandomBytes(2 * pixels + 3, 15 + pixels);
                Bytes plain(2 * pixels + 3, kUntouched);
                Bytes variant = plain;
                MixRowGeneric(plain.data() + offset, first.data() + offset, second.data() + offset,
                              weights.data() + offset, pixels);
                g_MixRowKernels.variants[cls](variant.data() + offset, first.data() + offset,
                                              second.data() + offset, weights.data() + offset,
                                              pixels);
                EXPECT_EQ(variant, plain) << "mix class " << cls << " pixels " << pixels;
            }
        }
        for (int groups : {1, 2, 5, 90}) {
            for (int offset : {0, 1}) {
                Bytes src = RandomBytes(32 * groups + 1, 16 + groups);
                // Alpha: transparent groups, transparent and opaque pixels.
                for (int k = 0; k < 8; ++k) {
                    src[offset + 4 * k + 3] = 0;
                }
                if (groups > 1) {
                    src[offset + 32 + 3] = 255;
                    src[offset + 36 + 3] = 0;
                }
                const Bytes before = RandomBytes(16 * groups + 1, 17 + groups);
                Bytes plain = before;
                Bytes variant = before;
                // 8 × groups pixels read 32 bytes and write 16 bytes per group. The extra byte of
                // each buffer admits offset 1.
                OverlayBgraRowGeneric(plain.data() + offset, src.data() + offset, 8 * groups);
                g_OverlayBgraRowKernels.variants[cls](variant.data() + offset, src.data() + offset,
                                                      8 * groups);
                EXPECT_EQ(variant, plain) << "overlay class " << cls << " groups " << groups;
            }
        }
    }
}

// --- Frame resizes -------------------------------------------------------------

TEST(ResizeFrames, FieldModeOneResizesEachFieldApart) {
    CMediaBufferOps ops;
    // Even lines dark, odd lines bright: resizing field by field keeps them
    // apart; resizing the frame as one mixes them.
    const int w = 64, h = 48;
    // Even lines hold Y 40 and chroma 100, odd lines Y 200 and chroma 150. Resizing one field at a
    // time can only reproduce those exact values on lines of the same parity.
    Bytes src(2 * w * h);
    for (int line = 0; line < h; ++line) {
        for (int i = 0; i < 2 * w; i += 2) {
            src[line * 2 * w + i] = line % 2 == 0 ? 40 : 200;
            src[line * 2 * w + i + 1] = line % 2 == 0 ? 100 : 150;
        }
    }
    const int dw = 40, dh = 30;
    Bytes fields(2 * dw * dh, kUntouched);
    // The field mode is 1 here and 2 in the second call below. Modes 0 and 3 are refused in
    // FailuresAndOtherModesReturnZero.
    ASSERT_EQ(ops.ResizeYuy2Frame(src.data(), w, h, 2 * w, Rect(0, 0, w, h), fields.data(), 2 * dw,
                                  dw, dh, 1, InterpolationLinear),
              1);
    for (int line = 0; line < dh; ++line) {
        for (int i = 0; i < 2 * dw; i += 2) {
            ASSERT_EQ(fields[line * 2 * dw + i], line % 2 == 0 ? 40 : 200) << "line " << line;
            ASSERT_EQ(fields[line * 2 * dw + i + 1], line % 2 == 0 ? 100 : 150);
        }
    }
    Bytes frame(2 * dw * dh, kUntouched);
    ASSERT_EQ(ops.ResizeYuy2Frame(src.data(), w, h, 2 * w, Rect(0, 0, w, h), frame.data(), 2 * dw,
                                  dw, dh, 2, InterpolationLinear),
              1);
    // Mode 2 scales the frame as one picture, so dark and bright lines mix and the output differs.
    EXPECT_NE(frame, fields);
}

TEST(ResizeFrames, FieldsAreTheKernelOnEveryOtherLine) {
    CMediaBufferOps ops;
    const int w = 100, h = 61, stride = 224, ds = 160;
    const Bytes src = RandomBytes(static_cast<std::size_t>(stride) * h, 18);
    // Rectangle (13, 7, 83, 52): x = 13 / 2 = 6 pairs (pixel 12), y 6, 70 x 44.
    const display::RECT rect = Rect(13, 7, 83, 52);
    Bytes got(static_cast<std::size_t>(ds) * 41, kUntouched);
    ASSERT_EQ(ops.ResizeYuy2Frame(src.data(), w, h, stride, rect, got.data(), ds, 75, 41, 1,
                                  InterpolationLinear),
              1);
    Bytes want(got.size(), kUntouched);
    for (int f = 0; f < 2; ++f) {
        ASSERT_EQ(ResizeYuy2ImageGeneric(src.data() + f * stride, w, h / 2, 2 * stride,
                                         ImageRegion{6, 3, 70, 22}, want.data() + f * ds, 2 * ds,
                                         74, 20, 74.0 / 70, 20.0 / 22, InterpolationLinear),
                  KernelOk);
    }
    EXPECT_EQ(got, want);
}

TEST(ResizeFrames, RegionStartsOnWholePairs) {
    CMediaBufferOps ops;
    const int w = 64, h = 4;
    const Bytes src = RandomBytes(2 * w * h, 19);
    struct Case {
        int left;
        int firstPixel;
    };
    // Equal sizes (16 pixels, h lines, mode 2) copy the region unchanged, so the output shows
    // where it starts: a left of 6 starts at pixel 4, 10 at 8, 3 at 0, and 8 stays 8.
    for (const Case c : {Case{6, 4}, Case{8, 8}, Case{10, 8}, Case{3, 0}}) {
        Bytes dst(2 * 16 * h, kUntouched);
        ASSERT_EQ(ops.ResizeYuy2Frame(src.data(), w, h, 2 * w, Rect(c.left, 0, c.left + 16, h),
                                      dst.data(), 32, 16, h, 2, InterpolationLinear),
                  1);
        for (int line = 0; line < h; ++line) {
            EXPECT_EQ(Bytes(dst.begin() + line * 32, dst.begin() + line * 32 + 32),
                      Bytes(src.begin() + line * 2 * w + 2 * c.firstPixel,
                            src.begin() + line * 2 * w + 2 * c.firstPixel + 32))
                << "left " << c.left;
        }
    }
    // The BGRA resize counts its left in pixels.
    const Bytes bgra = RandomBytes(4 * w * h, 20);
    Bytes dst(4 * 16 * h, kUntouched);
    // The BGRA left of 6 counts in whole pixels, byte 24. Alpha bytes (i % 4 == 3) keep
    // kUntouched, so the resize writes only B, G and R.
    ASSERT_EQ(ops.ResizeBgraFrame(bgra.data(), w, h, 4 * w, Rect(6, 0, 22, h), dst.data(), 64, 16,
                                  h, 1, InterpolationLinear),
              1);
    for (int line = 0; line < h; ++line) {
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(dst[line * 64 + i], i % 4 == 3 ? kUntouched : bgra[line * 4 * w + 24 + i])
                << "line " << line << " byte " << i;
        }
    }
}

// Counts allocations through the hook. The first is refused with a null result, and later ones are
// served by malloc.
int g_allocations = 0;
void* RefuseFirst(std::size_t bytes) {
    return ++g_allocations == 1 ? nullptr : std::malloc(bytes);
}

TEST(ResizeFrames, FailuresAndOtherModesReturnZero) {
    CMediaBufferOps ops;
    const Bytes src = RandomBytes(2 * 32 * 8, 21);
    Bytes dst(2 * 32 * 8, kUntouched);
    const display::RECT whole = Rect(0, 0, 32, 8);
    // Refused: field modes 3 and 0, a null source, a one-pixel-wide rectangle, a BGRA resize in
    // mode 3, and the last argument 16 where the other calls pass 2.
    EXPECT_EQ(ops.ResizeYuy2Frame(src.data(), 32, 8, 64, whole, dst.data(), 64, 32, 8, 3, 2), 0);
    EXPECT_EQ(ops.ResizeYuy2Frame(src.data(), 32, 8, 64, whole, dst.data(), 64, 32, 8, 0, 2), 0);
    EXPECT_EQ(ops.ResizeYuy2Frame(nullptr, 32, 8, 64, whole, dst.data(), 64, 32, 8, 2, 2), 0);
    EXPECT_EQ(
        ops.ResizeYuy2Frame(src.data(), 32, 8, 64, Rect(0, 0, 1, 8), dst.data(), 64, 32, 8, 1, 2),
        0);
    EXPECT_EQ(ops.ResizeBgraFrame(src.data(), 16, 8, 64, whole, dst.data(), 64, 16, 8, 3, 2), 0);
    EXPECT_EQ(ops.ResizeYuy2Frame(src.data(), 32, 8, 64, whole, dst.data(), 64, 32, 8, 2, 16), 0);
    // The first field's work memory is refused: the second is not resized.
    g_allocations = 0;
    // The previous hook is restored right after the call, so later tests allocate normally.
    // Exactly one allocation attempt and an untouched destination show that nothing ran after the
    // first field's memory was refused.
    const HeapAllocateHook previous = SetHeapAllocateHook(&RefuseFirst);
    EXPECT_EQ(ops.ResizeYuy2Frame(src.data(), 32, 8, 64, whole, dst.data(), 64, 32, 8, 1, 2), 0);
    SetHeapAllocateHook(previous);
    EXPECT_EQ(g_allocations, 1);
    EXPECT_EQ(dst, Bytes(dst.size(), kUntouched));
}

TEST(ResizeFrames, ThreadsResizeAtOnce) {
    // The output and preview threads resize at the same time, each setting
    // the processor class first; every thread must get the same pictures.
    CMediaBufferOps ops;
    const Bytes yuy2 = RandomBytes(2 * 96 * 32, 23);
    const Bytes bgra = RandomBytes(4 * 96 * 32, 24);
    Bytes yuy2Reference(2 * 40 * 14, kUntouched);
    Bytes bgraReference(4 * 40 * 14, kUntouched);
    // The references are computed on this thread before any worker starts. The workers only read
    // them, and both source buffers.
    ASSERT_EQ(ops.ResizeYuy2Frame(yuy2.data(), 96, 32, 192, Rect(8, 4, 80, 28),
                                  yuy2Reference.data(), 80, 40, 14, 1, InterpolationLinear),
              1);
    ASSERT_EQ(ops.ResizeBgraFrame(bgra.data(), 96, 32, 384, Rect(8, 4, 80, 28),
                                  bgraReference.data(), 160, 40, 14, 1, InterpolationLinear),
              1);
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread owns its CMediaBufferOps and output buffers and counts failures in its own
        // element of mismatches. t is captured by value so each thread keeps its own index.
        threads.emplace_back([&, t] {
            CMediaBufferOps local;
            Bytes a(yuy2Reference.size(), kUntouched);
            Bytes b(bgraReference.size(), kUntouched);
            for (int i = 0; i < 50; ++i) {
                if (local.ResizeYuy2Frame(yuy2.data(), 96, 32, 192, Rect(8, 4, 80, 28), a.data(),
                                          80, 40, 14, 1, InterpolationLinear) != 1 ||
                    a != yuy2Reference ||
                    local.ResizeBgraFrame(bgra.data(), 96, 32, 384, Rect(8, 4, 80, 28), b.data(),
                                          160, 40, 14, 1, InterpolationLinear) != 1 ||
                    b != bgraReference) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(Conversions, TurnTheKernelStatusIntoOneOrZero) {
    CMediaBufferOps ops;
    const Bytes yuy2 = RandomBytes(2 * 18 * 3, 22);
    Bytes bgra(4 * 18 * 3, kUntouched);
    Bytes want = bgra;
    // Strides 36 and 72 are 18 pixels at 2 and 4 bytes. The wrapper must return 1 exactly where
    // the generic image kernel returns KernelOk, with identical bytes.
    ASSERT_EQ(ops.ConvertYuy2ToBgra(yuy2.data(), 36, bgra.data(), 72, 18, 3, 0x1A0), 1);
    ASSERT_EQ(ConvertYuy2ToBgraImageGeneric(yuy2.data(), 36, want.data(), 72, 18, 3, 0x1A0),
              KernelOk);
    EXPECT_EQ(bgra, want);
    Bytes back(2 * 18 * 3, kUntouched);
    Bytes wantBack = back;
    ASSERT_EQ(ops.ConvertBgraToYuy2(bgra.data(), 72, back.data(), 36, 18, 3), 1);
    ASSERT_EQ(ConvertBgraToYuy2ImageGeneric(bgra.data(), 72, wantBack.data(), 36, 18, 3), KernelOk);
    EXPECT_EQ(back, wantBack);
    // Width 1, a null destination and height 0 all give 0. Unlike some copies in these tests, a
    // zero height is not treated as nothing to do here.
    EXPECT_EQ(ops.ConvertYuy2ToBgra(yuy2.data(), 36, bgra.data(), 72, 1, 3, 255), 0);
    EXPECT_EQ(ops.ConvertBgraToYuy2(bgra.data(), 72, nullptr, 36, 18, 3), 0);
    EXPECT_EQ(ops.ConvertBgraToYuy2(bgra.data(), 72, back.data(), 36, 18, 0), 0);
}

} // namespace
