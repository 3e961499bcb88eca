/*
 * Checks that the layer's wait results, flags, error numbers and one built control code keep their
 * Win32 numbers, and that handles are pointer-sized.
 */
#include "os/os.h"

#include <gtest/gtest.h>

namespace {

// The values callers compare against and pass to each other across the
// layer's boundary; a wrong one would silently change meaning.
TEST(OsConstants, KeepTheirWin32Values) {
    struct Case {
        const char* name;
        unsigned long long value;
        unsigned long long expected;
    };
    // Values are widened to unsigned long long before comparing. The control code follows the
    // Win32 layout: device type 0x22 shifted left 16 is 0x220000, function 0x800 shifted left 2 is
    // 0x2000, and method and access add 0.
    const Case cases[] = {
        {"INFINITE", os::INFINITE, 0xFFFFFFFFull},
        {"WAIT_OBJECT_0", os::WAIT_OBJECT_0, 0},
        {"WAIT_ABANDONED", os::WAIT_ABANDONED, 0x80},
        {"WAIT_TIMEOUT", os::WAIT_TIMEOUT, 258},
        {"WAIT_FAILED", os::WAIT_FAILED, 0xFFFFFFFFull},
        {"PAGE_READWRITE", os::PAGE_READWRITE, 4},
        {"FILE_MAP_ALL_ACCESS", os::FILE_MAP_ALL_ACCESS, 0xF001F},
        {"MEM_COMMIT", os::MEM_COMMIT, 0x1000},
        {"MEM_RELEASE", os::MEM_RELEASE, 0x8000},
        {"GENERIC_READ", os::GENERIC_READ, 0x80000000ull},
        {"GENERIC_WRITE", os::GENERIC_WRITE, 0x40000000},
        {"OPEN_EXISTING", os::OPEN_EXISTING, 3},
        {"MB_OK", os::MB_OK, 0},
        {"MB_YESNO", os::MB_YESNO, 4},
        {"IDOK", static_cast<unsigned long long>(os::IDOK), 1},
        {"ERROR_ALREADY_EXISTS", os::ERROR_ALREADY_EXISTS, 183},
        {"STILL_ACTIVE", os::STILL_ACTIVE, 259},
        {"pci control code 0",
         os::CTL_CODE(os::FILE_DEVICE_UNKNOWN, 0x800, os::METHOD_BUFFERED, os::FILE_ANY_ACCESS),
         0x222000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value, c.expected) << c.name;
    }
    // The invalid handle has every bit set, so read as a signed pointer-sized integer it is -1.
    EXPECT_EQ(reinterpret_cast<os::LONG_PTR>(os::INVALID_HANDLE_VALUE), -1);
    EXPECT_EQ(sizeof(os::HANDLE), sizeof(void*));
}

} // namespace
