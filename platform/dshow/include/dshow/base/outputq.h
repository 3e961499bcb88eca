// An output queue: an output pin hands it samples and stream events, and it passes them to the
// connected input pin in order, in batches, on a thread of its own (or at once on the caller's).
#pragma once

#include "dshow/base/filter.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

inline constexpr LONG DEFAULTCACHE = 10;
inline constexpr DWORD THREAD_PRIORITY_NORMAL = 0;

class COutputQueue : public CCritSec {
public:
    // pInputPin: the connected input pin (it must offer IMemInputPin, else *phr = E_NOINTERFACE).
    // bAuto: use a thread only when the pin's ReceiveCanBlock says S_OK; otherwise bQueue says.
    // lBatchSize: samples sent together; bBatchExact: hold samples until a batch is full (or
    // SendAnyway, an end of stream or a new segment comes). lListSize and dwPriority are
    // accepted and not needed; bFlushingOpt is ignored.
    COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto = TRUE, BOOL bQueue = TRUE,
                 LONG lBatchSize = 1, BOOL bBatchExact = FALSE, LONG lListSize = DEFAULTCACHE,
                 DWORD dwPriority = THREAD_PRIORITY_NORMAL, bool bFlushingOpt = false);
    ~COutputQueue();
    COutputQueue(const COutputQueue&) = delete;
    COutputQueue& operator=(const COutputQueue&) = delete;

    // Discards what is queued and passes BeginFlush on at once; samples handed in until EndFlush
    // are released unseen.
    void BeginFlush();
    // Passes EndFlush on (after anything queued before the flush is gone) and clears the error.
    void EndFlush();
    // Queues an end of stream behind the samples.
    void EOS();
    // Sends a partial batch now.
    void SendAnyway();
    // Queues a new segment behind the samples.
    void NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
    // Takes over the caller's reference to the sample. Returns the error of an earlier delivery
    // (the sample is released), S_FALSE while flushing, else S_OK.
    HRESULT Receive(IMediaSample* pSample);
    HRESULT ReceiveMultiple(IMediaSample** ppSamples, LONG nSamples, LONG* nSamplesProcessed);
    // Forgets an earlier delivery error.
    void Reset();
    // Nothing queued and nothing being sent.
    BOOL IsIdle();

private:
    struct Packet {
        enum Kind { Sample, EndOfStream, Segment, Flush } kind = Sample;
        IMediaSample* sample = nullptr;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        double rate = 1.0;
    };

    void ThreadProc();
    // Sends the batch in m_batch (caller holds m_mutex; released during the calls).
    void SendBatch(std::unique_lock<std::mutex>& lock);
    void DeliverPacket(std::unique_lock<std::mutex>& lock, const Packet& p);
    void FreeSamples(std::deque<Packet>& list);

    IPin* m_pPin;
    IMemInputPin* m_pInputPin = nullptr;
    BOOL m_bBatchExact;
    LONG m_lBatchSize;
    bool m_bQueue;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Packet> m_list;          // waiting for the thread (or for a full batch)
    std::vector<IMediaSample*> m_batch; // being sent
    bool m_bFlushing = false;
    bool m_bTerminate = false;
    bool m_bSendAnyway = false;
    bool m_bSending = false;
    HRESULT m_hr = S_OK;
    std::thread m_thread;
};
