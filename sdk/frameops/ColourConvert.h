// Conversion between packed 4:2:2 (YUY2: Y0 Cb Y1 Cr) and 32-bit BGRA
// pictures with the BT.601 video-range coefficients in 16.16 fixed point.
//
// The dispatched entries ConvertYuy2ToBgraImage and ConvertBgraToYuy2Image
// (CpuDispatch.h) are what callers use; the plain forms below define the
// results, and every variant in the tables reproduces them bit for bit.
#pragma once

#include <cstdint>

// YUY2 to BGRA: each pixel gets its own Y and its pair's Cb and Cr, the
// channels floored and clamped to 0..255, and the low byte of iAlpha as A.
// An odd last pixel uses its own Y, the Cb after it and the Cr before it.
// Returns KernelNullPointer for a null picture, then KernelSizeError for a
// width below 2 or a height of 0 or less, else KernelOk. Strides are in bytes
// and may be negative. Any thread.
int ConvertYuy2ToBgraImageGeneric(const std::uint8_t* pSource, int iSourceStride,
                                  std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                                  int iHeight, int iAlpha);

// BGRA to YUY2: Y per pixel, Cb and Cr from the sum of each pair (A is
// ignored). An odd last pixel writes its Y and a Cb of its own. Statuses as
// above. Any thread.
int ConvertBgraToYuy2ImageGeneric(const std::uint8_t* pSource, int iSourceStride,
                                  std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                                  int iHeight);

// The row loops behind the plain kernels: the same arguments, no checks.
void ConvertYuy2ToBgraRows(const std::uint8_t* pSource, int iSourceStride,
                           std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                           int iHeight, int iAlpha);
void ConvertBgraToYuy2Rows(const std::uint8_t* pSource, int iSourceStride,
                           std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                           int iHeight);
