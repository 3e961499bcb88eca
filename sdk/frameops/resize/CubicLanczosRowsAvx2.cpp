// AVX2 forms of the 8-bit cubic and Lanczos passes for four-byte pixels. One
// 256-bit register holds the four elements of a pixel as doubles, so every
// element goes through exactly the plain form's double operations in the
// same order (no FMA: this file is built with -mavx2 and -ffp-contract=off),
// and the results are the plain form's bit for bit. Packed three-byte pixels
// and the Lanczos edge columns take the plain passes. Compiled with -mavx2.
#include "frameops/resize/CubicLanczosPasses.h"

#include <immintrin.h>

#include <cstring>

namespace {

using u8 = std::uint8_t;

constexpr char Z = -128; // a shuffle index that yields 0

// The four bytes of the pixel at p as four doubles (the zero extension takes
// its bytes straight from memory).
__m256d PixelAt(const u8* p) {
    int bytes;
    std::memcpy(&bytes, p, sizeof(bytes));
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
}

struct Coefficients {
    __m256d c1, c2, c3;
};

Coefficients Broadcast(const CubicCoefficients& c) {
    return {_mm256_set1_pd(c.c1), _mm256_set1_pd(c.c2), _mm256_set1_pd(c.c3)};
}

// fm1 + c1 D1 + c2 D2 + c3 D3 with the differences of the plain form.
__m256d Cubic(__m256d fm1, __m256d f0, __m256d f1, __m256d f2, const Coefficients& c) {
    const __m256d d1 = _mm256_sub_pd(f0, fm1);
    const __m256d d2 = _mm256_sub_pd(_mm256_sub_pd(f1, f0), d1);
    const __m256d d3 = _mm256_sub_pd(
        _mm256_add_pd(_mm256_sub_pd(f0, _mm256_mul_pd(_mm256_set1_pd(2.0), f1)), f2), d2);
    return _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(fm1, _mm256_mul_pd(c.c1, d1)), _mm256_mul_pd(c.c2, d2)),
        _mm256_mul_pd(c.c3, d3));
}

// Six weights, broadcast.
struct Six {
    __m256d w0, w1, w2, w3, w4, w5;
};

Six Broadcast6(const float* w) {
    return {_mm256_set1_pd(w[0]), _mm256_set1_pd(w[1]), _mm256_set1_pd(w[2]),
            _mm256_set1_pd(w[3]), _mm256_set1_pd(w[4]), _mm256_set1_pd(w[5])};
}

// w0 v0 + w1 v1 + ... + w5 v5, added in that order.
__m256d Weigh6(const Six& w, __m256d v0, __m256d v1, __m256d v2, __m256d v3, __m256d v4,
               __m256d v5) {
    __m256d sum = _mm256_mul_pd(w.w0, v0);
    sum = _mm256_add_pd(sum, _mm256_mul_pd(w.w1, v1));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(w.w2, v2));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(w.w3, v3));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(w.w4, v4));
    return _mm256_add_pd(sum, _mm256_mul_pd(w.w5, v5));
}

// The output conversion of the plain form: + 0.5000001, clamped to 0..255,
// truncated.
__m128i ToInt(__m256d v) {
    const __m256d x = _mm256_add_pd(v, _mm256_set1_pd(0.5000001));
    return _mm256_cvttpd_epi32(
        _mm256_min_pd(_mm256_max_pd(x, _mm256_setzero_pd()), _mm256_set1_pd(255.0)));
}

__m256d Row4(const float* row, int v) {
    return _mm256_cvtps_pd(_mm_loadu_ps(row + v));
}

// Cubic horizontal for four-byte pixels: every column's four taps are the
// four pixels from the one before it. iStore floats per column (3 or 4);
// a fourth float stored for three channels is overwritten by the next column
// or lands in the work row's spare elements.
void CubicColumns(const u8* s, float* out, int iWidth, const std::int32_t* pColumnOffsets,
                  const float* pColumnWeights, int iStore) {
    for (int j = 0; j < iWidth; ++j, out += iStore) {
        const u8* x = s + pColumnOffsets[j];
        const Coefficients c = Broadcast(CubicCoefficientsOf(pColumnWeights[j]));
        const __m256d v = Cubic(PixelAt(x - 4), PixelAt(x), PixelAt(x + 4), PixelAt(x + 8), c);
        _mm_storeu_ps(out, _mm256_cvtpd_ps(v));
    }
}

// Lanczos horizontal for the inner columns (taps inside the picture): the six
// pixels from two before the column.
void LanczosColumns(const u8* s, float* out, int iWidth, const std::int32_t* pColumnOffsets,
                    const float* pColumnWeights, int iStore) {
    for (int j = 0; j < iWidth; ++j, out += iStore) {
        const u8* x = s + pColumnOffsets[j];
        const Six w = Broadcast6(pColumnWeights + 6 * j);
        _mm_storeu_ps(out,
                      _mm256_cvtpd_ps(Weigh6(w, PixelAt(x - 8), PixelAt(x - 4), PixelAt(x),
                                             PixelAt(x + 4), PixelAt(x + 8), PixelAt(x + 12))));
    }
}

void LanczosFourBytePixels(LanczosHorizontalFn pfnPlain, VX_LANCZOS_H_ARGS, int iStore) {
    // The runs of the plain pass: the edge columns go to it, the inner ones
    // run here.
    int first = 0;
    while (first < iWidth && pColumnOffsets[first] / 4 - 2 < -iRegionX) {
        ++first;
    }
    int end = first;
    while (end < iWidth && pColumnOffsets[end] / 4 + 3 <= iColumnsToEdge - 1) {
        ++end;
    }
    if (first > 0) {
        pfnPlain(pSourceRow, pWorkRow, first, pColumnOffsets, pColumnWeights, iRegionX,
                 iColumnsToEdge, iPixelStep);
    }
    LanczosColumns(static_cast<const u8*>(pSourceRow), pWorkRow + first * iStore, end - first,
                   pColumnOffsets + first, pColumnWeights + 6 * first, iStore == 4 ? 4 : 3);
    if (end < iWidth) {
        pfnPlain(pSourceRow, pWorkRow + end * iStore, iWidth - end, pColumnOffsets + end,
                 pColumnWeights + 6 * end, iRegionX, iColumnsToEdge, iPixelStep);
    }
}

// Rows advanced by iValues floats, for the plain pass to finish a row.
template <int N> void Advance(const float* const* ppRows, int iValues, const float** ppOut) {
    for (int q = 0; q < N; ++q) {
        ppOut[q] = ppRows[q] + iValues;
    }
}

// Twelve values (three groups of four) spread over four pixels whose fourth
// bytes come from old.
__m128i Spread12(__m128i a, __m128i b, __m128i c, __m128i old) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z);
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000U));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, c));
    return _mm_or_si128(_mm_shuffle_epi8(bytes, spread), _mm_and_si128(old, fourth));
}

} // namespace

void CubicHorizontal8uP3Avx2(VX_CUBIC_H_ARGS) {
    if (iPixelStep != 4) {
        CubicHorizontal8uP3(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights,
                            iPixelStep);
        return;
    }
    CubicColumns(static_cast<const u8*>(pSourceRow), pWorkRow, iWidth, pColumnOffsets,
                 pColumnWeights, 3);
}

void CubicHorizontal8uC4Avx2(VX_CUBIC_H_ARGS) {
    (void)iPixelStep;
    CubicColumns(static_cast<const u8*>(pSourceRow), pWorkRow, iWidth, pColumnOffsets,
                 pColumnWeights, 4);
}

void LanczosHorizontal8uP3Avx2(VX_LANCZOS_H_ARGS) {
    if (iPixelStep != 4) {
        LanczosHorizontal8uP3(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights,
                              iRegionX, iColumnsToEdge, iPixelStep);
        return;
    }
    LanczosFourBytePixels(&LanczosHorizontal8uP3, pSourceRow, pWorkRow, iWidth, pColumnOffsets,
                          pColumnWeights, iRegionX, iColumnsToEdge, iPixelStep, 3);
}

void LanczosHorizontal8uC4Avx2(VX_LANCZOS_H_ARGS) {
    LanczosFourBytePixels(&LanczosHorizontal8uC4, pSourceRow, pWorkRow, iWidth, pColumnOffsets,
                          pColumnWeights, iRegionX, iColumnsToEdge, iPixelStep, 4);
}

void CubicBlendRows8uAvx2(VX_CUBIC_BLEND_ARGS) {
    const Coefficients c = Broadcast(CubicCoefficientsOf(t));
    u8* d = static_cast<u8*>(pDestinationRow);
    int v = 0;
    for (; v + 8 <= iCount; v += 8) {
        const __m128i lo = ToInt(Cubic(Row4(ppRows[0], v), Row4(ppRows[1], v), Row4(ppRows[2], v),
                                       Row4(ppRows[3], v), c));
        const __m128i hi = ToInt(Cubic(Row4(ppRows[0], v + 4), Row4(ppRows[1], v + 4),
                                       Row4(ppRows[2], v + 4), Row4(ppRows[3], v + 4), c));
        const __m128i words = _mm_packs_epi32(lo, hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + v), _mm_packus_epi16(words, words));
    }
    if (v < iCount) {
        const float* rest[4];
        Advance<4>(ppRows, v, rest);
        CubicBlendRows8u(rest, d + v, iCount - v, t);
    }
}

void CubicBlendRows8uP3Avx2(VX_CUBIC_BLEND_ARGS) {
    const Coefficients c = Broadcast(CubicCoefficientsOf(t));
    u8* d = static_cast<u8*>(pDestinationRow);
    const auto group = [&](int v) {
        return ToInt(Cubic(Row4(ppRows[0], v), Row4(ppRows[1], v), Row4(ppRows[2], v),
                           Row4(ppRows[3], v), c));
    };
    int p = 0;
    for (; p + 4 <= iCount; p += 4) {
        const int v = 3 * p;
        auto* out = reinterpret_cast<__m128i*>(d + 4 * p);
        _mm_storeu_si128(out, Spread12(group(v), group(v + 4), group(v + 8), _mm_loadu_si128(out)));
    }
    if (p < iCount) {
        const float* rest[4];
        Advance<4>(ppRows, 3 * p, rest);
        CubicBlendRows8uP3(rest, d + 4 * p, iCount - p, t);
    }
}

void LanczosBlendRows8uAvx2(VX_LANCZOS_BLEND_ARGS) {
    const Six weights = Broadcast6(pWeights);
    const auto group = [&](int v) {
        return ToInt(Weigh6(weights, Row4(ppRows[0], v), Row4(ppRows[1], v), Row4(ppRows[2], v),
                            Row4(ppRows[3], v), Row4(ppRows[4], v), Row4(ppRows[5], v)));
    };
    u8* d = static_cast<u8*>(pDestinationRow);
    int v = 0;
    for (; v + 8 <= iCount; v += 8) {
        const __m128i words = _mm_packs_epi32(group(v), group(v + 4));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + v), _mm_packus_epi16(words, words));
    }
    if (v < iCount) {
        const float* rest[6];
        Advance<6>(ppRows, v, rest);
        LanczosBlendRows8u(rest, d + v, iCount - v, pWeights);
    }
}

void LanczosBlendRows8uP3Avx2(VX_LANCZOS_BLEND_ARGS) {
    const Six weights = Broadcast6(pWeights);
    const auto group = [&](int v) {
        return ToInt(Weigh6(weights, Row4(ppRows[0], v), Row4(ppRows[1], v), Row4(ppRows[2], v),
                            Row4(ppRows[3], v), Row4(ppRows[4], v), Row4(ppRows[5], v)));
    };
    u8* d = static_cast<u8*>(pDestinationRow);
    int p = 0;
    for (; p + 4 <= iCount; p += 4) {
        const int v = 3 * p;
        auto* out = reinterpret_cast<__m128i*>(d + 4 * p);
        _mm_storeu_si128(out, Spread12(group(v), group(v + 4), group(v + 8), _mm_loadu_si128(out)));
    }
    if (p < iCount) {
        const float* rest[6];
        Advance<6>(ppRows, 3 * p, rest);
        LanczosBlendRows8uP3(rest, d + 4 * p, iCount - p, pWeights);
    }
}
