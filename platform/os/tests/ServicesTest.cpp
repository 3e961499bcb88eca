// Virtual memory, aligned blocks, dynamic loading, message boxes, process facts.
#include "os/os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Each size is committed and reserved in one call. The list covers a sub-page request, exactly one
// page, a size that is not a page multiple (829440 is 202 pages plus 2048 bytes) and a larger page
// multiple (0x3FC000).
TEST(VirtualMemory, CommitsZeroedPageAlignedMemory) {
    const os::SIZE_T sizes[] = {1, 4096, 829440, 0x3FC000};
    for (os::SIZE_T size : sizes) {
        auto* p = static_cast<unsigned char*>(
            os::VirtualAlloc(nullptr, size, os::MEM_COMMIT | os::MEM_RESERVE, os::PAGE_READWRITE));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4096, 0u);
        EXPECT_TRUE(std::all_of(p, p + size, [](unsigned char b) { return b == 0; }));
        p[size - 1] = 0xAB; // writable to the last byte
        // A release must pass size 0 and the exact base address. Only the call at 247 should
        // succeed, and a second release of the same base must fail.
        EXPECT_FALSE(os::VirtualFree(p, size, os::MEM_RELEASE)) << "release takes size 0";
        EXPECT_FALSE(os::VirtualFree(p + 1, 0, os::MEM_RELEASE)) << "not the start";
        EXPECT_TRUE(os::VirtualFree(p, 0, os::MEM_RELEASE));
        EXPECT_FALSE(os::VirtualFree(p, 0, os::MEM_RELEASE)) << "already released";
        // The error code is checked after the double release only, so it must be
        // ERROR_INVALID_PARAMETER.
        EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_PARAMETER);
    }
    // These three requests must fail: a zero-size commit, a reserve without commit, and a
    // protection value other than PAGE_READWRITE. Only the last call's error code is checked.
    EXPECT_EQ(os::VirtualAlloc(nullptr, 0, os::MEM_COMMIT, os::PAGE_READWRITE), nullptr);
    EXPECT_EQ(os::VirtualAlloc(nullptr, 4096, os::MEM_RESERVE, os::PAGE_READWRITE), nullptr);
    EXPECT_EQ(os::VirtualAlloc(nullptr, 4096, os::MEM_COMMIT, 0x40), nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_PARAMETER);
}

TEST(AlignedBlocks, HonourTheAlignment) {
    // Alignments run from 1 to a full page. Writing the last byte at 263 shows the whole requested
    // size is usable.
    for (os::SIZE_T alignment : {1u, 16u, 32u, 64u, 4096u}) {
        for (os::SIZE_T size : {1u, 7u, 720u * 2u, 829440u}) {
            void* p = os::_aligned_malloc(size, alignment);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u);
            static_cast<char*>(p)[size - 1] = 1;
            os::_aligned_free(p);
        }
    }
    // A zero size and an alignment that is not a power of two both give null. Freeing null must
    // return without crashing.
    EXPECT_EQ(os::_aligned_malloc(0, 16), nullptr);
    EXPECT_EQ(os::_aligned_malloc(16, 24), nullptr) << "not a power of two";
    os::_aligned_free(nullptr);
}

TEST(AlignedBlocks, ZeroedBlocksReadAsZeroEvenWhereADirtyBlockWasFreed) {
    // The buffer is as large as the biggest size below (8355840 bytes), so the memcmp at 285 stays
    // in bounds for every size.
    const std::vector<unsigned char> zeros(1920u * 1088u * 4u, 0);
    for (os::SIZE_T alignment : {1u, 16u, 32u, 64u, 4096u}) {
        for (os::SIZE_T size : {1u, 7u, 720u * 2u, 829440u, 1920u * 1088u * 4u}) {
            SCOPED_TRACE(testing::Message() << size << " bytes at " << alignment);
            // The allocator tends to hand a block just freed out again.
            void* dirty = os::_aligned_malloc(size, alignment);
            ASSERT_NE(dirty, nullptr);
            // The freed block is filled with 0xA5 first. If the zeroed allocation reused that
            // memory without clearing it, the comparison at 285 would fail.
            std::memset(dirty, 0xA5, size);
            os::_aligned_free(dirty);
            auto* p = static_cast<unsigned char*>(os::AllocateZeroedAligned(size, alignment));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u);
            EXPECT_EQ(std::memcmp(p, zeros.data(), size), 0);
            p[size - 1] = 1;
            os::_aligned_free(p);
        }
    }
    EXPECT_EQ(os::AllocateZeroedAligned(0, 16), nullptr);
    EXPECT_EQ(os::AllocateZeroedAligned(16, 24), nullptr) << "not a power of two";
}

// A large zeroed block mixes with ordinary blocks in _aligned_free, in any order, and under the
// thread checker its pages stay with the kernel until they are written.
TEST(AlignedBlocks, LargeZeroedBlocksMixWithOrdinaryOnesAndStayUntouched) {
    // 720 × 576 × 4 = 1658880 bytes.
    const os::SIZE_T big = 720u * 576u * 4u;
    void* ordinary = os::_aligned_malloc(big, 16);
    auto* zeroed = static_cast<unsigned char*>(os::AllocateZeroedAligned(big, 16));
    void* small = os::AllocateZeroedAligned(64, 16);
    ASSERT_NE(ordinary, nullptr);
    ASSERT_NE(zeroed, nullptr);
    ASSERT_NE(small, nullptr);
#if defined(__SANITIZE_THREAD__)
    // Rounds the block start down to a page and counts the pages covering it. With 4096-byte pages
    // and the block 16 bytes past a boundary, the count is (16 + 1658880 + 4095) / 4096 = 406.
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::uintptr_t start =
        reinterpret_cast<std::uintptr_t>(zeroed) & ~std::uintptr_t(page - 1);
    const std::size_t pages =
        (reinterpret_cast<std::uintptr_t>(zeroed) + big - start + page - 1) / page;
    std::vector<unsigned char> resident(pages);
    // mincore sets bit 0 of an entry for each page that is resident. This check runs before the
    // read at 316, which could itself bring pages in.
    ASSERT_EQ(::mincore(reinterpret_cast<void*>(start), pages * page, resident.data()), 0);
    EXPECT_EQ(
        std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }), 0)
        << "pages of a fresh zeroed block written by the allocation";
#endif
    EXPECT_TRUE(std::all_of(zeroed, zeroed + big, [](unsigned char b) { return b == 0; }));
    zeroed[big - 1] = 1;
    // The blocks are freed in an order unlike their allocation order, so _aligned_free must tell
    // zeroed and ordinary blocks apart for each one on its own.
    os::_aligned_free(small);
    os::_aligned_free(zeroed);
    os::_aligned_free(ordinary);
    // Freed in the other order, and a block of the same size again reads as zero.
    auto* again = static_cast<unsigned char*>(os::AllocateZeroedAligned(big, 4096));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again) % 4096, 0u);
    EXPECT_TRUE(std::all_of(again, again + big, [](unsigned char b) { return b == 0; }));
    // An ordinary allocation after the zeroed ones must still succeed and free normally.
    void* after = os::_aligned_malloc(big, 32);
    ASSERT_NE(after, nullptr);
    os::_aligned_free(after);
    os::_aligned_free(again);
}

TEST(Modules, PluginsResolveAgainstLibrariesLoadedBefore) {
    // Without the host's symbols the plug-in cannot load.
    EXPECT_EQ(os::LoadLibraryA("libos_test_plugin.so"), nullptr);
    // A failed load reports ERROR_MOD_NOT_FOUND, whether the cause is unresolved symbols or the
    // missing file at 357.
    EXPECT_EQ(os::GetLastError(), os::ERROR_MOD_NOT_FOUND);

    // Bare names are found beside the executable.
    os::HMODULE host = os::LoadLibraryA("libos_test_host.so");
    ASSERT_NE(host, nullptr);
    os::HMODULE plugin = os::LoadLibraryA("libos_test_plugin.so");
    ASSERT_NE(plugin, nullptr);
    // The untyped symbol address is cast to the plug-in's function type before the call.
    auto value = reinterpret_cast<int (*)()>(os::GetProcAddress(plugin, "vx_os_test_plugin_value"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value(), 42);
    EXPECT_EQ(os::GetProcAddress(plugin, "no_such_symbol"), nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_PROC_NOT_FOUND);

    char path[os::MAX_PATH];
    // The host's reported path must be absolute and end in the bare name it was loaded by.
    os::DWORD n = os::GetModuleFileNameA(host, path, sizeof(path));
    ASSERT_GT(n, 0u);
    std::string p(path, n);
    EXPECT_EQ(p.front(), '/');
    EXPECT_EQ(p.substr(p.rfind('/') + 1), "libos_test_host.so");

    // The plug-in is freed before the host it resolved against.
    EXPECT_TRUE(os::FreeLibrary(plugin));
    EXPECT_TRUE(os::FreeLibrary(host));
    EXPECT_EQ(os::LoadLibraryA("/nonexistent/lib.so"), nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_MOD_NOT_FOUND);
    EXPECT_FALSE(os::FreeLibrary(nullptr));
}

TEST(MessageBoxes, NeverBlockAndReachTheSink) {
    struct Shown {
        std::string caption;
        std::string text;
        os::UINT type;
    };
    std::vector<Shown> shown;
    // The sink records every box, so the test can check what was shown without blocking.
    os::SetMessageBoxSink(
        [&shown](const std::string& caption, const std::string& text, os::UINT type) {
            shown.push_back({caption, text, type});
        });
    struct Case {
        os::UINT type;
        int answer;
    };
    // Each call answers with its default button. MB_DEFBUTTON3 on a two-button box falls back to
    // the first button, so RETRYCANCEL gives IDRETRY.
    const Case cases[] = {
        {os::MB_OK, os::IDOK},
        {os::MB_OK | os::MB_ICONERROR, os::IDOK},
        {os::MB_OKCANCEL | os::MB_DEFBUTTON2, os::IDCANCEL},
        {os::MB_YESNO, os::IDYES},
        {os::MB_YESNO | os::MB_DEFBUTTON2, os::IDNO},
        {os::MB_YESNOCANCEL | os::MB_DEFBUTTON3, os::IDCANCEL},
        {os::MB_ABORTRETRYIGNORE | os::MB_DEFBUTTON2, os::IDRETRY},
        {os::MB_RETRYCANCEL | os::MB_DEFBUTTON3, os::IDRETRY}, // no third button
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::MessageBoxA(nullptr, "软件版本太低", "Card", c.type), c.answer) << c.type;
    }
    // Null text and caption reach the sink as empty strings, which 395 checks for the text.
    os::MessageBoxA(nullptr, nullptr, nullptr, os::MB_OK);
    // One entry per case plus the null call.
    ASSERT_EQ(shown.size(), std::size(cases) + 1);
    EXPECT_EQ(shown[0].text, "软件版本太低");
    EXPECT_EQ(shown[0].caption, "Card");
    EXPECT_EQ(shown[2].type, os::MB_OKCANCEL | os::MB_DEFBUTTON2);
    EXPECT_EQ(shown.back().text, "");

    // With no sink, the box is written to stderr as "MessageBox: <caption>: <text>" and a newline.
    os::SetMessageBoxSink(nullptr);
    testing::internal::CaptureStderr();
    os::MessageBoxA(nullptr, "TestSdram Dma Operation Error!", "Vx", os::MB_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "MessageBox: Vx: TestSdram Dma Operation Error!\n");
}

TEST(ProcessFacts, ExecutablePathIdAndVersion) {
    char path[4096];
    os::DWORD n = os::GetModuleFileNameA(nullptr, path, sizeof(path));
    ASSERT_GT(n, 0u);
    char expected[4096];
    // readlink does not add a NUL, so len bounds the comparison.
    ssize_t len = ::readlink("/proc/self/exe", expected, sizeof(expected));
    EXPECT_EQ(std::string(path, n), std::string(expected, static_cast<size_t>(len)));
    char tiny[5];
    // A five-byte buffer holds four characters plus a NUL, and the call returns the four it
    // copied.
    EXPECT_EQ(os::GetModuleFileNameA(nullptr, tiny, sizeof(tiny)), 4u);
    EXPECT_EQ(std::string(tiny), std::string(expected, 4));

    EXPECT_EQ(os::GetCurrentProcessId(), static_cast<os::DWORD>(::getpid()));

    os::OSVERSIONINFOA info{};
    // The call fails while dwOSVersionInfoSize is 0 and succeeds once it holds the structure's
    // size.
    EXPECT_FALSE(os::GetVersionExA(&info));
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(os::GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, os::VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 6u);
}

} // namespace
