// The area-averaging resize (interpolation 8): known averages, the carried
// fractions of fractional ratios, every depth and layout, the accumulator's
// size and refusal, and reads that stay inside the picture.
#include "NaiveResize.h"

#include "frameops/AlignedMemory.h"
#include "frameops/CpuDispatch.h"
#include "frameops/KernelStatus.h"
#include "frameops/resize/ResizeEngine.h"
#include "frameops/resize/SuperSample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using naive::Bytes;

// Fill value: destination elements the kernel must not write, such as the fourth channel of BGRA,
// are checked against it.
constexpr std::uint8_t kUntouched = 0xEE;

// uint8_t and uint16_t map to their own depths; every other type maps to ResizeDepth32f.
template <class T> constexpr int DepthOf() {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        return ResizeDepth8u;
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return ResizeDepth16u;
    } else {
        return ResizeDepth32f;
    }
}

TEST(SuperSample, HalvingAveragesTwoByTwo) {
    const Bytes src = naive::RandomBytes(8 * 6 * 4, 1);
    Bytes dst(4 * 3 * 4, kUntouched);
    // The BGRA source is 8 x 6 with a 32-byte step; halving it yields 4 x 3 with a 16-byte step.
    ASSERT_EQ(ResizeBgraImageGeneric(src.data(), 8, 6, 32, 0, 0, 8, 6, dst.data(), 16, 4, 3, 0.5,
                                     0.5, InterpolationSupersample),
              KernelOk);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            for (int ch = 0; ch < 4; ++ch) {
                const auto at = [&](int r, int c) { return src[(r * 8 + c) * 4 + ch]; };
                const int sum = at(2 * i, 2 * j) + at(2 * i, 2 * j + 1) + at(2 * i + 1, 2 * j) +
                                at(2 * i + 1, 2 * j + 1);
                // Channel 3 is not resampled and must keep the fill. The other channels are
                // rounded half up: a sum of 1021 gives 255.25 + 0.5, truncated to 255.
                const int want = ch == 3 ? kUntouched : static_cast<int>(sum * 0.25 + 0.5);
                EXPECT_EQ(dst[(i * 4 + j) * 4 + ch], want) << i << "," << j << " channel " << ch;
            }
        }
    }
}

TEST(SuperSample, AThirdByAHalfAveragesSixPixels) {
    // a = 3, b = 2: whole ratios, 32-bit sums.
    EXPECT_EQ(SuperSampleClass(3.0, 2.0), 0);
    const Bytes src = naive::RandomBytes(9 * 4, 2);
    Bytes dst(3 * 2, kUntouched);
    // The source has a 9-byte step, one element per pixel and one channel; the 3 x 2 result
    // averages 3 x 2 blocks.
    ASSERT_EQ(SuperSampleImageCore(src.data(), 9, 4, 9, 0, 0, 9, 4, dst.data(), 3, 3, 2, 1.0 / 3,
                                   0.5, 1, 1, ResizeDepth8u),
              KernelOk);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 3; ++j) {
            int sum = 0;
            for (int r = 0; r < 2; ++r) {
                for (int c = 0; c < 3; ++c) {
                    sum += src[(2 * i + r) * 9 + 3 * j + c];
                }
            }
            // The expectation multiplies by the product of the two factors rather than dividing by
            // 6; the next line checks that this stays within half a step of the true mean.
            EXPECT_EQ(dst[i * 3 + j], static_cast<int>(sum * (1.0 / 3 * 0.5) + 0.5))
                << i << "," << j;
            EXPECT_NEAR(dst[i * 3 + j], sum / 6.0, 0.5 + 1e-9);
        }
    }
}

TEST(SuperSample, FractionalRatioSharesTheCutPixels) {
    // x factor 0.4 (a = 2.5): pixels 0, 1 and half of 2; the other half of
    // 2, then 3 and 4; then 5, 6 and half of 7.
    EXPECT_EQ(SuperSampleClass(2.5, 1.0), 2);
    const float src[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 0, 0};
    float dst[4] = {-1, -1, -1, -1};
    // The source step is 40 bytes (10 floats) and the destination step 16 bytes; only 3 outputs
    // are asked for, so dst[3] must keep -1.
    ASSERT_EQ(SuperSampleImageCore(src, 10, 1, 40, 0, 0, 10, 1, dst, 16, 3, 1, 0.4, 1.0, 1, 1,
                                   ResizeDepth32f),
              KernelOk);
    // Worked: (1 + 10 + 0.5 x 100) x 0.4 = 24.4, so the cut pixel 2 gives half its value to each
    // side.
    EXPECT_FLOAT_EQ(dst[0], (1 + 10 + 50) * 0.4f);
    EXPECT_FLOAT_EQ(dst[1], (50 + 1000 + 10000) * 0.4f);
    EXPECT_FLOAT_EQ(dst[2], (100000 + 1000000 + 5000000) * 0.4f);
    EXPECT_EQ(dst[3], -1.0f);
    // The same along the rows.
    float column[4] = {-1, -1, -1, -1};
    // A 1 x 10 picture with a 4-byte step, one float per row, checks that the row direction
    // carries fractions the same way.
    ASSERT_EQ(SuperSampleImageCore(src, 1, 10, 4, 0, 0, 1, 10, column, 4, 1, 3, 1.0, 0.4, 1, 1,
                                   ResizeDepth32f),
              KernelOk);
    EXPECT_FLOAT_EQ(column[0], dst[0]);
    EXPECT_FLOAT_EQ(column[1], dst[1]);
    EXPECT_FLOAT_EQ(column[2], dst[2]);
}

// Floats are drawn from [-10, 300); integers span the whole range of T.
template <class T> std::vector<T> RandomElements(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<T> v(n);
    for (T& x : v) {
        if constexpr (std::is_floating_point_v<T>) {
            x = std::uniform_real_distribution<T>(-10.0f, 300.0f)(rng);
        } else {
            x = static_cast<T>(
                std::uniform_int_distribution<int>(0, std::numeric_limits<T>::max())(rng));
        }
    }
    return v;
}

// pixelStep is the number of elements per pixel, and channels is how many of them are resampled;
// {4, 3} leaves the fourth element of each pixel alone.
struct Layout {
    int pixelStep;
    int channels;
};
const Layout kLayouts[] = {{4, 3}, {3, 3}, {4, 4}, {1, 1}};

template <class T> void ExpectFactorOneCopies() {
    for (const Layout l : kLayouts) {
        const auto src = RandomElements<T>(13 * 7 * l.pixelStep, 3);
        std::vector<T> dst(src.size(), T(77));
        ASSERT_EQ(SuperSampleImageCore(src.data(), 13, 7, 13 * l.pixelStep * int{sizeof(T)}, 0, 0,
                                       13, 7, dst.data(), 13 * l.pixelStep * int{sizeof(T)}, 13, 7,
                                       1.0, 1.0, l.pixelStep, l.channels, DepthOf<T>()),
                  KernelOk);
        for (std::size_t i = 0; i < src.size(); ++i) {
            // A one-channel layout resamples every element; otherwise only the first channels
            // elements of each pixel change, and the rest must keep 77.
            const bool resampled = l.channels == 1 || int(i % l.pixelStep) < l.channels;
            ASSERT_EQ(dst[i], resampled ? src[i] : T(77))
                << "depth " << DepthOf<T>() << " layout " << l.pixelStep << "/" << l.channels
                << " element " << i;
        }
    }
}

TEST(SuperSample, FactorsOfOneReproduceTheSource) {
    ExpectFactorOneCopies<std::uint8_t>();
    ExpectFactorOneCopies<std::uint16_t>();
    ExpectFactorOneCopies<float>();
}

template <class T> void ExpectConstantStaysConstant(T value) {
    // Fractional factors make the kernel carry partial pixels, where a sum that drops or doubles a
    // fraction would show on a flat picture.
    const double factors[][2] = {{0.4, 0.7}, {0.37, 0.37}, {0.5, 0.3}, {0.9, 0.5}, {0.21, 0.99}};
    for (const Layout l : kLayouts) {
        const std::vector<T> src(41 * 29 * l.pixelStep, value);
        for (const auto& f : factors) {
            std::vector<T> dst(41 * 29 * l.pixelStep, T(0));
            ASSERT_EQ(SuperSampleImageCore(src.data(), 41, 29, 41 * l.pixelStep * int{sizeof(T)}, 0,
                                           0, 41, 29, dst.data(), 41 * l.pixelStep * int{sizeof(T)},
                                           41, 29, f[0], f[1], l.pixelStep, l.channels,
                                           DepthOf<T>()),
                      KernelOk);
            // The expected size is truncated after a 1e-7 nudge, so a product that should be whole
            // but lands just below it is not cut short.
            const int w = static_cast<int>(41 * f[0] + 1e-7);
            const int h = static_cast<int>(29 * f[1] + 1e-7);
            // A single-channel row is indexed by pixel; otherwise by element, pixelStep per pixel.
            const int unit = l.channels == 1 ? 1 : l.pixelStep;
            for (int i = 0; i < h; ++i) {
                for (int j = 0; j < w * unit; ++j) {
                    if (j % unit >= l.channels) {
                        continue;
                    }
                    const T got = dst[static_cast<std::size_t>(i) * 41 * l.pixelStep + j];
                    if constexpr (std::is_floating_point_v<T>) {
                        // Floats are compared with a relative tolerance of 1e-5 of the value,
                        // since partial weights do not sum exactly.
                        ASSERT_NEAR(got, value, value * 1e-5)
                            << "factors " << f[0] << "," << f[1] << " at " << i << "," << j;
                    } else {
                        ASSERT_EQ(got, value) << "depth " << DepthOf<T>() << " layout "
                                              << l.pixelStep << "/" << l.channels << " factors "
                                              << f[0] << "," << f[1] << " at " << i << "," << j;
                    }
                }
            }
        }
    }
}

TEST(SuperSample, ConstantPicturesStayConstantAtFractionalFactors) {
    ExpectConstantStaysConstant<std::uint8_t>(255);
    ExpectConstantStaysConstant<std::uint8_t>(93);
    ExpectConstantStaysConstant<std::uint16_t>(65535);
    ExpectConstantStaysConstant<std::uint16_t>(40001);
    ExpectConstantStaysConstant<float>(123.25f);
}

TEST(SuperSample, SixteenBitSumsBeyond32BitsGiveTheTrueAverage) {
    // 256 x 512 pixels into one: sums up to 2^17 x 65535, beyond 2^32.
    const int w = 256;
    const int h = 512;
    const auto src = RandomElements<std::uint16_t>(static_cast<std::size_t>(w) * h, 5);
    std::uint64_t sum = 0;
    for (std::uint16_t v : src) {
        sum += v;
    }
    // This guards that the random data really exceeds 32 bits, so the test would catch a 32-bit
    // accumulator.
    ASSERT_GT(sum, std::uint64_t{0xFFFFFFFFU});
    std::uint16_t dst = 0;
    ASSERT_EQ(SuperSampleImageCore(src.data(), w, h, 2 * w, 0, 0, w, h, &dst, 2, 1, 1, 1.0 / w,
                                   1.0 / h, 1, 1, ResizeDepth16u),
              KernelOk);
    // The kernel must round the exact mean half up.
    EXPECT_EQ(dst, static_cast<std::uint16_t>(double(sum) / (double(w) * h) + 0.5));
}

TEST(SuperSample, EnlargementsAreRefused) {
    const Bytes src = naive::RandomBytes(16 * 16 * 4, 6);
    Bytes dst(32 * 32 * 4, kUntouched);
    // An enlargement in either direction alone, even by 1.01, is enough to be refused.
    const double factors[][2] = {{1.0, 1.01}, {1.01, 1.0}, {2.0, 0.5}};
    for (const auto& f : factors) {
        EXPECT_EQ(ResizeBgraImageGeneric(src.data(), 16, 16, 64, 0, 0, 16, 16, dst.data(), 128, 32,
                                         32, f[0], f[1], InterpolationSupersample),
                  KernelInterpolationError)
            << f[0] << "," << f[1];
    }
    // None of the refused calls may write to the destination.
    EXPECT_EQ(dst, Bytes(dst.size(), kUntouched));
    // Both exactly 1 is a reduction.
    EXPECT_EQ(ResizeBgraImage(src.data(), 16, 16, 64, 0, 0, 16, 16, dst.data(), 128, 16, 16, 1.0,
                              1.0, InterpolationSupersample),
              KernelOk);
}

std::vector<std::size_t> g_asked;
bool g_refuse = false;
// Every requested size is recorded in order; while g_refuse is set, every allocation is refused.
void* WatchingAllocate(std::size_t bytes) {
    g_asked.push_back(bytes);
    return g_refuse ? nullptr : std::malloc(bytes);
}

// A successful call must make exactly one allocation. Its size is the accumulator of 40 pixels x 4
// elements x 4 bytes (640) plus kAlignedArrayOverhead, for both integer and float sums. A refused
// allocation must return KernelNoMemory with the destination unwritten.
TEST(SuperSample, AccumulatorIsFourBytesPerElementAndARefusalWritesNothing) {
    const Bytes src = naive::RandomBytes(40 * 10 * 4, 7);
    struct Case {
        const char* name;
        double xf, yf;
        std::size_t elementBytes;
    };
    // Destination 20 x 5 over 40 columns: c = min(21 x a + 1, 40) pixels of
    // four elements.
    const Case cases[] = {
        {"whole ratios, 32-bit integers", 0.5, 0.5, 4},
        {"fractional ratios, floats", 0.5, 0.4, 4},
    };
    for (const Case& c : cases) {
        const HeapAllocateHook previous = SetHeapAllocateHook(&WatchingAllocate);
        g_asked.clear();
        g_refuse = false;
        Bytes dst(20 * 5 * 4, kUntouched);
        const int status = ResizeBgraImageGeneric(src.data(), 40, 10, 160, 0, 0, 40, 10, dst.data(),
                                                  80, 20, 5, c.xf, c.yf, InterpolationSupersample);
        const std::vector<std::size_t> asked = g_asked;
        g_refuse = true;
        Bytes refused(dst.size(), kUntouched);
        const int refusedStatus =
            ResizeBgraImageGeneric(src.data(), 40, 10, 160, 0, 0, 40, 10, refused.data(), 80, 20, 5,
                                   c.xf, c.yf, InterpolationSupersample);
        // The hook is restored before any assertion, so the ASSERT that can leave the loop cannot
        // leave it installed.
        SetHeapAllocateHook(previous);
        EXPECT_EQ(status, KernelOk) << c.name;
        ASSERT_EQ(asked.size(), 1u) << c.name;
        EXPECT_EQ(asked[0], 40 * 4 * c.elementBytes + kAlignedArrayOverhead) << c.name;
        EXPECT_EQ(refusedStatus, KernelNoMemory) << c.name;
        EXPECT_EQ(refused, Bytes(dst.size(), kUntouched)) << c.name;
    }
}

// The average over the covered area, clipped to the region, in double.
Bytes NaiveAreaAverage(const Bytes& src, int srcStep, int x, int y, int rw, int rh, int w, int h,
                       double xf, double yf) {
    Bytes out(static_cast<std::size_t>(w) * h * 3);
    const double a = 1 / xf;
    const double b = 1 / yf;
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            double sum[3] = {};
            double area = 0;
            for (int r = 0; r < rh; ++r) {
                const double wy =
                    std::max(0.0, std::min(r + 1.0, (i + 1) * b) - std::max(double(r), i * b));
                for (int c = 0; c < rw; ++c) {
                    const double wx =
                        std::max(0.0, std::min(c + 1.0, (j + 1) * a) - std::max(double(c), j * a));
                    if (wx * wy <= 0) {
                        continue;
                    }
                    area += wx * wy;
                    for (int ch = 0; ch < 3; ++ch) {
                        sum[ch] += wx * wy * src[(y + r) * srcStep + (x + c) * 4 + ch];
                    }
                }
            }
            for (int ch = 0; ch < 3; ++ch) {
                out[(i * w + j) * 3 + ch] = static_cast<std::uint8_t>(sum[ch] / area + 0.5);
            }
        }
    }
    return out;
}

TEST(SuperSample, AveragesMatchTheNaiveAreaAndReadsStayInside) {
    // Source pictures sized exactly, so a read past them is caught by the
    // address sanitizer; factors whose fractions carry rounding noise to the
    // last column and row; regions narrower than one destination pixel.
    struct Case {
        int srcW, srcH, x, y, w, h;
        double xf, yf;
    };
    const Case cases[] = {
        {37, 23, 0, 0, 37, 23, 0.3, 0.7},     {37, 23, 5, 3, 32, 20, 0.1, 0.1},
        {100, 30, 0, 0, 100, 30, 0.33, 0.66}, {64, 64, 0, 0, 64, 64, 0.7, 0.3},
        {31, 17, 30, 16, 5, 5, 0.9, 0.9},     {11, 7, 8, 4, 3, 3, 0.2, 0.2},
        {10, 10, 0, 0, 10, 10, 1.0 / 3, 0.6}, {50, 9, 3, 0, 47, 9, 0.43, 0.999},
    };
    for (const Case& c : cases) {
        const Bytes src = naive::RandomBytes(static_cast<std::size_t>(c.srcW) * c.srcH * 4, 8);
        // The requested region is clipped to the picture here, matching the clipping the kernel
        // does.
        const int rw = std::min(c.w, c.srcW - c.x);
        const int rh = std::min(c.h, c.srcH - c.y);
        int w = 100;
        int h = 100;
        // Starting from 100 x 100, ClipResizeDestination reduces w and h to what the factors give
        // for the clipped region; the kernel is asked for 100 x 100 but must write only w x h, the
        // size of this exactly sized buffer.
        ASSERT_TRUE(ClipResizeDestination(c.xf, rw, &w) && ClipResizeDestination(c.yf, rh, &h));
        Bytes dst(static_cast<std::size_t>(w) * h * 4, kUntouched);
        ASSERT_EQ(ResizeBgraImageGeneric(src.data(), c.srcW, c.srcH, c.srcW * 4, c.x, c.y, c.w, c.h,
                                         dst.data(), w * 4, 100, 100, c.xf, c.yf,
                                         InterpolationSupersample),
                  KernelOk);
        // A one-pixel destination over a short region averages what it holds.
        const double xf = rw * c.xf < 1 ? 1.0 / rw : c.xf;
        // Worked: region 3 wide at 0.2 gives 0.6 < 1, so the reference uses 1/3 and its single
        // pixel covers all three columns.
        const double yf = rh * c.yf < 1 ? 1.0 / rh : c.yf;
        const Bytes want = NaiveAreaAverage(src, c.srcW * 4, c.x, c.y, rw, rh, w, h, xf, yf);
        int worst = 0;
        for (int p = 0; p < w * h; ++p) {
            for (int ch = 0; ch < 3; ++ch) {
                worst = std::max(worst, std::abs(int{dst[p * 4 + ch]} - int{want[p * 3 + ch]}));
            }
            // The fourth byte of each BGRA pixel must keep the fill.
            ASSERT_EQ(dst[p * 4 + 3], kUntouched);
        }
        EXPECT_LE(worst, 1) << c.srcW << "x" << c.srcH << " factors " << c.xf << "," << c.yf;
    }
}

} // namespace
