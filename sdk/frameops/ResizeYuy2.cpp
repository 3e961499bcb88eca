#include "frameops/ResizeYuy2.h"

#include "frameops/AlignedMemory.h"
#include "frameops/KernelStatus.h"
#include "frameops/ResizeYuy2Internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <tuple>
#include <utility>

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// Added before truncating a position, so that a position a hair below a whole
// number after the repeated additions still counts as that number.
constexpr double kPositionBias = 0.0000001;
constexpr u16 kQ14One = 16384;

// The aligned arrays of one call, released together on every way out.
class CallArrays {
public:
    CallArrays() = default;
    CallArrays(const CallArrays&) = delete;
    CallArrays& operator=(const CallArrays&) = delete;
    ~CallArrays() {
        for (void* p : m_arrays) {
            AlignedFree(p);
        }
    }

    template <class T> T* Take(std::int64_t count) {
        static_assert(sizeof(T) == 2 || sizeof(T) == 4);
        // After a refusal nothing more is asked of the heap.
        if (m_failed || count <= 0 || count > INT_MAX || m_used == kMax) {
            m_failed = true;
            return nullptr;
        }
        void* p = sizeof(T) == 2 ? static_cast<void*>(AlignedMalloc16(static_cast<int>(count)))
                                 : static_cast<void*>(AlignedMalloc32(static_cast<int>(count)));
        if (p != nullptr) {
            m_arrays[m_used++] = p;
        } else {
            m_failed = true;
        }
        return static_cast<T*>(p);
    }

private:
    static constexpr int kMax = 16;
    void* m_arrays[kMax] = {};
    int m_used = 0;
    bool m_failed = false;
};

// What one resize works on once the entry has checked and clipped it.
struct Job {
    const u8* pSource; // the region's first byte
    int iSourceWidth;  // the whole picture's
    int iSourceHeight;
    int iSourceStep;
    int iRegionPixelX; // the region's first pixel
    int iRegionY;
    int iRegionWidth; // clipped, even
    int iRegionHeight;
    u8* pDestination;
    int iDestinationStep;
    int iDestinationHeight;
    int iPairs;
    double dXFactor;
    double dYFactor;

    // Samples from the region's origin to the picture's right or bottom edge.
    int AvailableLuma() const { return iSourceWidth - iRegionPixelX; }
    int AvailablePairs() const { return (iSourceWidth - iRegionPixelX) / 2; }
    int AvailableRows() const { return iSourceHeight - iRegionY; }
    const u8* Row(int index) const {
        return pSource + static_cast<std::ptrdiff_t>(index) * iSourceStep;
    }
};

// Position sequences by repeated addition, as the tables are built.
class Positions {
public:
    Positions(double start, double step) : m_value(start), m_step(step) {}
    double Next() {
        const double v = m_value;
        m_value += m_step;
        return v;
    }

private:
    double m_value;
    double m_step;
};

// End-aligned step for the linear and cubic mappings.
double EndAlignedStep(int samples, double factor) {
    const double scaled = factor * samples;
    return scaled > 1.0 ? (samples - 1) / (scaled - 1.0) : 0.0;
}

int Truncate(double position, int available) {
    return std::min(static_cast<int>(position + kPositionBias), available - 1);
}

// --- Nearest --------------------------------------------------------------

int ResizeYuy2Nearest(const Job& job) {
    CallArrays arrays;
    auto* rows = arrays.Take<std::int32_t>(job.iDestinationHeight);
    auto* luma = arrays.Take<std::int32_t>(2 * std::int64_t{job.iPairs});
    auto* chroma = arrays.Take<std::int32_t>(job.iPairs);
    if (rows == nullptr || luma == nullptr || chroma == nullptr) {
        return KernelNoMemory;
    }
    // Sample centres. The index is kept inside the picture: a one-pixel
    // result under the 0.5 rule maps just past the region.
    Positions p(0.5 / job.dYFactor, 1.0 / job.dYFactor);
    for (int i = 0; i < job.iDestinationHeight; ++i) {
        rows[i] = Truncate(p.Next(), job.AvailableRows());
    }
    Positions q(0.5 / job.dXFactor, 1.0 / job.dXFactor);
    for (int j = 0; j < 2 * job.iPairs; ++j) {
        const double position = q.Next();
        luma[j] = 2 * Truncate(position, job.AvailableLuma());
        // A pair index scales like a pixel index: pair l takes the sequence at l.
        if (j < job.iPairs) {
            chroma[j] = 4 * Truncate(position, job.AvailablePairs());
        }
    }
    u8* line = job.pDestination;
    for (int i = 0; i < job.iDestinationHeight; ++i) {
        const u8* s = job.Row(rows[i]);
        u8* d = line;
        for (int l = 0; l < job.iPairs; ++l, d += 4) {
            const u8* pair = s + chroma[l];
            d[0] = s[luma[2 * l]];
            d[1] = pair[1];
            d[2] = s[luma[2 * l + 1]];
            d[3] = pair[3];
        }
        line += job.iDestinationStep;
    }
    return KernelOk;
}

// --- Linear ---------------------------------------------------------------

// Index and Q14 weight of the left (upper) sample for an end-aligned
// position; at the last available sample the index steps back one and the
// sample is taken whole.
std::pair<int, u16> LinearTap(double position, int available) {
    const int m = Truncate(position, available);
    if (m == available - 1) {
        return {m - 1, kQ14One};
    }
    return {m, static_cast<u16>(static_cast<int>((position - m) * kQ14One + kPositionBias))};
}

int ResizeYuy2Linear(const Job& job, const Yuy2RowPasses& passes) {
    const int pairs = job.iPairs;
    CallArrays arrays;
    auto* rows = arrays.Take<std::int32_t>(job.iDestinationHeight);
    auto* lumaOffsets = arrays.Take<std::int32_t>(2 * std::int64_t{pairs});
    auto* chromaOffsets = arrays.Take<std::int32_t>(pairs);
    auto* rowWeights = arrays.Take<u16>(job.iDestinationHeight);
    auto* lumaWeights = arrays.Take<u16>(4 * std::int64_t{pairs});
    auto* chromaWeights = arrays.Take<u16>(2 * std::int64_t{pairs});
    u16* upper = arrays.Take<u16>(4 * std::int64_t{pairs});
    u16* lower = arrays.Take<u16>(4 * std::int64_t{pairs});
    if (rows == nullptr || lumaOffsets == nullptr || chromaOffsets == nullptr ||
        rowWeights == nullptr || lumaWeights == nullptr || chromaWeights == nullptr ||
        upper == nullptr || lower == nullptr) {
        return KernelNoMemory;
    }

    Positions rowPosition(0.0, EndAlignedStep(job.iRegionHeight, job.dYFactor));
    for (int i = 0; i < job.iDestinationHeight; ++i) {
        const auto [m, w] = LinearTap(rowPosition.Next(), job.AvailableRows());
        rows[i] = m;
        rowWeights[i] = w;
    }
    Positions lumaPosition(0.0, EndAlignedStep(job.iRegionWidth, job.dXFactor));
    for (int j = 0; j < 2 * pairs; ++j) {
        const auto [m, w] = LinearTap(lumaPosition.Next(), job.AvailableLuma());
        lumaOffsets[j] = 2 * m;
        lumaWeights[2 * j] = static_cast<u16>(kQ14One - w);
        lumaWeights[2 * j + 1] = w;
    }
    Positions chromaPosition(0.0, EndAlignedStep(job.iRegionWidth / 2, job.dXFactor));
    for (int l = 0; l < pairs; ++l) {
        const auto [m, w] = LinearTap(chromaPosition.Next(), job.AvailablePairs());
        chromaOffsets[l] = 4 * m;
        chromaWeights[2 * l] = static_cast<u16>(kQ14One - w);
        chromaWeights[2 * l + 1] = w;
    }
    const Yuy2LinearColumns columns{lumaOffsets, lumaWeights, chromaOffsets, chromaWeights, pairs};

    // Row cache: the upper row holds source row m of the current line, the
    // lower row m + 1. Before the first line the region's first row is in the
    // lower row, as if the previous line had been on row -1; the upper row
    // holds the same row, so that a one-line region on the picture's last row
    // (which maps every line to row -1 with the whole weight on row 0) blends
    // only rows it has read.
    passes.pfnRow(job.Row(0), lower, columns);
    std::memcpy(upper, lower, sizeof(u16) * 4 * static_cast<std::size_t>(pairs));
    int previous = -1;
    u8* line = job.pDestination;
    for (int i = 0; i < job.iDestinationHeight; ++i) {
        const int m = rows[i];
        if (m == previous + 1) {
            std::swap(upper, lower);
            passes.pfnRow(job.Row(m + 1), lower, columns);
        } else if (m != previous) {
            passes.pfnRow(job.Row(m), upper, columns);
            passes.pfnRow(job.Row(m + 1), lower, columns);
        }
        previous = m;
        passes.pfnBlend(upper, lower, line, pairs, rowWeights[i]);
        line += job.iDestinationStep;
    }
    return KernelOk;
}

// --- Cubic ----------------------------------------------------------------

// The cubic through four samples at t relative to the second, in Newton
// forward-difference form.
float Cubic(float p0, float p1, float p2, float p3, float t) {
    const float u = t + 1.0f;
    const float d1 = p1 - p0;
    const float d2 = p2 - 2.0f * p1 + p0;
    const float d3 = p3 - 3.0f * p2 + 3.0f * p1 - p0;
    return p0 + u * d1 + u * (u - 1.0f) / 2.0f * d2 + u * (u - 1.0f) * (u - 2.0f) / 6.0f * d3;
}

// Index of the second of four taps and the position relative to it, moved so
// that the taps k - 1 to k + 2 stay inside the picture.
std::pair<int, float> CubicTap(double position, int available, bool bAtPictureStart) {
    int m = Truncate(position, available);
    float t = static_cast<float>(position - m);
    if (m + 1 == available) {
        m -= 2;
        t = 2.0f;
    } else if (m + 2 == available) {
        m -= 1;
        t += 1.0f;
    } else if (bAtPictureStart && m == 0) {
        m += 1;
        t -= 1.0f;
    }
    return {m, t};
}

struct CubicColumns {
    const std::int32_t* pLuma; // sample index of the second tap
    const float* pLumaT;
    const std::int32_t* pChroma; // pair index of the second tap
    const float* pChromaT;
    int iPairs;
};

// Filters one source row into floats in the picture's byte order.
void CubicRowYuy2(const u8* s, float* out, const CubicColumns& c) {
    for (int l = 0; l < c.iPairs; ++l, out += 4) {
        for (int half = 0; half < 2; ++half) {
            const u8* y = s + 2 * (c.pLuma[2 * l + half] - 1);
            out[2 * half] = Cubic(y[0], y[2], y[4], y[6], c.pLumaT[2 * l + half]);
        }
        const u8* pair = s + 4 * (c.pChroma[l] - 1);
        out[1] = Cubic(pair[1], pair[5], pair[9], pair[13], c.pChromaT[l]);
        out[3] = Cubic(pair[3], pair[7], pair[11], pair[15], c.pChromaT[l]);
    }
}

void CubicBlendYuy2(float* const rows[4], u8* d, int values, float t) {
    for (int i = 0; i < values; ++i) {
        const double v = Cubic(rows[0][i], rows[1][i], rows[2][i], rows[3][i], t) + 0.5000001;
        const int n = static_cast<int>(std::clamp(v, -1.0, 256.0));
        d[i] = static_cast<u8>(std::clamp(n, 0, 255));
    }
}

int ResizeYuy2Cubic(const Job& job) {
    const int pairs = job.iPairs;
    CallArrays arrays;
    auto* rows = arrays.Take<std::int32_t>(job.iDestinationHeight);
    auto* luma = arrays.Take<std::int32_t>(2 * std::int64_t{pairs});
    auto* chroma = arrays.Take<std::int32_t>(pairs);
    auto* rowT = arrays.Take<float>(job.iDestinationHeight);
    auto* lumaT = arrays.Take<float>(2 * std::int64_t{pairs});
    auto* chromaT = arrays.Take<float>(pairs);
    float* window[4];
    for (float*& row : window) {
        row = arrays.Take<float>(4 * std::int64_t{pairs});
    }
    if (rows == nullptr || luma == nullptr || chroma == nullptr || rowT == nullptr ||
        lumaT == nullptr || chromaT == nullptr || window[0] == nullptr || window[1] == nullptr ||
        window[2] == nullptr || window[3] == nullptr) {
        return KernelNoMemory;
    }

    Positions rowPosition(0.0, EndAlignedStep(job.iRegionHeight, job.dYFactor));
    for (int i = 0; i < job.iDestinationHeight; ++i) {
        std::tie(rows[i], rowT[i]) =
            CubicTap(rowPosition.Next(), job.AvailableRows(), job.iRegionY == 0);
    }
    Positions lumaPosition(0.0, EndAlignedStep(job.iRegionWidth, job.dXFactor));
    for (int j = 0; j < 2 * pairs; ++j) {
        std::tie(luma[j], lumaT[j]) =
            CubicTap(lumaPosition.Next(), job.AvailableLuma(), job.iRegionPixelX == 0);
    }
    Positions chromaPosition(0.0, EndAlignedStep(job.iRegionWidth / 2, job.dXFactor));
    for (int l = 0; l < pairs; ++l) {
        std::tie(chroma[l], chromaT[l]) =
            CubicTap(chromaPosition.Next(), job.AvailablePairs(), job.iRegionPixelX == 0);
    }
    const CubicColumns columns{luma, lumaT, chroma, chromaT, pairs};

    // Four filtered rows k - 1 to k + 2 slide down the picture; an advance of
    // n rows filters only the n rows that enter the window.
    bool bFilled = false;
    int previous = 0;
    u8* line = job.pDestination;
    for (int i = 0; i < job.iDestinationHeight; ++i) {
        const int k = rows[i];
        const int advance = k - previous;
        if (!bFilled || advance < 0 || advance >= 4) {
            for (int n = 0; n < 4; ++n) {
                CubicRowYuy2(job.Row(k - 1 + n), window[n], columns);
            }
        } else if (advance > 0) {
            // The rows that stay move to the front; the freed buffers take
            // the rows entering at the bottom.
            std::rotate(window, window + advance, window + 4);
            for (int n = 4 - advance; n < 4; ++n) {
                CubicRowYuy2(job.Row(k - 1 + n), window[n], columns);
            }
        }
        bFilled = true;
        previous = k;
        CubicBlendYuy2(window, line, 4 * pairs, rowT[i]);
        line += job.iDestinationStep;
    }
    return KernelOk;
}

// --- Supersampling ----------------------------------------------------------

// Length of the overlap of [a0, a1) and [b0, b1).
double Overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// Area average over the footprint of each destination pair (1 / x factor
// pairs by 1 / y factor lines); the four bytes of a pair are four channels.
int SuperSampleYuy2(const Job& job) {
    const double a = 1.0 / job.dXFactor; // source pairs per destination pair
    const double b = 1.0 / job.dYFactor; // source lines per destination line
    // Pairs read per line, never beyond the region.
    const double reach = std::floor((job.iPairs + 1) * a) + 1.0;
    const int pairsRead =
        static_cast<int>(std::min(reach, static_cast<double>(job.iRegionWidth / 2)));
    std::int32_t* raw = AlignedMalloc32(4 * pairsRead);
    if (raw == nullptr) {
        return KernelNoMemory;
    }
    float* sums = reinterpret_cast<float*>(raw);

    u8* line = job.pDestination;
    for (int i = 0; i < job.iDestinationHeight; ++i) {
        ZeroFill8u(sums, 16 * pairsRead);
        const double top = i * b;
        const double bottom = top + b;
        double rowCover = 0.0;
        const int firstRow = std::min(static_cast<int>(top), job.iRegionHeight - 1);
        const auto addRow = [&](int r, double w) {
            rowCover += w;
            const float fw = static_cast<float>(w);
            const u8* s = job.Row(r);
            for (int v = 0; v < 4 * pairsRead; ++v) {
                sums[v] += fw * s[v];
            }
        };
        for (int r = firstRow; r < job.iRegionHeight && r < bottom; ++r) {
            const double w = Overlap(r, r + 1.0, top, bottom);
            if (w > kPositionBias) {
                addRow(r, w);
            }
        }
        if (rowCover == 0.0) {
            // A footprint that rounding put past the region's last line.
            addRow(firstRow, 1.0);
        }
        u8* d = line;
        for (int l = 0; l < job.iPairs; ++l, d += 4) {
            const double left = l * a;
            const double right = left + a;
            double total[4] = {};
            double columnCover = 0.0;
            const int firstPair = std::min(static_cast<int>(left), pairsRead - 1);
            const auto addPair = [&](int q, double w) {
                columnCover += w;
                for (int ch = 0; ch < 4; ++ch) {
                    total[ch] += w * sums[4 * q + ch];
                }
            };
            for (int q = firstPair; q < pairsRead && q < right; ++q) {
                const double w = Overlap(q, q + 1.0, left, right);
                if (w > kPositionBias) {
                    addPair(q, w);
                }
            }
            if (columnCover == 0.0) {
                addPair(firstPair, 1.0);
            }
            // The covered area is 1 / (x factor y factor) except where the
            // footprint reaches past the region.
            const double area = rowCover * columnCover;
            for (int ch = 0; ch < 4; ++ch) {
                const double v = total[ch] / area + 0.5;
                d[ch] = static_cast<u8>(std::clamp(v, 0.0, 255.0));
            }
        }
        line += job.iDestinationStep;
    }
    AlignedFree(raw);
    return KernelOk;
}

int ResizeYuy2Core(const Job& job, const Yuy2RowPasses& passes, int iInterpolation) {
    // Judged on the whole picture: the taps may reach beyond the region.
    int interpolation = iInterpolation;
    if ((job.iSourceWidth < 8 || job.iSourceHeight < 4) && interpolation == InterpolationCubic) {
        interpolation = InterpolationLinear;
    }
    if (job.iSourceWidth < 4 || job.iSourceHeight < 2) {
        interpolation = InterpolationNearest;
    }
    switch (interpolation) {
    case InterpolationNearest:
        return ResizeYuy2Nearest(job);
    case InterpolationCubic:
        return ResizeYuy2Cubic(job);
    default:
        return ResizeYuy2Linear(job, passes);
    }
}

// Shrinks a destination size to what the factor makes of the region. Returns
// false when less than the minimum would be left.
bool ClipDestination(double dFactor, int iRegionSize, int iMinimum, int* piSize) {
    const double scaled = dFactor * iRegionSize + kPositionBias;
    if (scaled < *piSize) {
        const int n = static_cast<int>(scaled);
        if (n >= iMinimum) {
            *piSize = n;
        } else if (scaled >= iMinimum - 0.5) {
            *piSize = iMinimum;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

void LinearRowYuy2(const u8* pSourceRow, u16* pRow, const Yuy2LinearColumns& columns) {
    const std::int32_t* lumaOffsets = columns.pLumaOffsets;
    const u16* lw = columns.pLumaWeights;
    const std::int32_t* chromaOffsets = columns.pChromaOffsets;
    const u16* cw = columns.pChromaWeights;
    for (int l = 0; l < columns.iPairs; ++l, pRow += 4) {
        for (int half = 0; half < 2; ++half) {
            const int j = 2 * l + half;
            const u8* y = pSourceRow + lumaOffsets[j];
            pRow[2 * half] =
                static_cast<u16>((y[0] * u32{lw[2 * j]} + y[2] * u32{lw[2 * j + 1]} + 128U) >> 8);
        }
        const u8* pair = pSourceRow + chromaOffsets[l];
        const u32 c0 = cw[2 * l];
        const u32 c1 = cw[2 * l + 1];
        pRow[1] = static_cast<u16>((pair[1] * c0 + pair[5] * c1 + 128U) >> 8);
        pRow[3] = static_cast<u16>((pair[3] * c0 + pair[7] * c1 + 128U) >> 8);
    }
}

void LinearBlendYuy2(const u16* pUpper, const u16* pLower, u8* pDestination, int iPairs,
                     u16 weight) {
    const u32 w = weight;
    const u32 v = kQ14One - w;
    for (int i = 0; i < 4 * iPairs; ++i) {
        pDestination[i] = static_cast<u8>((pUpper[i] * v + pLower[i] * w + 524288U) >> 20);
    }
}

int ResizeYuy2ImageWith(const Yuy2RowPasses& passes, const u8* pSource, int iSourceWidth,
                        int iSourceHeight, int iSourceStep, ImageRegion region, u8* pDestination,
                        int iDestinationStep, int iDestinationWidth, int iDestinationHeight,
                        double dXFactor, double dYFactor, int iInterpolation) {
    if (pSource == nullptr || pDestination == nullptr) {
        return KernelNullPointer;
    }
    if (iSourceWidth <= 0 || iSourceHeight <= 0 || region.x < 0 || region.y < 0 ||
        region.width <= 0 || region.height <= 0) {
        return KernelSizeError;
    }
    // x counts pixel pairs when addressing; every comparison with the picture
    // uses the pixel it names.
    const std::int64_t pixelX = 2 * std::int64_t{region.x};
    if (pixelX >= iSourceWidth || region.y >= iSourceHeight) {
        return KernelRegionOutside;
    }
    if (iDestinationWidth <= 0 || iDestinationHeight <= 0 || iSourceWidth % 2 != 0 ||
        region.width % 2 != 0 || region.x % 2 != 0 || iDestinationWidth < 2) {
        return KernelSizeError;
    }
    if (!(dXFactor > 0.0) || !(dYFactor > 0.0)) {
        return KernelFactorError;
    }
    if (iInterpolation != InterpolationNearest && iInterpolation != InterpolationLinear &&
        iInterpolation != InterpolationCubic && iInterpolation != InterpolationSupersample) {
        return KernelInterpolationError;
    }

    Job job{};
    job.iSourceWidth = iSourceWidth;
    job.iSourceHeight = iSourceHeight;
    job.iSourceStep = iSourceStep;
    job.iRegionPixelX = static_cast<int>(pixelX);
    job.iRegionY = region.y;
    job.iRegionWidth = std::min(region.width, iSourceWidth - job.iRegionPixelX);
    job.iRegionHeight = std::min(region.height, iSourceHeight - region.y);
    int destinationWidth = iDestinationWidth;
    int destinationHeight = iDestinationHeight;
    if (!ClipDestination(dXFactor, job.iRegionWidth, 2, &destinationWidth) ||
        !ClipDestination(dYFactor, job.iRegionHeight, 1, &destinationHeight)) {
        return KernelEmptyResult;
    }
    job.pSource = pSource + 4 * static_cast<std::ptrdiff_t>(region.x) +
                  static_cast<std::ptrdiff_t>(iSourceStep) * region.y;
    job.pDestination = pDestination;
    job.iDestinationStep = iDestinationStep;
    job.iDestinationHeight = destinationHeight;
    job.iPairs = destinationWidth / 2;
    job.dXFactor = dXFactor;
    job.dYFactor = dYFactor;

    if (iInterpolation == InterpolationSupersample) {
        if (dXFactor > 1.0 || dYFactor > 1.0) {
            return KernelFactorError;
        }
        return SuperSampleYuy2(job);
    }
    return ResizeYuy2Core(job, passes, iInterpolation);
}

namespace {

constexpr Yuy2RowPasses kPlainPasses{&LinearRowYuy2, &LinearBlendYuy2};

#if VX_RESIZE_YUY2_X86
constexpr Yuy2RowPasses kSse2Passes{&LinearRowYuy2Sse2, &LinearBlendYuy2Sse2};

// The whole kernel with the SSE2 row passes; tables, checks and the other
// interpolations are shared with the plain form.
int ResizeYuy2ImageSse2(const u8* pSource, int iSourceWidth, int iSourceHeight, int iSourceStep,
                        ImageRegion region, u8* pDestination, int iDestinationStep,
                        int iDestinationWidth, int iDestinationHeight, double dXFactor,
                        double dYFactor, int iInterpolation) {
    return ResizeYuy2ImageWith(kSse2Passes, pSource, iSourceWidth, iSourceHeight, iSourceStep,
                               region, pDestination, iDestinationStep, iDestinationWidth,
                               iDestinationHeight, dXFactor, dYFactor, iInterpolation);
}

constexpr Yuy2RowPasses kAvx2Passes{&LinearRowYuy2Avx2, &LinearBlendYuy2Avx2};

// Class 4: the AVX2 row passes where the processor and the system run AVX2,
// else the SSE2 ones.
int ResizeYuy2ImageClass4(const u8* pSource, int iSourceWidth, int iSourceHeight, int iSourceStep,
                          ImageRegion region, u8* pDestination, int iDestinationStep,
                          int iDestinationWidth, int iDestinationHeight, double dXFactor,
                          double dYFactor, int iInterpolation) {
    const Yuy2RowPasses& passes =
        UsesAvx2Forms(CpuClassSsse3, Avx2FormsAvailable()) ? kAvx2Passes : kSse2Passes;
    return ResizeYuy2ImageWith(passes, pSource, iSourceWidth, iSourceHeight, iSourceStep, region,
                               pDestination, iDestinationStep, iDestinationWidth,
                               iDestinationHeight, dXFactor, dYFactor, iInterpolation);
}
#endif

} // namespace

int ResizeYuy2ImageGeneric(const u8* pSource, int iSourceWidth, int iSourceHeight, int iSourceStep,
                           ImageRegion region, u8* pDestination, int iDestinationStep,
                           int iDestinationWidth, int iDestinationHeight, double dXFactor,
                           double dYFactor, int iInterpolation) {
    return ResizeYuy2ImageWith(kPlainPasses, pSource, iSourceWidth, iSourceHeight, iSourceStep,
                               region, pDestination, iDestinationStep, iDestinationWidth,
                               iDestinationHeight, dXFactor, dYFactor, iInterpolation);
}

// Class 1 has no integer vector instructions and runs the plain form; the
// SSE2 passes serve classes 2 to 4 (SSE3 and SSSE3 add nothing they use),
// class 4 with AVX2 passes where it can.
#if VX_RESIZE_YUY2_X86
constinit const KernelTable<ResizeYuy2ImageFn> g_ResizeYuy2ImageKernels{
    {&ResizeYuy2ImageGeneric, &ResizeYuy2ImageGeneric, &ResizeYuy2ImageSse2, &ResizeYuy2ImageSse2,
     &ResizeYuy2ImageClass4}};
#else
constinit const KernelTable<ResizeYuy2ImageFn> g_ResizeYuy2ImageKernels{
    {&ResizeYuy2ImageGeneric, &ResizeYuy2ImageGeneric, &ResizeYuy2ImageGeneric,
     &ResizeYuy2ImageGeneric, &ResizeYuy2ImageGeneric}};
#endif

int ResizeYuy2Image(const u8* pSource, int iSourceWidth, int iSourceHeight, int iSourceStep,
                    ImageRegion region, u8* pDestination, int iDestinationStep,
                    int iDestinationWidth, int iDestinationHeight, double dXFactor, double dYFactor,
                    int iInterpolation) {
    return g_ResizeYuy2ImageKernels.Current()(
        pSource, iSourceWidth, iSourceHeight, iSourceStep, region, pDestination, iDestinationStep,
        iDestinationWidth, iDestinationHeight, dXFactor, dYFactor, iInterpolation);
}
