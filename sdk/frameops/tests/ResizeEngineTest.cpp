/*
 * Checks the resize engine against a naive reference resizer over every depth, layout, region,
 * factor pair and interpolation, then pins down other behaviour. That covers the order of status
 * checks, clipping, lowering of the interpolation for small pictures, negative (bottom-up) steps,
 * exact flat areas and the axis tables. Fake cubic, Lanczos and supersampling drivers are put into
 * a copy of the generic kernel set and record in g_seen what the engine hands them, so each test
 * resets g_seen before a call. A heap hook counts allocations and refuses each one in turn. A
 * counting horizontal pass shows which source rows the two-row cache filters.
 */
#include "NaiveResize.h"
#include "RunnableClasses.h"

#include "frameops/AlignedMemory.h"
#include "frameops/CpuDispatch.h"
#include "frameops/KernelStatus.h"
#include "frameops/resize/LinearPasses.h"
#include "frameops/resize/ResizeEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace {

using naive::Bytes;

// Fill byte for destinations: any byte still equal to it after a call was not written by that
// call.
constexpr std::uint8_t kUntouched = 0xEE;

template <class T>
naive::Image<T> RandomImage(int width, int height, int pixelStep, unsigned seed) {
    std::mt19937 rng(seed);
    naive::Image<T> image{width, height, width * pixelStep, pixelStep, {}};
    image.data.resize(static_cast<std::size_t>(image.step) * height);
    for (T& v : image.data) {
        if constexpr (std::is_floating_point_v<T>) {
            // Float samples reach below 0 and above 255, so float results are not limited to the
            // 8-bit range.
            v = std::uniform_real_distribution<T>(-10.0f, 300.0f)(rng);
        } else {
            // Integer samples cover the whole range of T, 0 to 255 or 0 to 65535.
            v = static_cast<T>(
                std::uniform_int_distribution<int>(0, std::numeric_limits<T>::max())(rng));
        }
    }
    return image;
}

// Maps the element type to the engine's depth code; any type other than the two unsigned ones is
// treated as 32-bit float.
template <class T> constexpr int DepthOf() {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        return ResizeDepth8u;
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return ResizeDepth16u;
    } else {
        return ResizeDepth32f;
    }
}

// Marker for destination elements that must not be written. For uint8_t the cast keeps the low
// byte, so it equals kUntouched. Untouched elements are compared with memcmp, so the float marker
// must match bit for bit.
template <class T> T UntouchedValue() {
    if constexpr (std::is_floating_point_v<T>) {
        return T(-1234.5);
    } else {
        return static_cast<T>(0xEEEE);
    }
}

// pixelStep is the number of elements from one pixel to the next; channels is how many of them the
// engine processes. {4, 3} leaves the fourth element alone, as the same-size test shows for alpha.
struct Layout {
    int pixelStep;
    int channels;
};

// The runnable classes whose driver for the resize differs from those of the
// classes before them: running the same driver twice would prove nothing.
std::vector<int> ClassesWithOwnDriver(int interp, int depth, int channels) {
    // The position selects one slot of the kernel table: below 9 the nearest drivers, 9 to 14
    // linear, 15 to 20 cubic, from 21 on Lanczos.
    const int position = ResizeRowPosition(interp, depth, channels);
    std::vector<int> classes;
    std::vector<const void*> seen;
    for (int cls : RunnableCpuClasses()) {
        const ResizeRowKernels& k = g_pfnResizeRowKernels[cls];
        const void* driver = position < 9    ? reinterpret_cast<const void*>(k.nearest[position])
                             : position < 15 ? reinterpret_cast<const void*>(k.linear[position - 9])
                             : position < 21
                                 ? reinterpret_cast<const void*>(k.cubic[position - 15])
                                 : reinterpret_cast<const void*>(k.lanczos[position - 21]);
        // Drivers are compared by address, so the first class in RunnableCpuClasses order that has
        // a given driver is kept and later classes sharing it are skipped.
        if (std::find(seen.begin(), seen.end(), driver) == seen.end()) {
            seen.push_back(driver);
            classes.push_back(cls);
        }
    }
    return classes;
}

// Resizes with the drivers of every class this machine runs and with the
// reference; written elements may differ by the tolerance, every other
// element must keep its value exactly.
template <class T>
void ExpectLikeNaive(const naive::Image<T>& src, Layout layout, int x, int y, int rw, int rh,
                     int dstW, int dstH, double xf, double yf, int interp, double tolerance,
                     const std::string& what) {
    // Single-channel results are packed one element per pixel; other layouts keep the source's
    // pixel step in the destination.
    const int unit = layout.channels == 1 ? 1 : layout.pixelStep;
    naive::Image<T> want{dstW, dstH, dstW * unit, unit, {}};
    // written is filled by the reference with one flag per destination element, indexed like data,
    // as the loop below reads it.
    want.data.assign(static_cast<std::size_t>(want.step) * dstH, UntouchedValue<T>());
    std::vector<std::uint8_t> written;
    // Copied before the reference runs, so got has the same size and markers as want.
    naive::Image<T> got = want;
    // The reference's status is the expected one; the drivers must return it even when it is an
    // error.
    const int expected = naive::Engine(src, layout.channels, x, y, rw, rh, want, written, dstW,
                                       dstH, xf, yf, interp);
    for (int cls : ClassesWithOwnDriver(interp, DepthOf<T>(), layout.channels)) {
        // Refilled for each class so that a write by an earlier class cannot pass as untouched for
        // a later one.
        std::fill(got.data.begin(), got.data.end(), UntouchedValue<T>());
        // Steps are converted from elements to bytes, the unit the engine takes.
        const int status = ResizeImageCoreWith(
            g_pfnResizeRowKernels[cls], src.data.data(), src.width, src.height,
            src.step * int{sizeof(T)}, x, y, rw, rh, got.data.data(), got.step * int{sizeof(T)},
            dstW, dstH, xf, yf, layout.pixelStep, layout.channels, DepthOf<T>(), interp);
        ASSERT_EQ(status, expected) << what << " class " << cls;
        double worst = 0;
        int changed = 0; // elements that had to keep their values
        // Elements the reference wrote are compared within the tolerance; every other element must
        // still hold the marker exactly.
        for (std::size_t i = 0; i < got.data.size(); ++i) {
            if (written[i]) {
                worst = std::max(worst, std::fabs(double(got.data[i]) - double(want.data[i])));
            } else if (std::memcmp(&got.data[i], &want.data[i], sizeof(T)) != 0) {
                ++changed;
            }
        }
        EXPECT_LE(worst, tolerance) << what << " class " << cls;
        EXPECT_EQ(changed, 0) << what << " class " << cls;
    }
}

// The Q14 weights are truncated, so a 16-bit result may miss the exact value
// by up to 65535 / 16384 per axis, plus the rounding of each pass.
template <class T> double Tolerance() {
    if constexpr (std::is_same_v<T, std::uint16_t>) {
        // 2 × 65535 / 16384 + 1 ≈ 8.9999, the truncation bound for two axes plus one step of
        // rounding.
        return 2 * 65535.0 / 16384 + 1;
    } else if constexpr (std::is_same_v<T, float>) {
        return 0.001;
    } else {
        return 1.0;
    }
}

// The cubic and Lanczos drivers compute in double precision and keep float
// work rows: one step of rounding for integers, float precision for floats.
template <class T> double FilterTolerance() {
    // Unlike Tolerance, 16-bit results get the same bound of 1 as 8-bit ones here.
    if constexpr (std::is_same_v<T, float>) {
        return 0.001;
    } else {
        return 1.0;
    }
}

// The factor pairs of a sweep: every pair of 0.5, 0.75, 1, 2 and 2.5 for the
// 8-bit pictures the system resizes; for the other depths, whose drivers share
// the tables and the row cache, pairs that still reuse, advance and jump.
std::vector<std::pair<double, double>> FactorPairs(bool bAll) {
    // With bAll every ordered pair of these five factors is used, 25 pairs.
    const double factors[] = {0.5, 0.75, 1.0, 2.0, 2.5};
    std::vector<std::pair<double, double>> pairs;
    for (double xf : factors) {
        for (double yf : factors) {
            pairs.emplace_back(xf, yf);
        }
    }
    if (bAll) {
        return pairs;
    }
    // Five pairs covering reduction, an unequal mix in both directions, the identity and
    // enlargement.
    return {{0.5, 0.5}, {0.75, 2.0}, {1.0, 1.0}, {2.0, 0.75}, {2.5, 2.5}};
}

template <class T> void SweepAgainstNaive() {
    // BGRA-like with one element skipped, packed three channels, all four processed, and a single
    // channel.
    const Layout layouts[] = {{4, 3}, {3, 3}, {4, 4}, {1, 1}};
    struct Region {
        int x, y, w, h;
    };
    // Inside the picture; against its right and bottom edges; one pixel.
    const Region regions[] = {{0, 0, 23, 17}, {3, 2, 12, 9}, {9, 8, 100, 100}, {22, 16, 1, 1}};
    for (const Layout layout : layouts) {
        const auto src = RandomImage<T>(23, 17, layout.pixelStep, 41);
        for (const Region& r : regions) {
            // The full 25 pairs only for 8-bit, the depth named as most used in the comment on
            // FactorPairs.
            auto pairs = FactorPairs(DepthOf<T>() == ResizeDepth8u);
            // Reductions whose rows jump by 4 and by 6 or more (the filters'
            // caches refill).
            pairs.emplace_back(0.25, 5.0 / 17); // 17 rows to 5: steps of 4
            // 1 / 0.15 ≈ 6.7 source rows and columns per destination step, so consecutive
            // destination rows skip several source rows.
            pairs.emplace_back(0.15, 0.15);
            for (const auto& [xf, yf] : pairs) {
                for (int interp : {InterpolationNearest, InterpolationLinear, InterpolationCubic,
                                   InterpolationLanczos}) {
                    const std::string what =
                        "depth " + std::to_string(DepthOf<T>()) + " layout " +
                        std::to_string(layout.pixelStep) + "/" + std::to_string(layout.channels) +
                        " region " + std::to_string(r.x) + "," + std::to_string(r.y) + " factors " +
                        std::to_string(xf) + "," + std::to_string(yf) + " interpolation " +
                        std::to_string(interp);
                    // The destination is 3 columns and 2 rows larger than the scaled region, so
                    // the extra elements must keep their markers. Example: region 12 by 9 at 0.5
                    // gives int(6) + 3 = 9 columns and int(4.5) + 2 = 6 rows. Nearest must match
                    // exactly; the others get the depth's bound.
                    ExpectLikeNaive<T>(src, layout, r.x, r.y, r.w, r.h, int(r.w * xf) + 3,
                                       int(r.h * yf) + 2, xf, yf, interp,
                                       interp == InterpolationNearest  ? 0.0
                                       : interp == InterpolationLinear ? Tolerance<T>()
                                                                       : FilterTolerance<T>(),
                                       what);
                }
            }
        }
    }
}

TEST(ResizeEngine, EveryDepthAndLayoutMatchesTheNaiveResizer) {
    SweepAgainstNaive<std::uint8_t>();
    SweepAgainstNaive<std::uint16_t>();
    SweepAgainstNaive<float>();
}

// Each case carries its own defect, and some carry more. The expected status shows which check
// comes first, and the destination must stay unwritten whatever the status.
TEST(ResizeEngine, StatusesInTheOrderTested) {
    const Bytes src = naive::RandomBytes(64 * 16 * 4, 3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        bool nullSource;
        int srcW, srcH;
        int x, y, w, h;
        int dstW, dstH;
        double xf, yf;
        int interp;
        int status;
    };
    const Case cases[] = {
        {"null source", true, 64, 16, 0, 0, 8, 8, 8, 8, 1, 1, 2, KernelNullPointer},
        {"source height 0", false, 64, 0, 0, 0, 8, 8, 8, 8, 1, 1, 2, KernelSizeError},
        {"negative y", false, 64, 16, 0, -1, 8, 8, 8, 8, 1, 1, 2, KernelSizeError},
        {"region width 0", false, 64, 16, 0, 0, 0, 8, 8, 8, 1, 1, 2, KernelSizeError},
        {"x at the width, nothing else checked", false, 64, 16, 64, 0, 8, 8, 0, 0, 0, 0, 3,
         KernelRegionOutside},
        {"y at the height", false, 64, 16, 0, 16, 8, 8, 8, 8, 1, 1, 2, KernelRegionOutside},
        {"destination height 0", false, 64, 16, 0, 0, 8, 8, 8, 0, 1, 1, 2, KernelSizeError},
        {"x factor negative", false, 64, 16, 0, 0, 8, 8, 8, 8, -1, 1, 2, KernelFactorError},
        {"y factor not a number", false, 64, 16, 0, 0, 8, 8, 8, 8, 1, nan, 2, KernelFactorError},
        {"interpolation 3", false, 64, 16, 0, 0, 8, 8, 8, 8, 1, 1, 3, KernelInterpolationError},
        {"supersampling an enlargement", false, 64, 16, 0, 0, 8, 8, 8, 8, 1.5, 1, 8,
         KernelInterpolationError},
        {"supersampling, x 1 and y 1.01", false, 64, 16, 0, 0, 8, 8, 8, 8, 1.0, 1.01, 8,
         KernelInterpolationError},
        {"0.001 of 64 columns", false, 64, 16, 0, 0, 64, 8, 8, 8, 0.001, 1, 2, KernelEmptyResult},
        {"0.49 of 1 row", false, 64, 16, 0, 0, 8, 1, 8, 8, 1, 0.49, 2, KernelEmptyResult},
    };
    for (const Case& c : cases) {
        Bytes dst(64 * 16 * 4, kUntouched);
        // The source step of 256 bytes is 64 pixels of 4 bytes; nullSource swaps the pointer for
        // null with every other argument valid.
        EXPECT_EQ(ResizeBgraImageGeneric(c.nullSource ? nullptr : src.data(), c.srcW, c.srcH, 256,
                                         c.x, c.y, c.w, c.h, dst.data(), 256, c.dstW, c.dstH, c.xf,
                                         c.yf, c.interp),
                  c.status)
            << c.name;
        // A refused call may not write even part of the destination.
        EXPECT_EQ(dst, Bytes(64 * 16 * 4, kUntouched)) << c.name;
    }
    // Sixteen bytes are enough here because every call below must be refused before writing.
    Bytes dst(16, kUntouched);
    EXPECT_EQ(
        ResizeBgraImageGeneric(src.data(), 64, 16, 256, 0, 0, 8, 8, nullptr, 256, 8, 8, 1, 1, 2),
        KernelNullPointer);
    // Layouts the engine does not know.
    const struct {
        int pixelStep, channels, depth, srcStep;
    } layouts[] = {{4, 2, 0, 256}, {5, 3, 0, 256}, {3, 4, 0, 256}, {4, 3, 3, 256}, {4, 3, 1, 255}};
    for (const auto& l : layouts) {
        EXPECT_EQ(ResizeImageCore(src.data(), 8, 8, l.srcStep, 0, 0, 8, 8, dst.data(), 32, 2, 2,
                                  0.25, 0.25, l.pixelStep, l.channels, l.depth,
                                  InterpolationLinear),
                  KernelSizeError);
    }
    EXPECT_EQ(dst, Bytes(16, kUntouched));
}

// At factor 1 the linear path must reproduce the three processed bytes of each pixel exactly, and
// the fourth byte is never written.
TEST(ResizeEngine, SameSizeLinearCopiesThreeBytesOfEveryPixel) {
    const Bytes src = naive::RandomBytes(720 * 576 * 4, 5);
    Bytes dst(src.size(), kUntouched);
    ASSERT_EQ(ResizeBgraImageGeneric(src.data(), 720, 576, 2880, 0, 0, 720, 576, dst.data(), 2880,
                                     720, 576, 1.0, 1.0, InterpolationLinear),
              KernelOk);
    for (std::size_t i = 0; i < src.size(); ++i) {
        // Every fourth byte (i % 4 == 3) is the skipped channel and keeps the marker.
        ASSERT_EQ(dst[i], i % 4 == 3 ? kUntouched : src[i]) << "byte " << i;
    }
}

// Columns of the region past the picture's edge, and destination columns past the scaled region,
// are not written.
TEST(ResizeEngine, RegionAndDestinationAreClipped) {
    const Bytes src = naive::RandomBytes(720 * 4 * 4, 7);
    struct Case {
        const char* name;
        int x, w;
        int dstW;
        double xf;
        int written; // columns
    };
    // 650 + 100 runs past 720, so 70 columns remain and 70 × 2.0 = 140 are written. 720 × 1.0 =
    // 720 fills only part of an 800-wide destination. 720 × 0.001 = 0.72 still gives one column.
    const Case cases[] = {
        {"100 columns at 650 are 70", 650, 100, 200, 2.0, 140},
        {"800 wide at factor 1 writes 720", 0, 720, 800, 1.0, 720},
        {"a factor leaving 0.5 to 1 column writes one", 0, 720, 10, 0.001, 1},
    };
    for (const Case& c : cases) {
        // Two destination rows of dstW four-byte pixels.
        Bytes dst(static_cast<std::size_t>(c.dstW) * 4 * 2, kUntouched);
        ASSERT_EQ(ResizeBgraImageGeneric(src.data(), 720, 4, 2880, c.x, 0, c.w, 2, dst.data(),
                                         c.dstW * 4, c.dstW, 2, c.xf, 1.0, InterpolationLinear),
                  KernelOk)
            << c.name;
        for (int line = 0; line < 2; ++line) {
            for (int col = 0; col < c.dstW; ++col) {
                const std::uint8_t blue = dst[(line * c.dstW + col) * 4];
                const std::uint8_t alpha = dst[(line * c.dstW + col) * 4 + 3];
                EXPECT_EQ(alpha, kUntouched);
                // Only the columns past the written count are checked; the written ones have no
                // expected values here.
                if (col >= c.written) {
                    EXPECT_EQ(blue, kUntouched) << c.name << " column " << col;
                }
            }
        }
    }
}

// Each picture is scaled to 20 by 20 twice, once with the asked code and once with the code it
// should be lowered to, and the outputs must agree byte for byte. One row lowers to nearest; three
// rows or three columns lower to linear.
TEST(ResizeEngine, SmallPicturesLowerTheInterpolation) {
    // A lowered code gives exactly what the code it is lowered to gives.
    struct Case {
        const char* name;
        int width, height;
        int asked;
        int runs;
    };
    const Case cases[] = {
        {"one row: nearest", 9, 1, InterpolationLinear, InterpolationNearest},
        {"one row, Lanczos: nearest", 9, 1, InterpolationLanczos, InterpolationNearest},
        {"3 rows, cubic: linear", 9, 3, InterpolationCubic, InterpolationLinear},
        {"3 columns, Lanczos: linear", 3, 9, InterpolationLanczos, InterpolationLinear},
    };
    for (const Case& c : cases) {
        const Bytes src = naive::RandomBytes(static_cast<std::size_t>(c.width) * c.height * 4, 9);
        Bytes asked(20 * 20 * 4, kUntouched);
        Bytes runs = asked;
        ASSERT_EQ(ResizeBgraImageGeneric(src.data(), c.width, c.height, c.width * 4, 0, 0, c.width,
                                         c.height, asked.data(), 80, 20, 20, 20.0 / c.width,
                                         20.0 / c.height, c.asked),
                  KernelOk)
            << c.name;
        ASSERT_EQ(ResizeBgraImageGeneric(src.data(), c.width, c.height, c.width * 4, 0, 0, c.width,
                                         c.height, runs.data(), 80, 20, 20, 20.0 / c.width,
                                         20.0 / c.height, c.runs),
                  KernelOk);
        EXPECT_EQ(asked, runs) << c.name;
    }
}

// Resizes a picture and a row-reversed copy of it; the copy is read from its last row with a
// negative step, which visits the same rows in the same order. The two outputs must match bit for
// bit.
template <class T> void ExpectBottomUpSame(Layout layout, int interp) {
    const auto src = RandomImage<T>(19, 13, layout.pixelStep, 43);
    std::vector<T> flipped(src.data.size());
    // Row r of the source becomes row 12 − r of the copy.
    for (int row = 0; row < 13; ++row) {
        std::copy_n(src.data.begin() + row * src.step, src.step,
                    flipped.begin() + (12 - row) * src.step);
    }
    const int bytesStep = src.step * int{sizeof(T)};
    for (double yf : {0.4, 1.0, 2.5}) {
        // 40 by 40 destination with 160 elements per row, room for four elements per pixel in
        // every layout used.
        std::vector<T> down(40 * 40 * 4, UntouchedValue<T>());
        std::vector<T> up = down;
        ASSERT_EQ(ResizeImageCore(src.data.data(), 19, 13, bytesStep, 2, 1, 15, 11, down.data(),
                                  160 * int{sizeof(T)}, 40, 40, 1.7, yf, layout.pixelStep,
                                  layout.channels, DepthOf<T>(), interp),
                  KernelOk);
        // The pointer is the copy's last row, which holds source row 0, and the negated step moves
        // up through the copy.
        ASSERT_EQ(ResizeImageCore(flipped.data() + 12 * src.step, 19, 13, -bytesStep, 2, 1, 15, 11,
                                  up.data(), 160 * int{sizeof(T)}, 40, 40, 1.7, yf,
                                  layout.pixelStep, layout.channels, DepthOf<T>(), interp),
                  KernelOk);
        EXPECT_EQ(std::memcmp(down.data(), up.data(), down.size() * sizeof(T)), 0)
            << "depth " << DepthOf<T>() << " channels " << layout.channels << " y factor " << yf;
    }
}

TEST(ResizeEngine, BottomUpPicturesGiveTheSameResult) {
    for (int interp :
         {InterpolationNearest, InterpolationLinear, InterpolationCubic, InterpolationLanczos}) {
        for (const Layout layout : {Layout{4, 3}, Layout{4, 4}, Layout{1, 1}}) {
            ExpectBottomUpSame<std::uint8_t>(layout, interp);
            ExpectBottomUpSame<std::uint16_t>(layout, interp);
            ExpectBottomUpSame<float>(layout, interp);
        }
    }
}

// With layout {4, 4} every element is processed, so the 16-bit result must be 65535 everywhere
// including the fourth element. Steps are in bytes: 9 × 4 × 2 = 72 for the source and 31 × 8 for
// the output.
TEST(ResizeEngine, FixedPointKeepsFlatAreasExact) {
    // 16-bit: rows of 65535 stay 65535 at every weight; 8-bit one channel:
    // equal neighbours give the value back exactly.
    std::vector<std::uint16_t> white(9 * 7 * 4, 65535);
    std::vector<std::uint16_t> out16(31 * 23 * 4, 0);
    ASSERT_EQ(ResizeImageCore(white.data(), 9, 7, 72, 0, 0, 9, 7, out16.data(), 31 * 8, 31, 23,
                              31.0 / 9, 23.0 / 7, 4, 4, ResizeDepth16u, InterpolationLinear),
              KernelOk);
    EXPECT_EQ(out16, std::vector<std::uint16_t>(out16.size(), 65535));
    // Values at both ends of the 8-bit range and in between, each in a flat single-channel picture
    // of 9 by 7 scaled to 31 by 23.
    for (int v : {0, 1, 77, 254, 255}) {
        Bytes flat(9 * 7, static_cast<std::uint8_t>(v));
        Bytes out(31 * 23, kUntouched);
        ASSERT_EQ(ResizeImageCore(flat.data(), 9, 7, 9, 0, 0, 9, 7, out.data(), 31, 31, 23,
                                  31.0 / 9, 23.0 / 7, 1, 1, ResizeDepth8u, InterpolationLinear),
                  KernelOk);
        EXPECT_EQ(out, Bytes(out.size(), static_cast<std::uint8_t>(v))) << v;
    }
}

// Column tables hold one offset and a pair of Q14 weights per position, where 16384 means the
// whole sample. The eighth argument multiplies the offsets: 4 per column here, 7 per row and 1 for
// the float rows below.
TEST(ResizeEngine, LinearTablesPutTheEdgesOnWholeSamples) {
    std::int32_t offsets[8];
    std::uint16_t pairs[16];
    // Enlarging a region of 4 columns that ends at the picture's right edge
    // (x 6 of 10): the last column takes the last picture column whole.
    BuildResizeAxis(InterpolationLinear, ResizeDepth8u, true,
                    MapResizeAxis(InterpolationLinear, 2.0, 4), 8, 6, 10, 4, offsets, pairs);
    // Scaling 4 columns by 2.0 gives 8 positions; position i maps to i × 3 / 7, so position 0 sits
    // on column 0 with weight only on the left tap.
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(pairs[0], 16384);
    EXPECT_EQ(pairs[1], 0);
    // Position 7 maps to 3, the region's last column, which is the picture's column 9; the pair
    // starts one column to its left and gives it all the weight.
    EXPECT_EQ(offsets[7], 2 * 4); // column 2, the left neighbour of column 3
    EXPECT_EQ(pairs[14], 0);
    EXPECT_EQ(pairs[15], 16384);
    // The same region ending inside the picture (x 2 of 10): the last column
    // takes the region's last column whole and nothing of the one beyond.
    BuildResizeAxis(InterpolationLinear, ResizeDepth8u, true,
                    MapResizeAxis(InterpolationLinear, 2.0, 4), 8, 2, 10, 4, offsets, pairs);
    // With columns beyond the region in the picture, the pair starts on column 3 itself and the
    // right tap gets 0.
    EXPECT_EQ(offsets[7], 3 * 4);
    EXPECT_EQ(pairs[14], 16384);
    EXPECT_EQ(pairs[15], 0);
    // Rows take one weight each: that of the lower row; float pictures a float.
    std::uint16_t rowWeights[8];
    BuildResizeAxis(InterpolationLinear, ResizeDepth16u, false,
                    MapResizeAxis(InterpolationLinear, 2.0, 4), 8, 6, 10, 7, offsets, rowWeights);
    EXPECT_EQ(offsets[7], 2 * 7);
    EXPECT_EQ(rowWeights[7], 16384);
    // 3/7 × 16384 = 7021.7, truncated to 7021.
    EXPECT_EQ(rowWeights[1], 7021); // position 3/7: 0.428571... x 16384
    float real[8];
    BuildResizeAxis(InterpolationLinear, ResizeDepth32f, false,
                    MapResizeAxis(InterpolationLinear, 2.0, 4), 8, 6, 10, 1, offsets, real);
    // Float rows store the fraction itself, 3/7.
    EXPECT_FLOAT_EQ(real[1], 3.0f / 7.0f);
    EXPECT_EQ(real[7], 1.0f);
    // Nearest maps pixel centres, and a lone pixel under the 0.5 rule that
    // would land past a region at the edge stays on the picture's last pixel.
    BuildResizeAxis(InterpolationNearest, ResizeDepth8u, true,
                    MapResizeAxis(InterpolationNearest, 0.5, 8), 4, 0, 8, 3, offsets, nullptr);
    // Halving 8 columns gives 4 positions on columns 1, 3, 5 and 7, which times the 3-element
    // pixel are 3, 9, 15 and 21.
    EXPECT_EQ((std::vector<int>(offsets, offsets + 4)), (std::vector<int>{3, 9, 15, 21}));
    BuildResizeAxis(InterpolationNearest, ResizeDepth8u, true,
                    MapResizeAxis(InterpolationNearest, 0.5, 1), 1, 9, 10, 3, offsets, nullptr);
    // The one position stays on the region's only column, column 9, the picture's last, so its
    // offset is 0.
    EXPECT_EQ(offsets[0], 0);
}

TEST(ResizeEngine, CubicTablesKeepFourTapsInThePicture) {
    // 10 samples to 19 positions, step 0.5: positions 0, 0.5, ..., 9.
    std::int32_t offsets[19];
    float t[19];
    BuildResizeAxis(InterpolationCubic, ResizeDepth8u, false,
                    MapResizeAxis(InterpolationCubic, 1.9, 10), 19, 0, 10, 1, offsets, t);
    // Position 0 would need column −1, so k moves to 1 and t becomes −1.
    EXPECT_EQ(offsets[0], 1); // first row of the picture: k moves to 1
    EXPECT_FLOAT_EQ(t[0], -1.0f);
    EXPECT_EQ(offsets[1], 1);
    EXPECT_FLOAT_EQ(t[1], -0.5f);
    EXPECT_EQ(offsets[4], 2); // inside: position 2, t 0
    EXPECT_FLOAT_EQ(t[4], 0.0f);
    EXPECT_EQ(offsets[16], 7); // second-to-last row: k 7, t 1
    EXPECT_FLOAT_EQ(t[16], 1.0f);
    EXPECT_EQ(offsets[17], 7);
    EXPECT_FLOAT_EQ(t[17], 1.5f);
    // Position 9 would need column 10, so k moves to 7 and t becomes 2.
    EXPECT_EQ(offsets[18], 7); // last row: k = last - 2, t = 2
    EXPECT_FLOAT_EQ(t[18], 2.0f);
    // For every position all four taps lie inside the picture.
    for (int i = 0; i < 19; ++i) {
        EXPECT_GE(offsets[i] - 1, 0);
        EXPECT_LE(offsets[i] + 2, 9);
    }
    // A region starting inside the picture is not moved at its own start.
    BuildResizeAxis(InterpolationCubic, ResizeDepth8u, false,
                    MapResizeAxis(InterpolationCubic, 1.0, 4), 1, 3, 10, 1, offsets, t);
    // The region starts at column 3, so column 2 exists for the left tap and no move is needed.
    EXPECT_EQ(offsets[0], 0);
    EXPECT_FLOAT_EQ(t[0], 0.0f);
}

TEST(ResizeEngine, LanczosWeightsComeFromTheKernelTable) {
    // The table steps by 0.01: index 50 is 0.5, index 100 is 1, index 300 is 3.
    EXPECT_EQ(LanczosKernelTable[0], 1.0f);
    EXPECT_EQ(LanczosKernelTable[300], 0.0f);
    EXPECT_NEAR(LanczosKernelTable[100], 0.0f, 1e-7); // sinc(1)
    const double pi = std::acos(-1.0);
    // Value at 0.5 computed directly as sinc(0.5) × sinc(0.5 / 3).
    const double half = std::sin(pi * 0.5) / (pi * 0.5) * std::sin(pi / 6) / (pi / 6);
    EXPECT_NEAR(LanczosKernelTable[50], half, 1e-6);
    EXPECT_LT(LanczosKernelTable[150], 0.0f); // the first negative lobe

    const float fractions[] = {0.0f, 0.25f, 0.5f, 0.999f};
    float weights[24];
    // Six weights per fraction, stored one set after another.
    LanczosWeights(fractions, 4, weights);
    // Fraction 0 puts all the weight on the third tap.
    EXPECT_EQ((std::vector<float>(weights, weights + 6)), (std::vector<float>{0, 0, 1, 0, 0, 0}));
    for (int n = 0; n < 4; ++n) {
        // Each set of six weights sums to 1.
        EXPECT_NEAR(std::accumulate(weights + 6 * n, weights + 6 * n + 6, 0.0), 1.0, 1e-6);
    }
    // Halfway, the weights are symmetric about the middle.
    for (int tap = 0; tap < 3; ++tap) {
        // The set for fraction 0.5 starts at 12; tap i must equal tap 5 − i.
        EXPECT_NEAR(weights[12 + tap], weights[12 + 5 - tap], 1e-6);
    }
    std::int32_t offsets[3];
    float table[18];
    BuildResizeAxis(InterpolationLanczos, ResizeDepth8u, true,
                    MapResizeAxis(InterpolationLanczos, 1.0, 3), 3, 0, 8, 4, offsets, table);
    // At factor 1.0 with 4-element pixels the three positions sit on columns 0, 1 and 2.
    EXPECT_EQ((std::vector<int>(offsets, offsets + 3)), (std::vector<int>{0, 4, 8}));
    // Index 8 is the third tap of the second set, which at factor 1 holds all the weight.
    EXPECT_EQ(table[8], 1.0f);
}

// --- The engine's seams for the cubic, Lanczos and area-averaging paths ----

struct Seen {
    int calls = 0;
    int width = 0, height = 0, sourceStep = 0, destinationStep = 0;
    std::vector<int> rowOffsets, columnOffsets;
    std::vector<float> rowWeights, columnWeights;
    int workRows = 0;
    int regionX = -1, regionY = -1, columnsToEdge = -1, rowsToEdge = -1, enlarge = -1;
    int pixelStep = 0, channels = 0, depth = -1;
};
Seen g_seen;

// Copies the tables with the given number of values per position, one for cubic and six for
// Lanczos, and counts the work rows.
void Record(int width, int height, int sourceStep, int destinationStep, const std::int32_t* rows,
            const std::int32_t* columns, const float* rowWeights, int rowTaps,
            const float* columnWeights, int columnTaps, std::initializer_list<void*> work,
            int pixelStep, int channels) {
    ++g_seen.calls;
    g_seen.width = width;
    g_seen.height = height;
    g_seen.sourceStep = sourceStep;
    g_seen.destinationStep = destinationStep;
    g_seen.rowOffsets.assign(rows, rows + height);
    g_seen.columnOffsets.assign(columns, columns + width);
    g_seen.rowWeights.assign(rowWeights, rowWeights + rowTaps * height);
    g_seen.columnWeights.assign(columnWeights, columnWeights + columnTaps * width);
    g_seen.workRows = 0;
    for (void* row : work) {
        // Each work row holds floats for the packed channels and four spare pixels.
        std::memset(row, 0,
                    sizeof(float) * (static_cast<std::size_t>(channels) * width +
                                     4 * static_cast<std::size_t>(channels)));
        ++g_seen.workRows;
    }
    g_seen.pixelStep = pixelStep;
    g_seen.channels = channels;
}

void FakeCubic(const void*, void*, int sourceStep, int destinationStep, int width, int height,
               const std::int32_t* rows, const std::int32_t* columns, const float* rowWeights,
               const float* columnWeights, void* w1, void* w2, void* w3, void* w4, int pixelStep,
               int channels) {
    Record(width, height, sourceStep, destinationStep, rows, columns, rowWeights, 1, columnWeights,
           1, {w1, w2, w3, w4}, pixelStep, channels);
}

void FakeLanczos(const void*, void*, int sourceStep, int destinationStep, int width, int height,
                 const std::int32_t* rows, const std::int32_t* columns, const float* rowWeights,
                 const float* columnWeights, void* w1, void* w2, void* w3, void* w4, void* w5,
                 void* w6, int regionX, int regionY, int columnsToEdge, int rowsToEdge, int enlarge,
                 int pixelStep, int channels) {
    Record(width, height, sourceStep, destinationStep, rows, columns, rowWeights, 6, columnWeights,
           6, {w1, w2, w3, w4, w5, w6}, pixelStep, channels);
    g_seen.regionX = regionX;
    g_seen.regionY = regionY;
    g_seen.columnsToEdge = columnsToEdge;
    g_seen.rowsToEdge = rowsToEdge;
    g_seen.enlarge = enlarge;
}

// Records only the sizes, layout and depth and writes nothing to the destination.
int FakeSuperSample(const void*, int, int, int, int, int, int, int, void*, int, int width,
                    int height, double, double, int pixelStep, int channels, int depth) {
    ++g_seen.calls;
    g_seen.width = width;
    g_seen.height = height;
    g_seen.pixelStep = pixelStep;
    g_seen.channels = channels;
    g_seen.depth = depth;
    return KernelOk;
}

// Starts from the generic kernels and replaces all six cubic and six Lanczos slots (d and 3 + d)
// and the supersampling driver with the fakes.
ResizeRowKernels WithSeams() {
    ResizeRowKernels k = g_pfnResizeRowKernels[CpuClassGeneric];
    for (int d = 0; d < 3; ++d) {
        k.cubic[d] = k.cubic[3 + d] = &FakeCubic;
        k.lanczos[d] = k.lanczos[3 + d] = &FakeLanczos;
    }
    k.superSample = &FakeSuperSample;
    return k;
}

TEST(ResizeEngine, CubicAndLanczosDriversReceiveTheirTables) {
    const ResizeRowKernels kernels = WithSeams();
    const Bytes src = naive::RandomBytes(40 * 30 * 4, 47);
    Bytes dst(64 * 64 * 4, kUntouched);

    g_seen = {};
    // A 10 by 10 region at (30, 20) of a 40 by 30 picture, scaled by 1.9 to 19 by 19; the region's
    // last column is the picture's column 39.
    ASSERT_EQ(ResizeBgraImageWith(kernels, src.data(), 40, 30, 160, 30, 20, 10, 10, dst.data(), 256,
                                  19, 19, 1.9, 1.9, InterpolationCubic),
              KernelOk);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.width, 19);
    EXPECT_EQ(g_seen.workRows, 4);
    EXPECT_EQ(g_seen.pixelStep, 4);
    EXPECT_EQ(g_seen.channels, 3);
    EXPECT_EQ(g_seen.sourceStep, 160);
    EXPECT_EQ(g_seen.destinationStep, 256);
    // The region ends at the picture's right edge: the last column sits on
    // the last picture column as the third tap from the left.
    EXPECT_EQ(g_seen.columnOffsets.back(), 7 * 4);
    EXPECT_EQ(g_seen.columnWeights.back(), 2.0f);
    EXPECT_EQ(g_seen.rowOffsets.front(), 0); // y 20 is not the picture's first row
    // The fakes write nothing, so the destination must be all markers.
    EXPECT_EQ(dst, Bytes(dst.size(), kUntouched));

    g_seen = {};
    // Single channel, region of 20 by 20 at (5, 3), to 10 by 30. Columns to the edge are 40 − 5 =
    // 35 and rows 30 − 3 = 27.
    ASSERT_EQ(ResizeImageCoreWith(kernels, src.data(), 40, 30, 40, 5, 3, 20, 20, dst.data(), 64, 10,
                                  30, 0.5, 1.5, 1, 1, ResizeDepth8u, InterpolationLanczos),
              KernelOk);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.workRows, 6);
    EXPECT_EQ(g_seen.rowWeights.size(), 6u * 30);
    EXPECT_EQ((std::vector<int>{g_seen.regionX, g_seen.regionY, g_seen.columnsToEdge,
                                g_seen.rowsToEdge, g_seen.enlarge}),
              (std::vector<int>{5, 3, 35, 27, 1}));
    // 20 rows to 30 positions maps position 1 to 19/29 ≈ 0.66, inside row 0.
    EXPECT_EQ(g_seen.rowOffsets[1], 0); // position 19/29: fraction only, no edge rule
    EXPECT_NEAR(std::accumulate(g_seen.rowWeights.begin(), g_seen.rowWeights.begin() + 6, 0.0), 1.0,
                1e-6);

    g_seen = {};
    // The whole picture halved on both axes, factors the supersampling driver accepts.
    ASSERT_EQ(ResizeBgraImageWith(kernels, src.data(), 40, 30, 160, 0, 0, 40, 30, dst.data(), 256,
                                  20, 15, 0.5, 0.5, InterpolationSupersample),
              KernelOk);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ((std::vector<int>{g_seen.pixelStep, g_seen.channels, g_seen.depth}),
              (std::vector<int>{4, 3, ResizeDepth8u}));

    // Without those drivers the codes are refused untouched.
    ResizeRowKernels empty = g_pfnResizeRowKernels[CpuClassGeneric];
    for (int d = 0; d < 6; ++d) {
        empty.cubic[d] = nullptr;
        empty.lanczos[d] = nullptr;
    }
    empty.superSample = nullptr;
    for (int interp : {InterpolationCubic, InterpolationLanczos, InterpolationSupersample}) {
        EXPECT_EQ(ResizeBgraImageWith(empty, src.data(), 40, 30, 160, 0, 0, 40, 30, dst.data(), 256,
                                      20, 15, 0.5, 0.5, interp),
                  KernelInterpolationError);
    }
    EXPECT_EQ(dst, Bytes(dst.size(), kUntouched));
}

// g_allocations counts calls of the hook, starting from 1 each run, and g_refuseAt is the call
// that gets null; 0 matches no call.
int g_allocations = 0;
int g_refuseAt = 0;
void* CountingAllocate(std::size_t bytes) {
    ++g_allocations;
    return g_allocations == g_refuseAt ? nullptr : std::malloc(bytes);
}

// A first run counts the allocations a resize makes; then each one is refused in turn, and every
// such run must report no memory.
TEST(ResizeEngine, RefusedWorkArraysLeaveTheDestinationAlone) {
    const ResizeRowKernels kernels = WithSeams();
    const Bytes src = naive::RandomBytes(32 * 16 * 4, 53);
    for (int interp :
         {InterpolationNearest, InterpolationLinear, InterpolationCubic, InterpolationLanczos}) {
        for (int depth : {ResizeDepth8u, ResizeDepth32f}) {
            g_allocations = 0;
            g_refuseAt = 0;
            // The previous hook is kept and restored after the loop over refusals.
            const HeapAllocateHook previous = SetHeapAllocateHook(&CountingAllocate);
            Bytes dst(24 * 12 * 4, kUntouched);
            ASSERT_EQ(ResizeImageCoreWith(kernels, src.data(), 8, 16, 128, 0, 0, 8, 16, dst.data(),
                                          96, 6, 12, 0.75, 0.75, 1, 1, depth, interp),
                      KernelOk);
            const int total = g_allocations;
            EXPECT_GE(total, 2);
            for (int n = 1; n <= total; ++n) {
                g_allocations = 0;
                g_refuseAt = n;
                EXPECT_EQ(ResizeImageCoreWith(kernels, src.data(), 8, 16, 128, 0, 0, 8, 16,
                                              dst.data(), 96, 6, 12, 0.75, 0.75, 1, 1, depth,
                                              interp),
                          KernelNoMemory)
                    << "interpolation " << interp << " allocation " << n;
            }
            SetHeapAllocateHook(previous);
            // Only nearest and linear use real drivers that write; for the others the fakes leave
            // the destination as it was.
            if (interp <= InterpolationLinear) {
                // The passing call wrote; the refused ones must not have changed it.
                Bytes again(dst.size(), kUntouched);
                ASSERT_EQ(ResizeImageCoreWith(kernels, src.data(), 8, 16, 128, 0, 0, 8, 16,
                                              again.data(), 96, 6, 12, 0.75, 0.75, 1, 1, depth,
                                              interp),
                          KernelOk);
                // A fresh passing run equals dst, so the refused runs left what the first run
                // wrote.
                EXPECT_EQ(dst, again);
            }
        }
    }
}

// --- The two-row cache ---------------------------------------------------

std::vector<int> g_filtered;
void CountingHorizontal(const void* row, void*, int, const std::int32_t*, const void*, int) {
    g_filtered.push_back(*static_cast<const std::uint8_t*>(row));
}
// The blend does nothing, so only the filtering calls are recorded.
void NoBlend(const void*, const void*, void*, int, const void*) {}

// Each destination row needs source rows r and r + 1. The cache filters only rows it does not
// hold. When both are new, the lower row is filtered before the upper, as in {0, 2, 4}, which
// gives 0, 1, 3, 2, 5, 4.
TEST(ResizeEngine, RowCacheFiltersEachSourceRowOnceWhileAdvancingByOne) {
    // Row r of the picture holds the value r in its first element, so the
    // filtered rows can be read back from the pass's calls.
    Bytes picture(20 * 4);
    for (int r = 0; r < 20; ++r) {
        picture[r * 4] = static_cast<std::uint8_t>(r);
    }
    // Zero weights and two work rows of 8 elements, enough for the one destination column.
    std::uint16_t weights[8] = {};
    std::uint16_t work[2][8];
    const std::int32_t columns[1] = {0};
    struct Case {
        const char* name;
        std::vector<int> rows; // upper source row of each destination row
        std::vector<int> filtered;
    };
    const Case cases[] = {
        {"same row again only blends", {0, 0, 0}, {0, 1}},
        {"one row on filters only the new lower row", {0, 1, 2, 3}, {0, 1, 2, 3, 4}},
        {"two rows on filters both", {0, 2, 4}, {0, 1, 3, 2, 5, 4}},
        {"mixed", {3, 3, 4, 7}, {3, 4, 5, 8, 7}},
    };
    for (const Case& c : cases) {
        for (int direction : {1, -1}) {
            // Bottom-up: the same rows, addressed from the last one upwards.
            const int step = 4 * direction;
            // Bottom-up the base is the last picture row and steps go back by 4 bytes, so source
            // row r reads picture row 19 − r.
            const std::uint8_t* base = direction > 0 ? picture.data() : picture.data() + 19 * 4;
            std::vector<std::int32_t> offsets;
            for (int r : c.rows) {
                offsets.push_back(r * step);
            }
            g_filtered.clear();
            RunLinearRowCache(&CountingHorizontal, &NoBlend, 1, 2, 1, base, work[0], step, 0, 1,
                              static_cast<int>(offsets.size()), offsets.data(), columns, weights,
                              weights, work[0], work[1], 4);
            std::vector<int> expected = c.filtered;
            if (direction < 0) {
                for (int& r : expected) {
                    // Picture row 19 − r holds the value 19 − r.
                    r = 19 - r;
                }
            }
            EXPECT_EQ(g_filtered, expected) << c.name << " direction " << direction;
        }
    }
}

} // namespace
