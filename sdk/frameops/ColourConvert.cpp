/*
 * Converts between YUY2 and BGRA pictures one row at a time. Span functions convert a single row,
 * and the row drivers and ConvertImageByRows step through rows by stride. The public entries call
 * the kernel that a per-processor-class table's Current() returns. The plain spans define the
 * exact results, and the AVX2 forms reuse them for the pixels left over after their sixteen-pixel
 * steps. Arguments are checked once per picture by CheckConversionArguments, and the spans trust
 * them.
 */
#include "frameops/ColourConvert.h"

#include "frameops/ColourConvertInternal.h"
#include "frameops/CpuDispatch.h"
#include "frameops/KernelStatus.h"

namespace {

std::uint8_t Clamp255(int value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// BT.601 video range to full-range RGB, 16.16 fixed point, floored (>> on a
// negative value is an arithmetic shift).
void Yuy2PixelToBgra(int y, int u, int v, std::uint8_t alpha, std::uint8_t* d) {
    // For example, Y 16 with U and V 128 gives B = (1220544 + 16919808 - 18140365) >> 16 = -13 >>
    // 16 = -1, which is clamped to 0. Y 235 gives 254 in each channel.
    d[0] = Clamp255((76284 * y + 132186 * u - 18140365) >> 16);
    d[1] = Clamp255((76284 * y - 53281 * v - 25690 * u + 8887730) >> 16);
    d[2] = Clamp255((76284 * y + 104595 * v - 14608761) >> 16);
    d[3] = alpha;
}

int LumaOf(const std::uint8_t* p) {
    // Y from B, G and R at p[0..2]: white gives (56296 x 255 + 1081344) >> 16 = 235, and black
    // gives 16.
    return (6423 * p[0] + 33030 * p[1] + 16843 * p[2] + 1081344) >> 16;
}

} // namespace

// Null is tested before size. Requiring a width of at least 2 is what lets the odd-pixel tail of
// the YUY2 span read the Cr of the pair before it.
int CheckConversionArguments(const void* pSource, const void* pDestination, int iWidth,
                             int iHeight) {
    if (pSource == nullptr || pDestination == nullptr) {
        return KernelNullPointer;
    }
    if (iWidth < 2 || iHeight <= 0) {
        return KernelSizeError;
    }
    return KernelOk;
}

void ConvertYuy2ToBgraSpan(const std::uint8_t* s, std::uint8_t* d, int iWidth, std::uint8_t alpha) {
    int x = 0;
    // Each step reads one 4-byte pair and writes two 4-byte pixels that share its Cb (s[1]) and Cr
    // (s[3]).
    for (; x + 1 < iWidth; x += 2, s += 4, d += 8) {
        const int u = s[1];
        const int v = s[3];
        Yuy2PixelToBgra(s[0], u, v, alpha, d);
        Yuy2PixelToBgra(s[2], u, v, alpha, d + 4);
    }
    if (x < iWidth) {
        // The last pixel of an odd row: its own Y, the Cb after it, the Cr of
        // the pair before it.
        Yuy2PixelToBgra(s[0], s[1], s[-1], alpha, d);
    }
}

void ConvertBgraToYuy2Span(const std::uint8_t* s, std::uint8_t* d, int iWidth) {
    int x = 0;
    // b, g and r are sums over the pair, so the chroma shifts by 17 instead of 16 to average them.
    // A grey pair of 128 gives b = g = r = 256, and since the coefficients sum to 0, Cb = 16793600
    // >> 17 = 128.
    for (; x + 1 < iWidth; x += 2, s += 8, d += 4) {
        const int b = s[0] + s[4];
        const int g = s[1] + s[5];
        const int r = s[2] + s[6];
        d[0] = static_cast<std::uint8_t>(LumaOf(s));
        d[1] = static_cast<std::uint8_t>((28770 * b - 19071 * g - 9699 * r + 16793600) >> 17);
        d[2] = static_cast<std::uint8_t>(LumaOf(s + 4));
        d[3] = static_cast<std::uint8_t>((28770 * r - 24117 * g - 4653 * b + 16793600) >> 17);
    }
    if (x < iWidth) {
        d[0] = static_cast<std::uint8_t>(LumaOf(s));
        // A lone last pixel uses its own B, G and R with half the pair offset and a shift of 16.
        // It writes only Y and Cb; no Cr byte follows it.
        d[1] =
            static_cast<std::uint8_t>((28770 * s[0] - 19071 * s[1] - 9699 * s[2] + 8396800) >> 16);
    }
}

void ConvertYuy2ToBgraRows(const std::uint8_t* pSource, int iSourceStride,
                           std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                           int iHeight, int iAlpha) {
    // Only the low byte of iAlpha is kept, so 0x1FF gives 255.
    const auto alpha = static_cast<std::uint8_t>(iAlpha & 0xFF);
    // Strides are added after each row, so a negative stride walks the picture upward. No
    // arguments are checked here.
    for (int line = 0; line < iHeight; ++line) {
        ConvertYuy2ToBgraSpan(pSource, pDestination, iWidth, alpha);
        pSource += iSourceStride;
        pDestination += iDestinationStride;
    }
}

void ConvertBgraToYuy2Rows(const std::uint8_t* pSource, int iSourceStride,
                           std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                           int iHeight) {
    for (int line = 0; line < iHeight; ++line) {
        ConvertBgraToYuy2Span(pSource, pDestination, iWidth);
        pSource += iSourceStride;
        pDestination += iDestinationStride;
    }
}

// Checks the arguments once, then calls row for each line with the same width and alpha. If the
// check fails, its status is returned and the destination is not touched.
int ConvertImageByRows(const std::uint8_t* pSource, int iSourceStride, std::uint8_t* pDestination,
                       int iDestinationStride, int iWidth, int iHeight, ConversionRow row,
                       std::uint8_t alpha) {
    if (const int status = CheckConversionArguments(pSource, pDestination, iWidth, iHeight);
        status != KernelOk) {
        return status;
    }
    for (int line = 0; line < iHeight; ++line) {
        row(pSource, pDestination, iWidth, alpha);
        pSource += iSourceStride;
        pDestination += iDestinationStride;
    }
    return KernelOk;
}

namespace {

// Fits the BGRA-to-YUY2 span to the ConversionRow signature by ignoring the alpha argument.
void BgraToYuy2Span(const std::uint8_t* pSource, std::uint8_t* pDestination, int iWidth,
                    std::uint8_t) {
    ConvertBgraToYuy2Span(pSource, pDestination, iWidth);
}

} // namespace

int ConvertYuy2ToBgraImageGeneric(const std::uint8_t* pSource, int iSourceStride,
                                  std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                                  int iHeight, int iAlpha) {
    return ConvertImageByRows(pSource, iSourceStride, pDestination, iDestinationStride, iWidth,
                              iHeight, ConvertYuy2ToBgraSpan,
                              static_cast<std::uint8_t>(iAlpha & 0xFF));
}

int ConvertBgraToYuy2ImageGeneric(const std::uint8_t* pSource, int iSourceStride,
                                  std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                                  int iHeight) {
    return ConvertImageByRows(pSource, iSourceStride, pDestination, iDestinationStride, iWidth,
                              iHeight, BgraToYuy2Span, 0);
}

// Class 1 (SSE) has no integer vector instructions worth using here and runs
// the plain arithmetic; classes 2 and 3 share the SSE2 form (SSE3 adds nothing
// this arithmetic can use); class 4 takes the byte shuffles of SSSE3, or their
// AVX2 widening where the processor and the system run AVX2.
#if VX_FRAMEOPS_X86
namespace {

// Chooses between the AVX2 and SSSE3 forms on every call, from UsesAvx2Forms given the SSSE3 class
// and whether the AVX2 forms are available.
int ConvertYuy2ToBgraImageClass4(const std::uint8_t* pSource, int iSourceStride,
                                 std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                                 int iHeight, int iAlpha) {
    const ConvertYuy2ToBgraFn form = UsesAvx2Forms(CpuClassSsse3, Avx2FormsAvailable())
                                         ? &ConvertYuy2ToBgraImageAvx2
                                         : &ConvertYuy2ToBgraImageSsse3;
    return form(pSource, iSourceStride, pDestination, iDestinationStride, iWidth, iHeight, iAlpha);
}

int ConvertBgraToYuy2ImageClass4(const std::uint8_t* pSource, int iSourceStride,
                                 std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                                 int iHeight) {
    const ConvertBgraToYuy2Fn form = UsesAvx2Forms(CpuClassSsse3, Avx2FormsAvailable())
                                         ? &ConvertBgraToYuy2ImageAvx2
                                         : &ConvertBgraToYuy2ImageSsse3;
    return form(pSource, iSourceStride, pDestination, iDestinationStride, iWidth, iHeight);
}

} // namespace

// There is one entry per processor class, 0 to 4: classes 0 and 1 run the plain form, 2 and 3 the
// SSE2 form, and 4 the chooser above. constinit fixes the table at compile time, so no dynamic
// initializer has to run before it is used.
constinit const KernelTable<ConvertYuy2ToBgraFn> g_ConvertYuy2ToBgraKernels{
    {&ConvertYuy2ToBgraImageGeneric, &ConvertYuy2ToBgraImageGeneric, &ConvertYuy2ToBgraImageSse2,
     &ConvertYuy2ToBgraImageSse2, &ConvertYuy2ToBgraImageClass4}};
constinit const KernelTable<ConvertBgraToYuy2Fn> g_ConvertBgraToYuy2Kernels{
    {&ConvertBgraToYuy2ImageGeneric, &ConvertBgraToYuy2ImageGeneric, &ConvertBgraToYuy2ImageSse2,
     &ConvertBgraToYuy2ImageSse2, &ConvertBgraToYuy2ImageClass4}};
#else
// Without the x86 forms, every class runs the plain kernels.
constinit const KernelTable<ConvertYuy2ToBgraFn> g_ConvertYuy2ToBgraKernels{
    {&ConvertYuy2ToBgraImageGeneric, &ConvertYuy2ToBgraImageGeneric, &ConvertYuy2ToBgraImageGeneric,
     &ConvertYuy2ToBgraImageGeneric, &ConvertYuy2ToBgraImageGeneric}};
constinit const KernelTable<ConvertBgraToYuy2Fn> g_ConvertBgraToYuy2Kernels{
    {&ConvertBgraToYuy2ImageGeneric, &ConvertBgraToYuy2ImageGeneric, &ConvertBgraToYuy2ImageGeneric,
     &ConvertBgraToYuy2ImageGeneric, &ConvertBgraToYuy2ImageGeneric}};
#endif

// The kernel is looked up through Current() on each call and given the arguments unchanged.
int ConvertYuy2ToBgraImage(const std::uint8_t* pSource, int iSourceStride,
                           std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                           int iHeight, int iAlpha) {
    return g_ConvertYuy2ToBgraKernels.Current()(pSource, iSourceStride, pDestination,
                                                iDestinationStride, iWidth, iHeight, iAlpha);
}

int ConvertBgraToYuy2Image(const std::uint8_t* pSource, int iSourceStride,
                           std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                           int iHeight) {
    return g_ConvertBgraToYuy2Kernels.Current()(pSource, iSourceStride, pDestination,
                                                iDestinationStride, iWidth, iHeight);
}
