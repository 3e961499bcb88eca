// The composing operations of CMediaBufferOps: rectangle placement and
// blending, the fade mixer, the BGRA overlay, frame resizes and conversions.
#include "frameops/CpuDispatch.h"
#include "frameops/FrameCompositionKernels.h"
#include "frameops/KernelStatus.h"
#include "frameops/MediaBufferOps.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using BYTE = std::uint8_t;

// Rounds down to even, negative values included (-3 becomes -4).
std::int64_t DownToEven(std::int64_t v) {
    // v & 1 is the low bit for negative values too, so odd values always move down by one: 7
    // becomes 6, and 6 stays.
    return v - (v & 1);
}

// A rectangle of width x height pixels at (left, top) of the source going to
// (x, y) of the destination, after the rounding of the operation.
struct Placement {
    // Every field counts pixels or lines, and callers turn pixels into bytes (2 per YUY2 pixel, 4
    // per BGRA pixel). The 64-bit width keeps right - left and the sums in Fits from wrapping.
    std::int64_t left;
    std::int64_t top;
    std::int64_t width;
    std::int64_t height;
    std::int64_t x;
    std::int64_t y;
};

// Whether the placement lies inside both pictures.
bool Fits(const Placement& p, int sourceWidth, int sourceHeight, int destinationWidth,
          int destinationHeight) {
    // Negative origins are not tested here; both callers reject them beforehand.
    return p.width <= sourceWidth && p.height <= sourceHeight && p.width <= destinationWidth &&
           p.height <= destinationHeight && p.left + p.width <= sourceWidth &&
           p.top + p.height <= sourceHeight && p.x + p.width <= destinationWidth &&
           p.y + p.height <= destinationHeight;
}

const BYTE* At(const BYTE* picture, int stride, std::int64_t line, std::int64_t byte) {
    return picture + static_cast<std::ptrdiff_t>(line) * stride + static_cast<std::ptrdiff_t>(byte);
}

BYTE* At(BYTE* picture, int stride, std::int64_t line, std::int64_t byte) {
    return picture + static_cast<std::ptrdiff_t>(line) * stride + static_cast<std::ptrdiff_t>(byte);
}

// Region x of the 4:2:2 kernel: left / 2 (toward zero) rounded down to even,
// in pixel pairs, so the region starts at pixel left rounded down to a
// multiple of 4.
int PairRegionX(int left) {
    // For left 7, 7 / 2 is 3, which rounds to 2 pairs, or pixel 4; for left 9 it is 4 pairs, or
    // pixel 8.
    return static_cast<int>(DownToEven(left / 2));
}

// An empty or negative region gives 0.0 instead of a division by zero; 720 destination pixels from
// a 360-pixel region give 2.0.
double Factor(int destination, int region) {
    return region > 0 ? static_cast<double>(destination) / region : 0.0;
}

// The two frame resizes share their region arithmetic and field handling;
// they differ in the kernel and in the unit of the region's x.
template <class Kernel>
int ResizeFrame(const BYTE* source, int sourceWidth, int sourceHeight, int sourceStride,
                os::RECT rect, BYTE* destination, int destinationStride, int destinationWidth,
                int destinationHeight, int fieldMode, int regionX, Kernel kernel) {
    // Returns 1 only when every kernel call it makes reports KernelOk, and 0 for null pictures or
    // a fieldMode other than 1 or 2.
    if (source == nullptr || destination == nullptr) {
        return 0;
    }
    const int y = static_cast<int>(DownToEven(rect.top));
    const int regionWidth = static_cast<int>(DownToEven(std::int64_t{rect.right} - rect.left));
    const int regionHeight = static_cast<int>(DownToEven(std::int64_t{rect.bottom} - rect.top));
    const int width = static_cast<int>(DownToEven(destinationWidth));
    const int height = static_cast<int>(DownToEven(destinationHeight));
    // Field 1 starts one stride further in; doubling the stride skips the other field's lines, and
    // the top and heights are halved.
    if (fieldMode == 1) {
        // Each field on its own: every other line, twice the stride.
        const auto field = [&](int which) {
            InitCpuDispatch();
            return kernel(source + static_cast<std::ptrdiff_t>(which) * sourceStride, sourceWidth,
                          sourceHeight / 2, 2 * sourceStride, regionX, y / 2, regionWidth,
                          regionHeight / 2,
                          destination + static_cast<std::ptrdiff_t>(which) * destinationStride,
                          2 * destinationStride, width, height / 2, Factor(width, regionWidth),
                          Factor(height / 2, regionHeight / 2));
        };
        // A failing first field stops here, before the second field is resized.
        if (field(0) != KernelOk) {
            return 0;
        }
        return field(1) == KernelOk ? 1 : 0;
    }
    if (fieldMode == 2) {
        InitCpuDispatch();
        return kernel(source, sourceWidth, sourceHeight, sourceStride, regionX, y, regionWidth,
                      regionHeight, destination, destinationStride, width, height,
                      Factor(width, regionWidth), Factor(height, regionHeight)) == KernelOk
                   ? 1
                   : 0;
    }
    return 0;
}

} // namespace

// i & ~1 makes both bytes of pixel i / 2 take that pixel's weight entry. The shift divides by 256,
// so first 200, second 100 and weight 255 give 51000 >> 8 = 199. Each byte is read before it is
// written, which lets output be second.
void MixRowGeneric(BYTE* output, const BYTE* first, const BYTE* second, const BYTE* weights,
                   int pixels) {
    for (int i = 0; i < 2 * pixels; ++i) {
        const unsigned w = weights[i & ~1]; // the low byte of the pixel's entry
        output[i] = static_cast<BYTE>((first[i] * w + second[i] * (255U - w)) >> 8);
    }
}

// Works in groups of 8 pixels, 32 source bytes to 16 destination bytes; trailing pixels short of a
// group are not drawn.
void OverlayBgraRowGeneric(BYTE* destination, const BYTE* source, int pixels) {
    for (int i = 0; i + 8 <= pixels; i += 8, source += 32, destination += 16) {
        bool visible = false;
        for (int k = 0; k < 8; ++k) {
            visible = visible || source[4 * k + 3] != 0;
        }
        if (!visible) {
            continue;
        }
        // Each pair of source pixels fills 4 destination bytes in the order Y0 Cb Y1 Cr.
        for (int pair = 0; pair < 4; ++pair) {
            const BYTE* s = source + 8 * pair;
            BYTE* d = destination + 4 * pair;
            // The pair's chroma comes from its even pixel; the shifts of the
            // signed sums floor.
            const int b = s[0];
            const int g = s[1];
            const int r = s[2];
            // For pure blue (b 255, g 0, r 0), cb is (28560 >> 8) + 128 = 239 and cr is (-4590 >>
            // 8) + 128 = 110, the shift flooring -17.9 to -18.
            const int cb = ((112 * b - 74 * g - 38 * r) >> 8) + 128;
            const int cr = ((112 * r - 94 * g - 18 * b) >> 8) + 128;
            for (int half = 0; half < 2; ++half) {
                const BYTE* p = s + 4 * half;
                const unsigned a = p[3];
                // White gives 56100 >> 8 = 219, plus 16, 235.
                const unsigned y = ((66U * p[2] + 129U * p[1] + 25U * p[0]) >> 8) + 16;
                const unsigned c = static_cast<unsigned>(half == 0 ? cb : cr);
                // Each destination byte is weighed by its own source pixel's alpha, so the odd
                // pixel's Cr slot gets the even pixel's Cr at the odd alpha. Alpha 255 falls one
                // short: luma 235 gives 59925 >> 8 = 234.
                d[2 * half] = static_cast<BYTE>((y * a + d[2 * half] * (255U - a)) >> 8);
                d[2 * half + 1] = static_cast<BYTE>((c * a + d[2 * half + 1] * (255U - a)) >> 8);
            }
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

// Chooses at each call between the AVX2 and SSE2 rows through UsesAvx2Forms, with the SSSE3 class
// and Avx2FormsAvailable(); both rows give the same bytes.
void OverlayBgraRowClass4(BYTE* destination, const BYTE* source, int pixels) {
    const OverlayBgraRowFn form = UsesAvx2Forms(CpuClassSsse3, Avx2FormsAvailable())
                                      ? &OverlayBgraRowAvx2
                                      : &OverlayBgraRowSse2;
    form(destination, source, pixels);
}

} // namespace

// One entry per processor class in class order: the mix row uses SSE2 from the third class on, and
// the overlay adds its AVX2 choice at the fifth.
constinit const KernelTable<MixRowFn> g_MixRowKernels{
    {&MixRowGeneric, &MixRowGeneric, &MixRowSse2, &MixRowSse2, &MixRowSse2}};
constinit const KernelTable<OverlayBgraRowFn> g_OverlayBgraRowKernels{
    {&OverlayBgraRowGeneric, &OverlayBgraRowGeneric, &OverlayBgraRowSse2, &OverlayBgraRowSse2,
     &OverlayBgraRowClass4}};
#else
// Without x86, every class uses the plain rows.
constinit const KernelTable<MixRowFn> g_MixRowKernels{
    {&MixRowGeneric, &MixRowGeneric, &MixRowGeneric, &MixRowGeneric, &MixRowGeneric}};
constinit const KernelTable<OverlayBgraRowFn> g_OverlayBgraRowKernels{
    {&OverlayBgraRowGeneric, &OverlayBgraRowGeneric, &OverlayBgraRowGeneric, &OverlayBgraRowGeneric,
     &OverlayBgraRowGeneric}};
#endif

// Copies a YUY2 rectangle, or blends it over the destination when alphaPlane is given; an empty
// rectangle counts as success.
int CMediaBufferOps::BlendRectangle(const BYTE* source, int sourceWidth, int sourceHeight,
                                    int sourceStride, os::RECT sourceRect, const BYTE* alphaPlane,
                                    BYTE* destination, int destinationStride, int destinationWidth,
                                    int destinationHeight, int destinationX, int destinationY,
                                    BYTE* /*workFrame1*/, BYTE* /*workFrame2*/) {
    if (source == nullptr || destination == nullptr) {
        return 0;
    }
    // The stride rule applies to blends only; a plain copy accepts any destination stride.
    if (alphaPlane != nullptr && destinationStride % 16 != 0) {
        return 0;
    }
    // A negative origin would address memory before a picture's lines.
    if (sourceRect.left < 0 || sourceRect.top < 0 || destinationX < 0 || destinationY < 0) {
        return 0;
    }
    Placement p{};
    // Width and height come from the unrounded rectangle: left 3 and right 10 give width 7, which
    // later becomes 6 pixels from pixel 2.
    p.width = std::int64_t{sourceRect.right} - sourceRect.left;
    p.height = std::int64_t{sourceRect.bottom} - sourceRect.top;
    p.left = DownToEven(sourceRect.left);
    p.top = sourceRect.top;
    if (p.top % 2 != 0) {
        // Keep the field parity: start on the next (even) line.
        p.top += 1;
        p.height -= 1;
    }
    // A top at or past the last line is pulled back to it, and Fits then lets at most one line
    // through.
    if (p.top >= sourceHeight) {
        p.top = sourceHeight - 1;
    }
    p.width = DownToEven(p.width);
    // An empty rectangle, such as a width of 1 rounded to 0, succeeds without touching the
    // destination.
    if (p.width < 2 || p.height < 1) {
        return 1;
    }
    p.x = DownToEven(destinationX);
    p.y = DownToEven(destinationY);
    // p.top is negative only when the clamp ran with a sourceHeight of 0 or less.
    if (p.top < 0 || !Fits(p, sourceWidth, sourceHeight, destinationWidth, destinationHeight)) {
        return 0;
    }

    // Two bytes per YUY2 pixel; this is also the distance between alphaPlane's rows, which hold
    // one 16-bit entry per pixel.
    const std::size_t lineBytes = 2 * static_cast<std::size_t>(p.width);
    if (alphaPlane == nullptr) {
        for (std::int64_t r = 0; r < p.height; ++r) {
            std::memmove(At(destination, destinationStride, p.y + r, 2 * p.x),
                         At(source, sourceStride, p.top + r, 2 * p.left), lineBytes);
        }
        return 1;
    }
    // Only the rectangle's pixels are blended, whatever their alignment.
    const MixRowFn mix = g_MixRowKernels.Current();
    // The destination row is both output and second, so weight 255 weighs the source alone and
    // weight 0 the old bytes alone.
    for (std::int64_t r = 0; r < p.height; ++r) {
        BYTE* d = At(destination, destinationStride, p.y + r, 2 * p.x);
        mix(d, At(source, sourceStride, p.top + r, 2 * p.left), d,
            alphaPlane + static_cast<std::ptrdiff_t>(r) * static_cast<std::ptrdiff_t>(lineBytes),
            static_cast<int>(p.width));
    }
    return 1;
}

// Mixes first and second into output under mask line by line; all four planes share one stride,
// and the mask holds a 16-bit entry per pixel.
int CMediaBufferOps::BlendWithMask(const BYTE* first, const BYTE* second, BYTE* output,
                                   const BYTE* mask, int width, int lines, int stride) {
    if (first == nullptr || second == nullptr || output == nullptr || mask == nullptr) {
        return 0;
    }
    // The stride must be positive and a multiple of 16.
    if (stride <= 0 || stride % 16 != 0) {
        return 0;
    }
    // Every pixel of the width, none beyond it, and never past the stride.
    const int pixels = width < stride / 2 ? width : stride / 2;
    if (lines <= 0 || pixels <= 0) {
        return 1;
    }
    const MixRowFn mix = g_MixRowKernels.Current();
    for (int line = 0; line < lines; ++line) {
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(line) * stride;
        mix(output + offset, first + offset, second + offset, mask + offset, pixels);
    }
    return 1;
}

// Lays a rectangle of BGRA source pixels over the YUY2 destination, returning 0 on rejected input.
int CMediaBufferOps::OverlayBgra(const BYTE* source, int sourceWidth, int sourceHeight,
                                 int sourceStride, os::RECT sourceRect, BYTE* destination,
                                 int destinationStride, int destinationWidth, int destinationHeight,
                                 int destinationX, int destinationY) {
    if (source == nullptr || destination == nullptr) {
        return 0;
    }
    if (sourceRect.left < 0 || sourceRect.top < 0 || destinationX < 0 || destinationY < 0) {
        return 0;
    }
    Placement p{};
    // Width is rounded to even before the multiple-of-8 test: 17 becomes 16 and passes, while 19
    // becomes 18 and fails.
    p.width = DownToEven(std::int64_t{sourceRect.right} - sourceRect.left);
    p.height = std::int64_t{sourceRect.bottom} - sourceRect.top;
    p.left = DownToEven(sourceRect.left);
    p.top = sourceRect.top;
    // Only x is rounded, and y is kept as given.
    p.x = DownToEven(destinationX);
    p.y = destinationY;
    // Left, x and width must lie on boundaries of 8-pixel groups, because the row kernels draw
    // whole groups.
    if (!Fits(p, sourceWidth, sourceHeight, destinationWidth, destinationHeight) ||
        p.left % 8 != 0 || p.x % 8 != 0 || p.width % 8 != 0) {
        return 0;
    }
    const OverlayBgraRowFn overlay = g_OverlayBgraRowKernels.Current();
    for (std::int64_t r = 0; r < p.height; ++r) {
        overlay(At(destination, destinationStride, p.y + r, 2 * p.x),
                At(source, sourceStride, p.top + r, 4 * p.left), static_cast<int>(p.width));
    }
    return 1;
}

int CMediaBufferOps::ResizeYuy2Frame(const BYTE* source, int sourceWidth, int sourceHeight,
                                     int sourceStride, os::RECT sourceRect, BYTE* destination,
                                     int destinationStride, int destinationWidth,
                                     int destinationHeight, int fieldMode, int interpolation) {
    // The region's x goes to the kernel in pixel pairs, rounded as PairRegionX does, and
    // interpolation is passed through unchanged.
    return ResizeFrame(
        source, sourceWidth, sourceHeight, sourceStride, sourceRect, destination, destinationStride,
        destinationWidth, destinationHeight, fieldMode, PairRegionX(sourceRect.left),
        [interpolation](const BYTE* s, int sw, int sh, int ss, int x, int y, int rw, int rh,
                        BYTE* d, int ds, int dw, int dh, double xf, double yf) {
            return ResizeYuy2Image(s, sw, sh, ss, ImageRegion{x, y, rw, rh}, d, ds, dw, dh, xf, yf,
                                   interpolation);
        });
}

// Unlike the YUY2 resize, the region's x reaches the kernel unrounded; ResizeFrame still rounds y
// and the sizes to even.
int CMediaBufferOps::ResizeBgraFrame(const BYTE* source, int sourceWidth, int sourceHeight,
                                     int sourceStride, os::RECT sourceRect, BYTE* destination,
                                     int destinationStride, int destinationWidth,
                                     int destinationHeight, int fieldMode, int interpolation) {
    // The multi-channel engine counts the region's x in pixels.
    return ResizeFrame(
        source, sourceWidth, sourceHeight, sourceStride, sourceRect, destination, destinationStride,
        destinationWidth, destinationHeight, fieldMode, sourceRect.left,
        [interpolation](const BYTE* s, int sw, int sh, int ss, int x, int y, int rw, int rh,
                        BYTE* d, int ds, int dw, int dh, double xf, double yf) {
            return ResizeBgraImage(s, sw, sh, ss, x, y, rw, rh, d, ds, dw, dh, xf, yf,
                                   interpolation);
        });
}

int CMediaBufferOps::ConvertYuy2ToBgra(const BYTE* source, int sourceStride, BYTE* destination,
                                       int destinationStride, int width, int height, int alpha) {
    // KernelOk becomes 1 and any other status becomes 0, as in the conversion below.
    InitCpuDispatch();
    return ConvertYuy2ToBgraImage(source, sourceStride, destination, destinationStride, width,
                                  height, alpha) == KernelOk
               ? 1
               : 0;
}

int CMediaBufferOps::ConvertBgraToYuy2(const BYTE* source, int sourceStride, BYTE* destination,
                                       int destinationStride, int width, int height) {
    InitCpuDispatch();
    return ConvertBgraToYuy2Image(source, sourceStride, destination, destinationStride, width,
                                  height) == KernelOk
               ? 1
               : 0;
}
