/*
 * Test doubles for graph code. Two renderers log each call as its name plus its arguments into a
 * CallLog. PinFilter builds its pins from PinDesc entries and can expose seeking, decoder
 * adjustment, a file source and a DMO wrapper. A graph wrapper refuses to remove one chosen
 * filter, and helpers build media types. Reserved slots and getters the graph code must not call
 * add a gtest failure and return E_NOTIMPL. Each Create returns an object holding one reference
 * the caller must release. The side interfaces forward QueryInterface and reference counts to the
 * PinFilter's owner and are deleted with the filter.
 */
#include "Fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace mediatest {

// {6B7C2A51-0F1E-4E52-9C7D-5E8A1B3C9D01}
DEFINE_GUID(CLSID_FakeVideoRenderer, 0x6B7C2A51, 0x0F1E, 0x4E52, 0x9C, 0x7D, 0x5E, 0x8A, 0x1B, 0x3C,
            0x9D, 0x01);
// {6B7C2A51-0F1E-4E52-9C7D-5E8A1B3C9D02}
DEFINE_GUID(CLSID_FakeAudioRenderer, 0x6B7C2A51, 0x0F1E, 0x4E52, 0x9C, 0x7D, 0x5E, 0x8A, 0x1B, 0x3C,
            0x9D, 0x02);

namespace {

// Joins the name and each value with spaces, e.g. ("SetSourceRect", {0, 0, 720, 576}) gives
// "SetSourceRect 0 0 720 576". Widening to long long prints unsigned 32-bit values without a sign.
std::string Text(const char* name, std::initializer_list<long long> values) {
    std::string s = name;
    for (long long v : values) {
        s += " " + std::to_string(v);
    }
    return s;
}

} // namespace

// ---- call log --------------------------------------------------------------------------------

void CallLog::Add(std::string call) {
    // Locked because graph threads and the test thread may add calls at the same time.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.push_back(std::move(call));
}

// Returns a copy taken under the lock, so callers can iterate without holding it.
std::vector<std::string> CallLog::Calls() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_calls;
}

// rfind(prefix, 0) == 0 means the call starts with prefix, and an empty prefix matches every call.
// It works on a snapshot, so calls added meanwhile are not seen.
std::vector<std::string> CallLog::Matching(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : Calls()) {
        if (c.rfind(prefix, 0) == 0) {
            out.push_back(c);
        }
    }
    return out;
}

void CallLog::Clear() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.clear();
}

// ---- video renderer --------------------------------------------------------------------------

FakeVideoRenderer::FakeVideoRenderer(HRESULT* phr)
    : CBaseRenderer(CLSID_FakeVideoRenderer, NAME("fake video renderer"), nullptr, phr) {}

// The constructor's HRESULT is not checked. The caller owns the one reference taken here.
FakeVideoRenderer* FakeVideoRenderer::Create() {
    HRESULT hr = S_OK;
    auto* r = new FakeVideoRenderer(&hr);
    r->NonDelegatingAddRef();
    return r;
}

// Answers its own renderer interface and passes every other request to the base renderer.
HRESULT FakeVideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_ITarnelVideoRenderer) {
        return GetInterface(static_cast<ITarnelVideoRenderer*>(this), ppv);
    }
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

// Accepts any video type except DVD subpictures.
HRESULT FakeVideoRenderer::CheckMediaType(const CMediaType* pmt) {
    return pmt->majortype == MEDIATYPE_Video && pmt->subtype != MEDIASUBTYPE_DVD_SUBPICTURE
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

// Used as a whole method body. It records a non-fatal failure naming the slot and returns
// E_NOTIMPL, so the test fails but keeps running.
#define VX_UNEXPECTED(name)                                                                        \
    ADD_FAILURE() << "the graph code called " name " of the video renderer";                       \
    return E_NOTIMPL

STDMETHODIMP FakeVideoRenderer::SetCardNumber(std::uint32_t cardNumber) {
    log.Add(Text("SetCardNumber", {cardNumber}));
    return S_OK;
}
STDMETHODIMP FakeVideoRenderer::Reserved2() {
    VX_UNEXPECTED("slot 2");
}
STDMETHODIMP FakeVideoRenderer::SetRenderChannel(int channel) {
    log.Add(Text("SetRenderChannel", {channel}));
    return S_OK;
}
STDMETHODIMP FakeVideoRenderer::SetAviFlag(int flag) {
    log.Add(Text("SetAviFlag", {flag}));
    return S_OK;
}
STDMETHODIMP FakeVideoRenderer::SetSourceRect(os::RECT r) {
    log.Add(Text("SetSourceRect", {r.left, r.top, r.right, r.bottom}));
    return S_OK;
}
STDMETHODIMP FakeVideoRenderer::SetDestRect(os::RECT r) {
    log.Add(Text("SetDestRect", {r.left, r.top, r.right, r.bottom}));
    return S_OK;
}
STDMETHODIMP FakeVideoRenderer::SetStartTimeStamp(std::int64_t cardTime) {
    log.Add(Text("SetStartTimeStamp", {cardTime}));
    return S_OK;
}
// Hands back the picture count, time and result code set by the test; the pointers are written
// unchecked.
STDMETHODIMP FakeVideoRenderer::GetRenderStatus(int* pictures, std::int64_t* lastTime) {
    log.Add("GetRenderStatus");
    *pictures = statusPictures;
    *lastTime = statusTime;
    return statusResult;
}
// Copies the input pin's connection type. With withoutFormatBlock set, a successful copy has its
// format block freed and cleared. VFW_E_NOT_CONNECTED is returned while the base class has not
// made its input pin.
STDMETHODIMP FakeVideoRenderer::GetConnectedMediaType(AM_MEDIA_TYPE* type) {
    log.Add("GetConnectedMediaType");
    if (type == nullptr) {
        return E_POINTER;
    }
    if (m_pInputPin == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    const HRESULT hr = m_pInputPin->ConnectionMediaType(type);
    if (SUCCEEDED(hr) && withoutFormatBlock) {
        CoTaskMemFree(type->pbFormat);
        type->pbFormat = nullptr;
        type->cbFormat = 0;
    }
    return hr;
}
STDMETHODIMP FakeVideoRenderer::SetRenderMode(int mode) {
    log.Add(Text("SetRenderMode", {mode}));
    return S_OK;
}
STDMETHODIMP FakeVideoRenderer::Reserved11() {
    VX_UNEXPECTED("slot 11");
}
STDMETHODIMP FakeVideoRenderer::Reserved12() {
    VX_UNEXPECTED("slot 12");
}
STDMETHODIMP FakeVideoRenderer::SetPlayRange(std::int64_t start, std::int64_t stop,
                                             std::int64_t frameDuration) {
    log.Add(Text("SetPlayRange", {start, stop, frameDuration}));
    return S_OK;
}
STDMETHODIMP FakeVideoRenderer::SetMediaDuration(std::int64_t duration) {
    log.Add(Text("SetMediaDuration", {duration}));
    return S_OK;
}
STDMETHODIMP FakeVideoRenderer::Reserved15() {
    VX_UNEXPECTED("slot 15");
}
STDMETHODIMP FakeVideoRenderer::EnableEndOfRangeNotify(int enable) {
    log.Add(Text("EnableEndOfRangeNotify", {enable}));
    return S_OK;
}
STDMETHODIMP FakeVideoRenderer::SetDiscardSamples(int discard) {
    log.Add(Text("SetDiscardSamples", {discard}));
    return S_OK;
}
STDMETHODIMP FakeVideoRenderer::GetRenderBusy(int* pBusy) {
    log.Add("GetRenderBusy");
    *pBusy = busy;
    return S_OK;
}
STDMETHODIMP FakeVideoRenderer::Reserved19() {
    VX_UNEXPECTED("slot 19");
}
STDMETHODIMP FakeVideoRenderer::SetFileType(int fileType) {
    log.Add(Text("SetFileType", {fileType}));
    return S_OK;
}
// Replaces the stored rectangles with the `count` entries given; a count of 0 empties them.
STDMETHODIMP FakeVideoRenderer::SetMosaicRectangles(const MosaicBlockRect* rects, int count) {
    log.Add(Text("SetMosaicRectangles", {count}));
    mosaic.assign(rects, rects + count);
    return S_OK;
}
STDMETHODIMP FakeVideoRenderer::SetSourceKind(int kind) {
    log.Add(Text("SetSourceKind", {kind}));
    return S_OK;
}
STDMETHODIMP FakeVideoRenderer::SetVideoStandard(int standard) {
    log.Add(Text("SetVideoStandard", {standard}));
    return S_OK;
}

#undef VX_UNEXPECTED

// ---- audio renderer --------------------------------------------------------------------------

FakeAudioRenderer::FakeAudioRenderer(HRESULT* phr)
    : CBaseRenderer(CLSID_FakeAudioRenderer, NAME("fake audio renderer"), nullptr, phr) {}

// As for the video renderer, the caller owns the one reference taken here.
FakeAudioRenderer* FakeAudioRenderer::Create() {
    HRESULT hr = S_OK;
    auto* r = new FakeAudioRenderer(&hr);
    r->NonDelegatingAddRef();
    return r;
}

HRESULT FakeAudioRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_ITarnelAudioRenderer) {
        return GetInterface(static_cast<ITarnelAudioRenderer*>(this), ppv);
    }
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

// Accepts any audio type.
HRESULT FakeAudioRenderer::CheckMediaType(const CMediaType* pmt) {
    return pmt->majortype == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP FakeAudioRenderer::SetRenderChannel(int channel) {
    log.Add(Text("SetRenderChannel", {channel}));
    return S_OK;
}
STDMETHODIMP FakeAudioRenderer::SetCardNumber(std::uint32_t cardNumber) {
    log.Add(Text("SetCardNumber", {cardNumber}));
    return S_OK;
}
STDMETHODIMP FakeAudioRenderer::SetReserved(int value) {
    log.Add(Text("SetReserved", {value}));
    return S_OK;
}
STDMETHODIMP FakeAudioRenderer::SetAudioVolumn(std::uint32_t level) {
    log.Add(Text("SetAudioVolumn", {level}));
    return S_OK;
}
STDMETHODIMP FakeAudioRenderer::SetAudioChannel(int mode) {
    log.Add(Text("SetAudioChannel", {mode}));
    return S_OK;
}
STDMETHODIMP FakeAudioRenderer::SetStartTimeStamp(std::int64_t cardTime) {
    log.Add(Text("SetStartTimeStamp", {cardTime}));
    return S_OK;
}
STDMETHODIMP FakeAudioRenderer::SetRenderMode(int mode) {
    log.Add(Text("SetRenderMode", {mode}));
    return S_OK;
}
STDMETHODIMP FakeAudioRenderer::SetPlayRange(std::int64_t start, std::int64_t stop,
                                             std::int64_t frameDuration) {
    log.Add(Text("SetPlayRange", {start, stop, frameDuration}));
    return S_OK;
}
STDMETHODIMP FakeAudioRenderer::EnableEndOfRangeNotify(int enable) {
    log.Add(Text("EnableEndOfRangeNotify", {enable}));
    return S_OK;
}
STDMETHODIMP FakeAudioRenderer::SetMediaDuration(std::int64_t duration) {
    log.Add(Text("SetMediaDuration", {duration}));
    return S_OK;
}
// Unlike the video fake, this and GetRenderBusy answer S_FALSE.
STDMETHODIMP FakeAudioRenderer::SetDiscardSamples(int discard) {
    log.Add(Text("SetDiscardSamples", {discard}));
    return S_FALSE;
}
STDMETHODIMP FakeAudioRenderer::GetRenderBusy(int* pBusy) {
    log.Add("GetRenderBusy");
    *pBusy = busy;
    return S_FALSE;
}

// ---- pin filter ------------------------------------------------------------------------------

class PinFilterOutput : public CBaseOutputPin, public IMediaSeeking {
public:
    // Output pin offering exactly the descriptor's types. Seek state lives in the owning filter
    // under its mutex and is shared by all of that filter's output pins.
    PinFilterOutput(PinFilter* filter, CCritSec* lock, HRESULT* phr, PinDesc desc)
        : CBaseOutputPin(NAME("fake output"), filter, lock, phr, desc.name.c_str()),
          m_owner(filter), m_desc(std::move(desc)) {}

    // Supplies the IUnknown methods that IMediaSeeking needs, forwarding to the pin's CUnknown
    // owner.
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Seeking is offered only when the filter was created seekable.
        if (riid == IID_IMediaSeeking && m_owner->seekable) {
            return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
        }
        return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override {
        // With failTypes set, enumerating the types fails with E_FAIL.
        if (m_desc.failTypes) {
            return E_FAIL;
        }
        return CBaseOutputPin::EnumMediaTypes(ppEnum);
    }
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        for (const CMediaType& t : m_desc.types) {
            // A type is accepted only when both its major type and its subtype match one listed
            // type.
            if (t.majortype == pmt->majortype && t.subtype == pmt->subtype) {
                return S_OK;
            }
        }
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The base enumerator walks positions upward until VFW_S_NO_MORE_ITEMS; a negative position is
    // an error.
    HRESULT GetMediaType(int position, CMediaType* pmt) override {
        if (position < 0) {
            return E_INVALIDARG;
        }
        if (position >= static_cast<int>(m_desc.types.size())) {
            return VFW_S_NO_MORE_ITEMS;
        }
        *pmt = m_desc.types[position];
        return S_OK;
    }
    // Asks for at least one buffer of at least 4096 bytes and keeps larger requests. The actual
    // properties are discarded, and SetProperties's result is returned.
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        ALLOCATOR_PROPERTIES want = *props;
        want.cBuffers = std::max<LONG>(want.cBuffers, 1);
        want.cbBuffer = std::max<LONG>(want.cbBuffer, 4096);
        ALLOCATOR_PROPERTIES actual{};
        return alloc->SetProperties(&want, &actual);
    }

    // IMediaSeeking, media time only.
    STDMETHODIMP GetCapabilities(DWORD* caps) override {
        *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetCurrentPos |
                AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
        return S_OK;
    }
    // Masks the asked flags down to those supported. It returns S_OK when all remain, S_FALSE when
    // some remain and E_FAIL when none do. For example, CanSeekAbsolute | CanSeekForwards leaves
    // CanSeekAbsolute and gives S_FALSE.
    STDMETHODIMP CheckCapabilities(DWORD* caps) override {
        DWORD mine = 0;
        GetCapabilities(&mine);
        DWORD asked = *caps;
        *caps &= mine;
        return *caps == asked ? S_OK : (*caps != 0 ? S_FALSE : E_FAIL);
    }
    STDMETHODIMP IsFormatSupported(const GUID* format) override {
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    STDMETHODIMP QueryPreferredFormat(GUID* format) override {
        *format = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    STDMETHODIMP GetTimeFormat(GUID* format) override {
        *format = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    STDMETHODIMP IsUsingTimeFormat(const GUID* format) override {
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    STDMETHODIMP SetTimeFormat(const GUID* format) override {
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
    }
    STDMETHODIMP GetDuration(LONGLONG* d) override {
        std::lock_guard<std::mutex> g(m_owner->seek.mutex);
        *d = m_owner->seek.duration;
        return S_OK;
    }
    STDMETHODIMP GetStopPosition(LONGLONG* s) override {
        std::lock_guard<std::mutex> g(m_owner->seek.mutex);
        *s = m_owner->seek.stop;
        return S_OK;
    }
    STDMETHODIMP GetCurrentPosition(LONGLONG* c) override {
        std::lock_guard<std::mutex> g(m_owner->seek.mutex);
        *c = m_owner->seek.current;
        return S_OK;
    }
    // Only media time is supported, so the value passes through unchanged.
    STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID*, LONGLONG source,
                                   const GUID*) override {
        *target = source;
        return S_OK;
    }
    // Stores a position only for absolute positioning; relative or absent positioning leaves the
    // old value. Values are not checked against the duration, and the call always returns S_OK.
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                              DWORD stopFlags) override {
        std::lock_guard<std::mutex> g(m_owner->seek.mutex);
        if (current != nullptr &&
            (currentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning) {
            m_owner->seek.current = *current;
        }
        if (stop != nullptr &&
            (stopFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning) {
            m_owner->seek.stop = *stop;
        }
        return S_OK;
    }
    STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override {
        std::lock_guard<std::mutex> g(m_owner->seek.mutex);
        if (current != nullptr) {
            *current = m_owner->seek.current;
        }
        if (stop != nullptr) {
            *stop = m_owner->seek.stop;
        }
        return S_OK;
    }
    // The whole duration counts as available, from 0 to the current duration.
    STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
        *earliest = 0;
        return GetDuration(latest);
    }
    // Only normal rate is accepted.
    STDMETHODIMP SetRate(double rate) override { return rate == 1.0 ? S_OK : E_INVALIDARG; }
    STDMETHODIMP GetRate(double* rate) override {
        *rate = 1.0;
        return S_OK;
    }
    STDMETHODIMP GetPreroll(LONGLONG* preroll) override {
        *preroll = 0;
        return S_OK;
    }

private:
    PinFilter* m_owner;
    PinDesc m_desc;
};

class PinFilterInput : public CBaseInputPin {
public:
    // Input pin that accepts any type whose major type matches a listed one, which is looser than
    // the output pin's check.
    PinFilterInput(PinFilter* filter, CCritSec* lock, HRESULT* phr, PinDesc desc)
        : CBaseInputPin(NAME("fake input"), filter, lock, phr, desc.name.c_str()),
          m_desc(std::move(desc)) {}

    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override {
        if (m_desc.failTypes) {
            return E_FAIL;
        }
        return CBaseInputPin::EnumMediaTypes(ppEnum);
    }
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        for (const CMediaType& t : m_desc.types) {
            if (t.majortype == pmt->majortype) {
                return S_OK;
            }
        }
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* pmt) override {
        if (position < 0) {
            return E_INVALIDARG;
        }
        if (position >= static_cast<int>(m_desc.types.size())) {
            return VFW_S_NO_MORE_ITEMS;
        }
        *pmt = m_desc.types[position];
        return S_OK;
    }

private:
    PinDesc m_desc;
};

// The MPEG decoder's picture adjustment, recording its calls (method numbers in the interface's
// order) into the test's log.
class RecordingAdjust final : public IVideoDecoderAdjust {
public:
    virtual ~RecordingAdjust() = default;
    RecordingAdjust(PinFilter* owner, CallLog* log, LONGLONG delivered)
        : m_owner(owner), m_log(log), m_delivered(delivered) {}

    // Forwarding to the filter's owner makes a QueryInterface from here reach PinFilter's
    // NonDelegatingQueryInterface and share the filter's reference count.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return m_owner->GetOwner()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner->GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner->GetOwner()->Release(); }

    STDMETHODIMP EnableAdjustment(int v) override { return Note(1, v); }
    STDMETHODIMP GetAdjustmentEnabled(int*) override { return Unexpected(2); }
    STDMETHODIMP SetBrightness(float v) override { return Note(3, v); }
    STDMETHODIMP SetContrast(float v) override { return Note(4, v); }
    STDMETHODIMP SetHue(float v) override { return Note(5, v); }
    STDMETHODIMP SetSaturation(float v) override { return Note(6, v); }
    STDMETHODIMP GetBrightness(float*) override { return Unexpected(7); }
    STDMETHODIMP GetContrast(float*) override { return Unexpected(8); }
    STDMETHODIMP GetHue(float*) override { return Unexpected(9); }
    STDMETHODIMP GetSaturation(float*) override { return Unexpected(10); }
    STDMETHODIMP SetInterlaceFlags(int v) override { return Note(11, v); }
    STDMETHODIMP GetInterlaceFlags(int*) override { return Unexpected(12); }
    STDMETHODIMP SetErrorConcealment(int v) override { return Note(13, v); }
    STDMETHODIMP GetErrorConcealment(int*) override { return Unexpected(14); }
    STDMETHODIMP SetMultithreading(int v) override { return Note(15, v); }
    STDMETHODIMP GetMultithreading(int*) override { return Unexpected(16); }
    STDMETHODIMP SetLateTolerance(LONGLONG v) override { return Note(17, v); }
    STDMETHODIMP GetPicturesDelivered(LONGLONG* count) override {
        m_log->Add("18");
        *count = m_delivered;
        return S_OK;
    }

private:
    // Floats go through %g, so 1.0f prints "1" and 0.25 prints "0.25". Integers, LONGLONG
    // included, go through to_string.
    template <typename T> HRESULT Note(int method, T value) {
        std::string text = std::to_string(method) + " ";
        if constexpr (std::is_floating_point_v<T>) {
            char buffer[32];
            std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(value));
            text += buffer;
        } else {
            text += std::to_string(value);
        }
        m_log->Add(text);
        return S_OK;
    }
    HRESULT Unexpected(int method) {
        ADD_FAILURE() << "the graph code called method " << method << " of the decoder";
        return E_NOTIMPL;
    }
    PinFilter* m_owner;
    CallLog* m_log;
    LONGLONG m_delivered;
};

// IFileSourceFilter of a PinFilter: keeps the loaded name.
class FakeFileSource final : public IFileSourceFilter {
public:
    virtual ~FakeFileSource() = default;
    explicit FakeFileSource(PinFilter* owner) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return m_owner->GetOwner()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner->GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner->GetOwner()->Release(); }
    // Keeps the name as UTF-8 and ignores the media type.
    STDMETHODIMP Load(LPCOLESTR name, const AM_MEDIA_TYPE*) override {
        m_owner->loadedName = com::ToUtf8(name);
        return S_OK;
    }
    // The name is a CoTaskMemAlloc copy, including its terminator, that the caller frees with
    // CoTaskMemFree. The type, when asked for, comes back zeroed.
    STDMETHODIMP GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) override {
        const std::wstring wide = com::FromUtf8(m_owner->loadedName);
        *name = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
        std::wcscpy(*name, wide.c_str());
        if (type != nullptr) {
            *type = AM_MEDIA_TYPE{};
        }
        return S_OK;
    }

private:
    PinFilter* m_owner;
};

// IDMOWrapperFilter of a PinFilter: keeps the DMO's class id.
class FakeDmoWrapper final : public IDMOWrapperFilter {
public:
    virtual ~FakeDmoWrapper() = default;
    explicit FakeDmoWrapper(PinFilter* owner) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return m_owner->GetOwner()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner->GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner->GetOwner()->Release(); }
    // Keeps only the DMO's class id; the category is ignored.
    STDMETHODIMP Init(REFCLSID dmo, REFCLSID) override {
        m_owner->dmo = dmo;
        return S_OK;
    }

private:
    PinFilter* m_owner;
};

// Pins are made in the order given, so a pin's index is its position in `pins`. Each is an output
// or input pin by direction, and all share the filter's lock.
PinFilter::PinFilter(std::vector<PinDesc> pins, bool seekable_, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(NAME("pin filter"), nullptr, &m_lock, clsid, phr), seekable(seekable_) {
    for (PinDesc& desc : pins) {
        if (desc.dir == PINDIR_OUTPUT) {
            m_pins.push_back(new PinFilterOutput(this, &m_lock, phr, std::move(desc)));
        } else {
            m_pins.push_back(new PinFilterInput(this, &m_lock, phr, std::move(desc)));
        }
    }
}

// Deletes the pins and whichever side interfaces were enabled; the others are null.
PinFilter::~PinFilter() {
    for (CBasePin* pin : m_pins) {
        delete pin;
    }
    delete m_adjust;
    delete m_fileSource;
    delete m_dmoWrapper;
}

PinFilter* PinFilter::Create(std::vector<PinDesc> pins, bool seekable, REFCLSID clsid) {
    HRESULT hr = S_OK;
    auto* f = new PinFilter(std::move(pins), seekable, clsid, &hr);
    f->NonDelegatingAddRef();
    return f;
}

// Each side interface is answered only once its Enable call has made it.
HRESULT PinFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IVideoDecoderAdjust && m_adjust != nullptr) {
        return GetInterface(static_cast<IVideoDecoderAdjust*>(m_adjust), ppv);
    }
    if (riid == IID_IFileSourceFilter && m_fileSource != nullptr) {
        return GetInterface(static_cast<IFileSourceFilter*>(m_fileSource), ppv);
    }
    if (riid == IID_IDMOWrapperFilter && m_dmoWrapper != nullptr) {
        return GetInterface(static_cast<IDMOWrapperFilter*>(m_dmoWrapper), ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int PinFilter::GetPinCount() {
    return static_cast<int>(m_pins.size());
}

// Returns nullptr for any index outside the pin list.
CBasePin* PinFilter::GetPin(int n) {
    return n >= 0 && n < GetPinCount() ? m_pins[n] : nullptr;
}

// Unlike GetPin, adds a reference that the caller releases.
IPin* PinFilter::Pin(int n) {
    IPin* pin = GetPin(n);
    if (pin != nullptr) {
        pin->AddRef();
    }
    return pin;
}

// Each Enable replaces any object made by an earlier call.
void PinFilter::EnableFileSource() {
    delete m_fileSource;
    m_fileSource = new FakeFileSource(this);
}

void PinFilter::EnableDmoWrapper() {
    delete m_dmoWrapper;
    m_dmoWrapper = new FakeDmoWrapper(this);
}

void PinFilter::EnableAdjust(CallLog* log, LONGLONG delivered) {
    delete m_adjust;
    m_adjust = new RecordingAdjust(this, log, delivered);
}

// ---- failing filter --------------------------------------------------------------------------

// {6B7C2A51-0F1E-4E52-9C7D-5E8A1B3C9D03}
DEFINE_GUID(CLSID_FailingRunFilter, 0x6B7C2A51, 0x0F1E, 0x4E52, 0x9C, 0x7D, 0x5E, 0x8A, 0x1B, 0x3C,
            0x9D, 0x03);

FailingRunFilter::FailingRunFilter(HRESULT* phr)
    : CBaseFilter(NAME("failing filter"), nullptr, &m_lock, CLSID_FailingRunFilter, phr) {}

FailingRunFilter* FailingRunFilter::Create() {
    HRESULT hr = S_OK;
    auto* f = new FailingRunFilter(&hr);
    f->NonDelegatingAddRef();
    return f;
}

// ---- refusing graph --------------------------------------------------------------------------

namespace {

// Returns the canonical IUnknown so that two interface pointers can be compared as one object. The
// reference is released at once, so the pointer is for comparison only. A null input or a failed
// query gives nullptr.
IUnknown* Identity(IUnknown* p) {
    IUnknown* id = nullptr;
    if (p != nullptr && SUCCEEDED(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id)))) {
        id->Release();
    }
    return id;
}

class RefusingGraph final : public IGraphBuilder {
public:
    virtual ~RefusingGraph() = default;
    // The refused filter is kept as its identity without a reference. The inner graph gets a
    // reference that the last Release returns.
    RefusingGraph(IGraphBuilder* inner, IBaseFilter* refused)
        : m_inner(inner), m_refused(Identity(refused)) {
        m_inner->AddRef();
    }

    // Answers IUnknown, IFilterGraph and IGraphBuilder itself. Any other interface comes from the
    // inner graph and does not lead back to this wrapper.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IFilterGraph || riid == IID_IGraphBuilder) {
            *ppv = static_cast<IGraphBuilder*>(this);
            AddRef();
            return S_OK;
        }
        return m_inner->QueryInterface(riid, ppv);
    }
    // The count starts at 1, so the caller of CreateRefusingGraph owns one reference.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --m_refs;
        if (left == 0) {
            m_inner->Release();
            delete this;
        }
        return left;
    }

    STDMETHODIMP AddFilter(IBaseFilter* f, LPCWSTR name) override {
        return m_inner->AddFilter(f, name);
    }
    STDMETHODIMP RemoveFilter(IBaseFilter* f) override {
        // Refused with E_FAIL whichever interface pointer names the refused filter; every other
        // filter is removed by the inner graph.
        if (Identity(f) == m_refused) {
            return E_FAIL;
        }
        return m_inner->RemoveFilter(f);
    }
    STDMETHODIMP EnumFilters(IEnumFilters** e) override { return m_inner->EnumFilters(e); }
    STDMETHODIMP FindFilterByName(LPCWSTR name, IBaseFilter** f) override {
        return m_inner->FindFilterByName(name, f);
    }
    STDMETHODIMP ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override {
        return m_inner->ConnectDirect(out, in, mt);
    }
    STDMETHODIMP Reconnect(IPin* pin) override { return m_inner->Reconnect(pin); }
    STDMETHODIMP Disconnect(IPin* pin) override { return m_inner->Disconnect(pin); }
    STDMETHODIMP SetDefaultSyncSource() override { return m_inner->SetDefaultSyncSource(); }
    STDMETHODIMP Connect(IPin* out, IPin* in) override { return m_inner->Connect(out, in); }
    STDMETHODIMP Render(IPin* out) override { return m_inner->Render(out); }
    STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR list) override {
        return m_inner->RenderFile(file, list);
    }
    STDMETHODIMP AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** f) override {
        return m_inner->AddSourceFilter(file, name, f);
    }
    STDMETHODIMP SetLogFile(DWORD_PTR h) override { return m_inner->SetLogFile(h); }
    STDMETHODIMP Abort() override { return m_inner->Abort(); }
    STDMETHODIMP ShouldOperationContinue() override { return m_inner->ShouldOperationContinue(); }

private:
    std::atomic<ULONG> m_refs{1};
    IGraphBuilder* m_inner;
    IUnknown* m_refused;
};

} // namespace

IGraphBuilder* CreateRefusingGraph(IGraphBuilder* inner, IBaseFilter* refused) {
    return new RefusingGraph(inner, refused);
}

// ---- media types -----------------------------------------------------------------------------

CMediaType Mpeg2VideoType(const std::vector<BYTE>& sequence, int width, int height) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    mt.SetFormatType(&FORMAT_MPEG2Video);
    const ULONG size =
        static_cast<ULONG>(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sequence.size());
    BYTE* block = mt.AllocFormatBuffer(size);
    std::memset(block, 0, size);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
    info->hdr.AvgTimePerFrame = 400000;
    info->hdr.dwPictAspectRatioX = 4;
    info->hdr.dwPictAspectRatioY = 3;
    info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->hdr.bmiHeader.biWidth = width;
    info->hdr.bmiHeader.biHeight = height;
    info->cbSequenceHeader = static_cast<DWORD>(sequence.size());
    if (!sequence.empty()) {
        std::memcpy(block + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), sequence.data(),
                    sequence.size());
    }
    return mt;
}

// A type with FORMAT_None and no format block.
CMediaType SimpleType(REFGUID major, REFGUID subtype) {
    CMediaType mt;
    mt.SetType(&major);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_None);
    return mt;
}

} // namespace mediatest
