/*
 * Carries samples, end-of-stream and new-segment events from an output pin to the pin it feeds. In
 * queued mode the callers append Packets to m_list under m_mutex and a worker thread delivers them
 * in order; otherwise each call delivers on the caller's thread. Samples collect in m_batch and go
 * downstream through ReceiveMultiple when the batch fills, when an event follows them, or after
 * each drain unless exact batches were asked for. The first failed delivery is kept in m_hr, and
 * later samples are refused with it until EndFlush or Reset. m_bSending marks a downstream call in
 * progress with the lock dropped, which EndFlush and IsIdle wait on.
 */
#include "dshow/base/outputq.h"

#include "com/objbase.h"

// The last three parameters are ignored. A batch size below 1 becomes 1, so with lBatchSize 0 each
// sample goes downstream on its own.
COutputQueue::COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto, BOOL bQueue, LONG lBatchSize,
                           BOOL bBatchExact, LONG, DWORD, bool)
    : m_pPin(pInputPin), m_bBatchExact(bBatchExact), m_lBatchSize(lBatchSize < 1 ? 1 : lBatchSize),
      m_bQueue(bQueue != FALSE) {
    HRESULT hr =
        pInputPin != nullptr
            ? pInputPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin))
            : E_POINTER;
    // On failure no thread starts and m_pPin gets no reference; the destructor relies on the null
    // m_pInputPin to skip releasing m_pPin.
    if (FAILED(hr)) {
        m_pInputPin = nullptr;
        if (phr != nullptr) {
            *phr = E_NOINTERFACE;
        }
        return;
    }
    m_pPin->AddRef();
    // Automatic mode queues only when the downstream pin answers S_OK, meaning its Receive may
    // block.
    if (bAuto) {
        m_bQueue = m_pInputPin->ReceiveCanBlock() == S_OK;
    }
    if (m_bQueue) {
        // Started last, once every member the thread reads has been set.
        m_thread = std::thread([this] { ThreadProc(); });
    }
}

// The flag is set under the mutex so the waiting thread cannot miss it. The thread leaves as soon
// as it sees the flag, so anything still queued or batched is released here without being
// delivered.
COutputQueue::~COutputQueue() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bTerminate = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    FreeSamples(m_list);
    for (IMediaSample* s : m_batch) {
        s->Release();
    }
    if (m_pInputPin != nullptr) {
        m_pInputPin->Release();
    }
    if (m_pPin != nullptr && m_pInputPin != nullptr) {
        m_pPin->Release();
    }
}

void COutputQueue::FreeSamples(std::deque<Packet>& list) {
    for (Packet& p : list) {
        if (p.sample != nullptr) {
            p.sample->Release();
        }
    }
    list.clear();
}

// The batch is swapped out so that new samples can gather while the lock is dropped for the
// downstream call. The queue owns one reference per sample and drops it here, whether the sample
// was sent or skipped because of a flush or an earlier error. Any result other than S_OK, S_FALSE
// included, becomes m_hr unless an error is already stored or a flush has begun.
void COutputQueue::SendBatch(std::unique_lock<std::mutex>& lock) {
    if (m_batch.empty()) {
        return;
    }
    std::vector<IMediaSample*> batch;
    batch.swap(m_batch);
    m_bSending = true;
    HRESULT hr = S_OK;
    if (!m_bFlushing && m_hr == S_OK) {
        lock.unlock();
        LONG processed = 0;
        hr =
            m_pInputPin->ReceiveMultiple(batch.data(), static_cast<LONG>(batch.size()), &processed);
        lock.lock();
    }
    for (IMediaSample* s : batch) {
        s->Release();
    }
    if (hr != S_OK && m_hr == S_OK && !m_bFlushing) {
        m_hr = hr; // later samples are refused with this result
    }
    m_bSending = false;
    m_changed.notify_all();
}

// With a batch size of 4, the first three samples wait and the fourth sends all four.
void COutputQueue::DeliverPacket(std::unique_lock<std::mutex>& lock, const Packet& p) {
    if (p.kind == Packet::Sample) {
        m_batch.push_back(p.sample);
        if (static_cast<LONG>(m_batch.size()) >= m_lBatchSize) {
            SendBatch(lock);
        }
        return;
    }
    // Events go after everything queued before them.
    SendBatch(lock);
    // Samples that came before the event have already gone or been dropped; during a flush the
    // event itself is dropped too.
    if (m_bFlushing) {
        return;
    }
    // Tells EndFlush and IsIdle that a downstream call is running without the lock.
    m_bSending = true;
    lock.unlock();
    if (p.kind == Packet::EndOfStream) {
        m_pPin->EndOfStream();
    } else if (p.kind == Packet::Segment) {
        m_pPin->NewSegment(p.start, p.stop, p.rate);
    }
    lock.lock();
    m_bSending = false;
    m_changed.notify_all();
}

void COutputQueue::ThreadProc() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Wakes for termination, for new packets, or for a send request with samples waiting. A
        // SendAnyway that arrives with nothing batched leaves its flag set until the next wake.
        m_changed.wait(lock, [this] {
            return m_bTerminate || !m_list.empty() || (m_bSendAnyway && !m_batch.empty());
        });
        if (m_bTerminate) {
            break;
        }
        while (!m_list.empty()) {
            // The packet is copied before it is popped, because DeliverPacket can drop the lock
            // while other threads push to m_list.
            Packet p = m_list.front();
            m_list.pop_front();
            DeliverPacket(lock, p);
        }
        // Without exact batches, what is there goes now; with them it waits for a full batch
        // unless asked to send.
        if (!m_bBatchExact || m_bSendAnyway) {
            SendBatch(lock);
        }
        m_bSendAnyway = false;
        m_changed.notify_all();
    }
    lock.unlock();
    CoUninitialize();
}

HRESULT COutputQueue::Receive(IMediaSample* pSample) {
    LONG processed = 0;
    return ReceiveMultiple(&pSample, 1, &processed);
}

// Each sample's reference passes to the queue, so refused samples are released here. While
// flushing the call returns S_FALSE, otherwise the stored error. nSamplesProcessed counts samples
// taken, not samples delivered. The result is read after any direct send, so a failure in this
// call's own send shows at once.
HRESULT COutputQueue::ReceiveMultiple(IMediaSample** ppSamples, LONG nSamples,
                                      LONG* nSamplesProcessed) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bFlushing || m_hr != S_OK) {
        for (LONG i = 0; i < nSamples; ++i) {
            ppSamples[i]->Release();
        }
        if (nSamplesProcessed != nullptr) {
            *nSamplesProcessed = 0;
        }
        return m_bFlushing ? S_FALSE : m_hr;
    }
    for (LONG i = 0; i < nSamples; ++i) {
        Packet p;
        p.sample = ppSamples[i];
        if (m_bQueue) {
            m_list.push_back(p);
        } else {
            DeliverPacket(lock, p);
        }
    }
    if (m_bQueue) {
        m_changed.notify_all();
    } else if (!m_bBatchExact) {
        SendBatch(lock);
    }
    if (nSamplesProcessed != nullptr) {
        *nSamplesProcessed = nSamples;
    }
    return m_hr;
}

// Downstream BeginFlush is called after the lock is dropped, so a delivery that is stuck
// downstream can be released without deadlock.
void COutputQueue::BeginFlush() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bFlushing = true;
        FreeSamples(m_list);
        for (IMediaSample* s : m_batch) {
            s->Release();
        }
        m_batch.clear();
    }
    // Passed on at once: a delivery blocked downstream is released by it.
    m_pPin->BeginFlush();
}

// m_list is cleared again because EOS and NewSegment still queue during a flush. Downstream
// EndFlush goes out before samples are accepted again, and the stored error is cleared at the same
// moment.
void COutputQueue::EndFlush() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Whatever the thread was sending when the flush began is finished first.
        m_changed.wait(lock, [this] { return !m_bSending; });
        FreeSamples(m_list);
    }
    m_pPin->EndFlush();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bFlushing = false;
    m_hr = S_OK;
}

// Neither m_hr nor flushing is checked here. In direct mode a flush drops the event inside
// DeliverPacket.
void COutputQueue::EOS() {
    std::unique_lock<std::mutex> lock(m_mutex);
    Packet p;
    p.kind = Packet::EndOfStream;
    if (m_bQueue) {
        m_list.push_back(p);
        m_changed.notify_all();
    } else {
        DeliverPacket(lock, p);
    }
}

void COutputQueue::SendAnyway() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bQueue) {
        m_bSendAnyway = true;
        m_changed.notify_all();
    } else {
        SendBatch(lock);
    }
}

void COutputQueue::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Packet p;
    p.kind = Packet::Segment;
    p.start = tStart;
    p.stop = tStop;
    p.rate = dRate;
    if (m_bQueue) {
        m_list.push_back(p);
        m_changed.notify_all();
    } else {
        DeliverPacket(lock, p);
    }
}

// Clears only the stored error, leaving queued packets and the flushing state as they are.
void COutputQueue::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hr = S_OK;
}

BOOL COutputQueue::IsIdle() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_list.empty() && m_batch.empty() && !m_bSending ? TRUE : FALSE;
}
