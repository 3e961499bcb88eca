// AVX2 row passes of the linear 4:2:2 resize: the SSE2 passes' arithmetic on
// four pairs (eight pixels) per step, the samples fetched by gathers through
// the horizontal tables, 32 values per step in the blend. Same operands and
// sums as the plain form, so the same bytes. Compiled with -mavx2, without
// FMA.
#include "frameops/ResizeYuy2Internal.h"

#include <immintrin.h>

namespace {

// A reduction to half reads the luma of pixels four bytes apart and the pairs
// eight bytes apart: the gathers' fetches are then one load of the 32 bytes
// from the first offset, the very bytes the gather would read.
bool LumaContiguous(__m256i offsets, std::int32_t first) {
    const __m256i expected =
        _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(offsets, expected)) == -1;
}

bool ChromaContiguous(__m128i offsets, std::int32_t first) {
    const __m128i expected = _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 8, 16, 24));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(offsets, expected)) == 0xFFFF;
}

} // namespace

void LinearRowYuy2Avx2(const std::uint8_t* pSourceRow, std::uint16_t* pRow,
                       const Yuy2LinearColumns& columns) {
    const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF);
    const __m256i round = _mm256_set1_epi32(128);
    const __m256i pairSpread = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const std::int32_t* lo = columns.pLumaOffsets;
    const std::uint16_t* lw = columns.pLumaWeights;
    const std::int32_t* co = columns.pChromaOffsets;
    const std::uint16_t* cw = columns.pChromaWeights;
    const auto* base = reinterpret_cast<const int*>(pSourceRow);
    const auto* base64 = reinterpret_cast<const long long*>(pSourceRow);
    int l = 0;
    for (; l + 4 <= columns.iPairs; l += 4, pRow += 16) {
        // Luma of eight pixels: the 32 bits at each offset hold Y[a] and
        // Y[a + 2] in their low bytes.
        const int j = 2 * l;
        const __m256i yOffsets = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + j));
        const __m256i ySamples = _mm256_and_si256(
            LumaContiguous(yOffsets, lo[j])
                ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pSourceRow + lo[j]))
                : _mm256_i32gather_epi32(base, yOffsets, 1),
            lowBytes);
        const __m256i yWeights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lw + 2 * j));
        const __m256i y =
            _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(ySamples, yWeights), round), 8);
        // Chroma of four pairs: the 64 bits at each pair offset hold the pair
        // and the next; high bytes Cb, Cr, Cb', Cr' regrouped as (Cb, Cb'),
        // (Cr, Cr').
        const __m128i cOffsets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(co + l));
        const __m256i c = _mm256_srli_epi16(
            ChromaContiguous(cOffsets, co[l])
                ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pSourceRow + co[l]))
                : _mm256_i32gather_epi64(base64, cOffsets, 1),
            8);
        const __m256i cSamples = _mm256_shufflehi_epi16(
            _mm256_shufflelo_epi16(c, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i pairWeights =
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cw + 2 * l)));
        const __m256i cWeights = _mm256_permutevar8x32_epi32(pairWeights, pairSpread);
        const __m256i chroma =
            _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(cSamples, cWeights), round), 8);
        // Per lane: Y0 Cb Y1 Cr Y2 Cb' Y3 Cr'.
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(pRow),
            _mm256_unpacklo_epi16(_mm256_packs_epi32(y, y), _mm256_packs_epi32(chroma, chroma)));
    }
    if (l < columns.iPairs) {
        const Yuy2LinearColumns rest{lo + 2 * l, lw + 4 * l, co + l, cw + 2 * l,
                                     columns.iPairs - l};
        LinearRowYuy2(pSourceRow, pRow, rest);
    }
}

void LinearBlendYuy2Avx2(const std::uint16_t* pUpper, const std::uint16_t* pLower,
                         std::uint8_t* pDestination, int iPairs, std::uint16_t weight) {
    const __m256i weights = _mm256_set1_epi32(static_cast<int>(
        (static_cast<unsigned>(weight) << 16) | static_cast<unsigned>(16384 - weight)));
    const __m256i round = _mm256_set1_epi32(524288);
    const auto blend16 = [&](const std::uint16_t* u, const std::uint16_t* d) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
        const __m256i lo = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), weights), round), 20);
        const __m256i hi = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), weights), round), 20);
        return _mm256_packs_epi32(lo, hi);
    };
    const int values = 4 * iPairs;
    int i = 0;
    for (; i + 32 <= values; i += 32) {
        const __m256i bytes = _mm256_packus_epi16(blend16(pUpper + i, pLower + i),
                                                  blend16(pUpper + i + 16, pLower + i + 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pDestination + i),
                            _mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    if (i < values) {
        LinearBlendYuy2(pUpper + i, pLower + i, pDestination + i, (values - i) / 4, weight);
    }
}
