/*
 * Two push-source filters, each with one CPushPin subclass. The base class's streaming thread
 * calls FillBuffer, which polls the SDK through the subclass's Read until a frame arrives or a
 * stop or exit request is pending. Each sample is stamped with the SDK's time plus one 40 ms
 * period. DecideBufferSize asks for one buffer of SampleBytes, read from the connected format. The
 * filters' interface setters forward to the pin, which stores values under the filter's state
 * lock; FillBuffer snapshots them before each request.
 */
#include "PushSource.h"

#include "os/thread.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace pushsource {
namespace {

// 400000 units of 100 ns are 40 ms. The video pin uses it as AvgTimePerFrame, and both pins use it
// as the gap between a sample's start and stop.
constexpr REFERENCE_TIME kFramePeriod = 400000; // one 25 fps frame, for both pins
constexpr unsigned int kMaxWidth = 1920;
constexpr unsigned int kMaxHeight = 1080;
// The wait before asking again when the SDK had no frame.
constexpr DWORD kRetryMs = 2;

} // namespace

// ---- CPushPin --------------------------------------------------------------------------------

CPushPin::CPushPin(HRESULT* phr, CSource* filter) : CSourceStream("Out", phr, filter, L"Out") {}

// Each pass copies m_Frame and the card under the lock, points the copy at the sample's memory and
// lets Read fill it; a nonzero result counts as a frame.
HRESULT CPushPin::FillBuffer(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    BYTE* data = nullptr;
    HRESULT hr = pSample->GetPointer(&data);
    if (FAILED(hr)) {
        return hr;
    }
    const LONG capacity = pSample->GetSize();
    while (true) {
        // The lock covers our members only: a stop must not wait for the SDK.
        MediaFrame frame;
        unsigned int card = 0;
        {
            CAutoLock lock(StateLock());
            frame = m_Frame;
            card = static_cast<unsigned int>(m_nCardNumber);
        }
        frame.pBuffer = data;
        frame.nSize = capacity;
        PictureSize(&frame.nPictureWidth, &frame.nPictureHeight);
        // The SDK gets the sample's own size, so it never writes past the sample.
        if (Read(&frame, static_cast<unsigned int>(std::max<LONG>(capacity, 0)), card) != 0) {
            REFERENCE_TIME start = frame.rtTimeStamp;
            REFERENCE_TIME stop = start + kFramePeriod;
            LONG length = 0;
            {
                CAutoLock lock(StateLock());
                // Keeping the SDK's time stamp in m_Frame means the next request starts from a
                // copy that carries it.
                m_Frame.rtTimeStamp = frame.rtTimeStamp;
                m_rtSampleStart = start;
                m_rtSampleStop = stop;
                // The delivered length is the negotiated sample size, capped by the sample's
                // capacity, whatever amount the SDK wrote.
                length = std::min(m_lBufferSize, capacity);
            }
            pSample->SetTime(&start, &stop);
            pSample->SetSyncPoint(TRUE);
            pSample->SetActualDataLength(length);
            return S_OK;
        }
        // No frame: nothing goes out (an old picture with old times would repeat). Ask again
        // until the pin is being stopped.
        Command command;
        // S_FALSE makes the base class's loop deliver end of stream. Any other pending command, or
        // none, leads to another try after kRetryMs.
        if (CheckRequest(&command) && (command == CMD_STOP || command == CMD_EXIT)) {
            return S_FALSE;
        }
        os::Sleep(kRetryMs);
    }
}

// Asks for one buffer of exactly one sample. m_lBufferSize is stored before the allocator answers,
// and a buffer smaller than requested returns E_FAIL. Without a format SampleBytes gives 0, so a
// zero-size buffer is requested.
HRESULT CPushPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    CAutoLock lock(StateLock());
    const LONG size = SampleBytes();
    pRequest->cBuffers = 1;
    pRequest->cbBuffer = size;
    if (pRequest->cbAlign <= 0) {
        pRequest->cbAlign = 1;
    }
    m_lBufferSize = size;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    return actual.cbBuffer < size ? E_FAIL : S_OK;
}

HRESULT CPushPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    // Any size or rate: the format is not read.
    if (*pmt->Type() != Major() || *pmt->Subtype() != Subtype()) {
        return E_INVALIDARG;
    }
    return S_OK;
}

// DecideBufferSize reads the current type through SampleBytes under this same lock.
HRESULT CPushPin::SetMediaType(const CMediaType* pmt) {
    CAutoLock lock(StateLock());
    return CSourceStream::SetMediaType(pmt);
}

HRESULT CPushPin::Notify(IBaseFilter*, Quality) {
    return E_FAIL;
}

// A zero size is what the audio pin hands the SDK; the video pin overrides it.
void CPushPin::PictureSize(int* width, int* height) const {
    *width = 0;
    *height = 0;
}

// Each setter takes the state lock, so a value changed while streaming is picked up by the next
// FillBuffer pass.
void CPushPin::SetCardNumber(int card) {
    CAutoLock lock(StateLock());
    m_nCardNumber = card;
}
void CPushPin::SetReserved1(int value) {
    CAutoLock lock(StateLock());
    m_nReserved1 = value;
}
void CPushPin::SetReserved2(int value) {
    CAutoLock lock(StateLock());
    m_nReserved2 = value;
}

// ---- CVideoPushPin ---------------------------------------------------------------------------

CVideoPushPin::CVideoPushPin(HRESULT* phr, CSource* filter) : CPushPin(phr, filter) {}

// Offers exactly one type, at position 0. biSizeImage comes from GetBitmapSize: for the default
// 720 x 576 at 16 bits, rows of 1440 bytes times 576 give 829440 bytes, which also becomes the
// sample size.
HRESULT CVideoPushPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0) {
        return E_INVALIDARG;
    }
    if (iPosition > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    CAutoLock lock(StateLock());
    auto* vi = reinterpret_cast<VIDEOINFO*>(pMediaType->AllocFormatBuffer(sizeof(VIDEOINFO)));
    if (vi == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memset(vi, 0, sizeof(VIDEOINFO));
    vi->AvgTimePerFrame = kFramePeriod;
    vi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vi->bmiHeader.biWidth = static_cast<LONG>(m_uiWidth);
    vi->bmiHeader.biHeight = static_cast<LONG>(m_uiHeight);
    vi->bmiHeader.biPlanes = 1;
    vi->bmiHeader.biBitCount = 16;
    vi->bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
    vi->bmiHeader.biSizeImage = GetBitmapSize(&vi->bmiHeader);
    pMediaType->SetType(&MEDIATYPE_Video);
    pMediaType->SetSubtype(&MEDIASUBTYPE_YUY2);
    pMediaType->SetFormatType(&FORMAT_VideoInfo);
    pMediaType->SetTemporalCompression(FALSE);
    pMediaType->SetSampleSize(vi->bmiHeader.biSizeImage);
    return S_OK;
}

HRESULT CVideoPushPin::SetMediaType(const CMediaType* pmt) {
    CAutoLock lock(StateLock());
    HRESULT hr = CPushPin::SetMediaType(pmt);
    if (FAILED(hr)) {
        return hr;
    }
    // A format block is required because SampleBytes reads biSizeImage from it.
    return pmt->Format() == nullptr ? E_UNEXPECTED : hr;
}

// The check runs before the lock. A new size affects only types offered by later GetMediaType
// calls and the size passed to the SDK, not the type already connected.
HRESULT CVideoPushPin::SetVideoSize(unsigned int width, unsigned int height) {
    if (width == 0 || height == 0 || width > kMaxWidth || height > kMaxHeight) {
        return S_FALSE;
    }
    CAutoLock lock(StateLock());
    m_uiWidth = width;
    m_uiHeight = height;
    return S_OK;
}

int CVideoPushPin::Read(MediaFrame* frame, unsigned int bufferSize, unsigned int card) {
    return Tarnel_Vx7kcast_RecorderGetOneVideoFrame(frame, bufferSize, card);
}

// The sample size is biSizeImage of the connected format, or 0 when the block is missing or
// shorter than VIDEOINFOHEADER.
LONG CVideoPushPin::SampleBytes() const {
    const CMediaType& mt = CurrentMediaType();
    if (mt.Format() == nullptr || mt.FormatLength() < sizeof(VIDEOINFOHEADER)) {
        return 0;
    }
    return static_cast<LONG>(
        reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->bmiHeader.biSizeImage);
}

void CVideoPushPin::PictureSize(int* width, int* height) const {
    CAutoLock lock(m_pFilter->pStateLock());
    *width = static_cast<int>(m_uiWidth);
    *height = static_cast<int>(m_uiHeight);
}

// ---- CAudioPushPin ---------------------------------------------------------------------------

CAudioPushPin::CAudioPushPin(HRESULT* phr, CSource* filter) : CPushPin(phr, filter) {}

// 48000 Hz, 2 channels and 16 bits give 4-byte blocks and 192000 bytes per second; divided by 25,
// each sample holds 7680 bytes, one 40 ms period.
HRESULT CAudioPushPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0) {
        return E_INVALIDARG;
    }
    if (iPosition > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    CAutoLock lock(StateLock());
    auto* wf = reinterpret_cast<WAVEFORMATEX*>(pMediaType->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    if (wf == nullptr) {
        return E_OUTOFMEMORY;
    }
    wf->wFormatTag = WAVE_FORMAT_PCM;
    wf->nChannels = 2;
    wf->nSamplesPerSec = 48000;
    wf->nAvgBytesPerSec = 192000;
    wf->nBlockAlign = 4;
    wf->wBitsPerSample = 16;
    wf->cbSize = 0;
    pMediaType->SetType(&MEDIATYPE_Audio);
    pMediaType->SetSubtype(&MEDIASUBTYPE_PCM);
    pMediaType->SetFormatType(&FORMAT_WaveFormatEx);
    pMediaType->SetTemporalCompression(FALSE);
    pMediaType->SetSampleSize(wf->nAvgBytesPerSec / 25);
    return S_OK;
}

int CAudioPushPin::Read(MediaFrame* frame, unsigned int bufferSize, unsigned int card) {
    return Tarnel_Vx7kcast_RecorderGetOneAudioFrame(frame, bufferSize, card);
}

// Follows the connected rate, not the offered one: 44100 Hz stereo 16-bit gives 176400 / 25 = 7056
// bytes. The format is copied out before it is read.
LONG CAudioPushPin::SampleBytes() const {
    const CMediaType& mt = CurrentMediaType();
    if (mt.Format() == nullptr || mt.FormatLength() < sizeof(WAVEFORMATEX)) {
        return 0;
    }
    WAVEFORMATEX wf;
    std::memcpy(&wf, mt.Format(), sizeof wf);
    return static_cast<LONG>(wf.nAvgBytesPerSec / 25);
}

// ---- filters ---------------------------------------------------------------------------------

CVideoPushSource::CVideoPushSource(LPUNKNOWN pUnk, HRESULT* phr)
    : CSource(nullptr, pUnk, CLSID_TarnelVideoPushSource) {
    // The pin is made without throwing; if it cannot be allocated, the filter stays pinless and
    // *phr reports E_OUTOFMEMORY.
    m_pPin = new (std::nothrow) CVideoPushPin(phr, this);
    if (m_pPin == nullptr && phr != nullptr) {
        *phr = E_OUTOFMEMORY;
    }
}

// The filter deletes the pin it made along with itself.
CVideoPushSource::~CVideoPushSource() {
    delete m_pPin;
}

// An allocation failure returns null with E_OUTOFMEMORY. A failure the constructor reports through
// phr still returns the object, with *phr carrying the failure.
CUnknown* CVideoPushSource::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* filter = new (std::nothrow) CVideoPushSource(pUnk, phr);
    if (filter == nullptr && phr != nullptr) {
        *phr = E_OUTOFMEMORY;
    }
    return filter;
}

// Only IID_ITarnelVideoPushSource is answered here; everything else goes to CSource.
HRESULT CVideoPushSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_ITarnelVideoPushSource) {
        return GetInterface(static_cast<ITarnelVideoPushSource*>(this), ppv);
    }
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

// The setters store through the pin's locked setters and always report S_OK.
HRESULT CVideoPushSource::SetCardNumber(int card) {
    m_pPin->SetCardNumber(card);
    return S_OK;
}
HRESULT CVideoPushSource::SetReserved1(int value) {
    m_pPin->SetReserved1(value);
    return S_OK;
}
HRESULT CVideoPushSource::SetReserved2(int value) {
    m_pPin->SetReserved2(value);
    return S_OK;
}
// The values are discarded.
HRESULT CVideoPushSource::SetReserved3(int, int) {
    return S_OK;
}
// S_FALSE from the pin's range check passes through to the caller unchanged.
HRESULT CVideoPushSource::SetVideoSize(unsigned int width, unsigned int height) {
    return m_pPin->SetVideoSize(width, height);
}

CAudioPushSource::CAudioPushSource(LPUNKNOWN pUnk, HRESULT* phr)
    : CSource(nullptr, pUnk, CLSID_TarnelAudioPushSource) {
    m_pPin = new (std::nothrow) CAudioPushPin(phr, this);
    if (m_pPin == nullptr && phr != nullptr) {
        *phr = E_OUTOFMEMORY;
    }
}

CAudioPushSource::~CAudioPushSource() {
    delete m_pPin;
}

// Follows the same creation path as the video filter: null with E_OUTOFMEMORY only when the object
// itself cannot be allocated.
CUnknown* CAudioPushSource::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* filter = new (std::nothrow) CAudioPushSource(pUnk, phr);
    if (filter == nullptr && phr != nullptr) {
        *phr = E_OUTOFMEMORY;
    }
    return filter;
}

HRESULT CAudioPushSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_ITarnelAudioPushSource) {
        return GetInterface(static_cast<ITarnelAudioPushSource*>(this), ppv);
    }
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

// The audio setters forward like the video ones and always return S_OK; SetReserved3 ignores its
// values.
HRESULT CAudioPushSource::SetCardNumber(int card) {
    m_pPin->SetCardNumber(card);
    return S_OK;
}
HRESULT CAudioPushSource::SetReserved1(int value) {
    m_pPin->SetReserved1(value);
    return S_OK;
}
HRESULT CAudioPushSource::SetReserved2(int value) {
    m_pPin->SetReserved2(value);
    return S_OK;
}
HRESULT CAudioPushSource::SetReserved3(int, int) {
    return S_OK;
}

} // namespace pushsource
