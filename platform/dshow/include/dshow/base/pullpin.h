// Pulling data from an upstream IAsyncReader on a thread of its own.
#pragma once

#include "dshow/base/filter.h"

// Reads the upstream file in allocator-sized chunks from a start to a stop position (times are
// byte positions times UNITS) and hands each to Receive; at the stop it calls EndOfStream. Used
// by a filter's input pin, which forwards its own BeginFlush and EndFlush.
class CPullPin : public CAMThread {
public:
    CPullPin();
    ~CPullPin() override;

    // Takes the IAsyncReader of `pUnk` (the upstream output pin), agrees on an allocator with it
    // (`pAlloc` is the one preferred, may be null) and reads the length: the whole file becomes
    // the range. bSync: synchronous reads (SyncReadAligned) instead of queued requests.
    // E_NOINTERFACE without IAsyncReader, VFW_E_ALREADY_CONNECTED when connected.
    HRESULT Connect(IUnknown* pUnk, IMemAllocator* pAlloc, BOOL bSync);
    HRESULT Disconnect();
    // Asks the reader for an allocator: `pProps` null asks for 3 buffers of 64 KB.
    virtual HRESULT DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps);

    // Sets the range to read; a running thread pauses and restarts at the new start.
    HRESULT Seek(REFERENCE_TIME tStart, REFERENCE_TIME tStop);
    HRESULT Duration(REFERENCE_TIME* ptDuration);

    // Starts (or restarts) pulling; the thread is created when it does not exist.
    HRESULT Active();
    // Stops pulling and ends the thread.
    HRESULT Inactive();

    IAsyncReader* GetReader() {
        if (m_pReader != nullptr) {
            m_pReader->AddRef();
        }
        return m_pReader;
    }
    // The allocator agreed on (not counted; valid while connected).
    IMemAllocator* Allocator() const { return m_pAlloc; }

    // Each chunk read; anything other than S_OK stops pulling (a failure also goes to OnError).
    virtual HRESULT Receive(IMediaSample* pSample) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual void OnError(HRESULT hr) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;

    HRESULT StartThread();
    HRESULT PauseThread();
    HRESULT StopThread();

protected:
    enum ThreadMsg { TM_Pause, TM_Start, TM_Exit };

    DWORD ThreadProc() override;
    void Process();

    IAsyncReader* m_pReader = nullptr;
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = 0;
    REFERENCE_TIME m_tDuration = 0;
    BOOL m_bSync = FALSE;
    IMemAllocator* m_pAlloc = nullptr;
    std::atomic<FILTER_STATE> m_State{State_Stopped};
};
