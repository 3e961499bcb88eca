// The area-averaging resize (interpolation 8, reductions only): every
// destination pixel is the average of the source area it covers, source
// pixels cut by the area's borders taking their covered share.
#pragma once

#include <cstdint>

// Checks and clips like the resize engine (ResizeEngine.h: the same statuses
// in the same order, without the interpolation test and without lowering for
// small pictures), then averages the region into the destination with the
// kernel of the depth and layout. Factors above 1 are the caller's to refuse.
// KernelNoMemory when the accumulator row is refused, before anything is
// written. On any status but KernelOk the destination is untouched; elements
// of a pixel past the resampled channels keep their values. Any number of
// threads.
int SuperSampleImageCore(const void* pSource, int iSourceWidth, int iSourceHeight, int iSourceStep,
                         int iRegionX, int iRegionY, int iRegionWidth, int iRegionHeight,
                         void* pDestination, int iDestinationStep, int iDestinationWidth,
                         int iDestinationHeight, double dXFactor, double dYFactor, int iPixelStep,
                         int iChannels, int iDepth);

#if defined(__x86_64__) || defined(__i386__)
// The same with the AVX2 kernels for 8-bit pixels of four bytes (three or four
// channels) at a fractional ratio in either direction; the plain kernels for
// everything else. The plain form's bytes. Only on a processor whose AVX2
// forms run (CpuDispatch.h).
int SuperSampleImageCoreAvx2(const void* pSource, int iSourceWidth, int iSourceHeight,
                             int iSourceStep, int iRegionX, int iRegionY, int iRegionWidth,
                             int iRegionHeight, void* pDestination, int iDestinationStep,
                             int iDestinationWidth, int iDestinationHeight, double dXFactor,
                             double dYFactor, int iPixelStep, int iChannels, int iDepth);
#endif

// The ratio class of a reduction: 1 when b (source rows per destination row)
// is fractional, 2 when a (source columns per destination column) is; 0 and 3
// for both whole and both fractional.
int SuperSampleClass(double a, double b);

// Which source rows each destination row takes, in the order the plain kernel adds them: the
// float sums' rounding depends on that order, so every form of the kernel takes it from here.
// A part is `count` whole rows from `row` on, or (count 0) row `row` times `share`. No part reaches
// row iRows or below.
struct SuperSampleRowPart {
    int row;
    int count;
    double share;
};

class SuperSampleRows {
public:
    // b source rows per destination row, the ratio class (SuperSampleClass), the region's rows.
    SuperSampleRows(double b, int iClass, int iRows);
    // The parts of the next destination row, at most kMostParts of them; their count (0 when
    // the region has no rows left for it).
    int Next(SuperSampleRowPart* pParts);

    static constexpr int kMostParts = 3;

private:
    double m_b;
    int m_wholeB;
    bool m_bWhole;
    int m_rows;
    int m_row = 0;    // the next source row
    double m_m = 0.0; // the share of the partly used row the last destination row took
    bool m_bFirst = true;
};

// One destination column at a fractional horizontal ratio: for column 0 the g whole pixels from 0
// and pixel g with weight f; for the others the partly used pixel (weight t), the g whole pixels
// after it, and the pixel after those with weight f when bLast is set.
struct SuperSampleColumn {
    int partly;
    int g;
    double t;
    double f;
    int bLast;
};

// The plan of every destination column at a fractional horizontal ratio a.
void SuperSampleColumns(double a, int iDestinationWidth, SuperSampleColumn* pPlan);

// The kernels: source at the region's top left, steps in bytes, iColumns
// source pixels per row to accumulate (c), iRows the rows the region holds
// (no read goes below them), a and b the ratios, s the scale applied to the
// sums, the class. Only the three-channel kernels read the pixel step.
// KernelOk, or KernelNoMemory when the accumulator row is refused.
#define VX_SUPERSAMPLE_ARGS                                                                        \
    const void *pSource, void *pDestination, int iSourceStep, int iDestinationStep, int iColumns,  \
        int iDestinationWidth, int iDestinationHeight, double a, double b, double s,               \
        int iPixelStep, int iClass, int iRows

int SuperSample8uP3(VX_SUPERSAMPLE_ARGS);
int SuperSample8uC1(VX_SUPERSAMPLE_ARGS);
int SuperSample8uC4(VX_SUPERSAMPLE_ARGS);
int SuperSample16uP3(VX_SUPERSAMPLE_ARGS);
int SuperSample16uC1(VX_SUPERSAMPLE_ARGS);
int SuperSample16uC4(VX_SUPERSAMPLE_ARGS);
int SuperSample32fP3(VX_SUPERSAMPLE_ARGS);
int SuperSample32fC1(VX_SUPERSAMPLE_ARGS);
int SuperSample32fC4(VX_SUPERSAMPLE_ARGS);

#if defined(__x86_64__) || defined(__i386__)
// AVX2 kernels for four-byte 8-bit pixels: fractional ratios run the vector
// passes, whole ratios (and the three-channel kernel at a pixel step of 3) the
// plain kernel.
int SuperSample8uP3Avx2(VX_SUPERSAMPLE_ARGS);
int SuperSample8uC4Avx2(VX_SUPERSAMPLE_ARGS);
#endif

// Whole-factor row sums: iRowCount source rows of iColumns pixels added
// element by element into the accumulator row (pixel-step spacing for the
// three-channel layout, whose fourth element is not read). 32-bit
// accumulators; the 64-bit forms serve ratios whose sums could pass 2^32.
void SumRows8uP3(const std::uint8_t* pSource, int iSourceStep, int iRowCount, std::uint32_t* pSum,
                 int iColumns, int iPixelStep);
void SumRows8uC1(const std::uint8_t* pSource, int iSourceStep, int iRowCount, std::uint32_t* pSum,
                 int iColumns);
void SumRows8uC4(const std::uint8_t* pSource, int iSourceStep, int iRowCount, std::uint32_t* pSum,
                 int iColumns);
void SumRows16uP3(const std::uint16_t* pSource, int iSourceStep, int iRowCount, std::uint32_t* pSum,
                  int iColumns, int iPixelStep);
void SumRows16uC1(const std::uint16_t* pSource, int iSourceStep, int iRowCount, std::uint32_t* pSum,
                  int iColumns);
void SumRows16uC4(const std::uint16_t* pSource, int iSourceStep, int iRowCount, std::uint32_t* pSum,
                  int iColumns);
void SumRows32fP3(const float* pSource, int iSourceStep, int iRowCount, float* pSum, int iColumns,
                  int iPixelStep);
void SumRows32fC1(const float* pSource, int iSourceStep, int iRowCount, float* pSum, int iColumns);
void SumRows32fC4(const float* pSource, int iSourceStep, int iRowCount, float* pSum, int iColumns);
