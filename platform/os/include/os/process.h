// Process-level services: the executable's path, debug output, directories.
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

} // namespace os
