// Virtual memory and aligned heap blocks.
#pragma once

#include "os/mapping.h"
#include "os/types.h"

namespace os {

// Allocation types.
inline constexpr DWORD MEM_COMMIT = 0x00001000;
inline constexpr DWORD MEM_RESERVE = 0x00002000;
inline constexpr DWORD MEM_DECOMMIT = 0x00004000;
inline constexpr DWORD MEM_RELEASE = 0x00008000;

// Allocates `size` bytes of committed, zero-filled, page-aligned memory with
// the protection (PAGE_READWRITE, PAGE_READONLY or PAGE_NOACCESS). address
// must be null; allocationType must hold MEM_COMMIT (MEM_RESERVE may be
// added). Null on failure with the error set (ERROR_INVALID_PARAMETER for
// size 0, an address or another type; ERROR_NOT_ENOUGH_MEMORY). Any thread.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);

// Releases a whole allocation: address as VirtualAlloc returned it, size 0,
// freeType MEM_RELEASE. FALSE with ERROR_INVALID_PARAMETER otherwise (also for
// an address that is not the start of an allocation); nothing is freed then.
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);

// Allocates `size` bytes whose address is a multiple of `alignment` (a power
// of two; 16 and 32 are the ones in use). Null when size is 0, the alignment
// is not a power of two, or memory is short. Release with _aligned_free.
void* _aligned_malloc(SIZE_T size, SIZE_T alignment);

// As _aligned_malloc, and the block reads as zero. Large blocks come from
// fresh pages the system hands out zeroed, so pages never written are never
// touched: cheaper than _aligned_malloc and a fill. Release with _aligned_free.
void* AllocateZeroedAligned(SIZE_T size, SIZE_T alignment);

// Releases a block from _aligned_malloc or AllocateZeroedAligned; null does
// nothing.
void _aligned_free(void* block);

} // namespace os
