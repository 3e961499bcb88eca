// SSE2 forms of the 8-bit linear passes and the driver that uses them. The
// samples (8-bit, or Q6 values up to 16320) and the Q14 weights (up to 16384)
// fit PMADDWD's signed 16-bit operands and every sum fits 32 bits, so the
// results are the plain form's bit for bit. Compiled with -msse2.
#include "frameops/resize/LinearPasses.h"
#include "frameops/resize/ResizeRowKernels.h"

#include <emmintrin.h>

#include <cstring>

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

// The (left, right) Q14 pair of column j in all four 32-bit lanes.
__m128i PairWeights(const u16* weights, int j) {
    int pair;
    std::memcpy(&pair, weights + 2 * j, sizeof(pair));
    return _mm_set1_epi32(pair);
}

// One destination column of a four-byte pixel: the four elements of the
// pixel at s and of the one after it, weighed; (a w0 + b w1 + 128) >> 8 in
// four 32-bit lanes.
__m128i Column(const u8* s, __m128i weights) {
    const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
    // a0 b0 a1 b1 a2 b2 a3 b3, widened to 16 bits.
    const __m128i pairs =
        _mm_unpacklo_epi8(_mm_unpacklo_epi8(p, _mm_srli_si128(p, 4)), _mm_setzero_si128());
    return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), _mm_set1_epi32(128)), 8);
}

// Eight blended values (U (16384 - f) + L f + 524288) >> 20 as 16-bit lanes.
__m128i Blend8(const u16* up, const u16* lo, __m128i weights) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo));
    const __m128i round = _mm_set1_epi32(524288);
    const __m128i l =
        _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights), round), 20);
    const __m128i h =
        _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights), round), 20);
    return _mm_packs_epi32(l, h);
}

__m128i RowWeights(const void* pRowWeight) {
    const unsigned f = *static_cast<const u16*>(pRowWeight);
    return _mm_set1_epi32(static_cast<int>((f << 16) | (16384U - f)));
}

// Lanes 0 to 2 of a and 4 to 6 of b (16-bit lanes).
__m128i ThreeAndThree(__m128i a, __m128i b) {
    const __m128i first = _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1);
    const __m128i second = _mm_set_epi16(0, -1, -1, -1, 0, 0, 0, 0);
    return _mm_or_si128(_mm_and_si128(a, first), _mm_and_si128(b, second));
}

} // namespace

void LinearHorizontal8uP3Sse2(const void* pSourceRow, void* pWorkRow, int iWidth,
                              const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                              int iPixelStep) {
    if (iPixelStep != 4) {
        // Packed three-byte pixels: an eight-byte load could leave the picture.
        LinearHorizontal8uP3(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights,
                             iPixelStep);
        return;
    }
    const u8* s = static_cast<const u8*>(pSourceRow);
    u16* out = static_cast<u16*>(pWorkRow);
    const u16* w = static_cast<const u16*>(pColumnWeights);
    const __m128i firstThree = _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1);
    int j = 0;
    for (; j + 2 <= iWidth; j += 2, out += 6) {
        const __m128i v = _mm_packs_epi32(Column(s + pColumnOffsets[j], PairWeights(w, j)),
                                          Column(s + pColumnOffsets[j + 1], PairWeights(w, j + 1)));
        // B G R of both columns packed; the two lanes after them are scratch
        // that the next columns (or the row's spare elements) take.
        const __m128i packed = _mm_or_si128(_mm_and_si128(v, firstThree),
                                            _mm_andnot_si128(firstThree, _mm_srli_si128(v, 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
    }
    if (j < iWidth) {
        LinearHorizontal8uP3(s, out, iWidth - j, pColumnOffsets + j, w + 2 * j, iPixelStep);
    }
}

void LinearHorizontal8uC4Sse2(const void* pSourceRow, void* pWorkRow, int iWidth,
                              const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                              int iPixelStep) {
    const u8* s = static_cast<const u8*>(pSourceRow);
    u16* out = static_cast<u16*>(pWorkRow);
    const u16* w = static_cast<const u16*>(pColumnWeights);
    int j = 0;
    for (; j + 2 <= iWidth; j += 2, out += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_packs_epi32(Column(s + pColumnOffsets[j], PairWeights(w, j)),
                                         Column(s + pColumnOffsets[j + 1], PairWeights(w, j + 1))));
    }
    if (j < iWidth) {
        LinearHorizontal8uC4(s, out, iWidth - j, pColumnOffsets + j, w + 2 * j, iPixelStep);
    }
}

void LinearBlendRows8uSse2(const void* pUpper, const void* pLower, void* pDestinationRow,
                           int iCount, const void* pRowWeight) {
    const u16* up = static_cast<const u16*>(pUpper);
    const u16* lo = static_cast<const u16*>(pLower);
    u8* d = static_cast<u8*>(pDestinationRow);
    const __m128i weights = RowWeights(pRowWeight);
    int i = 0;
    for (; i + 16 <= iCount; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_packus_epi16(Blend8(up + i, lo + i, weights),
                                          Blend8(up + i + 8, lo + i + 8, weights)));
    }
    if (i < iCount) {
        LinearBlendRows8u(up + i, lo + i, d + i, iCount - i, pRowWeight);
    }
}

void LinearBlendRows8uP3Sse2(const void* pUpper, const void* pLower, void* pDestinationRow,
                             int iCount, const void* pRowWeight) {
    const u16* up = static_cast<const u16*>(pUpper);
    const u16* lo = static_cast<const u16*>(pLower);
    u8* d = static_cast<u8*>(pDestinationRow);
    const __m128i weights = RowWeights(pRowWeight);
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000U));
    int p = 0;
    // Four pixels per step: twelve values in, four 4-byte pixels out. The
    // sixteen values read reach at most four past the row's last value, into
    // the work row's spare elements; those lanes are discarded.
    for (; p + 4 <= iCount; p += 4) {
        const __m128i v0 = Blend8(up + 3 * p, lo + 3 * p, weights);         // values 0-7
        const __m128i v1 = Blend8(up + 3 * p + 8, lo + 3 * p + 8, weights); // values 8-15
        // Pixels 0 and 1: values 0-2 and 3-5; pixels 2 and 3: 6-8 and 9-11.
        const __m128i p01 = ThreeAndThree(v0, _mm_slli_si128(v0, 2));
        const __m128i p23 = ThreeAndThree(
            _mm_or_si128(_mm_srli_si128(v0, 12), _mm_slli_si128(v1, 4)), _mm_slli_si128(v1, 6));
        const __m128i colour = _mm_packus_epi16(p01, p23);
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * p));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(d + 4 * p),
            _mm_or_si128(_mm_andnot_si128(fourth, colour), _mm_and_si128(old, fourth)));
    }
    if (p < iCount) {
        LinearBlendRows8uP3(up + 3 * p, lo + 3 * p, d + 4 * p, iCount - p, pRowWeight);
    }
}

void LinearRow8uPnSse2(VX_LINEAR_ROW_ARGS) {
    RunLinearRowPn(&LinearHorizontal8uP3Sse2, &LinearHorizontal8uC4Sse2, &LinearBlendRows8uSse2,
                   &LinearBlendRows8uP3Sse2, 1, 2, pSource, pDestination, iSourceStep,
                   iDestinationStep, iDestinationWidth, iDestinationHeight, pRowOffsets,
                   pColumnOffsets, pRowWeights, pColumnWeights, pWorkA, pWorkB, iPixelStep,
                   iChannels);
}
