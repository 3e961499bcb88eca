/*
 * Test harness for running filters inside real DirectShow graphs. RecordingRenderer extends the
 * base renderer and accepts only YUY2 video or 16-bit PCM audio. It records each rendered sample
 * under one mutex, with its times, its discontinuity flag and the flush count at arrival, and
 * wakes waiting test threads through a condition variable. Graph wraps a COM filter graph with its
 * control, event and seeking interfaces, and keeps one reference per added filter until it is
 * destroyed. ComScope starts COM on the thread, which CoCreateInstance in Graph needs.
 */
#include "GraphHarness.h"

#include "os/registry.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace dstest {

// {6A3C1E0D-2B47-4E1F-9C55-0D7E3A9B1F21}: only ever created directly, never registered.
DEFINE_GUID(CLSID_RecordingRenderer, 0x6A3C1E0D, 0x2B47, 0x4E1F, 0x9C, 0x55, 0x0D, 0x7E, 0x3A, 0x9B,
            0x1F, 0x21);

// The constructor is private, so renderers are only made here; the reference taken here is the
// caller's to Release.
RecordingRenderer* RecordingRenderer::Create(Kind kind, bool paced) {
    HRESULT hr = S_OK;
    auto* r = new RecordingRenderer(kind, paced, &hr);
    r->NonDelegatingAddRef();
    return r;
}

RecordingRenderer::RecordingRenderer(Kind kind, bool paced, HRESULT* phr)
    : CBaseRenderer(CLSID_RecordingRenderer, NAME("recording renderer"), nullptr, phr), kind_(kind),
      paced_(paced) {}

// Records the format fields on every accepted call, so the last accepted type wins; rejected types
// leave them unchanged.
HRESULT RecordingRenderer::CheckMediaType(const CMediaType* pmt) {
    if (kind_ == Kind::Video) {
        if (pmt->majortype != MEDIATYPE_Video || pmt->subtype != MEDIASUBTYPE_YUY2 ||
            pmt->pbFormat == nullptr) {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        const BITMAPINFOHEADER* bih = nullptr;
        // The size is checked before the cast, so reading bmiHeader never goes past the format
        // block.
        if (pmt->formattype == FORMAT_VideoInfo2 && pmt->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
            bih = &reinterpret_cast<const VIDEOINFOHEADER2*>(pmt->pbFormat)->bmiHeader;
        } else if (pmt->formattype == FORMAT_VideoInfo &&
                   pmt->cbFormat >= sizeof(VIDEOINFOHEADER)) {
            bih = &reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat)->bmiHeader;
        } else {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        width_ = bih->biWidth;
        // A negative biHeight marks a top-down picture, so only its magnitude is kept: -480 and
        // 480 both give 480.
        height_ = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
        return S_OK;
    }
    // 16 bytes reach through wBitsPerSample, so a bare PCMWAVEFORMAT passes; the copy below then
    // takes 16 bytes and leaves cbSize zero.
    if (pmt->majortype != MEDIATYPE_Audio || pmt->subtype != MEDIASUBTYPE_PCM ||
        pmt->formattype != FORMAT_WaveFormatEx || pmt->cbFormat < 16) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    WAVEFORMATEX wf{};
    std::memcpy(&wf, pmt->pbFormat, std::min<std::size_t>(pmt->cbFormat, sizeof wf));
    if (wf.wBitsPerSample != 16) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    channels_ = wf.nChannels;
    rate_ = static_cast<int>(wf.nSamplesPerSec);
    return S_OK;
}

HRESULT RecordingRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) {
    // In the base renderer, S_OK renders at once and S_FALSE schedules the sample against the
    // reference clock.
    return paced_ ? S_FALSE : S_OK;
}

// Preroll samples are not recorded; their discontinuity is carried in pendingDiscontinuity_ onto
// the next recorded sample.
HRESULT RecordingRenderer::DoRenderSample(IMediaSample* sample) {
    if (sample->IsPreroll() == S_OK) {
        // Data before the position, dropped as a renderer drops it; a break in the stream that
        // it carried belongs to what follows.
        std::lock_guard<std::mutex> guard(mutex_);
        pendingDiscontinuity_ = pendingDiscontinuity_ || sample->IsDiscontinuity() == S_OK;
        return S_OK;
    }
    Recorded r;
    // timed stays false when the sample carries no time stamps, and start and stop then keep their
    // zero defaults.
    r.timed = SUCCEEDED(sample->GetTime(&r.start, &r.stop));
    r.discontinuity = sample->IsDiscontinuity() == S_OK;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        r.discontinuity = r.discontinuity || pendingDiscontinuity_;
        pendingDiscontinuity_ = false;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    r.size = static_cast<std::size_t>(sample->GetActualDataLength());
    // This lock is held to the end, so the sample is appended and waiters are notified under the
    // mutex.
    std::lock_guard<std::mutex> guard(mutex_);
    r.flushes = flushes_;
    // Video bytes are kept only while fewer than 40 samples are stored, counting samples from
    // before any flush; size is always kept.
    if (kind_ == Kind::Audio || samples_.size() < 40) {
        r.data.assign(data, data + r.size);
    }
    samples_.push_back(std::move(r));
    arrived_.notify_all();
    return S_OK;
}

// The count rises before the base flush runs, so anything delivered afterwards is tagged with the
// new count; a pending discontinuity belongs to flushed preroll and is dropped.
HRESULT RecordingRenderer::BeginFlush() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++flushes_;
        pendingDiscontinuity_ = false;
    }
    return CBaseRenderer::BeginFlush();
}

// Counted before delegating; the base renderer then reports completion to the graph.
HRESULT RecordingRenderer::EndOfStream() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++endOfStreams_;
    }
    return CBaseRenderer::EndOfStream();
}

// The predicate absorbs spurious wake-ups and returns true at once when enough samples are already
// stored; a count of 0 is always true.
bool RecordingRenderer::waitForSamples(std::size_t count, int milliseconds) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [&] { return samples_.size() >= count; });
}

std::vector<Recorded> RecordingRenderer::samples() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return samples_;
}

// Compares each sample with the current flush count, so with no flush yet (both 0) every sample is
// returned.
std::vector<Recorded> RecordingRenderer::samplesAfterFlush() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<Recorded> out;
    for (const auto& s : samples_) {
        if (s.flushes == flushes_) {
            out.push_back(s);
        }
    }
    return out;
}

int RecordingRenderer::endOfStreams() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return endOfStreams_;
}

// On failure graph_ is null, so ok() is false and the control interfaces are never queried.
Graph::Graph() {
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph_)))) {
        graph_ = nullptr;
        return;
    }
    graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_));
    graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events_));
    graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking_));
}

// Stops first so no streaming runs while filters are removed; each filter reference from Add or
// AddExisting is released, then the interfaces, the graph last.
Graph::~Graph() {
    if (control_ != nullptr) {
        control_->Stop();
    }
    for (IBaseFilter* f : filters_) {
        if (graph_ != nullptr) {
            graph_->RemoveFilter(f);
        }
        f->Release();
    }
    for (IUnknown* u : {static_cast<IUnknown*>(seeking_), static_cast<IUnknown*>(events_),
                        static_cast<IUnknown*>(control_), static_cast<IUnknown*>(graph_)}) {
        if (u != nullptr) {
            u->Release();
        }
    }
}

// The graph holds its own reference from AddFilter, and filters_ keeps the one from
// CoCreateInstance, so the returned pointer is borrowed and must not be Released.
IBaseFilter* Graph::Add(REFCLSID clsid, const wchar_t* name, HRESULT* hr) {
    IBaseFilter* filter = nullptr;
    HRESULT rc = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&filter));
    if (SUCCEEDED(rc)) {
        rc = graph_->AddFilter(filter, name);
        if (FAILED(rc)) {
            // Dropping the only reference here keeps a filter the graph refused from outliving the
            // call.
            filter->Release();
            filter = nullptr;
        } else {
            filters_.push_back(filter);
        }
    }
    if (hr != nullptr) {
        *hr = rc;
    }
    return SUCCEEDED(rc) ? filter : nullptr;
}

// The AddRef lets the caller keep and release its own reference, while the destructor releases
// this one.
HRESULT Graph::AddExisting(IBaseFilter* filter, const wchar_t* name) {
    HRESULT hr = graph_->AddFilter(filter, name);
    if (SUCCEEDED(hr)) {
        filter->AddRef();
        filters_.push_back(filter);
    }
    return hr;
}

// When loading fails, the filter stays in the graph and in filters_, but null is returned and *hr
// holds the query or load result.
IBaseFilter* Graph::AddSource(REFCLSID clsid, const std::string& path, HRESULT* hr) {
    IBaseFilter* filter = Add(clsid, L"Source", hr);
    if (filter == nullptr) {
        return nullptr;
    }
    IFileSourceFilter* file = nullptr;
    HRESULT rc = filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(rc)) {
        rc = file->Load(com::FromUtf8(path).c_str(), nullptr);
        file->Release();
    }
    if (hr != nullptr) {
        *hr = rc;
    }
    return SUCCEEDED(rc) ? filter : nullptr;
}

namespace {
// The callback returns true to stop. Each pin is released after its call, so a callback that keeps
// a pin must AddRef it. A null filter or a failed enumeration makes no calls.
template <typename F> void ForEachPin(IBaseFilter* filter, F&& f) {
    IEnumPins* pins = nullptr;
    if (filter == nullptr || FAILED(filter->EnumPins(&pins))) {
        return;
    }
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        bool stop = f(pin);
        pin->Release();
        if (stop) {
            break;
        }
    }
    pins->Release();
}

// ConnectedTo fails for an unconnected pin; on success it returns a referenced peer that must be
// released.
bool IsFree(IPin* pin) {
    IPin* peer = nullptr;
    if (SUCCEEDED(pin->ConnectedTo(&peer))) {
        peer->Release();
        return false;
    }
    return true;
}
} // namespace

IPin* Graph::FindPin(IBaseFilter* filter, PIN_DIRECTION dir, const wchar_t* part) {
    IPin* found = nullptr;
    ForEachPin(filter, [&](IPin* pin) {
        PIN_INFO info{};
        pin->QueryPinInfo(&info);
        // QueryPinInfo adds a reference to the owning filter, which is dropped at once.
        if (info.pFilter != nullptr) {
            info.pFilter->Release();
        }
        if (info.dir == dir && IsFree(pin) &&
            (part == nullptr || std::wstring(info.achName).find(part) != std::wstring::npos)) {
            pin->AddRef();
            found = pin;
            return true;
        }
        return false;
    });
    return found;
}

// skip counts matching free pins: with skip 1 the second match is returned. GUID_NULL matches any
// pin without enumerating its types.
IPin* Graph::FindPinOfType(IBaseFilter* filter, PIN_DIRECTION dir, REFGUID major, int skip) {
    IPin* found = nullptr;
    ForEachPin(filter, [&](IPin* pin) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d != dir || !IsFree(pin)) {
            return false;
        }
        bool match = major == GUID_NULL;
        IEnumMediaTypes* types = nullptr;
        if (!match && SUCCEEDED(pin->EnumMediaTypes(&types))) {
            AM_MEDIA_TYPE* mt = nullptr;
            while (!match && types->Next(1, &mt, nullptr) == S_OK) {
                match = mt->majortype == major;
                // Every enumerated type is freed, including the one that matched.
                DeleteMediaType(mt);
            }
            types->Release();
        }
        if (match && skip-- == 0) {
            pin->AddRef();
            found = pin;
            return true;
        }
        return false;
    });
    return found;
}

// Lists connected and free pins alike, in enumeration order.
std::vector<std::wstring> Graph::PinNames(IBaseFilter* filter, PIN_DIRECTION dir) {
    std::vector<std::wstring> names;
    ForEachPin(filter, [&](IPin* pin) {
        PIN_INFO info{};
        pin->QueryPinInfo(&info);
        if (info.pFilter != nullptr) {
            info.pFilter->Release();
        }
        if (info.dir == dir) {
            names.emplace_back(info.achName);
        }
        return false;
    });
    return names;
}

// The graph's Connect may insert intermediate filters between the two pins; E_FAIL when either pin
// is missing.
HRESULT Graph::Connect(IBaseFilter* from, IBaseFilter* to, REFGUID major, int skip) {
    IPin* out = FindPinOfType(from, PINDIR_OUTPUT, major, skip);
    IPin* in = FindPin(to, PINDIR_INPUT);
    HRESULT hr = out != nullptr && in != nullptr ? graph_->Connect(out, in) : E_FAIL;
    if (out != nullptr) {
        out->Release();
    }
    if (in != nullptr) {
        in->Release();
    }
    return hr;
}

HRESULT Graph::ConnectPins(IPin* out, IPin* in) {
    // Null pins give E_POINTER without touching the graph.
    return out != nullptr && in != nullptr ? graph_->Connect(out, in) : E_POINTER;
}

HRESULT Graph::Run() {
    return control_->Run();
}
HRESULT Graph::Pause() {
    return control_->Pause();
}
HRESULT Graph::Stop() {
    return control_->Stop();
}

// Polls in 20 ms slices until the deadline. Every fetched event is freed, and events other than
// completion or abort are consumed and lost. On EC_COMPLETE *code is left unwritten; on a time-out
// it is set to 0.
bool Graph::WaitForCompletion(int timeoutMs, LONG* code) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        LONG event = 0;
        LONG_PTR p1 = 0;
        LONG_PTR p2 = 0;
        if (events_->GetEvent(&event, &p1, &p2, 20) == S_OK) {
            events_->FreeEventParams(event, p1, p2);
            if (event == EC_COMPLETE) {
                return true;
            }
            if (event == EC_ERRORABORT || event == EC_USERABORT) {
                if (code != nullptr) {
                    *code = event;
                }
                return false;
            }
        }
    }
    if (code != nullptr) {
        *code = 0;
    }
    return false;
}

HRESULT Graph::SeekTo(REFERENCE_TIME position) {
    // Only the start moves; the stop position stays as it was.
    return seeking_->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                  AM_SEEKING_NoPositioning);
}

ComScope::ComScope() {
    // The multithreaded apartment lets renderer callbacks and test threads share COM objects;
    // filters are registered only after COM is up.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    dsfilters::RegisterStandInFilters();
}

ComScope::~ComScope() {
    CoUninitialize();
}

// The os wrappers return 0 on success; the key is created when absent, and the handle is closed
// before the result is returned.
bool SetRegistryDword(const std::string& key, const char* name, DWORD value) {
    os::HKEY handle = nullptr;
    if (os::RegCreateKeyExA(os::HKEY_CURRENT_USER, key.c_str(), 0, nullptr,
                            os::REG_OPTION_NON_VOLATILE, os::KEY_WRITE, nullptr, &handle,
                            nullptr) != 0) {
        return false;
    }
    LONG rc = os::RegSetValueExA(handle, name, 0, os::REG_DWORD, reinterpret_cast<BYTE*>(&value),
                                 sizeof value);
    os::RegCloseKey(handle);
    return rc == 0;
}

} // namespace dstest
