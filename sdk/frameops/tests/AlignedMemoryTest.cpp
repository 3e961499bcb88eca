/*
 * Tests the aligned array allocators, AlignedFree, ZeroFill8u and Copy32. A HookGuard swaps the
 * heap-allocation hook for one scope and puts the previous hook back when the scope ends. This
 * lets a test see the byte count the allocator asks for, capture the raw block, or make the heap
 * refuse. Allocations must come back 32-byte aligned and be sized as count times element size plus
 * kAlignedArrayOverhead, with the raw block's address stored in the pointer-sized word just before
 * the array. The fill and copy tests shift their pointers off alignment and surround the target
 * with 0xEE guard bytes that must survive.
 */
#include "frameops/AlignedMemory.h"
#include "frameops/KernelStatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Byte count of the latest request seen by RecordingAllocate; it means something only while that
// hook is installed.
std::size_t g_lastRequest = 0;
// Hook that records the requested size and then serves the request from malloc.
void* RecordingAllocate(std::size_t bytes) {
    g_lastRequest = bytes;
    return std::malloc(bytes);
}
// Hook that refuses every request, to drive the allocators' out-of-memory path.
void* RefusingAllocate(std::size_t) {
    return nullptr;
}

class HookGuard {
public:
    // SetHeapAllocateHook returns the hook it replaces. Keeping that hook lets the destructor
    // restore it even when an assertion leaves the test early.
    explicit HookGuard(HeapAllocateHook hook) : m_previous(SetHeapAllocateHook(hook)) {}
    ~HookGuard() { SetHeapAllocateHook(m_previous); }

private:
    HeapAllocateHook m_previous;
};

// True when the address is a multiple of 32, that is, when its low five bits are clear.
bool Aligned32(const void* p) {
    return (reinterpret_cast<std::uintptr_t>(p) & 31U) == 0;
}

TEST(AlignedMemory, ArraysAreAlignedAndSizedPerElement) {
    HookGuard guard(&RecordingAllocate);
    struct Case {
        int count;
        std::size_t elementSize;
    };
    // Element sizes 1, 2 and 4 pick the 8-bit, 16-bit and 32-bit allocators. A request for 1000
    // four-byte elements, for example, must ask the heap for 4000 + kAlignedArrayOverhead bytes.
    for (const Case c :
         {Case{1, 1}, Case{1, 4}, Case{1, 2}, Case{31, 1}, Case{1000, 4}, Case{333, 2}}) {
        void* array = nullptr;
        switch (c.elementSize) {
        case 1:
            array = AlignedMalloc8u(c.count);
            break;
        case 2:
            array = AlignedMalloc16(c.count);
            break;
        default:
            array = AlignedMalloc32(c.count);
            break;
        }
        ASSERT_NE(array, nullptr);
        EXPECT_TRUE(Aligned32(array));
        EXPECT_EQ(g_lastRequest, c.count * c.elementSize + kAlignedArrayOverhead);
        // Every element is usable (the sanitizer checks the bounds).
        std::memset(array, 0xA5, c.count * c.elementSize);
        AlignedFree(array);
    }
}

TEST(AlignedMemory, BlockAddressSitsJustBeforeTheArray) {
    // Static because the hook must be a plain function pointer. The unary + turns the captureless
    // lambda into one, and such a lambda can reach only static storage.
    static void* s_block = nullptr;
    HookGuard guard(+[](std::size_t bytes) {
        s_block = std::malloc(bytes);
        return s_block;
    });
    std::int32_t* array = AlignedMalloc32(1);
    ASSERT_NE(array, nullptr);
    const auto base = reinterpret_cast<std::uintptr_t>(s_block);
    const auto start = reinterpret_cast<std::uintptr_t>(array);
    // The array must leave room for the stored block pointer before it. A single 4-byte element
    // must also end inside the block the hook handed out, which is 4 + kAlignedArrayOverhead bytes
    // long.
    EXPECT_GE(start, base + sizeof(void*));
    EXPECT_LE(start + 4, base + 4 + kAlignedArrayOverhead);
    void* stored = nullptr;
    // memcpy reads the hidden word without assuming it is aligned for a pointer.
    std::memcpy(&stored, reinterpret_cast<const void*>(start - sizeof(void*)), sizeof(void*));
    EXPECT_EQ(stored, s_block);
    AlignedFree(array);
}

TEST(AlignedMemory, RefusedSizesAndHeapGiveNull) {
    // Zero and negative counts must give null from all three allocators.
    for (int count : {0, -1, -1000}) {
        EXPECT_EQ(AlignedMalloc8u(count), nullptr);
        EXPECT_EQ(AlignedMalloc16(count), nullptr);
        EXPECT_EQ(AlignedMalloc32(count), nullptr);
    }
    {
        // Inside this scope the heap refuses, so even a valid count must give null.
        HookGuard guard(&RefusingAllocate);
        EXPECT_EQ(AlignedMalloc32(16), nullptr);
    }
    // Once the guard is gone the previous hook is back, so the same request succeeds. AlignedFree
    // must also accept null.
    void* restored = AlignedMalloc32(16);
    EXPECT_NE(restored, nullptr);
    AlignedFree(restored);
    AlignedFree(nullptr);
}

TEST(ZeroFill8u, ClearsExactlyTheBytesAskedForAtAnyAlignment) {
    // Start offsets 0 to 3 shift the region against the buffer's start. The counts run from single
    // bytes to 101, and 16 guard bytes follow each region.
    for (int offset = 0; offset < 4; ++offset) {
        for (int count : {1, 2, 3, 4, 5, 7, 8, 13, 64, 101}) {
            std::vector<std::uint8_t> buffer(offset + count + 16, 0xEE);
            ASSERT_EQ(ZeroFill8u(buffer.data() + offset, count), KernelOk);
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                // Bytes in [offset, offset + count) must be zero, and every other byte must still
                // be 0xEE.
                const bool inside = i >= static_cast<std::size_t>(offset) &&
                                    i < static_cast<std::size_t>(offset + count);
                ASSERT_EQ(buffer[i], inside ? 0 : 0xEE)
                    << "offset " << offset << " count " << count << " byte " << i;
            }
        }
    }
}

TEST(Copy32, CopiesWholeElementsAtAnyAlignment) {
    for (int srcOffset = 0; srcOffset < 4; ++srcOffset) {
        for (int dstOffset = 0; dstOffset < 4; ++dstOffset) {
            // Count is in 4-byte elements. For count 9 at destination offset 3, bytes 3 to 38 are
            // copied, while bytes 0 to 2 and 39 to 46 stay 0xEE.
            for (int count : {1, 2, 7, 8, 9, 17, 100}) {
                std::vector<std::uint8_t> src(srcOffset + count * 4);
                for (std::size_t i = 0; i < src.size(); ++i) {
                    // The pattern changes by 7 from byte to byte, so a copy shifted by even one
                    // byte would fail.
                    src[i] = static_cast<std::uint8_t>(i * 7 + 3);
                }
                std::vector<std::uint8_t> dst(dstOffset + count * 4 + 8, 0xEE);
                ASSERT_EQ(Copy32(src.data() + srcOffset, dst.data() + dstOffset, count), KernelOk);
                for (int i = 0; i < count * 4; ++i) {
                    ASSERT_EQ(dst[dstOffset + i], src[srcOffset + i]);
                }
                for (int i = 0; i < dstOffset; ++i) {
                    ASSERT_EQ(dst[i], 0xEE);
                }
                for (std::size_t i = dstOffset + count * 4; i < dst.size(); ++i) {
                    ASSERT_EQ(dst[i], 0xEE);
                }
            }
        }
    }
}

TEST(MemoryServices, StatusesTestPointersBeforeCounts) {
    std::uint8_t buffer[16] = {};
    struct Case {
        const char* name;
        int status;
        int expected;
    };
    // Each status is computed while the array is built. A null pointer with count 0 must report
    // KernelNullPointer, so pointers are checked before the count. Zero and negative counts with
    // valid pointers give KernelSizeError.
    const Case cases[] = {
        {"zero fill null", ZeroFill8u(nullptr, 5), KernelNullPointer},
        {"zero fill count 0", ZeroFill8u(buffer, 0), KernelSizeError},
        {"zero fill count -1", ZeroFill8u(buffer, -1), KernelSizeError},
        {"copy null destination, count 0", Copy32(buffer, nullptr, 0), KernelNullPointer},
        {"copy null source", Copy32(nullptr, buffer, 2), KernelNullPointer},
        {"copy count 0", Copy32(buffer, buffer + 8, 0), KernelSizeError},
        {"copy count -3", Copy32(buffer, buffer + 8, -3), KernelSizeError},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status, c.expected) << c.name;
    }
}

} // namespace
