// The base renderer: one input pin, samples scheduled against the reference clock (or shown on
// arrival), end of stream, the streaming hooks, and seeking passed upstream.
#pragma once

#include "dshow/base/seeking.h"

#include <condition_variable>
#include <mutex>
#include <thread>

class CBaseRenderer;

// The renderer's input pin: hands everything to its renderer.
class CRendererInputPin : public CBaseInputPin {
public:
    CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR Name);

    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP Receive(IMediaSample* pMediaSample) override;

    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    IMemAllocator* Allocator() const { return m_pAllocator; }

protected:
    CBaseRenderer* m_pRenderer;
};

// A renderer filter. Receive holds each sample: while paused until Run (the first sample
// completes the pause), while running until the clock reaches the sample's start time (or at
// once, when ShouldDrawSampleNow says S_OK, when there is no clock, or when the sample has no
// time), then DoRenderSample shows it under the interface and renderer locks. Stop and
// BeginFlush release a held sample at once. End of stream sends EC_COMPLETE when the clock
// reaches the end of the last sample shown.
class CBaseRenderer : public CBaseFilter {
    friend class CRendererInputPin;

public:
    CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseRenderer() override;

    // IMediaSeeking goes upstream through the renderer's pass-through.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    virtual HRESULT GetMediaPositionInterface(REFIID riid, void** ppv);

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME StartTime) override;
    // Waits up to dwMSecs for a pause to complete (the first sample or end of stream);
    // VFW_S_STATE_INTERMEDIATE when it has not.
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // ---- what a renderer provides ----
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    virtual HRESULT DoRenderSample(IMediaSample* pMediaSample) = 0;

    // ---- hooks ----
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    virtual HRESULT BreakConnect();
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    // S_OK: render at once; S_FALSE: schedule on the clock as usual; a failure: drop it.
    virtual HRESULT ShouldDrawSampleNow(IMediaSample* pMediaSample, REFERENCE_TIME* ptrStart,
                                        REFERENCE_TIME* ptrEnd);
    virtual void OnReceiveFirstSample(IMediaSample* pMediaSample);
    virtual void OnRenderStart(IMediaSample* pMediaSample);
    virtual void OnRenderEnd(IMediaSample* pMediaSample);
    virtual HRESULT OnStartStreaming();
    virtual HRESULT OnStopStreaming();
    virtual void OnWaitStart();
    virtual void OnWaitEnd();
    virtual void PrepareRender();

    // ---- the machinery ----
    virtual HRESULT Receive(IMediaSample* pMediaSample);
    virtual HRESULT PrepareReceive(IMediaSample* pMediaSample);
    virtual HRESULT Render(IMediaSample* pMediaSample);
    virtual HRESULT WaitForRenderTime();
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    // Sends EC_COMPLETE when end of stream was received and not yet sent, no timer is pending
    // and the clock has reached the end of the last sample (else arms a timer for it).
    virtual HRESULT SendEndOfStream();
    virtual HRESULT ResetEndOfStream();
    // Sends EC_COMPLETE now (while running).
    HRESULT NotifyEndOfStream();
    virtual BOOL ScheduleSample(IMediaSample* pMediaSample);
    virtual HRESULT GetSampleTimes(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime,
                                   REFERENCE_TIME* pEndTime);
    virtual HRESULT CancelNotification();
    virtual HRESULT ClearPendingSample();
    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();
    virtual HRESULT CompleteStateChange(FILTER_STATE OldState);

    void Ready() { m_evComplete.Set(); }
    void NotReady() { m_evComplete.Reset(); }
    BOOL CheckReady() { return m_evComplete.Check(); }
    BOOL IsEndOfStream() { return m_bEOS; }
    BOOL IsEndOfStreamDelivered() { return m_bEOSDelivered; }
    BOOL IsStreaming() { return m_bStreaming; }
    BOOL HaveCurrentSample();
    // The sample held now (AddRef'd), or null.
    IMediaSample* GetCurrentSample();
    void SetRepaintStatus(BOOL bRepaint) { m_bRepaintStatus = bRepaint; }
    // Whether a held sample may wait (FALSE releases it).
    void SourceThreadCanWait(BOOL bCanWait);
    void WaitForReceiveToComplete();
    void SignalTimerFired() { m_dwAdvise = 0; }
    void ResetEndOfStreamTimer();
    // The end-of-stream timer went off.
    void TimerCallback(UINT timer);

protected:
    // Made on the first request for seeking, which may come while samples flow: the streaming
    // thread reads it without the creation lock, so it is published atomically.
    std::atomic<CRendererPosPassThru*> m_pPosition{nullptr};
    CAMEvent m_RenderEvent;        // the clock's advise: the sample is due
    CAMEvent m_ThreadSignal{TRUE}; // set: a held sample must not wait
    CAMEvent m_evComplete{TRUE};   // set: the last state change is complete
    BOOL m_bAbort = FALSE;
    BOOL m_bStreaming = FALSE;
    DWORD_PTR m_dwAdvise = 0;
    IMediaSample* m_pMediaSample = nullptr;
    BOOL m_bEOS = FALSE;
    BOOL m_bEOSDelivered = FALSE;
    CRendererInputPin* m_pInputPin = nullptr;
    CCritSec m_InterfaceLock; // the filter's state lock
    CCritSec m_RendererLock;  // guards the sample and the streaming state
    IQualityControl* m_pQSink = nullptr;
    BOOL m_bRepaintStatus = TRUE;
    std::atomic<BOOL> m_bInReceive{FALSE};
    REFERENCE_TIME m_SignalTime = 0; // end time of the last sample scheduled
    UINT m_EndOfStreamTimer = 0;     // the pending end-of-stream timer, 0 when none
    CCritSec m_ObjectCreationLock;

private:
    // The end-of-stream timer: a thread of the renderer, started on first use, that waits for an
    // advise of the filter's clock at the end of the last sample.
    void StartTimer(UINT timer);
    void TimerThread();
    std::thread m_timerThread;
    std::mutex m_timerMutex;
    HANDLE m_timerWake = nullptr;   // auto-reset: the armed timer changed, or exit
    HANDLE m_timerAdvise = nullptr; // auto-reset: the clock reached the end time
    IReferenceClock* m_timerClock = nullptr;
    DWORD_PTR m_timerCookie = 0;
    UINT m_timerArmed = 0;
    bool m_timerExit = false;
    UINT m_nextTimer = 1;
};
