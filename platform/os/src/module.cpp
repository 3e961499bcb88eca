// Dynamic loading.
#include "internal.h"

#include "os/module.h"
#include "os/process.h"

#include <algorithm>
#include <dlfcn.h>
#include <string>

namespace os {

// Backslashes become slashes, so "lib\\x.so" is looked up as "lib/x.so". A name with no slash is
// tried first in the executable's folder. Any name is then given to dlopen as it is, and the
// dlopen handle itself is the HMODULE.
HMODULE LoadLibraryA(LPCSTR fileName) {
    if (fileName == nullptr || *fileName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name(fileName);
    std::replace(name.begin(), name.end(), '\\', '/');
    void* handle = nullptr;
    if (name.find('/') == std::string::npos) {
        // Like the original platform: the executable's folder comes first.
        char exe[4096];
        DWORD n = GetModuleFileNameA(nullptr, exe, sizeof(exe));
        if (n > 0) {
            std::string dir(exe, n);
            // Keeps the folder with its trailing slash: "/opt/app/run" gives "/opt/app/". With no
            // slash, npos plus one wraps to 0 and the bare name is tried.
            dir.resize(dir.rfind('/') + 1);
            handle = ::dlopen((dir + name).c_str(), RTLD_NOW | RTLD_GLOBAL);
        }
    }
    if (handle == nullptr) {
        handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL);
    }
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return handle;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (procName == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* sym = ::dlsym(module, procName);
    if (sym == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

BOOL FreeLibrary(HMODULE module) {
    // A failing dlclose is reported as a bad handle.
    if (module == nullptr || ::dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

} // namespace os
