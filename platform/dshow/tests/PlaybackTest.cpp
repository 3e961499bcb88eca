// Running graphs: pacing on the clock, pause, seek, completion, errors, a stop while a renderer
// is busy, time formats and rate.
#include "GraphFixture.h"

#include <algorithm>
#include <thread>

namespace {

constexpr REFERENCE_TIME kFrame = 400000; // 40 ms

class PlaybackTest : public GraphFixture {
protected:
    // source -> renderer, connected.
    void BuildLine(const SourceConfig& sourceConfig = SourceConfig(),
                   const RendererConfig& rendererConfig = RendererConfig()) {
        source = AddSource(sourceConfig);
        renderer = AddRenderer(rendererConfig);
        ASSERT_EQ(ConnectFilters(source, renderer), S_OK);
    }
    // Waits for the graph to settle in `state`.
    void ExpectState(FILTER_STATE state) {
        OAFilterState fs = -1;
        EXPECT_EQ(control->GetState(5000, &fs), S_OK);
        EXPECT_EQ(fs, state);
    }

    CSyntheticSource* source = nullptr;
    CRecordingRenderer* renderer = nullptr;
};

TEST_F(PlaybackTest, RunsPacedOnTheReferenceClock) {
    BuildLine(); // 50 frames of 40 ms
    EXPECT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 10000));

    std::vector<RenderRecord> records = renderer->Records();
    ASSERT_EQ(records.size(), 50u);
    std::vector<REFERENCE_TIME> lateness;
    for (size_t i = 0; i < records.size(); ++i) {
        const RenderRecord& r = records[i];
        EXPECT_EQ(r.frame, static_cast<LONG>(i));
        EXPECT_EQ(r.start, static_cast<REFERENCE_TIME>(i) * kFrame);
        EXPECT_EQ(r.stop, r.start + kFrame);
        EXPECT_EQ(r.discontinuity, i == 0);
        ASSERT_TRUE(r.hasStreamTime);
        // Never before its time; late only by the scheduling of the machine.
        EXPECT_GE(r.streamTime, r.start) << "frame " << i << " was early";
        lateness.push_back(r.streamTime - r.start);
    }
    std::sort(lateness.begin(), lateness.end());
    EXPECT_LT(lateness[lateness.size() / 2], 20 * MILLISECONDS) << "most frames on time";
    // The worst frame: a generous bound on the real clock (a busy machine under the thread
    // checker stalls a thread for hundreds of milliseconds), which still catches a stall.
    EXPECT_LT(lateness.back(), 2000 * MILLISECONDS);

    // Complete means at the end: the clock passed the last frame's end.
    LONGLONG position = 0;
    ASSERT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 50 * kFrame);
}

TEST_F(PlaybackTest, OneClockStepReleasesExactlyOneFrame) {
    BuildLine();
    auto* clock = new CManualClock();
    clock->AddRef();
    ASSERT_EQ(mediaFilter->SetSyncSource(clock), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ExpectState(State_Running);

    // Each frame waits for its time; stepping the clock to it shows that frame and no other.
    clock->Advance(10 * MILLISECONDS); // the start of the stream time, a little after Run
    for (LONG frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(renderer->WaitForRecords(static_cast<size_t>(frame) + 1, 5000));
        ASSERT_TRUE(renderer->WaitForWaits(frame + 2, 5000)) << "the next frame waits";
        std::vector<RenderRecord> records = renderer->Records();
        ASSERT_EQ(records.size(), static_cast<size_t>(frame) + 1);
        EXPECT_EQ(records.back().frame, frame);
        clock->Advance(kFrame);
    }
    control->Stop();
    clock->Release();
}

TEST_F(PlaybackTest, PauseHoldsTheStreamAndRunGoesOnWhereItWas) {
    HANDLE gate = os::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SourceConfig config;
    config.frames = 20;
    config.fillGate = gate;
    BuildLine(config);

    // A pause completes only when the renderer holds its first sample: until then the state
    // reported is the one the graph is going to.
    control->Pause();
    OAFilterState fs = -1;
    EXPECT_EQ(control->GetState(50, &fs), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(fs, State_Paused);
    os::SetEvent(gate);
    ExpectState(State_Paused);
    EXPECT_TRUE(renderer->Records().empty()) << "nothing is shown while paused";

    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(renderer->WaitForRecords(5, 5000));
    control->Pause();
    ExpectState(State_Paused);
    size_t shown = renderer->Records().size();
    LONGLONG pausedAt = 0;
    seeking->GetCurrentPosition(&pausedAt);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(renderer->Records().size(), shown) << "a paused graph shows nothing more";
    LONGLONG stillAt = 0;
    seeking->GetCurrentPosition(&stillAt);
    EXPECT_EQ(stillAt, pausedAt) << "the position stands still while paused";

    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 10000));
    std::vector<RenderRecord> records = renderer->Records();
    ASSERT_EQ(records.size(), 20u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].frame, static_cast<LONG>(i)) << "no frame lost or repeated";
        // The stream time went on from the pause: no frame came before its time.
        EXPECT_GE(records[i].streamTime, records[i].start);
    }
    os::CloseHandle(gate);
}

struct SeekCase {
    const char* state;
    FILTER_STATE before;
};

class SeekTest : public PlaybackTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(SeekTest, SamplesRestartAtTheNewPositionWithADiscontinuity) {
    BuildLine();
    const SeekCase& c = GetParam();
    if (c.before == State_Running) {
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        ASSERT_TRUE(renderer->WaitForRecords(5, 5000));
    } else if (c.before == State_Paused) {
        control->Pause();
        ExpectState(State_Paused);
    }
    LONGLONG target = 25 * kFrame; // one second in
    ASSERT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    if (c.before != State_Running) {
        ASSERT_TRUE(SUCCEEDED(control->Run()));
    }
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 10000)) << c.state;

    // The seek is where the last discontinuity is; before it only frames from the start.
    std::vector<RenderRecord> records = renderer->Records();
    size_t seek = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].discontinuity) {
            seek = i;
        }
    }
    EXPECT_EQ(seek == 0, c.before != State_Running) << c.state;
    for (size_t i = 0; i < seek; ++i) {
        EXPECT_EQ(records[i].frame, static_cast<LONG>(i));
    }
    ASSERT_EQ(records.size(), seek + 25) << c.state;
    for (size_t i = seek; i < records.size(); ++i) {
        const RenderRecord& r = records[i];
        LONG k = static_cast<LONG>(i - seek);
        EXPECT_EQ(r.frame, 25 + k) << c.state;
        EXPECT_EQ(r.start, k * kFrame) << "times count from the new position";
        EXPECT_EQ(r.segmentStart, target);
        EXPECT_GE(r.streamTime, r.start);
    }
    LONGLONG position = 0;
    seeking->GetCurrentPosition(&position);
    EXPECT_EQ(position, 50 * kFrame);
}

INSTANTIATE_TEST_SUITE_P(States, SeekTest,
                         ::testing::Values(SeekCase{"stopped", State_Stopped},
                                           SeekCase{"paused", State_Paused},
                                           SeekCase{"running", State_Running}),
                         [](const auto& info) { return std::string(info.param.state); });

// A renderer that reports its end twice is still one renderer: the graph is not complete while
// another renderer plays.
TEST_F(PlaybackTest, ARendererEndingTwiceDoesNotCompleteTheGraph) {
    SourceConfig video;
    CSyntheticSource* pictures = AddSource(video, L"Pictures");
    SourceConfig audio;
    audio.major = MEDIATYPE_Audio;
    audio.subtype = MEDIASUBTYPE_PCM;
    CSyntheticSource* sound = AddSource(audio, L"Sound");
    CRecordingRenderer* videoRenderer = AddRenderer(RendererConfig(), L"Video");
    RendererConfig audioConfig;
    audioConfig.major = MEDIATYPE_Audio;
    CRecordingRenderer* audioRenderer = AddRenderer(audioConfig, L"Audio");
    ASSERT_EQ(ConnectFilters(pictures, videoRenderer), S_OK);
    ASSERT_EQ(ConnectFilters(sound, audioRenderer), S_OK);
    // A clock that never moves: both renderers stay in the middle of their streams.
    auto* clock = new CManualClock();
    clock->AddRef();
    ASSERT_EQ(mediaFilter->SetSyncSource(clock), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ExpectState(State_Running);

    IMediaEventSink* sink = nullptr;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)), S_OK);
    const auto sender = reinterpret_cast<LONG_PTR>(AsFilter(videoRenderer));
    EXPECT_EQ(sink->Notify(EC_COMPLETE, S_OK, sender), S_OK);
    EXPECT_EQ(sink->Notify(EC_COMPLETE, S_OK, sender), S_OK);
    EXPECT_FALSE(WaitForEvent(EC_COMPLETE, 0)) << "the audio renderer still plays";
    EXPECT_EQ(sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(AsFilter(audioRenderer))),
              S_OK);
    EXPECT_TRUE(WaitForEvent(EC_COMPLETE, 0)) << "every renderer has ended now";
    sink->Release();
    control->Stop();
    clock->Release();
}

TEST_F(PlaybackTest, CompleteComesOnceAfterEveryRendererEnded) {
    SourceConfig video;
    video.frames = 10;
    CSyntheticSource* pictures = AddSource(video, L"Pictures");
    SourceConfig audio;
    audio.major = MEDIATYPE_Audio;
    audio.subtype = MEDIASUBTYPE_PCM;
    audio.frames = 20; // twice as long
    CSyntheticSource* sound = AddSource(audio, L"Sound");
    CRecordingRenderer* videoRenderer = AddRenderer(RendererConfig(), L"Video");
    RendererConfig audioConfig;
    audioConfig.major = MEDIATYPE_Audio;
    CRecordingRenderer* audioRenderer = AddRenderer(audioConfig, L"Audio");
    ASSERT_EQ(ConnectFilters(pictures, videoRenderer), S_OK);
    ASSERT_EQ(ConnectFilters(sound, audioRenderer), S_OK);

    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 10000));
    EXPECT_EQ(audioRenderer->Records().size(), 20u) << "complete only once the longer one ended";
    EXPECT_EQ(videoRenderer->Records().size(), 10u);
    LONG code = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    EXPECT_EQ(NextEvent(&code, &p1, &p2, 300), E_ABORT) << "no second EC_COMPLETE";

    // Without the default handling each renderer's notice comes through, naming its renderer.
    ASSERT_EQ(events->CancelDefaultHandling(EC_COMPLETE), S_OK);
    LONGLONG start = 0;
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    std::vector<LONG_PTR> senders;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 10000, nullptr, &p2));
        senders.push_back(p2);
    }
    std::sort(senders.begin(), senders.end());
    std::vector<LONG_PTR> expected = {reinterpret_cast<LONG_PTR>(AsFilter(videoRenderer)),
                                      reinterpret_cast<LONG_PTR>(AsFilter(audioRenderer))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(senders, expected);
}

TEST_F(PlaybackTest, StreamErrorsReachTheApplication) {
    SourceConfig config;
    config.failAtFrame = 5;
    BuildLine(config);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    LONG_PTR p1 = 0;
    ASSERT_TRUE(WaitForEvent(EC_ERRORABORT, 10000, &p1));
    EXPECT_EQ(p1, E_FAIL);
    EXPECT_EQ(renderer->Records().size(), 5u);
    EXPECT_EQ(renderer->EndOfStreamCount(), 1) << "the stream was ended downstream";
}

TEST_F(PlaybackTest, StopReturnsWhileARendererIsBusyInItsRenderCall) {
    BuildLine();
    renderer->Block();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(renderer->WaitUntilBlocked(5000));

    // The renderer cannot stop while inside its render call: Stop returns all the same and the
    // graph reports the state it is going to.
    EXPECT_EQ(control->Stop(), S_FALSE);
    OAFilterState fs = -1;
    EXPECT_EQ(control->GetState(0, &fs), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(fs, State_Stopped);
    renderer->Unblock();
    ExpectState(State_Stopped);
    // Late frames may still have gone out before the stop took hold; after it, none.
    size_t shown = renderer->Records().size();
    EXPECT_GE(shown, 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(renderer->Records().size(), shown);
}

TEST_F(PlaybackTest, StopReleasesDeliveriesHeldByThePausedRenderer) {
    BuildLine();
    control->Pause();
    ExpectState(State_Paused); // the renderer holds frame 0; the source waits in its delivery
    EXPECT_EQ(control->Stop(), S_OK);
    ExpectState(State_Stopped);
    EXPECT_TRUE(renderer->Records().empty());

    // And again from running, with samples waiting for their time.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(renderer->WaitForRecords(2, 5000));
    EXPECT_EQ(control->Stop(), S_OK);
    ExpectState(State_Stopped);
}

// The renderer's seeking object, asked for the first time while samples flow freely (no clock):
// nothing the test does after the request orders it before the renderer's next samples, so the
// thread checker sees any unguarded hand-over to the streaming thread.
TEST_F(PlaybackTest, SeekingFirstAskedForWhileSamplesFlow) {
    SourceConfig config;
    config.frames = 1000000; // far more than can flow during the test
    BuildLine(config);
    ASSERT_EQ(mediaFilter->SetSyncSource(nullptr), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(renderer->WaitForRecords(5, 10000));

    IMediaSeeking* rendererSeeking = nullptr;
    ASSERT_EQ(AsFilter(renderer)->QueryInterface(IID_IMediaSeeking,
                                                 reinterpret_cast<void**>(&rendererSeeking)),
              S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    LONGLONG current = -1;
    EXPECT_EQ(rendererSeeking->GetCurrentPosition(&current), S_OK);
    EXPECT_GT(current, 0) << "the samples shown since moved the position on";
    rendererSeeking->Release();
    EXPECT_EQ(control->Stop(), S_OK);
    ExpectState(State_Stopped);
}

// A sink that takes every sample on the source's thread and holds no lock the application's
// thread takes: like a live source's consumer, its input is stopped while deliveries go on.
class CFreeSink;

class CFreeSinkInput : public CBaseInputPin {
public:
    CFreeSinkInput(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
        : CBaseInputPin(NAME("Free sink input"), filter, lock, phr, L"In") {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP Receive(IMediaSample* pSample) override {
        HRESULT hr = CBaseInputPin::Receive(pSample);
        if (hr == S_OK) {
            received.fetch_add(1, std::memory_order_relaxed);
        }
        return hr;
    }
    std::atomic<LONG> received{0};
};

class CFreeSink : public CBaseFilter {
public:
    explicit CFreeSink(HRESULT* phr)
        : CBaseFilter(NAME("Free sink"), nullptr, &m_lock, CLSID_NULL),
          m_input(this, &m_lock, phr) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_input : nullptr; }
    CFreeSinkInput& Input() { return m_input; }

private:
    CCritSec m_lock;
    CFreeSinkInput m_input;
};

TEST_F(PlaybackTest, StopReachesAnInputWhileTheSourceIsStillPushing) {
    SourceConfig config;
    config.frames = 1000000;
    source = AddSource(config);
    HRESULT hr = S_OK;
    CFreeSink* sink = Add(new CFreeSink(&hr), L"Sink");
    ASSERT_EQ(ConnectFilters(source, sink), S_OK);
    ASSERT_EQ(mediaFilter->SetSyncSource(nullptr), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    while (sink->Input().received.load(std::memory_order_relaxed) < 50) {
        std::this_thread::yield();
    }
    EXPECT_EQ(control->Stop(), S_OK);
    ExpectState(State_Stopped);
    LONG taken = sink->Input().received.load();
    EXPECT_LT(taken, config.frames);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sink->Input().received.load(), taken) << "nothing is taken after the stop";
}

TEST_F(PlaybackTest, WithoutAClockSamplesAreShownOnArrival) {
    SourceConfig config;
    config.frames = 200; // 8 s of stream time
    BuildLine(config);
    ASSERT_EQ(mediaFilter->SetSyncSource(nullptr), S_OK);
    IReferenceClock* clock = reinterpret_cast<IReferenceClock*>(0x1);
    ASSERT_EQ(mediaFilter->GetSyncSource(&clock), S_FALSE) << "no clock";
    EXPECT_EQ(clock, nullptr);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 10000)) << "far sooner than the stream lasts";
    std::vector<RenderRecord> records = renderer->Records();
    ASSERT_EQ(records.size(), 200u);
    EXPECT_FALSE(records.front().hasStreamTime);
}

TEST_F(PlaybackTest, TimeFormatsConvertPositionsAndRateScalesTimes) {
    BuildLine();
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_OK);
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_SAMPLE), S_FALSE);
    EXPECT_TRUE(FAILED(seeking->SetTimeFormat(&TIME_FORMAT_SAMPLE)));
    EXPECT_EQ(seeking->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);

    ASSERT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    LONGLONG value = 0;
    ASSERT_EQ(seeking->GetDuration(&value), S_OK);
    EXPECT_EQ(value, 50);
    LONGLONG converted = 0;
    ASSERT_EQ(
        seeking->ConvertTimeFormat(&converted, &TIME_FORMAT_MEDIA_TIME, 10, &TIME_FORMAT_FRAME),
        S_OK);
    EXPECT_EQ(converted, 10 * kFrame);
    LONGLONG frame = 40;
    ASSERT_EQ(seeking->SetPositions(&frame, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_EQ(seeking->GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 40);

    ASSERT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    ASSERT_EQ(seeking->SetRate(2.0), S_OK);
    double rate = 0;
    seeking->GetRate(&rate);
    EXPECT_EQ(rate, 2.0);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 10000));
    std::vector<RenderRecord> records = renderer->Records();
    ASSERT_EQ(records.size(), 10u);
    EXPECT_EQ(records.front().frame, 40);
    EXPECT_EQ(records[1].start, kFrame / 2) << "twice the rate, half the time per frame";
}

TEST_F(PlaybackTest, EventsWaitWithATimeOutAndSignalTheirHandle) {
    SourceConfig config;
    config.frames = 3;
    BuildLine(config);
    LONG code = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    EXPECT_EQ(NextEvent(&code, &p1, &p2, 0), E_ABORT);
    EXPECT_EQ(NextEvent(&code, &p1, &p2, 20), E_ABORT);
    OAEVENT handle = 0;
    ASSERT_EQ(events->GetEventHandle(&handle), S_OK);
    EXPECT_EQ(os::WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), os::WAIT_TIMEOUT);
    LONG completion = 0;
    EXPECT_EQ(events->WaitForCompletion(0, &completion), VFW_E_WRONG_STATE) << "not running";

    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_EQ(os::WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 10000), os::WAIT_OBJECT_0)
        << "set while an event waits";
    ASSERT_EQ(events->WaitForCompletion(10000, &completion), S_OK);
    EXPECT_EQ(completion, EC_COMPLETE);
}

TEST_F(PlaybackTest, ReleasingARunningGraphStopsAndFreesEverything) {
    BuildLine();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(renderer->WaitForRecords(2, 5000));
    // TearDown releases the graph without stopping it first and checks that nothing is left.
    m_graph->TakeControl()->Release();
    control = nullptr;
}

} // namespace
