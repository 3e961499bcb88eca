// Reference-counted objects with aggregation (the non-delegating unknown), class factory
// templates and the registration of a module's classes.
#pragma once

#include "dshow/base/util.h"

// The unknown of an object that may be aggregated: it counts and answers for the object itself,
// while the object's interfaces delegate IUnknown to the controlling (outer) unknown.
struct INonDelegatingUnknown {
    virtual HRESULT NonDelegatingQueryInterface(REFIID, LPVOID*) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;
};
using PNDUNKNOWN = INonDelegatingUnknown*;

// Counts the live objects of the module, so that it knows when it may be unloaded.
class CBaseObject {
public:
    explicit CBaseObject(LPCTSTR pName);
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    virtual ~CBaseObject();
    // Objects of this module alive now.
    static LONG ObjectsActive();

protected:
    LPCTSTR m_pName;

private:
    static std::atomic<LONG> m_cObjects;
};

// The usual base of an object: its count starts at 0 (the creator's QueryInterface takes the
// first reference) and the object deletes itself when the count returns to 0. With an outer
// unknown, the object's interfaces delegate to it (see DECLARE_IUNKNOWN) and the outer object
// holds the object through its non-delegating unknown (what IID_IUnknown gives).
class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk);
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CUnknown() override;
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // The controlling unknown: the outer object, or this object's own unknown.
    LPUNKNOWN GetOwner() const { return m_pUnknown; }
    // This object's own unknown, whose methods are the non-delegating ones.
    LPUNKNOWN GetNonDelegatingUnknown() { return &m_inner; }

    HRESULT NonDelegatingQueryInterface(REFIID riid, LPVOID* ppv) override;
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

protected:
    std::atomic<LONG> m_cRef{0};

private:
    // The non-delegating unknown as a real IUnknown.
    struct InnerUnknown final : public IUnknown {
        CUnknown* self = nullptr;
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return self->NonDelegatingQueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return self->NonDelegatingAddRef(); }
        ULONG Release() override { return self->NonDelegatingRelease(); }
    };
    InnerUnknown m_inner;
    const LPUNKNOWN m_pUnknown;
};

// Declares the three IUnknown methods of a class derived from CUnknown and an interface: they
// go to the controlling unknown.
#define DECLARE_IUNKNOWN                                                                           \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) {                                         \
        return GetOwner()->QueryInterface(riid, ppv);                                              \
    }                                                                                              \
    STDMETHODIMP_(ULONG) AddRef() {                                                                \
        return GetOwner()->AddRef();                                                               \
    }                                                                                              \
    STDMETHODIMP_(ULONG) Release() {                                                               \
        return GetOwner()->Release();                                                              \
    }

// Hands out `pUnk` (an interface of the object) in *ppv with a reference.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// ---- class factory templates and registration -------------------------------------------------

using AMOVIESETUP_MEDIATYPE = REGPINTYPES;
using PAMOVIESETUP_MEDIATYPE = REGPINTYPES*;
using LPAMOVIESETUP_MEDIATYPE = const REGPINTYPES*;
using AMOVIESETUP_PIN = REGFILTERPINS;
using PAMOVIESETUP_PIN = REGFILTERPINS*;
using LPAMOVIESETUP_PIN = const REGFILTERPINS*;

// What a module registers of a filter with the filter mapper.
struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    LPCWSTR strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};
using PAMOVIESETUP_FILTER = AMOVIESETUP_FILTER*;
using LPAMOVIESETUP_FILTER = const AMOVIESETUP_FILTER*;

// Creates an object of a class (null on failure, with *phr telling why).
using LPFNNewCOMObject = CUnknown* (*)(LPUNKNOWN pUnkOuter, HRESULT* phr);
// Called for each template when the module loads (TRUE) and unloads (FALSE).
using LPFNInitRoutine = void (*)(BOOL bLoading, const CLSID* rclsid);

// One class of a module: its name, CLSID, creation function, load routine and filter
// registration record (or null for a class that is no filter).
class CFactoryTemplate {
public:
    LPCWSTR m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return *m_ClsID == rclsid ? TRUE : FALSE; }
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

// Defined by each module: its class templates.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// The module's handle, given by DllEntryPoint.
extern HINSTANCE g_hInst;

inline constexpr ULONG DLL_PROCESS_DETACH = 0;
inline constexpr ULONG DLL_PROCESS_ATTACH = 1;
inline constexpr ULONG DLL_THREAD_ATTACH = 2;
inline constexpr ULONG DLL_THREAD_DETACH = 3;

// The module's start and end: on attach records the handle and runs the templates' load
// routines, on detach runs them again with FALSE. Returns TRUE.
BOOL DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);

// Registers (TRUE) or removes (FALSE) every class of the module: its COM class under
// HKEY_CURRENT_USER\Software\Classes\CLSID with the module's path as in-process server, and the
// filters among them with the filter mapper. The first failure is returned.
HRESULT AMovieDllRegisterServer2(BOOL bRegister);

// Registers (TRUE) or removes (FALSE) one filter with the given mapper.
HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper2* pIFM2,
                                   BOOL bRegister);
