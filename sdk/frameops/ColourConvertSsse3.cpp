// SSSE3 forms of the colour conversions: PSHUFB gathers the bytes straight
// into the 16-bit lanes that PMADDWD needs, so no unpacking or horizontal
// adds remain. The arithmetic is in ColourConvertSimd.h. Compiled with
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

// Byte gathers from BGRA pixels into 32-bit lanes of 16-bit words, so that
// PMADDWD yields whole sums without a horizontal add.
struct BgraGathers {
    // (B, G) and (R, 0) of each of four pixels.
    __m128i bg = _mm_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
    __m128i r = _mm_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
    // One channel of both pixels of each pair: two pairs of four pixels into
    // the low half (lo) or the high half (hi) of a register.
    __m128i bLo = _mm_setr_epi8(0, -1, 4, -1, 8, -1, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    __m128i bHi = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 4, -1, 8, -1, 12, -1);
    __m128i gLo = _mm_setr_epi8(1, -1, 5, -1, 9, -1, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    __m128i gHi = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 1, -1, 5, -1, 9, -1, 13, -1);
    __m128i rLo = _mm_setr_epi8(2, -1, 6, -1, 10, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    __m128i rHi = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 2, -1, 6, -1, 10, -1, 14, -1);
};

// Y of four pixels. The R lane's high word holds 66, weighted 16384, which
// adds the 1081344 (66 x 16384) of the formula in the same PMADDWD.
__m128i Luma4(const BgraGathers& g, __m128i pixels) {
    const __m128i bg = _mm_shuffle_epi8(pixels, g.bg);
    const __m128i r = _mm_or_si128(_mm_shuffle_epi8(pixels, g.r), _mm_set1_epi32(66 << 16));
    const __m128i sums = _mm_add_epi32(_mm_madd_epi16(bg, Coefficients(6423, -32506)),
                                       _mm_madd_epi16(r, Coefficients(16843, 16384)));
    return _mm_add_epi32(_mm_srai_epi32(sums, 16), _mm_srli_epi32(bg, 16));
}

// Both pixels of a pair sit in one lane, so PMADDWD with the same weight in
// both words forms weight x (first + second).
__m128i Chroma4(__m128i bb, __m128i gg, __m128i rr, int cb, int cg, int cr) {
    const __m128i sums = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(bb, Coefficients(cb, cb)),
                                                     _mm_madd_epi16(gg, Coefficients(cg, cg))),
                                       _mm_madd_epi16(rr, Coefficients(cr, cr)));
    return ChromaFromSums(sums);
}

void BgraToYuy2_8(const BgraGathers& g, const std::uint8_t* s, std::uint8_t* d) {
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i y16 = _mm_packs_epi32(Luma4(g, p0), Luma4(g, p1));
    const __m128i bb = _mm_or_si128(_mm_shuffle_epi8(p0, g.bLo), _mm_shuffle_epi8(p1, g.bHi));
    const __m128i gg = _mm_or_si128(_mm_shuffle_epi8(p0, g.gLo), _mm_shuffle_epi8(p1, g.gHi));
    const __m128i rr = _mm_or_si128(_mm_shuffle_epi8(p0, g.rLo), _mm_shuffle_epi8(p1, g.rHi));
    StoreYuy2(y16, Chroma4(bb, gg, rr, 28770, -19071, -9699),
              Chroma4(bb, gg, rr, -4653, -24117, 28770), d);
}

void BgraToYuy2Row(const std::uint8_t* s, std::uint8_t* d, int width, std::uint8_t) {
    const BgraGathers gathers;
    int x = 0;
    for (; x + 8 <= width; x += 8, s += 32, d += 16) {
        BgraToYuy2_8(gathers, s, d);
    }
    ConvertBgraToYuy2Span(s, d, width - x);
}

} // namespace

int ConvertYuy2ToBgraImageSsse3(const std::uint8_t* pSource, int iSourceStride,
                                std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                                int iHeight, int iAlpha) {
    return ConvertImageByRows(pSource, iSourceStride, pDestination, iDestinationStride, iWidth,
                              iHeight, Yuy2ToBgraRow, static_cast<std::uint8_t>(iAlpha & 0xFF));
}

int ConvertBgraToYuy2ImageSsse3(const std::uint8_t* pSource, int iSourceStride,
                                std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                                int iHeight) {
    return ConvertImageByRows(pSource, iSourceStride, pDestination, iDestinationStride, iWidth,
                              iHeight, BgraToYuy2Row, 0);
}
