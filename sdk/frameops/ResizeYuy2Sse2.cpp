// SSE2 row passes of the linear 4:2:2 resize: two pairs (four pixels) per
// step through the horizontal tables, sixteen values per step in the blend.
// The Q14 weights (at most 16384) and the 8-bit samples fit PMADDWD's signed
// 16-bit operands and every sum fits 32 bits, so the results are the plain
// form's. Compiled with -msse2.
#include "frameops/ResizeYuy2Internal.h"

#include <emmintrin.h>

#include <cstring>

namespace {

__m128i Load32(const std::uint8_t* p) {
    int v;
    std::memcpy(&v, p, sizeof(v));
    return _mm_cvtsi32_si128(v);
}

__m128i Load64(const void* p) {
    return _mm_loadl_epi64(static_cast<const __m128i*>(p));
}

} // namespace

void LinearRowYuy2Sse2(const std::uint8_t* pSourceRow, std::uint16_t* pRow,
                       const Yuy2LinearColumns& columns) {
    const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF);
    const __m128i round = _mm_set1_epi32(128);
    const std::int32_t* lo = columns.pLumaOffsets;
    const std::uint16_t* lw = columns.pLumaWeights;
    const std::int32_t* co = columns.pChromaOffsets;
    const std::uint16_t* cw = columns.pChromaWeights;
    int l = 0;
    for (; l + 2 <= columns.iPairs; l += 2, pRow += 8) {
        // Luma of four pixels: the 32 bits at a hold Y[a] and Y[a + 2] in
        // their low bytes, one weight pair per pixel.
        const int j = 2 * l;
        const __m128i y01 =
            _mm_unpacklo_epi32(Load32(pSourceRow + lo[j]), Load32(pSourceRow + lo[j + 1]));
        const __m128i y23 =
            _mm_unpacklo_epi32(Load32(pSourceRow + lo[j + 2]), Load32(pSourceRow + lo[j + 3]));
        const __m128i ySamples = _mm_and_si128(_mm_unpacklo_epi64(y01, y23), lowBytes);
        const __m128i yWeights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lw + 2 * j));
        const __m128i y =
            _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(ySamples, yWeights), round), 8);
        // Chroma of two pairs: the 64 bits at c hold the pair and the next;
        // their high bytes are Cb, Cr, Cb', Cr', regrouped as (Cb, Cb'),
        // (Cr, Cr').
        const __m128i c = _mm_srli_epi16(
            _mm_unpacklo_epi64(Load64(pSourceRow + co[l]), Load64(pSourceRow + co[l + 1])), 8);
        const __m128i cSamples = _mm_shufflehi_epi16(
            _mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i pairWeights = Load64(cw + 2 * l);
        const __m128i cWeights = _mm_unpacklo_epi32(pairWeights, pairWeights);
        const __m128i chroma =
            _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(cSamples, cWeights), round), 8);
        // Y0 Cb Y1 Cr Y2 Cb' Y3 Cr'.
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(pRow),
            _mm_unpacklo_epi16(_mm_packs_epi32(y, y), _mm_packs_epi32(chroma, chroma)));
    }
    if (l < columns.iPairs) {
        const Yuy2LinearColumns rest{lo + 2 * l, lw + 4 * l, co + l, cw + 2 * l,
                                     columns.iPairs - l};
        LinearRowYuy2(pSourceRow, pRow, rest);
    }
}

void LinearBlendYuy2Sse2(const std::uint16_t* pUpper, const std::uint16_t* pLower,
                         std::uint8_t* pDestination, int iPairs, std::uint16_t weight) {
    const __m128i weights = _mm_set1_epi32(static_cast<int>((static_cast<unsigned>(weight) << 16) |
                                                            static_cast<unsigned>(16384 - weight)));
    const __m128i round = _mm_set1_epi32(524288);
    const auto blend8 = [&](const std::uint16_t* u, const std::uint16_t* d) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        const __m128i lo = _mm_srli_epi32(
            _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights), round), 20);
        const __m128i hi = _mm_srli_epi32(
            _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights), round), 20);
        return _mm_packs_epi32(lo, hi);
    };
    const int values = 4 * iPairs;
    int i = 0;
    for (; i + 16 <= values; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pDestination + i),
                         _mm_packus_epi16(blend8(pUpper + i, pLower + i),
                                          blend8(pUpper + i + 8, pLower + i + 8)));
    }
    if (i < values) {
        LinearBlendYuy2(pUpper + i, pLower + i, pDestination + i, (values - i) / 4, weight);
    }
}
