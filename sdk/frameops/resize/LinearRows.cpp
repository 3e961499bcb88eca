// The plain linear row drivers for every depth and layout, their inner loops
// and the two-row cache they share.
#include "frameops/resize/LinearPasses.h"
#include "frameops/resize/ResizeRowKernels.h"

#include <utility>

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// Q14 integer horizontal step for one element: (a w0 + b w1 + round) >> shift.
template <class In, u32 Round, int Shift>
void HorizontalFixed(const void* pSourceRow, void* pWorkRow, int iWidth,
                     const std::int32_t* pColumnOffsets, const void* pColumnWeights, int iChannels,
                     int iNeighbour) {
    // pColumnOffsets[j] counts In elements from the row start to the left pixel of column j. The
    // right pixel lies iNeighbour elements further on, and the weights come as (w0, w1) pairs, two
    // per column. Work rows are u16 for both 8-bit and 16-bit input.
    const In* s = static_cast<const In*>(pSourceRow);
    u16* out = static_cast<u16*>(pWorkRow);
    const u16* w = static_cast<const u16*>(pColumnWeights);
    for (int j = 0; j < iWidth; ++j) {
        const In* a = s + pColumnOffsets[j];
        const u32 w0 = w[2 * j];
        const u32 w1 = w[2 * j + 1];
        for (int ch = 0; ch < iChannels; ++ch) {
            // For 8-bit input with a = 100, b = 200 and w0 = w1 = 8192: (819200 + 1638400 + 128)
            // >> 8 = 9600, which is 150 × 64. Work values therefore keep six fraction bits. The
            // 16-bit form shifts by 14 and stays on the sample's own scale.
            out[ch] = static_cast<u16>((a[ch] * w0 + a[ch + iNeighbour] * w1 + Round) >> Shift);
        }
        // The output is packed iChannels per column whatever iNeighbour is, so a four-element
        // pixel read as three channels yields three work values.
        out += iChannels;
    }
}

void HorizontalFloat(const void* pSourceRow, void* pWorkRow, int iWidth,
                     const std::int32_t* pColumnOffsets, const void* pColumnWeights, int iChannels,
                     int iNeighbour) {
    const float* s = static_cast<const float*>(pSourceRow);
    float* out = static_cast<float*>(pWorkRow);
    const float* w = static_cast<const float*>(pColumnWeights);
    for (int j = 0; j < iWidth; ++j) {
        const float* a = s + pColumnOffsets[j];
        // There is one float weight per column, not a pair. t is the right pixel's share, so t =
        // 0.25 with a = 10 and b = 30 gives 10 + 20 × 0.25 = 15.
        const float t = w[j];
        for (int ch = 0; ch < iChannels; ++ch) {
            out[ch] = a[ch] + (a[ch + iNeighbour] - a[ch]) * t;
        }
        out += iChannels;
    }
}

// Q14 vertical step; Out is the destination element. iStride is how far the
// destination moves per group of iGroup values (iGroup = iStride for a
// contiguous run).
template <class Out, u32 Round, int Shift>
void BlendFixed(const void* pUpper, const void* pLower, void* pDestinationRow, int iGroups,
                const void* pRowWeight, int iGroup, int iStride) {
    const u16* up = static_cast<const u16*>(pUpper);
    const u16* lo = static_cast<const u16*>(pLower);
    Out* d = static_cast<Out*>(pDestinationRow);
    // f is the lower row's Q14 share and 16384 - f the upper row's, so the two shares always sum
    // to 16384.
    const u32 f = *static_cast<const u16*>(pRowWeight);
    const u32 g = 16384U - f;
    for (int i = 0; i < iGroups; ++i) {
        for (int k = 0; k < iGroup; ++k) {
            // For 8-bit output, Q6 work values times Q14 weights are Q20, hence the 20-bit shift
            // with half-unit rounding 524288. For example, up = 9600 (150), lo = 16320 (255) and f
            // = 4096 give 185335808 >> 20 = 176.
            d[k] = static_cast<Out>((up[k] * g + lo[k] * f + Round) >> Shift);
        }
        up += iGroup;
        lo += iGroup;
        // With iGroup 3 and iStride 4, the fourth destination element of each pixel is never
        // written, while the work rows stay packed three values per pixel.
        d += iStride;
    }
}

void BlendFloat(const void* pUpper, const void* pLower, void* pDestinationRow, int iGroups,
                const void* pRowWeight, int iGroup, int iStride) {
    const float* up = static_cast<const float*>(pUpper);
    const float* lo = static_cast<const float*>(pLower);
    float* d = static_cast<float*>(pDestinationRow);
    const float t = *static_cast<const float*>(pRowWeight);
    // t weighs the lower row and 1 - t the upper row, as in the fixed form.
    const float g = 1.0f - t;
    for (int i = 0; i < iGroups; ++i) {
        for (int k = 0; k < iGroup; ++k) {
            d[k] = up[k] * g + lo[k] * t;
        }
        up += iGroup;
        lo += iGroup;
        d += iStride;
    }
}

} // namespace

// The P3 wrappers pass the caller's pixel step as the neighbour distance, so three channels can be
// read from three-element or four-element pixels.
void LinearHorizontal8uP3(const void* pSourceRow, void* pWorkRow, int iWidth,
                          const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                          int iPixelStep) {
    HorizontalFixed<u8, 128, 8>(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 3,
                                iPixelStep);
}

void LinearHorizontal8uC4(const void* pSourceRow, void* pWorkRow, int iWidth,
                          const std::int32_t* pColumnOffsets, const void* pColumnWeights, int) {
    // The trailing int is ignored: four-channel pixels are contiguous, so the neighbour is always
    // one pixel of 4 elements.
    HorizontalFixed<u8, 128, 8>(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 4, 4);
}

void LinearHorizontal8uC1(const void* pSourceRow, void* pWorkRow, int iWidth,
                          const std::int32_t* pColumnOffsets, const void* pColumnWeights, int) {
    HorizontalFixed<u8, 128, 8>(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 1, 1);
}

void LinearHorizontal16uP3(const void* pSourceRow, void* pWorkRow, int iWidth,
                           const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                           int iPixelStep) {
    // 8192 is half of 2^14, so the rounding makes the shift round to nearest.
    HorizontalFixed<u16, 8192, 14>(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 3,
                                   iPixelStep);
}

void LinearHorizontal16uC4(const void* pSourceRow, void* pWorkRow, int iWidth,
                           const std::int32_t* pColumnOffsets, const void* pColumnWeights, int) {
    HorizontalFixed<u16, 8192, 14>(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 4,
                                   4);
}

void LinearHorizontal16uC1(const void* pSourceRow, void* pWorkRow, int iWidth,
                           const std::int32_t* pColumnOffsets, const void* pColumnWeights, int) {
    HorizontalFixed<u16, 8192, 14>(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 1,
                                   1);
}

void LinearHorizontal32fP3(const void* pSourceRow, void* pWorkRow, int iWidth,
                           const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                           int iPixelStep) {
    HorizontalFloat(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 3, iPixelStep);
}

void LinearHorizontal32fC4(const void* pSourceRow, void* pWorkRow, int iWidth,
                           const std::int32_t* pColumnOffsets, const void* pColumnWeights, int) {
    HorizontalFloat(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 4, 4);
}

void LinearHorizontal32fC1(const void* pSourceRow, void* pWorkRow, int iWidth,
                           const std::int32_t* pColumnOffsets, const void* pColumnWeights, int) {
    HorizontalFloat(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 1, 1);
}

// iCount is elements for the contiguous blends and pixels for the P3 blends, which write three of
// every four destination elements.
void LinearBlendRows8u(const void* pUpper, const void* pLower, void* pDestinationRow, int iCount,
                       const void* pRowWeight) {
    BlendFixed<u8, 524288, 20>(pUpper, pLower, pDestinationRow, iCount, pRowWeight, 1, 1);
}

void LinearBlendRows8uP3(const void* pUpper, const void* pLower, void* pDestinationRow, int iCount,
                         const void* pRowWeight) {
    BlendFixed<u8, 524288, 20>(pUpper, pLower, pDestinationRow, iCount, pRowWeight, 3, 4);
}

void LinearBlendRows16u(const void* pUpper, const void* pLower, void* pDestinationRow, int iCount,
                        const void* pRowWeight) {
    BlendFixed<u16, 8192, 14>(pUpper, pLower, pDestinationRow, iCount, pRowWeight, 1, 1);
}

void LinearBlendRows16uP3(const void* pUpper, const void* pLower, void* pDestinationRow, int iCount,
                          const void* pRowWeight) {
    BlendFixed<u16, 8192, 14>(pUpper, pLower, pDestinationRow, iCount, pRowWeight, 3, 4);
}

void LinearBlendRows32f(const void* pUpper, const void* pLower, void* pDestinationRow, int iCount,
                        const void* pRowWeight) {
    BlendFloat(pUpper, pLower, pDestinationRow, iCount, pRowWeight, 1, 1);
}

void LinearBlendRows32fP3(const void* pUpper, const void* pLower, void* pDestinationRow, int iCount,
                          const void* pRowWeight) {
    BlendFloat(pUpper, pLower, pDestinationRow, iCount, pRowWeight, 3, 4);
}

// Each destination row i blends the horizontally filtered source rows at pRowOffsets[i] and one
// source step further on, using the i-th row weight. The two work rows cache filtered source rows,
// and a source row is filtered again only when the offsets move past the cached pair. Offsets,
// steps and widths count elements, while iWeightSize counts bytes.
void RunLinearRowCache(HorizontalPassFn pfnHorizontal, BlendPassFn pfnBlend, int iElementSize,
                       int iWeightSize, int iBlendCount, const void* pSource, void* pDestination,
                       int iSourceStep, int iDestinationStep, int iDestinationWidth,
                       int iDestinationHeight, const std::int32_t* pRowOffsets,
                       const std::int32_t* pColumnOffsets, const void* pRowWeights,
                       const void* pColumnWeights, void* pWorkA, void* pWorkB, int iPixelStep) {
    const u8* source = static_cast<const u8*>(pSource);
    u8* destination = static_cast<u8*>(pDestination);
    const u8* rowWeight = static_cast<const u8*>(pRowWeights);
    // Offsets count elements; the pointers below count bytes.
    const auto row = [&](std::int32_t offset) {
        return source + static_cast<std::ptrdiff_t>(offset) * iElementSize;
    };
    // "Beyond" follows the direction in which the rows advance: down the
    // offsets for a positive step, up them for a bottom-up picture.
    const bool bForward = iSourceStep > 0;
    const auto beyond = [bForward](std::int64_t r, std::int64_t marker) {
        return bForward ? r > marker : r < marker;
    };

    // The two slots swap rather than copy, and the buffers stay with the caller. Each buffer must
    // hold one filtered row of iDestinationWidth pixels.
    void* upper = pWorkA;
    void* lower = pWorkB;
    // Prefilling lower with the first row means the first iteration needs one horizontal pass, not
    // two.
    pfnHorizontal(row(pRowOffsets[0]), lower, iDestinationWidth, pColumnOffsets, pColumnWeights,
                  iPixelStep);
    // marker is the source row held in upper. Starting it one element behind the first offset
    // makes that row count as beyond while marker + iSourceStep is not, so the prefilled lower is
    // kept. Using int64 keeps marker + iSourceStep from overflowing.
    std::int64_t marker =
        bForward ? std::int64_t{pRowOffsets[0]} - 1 : std::int64_t{pRowOffsets[0]} + 1;

    for (int i = 0; i < iDestinationHeight; ++i) {
        const std::int32_t r = pRowOffsets[i];
        // A row equal to the marker reuses both cached rows. The offsets must repeat or advance in
        // the step's direction.
        if (beyond(r, marker)) {
            // This fills upper's buffer, which the swap below turns into lower. With step 100 and
            // offsets 0, 0, 100, 300: row 0 filters 100; row 1 reuses the pair; row 2 filters only
            // 200 and keeps 100 from the old lower; row 3 jumps, so both 300 and 400 are filtered.
            pfnHorizontal(row(r + iSourceStep), upper, iDestinationWidth, pColumnOffsets,
                          pColumnWeights, iPixelStep);
            // The old lower row (marker + step) matches r only when r is exactly one step past the
            // marker; beyond that it is filtered afresh.
            if (beyond(r, marker + iSourceStep)) {
                pfnHorizontal(row(r), lower, iDestinationWidth, pColumnOffsets, pColumnWeights,
                              iPixelStep);
            }
            // After the swap, upper holds row r and lower holds row r + iSourceStep, the order the
            // blend weighs them in.
            std::swap(upper, lower);
            marker = r;
        }
        // Row weights are indexed by destination row: iWeightSize is 2 for Q14 u16 weights and 4
        // for floats.
        pfnBlend(upper, lower, destination, iBlendCount,
                 rowWeight + static_cast<std::ptrdiff_t>(i) * iWeightSize);
        // A negative destination step writes the picture bottom up.
        destination += static_cast<std::ptrdiff_t>(iDestinationStep) * iElementSize;
    }
}

// Four channels take the C4 horizontal pass and any other count the P3 pass. When pixels are
// contiguous, the blend runs over width × channels elements in one run. Otherwise it runs over
// pixels, writing three of every four elements.
void RunLinearRowPn(HorizontalPassFn pfnP3, HorizontalPassFn pfnC4, BlendPassFn pfnBlend,
                    BlendPassFn pfnBlendP3, int iElementSize, int iWeightSize, VX_LINEAR_ROW_ARGS) {
    const bool bFour = iChannels == 4;
    const bool bContiguous = iPixelStep == iChannels;
    RunLinearRowCache(bFour ? pfnC4 : pfnP3, bContiguous ? pfnBlend : pfnBlendP3, iElementSize,
                      iWeightSize, bContiguous ? iDestinationWidth * iChannels : iDestinationWidth,
                      pSource, pDestination, iSourceStep, iDestinationStep, iDestinationWidth,
                      iDestinationHeight, pRowOffsets, pColumnOffsets, pRowWeights, pColumnWeights,
                      pWorkA, pWorkB, iPixelStep);
}

// Element size 1 with 2-byte Q14 u16 row weights.
void LinearRow8uPn(VX_LINEAR_ROW_ARGS) {
    RunLinearRowPn(&LinearHorizontal8uP3, &LinearHorizontal8uC4, &LinearBlendRows8u,
                   &LinearBlendRows8uP3, 1, 2, pSource, pDestination, iSourceStep, iDestinationStep,
                   iDestinationWidth, iDestinationHeight, pRowOffsets, pColumnOffsets, pRowWeights,
                   pColumnWeights, pWorkA, pWorkB, iPixelStep, iChannels);
}

// Element size 2 with 2-byte Q14 u16 row weights; work values share the sample scale.
void LinearRow16uPn(VX_LINEAR_ROW_ARGS) {
    RunLinearRowPn(&LinearHorizontal16uP3, &LinearHorizontal16uC4, &LinearBlendRows16u,
                   &LinearBlendRows16uP3, 2, 2, pSource, pDestination, iSourceStep,
                   iDestinationStep, iDestinationWidth, iDestinationHeight, pRowOffsets,
                   pColumnOffsets, pRowWeights, pColumnWeights, pWorkA, pWorkB, iPixelStep,
                   iChannels);
}

// Element size 4 with 4-byte float row weights.
void LinearRow32fPn(VX_LINEAR_ROW_ARGS) {
    RunLinearRowPn(&LinearHorizontal32fP3, &LinearHorizontal32fC4, &LinearBlendRows32f,
                   &LinearBlendRows32fP3, 4, 4, pSource, pDestination, iSourceStep,
                   iDestinationStep, iDestinationWidth, iDestinationHeight, pRowOffsets,
                   pColumnOffsets, pRowWeights, pColumnWeights, pWorkA, pWorkB, iPixelStep,
                   iChannels);
}

// A single channel needs no layout choice, so the blend count is the destination width and
// iChannels is unused.
void LinearRow8uC1(VX_LINEAR_ROW_ARGS) {
    (void)iChannels;
    RunLinearRowCache(&LinearHorizontal8uC1, &LinearBlendRows8u, 1, 2, iDestinationWidth, pSource,
                      pDestination, iSourceStep, iDestinationStep, iDestinationWidth,
                      iDestinationHeight, pRowOffsets, pColumnOffsets, pRowWeights, pColumnWeights,
                      pWorkA, pWorkB, iPixelStep);
}

void LinearRow16uC1(VX_LINEAR_ROW_ARGS) {
    (void)iChannels;
    // Same as the 8-bit form but with 2-byte elements.
    RunLinearRowCache(&LinearHorizontal16uC1, &LinearBlendRows16u, 2, 2, iDestinationWidth, pSource,
                      pDestination, iSourceStep, iDestinationStep, iDestinationWidth,
                      iDestinationHeight, pRowOffsets, pColumnOffsets, pRowWeights, pColumnWeights,
                      pWorkA, pWorkB, iPixelStep);
}

void LinearRow32fC1(VX_LINEAR_ROW_ARGS) {
    (void)iChannels;
    // Same again with float elements, float column weights and float row weights.
    RunLinearRowCache(&LinearHorizontal32fC1, &LinearBlendRows32f, 4, 4, iDestinationWidth, pSource,
                      pDestination, iSourceStep, iDestinationStep, iDestinationWidth,
                      iDestinationHeight, pRowOffsets, pColumnOffsets, pRowWeights, pColumnWeights,
                      pWorkA, pWorkB, iPixelStep);
}
