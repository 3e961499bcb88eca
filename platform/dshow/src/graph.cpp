// The filter graph manager: filters, state changes, the clock and the event queue.
#include "graph.h"

#include "dshow/builtin.h"
#include "pinutil.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>

namespace dshow::detail {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// One thread per graph that performs state changes in the order they were asked for, away from the
// caller's thread. The graph and the thread share it through shared_ptr, so it outlives a graph
// whose destructor runs on this very thread. Each command gets a rising id, and its result is kept
// under that id for ChangeState to collect.
struct StateWorker {
    struct Command {
        std::uint64_t id = 0;
        FILTER_STATE target = State_Stopped;
        bool explicitStart = false;
        REFERENCE_TIME tStart = 0;
        std::vector<IBaseFilter*> filters; // AddRef'd
        CFilterGraph* graph = nullptr;
        IUnknown* owner = nullptr; // the graph's reference held while the command waits or runs
    };

    std::mutex m;
    std::condition_variable added;
    std::condition_variable finished;
    std::deque<Command> queue;
    std::map<std::uint64_t, HRESULT> results;
    // Starts at 1, so a doneId of 0 means no command has finished.
    std::uint64_t nextId = 1;
    std::uint64_t doneId = 0;
    // True while a command runs with the mutex released; WaitIdle needs both an empty queue and
    // busy false.
    bool busy = false;
    bool exit = false;
    std::thread thread;

    // The shared_ptr is taken by value so that the worker's data stays alive for the whole loop,
    // even after the graph has gone. COM is set up as multithreaded for this thread.
    static void Run(std::shared_ptr<StateWorker> self) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::unique_lock<std::mutex> lock(self->m);
        for (;;) {
            self->added.wait(lock, [&] { return self->exit || !self->queue.empty(); });
            // exit alone does not end the loop: commands already queued still run first.
            if (self->queue.empty()) {
                break; // exit with nothing left to do
            }
            Command cmd = std::move(self->queue.front());
            self->queue.pop_front();
            self->busy = true;
            // The mutex is released while filters change state, so that callers can queue new
            // commands and WaitForPause can notice them.
            lock.unlock();
            HRESULT hr = cmd.graph->Execute(cmd.target, cmd.explicitStart, cmd.tStart, cmd.filters);
            ReleaseAll(cmd.filters);
            // Let go of the graph before telling the caller, so that a graph released right
            // after its Stop returns goes on the caller's thread. When nobody waits any more,
            // this was the last reference and the graph goes here.
            cmd.owner->Release();
            lock.lock();
            self->results[cmd.id] = hr;
            // Results more than 64 ids behind the current command are dropped. For example, when
            // command 100 finishes, ids 1 to 35 go, because 35 + 64 < 100 but 36 + 64 is not.
            while (!self->results.empty() && self->results.begin()->first + 64 < cmd.id) {
                self->results.erase(self->results.begin()); // nobody collected these
            }
            // Commands finish in id order, so doneId >= id tells a waiter that its own command is
            // done.
            self->doneId = cmd.id;
            self->busy = false;
            self->finished.notify_all();
        }
        lock.unlock();
        CoUninitialize();
    }
};

// ---- enumerator of the graph's filters -------------------------------------------------------

namespace {

// A snapshot of the graph's filters, with the enumerator's own references. Next and Skip compare
// the version seen at snapshot time with the graph's live counter, which AddFilter and
// RemoveFilterInternal raise. Any change therefore gives VFW_E_ENUM_OUT_OF_SYNC until Reset
// refills the snapshot. The reference to the graph keeps m_version and the refill target valid.
class CEnumFilters final : public IEnumFilters {
public:
    CEnumFilters(std::vector<IBaseFilter*> filters, const std::atomic<LONG>* version, LONG seen,
                 IUnknown* graph, size_t position)
        : m_filters(std::move(filters)), m_version(version), m_seen(seen), m_graph(graph),
          m_position(position) {
        for (IBaseFilter* f : m_filters) {
            f->AddRef();
        }
        m_graph->AddRef();
    }
    ~CEnumFilters() {
        ReleaseAll(m_filters);
        m_graph->Release();
    }
    CEnumFilters(const CEnumFilters&) = delete;
    CEnumFilters& operator=(const CEnumFilters&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IUnknown || riid == IID_IEnumFilters) {
            return GetInterface(static_cast<IEnumFilters*>(this), ppv);
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_ref); }
    STDMETHODIMP_(ULONG) Release() override {
        LONG left = --m_ref;
        if (left == 0) {
            delete this;
        }
        return static_cast<ULONG>(left);
    }
    STDMETHODIMP Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override {
        CheckPointer(ppFilter, E_POINTER);
        // A null count is allowed only when a single filter is asked for.
        if (pcFetched == nullptr && cFilters > 1) {
            return E_INVALIDARG;
        }
        if (*m_version != m_seen) {
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        ULONG n = 0;
        while (n < cFilters && m_position < m_filters.size()) {
            ppFilter[n] = m_filters[m_position++];
            ppFilter[n]->AddRef();
            ++n;
        }
        if (pcFetched != nullptr) {
            *pcFetched = n;
        }
        // S_FALSE tells the caller that fewer filters than asked remained; each one handed out
        // carries a reference for the caller.
        return n == cFilters ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG cFilters) override {
        if (*m_version != m_seen) {
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        // m_position never exceeds the size, so the subtraction cannot wrap. Skipping past the end
        // leaves the enumerator at the end and gives S_FALSE.
        if (cFilters > m_filters.size() - m_position) {
            m_position = m_filters.size();
            return S_FALSE;
        }
        m_position += cFilters;
        return S_OK;
    }
    STDMETHODIMP Reset() override;
    // The clone takes its own references to the same snapshot, version and position.
    STDMETHODIMP Clone(IEnumFilters** ppEnum) override {
        CheckPointer(ppEnum, E_POINTER);
        *ppEnum = new CEnumFilters(m_filters, m_version, m_seen, m_graph, m_position);
        return S_OK;
    }

    // Refills the snapshot from the graph (set by the graph before handing the enumerator out).
    std::function<std::vector<IBaseFilter*>(LONG*)> refill;

private:
    std::vector<IBaseFilter*> m_filters;
    // Points at the graph's version counter; valid while m_graph is held.
    const std::atomic<LONG>* m_version;
    // The graph's version when the snapshot was taken.
    LONG m_seen;
    IUnknown* m_graph;
    size_t m_position;
    // Starts at 1 for the creator's reference.
    std::atomic<LONG> m_ref{1};
};

STDMETHODIMP CEnumFilters::Reset() {
    // With refill set, the old snapshot's references are dropped and the graph's current filters
    // and version are taken under the graph lock. Without it, Reset only rewinds.
    if (refill) {
        ReleaseAll(m_filters);
        m_filters = refill(&m_seen); // AddRef'd by the graph
    }
    m_position = 0;
    return S_OK;
}

} // namespace

// ---- construction ----------------------------------------------------------------------------

CFilterGraph::CFilterGraph(LPUNKNOWN pUnk)
    : CUnknown(NAME("Filter graph"), pUnk), m_worker(std::make_shared<StateWorker>()) {
    // A manual-reset event, initially unsignaled; it stays signaled while the event queue is not
    // empty.
    m_hEvent = os::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The thread gets its own copy of the shared_ptr.
    m_worker->thread = std::thread(&StateWorker::Run, m_worker);
}

CFilterGraph::~CFilterGraph() {
    // Nothing runs on: every filter stops, leaves the graph and is released, its pins
    // disconnected so that no filter keeps another alive.
    std::vector<IBaseFilter*> filters;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Filters are stopped only when the graph was not stopped. They are collected under the
        // state mutex but stopped outside it.
        if (m_state != State_Stopped) {
            for (auto& e : m_filters) {
                filters.push_back(e.filter);
            }
        }
        m_state = State_Stopped;
    }
    for (IBaseFilter* f : filters) {
        f->Stop();
    }
    // Removing from the back disconnects each filter's pins and drops the graph's reference to it.
    while (!m_filters.empty()) {
        RemoveFilterInternal(m_filters.back().filter);
    }
    if (m_pClock != nullptr) {
        m_pClock->Release();
        m_pClock = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_worker->m);
        // The worker drains whatever is still queued, then leaves its loop.
        m_worker->exit = true;
        m_worker->added.notify_all();
    }
    // The destructor can run on the worker thread itself, when the worker's release of the owner
    // was the last reference. A thread cannot join itself, so it is detached; its shared_ptr keeps
    // the worker's data alive until Run returns.
    if (m_worker->thread.get_id() == std::this_thread::get_id()) {
        m_worker->thread.detach(); // the worker ends on its own after this call returns
    } else if (m_worker->thread.joinable()) {
        m_worker->thread.join();
    }
    // Events that nobody collected have their parameters freed.
    for (const Event& e : m_events) {
        FreeEventParams(e.code, e.p1, e.p2);
    }
    os::CloseHandle(m_hEvent);
}

HRESULT CFilterGraph::Create(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
    // The capture-free lambda converts to the plain factory pointer DShowCreateInstance takes; it
    // leaves the HRESULT at S_OK.
    return DShowCreateInstance(
        [](LPUNKNOWN outer, HRESULT*) -> CUnknown* { return new CFilterGraph(outer); }, pUnkOuter,
        riid, ppv);
}

HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IGraphBuilder) {
        return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
    }
    if (riid == IID_IFilterGraph) {
        // IFilterGraph, IMediaEvent and IPersist are each reached through the one interface that
        // derives from them here, since the cast straight to them would be ambiguous.
        return GetInterface(static_cast<IFilterGraph*>(static_cast<IGraphBuilder*>(this)), ppv);
    }
    if (riid == IID_IMediaControl) {
        return GetInterface(static_cast<IMediaControl*>(this), ppv);
    }
    if (riid == IID_IMediaEventEx) {
        return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
    }
    if (riid == IID_IMediaEvent) {
        return GetInterface(static_cast<IMediaEvent*>(static_cast<IMediaEventEx*>(this)), ppv);
    }
    if (riid == IID_IMediaSeeking) {
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    }
    if (riid == IID_IMediaFilter) {
        return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    }
    if (riid == IID_IPersist) {
        return GetInterface(static_cast<IPersist*>(static_cast<IMediaFilter*>(this)), ppv);
    }
    if (riid == IID_IMediaEventSink) {
        return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
    }
    if (riid == IID_IBasicAudio) {
        return GetInterface(static_cast<IBasicAudio*>(this), ppv);
    }
    if (riid == IID_IBasicVideo) {
        return GetInterface(static_cast<IBasicVideo*>(this), ppv);
    }
    if (riid == IID_IVideoWindow) {
        return GetInterface(static_cast<IVideoWindow*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// ---- filters ---------------------------------------------------------------------------------

bool CFilterGraph::InGraph(IBaseFilter* filter) {
    // A filter matches by pointer or by COM identity, so the same object passed through another
    // interface pointer is still found. When the identity is null, only the pointer is compared.
    IUnknown* id = Identity(filter);
    for (auto& e : m_filters) {
        if (e.filter == filter || (id != nullptr && Identity(e.filter) == id)) {
            return true;
        }
    }
    return false;
}

bool CFilterGraph::PinInGraph(IPin* pin) {
    // OwnerOf's reference is dropped before returning.
    IBaseFilter* owner = OwnerOf(pin);
    bool in = owner != nullptr && InGraph(owner);
    if (owner != nullptr) {
        owner->Release();
    }
    return in;
}

STDMETHODIMP CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    CheckPointer(pFilter, E_POINTER);
    CAutoLock lock(&m_graphLock);
    // Adding the same filter twice gives E_INVALIDARG.
    if (InGraph(pFilter)) {
        return E_INVALIDARG;
    }
    // A filter without a name gets a number of its own: "0001", "0002", ...
    std::wstring base = pName != nullptr ? std::wstring(pName) : std::wstring();
    // Six characters are held back for a space, four digits and the terminating null, so a
    // numbered name still fits in MAX_FILTER_NAME.
    if (base.size() > MAX_FILTER_NAME - 6) {
        base.resize(MAX_FILTER_NAME - 6); // room for a number
    }
    auto taken = [&](const std::wstring& name) {
        return std::any_of(m_filters.begin(), m_filters.end(),
                           [&](const Entry& e) { return e.name == name; });
    };
    std::wstring name = base;
    HRESULT result = S_OK;
    // For example, with "Source" and "Source 0001" taken, a new "Source" becomes "Source 0002". An
    // unnamed filter becomes "0001" or the next free number.
    if (pName == nullptr || taken(name)) {
        // A name in use gets the first free number: "name 0001", "name 0002", ...
        for (int n = 1; n < 10000; ++n) {
            WCHAR suffix[8];
            std::swprintf(suffix, 8, base.empty() ? L"%04d" : L" %04d", n);
            name = base + suffix;
            if (!taken(name)) {
                break;
            }
        }
        // Only a name the caller supplied and that had to change is reported as
        // VFW_S_DUPLICATE_NAME; an unnamed filter gives S_OK.
        if (pName != nullptr) {
            result = VFW_S_DUPLICATE_NAME;
        }
    }
    // The filter joins first. If it refuses, the graph's list and version are left as they were.
    HRESULT hr = pFilter->JoinFilterGraph(
        static_cast<IFilterGraph*>(static_cast<IGraphBuilder*>(this)), name.c_str());
    if (FAILED(hr)) {
        return hr;
    }
    IReferenceClock* clock = nullptr;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        clock = m_pClock;
        if (clock != nullptr) {
            clock->AddRef();
        }
    }
    // A filter joining after a clock was chosen gets that clock, which may be null, meaning no
    // clock. Before any choice it is left alone until ApplyClock reaches every filter.
    if (m_clockChosen) {
        pFilter->SetSyncSource(clock);
    }
    if (clock != nullptr) {
        clock->Release();
    }
    pFilter->AddRef();
    m_filters.push_back(Entry{pFilter, name});
    // Raising the version makes every open enumerator out of sync.
    ++m_version;
    return result;
}

void CFilterGraph::RemoveFilterInternal(IBaseFilter* filter) {
    // The caller holds the graph lock or is the destructor. The filter is matched by SameObject,
    // so any interface of it will do.
    auto it = std::find_if(m_filters.begin(), m_filters.end(),
                           [&](const Entry& e) { return SameObject(e.filter, filter); });
    if (it == m_filters.end()) {
        return;
    }
    IBaseFilter* f = it->filter;
    // Both ends of every connection go.
    for (PIN_DIRECTION dir : {PINDIR_INPUT, PINDIR_OUTPUT}) {
        std::vector<IPin*> pins = PinsOf(f, dir, false);
        for (IPin* pin : pins) {
            if (IPin* peer = PeerOf(pin)) {
                // The peer end goes first, then this end, so neither pin is left pointing at the
                // other.
                peer->Disconnect();
                pin->Disconnect();
                peer->Release();
            }
        }
        ReleaseAll(pins);
    }
    f->JoinFilterGraph(nullptr, nullptr);
    // The entry is erased before the release below, because that release may delete the filter.
    m_filters.erase(it);
    ++m_version;
    f->Release();
}

STDMETHODIMP CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    CheckPointer(pFilter, E_POINTER);
    CAutoLock lock(&m_graphLock);
    // Waits until no state change is queued or running, so the filter does not leave in the middle
    // of one.
    WaitIdle(os::INFINITE);
    if (!InGraph(pFilter)) {
        return VFW_E_NOT_FOUND;
    }
    bool stopped;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        stopped = m_state == State_Stopped;
    }
    if (!stopped) {
        pFilter->Stop(); // a filter leaves a running graph stopped
    }
    RemoveFilterInternal(pFilter);
    return S_OK;
}

// The vector holds plain pointers; the enumerator's constructor adds the references. Refill adds
// its own references, as Reset expects. It can capture `this` because the enumerator holds the
// graph's owner reference.
STDMETHODIMP CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    CAutoLock lock(&m_graphLock);
    std::vector<IBaseFilter*> filters;
    for (auto& e : m_filters) {
        filters.push_back(e.filter);
    }
    auto* e = new CEnumFilters(filters, &m_version, m_version, GetOwner(), 0);
    e->refill = [this](LONG* seen) {
        CAutoLock l(&m_graphLock);
        std::vector<IBaseFilter*> now;
        for (auto& entry : m_filters) {
            entry.filter->AddRef();
            now.push_back(entry.filter);
        }
        *seen = m_version;
        return now;
    };
    *ppEnum = e;
    return S_OK;
}

STDMETHODIMP CFilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    CheckPointer(ppFilter, E_POINTER);
    *ppFilter = nullptr;
    CheckPointer(pName, E_POINTER);
    CAutoLock lock(&m_graphLock);
    for (auto& e : m_filters) {
        // An exact, case-sensitive match against the stored name, including any number AddFilter
        // appended.
        if (e.name == pName) {
            *ppFilter = e.filter;
            e.filter->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

std::vector<IBaseFilter*> CFilterGraph::SortedFilters() {
    // Renderers first, then each filter once everything downstream of it is in the list.
    size_t n = m_filters.size();
    std::vector<IUnknown*> ids(n);
    for (size_t i = 0; i < n; ++i) {
        ids[i] = Identity(m_filters[i].filter);
    }
    // Connections to filters outside the graph are ignored. For example, with source A into
    // decoder B into renderer C: pass 1 places C, pass 2 places B, pass 3 places A, giving C, B,
    // A.
    std::vector<std::vector<size_t>> downstream(n);
    for (size_t i = 0; i < n; ++i) {
        std::vector<IPin*> outs = PinsOf(m_filters[i].filter, PINDIR_OUTPUT, false);
        for (IPin* out : outs) {
            IPin* peer = PeerOf(out);
            IBaseFilter* owner = OwnerOf(peer);
            IUnknown* id = Identity(owner);
            for (size_t j = 0; j < n; ++j) {
                if (j != i && ids[j] == id) {
                    downstream[i].push_back(j);
                }
            }
            if (owner != nullptr) {
                owner->Release();
            }
            if (peer != nullptr) {
                peer->Release();
            }
        }
        ReleaseAll(outs);
    }
    std::vector<bool> placed(n, false);
    std::vector<IBaseFilter*> order;
    while (order.size() < n) {
        bool progress = false;
        for (size_t i = 0; i < n; ++i) {
            if (placed[i]) {
                continue;
            }
            bool ready = std::all_of(downstream[i].begin(), downstream[i].end(),
                                     [&](size_t j) { return placed[j]; });
            if (ready) {
                placed[i] = true;
                order.push_back(m_filters[i].filter);
                progress = true;
            }
        }
        // No filter could be placed, so the rest form a loop; they are appended in the order they
        // were added. The list therefore always holds every filter once.
        if (!progress) {
            for (size_t i = 0; i < n; ++i) {
                if (!placed[i]) {
                    placed[i] = true;
                    order.push_back(m_filters[i].filter);
                }
            }
        }
    }
    // The caller owns one reference to each filter in the list.
    for (IBaseFilter* f : order) {
        f->AddRef();
    }
    return order;
}

std::vector<IBaseFilter*> CFilterGraph::Renderers(bool connectedOnly) {
    std::vector<IBaseFilter*> result;
    for (auto& e : m_filters) {
        if (!IsRenderer(e.filter)) {
            continue;
        }
        if (connectedOnly) {
            std::vector<IPin*> all = PinsOf(e.filter, PINDIR_INPUT, false);
            std::vector<IPin*> free = PinsOf(e.filter, PINDIR_INPUT, true);
            // A renderer counts as connected when PinsOf with true returns fewer input pins than
            // without it.
            bool connected = all.size() > free.size();
            ReleaseAll(all);
            ReleaseAll(free);
            if (!connected) {
                continue;
            }
        }
        e.filter->AddRef();
        result.push_back(e.filter);
    }
    return result;
}

// ---- connections -----------------------------------------------------------------------------

namespace {

// True when the filter of `in` is, or leads downstream to, the filter of `out`: connecting them
// would make a loop that samples go round for ever.
bool WouldCloseALoop(IPin* out, IPin* in) {
    // A depth-first walk from the input's filter along output connections. A loop is found when
    // the walk reaches the output's filter, which includes connecting a filter to itself. Every
    // pending entry carries an OwnerOf reference. After a loop is found, the remaining entries are
    // still popped, but only to release them.
    IBaseFilter* from = OwnerOf(out);
    IBaseFilter* start = OwnerOf(in);
    IUnknown* target = Identity(from);
    std::vector<IBaseFilter*> pending;
    std::vector<IUnknown*> seen;
    if (start != nullptr) {
        pending.push_back(start);
    }
    bool loop = false;
    while (!pending.empty()) {
        IBaseFilter* f = pending.back();
        pending.pop_back();
        IUnknown* id = Identity(f);
        if (!loop && target != nullptr && id == target) {
            loop = true;
        }
        if (!loop && std::find(seen.begin(), seen.end(), id) == seen.end()) {
            seen.push_back(id);
            std::vector<IPin*> outs = PinsOf(f, PINDIR_OUTPUT, false);
            for (IPin* o : outs) {
                IPin* peer = PeerOf(o);
                if (IBaseFilter* next = OwnerOf(peer)) {
                    pending.push_back(next);
                }
                if (peer != nullptr) {
                    peer->Release();
                }
            }
            ReleaseAll(outs);
        }
        f->Release();
    }
    if (from != nullptr) {
        from->Release();
    }
    return loop;
}

// True when the end of a renderer's stream counts for the graph's completion: the filter says it
// is a renderer, or it can seek (the base renderer does both). A sink that does neither, a
// recorder of some kind, does not hold completion back.
bool CountsForCompletion(IBaseFilter* filter) {
    // Either answer is enough: a filter flagged as a renderer counts without being asked for
    // IMediaSeeking.
    IAMFilterMiscFlags* flags = nullptr;
    if (SUCCEEDED(
            filter->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&flags)))) {
        bool renderer = (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
        flags->Release();
        if (renderer) {
            return true;
        }
    }
    IMediaSeeking* seeking = nullptr;
    if (SUCCEEDED(filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
        seeking->Release();
        return true;
    }
    return false;
}

} // namespace

STDMETHODIMP CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(ppinOut, E_POINTER);
    CheckPointer(ppinIn, E_POINTER);
    CAutoLock lock(&m_graphLock);
    // Connections change only while no state change is queued or running. The loop check comes
    // after CheckConnectable and before the pins are asked to connect.
    WaitIdle(os::INFINITE);
    HRESULT hr = CheckConnectable(ppinOut, ppinIn);
    if (FAILED(hr)) {
        return hr;
    }
    if (WouldCloseALoop(ppinOut, ppinIn)) {
        return VFW_E_CIRCULAR_GRAPH;
    }
    return ppinOut->Connect(ppinIn, pmt);
}

// Both ends are disconnected and connected again with the media type they had. If that type cannot
// be read, nothing is disconnected.
STDMETHODIMP CFilterGraph::Reconnect(IPin* ppin) {
    CheckPointer(ppin, E_POINTER);
    CAutoLock lock(&m_graphLock);
    IPin* peer = PeerOf(ppin);
    if (peer == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    PIN_DIRECTION dir;
    ppin->QueryDirection(&dir);
    IPin* out = dir == PINDIR_OUTPUT ? ppin : peer;
    IPin* in = dir == PINDIR_OUTPUT ? peer : ppin;
    AM_MEDIA_TYPE mt{};
    HRESULT hr = out->ConnectionMediaType(&mt);
    if (SUCCEEDED(hr)) {
        out->Disconnect();
        in->Disconnect();
        hr = out->Connect(in, &mt);
        FreeMediaType(mt);
    }
    peer->Release();
    return hr;
}

STDMETHODIMP CFilterGraph::Disconnect(IPin* ppin) {
    CheckPointer(ppin, E_POINTER);
    CAutoLock lock(&m_graphLock);
    WaitIdle(os::INFINITE);
    // Only the given pin's end is disconnected here; its peer is left to the caller.
    return ppin->Disconnect();
}

// Logging and aborting are accepted and do nothing.
STDMETHODIMP CFilterGraph::SetLogFile(DWORD_PTR) {
    return S_OK;
}
STDMETHODIMP CFilterGraph::Abort() {
    return S_OK;
}
STDMETHODIMP CFilterGraph::ShouldOperationContinue() {
    return S_OK;
}

// ---- the clock -------------------------------------------------------------------------------

void CFilterGraph::ApplyClock(IReferenceClock* clock) {
    {
        // The new clock gets its reference before the old one is released, so setting the current
        // clock again does not free it. A null clock still counts as chosen and means the graph
        // runs without one.
        std::lock_guard<std::mutex> state(m_stateMutex);
        if (clock != nullptr) {
            clock->AddRef();
        }
        if (m_pClock != nullptr) {
            m_pClock->Release();
        }
        m_pClock = clock;
        m_clockChosen = true;
    }
    // Filters are told outside the state mutex; the caller holds the graph lock.
    for (auto& e : m_filters) {
        e.filter->SetSyncSource(clock);
    }
}

void CFilterGraph::ChooseDefaultClock() {
    // A renderer's own clock first (it knows the pace of its device), then any filter's, then
    // the system clock.
    IReferenceClock* chosen = nullptr;
    // Pass 0 looks only at renderers and pass 1 only at the other filters, each in the order they
    // were added.
    for (int pass = 0; pass < 2 && chosen == nullptr; ++pass) {
        for (auto& e : m_filters) {
            if ((pass == 0) != IsRenderer(e.filter)) {
                continue;
            }
            if (SUCCEEDED(e.filter->QueryInterface(IID_IReferenceClock,
                                                   reinterpret_cast<void**>(&chosen)))) {
                break;
            }
            // A failed query does not count as a choice.
            chosen = nullptr;
        }
    }
    if (chosen == nullptr) {
        CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                         reinterpret_cast<void**>(&chosen));
    }
    ApplyClock(chosen);
    // ApplyClock took its own reference, so this one is dropped.
    if (chosen != nullptr) {
        chosen->Release();
    }
}

STDMETHODIMP CFilterGraph::SetDefaultSyncSource() {
    CAutoLock lock(&m_graphLock);
    ChooseDefaultClock();
    return S_OK;
}

STDMETHODIMP CFilterGraph::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(&m_graphLock);
    // The clock changes only between state changes; EC_CLOCK_CHANGED is queued even when the clock
    // is null.
    WaitIdle(os::INFINITE);
    ApplyClock(pClock);
    PostEvent(EC_CLOCK_CHANGED, 0, 0);
    return S_OK;
}

STDMETHODIMP CFilterGraph::GetSyncSource(IReferenceClock** pClock) {
    CheckPointer(pClock, E_POINTER);
    std::lock_guard<std::mutex> state(m_stateMutex);
    *pClock = m_pClock;
    if (m_pClock == nullptr) {
        return S_FALSE; // the graph runs without a clock
    }
    m_pClock->AddRef();
    return S_OK;
}

STDMETHODIMP CFilterGraph::GetClassID(CLSID* pClassID) {
    CheckPointer(pClassID, E_POINTER);
    *pClassID = CLSID_FilterGraph;
    return S_OK;
}

REFERENCE_TIME CFilterGraph::StreamTimeNow() {
    // Caller holds m_stateMutex.
    if (m_state == State_Stopped) {
        return 0;
    }
    // For example, with m_tStart at 1,000,000 and the clock at 1,500,000, a running graph is at
    // stream time 500,000. While paused, the time frozen at the pause is returned.
    if (m_state == State_Paused || m_pClock == nullptr) {
        return m_tPausedStreamTime;
    }
    REFERENCE_TIME now = 0;
    m_pClock->GetTime(&now);
    return now - m_tStart;
}

// ---- state changes ---------------------------------------------------------------------------

bool CFilterGraph::WaitIdle(DWORD milliseconds) {
    // Returns false when the wait times out before the queue is empty and no command is running.
    std::unique_lock<std::mutex> lock(m_worker->m);
    auto idle = [&] { return m_worker->queue.empty() && !m_worker->busy; };
    if (milliseconds == os::INFINITE) {
        m_worker->finished.wait(lock, idle);
        return true;
    }
    return m_worker->finished.wait_for(lock, std::chrono::milliseconds(milliseconds), idle);
}

HRESULT CFilterGraph::ChangeState(FILTER_STATE target, bool explicitStart, REFERENCE_TIME tStart) {
    std::uint64_t id = 0;
    {
        // The graph lock covers recording the target and queuing the command. It is released
        // before the wait below, so other graph calls are not held up while filters change state.
        CAutoLock lock(&m_graphLock);
        FILTER_STATE previous;
        {
            std::lock_guard<std::mutex> state(m_stateMutex);
            previous = m_target;
            m_target = target;
        }
        if (previous == target && !explicitStart) {
            // Nothing new is asked: report how the last request is doing.
            return WaitIdle(kStateChangeWaitMs) ? S_OK : S_FALSE;
        }
        // The first time the graph leaves stop, a default clock is chosen, unless one was set
        // before.
        if (previous == State_Stopped && target != State_Stopped && !m_clockChosen) {
            ChooseDefaultClock();
        }
        if (target == State_Running) {
            // The renderers whose ends make the graph complete.
            std::vector<IBaseFilter*> renderers = Renderers(true);
            std::lock_guard<std::mutex> events(m_eventMutex);
            m_renderers.clear();
            for (IBaseFilter* r : renderers) {
                if (CountsForCompletion(r)) {
                    m_renderers.push_back(Identity(r));
                }
            }
            ReleaseAll(renderers);
        }
        StateWorker::Command cmd;
        cmd.target = target;
        cmd.explicitStart = explicitStart;
        cmd.tStart = tStart;
        // Renderers come first. The command holds its own references to the filters and to the
        // graph's owner, so both outlive this call.
        cmd.filters = SortedFilters();
        cmd.graph = this;
        cmd.owner = GetOwner();
        cmd.owner->AddRef();
        // The lock order is the graph lock, then the worker mutex. The id is taken under the
        // worker mutex, so ids follow the queue order.
        std::lock_guard<std::mutex> worker(m_worker->m);
        id = cmd.id = m_worker->nextId++;
        m_worker->queue.push_back(std::move(cmd));
        m_worker->added.notify_all();
    }
    std::unique_lock<std::mutex> lock(m_worker->m);
    // If the command has not finished in time, its result stays in `results` until it is pruned.
    if (!m_worker->finished.wait_for(lock, std::chrono::milliseconds(kStateChangeWaitMs),
                                     [&] { return m_worker->doneId >= id; })) {
        return S_FALSE; // still under way; GetState tells when it is done
    }
    auto it = m_worker->results.find(id);
    // A result already pruned reads as S_OK.
    HRESULT hr = it != m_worker->results.end() ? it->second : S_OK;
    if (it != m_worker->results.end()) {
        m_worker->results.erase(it);
    }
    return hr;
}

HRESULT CFilterGraph::Execute(FILTER_STATE target, bool explicitStart, REFERENCE_TIME tStart,
                              const std::vector<IBaseFilter*>& filters) {
    FILTER_STATE old;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        old = m_state;
    }
    HRESULT result = S_OK;
    // The first failure is kept. S_FALSE replaces only S_OK. For example, S_FALSE then E_FAIL
    // gives E_FAIL, and E_FAIL then S_FALSE also gives E_FAIL.
    auto note = [&result](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(result)) {
            result = hr;
        } else if (hr == S_FALSE && result == S_OK) {
            result = S_FALSE;
        }
    };

    if (target == State_Stopped) {
        if (old == State_Stopped) {
            return S_OK;
        }
        // The media position is read before the filters stop, so the next run can pick up from it.
        LONGLONG resume = 0;
        bool haveResume = SUCCEEDED(CurrentMediaTime(filters, &resume));
        if (old == State_Running) {
            // A running filter passes through pause on its way to stop, the renderers first:
            // they stop waiting for the clock before the upstream filters stop delivering.
            for (IBaseFilter* f : filters) {
                f->Pause();
            }
        }
        // A filter that answers S_FALSE has not stopped yet; the graph's GetState reports the
        // change as under way until it has.
        for (IBaseFilter* f : filters) {
            note(f->Stop());
        }
        {
            std::lock_guard<std::mutex> state(m_stateMutex);
            m_state = State_Stopped;
            m_restartStreamTime = true;
            m_tPausedStreamTime = 0;
        }
        // A stopped graph starts counting renderer completions afresh.
        ResetCompletion();
        // The next run goes on from where this one stopped.
        if (haveResume) {
            GUID format;
            {
                std::lock_guard<std::mutex> state(m_stateMutex);
                format = m_timeFormat;
            }
            RendererSeeking seekers(filters);
            LONGLONG value = 0;
            // The position is converted to the time format through the first seeker, and every
            // seeker is set to the same value. m_segmentStart moves only when the conversion
            // succeeded.
            if (!seekers.empty() && SUCCEEDED(FromMediaTime(seekers[0], resume, format, &value))) {
                for (IMediaSeeking* s : seekers) {
                    s->SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning);
                }
                std::lock_guard<std::mutex> state(m_stateMutex);
                m_segmentStart = resume;
            }
        }
        return result;
    }

    // Pausing a running graph freezes its stream time for StreamTimeNow and for the next run.
    if (old == State_Running && target == State_Paused) {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_tPausedStreamTime = StreamTimeNow();
    }
    // Filters are paused on the way from stopped to running, and for any pause request. A paused
    // graph that is asked to run goes straight to Run.
    if (old != State_Paused || target == State_Paused) {
        for (IBaseFilter* f : filters) {
            note(f->Pause());
        }
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_state = State_Paused;
    }
    if (target == State_Paused) {
        return result;
    }

    // Run. From stopped, the renderers get a moment to hold their first samples first.
    IReferenceClock* clock = nullptr;
    bool restart;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        clock = m_pClock;
        if (clock != nullptr) {
            clock->AddRef();
        }
        restart = m_restartStreamTime;
    }
    // Coming from stop, or after a stop reset the stream time, the renderers get up to
    // kRunCueLimitMs to cue. If time runs out with no newer request, the run goes ahead anyway.
    if ((old == State_Stopped || restart) && !WaitForPause(filters)) {
        bool overtaken;
        {
            std::lock_guard<std::mutex> worker(m_worker->m);
            overtaken = !m_worker->queue.empty() || m_worker->exit;
        }
        if (overtaken) {
            // Another state change was asked for while the filters were still pausing: the
            // graph stays paused and that change takes over from here.
            if (clock != nullptr) {
                clock->Release();
            }
            return S_FALSE;
        }
    }
    REFERENCE_TIME now = 0;
    if (clock != nullptr) {
        clock->GetTime(&now);
    }
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        // For example, paused at stream time 2,000,000 with the clock at 10,000,000, m_tStart
        // becomes 8,000,000, so the stream time carries on from 2,000,000. After a stop, the start
        // is kRunLead ahead of the clock.
        if (explicitStart && tStart != 0) {
            m_tStart = tStart;
        } else if (m_restartStreamTime) {
            m_tStart = now + kRunLead;
        } else {
            m_tStart = now - m_tPausedStreamTime;
        }
        m_restartStreamTime = false;
        tStart = m_tStart;
    }
    if (clock != nullptr) {
        clock->Release();
    }
    // Results of the pause step are dropped; only the filters' answers to Run count.
    result = S_OK;
    for (IBaseFilter* f : filters) {
        note(f->Run(tStart));
    }
    std::lock_guard<std::mutex> state(m_stateMutex);
    m_state = State_Running;
    return result;
}

bool CFilterGraph::WaitForPause(const std::vector<IBaseFilter*>& filters) {
    // Each filter is asked with a short wait in turn, so that a newer request is seen soon.
    constexpr auto kSlice = std::chrono::milliseconds(10);
    // One limit covers all filters together, not each filter.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kRunCueLimitMs);
    for (IBaseFilter* f : filters) {
        for (;;) {
            FILTER_STATE fs;
            if (f->GetState(static_cast<DWORD>(kSlice.count()), &fs) != VFW_S_STATE_INTERMEDIATE) {
                break;
            }
            if (Clock::now() >= deadline) {
                return false;
            }
            // A filter may answer at once without waiting: the slice is spent here, where a new
            // request wakes the wait.
            std::unique_lock<std::mutex> worker(m_worker->m);
            if (m_worker->added.wait_for(worker, kSlice, [this] {
                    return !m_worker->queue.empty() || m_worker->exit;
                })) {
                return false;
            }
        }
    }
    return true;
}

STDMETHODIMP CFilterGraph::Run() {
    return ChangeState(State_Running, false, 0);
}

STDMETHODIMP CFilterGraph::Run(REFERENCE_TIME tStart) {
    // A start time of 0 asks for no particular time: the filters start at the clock's present,
    // as for IMediaControl::Run.
    return ChangeState(State_Running, tStart != 0, tStart);
}

STDMETHODIMP CFilterGraph::Pause() {
    return ChangeState(State_Paused, false, 0);
}

STDMETHODIMP CFilterGraph::Stop() {
    return ChangeState(State_Stopped, false, 0);
}

STDMETHODIMP CFilterGraph::StopWhenReady() {
    // Stops once the filters have cued or kStateChangeWaitMs has passed, whatever GetState
    // reports.
    HRESULT hr = Pause();
    if (FAILED(hr)) {
        return hr;
    }
    FILTER_STATE fs;
    GetState(kStateChangeWaitMs, &fs);
    return Stop();
}

// *State is the requested state, not what the filters have reached. The call first waits for the
// worker, then asks each filter with the time that remains. It ends at the first failure.
STDMETHODIMP CFilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
    CheckPointer(State, E_POINTER);
    auto deadline = Clock::now() + std::chrono::milliseconds(dwMilliSecsTimeout);
    bool forever = dwMilliSecsTimeout == os::INFINITE;
    FILTER_STATE target;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        target = m_target;
    }
    *State = target;
    if (!WaitIdle(dwMilliSecsTimeout)) {
        return VFW_S_STATE_INTERMEDIATE;
    }
    // The change is made; the filters may still be completing it (renderers cueing, a filter
    // that has not stopped yet).
    std::vector<IBaseFilter*> filters;
    // TryLock keeps GetState from waiting behind a call that is changing the graph.
    if (m_graphLock.TryLock()) {
        filters = SortedFilters();
        m_graphLock.Unlock();
    } else {
        return VFW_S_STATE_INTERMEDIATE; // the graph is being changed right now
    }
    HRESULT result = S_OK;
    bool intermediate = false;
    bool cantCue = false;
    for (IBaseFilter* f : filters) {
        DWORD left = 0;
        // Once a filter reports VFW_S_CANT_CUE, the rest are asked with no wait.
        if (forever) {
            left = os::INFINITE;
        } else if (!cantCue) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                          .count();
            left = ms > 0 ? static_cast<DWORD>(ms) : 0;
        }
        FILTER_STATE fs;
        HRESULT hr = f->GetState(cantCue ? 0 : left, &fs);
        if (FAILED(hr)) {
            result = hr;
            break;
        }
        intermediate = intermediate || hr == VFW_S_STATE_INTERMEDIATE;
        cantCue = cantCue || hr == VFW_S_CANT_CUE;
    }
    ReleaseAll(filters);
    if (FAILED(result)) {
        return result;
    }
    // A paused live source cannot cue: that is what the graph reports, whether or not the
    // filters downstream of it have completed their pause.
    if (cantCue) {
        return VFW_S_CANT_CUE;
    }
    return intermediate ? VFW_S_STATE_INTERMEDIATE : S_OK;
}

STDMETHODIMP CFilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
    CheckPointer(pfs, E_POINTER);
    FILTER_STATE fs;
    // A negative timeout waits without limit.
    HRESULT hr = GetState(msTimeout < 0 ? os::INFINITE : static_cast<DWORD>(msTimeout), &fs);
    *pfs = static_cast<OAFilterState>(fs);
    return hr;
}

// ---- events ----------------------------------------------------------------------------------

void CFilterGraph::PostEvent(LONG code, LONG_PTR p1, LONG_PTR p2) {
    // Both the handle and the condition variable are signaled: one for callers waiting on
    // GetEventHandle, the other for GetEvent.
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_events.push_back(Event{code, p1, p2});
    os::SetEvent(m_hEvent);
    m_eventAdded.notify_all();
}

void CFilterGraph::ResetCompletion() {
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_completed.clear();
    m_completePosted = false;
}

// With default handling, the filter's pointer arrives in EventParam2. Only renderers counted at
// Run are recorded, and the set ignores repeats. For example, with two renderers counted, the
// first EC_COMPLETE posts nothing and the second posts one EC_COMPLETE with S_OK. Later ones post
// nothing until ResetCompletion. With no renderer counted, EC_COMPLETE is never posted. Without
// default handling, EC_COMPLETE is queued like any other event.
STDMETHODIMP CFilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    if (EventCode == EC_COMPLETE) {
        IUnknown* sender =
            EventParam2 != 0 ? Identity(reinterpret_cast<IBaseFilter*>(EventParam2)) : nullptr;
        std::lock_guard<std::mutex> lock(m_eventMutex);
        if (m_defaultComplete) {
            // The graph is complete once every renderer that was counted at Run has ended;
            // that is told once.
            if (std::find(m_renderers.begin(), m_renderers.end(), sender) != m_renderers.end()) {
                m_completed.insert(sender);
            }
            if (!m_completePosted && !m_renderers.empty() &&
                m_completed.size() >= m_renderers.size()) {
                m_completePosted = true;
                m_events.push_back(Event{EC_COMPLETE, S_OK, 0});
                os::SetEvent(m_hEvent);
                m_eventAdded.notify_all();
            }
            return S_OK;
        }
    }
    PostEvent(EventCode, EventParam1, EventParam2);
    return S_OK;
}

STDMETHODIMP CFilterGraph::GetEventHandle(OAEVENT* hEvent) {
    CheckPointer(hEvent, E_POINTER);
    *hEvent = reinterpret_cast<OAEVENT>(m_hEvent);
    return S_OK;
}

STDMETHODIMP CFilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                    LONG msTimeout) {
    CheckPointer(lEventCode, E_POINTER);
    CheckPointer(lParam1, E_POINTER);
    CheckPointer(lParam2, E_POINTER);
    std::unique_lock<std::mutex> lock(m_eventMutex);
    auto any = [this] { return !m_events.empty(); };
    // A negative timeout waits without limit. On timeout the outputs are zeroed and E_ABORT is
    // returned.
    if (msTimeout < 0) {
        m_eventAdded.wait(lock, any);
    } else if (!m_eventAdded.wait_for(lock, std::chrono::milliseconds(msTimeout), any)) {
        *lEventCode = 0;
        *lParam1 = 0;
        *lParam2 = 0;
        return E_ABORT;
    }
    Event e = m_events.front();
    m_events.pop_front();
    // The handle is reset only when the last event is taken, so it stays signaled while more are
    // queued.
    if (m_events.empty()) {
        os::ResetEvent(m_hEvent);
    }
    *lEventCode = e.code;
    *lParam1 = e.p1;
    *lParam2 = e.p2;
    return S_OK;
}

// Works only while the requested state is running. It takes events off the same queue as GetEvent
// and discards any that do not end the stream. The deadline is fixed once, so the whole wait is
// bounded by msTimeout.
STDMETHODIMP CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
    CheckPointer(pEvCode, E_POINTER);
    *pEvCode = 0;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        if (m_target != State_Running) {
            return VFW_E_WRONG_STATE;
        }
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(msTimeout < 0 ? 0 : msTimeout);
    for (;;) {
        LONG wait = -1;
        if (msTimeout >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            wait = left > 0 ? static_cast<LONG>(left) : 0;
        }
        LONG code = 0;
        LONG_PTR p1 = 0;
        LONG_PTR p2 = 0;
        HRESULT hr = GetEvent(&code, &p1, &p2, wait);
        if (FAILED(hr)) {
            return hr; // E_ABORT: time is up
        }
        FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
            *pEvCode = code;
            return S_OK;
        }
    }
}

STDMETHODIMP CFilterGraph::CancelDefaultHandling(LONG lEvCode) {
    // EC_COMPLETE is the only event with a default handling here; any other code gives
    // E_INVALIDARG.
    if (lEvCode != EC_COMPLETE) {
        return E_INVALIDARG; // no other event has a default handling here
    }
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_defaultComplete = false;
    return S_OK;
}

STDMETHODIMP CFilterGraph::RestoreDefaultHandling(LONG lEvCode) {
    if (lEvCode != EC_COMPLETE) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_defaultComplete = true;
    return S_OK;
}

STDMETHODIMP CFilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
    // No event of this layer carries memory in its parameters.
    return S_OK;
}

STDMETHODIMP CFilterGraph::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) {
    // The window, message and instance data are stored under the event mutex.
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_notifyWindow = hwnd;
    m_notifyMessage = lMsg;
    m_notifyInstance = lInstanceData;
    return S_OK;
}

STDMETHODIMP CFilterGraph::SetNotifyFlags(LONG lNoNotifyFlags) {
    // Only 0 and AM_MEDIAEVENT_NONOTIFY are accepted.
    if (lNoNotifyFlags != 0 && lNoNotifyFlags != AM_MEDIAEVENT_NONOTIFY) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_notifyFlags = lNoNotifyFlags;
    return S_OK;
}

STDMETHODIMP CFilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags) {
    CheckPointer(lplNoNotifyFlags, E_POINTER);
    std::lock_guard<std::mutex> lock(m_eventMutex);
    *lplNoNotifyFlags = m_notifyFlags;
    return S_OK;
}

// ---- audio, video and window: passed to the first filter that has the interface ---------------

template <typename Interface> HRESULT CFilterGraph::FirstFilterWith(REFIID riid, Interface** out) {
    *out = nullptr;
    // Filters are tried in the order they were added; the caller gets a reference to the first
    // that has the interface.
    CAutoLock lock(&m_graphLock);
    for (auto& e : m_filters) {
        if (SUCCEEDED(e.filter->QueryInterface(riid, reinterpret_cast<void**>(out)))) {
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

// Returns the lookup's failure (E_NOINTERFACE) when no filter has the interface. Otherwise it
// makes the call and releases the reference before returning its result.
#define FORWARD(Interface, call)                                                                   \
    Interface* target = nullptr;                                                                   \
    HRESULT hr = FirstFilterWith(IID_##Interface, &target);                                        \
    if (FAILED(hr)) {                                                                              \
        return hr;                                                                                 \
    }                                                                                              \
    hr = target->call;                                                                             \
    target->Release();                                                                             \
    return hr

STDMETHODIMP CFilterGraph::put_Volume(LONG v) {
    FORWARD(IBasicAudio, put_Volume(v));
}
STDMETHODIMP CFilterGraph::get_Volume(LONG* v) {
    FORWARD(IBasicAudio, get_Volume(v));
}
STDMETHODIMP CFilterGraph::put_Balance(LONG v) {
    FORWARD(IBasicAudio, put_Balance(v));
}
STDMETHODIMP CFilterGraph::get_Balance(LONG* v) {
    FORWARD(IBasicAudio, get_Balance(v));
}
STDMETHODIMP CFilterGraph::get_AvgTimePerFrame(REFTIME* v) {
    FORWARD(IBasicVideo, get_AvgTimePerFrame(v));
}
STDMETHODIMP CFilterGraph::get_VideoWidth(LONG* v) {
    FORWARD(IBasicVideo, get_VideoWidth(v));
}
STDMETHODIMP CFilterGraph::get_VideoHeight(LONG* v) {
    FORWARD(IBasicVideo, get_VideoHeight(v));
}
STDMETHODIMP CFilterGraph::GetVideoSize(LONG* w, LONG* h) {
    FORWARD(IBasicVideo, GetVideoSize(w, h));
}
STDMETHODIMP CFilterGraph::put_Visible(LONG v) {
    FORWARD(IVideoWindow, put_Visible(v));
}
STDMETHODIMP CFilterGraph::get_Visible(LONG* v) {
    FORWARD(IVideoWindow, get_Visible(v));
}
STDMETHODIMP CFilterGraph::put_Owner(OAHWND v) {
    FORWARD(IVideoWindow, put_Owner(v));
}
STDMETHODIMP CFilterGraph::get_Owner(OAHWND* v) {
    FORWARD(IVideoWindow, get_Owner(v));
}
STDMETHODIMP CFilterGraph::put_MessageDrain(OAHWND v) {
    FORWARD(IVideoWindow, put_MessageDrain(v));
}
STDMETHODIMP CFilterGraph::get_MessageDrain(OAHWND* v) {
    FORWARD(IVideoWindow, get_MessageDrain(v));
}
STDMETHODIMP CFilterGraph::SetWindowPosition(LONG l, LONG t, LONG w, LONG h) {
    FORWARD(IVideoWindow, SetWindowPosition(l, t, w, h));
}
STDMETHODIMP CFilterGraph::GetWindowPosition(LONG* l, LONG* t, LONG* w, LONG* h) {
    FORWARD(IVideoWindow, GetWindowPosition(l, t, w, h));
}

#undef FORWARD

} // namespace dshow::detail
