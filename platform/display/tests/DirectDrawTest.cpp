/*
 * Exercises the DirectDraw layer end to end. Each test creates a window (in memory or on X11), a
 * DirectDraw object, a primary surface clipped to that window and a work surface. It fills the
 * work surface, blits it to the primary and reads the result back through ReadMemoryWindow or
 * XGetImage. Other tests drive injected failures, surface loss and restore, reference counting and
 * the formats a surface may have, and LiveSurfaceCount confirms that surfaces are released.
 */
#include "display/ddraw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace display;

// 100 % colour bars: Y, Cb, Cr and the expected B, G, R.
struct Bar {
    int y, u, v;
    int b, g, r;
};
// Compared against converted pixels with a small tolerance, not exactly.
constexpr Bar kBars[8] = {
    {235, 128, 128, 255, 255, 255}, // white
    {210, 16, 146, 0, 255, 255},    // yellow
    {170, 166, 16, 255, 255, 0},    // cyan
    {145, 54, 34, 0, 255, 0},       // green
    {106, 202, 222, 255, 0, 255},   // magenta
    {81, 90, 240, 0, 0, 255},       // red
    {41, 240, 110, 255, 0, 0},      // blue
    {16, 128, 128, 0, 0, 0},        // black
};

// Holds one reference per object. The destructor skips nulls, so an object set left half-built by
// a failing Make is still released.
struct Objects {
    IDirectDraw7* dd = nullptr;
    IDirectDrawSurface7* primary = nullptr;
    IDirectDrawSurface7* work = nullptr;
    IDirectDrawClipper* clipper = nullptr;
    ~Objects() {
        // Releases the work surface first and the DirectDraw object last.
        for (IUnknown* p : {static_cast<IUnknown*>(work), static_cast<IUnknown*>(primary),
                            static_cast<IUnknown*>(clipper), static_cast<IUnknown*>(dd)}) {
            if (p != nullptr) {
                p->Release();
            }
        }
    }
};

// Without DDSD_PIXELFORMAT the layer chooses the format; the RGB test expects it to be 32-bit RGB.
HRESULT MakeWork(IDirectDraw7* dd, bool yuy2, int w, int h, IDirectDrawSurface7** out) {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    desc.dwWidth = static_cast<DWORD>(w);
    desc.dwHeight = static_cast<DWORD>(h);
    if (yuy2) {
        desc.dwFlags |= DDSD_PIXELFORMAT;
        desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        desc.ddpfPixelFormat.dwFourCC = FOURCC_YUY2;
    }
    return dd->CreateSurface(&desc, out, nullptr);
}

// A DirectDraw object, primary surface with a clipper on the window, and a
// work surface of w x h.
void Make(Objects* o, HWND window, bool yuy2, int w, int h) {
    // A failing ASSERT returns from Make only, so a test that calls it keeps running with whatever
    // objects were created.
    ASSERT_EQ(
        DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&o->dd), IID_IDirectDraw7, nullptr),
        DD_OK);
    ASSERT_EQ(o->dd->SetCooperativeLevel(0, DDSCL_NORMAL), DD_OK);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    ASSERT_EQ(o->dd->CreateSurface(&desc, &o->primary, nullptr), DD_OK);
    ASSERT_EQ(MakeWork(o->dd, yuy2, w, h, &o->work), DD_OK);
    ASSERT_EQ(o->dd->CreateClipper(0, &o->clipper, nullptr), DD_OK);
    // The clipper names the window that blits to the primary surface draw into.
    ASSERT_EQ(o->clipper->SetHWnd(0, window), DD_OK);
    ASSERT_EQ(o->primary->SetClipper(o->clipper), DD_OK);
}

// Fills a 4:2:2 surface of w x h with the eight bars side by side.
void FillBars(IDirectDrawSurface7* s, int w, int h) {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    // Rows are addressed through lPitch, which may be larger than w * 2.
    ASSERT_EQ(s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    auto* base = static_cast<std::uint8_t*>(desc.lpSurface);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; x += 2) {
            // With w = 64, x 0..7 selects bar 0 and x 56..63 selects bar 7, so each bar is 8
            // pixels wide.
            const Bar& bar = kBars[x * 8 / w];
            // Each pixel pair takes 4 bytes, ordered Y0 U Y1 V; both lumas are equal, so the pair
            // has a single colour.
            std::uint8_t* p = base + y * desc.lPitch + x * 2;
            p[0] = static_cast<std::uint8_t>(bar.y);
            p[1] = static_cast<std::uint8_t>(bar.u);
            p[2] = static_cast<std::uint8_t>(bar.y);
            p[3] = static_cast<std::uint8_t>(bar.v);
        }
    }
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
}

// Allows 2 levels per channel for rounding in the colour conversion.
bool Near(int a, int b) {
    return std::abs(a - b) <= 2;
}

TEST(DirectDraw, Yuy2BarsBlitStretchedIntoAMemoryWindow) {
    const HWND window = CreateMemoryWindow(300, 100);
    ASSERT_NE(window, 0U);
    Objects o;
    Make(&o, window, true, 64, 8);
    FillBars(o.work, 64, 8);
    // The destination in screen coordinates; an in-memory window stands at (0, 0).
    POINT origin{0, 0};
    ASSERT_EQ(ClientToScreen(window, &origin), 1);
    EXPECT_EQ(origin.x, 0);
    // 64 x 8 stretched to 256 x 32: each bar covers 32 destination columns, and the rows run from
    // 10 to 41.
    RECT dest{20, 10, 20 + 256, 10 + 32};
    ASSERT_EQ(o.primary->Blt(&dest, o.work, nullptr, DDBLT_WAIT, nullptr), DD_OK);

    std::vector<BYTE> pixels;
    int w = 0;
    int h = 0;
    ASSERT_EQ(ReadMemoryWindow(window, &pixels, &w, &h), 1);
    for (int bar = 0; bar < 8; ++bar) {
        // The first, a middle and the last destination row.
        for (int y : {10, 25, 41}) {
            // The centre column of each bar, away from its edges.
            const int x = 20 + bar * 32 + 16;
            const BYTE* p = &pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            EXPECT_TRUE(Near(p[0], kBars[bar].b) && Near(p[1], kBars[bar].g) &&
                        Near(p[2], kBars[bar].r))
                << "bar " << bar << " row " << y << ": " << int(p[0]) << " " << int(p[1]) << " "
                << int(p[2]);
        }
    }
    // Nothing outside the destination.
    const BYTE* outside = &pixels[(static_cast<std::size_t>(42) * w + 100) * 4];
    EXPECT_EQ(outside[0] | outside[1] | outside[2], 0);
    // Column 19 lies just left of the destination.
    outside = &pixels[(static_cast<std::size_t>(20) * w + 19) * 4];
    EXPECT_EQ(outside[0] | outside[1] | outside[2], 0);
    EXPECT_EQ(CloseWindowHandle(window), 1);
}

TEST(DirectDraw, Rgb32SurfaceBlitsStretchedAndClippedToTheClientArea) {
    const HWND window = CreateMemoryWindow(40, 30);
    ASSERT_NE(window, 0U);
    Objects o;
    Make(&o, window, false, 4, 4);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    ASSERT_EQ(o.work->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 32U);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            auto* p = static_cast<BYTE*>(desc.lpSurface) + y * desc.lPitch + x * 4;
            // Each source pixel holds values unique to its column and row, so its position in the
            // window shows where it was stretched to.
            p[0] = static_cast<BYTE>(10 * x + 1);
            p[1] = static_cast<BYTE>(10 * y + 1);
            p[2] = 0x77;
            // The fourth byte is set but never checked; the window's fourth byte is not compared.
            p[3] = 0xC0;
        }
    }
    ASSERT_EQ(o.work->Unlock(nullptr), DD_OK);
    // 4 x 4 stretched to 16 x 16 at (32, 20): only 8 x 10 of it lie in the window.
    RECT dest{32, 20, 48, 36};
    ASSERT_EQ(o.primary->Blt(&dest, o.work, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // Wholly outside: nothing to draw, no failure.
    RECT away{100, 100, 120, 120};
    EXPECT_EQ(o.primary->Blt(&away, o.work, nullptr, DDBLT_WAIT, nullptr), DD_OK);

    std::vector<BYTE> pixels;
    int w = 0;
    int h = 0;
    ASSERT_EQ(ReadMemoryWindow(window, &pixels, &w, &h), 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const BYTE* p = &pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            if (x >= 32 && y >= 20) {
                // Each source pixel covers a 4 x 4 block, so window column 37 shows source column
                // 1, with value 11.
                EXPECT_EQ(p[0], 10 * ((x - 32) / 4) + 1);
                EXPECT_EQ(p[1], 10 * ((y - 20) / 4) + 1);
                EXPECT_EQ(p[2], 0x77);
            } else {
                EXPECT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
            }
        }
    }
    // Without a clipper the primary surface has no window to draw into.
    o.primary->SetClipper(nullptr);
    // Expects DDERR_NOCLIPLIST once the primary has no clipper.
    EXPECT_EQ(o.primary->Blt(&dest, o.work, nullptr, DDBLT_WAIT, nullptr), DDERR_NOCLIPLIST);
    EXPECT_EQ(CloseWindowHandle(window), 1);
}

TEST(DirectDraw, InjectedFailuresAndLossReachTheCaller) {
    const HWND window = CreateMemoryWindow(16, 16);
    Objects o;
    Make(&o, window, true, 8, 8);
    const int live = LiveSurfaceCount();

    SetDirectDrawFaults({2, 1, 1, 1});
    IDirectDrawSurface7* extra = nullptr;
    // The first injected creation failure hits a surface.
    EXPECT_EQ(MakeWork(o.dd, true, 8, 8, &extra), DDERR_OUTOFMEMORY);
    IDirectDraw7* dd = nullptr;
    // The second hits the DirectDraw object itself.
    EXPECT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr),
              DDERR_OUTOFMEMORY);
    ASSERT_EQ(MakeWork(o.dd, true, 8, 8, &extra), DD_OK); // the faults are used up
    extra->Release();

    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    // The first lock takes the injected failure; the retry succeeds.
    EXPECT_EQ(o.work->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    ASSERT_EQ(o.work->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(o.work->Unlock(nullptr), DD_OK);
    RECT dest{0, 0, 16, 16};
    // Likewise, one blit fails and the next one succeeds.
    EXPECT_EQ(o.primary->Blt(&dest, o.work, nullptr, DDBLT_WAIT, nullptr), DDERR_GENERIC);
    EXPECT_EQ(o.primary->Blt(&dest, o.work, nullptr, DDBLT_WAIT, nullptr), DD_OK);

    // Loss: every surface reports it; a failing restore leaves it lost.
    LoseAllSurfaces();
    EXPECT_EQ(o.work->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(o.primary->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(o.work->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(o.primary->Blt(&dest, o.work, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
    // The first restore takes the injected failure, so the surface stays lost until the second
    // attempt.
    EXPECT_EQ(o.work->Restore(), DDERR_SURFACELOST);
    EXPECT_EQ(o.work->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(o.work->Restore(), DD_OK);
    EXPECT_EQ(o.primary->Restore(), DD_OK);
    EXPECT_EQ(o.work->IsLost(), DD_OK);
    EXPECT_EQ(o.primary->Blt(&dest, o.work, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    const DirectDrawFaults left = GetDirectDrawFaults();
    EXPECT_EQ(left.failCreations + left.failLocks + left.failBlits + left.failRestores, 0);
    // The extra surface was released, so the count is back to its starting value.
    EXPECT_EQ(LiveSurfaceCount(), live);
    EXPECT_EQ(CloseWindowHandle(window), 1);
}

// Needs a running X display; the test's own connection checks the pixels independently of the
// layer's.
TEST(DirectDraw, Yuy2BarsBlitIntoAnX11WindowNamedByItsId) {
    XInitThreads();
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr) << "the test command provides an X display";
    const int screen = DefaultScreen(dpy);
    // A 300 x 60 black window at (30, 40), mapped and synced before the layer meets it.
    const ::Window xw = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 30, 40, 300, 60, 0,
                                            BlackPixel(dpy, screen), BlackPixel(dpy, screen));
    XMapWindow(dpy, xw);
    XSync(dpy, False);

    // The host's window id is the handle.
    const HWND window = static_cast<HWND>(xw);
    RECT client{};
    // The layer's first sight of this id; it must open the window and report its client size.
    ASSERT_EQ(GetClientRect(window, &client), 1);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 60);
    POINT origin{0, 0};
    ASSERT_EQ(ClientToScreen(window, &origin), 1);
    int rootX = 0;
    int rootY = 0;
    ::Window child = 0;
    // Xlib's own translation is the reference for ClientToScreen.
    XTranslateCoordinates(dpy, xw, RootWindow(dpy, screen), 0, 0, &rootX, &rootY, &child);
    EXPECT_EQ(origin.x, rootX);
    EXPECT_EQ(origin.y, rootY);

    Objects o;
    Make(&o, window, true, 64, 8);
    FillBars(o.work, 64, 8);
    // Blt takes screen coordinates: 10 across and 5 down in the client area, 256 x 40 in size.
    RECT dest{origin.x + 10, origin.y + 5, origin.x + 10 + 256, origin.y + 5 + 40};
    ASSERT_EQ(o.primary->Blt(&dest, o.work, nullptr, DDBLT_WAIT, nullptr), DD_OK);

    XImage* image = XGetImage(dpy, xw, 0, 0, 300, 60, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    // Reverses the packing of ToVisualPixel and widens each channel back to 8 bits before
    // comparing.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        const int shift = __builtin_ctzl(mask);
        const int bits = __builtin_popcountl(mask);
        const unsigned long v = (pixel & mask) >> shift;
        return static_cast<int>(bits >= 8 ? v >> (bits - 8) : v << (8 - bits));
    };
    for (int bar = 0; bar < 8; ++bar) {
        // Row 25 lies inside destination rows 5..44, in the middle of each bar.
        const unsigned long pixel = XGetPixel(image, 10 + bar * 32 + 16, 25);
        const int r = channel(pixel, image->red_mask);
        const int g = channel(pixel, image->green_mask);
        const int b = channel(pixel, image->blue_mask);
        // Visuals with fewer than 8 green bits keep less precision, so they get a wider tolerance.
        const int slack = __builtin_popcountl(image->green_mask) >= 8 ? 2 : 8;
        EXPECT_LE(std::abs(r - kBars[bar].r), slack) << "bar " << bar;
        EXPECT_LE(std::abs(g - kBars[bar].g), slack) << "bar " << bar;
        EXPECT_LE(std::abs(b - kBars[bar].b), slack) << "bar " << bar;
    }
    XDestroyImage(image);
    o.primary->SetClipper(nullptr);
    // Closing the handle frees only the layer's GC; the test destroys the X window itself
    // afterwards.
    EXPECT_EQ(CloseWindowHandle(window), 1);
    XDestroyWindow(dpy, xw);
    XCloseDisplay(dpy);
}

} // namespace

namespace {

// References: the primary surface keeps its clipper; every object goes with
// its last reference.
TEST(DirectDraw, ObjectsLiveWhileReferencedAndGoWithTheLastRelease) {
    // Taken before the window and objects exist, so surfaces from earlier tests do not count.
    const int live = LiveSurfaceCount();
    const HWND window = CreateMemoryWindow(8, 8);
    {
        Objects o;
        Make(&o, window, false, 4, 4);
        // One more for the primary surface and one for the work surface.
        EXPECT_EQ(LiveSurfaceCount(), live + 2);
        IUnknown* identity = nullptr;
        ASSERT_EQ(o.work->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), DD_OK);
        // Querying IUnknown must return the same object pointer.
        EXPECT_EQ(static_cast<void*>(identity), static_cast<void*>(o.work));
        identity->Release();
        void* none = reinterpret_cast<void*>(1);
        // An unsupported interface fails and sets the output to null, even though it held a
        // non-null value before.
        EXPECT_NE(o.work->QueryInterface(IID_IDirectDraw7, &none), DD_OK);
        EXPECT_EQ(none, nullptr);
        // The application's reference to the clipper goes; the surface keeps its own.
        EXPECT_EQ(o.clipper->Release(), 1U);
        o.clipper = nullptr;
        RECT dest{0, 0, 8, 8};
        EXPECT_EQ(o.primary->Blt(&dest, o.work, nullptr, DDBLT_WAIT, nullptr), DD_OK);
        // The blit still reached the window through the clipper the surface kept.
        EXPECT_EQ(MemoryWindowDrawCount(window), 1);
        // Only YUY2 and 32-bit RGB surfaces, of a sensible size.
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        desc.dwWidth = 8;
        desc.dwHeight = 8;
        desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
        desc.ddpfPixelFormat.dwRGBBitCount = 16;
        IDirectDrawSurface7* other = nullptr;
        // 16-bit RGB is refused with DDERR_INVALIDPIXELFORMAT.
        EXPECT_EQ(o.dd->CreateSurface(&desc, &other, nullptr), DDERR_INVALIDPIXELFORMAT);
        desc.dwFlags &= ~DDSD_PIXELFORMAT;
        desc.dwWidth = 0;
        // A zero width is refused, and the output stays null.
        EXPECT_EQ(o.dd->CreateSurface(&desc, &other, nullptr), DDERR_INVALIDPARAMS);
        EXPECT_EQ(other, nullptr);
        // A window the layer does not know cannot take a clipper.
        IDirectDrawClipper* clipper = nullptr;
        ASSERT_EQ(o.dd->CreateClipper(0, &clipper, nullptr), DD_OK);
        // In-memory handles lie above every X11 id, so an unissued one is found nowhere and
        // refused.
        EXPECT_EQ(clipper->SetHWnd(0, window + 1000), DDERR_INVALIDPARAMS);
        clipper->Release();
    }
    // Leaving the scope released every object, so the count returns to its starting value.
    EXPECT_EQ(LiveSurfaceCount(), live);
    EXPECT_EQ(CloseWindowHandle(window), 1);
}

} // namespace
