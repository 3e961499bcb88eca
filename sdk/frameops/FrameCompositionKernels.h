// The row kernels of the blends and the overlay, chosen by processor class.
// Internal to the frame operations; every variant gives the plain form's
// bytes.
#pragma once

#include "frameops/CpuDispatch.h"

#include <cstdint>

// For each of the pixels (2 bytes each): every byte becomes
// (first w + second (255 - w)) >> 8, w being the low byte of the pixel's
// 16-bit entry in weights. output may be second (an in-place blend).
using MixRowFn = void (*)(std::uint8_t* output, const std::uint8_t* first,
                          const std::uint8_t* second, const std::uint8_t* weights, int pixels);

// Lays pixels BGRA source pixels over as many YUY2 destination pixels, in
// groups of 8 (pixels is a multiple of 8); a group whose 8 alphas are all 0
// is left untouched. Luma ((66 R + 129 G + 25 B) >> 8) + 16 per pixel, chroma
// from the even pixel of each pair, each destination byte (new A + old
// (255 - A)) >> 8 with the source pixel's alpha A.
using OverlayBgraRowFn = void (*)(std::uint8_t* destination, const std::uint8_t* source,
                                  int pixels);

extern const KernelTable<MixRowFn> g_MixRowKernels;
extern const KernelTable<OverlayBgraRowFn> g_OverlayBgraRowKernels;

void MixRowGeneric(std::uint8_t* output, const std::uint8_t* first, const std::uint8_t* second,
                   const std::uint8_t* weights, int pixels);
void OverlayBgraRowGeneric(std::uint8_t* destination, const std::uint8_t* source, int pixels);

#if defined(__x86_64__) || defined(__i386__)
void MixRowSse2(std::uint8_t* output, const std::uint8_t* first, const std::uint8_t* second,
                const std::uint8_t* weights, int pixels);
void OverlayBgraRowSse2(std::uint8_t* destination, const std::uint8_t* source, int pixels);
// Class 4 takes it where the processor and the system run AVX2.
void OverlayBgraRowAvx2(std::uint8_t* destination, const std::uint8_t* source, int pixels);
#endif
