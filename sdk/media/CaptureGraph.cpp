// The capture-device graph: a video input device of the computer, picked by its friendly name,
// through the AVI decompressor into the card video renderer, which hands the pictures to the
// engine's capture-device buffers.
#include "media/FilterGraph.h"

#include "dshow/base/mediatype.h"
#include "outside/TarnelCaptureFrames.h"

#include <string>

namespace {

// The capture-device buffers hold pictures up to 1920 x 1088 (packed 4:2:2).
constexpr int kMaxCaptureWidth = 1920;
constexpr int kMaxCaptureHeight = 1088;
constexpr int kSourceKindCaptureDevice = 2;

template <typename T> void SafeRelease(T*& p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// The bitmap header of a VIDEOINFOHEADER or VIDEOINFOHEADER2 format block large enough for its
// type; null for anything else.
BITMAPINFOHEADER* BitmapHeader(AM_MEDIA_TYPE& type) {
    if (type.pbFormat == nullptr) {
        return nullptr;
    }
    if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        return &reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    }
    if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        return &reinterpret_cast<VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
    }
    return nullptr;
}

} // namespace

int CFilterGraph::AddCaptureDevice(const char* friendlyName, IBaseFilter** ppFilter, int width,
                                   int height) {
    if (friendlyName == nullptr || ppFilter == nullptr) {
        return 0;
    }
    // The pictures land in the engine's capture-device buffers: nothing larger than they hold.
    if (width <= 0 || height <= 0 || width > kMaxCaptureWidth || height > kMaxCaptureHeight) {
        return 0;
    }
    IEnumMoniker* devices = nullptr;
    if (CreateVideoInputEnumerator(&devices) != S_OK || devices == nullptr) {
        SafeRelease(devices);
        return 0;
    }
    IBaseFilter* device = nullptr;
    const HRESULT found = FindDeviceByFriendlyName(devices, friendlyName, &device);
    devices->Release();
    if (FAILED(found) || device == nullptr) {
        return 0;
    }
    const std::wstring wide = com::FromUtf8(friendlyName);
    if (FAILED(AddFilterToGraph(device, wide.c_str()))) {
        device->Release();
        return 0;
    }
    SafeRelease(m_pStreamConfig);
    if (FAILED(FindCaptureInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, device,
                                    IID_IAMStreamConfig,
                                    reinterpret_cast<void**>(&m_pStreamConfig)))) {
        m_pStreamConfig = nullptr;
        RemoveFilter(device);
        device->Release();
        return 0;
    }
    // The size is asked for; a device that refuses it keeps its own, and the build goes on.
    AM_MEDIA_TYPE* format = nullptr;
    if (SUCCEEDED(m_pStreamConfig->GetFormat(&format)) && format != nullptr) {
        if (BITMAPINFOHEADER* bmi = BitmapHeader(*format)) {
            bmi->biWidth = width;
            bmi->biHeight = height;
            bmi->biSizeImage = GetBitmapSize(bmi);
            m_pStreamConfig->SetFormat(format);
        }
    }
    if (format != nullptr) {
        DeleteMediaType(format);
    }
    SafeRelease(m_pCrossbar);
    if (FAILED(FindCaptureInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, device,
                                    IID_IAMCrossbar, reinterpret_cast<void**>(&m_pCrossbar)))) {
        m_pCrossbar = nullptr;
    }
    *ppFilter = device;
    return 1;
}

int CFilterGraph::BuildCaptureDeviceGraph(const char* friendlyName, int width, int height) {
    bCaptureDeviceBuilt = 0;
    if (pCaptureFilter != nullptr) {
        return 0; // an earlier build's device: CloseGraph first
    }
    if (!AddCaptureDevice(friendlyName, &pCaptureFilter, width, height)) {
        return 0;
    }
    if (FAILED(
            AddFilterByClsid(CLSID_TarnelVideoRenderer, L"VideoRenderer", &pVideoRendererFilter)) ||
        FAILED(pVideoRendererFilter->QueryInterface(IID_ITarnelVideoRenderer,
                                                    reinterpret_cast<void**>(&pVideoRenderer)))) {
        pVideoRenderer = nullptr;
        return 0;
    }
    pVideoRenderer->SetRenderMode(nRenderMode);
    pVideoRenderer->SetCardNumber(uiCardNumber);
    pVideoRenderer->SetRenderChannel(nRenderChannel);
    pVideoRenderer->SetSourceRect(RECT{0, 0, 0, 0});
    pVideoRenderer->SetDestRect(rcDveDest);
    pVideoRenderer->SetDiscardSamples(0);
    pVideoRenderer->SetSourceKind(kSourceKindCaptureDevice);
    // The engine's capture-device pair, when the controller gave it (a renderer without the
    // stand-in's interface keeps its render channel).
    ITarnelCaptureDeviceFrames* frames = nullptr;
    if (CaptureFrames.getVideoFrameBuffer != nullptr &&
        SUCCEEDED(pVideoRendererFilter->QueryInterface(IID_ITarnelCaptureDeviceFrames,
                                                       reinterpret_cast<void**>(&frames)))) {
        frames->SetCaptureDeviceFrameCalls(&CaptureFrames);
        frames->Release();
    }

    if (FAILED(AddFilterByClsid(CLSID_AVIDec, L"Avi Decompressor", &pVideoDecoderFilter))) {
        return 0;
    }
    IPin* pin = nullptr;
    if (FAILED(FindPinByName(pCaptureFilter, 0, "捕获", &pin)) &&
        FAILED(FindPinByName(pCaptureFilter, 0, "Capture", &pin))) {
        return 0;
    }
    const HRESULT connected = ConnectPinToFilter(pin, pVideoDecoderFilter);
    pin->Release();
    if (FAILED(connected)) {
        return 0;
    }
    if (FAILED(AddFilterByClsid(CLSID_YuvTransform, L"YUV Transform", &pYuvTransformFilter)) ||
        FAILED(ConnectFilters(pVideoDecoderFilter, pVideoRendererFilter))) {
        return 0;
    }
    bCaptureDeviceBuilt = 1;
    return 1;
}

int CFilterGraph::OpenCaptureDeviceGraph(const char* friendlyName, int width, int height) {
    if (!CloseGraph()) {
        return 0;
    }
    return BuildCaptureDeviceGraph(friendlyName, width, height);
}

int CFilterGraph::ShowCaptureDevicePages() {
    if (m_pCrossbar == nullptr) {
        return 0;
    }
    IBaseFilter* filter = nullptr;
    if (FAILED(m_pCrossbar->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)))) {
        return 0;
    }
    const int shown = ShowFilterPropertyPages(filter);
    filter->Release();
    return shown;
}
