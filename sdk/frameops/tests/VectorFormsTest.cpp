// Every vector form of the resize kernels against the plain form, bit for
// bit: random pictures, odd sizes, pointers off alignment, bottom-up rows.
#include "NaiveResize.h"
#include "RunnableClasses.h"

#include "frameops/CpuDispatch.h"
#include "frameops/KernelStatus.h"
#include "frameops/resize/ResizeEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using naive::Bytes;

// Every destination byte starts as this value in both the reference and the tested buffer, so a
// byte one form writes and the other leaves shows up as a difference.
constexpr std::uint8_t kUntouched = 0xEE;

// The source size, the region read from it, and the destination size passed to a kernel.
struct Shape {
    int srcW, srcH;
    int x, y, w, h; // region; x in pairs for 4:2:2
    int dstW, dstH;
};

// Pictures sized exactly (plus the offset that misaligns them), so that any
// read or write past them is caught by the address sanitizer.
struct Buffer {
    // Exactly offset plus the picture's bytes, with no slack at the end.
    Bytes bytes;
    // Bytes skipped before the picture; 1 or 3 puts the first pixel off alignment.
    int offset;
    std::uint8_t* Start() { return bytes.data() + offset; }
};

// The whole buffer, offset prefix included, is random; equal seeds give equal pictures, so each
// run is repeatable.
Buffer Picture(int rowBytes, int rows, int offset, unsigned seed) {
    Buffer b{naive::RandomBytes(static_cast<std::size_t>(rowBytes) * rows + offset, seed), offset};
    return b;
}

// Builds the failure message naming every parameter of the failing case, so it can be rerun alone.
std::string Describe(const Shape& s, int cls, int offset, bool bottomUp, double xf, double yf) {
    return "class " + std::to_string(cls) + " source " + std::to_string(s.srcW) + "x" +
           std::to_string(s.srcH) + " region " + std::to_string(s.x) + "," + std::to_string(s.y) +
           " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " destination " +
           std::to_string(s.dstW) + "x" + std::to_string(s.dstH) + " factors " +
           std::to_string(xf) + "," + std::to_string(yf) + " offset " + std::to_string(offset) +
           (bottomUp ? " bottom-up" : "");
}

const Shape kYuy2Shapes[] = {
    {720, 16, 0, 0, 720, 16, 360, 8}, // the halving of a line
    {64, 30, 2, 1, 50, 27, 37, 21},   // odd destination width
    {46, 9, 4, 3, 30, 6, 91, 17},     // enlargement with odd sizes
    {1920, 6, 0, 0, 1920, 6, 721, 5}, // wide reduction
    {18, 5, 6, 4, 6, 1, 9, 3},        // three pairs at the right edge
};

TEST(VectorForms, Yuy2ResizeGivesThePlainBytes) {
    // Each pair is the x and y factor passed with the destination size; every pair runs against
    // every shape.
    const double factors[][2] = {{0.5, 0.5}, {0.75, 1.0}, {1.0, 2.0}, {2.5, 0.75}, {1.37, 0.61}};
    for (const Shape& s : kYuy2Shapes) {
        for (const auto& f : factors) {
            for (int offset : {0, 1, 3}) {
                for (bool bottomUp : {false, true}) {
                    // Two bytes per pixel in the packed 4:2:2 layout, e.g. a 720-pixel row is 1440
                    // bytes.
                    const int step = 2 * s.srcW;
                    Buffer src = Picture(step, s.srcH, offset, 30 + offset);
                    // Bottom-up starts at the last row and passes a negative step, so the kernel
                    // walks rows backwards through memory.
                    const std::uint8_t* first =
                        bottomUp ? src.Start() + (s.srcH - 1) * step : src.Start();
                    // Two spare bytes at each row's end stay kUntouched unless a kernel writes
                    // past its width, which the whole-buffer comparison would catch.
                    const int dstStep = 2 * s.dstW + 2;
                    Buffer plain{
                        Bytes(static_cast<std::size_t>(dstStep) * s.dstH + offset, kUntouched),
                        offset};
                    // The generic class's output is the reference; if it fails, ASSERT stops the
                    // test, since nothing could be compared.
                    const int expected = g_ResizeYuy2ImageKernels.variants[CpuClassGeneric](
                        first, s.srcW, s.srcH, bottomUp ? -step : step, {s.x, s.y, s.w, s.h},
                        plain.Start(), dstStep, s.dstW, s.dstH, f[0], f[1], InterpolationLinear);
                    ASSERT_EQ(expected, KernelOk);
                    // Only the classes this processor can execute are run against the reference.
                    for (int cls : RunnableCpuClasses()) {
                        // A fresh buffer of the same size and offset for each class, so no class
                        // sees another's output.
                        Buffer got{Bytes(plain.bytes.size(), kUntouched), offset};
                        EXPECT_EQ(g_ResizeYuy2ImageKernels.variants[cls](
                                      first, s.srcW, s.srcH, bottomUp ? -step : step,
                                      {s.x, s.y, s.w, s.h}, got.Start(), dstStep, s.dstW, s.dstH,
                                      f[0], f[1], InterpolationLinear),
                                  KernelOk);
                        // Compares the whole buffers, offset prefix and row padding included.
                        EXPECT_EQ(got.bytes, plain.bytes)
                            << Describe(s, cls, offset, bottomUp, f[0], f[1]);
                    }
                }
            }
        }
    }
}

const Shape kBgraShapes[] = {
    {720, 12, 0, 0, 720, 12, 360, 6},
    {61, 23, 3, 2, 50, 19, 37, 21},
    {23, 9, 5, 4, 17, 5, 91, 17},
    {9, 5, 7, 3, 2, 2, 5, 3},
};

// Repeats the check for the row-kernel path over three pixel layouts.
TEST(VectorForms, MultiChannelResizeGivesThePlainBytes) {
    const double factors[][2] = {{0.5, 0.5}, {0.75, 1.0}, {1.0, 2.0}, {2.5, 0.75}, {1.37, 0.61}};
    // Four-byte pixels with three channels (the BGRA layout), four channels,
    // and packed three-byte pixels.
    const struct { int pixelStep, channels; } layouts[] = {{4, 3}, {4, 4}, {3, 3}};
    for (const auto& layout : layouts) {
        for (const Shape& s : kBgraShapes) {
            for (const auto& f : factors) {
                for (int offset : {0, 1}) {
                    for (bool bottomUp : {false, true}) {
                        // e.g. the 4-byte layout with a 61-pixel source gives 244-byte rows.
                        const int step = layout.pixelStep * s.srcW;
                        Buffer src = Picture(step, s.srcH, offset, 40 + offset);
                        const std::uint8_t* first =
                            bottomUp ? src.Start() + (s.srcH - 1) * step : src.Start();
                        // Three spare bytes per row move each row start off alignment, e.g. 4 * 37
                        // + 3 = 151 bytes per row.
                        const int dstStep = layout.pixelStep * s.dstW + 3;
                        Buffer plain{
                            Bytes(static_cast<std::size_t>(dstStep) * s.dstH + offset, kUntouched),
                            offset};
                        // The reference uses the generic row kernels through the same core routine
                        // that the tested classes use below.
                        ASSERT_EQ(ResizeImageCoreWith(
                                      g_pfnResizeRowKernels[CpuClassGeneric], first, s.srcW, s.srcH,
                                      bottomUp ? -step : step, s.x, s.y, s.w, s.h, plain.Start(),
                                      dstStep, s.dstW, s.dstH, f[0], f[1], layout.pixelStep,
                                      layout.channels, ResizeDepth8u, InterpolationLinear),
                                  KernelOk);
                        // Each runnable class's row kernels go through the same core and must
                        // reproduce the reference byte for byte.
                        for (int cls : RunnableCpuClasses()) {
                            Buffer got{Bytes(plain.bytes.size(), kUntouched), offset};
                            EXPECT_EQ(ResizeImageCoreWith(
                                          g_pfnResizeRowKernels[cls], first, s.srcW, s.srcH,
                                          bottomUp ? -step : step, s.x, s.y, s.w, s.h, got.Start(),
                                          dstStep, s.dstW, s.dstH, f[0], f[1], layout.pixelStep,
                                          layout.channels, ResizeDepth8u, InterpolationLinear),
                                      KernelOk);
                            EXPECT_EQ(got.bytes, plain.bytes)
                                << "layout " << layout.pixelStep << "/" << layout.channels << " "
                                << Describe(s, cls, offset, bottomUp, f[0], f[1]);
                        }
                    }
                }
            }
        }
    }
}

} // namespace
