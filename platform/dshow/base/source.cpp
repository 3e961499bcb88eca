/*
 * Builds a source filter whose output pins each stream data on their own worker thread. CSource
 * keeps a growable array of CSourceStream pointers under m_cStateLock; each CSourceStream adds
 * itself in its constructor and removes itself in its destructor, so deleting a pin detaches it.
 * Active starts a connected pin's worker, and ThreadProc answers its commands; on run or pause it
 * enters DoBufferProcessingLoop, which gets a buffer, lets FillBuffer fill it and delivers it
 * until a command, end of stream or an error. Inactive deactivates the output pin and then shuts
 * the worker down.
 */
#include "dshow/base/source.h"

#include "dshow/control.h"

#include <cwchar>
#include <vector>

// ---- CSource ---------------------------------------------------------------------------------

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* /*phr*/)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid) {}

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid) {}

CSource::~CSource() {
    // Each pin removes itself from the array as it goes.
    while (m_iPins != 0) {
        // Deleting from the end lets each RemovePin find its pin in the last slot with nothing to
        // shift. When the count reaches zero RemovePin frees the array and nulls the pointer, so
        // the delete[] below sees null.
        delete m_paStreams[m_iPins - 1];
    }
    delete[] m_paStreams;
}

HRESULT CSource::AddPin(CSourceStream* pStream) {
    CAutoLock lock(&m_cStateLock);
    // The array is replaced by one a slot larger, keeping the order, so a pin's index, which
    // QueryId uses as its name, follows creation order.
    auto** streams = new CSourceStream*[static_cast<size_t>(m_iPins) + 1];
    for (int i = 0; i < m_iPins; ++i) {
        streams[i] = m_paStreams[i];
    }
    streams[m_iPins] = pStream;
    delete[] m_paStreams;
    m_paStreams = streams;
    ++m_iPins;
    IncrementPinVersion();
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pStream) {
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i) {
        if (m_paStreams[i] == pStream) {
            // Later pins shift down one slot, which changes their numbers and so their QueryId
            // names. A pin not in the array gives S_FALSE.
            for (int j = i; j + 1 < m_iPins; ++j) {
                m_paStreams[j] = m_paStreams[j + 1];
            }
            --m_iPins;
            if (m_iPins == 0) {
                delete[] m_paStreams;
                m_paStreams = nullptr;
            }
            IncrementPinVersion();
            return S_OK;
        }
    }
    return S_FALSE;
}

int CSource::GetPinCount() {
    CAutoLock lock(&m_cStateLock);
    return m_iPins;
}

CBasePin* CSource::GetPin(int n) {
    CAutoLock lock(&m_cStateLock);
    // The pin is returned without a new reference; an index out of range gives null.
    if (n < 0 || n >= m_iPins) {
        return nullptr;
    }
    return m_paStreams[n];
}

STDMETHODIMP CSource::FindPin(LPCWSTR Id, IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    CheckPointer(Id, E_POINTER);
    *ppPin = nullptr;
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i) {
        LPWSTR id = nullptr;
        // Each pin is asked for its id, which is its number as text, and the string is freed right
        // after the comparison.
        if (SUCCEEDED(m_paStreams[i]->QueryId(&id))) {
            bool match = std::wcscmp(id, Id) == 0;
            CoTaskMemFree(id);
            if (match) {
                return GetInterface(static_cast<IPin*>(m_paStreams[i]),
                                    reinterpret_cast<void**>(ppPin));
            }
        }
    }
    return VFW_E_NOT_FOUND;
}

int CSource::FindPinNumber(IPin* iPin) {
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i) {
        // Pins are compared as IPin pointers; -1 means not found, which QueryId turns into
        // VFW_E_NOT_FOUND.
        if (static_cast<IPin*>(m_paStreams[i]) == iPin) {
            return i;
        }
    }
    return -1;
}

STDMETHODIMP CSource::Stop() {
    std::vector<CSourceStream*> pins;
    {
        CAutoLock lock(&m_cStateLock);
        if (m_State == State_Stopped) {
            return S_OK;
        }
        // The pins are copied under the lock and made inactive outside it, since Inactive takes
        // the filter's state lock itself and then waits for each worker to end.
        for (int i = 0; i < m_iPins; ++i) {
            pins.push_back(m_paStreams[i]);
        }
    }
    for (CSourceStream* pin : pins) {
        if (pin->IsConnected()) {
            pin->Inactive();
        }
    }
    // The base filter records the stopped state only after every connected pin has gone inactive.
    return CBaseFilter::Stop();
}

// ---- CSourceStream ---------------------------------------------------------------------------

CSourceStream::CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* ps, LPCWSTR pPinName)
    : CAMThread(phr), CBaseOutputPin(pObjectName, ps, ps->pStateLock(), phr, pPinName),
      m_pFilter(ps) {
    // The pin registers with the filter at once; a failure is reported through phr.
    HRESULT hr = m_pFilter->AddPin(this);
    if (FAILED(hr) && phr != nullptr) {
        *phr = hr;
    }
}

CSourceStream::~CSourceStream() {
    // A worker still running here would outlive its pin.
    if (ThreadExists()) {
        Stop();
        Exit();
        Close();
    }
    m_pFilter->RemovePin(this);
}

HRESULT CSourceStream::QueryId(LPWSTR* Id) {
    CheckPointer(Id, E_POINTER);
    // The pin's number, counted from 1, names it.
    int i = 1 + m_pFilter->FindPinNumber(this);
    // Example: the pin at index 1 is named L"2", while a pin not listed gives -1 + 1 = 0 and
    // VFW_E_NOT_FOUND.
    if (i < 1) {
        return VFW_E_NOT_FOUND;
    }
    WCHAR text[16];
    std::swprintf(text, 16, L"%d", i);
    HRESULT hr = S_OK;
    *Id = AMGetWideString(text, &hr);
    return hr;
}

HRESULT CSourceStream::Active() {
    CAutoLock lock(m_pFilter->pStateLock());
    // Under the state lock, an active filter gives S_FALSE, and an unconnected pin succeeds with
    // no worker. The base output pin is activated before the thread is created. Init follows,
    // matching ThreadProc's wait for CMD_INIT, and Pause starts streaming.
    if (m_pFilter->IsActive()) {
        return S_FALSE; // already active
    }
    if (!IsConnected()) {
        return S_OK;
    }
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) {
        return hr;
    }
    if (!Create()) {
        return E_FAIL;
    }
    hr = Init();
    if (FAILED(hr)) {
        return hr;
    }
    return Pause();
}

HRESULT CSourceStream::Inactive() {
    {
        CAutoLock lock(m_pFilter->pStateLock());
        if (!IsConnected()) {
            return S_OK;
        }
        // Decommitting releases a worker waiting for a buffer.
        HRESULT hr = CBaseOutputPin::Inactive();
        if (FAILED(hr)) {
            return hr;
        }
    }
    // Stop, Exit and Close run after the lock is released; a failing Stop or Exit returns its code
    // at once and Close is then not called.
    if (ThreadExists()) {
        HRESULT hr = Stop();
        if (FAILED(hr)) {
            return hr;
        }
        hr = Exit();
        if (FAILED(hr)) {
            return hr;
        }
        Close();
    }
    return S_OK;
}

DWORD CSourceStream::ThreadProc() {
    Command com;
    do {
        com = GetRequest();
        // Until CMD_INIT arrives, every other command is answered with E_UNEXPECTED.
        if (com != CMD_INIT) {
            Reply(static_cast<DWORD>(E_UNEXPECTED));
        }
    } while (com != CMD_INIT);

    HRESULT hr = OnThreadCreate();
    // When OnThreadCreate fails, OnThreadDestroy still runs, the failure becomes the reply to
    // CMD_INIT and the thread ends.
    if (FAILED(hr)) {
        OnThreadDestroy();
        Reply(static_cast<DWORD>(hr));
        return 1;
    }
    Reply(S_OK);

    Command cmd;
    do {
        cmd = GetRequest();
        switch (cmd) {
        case CMD_EXIT:
            Reply(S_OK);
            break;
        case CMD_RUN:
        case CMD_PAUSE:
            // Run and pause are answered before streaming starts, so the caller is not held for
            // the whole loop; when the loop returns, the thread waits for the next command.
            Reply(S_OK);
            DoBufferProcessingLoop();
            break;
        case CMD_STOP:
            Reply(S_OK);
            break;
        default:
            Reply(static_cast<DWORD>(E_NOTIMPL));
            break;
        }
    } while (cmd != CMD_EXIT);

    OnThreadDestroy();
    return 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
    Command com;
    OnThreadStartPlay();
    do {
        while (!CheckRequest(&com)) {
            IMediaSample* pSample = nullptr;
            HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
            if (FAILED(hr)) {
                // Decommitted: a command is on its way.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // FillBuffer's result picks the path: S_OK delivers the sample, S_FALSE ends the
            // stream, and anything else ends the stream and raises EC_ERRORABORT with that code.
            // Every path releases the sample.
            hr = FillBuffer(pSample);
            if (hr == S_OK) {
                hr = Deliver(pSample);
                pSample->Release();
                if (hr != S_OK) {
                    // Downstream refuses (flushing, stopped, or an error): wait for a command.
                    return S_OK;
                }
            } else if (hr == S_FALSE) {
                pSample->Release();
                DeliverEndOfStream();
                return S_OK;
            } else {
                pSample->Release();
                DeliverEndOfStream();
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
        // A command came: run and pause keep streaming, stop ends the loop (the thread's
        // procedure replies to it).
        if (com == CMD_RUN || com == CMD_PAUSE) {
            Reply(S_OK);
        } else if (com != CMD_STOP) {
            Reply(static_cast<DWORD>(E_UNEXPECTED));
        }
    } while (com != CMD_STOP);
    return S_FALSE;
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* pMediaType) {
    CAutoLock lock(m_pFilter->pStateLock());
    CMediaType mt;
    GetMediaType(&mt);
    // Only the single type that GetMediaType(CMediaType*) gives is accepted; it is built and
    // compared under the state lock.
    return mt == *pMediaType ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CAutoLock lock(m_pFilter->pStateLock());
    if (iPosition < 0) {
        return E_INVALIDARG;
    }
    // Position 0 is the only type: 1 and above give VFW_S_NO_MORE_ITEMS, and negative positions
    // give E_INVALIDARG.
    if (iPosition > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    return GetMediaType(pMediaType);
}

HRESULT CSourceStream::GetMediaType(CMediaType*) {
    // This version fills in nothing and returns E_UNEXPECTED.
    return E_UNEXPECTED;
}
