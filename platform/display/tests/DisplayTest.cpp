/*
 * Tests a drawing layer that copies 32-bit device-independent pictures into windows through device
 * contexts, and reads the result back. Each draw follows the same path: get a context for a window
 * handle, hand a header and pixel rows to SetDIBitsToDevice, then release the context. Pictures
 * are drawn into in-memory windows, into X11 windows, and from several threads at once. The tests
 * also check the rules for handles: contexts belong to one window and are released once, closed
 * handles stop working, and handles are not reused.
 */
#include "display/display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using display::BITMAPINFO;
using display::BYTE;
using display::HDC;
using display::HWND;

// Builds the minimal header the layer accepts: 32 bits per pixel, uncompressed, with the full
// header size. A negative height marks a top-down picture, and the tests rely on that.
BITMAPINFO Header32(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(display::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = display::BI_RGB;
    return info;
}

// A picture whose every pixel encodes its position: B = x, G = y, R = 0x40, A = 0x99.
std::vector<BYTE> PositionPicture(int width, int height) {
    // Four bytes per pixel with no row padding, since 32-bit rows are already 4-byte aligned. The
    // size is computed in size_t so a large width times height cannot overflow int.
    std::vector<BYTE> p(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Row y starts at byte y * width * 4. For example, in a 6-wide picture, pixel (2,1)
            // starts at byte (1*6+2)*4 = 32.
            BYTE* px = &p[(static_cast<std::size_t>(y) * width + x) * 4];
            px[0] = static_cast<BYTE>(x);
            px[1] = static_cast<BYTE>(y);
            px[2] = 0x40;
            px[3] = 0x99;
        }
    }
    return p;
}

// Holds a copy of a memory window's contents as it was read back. The bytes use the same 4-byte
// layout and row order as the picture, so At can index both the same way.
struct Window {
    int width = 0;
    int height = 0;
    std::vector<BYTE> pixels;
    const BYTE* At(int x, int y) const {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    }
};

Window Read(HWND hwnd) {
    Window w;
    // The function must return exactly 1 for success. On failure the window is left empty, and the
    // checks that follow report it.
    EXPECT_EQ(display::ReadMemoryWindow(hwnd, &w.pixels, &w.width, &w.height), 1);
    return w;
}

// Returns the scan-line count reported by SetDIBitsToDevice, or 0 if no context can be had. The
// start scan and source origin are always 0, and every row of the picture is offered.
int Draw(HWND hwnd, int x, int y, int width, int height, const std::vector<BYTE>& picture,
         int pictureWidth, int headerHeight) {
    HDC dc = display::GetDC(hwnd);
    if (dc == nullptr) {
        return 0;
    }
    const BITMAPINFO info = Header32(pictureWidth, headerHeight);
    // The header carries direction in its sign, but the scan-line count must be positive. For
    // example, -5 gives 5 lines.
    const int rows = headerHeight < 0 ? -headerHeight : headerHeight;
    const int result = display::SetDIBitsToDevice(dc, x, y, width, height, 0, 0, 0, rows,
                                                  picture.data(), &info, display::DIB_RGB_COLORS);
    // The context is released even when the draw failed, so a failing case does not leave a
    // context held for the next case.
    EXPECT_EQ(display::ReleaseDC(hwnd, dc), 1);
    return result;
}

TEST(Display, PictureDrawnIntoAMemoryWindowReadsBack) {
    struct Case {
        const char* name;
        int x, y;         // where the picture goes
        int headerHeight; // negative: top-down rows
    };
    // The clipped and far-outside cases still expect a return of 5. The count is the rows
    // accepted, not the rows that landed in the window. The far-outside offsets are chosen so that
    // x - c.x and y - c.y stay within int for every x and y in the window.
    const Case cases[] = {
        {"top-down inside", 3, 2, -5},
        {"bottom-up inside", 3, 2, 5},
        {"clipped right and bottom", 14, 9, -5},
        {"clipped left and top", -2, -3, -5},
        {"far outside", 2147483000, -2147483000, -5},
    };
    const int pw = 6;
    const int ph = 5;
    for (const Case& c : cases) {
        // A fresh window for each case, so pixels from one case cannot pass the check of another.
        const HWND hwnd = display::CreateMemoryWindow(16, 12);
        ASSERT_NE(hwnd, 0U);
        std::vector<BYTE> picture = PositionPicture(pw, ph);
        if (c.headerHeight > 0) {
            // Stored bottom-up: the same picture with its rows in reverse.
            std::vector<BYTE> flipped(picture.size());
            for (int y = 0; y < ph; ++y) {
                // Destination row y gets source row ph-1-y. With ph = 5, row 0 gets row 4, and row
                // 4 gets row 0.
                std::copy_n(&picture[static_cast<std::size_t>(ph - 1 - y) * pw * 4], pw * 4,
                            &flipped[static_cast<std::size_t>(y) * pw * 4]);
            }
            picture = flipped;
        }
        EXPECT_EQ(Draw(hwnd, c.x, c.y, pw, ph, picture, pw, c.headerHeight), ph) << c.name;
        const Window w = Read(hwnd);
        ASSERT_EQ(w.width, 16);
        ASSERT_EQ(w.height, 12);
        for (int y = 0; y < w.height; ++y) {
            for (int x = 0; x < w.width; ++x) {
                // Maps a window pixel back to picture coordinates. For the case at (-2,-3), window
                // pixel (0,0) maps to picture pixel (2,3), so its expected bytes are 2, 3, 0x40,
                // 0.
                const int px = x - c.x;
                const int py = y - c.y;
                const bool inside = px >= 0 && px < pw && py >= 0 && py < ph;
                const BYTE* got = w.At(x, y);
                // The fourth byte of the picture is not kept.
                const BYTE expected[4] = {static_cast<BYTE>(inside ? px : 0),
                                          static_cast<BYTE>(inside ? py : 0),
                                          static_cast<BYTE>(inside ? 0x40 : 0), 0};
                ASSERT_TRUE(std::equal(got, got + 4, expected))
                    << c.name << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(display::CloseWindowHandle(hwnd), 1);
    }
}

TEST(Display, InvalidHandlesAndPicturesFail) {
    const HWND hwnd = display::CreateMemoryWindow(8, 8);
    ASSERT_NE(hwnd, 0U);
    const std::vector<BYTE> picture = PositionPicture(4, 4);

    // Handle 0 and a handle never given out must both fail, rather than resolve to some window.
    EXPECT_EQ(display::GetDC(0), nullptr);
    EXPECT_EQ(display::GetDC(hwnd + 12345), nullptr);
    // A zero or negative dimension makes creation fail with handle 0.
    EXPECT_EQ(display::CreateMemoryWindow(0, 5), 0U);
    EXPECT_EQ(display::CreateMemoryWindow(5, -1), 0U);

    HDC dc = display::GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    struct Case {
        const char* name;
        BITMAPINFO info;
        const void* bits;
        display::UINT colorUse;
    };
    BITMAPINFO wrongDepth = Header32(4, -4);
    wrongDepth.bmiHeader.biBitCount = 24;
    BITMAPINFO compressed = Header32(4, -4);
    compressed.bmiHeader.biCompression = 3;
    BITMAPINFO noRows = Header32(4, 0);
    BITMAPINFO shortHeader = Header32(4, -4);
    shortHeader.bmiHeader.biSize = 12;
    // Each case breaks one rule of an otherwise valid draw: 24 bits, compression 3, zero height, a
    // 12-byte header, null bits, and a colour use other than DIB_RGB_COLORS. Each draw must return
    // 0.
    const Case cases[] = {
        {"24 bits", wrongDepth, picture.data(), display::DIB_RGB_COLORS},
        {"compressed", compressed, picture.data(), display::DIB_RGB_COLORS},
        {"no rows", noRows, picture.data(), display::DIB_RGB_COLORS},
        {"short header", shortHeader, picture.data(), display::DIB_RGB_COLORS},
        {"null bits", Header32(4, -4), nullptr, display::DIB_RGB_COLORS},
        {"palette colours", Header32(4, -4), picture.data(), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            display::SetDIBitsToDevice(dc, 0, 0, 4, 4, 0, 0, 0, 4, c.bits, &c.info, c.colorUse), 0)
            << c.name;
    }
    const BITMAPINFO good = Header32(4, -4);
    EXPECT_EQ(display::SetDIBitsToDevice(dc, 0, 0, 4, 4, 0, 0, 0, 4, picture.data(), nullptr,
                                         display::DIB_RGB_COLORS),
              0);
    EXPECT_EQ(display::SetDIBitsToDevice(nullptr, 0, 0, 4, 4, 0, 0, 0, 4, picture.data(), &good,
                                         display::DIB_RGB_COLORS),
              0);
    // A bottom-up picture keeps its top rows last: a band of fewer scan lines
    // than the picture does not hold them, so it is refused, not read past.
    const std::vector<BYTE> band(4 * 2 * 4, 0x77);
    // A positive height of 4 declares a bottom-up picture of 4 rows. Only 2 scan lines are
    // offered, in a buffer sized for 2.
    const BITMAPINFO bottomUp = Header32(4, 4);
    EXPECT_EQ(display::SetDIBitsToDevice(dc, 0, 0, 4, 2, 0, 0, 0, 2, band.data(), &bottomUp,
                                         display::DIB_RGB_COLORS),
              0);
    // Nothing was drawn by the refused calls.
    const Window w = Read(hwnd);
    // Proves that the refused calls wrote nothing. All 8x8x4 bytes must still be zero.
    EXPECT_EQ(w.pixels, std::vector<BYTE>(8 * 8 * 4, 0));

    // A device context belongs to its window and is released once.
    const HWND other = display::CreateMemoryWindow(8, 8);
    // Releasing through a different window must fail, and the context must stay held by hwnd for
    // the next line.
    EXPECT_EQ(display::ReleaseDC(other, dc), 0);
    EXPECT_EQ(display::ReleaseDC(hwnd, dc), 1);
    // A second release of the same context fails. The released context can no longer draw either.
    EXPECT_EQ(display::ReleaseDC(hwnd, dc), 0);
    EXPECT_EQ(display::SetDIBitsToDevice(dc, 0, 0, 4, 4, 0, 0, 0, 4, picture.data(), &good,
                                         display::DIB_RGB_COLORS),
              0);

    // A closed window's handle and contexts stop working; handles are not reused.
    HDC live = display::GetDC(hwnd);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(display::CloseWindowHandle(hwnd), 1);
    EXPECT_EQ(display::CloseWindowHandle(hwnd), 0);
    EXPECT_EQ(display::SetDIBitsToDevice(live, 0, 0, 4, 4, 0, 0, 0, 4, picture.data(), &good,
                                         display::DIB_RGB_COLORS),
              0);
    EXPECT_EQ(display::GetDC(hwnd), nullptr);
    std::vector<BYTE> pixels;
    // Null width and height pointers are passed here. The call must fail on the closed handle
    // before it would use them.
    EXPECT_EQ(display::ReadMemoryWindow(hwnd, &pixels, nullptr, nullptr), 0);
    const HWND next = display::CreateMemoryWindow(8, 8);
    // A new window must not get back the handle of a closed one, so a stale handle cannot reach
    // it.
    EXPECT_NE(next, hwnd);
    EXPECT_EQ(display::CloseWindowHandle(next), 1);
    EXPECT_EQ(display::CloseWindowHandle(other), 1);
}

TEST(Display, ThreadsDrawWhileWindowsComeAndGo) {
    constexpr int kThreads = 6;
    const HWND shared = display::CreateMemoryWindow(64, 64);
    ASSERT_NE(shared, 0U);
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread fills its picture with its own byte value, t+1.
            const std::vector<BYTE> picture(16 * 16 * 4, static_cast<BYTE>(t + 1));
            for (int i = 0; i < 200; ++i) {
                // Half the threads churn windows of their own.
                if (t % 2 == 0) {
                    const HWND own = display::CreateMemoryWindow(16, 16);
                    if (Draw(own, 0, 0, 16, 16, picture, 16, -16) != 16 ||
                        display::CloseWindowHandle(own) != 1) {
                        failed = true;
                    }
                }
                // The offsets (i*7)%48 and (t*8)%48 are at most 47. Adding 16 gives at most 63, so
                // every draw fits inside the 64x64 shared window and must report all 16 rows.
                if (Draw(shared, (i * 7) % 48, (t * 8) % 48, 16, 16, picture, 16, -16) != 16) {
                    failed = true;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(failed);
    EXPECT_EQ(display::CloseWindowHandle(shared), 1);
}

TEST(Display, PictureDrawnIntoAnX11WindowReadsBack) {
    // XInitThreads is called before any other Xlib call, in case the layer uses Xlib from other
    // threads.
    XInitThreads();
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    const int screen = DefaultScreen(dpy);
    const ::Window xw = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, 32, 24, 0,
                                            BlackPixel(dpy, screen), BlackPixel(dpy, screen));
    XMapWindow(dpy, xw);
    // The sync makes the server create and map the window before the layer is handed its id.
    XSync(dpy, False);

    const HWND hwnd = display::AttachX11Window(xw);
    ASSERT_NE(hwnd, 0U);
    const std::vector<BYTE> picture = PositionPicture(8, 6);
    EXPECT_EQ(Draw(hwnd, 4, 3, 8, 6, picture, 8, -6), 6);

    XImage* image = XGetImage(dpy, xw, 0, 0, 32, 24, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            const unsigned long pixel = XGetPixel(image, 4 + x, 3 + y);
            // Pixel values are compared only on the common 24-bit layout with 8 bits each for red,
            // green and blue. Other visuals are read but not checked.
            if (image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                image->blue_mask == 0xFF) {
                // The expected value is blue = x, green = y, red = 0x40. For example, picture
                // pixel (2,1) should give 0x400102.
                EXPECT_EQ(pixel & 0xFFFFFF, (0x40UL << 16) | (static_cast<unsigned long>(y) << 8) |
                                                static_cast<unsigned long>(x));
            }
        }
    }
    XDestroyImage(image);
    EXPECT_EQ(display::CloseWindowHandle(hwnd), 1);
    // An X window that no longer exists cannot be attached.
    XDestroyWindow(dpy, xw);
    XSync(dpy, False);
    // After the server has destroyed the window, attaching its id must return handle 0.
    EXPECT_EQ(display::AttachX11Window(xw), 0U);
    XCloseDisplay(dpy);
}

} // namespace
