// An audio level bar of 16 segments (green, yellow, red) for one channel,
// drawn into a host's window (modes 1 and 2) or laid over a preview picture
// (modes 5 and 6); 1 and 5 light it from the bottom, 2 and 6 from the top.
// A level shows on the eighth drawing after it was set: the bar keeps the
// last eight levels and each drawing takes the oldest.
//
// Every operation takes the bar's own lock; any thread.
#pragma once

#include "engine/DirectDrawPreview.h"

#include "os/sync.h"

#include <cstdint>

// Pixels of each of the bar's nine pictures.
inline constexpr int kBarImagePixels = 15360;
// The largest window bar: 32 x 480 pixels.
inline constexpr int kWindowBarMaxWidth = 32;
inline constexpr int kWindowBarMaxHeight = 480;
// A window bar needs a row per segment at least.
inline constexpr int kWindowBarMinHeight = 16;

class CVolumnShowBar {
public:
    CVolumnShowBar();
    ~CVolumnShowBar();
    CVolumnShowBar(const CVolumnShowBar&) = delete;
    CVolumnShowBar& operator=(const CVolumnShowBar&) = delete;

    // Type: meter 1 or 2 (3 the large picture bar). Window modes 0 to 2
    // need a window whose client area is 16 to any rows high (refused with 0
    // otherwise); the bar takes its size, at most 32 x 480, and draws through
    // a surface or, when that cannot be made, directly. Picture modes take
    // the picture bar size. 1 when set.
    int SetShowBarWindow(int nType, int nMode, display::HWND hWnd);
    // 1 to 8, else 0; modes above 4 take the picture bar size.
    int SetShowBarMode(int nMode);
    // The mode; 0 when it is 0.
    int GetShowBarMode(int* pnMode);
    // The newest level, 0 to 255 (above 255 counts as 255). Returns 1.
    int SetLevel(int nLevel);
    // Window modes 1 and 2: draws the bar at the oldest level; 0 without a
    // window or in another mode.
    int DrawToWindow();
    // Picture modes 5 and 6: lays the bar over a packed 4:2:2 picture of
    // width x height at its position, kept inside the picture; 0 for a null
    // picture, another mode or a bar that does not fit.
    int DrawToFrame(std::uint8_t* pPicture, int nBytesPerLine, int nWidth, int nHeight);
    // Destroys the window surface. Returns 1.
    int CloseWindow();
    // Renders one bar image of width x height (height / 16 rows a segment).
    int RenderBarImages(std::uint32_t* pImage, int bLit, int nOrientation, int nWidth, int nHeight);

    // Lit rows of the next drawing; moves the levels on.
    int TakeLitRows();

    os::CRITICAL_SECTION m_cs;
    int m_nShowMode = 1;
    int m_nLevel = 0;
    int m_nHistory[8] = {};
    int m_nWriteIndex = 0;
    int m_nReadIndex = 7;
    int m_nBarWidth = 0;
    int m_nBarHeight = 0;
    int m_nBarType = 0;
    int m_nBarX = 0;
    int m_nBarY = 0;
    CDirectDrawPreview m_Preview;
    display::HWND m_hWnd = 0;
    // Window bar unlit and lit in orientations 0 and 1, picture bar likewise,
    // and the work picture.
    std::uint32_t* m_pWindowImage[2][2] = {}; // [orientation][lit]
    std::uint32_t* m_pFrameImage[2][2] = {};
    std::uint32_t* m_pWork = nullptr;
};
