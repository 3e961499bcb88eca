/*
 * Renders uncompressed video to a card. Each sample is converted to packed 4:2:2 fitted to the
 * card's buffer, mosaic rectangles are pixelated, and the frame goes either to a render channel of
 * the card SDK or to a capture device's pair of calls. For each sample the base renderer calls
 * WaitForRenderTime, which obtains a free frame record from the SDK, then DoRenderSample, which
 * fills and submits it; Receive drops a record that was obtained but never rendered. Settings
 * written through ITarnelVideoRenderer sit behind m_settingsLock and are copied out before any SDK
 * call, while m_bBusy, m_bDiscard and m_nInterrupts are atomics read without it. Stop, a flush,
 * and turning discard on call Interrupt, and WaitForRenderTime drops a record obtained across such
 * a call.
 */
#include "VideoRenderer.h"

#include "dshow/control.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace tarnel {

namespace {

// The renderer's filter identity in its own copy of the base classes.
constexpr int kMaxDimension = 16384;

// The input pin: a flush moves the interrupt count before it waits for the
// renderer's locks, which a picture waiting for a free buffer holds.
class CInputPin final : public CRendererInputPin {
public:
    // m_pOwner points back at the renderer that creates and holds this pin.
    CInputPin(CTarnelVideoRenderer* pRenderer, HRESULT* phr)
        : CRendererInputPin(pRenderer, phr, L"In"), m_pOwner(pRenderer) {}
    // Interrupt runs first, so the wait described above can end before the base flush goes for the
    // locks.
    STDMETHODIMP BeginFlush() override {
        m_pOwner->Interrupt();
        return CRendererInputPin::BeginFlush();
    }

private:
    CTarnelVideoRenderer* m_pOwner;
};

// Gives the bitmap header of a VideoInfo or VideoInfo2 format whose block is large enough, and
// null otherwise, so other format types are refused.
const BITMAPINFOHEADER* BitmapHeader(const AM_MEDIA_TYPE* pmt) {
    if (pmt->pbFormat == nullptr) {
        return nullptr;
    }
    if (pmt->formattype == FORMAT_VideoInfo && pmt->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        return &reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat)->bmiHeader;
    }
    if (pmt->formattype == FORMAT_VideoInfo2 && pmt->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(pmt->pbFormat)->bmiHeader;
    }
    return nullptr;
}

// The uncompressed formats taken, with their libswscale names and bits per pixel.
struct Format {
    // Matched against the media type's subtype.
    const GUID* subtype;
    // The libswscale input format for conversion.
    AVPixelFormat pixel;
    // Bits per pixel, used for row stride and frame size.
    int bits;
    bool rgb; // a positive height is bottom-up
};

// These are the same six subtypes the module registers for its In pin. RGB32 maps to BGR0,
// ignoring the fourth byte, while ARGB32 maps to BGRA.
const Format kFormats[] = {
    {&MEDIASUBTYPE_YUY2, AV_PIX_FMT_YUYV422, 16, false},
    {&MEDIASUBTYPE_UYVY, AV_PIX_FMT_UYVY422, 16, false},
    {&MEDIASUBTYPE_YV12, AV_PIX_FMT_YUV420P, 12, false},
    {&MEDIASUBTYPE_RGB24, AV_PIX_FMT_BGR24, 24, true},
    {&MEDIASUBTYPE_RGB32, AV_PIX_FMT_BGR0, 32, true},
    {&MEDIASUBTYPE_ARGB32, AV_PIX_FMT_BGRA, 32, true},
};

// A linear search that gives null for any subtype not listed.
const Format* FindFormat(const GUID& subtype) {
    for (const Format& f : kFormats) {
        if (*f.subtype == subtype) {
            return &f;
        }
    }
    return nullptr;
}

// Rows of packed pixels are padded to 4 bytes, as bitmaps are.
std::uint32_t PackedStride(int width, int bits) {
    // Bits are rounded up to a multiple of 32, then turned into bytes: RGB24 at width 3 is 72
    // bits, giving 12 bytes; YUY2 at width 3 is 48 bits, giving 8 bytes.
    return static_cast<std::uint32_t>((static_cast<std::int64_t>(width) * bits + 31) / 32 * 4);
}

// YV12 is unpadded: luma width * height plus two chroma planes of rounded-up half size, so 5 by 3
// gives 15 + 2 * 3 * 2 = 27. Every other format is stride times height.
std::uint32_t FrameBytes(const Format& f, int width, int height) {
    if (f.pixel == AV_PIX_FMT_YUV420P) {
        const std::uint64_t chroma =
            static_cast<std::uint64_t>((width + 1) / 2) * ((height + 1) / 2);
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(width) * height + 2 * chroma);
    }
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(PackedStride(width, f.bits)) *
                                      height);
}

// The fields are copied in left, top, right, bottom order.
MediaRect ToMediaRect(const os::RECT& r) {
    return MediaRect{r.left, r.top, r.right, r.bottom};
}

// Holds a reference to the object across a call into the SDK.
class CSelfReference {
public:
    // AddRef on construction and Release on destruction, so a Release from another thread during
    // the SDK call cannot take the count to zero and destroy the filter under it.
    explicit CSelfReference(IUnknown* p) : m_p(p) { m_p->AddRef(); }
    ~CSelfReference() { m_p->Release(); }
    // Copying is deleted, since a copy would release the same reference twice.
    CSelfReference(const CSelfReference&) = delete;
    CSelfReference& operator=(const CSelfReference&) = delete;

private:
    IUnknown* m_p;
};

} // namespace

// Makes the width even and at least 2, and the height at least 1. If the YUY2 size (width * height
// * 2) exceeds bytes, both sides are scaled by the square root of the ratio, keeping the aspect,
// with the width rounded down to even. The loop then trims the height, or the width once the
// height is 1. For example, 720 by 576 into 500000 bytes scales by about 0.7764 to 558 by 447,
// which is 498852 bytes and fits without looping.
void FitPicture(int width, int height, std::uint32_t bytes, int* fitWidth, int* fitHeight) {
    int w = std::max(2, width & ~1);
    int h = std::max(1, height);
    const auto size = [](int a, int b) { return static_cast<std::uint64_t>(a) * b * 2; };
    if (size(w, h) > bytes) {
        const double f = std::sqrt(static_cast<double>(bytes) / static_cast<double>(size(w, h)));
        w = std::max(2, static_cast<int>(w * f) & ~1);
        h = std::max(1, static_cast<int>(h * f));
        while (size(w, h) > bytes) {
            if (h > 1) {
                --h;
            } else {
                w -= 2;
            }
        }
    }
    *fitWidth = w;
    *fitHeight = h;
}

// Replaces each block of each rectangle with the block's average Y, U and V. A rectangle that is
// inverted, or starts below the picture or past its last pair, is skipped; the others are clipped
// to the picture.
void PixelateYuy2(std::uint8_t* picture, int width, int height, int stride,
                  const MosaicBlockRect* rects, int count) {
    if (picture == nullptr || rects == nullptr || width < 2 || height < 1) {
        return;
    }
    // The last column of the last whole pixel pair: width 7 gives 5, so an odd final column is
    // never touched.
    const std::int64_t lastColumn = (width & ~1) - 1;
    for (int i = 0; i < count; ++i) {
        const MosaicBlockRect& r = rects[i];
        if (r.top > r.bottom || r.left > r.right || r.top >= static_cast<std::uint32_t>(height) ||
            r.left > lastColumn) {
            continue;
        }
        const int top = static_cast<int>(r.top);
        const int bottom = static_cast<int>(std::min<std::int64_t>(r.bottom, height - 1));
        // Left rounds down to even and right up to odd, so a span covers whole pairs that share U
        // and V: 3 to 4 becomes 2 to 5.
        const int left = static_cast<int>(r.left) & ~1;
        const int right = static_cast<int>(std::min<std::int64_t>(r.right | 1, lastColumn));
        // The block width rounds up to even and is clamped to between 2 and the even width, so 5
        // becomes 6. The block height is clamped to between 1 and the height.
        const int blockWidth =
            static_cast<int>(std::clamp<std::int64_t>((r.blockWidth + 1) & ~1u, 2, width & ~1));
        const int blockHeight =
            static_cast<int>(std::clamp<std::int64_t>(r.blockHeight, 1, height));
        for (int y0 = top; y0 <= bottom; y0 += blockHeight) {
            const int y1 = std::min(y0 + blockHeight - 1, bottom);
            for (int x0 = left; x0 <= right; x0 += blockWidth) {
                // The last block of a row or column is cut at the rectangle's edge. Because x0 is
                // even and both bounds are odd, the span is always whole pairs.
                const int x1 = std::min(x0 + blockWidth - 1, right);
                std::uint64_t y = 0, u = 0, v = 0;
                for (int row = y0; row <= y1; ++row) {
                    const std::uint8_t* p = picture + static_cast<std::ptrdiff_t>(row) * stride;
                    for (int x = x0; x <= x1; x += 2) {
                        // A pair is laid out Y0 U Y1 V from byte x * 2: both Y samples are summed,
                        // along with one U and one V.
                        y += p[x * 2] + p[x * 2 + 2];
                        u += p[x * 2 + 1];
                        v += p[x * 2 + 3];
                    }
                }
                const std::uint64_t pairs =
                    static_cast<std::uint64_t>(y1 - y0 + 1) * ((x1 - x0 + 1) / 2);
                // Y is divided by its 2 * pairs samples, and U and V by their pairs samples, each
                // rounding half up. For example, Y samples 10, 11, 12 and 13 give (46 + 2) / 4 =
                // 12.
                const auto ya = static_cast<std::uint8_t>((y + pairs) / (2 * pairs));
                const auto ua = static_cast<std::uint8_t>((u + pairs / 2) / pairs);
                const auto va = static_cast<std::uint8_t>((v + pairs / 2) / pairs);
                for (int row = y0; row <= y1; ++row) {
                    std::uint8_t* p = picture + static_cast<std::ptrdiff_t>(row) * stride;
                    for (int x = x0; x <= x1; x += 2) {
                        p[x * 2] = ya;
                        p[x * 2 + 1] = ua;
                        p[x * 2 + 2] = ya;
                        p[x * 2 + 3] = va;
                    }
                }
            }
        }
    }
}

// ---- construction ----

CUnknown* CTarnelVideoRenderer::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    // A failed allocation is reported as E_OUTOFMEMORY when phr is given, and null is returned.
    auto* p = new (std::nothrow) CTarnelVideoRenderer(pUnk, phr);
    if (p == nullptr && phr != nullptr) {
        *phr = E_OUTOFMEMORY;
    }
    return p;
}

CTarnelVideoRenderer::CTarnelVideoRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseRenderer(CLSID_TarnelVideoRenderer, NAME("Tarnel video renderer"), pUnk, phr) {}

CTarnelVideoRenderer::~CTarnelVideoRenderer() {
    // sws_freeContext does nothing for null, so a renderer that never converted is freed without
    // trouble.
    sws_freeContext(m_pScaler);
}

HRESULT CTarnelVideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    // The two Tarnel interfaces are answered here; everything else goes to the base renderer.
    if (riid == IID_ITarnelVideoRenderer) {
        return GetInterface(static_cast<ITarnelVideoRenderer*>(this), ppv);
    }
    if (riid == IID_ITarnelCaptureDeviceFrames) {
        return GetInterface(static_cast<ITarnelCaptureDeviceFrames*>(this), ppv);
    }
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CTarnelVideoRenderer::GetPin(int n) {
    CAutoLock lock(&m_ObjectCreationLock);
    if (n != 0) {
        return nullptr;
    }
    // The pin is created on first request, under the creation lock, so this pin's BeginFlush
    // override is the one in use.
    if (m_pInputPin == nullptr) {
        HRESULT hr = S_OK;
        m_pInputPin = new CInputPin(this, &hr);
    }
    return m_pInputPin;
}

// ---- connection ----

HRESULT CTarnelVideoRenderer::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    if (pmt->majortype != MEDIATYPE_Video || FindFormat(pmt->subtype) == nullptr) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const BITMAPINFOHEADER* bih = BitmapHeader(pmt);
    // Width must be from 1 to 16384. Height must be nonzero with a magnitude of at most 16384,
    // where a negative value means a top-down picture.
    if (bih == nullptr || bih->biWidth <= 0 || bih->biWidth > kMaxDimension || bih->biHeight == 0 ||
        bih->biHeight > kMaxDimension || bih->biHeight < -kMaxDimension) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT CTarnelVideoRenderer::SetMediaType(const CMediaType* pmt) {
    // Checking again here guarantees that f and bih below are not null.
    HRESULT hr = CheckMediaType(pmt);
    if (FAILED(hr)) {
        return hr;
    }
    const Format* f = FindFormat(pmt->subtype);
    const BITMAPINFOHEADER* bih = BitmapHeader(pmt);
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_mtIn = *pmt;
    m_format.subtype = pmt->subtype;
    m_format.width = bih->biWidth;
    m_format.height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
    // Only RGB formats with a positive height are bottom-up; YUV is always read top-down. RGB24
    // with height 480 is bottom-up, and with -480 it is top-down.
    m_format.bottomUp = f->rgb && bih->biHeight > 0;
    m_format.bitCount = f->bits;
    // The least sample length CopyPicture will take.
    m_format.frameBytes = FrameBytes(*f, m_format.width, m_format.height);
    return S_OK;
}

HRESULT CTarnelVideoRenderer::BreakConnect() {
    {
        // After clearing, GetConnectedMediaType reports not connected and CopyPicture refuses,
        // since the width is 0.
        std::lock_guard<std::mutex> lock(m_settingsLock);
        m_mtIn = CMediaType();
        m_format = InputFormat{};
    }
    return CBaseRenderer::BreakConnect();
}

// ---- streaming ----

STDMETHODIMP CTarnelVideoRenderer::Stop() {
    // Interrupt comes first, so a picture waiting for a buffer gives up before the base stop.
    Interrupt();
    return CBaseRenderer::Stop();
}

STDMETHODIMP CTarnelVideoRenderer::Run(REFERENCE_TIME tStart) {
    {
        std::lock_guard<std::mutex> lock(m_settingsLock);
        // The next picture handed on is marked as a discontinuity, and GetRenderStatus returns 0
        // until one is.
        m_bFirstAfterRun = true;
        m_nPictures = 0;
        m_rtLastPicture = 0;
    }
    return CBaseRenderer::Run(tStart);
}

HRESULT CTarnelVideoRenderer::BeginFlush() {
    Interrupt();
    return CBaseRenderer::BeginFlush();
}

HRESULT CTarnelVideoRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    // S_OK has the base renderer draw at once; S_FALSE leaves the sample to the clock's schedule.
    return m_nRenderMode == kRenderModeNoCard ? S_FALSE : S_OK;
}

HRESULT CTarnelVideoRenderer::SendEndOfStream() {
    int mode = kRenderModeOnArrival;
    {
        std::lock_guard<std::mutex> lock(m_settingsLock);
        mode = m_nRenderMode;
    }
    if (mode == kRenderModeNoCard) {
        return CBaseRenderer::SendEndOfStream();
    }
    // On arrival: the stream is complete once its last picture is handed on.
    if (!m_bEOS || m_bEOSDelivered) {
        return S_OK;
    }
    return NotifyEndOfStream();
}

std::uint32_t CTarnelVideoRenderer::ConvertPicture(const std::uint8_t* source, std::uint8_t* target,
                                                   int width, int height) {
    const Format* f = FindFormat(m_format.subtype);
    const int sw = m_format.width;
    const int sh = m_format.height;
    // The cached context is reused while the sizes and formats are unchanged. It scales from the
    // connected size to the fitted size as YUYV422, with unpadded target rows of width * 2.
    m_pScaler = sws_getCachedContext(m_pScaler, sw, sh, f->pixel, width, height, AV_PIX_FMT_YUYV422,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (m_pScaler == nullptr) {
        return 0;
    }
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    if (f->pixel == AV_PIX_FMT_YUV420P) {
        // YV12: the V plane comes before the U plane.
        const int cw = (sw + 1) / 2;
        const int ch = (sh + 1) / 2;
        planes[0] = source;
        strides[0] = sw;
        // libswscale takes Y, U, V as planes 0, 1, 2, so the first chroma plane goes in slot 2. At
        // 5 by 3, V starts at byte 15 and U at 21.
        planes[2] = source + static_cast<std::ptrdiff_t>(sw) * sh;
        strides[2] = cw;
        planes[1] = planes[2] + static_cast<std::ptrdiff_t>(cw) * ch;
        strides[1] = cw;
    } else {
        const auto stride = static_cast<int>(PackedStride(sw, f->bits));
        if (m_format.bottomUp) {
            // Starting at the last row with a negative stride reads a bottom-up picture top down.
            planes[0] = source + static_cast<std::ptrdiff_t>(stride) * (sh - 1);
            strides[0] = -stride;
        } else {
            planes[0] = source;
            strides[0] = stride;
        }
    }
    std::uint8_t* dst[4] = {target, nullptr, nullptr, nullptr};
    int dstStrides[4] = {width * 2, 0, 0, 0};
    // sws_scale returns the number of rows it wrote; any other count counts as failure.
    if (sws_scale(m_pScaler, planes, strides, 0, sh, dst, dstStrides) != height) {
        return 0;
    }
    return static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height) * 2;
}

std::uint32_t CTarnelVideoRenderer::CopyPicture(const std::uint8_t* source, long length,
                                                std::uint8_t* target, int* width, int* height) {
    // Refuses a null source, a sample shorter than the format's frame, or no connected format
    // (width 0).
    if (source == nullptr || length < 0 ||
        static_cast<std::uint64_t>(length) < m_format.frameBytes || m_format.width <= 0) {
        return 0;
    }
    FitPicture(m_format.width, m_format.height, kPictureBufferBytes, width, height);
    // Only YUY2 that needs no shrinking is copied as it is; everything else goes through
    // libswscale.
    if (m_format.subtype == MEDIASUBTYPE_YUY2 && *width == m_format.width &&
        *height == m_format.height) {
        // Packed 4:2:2 of a size that fits is copied as it is, row by row
        // without the rows' padding.
        const std::uint32_t stride = PackedStride(m_format.width, 16);
        const std::size_t row = static_cast<std::size_t>(*width) * 2;
        for (int y = 0; y < *height; ++y) {
            std::memcpy(target + row * y, source + static_cast<std::size_t>(stride) * y, row);
        }
        return static_cast<std::uint32_t>(row * *height);
    }
    return ConvertPicture(source, target, *width, *height);
}

HRESULT CTarnelVideoRenderer::Receive(IMediaSample* pSample) {
    const HRESULT hr = CBaseRenderer::Receive(pSample);
    // A record obtained for a picture that Stop or a flush then let go is
    // not rendered: it stays the free queue's head.
    if (m_bHaveRecord) {
        m_bHaveRecord = false;
        m_bBusy.store(0);
    }
    return hr;
}

HRESULT CTarnelVideoRenderer::WaitForRenderTime() {
    const HRESULT hr = CBaseRenderer::WaitForRenderTime();
    // Cleared first, so a record from an earlier sample can never reach DoRenderSample.
    m_bHaveRecord = false;
    if (FAILED(hr) || m_bDiscard.load() != 0) {
        return hr;
    }
    IMediaSample* pSample = GetCurrentSample();
    if (pSample == nullptr) {
        return hr;
    }
    const bool preroll = pSample->IsPreroll() == S_OK;
    // GetCurrentSample hands back a counted reference, released as soon as the preroll flag is
    // read.
    pSample->Release();
    if (preroll) {
        return hr; // not shown: DoRenderSample consumes it
    }
    std::uint32_t card = 0;
    int channel = 0;
    CaptureDeviceFrameCalls device{};
    {
        std::lock_guard<std::mutex> lock(m_settingsLock);
        card = m_uiCardNumber;
        // Any nonzero channel means channel 1.
        channel = m_nChannel == 0 ? 0 : 1;
        if (m_nSourceKind == kSourceKindCaptureDevice) {
            // The device calls are copied only for a capture device; otherwise they stay null and
            // the card channel is used. SetCaptureDeviceFrameCalls sets both calls or neither.
            device = m_captureCalls;
        }
    }
    // Taken before the blocking call, so a Stop, flush or discard during the wait shows up as a
    // changed count.
    const unsigned interrupts = m_nInterrupts.load();
    // Stays 1 from the buffer request until the frame is submitted or given up, and GetRenderBusy
    // reports it.
    m_bBusy.store(1);
    MediaFrame frame{};
    int got = 0;
    {
        CSelfReference self(static_cast<ITarnelVideoRenderer*>(this));
        if (device.getVideoFrameBuffer != nullptr) {
            got = device.getVideoFrameBuffer(device.context, &frame);
        } else {
            got = channel == 0 ? Tarnel_Vx7kcast_Render0GetVideoFrameBuffer(&frame, card)
                               : Tarnel_Vx7kcast_Render1GetVideoFrameBuffer(&frame, card);
        }
    }
    // No buffer (the card closes): the picture is lost. Stop, a flush or the
    // discard setting while waiting: the record is left as the free head.
    if (got == 0 || frame.pBuffer == nullptr || m_nInterrupts.load() != interrupts ||
        m_bDiscard.load() != 0) {
        m_bBusy.store(0);
        return hr;
    }
    // Kept for DoRenderSample, which the base renderer calls next for this sample.
    m_record = frame;
    m_bHaveRecord = true;
    return hr;
}

HRESULT CTarnelVideoRenderer::DoRenderSample(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    if (!m_bHaveRecord) {
        return S_OK; // discarded, preroll, or no buffer: consumed without the SDK
    }
    m_bHaveRecord = false;
    MediaFrame frame = m_record;

    std::uint32_t card = 0;
    int channel = 0;
    CaptureDeviceFrameCalls device{};
    MediaRect source{}, dest{};
    std::vector<MosaicBlockRect> mosaic;
    bool first = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    {
        std::lock_guard<std::mutex> lock(m_settingsLock);
        card = m_uiCardNumber;
        channel = m_nChannel == 0 ? 0 : 1;
        if (m_nSourceKind == kSourceKindCaptureDevice) {
            device = m_captureCalls;
        }
        source = ToMediaRect(m_rcSource);
        dest = ToMediaRect(m_rcDest);
        mosaic = m_mosaic;
        first = m_bFirstAfterRun;
        // Preset to the last picture's time; they keep that value only when GetTime writes
        // nothing.
        start = stop = m_rtLastPicture;
    }
    pSample->GetTime(&start, &stop);
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    const long length = pSample->GetActualDataLength();

    int width = 0;
    int height = 0;
    // The conversion writes straight into the card buffer, and width and height become the fitted
    // size.
    const std::uint32_t bytes = CopyPicture(data, length, frame.pBuffer, &width, &height);
    if (bytes == 0) {
        m_bBusy.store(0);
        return S_OK; // a sample shorter than its format says: nothing to show
    }
    // Mosaic rectangles apply in the fitted picture's coordinates, with a stride of width * 2.
    PixelateYuy2(frame.pBuffer, width, height, width * 2, mosaic.data(),
                 static_cast<int>(mosaic.size()));
    frame.rtTimeStamp = start;
    frame.bDiscontinuity = first ? 1 : 0;
    frame.nSize = static_cast<std::int32_t>(bytes);
    frame.rcSource = source;
    frame.rcDest = dest;
    frame.nPictureWidth = width;
    frame.nPictureHeight = height;
    frame.nLevel = 255;
    frame.nMode = 0;
    int rendered = 0;
    {
        CSelfReference self(static_cast<ITarnelVideoRenderer*>(this));
        if (device.renderOneVideoFrame != nullptr) {
            rendered = device.renderOneVideoFrame(device.context, &frame);
        } else {
            rendered = channel == 0 ? Tarnel_Vx7kcast_Render0RenderOneVideoFrame(frame, card)
                                    : Tarnel_Vx7kcast_Render1RenderOneVideoFrame(frame, card);
        }
    }
    // Cleared after the SDK returns, whether or not the frame was taken.
    m_bBusy.store(0);
    if (rendered == 0) {
        return S_OK;
    }
    bool rangeEnd = false;
    {
        std::lock_guard<std::mutex> lock(m_settingsLock);
        m_bFirstAfterRun = false;
        // The count and last time move only for frames the SDK accepted.
        ++m_nPictures;
        m_rtLastPicture = start;
        // Fires once per range, when a sample's stop reaches range stop minus one frame minus
        // range start. A range of 100000000 to 200000000 with frames of 400000 fires at a stop of
        // 99600000.
        if (m_bEndOfRangeNotify != 0 && !m_bEndOfRangeSent &&
            stop >= m_rtRangeStop - m_rtFrameDuration - m_rtRangeStart) {
            m_bEndOfRangeSent = true;
            rangeEnd = true;
        }
    }
    if (rangeEnd) {
        // Sent after the lock is released.
        NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
    }
    return S_OK;
}

// ---- ITarnelVideoRenderer ----

STDMETHODIMP CTarnelVideoRenderer::SetCardNumber(std::uint32_t cardNumber) {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    // Like the other setters, this only stores the value under the lock; the next sample picks it
    // up.
    m_uiCardNumber = cardNumber;
    return S_OK;
}

STDMETHODIMP CTarnelVideoRenderer::SetRenderChannel(int channel) {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_nChannel = channel;
    return S_OK;
}

STDMETHODIMP CTarnelVideoRenderer::SetAviFlag(int flag) {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_nAviFlag = flag;
    return S_OK;
}

STDMETHODIMP CTarnelVideoRenderer::SetSourceRect(os::RECT rect) {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_rcSource = rect;
    return S_OK;
}

STDMETHODIMP CTarnelVideoRenderer::SetDestRect(os::RECT rect) {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_rcDest = rect;
    return S_OK;
}

STDMETHODIMP CTarnelVideoRenderer::SetStartTimeStamp(std::int64_t cardTime) {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_rtStartTimeStamp = cardTime;
    return S_OK;
}

STDMETHODIMP CTarnelVideoRenderer::GetRenderStatus(int* pictures, std::int64_t* lastTime) {
    CheckPointer(pictures, E_POINTER);
    CheckPointer(lastTime, E_POINTER);
    std::lock_guard<std::mutex> lock(m_settingsLock);
    // Returns 0 and leaves the outputs unwritten; returns 1 once there are values.
    if (m_nPictures == 0) {
        return 0; // nothing handed on since Run: the values mean nothing yet
    }
    *pictures = m_nPictures;
    *lastTime = m_rtLastPicture;
    return 1;
}

STDMETHODIMP CTarnelVideoRenderer::GetConnectedMediaType(AM_MEDIA_TYPE* type) {
    CheckPointer(type, E_POINTER);
    std::lock_guard<std::mutex> lock(m_settingsLock);
    if (m_mtIn.majortype == GUID_NULL) {
        return VFW_E_NOT_CONNECTED;
    }
    // The format block is copied into new memory for the caller.
    return CopyMediaType(type, &m_mtIn);
}

STDMETHODIMP CTarnelVideoRenderer::SetRenderMode(int mode) {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_nRenderMode = mode;
    return S_OK;
}

STDMETHODIMP CTarnelVideoRenderer::SetPlayRange(std::int64_t start, std::int64_t stop,
                                                std::int64_t frameDuration) {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_rtRangeStart = start;
    m_rtRangeStop = stop;
    m_rtFrameDuration = frameDuration;
    // A new range may fire its end notice again.
    m_bEndOfRangeSent = false;
    return S_OK;
}

STDMETHODIMP CTarnelVideoRenderer::SetMediaDuration(std::int64_t duration) {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_rtMediaDuration = duration;
    return S_OK;
}

STDMETHODIMP CTarnelVideoRenderer::EnableEndOfRangeNotify(int enable) {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_bEndOfRangeNotify = enable;
    m_bEndOfRangeSent = false;
    return S_OK;
}

STDMETHODIMP CTarnelVideoRenderer::SetDiscardSamples(int discard) {
    // Stored before Interrupt, so a waiting WaitForRenderTime sees the discard once its wait ends.
    // Turning discard off interrupts nothing.
    m_bDiscard.store(discard != 0 ? 1 : 0);
    if (discard != 0) {
        Interrupt();
    }
    return S_OK;
}

STDMETHODIMP CTarnelVideoRenderer::GetRenderBusy(int* busy) {
    CheckPointer(busy, E_POINTER);
    *busy = m_bBusy.load();
    return S_OK;
}

STDMETHODIMP CTarnelVideoRenderer::SetFileType(int fileType) {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_nFileType = fileType;
    return S_OK;
}

STDMETHODIMP CTarnelVideoRenderer::SetMosaicRectangles(const MosaicBlockRect* rects, int count) {
    if (count > 0 && rects == nullptr) {
        return E_POINTER;
    }
    // A negative count clears the list, and counts above kMaxMosaicRects are cut to it. The
    // rectangles are copied, so the caller's array need not outlive the call.
    const int kept = std::clamp(count, 0, kMaxMosaicRects);
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_mosaic.assign(rects, rects + kept);
    return S_OK;
}

STDMETHODIMP CTarnelVideoRenderer::SetSourceKind(int kind) {
    // A capture device's pictures (kind 2) go to the engine's capture-device
    // pair once its calls are set; without them, through the render channel.
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_nSourceKind = kind;
    return S_OK;
}

STDMETHODIMP
CTarnelVideoRenderer::SetCaptureDeviceFrameCalls(const CaptureDeviceFrameCalls* calls) {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    // Accepted only with both calls present; anything else clears both, so the device path is all
    // or nothing.
    m_captureCalls = calls != nullptr && calls->getVideoFrameBuffer != nullptr &&
                             calls->renderOneVideoFrame != nullptr
                         ? *calls
                         : CaptureDeviceFrameCalls{};
    return S_OK;
}

STDMETHODIMP CTarnelVideoRenderer::SetVideoStandard(int standard) {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_nVideoStandard = standard;
    return S_OK;
}

// The reserved slots answer E_NOTIMPL.
STDMETHODIMP CTarnelVideoRenderer::Reserved2() {
    return E_NOTIMPL;
}
STDMETHODIMP CTarnelVideoRenderer::Reserved11() {
    return E_NOTIMPL;
}
STDMETHODIMP CTarnelVideoRenderer::Reserved12() {
    return E_NOTIMPL;
}
STDMETHODIMP CTarnelVideoRenderer::Reserved15() {
    return E_NOTIMPL;
}
STDMETHODIMP CTarnelVideoRenderer::Reserved19() {
    return E_NOTIMPL;
}

} // namespace tarnel
