// IUnknown, the class factory and the declaration macros of COM interfaces.
//
// An interface is an abstract struct whose methods are pure virtual functions returning an
// HRESULT (or a count), in a fixed order; objects of different shared libraries meet only through
// such tables. There is no calling convention to spell out on x86-64.
#pragma once

#include "com/types.h"

#define STDMETHODCALLTYPE
#define STDMETHOD(method) virtual HRESULT method
#define STDMETHOD_(type, method) virtual type method
#define STDMETHODIMP HRESULT
#define STDMETHODIMP_(type) type
#define PURE = 0
// An exported C entry point of a shared library (DllGetClassObject and its kin).
#define STDAPI extern "C" __attribute__((visibility("default"))) HRESULT
#define STDAPI_(type) extern "C" __attribute__((visibility("default"))) type

// {00000000-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x46);
// {00000001-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x46);
// {0000010C-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x46);

struct IUnknown {
    // Hands out another interface of the same object (AddRef'd) in *ppvObject, or null and
    // E_NOINTERFACE. Asking any interface for IID_IUnknown gives the object's identity.
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    // Drops one reference; the object deletes itself when none remain. Returns the count left.
    virtual ULONG Release() = 0;
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : public IUnknown {
    // Creates one object, aggregated in `pUnkOuter` when not null (then `riid` must be
    // IID_IUnknown), and hands out its `riid` interface.
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    // Keeps the server loaded (TRUE) or lets it go (FALSE), counted.
    virtual HRESULT LockServer(BOOL fLock) = 0;
};
using LPCLASSFACTORY = IClassFactory*;

struct IPersist : public IUnknown {
    virtual HRESULT GetClassID(CLSID* pClassID) = 0;
};

// Entry points an in-process server (a shared library) exports, looked up by these names.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using LPFNCANUNLOADNOW = HRESULT (*)();
