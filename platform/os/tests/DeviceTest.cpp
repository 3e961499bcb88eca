// Device files reaching an in-process driver, ordinary files, and mappings of files.
#include "TestSupport.h"

#include "os/os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The three codes differ only in function, which CTL_CODE shifts left by two. Adding 4 gives
// function 0x801 and adding 8 gives 0x802, so kEcho is 0x222000, kSignal 0x222004 and kRefuse
// 0x222008.
constexpr os::DWORD kEcho =
    os::CTL_CODE(os::FILE_DEVICE_UNKNOWN, 0x800, os::METHOD_BUFFERED, os::FILE_ANY_ACCESS);
constexpr os::DWORD kSignal = kEcho + 4;
constexpr os::DWORD kRefuse = kEcho + 8;

// A driver that adds 1 to every byte of a request in place, sets an event
// whose handle a request carries, refuses one code, and counts opens and
// closes.
class FakeDriver : public os::DeviceDriver {
public:
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    // Any value but ERROR_SUCCESS makes Open fail with that error before the open is counted.
    os::DWORD refuseOpen = os::ERROR_SUCCESS;

    // The context is the running open count as a pointer, 1 for the first open, so it is not null
    // and Close can check that it came back.
    os::DWORD Open(os::DWORD, void** context) override {
        if (refuseOpen != os::ERROR_SUCCESS) {
            return refuseOpen;
        }
        *context = reinterpret_cast<void*>(static_cast<std::uintptr_t>(++opens));
        return os::ERROR_SUCCESS;
    }
    void Close(void* context) override {
        EXPECT_NE(context, nullptr);
        ++closes;
    }
    os::DWORD IoControl(void*, os::DWORD code, void* in, os::DWORD inSize, void* out,
                        os::DWORD outSize, os::DWORD* bytesReturned) override {
        if (code == kEcho) {
            if (in != out || inSize != outSize) {
                return os::ERROR_INVALID_PARAMETER; // the caller's own block, both ways
            }
            // Each byte goes up by one in place. A block holding 0..135 comes back as 1..136, with
            // all 136 bytes reported.
            auto* p = static_cast<unsigned char*>(out);
            for (os::DWORD i = 0; i < outSize; ++i) {
                ++p[i];
            }
            *bytesReturned = outSize;
            return os::ERROR_SUCCESS;
        }
        if (code == kSignal) {
            os::HANDLE event = nullptr;
            // The input bytes are the caller's HANDLE value, and memcpy reads them without
            // assuming the buffer is aligned. A failed set passes its own error back.
            std::memcpy(&event, in, sizeof(event));
            return os::SetEvent(event) ? os::ERROR_SUCCESS : os::GetLastError();
        }
        if (code == kRefuse) {
            *bytesReturned = 12345; // more than the buffer: the layer clips it
            return os::ERROR_GEN_FAILURE;
        }
        return os::ERROR_INVALID_FUNCTION;
    }
};

class DeviceTest : public ::testing::Test {
protected:
    // Registration fails for a name already taken, so each test takes a fresh name from
    // UniqueName. The shared_ptr lets the layer and the test reach the same driver and its
    // counters.
    void SetUp() override {
        name = ostest::UniqueName("VX7KCAST_v631");
        driver = std::make_shared<FakeDriver>();
        ASSERT_TRUE(os::RegisterDeviceDriver(name.c_str(), driver));
    }
    void TearDown() override { os::UnregisterDeviceDriver(name.c_str()); }
    std::string path() const { return "\\\\.\\" + name; }

    std::string name;
    std::shared_ptr<FakeDriver> driver;
};

os::HANDLE OpenDevice(const std::string& path) {
    return os::CreateFileA(path.c_str(), os::GENERIC_READ | os::GENERIC_WRITE,
                           os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, nullptr, os::OPEN_EXISTING,
                           os::FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(DeviceTest, RequestsReachTheDriverWithTheCallersBlock) {
    // Lowercasing the whole path checks that device names are found regardless of case.
    std::string mixedCase = path();
    for (auto& c : mixedCase) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    os::HANDLE dev = OpenDevice(mixedCase);
    ASSERT_NE(dev, os::INVALID_HANDLE_VALUE);
    EXPECT_EQ(driver->opens.load(), 1);

    unsigned char block[136];
    for (int i = 0; i < 136; ++i) {
        block[i] = static_cast<unsigned char>(i);
    }
    os::DWORD returned = 0;
    // Input and output are the same 136-byte block, which is the only form the echo code accepts.
    ASSERT_TRUE(os::DeviceIoControl(dev, kEcho, block, sizeof(block), block, sizeof(block),
                                    &returned, nullptr));
    EXPECT_EQ(returned, 136u);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[135], 136);

    // Clearing the last error first shows that the refusal itself set ERROR_GEN_FAILURE. The
    // reported count is the driver's 12345 cut down to the 8-byte output.
    os::SetLastError(0);
    EXPECT_FALSE(os::DeviceIoControl(dev, kRefuse, block, 8, block, 8, &returned, nullptr));
    EXPECT_EQ(os::GetLastError(), os::ERROR_GEN_FAILURE);
    EXPECT_EQ(returned, 8u);

    // The driver sets an event handed to it inside a request.
    os::HANDLE event = os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr);
    // The event is manual-reset, so it stays set and the waiter passes whether it starts waiting
    // before or after the driver sets it.
    std::thread waiter(
        [event] { EXPECT_EQ(os::WaitForSingleObject(event, 10000), os::WAIT_OBJECT_0); });
    EXPECT_TRUE(
        os::DeviceIoControl(dev, kSignal, &event, sizeof(event), nullptr, 0, &returned, nullptr));
    waiter.join();
    os::CloseHandle(event);

    os::DWORD n = 0;
    char byte = 0;
    // A device handle takes only control requests, so reads and writes fail with
    // ERROR_INVALID_FUNCTION.
    EXPECT_FALSE(os::ReadFile(dev, &byte, 1, &n, nullptr));
    EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(os::WriteFile(dev, &byte, 1, &n, nullptr));
    EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_FUNCTION);

    // Close reaches the driver only when the handle is closed, and once closed the handle is no
    // longer accepted.
    EXPECT_EQ(driver->closes.load(), 0);
    EXPECT_TRUE(os::CloseHandle(dev));
    EXPECT_EQ(driver->closes.load(), 1);
    EXPECT_FALSE(os::DeviceIoControl(dev, kEcho, block, 8, block, 8, &returned, nullptr));
    EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_HANDLE);
}

TEST_F(DeviceTest, OpenFailsForUnknownNamesAndRefusingDrivers) {
    os::SetLastError(0);
    // No driver is registered under the name with -9 appended, so the open fails as it would for a
    // missing file.
    EXPECT_EQ(OpenDevice(path() + "-9"), os::INVALID_HANDLE_VALUE);
    EXPECT_EQ(os::GetLastError(), os::ERROR_FILE_NOT_FOUND);

    // A driver refusing the open passes its error through as the last error. refuseOpen is cleared
    // again so that later opens succeed.
    driver->refuseOpen = os::ERROR_ACCESS_DENIED;
    EXPECT_EQ(OpenDevice(path()), os::INVALID_HANDLE_VALUE);
    EXPECT_EQ(os::GetLastError(), os::ERROR_ACCESS_DENIED);
    driver->refuseOpen = os::ERROR_SUCCESS;

    EXPECT_FALSE(os::RegisterDeviceDriver(name.c_str(), driver));
    EXPECT_EQ(os::GetLastError(), os::ERROR_ALREADY_EXISTS);

    // Unregistering stops new opens; an open handle keeps its driver.
    os::HANDLE dev = OpenDevice(path());
    ASSERT_NE(dev, os::INVALID_HANDLE_VALUE);
    // The handle opened before unregistering still reaches the driver. Its close is the only one
    // counted, since the earlier opens all failed before Open counted them.
    ASSERT_TRUE(os::UnregisterDeviceDriver(name.c_str()));
    EXPECT_EQ(OpenDevice(path()), os::INVALID_HANDLE_VALUE);
    unsigned char b[4] = {};
    os::DWORD returned = 0;
    EXPECT_TRUE(os::DeviceIoControl(dev, kEcho, b, 4, b, 4, &returned, nullptr));
    os::CloseHandle(dev);
    EXPECT_EQ(driver->closes.load(), 1);
    // The name is no longer registered, so a second unregister fails. Registering it again gives
    // TearDown something to remove.
    EXPECT_FALSE(os::UnregisterDeviceDriver(name.c_str()));
    ASSERT_TRUE(os::RegisterDeviceDriver(name.c_str(), driver)); // for TearDown
}

TEST(Process, IsNeverWow64) {
    // wow starts TRUE, so the check shows that the call wrote FALSE. A null output pointer makes
    // the call fail.
    os::BOOL wow = os::TRUE;
    EXPECT_TRUE(os::IsWow64Process(os::GetCurrentProcess(), &wow));
    EXPECT_EQ(wow, os::FALSE);
    EXPECT_FALSE(os::IsWow64Process(os::GetCurrentProcess(), nullptr));
}

class FileTest : public ::testing::Test {
protected:
    // Each test gets its own directory under the system temp directory, and TearDown removes it
    // with everything in it.
    void SetUp() override {
        dir = fs::temp_directory_path() / ostest::UniqueName("vxos_files");
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(FileTest, DispositionsCreateOpenAndReport) {
    const std::string file = (dir / "a.bin").string();
    struct Step {
        os::DWORD disposition;
        bool ok;
        os::DWORD error;
        std::uintmax_t sizeAfter;
    };
    // Run in order against one file that starts missing.
    const Step steps[] = {
        {os::OPEN_EXISTING, false, os::ERROR_FILE_NOT_FOUND, 0},
        {os::TRUNCATE_EXISTING, false, os::ERROR_FILE_NOT_FOUND, 0},
        {os::CREATE_NEW, true, os::ERROR_SUCCESS, 5},
        {os::CREATE_NEW, false, os::ERROR_FILE_EXISTS, 5},
        {os::OPEN_ALWAYS, true, os::ERROR_ALREADY_EXISTS, 5},
        {os::OPEN_EXISTING, true, os::ERROR_SUCCESS, 5},
        {os::CREATE_ALWAYS, true, os::ERROR_ALREADY_EXISTS, 0},
        {os::TRUNCATE_EXISTING, true, os::ERROR_SUCCESS, 0},
    };
    // CREATE_NEW writes five bytes, CREATE_ALWAYS and TRUNCATE_EXISTING cut the file back to 0,
    // and OPEN_ALWAYS and CREATE_ALWAYS report ERROR_ALREADY_EXISTS when they succeed on an
    // existing file.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.disposition);
        // A success that left the last error untouched would still show 12345 and fail the check.
        os::SetLastError(12345);
        os::HANDLE h = os::CreateFileA(file.c_str(), os::GENERIC_READ | os::GENERIC_WRITE, 0,
                                       nullptr, s.disposition, os::FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(h != os::INVALID_HANDLE_VALUE, s.ok);
        EXPECT_EQ(os::GetLastError(), s.error);
        if (h != os::INVALID_HANDLE_VALUE) {
            if (s.disposition == os::CREATE_NEW) {
                os::DWORD n = 0;
                EXPECT_TRUE(os::WriteFile(h, "hello", 5, &n, nullptr));
                EXPECT_EQ(n, 5u);
            }
            os::CloseHandle(h);
        }
        // The size is checked only once the file exists, so the first two failing steps skip it.
        if (fs::exists(file)) {
            EXPECT_EQ(fs::file_size(file), s.sizeAfter);
        }
    }
    EXPECT_EQ(os::CreateFileA(dir.string().c_str(), os::GENERIC_READ, 0, nullptr, os::OPEN_EXISTING,
                              0, nullptr),
              os::INVALID_HANDLE_VALUE)
        << "a directory is not a file";
    EXPECT_EQ(os::GetLastError(), os::ERROR_ACCESS_DENIED);
}

TEST_F(FileTest, ReadWriteAndBackslashes) {
    // The path joins the file name with a backslash, yet the file appears as dir/b.txt, so
    // backslashes are taken as separators.
    std::string windowsStyle = dir.string() + "\\b.txt";
    os::HANDLE w = os::CreateFileA(windowsStyle.c_str(), os::GENERIC_WRITE, 0, nullptr,
                                   os::CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(w, os::INVALID_HANDLE_VALUE);
    os::DWORD n = 0;
    EXPECT_TRUE(os::WriteFile(w, "abcdef", 6, &n, nullptr));
    char c = 0;
    EXPECT_FALSE(os::ReadFile(w, &c, 1, &n, nullptr)) << "opened for writing only";
    os::CloseHandle(w);
    ASSERT_TRUE(fs::exists(dir / "b.txt"));

    os::HANDLE r = os::CreateFileA((dir / "b.txt").c_str(), os::GENERIC_READ, os::FILE_SHARE_READ,
                                   nullptr, os::OPEN_EXISTING, 0, nullptr);
    char buf[16] = {};
    EXPECT_TRUE(os::ReadFile(r, buf, 4, &n, nullptr));
    EXPECT_EQ(n, 4u);
    // After 4 of the 6 bytes, a request for 10 returns the remaining 2. At the end of the file a
    // read still succeeds, with 0 bytes.
    EXPECT_TRUE(os::ReadFile(r, buf + 4, 10, &n, nullptr));
    EXPECT_EQ(n, 2u);
    EXPECT_STREQ(buf, "abcdef");
    EXPECT_TRUE(os::ReadFile(r, buf, 10, &n, nullptr));
    EXPECT_EQ(n, 0u) << "end of file";
    os::CloseHandle(r);
}

TEST_F(FileTest, FileMappingsShowAndGrowTheFile) {
    const std::string file = (dir / "c.bin").string();
    os::HANDLE f = os::CreateFileA(file.c_str(), os::GENERIC_READ | os::GENERIC_WRITE, 0, nullptr,
                                   os::CREATE_NEW, 0, nullptr);
    ASSERT_NE(f, os::INVALID_HANDLE_VALUE);
    // With size 0 and an empty file there is nothing to map, so the create fails with
    // ERROR_FILE_INVALID.
    EXPECT_EQ(os::CreateFileMappingA(f, nullptr, os::PAGE_READWRITE, 0, 0, nullptr), nullptr)
        << "an empty file and no size";
    EXPECT_EQ(os::GetLastError(), os::ERROR_FILE_INVALID);

    // A named mapping over the file, opened again by name.
    const std::string name = ostest::UniqueName("filemap");
    // Asking for 65536 bytes grows the empty file to that size. The file handle is then closed,
    // and the mapping, reopened by name, still reaches the file.
    os::HANDLE m = os::CreateFileMappingA(f, nullptr, os::PAGE_READWRITE, 0, 65536, name.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(fs::file_size(file), 65536u);
    os::CloseHandle(f);
    os::HANDLE again = os::OpenFileMappingA(os::FILE_MAP_ALL_ACCESS, os::FALSE, name.c_str());
    ASSERT_NE(again, nullptr);
    // A length of 0 maps the whole mapping. The 11 characters written at offset 10 are read back
    // from the file after the view and both handles are closed.
    auto* view = static_cast<char*>(os::MapViewOfFile(again, os::FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    std::strcpy(view + 10, "in the file");
    os::UnmapViewOfFile(view);
    os::CloseHandle(again);
    os::CloseHandle(m);
    std::ifstream in(file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.substr(10, 11), "in the file");
}

} // namespace
