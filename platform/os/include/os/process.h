// Process-level services: the executable's path, debug output, directories,
// the process id and the system version.
#pragma once

#include "os/types.h"

namespace os {

// Copies the path of the running executable (module == nullptr) into `buffer`,
// truncated to `size` - 1 characters and NUL-terminated. Returns the number of
// characters copied, 0 on failure. Any thread.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// Writes `text` to standard error, as debugger output. Any thread.
void OutputDebugStringA(LPCSTR text);

// Creates every missing directory of `path` up to its last separator ('/' or
// '\\', both accepted); the part after the last separator is a file name and is
// not created. Directories are created owner-writable. Returns TRUE when the
// directory exists afterwards.
BOOL MakeSureDirectoryPathExists(LPCSTR path);

// The calling process's id.
DWORD GetCurrentProcessId();

inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;

// The version of the system the code was written for, as this layer presents
// it: platform VER_PLATFORM_WIN32_NT, version 6.1, build 7601, no service-pack
// text. dwOSVersionInfoSize must hold sizeof(OSVERSIONINFOA): otherwise FALSE
// with ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionExA(LPOSVERSIONINFOA info);

} // namespace os
