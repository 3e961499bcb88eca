// Display layer: what the system's preview code asks of the window system's
// drawing interface, on Linux.
//
// A window handle (HWND) is an integer naming either an in-memory window,
// created here for tests and headless runs and whose pixels can be read back,
// or an X11 window that a host program hands over as it is: the window id
// that Xlib, Qt's winId() or GTK give. X11 ids fit in 29 bits, so in-memory
// windows take handles from kFirstMemoryWindow up, which no X11 id reaches.
// In-memory handles are never reused: a closed or unknown handle fails
// cleanly. Every function may be called from any thread.
#pragma once

#include "os/gdi_types.h"

#include <cstdint>
#include <vector>

namespace display {

using os::BYTE;
using os::DWORD;
using os::LONG;
using os::UINT;
using os::WORD;

// A window handle; 0 names no window.
using HWND = std::uintptr_t;

// The largest X11 window id (resource ids have 29 bits).
inline constexpr HWND kLastX11Window = 0x1FFFFFFF;
// The first handle of an in-memory window.
inline constexpr HWND kFirstMemoryWindow = HWND{1} << 32;

// A device context handle; null names none. Never dereferenced by callers.
struct DeviceContextTag;
using HDC = DeviceContextTag*;

// The picture records are the OS layer's, shared with the graph layer and the frame records.
using os::BI_RGB;
using os::BITMAPINFO;
using os::BITMAPINFOHEADER;
using os::POINT;
using os::RECT;
using os::RGBQUAD;

inline constexpr UINT DIB_RGB_COLORS = 0;

// A device context for drawing into the window's client area; null when the
// handle names no window (an X11 id is looked up on the display named by
// $DISPLAY the first time it is met). Release it with ReleaseDC.
HDC GetDC(HWND hWnd);

// Releases a device context obtained from GetDC for the same window.
// Returns 1, or 0 when the pair is not a live device context.
int ReleaseDC(HWND hWnd, HDC hDC);

// Draws a 32-bit uncompressed picture (bits, described by the header of
// bmi) into the client area: the picture's pixels from (xSrc, ySrc), counted
// from its top-left corner whatever its row order, go to (xDest, yDest),
// width x height of them, clipped to the picture and the client area. The
// fourth byte of each pixel is ignored. Only whole pictures are supported as
// scan bands (uStartScan 0, cLines at least the rows drawn, and for a
// bottom-up picture at least its height). Returns the
// number of scan lines given (cLines), or 0 when the context, the picture or
// its description is invalid or the window is gone.
int SetDIBitsToDevice(HDC hDC, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT uStartScan, UINT cLines, const void* bits, const BITMAPINFO* bmi,
                      UINT colorUse);

// Creates an in-memory window with a client area of width x height pixels,
// cleared to black. Returns 0 when a size is below 1 or above 16384.
HWND CreateMemoryWindow(int width, int height);

// Checks that an X11 window id names a window on the display named by
// $DISPLAY and returns it as its handle (the id itself); 0 when no display
// can be opened or the window does not exist. Handing the id to any function
// of the layer does the same on first use, so a caller needs this only to
// learn early whether the window is there. The X window stays the host's.
HWND AttachX11Window(unsigned long xWindow);

// Forgets a handle: an in-memory window is freed, an X11 window is left to
// its owner. Device contexts of the window stop working. Returns 1, or 0 for
// an unknown handle.
int CloseWindowHandle(HWND hWnd);

// Copies an in-memory window's client area: width x height pixels, top row
// first, 4 bytes each (blue, green, red, and 0). Returns 1, or 0 when the
// handle names no in-memory window.
int ReadMemoryWindow(HWND hWnd, std::vector<BYTE>* pixels, int* width, int* height);

// The number of drawings an in-memory window has received (-1 for a handle
// that names no in-memory window), and a wait of up to timeoutMs until it
// has received at least `count`; 1 when it has, 0 otherwise. For tests that
// wait for another thread's drawing.
int MemoryWindowDrawCount(HWND hWnd);
int WaitMemoryWindowDrawCount(HWND hWnd, int count, int timeoutMs);

} // namespace display
