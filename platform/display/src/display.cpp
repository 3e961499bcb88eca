/*
 * Adapts a small handle-based window and device-context interface onto two kinds of window:
 * in-memory pixel buffers, and X11 windows named by their own id. Handles map to shared Window
 * records in g_windows, and device contexts map to window handles in g_deviceContexts.
 * SetDIBitsToDevice checks a 32-bit picture and clips it into a Span, then passes it to DrawMemory
 * or DrawX11Locked; internal::DrawTopDown does the same for a top-down picture. g_tableLock guards
 * the maps, g_xLock guards every Xlib call, and each window's pixelLock guards its buffer and draw
 * count; where the first two are nested, g_tableLock comes first.
 */
#include "display/display.h"

#include "internal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace display {
namespace {

// Upper bound for window sides, picture widths and draw sizes, so that 16384 * 16384 * 4 bytes
// still fits in an int and a size_t.
constexpr int kMaxWindowSide = 16384;

// One record per handle; isMemory chooses which group of fields is in use, and the other group
// stays at its defaults.
struct Window {
    bool isMemory = false;
    // In-memory windows: the client area, B G R 0 per pixel, top row first.
    std::mutex pixelLock;
    // Notified after every DrawMemory, so WaitMemoryWindowDrawCount can block until drawCount
    // reaches a target.
    std::condition_variable drawn;
    // Counts DrawMemory calls, including draws clipped away entirely; read and written only under
    // pixelLock.
    int drawCount = 0;
    int width = 0;
    int height = 0;
    // Always width * height * 4 bytes once CreateMemoryWindow has filled it.
    std::vector<BYTE> pixels;
    // X11 windows.
    ::Window xWindow = 0;
    // Created by OpenX11Window and freed by CloseWindowHandle; the X window itself is never
    // destroyed here.
    GC gc = nullptr;
};

// One region of destination pixels that a draw writes, after clipping.
// Wide enough that no clipping arithmetic on caller coordinates can overflow.
struct Span {
    // srcX and srcY count from the picture's top row, whatever order its rows are stored in.
    long long destX, destY, srcX, srcY, width, height;
};

// Guards g_windows, g_deviceContexts, g_nextWindow and g_nextContext.
std::mutex g_tableLock;
// Never destroyed: windows met by id stay known (with their X resources)
// until the process ends, also while other statics are torn down.
std::unordered_map<HWND, std::shared_ptr<Window>>& g_windows =
    *new std::unordered_map<HWND, std::shared_ptr<Window>>;
// Maps each value GetDC handed out to its window; one window may have several contexts.
std::unordered_map<std::uintptr_t, HWND>& g_deviceContexts =
    *new std::unordered_map<std::uintptr_t, HWND>;
// In-memory window handles grow from above every X11 window id and are never
// handed out twice.
HWND g_nextWindow = kFirstMemoryWindow;
// Increments on each GetDC, so a context value is never issued twice.
std::uintptr_t g_nextContext = 0x100;

// Takes the next handle and stores the record under a single lock, so two creators never receive
// the same handle.
HWND AddMemoryWindow(std::shared_ptr<Window> window) {
    std::lock_guard<std::mutex> lock(g_tableLock);
    const HWND handle = g_nextWindow++;
    g_windows.emplace(handle, std::move(window));
    return handle;
}

// Declared ahead because FindWindow needs it and the X11 section comes later.
std::shared_ptr<Window> OpenX11Window(HWND xWindow);

// The window a handle names: a known window, or an X11 window id met for the
// first time, which is looked up on the display and kept.
std::shared_ptr<Window> FindWindow(HWND hWnd) {
    {
        // Scoped so the table lock is released before OpenX11Window runs; that function takes
        // g_tableLock itself, and std::mutex is not recursive.
        std::lock_guard<std::mutex> lock(g_tableLock);
        const auto it = g_windows.find(hWnd);
        if (it != g_windows.end()) {
            return it->second;
        }
    }
    // Handles above kLastX11Window belong to in-memory windows, so one missing from the table was
    // closed or never issued and is not looked up on the display.
    if (hWnd == 0 || hWnd > kLastX11Window) {
        return nullptr;
    }
    return OpenX11Window(hWnd);
}

// --- X11 -------------------------------------------------------------------
// Every Xlib call goes through g_xLock, so one connection serves all threads;
// errors are recorded instead of ending the process.

std::mutex g_xLock;
// Opened once and kept; g_xTried stops a failed open from being retried on every call.
Display* g_xDisplay = nullptr;
bool g_xTried = false;
// Written by RecordXError; callers set it to 0 before a request and check it after a reply or an
// XSync.
int g_xLastError = 0;

// The handler's return value is ignored by Xlib; recording the code lets a call fail instead of
// the process exiting.
int RecordXError(Display*, XErrorEvent* event) {
    g_xLastError = event->error_code;
    return 0;
}

// The caller must hold g_xLock. The handler is installed before the connection opens, so errors
// from the first requests are recorded too.
Display* XDisplayLocked() {
    if (!g_xTried) {
        g_xTried = true;
        XSetErrorHandler(&RecordXError);
        g_xDisplay = XOpenDisplay(nullptr);
    }
    return g_xDisplay;
}

// Position of the lowest set bit; a zero mask gives 0 because __builtin_ctzl is undefined for 0.
int Shift(unsigned long mask) {
    return mask == 0 ? 0 : __builtin_ctzl(mask);
}

// Scales each 8-bit channel of a B G R X pixel to its mask's width and position. With a 5-bit red
// mask 0xF800: bits = 5, 255 >> 3 = 31, 31 << 11 = 0xF800.
unsigned long ToVisualPixel(const BYTE* bgrx, const XImage* image) {
    const auto place = [](unsigned long value, unsigned long mask) {
        const int bits = __builtin_popcountl(mask);
        const unsigned long scaled = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
        return (scaled << Shift(mask)) & mask;
    };
    return place(bgrx[2], image->red_mask) | place(bgrx[1], image->green_mask) |
           place(bgrx[0], image->blue_mask);
}

// The caller holds g_xLock. The window's current size is read on every draw, so right and bottom
// clipping follows resizes; the left and top edges must already be clipped.
bool DrawX11Locked(Window& window, const Span& span, const BYTE* topRow, long rowStride) {
    Display* dpy = XDisplayLocked();
    if (dpy == nullptr) {
        return false;
    }
    // Cleared so that only errors raised by this draw count.
    g_xLastError = 0;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(dpy, window.xWindow, &attributes) == 0 || g_xLastError != 0) {
        return false;
    }
    Span clipped = span;
    // On a window 300 wide, destX 280 with width 50 gives right = 300 and a clipped width of 20.
    const long long right = std::min<long long>(span.destX + span.width, attributes.width);
    const long long bottom = std::min<long long>(span.destY + span.height, attributes.height);
    clipped.width = right - span.destX;
    clipped.height = bottom - span.destY;
    if (clipped.width <= 0 || clipped.height <= 0) {
        // Nothing visible is a success, not an error.
        return true;
    }
    // Data is left null and allocated separately so XDestroyImage frees it; bytes_per_line 0 lets
    // Xlib compute the row size with 32-bit padding.
    XImage* image = XCreateImage(dpy, attributes.visual, static_cast<unsigned>(attributes.depth),
                                 ZPixmap, 0, nullptr, static_cast<unsigned>(clipped.width),
                                 static_cast<unsigned>(clipped.height), 32, 0);
    if (image == nullptr) {
        return false;
    }
    // calloc zeroes the padding bytes at the end of each row.
    image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image->bytes_per_line),
                                                 static_cast<std::size_t>(clipped.height)));
    if (image->data == nullptr) {
        XDestroyImage(image);
        return false;
    }
    // When the visual stores 32-bit little-endian pixels with these masks, its memory layout
    // matches B G R X and rows can be copied whole; any other visual goes pixel by pixel.
    const bool sameLayout = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                            image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                            image->blue_mask == 0xFF;
    for (int row = 0; row < clipped.height; ++row) {
        // rowStride is negative for bottom-up pictures, so row n below topRow may lie at a lower
        // address.
        const BYTE* src = topRow + (clipped.srcY + row) * rowStride + clipped.srcX * 4L;
        if (sameLayout) {
            std::memcpy(image->data + static_cast<long>(row) * image->bytes_per_line, src,
                        static_cast<std::size_t>(clipped.width) * 4);
        } else {
            for (int x = 0; x < clipped.width; ++x) {
                XPutPixel(image, x, row, ToVisualPixel(src + 4L * x, image));
            }
        }
    }
    XPutImage(dpy, window.xWindow, window.gc, image, 0, 0, static_cast<int>(clipped.destX),
              static_cast<int>(clipped.destY), static_cast<unsigned>(clipped.width),
              static_cast<unsigned>(clipped.height));
    XDestroyImage(image); // frees the data too
    // Waits for the server so that asynchronous errors from XPutImage reach g_xLastError before it
    // is checked.
    XSync(dpy, False);
    return g_xLastError == 0;
}

// Proves the id names a live window by reading its attributes, then gives it a GC. On any failure
// it returns nullptr and adds nothing to the table.
std::shared_ptr<Window> OpenX11Window(HWND xWindow) {
    auto window = std::make_shared<Window>();
    {
        std::lock_guard<std::mutex> lock(g_xLock);
        Display* dpy = XDisplayLocked();
        if (dpy == nullptr) {
            return nullptr;
        }
        g_xLastError = 0;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(dpy, xWindow, &attributes) == 0 || g_xLastError != 0) {
            return nullptr;
        }
        window->xWindow = xWindow;
        window->gc = XCreateGC(dpy, xWindow, 0, nullptr);
        // GC creation errors arrive asynchronously; the sync makes them visible before the check.
        XSync(dpy, False);
        if (window->gc == nullptr || g_xLastError != 0) {
            if (window->gc != nullptr) {
                XFreeGC(dpy, window->gc);
            }
            return nullptr;
        }
    }
    std::lock_guard<std::mutex> lock(g_tableLock);
    // Another thread may have met the same window meanwhile: one entry wins.
    const auto [it, added] = g_windows.emplace(xWindow, window);
    // The losing thread frees only its own GC and returns the record that is already stored.
    if (!added) {
        std::lock_guard<std::mutex> xLock(g_xLock);
        XFreeGC(g_xDisplay, window->gc);
    }
    return it->second;
}

// --- In-memory windows ------------------------------------------------------

void DrawMemory(Window& window, const Span& span, const BYTE* topRow, long rowStride) {
    // The left and top edges are clipped by the caller; here right and bottom are clipped to the
    // buffer. If destX or destY lies past the buffer, the loops run zero times.
    std::lock_guard<std::mutex> lock(window.pixelLock);
    const long long right = std::min<long long>(span.destX + span.width, window.width);
    const long long bottom = std::min<long long>(span.destY + span.height, window.height);
    for (long long y = span.destY; y < bottom; ++y) {
        const BYTE* src = topRow + (span.srcY + (y - span.destY)) * rowStride + span.srcX * 4L;
        BYTE* dst =
            window.pixels.data() +
            (static_cast<std::size_t>(y) * window.width + static_cast<std::size_t>(span.destX)) * 4;
        for (long long x = span.destX; x < right; ++x, src += 4, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            // The fourth byte is always written as 0, whatever the source holds there.
            dst[3] = 0;
        }
    }
    ++window.drawCount;
    // Notified even when nothing was copied, because the draw is still counted.
    window.drawn.notify_all();
}

} // namespace

// Checks the window first, which may open an X window met for the first time, then issues a fresh
// context value.
HDC GetDC(HWND hWnd) {
    if (!FindWindow(hWnd)) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_tableLock);
    const std::uintptr_t context = g_nextContext++;
    g_deviceContexts.emplace(context, hWnd);
    return reinterpret_cast<HDC>(context);
}

int ReleaseDC(HWND hWnd, HDC hDC) {
    std::lock_guard<std::mutex> lock(g_tableLock);
    const auto it = g_deviceContexts.find(reinterpret_cast<std::uintptr_t>(hDC));
    // Succeeds only when the context exists and was issued for this same window.
    if (it == g_deviceContexts.end() || it->second != hWnd) {
        return 0;
    }
    g_deviceContexts.erase(it);
    return 1;
}

// Accepts only uncompressed 32-bit DIB_RGB_COLORS pictures with uStartScan 0. Returns cLines on
// success, including when clipping leaves nothing, and 0 on any rejection or draw failure.
int SetDIBitsToDevice(HDC hDC, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT uStartScan, UINT cLines, const void* bits, const BITMAPINFO* bmi,
                      UINT colorUse) {
    if (bits == nullptr || bmi == nullptr || colorUse != DIB_RGB_COLORS) {
        return 0;
    }
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    // INT32_MIN is rejected because negating it overflows.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biBitCount != 32 ||
        h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
        h.biWidth > kMaxWindowSide) {
        return 0;
    }
    const int pictureWidth = h.biWidth;
    // A negative biHeight marks a top-down picture.
    const int pictureHeight = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (uStartScan != 0 || xSrc < 0 || ySrc < 0 || width > kMaxWindowSide ||
        height > kMaxWindowSide) {
        return 0;
    }
    // A bottom-up picture stores its top rows last: a band of fewer scan lines
    // does not hold them.
    if (h.biHeight > 0 && cLines < static_cast<UINT>(pictureHeight)) {
        // Top-down bands may be short: a band of 40 rows from a 100-row top-down picture draws
        // source rows 0 to 39 only.
        return 0;
    }
    HWND hWnd = 0;
    {
        std::lock_guard<std::mutex> lock(g_tableLock);
        // The handle is copied out and the lock released, because FindWindow takes g_tableLock
        // again.
        const auto it = g_deviceContexts.find(reinterpret_cast<std::uintptr_t>(hDC));
        if (it == g_deviceContexts.end()) {
            return 0;
        }
        hWnd = it->second;
    }
    const std::shared_ptr<Window> window = FindWindow(hWnd);
    if (!window) {
        return 0;
    }

    // Clip to the picture (and the scan lines given), then to the left and top
    // of the client area; the windows clip their own right and bottom edges.
    Span span{xDest, yDest, xSrc, ySrc, static_cast<int>(width), static_cast<int>(height)};
    // The rows that can be read: pictureHeight for bottom-up pictures, otherwise the smaller of
    // cLines and pictureHeight.
    const int rowsGiven =
        std::min(pictureHeight, static_cast<int>(std::min<UINT>(cLines, kMaxWindowSide)));
    // With pictureWidth 64, xSrc 60 and width 10, only 4 columns remain. A negative result is
    // caught by the check before drawing.
    span.width = std::min<long long>(span.width, pictureWidth - span.srcX);
    span.height = std::min<long long>(span.height, rowsGiven - span.srcY);
    // With destX -5, source column xSrc + 5 lands on column 0 and five columns are dropped.
    if (span.destX < 0) {
        span.srcX -= span.destX;
        span.width += span.destX;
        span.destX = 0;
    }
    if (span.destY < 0) {
        span.srcY -= span.destY;
        span.height += span.destY;
        span.destY = 0;
    }
    // A bottom-up picture stores its top row last.
    const long stride = static_cast<long>(pictureWidth) * 4;
    const auto* base = static_cast<const BYTE*>(bits);
    // With 3 rows of stride 256, bottom-up topRow is base + 512 and the row stride is -256.
    const BYTE* topRow = h.biHeight < 0 ? base : base + (pictureHeight - 1) * stride;
    const long rowStride = h.biHeight < 0 ? stride : -stride;

    if (span.width > 0 && span.height > 0) {
        if (window->isMemory) {
            DrawMemory(*window, span, topRow, rowStride);
        } else {
            std::lock_guard<std::mutex> lock(g_xLock);
            if (!DrawX11Locked(*window, span, topRow, rowStride)) {
                return 0;
            }
        }
    }
    return static_cast<int>(cLines);
}

// Both sides must lie in 1..16384; the buffer starts as all zero bytes.
HWND CreateMemoryWindow(int width, int height) {
    if (width < 1 || height < 1 || width > kMaxWindowSide || height > kMaxWindowSide) {
        return 0;
    }
    auto window = std::make_shared<Window>();
    window->isMemory = true;
    window->width = width;
    window->height = height;
    window->pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    return AddMemoryWindow(std::move(window));
}

// The handle of an X window is its id; success means the window was found or could be opened.
HWND AttachX11Window(unsigned long xWindow) {
    if (xWindow == 0 || xWindow > kLastX11Window) {
        return 0;
    }
    return FindWindow(xWindow) ? static_cast<HWND>(xWindow) : 0;
}

// Removes the window and every context that names it. Callers still holding the shared_ptr keep a
// valid record until they finish. A closed X id can be met again later and reopened by FindWindow.
int CloseWindowHandle(HWND hWnd) {
    std::shared_ptr<Window> window;
    {
        std::lock_guard<std::mutex> lock(g_tableLock);
        const auto it = g_windows.find(hWnd);
        if (it == g_windows.end()) {
            return 0;
        }
        window = std::move(it->second);
        g_windows.erase(it);
        std::erase_if(g_deviceContexts, [hWnd](const auto& entry) { return entry.second == hWnd; });
    }
    if (!window->isMemory && window->gc != nullptr) {
        std::lock_guard<std::mutex> lock(g_xLock);
        XFreeGC(g_xDisplay, window->gc);
        XFlush(g_xDisplay);
    }
    return 1;
}

// -1 for unknown handles and for X windows.
int MemoryWindowDrawCount(HWND hWnd) {
    const std::shared_ptr<Window> window = FindWindow(hWnd);
    if (!window || !window->isMemory) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(window->pixelLock);
    return window->drawCount;
}

// Returns 1 once drawCount reaches count within timeoutMs, and 0 on timeout. The predicate is
// checked first, so a count already reached returns at once.
int WaitMemoryWindowDrawCount(HWND hWnd, int count, int timeoutMs) {
    const std::shared_ptr<Window> window = FindWindow(hWnd);
    if (!window || !window->isMemory) {
        return 0;
    }
    std::unique_lock<std::mutex> lock(window->pixelLock);
    return window->drawn.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return window->drawCount >= count; })
               ? 1
               : 0;
}

// The picture starts at its top-left pixel (source 0, 0). Only the left and top edges are clipped
// here; an empty result returns 1 without touching the window.
int internal::DrawTopDown(HWND hWnd, long long destX, long long destY, long long width,
                          long long height, const BYTE* topRow, long rowStride) {
    const std::shared_ptr<Window> window = FindWindow(hWnd);
    if (!window) {
        return 0;
    }
    Span span{destX, destY, 0, 0, width, height};
    if (span.destX < 0) {
        span.srcX -= span.destX;
        span.width += span.destX;
        span.destX = 0;
    }
    if (span.destY < 0) {
        span.srcY -= span.destY;
        span.height += span.destY;
        span.destY = 0;
    }
    if (span.width <= 0 || span.height <= 0) {
        return 1;
    }
    if (window->isMemory) {
        DrawMemory(*window, span, topRow, rowStride);
        return 1;
    }
    std::lock_guard<std::mutex> lock(g_xLock);
    return DrawX11Locked(*window, span, topRow, rowStride) ? 1 : 0;
}

int internal::WindowGeometry(HWND hWnd, int* width, int* height, int* screenX, int* screenY) {
    const std::shared_ptr<Window> window = FindWindow(hWnd);
    if (!window) {
        return 0;
    }
    // In-memory windows report their buffer size and stand at screen position (0, 0).
    if (window->isMemory) {
        *width = window->width;
        *height = window->height;
        *screenX = 0;
        *screenY = 0;
        return 1;
    }
    std::lock_guard<std::mutex> lock(g_xLock);
    Display* dpy = XDisplayLocked();
    if (dpy == nullptr) {
        return 0;
    }
    g_xLastError = 0;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(dpy, window->xWindow, &attributes) == 0 || g_xLastError != 0) {
        return 0;
    }
    int x = 0;
    int y = 0;
    ::Window child = 0;
    // Translates the client origin (0, 0) into root-window coordinates.
    if (!XTranslateCoordinates(dpy, window->xWindow, attributes.root, 0, 0, &x, &y, &child) ||
        g_xLastError != 0) {
        return 0;
    }
    *width = attributes.width;
    *height = attributes.height;
    *screenX = x;
    *screenY = y;
    return 1;
}

// The copy is taken under pixelLock, so it never mixes rows from two draws.
int ReadMemoryWindow(HWND hWnd, std::vector<BYTE>* pixels, int* width, int* height) {
    const std::shared_ptr<Window> window = FindWindow(hWnd);
    if (!window || !window->isMemory || pixels == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(window->pixelLock);
    *pixels = window->pixels;
    if (width != nullptr) {
        *width = window->width;
    }
    if (height != nullptr) {
        *height = window->height;
    }
    return 1;
}

} // namespace display
