// The cubic and Lanczos row drivers: the kernel's exact samples and overshoot,
// the edge taps, the row caches' windows, and what the engine never sends
// them. The sweep against the naive resizer is in ResizeEngineTest.cpp.
#include "NaiveResize.h"

#include "frameops/CpuDispatch.h"
#include "frameops/KernelStatus.h"
#include "frameops/resize/CubicLanczosPasses.h"
#include "frameops/resize/ResizeEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The cubic blend weighs rows k-1 to k+2 by a fraction t. At a whole t it must return one row
// exactly, at all three output depths. The samples are whole numbers below 256, so they fit every
// depth without rounding.
TEST(CubicRows, WholePositionsReturnTheSamplesExactly) {
    std::mt19937 rng(11);
    std::vector<float> rows[4];
    for (auto& r : rows) {
        for (int i = 0; i < 9; ++i) {
            r.push_back(static_cast<float>(rng() % 256));
        }
    }
    // Each window entry is a whole row of nine values, so one call blends nine columns.
    const float* window[4] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data()};
    // t = -1, 0, 1, 2 give taps k-1, k, k+1, k+2.
    for (int tap = 0; tap < 4; ++tap) {
        const float t = static_cast<float>(tap - 1);
        std::uint8_t b[9];
        std::uint16_t w[9];
        float f[9];
        CubicBlendRows8u(window, b, 9, t);
        CubicBlendRows16u(window, w, 9, t);
        CubicBlendRows32f(window, f, 9, t);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(b[i], rows[tap][i]) << "t " << t;
            EXPECT_EQ(w[i], rows[tap][i]) << "t " << t;
            EXPECT_EQ(f[i], rows[tap][i]) << "t " << t;
        }
    }
}

// At t 0.5 the kernel overshoots its samples. For 0, 255, 255, 0 the float result is 286.875: the
// 8-bit output clamps it to 255, and the 16-bit output rounds it to 287. For 255, 0, 0, 255 the
// result is -31.875, which both integer depths clamp to 0.
TEST(CubicRows, OvershootIsClampedOnlyByTheOutput) {
    struct Case {
        float samples[4];
        int b;
        int w;
        float f;
    };
    const Case cases[] = {
        {{0, 255, 255, 0}, 255, 287, 286.875f},
        {{255, 0, 0, 255}, 0, 0, -31.875f},
    };
    for (const Case& c : cases) {
        // Vertically: one value per row.
        const float* window[4] = {&c.samples[0], &c.samples[1], &c.samples[2], &c.samples[3]};
        // Each output starts at 7, so a call that wrote nothing would show.
        std::uint8_t b = 7;
        std::uint16_t w = 7;
        float f = 7;
        CubicBlendRows8u(window, &b, 1, 0.5f);
        CubicBlendRows16u(window, &w, 1, 0.5f);
        CubicBlendRows32f(window, &f, 1, 0.5f);
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(f, c.f);
        // Horizontally: the float is kept as computed.
        const std::uint8_t row[4] = {
            static_cast<std::uint8_t>(c.samples[0]), static_cast<std::uint8_t>(c.samples[1]),
            static_cast<std::uint8_t>(c.samples[2]), static_cast<std::uint8_t>(c.samples[3])};
        // Offset 1 puts tap k on the second sample, so taps k-1 to k+2 are exactly the row's four
        // values.
        const std::int32_t offset = 1;
        const float t = 0.5f;
        // The horizontal pass writes floats, so even from 8-bit input it must give the unclamped
        // value, overshoot included.
        float out = 0;
        CubicHorizontal8uC1(row, &out, 1, &offset, &t, 1);
        EXPECT_EQ(out, c.f);
    }
}

// Maps the element type to the engine's depth code. Any type other than the two integer ones is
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

// Resizes a 19 x 11 region to 19 x 11 at factor 1.0, so every resampled element must equal its
// source. When pixelStep exceeds channels, the extra element of each pixel must keep the 99 the
// destination was filled with.
template <class T> void ExpectSameSizeReproduces(int interp) {
    const struct { int pixelStep, channels; } layouts[] = {{4, 3}, {3, 3}, {4, 4}, {1, 1}};
    std::mt19937 rng(13);
    for (const auto& l : layouts) {
        std::vector<T> src(19 * 11 * l.pixelStep);
        for (T& v : src) {
            v = static_cast<T>(rng() % 256);
        }
        std::vector<T> dst(src.size(), T(99));
        // The step is in bytes. For 16-bit samples with pixel step 4, it is 19 * 4 * 2 = 152.
        const int step = 19 * l.pixelStep * int{sizeof(T)};
        ASSERT_EQ(ResizeImageCore(src.data(), 19, 11, step, 0, 0, 19, 11, dst.data(), step, 19, 11,
                                  1.0, 1.0, l.pixelStep, l.channels, DepthOf<T>(), interp),
                  KernelOk);
        for (std::size_t i = 0; i < src.size(); ++i) {
            // Single-channel rows resample every element. Otherwise only the first channels
            // elements of each pixel are resampled. With layout 4/3, element 7 is index 3 of the
            // second pixel and must stay 99.
            const bool resampled = l.channels == 1 || int(i % l.pixelStep) < l.channels;
            ASSERT_EQ(dst[i], resampled ? src[i] : T(99))
                << "interpolation " << interp << " depth " << DepthOf<T>() << " layout "
                << l.pixelStep << "/" << l.channels << " element " << i;
        }
    }
}

TEST(CubicLanczosRows, SameSizeReproducesTheSource) {
    // Fraction 0 everywhere: Lanczos weights 0, 0, 1, 0, 0, 0; cubic t on a
    // whole tap, also at the edges where the tables move the taps.
    for (int interp : {InterpolationCubic, InterpolationLanczos}) {
        ExpectSameSizeReproduces<std::uint8_t>(interp);
        ExpectSameSizeReproduces<std::uint16_t>(interp);
        ExpectSameSizeReproduces<float>(interp);
    }
}

// Each case gives one tap weight 1, so the output is exactly the column that tap reads. Taps are
// limited to picture columns 0 to 11. For example, X0 0 with k 10 and tap k+2 asks for column 12
// and gets 111, and X0 2 with k 0 and tap k-1 reads column 1, which is 101.
TEST(LanczosRows, EdgeTapsReadTheEdgeColumns) {
    // A one-channel row of 12 picture columns holding 100 + column; the
    // region starts at X0. Each case weighs one tap alone.
    float picture[12];
    for (int c = 0; c < 12; ++c) {
        picture[c] = 100.0f + c;
    }
    struct Case {
        const char* name;
        int x0;
        int k;   // column from the region's origin
        int tap; // 0 to 5 for k-2 to k+3
        float column;
    };
    const Case cases[] = {
        {"X0 0, k 0, tap k-2", 0, 0, 0, 100},   {"X0 0, k 0, tap k-1", 0, 0, 1, 100},
        {"X0 0, k 1, tap k-2", 0, 1, 0, 100},   {"X0 0, k 1, tap k-1", 0, 1, 1, 100},
        {"X0 1, k 0, tap k-2", 1, 0, 0, 100},   {"X0 1, k 0, tap k-1", 1, 0, 1, 100},
        {"X0 1, k 1, tap k-2", 1, 1, 0, 100},   {"X0 2, k 0, tap k-2", 2, 0, 0, 100},
        {"X0 2, k 0, tap k-1", 2, 0, 1, 101},   {"X0 0, k 9, tap k+3", 0, 9, 5, 111},
        {"X0 0, k 10, tap k+2", 0, 10, 4, 111}, {"X0 0, k 11, tap k+1", 0, 11, 3, 111},
        {"X0 0, k 8, tap k+3", 0, 8, 5, 111},   {"X0 3, k 5, tap k+3", 3, 5, 5, 111},
    };
    for (const Case& c : cases) {
        float weights[6] = {};
        weights[c.tap] = 1.0f;
        const std::int32_t offset = c.k;
        float out = -1;
        // The source pointer is the region origin, and offsets count from it. X0 and 12 - X0 give
        // the columns available to the left and to the right.
        LanczosHorizontal32fC1(picture + c.x0, &out, 1, &offset, weights, c.x0, 12 - c.x0, 1);
        EXPECT_EQ(out, c.column) << c.name;
    }
}

// --- The row caches ---------------------------------------------------------

// Picture row r holds the value r; the counting pass records the rows it
// filters and leaves the row's value in the work row, so the blend can
// record which rows each destination row was given.
std::vector<int> g_filtered;
// g_filtered lists, in order, the picture rows the horizontal pass ran on. g_windows lists the
// rows each blend call received.
std::vector<std::vector<int>> g_windows;
// Row r of this one-column picture holds r, so any value read back names its row.
const float kRows[40] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                         14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                         28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};

// Used as the horizontal pass. It logs the row's value and copies it into element 0 of the work
// row, ignoring width, columns and weights.
void CountingCubic(const void* row, float* work, int, const std::int32_t*, const float*, int) {
    g_filtered.push_back(static_cast<int>(*static_cast<const float*>(row)));
    work[0] = *static_cast<const float*>(row);
}
void CountingLanczos(const void* row, float* work, int, const std::int32_t*, const float*, int, int,
                     int) {
    CountingCubic(row, work, 0, nullptr, nullptr, 0);
}
// Used as the blend. It logs element 0 of each window row, which is the picture row the cache
// supplied for each tap.
void RecordingCubicBlend(const float* const* rows, void*, int, float) {
    g_windows.push_back({int(rows[0][0]), int(rows[1][0]), int(rows[2][0]), int(rows[3][0])});
}
void RecordingLanczosBlend(const float* const* rows, void*, int, const float*) {
    std::vector<int> window;
    for (int q = 0; q < 6; ++q) {
        window.push_back(int(rows[q][0]));
    }
    g_windows.push_back(window);
}

// The cubic cache holds rows k-1 to k+2 and filters only the rows not already held. A jump of 2,
// from k 5 to k 7, keeps rows 6 and 7 and filters 8 and 9. A jump of 6, to k 11, skips rows 8 and
// 9 and filters 10 to 13.
TEST(CubicRows, CacheFiltersOnlyTheRowsThatEnterTheWindow) {
    struct Case {
        const char* name;
        std::vector<int> rows; // tap k of each destination row
        std::vector<int> filtered;
    };
    const Case cases[] = {
        {"advancing by one", {5, 6, 7}, {4, 5, 6, 7, 8, 9}},
        {"same row again", {5, 5, 6, 6}, {4, 5, 6, 7, 8}},
        {"a jump of 2", {5, 7}, {4, 5, 6, 7, 8, 9}},
        {"a jump of 4 filters four rows", {5, 9}, {4, 5, 6, 7, 8, 9, 10, 11}},
        {"a jump of 6 refills the window", {5, 11}, {4, 5, 6, 7, 10, 11, 12, 13}},
    };
    // Four work rows of eight floats. The logging pass only uses element 0.
    float work[4][8];
    void* const buffers[4] = {work[0], work[1], work[2], work[3]};
    const float weights[8] = {};
    const std::int32_t columns[1] = {0};
    for (const Case& c : cases) {
        // Each case runs once with step 1 from row 0 and once with step -1 from row 39. The cache
        // must follow the step in either sign, and in the downward run row r is picture row 39 -
        // r.
        for (int direction : {1, -1}) {
            const int step = direction;
            const float* base = direction > 0 ? kRows : kRows + 39;
            std::vector<std::int32_t> offsets;
            for (int r : c.rows) {
                offsets.push_back(direction > 0 ? r * step : r * step);
            }
            g_filtered.clear();
            g_windows.clear();
            RunCubicRowCache(&CountingCubic, &RecordingCubicBlend, 4, 1, base, nullptr, step, 0, 1,
                             static_cast<int>(offsets.size()), offsets.data(), columns, weights,
                             weights, buffers, 1);
            std::vector<int> filtered = c.filtered;
            for (int& r : filtered) {
                r = direction > 0 ? r : 39 - r;
            }
            EXPECT_EQ(g_filtered, filtered) << c.name << " direction " << direction;
            // There is one blend per destination row, and its window must be k-1 to k+2, mirrored
            // in the downward run.
            ASSERT_EQ(g_windows.size(), c.rows.size());
            for (std::size_t i = 0; i < c.rows.size(); ++i) {
                const int k = c.rows[i];
                std::vector<int> want{k - 1, k, k + 1, k + 2};
                for (int& r : want) {
                    r = direction > 0 ? r : 39 - r;
                }
                EXPECT_EQ(g_windows[i], want) << c.name << " destination row " << i;
            }
        }
    }
}

// The Lanczos cache holds rows k-2 to k+3. A window row outside the picture reads the nearest
// picture row. The expected logs fix the filter order: for k 0 with two rows above, it is 0, 1, 2,
// -1, -2, 3. With enlarge 0, the reduced case expects clamped row 7 twice. In the enlarged case,
// the repeated last row is filtered once.
TEST(LanczosRows, CacheClampsToThePictureAndRefillsOnJumps) {
    struct Case {
        const char* name;
        int y0, rowsToEdge, enlarge;
        std::vector<int> rows;
        std::vector<int> filtered;
    };
    const Case cases[] = {
        {"inside, by one, then 4, then beyond 6",
         5,
         30,
         0,
         {0, 1, 5, 15},
         {0, 1, 2, -1, -2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 17, 18}},
        {"top edge: rows above are copies", 0, 30, 1, {0, 1}, {0, 1, 2, 3, 4}},
        {"one row down: the row above is filtered once", 1, 30, 1, {0}, {0, 1, 2, -1, 3}},
        {"enlarged to the bottom: the last row repeats",
         0,
         6,
         1,
         {0, 1, 1, 2, 3, 4, 5},
         {0, 1, 2, 3, 4, 5}},
        {"reduced to the bottom: clamped rows", 0, 8, 0, {0, 5}, {0, 1, 2, 3, 4, 5, 6, 7, 7}},
        {"a one-row region", 0, 1, 1, {0, 0}, {0}},
    };
    // Six work rows, one per tap of the window.
    float work[6][8];
    void* const buffers[6] = {work[0], work[1], work[2], work[3], work[4], work[5]};
    const float weights[6 * 8] = {};
    const std::int32_t columns[1] = {0};
    for (const Case& c : cases) {
        // Region row 0 is picture row 10; the picture's rows are 10 - y0 to
        // 10 + rowsToEdge - 1.
        const float* origin = kRows + 10;
        std::vector<std::int32_t> offsets(c.rows.begin(), c.rows.end());
        g_filtered.clear();
        g_windows.clear();
        RunLanczosRowCache(&CountingLanczos, &RecordingLanczosBlend, 4, 1, 1, origin, nullptr, 1, 0,
                           1, static_cast<int>(offsets.size()), offsets.data(), columns, weights,
                           weights, buffers, 0, c.y0, 50, c.rowsToEdge, c.enlarge, 1);
        std::vector<int> filtered = c.filtered;
        for (int& r : filtered) {
            r += 10;
        }
        EXPECT_EQ(g_filtered, filtered) << c.name;
        ASSERT_EQ(g_windows.size(), c.rows.size()) << c.name;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            std::vector<int> want;
            for (int q = -2; q <= 3; ++q) {
                // Each of k-2 to k+3 is clamped to picture rows -y0 to rowsToEdge-1, counted from
                // the region's origin, and the result is shifted back by 10.
                want.push_back(10 + std::clamp(c.rows[i] + q, -c.y0, c.rowsToEdge - 1));
            }
            EXPECT_EQ(g_windows[i], want) << c.name << " destination row " << i;
        }
    }
}

// The engine lowers Lanczos below 8 columns or rows, and cubic below 4. At 8 by 8 and 4 by 4 it
// still calls the nulled driver and gets KernelInterpolationError. The last case shows that a
// lowered 3-column Lanczos resize does not fall through to the cubic driver.
TEST(CubicLanczosRows, SmallPicturesNeverReachTheDrivers) {
    // Without the driver a code that reaches it is refused; a lowered one runs.
    ResizeRowKernels withoutLanczos = g_pfnResizeRowKernels[CpuClassGeneric];
    ResizeRowKernels withoutCubic = withoutLanczos;
    // All six entries of the method are nulled, so no depth or layout can reach its driver.
    for (int d = 0; d < 6; ++d) {
        withoutLanczos.lanczos[d] = nullptr;
        withoutCubic.cubic[d] = nullptr;
    }
    struct Case {
        const char* name;
        const ResizeRowKernels* kernels;
        int width, height, interp, status;
    };
    const Case cases[] = {
        {"Lanczos, 7 columns", &withoutLanczos, 7, 9, InterpolationLanczos, KernelOk},
        {"Lanczos, 7 rows", &withoutLanczos, 9, 7, InterpolationLanczos, KernelOk},
        {"Lanczos, 8 by 8", &withoutLanczos, 8, 8, InterpolationLanczos, KernelInterpolationError},
        {"cubic, 3 columns", &withoutCubic, 3, 9, InterpolationCubic, KernelOk},
        {"cubic, 3 rows", &withoutCubic, 9, 3, InterpolationCubic, KernelOk},
        {"cubic, 4 by 4", &withoutCubic, 4, 4, InterpolationCubic, KernelInterpolationError},
        {"Lanczos, 3 columns", &withoutCubic, 3, 9, InterpolationLanczos, KernelOk},
    };
    for (const Case& c : cases) {
        const naive::Bytes src =
            naive::RandomBytes(static_cast<std::size_t>(c.width) * c.height * 4, 17);
        // The destination is 20 x 20 with an 80-byte step. Each factor is 20 over the source size,
        // for example 20/7 for 7 columns.
        naive::Bytes dst(20 * 20 * 4, 0);
        EXPECT_EQ(ResizeBgraImageWith(*c.kernels, src.data(), c.width, c.height, c.width * 4, 0, 0,
                                      c.width, c.height, dst.data(), 80, 20, 20, 20.0 / c.width,
                                      20.0 / c.height, c.interp),
                  c.status)
            << c.name;
    }
}

// The drivers without edges in the engine's place, for windows that stay
// inside the picture: they must give what the drivers with edges give.
template <LanczosNoEdgeRowFn Driver>
void WithoutEdges(const void* src, void* dst, int srcStep, int dstStep, int w, int h,
                  const std::int32_t* rows, const std::int32_t* columns, const float* rowWeights,
                  const float* columnWeights, void* w1, void* w2, void* w3, void* w4, void* w5,
                  void* w6, int, int, int, int, int, int pixelStep, int channels) {
    // Fits a no-edge driver to the engine's row-driver signature by dropping the five edge
    // integers. The pixel step and channel count are passed through.
    Driver(src, dst, srcStep, dstStep, w, h, rows, columns, rowWeights, columnWeights, w1, w2, w3,
           w4, w5, w6, pixelStep, channels);
}

// Puts the no-edge drivers into slots 0 and 3 and requires byte-identical output to the normal
// drivers at factors 0.6, 1.0 and 1.7, for a region whose windows stay inside the picture.
TEST(LanczosRows, DriversWithoutEdgesMatchInsideThePicture) {
    ResizeRowKernels noEdge = g_pfnResizeRowKernels[CpuClassGeneric];
    noEdge.lanczos[0] = &WithoutEdges<&LanczosRowNoEdge8uPn>;
    noEdge.lanczos[3] = &WithoutEdges<&LanczosRowNoEdge8uC1>;
    const struct { int pixelStep, channels; } layouts[] = {{4, 3}, {4, 4}, {1, 1}};
    for (const auto& l : layouts) {
        const naive::Bytes src = naive::RandomBytes(40 * 30 * 4, 19);
        // Region 10,8 of 16 x 12: two columns and rows to the left and top,
        // more than three to the right and bottom.
        for (double f : {0.6, 1.0, 1.7}) {
            // Both outputs start from the same 0xEE fill, so bytes the resize leaves alone must
            // also compare equal.
            naive::Bytes plain(64 * 64 * 4, 0xEE);
            naive::Bytes got = plain;
            ASSERT_EQ(ResizeImageCore(src.data(), 40, 30, 40 * l.pixelStep, 10, 8, 16, 12,
                                      plain.data(), 64 * l.pixelStep, 64, 64, f, f, l.pixelStep,
                                      l.channels, ResizeDepth8u, InterpolationLanczos),
                      KernelOk);
            ASSERT_EQ(ResizeImageCoreWith(noEdge, src.data(), 40, 30, 40 * l.pixelStep, 10, 8, 16,
                                          12, got.data(), 64 * l.pixelStep, 64, 64, f, f,
                                          l.pixelStep, l.channels, ResizeDepth8u,
                                          InterpolationLanczos),
                      KernelOk);
            EXPECT_EQ(got, plain) << "layout " << l.pixelStep << "/" << l.channels << " factor "
                                  << f;
        }
    }
}

} // namespace
