// The row drivers of the multi-channel resize engine and the table the engine
// picks them from.
//
// A driver receives the whole destination at once, together with index and
// weight tables that the engine built for the call; it only looks the tables
// up. Pointers are element pointers of the picture's depth (8-bit, 16-bit or
// float), passed as void so that one table holds every depth; steps and
// offsets count elements. Drivers allocate nothing, report nothing and trust
// the engine to have validated every argument.
#pragma once

#include "frameops/CpuDispatch.h"

#include <cstdint>

// Element depths the engine takes.
enum ResizeDepth : int {
    ResizeDepth8u = 0,
    ResizeDepth16u = 1,
    ResizeDepth32f = 2,
};

// Nearest neighbour: copies the pixel at row offset[i] + column offset[j].
// Only the three-channel drivers read the pixel step.
using NearestRowFn = void (*)(const void* pSource, void* pDestination, int iDestinationStep,
                              int iDestinationWidth, int iDestinationHeight,
                              const std::int32_t* pRowOffsets, const std::int32_t* pColumnOffsets,
                              int iPixelStep);

// Linear: two work rows. Weights are Q14 16-bit values (row: weight of the
// lower row; column: the pair left, right) for 8-bit and 16-bit pictures, and
// one float per row and per column (weight of the lower row / right column)
// for float pictures.
using LinearRowFn = void (*)(const void* pSource, void* pDestination, int iSourceStep,
                             int iDestinationStep, int iDestinationWidth, int iDestinationHeight,
                             const std::int32_t* pRowOffsets, const std::int32_t* pColumnOffsets,
                             const void* pRowWeights, const void* pColumnWeights, void* pWorkA,
                             void* pWorkB, int iPixelStep, int iChannels);

// Cubic: four float work rows; one float position per row and per column,
// relative to the second of the four taps.
using CubicRowFn = void (*)(const void* pSource, void* pDestination, int iSourceStep,
                            int iDestinationStep, int iDestinationWidth, int iDestinationHeight,
                            const std::int32_t* pRowOffsets, const std::int32_t* pColumnOffsets,
                            const float* pRowWeights, const float* pColumnWeights, void* pWork1,
                            void* pWork2, void* pWork3, void* pWork4, int iPixelStep,
                            int iChannels);

// Lanczos (three lobes): six float work rows and six float weights per row
// and per column for the taps -2 to +3; then the region's origin in the
// picture, the columns and rows from the region's origin to the picture's
// right and bottom edges, and whether the rows advance by at most one per
// destination row (y factor at least 1).
using LanczosRowFn = void (*)(const void* pSource, void* pDestination, int iSourceStep,
                              int iDestinationStep, int iDestinationWidth, int iDestinationHeight,
                              const std::int32_t* pRowOffsets, const std::int32_t* pColumnOffsets,
                              const float* pRowWeights, const float* pColumnWeights, void* pWork1,
                              void* pWork2, void* pWork3, void* pWork4, void* pWork5, void* pWork6,
                              int iRegionX, int iRegionY, int iColumnsToEdge, int iRowsToEdge,
                              int bEnlarge, int iPixelStep, int iChannels);

// Lanczos for windows that never leave the picture: no edge arguments.
using LanczosNoEdgeRowFn = void (*)(const void* pSource, void* pDestination, int iSourceStep,
                                    int iDestinationStep, int iDestinationWidth,
                                    int iDestinationHeight, const std::int32_t* pRowOffsets,
                                    const std::int32_t* pColumnOffsets, const float* pRowWeights,
                                    const float* pColumnWeights, void* pWork1, void* pWork2,
                                    void* pWork3, void* pWork4, void* pWork5, void* pWork6,
                                    int iPixelStep, int iChannels);

// The area-averaging path for interpolation 8 with both factors at most 1:
// the picture arguments of the engine, then pixel step, channels and depth.
using SuperSampleCoreFn = int (*)(const void* pSource, int iSourceWidth, int iSourceHeight,
                                  int iSourceStep, int iRegionX, int iRegionY, int iRegionWidth,
                                  int iRegionHeight, void* pDestination, int iDestinationStep,
                                  int iDestinationWidth, int iDestinationHeight, double dXFactor,
                                  double dYFactor, int iPixelStep, int iChannels, int iDepth);

// Positions 0 to 32 of one processor class's drivers:
//   0-2  nearest, three channels at a pixel step (8u, 16u, 32f)
//   3-5  nearest, one channel
//   6-8  nearest, four channels
//   9-11 linear, three or four channels     12-14 linear, one channel
//  15-17 cubic, three or four channels      18-20 cubic, one channel
//  21-23 Lanczos, three or four channels    24-26 Lanczos, one channel
//  27-32 Lanczos without edges (three or four channels, then one channel),
//        which the engine never selects.
// An empty slot means the class has no driver for that position; the engine
// then refuses the interpolation before touching anything.
inline constexpr int kResizeRowKernelPositions = 33;

struct ResizeRowKernels {
    NearestRowFn nearest[9];
    LinearRowFn linear[6];
    CubicRowFn cubic[6];
    LanczosRowFn lanczos[6];
    LanczosNoEdgeRowFn lanczosNoEdge[6];
    // Not a position: where interpolation 8 goes for reductions.
    SuperSampleCoreFn superSample;
};

// One set of drivers per processor class, indexed like the kernel tables.
extern const ResizeRowKernels g_pfnResizeRowKernels[kCpuClassCount];

// The position (0 to 26) the engine uses for an interpolation code (1, 2, 4 or
// 16), a depth and a channel count (1, 3 or 4); -1 for anything else.
int ResizeRowPosition(int iInterpolation, int iDepth, int iChannels);

// Whether the drivers of a set have a driver at a position.
bool HasResizeRowKernel(const ResizeRowKernels& kernels, int iPosition);

// --- The plain drivers --------------------------------------------------

void NearestRow8uP3(const void* pSource, void* pDestination, int iDestinationStep,
                    int iDestinationWidth, int iDestinationHeight, const std::int32_t* pRowOffsets,
                    const std::int32_t* pColumnOffsets, int iPixelStep);
void NearestRow16uP3(const void* pSource, void* pDestination, int iDestinationStep,
                     int iDestinationWidth, int iDestinationHeight, const std::int32_t* pRowOffsets,
                     const std::int32_t* pColumnOffsets, int iPixelStep);
void NearestRow32fP3(const void* pSource, void* pDestination, int iDestinationStep,
                     int iDestinationWidth, int iDestinationHeight, const std::int32_t* pRowOffsets,
                     const std::int32_t* pColumnOffsets, int iPixelStep);
void NearestRow8uC1(const void* pSource, void* pDestination, int iDestinationStep,
                    int iDestinationWidth, int iDestinationHeight, const std::int32_t* pRowOffsets,
                    const std::int32_t* pColumnOffsets, int iPixelStep);
void NearestRow16uC1(const void* pSource, void* pDestination, int iDestinationStep,
                     int iDestinationWidth, int iDestinationHeight, const std::int32_t* pRowOffsets,
                     const std::int32_t* pColumnOffsets, int iPixelStep);
void NearestRow32fC1(const void* pSource, void* pDestination, int iDestinationStep,
                     int iDestinationWidth, int iDestinationHeight, const std::int32_t* pRowOffsets,
                     const std::int32_t* pColumnOffsets, int iPixelStep);
void NearestRow8uC4(const void* pSource, void* pDestination, int iDestinationStep,
                    int iDestinationWidth, int iDestinationHeight, const std::int32_t* pRowOffsets,
                    const std::int32_t* pColumnOffsets, int iPixelStep);
void NearestRow16uC4(const void* pSource, void* pDestination, int iDestinationStep,
                     int iDestinationWidth, int iDestinationHeight, const std::int32_t* pRowOffsets,
                     const std::int32_t* pColumnOffsets, int iPixelStep);
void NearestRow32fC4(const void* pSource, void* pDestination, int iDestinationStep,
                     int iDestinationWidth, int iDestinationHeight, const std::int32_t* pRowOffsets,
                     const std::int32_t* pColumnOffsets, int iPixelStep);

#define VX_LINEAR_ROW_ARGS                                                                         \
    const void *pSource, void *pDestination, int iSourceStep, int iDestinationStep,                \
        int iDestinationWidth, int iDestinationHeight, const std::int32_t *pRowOffsets,            \
        const std::int32_t *pColumnOffsets, const void *pRowWeights, const void *pColumnWeights,   \
        void *pWorkA, void *pWorkB, int iPixelStep, int iChannels

void LinearRow8uPn(VX_LINEAR_ROW_ARGS);
void LinearRow16uPn(VX_LINEAR_ROW_ARGS);
void LinearRow32fPn(VX_LINEAR_ROW_ARGS);
void LinearRow8uC1(VX_LINEAR_ROW_ARGS);
void LinearRow16uC1(VX_LINEAR_ROW_ARGS);
void LinearRow32fC1(VX_LINEAR_ROW_ARGS);

#define VX_CUBIC_ROW_ARGS                                                                          \
    const void *pSource, void *pDestination, int iSourceStep, int iDestinationStep,                \
        int iDestinationWidth, int iDestinationHeight, const std::int32_t *pRowOffsets,            \
        const std::int32_t *pColumnOffsets, const float *pRowWeights, const float *pColumnWeights, \
        void *pWork1, void *pWork2, void *pWork3, void *pWork4, int iPixelStep, int iChannels
#define VX_LANCZOS_ROW_ARGS                                                                        \
    const void *pSource, void *pDestination, int iSourceStep, int iDestinationStep,                \
        int iDestinationWidth, int iDestinationHeight, const std::int32_t *pRowOffsets,            \
        const std::int32_t *pColumnOffsets, const float *pRowWeights, const float *pColumnWeights, \
        void *pWork1, void *pWork2, void *pWork3, void *pWork4, void *pWork5, void *pWork6,        \
        int iRegionX, int iRegionY, int iColumnsToEdge, int iRowsToEdge, int bEnlarge,             \
        int iPixelStep, int iChannels
#define VX_LANCZOS_NOEDGE_ROW_ARGS                                                                 \
    const void *pSource, void *pDestination, int iSourceStep, int iDestinationStep,                \
        int iDestinationWidth, int iDestinationHeight, const std::int32_t *pRowOffsets,            \
        const std::int32_t *pColumnOffsets, const float *pRowWeights, const float *pColumnWeights, \
        void *pWork1, void *pWork2, void *pWork3, void *pWork4, void *pWork5, void *pWork6,        \
        int iPixelStep, int iChannels

// Cubic (four rows k-1 to k+2) and Lanczos (six rows k-2 to k+3): each needed
// source row is filtered into a float work row, a cache of work rows slides
// down the picture, the vertical pass converts to the depth (integers:
// + 0.5000001, truncated, clamped; floats as computed).
void CubicRow8uPn(VX_CUBIC_ROW_ARGS);
void CubicRow16uPn(VX_CUBIC_ROW_ARGS);
void CubicRow32fPn(VX_CUBIC_ROW_ARGS);
void CubicRow8uC1(VX_CUBIC_ROW_ARGS);
void CubicRow16uC1(VX_CUBIC_ROW_ARGS);
void CubicRow32fC1(VX_CUBIC_ROW_ARGS);
void LanczosRow8uPn(VX_LANCZOS_ROW_ARGS);
void LanczosRow16uPn(VX_LANCZOS_ROW_ARGS);
void LanczosRow32fPn(VX_LANCZOS_ROW_ARGS);
void LanczosRow8uC1(VX_LANCZOS_ROW_ARGS);
void LanczosRow16uC1(VX_LANCZOS_ROW_ARGS);
void LanczosRow32fC1(VX_LANCZOS_ROW_ARGS);
// The window must lie inside the picture: two rows and columns above and left
// of the first taps, three below and right of the last.
void LanczosRowNoEdge8uPn(VX_LANCZOS_NOEDGE_ROW_ARGS);
void LanczosRowNoEdge16uPn(VX_LANCZOS_NOEDGE_ROW_ARGS);
void LanczosRowNoEdge32fPn(VX_LANCZOS_NOEDGE_ROW_ARGS);
void LanczosRowNoEdge8uC1(VX_LANCZOS_NOEDGE_ROW_ARGS);
void LanczosRowNoEdge16uC1(VX_LANCZOS_NOEDGE_ROW_ARGS);
void LanczosRowNoEdge32fC1(VX_LANCZOS_NOEDGE_ROW_ARGS);

#if defined(__x86_64__) || defined(__i386__)
// The 8-bit linear driver for three or four channels with SSE2 passes, and
// with SSSE3 passes.
void LinearRow8uPnSse2(VX_LINEAR_ROW_ARGS);
void LinearRow8uPnSsse3(VX_LINEAR_ROW_ARGS);
// The 8-bit drivers for three or four channels with AVX2 passes.
void LinearRow8uPnAvx2(VX_LINEAR_ROW_ARGS);
void CubicRow8uPnAvx2(VX_CUBIC_ROW_ARGS);
void LanczosRow8uPnAvx2(VX_LANCZOS_ROW_ARGS);
#endif

// Class 4's drivers on a processor whose AVX2 forms run (CpuDispatch.h):
// class 4's set with the AVX2 drivers in place of the SSSE3 ones.
extern const ResizeRowKernels g_ResizeRowKernelsAvx2;

// The drivers a class runs on this processor: g_pfnResizeRowKernels[class],
// except class 4 on an AVX2 processor, which runs g_ResizeRowKernelsAvx2.
const ResizeRowKernels& ResizeRowKernelsOfClass(int iClass);
