// The area-averaging resize: one accumulator row per kernel call, the
// vertical pass adding (shares of) source rows into it, the horizontal pass
// folding it in place into destination pixels, then the scaling by the area.
#include "frameops/resize/SuperSample.h"

#include "frameops/AlignedMemory.h"
#include "frameops/KernelStatus.h"
#include "frameops/resize/ResizeEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Shares below this are rounding noise of the carried fractions.
constexpr double kShareBias = 0.0000001;

// Where the resampled elements of a pixel sit: iChannels of them at the start
// of every iUnit elements.
struct Layout {
    // The number of leading elements of a pixel that are summed and written.
    int iChannels;
    // Elements from one pixel to the next; also the stride of the accumulator, so accumulator
    // pixel p starts at p * iUnit like the picture.
    int iUnit;
};

// iStepBytes is a byte step and may be negative for bottom-up pictures; the product is formed in
// ptrdiff_t, so large steps times rows do not overflow int.
template <class T> const T* RowAt(const void* pSource, std::ptrdiff_t iStepBytes, int row) {
    return reinterpret_cast<const T*>(static_cast<const u8*>(pSource) + iStepBytes * row);
}

// Adds iRowCount whole rows into the accumulator.
template <class In, class Acc>
void AddRows(const In* pSource, int iSourceStep, int iRowCount, Acc* pSum, int iColumns,
             Layout layout) {
    // Only the first iChannels elements of each pixel are added; the rest of the accumulator stays
    // at the zero it was filled with.
    for (int r = 0; r < iRowCount; ++r) {
        const In* row = RowAt<In>(pSource, iSourceStep, r);
        for (int p = 0; p < iColumns; ++p) {
            const int at = p * layout.iUnit;
            for (int ch = 0; ch < layout.iChannels; ++ch) {
                // For integer accumulators the sum wraps on overflow; SuperSampleOf picks the
                // width so that the largest possible sum fits.
                pSum[at + ch] = static_cast<Acc>(pSum[at + ch] + static_cast<Acc>(row[at + ch]));
            }
        }
    }
}

// Adds one row times a share into float accumulators.
template <class In>
void AddRowShare(const In* pRow, float* pSum, int iColumns, Layout layout, double share) {
    for (int p = 0; p < iColumns; ++p) {
        const int at = p * layout.iUnit;
        for (int ch = 0; ch < layout.iChannels; ++ch) {
            // The product is formed in double and rounded to float once per element.
            pSum[at + ch] = static_cast<float>(pSum[at + ch] + share * pRow[at + ch]);
        }
    }
}

// The destination element of a scaled sum: rounded and clamped for integer
// depths (clamped before the conversion, so no value is out of range for
// it), as computed for float.
template <class Out> Out Store(double scaled) {
    if constexpr (std::is_floating_point_v<Out>) {
        return static_cast<Out>(scaled);
    } else {
        constexpr double top = std::numeric_limits<Out>::max();
        // Adding 0.5 before truncation rounds halves up: 254.6 becomes 255.1, clamped to 255,
        // stored as 255; a negative sum such as -3 is clamped to 0 first.
        return static_cast<Out>(std::clamp(scaled + 0.5, 0.0, top));
    }
}

template <class In, class Acc>
int SuperSampleKernel(const void* pSource, void* pDestination, int iSourceStep,
                      int iDestinationStep, int iColumns, int iDestinationWidth,
                      int iDestinationHeight, double a, double b, double s, int iClass, int iRows,
                      Layout layout) {
    // The accumulator holds one source row of the clipped columns, at the picture's pixel step.
    const std::int64_t elements = std::int64_t{iColumns} * layout.iUnit;
    const std::int64_t bytes = elements * std::int64_t{sizeof(Acc)};
    // The allocators take an int count, so a row whose bytes pass INT_MAX is refused like a failed
    // allocation.
    if (elements <= 0 || bytes > INT_MAX) {
        return KernelNoMemory;
    }
    // Integer accumulators are asked for by the byte, float ones by the
    // element.
    void* block = std::is_integral_v<Acc>
                      ? static_cast<void*>(AlignedMalloc8u(static_cast<int>(bytes)))
                      : static_cast<void*>(AlignedMalloc32(static_cast<int>(elements)));
    // Every allocation happens before the first destination row is written, so a refusal leaves
    // the destination untouched.
    if (block == nullptr) {
        return KernelNoMemory;
    }
    Acc* sum = static_cast<Acc*>(block);

    // Class bit 2 marks a fractional column ratio; only that case needs the column plan.
    const bool bColumnsWhole = (iClass & 2) == 0;
    const int wholeA = static_cast<int>(a);
    const int unit = layout.iUnit;
    const int channels = layout.iChannels;
    std::unique_ptr<SuperSampleColumn[]> plan;
    if (!bColumnsWhole) {
        plan.reset(new (std::nothrow)
                       SuperSampleColumn[static_cast<std::size_t>(std::max(iDestinationWidth, 0))]);
        if (!plan) {
            AlignedFree(block);
            return KernelNoMemory;
        }
        SuperSampleColumns(a, iDestinationWidth, plan.get());
    }

    // The row walker keeps its position between calls, so Next must be called exactly once per
    // destination row, top to bottom.
    SuperSampleRows rows(b, iClass, iRows);
    for (int i = 0; i < iDestinationHeight; ++i) {
        // The accumulator is cleared per destination row; the horizontal pass reuses it in place.
        ZeroFill8u(sum, static_cast<int>(bytes));

        // Vertical pass.
        SuperSampleRowPart parts[SuperSampleRows::kMostParts];
        const int count = rows.Next(parts);
        for (int k = 0; k < count; ++k) {
            const In* first = RowAt<In>(pSource, iSourceStep, parts[k].row);
            // Share parts occur only with float accumulators: integer ones are chosen only for
            // class 0, where the walker emits whole rows alone.
            if (parts[k].count > 0) {
                AddRows(first, iSourceStep, parts[k].count, sum, iColumns, layout);
            } else if constexpr (std::is_floating_point_v<Acc>) {
                AddRowShare(first, sum, iColumns, layout, parts[k].share);
            }
        }

        // Horizontal pass, in place: destination pixel j lands in pixel j,
        // never ahead of a pixel still to be read.
        const auto pixel = [&](int p, int ch) -> double {
            // Columns past the clipped count read as 0, so taps beyond the region add nothing.
            return p < iColumns ? static_cast<double>(sum[p * unit + ch]) : 0.0;
        };
        if (bColumnsWhole) {
            // With a whole ratio of at least 1, pixel j sums columns j*wholeA to j*wholeA + wholeA
            // - 1, which start at or after j. Writing slot j therefore never overwrites a column a
            // later pixel still needs.
            for (int j = 0; j < iDestinationWidth; ++j) {
                const int first = j * wholeA;
                const int last = std::min(first + wholeA, iColumns);
                for (int ch = 0; ch < channels; ++ch) {
                    Acc total = 0;
                    for (int p = first; p < last; ++p) {
                        total = static_cast<Acc>(total + sum[p * unit + ch]);
                    }
                    sum[j * unit + ch] = total;
                }
            }
        } else if (iDestinationWidth > 0) {
            // The first destination pixel takes columns 0 to wholeA - 1 whole plus the share f of
            // column wholeA; plan[0] supplies only f.
            for (int ch = 0; ch < channels; ++ch) {
                double total = 0.0;
                for (int p = 0; p < wholeA; ++p) {
                    total += pixel(p, ch);
                }
                sum[ch] = static_cast<Acc>(total + pixel(wholeA, ch) * plan[0].f);
            }
            // Each further pixel takes the remainder t of the partly used column, g whole columns
            // after it and, when bLast is set, the share f of the next one. Example a = 2.5: pixel
            // 1 is 0.5 of column 2 plus columns 3 and 4, and pixel 2 is column 5 whole (t = 1),
            // column 6 and 0.5 of column 7.
            for (int j = 1; j < iDestinationWidth; ++j) {
                const SuperSampleColumn& c = plan[static_cast<std::size_t>(j)];
                for (int ch = 0; ch < channels; ++ch) {
                    double total = pixel(c.partly, ch) * c.t;
                    for (int p = c.partly + 1; p <= c.partly + c.g; ++p) {
                        total += pixel(p, ch);
                    }
                    if (c.bLast != 0) {
                        total += pixel(c.partly + c.g + 1, ch) * c.f;
                    }
                    sum[j * unit + ch] = static_cast<Acc>(total);
                }
            }
        }

        // Output.
        auto* d = reinterpret_cast<In*>(static_cast<u8*>(pDestination) +
                                        static_cast<std::ptrdiff_t>(iDestinationStep) * i);
        // Only iChannels elements per pixel are written; s is the inverse area, for example 0.25
        // for a 2 by 2 reduction.
        for (int j = 0; j < iDestinationWidth; ++j) {
            for (int ch = 0; ch < channels; ++ch) {
                d[j * unit + ch] = Store<In>(static_cast<double>(sum[j * unit + ch]) * s);
            }
        }
    }
    AlignedFree(block);
    return KernelOk;
}

// Picks the accumulator: float for fractional ratios and float pictures;
// 32-bit integers for whole ratios unless a sum could pass 2^32.
template <class In>
int SuperSampleOf(const void* pSource, void* pDestination, int iSourceStep, int iDestinationStep,
                  int iColumns, int iDestinationWidth, int iDestinationHeight, double a, double b,
                  double s, int iClass, int iRows, Layout layout) {
    // Any fractional ratio needs share products, so it takes float accumulators, as do float
    // pictures.
    if (std::is_floating_point_v<In> || iClass != 0) {
        return SuperSampleKernel<In, float>(pSource, pDestination, iSourceStep, iDestinationStep,
                                            iColumns, iDestinationWidth, iDestinationHeight, a, b,
                                            s, iClass, iRows, layout);
    }
    // This bounds one accumulator after both passes: up to b rows of wholeA columns at the element
    // maximum. For 16-bit with a = b = 256, 65536 * 65535 still fits 32 bits; 257 does not and
    // switches to 64-bit.
    const double largest = a * b * static_cast<double>(std::numeric_limits<In>::max());
    if (largest > static_cast<double>(std::numeric_limits<u32>::max())) {
        return SuperSampleKernel<In, u64>(pSource, pDestination, iSourceStep, iDestinationStep,
                                          iColumns, iDestinationWidth, iDestinationHeight, a, b, s,
                                          iClass, iRows, layout);
    }
    return SuperSampleKernel<In, u32>(pSource, pDestination, iSourceStep, iDestinationStep,
                                      iColumns, iDestinationWidth, iDestinationHeight, a, b, s,
                                      iClass, iRows, layout);
}

// 0 for any unknown depth, which the caller turns into KernelSizeError.
int ElementSizeOf(int iDepth) {
    return iDepth == ResizeDepth8u    ? 1
           : iDepth == ResizeDepth16u ? 2
           : iDepth == ResizeDepth32f ? 4
                                      : 0;
}

} // namespace

// Rows are whole when class bit 1 is clear; iRows bounds every row the walker emits.
SuperSampleRows::SuperSampleRows(double b, int iClass, int iRows)
    : m_b(b), m_wholeB(static_cast<int>(b)), m_bWhole((iClass & 1) == 0), m_rows(iRows) {}

int SuperSampleRows::Next(SuperSampleRowPart* pParts) {
    int count = 0;
    // Rows past the region are never read: only rounding noise or a one-row destination over a
    // short region could ask.
    const auto addWhole = [&](int n) {
        // Whole runs are cut at the region's last row, and shares past it are dropped.
        n = std::min(n, m_rows - m_row);
        if (n > 0) {
            pParts[count++] = {m_row, n, 0.0};
            m_row += n;
        }
    };
    const auto addShare = [&](double share) {
        if (m_row < m_rows) {
            pParts[count++] = {m_row, 0, share};
        }
    };
    // A whole ratio emits wholeB full rows per call.
    if (m_bWhole) {
        addWhole(m_wholeB);
    } else if (m_bFirst) {
        addWhole(m_wholeB);
        m_m = m_b - m_wholeB;
        addShare(m_m);
    } else {
        // t is what the previous call left of the shared row; g whole rows follow it and m is
        // carried as the share of the row after them. Example b = 1.5: call 1 gives row 0 whole
        // and 0.5 of row 1. Call 2 gives 0.5 of row 1 and row 2 whole. Call 3 gives 1.0 of row 3
        // and 0.5 of row 4.
        const double t = 1.0 - m_m;
        // The bias keeps an exact whole count, such as 1.5 - 0.5, from flooring one too low
        // through rounding.
        const int g = static_cast<int>(std::floor(m_b - t + kShareBias));
        m_m = (m_b - t) - g;
        if (t > kShareBias) {
            addShare(t);
            if (m_row < m_rows) {
                ++m_row;
            }
        }
        addWhole(g);
        if (m_m > kShareBias) {
            addShare(m_m);
        }
    }
    m_bFirst = false;
    return count;
}

void SuperSampleColumns(double a, int iDestinationWidth, SuperSampleColumn* pPlan) {
    if (iDestinationWidth <= 0) {
        return;
    }
    // Entries hold the partly used column, the whole count g, the leading share t, the trailing
    // share f and whether that trailing share counts. Entry 0 starts at column 0 and carries only
    // f.
    const int wholeA = static_cast<int>(a);
    double f = a - wholeA;
    int partly = wholeA; // the partly used pixel
    pPlan[0] = {0, wholeA, 0.0, f, 1};
    for (int j = 1; j < iDestinationWidth; ++j) {
        const double t = 1.0 - f;
        const int g = static_cast<int>(std::floor(a - t + kShareBias));
        f = (a - t) - g;
        pPlan[j] = {partly, g, t, f, f > kShareBias ? 1 : 0};
        // The next pixel's partly used column follows the g whole columns; for a = 2.5 it goes
        // from 2 to 5.
        partly += g + 1;
    }
}

// Forwards the common kernel arguments; each entry point below adds its layout.
#define VX_SUPERSAMPLE_PASS                                                                        \
    pSource, pDestination, iSourceStep, iDestinationStep, iColumns, iDestinationWidth,             \
        iDestinationHeight, a, b, s, iClass, iRows

int SuperSample8uP3(VX_SUPERSAMPLE_ARGS) {
    return SuperSampleOf<u8>(VX_SUPERSAMPLE_PASS, {3, iPixelStep});
}
// The one- and four-channel kernels fix the unit at 1 and 4 and ignore the pixel step; the
// three-channel kernels read three elements of every iPixelStep.
int SuperSample8uC1(VX_SUPERSAMPLE_ARGS) {
    (void)iPixelStep;
    return SuperSampleOf<u8>(VX_SUPERSAMPLE_PASS, {1, 1});
}
int SuperSample8uC4(VX_SUPERSAMPLE_ARGS) {
    (void)iPixelStep;
    return SuperSampleOf<u8>(VX_SUPERSAMPLE_PASS, {4, 4});
}
int SuperSample16uP3(VX_SUPERSAMPLE_ARGS) {
    return SuperSampleOf<u16>(VX_SUPERSAMPLE_PASS, {3, iPixelStep});
}
int SuperSample16uC1(VX_SUPERSAMPLE_ARGS) {
    (void)iPixelStep;
    return SuperSampleOf<u16>(VX_SUPERSAMPLE_PASS, {1, 1});
}
int SuperSample16uC4(VX_SUPERSAMPLE_ARGS) {
    (void)iPixelStep;
    return SuperSampleOf<u16>(VX_SUPERSAMPLE_PASS, {4, 4});
}
int SuperSample32fP3(VX_SUPERSAMPLE_ARGS) {
    return SuperSampleOf<float>(VX_SUPERSAMPLE_PASS, {3, iPixelStep});
}
int SuperSample32fC1(VX_SUPERSAMPLE_ARGS) {
    (void)iPixelStep;
    return SuperSampleOf<float>(VX_SUPERSAMPLE_PASS, {1, 1});
}
int SuperSample32fC4(VX_SUPERSAMPLE_ARGS) {
    (void)iPixelStep;
    return SuperSampleOf<float>(VX_SUPERSAMPLE_PASS, {4, 4});
}

// The accumulator row sums exposed with the same layouts, on 32-bit integer or float accumulators.
void SumRows8uP3(const u8* pSource, int iSourceStep, int iRowCount, u32* pSum, int iColumns,
                 int iPixelStep) {
    AddRows(pSource, iSourceStep, iRowCount, pSum, iColumns, {3, iPixelStep});
}
void SumRows8uC1(const u8* pSource, int iSourceStep, int iRowCount, u32* pSum, int iColumns) {
    AddRows(pSource, iSourceStep, iRowCount, pSum, iColumns, {1, 1});
}
void SumRows8uC4(const u8* pSource, int iSourceStep, int iRowCount, u32* pSum, int iColumns) {
    AddRows(pSource, iSourceStep, iRowCount, pSum, iColumns, {4, 4});
}
void SumRows16uP3(const u16* pSource, int iSourceStep, int iRowCount, u32* pSum, int iColumns,
                  int iPixelStep) {
    AddRows(pSource, iSourceStep, iRowCount, pSum, iColumns, {3, iPixelStep});
}
void SumRows16uC1(const u16* pSource, int iSourceStep, int iRowCount, u32* pSum, int iColumns) {
    AddRows(pSource, iSourceStep, iRowCount, pSum, iColumns, {1, 1});
}
void SumRows16uC4(const u16* pSource, int iSourceStep, int iRowCount, u32* pSum, int iColumns) {
    AddRows(pSource, iSourceStep, iRowCount, pSum, iColumns, {4, 4});
}
void SumRows32fP3(const float* pSource, int iSourceStep, int iRowCount, float* pSum, int iColumns,
                  int iPixelStep) {
    AddRows(pSource, iSourceStep, iRowCount, pSum, iColumns, {3, iPixelStep});
}
void SumRows32fC1(const float* pSource, int iSourceStep, int iRowCount, float* pSum, int iColumns) {
    AddRows(pSource, iSourceStep, iRowCount, pSum, iColumns, {1, 1});
}
void SumRows32fC4(const float* pSource, int iSourceStep, int iRowCount, float* pSum, int iColumns) {
    AddRows(pSource, iSourceStep, iRowCount, pSum, iColumns, {4, 4});
}

// Bit 0 marks a fractional row ratio and bit 1 a fractional column ratio: a = 2 with b = 1.5 gives
// 1, and 0 means both are whole.
int SuperSampleClass(double a, double b) {
    return (b != std::floor(b) ? 1 : 0) | (a != std::floor(a) ? 2 : 0);
}

namespace {

using SuperSampleKernelFn = int (*)(VX_SUPERSAMPLE_ARGS);
// The kernels by depth (8u, 16u, 32f) and layout (one channel, three at a
// pixel step, four).
using SuperSampleKernelTable = SuperSampleKernelFn[3][3];

// Rows by depth, columns by layout index: one channel, three channels, four channels.
constexpr SuperSampleKernelTable kPlainKernels = {
    {&SuperSample8uC1, &SuperSample8uP3, &SuperSample8uC4},
    {&SuperSample16uC1, &SuperSample16uP3, &SuperSample16uC4},
    {&SuperSample32fC1, &SuperSample32fP3, &SuperSample32fC4},
};

#if defined(__x86_64__) || defined(__i386__)
// Only the 8-bit three- and four-channel kernels differ from the plain table.
constexpr SuperSampleKernelTable kAvx2Kernels = {
    {&SuperSample8uC1, &SuperSample8uP3Avx2, &SuperSample8uC4Avx2},
    {&SuperSample16uC1, &SuperSample16uP3, &SuperSample16uC4},
    {&SuperSample32fC1, &SuperSample32fP3, &SuperSample32fC4},
};
#endif

int SuperSampleImageCoreWith(const SuperSampleKernelTable& kernels, const void* pSource,
                             int iSourceWidth, int iSourceHeight, int iSourceStep, int iRegionX,
                             int iRegionY, int iRegionWidth, int iRegionHeight, void* pDestination,
                             int iDestinationStep, int iDestinationWidth, int iDestinationHeight,
                             double dXFactor, double dYFactor, int iPixelStep, int iChannels,
                             int iDepth) {
    // The checks run in the order of the engine's statuses, and every refusal comes before any
    // write.
    if (pSource == nullptr || pDestination == nullptr) {
        return KernelNullPointer;
    }
    if (iSourceWidth < 1 || iSourceHeight < 1 || iRegionX < 0 || iRegionY < 0 || iRegionWidth < 1 ||
        iRegionHeight < 1) {
        return KernelSizeError;
    }
    if (iRegionX >= iSourceWidth || iRegionY >= iSourceHeight) {
        return KernelRegionOutside;
    }
    if (iDestinationWidth < 1 || iDestinationHeight < 1) {
        return KernelSizeError;
    }
    if (!(dXFactor > 0.0) || !(dYFactor > 0.0)) {
        return KernelFactorError;
    }
    // The kernels know these layouts only.
    const int elementSize = ElementSizeOf(iDepth);
    // Three channels take a pixel step of 3 or 4, four channels only 4; one channel ignores the
    // step.
    if (elementSize == 0 ||
        !(iChannels == 1 || (iChannels == 3 && (iPixelStep == 3 || iPixelStep == 4)) ||
          (iChannels == 4 && iPixelStep == 4))) {
        return KernelSizeError;
    }

    // The region is clipped to the picture: width 100, x 90 and region width 20 leave 10 columns.
    const int regionWidth = std::min(iRegionWidth, iSourceWidth - iRegionX);
    const int regionHeight = std::min(iRegionHeight, iSourceHeight - iRegionY);
    int destinationWidth = iDestinationWidth;
    int destinationHeight = iDestinationHeight;
    if (!ClipResizeDestination(dXFactor, regionWidth, &destinationWidth) ||
        !ClipResizeDestination(dYFactor, regionHeight, &destinationHeight)) {
        return KernelEmptyResult;
    }

    double a = 1.0 / dXFactor;
    double b = 1.0 / dYFactor;
    double xScale = dXFactor;
    double yScale = dYFactor;
    // A one-pixel destination over a region shorter than the ratio (the 0.5
    // rule of the clipping): it holds the average of what the region holds.
    if (a > regionWidth) {
        a = regionWidth;
        xScale = 1.0 / regionWidth;
    }
    if (b > regionHeight) {
        b = regionHeight;
        yScale = 1.0 / regionHeight;
    }
    const double s = xScale * yScale;
    const int cls = SuperSampleClass(a, b);
    // One column beyond the last destination pixel's reach is kept, capped at the region: dw = 4
    // and a = 2.5 give floor(12.5) + 1 = 13 columns.
    const double columns = std::floor((destinationWidth + 1) * a) + 1.0;
    const int c = columns < regionWidth ? static_cast<int>(columns) : regionWidth;

    const int unit = iChannels == 1 ? 1 : iPixelStep;
    // The origin moves down iRegionY rows by the byte step and right iRegionX pixels of unit
    // elements of elementSize bytes.
    const void* source = static_cast<const u8*>(pSource) +
                         static_cast<std::ptrdiff_t>(iRegionY) * iSourceStep +
                         static_cast<std::ptrdiff_t>(iRegionX) * unit * elementSize;

    const int layout = iChannels == 1 ? 0 : iChannels == 3 ? 1 : 2;
    // regionHeight bounds the row walker, so the row parts never read below the clipped region.
    return kernels[iDepth][layout](source, pDestination, iSourceStep, iDestinationStep, c,
                                   destinationWidth, destinationHeight, a, b, s, iPixelStep, cls,
                                   regionHeight);
}

} // namespace

#define VX_SUPERSAMPLE_CORE_PASS                                                                   \
    pSource, iSourceWidth, iSourceHeight, iSourceStep, iRegionX, iRegionY, iRegionWidth,           \
        iRegionHeight, pDestination, iDestinationStep, iDestinationWidth, iDestinationHeight,      \
        dXFactor, dYFactor, iPixelStep, iChannels, iDepth

int SuperSampleImageCore(const void* pSource, int iSourceWidth, int iSourceHeight, int iSourceStep,
                         int iRegionX, int iRegionY, int iRegionWidth, int iRegionHeight,
                         void* pDestination, int iDestinationStep, int iDestinationWidth,
                         int iDestinationHeight, double dXFactor, double dYFactor, int iPixelStep,
                         int iChannels, int iDepth) {
    // The plain kernels for every depth and layout.
    return SuperSampleImageCoreWith(kPlainKernels, VX_SUPERSAMPLE_CORE_PASS);
}

#if defined(__x86_64__) || defined(__i386__)
int SuperSampleImageCoreAvx2(const void* pSource, int iSourceWidth, int iSourceHeight,
                             int iSourceStep, int iRegionX, int iRegionY, int iRegionWidth,
                             int iRegionHeight, void* pDestination, int iDestinationStep,
                             int iDestinationWidth, int iDestinationHeight, double dXFactor,
                             double dYFactor, int iPixelStep, int iChannels, int iDepth) {
    // The same checks and clipping as the plain form, with the AVX2 8-bit three- and four-channel
    // kernels.
    return SuperSampleImageCoreWith(kAvx2Kernels, VX_SUPERSAMPLE_CORE_PASS);
}
#endif
