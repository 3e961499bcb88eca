// The preview windows, the level bars and the snapshot of the output: the
// preview thread draws the output, captured and media pictures into the
// host's windows once per output frame, with the level bars and, on the
// output window, the safe-area margins; it also writes the snapshots the
// output thread takes.
#include "engine/PlayCardMainFunc.h"

#include "frameops/MediaBufferOps.h"
#include "hardware/base/LogFile.h"

#include "os/memory.h"
#include "os/thread.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// The window size is capped before it sizes the fallback buffers, so the largest window, 3000 x
// 2000, needs 12,000,000 bytes for the scaled picture and 24,000,000 bytes for the BGRA picture.
constexpr std::uint32_t kMaxPreviewWidth = 3000;
constexpr std::uint32_t kMaxPreviewHeight = 2000;
constexpr std::uint32_t kSafeMarginPattern = 0x408A988A;

display::HWND Handle(os::HWND hWnd) {
    return reinterpret_cast<display::HWND>(hWnd);
}

// The result must be released with os::_aligned_free, as every caller here does.
std::uint8_t* AllocateAligned(std::size_t bytes) {
    return static_cast<std::uint8_t*>(os::_aligned_malloc(bytes, 16));
}

// Values are written least significant byte first, as the bitmap header's fields require. For
// example, PutLe32 with 54 writes 36 00 00 00 in hex.
void PutLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// A picture of the card size (720 x 576, or 480 lines on a 525-line card).
int CardHeight(int videoMode) {
    // Any nonzero video mode gives 576 lines, and zero gives 480.
    return videoMode ? 576 : 480;
}

} // namespace

// ---- preview windows ----

int CPlayCardMainFunc::EnableVideoPreviewWindow(std::uint32_t uiWindowNumber) {
    // Window numbers are 0 to 2. Any other number is ignored, but the call still reports success.
    if (uiWindowNumber < 3) {
        os::CriticalSectionLock lock(&m_csPreviewWindow[uiWindowNumber]);
        m_bPreviewEnabled[uiWindowNumber] = 1;
    }
    return 1;
}

int CPlayCardMainFunc::DisableVideoPreviewWindow(std::uint32_t uiWindowNumber) {
    if (uiWindowNumber < 3) {
        os::CriticalSectionLock lock(&m_csPreviewWindow[uiWindowNumber]);
        m_bPreviewEnabled[uiWindowNumber] = 0;
    }
    return 1;
}

int CPlayCardMainFunc::VideoPreviewWindowSet(std::uint32_t uiWindowNumber, os::HWND hWindow,
                                             std::uint32_t uiX, std::uint32_t uiY,
                                             std::uint32_t uiWidth, std::uint32_t uiHeight) {
    // The size is clamped before the window number is checked, so an out-of-range window returns 1
    // without changing anything.
    if (uiWidth > kMaxPreviewWidth) {
        uiWidth = kMaxPreviewWidth;
    }
    if (uiHeight > kMaxPreviewHeight) {
        uiHeight = kMaxPreviewHeight;
    }
    if (uiWindowNumber >= 3) {
        return 1;
    }
    const int k = static_cast<int>(uiWindowNumber);
    os::CriticalSectionLock lock(&m_csPreviewWindow[k]);
    m_hPreviewWindow[k] = Handle(hWindow);
    m_nPreviewX[k] = static_cast<int>(uiX);
    m_nPreviewY[k] = static_cast<int>(uiY);
    m_nPreviewWidth[k] = static_cast<int>(uiWidth);
    m_nPreviewHeight[k] = static_cast<int>(uiHeight);
    // The fallback's pictures hold the window's picture, which may be far
    // larger than a card picture; they are made here, never while drawing.
    if (m_apGdiDeinterlaced[k] == nullptr) {
        // The deinterlaced picture holds a card picture, so it is allocated once per window and
        // never resized.
        m_apGdiDeinterlaced[k] = AllocateAligned(kCapturedPictureBytes);
    }
    const std::size_t pixels = std::size_t{uiWidth} * uiHeight;
    // The scaled and BGRA buffers only grow, so a smaller window reuses them. For 640 x 360, that
    // is 230,400 pixels: 460,800 bytes of YUY2 and 921,600 bytes of BGRA. If either allocation
    // fails, the capacity becomes 0, so DrawPreviewWindow skips the fallback and the next call
    // retries.
    if (pixels > m_nGdiPixels[k]) {
        os::_aligned_free(m_apGdiScaled[k]);
        os::_aligned_free(m_apGdiBgra[k]);
        m_apGdiScaled[k] = AllocateAligned(pixels * 2);
        m_apGdiBgra[k] = AllocateAligned(pixels * 4);
        m_nGdiPixels[k] = m_apGdiScaled[k] != nullptr && m_apGdiBgra[k] != nullptr ? pixels : 0;
    }
    // A window whose surface could not be made at Initial draws through the
    // fallback only.
    if (m_pPreviewSurface[k] != nullptr) {
        m_pPreviewSurface[k]->SetWindow(m_hPreviewWindow[k]);
    }
    return 1;
}

int CPlayCardMainFunc::EnableShowSafeMargins() {
    // No lock is taken; the preview thread reads this flag once per frame.
    m_bShowSafeMargins = 1;
    return 1;
}

int CPlayCardMainFunc::DisableShowSafeMargins() {
    m_bShowSafeMargins = 0;
    return 1;
}

// Windows that already have a surface are skipped, so a repeated call creates only the missing
// ones. Surfaces are sized to the card picture, 720 x 576 or 720 x 480.
void CPlayCardMainFunc::CreatePreviewSurfaces() {
    const int height = CardHeight(m_nVideoMode);
    for (int k = 0; k < 3; ++k) {
        os::CriticalSectionLock lock(&m_csPreviewWindow[k]);
        if (m_pPreviewSurface[k] != nullptr) {
            continue;
        }
        auto* surface = new CDirectDrawPreview();
        if (!surface->Create(1, 720, height)) {
            // This window draws through the fallback.
            delete surface;
            continue;
        }
        m_pPreviewSurface[k] = surface;
    }
}

void CPlayCardMainFunc::DeletePreviewObjects() {
    for (int k = 0; k < 3; ++k) {
        os::CriticalSectionLock lock(&m_csPreviewWindow[k]);
        // Each surface is deleted under its window's lock, the lock DrawPreviewWindow holds while
        // drawing, so a draw never uses a deleted surface.
        delete m_pPreviewSurface[k];
        m_pPreviewSurface[k] = nullptr;
    }
    {
        os::CriticalSectionLock lock(&m_csBars);
        for (int meter = 0; meter < 2; ++meter) {
            for (CVolumnShowBar* bar : {m_pMediaWindowBar[meter], m_pCapturedWindowBar[meter]}) {
                if (bar != nullptr) {
                    // Bar windows are closed here, but the bar objects themselves stay.
                    bar->CloseWindow();
                }
            }
        }
    }
    os::CriticalSectionLock lock(&m_csSettings);
    // The fade object is deleted under m_csSettings because the transition calls use it only while
    // holding that lock.
    delete m_pFadeEffect;
    m_pFadeEffect = nullptr;
}

void CPlayCardMainFunc::DrawPreviewWindow(int k, const std::uint8_t* pPicture, int W, int H) {
    // The window lock is held for the whole draw, so VideoPreviewWindowSet cannot swap the handle
    // or reallocate the fallback buffers midway.
    os::CriticalSectionLock lock(&m_csPreviewWindow[k]);
    const display::HWND hWnd = m_hPreviewWindow[k];
    if (!m_bPreviewEnabled[k] || hWnd == 0) {
        return;
    }
    const int x = m_nPreviewX[k];
    const int y = m_nPreviewY[k];
    const int w = m_nPreviewWidth[k];
    const int h = m_nPreviewHeight[k];
    CDirectDrawPreview* surface = m_pPreviewSurface[k];
    if (surface != nullptr && surface->IsReady()) {
        surface->DrawFrame(pPicture, x, y, w, h);
        return;
    }
    // The fallback runs only when the window's buffers are large enough for its w x h picture.
    // Windows smaller than 2 x 2 are not drawn.
    if (m_apGdiDeinterlaced[k] == nullptr || w < 2 || h < 2 ||
        std::size_t(w) * std::size_t(h) > m_nGdiPixels[k]) {
        return;
    }
    CMediaBufferOps ops;
    // Lines are averaged into the window's own buffer, and the shared picture passed in is only
    // read.
    ops.DeinterlaceAverage(m_apGdiDeinterlaced[k], pPicture, W * 2, W * 2, W * 2, H);
    // Only a trimmed area of the picture is scaled. For a 720 x 576 picture, the rectangle is {8,
    // 4, 704, 568}, which is 696 x 564 pixels.
    if (!ops.ResizeYuy2Frame(m_apGdiDeinterlaced[k], W, H, W * 2,
                             os::RECT{8, 4, 8 + W - 24, 4 + H - 12}, m_apGdiScaled[k], w * 2, w, h,
                             1, 2)) {
        return;
    }
    ops.ConvertYuy2ToBgra(m_apGdiScaled[k], w * 2, m_apGdiBgra[k], w * 4, w, h, 255);
    ops.DrawDibToWindow(hWnd, m_apGdiBgra[k], x, y, w, h);
}

int CPlayCardMainFunc::VideoPreviewThread() {
    const int W = 720;
    const int H = CardHeight(m_nVideoMode);
    // The work pictures are sized for 576 lines, so they fit either card height.
    const std::size_t bytes = std::size_t{720} * 576 * 2;
    std::uint8_t* work[2] = {AllocateAligned(bytes), AllocateAligned(bytes)};
    if (work[0] == nullptr || work[1] == nullptr) {
        theLogFile.WriteLog("card %d preview: no work pictures", m_nCardNumber);
        os::_aligned_free(work[0]);
        os::_aligned_free(work[1]);
        return WaitForStop(nullptr);
    }
    CMediaBufferOps ops;
    // The stop event is polled without waiting. The tick wait is bounded at 40 ms, so a missing
    // tick still lets the loop notice a stop request.
    while (os::WaitForSingleObject(m_hStopEvent, 0) == os::WAIT_TIMEOUT && !StopRequested()) {
        if (m_hFrameTick == nullptr ||
            os::WaitForSingleObject(m_hFrameTick, 40) != os::WAIT_OBJECT_0) {
            continue;
        }
        // Files are written on this thread, once per frame, so the thread that took the snapshot
        // never waits on disk input or output.
        WritePendingSnapshot();

        // Levels of the captured audio.
        std::uint32_t capturedLeft = 0;
        std::uint32_t capturedRight = 0;
        {
            // The levels are copied under their own lock and then used without it, so the audio
            // side is held only for the copy.
            os::CriticalSectionLock lock(&m_csCapturedLevels);
            capturedLeft = m_nCapturedLevelLeft;
            capturedRight = m_nCapturedLevelRight;
        }
        const int captured[2] = {static_cast<int>(capturedLeft), static_cast<int>(capturedRight)};
        for (int meter = 0; meter < 2; ++meter) {
            m_pCapturedFrameBar[meter]->SetLevel(captured[meter]);
        }
        {
            os::CriticalSectionLock lock(&m_csBars);
            for (int meter = 0; meter < 2; ++meter) {
                if (m_bCapturedWindowBarOn[meter]) {
                    m_pCapturedWindowBar[meter]->SetLevel(captured[meter]);
                    m_pCapturedWindowBar[meter]->DrawToWindow();
                }
            }
        }

        // Levels of the played audio: the media's or the captured input's as
        // the playback mode chooses them.
        int mediaMeters[2] = {};
        int capturedMeters[2] = {};
        {
            os::CriticalSectionLock lock(&m_csMeters);
            mediaMeters[0] = m_nMediaMeterLeft;
            mediaMeters[1] = m_nMediaMeterRight;
            capturedMeters[0] = m_nCapturedMeterLeft;
            capturedMeters[1] = m_nCapturedMeterRight;
        }
        int mode = 0;
        int subMode = 0;
        int mediaOn = 0;
        {
            os::CriticalSectionLock lock(&m_csSettings);
            mode = m_nAudioPlaybackMode;
            subMode = m_nAudioPlaybackSubMode;
            mediaOn = m_bMediaPlayback;
        }
        const int* played = nullptr;
        // In mode 1, media playback decides the source. In mode 2, sub-mode 2 shows the media
        // meters and sub-mode 1 the captured ones. For example, mode 2 with sub-mode 1 uses the
        // captured meters. Any other combination leaves the bars at their last level.
        if ((mode == 1 && mediaOn) || (mode == 2 && subMode == 2)) {
            played = mediaMeters;
        } else if ((mode == 1 && !mediaOn) || (mode == 2 && subMode == 1)) {
            played = capturedMeters;
        }
        if (played != nullptr) {
            for (int meter = 0; meter < 2; ++meter) {
                m_pMediaFrameBar[meter]->SetLevel(played[meter]);
                m_pMediaWindowBar[meter]->SetLevel(played[meter]);
            }
            os::CriticalSectionLock lock(&m_csBars);
            for (int meter = 0; meter < 2; ++meter) {
                if (m_bMediaWindowBarOn[meter]) {
                    m_pMediaWindowBar[meter]->DrawToWindow();
                }
            }
        }

        // Window state is read under the window's lock, so it pairs with the setters above.
        const auto shown = [this](int k) {
            os::CriticalSectionLock lock(&m_csPreviewWindow[k]);
            return m_bPreviewEnabled[k] && m_hPreviewWindow[k] != 0;
        };
        const auto copyBuffer = [&](int k, std::uint8_t* to) {
            os::CriticalSectionLock lock(&m_csPreview[k]);
            // The copy is taken under the buffer's lock, and bars and margins are then drawn onto
            // the private copy, never onto the shared picture. A 480-line card copies 691,200
            // bytes.
            std::memcpy(to, m_apPreviewYuy2[k], std::size_t{720} * H * 2);
        };

        // Window 0: the output, with the played audio's bars and the margins.
        // A window not shown needs no copy of its picture.
        if (shown(0)) {
            copyBuffer(0, work[0]);
            {
                os::CriticalSectionLock lock(&m_csBars);
                for (int meter = 0; meter < 2; ++meter) {
                    // In simulation, the played audio's bars are drawn even when their frame
                    // display is off.
                    if (m_bMediaFrameBarOn[meter] || m_bSimulation) {
                        m_pMediaFrameBar[meter]->DrawToFrame(work[0], W * 2, W, H);
                    }
                }
            }
            if (m_bShowSafeMargins) {
                ops.DrawSafeMargins(work[0], W, H, kSafeMarginPattern, 2, 7);
            }
            DrawPreviewWindow(0, work[0], W, H);
        }

        // Window 1: the captured input, with its bars.
        if (shown(1)) {
            copyBuffer(1, work[1]);
            {
                os::CriticalSectionLock lock(&m_csBars);
                for (int meter = 0; meter < 2; ++meter) {
                    if (m_bCapturedFrameBarOn[meter]) {
                        m_pCapturedFrameBar[meter]->DrawToFrame(work[1], W * 2, W, H);
                    }
                }
            }
            DrawPreviewWindow(1, work[1], W, H);
        }

        // Window 2: the media picture before it is layered.
        if (shown(2)) {
            // Window 1 has finished with work[1] by this point, so it is reused here.
            copyBuffer(2, work[1]);
            DrawPreviewWindow(2, work[1], W, H);
        }
    }
    // A snapshot taken in the last frames is still written.
    WritePendingSnapshot();
    os::_aligned_free(work[0]);
    os::_aligned_free(work[1]);
    return 0;
}

// ---- the bitmap file and the snapshot ----

int CPlayCardMainFunc::SaveFrameToBitmapFile(const char* pszFileName,
                                             const std::uint32_t* puiPixels, std::uint32_t uiWidth,
                                             std::uint32_t uiHeight) {
    if (pszFileName == nullptr || *pszFileName == '\0' || puiPixels == nullptr) {
        return 0;
    }
    // The sizes must give a picture whose size fits the header's 32-bit
    // fields; anything else writes no file.
    const std::uint64_t imageBytes = std::uint64_t{uiWidth} * uiHeight * 4;
    // Each side is capped at 0x7FFFFFFF so that the height can be negated as a signed 32-bit
    // value.
    if (uiWidth == 0 || uiHeight == 0 || uiWidth > 0x7FFFFFFF || uiHeight > 0x7FFFFFFF ||
        imageBytes + 54 > 0xFFFFFFFFULL) {
        return 0;
    }
    // The header is 54 bytes: a 14-byte file header followed by a 40-byte info header. Compression
    // and the remaining fields stay zero.
    std::uint8_t header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    PutLe32(header + 2, static_cast<std::uint32_t>(imageBytes + 54));
    PutLe32(header + 10, 54);
    PutLe32(header + 14, 40);
    PutLe32(header + 18, uiWidth);
    // A negative height marks rows stored top first, which matches the order of the pixels passed
    // in.
    PutLe32(header + 22, static_cast<std::uint32_t>(-static_cast<std::int32_t>(uiHeight)));
    PutLe16(header + 26, 1);
    PutLe16(header + 28, 32);
    // Any existing file of that name is truncated.
    std::FILE* file = std::fopen(pszFileName, "w+b");
    if (file == nullptr) {
        theLogFile.WriteLog("card %d bitmap %s cannot be created", m_nCardNumber, pszFileName);
        return 0;
    }
    const bool written = std::fwrite(header, 1, sizeof(header), file) == sizeof(header) &&
                         std::fwrite(puiPixels, 1, imageBytes, file) == imageBytes;
    // The file is closed even after a short write, and a failed close also counts as a failure.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        theLogFile.WriteLog("card %d bitmap %s not written whole", m_nCardNumber, pszFileName);
        return 0;
    }
    return 1;
}

int CPlayCardMainFunc::RecorderPlaybackFrameToFile(const std::string& strFileName) {
    if (strFileName.empty()) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csSettings);
    // Only the request is recorded here; the next frame passed to TakeSnapshot is the one saved. A
    // second request made before then replaces the name.
    m_strSnapshotFileName = strFileName;
    m_bSnapshotRequest = 1;
    return 1;
}

void CPlayCardMainFunc::TakeSnapshot(const std::uint8_t* pPicture, int nWidth, int nHeight) {
    // The lock order is settings, then snapshot; WritePendingSnapshot takes only the snapshot
    // lock.
    os::CriticalSectionLock settings(&m_csSettings);
    if (!m_bSnapshotRequest) {
        return;
    }
    os::CriticalSectionLock lock(&m_csSnapshot);
    if (m_bSnapshotWriting || m_pSnapshotPixels == nullptr) {
        return; // the writer still has the last picture: the next frame is taken
    }
    // m_pSnapshotPixels must hold nWidth x nHeight x 4 bytes, which is 1,658,880 bytes for 720 x
    // 576.
    CMediaBufferOps().ConvertYuy2ToBgra(pPicture, nWidth * 2, m_pSnapshotPixels, nWidth * 4, nWidth,
                                        nHeight, 255);
    // The name is copied into its own field, so a new request can change m_strSnapshotFileName
    // without renaming the file being written.
    m_strSnapshotPending = m_strSnapshotFileName;
    m_nSnapshotWidth = nWidth;
    m_nSnapshotHeight = nHeight;
    m_bSnapshotPending = 1;
    m_bSnapshotRequest = 0;
}

void CPlayCardMainFunc::WritePendingSnapshot() {
    std::string name;
    int width = 0;
    int height = 0;
    {
        os::CriticalSectionLock lock(&m_csSnapshot);
        if (!m_bSnapshotPending) {
            return;
        }
        m_bSnapshotPending = 0;
        // The writing flag keeps TakeSnapshot from overwriting the pixels while the file is
        // written outside the lock. It is cleared only after the save.
        m_bSnapshotWriting = 1;
        name = m_strSnapshotPending;
        width = m_nSnapshotWidth;
        height = m_nSnapshotHeight;
    }
    SaveFrameToBitmapFile(name.c_str(), reinterpret_cast<const std::uint32_t*>(m_pSnapshotPixels),
                          static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    os::CriticalSectionLock lock(&m_csSnapshot);
    m_bSnapshotWriting = 0;
}

// ---- level bars ----

void CPlayCardMainFunc::SetUpPictureBars() {
    os::CriticalSectionLock lock(&m_csBars);
    for (int meter = 0; meter < 2; ++meter) {
        // By default, both meters, numbered 1 and 2, draw into the picture in mode 5 with no
        // window.
        m_pMediaFrameBar[meter]->SetShowBarWindow(meter + 1, 5, 0);
        m_pCapturedFrameBar[meter]->SetShowBarWindow(meter + 1, 5, 0);
        m_bMediaFrameBarOn[meter] = 1;
        m_bCapturedFrameBarOn[meter] = 1;
        m_bMediaWindowBarOn[meter] = 0;
        m_bCapturedWindowBarOn[meter] = 0;
    }
}

int CPlayCardMainFunc::SetShowBarMode(CVolumnShowBar* const* windowBars,
                                      CVolumnShowBar* const* frameBars, int* windowOn, int* frameOn,
                                      std::uint32_t uiMeter, std::uint32_t uiMode,
                                      display::HWND hWnd) {
    // Meters are numbered 1 and 2 and map to indexes 0 and 1.
    if (uiMeter < 1 || uiMeter > 2) {
        return 0;
    }
    const int m = static_cast<int>(uiMeter) - 1;
    os::CriticalSectionLock lock(&m_csBars);
    // For each meter, the window display and the frame display exclude each other. Modes 1 and 2
    // use a window, modes 5 and 6 draw into the frame, and mode 0 turns both off. Any other mode
    // returns 0 and leaves both flags unchanged.
    switch (uiMode) {
    case 1:
    case 2:
        // With no window handle, or a window the bar cannot use, the bar window is closed, both
        // displays are turned off and the call returns 0.
        if (hWnd != 0 && windowBars[m]->SetShowBarWindow(static_cast<int>(uiMeter),
                                                         static_cast<int>(uiMode), hWnd)) {
            windowOn[m] = 1;
            frameOn[m] = 0;
            return 1;
        }
        windowBars[m]->CloseWindow();
        windowOn[m] = 0;
        frameOn[m] = 0;
        return 0;
    case 0:
        windowOn[m] = 0;
        frameOn[m] = 0;
        return 1;
    case 5:
    case 6:
        frameBars[m]->SetShowBarMode(static_cast<int>(uiMode));
        frameOn[m] = 1;
        windowOn[m] = 0;
        return 1;
    default:
        return 0;
    }
}

int CPlayCardMainFunc::MediaSetVolumnShowBarMode(std::uint32_t uiVolumnChannel,
                                                 std::uint32_t uiShowMode, os::HWND hWindow) {
    // Media bars and captured bars share one routine, and they differ only in which arrays are
    // passed.
    return SetShowBarMode(m_pMediaWindowBar, m_pMediaFrameBar, m_bMediaWindowBarOn,
                          m_bMediaFrameBarOn, uiVolumnChannel, uiShowMode, Handle(hWindow));
}

int CPlayCardMainFunc::CapturedStreamSetVolumnShowBarMode(std::uint32_t uiVolumnChannel,
                                                          std::uint32_t uiShowMode,
                                                          os::HWND hWindow) {
    return SetShowBarMode(m_pCapturedWindowBar, m_pCapturedFrameBar, m_bCapturedWindowBarOn,
                          m_bCapturedFrameBarOn, uiVolumnChannel, uiShowMode, Handle(hWindow));
}
