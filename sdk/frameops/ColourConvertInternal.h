// Shared between the plain conversion and its vector variants. Nothing here is
// inline: the vector files are compiled with their own instruction-set flags,
// and an inline function instantiated there could be picked by the linker for
// processors that lack those instructions.
#pragma once

#include <cstdint>

// The argument checks every variant starts with; KernelOk when they pass.
int CheckConversionArguments(const void* pSource, const void* pDestination, int iWidth,
                             int iHeight);

// One line of a conversion: iWidth pixels from pSource to pDestination; alpha is the opacity
// a conversion to BGRA writes (the other direction ignores it).
using ConversionRow = void (*)(const std::uint8_t* pSource, std::uint8_t* pDestination, int iWidth,
                               std::uint8_t alpha);

// The per-picture loop of every variant: the argument checks, then `row` line by line.
// KernelOk, or the status of the failed check.
int ConvertImageByRows(const std::uint8_t* pSource, int iSourceStride, std::uint8_t* pDestination,
                       int iDestinationStride, int iWidth, int iHeight, ConversionRow row,
                       std::uint8_t alpha);

// One row span of iWidth pixels (odd allowed) in the plain arithmetic. The
// vector variants finish their rows with these.
void ConvertYuy2ToBgraSpan(const std::uint8_t* pSource, std::uint8_t* pDestination, int iWidth,
                           std::uint8_t alpha);
void ConvertBgraToYuy2Span(const std::uint8_t* pSource, std::uint8_t* pDestination, int iWidth);

#if defined(__x86_64__) || defined(__i386__)
#define VX_FRAMEOPS_X86 1
int ConvertYuy2ToBgraImageSse2(const std::uint8_t* pSource, int iSourceStride,
                               std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                               int iHeight, int iAlpha);
int ConvertBgraToYuy2ImageSse2(const std::uint8_t* pSource, int iSourceStride,
                               std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                               int iHeight);
int ConvertYuy2ToBgraImageSsse3(const std::uint8_t* pSource, int iSourceStride,
                                std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                                int iHeight, int iAlpha);
int ConvertBgraToYuy2ImageSsse3(const std::uint8_t* pSource, int iSourceStride,
                                std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                                int iHeight);
int ConvertYuy2ToBgraImageAvx2(const std::uint8_t* pSource, int iSourceStride,
                               std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                               int iHeight, int iAlpha);
int ConvertBgraToYuy2ImageAvx2(const std::uint8_t* pSource, int iSourceStride,
                               std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                               int iHeight);
#else
#define VX_FRAMEOPS_X86 0
#endif
