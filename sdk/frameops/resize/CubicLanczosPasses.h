// Inner passes of the cubic and Lanczos row drivers and the row caches that
// run them.
//
// A horizontal pass filters one source row into a float work row (the
// resampled channels of every destination pixel packed). A blend pass writes
// one destination row from the cached work rows with the row's weights and
// converts to the destination depth: integers get + 0.5000001, truncation and
// a clamp to the depth's range (clamped before the conversion, so no value is
// out of range for it); floats are stored as computed. The arithmetic is
// double precision throughout, in a fixed order, so that vector forms doing
// the same operations give the same bits.
//
// Nothing here is inline: the vector forms live in files built with their own
// instruction-set flags and reach this code only through calls.
#pragma once

#include <cstdint>

// Cubic horizontal: the element pointer of the source row, the work row, the
// destination width, the column offsets (elements), one float position per
// column relative to the second tap, the pixel step (three-channel passes).
using CubicHorizontalFn = void (*)(const void* pSourceRow, float* pWorkRow, int iWidth,
                                   const std::int32_t* pColumnOffsets, const float* pColumnWeights,
                                   int iPixelStep);

// Lanczos horizontal with edges: six weights per column; taps are clamped to
// the picture columns -iRegionX to iColumnsToEdge - 1 (counted from the
// region's left edge).
using LanczosHorizontalFn = void (*)(const void* pSourceRow, float* pWorkRow, int iWidth,
                                     const std::int32_t* pColumnOffsets,
                                     const float* pColumnWeights, int iRegionX, int iColumnsToEdge,
                                     int iPixelStep);

// Cubic blend: four work rows (taps k-1 to k+2), the row's position t.
// iCount is the number of values for the contiguous blends and the number
// of pixels for the three-of-four blends.
using CubicBlendFn = void (*)(const float* const* ppRows, void* pDestinationRow, int iCount,
                              float t);

// Lanczos blend: six work rows (taps k-2 to k+3) and the row's six weights.
using LanczosBlendFn = void (*)(const float* const* ppRows, void* pDestinationRow, int iCount,
                                const float* pWeights);

#define VX_CUBIC_H_ARGS                                                                            \
    const void *pSourceRow, float *pWorkRow, int iWidth, const std::int32_t *pColumnOffsets,       \
        const float *pColumnWeights, int iPixelStep
#define VX_LANCZOS_H_ARGS                                                                          \
    const void *pSourceRow, float *pWorkRow, int iWidth, const std::int32_t *pColumnOffsets,       \
        const float *pColumnWeights, int iRegionX, int iColumnsToEdge, int iPixelStep
#define VX_CUBIC_BLEND_ARGS const float *const *ppRows, void *pDestinationRow, int iCount, float t
#define VX_LANCZOS_BLEND_ARGS                                                                      \
    const float *const *ppRows, void *pDestinationRow, int iCount, const float *pWeights

void CubicHorizontal8uP3(VX_CUBIC_H_ARGS);
void CubicHorizontal16uP3(VX_CUBIC_H_ARGS);
void CubicHorizontal32fP3(VX_CUBIC_H_ARGS);
void CubicHorizontal8uC4(VX_CUBIC_H_ARGS);
void CubicHorizontal16uC4(VX_CUBIC_H_ARGS);
void CubicHorizontal32fC4(VX_CUBIC_H_ARGS);
void CubicHorizontal8uC1(VX_CUBIC_H_ARGS);
void CubicHorizontal16uC1(VX_CUBIC_H_ARGS);
void CubicHorizontal32fC1(VX_CUBIC_H_ARGS);

void CubicBlendRows8u(VX_CUBIC_BLEND_ARGS);
void CubicBlendRows16u(VX_CUBIC_BLEND_ARGS);
void CubicBlendRows32f(VX_CUBIC_BLEND_ARGS);
void CubicBlendRows8uP3(VX_CUBIC_BLEND_ARGS);
void CubicBlendRows16uP3(VX_CUBIC_BLEND_ARGS);
void CubicBlendRows32fP3(VX_CUBIC_BLEND_ARGS);

void LanczosHorizontal8uP3(VX_LANCZOS_H_ARGS);
void LanczosHorizontal16uP3(VX_LANCZOS_H_ARGS);
void LanczosHorizontal32fP3(VX_LANCZOS_H_ARGS);
void LanczosHorizontal8uC4(VX_LANCZOS_H_ARGS);
void LanczosHorizontal16uC4(VX_LANCZOS_H_ARGS);
void LanczosHorizontal32fC4(VX_LANCZOS_H_ARGS);
void LanczosHorizontal8uC1(VX_LANCZOS_H_ARGS);
void LanczosHorizontal16uC1(VX_LANCZOS_H_ARGS);
void LanczosHorizontal32fC1(VX_LANCZOS_H_ARGS);

// Without edges: the six columns are read directly (the window must lie in
// the picture); the same passes with edges too far away to matter.
void LanczosHorizontalNoEdge8uP3(VX_CUBIC_H_ARGS);
void LanczosHorizontalNoEdge16uP3(VX_CUBIC_H_ARGS);
void LanczosHorizontalNoEdge32fP3(VX_CUBIC_H_ARGS);
void LanczosHorizontalNoEdge8uC4(VX_CUBIC_H_ARGS);
void LanczosHorizontalNoEdge16uC4(VX_CUBIC_H_ARGS);
void LanczosHorizontalNoEdge32fC4(VX_CUBIC_H_ARGS);
void LanczosHorizontalNoEdge8uC1(VX_CUBIC_H_ARGS);
void LanczosHorizontalNoEdge16uC1(VX_CUBIC_H_ARGS);
void LanczosHorizontalNoEdge32fC1(VX_CUBIC_H_ARGS);

void LanczosBlendRows8u(VX_LANCZOS_BLEND_ARGS);
void LanczosBlendRows16u(VX_LANCZOS_BLEND_ARGS);
void LanczosBlendRows32f(VX_LANCZOS_BLEND_ARGS);
void LanczosBlendRows8uP3(VX_LANCZOS_BLEND_ARGS);
void LanczosBlendRows16uP3(VX_LANCZOS_BLEND_ARGS);
void LanczosBlendRows32fP3(VX_LANCZOS_BLEND_ARGS);

// The cubic coefficients of a position t (Newton form from tap k-1):
// c1 = t + 1, c2 = t (t + 1) / 2, c3 = (t - 1) c2 / 3.
struct CubicCoefficients {
    double c1, c2, c3;
};
CubicCoefficients CubicCoefficientsOf(float t);

// The four-row cache: work rows hold the filtered rows k-1 to k+2; an
// advance of n rows filters min(n, 4) rows; the buffers rotate. iElementSize
// is the picture element's size, iBlendCount what the blend takes as count.
void RunCubicRowCache(CubicHorizontalFn pfnHorizontal, CubicBlendFn pfnBlend, int iElementSize,
                      int iBlendCount, const void* pSource, void* pDestination, int iSourceStep,
                      int iDestinationStep, int iDestinationWidth, int iDestinationHeight,
                      const std::int32_t* pRowOffsets, const std::int32_t* pColumnOffsets,
                      const float* pRowWeights, const float* pColumnWeights, void* const* ppWork,
                      int iPixelStep);

// The six-row cache: work rows hold the filtered rows k-2 to k+3, clamped to
// the picture rows -iRegionY to iRowsToEdge - 1 (an edge row is replicated by
// copying its work row); with bEnlarge every advance is of one row and past
// the picture's bottom the last row is repeated; otherwise an advance of n
// rows filters min(n, 6) rows. iFloatsPerRow is the length of a work row in
// use (destination width times the packed channels).
void RunLanczosRowCache(LanczosHorizontalFn pfnHorizontal, LanczosBlendFn pfnBlend,
                        int iElementSize, int iBlendCount, int iFloatsPerRow, const void* pSource,
                        void* pDestination, int iSourceStep, int iDestinationStep,
                        int iDestinationWidth, int iDestinationHeight,
                        const std::int32_t* pRowOffsets, const std::int32_t* pColumnOffsets,
                        const float* pRowWeights, const float* pColumnWeights, void* const* ppWork,
                        int iRegionX, int iRegionY, int iColumnsToEdge, int iRowsToEdge,
                        int bEnlarge, int iPixelStep);

// Edge arguments that never clamp: what the drivers without edges pass.
inline constexpr int kLanczosNoEdge = 1 << 28;

#if defined(__x86_64__) || defined(__i386__)
#define VX_CUBIC_LANCZOS_X86 1
// AVX2 forms of the 8-bit passes for four-byte pixels (three or four
// channels); packed three-byte pixels take the plain passes.
void CubicHorizontal8uP3Avx2(VX_CUBIC_H_ARGS);
void CubicHorizontal8uC4Avx2(VX_CUBIC_H_ARGS);
void CubicBlendRows8uAvx2(VX_CUBIC_BLEND_ARGS);
void CubicBlendRows8uP3Avx2(VX_CUBIC_BLEND_ARGS);
void LanczosHorizontal8uP3Avx2(VX_LANCZOS_H_ARGS);
void LanczosHorizontal8uC4Avx2(VX_LANCZOS_H_ARGS);
void LanczosBlendRows8uAvx2(VX_LANCZOS_BLEND_ARGS);
void LanczosBlendRows8uP3Avx2(VX_LANCZOS_BLEND_ARGS);
#else
#define VX_CUBIC_LANCZOS_X86 0
#endif
