// The plain cubic and Lanczos row drivers for every depth and layout, their
// inner passes and the row caches they share.
#include "frameops/AlignedMemory.h"
#include "frameops/resize/CubicLanczosPasses.h"
#include "frameops/resize/ResizeRowKernels.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <type_traits>

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

// The destination element of a filtered value.
template <class Out> Out Convert(double v) {
    // Floating destinations take the double narrowed to their type with no rounding and no clamp,
    // so the filter's undershoot and overshoot are kept as computed.
    if constexpr (std::is_floating_point_v<Out>) {
        return static_cast<Out>(v);
    } else {
        // Truncating the clamped value gives what truncating and then
        // clamping would, without converting a value the type cannot hold.
        constexpr double top = std::numeric_limits<Out>::max();
        // Adding 0.5000001 and truncating rounds to nearest with halves going up. 254.5 gives
        // 255.0000001, clamped to 255, stored as 255. -3.2 gives -2.6999999, clamped to 0. 300.0
        // clamps to 255 (65535 for 16-bit).
        return static_cast<Out>(std::clamp(v + 0.5000001, 0.0, top));
    }
}

// Newton interpolation through the samples at -1, 0, 1 and 2, with d1, d2 and d3 the first, second
// and third forward differences from fm1. At t = 0 the coefficients are 1, 0, 0 and the sum is fm1
// + d1 = f0. At t = 1 they are 2, 1, 0, which gives f1, so t is measured from the second tap.
double Cubic(double fm1, double f0, double f1, double f2, const CubicCoefficients& c) {
    const double d1 = f0 - fm1;
    const double d2 = f1 - f0 - d1;
    const double d3 = f0 - 2.0 * f1 + f2 - d2;
    return fm1 + c.c1 * d1 + c.c2 * d2 + c.c3 * d3;
}

// One source row, iChannels channels at every iUnit elements.
template <class In>
void CubicHorizontal(const void* pSourceRow, float* pWorkRow, int iWidth,
                     const std::int32_t* pColumnOffsets, const float* pColumnWeights, int iChannels,
                     int iUnit) {
    // Each offset points at the second tap of its column; the other taps lie one iUnit left and
    // one and two iUnits right. Nothing is clamped, so every offset needs a readable pixel before
    // it and two after it.
    const In* s = static_cast<const In*>(pSourceRow);
    float* out = pWorkRow;
    for (int j = 0; j < iWidth; ++j) {
        const In* x = s + pColumnOffsets[j];
        // The column's position is turned into coefficients once and shared by all its channels.
        const CubicCoefficients c = CubicCoefficientsOf(pColumnWeights[j]);
        for (int ch = 0; ch < iChannels; ++ch) {
            out[ch] = static_cast<float>(
                Cubic(x[ch - iUnit], x[ch], x[ch + iUnit], x[ch + 2 * iUnit], c));
        }
        // The work row packs iChannels floats per destination column whatever the source step, so
        // a three-channel pixel padded to four elements leaves three floats.
        out += iChannels;
    }
}

// Vertical: iGroup values per group, the destination moving iStride per group.
template <class Out>
void CubicBlend(const float* const* ppRows, void* pDestinationRow, int iGroups, float t, int iGroup,
                int iStride) {
    // t is relative to r1, the second of the four work rows, as in the horizontal pass.
    const CubicCoefficients c = CubicCoefficientsOf(t);
    const float* r0 = ppRows[0];
    const float* r1 = ppRows[1];
    const float* r2 = ppRows[2];
    const float* r3 = ppRows[3];
    Out* d = static_cast<Out*>(pDestinationRow);
    for (int i = 0; i < iGroups; ++i) {
        for (int k = 0; k < iGroup; ++k) {
            // Work values are packed iGroup per group while the destination moves iStride. With
            // group 3 and stride 4, group 2 reads v = 6, 7, 8 and writes elements 8, 9, 10,
            // leaving element 11 as it was.
            const int v = i * iGroup + k;
            d[k] = Convert<Out>(Cubic(r0[v], r1[v], r2[v], r3[v], c));
        }
        d += iStride;
    }
}

// Six taps of one channel in order, double precision.
template <class In>
double SixTaps(const In* p0, const In* p1, const In* p2, const In* p3, const In* p4, const In* p5,
               const float* w) {
    // Each float weight is widened to double before its product, and the six products are summed
    // left to right. A vector form doing the same operations in this order gives the same bits.
    return double{w[0]} * *p0 + double{w[1]} * *p1 + double{w[2]} * *p2 + double{w[3]} * *p3 +
           double{w[4]} * *p4 + double{w[5]} * *p5;
}

template <class In>
void LanczosColumnDirect(const In* s, float* out, std::int32_t offset, const float* w,
                         int iChannels, int iUnit) {
    // offset points at the third tap. The window runs from two iUnits left to three right and is
    // read with no bounds check.
    const In* x = s + offset;
    for (int ch = 0; ch < iChannels; ++ch) {
        const In* p = x + ch;
        out[ch] = static_cast<float>(
            SixTaps(p - 2 * iUnit, p - iUnit, p, p + iUnit, p + 2 * iUnit, p + 3 * iUnit, w));
    }
}

template <class In>
void LanczosColumnClamped(const In* s, float* out, std::int32_t offset, const float* w,
                          int iChannels, int iUnit, int iRegionX, int iColumnsToEdge) {
    // k is the third tap's column counted from the region's left edge, the same origin as the
    // clamp bounds -iRegionX and iColumnsToEdge - 1.
    const int k = offset / iUnit;
    const In* taps[6];
    for (int q = 0; q < 6; ++q) {
        // Taps outside the picture take the edge column. With k = 0, iRegionX = 0 and
        // iColumnsToEdge = 10, the columns -2 to 3 become 0, 0, 0, 1, 2, 3.
        const int m = std::clamp(k + q - 2, -iRegionX, iColumnsToEdge - 1);
        // The column is widened to ptrdiff_t before it is scaled by the unit, so the product is
        // not formed in int.
        taps[q] = s + static_cast<std::ptrdiff_t>(m) * iUnit;
    }
    for (int ch = 0; ch < iChannels; ++ch) {
        out[ch] = static_cast<float>(SixTaps(taps[0] + ch, taps[1] + ch, taps[2] + ch, taps[3] + ch,
                                             taps[4] + ch, taps[5] + ch, w));
    }
}

// Walks the columns in runs: those that replicate on the left, the inner ones
// without a test, then the rest (right-hand replication), which relies on
// the offsets growing from column to column.
template <class In>
void LanczosHorizontal(const void* pSourceRow, float* pWorkRow, int iWidth,
                       const std::int32_t* pColumnOffsets, const float* pColumnWeights,
                       int iRegionX, int iColumnsToEdge, int iChannels, int iUnit) {
    const In* s = static_cast<const In*>(pSourceRow);
    int j = 0;
    // Left run: columns whose leftmost tap k - 2 falls before the picture's first column.
    for (; j < iWidth && pColumnOffsets[j] / iUnit - 2 < -iRegionX; ++j) {
        LanczosColumnClamped(s, pWorkRow + j * iChannels, pColumnOffsets[j], pColumnWeights + 6 * j,
                             iChannels, iUnit, iRegionX, iColumnsToEdge);
    }
    // Inner run: the rightmost tap k + 3 is still inside the picture, and the left test is not
    // repeated because the offsets only grow. With one channel, iRegionX = 0 and iColumnsToEdge =
    // 10, k 0 and 1 are clamped, k 2 to 6 are direct, and k 7 onward is clamped.
    for (; j < iWidth && pColumnOffsets[j] / iUnit + 3 <= iColumnsToEdge - 1; ++j) {
        LanczosColumnDirect(s, pWorkRow + j * iChannels, pColumnOffsets[j], pColumnWeights + 6 * j,
                            iChannels, iUnit);
    }
    // Right run: whatever columns remain. The clamped form applies both bounds, so a column here
    // that also reaches past the left edge is clamped on that side too.
    for (; j < iWidth; ++j) {
        LanczosColumnClamped(s, pWorkRow + j * iChannels, pColumnOffsets[j], pColumnWeights + 6 * j,
                             iChannels, iUnit, iRegionX, iColumnsToEdge);
    }
}

template <class Out>
void LanczosBlend(const float* const* ppRows, void* pDestinationRow, int iGroups,
                  const float* pWeights, int iGroup, int iStride) {
    // The six row weights are widened once. Each value is then summed from b0 to b5 in order, like
    // SixTaps.
    const double b0 = pWeights[0], b1 = pWeights[1], b2 = pWeights[2], b3 = pWeights[3],
                 b4 = pWeights[4], b5 = pWeights[5];
    Out* d = static_cast<Out*>(pDestinationRow);
    for (int i = 0; i < iGroups; ++i) {
        for (int k = 0; k < iGroup; ++k) {
            const int v = i * iGroup + k;
            d[k] = Convert<Out>(b0 * ppRows[0][v] + b1 * ppRows[1][v] + b2 * ppRows[2][v] +
                                b3 * ppRows[3][v] + b4 * ppRows[4][v] + b5 * ppRows[5][v]);
        }
        d += iStride;
    }
}

// Source row index of a row offset (offsets are row index times the step).
int RowIndex(std::int32_t offset, int iSourceStep) {
    // A zero step would divide by zero, so in that case every row maps to row 0. With offsets and
    // step in the same units, offset 1200 and step 400 give row 3.
    return iSourceStep != 0 ? offset / iSourceStep : 0;
}

} // namespace

CubicCoefficients CubicCoefficientsOf(float t) {
    // t is widened first so all three coefficients are computed in double. For t = 0.5: c1 = 1.5,
    // c2 = 0.375, c3 = -0.5 * 0.375 / 3 = -0.0625.
    const double x = t;
    const double c2 = x * (x + 1.0) * 0.5;
    return {x + 1.0, c2, (x - 1.0) * c2 / 3.0};
}

// --- Passes -----------------------------------------------------------------

void CubicHorizontal8uP3(VX_CUBIC_H_ARGS) {
    // Three channels per pixel, with the caller's step as the tap spacing, so the same pass serves
    // packed three-element pixels and pixels padded to four.
    CubicHorizontal<u8>(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 3,
                        iPixelStep);
}
void CubicHorizontal16uP3(VX_CUBIC_H_ARGS) {
    CubicHorizontal<u16>(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 3,
                         iPixelStep);
}
void CubicHorizontal32fP3(VX_CUBIC_H_ARGS) {
    CubicHorizontal<float>(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 3,
                           iPixelStep);
}
// For four channels and one channel the tap spacing is fixed to the channel count, and the pixel
// step is ignored.
void CubicHorizontal8uC4(VX_CUBIC_H_ARGS) {
    (void)iPixelStep;
    CubicHorizontal<u8>(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 4, 4);
}
void CubicHorizontal16uC4(VX_CUBIC_H_ARGS) {
    (void)iPixelStep;
    CubicHorizontal<u16>(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 4, 4);
}
void CubicHorizontal32fC4(VX_CUBIC_H_ARGS) {
    (void)iPixelStep;
    CubicHorizontal<float>(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 4, 4);
}
void CubicHorizontal8uC1(VX_CUBIC_H_ARGS) {
    (void)iPixelStep;
    CubicHorizontal<u8>(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 1, 1);
}
void CubicHorizontal16uC1(VX_CUBIC_H_ARGS) {
    (void)iPixelStep;
    CubicHorizontal<u16>(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 1, 1);
}
void CubicHorizontal32fC1(VX_CUBIC_H_ARGS) {
    (void)iPixelStep;
    CubicHorizontal<float>(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, 1, 1);
}

// Contiguous blends treat iCount as a count of values, one per group, with stride 1.
void CubicBlendRows8u(VX_CUBIC_BLEND_ARGS) {
    CubicBlend<u8>(ppRows, pDestinationRow, iCount, t, 1, 1);
}
void CubicBlendRows16u(VX_CUBIC_BLEND_ARGS) {
    CubicBlend<u16>(ppRows, pDestinationRow, iCount, t, 1, 1);
}
void CubicBlendRows32f(VX_CUBIC_BLEND_ARGS) {
    CubicBlend<float>(ppRows, pDestinationRow, iCount, t, 1, 1);
}
// Three-of-four blends treat iCount as a count of pixels: three values per pixel from the packed
// work row, written at a four-element stride.
void CubicBlendRows8uP3(VX_CUBIC_BLEND_ARGS) {
    CubicBlend<u8>(ppRows, pDestinationRow, iCount, t, 3, 4);
}
void CubicBlendRows16uP3(VX_CUBIC_BLEND_ARGS) {
    CubicBlend<u16>(ppRows, pDestinationRow, iCount, t, 3, 4);
}
void CubicBlendRows32fP3(VX_CUBIC_BLEND_ARGS) {
    CubicBlend<float>(ppRows, pDestinationRow, iCount, t, 3, 4);
}

// The arguments every Lanczos horizontal wrapper forwards unchanged, ahead of the channel count
// and the tap unit.
#define VX_LANCZOS_H_PASS                                                                          \
    pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights, iRegionX, iColumnsToEdge

void LanczosHorizontal8uP3(VX_LANCZOS_H_ARGS) {
    LanczosHorizontal<u8>(VX_LANCZOS_H_PASS, 3, iPixelStep);
}
void LanczosHorizontal16uP3(VX_LANCZOS_H_ARGS) {
    LanczosHorizontal<u16>(VX_LANCZOS_H_PASS, 3, iPixelStep);
}
void LanczosHorizontal32fP3(VX_LANCZOS_H_ARGS) {
    LanczosHorizontal<float>(VX_LANCZOS_H_PASS, 3, iPixelStep);
}
void LanczosHorizontal8uC4(VX_LANCZOS_H_ARGS) {
    (void)iPixelStep;
    LanczosHorizontal<u8>(VX_LANCZOS_H_PASS, 4, 4);
}
void LanczosHorizontal16uC4(VX_LANCZOS_H_ARGS) {
    (void)iPixelStep;
    LanczosHorizontal<u16>(VX_LANCZOS_H_PASS, 4, 4);
}
void LanczosHorizontal32fC4(VX_LANCZOS_H_ARGS) {
    (void)iPixelStep;
    LanczosHorizontal<float>(VX_LANCZOS_H_PASS, 4, 4);
}
void LanczosHorizontal8uC1(VX_LANCZOS_H_ARGS) {
    (void)iPixelStep;
    LanczosHorizontal<u8>(VX_LANCZOS_H_PASS, 1, 1);
}
void LanczosHorizontal16uC1(VX_LANCZOS_H_ARGS) {
    (void)iPixelStep;
    LanczosHorizontal<u16>(VX_LANCZOS_H_PASS, 1, 1);
}
void LanczosHorizontal32fC1(VX_LANCZOS_H_ARGS) {
    (void)iPixelStep;
    LanczosHorizontal<float>(VX_LANCZOS_H_PASS, 1, 1);
}

// Edge-free passes reuse the edge passes with kLanczosNoEdge for both bounds. -iRegionX is then
// below any column, so the left run is empty, and every column under 2^28 - 4 takes the direct
// run.
#define VX_LANCZOS_NO_EDGE(suffix)                                                                 \
    void LanczosHorizontalNoEdge##suffix(VX_CUBIC_H_ARGS) {                                        \
        LanczosHorizontal##suffix(pSourceRow, pWorkRow, iWidth, pColumnOffsets, pColumnWeights,    \
                                  kLanczosNoEdge, kLanczosNoEdge, iPixelStep);                     \
    }
VX_LANCZOS_NO_EDGE(8uP3)
VX_LANCZOS_NO_EDGE(16uP3)
VX_LANCZOS_NO_EDGE(32fP3)
VX_LANCZOS_NO_EDGE(8uC4)
VX_LANCZOS_NO_EDGE(16uC4)
VX_LANCZOS_NO_EDGE(32fC4)
VX_LANCZOS_NO_EDGE(8uC1)
VX_LANCZOS_NO_EDGE(16uC1)
VX_LANCZOS_NO_EDGE(32fC1)
#undef VX_LANCZOS_NO_EDGE

void LanczosBlendRows8u(VX_LANCZOS_BLEND_ARGS) {
    LanczosBlend<u8>(ppRows, pDestinationRow, iCount, pWeights, 1, 1);
}
void LanczosBlendRows16u(VX_LANCZOS_BLEND_ARGS) {
    LanczosBlend<u16>(ppRows, pDestinationRow, iCount, pWeights, 1, 1);
}
void LanczosBlendRows32f(VX_LANCZOS_BLEND_ARGS) {
    LanczosBlend<float>(ppRows, pDestinationRow, iCount, pWeights, 1, 1);
}
void LanczosBlendRows8uP3(VX_LANCZOS_BLEND_ARGS) {
    LanczosBlend<u8>(ppRows, pDestinationRow, iCount, pWeights, 3, 4);
}
void LanczosBlendRows16uP3(VX_LANCZOS_BLEND_ARGS) {
    LanczosBlend<u16>(ppRows, pDestinationRow, iCount, pWeights, 3, 4);
}
void LanczosBlendRows32fP3(VX_LANCZOS_BLEND_ARGS) {
    LanczosBlend<float>(ppRows, pDestinationRow, iCount, pWeights, 3, 4);
}

// --- Row caches -------------------------------------------------------------

void RunCubicRowCache(CubicHorizontalFn pfnHorizontal, CubicBlendFn pfnBlend, int iElementSize,
                      int iBlendCount, const void* pSource, void* pDestination, int iSourceStep,
                      int iDestinationStep, int iDestinationWidth, int iDestinationHeight,
                      const std::int32_t* pRowOffsets, const std::int32_t* pColumnOffsets,
                      const float* pRowWeights, const float* pColumnWeights, void* const* ppWork,
                      int iPixelStep) {
    const u8* source = static_cast<const u8*>(pSource);
    u8* destination = static_cast<u8*>(pDestination);
    // The row is widened to ptrdiff_t and scaled by the step and the element size, so steps count
    // elements and the byte offset is not formed in int.
    const auto filter = [&](int row, float* work) {
        pfnHorizontal(source + static_cast<std::ptrdiff_t>(row) * iSourceStep * iElementSize, work,
                      iDestinationWidth, pColumnOffsets, pColumnWeights, iPixelStep);
    };
    // window[q] holds source row marker - 1 + q.
    float* window[4];
    for (int q = 0; q < 4; ++q) {
        window[q] = static_cast<float*>(ppWork[q]);
    }
    // Rows k0 - 1 to k0 + 1 go into window[1] to [3]. window[0] is left unfilled because the first
    // advance rotates it to the bottom and fills it with row k0 + 2.
    const int k0 = RowIndex(pRowOffsets[0], iSourceStep);
    for (int q = 1; q < 4; ++q) {
        filter(k0 - 2 + q, window[q]);
    }
    // So that the first destination row counts as an advance of one row.
    int marker = k0 - 1;

    for (int i = 0; i < iDestinationHeight; ++i) {
        // Rows are not clamped in this cache: the source must hold rows k - 1 to k + 2 for every
        // destination row's k.
        const int k = RowIndex(pRowOffsets[i], iSourceStep);
        if (k != marker) {
            // An advance of n rows keeps 4 - n rows and filters the others
            // into the buffers of the rows that left; anything else refills.
            const int n = k > marker ? std::min(k - marker, 4) : 4;
            // Example: marker 5 and k 7 give n = 2. Rows 6 and 7 move to slots 0 and 1, and rows 8
            // and 9 are filtered into the buffers that held rows 4 and 5. A backward step or a
            // jump of four or more makes n = 4, an identity rotation in which every slot is
            // refiltered.
            float* rotated[4];
            for (int q = 0; q < 4; ++q) {
                rotated[q] = window[(q + n) % 4];
            }
            // Only the last n slots get new rows, row k - 1 + q for slot q, so the window again
            // holds rows k - 1 to k + 2.
            for (int q = 4 - n; q < 4; ++q) {
                filter(k - 1 + q, rotated[q]);
            }
            std::copy_n(rotated, 4, window);
            marker = k;
        }
        // The blend reads the four rows in order with this row's position t. The destination
        // advances by its step, counted in elements.
        pfnBlend(window, destination, iBlendCount, pRowWeights[i]);
        destination += static_cast<std::ptrdiff_t>(iDestinationStep) * iElementSize;
    }
}

void RunLanczosRowCache(LanczosHorizontalFn pfnHorizontal, LanczosBlendFn pfnBlend,
                        int iElementSize, int iBlendCount, int iFloatsPerRow, const void* pSource,
                        void* pDestination, int iSourceStep, int iDestinationStep,
                        int iDestinationWidth, int iDestinationHeight,
                        const std::int32_t* pRowOffsets, const std::int32_t* pColumnOffsets,
                        const float* pRowWeights, const float* pColumnWeights, void* const* ppWork,
                        int iRegionX, int iRegionY, int iColumnsToEdge, int iRowsToEdge,
                        int bEnlarge, int iPixelStep) {
    const u8* source = static_cast<const u8*>(pSource);
    u8* destination = static_cast<u8*>(pDestination);
    // Row indices are clamped to the picture rows counted from the region's top, -iRegionY to
    // iRowsToEdge - 1, so edge rows are replicated.
    const auto clampRow = [&](int row) { return std::clamp(row, -iRegionY, iRowsToEdge - 1); };
    const auto filter = [&](int row, float* work) {
        pfnHorizontal(source + static_cast<std::ptrdiff_t>(row) * iSourceStep * iElementSize, work,
                      iDestinationWidth, pColumnOffsets, pColumnWeights, iRegionX, iColumnsToEdge,
                      iPixelStep);
    };
    // window[q] holds source row marker - 2 + q (clamped to the picture).
    float* window[6];
    for (int q = 0; q < 6; ++q) {
        window[q] = static_cast<float*>(ppWork[q]);
    }
    const int k0 = RowIndex(pRowOffsets[0], iSourceStep);
    // Rows k0 to k0 + 2, then k0 - 1 and k0 - 2 (window[1] to [5] while the
    // marker is k0 - 1); a row whose clamped row is already in the window is
    // a copy of that work row.
    {
        // held records which clamped row each slot was given. Only slots already visited in order
        // are compared, so its zero start never matters.
        int held[6] = {};
        const int order[5] = {3, 4, 5, 2, 1};
        for (int q : order) {
            // q = 3, 4, 5, 2, 1 gives rows k0, k0 + 1, k0 + 2, k0 - 1, k0 - 2.
            const int row = clampRow(k0 - 3 + q);
            int from = -1;
            for (int o : order) {
                if (o == q) {
                    break;
                }
                // The last earlier match wins. With k0 = 0 and iRegionY = 0, slot 2 (row -1)
                // clamps to 0 and copies slot 3; slot 1 (row -2) also clamps to 0 and copies slot
                // 2.
                if (held[o] == row) {
                    from = o;
                }
            }
            if (from >= 0) {
                Copy32(window[from], window[q], iFloatsPerRow);
            } else {
                filter(row, window[q]);
            }
            held[q] = row;
        }
    }
    // window[0] stays unfilled, as in the cubic cache. The first destination row is an advance of
    // one, which fills it with row k0 + 3.
    int marker = k0 - 1;

    for (int i = 0; i < iDestinationHeight; ++i) {
        const int k = RowIndex(pRowOffsets[i], iSourceStep);
        if (k != marker) {
            const int n = k > marker ? std::min(k - marker, 6) : 6;
            // The same rotation as the cubic cache with six slots: the kept rows shift up by n,
            // and a backward step or a jump of six or more refills all six.
            float* rotated[6];
            for (int q = 0; q < 6; ++q) {
                rotated[q] = window[(q + n) % 6];
            }
            // When enlarging, only the new bottom slot is refreshed, and clampRow is not used
            // because the top of the window was clamped when it was filled. With iRowsToEdge = 10,
            // k = 6 filters row 9; k = 7 copies slot 4 (row 9) into slot 5, and later advances
            // keep copying that row.
            if (bEnlarge && n == 1) {
                // The last picture row is repeated once the window's new
                // bottom row leaves the picture.
                if (k < iRowsToEdge - 3) {
                    filter(k + 3, rotated[5]);
                } else {
                    Copy32(rotated[4], rotated[5], iFloatsPerRow);
                }
            } else {
                // Other advances filter each new slot from its clamped row, with no check for
                // duplicates, so an edge row may be filtered more than once.
                for (int q = 6 - n; q < 6; ++q) {
                    filter(clampRow(k - 2 + q), rotated[q]);
                }
            }
            std::copy_n(rotated, 6, window);
            marker = k;
        }
        // Each destination row has its own six weights, applied to slots 0 to 5 (rows k - 2 to k +
        // 3).
        pfnBlend(window, destination, iBlendCount,
                 pRowWeights + 6 * static_cast<std::ptrdiff_t>(i));
        destination += static_cast<std::ptrdiff_t>(iDestinationStep) * iElementSize;
    }
}

// --- Drivers ----------------------------------------------------------------

namespace {

// One depth's passes: horizontals for three channels at any step, four channels and one channel,
// and blends for contiguous and three-of-four rows. The constant tables below fill them in this
// field order.
struct CubicPasses {
    CubicHorizontalFn p3, c4, c1;
    CubicBlendFn blend, blendP3;
};

struct LanczosPasses {
    LanczosHorizontalFn p3, c4, c1;
    LanczosBlendFn blend, blendP3;
};

// Picks the passes from the layout. Three channels at step 4 take p3 and the three-of-four blend
// with a pixel count. Four channels at step 4 take c4 and the contiguous blend over width times 4
// values. Three channels at step 3 take p3 and the contiguous blend over width times 3.
void RunCubic(const CubicPasses& passes, bool bOneChannel, int iElementSize, VX_CUBIC_ROW_ARGS) {
    void* const work[4] = {pWork1, pWork2, pWork3, pWork4};
    CubicHorizontalFn horizontal = passes.c1;
    CubicBlendFn blend = passes.blend;
    int count = iDestinationWidth;
    if (!bOneChannel) {
        horizontal = iChannels == 4 ? passes.c4 : passes.p3;
        // Only a pixel step equal to the channel count lets the packed work row and the
        // destination row line up value for value.
        const bool bContiguous = iPixelStep == iChannels;
        blend = bContiguous ? passes.blend : passes.blendP3;
        count = bContiguous ? iDestinationWidth * iChannels : iDestinationWidth;
    }
    RunCubicRowCache(horizontal, blend, iElementSize, count, pSource, pDestination, iSourceStep,
                     iDestinationStep, iDestinationWidth, iDestinationHeight, pRowOffsets,
                     pColumnOffsets, pRowWeights, pColumnWeights, work, iPixelStep);
}

void RunLanczos(const LanczosPasses& passes, bool bOneChannel, int iElementSize,
                VX_LANCZOS_ROW_ARGS) {
    void* const work[6] = {pWork1, pWork2, pWork3, pWork4, pWork5, pWork6};
    LanczosHorizontalFn horizontal = passes.c1;
    LanczosBlendFn blend = passes.blend;
    int count = iDestinationWidth;
    // floats is the length in use of a work row, the count the cache passes to Copy32 when it
    // replicates a row: one float per pixel for one channel, and channels per pixel otherwise.
    int floats = iDestinationWidth;
    if (!bOneChannel) {
        horizontal = iChannels == 4 ? passes.c4 : passes.p3;
        const bool bContiguous = iPixelStep == iChannels;
        blend = bContiguous ? passes.blend : passes.blendP3;
        count = bContiguous ? iDestinationWidth * iChannels : iDestinationWidth;
        floats = iDestinationWidth * iChannels;
    }
    RunLanczosRowCache(horizontal, blend, iElementSize, count, floats, pSource, pDestination,
                       iSourceStep, iDestinationStep, iDestinationWidth, iDestinationHeight,
                       pRowOffsets, pColumnOffsets, pRowWeights, pColumnWeights, work, iRegionX,
                       iRegionY, iColumnsToEdge, iRowsToEdge, bEnlarge, iPixelStep);
}

constexpr CubicPasses kCubic8u{&CubicHorizontal8uP3, &CubicHorizontal8uC4, &CubicHorizontal8uC1,
                               &CubicBlendRows8u, &CubicBlendRows8uP3};
constexpr CubicPasses kCubic16u{&CubicHorizontal16uP3, &CubicHorizontal16uC4, &CubicHorizontal16uC1,
                                &CubicBlendRows16u, &CubicBlendRows16uP3};
constexpr CubicPasses kCubic32f{&CubicHorizontal32fP3, &CubicHorizontal32fC4, &CubicHorizontal32fC1,
                                &CubicBlendRows32f, &CubicBlendRows32fP3};
constexpr LanczosPasses kLanczos8u{&LanczosHorizontal8uP3, &LanczosHorizontal8uC4,
                                   &LanczosHorizontal8uC1, &LanczosBlendRows8u,
                                   &LanczosBlendRows8uP3};
constexpr LanczosPasses kLanczos16u{&LanczosHorizontal16uP3, &LanczosHorizontal16uC4,
                                    &LanczosHorizontal16uC1, &LanczosBlendRows16u,
                                    &LanczosBlendRows16uP3};
constexpr LanczosPasses kLanczos32f{&LanczosHorizontal32fP3, &LanczosHorizontal32fC4,
                                    &LanczosHorizontal32fC1, &LanczosBlendRows32f,
                                    &LanczosBlendRows32fP3};

} // namespace

#define VX_CUBIC_ROW_PASS                                                                          \
    pSource, pDestination, iSourceStep, iDestinationStep, iDestinationWidth, iDestinationHeight,   \
        pRowOffsets, pColumnOffsets, pRowWeights, pColumnWeights, pWork1, pWork2, pWork3, pWork4
// Adds the fifth and sixth work buffers after the cubic arguments.
#define VX_LANCZOS_ROW_PASS VX_CUBIC_ROW_PASS, pWork5, pWork6

// Pn drivers take the channel count and step from the caller. C1 drivers pass bOneChannel and use
// the one-channel passes whatever iChannels holds. The element size of 1, 2 or 4 scales steps and
// rows to bytes.
void CubicRow8uPn(VX_CUBIC_ROW_ARGS) {
    RunCubic(kCubic8u, false, 1, VX_CUBIC_ROW_PASS, iPixelStep, iChannels);
}
void CubicRow16uPn(VX_CUBIC_ROW_ARGS) {
    RunCubic(kCubic16u, false, 2, VX_CUBIC_ROW_PASS, iPixelStep, iChannels);
}
void CubicRow32fPn(VX_CUBIC_ROW_ARGS) {
    RunCubic(kCubic32f, false, 4, VX_CUBIC_ROW_PASS, iPixelStep, iChannels);
}
void CubicRow8uC1(VX_CUBIC_ROW_ARGS) {
    RunCubic(kCubic8u, true, 1, VX_CUBIC_ROW_PASS, iPixelStep, iChannels);
}
void CubicRow16uC1(VX_CUBIC_ROW_ARGS) {
    RunCubic(kCubic16u, true, 2, VX_CUBIC_ROW_PASS, iPixelStep, iChannels);
}
void CubicRow32fC1(VX_CUBIC_ROW_ARGS) {
    RunCubic(kCubic32f, true, 4, VX_CUBIC_ROW_PASS, iPixelStep, iChannels);
}

// The edge arguments, in the order RunLanczos forwards them to the cache.
#define VX_LANCZOS_EDGES iRegionX, iRegionY, iColumnsToEdge, iRowsToEdge, bEnlarge

void LanczosRow8uPn(VX_LANCZOS_ROW_ARGS) {
    RunLanczos(kLanczos8u, false, 1, VX_LANCZOS_ROW_PASS, VX_LANCZOS_EDGES, iPixelStep, iChannels);
}
void LanczosRow16uPn(VX_LANCZOS_ROW_ARGS) {
    RunLanczos(kLanczos16u, false, 2, VX_LANCZOS_ROW_PASS, VX_LANCZOS_EDGES, iPixelStep, iChannels);
}
void LanczosRow32fPn(VX_LANCZOS_ROW_ARGS) {
    RunLanczos(kLanczos32f, false, 4, VX_LANCZOS_ROW_PASS, VX_LANCZOS_EDGES, iPixelStep, iChannels);
}
void LanczosRow8uC1(VX_LANCZOS_ROW_ARGS) {
    RunLanczos(kLanczos8u, true, 1, VX_LANCZOS_ROW_PASS, VX_LANCZOS_EDGES, iPixelStep, iChannels);
}
void LanczosRow16uC1(VX_LANCZOS_ROW_ARGS) {
    RunLanczos(kLanczos16u, true, 2, VX_LANCZOS_ROW_PASS, VX_LANCZOS_EDGES, iPixelStep, iChannels);
}
void LanczosRow32fC1(VX_LANCZOS_ROW_ARGS) {
    RunLanczos(kLanczos32f, true, 4, VX_LANCZOS_ROW_PASS, VX_LANCZOS_EDGES, iPixelStep, iChannels);
}

// Without edges: the edge drivers with edges too far away to clamp and no
// enlargement path; the window (five rows first, then min(n, 6) per advance)
// comes out the same.
#define VX_NO_EDGES kLanczosNoEdge, kLanczosNoEdge, kLanczosNoEdge, kLanczosNoEdge, 0

// With every bound at kLanczosNoEdge, clampRow never changes a row, so the first fill filters five
// distinct rows and finds nothing to copy. bEnlarge 0 keeps every advance on the general path.
void LanczosRowNoEdge8uPn(VX_LANCZOS_NOEDGE_ROW_ARGS) {
    RunLanczos(kLanczos8u, false, 1, VX_LANCZOS_ROW_PASS, VX_NO_EDGES, iPixelStep, iChannels);
}
void LanczosRowNoEdge16uPn(VX_LANCZOS_NOEDGE_ROW_ARGS) {
    RunLanczos(kLanczos16u, false, 2, VX_LANCZOS_ROW_PASS, VX_NO_EDGES, iPixelStep, iChannels);
}
void LanczosRowNoEdge32fPn(VX_LANCZOS_NOEDGE_ROW_ARGS) {
    RunLanczos(kLanczos32f, false, 4, VX_LANCZOS_ROW_PASS, VX_NO_EDGES, iPixelStep, iChannels);
}
void LanczosRowNoEdge8uC1(VX_LANCZOS_NOEDGE_ROW_ARGS) {
    RunLanczos(kLanczos8u, true, 1, VX_LANCZOS_ROW_PASS, VX_NO_EDGES, iPixelStep, iChannels);
}
void LanczosRowNoEdge16uC1(VX_LANCZOS_NOEDGE_ROW_ARGS) {
    RunLanczos(kLanczos16u, true, 2, VX_LANCZOS_ROW_PASS, VX_NO_EDGES, iPixelStep, iChannels);
}
void LanczosRowNoEdge32fC1(VX_LANCZOS_NOEDGE_ROW_ARGS) {
    RunLanczos(kLanczos32f, true, 4, VX_LANCZOS_ROW_PASS, VX_NO_EDGES, iPixelStep, iChannels);
}

#if VX_CUBIC_LANCZOS_X86
// The 8-bit drivers for three or four channels with AVX2 passes where the
// pixels are four bytes; the caches are the plain ones.
namespace {
// The one-channel horizontal stays the plain pass. The three- and four-channel horizontals and
// both blends take AVX2 forms here, unlike the 16-bit and float tables.
constexpr CubicPasses kCubic8uAvx2{&CubicHorizontal8uP3Avx2, &CubicHorizontal8uC4Avx2,
                                   &CubicHorizontal8uC1, &CubicBlendRows8uAvx2,
                                   &CubicBlendRows8uP3Avx2};
constexpr LanczosPasses kLanczos8uAvx2{&LanczosHorizontal8uP3Avx2, &LanczosHorizontal8uC4Avx2,
                                       &LanczosHorizontal8uC1, &LanczosBlendRows8uAvx2,
                                       &LanczosBlendRows8uP3Avx2};
} // namespace

// Only the multi-channel 8-bit drivers have AVX2 forms, and they run the same row caches as the
// plain drivers.
void CubicRow8uPnAvx2(VX_CUBIC_ROW_ARGS) {
    RunCubic(kCubic8uAvx2, false, 1, VX_CUBIC_ROW_PASS, iPixelStep, iChannels);
}
void LanczosRow8uPnAvx2(VX_LANCZOS_ROW_ARGS) {
    RunLanczos(kLanczos8uAvx2, false, 1, VX_LANCZOS_ROW_PASS, VX_LANCZOS_EDGES, iPixelStep,
               iChannels);
}
#endif
