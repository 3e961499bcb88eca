#include "dshow/base/unknown.h"

std::atomic<LONG> CBaseObject::m_cObjects{0};

CBaseObject::CBaseObject(LPCTSTR pName) : m_pName(pName) {
    ++m_cObjects;
}

CBaseObject::~CBaseObject() {
    --m_cObjects;
}

LONG CBaseObject::ObjectsActive() {
    return m_cObjects;
}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk)
    : CBaseObject(pName), m_pUnknown(pUnk != nullptr ? pUnk : &m_inner) {
    m_inner.self = this;
}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* /*phr*/) : CUnknown(pName, pUnk) {}

CUnknown::~CUnknown() = default;

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, LPVOID* ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IUnknown) {
        GetInterface(&m_inner, ppv);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() {
    return static_cast<ULONG>(++m_cRef);
}

ULONG CUnknown::NonDelegatingRelease() {
    LONG left = --m_cRef;
    if (left == 0) {
        // A count above zero guards against the object being released again while its
        // destructor runs (an aggregated object may query its outer object on the way out).
        m_cRef = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left < 1 ? 1 : left);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}
