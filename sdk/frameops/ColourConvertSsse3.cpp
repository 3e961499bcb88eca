// SSSE3 forms of the colour conversions: the (Y, U) and (Y, V) lanes are
// gathered with one PSHUFB each, the lane pairs summed with PHADDD, sixteen
// pixels per step. The arithmetic is in ColourConvertSimd.h. Compiled with
// -mssse3.
#include "frameops/ColourConvertSimd.h"
#include "frameops/KernelStatus.h"

#include <tmmintrin.h>

namespace {

// Byte gathers from 16 YUY2 bytes (8 pixels) into 32-bit lanes of (Y, chroma)
// words; -1 clears a byte.
struct Gathers {
    __m128i yuLo = _mm_setr_epi8(0, -1, 1, -1, 2, -1, 1, -1, 4, -1, 5, -1, 6, -1, 5, -1);
    __m128i yuHi = _mm_setr_epi8(8, -1, 9, -1, 10, -1, 9, -1, 12, -1, 13, -1, 14, -1, 13, -1);
    __m128i yvLo = _mm_setr_epi8(0, -1, 3, -1, 2, -1, 3, -1, 4, -1, 7, -1, 6, -1, 7, -1);
    __m128i yvHi = _mm_setr_epi8(8, -1, 11, -1, 10, -1, 11, -1, 12, -1, 15, -1, 14, -1, 15, -1);
};

void Yuy2ToBgra8(const Gathers& g, const std::uint8_t* s, std::uint8_t* d, __m128i alpha16) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const Bgr32 lo = ToBgr(_mm_shuffle_epi8(in, g.yuLo), _mm_shuffle_epi8(in, g.yvLo));
    const Bgr32 hi = ToBgr(_mm_shuffle_epi8(in, g.yuHi), _mm_shuffle_epi8(in, g.yvHi));
    StoreBgra(lo, hi, alpha16, d);
}

void Yuy2ToBgraRow(const std::uint8_t* s, std::uint8_t* d, int width, std::uint8_t alpha) {
    const Gathers gathers;
    const __m128i alpha16 = _mm_set1_epi16(alpha);
    int x = 0;
    for (; x + 16 <= width; x += 16, s += 32, d += 64) {
        Yuy2ToBgra8(gathers, s, d, alpha16);
        Yuy2ToBgra8(gathers, s + 16, d + 32, alpha16);
    }
    for (; x + 8 <= width; x += 8, s += 16, d += 32) {
        Yuy2ToBgra8(gathers, s, d, alpha16);
    }
    ConvertYuy2ToBgraSpan(s, d, width - x, alpha);
}

void BgraToYuy2_8(const std::uint8_t* s, std::uint8_t* d, __m128i yWeights, __m128i cbWeights,
                  __m128i crWeights) {
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    __m128i lo0, hi0, lo1, hi1;
    MaddBgra(p0, yWeights, &lo0, &hi0);
    MaddBgra(p1, yWeights, &lo1, &hi1);
    const __m128i y16 = _mm_packs_epi32(LumaFromSums(_mm_hadd_epi32(lo0, hi0), p0),
                                        LumaFromSums(_mm_hadd_epi32(lo1, hi1), p1));
    const __m128i t01 = PairTotals(p0);
    const __m128i t23 = PairTotals(p1);
    const __m128i cb = ChromaFromSums(
        _mm_hadd_epi32(_mm_madd_epi16(t01, cbWeights), _mm_madd_epi16(t23, cbWeights)));
    const __m128i cr = ChromaFromSums(
        _mm_hadd_epi32(_mm_madd_epi16(t01, crWeights), _mm_madd_epi16(t23, crWeights)));
    StoreYuy2(y16, cb, cr, d);
}

void BgraToYuy2Row(const std::uint8_t* s, std::uint8_t* d, int width) {
    const __m128i yWeights = BgraWeights(6423, -32506, 16843);
    const __m128i cbWeights = BgraWeights(28770, -19071, -9699);
    const __m128i crWeights = BgraWeights(-4653, -24117, 28770);
    int x = 0;
    for (; x + 16 <= width; x += 16, s += 64, d += 32) {
        BgraToYuy2_8(s, d, yWeights, cbWeights, crWeights);
        BgraToYuy2_8(s + 32, d + 16, yWeights, cbWeights, crWeights);
    }
    for (; x + 8 <= width; x += 8, s += 32, d += 16) {
        BgraToYuy2_8(s, d, yWeights, cbWeights, crWeights);
    }
    ConvertBgraToYuy2Span(s, d, width - x);
}

} // namespace

int ConvertYuy2ToBgraImageSsse3(const std::uint8_t* pSource, int iSourceStride,
                                std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                                int iHeight, int iAlpha) {
    if (const int status = CheckConversionArguments(pSource, pDestination, iWidth, iHeight);
        status != KernelOk) {
        return status;
    }
    const auto alpha = static_cast<std::uint8_t>(iAlpha & 0xFF);
    for (int line = 0; line < iHeight; ++line) {
        Yuy2ToBgraRow(pSource, pDestination, iWidth, alpha);
        pSource += iSourceStride;
        pDestination += iDestinationStride;
    }
    return KernelOk;
}

int ConvertBgraToYuy2ImageSsse3(const std::uint8_t* pSource, int iSourceStride,
                                std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                                int iHeight) {
    if (const int status = CheckConversionArguments(pSource, pDestination, iWidth, iHeight);
        status != KernelOk) {
        return status;
    }
    for (int line = 0; line < iHeight; ++line) {
        BgraToYuy2Row(pSource, pDestination, iWidth);
        pSource += iSourceStride;
        pDestination += iDestinationStride;
    }
    return KernelOk;
}
