// The classes of this library, registered when it loads, and the capture graph builder.
#include "dshow/builtin.h"

#include "graph.h"
#include "mapper.h"
#include "pinutil.h"

#include <deque>
#include <set>

HRESULT DShowCreateInstance(LPFNNewCOMObject create, IUnknown* pUnkOuter, REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    // An outer object may only ask for IUnknown, because an aggregated object must hand its outer
    // object its own non-delegating IUnknown; any other interface gives CLASS_E_NOAGGREGATION.
    if (pUnkOuter != nullptr && riid != IID_IUnknown) {
        return CLASS_E_NOAGGREGATION;
    }
    HRESULT hr = S_OK;
    CUnknown* object = create(pUnkOuter, &hr);
    // With no object, the factory's own failure is returned; when it left hr at S_OK, a null
    // object is taken as out-of-memory.
    if (object == nullptr) {
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    }
    // The object exists but reports a failure. No reference has been taken yet, so it is deleted
    // directly rather than released.
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    // The temporary reference holds the object alive while it is queried. If the query fails, the
    // release brings the count back to zero and the object deletes itself. If the query succeeds,
    // the reference it added is the only one left, and it belongs to the caller.
    object->NonDelegatingAddRef();
    hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

// Registers the factory under clsid. When setup is given, the filter is also published in the
// legacy filter category with its friendly name, CLSID string and a version 1 REGFILTER2 (merit
// and pins) as serialized FilterData, so that the mapper can find it. A null factory returns
// E_POINTER before anything is registered.
HRESULT DShowRegisterBuiltinFilter(REFCLSID clsid, com::PFNCREATEINSTANCE create,
                                   const AMOVIESETUP_FILTER* setup) {
    CheckPointer(create, E_POINTER);
    com::RegisterBuiltinClass(clsid, create);
    if (setup != nullptr) {
        REGFILTER2 rf2{};
        rf2.dwVersion = 1;
        rf2.dwMerit = setup->dwMerit;
        rf2.cPins = setup->nPins;
        rf2.rgPins = setup->lpPin;
        com::PropertyMap props;
        // A setup without a name gets an empty friendly name.
        props[L"FriendlyName"].text = setup->strName != nullptr ? setup->strName : L"";
        props[L"CLSID"].text = com::FromUtf8(com::GuidToString(clsid));
        com::Property& data = props[L"FilterData"];
        data.kind = com::Property::Kind::Binary;
        data.bytes = dshow::detail::SerializeFilterData(rf2);
        // The instance is keyed by the clsid's GUID string, the same text as its CLSID property;
        // DShowUnregisterBuiltinFilter removes it by building that key again.
        com::RegisterBuiltinCategoryInstance(CLSID_LegacyAmFilterCategory,
                                             com::FromUtf8(com::GuidToString(clsid)),
                                             std::move(props));
    }
    return S_OK;
}

// Undoes both registrations made by DShowRegisterBuiltinFilter, using the same key string for the
// category entry.
void DShowUnregisterBuiltinFilter(REFCLSID clsid) {
    com::UnregisterBuiltinClass(clsid);
    com::UnregisterBuiltinCategoryInstance(CLSID_LegacyAmFilterCategory,
                                           com::FromUtf8(com::GuidToString(clsid)));
}

namespace dshow::detail {
namespace {

// ---- capture graph builder -------------------------------------------------------------------

class CCaptureGraphBuilder : public CUnknown, public ICaptureGraphBuilder2 {
public:
    explicit CCaptureGraphBuilder(LPUNKNOWN pUnk) : CUnknown(NAME("Capture graph builder"), pUnk) {}
    // Releases the one reference the builder holds, whether SetFiltergraph supplied the graph or
    // GetFiltergraph created it.
    ~CCaptureGraphBuilder() override {
        if (m_graph != nullptr) {
            m_graph->Release();
        }
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_ICaptureGraphBuilder2) {
            return GetInterface(static_cast<ICaptureGraphBuilder2*>(this), ppv);
        }
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    // A graph can be set only once, and only before GetFiltergraph has created one; after that the
    // call gives E_UNEXPECTED. The builder keeps its own reference to the graph.
    STDMETHODIMP SetFiltergraph(IGraphBuilder* pfg) override {
        CheckPointer(pfg, E_POINTER);
        CAutoLock lock(&m_lock);
        if (m_graph != nullptr) {
            return E_UNEXPECTED;
        }
        m_graph = pfg;
        m_graph->AddRef();
        return S_OK;
    }

    STDMETHODIMP GetFiltergraph(IGraphBuilder** ppfg) override {
        CheckPointer(ppfg, E_POINTER);
        CAutoLock lock(&m_lock);
        if (m_graph == nullptr) {
            // With no graph set, one is created on first request and kept, so a later
            // SetFiltergraph fails. On failure the caller gets a null pointer and the error.
            HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IGraphBuilder, reinterpret_cast<void**>(&m_graph));
            if (FAILED(hr)) {
                *ppfg = nullptr;
                return hr;
            }
        }
        *ppfg = m_graph;
        // The caller's reference is separate from the one the builder keeps.
        m_graph->AddRef();
        return S_OK;
    }

    // The search runs in this order: the filter itself, its pins (outputs, then inputs), filters
    // upstream, then filters downstream. LOOK_UPSTREAM_ONLY and LOOK_DOWNSTREAM_ONLY skip the
    // filter and its own pins, and they also skip the search in the other direction. Any other
    // category is taken as a pin category.
    STDMETHODIMP FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf,
                               REFIID riid, void** ppint) override {
        CheckPointer(ppint, E_POINTER);
        *ppint = nullptr;
        CheckPointer(pf, E_POINTER);
        bool upOnly = pCategory != nullptr && *pCategory == LOOK_UPSTREAM_ONLY;
        bool downOnly = pCategory != nullptr && *pCategory == LOOK_DOWNSTREAM_ONLY;
        const GUID* pinCategory = upOnly || downOnly ? nullptr : pCategory;

        if (!upOnly && !downOnly) {
            if (SUCCEEDED(pf->QueryInterface(riid, ppint))) {
                return S_OK;
            }
            // The pins of the filter: the one of the category and type when asked, else any.
            for (PIN_DIRECTION dir : {PINDIR_OUTPUT, PINDIR_INPUT}) {
                // With a pin category, only output pins are tried.
                if (pinCategory != nullptr && dir == PINDIR_INPUT) {
                    continue;
                }
                std::vector<IPin*> pins = PinsOf(pf, dir, false);
                HRESULT hr = E_NOINTERFACE;
                for (IPin* pin : pins) {
                    // Once one pin has answered, the rest are passed over but still released by
                    // ReleaseAll.
                    if (FAILED(hr) && PinMatches(pin, pinCategory, pType) &&
                        SUCCEEDED(pin->QueryInterface(riid, ppint))) {
                        hr = S_OK;
                    }
                }
                ReleaseAll(pins);
                if (SUCCEEDED(hr)) {
                    return hr;
                }
            }
        }
        if (!downOnly && SUCCEEDED(Search(pf, PINDIR_INPUT, riid, ppint))) {
            return S_OK;
        }
        if (!upOnly && SUCCEEDED(Search(pf, PINDIR_OUTPUT, riid, ppint))) {
            return S_OK;
        }
        return E_NOINTERFACE;
    }

private:
    // Whether a pin belongs to the category (by its property set) and offers the major type.
    static bool PinMatches(IPin* pin, const GUID* category, const GUID* type) {
        // A pin without IKsPropertySet, or one whose category query fails or differs, never
        // matches a requested category.
        if (category != nullptr) {
            IKsPropertySet* props = nullptr;
            if (FAILED(pin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&props)))) {
                return false;
            }
            GUID pinCategory = GUID_NULL;
            DWORD returned = 0;
            HRESULT hr = props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0,
                                    &pinCategory, sizeof(pinCategory), &returned);
            props->Release();
            if (FAILED(hr) || pinCategory != *category) {
                return false;
            }
        }
        if (type != nullptr) {
            bool offers = false;
            // The pin matches when any offered type's major type equals the requested one.
            for (const auto& t : OfferedTypes(pin)) {
                offers = offers || t.first == *type;
            }
            if (!offers) {
                return false;
            }
        }
        return true;
    }

    // Searches the filters reached through the pins of `dir` (upstream through inputs,
    // downstream through outputs), nearest first: each filter, then its pins.
    static HRESULT Search(IBaseFilter* start, PIN_DIRECTION dir, REFIID riid, void** ppint) {
        // Breadth first. Each queued filter carries one reference, which is released when it is
        // taken off the queue. `seen` holds COM identities, so a filter reached through different
        // interface pointers (or the start itself) is visited once.
        std::deque<IBaseFilter*> queue;
        std::set<IUnknown*> seen{Identity(start)};
        start->AddRef();
        queue.push_back(start);
        HRESULT result = E_NOINTERFACE;
        while (!queue.empty()) {
            IBaseFilter* f = queue.front();
            queue.pop_front();
            // After a hit, the filters still queued are only released.
            if (SUCCEEDED(result)) {
                f->Release();
                continue;
            }
            std::vector<IPin*> pins = PinsOf(f, dir, false);
            for (IPin* pin : pins) {
                IPin* peer = PeerOf(pin);
                IBaseFilter* next = OwnerOf(peer);
                if (next != nullptr && seen.insert(Identity(next)).second) {
                    // A reached filter is asked before the pin that led to it.
                    if (FAILED(result) && SUCCEEDED(next->QueryInterface(riid, ppint))) {
                        result = S_OK;
                    }
                    if (FAILED(result) && SUCCEEDED(peer->QueryInterface(riid, ppint))) {
                        result = S_OK;
                    }
                    // The queue takes its own reference; the one from OwnerOf is released just
                    // below.
                    next->AddRef();
                    queue.push_back(next);
                }
                if (next != nullptr) {
                    next->Release();
                }
                if (peer != nullptr) {
                    peer->Release();
                }
            }
            ReleaseAll(pins);
            f->Release();
        }
        return result;
    }

    // Serialises SetFiltergraph and GetFiltergraph around m_graph.
    CCritSec m_lock;
    IGraphBuilder* m_graph = nullptr;
};

// Turns a CUnknown factory into a creation function of the (outer, riid, ppv) shape, with the
// aggregation and reference rules of DShowCreateInstance.
template <LPFNNewCOMObject Create> HRESULT CreateThrough(IUnknown* outer, REFIID riid, void** ppv) {
    return DShowCreateInstance(Create, outer, riid, ppv);
}

// The HRESULT is left as DShowCreateInstance set it (S_OK); this construction has no failure to
// report.
CUnknown* NewCaptureGraphBuilder(LPUNKNOWN outer, HRESULT*) {
    return new CCaptureGraphBuilder(outer);
}

// Registers the library's classes as it loads.
struct RegisterBuiltins {
    // Runs while the library's static objects are built, so these classes can be created before
    // any other code of the library is called. They are registered as classes only, with no filter
    // category entries.
    RegisterBuiltins() {
        com::RegisterBuiltinClass(CLSID_FilterGraph, &CFilterGraph::Create);
        com::RegisterBuiltinClass(CLSID_FilterMapper2, &CreateFilterMapper);
        com::RegisterBuiltinClass(CLSID_CaptureGraphBuilder2,
                                  &CreateThrough<&NewCaptureGraphBuilder>);
        com::RegisterBuiltinClass(CLSID_SystemClock, &CreateThrough<&CSystemClock::CreateInstance>);
        com::RegisterBuiltinClass(CLSID_MemoryAllocator,
                                  &CreateThrough<&CMemAllocator::CreateInstance>);
    }
} g_registerBuiltins;

} // namespace
} // namespace dshow::detail
