// The graph base: creation and COM balance, the running-object table, state, media-time access,
// pin searches, connections, audio subtypes, video input devices and the removal of all filters.
#include "media/DXGraph.h"
#include "Fakes.h"
#include "TestRegistry.h"
#include "dshow_testing/TestFilters.h"

#include "dshow/builtin.h"
#include "os/process.h"
#include "os/registry.h"
#include "os/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

using namespace mediatest;

namespace {

// Runs `body` on a thread of its own, whose COM state starts empty.
template <typename Body> void OnFreshThread(Body body) {
    // join blocks until the body returns, so its checks finish before the test goes on. An ASSERT
    // failure inside only returns from the lambda.
    std::thread t(body);
    t.join();
}

// After the body: the thread's COM count is back at 0 exactly when it may still choose the
// multithreaded model.
bool ComCountIsZero() {
    // The multithreaded CoInitializeEx returns S_OK only on a thread with no COM initialisation.
    // It returns S_FALSE while a multithreaded one remains, and fails while an apartment-threaded
    // one does. A successful probe is undone at once, so the count is left as found.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(hr)) {
        CoUninitialize();
    }
    return hr == S_OK;
}

std::vector<std::wstring> RunningNames() {
    std::vector<std::wstring> names;
    IRunningObjectTable* rot = nullptr;
    // Without a running object table, the list is simply empty.
    if (FAILED(GetRunningObjectTable(0, &rot))) {
        return names;
    }
    IEnumMoniker* e = nullptr;
    // e is checked for null below, because EnumRunning may fail.
    rot->EnumRunning(&e);
    IMoniker* m = nullptr;
    while (e != nullptr && e->Next(1, &m, nullptr) == S_OK) {
        LPOLESTR name = nullptr;
        if (SUCCEEDED(m->GetDisplayName(nullptr, nullptr, &name))) {
            names.emplace_back(name);
            // GetDisplayName allocates with the COM task allocator, so the name is freed once it
            // has been copied.
            CoTaskMemFree(name);
        }
        m->Release();
    }
    if (e != nullptr) {
        e->Release();
    }
    rot->Release();
    return names;
}

std::wstring ExpectedRotName(IGraphBuilder* graph) {
    wchar_t text[64];
    // The pointer fills 16 hex digits and the process id 8, so the name is 42 characters and fits
    // the 64-character buffer.
    std::swprintf(text, 64, L"!FilterGraph %016llX pid %08x",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(graph)),
                  static_cast<unsigned>(os::GetCurrentProcessId()));
    return text;
}

class DXGraphTest : public ::testing::Test {
protected:
    // Each test must end with no CBaseObject alive, so every filter and pin it makes is released
    // before it returns.
    void TearDown() override { EXPECT_EQ(CBaseObject::ObjectsActive(), 0); }
    TemporaryRegistry m_registry;
};

TEST_F(DXGraphTest, CreateGraphOnAMultithreadedThreadFails) {
    OnFreshThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            CDXGraph graph;
            // On a multithreaded thread, CreateGraph returns 0 and makes no graph. The thread's
            // own initialisation is then the only one left to undo.
            EXPECT_EQ(graph.CreateGraph(), 0);
            EXPECT_EQ(graph.pGraphBuilder, nullptr);
        }
        CoUninitialize();
        EXPECT_TRUE(ComCountIsZero());
    });
}

TEST_F(DXGraphTest, SecondCreateGraphKeepsTheFirstAndComIsUndoneOnce) {
    OnFreshThread([] {
        {
            CDXGraph graph;
            ASSERT_EQ(graph.CreateGraph(), 1);
            IGraphBuilder* first = graph.pGraphBuilder;
            // A second CreateGraph returns 0 and keeps the first graph and its interfaces.
            EXPECT_EQ(graph.CreateGraph(), 0);
            EXPECT_EQ(graph.pGraphBuilder, first);
            EXPECT_NE(graph.pMediaControl, nullptr);
        }
        EXPECT_TRUE(ComCountIsZero()) << "the apartment count is back where it started";
    });
    OnFreshThread([] {
        {
            CDXGraph graph;
            ASSERT_EQ(graph.CreateGraph(), 1);
            // ReleaseGraph clears the interfaces, so the next CreateGraph builds a new graph. The
            // later count check shows neither creation left a COM initialisation behind.
            graph.ReleaseGraph();
            ASSERT_EQ(graph.CreateGraph(), 1) << "a released graph is made anew";
        }
        EXPECT_TRUE(ComCountIsZero());
    });
}

TEST_F(DXGraphTest, DestructionOnAnotherThreadLeavesBothThreadsAlone) {
    CDXGraph* graph = nullptr;
    OnFreshThread([&] {
        // The graph is created on one thread and left alive for the next thread to delete.
        graph = new CDXGraph;
        ASSERT_EQ(graph->CreateGraph(), 1);
    });
    OnFreshThread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        delete graph; // releases the graph; the creating thread's initialisation is not undone here
        // S_FALSE proves the delete did not uninitialise this thread. The two CoUninitialize calls
        // then balance this thread's two CoInitializeEx calls.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE)
            << "this thread's own initialisation is still there";
        CoUninitialize();
        CoUninitialize();
        EXPECT_TRUE(ComCountIsZero());
    });
}

TEST_F(DXGraphTest, RunningObjectTableEntryLivesWithTheGraph) {
    OnFreshThread([] {
        CDXGraph graph;
        ASSERT_EQ(graph.CreateGraph(), 1);
        // The expected display name is built from the graph pointer and this process id.
        const std::wstring name = ExpectedRotName(graph.pGraphBuilder);
        std::vector<std::wstring> names = RunningNames();
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end())
            << "registered as \"FilterGraph <pointer> pid <pid>\"";
        EXPECT_NE(graph.dwRotRegister, 0u);

        IGraphBuilder* manager = graph.pGraphBuilder;
        // The extra reference keeps the manager alive after ReleaseGraph, so its final count can
        // be checked.
        manager->AddRef();
        graph.ReleaseGraph();
        // ReleaseGraph revokes the table entry and zeroes the registration cookie.
        EXPECT_EQ(graph.dwRotRegister, 0u);
        names = RunningNames();
        EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end());
        EXPECT_EQ(manager->Release(), 0u) << "nothing else keeps the graph manager alive";
    });
}

// A graph of the synthetic source and a recording renderer, built through the helpers.
class BuiltGraphTest : public DXGraphTest {
protected:
    void SetUp() override {
        // The source and renderer get a reference of their own, so they outlive their removal from
        // the graph. The source is handed the gate, which a test resets to hold samples back.
        ASSERT_EQ(graph.CreateGraph(), 1);
        HRESULT hr = S_OK;
        SourceConfig config;
        config.fillGate = gate;
        source = new CSyntheticSource(nullptr, &hr, config);
        source->AddRef();
        renderer = new CRecordingRenderer(nullptr, &hr, RendererConfig());
        renderer->AddRef();
        ASSERT_EQ(graph.AddFilterToGraph(AsFilter(source), L"Source"), S_OK);
        ASSERT_EQ(graph.AddFilterToGraph(AsFilter(renderer), L"Renderer"), S_OK);
        ASSERT_EQ(graph.ConnectFilters(AsFilter(source), AsFilter(renderer)), S_OK);
    }
    void TearDown() override {
        // Signalling the gate first lets a source held at it finish, so Stop and the GetState wait
        // of up to 10 seconds can complete.
        os::SetEvent(gate);
        if (graph.pMediaControl != nullptr) {
            graph.pMediaControl->Stop();
            OAFilterState fs;
            graph.pMediaControl->GetState(10000, &fs);
        }
        // Filters are removed while the graph still exists, then the test's references and the
        // graph are released. The base check for live objects runs only after all of that.
        graph.RemoveAllFilters();
        source->Release();
        renderer->Release();
        graph.ReleaseGraph();
        os::CloseHandle(gate);
        DXGraphTest::TearDown();
    }
    // A manual-reset event created signalled, so the source delivers unless a test resets it.
    HANDLE gate = os::CreateEventA(nullptr, TRUE, TRUE, nullptr);
    CDXGraph graph;
    CSyntheticSource* source = nullptr;
    CRecordingRenderer* renderer = nullptr;
};

TEST_F(BuiltGraphTest, StateDuringACompletingPauseIsPaused) {
    os::ResetEvent(gate); // the source cannot deliver: the renderer never gets its first sample
    int state = -1;
    ASSERT_EQ(graph.GetGraphState(&state), 1);
    EXPECT_EQ(state, CDXGraph::kGraphStopped);
    EXPECT_EQ(graph.IsStopped(), 1);
    EXPECT_EQ(graph.PauseIfNotPaused(), 1) << "S_FALSE (still under way) is success";
    OAFilterState fs;
    // With the gate closed the pause cannot finish, so the graph itself reports
    // VFW_S_STATE_INTERMEDIATE.
    ASSERT_EQ(graph.pMediaControl->GetState(10, &fs), VFW_S_STATE_INTERMEDIATE);
    // GetGraphState reports the state being entered, paused, even though the pause is unfinished.
    EXPECT_EQ(graph.GetGraphState(&state), 1);
    EXPECT_EQ(state, CDXGraph::kGraphPaused);
    EXPECT_EQ(graph.IsPaused(), 1);
    EXPECT_EQ(graph.IsRunning(), 0);
    // Opening the gate lets the renderer receive a sample before the run.
    os::SetEvent(gate);
    EXPECT_EQ(graph.RunIfNotRunning(), 1);
    EXPECT_EQ(graph.StopIfNotStopped(), 1);
}

TEST_F(BuiltGraphTest, MediaTimeAccessRestoresTheTimeFormatAndStopZeroKeepsTheStop) {
    // The caller's format is frames. The media-time helpers work in media time and must set frames
    // back when they finish.
    ASSERT_EQ(graph.pMediaSeeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    // Positions are in 100-nanosecond units: 4,000,000 is 0.4 s and 15,000,000 is 1.5 s.
    ASSERT_EQ(graph.SetPositionsMediaTime(4000000, 15000000), 1);
    LONGLONG current = 0;
    LONGLONG stop = 0;
    ASSERT_EQ(graph.GetPositionsMediaTime(&current, &stop), 1);
    EXPECT_EQ(current, 4000000);
    EXPECT_EQ(stop, 15000000);
    ASSERT_EQ(graph.SetPositionsMediaTime(8000000, 0), 1);
    ASSERT_EQ(graph.GetPositionsMediaTime(&current, &stop), 1);
    EXPECT_EQ(current, 8000000);
    EXPECT_EQ(stop, 15000000) << "a stop of 0 leaves the stop as it was";
    LONGLONG duration = 0;
    ASSERT_EQ(graph.GetDurationMediaTime(&duration), 1);
    // The synthetic source runs 20,000,000 units, that is 2 seconds.
    EXPECT_EQ(duration, 50 * 400000);
    EXPECT_EQ(graph.pMediaSeeking->IsUsingTimeFormat(&TIME_FORMAT_FRAME), S_OK)
        << "the caller's time format is back";
    EXPECT_EQ(graph.SetTimeFormatIfSupported(TIME_FORMAT_MEDIA_TIME), 1);
    // TIME_FORMAT_BYTE is not accepted here, so the helper returns 0.
    EXPECT_EQ(graph.SetTimeFormatIfSupported(TIME_FORMAT_BYTE), 0);
    // One second is 10,000,000 units, and the stop stays at 1.5 s.
    EXPECT_EQ(graph.SetPositionSeconds(1.0), 1);
    ASSERT_EQ(graph.GetPositionsMediaTime(&current, &stop), 1);
    EXPECT_EQ(current, 10000000);
    EXPECT_EQ(stop, 15000000);
}

TEST_F(BuiltGraphTest, ConnectionHelpersAndTheirErrors) {
    CDXGraph empty;
    // A CDXGraph without a graph refuses with E_POINTER, and so does a null filter.
    EXPECT_EQ(empty.ConnectFilters(AsFilter(source), AsFilter(renderer)), E_POINTER);
    EXPECT_EQ(graph.ConnectFilters(nullptr, AsFilter(renderer)), E_POINTER);
    EXPECT_EQ(graph.ConnectFilters(AsFilter(source), AsFilter(renderer)), E_FAIL)
        << "both pins are taken: the pin search's error";
    // PinOf hands back a referenced pin, which is released after its last use below.
    IPin* out = PinOf(AsFilter(source), PINDIR_OUTPUT);
    IPin* peer = nullptr;
    ASSERT_EQ(out->ConnectedTo(&peer), S_OK);
    // Both ends, the renderer's input and the source's output, are disconnected before the pins
    // are reconnected.
    EXPECT_EQ(graph.DisconnectPin(peer), S_OK);
    EXPECT_EQ(graph.DisconnectPin(out), S_OK);
    peer->Release();
    EXPECT_EQ(graph.ConnectPinToFilterByType(out, AsFilter(renderer), MEDIATYPE_Audio), E_FAIL);
    // The freed pins are reconnected through the video helper, leaving the graph connected for
    // TearDown.
    EXPECT_EQ(graph.ConnectVideoOutputToFilter(AsFilter(source), AsFilter(renderer)), S_OK);
    out->Release();
    // The second removal finds the filter already gone and returns 0.
    EXPECT_EQ(graph.RemoveFilter(AsFilter(renderer)), 1);
    EXPECT_EQ(graph.RemoveFilter(AsFilter(renderer)), 0);
}

TEST_F(DXGraphTest, FiltersByClassAndTheirFailures) {
    CDXGraph graph;
    // filter holds a non-null sentinel, so the test sees whether a failing call clears it.
    IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(1);
    // Before CreateGraph there is no graph to add to, hence E_POINTER.
    EXPECT_EQ(graph.AddFilterByClsid(CLSID_AsyncReader, L"Reader", &filter), E_POINTER);
    ASSERT_EQ(graph.CreateGraph(), 1);
    // A class that is not registered yields REGDB_E_CLASSNOTREG and clears the filter pointer.
    EXPECT_EQ(graph.AddFilterByClsid(CLSID_TestPassThrough, L"Nothing", &filter),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(filter, nullptr);
    ASSERT_EQ(graph.AddFilterByClsid(CLSID_AsyncReader, L"Reader", &filter), S_OK);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(graph.AddFilterToGraph(nullptr, L"None"), E_FAIL);
    EXPECT_EQ(graph.RemoveFilter(filter), 1);
    // AddFilterByClsid gives the caller a reference, released after the filter has left the graph.
    filter->Release();
}

HRESULT CreateTestSource(IUnknown* outer, REFIID riid, void** ppv) {
    // Adapts CSyntheticSource::CreateInstance to the signature that RegisterBuiltinClass takes.
    return DShowCreateInstance(&CSyntheticSource::CreateInstance, outer, riid, ppv);
}

TEST_F(DXGraphTest, RenderFileHandsOnTheWholeName) {
    // The class and a Source Filter value under the .vxsyn extension key are registered, so a file
    // with that extension maps to the test source.
    com::RegisterBuiltinClass(CLSID_TestSource, &CreateTestSource);
    const std::string key = std::string(kExtensionsKey) + "\\.vxsyn";
    os::HKEY k = nullptr;
    ASSERT_EQ(os::RegCreateKeyExA(os::HKEY_CURRENT_USER, key.c_str(), 0, nullptr,
                                  os::REG_OPTION_NON_VOLATILE, os::KEY_WRITE, nullptr, &k, nullptr),
              os::ERROR_SUCCESS);
    const std::string clsid = com::GuidToString(CLSID_TestSource);
    os::RegSetValueExA(k, "Source Filter", 0, os::REG_SZ,
                       reinterpret_cast<const BYTE*>(clsid.c_str()),
                       static_cast<DWORD>(clsid.size() + 1));
    os::RegCloseKey(k);

    CDXGraph graph;
    ASSERT_EQ(graph.CreateGraph(), 1);
    HRESULT hr = S_OK;
    auto* renderer = new CRecordingRenderer(nullptr, &hr, RendererConfig());
    renderer->AddRef();
    ASSERT_EQ(graph.AddFilterToGraph(AsFilter(renderer), L"Renderer"), S_OK);
    // Past 260 characters; its first 260 would name another file.
    const std::string name = "/media/" + std::string(300, 'n') + "/clip.vxsyn";
    ASSERT_EQ(graph.RenderFile(name.c_str()), 1);

    std::wstring loaded;
    // Each filter in the graph is asked for IFileSourceFilter, and the one that has it reports the
    // file it opened.
    IEnumFilters* e = nullptr;
    ASSERT_EQ(graph.pGraphBuilder->EnumFilters(&e), S_OK);
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
        IFileSourceFilter* file = nullptr;
        if (SUCCEEDED(f->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file)))) {
            LPOLESTR text = nullptr;
            if (SUCCEEDED(file->GetCurFile(&text, nullptr))) {
                loaded = text;
                CoTaskMemFree(text);
            }
            file->Release();
        }
        f->Release();
    }
    e->Release();
    // The name must arrive whole, not cut at 260 characters.
    EXPECT_EQ(com::ToUtf8(loaded), name);
    graph.RemoveAllFilters();
    renderer->Release();
    // The class registration would outlive the test, so it is removed here.
    com::UnregisterBuiltinClass(CLSID_TestSource);
}

TEST_F(DXGraphTest, DmoWrapperAndPropertyFrames) {
    OnFreshThread([] {
        CDXGraph graph;
        ASSERT_EQ(graph.CreateGraph(), 1);
        IBaseFilter* dmo = nullptr;
        // The DMO is wrapped and added under the given name, which FindFilterByName must then
        // find.
        ASSERT_EQ(graph.AddDmoFilter(CLSID_WmvDecoderDmo, DMOCATEGORY_VIDEO_DECODER,
                                     L"WMVideo Decoder DMO", &dmo),
                  S_OK);
        ASSERT_NE(dmo, nullptr);
        IBaseFilter* found = nullptr;
        EXPECT_EQ(graph.pGraphBuilder->FindFilterByName(L"WMVideo Decoder DMO", &found), S_OK);
        if (found != nullptr) {
            found->Release();
        }
        // A null filter shows nothing and returns 0, as does a filter without property pages.
        EXPECT_EQ(graph.ShowFilterPropertyPages(nullptr), 0);
        PinFilter* plain = PinFilter::Create({});
        EXPECT_EQ(graph.ShowFilterPropertyFrame(plain, "Plain"), 0) << "no property pages";
        plain->Release();
        graph.RemoveAllFilters();
        // The reference from AddDmoFilter is released after the filters leave the graph.
        dmo->Release();
    });
}

// ---- pin searches ----------------------------------------------------------------------------

PinDesc Pin(const wchar_t* name, PIN_DIRECTION dir, std::vector<CMediaType> types,
            bool failTypes = false) {
    PinDesc s;
    s.name = name;
    s.dir = dir;
    s.types = std::move(types);
    // failTypes makes the pin's media-type enumeration fail, which the search tests use to break a
    // search midway.
    s.failTypes = failTypes;
    return s;
}

std::wstring NameOf(IPin* pin) {
    PIN_INFO info{};
    // QueryPinInfo adds a reference to the owning filter, and NameOf releases it so counts stay
    // unchanged.
    pin->QueryPinInfo(&info);
    if (info.pFilter != nullptr) {
        info.pFilter->Release();
    }
    return info.achName;
}

TEST_F(DXGraphTest, PinSearchesByDirectionTypeAndName) {
    CDXGraph graph;
    PinFilter* f = PinFilter::Create({
        Pin(L"Subpicture 00", PINDIR_OUTPUT,
            {SimpleType(MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE)}),
        Pin(L"Video Out 01", PINDIR_OUTPUT,
            {SimpleType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM),
             SimpleType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2)}),
        Pin(L"Audio Out 02", PINDIR_OUTPUT, {SimpleType(MEDIATYPE_Audio, MEDIASUBTYPE_MP3)}),
        Pin(L"Input", PINDIR_INPUT, {SimpleType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2)}),
    });
    IPin* pin = nullptr;

    ASSERT_EQ(graph.FindUnconnectedPin(f, PINDIR_INPUT, &pin), S_OK);
    EXPECT_EQ(NameOf(pin), L"Input");
    pin->Release();

    ASSERT_EQ(graph.FindVideoOutputPin(f, &pin), S_OK);
    EXPECT_EQ(NameOf(pin), L"Video Out 01") << "subpictures are not video here";
    pin->Release();

    AM_MEDIA_TYPE copy{};
    // Pins are tried in order, and "Video Out 01" wins because its first type is audio. copy
    // receives the matched type, which must be freed with FreeMediaType.
    ASSERT_EQ(graph.FindUnconnectedPinOfType(f, PINDIR_OUTPUT, MEDIATYPE_Audio, &pin, &copy), S_OK);
    EXPECT_EQ(NameOf(pin), L"Video Out 01") << "its first type is audio";
    EXPECT_EQ(copy.subtype, MEDIASUBTYPE_PCM);
    FreeMediaType(copy);
    pin->Release();

    ASSERT_EQ(graph.FindPinByName(f, 0, "Out 02", &pin), S_OK) << "the end of a name matches";
    EXPECT_EQ(NameOf(pin), L"Audio Out 02");
    pin->Release();
    // A null name matches the first pin of the asked direction. In these calls, 0 selects outputs
    // and 1 selects inputs.
    ASSERT_EQ(graph.FindPinByName(f, 0, nullptr, &pin), S_OK);
    EXPECT_EQ(NameOf(pin), L"Subpicture 00");
    pin->Release();
    ASSERT_EQ(graph.FindPinByName(f, 1, "put", &pin), S_OK);
    EXPECT_EQ(NameOf(pin), L"Input");
    pin->Release();
    EXPECT_EQ(graph.FindPinByName(f, 0, "Input", &pin), E_FAIL) << "wrong direction";
    // A failed search clears the out pointer.
    EXPECT_EQ(pin, nullptr);
    EXPECT_EQ(graph.FindPinByName(nullptr, 0, "x", &pin), E_FAIL);

    IPin* pins[CDXGraph::kMaxPins] = {};
    int count = -1;
    // No pin offers text, so the call gives S_OK with a count of 0.
    EXPECT_EQ(
        graph.FindUnconnectedPinsOfType(f, PINDIR_OUTPUT, MEDIATYPE_Text, nullptr, &count, pins),
        S_OK);
    EXPECT_EQ(count, 0);
    AM_MEDIA_TYPE last{};
    ASSERT_EQ(
        graph.FindUnconnectedPinsOfType(f, PINDIR_OUTPUT, MEDIATYPE_Video, &last, &count, pins),
        S_OK);
    // Both outputs carrying video are collected in pin order, the subpicture pin included.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(NameOf(pins[0]), L"Subpicture 00");
    EXPECT_EQ(NameOf(pins[1]), L"Video Out 01");
    EXPECT_EQ(last.subtype, MEDIASUBTYPE_YUY2) << "the type of the last pin collected";
    FreeMediaType(last);
    // Each collected pin holds a reference that the caller releases.
    for (int i = 0; i < count; ++i) {
        pins[i]->Release();
    }
    f->Release();
}

TEST_F(DXGraphTest, PinWhoseTypesCannotBeEnumeratedEndsTheSearch) {
    CDXGraph graph;
    PinFilter* f = PinFilter::Create({
        Pin(L"Video", PINDIR_OUTPUT, {SimpleType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2)}),
        Pin(L"Broken", PINDIR_OUTPUT, {}, true),
        Pin(L"Audio", PINDIR_OUTPUT, {SimpleType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)}),
    });
    IPin* pin = nullptr;
    // The broken pin lies between the video and audio pins, so the audio search fails with E_FAIL
    // before reaching the audio pin.
    EXPECT_EQ(graph.FindUnconnectedPinOfType(f, PINDIR_OUTPUT, MEDIATYPE_Audio, &pin), E_FAIL);
    EXPECT_EQ(pin, nullptr);
    IPin* pins[CDXGraph::kMaxPins] = {};
    int count = -1;
    EXPECT_EQ(
        graph.FindUnconnectedPinsOfType(f, PINDIR_OUTPUT, MEDIATYPE_Video, nullptr, &count, pins),
        E_FAIL);
    EXPECT_EQ(count, 0) << "the pin collected before is released";
    EXPECT_EQ(f->Release(), 0u) << "no reference is left behind";
}

TEST_F(DXGraphTest, AudioSubtypesStopAtTheCallersCapacity) {
    CDXGraph graph;
    std::vector<CMediaType> many;
    for (DWORD i = 1; i <= 20; ++i) {
        // Twenty audio subtypes, FOURCCMap(1) to FOURCCMap(20), more than the caller's array
        // holds.
        many.push_back(SimpleType(MEDIATYPE_Audio, FOURCCMap(i)));
    }
    PinFilter* f = PinFilter::Create({
        Pin(L"Many", PINDIR_OUTPUT, many),
        Pin(L"Video", PINDIR_OUTPUT, {SimpleType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2)}),
        Pin(L"Broken", PINDIR_OUTPUT, {}, true),
    });
    // Pin hands back referenced pins, all released at the end.
    IPin* manyPin = f->Pin(0);
    IPin* videoPin = f->Pin(1);
    IPin* brokenPin = f->Pin(2);

    // Exactly the capacity on the heap, so that a write past it is caught.
    std::vector<GUID> subtypes(CDXGraph::kMaxAudioSubtypes);
    int count = -1;
    EXPECT_EQ(graph.GetAudioSubtypes(manyPin, subtypes.data(), CDXGraph::kMaxAudioSubtypes, &count),
              S_OK);
    // Only 16 of the 20 types are copied, the last being FOURCCMap(16).
    EXPECT_EQ(count, 16);
    EXPECT_EQ(subtypes[15], FOURCCMap(16));
    // A pin with no audio type gives S_FALSE and a count of 0. A pin whose types cannot be listed
    // gives E_FAIL.
    EXPECT_EQ(
        graph.GetAudioSubtypes(videoPin, subtypes.data(), CDXGraph::kMaxAudioSubtypes, &count),
        S_FALSE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(
        graph.GetAudioSubtypes(brokenPin, subtypes.data(), CDXGraph::kMaxAudioSubtypes, &count),
        E_FAIL);

    GUID first = GUID_NULL;
    // GetAudioSubtype returns the first audio subtype, or E_FAIL when the pin has none.
    EXPECT_EQ(graph.GetAudioSubtype(manyPin, &first), S_OK);
    EXPECT_EQ(first, FOURCCMap(1));
    EXPECT_EQ(graph.GetAudioSubtype(videoPin, &first), E_FAIL);
    manyPin->Release();
    videoPin->Release();
    brokenPin->Release();
    f->Release();
}

// ---- devices -----------------------------------------------------------------------------------

TEST_F(DXGraphTest, DevicesMatchTheirFriendlyNameExactly) {
    OnFreshThread([] {
        CDXGraph graph;
        ASSERT_EQ(graph.CreateGraph(), 1); // initialises COM for the enumerator
        IEnumMoniker* devices = nullptr;
        ASSERT_EQ(graph.CreateVideoInputEnumerator(&devices), S_OK);
        IBaseFilter* device = nullptr;
        // Friendly names are compared case-sensitively, so the lowercase name is not found and
        // device stays null.
        EXPECT_EQ(graph.FindDeviceByFriendlyName(devices, "synthetic video capture", &device),
                  E_FAIL);
        EXPECT_EQ(device, nullptr);
        // The failed search used up the enumerator, so Reset rewinds it for the second search.
        devices->Reset();
        ASSERT_EQ(graph.FindDeviceByFriendlyName(devices, "Synthetic Video Capture", &device),
                  S_OK);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(graph.AddFilterToGraph(device, L"Synthetic Video Capture"), S_OK);
        IAMStreamConfig* config = nullptr;
        // The added device's capture video pin is searched for IAMStreamConfig.
        EXPECT_EQ(graph.FindCaptureInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, device,
                                             IID_IAMStreamConfig,
                                             reinterpret_cast<void**>(&config)),
                  S_OK);
        if (config != nullptr) {
            config->Release();
        }
        graph.RemoveAllFilters();
        device->Release();
        devices->Release();
    });
}

TEST_F(DXGraphTest, AnEmptyCategoryMeansNoDevice) {
    std::vector<com::CategoryInstance> builtin;
    // The built-in video input devices are copied aside and unregistered to empty the category.
    // They are registered again at the end for the tests that follow.
    for (const com::CategoryInstance& i : com::EnumerateCategory(CLSID_VideoInputDeviceCategory)) {
        builtin.push_back(i);
        com::UnregisterBuiltinCategoryInstance(CLSID_VideoInputDeviceCategory, i.name);
    }
    OnFreshThread([] {
        CDXGraph graph;
        ASSERT_EQ(graph.CreateGraph(), 1);
        // A non-null sentinel shows whether the enumerator pointer is cleared.
        IEnumMoniker* devices = reinterpret_cast<IEnumMoniker*>(1);
        // An empty category gives S_FALSE and no enumerator. A search on that null enumerator
        // fails with E_FAIL.
        EXPECT_EQ(graph.CreateVideoInputEnumerator(&devices), S_FALSE);
        EXPECT_EQ(devices, nullptr);
        IBaseFilter* device = nullptr;
        EXPECT_EQ(graph.FindDeviceByFriendlyName(devices, "Synthetic Video Capture", &device),
                  E_FAIL);
    });
    for (const com::CategoryInstance& i : builtin) {
        com::RegisterBuiltinCategoryInstance(CLSID_VideoInputDeviceCategory, i.name, i.properties);
    }
}

// ---- removing every filter -------------------------------------------------------------------

TEST_F(DXGraphTest, ARefusedRemovalEndsRemoveAllFilters) {
    OnFreshThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        IGraphBuilder* inner = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&inner)),
                  S_OK);
        PinFilter* kept = PinFilter::Create({});
        PinFilter* other = PinFilter::Create({});
        IGraphBuilder* refusing = CreateRefusingGraph(inner, kept);
        {
            CDXGraph graph;
            // AttachGraph adopts the wrapping graph in place of one made by CreateGraph.
            ASSERT_EQ(graph.AttachGraph(refusing), 1);
            ASSERT_EQ(graph.AddFilterToGraph(kept, L"Kept"), S_OK);
            ASSERT_EQ(graph.AddFilterToGraph(other, L"Other"), S_OK);
            // A removal that is refused for ever must not hold the caller for ever.
            auto done = std::async(std::launch::async, [&] { return graph.RemoveAllFilters(); });
            // RemoveAllFilters runs on another thread with a 10-second wait, so an endless retry
            // fails the test instead of hanging it.
            ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            // The refused removal yields E_FAIL, and kept stays in the inner graph.
            EXPECT_EQ(done.get(), E_FAIL);
            IBaseFilter* found = nullptr;
            EXPECT_EQ(inner->FindFilterByName(L"Kept", &found), S_OK);
            if (found != nullptr) {
                found->Release();
            }
            inner->RemoveFilter(kept);
            inner->RemoveFilter(other);
            // With both filters removed directly, the now empty graph gives S_OK.
            EXPECT_EQ(graph.RemoveAllFilters(), S_OK);
        }
        refusing->Release();
        kept->Release();
        other->Release();
        // A final count of 0 shows no reference to the inner graph was left behind.
        EXPECT_EQ(inner->Release(), 0u);
        CoUninitialize();
    });
}

TEST_F(DXGraphTest, WithoutAGraphNothingIsCalled) {
    CDXGraph graph;
    int state = 7;
    // Without a graph, GetGraphState still writes 0 to the state and returns 0.
    EXPECT_EQ(graph.GetGraphState(&state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(graph.RunIfNotRunning(), 0);
    EXPECT_EQ(graph.StopIfNotStopped(), 0);
    EXPECT_EQ(graph.PauseIfNotPaused(), 0);
    EXPECT_EQ(graph.IsStopped(), 0);
    // Here RemoveAllFilters reports E_FAIL rather than 0.
    EXPECT_EQ(graph.RemoveAllFilters(), E_FAIL);
    EXPECT_EQ(graph.SetPositionSeconds(1.0), 0);
    EXPECT_EQ(graph.SetRate(1.0), 0);
    EXPECT_EQ(graph.RenderFile("x.mpg"), 0);
    LONGLONG a = 0;
    LONGLONG b = 0;
    EXPECT_EQ(graph.GetPositionsMediaTime(&a, &b), 0);
    // AttachGraph(nullptr) returns 1, yet QueryGraphInterfaces then has no graph to query and
    // returns 0.
    EXPECT_EQ(graph.AttachGraph(nullptr), 1);
    EXPECT_EQ(graph.QueryGraphInterfaces(), 0);
}

} // namespace
