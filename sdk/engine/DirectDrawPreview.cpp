/*
 * Shows a picture in a window by copying it into an off-screen work surface and blitting that onto
 * the screen's primary surface, clipped to the window. Create builds the object and both surfaces,
 * and SetWindow attaches the clipper and records the client rectangle that DrawFrame checks
 * against. DrawFrame handles each lost or failing surface either by restoring it or by calling
 * Recreate, which reruns Create and SetWindow with the stored window and type. A good blit resets
 * the recreation count, so only consecutive failures use up the limit.
 */
#include "engine/DirectDrawPreview.h"

#include "frameops/MediaBufferOps.h"

using namespace display;

namespace {

template <typename T> void ReleaseAndClear(T*& p) {
    // Nulling after release lets Destroy run any number of times.
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// More re-creations than this without a good blit give the surface up.
constexpr int kMaxRecreations = 10;

} // namespace

CDirectDrawPreview::~CDirectDrawPreview() {
    Destroy();
}

int CDirectDrawPreview::Create(int nType, int nWidth, int nHeight) {
    // Releasing first means a second Create does not leak the earlier surfaces.
    Destroy();
    m_nType = nType;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    // Type 1 drops the picture's border: a 720 x 576 picture gives a 704 x 568 surface.
    const int surfaceWidth = nType == 1 ? nWidth - 16 : nWidth;
    const int surfaceHeight = nType == 1 ? nHeight - 8 : nHeight;
    // Type and size are stored before this check, so Recreate retries with them even after a
    // rejected Create.
    if ((nType != 1 && nType != 2) || surfaceWidth <= 0 || surfaceHeight <= 0) {
        return 0;
    }
    // No window is given here; the window only enters through the clipper in SetWindow.
    if (DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&m_pDirectDraw), IID_IDirectDraw7,
                           nullptr) != DD_OK ||
        m_pDirectDraw->SetCooperativeLevel(0, DDSCL_NORMAL) != DD_OK) {
        Destroy();
        return 0;
    }
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (m_pDirectDraw->CreateSurface(&desc, &m_pPrimary, nullptr) != DD_OK) {
        Destroy();
        return 0;
    }
    // Reused for the work surface, so every field of the primary's description is cleared.
    desc = DDSURFACEDESC2{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    desc.dwWidth = static_cast<DWORD>(surfaceWidth);
    desc.dwHeight = static_cast<DWORD>(surfaceHeight);
    // Type 2 gives no pixel format and so takes the display's own.
    if (nType == 1) {
        desc.dwFlags |= DDSD_PIXELFORMAT;
        desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        desc.ddpfPixelFormat.dwFourCC = FOURCC_YUY2;
        desc.ddpfPixelFormat.dwRGBBitCount = 16;
    }
    if (m_pDirectDraw->CreateSurface(&desc, &m_pSurface, nullptr) != DD_OK) {
        Destroy();
        return 0;
    }
    m_bReady = 1;
    return 1;
}

int CDirectDrawPreview::Destroy() {
    ReleaseAndClear(m_pSurface);
    ReleaseAndClear(m_pPrimary);
    ReleaseAndClear(m_pDirectDraw);
    m_bReady = 0;
    return 1;
}

int CDirectDrawPreview::SetWindow(HWND hWnd) {
    if (m_pDirectDraw == nullptr || m_pPrimary == nullptr) {
        return 0;
    }
    IDirectDrawClipper* clipper = nullptr;
    if (m_pDirectDraw->CreateClipper(0, &clipper, nullptr) != DD_OK) {
        return 0;
    }
    const bool attached =
        clipper->SetHWnd(0, hWnd) == DD_OK && m_pPrimary->SetClipper(clipper) == DD_OK;
    clipper->Release(); // the primary surface keeps its own reference
    if (!attached) {
        return 0;
    }
    // The window is kept before the client rectangle is read, so a failure there still leaves it
    // for Recreate.
    m_hWnd = hWnd;
    RECT client{};
    if (!GetClientRect(hWnd, &client)) {
        return 0;
    }
    m_rcClient = client;
    return 1;
}

int CDirectDrawPreview::IsReady() const {
    return m_pDirectDraw != nullptr && m_pPrimary != nullptr && m_pSurface != nullptr &&
                   m_bReady != 0
               ? 1
               : 0;
}

int CDirectDrawPreview::Recreate(int nType, int nWidth, int nHeight) {
    // Refused once the count is 11: counts 0 to 10 pass, which gives 11 recreations in a row.
    if (m_nRecreateCount > kMaxRecreations) {
        m_bReady = 0;
        return 0;
    }
    if (Create(nType, nWidth, nHeight) && SetWindow(m_hWnd)) {
        // Only successful recreations are counted; DrawFrame resets the count after a good blit.
        ++m_nRecreateCount;
        return 1;
    }
    m_bReady = 0;
    return 0;
}

int CDirectDrawPreview::DrawFrame(const std::uint8_t* pPicture, int x, int y, int width,
                                  int height) {
    if (m_hWnd == 0 || pPicture == nullptr || !IsReady()) {
        return 0;
    }
    POINT origin{0, 0};
    if (!ClientToScreen(m_hWnd, &origin)) {
        return 0;
    }
    const long long cw = m_rcClient.right - m_rcClient.left;
    const long long ch = m_rcClient.bottom - m_rcClient.top;
    // Checked against the client size read at SetWindow; for example, with a client 800 wide, x
    // 100 with width 720 ends at 820 and is refused.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || !(x < cw) || !(y < ch) ||
        static_cast<long long>(x) + width > cw || static_cast<long long>(y) + height > ch) {
        return 0;
    }
    // The primary covers the whole screen, so the destination is moved into screen coordinates.
    RECT dest{origin.x + x, origin.y + y, origin.x + x + width, origin.y + y + height};

    if (m_pSurface->IsLost() == DDERR_SURFACELOST) {
        // After a restore this frame is skipped and 1 is returned; the next call draws.
        if (m_pSurface->Restore() != DD_OK) {
            return Recreate(m_nType, m_nWidth, m_nHeight);
        }
        return 1;
    }
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    if (m_pSurface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_SURFACEMEMORYPTR, nullptr) != DD_OK) {
        return Recreate(m_nType, m_nWidth, m_nHeight);
    }
    CMediaBufferOps ops;
    auto* surface = static_cast<std::uint8_t*>(desc.lpSurface);
    // For width 720 this reads from byte 1444 with a 1440-byte source stride, writing 1408 bytes
    // on each of 568 lines.
    if (m_nType == 1) {
        // Inside the picture's edges: from line 1, pixel 2.
        ops.DeinterlaceAverage(surface, pPicture + m_nWidth * 2 + 2 * 2, m_nWidth * 2, desc.lPitch,
                               (m_nWidth - 16) * 2, m_nHeight - 8);
    } else {
        // The 32-bit picture has a stride of four bytes per pixel; the destination follows the
        // surface pitch.
        ops.CopyLines(surface, desc.lPitch, pPicture, m_nWidth * 4, m_nWidth, m_nHeight);
    }
    if (m_pSurface->Unlock(nullptr) != DD_OK) {
        return Recreate(m_nType, m_nWidth, m_nHeight);
    }
    if (m_pPrimary->IsLost() == DDERR_SURFACELOST) {
        if (m_pPrimary->Restore() == DD_OK) {
            return 1;
        }
        return Recreate(m_nType, m_nWidth, m_nHeight);
    }
    // The work surface is stretched to the destination rectangle, so its size need not match width
    // x height.
    if (m_pPrimary->Blt(&dest, m_pSurface, nullptr, DDBLT_WAIT, nullptr) != DD_OK) {
        return Recreate(m_nType, m_nWidth, m_nHeight);
    }
    // Only a completed blit clears the recreation count.
    m_nRecreateCount = 0;
    return 1;
}
