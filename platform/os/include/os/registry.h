// Registry stand-in: keys and values under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, kept in a
// file per user.
//
// Key paths are separated by '\\' and compared without regard to letter case, as value names are;
// the case a key or value was created with is kept for enumeration. Values are typed DWORD,
// string or binary blobs stored byte for byte. Every call returns a Win32 error code (LONG):
// ERROR_SUCCESS or the reason it failed.
//
// Storage: one file, "registry", in the folder named by VX7000CAST_REGISTRY_DIR, or else in
// $XDG_STATE_HOME/vx7000cast (or ~/.local/state/vx7000cast). The folder is created owner-only and
// the file is written owner-only; a folder that belongs to another user or that others may write
// to is refused (ERROR_CANTOPEN), as the store decides which libraries get loaded. Every change
// rewrites the whole file into a temporary file that is then renamed over the old one, under an
// exclusive lock on "registry.lock" beside it, so several threads and processes may change keys at
// once without losing each other's changes and a reader never sees half a file. HKEY_LOCAL_MACHINE
// is kept in the same per-user file: there is no machine-wide store.
#pragma once

#include "os/types.h"

#include <cstdint>

namespace os {

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001u});
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002u});

// Access rights. A handle opened without a right fails the calls that need it with
// ERROR_ACCESS_DENIED.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

// Key options and creation dispositions. Only non-volatile keys exist.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Error codes that only the registry reports.
inline constexpr LONG ERROR_BADDB = 1009;       // the file exists but cannot be read as a registry
inline constexpr LONG ERROR_BADKEY = 1010;      // a key name that cannot be used
inline constexpr LONG ERROR_CANTOPEN = 1011;    // the store cannot be opened or created
inline constexpr LONG ERROR_CANTWRITE = 1013;   // the store cannot be written
inline constexpr LONG ERROR_KEY_DELETED = 1018; // the key behind the handle was deleted

// Environment variable naming the folder of the store (tests point it at a temporary folder).
inline constexpr const char* kRegistryDirEnv = "VX7000CAST_REGISTRY_DIR";

// Opens `subKey` under `key`, creating it and every missing key above it. `subKey` may be empty
// or null to open `key` itself again; one that starts with a backslash is refused
// (ERROR_BAD_PATHNAME). `options` must be REG_OPTION_NON_VOLATILE; `className` and
// `security` are ignored. On success *result receives a new handle (close it with RegCloseKey)
// and *disposition, when not null, REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. Any thread.
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                     REGSAM access, const void* security, PHKEY result, DWORD* disposition);

// Opens an existing `subKey` under `key` (empty or null: `key` itself). ERROR_FILE_NOT_FOUND when
// it does not exist. A null `key` is ERROR_INVALID_HANDLE, with *result left as it was (other
// failures set it to null). Any thread.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);

// Stores value `name` (null or empty: the key's default value) of `type` with the `size` bytes at
// `data`, replacing any value of that name. Strings are stored as given (pass the terminating NUL
// in `size`). Needs KEY_SET_VALUE. Any thread.
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);

// Reads value `name`. *type (when not null) receives its type. With `data` null, *size receives
// the size in bytes; otherwise *size is the capacity of `data` on entry and the bytes copied on
// return, or ERROR_MORE_DATA with *size set to the size needed when the buffer is too small. A
// REG_SZ of at least one byte stored without its terminating NUL gets one when the buffer has
// room for it (*size still counts the stored bytes); an empty one leaves the buffer untouched.
// ERROR_FILE_NOT_FOUND when there is no such value (with `data` null, *size is then 0). Needs
// KEY_QUERY_VALUE. Any thread.
LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);

// Removes value `name`; ERROR_FILE_NOT_FOUND when absent. Needs KEY_SET_VALUE. Any thread.
LONG RegDeleteValueA(HKEY key, LPCSTR name);

// Removes `subKey` under `key` with its values; an empty `subKey` removes the key behind `key`.
// A key that still has subkeys is not removed (ERROR_ACCESS_DENIED); a hive itself cannot be
// removed. Handles still open on a removed key
// fail with ERROR_KEY_DELETED. Any thread.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);

// Copies the name of the subkey at `index` (alphabetical order, ignoring case) into `name`, whose
// capacity in characters including the NUL is *nameSize on entry; *nameSize receives the length
// without the NUL. ERROR_NO_MORE_ITEMS past the last subkey, ERROR_MORE_DATA when `name` is too
// small. `className`, `classSize` and `lastWriteTime` are ignored. Needs KEY_ENUMERATE_SUB_KEYS.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved,
                   LPSTR className, DWORD* classSize, void* lastWriteTime);

// Copies the name (capacity *nameSize characters including the NUL, as for RegEnumKeyExA), the
// type and the data (capacity *dataSize bytes, as for RegQueryValueExA; `data` and `dataSize` may
// be null) of the value at `index`, in alphabetical order of the names ignoring case. When the
// name does not fit, ERROR_MORE_DATA leaves *nameSize as given and still reports the type and
// the data size; when the data do not fit, the type and the data size needed.
// ERROR_NO_MORE_ITEMS past the last value. Needs KEY_QUERY_VALUE. Any thread.
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataSize);

// Closes a handle. ERROR_INVALID_HANDLE for a handle that is not open; the two hive handles may
// be closed any number of times. Any thread.
LONG RegCloseKey(HKEY key);

// A stamp of what the store holds, for callers that keep what they derived from it: it differs
// from the one taken before whenever the content may have changed in between (a change by this
// process or by another, a store in another folder). Reads the store as a query does. Any thread.
LONG RegQueryContentStamp(ULONGLONG* stamp);

} // namespace os
