// File mappings: shared memory between the threads of a process or, by name,
// between processes of the same user.
//
// A mapping backed by the paging file (file handle INVALID_HANDLE_VALUE) is
// zero-filled when it is created. A named mapping lives while any process
// holds a handle to it or a view of it, exactly as long as that: when the last
// holder closes, or dies (also by SIGKILL), the next create of the name makes
// a fresh, zero-filled mapping and is told it was first. Names follow the
// rules of os/sync.h (one namespace with events and mutexes, prefixes
// "Global\" and "Local\" accepted, never used as a path). The memory is
// readable and writable by the owning user only.
#pragma once

#include "os/handles.h"
#include "os/types.h"

namespace os {

// Page protections (VirtualAlloc and CreateFileMappingA).
inline constexpr DWORD PAGE_NOACCESS = 0x01;
inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
// Section attribute accepted with a protection; every mapping is committed.
inline constexpr DWORD SEC_COMMIT = 0x08000000;

// View access.
inline constexpr DWORD FILE_MAP_COPY = 0x0001;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// Granularity of view offsets.
inline constexpr DWORD kAllocationGranularity = 65536;

// Creates a mapping of maximumSizeHigh:maximumSizeLow bytes, or opens the
// existing mapping of that name (then the existing size holds and the last
// error is ERROR_ALREADY_EXISTS; ERROR_SUCCESS means this caller created it).
// file: INVALID_HANDLE_VALUE for memory backed by the paging file (size must
// not be 0), or a handle from CreateFileA, whose file is grown to the size
// (size 0: the file's size, which must not be 0). protect: PAGE_READWRITE or
// PAGE_READONLY, optionally with SEC_COMMIT. Null or empty name: a private
// mapping. Null on failure with the error set. Any thread.
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name);

// Opens the existing mapping of that name; null with ERROR_FILE_NOT_FOUND when
// there is none.
HANDLE OpenFileMappingA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);

// Maps a view of `bytes` bytes (0: to the end of the mapping) starting at the
// offset, which must be a multiple of kAllocationGranularity
// (ERROR_MAPPED_ALIGNMENT). FILE_MAP_WRITE or FILE_MAP_ALL_ACCESS gives a
// writable view (not on a PAGE_READONLY mapping: ERROR_ACCESS_DENIED),
// FILE_MAP_READ a read-only one. The view keeps the mapping alive after its
// handle is closed. Returns the page-aligned address, null on failure.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytes);

// Unmaps the view that starts at `base` (an address MapViewOfFile returned);
// FALSE with ERROR_INVALID_ADDRESS for any other address.
BOOL UnmapViewOfFile(LPCVOID base);

} // namespace os
