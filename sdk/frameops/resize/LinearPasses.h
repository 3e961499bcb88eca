// Inner loops of the linear row drivers and the two-row cache that runs them.
//
// A horizontal pass filters one source row into a work row: for every
// destination column it mixes the element at the column offset with the one
// a pixel further, by the column's weights. A blend pass writes one
// destination row from the upper and lower work rows by the row's weight.
// All passes of one kind share a signature so that the row cache and the
// vector variants can take any of them.
//
// Nothing here is inline: the vector variants live in files built with their
// own instruction-set flags and reach this code only through calls.
#pragma once

#include <cstdint>

// Filters the row at pSourceRow (element pointer) into pWorkRow for iWidth
// destination columns. Column weights: Q14 pairs (left, right) as uint16 for
// 8-bit and 16-bit rows, one float (weight of the right column) for float
// rows. iPixelStep is read by the three-channel passes only.
using HorizontalPassFn = void (*)(const void* pSourceRow, void* pWorkRow, int iWidth,
                                  const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                                  int iPixelStep);

// Writes one destination row from the work rows. iCount is the number of
// values for the contiguous blends and the number of pixels for the
// three-of-four blends. pRowWeight points at the row's weight: a Q14 uint16
// (weight of the lower row) or a float.
using BlendPassFn = void (*)(const void* pUpper, const void* pLower, void* pDestinationRow,
                             int iCount, const void* pRowWeight);

// Horizontal passes: 8-bit in, Q6 16-bit out: (a w0 + b w1 + 128) >> 8.
void LinearHorizontal8uP3(const void* pSourceRow, void* pWorkRow, int iWidth,
                          const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                          int iPixelStep);
void LinearHorizontal8uC4(const void* pSourceRow, void* pWorkRow, int iWidth,
                          const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                          int iPixelStep);
void LinearHorizontal8uC1(const void* pSourceRow, void* pWorkRow, int iWidth,
                          const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                          int iPixelStep);

// Horizontal passes: 16-bit in, 16-bit out: (a w0 + b w1 + 8192) >> 14.
void LinearHorizontal16uP3(const void* pSourceRow, void* pWorkRow, int iWidth,
                           const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                           int iPixelStep);
void LinearHorizontal16uC4(const void* pSourceRow, void* pWorkRow, int iWidth,
                           const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                           int iPixelStep);
void LinearHorizontal16uC1(const void* pSourceRow, void* pWorkRow, int iWidth,
                           const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                           int iPixelStep);

// Horizontal passes: float in, float out: a + (b - a) t.
void LinearHorizontal32fP3(const void* pSourceRow, void* pWorkRow, int iWidth,
                           const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                           int iPixelStep);
void LinearHorizontal32fC4(const void* pSourceRow, void* pWorkRow, int iWidth,
                           const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                           int iPixelStep);
void LinearHorizontal32fC1(const void* pSourceRow, void* pWorkRow, int iWidth,
                           const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                           int iPixelStep);

// Blends: Q6 16-bit in, bytes out: (U (16384 - f) + L f + 524288) >> 20.
void LinearBlendRows8u(const void* pUpper, const void* pLower, void* pDestinationRow, int iCount,
                       const void* pRowWeight);
void LinearBlendRows8uP3(const void* pUpper, const void* pLower, void* pDestinationRow, int iCount,
                         const void* pRowWeight);

// Blends: 16-bit in and out: (U (16384 - f) + L f + 8192) >> 14.
void LinearBlendRows16u(const void* pUpper, const void* pLower, void* pDestinationRow, int iCount,
                        const void* pRowWeight);
void LinearBlendRows16uP3(const void* pUpper, const void* pLower, void* pDestinationRow, int iCount,
                          const void* pRowWeight);

// Blends: float in and out: U (1 - t) + L t.
void LinearBlendRows32f(const void* pUpper, const void* pLower, void* pDestinationRow, int iCount,
                        const void* pRowWeight);
void LinearBlendRows32fP3(const void* pUpper, const void* pLower, void* pDestinationRow, int iCount,
                          const void* pRowWeight);

// The two-row cache shared by every linear driver. Work row A holds the upper
// source row of the current destination row, B the lower one; a marker keeps
// the row offset last served. A source row is filtered once while the rows
// advance one at a time; a jump of more than one row filters both rows; a
// destination row on the same source row as its predecessor only blends.
// iElementSize is the size of a picture element (1, 2 or 4 bytes) and
// iWeightSize that of one row weight (2 or 4); iBlendCount is what the blend
// takes as its count.
void RunLinearRowCache(HorizontalPassFn pfnHorizontal, BlendPassFn pfnBlend, int iElementSize,
                       int iWeightSize, int iBlendCount, const void* pSource, void* pDestination,
                       int iSourceStep, int iDestinationStep, int iDestinationWidth,
                       int iDestinationHeight, const std::int32_t* pRowOffsets,
                       const std::int32_t* pColumnOffsets, const void* pRowWeights,
                       const void* pColumnWeights, void* pWorkA, void* pWorkB, int iPixelStep);

// Picks the passes of a three- or four-channel driver by the layout (four
// channels: pfnC4, else pfnP3; the blend: contiguous when the pixel step is
// the channel count, else the three-of-four form) and runs the cache.
void RunLinearRowPn(HorizontalPassFn pfnP3, HorizontalPassFn pfnC4, BlendPassFn pfnBlend,
                    BlendPassFn pfnBlendP3, int iElementSize, int iWeightSize, const void* pSource,
                    void* pDestination, int iSourceStep, int iDestinationStep,
                    int iDestinationWidth, int iDestinationHeight, const std::int32_t* pRowOffsets,
                    const std::int32_t* pColumnOffsets, const void* pRowWeights,
                    const void* pColumnWeights, void* pWorkA, void* pWorkB, int iPixelStep,
                    int iChannels);

#if defined(__x86_64__) || defined(__i386__)
#define VX_RESIZE_ROWS_X86 1
// SSE2 forms of the 8-bit passes. The three-channel pass vectorises pixels of
// four bytes and leaves packed three-byte pixels to the plain loop.
void LinearHorizontal8uP3Sse2(const void* pSourceRow, void* pWorkRow, int iWidth,
                              const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                              int iPixelStep);
void LinearHorizontal8uC4Sse2(const void* pSourceRow, void* pWorkRow, int iWidth,
                              const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                              int iPixelStep);
void LinearBlendRows8uSse2(const void* pUpper, const void* pLower, void* pDestinationRow,
                           int iCount, const void* pRowWeight);
void LinearBlendRows8uP3Sse2(const void* pUpper, const void* pLower, void* pDestinationRow,
                             int iCount, const void* pRowWeight);
// SSSE3 forms for four-byte pixels (packed three-byte pixels take the plain
// loop); the contiguous blend is the SSE2 one.
void LinearHorizontal8uP3Ssse3(const void* pSourceRow, void* pWorkRow, int iWidth,
                               const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                               int iPixelStep);
void LinearHorizontal8uC4Ssse3(const void* pSourceRow, void* pWorkRow, int iWidth,
                               const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                               int iPixelStep);
void LinearBlendRows8uP3Ssse3(const void* pUpper, const void* pLower, void* pDestinationRow,
                              int iCount, const void* pRowWeight);
// AVX2 forms for four-byte pixels (packed three-byte pixels take the plain
// loop).
void LinearHorizontal8uP3Avx2(const void* pSourceRow, void* pWorkRow, int iWidth,
                              const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                              int iPixelStep);
void LinearHorizontal8uC4Avx2(const void* pSourceRow, void* pWorkRow, int iWidth,
                              const std::int32_t* pColumnOffsets, const void* pColumnWeights,
                              int iPixelStep);
void LinearBlendRows8uAvx2(const void* pUpper, const void* pLower, void* pDestinationRow,
                           int iCount, const void* pRowWeight);
void LinearBlendRows8uP3Avx2(const void* pUpper, const void* pLower, void* pDestinationRow,
                             int iCount, const void* pRowWeight);
#else
#define VX_RESIZE_ROWS_X86 0
#endif
