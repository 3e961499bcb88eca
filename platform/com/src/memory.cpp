/*
 * Task memory and BSTRs are allocated on the C heap, and the VARIANT helpers release what a
 * VARIANT holds. Task blocks are plain malloc blocks. A BSTR points into its block just past a
 * length prefix, so SysFreeString and SysStringLen step back from it, and it must come from
 * SysAllocString or SysAllocStringLen.
 */
#include "com/objbase.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

LPVOID CoTaskMemAlloc(std::size_t cb) {
    // A zero-byte request still gets its own block, so a null result comes from allocation
    // failure, not from an empty request.
    return std::malloc(cb == 0 ? 1 : cb);
}

LPVOID CoTaskMemRealloc(LPVOID pv, std::size_t cb) {
    if (cb == 0 && pv != nullptr) { // a block shrunk to nothing is freed
        std::free(pv);
        return nullptr;
    }
    // A null pv with cb 0 allocates a one-byte block.
    return std::realloc(pv, cb == 0 ? 1 : cb);
}

void CoTaskMemFree(LPVOID pv) {
    std::free(pv);
}

// A BSTR points at its characters; the length in bytes is stored in the word before them and a
// NUL follows them.
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    // The block is a one-OLECHAR prefix, then the ui characters, then a NUL. SysStringLen divides
    // the stored byte count back: for ui 3 it stores 3*sizeof(OLECHAR) and reads back 3.
    std::size_t bytes = static_cast<std::size_t>(ui) * sizeof(OLECHAR);
    auto* block =
        static_cast<unsigned char*>(std::malloc(sizeof(OLECHAR) + bytes + sizeof(OLECHAR)));
    if (block == nullptr) {
        return nullptr;
    }
    auto len = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &len, sizeof(len));
    auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(OLECHAR));
    if (strIn != nullptr) {
        std::memcpy(chars, strIn, bytes);
    } else {
        std::memset(chars, 0, bytes);
    }
    chars[ui] = 0;
    return chars;
}

BSTR SysAllocString(const OLECHAR* psz) {
    if (psz == nullptr) {
        return nullptr;
    }
    return SysAllocStringLen(psz, static_cast<UINT>(std::wcslen(psz)));
}

void SysFreeString(BSTR bstrString) {
    if (bstrString != nullptr) {
        std::free(reinterpret_cast<unsigned char*>(bstrString) - sizeof(OLECHAR));
    }
}

UINT SysStringLen(BSTR pbstr) {
    if (pbstr == nullptr) {
        return 0;
    }
    std::uint32_t len = 0;
    std::memcpy(&len, reinterpret_cast<unsigned char*>(pbstr) - sizeof(OLECHAR), sizeof(len));
    return len / sizeof(OLECHAR);
}

void VariantInit(VARIANT* pvarg) {
    if (pvarg != nullptr) {
        std::memset(pvarg, 0, sizeof(*pvarg));
        pvarg->vt = VT_EMPTY;
    }
}

HRESULT VariantClear(VARIANT* pvarg) {
    if (pvarg == nullptr) {
        return E_INVALIDARG;
    }
    // Only BSTR and IUnknown values release anything here; VariantInit then zeroes every type and
    // sets VT_EMPTY.
    if (pvarg->vt == VT_BSTR) {
        SysFreeString(pvarg->bstrVal);
    } else if (pvarg->vt == VT_UNKNOWN && pvarg->punkVal != nullptr) {
        pvarg->punkVal->Release();
    }
    VariantInit(pvarg);
    return S_OK;
}
