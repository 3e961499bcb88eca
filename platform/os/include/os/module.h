// Dynamic loading of shared libraries (plug-ins and run-time dependencies).
#pragma once

#include "os/types.h"

namespace os {

using FARPROC = void (*)();

// Loads a shared library and returns its module handle; a library already
// loaded is shared and counted. A name with no directory is looked for first
// beside the executable, then on the loader's usual search path; '\' counts
// as a directory separator. The library's symbols become global, so libraries
// it loads in turn (plug-ins) resolve against them. Null on failure with
// ERROR_MOD_NOT_FOUND. Any thread.
HMODULE LoadLibraryA(LPCSTR fileName);

// The address of an exported function or variable of the module; null with
// ERROR_PROC_NOT_FOUND when there is none (ERROR_INVALID_HANDLE for a null
// module). Cast the result to the function's type.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// Drops one load of the module; the library is unloaded after its last.
// FALSE with ERROR_INVALID_HANDLE for a null module.
BOOL FreeLibrary(HMODULE module);

} // namespace os
