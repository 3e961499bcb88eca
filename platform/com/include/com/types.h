// Basic vocabulary of the COM layer: scalar types, HRESULT and its codes, GUIDs.
//
// The names are those the system's code was written against, in the global namespace as callers
// expect them. The Win32 scalar names come from the OS layer through using-declarations, so they
// are the same entities as os::DWORD and friends and a `using namespace os` beside them is never
// ambiguous. Wide strings are wchar_t (32 bits on Linux): WCHAR literals are L"...".
#pragma once

#include "os/types.h"

#include <cstddef>
#include <cstdint>

using os::BOOL;
using os::BYTE;
using os::DWORD;
using os::DWORD_PTR;
using os::FALSE;
using os::HANDLE;
using os::HMODULE;
using os::LONG;
using os::LONG_PTR;
using os::LONGLONG;
using os::LPCSTR;
using os::LPCVOID;
using os::LPSTR;
using os::LPVOID;
using os::MAX_PATH;
using os::TRUE;
using os::UINT;
using os::ULONG;
using os::ULONG_PTR;
using os::ULONGLONG;
using os::WORD;

using CHAR = char;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = int;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LCID = DWORD;
using HINSTANCE = HMODULE;

using LPBYTE = BYTE*;
using WCHAR = wchar_t;
using OLECHAR = WCHAR;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using TCHAR = char;
using LPTSTR = char*;
using LPCTSTR = const char*;

// ---- HRESULT ---------------------------------------------------------------------------------

using HRESULT = std::int32_t;
using SCODE = HRESULT;

// The severity flag is bit 31, which is the sign bit of the signed HRESULT, so any non-negative
// value counts as success, S_FALSE (1) included.
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
// Severity goes to bit 31, the facility to bit 16 and up, and the code keeps its low 16 bits. For
// example, MAKE_HRESULT(1, 7, 5) gives 0x80070005, the value of E_ACCESSDENIED below. The facility
// is not masked, so it must fit below the severity bit.
constexpr HRESULT MAKE_HRESULT(unsigned severity, unsigned facility, unsigned code) {
    return static_cast<HRESULT>((severity << 31) | (facility << 16) | (code & 0xFFFF));
}
// Takes the low 16 bits: E_OUTOFMEMORY (0x8007000E) gives 0xE.
constexpr unsigned HRESULT_CODE(HRESULT hr) {
    return static_cast<unsigned>(hr) & 0xFFFF;
}
// Takes the 13 bits above the code, so the severity bit never shows up in the facility:
// E_OUTOFMEMORY gives 7, which is FACILITY_WIN32.
constexpr unsigned HRESULT_FACILITY(HRESULT hr) {
    return (static_cast<unsigned>(hr) >> 16) & 0x1FFF;
}

// Values for MAKE_HRESULT's severity and facility arguments; FACILITY_WIN32 is the one
// HRESULT_FROM_WIN32 uses.
inline constexpr unsigned SEVERITY_SUCCESS = 0;
inline constexpr unsigned SEVERITY_ERROR = 1;
inline constexpr unsigned FACILITY_ITF = 4;
inline constexpr unsigned FACILITY_WIN32 = 7;

// A Win32 error code as an HRESULT (0 stays S_OK).
constexpr HRESULT HRESULT_FROM_WIN32(unsigned long error) {
    // Any other error becomes a failure in FACILITY_WIN32 that keeps only the low 16 bits of the
    // error. For example, error 5 gives 0x80070005, which equals E_ACCESSDENIED.
    return error == 0 ? 0
                      : MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, static_cast<unsigned>(error));
}

// Hex literals above 0x7FFFFFFF have an unsigned type, so they go through uint32_t first. The
// conversion to the signed HRESULT then keeps the bit pattern, and these constants come out
// negative, so FAILED holds for them.
#define VX_HR(value) static_cast<HRESULT>(static_cast<std::uint32_t>(value))
inline constexpr HRESULT S_OK = 0;
// S_FALSE is a success, so SUCCEEDED cannot tell it from S_OK; callers that care compare against
// S_OK directly.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT NOERROR = 0;
inline constexpr HRESULT E_NOTIMPL = VX_HR(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = VX_HR(0x80004002);
inline constexpr HRESULT E_POINTER = VX_HR(0x80004003);
inline constexpr HRESULT E_ABORT = VX_HR(0x80004004);
inline constexpr HRESULT E_FAIL = VX_HR(0x80004005);
inline constexpr HRESULT E_PENDING = VX_HR(0x8000000A);
inline constexpr HRESULT E_UNEXPECTED = VX_HR(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = VX_HR(0x80070005);
inline constexpr HRESULT E_HANDLE = VX_HR(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = VX_HR(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = VX_HR(0x80070057);
inline constexpr HRESULT RPC_E_CHANGED_MODE = VX_HR(0x80010106);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = VX_HR(0x80020005);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = VX_HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = VX_HR(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = VX_HR(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = VX_HR(0x80040151);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = VX_HR(0x80040154);
inline constexpr HRESULT SELFREG_E_CLASS = VX_HR(0x80040201);
inline constexpr HRESULT MK_E_UNAVAILABLE = VX_HR(0x800401E3);
inline constexpr HRESULT MK_E_NOOBJECT = VX_HR(0x800401E5);
// The severity bit is clear here, so SUCCEEDED holds for this value even though it sits among
// failure codes of the same range.
inline constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = VX_HR(0x000401E7);
inline constexpr HRESULT CO_E_NOTINITIALIZED = VX_HR(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = VX_HR(0x800401F3);
inline constexpr HRESULT CO_E_IIDSTRING = VX_HR(0x800401F4);
inline constexpr HRESULT CO_E_DLLNOTFOUND = VX_HR(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = VX_HR(0x800401F9);

// ---- GUID ------------------------------------------------------------------------------------

struct GUID {
    // The widths, in order, are 32, 16 and 16 bits followed by eight bytes, which makes 16 bytes
    // in all, as DEFINE_GUID fills them.
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

// The comparison is constexpr, so it also works on DEFINE_GUID constants at compile time. The
// first field that differs ends it.
constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}

using IID = GUID;
using CLSID = GUID;
using LPGUID = GUID*;
using LPIID = IID*;
using LPCLSID = CLSID*;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// These three names differ only in parameter type; all of them use operator== above.
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
    return a == b;
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return a == b;
}

// Declares a GUID constant by its value; usable in any number of translation units.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                               \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID CLSID_NULL = GUID_NULL;
inline constexpr GUID IID_NULL = GUID_NULL;

namespace com {

// Strict weak order on GUIDs, for ordered containers.
struct GuidLess {
    // GUIDs are ordered by Data1, then Data2, then Data3, then Data4 byte by byte, and the first
    // field that differs decides. For example, {1,9,...} comes before {2,0,...} whatever the later
    // fields hold.
    bool operator()(const GUID& a, const GUID& b) const {
        if (a.Data1 != b.Data1) {
            return a.Data1 < b.Data1;
        }
        if (a.Data2 != b.Data2) {
            return a.Data2 < b.Data2;
        }
        if (a.Data3 != b.Data3) {
            return a.Data3 < b.Data3;
        }
        for (int i = 0; i < 8; ++i) {
            if (a.Data4[i] != b.Data4[i]) {
                return a.Data4[i] < b.Data4[i];
            }
        }
        // All fields are equal. Returning false keeps the order irreflexive, so a map keyed by
        // GuidLess treats two GUIDs as the same key exactly when operator== does.
        return false;
    }
};

} // namespace com
