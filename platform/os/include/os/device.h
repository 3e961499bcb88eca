// Files and device files.
//
// CreateFileA opens an ordinary file, or, for a name of the form "\\.\NAME",
// the device NAME: a driver object that code in this process registered for
// that name (the simulated card registers its driver this way). The driver
// then receives the DeviceIoControl calls made on the handle, with the
// caller's own buffers. Device names compare without regard to ASCII case.
#pragma once

#include "os/handles.h"
#include "os/types.h"

#include <memory>

namespace os {

// Access and sharing.
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
inline constexpr DWORD FILE_SHARE_DELETE = 0x00000004;
// Creation dispositions.
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
// Attributes (accepted, no effect).
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;

// I/O control codes: device type, function, transfer method, access.
inline constexpr DWORD FILE_DEVICE_UNKNOWN = 0x00000022;
inline constexpr DWORD METHOD_BUFFERED = 0;
inline constexpr DWORD FILE_ANY_ACCESS = 0;
constexpr DWORD CTL_CODE(DWORD deviceType, DWORD function, DWORD method, DWORD access) {
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

// Asynchronous I/O is not offered: the OVERLAPPED arguments must be null.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// Opens a file or a device (see above). Files: desiredAccess GENERIC_READ
// and/or GENERIC_WRITE; disposition one of the five above, CREATE_ALWAYS and
// OPEN_ALWAYS setting ERROR_ALREADY_EXISTS when the file was there; '\' in
// the path counts as '/'; new files are created with mode 0644 before the
// umask. Devices: ERROR_FILE_NOT_FOUND when no driver is registered for the
// name, also among the installed drivers (below); otherwise the driver's
// Open decides. sharing, attributes, flags and
// template are accepted and not used. INVALID_HANDLE_VALUE on failure with
// the error set. Any thread.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES attributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// Reads up to `bytes` bytes from the file's current position; *bytesRead gets
// the count (0 at the end of the file). FALSE with the error set on failure;
// ERROR_INVALID_FUNCTION on a device. overlapped must be null.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD bytesRead, LPOVERLAPPED overlapped);

// Writes `bytes` bytes at the file's current position; *bytesWritten gets the
// count. FALSE with the error set on failure; ERROR_INVALID_FUNCTION on a
// device. overlapped must be null.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);

// Sends one control request to the device's driver, synchronously, on the
// calling thread. The driver reads inBuffer and writes outBuffer in place
// (they may be the same block) and reports the bytes it wrote, which land in
// *bytesReturned. TRUE when the driver answers ERROR_SUCCESS; otherwise FALSE
// with the driver's code as the last error. ERROR_INVALID_HANDLE when the
// handle is not a device, ERROR_NOT_SUPPORTED for a non-null overlapped.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                     LPOVERLAPPED overlapped);

// The pseudo handle of the calling process, valid only with calls that take a
// process handle.
HANDLE GetCurrentProcess();

// This is a native 64-bit process: *wow64 receives FALSE. TRUE when `wow64`
// is given and `process` is GetCurrentProcess(); otherwise FALSE with
// ERROR_INVALID_PARAMETER or ERROR_INVALID_HANDLE.
BOOL IsWow64Process(HANDLE process, PBOOL wow64);

// A driver behind one or more device names. Its calls come on the threads of
// the callers, possibly several at once, with no lock of this layer held; it
// does its own locking. It may call any function of this layer (for instance
// SetEvent on an event handle the caller passed in a request).
class DeviceDriver {
public:
    virtual ~DeviceDriver() = default;

    // A CreateFileA of one of the driver's names. Returns ERROR_SUCCESS to
    // accept (then *context, null before the call, is kept for this handle),
    // or an error code, which fails the open with that code.
    virtual DWORD Open(DWORD desiredAccess, void** context);

    // The last CloseHandle of a handle the driver accepted.
    virtual void Close(void* context);

    // One DeviceIoControl: the caller's code and buffers, unchanged (in and
    // out may be the same block; either may be null with size 0). Stores the
    // bytes written to out in *bytesReturned (0 before the call) and returns
    // ERROR_SUCCESS or an error code.
    virtual DWORD IoControl(void* context, DWORD code, void* in, DWORD inSize, void* out,
                            DWORD outSize, DWORD* bytesReturned) = 0;
};

// Registers `driver` for the device name (without the "\\.\" prefix, at most
// MAX_PATH bytes). FALSE with ERROR_ALREADY_EXISTS when the name is taken,
// ERROR_INVALID_PARAMETER for an empty name or a null driver. Any thread.
BOOL RegisterDeviceDriver(LPCSTR deviceName, std::shared_ptr<DeviceDriver> driver);

// Installed drivers. A device name that no driver of this process has
// registered is looked up among the drivers installed in the registry: the
// subkeys of HKEY_LOCAL_MACHINE\kInstalledDriversKey, each with the string
// values "ImagePath" (the driver module, a shared library) and "DeviceName"
// (the prefix of the device names it serves, compared without case). The
// first open of such a name loads the module and calls its exported
// `DriverEntry` (int (void)), which registers the driver's names with
// RegisterDeviceDriver and returns non-zero; the open then looks again. A
// module is loaded at most once per process and stays loaded; without a
// matching entry the open fails with ERROR_FILE_NOT_FOUND.
inline constexpr const char* kInstalledDriversKey = "SYSTEM\\CurrentControlSet\\Services";
inline constexpr const char* kDriverImagePathValue = "ImagePath";
inline constexpr const char* kDriverDeviceNameValue = "DeviceName";
inline constexpr const char* kDriverEntryName = "DriverEntry";

// Removes the name: later opens fail with ERROR_FILE_NOT_FOUND, while handles
// already open keep their driver until closed. FALSE with ERROR_FILE_NOT_FOUND
// when the name is not registered.
BOOL UnregisterDeviceDriver(LPCSTR deviceName);

} // namespace os
