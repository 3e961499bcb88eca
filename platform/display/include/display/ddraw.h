// Display layer: the off-screen surface interface that the preview windows
// and the level bars draw through, on Linux.
//
// One DirectDraw object makes surfaces: the primary surface stands for the
// whole screen (it has no pixels of its own; a blit onto it lands in the
// window of the clipper attached to it, at screen coordinates), and
// off-screen plain surfaces hold a picture in packed 4:2:2 ("YUY2") or in the
// display's 32-bit format (B, G, R, X in memory). Blits convert 4:2:2 with
// the studio-range BT.601 matrix and stretch in software. Every object is
// reference counted on IUnknown and may be used from any thread; one surface
// is meant to be used by one thread at a time, as on the original platform.
//
// Tests inject faults through SetDirectDrawFaults and LoseAllSurfaces.
#pragma once

#include "com/unknwn.h"
#include "display/display.h"

namespace display {

// ---- results ----
inline constexpr HRESULT MakeDdError(unsigned code) {
    return MAKE_HRESULT(SEVERITY_ERROR, 0x876, code);
}
inline constexpr HRESULT DD_OK = 0;
inline constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT DDERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT DDERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT DDERR_INVALIDPIXELFORMAT = MakeDdError(145);
inline constexpr HRESULT DDERR_NOCLIPLIST = MakeDdError(205);
inline constexpr HRESULT DDERR_NOTLOCKED = MakeDdError(584);
inline constexpr HRESULT DDERR_SURFACEBUSY = MakeDdError(430);
inline constexpr HRESULT DDERR_SURFACELOST = MakeDdError(450);
inline constexpr HRESULT DDERR_INVALIDOBJECT = MakeDdError(130);

// ---- flags ----
inline constexpr DWORD DDSCL_NORMAL = 0x00000008;

inline constexpr DWORD DDSD_CAPS = 0x00000001;
inline constexpr DWORD DDSD_HEIGHT = 0x00000002;
inline constexpr DWORD DDSD_WIDTH = 0x00000004;
inline constexpr DWORD DDSD_PITCH = 0x00000008;
inline constexpr DWORD DDSD_PIXELFORMAT = 0x00001000;
inline constexpr DWORD DDSD_LPSURFACE = 0x00000800;

inline constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x00000040;
inline constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x00000200;
inline constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x00000800;
inline constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x00004000;

inline constexpr DWORD DDPF_FOURCC = 0x00000004;
inline constexpr DWORD DDPF_RGB = 0x00000040;

inline constexpr DWORD DDLOCK_WAIT = 0x00000001;
inline constexpr DWORD DDLOCK_SURFACEMEMORYPTR = 0x00000000;
inline constexpr DWORD DDBLT_WAIT = 0x01000000;

inline constexpr DWORD MakeFourCc(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<unsigned char>(a)) |
           static_cast<DWORD>(static_cast<unsigned char>(b)) << 8 |
           static_cast<DWORD>(static_cast<unsigned char>(c)) << 16 |
           static_cast<DWORD>(static_cast<unsigned char>(d)) << 24;
}
inline constexpr DWORD FOURCC_YUY2 = MakeFourCc('Y', 'U', 'Y', '2');

// ---- records ----
struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    DWORD dwRGBBitCount;
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};

struct DDSCAPS2 {
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    DWORD dwCaps4;
};

// The surface description: what CreateSurface is asked for and what Lock
// hands back (lPitch and lpSurface).
struct DDSURFACEDESC2 {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    void* lpSurface;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS2 ddsCaps;
};

struct DDBLTFX {
    DWORD dwSize;
};

// ---- interfaces ----
// {593817A0-7DB3-11CF-A2DE-00AA00B93356}
DEFINE_GUID(IID_IDirectDrawClipper, 0x593817A0, 0x7DB3, 0x11CF, 0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9,
            0x33, 0x56);
// {06675A80-3B9B-11D2-B92F-00609797EA5B}
DEFINE_GUID(IID_IDirectDrawSurface7, 0x06675A80, 0x3B9B, 0x11D2, 0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97,
            0xEA, 0x5B);
// {15E65EC0-3B9C-11D2-B92F-00609797EA5B}
DEFINE_GUID(IID_IDirectDraw7, 0x15E65EC0, 0x3B9C, 0x11D2, 0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA,
            0x5B);

struct IDirectDrawClipper : public IUnknown {
    // Binds the clipper to a window: blits through it land in that window's
    // client area. dwFlags must be 0. DDERR_INVALIDPARAMS for a window the
    // layer does not know.
    virtual HRESULT SetHWnd(DWORD dwFlags, HWND hWnd) = 0;
    virtual HRESULT GetHWnd(HWND* phWnd) = 0;
};

struct IDirectDrawSurface7 : public IUnknown {
    // Hands out the surface memory in lpSurface and lPitch until Unlock.
    // rect must be null (the whole surface). The primary surface has no
    // memory of its own: DDERR_UNSUPPORTED. A lost surface: DDERR_SURFACELOST.
    virtual HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD dwFlags, HANDLE hEvent) = 0;
    virtual HRESULT Unlock(RECT* rect) = 0;
    // DD_OK, or DDERR_SURFACELOST while the surface is lost.
    virtual HRESULT IsLost() = 0;
    // Makes a lost surface usable again (its content is undefined).
    virtual HRESULT Restore() = 0;
    // Copies the source rectangle (null: the whole source) onto the
    // destination rectangle of this surface (null: the whole surface),
    // stretched. Onto the primary surface the destination is in screen
    // coordinates and the pixels land in the clipper's window, clipped to its
    // client area (DDERR_NOCLIPLIST without a clipper).
    virtual HRESULT Blt(RECT* destRect, IDirectDrawSurface7* source, RECT* sourceRect,
                        DWORD dwFlags, DDBLTFX* fx) = 0;
    virtual HRESULT SetClipper(IDirectDrawClipper* clipper) = 0;
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) = 0;
};

struct IDirectDraw7 : public IUnknown {
    // hWnd may be 0 with DDSCL_NORMAL.
    virtual HRESULT SetCooperativeLevel(HWND hWnd, DWORD dwFlags) = 0;
    // The primary surface (DDSCAPS_PRIMARYSURFACE) or an off-screen plain
    // surface (DDSCAPS_OFFSCREENPLAIN with width and height, in FOURCC YUY2
    // or 32-bit RGB, or the display's format when no pixel format is given).
    virtual HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface,
                                  IUnknown* outer) = 0;
    virtual HRESULT CreateClipper(DWORD dwFlags, IDirectDrawClipper** clipper, IUnknown* outer) = 0;
};

// Creates a DirectDraw object for the display (lpGuid must be null) and
// hands out its IDirectDraw7 interface (iid IID_IDirectDraw7).
HRESULT DirectDrawCreateEx(GUID* lpGuid, void** lplpDD, REFIID iid, IUnknown* outer);

// ---- window geometry ----
// The client rectangle of the window: (0, 0, width, height). 0 for an
// unknown window.
int GetClientRect(HWND hWnd, RECT* rect);
// Moves a point from the window's client coordinates to the screen's: an X11
// window adds its position on the root window; in-memory windows stand at
// (0, 0) of a screen of their own. 0 for an unknown window.
int ClientToScreen(HWND hWnd, POINT* point);

// ---- fault injection (tests) ----
struct DirectDrawFaults {
    int failCreations; // the next N DirectDrawCreateEx, CreateSurface or CreateClipper calls fail
    int failLocks;     // the next N locks fail (DDERR_SURFACEBUSY)
    int failBlits;     // the next N blits fail (DDERR_GENERIC)
    int failRestores;  // the next N restores fail (DDERR_SURFACELOST stays)
};
// Replaces the pending faults.
void SetDirectDrawFaults(const DirectDrawFaults& faults);
// The faults not yet used.
DirectDrawFaults GetDirectDrawFaults();
// Every surface alive now reports lost until it is restored.
void LoseAllSurfaces();
// Surfaces alive (for leak checks).
int LiveSurfaceCount();

} // namespace display
