/*
 * Tests the YUY2 to BGRA and BGRA to YUY2 conversions in every processor class that
 * RunnableCpuClasses reports, reached through g_ConvertYuy2ToBgraKernels and
 * g_ConvertBgraToYuy2Kernels. Known colours and odd widths check exact bytes, and refused
 * arguments must leave the destination untouched. Random pictures, extreme values and concurrent
 * use must reproduce the Generic forms bit for bit. MakePicture builds the buffers, with guard
 * bytes after each row and optional bottom-up rows reached through a negative stride.
 */
#include "frameops/ColourConvert.h"
#include "RunnableClasses.h"
#include "frameops/CpuDispatch.h"
#include "frameops/KernelStatus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One YUY2 pair through every variant the processor can run; all must agree
// with the expected BGRA bytes.
struct Yuy2Case {
    const char* name;
    std::array<std::uint8_t, 4> yuy2; // Y0 Cb Y1 Cr
    // Only the low byte of the alpha reaches the output, so 0x1FF writes 255 and 0x1280 writes
    // 0x80.
    int alpha;
    // The two BGRA pixels expected from the pair, each in B G R A order.
    std::array<std::uint8_t, 8> bgra;
};

// Nominal white (Y 235) comes out as 254, not 255. All-255 input clamps B and R to 255 while G
// becomes 125.
const Yuy2Case kYuy2Cases[] = {
    {"black", {16, 128, 16, 128}, 0x37, {0, 0, 0, 0x37, 0, 0, 0, 0x37}},
    {"white floors to 254", {235, 128, 235, 128}, 255, {254, 254, 254, 255, 254, 254, 254, 255}},
    {"red", {81, 90, 81, 240}, 0x1FF, {0, 0, 254, 255, 0, 0, 254, 255}},
    {"alpha uses the low byte", {16, 128, 235, 128}, 0x1280, {0, 0, 0, 0x80, 254, 254, 254, 0x80}},
    {"clamps above", {255, 255, 255, 255}, 0, {255, 125, 255, 0, 255, 125, 255, 0}},
};

struct BgraCase {
    const char* name;
    std::array<std::uint8_t, 8> bgra;
    std::array<std::uint8_t, 4> yuy2;
};

// White gives nominal Y 235 whatever its alpha bytes. A blue and a red pixel keep their own Y
// values, 41 and 82, but share one Cb and one Cr, 165 and 175.
const BgraCase kBgraCases[] = {
    {"black", {0, 0, 0, 0, 0, 0, 0, 0}, {16, 128, 16, 128}},
    {"white", {255, 255, 255, 9, 255, 255, 255, 200}, {235, 128, 235, 128}},
    {"red", {0, 0, 255, 255, 0, 0, 255, 255}, {82, 90, 82, 240}},
    {"blue and red share their average chroma",
     {255, 0, 0, 255, 0, 0, 255, 255},
     {41, 165, 82, 175}},
};

TEST(ColourConvert, KnownColoursBothWaysInEveryVariant) {
    for (int cls : RunnableCpuClasses()) {
        const ConvertYuy2ToBgraFn toBgra = g_ConvertYuy2ToBgraKernels.variants[cls];
        const ConvertBgraToYuy2Fn toYuy2 = g_ConvertBgraToYuy2Kernels.variants[cls];
        for (const Yuy2Case& c : kYuy2Cases) {
            // Repeat the pair over 18 pixels so vector steps and the tail both see it.
            Bytes src;
            Bytes expected;
            for (int i = 0; i < 9; ++i) {
                src.insert(src.end(), c.yuy2.begin(), c.yuy2.end());
                expected.insert(expected.end(), c.bgra.begin(), c.bgra.end());
            }
            Bytes dst(expected.size(), 0xEE);
            // 36 bytes per source row and 72 per destination row hold 18 pixels in one row. The
            // 0xEE fill must be fully overwritten.
            ASSERT_EQ(toBgra(src.data(), 36, dst.data(), 72, 18, 1, c.alpha), KernelOk);
            EXPECT_EQ(dst, expected) << c.name << " class " << cls;
        }
        for (const BgraCase& c : kBgraCases) {
            Bytes src;
            Bytes expected;
            for (int i = 0; i < 9; ++i) {
                src.insert(src.end(), c.bgra.begin(), c.bgra.end());
                expected.insert(expected.end(), c.yuy2.begin(), c.yuy2.end());
            }
            Bytes dst(expected.size(), 0xEE);
            ASSERT_EQ(toYuy2(src.data(), 72, dst.data(), 36, 18, 1), KernelOk);
            EXPECT_EQ(dst, expected) << c.name << " class " << cls;
        }
    }
}

TEST(ColourConvert, OddLastPixelBorrowsThePairsChroma) {
    // Width 3: the third pixel takes its own Y (81), the Cb after it (90) and
    // the Cr of the pair before it (128). With Cr 240 it would be pure red; a
    // Cr taken from anywhere else would not give R = 75.
    const Bytes yuy2{16, 128, 16, 128, 81, 90};
    // Three BGRA pixels plus four guard bytes that must stay 0xEE.
    Bytes bgra(12 + 4, 0xEE);
    // The width-3 source row holds only 6 bytes: one pair, then the third pixel's Y and Cb.
    ASSERT_EQ(ConvertYuy2ToBgraImage(yuy2.data(), 6, bgra.data(), 12, 3, 1, 255), KernelOk);
    EXPECT_EQ(Bytes(bgra.begin() + 8, bgra.end()), (Bytes{0, 90, 75, 255, 0xEE, 0xEE, 0xEE, 0xEE}));

    // BGRA to YUY2 width 3: the last pixel writes its Y and a Cb of its own.
    const Bytes red3{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255};
    // Two guard bytes follow the 6 the conversion may write.
    Bytes out(6 + 2, 0xEE);
    ASSERT_EQ(ConvertBgraToYuy2Image(red3.data(), 12, out.data(), 6, 3, 1), KernelOk);
    // Cb of red alone: (-9699 * 255 + 8396800) >> 16 = 90.
    EXPECT_EQ(out, (Bytes{16, 128, 16, 128, 82, 90, 0xEE, 0xEE}));
}

TEST(ColourConvert, RefusedArgumentsWriteNothing) {
    Bytes src(64, 0x80);
    Bytes dst(128, 0xEE);
    struct Case {
        const char* name;
        const std::uint8_t* source;
        std::uint8_t* destination;
        int width;
        int height;
        int expected;
    };
    // A null pointer outranks a bad size, so a null destination with width 1 reports
    // KernelNullPointer. Widths below 2 and heights below 1 are refused.
    const Case cases[] = {
        {"null destination width 1", src.data(), nullptr, 1, 1, KernelNullPointer},
        {"null source", nullptr, dst.data(), 4, 1, KernelNullPointer},
        {"width 1", src.data(), dst.data(), 1, 1, KernelSizeError},
        {"width 0", src.data(), dst.data(), 0, 1, KernelSizeError},
        {"height 0", src.data(), dst.data(), 4, 0, KernelSizeError},
        {"height -1", src.data(), dst.data(), 4, -1, KernelSizeError},
    };
    for (int cls : RunnableCpuClasses()) {
        for (const Case& c : cases) {
            EXPECT_EQ(g_ConvertYuy2ToBgraKernels.variants[cls](c.source, 32, c.destination, 64,
                                                               c.width, c.height, 255),
                      c.expected)
                << c.name << " class " << cls;
            EXPECT_EQ(g_ConvertBgraToYuy2Kernels.variants[cls](c.source, 64, c.destination, 32,
                                                               c.width, c.height),
                      c.expected)
                << c.name << " class " << cls;
            // dst is shared by all cases and both directions, so any write on a refused call shows
            // up here.
            EXPECT_EQ(dst, Bytes(128, 0xEE)) << c.name;
        }
    }
}

// A picture of random bytes with guard bytes after every row and around the
// whole buffer; pointers may start off any alignment and rows may run
// bottom-up (negative stride).
struct Picture {
    // The whole buffer, guard bytes included, which the tests compare after a conversion.
    Bytes storage;
    // Row 0 of the picture: the top row, or the last row in storage when bottom-up.
    std::uint8_t* first = nullptr;
    int stride = 0;
};

// Each row is followed by 5 + offset guard bytes, and the picture starts offset bytes in. With
// randomFill false every byte is 0xEE, so comparing whole storages also checks that no guard byte
// changed.
Picture MakePicture(int rowBytes, int rows, int offset, bool bottomUp, std::mt19937& rng,
                    bool randomFill) {
    Picture p;
    const int pitch = rowBytes + 5 + offset; // odd pitch: rows start off alignment
    p.storage.resize(static_cast<std::size_t>(pitch) * rows + offset);
    for (auto& b : p.storage) {
        b = randomFill ? static_cast<std::uint8_t>(rng()) : 0xEE;
    }
    std::uint8_t* base = p.storage.data() + offset;
    p.stride = bottomUp ? -pitch : pitch;
    // When bottom-up, first points at the last stored row and stride is negative.
    p.first = bottomUp ? base + static_cast<std::ptrdiff_t>(pitch) * (rows - 1) : base;
    return p;
}

TEST(ColourConvert, VectorVariantsMatchThePlainFormBitForBit) {
    std::mt19937 rng(20240607);
    // Small widths on both sides of each multiple of 8 and 16, plus 719 and 720.
    const int widths[] = {2, 3, 5, 7, 8, 9, 15, 16, 17, 23, 31, 32, 33, 47, 719, 720};
    const std::vector<int> classes = RunnableCpuClasses();
    for (int width : widths) {
        for (int offset : {0, 1, 3}) {
            // Odd widths write bottom-up BGRA in the first direction and read bottom-up BGRA in
            // the second; YUY2 buffers are always top-down.
            const bool bottomUp = (width % 2) == 1;
            const int rows = 3;
            // YUY2 to BGRA.
            Picture yuy2 = MakePicture(2 * width, rows, offset, false, rng, true);
            // The Generic form's output is the reference for every class, and each class writes
            // into an identically built buffer.
            Picture reference = MakePicture(4 * width, rows, offset, bottomUp, rng, false);
            ASSERT_EQ(ConvertYuy2ToBgraImageGeneric(yuy2.first, yuy2.stride, reference.first,
                                                    reference.stride, width, rows, 0xA5),
                      KernelOk);
            for (int cls : classes) {
                Picture out = MakePicture(4 * width, rows, offset, bottomUp, rng, false);
                ASSERT_EQ(g_ConvertYuy2ToBgraKernels.variants[cls](
                              yuy2.first, yuy2.stride, out.first, out.stride, width, rows, 0xA5),
                          KernelOk);
                ASSERT_EQ(out.storage, reference.storage)
                    << "to BGRA, class " << cls << " width " << width << " offset " << offset;
            }
            // BGRA to YUY2.
            Picture bgra = MakePicture(4 * width, rows, offset, bottomUp, rng, true);
            Picture reference2 = MakePicture(2 * width, rows, offset, false, rng, false);
            ASSERT_EQ(ConvertBgraToYuy2ImageGeneric(bgra.first, bgra.stride, reference2.first,
                                                    reference2.stride, width, rows),
                      KernelOk);
            for (int cls : classes) {
                Picture out = MakePicture(2 * width, rows, offset, false, rng, false);
                ASSERT_EQ(g_ConvertBgraToYuy2Kernels.variants[cls](
                              bgra.first, bgra.stride, out.first, out.stride, width, rows),
                          KernelOk);
                ASSERT_EQ(out.storage, reference2.storage)
                    << "to YUY2, class " << cls << " width " << width << " offset " << offset;
            }
        }
    }
}

TEST(ColourConvert, ExtremeValuesMatchInEveryVariant) {
    // Every combination of the values where clamping and the shifts' floors
    // change sides, placed so that each lands in vector steps and tails alike.
    const std::uint8_t values[] = {0,   1,   15,  16,  17,  127, 128, 129,
                                   234, 235, 236, 239, 240, 241, 254, 255};
    // Each pair is (y, u, 255 - y, v) over all 16 x 16 x 16 combinations: 4096 pairs, or 8192
    // pixels in one row.
    Bytes yuy2;
    for (std::uint8_t y : values) {
        for (std::uint8_t u : values) {
            for (std::uint8_t v : values) {
                yuy2.insert(yuy2.end(), {y, u, static_cast<std::uint8_t>(255 - y), v});
            }
        }
    }
    const int width = static_cast<int>(yuy2.size() / 2);
    Bytes reference(4 * width);
    // With a single row the strides are passed as 0.
    ASSERT_EQ(ConvertYuy2ToBgraImageGeneric(yuy2.data(), 0, reference.data(), 0, width, 1, 7),
              KernelOk);
    Bytes backReference(2 * width);
    // The BGRA reference is fed back to build the reference for the reverse direction.
    ASSERT_EQ(ConvertBgraToYuy2ImageGeneric(reference.data(), 0, backReference.data(), 0, width, 1),
              KernelOk);
    for (int cls : RunnableCpuClasses()) {
        Bytes out(4 * width);
        ASSERT_EQ(
            g_ConvertYuy2ToBgraKernels.variants[cls](yuy2.data(), 0, out.data(), 0, width, 1, 7),
            KernelOk);
        EXPECT_EQ(out, reference) << "class " << cls;
        Bytes back(2 * width);
        ASSERT_EQ(
            g_ConvertBgraToYuy2Kernels.variants[cls](reference.data(), 0, back.data(), 0, width, 1),
            KernelOk);
        EXPECT_EQ(back, backReference) << "class " << cls;
    }
}

TEST(ColourConvert, ThreadsInitialiseAndConvertAtOnce) {
    // The engine's threads set the processor class before every conversion
    // while others convert; every thread must get the plain form's bytes.
    std::mt19937 rng(41);
    const int width = 64;
    const int rows = 8;
    Bytes yuy2(static_cast<std::size_t>(width) * 2 * rows);
    for (auto& b : yuy2) {
        b = static_cast<std::uint8_t>(rng());
    }
    Bytes reference(static_cast<std::size_t>(width) * 4 * rows);
    ASSERT_EQ(ConvertYuy2ToBgraImageGeneric(yuy2.data(), width * 2, reference.data(), width * 4,
                                            width, rows, 255),
              KernelOk);
    std::vector<std::thread> threads;
    // One counter per thread, each written only by its own thread.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            Bytes out(reference.size());
            for (int i = 0; i < 200; ++i) {
                // Dispatch is re-initialised on every pass while the other threads may be
                // mid-conversion.
                InitCpuDispatch();
                if (ConvertYuy2ToBgraImage(yuy2.data(), width * 2, out.data(), width * 4, width,
                                           rows, 255) != KernelOk ||
                    out != reference) {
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

} // namespace
