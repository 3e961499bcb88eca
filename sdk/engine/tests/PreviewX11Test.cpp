// A real X11 window, named by the id Xlib gives, handed to the SDK-API
// object of a card on the simulated card: the captured input's preview
// window shows the card's colour bars, through the surface and through the
// fallback. Each picture is saved beside the test program for people to look
// at (preview_x11_surface.bmp, preview_x11_fallback.bmp). Needs the X display
// the test command provides.
#include "CardSimTest.h"

#include "api/SdkApi.h"
#include "api/Vx7000castSdkCard.h"
#include "display/ddraw.h"
#include "engine/Vx7000castMainFunc.h"
#include "hardware/base/LogFile.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 288;

// The simulated card's 75 % bars, Y Cb Cr, white to black.
constexpr int kBars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                             {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

struct Rgb {
    int r, g, b;
};

Rgb Expected(int bar) {
    const double y = kBars[bar][0] - 16;
    const double u = kBars[bar][1] - 128;
    const double v = kBars[bar][2] - 128;
    const auto clamp = [](double x) {
        return static_cast<int>(std::lround(std::clamp(x, 0.0, 255.0)));
    };
    return {clamp(1.164 * y + 1.596 * v), clamp(1.164 * y - 0.392 * u - 0.813 * v),
            clamp(1.164 * y + 2.017 * u)};
}

class PreviewX11 : public ::testing::Test {
protected:
    void SetUp() override {
        XInitThreads();
        dpy_ = XOpenDisplay(nullptr);
        ASSERT_NE(dpy_, nullptr) << "the test command provides an X display";
        ASSERT_TRUE(cards_.installed());
        sim_ = cards_.Attach(0);
        ASSERT_NE(sim_, nullptr);
        display::SetDirectDrawFaults({});
        ASSERT_EQ(card_.CreateCardObjects(1), 1);
        engine_ = card_.m_pCardMainFunc.get();
        api_ = card_.m_pSdkApi.get();
        const int screen = DefaultScreen(dpy_);
        window_ =
            XCreateSimpleWindow(dpy_, RootWindow(dpy_, screen), 20, 30, kWidth + 40, kHeight + 40,
                                0, BlackPixel(dpy_, screen), BlackPixel(dpy_, screen));
        XMapWindow(dpy_, window_);
        XSync(dpy_, False);
    }
    void TearDown() override {
        if (dpy_ == nullptr) {
            return;
        }
        if (engine_ != nullptr) {
            EXPECT_EQ(card_.Close(), 1);
        }
        display::SetDirectDrawFaults({});
        XDestroyWindow(dpy_, window_);
        XCloseDisplay(dpy_);
    }

    // The window's pixels, as B, G, R, 255, top row first.
    std::vector<std::uint32_t> Grab() {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth + 40) * (kHeight + 40));
        XImage* image =
            XGetImage(dpy_, window_, 0, 0, kWidth + 40, kHeight + 40, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return {};
        }
        const auto channel = [](unsigned long pixel, unsigned long mask) {
            const int shift = __builtin_ctzl(mask);
            const int bits = __builtin_popcountl(mask);
            const unsigned long v = (pixel & mask) >> shift;
            return static_cast<std::uint32_t>(bits >= 8 ? v >> (bits - 8) : v << (8 - bits));
        };
        for (int y = 0; y < kHeight + 40; ++y) {
            for (int x = 0; x < kWidth + 40; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                pixels[static_cast<std::size_t>(y) * (kWidth + 40) + x] =
                    channel(p, image->blue_mask) | channel(p, image->green_mask) << 8 |
                    channel(p, image->red_mask) << 16 | 0xFF000000U;
            }
        }
        XDestroyImage(image);
        return pixels;
    }

    // Whether the window shows the eight bars, the picture's column x of the
    // card picture being at window column toWindow(x).
    template <typename F> bool ShowsBars(const std::vector<std::uint32_t>& pixels, F toWindow) {
        if (pixels.empty()) {
            return false;
        }
        for (int bar = 0; bar < 8; ++bar) {
            const int x = 20 + toWindow(bar * 90 + 45);
            const std::uint32_t p = pixels[static_cast<std::size_t>(20 + 100) * (kWidth + 40) + x];
            const Rgb want = Expected(bar);
            const int r = static_cast<int>(p >> 16 & 0xFF);
            const int g = static_cast<int>(p >> 8 & 0xFF);
            const int b = static_cast<int>(p & 0xFF);
            if (std::abs(r - want.r) > 6 || std::abs(g - want.g) > 6 || std::abs(b - want.b) > 6) {
                return false;
            }
        }
        return true;
    }

    void Save(const std::vector<std::uint32_t>& pixels, const char* name) {
        ASSERT_EQ(engine_->SaveFrameToBitmapFile(name, pixels.data(), kWidth + 40, kHeight + 40),
                  1);
    }

    Display* dpy_ = nullptr;
    ::Window window_ = 0;
    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    cardsimtest::SimulatedCards cards_;
    std::unique_ptr<cardsim::Card> sim_;
    CVx7000castSdkCard card_{0};
    CVx7000castMainFunc* engine_ = nullptr;
    CVx7000castSdkApi* api_ = nullptr;
};

} // namespace

TEST_F(PreviewX11, CapturedInputShowsTheCardsBarsThroughTheSurfaceAndTheFallback) {
    // The host's window id, as Xlib gives it, is the handle.
    const auto hWnd = reinterpret_cast<os::HWND>(static_cast<std::uintptr_t>(window_));
    for (std::uint32_t meter : {1U, 2U}) {
        ASSERT_EQ(api_->CapturedStreamSetVolumnShowBarMode(meter, 0, nullptr), 1);
    }
    ASSERT_EQ(api_->VideoPreviewWindowSet(1, hWnd, 20, 20, kWidth, kHeight), 1);
    ASSERT_EQ(api_->EnableVideoPreviewWindow(1), 1);

    // The surface shows the picture from line 1, pixel 2, 704 pixels wide.
    const auto surfaceColumn = [](int x) { return (x - 2) * kWidth / 704; };
    std::vector<std::uint32_t> pixels;
    EXPECT_TRUE(cardsimtest::WaitFor(
        [&] {
            pixels = Grab();
            return ShowsBars(pixels, surfaceColumn);
        },
        20000));
    Save(pixels, "preview_x11_surface.bmp");

    // A level bar in a window of its own, named by its id as well: the
    // captured input is silent, so the bar shows its unlit segments.
    const int screen = DefaultScreen(dpy_);
    const ::Window barWindow =
        XCreateSimpleWindow(dpy_, RootWindow(dpy_, screen), 500, 30, 20, 100, 0,
                            BlackPixel(dpy_, screen), BlackPixel(dpy_, screen));
    XMapWindow(dpy_, barWindow);
    XSync(dpy_, False);
    ASSERT_EQ(api_->CapturedStreamSetVolumnShowBarMode(
                  1, 1, reinterpret_cast<os::HWND>(static_cast<std::uintptr_t>(barWindow))),
              1);
    EXPECT_TRUE(cardsimtest::WaitFor(
        [&] {
            XImage* image = XGetImage(dpy_, barWindow, 0, 0, 20, 100, AllPlanes, ZPixmap);
            if (image == nullptr) {
                return false;
            }
            const unsigned long p = XGetPixel(image, 10, 3);
            const int red =
                static_cast<int>((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
            const int green =
                static_cast<int>((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
            XDestroyImage(image);
            return red == 0x33 && green == 0;
        },
        20000));
    ASSERT_EQ(api_->CapturedStreamSetVolumnShowBarMode(1, 0, nullptr), 1);
    XDestroyWindow(dpy_, barWindow);
    XSync(dpy_, False);

    // Blits that keep failing give the surface up; the window goes on
    // through the fallback, which shows the picture from column 8, 696 wide.
    display::SetDirectDrawFaults({0, 0, 1000, 0});
    EXPECT_TRUE(cardsimtest::WaitFor(
        [&] {
            os::EnterCriticalSection(&engine_->m_csPreviewWindow[1]);
            const bool given = engine_->m_pPreviewSurface[1] != nullptr &&
                               !engine_->m_pPreviewSurface[1]->IsReady();
            os::LeaveCriticalSection(&engine_->m_csPreviewWindow[1]);
            return given;
        },
        20000))
        << "surface " << (engine_->m_pPreviewSurface[1] != nullptr) << " blit faults left "
        << display::GetDirectDrawFaults().failBlits;
    XClearWindow(dpy_, window_);
    XSync(dpy_, False);
    const auto fallbackColumn = [](int x) { return (x - 8) * kWidth / 696; };
    EXPECT_TRUE(cardsimtest::WaitFor(
        [&] {
            pixels = Grab();
            return ShowsBars(pixels, fallbackColumn);
        },
        20000));
    Save(pixels, "preview_x11_fallback.bmp");
}
