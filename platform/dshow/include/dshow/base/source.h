// A source filter and its pushing output pins: each pin has a worker thread that fills buffers
// and delivers them from the moment the filter pauses until it stops.
#pragma once

#include "dshow/base/filter.h"

class CSourceStream;

// A source filter: it owns its pins (CSourceStream objects add themselves) and its state lock.
class CSource : public CBaseFilter {
public:
    CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr);
    CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid);
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // Stops the pins' workers first, without the state lock held, so that a FillBuffer that
    // holds the lock while it waits for data can finish; then the filter stops as usual.
    STDMETHODIMP Stop() override;

    CCritSec* pStateLock() { return &m_cStateLock; }
    HRESULT AddPin(CSourceStream* pStream);
    HRESULT RemovePin(CSourceStream* pStream);
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    // The position of the pin, or -1.
    int FindPinNumber(IPin* iPin);

protected:
    int m_iPins = 0;
    CSourceStream** m_paStreams = nullptr;
    CCritSec m_cStateLock;
};

// An output pin with a worker thread. Pause (from stopped) commits the allocator and starts the
// worker, which fills a buffer (FillBuffer), delivers it, and goes on until it is asked to stop,
// FillBuffer says the stream has ended (S_FALSE: end of stream goes downstream), or fails
// (end of stream and EC_ERRORABORT). Stop decommits the allocator, stops the worker and ends it.
class CSourceStream : public CAMThread, public CBaseOutputPin {
public:
    CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName);
    ~CSourceStream() override;

    // The commands of the worker thread.
    enum Command { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
    HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
    HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
    HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
    HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
    HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }

    HRESULT Active() override;
    HRESULT Inactive() override;

    // Fills the sample with data and its times. S_OK delivers it, S_FALSE ends the stream,
    // a failure ends it with an error.
    virtual HRESULT FillBuffer(IMediaSample* pSample) = 0;
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }

    HRESULT CheckMediaType(const CMediaType* pMediaType) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // The one type of a pin that offers a single type.
    virtual HRESULT GetMediaType(CMediaType* pMediaType);

    STDMETHODIMP QueryId(LPWSTR* Id) override;

protected:
    DWORD ThreadProc() override;
    virtual HRESULT DoBufferProcessingLoop();
    Command GetRequest() { return static_cast<Command>(CAMThread::GetRequest()); }
    BOOL CheckRequest(Command* pCom) {
        DWORD param = 0;
        BOOL got = CAMThread::CheckRequest(&param);
        if (got && pCom != nullptr) {
            *pCom = static_cast<Command>(param);
        }
        return got;
    }

    CSource* m_pFilter;
};
