// The capture-device graph: the stand-ins' synthetic capture device into the AVI decompressor
// and a recording card video renderer, and fake devices with chosen pin names and formats.
#include "Fakes.h"
#include "TestRegistry.h"
#include "media/FilterGraph.h"

#include "dshow/base/mediatype.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace mediatest;

namespace {

// Class id under which SetUp registers FakeCaptureDevice and its device entry.
DEFINE_GUID(kClsidFakeDevice, 0x6B1C1F0E, 0x33A4, 0x4E55, 0x9A, 0x1D, 0x5E, 0x0C, 0x47, 0x21, 0x8B,
            0x90);
const wchar_t kSynthetic[] = L"Synthetic Video Capture";
const wchar_t kFakeName[] = L"Fake Camera";

// Latest renderer made by CreateVideo, kept so tests can read its log. Each creation drops the
// previous one, and TearDown drops the last.
FakeVideoRenderer* g_video = nullptr;
HRESULT CreateVideo(IUnknown*, REFIID riid, void** ppv) {
    if (g_video != nullptr) {
        g_video->NonDelegatingRelease();
    }
    g_video = FakeVideoRenderer::Create();
    return g_video->NonDelegatingQueryInterface(riid, ppv);
}

// How the fake device's GetFormat answers.
enum class Format { VideoInfo, VideoInfo2, Fails, ShortBlock };

// Read when the pin is built (its name) and in GetFormat; SetUp resets it for each test.
struct DeviceSpec {
    std::wstring pinName = L"Capture";
    Format format = Format::VideoInfo;
};
DeviceSpec g_spec;
// What SetFormat received: format type, width, height, image size.
struct SetFormatSeen {
    int calls = 0;
    GUID formattype{};
    LONG width = 0;
    LONG height = 0;
    DWORD sizeImage = 0;
} g_seen;

// YUY2 takes 16 bits per pixel, so the image size is width * height * 2: 320x240 gives 153600
// bytes. AvgTimePerFrame 400000 is 25 frames a second in 100-ns units.
CMediaType Yuy2Type(int width, int height) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_YUY2);
    mt.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
    vih->AvgTimePerFrame = 400000;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 16;
    vih->bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
    vih->bmiHeader.biSizeImage = DWORD(width * height * 2);
    mt.SetSampleSize(vih->bmiHeader.biSizeImage);
    return mt;
}

// A capture pin that never delivers: its one type, the stream-configuration interface and the
// capture pin category.
class FakeCapturePin : public CBaseOutputPin, public IAMStreamConfig, public IKsPropertySet {
public:
    // The pin name is copied from g_spec when the device is created, so a test sets it before the
    // open that builds the device.
    FakeCapturePin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
        : CBaseOutputPin(NAME("fake capture"), filter, lock, phr, g_spec.pinName.c_str()) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IAMStreamConfig) {
            return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
        }
        if (riid == IID_IKsPropertySet) {
            return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
        }
        return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        return pmt->subtype == MEDIASUBTYPE_YUY2 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Offers exactly one type, 320x240 YUY2, at position 0.
    HRESULT GetMediaType(int position, CMediaType* pmt) override {
        if (position < 0) {
            return E_INVALIDARG;
        }
        if (position > 0) {
            return VFW_S_NO_MORE_ITEMS;
        }
        *pmt = Yuy2Type(320, 240);
        return S_OK;
    }
    // Asks for a single buffer holding one 320x240 YUY2 frame; the properties actually granted are
    // not checked.
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        ALLOCATOR_PROPERTIES want = *props;
        want.cBuffers = 1;
        want.cbBuffer = 320 * 240 * 2;
        ALLOCATOR_PROPERTIES got{};
        return alloc->SetProperties(&want, &got);
    }

    STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override {
        ++g_seen.calls;
        g_seen.formattype = pmt->formattype;
        // Reads bmiHeader through whichever header layout the format type names, so both layouts
        // can be checked.
        const BITMAPINFOHEADER* bmi =
            pmt->formattype == FORMAT_VideoInfo2
                ? &reinterpret_cast<VIDEOINFOHEADER2*>(pmt->pbFormat)->bmiHeader
                : &reinterpret_cast<VIDEOINFOHEADER*>(pmt->pbFormat)->bmiHeader;
        g_seen.width = bmi->biWidth;
        g_seen.height = bmi->biHeight;
        g_seen.sizeImage = bmi->biSizeImage;
        return VFW_E_INVALIDMEDIATYPE; // refused: the build goes on
    }
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override {
        switch (g_spec.format) {
        case Format::Fails:
            *ppmt = nullptr;
            return E_FAIL;
        case Format::ShortBlock: {
            CMediaType mt = Yuy2Type(320, 240);
            // The handed-out type gets an 8-byte format. The local object's length is put back
            // after the copy, leaving the local CMediaType with its true buffer length.
            mt.cbFormat = 8; // too short for its header
            *ppmt = CreateMediaType(&mt);
            mt.cbFormat = sizeof(VIDEOINFOHEADER);
            return S_OK;
        }
        // This header leaves biSizeImage zero, so the image size SetFormat sees must come from the
        // graph.
        case Format::VideoInfo2: {
            CMediaType mt;
            mt.SetType(&MEDIATYPE_Video);
            mt.SetSubtype(&MEDIASUBTYPE_YUY2);
            mt.SetFormatType(&FORMAT_VideoInfo2);
            auto* vih =
                reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
            std::memset(vih, 0, sizeof(VIDEOINFOHEADER2));
            vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            vih->bmiHeader.biWidth = 320;
            vih->bmiHeader.biHeight = 240;
            vih->bmiHeader.biBitCount = 16;
            *ppmt = CreateMediaType(&mt);
            return S_OK;
        }
        case Format::VideoInfo:
            break;
        }
        CMediaType mt = Yuy2Type(320, 240);
        *ppmt = CreateMediaType(&mt);
        return S_OK;
    }
    STDMETHODIMP GetNumberOfCapabilities(int*, int*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamCaps(int, AM_MEDIA_TYPE**, BYTE*) override { return E_NOTIMPL; }

    STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    // Answers only the pin-category property. A null buffer is a size query that succeeds; a
    // buffer smaller than a GUID fails.
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size,
                     DWORD* returned) override {
        if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY) {
            return E_PROP_ID_UNSUPPORTED;
        }
        if (returned != nullptr) {
            *returned = sizeof(GUID);
        }
        if (data == nullptr || size < sizeof(GUID)) {
            return data == nullptr ? S_OK : E_UNEXPECTED;
        }
        std::memcpy(data, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
        return S_OK;
    }
    // Reports get support (1) for any property set and id.
    STDMETHODIMP QuerySupported(REFGUID, DWORD, DWORD* support) override {
        if (support != nullptr) {
            *support = 1; // get
        }
        return S_OK;
    }
};

class FakeCaptureDevice : public CBaseFilter {
public:
    // The add-reference, query, release order deletes the device if the query fails and leaves the
    // caller the only reference otherwise.
    static HRESULT Create(IUnknown*, REFIID riid, void** ppv) {
        HRESULT hr = S_OK;
        auto* device = new FakeCaptureDevice(&hr);
        device->NonDelegatingAddRef();
        hr = device->NonDelegatingQueryInterface(riid, ppv);
        device->NonDelegatingRelease();
        return hr;
    }
    // The device owns its single pin and deletes it.
    ~FakeCaptureDevice() override { delete m_pin; }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }

private:
    explicit FakeCaptureDevice(HRESULT* phr)
        : CBaseFilter(NAME("fake capture device"), nullptr, &m_lock, kClsidFakeDevice) {
        m_pin = new FakeCapturePin(this, &m_lock, phr);
    }
    CCritSec m_lock;
    FakeCapturePin* m_pin = nullptr;
};

// Adds a video input device entry whose FriendlyName is the name OpenCaptureDeviceGraph matches
// and whose CLSID text names the class to create.
void RegisterDevice(const wchar_t* instance, const wchar_t* name, REFCLSID clsid) {
    com::PropertyMap device;
    device[L"FriendlyName"].text = name;
    device[L"CLSID"].text = com::FromUtf8(com::GuidToString(clsid));
    com::RegisterBuiltinCategoryInstance(CLSID_VideoInputDeviceCategory, instance, device);
}

// Counts the graph's filters, releasing each as it is enumerated.
int FilterCount(CFilterGraph& graph) {
    IEnumFilters* filters = nullptr;
    int count = 0;
    if (SUCCEEDED(graph.pFilterGraph->EnumFilters(&filters))) {
        IBaseFilter* f = nullptr;
        while (filters->Next(1, &f, nullptr) == S_OK) {
            ++count;
            f->Release();
        }
        filters->Release();
    }
    return count;
}

class CaptureGraphTest : public ::testing::Test {
protected:
    // Classes and the fake device are registered before the graph exists, and g_spec and g_seen
    // are reset so earlier tests leave nothing behind.
    void SetUp() override {
        dsfilters::RegisterStandInFilters();
        com::RegisterBuiltinClass(CLSID_TarnelVideoRenderer, CreateVideo);
        com::RegisterBuiltinClass(kClsidFakeDevice, &FakeCaptureDevice::Create);
        RegisterDevice(L"FakeCamera", kFakeName, kClsidFakeDevice);
        g_spec = DeviceSpec{};
        g_seen = SetFormatSeen{};
        graph = std::make_unique<CFilterGraph>(0, 0);
        ASSERT_EQ(graph->InitialGraph(0), 1);
    }
    // The graph is shut down before the renderer reference is dropped and the registrations
    // removed.
    void TearDown() override {
        graph->ShutdownGraph();
        graph.reset();
        if (g_video != nullptr) {
            g_video->NonDelegatingRelease();
            g_video = nullptr;
        }
        com::UnregisterBuiltinCategoryInstance(CLSID_VideoInputDeviceCategory, L"FakeCamera");
        com::UnregisterBuiltinClass(kClsidFakeDevice);
        com::UnregisterBuiltinClass(CLSID_TarnelVideoRenderer);
    }
    TemporaryRegistry registry;
    std::unique_ptr<CFilterGraph> graph;
};

// The synthetic device builds: device, decompressor, picture conversion and renderer, the
// renderer told it carries a capture device; the pictures run.
TEST_F(CaptureGraphTest, SyntheticDeviceBuildsAndRuns) {
    ASSERT_EQ(graph->OpenCaptureDeviceGraph("Synthetic Video Capture", 640, 480), 1);
    EXPECT_EQ(graph->bCaptureDeviceBuilt, 1);
    EXPECT_NE(graph->pCaptureFilter, nullptr);
    EXPECT_NE(graph->m_pStreamConfig, nullptr);
    EXPECT_NE(graph->pVideoDecoderFilter, nullptr);
    EXPECT_NE(graph->pYuvTransformFilter, nullptr);
    EXPECT_EQ(g_video->log.Matching("SetSourceKind"), std::vector<std::string>{"SetSourceKind 2"});
    EXPECT_EQ(g_video->log.Matching("SetRenderChannel"),
              std::vector<std::string>{"SetRenderChannel 0"});
    // The size asked for reached the device.
    AM_MEDIA_TYPE* format = nullptr;
    ASSERT_EQ(graph->m_pStreamConfig->GetFormat(&format), S_OK);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(format->pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, 640);
    EXPECT_EQ(vih->bmiHeader.biHeight, 480);
    DeleteMediaType(format);
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(g_video->GetConnectedMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, MEDIASUBTYPE_YUY2);
    FreeMediaType(connected);
    // The synthetic device has no crossbar: no property frame.
    EXPECT_EQ(graph->m_pCrossbar, nullptr);
    EXPECT_EQ(graph->ShowCaptureDevicePages(), 0);
    ASSERT_EQ(graph->RunGraph(), 1);
    EXPECT_EQ(graph->StopGraph(), 1);
    // Opened again: the graph is emptied and built anew.
    ASSERT_EQ(graph->OpenCaptureDeviceGraph("Synthetic Video Capture", 720, 576), 1);
    // Four filters again, so none from the first build remain after the reopen.
    EXPECT_EQ(FilterCount(*graph), 4);
}

TEST_F(CaptureGraphTest, DeviceNamesMatchExactly) {
    // Another letter case: nothing is added.
    EXPECT_EQ(graph->BuildCaptureDeviceGraph("synthetic video capture", 720, 576), 0);
    EXPECT_EQ(FilterCount(*graph), 0);
    EXPECT_EQ(graph->bCaptureDeviceBuilt, 0);
    EXPECT_EQ(graph->OpenCaptureDeviceGraph("No Such Device", 720, 576), 0);
    EXPECT_EQ(FilterCount(*graph), 0);
    // A failed build, then a good name builds.
    EXPECT_EQ(graph->OpenCaptureDeviceGraph("Synthetic Video Capture", 720, 576), 1);
    EXPECT_EQ(graph->bCaptureDeviceBuilt, 1);
}

// The device's output pin is found as "捕获" or "Capture"; any other name fails the build.
TEST_F(CaptureGraphTest, CapturePinByName) {
    const struct {
        const wchar_t* pin;
        int result;
    } cases[] = {{L"Capture", 1}, {L"捕获", 1}, {L"Output", 0}};
    for (const auto& c : cases) {
        g_spec.pinName = c.pin;
        EXPECT_EQ(graph->OpenCaptureDeviceGraph("Fake Camera", 720, 576), c.result)
            << com::ToUtf8(c.pin);
        EXPECT_EQ(graph->bCaptureDeviceBuilt, c.result);
    }
    // After the failure the next open builds again.
    g_spec.pinName = L"Capture";
    EXPECT_EQ(graph->OpenCaptureDeviceGraph("Fake Camera", 720, 576), 1);
}

// The size goes into the device's own format block (VIDEOINFOHEADER or VIDEOINFOHEADER2) with
// the matching image size; a device without a readable format keeps its own and the build goes
// on; a size beyond the capture-device buffers is refused before anything is added.
TEST_F(CaptureGraphTest, SizeRequestByFormat) {
    const struct {
        Format format;
        int calls;
        GUID formattype;
    } cases[] = {{Format::VideoInfo, 1, FORMAT_VideoInfo},
                 {Format::VideoInfo2, 1, FORMAT_VideoInfo2},
                 {Format::Fails, 0, GUID_NULL},
                 {Format::ShortBlock, 0, GUID_NULL}};
    // SetFormat is called only when GetFormat gives a usable block. At 1280x720 the expected image
    // size is 1843200 bytes.
    for (const auto& c : cases) {
        g_spec.format = c.format;
        g_seen = SetFormatSeen{};
        EXPECT_EQ(graph->OpenCaptureDeviceGraph("Fake Camera", 1280, 720), 1);
        EXPECT_EQ(g_seen.calls, c.calls);
        if (c.calls > 0) {
            EXPECT_EQ(g_seen.formattype, c.formattype);
            EXPECT_EQ(g_seen.width, 1280);
            EXPECT_EQ(g_seen.height, 720);
            EXPECT_EQ(g_seen.sizeImage, 1280u * 720u * 2u);
        }
    }
    // One pixel past 1920 wide or past 1088 high, a zero width and a negative height are each
    // refused with an empty graph. 1920x1080 itself builds.
    for (auto size :
         {std::pair{1921, 1080}, std::pair{1920, 1089}, std::pair{0, 576}, std::pair{720, -576}}) {
        EXPECT_EQ(graph->OpenCaptureDeviceGraph("Fake Camera", size.first, size.second), 0);
        EXPECT_EQ(FilterCount(*graph), 0);
    }
    EXPECT_EQ(graph->OpenCaptureDeviceGraph("Fake Camera", 1920, 1080), 1);
}

// Without any video input device the build fails at once.
TEST_F(CaptureGraphTest, EmptyCategory) {
    // Removes both device entries, then puts the synthetic one back under its own class id to show
    // the open works again.
    com::UnregisterBuiltinCategoryInstance(CLSID_VideoInputDeviceCategory, L"FakeCamera");
    com::UnregisterBuiltinCategoryInstance(CLSID_VideoInputDeviceCategory, L"SyntheticCapture");
    EXPECT_EQ(graph->OpenCaptureDeviceGraph("Synthetic Video Capture", 720, 576), 0);
    EXPECT_EQ(FilterCount(*graph), 0);
    RegisterDevice(L"SyntheticCapture", kSynthetic, CLSID_SyntheticCapture);
    EXPECT_EQ(graph->OpenCaptureDeviceGraph("Synthetic Video Capture", 720, 576), 1);
}

} // namespace
