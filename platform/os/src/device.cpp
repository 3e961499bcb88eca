// Files, device files and the in-process driver registry.
#include "internal.h"

#include "os/device.h"
#include "os/module.h"
#include "os/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

// The default accepts any access and leaves the context untouched, which is null when called from
// OpenDevice.
DWORD DeviceDriver::Open(DWORD, void**) {
    return ERROR_SUCCESS;
}

// The default does nothing with the context.
void DeviceDriver::Close(void*) {}

} // namespace os

namespace os::detail {

namespace {

// Owns its descriptor, which is closed when the last reference, in the table or held by a caller,
// is dropped.
class FileObject : public KObject {
public:
    explicit FileObject(int fd) : KObject(Kind::File), fd_(fd) {}
    ~FileObject() override { ::close(fd_); }
    int fd_;
};

// The shared_ptr keeps the driver alive after it is unregistered. When the last reference goes,
// the destructor returns the context to the driver's Close once.
class DeviceObject : public KObject {
public:
    DeviceObject(std::shared_ptr<DeviceDriver> driver, void* context)
        : KObject(Kind::Device), driver_(std::move(driver)), context_(context) {}
    ~DeviceObject() override { driver_->Close(context_); }
    std::shared_ptr<DeviceDriver> driver_;
    void* context_;
};

// ASCII-only and independent of the locale; bytes of 0x80 and above pass unchanged. This makes
// driver names match regardless of case.
std::string Lower(const char* s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

// Registered drivers, keyed by their lowercased name.
struct Drivers {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<DeviceDriver>> byName;
};

Drivers& AllDrivers() {
    static Drivers* drivers = new Drivers; // never destroyed: handles may outlive statics
    return *drivers;
}

// A CreateFileA name that starts with this prefix goes to the driver registry instead of the file
// system. The rest of the name is the device name.
constexpr const char kDevicePrefix[] = "\\\\.\\";

// The pseudo handle of the current process: -1, as on the original platform.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

// Returns a reference so the caller can use the driver after the lock is released. Returns null
// when the name is not registered.
std::shared_ptr<DeviceDriver> FindDriver(const char* name) {
    Drivers& d = AllDrivers();
    std::lock_guard<std::mutex> guard(d.lock);
    auto it = d.byName.find(Lower(name));
    return it != d.byName.end() ? it->second : nullptr;
}

// A string value of an open key; empty when absent or not a string.
std::string StringValue(HKEY key, const char* value) {
    // The first query asks only for the type and size. The second fills a buffer of that size.
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    std::string text(size, '\0');
    if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    // Cuts the text at the first NUL within the returned bytes, so a stored terminator is dropped.
    // For example, four bytes "abc" plus NUL become "abc".
    text.resize(::strnlen(text.data(), std::min<std::size_t>(size, text.size())));
    return text;
}

// Loads the installed driver module that serves `name`, the first time any
// of its names is asked for. True when a module was loaded and its entry
// point accepted; the caller then looks for the name again.
bool LoadInstalledDriver(const char* name) {
    // Serialises the loads; never held while the driver registry's lock is
    // wanted by this thread, since a module's entry point registers its names.
    static std::mutex loadLock;
    // Image paths whose entry point already succeeded. These are never loaded again.
    static std::set<std::string>* loaded = new std::set<std::string>;
    std::lock_guard<std::mutex> guard(loadLock);
    HKEY services = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInstalledDriversKey, 0, KEY_READ, &services) !=
        ERROR_SUCCESS) {
        return false;
    }
    const std::string wanted = Lower(name);
    std::string image;
    char service[MAX_PATH + 1];
    // Goes through the service subkeys in index order until the enumeration fails. The first
    // subkey whose device-name value is a prefix of the wanted name wins; for example, "vxcard"
    // matches "vxcard0".
    for (DWORD i = 0;; ++i) {
        // Reset on every pass, because the call overwrites it with the length of the name it
        // returned.
        DWORD length = sizeof(service);
        if (RegEnumKeyExA(services, i, service, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        HKEY key = nullptr;
        if (RegOpenKeyExA(services, service, 0, KEY_READ, &key) != ERROR_SUCCESS) {
            continue;
        }
        const std::string prefix = Lower(StringValue(key, kDriverDeviceNameValue).c_str());
        const std::string path = StringValue(key, kDriverImagePathValue);
        RegCloseKey(key);
        // A subkey that lacks either value is skipped.
        if (!prefix.empty() && !path.empty() && wanted.compare(0, prefix.size(), prefix) == 0) {
            image = path;
            break;
        }
    }
    RegCloseKey(services);
    // A matching image that is already loaded is not loaded again, so the open fails instead of
    // rerunning its entry point.
    if (image.empty() || loaded->count(image) != 0) {
        return false;
    }
    // The module stays loaded for the life of the process: its device
    // objects may be reached through handles at any time.
    HMODULE module = LoadLibraryA(image.c_str());
    if (module == nullptr) {
        return false;
    }
    using Entry = int (*)();
    // The entry point takes no arguments and returns 0 to refuse.
    auto entry = reinterpret_cast<Entry>(GetProcAddress(module, kDriverEntryName));
    if (entry == nullptr || entry() == 0) {
        // A refused module is unloaded and not recorded, so a later open tries it again.
        FreeLibrary(module);
        return false;
    }
    loaded->insert(image);
    return true;
}

// Looks in the registry, then tries to load an installed module, then looks again. The driver's
// Open receives the access mask and fills the context, and a failure code becomes the last error.
// If the handle table is full, the DeviceObject dies at once and its destructor calls the driver's
// Close.
HANDLE OpenDevice(const char* name, DWORD access) {
    std::shared_ptr<DeviceDriver> driver = FindDriver(name);
    if (!driver && LoadInstalledDriver(name)) {
        driver = FindDriver(name);
    }
    if (!driver) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    void* context = nullptr;
    DWORD r = driver->Open(access, &context);
    if (r != ERROR_SUCCESS) {
        SetLastError(r);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = InsertHandle(std::make_shared<DeviceObject>(std::move(driver), context));
    if (h == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    // A successful open clears the last error.
    SetLastError(ERROR_SUCCESS);
    return h;
}

// Neither bit gives O_RDONLY. For example, GENERIC_READ | GENERIC_WRITE gives O_RDWR.
int OpenFlags(DWORD access) {
    bool r = (access & GENERIC_READ) != 0;
    bool w = (access & GENERIC_WRITE) != 0;
    if (r && w) {
        return O_RDWR;
    }
    return w ? O_WRONLY : O_RDONLY;
}

} // namespace

// Returns -1 for null or for a non-file object such as a device. The descriptor stays open only
// while the caller holds `object`.
int FileDescriptor(const ObjectPtr& object) {
    if (!object || object->kind() != Kind::File) {
        return -1;
    }
    return static_cast<const FileObject&>(*object).fd_;
}

} // namespace os::detail

namespace os {

using namespace detail;

// The share mode, flags and template arguments are ignored.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD, HANDLE) {
    if (fileName == nullptr || *fileName == '\0') {
        SetLastError(fileName == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (std::strncmp(fileName, kDevicePrefix, sizeof(kDevicePrefix) - 1) == 0) {
        return OpenDevice(fileName + sizeof(kDevicePrefix) - 1, desiredAccess);
    }
    std::string path(fileName);
    // Backslashes become slashes, so "media\clip" opens "media/clip".
    std::replace(path.begin(), path.end(), '\\', '/');
    const int base = OpenFlags(desiredAccess) | O_CLOEXEC;
    // New files get 0644, less the process umask.
    const mode_t mode = 0644;
    int fd = -1;
    bool existed = false;
    switch (creationDisposition) {
    case CREATE_NEW:
        fd = ::open(path.c_str(), base | O_CREAT | O_EXCL, mode);
        break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        // Trying O_EXCL first reveals whether the file already existed, which decides
        // ERROR_ALREADY_EXISTS. On EEXIST the file is opened again, truncated for CREATE_ALWAYS.
        fd = ::open(path.c_str(), base | O_CREAT | O_EXCL, mode);
        if (fd < 0 && errno == EEXIST) {
            existed = true;
            int trunc = creationDisposition == CREATE_ALWAYS ? O_TRUNC : 0;
            fd = ::open(path.c_str(), base | trunc);
        }
        break;
    case OPEN_EXISTING:
        fd = ::open(path.c_str(), base);
        break;
    case TRUNCATE_EXISTING:
        // Truncating requires write access.
        if ((desiredAccess & GENERIC_WRITE) == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        fd = ::open(path.c_str(), base | O_TRUNC);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (fd < 0) {
        SetLastError(ErrnoToError(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    // open(2) can open a directory read-only, so directories are rejected here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = InsertHandle(std::make_shared<FileObject>(fd));
    if (h == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    // A successful call still reports ERROR_ALREADY_EXISTS when CREATE_ALWAYS or OPEN_ALWAYS found
    // an existing file.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

// Devices are reached only through DeviceIoControl. Reads repeat until `bytes` are read or the
// file ends. For example, asking for 100 bytes with 40 left returns TRUE with 40.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
    ObjectPtr o = LookupHandle(file);
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    if (!o || (o->kind() != Kind::File && o->kind() != Kind::Device)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (o->kind() == Kind::Device) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (overlapped != nullptr || (buffer == nullptr && bytes != 0)) {
        SetLastError(overlapped != nullptr ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int fd = FileDescriptor(o);
    DWORD done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < bytes) {
        // A read interrupted by a signal is retried.
        ssize_t n = ::read(fd, p + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            SetLastError(ErrnoToError(errno));
            if (bytesRead != nullptr) {
                *bytesRead = done;
            }
            return FALSE;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesRead != nullptr) {
        *bytesRead = done;
    }
    return TRUE;
}

// Writes repeat until every byte is written. On an error, the count written so far is reported
// with FALSE.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    ObjectPtr o = LookupHandle(file);
    if (bytesWritten != nullptr) {
        *bytesWritten = 0;
    }
    if (!o || (o->kind() != Kind::File && o->kind() != Kind::Device)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (o->kind() == Kind::Device) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (overlapped != nullptr || (buffer == nullptr && bytes != 0)) {
        SetLastError(overlapped != nullptr ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int fd = FileDescriptor(o);
    DWORD done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < bytes) {
        ssize_t n = ::write(fd, p + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            SetLastError(ErrnoToError(errno));
            if (bytesWritten != nullptr) {
                *bytesWritten = done;
            }
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten != nullptr) {
        *bytesWritten = done;
    }
    return TRUE;
}

// The buffers are checked, then the request goes to the driver. The driver's count is clamped to
// the output size; for example, 64 claimed with a 16-byte buffer reports 16. The count is stored
// even on failure.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                     LPOVERLAPPED overlapped) {
    ObjectPtr o = LookupHandle(device);
    if (!o || o->kind() != Kind::Device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if ((inBuffer == nullptr && inBufferSize != 0) ||
        (outBuffer == nullptr && outBufferSize != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& dev = static_cast<DeviceObject&>(*o);
    DWORD returned = 0;
    DWORD r = dev.driver_->IoControl(dev.context_, ioControlCode, inBuffer, inBufferSize, outBuffer,
                                     outBufferSize, &returned);
    if (returned > outBufferSize) {
        returned = outBufferSize;
    }
    if (bytesReturned != nullptr) {
        *bytesReturned = returned;
    }
    if (r != ERROR_SUCCESS) {
        SetLastError(r);
        return FALSE;
    }
    return TRUE;
}

// This value is not in the handle table. Decode rejects -1 because its low bits are set, so
// CloseHandle fails on it.
HANDLE GetCurrentProcess() {
    return kCurrentProcess;
}

// Only the current-process pseudo handle is accepted, and the answer is always FALSE.
BOOL IsWow64Process(HANDLE process, PBOOL wow64) {
    if (process != kCurrentProcess) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (wow64 == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *wow64 = FALSE;
    return TRUE;
}

// Names are stored lowercased, so a name differing only in case counts as a duplicate and the
// first registration is kept.
BOOL RegisterDeviceDriver(LPCSTR deviceName, std::shared_ptr<DeviceDriver> driver) {
    if (deviceName == nullptr || *deviceName == '\0' || !driver ||
        std::strlen(deviceName) > MAX_PATH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Drivers& d = AllDrivers();
    std::lock_guard<std::mutex> guard(d.lock);
    if (!d.byName.emplace(Lower(deviceName), std::move(driver)).second) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    return TRUE;
}

// Removing a name stops new opens only. Open handles keep the driver alive through their
// DeviceObject.
BOOL UnregisterDeviceDriver(LPCSTR deviceName) {
    if (deviceName == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::shared_ptr<DeviceDriver> removed;
    {
        Drivers& d = AllDrivers();
        std::lock_guard<std::mutex> guard(d.lock);
        auto it = d.byName.find(Lower(deviceName));
        if (it == d.byName.end()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        // Moved out under the lock so that, if this was the last reference, the driver is
        // destroyed after the lock is released.
        removed = std::move(it->second);
        d.byName.erase(it);
    }
    return TRUE;
}

} // namespace os
