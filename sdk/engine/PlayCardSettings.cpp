// The channel picture and sound settings of the playout level: the layer
// switches, the audio values and meters, the output size and background,
// the forwarders to the play-channel controller, the DVE windows, the media
// mosaic and the video source.
//
// The output threads read these members once per pass under m_csSettings,
// so every setter writes under it too; a pass therefore sees a window, a size
// or the mosaic list whole, never half set.
#include "engine/FrameQueuePeek.h"
#include "engine/MediaPlayerLink.h"
#include "engine/PlayCardMainFunc.h"

#include "hardware/base/LogFile.h"
#include "hardware/board/BoardSupport.h"

#include <algorithm>

namespace {

// Audio volumes and levels are 0..255; a larger value acts as 255.
int LimitLevel(std::uint32_t value) {
    // The minimum is taken on the unsigned value before the cast, so the int is always 0..255: 300
    // becomes 255 and 4000000000 becomes 255, never a negative int.
    return static_cast<int>(std::min<std::uint32_t>(value, 255));
}

// Whether the window (x, y, width, height) lies within limit W x H, without a
// sum that could wrap: x <= W and width <= W - x, likewise y and H.
bool WithinLimit(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                 int nW, int nH) {
    // A negative limit refuses every window; the casts below would otherwise turn -1 into a huge
    // unsigned limit that almost any window passes.
    if (nW < 0 || nH < 0) {
        return false;
    }
    const auto w = static_cast<std::uint32_t>(nW);
    const auto h = static_cast<std::uint32_t>(nH);
    // Example with W = 720: x = 700, width = 20 passes (20 <= 20); width = 21 fails (21 > 20). x =
    // 720 with width 0 passes here, as an empty window on the right edge.
    return x <= w && width <= w - x && y <= h && height <= h - y;
}

// A captured window further starts inside the picture.
bool WithinPicture(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                   int nW, int nH) {
    // This shuts out the empty window on the edge that WithinLimit lets through: with W = 720, x =
    // 720 and width 0 passes WithinLimit but fails here.
    return WithinLimit(x, y, width, height, nW, nH) && x < static_cast<std::uint32_t>(nW) &&
           y < static_cast<std::uint32_t>(nH);
}

// Right and bottom are one past the last pixel: x = 100, width = 200 gives left 100, right 300.
os::RECT WindowRect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    // Checked against an output size first, so every sum fits.
    return os::RECT{static_cast<os::LONG>(x), static_cast<os::LONG>(y),
                    static_cast<os::LONG>(x + width), static_cast<os::LONG>(y + height)};
}

// Hands the pair's two queues to the queue-level overload, so callers can name just the pair.
void ReturnFilledRecords(stFrameQueuePair& pair) {
    ReturnFilledRecords(pair.m_qFilled, pair.m_qFree);
}

} // namespace

// ---- switches ----

#define VX_SETTING_SWITCH(Enable, Disable, member)                                                 \
    int CPlayCardMainFunc::Enable() {                                                              \
        os::CriticalSectionLock lock(&m_csSettings);                                               \
        member = 1;                                                                                \
        return 1;                                                                                  \
    }                                                                                              \
    int CPlayCardMainFunc::Disable() {                                                             \
        os::CriticalSectionLock lock(&m_csSettings);                                               \
        member = 0;                                                                                \
        return 1;                                                                                  \
    }

// Each generated pair writes 1 or 0 under m_csSettings and always returns 1. Repeating a call
// changes nothing.
VX_SETTING_SWITCH(MediaEnablePlaybackDve, MediaDisablePlaybackDve, m_bMediaDve)
VX_SETTING_SWITCH(MediaEnableWindowRatioAutoAdjust, MediaDisableWindowRatioAutoAdjust,
                  m_bWindowRatioAutoAdjust)
VX_SETTING_SWITCH(EnableCapturedStreamPlayback, DisableCapturedStreamPlayback, m_bCapturedPlayback)
VX_SETTING_SWITCH(CapturedStreamEnablePlaybackDve, CapturedStreamDisablePlaybackDve, m_bCapturedDve)
VX_SETTING_SWITCH(MediaEnableAudioMute, MediaDisableAudioMute, m_bMediaAudioMute)
VX_SETTING_SWITCH(CapturedStreamEnableAudioMute, CapturedStreamDisableAudioMute,
                  m_bCapturedAudioMute)
VX_SETTING_SWITCH(MediaEnableAudioVolumnAutoAdjust, MediaDisableAudioVolumnAutoAdjust,
                  m_bMediaAutoVolume)
VX_SETTING_SWITCH(CapturedStreamEnableAudioVolumnAutoAdjust,
                  CapturedStreamDisableAudioVolumnAutoAdjust, m_bCapturedAutoVolume)
VX_SETTING_SWITCH(SetPlayBackWriteCardEnable, SetPlayBackWriteCardDisable, m_bWriteCard)

#undef VX_SETTING_SWITCH

// ---- sound values and meters ----

int CPlayCardMainFunc::CapturedStreamSetAudioVolumn(std::uint32_t uiAudioVolumn) {
    // The captured volume is only stored here, while the media volume goes to the controller
    // through MediaSetAudioVolumn.
    os::CriticalSectionLock lock(&m_csSettings);
    m_nCapturedAudioVolumn = LimitLevel(uiAudioVolumn);
    return 1;
}

int CPlayCardMainFunc::CapturedStreamSetAudioChannel(std::uint32_t uiAudioChannel) {
    os::CriticalSectionLock lock(&m_csSettings);
    // The channel is stored as given, with no range check.
    m_nCapturedAudioChannel = static_cast<int>(uiAudioChannel);
    return 1;
}

int CPlayCardMainFunc::CapturedStreamSetAudioLevel(std::uint32_t uiLevel) {
    os::CriticalSectionLock lock(&m_csSettings);
    m_nCapturedAudioLevel = LimitLevel(uiLevel);
    // The clamped level is saved to the board store only when board support exists; without it
    // only the member changes, and the call still returns 1.
    if (m_pIoBoardSupport != nullptr) {
        m_pIoBoardSupport->SaveCapturedAudioLevel(m_nCapturedAudioLevel);
    }
    return 1;
}

int CPlayCardMainFunc::CapturedStreamGetAudioLevel(std::uint32_t* puiLevel) {
    // The level is read back from the board store, not from m_nCapturedAudioLevel, so without
    // board support this returns 0 even after a successful set.
    if (puiLevel == nullptr || m_pIoBoardSupport == nullptr) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csSettings);
    int level = 0;
    // A failed load returns 0 and leaves *puiLevel as it was.
    if (!m_pIoBoardSupport->LoadCapturedAudioLevel(&level)) {
        return 0;
    }
    *puiLevel = static_cast<std::uint32_t>(level);
    return 1;
}

int CPlayCardMainFunc::MediaSetAudioLevel(std::uint32_t uiLevel) {
    os::CriticalSectionLock lock(&m_csSettings);
    m_nMediaAudioLevel = LimitLevel(uiLevel);
    if (m_pIoBoardSupport != nullptr) {
        m_pIoBoardSupport->SaveMediaAudioLevel(m_nMediaAudioLevel);
    }
    return 1;
}

int CPlayCardMainFunc::MediaGetAudioLevel(std::uint32_t* puiLevel) {
    if (puiLevel == nullptr || m_pIoBoardSupport == nullptr) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csSettings);
    int level = 0;
    // As with the captured level, the value comes from the board store; on failure *puiLevel is
    // left unchanged.
    if (!m_pIoBoardSupport->LoadMediaAudioLevel(&level)) {
        return 0;
    }
    *puiLevel = static_cast<std::uint32_t>(level);
    return 1;
}

int CPlayCardMainFunc::MediaGetAudioPlaybackVolumn(std::uint32_t* puiLeft,
                                                   std::uint32_t* puiRight) {
    if (puiLeft == nullptr || puiRight == nullptr) {
        return 0;
    }
    // Meters are read under m_csMeters, a lock separate from m_csSettings, so a meter read does
    // not wait on a setter.
    os::CriticalSectionLock lock(&m_csMeters);
    *puiLeft = static_cast<std::uint32_t>(m_nMediaMeterLeft);
    *puiRight = static_cast<std::uint32_t>(m_nMediaMeterRight);
    return 1;
}

int CPlayCardMainFunc::CapturedStreamGetAudioVolumn(std::uint32_t* puiLeft,
                                                    std::uint32_t* puiRight) {
    if (puiLeft == nullptr || puiRight == nullptr) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csMeters);
    *puiLeft = static_cast<std::uint32_t>(m_nCapturedMeterLeft);
    *puiRight = static_cast<std::uint32_t>(m_nCapturedMeterRight);
    return 1;
}

int CPlayCardMainFunc::SetAudioPlayBackMode(std::uint32_t uiMode, std::uint32_t uiSource) {
    // Mode must be 0..2, and the source is checked only in mode 2: (2, 3) is refused, while (1, 7)
    // is accepted and its source ignored.
    if (uiMode > 2 || (uiMode == 2 && uiSource > 2)) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csSettings);
    // Outside mode 2 the sub-mode keeps its earlier value.
    if (uiMode == 2) {
        m_nAudioPlaybackSubMode = static_cast<int>(uiSource);
    }
    m_nAudioPlaybackMode = static_cast<int>(uiMode);
    return 1;
}

// ---- output size and background ----

int CPlayCardMainFunc::SetOutputFrameSize(std::uint32_t uiFormat) {
    os::CriticalSectionLock lock(&m_csSettings);
    // Only the low four bits choose the size: 0x15 gives 5, so 1280 x 720. Any other value gives
    // 720 wide, 576 high when m_nVideoMode is 1 and 480 otherwise.
    switch (uiFormat & 0xF) {
    case 5:
        m_nOutputWidth = 1280;
        m_nOutputHeight = 720;
        break;
    case 6:
        m_nOutputWidth = 1920;
        m_nOutputHeight = 1080;
        break;
    default:
        m_nOutputWidth = 720;
        m_nOutputHeight = m_nVideoMode == 1 ? 576 : 480;
        break;
    }
    return 1;
}

// The caller's pixels must cover the current output size at 4 bytes each. They are converted to
// YUY2 at 2 bytes per pixel: for 1280 x 720 the source stride is 5120 and the destination stride
// 2560.
int CPlayCardMainFunc::MediaSetBackgroundPicture(const std::uint32_t* puiPixels) {
    if (puiPixels == nullptr || m_pBackground == nullptr) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csSettings);
    const int w = m_nOutputWidth;
    const int h = m_nOutputHeight;
    // Sizes outside 2..kMaxOutputWidth by 1..kMaxOutputHeight are refused before any conversion.
    // YUY2 packs pixels in pairs, so a width of at least 2 keeps one pair.
    if (w < 2 || h < 1 || w > kMaxOutputWidth || h > kMaxOutputHeight) {
        return 0;
    }
    if (!CMediaBufferOps().ConvertBgraToYuy2(reinterpret_cast<const std::uint8_t*>(puiPixels),
                                             w * 4, m_pBackground, w * 2, w, h)) {
        return 0;
    }
    // The background size changes only after a successful conversion; a failed one returns 0 and
    // keeps the old size.
    m_nBackgroundWidth = w;
    m_nBackgroundHeight = h;
    return 1;
}

// ---- forwarders to the play-channel controller ----

#define VX_CONTROLLER_FORWARD(Operation, ControllerOperation)                                      \
    int CPlayCardMainFunc::Operation(std::uint32_t uiValue) {                                      \
        return m_pMediaPlayer == nullptr                                                           \
                   ? 0                                                                             \
                   : m_pMediaPlayer->ControllerOperation(static_cast<int>(uiValue));               \
    }

// Each forwarder returns 0 without a controller and otherwise returns the controller's own result.
// The value is cast to int unchecked, and m_csSettings is not taken.
VX_CONTROLLER_FORWARD(MediaSetAudioVolumn, SetCurrentVolumn)
VX_CONTROLLER_FORWARD(MediaSetAudioChannel, SetCurrentAudioChannel)
VX_CONTROLLER_FORWARD(MediaNextSetAudioVolumn, SetNextVolumn)
VX_CONTROLLER_FORWARD(MediaNextSetAudioChannel, SetNextAudioChannel)
VX_CONTROLLER_FORWARD(MediaSetContrast, SetCurrentContrast)
VX_CONTROLLER_FORWARD(MediaSetBrightness, SetCurrentBrightness)
VX_CONTROLLER_FORWARD(MediaSetHue, SetCurrentHue)
VX_CONTROLLER_FORWARD(MediaSetSaturation, SetCurrentSaturation)
VX_CONTROLLER_FORWARD(MediaNextSetContrast, SetNextContrast)
VX_CONTROLLER_FORWARD(MediaNextSetBrightness, SetNextBrightness)
VX_CONTROLLER_FORWARD(MediaNextSetHue, SetNextHue)
VX_CONTROLLER_FORWARD(MediaNextSetSaturation, SetNextSaturation)
VX_CONTROLLER_FORWARD(MediaNextSetDemultiplexerNumber, SetNextDemultiplexerNumber)

#undef VX_CONTROLLER_FORWARD

int CPlayCardMainFunc::MediaNextSetMosaicRectangles(const MosaicRectangle* pRectangles,
                                                    std::uint32_t uiCount) {
    // The next channel's list goes to the controller unchecked, unlike the current list, which
    // MediaSetMosaicRectangles validates and stores here.
    return m_pMediaPlayer == nullptr
               ? 0
               : m_pMediaPlayer->SetNextMosaicRectangles(pRectangles, static_cast<int>(uiCount));
}

// ---- DVE windows ----
//
// A media or next-channel window that does not lie within the output is
// ignored with 1; a captured one is refused with 0. The media windows reach
// the channel's graph through the controller, so without one they fail and
// change nothing.

int CPlayCardMainFunc::SetMediaDveWindow(bool bReady, os::RECT* prcTarget, os::RECT* prcAlso,
                                         int (IMediaPlayer::*forward)(int, int, int, int),
                                         std::uint32_t uiX, std::uint32_t uiY,
                                         std::uint32_t uiWidth, std::uint32_t uiHeight) {
    // Not ready returns 0 before the lock, and the stored rectangle is left as it was.
    if (!bReady) {
        return 0;
    }
    {
        // The lock covers only the check and the store; it is left before the controller is
        // called, so the controller never runs under m_csSettings.
        os::CriticalSectionLock lock(&m_csSettings);
        if (!WithinLimit(uiX, uiY, uiWidth, uiHeight, m_nOutputWidth, m_nOutputHeight)) {
            return 1;
        }
        *prcTarget = WindowRect(uiX, uiY, uiWidth, uiHeight);
        // Only the current destination passes a second rectangle; it is m_rcNextDest.
        if (prcAlso != nullptr) {
            *prcAlso = *prcTarget;
        }
    }
    // The stored rectangle is already updated when the controller is called, so a controller call
    // that fails still leaves it changed. Its result is what this returns.
    return (m_pMediaPlayer.get()->*forward)(static_cast<int>(uiX), static_cast<int>(uiY),
                                            static_cast<int>(uiWidth), static_cast<int>(uiHeight));
}

// A destination set on the current channel holds for the next one too.
int CPlayCardMainFunc::MediaSetDveDestWindow(std::uint32_t uiX, std::uint32_t uiY,
                                             std::uint32_t uiWidth, std::uint32_t uiHeight) {
    return SetMediaDveWindow(m_pMediaPlayer != nullptr, &m_rcMediaDest, &m_rcNextDest,
                             &IMediaPlayer::SetCurrentDveDestWindow, uiX, uiY, uiWidth, uiHeight);
}

int CPlayCardMainFunc::MediaSetDveSourceWindow(std::uint32_t uiX, std::uint32_t uiY,
                                               std::uint32_t uiWidth, std::uint32_t uiHeight) {
    // A source window needs the current channel to be opened, while a destination needs only the
    // controller.
    return SetMediaDveWindow(m_pMediaPlayer != nullptr && m_pMediaPlayer->IsCurrentOpened(),
                             &m_rcMediaSource, nullptr, &IMediaPlayer::SetCurrentDveSourceWindow,
                             uiX, uiY, uiWidth, uiHeight);
}

int CPlayCardMainFunc::MediaNextSetDveDestWindow(std::uint32_t uiX, std::uint32_t uiY,
                                                 std::uint32_t uiWidth, std::uint32_t uiHeight) {
    return SetMediaDveWindow(m_pMediaPlayer != nullptr, &m_rcNextDest, nullptr,
                             &IMediaPlayer::SetNextDveDestWindow, uiX, uiY, uiWidth, uiHeight);
}

int CPlayCardMainFunc::MediaNextSetDveSourceWindow(std::uint32_t uiX, std::uint32_t uiY,
                                                   std::uint32_t uiWidth, std::uint32_t uiHeight) {
    // Likewise the next source needs the next channel to be opened.
    return SetMediaDveWindow(m_pMediaPlayer != nullptr && m_pMediaPlayer->IsNextOpened(),
                             &m_rcNextSource, nullptr, &IMediaPlayer::SetNextDveSourceWindow, uiX,
                             uiY, uiWidth, uiHeight);
}

int CPlayCardMainFunc::CapturedStreamSetDveDestWindow(std::uint32_t uiX, std::uint32_t uiY,
                                                      std::uint32_t uiWidth,
                                                      std::uint32_t uiHeight) {
    // The destination lies in the output picture, whatever the captured size.
    os::CriticalSectionLock lock(&m_csSettings);
    // WithinPicture is used, so the window must also start inside the output: with a 1920 x 1080
    // output, x = 1920 and width 0 is refused with 0, where a media window would be ignored with
    // 1.
    if (!WithinPicture(uiX, uiY, uiWidth, uiHeight, m_nOutputWidth, m_nOutputHeight)) {
        return 0;
    }
    m_rcCapturedDest = WindowRect(uiX, uiY, uiWidth, uiHeight);
    return 1;
}

int CPlayCardMainFunc::CapturedStreamSetDveSourceWindow(std::uint32_t uiX, std::uint32_t uiY,
                                                        std::uint32_t uiWidth,
                                                        std::uint32_t uiHeight) {
    os::CriticalSectionLock lock(&m_csSettings);
    // All zeros resets the source to the whole captured picture: with 720 x 576 captured it
    // becomes {0, 0, 720, 576}.
    if (uiX == 0 && uiY == 0 && uiWidth == 0 && uiHeight == 0) {
        m_rcCapturedSource = os::RECT{0, 0, m_nCapturedWidth, m_nCapturedHeight};
        return 1;
    }
    // The source is checked against the captured size, not the output size.
    if (!WithinPicture(uiX, uiY, uiWidth, uiHeight, m_nCapturedWidth, m_nCapturedHeight)) {
        return 0;
    }
    m_rcCapturedSource = WindowRect(uiX, uiY, uiWidth, uiHeight);
    return 1;
}

// ---- media mosaic ----

int CPlayCardMainFunc::MediaSetMosaicRectangles(const MosaicRectangle* pRectangles,
                                                std::uint32_t uiCount) {
    // Too many records, or a null list with a nonzero count, is refused before anything changes. A
    // null list with count 0 passes and clears the mosaic.
    if (uiCount > kMaxMosaicRectangles || (pRectangles == nullptr && uiCount != 0)) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csSettings);
    // 64-bit arithmetic keeps x + width - 1 from overflowing for any 32-bit record values.
    const std::int64_t W = m_nOutputWidth;
    const std::int64_t H = m_nOutputHeight;
    // The new list replaces the old one; a failing record ends it, the
    // records before it stay in force.
    MosaicRect areas[kMaxMosaicRectangles];
    int count = 0;
    int result = 1;
    for (std::uint32_t i = 0; i < uiCount; ++i) {
        const MosaicRectangle& r = pRectangles[i];
        const std::int64_t x = r.nX;
        const std::int64_t y = r.nY;
        const std::int64_t width = r.nWidth;
        const std::int64_t height = r.nHeight;
        // Each record must be at least 2 x 2 and end inside the output: with W = 720, x = 700,
        // width = 20 ends at 719 and passes; width 21 ends at 720 and fails.
        if (r.nLevel < 0 || r.nLevel > 255 || x < 0 || y < 0 || width < 2 || height < 2 ||
            x + width - 1 >= W || y + height - 1 >= H) {
            result = 0;
            break;
        }
        // level x 100 / 255, truncated; at least 1.
        int block = static_cast<int>(r.nLevel * 0.39215687);
        if (block == 0 || r.nLevel == 0) {
            block = 1;
        }
        // The block must be smaller than each side: level 255, block 100, needs width and height
        // of at least 101.
        if (block > width - 1 || block > height - 1 || block > W || block > H) {
            result = 0;
            break;
        }
        // Stored as inclusive top, bottom, left and right, then the block size for both
        // directions.
        areas[count++] = MosaicRect{static_cast<std::int32_t>(y),
                                    static_cast<std::int32_t>(y + height - 1),
                                    static_cast<std::int32_t>(x),
                                    static_cast<std::int32_t>(x + width - 1),
                                    block,
                                    block};
    }
    std::copy(areas, areas + count, m_aMosaic);
    m_nMosaicCount = count;
    return result;
}

// ---- video source ----

int CPlayCardMainFunc::SetVideoSource(std::uint32_t uiSource, const std::string& strDeviceName) {
    // The current source and captured size are copied under the lock, to compare against and to
    // restore if the device fails.
    const int source = static_cast<int>(uiSource);
    int current = 0;
    int currentWidth = 0;
    int currentHeight = 0;
    {
        os::CriticalSectionLock lock(&m_csSettings);
        current = m_nVideoSource;
        currentWidth = m_nCapturedWidth;
        currentHeight = m_nCapturedHeight;
    }
    // Asking for the current source again does nothing and returns 1.
    if (source == current) {
        return 1;
    }

    // A source of 0 or more is a card input; a negative one is a capture device opened through the
    // controller.
    if (source >= 0) {
        // The card's inputs themselves are chosen by the board settings.
        if (current >= 0) {
            // Moving between two card inputs returns 1 and leaves m_nVideoSource as it was.
            return 1;
        }
        // The device is stopped and its queued pictures returned first; the new size and source
        // are set before card capture restarts.
        if (m_pMediaPlayer != nullptr) {
            m_pMediaPlayer->StopCaptureDevice();
        }
        ReturnFilledRecords(m_CapturedVideo);
        {
            os::CriticalSectionLock lock(&m_csSettings);
            // The card captures pictures of its standard.
            m_nCapturedWidth = 720;
            m_nCapturedHeight = m_nVideoMode == 1 ? 576 : 480;
            m_nVideoSource = source;
        }
        StartVideoCapture(0);
        return 1;
    }

    // Simulation or no controller refuses a device source with 0, before anything is stopped or
    // changed.
    if (m_bSimulation || m_pMediaPlayer == nullptr) {
        return 0;
    }
    // Card capture stops, and the controller's play start time is taken from the output clock
    // before the device queue is emptied.
    StopVideoCapture(0);
    std::int64_t rtNow = 0;
    OutputClock(&rtNow);
    m_pMediaPlayer->SetPlayStartTime(rtNow);
    ReturnFilledRecords(m_DeviceVideo);
    int width = 0;
    int height = 0;
    {
        os::CriticalSectionLock lock(&m_csSettings);
        m_nVideoSource = source;
        // Only the low four bits choose the size. Source -11 is 0xFFFFFFF5 here, so 5 gives 1280 x
        // 720; other values keep the current captured size.
        switch (uiSource & 0xF) {
        case 5:
            m_nCapturedWidth = 1280;
            m_nCapturedHeight = 720;
            break;
        case 6:
            m_nCapturedWidth = 1920;
            m_nCapturedHeight = 1080;
            break;
        default:
            break;
        }
        width = m_nCapturedWidth;
        height = m_nCapturedHeight;
    }
    // The device opens at the chosen size; on success the new source stays and this returns 1.
    if (m_pMediaPlayer->OpenCaptureDevice(strDeviceName.c_str(), width, height)) {
        return 1;
    }

    // The device did not open: the captured layer goes back to what it was.
    theLogFile.WriteLog("card %d video source %d: capture device \"%s\" does not open",
                        m_nCardNumber, source, strDeviceName.c_str());
    {
        os::CriticalSectionLock lock(&m_csSettings);
        m_nVideoSource = current;
        m_nCapturedWidth = currentWidth;
        m_nCapturedHeight = currentHeight;
    }
    // Card capture was stopped above, so it restarts only when the restored source is a card
    // input.
    if (current >= 0) {
        StartVideoCapture(0);
    }
    return 0;
}
