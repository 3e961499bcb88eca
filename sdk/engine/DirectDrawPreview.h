// One preview surface: a picture of the engine drawn into a host's window
// through the display layer's surfaces. A picture is copied into an
// off-screen work surface and blitted, stretched, onto the primary surface
// clipped to the window. Lost or failing surfaces are restored or made anew,
// at most 11 times without a good blit in between; then the surface stays
// not ready and its owner draws through its fallback.
//
// Not locked: its owner serialises every call (a window's lock or a bar's).
#pragma once

#include "display/ddraw.h"

#include <cstdint>

class CDirectDrawPreview {
public:
    CDirectDrawPreview() = default;
    ~CDirectDrawPreview();
    CDirectDrawPreview(const CDirectDrawPreview&) = delete;
    CDirectDrawPreview& operator=(const CDirectDrawPreview&) = delete;

    // Releases what exists, then creates the DirectDraw object, the primary
    // surface and the work surface: type 1 packed 4:2:2 of (width - 16) x
    // (height - 8), type 2 32-bit of width x height. 1 when all exist.
    int Create(int nType, int nWidth, int nHeight);
    // Releases the surfaces and the object. Returns 1.
    int Destroy();
    // A clipper on the window, attached to the primary surface; keeps the
    // window and its client rectangle. 0 when a step fails.
    int SetWindow(display::HWND hWnd);
    int IsReady() const;
    // Create and SetWindow again with the kept window, counted; refused (not
    // ready, 0) once the count has passed 10.
    int Recreate(int nType, int nWidth, int nHeight);
    // Draws the picture (of the size given to Create) into the window's
    // client rectangle at (x, y), width x height. 1 when drawn, or when a
    // lost surface was restored (nothing drawn this time); 0 when the
    // rectangle does not fit the client area or the surfaces fail for good.
    int DrawFrame(const std::uint8_t* pPicture, int x, int y, int width, int height);

    display::IDirectDraw7* m_pDirectDraw = nullptr;
    display::IDirectDrawSurface7* m_pPrimary = nullptr;
    display::IDirectDrawSurface7* m_pSurface = nullptr;
    display::HWND m_hWnd = 0;
    int m_bReady = 0;
    int m_nRecreateCount = 0;
    int m_nType = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    display::RECT m_rcClient{};
};
