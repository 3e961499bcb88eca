// Seeking: passing IMediaSeeking upstream from a pin, the renderer's pass-through that also
// knows the media time of the last sample shown, and the seeking of a source.
#pragma once

#include "dshow/base/filter.h"

// IMediaSeeking of a filter that does not seek itself: every call goes to the IMediaSeeking of
// the pin connected to `pPin` (the filter's input), so seeking travels upstream to the source.
class CPosPassThru : public CUnknown, public IMediaSeeking {
public:
    CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);
    ~CPosPassThru() override = default;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Replaces the pin whose peer is asked.
    HRESULT SetPin(IPin* pPin);

    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // The media time of what was last shown; E_FAIL when nothing is known (the base asks the
    // upstream filter then).
    virtual HRESULT GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime);

protected:
    // The upstream IMediaSeeking (AddRef'd), or E_NOTIMPL when there is none.
    HRESULT GetPeerSeeking(IMediaSeeking** ppMS);

private:
    IPin* m_pPin;
};

// The renderer's pass-through: records the media times of each sample it renders.
class CRendererPosPassThru : public CPosPassThru {
public:
    CRendererPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);

    // Notes the media times a sample carries (nothing when it carries none).
    HRESULT RegisterMediaTime(IMediaSample* pMediaSample);
    HRESULT RegisterMediaTime(LONGLONG StartTime, LONGLONG EndTime);
    HRESULT GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime) override;
    // Forgets the times (at a stop or a flush).
    HRESULT ResetMediaTime();
    // The stream ended: the position is the end of the last sample.
    HRESULT EOS();

private:
    CCritSec m_PositionLock;
    LONGLONG m_StartMedia = 0;
    LONGLONG m_EndMedia = 0;
    BOOL m_bReset = TRUE;
};

// The time-format part of IMediaSeeking for an object that seeks in media time (100-ns units)
// alone: the format queries, the identity conversion between media times and no preroll. The
// positions, the rate and the capabilities are the deriving class's.
class CMediaTimeSeeking : public IMediaSeeking {
public:
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    // A null format counts as media time.
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;
};

// IMediaSeeking of a source: it keeps the positions, the duration and the rate in media time and
// calls ChangeStart, ChangeStop or ChangeRate when they change, for the source to act on.
class CSourceSeeking : public CMediaTimeSeeking, public CUnknown {
public:
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    // Only the renderers know what is shown now: E_NOTIMPL.
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    // Relative and incremental positions count from the current start and stop; a start past
    // the stop is refused with E_INVALIDARG.
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;

protected:
    // `pLock` guards the positions; usually the source's state lock.
    CSourceSeeking(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock);

    virtual HRESULT ChangeStart() = 0;
    virtual HRESULT ChangeStop() = 0;
    virtual HRESULT ChangeRate() = 0;

    CRefTime m_rtDuration;
    CRefTime m_rtStart;
    CRefTime m_rtStop;
    double m_dRateSeeking = 1.0;
    DWORD m_dwSeekingCaps;
    CCritSec* m_pLock;
};
