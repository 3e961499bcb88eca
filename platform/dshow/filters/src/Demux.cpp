/*
 * Reads a container through an upstream IAsyncReader or, for source profiles, from a file opened
 * by Load, and splits it into one output pin per stream it can describe. Open builds the pins, and
 * Close tears them down. Pause starts one reader thread (ReadLoop) that moves packets into each
 * connected pin. A pin either delivers on the reader thread or queues the packets for its own
 * delivery thread (Run), which blocks the reader while the queue is full. Seeking state (start_,
 * stop_, rate_, duration_) lives under seekLock_ and is shared by every pin's IMediaSeeking. A
 * seek while streaming flushes downstream, stops every thread and starts reading again.
 */
#include "Demux.h"

#include "MediaTypes.h"
#include "dshow/control.h"

#include "os/process.h"
#include "os/registry.h"

#include <algorithm>
#include <cstring>

namespace dsfilters {
namespace {

using dsmedia::Container;
using dsmedia::kNoTime;
using dsmedia::StreamKind;

// Bounds on each queued pin's backlog; Push blocks the reader thread until the queue is under both
// limits again.
constexpr std::size_t kQueuePackets = 256;
constexpr std::size_t kQueueBytes = 16 * 1024 * 1024;

// The file behind an IAsyncReader.
class ReaderSource final : public dsmedia::ByteSource {
public:
    // Takes its own reference to the reader for as long as the source lives. Copying is deleted so
    // that one AddRef is matched by exactly one Release.
    explicit ReaderSource(IAsyncReader* reader) : reader_(reader) { reader_->AddRef(); }
    ~ReaderSource() override { reader_->Release(); }
    ReaderSource(const ReaderSource&) = delete;
    ReaderSource& operator=(const ReaderSource&) = delete;

    // Reads at most what is left of the file: with 1000 bytes in total, position 900 and size 4096
    // give a 100-byte read. A position at or past the end gives 0, and a negative position, an
    // unknown length or a failed read gives -1.
    std::int64_t Read(std::int64_t position, std::size_t size, std::uint8_t* buffer) override {
        LONGLONG total = Size();
        if (position < 0 || total < 0) {
            return -1;
        }
        if (position >= total) {
            return 0;
        }
        LONG n =
            static_cast<LONG>(std::min<LONGLONG>(static_cast<LONGLONG>(size), total - position));
        HRESULT hr = reader_->SyncRead(position, n, buffer);
        return FAILED(hr) ? -1 : n;
    }

    // The total length of the file, or -1 when the reader cannot report it; the available count is
    // not used.
    std::int64_t Size() override {
        LONGLONG total = 0;
        LONGLONG available = 0;
        return FAILED(reader_->Length(&total, &available)) ? -1 : total;
    }

private:
    IAsyncReader* reader_;
};

// Reads the DWORD value named kSubpictureValue under `key` in HKEY_CURRENT_USER. It is false when
// the key or value is missing, or when the value is not REG_DWORD, and *value is then untouched.
bool ReadDword(const std::string& key, DWORD* value) {
    os::HKEY handle = nullptr;
    if (os::RegOpenKeyExA(os::HKEY_CURRENT_USER, key.c_str(), 0, os::KEY_READ, &handle) != 0) {
        return false;
    }
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    LONG rc = os::RegQueryValueExA(handle, kSubpictureValue, nullptr, &type,
                                   reinterpret_cast<BYTE*>(&data), &size);
    os::RegCloseKey(handle);
    if (rc != 0 || type != os::REG_DWORD) {
        return false;
    }
    *value = data;
    return true;
}

// Each byte becomes one wide character, which suits the ASCII pin names and ids built in Open.
std::wstring Widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// At least two upper-case hex digits of the low 16 bits: 0 gives "00", 10 gives "0A", 300 gives
// "12C".
std::string Hex(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFFF);
    return text;
}

} // namespace

// One profile per class id: its name, whether it is a file source, the containers it may open and
// when it offers subpicture outputs. Demuxer::Open is given only that profile's containers.
const std::vector<DemuxProfile>& DemuxProfiles() {
    static const std::vector<DemuxProfile> profiles = {
        {&CLSID_MpegDemultiplexer,
         L"MPEG Demultiplexer",
         false,
         {Container::MpegProgram, Container::MpegTransport, Container::MpegVideoEs},
         SubpictureOutputs::Never},
        {&CLSID_Mpeg2DemultiplexerA,
         L"MPEG-2 Demultiplexer A",
         false,
         {Container::MpegProgram, Container::MpegTransport},
         SubpictureOutputs::PerProgram},
        {&CLSID_Mpeg2DemultiplexerB,
         L"MPEG-2 Demultiplexer B",
         false,
         {Container::MpegProgram, Container::MpegTransport},
         SubpictureOutputs::Default},
        {&CLSID_MPEG1Splitter,
         L"MPEG-1 Stream Splitter",
         false,
         {Container::MpegProgram, Container::MpegAudioEs, Container::MpegVideoEs},
         SubpictureOutputs::Never},
        {&CLSID_MpegAudioParser,
         L"MPEG Audio Parser",
         false,
         {Container::MpegAudioEs},
         SubpictureOutputs::Never},
        {&CLSID_WAVEParser, L"Wave Parser", false, {Container::Wave}, SubpictureOutputs::Never},
        {&CLSID_AviSplitter, L"AVI Splitter", false, {Container::Avi}, SubpictureOutputs::Never},
        {&CLSID_MxfDemultiplexer,
         L"MXF Demultiplexer",
         false,
         {Container::Mxf},
         SubpictureOutputs::Never},
        {&CLSID_FlvSplitter,
         L"FLV Splitter",
         false,
         {Container::Flv, Container::Mp4},
         SubpictureOutputs::Never},
        {&CLSID_RealMediaSource,
         L"RealMedia Source",
         true,
         {Container::RealMedia},
         SubpictureOutputs::Never},
        {&CLSID_MatroskaSource,
         L"Matroska Source",
         true,
         {Container::Matroska},
         SubpictureOutputs::Never},
        {&CLSID_WMAsfReader, L"ASF Reader", true, {Container::Asf}, SubpictureOutputs::Never},
    };
    return profiles;
}

// A linear search by class id; an unknown id gives null, which CreateInstance turns into
// REGDB_E_CLASSNOTREG.
const DemuxProfile* FindDemuxProfile(REFCLSID clsid) {
    for (const auto& p : DemuxProfiles()) {
        if (*p.clsid == clsid) {
            return &p;
        }
    }
    return nullptr;
}

// ---- input pin ---------------------------------------------------------------------------------

CDemuxInputPin::CDemuxInputPin(CDemuxFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBasePin(NAME("demultiplexer input"), filter, lock, phr, L"Input", PINDIR_INPUT),
      filter_(filter) {}

// Only byte streams are taken; whether they hold a usable container is decided in CompleteConnect
// by Open.
HRESULT CDemuxInputPin::CheckMediaType(const CMediaType* pmt) {
    return pmt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDemuxInputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) {
        return hr;
    }
    IAsyncReader* reader = nullptr;
    // The interface is only checked for and released at once; CompleteConnect queries it again to
    // keep it.
    if (FAILED(pPin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader)))) {
        return E_NOINTERFACE;
    }
    reader->Release();
    return S_OK;
}

HRESULT CDemuxInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = CBasePin::CompleteConnect(pReceivePin);
    if (FAILED(hr)) {
        return hr;
    }
    IAsyncReader* reader = nullptr;
    if (FAILED(pReceivePin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader)))) {
        return E_NOINTERFACE;
    }
    // ReaderSource holds its own reference, so the one from QueryInterface is released right
    // after. If Open rejects the stream, the connection fails.
    auto source = std::make_shared<ReaderSource>(reader);
    reader->Release();
    return filter_->Open(source);
}

// Closing removes every output pin, disconnecting them first, before the input's own link goes.
HRESULT CDemuxInputPin::BreakConnect() {
    filter_->Close();
    return CBasePin::BreakConnect();
}

// ---- output pin --------------------------------------------------------------------------------

CDemuxOutputPin::CDemuxOutputPin(CDemuxFilter* filter, CCritSec* lock, HRESULT* phr,
                                 const std::wstring& name, const std::wstring& id,
                                 const dsmedia::StreamInfo& stream)
    : CBaseOutputPin(NAME("demultiplexer output"), filter, lock, phr, name.c_str()),
      filter_(filter), id_(id), stream_(stream), types_(StreamMediaTypes(stream)) {}

// Joins the delivery thread before the pin's members go away.
CDemuxOutputPin::~CDemuxOutputPin() {
    Halt();
}

HRESULT CDemuxOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) {
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Copies the id with its terminator into task memory, which the caller frees.
STDMETHODIMP CDemuxOutputPin::QueryId(LPWSTR* Id) {
    CheckPointer(Id, E_POINTER);
    const std::size_t bytes = (id_.size() + 1) * sizeof(WCHAR);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*Id == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*Id, id_.c_str(), bytes);
    return S_OK;
}

// Only major type and subtype are compared, so any format block offered with a listed pair is
// accepted.
HRESULT CDemuxOutputPin::CheckMediaType(const CMediaType* pmt) {
    for (const auto& t : types_) {
        if (t.majortype == pmt->majortype && t.subtype == pmt->subtype) {
            return S_OK;
        }
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDemuxOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) {
        return E_INVALIDARG;
    }
    // Positions past the last type end the enumeration rather than being an error, as the base
    // enumerator expects.
    if (static_cast<std::size_t>(iPosition) >= types_.size()) {
        return VFW_S_NO_MORE_ITEMS;
    }
    *pMediaType = types_[static_cast<std::size_t>(iPosition)];
    return S_OK;
}

// Raises the downstream request to minimums and keeps any larger one: video gets at least 8
// buffers of 1 MiB, any other kind 16 of 256 KiB. Larger packets are split over several samples by
// DeliverPacket.
HRESULT CDemuxOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    ALLOCATOR_PROPERTIES want = *pProps;
    if (stream_.kind == StreamKind::Video) {
        want.cBuffers = std::max<LONG>(want.cBuffers, 8);
        want.cbBuffer = std::max<LONG>(want.cbBuffer, 1024 * 1024);
    } else {
        want.cBuffers = std::max<LONG>(want.cBuffers, 16);
        want.cbBuffer = std::max<LONG>(want.cbBuffer, 256 * 1024);
    }
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(&want, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    // An allocator that grants no buffer bytes could never carry data, so the connection fails.
    return actual.cbBuffer > 0 ? S_OK : E_FAIL;
}

HRESULT CDemuxOutputPin::Active() {
    return CBaseOutputPin::Active();
}

// Only raises halt_ and wakes the waiters, so a blocked Push or Run returns. Joining the thread is
// left to Halt, which StopStreaming calls.
HRESULT CDemuxOutputPin::Inactive() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        halt_ = true;
    }
    changed_.notify_all();
    return CBaseOutputPin::Inactive();
}

// Halt first joins any thread from an earlier run, so one delivery thread at most exists per pin.
// The queue state is then reset so the first sample is marked a discontinuity.
void CDemuxOutputPin::Start(REFERENCE_TIME segmentStart, REFERENCE_TIME segmentStop, double rate) {
    Halt();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        queue_.clear();
        queuedBytes_ = 0;
        end_ = false;
        halt_ = false;
        discontinuity_ = true;
    }
    // A direct pin has no thread: the new segment goes out here, and packets go out on the reader
    // thread in Push.
    if (direct()) {
        DeliverNewSegment(segmentStart, segmentStop, rate);
        return;
    }
    thread_ = std::thread(
        [this, segmentStart, segmentStop, rate] { Run(segmentStart, segmentStop, rate); });
}

bool CDemuxOutputPin::Push(dsmedia::Packet&& packet) {
    if (direct()) {
        // Subpictures go at once, in file order with the pictures queued after them, so that a
        // decoder has a unit before the pictures it belongs to.
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (halt_) {
                return false;
            }
        }
        DeliverPacket(packet);
        return true;
    }
    // Backpressure: the reader waits while the queue holds 256 packets or 16 MiB. The size is
    // checked before adding, so one large packet may take the total past 16 MiB, for example from
    // 15 MiB to 19 MiB, and the next Push then waits.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] {
        return halt_ || (queue_.size() < kQueuePackets && queuedBytes_ < kQueueBytes);
    });
    // False tells ReadLoop to stop reading.
    if (halt_) {
        return false;
    }
    queuedBytes_ += packet.data.size();
    queue_.push_back(std::move(packet));
    changed_.notify_all();
    return true;
}

// For a queued pin, end_ lets Run drain what is queued before sending end of stream.
void CDemuxOutputPin::PushEnd() {
    if (direct()) {
        DeliverEndOfStream();
        return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    end_ = true;
    changed_.notify_all();
}

// Wakes both the reader in Push and the thread in Run, joins the thread, then drops whatever was
// still queued. Calling it again is harmless, since an unjoinable thread is skipped.
void CDemuxOutputPin::Halt() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        halt_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard<std::mutex> guard(mutex_);
    queue_.clear();
    queuedBytes_ = 0;
}

// The delivery thread: new segment first, then packets in queue order, then end of stream once the
// queue is empty and end_ is set. A halt returns without sending end of stream.
void CDemuxOutputPin::Run(REFERENCE_TIME segmentStart, REFERENCE_TIME segmentStop, double rate) {
    if (!IsConnected()) {
        return;
    }
    DeliverNewSegment(segmentStart, segmentStop, rate);
    for (;;) {
        dsmedia::Packet packet;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return halt_ || end_ || !queue_.empty(); });
            if (halt_) {
                return;
            }
            if (queue_.empty()) {
                break; // end of stream
            }
            packet = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= packet.data.size();
            // Tells a Push waiting on a full queue that room was made.
            changed_.notify_all();
        }
        HRESULT hr = DeliverPacket(packet);
        // After a failed delivery the thread neither delivers nor exits until end or halt.
        // Emptying the queue on each end keeps the reader from blocking, and end of stream is
        // still sent.
        if (hr != S_OK) {
            // Downstream refuses more (stopping, flushing or failed): drop until told to end.
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return halt_ || end_; });
            if (halt_) {
                return;
            }
            queue_.clear();
            queuedBytes_ = 0;
            changed_.notify_all();
            break;
        }
    }
    DeliverEndOfStream();
}

// Splits one packet over as many samples as its size needs. Only the first sample carries the
// times and the sync point. A packet with a start but no stop is given a one-unit span.
HRESULT CDemuxOutputPin::DeliverPacket(const dsmedia::Packet& packet) {
    std::size_t done = 0;
    bool first = true;
    while (done < packet.data.size()) {
        IMediaSample* sample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            return hr;
        }
        {
            // GetDeliveryBuffer can block; once it returns, a halt is checked so nothing more goes
            // downstream, and S_FALSE ends the packet quietly.
            std::lock_guard<std::mutex> guard(mutex_);
            if (halt_) {
                sample->Release();
                return S_FALSE;
            }
        }
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::size_t n = std::min<std::size_t>(packet.data.size() - done,
                                              static_cast<std::size_t>(sample->GetSize()));
        std::memcpy(data, packet.data.data() + done, n);
        sample->SetActualDataLength(static_cast<LONG>(n));
        if (first && packet.start != kNoTime) {
            REFERENCE_TIME start = packet.start;
            REFERENCE_TIME stop = packet.stop != kNoTime ? packet.stop : packet.start + 1;
            sample->SetTime(&start, &stop);
        } else {
            sample->SetTime(nullptr, nullptr);
        }
        sample->SetSyncPoint(first && packet.keyFrame ? TRUE : FALSE);
        // Data that ends before the new position is there for decoders to start from, not to
        // be shown.
        const bool preroll = packet.start != kNoTime &&
                             (packet.stop != kNoTime ? packet.stop <= 0 : packet.start < 0);
        sample->SetPreroll(preroll ? TRUE : FALSE);
        // Only the first sample after Start is marked; the flag is then cleared for the rest of
        // the run.
        sample->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
        discontinuity_ = false;
        hr = Deliver(sample);
        sample->Release();
        if (hr != S_OK) {
            return hr;
        }
        done += n;
        first = false;
    }
    return S_OK;
}

// IMediaSeeking of the pins.

STDMETHODIMP CDemuxOutputPin::GetCapabilities(DWORD* pCapabilities) {
    // AM_SEEKING_CanPlayBackwards is not offered; SetRate also refuses rates of zero or less.
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                     AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                     AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration | AM_SEEKING_Source;
    return S_OK;
}

// Keeps only the asked bits that are offered. Asking CanSeekAbsolute together with
// CanPlayBackwards leaves CanSeekAbsolute and gives S_FALSE. Asking only unsupported bits leaves 0
// and gives E_FAIL.
STDMETHODIMP CDemuxOutputPin::CheckCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    DWORD have = 0;
    GetCapabilities(&have);
    DWORD asked = *pCapabilities;
    *pCapabilities &= have;
    if (*pCapabilities == asked) {
        return S_OK;
    }
    return *pCapabilities != 0 ? S_FALSE : E_FAIL;
}

// Only media time (100 ns units) is accepted; nothing is stored, since it is the only format.
STDMETHODIMP CDemuxOutputPin::SetTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CDemuxOutputPin::GetDuration(LONGLONG* pDuration) {
    CheckPointer(pDuration, E_POINTER);
    CAutoLock lock(&filter_->seekLock_);
    *pDuration = filter_->duration_;
    return S_OK;
}

STDMETHODIMP CDemuxOutputPin::GetStopPosition(LONGLONG* pStop) {
    CheckPointer(pStop, E_POINTER);
    CAutoLock lock(&filter_->seekLock_);
    *pStop = filter_->stop_;
    return S_OK;
}

// Reports the position that reading last started from, start_, not how far delivery has got since.
STDMETHODIMP CDemuxOutputPin::GetCurrentPosition(LONGLONG* pCurrent) {
    CheckPointer(pCurrent, E_POINTER);
    CAutoLock lock(&filter_->seekLock_);
    *pCurrent = filter_->start_;
    return S_OK;
}

STDMETHODIMP CDemuxOutputPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags,
                                           LONGLONG* pStop, DWORD dwStopFlags) {
    // Every pin forwards to the one filter, so a seek on any pin moves every stream.
    return filter_->Seek(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}

STDMETHODIMP CDemuxOutputPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    CAutoLock lock(&filter_->seekLock_);
    if (pCurrent != nullptr) {
        *pCurrent = filter_->start_;
    }
    if (pStop != nullptr) {
        *pStop = filter_->stop_;
    }
    return S_OK;
}

// The whole file, from 0 to the duration, counts as seekable.
STDMETHODIMP CDemuxOutputPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    CAutoLock lock(&filter_->seekLock_);
    if (pEarliest != nullptr) {
        *pEarliest = 0;
    }
    if (pLatest != nullptr) {
        *pLatest = filter_->duration_;
    }
    return S_OK;
}

// The rate is only stored; it reaches downstream in the NewSegment of the next StartStreaming.
STDMETHODIMP CDemuxOutputPin::SetRate(double dRate) {
    if (dRate <= 0.0) {
        return E_INVALIDARG;
    }
    CAutoLock lock(&filter_->seekLock_);
    filter_->rate_ = dRate;
    return S_OK;
}

STDMETHODIMP CDemuxOutputPin::GetRate(double* pdRate) {
    CheckPointer(pdRate, E_POINTER);
    CAutoLock lock(&filter_->seekLock_);
    *pdRate = filter_->rate_;
    return S_OK;
}

// ---- filter ------------------------------------------------------------------------------------

CUnknown* CDemuxFilter::CreateInstance(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid) {
    // An unknown class id fails before any object is made.
    const DemuxProfile* profile = FindDemuxProfile(clsid);
    if (profile == nullptr) {
        *phr = REGDB_E_CLASSNOTREG;
        return nullptr;
    }
    auto* filter = new CDemuxFilter(outer, phr, profile);
    if (FAILED(*phr)) {
        delete filter;
        return nullptr;
    }
    return filter;
}

CDemuxFilter::CDemuxFilter(LPUNKNOWN outer, HRESULT* phr, const DemuxProfile* profile)
    : CBaseFilter(NAME("demultiplexer"), outer, &lock_, *profile->clsid, phr), profile_(profile) {
    // Source profiles have no input pin; they are opened through Load, and IFileSourceFilter is
    // exposed only for them.
    if (!profile->source && SUCCEEDED(*phr)) {
        input_ = new CDemuxInputPin(this, &lock_, phr);
    }
}

// Threads are stopped before the pins they use are deleted.
CDemuxFilter::~CDemuxFilter() {
    StopStreaming();
    for (auto* pin : outputs_) {
        delete pin;
    }
    delete input_;
}

HRESULT CDemuxFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IFileSourceFilter && profile_->source) {
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CDemuxFilter::GetPinCount() {
    CAutoLock lock(&lock_);
    return static_cast<int>(outputs_.size()) + (input_ != nullptr ? 1 : 0);
}

// The input pin, when present, is pin 0 and shifts the outputs up by one: with an input, n = 1
// gives outputs_[0].
CBasePin* CDemuxFilter::GetPin(int n) {
    CAutoLock lock(&lock_);
    if (n < 0) {
        return nullptr;
    }
    if (input_ != nullptr) {
        if (n == 0) {
            return input_;
        }
        --n;
    }
    return static_cast<std::size_t>(n) < outputs_.size() ? outputs_[static_cast<std::size_t>(n)]
                                                         : nullptr;
}

// Decides whether subpicture streams get pins, by the profile's rule and the current user's
// registry values.
bool CDemuxFilter::SubpicturesWanted() const {
    DWORD value = 0;
    switch (profile_->subpictures) {
    case SubpictureOutputs::Never:
        return false;
    case SubpictureOutputs::Default:
        return ReadDword(kDefaultSubpictureKey, &value) && value != 0;
    case SubpictureOutputs::PerProgram: {
        char path[os::MAX_PATH + 1] = {};
        if (os::GetModuleFileNameA(nullptr, path, sizeof path) == 0) {
            return false;
        }
        // The program's name is taken after the last backslash and, separately, after the last
        // slash or backslash. For "C:\dir/app.exe" these are "dir/app.exe" and "app.exe", and the
        // latter is tried first. Either one with a non-zero value turns subpictures on.
        std::string full(path);
        // The program's name is the part after the last separator; hosts name it after the
        // last backslash, so that form is tried too.
        std::string afterBackslash = full.substr(
            full.find_last_of('\\') == std::string::npos ? 0 : full.find_last_of('\\') + 1);
        std::string afterSlash = full.substr(
            full.find_last_of("/\\") == std::string::npos ? 0 : full.find_last_of("/\\") + 1);
        for (const std::string& name : {afterSlash, afterBackslash}) {
            if (ReadDword(std::string(kPerProgramSubpictureKey) + name, &value) && value != 0) {
                return true;
            }
        }
        return false;
    }
    }
    return false;
}

// Replaces any earlier pins with one pin per stream that has media types. The demuxer's error text
// is not passed on; any open failure is VFW_E_TYPE_NOT_ACCEPTED.
HRESULT CDemuxFilter::Open(std::shared_ptr<dsmedia::ByteSource> source) {
    CAutoLock lock(&lock_);
    Close();
    std::string error;
    auto demuxer = dsmedia::Demuxer::Open(std::move(source), profile_->containers, &error);
    if (!demuxer) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const bool subpictures = SubpicturesWanted();
    const bool transport = demuxer->container() == Container::MpegTransport;
    std::vector<CDemuxOutputPin*> pins;
    HRESULT hr = S_OK;
    int count[3] = {0, 0, 0};
    // Pins are made in kind order: every video stream, then audio, then subpicture. Inside a kind
    // they follow the demuxer's stream order.
    for (StreamKind kind : {StreamKind::Video, StreamKind::Audio, StreamKind::Subpicture}) {
        for (const auto& s : demuxer->streams()) {
            if (s.kind != kind || StreamMediaTypes(s).empty()) {
                continue;
            }
            if (kind == StreamKind::Subpicture && !subpictures) {
                continue;
            }
            // A counter per kind numbers names from 2 and ids from 00. Two audio streams become
            // "Audio"/"Audio 00" and "Audio 2"/"Audio 01". H.264 in a transport stream is named
            // "H264 Video".
            int& n = count[static_cast<int>(kind)];
            std::string name;
            std::string id;
            if (kind == StreamKind::Video) {
                name =
                    s.codec == dsmedia::Codec::H264 ? (transport ? "H264 Video" : "H264") : "Video";
                id = "Video " + Hex(n);
            } else if (kind == StreamKind::Audio) {
                name = "Audio";
                id = "Audio " + Hex(n);
            } else {
                name = "Subpicture";
                id = "Subpicture " + Hex(n);
            }
            if (n > 0) {
                name += " " + std::to_string(n + 1);
            }
            ++n;
            auto* pin = new CDemuxOutputPin(this, &lock_, &hr, Widen(name), Widen(id), s);
            pins.push_back(pin);
            if (FAILED(hr)) {
                break;
            }
        }
    }
    // Either every pin is kept or none; on failure the half-built pins are deleted and the earlier
    // state is already closed.
    if (FAILED(hr) || pins.empty()) {
        for (auto* p : pins) {
            delete p;
        }
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }
    outputs_ = std::move(pins);
    demuxer_ = std::move(demuxer);
    {
        // A new file starts at position 0 with its full length to play, at rate 1.
        CAutoLock seek(&seekLock_);
        duration_ = demuxer_->duration();
        start_ = 0;
        stop_ = duration_;
        rate_ = 1.0;
    }
    // Tells the graph that the set of pins changed.
    IncrementPinVersion();
    return S_OK;
}

// Each connected output is disconnected at both ends before it is deleted, so no peer keeps a
// pointer to a deleted pin. The pin version changes only when pins existed.
void CDemuxFilter::Close() {
    CAutoLock lock(&lock_);
    StopStreaming();
    for (auto* pin : outputs_) {
        if (pin->IsConnected()) {
            pin->GetConnected()->Disconnect();
            pin->Disconnect();
        }
        delete pin;
    }
    if (!outputs_.empty()) {
        IncrementPinVersion();
    }
    outputs_.clear();
    demuxer_.reset();
}

STDMETHODIMP CDemuxFilter::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
    CheckPointer(pszFileName, E_POINTER);
    CAutoLock lock(&lock_);
    // A file can be loaded once, and only while stopped.
    if (demuxer_ || m_State != State_Stopped) {
        return E_UNEXPECTED;
    }
    std::wstring wide(pszFileName);
    auto file = dsmedia::FileByteSource::Open(com::ToUtf8(wide));
    if (!file) {
        return HRESULT_FROM_WIN32(2); // ERROR_FILE_NOT_FOUND
    }
    HRESULT hr = Open(file);
    if (FAILED(hr)) {
        return hr;
    }
    // The name is kept only when the file opened, so GetCurFile reports E_FAIL until then.
    fileName_ = wide;
    return S_OK;
}

STDMETHODIMP CDemuxFilter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    CheckPointer(ppszFileName, E_POINTER);
    CAutoLock lock(&lock_);
    *ppszFileName = nullptr;
    if (fileName_.empty()) {
        return E_FAIL;
    }
    const std::size_t bytes = (fileName_.size() + 1) * sizeof(WCHAR);
    *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (*ppszFileName == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*ppszFileName, fileName_.c_str(), bytes);
    // The reported type is a plain byte stream with no subtype or format block.
    if (pmt != nullptr) {
        std::memset(pmt, 0, sizeof *pmt);
        pmt->majortype = MEDIATYPE_Stream;
        pmt->subtype = GUID_NULL;
    }
    return S_OK;
}

STDMETHODIMP CDemuxFilter::Pause() {
    CAutoLock lock(&lock_);
    // Reading starts only on the step from stopped to paused; pausing from running keeps the
    // threads. Without a demuxer there is nothing to read, and no thread starts.
    const bool starting = m_State == State_Stopped;
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) {
        return hr;
    }
    if (starting && demuxer_) {
        hr = StartStreaming();
    }
    return hr;
}

STDMETHODIMP CDemuxFilter::Stop() {
    // The pins' allocators are decommitted first, so that a delivery waiting for a buffer ends.
    HRESULT hr = CBaseFilter::Stop();
    StopStreaming();
    return hr;
}

// Pins are reset and started before the reader thread, so no packet reaches a pin with a stale
// queue or halt flag. A failed seek falls back to the file's start, while the times are still
// shifted by `start`.
HRESULT CDemuxFilter::StartStreaming() {
    CAutoLock streaming(&streamLock_);
    StopStreaming();
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    double rate;
    {
        CAutoLock seek(&seekLock_);
        start = start_;
        stop = stop_;
        rate = rate_;
    }
    halt_ = false;
    demuxer_->ClearAbort();
    if (!demuxer_->Seek(start)) {
        demuxer_->Seek(0);
    }
    for (auto* pin : outputs_) {
        if (pin->IsConnected()) {
            pin->Start(start, stop, rate);
        }
    }
    streaming_ = true;
    reader_ = std::thread([this, start, stop] { ReadLoop(start, stop); });
    return S_OK;
}

// The order matters. halt_ and Abort make a blocked Read return Aborted, and halting the pins
// makes a blocked Push return false and joins their threads. The reader thread can only then be
// joined. streamLock_ is a CCritSec, which the same thread may take again, so StartStreaming and
// Seek call this while holding it.
void CDemuxFilter::StopStreaming() {
    CAutoLock streaming(&streamLock_);
    halt_ = true;
    if (demuxer_) {
        demuxer_->Abort();
    }
    for (auto* pin : outputs_) {
        pin->Halt();
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    streaming_ = false;
}

void CDemuxFilter::ReadLoop(REFERENCE_TIME start, REFERENCE_TIME stop) {
    // Maps a stream index to its connected pin. `open` counts the streams still owed packets;
    // reading stops once every one has ended.
    std::vector<CDemuxOutputPin*> byStream(demuxer_->streams().size(), nullptr);
    std::size_t open = 0;
    for (auto* pin : outputs_) {
        if (pin->IsConnected()) {
            byStream[static_cast<std::size_t>(pin->streamIndex())] = pin;
            ++open;
        }
    }
    std::vector<bool> ended(byStream.size(), false);
    dsmedia::Packet packet;
    bool error = false;
    while (open > 0 && !halt_) {
        dsmedia::ReadResult r = demuxer_->Read(packet);
        if (r == dsmedia::ReadResult::Aborted) {
            break;
        }
        if (r != dsmedia::ReadResult::Packet) {
            error = r == dsmedia::ReadResult::Error;
            break;
        }
        const auto index = static_cast<std::size_t>(packet.stream);
        CDemuxOutputPin* pin = index < byStream.size() ? byStream[index] : nullptr;
        if (pin == nullptr || ended[index]) {
            continue;
        }
        // A packet starting at or past the stop ends its stream alone; others keep reading. When
        // stop equals start, as with a zero duration, no stop is applied.
        if (stop > start && packet.start != kNoTime && packet.start >= stop) {
            ended[index] = true;
            pin->PushEnd();
            --open;
            continue;
        }
        // Times are shifted so the seek position becomes zero. With start at 5 s, a packet at 4.9
        // s becomes -0.1 s and is sent as preroll by DeliverPacket.
        if (packet.start != kNoTime) {
            packet.start -= start;
            if (packet.stop != kNoTime) {
                packet.stop -= start;
            }
        }
        if (!pin->Push(std::move(packet))) {
            break;
        }
        // The moved-from packet is reset so the next Read fills a fresh one.
        packet = dsmedia::Packet{};
    }
    if (halt_) {
        return; // stopping: the pins are halted, nothing is owed downstream
    }
    // Whatever ended the reading, every stream still open ends too, so that no pin waits for
    // packets that will not come.
    for (std::size_t i = 0; i < byStream.size(); ++i) {
        if (byStream[i] != nullptr && !ended[i]) {
            byStream[i]->PushEnd();
        }
    }
    // Only a read error is reported to the graph; the end of the file or an abort is not.
    if (error) {
        NotifyEvent(EC_ERRORABORT, VFW_E_INVALID_FILE_FORMAT, 0);
    }
}

// Computes the new start and stop under seekLock_, then restarts reading when the start moved
// while streaming. Stop-only changes take effect the next time reading starts.
HRESULT CDemuxFilter::Seek(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    const DWORD startMode = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopMode = stopFlags & AM_SEEKING_PositioningBitsMask;
    {
        CAutoLock seeking(&seekLock_);
        REFERENCE_TIME newStart = start_;
        REFERENCE_TIME newStop = stop_;
        if (startMode != AM_SEEKING_NoPositioning) {
            CheckPointer(current, E_POINTER);
            // Relative start counts from start_: start_ at 10 s plus 5 s gives 15 s. Any stop mode
            // other than absolute or relative counts from the new start.
            newStart = startMode == AM_SEEKING_AbsolutePositioning ? *current : start_ + *current;
        }
        if (stopMode != AM_SEEKING_NoPositioning) {
            CheckPointer(stop, E_POINTER);
            newStop = stopMode == AM_SEEKING_AbsolutePositioning   ? *stop
                      : stopMode == AM_SEEKING_RelativePositioning ? stop_ + *stop
                                                                   : newStart + *stop;
        }
        // Both ends are clamped to 0 through the duration; only when both were set is a stop
        // before the start refused.
        newStart = std::clamp<REFERENCE_TIME>(newStart, 0, duration_);
        newStop = std::clamp<REFERENCE_TIME>(newStop, 0, duration_);
        if (startMode != AM_SEEKING_NoPositioning && stopMode != AM_SEEKING_NoPositioning &&
            newStop < newStart) {
            return E_INVALIDARG;
        }
        if ((currentFlags & AM_SEEKING_ReturnTime) && current != nullptr) {
            *current = newStart;
        }
        if ((stopFlags & AM_SEEKING_ReturnTime) && stop != nullptr) {
            *stop = newStop;
        }
        start_ = newStart;
        // When one end alone moves past the other, the stop follows the start. With a stop at 20
        // s, an absolute start of 30 s gives a stop of 30 s.
        stop_ = std::max(newStop, newStart);
    }
    if (startMode == AM_SEEKING_NoPositioning) {
        return S_OK;
    }
    // Playing: flush what is downstream, restart reading at the new position.
    CAutoLock streaming(&streamLock_);
    if (!streaming_ || !demuxer_) {
        return S_OK;
    }
    // Flushing downstream first makes a blocked Deliver or GetDeliveryBuffer return, so
    // StopStreaming can join the threads. EndFlush follows only after they have all stopped.
    for (auto* pin : outputs_) {
        if (pin->IsConnected()) {
            pin->DeliverBeginFlush();
        }
    }
    StopStreaming();
    for (auto* pin : outputs_) {
        if (pin->IsConnected()) {
            pin->DeliverEndFlush();
        }
    }
    // After a seek while stopped nothing restarts; the next Pause starts from the new position.
    return m_State != State_Stopped ? StartStreaming() : S_OK;
}

} // namespace dsfilters
