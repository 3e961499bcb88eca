// The row passes of the linear 4:2:2 resize, shared by the plain form and the
// vector forms. Nothing here is inline: the vector files are built with their
// own instruction-set flags and reach this code only through calls.
#pragma once

#include "frameops/CpuDispatch.h"

#include <cstdint>

// The horizontal tables of one call. A filtered row holds Q6 values (the
// 8-bit value times 64) in the byte order of the picture: Y0, Cb, Y1, Cr per
// destination pair.
struct Yuy2LinearColumns {
    const std::int32_t* pLumaOffsets;    // 2 x pairs: byte offset of the left luma sample
    const std::uint16_t* pLumaWeights;   // 4 x pairs: Q14 (left, right) per pixel
    const std::int32_t* pChromaOffsets;  // pairs: byte offset of the left pixel pair
    const std::uint16_t* pChromaWeights; // 2 x pairs: Q14 (left, right) per pair
    int iPairs;
};

// Filters one source row: luma (Y[a] w0 + Y[a + 2] w1 + 128) >> 8 per pixel,
// Cb and Cr (C[c] c0 + C[c + 4] c1 + 128) >> 8 per pair.
using LinearRowYuy2Fn = void (*)(const std::uint8_t* pSourceRow, std::uint16_t* pRow,
                                 const Yuy2LinearColumns& columns);

// Writes one destination line of iPairs pairs from the upper and lower rows:
// (upper (16384 - w) + lower w + 524288) >> 20 per byte.
using LinearBlendYuy2Fn = void (*)(const std::uint16_t* pUpper, const std::uint16_t* pLower,
                                   std::uint8_t* pDestination, int iPairs, std::uint16_t weight);

struct Yuy2RowPasses {
    LinearRowYuy2Fn pfnRow;
    LinearBlendYuy2Fn pfnBlend;
};

void LinearRowYuy2(const std::uint8_t* pSourceRow, std::uint16_t* pRow,
                   const Yuy2LinearColumns& columns);
void LinearBlendYuy2(const std::uint16_t* pUpper, const std::uint16_t* pLower,
                     std::uint8_t* pDestination, int iPairs, std::uint16_t weight);

// The whole kernel with the given linear passes.
int ResizeYuy2ImageWith(const Yuy2RowPasses& passes, const std::uint8_t* pSource, int iSourceWidth,
                        int iSourceHeight, int iSourceStep, ImageRegion region,
                        std::uint8_t* pDestination, int iDestinationStep, int iDestinationWidth,
                        int iDestinationHeight, double dXFactor, double dYFactor,
                        int iInterpolation);

#if defined(__x86_64__) || defined(__i386__)
#define VX_RESIZE_YUY2_X86 1
void LinearRowYuy2Sse2(const std::uint8_t* pSourceRow, std::uint16_t* pRow,
                       const Yuy2LinearColumns& columns);
void LinearBlendYuy2Sse2(const std::uint16_t* pUpper, const std::uint16_t* pLower,
                         std::uint8_t* pDestination, int iPairs, std::uint16_t weight);
void LinearRowYuy2Avx2(const std::uint8_t* pSourceRow, std::uint16_t* pRow,
                       const Yuy2LinearColumns& columns);
void LinearBlendYuy2Avx2(const std::uint16_t* pUpper, const std::uint16_t* pLower,
                         std::uint8_t* pDestination, int iPairs, std::uint16_t weight);
#else
#define VX_RESIZE_YUY2_X86 0
#endif
