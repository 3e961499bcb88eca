// One output pin per subpicture stream: hands the units downstream through a queue with a
// thread of its own, and seeks the whole filter.
#pragma once

#include "dshow/streams.h"

#include <atomic>

class CDvdSubpicDemux;

class CSubpicOutputPin : public CBaseOutputPin, public CMediaTimeSeeking {
public:
    CSubpicOutputPin(CDvdSubpicDemux* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                     BYTE streamId);
    ~CSubpicOutputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

    // One unit with its time stamp; S_FALSE without connection or queue.
    HRESULT DeliverUnit(const BYTE* data, LONG length, REFERENCE_TIME t);
    // Sends what the queue holds without waiting for a full batch.
    void SendAnyway();

    BYTE StreamId() const { return m_streamId; }

    // IMediaSeeking (the time formats are the base's: media time only)
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;

private:
    // Claims the seeking ownership when nobody holds it; true when this pin holds it.
    bool ClaimOwnership();

    const BYTE m_streamId;
    std::atomic<BYTE> m_bDiscontinuity{1};
    CDvdSubpicDemux* m_pDemux;
    std::atomic<COutputQueue*> m_pOutputQueue{nullptr};
    CCritSec m_csQuality;
    REFERENCE_TIME m_lastLate = 0;
};
