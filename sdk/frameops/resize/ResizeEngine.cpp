/*
 * Validates a resize request, lowers the interpolation when the picture is too small for it, and
 * clips the destination size to what the factor yields from the region. It then builds per-row and
 * per-column source offsets and weights in aligned arrays owned by one CallArrays, and runs the
 * one row driver picked by a position index in a ResizeRowKernels table. The tables must be built
 * before the driver runs, and every array is freed when the call returns, on success or early
 * error. The BGRA entries fix the layout at four-byte pixels with three 8-bit channels, and send
 * shrinking supersample requests to a separate kernel.
 */
#include "frameops/resize/ResizeEngine.h"

#include "frameops/AlignedMemory.h"
#include "frameops/KernelStatus.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace {

// Added before truncating a position, so a position that lands a hair below a
// whole number through the repeated additions still counts as that number.
constexpr double kPositionBias = 0.0000001;

// One in Q14, with 14 fractional bits; each column pair written below sums to this value, e.g.
// 12288 + 4096.
constexpr std::uint16_t kQ14One = 16384;

// Bytes per element; 0 marks an unknown depth, which both KnownLayout and the caller treat as a
// rejection.
int ElementSize(int iDepth) {
    switch (iDepth) {
    case ResizeDepth8u:
        return 1;
    case ResizeDepth16u:
        return 2;
    case ResizeDepth32f:
        return 4;
    default:
        return 0;
    }
}

// Three channels may be packed (step 3) or carry a fourth, unused element (step 4); four channels
// need step 4.
bool KnownLayout(int iDepth, int iPixelStep, int iChannels) {
    if (ElementSize(iDepth) == 0) {
        return false;
    }
    switch (iChannels) {
    case 1:
        return true; // the pixel step is not used
    case 3:
        return iPixelStep == 3 || iPixelStep == 4;
    case 4:
        return iPixelStep == 4;
    default:
        return false;
    }
}

// Work-row length in elements for the channel layout.
std::int64_t WorkRowElements(int iChannels, int iDestinationWidth) {
    // Adds room for four more pixels past the row, e.g. 3 channels and width 100 give 300 + 12 =
    // 312 elements, so passes that touch a few elements beyond the last pixel stay inside the
    // array.
    return std::int64_t{iChannels} * iDestinationWidth + 4 * std::int64_t{iChannels};
}

// The aligned arrays of one call, released together on every way out.
class CallArrays {
public:
    CallArrays() = default;
    CallArrays(const CallArrays&) = delete;
    CallArrays& operator=(const CallArrays&) = delete;
    // Walks every slot, and slots never taken stay null from their initializer, so the early
    // returns in ResizeImageCoreWith need no cleanup of their own.
    ~CallArrays() {
        for (void* p : m_arrays) {
            AlignedFree(p);
        }
    }

    // An array of count elements of 2 or 4 bytes; null when refused.
    void* Take(std::int64_t count, int elementSize) {
        // After a refusal nothing more is asked of the heap.
        if (m_failed || count <= 0 || count > INT_MAX || m_used == kMax) {
            // Once set, every later Take returns null too, so a caller may ask for two arrays and
            // check both afterwards.
            m_failed = true;
            return nullptr;
        }
        // The count was checked against INT_MAX above, so the narrowing cast is exact; 2-byte
        // elements go to AlignedMalloc16 and any other size to AlignedMalloc32.
        void* p = elementSize == 2 ? static_cast<void*>(AlignedMalloc16(static_cast<int>(count)))
                                   : static_cast<void*>(AlignedMalloc32(static_cast<int>(count)));
        if (p != nullptr) {
            m_arrays[m_used++] = p;
        } else {
            m_failed = true;
        }
        return p;
    }

private:
    // The engine takes at most 2 offset tables, 2 weight tables and 6 work rows, which is 10
    // slots, within this limit.
    static constexpr int kMax = 12;
    void* m_arrays[kMax] = {};
    int m_used = 0;
    bool m_failed = false;
};

// Samples the three-lobe Lanczos kernel sinc(x)·sinc(x/3) at x = i/100 for x in [0, 3]; the 301st
// entry lets a lookup read i + 1 when i is 299.
std::array<float, 301> MakeLanczosKernelTable() {
    std::array<float, 301> table{};
    const double pi = std::acos(-1.0);
    const auto sinc = [pi](double x) { return std::sin(pi * x) / (pi * x); };
    // sinc is 0/0 at zero, so its limit, 1, is set directly.
    table[0] = 1.0f;
    for (int i = 1; i < 300; ++i) {
        // Whole numbers are the zeros of sinc; keep them exact, so that a
        // sample on a source pixel takes that pixel alone.
        const double x = i / 100.0;
        table[i] = i % 100 == 0 ? 0.0f : static_cast<float>(sinc(x) * sinc(x / 3.0));
    }
    // x = 3 is the window's edge, where the kernel is zero.
    table[300] = 0.0f;
    return table;
}

} // namespace

bool ClipResizeDestination(double dFactor, int iRegionSize, int* piDestinationSize) {
    const double scaled = dFactor * iRegionSize + kPositionBias;
    if (scaled < *piDestinationSize) {
        const int n = static_cast<int>(scaled); // below an int here
        if (n > 0) {
            *piDestinationSize = n;
        } else if (scaled >= 0.5) {
            *piDestinationSize = 1;
        } else {
            return false;
        }
    }
    return true;
}

// Built once at static initialisation and read by LanczosWeights for every sample.
const std::array<float, 301> LanczosKernelTable = MakeLanczosKernelTable();

// For each fraction t, weighs the six taps at offsets -2 to +3 from the sample's whole pixel,
// reading the kernel at distance (tap − 2) − t. The weights are then divided by their sum so they
// add up to one. For t = 0 the distances are -2, -1, 0, 1, 2 and 3, giving 0, 0, 1, 0, 0, 0.
void LanczosWeights(const float* pFractions, int iCount, float* pWeights) {
    for (int n = 0; n < iCount; ++n) {
        const double t = pFractions[n];
        double w[6];
        double sum = 0.0;
        for (int tap = 0; tap < 6; ++tap) {
            const double x = (tap - 2) - t;
            if (x <= -3.0 || x >= 3.0) {
                w[tap] = 0.0;
            } else {
                // Here |x| < 3, so s < 300 and i is at most 299, keeping i + 1 inside the table.
                const double s = std::fabs(x) * 100.0;
                const int i = static_cast<int>(s);
                // Linear interpolation between neighbouring table entries at 0.01 spacing.
                w[tap] = LanczosKernelTable[i] +
                         (s - i) * (double{LanczosKernelTable[i + 1]} - LanczosKernelTable[i]);
            }
            sum += w[tap];
        }
        for (int tap = 0; tap < 6; ++tap) {
            pWeights[6 * n + tap] = static_cast<float>(w[tap] / sum);
        }
    }
}

// Nearest samples the source point under each destination pixel's centre: for factor 2 the
// positions are 0.25, 0.75, 1.25 and so on. The other filters map the first and last destination
// pixels onto the first and last region pixels; region 5 at factor 2 gives step 4/9, so
// destination 9 lands on 4. A scaled size of 1 or less gives step 0, so every sample sits on the
// first pixel.
ResizeAxisMapping MapResizeAxis(int iInterpolation, double dFactor, int iRegionSize) {
    if (iInterpolation == InterpolationNearest) {
        return {0.5 / dFactor, 1.0 / dFactor};
    }
    const double scaled = dFactor * iRegionSize;
    return {0.0, scaled > 1.0 ? (iRegionSize - 1) / (scaled - 1.0) : 0.0};
}

// Walks the mapped position p for each destination row or column, takes its whole pixel k, applies
// the filter's edge rule, then stores the offset of k and that sample's weights. Column Q14
// weights are stored as pairs (one − f, f); row Q14 weights and linear or cubic float weights are
// stored as one value per sample.
void BuildResizeAxis(int iInterpolation, int iDepth, bool bColumns, ResizeAxisMapping mapping,
                     int iCount, int iOrigin, int iPictureSize, int iUnit, std::int32_t* pOffsets,
                     void* pWeights) {
    // Samples from the region's origin to the picture's edge: the edge rules
    // look at the picture, so taps may lie beyond the region but never beyond
    // the picture.
    const int available = iPictureSize - iOrigin;
    auto* q14 = static_cast<std::uint16_t*>(pWeights);
    auto* real = static_cast<float*>(pWeights);
    double p = mapping.dStart;
    for (int j = 0; j < iCount; ++j, p += mapping.dStep) {
        // p is never negative, so truncation here is the floor.
        int k = static_cast<int>(p + kPositionBias);
        // Only the nearest 0.5 rule (a one-pixel destination mapped past a
        // region at the edge) or rounding noise can name a sample beyond the
        // picture; keep it inside.
        if (k > available - 1) {
            k = available - 1;
        }
        switch (iInterpolation) {
        case InterpolationNearest:
            break;
        case InterpolationLinear:
            if (iDepth == ResizeDepth32f) {
                float t = static_cast<float>(p - k);
                // At the last pixel, stepping back one with weight 1 keeps the pair k, k + 1
                // inside the picture while still yielding the last pixel.
                if (k == available - 1) {
                    k -= 1;
                    t = 1.0f;
                }
                real[j] = t;
            } else {
                std::uint16_t f = kQ14One;
                if (k == available - 1) {
                    k -= 1;
                } else {
                    // The fraction becomes Q14, e.g. p − k = 0.25 gives f = 4096.
                    f = static_cast<std::uint16_t>(
                        static_cast<int>((p - k) * kQ14One + kPositionBias));
                }
                if (bColumns) {
                    q14[2 * j] = static_cast<std::uint16_t>(kQ14One - f);
                    q14[2 * j + 1] = f;
                } else {
                    q14[j] = f;
                }
            }
            break;
        case InterpolationCubic: {
            // The four taps k-1 to k+2 stay inside the picture.
            const int a = iOrigin + k;
            float t;
            // At the last pixel a, k moves to a − 2 and t = 2, so taps a − 3 to a are used and tap
            // k + 2 is a itself.
            if (a == iPictureSize - 1) {
                k -= 2;
                t = 2.0f;
            } else if (a == 0) {
                k += 1;
                t = static_cast<float>(p - k);
            } else if (a == iPictureSize - 2) {
                // One before the last pixel, k moves back one, so t lies in [1, 2) and the taps
                // end at the last pixel.
                k -= 1;
                t = static_cast<float>(p - k);
            } else {
                t = static_cast<float>(p - k);
            }
            real[j] = t;
            break;
        }
        case InterpolationLanczos: {
            // No edge rule: the drivers clamp the taps themselves.
            const float t = static_cast<float>(p - k);
            // Six normalised weights are stored per sample, at six times the sample's index.
            LanczosWeights(&t, 1, real + 6 * j);
            break;
        }
        default:
            break;
        }
        // Offsets count elements: k times the pixel step for columns, or k times the row step in
        // elements for rows.
        pOffsets[j] = k * iUnit;
    }
}

// Checks each argument in turn and returns the first error code that applies. It then lowers the
// filter for small pictures, clips the destination, builds the tables and runs exactly one driver.
int ResizeImageCoreWith(const ResizeRowKernels& kernels, const void* pSource, int iSourceWidth,
                        int iSourceHeight, int iSourceStep, int iRegionX, int iRegionY,
                        int iRegionWidth, int iRegionHeight, void* pDestination,
                        int iDestinationStep, int iDestinationWidth, int iDestinationHeight,
                        double dXFactor, double dYFactor, int iPixelStep, int iChannels, int iDepth,
                        int iInterpolation) {
    if (pSource == nullptr || pDestination == nullptr) {
        return KernelNullPointer;
    }
    if (iSourceWidth < 1 || iSourceHeight < 1 || iRegionX < 0 || iRegionY < 0 || iRegionWidth < 1 ||
        iRegionHeight < 1) {
        return KernelSizeError;
    }
    // Only the region's origin must lie inside the picture; its width and height are cut to fit
    // below.
    if (iRegionX >= iSourceWidth || iRegionY >= iSourceHeight) {
        return KernelRegionOutside;
    }
    if (iDestinationWidth < 1 || iDestinationHeight < 1) {
        return KernelSizeError;
    }
    // Written as negations so that a NaN factor is rejected as well.
    if (!(dXFactor > 0.0) || !(dYFactor > 0.0)) {
        return KernelFactorError;
    }
    if (iInterpolation != InterpolationNearest && iInterpolation != InterpolationLinear &&
        iInterpolation != InterpolationCubic && iInterpolation != InterpolationLanczos) {
        return KernelInterpolationError;
    }
    const int elementSize = ElementSize(iDepth);
    // Steps must be whole elements, because the drivers receive them divided by the element size.
    if (!KnownLayout(iDepth, iPixelStep, iChannels) || iSourceStep % elementSize != 0 ||
        iDestinationStep % elementSize != 0) {
        return KernelSizeError;
    }

    // Small pictures cannot feed the wider filters: judged on the whole
    // picture, since the taps may reach beyond the region.
    int interpolation = iInterpolation;
    // Lanczos needs six taps and cubic four. For example, a 6×10 picture drops from Lanczos to
    // cubic, a 3×10 picture drops further to linear, and a picture 1 pixel wide or high falls to
    // nearest.
    if ((iSourceWidth < 8 || iSourceHeight < 8) && interpolation == InterpolationLanczos) {
        interpolation = InterpolationCubic;
    }
    if ((iSourceWidth < 4 || iSourceHeight < 4) && interpolation == InterpolationCubic) {
        interpolation = InterpolationLinear;
    }
    if (iSourceWidth < 2 || iSourceHeight < 2) {
        interpolation = InterpolationNearest;
    }

    // A region at x 90 with width 20 in a 100-wide picture is cut to width 10.
    const int regionWidth = std::min(iRegionWidth, iSourceWidth - iRegionX);
    const int regionHeight = std::min(iRegionHeight, iSourceHeight - iRegionY);
    int destinationWidth = iDestinationWidth;
    int destinationHeight = iDestinationHeight;
    // Runs before any allocation, so an empty result costs nothing.
    if (!ClipResizeDestination(dXFactor, regionWidth, &destinationWidth) ||
        !ClipResizeDestination(dYFactor, regionHeight, &destinationHeight)) {
        return KernelEmptyResult;
    }

    // The position ranges select the driver family below: 0–8 nearest, 9–14 linear, 15–20 cubic,
    // and 21 up Lanczos.
    const int position = ResizeRowPosition(interpolation, iDepth, iChannels);
    if (!HasResizeRowKernel(kernels, position)) {
        return KernelInterpolationError;
    }

    // Single-channel pixels are one element each, whatever pixel step was passed.
    const int unit = iChannels == 1 ? 1 : iPixelStep;
    const int sourceStep = iSourceStep / elementSize;
    const int destinationStep = iDestinationStep / elementSize;
    // Byte address of the region's top-left pixel; all table offsets are measured from here.
    const auto* source = static_cast<const std::uint8_t*>(pSource) +
                         static_cast<std::ptrdiff_t>(iRegionY) * iSourceStep +
                         static_cast<std::ptrdiff_t>(iRegionX) * unit * elementSize;

    // Tables. Q14 weights for linear 8-bit and 16-bit, floats otherwise.
    const bool bQ14 = interpolation == InterpolationLinear && iDepth != ResizeDepth32f;
    int taps = 0; // weights per row or column
    int workRows = 0;
    switch (interpolation) {
    case InterpolationLinear:
        taps = 1;
        workRows = 2;
        break;
    case InterpolationCubic:
        taps = 1;
        workRows = 4;
        break;
    case InterpolationLanczos:
        taps = 6;
        workRows = 6;
        break;
    default:
        break;
    }
    CallArrays arrays;
    auto* rowOffsets = static_cast<std::int32_t*>(arrays.Take(destinationHeight, 4));
    auto* columnOffsets = static_cast<std::int32_t*>(arrays.Take(destinationWidth, 4));
    if (rowOffsets == nullptr || columnOffsets == nullptr) {
        return KernelNoMemory;
    }
    void* rowWeights = nullptr;
    void* columnWeights = nullptr;
    void* work[6] = {};
    // Nearest needs only the offsets, so it takes no weights or work rows.
    if (taps > 0) {
        const int weightSize = bQ14 ? 2 : 4;
        rowWeights = arrays.Take(std::int64_t{taps} * destinationHeight, weightSize);
        columnWeights = arrays.Take(std::int64_t{bQ14 ? 2 : taps} * destinationWidth, weightSize);
        if (rowWeights == nullptr || columnWeights == nullptr) {
            return KernelNoMemory;
        }
        const std::int64_t workElements = WorkRowElements(iChannels, destinationWidth);
        for (int i = 0; i < workRows; ++i) {
            // Work rows hold 16-bit elements under Q14 and 32-bit elements otherwise.
            work[i] = arrays.Take(workElements, bQ14 ? 2 : 4);
            if (work[i] == nullptr) {
                return KernelNoMemory;
            }
        }
    }

    // Rows step by the source row in elements; columns step by the pixel's unit.
    BuildResizeAxis(interpolation, iDepth, false,
                    MapResizeAxis(interpolation, dYFactor, regionHeight), destinationHeight,
                    iRegionY, iSourceHeight, sourceStep, rowOffsets, rowWeights);
    BuildResizeAxis(interpolation, iDepth, true,
                    MapResizeAxis(interpolation, dXFactor, regionWidth), destinationWidth, iRegionX,
                    iSourceWidth, unit, columnOffsets, columnWeights);

    if (position < 9) {
        kernels.nearest[position](source, pDestination, destinationStep, destinationWidth,
                                  destinationHeight, rowOffsets, columnOffsets, iPixelStep);
    } else if (position < 15) {
        kernels.linear[position - 9](source, pDestination, sourceStep, destinationStep,
                                     destinationWidth, destinationHeight, rowOffsets, columnOffsets,
                                     rowWeights, columnWeights, work[0], work[1], iPixelStep,
                                     iChannels);
    } else if (position < 21) {
        kernels.cubic[position - 15](source, pDestination, sourceStep, destinationStep,
                                     destinationWidth, destinationHeight, rowOffsets, columnOffsets,
                                     static_cast<const float*>(rowWeights),
                                     static_cast<const float*>(columnWeights), work[0], work[1],
                                     work[2], work[3], iPixelStep, iChannels);
    } else {
        // Lanczos also gets the room from the region's origin to the picture's edges, which its
        // drivers use to clamp their taps, and a flag that is 1 when the vertical factor is at
        // least one.
        kernels.lanczos[position - 21](
            source, pDestination, sourceStep, destinationStep, destinationWidth, destinationHeight,
            rowOffsets, columnOffsets, static_cast<const float*>(rowWeights),
            static_cast<const float*>(columnWeights), work[0], work[1], work[2], work[3], work[4],
            work[5], iRegionX, iRegionY, iSourceWidth - iRegionX, iSourceHeight - iRegionY,
            dYFactor >= 1.0 ? 1 : 0, iPixelStep, iChannels);
    }
    return KernelOk;
}

int ResizeImageCore(const void* pSource, int iSourceWidth, int iSourceHeight, int iSourceStep,
                    int iRegionX, int iRegionY, int iRegionWidth, int iRegionHeight,
                    void* pDestination, int iDestinationStep, int iDestinationWidth,
                    int iDestinationHeight, double dXFactor, double dYFactor, int iPixelStep,
                    int iChannels, int iDepth, int iInterpolation) {
    // Always runs the generic class's drivers.
    return ResizeImageCoreWith(g_pfnResizeRowKernels[CpuClassGeneric], pSource, iSourceWidth,
                               iSourceHeight, iSourceStep, iRegionX, iRegionY, iRegionWidth,
                               iRegionHeight, pDestination, iDestinationStep, iDestinationWidth,
                               iDestinationHeight, dXFactor, dYFactor, iPixelStep, iChannels,
                               iDepth, iInterpolation);
}

int ResizeBgraImageWith(const ResizeRowKernels& kernels, const std::uint8_t* pSource,
                        int iSourceWidth, int iSourceHeight, int iSourceStep, int iRegionX,
                        int iRegionY, int iRegionWidth, int iRegionHeight,
                        std::uint8_t* pDestination, int iDestinationStep, int iDestinationWidth,
                        int iDestinationHeight, double dXFactor, double dYFactor,
                        int iInterpolation) {
    // Four-byte pixels, of which three channels are resampled.
    constexpr int kPixelStep = 4;
    constexpr int kChannels = 3;
    // Supersampling is used only when neither axis grows. Otherwise the request falls through to
    // the core, which rejects InterpolationSupersample with KernelInterpolationError.
    if (iInterpolation == InterpolationSupersample && dXFactor <= 1.0 && dYFactor <= 1.0) {
        if (kernels.superSample == nullptr) {
            return KernelInterpolationError;
        }
        return kernels.superSample(pSource, iSourceWidth, iSourceHeight, iSourceStep, iRegionX,
                                   iRegionY, iRegionWidth, iRegionHeight, pDestination,
                                   iDestinationStep, iDestinationWidth, iDestinationHeight,
                                   dXFactor, dYFactor, kPixelStep, kChannels, ResizeDepth8u);
    }
    return ResizeImageCoreWith(kernels, pSource, iSourceWidth, iSourceHeight, iSourceStep, iRegionX,
                               iRegionY, iRegionWidth, iRegionHeight, pDestination,
                               iDestinationStep, iDestinationWidth, iDestinationHeight, dXFactor,
                               dYFactor, kPixelStep, kChannels, ResizeDepth8u, iInterpolation);
}

namespace {

// The BGRA entry of one processor class: the engine with that class's drivers.
template <int Class>
int ResizeBgraImageOfClass(const std::uint8_t* pSource, int iSourceWidth, int iSourceHeight,
                           int iSourceStep, int iRegionX, int iRegionY, int iRegionWidth,
                           int iRegionHeight, std::uint8_t* pDestination, int iDestinationStep,
                           int iDestinationWidth, int iDestinationHeight, double dXFactor,
                           double dYFactor, int iInterpolation) {
    // Each instantiation binds the drivers of its processor class.
    return ResizeBgraImageWith(ResizeRowKernelsOfClass(Class), pSource, iSourceWidth, iSourceHeight,
                               iSourceStep, iRegionX, iRegionY, iRegionWidth, iRegionHeight,
                               pDestination, iDestinationStep, iDestinationWidth,
                               iDestinationHeight, dXFactor, dYFactor, iInterpolation);
}

} // namespace

int ResizeBgraImageGeneric(const std::uint8_t* pSource, int iSourceWidth, int iSourceHeight,
                           int iSourceStep, int iRegionX, int iRegionY, int iRegionWidth,
                           int iRegionHeight, std::uint8_t* pDestination, int iDestinationStep,
                           int iDestinationWidth, int iDestinationHeight, double dXFactor,
                           double dYFactor, int iInterpolation) {
    return ResizeBgraImageOfClass<CpuClassGeneric>(
        pSource, iSourceWidth, iSourceHeight, iSourceStep, iRegionX, iRegionY, iRegionWidth,
        iRegionHeight, pDestination, iDestinationStep, iDestinationWidth, iDestinationHeight,
        dXFactor, dYFactor, iInterpolation);
}

// Each class runs the engine with its own drivers (ResizeRowKernels.cpp).
constinit const KernelTable<ResizeBgraImageFn> g_ResizeBgraImageKernels{
    {&ResizeBgraImageOfClass<CpuClassGeneric>, &ResizeBgraImageOfClass<CpuClassSse>,
     &ResizeBgraImageOfClass<CpuClassSse2>, &ResizeBgraImageOfClass<CpuClassSse3>,
     &ResizeBgraImageOfClass<CpuClassSsse3>}};

int ResizeBgraImage(const std::uint8_t* pSource, int iSourceWidth, int iSourceHeight,
                    int iSourceStep, int iRegionX, int iRegionY, int iRegionWidth,
                    int iRegionHeight, std::uint8_t* pDestination, int iDestinationStep,
                    int iDestinationWidth, int iDestinationHeight, double dXFactor, double dYFactor,
                    int iInterpolation) {
    // Runs whichever class entry the table's Current() returns.
    return g_ResizeBgraImageKernels.Current()(
        pSource, iSourceWidth, iSourceHeight, iSourceStep, iRegionX, iRegionY, iRegionWidth,
        iRegionHeight, pDestination, iDestinationStep, iDestinationWidth, iDestinationHeight,
        dXFactor, dYFactor, iInterpolation);
}
