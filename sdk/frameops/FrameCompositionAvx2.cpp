// AVX2 row of the overlay, 16 pixels per step in the 16-bit arithmetic of the
// SSE2 form (every product and sum fits an unsigned 16-bit lane), so the plain
// form's bytes. A step covers two of the overlay's groups of 8: a group whose
// alphas are all 0 keeps its bytes, as in the plain form. Compiled with
// -mavx2, without FMA.
#include "frameops/FrameCompositionKernels.h"

#include <immintrin.h>

namespace {

// (n w + o (255 - w)) >> 8 per 16-bit lane.
__m256i Weigh(__m256i n, __m256i o, __m256i w) {
    const __m256i rest = _mm256_sub_epi16(_mm256_set1_epi16(255), w);
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(n, w), _mm256_mullo_epi16(o, rest)), 8);
}

// Two 16-byte halves, p and p + 32, in the low and high lane.
__m256i LoadLanes(const std::uint8_t* p) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), 1);
}

// A, B, G or R of sixteen pixels as words in pixel order, from the pixels
// 0-3 | 8-11 (p0) and 4-7 | 12-15 (p1): the in-lane pack puts them back in
// order.
__m256i Channel(__m256i p0, __m256i p1, int shift) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    return _mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(p0, shift), byte),
                              _mm256_and_si256(_mm256_srli_epi32(p1, shift), byte));
}

__m256i Times(__m256i v, short k) {
    return _mm256_mullo_epi16(v, _mm256_set1_epi16(k));
}

} // namespace

void OverlayBgraRowAvx2(std::uint8_t* destination, const std::uint8_t* source, int pixels) {
    const __m256i low = _mm256_set1_epi16(0x00FF);
    const __m256i even = _mm256_set1_epi32(0x0000FFFF);
    int i = 0;
    for (; i + 16 <= pixels; i += 16, source += 64, destination += 32) {
        const __m256i p0 = LoadLanes(source);
        const __m256i p1 = LoadLanes(source + 16);
        const __m256i a = _mm256_packs_epi32(_mm256_srli_epi32(p0, 24), _mm256_srli_epi32(p1, 24));
        // Two bits per pixel: the low 16 bits are the first group, the high
        // 16 the second.
        const auto clear = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi16(a, _mm256_setzero_si256())));
        if (clear == 0xFFFFFFFFU) {
            continue;
        }
        const __m256i b = Channel(p0, p1, 0);
        const __m256i g = Channel(p0, p1, 8);
        const __m256i r = Channel(p0, p1, 16);
        // Luma: the sum reaches 56100, exact in an unsigned lane.
        const __m256i y = _mm256_add_epi16(
            _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_add_epi16(Times(r, 66), Times(g, 129)), Times(b, 25)), 8),
            _mm256_set1_epi16(16));
        // Chroma: signed sums within +-28560, floored by the arithmetic shift.
        const __m256i cb = _mm256_add_epi16(
            _mm256_srai_epi16(
                _mm256_sub_epi16(_mm256_sub_epi16(Times(b, 112), Times(g, 74)), Times(r, 38)), 8),
            _mm256_set1_epi16(128));
        const __m256i cr = _mm256_add_epi16(
            _mm256_srai_epi16(
                _mm256_sub_epi16(_mm256_sub_epi16(Times(r, 112), Times(g, 94)), Times(b, 18)), 8),
            _mm256_set1_epi16(128));
        // Even pixels carry the pair's Cb, odd ones its Cr (from the even
        // pixel); pairs never straddle the lanes.
        const __m256i c = _mm256_or_si256(_mm256_and_si256(cb, even),
                                          _mm256_andnot_si256(even, _mm256_slli_si256(cr, 2)));
        auto* d = reinterpret_cast<__m256i*>(destination);
        const __m256i old = _mm256_loadu_si256(d);
        const __m256i out =
            _mm256_or_si256(Weigh(y, _mm256_and_si256(old, low), a),
                            _mm256_slli_epi16(Weigh(c, _mm256_srli_epi16(old, 8), a), 8));
        if ((clear & 0xFFFFU) == 0xFFFFU) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 16),
                             _mm256_extracti128_si256(out, 1));
        } else if ((clear >> 16) == 0xFFFFU) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm256_castsi256_si128(out));
        } else {
            _mm256_storeu_si256(d, out);
        }
    }
    if (i < pixels) {
        OverlayBgraRowSse2(destination, source, pixels - i);
    }
}
