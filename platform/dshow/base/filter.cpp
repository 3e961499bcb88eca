/*
 * Implements the base objects of a media filter graph: a filter with a run state and a reference
 * clock, pins that negotiate a media type and connect to one peer, and enumerators over pins and
 * media types. Pins take no reference counts of their own; they forward AddRef and Release to
 * their filter. The filter's Stop, Pause and Run walk its connected pins, using the subclass hooks
 * GetPinCount and GetPin. Connection runs Connect, then AgreeMediaType, then TryMediaTypes, then
 * AttemptConnection, which calls the peer's ReceiveConnection. Enumerators save a version number
 * and refuse to work once the filter's pin version or the pin's type version has changed, until
 * Reset.
 */
#include "dshow/base/filter.h"

#include "dshow/control.h"

#include <cstring>
#include <cwchar>

namespace {

// Makes a heap copy of the name including its terminator, or returns null for a null name. The
// copy is freed with delete[] by the destructors and by JoinFilterGraph.
WCHAR* CopyName(LPCWSTR name) {
    if (name == nullptr) {
        return nullptr;
    }
    size_t n = std::wcslen(name) + 1;
    auto* copy = new WCHAR[n];
    std::memcpy(copy, name, n * sizeof(WCHAR));
    return copy;
}

// Copies at most capacity-1 characters and always writes a terminator. For example, with capacity
// 128, a 200-character name keeps its first 127 characters. A null source gives an empty string.
// Capacity must be at least 1.
void CopyTruncated(WCHAR* dest, size_t capacity, LPCWSTR src) {
    if (src == nullptr) {
        dest[0] = 0;
        return;
    }
    std::wcsncpy(dest, src, capacity - 1);
    dest[capacity - 1] = 0;
}

} // namespace

// ---- CBaseFilter -----------------------------------------------------------------------------

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_clsid(clsid), m_pLock(pLock) {}

// The phr argument is ignored and never written.
CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid,
                         HRESULT* /*phr*/)
    : CBaseFilter(pName, pUnk, pLock, clsid) {}

// Only the name and the clock are owned here. The graph and event sink pointers were never
// counted, so they are not released.
CBaseFilter::~CBaseFilter() {
    delete[] m_pName;
    if (m_pClock != nullptr) {
        m_pClock->Release();
    }
}

// Answers for three filter interfaces. Any other request falls through to the base object.
HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IBaseFilter) {
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    }
    if (riid == IID_IMediaFilter) {
        return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    }
    if (riid == IID_IPersist) {
        return GetInterface(static_cast<IPersist*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
    CheckPointer(pClsID, E_POINTER);
    *pClsID = m_clsid;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* State) {
    CheckPointer(State, E_POINTER);
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    // The new clock is AddRef'd before the old one is released. If the same clock is passed again,
    // its count never drops in between. A null clock just drops the current one.
    CAutoLock lock(m_pLock);
    if (pClock != nullptr) {
        pClock->AddRef();
    }
    if (m_pClock != nullptr) {
        m_pClock->Release();
    }
    m_pClock = pClock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    CheckPointer(pClock, E_POINTER);
    CAutoLock lock(m_pLock);
    // The caller receives a counted reference. When no clock is set, it gets null and still S_OK.
    if (m_pClock != nullptr) {
        m_pClock->AddRef();
    }
    *pClock = m_pClock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT hr = S_OK;
    // Pins are made inactive only when the filter is leaving a non-stopped state. Every connected
    // pin is visited even after a failure. The first failure is returned, but the filter still
    // ends up stopped.
    if (m_State != State_Stopped) {
        int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin != nullptr && pin->IsConnected()) {
                HRESULT hrTmp = pin->Inactive();
                if (FAILED(hrTmp) && SUCCEEDED(hr)) {
                    hr = hrTmp;
                }
            }
        }
    }
    m_State = State_Stopped;
    return hr;
}

STDMETHODIMP CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    // Pins are activated only on the step from stopped. Going from running to paused touches no
    // pins. A failing pin ends the call with the state unchanged.
    if (m_State == State_Stopped) {
        int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin != nullptr && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr)) {
                    return hr;
                }
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(m_pLock);
    // The start time is stored before any pin is told to run, so StreamTime measures from it.
    m_tStart = tStart;
    // Passing through Pause first means a stopped filter's pins get Active before Run, as they
    // would on two separate calls.
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) {
            return hr;
        }
    }
    if (m_State != State_Running) {
        int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin != nullptr && pin->IsConnected()) {
                HRESULT hr = pin->Run(tStart);
                if (FAILED(hr)) {
                    return hr;
                }
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

// Stream time is clock time minus the run start. For example, a clock at 50,000,000 and a start of
// 20,000,000 give 30,000,000. This method takes no lock.
HRESULT CBaseFilter::StreamTime(CRefTime& rtStream) {
    if (m_pClock == nullptr) {
        return VFW_E_NO_CLOCK;
    }
    REFERENCE_TIME now = 0;
    HRESULT hr = m_pClock->GetTime(&now);
    if (FAILED(hr)) {
        return hr;
    }
    rtStream = now - m_tStart.m_time;
    return S_OK;
}

BOOL CBaseFilter::IsActive() const {
    return m_State != State_Stopped ? TRUE : FALSE;
}

BOOL CBaseFilter::IsStopped() const {
    return m_State == State_Stopped ? TRUE : FALSE;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    // The new enumerator starts with one reference, which the caller owns. It holds its own
    // reference on the filter.
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new CEnumPins(this, nullptr);
    return S_OK;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    *ppPin = nullptr;
    CheckPointer(Id, E_POINTER);
    CAutoLock lock(m_pLock);
    int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* pin = GetPin(i);
        // Match is exact and case-sensitive. Pins without a name never match.
        if (pin != nullptr && pin->Name() != nullptr && std::wcscmp(pin->Name(), Id) == 0) {
            return GetInterface(static_cast<IPin*>(pin), reinterpret_cast<void**>(ppPin));
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    CheckPointer(pInfo, E_POINTER);
    CAutoLock lock(m_pLock);
    // The name is cut to fit MAX_FILTER_NAME, and the graph is handed out with an added reference,
    // which the caller must release.
    CopyTruncated(pInfo->achName, MAX_FILTER_NAME, m_pName);
    pInfo->pGraph = m_pGraph;
    if (m_pGraph != nullptr) {
        m_pGraph->AddRef();
    }
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CAutoLock lock(m_pLock);
    // Neither the graph nor the sink is counted. A null graph means the filter leaves, which
    // clears the sink and the name.
    m_pGraph = pGraph;
    m_pSink = nullptr;
    if (pGraph != nullptr) {
        // Not counted: the graph holds this filter, so it outlives the filter's membership.
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(
                pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
            m_pSink = sink;
            // The reference from QueryInterface is dropped at once, keeping m_pSink uncounted as
            // the comment above explains.
            sink->Release();
        }
    }
    delete[] m_pName;
    m_pName = pGraph != nullptr ? CopyName(pName) : nullptr;
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
    if (pVendorInfo != nullptr) {
        *pVendorInfo = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    // NotifyEvent needs the sink that JoinFilterGraph found. Without one it returns E_NOTIMPL.
    IMediaEventSink* sink = m_pSink;
    if (sink == nullptr) {
        return E_NOTIMPL;
    }
    // A completion event with no second parameter is filled in with this filter, so the receiver
    // can tell which filter finished.
    if (EventCode == EC_COMPLETE && EventParam2 == 0) {
        EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    }
    return sink->Notify(EventCode, EventParam1, EventParam2);
}

HRESULT CBaseFilter::ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE*) {
    // The media type argument is ignored. The graph decides the type again on reconnection.
    return m_pGraph != nullptr ? m_pGraph->Reconnect(pPin) : E_NOINTERFACE;
}

// The enumerators compare this counter against the one they saved. Bumping it when pins change
// makes every open CEnumPins report VFW_E_ENUM_OUT_OF_SYNC.
LONG CBaseFilter::GetPinVersion() {
    return m_PinVersion;
}

void CBaseFilter::IncrementPinVersion() {
    ++m_PinVersion;
}

// ---- CBasePin --------------------------------------------------------------------------------

CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* /*phr*/,
                   LPCWSTR pName, PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr), m_pName(CopyName(pName)), m_dir(dir), m_pLock(pLock),
      m_pFilter(pFilter) {}

CBasePin::~CBasePin() {
    delete[] m_pName;
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPin) {
        return GetInterface(static_cast<IPin*>(this), ppv);
    }
    if (riid == IID_IQualityControl) {
        return GetInterface(static_cast<IQualityControl*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin lives as long as its filter: its references are the filter's.
ULONG CBasePin::NonDelegatingAddRef() {
    return m_pFilter->AddRef();
}

ULONG CBasePin::NonDelegatingRelease() {
    return m_pFilter->Release();
}

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pReceivePin, E_POINTER);
    CAutoLock lock(m_pLock);
    // A pin holds at most one peer, and reconnection requires Disconnect first. While the filter
    // is running or paused, it also needs m_bCanReconnectWhenActive.
    if (m_Connected != nullptr) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (!IsStopped() && !m_bCanReconnectWhenActive) {
        return VFW_E_NOT_STOPPED;
    }
    // The caller's type is copied into a CMediaType so that the later matching and connection code
    // works on that class.
    CMediaType partial;
    if (pmt != nullptr) {
        partial = *pmt;
    }
    return AgreeMediaType(pReceivePin, pmt != nullptr ? &partial : nullptr);
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    // A fully specified type is the only one tried. Enumeration happens only for a partial type or
    // none.
    if (pmt != nullptr && !pmt->IsPartiallySpecified()) {
        return AttemptConnection(pReceivePin, pmt);
    }
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int round = 0; round < 2; ++round) {
        // With m_bTryMyTypesFirst true, this pin's own types go first and the peer's second. With
        // it false, round 0 gives (true == false) = false, so the peer's types go first.
        bool mine = (round == 0) == m_bTryMyTypesFirst;
        IEnumMediaTypes* pEnum = nullptr;
        HRESULT hr = mine ? EnumMediaTypes(&pEnum) : pReceivePin->EnumMediaTypes(&pEnum);
        if (SUCCEEDED(hr) && pEnum != nullptr) {
            hr = TryMediaTypes(pReceivePin, pmt, pEnum);
            pEnum->Release();
            if (SUCCEEDED(hr)) {
                return S_OK;
            }
            // Remember why a type was refused rather than that none was left.
            if (hr != VFW_E_NO_ACCEPTABLE_TYPES && hrFailure == VFW_E_NO_ACCEPTABLE_TYPES) {
                hrFailure = hr;
            }
        }
    }
    // When neither list yields a connection, the first failure code other than "no acceptable
    // types" wins. If no other code appeared, VFW_E_NO_ACCEPTABLE_TYPES is returned.
    return hrFailure;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
    // Rewinds the enumerator, since the peer's enumerator may already have been moved.
    HRESULT hr = pEnum->Reset();
    if (FAILED(hr)) {
        return hr;
    }
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* pType = nullptr;
        ULONG fetched = 0;
        hr = pEnum->Next(1, &pType, &fetched);
        // Ends on the first result other than a single S_OK fetch. This covers the end of the
        // list, an out-of-sync enumerator and an error.
        if (hr != S_OK || fetched != 1 || pType == nullptr) {
            break;
        }
        CMediaType type(*pType);
        // The fetched type is freed as soon as it is copied. The copy is what gets tried.
        DeleteMediaType(pType);
        if (pmt == nullptr || type.MatchesPartial(pmt)) {
            hr = AttemptConnection(pReceivePin, &type);
            if (SUCCEEDED(hr)) {
                return S_OK;
            }
            // Remember a particular failure; a plain refusal of the type is none.
            if (hrFailure == VFW_E_NO_ACCEPTABLE_TYPES && hr != E_FAIL && hr != E_INVALIDARG &&
                hr != VFW_E_TYPE_NOT_ACCEPTED) {
                hrFailure = hr;
            }
        }
    }
    return hrFailure;
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    // The steps run in this order: check the peer, check the type, store the type, link to the
    // peer, let the peer accept, then complete. Each failure calls BreakConnect, so the subclass
    // can undo whatever its checks set up.
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    if (hr != S_OK) {
        BreakConnect();
        // CheckMediaType must return exactly S_OK. A success code such as S_FALSE is turned into
        // VFW_E_TYPE_NOT_ACCEPTED.
        return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
        // m_Connected is set and counted before calling the peer, so the pin already appears
        // connected while the peer runs ReceiveConnection.
        m_Connected = pReceivePin;
        m_Connected->AddRef();
        hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(pReceivePin);
            if (SUCCEEDED(hr)) {
                return S_OK;
            }
            // The peer accepted but this side's completion failed, so the peer is told to
            // disconnect too. Without this, it would be left pointing at this pin.
            pReceivePin->Disconnect();
        }
        m_Connected->Release();
        m_Connected = nullptr;
    }
    BreakConnect();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

// This is the receiving side of AttemptConnection, run on the peer. It applies the same state
// checks and type checks but does not call back into the connector.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pConnector, E_POINTER);
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_Connected != nullptr) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (!IsStopped() && !m_bCanReconnectWhenActive) {
        return VFW_E_NOT_STOPPED;
    }
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType type(*pmt);
    hr = CheckMediaType(&type);
    if (hr != S_OK) {
        BreakConnect();
        return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    // The peer is recorded and counted before SetMediaType and CompleteConnect run. The failure
    // path below drops it again.
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(&type);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr)) {
            return S_OK;
        }
    }
    m_Connected->Release();
    m_Connected = nullptr;
    BreakConnect();
    return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    // Disconnecting is allowed only while the filter is stopped.
    if (!IsStopped()) {
        return VFW_E_NOT_STOPPED;
    }
    return DisconnectInternal();
}

HRESULT CBasePin::DisconnectInternal() {
    // BreakConnect runs even when nothing is connected, and the result is then S_FALSE. If
    // BreakConnect fails while connected, the peer is kept.
    if (m_Connected == nullptr) {
        BreakConnect();
        return S_FALSE;
    }
    HRESULT hr = BreakConnect();
    if (FAILED(hr)) {
        return hr;
    }
    m_Connected->Release();
    m_Connected = nullptr;
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
    CheckPointer(pPin, E_POINTER);
    CAutoLock lock(m_pLock);
    *pPin = m_Connected;
    if (m_Connected == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    m_Connected->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_Connected == nullptr) {
        // When not connected, the caller's structure is zeroed, so nothing in it is left looking
        // like a real type.
        std::memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    CheckPointer(pInfo, E_POINTER);
    // The filter is handed out with an added reference, which the caller must release.
    pInfo->pFilter = m_pFilter;
    if (m_pFilter != nullptr) {
        m_pFilter->AddRef();
    }
    CopyTruncated(pInfo->achName, MAX_PIN_NAME, m_pName);
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    CheckPointer(pPinDir, E_POINTER);
    *pPinDir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) {
    CheckPointer(Id, E_POINTER);
    HRESULT hr = S_OK;
    *Id = AMGetWideString(m_pName != nullptr ? m_pName : L"", &hr);
    return hr;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    CMediaType type(*pmt);
    HRESULT hr = CheckMediaType(&type);
    // Only an exact S_OK from CheckMediaType counts as accepted. Any other result, including an
    // error, becomes S_FALSE.
    return hr == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new CEnumMediaTypes(this, nullptr);
    return S_OK;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream() {
    return S_OK;
}

// Records the segment for later use by subclasses.
STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter*, Quality) {
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc) {
    CAutoLock lock(m_pLock);
    // The pointer is not counted.
    m_pQSink = piqc; // not counted, as the sink is usually the pin's own filter
    return S_OK;
}

// Works like GetPinVersion, but for this pin's media type list, and is checked by CEnumMediaTypes.
LONG CBasePin::GetMediaTypeVersion() {
    return m_TypeVersion;
}

void CBasePin::IncrementTypeVersion() {
    ++m_TypeVersion;
}

// The base class stores the agreed type in m_mt, which ConnectionMediaType copies out.
HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
    return m_mt.Set(*pmt);
}

// By default a pin offers no types. VFW_S_NO_MORE_ITEMS is not S_OK, so CEnumMediaTypes stops at
// position 0.
HRESULT CBasePin::GetMediaType(int iPosition, CMediaType*) {
    return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CBasePin::CheckConnect(IPin* pPin) {
    PIN_DIRECTION dir;
    HRESULT hr = pPin->QueryDirection(&dir);
    if (FAILED(hr)) {
        return hr;
    }
    // Two pins of the same direction, input to input or output to output, are refused.
    return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() {
    return S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*) {
    return S_OK;
}

HRESULT CBasePin::Active() {
    return S_OK;
}

// Leaving the active state clears any recorded run-time error, so the next run starts clean.
HRESULT CBasePin::Inactive() {
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME) {
    return S_OK;
}

// ---- CEnumPins -------------------------------------------------------------------------------

CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins) : m_pFilter(pFilter) {
    // The enumerator keeps the filter, and with it the pins, alive while it exists. A fresh
    // enumerator saves the current pin version and count; a clone also copies the position.
    m_pFilter->AddRef();
    if (pEnumPins == nullptr) {
        m_Version = m_pFilter->GetPinVersion();
        m_PinCount = m_pFilter->GetPinCount();
    } else {
        m_Position = pEnumPins->m_Position;
        m_PinCount = pEnumPins->m_PinCount;
        m_Version = pEnumPins->m_Version;
    }
}

CEnumPins::~CEnumPins() {
    m_pFilter->Release();
}

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IEnumPins || riid == IID_IUnknown) {
        return GetInterface(static_cast<IEnumPins*>(this), ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() {
    // The enumerator counts its own references, unlike pins. It deletes itself when the count
    // reaches zero.
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CEnumPins::Release() {
    LONG left = --m_cRef;
    if (left == 0) {
        delete this;
    }
    return static_cast<ULONG>(left);
}

BOOL CEnumPins::AreWeOutOfSync() {
    return m_pFilter->GetPinVersion() != m_Version ? TRUE : FALSE;
}

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    CheckPointer(ppPins, E_POINTER);
    if (pcFetched != nullptr) {
        *pcFetched = 0;
    } else if (cPins > 1) {
        return E_INVALIDARG;
    }
    if (AreWeOutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    ULONG fetched = 0;
    // Null pins are skipped but still use up a position. For example, with a count of 3, position
    // 2 and cPins 2, one pin is returned along with S_FALSE.
    while (fetched < cPins && m_Position < m_PinCount) {
        CBasePin* pin = m_pFilter->GetPin(m_Position++);
        if (pin == nullptr) {
            continue;
        }
        // Each pin handed out carries a reference, through its filter, which the caller releases.
        ppPins[fetched] = pin;
        pin->AddRef();
        ++fetched;
    }
    if (pcFetched != nullptr) {
        *pcFetched = fetched;
    }
    return fetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
    if (AreWeOutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    // The skip is all-or-nothing. For example, with a count of 4 and position 3, skipping 2
    // returns S_FALSE and leaves the position at 3.
    ULONG left = static_cast<ULONG>(m_PinCount - m_Position);
    if (cPins > left) {
        return S_FALSE;
    }
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
    // Saving the current version again is the only way back from VFW_E_ENUM_OUT_OF_SYNC.
    m_Version = m_pFilter->GetPinVersion();
    m_PinCount = m_pFilter->GetPinCount();
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    // An out-of-sync enumerator is not copied, so its stale position is not passed on to a clone.
    if (AreWeOutOfSync()) {
        *ppEnum = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *ppEnum = new CEnumPins(m_pFilter, this);
    return S_OK;
}

// ---- CEnumMediaTypes -------------------------------------------------------------------------

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes) : m_pPin(pPin) {
    // The pin's AddRef goes to its filter, so this keeps the filter alive.
    m_pPin->AddRef();
    if (pEnumMediaTypes == nullptr) {
        m_Version = m_pPin->GetMediaTypeVersion();
    } else {
        m_Position = pEnumMediaTypes->m_Position;
        m_Version = pEnumMediaTypes->m_Version;
    }
}

CEnumMediaTypes::~CEnumMediaTypes() {
    m_pPin->Release();
}

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown) {
        return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() {
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
    LONG left = --m_cRef;
    if (left == 0) {
        delete this;
    }
    return static_cast<ULONG>(left);
}

BOOL CEnumMediaTypes::AreWeOutOfSync() {
    return m_pPin->GetMediaTypeVersion() != m_Version ? TRUE : FALSE;
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes,
                                   ULONG* pcFetched) {
    CheckPointer(ppMediaTypes, E_POINTER);
    if (pcFetched != nullptr) {
        *pcFetched = 0;
    } else if (cMediaTypes > 1) {
        return E_INVALIDARG;
    }
    if (AreWeOutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    ULONG fetched = 0;
    while (fetched < cMediaTypes) {
        CMediaType type;
        // The pin is asked for each type by position. Any result other than S_OK ends the fetch.
        HRESULT hr = m_pPin->GetMediaType(m_Position, &type);
        if (hr != S_OK) {
            break;
        }
        // The position moves before the copy is made. If CreateMediaType fails, that type is
        // skipped on the next call.
        ++m_Position;
        AM_MEDIA_TYPE* copy = CreateMediaType(&type);
        if (copy == nullptr) {
            break;
        }
        // Each returned type is a separate copy, which the caller frees.
        ppMediaTypes[fetched++] = copy;
    }
    if (pcFetched != nullptr) {
        *pcFetched = fetched;
    }
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    if (AreWeOutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    while (cMediaTypes > 0) {
        CMediaType type;
        // Unlike CEnumPins::Skip, this moves one type at a time. Positions already passed stay
        // used even when it ends with S_FALSE.
        if (m_pPin->GetMediaType(m_Position, &type) != S_OK) {
            return S_FALSE;
        }
        ++m_Position;
        --cMediaTypes;
    }
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
    m_Position = 0;
    // Saving the pin's current type version again makes the enumerator usable after the pin's list
    // has changed.
    m_Version = m_pPin->GetMediaTypeVersion();
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    if (AreWeOutOfSync()) {
        *ppEnum = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *ppEnum = new CEnumMediaTypes(m_pPin, this);
    return S_OK;
}
