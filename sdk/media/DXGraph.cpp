/*
 * Wraps one filter graph manager and its capture graph builder. CreateGraph or AttachGraph set
 * pGraphBuilder, register it in the running-object table and call QueryGraphInterfaces, which
 * fills the control interface fields that every later state, seeking, filter and connection method
 * reads and treats as absent when null. ReleaseGraph revokes the table entry before releasing
 * those fields, and the destructor runs it before undoing the COM initialisation that CreateGraph
 * kept. The single-pin searches go through FindPin, which walks a filter's free pins of one
 * direction and lets a lambda judge each, usually by walking the pin's media types with
 * ForEachMediaType; the connection helpers chain these searches with IGraphBuilder::Connect.
 */
#include "media/DXGraph.h"

#include "dshow/base/mediatype.h"
#include "hardware/base/LogFile.h"
#include "media/PlugInInstall.h"
#include "os/process.h"
#include "os/thread.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// Releases the reference and nulls the pointer, so a second call on the same field, as from a
// repeated ReleaseGraph, does nothing.
template <typename T> void SafeRelease(T*& p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// True when ConnectedTo fails, which is how an unconnected pin answers; any other failure is read
// as free too. When connected, the peer reference it hands out is dropped at once.
bool IsFree(IPin* pin) {
    IPin* peer = nullptr;
    if (FAILED(pin->ConnectedTo(&peer))) {
        return true;
    }
    if (peer != nullptr) {
        peer->Release();
    }
    return false;
}

// Compares the PIN_DIRECTION as an int with the caller's code (PINDIR_INPUT 0, PINDIR_OUTPUT 1); a
// failed query counts as a mismatch.
bool HasDirection(IPin* pin, int direction) {
    PIN_DIRECTION dir;
    return SUCCEEDED(pin->QueryDirection(&dir)) && static_cast<int>(dir) == direction;
}

// Walks the pin's media types in order; `visit` returns true to stop. False when the types
// cannot be enumerated.
template <typename Visit> bool ForEachMediaType(IPin* pin, Visit visit) {
    IEnumMediaTypes* types = nullptr;
    if (FAILED(pin->EnumMediaTypes(&types)) || types == nullptr) {
        return false;
    }
    AM_MEDIA_TYPE* mt = nullptr;
    while (types->Next(1, &mt, nullptr) == S_OK) {
        // Each type from Next is allocated for this loop and freed by DeleteMediaType right after
        // `visit`, also when it stops the walk, so `visit` must copy whatever it keeps, as the
        // callers do with CopyMediaType.
        bool stop = visit(*mt);
        DeleteMediaType(mt);
        if (stop) {
            break;
        }
    }
    types->Release();
    // True even when the pin offered no types at all, so callers tell "none" from "cannot
    // enumerate" by a found flag of their own.
    return true;
}

// A match lambda's verdict: No moves on to the next pin, Yes hands the pin out, Error ends the
// walk with E_FAIL.
enum class Match { No, Yes, Error };

// Walks the filter's free pins of the direction in order; `match` decides on each. Hands out the
// first matching pin (AddRef'd) with S_OK, E_FAIL when none matched or `match` failed.
template <typename MatchFn>
HRESULT FindPin(IBaseFilter* filter, int direction, IPin** ppPin, MatchFn match,
                bool reset = false) {
    // *ppPin is nulled before any other check, so every failure after this leaves it null.
    if (ppPin == nullptr) {
        return E_POINTER;
    }
    *ppPin = nullptr;
    if (filter == nullptr) {
        return E_FAIL;
    }
    IEnumPins* pins = nullptr;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr)) {
        return hr;
    }
    if (pins == nullptr) {
        return E_FAIL;
    }
    // Only FindPinByName asks for a Reset; the other searches use the enumerator as EnumPins
    // returns it.
    if (reset) {
        pins->Reset();
    }
    HRESULT result = E_FAIL;
    IPin* pin = nullptr;
    // Pins of the wrong direction or already connected never reach `match` and count as No.
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        Match m = Match::No;
        if (HasDirection(pin, direction) && IsFree(pin)) {
            m = match(pin);
        }
        // On Yes the enumerator's reference passes to the caller, so this pin is not released.
        if (m == Match::Yes) {
            *ppPin = pin;
            result = S_OK;
            break;
        }
        // Released on No and on Error alike; Error then ends the walk with result still E_FAIL, so
        // a pin whose types cannot be read hides any match after it.
        pin->Release();
        if (m == Match::Error) {
            break;
        }
    }
    pins->Release();
    return result;
}

// Converts UTF-8 to a wide string; null yields an empty string instead of a conversion.
std::wstring Widen(const char* text) {
    return text != nullptr ? com::FromUtf8(text) : std::wstring();
}

} // namespace

CDXGraph::CDXGraph() = default;

CDXGraph::~CDXGraph() {
    // Runs this class's ReleaseGraph, so every interface is released before COM is uninitialised
    // below.
    CDXGraph::ReleaseGraph();
    // The initialisation is the creating thread's: undone only there, and only once.
    if (m_bComInitialised && os::GetCurrentThreadId() == m_dwComThread) {
        CoUninitialize();
    }
    // Cleared so the kept initialisation is undone no more than once.
    m_bComInitialised = false;
}

int CDXGraph::CreateGraph() {
    // Each successful CoInitializeEx, S_FALSE included when the thread already had COM, needs one
    // CoUninitialize; `fail` and the branch further down balance this call unless the destructor
    // is to.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        return 0;
    }
    // Recorded so the destructor can tell whether it runs on the thread where the kept
    // initialisation was made.
    const DWORD thread = os::GetCurrentThreadId();
    // Whether this call's initialisation is to be kept for the destructor.
    bool keep = !m_bComInitialised;
    auto fail = [&]() {
        CoUninitialize();
        return 0;
    };
    // A second CreateGraph while a graph exists returns 0 and keeps the first; only this call's
    // initialisation is undone.
    if (pGraphBuilder != nullptr) {
        return fail();
    }
    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          reinterpret_cast<void**>(&pGraphBuilder));
    // The field is nulled explicitly so ReleaseGraph never releases an unset pointer.
    if (FAILED(hr) || pGraphBuilder == nullptr) {
        pGraphBuilder = nullptr;
        return fail();
    }
    hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC,
                          IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&pCaptureBuilder));
    if (FAILED(hr) || pCaptureBuilder == nullptr) {
        pCaptureBuilder = nullptr;
        // The graph manager made just before is released, so a failure leaves the object empty as
        // after ReleaseGraph.
        SafeRelease(pGraphBuilder);
        return fail();
    }
    // Example: the first CreateGraph on thread A keeps its initialisation (flag set, thread A).
    // After ReleaseGraph, a new CreateGraph on A finds the flag set and uninitialises once,
    // leaving one for the destructor; on thread B it neither keeps nor undoes, so B's
    // initialisation stays in place.
    if (keep) {
        m_bComInitialised = true;
        m_dwComThread = thread;
    } else if (thread == m_dwComThread) {
        CoUninitialize(); // the thread already holds the initialisation kept for this graph
    }
    // The capture builder is pointed at the graph manager just created; SetFiltergraph's result is
    // not checked.
    pCaptureBuilder->SetFiltergraph(pGraphBuilder);
    // Registration failures do not change the result, which is QueryGraphInterfaces's alone.
    RegisterInRunningObjectTable();
    return QueryGraphInterfaces();
}

void CDXGraph::RevokeFromRunningObjectTable() {
    // A cookie of 0 means nothing is registered; it is reset after revoking, so a repeated call
    // does nothing.
    if (dwRotRegister == 0) {
        return;
    }
    IRunningObjectTable* rot = nullptr;
    if (SUCCEEDED(GetRunningObjectTable(0, &rot)) && rot != nullptr) {
        rot->Revoke(dwRotRegister);
        rot->Release();
    }
    dwRotRegister = 0;
}

void CDXGraph::ReleaseGraph() {
    // The table keeps the graph manager alive until its entry goes.
    RevokeFromRunningObjectTable();
    SafeRelease(pMediaSeeking);
    SafeRelease(pMediaControl);
    SafeRelease(pMediaEvent);
    SafeRelease(pBasicVideo);
    SafeRelease(pBasicAudio);
    // The video window is hidden and detached from its owner and message drain before its
    // reference goes, so it stops pointing at the application's window.
    if (pVideoWindow != nullptr) {
        pVideoWindow->put_Visible(OAFALSE);
        pVideoWindow->put_MessageDrain(0);
        pVideoWindow->put_Owner(0);
        SafeRelease(pVideoWindow);
    }
    SafeRelease(pMediaFilter);
    // The capture builder, then the graph manager's own IFilterGraph and IGraphBuilder references,
    // are released after the control interfaces queried from it.
    SafeRelease(pCaptureBuilder);
    SafeRelease(pFilterGraph);
    SafeRelease(pGraphBuilder);
}

// The previous graph is released first, so attaching null leaves the object empty and returns 1.
// The AddRef gives this object a reference of its own for ReleaseGraph to drop; COM initialisation
// is not touched here.
int CDXGraph::AttachGraph(IGraphBuilder* pGraph) {
    ReleaseGraph();
    if (pGraph == nullptr) {
        return 1;
    }
    pGraph->AddRef();
    pGraphBuilder = pGraph;
    RegisterInRunningObjectTable();
    return QueryGraphInterfaces();
}

int CDXGraph::QueryGraphInterfaces() {
    if (pGraphBuilder == nullptr) {
        return 0;
    }
    bool all = true;
    // Each slot is released before being queried again, so a repeated call does not leak; a failed
    // query nulls its slot and makes the result 0, while the remaining queries still run.
    auto query = [&](REFIID iid, auto** slot) {
        if (*slot != nullptr) {
            (*slot)->Release();
            *slot = nullptr;
        }
        if (FAILED(pGraphBuilder->QueryInterface(iid, reinterpret_cast<void**>(slot)))) {
            *slot = nullptr;
            all = false;
        }
    };
    query(IID_IMediaControl, &pMediaControl);
    query(IID_IMediaEventEx, &pMediaEvent);
    query(IID_IBasicVideo, &pBasicVideo);
    query(IID_IBasicAudio, &pBasicAudio);
    query(IID_IVideoWindow, &pVideoWindow);
    query(IID_IMediaSeeking, &pMediaSeeking);
    query(IID_IMediaFilter, &pMediaFilter);
    query(IID_IFilterGraph, &pFilterGraph);
    // SetPositionSeconds relies on this format, multiplying seconds by 10,000,000 without
    // switching; the result of SetTimeFormat is not checked.
    if (pMediaSeeking != nullptr) {
        pMediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    }
    return all ? 1 : 0;
}

void CDXGraph::RegisterInRunningObjectTable() {
    if (pGraphBuilder == nullptr) {
        return;
    }
    IRunningObjectTable* rot = nullptr;
    if (FAILED(GetRunningObjectTable(0, &rot)) || rot == nullptr) {
        return;
    }
    // "FilterGraph %08p pid %08x": the pointer as the original platform prints %p, in upper-case
    // hexadecimal digits of the pointer's full width.
    wchar_t name[64];
    // Example in a 64-bit process: width 16, so a graph at 0x1A2B0 in process 1234 reads
    // "FilterGraph 000000000001A2B0 pid 000004d2", 41 characters, well within the 64 of the
    // buffer.
    std::swprintf(name, sizeof(name) / sizeof(name[0]), L"FilterGraph %0*llX pid %08x",
                  static_cast<int>(sizeof(void*) * 2),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pGraphBuilder)),
                  static_cast<unsigned>(os::GetCurrentProcessId()));
    IMoniker* moniker = nullptr;
    // The old entry is revoked only once a new moniker exists, so re-registering never leaves two
    // entries; a refused Register leaves the cookie 0.
    if (SUCCEEDED(CreateItemMoniker(L"!", name, &moniker)) && moniker != nullptr) {
        RevokeFromRunningObjectTable();
        DWORD cookie = 0;
        if (SUCCEEDED(rot->Register(0, pGraphBuilder, moniker, &cookie))) {
            dwRotRegister = cookie;
        }
        moniker->Release();
    }
    rot->Release();
}

// ---- state ---------------------------------------------------------------------------------

bool CDXGraph::QueryState(OAFilterState* pState) {
    if (pGraphBuilder == nullptr || pMediaControl == nullptr) {
        return false;
    }
    // GetState waits up to 10 ms; a change still under way returns a success code with the target
    // state, which SUCCEEDED accepts.
    return SUCCEEDED(pMediaControl->GetState(10, pState));
}

int CDXGraph::GetGraphState(int* pState) {
    if (pState == nullptr) {
        return 0;
    }
    *pState = 0;
    OAFilterState fs = 0;
    if (!QueryState(&fs)) {
        return 0;
    }
    switch (fs) {
    case State_Stopped:
        *pState = kGraphStopped;
        return 1;
    case State_Paused:
        *pState = kGraphPaused;
        return 1;
    case State_Running:
        *pState = kGraphRunning;
        return 1;
    default:
        return 0;
    }
}

int CDXGraph::IsRunning() {
    OAFilterState fs = 0;
    // A failed query gives 0, so IsRunning, IsStopped and IsPaused can all be 0 at once.
    return QueryState(&fs) && fs == State_Running ? 1 : 0;
}

int CDXGraph::IsStopped() {
    OAFilterState fs = 0;
    return QueryState(&fs) && fs == State_Stopped ? 1 : 0;
}

int CDXGraph::IsPaused() {
    OAFilterState fs = 0;
    return QueryState(&fs) && fs == State_Paused ? 1 : 0;
}

int CDXGraph::RunIfNotRunning() {
    if (pGraphBuilder == nullptr || pMediaControl == nullptr) {
        return 0;
    }
    // The state is checked first so a running graph is not asked again; Run may return S_FALSE
    // while the change completes, which still counts as 1.
    if (IsRunning()) {
        return 1;
    }
    return SUCCEEDED(pMediaControl->Run()) ? 1 : 0;
}

int CDXGraph::StopIfNotStopped() {
    if (pGraphBuilder == nullptr || pMediaControl == nullptr) {
        return 0;
    }
    if (IsStopped()) {
        return 1;
    }
    return SUCCEEDED(pMediaControl->Stop()) ? 1 : 0;
}

int CDXGraph::PauseIfNotPaused() {
    if (pGraphBuilder == nullptr || pMediaControl == nullptr) {
        return 0;
    }
    if (IsPaused()) {
        return 1;
    }
    return SUCCEEDED(pMediaControl->Pause()) ? 1 : 0;
}

// ---- seeking ---------------------------------------------------------------------------------

int CDXGraph::SetTimeFormatIfSupported(const GUID& format) {
    // IsFormatSupported answers S_FALSE for a format it lacks, so only S_OK goes on.
    if (pMediaSeeking == nullptr || pMediaSeeking->IsFormatSupported(&format) != S_OK) {
        return 0;
    }
    return SUCCEEDED(pMediaSeeking->SetTimeFormat(&format)) ? 1 : 0;
}

template <typename Call> int CDXGraph::WithMediaTime(Call call) {
    if (pMediaSeeking == nullptr ||
        pMediaSeeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME) != S_OK) {
        return 0;
    }
    // The current format is saved before switching so it can be put back after the call; 0 when
    // seeking is missing or cannot use media time.
    GUID saved = GUID_NULL;
    if (FAILED(pMediaSeeking->GetTimeFormat(&saved))) {
        return 0;
    }
    if (FAILED(pMediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME))) {
        return 0;
    }
    if (FAILED(call())) {
        return 0;
    }
    return SUCCEEDED(pMediaSeeking->SetTimeFormat(&saved)) ? 1 : 0;
}

int CDXGraph::GetPositionsMediaTime(LONGLONG* pCurrent, LONGLONG* pStop) {
    if (pCurrent == nullptr || pStop == nullptr) {
        return 0;
    }
    return WithMediaTime([&] { return pMediaSeeking->GetPositions(pCurrent, pStop); });
}

int CDXGraph::SetPositionsMediaTime(LONGLONG current, LONGLONG stop) {
    return WithMediaTime([&] {
        LONGLONG cur = current;
        LONGLONG stp = stop;
        // A stop of 0 selects NoPositioning, so the stop stays; for example (50000000, 0) seeks to
        // 5 s and keeps the stop. Local copies are made because SetPositions takes pointers it may
        // write through.
        DWORD stopFlags = stop == 0 ? AM_SEEKING_NoPositioning : AM_SEEKING_AbsolutePositioning;
        return pMediaSeeking->SetPositions(&cur, AM_SEEKING_AbsolutePositioning, &stp, stopFlags);
    });
}

int CDXGraph::GetDurationMediaTime(LONGLONG* pDuration) {
    if (pDuration == nullptr) {
        return 0;
    }
    return WithMediaTime([&] { return pMediaSeeking->GetDuration(pDuration); });
}

int CDXGraph::SetPositionSeconds(double seconds) {
    if (pMediaSeeking == nullptr) {
        return 0;
    }
    // In 100 ns units, 2.5 s becomes 25,000,000; the cast drops any fraction of a unit.
    // SeekToKeyFrame lets the source land on a key frame near that position.
    LONGLONG current = static_cast<LONGLONG>(seconds * 10000000.0);
    LONGLONG stop = 0;
    HRESULT hr = pMediaSeeking->SetPositions(
        &current, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, &stop,
        AM_SEEKING_NoPositioning);
    return SUCCEEDED(hr) ? 1 : 0;
}

int CDXGraph::SetRate(double rate) {
    if (pMediaSeeking == nullptr) {
        return 0;
    }
    return SUCCEEDED(pMediaSeeking->SetRate(rate)) ? 1 : 0;
}

// ---- filters ---------------------------------------------------------------------------------

HRESULT CDXGraph::AddFilterByClsid(REFCLSID clsid, LPCWSTR name, IBaseFilter** ppFilter) {
    if (pGraphBuilder == nullptr || pFilterGraph == nullptr || ppFilter == nullptr) {
        return E_POINTER;
    }
    *ppFilter = nullptr;
    IBaseFilter* filter = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&filter));
    // Only an unregistered class is logged, naming the CLSID, the filter name and the installation
    // program; the HRESULT is still returned below.
    if (hr == REGDB_E_CLASSNOTREG) {
        // The plug-in modules become classes only through the installation program; the
        // user learns from the log what to run, and where it is when it lies beside the SDK
        // library, as the kit builds it.
        std::string program = "vx7000cast-install";
        const std::string beside = media::SdkLibraryFolder() + "/" + program;
        // The program's full path is added only when an executable file of that name sits in the
        // SDK library folder.
        if (::access(beside.c_str(), X_OK) == 0) {
            program += " (" + beside + ")";
        }
        const std::string line =
            "Filter " + com::GuidToString(clsid) + " (\"" +
            (name != nullptr ? com::ToUtf8(name) : std::string()) + "\") is not registered: run " +
            program +
            ", which registers the plug-in modules the kit builds (with --modules <folder> for "
            "modules kept in another folder)";
        theLogFile.WriteLog("%s", line.c_str());
    }
    // Every creation failure, logged or not, returns its HRESULT with *ppFilter still null.
    if (FAILED(hr)) {
        return hr;
    }
    hr = pFilterGraph->AddFilter(filter, name);
    // If the graph refuses the filter, its only reference is released so nothing is left behind.
    if (FAILED(hr)) {
        filter->Release();
        return hr;
    }
    *ppFilter = filter;
    return hr;
}

HRESULT CDXGraph::AddDmoFilter(REFCLSID clsidDmo, REFGUID category, LPCWSTR name,
                               IBaseFilter** ppFilter) {
    if (pGraphBuilder == nullptr || pFilterGraph == nullptr || ppFilter == nullptr) {
        return E_POINTER;
    }
    *ppFilter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
    if (FAILED(hr)) {
        *ppFilter = nullptr;
        return hr;
    }
    // The wrapper's Init answer is not looked at: a wrapper without its DMO fails to connect.
    IDMOWrapperFilter* wrapper = nullptr;
    if (SUCCEEDED((*ppFilter)->QueryInterface(IID_IDMOWrapperFilter,
                                              reinterpret_cast<void**>(&wrapper))) &&
        wrapper != nullptr) {
        wrapper->Init(clsidDmo, category);
        wrapper->Release();
    }
    // On AddFilter failure SafeRelease drops the wrapper and nulls *ppFilter.
    hr = pFilterGraph->AddFilter(*ppFilter, name);
    if (FAILED(hr)) {
        SafeRelease(*ppFilter);
    }
    return hr;
}

// A null filter gives E_FAIL and a missing graph E_POINTER; pGraphBuilder is not checked here.
HRESULT CDXGraph::AddFilterToGraph(IBaseFilter* pFilter, LPCWSTR name) {
    if (pFilter == nullptr) {
        return E_FAIL;
    }
    if (pFilterGraph == nullptr) {
        return E_POINTER;
    }
    return pFilterGraph->AddFilter(pFilter, name);
}

int CDXGraph::RemoveFilter(IBaseFilter* pFilter) {
    if (pGraphBuilder == nullptr || pFilterGraph == nullptr || pFilter == nullptr) {
        return 0;
    }
    return SUCCEEDED(pFilterGraph->RemoveFilter(pFilter)) ? 1 : 0;
}

HRESULT CDXGraph::DisconnectPin(IPin* pPin) {
    if (pGraphBuilder == nullptr || pFilterGraph == nullptr || pPin == nullptr) {
        return E_POINTER;
    }
    return pFilterGraph->Disconnect(pPin);
}

HRESULT CDXGraph::RemoveAllFilters() {
    if (pGraphBuilder == nullptr || pFilterGraph == nullptr) {
        return E_FAIL;
    }
    // The graph is stopped unless known stopped, including when GetState fails or times out;
    // Stop's result is ignored and removal goes on.
    if (pMediaControl != nullptr) {
        OAFilterState fs = 0;
        HRESULT hr = pMediaControl->GetState(10, &fs);
        if (FAILED(hr) || fs != State_Stopped) {
            pMediaControl->Stop();
        }
    }
    IEnumFilters* filters = nullptr;
    if (FAILED(pGraphBuilder->EnumFilters(&filters)) || filters == nullptr) {
        return E_FAIL;
    }
    HRESULT result = S_OK;
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        HRESULT hr = pFilterGraph->RemoveFilter(filter);
        filter->Release();
        if (FAILED(hr)) {
            // A filter the graph will not let go would be found first again for ever.
            result = E_FAIL;
            break;
        }
        // Removing a filter changes the graph's list, which puts the enumerator out of sync; Reset
        // starts over at whatever filter is now first.
        filters->Reset();
    }
    filters->Release();
    return result;
}

// ---- pin searches ----------------------------------------------------------------------------

HRESULT CDXGraph::FindUnconnectedPin(IBaseFilter* pFilter, int direction, IPin** ppPin) {
    // Any free pin of the direction matches.
    return FindPin(pFilter, direction, ppPin, [](IPin*) { return Match::Yes; });
}

HRESULT CDXGraph::FindUnconnectedPinOfType(IBaseFilter* pFilter, int direction, REFGUID majorType,
                                           IPin** ppPin, AM_MEDIA_TYPE* pType) {
    return FindPin(pFilter, direction, ppPin, [&](IPin* pin) {
        bool found = false;
        // The walk stops at the first type of the major type, which alone is copied into pType; a
        // pin whose types cannot be read ends the whole search with E_FAIL.
        bool ok = ForEachMediaType(pin, [&](const AM_MEDIA_TYPE& mt) {
            if (mt.majortype != majorType) {
                return false;
            }
            found = true;
            if (pType != nullptr) {
                CopyMediaType(pType, &mt);
            }
            return true;
        });
        if (!ok) {
            return Match::Error;
        }
        return found ? Match::Yes : Match::No;
    });
}

HRESULT CDXGraph::FindVideoOutputPin(IBaseFilter* pFilter, IPin** ppPin) {
    return FindPin(pFilter, PINDIR_OUTPUT, ppPin, [](IPin* pin) {
        bool found = false;
        bool ok = ForEachMediaType(pin, [&](const AM_MEDIA_TYPE& mt) {
            // `found` is reassigned for each type and the walk stops on the first video type that
            // is not a DVD subpicture, so a pin with only subpictures, or no video, is No.
            found = mt.majortype == MEDIATYPE_Video && mt.subtype != MEDIASUBTYPE_DVD_SUBPICTURE;
            return found;
        });
        if (!ok) {
            return Match::Error;
        }
        return found ? Match::Yes : Match::No;
    });
}

// Walks the pins itself because it keeps every match rather than the first; pType is freed before
// each copy, so it must start zeroed or hold a valid type.
HRESULT CDXGraph::FindUnconnectedPinsOfType(IBaseFilter* pFilter, int direction, REFGUID majorType,
                                            AM_MEDIA_TYPE* pType, int* pCount, IPin** pins) {
    if (pCount == nullptr || pins == nullptr) {
        return E_POINTER;
    }
    *pCount = 0;
    if (pFilter == nullptr) {
        return E_FAIL;
    }
    IEnumPins* e = nullptr;
    HRESULT hr = pFilter->EnumPins(&e);
    if (FAILED(hr)) {
        return hr;
    }
    if (e == nullptr) {
        return E_FAIL;
    }
    int count = 0;
    bool failed = false;
    IPin* pin = nullptr;
    // The limit is tested before Next, so once kMaxPins pins are kept no further pin is fetched or
    // looked at.
    while (count < kMaxPins && e->Next(1, &pin, nullptr) == S_OK) {
        bool found = false;
        if (HasDirection(pin, direction) && IsFree(pin)) {
            bool ok = ForEachMediaType(pin, [&](const AM_MEDIA_TYPE& mt) {
                if (mt.majortype != majorType) {
                    return false;
                }
                found = true;
                if (pType != nullptr) {
                    FreeMediaType(*pType);
                    CopyMediaType(pType, &mt);
                }
                return true;
            });
            if (!ok) {
                failed = true;
            }
        }
        if (failed) {
            pin->Release();
            break;
        }
        if (found) {
            pins[count++] = pin;
        } else {
            pin->Release();
        }
    }
    e->Release();
    // On an enumeration failure the pins gathered so far are released and the count reset, so the
    // caller gets E_FAIL with nothing to release.
    if (failed) {
        for (int i = 0; i < count; ++i) {
            SafeRelease(pins[i]);
        }
        *pCount = 0;
        return E_FAIL;
    }
    *pCount = count;
    return S_OK;
}

HRESULT CDXGraph::FindPinByName(IBaseFilter* pFilter, int wantInput, const char* namePart,
                                IPin** ppPin) {
    // Any non-zero wantInput means input.
    int direction = wantInput != 0 ? PINDIR_INPUT : PINDIR_OUTPUT;
    return FindPin(
        pFilter, direction, ppPin,
        [&](IPin* pin) {
            if (namePart == nullptr) {
                return Match::Yes;
            }
            PIN_INFO info{};
            // A pin whose info cannot be read counts as No; QueryPinInfo's reference to the owning
            // filter is dropped at once.
            if (FAILED(pin->QueryPinInfo(&info))) {
                return Match::No;
            }
            if (info.pFilter != nullptr) {
                info.pFilter->Release();
            }
            // Forced to zero so the name is terminated even if the filter filled the whole array;
            // the match is a byte substring of the UTF-8 name, so letter case counts.
            info.achName[MAX_PIN_NAME - 1] = L'\0';
            std::string name = com::ToUtf8(info.achName);
            return name.find(namePart) != std::string::npos ? Match::Yes : Match::No;
        },
        true);
}

// ---- connections -----------------------------------------------------------------------------

HRESULT CDXGraph::ConnectPinToFilter(IPin* pOutput, IBaseFilter* pDownstream) {
    if (pGraphBuilder == nullptr || pOutput == nullptr || pDownstream == nullptr) {
        return E_POINTER;
    }
    // The downstream filter's first free input is used whatever its types; Connect may insert
    // intermediate filters between the pins.
    IPin* input = nullptr;
    HRESULT hr = FindUnconnectedPin(pDownstream, PINDIR_INPUT, &input);
    if (FAILED(hr)) {
        return hr;
    }
    hr = pGraphBuilder->Connect(pOutput, input);
    // The search's reference is released after the attempt, connected or not.
    input->Release();
    return hr;
}

HRESULT CDXGraph::ConnectPinToFilterByType(IPin* pOutput, IBaseFilter* pDownstream,
                                           REFGUID majorType) {
    if (pGraphBuilder == nullptr || pOutput == nullptr || pDownstream == nullptr) {
        return E_POINTER;
    }
    IPin* input = nullptr;
    // As ConnectPinToFilter, but the input must offer the major type.
    HRESULT hr = FindUnconnectedPinOfType(pDownstream, PINDIR_INPUT, majorType, &input);
    if (FAILED(hr)) {
        return hr;
    }
    hr = pGraphBuilder->Connect(pOutput, input);
    input->Release();
    return hr;
}

HRESULT CDXGraph::ConnectFilters(IBaseFilter* pUpstream, IBaseFilter* pDownstream) {
    if (pGraphBuilder == nullptr || pUpstream == nullptr || pDownstream == nullptr) {
        return E_POINTER;
    }
    IPin* output = nullptr;
    // Only the upstream filter's first free output is tried; if it cannot connect, later outputs
    // are not.
    HRESULT hr = FindUnconnectedPin(pUpstream, PINDIR_OUTPUT, &output);
    if (FAILED(hr)) {
        return hr;
    }
    hr = ConnectPinToFilter(output, pDownstream);
    output->Release();
    return hr;
}

HRESULT CDXGraph::ConnectFiltersByOutputType(IBaseFilter* pUpstream, IBaseFilter* pDownstream,
                                             REFGUID majorType) {
    if (pGraphBuilder == nullptr || pUpstream == nullptr || pDownstream == nullptr) {
        return E_POINTER;
    }
    IPin* output = nullptr;
    // The output is chosen by major type; the input is any free one.
    HRESULT hr = FindUnconnectedPinOfType(pUpstream, PINDIR_OUTPUT, majorType, &output);
    if (FAILED(hr)) {
        return hr;
    }
    hr = ConnectPinToFilter(output, pDownstream);
    output->Release();
    return hr;
}

HRESULT CDXGraph::ConnectFiltersByType(IBaseFilter* pUpstream, IBaseFilter* pDownstream,
                                       REFGUID outputMajorType, REFGUID inputMajorType) {
    if (pGraphBuilder == nullptr || pUpstream == nullptr || pDownstream == nullptr) {
        return E_POINTER;
    }
    IPin* output = nullptr;
    // Both ends are chosen by major type, each its own.
    HRESULT hr = FindUnconnectedPinOfType(pUpstream, PINDIR_OUTPUT, outputMajorType, &output);
    if (FAILED(hr)) {
        return hr;
    }
    hr = ConnectPinToFilterByType(output, pDownstream, inputMajorType);
    output->Release();
    return hr;
}

HRESULT CDXGraph::ConnectVideoOutputToFilter(IBaseFilter* pUpstream, IBaseFilter* pDownstream) {
    if (pGraphBuilder == nullptr || pUpstream == nullptr || pDownstream == nullptr) {
        return E_POINTER;
    }
    IPin* output = nullptr;
    // The output is the first free pin offering video other than DVD subpictures.
    HRESULT hr = FindVideoOutputPin(pUpstream, &output);
    if (FAILED(hr)) {
        return hr;
    }
    hr = ConnectPinToFilter(output, pDownstream);
    output->Release();
    return hr;
}

// ---- audio subtypes --------------------------------------------------------------------------

HRESULT CDXGraph::GetAudioSubtype(IPin* pPin, GUID* pSubtype) {
    if (pPin == nullptr || pSubtype == nullptr) {
        return E_POINTER;
    }
    bool found = false;
    // The walk stops at the first audio type; *pSubtype is left untouched when there is none.
    bool ok = ForEachMediaType(pPin, [&](const AM_MEDIA_TYPE& mt) {
        if (mt.majortype != MEDIATYPE_Audio) {
            return false;
        }
        *pSubtype = mt.subtype;
        found = true;
        return true;
    });
    return ok && found ? S_OK : E_FAIL;
}

HRESULT CDXGraph::GetAudioSubtypes(IPin* pPin, GUID* subtypes, int capacity, int* pCount) {
    if (pPin == nullptr || subtypes == nullptr || pCount == nullptr) {
        return E_POINTER;
    }
    *pCount = 0;
    int count = 0;
    // Example: capacity 2 and types audio A, video, audio B, audio C give A and B, count 2, S_OK;
    // the walk stops at C. A capacity of 0 stops at the first audio type with count 0 and S_FALSE.
    bool ok = ForEachMediaType(pPin, [&](const AM_MEDIA_TYPE& mt) {
        if (mt.majortype == MEDIATYPE_Audio) {
            if (count >= capacity) {
                return true; // the caller's array is full
            }
            subtypes[count++] = mt.subtype;
        }
        return false;
    });
    if (!ok) {
        return E_FAIL;
    }
    *pCount = count;
    return count > 0 ? S_OK : S_FALSE;
}

// ---- video input devices ---------------------------------------------------------------------

HRESULT CDXGraph::CreateVideoInputEnumerator(IEnumMoniker** ppEnum) {
    if (ppEnum == nullptr) {
        return E_POINTER;
    }
    *ppEnum = nullptr;
    ICreateDevEnum* devices = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICreateDevEnum, reinterpret_cast<void**>(&devices));
    if (FAILED(hr)) {
        return hr;
    }
    // The device enumerator is released right after; the class enumerator it made is handed out
    // with its own reference.
    hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, ppEnum, 0);
    devices->Release();
    if (FAILED(hr)) {
        *ppEnum = nullptr;
        return hr;
    }
    // An empty category answers S_FALSE without an enumerator: no device.
    if (*ppEnum == nullptr) {
        return S_FALSE;
    }
    (*ppEnum)->Reset();
    return hr;
}

HRESULT CDXGraph::FindDeviceByFriendlyName(IEnumMoniker* pEnum, const char* name,
                                           IBaseFilter** ppFilter) {
    if (ppFilter == nullptr) {
        return E_POINTER;
    }
    *ppFilter = nullptr;
    if (pEnum == nullptr || name == nullptr) {
        return E_FAIL;
    }
    IMoniker* moniker = nullptr;
    // The enumerator is read on from its current position and not reset, so a search after another
    // starts past the devices already looked at.
    while (pEnum->Next(1, &moniker, nullptr) == S_OK) {
        bool equal = false;
        IPropertyBag* bag = nullptr;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                             reinterpret_cast<void**>(&bag))) &&
            bag != nullptr) {
            VARIANT value;
            VariantInit(&value);
            // vt is set to VT_BSTR to ask for a string; the value is used only when it came back
            // as a non-null BSTR, and VariantClear frees it either way.
            value.vt = VT_BSTR;
            if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR &&
                value.bstrVal != nullptr) {
                // Compared as UTF-8 bytes with ==, so case and spaces count.
                equal = com::ToUtf8(value.bstrVal) == name;
            }
            VariantClear(&value);
            bag->Release();
        }
        if (equal) {
            // The first device with that name is bound and its HRESULT returned; later devices of
            // the same name are not tried.
            HRESULT hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                               reinterpret_cast<void**>(ppFilter));
            moniker->Release();
            if (FAILED(hr)) {
                *ppFilter = nullptr;
            }
            return hr;
        }
        moniker->Release();
    }
    return E_FAIL;
}

HRESULT CDXGraph::FindCaptureInterface(const GUID* pCategory, const GUID* pMajorType,
                                       IBaseFilter* pFilter, REFIID riid, void** ppInterface) {
    if (pCaptureBuilder == nullptr) {
        return E_POINTER;
    }
    // Arguments pass straight to ICaptureGraphBuilder2::FindInterface; only the capture builder is
    // needed.
    return pCaptureBuilder->FindInterface(pCategory, pMajorType, pFilter, riid, ppInterface);
}

// ---- files and property frames ---------------------------------------------------------------

int CDXGraph::RenderFile(const char* fileName) {
    if (pGraphBuilder == nullptr || fileName == nullptr) {
        return 0;
    }
    // The whole name: a name cut short could open another file.
    std::wstring wide = Widen(fileName);
    // RenderFile picks a source filter and connects its outputs to renderers; its second argument
    // must be null.
    return SUCCEEDED(pGraphBuilder->RenderFile(wide.c_str(), nullptr)) ? 1 : 0;
}

int CDXGraph::ShowPropertyFrame(IBaseFilter* pFilter, const char* caption, bool askInfo) {
    if (pFilter == nullptr) {
        return 0;
    }
    ISpecifyPropertyPages* pages = nullptr;
    if (FAILED(
            pFilter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages))) ||
        pages == nullptr) {
        return 0;
    }
    // askInfo only checks that the filter answers QueryFilterInfo, releasing the graph reference
    // it carries; a failure returns 0 before anything is shown.
    if (askInfo) {
        FILTER_INFO info{};
        if (FAILED(pFilter->QueryFilterInfo(&info))) {
            pages->Release();
            return 0;
        }
        if (info.pGraph != nullptr) {
            info.pGraph->Release();
        }
    }
    // The frame takes the IUnknown of each object whose pages it shows, here the one filter.
    IUnknown* object = nullptr;
    if (FAILED(pFilter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&object))) ||
        object == nullptr) {
        pages->Release();
        return 0;
    }
    CAUUID uuids{};
    // pElems is allocated by the filter and freed with CoTaskMemFree once the frame returns.
    pages->GetPages(&uuids);
    // There is no application framework here, hence no main window to own the frame.
    std::wstring title = Widen(caption);
    // The frame is placed at (500, 400) with locale 0; its result is not checked, so 1 comes back
    // once pages and IUnknown were obtained.
    OleCreatePropertyFrame(nullptr, 500, 400, caption != nullptr ? title.c_str() : nullptr, 1,
                           &object, uuids.cElems, uuids.pElems, 0, 0, nullptr);
    CoTaskMemFree(uuids.pElems);
    object->Release();
    pages->Release();
    return 1;
}

int CDXGraph::ShowFilterPropertyFrame(IBaseFilter* pFilter, const char* caption) {
    // With the filter-info check and the caller's caption.
    return ShowPropertyFrame(pFilter, caption, true);
}

int CDXGraph::ShowFilterPropertyPages(IBaseFilter* pFilter) {
    // Without caption or info check.
    return ShowPropertyFrame(pFilter, nullptr, false);
}
