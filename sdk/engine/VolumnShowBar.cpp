/*
 * Renders an audio level bar as 32-bit pictures and draws it into a window or over a video
 * picture. The constructor allocates the pictures and renders the four picture-bar images at 8 x
 * 170 once; SetShowBarWindow renders the window images at the client size for types 1 and 2 and
 * records size, position and mode. Each drawing takes the oldest stored level through TakeLitRows,
 * and Compose builds the work picture from the unlit and lit images, split at the lit row count.
 * The work picture then goes to the preview surface, to a direct window draw, or onto the caller's
 * picture.
 */
#include "engine/VolumnShowBar.h"

#include "frameops/MediaBufferOps.h"

#include "os/memory.h"

#include <cstring>
#include <initializer_list>

namespace {

// Picture bar 8 x 170 = 1360 pixels and large bar 24 x 256 = 6144, both within the 15360 of each
// picture.
constexpr int kFrameBarWidth = 8;
constexpr int kFrameBarHeight = 170;
constexpr int kLargeBarWidth = 24;
constexpr int kLargeBarHeight = 256;
constexpr int kFrameBarRow = 405;

std::uint32_t* NewImage() {
    // 15360 * 4 = 61440 bytes, zeroed and 16-byte aligned; the destructor releases each with
    // _aligned_free.
    return static_cast<std::uint32_t*>(os::AllocateZeroedAligned(kBarImagePixels * 4, 16));
}

// B, G, R, A in memory.
constexpr std::uint32_t kUnlit[3] = {0xC0330000, 0xC0594C00, 0xC02D5900}; // red, yellow, green
constexpr std::uint32_t kLit[3] = {0xC0CC0000, 0xC0CCAD00, 0xC066CC00};

} // namespace

// Only the picture-bar images are rendered here; the window images stay zero until
// SetShowBarWindow renders them.
CVolumnShowBar::CVolumnShowBar() {
    os::InitializeCriticalSection(&m_cs);
    for (int o = 0; o < 2; ++o) {
        for (int l = 0; l < 2; ++l) {
            m_pWindowImage[o][l] = NewImage();
            m_pFrameImage[o][l] = NewImage();
        }
    }
    m_pWork = NewImage();
    for (int o = 0; o < 2; ++o) {
        for (int l = 0; l < 2; ++l) {
            RenderBarImages(m_pFrameImage[o][l], l, o, kFrameBarWidth, kFrameBarHeight);
        }
    }
}

CVolumnShowBar::~CVolumnShowBar() {
    m_Preview.Destroy();
    for (int o = 0; o < 2; ++o) {
        for (int l = 0; l < 2; ++l) {
            os::_aligned_free(m_pWindowImage[o][l]);
            os::_aligned_free(m_pFrameImage[o][l]);
        }
    }
    os::_aligned_free(m_pWork);
    os::DeleteCriticalSection(&m_cs);
}

// Example with height 170: s = 10 and used = 160. Rows 9, 10, 19, 20 and so on are skipped as
// gaps, rows above 160 stay blank, and row 0 is never drawn. In orientation 0, redEnd = round(21)
// = 20 and yellowEnd = 20 + round(42) = 60, so rows 1 to 19 are red, 20 to 59 yellow and the rest
// green. In orientation 1, greenEnd = round(106) = 100 and yellowEnd = 140.
int CVolumnShowBar::RenderBarImages(std::uint32_t* pImage, int bLit, int nOrientation, int nWidth,
                                    int nHeight) {
    // The 16-row minimum keeps s at 1 or more, so the modulo by s below never divides by zero.
    if (pImage == nullptr || nWidth <= 0 || nHeight < 16 ||
        static_cast<long long>(nWidth) * nHeight > kBarImagePixels) {
        return 0;
    }
    const int s = nHeight / 16;
    // Snaps a zone length down to whole segments, but never below one segment.
    const auto round = [s](int length) { return length < s ? s : length - length % s; };
    const std::uint32_t* colours = bLit ? kLit : kUnlit;
    const int used = nHeight - nHeight % 16;
    CMediaBufferOps ops;
    // The whole image is cleared first, so skipped rows keep zero pixels.
    std::memset(pImage, 0, static_cast<std::size_t>(nWidth) * nHeight * 4);
    for (int i = 1; i < nHeight; ++i) {
        if ((i + 1) % s == 0 || i % s == 0 || i > used) {
            continue; // the gap rows around each segment boundary, and the rest
        }
        int zone = 0; // 0 red, 1 yellow, 2 green
        if (nOrientation == 0) {
            const int redEnd = round(2 * nHeight / 16);
            const int yellowEnd = redEnd + round(4 * nHeight / 16);
            zone = i < redEnd ? 0 : i < yellowEnd ? 1 : 2;
        } else {
            const int greenEnd = round(10 * nHeight / 16);
            const int yellowEnd = greenEnd + round(4 * nHeight / 16);
            zone = i < greenEnd ? 2 : i < yellowEnd ? 1 : 0;
        }
        ops.FillPattern(
            reinterpret_cast<std::uint8_t*>(pImage + static_cast<std::size_t>(i) * nWidth),
            colours[zone], nWidth);
    }
    return 1;
}

int CVolumnShowBar::SetShowBarWindow(int nType, int nMode, display::HWND hWnd) {
    os::CriticalSectionLock lock(&m_cs);
    if (nMode >= 0 && nMode <= 2) {
        display::RECT client{};
        if (hWnd == 0 || !display::GetClientRect(hWnd, &client)) {
            return 0;
        }
        int width = client.right - client.left;
        int height = client.bottom - client.top;
        // No bar outgrows its pictures, whatever its type.
        if (width > kWindowBarMaxWidth) {
            width = kWindowBarMaxWidth;
        }
        if (height > kWindowBarMaxHeight) {
            height = kWindowBarMaxHeight;
        }
        // A segment needs a row at least.
        if (width <= 0 || height < kWindowBarMinHeight) {
            return 0;
        }
        if (nType == 1 || nType == 2) {
            for (int o = 0; o < 2; ++o) {
                for (int l = 0; l < 2; ++l) {
                    RenderBarImages(m_pWindowImage[o][l], l, o, width, height);
                }
            }
        }
        m_nBarWidth = width;
        m_nBarHeight = height;
        // When the surface cannot be made or attached it is destroyed, and DrawToWindow then draws
        // directly whenever the surface is not ready.
        if (!m_Preview.Create(2, width, height) || !m_Preview.SetWindow(hWnd)) {
            m_Preview.Destroy();
        }
        m_hWnd = hWnd;
    } else if (nType < 3) {
        m_nBarWidth = kFrameBarWidth;
        m_nBarHeight = kFrameBarHeight;
    } else {
        m_nBarWidth = kLargeBarWidth;
        m_nBarHeight = kLargeBarHeight;
    }
    // Only meter types get a position, x 16 or 32 at row 405; type 3 keeps the previous position,
    // initially 0, 0.
    if (nType == 1 || nType == 2) {
        m_nBarX = nType == 1 ? 16 : 32;
        m_nBarY = kFrameBarRow;
    }
    m_nBarType = nType;
    m_nShowMode = nMode;
    return 1;
}

int CVolumnShowBar::SetShowBarMode(int nMode) {
    os::CriticalSectionLock lock(&m_cs);
    if (nMode < 1 || nMode > 8) {
        return 0;
    }
    // Switching to a picture mode resets the size, which a window mode may have set to the client
    // area; switching to a window mode keeps the current size. No image is re-rendered here.
    if (nMode > 4) {
        m_nBarWidth = m_nBarType < 3 ? kFrameBarWidth : kLargeBarWidth;
        m_nBarHeight = m_nBarType < 3 ? kFrameBarHeight : kLargeBarHeight;
    }
    m_nShowMode = nMode;
    return 1;
}

int CVolumnShowBar::GetShowBarMode(int* pnMode) {
    os::CriticalSectionLock lock(&m_cs);
    if (pnMode != nullptr) {
        *pnMode = m_nShowMode;
    }
    return m_nShowMode != 0 ? 1 : 0;
}

int CVolumnShowBar::SetLevel(int nLevel) {
    os::CriticalSectionLock lock(&m_cs);
    // Clamps to 0 to 255 (300 gives 255, -5 gives 0) and overwrites the newest slot; several sets
    // between drawings keep only the last.
    m_nHistory[m_nWriteIndex] = nLevel > 255 ? 255 : (nLevel < 0 ? 0 : nLevel);
    return 1;
}

// Called under the lock by both draws. Slot 7 is read, then each slot moves up one. Slot 0 keeps
// its value, so without new sets the last level fills the history. With height 170 and level 128:
// 170 * 128 / 255 = 85 rows.
int CVolumnShowBar::TakeLitRows() {
    m_nLevel = m_nHistory[m_nReadIndex];
    for (int i = 7; i > 0; --i) {
        m_nHistory[i] = m_nHistory[i - 1];
    }
    // Integer arithmetic: a full level lights every row.
    return m_nBarHeight * m_nLevel / 255;
}

namespace {

// The work picture of a bar of w x h: lit rows from the lit image, the rest
// from the unlit, from the bottom (orientation 0) or the top (orientation 1).
int Compose(std::uint32_t* work, std::uint32_t* const images[2], int orientation, int w, int h,
            int lit) {
    CMediaBufferOps ops;
    auto* dst = reinterpret_cast<std::uint8_t*>(work);
    const auto* unlit = reinterpret_cast<const std::uint8_t*>(images[0]);
    const auto* lighted = reinterpret_cast<const std::uint8_t*>(images[1]);
    // Orientation 0: rows 0 to h - lit - 1 from the unlit image, the last lit rows from the lit
    // one; h = 170 and lit = 85 split at row 85.
    if (orientation == 0) {
        return ops.CopyTwoRectangles(dst, w, h, w * 4, unlit, w, h, w * 4,
                                     os::RECT{0, 0, w, h - lit}, 0, 0, lighted, w, h, w * 4,
                                     os::RECT{0, h - lit, w, h}, 0, h - lit);
    }
    return ops.CopyTwoRectangles(dst, w, h, w * 4, lighted, w, h, w * 4, os::RECT{0, 0, w, lit}, 0,
                                 0, unlit, w, h, w * 4, os::RECT{0, lit, w, h}, 0, lit);
}

} // namespace

int CVolumnShowBar::DrawToWindow() {
    os::CriticalSectionLock lock(&m_cs);
    if (m_hWnd == 0 || (m_nShowMode != 1 && m_nShowMode != 2)) {
        return 0;
    }
    const int orientation = m_nShowMode == 1 ? 0 : 1;
    // The history moves on even if composing then fails.
    const int lit = TakeLitRows();
    if (!Compose(m_pWork, m_pWindowImage[orientation], orientation, m_nBarWidth, m_nBarHeight,
                 lit)) {
        return 0;
    }
    const auto* work = reinterpret_cast<const std::uint8_t*>(m_pWork);
    if (m_Preview.IsReady()) {
        return m_Preview.DrawFrame(work, 0, 0, m_nBarWidth, m_nBarHeight);
    }
    return CMediaBufferOps().DrawDibToWindow(m_hWnd, work, 0, 0, m_nBarWidth, m_nBarHeight);
}

int CVolumnShowBar::DrawToFrame(std::uint8_t* pPicture, int nBytesPerLine, int nWidth,
                                int nHeight) {
    os::CriticalSectionLock lock(&m_cs);
    if (pPicture == nullptr || (m_nShowMode != 5 && m_nShowMode != 6)) {
        return 0;
    }
    // A size set by a window mode may exceed the work picture; this refuses it before composing.
    if (m_nBarWidth <= 0 || m_nBarHeight <= 0 ||
        static_cast<long long>(m_nBarWidth) * m_nBarHeight > kBarImagePixels) {
        return 0;
    }
    const int orientation = m_nShowMode == 5 ? 0 : 1;
    const int lit = TakeLitRows();
    if (!Compose(m_pWork, m_pFrameImage[orientation], orientation, m_nBarWidth, m_nBarHeight,
                 lit)) {
        return 0;
    }
    // The bar stays inside the picture: on a 480-line picture its usual row
    // would reach past the last line.
    int y = m_nBarY;
    // On a 480-line picture a 170-row bar at row 405 moves up to 480 - 170 - 1 = 309; on 576 lines
    // it stays at 405.
    if (y > nHeight - m_nBarHeight - 1) {
        y = nHeight - m_nBarHeight - 1;
    }
    if (y < 0 || m_nBarX < 0 || m_nBarX + m_nBarWidth > nWidth || nWidth < m_nBarWidth ||
        nHeight < m_nBarHeight) {
        return 0;
    }
    return CMediaBufferOps().OverlayBgra(reinterpret_cast<const std::uint8_t*>(m_pWork),
                                         m_nBarWidth, m_nBarHeight, m_nBarWidth * 4,
                                         os::RECT{0, 0, m_nBarWidth, m_nBarHeight}, pPicture,
                                         nBytesPerLine, nWidth, nHeight, m_nBarX, y);
}

// Only the surface goes; the window handle and the mode are kept.
int CVolumnShowBar::CloseWindow() {
    os::CriticalSectionLock lock(&m_cs);
    m_Preview.Destroy();
    return 1;
}
