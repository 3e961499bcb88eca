/*
 * Hands out work arrays that start on a multiple of 32. It over-allocates from the heap, or from a
 * hook a test installs, and stores the heap block's address in the pointer-sized slot just before
 * the array, where AlignedFree reads it back. The hook is an atomic read once per allocation, but
 * release always goes to the standard free. ZeroFill8u and Copy32 first align the destination with
 * single bytes, then move whole words.
 */
#include "frameops/AlignedMemory.h"

#include "frameops/KernelStatus.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// The heap entries the kernels go through: set once to the standard heap and
// never changed. Only allocate and release are used.
struct HeapFunctions {
    void* (*pfnAllocate)(std::size_t);
    void* (*pfnAllocateZeroed)(std::size_t, std::size_t);
    void* (*pfnReallocate)(void*, std::size_t);
    void (*pfnRelease)(void*);
};
constexpr HeapFunctions kHeap{&std::malloc, &std::calloc, &std::realloc, &std::free};

std::atomic<HeapAllocateHook> g_allocateHook{nullptr};

constexpr std::uintptr_t kAlignment = 32;

// Returns null for a count of 0 or less, or when count x elementSize plus kAlignedArrayOverhead
// overflows size_t, before the heap is asked.
void* AlignedMalloc(int count, std::size_t elementSize) {
    if (count <= 0) {
        return nullptr;
    }
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::size_t>(count), elementSize, &bytes) ||
        __builtin_add_overflow(bytes, kAlignedArrayOverhead, &bytes)) {
        return nullptr;
    }
    // The acquire load pairs with the exchange in SetHeapAllocateHook; a null hook means the
    // standard allocate.
    const HeapAllocateHook hook = g_allocateHook.load(std::memory_order_acquire);
    void* block = hook != nullptr ? hook(bytes) : kHeap.pfnAllocate(bytes);
    if (block == nullptr) {
        return nullptr;
    }
    // The first multiple of 32 that leaves room for the block's address.
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(block);
    // Adds room for the address, then rounds up to 32. With 8-byte pointers, a block at 0x1008
    // gives 0x1008 + 8 + 31 = 0x102F, masked to 0x1020, with the block's address stored at 0x1018.
    const std::uintptr_t array = (base + sizeof(void*) + kAlignment - 1) & ~(kAlignment - 1);
    std::memcpy(reinterpret_cast<void*>(array - sizeof(void*)), &block, sizeof(void*));
    return reinterpret_cast<void*>(array);
}

} // namespace

std::uint8_t* AlignedMalloc8u(int count) {
    return static_cast<std::uint8_t*>(AlignedMalloc(count, 1));
}

std::int32_t* AlignedMalloc32(int count) {
    return static_cast<std::int32_t*>(AlignedMalloc(count, 4));
}

std::int16_t* AlignedMalloc16(int count) {
    return static_cast<std::int16_t*>(AlignedMalloc(count, 2));
}

// Reads the heap block's address from the slot before the array and always hands it to the
// standard free, whichever hook allocated it.
void AlignedFree(void* array) {
    if (array == nullptr) {
        return;
    }
    void* block = nullptr;
    std::memcpy(&block, static_cast<std::uint8_t*>(array) - sizeof(void*), sizeof(void*));
    kHeap.pfnRelease(block);
}

HeapAllocateHook SetHeapAllocateHook(HeapAllocateHook hook) {
    return g_allocateHook.exchange(hook, std::memory_order_acq_rel);
}

int ZeroFill8u(void* destination, int count) {
    if (destination == nullptr) {
        return KernelNullPointer;
    }
    if (count <= 0) {
        return KernelSizeError;
    }
    auto* p = static_cast<std::uint8_t*>(destination);
    // For example, 10 bytes starting 1 past a 4-byte boundary are cleared as 3 single bytes, one
    // word and 3 tail bytes.
    std::size_t left = static_cast<std::size_t>(count);
    // Single bytes up to a 4-byte boundary, then whole words, then the tail.
    while (left > 0 && (reinterpret_cast<std::uintptr_t>(p) & 3U) != 0) {
        *p++ = 0;
        --left;
    }
    const std::uint32_t zero = 0;
    for (; left >= 4; left -= 4, p += 4) {
        std::memcpy(p, &zero, 4);
    }
    while (left > 0) {
        *p++ = 0;
        --left;
    }
    return KernelOk;
}

int Copy32(const void* source, void* destination, int count) {
    if (source == nullptr || destination == nullptr) {
        return KernelNullPointer;
    }
    if (count <= 0) {
        return KernelSizeError;
    }
    const auto* s = static_cast<const std::uint8_t*>(source);
    auto* d = static_cast<std::uint8_t*>(destination);
    // Only the destination is aligned; the source may stay unaligned, which memcpy accepts. For
    // example, 10 elements (40 bytes) to an address 2 past a boundary move as 2 single bytes, one
    // 32-byte group and 6 tail bytes.
    std::size_t left = static_cast<std::size_t>(count) * 4;
    // Single bytes until the destination is word aligned, then groups of
    // eight words, then what remains.
    while (left > 0 && (reinterpret_cast<std::uintptr_t>(d) & 3U) != 0) {
        *d++ = *s++;
        --left;
    }
    for (; left >= 32; left -= 32, s += 32, d += 32) {
        std::memcpy(d, s, 32);
    }
    if (left > 0) {
        std::memcpy(d, s, left);
    }
    return KernelOk;
}
