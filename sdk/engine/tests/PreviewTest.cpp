// The preview windows, the bitmap file and the snapshot of the output, on the
// card stand-in whose clock the test moves, drawing into in-memory windows.
#include "OutputSeam.h"

#include "display/ddraw.h"
#include "frameops/MediaBufferOps.h"

#include "os/sync.h"

#include "os_testing/os_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

using namespace output_test;

namespace {

// A folder of the test's own, removed at the end.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vxpreviewXXXXXX").string();
        path = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string File(const char* name) const { return path + "/" + name; }
    std::string path;
};

std::vector<std::uint8_t> ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::int32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    }
    return static_cast<std::int32_t>(v);
}

// 100 % red in packed 4:2:2 (Y 81, Cb 90, Cr 240) and in B, G, R.
constexpr std::uint32_t kRedYuy2 = 0xF0515A51;
// Mid grey.
constexpr std::uint32_t kGreyYuy2 = 0x80808080;

struct Pixels {
    std::vector<std::uint8_t> data;
    int width = 0;
    int height = 0;
    const std::uint8_t* At(int x, int y) const {
        return &data[(static_cast<std::size_t>(y) * width + x) * 4];
    }
};

Pixels Read(display::HWND window) {
    Pixels p;
    EXPECT_EQ(display::ReadMemoryWindow(window, &p.data, &p.width, &p.height), 1);
    return p;
}

bool IsRed(const std::uint8_t* px) {
    return px[0] <= 4 && px[1] <= 4 && px[2] >= 250;
}

os::HWND Hwnd(display::HWND h) {
    return reinterpret_cast<os::HWND>(h);
}

// An engine whose output shows one colour: both layers off, the background
// filled with it.
void ShowColour(SeamEngine& e, std::uint32_t colour) {
    e.Settings([](SeamEngine& s) {
        s.m_bCapturedPlayback = 0;
        s.m_bMediaPlayback = 0;
    });
    CMediaBufferOps().FillPattern(e.m_pBackground, colour, 720 * 576 / 2);
}

// Moves the clock a frame at a time until the window has had `more` further
// drawings.
void StepUntilDrawn(SeamEngine& e, display::HWND window, int more) {
    const int target = display::MemoryWindowDrawCount(window) + more;
    for (int i = 0; i < 50 && display::MemoryWindowDrawCount(window) < target; ++i) {
        e.Step();
        display::WaitMemoryWindowDrawCount(window, target, 200);
    }
    ASSERT_GE(display::MemoryWindowDrawCount(window), target);
}

} // namespace

TEST(PreviewBitmap, FileHasTheHeaderAndSizeOfATopDownPicture) {
    SeamEngine e;
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::vector<std::uint32_t> pixels(720 * 576);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint32_t>(i * 2654435761U);
    }
    const std::string name = folder.File("frame.bmp");
    ASSERT_EQ(e.SaveFrameToBitmapFile(name.c_str(), pixels.data(), 720, 576), 1);
    const std::vector<std::uint8_t> file = ReadFile(name);
    ASSERT_EQ(file.size(), 1658934U);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Le32(file, 2), 1658934);
    EXPECT_EQ(Le32(file, 10), 54);
    EXPECT_EQ(Le32(file, 14), 40);
    EXPECT_EQ(Le32(file, 18), 720);
    EXPECT_EQ(Le32(file, 22), -576);
    EXPECT_EQ(file[26] | file[27] << 8, 1);
    EXPECT_EQ(file[28] | file[29] << 8, 32);
    EXPECT_EQ(std::memcmp(file.data() + 54, pixels.data(), pixels.size() * 4), 0);

    // Refusals: no file, and the calling thread goes on.
    EXPECT_EQ(e.SaveFrameToBitmapFile(folder.File("none/x.bmp").c_str(), pixels.data(), 720, 576),
              0);
    EXPECT_EQ(e.SaveFrameToBitmapFile("", pixels.data(), 720, 576), 0);
    EXPECT_EQ(e.SaveFrameToBitmapFile(name.c_str(), nullptr, 720, 576), 0);
    EXPECT_EQ(e.SaveFrameToBitmapFile(folder.File("zero.bmp").c_str(), pixels.data(), 0, 576), 0);
    EXPECT_EQ(e.SaveFrameToBitmapFile(folder.File("huge.bmp").c_str(), pixels.data(), 0x40000000,
                                      0x40000000),
              0);
    EXPECT_FALSE(std::filesystem::exists(folder.File("zero.bmp")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("huge.bmp")));
    // A device that takes nothing: the write fails and is reported.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(e.SaveFrameToBitmapFile("/dev/full", pixels.data(), 720, 576), 0);
    }
}

TEST(PreviewWindows, WindowSetLimitsTheSizeAndOtherNumbersChangeNothing) {
    SeamEngine e;
    const display::HWND window = display::CreateMemoryWindow(64, 48);
    EXPECT_EQ(e.VideoPreviewWindowSet(1, Hwnd(window), 3, 4, 5000, 2500), 1);
    EXPECT_EQ(e.m_hPreviewWindow[1], window);
    EXPECT_EQ(e.m_nPreviewWidth[1], 3000);
    EXPECT_EQ(e.m_nPreviewHeight[1], 2000);
    EXPECT_EQ(e.m_nPreviewX[1], 3);
    EXPECT_EQ(e.m_nPreviewY[1], 4);
    for (std::uint32_t number : {3U, static_cast<std::uint32_t>(-1)}) {
        EXPECT_EQ(e.VideoPreviewWindowSet(number, Hwnd(window), 1, 1, 10, 10), 1);
        EXPECT_EQ(e.EnableVideoPreviewWindow(number), 1);
        EXPECT_EQ(e.DisableVideoPreviewWindow(number), 1);
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(e.m_bPreviewEnabled[k].load(), 0);
        EXPECT_EQ(e.m_nPreviewWidth[k], k == 1 ? 3000 : 400);
        EXPECT_EQ(e.m_hPreviewWindow[k], k == 1 ? window : 0U);
    }
    EXPECT_EQ(e.EnableVideoPreviewWindow(2), 1);
    EXPECT_EQ(e.m_bPreviewEnabled[2].load(), 1);
    display::CloseWindowHandle(window);
}

// The surface gives up after 11 re-creations without a good blit; a good
// blit starts the count again; given up, the window draws through the
// fallback, which still shows the picture.
TEST(PreviewWindows, FailingSurfaceGivesUpAfterElevenRecreationsAndTheFallbackDraws) {
    SeamEngine e;
    display::SetDirectDrawFaults({});
    e.CreatePreviewSurfaces();
    ASSERT_NE(e.m_pPreviewSurface[0], nullptr);
    const display::HWND window = display::CreateMemoryWindow(360, 288);
    ASSERT_EQ(e.VideoPreviewWindowSet(0, Hwnd(window), 0, 0, 360, 288), 1);
    ASSERT_EQ(e.EnableVideoPreviewWindow(0), 1);
    std::vector<std::uint8_t> picture(720 * 576 * 2);
    CMediaBufferOps().FillPattern(picture.data(), kRedYuy2, 720 * 576 / 2);
    CDirectDrawPreview& surface = *e.m_pPreviewSurface[0];

    display::SetDirectDrawFaults({0, 0, 10, 0});
    for (int i = 0; i < 10; ++i) {
        e.DrawPreviewWindow(0, picture.data(), 720, 576);
    }
    EXPECT_EQ(surface.m_nRecreateCount, 10);
    EXPECT_EQ(display::MemoryWindowDrawCount(window), 0);
    e.DrawPreviewWindow(0, picture.data(), 720, 576);
    EXPECT_EQ(surface.m_nRecreateCount, 0) << "a good blit starts the count again";
    EXPECT_EQ(display::MemoryWindowDrawCount(window), 1);

    display::SetDirectDrawFaults({0, 0, 12, 0});
    for (int i = 0; i < 11; ++i) {
        e.DrawPreviewWindow(0, picture.data(), 720, 576);
        EXPECT_EQ(surface.IsReady(), 1) << i;
    }
    EXPECT_EQ(surface.m_nRecreateCount, 11);
    e.DrawPreviewWindow(0, picture.data(), 720, 576);
    EXPECT_EQ(surface.IsReady(), 0) << "the twelfth failure gives the surface up";
    e.DrawPreviewWindow(0, picture.data(), 720, 576);
    EXPECT_EQ(display::MemoryWindowDrawCount(window), 2);
    const Pixels shown = Read(window);
    EXPECT_TRUE(IsRed(shown.At(180, 144)));
    EXPECT_TRUE(IsRed(shown.At(2, 2)));
    EXPECT_TRUE(IsRed(shown.At(357, 285)));
    display::SetDirectDrawFaults({});
    display::CloseWindowHandle(window);
}

// Loss: restored and drawn again on the next frame; a surface that cannot be
// restored is made anew.
TEST(PreviewWindows, LostSurfacesAreRestoredOrMadeAnew) {
    SeamEngine e;
    display::SetDirectDrawFaults({});
    e.CreatePreviewSurfaces();
    const display::HWND window = display::CreateMemoryWindow(200, 100);
    ASSERT_EQ(e.VideoPreviewWindowSet(0, Hwnd(window), 10, 10, 100, 50), 1);
    ASSERT_EQ(e.EnableVideoPreviewWindow(0), 1);
    std::vector<std::uint8_t> picture(720 * 576 * 2);
    CMediaBufferOps().FillPattern(picture.data(), kRedYuy2, 720 * 576 / 2);
    CDirectDrawPreview& surface = *e.m_pPreviewSurface[0];

    // The work surface, then the primary surface, are restored a frame each;
    // nothing is drawn in those frames.
    display::LoseAllSurfaces();
    EXPECT_EQ(surface.DrawFrame(picture.data(), 10, 10, 100, 50), 1);
    EXPECT_EQ(surface.DrawFrame(picture.data(), 10, 10, 100, 50), 1);
    EXPECT_EQ(display::MemoryWindowDrawCount(window), 0);
    EXPECT_EQ(surface.DrawFrame(picture.data(), 10, 10, 100, 50), 1);
    EXPECT_EQ(display::MemoryWindowDrawCount(window), 1);

    display::LoseAllSurfaces();
    display::SetDirectDrawFaults({0, 0, 0, 1});
    EXPECT_EQ(surface.DrawFrame(picture.data(), 10, 10, 100, 50), 1);
    EXPECT_EQ(surface.m_nRecreateCount, 1);
    EXPECT_EQ(surface.DrawFrame(picture.data(), 10, 10, 100, 50), 1);
    EXPECT_EQ(surface.m_nRecreateCount, 0);
    const Pixels shown = Read(window);
    EXPECT_TRUE(IsRed(shown.At(60, 35)));
    EXPECT_EQ(shown.At(5, 5)[2], 0) << "outside the picture's rectangle";
    // A rectangle that leaves the client area is not drawn.
    EXPECT_EQ(surface.DrawFrame(picture.data(), 150, 10, 100, 50), 0);
    EXPECT_EQ(surface.DrawFrame(picture.data(), 0, 0, 200, 101), 0);
    display::SetDirectDrawFaults({});
    display::CloseWindowHandle(window);
}

// A window's picture far larger than a card picture, through the fallback:
// its pictures are sized when the window is set.
TEST(PreviewWindows, LargeWindowDrawsThroughTheFallback) {
    SeamEngine e;
    e.preview = true;
    ShowColour(e, kRedYuy2);
    // Every surface fails at Initial: the windows draw through the fallback.
    display::SetDirectDrawFaults({3, 0, 0, 0});
    e.Start();
    display::SetDirectDrawFaults({});
    for (CDirectDrawPreview* surface : e.m_pPreviewSurface) {
        EXPECT_EQ(surface, nullptr);
    }
    const display::HWND window = display::CreateMemoryWindow(3000, 2000);
    ASSERT_EQ(e.VideoPreviewWindowSet(0, Hwnd(window), 0, 0, 3000, 2000), 1);
    ASSERT_EQ(e.EnableVideoPreviewWindow(0), 1);
    e.MediaSetVolumnShowBarMode(1, 0, nullptr);
    e.MediaSetVolumnShowBarMode(2, 0, nullptr);
    StepUntilDrawn(e, window, 2);
    const Pixels shown = Read(window);
    for (auto [x, y] : {std::pair{0, 0}, {1500, 1000}, {2999, 1999}, {2999, 0}, {0, 1999}}) {
        EXPECT_TRUE(IsRed(shown.At(x, y))) << x << "," << y;
    }
    display::CloseWindowHandle(window);
}

// The margins are drawn on the output window only; the level bars of each
// window are drawn on its own picture.
TEST(PreviewWindows, SafeMarginsOnlyOnTheOutputWindow) {
    SeamEngine e;
    e.preview = true;
    ShowColour(e, kGreyYuy2);
    e.Start();
    // The captured input's buffer shows the same grey.
    os::EnterCriticalSection(&e.m_csPreview[1]);
    CMediaBufferOps().FillPattern(e.m_apPreviewYuy2[1], kGreyYuy2, 720 * 576 / 2);
    os::LeaveCriticalSection(&e.m_csPreview[1]);
    for (std::uint32_t meter : {1U, 2U}) {
        e.MediaSetVolumnShowBarMode(meter, 0, nullptr);
        e.CapturedStreamSetVolumnShowBarMode(meter, 0, nullptr);
    }
    display::HWND windows[2] = {display::CreateMemoryWindow(720, 576),
                                display::CreateMemoryWindow(720, 576)};
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(e.VideoPreviewWindowSet(k, Hwnd(windows[k]), 0, 0, 720, 576), 1);
        e.EnableVideoPreviewWindow(k);
    }
    const auto marked = [](const Pixels& p) {
        int n = 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const std::uint8_t* px = p.At(x, y);
                n += std::abs(px[0] - px[1]) > 20 || std::abs(px[1] - px[2]) > 20;
            }
        }
        return n;
    };
    e.EnableShowSafeMargins();
    StepUntilDrawn(e, windows[1], 2);
    EXPECT_GT(marked(Read(windows[0])), 1000) << "the output window shows the margins";
    EXPECT_EQ(marked(Read(windows[1])), 0) << "the captured window does not";
    e.DisableShowSafeMargins();
    StepUntilDrawn(e, windows[1], 2);
    EXPECT_EQ(marked(Read(windows[0])), 0);

    // The picture bars, at their defaults, on the output window.
    e.MediaSetVolumnShowBarMode(1, 5, nullptr);
    StepUntilDrawn(e, windows[1], 2);
    EXPECT_GT(marked(Read(windows[0])), 100);
    EXPECT_EQ(marked(Read(windows[1])), 0);
    for (display::HWND w : windows) {
        display::CloseWindowHandle(w);
    }
}

namespace {

// The engine with a snapshot writer the test holds back.
class SnapshotEngine : public SeamEngine {
public:
    // The threads end before this level goes: they call its writer.
    ~SnapshotEngine() override { Close(1, 1); }
    int SaveFrameToBitmapFile(const char* pszFileName, const std::uint32_t* puiPixels,
                              std::uint32_t uiWidth, std::uint32_t uiHeight) override {
        {
            std::unique_lock<std::mutex> lock(gateLock);
            ++entered;
            gateChanged.notify_all();
            gateChanged.wait(lock, [&] { return open; });
        }
        const int result =
            SeamEngine::SaveFrameToBitmapFile(pszFileName, puiPixels, uiWidth, uiHeight);
        std::lock_guard<std::mutex> lock(gateLock);
        ++saved;
        gateChanged.notify_all();
        return result;
    }
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool open = false;
    int entered = 0;
    int saved = 0;
};

} // namespace

// The next output picture becomes the file, written beside the output,
// which keeps its pace while the file is being written.
TEST(PreviewSnapshot, RequestYieldsTheNextOutputPictureWhileTheOutputKeepsItsPace) {
    SnapshotEngine e;
    e.preview = true;
    ShowColour(e, kRedYuy2);
    e.Start();
    TempFolder folder;
    const std::string first = folder.File("first.bmp");
    const std::string second = folder.File("second.bmp");
    EXPECT_EQ(e.RecorderPlaybackFrameToFile(""), 0);
    ASSERT_EQ(e.RecorderPlaybackFrameToFile(first), 1);
    ASSERT_EQ(e.RecorderPlaybackFrameToFile(second), 1) << "a newer request replaces the name";
    EXPECT_EQ(e.RecorderPlaybackFrameToFile(""), 0);
    {
        os::EnterCriticalSection(&e.m_csSettings);
        EXPECT_EQ(e.m_bSnapshotRequest, 1) << "an empty name leaves the request pending";
        EXPECT_EQ(e.m_strSnapshotFileName, second);
        os::LeaveCriticalSection(&e.m_csSettings);
    }
    e.Step();
    {
        std::unique_lock<std::mutex> lock(e.gateLock);
        ASSERT_TRUE(
            e.gateChanged.wait_for(lock, std::chrono::seconds(20), [&] { return e.entered == 1; }));
    }
    // The writer is held: the output goes on frame by frame.
    for (int i = 0; i < 5; ++i) {
        e.Step();
    }
    {
        std::unique_lock<std::mutex> lock(e.gateLock);
        e.open = true;
        e.gateChanged.notify_all();
        ASSERT_TRUE(
            e.gateChanged.wait_for(lock, std::chrono::seconds(20), [&] { return e.saved == 1; }));
    }
    EXPECT_FALSE(std::filesystem::exists(first));
    const std::vector<std::uint8_t> file = ReadFile(second);
    ASSERT_EQ(file.size(), 1658934U);
    const std::uint8_t* px = file.data() + 54 + (300 * 720 + 360) * 4;
    EXPECT_TRUE(IsRed(px));
    EXPECT_EQ(px[3], 255);
    os::EnterCriticalSection(&e.m_csSettings);
    EXPECT_EQ(e.m_bSnapshotRequest, 0);
    os::LeaveCriticalSection(&e.m_csSettings);
}

// A snapshot that cannot be written is given up; the writer goes on and
// takes the next request.
TEST(PreviewSnapshot, UnwritablePathIsGivenUpAndTheWriterGoesOn) {
    SnapshotEngine e;
    e.open = true;
    e.preview = true;
    ShowColour(e, kRedYuy2);
    e.Start();
    TempFolder folder;
    const auto waitSaved = [&](int n) {
        std::unique_lock<std::mutex> lock(e.gateLock);
        return e.gateChanged.wait_for(lock, std::chrono::seconds(20), [&] { return e.saved >= n; });
    };
    ASSERT_EQ(e.RecorderPlaybackFrameToFile(folder.File("missing/x.bmp")), 1);
    e.Step();
    ASSERT_TRUE(waitSaved(1));
    const std::string good = folder.File("good.bmp");
    ASSERT_EQ(e.RecorderPlaybackFrameToFile(good), 1);
    e.Step();
    ASSERT_TRUE(waitSaved(2));
    EXPECT_FALSE(std::filesystem::exists(folder.File("missing")));
    EXPECT_EQ(ReadFile(good).size(), 1658934U);
}

// The media window shows the media picture before it is layered; the
// captured input's window bar is drawn into its window on each frame (at the
// captured level, silence here).
TEST(PreviewWindows, MediaWindowShowsTheMediaPictureAndTheCapturedWindowBarIsDrawn) {
    SeamEngine e;
    e.preview = true;
    e.Settings([](SeamEngine& s) {
        s.m_bMediaPlayback = 1;
        s.m_bCapturedPlayback = 0;
    });
    e.Start();
    const display::HWND media = display::CreateMemoryWindow(180, 144);
    const display::HWND bar = display::CreateMemoryWindow(20, 100);
    ASSERT_EQ(e.VideoPreviewWindowSet(2, Hwnd(media), 0, 0, 180, 144), 1);
    ASSERT_EQ(e.EnableVideoPreviewWindow(2), 1);
    ASSERT_EQ(e.CapturedStreamSetVolumnShowBarMode(1, 1, Hwnd(bar)), 1);
    PushPicture(e.m_Render0Video, e.clock.load() - 7 * kFrame, kRedYuy2);
    StepUntilDrawn(e, bar, 3);
    const Pixels shownMedia = Read(media);
    EXPECT_TRUE(IsRed(shownMedia.At(90, 72)));
    const Pixels shownBar = Read(bar);
    const std::uint8_t* top = shownBar.At(5, 3);
    EXPECT_EQ(top[0] | top[1] << 8 | top[2] << 16, 0x330000) << "unlit red at the top";
    display::CloseWindowHandle(media);
    display::CloseWindowHandle(bar);
}
