// Building graphs: filters and their names, connections (direct and intelligent, by merit),
// rendering, files, the capture graph builder, filter modules and the running-object table.
#include "GraphFixture.h"

#include "os/errors.h"
#include "os/registry.h"

#include <algorithm>
#include <cwchar>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns the filter's name, which is empty for a filter in no graph (see the removed renderer
// below). QueryFilterInfo hands back an AddRef'd graph pointer, so it is released here before the
// name is copied out.
std::wstring FilterName(IBaseFilter* f) {
    FILTER_INFO info{};
    f->QueryFilterInfo(&info);
    if (info.pGraph != nullptr) {
        info.pGraph->Release();
    }
    return info.achName;
}

// Returns the pin the given pin is connected to, AddRef'd for the caller, or null when it is
// unconnected.
IPin* PeerPin(IPin* pin) {
    IPin* peer = nullptr;
    pin->ConnectedTo(&peer);
    return peer;
}

// The filter at the other end of a filter's first pin of the direction (AddRef'd), or null.
IBaseFilter* Neighbour(CBaseFilter* filter, PIN_DIRECTION dir) {
    // The pin from PinOf is released once its peer is known. The peer's reference is dropped after
    // QueryPinInfo, because the AddRef'd pFilter it fills in is what the caller receives and must
    // release.
    IPin* pin = PinOf(AsFilter(filter), dir);
    IPin* peer = PeerPin(pin);
    pin->Release();
    if (peer == nullptr) {
        return nullptr;
    }
    PIN_INFO info{};
    peer->QueryPinInfo(&info);
    peer->Release();
    return info.pFilter;
}

// Yields GUID_NULL for a null filter, so a missing neighbour shows up as a failed class comparison
// instead of a crash.
CLSID ClassOf(IBaseFilter* f) {
    CLSID c = GUID_NULL;
    if (f != nullptr) {
        f->GetClassID(&c);
    }
    return c;
}

using GraphTest = GraphFixture;

// The second renderer is built outside the fixture and AddRef'd, so the test owns one reference
// that outlives its removal from the graph and is dropped at the end.
TEST_F(GraphTest, FiltersJoinUnderUniqueNamesAndLeaveDisconnected) {
    CSyntheticSource* source = AddSource(SourceConfig(), L"Source");
    CRecordingRenderer* first = AddRenderer(RendererConfig(), L"Renderer");
    HRESULT hr = S_OK;
    auto* second = new CRecordingRenderer(nullptr, &hr, RendererConfig());
    second->AddRef();
    // The name "Renderer" is already taken by the first renderer, so the graph adds the filter
    // under a numbered name and reports it with a success code.
    EXPECT_EQ(graph->AddFilter(AsFilter(second), L"Renderer"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(FilterName(AsFilter(second)), L"Renderer 0001");
    EXPECT_EQ(graph->AddFilter(AsFilter(second), L"Again"), E_INVALIDARG) << "already a member";

    IBaseFilter* found = nullptr;
    ASSERT_EQ(graph->FindFilterByName(L"Renderer 0001", &found), S_OK);
    EXPECT_EQ(found, AsFilter(second));
    found->Release();
    // Lookup by name matches case: the lower-case spelling is not found.
    EXPECT_EQ(graph->FindFilterByName(L"renderer 0001", &found), VFW_E_NOT_FOUND);

    FILTER_INFO info{};
    source->QueryFilterInfo(&info);
    EXPECT_EQ(static_cast<void*>(info.pGraph),
              static_cast<void*>(static_cast<IFilterGraph*>(graph)));
    info.pGraph->Release();

    // An enumerator made before a change is out of step until it is reset.
    IEnumFilters* e = nullptr;
    // This enumerator is made before the connection and the removal below, so its first Next must
    // report that the graph changed under it.
    ASSERT_EQ(graph->EnumFilters(&e), S_OK);
    ASSERT_EQ(ConnectFilters(source, second), S_OK);
    EXPECT_EQ(graph->RemoveFilter(AsFilter(second)), S_OK);
    IBaseFilter* listed[4] = {};
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(4, listed, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(e->Reset(), S_OK);
    // After Reset, four are asked for and only two remain, hence S_FALSE. They come back in the
    // order they were added, each AddRef'd.
    EXPECT_EQ(e->Next(4, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(listed[0], AsFilter(source));
    EXPECT_EQ(listed[1], AsFilter(first));
    listed[0]->Release();
    listed[1]->Release();
    e->Release();

    // The removed filter left its connection and its graph behind.
    IPin* out = PinOf(AsFilter(source), PINDIR_OUTPUT);
    // Removing the renderer also broke its connection, so the source's output pin has no peer any
    // more.
    EXPECT_EQ(PeerPin(out), nullptr);
    out->Release();
    // The graph no longer lists the removed filter, so its name reads as empty and a second
    // removal is not found.
    EXPECT_EQ(FilterName(AsFilter(second)), L"");
    EXPECT_EQ(graph->RemoveFilter(AsFilter(second)), VFW_E_NOT_FOUND);
    second->Release();
}

// A table of ConnectDirect calls that must be refused, each with its own error code, followed by
// one connection that must succeed.
TEST_F(GraphTest, DirectConnectionsAndTheirRefusals) {
    SourceConfig video;
    CSyntheticSource* source = AddSource(video);
    RendererConfig audioOnly;
    audioOnly.major = MEDIATYPE_Audio;
    CRecordingRenderer* audio = AddRenderer(audioOnly, L"Audio");
    CRecordingRenderer* renderer = AddRenderer(RendererConfig(), L"Video");
    HRESULT hr = S_OK;
    // Never added to the graph; it serves as the target of the "not in graph" case and the test
    // holds its only reference.
    auto* outsider = new CRecordingRenderer(nullptr, &hr, RendererConfig());
    outsider->AddRef();

    IPin* out = PinOf(AsFilter(source), PINDIR_OUTPUT);
    IPin* audioIn = PinOf(AsFilter(audio), PINDIR_INPUT);
    IPin* videoIn = PinOf(AsFilter(renderer), PINDIR_INPUT);
    IPin* outsiderIn = PinOf(AsFilter(outsider), PINDIR_INPUT);
    struct Case {
        const char* what;
        IPin* from;
        IPin* to;
        HRESULT expected;
    };
    const Case refused[] = {
        {"no type in common", out, audioIn, VFW_E_NO_ACCEPTABLE_TYPES},
        {"pin of a filter outside the graph", out, outsiderIn, VFW_E_NOT_IN_GRAPH},
        {"input to output", videoIn, out, VFW_E_INVALID_DIRECTION},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(graph->ConnectDirect(c.from, c.to, nullptr), c.expected) << c.what;
    }
    // With no media type given, the pins agree on one. Its subtype and format are read back from
    // the input pin, and the AM_MEDIA_TYPE is freed after the checks.
    ASSERT_EQ(graph->ConnectDirect(out, videoIn, nullptr), S_OK);
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(videoIn->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
    FreeMediaType(mt);
    // Both the direct and the intelligent call refuse a pin that is already connected.
    EXPECT_EQ(graph->ConnectDirect(out, videoIn, nullptr), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(graph->Connect(out, videoIn), VFW_E_ALREADY_CONNECTED);

    // The graph's Disconnect frees one pin at a time, so both ends are called before the output's
    // peer is checked.
    EXPECT_EQ(graph->Disconnect(videoIn), S_OK);
    EXPECT_EQ(graph->Disconnect(out), S_OK);
    EXPECT_EQ(PeerPin(out), nullptr);
    for (IPin* p : {out, audioIn, videoIn, outsiderIn}) {
        p->Release();
    }
    outsider->Release();
}

// Only the source, the renderer and a converter from packed frames to YUY2 are in the graph.
// Intelligent connect has to route the source through that converter, because neither end accepts
// the other's type.
TEST_F(GraphTest, IntelligentConnectUsesAFilterAlreadyInTheGraph) {
    SourceConfig packed;
    packed.subtype = MEDIASUBTYPE_TestPacked;
    CSyntheticSource* source = AddSource(packed);
    RendererConfig yuy2;
    yuy2.subtype = MEDIASUBTYPE_YUY2;
    CRecordingRenderer* renderer = AddRenderer(yuy2);
    TransformConfig convert;
    convert.inSubtype = MEDIASUBTYPE_TestPacked;
    convert.outSubtype = MEDIASUBTYPE_YUY2;
    CPassThrough* converter = AddPassThrough(convert);

    ASSERT_EQ(ConnectFilters(source, renderer), S_OK);
    IBaseFilter* afterSource = Neighbour(source, PINDIR_OUTPUT);
    // The converter must be both downstream of the source and upstream of the renderer, which
    // shows it was placed between them.
    IBaseFilter* beforeRenderer = Neighbour(renderer, PINDIR_INPUT);
    EXPECT_EQ(afterSource, AsFilter(converter));
    EXPECT_EQ(beforeRenderer, AsFilter(converter));
    afterSource->Release();
    beforeRenderer->Release();
    EXPECT_EQ(ClassesInGraph().size(), 3u) << "nothing registered was needed";
}

// A splitter of packed frames into a video and an audio stream, enough to be connected.
class CTwoStreamSplitter : public CBaseFilter {
    // The input pin accepts any media type whose subtype is the packed test subtype, whatever its
    // major type.
    class Input : public CBaseInputPin {
    public:
        Input(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
            : CBaseInputPin(NAME("Splitter input"), filter, lock, phr, L"In") {}
        HRESULT CheckMediaType(const CMediaType* pmt) override {
            return *pmt->Subtype() == MEDIASUBTYPE_TestPacked ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
    };
    // Each output pin offers exactly one type, made from its own major type and subtype with no
    // format block. Position 0 returns it, higher positions report no more items, and negative
    // ones are invalid.
    class Output : public CBaseOutputPin {
    public:
        Output(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, const GUID& major,
               const GUID& subtype)
            : CBaseOutputPin(NAME("Splitter output"), filter, lock, phr, name), m_major(major),
              m_subtype(subtype) {}
        HRESULT GetMediaType(int iPosition, CMediaType* pmt) override {
            if (iPosition < 0) {
                return E_INVALIDARG;
            }
            if (iPosition > 0) {
                return VFW_S_NO_MORE_ITEMS;
            }
            pmt->InitMediaType();
            pmt->SetType(&m_major);
            pmt->SetSubtype(&m_subtype);
            return S_OK;
        }
        // Only the exact major/subtype pair given at construction is accepted.
        HRESULT CheckMediaType(const CMediaType* pmt) override {
            return *pmt->Type() == m_major && *pmt->Subtype() == m_subtype
                       ? S_OK
                       : VFW_E_TYPE_NOT_ACCEPTED;
        }
        // Raises the request to at least one buffer of 1024 bytes. For example, 0 buffers of 512
        // becomes 1 of 1024, while 3 of 4096 is kept. The properties the allocator actually grants
        // are not examined.
        HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override {
            pRequest->cBuffers = std::max<LONG>(pRequest->cBuffers, 1);
            pRequest->cbBuffer = std::max<LONG>(pRequest->cbBuffer, 1024);
            ALLOCATOR_PROPERTIES actual{};
            return pAlloc->SetProperties(pRequest, &actual);
        }

    private:
        GUID m_major;
        GUID m_subtype;
    };

public:
    // m_lock is declared before the pins, so it is constructed before they receive its address.
    // The pins are created in the order input, video, audio.
    explicit CTwoStreamSplitter(HRESULT* phr)
        : CBaseFilter(NAME("Two-stream splitter"), nullptr, &m_lock, CLSID_NULL),
          m_input(this, &m_lock, phr),
          m_video(this, &m_lock, phr, L"Video", MEDIATYPE_Video, MEDIASUBTYPE_RGB32),
          m_audio(this, &m_lock, phr, L"Audio", MEDIATYPE_Audio, MEDIASUBTYPE_PCM) {}
    int GetPinCount() override { return 3; }
    // The pin index order is 0 input, 1 video, 2 audio; any other index yields null.
    CBasePin* GetPin(int n) override {
        CBasePin* pins[] = {&m_input, &m_video, &m_audio};
        return n >= 0 && n < 3 ? pins[n] : nullptr;
    }
    // These turn the BOOL from IsConnected into bool so the test can compare it with a bool
    // directly.
    bool AudioConnected() { return m_audio.IsConnected() != FALSE; }
    bool VideoConnected() { return m_video.IsConnected() != FALSE; }

private:
    CCritSec m_lock;
    Input m_input;
    Output m_video;
    Output m_audio;
};

// Rendering a stream that reaches a renderer through a splitter renders the splitter's other
// streams too; a stream nothing takes makes the render partial, not a failure.
TEST_F(GraphTest, RenderThroughASplitterRendersEveryStream) {
    // Runs twice, once with an audio renderer and once without. The filter names carry the round
    // number, and each round takes its filters out of the graph at the end.
    for (bool withAudioRenderer : {true, false}) {
        SCOPED_TRACE(withAudioRenderer ? "audio renderer present" : "no audio renderer");
        SourceConfig packed;
        packed.subtype = MEDIASUBTYPE_TestPacked;
        CSyntheticSource* source = AddSource(packed, withAudioRenderer ? L"S1" : L"S2");
        HRESULT hr = S_OK;
        CTwoStreamSplitter* splitter =
            Add(new CTwoStreamSplitter(&hr), withAudioRenderer ? L"Split1" : L"Split2");
        RendererConfig video;
        video.subtype = MEDIASUBTYPE_RGB32;
        CRecordingRenderer* videoRenderer =
            AddRenderer(video, withAudioRenderer ? L"Video1" : L"Video2");
        CRecordingRenderer* audioRenderer = nullptr;
        if (withAudioRenderer) {
            RendererConfig audio;
            audio.major = MEDIATYPE_Audio;
            audio.subtype = MEDIASUBTYPE_PCM;
            audioRenderer = AddRenderer(audio, L"Audio1");
        }

        IPin* out = PinOf(AsFilter(source), PINDIR_OUTPUT);
        // Without an audio renderer the splitter's audio pin stays open. Render then reports a
        // partial render instead of failing, because the video stream did reach a renderer.
        EXPECT_EQ(graph->Render(out), withAudioRenderer ? S_OK : VFW_S_PARTIAL_RENDER);
        out->Release();
        EXPECT_TRUE(splitter->VideoConnected());
        EXPECT_EQ(splitter->AudioConnected(), withAudioRenderer);
        // EXPECT_TRUE with a null check is used here, so a missing neighbour fails the test
        // instead of being dereferenced.
        IBaseFilter* before = Neighbour(videoRenderer, PINDIR_INPUT);
        EXPECT_TRUE(before == AsFilter(splitter));
        if (before != nullptr) {
            before->Release();
        }
        if (audioRenderer != nullptr) {
            before = Neighbour(audioRenderer, PINDIR_INPUT);
            EXPECT_TRUE(before == AsFilter(splitter));
            if (before != nullptr) {
                before->Release();
            }
        }
        // The second round's filters must not find the first round's.
        for (CBaseFilter* f : std::vector<CBaseFilter*>{source, splitter, videoRenderer}) {
            EXPECT_EQ(graph->RemoveFilter(AsFilter(f)), S_OK);
        }
        if (audioRenderer != nullptr) {
            EXPECT_EQ(graph->RemoveFilter(AsFilter(audioRenderer)), S_OK);
        }
    }
}

// Each test in this group starts by registering the test server module. An ASSERT in SetUp stops
// the test before its body runs if the registration fails.
class ModuleTest : public GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
    }
};

TEST_F(ModuleTest, RegisteredModuleServesItsClassesWithAggregation) {
    // Created by CLSID through the registered server.
    IBaseFilter* filter = nullptr;
    // This first instance is kept alive until the unload check further down, where it decides
    // whether the module may go.
    ASSERT_EQ(CoCreateInstance(CLSID_TestConverterUnlikely, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              S_OK);
    EXPECT_EQ(ClassOf(filter), CLSID_TestConverterUnlikely);

    // Aggregated: the filter answers for an outer object and counts on it.
    struct Outer final : public IUnknown {
        IUnknown* inner = nullptr;
        std::atomic<ULONG> ref{1};
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (riid == IID_IUnknown) {
                *ppv = this;
                AddRef();
                return S_OK;
            }
            return inner->QueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return ++ref; }
        ULONG Release() override { return --ref; }
    } outer;
    // For aggregation the inner object is asked for IID_IUnknown, its own non-delegating unknown,
    // which the outer object later releases to destroy it.
    ASSERT_EQ(CoCreateInstance(CLSID_TestConverterNormal, &outer, CLSCTX_INPROC_SERVER,
                               IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    IBaseFilter* aggregated = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&aggregated)), S_OK);
    // The reference from QueryInterface lands on the outer count: it goes from 1 to 2 here. It
    // rises to 3 for the identity query, then drops back to 2 and then 1 as those two pointers are
    // released.
    EXPECT_EQ(outer.ref, 2u) << "the aggregated filter counts on the outer object";
    IUnknown* identity = nullptr;
    aggregated->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    aggregated->Release();
    // Releasing the non-delegating unknown returns 0, meaning the inner filter is destroyed.
    EXPECT_EQ(outer.inner->Release(), 0u);

    // The module goes once nothing of it is alive.
    auto canUnload = [] {
        void* h = ::dlopen(DSHOW_TEST_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (h == nullptr) {
            return E_FAIL;
        }
        auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(h, "DllCanUnloadNow"));
        HRESULT hr = fn();
        ::dlclose(h);
        return hr;
    };
    // The first instance is still alive here, so the module refuses to unload until it is
    // released.
    EXPECT_EQ(canUnload(), S_FALSE);
    filter->Release();
    EXPECT_EQ(canUnload(), S_OK);
    // Once the module has agreed to unload, freeing unused libraries removes it, and the NOLOAD
    // probe that follows finds nothing loaded.
    CoFreeUnusedLibrariesEx(0, 0); // no delay: nothing of it runs any more
    EXPECT_EQ(::dlopen(DSHOW_TEST_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(ModuleTest, IntelligentConnectChoosesRegisteredFiltersByMerit) {
    SourceConfig packed;
    packed.subtype = MEDIASUBTYPE_TestPacked;
    CSyntheticSource* source = AddSource(packed);
    RendererConfig yuy2;
    yuy2.subtype = MEDIASUBTYPE_YUY2;
    CRecordingRenderer* renderer = AddRenderer(yuy2);

    // The mapper lists them best first; a filter that must not be used is left out.
    IFilterMapper2* mapper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)),
              S_OK);
    GUID types[2] = {MEDIATYPE_Video, MEDIASUBTYPE_TestPacked};
    IEnumMoniker* matching = nullptr;
    // The minimum merit is one above MERIT_DO_NOT_USE, so filters registered at that merit are
    // left out. The query looks for filters with an input pin taking exactly the single
    // video/packed pair.
    ASSERT_EQ(mapper->EnumMatchingFilters(&matching, 0, TRUE, MERIT_DO_NOT_USE + 1, TRUE, 1, types,
                                          nullptr, nullptr, FALSE, FALSE, 0, nullptr, nullptr,
                                          nullptr),
              S_OK);
    std::vector<CLSID> found;
    IMoniker* m = nullptr;
    // Each moniker is bound to a live filter to learn its class, so every listed module is
    // actually instantiated.
    while (matching->Next(1, &m, nullptr) == S_OK) {
        IBaseFilter* f = nullptr;
        ASSERT_EQ(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&f)),
                  S_OK);
        found.push_back(ClassOf(f));
        f->Release();
        m->Release();
    }
    matching->Release();
    EXPECT_EQ(found, (std::vector<CLSID>{CLSID_TestConverterNormal, CLSID_TestConverterUnlikely}));

    // ConnectFilters finds no direct route, so a registered converter is pulled in from the
    // mapper. The inserted filter takes its registered name.
    ASSERT_EQ(ConnectFilters(source, renderer), S_OK);
    IBaseFilter* inserted = Neighbour(source, PINDIR_OUTPUT);
    EXPECT_EQ(ClassOf(inserted), CLSID_TestConverterNormal) << "the best merit wins";
    EXPECT_EQ(FilterName(inserted), L"Test Converter (normal)");
    // The converter is taken out so that the next ConnectFilters starts again from an unconnected
    // source and renderer.
    graph->RemoveFilter(inserted);
    inserted->Release();

    // Without the best one, the next; with only one that must not be used, nothing.
    ASSERT_EQ(mapper->UnregisterFilter(nullptr, nullptr, CLSID_TestConverterNormal), S_OK);
    ASSERT_EQ(ConnectFilters(source, renderer), S_OK);
    inserted = Neighbour(source, PINDIR_OUTPUT);
    EXPECT_EQ(ClassOf(inserted), CLSID_TestConverterUnlikely);
    graph->RemoveFilter(inserted);
    inserted->Release();

    ASSERT_EQ(mapper->UnregisterFilter(nullptr, nullptr, CLSID_TestConverterUnlikely), S_OK);
    // With no converter left the connect fails. Only the source and the renderer remain in the
    // graph.
    EXPECT_EQ(ConnectFilters(source, renderer), VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(ClassesInGraph().size(), 2u) << "what was tried and failed is taken out again";
    mapper->Release();
}

namespace {

// The classes the mapper lists for a packed-video input, best first.
std::vector<CLSID> PackedConverters(IFilterMapper2* mapper) {
    GUID types[2] = {MEDIATYPE_Video, MEDIASUBTYPE_TestPacked};
    IEnumMoniker* matching = nullptr;
    std::vector<CLSID> found;
    if (mapper->EnumMatchingFilters(&matching, 0, TRUE, MERIT_DO_NOT_USE + 1, TRUE, 1, types,
                                    nullptr, nullptr, FALSE, FALSE, 0, nullptr, nullptr,
                                    nullptr) != S_OK) {
        return found;
    }
    IMoniker* m = nullptr;
    while (matching->Next(1, &m, nullptr) == S_OK) {
        IPropertyBag* bag = nullptr;
        VARIANT v;
        VariantInit(&v);
        CLSID clsid = GUID_NULL;
        if (m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)) ==
            S_OK) {
            if (bag->Read(L"CLSID", &v, nullptr) == S_OK && v.vt == VT_BSTR) {
                CLSIDFromString(v.bstrVal, &clsid);
            }
            // Frees the BSTR read from the bag before the bag itself is released.
            VariantClear(&v);
            bag->Release();
        }
        found.push_back(clsid);
        m->Release();
    }
    matching->Release();
    return found;
}

} // namespace

// The mapper keeps what it read while the store is unchanged; a registration another process
// takes away is gone from its next answer, and intelligent connect no longer tries it.
TEST_F(ModuleTest, TheMapperSeesAnotherProcesssChange) {
    IFilterMapper2* mapper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)),
              S_OK);
    // Asking twice with nothing changed must give the same answer both times.
    ASSERT_EQ(PackedConverters(mapper),
              (std::vector<CLSID>{CLSID_TestConverterNormal, CLSID_TestConverterUnlikely}));
    ASSERT_EQ(PackedConverters(mapper),
              (std::vector<CLSID>{CLSID_TestConverterNormal, CLSID_TestConverterUnlikely}));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child process makes its own mapper and unregisters the best converter. Its exit status
    // is 0 only if both steps succeeded, and _exit skips the parent's atexit handlers and stdio
    // flushing in the child.
    if (child == 0) {
        IFilterMapper2* own = nullptr;
        const bool removed =
            CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                             reinterpret_cast<void**>(&own)) == S_OK &&
            own->UnregisterFilter(nullptr, nullptr, CLSID_TestConverterNormal) == S_OK;
        ::_exit(removed ? 0 : 1);
    }
    int status = -1;
    // Waits for the child to end before reading its exit status, so the registration change is
    // complete before the mapper is asked again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process unregistered";

    EXPECT_EQ(PackedConverters(mapper), (std::vector<CLSID>{CLSID_TestConverterUnlikely}));
    SourceConfig packed;
    packed.subtype = MEDIASUBTYPE_TestPacked;
    CSyntheticSource* source = AddSource(packed);
    RendererConfig yuy2;
    yuy2.subtype = MEDIASUBTYPE_YUY2;
    CRecordingRenderer* renderer = AddRenderer(yuy2);
    // Intelligent connect in this process follows the changed store and inserts the remaining
    // converter.
    ASSERT_EQ(ConnectFilters(source, renderer), S_OK);
    IBaseFilter* inserted = Neighbour(source, PINDIR_OUTPUT);
    EXPECT_EQ(ClassOf(inserted), CLSID_TestConverterUnlikely);
    graph->RemoveFilter(inserted);
    inserted->Release();
    mapper->Release();
}

TEST_F(ModuleTest, RenderCompletesToTheRendererInTheGraph) {
    SourceConfig packed;
    packed.subtype = MEDIASUBTYPE_TestPacked;
    CSyntheticSource* source = AddSource(packed);
    RendererConfig yuy2;
    yuy2.subtype = MEDIASUBTYPE_YUY2;
    CRecordingRenderer* renderer = AddRenderer(yuy2);

    IPin* out = PinOf(AsFilter(source), PINDIR_OUTPUT);
    // No filter in the graph takes packed frames, so Render pulls in the registered converter and
    // ends at the YUY2 renderer already present. A second Render of the same pin is refused
    // because the pin is already connected.
    ASSERT_EQ(graph->Render(out), S_OK);
    EXPECT_EQ(graph->Render(out), VFW_E_ALREADY_CONNECTED);
    out->Release();
    IBaseFilter* before = Neighbour(renderer, PINDIR_INPUT);
    EXPECT_EQ(ClassOf(before), CLSID_TestConverterNormal);
    before->Release();

    // A stream nothing renders is refused and leaves nothing behind.
    SourceConfig audio;
    audio.major = MEDIATYPE_Audio;
    audio.subtype = MEDIASUBTYPE_PCM;
    CSyntheticSource* lonely = AddSource(audio, L"Audio source");
    out = PinOf(AsFilter(lonely), PINDIR_OUTPUT);
    // The filter count is taken before the attempt so that any filter tried and left behind would
    // show up as a difference.
    size_t filters = ClassesInGraph().size();
    EXPECT_EQ(graph->Render(out), VFW_E_CANNOT_RENDER);
    EXPECT_EQ(ClassesInGraph().size(), filters);
    out->Release();
}

// Adapts CSyntheticSource::CreateInstance to the signature RegisterBuiltinClass takes. The outer
// unknown is passed through for aggregation.
HRESULT CreateTestSource(IUnknown* outer, REFIID riid, void** ppv) {
    return DShowCreateInstance(&CSyntheticSource::CreateInstance, outer, riid, ppv);
}

// Writes a "Source Filter" value holding the class's GUID string under the extension's key in the
// current user's hive. The size passed includes the terminating NUL, as REG_SZ data does.
void RegisterExtension(const char* extension, const CLSID& source) {
    std::string key = std::string(kExtensionsKey) + "\\" + extension;
    os::HKEY k = nullptr;
    // ASSERT_EQ is usable here because the function returns void; if the key cannot be created,
    // the function returns early without writing.
    ASSERT_EQ(os::RegCreateKeyExA(os::HKEY_CURRENT_USER, key.c_str(), 0, nullptr,
                                  os::REG_OPTION_NON_VOLATILE, os::KEY_WRITE, nullptr, &k, nullptr),
              os::ERROR_SUCCESS);
    std::string clsid = com::GuidToString(source);
    os::RegSetValueExA(k, "Source Filter", 0, os::REG_SZ,
                       reinterpret_cast<const BYTE*>(clsid.c_str()),
                       static_cast<DWORD>(clsid.size() + 1));
    os::RegCloseKey(k);
}

TEST_F(GraphTest, RenderFileLoadsTheSourceOfTheExtensionOntoThePresentRenderer) {
    com::RegisterBuiltinClass(CLSID_TestSource, &CreateTestSource);
    RegisterExtension(".vxsyn", CLSID_TestSource);
    CRecordingRenderer* renderer = AddRenderer(RendererConfig());

    // The extension maps to the test source class, which is created, given the file, named after
    // the path and connected to the renderer already in the graph.
    ASSERT_EQ(graph->RenderFile(L"/media/clip.vxsyn", nullptr), S_OK);
    IBaseFilter* source = nullptr;
    ASSERT_EQ(graph->FindFilterByName(L"/media/clip.vxsyn", &source), S_OK);
    EXPECT_EQ(ClassOf(source), CLSID_TestSource);
    IFileSourceFilter* file = nullptr;
    ASSERT_EQ(source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file)), S_OK);
    LPOLESTR name = nullptr;
    AM_MEDIA_TYPE mt{};
    // The returned file name is allocated with the COM task allocator, so it is freed with
    // CoTaskMemFree.
    ASSERT_EQ(file->GetCurFile(&name, &mt), S_OK);
    EXPECT_STREQ(name, L"/media/clip.vxsyn");
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_YUY2);
    CoTaskMemFree(name);
    file->Release();
    IBaseFilter* before = Neighbour(renderer, PINDIR_INPUT);
    // The renderer's upstream filter is the file source itself, so no converter was inserted.
    EXPECT_EQ(before, source);
    before->Release();
    source->Release();

    // A file that does not load leaves the graph as it was.
    size_t filters = ClassesInGraph().size();
    EXPECT_TRUE(FAILED(graph->RenderFile(L"/media/missing.vxsyn", nullptr)));
    EXPECT_EQ(ClassesInGraph().size(), filters);
    // A file whose stream no renderer takes is refused and its source taken out again.
    EXPECT_EQ(graph->RenderFile(L"/media/other.vxsyn", nullptr), VFW_E_CANNOT_RENDER);
    EXPECT_EQ(ClassesInGraph().size(), filters);
    com::UnregisterBuiltinClass(CLSID_TestSource);
}

// Builds a source → pass-through → renderer chain and asks the capture graph builder for
// interfaces, starting from different filters with different search categories.
TEST_F(GraphTest, CaptureBuilderFindsInterfacesOnPinsAndUpstream) {
    SourceConfig capture;
    capture.capturePin = true;
    CSyntheticSource* source = AddSource(capture);
    CPassThrough* middle = AddPassThrough(TransformConfig());
    CRecordingRenderer* renderer = AddRenderer(RendererConfig());
    ASSERT_EQ(ConnectFilters(source, middle), S_OK);
    ASSERT_EQ(ConnectFilters(middle, renderer), S_OK);

    ICaptureGraphBuilder2* builder = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC,
                               IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder)),
              S_OK);
    ASSERT_EQ(builder->SetFiltergraph(graph), S_OK);
    // A builder that already has a graph refuses to be given another one.
    EXPECT_EQ(builder->SetFiltergraph(graph), E_UNEXPECTED);

    IPin* capturePin = PinOf(AsFilter(source), PINDIR_OUTPUT);
    struct Case {
        const char* what;
        const GUID* category;
        const GUID* type;
        IBaseFilter* start;
        IID iid;
        IUnknown* expected; // the object whose interface it must be, null: none
    };
    const Case cases[] = {
        {"upstream of the renderer", nullptr, nullptr, AsFilter(renderer), IID_IFileSourceFilter,
         AsFilter(source)},
        {"the capture pin of the category and type", &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
         AsFilter(source), IID_IKsPropertySet, capturePin},
        {"no pin of that type: searched elsewhere, found nowhere", &PIN_CATEGORY_CAPTURE,
         &MEDIATYPE_Audio, AsFilter(source), IID_IKsPropertySet, nullptr},
        {"downstream only skips the filter itself", &LOOK_DOWNSTREAM_ONLY, nullptr,
         AsFilter(source), IID_IFileSourceFilter, nullptr},
        {"upstream only from the source finds nothing", &LOOK_UPSTREAM_ONLY, nullptr,
         AsFilter(source), IID_IBaseFilter, nullptr},
    };
    for (const Case& c : cases) {
        // The result starts at a non-null value so the failure cases can show that FindInterface
        // itself writes null.
        IUnknown* found = reinterpret_cast<IUnknown*>(0x1);
        HRESULT hr = builder->FindInterface(c.category, c.type, c.start, c.iid,
                                            reinterpret_cast<void**>(&found));
        if (c.expected == nullptr) {
            EXPECT_TRUE(FAILED(hr)) << c.what;
            EXPECT_EQ(found, nullptr) << c.what;
            continue;
        }
        ASSERT_EQ(hr, S_OK) << c.what;
        IUnknown* a = nullptr;
        IUnknown* b = nullptr;
        // Identity is compared through IUnknown, because two interfaces of one object may be
        // different pointers.
        found->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
        c.expected->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
        EXPECT_EQ(a, b) << c.what;
        a->Release();
        b->Release();
        found->Release();
    }
    capturePin->Release();
    builder->Release();
}

TEST_F(GraphTest, RunningObjectTableEntryIsRevokedWhenTheGraphIsReleased) {
    // As the graph code registers its graphs for inspection tools.
    IRunningObjectTable* rot = nullptr;
    // Registers the graph in the running-object table under an item moniker made from the graph's
    // address and the process id.
    ASSERT_EQ(GetRunningObjectTable(0, &rot), S_OK);
    WCHAR item[128];
    std::swprintf(item, 128, L"FilterGraph %08p pid %08x", static_cast<void*>(graph),
                  static_cast<unsigned>(::getpid()));
    IMoniker* moniker = nullptr;
    ASSERT_EQ(CreateItemMoniker(L"!", item, &moniker), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(rot->Register(0, graph, moniker, &cookie), S_OK);
    IUnknown* registered = nullptr;
    // GetObject hands back an AddRef'd pointer. The test compares its IUnknown identity with the
    // graph's own and then releases both.
    ASSERT_EQ(rot->GetObject(moniker, &registered), S_OK);
    IUnknown* identity = nullptr;
    IUnknown* registeredIdentity = nullptr;
    graph->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    registered->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&registeredIdentity));
    EXPECT_EQ(registeredIdentity, identity);
    registeredIdentity->Release();
    registered->Release();
    identity->Release();

    // Releasing the graph revokes the entry: the table lets it go, the graph then goes.
    ASSERT_EQ(rot->Revoke(cookie), S_OK);
    // After Revoke, the moniker is no longer reported as running, and the table's hold on the
    // graph is gone before TearDown checks the graph's references.
    EXPECT_EQ(rot->IsRunning(moniker), S_FALSE);
    moniker->Release();
    rot->Release();
    // TearDown checks that the last reference to the graph is the test's own.
}

} // namespace
