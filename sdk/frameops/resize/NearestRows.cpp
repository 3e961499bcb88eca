// The nine nearest-neighbour row drivers: each destination pixel is a copy of
// the source pixel its row and column offsets name.
#include "frameops/resize/ResizeRowKernels.h"

#include <cstddef>

namespace {

// Copies iCopy elements per pixel; the destination advances by iAdvance
// elements per pixel and by the destination step per row. Float pixels are
// copied as 32-bit words, so every bit pattern survives.
template <class Element>
void CopyNearest(const void* pSource, void* pDestination, int iDestinationStep,
                 int iDestinationWidth, int iDestinationHeight, const std::int32_t* pRowOffsets,
                 const std::int32_t* pColumnOffsets, int iCopy, int iAdvance) {
    const Element* source = static_cast<const Element*>(pSource);
    Element* row = static_cast<Element*>(pDestination);
    for (int i = 0; i < iDestinationHeight; ++i) {
        const Element* s = source + pRowOffsets[i];
        Element* d = row;
        for (int j = 0; j < iDestinationWidth; ++j) {
            const Element* p = s + pColumnOffsets[j];
            for (int k = 0; k < iCopy; ++k) {
                d[k] = p[k];
            }
            d += iAdvance;
        }
        row += static_cast<std::ptrdiff_t>(iDestinationStep);
    }
}

} // namespace

#define VX_NEAREST_ROW(name, Element, copy, advance)                                               \
    void name(const void* pSource, void* pDestination, int iDestinationStep,                       \
              int iDestinationWidth, int iDestinationHeight, const std::int32_t* pRowOffsets,      \
              const std::int32_t* pColumnOffsets, int iPixelStep) {                                \
        (void)iPixelStep;                                                                          \
        CopyNearest<Element>(pSource, pDestination, iDestinationStep, iDestinationWidth,           \
                             iDestinationHeight, pRowOffsets, pColumnOffsets, copy, advance);      \
    }

VX_NEAREST_ROW(NearestRow8uP3, std::uint8_t, 3, iPixelStep)
VX_NEAREST_ROW(NearestRow16uP3, std::uint16_t, 3, iPixelStep)
VX_NEAREST_ROW(NearestRow32fP3, std::uint32_t, 3, iPixelStep)
VX_NEAREST_ROW(NearestRow8uC1, std::uint8_t, 1, 1)
VX_NEAREST_ROW(NearestRow16uC1, std::uint16_t, 1, 1)
VX_NEAREST_ROW(NearestRow32fC1, std::uint32_t, 1, 1)
VX_NEAREST_ROW(NearestRow8uC4, std::uint8_t, 4, 4)
VX_NEAREST_ROW(NearestRow16uC4, std::uint16_t, 4, 4)
VX_NEAREST_ROW(NearestRow32fC4, std::uint32_t, 4, 4)

#undef VX_NEAREST_ROW
