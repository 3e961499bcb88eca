// Virtual memory and aligned heap blocks.
#include "internal.h"

#include "os/memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/mman.h>

namespace os::detail {

namespace {

struct Allocations {
    std::mutex lock;
    std::map<std::uintptr_t, std::size_t> sizes;
};

Allocations& AllAllocations() {
    static Allocations* a = new Allocations; // never destroyed: blocks may outlive statics
    return *a;
}

#if defined(__SANITIZE_THREAD__)
#define VX_OS_ZEROED_FROM_THE_KERNEL 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VX_OS_ZEROED_FROM_THE_KERNEL 1
#endif
#endif

#if defined(VX_OS_ZEROED_FROM_THE_KERNEL)
// The thread checker's calloc writes every byte of a block, so a large zeroed
// block is mapped here instead and left as the kernel hands it out; the
// checker still watches every access to it. _aligned_free tells these blocks
// from the heap's by their start. From this size up the checker's own
// allocator maps each block anyway.
constexpr std::size_t kMappedZeroedBytes = 128 * 1024;

Allocations& MappedZeroedBlocks() {
    static Allocations* a = new Allocations; // never destroyed: blocks may outlive statics
    return *a;
}
#endif

} // namespace

} // namespace os::detail

namespace os {

using namespace detail;

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
    if (address != nullptr || size == 0 || (allocationType & MEM_COMMIT) == 0 ||
        (allocationType & ~(MEM_COMMIT | MEM_RESERVE)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int prot;
    switch (protect) {
    case PAGE_READWRITE:
        prot = PROT_READ | PROT_WRITE;
        break;
    case PAGE_READONLY:
        prot = PROT_READ;
        break;
    case PAGE_NOACCESS:
        prot = PROT_NONE;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Anonymous pages arrive zero-filled and page-aligned.
    void* p = ::mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Allocations& a = AllAllocations();
    std::lock_guard<std::mutex> guard(a.lock);
    a.sizes[reinterpret_cast<std::uintptr_t>(p)] = size;
    return p;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
    if (address == nullptr || size != 0 || freeType != MEM_RELEASE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Allocations& a = AllAllocations();
    std::lock_guard<std::mutex> guard(a.lock);
    auto it = a.sizes.find(reinterpret_cast<std::uintptr_t>(address));
    if (it == a.sizes.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ::munmap(address, it->second);
    a.sizes.erase(it);
    return TRUE;
}

void* _aligned_malloc(SIZE_T size, SIZE_T alignment) {
    if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) {
        return nullptr;
    }
    if (alignment < sizeof(void*)) {
        alignment = sizeof(void*);
    }
    void* p = nullptr;
    if (::posix_memalign(&p, alignment, size) != 0) {
        return nullptr;
    }
    return p;
}

void* AllocateZeroedAligned(SIZE_T size, SIZE_T alignment) {
    if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) {
        return nullptr;
    }
#if defined(VX_OS_ZEROED_FROM_THE_KERNEL)
    if (size >= kMappedZeroedBytes && alignment <= 4096) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            return nullptr;
        }
        Allocations& a = MappedZeroedBlocks();
        std::lock_guard<std::mutex> guard(a.lock);
        a.sizes[reinterpret_cast<std::uintptr_t>(p)] = size;
        return p;
    }
#endif
    // calloc zeroes only what the allocator reuses: a large block is mapped
    // afresh and left as the kernel gives it. Its blocks are aligned for any
    // fundamental type; a larger alignment, or an allocator that gives less,
    // takes the aligned path and a fill.
    if (alignment <= alignof(std::max_align_t)) {
        void* p = std::calloc(1, size);
        if (p == nullptr) {
            return nullptr;
        }
        if (reinterpret_cast<std::uintptr_t>(p) % alignment == 0) {
            return p;
        }
        std::free(p);
    }
    void* p = _aligned_malloc(size, alignment);
    if (p != nullptr) {
        std::memset(p, 0, size);
    }
    return p;
}

void _aligned_free(void* block) {
#if defined(VX_OS_ZEROED_FROM_THE_KERNEL)
    if (block != nullptr) {
        Allocations& a = MappedZeroedBlocks();
        std::unique_lock<std::mutex> guard(a.lock);
        auto it = a.sizes.find(reinterpret_cast<std::uintptr_t>(block));
        if (it != a.sizes.end()) {
            const std::size_t size = it->second;
            a.sizes.erase(it);
            guard.unlock();
            ::munmap(block, size);
            return;
        }
    }
#endif
    std::free(block);
}

} // namespace os
