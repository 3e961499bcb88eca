// Device files of drivers installed in the registry: loaded on the first
// open of one of their names, once per process.
#include "TestSupport.h"

#include "os/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class InstalledDriver : public ::testing::Test {
protected:
    // Each test gets a fresh directory from mkdtemp, which fills in the XXXXXX in place, and the
    // variable named by os::kRegistryDirEnv points at it. TearDown unsets it and removes the
    // directory, passing an error_code so that a failure does not throw.
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "os-driver-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv(os::kRegistryDirEnv, dir_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv(os::kRegistryDirEnv);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Writes the service's key under the installed-drivers key, with its module path and
    // device-name prefix as REG_SZ values; each size counts the terminating NUL.
    static void Install(const std::string& service, const std::string& image,
                        const std::string& prefix) {
        const std::string name = std::string(os::kInstalledDriversKey) + "\\" + service;
        os::HKEY key = nullptr;
        ASSERT_EQ(os::RegCreateKeyExA(os::HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr,
                                      os::REG_OPTION_NON_VOLATILE, os::KEY_ALL_ACCESS, nullptr,
                                      &key, nullptr),
                  os::ERROR_SUCCESS);
        auto set = [key](const char* value, const std::string& text) {
            ASSERT_EQ(os::RegSetValueExA(key, value, 0, os::REG_SZ,
                                         reinterpret_cast<const os::BYTE*>(text.c_str()),
                                         static_cast<os::DWORD>(text.size() + 1)),
                      os::ERROR_SUCCESS);
        };
        set(os::kDriverImagePathValue, image);
        set(os::kDriverDeviceNameValue, prefix);
        os::RegCloseKey(key);
    }

    static os::HANDLE Open(const char* name) {
        return os::CreateFileA(name, os::GENERIC_READ | os::GENERIC_WRITE, 0, nullptr,
                               os::OPEN_EXISTING, 0, nullptr);
    }

    // Loads the test driver module and asks its exported counter how many times its entry ran. A
    // result of -1 means the module or the export was not found.
    static int Entries() {
        os::HMODULE module = os::LoadLibraryA(OS_TEST_DRIVER);
        if (module == nullptr) {
            return -1;
        }
        auto count =
            reinterpret_cast<int (*)()>(os::GetProcAddress(module, "vx_os_test_driver_entries"));
        const int entries = count != nullptr ? count() : -1;
        os::FreeLibrary(module);
        return entries;
    }

    std::string dir_;
};

} // namespace

TEST_F(InstalledDriver, LoadedOnTheFirstOpenOfItsNamesOnlyWhenInstalled) {
    // Nothing installed: the open fails as on a machine without the driver.
    EXPECT_EQ(Open("\\\\.\\VXTESTDRV-0"), os::INVALID_HANDLE_VALUE);
    EXPECT_EQ(os::GetLastError(), os::ERROR_FILE_NOT_FOUND);

    // An entry whose module is missing changes nothing.
    Install("VxMissing", dir_ + "/no-such-module.so", "VXTESTDRV");
    EXPECT_EQ(Open("\\\\.\\VXTESTDRV-0"), os::INVALID_HANDLE_VALUE);
    EXPECT_EQ(os::GetLastError(), os::ERROR_FILE_NOT_FOUND);

    // Installing the same service again overwrites its module path with the real test driver.
    Install("VxMissing", OS_TEST_DRIVER, "VXTESTDRV");
    os::HANDLE device = Open("\\\\.\\vxtestdrv-0"); // names compare without case
    ASSERT_NE(device, os::INVALID_HANDLE_VALUE);
    os::DWORD returned = 7;
    // 0x222000 is the control code for function 0x800 of the unknown device type, with buffered
    // method and any access.
    EXPECT_TRUE(os::DeviceIoControl(device, 0x222000, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_TRUE(os::CloseHandle(device));
    // The first open loaded the module and ran its entry once.
    EXPECT_EQ(Entries(), 1);

    // Loaded once: later opens and names it does not serve load nothing again.
    device = Open("\\\\.\\VXTESTDRV-0");
    ASSERT_NE(device, os::INVALID_HANDLE_VALUE);
    EXPECT_TRUE(os::CloseHandle(device));
    // VXTESTDRV-9 matches the installed prefix, but the loaded driver does not serve it. The open
    // fails without loading the module a second time.
    EXPECT_EQ(Open("\\\\.\\VXTESTDRV-9"), os::INVALID_HANDLE_VALUE);
    EXPECT_EQ(os::GetLastError(), os::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Entries(), 1);
    // Names outside every installed prefix stay unknown.
    EXPECT_EQ(Open("\\\\.\\OTHER-0"), os::INVALID_HANDLE_VALUE);
    EXPECT_EQ(os::GetLastError(), os::ERROR_FILE_NOT_FOUND);
    // Removes the device name that the loaded driver registered.
    os::UnregisterDeviceDriver("VXTESTDRV-0");
}
