// The program against the SDK on the simulated card: the window comes up with the card's
// identity, plays a generated clip into its previews and meters, and closes with a recording
// running into a complete file.
#include "Application.h"
#include "CardSimTest.h"
#include "DemoTestSupport.h"
#include "DemoView.h"
#include "MediaProbe.h"
#include "Pages.h"
#include "os_testing/Command.h"
#include "outside/TarnelVideoRenderer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <Vx7000cast.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

template <typename T> T* Own(QWidget* view, int id) {
    T* w = view->findChild<T*>(QString::number(id), Qt::FindDirectChildrenOnly);
    EXPECT_NE(w, nullptr) << id;
    return w;
}

template <typename T> T* Get(QWidget* page, int id) {
    T* w = page->findChild<T*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// A picture of part of the screen, as the X server has it (the SDK, not Qt, draws the previews).
struct Shot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB
    std::uint32_t At(int x, int y) const { return pixels[y * width + x]; }
};

Shot Grab(unsigned long window, int width, int height) {
    Shot shot;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return shot;
    }
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image != nullptr) {
        shot.width = width;
        shot.height = height;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                shot.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) &
                                      0xFFFFFF);
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return shot;
}

// The whole screen as the X server shows it, kept with the test output as a PNG.
std::string SaveScreen() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return {};
    }
    const auto root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XCloseDisplay(display);
    const Shot shot = Grab(root, attributes.width, attributes.height);
    QImage image(shot.width, shot.height, QImage::Format_RGB32);
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            image.setPixel(x, y, shot.At(x, y));
        }
    }
    const std::string path = std::string(DEMO_TEST_OUTPUT) + "/demo_window.png";
    return image.save(QString::fromStdString(path)) ? path : std::string();
}

class DemoOnCard : public ::testing::Test {
protected:
    void SetUp() override {
        demotest::App();
        ::setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
    }
    void TearDown() override {
        app_.ExitInstance();
        cards_.reset();
        ::unsetenv("XDG_STATE_HOME");
    }

    // The cards bring a registry of their own (the program's settings and the SDK's classes
    // live there), so the SDK is installed into it after they are made: the driver, the card
    // video renderer and the plug-in modules, gathered into one folder as a user's
    // installation has them.
    void Cards(const std::string& text) {
        cards_ = std::make_unique<cardsimtest::SimulatedCards>(text);
        ASSERT_TRUE(cards_->installed());
        const std::string modules = DEMO_PLUGIN_MODULES;
        std::vector<std::string> names;
        for (std::size_t start = 0; start < modules.size();) {
            std::size_t end = modules.find(':', start);
            end = end == std::string::npos ? modules.size() : end;
            const std::string module = modules.substr(start, end - start);
            names.push_back(module.substr(module.find_last_of('/') + 1));
            const std::string link = modules_.path() + "/" + names.back();
            ASSERT_EQ(::symlink(module.c_str(), link.c_str()), 0) << link;
            start = end + 1;
        }
        const ostesting::CommandOutput run = ostesting::RunCommand(
            std::string(DEMO_SDK_INSTALL) + " --modules " + modules_.path() + " 2>&1");
        const std::string& installed = run.out;
        ASSERT_EQ(run.status, 0) << installed;
        for (const std::string& name : names) {
            EXPECT_NE(installed.find("/" + name + "\n"), std::string::npos) << installed;
        }
        // The program's graphs find the renderer where the installation put it.
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        IUnknown* renderer = nullptr;
        EXPECT_EQ(::CoCreateInstance(CLSID_TarnelVideoRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IUnknown, reinterpret_cast<void**>(&renderer)),
                  S_OK);
        if (renderer != nullptr) {
            renderer->Release();
        }
        ::CoUninitialize();
    }

    // Starts the program and presses OK in the card-selection dialog.
    bool Start() {
        QTimer::singleShot(0, [] {
            auto* dialog = dynamic_cast<demo::CSelectCardDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QPushButton*>("1")->click();
        });
        return app_.InitInstance();
    }

    demo::CVx7000castDemoView* View() { return app_.Frame()->View(); }

    cardsimtest::TempDir state_{"demo-state"};
    cardsimtest::TempDir media_{"demo-media"};
    cardsimtest::TempDir modules_{"demo-modules"};
    std::unique_ptr<cardsimtest::SimulatedCards> cards_;
    demotest::RecordedDialogs dialogs_;
    demo::CVx7000castDemoApp app_;
};

TEST_F(DemoOnCard, WindowComesUpWithTheCard) {
    Cards("");
    ASSERT_TRUE(Start());
    auto* view = View();
    ASSERT_TRUE(view->CardOpen());
    EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("; ").toStdString();
    EXPECT_EQ(Own<QLineEdit>(view, 1012)->text(), QStringLiteral("Vx7000"));
    // The versions as the SDK reports them (0 while an export answers nothing).
    unsigned fpga = 0;
    Tarnel_Vx7kcast_GetFPGAVersion(&fpga, 0);
    EXPECT_EQ(Own<QLineEdit>(view, 1015)->text(),
              QString::asprintf("%d.%d.%d", (fpga >> 16) & 0xFF, (fpga >> 8) & 0xFF, fpga & 0xFF));
    unsigned type = 0;
    ASSERT_EQ(Tarnel_Vx7kcast_GetCardTypeNumber(&type, 0), 1);
    EXPECT_EQ(type, 0x7A00u);
    EXPECT_TRUE(view->WatchThreadRunning());
    EXPECT_TRUE(app_.Frame()->isVisible());
}

TEST_F(DemoOnCard, AnotherCardTypeShowsItsModelAndButtons) {
    Cards("card = id=0x7A40");
    ASSERT_TRUE(Start());
    EXPECT_EQ(Own<QLineEdit>(View(), 1012)->text(), QStringLiteral("Vx7040"));
    demo::CSystemDlg* page = View()->SystemPage();
    EXPECT_FALSE(Get<QWidget>(page, 1020)->isEnabled());
    EXPECT_TRUE(Get<QWidget>(page, 1104)->isEnabled());
}

TEST_F(DemoOnCard, NoCardRunsInTheNoCardMode) {
    Cards("cards = 0");
    ASSERT_TRUE(Start());
    EXPECT_EQ(app_.CardCount(), 0u);
    EXPECT_TRUE(View()->CardOpen());
    EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("; ").toStdString();
}

TEST_F(DemoOnCard, PlaysAClipIntoThePreviewAndTheMeters) {
    if (!demotest::HaveDisplay()) {
        GTEST_SKIP() << "no X display";
    }
    {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        const int depth = DefaultDepth(display, DefaultScreen(display));
        XCloseDisplay(display);
        if (depth < 24) {
            GTEST_SKIP() << "the picture comparison needs a 24-bit display (xvfb-run -s "
                            "\"-screen 0 1280x1024x24\")";
        }
    }
    Cards("");
    // Four quarters of their own colour, so that a picture drawn upside down, mirrored or from
    // the wrong frame does not pass; a tone whose level changes twice a second, so that the
    // meters have something to follow; long enough to be on air while the screen is taken.
    struct Quarter {
        int x, y;
        std::uint32_t rgb;
    };
    const Quarter quarters[] = {
        {0, 0, 0xCC3333}, {360, 0, 0x3366CC}, {0, 288, 0x33CC66}, {360, 288, 0xE0E0E0}};
    std::string boxes = "color=c=0x3366CC:s=720x576:r=25:d=20";
    for (const Quarter& q : quarters) {
        boxes +=
            QString::asprintf(",drawbox=x=%d:y=%d:w=360:h=288:t=fill:color=0x%06X", q.x, q.y, q.rgb)
                .toStdString();
    }
    const std::string clip = media_.path() + "/clip.mpg";
    const ostesting::CommandOutput made = ostesting::RunCommand(
        "ffmpeg -v error -y -f lavfi -i '" + boxes +
        "' -f lavfi -i "
        "'aevalsrc=if(lt(mod(t\\,0.5)\\,0.25)\\,0.9\\,0.05)*sin(2*PI*1000*t):s=48000:d=20' "
        "-c:v mpeg2video -q:v 2 -c:a mp2 -b:a 192k " +
        clip);
    ASSERT_EQ(made.status, 0) << made.errors;
    ASSERT_TRUE(Start());
    auto* view = View();
    dialogs_.openAnswers = {QString::fromStdString(clip)};
    Own<QPushButton>(view, 1001)->click();
    ASSERT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("; ").toStdString();
    Own<QPushButton>(view, 1004)->click(); // switch: the clip goes on air
    auto* preview = Own<QWidget>(view, 1005);
    // The SDK draws the picture 2 pixels narrower than the frame.
    const int width = preview->width() - 2;
    const int height = preview->height();
    const auto previewWindow = static_cast<unsigned long>(preview->winId());
    // Every sample away from the quarters' borders has its quarter's colour.
    std::string mismatch;
    auto showsClip = [&] {
        const Shot shot = Grab(previewWindow, width, height);
        if (shot.pixels.empty()) {
            mismatch = "no picture of the preview";
            return false;
        }
        for (int y = height / 10; y < height; y += height / 5) {
            for (int x = width / 10; x < width; x += width / 5) {
                const int cx = x * 720 / width, cy = y * 576 / height;
                std::uint32_t want = 0;
                for (const Quarter& q : quarters) {
                    if (cx >= q.x && cx < q.x + 360 && cy >= q.y && cy < q.y + 288) {
                        want = q.rgb;
                    }
                }
                const std::uint32_t p = shot.At(x, y);
                for (int shift : {16, 8, 0}) {
                    if (std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                 static_cast<int>((want >> shift) & 0xFF)) > 24) {
                        mismatch =
                            QString::asprintf("(%d, %d) is %06X, the clip has %06X", x, y, p, want)
                                .toStdString();
                        return false;
                    }
                }
            }
        }
        return true;
    };
    const bool shown = demotest::WaitFor(showsClip, 15000);
    // Both meters of the output take more than one picture while the tone rises and falls.
    bool metersMoved = true;
    for (int id : {1098, 1099}) {
        auto* meter = Own<QWidget>(view, id);
        const auto window = static_cast<unsigned long>(meter->winId());
        const Shot first = Grab(window, meter->width(), meter->height());
        metersMoved = demotest::WaitFor(
                          [&] {
                              const Shot now = Grab(window, meter->width(), meter->height());
                              return !now.pixels.empty() && now.pixels != first.pixels;
                          },
                          5000) &&
                      metersMoved;
    }
    const std::string shot = SaveScreen();
    std::printf("the window: %s\n", shot.c_str());
    RecordProperty("screenshot", shot);
    EXPECT_TRUE(shown) << mismatch << "; the window is in " << shot;
    EXPECT_TRUE(metersMoved) << "the window is in " << shot;
}

// A part of a preview the SDK does not draw (here the input preview, which starts switched off)
// shows black once a window that covered it goes away, not what that window showed.
TEST_F(DemoOnCard, UndrawnPreviewPartsAreBlackWhenUncovered) {
    if (!demotest::HaveDisplay()) {
        GTEST_SKIP() << "no X display";
    }
    Cards("");
    ASSERT_TRUE(Start());
    auto* preview = Own<QWidget>(View(), 1006);
    const QPoint at = preview->mapToGlobal(QPoint(0, 0));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, screen);
    attributes.event_mask = ExposureMask;
    const Window cover =
        XCreateWindow(display, RootWindow(display, screen), at.x(), at.y(),
                      static_cast<unsigned>(preview->width()),
                      static_cast<unsigned>(preview->height()), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(display, cover);
    XEvent event{};
    XWindowEvent(display, cover, ExposureMask, &event); // the white window is on the screen
    XDestroyWindow(display, cover);
    XSync(display, False);
    XCloseDisplay(display);
    const Shot shot =
        Grab(static_cast<unsigned long>(preview->winId()), preview->width(), preview->height());
    ASSERT_FALSE(shot.pixels.empty());
    int notBlack = 0;
    for (std::uint32_t p : shot.pixels) {
        notBlack += p != 0;
    }
    EXPECT_EQ(notBlack, 0) << "of " << shot.pixels.size() << " pixels";
}

// Closing the window with a recording running leaves a file a reader takes whole: the
// recording is stopped (and its file finished) before the card closes.
struct RecordingCase {
    const char* name;
    int type; // the position in the file-type list
    const char* extension;
};

void PrintTo(const RecordingCase& c, std::ostream* out) {
    *out << c.name;
}

class DemoOnCardRecording : public DemoOnCard,
                            public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(DemoOnCardRecording, ClosingWithARecordingLeavesACompleteFile) {
    const RecordingCase& c = GetParam();
    Cards("");
    ASSERT_TRUE(Start());
    demo::CCaptureDlg* page = View()->CapturePage();
    Get<QComboBox>(page, 1024)->setCurrentIndex(c.type);
    Get<QPushButton>(page, 1139)->click();
    const std::string file = media_.path() + "/recording." + c.extension;
    dialogs_.saveAnswers = {QString::fromStdString(file)};
    Get<QPushButton>(page, 1141)->click();
    ASSERT_TRUE(page->RecorderOpen()) << dialogs_.messages.join("; ").toStdString();
    Get<QPushButton>(page, 1142)->click();
    // A second of material at least before the window closes.
    ASSERT_TRUE(demotest::WaitFor(
        [&] { return Get<QLabel>(page, 1159)->text() >= QStringLiteral("00:00:01:00"); }, 20000))
        << Get<QLabel>(page, 1159)->text().toStdString();
    app_.ExitInstance();
    EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("; ").toStdString();
    // Every packet of the file decodes: the video stream has pictures and the reader reports
    // nothing wrong (its only output is the count).
    const dstest::MediaProbe probe = dstest::ProbeMedia(file, "v");
    EXPECT_EQ(probe.errors, "");
    ASSERT_EQ(probe.streams.size(), 1u);
    const std::string counted = probe.streams[0].count("nb_read_frames") != 0
                                    ? probe.streams[0].at("nb_read_frames")
                                    : std::string("none");
    const int pictures = std::atoi(counted.c_str());
    EXPECT_GT(pictures, 0) << counted;
    EXPECT_EQ(counted, std::to_string(pictures));
}

INSTANTIATE_TEST_SUITE_P(Types, DemoOnCardRecording,
                         ::testing::Values(RecordingCase{"MPG", 0, "mpg"},
                                           RecordingCase{"WMV", 1, "wmv"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
