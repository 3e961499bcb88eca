// Resize of packed 4:2:2 (YUY2) pictures: luma is resampled per pixel and
// chroma per pixel pair, so the pair structure survives.
//
// The dispatched entry ResizeYuy2Image (CpuDispatch.h) is what callers use;
// the plain form below defines the results and every variant in the table
// reproduces them bit for bit.
#pragma once

#include "frameops/CpuDispatch.h"

#include <cstdint>

// Scales a region of a YUY2 picture into the destination picture.
//
// Sizes count pixels and lines, steps bytes (negative for pictures stored
// bottom-up). The region's y, width and height count lines and pixels; its x
// counts pixel pairs (the region's first byte is 4 x + step y bytes into the
// source). Factors are destination size over region size. Interpolation:
// nearest (1), linear (2), cubic (4), or supersampling (8, reductions only).
//
// Returns, in the order tested: KernelNullPointer; KernelSizeError for a
// source size, region size or origin that is negative or zero;
// KernelRegionOutside (29, nothing done) when the region starts at or beyond
// the picture; KernelSizeError for a destination size below 1, an odd source
// width, region width or x, or a destination width below 2; KernelFactorError
// for a factor that is not above 0; KernelInterpolationError for any other
// code; KernelEmptyResult when the factors leave fewer than 2 pixels or 1
// line; KernelFactorError for supersampling with a factor above 1;
// KernelNoMemory when a work array is refused; else KernelOk.
//
// The region is clipped to the picture and the destination size shrinks to
// what the factors yield; an odd destination width leaves its last pixel
// untouched. Small pictures lower the interpolation (cubic below 8 pixels or
// 4 lines becomes linear; below 4 pixels or 2 lines everything is nearest).
// Any number of threads.
int ResizeYuy2ImageGeneric(const std::uint8_t* pSource, int iSourceWidth, int iSourceHeight,
                           int iSourceStep, ImageRegion region, std::uint8_t* pDestination,
                           int iDestinationStep, int iDestinationWidth, int iDestinationHeight,
                           double dXFactor, double dYFactor, int iInterpolation);
