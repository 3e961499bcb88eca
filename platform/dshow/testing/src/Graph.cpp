/*
 * Wraps one filter graph manager for a test. The constructor creates it and takes its control,
 * event, seeking and media-filter interfaces. Each filter added through Add, AddSource or
 * AddExisting keeps a reference in filters_ until Close removes it from the graph and releases it.
 * Pin lookups walk pins through ForEachPin and return a pin with a reference the caller releases.
 */
#include "dshow_testing/Graph.h"

#include "dshow/base/mediatype.h"

#include <chrono>

namespace dstest {

Graph::Graph() {
    // When the manager can't be created, graph_ stays null and nothing is queried; the other calls
    // use these pointers unchecked, so they need a created graph.
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph_)))) {
        graph_ = nullptr;
        return;
    }
    graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_));
    graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events_));
    graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking_));
    graph_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mediaFilter_));
}

Graph::~Graph() {
    Close();
}

ULONG Graph::Close() {
    if (control_ != nullptr) {
        control_->Stop();
        // A stop that is still under way (a renderer busy) finishes before the release.
        OAFilterState state;
        control_->GetState(10000, &state);
    }
    for (IBaseFilter* f : filters_) {
        if (graph_ != nullptr) {
            graph_->RemoveFilter(f);
        }
        f->Release();
    }
    filters_.clear();
    // The interfaces queried from the graph go first, so the graph's own Release below is the last
    // one this Graph makes.
    for (IUnknown** u :
         {reinterpret_cast<IUnknown**>(&mediaFilter_), reinterpret_cast<IUnknown**>(&seeking_),
          reinterpret_cast<IUnknown**>(&events_), reinterpret_cast<IUnknown**>(&control_)}) {
        if (*u != nullptr) {
            (*u)->Release();
            *u = nullptr;
        }
    }
    // 0 when no other holder kept the graph alive, and also when there was no graph at all.
    ULONG last = 0;
    if (graph_ != nullptr) {
        last = graph_->Release();
        graph_ = nullptr;
    }
    return last;
}

// The caller gets no reference of its own: the one from CoCreateInstance belongs to filters_, so
// the pointer stays valid until Close. *hr holds whichever step failed.
IBaseFilter* Graph::Add(REFCLSID clsid, const wchar_t* name, HRESULT* hr) {
    IBaseFilter* filter = nullptr;
    HRESULT rc = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&filter));
    if (SUCCEEDED(rc)) {
        rc = graph_->AddFilter(filter, name);
        if (FAILED(rc)) {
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

HRESULT Graph::AddExisting(IBaseFilter* filter, const wchar_t* name) {
    HRESULT hr = graph_->AddFilter(filter, name);
    if (SUCCEEDED(hr)) {
        filter->AddRef();
        filters_.push_back(filter);
    }
    return hr;
}

// When the IFileSourceFilter query or Load fails, nullptr is returned, but the filter stays in the
// graph and in filters_ until Close.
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
// f returns true to stop. Each pin is released right after f, so f must AddRef a pin it keeps. A
// null filter or a failed EnumPins never calls f.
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

IPin* Graph::FindPinOfType(IBaseFilter* filter, PIN_DIRECTION dir, REFGUID major, int skip) {
    IPin* found = nullptr;
    ForEachPin(filter, [&](IPin* pin) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d != dir || !IsFree(pin)) {
            return false;
        }
        // GUID_NULL matches any free pin. Otherwise some enumerated type must have this major
        // type, so a pin that offers no types never matches.
        bool match = major == GUID_NULL;
        IEnumMediaTypes* types = nullptr;
        if (!match && SUCCEEDED(pin->EnumMediaTypes(&types))) {
            AM_MEDIA_TYPE* mt = nullptr;
            while (!match && types->Next(1, &mt, nullptr) == S_OK) {
                match = mt->majortype == major;
                DeleteMediaType(mt);
            }
            types->Release();
        }
        // skip counts matching free pins to pass over. With skip 1, the first match turns it to 0
        // and is passed, and the second match is returned.
        if (match && skip-- == 0) {
            pin->AddRef();
            found = pin;
            return true;
        }
        return false;
    });
    return found;
}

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

HRESULT Graph::Connect(IBaseFilter* from, IBaseFilter* to, REFGUID major, int skip) {
    IPin* out = FindPinOfType(from, PINDIR_OUTPUT, major, skip);
    // The input is the first free input pin, whatever it takes; IGraphBuilder::Connect may insert
    // filters between the two pins.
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
    return out != nullptr && in != nullptr ? graph_->Connect(out, in) : E_POINTER;
}

HRESULT Graph::Run() {
    return control_->Run();
}
HRESULT Graph::RunAndWait(LONG timeoutMs) {
    const HRESULT hr = control_->Run();
    // S_FALSE means a filter is still changing state; any other answer, success or failure, is
    // final.
    if (hr != S_FALSE) {
        return hr;
    }
    OAFilterState state = State_Stopped;
    const HRESULT got = control_->GetState(timeoutMs, &state);
    if (got == S_OK && state != State_Running) {
        return E_FAIL;
    }
    return got;
}
HRESULT Graph::Pause() {
    return control_->Pause();
}
HRESULT Graph::Stop() {
    return control_->Stop();
}

bool Graph::WaitForCompletion(int timeoutMs, LONG* code) {
    // Polls in 20 ms slices, so a wait may end up to one slice late. A timeoutMs of 0 or less
    // returns false at once.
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
    return seeking_->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                  AM_SEEKING_NoPositioning);
}

HRESULT Graph::NextEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG ms) {
    HRESULT hr = events_->GetEvent(code, p1, p2, ms);
    if (SUCCEEDED(hr)) {
        // FreeEventParams frees allocated parameters, so pointer-valued *p1 and *p2 must not be
        // followed afterwards.
        events_->FreeEventParams(*code, *p1, *p2);
    }
    return hr;
}

bool Graph::WaitForEvent(LONG wanted, LONG ms, LONG_PTR* p1, LONG_PTR* p2) {
    for (;;) {
        LONG code = 0;
        LONG_PTR a = 0;
        LONG_PTR b = 0;
        // ms bounds each single wait, not the whole loop. Unwanted events are discarded and keep
        // the loop going while they keep arriving.
        if (FAILED(NextEvent(&code, &a, &b, ms))) {
            return false;
        }
        if (code == wanted) {
            if (p1 != nullptr) {
                *p1 = a;
            }
            if (p2 != nullptr) {
                *p2 = b;
            }
            return true;
        }
    }
}

} // namespace dstest
