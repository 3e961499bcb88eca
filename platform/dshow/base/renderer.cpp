/*
 * Base renderer filter with one input pin. It holds one pending sample, waits for that sample's
 * time on the reference clock, renders it through DoRenderSample and the hooks around it, and
 * sends EC_COMPLETE at the end of the stream. CRendererInputPin forwards stream calls to the
 * renderer, taking m_InterfaceLock before m_RendererLock. A received sample is scheduled with an
 * advise on m_RenderEvent, and the source thread blocks in WaitForRenderTime until that event or
 * m_ThreadSignal (set by stop and flush) fires. A delayed end of stream uses a separate timer
 * thread and advise under m_timerMutex, matched by timer number.
 */
#include "dshow/base/renderer.h"

#include "dshow/control.h"

#include <cwchar>

// ---- CRendererInputPin -----------------------------------------------------------------------

CRendererInputPin::CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR pPinName)
    : CBaseInputPin(NAME("Renderer pin"), pRenderer, &pRenderer->m_InterfaceLock, phr, pPinName),
      m_pRenderer(pRenderer) {}

STDMETHODIMP CRendererInputPin::EndOfStream() {
    CAutoLock interfaceLock(&m_pRenderer->m_InterfaceLock);
    CAutoLock rendererLock(&m_pRenderer->m_RendererLock);
    // While stopped or flushing, the end of stream is dropped with the check's result.
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) {
        return hr;
    }
    // The renderer records the end of stream before the base pin handles it, and only if the
    // renderer accepted it.
    hr = m_pRenderer->EndOfStream();
    if (SUCCEEDED(hr)) {
        hr = CBaseInputPin::EndOfStream();
    }
    return hr;
}

STDMETHODIMP CRendererInputPin::BeginFlush() {
    CAutoLock interfaceLock(&m_pRenderer->m_InterfaceLock);
    {
        CAutoLock rendererLock(&m_pRenderer->m_RendererLock);
        CBaseInputPin::BeginFlush();
        m_pRenderer->BeginFlush();
    }
    // After the flush, any end of stream received before it is forgotten and its timer disarmed.
    return m_pRenderer->ResetEndOfStream();
}

STDMETHODIMP CRendererInputPin::EndFlush() {
    CAutoLock interfaceLock(&m_pRenderer->m_InterfaceLock);
    CAutoLock rendererLock(&m_pRenderer->m_RendererLock);
    // The renderer ends its flush first, re-enabling waits before the base pin accepts samples
    // again.
    HRESULT hr = m_pRenderer->EndFlush();
    if (SUCCEEDED(hr)) {
        hr = CBaseInputPin::EndFlush();
    }
    return hr;
}

STDMETHODIMP CRendererInputPin::Receive(IMediaSample* pMediaSample) {
    // No lock is held here, because the renderer's Receive may block until the render time and
    // must not stall Stop or a flush.
    return m_pRenderer->Receive(pMediaSample);
}

HRESULT CRendererInputPin::BreakConnect() {
    // The renderer refuses to break the connection unless stopped, which keeps the base pin
    // connected.
    HRESULT hr = m_pRenderer->BreakConnect();
    if (FAILED(hr)) {
        return hr;
    }
    return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pRenderer->CompleteConnect(pReceivePin);
    if (FAILED(hr)) {
        return hr;
    }
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* pmt) {
    // The base pin stores the type first; the renderer hears of it only if that succeeded.
    HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (FAILED(hr)) {
        return hr;
    }
    return m_pRenderer->SetMediaType(pmt);
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt) {
    return m_pRenderer->CheckMediaType(pmt);
}

HRESULT CRendererInputPin::Active() {
    return m_pRenderer->Active();
}

HRESULT CRendererInputPin::Inactive() {
    // The allocator is decommitted first, so that an upstream thread waiting for a buffer is
    // released while the renderer lets go of its sample.
    HRESULT hr = CBaseInputPin::Inactive();
    HRESULT hrRenderer = m_pRenderer->Inactive();
    // A failure from the renderer takes precedence; a missing allocator on the pin counts as
    // success.
    return FAILED(hrRenderer) ? hrRenderer : (hr == VFW_E_NO_ALLOCATOR ? S_OK : hr);
}

// ---- CBaseRenderer ---------------------------------------------------------------------------

CBaseRenderer::CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(pName, pUnk, &m_InterfaceLock, RenderClass) {
    (void)phr;
    // A new filter starts ready, as Stop leaves it.
    Ready();
}

// The timer thread is stopped first: the exit flag is set under its mutex and the thread is woken,
// then joined. Only after that are its clock advise and the handles it waits on given up.
CBaseRenderer::~CBaseRenderer() {
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        m_timerExit = true;
        if (m_timerWake != nullptr) {
            os::SetEvent(m_timerWake);
        }
    }
    if (m_timerThread.joinable()) {
        m_timerThread.join();
    }
    if (m_timerClock != nullptr) {
        if (m_timerCookie != 0) {
            m_timerClock->Unadvise(m_timerCookie);
        }
        m_timerClock->Release();
    }
    // Both timer events are created together in StartTimer, so one check covers both.
    if (m_timerWake != nullptr) {
        os::CloseHandle(m_timerWake);
        os::CloseHandle(m_timerAdvise);
    }
    StopStreaming();
    ClearPendingSample();
    // Balances the NonDelegatingAddRef taken when the seeking object was created.
    if (CRendererPosPassThru* position = m_pPosition.load()) {
        position->NonDelegatingRelease();
    }
    delete m_pInputPin;
}

HRESULT CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking) {
        return GetMediaPositionInterface(riid, ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseRenderer::GetMediaPositionInterface(REFIID riid, void** ppv) {
    // The seeking object is created once, under m_ObjectCreationLock. The release store pairs with
    // the acquire loads on the streaming thread, which reads the pointer without a lock.
    CAutoLock lock(&m_ObjectCreationLock);
    CRendererPosPassThru* position = m_pPosition.load(std::memory_order_acquire);
    if (position == nullptr) {
        // Made whole before it is published: the streaming thread may use it at once.
        HRESULT hr = S_OK;
        position = new CRendererPosPassThru(NAME("Renderer seeking"), GetOwner(), &hr, GetPin(0));
        position->NonDelegatingAddRef();
        m_pPosition.store(position, std::memory_order_release);
    }
    return position->NonDelegatingQueryInterface(riid, ppv);
}

int CBaseRenderer::GetPinCount() {
    return 1;
}

CBasePin* CBaseRenderer::GetPin(int n) {
    CAutoLock lock(&m_ObjectCreationLock);
    if (n != 0) {
        return nullptr;
    }
    if (m_pInputPin == nullptr) {
        HRESULT hr = S_OK;
        m_pInputPin = new CRendererInputPin(this, &hr, L"In");
    }
    return m_pInputPin;
}

STDMETHODIMP CBaseRenderer::FindPin(LPCWSTR Id, IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    CheckPointer(Id, E_POINTER);
    // Only the pin named In exists; the caller gets its own reference.
    if (std::wcscmp(Id, L"In") == 0) {
        *ppPin = GetPin(0);
        (*ppPin)->AddRef();
        return S_OK;
    }
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseRenderer::Stop() {
    CAutoLock interfaceLock(&m_InterfaceLock);
    if (m_State == State_Stopped) {
        return S_OK;
    }
    // Without a connection there is nothing to stop but the state.
    if (!GetPin(0)->IsConnected()) {
        m_State = State_Stopped;
        return S_OK;
    }
    CBaseFilter::Stop(); // the pin goes inactive: the pending sample is let go
    SetRepaintStatus(TRUE);
    StopStreaming();
    // Setting the signal releases a Receive blocked in WaitForRenderTime; WaitForReceiveToComplete
    // then waits until it has left.
    SourceThreadCanWait(FALSE);
    ResetEndOfStream();
    CancelNotification();
    Ready();
    WaitForReceiveToComplete();
    m_bAbort = FALSE;
    return S_OK;
}

STDMETHODIMP CBaseRenderer::Pause() {
    CAutoLock interfaceLock(&m_InterfaceLock);
    FILTER_STATE oldState = m_State;
    if (m_State == State_Paused) {
        // Returns the completion status again: S_FALSE while the pause is still waiting for a
        // sample.
        return CompleteStateChange(State_Paused);
    }
    if (!GetPin(0)->IsConnected()) {
        m_State = State_Paused;
        return CompleteStateChange(State_Paused);
    }
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) {
        NotReady();
        return hr;
    }
    SetRepaintStatus(TRUE);
    StopStreaming();
    // Resetting the signal makes the next Receive block until Run or a stop. Coming from stopped,
    // a leftover sample is dropped, so the pause waits for a fresh one.
    SourceThreadCanWait(TRUE);
    CancelNotification();
    ResetEndOfStreamTimer();
    if (oldState == State_Stopped) {
        m_bAbort = FALSE;
        ClearPendingSample();
    }
    return CompleteStateChange(oldState);
}

STDMETHODIMP CBaseRenderer::Run(REFERENCE_TIME StartTime) {
    CAutoLock interfaceLock(&m_InterfaceLock);
    FILTER_STATE oldState = m_State;
    if (m_State == State_Running) {
        return S_OK;
    }
    // An unconnected renderer has nothing to play, so it reports completion at once.
    if (!GetPin(0)->IsConnected()) {
        NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
        m_State = State_Running;
        return S_OK;
    }
    Ready();
    HRESULT hr = CBaseFilter::Run(StartTime);
    if (FAILED(hr)) {
        NotReady();
        return hr;
    }
    SourceThreadCanWait(TRUE);
    SetRepaintStatus(FALSE);
    (void)oldState;
    // Starting to stream schedules the held sample, or sends an end of stream held from the pause.
    return StartStreaming();
}

STDMETHODIMP CBaseRenderer::GetState(DWORD dwMSecs, FILTER_STATE* State) {
    CheckPointer(State, E_POINTER);
    // If the wait times out, the state is reported as still changing.
    if (!m_evComplete.Wait(dwMSecs)) {
        *State = m_State;
        return VFW_S_STATE_INTERMEDIATE;
    }
    *State = m_State;
    return S_OK;
}

// Ready when nothing remains to wait for: no connection, an end of stream, or a sample held from
// paused or running. A sample held from stopped does not count. Otherwise S_FALSE until a first
// sample arrives.
HRESULT CBaseRenderer::CompleteStateChange(FILTER_STATE OldState) {
    if (!GetPin(0)->IsConnected()) {
        Ready();
        return S_OK;
    }
    if (IsEndOfStream()) {
        Ready();
        return S_OK;
    }
    if (HaveCurrentSample() && OldState != State_Stopped) {
        Ready();
        return S_OK;
    }
    NotReady();
    return S_FALSE;
}

HRESULT CBaseRenderer::SetMediaType(const CMediaType*) {
    return S_OK;
}

HRESULT CBaseRenderer::CompleteConnect(IPin*) {
    SetRepaintStatus(TRUE);
    m_bAbort = FALSE;
    return S_OK;
}

HRESULT CBaseRenderer::BreakConnect() {
    if (m_State != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    SetRepaintStatus(FALSE);
    ResetEndOfStream();
    ClearPendingSample();
    m_bAbort = FALSE;
    return S_OK;
}

HRESULT CBaseRenderer::Active() {
    return S_OK;
}

HRESULT CBaseRenderer::Inactive() {
    if (CRendererPosPassThru* position = m_pPosition.load(std::memory_order_acquire)) {
        position->ResetMediaTime();
    }
    ClearPendingSample();
    return S_OK;
}

// S_FALSE by default means the sample waits for the clock.
HRESULT CBaseRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) {
    return S_FALSE;
}

void CBaseRenderer::OnReceiveFirstSample(IMediaSample*) {}
void CBaseRenderer::OnRenderStart(IMediaSample*) {}
void CBaseRenderer::OnRenderEnd(IMediaSample*) {}
HRESULT CBaseRenderer::OnStartStreaming() {
    return S_OK;
}
HRESULT CBaseRenderer::OnStopStreaming() {
    return S_OK;
}
void CBaseRenderer::OnWaitStart() {}
void CBaseRenderer::OnWaitEnd() {}
void CBaseRenderer::PrepareRender() {}

HRESULT CBaseRenderer::GetSampleTimes(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime) {
    // A sample without time stamps gives S_OK at once. With stamps, the end time becomes
    // m_SignalTime, which the end-of-stream timing uses.
    if (SUCCEEDED(pMediaSample->GetTime(pStartTime, pEndTime))) {
        if (*pEndTime < *pStartTime) {
            return VFW_E_START_TIME_AFTER_END;
        }
        m_SignalTime = *pEndTime;
    } else {
        return S_OK; // no time stamps: show it at once
    }
    HRESULT hr = ShouldDrawSampleNow(pMediaSample, pStartTime, pEndTime);
    if (FAILED(hr)) {
        return hr;
    }
    // The sample is shown now if the derived class asks for it or there is no clock; otherwise
    // S_FALSE asks for scheduling.
    if (hr == S_OK || m_pClock == nullptr) {
        return S_OK;
    }
    return S_FALSE;
}

BOOL CBaseRenderer::ScheduleSample(IMediaSample* pMediaSample) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    HRESULT hr = GetSampleTimes(pMediaSample, &start, &end);
    if (FAILED(hr)) {
        return FALSE;
    }
    if (hr == S_OK) {
        m_RenderEvent.Set();
        return TRUE;
    }
    // The clock adds the stream start to the sample start: 10,000,000 plus 400,000 becomes due at
    // 10,400,000 on the clock, signalling m_RenderEvent.
    hr = m_pClock->AdviseTime(m_tStart.m_time, start,
                              reinterpret_cast<HEVENT>(static_cast<HANDLE>(m_RenderEvent)),
                              &m_dwAdvise);
    // FALSE when the times are bad or the clock refuses the advise.
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

HRESULT CBaseRenderer::CancelNotification() {
    if (m_dwAdvise != 0 && m_pClock != nullptr) {
        m_pClock->Unadvise(m_dwAdvise);
    }
    SignalTimerFired();
    // Resetting the event keeps an earlier signal from releasing the next sample at once.
    m_RenderEvent.Reset();
    return S_OK;
}

HRESULT CBaseRenderer::ClearPendingSample() {
    CAutoLock rendererLock(&m_RendererLock);
    if (m_pMediaSample != nullptr) {
        m_pMediaSample->Release();
        m_pMediaSample = nullptr;
    }
    return S_OK;
}

BOOL CBaseRenderer::HaveCurrentSample() {
    CAutoLock rendererLock(&m_RendererLock);
    return m_pMediaSample != nullptr ? TRUE : FALSE;
}

// The caller gets its own reference and must release it.
IMediaSample* CBaseRenderer::GetCurrentSample() {
    CAutoLock rendererLock(&m_RendererLock);
    if (m_pMediaSample != nullptr) {
        m_pMediaSample->AddRef();
    }
    return m_pMediaSample;
}

// TRUE resets the signal so waits block; FALSE sets it to release a waiting source thread.
void CBaseRenderer::SourceThreadCanWait(BOOL bCanWait) {
    if (bCanWait) {
        m_ThreadSignal.Reset();
    } else {
        m_ThreadSignal.Set();
    }
}

// Spins, yielding, until Receive clears m_bInReceive.
void CBaseRenderer::WaitForReceiveToComplete() {
    while (m_bInReceive) {
        std::this_thread::yield();
    }
}

HRESULT CBaseRenderer::StartStreaming() {
    CAutoLock rendererLock(&m_RendererLock);
    if (m_bStreaming) {
        return S_OK;
    }
    m_bStreaming = TRUE;
    OnStartStreaming();
    if (m_pMediaSample == nullptr) {
        return SendEndOfStream(); // an end of stream received while paused goes now
    }
    if (!ScheduleSample(m_pMediaSample)) {
        m_RenderEvent.Set(); // no time to wait for: show it at once
    }
    return S_OK;
}

HRESULT CBaseRenderer::StopStreaming() {
    CAutoLock rendererLock(&m_RendererLock);
    if (m_bStreaming) {
        m_bStreaming = FALSE;
        OnStopStreaming();
    }
    return S_OK;
}

HRESULT CBaseRenderer::PrepareReceive(IMediaSample* pMediaSample) {
    CAutoLock interfaceLock(&m_InterfaceLock);
    // The flag is set before the checks, so Stop and BeginFlush wait for this call even while it
    // is still being admitted.
    m_bInReceive = TRUE;
    HRESULT hr = m_pInputPin->CBaseInputPin::Receive(pMediaSample);
    // The base pin refuses while flushing (S_FALSE) or stopped, and that result goes back as it
    // is.
    if (hr != S_OK) {
        m_bInReceive = FALSE;
        return hr == S_FALSE ? S_FALSE : hr;
    }
    // One sample at a time: a second one while a sample is held is unexpected, and any sample
    // after the end of stream is refused.
    if (m_pMediaSample != nullptr || m_bEOS) {
        m_bInReceive = FALSE;
        return m_bEOS ? VFW_E_SAMPLE_REJECTED_EOS : E_UNEXPECTED;
    }
    {
        CAutoLock rendererLock(&m_RendererLock);
        m_pMediaSample = pMediaSample;
        m_pMediaSample->AddRef();
    }
    if (m_State == State_Running) {
        // A sample that cannot be scheduled is dropped with VFW_E_SAMPLE_REJECTED, which Receive
        // turns into S_OK.
        if (!ScheduleSample(pMediaSample)) {
            ClearPendingSample();
            m_bInReceive = FALSE;
            return VFW_E_SAMPLE_REJECTED;
        }
    }
    return S_OK;
}

HRESULT CBaseRenderer::WaitForRenderTime() {
    HANDLE objects[2] = {m_ThreadSignal, m_RenderEvent};
    OnWaitStart();
    // Index 0 is the stop/flush signal and index 1 the render event; only the render event gives
    // S_OK.
    DWORD result = os::WaitForMultipleObjects(2, objects, FALSE, os::INFINITE);
    OnWaitEnd();
    return result == os::WAIT_OBJECT_0 + 1 ? S_OK : VFW_E_STATE_CHANGED;
}

HRESULT CBaseRenderer::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    HRESULT hr = PrepareReceive(pSample);
    if (hr != S_OK) {
        // Refused while flushing (S_FALSE) or for its time: the upstream goes on.
        return hr == VFW_E_SAMPLE_REJECTED ? S_OK : hr;
    }
    // When paused, the first sample completes the pause, then the thread blocks until Run sets the
    // render event or a stop or flush releases it.
    if (m_State == State_Paused) {
        PrepareRender();
        m_bInReceive = FALSE;
        {
            CAutoLock rendererLock(&m_RendererLock);
            OnReceiveFirstSample(pSample);
        }
        Ready(); // the pause is complete
    }
    hr = WaitForRenderTime();
    if (FAILED(hr)) {
        // Stop or a flush let the sample go; it is no longer ours to show.
        m_bInReceive = FALSE;
        return S_OK;
    }
    PrepareRender();
    m_bInReceive = FALSE;

    // The locks are taken again after the wait, and the state is checked once more, because Stop
    // may have run meanwhile.
    CAutoLock interfaceLock(&m_InterfaceLock);
    SignalTimerFired();
    if (m_State == State_Stopped) {
        return S_OK;
    }
    CAutoLock rendererLock(&m_RendererLock);
    if (m_pMediaSample == nullptr) {
        return S_OK;
    }
    // The sample was due: it is shown even when a pause came in meanwhile.
    if (CRendererPosPassThru* position = m_pPosition.load(std::memory_order_acquire)) {
        position->RegisterMediaTime(m_pMediaSample);
    }
    OnRenderStart(m_pMediaSample);
    DoRenderSample(m_pMediaSample);
    OnRenderEnd(m_pMediaSample);
    ClearPendingSample();
    // Sends an end of stream held until this last sample was shown; it does nothing unless one was
    // received.
    SendEndOfStream();
    CancelNotification();
    return S_OK;
}

HRESULT CBaseRenderer::Render(IMediaSample* pMediaSample) {
    // Renders directly, only while streaming; otherwise S_FALSE.
    if (pMediaSample == nullptr || !m_bStreaming) {
        return S_FALSE;
    }
    if (CRendererPosPassThru* position = m_pPosition.load(std::memory_order_acquire)) {
        position->RegisterMediaTime(pMediaSample);
    }
    OnRenderStart(pMediaSample);
    DoRenderSample(pMediaSample);
    OnRenderEnd(pMediaSample);
    return S_OK;
}

HRESULT CBaseRenderer::EndOfStream() {
    // An end of stream while stopped is ignored.
    if (m_State == State_Stopped) {
        return S_OK;
    }
    m_bEOS = TRUE;
    Ready(); // end of stream completes a pause
    if (m_pMediaSample != nullptr) {
        return S_OK; // sent once the last sample is shown
    }
    if (m_bStreaming) {
        SendEndOfStream();
    }
    return S_OK;
}

HRESULT CBaseRenderer::BeginFlush() {
    if (m_State == State_Paused) {
        NotReady(); // a new first sample must come to complete the pause again
    }
    // Releases a Receive blocked on its render time, drops the held sample and waits for Receive
    // to return, in that order.
    SourceThreadCanWait(FALSE);
    CancelNotification();
    ClearPendingSample();
    WaitForReceiveToComplete();
    return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
    if (CRendererPosPassThru* position = m_pPosition.load(std::memory_order_acquire)) {
        position->ResetMediaTime();
    }
    // Waits block again, so samples after the flush are held until their time.
    SourceThreadCanWait(TRUE);
    return S_OK;
}

HRESULT CBaseRenderer::SendEndOfStream() {
    // Nothing happens unless an end of stream has come, has not been sent and has no timer
    // pending.
    if (!m_bEOS || m_bEOSDelivered || m_EndOfStreamTimer != 0) {
        return S_OK;
    }
    if (m_pClock == nullptr) {
        return NotifyEndOfStream();
    }
    REFERENCE_TIME now = 0;
    m_pClock->GetTime(&now);
    // The stream start 10,000,000 plus the last end 2,000,000 gives 12,000,000; at a clock time of
    // 11,000,000 the timer is armed instead of sending now.
    if (m_tStart.m_time + m_SignalTime <= now) {
        return NotifyEndOfStream();
    }
    // Timer number 0 means none, so the counter skips it when it wraps.
    m_EndOfStreamTimer = m_nextTimer++;
    if (m_nextTimer == 0) {
        m_nextTimer = 1;
    }
    StartTimer(m_EndOfStreamTimer);
    return S_OK;
}

HRESULT CBaseRenderer::NotifyEndOfStream() {
    CAutoLock rendererLock(&m_RendererLock);
    // While not streaming nothing is sent; StartStreaming calls SendEndOfStream again once
    // running.
    if (!m_bStreaming) {
        return S_OK; // sent when running again
    }
    m_EndOfStreamTimer = 0;
    m_bEOSDelivered = TRUE;
    if (CRendererPosPassThru* position = m_pPosition.load(std::memory_order_acquire)) {
        position->EOS();
    }
    return NotifyEvent(EC_COMPLETE, S_OK,
                       reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

HRESULT CBaseRenderer::ResetEndOfStream() {
    ResetEndOfStreamTimer();
    CAutoLock rendererLock(&m_RendererLock);
    m_bEOS = FALSE;
    m_bEOSDelivered = FALSE;
    m_SignalTime = 0;
    return S_OK;
}

void CBaseRenderer::ResetEndOfStreamTimer() {
    // Clearing the number makes a callback already in flight find a mismatch and do nothing.
    m_EndOfStreamTimer = 0;
    std::lock_guard<std::mutex> lock(m_timerMutex);
    if (m_timerArmed != 0) {
        m_timerArmed = 0;
        if (m_timerClock != nullptr && m_timerCookie != 0) {
            m_timerClock->Unadvise(m_timerCookie);
        }
        m_timerCookie = 0;
        // The advise event is reset so the timer thread does not act on a firing from the
        // cancelled advise.
        os::ResetEvent(m_timerAdvise);
    }
}

void CBaseRenderer::StartTimer(UINT timer) {
    std::lock_guard<std::mutex> lock(m_timerMutex);
    // The two auto-reset events and the timer thread are created once, on first use.
    if (m_timerWake == nullptr) {
        m_timerWake = os::CreateEventA(nullptr, FALSE, FALSE, nullptr);
        m_timerAdvise = os::CreateEventA(nullptr, FALSE, FALSE, nullptr);
        m_timerThread = std::thread([this] { TimerThread(); });
    }
    // The timer follows the current clock and holds its own reference, so the destructor can
    // unadvise on it. m_pClock must be set here; SendEndOfStream checks it before calling.
    if (m_timerClock != m_pClock) {
        if (m_timerClock != nullptr) {
            m_timerClock->Release();
        }
        m_timerClock = m_pClock;
        m_timerClock->AddRef();
    }
    m_timerArmed = timer;
    os::ResetEvent(m_timerAdvise);
    if (FAILED(m_timerClock->AdviseTime(m_tStart.m_time, m_SignalTime,
                                        reinterpret_cast<HEVENT>(m_timerAdvise), &m_timerCookie))) {
        m_timerCookie = 0;
        os::SetEvent(m_timerAdvise); // no advise to be had: send it now
    }
    // Wakes the thread so it checks the state again.
    os::SetEvent(m_timerWake);
}

void CBaseRenderer::TimerThread() {
    HANDLE objects[2] = {m_timerWake, m_timerAdvise};
    for (;;) {
        DWORD which = os::WaitForMultipleObjects(2, objects, FALSE, os::INFINITE);
        UINT fired = 0;
        {
            std::lock_guard<std::mutex> lock(m_timerMutex);
            // The exit flag is checked after every wake, so the destructor's signal ends the loop.
            if (m_timerExit || which == os::WAIT_FAILED) {
                return;
            }
            if (which == os::WAIT_OBJECT_0 + 1 && m_timerArmed != 0) {
                fired = m_timerArmed;
                m_timerArmed = 0;
                m_timerCookie = 0;
            }
        }
        if (fired != 0) {
            // The callback runs outside m_timerMutex because it can lead back to StartTimer, which
            // takes that mutex.
            TimerCallback(fired);
        }
    }
}

void CBaseRenderer::TimerCallback(UINT timer) {
    CAutoLock interfaceLock(&m_InterfaceLock);
    // A different number means the timer was reset or re-armed after this one fired.
    if (m_EndOfStreamTimer != timer) {
        return; // cancelled meanwhile
    }
    m_EndOfStreamTimer = 0;
    SendEndOfStream();
}
