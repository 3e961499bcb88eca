// Our keying and matting libraries, loaded as the engine loads them.
#include "outside/VideoKeying.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace {

// Opens a library for the lifetime of the object and closes it on destruction. RTLD_NOW resolves
// every symbol at open, so a broken library fails to load instead of failing later. RTLD_LOCAL
// keeps each library's StandIn_LastCall from being seen by the other.
class Library {
public:
    // handle_ is null when dlopen fails; each test asserts on it or on Get.
    explicit Library(const char* path) : handle_(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle_ != nullptr) {
            ::dlclose(handle_);
        }
    }
    // Gives null both for a library that did not open and for a missing symbol.
    template <typename F> F Get(const char* name) const {
        return handle_ == nullptr ? nullptr : reinterpret_cast<F>(::dlsym(handle_, name));
    }
    void* handle_;
};

// Reads pixel i as a 4-byte word in host byte order.
std::uint32_t Word(const std::vector<std::uint8_t>& p, int i) {
    std::uint32_t w = 0;
    std::memcpy(&w, &p[static_cast<std::size_t>(i) * 4], 4);
    return w;
}

TEST(KeyingStandIn, BrightCapturedPixelsCoverTheOutput) {
    Library lib(LUMAKEY_PATH);
    ASSERT_NE(lib.handle_, nullptr);
    ASSERT_NE(lib.Get<PFN_Tarnel_VideoKeyingInit>("Tarnel_VideoKeyingInit"), nullptr);
    ASSERT_NE(lib.Get<PFN_Tarnel_VideoKeyingRelease>("Tarnel_VideoKeyingRelease"), nullptr);
    const auto keying = lib.Get<PFN_Tarnel_VideoKeying>("Tarnel_VideoKeying");
    const auto last = lib.Get<PFN_StandIn_LastCall>("StandIn_LastCall");
    ASSERT_NE(keying, nullptr);
    ASSERT_NE(last, nullptr);
    // Captured: black, dark (below the threshold), red, white; output all blue.
    const std::vector<std::uint32_t> captured = {0xFF000000, 0xFF050505, 0xFFFF0000, 0xFFFFFFFF};
    std::vector<std::uint8_t> c(16), o(16), r(16);
    std::memcpy(c.data(), captured.data(), 16);
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t blue = 0xFF0000FF;
        std::memcpy(&o[static_cast<std::size_t>(i) * 4], &blue, 4);
    }
    // The 14 keying parameters are 1 to 14, and the captured picture is 2 by 2.
    ASSERT_EQ(keying(c.data(), o.data(), r.data(), 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                     2, 2),
              1);
    // The first two pixels take the output's blue: black and 05 05 05 are both at or below the
    // threshold of 8.
    EXPECT_EQ(Word(r, 0), 0xFF0000FFU);
    EXPECT_EQ(Word(r, 1), 0xFF0000FFU);
    EXPECT_EQ(Word(r, 2), 0xFFFF0000U);
    EXPECT_EQ(Word(r, 3), 0xFFFFFFFFU);
    StandInLastCall call{};
    ASSERT_EQ(last(&call), 1);
    EXPECT_EQ(call.nCalls, 1);
    float f = 0;
    // Slot 14 holds the bits of the last parameter, f13, which was passed as 14.
    std::memcpy(&f, &call.auiScalars[14], 4);
    EXPECT_EQ(f, 14.0F);
    EXPECT_EQ(call.auiScalars[15], 2U);
}

TEST(MattingStandIn, SourceWindowIsScaledIntoTheDestinationInPlace) {
    Library lib(MASQUER_PATH);
    const auto matting = lib.Get<PFN_Tarnel_VideoMatting>("Tarnel_VideoMatting");
    ASSERT_NE(matting, nullptr);
    // Captured 4 x 4, each pixel its index; output 8 x 8 of 0.
    std::vector<std::uint8_t> c(64), o(256, 0);
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t v = 0xFF000000U | static_cast<std::uint32_t>(i);
        std::memcpy(&c[static_cast<std::size_t>(i) * 4], &v, 4);
    }
    // Source window (1, 1) 2 x 2 doubled into (4, 2) 4 x 4.
    ASSERT_EQ(matting(c.data(), o.data(), 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0,
                      0, 18, 19, 20, 21, 10, 100, 1, 1, 1, 2, 2, 4, 2, 4, 4, 8, 8, 4, 4),
              1);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            std::uint32_t want = 0;
            // The destination covers columns 4 to 7 and rows 2 to 5. Each output pixel there holds
            // source index (1 + (y - 2) / 2) * 4 + 1 + (x - 4) / 2; at (5, 3) that is 4 + 1 = 5.
            if (x >= 4 && y >= 2 && y < 6) {
                want = 0xFF000000U |
                       static_cast<std::uint32_t>((1 + (y - 2) / 2) * 4 + 1 + (x - 4) / 2);
            }
            EXPECT_EQ(Word(o, y * 8 + x), want) << x << "," << y;
        }
    }
    StandInLastCall call{};
    ASSERT_EQ(lib.Get<PFN_StandIn_LastCall>("StandIn_LastCall")(&call), 1);
    // These are slots 21 (w21), 24 (the trigger) and 36 (the captured height).
    EXPECT_EQ(call.auiScalars[21], 21U);
    EXPECT_EQ(call.auiScalars[24], 1U) << "trigger";
    EXPECT_EQ(call.auiScalars[36], 4U);
}

TEST(MattingStandIn, TheTestBuildLacksItsEntryPoint) {
    // The build without the entry point must still open, with StandIn_LastCall present and only
    // the matting call absent.
    Library lib(MASQUER_WITHOUT_ENTRY_PATH);
    ASSERT_NE(lib.handle_, nullptr);
    EXPECT_EQ(lib.Get<PFN_Tarnel_VideoMatting>("Tarnel_VideoMatting"), nullptr);
    EXPECT_NE(lib.Get<PFN_StandIn_LastCall>("StandIn_LastCall"), nullptr);
}

} // namespace
