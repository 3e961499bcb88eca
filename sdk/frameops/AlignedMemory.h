// 32-byte aligned work arrays and the two small memory services of the
// picture kernels.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes an aligned array costs beyond its elements: room to reach the next
// multiple of 32 and to keep the heap block's address just before the array.
inline constexpr std::size_t kAlignedArrayOverhead = 40;

// Aligned arrays of count bytes, 32-bit elements or 16-bit elements. The
// array starts on a multiple of 32 and is released with AlignedFree. Returns
// null when count is 0 or negative, when the size does not fit, or when the
// heap refuses. The caller owns the array. Any thread.
std::uint8_t* AlignedMalloc8u(int count);
std::int32_t* AlignedMalloc32(int count);
std::int16_t* AlignedMalloc16(int count);

// Releases an array of the AlignedMalloc family; null does nothing. Any thread.
void AlignedFree(void* array);

// Clears count bytes at destination. Returns KernelOk, KernelNullPointer for a
// null destination, KernelSizeError for a count of 0 or less.
int ZeroFill8u(void* destination, int count);

// Copies count 32-bit elements (4 * count bytes, any alignment) from source to
// destination; the areas must not overlap. Returns KernelOk, KernelNullPointer
// when either pointer is null (tested first), KernelSizeError for a count of 0
// or less.
int Copy32(const void* source, void* destination, int count);

// Test seam: replaces the heap's allocate entry for the aligned arrays, so
// tests can watch the sizes asked for and make the heap refuse. The hook must
// return memory that free() releases, or null. Null restores the heap.
// Returns the hook that was set before. Any thread; the hook is process-wide.
using HeapAllocateHook = void* (*)(std::size_t bytes);
HeapAllocateHook SetHeapAllocateHook(HeapAllocateHook hook);
