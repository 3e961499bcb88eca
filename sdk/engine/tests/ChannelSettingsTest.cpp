// The channel picture and sound settings: their checks, what they hand to
// the play-channel controller (a recording fake), and their effect on the
// pictures and blocks the output threads hand to the card (the card replaced
// by the seam, its clock moved by hand).
#include "FakeMediaPlayer.h"
#include "OutputSeam.h"

#include "engine/Vx7000castMainFunc.h"

#include "frameops/MediaBufferOps.h"

#include "os_testing/os_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace output_test;
using enginetest::FakeMediaPlayer;

namespace {

bool SameRect(const os::RECT& a, const os::RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::uint32_t WordAt(const std::vector<std::uint8_t>& p, int width, int x, int y) {
    std::uint32_t w = 0;
    std::memcpy(&w, &p[(static_cast<std::size_t>(y) * width + x) * 2], 4);
    return w;
}

// The 4:2:2 word of a 32-bit colour, as the frame operations convert it.
std::uint32_t Yuy2Of(std::uint32_t bgra) {
    const std::uint32_t pixels[2] = {bgra, bgra};
    std::uint32_t word = 0;
    CMediaBufferOps().ConvertBgraToYuy2(reinterpret_cast<const std::uint8_t*>(pixels), 8,
                                        reinterpret_cast<std::uint8_t*>(&word), 4, 2, 1);
    return word;
}

// A media picture whose every pixel pair differs from its neighbours.
void PushPattern(stFrameQueuePair& pair, std::int64_t stamp, std::vector<std::uint8_t>* pCopy) {
    MediaFrame f{};
    ASSERT_TRUE(pair.m_qFree.Peek(&f, 0));
    pair.m_qFree.Pop();
    for (int y = 0; y < 576; ++y) {
        for (int x = 0; x < 720; x += 2) {
            std::uint8_t* p = f.pBuffer + (static_cast<std::size_t>(y) * 720 + x) * 2;
            p[0] = static_cast<std::uint8_t>(16 + (x * 3 + y) % 200);
            p[1] = static_cast<std::uint8_t>(64 + y % 128);
            p[2] = static_cast<std::uint8_t>(16 + (x * 5 + y * 7) % 200);
            p[3] = static_cast<std::uint8_t>(64 + x % 128);
        }
    }
    pCopy->assign(f.pBuffer, f.pBuffer + 720 * 576 * 2);
    f.rtTimeStamp = stamp;
    f.nPictureWidth = 720;
    f.nPictureHeight = 576;
    ASSERT_TRUE(pair.m_qFilled.Push(f));
}

// The engine with a recording controller, not started.
struct ChannelEngine : SeamEngine {
    // The engine owns its controller; the test keeps a view of it while it
    // is installed.
    ChannelEngine() {
        auto fake = std::make_unique<FakeMediaPlayer>();
        player = fake.get();
        m_pMediaPlayer = std::move(fake);
    }
    ~ChannelEngine() override { Close(1, 1); }
    FakeMediaPlayer* player = nullptr;
};

} // namespace

// Each switch pair sets its own member and nothing else.
TEST(ChannelSettings, SwitchPairsSetTheirMembers) {
    ChannelEngine e;
    using Op = int (CPlayCardMainFunc::*)();
    struct Pair {
        Op enable, disable;
        int CPlayCardMainFunc::*member;
    };
    const Pair pairs[] = {
        {&CPlayCardMainFunc::MediaEnablePlaybackDve, &CPlayCardMainFunc::MediaDisablePlaybackDve,
         &CPlayCardMainFunc::m_bMediaDve},
        {&CPlayCardMainFunc::MediaEnableWindowRatioAutoAdjust,
         &CPlayCardMainFunc::MediaDisableWindowRatioAutoAdjust,
         &CPlayCardMainFunc::m_bWindowRatioAutoAdjust},
        {&CPlayCardMainFunc::EnableCapturedStreamPlayback,
         &CPlayCardMainFunc::DisableCapturedStreamPlayback,
         &CPlayCardMainFunc::m_bCapturedPlayback},
        {&CPlayCardMainFunc::CapturedStreamEnablePlaybackDve,
         &CPlayCardMainFunc::CapturedStreamDisablePlaybackDve, &CPlayCardMainFunc::m_bCapturedDve},
        {&CPlayCardMainFunc::MediaEnableAudioMute, &CPlayCardMainFunc::MediaDisableAudioMute,
         &CPlayCardMainFunc::m_bMediaAudioMute},
        {&CPlayCardMainFunc::CapturedStreamEnableAudioMute,
         &CPlayCardMainFunc::CapturedStreamDisableAudioMute,
         &CPlayCardMainFunc::m_bCapturedAudioMute},
        {&CPlayCardMainFunc::MediaEnableAudioVolumnAutoAdjust,
         &CPlayCardMainFunc::MediaDisableAudioVolumnAutoAdjust,
         &CPlayCardMainFunc::m_bMediaAutoVolume},
        {&CPlayCardMainFunc::CapturedStreamEnableAudioVolumnAutoAdjust,
         &CPlayCardMainFunc::CapturedStreamDisableAudioVolumnAutoAdjust,
         &CPlayCardMainFunc::m_bCapturedAutoVolume},
        {&CPlayCardMainFunc::SetPlayBackWriteCardEnable,
         &CPlayCardMainFunc::SetPlayBackWriteCardDisable, &CPlayCardMainFunc::m_bWriteCard},
    };
    auto values = [&] {
        std::vector<int> v;
        for (const Pair& p : pairs) {
            v.push_back(e.*(p.member));
        }
        return v;
    };
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
        SCOPED_TRACE(i);
        const Pair& p = pairs[i];
        for (int on : {1, 0, 1}) {
            std::vector<int> expected = values();
            expected[i] = on;
            EXPECT_EQ((e.*(on ? p.enable : p.disable))(), 1);
            EXPECT_EQ(values(), expected);
        }
    }
}

// The six window operations against an output of 720 x 576 and a captured
// picture of 360 x 288: a media or next window outside the output is ignored
// with 1 (the controller is not called), a captured one is refused with 0.
TEST(ChannelSettings, DveWindowTable) {
    ChannelEngine e;
    e.m_nCapturedWidth = 360;
    e.m_nCapturedHeight = 288;
    enum Target {
        kMediaDest,
        kMediaSource,
        kNextDest,
        kNextSource,
        kCapturedDest,
        kCapturedSource
    };
    auto call = [&](Target t, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
        switch (t) {
        case kMediaDest:
            return e.MediaSetDveDestWindow(x, y, w, h);
        case kMediaSource:
            return e.MediaSetDveSourceWindow(x, y, w, h);
        case kNextDest:
            return e.MediaNextSetDveDestWindow(x, y, w, h);
        case kNextSource:
            return e.MediaNextSetDveSourceWindow(x, y, w, h);
        case kCapturedDest:
            return e.CapturedStreamSetDveDestWindow(x, y, w, h);
        case kCapturedSource:
            return e.CapturedStreamSetDveSourceWindow(x, y, w, h);
        }
        return -1;
    };
    auto stored = [&](Target t) {
        switch (t) {
        case kMediaDest:
            return e.m_rcMediaDest;
        case kMediaSource:
            return e.m_rcMediaSource;
        case kNextDest:
            return e.m_rcNextDest;
        case kNextSource:
            return e.m_rcNextSource;
        case kCapturedDest:
            return e.m_rcCapturedDest;
        case kCapturedSource:
            return e.m_rcCapturedSource;
        }
        return os::RECT{};
    };
    const char* controllerCall[] = {"SetCurrentDveDestWindow",
                                    "SetCurrentDveSourceWindow",
                                    "SetNextDveDestWindow",
                                    "SetNextDveSourceWindow",
                                    "",
                                    ""};
    struct Case {
        const char* name;
        std::uint32_t x, y, w, h;
        // Accepted by the media windows; by the captured destination (within
        // 720 x 576); by the captured source (within 360 x 288).
        bool media, capturedDest, capturedSource;
    };
    const Case cases[] = {
        {"inside both", 10, 20, 100, 50, true, true, true},
        {"the whole output", 0, 0, 720, 576, true, true, false},
        {"larger than the output", 0, 0, 721, 576, false, false, false},
        {"taller than the output", 0, 0, 720, 577, false, false, false},
        {"reaching past the right", 700, 0, 40, 10, false, false, false},
        {"reaching past the bottom", 0, 570, 10, 7, false, false, false},
        {"wrapping sum", 0xFFFFFF00u, 0, 0x200, 10, false, false, false},
        {"wrapping y", 0, 0xFFFFFFF0u, 10, 0x20, false, false, false},
        {"beyond the captured picture, inside the output", 400, 300, 100, 100, true, true, false},
        {"starting at the output's edge", 720, 0, 0, 10, true, false, false},
    };
    for (const Case& c : cases) {
        for (Target t :
             {kMediaDest, kMediaSource, kNextDest, kNextSource, kCapturedDest, kCapturedSource}) {
            SCOPED_TRACE(testing::Message() << c.name << ", operation " << t);
            const bool accepted = t == kCapturedDest     ? c.capturedDest
                                  : t == kCapturedSource ? c.capturedSource
                                                         : c.media;
            const bool captured = t == kCapturedDest || t == kCapturedSource;
            e.player->Clear();
            const os::RECT before = stored(t);
            EXPECT_EQ(call(t, c.x, c.y, c.w, c.h), accepted || !captured ? 1 : 0);
            if (accepted) {
                const os::RECT want{static_cast<os::LONG>(c.x), static_cast<os::LONG>(c.y),
                                    static_cast<os::LONG>(c.x + c.w),
                                    static_cast<os::LONG>(c.y + c.h)};
                EXPECT_TRUE(SameRect(stored(t), want));
            } else {
                EXPECT_TRUE(SameRect(stored(t), before)) << "nothing changed";
            }
            if (!captured) {
                const std::string expected = std::string(controllerCall[t]) + " " +
                                             std::to_string(c.x) + " " + std::to_string(c.y) + " " +
                                             std::to_string(c.w) + " " + std::to_string(c.h);
                EXPECT_EQ(e.player->Last(), accepted ? expected : std::string());
            }
        }
    }

    // The media destination also becomes the next channel's.
    ASSERT_EQ(e.MediaSetDveDestWindow(8, 16, 32, 64), 1);
    EXPECT_TRUE(SameRect(e.m_rcNextDest, os::RECT{8, 16, 40, 80}));
    // An all-zero captured source is the whole captured picture.
    ASSERT_EQ(e.CapturedStreamSetDveSourceWindow(0, 0, 0, 0), 1);
    EXPECT_TRUE(SameRect(e.m_rcCapturedSource, os::RECT{0, 0, 360, 288}));
    // The controller's answer is the result.
    e.player->result = 0;
    EXPECT_EQ(e.MediaNextSetDveDestWindow(0, 0, 10, 10), 0);
    e.player->result = 1;
    // Source windows need a file on the channel.
    e.player->currentOpened = 0;
    e.player->nextOpened = 0;
    e.player->Clear();
    EXPECT_EQ(e.MediaSetDveSourceWindow(0, 0, 10, 10), 0);
    EXPECT_EQ(e.MediaNextSetDveSourceWindow(0, 0, 10, 10), 0);
    EXPECT_TRUE(e.player->Calls().empty());
    // Without a controller the media windows fail and change nothing.
    e.m_pMediaPlayer = nullptr;
    const os::RECT dest = e.m_rcMediaDest;
    EXPECT_EQ(e.MediaSetDveDestWindow(0, 0, 10, 10), 0);
    EXPECT_EQ(e.MediaNextSetDveDestWindow(0, 0, 10, 10), 0);
    EXPECT_TRUE(SameRect(e.m_rcMediaDest, dest));
}

// The forwarders pass their value unchanged and answer what the controller
// answers; without a controller they fail.
TEST(ChannelSettings, ForwardersReachTheController) {
    ChannelEngine e;
    using Op = int (CPlayCardMainFunc::*)(std::uint32_t);
    struct Row {
        Op op;
        const char* call;
    };
    const Row rows[] = {
        {&CPlayCardMainFunc::MediaSetAudioVolumn, "SetCurrentVolumn"},
        {&CPlayCardMainFunc::MediaSetAudioChannel, "SetCurrentAudioChannel"},
        {&CPlayCardMainFunc::MediaNextSetAudioVolumn, "SetNextVolumn"},
        {&CPlayCardMainFunc::MediaNextSetAudioChannel, "SetNextAudioChannel"},
        {&CPlayCardMainFunc::MediaSetContrast, "SetCurrentContrast"},
        {&CPlayCardMainFunc::MediaSetBrightness, "SetCurrentBrightness"},
        {&CPlayCardMainFunc::MediaSetHue, "SetCurrentHue"},
        {&CPlayCardMainFunc::MediaSetSaturation, "SetCurrentSaturation"},
        {&CPlayCardMainFunc::MediaNextSetContrast, "SetNextContrast"},
        {&CPlayCardMainFunc::MediaNextSetBrightness, "SetNextBrightness"},
        {&CPlayCardMainFunc::MediaNextSetHue, "SetNextHue"},
        {&CPlayCardMainFunc::MediaNextSetSaturation, "SetNextSaturation"},
        {&CPlayCardMainFunc::MediaNextSetDemultiplexerNumber, "SetNextDemultiplexerNumber"},
    };
    std::uint32_t value = 3;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.call);
        e.player->result = 1;
        EXPECT_EQ((e.*r.op)(value), 1);
        EXPECT_EQ(e.player->Last(), std::string(r.call) + " " + std::to_string(value));
        e.player->result = 0;
        EXPECT_EQ((e.*r.op)(value), 0);
        value += 40;
    }
    const MosaicRectangle next[2] = {{0, 0, 10, 10, 1}, {20, 20, 10, 10, 300}};
    e.player->result = 1;
    EXPECT_EQ(e.MediaNextSetMosaicRectangles(next, 2), 1);
    EXPECT_EQ(e.player->Last(), "SetNextMosaicRectangles 2");
    EXPECT_EQ(e.player->mosaic, next) << "the records themselves";

    e.m_pMediaPlayer = nullptr;
    for (const Row& r : rows) {
        EXPECT_EQ((e.*r.op)(1), 0) << r.call;
    }
    EXPECT_EQ(e.MediaNextSetMosaicRectangles(next, 2), 0);
}

// The media mosaic list: 100 records at most, replaced whole by each call,
// a failing record keeping those before it; block sizes level x 100 / 255.
TEST(ChannelSettings, MosaicListTable) {
    ChannelEngine e;
    std::vector<MosaicRectangle> hundred;
    for (int i = 0; i < 100; ++i) {
        hundred.push_back({(i % 10) * 70, (i / 10) * 55, 50, 40, 10});
    }
    EXPECT_EQ(e.MediaSetMosaicRectangles(hundred.data(), 100), 1);
    EXPECT_EQ(e.m_nMosaicCount, 100);
    std::vector<MosaicRectangle> more = hundred;
    more.push_back({0, 0, 10, 10, 1});
    EXPECT_EQ(e.MediaSetMosaicRectangles(more.data(), 101), 0);
    EXPECT_EQ(e.m_nMosaicCount, 100) << "a refused count changes nothing";
    EXPECT_EQ(e.MediaSetMosaicRectangles(nullptr, 3), 0);
    EXPECT_EQ(e.m_nMosaicCount, 100);

    // Three records after a hundred leave three.
    const MosaicRectangle levels[3] = {
        {0, 0, 20, 20, 0}, {100, 100, 20, 30, 1}, {200, 200, 300, 200, 255}};
    EXPECT_EQ(e.MediaSetMosaicRectangles(levels, 3), 1);
    ASSERT_EQ(e.m_nMosaicCount, 3);
    EXPECT_EQ(e.m_aMosaic[0].blockWidth, 1) << "level 0";
    EXPECT_EQ(e.m_aMosaic[1].blockWidth, 1) << "level 1";
    EXPECT_EQ(e.m_aMosaic[2].blockWidth, 100) << "level 255";
    EXPECT_EQ(e.m_aMosaic[2].blockHeight, 100);
    const MosaicRect& m = e.m_aMosaic[1];
    EXPECT_EQ(m.top, 100);
    EXPECT_EQ(m.bottom, 129);
    EXPECT_EQ(m.left, 100);
    EXPECT_EQ(m.right, 119);

    // A failing record: those before it stay in force, the old list goes.
    struct Bad {
        const char* name;
        MosaicRectangle record;
    };
    const Bad bad[] = {
        {"level 256", {0, 0, 20, 20, 256}},
        {"reaching past the right", {710, 0, 11, 20, 1}},
        {"reaching past the bottom", {0, 570, 20, 7, 1}},
        {"negative x", {-1, 0, 20, 20, 1}},
        {"width 1", {0, 0, 1, 20, 1}},
        {"block larger than width - 1", {0, 0, 100, 200, 255}},
        {"wrapping sum", {0x7FFFFFF0, 0, 0x20, 20, 1}},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        ASSERT_EQ(e.MediaSetMosaicRectangles(hundred.data(), 100), 1);
        const MosaicRectangle list[4] = {
            {0, 0, 20, 20, 5}, {30, 0, 20, 20, 5}, b.record, {60, 0, 20, 20, 5}};
        EXPECT_EQ(e.MediaSetMosaicRectangles(list, 4), 0);
        EXPECT_EQ(e.m_nMosaicCount, 2);
    }
    EXPECT_EQ(e.MediaSetMosaicRectangles(nullptr, 0), 1);
    EXPECT_EQ(e.m_nMosaicCount, 0) << "count 0 empties the list";
}

TEST(ChannelSettings, AudioPlaybackModeAndOutputSizeTables) {
    ChannelEngine e;
    struct Mode {
        std::uint32_t mode, sub;
        int result, storedMode, storedSub;
    };
    const Mode modes[] = {{2, 3, 0, 1, 1}, {3, 0, 0, 1, 1}, {1, 5, 1, 1, 1},
                          {2, 2, 1, 2, 2}, {0, 9, 1, 0, 2}, {2, 0, 1, 2, 0}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(testing::Message() << m.mode << ", " << m.sub);
        EXPECT_EQ(e.SetAudioPlayBackMode(m.mode, m.sub), m.result);
        EXPECT_EQ(e.m_nAudioPlaybackMode, m.storedMode);
        EXPECT_EQ(e.m_nAudioPlaybackSubMode, m.storedSub);
    }

    struct Size {
        std::uint32_t code;
        int videoMode, width, height;
    };
    const Size sizes[] = {{5, 1, 1280, 720},     {6, 1, 1920, 1080},       {0x25, 1, 1280, 720},
                          {0x16, 0, 1920, 1080}, {0, 1, 720, 576},         {7, 1, 720, 576},
                          {0, 0, 720, 480},      {0xFFFFFFF0, 0, 720, 480}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << std::hex << s.code << " on " << s.videoMode);
        e.m_nVideoMode = s.videoMode;
        EXPECT_EQ(e.SetOutputFrameSize(s.code), 1);
        EXPECT_EQ(e.m_nOutputWidth, s.width);
        EXPECT_EQ(e.m_nOutputHeight, s.height);
    }
}

// Windows, DVE switches, the mosaic and the background set through the
// operations shape what the card receives.
TEST(ChannelSettings, SettingsShapeTheComposedPicture) {
    ChannelEngine e;
    e.Settings([](SeamEngine& s) { s.m_bMediaPlayback = 1; });
    e.Start();
    std::int64_t frame = 2;
    auto compose = [&](const std::function<void(std::int64_t stamp)>& push) {
        push(kStart + frame * kFrame - 8 * kFrame);
        e.Step();
        e.Step();
        const auto p = e.Picture(kStart + (frame + 8) * kFrame);
        frame += 2;
        return p;
    };

    // Media DVE: the media window covers the top-left quarter, the captured
    // picture shows around it.
    ASSERT_EQ(e.MediaEnablePlaybackDve(), 1);
    ASSERT_EQ(e.MediaSetDveDestWindow(0, 0, 360, 288), 1);
    auto p = compose([&](std::int64_t stamp) {
        PushPicture(e.m_Render0Video, stamp, kGrey);
        PushPicture(e.m_CapturedVideo, stamp, kWhite);
    });
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(WordAt(p, 720, 0, 0), kGrey);
    EXPECT_EQ(WordAt(p, 720, 350, 280), kGrey);
    EXPECT_EQ(WordAt(p, 720, 400, 300), kWhite);
    // An ignored window leaves the placement as it was.
    ASSERT_EQ(e.MediaSetDveDestWindow(0xFFFFFF00u, 0, 0x200, 10), 1);
    p = compose([&](std::int64_t stamp) {
        PushPicture(e.m_Render0Video, stamp, kGrey);
        PushPicture(e.m_CapturedVideo, stamp, kWhite);
    });
    EXPECT_EQ(WordAt(p, 720, 350, 280), kGrey);
    EXPECT_EQ(WordAt(p, 720, 400, 300), kWhite);

    // Captured DVE with the media layer off: the whole captured picture in
    // the bottom-right quarter, the (black) background elsewhere.
    e.Settings([](SeamEngine& s) { s.m_bMediaPlayback = 0; });
    ASSERT_EQ(e.MediaDisablePlaybackDve(), 1);
    ASSERT_EQ(e.CapturedStreamEnablePlaybackDve(), 1);
    ASSERT_EQ(e.CapturedStreamSetDveSourceWindow(0, 0, 0, 0), 1);
    ASSERT_EQ(e.CapturedStreamSetDveDestWindow(360, 288, 360, 288), 1);
    p = compose([&](std::int64_t stamp) { PushPicture(e.m_CapturedVideo, stamp, kWhite); });
    EXPECT_EQ(WordAt(p, 720, 10, 10), kBlack);
    EXPECT_EQ(WordAt(p, 720, 400, 300), kWhite);
    EXPECT_EQ(WordAt(p, 720, 718, 575), kWhite);

    // The background picture shows where no layer covers the output.
    EXPECT_EQ(e.MediaSetBackgroundPicture(nullptr), 0);
    const std::uint32_t colour = 0xFF3060C0; // opaque, B 0xC0 G 0x60 R 0x30
    std::vector<std::uint32_t> background(720 * 576, colour);
    ASSERT_EQ(e.MediaSetBackgroundPicture(background.data()), 1);
    p = compose([&](std::int64_t stamp) { PushPicture(e.m_CapturedVideo, stamp, kWhite); });
    EXPECT_EQ(WordAt(p, 720, 10, 10), Yuy2Of(colour));
    EXPECT_EQ(WordAt(p, 720, 400, 300), kWhite);
    // With the captured layer off the background fills the whole output.
    ASSERT_EQ(e.DisableCapturedStreamPlayback(), 1);
    p = compose([&](std::int64_t) {});
    EXPECT_TRUE(AllWords(p, Yuy2Of(colour)));
    ASSERT_EQ(e.EnableCapturedStreamPlayback(), 1);
    ASSERT_EQ(e.CapturedStreamDisablePlaybackDve(), 1);

    // The mosaic pixelates the media picture as the frame operations do.
    e.Settings([](SeamEngine& s) { s.m_bMediaPlayback = 1; });
    const MosaicRectangle areas[2] = {{100, 50, 200, 150, 40}, {400, 300, 301, 201, 255}};
    ASSERT_EQ(e.MediaSetMosaicRectangles(areas, 2), 1);
    std::vector<std::uint8_t> expected;
    p = compose([&](std::int64_t stamp) { PushPattern(e.m_Render0Video, stamp, &expected); });
    const MosaicRect rects[2] = {{50, 199, 100, 299, 15, 15}, {300, 500, 400, 700, 100, 100}};
    ASSERT_EQ(CMediaBufferOps().DrawMosaic(expected.data(), 720 * 2, rects, 2), 1);
    ASSERT_EQ(p.size(), expected.size());
    EXPECT_TRUE(p == expected) << "the card gets the pixelated picture";
    // An empty list leaves the picture as it is.
    ASSERT_EQ(e.MediaSetMosaicRectangles(nullptr, 0), 1);
    p = compose([&](std::int64_t stamp) { PushPattern(e.m_Render0Video, stamp, &expected); });
    EXPECT_TRUE(p == expected);
}

// At output size 1920 x 1080 a background of that size is kept whole and
// the card receives it scaled to its own size; a smaller output afterwards
// scales the kept picture to that size.
TEST(ChannelSettings, LargeOutputSizesCarryTheirBackground) {
    ChannelEngine e;
    e.Settings([](SeamEngine& s) { s.m_bCapturedPlayback = 0; });
    e.Start();
    ASSERT_EQ(e.SetOutputFrameSize(6), 1);
    std::vector<std::uint32_t> background(1920 * 1080, 0xFFFFFFFF);
    // The last rows differ, so a background cut to 576 rows would show.
    std::fill(background.end() - 1920 * 4, background.end(), 0xFF000000);
    ASSERT_EQ(e.MediaSetBackgroundPicture(background.data()), 1);
    e.Step();
    e.Step();
    auto p = e.Picture(e.clock.load() + 9 * kFrame);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(WordAt(p, 720, 0, 0), kWhite);
    EXPECT_EQ(WordAt(p, 720, 0, 300), kWhite);
    EXPECT_NE(WordAt(p, 720, 0, 575), kWhite) << "the bottom rows of the large picture";

    ASSERT_EQ(e.SetOutputFrameSize(5), 1);
    e.Step();
    e.Step();
    p = e.Picture(e.clock.load() + 9 * kFrame);
    EXPECT_EQ(WordAt(p, 720, 0, 300), kWhite);
    EXPECT_NE(WordAt(p, 720, 0, 575), kWhite);
}

// The sound settings: the playback mode picks the block, levels and volumes
// attenuate, mute silences, the meters read the last block.
TEST(ChannelSettings, SoundSettingsReachTheBlocksAndMeters) {
    ChannelEngine e;
    e.Settings([](SeamEngine& s) { s.m_bMediaPlayback = 1; });
    e.Start();
    std::int64_t frame = 2;
    // Queues a captured block of `captured` and a media block of `media`
    // for the same due time and gives the block the card got.
    auto play = [&](std::int16_t captured, std::int16_t media) {
        const std::int64_t stamp = kStart + frame * kFrame - 8 * kFrame;
        PushBlock(e.m_CapturedAudio, stamp, captured, captured);
        PushBlock(e.m_Render0Audio, stamp, media, media);
        e.Step();
        e.Step();
        const auto block = e.Block(kStart + (frame + 8) * kFrame);
        frame += 2;
        return block.empty() ? std::int16_t{-1} : SampleOf(block, 0);
    };
    EXPECT_EQ(play(4000, 2000), 2000) << "mode 1 with the media layer on";
    ASSERT_EQ(e.SetAudioPlayBackMode(2, 1), 1);
    EXPECT_EQ(play(4000, 2000), 4000) << "mode 2, captured";
    ASSERT_EQ(e.SetAudioPlayBackMode(2, 2), 1);
    EXPECT_EQ(play(4000, 2000), 2000) << "mode 2, media";
    EXPECT_EQ(e.SetAudioPlayBackMode(2, 3), 0);
    EXPECT_EQ(play(4000, 2000), 2000) << "a refused mode changes nothing";

    // Level 0 is -50 dB; 300 acts as 255 (0 dB).
    ASSERT_EQ(e.MediaSetAudioLevel(0), 1);
    const std::int16_t quiet = play(4000, 20000);
    EXPECT_GE(quiet, 60);
    EXPECT_LE(quiet, 66);
    ASSERT_EQ(e.MediaSetAudioLevel(300), 1);
    EXPECT_EQ(e.m_nMediaAudioLevel, 255);
    EXPECT_EQ(play(4000, 20000), 20000);
    ASSERT_EQ(e.MediaSetAudioLevel(0x80000000u), 1);
    EXPECT_EQ(e.m_nMediaAudioLevel, 255) << "never a negative level";

    // Media meters at the reference level read 119.
    EXPECT_EQ(play(0, 5000), 5000);
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    ASSERT_EQ(e.MediaGetAudioPlaybackVolumn(&left, &right), 1);
    EXPECT_EQ(left, 119u);
    EXPECT_EQ(right, 119u);
    EXPECT_EQ(e.MediaGetAudioPlaybackVolumn(nullptr, &right), 0);
    ASSERT_EQ(e.MediaEnableAudioMute(), 1);
    EXPECT_EQ(play(4000, 2000), 0) << "muted media";
    ASSERT_EQ(e.MediaDisableAudioMute(), 1);

    // The captured path: volume, level, channel mode, meters, mute.
    ASSERT_EQ(e.SetAudioPlayBackMode(2, 1), 1);
    ASSERT_EQ(e.CapturedStreamSetAudioVolumn(0), 1);
    const std::int16_t low = play(20000, 0);
    EXPECT_GE(low, 60);
    EXPECT_LE(low, 66);
    ASSERT_EQ(e.CapturedStreamSetAudioVolumn(1000), 1);
    EXPECT_EQ(e.m_nCapturedAudioVolumn, 255);
    ASSERT_EQ(e.CapturedStreamSetAudioLevel(0), 1);
    const std::int16_t lowLevel = play(20000, 0);
    EXPECT_GE(lowLevel, 60);
    EXPECT_LE(lowLevel, 66);
    ASSERT_EQ(e.CapturedStreamSetAudioLevel(255), 1);
    ASSERT_EQ(e.CapturedStreamSetAudioChannel(0), 1) << "stereo: the block unmixed";
    EXPECT_EQ(play(5000, 0), 5000);
    ASSERT_EQ(e.CapturedStreamGetAudioVolumn(&left, &right), 1);
    EXPECT_EQ(left, 119u);
    EXPECT_EQ(right, 119u);
    ASSERT_EQ(e.CapturedStreamEnableAudioMute(), 1);
    EXPECT_EQ(play(4000, 2000), 0) << "muted captured";
    ASSERT_EQ(e.CapturedStreamGetAudioVolumn(&left, &right), 1);
    EXPECT_EQ(left, 0u);
}

// Back from a capture device, the captured picture has the size the card
// captures: its standard's.
TEST(ChannelSettings, TheCardInputReturnsWithTheStandardsSize) {
    for (int videoMode : {1, 0}) {
        SCOPED_TRACE(videoMode);
        ChannelEngine e;
        e.m_nVideoMode = videoMode;
        e.m_nVideoSource = -6;
        e.m_nCapturedWidth = 1920;
        e.m_nCapturedHeight = 1080;
        EXPECT_EQ(e.SetVideoSource(0, ""), 1);
        EXPECT_EQ(e.m_nVideoSource, 0);
        EXPECT_EQ(e.m_nCapturedWidth, 720);
        EXPECT_EQ(e.m_nCapturedHeight, videoMode == 1 ? 576 : 480);
        EXPECT_EQ(e.player->Last(), "StopCaptureDevice");
    }
}

// Mosaic areas set for a larger output are left out once the output is
// smaller; those that still lie in it are drawn.
TEST(ChannelSettings, MosaicAreasOutsideASmallerOutputAreLeftOut) {
    ChannelEngine e;
    e.Settings([](SeamEngine& s) {
        s.m_bMediaPlayback = 1;
        s.m_bCapturedPlayback = 0;
    });
    e.Start();
    ASSERT_EQ(e.SetOutputFrameSize(6), 1);
    const MosaicRectangle areas[2] = {{10, 10, 100, 100, 40}, {1000, 100, 200, 200, 255}};
    ASSERT_EQ(e.MediaSetMosaicRectangles(areas, 2), 1);
    ASSERT_EQ(e.SetOutputFrameSize(0), 1);
    std::vector<std::uint8_t> expected;
    PushPattern(e.m_Render0Video, kStart + 2 * kFrame - 8 * kFrame, &expected);
    e.Step();
    e.Step();
    const auto p = e.Picture(kStart + 10 * kFrame);
    const MosaicRect inside{10, 109, 10, 109, 15, 15};
    ASSERT_EQ(CMediaBufferOps().DrawMosaic(expected.data(), 720 * 2, &inside, 1), 1);
    ASSERT_EQ(p.size(), expected.size());
    EXPECT_TRUE(p == expected);
}
