/*
 * Implements IMediaSeeking in three ways. CPosPassThru forwards each call to the seeking interface
 * of the pin that m_pPin is connected to, answering E_NOTIMPL when there is none.
 * CRendererPosPassThru adds the media time of the last sample registered with it, kept under its
 * own lock, and GetCurrentPosition can report that time instead of asking the peer.
 * CMediaTimeSeeking answers format questions for a seeker that knows only TIME_FORMAT_MEDIA_TIME.
 * CSourceSeeking keeps start, stop, duration and rate under a lock its owner supplies, and calls
 * ChangeStart, ChangeStop or ChangeRate after each accepted change.
 */
#include "dshow/base/seeking.h"

// ---- CPosPassThru ----------------------------------------------------------------------------

CPosPassThru::CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CUnknown(pName, pUnk), m_pPin(pPin) {
    // A null pin is reported through phr as E_POINTER, but the object is still built, and SetPin
    // can supply the pin later.
    if (pPin == nullptr && phr != nullptr) {
        *phr = E_POINTER;
    }
}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking) {
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CPosPassThru::SetPin(IPin* pPin) {
    // Only the pointer is stored; no reference is taken on the pin here.
    m_pPin = pPin;
    return S_OK;
}

HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppMS) {
    *ppMS = nullptr;
    if (m_pPin == nullptr) {
        return E_NOTIMPL;
    }
    IPin* peer = nullptr;
    if (FAILED(m_pPin->ConnectedTo(&peer)) || peer == nullptr) {
        return E_NOTIMPL;
    }
    HRESULT hr = peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(ppMS));
    peer->Release();
    return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// Calls `call` on the upstream seeking interface, or returns E_NOTIMPL.
#define PASS_UPSTREAM(call)                                                                        \
    IMediaSeeking* pMS = nullptr;                                                                  \
    HRESULT hr = GetPeerSeeking(&pMS);                                                             \
    if (FAILED(hr)) {                                                                              \
        return hr;                                                                                 \
    }                                                                                              \
    hr = pMS->call;                                                                                \
    pMS->Release();                                                                                \
    return hr

// Each forwarder returns whatever the peer returns, failure codes included, and passes on
// GetPeerSeeking's E_NOTIMPL when there is no peer. The macro declares pMS and hr, so it can
// appear only once per function.
STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* pCapabilities) {
    PASS_UPSTREAM(GetCapabilities(pCapabilities));
}
STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD* pCapabilities) {
    PASS_UPSTREAM(CheckCapabilities(pCapabilities));
}
STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID* pFormat) {
    PASS_UPSTREAM(IsFormatSupported(pFormat));
}
STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID* pFormat) {
    PASS_UPSTREAM(QueryPreferredFormat(pFormat));
}
STDMETHODIMP CPosPassThru::GetTimeFormat(GUID* pFormat) {
    PASS_UPSTREAM(GetTimeFormat(pFormat));
}
STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID* pFormat) {
    PASS_UPSTREAM(IsUsingTimeFormat(pFormat));
}
STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID* pFormat) {
    PASS_UPSTREAM(SetTimeFormat(pFormat));
}
STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* pDuration) {
    PASS_UPSTREAM(GetDuration(pDuration));
}
STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* pStop) {
    PASS_UPSTREAM(GetStopPosition(pStop));
}
STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                             LONGLONG Source, const GUID* pSourceFormat) {
    PASS_UPSTREAM(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                        DWORD dwStopFlags) {
    PASS_UPSTREAM(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}
STDMETHODIMP CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    PASS_UPSTREAM(GetPositions(pCurrent, pStop));
}
STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    PASS_UPSTREAM(GetAvailable(pEarliest, pLatest));
}
STDMETHODIMP CPosPassThru::SetRate(double dRate) {
    // A zero rate is refused without asking the peer; negative rates are left for the peer to
    // judge.
    if (dRate == 0.0) {
        return E_INVALIDARG;
    }
    PASS_UPSTREAM(SetRate(dRate));
}
STDMETHODIMP CPosPassThru::GetRate(double* pdRate) {
    PASS_UPSTREAM(GetRate(pdRate));
}
STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG* pllPreroll) {
    PASS_UPSTREAM(GetPreroll(pllPreroll));
}

STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* pCurrent) {
    CheckPointer(pCurrent, E_POINTER);
    IMediaSeeking* pMS = nullptr;
    HRESULT hr = GetPeerSeeking(&pMS);
    if (FAILED(hr)) {
        return hr;
    }
    // What was shown last is the position, when it is known in media time.
    LONGLONG start = 0;
    LONGLONG stop = 0;
    // This branch is taken only when the peer uses media time and GetMediaTime succeeds; the base
    // GetMediaTime always fails, so otherwise the peer is asked. If 4000..4500 was registered,
    // 4000 is reported.
    if (pMS->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME) == S_OK &&
        SUCCEEDED(GetMediaTime(&start, &stop))) {
        *pCurrent = start;
        hr = S_OK;
    } else {
        hr = pMS->GetCurrentPosition(pCurrent);
    }
    pMS->Release();
    return hr;
}

HRESULT CPosPassThru::GetMediaTime(LONGLONG*, LONGLONG*) {
    // There is no media time at this level; failing makes GetCurrentPosition ask the peer.
    return E_FAIL;
}

#undef PASS_UPSTREAM

// ---- CRendererPosPassThru --------------------------------------------------------------------

CRendererPosPassThru::CRendererPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CPosPassThru(pName, pUnk, phr, pPin) {}

HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample* pMediaSample) {
    CheckPointer(pMediaSample, E_POINTER);
    LONGLONG start = 0;
    LONGLONG stop = 0;
    // A sample without media time is skipped with S_FALSE, and the stored times stay as they were.
    if (FAILED(pMediaSample->GetMediaTime(&start, &stop))) {
        return S_FALSE;
    }
    return RegisterMediaTime(start, stop);
}

HRESULT CRendererPosPassThru::RegisterMediaTime(LONGLONG StartTime, LONGLONG EndTime) {
    // Stores the latest registered media times and clears m_bReset, so GetMediaTime starts
    // succeeding.
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = StartTime;
    m_EndMedia = EndTime;
    m_bReset = FALSE;
    return S_OK;
}

HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime) {
    CheckPointer(pStartTime, E_POINTER);
    CAutoLock lock(&m_PositionLock);
    // Fails after ResetMediaTime until another RegisterMediaTime; pEndTime is optional and may be
    // null.
    if (m_bReset) {
        return E_FAIL;
    }
    *pStartTime = m_StartMedia;
    if (pEndTime != nullptr) {
        *pEndTime = m_EndMedia;
    }
    return S_OK;
}

HRESULT CRendererPosPassThru::ResetMediaTime() {
    // Zeroes the stored times and sets m_bReset, so GetMediaTime fails until a new sample is
    // registered.
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = 0;
    m_EndMedia = 0;
    m_bReset = TRUE;
    return S_OK;
}

HRESULT CRendererPosPassThru::EOS() {
    CAutoLock lock(&m_PositionLock);
    // At end of stream the position moves to the end of the last sample, so 1000..1400 becomes
    // 1400..1400. Nothing changes while reset.
    if (!m_bReset) {
        m_StartMedia = m_EndMedia;
    }
    return S_OK;
}

// ---- CMediaTimeSeeking -----------------------------------------------------------------------

STDMETHODIMP CMediaTimeSeeking::IsFormatSupported(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    // Any format other than media time gives S_FALSE, a success code, not an error.
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaTimeSeeking::QueryPreferredFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CMediaTimeSeeking::GetTimeFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CMediaTimeSeeking::IsUsingTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaTimeSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                                  LONGLONG Source, const GUID* pSourceFormat) {
    CheckPointer(pTarget, E_POINTER);
    // A null format stands for the current one, which is always media time here, so the conversion
    // is an identity: Source 5000 gives 5000. Any other format on either side gives E_INVALIDARG.
    bool targetOk = pTargetFormat == nullptr || *pTargetFormat == TIME_FORMAT_MEDIA_TIME;
    bool sourceOk = pSourceFormat == nullptr || *pSourceFormat == TIME_FORMAT_MEDIA_TIME;
    if (!targetOk || !sourceOk) {
        return E_INVALIDARG;
    }
    *pTarget = Source;
    return S_OK;
}

STDMETHODIMP CMediaTimeSeeking::GetPreroll(LONGLONG* pllPreroll) {
    CheckPointer(pllPreroll, E_POINTER);
    *pllPreroll = 0;
    return S_OK;
}

// ---- CSourceSeeking --------------------------------------------------------------------------

CSourceSeeking::CSourceSeeking(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock)
    : CUnknown(pName, pUnk), m_rtStop(static_cast<REFERENCE_TIME>(0x7FFFFFFFFFFFFFFFLL)),
      m_dwSeekingCaps(AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                      AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetStopPos |
                      AM_SEEKING_CanGetDuration),
      m_pLock(pLock) {
    (void)phr;
}

HRESULT CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking) {
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSourceSeeking::GetCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = m_dwSeekingCaps;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::CheckCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    // Example: asking for CanSeekForwards and CanPlayBackwards keeps only CanSeekForwards in
    // *pCapabilities and returns S_FALSE. Asking only for flags not held leaves 0 and gives
    // E_FAIL, and asking for nothing gives S_OK.
    DWORD asked = *pCapabilities;
    *pCapabilities &= m_dwSeekingCaps;
    if (*pCapabilities == asked) {
        return S_OK;
    }
    return *pCapabilities != 0 ? S_FALSE : E_FAIL;
}

STDMETHODIMP CSourceSeeking::SetTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    // Media time is accepted with nothing stored, since it is the only format; anything else gives
    // E_INVALIDARG.
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::GetDuration(LONGLONG* pDuration) {
    CheckPointer(pDuration, E_POINTER);
    // Reads take the owner's lock given at construction, the same one SetPositions and SetRate use
    // for their updates.
    CAutoLock lock(m_pLock);
    *pDuration = m_rtDuration;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetStopPosition(LONGLONG* pStop) {
    CheckPointer(pStop, E_POINTER);
    CAutoLock lock(m_pLock);
    *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetCurrentPosition(LONGLONG*) {
    return E_NOTIMPL;
}

STDMETHODIMP CSourceSeeking::SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop,
                                          DWORD StopFlags) {
    // Only the positioning bits choose the action. NoPositioning (zero) leaves that end untouched,
    // and its pointer may then be null.
    DWORD startBits = CurrentFlags & AM_SEEKING_PositioningBitsMask;
    DWORD stopBits = StopFlags & AM_SEEKING_PositioningBitsMask;
    if (startBits != 0) {
        CheckPointer(pCurrent, E_POINTER);
    }
    if (stopBits != 0) {
        CheckPointer(pStop, E_POINTER);
    }
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    {
        // New values are worked out from the current ones under the lock and stored only if valid.
        // A stop never set keeps its initial maximum LONGLONG value.
        CAutoLock lock(m_pLock);
        start = m_rtStart;
        stop = m_rtStop;
        if (startBits == AM_SEEKING_AbsolutePositioning) {
            start = *pCurrent;
        } else if (startBits == AM_SEEKING_RelativePositioning ||
                   startBits == AM_SEEKING_IncrementalPositioning) {
            // Relative and incremental starts both add to the current start.
            start += *pCurrent;
        }
        if (stopBits == AM_SEEKING_AbsolutePositioning) {
            stop = *pStop;
        } else if (stopBits == AM_SEEKING_IncrementalPositioning) {
            // An incremental stop counts from the new start, a relative stop from the old stop.
            // With start 100 and stop 900, an absolute start of 300 and a stop of 50 give 300..350
            // when incremental and 300..950 when relative.
            stop = start + *pStop;
        } else if (stopBits == AM_SEEKING_RelativePositioning) {
            stop += *pStop;
        }
        // A rejected request changes nothing: a start below zero or a stop before the start
        // returns E_INVALIDARG with both values kept.
        if (start < 0 || stop < start) {
            return E_INVALIDARG;
        }
        m_rtStart = start;
        m_rtStop = stop;
    }
    HRESULT hr = S_OK;
    // The notifications run outside the lock. When both ends changed only ChangeStart is called,
    // and by then m_rtStop already holds the new stop.
    if (startBits != 0) {
        hr = ChangeStart();
    } else if (stopBits != 0) {
        hr = ChangeStop();
    }
    // With AM_SEEKING_ReturnTime, the values actually set are written back to the caller's
    // variables.
    if ((CurrentFlags & AM_SEEKING_ReturnTime) && pCurrent != nullptr) {
        *pCurrent = start;
    }
    if ((StopFlags & AM_SEEKING_ReturnTime) && pStop != nullptr) {
        *pStop = stop;
    }
    return hr;
}

STDMETHODIMP CSourceSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    CAutoLock lock(m_pLock);
    if (pCurrent != nullptr) {
        *pCurrent = m_rtStart;
    }
    if (pStop != nullptr) {
        *pStop = m_rtStop;
    }
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    CAutoLock lock(m_pLock);
    // Everything from zero to the duration is reported as available.
    if (pEarliest != nullptr) {
        *pEarliest = 0;
    }
    if (pLatest != nullptr) {
        *pLatest = m_rtDuration;
    }
    return S_OK;
}

STDMETHODIMP CSourceSeeking::SetRate(double dRate) {
    // Unlike CPosPassThru, negative rates are refused as well as zero. ChangeRate runs after the
    // lock is released.
    if (dRate <= 0.0) {
        return E_INVALIDARG;
    }
    {
        CAutoLock lock(m_pLock);
        m_dRateSeeking = dRate;
    }
    return ChangeRate();
}

STDMETHODIMP CSourceSeeking::GetRate(double* pdRate) {
    CheckPointer(pdRate, E_POINTER);
    CAutoLock lock(m_pLock);
    *pdRate = m_dRateSeeking;
    return S_OK;
}
