// The card video renderer: a renderer filter that hands every decoded picture
// to one render channel of an opened card, through the SDK library's exported
// frame functions only.
//
// Per picture, on the upstream's streaming thread: once the picture is due
// (WaitForRenderTime), take a free record of the set card and channel; then
// (DoRenderSample) copy the picture into its buffer as packed 4:2:2 (other
// uncompressed formats converted, a picture larger than the buffer scaled
// down to fit), pixelate the mosaic areas, fill in the record and hand it
// back. The Get waits as long as the engine has no free buffer, outside the
// filter's locks, so a Pause or a setter never waits for it; Stop, a flush or
// the discard setting meanwhile make the record it then obtains stay
// unrendered (it remains the free queue's head, so nothing is lost).
//
// Render mode 0 hands each picture on as it arrives; 4096 (no card) holds it
// until its time on the graph's clock. End of stream sends EC_COMPLETE once
// the last picture is handed on (mode 0) or its time is reached (4096); with
// the end-of-range notice on, one EC_COMPLETE also goes at the first picture
// that reaches the range end.
#pragma once

#include "outside/TarnelCaptureFrames.h"
#include "outside/TarnelVideoRenderer.h"

#include "dshow/streams.h"

#include <Vx7000cast.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

struct SwsContext;

namespace tarnel {

// The engine's buffer of one render-channel picture (1920 x 1088 packed 4:2:2).
inline constexpr std::uint32_t kPictureBufferBytes = 0x3FC000;
inline constexpr int kMaxMosaicRects = 100;
inline constexpr int kRenderModeOnArrival = 0;
inline constexpr int kSourceKindCaptureDevice = 2;
inline constexpr int kRenderModeNoCard = 4096;

// The largest size of the same shape (even width) whose packed 4:2:2 picture
// fits `bytes`; the size itself when it fits.
void FitPicture(int width, int height, std::uint32_t bytes, int* fitWidth, int* fitHeight);

// Pixelates the areas (inclusive lines and columns, clipped to the picture)
// of a packed 4:2:2 picture: every block shows the average of its pixels.
// Blocks start on even columns and are an even number of pixels wide, so
// that each holds whole pixel pairs.
void PixelateYuy2(std::uint8_t* picture, int width, int height, int stride,
                  const MosaicBlockRect* rects, int count);

class CTarnelVideoRenderer final : public CBaseRenderer,
                                   public ITarnelVideoRenderer,
                                   public ITarnelCaptureDeviceFrames {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CTarnelVideoRenderer() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // ---- the filter ----
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT WaitForRenderTime() override;
    HRESULT DoRenderSample(IMediaSample* pSample) override;
    HRESULT ShouldDrawSampleNow(IMediaSample* pSample, REFERENCE_TIME* ptrStart,
                                REFERENCE_TIME* ptrEnd) override;
    HRESULT SendEndOfStream() override;
    HRESULT BeginFlush() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    CBasePin* GetPin(int n) override;

    // ---- ITarnelVideoRenderer ----
    STDMETHODIMP SetCardNumber(std::uint32_t cardNumber) override;
    STDMETHODIMP Reserved2() override;
    STDMETHODIMP SetRenderChannel(int channel) override;
    STDMETHODIMP SetAviFlag(int flag) override;
    STDMETHODIMP SetSourceRect(os::RECT rect) override;
    STDMETHODIMP SetDestRect(os::RECT rect) override;
    STDMETHODIMP SetStartTimeStamp(std::int64_t cardTime) override;
    STDMETHODIMP GetRenderStatus(int* pictures, std::int64_t* lastTime) override;
    STDMETHODIMP GetConnectedMediaType(AM_MEDIA_TYPE* type) override;
    STDMETHODIMP SetRenderMode(int mode) override;
    STDMETHODIMP Reserved11() override;
    STDMETHODIMP Reserved12() override;
    STDMETHODIMP SetPlayRange(std::int64_t start, std::int64_t stop,
                              std::int64_t frameDuration) override;
    STDMETHODIMP SetMediaDuration(std::int64_t duration) override;
    STDMETHODIMP Reserved15() override;
    STDMETHODIMP EnableEndOfRangeNotify(int enable) override;
    STDMETHODIMP SetDiscardSamples(int discard) override;
    STDMETHODIMP GetRenderBusy(int* busy) override;
    STDMETHODIMP Reserved19() override;
    STDMETHODIMP SetFileType(int fileType) override;
    STDMETHODIMP SetMosaicRectangles(const MosaicBlockRect* rects, int count) override;
    STDMETHODIMP SetSourceKind(int kind) override;
    STDMETHODIMP SetVideoStandard(int standard) override;

    // ---- ITarnelCaptureDeviceFrames ----
    STDMETHODIMP SetCaptureDeviceFrameCalls(const CaptureDeviceFrameCalls* calls) override;

    // Stop, a flush or the discard setting came in: a record obtained before
    // the count moved is not rendered.
    void Interrupt() { m_nInterrupts.fetch_add(1); }

private:
    CTarnelVideoRenderer(LPUNKNOWN pUnk, HRESULT* phr);

    // The input's layout, kept at connection.
    struct InputFormat {
        GUID subtype{};
        int width = 0;
        int height = 0;
        bool bottomUp = false;
        int bitCount = 0;
        std::uint32_t frameBytes = 0; // bytes one picture takes in a sample
    };

    // Copies the sample's picture into the record's buffer as packed 4:2:2;
    // the bytes written (0 when the sample is too short for its format).
    std::uint32_t CopyPicture(const std::uint8_t* source, long length, std::uint8_t* target,
                              int* width, int* height);
    std::uint32_t ConvertPicture(const std::uint8_t* source, std::uint8_t* target, int width,
                                 int height);

    // The settings the SDK steers, under m_settingsLock.
    std::mutex m_settingsLock;
    std::uint32_t m_uiCardNumber = 0;
    int m_nChannel = 0;
    int m_nAviFlag = 0;
    os::RECT m_rcSource{};
    os::RECT m_rcDest{};
    std::int64_t m_rtStartTimeStamp = 0;
    int m_nRenderMode = kRenderModeOnArrival;
    std::int64_t m_rtRangeStart = 0;
    std::int64_t m_rtRangeStop = 0;
    std::int64_t m_rtFrameDuration = 0;
    std::int64_t m_rtMediaDuration = 0;
    int m_bEndOfRangeNotify = 0;
    bool m_bEndOfRangeSent = false;
    int m_nFileType = 0;
    int m_nSourceKind = 0;
    // Source kind 2 with these set: the engine's capture-device pair instead of the channel.
    CaptureDeviceFrameCalls m_captureCalls{};
    int m_nVideoStandard = 1;
    std::vector<MosaicBlockRect> m_mosaic;
    // Since Run: the pictures handed on and the stream time of the last.
    int m_nPictures = 0;
    std::int64_t m_rtLastPicture = 0;
    bool m_bFirstAfterRun = true;

    std::atomic<int> m_bDiscard{0};
    std::atomic<int> m_bBusy{0};
    std::atomic<unsigned> m_nInterrupts{0};

    // The streaming thread's record between the Get and DoRenderSample.
    bool m_bHaveRecord = false;
    MediaFrame m_record{};

    // The connected type and the streaming thread's conversion state.
    CMediaType m_mtIn;
    InputFormat m_format;
    SwsContext* m_pScaler = nullptr;
};

} // namespace tarnel
