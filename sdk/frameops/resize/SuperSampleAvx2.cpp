// AVX2 form of the area-averaging resize for 8-bit pixels of four bytes (three
// or four channels resampled). At a fractional ratio in either direction every
// lane does the plain form's operations in the plain form's order: float
// accumulators, each share added as float(double(sum) + share * double(value)),
// whole rows added in float, the horizontal pass summed in double pixel by
// pixel (in float at a whole horizontal ratio), the store rounded and clamped.
// Whole ratios sum in 32-bit integers, exact in any order. So the plain form's
// bytes, bit for bit. Compiled with -mavx2, without FMA and without
// contraction.
//
// Against the plain form: the vertical pass keeps four pixels of the
// accumulator in registers while it takes every source row of the destination
// row in turn (one store per element instead of a load and a store per row,
// and no zero fill); the horizontal pass reads a column plan made once per
// call, tests no bounds away from the right edge and stores the destination
// pixel directly.
#include "frameops/AlignedMemory.h"
#include "frameops/KernelStatus.h"
#include "frameops/resize/SuperSample.h"

#include <immintrin.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using u8 = std::uint8_t;

// One source row's part in a destination row: a whole row, or a share of one.
struct RowPart {
    const u8* row;
    double share;
    bool whole;
};

// The most parts a destination row can take once its whole rows are taken one
// by one: the partly used row, the whole rows, the next partly used row.
int MostRowParts(double b) {
    return static_cast<int>(std::ceil(b)) + 3;
}

// Not std::min: a template instantiated here would be built with this file's
// flags, and the linker could pick that copy for code that runs anywhere.
int Smaller(int x, int y) {
    return x < y ? x : y;
}

const u8* RowAt(const void* pSource, int iSourceStep, int row) {
    return static_cast<const u8*>(pSource) + static_cast<std::ptrdiff_t>(iSourceStep) * row;
}

// Two pixels' eight elements: acc widened, share times the bytes added,
// narrowed, as the plain form does element by element.
__m256 AddShare8(__m256 acc, __m128i bytes, __m256d share) {
    const __m256i v = _mm256_cvtepu8_epi32(bytes);
    const __m256d lo =
        _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(acc)),
                      _mm256_mul_pd(share, _mm256_cvtepi32_pd(_mm256_castsi256_si128(v))));
    const __m256d hi =
        _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(acc, 1)),
                      _mm256_mul_pd(share, _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1))));
    return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
}

__m128 AddShare4(__m128 acc, __m128i bytes, __m256d share) {
    const __m128i v = _mm_cvtepu8_epi32(bytes);
    return _mm256_cvtpd_ps(
        _mm256_add_pd(_mm256_cvtps_pd(acc), _mm256_mul_pd(share, _mm256_cvtepi32_pd(v))));
}

__m128i Load4(const u8* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

// The vertical pass of one destination row: the parts in order into the
// accumulator row of iColumns pixels. The first part writes what adding to
// zero gives (0 + x is x); no part leaves zeros.
void VerticalPass(const RowPart* parts, int count, float* sum, int iColumns) {
    if (count == 0) {
        std::memset(sum, 0, static_cast<std::size_t>(iColumns) * 4 * sizeof(float));
        return;
    }
    int p = 0;
    for (; p + 4 <= iColumns; p += 4) {
        const std::ptrdiff_t at = std::ptrdiff_t{p} * 4;
        __m256 acc0 = _mm256_setzero_ps();
        __m256 acc1 = _mm256_setzero_ps();
        for (int k = 0; k < count; ++k) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(parts[k].row + at));
            const __m128i bytesHi = _mm_unpackhi_epi64(bytes, bytes);
            if (parts[k].whole) {
                acc0 = _mm256_add_ps(acc0, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)));
                acc1 = _mm256_add_ps(acc1, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytesHi)));
            } else {
                const __m256d share = _mm256_set1_pd(parts[k].share);
                acc0 = AddShare8(acc0, bytes, share);
                acc1 = AddShare8(acc1, bytesHi, share);
            }
        }
        _mm256_storeu_ps(sum + at, acc0);
        _mm256_storeu_ps(sum + at + 8, acc1);
    }
    for (; p < iColumns; ++p) {
        const std::ptrdiff_t at = std::ptrdiff_t{p} * 4;
        __m128 acc = _mm_setzero_ps();
        for (int k = 0; k < count; ++k) {
            const __m128i bytes = Load4(parts[k].row + at);
            if (parts[k].whole) {
                acc = _mm_add_ps(acc, _mm_cvtepi32_ps(_mm_cvtepu8_epi32(bytes)));
            } else {
                acc = AddShare4(acc, bytes, _mm256_set1_pd(parts[k].share));
            }
        }
        _mm_storeu_ps(sum + at, acc);
    }
}

// The vertical pass of whole ratios with 32-bit integer sums (exact, so
// any order of the additions gives the plain form's sums).
void VerticalPassInteger(const RowPart* parts, int count, std::int32_t* sum, int iColumns) {
    if (count == 0) {
        std::memset(sum, 0, static_cast<std::size_t>(iColumns) * 4 * sizeof(std::int32_t));
        return;
    }
    int p = 0;
    for (; p + 4 <= iColumns; p += 4) {
        const std::ptrdiff_t at = std::ptrdiff_t{p} * 4;
        __m256i acc0 = _mm256_setzero_si256();
        __m256i acc1 = _mm256_setzero_si256();
        for (int k = 0; k < count; ++k) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(parts[k].row + at));
            acc0 = _mm256_add_epi32(acc0, _mm256_cvtepu8_epi32(bytes));
            acc1 = _mm256_add_epi32(acc1, _mm256_cvtepu8_epi32(_mm_unpackhi_epi64(bytes, bytes)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + at), acc0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + at + 8), acc1);
    }
    for (; p < iColumns; ++p) {
        const std::ptrdiff_t at = std::ptrdiff_t{p} * 4;
        __m128i acc = _mm_setzero_si128();
        for (int k = 0; k < count; ++k) {
            acc = _mm_add_epi32(acc, _mm_cvtepu8_epi32(Load4(parts[k].row + at)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + at), acc);
    }
}

// The destination pixel of a sum widened to double: sum * s + 0.5 clamped
// to 0..255 and truncated; the fourth byte kept when only three channels are
// resampled.
void StorePixel(__m256d total, __m256d scale, u8* d, std::uint32_t keep) {
    const __m256d scaled = _mm256_add_pd(_mm256_mul_pd(total, scale), _mm256_set1_pd(0.5));
    const __m256d clamped =
        _mm256_min_pd(_mm256_max_pd(scaled, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
    const __m128i v = _mm256_cvttpd_epi32(clamped);
    const __m128i packed = _mm_packus_epi16(_mm_packus_epi32(v, v), v);
    std::uint32_t out = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
    if (keep != 0) {
        std::uint32_t old;
        std::memcpy(&old, d, 4);
        out = (out & ~keep) | (old & keep);
    }
    std::memcpy(d, &out, 4);
}

__m256d Pixel(const float* sum, int p) {
    return _mm256_cvtps_pd(_mm_loadu_ps(sum + std::ptrdiff_t{p} * 4));
}

// A pixel past the accumulated columns counts as zero.
__m256d PixelOrZero(const float* sum, int p, int iColumns) {
    return p < iColumns ? Pixel(sum, p) : _mm256_setzero_pd();
}

// The horizontal pass at a fractional ratio, with the store.
void HorizontalFractional(const float* sum, const SuperSampleColumn* plan, int iColumns,
                          int iDestinationWidth, int wholeA, __m256d scale, u8* d,
                          std::uint32_t keep) {
    {
        // Column 0: the whole pixels from zero, then the partly used one.
        __m256d total = _mm256_setzero_pd();
        for (int p = 0; p < wholeA; ++p) {
            total = _mm256_add_pd(total, PixelOrZero(sum, p, iColumns));
        }
        total = _mm256_add_pd(
            total, _mm256_mul_pd(PixelOrZero(sum, wholeA, iColumns), _mm256_set1_pd(plan[0].f)));
        StorePixel(_mm256_cvtps_pd(_mm256_cvtpd_ps(total)), scale, d, keep);
    }
    for (int j = 1; j < iDestinationWidth; ++j) {
        const SuperSampleColumn& c = plan[j];
        __m256d total;
        if (c.partly + c.g + 1 < iColumns) {
            total = _mm256_mul_pd(Pixel(sum, c.partly), _mm256_set1_pd(c.t));
            for (int p = c.partly + 1; p <= c.partly + c.g; ++p) {
                total = _mm256_add_pd(total, Pixel(sum, p));
            }
            if (c.bLast != 0) {
                total = _mm256_add_pd(
                    total, _mm256_mul_pd(Pixel(sum, c.partly + c.g + 1), _mm256_set1_pd(c.f)));
            }
        } else {
            total = _mm256_mul_pd(PixelOrZero(sum, c.partly, iColumns), _mm256_set1_pd(c.t));
            for (int p = c.partly + 1; p <= c.partly + c.g; ++p) {
                total = _mm256_add_pd(total, PixelOrZero(sum, p, iColumns));
            }
            if (c.bLast != 0) {
                total = _mm256_add_pd(total,
                                      _mm256_mul_pd(PixelOrZero(sum, c.partly + c.g + 1, iColumns),
                                                    _mm256_set1_pd(c.f)));
            }
        }
        StorePixel(_mm256_cvtps_pd(_mm256_cvtpd_ps(total)), scale, d + std::ptrdiff_t{j} * 4, keep);
    }
}

// The horizontal pass at a whole ratio: float sums from zero, in pixel order.
void HorizontalWhole(const float* sum, int iColumns, int iDestinationWidth, int wholeA,
                     __m256d scale, u8* d, std::uint32_t keep) {
    for (int j = 0; j < iDestinationWidth; ++j) {
        const int first = j * wholeA;
        const int last = Smaller(first + wholeA, iColumns);
        __m128 total = _mm_setzero_ps();
        for (int p = first; p < last; ++p) {
            total = _mm_add_ps(total, _mm_loadu_ps(sum + std::ptrdiff_t{p} * 4));
        }
        StorePixel(_mm256_cvtps_pd(total), scale, d + std::ptrdiff_t{j} * 4, keep);
    }
}

// The same with 32-bit integer sums, below 2^31 here.
void HorizontalWholeInteger(const std::int32_t* sum, int iColumns, int iDestinationWidth,
                            int wholeA, __m256d scale, u8* d, std::uint32_t keep) {
    for (int j = 0; j < iDestinationWidth; ++j) {
        const int first = j * wholeA;
        const int last = Smaller(first + wholeA, iColumns);
        __m128i total = _mm_setzero_si128();
        for (int p = first; p < last; ++p) {
            total = _mm_add_epi32(total, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                             sum + std::ptrdiff_t{p} * 4)));
        }
        StorePixel(_mm256_cvtepi32_pd(total), scale, d + std::ptrdiff_t{j} * 4, keep);
    }
}

int SuperSample8uQuad(const void* pSource, void* pDestination, int iSourceStep,
                      int iDestinationStep, int iColumns, int iDestinationWidth,
                      int iDestinationHeight, double a, double b, double s, int iClass, int iRows,
                      int iChannels) {
    const std::int64_t elements = std::int64_t{iColumns} * 4;
    const bool bColumnsWhole = (iClass & 2) == 0;
    // The accumulator row (as the plain form asks for it), then the row
    // parts and the column plan in one block.
    const std::int64_t partWords =
        (std::int64_t{MostRowParts(b)} * std::int64_t{sizeof(RowPart)} + 3) / 4;
    const std::int64_t planWords =
        bColumnsWhole
            ? 0
            : (std::int64_t{iDestinationWidth} * std::int64_t{sizeof(SuperSampleColumn)} + 3) / 4;
    const std::int64_t sumWords = (elements + 7) / 8 * 8;
    const std::int64_t words = sumWords + partWords + planWords + 2;
    if (elements <= 0 || words * 4 > INT_MAX) {
        return KernelNoMemory;
    }
    std::int32_t* block = AlignedMalloc32(static_cast<int>(words));
    if (block == nullptr) {
        return KernelNoMemory;
    }
    float* sum = reinterpret_cast<float*>(block);
    // Both records need 8-byte alignment; the block is 32-byte aligned.
    auto* parts = reinterpret_cast<RowPart*>(block + sumWords);
    auto* plan = reinterpret_cast<SuperSampleColumn*>(block + sumWords + (partWords + 1) / 2 * 2);

    const int wholeA = static_cast<int>(a);
    if (!bColumnsWhole) {
        SuperSampleColumns(a, iDestinationWidth, plan);
    }
    const __m256d scale = _mm256_set1_pd(s);
    const std::uint32_t keep = iChannels == 3 ? 0xFF000000u : 0u;

    SuperSampleRows rows(b, iClass, iRows);
    for (int i = 0; i < iDestinationHeight; ++i) {
        // The plain kernel's parts, whole rows taken one by one.
        SuperSampleRowPart taken[SuperSampleRows::kMostParts];
        const int taking = rows.Next(taken);
        int count = 0;
        for (int k = 0; k < taking; ++k) {
            const SuperSampleRowPart& t = taken[k];
            if (t.count == 0) {
                parts[count++] = {RowAt(pSource, iSourceStep, t.row), t.share, false};
            }
            for (int r = 0; r < t.count; ++r) {
                parts[count++] = {RowAt(pSource, iSourceStep, t.row + r), 0.0, true};
            }
        }
        auto* d =
            static_cast<u8*>(pDestination) + static_cast<std::ptrdiff_t>(iDestinationStep) * i;
        if (iClass == 0) {
            VerticalPassInteger(parts, count, block, iColumns);
            HorizontalWholeInteger(block, iColumns, iDestinationWidth, wholeA, scale, d, keep);
            continue;
        }
        VerticalPass(parts, count, sum, iColumns);
        if (bColumnsWhole) {
            HorizontalWhole(sum, iColumns, iDestinationWidth, wholeA, scale, d, keep);
        } else {
            HorizontalFractional(sum, plan, iColumns, iDestinationWidth, wholeA, scale, d, keep);
        }
    }
    AlignedFree(block);
    return KernelOk;
}

// Whole ratios whose sums could reach 2^31 (a widening of signed lanes) take
// the plain kernel; the plain form's 32-bit sums go to 2^32, its 64-bit ones
// beyond.
bool IntegerSumsFit(int iClass, double a, double b) {
    return iClass != 0 || a * b * 255.0 < 2147483648.0;
}

} // namespace

int SuperSample8uP3Avx2(VX_SUPERSAMPLE_ARGS) {
    if (iPixelStep != 4 || !IntegerSumsFit(iClass, a, b)) {
        return SuperSample8uP3(pSource, pDestination, iSourceStep, iDestinationStep, iColumns,
                               iDestinationWidth, iDestinationHeight, a, b, s, iPixelStep, iClass,
                               iRows);
    }
    return SuperSample8uQuad(pSource, pDestination, iSourceStep, iDestinationStep, iColumns,
                             iDestinationWidth, iDestinationHeight, a, b, s, iClass, iRows, 3);
}

int SuperSample8uC4Avx2(VX_SUPERSAMPLE_ARGS) {
    if (!IntegerSumsFit(iClass, a, b)) {
        return SuperSample8uC4(pSource, pDestination, iSourceStep, iDestinationStep, iColumns,
                               iDestinationWidth, iDestinationHeight, a, b, s, iPixelStep, iClass,
                               iRows);
    }
    return SuperSample8uQuad(pSource, pDestination, iSourceStep, iDestinationStep, iColumns,
                             iDestinationWidth, iDestinationHeight, a, b, s, iClass, iRows, 4);
}
