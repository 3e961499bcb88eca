// The multi-channel resize engine: checks and clips a resize, builds the index
// and weight tables for the whole call and hands the picture to one row
// driver (ResizeRowKernels.h).
//
// Pictures: rows of pixels of iPixelStep elements each, of which the first
// iChannels (1, 3 or 4) are resampled; elements are 8-bit, 16-bit or float
// (ResizeDepth). Sizes count pixels and rows; steps count bytes and may be
// negative (rows stored bottom-up); factors are destination pixels per source
// pixel. The destination pointer is the destination region's first byte.
#pragma once

#include "frameops/resize/ResizeRowKernels.h"

#include <array>
#include <cstdint>

// Resizes a region of a picture with the plain drivers. Returns, in the order
// tested: KernelNullPointer; KernelSizeError for a source size, region or
// destination size below 1 or a negative region origin; KernelRegionOutside
// (29, nothing written) when the region starts at or beyond the picture;
// KernelFactorError for a factor that is not above 0; KernelInterpolationError
// for a code other than 1, 2, 4 or 16, or one the drivers cannot serve;
// KernelSizeError for a layout the engine does not know (channels other than
// 1, 3, 4; a pixel step other than 3 or 4 for three channels or 4 for four;
// steps that are not whole elements); KernelEmptyResult when the factors leave
// nothing to write; KernelNoMemory when a work array is refused; else KernelOk.
// On any status but KernelOk the destination is untouched. Small pictures
// lower the interpolation (Lanczos below 8 columns or rows, cubic below 4,
// everything below 2 becomes nearest). The region is clipped to the picture
// and the destination to what the factors yield; destination pixels beyond
// that, and the elements of a pixel past iChannels, keep their values.
// Any number of threads.
int ResizeImageCore(const void* pSource, int iSourceWidth, int iSourceHeight, int iSourceStep,
                    int iRegionX, int iRegionY, int iRegionWidth, int iRegionHeight,
                    void* pDestination, int iDestinationStep, int iDestinationWidth,
                    int iDestinationHeight, double dXFactor, double dYFactor, int iPixelStep,
                    int iChannels, int iDepth, int iInterpolation);

// The same with a given set of drivers (one processor class's).
int ResizeImageCoreWith(const ResizeRowKernels& kernels, const void* pSource, int iSourceWidth,
                        int iSourceHeight, int iSourceStep, int iRegionX, int iRegionY,
                        int iRegionWidth, int iRegionHeight, void* pDestination,
                        int iDestinationStep, int iDestinationWidth, int iDestinationHeight,
                        double dXFactor, double dYFactor, int iPixelStep, int iChannels, int iDepth,
                        int iInterpolation);

// The plain form of ResizeBgraImage (CpuDispatch.h): 4-byte pixels of which
// the first three bytes are resampled and the fourth is never written.
// Interpolation 8 with both factors at most 1 takes the area-averaging path;
// with a larger factor it is refused (KernelInterpolationError). Statuses as
// ResizeImageCore. Any number of threads.
int ResizeBgraImageGeneric(const std::uint8_t* pSource, int iSourceWidth, int iSourceHeight,
                           int iSourceStep, int iRegionX, int iRegionY, int iRegionWidth,
                           int iRegionHeight, std::uint8_t* pDestination, int iDestinationStep,
                           int iDestinationWidth, int iDestinationHeight, double dXFactor,
                           double dYFactor, int iInterpolation);

// The same with a given set of drivers.
int ResizeBgraImageWith(const ResizeRowKernels& kernels, const std::uint8_t* pSource,
                        int iSourceWidth, int iSourceHeight, int iSourceStep, int iRegionX,
                        int iRegionY, int iRegionWidth, int iRegionHeight,
                        std::uint8_t* pDestination, int iDestinationStep, int iDestinationWidth,
                        int iDestinationHeight, double dXFactor, double dYFactor,
                        int iInterpolation);

// --- Tables, exposed for the drivers and their tests ---------------------

// Clips one destination size to what the factor makes of the region (scaled
// size plus 0.0000001, truncated; a result of 0 becomes 1 when the scaled size
// is at least 0.5). Returns false when nothing would be left.
bool ClipResizeDestination(double dFactor, int iRegionSize, int* piDestinationSize);

// L(i / 100) for i = 0 to 300, L(x) = sinc(x) sinc(x / 3), L(0) = 1, L(3) = 0.
extern const std::array<float, 301> LanczosKernelTable;

// Turns iCount fractions into iCount groups of six weights for the taps -2 to
// +3 around a sample, interpolated from LanczosKernelTable and normalised to
// sum 1.
void LanczosWeights(const float* pFractions, int iCount, float* pWeights);

// Where the first destination pixel of an axis maps and how far each next one
// moves, in source pixels from the region's origin: pixel centres for nearest,
// end-aligned for every other interpolation.
struct ResizeAxisMapping {
    double dStart;
    double dStep;
};
ResizeAxisMapping MapResizeAxis(int iInterpolation, double dFactor, int iRegionSize);

// Builds one axis of the tables: for iCount destination positions, the source
// offset (sample index from the region's origin times iUnit) and the weights
// of the interpolation: none for nearest; for linear 8-bit and 16-bit a Q14
// uint16 per row (bColumns false) or the Q14 pair (left, right) per column;
// for linear float one float; for cubic one float position relative to the
// second tap; for Lanczos six floats. iOrigin is the region's origin in the
// picture and iPictureSize the picture's size along the axis: the edge rules
// keep every tap inside the picture.
void BuildResizeAxis(int iInterpolation, int iDepth, bool bColumns, ResizeAxisMapping mapping,
                     int iCount, int iOrigin, int iPictureSize, int iUnit, std::int32_t* pOffsets,
                     void* pWeights);
