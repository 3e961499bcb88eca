/*
 * Pulls data from an upstream IAsyncReader on a worker thread and hands it to Receive in chunks
 * the size of the allocator's buffers. Connect gets the reader and an allocator from it, then sets
 * the play range to the whole length. Active and Inactive start and stop the thread, and Seek
 * changes the range, pausing and restarting a running thread around the change. Times here are
 * byte offsets multiplied by UNITS. Control calls hold m_AccessLock and send commands through
 * CallWorker; between buffers Process checks for a waiting command and returns to ThreadProc to
 * take it.
 */
#include "dshow/base/pullpin.h"

CPullPin::CPullPin() = default;

CPullPin::~CPullPin() {
    // Disconnect stops the thread before it releases the reader and allocator, so no worker is
    // left reading after destruction.
    Disconnect();
}

HRESULT CPullPin::Connect(IUnknown* pUnk, IMemAllocator* pAlloc, BOOL bSync) {
    CheckPointer(pUnk, E_POINTER);
    CAutoLock lock(&m_AccessLock);
    // The reader pointer doubles as the connected flag, so a second Connect without a Disconnect
    // is refused.
    if (m_pReader != nullptr) {
        return VFW_E_ALREADY_CONNECTED;
    }
    HRESULT hr = pUnk->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&m_pReader));
    if (FAILED(hr)) {
        // Cleared so that Disconnect and a later Connect see no connection, whatever the failed
        // call left in the pointer.
        m_pReader = nullptr;
        return E_NOINTERFACE;
    }
    // A null properties pointer makes DecideAllocator use its default request.
    hr = DecideAllocator(pAlloc, nullptr);
    if (FAILED(hr)) {
        Disconnect();
        return hr;
    }
    LONGLONG total = 0;
    LONGLONG available = 0;
    hr = m_pReader->Length(&total, &available);
    if (FAILED(hr)) {
        Disconnect();
        return hr;
    }
    // Length reports bytes, so 1000 bytes gives a duration of 1000 * UNITS; the range starts out
    // as the whole file.
    m_tDuration = total * UNITS;
    m_tStart = 0;
    m_tStop = m_tDuration;
    m_bSync = bSync;
    return S_OK;
}

HRESULT CPullPin::Disconnect() {
    CAutoLock lock(&m_AccessLock);
    StopThread();
    if (m_pReader != nullptr) {
        m_pReader->Release();
        m_pReader = nullptr;
    }
    if (m_pAlloc != nullptr) {
        m_pAlloc->Release();
        m_pAlloc = nullptr;
    }
    return S_OK;
}

// m_pReader must be set, since it is used without a check; any earlier allocator is released first
// so a repeated call does not leak it, and the reader may return an allocator other than pAlloc.
HRESULT CPullPin::DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    ALLOCATOR_PROPERTIES request{};
    if (pProps == nullptr) {
        request.cBuffers = 3;
        request.cbBuffer = 64 * 1024;
        request.cbAlign = 0;
        request.cbPrefix = 0;
        pProps = &request;
    }
    if (m_pAlloc != nullptr) {
        m_pAlloc->Release();
        m_pAlloc = nullptr;
    }
    return m_pReader->RequestAllocator(pAlloc, pProps, &m_pAlloc);
}

HRESULT CPullPin::Seek(REFERENCE_TIME tStart, REFERENCE_TIME tStop) {
    CAutoLock lock(&m_AccessLock);
    // A running worker is paused so it leaves Process, then restarted so Process begins again from
    // the new start; when not running the values are only stored for the next start.
    FILTER_STATE atStart = m_State;
    if (atStart == State_Running) {
        PauseThread();
    }
    m_tStart = tStart;
    m_tStop = tStop;
    if (atStart == State_Running) {
        StartThread();
    }
    return S_OK;
}

HRESULT CPullPin::Duration(REFERENCE_TIME* ptDuration) {
    CheckPointer(ptDuration, E_POINTER);
    CAutoLock lock(&m_AccessLock);
    *ptDuration = m_tDuration;
    return S_OK;
}

HRESULT CPullPin::Active() {
    return StartThread();
}

HRESULT CPullPin::Inactive() {
    return StopThread();
}

HRESULT CPullPin::StartThread() {
    CAutoLock lock(&m_AccessLock);
    // Both pointers come from a successful Connect; without them there is nothing to read from or
    // into.
    if (m_pAlloc == nullptr || m_pReader == nullptr) {
        return E_UNEXPECTED;
    }
    // Commit and thread creation happen once per thread; a restart after a pause only sends
    // TM_Start. The allocator is committed first so GetBuffer works as soon as the thread runs.
    if (!ThreadExists()) {
        HRESULT hr = m_pAlloc->Commit();
        if (FAILED(hr)) {
            return hr;
        }
        if (!Create()) {
            return E_FAIL;
        }
    }
    m_State = State_Running;
    // The worker replies before it calls Process, so this returns without waiting for the data to
    // flow.
    return static_cast<HRESULT>(CallWorker(TM_Start));
}

HRESULT CPullPin::PauseThread() {
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) {
        return E_UNEXPECTED;
    }
    // A flush of the reader ends a read under way, so the thread hears the request.
    m_pReader->BeginFlush();
    m_State = State_Paused;
    HRESULT hr = static_cast<HRESULT>(CallWorker(TM_Pause));
    m_pReader->EndFlush();
    return hr;
}

HRESULT CPullPin::StopThread() {
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) {
        return S_FALSE;
    }
    m_State = State_Stopped;
    m_pReader->BeginFlush();
    HRESULT hr = static_cast<HRESULT>(CallWorker(TM_Exit));
    m_pReader->EndFlush();
    // Close runs after the worker has answered TM_Exit, and the allocator is decommitted only once
    // no thread can be waiting in GetBuffer.
    Close();
    if (m_pAlloc != nullptr) {
        m_pAlloc->Decommit();
    }
    return hr;
}

// Each command gets a Reply so CallWorker returns. For TM_Start the reply comes before Process,
// which runs until a new command arrives, the stream ends or an error occurs; the loop then blocks
// in GetRequest again.
DWORD CPullPin::ThreadProc() {
    for (;;) {
        DWORD cmd = GetRequest();
        switch (cmd) {
        case TM_Exit:
            Reply(S_OK);
            return 0;
        case TM_Pause:
            Reply(S_OK);
            break;
        case TM_Start:
            Reply(S_OK);
            Process();
            break;
        default:
            // Unknown commands are still answered, so the caller is not left waiting.
            Reply(static_cast<DWORD>(E_NOTIMPL));
            break;
        }
    }
}

void CPullPin::Process() {
    // An empty or inverted range ends the stream at once.
    if (m_tStop <= m_tStart) {
        EndOfStream();
        return;
    }
    ALLOCATOR_PROPERTIES actual{};
    // The buffer size is the read size; a size of zero would never advance the position.
    if (FAILED(m_pAlloc->GetProperties(&actual)) || actual.cbBuffer <= 0) {
        OnError(VFW_E_SIZENOTSET);
        return;
    }
    LONGLONG align = actual.cbAlign > 0 ? actual.cbAlign : 1;
    // Reads start on the reader's alignment at or before the start.
    LONGLONG position = (m_tStart / UNITS) / align * align;
    // The stop byte rounds up: a stop of 2.5 * UNITS gives byte 3. With a start of 1000 * UNITS
    // and an alignment of 512, the first read starts at byte 512.
    LONGLONG stopByte = (m_tStop + UNITS - 1) / UNITS;
    for (;;) {
        if (CheckRequest(nullptr)) {
            return; // a command waits: the thread's procedure takes it
        }
        if (position >= stopByte) {
            EndOfStream();
            return;
        }
        IMediaSample* sample = nullptr;
        HRESULT hr = m_pAlloc->GetBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            OnError(hr);
            return;
        }
        // Example: stop byte 1000, position 900, alignment 512, buffer 65536 gives a last read of
        // (100 + 511) / 512 * 512 = 512 bytes.
        LONGLONG length = actual.cbBuffer;
        if (position + length > stopByte) {
            // The last read, rounded up to the alignment, may pass the stop; the reader cuts
            // it at the end of the file.
            length = (stopByte - position + align - 1) / align * align;
        }
        // The reader takes the byte range to read from these sample times.
        REFERENCE_TIME tStart = position * UNITS;
        REFERENCE_TIME tStop = (position + length) * UNITS;
        sample->SetTime(&tStart, &tStop);
        if (m_bSync) {
            hr = m_pReader->SyncReadAligned(sample);
        } else {
            hr = m_pReader->Request(sample, 0);
            if (SUCCEEDED(hr)) {
                IMediaSample* done = nullptr;
                DWORD_PTR user = 0;
                hr = m_pReader->WaitForNext(os::INFINITE, &done, &user);
                // Only the sample queued here goes on; any other completed sample handed back is
                // released.
                if (done != nullptr && done != sample) {
                    done->Release();
                }
            }
        }
        if (hr != S_OK) {
            // S_FALSE from a read is the end of the file (a short last chunk still goes).
            if (hr == S_FALSE && sample->GetActualDataLength() > 0) {
                Receive(sample);
            }
            sample->Release();
            if (FAILED(hr)) {
                if (hr != VFW_E_WRONG_STATE) {
                    OnError(hr); // a flush (wrong state) is no error
                }
                return;
            }
            // S_FALSE here means the file ended.
            EndOfStream();
            return;
        }
        LONG got = sample->GetActualDataLength();
        hr = Receive(sample);
        sample->Release();
        // A Receive result of S_FALSE stops delivery quietly; only failures are reported.
        if (hr != S_OK) {
            if (FAILED(hr)) {
                OnError(hr);
            }
            return;
        }
        // Advances by the bytes actually read, falling back to the requested length if none were
        // reported, so the loop cannot stall on one position.
        position += got > 0 ? got : length;
    }
}
