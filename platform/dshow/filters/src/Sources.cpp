/*
 * Implements three DirectShow filters on the base classes: a file source whose one output pin
 * serves the loaded file's bytes through IAsyncReader, an audio renderer that accepts PCM or float
 * audio and discards each sample when it falls due, and a synthetic capture filter whose pin
 * generates packed 4:2:2 test pictures. The async pin reads through the filter's file_ and type_,
 * which Load sets once under the filter's lock_. Queued read requests sit in a deque guarded by
 * the pin's own mutex, and a condition variable wakes WaitForNext when a request arrives or a
 * flush begins. The capture pin keeps the size chosen by SetFormat under formatLock_. GetMediaType
 * and CheckMediaType follow that size, and each start of play resets frame_.
 */
#include "Sources.h"

#include "MediaTypes.h"
#include "dsmedia/Sniff.h"

#include <algorithm>
#include <cstring>

namespace dsfilters {

// ---- file source -------------------------------------------------------------------------------

CAsyncOutputPin::CAsyncOutputPin(CFileSource* filter, CCritSec* lock, HRESULT* phr)
    : CBasePin(NAME("file source output"), filter, lock, phr, L"Output", PINDIR_OUTPUT),
      filter_(filter) {}

// IAsyncReader is answered by the pin itself; every other interface goes to CBasePin.
HRESULT CAsyncOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAsyncReader) {
        return GetInterface(static_cast<IAsyncReader*>(this), ppv);
    }
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAsyncOutputPin::CheckMediaType(const CMediaType* pmt) {
    // Taken because Load can set file_ and type_ on another thread.
    CAutoLock lock(&filter_->lock_);
    // Before Load, every type is refused, whatever its subtype.
    if (!filter_->file_ || pmt->majortype != MEDIATYPE_Stream) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The file's own subtype, or none (a reader that looks at the bytes itself).
    return pmt->subtype == filter_->type_.subtype || pmt->subtype == GUID_NULL ? S_OK : S_FALSE;
}

// At most one type is offered: position 0 is the loaded file's type_. A negative position is an
// error, and a position of 1 or more, or an unloaded filter, ends the list.
HRESULT CAsyncOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CAutoLock lock(&filter_->lock_);
    if (iPosition < 0) {
        return E_INVALIDARG;
    }
    if (!filter_->file_ || iPosition > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    *pMediaType = filter_->type_;
    return S_OK;
}

// Refuses any connection until a file is loaded.
HRESULT CAsyncOutputPin::CheckConnect(IPin* pPin) {
    CAutoLock lock(&filter_->lock_);
    if (!filter_->file_) {
        return VFW_E_NOT_FOUND; // nothing loaded
    }
    return CBasePin::CheckConnect(pPin);
}

// Tries the caller's allocator first. If none is given or it rejects the properties, a new
// CMemAllocator is made instead. Whichever is returned carries a reference for the caller.
STDMETHODIMP CAsyncOutputPin::RequestAllocator(IMemAllocator* pPreferred,
                                               ALLOCATOR_PROPERTIES* pProps,
                                               IMemAllocator** ppActual) {
    CheckPointer(pProps, E_POINTER);
    CheckPointer(ppActual, E_POINTER);
    *ppActual = nullptr;
    ALLOCATOR_PROPERTIES want = *pProps;
    // A request that left the alignment at 0 still asks for 1.
    want.cbAlign = std::max<LONG>(want.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    if (pPreferred != nullptr && SUCCEEDED(pPreferred->SetProperties(&want, &actual))) {
        pPreferred->AddRef();
        *ppActual = pPreferred;
        return S_OK;
    }
    HRESULT hr = S_OK;
    auto* allocator = new CMemAllocator(NAME("file source allocator"), nullptr, &hr);
    // The reference taken here goes to the caller on success; on failure, releasing it drops the
    // allocator.
    allocator->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) {
        hr = allocator->SetProperties(&want, &actual);
    }
    if (FAILED(hr)) {
        allocator->NonDelegatingRelease();
        return hr;
    }
    *ppActual = allocator;
    return S_OK;
}

// The sample's start and stop times carry byte offsets scaled by UNITS. For example, start
// 20,000,000 and stop 60,000,000 read 4 bytes from offset 2. The length must fit the sample's
// buffer.
HRESULT CAsyncOutputPin::ReadInto(IMediaSample* sample) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    if (FAILED(sample->GetTime(&start, &stop))) {
        return E_INVALIDARG;
    }
    LONGLONG position = start / UNITS;
    LONG length = static_cast<LONG>((stop - start) / UNITS);
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    if (length < 0 || length > sample->GetSize() || buffer == nullptr) {
        return E_INVALIDARG;
    }
    std::int64_t n = filter_->file_->Read(position, static_cast<std::size_t>(length), buffer);
    if (n < 0) {
        return E_FAIL;
    }
    // A short read at the end of the file is reported through the actual length: asking 4096 bytes
    // with 1000 left sets 1000 and returns S_FALSE.
    sample->SetActualDataLength(static_cast<LONG>(n));
    return n == length ? S_OK : S_FALSE;
}

// Only queues the sample; the file is read later, in WaitForNext, on the thread that waits. The
// AddRef keeps the sample alive while it sits in the queue. Requests are refused while flushing.
STDMETHODIMP CAsyncOutputPin::Request(IMediaSample* pSample, DWORD_PTR dwUser) {
    CheckPointer(pSample, E_POINTER);
    std::lock_guard<std::mutex> guard(mutex_);
    if (flushing_) {
        return VFW_E_WRONG_STATE;
    }
    pSample->AddRef();
    requests_.emplace_back(pSample, dwUser);
    changed_.notify_all();
    return S_OK;
}

// Returns requests in the order they were made. Waits up to dwTimeout ms, or without limit for the
// infinite value, until a request is queued or a flush begins.
STDMETHODIMP CAsyncOutputPin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample,
                                          DWORD_PTR* pdwUser) {
    CheckPointer(ppSample, E_POINTER);
    *ppSample = nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [&] { return flushing_ || !requests_.empty(); };
    if (dwTimeout == os::INFINITE) {
        changed_.wait(lock, ready);
    } else if (!changed_.wait_for(lock, std::chrono::milliseconds(dwTimeout), ready)) {
        return VFW_E_TIMEOUT;
    }
    // A flush with nothing queued returns no sample.
    if (requests_.empty()) {
        return VFW_E_WRONG_STATE; // flushing
    }
    auto [sample, user] = requests_.front();
    requests_.pop_front();
    // Read under the mutex so the decision below matches the state at the time of the pop.
    const bool flushing = flushing_;
    // The file read happens after unlocking, so Request and BeginFlush are not held up by I/O.
    lock.unlock();
    *ppSample = sample; // the reference taken by Request goes to the caller
    if (pdwUser != nullptr) {
        *pdwUser = user;
    }
    // During a flush, queued samples still come back with their user value, but unread and with an
    // error, so the caller can release them.
    if (flushing) {
        return VFW_E_WRONG_STATE;
    }
    return ReadInto(sample);
}

// Reads at once on the caller's thread, using the same time-to-byte mapping as ReadInto. It
// bypasses the queue and the flush state.
STDMETHODIMP CAsyncOutputPin::SyncReadAligned(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    return ReadInto(pSample);
}

// Reads into a plain caller buffer with no alignment rule. A negative position or length is
// rejected, and a short read gives S_FALSE.
STDMETHODIMP CAsyncOutputPin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
    CheckPointer(pBuffer, E_POINTER);
    if (llPosition < 0 || lLength < 0) {
        return E_INVALIDARG;
    }
    std::int64_t n = filter_->file_->Read(llPosition, static_cast<std::size_t>(lLength), pBuffer);
    if (n < 0) {
        return E_FAIL;
    }
    return n == lLength ? S_OK : S_FALSE;
}

// The whole file counts as available at once, so both totals are the file size.
STDMETHODIMP CAsyncOutputPin::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    CheckPointer(pTotal, E_POINTER);
    CheckPointer(pAvailable, E_POINTER);
    if (!filter_->file_) {
        return E_UNEXPECTED;
    }
    *pTotal = *pAvailable = filter_->file_->Size();
    return S_OK;
}

// Wakes every waiter so a blocked WaitForNext returns. Request is refused until EndFlush.
STDMETHODIMP CAsyncOutputPin::BeginFlush() {
    std::lock_guard<std::mutex> guard(mutex_);
    flushing_ = true;
    changed_.notify_all();
    return S_OK;
}

// Samples still queued stay queued, and later WaitForNext calls read them as usual.
STDMETHODIMP CAsyncOutputPin::EndFlush() {
    std::lock_guard<std::mutex> guard(mutex_);
    flushing_ = false;
    return S_OK;
}

// The constructor reports failure through phr; a failed object is deleted here and null is
// returned.
CUnknown* CFileSource::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    auto* filter = new CFileSource(outer, phr);
    if (FAILED(*phr)) {
        delete filter;
        return nullptr;
    }
    return filter;
}

// The pin shares the filter's lock_ and is created only if the base filter was built.
CFileSource::CFileSource(LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(NAME("file source"), outer, &lock_, CLSID_AsyncReader, phr) {
    if (SUCCEEDED(*phr)) {
        output_ = new CAsyncOutputPin(this, &lock_, phr);
    }
}

// The filter owns its one pin.
CFileSource::~CFileSource() {
    delete output_;
}

HRESULT CFileSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IFileSourceFilter) {
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CFileSource::GetPinCount() {
    return 1;
}

// Index 0 is the only pin; any other index gives null.
CBasePin* CFileSource::GetPin(int n) {
    return n == 0 ? output_ : nullptr;
}

// A file can be loaded once per filter. The name is converted to UTF-8 for opening. The file is
// opened even when the caller supplies a type.
STDMETHODIMP CFileSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pszFileName, E_POINTER);
    CAutoLock lock(&lock_);
    if (file_) {
        return E_UNEXPECTED;
    }
    std::wstring name(pszFileName);
    auto file = dsmedia::FileByteSource::Open(com::ToUtf8(name));
    if (!file) {
        return HRESULT_FROM_WIN32(2); // ERROR_FILE_NOT_FOUND
    }
    CMediaType type;
    type.SetType(&MEDIATYPE_Stream);
    type.SetSubtype(&GUID_NULL);
    // A type from the caller replaces the whole default, including its major type.
    if (pmt != nullptr) {
        type = *pmt;
    } else {
        std::uint8_t head[dsmedia::kSniffBytes] = {};
        std::int64_t n = file->Read(0, sizeof head, head);
        // A failed or empty read is sniffed as zero bytes rather than a negative count.
        switch (dsmedia::SniffContent(head, n > 0 ? static_cast<std::size_t>(n) : 0)) {
        case dsmedia::SniffedContent::Mpeg1VideoCD:
            type.SetSubtype(&MEDIASUBTYPE_MPEG1VideoCD);
            break;
        case dsmedia::SniffedContent::Mpeg1System:
            type.SetSubtype(&MEDIASUBTYPE_MPEG1System);
            break;
        case dsmedia::SniffedContent::Mpeg1Video:
            type.SetSubtype(&MEDIASUBTYPE_MPEG1Video);
            break;
        case dsmedia::SniffedContent::Mpeg2Program:
            type.SetSubtype(&MEDIASUBTYPE_MPEG2_PROGRAM);
            break;
        case dsmedia::SniffedContent::Mp4:
            type.SetSubtype(&MEDIASUBTYPE_MP4);
            break;
        case dsmedia::SniffedContent::None:
            break;
        }
    }
    // All state is committed together at the end, so an earlier failure leaves the filter
    // unloaded.
    file_ = std::move(file);
    fileName_ = name;
    type_ = type;
    return S_OK;
}

// The name is returned in task memory that the caller frees with CoTaskMemFree. With nothing
// loaded, the result is E_FAIL and a null name.
STDMETHODIMP CFileSource::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    CheckPointer(ppszFileName, E_POINTER);
    CAutoLock lock(&lock_);
    *ppszFileName = nullptr;
    if (!file_) {
        return E_FAIL;
    }
    // Includes the terminator: a 5-character name takes 6 WCHARs.
    const std::size_t bytes = (fileName_.size() + 1) * sizeof(WCHAR);
    *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (*ppszFileName == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*ppszFileName, fileName_.c_str(), bytes);
    if (pmt != nullptr) {
        HRESULT hr = CopyMediaType(pmt, &type_);
        if (FAILED(hr)) {
            // If the type copy fails, the name is freed, so the caller is left owning nothing.
            CoTaskMemFree(*ppszFileName);
            *ppszFileName = nullptr;
            return hr;
        }
    }
    return S_OK;
}

// ---- audio renderer ----------------------------------------------------------------------------

CUnknown* CAudioRendererFilter::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    // Same construction pattern as the file source: a failed object is deleted and null is
    // returned.
    auto* filter = new CAudioRendererFilter(outer, phr);
    if (FAILED(*phr)) {
        delete filter;
        return nullptr;
    }
    return filter;
}

CAudioRendererFilter::CAudioRendererFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseRenderer(CLSID_AudioRender, NAME("audio renderer"), outer, phr) {}

HRESULT CAudioRendererFilter::CheckMediaType(const CMediaType* pmt) {
    // The format block must hold at least WAVEFORMATEX without its trailing two-byte cbSize field.
    if (pmt->majortype != MEDIATYPE_Audio || pmt->formattype != FORMAT_WaveFormatEx ||
        pmt->pbFormat == nullptr || pmt->cbFormat < sizeof(WAVEFORMATEX) - 2) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    WAVEFORMATEX wf{};
    // Copies at most sizeof wf, so a longer (extensible) format is truncated. A shorter one leaves
    // cbSize at zero.
    std::memcpy(&wf, pmt->pbFormat, std::min<std::size_t>(pmt->cbFormat, sizeof wf));
    // Integer PCM needs the PCM tag and 8 or 16 bits per sample. Float needs only the subtype and
    // 32 bits; its format tag is not checked.
    const bool pcm = pmt->subtype == MEDIASUBTYPE_PCM && wf.wFormatTag == WAVE_FORMAT_PCM &&
                     (wf.wBitsPerSample == 8 || wf.wBitsPerSample == 16);
    const bool flt = pmt->subtype == MEDIASUBTYPE_IEEE_FLOAT && wf.wBitsPerSample == 32;
    // Also requires 1 to 8 channels and a non-zero sample rate.
    if ((!pcm && !flt) || wf.nChannels == 0 || wf.nChannels > 8 || wf.nSamplesPerSec == 0) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT CAudioRendererFilter::DoRenderSample(IMediaSample*) {
    // The sample's time has come: with no device to play it on, it is done (preroll data, before
    // the position, would not be played either).
    return S_OK;
}

// ---- capture device ----------------------------------------------------------------------------

namespace {

// Two LONGs, laid out like SIZE.
struct SizeRecord {
    LONG cx;
    LONG cy;
};

// The capability record of IAMStreamConfig for video.
struct VideoStreamCaps {
    GUID guid;
    ULONG VideoStandard;
    SizeRecord InputSize;
    SizeRecord MinCroppingSize;
    SizeRecord MaxCroppingSize;
    int CropGranularityX;
    int CropGranularityY;
    int CropAlignX;
    int CropAlignY;
    SizeRecord MinOutputSize;
    SizeRecord MaxOutputSize;
    int OutputGranularityX;
    int OutputGranularityY;
    int StretchTapsX;
    int StretchTapsY;
    int ShrinkTapsX;
    int ShrinkTapsY;
    LONGLONG MinFrameInterval;
    LONGLONG MaxFrameInterval;
    LONG MinBitsPerSecond;
    LONG MaxBitsPerSecond;
};
// Holds the record's layout to the 128 bytes that GetNumberOfCapabilities reports and
// GetStreamCaps copies. A padding change would shift every field a caller reads.
static_assert(sizeof(VideoStreamCaps) == 128);

// 400,000 × 100 ns = 40 ms per picture, which is 25 pictures per second.
constexpr REFERENCE_TIME kCapturePeriod = 400000;

CMediaType CaptureType(int width, int height) {
    return Yuy2MediaType(width, height, kCapturePeriod, 0, 0, false, 0);
}

} // namespace

CCapturePin::CCapturePin(HRESULT* phr, CSource* filter)
    : CSourceStream(NAME("capture pin"), phr, filter, L"Capture") {}

HRESULT CCapturePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAMStreamConfig) {
        return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
    }
    if (riid == IID_IKsPropertySet) {
        return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
    }
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

// For example, 720×576 passes, while 721 wide (odd) or 16 high (too small) fail.
bool CCapturePin::ValidSize(int width, int height) {
    return width >= 32 && width <= 1920 && (width & 1) == 0 && height >= 32 && height <= 1088;
}

// The one offered type always reflects the current size, which defaults to 320×240.
HRESULT CCapturePin::GetMediaType(CMediaType* pMediaType) {
    std::lock_guard<std::mutex> guard(formatLock_);
    *pMediaType = CaptureType(width_, height_);
    return S_OK;
}

HRESULT CCapturePin::CheckMediaType(const CMediaType* pMediaType) {
    int width = 0;
    int height = 0;
    if (pMediaType->formattype != FORMAT_VideoInfo || !Yuy2Size(*pMediaType, &width, &height)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    std::lock_guard<std::mutex> guard(formatLock_);
    // Only a type of exactly the current size connects, so SetFormat has to be called before
    // connecting.
    return width == width_ && height == height_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CCapturePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    ALLOCATOR_PROPERTIES want = *pProps;
    // At least 3 buffers, each large enough for one picture of the connected type.
    want.cBuffers = std::max<LONG>(want.cBuffers, 3);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, static_cast<LONG>(m_mt.GetSampleSize()));
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(&want, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    // An allocator that grants smaller buffers than asked is refused, because FillBuffer would
    // then reject every sample.
    return actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

HRESULT CCapturePin::OnThreadStartPlay() {
    // Each run starts again at picture 0, time 0, with a discontinuity.
    frame_ = 0;
    return S_OK;
}

HRESULT CCapturePin::FillBuffer(IMediaSample* pSample) {
    int width = 0;
    int height = 0;
    // The picture size comes from the connected type m_mt, not from width_ and height_.
    if (!Yuy2Size(m_mt, &width, &height)) {
        return E_UNEXPECTED;
    }
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    // Two bytes per pixel: for 320×240 that is 153,600 bytes.
    const LONG size = width * height * 2;
    if (data == nullptr || pSample->GetSize() < size) {
        return E_FAIL;
    }
    // Eight colour bars (Y, U, V at 75 %), then the picture number as 32 blocks of black or white
    // along the top 8 lines, most significant bit first.
    static const BYTE bars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44},
                                    {112, 72, 58},   {84, 184, 198}, {65, 100, 212},
                                    {35, 212, 114},  {16, 128, 128}};
    const std::uint32_t number = static_cast<std::uint32_t>(frame_);
    for (int y = 0; y < height; ++y) {
        // Rows are packed with no padding between them.
        BYTE* line = data + static_cast<std::ptrdiff_t>(y) * width * 2;
        // Each step writes one Y0 U Y1 V group for two pixels. Widths are even, so x+1 stays
        // inside the row.
        for (int x = 0; x < width; x += 2) {
            // Picks the bar from the horizontal position: at width 320, x = 40 gives bar 1.
            const BYTE* c = bars[x * 8 / width];
            BYTE luma = c[0];
            if (y < 8) {
                // Across the top 8 lines, bit 31 is at the left. At width 320, each bit spans 10
                // pixels.
                int bit = 31 - x * 32 / width;
                luma = (number >> bit) & 1 ? 235 : 16;
            }
            line[x * 2] = luma;
            line[x * 2 + 1] = y < 8 ? 128 : c[1];
            line[x * 2 + 2] = luma;
            line[x * 2 + 3] = y < 8 ? 128 : c[2];
        }
    }
    pSample->SetActualDataLength(size);
    // Picture n spans n×40 ms to (n+1)×40 ms: picture 3 runs from 1,200,000 to 1,600,000.
    REFERENCE_TIME start = frame_ * kCapturePeriod;
    REFERENCE_TIME stop = start + kCapturePeriod;
    pSample->SetTime(&start, &stop);
    pSample->SetSyncPoint(TRUE);
    // Every picture is a sync point; only the first one of a run is a discontinuity.
    pSample->SetDiscontinuity(frame_ == 0 ? TRUE : FALSE);
    ++frame_;
    return S_OK;
}

// The type is checked before any lock is taken. The filter lock and then formatLock_ are held
// while the size is changed. A connected pin keeps its size.
STDMETHODIMP CCapturePin::SetFormat(AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    int width = 0;
    int height = 0;
    if (pmt->formattype != FORMAT_VideoInfo || !Yuy2Size(*pmt, &width, &height) ||
        !ValidSize(width, height)) {
        return VFW_E_INVALIDMEDIATYPE;
    }
    CAutoLock lock(m_pLock);
    if (IsConnected()) {
        return VFW_E_ALREADY_CONNECTED;
    }
    std::lock_guard<std::mutex> guard(formatLock_);
    width_ = width;
    height_ = height;
    return S_OK;
}

// Returns a new copy of the current type that the caller must free.
STDMETHODIMP CCapturePin::GetFormat(AM_MEDIA_TYPE** ppmt) {
    CheckPointer(ppmt, E_POINTER);
    CMediaType mt;
    GetMediaType(&mt);
    *ppmt = CreateMediaType(&mt);
    return *ppmt != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CCapturePin::GetNumberOfCapabilities(int* piCount, int* piSize) {
    CheckPointer(piCount, E_POINTER);
    CheckPointer(piSize, E_POINTER);
    *piCount = 1;
    *piSize = sizeof(VideoStreamCaps);
    return S_OK;
}

// Only index 0 exists: a positive index gives S_FALSE and a negative one gives E_INVALIDARG. ppmt
// gets the current format, not a range.
STDMETHODIMP CCapturePin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) {
    CheckPointer(ppmt, E_POINTER);
    CheckPointer(pSCC, E_POINTER);
    if (iIndex != 0) {
        return iIndex < 0 ? E_INVALIDARG : S_FALSE;
    }
    HRESULT hr = GetFormat(ppmt);
    if (FAILED(hr)) {
        return hr;
    }
    VideoStreamCaps caps{};
    caps.guid = FORMAT_VideoInfo;
    caps.InputSize = {720, 576};
    // Cropping is fixed to the 720×576 input.
    caps.MinCroppingSize = caps.MaxCroppingSize = caps.InputSize;
    caps.MinOutputSize = {32, 32};
    caps.MaxOutputSize = {1920, 1088};
    caps.OutputGranularityX = 2;
    caps.OutputGranularityY = 1;
    caps.MinFrameInterval = caps.MaxFrameInterval = kCapturePeriod;
    // 32×32 pixels × 16 bits × 25 per second = 409,600.
    caps.MinBitsPerSecond = 32 * 32 * 16 * 25;
    // 1920×1088×16×25 = 835,584,000, which is below the LONG limit, so the clamp does not apply.
    caps.MaxBitsPerSecond = 1920 * 1088 * 16 * 25 > 0x7FFFFFFF ? 0x7FFFFFFF : 1920 * 1088 * 16 * 25;
    std::memcpy(pSCC, &caps, sizeof caps);
    return S_OK;
}

// The one property is read-only, so nothing can be set.
STDMETHODIMP CCapturePin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) {
    return E_NOTIMPL;
}

STDMETHODIMP CCapturePin::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData,
                              DWORD cbPropData, DWORD* pcbReturned) {
    if (guidPropSet != AMPROPSETID_Pin) {
        return HRESULT_FROM_WIN32(1170) /* property set not found */;
    }
    if (dwPropID != AMPROPERTY_PIN_CATEGORY) {
        return HRESULT_FROM_WIN32(1168) /* property not found */;
    }
    // With no buffer, a call that passes pcbReturned learns the size it needs.
    if (pPropData == nullptr && pcbReturned == nullptr) {
        return E_POINTER;
    }
    if (pcbReturned != nullptr) {
        *pcbReturned = sizeof(GUID);
    }
    if (pPropData == nullptr) {
        return S_OK;
    }
    // A buffer too small for a GUID is refused after the size has already been reported.
    if (cbPropData < sizeof(GUID)) {
        return E_UNEXPECTED;
    }
    std::memcpy(pPropData, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
    return S_OK;
}

STDMETHODIMP CCapturePin::QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) {
    if (guidPropSet != AMPROPSETID_Pin) {
        return HRESULT_FROM_WIN32(1170) /* property set not found */;
    }
    if (dwPropID != AMPROPERTY_PIN_CATEGORY) {
        return HRESULT_FROM_WIN32(1168) /* property not found */;
    }
    // A null pTypeSupport is allowed, and the call still succeeds.
    if (pTypeSupport != nullptr) {
        *pTypeSupport = 1; // KSPROPERTY_SUPPORT_GET
    }
    return S_OK;
}

CUnknown* CCaptureDevice::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    auto* filter = new CCaptureDevice(outer, phr);
    if (FAILED(*phr)) {
        delete filter;
        return nullptr;
    }
    return filter;
}

CCaptureDevice::CCaptureDevice(LPUNKNOWN outer, HRESULT* phr)
    : CSource(NAME("synthetic capture"), outer, CLSID_SyntheticCapture, phr) {
    if (SUCCEEDED(*phr)) {
        // The pin adds itself to the filter, which deletes it.
        new CCapturePin(phr, this);
    }
}

} // namespace dsfilters
