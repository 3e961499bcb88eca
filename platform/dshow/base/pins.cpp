// Input and output pins with allocator negotiation.
#include "dshow/base/filter.h"

#include "dshow/control.h"

// ---- CBaseInputPin ---------------------------------------------------------------------------

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                             HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT) {}

// Drops the reference taken in GetAllocator or NotifyAllocator.
CBaseInputPin::~CBaseInputPin() {
    if (m_pAllocator != nullptr) {
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMemInputPin) {
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    }
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

// Creates a memory allocator on first use and keeps it, handing each caller its own reference. On
// failure m_pAllocator stays null, so the next call tries again.
STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    CheckPointer(ppAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_pAllocator == nullptr) {
        HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IMemAllocator, reinterpret_cast<void**>(&m_pAllocator));
        if (FAILED(hr)) {
            *ppAllocator = nullptr;
            return hr;
        }
    }
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

// The new allocator gains its reference before the old one is released, so passing the current
// allocator again cannot drop its count to zero. m_bReadOnly records whether samples may be
// written in place.
STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    CheckPointer(pAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    pAllocator->AddRef();
    if (m_pAllocator != nullptr) {
        m_pAllocator->Release();
    }
    m_pAllocator = pAllocator;
    m_bReadOnly = static_cast<BYTE>(bReadOnly != FALSE);
    return S_OK;
}

// DecideAllocator ignores this result and keeps its zeroed properties.
STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
    return E_NOTIMPL;
}

// The order sets the result when several conditions hold: stopped beats flushing, and flushing
// (S_FALSE) beats a runtime error.
HRESULT CBaseInputPin::CheckStreaming() {
    if (IsStopped()) {
        return VFW_E_WRONG_STATE;
    }
    if (m_bFlushing) {
        return S_FALSE;
    }
    if (m_bRunTimeError) {
        return VFW_E_RUNTIME_ERROR;
    }
    return S_OK;
}

// Only validates; the filter does the actual work in its override. A type returned by GetMediaType
// belongs to the caller, so it is copied and deleted before it is checked. A refused type sets
// m_bRunTimeError, so every later Receive gets VFW_E_RUNTIME_ERROR until EndFlush or Inactive
// clears it.
STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) {
        return hr;
    }
    AM_MEDIA_TYPE* pmt = nullptr;
    if (pSample->GetMediaType(&pmt) == S_OK && pmt != nullptr) {
        // The sample changes the type: a type this pin refuses ends the stream with an error.
        CMediaType type(*pmt);
        DeleteMediaType(pmt);
        if (CheckMediaType(&type) != S_OK) {
            m_bRunTimeError = true;
            EndOfStream();
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
        // An acceptable new type is the receiving filter's to take up as it renders or
        // processes the sample.
    }
    return S_OK;
}

// Stops at the first result other than S_OK and counts only the samples accepted. With five
// samples where the third returns S_FALSE, done is 2 and S_FALSE comes back. With nSamples of 0 or
// less it returns S_OK and a count of 0.
STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                            LONG* nSamplesProcessed) {
    CheckPointer(pSamples, E_POINTER);
    HRESULT hr = S_OK;
    LONG done = 0;
    while (done < nSamples) {
        hr = Receive(pSamples[done]);
        if (hr != S_OK) {
            break;
        }
        ++done;
    }
    if (nSamplesProcessed != nullptr) {
        *nSamplesProcessed = done;
    }
    return hr;
}

// A COutputQueue built in automatic mode in front of this pin therefore starts its worker thread.
STDMETHODIMP CBaseInputPin::ReceiveCanBlock() {
    return S_OK;
}

STDMETHODIMP CBaseInputPin::BeginFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = TRUE;
    return S_OK;
}

// Ending a flush also clears a runtime error, so a stream aborted by a refused type can restart
// after a seek.
STDMETHODIMP CBaseInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = FALSE;
    m_bRunTimeError = false;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::Notify(IBaseFilter*, Quality q) {
    return PassNotify(q);
}

// A quality sink set on this pin takes precedence. Otherwise the message goes to the connected
// pin's IQualityControl; if the connected pin lacks one, or there is no connection,
// VFW_E_NOT_FOUND comes back.
HRESULT CBaseInputPin::PassNotify(Quality& q) {
    if (m_pQSink != nullptr) {
        return m_pQSink->Notify(m_pFilter, q);
    }
    if (m_Connected == nullptr) {
        return VFW_E_NOT_FOUND;
    }
    IQualityControl* upstream = nullptr;
    HRESULT hr =
        m_Connected->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&upstream));
    if (FAILED(hr)) {
        return VFW_E_NOT_FOUND;
    }
    hr = upstream->Notify(m_pFilter, q);
    upstream->Release();
    return hr;
}

// Decommits before releasing the allocator.
HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator != nullptr) {
        // Nothing may be left committed once the connection is gone.
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

// The error and flushing state are cleared even when there is no allocator and VFW_E_NO_ALLOCATOR
// is returned.
HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError = false;
    m_bFlushing = FALSE;
    if (m_pAllocator == nullptr) {
        return VFW_E_NO_ALLOCATOR;
    }
    return m_pAllocator->Decommit();
}

// ---- CBaseOutputPin --------------------------------------------------------------------------

CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                               HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
    if (m_pAllocator != nullptr) {
        m_pAllocator->Release();
    }
    if (m_pInputPin != nullptr) {
        m_pInputPin->Release();
    }
}

// Relies on CheckConnect having already stored the peer's IMemInputPin in m_pInputPin.
HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

// Makes two attempts: first the peer's allocator, then one from InitAllocator. Each attempt sizes
// the buffers and then tells the peer, with read-only FALSE. Any failure releases the allocator
// from that attempt, so on error *ppAlloc is null and hr is the last failure of the second
// attempt. cbAlign 0 becomes 1 so that DecideBufferSize never sees a zero alignment.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    *ppAlloc = nullptr;
    ALLOCATOR_PROPERTIES prop{};
    pPin->GetAllocatorRequirements(&prop);
    if (prop.cbAlign == 0) {
        prop.cbAlign = 1; // no preference
    }
    HRESULT hr = pPin->GetAllocator(ppAlloc);
    if (SUCCEEDED(hr)) {
        hr = DecideBufferSize(*ppAlloc, &prop);
        if (SUCCEEDED(hr)) {
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
            if (SUCCEEDED(hr)) {
                return S_OK;
            }
        }
    }
    if (*ppAlloc != nullptr) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    // The peer has none that suits: offer one of ours.
    hr = InitAllocator(ppAlloc);
    if (SUCCEEDED(hr)) {
        hr = DecideBufferSize(*ppAlloc, &prop);
        if (SUCCEEDED(hr)) {
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
            if (SUCCEEDED(hr)) {
                return S_OK;
            }
        }
    }
    if (*ppAlloc != nullptr) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    return hr;
}

// Without an allocator, meaning before CompleteConnect or after BreakConnect, this returns
// E_NOINTERFACE.
HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    if (m_pAllocator == nullptr) {
        return E_NOINTERFACE;
    }
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

// Uses the IMemInputPin taken in CheckConnect, so it works only while that reference is held.
HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
    if (m_pInputPin == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    return m_pInputPin->Receive(pSample);
}

// The caller receives the reference that CoCreateInstance returns.
HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
    return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                            reinterpret_cast<void**>(ppAlloc));
}

// Runs the base checks first. Any IMemInputPin left from an earlier peer is released before the
// new one is queried. A peer without IMemInputPin is refused with E_NOINTERFACE.
HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) {
        return hr;
    }
    if (m_pInputPin != nullptr) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

// Decommits and releases the allocator before dropping the input pin, leaving both null for the
// next connection.
HRESULT CBaseOutputPin::BreakConnect() {
    if (m_pAllocator != nullptr) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin != nullptr) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

// Buffers are committed only while the filter is active. Without a negotiated allocator the pin
// cannot start.
HRESULT CBaseOutputPin::Active() {
    if (m_pAllocator == nullptr) {
        return VFW_E_NO_ALLOCATOR;
    }
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    m_bRunTimeError = false;
    if (m_pAllocator == nullptr) {
        return VFW_E_NO_ALLOCATOR;
    }
    return m_pAllocator->Decommit();
}

// These stream calls arrive at input pins only; an output pin refuses them with E_UNEXPECTED.
STDMETHODIMP CBaseOutputPin::EndOfStream() {
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::BeginFlush() {
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::EndFlush() {
    return E_UNEXPECTED;
}

// The Deliver calls forward through the IPin of the connected peer and return VFW_E_NOT_CONNECTED
// when there is none.
HRESULT CBaseOutputPin::DeliverEndOfStream() {
    if (m_Connected == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    if (m_Connected == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    if (m_Connected == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                          double dRate) {
    if (m_Connected == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    return m_Connected->NewSegment(tStart, tStop, dRate);
}
