/*
 * Three test filters built on the DirectShow base classes, plus a reference clock that moves only
 * when told to and helpers for finding pins. The synthetic source pushes numbered frames from its
 * worker thread. Each sample is built from a frame counter and from the position its seeking
 * object holds, and a change of start or rate flushes and restarts that thread. The pass-through
 * filter copies each input sample into an output buffer with the same times and flags, and passes
 * seeking upstream. The recording renderer stores one record per rendered sample under a mutex and
 * condition variable, which tests wait on with timeouts, and it can hold rendering until released.
 */
#include "dshow_testing/TestFilters.h"

#include <algorithm>
#include <chrono>
#include <cstring>

// ---- manual clock ----------------------------------------------------------------------------

CManualClock::CManualClock(REFERENCE_TIME start)
    : CBaseReferenceClock(NAME("Manual clock"), nullptr, nullptr), m_now(start) {}

CManualClock::~CManualClock() {
    // Shutdown ends the base class's advise thread here, while the derived object still exists,
    // because that thread calls back into the clock for the time.
    Shutdown();
}

void CManualClock::Advance(REFERENCE_TIME delta) {
    m_now += delta;
    // TriggerThread wakes the advise thread so that it checks pending advises against the moved
    // time at once instead of at its next timeout.
    TriggerThread();
}

// ---- synthetic source ------------------------------------------------------------------------

// The source's seeking, in media time and in frames, kept by the pin.
class CSyntheticSeeking : public CSourceSeeking {
public:
    // The base keeps every position in media time. The duration is frames × frame time, so 25
    // frames of 400000 give 10000000, and the stop starts at that end so a run plays the whole
    // stream until a caller moves it.
    CSyntheticSeeking(LPUNKNOWN owner, CCritSec* lock, CSyntheticStream* stream,
                      REFERENCE_TIME duration, REFERENCE_TIME frameTime)
        : CSourceSeeking(NAME("Synthetic seeking"), owner, nullptr, lock), m_stream(stream),
          m_frameTime(frameTime) {
        m_rtDuration = duration;
        m_rtStop = duration;
        m_dwSeekingCaps |= AM_SEEKING_CanGetCurrentPos;
    }

    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override {
        CheckPointer(pFormat, E_POINTER);
        // Only media time and frames are accepted; any other format gets S_FALSE, which
        // SetTimeFormat and ConvertTimeFormat turn into E_INVALIDARG.
        return *pFormat == TIME_FORMAT_MEDIA_TIME || *pFormat == TIME_FORMAT_FRAME ? S_OK : S_FALSE;
    }
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override {
        CheckPointer(pFormat, E_POINTER);
        *pFormat = m_format;
        return S_OK;
    }
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override {
        CheckPointer(pFormat, E_POINTER);
        return *pFormat == m_format ? S_OK : S_FALSE;
    }
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override {
        CheckPointer(pFormat, E_POINTER);
        if (IsFormatSupported(pFormat) != S_OK) {
            return E_INVALIDARG;
        }
        // The format changes only how values cross the interface; the base still stores and
        // compares media time.
        m_format = *pFormat;
        return S_OK;
    }
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override {
        CheckPointer(pTarget, E_POINTER);
        // A null format pointer means the format in use.
        GUID target = pTargetFormat != nullptr ? *pTargetFormat : m_format;
        GUID source = pSourceFormat != nullptr ? *pSourceFormat : m_format;
        if (IsFormatSupported(&target) != S_OK || IsFormatSupported(&source) != S_OK) {
            return E_INVALIDARG;
        }
        // Conversion always goes through media time. With a frame time of 400000, frame 3 becomes
        // 1200000 and converts back to 3; media time 1000000 becomes frame 2, because the integer
        // division truncates.
        LONGLONG media = source == TIME_FORMAT_FRAME ? Source * m_frameTime : Source;
        *pTarget = target == TIME_FORMAT_FRAME ? media / m_frameTime : media;
        return S_OK;
    }
    STDMETHODIMP GetDuration(LONGLONG* p) override {
        // InFormat converts only after the base succeeded, so a failed call leaves the caller's
        // value untouched.
        return InFormat(CSourceSeeking::GetDuration(p), p);
    }
    STDMETHODIMP GetStopPosition(LONGLONG* p) override {
        return InFormat(CSourceSeeking::GetStopPosition(p), p);
    }
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override {
        HRESULT hr = CSourceSeeking::GetPositions(pCurrent, pStop);
        // The base answers in media time; in frame format both positions are divided, so a current
        // position of 1000000 with a frame time of 400000 reads as frame 2.
        if (m_format == TIME_FORMAT_FRAME) {
            if (pCurrent != nullptr) {
                *pCurrent /= m_frameTime;
            }
            if (pStop != nullptr) {
                *pStop /= m_frameTime;
            }
        }
        return hr;
    }
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override {
        if (m_format == TIME_FORMAT_FRAME) {
            // Frame positions are scaled to media time in local copies before the base sees them,
            // and a null pointer is passed on as null.
            LONGLONG current = pCurrent != nullptr ? *pCurrent * m_frameTime : 0;
            LONGLONG stop = pStop != nullptr ? *pStop * m_frameTime : 0;
            return CSourceSeeking::SetPositions(pCurrent != nullptr ? &current : nullptr,
                                                dwCurrentFlags, pStop != nullptr ? &stop : nullptr,
                                                dwStopFlags);
        }
        return CSourceSeeking::SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
    }

    // These accessors take the filter's state lock, the same lock the base class guards its
    // positions with, so the stream thread never reads a value in the middle of an update.
    REFERENCE_TIME Start() {
        CAutoLock lock(m_pLock);
        return m_rtStart;
    }
    REFERENCE_TIME Stop() {
        CAutoLock lock(m_pLock);
        return m_rtStop;
    }
    double Rate() {
        CAutoLock lock(m_pLock);
        return m_dRateSeeking;
    }

protected:
    HRESULT ChangeStart() override;
    // A new stop needs no restart: FillBuffer compares every frame against the current stop before
    // sending it.
    HRESULT ChangeStop() override { return S_OK; }
    // A rate change restarts the stream like a seek, so the segment announced by OnThreadStartPlay
    // carries the new rate.
    HRESULT ChangeRate() override { return ChangeStart(); }

private:
    // A value the base gave in media time, in the format in use.
    HRESULT InFormat(HRESULT hr, LONGLONG* p) {
        if (SUCCEEDED(hr) && m_format == TIME_FORMAT_FRAME) {
            *p /= m_frameTime;
        }
        return hr;
    }

    // The pin that created this object; ChangeStart calls back into it.
    CSyntheticStream* m_stream;
    // One frame's length in 100-ns units, the divisor of every frame conversion here.
    REFERENCE_TIME m_frameTime;
    GUID m_format = TIME_FORMAT_MEDIA_TIME;
};

class CSyntheticStream : public CSourceStream, public IKsPropertySet {
public:
    CSyntheticStream(HRESULT* phr, CSyntheticSource* filter, const SourceConfig& config)
        : CSourceStream(NAME("Synthetic stream"), phr, filter, L"Out"), m_config(config) {
        // The seeking object is aggregated under the pin's owner, so references to its
        // IMediaSeeking count on the pin. The non-delegating reference taken here is the one the
        // destructor drops.
        m_seeking = new CSyntheticSeeking(GetOwner(), filter->pStateLock(), this,
                                          config.frames * config.frameTime, config.frameTime);
        m_seeking->NonDelegatingAddRef();
    }
    ~CSyntheticStream() override { m_seeking->NonDelegatingRelease(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        // IUnknown calls go through the owner, which brings them to NonDelegatingQueryInterface
        // below and to the pin's own reference counting.
        return GetOwner()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // IMediaSeeking is answered by the seeking object, so a graph seeks this source through
        // its output pin.
        if (riid == IID_IMediaSeeking) {
            return m_seeking->NonDelegatingQueryInterface(riid, ppv);
        }
        // IKsPropertySet is offered only when the config asks for a capture pin, so only such
        // sources can be found by pin category.
        if (riid == IID_IKsPropertySet && m_config.capturePin) {
            return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
        }
        return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
    }

    // IKsPropertySet: the pin category, read only.
    STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size,
                     DWORD* returned) override {
        // Only the pin category property is known, and it always reads as capture, since the
        // interface exists only on capture pins.
        if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY) {
            return E_PROP_ID_UNSUPPORTED;
        }
        // The caller's buffer must hold a whole GUID, or nothing is written.
        if (data == nullptr || size < sizeof(GUID)) {
            return E_POINTER;
        }
        *static_cast<GUID*>(data) = PIN_CATEGORY_CAPTURE;
        if (returned != nullptr) {
            *returned = sizeof(GUID);
        }
        return S_OK;
    }
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override {
        if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY) {
            return E_PROP_ID_UNSUPPORTED;
        }
        if (support != nullptr) {
            *support = 1; // get
        }
        return S_OK;
    }

    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override {
        // There is exactly one type, at position 0, built from the config; any later position ends
        // the enumeration.
        if (iPosition < 0) {
            return E_INVALIDARG;
        }
        if (iPosition > 0) {
            return VFW_S_NO_MORE_ITEMS;
        }
        pmt->InitMediaType();
        pmt->SetType(&m_config.major);
        pmt->SetSubtype(&m_config.subtype);
        // Audio is fixed 16-bit stereo PCM at 48000 Hz: the block align is 2 channels × 2 bytes =
        // 4, and the byte rate is 48000 × 4 = 192000, the figure SampleSize also uses.
        if (m_config.major == MEDIATYPE_Audio) {
            auto* wf =
                reinterpret_cast<WAVEFORMATEX*>(pmt->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
            std::memset(wf, 0, sizeof(*wf));
            wf->wFormatTag = WAVE_FORMAT_PCM;
            wf->nChannels = 2;
            wf->nSamplesPerSec = 48000;
            wf->wBitsPerSample = 16;
            wf->nBlockAlign = 4;
            wf->nAvgBytesPerSec = 192000;
            pmt->SetFormatType(&FORMAT_WaveFormatEx);
        } else {
            // Video is packed at 16 bits per pixel. GetBitmapSize fills biSizeImage, so 720×576
            // gives 829440, the same as SampleSize's width × height × 2.
            auto* vih =
                reinterpret_cast<VIDEOINFOHEADER*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
            std::memset(vih, 0, sizeof(*vih));
            vih->AvgTimePerFrame = m_config.frameTime;
            vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            vih->bmiHeader.biWidth = m_config.width;
            vih->bmiHeader.biHeight = m_config.height;
            vih->bmiHeader.biPlanes = 1;
            vih->bmiHeader.biBitCount = 16;
            vih->bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
            vih->bmiHeader.biSizeImage = GetBitmapSize(&vih->bmiHeader);
            pmt->SetFormatType(&FORMAT_VideoInfo);
        }
        pmt->SetSampleSize(SampleSize());
        pmt->SetTemporalCompression(FALSE);
        return S_OK;
    }

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        // Only the major type and subtype are compared; the format block is not examined.
        return *pmt->Type() == m_config.major && *pmt->Subtype() == m_config.subtype ? S_OK
                                                                                     : E_INVALIDARG;
    }

    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override {
        // At least two buffers are asked for, each able to hold one frame. An allocator that
        // grants smaller buffers is refused, because FillBuffer writes SampleSize bytes into every
        // buffer.
        pRequest->cBuffers = std::max<LONG>(pRequest->cBuffers, 2);
        pRequest->cbBuffer = std::max<LONG>(pRequest->cbBuffer, SampleSize());
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
        if (FAILED(hr)) {
            return hr;
        }
        return actual.cbBuffer < SampleSize() ? E_FAIL : S_OK;
    }

    HRESULT OnThreadStartPlay() override {
        REFERENCE_TIME start = m_seeking->Start();
        {
            CAutoLock lock(m_pFilter->pStateLock());
            // Playing resumes at the frame that contains the start, truncated. A start of 1000000
            // with a frame time of 400000 gives frame 2, whose media time 800000 lies before the
            // segment start, so its sample time is -200000.
            m_next = static_cast<LONG>(start / m_config.frameTime);
            m_segmentStart = start;
            m_discontinuity = true;
        }
        // The new segment tells downstream the start, stop and rate that the following sample
        // times are measured against.
        return DeliverNewSegment(start, m_seeking->Stop(), m_seeking->Rate());
    }

    HRESULT FillBuffer(IMediaSample* pSample) override {
        // The gate is waited on before the state lock is taken, so a test that holds the gate
        // still lets seeks and state changes take the lock.
        if (m_config.fillGate != nullptr) {
            os::WaitForSingleObject(m_config.fillGate, os::INFINITE);
        }
        CAutoLock lock(m_pFilter->pStateLock());
        REFERENCE_TIME mediaStart = static_cast<REFERENCE_TIME>(m_next) * m_config.frameTime;
        // S_FALSE tells the CSourceStream loop that the stream is over. This happens past the
        // configured frame count or at the seeking stop, whichever comes first.
        if (m_next >= m_config.frames || mediaStart >= m_seeking->Stop()) {
            return S_FALSE; // the end of the stream
        }
        // At the configured failure frame the push loop gets an error instead of a sample; the
        // frames before it go out normally.
        if (m_next == m_config.failAtFrame) {
            return E_FAIL;
        }
        BYTE* data = nullptr;
        pSample->GetPointer(&data);
        LONG size = SampleSize();
        // Every byte is set to the low byte of the frame number, and then the frame number itself
        // overwrites the first bytes, which the recording renderer reads back as the record's
        // frame.
        std::memset(data, m_next & 0xFF, static_cast<size_t>(size));
        std::memcpy(data, &m_next, sizeof(m_next));
        pSample->SetActualDataLength(size);
        double rate = m_seeking->Rate();
        // Times are taken relative to the segment start and divided by the rate. Frame 3 of 400000
        // after a start at 800000, at rate 2.0, gives a start of 200000 and a stop of 400000.
        REFERENCE_TIME start =
            static_cast<REFERENCE_TIME>(static_cast<double>(mediaStart - m_segmentStart) / rate);
        REFERENCE_TIME stop =
            start + static_cast<REFERENCE_TIME>(static_cast<double>(m_config.frameTime) / rate);
        pSample->SetTime(&start, &stop);
        // Media times carry the frame index range from n to n + 1.
        LONGLONG mediaFrom = m_next;
        LONGLONG mediaTo = m_next + 1;
        pSample->SetMediaTime(&mediaFrom, &mediaTo);
        pSample->SetSyncPoint(TRUE);
        // Only the first sample after each OnThreadStartPlay is marked as a discontinuity.
        pSample->SetDiscontinuity(m_discontinuity ? TRUE : FALSE);
        m_discontinuity = false;
        ++m_next;
        return S_OK;
    }

    // The position changed: the stream restarts there, with whatever was under way flushed.
    HRESULT Restart() {
        // With no stream thread there is nothing to flush, and OnThreadStartPlay reads the new
        // start when the filter next runs.
        if (!ThreadExists()) {
            return S_OK; // stopped: the next start begins at the new position
        }
        // The flush begins downstream first, so a delivery blocked there returns and the thread
        // can answer the stop. The flush ends once the thread has stopped, and Run then starts it
        // again; its OnThreadStartPlay rereads the position and announces the new segment.
        DeliverBeginFlush();
        CSourceStream::Stop();
        DeliverEndFlush();
        CSourceStream::Run();
        return S_OK;
    }

    // Bytes per frame. Audio takes a frame time's worth at 192000 bytes per second, so 400000 (40
    // ms) gives 7680. Video takes 2 bytes per pixel.
    LONG SampleSize() const {
        if (m_config.major == MEDIATYPE_Audio) {
            return static_cast<LONG>(192000 * m_config.frameTime / UNITS);
        }
        return m_config.width * m_config.height * 2;
    }

private:
    SourceConfig m_config;
    CSyntheticSeeking* m_seeking = nullptr;
    // The index of the next frame to send, guarded by the state lock.
    LONG m_next = 0;
    // The media time of the last start, subtracted from every sample's time.
    REFERENCE_TIME m_segmentStart = 0;
    bool m_discontinuity = true;
};

HRESULT CSyntheticSeeking::ChangeStart() {
    // Defined after the stream class because it calls the stream's Restart.
    return m_stream->Restart();
}

CSyntheticSource::CSyntheticSource(LPUNKNOWN pUnk, HRESULT* phr, const SourceConfig& config,
                                   const CLSID& clsid)
    : CSource(NAME("Synthetic source"), pUnk, clsid), m_config(config) {
    m_stream = new CSyntheticStream(phr, this, config);
}

CSyntheticSource::~CSyntheticSource() {
    // Deleting the stream takes it out of CSource's pin array, so the base destructor finds no pin
    // left to delete.
    delete m_stream;
}

CUnknown* CSyntheticSource::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new CSyntheticSource(pUnk, phr, SourceConfig());
}

HRESULT CSyntheticSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // IFileSourceFilter is offered alongside the base interfaces; Load only records a name and
    // reads nothing.
    if (riid == IID_IFileSourceFilter) {
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    }
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSyntheticSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
    CheckPointer(pszFileName, E_POINTER);
    // Only the name is examined. A name containing that text fails, and any other name is accepted
    // and remembered without a file being opened.
    if (std::wstring(pszFileName).find(L"missing") != std::wstring::npos) {
        return HRESULT_FROM_WIN32(2); // a name the tests use for a file that is not there
    }
    CAutoLock lock(&m_cStateLock);
    m_file = pszFileName;
    return S_OK;
}

STDMETHODIMP CSyntheticSource::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    CheckPointer(ppszFileName, E_POINTER);
    CAutoLock lock(&m_cStateLock);
    HRESULT hr = S_OK;
    *ppszFileName = AMGetWideString(m_file.c_str(), &hr);
    if (pmt != nullptr) {
        // The type is zeroed and only the two GUIDs are filled in, so it carries no format block
        // for the caller to free.
        std::memset(pmt, 0, sizeof(*pmt));
        pmt->majortype = m_config.major;
        pmt->subtype = m_config.subtype;
    }
    return hr;
}

// ---- pass-through transform ------------------------------------------------------------------

class CPassThroughInput : public CBaseInputPin {
public:
    CPassThroughInput(CPassThrough* filter, HRESULT* phr)
        : CBaseInputPin(NAME("Pass-through input"), filter, &filter->m_lock, phr, L"In"),
          m_filter(filter) {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        // The major type must match. The subtype is checked only when one is configured, so
        // GUID_NULL means any subtype.
        const TransformConfig& c = m_filter->Config();
        if (*pmt->Type() != c.major) {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        if (c.inSubtype != GUID_NULL && *pmt->Subtype() != c.inSubtype) {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        return S_OK;
    }
    STDMETHODIMP Receive(IMediaSample* pSample) override {
        // The stream lock orders Receive against EndOfStream, so an end of stream cannot overtake
        // a sample being copied. Any base result other than S_OK, S_FALSE while flushing included,
        // returns without output.
        CAutoLock lock(&m_filter->m_streamLock);
        HRESULT hr = CBaseInputPin::Receive(pSample);
        if (hr != S_OK) {
            return hr;
        }
        return m_filter->Process(pSample);
    }
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

private:
    CPassThrough* m_filter;
};

class CPassThroughOutput : public CBaseOutputPin {
public:
    CPassThroughOutput(CPassThrough* filter, HRESULT* phr)
        : CBaseOutputPin(NAME("Pass-through output"), filter, &filter->m_lock, phr, L"Out"),
          m_filter(filter) {
        // CPosPassThru passes seeking calls upstream of the given input pin. GetPin(0) needs the
        // input already built, which is why the filter's constructor creates the input first.
        HRESULT hr = S_OK;
        m_position =
            new CPosPassThru(NAME("Pass-through seeking"), GetOwner(), &hr, filter->GetPin(0));
        m_position->NonDelegatingAddRef();
    }
    ~CPassThroughOutput() override { m_position->NonDelegatingRelease(); }

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMediaSeeking) {
            return m_position->NonDelegatingQueryInterface(riid, ppv);
        }
        return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
    }
    // The output offers the input's type (with the configured subtype) once the input has one.
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override {
        if (iPosition < 0) {
            return E_INVALIDARG;
        }
        CPassThroughInput* in = m_filter->Input();
        // Nothing is offered until the input is connected, and CheckMediaType then refuses
        // everything, so the output cannot connect before the input.
        if (iPosition > 0 || !in->IsConnected()) {
            return VFW_S_NO_MORE_ITEMS;
        }
        *pmt = in->CurrentMediaType();
        if (m_filter->Config().outSubtype != GUID_NULL) {
            pmt->SetSubtype(&m_filter->Config().outSubtype);
        }
        return S_OK;
    }
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        // The offered type is the reference: only its major type and subtype must match.
        CMediaType mine;
        if (GetMediaType(0, &mine) != S_OK) {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        return *pmt->Type() == *mine.Type() && *pmt->Subtype() == *mine.Subtype()
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override {
        // The buffer size is the largest of 1, the input allocator's buffer and the input type's
        // sample size. CMediaType reports 0 for variable-size types, hence the floor of 1.
        LONG size = 1;
        IMemAllocator* inAlloc = m_filter->Input()->Allocator();
        ALLOCATOR_PROPERTIES inProps{};
        if (inAlloc != nullptr && SUCCEEDED(inAlloc->GetProperties(&inProps))) {
            size = std::max<LONG>(size, inProps.cbBuffer);
        }
        size = std::max<LONG>(
            size, static_cast<LONG>(m_filter->Input()->CurrentMediaType().GetSampleSize()));
        pRequest->cBuffers = std::max<LONG>(pRequest->cBuffers, 2);
        pRequest->cbBuffer = std::max<LONG>(pRequest->cbBuffer, size);
        ALLOCATOR_PROPERTIES actual{};
        // The actual sizes are not checked; Process truncates each copy to the output buffer's
        // size instead.
        return pAlloc->SetProperties(pRequest, &actual);
    }

private:
    CPassThrough* m_filter;
    CPosPassThru* m_position = nullptr;
};

STDMETHODIMP CPassThroughInput::EndOfStream() {
    CAutoLock lock(&m_filter->m_streamLock);
    // CheckStreaming refuses an end of stream while flushing or when not streaming, so none is
    // passed on after a flush has begun.
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) {
        return hr;
    }
    return m_filter->Output()->DeliverEndOfStream();
}

STDMETHODIMP CPassThroughInput::BeginFlush() {
    // The base flush is started first, so Receive refuses from then on; the downstream flush then
    // releases any delivery blocked there.
    CAutoLock lock(&m_filter->m_lock);
    CBaseInputPin::BeginFlush();
    return m_filter->Output()->DeliverBeginFlush();
}

STDMETHODIMP CPassThroughInput::EndFlush() {
    CAutoLock lock(&m_filter->m_lock);
    // Downstream ends its flush before the input accepts samples again, so no new sample reaches a
    // pin that is still flushing.
    m_filter->Output()->DeliverEndFlush();
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CPassThroughInput::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                           double dRate) {
    // The base records the segment, and it is then passed on unchanged.
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_filter->Output()->DeliverNewSegment(tStart, tStop, dRate);
}

CPassThrough::CPassThrough(LPUNKNOWN pUnk, HRESULT* phr, const TransformConfig& config,
                           const CLSID& clsid)
    : CBaseFilter(NAME("Pass-through"), pUnk, &m_lock, clsid), m_config(config) {
    // The input is created before the output, whose constructor looks up pin 0.
    m_input = new CPassThroughInput(this, phr);
    m_output = new CPassThroughOutput(this, phr);
}

CPassThrough::~CPassThrough() {
    // The output is deleted first, since its seeking object was built over the input pin.
    delete m_output;
    delete m_input;
}

CBasePin* CPassThrough::GetPin(int n) {
    if (n == 0) {
        return m_input;
    }
    return n == 1 ? m_output : nullptr;
}

HRESULT CPassThrough::Process(IMediaSample* pSample) {
    IMediaSample* out = nullptr;
    // GetDeliveryBuffer waits for a free output buffer, and any failure becomes the result of
    // Receive.
    HRESULT hr = m_output->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) {
        return hr;
    }
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    pSample->GetPointer(&src);
    out->GetPointer(&dst);
    // If the input sample is larger than the output buffer, only what fits is copied.
    LONG length = std::min(pSample->GetActualDataLength(), out->GetSize());
    std::memcpy(dst, src, static_cast<size_t>(length));
    out->SetActualDataLength(length);
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // Times and media times are copied only when the input sample has them.
    if (SUCCEEDED(pSample->GetTime(&start, &stop))) {
        out->SetTime(&start, &stop);
    }
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    if (SUCCEEDED(pSample->GetMediaTime(&mediaStart, &mediaStop))) {
        out->SetMediaTime(&mediaStart, &mediaStop);
    }
    out->SetSyncPoint(pSample->IsSyncPoint() == S_OK);
    out->SetDiscontinuity(pSample->IsDiscontinuity() == S_OK);
    out->SetPreroll(pSample->IsPreroll() == S_OK);
    hr = m_output->Deliver(out);
    // The reference from GetDeliveryBuffer is dropped whatever Deliver returned.
    out->Release();
    // The count rises even when delivery failed.
    ++m_processed;
    return hr;
}

// ---- recording renderer ----------------------------------------------------------------------

CRecordingRenderer::CRecordingRenderer(LPUNKNOWN pUnk, HRESULT* phr, const RendererConfig& config,
                                       const CLSID& clsid)
    : CBaseRenderer(clsid, NAME("Recording renderer"), pUnk, phr), m_config(config) {}

CRecordingRenderer::~CRecordingRenderer() = default;

HRESULT CRecordingRenderer::CheckMediaType(const CMediaType* pmt) {
    // The same rule as the pass-through input: the major type must match, and the subtype only
    // when one is configured.
    if (*pmt->Type() != m_config.major) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (m_config.subtype != GUID_NULL && *pmt->Subtype() != m_config.subtype) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT CRecordingRenderer::ShouldDrawSampleNow(IMediaSample* pMediaSample,
                                                REFERENCE_TIME* ptrStart, REFERENCE_TIME* ptrEnd) {
    // S_OK makes the base render the sample at once without waiting on the clock; otherwise the
    // base decides from the sample times.
    if (m_config.renderOnArrival) {
        return S_OK;
    }
    return CBaseRenderer::ShouldDrawSampleNow(pMediaSample, ptrStart, ptrEnd);
}

HRESULT CRecordingRenderer::DoRenderSample(IMediaSample* pMediaSample) {
    {
        // When blocked, the render marks itself as waiting and announces it, so WaitUntilBlocked
        // returns, and then holds the sample until Unblock.
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_blocked) {
            m_waiting = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_blocked; });
            m_waiting = false;
        }
    }
    // Preroll samples are dropped without a record, but their discontinuity flag is carried to the
    // next recorded sample so a test still sees where continuity broke.
    if (m_config.dropPreroll && pMediaSample->IsPreroll() == S_OK) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pendingDiscontinuity = m_pendingDiscontinuity || pMediaSample->IsDiscontinuity() == S_OK;
        return S_OK;
    }
    RenderRecord r;
    BYTE* data = nullptr;
    pMediaSample->GetPointer(&data);
    r.length = pMediaSample->GetActualDataLength();
    // The frame number is read from the first bytes, where FillBuffer puts it; a shorter sample
    // keeps the record's default.
    if (r.length >= 4) {
        std::memcpy(&r.frame, data, sizeof(r.frame));
    }
    r.hasTime = SUCCEEDED(pMediaSample->GetTime(&r.start, &r.stop));
    r.discontinuity = pMediaSample->IsDiscontinuity() == S_OK;
    r.syncPoint = pMediaSample->IsSyncPoint() == S_OK;
    CRefTime now;
    // StreamTime fails when the filter has no clock, leaving hasStreamTime false.
    if (SUCCEEDED(StreamTime(now))) {
        r.hasStreamTime = true;
        r.streamTime = now;
    }
    // The segment start that NewSegment last gave the input pin.
    r.segmentStart = m_pInputPin->CurrentStartTime();
    std::lock_guard<std::mutex> lock(m_mutex);
    r.discontinuity = r.discontinuity || m_pendingDiscontinuity;
    m_pendingDiscontinuity = false;
    // The flush count at render time tells a test which flush a sample came after.
    r.flushes = m_flushes;
    // Data is kept only while fewer than keepData records exist: with keepData 2 the third record
    // has a length but no bytes.
    if (m_records.size() < m_config.keepData && data != nullptr && r.length > 0) {
        r.data.assign(data, data + r.length);
    }
    m_records.push_back(std::move(r));
    // Wakes WaitForRecords and WaitUntilBlocked so they recheck their conditions.
    m_changed.notify_all();
    return S_OK;
}

HRESULT CRecordingRenderer::BeginFlush() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_flushes;
        // A pending discontinuity from preroll dropped before the flush no longer precedes
        // anything, so it is cleared.
        m_pendingDiscontinuity = false;
    }
    return CBaseRenderer::BeginFlush();
}

int CRecordingRenderer::Flushes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flushes;
}

HRESULT CRecordingRenderer::EndOfStream() {
    ++m_endOfStreams;
    return CBaseRenderer::EndOfStream();
}

// The base calls OnWaitStart when it starts waiting on the clock for a sample's time; tests wait
// on this count to know a sample is being held there.
void CRecordingRenderer::OnWaitStart() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_waits;
    m_changed.notify_all();
}

bool CRecordingRenderer::WaitForWaits(LONG count, DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // wait_for with a predicate checks it first and returns its final value, so a count already
    // reached returns true at once, and false means the timeout passed first.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_waits >= count; });
}

HRESULT CRecordingRenderer::OnStartStreaming() {
    ++m_streamStarts;
    return S_OK;
}

std::vector<RenderRecord> CRecordingRenderer::Records() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy taken under the mutex, so a test can inspect it while rendering goes on.
    return m_records;
}

void CRecordingRenderer::ClearRecords() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}

bool CRecordingRenderer::WaitForRecords(size_t count, DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_records.size() >= count; });
}

void CRecordingRenderer::Block() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only renders that reach the gate afterwards are held; one already past it is still recorded.
    m_blocked = true;
}

void CRecordingRenderer::Unblock() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blocked = false;
    m_changed.notify_all();
}

bool CRecordingRenderer::WaitUntilBlocked(DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // True once a render is held at the gate; the flag clears when that render is released.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_waiting; });
}

// ---- helpers ---------------------------------------------------------------------------------

IBaseFilter* AsFilter(CBaseFilter* filter) {
    // The static_cast selects the filter's IBaseFilter base.
    return static_cast<IBaseFilter*>(filter);
}

// The index counts only pins of the wanted direction, so output index 0 is the first output even
// when inputs come first. Null is returned when there are too few, and every pin not returned is
// released.
IPin* PinOf(IBaseFilter* filter, PIN_DIRECTION dir, int index) {
    IEnumPins* e = nullptr;
    filter->EnumPins(&e);
    IPin* pin = nullptr;
    IPin* found = nullptr;
    int n = 0;
    while (found == nullptr && e->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == dir && n++ == index) {
            found = pin;
        } else {
            pin->Release();
        }
    }
    e->Release();
    return found; // AddRef'd
}
