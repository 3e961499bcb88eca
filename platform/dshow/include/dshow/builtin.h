// Classes and filters built into the graph layer's library: the filter graph manager, the
// capture graph builder, the filter mapper, the system clock and the memory allocator register
// themselves when the library loads. Filters that live in this process (the stand-in filters)
// register the same way, so that CoCreateInstance finds them and intelligent connect can choose
// them by merit.
#pragma once

#include "dshow/base/unknown.h"

#define DSHOW_API __attribute__((visibility("default")))

// Creates an object through a base-class creation function, as a class factory does.
DSHOW_API HRESULT DShowCreateInstance(LPFNNewCOMObject create, IUnknown* pUnkOuter, REFIID riid,
                                      void** ppv);

// Makes a class of this process: CoCreateInstance(clsid) calls `create`. When `setup` is not
// null the filter is also known to the filter mapper (merit, pins and types) for the life of the
// process, in the DirectShow filter category.
DSHOW_API HRESULT DShowRegisterBuiltinFilter(REFCLSID clsid, com::PFNCREATEINSTANCE create,
                                             const AMOVIESETUP_FILTER* setup);
DSHOW_API void DShowUnregisterBuiltinFilter(REFCLSID clsid);

// The registry path (under a hive) of the source filter chosen by a file extension: its
// "Source Filter" value is the braced CLSID. Without one, CLSID_AsyncReader reads the file.
inline constexpr const char* kExtensionsKey = "Software\\Classes\\Media Type\\Extensions";
