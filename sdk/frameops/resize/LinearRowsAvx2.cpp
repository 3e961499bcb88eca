// AVX2 forms of the 8-bit linear passes for four-byte pixels: the SSSE3
// forms' shuffles and PMADDWD arithmetic on eight columns (or eight pixels)
// per step, the column pairs fetched by plain or masked loads, or gathers,
// as a plan made once per picture says. Same operands and sums, so the plain
// form's results bit for bit. Packed three-byte pixels take the plain loop.
// Compiled with -mavx2, without FMA.
#include "frameops/resize/LinearPasses.h"
#include "frameops/resize/ResizeRowKernels.h"

#include <immintrin.h>

#include <vector>

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

constexpr char Z = -128; // a shuffle index that yields 0

__m256i Lanes(__m128i control) {
    return _mm256_broadcastsi128_si256(control);
}

__m256i Weigh(__m256i pairs, __m256i weights) {
    return _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(pairs, weights), _mm256_set1_epi32(128)), 8);
}

// How the pass reads the column pairs of four columns j to j + 3 (each
// column's pixel and the next), lane 0 to hold columns j, j + 1 and lane 1
// columns j + 2, j + 3, as a gather of the eight bytes at their offsets
// fetches them. Columns that lie close together are read without the gather:
// a reduction to half puts them eight bytes apart, which one load reads as
// they are; columns within 32 bytes of the first (reductions down to half
// size, and every enlargement) are read with one masked load that stops at
// the last column's pair and put in place by a permute. Neither reads a byte
// outside the span the gather reads. Every source row of a picture has the
// same columns, so the reads, the permutes and the weights in the order the
// arithmetic takes them are worked out once per picture.
enum class Read : std::int32_t { Whole, Masked, Gather };

struct alignas(32) Group {
    __m256i order;      // Masked: the permute; Gather: the four offsets (low half)
    __m256i mask;       // Masked: the dwords to load
    __m256i w0, w1;     // the weights of columns j, j + 2 and of j + 1, j + 3
    std::int32_t first; // the offset of column j's pixel
    Read read;
};

struct ColumnPlan {
    std::vector<Group> groups; // one per four columns
    const std::int32_t* offsets;
    const u16* weights;
};

// From kLoadMasks + 8 - n: the mask of a load of the first n dwords.
constexpr std::int32_t kLoadMasks[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

Group PlanGroup(const std::int32_t* offsets, const u16* w, int j) {
    Group g{};
    const __m128i index = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + j));
    g.first = offsets[j];
    const std::int32_t span = offsets[j + 3] - g.first;
    const __m128i from = _mm_sub_epi32(index, _mm_set1_epi32(g.first));
    if (span == 24 &&
        _mm_movemask_epi8(_mm_cmpeq_epi32(from, _mm_setr_epi32(0, 8, 16, 24))) == 0xFFFF) {
        g.read = Read::Whole;
    } else if (span >= 0 && span <= 24) {
        // The dwords from the first column's pixel to the last one's pair,
        // then (d_i, d_i + 1) per 64-bit lane, d_i the dword of column i's
        // pixel.
        g.read = Read::Masked;
        g.mask =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLoadMasks + 8 - (span / 4 + 2)));
        g.order = _mm256_add_epi32(
            _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(_mm_srli_epi32(from, 2)),
                                        _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)),
            _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1));
    } else {
        g.read = Read::Gather;
        g.order = _mm256_castsi128_si256(index);
    }
    // The (left, right) pairs of columns j .. j + 3 in 32-bit lanes 0 to 3.
    const __m256i pairs =
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 2 * j)));
    g.w0 = _mm256_permutevar8x32_epi32(pairs, _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2));
    g.w1 = _mm256_permutevar8x32_epi32(pairs, _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3));
    return g;
}

void MakePlan(ColumnPlan& plan, const std::int32_t* offsets, const void* weights, int width) {
    plan.offsets = offsets;
    plan.weights = static_cast<const u16*>(weights);
    plan.groups.clear();
    plan.groups.reserve(static_cast<std::size_t>(width / 4));
    for (int j = 0; j + 4 <= width; j += 4) {
        plan.groups.push_back(PlanGroup(offsets, plan.weights, j));
    }
}

// Four columns filtered: B G R A of each as 16-bit values, in column order.
[[gnu::always_inline]] inline __m256i FourColumns(const u8* s, const Group& g) {
    const __m256i first = Lanes(_mm_setr_epi8(0, Z, 4, Z, 1, Z, 5, Z, 2, Z, 6, Z, 3, Z, 7, Z));
    const __m256i second =
        Lanes(_mm_setr_epi8(8, Z, 12, Z, 9, Z, 13, Z, 10, Z, 14, Z, 11, Z, 15, Z));
    __m256i x;
    if (g.read == Read::Whole) {
        x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + g.first));
    } else if (g.read == Read::Masked) {
        x = _mm256_permutevar8x32_epi32(
            _mm256_maskload_epi32(reinterpret_cast<const int*>(s + g.first), g.mask), g.order);
    } else {
        x = _mm256_i32gather_epi64(reinterpret_cast<const long long*>(s),
                                   _mm256_castsi256_si128(g.order), 1);
    }
    return _mm256_packs_epi32(Weigh(_mm256_shuffle_epi8(x, first), g.w0),
                              Weigh(_mm256_shuffle_epi8(x, second), g.w1));
}

__m256i Blend16(const u16* up, const u16* lo, __m256i weights) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(up));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo));
    const __m256i round = _mm256_set1_epi32(524288);
    const __m256i l = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), weights), round), 20);
    const __m256i h = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), weights), round), 20);
    return _mm256_packs_epi32(l, h);
}

__m256i RowWeights(const void* pRowWeight) {
    const unsigned f = *static_cast<const u16*>(pRowWeight);
    return _mm256_set1_epi32(static_cast<int>((f << 16) | (16384U - f)));
}

// 32 values of two blends as bytes in order.
__m256i Bytes32(const u16* up, const u16* lo, __m256i weights) {
    const __m256i packed =
        _mm256_packus_epi16(Blend16(up, lo, weights), Blend16(up + 16, lo + 16, weights));
    return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
}

} // namespace

namespace {

void PlannedHorizontal8uP3(const void* pSourceRow, void* pWorkRow, int iWidth,
                           const std::int32_t* /*pColumnOffsets*/, const void* pPlan,
                           int iPixelStep) {
    const ColumnPlan& plan = *static_cast<const ColumnPlan*>(pPlan);
    const u8* s = static_cast<const u8*>(pSourceRow);
    u16* out = static_cast<u16*>(pWorkRow);
    // B G R of two columns into 16-bit lanes 0 to 5 of each 128-bit lane;
    // lanes 6 and 7 are scratch that the next store (or the row's spare
    // elements) takes.
    const __m256i threeOfFour =
        Lanes(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, Z, Z, Z, Z));
    for (const Group& g : plan.groups) {
        const __m256i v = _mm256_shuffle_epi8(FourColumns(s, g), threeOfFour);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 6), _mm256_extracti128_si256(v, 1));
        out += 12;
    }
    const int j = 4 * static_cast<int>(plan.groups.size());
    if (j < iWidth) {
        LinearHorizontal8uP3(s, out, iWidth - j, plan.offsets + j, plan.weights + 2 * j,
                             iPixelStep);
    }
}

void PlannedHorizontal8uC4(const void* pSourceRow, void* pWorkRow, int iWidth,
                           const std::int32_t* /*pColumnOffsets*/, const void* pPlan,
                           int iPixelStep) {
    const ColumnPlan& plan = *static_cast<const ColumnPlan*>(pPlan);
    const u8* s = static_cast<const u8*>(pSourceRow);
    u16* out = static_cast<u16*>(pWorkRow);
    for (const Group& g : plan.groups) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), FourColumns(s, g));
        out += 16;
    }
    const int j = 4 * static_cast<int>(plan.groups.size());
    if (j < iWidth) {
        LinearHorizontal8uC4(s, out, iWidth - j, plan.offsets + j, plan.weights + 2 * j,
                             iPixelStep);
    }
}

} // namespace

void LinearHorizontal8uP3Avx2(const void* pSourceRow, void* pWorkRow, int iWidth,
                              const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                              int iPixelStep) {
    if (iPixelStep != 4) {
        // Packed three-byte pixels: an eight-byte load could leave the picture.
        LinearHorizontal8uP3(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights,
                             iPixelStep);
        return;
    }
    ColumnPlan plan;
    MakePlan(plan, pColumnOffsets, pColumnWeights, iWidth);
    PlannedHorizontal8uP3(pSourceRow, pWorkRow, iWidth, pColumnOffsets, &plan, iPixelStep);
}

void LinearHorizontal8uC4Avx2(const void* pSourceRow, void* pWorkRow, int iWidth,
                              const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                              int iPixelStep) {
    ColumnPlan plan;
    MakePlan(plan, pColumnOffsets, pColumnWeights, iWidth);
    PlannedHorizontal8uC4(pSourceRow, pWorkRow, iWidth, pColumnOffsets, &plan, iPixelStep);
}

void LinearBlendRows8uAvx2(const void* pUpper, const void* pLower, void* pDestinationRow,
                           int iCount, const void* pRowWeight) {
    const u16* up = static_cast<const u16*>(pUpper);
    const u16* lo = static_cast<const u16*>(pLower);
    u8* d = static_cast<u8*>(pDestinationRow);
    const __m256i weights = RowWeights(pRowWeight);
    int i = 0;
    for (; i + 32 <= iCount; i += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), Bytes32(up + i, lo + i, weights));
    }
    if (i < iCount) {
        LinearBlendRows8u(up + i, lo + i, d + i, iCount - i, pRowWeight);
    }
}

void LinearBlendRows8uP3Avx2(const void* pUpper, const void* pLower, void* pDestinationRow,
                             int iCount, const void* pRowWeight) {
    const u16* up = static_cast<const u16*>(pUpper);
    const u16* lo = static_cast<const u16*>(pLower);
    u8* d = static_cast<u8*>(pDestinationRow);
    const __m256i weights = RowWeights(pRowWeight);
    // Bytes 0-11 to lane 0, 12-23 to lane 1, then spread over four pixels per
    // lane; the fourth bytes come from the destination.
    const __m256i halves = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i spread = Lanes(_mm_setr_epi8(0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z));
    const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000U));
    int p = 0;
    // Eight pixels per step: the 32 values read reach at most eight past the
    // row's last value, into the work row's spare elements; those lanes are
    // discarded.
    for (; p + 8 <= iCount; p += 8) {
        const __m256i values = Bytes32(up + 3 * p, lo + 3 * p, weights);
        const __m256i colour =
            _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(values, halves), spread);
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * p));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * p),
                            _mm256_or_si256(colour, _mm256_and_si256(old, fourth)));
    }
    if (p < iCount) {
        LinearBlendRows8uP3(up + 3 * p, lo + 3 * p, d + 4 * p, iCount - p, pRowWeight);
    }
}

void LinearRow8uPnAvx2(VX_LINEAR_ROW_ARGS) {
    if (iPixelStep == 4) {
        // Four-byte pixels: the column plan is made once for all the rows and
        // reaches the passes in place of the column weights.
        ColumnPlan plan;
        MakePlan(plan, pColumnOffsets, pColumnWeights, iDestinationWidth);
        RunLinearRowPn(&PlannedHorizontal8uP3, &PlannedHorizontal8uC4, &LinearBlendRows8uAvx2,
                       &LinearBlendRows8uP3Avx2, 1, 2, pSource, pDestination, iSourceStep,
                       iDestinationStep, iDestinationWidth, iDestinationHeight, pRowOffsets,
                       pColumnOffsets, pRowWeights, &plan, pWorkA, pWorkB, iPixelStep, iChannels);
        return;
    }
    RunLinearRowPn(&LinearHorizontal8uP3Avx2, &LinearHorizontal8uC4Avx2, &LinearBlendRows8uAvx2,
                   &LinearBlendRows8uP3Avx2, 1, 2, pSource, pDestination, iSourceStep,
                   iDestinationStep, iDestinationWidth, iDestinationHeight, pRowOffsets,
                   pColumnOffsets, pRowWeights, pColumnWeights, pWorkA, pWorkB, iPixelStep,
                   iChannels);
}
