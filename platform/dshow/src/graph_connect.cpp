// Intelligent connect: connecting two pins directly, through filters already in the graph, or
// through registered filters chosen by merit; rendering a pin onto the renderers; loading a
// file through a source filter.
#include "graph.h"

#include "dshow/builtin.h"
#include "mapper.h"
#include "os/errors.h"
#include "os/registry.h"
#include "pinutil.h"

#include <algorithm>
#include <cstring>

namespace dshow::detail {

namespace {

// How many filters intelligent connect may chain between two pins.
constexpr int kMaxDepth = 5;

// Compares by SameObject rather than by pointer, so a filter reached through a different interface
// pointer still counts as being on the chain.
bool InChain(const std::vector<IBaseFilter*>& chain, IBaseFilter* filter) {
    return std::any_of(chain.begin(), chain.end(),
                       [&](IBaseFilter* f) { return SameObject(f, filter); });
}

// Matches by CLSID, so a registered filter class already on the current path is not inserted a
// second time; a filter whose GetClassID fails never matches.
bool ChainHasClass(const std::vector<IBaseFilter*>& chain, const CLSID& clsid) {
    for (IBaseFilter* f : chain) {
        CLSID c;
        if (SUCCEEDED(f->GetClassID(&c)) && c == clsid) {
            return true;
        }
    }
    return false;
}

void DisconnectBoth(IPin* out, IPin* in) {
    out->Disconnect();
    in->Disconnect();
}

} // namespace

// Creates the filter in-process and adds it to the graph; if AddFilter fails, this function's only
// reference is released, so nothing is left behind. On success the caller owns one reference and
// must Release it.
HRESULT CFilterGraph::AddRegisteredFilter(const CLSID& clsid, const std::wstring& name,
                                          IBaseFilter** out) {
    *out = nullptr;
    IBaseFilter* filter = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&filter));
    if (FAILED(hr)) {
        return hr;
    }
    // An empty name is passed as null rather than as an empty string.
    hr = AddFilter(filter, name.empty() ? nullptr : name.c_str());
    if (FAILED(hr)) {
        filter->Release();
        return hr;
    }
    *out = filter; // the caller's reference; the graph holds its own
    return S_OK;
}

// Tries each free input of `via` until `out` accepts it and one of `via`'s outputs then reaches
// `in` through ConnectInternal one level deeper. While that recursion runs, `via` sits on `chain`,
// so deeper levels neither reuse nor reinsert it. Each failed attempt disconnects both sides so
// the graph is as it was; returns true only when the whole path is made.
bool CFilterGraph::ConnectThrough(IPin* out, IBaseFilter* via, IPin* in, int depth,
                                  std::vector<IBaseFilter*>& chain) {
    std::vector<IPin*> inputs = PinsOf(via, PINDIR_INPUT, true);
    bool connected = false;
    for (IPin* viaIn : inputs) {
        // After a success the loop keeps running but skips every remaining input, so the list is
        // still released in full below.
        if (connected || FAILED(out->Connect(viaIn, nullptr))) {
            continue;
        }
        // Output pins may appear only now that the input is connected.
        chain.push_back(via);
        std::vector<IPin*> outputs = PinsOf(via, PINDIR_OUTPUT, true);
        for (IPin* viaOut : outputs) {
            if (SUCCEEDED(ConnectInternal(viaOut, in, depth + 1, chain))) {
                connected = true;
                break;
            }
        }
        ReleaseAll(outputs);
        // The chain only ever describes the path currently being tried, so `via` comes off whether
        // or not this attempt worked.
        chain.pop_back();
        if (!connected) {
            DisconnectBoth(out, viaIn);
        }
    }
    ReleaseAll(inputs);
    return connected;
}

// Tries a direct connection first, then a path through filters already in the graph, then one
// through newly added registered filters. `depth` counts the filters inserted so far: at kMaxDepth
// (5) only the direct attempt is made. Returns S_OK, or the failure code chosen below.
HRESULT CFilterGraph::ConnectInternal(IPin* out, IPin* in, int depth,
                                      std::vector<IBaseFilter*>& chain) {
    HRESULT hr = out->Connect(in, nullptr);
    if (SUCCEEDED(hr)) {
        return hr;
    }
    // An output that cannot connect yet (its filter's input is not connected) or that offers
    // no types at all says so; no filter in between changes that.
    HRESULT failure = hr == VFW_E_NOT_CONNECTED || hr == VFW_E_NO_TYPES ? hr : VFW_E_CANNOT_CONNECT;
    if (depth >= kMaxDepth) {
        return failure;
    }
    // Both owners are released at the end, so these are counted references; either may be null.
    IBaseFilter* outOwner = OwnerOf(out);
    IBaseFilter* inOwner = OwnerOf(in);
    bool done = false;

    // Filters already in the graph.
    std::vector<IBaseFilter*> present;
    // Skips the two endpoint owners and anything already on the path. Each kept filter is AddRef'd
    // so the list owns its entries until ReleaseAll.
    for (auto& e : m_filters) {
        if (!SameObject(e.filter, outOwner) && !SameObject(e.filter, inOwner) &&
            !InChain(chain, e.filter)) {
            e.filter->AddRef();
            present.push_back(e.filter);
        }
    }
    // The first path that connects ends the search; the remaining entries are only visited so they
    // can be released.
    for (IBaseFilter* f : present) {
        if (!done && ConnectThrough(out, f, in, depth, chain)) {
            done = true;
        }
    }
    ReleaseAll(present);

    // Registered filters that take what the pin offers, by merit.
    if (!done) {
        HRESULT enumerated = S_OK;
        // `enumerated` receives the outcome of listing the output's types, checked just below.
        const std::vector<std::pair<GUID, GUID>> offered = OfferedTypes(out, &enumerated);
        // An output that refused and cannot even list its types says so, as one whose own
        // Connect answered it does.
        if (enumerated == VFW_E_NO_TYPES) {
            failure = VFW_E_NO_TYPES;
        }
        // Classes already on the path are skipped to stop a filter chaining into another copy of
        // itself.
        for (const FilterRecord& rec : FiltersAccepting(offered)) {
            if (ChainHasClass(chain, rec.clsid)) {
                continue;
            }
            IBaseFilter* added = nullptr;
            if (FAILED(AddRegisteredFilter(rec.clsid, rec.name, &added))) {
                continue;
            }
            // On success only the local reference goes; the graph keeps the filter connected.
            if (ConnectThrough(out, added, in, depth, chain)) {
                added->Release();
                done = true;
                break;
            }
            // A candidate that could not complete the path is taken back out of the graph, so
            // failed tries leave no stray filters.
            RemoveFilterInternal(added);
            added->Release();
        }
    }
    if (outOwner != nullptr) {
        outOwner->Release();
    }
    if (inOwner != nullptr) {
        inOwner->Release();
    }
    return done ? S_OK : failure;
}

// The checks run in a fixed order: both pins in this graph, then the graph stopped, then the
// directions. The first failing check decides the code returned.
HRESULT CFilterGraph::CheckConnectable(IPin* ppinOut, IPin* ppinIn) {
    if (!PinInGraph(ppinOut) || !PinInGraph(ppinIn)) {
        return VFW_E_NOT_IN_GRAPH;
    }
    {
        // The state mutex is held only long enough to read m_state.
        std::lock_guard<std::mutex> state(m_stateMutex);
        if (m_state != State_Stopped) {
            return VFW_E_NOT_STOPPED;
        }
    }
    PIN_DIRECTION dirOut;
    PIN_DIRECTION dirIn;
    if (FAILED(ppinOut->QueryDirection(&dirOut)) || FAILED(ppinIn->QueryDirection(&dirIn)) ||
        dirOut != PINDIR_OUTPUT || dirIn != PINDIR_INPUT) {
        return VFW_E_INVALID_DIRECTION;
    }
    return S_OK;
}

// Holds the graph lock for the whole search and waits for the graph to be idle first. Either pin
// already having a peer gives VFW_E_ALREADY_CONNECTED before any filter is added.
STDMETHODIMP CFilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
    CheckPointer(ppinOut, E_POINTER);
    CheckPointer(ppinIn, E_POINTER);
    CAutoLock lock(&m_graphLock);
    WaitIdle(os::INFINITE);
    HRESULT checked = CheckConnectable(ppinOut, ppinIn);
    if (FAILED(checked)) {
        return checked;
    }
    for (IPin* pin : {ppinOut, ppinIn}) {
        // PeerOf returns a counted reference, released before returning.
        if (IPin* peer = PeerOf(pin)) {
            peer->Release();
            return VFW_E_ALREADY_CONNECTED;
        }
    }
    std::vector<IBaseFilter*> chain;
    return ConnectInternal(ppinOut, ppinIn, 0, chain);
}

// Renders `out` first onto renderers already in the graph, using ConnectInternal so that filters
// may sit in between. Only if that fails and depth allows does it insert registered filters and
// render each of their outputs recursively. Returns S_OK, VFW_S_PARTIAL_RENDER or
// VFW_E_CANNOT_RENDER.
HRESULT CFilterGraph::RenderInternal(IPin* out, int depth, std::vector<IBaseFilter*>& chain) {
    IBaseFilter* outOwner = OwnerOf(out);
    // Onto a renderer already in the graph, directly or through other filters.
    std::vector<IBaseFilter*> renderers;
    for (auto& e : m_filters) {
        if (!SameObject(e.filter, outOwner) && !InChain(chain, e.filter) && IsRenderer(e.filter)) {
            e.filter->AddRef();
            renderers.push_back(e.filter);
        }
    }
    if (outOwner != nullptr) {
        outOwner->Release();
    }
    HRESULT result = VFW_E_CANNOT_RENDER;
    for (IBaseFilter* r : renderers) {
        std::vector<IPin*> inputs = PinsOf(r, PINDIR_INPUT, true);
        for (IPin* in : inputs) {
            // Once one renderer input has taken the stream, the remaining inputs are only walked
            // so they can be released.
            if (result == VFW_E_CANNOT_RENDER &&
                SUCCEEDED(ConnectInternal(out, in, depth, chain))) {
                result = S_OK;
            }
        }
        ReleaseAll(inputs);
    }
    ReleaseAll(renderers);
    // Filters placed between `out` and the renderer may have further free outputs; RenderBranches
    // renders those and counts them. With none to try, 0 == 0 gives S_OK; with two tried and one
    // rendered, the result is VFW_S_PARTIAL_RENDER.
    if (SUCCEEDED(result)) {
        size_t tried = 0;
        size_t rendered = 0;
        RenderBranches(out, depth, chain, &tried, &rendered);
        return rendered == tried ? S_OK : VFW_S_PARTIAL_RENDER;
    }
    if (depth >= kMaxDepth) {
        return result;
    }

    // Through registered filters, by merit: a filter without outputs ends the stream; one with
    // outputs has each of them rendered in turn.
    for (const FilterRecord& rec : FiltersAccepting(OfferedTypes(out))) {
        if (ChainHasClass(chain, rec.clsid)) {
            continue;
        }
        IBaseFilter* added = nullptr;
        if (FAILED(AddRegisteredFilter(rec.clsid, rec.name, &added))) {
            continue;
        }
        std::vector<IPin*> inputs = PinsOf(added, PINDIR_INPUT, true);
        for (IPin* in : inputs) {
            // Skips the remaining inputs once one has succeeded, and any input that `out` refuses.
            if (SUCCEEDED(result) || FAILED(out->Connect(in, nullptr))) {
                continue;
            }
            std::vector<IPin*> outputs = PinsOf(added, PINDIR_OUTPUT, true);
            // A filter that shows no outputs even after its input is connected ends the stream,
            // just as a renderer would.
            if (outputs.empty()) {
                result = S_OK;
                break;
            }
            chain.push_back(added);
            size_t rendered = 0;
            for (IPin* next : outputs) {
                // A partial render downstream still counts as a rendered output here.
                if (SUCCEEDED(RenderInternal(next, depth + 1, chain))) {
                    ++rendered;
                }
            }
            chain.pop_back();
            if (rendered > 0) {
                // For example, 3 outputs with 2 rendered gives VFW_S_PARTIAL_RENDER, and 3 of 3
                // gives S_OK.
                result = rendered == outputs.size() ? S_OK : VFW_S_PARTIAL_RENDER;
            } else {
                // No output could be rendered, so this input is undone and the next input or
                // candidate filter is tried.
                DisconnectBoth(out, in);
            }
            ReleaseAll(outputs);
        }
        ReleaseAll(inputs);
        if (SUCCEEDED(result)) {
            added->Release();
            return result;
        }
        // A candidate that rendered nothing is removed from the graph before the next one by merit
        // is tried.
        RemoveFilterInternal(added);
        added->Release();
    }
    return VFW_E_CANNOT_RENDER;
}

// Walks downstream from `out`'s peer. It recurses through outputs that are already connected and
// calls RenderInternal on each free output, adding to *tried and *rendered. Filters on `chain` end
// the walk, which also keeps it from going round a loop.
void CFilterGraph::RenderBranches(IPin* out, int depth, std::vector<IBaseFilter*>& chain,
                                  size_t* tried, size_t* rendered) {
    IPin* in = PeerOf(out);
    if (in == nullptr) {
        return;
    }
    IBaseFilter* next = OwnerOf(in);
    in->Release();
    if (next == nullptr) {
        return;
    }
    if (InChain(chain, next)) {
        next->Release();
        return;
    }
    // The free outputs are taken before any is rendered: rendering one adds filters and pins.
    std::vector<IPin*> free = PinsOf(next, PINDIR_OUTPUT, true);
    std::vector<IPin*> all = PinsOf(next, PINDIR_OUTPUT, false);
    chain.push_back(next);
    for (IPin* pin : all) {
        // An output not in the free list is already connected, so the walk follows it instead of
        // rendering it.
        if (std::none_of(free.begin(), free.end(), [&](IPin* p) { return SameObject(p, pin); })) {
            RenderBranches(pin, depth, chain, tried, rendered); // on towards the renderer
        }
    }
    // At the depth limit, free outputs are counted as tried but none as rendered, which makes the
    // caller's result partial.
    if (depth < kMaxDepth) {
        for (IPin* pin : free) {
            ++*tried;
            // A branch rendered only in part leaves the whole render partial.
            if (RenderInternal(pin, depth + 1, chain) == S_OK) {
                ++*rendered;
            }
        }
    } else {
        *tried += free.size();
    }
    chain.pop_back();
    ReleaseAll(all);
    ReleaseAll(free);
    next->Release();
}

// Applies the same checks as Connect to a single output pin, then renders it with an empty chain
// at depth 0.
STDMETHODIMP CFilterGraph::Render(IPin* ppinOut) {
    CheckPointer(ppinOut, E_POINTER);
    CAutoLock lock(&m_graphLock);
    WaitIdle(os::INFINITE);
    if (!PinInGraph(ppinOut)) {
        return VFW_E_NOT_IN_GRAPH;
    }
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        if (m_state != State_Stopped) {
            return VFW_E_NOT_STOPPED;
        }
    }
    PIN_DIRECTION dir;
    if (FAILED(ppinOut->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) {
        return VFW_E_INVALID_DIRECTION;
    }
    if (IPin* peer = PeerOf(ppinOut)) {
        peer->Release();
        return VFW_E_ALREADY_CONNECTED;
    }
    std::vector<IBaseFilter*> chain;
    return RenderInternal(ppinOut, 0, chain);
}

namespace {

// The source filter registered for a file's extension, else the file source.
CLSID SourceFilterFor(LPCWSTR file) {
    // The extension is the text from the last dot, and only if that dot comes after the last slash
    // or backslash. For example, "a.b\\clip.mp4" gives ".mp4", while "a.b\\clip" has none.
    // HKEY_CURRENT_USER is read before HKEY_LOCAL_MACHINE.
    std::wstring name(file);
    size_t dot = name.rfind(L'.');
    size_t slash = name.find_last_of(L"/\\");
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) {
        std::string key = std::string(kExtensionsKey) + "\\" + com::ToUtf8(name.substr(dot));
        for (os::HKEY hive : {os::HKEY_CURRENT_USER, os::HKEY_LOCAL_MACHINE}) {
            os::HKEY k = nullptr;
            if (os::RegOpenKeyExA(hive, key.c_str(), 0, os::KEY_READ, &k) != os::ERROR_SUCCESS) {
                continue;
            }
            char text[64] = {};
            // One byte less than the buffer is offered, so the text stays terminated; strnlen is
            // also bounded by the size the query returned.
            DWORD size = sizeof(text) - 1;
            DWORD type = 0;
            LONG rc = os::RegQueryValueExA(k, "Source Filter", nullptr, &type,
                                           reinterpret_cast<BYTE*>(text), &size);
            os::RegCloseKey(k);
            CLSID clsid;
            // Only a REG_SZ value that parses as a GUID is used; anything else moves on to the
            // next hive, then to CLSID_AsyncReader.
            if (rc == os::ERROR_SUCCESS && type == os::REG_SZ &&
                com::GuidFromString(std::string(text, ::strnlen(text, size)), &clsid)) {
                return clsid;
            }
        }
    }
    return CLSID_AsyncReader;
}

} // namespace

STDMETHODIMP CFilterGraph::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                           IBaseFilter** ppFilter) {
    // *ppFilter is cleared before the file name is checked, so it is null on every failure path
    // after the first check.
    CheckPointer(ppFilter, E_POINTER);
    *ppFilter = nullptr;
    CheckPointer(lpcwstrFileName, E_POINTER);
    CAutoLock lock(&m_graphLock);
    IBaseFilter* source = nullptr;
    HRESULT hr = CoCreateInstance(SourceFilterFor(lpcwstrFileName), nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, reinterpret_cast<void**>(&source));
    if (FAILED(hr)) {
        // Both a failed creation and a filter lacking IFileSourceFilter are reported as
        // VFW_E_CANNOT_LOAD_SOURCE_FILTER.
        return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    }
    IFileSourceFilter* load = nullptr;
    hr = source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&load));
    if (FAILED(hr)) {
        source->Release();
        return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    }
    // Without a filter name, the file name is used as the name.
    hr = AddFilter(source, lpcwstrFilterName != nullptr ? lpcwstrFilterName : lpcwstrFileName);
    if (SUCCEEDED(hr)) {
        HRESULT hrLoad = load->Load(lpcwstrFileName, nullptr);
        if (FAILED(hrLoad)) {
            // A failed Load takes the filter back out of the graph and returns Load's own code.
            RemoveFilterInternal(source);
            hr = hrLoad;
        }
    }
    // The IFileSourceFilter reference is dropped on every path. The filter reference is released
    // on failure and handed to the caller on success.
    load->Release();
    if (FAILED(hr)) {
        source->Release();
        return hr;
    }
    *ppFilter = source;
    return S_OK;
}

// Each source output is rendered on its own with a fresh chain. If none renders, the source is
// removed and VFW_E_CANNOT_RENDER is returned. The second argument is ignored.
STDMETHODIMP CFilterGraph::RenderFile(LPCWSTR lpcwstrFile, LPCWSTR) {
    CheckPointer(lpcwstrFile, E_POINTER);
    CAutoLock lock(&m_graphLock);
    WaitIdle(os::INFINITE);
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        if (m_state != State_Stopped) {
            return VFW_E_NOT_STOPPED;
        }
    }
    IBaseFilter* source = nullptr;
    HRESULT hr = AddSourceFilter(lpcwstrFile, lpcwstrFile, &source);
    if (FAILED(hr)) {
        return hr;
    }
    std::vector<IPin*> outputs = PinsOf(source, PINDIR_OUTPUT, true);
    size_t rendered = 0;
    bool partial = false;
    for (IPin* out : outputs) {
        std::vector<IBaseFilter*> chain;
        HRESULT one = RenderInternal(out, 0, chain);
        if (SUCCEEDED(one)) {
            ++rendered;
            partial = partial || one == VFW_S_PARTIAL_RENDER;
        }
    }
    if (rendered == 0) {
        RemoveFilterInternal(source);
        hr = VFW_E_CANNOT_RENDER;
    } else {
        // With 2 outputs both giving S_OK the result is S_OK; if one fails or either was partial,
        // it is VFW_S_PARTIAL_RENDER.
        hr = rendered == outputs.size() && !partial ? S_OK : VFW_S_PARTIAL_RENDER;
    }
    ReleaseAll(outputs);
    source->Release();
    return hr;
}

// Forwards the BSTR as a wide string, with no playlist argument.
STDMETHODIMP CFilterGraph::RenderFile(BSTR strFilename) {
    return RenderFile(static_cast<LPCWSTR>(strFilename), nullptr);
}

} // namespace dshow::detail
