/*
 * Tests the YUY2 resize kernels against a naive reference and against fixed expectations. Sources
 * are random bytes at two per pixel, held in buffers of exactly their size. Destinations are
 * prefilled with kUntouched, so a byte the kernel should not write shows up as a mismatch.
 * CompareWithNaive runs each distinct variant this processor can execute, plus naive::Yuy2, on one
 * request and returns their largest byte difference. The other tests call ResizeYuy2ImageGeneric
 * directly to check status precedence, edge pixels, lowered interpolation, bottom-up strides,
 * destination clipping and refused allocations, and finally compare the dispatched entry with the
 * generic one.
 */
#include "NaiveResize.h"
#include "RunnableClasses.h"

#include "frameops/AlignedMemory.h"
#include "frameops/CpuDispatch.h"
#include "frameops/KernelStatus.h"
#include "frameops/ResizeYuy2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

using naive::Bytes;

// Fill byte for destinations; a byte still equal to it after a call marks a position the kernel
// left unwritten.
constexpr std::uint8_t kUntouched = 0xEE;

// A source picture in a buffer of exactly its size, so that a read past the
// last line is caught by the address sanitizer.
struct Picture {
    int width;
    int height;
    Bytes bytes;
    // Rows are packed with no padding, two bytes per pixel, so a 720-pixel line is 1440 bytes.
    int Step() const { return 2 * width; }
};

Picture RandomPicture(int width, int height, unsigned seed) {
    // The size is computed in size_t before multiplying, so large pictures do not overflow int.
    return {width, height, naive::RandomBytes(static_cast<std::size_t>(2) * width * height, seed)};
}

struct Request {
    int dstW;
    int dstH;
    double xf;
    double yf;
    int interp;
};

// Runs every variant this machine can execute and the reference on the same
// request; returns the largest difference (0 for identical pictures) and
// checks that the statuses agree.
int CompareWithNaive(const Picture& src, ImageRegion region, const Request& q) {
    // Each distinct variant once.
    std::vector<int> classes;
    // Several processor classes may share one function pointer in the variants table; the pointer
    // is compared so each implementation runs once, and classes keeps the first class that used it
    // for the failure message.
    std::vector<ResizeYuy2ImageFn> seen;
    for (int cls : RunnableCpuClasses()) {
        const ResizeYuy2ImageFn fn = g_ResizeYuy2ImageKernels.variants[cls];
        if (std::find(seen.begin(), seen.end(), fn) == seen.end()) {
            seen.push_back(fn);
            classes.push_back(cls);
        }
    }
    const int dstStep = 2 * q.dstW;
    // The reference output starts from the same fill as each variant's buffer, so bytes that both
    // leave unwritten compare equal.
    Bytes want(static_cast<std::size_t>(dstStep) * q.dstH, kUntouched);
    const int expected = naive::Yuy2(src.bytes, 0, src.width, src.height, src.Step(), region, want,
                                     dstStep, q.dstW, q.dstH, q.xf, q.yf, q.interp);
    int worst = 0;
    for (int cls : classes) {
        Bytes got(want.size(), kUntouched);
        const int status = g_ResizeYuy2ImageKernels.variants[cls](
            src.bytes.data(), src.width, src.height, src.Step(), region, got.data(), dstStep,
            q.dstW, q.dstH, q.xf, q.yf, q.interp);
        // A status mismatch is recorded but the loop goes on, so the pixel difference is still
        // accumulated for every variant.
        EXPECT_EQ(status, expected) << "class " << cls;
        worst = std::max(worst, naive::MaxDifference(got, want));
    }
    return worst;
}

// The destination asked for: larger than the factors yield, so the kernel
// clips it; odd on purpose to leave the last pixel alone.
Request Enough(const ImageRegion& r, double xf, double yf, int interp) {
    // The scaled size is truncated before the padding is added: a 40 x 20 region at 0.5 and 0.5
    // asks for 25 x 13, and the odd width leaves the last destination pixel unpaired.
    return {static_cast<int>(r.width * xf) + 5, static_cast<int>(r.height * yf) + 3, xf, yf,
            interp};
}

// Each case breaks one rule, and the list runs in the order the checks take effect. A case that
// also breaks later rules must still get the earlier status. Every rejected call must leave the
// destination byte for byte untouched.
TEST(ResizeYuy2, StatusesInTheOrderTested) {
    const Picture src = RandomPicture(720, 8, 1);
    const std::uint8_t* s = src.bytes.data();
    const int step = src.Step();
    const ImageRegion whole{0, 0, 720, 8};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        bool nullSource;
        bool nullDestination;
        int srcW;
        ImageRegion region;
        int dstW;
        int dstH;
        double xf;
        double yf;
        int interp;
        int status;
    };
    // "x naming the pixel at the width" shows the precedence: region x is counted in pairs, so 360
    // is pixel 720, and the region check fires before the zero height, zero factor and
    // interpolation 3 of the same case are looked at.
    const Case cases[] = {
        {"null source", true, false, 720, whole, 100, 4, 1, 1, 2, KernelNullPointer},
        {"null destination, even with bad sizes", false, true, 0, whole, 0, 0, 0, 0, 3,
         KernelNullPointer},
        {"source width 0", false, false, 0, whole, 100, 4, 1, 1, 2, KernelSizeError},
        {"negative x", false, false, 720, {-2, 0, 16, 4}, 100, 4, 1, 1, 2, KernelSizeError},
        {"region height 0", false, false, 720, {0, 0, 16, 0}, 100, 4, 1, 1, 2, KernelSizeError},
        {"x at the width",
         false,
         false,
         720,
         {720, 0, 16, 4},
         100,
         4,
         1,
         1,
         2,
         KernelRegionOutside},
        {"x naming the pixel at the width",
         false,
         false,
         720,
         {360, 0, 16, 4},
         1,
         0,
         0,
         0,
         3,
         KernelRegionOutside},
        {"y at the height", false, false, 720, {0, 8, 16, 4}, 100, 4, 1, 1, 2, KernelRegionOutside},
        {"odd x", false, false, 720, {1, 0, 16, 4}, 100, 4, 1, 1, 2, KernelSizeError},
        {"odd source width", false, false, 719, {0, 0, 16, 4}, 100, 4, 1, 1, 2, KernelSizeError},
        {"odd region width", false, false, 720, {0, 0, 15, 4}, 100, 4, 1, 1, 2, KernelSizeError},
        {"destination width 1", false, false, 720, whole, 1, 4, 1, 1, 2, KernelSizeError},
        {"destination height 0", false, false, 720, whole, 100, 0, 1, 1, 2, KernelSizeError},
        {"x factor 0", false, false, 720, whole, 100, 4, 0, 1, 2, KernelFactorError},
        {"y factor not a number", false, false, 720, whole, 100, 4, 1, nan, 2, KernelFactorError},
        {"interpolation 16", false, false, 720, whole, 100, 4, 1, 1, 16, KernelInterpolationError},
        {"interpolation 3", false, false, 720, whole, 100, 4, 1, 1, 3, KernelInterpolationError},
        {"x factor 0.001 of 720 pixels", false, false, 720, whole, 100, 4, 0.001, 1, 2,
         KernelEmptyResult},
        {"supersampling an enlargement", false, false, 720, whole, 100, 4, 1.5, 1, 8,
         KernelFactorError},
    };
    for (const Case& c : cases) {
        // The buffer holds 8 lines of 720 pixels, matching the destination step of 1440 passed
        // below, so any case may write anywhere in it.
        Bytes dst(1440 * 8, kUntouched);
        const int status = ResizeYuy2ImageGeneric(
            c.nullSource ? nullptr : s, c.srcW, 8, step, c.region,
            c.nullDestination ? nullptr : dst.data(), 1440, c.dstW, c.dstH, c.xf, c.yf, c.interp);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(dst, Bytes(1440 * 8, kUntouched)) << c.name;
    }
}

TEST(ResizeYuy2, EveryVariantMatchesTheNaiveResizer) {
    // Factors that make the row cache reuse rows (enlargement), advance by one
    // (1) and jump (reductions); regions inside the picture and against its
    // right and bottom edges with x > 0.
    const Picture src = RandomPicture(64, 36, 7);
    // Region x is in pairs: {12, 17, 100, 100} starts at pixel 24, leaving 40 pixels and 19 lines;
    // {30, 35, 4, 1} covers pixels 60 to 63 of the last line.
    const ImageRegion regions[] = {
        {0, 0, 64, 36},
        {4, 3, 40, 20},
        {12, 17, 100, 100}, // clipped to 40 x 19, ending at both edges
        {30, 35, 4, 1},     // one pair of one line in the corner
    };
    const double factors[] = {0.5, 0.75, 1.0, 2.0, 2.5};
    for (const ImageRegion& r : regions) {
        for (double xf : factors) {
            for (double yf : factors) {
                for (int interp : {InterpolationNearest, InterpolationLinear, InterpolationCubic}) {
                    // Nearest only copies samples and must match exactly; the filtering modes may
                    // differ by one step of rounding.
                    const int tolerance = interp == InterpolationNearest ? 0 : 1;
                    EXPECT_LE(CompareWithNaive(src, r, Enough(r, xf, yf, interp)), tolerance)
                        << "region " << r.x << "," << r.y << " " << r.width << "x" << r.height
                        << " factors " << xf << ", " << yf << " interpolation " << interp;
                }
            }
        }
    }
}

TEST(ResizeYuy2, SupersamplingAveragesTheFootprint) {
    const Picture src = RandomPicture(64, 36, 11);
    const ImageRegion regions[] = {{0, 0, 64, 36}, {12, 17, 100, 100}};
    // Only factors up to 1 are used, because supersampling an enlargement is refused with a
    // status.
    const double factors[] = {0.3, 0.5, 0.75, 1.0};
    for (const ImageRegion& r : regions) {
        for (double xf : factors) {
            for (double yf : factors) {
                EXPECT_LE(CompareWithNaive(src, r, Enough(r, xf, yf, InterpolationSupersample)), 1)
                    << "factors " << xf << ", " << yf;
            }
        }
    }
    // Halving a flat pair pattern gives it back exactly.
    Picture flat{16, 4, {}};
    // 32 groups of Y, Cb, Y, Cr make 16 x 4 pixels; every pair is identical, so any average over
    // them returns the pair.
    for (int i = 0; i < 32; ++i) {
        flat.bytes.insert(flat.bytes.end(), {100, 50, 200, 150});
    }
    Bytes dst(16 * 2, kUntouched);
    // The destination step of 16 bytes holds 8 pixels, and 2 lines fill the 32-byte buffer
    // exactly.
    ASSERT_EQ(ResizeYuy2ImageGeneric(flat.bytes.data(), 16, 4, 32, {0, 0, 16, 4}, dst.data(), 16, 8,
                                     2, 0.5, 0.5, InterpolationSupersample),
              KernelOk);
    for (std::size_t i = 0; i < dst.size(); i += 4) {
        EXPECT_EQ(Bytes(dst.begin() + i, dst.begin() + i + 4), (Bytes{100, 50, 200, 150}));
    }
}

TEST(ResizeYuy2, FactorOneLinearReproducesTheRegion) {
    const Picture src = RandomPicture(48, 20, 3);
    const ImageRegion r{6, 5, 24, 9}; // pixels 12 to 35, lines 5 to 13
    Bytes dst(48 * 9, kUntouched);
    ASSERT_EQ(ResizeYuy2ImageGeneric(src.bytes.data(), 48, 20, 96, r, dst.data(), 48, 24, 9, 1.0,
                                     1.0, InterpolationLinear),
              KernelOk);
    for (int i = 0; i < 9; ++i) {
        // Region x 6 is pixel 12, which is byte 24 of the line; 48 bytes is the 24-pixel width.
        const auto line = src.bytes.begin() + (5 + i) * 96 + 24;
        EXPECT_EQ(Bytes(dst.begin() + i * 48, dst.begin() + i * 48 + 48), Bytes(line, line + 48))
            << "line " << i;
    }
}

TEST(ResizeYuy2, HalvingAFullLineEndsOnItsLastPixel) {
    // 720 pixels to 360: the last output pixel takes pixel 719 whole and the
    // last pair the last source pair whole.
    const Picture src = RandomPicture(720, 2, 5);
    Bytes dst(720 * 2, kUntouched);
    ASSERT_EQ(ResizeYuy2ImageGeneric(src.bytes.data(), 720, 2, 1440, {0, 0, 720, 2}, dst.data(),
                                     720, 360, 2, 0.5, 1.0, InterpolationLinear),
              KernelOk);
    for (int line = 0; line < 2; ++line) {
        const std::uint8_t* s = src.bytes.data() + line * 1440;
        const std::uint8_t* d = dst.data() + line * 720;
        // Within the last pair the bytes run Y, Cb, Y, Cr, so output bytes 716 to 719 must repeat
        // source bytes 1436 to 1439.
        EXPECT_EQ(d[718], s[1438]) << "luma of pixel 719";
        EXPECT_EQ(d[717], s[1437]) << "Cb of the last pair";
        EXPECT_EQ(d[719], s[1439]) << "Cr of the last pair";
        EXPECT_EQ(d[0], s[0]) << "luma of pixel 0";
    }
}

// Both calls must give identical bytes: one with the mode asked for, one with the mode the kernel
// is expected to fall back to for a picture this small.
TEST(ResizeYuy2, SmallPicturesLowerTheInterpolation) {
    struct Case {
        const char* name;
        int width;
        int height;
        int asked;
        int runs;
    };
    const Case cases[] = {
        {"2 pixels wide: nearest whatever was asked", 2, 6, InterpolationLinear,
         InterpolationNearest},
        {"2 pixels wide, cubic", 2, 6, InterpolationCubic, InterpolationNearest},
        {"one line", 8, 1, InterpolationLinear, InterpolationNearest},
        {"6 x 10: cubic becomes linear", 6, 10, InterpolationCubic, InterpolationLinear},
        {"8 x 3: cubic becomes linear", 8, 3, InterpolationCubic, InterpolationLinear},
    };
    for (const Case& c : cases) {
        const Picture src = RandomPicture(c.width, c.height, 9);
        const ImageRegion r{0, 0, c.width, c.height};
        // 40-byte lines hold the 20-pixel destination, and the factors 20/width and 24/height map
        // the whole picture onto 20 x 24.
        Bytes asked(40 * 24, kUntouched);
        Bytes runs = asked;
        ASSERT_EQ(ResizeYuy2ImageGeneric(src.bytes.data(), c.width, c.height, src.Step(), r,
                                         asked.data(), 40, 20, 24, 20.0 / c.width, 24.0 / c.height,
                                         c.asked),
                  KernelOk)
            << c.name;
        ASSERT_EQ(ResizeYuy2ImageGeneric(src.bytes.data(), c.width, c.height, src.Step(), r,
                                         runs.data(), 40, 20, 24, 20.0 / c.width, 24.0 / c.height,
                                         c.runs),
                  KernelOk)
            << c.name;
        EXPECT_EQ(asked, runs) << c.name;
    }
}

TEST(ResizeYuy2, EdgeRegionsReadOnlyTheirPicture) {
    // Regions whose x is counted in pairs and that end at the right edge of
    // the last line: every read must stay in the exactly sized buffer.
    struct Case {
        const char* name;
        int width;
        int height;
        ImageRegion region;
        Request request;
    };
    const Case cases[] = {
        {"right half, linear", 16, 4, {4, 3, 8, 1}, {8, 3, 1.0, 3.0, InterpolationLinear}},
        {"last pair, linear enlargement", 16, 4, {6, 3, 2, 1}, {8, 4, 4.0, 4.0, 2}},
        {"last pair, cubic", 16, 4, {6, 2, 2, 2}, {8, 4, 4.0, 2.0, InterpolationCubic}},
        {"last pair, supersampled", 16, 4, {6, 3, 2, 1}, {2, 1, 1.0, 1.0, 8}},
        {"one-pixel result past the region, nearest", 6, 2, {2, 1, 2, 1}, {2, 1, 0.75, 0.5, 1}},
        {"one line at the bottom, stretched", 16, 8, {0, 7, 16, 1}, {16, 5, 1.0, 5.0, 2}},
    };
    for (const Case& c : cases) {
        const Picture src = RandomPicture(c.width, c.height, 13);
        EXPECT_LE(CompareWithNaive(src, c.region, c.request), 1) << c.name;
    }
}

TEST(ResizeYuy2, OneLineAtTheBottomIsThatLine) {
    // Every output line of a one-line region on the last picture row is that
    // row: the whole weight lies on it.
    const Picture src = RandomPicture(16, 8, 17);
    Bytes dst(32 * 5, kUntouched);
    ASSERT_EQ(ResizeYuy2ImageGeneric(src.bytes.data(), 16, 8, 32, {0, 7, 16, 1}, dst.data(), 32, 16,
                                     5, 1.0, 5.0, InterpolationLinear),
              KernelOk);
    // The last 32 bytes are the bottom row of 16 pixels.
    const Bytes last(src.bytes.end() - 32, src.bytes.end());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Bytes(dst.begin() + 32 * i, dst.begin() + 32 * i + 32), last) << "line " << i;
    }
}

// A bottom-up picture is passed as a pointer to its first row, the last in memory, with a negative
// step.
TEST(ResizeYuy2, BottomUpPicturesGiveTheSameResult) {
    const Picture src = RandomPicture(40, 24, 19);
    // The same rows stored bottom-up: the first row is the last in memory.
    Bytes flipped(src.bytes.size());
    for (int row = 0; row < 24; ++row) {
        // Row r is copied into memory row 23 - r, mirroring the rows.
        std::copy_n(src.bytes.begin() + row * 80, 80, flipped.begin() + (23 - row) * 80);
    }
    const ImageRegion r{2, 3, 30, 17};
    for (int interp : {1, 2, 4, 8}) {
        for (double yf : {0.5, 1.0, 2.5}) {
            // Supersampling accepts only reductions, so it gets x 0.5 and skips the y factor 2.5.
            const double xf = interp == 8 ? 0.5 : 1.5;
            if (interp == 8 && yf > 1) {
                continue;
            }
            Bytes down(64 * 50, kUntouched);
            Bytes up = down;
            ASSERT_EQ(ResizeYuy2ImageGeneric(src.bytes.data(), 40, 24, 80, r, down.data(), 64, 32,
                                             50, xf, yf, interp),
                      KernelOk);
            // The pointer is at memory row 23, which holds row 0, and the step of -80 walks up
            // through memory.
            ASSERT_EQ(ResizeYuy2ImageGeneric(flipped.data() + 23 * 80, 40, 24, -80, r, up.data(),
                                             64, 32, 50, xf, yf, interp),
                      KernelOk);
            EXPECT_EQ(down, up) << "interpolation " << interp << " y factor " << yf;
        }
    }
}

TEST(ResizeYuy2, DestinationShrinksToWhatTheFactorsGive) {
    const Picture src = RandomPicture(16, 576, 23);
    // y factor 0.001 of 576 lines is 0.576: one line.
    Bytes dst(32 * 3, kUntouched);
    ASSERT_EQ(ResizeYuy2ImageGeneric(src.bytes.data(), 16, 576, 32, {0, 0, 16, 576}, dst.data(), 32,
                                     16, 3, 1.0, 0.001, InterpolationLinear),
              KernelOk);
    EXPECT_NE(Bytes(dst.begin(), dst.begin() + 32), Bytes(32, kUntouched));
    EXPECT_EQ(Bytes(dst.begin() + 32, dst.end()), Bytes(64, kUntouched));

    // An odd destination width leaves its last pixel alone; a wider one keeps
    // what lies beyond the scaled region.
    Bytes wide(2 * 21 * 2, kUntouched);
    // A 16-pixel region at factor 1 fills 32 bytes of each 42-byte line; the 5 pixels asked for
    // beyond it must be left alone.
    ASSERT_EQ(ResizeYuy2ImageGeneric(src.bytes.data(), 16, 576, 32, {0, 0, 16, 2}, wide.data(), 42,
                                     21, 2, 1.0, 1.0, InterpolationLinear),
              KernelOk);
    for (int line = 0; line < 2; ++line) {
        EXPECT_EQ(Bytes(wide.begin() + line * 42, wide.begin() + line * 42 + 32),
                  Bytes(src.bytes.begin() + line * 32, src.bytes.begin() + line * 32 + 32));
        EXPECT_EQ(Bytes(wide.begin() + line * 42 + 32, wide.begin() + line * 42 + 42),
                  Bytes(10, kUntouched));
    }
}

// Refuses the allocation numbered g_refuseAt (1 = the first) and counts all.
int g_allocations = 0;
// With the default of 0 nothing is refused, because the counter is already 1 when it is first
// compared.
int g_refuseAt = 0;
void* CountingAllocate(std::size_t bytes) {
    ++g_allocations;
    // The counter is incremented before the comparison, so g_refuseAt = n refuses exactly the n-th
    // request of the call.
    return g_allocations == g_refuseAt ? nullptr : std::malloc(bytes);
}

TEST(ResizeYuy2, RefusedWorkArraysLeaveTheDestinationAlone) {
    const Picture src = RandomPicture(32, 16, 29);
    for (int interp : {1, 2, 4, 8}) {
        // Count the allocations of a successful call, then refuse each in turn.
        g_allocations = 0;
        g_refuseAt = 0;
        HeapAllocateHook previous = SetHeapAllocateHook(&CountingAllocate);
        Bytes dst(40 * 12, kUntouched);
        // Supersampling needs a reduction, so it uses 0.5; the other modes enlarge by 1.2.
        const double f = interp == 8 ? 0.5 : 1.2;
        ASSERT_EQ(ResizeYuy2ImageGeneric(src.bytes.data(), 32, 16, 64, {0, 0, 32, 16}, dst.data(),
                                         40, 20, 12, f, f, interp),
                  KernelOk);
        const int total = g_allocations;
        EXPECT_GE(total, 1);
        // Each run refuses exactly one allocation. The same request in the same order is assumed
        // to allocate the same way each time.
        for (int n = 1; n <= total; ++n) {
            g_allocations = 0;
            g_refuseAt = n;
            Bytes untouched(40 * 12, kUntouched);
            EXPECT_EQ(ResizeYuy2ImageGeneric(src.bytes.data(), 32, 16, 64, {0, 0, 32, 16},
                                             untouched.data(), 40, 20, 12, f, f, interp),
                      KernelNoMemory)
                << "interpolation " << interp << " allocation " << n;
            // A refused allocation must be reported before anything is written, whichever
            // allocation it was.
            EXPECT_EQ(untouched, Bytes(40 * 12, kUntouched));
        }
        SetHeapAllocateHook(previous);
    }
}

TEST(ResizeYuy2, DispatchedEntryRunsTheCurrentClass) {
    const Picture src = RandomPicture(32, 8, 31);
    Bytes viaEntry(32 * 8, kUntouched);
    Bytes viaGeneric = viaEntry;
    // Dispatch is set up before the dispatched entry is called; its output is expected to match
    // the generic variant byte for byte.
    InitCpuDispatch();
    ASSERT_EQ(ResizeYuy2Image(src.bytes.data(), 32, 8, 64, {0, 0, 32, 8}, viaEntry.data(), 32, 16,
                              8, 0.5, 1.0, InterpolationLinear),
              KernelOk);
    ASSERT_EQ(ResizeYuy2ImageGeneric(src.bytes.data(), 32, 8, 64, {0, 0, 32, 8}, viaGeneric.data(),
                                     32, 16, 8, 0.5, 1.0, InterpolationLinear),
              KernelOk);
    EXPECT_EQ(viaEntry, viaGeneric);
}

} // namespace
