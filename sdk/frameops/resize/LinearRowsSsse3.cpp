// SSSE3 forms of the 8-bit linear passes for four-byte pixels: byte shuffles
// gather each column's neighbours and pack the three colour values, four
// columns (or four pixels) per step. Same arithmetic as the SSE2 forms, so
// the results are the plain form's bit for bit. Compiled with -mssse3.
#include "frameops/resize/LinearPasses.h"
#include "frameops/resize/ResizeRowKernels.h"

#include <tmmintrin.h>

#include <cstring>

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

constexpr char Z = -128; // a shuffle index that yields 0

__m128i Load64(const void* p) {
    return _mm_loadl_epi64(static_cast<const __m128i*>(p));
}

// The eight bytes at each of two columns' offsets: the pixel and the next.
__m128i TwoColumns(const u8* s, const std::int32_t* offsets, int j) {
    return _mm_unpacklo_epi64(Load64(s + offsets[j]), Load64(s + offsets[j + 1]));
}

__m128i Weigh(__m128i pairs, __m128i weights) {
    return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), _mm_set1_epi32(128)), 8);
}

// Four columns: B G R A of each as 16-bit values, columns j, j + 1 in the
// first register and j + 2, j + 3 in the second.
inline __attribute__((always_inline)) void FourColumns(const u8* s, const std::int32_t* offsets,
                                                       const u16* w, int j, __m128i* v01,
                                                       __m128i* v23) {
    // Widened (left, right) pairs of the four elements of the first (second)
    // column of a TwoColumns register.
    const __m128i first = _mm_setr_epi8(0, Z, 4, Z, 1, Z, 5, Z, 2, Z, 6, Z, 3, Z, 7, Z);
    const __m128i second = _mm_setr_epi8(8, Z, 12, Z, 9, Z, 13, Z, 10, Z, 14, Z, 11, Z, 15, Z);
    const __m128i x01 = TwoColumns(s, offsets, j);
    const __m128i x23 = TwoColumns(s, offsets, j + 2);
    const __m128i weights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 2 * j));
    *v01 = _mm_packs_epi32(Weigh(_mm_shuffle_epi8(x01, first), _mm_shuffle_epi32(weights, 0x00)),
                           Weigh(_mm_shuffle_epi8(x01, second), _mm_shuffle_epi32(weights, 0x55)));
    *v23 = _mm_packs_epi32(Weigh(_mm_shuffle_epi8(x23, first), _mm_shuffle_epi32(weights, 0xAA)),
                           Weigh(_mm_shuffle_epi8(x23, second), _mm_shuffle_epi32(weights, 0xFF)));
}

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

} // namespace

void LinearHorizontal8uP3Ssse3(const void* pSourceRow, void* pWorkRow, int iWidth,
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
    // B G R of two columns into lanes 0 to 5; lanes 6 and 7 are scratch that
    // the next store (or the row's spare elements) takes.
    const __m128i threeOfFour = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, Z, Z, Z, Z);
    int j = 0;
    for (; j + 4 <= iWidth; j += 4, out += 12) {
        __m128i v01, v23;
        FourColumns(s, pColumnOffsets, w, j, &v01, &v23);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v01, threeOfFour));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 6), _mm_shuffle_epi8(v23, threeOfFour));
    }
    if (j < iWidth) {
        LinearHorizontal8uP3(s, out, iWidth - j, pColumnOffsets + j, w + 2 * j, iPixelStep);
    }
}

void LinearHorizontal8uC4Ssse3(const void* pSourceRow, void* pWorkRow, int iWidth,
                               const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                               int iPixelStep) {
    const u8* s = static_cast<const u8*>(pSourceRow);
    u16* out = static_cast<u16*>(pWorkRow);
    const u16* w = static_cast<const u16*>(pColumnWeights);
    int j = 0;
    for (; j + 4 <= iWidth; j += 4, out += 16) {
        __m128i v01, v23;
        FourColumns(s, pColumnOffsets, w, j, &v01, &v23);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v01);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), v23);
    }
    if (j < iWidth) {
        LinearHorizontal8uC4(s, out, iWidth - j, pColumnOffsets + j, w + 2 * j, iPixelStep);
    }
}

void LinearBlendRows8uP3Ssse3(const void* pUpper, const void* pLower, void* pDestinationRow,
                              int iCount, const void* pRowWeight) {
    const u16* up = static_cast<const u16*>(pUpper);
    const u16* lo = static_cast<const u16*>(pLower);
    u8* d = static_cast<u8*>(pDestinationRow);
    const unsigned f = *static_cast<const u16*>(pRowWeight);
    const __m128i weights = _mm_set1_epi32(static_cast<int>((f << 16) | (16384U - f)));
    // Twelve colour bytes spread over four pixels; the fourth bytes come
    // from the destination.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z);
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000U));
    int p = 0;
    // The sixteen values read reach at most four past the row's last value,
    // into the work row's spare elements; those lanes are discarded.
    for (; p + 4 <= iCount; p += 4) {
        const __m128i values = _mm_packus_epi16(Blend8(up + 3 * p, lo + 3 * p, weights),
                                                Blend8(up + 3 * p + 8, lo + 3 * p + 8, weights));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * p));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(d + 4 * p),
            _mm_or_si128(_mm_shuffle_epi8(values, spread), _mm_and_si128(old, fourth)));
    }
    if (p < iCount) {
        LinearBlendRows8uP3(up + 3 * p, lo + 3 * p, d + 4 * p, iCount - p, pRowWeight);
    }
}

void LinearRow8uPnSsse3(VX_LINEAR_ROW_ARGS) {
    RunLinearRowPn(&LinearHorizontal8uP3Ssse3, &LinearHorizontal8uC4Ssse3, &LinearBlendRows8uSse2,
                   &LinearBlendRows8uP3Ssse3, 1, 2, pSource, pDestination, iSourceStep,
                   iDestinationStep, iDestinationWidth, iDestinationHeight, pRowOffsets,
                   pColumnOffsets, pRowWeights, pColumnWeights, pWorkA, pWorkB, iPixelStep,
                   iChannels);
}
