// Arithmetic shared by the vector forms of the colour conversions. Included
// only by the vector source files; everything is in an unnamed namespace, so
// each file gets its own copy built with its own instruction-set flags.
//
// The forms compute exactly the plain 16.16 arithmetic: a coefficient that
// does not fit a signed 16-bit PMADDWD operand is split into a multiple of
// 65536, whose share of the sum is added after the shift, and a remainder
// that fits. floor((k * 65536 + r) / 65536) = k + floor(r / 65536), so the
// results match the plain form bit for bit.
#pragma once

#include "frameops/ColourConvertInternal.h"

#include <emmintrin.h>

namespace {

// Two 16-bit coefficients in one 32-bit lane: lo multiplies the lane's low
// word, hi its high word.
int Pack16(int lo, int hi) {
    return static_cast<int>((static_cast<unsigned>(hi & 0xFFFF) << 16) |
                            static_cast<unsigned>(lo & 0xFFFF));
}

__m128i Coefficients(int lo, int hi) {
    return _mm_set1_epi32(Pack16(lo, hi));
}

struct Bgr32 {
    __m128i b, g, r;
};

// Four pixels given as 32-bit lanes of (Y, U) and (Y, V) words to B, G, R:
//   B = Y + 2U + floor((10748 Y + 1114 U - 18140365) / 65536)
//   G = Y - V + floor((10748 Y + 12255 V - 25690 U + 8887730) / 65536)
//   R = Y + 2V + floor((10748 Y - 26477 V - 14608761) / 65536)
Bgr32 ToBgr(__m128i yu, __m128i yv) {
    const __m128i bRest =
        _mm_add_epi32(_mm_madd_epi16(yu, Coefficients(10748, 1114)), _mm_set1_epi32(-18140365));
    const __m128i gRest =
        _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(yv, Coefficients(10748, 12255)),
                                    _mm_madd_epi16(yu, Coefficients(0, -25690))),
                      _mm_set1_epi32(8887730));
    const __m128i rRest =
        _mm_add_epi32(_mm_madd_epi16(yv, Coefficients(10748, -26477)), _mm_set1_epi32(-14608761));
    return {_mm_add_epi32(_mm_srai_epi32(bRest, 16), _mm_madd_epi16(yu, Coefficients(1, 2))),
            _mm_add_epi32(_mm_srai_epi32(gRest, 16), _mm_madd_epi16(yv, Coefficients(1, -1))),
            _mm_add_epi32(_mm_srai_epi32(rRest, 16), _mm_madd_epi16(yv, Coefficients(1, 2)))};
}

// Eight pixels of B, G, R (two groups of four lanes) and alpha to 32 bytes of
// BGRA; the saturating packs are the clamp to 0..255.
void StoreBgra(const Bgr32& lo, const Bgr32& hi, __m128i alpha16, std::uint8_t* d) {
    const __m128i bg8 = _mm_packus_epi16(_mm_packs_epi32(lo.b, hi.b), _mm_packs_epi32(lo.g, hi.g));
    const __m128i ra8 = _mm_packus_epi16(_mm_packs_epi32(lo.r, hi.r), alpha16);
    const __m128i bg = _mm_unpacklo_epi8(bg8, _mm_srli_si128(bg8, 8));
    const __m128i ra = _mm_unpacklo_epi8(ra8, _mm_srli_si128(ra8, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(bg, ra));
}

__m128i ChromaFromSums(__m128i sums) {
    return _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(16793600)), 17);
}

// Eight Y words and four Cb, four Cr lanes to 16 bytes of YUY2.
void StoreYuy2(__m128i y16, __m128i cb, __m128i cr, std::uint8_t* d) {
    const __m128i c16 = _mm_packs_epi32(_mm_unpacklo_epi32(cb, cr), _mm_unpackhi_epi32(cb, cr));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(y16, _mm_slli_epi16(c16, 8)));
}

} // namespace
