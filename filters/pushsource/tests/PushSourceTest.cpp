// The push-source module loaded as hosts load it, against a fake SDK library: media types,
// buffers, delivery of the SDK's frames, stopping while the SDK has none, aggregation and
// registration.
#include "FakeSdk.h"
#include "pushsource/ITarnelPushSource.h"

#include "dshow/base/filter.h"
#include "dshow/control.h"
#include "dshow_testing/PlugInModule.h"
#include "os/module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One delivered sample as the sink saw it: stamps, sync flag and data length.
struct Seen {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool sync = false;
    LONG length = 0;
};

// A sink that takes any type and records each sample.
class Sink : public CBaseFilter {
    // Accepts every media type, so a connection exercises only the source pin's side.
    class Pin : public CBaseInputPin {
    public:
        Pin(Sink* sink, HRESULT* phr)
            : CBaseInputPin("sink in", sink, &sink->lock_, phr, L"In"), sink_(sink) {}
        HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
        STDMETHODIMP Receive(IMediaSample* sample) override {
            // When the base class refuses the sample (for example while stopped or flushing), its
            // result is passed back and nothing is recorded.
            HRESULT hr = CBaseInputPin::Receive(sample);
            if (hr != S_OK) {
                return hr;
            }
            Seen s;
            sample->GetTime(&s.start, &s.stop);
            s.sync = sample->IsSyncPoint() == S_OK;
            s.length = sample->GetActualDataLength();
            // A separate mutex from the filter's CCritSec, because samples arrive on the source's
            // streaming thread while the test reads `seen_`.
            std::lock_guard<std::mutex> guard(sink_->mutex_);
            sink_->seen_.push_back(s);
            sink_->changed_.notify_all();
            return S_OK;
        }

    private:
        Sink* sink_;
    };

public:
    Sink() : CBaseFilter("sink", nullptr, &lock_, GUID_NULL) {
        HRESULT hr = S_OK;
        pin_ = std::make_unique<Pin>(this, &hr);
        // Takes the reference that the test later drops with sink->Release().
        NonDelegatingAddRef();
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? pin_.get() : nullptr; }
    IPin* pin() { return pin_.get(); }
    // True once `count` samples have been recorded, false after 20 seconds.
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return seen_.size() >= count; });
    }
    // Returns a copy taken under the lock, so the caller may read it while delivery goes on.
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> guard(mutex_);
        return seen_;
    }

private:
    CCritSec lock_;
    std::unique_ptr<Pin> pin_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
};

// An allocator that grants less than it is asked for.
class StingyAllocator : public IMemAllocator {
public:
    // Refuses every interface and clears the output pointer.
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts: the allocator lives on the test's stack and is never freed through Release.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // Grants one byte less than requested, for example 829440 asked becomes 829439 granted. The
    // pin's DecideBufferSize must notice the shortfall.
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        *actual = *request;
        actual->cbBuffer = request->cbBuffer - 1;
        return S_OK;
    }
    HRESULT GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT Commit() override { return S_OK; }
    HRESULT Decommit() override { return S_OK; }
    HRESULT GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT ReleaseBuffer(IMediaSample*) override { return S_OK; }
};

class PushSource : public ::testing::Test {
protected:
    // Built once per process from the process id, so concurrent test runs do not share a registry
    // folder.
    static std::string& RegistryDir() {
        static std::string dir = std::filesystem::temp_directory_path() /
                                 ("pushsource_registry_" + std::to_string(::getpid()));
        return dir;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(RegistryDir()); }
    // Sets the variable before any test's SetUp calls DllRegisterServer, so registrations land in
    // this owner-only folder.
    static void SetUpTestSuite() {
        const std::string& dir = RegistryDir();
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        ::setenv("VX7000CAST_REGISTRY_DIR", dir.c_str(), 1);
    }
    // Order matters: COM first, then the module and its registration. The fake is reset last so no
    // frames or counts carry over from an earlier test.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        module = os::LoadLibraryA(PUSHSOURCE_MODULE_PATH);
        ASSERT_NE(module, nullptr);
        ASSERT_EQ(Call("DllRegisterServer"), S_OK);
        FakeSdk_Reset();
    }
    void TearDown() override {
        os::FreeLibrary(module);
        CoUninitialize();
    }
    HRESULT Call(const char* entry) {
        return dstest::CallModuleEntry(PUSHSOURCE_MODULE_PATH, entry);
    }
    // Uses EXPECT because the function returns a value. On failure it returns nullptr, which
    // callers assert against.
    IBaseFilter* Create(const CLSID& clsid) {
        IBaseFilter* filter = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&filter)),
                  S_OK);
        return filter;
    }
    // Returns the filter's first pin. Both references are dropped, and the pointer stays valid
    // only while the filter lives. The cast assumes the pin is a CBasePin from the loaded module.
    static CBasePin* PinOf(IBaseFilter* filter) {
        IEnumPins* pins = nullptr;
        IPin* pin = nullptr;
        filter->EnumPins(&pins);
        pins->Next(1, &pin, nullptr);
        pins->Release();
        pin->Release(); // the filter keeps it
        return static_cast<CBasePin*>(pin);
    }
    // The sample size of the single type the pin offers, at index 0.
    static ULONG SampleSize(CBasePin* pin) {
        CMediaType mt;
        EXPECT_EQ(pin->GetMediaType(0, &mt), S_OK);
        return mt.GetSampleSize();
    }

    os::HMODULE module = nullptr;
};

TEST_F(PushSource, VideoTypeFollowsTheSizeUpTo1920x1080) {
    IBaseFilter* filter = Create(CLSID_TarnelVideoPushSource);
    ASSERT_NE(filter, nullptr);
    ITarnelVideoPushSource* custom = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_ITarnelVideoPushSource, reinterpret_cast<void**>(&custom)),
              S_OK);
    CBasePin* pin = PinOf(filter);
    // 829440 is 720 × 576 × 2 bytes of YUY2. After 1920×1080 it becomes 1920 × 1080 × 2 = 4147200.
    EXPECT_EQ(SampleSize(pin), 829440u);
    EXPECT_EQ(custom->SetVideoSize(1920, 1080), S_OK);
    EXPECT_EQ(SampleSize(pin), 4147200u);
    struct Size {
        unsigned int w, h;
    };
    // Sizes above 1920×1080, or with a zero side, are refused with S_FALSE and leave the previous
    // size in force.
    for (Size s : {Size{1921, 1080}, Size{1920, 1081}, Size{0, 576}, Size{720, 0}}) {
        EXPECT_EQ(custom->SetVideoSize(s.w, s.h), S_FALSE) << s.w << "x" << s.h;
        EXPECT_EQ(SampleSize(pin), 4147200u);
    }
    CMediaType mt;
    // Only index 0 exists. Later indexes end the list, and negative ones are invalid.
    EXPECT_EQ(pin->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin->GetMediaType(-1, &mt), E_INVALIDARG);
    EXPECT_EQ(pin->GetMediaType(0, nullptr), E_POINTER);

    CMediaType yuy2(&MEDIATYPE_Video);
    yuy2.SetSubtype(&MEDIASUBTYPE_YUY2); // any size, no format even
    EXPECT_EQ(pin->CheckMediaType(&yuy2), S_OK);
    CMediaType rgb(&MEDIATYPE_Video);
    rgb.SetSubtype(&MEDIASUBTYPE_RGB24);
    EXPECT_EQ(pin->CheckMediaType(&rgb), E_INVALIDARG);
    EXPECT_EQ(pin->CheckMediaType(nullptr), E_POINTER);

    // A smaller grant than asked fails the connection.
    EXPECT_EQ(pin->SetMediaType(&yuy2), E_UNEXPECTED); // no format block
    CMediaType offered;
    ASSERT_EQ(pin->GetMediaType(0, &offered), S_OK);
    ASSERT_EQ(pin->SetMediaType(&offered), S_OK);
    StingyAllocator stingy;
    ALLOCATOR_PROPERTIES props{};
    // With the stingy grant the pin must fail rather than stream into buffers too small for a
    // picture.
    EXPECT_EQ(static_cast<CBaseOutputPin*>(pin)->DecideBufferSize(&stingy, &props), E_FAIL);
    custom->Release();
    filter->Release();
}

TEST_F(PushSource, AudioOffersPcmBlocksOf40ms) {
    IBaseFilter* filter = Create(CLSID_TarnelAudioPushSource);
    ASSERT_NE(filter, nullptr);
    CBasePin* pin = PinOf(filter);
    // 7680 bytes per 40 ms is 192000 bytes per second.
    EXPECT_EQ(SampleSize(pin), 7680u);
    CMediaType pcm(&MEDIATYPE_Audio);
    pcm.SetSubtype(&MEDIASUBTYPE_PCM);
    EXPECT_EQ(pin->CheckMediaType(&pcm), S_OK);
    CMediaType video(&MEDIATYPE_Video);
    video.SetSubtype(&MEDIASUBTYPE_YUY2);
    EXPECT_EQ(pin->CheckMediaType(&video), E_INVALIDARG);
    filter->Release();
}

// The SDK's frames go out with its stamps; a read without a frame sends nothing; a stop while
// the SDK has nothing returns at once.
TEST_F(PushSource, DeliversTheSdksFramesAndStopsWhileItWaits) {
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    IBaseFilter* source = Create(CLSID_TarnelVideoPushSource);
    ASSERT_NE(source, nullptr);
    ITarnelVideoPushSource* custom = nullptr;
    ASSERT_EQ(source->QueryInterface(IID_ITarnelVideoPushSource, reinterpret_cast<void**>(&custom)),
              S_OK);
    // Checked at the end through FakeSdk_LastCard, which shows that the card number reaches the
    // SDK call.
    custom->SetCardNumber(3);
    custom->SetVideoSize(720, 480); // smaller than a 625-line picture
    auto* sink = new Sink();
    ASSERT_EQ(graph->AddFilter(source, L"Tarnel VideoPush Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink, L"sink"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinOf(source), sink->pin(), nullptr), S_OK);
    IMediaFilter* mf = nullptr;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf)), S_OK);
    // Without a reference clock the sink gets samples as soon as they are sent, whatever their
    // stamps.
    mf->SetSyncSource(nullptr);
    IMediaControl* control = nullptr;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);

    for (int i = 0; i < 3; ++i) {
        // Stamps 1000, 401000 and 801000, 400000 units apart, which matches the 400000 stop offset
        // checked below.
        FakeSdk_Push(true, 1000 + i * 400000LL);
    }
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(sink->WaitFor(3));
    // Reads that find nothing go on without delivering.
    const int calls = FakeSdk_Calls(true);
    // Waits for five more SDK reads after the three frames. Each finds the queue empty and returns
    // 0, and the sink must still hold exactly three samples.
    while (FakeSdk_Calls(true) < calls + 5) {
        std::this_thread::yield();
    }
    auto start = Clock::now();
    // Stop must come back within 2 seconds even though the streaming thread may be inside an SDK
    // read at that moment.
    EXPECT_TRUE(SUCCEEDED(control->Stop()));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));

    std::vector<Seen> seen = sink->seen();
    ASSERT_EQ(seen.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].start, 1000 + i * 400000LL);
        EXPECT_EQ(seen[i].stop, seen[i].start + 400000);
        EXPECT_TRUE(seen[i].sync);
        // 691200 is 720 × 480 × 2, the YUY2 size for the size set above. The SDK was handed the
        // same buffer size.
        EXPECT_EQ(seen[i].length, 691200);
    }
    EXPECT_EQ(FakeSdk_LastBufferSize(true), 691200u);
    EXPECT_EQ(FakeSdk_LastWidth(), 720);
    EXPECT_EQ(FakeSdk_LastCard(true), 3u);

    control->Release();
    mf->Release();
    custom->Release();
    source->Release();
    graph->Release();
    // The sink goes last, dropping the reference its constructor took.
    sink->Release();
}

// While the SDK holds a request, the pin's filter still answers: the state lock is not held
// across the SDK call.
TEST_F(PushSource, TheStateLockIsFreeWhileTheSdkWaits) {
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    IBaseFilter* source = Create(CLSID_TarnelVideoPushSource);
    ASSERT_NE(source, nullptr);
    auto* sink = new Sink();
    ASSERT_EQ(graph->AddFilter(source, L"source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink, L"sink"), S_OK);
    CBasePin* pin = PinOf(source);
    ASSERT_EQ(graph->ConnectDirect(pin, sink->pin(), nullptr), S_OK);
    IMediaControl* control = nullptr;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);

    // Holding before Run makes the first SDK read block until released.
    FakeSdk_Hold(true);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // Ensures the streaming thread is actually inside the SDK call before the lock is probed.
    ASSERT_TRUE(FakeSdk_WaitForWaiting(1, 20000));
    // Runs on another thread so that, if the state lock were held across the SDK call, only this
    // task would block, not the test.
    auto answer = std::async(std::launch::async, [pin] {
        CMediaType mt;
        return pin->GetMediaType(0, &mt); // takes the filter's state lock
    });
    // Checked before the hold is released. Afterwards the call would finish either way and prove
    // nothing.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    FakeSdk_Hold(false);
    EXPECT_EQ(answer.get(), S_OK);
    EXPECT_TRUE(SUCCEEDED(control->Stop()));
    // The queue stayed empty, so the released read returned 0 and nothing was delivered.
    EXPECT_TRUE(sink->seen().empty());

    control->Release();
    source->Release();
    graph->Release();
    sink->Release();
}

// An outer object that counts the references its inner object hands it.
struct Outer : public IUnknown {
    // Answers any interface with itself and counts every reference handed out, including the one
    // QueryInterface adds.
    int refs = 0;
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = this;
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
};

TEST_F(PushSource, CustomInterfacesDelegateToTheOuterObject) {
    for (const CLSID* clsid : {&CLSID_TarnelVideoPushSource, &CLSID_TarnelAudioPushSource}) {
        Outer outer;
        IUnknown* inner = nullptr;
        // Aggregation requires asking for IID_IUnknown. `inner` is the inner object's
        // non-delegating IUnknown.
        ASSERT_EQ(CoCreateInstance(*clsid, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&inner)),
                  S_OK);
        const IID& iid = *clsid == CLSID_TarnelVideoPushSource ? IID_ITarnelVideoPushSource
                                                               : IID_ITarnelAudioPushSource;
        IUnknown* custom = nullptr;
        ASSERT_EQ(inner->QueryInterface(iid, reinterpret_cast<void**>(&custom)), S_OK);
        const int before = outer.refs;
        custom->AddRef();
        // An AddRef on the custom interface must reach the outer object's count, not the inner
        // one's.
        EXPECT_EQ(outer.refs, before + 1);
        custom->Release();
        // Two releases: one for the AddRef above and one for the reference the QueryInterface
        // took, both delegated to `outer`.
        custom->Release();
        inner->Release();
    }
}

TEST_F(PushSource, RegistrationCreationAndUnloading) {
    IBaseFilter* filter = Create(CLSID_TarnelAudioPushSource);
    ASSERT_NE(filter, nullptr);
    // The module must refuse to unload while a filter it created is alive, and allow it after the
    // last release.
    EXPECT_EQ(Call("DllCanUnloadNow"), S_FALSE);
    filter->Release();
    EXPECT_EQ(Call("DllCanUnloadNow"), S_OK);

    ASSERT_EQ(Call("DllUnregisterServer"), S_OK);
    IBaseFilter* none = nullptr;
    // Once unregistered, creation fails as not registered. The next test's SetUp registers again.
    EXPECT_EQ(CoCreateInstance(CLSID_TarnelVideoPushSource, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, reinterpret_cast<void**>(&none)),
              REGDB_E_CLASSNOTREG);
}

} // namespace
