/*
 * Windows-style process calls for Linux. They report the path of the running executable or of a
 * library loaded through LoadLibraryA, send debug text to stderr, make every folder above a file
 * path, return the process id and give a fixed version report.
 */
#include "os/process.h"
#include "os/errors.h"
#include "os/handles.h"

#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    std::string path;
    if (module == nullptr) {
        char tmp[4096];
        ssize_t n = ::readlink("/proc/self/exe", tmp, sizeof(tmp) - 1);
        if (n <= 0) {
            return 0;
        }
        path.assign(tmp, static_cast<size_t>(n));
    } else {
        // A handle from LoadLibraryA: the path the loader opened it under.
        link_map* map = nullptr;
        // The link map's l_name is the path the loader used. A missing or empty name fails with
        // ERROR_MOD_NOT_FOUND.
        if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
            map->l_name == nullptr || map->l_name[0] == '\0') {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        path = map->l_name;
    }
    // Cuts the path so it fits with its NUL: size 8 and a 12-byte path copy 7 bytes and return 7.
    // The count never includes the NUL.
    size_t copy = path.size() < size - 1 ? path.size() : size - 1;
    std::memcpy(buffer, path.data(), copy);
    buffer[copy] = '\0';
    return static_cast<DWORD>(copy);
}

void OutputDebugStringA(LPCSTR text) {
    if (text != nullptr) {
        std::fputs(text, stderr);
    }
}

BOOL MakeSureDirectoryPathExists(LPCSTR path) {
    if (path == nullptr) {
        return FALSE;
    }
    std::string p(path);
    for (auto& c : p) {
        if (c == '\\') {
            c = '/';
        }
    }
    size_t last = p.rfind('/');
    if (last == std::string::npos) {
        return TRUE; // nothing but a file name: the current directory exists
    }
    // Only the folders above the last slash are made: "a/b/c.txt" makes "a" then "a/b". "/x"
    // leaves an empty path, which is the root.
    p.resize(last);
    if (p.empty()) {
        return TRUE;
    }
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/') {
            std::string part = p.substr(0, i);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
                return FALSE;
            }
        }
    }
    struct stat st {};
    return (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? TRUE : FALSE;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Always reports version 6.1 build 7601 with no service-pack text.
    info->dwMajorVersion = 6;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 7601;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    return TRUE;
}

} // namespace os
