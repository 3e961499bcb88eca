// The filter-graph operations on a graph of a seekable fake source feeding the two fake card
// renderers: ranges and positions, the renderers' settings, the picture conversions, mosaic
// validation, closing and shutting down, and the switch of the DVD subpicture stream.
#include "media/FilterGraph.h"
#include "Fakes.h"
#include "TestRegistry.h"
#include "dshow_testing/TestFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <sys/stat.h>

using namespace mediatest;

namespace {

// DirectShow reference time counts 100 ns units, so one second is 10,000,000 units and a
// 400000-unit frame is 1/25 s.
constexpr LONGLONG kSecond = 10000000;

// TimeCode fields run hours, minutes, seconds, frames, as TimeCodeToTime shows with {1, 2, 3, 4}
// giving 3723 seconds plus four frames.
TimeCode Seconds(int s, int frames = 0) {
    return TimeCode{0, 0, s, frames};
}

// Only the name and media types are set. The input descriptions further down set dir to
// PINDIR_INPUT themselves.
PinDesc Output(const wchar_t* name, std::vector<CMediaType> types) {
    PinDesc s;
    s.name = name;
    s.types = std::move(types);
    return s;
}

// Each test gets its own initialised graph in which the source's video and audio outputs are
// connected to the two fake renderers. The graph's renderer slots are filled by hand, so no
// builder step is needed.
class FilterGraphTest : public ::testing::Test {
protected:
    // Every filter is added before any connection is made. Connecting by media type sends the YUY2
    // output to the video renderer and the PCM output to the audio renderer, whatever order the
    // pins are listed in.
    void SetUp() override {
        graph = std::make_unique<CFilterGraph>(0, 1);
        // The graph's methods report success as 1 and failure as 0, not as an HRESULT.
        ASSERT_EQ(graph->InitialGraph(0), 1);
        source =
            PinFilter::Create({Output(L"Video", {SimpleType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2)}),
                               Output(L"Audio", {SimpleType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)})},
                              true);
        video = FakeVideoRenderer::Create();
        audio = FakeAudioRenderer::Create();
        ASSERT_EQ(graph->AddFilterToGraph(source, L"Source"), S_OK);
        ASSERT_EQ(graph->AddFilterToGraph(video, L"VideoRenderer"), S_OK);
        ASSERT_EQ(graph->AddFilterToGraph(audio, L"AudioRenderer"), S_OK);
        ASSERT_EQ(graph->ConnectFiltersByOutputType(source, video, MEDIATYPE_Video), S_OK);
        ASSERT_EQ(graph->ConnectFiltersByOutputType(source, audio, MEDIATYPE_Audio), S_OK);
        AttachRenderers();
        graph->rtDuration = 100 * kSecond;
        // 400000 units per frame gives 25 frames per second. Range and frame arithmetic in the
        // tests below is traced with this value.
        graph->FileInfo.rtAvgTimePerFrame = 400000;
        // 0x1 is one of the flag values that EndOfRangeNoticeOnlyForItsContentFlags shows lead
        // SeekToRange to send EnableEndOfRangeNotify.
        graph->dwContentFlags = 0x1;
    }
    // Each query puts an added reference into the graph's own field, and the graph then owns it.
    // The zero object count in TearDown holds only if the graph drops these references when it
    // closes or shuts down.
    void AttachRenderers() {
        video->NonDelegatingQueryInterface(IID_IBaseFilter,
                                           reinterpret_cast<void**>(&graph->pVideoRendererFilter));
        video->NonDelegatingQueryInterface(IID_ITarnelVideoRenderer,
                                           reinterpret_cast<void**>(&graph->pVideoRenderer));
        audio->NonDelegatingQueryInterface(IID_IBaseFilter,
                                           reinterpret_cast<void**>(&graph->pAudioRendererFilter));
        audio->NonDelegatingQueryInterface(IID_ITarnelAudioRenderer,
                                           reinterpret_cast<void**>(&graph->pAudioRenderer));
    }
    // The graph is shut down first so that it lets go of its references. Only then does the
    // fixture drop the creation references of the fakes. graph is null when a test has already
    // reset it itself.
    void TearDown() override {
        if (graph != nullptr) {
            graph->ShutdownGraph();
            graph.reset();
        }
        video->Release();
        audio->Release();
        source->Release();
        ReleaseMore();
        // Any object still alive here means some path kept a reference, so this check catches
        // leaks in every test.
        EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
    }
    // Subclasses release the extra filters they create here, before the object count is checked.
    virtual void ReleaseMore() {}
    // Starting at -1 makes an output that was never filled show up as a wrong value instead of
    // passing by chance.
    LONGLONG Current() {
        LONGLONG current = -1;
        LONGLONG stop = -1;
        EXPECT_EQ(graph->GetPositionsMediaTime(&current, &stop), 1);
        return current;
    }
    LONGLONG Stop() {
        LONGLONG current = -1;
        LONGLONG stop = -1;
        EXPECT_EQ(graph->GetPositionsMediaTime(&current, &stop), 1);
        return stop;
    }

    // It is declared before graph, so it is destroyed after the graph. It also provides the
    // scratch directory used by the VOB test.
    TemporaryRegistry m_registry;
    std::unique_ptr<CFilterGraph> graph;
    // The fixture holds the creation reference of each fake and releases it in TearDown.
    PinFilter* source = nullptr;
    FakeVideoRenderer* video = nullptr;
    FakeAudioRenderer* audio = nullptr;
};

// A graph that was constructed but never initialised keeps its defaults. OpenMediaFile on such a
// graph answers 0.
TEST_F(FilterGraphTest, InitialValues) {
    CFilterGraph fresh(0, 1);
    EXPECT_EQ(fresh.nRenderChannel, 1);
    EXPECT_EQ(fresh.nVolumn, 255);
    EXPECT_EQ(fresh.nVideoStandard, 1);
    EXPECT_EQ(fresh.bDvdSubpictureEnable, 1);
    EXPECT_EQ(fresh.nRecordWidth, 360);
    EXPECT_EQ(fresh.nRecordHeight, 288);
    EXPECT_EQ(fresh.nRecordBitRate, 4200000);
    EXPECT_EQ(fresh.rcDveDest.right, 720);
    EXPECT_EQ(fresh.rcDveDest.bottom, 576);
    EXPECT_EQ(fresh.Reserved(5), 0);
    EXPECT_EQ(fresh.OpenMediaFile("file.mpg"), 0);
    // These last checks use the fixture's initialised graph. The event and the connected-type
    // holders exist only after InitialGraph.
    EXPECT_NE(graph->m_pEvent, nullptr);
    EXPECT_NE(graph->pConnectedVideoType, nullptr);
    EXPECT_NE(graph->pConnectedAudioType, nullptr);
}

// rangeStart and rangeStop are the expected rtRangeStart and rtRangeStop, and notify is the
// expected bEndOfRangeNotify.
struct RangeCase {
    const char* what;
    TimeCode start;
    TimeCode stop;
    int result;
    LONGLONG rangeStart; // when result is 1
    LONGLONG rangeStop;
    int notify;
};

TEST_F(FilterGraphTest, SeekToRangeTable) {
    // Starts and stops past the 100 s duration are clamped to it. A start of 2 minutes (120 s)
    // becomes 100 s. A stop of 3 minutes becomes 100 s with no notice, while a stop inside the
    // duration, even one equal to the start, gives a notice of 1. One second and 5 frames is
    // 10,000,000 + 5 × 400000 = 12,000,000.
    const RangeCase cases[] = {
        {"stop 0: no range stop, no notice", Seconds(10), Seconds(0), 1, 10 * kSecond, 0, 0},
        {"start past the duration", TimeCode{0, 2, 0, 0}, Seconds(0), 1, 100 * kSecond, 0, 0},
        {"start and stop equal", Seconds(20), Seconds(20), 1, 20 * kSecond, 20 * kSecond, 1},
        {"a range", Seconds(10), Seconds(30), 1, 10 * kSecond, 30 * kSecond, 1},
        {"stop past the duration", Seconds(10), TimeCode{0, 3, 0, 0}, 1, 10 * kSecond,
         100 * kSecond, 0},
        {"frames at the file's rate", Seconds(1, 5), Seconds(2), 1, kSecond + 5 * 400000,
         2 * kSecond, 1},
        {"stop before start", Seconds(20), Seconds(10), 0, 0, 0, 0},
    };
    // Every case starts from the same state. The stale range values 1, 2 and 7 make any write on
    // the failure path visible.
    for (const RangeCase& c : cases) {
        // A stop position and a range from before.
        ASSERT_EQ(graph->SetPositionsMediaTime(5 * kSecond, 80 * kSecond), 1);
        graph->rtRangeStart = 1;
        graph->rtRangeStop = 2;
        graph->bEndOfRangeNotify = 7;
        video->log.Clear();
        audio->log.Clear();

        EXPECT_EQ(graph->SeekToRange(c.start, c.stop), c.result) << c.what;
        // A rejected range must leave the fields, the renderers and the position exactly as they
        // were.
        if (c.result == 0) {
            EXPECT_EQ(graph->rtRangeStart, 1) << c.what << ": nothing changed";
            EXPECT_EQ(graph->rtRangeStop, 2) << c.what;
            EXPECT_EQ(graph->bEndOfRangeNotify, 7) << c.what;
            EXPECT_TRUE(video->log.Calls().empty()) << c.what;
            EXPECT_TRUE(audio->log.Calls().empty()) << c.what;
            EXPECT_EQ(Current(), 5 * kSecond) << c.what;
            continue;
        }
        EXPECT_EQ(graph->rtRangeStart, c.rangeStart) << c.what;
        EXPECT_EQ(graph->rtRangeStop, c.rangeStop) << c.what;
        EXPECT_EQ(graph->bEndOfRangeNotify, c.notify) << c.what;
        // The position never lies past the stop position.
        const LONGLONG stopPosition = c.rangeStop == 0 ? 80 * kSecond : c.rangeStop;
        EXPECT_EQ(Current(), std::min(c.rangeStart, stopPosition)) << c.what;
        EXPECT_EQ(Stop(), c.rangeStop == 0 ? 80 * kSecond : c.rangeStop)
            << c.what << ": a stop of 0 leaves the stop position";
        // Both renderers get the same two calls in this order. SetPlayRange carries the frame time
        // 400000 as its third value.
        const std::string range = "SetPlayRange " + std::to_string(c.rangeStart) + " " +
                                  std::to_string(c.rangeStop) + " 400000";
        const std::string notice = "EnableEndOfRangeNotify " + std::to_string(c.notify);
        EXPECT_EQ(video->log.Calls(), (std::vector<std::string>{range, notice})) << c.what;
        EXPECT_EQ(audio->log.Calls(), (std::vector<std::string>{range, notice})) << c.what;
    }
}

// The table fixes which content-flag values produce the end-of-range notice. SetPlayRange is sent
// whatever the flags are.
TEST_F(FilterGraphTest, EndOfRangeNoticeOnlyForItsContentFlags) {
    const struct {
        std::uint32_t flags;
        bool notice;
    } cases[] = {{0x1, true},   {0x21, true},  {0x100, true}, {0x111, true},
                 {0x11, false}, {0x10, false}, {0x0, false},  {0x3, false}};
    for (const auto& c : cases) {
        graph->dwContentFlags = c.flags;
        video->log.Clear();
        audio->log.Clear();
        ASSERT_EQ(graph->SeekToRange(Seconds(10), Seconds(20)), 1);
        EXPECT_EQ(video->log.Matching("EnableEndOfRangeNotify").size(), c.notice ? 1u : 0u)
            << std::hex << c.flags;
        EXPECT_EQ(audio->log.Matching("EnableEndOfRangeNotify").size(), c.notice ? 1u : 0u)
            << std::hex << c.flags;
        EXPECT_EQ(video->log.Matching("SetPlayRange").size(), 1u);
    }
}

// GetPosition gives the smallest of the seek position, a non-zero range stop and the duration.
// From 50 s, a stop of 30 s gives 30 s. With no range stop and a duration of 40 s it gives 40 s.
TEST_F(FilterGraphTest, PositionIsLimitedByTheRangeStopAndTheDuration) {
    ASSERT_EQ(graph->SetPositionsMediaTime(50 * kSecond, 0), 1);
    const struct {
        LONGLONG rangeStop;
        LONGLONG duration;
        LONGLONG position;
    } cases[] = {{30 * kSecond, 100 * kSecond, 30 * kSecond},
                 {60 * kSecond, 100 * kSecond, 50 * kSecond},
                 {0, 40 * kSecond, 40 * kSecond},
                 {0, 100 * kSecond, 50 * kSecond}};
    for (const auto& c : cases) {
        // These are plain field writes. GetPosition reads them at the time of the call.
        graph->rtRangeStop = c.rangeStop;
        graph->rtDuration = c.duration;
        LONGLONG p = -1;
        ASSERT_EQ(graph->GetPosition(&p), 1);
        EXPECT_EQ(p, c.position) << c.rangeStop << " " << c.duration;
    }
}

TEST_F(FilterGraphTest, SeekForwardByOneFrameOfA25FpsFile) {
    ASSERT_EQ(graph->SetPositionsMediaTime(10 * kSecond, 0), 1);
    // A 1 in the last argument moves one frame, 400000 units, at the fixture's 25 fps.
    EXPECT_EQ(graph->SeekForward(0, 0, 0, 1), 1);
    EXPECT_EQ(Current(), 10 * kSecond + 400000);
    // Two minutes ahead lands at 130 s, past the 100 s duration. The seek is refused and the
    // position stays where it was.
    EXPECT_EQ(graph->SeekForward(0, 2, 0, 0), 0) << "past the duration";
    EXPECT_EQ(Current(), 10 * kSecond + 400000);
    EXPECT_EQ(graph->rtRangeStart, 0) << "the range is not changed";
}

// StopGraph rewinds to 0 and resets the range start but keeps the range stop. Later positions are
// still clamped to that stop, and GetRangeTimeCodes converts the kept range back to time codes.
TEST_F(FilterGraphTest, StopGraphRewindsAndKeepsTheRangeStop) {
    ASSERT_EQ(graph->SeekToRange(Seconds(10), Seconds(30)), 1);
    ASSERT_EQ(graph->RunGraph(), 1);
    EXPECT_EQ(graph->StopGraph(), 1);
    EXPECT_EQ(graph->IsStopped(), 1);
    EXPECT_EQ(graph->rtRangeStart, 0);
    EXPECT_EQ(graph->rtRangeStop, 30 * kSecond);
    EXPECT_EQ(Current(), 0);
    ASSERT_EQ(graph->SetPositionsMediaTime(50 * kSecond, 0), 1);
    LONGLONG p = -1;
    ASSERT_EQ(graph->GetPosition(&p), 1);
    EXPECT_EQ(p, 30 * kSecond) << "a later position is still limited by the range stop";
    TimeCode from{};
    TimeCode to{};
    ASSERT_EQ(graph->GetRangeTimeCodes(&from, &to), 1);
    EXPECT_EQ(to.nSeconds, 30);
    EXPECT_EQ(from.nSeconds, 0);
}

// The start time is stored now and handed over at RunGraph. A volume of 300 is clamped to 255 but
// still reports success. Only the audio renderer gets the volume, and it gets it after the time
// stamp.
TEST_F(FilterGraphTest, RunGraphHandsTheStartTimeAndVolumeToTheRenderers) {
    graph->SetPlayStartTime(777);
    EXPECT_EQ(graph->SetVolumn(300), 1);
    EXPECT_EQ(graph->nVolumn, 255);
    video->log.Clear();
    audio->log.Clear();
    EXPECT_EQ(graph->RunGraph(), 1);
    EXPECT_EQ(video->log.Calls(), (std::vector<std::string>{"SetStartTimeStamp 777"}));
    EXPECT_EQ(audio->log.Calls(),
              (std::vector<std::string>{"SetStartTimeStamp 777", "SetAudioVolumn 255"}));
    // Running a graph that is already running still answers 1.
    EXPECT_EQ(graph->RunGraph(), 1) << "already running";
    EXPECT_EQ(graph->StopGraph(), 1);
}

// A separate graph holds a filter whose run fails, and RunGraph passes that failure on as 0.
// Shutdown still succeeds, and the filter is released after it so the graph has already let go.
TEST_F(FilterGraphTest, RunGraphAnswers0WhenAFilterFailsToRun) {
    CFilterGraph other(0, 0);
    ASSERT_EQ(other.InitialGraph(0), 1);
    FailingRunFilter* failing = FailingRunFilter::Create();
    ASSERT_EQ(other.AddFilterToGraph(failing, L"Failing"), S_OK);
    EXPECT_EQ(other.RunGraph(), 0);
    EXPECT_EQ(other.ShutdownGraph(), 1);
    failing->Release();
}

// The audio channel reaches only the audio renderer, and discarding reaches both. The source
// window is given as left, top, width, height and forwarded as a rectangle: 10 + 100 = 110 and 20
// + 50 = 70.
TEST_F(FilterGraphTest, SettingsReachThePresentRenderers) {
    video->log.Clear();
    audio->log.Clear();
    EXPECT_EQ(graph->SetAudioChannel(3), 1);
    EXPECT_EQ(graph->SetDiscardSamples(1), 1);
    EXPECT_EQ(graph->SetDveSourceWindow(10, 20, 100, 50), 1);
    EXPECT_EQ(graph->SetDveDestWindow(0, 0, 360, 288), 1);
    EXPECT_EQ(video->log.Calls(),
              (std::vector<std::string>{"SetDiscardSamples 1", "SetSourceRect 10 20 110 70",
                                        "SetDestRect 0 0 360 288"}));
    EXPECT_EQ(audio->log.Calls(),
              (std::vector<std::string>{"SetAudioChannel 3", "SetDiscardSamples 1"}));

    int busy = -1;
    EXPECT_EQ(graph->GetVideoRenderBusy(&busy), 1);
    EXPECT_EQ(busy, 1);
    int pictures = 0;
    LONGLONG last = 0;
    // 7 and 123456 are the fake renderer's own answers, passed through unchanged.
    EXPECT_EQ(graph->GetRenderStatus(&pictures, &last), 1) << "the renderer's own answer";
    EXPECT_EQ(pictures, 7);
    EXPECT_EQ(last, 123456);

    // Without renderers: the getters read idle, the forwarders do nothing.
    graph->pVideoRenderer->Release();
    // With the slots empty the graph has no renderer to ask or to tell.
    graph->pVideoRenderer = nullptr;
    graph->pAudioRenderer->Release();
    graph->pAudioRenderer = nullptr;
    busy = -1;
    EXPECT_EQ(graph->GetVideoRenderBusy(&busy), 1);
    EXPECT_EQ(busy, 0);
    busy = -1;
    EXPECT_EQ(graph->GetAudioRenderBusy(&busy), 1);
    EXPECT_EQ(busy, 0);
    pictures = -1;
    last = -1;
    // Without a video renderer, GetRenderStatus fails and zeroes both outputs rather than leaving
    // them at -1.
    EXPECT_EQ(graph->GetRenderStatus(&pictures, &last), 0);
    EXPECT_EQ(pictures, 0);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(graph->SetDveSourceWindow(1, 2, 3, 4), 0);
    // The source rectangle is kept even when there is no renderer to take it, and its right edge
    // is 1 + 3 = 4.
    EXPECT_EQ(graph->rcDveSource.right, 4) << "stored all the same";
    // The destination window and the volume answer 1 without a renderer, unlike the source window.
    EXPECT_EQ(graph->SetDveDestWindow(1, 2, 3, 4), 1);
    EXPECT_EQ(graph->SetVolumn(10), 1);
    EXPECT_EQ(graph->nVolumn, 10);

    // Only 0 and 1 are shown as accepted. A rejected value leaves the stored one unchanged.
    EXPECT_EQ(graph->SetVideoStandard(0), 1);
    EXPECT_EQ(graph->SetVideoStandard(2), 0);
    EXPECT_EQ(graph->nVideoStandard, 0);
    EXPECT_EQ(graph->SetDemultiplexerNumber(1), 1);
    EXPECT_EQ(graph->SetDemultiplexerNumber(2), 0);
    EXPECT_EQ(graph->nDemultiplexer, 1);
}

// With no file open, GetFileInformation fails, zeroes the caller's record, and clears the graph's
// own record as well: the frame time set in SetUp goes from 400000 to 0.
TEST_F(FilterGraphTest, FileInformationOnlyWhileAFileIsOpen) {
    graph->FileInfo.nPictureWidth = 720;
    MediaFileInfo info{};
    graph->bFileOpen = 1;
    EXPECT_EQ(graph->GetFileInformation(&info), 1);
    EXPECT_EQ(info.nPictureWidth, 720);
    graph->bFileOpen = 0;
    EXPECT_EQ(graph->GetFileInformation(&info), 0);
    EXPECT_EQ(info.nPictureWidth, 0);
    EXPECT_EQ(graph->FileInfo.rtAvgTimePerFrame, 0) << "the record is cleared";
}

// Time is (hours × 3600 + minutes × 60 + seconds) seconds plus frames × frame time. {1, 2, 3, 4}
// gives 37,230,000,000 + 1,334,668. Going back, the 5 extra units are dropped because frames are
// counted by whole frame times.
TEST_F(FilterGraphTest, TimeCodeConversions) {
    graph->FileInfo.rtAvgTimePerFrame = 333667;
    EXPECT_EQ(graph->TimeCodeToTime(TimeCode{1, 2, 3, 4}), (3600 + 120 + 3) * kSecond + 4 * 333667);
    const TimeCode back = graph->TimeToTimeCode((3600 + 120 + 3) * kSecond + 4 * 333667 + 5);
    EXPECT_EQ(back.nHours, 1);
    EXPECT_EQ(back.nMinutes, 2);
    EXPECT_EQ(back.nSeconds, 3);
    EXPECT_EQ(back.nFrames, 4);
    // With a zero frame time, frames add nothing going to time. Going back, 25 fps is used
    // instead: 800000 / 400000 gives 2 frames.
    graph->FileInfo.rtAvgTimePerFrame = 0;
    EXPECT_EQ(graph->TimeCodeToTime(TimeCode{0, 0, 1, 9}), kSecond) << "frames of 0 length";
    EXPECT_EQ(graph->TimeToTimeCode(kSecond + 800000).nFrames, 2) << "25 per second by default";
}

// GetCurrentFrame needs a source that can seek in frames, so the fixture's source makes it answer
// 0.
TEST_F(FilterGraphTest, CurrentFrameNeedsTheFrameTimeFormat) {
    LONGLONG frame = -1;
    EXPECT_EQ(graph->GetCurrentFrame(&frame), 0) << "the fake source seeks in media time only";

    // The synthetic source also counts frames.
    CFilterGraph frames(0, 0);
    ASSERT_EQ(frames.InitialGraph(0), 1);
    HRESULT hr = S_OK;
    // Objects made with new start with no reference. AddRef gives the test the one reference it
    // releases at the end.
    auto* synthetic = new CSyntheticSource(nullptr, &hr, SourceConfig());
    synthetic->AddRef();
    auto* renderer = new CRecordingRenderer(nullptr, &hr, RendererConfig());
    renderer->AddRef();
    ASSERT_EQ(frames.AddFilterToGraph(AsFilter(synthetic), L"Source"), S_OK);
    ASSERT_EQ(frames.AddFilterToGraph(AsFilter(renderer), L"Renderer"), S_OK);
    ASSERT_EQ(frames.ConnectFilters(AsFilter(synthetic), AsFilter(renderer)), S_OK);
    // 8,000,000 units is 0.8 s, which the synthetic source reports as frame 20.
    ASSERT_EQ(frames.SetPositionsMediaTime(8000000, 0), 1);
    EXPECT_EQ(frames.GetCurrentFrame(&frame), 1);
    EXPECT_EQ(frame, 20);
    // GetCurrentFrame changes the time format to read frames and must put media time back
    // afterwards.
    EXPECT_EQ(frames.pMediaSeeking->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK)
        << "the time format is restored";
    // The graph is shut down before the test drops its own references to the filters.
    EXPECT_EQ(frames.ShutdownGraph(), 1);
    synthetic->Release();
    renderer->Release();
}

// The table fixes how a 0–255 setting maps to decoder values. Brightness is (v − 128) × 255 / 128,
// so 255 gives 127 × 255 / 128 = 253.0078125. Hue is (v − 128) × 180 / 128, so 255 gives
// 178.59375. Contrast is v / 128 up to 128, and 255 or more gives 10.
TEST(PictureConversionTest, ValuesForTheDecoder) {
    const struct {
        const char* what;
        float (*convert)(int);
        int value;
        float result;
    } cases[] = {
        {"brightness", CFilterGraph::BrightnessValue, 128, 0.0f},
        {"brightness", CFilterGraph::BrightnessValue, 0, -255.0f},
        {"brightness", CFilterGraph::BrightnessValue, 255, 253.0078125f},
        {"contrast", CFilterGraph::ContrastValue, 128, 1.0f},
        {"contrast", CFilterGraph::ContrastValue, 255, 10.0f},
        {"contrast", CFilterGraph::ContrastValue, 64, 0.5f},
        {"contrast", CFilterGraph::ContrastValue, 0, 0.0f},
        {"contrast above 255", CFilterGraph::ContrastValue, 1000, 10.0f},
        {"hue", CFilterGraph::HueValue, 0, -180.0f},
        {"hue", CFilterGraph::HueValue, 128, 0.0f},
        {"hue", CFilterGraph::HueValue, 255, 178.59375f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(c.convert(c.value), c.result) << c.what << " " << c.value;
    }
}

// Each setter fails while pDecoderAdjust is null. Once the decoder's adjust interface is in that
// slot, values are converted as in the table above and forwarded. Saturation 64 reads back as 0.5,
// the same as contrast 64.
TEST_F(FilterGraphTest, PictureSettingsReachTheStandInDecoder) {
    EXPECT_EQ(graph->SetBrightness(128), 0) << "no decoder";
    ASSERT_EQ(CoCreateInstance(CLSID_MpegVideoDecoder, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IVideoDecoderAdjust,
                               reinterpret_cast<void**>(&graph->pDecoderAdjust)),
              S_OK);
    EXPECT_EQ(graph->SetBrightness(0), 1);
    EXPECT_EQ(graph->SetContrast(255), 1);
    EXPECT_EQ(graph->SetHue(0), 1);
    EXPECT_EQ(graph->SetSaturation(64), 1);
    float v = 0;
    graph->pDecoderAdjust->GetBrightness(&v);
    EXPECT_FLOAT_EQ(v, -255.0f);
    graph->pDecoderAdjust->GetContrast(&v);
    EXPECT_FLOAT_EQ(v, 10.0f);
    graph->pDecoderAdjust->GetHue(&v);
    EXPECT_FLOAT_EQ(v, -180.0f);
    graph->pDecoderAdjust->GetSaturation(&v);
    EXPECT_FLOAT_EQ(v, 0.5f);
}

// The fields read top, bottom, left, right, block width, block height within a 720 × 576 picture.
// An entry is rejected when its block is wider than right − left or taller than bottom − top, when
// bottom exceeds 576 or right exceeds 720, or when top ≥ bottom or left ≥ right. A block covering
// the whole picture is accepted.
TEST_F(FilterGraphTest, MosaicListIsValidatedWhole) {
    const MosaicBlockRect good = {10, 100, 20, 200, 16, 16};
    const struct {
        const char* what;
        MosaicBlockRect second;
        int result;
    } cases[] = {
        {"valid", {0, 576, 0, 720, 720, 576}, 1},
        {"block wider than right - left", {10, 100, 20, 30, 11, 8}, 0},
        {"block taller than bottom - top", {10, 20, 20, 200, 8, 11}, 0},
        {"bottom below the picture", {10, 577, 20, 200, 8, 8}, 0},
        {"right beyond the picture", {10, 100, 20, 721, 8, 8}, 0},
        {"top not above bottom", {100, 100, 20, 200, 8, 8}, 0},
        {"left not before right", {10, 100, 200, 200, 8, 8}, 0},
        {"block width beyond the picture", {0, 576, 0, 720, 721, 8}, 0},
    };
    for (const auto& c : cases) {
        video->log.Clear();
        // The good entry comes first, so a refused list proves that one bad entry stops the whole
        // list.
        const MosaicBlockRect list[] = {good, c.second};
        EXPECT_EQ(graph->SetMosaicRectangles(list, 2), c.result) << c.what;
        EXPECT_EQ(video->log.Matching("SetMosaicRectangles").size(), c.result == 1 ? 1u : 0u)
            << c.what << ": the list goes on whole or not at all";
    }
    // At most 100 entries are accepted. A null list with a non-zero count fails.
    std::vector<MosaicBlockRect> many(101, good);
    EXPECT_EQ(graph->SetMosaicRectangles(many.data(), 101), 0);
    EXPECT_EQ(graph->SetMosaicRectangles(many.data(), 100), 1);
    EXPECT_EQ(graph->SetMosaicRectangles(nullptr, 1), 0);
    video->log.Clear();
    // A count of 0 is accepted and still sent to the renderer, which clears the list.
    EXPECT_EQ(graph->SetMosaicRectangles(many.data(), 0), 1);
    EXPECT_EQ(video->log.Calls(), (std::vector<std::string>{"SetMosaicRectangles 0"}));
    // Without a video renderer, even a valid list fails.
    graph->pVideoRenderer->Release();
    graph->pVideoRenderer = nullptr;
    EXPECT_EQ(graph->SetMosaicRectangles(many.data(), 1), 0);
}

// A request equal to the stored index answers 1 before any range check, even for 20. Otherwise
// only indexes 0 to 15 are stored. With no file open, an index is stored for the next build. With
// a file open, it must also be below the number of streams.
TEST_F(FilterGraphTest, SubpictureIndexBeforeAnyBuild) {
    graph->nDvdSubPictureIndex = 20;
    EXPECT_EQ(graph->SetDvdSubPictureIndex(20), 1) << "the stored index, even out of range";
    graph->nDvdSubPictureIndex = 0;
    EXPECT_EQ(graph->SetDvdSubPictureIndex(-1), 0);
    EXPECT_EQ(graph->SetDvdSubPictureIndex(16), 0);
    EXPECT_EQ(graph->nDvdSubPictureIndex, 0) << "no index outside the pin table is stored";
    EXPECT_EQ(graph->SetDvdSubPictureIndex(5), 1) << "kept for the next build";
    EXPECT_EQ(graph->nDvdSubPictureIndex, 5);
    graph->bFileOpen = 1;
    graph->nDvdSubPictureStreams = 2;
    EXPECT_EQ(graph->SetDvdSubPictureIndex(3), 0) << "beyond the streams of the open file";
    EXPECT_EQ(graph->nDvdSubPictureIndex, 5);
}

// Both the enumerator and each filter it returns carry a reference, and so does the graph pointer
// filled in by QueryFilterInfo. All of them are released here.
std::vector<std::wstring> FilterNames(IGraphBuilder* g) {
    std::vector<std::wstring> names;
    IEnumFilters* e = nullptr;
    g->EnumFilters(&e);
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
        FILTER_INFO info{};
        f->QueryFilterInfo(&info);
        if (info.pGraph != nullptr) {
            info.pGraph->Release();
        }
        names.emplace_back(info.achName);
        f->Release();
    }
    e->Release();
    return names;
}

// The source slot, two pin-table entries and a filter held by no slot are all set up. CloseGraph
// must remove every filter from the builder, including the one held by no slot, and empty each
// slot and counter.
TEST_F(FilterGraphTest, CloseGraphEmptiesABuiltGraph) {
    source->NonDelegatingQueryInterface(IID_IBaseFilter,
                                        reinterpret_cast<void**>(&graph->pSourceFilter));
    graph->SubPicturePins[0] = source->Pin(0);
    graph->AudioPins[3] = source->Pin(1);
    graph->nDvdSubPictureStreams = 1;
    PinFilter* loose = PinFilter::Create({});
    ASSERT_EQ(graph->AddFilterToGraph(loose, L"Loose"), S_OK) << "a filter without a slot";
    graph->bFileOpen = 1;
    graph->rtRangeStop = 5;
    graph->FileInfo.nPictureWidth = 720;
    graph->FileInfo.nVideoFormat = 11;

    EXPECT_EQ(graph->CloseGraph(), 1);
    EXPECT_TRUE(FilterNames(graph->pGraphBuilder).empty());
    EXPECT_EQ(graph->pSourceFilter, nullptr);
    EXPECT_EQ(graph->pVideoRenderer, nullptr);
    EXPECT_EQ(graph->pVideoRendererFilter, nullptr);
    EXPECT_EQ(graph->pAudioRenderer, nullptr);
    EXPECT_EQ(graph->SubPicturePins[0], nullptr);
    EXPECT_EQ(graph->AudioPins[3], nullptr);
    EXPECT_EQ(graph->nDvdSubPictureStreams, 0);
    EXPECT_EQ(graph->bFileOpen, 0);
    EXPECT_EQ(graph->rtRangeStop, 0);
    EXPECT_EQ(graph->FileInfo.nPictureWidth, 0);
    // In the file record, the picture width is reset but the video format survives the close.
    EXPECT_EQ(graph->FileInfo.nVideoFormat, 11) << "only the picture fields are cleared";
    loose->Release();
}

// A builder that refuses to remove the demultiplexer is attached. CloseGraph removes slots in
// order: the source goes, the demultiplexer is refused, and the close stops there with 0, leaving
// that slot and the ones after it filled.
TEST_F(FilterGraphTest, CloseGraphStopsAtARefusedRemoval) {
    PinFilter* demux = PinFilter::Create({});
    ASSERT_EQ(graph->AddFilterToGraph(demux, L"Demux"), S_OK);
    IGraphBuilder* inner = graph->pGraphBuilder;
    // The test keeps using the real builder after the graph switches to the wrapper, so it takes
    // its own reference.
    inner->AddRef();
    IGraphBuilder* refusing = CreateRefusingGraph(inner, demux);
    // The graph's slots stay; only the manager is seen through the refusing wrapper.
    IBaseFilter* videoFilter = graph->pVideoRendererFilter;
    ITarnelVideoRenderer* videoControl = graph->pVideoRenderer;
    IBaseFilter* audioFilter = graph->pAudioRendererFilter;
    ITarnelAudioRenderer* audioControl = graph->pAudioRenderer;
    graph->pVideoRendererFilter = nullptr;
    graph->pVideoRenderer = nullptr;
    graph->pAudioRendererFilter = nullptr;
    graph->pAudioRenderer = nullptr;
    ASSERT_EQ(graph->AttachGraph(refusing), 1);
    refusing->Release();
    graph->pVideoRendererFilter = videoFilter;
    graph->pVideoRenderer = videoControl;
    graph->pAudioRendererFilter = audioFilter;
    graph->pAudioRenderer = audioControl;
    source->NonDelegatingQueryInterface(IID_IBaseFilter,
                                        reinterpret_cast<void**>(&graph->pSourceFilter));
    demux->NonDelegatingQueryInterface(IID_IBaseFilter,
                                       reinterpret_cast<void**>(&graph->pDemultiplexerFilter));

    EXPECT_EQ(graph->CloseGraph(), 0);
    EXPECT_EQ(graph->pSourceFilter, nullptr) << "removed before the refusal";
    EXPECT_NE(graph->pDemultiplexerFilter, nullptr) << "the refused slot stays";
    EXPECT_NE(graph->pVideoRendererFilter, nullptr) << "so do the slots after it";

    // Let go through the real manager, then close for good.
    inner->RemoveFilter(demux);
    graph->pDemultiplexerFilter->Release();
    graph->pDemultiplexerFilter = nullptr;
    EXPECT_EQ(graph->CloseGraph(), 1);
    EXPECT_TRUE(FilterNames(inner).empty());
    inner->Release();
    demux->Release();
}

// InitialGraph fails on a thread joined to the multithreaded apartment. The stop and shutdown
// calls run on a separate task with a 10-second limit, so a wait that never ends fails the test
// instead of hanging it. A fatal assertion in the lambda returns only from the lambda.
TEST_F(FilterGraphTest, StopAndShutdownAfterAFailedInitialGraphReturnAtOnce) {
    std::unique_ptr<CFilterGraph> failed;
    std::thread([&] {
        // A multithreaded thread cannot host the graph: InitialGraph fails.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        failed = std::make_unique<CFilterGraph>(0, 0);
        EXPECT_EQ(failed->InitialGraph(0), 0);
        auto done = std::async(std::launch::async, [&] {
            return std::make_tuple(failed->StopGraph(), failed->StopAndReleaseRecorder(),
                                   failed->ShutdownGraph());
        });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the stop waits spin on a graph that does not exist";
        auto [stop, recorder, shutdown] = done.get();
        // StopGraph fails without a graph. Releasing the recorder and shutting down still report
        // success.
        EXPECT_EQ(stop, 0);
        EXPECT_EQ(recorder, 1);
        EXPECT_EQ(shutdown, 1);
        EXPECT_EQ(failed->pConnectedVideoType, nullptr) << "freed by the shutdown";
        failed.reset(); // the destructor frees nothing a second time
        CoUninitialize();
    }).join();
}

// A second InitialGraph answers 0 because the graph already exists, but it still records the card
// number and puts in new type holders.
TEST_F(FilterGraphTest, ASecondInitialGraphReplacesTheTypeHolders) {
    AM_MEDIA_TYPE* first = graph->pConnectedVideoType;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(graph->InitialGraph(3), 0) << "the graph exists already";
    EXPECT_EQ(graph->uiCardNumber, 3u);
    EXPECT_NE(graph->pConnectedVideoType, nullptr);
    EXPECT_EQ(graph->ShutdownGraph(), 1);
    EXPECT_EQ(graph->pConnectedVideoType, nullptr);
    EXPECT_EQ(graph->pConnectedAudioType, nullptr);
    // LeakSanitizer tells whether the first holders were freed.
}

// Nested 60-character directories are added until the path passes 300 characters, so the file name
// is longer than the 260-character MAX_PATH. The reader must report the full name back. The file's
// contents only need to exist.
TEST_F(FilterGraphTest, TheVobReaderLoadsTheWholeFileName) {
    // A name longer than 260 characters whose first 260 name another file.
    const std::string root = m_registry.dir() + "/";
    std::string dir = root;
    while (dir.size() < 300) {
        dir += std::string(60, 'd') + "/";
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    }
    const std::string name = dir + "movie.vob";
    std::FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a program stream", f);
    std::fclose(f);
    ASSERT_GT(name.size(), 260u);

    graph->AddVobDemultiplexer(name.c_str(), &graph->pVobSourceFilter,
                               &graph->pVobDemultiplexerFilter);
    ASSERT_NE(graph->pVobSourceFilter, nullptr);
    IFileSourceFilter* reader = nullptr;
    ASSERT_EQ(graph->pVobSourceFilter->QueryInterface(IID_IFileSourceFilter,
                                                      reinterpret_cast<void**>(&reader)),
              S_OK);
    LPOLESTR loaded = nullptr;
    ASSERT_EQ(reader->GetCurFile(&loaded, nullptr), S_OK);
    EXPECT_EQ(com::ToUtf8(loaded), name);
    CoTaskMemFree(loaded);
    reader->Release();
    FILTER_INFO info{};
    graph->pVobSourceFilter->QueryFilterInfo(&info);
    if (info.pGraph != nullptr) {
        info.pGraph->Release();
    }
    // The reader is added under its own filter name, and that name is checked here.
    EXPECT_EQ(std::wstring(info.achName), L"AsyncReaderVob");
}

// ConnectSourcesToSink fails with a null sink. The version without a clock connects both push
// sources to the sink's matching inputs and leaves the graph with no reference clock.
// StopAndReleaseRecorder then empties all four recorder slots and takes the sink out of the
// builder.
TEST_F(FilterGraphTest, RecorderHelpersConnectAndReleaseTheirFilters) {
    PinFilter* videoSource =
        PinFilter::Create({Output(L"Video", {SimpleType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2)})});
    PinFilter* audioSource =
        PinFilter::Create({Output(L"Audio", {SimpleType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)})});
    PinDesc videoIn;
    videoIn.name = L"Video Input";
    videoIn.dir = PINDIR_INPUT;
    videoIn.types = {SimpleType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2)};
    PinDesc audioIn = videoIn;
    audioIn.name = L"Audio Input";
    audioIn.types = {SimpleType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)};
    // The sink lists its audio input first: the video source must find the video input.
    PinFilter* sink = PinFilter::Create({audioIn, videoIn});
    for (auto [f, name] : {std::pair<IBaseFilter*, const wchar_t*>{videoSource, L"Video Push"},
                           {audioSource, L"Audio Push"},
                           {sink, L"Sink"}}) {
        ASSERT_EQ(graph->AddFilterToGraph(f, name), S_OK);
    }
    EXPECT_EQ(graph->ConnectSourcesToSink(videoSource, audioSource, nullptr), 0);
    EXPECT_EQ(graph->ConnectSourcesToSinkWithoutClock(videoSource, audioSource, sink), 1);
    // The non-null starting value shows whether GetSyncSource wrote null. A real clock it returns
    // is released.
    IReferenceClock* clock = reinterpret_cast<IReferenceClock*>(1);
    EXPECT_TRUE(SUCCEEDED(graph->pMediaFilter->GetSyncSource(&clock)));
    EXPECT_EQ(clock, nullptr) << "the graph runs without a reference clock";
    if (clock != nullptr && clock != reinterpret_cast<IReferenceClock*>(1)) {
        clock->Release();
    }

    videoSource->NonDelegatingQueryInterface(
        IID_IBaseFilter, reinterpret_cast<void**>(&graph->pVideoPushSourceFilter));
    videoSource->NonDelegatingQueryInterface(IID_IUnknown,
                                             reinterpret_cast<void**>(&graph->pVideoPushSource));
    audioSource->NonDelegatingQueryInterface(
        IID_IBaseFilter, reinterpret_cast<void**>(&graph->pAudioPushSourceFilter));
    sink->NonDelegatingQueryInterface(IID_IBaseFilter,
                                      reinterpret_cast<void**>(&graph->pSinkFilter));
    // The busy flag is set as if a recording were running before the release.
    graph->bRecorderBusy = 1;
    EXPECT_EQ(graph->StopAndReleaseRecorder(), 1);
    EXPECT_EQ(graph->pVideoPushSourceFilter, nullptr);
    EXPECT_EQ(graph->pVideoPushSource, nullptr);
    EXPECT_EQ(graph->pAudioPushSourceFilter, nullptr);
    EXPECT_EQ(graph->pSinkFilter, nullptr);
    IBaseFilter* found = nullptr;
    EXPECT_EQ(graph->pGraphBuilder->FindFilterByName(L"Sink", &found), VFW_E_NOT_FOUND);
    videoSource->Release();
    audioSource->Release();
    sink->Release();
}

// ReleaseDecodeChain removes the source, demultiplexer and decoder and clears the subpicture pin
// entries. Of the five filters, only the two renderers remain.
TEST_F(FilterGraphTest, ReleaseDecodeChainTakesTheSourceSideOut) {
    PinFilter* demux = PinFilter::Create({});
    PinFilter* decoder = PinFilter::Create({});
    ASSERT_EQ(graph->AddFilterToGraph(demux, L"Demux"), S_OK);
    ASSERT_EQ(graph->AddFilterToGraph(decoder, L"Decoder"), S_OK);
    source->NonDelegatingQueryInterface(IID_IBaseFilter,
                                        reinterpret_cast<void**>(&graph->pSourceFilter));
    demux->NonDelegatingQueryInterface(IID_IBaseFilter,
                                       reinterpret_cast<void**>(&graph->pDemultiplexerFilter));
    decoder->NonDelegatingQueryInterface(IID_IBaseFilter,
                                         reinterpret_cast<void**>(&graph->pVideoDecoderFilter));
    graph->SubPicturePins[2] = source->Pin(0);
    EXPECT_EQ(graph->ReleaseDecodeChain(), 1);
    EXPECT_EQ(graph->pSourceFilter, nullptr);
    EXPECT_EQ(graph->pDemultiplexerFilter, nullptr);
    EXPECT_EQ(graph->pVideoDecoderFilter, nullptr);
    EXPECT_EQ(graph->SubPicturePins[2], nullptr);
    EXPECT_NE(graph->pVideoRendererFilter, nullptr) << "the renderers stay";
    std::vector<std::wstring> names = FilterNames(graph->pGraphBuilder);
    EXPECT_EQ(names.size(), 2u);
    demux->Release();
    decoder->Release();
}

// ---- switching the subpicture stream ----------------------------------------------------------

// A DVD demultiplexer's outputs: MPEG-2 video and two subpicture streams.
PinFilter* DvdDemux() {
    std::vector<BYTE> sequence = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02,
                                  0x40, 0x33, 0xFF, 0xFF, 0xE0, 0x18};
    // Pin 0 is the video output, and pins 1 and 2 are the subpicture outputs that Build places in
    // SubPicturePins.
    return PinFilter::Create(
        {Output(L"Video 00", {Mpeg2VideoType(sequence)}),
         Output(L"Subpicture 00", {SimpleType(MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE)}),
         Output(L"Subpicture 01", {SimpleType(MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE)})},
        true);
}

// The fixture's graph is rebuilt as a DVD decode chain so that changing the subpicture stream can
// be watched. The demultiplexer is released in ReleaseMore.
class SubpictureSwitchTest : public FilterGraphTest {
protected:
    // Builds demultiplexer -> MPEG decoder -> video renderer with subpicture stream 0, as the
    // program-stream builder leaves it.
    void Build() {
        // The fixture's graph is torn down and initialised again. The video renderer is reused and
        // the audio renderer is left out.
        graph->ShutdownGraph();
        graph->ReleaseGraph();
        video->log.Clear();
        ASSERT_EQ(graph->InitialGraph(0), 1);
        demux = DvdDemux();
        ASSERT_EQ(graph->AddFilterToGraph(demux, L"Tarnel MPEG Demultiplexer"), S_OK);
        ASSERT_EQ(graph->AddFilterToGraph(video, L"VideoRenderer"), S_OK);
        video->NonDelegatingQueryInterface(IID_IBaseFilter,
                                           reinterpret_cast<void**>(&graph->pVideoRendererFilter));
        video->NonDelegatingQueryInterface(IID_ITarnelVideoRenderer,
                                           reinterpret_cast<void**>(&graph->pVideoRenderer));
        demux->NonDelegatingQueryInterface(IID_IBaseFilter,
                                           reinterpret_cast<void**>(&graph->pDemultiplexerFilter));
        // The decoder is created by class id into the graph's decoder slot, and its adjust
        // interface fills pDecoderAdjust.
        ASSERT_EQ(graph->AddFilterByClsid(CLSID_MpegVideoDecoder, L"Tarnel MPEG Video Decoder",
                                          &graph->pVideoDecoderFilter),
                  S_OK);
        graph->pVideoDecoderFilter->QueryInterface(
            IID_IVideoDecoderAdjust, reinterpret_cast<void**>(&graph->pDecoderAdjust));
        // Both subpicture pins are in the table, but only entry 0 is connected to the decoder.
        graph->SubPicturePins[0] = demux->Pin(1);
        graph->SubPicturePins[1] = demux->Pin(2);
        graph->nDvdSubPictureStreams = 2;
        ASSERT_EQ(graph->ConnectVideoOutputToFilter(demux, graph->pVideoDecoderFilter), S_OK);
        ASSERT_EQ(graph->ConnectPinToFilter(graph->SubPicturePins[0], graph->pVideoDecoderFilter),
                  S_OK);
        ASSERT_EQ(graph->ConnectFilters(graph->pVideoDecoderFilter, graph->pVideoRendererFilter),
                  S_OK);
        graph->bFileOpen = 1;
        graph->rtDuration = 100 * kSecond;
        graph->FileInfo.rtAvgTimePerFrame = 400000;
        graph->dwContentFlags = 0x1;
        // The range starts at 12 s + 3 × 400000 = 121,200,000 units. With the brightness set, the
        // switch can be checked for resetting both.
        ASSERT_EQ(graph->SeekToRange(Seconds(12, 3), Seconds(60)), 1);
        ASSERT_EQ(graph->SetBrightness(40), 1) << "a setting the switch must undo";
    }
    // A release count of 0 shows that the graph dropped every reference it took to the
    // demultiplexer.
    void ReleaseMore() override {
        if (demux != nullptr) {
            EXPECT_EQ(demux->Release(), 0u);
        }
    }
    // ConnectedTo fails on a pin with no peer. On success the peer reference it added is released.
    bool Connected(IPin* pin) {
        IPin* peer = nullptr;
        if (FAILED(pin->ConnectedTo(&peer))) {
            return false;
        }
        peer->Release();
        return true;
    }
    PinFilter* demux = nullptr;
};

TEST_F(SubpictureSwitchTest, TheNewDecoderStartsNeutralAndTheGraphStaysStopped) {
    Build();
    // The extra reference keeps the old decoder alive for the pointer comparison. Releasing it to
    // 0 afterwards proves the graph dropped it.
    IBaseFilter* old = graph->pVideoDecoderFilter;
    old->AddRef();
    ASSERT_EQ(graph->SetDvdSubPictureIndex(1), 1);
    EXPECT_EQ(graph->nDvdSubPictureIndex, 1);
    EXPECT_NE(graph->pVideoDecoderFilter, old) << "a new decoder";
    EXPECT_EQ(old->Release(), 0u) << "the old decoder is gone";
    EXPECT_EQ(graph->IsStopped(), 1) << "the caller restarts the graph";
    EXPECT_FALSE(Connected(graph->SubPicturePins[0]));
    EXPECT_TRUE(Connected(graph->SubPicturePins[1]));
    IPin* video00 = demux->Pin(0);
    EXPECT_TRUE(Connected(video00));
    video00->Release();
    IPin* rendererIn = PinOf(video, PINDIR_INPUT);
    EXPECT_TRUE(Connected(rendererIn));
    rendererIn->Release();

    // Read back from the stand-in decoder.
    IVideoDecoderAdjust* adjust = graph->pDecoderAdjust;
    ASSERT_NE(adjust, nullptr);
    float v = -1;
    adjust->GetBrightness(&v);
    EXPECT_FLOAT_EQ(v, 0.0f);
    adjust->GetContrast(&v);
    EXPECT_FLOAT_EQ(v, 1.0f);
    adjust->GetHue(&v);
    EXPECT_FLOAT_EQ(v, 0.0f);
    adjust->GetSaturation(&v);
    EXPECT_FLOAT_EQ(v, 1.0f);
    int on = 0;
    adjust->GetInterlaceFlags(&on);
    EXPECT_EQ(on, 1);
    adjust->GetErrorConcealment(&on);
    EXPECT_EQ(on, 1);
    adjust->GetMultithreading(&on);
    EXPECT_EQ(on, 1);
    adjust->GetAdjustmentEnabled(&on);
    EXPECT_EQ(on, 1);

    // The graph goes on where it was, without the range stop.
    EXPECT_EQ(graph->rtRangeStart, 12 * kSecond + 3 * 400000);
    EXPECT_EQ(graph->rtRangeStop, 0);
    EXPECT_EQ(graph->bEndOfRangeNotify, 0);
    EXPECT_EQ(video->log.Matching("EnableEndOfRangeNotify").back(), "EnableEndOfRangeNotify 0");

    // Back to stream 0: the pin in use now is entry 1.
    ASSERT_EQ(graph->SetDvdSubPictureIndex(0), 1);
    EXPECT_TRUE(Connected(graph->SubPicturePins[0]));
    EXPECT_FALSE(Connected(graph->SubPicturePins[1]));
}

// An index stored before the build is beyond the two streams, so the switch treats entry 0 as the
// pin in use and disconnects it.
TEST_F(SubpictureSwitchTest, AStoredIndexBeyondTheCountMeansEntry0WasConnected) {
    graph->nDvdSubPictureIndex = 5; // chosen before the file had its streams counted
    Build();
    // The index is set again after Build, because Build shuts the graph down and initialises it
    // again.
    graph->nDvdSubPictureIndex = 5;
    ASSERT_EQ(graph->SetDvdSubPictureIndex(1), 1);
    EXPECT_FALSE(Connected(graph->SubPicturePins[0])) << "the pin the build connected is freed";
    EXPECT_TRUE(Connected(graph->SubPicturePins[1]));
}

// The recording decoder stands in for the stand-in under its class id, to see every call.
IClassFactory* g_standIn = nullptr;
CallLog* g_decoderLog = nullptr;

// Builds a decoder with an MPEG-2 input, a subpicture input of the same type and a YUY2 output,
// and records its adjust calls in g_decoderLog. Dropping the creation reference after the query
// leaves the caller with the only reference, and the object is destroyed if the query fails.
HRESULT CreateRecordingDecoder(IUnknown*, REFIID riid, void** ppv) {
    PinDesc in;
    in.name = L"In";
    in.dir = PINDIR_INPUT;
    in.types = {SimpleType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO)};
    PinDesc sub = in;
    sub.name = L"Subpicture";
    PinDesc out;
    out.name = L"Out";
    out.types = {SimpleType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2)};
    PinFilter* decoder = PinFilter::Create({in, sub, out});
    decoder->EnableAdjust(g_decoderLog, 9);
    HRESULT hr = decoder->NonDelegatingQueryInterface(riid, ppv);
    decoder->NonDelegatingRelease();
    return hr;
}

// Sends creation back to the saved factory once the recording is finished.
HRESULT CreateThroughStandIn(IUnknown* outer, REFIID riid, void** ppv) {
    return g_standIn->CreateInstance(outer, riid, ppv);
}

// The recording decoder is registered only for the switch. The pass-through is put back
// immediately, before any check can end the test. The decoder must receive exactly this sequence
// of adjust calls, in this order.
TEST_F(SubpictureSwitchTest, TheDecoderGetsItsCallsInOrderWithTheLateTolerance) {
    Build();
    CallLog log;
    g_decoderLog = &log;
    ASSERT_EQ(CoGetClassObject(CLSID_MpegVideoDecoder, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, reinterpret_cast<void**>(&g_standIn)),
              S_OK);
    com::RegisterBuiltinClass(CLSID_MpegVideoDecoder, CreateRecordingDecoder);
    const int result = graph->SetDvdSubPictureIndex(1);
    com::RegisterBuiltinClass(CLSID_MpegVideoDecoder, CreateThroughStandIn);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(log.Calls(),
              (std::vector<std::string>{"3 0", "4 1", "5 0", "6 1", "11 1", "13 1", "15 1", "1 1",
                                        "18", "17 " + std::to_string(9 * 33333 + 37265308)}));
    // Release what the test made before the stand-in's factory goes.
    graph->ShutdownGraph();
    graph.reset();
    g_standIn->Release();
    g_standIn = nullptr;
}

} // namespace
