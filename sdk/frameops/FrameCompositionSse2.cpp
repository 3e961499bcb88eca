// SSE2 rows of the blends and the overlay, 8 pixels per step. Every product
// and sum fits an unsigned 16-bit lane (255 x 255 at most), so the 16-bit
// arithmetic gives the plain form's bytes. Compiled with -msse2.
#include "frameops/FrameCompositionKernels.h"

#include <emmintrin.h>

namespace {

// (n w + o (255 - w)) >> 8 per 16-bit lane.
__m128i Weigh(__m128i n, __m128i o, __m128i w) {
    const __m128i rest = _mm_sub_epi16(_mm_set1_epi16(255), w);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(n, w), _mm_mullo_epi16(o, rest)), 8);
}

__m128i Load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

} // namespace

void MixRowSse2(std::uint8_t* output, const std::uint8_t* first, const std::uint8_t* second,
                const std::uint8_t* weights, int pixels) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi16(0x00FF);
    int i = 0;
    for (; i + 8 <= pixels; i += 8) {
        const __m128i f = Load(first + 2 * i);
        const __m128i s = Load(second + 2 * i);
        const __m128i w = _mm_and_si128(Load(weights + 2 * i), low);
        // Both bytes of a pixel take its weight.
        const __m128i lo =
            Weigh(_mm_unpacklo_epi8(f, zero), _mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi16(w, w));
        const __m128i hi =
            Weigh(_mm_unpackhi_epi8(f, zero), _mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi16(w, w));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 2 * i), _mm_packus_epi16(lo, hi));
    }
    if (i < pixels) {
        MixRowGeneric(output + 2 * i, first + 2 * i, second + 2 * i, weights + 2 * i, pixels - i);
    }
}

void OverlayBgraRowSse2(std::uint8_t* destination, const std::uint8_t* source, int pixels) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i even = _mm_set1_epi32(0x0000FFFF);
    for (int i = 0; i + 8 <= pixels; i += 8, source += 32, destination += 16) {
        const __m128i p0 = Load(source);
        const __m128i p1 = Load(source + 16);
        const __m128i a = _mm_packs_epi32(_mm_srli_epi32(p0, 24), _mm_srli_epi32(p1, 24));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(a, _mm_setzero_si128())) == 0xFFFF) {
            continue;
        }
        const __m128i b = _mm_packs_epi32(_mm_and_si128(p0, byte), _mm_and_si128(p1, byte));
        const __m128i g = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 8), byte),
                                          _mm_and_si128(_mm_srli_epi32(p1, 8), byte));
        const __m128i r = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 16), byte),
                                          _mm_and_si128(_mm_srli_epi32(p1, 16), byte));
        // Luma: the sum reaches 56100, exact in an unsigned lane.
        const __m128i y = _mm_add_epi16(
            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(66)),
                                                       _mm_mullo_epi16(g, _mm_set1_epi16(129))),
                                         _mm_mullo_epi16(b, _mm_set1_epi16(25))),
                           8),
            _mm_set1_epi16(16));
        // Chroma: signed sums within +-28560, floored by the arithmetic shift.
        const __m128i cb = _mm_add_epi16(
            _mm_srai_epi16(_mm_sub_epi16(_mm_sub_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(112)),
                                                       _mm_mullo_epi16(g, _mm_set1_epi16(74))),
                                         _mm_mullo_epi16(r, _mm_set1_epi16(38))),
                           8),
            _mm_set1_epi16(128));
        const __m128i cr = _mm_add_epi16(
            _mm_srai_epi16(_mm_sub_epi16(_mm_sub_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(112)),
                                                       _mm_mullo_epi16(g, _mm_set1_epi16(94))),
                                         _mm_mullo_epi16(b, _mm_set1_epi16(18))),
                           8),
            _mm_set1_epi16(128));
        // Even pixels carry the pair's Cb, odd ones its Cr (from the even pixel).
        const __m128i c =
            _mm_or_si128(_mm_and_si128(cb, even), _mm_andnot_si128(even, _mm_slli_si128(cr, 2)));
        const __m128i d = Load(destination);
        const __m128i yd = _mm_and_si128(d, low);
        const __m128i cd = _mm_srli_epi16(d, 8);
        const __m128i out = _mm_or_si128(Weigh(y, yd, a), _mm_slli_epi16(Weigh(c, cd, a), 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), out);
    }
}
