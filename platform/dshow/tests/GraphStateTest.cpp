// The graph's state changes, completion and seeking as seen by the filters: a stop that a filter
// completes late, the order of the calls, the start time, what GetState reports, which filters
// count for completion, how the renderers' seeking answers combine, and small answers of the
// graph's own.
#include "GraphFixture.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// {6C1F0B7E-2A55-4C1B-9D7A-3F0E51A6B2C4}
DEFINE_GUID(CLSID_TestScripted, 0x6C1F0B7E, 0x2A55, 0x4C1B, 0x9D, 0x7A, 0x3F, 0x0E, 0x51, 0xA6,
            0xB2, 0xC4);

// Each CScripted copies these settings when it is made, so changing a ScriptConfig afterwards has
// no effect on filters already added. The input and output flags decide which pins exist, and the
// flags for seeking and the renderer decide which interfaces the filter exposes.
struct ScriptConfig {
    bool input = false;           // an input pin that takes anything
    bool output = false;          // an output pin offering video
    bool sayRenderer = false;     // IAMFilterMiscFlags says renderer
    bool seeking = false;         // the filter exposes IMediaSeeking
    bool notifyAtEnd = false;     // the end of its input's stream sends EC_COMPLETE
    // Only S_FALSE changes anything here. For any other value, Stop returns whatever
    // CBaseFilter::Stop returned.
    HRESULT stopAnswer = S_OK;    // S_FALSE: Stop leaves it stopping until FinishStop
    // Only VFW_S_STATE_INTERMEDIATE and VFW_S_CANT_CUE change what GetState reports. The
    // intermediate answer is armed once, in the constructor, so after FinishPause every later
    // pause reports S_OK.
    HRESULT pausedAnswer = S_OK;  // GetState in pause (VFW_S_STATE_INTERMEDIATE until FinishPause)
    HRESULT connectAnswer = S_OK; // a failure: the output's Connect answers it
    HRESULT enumAnswer = S_OK;    // a failure: the output's EnumMediaTypes answers it
    // seeking answers
    DWORD caps = 0;
    // GetStopPosition and GetDuration write the value only when the answer is a success code. A
    // success code such as S_FALSE therefore still hands the value out.
    HRESULT stopPositionAnswer = E_NOTIMPL;
    LONGLONG stopPosition = 0;
    HRESULT durationAnswer = E_NOTIMPL;
    LONGLONG duration = 0;
    HRESULT setPositionsAnswer = S_OK;
};

class CScripted;

// The input accepts every media type. At end of stream it raises EC_COMPLETE only when notifyAtEnd
// is set, and otherwise it swallows the end of stream.
class CScriptedInput : public CBaseInputPin {
public:
    CScriptedInput(CScripted* filter, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP EndOfStream() override;

private:
    CScripted* m_filter;
};

// The output offers a single type, video YUY2. Connect and EnumMediaTypes can be set to fail
// before the base class does any work, so the graph sees exactly the configured failure.
class CScriptedOutput : public CBaseOutputPin {
public:
    CScriptedOutput(CScripted* filter, CCritSec* lock, HRESULT* phr);
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        return *pmt->Type() == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Only position 0 has a type. For example, position 1 gives VFW_S_NO_MORE_ITEMS, and -1 gives
    // E_INVALIDARG.
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override {
        if (iPosition < 0) {
            return E_INVALIDARG;
        }
        if (iPosition > 0) {
            return VFW_S_NO_MORE_ITEMS;
        }
        pmt->SetType(&MEDIATYPE_Video);
        pmt->SetSubtype(&MEDIASUBTYPE_YUY2);
        return S_OK;
    }
    // The request keeps every field of the request except the buffer count and size, which become
    // one buffer of 64 bytes. The actual properties are thrown away, so only the HRESULT from
    // SetProperties matters.
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
        ALLOCATOR_PROPERTIES want = *request;
        want.cBuffers = 1;
        want.cbBuffer = 64;
        ALLOCATOR_PROPERTIES actual{};
        return alloc->SetProperties(&want, &actual);
    }

private:
    CScripted* m_filter;
};

// A filter whose answers the test sets, recording the state calls it gets in a shared log.
class CScripted : public CBaseFilter, public IMediaSeeking, public IAMFilterMiscFlags {
public:
    // The pins are created here and share m_lock with the filter. Whether each pin exists depends
    // only on the config's input and output flags.
    CScripted(const ScriptConfig& config, std::string name, std::vector<std::string>* log,
              std::mutex* logLock)
        : CBaseFilter(NAME("Scripted"), nullptr, &m_lock, CLSID_TestScripted), m_config(config),
          m_name(std::move(name)), m_log(log), m_logLock(logLock) {
        HRESULT hr = S_OK;
        if (config.input) {
            m_input = new CScriptedInput(this, &m_lock, &hr);
        }
        if (config.output) {
            m_output = new CScriptedOutput(this, &m_lock, &hr);
        }
        // m_pausing is set only here, so the scripted late pause happens at most once in the
        // filter's life.
        m_pausing = config.pausedAnswer == VFW_S_STATE_INTERMEDIATE;
    }
    // The filter owns its pins and deletes them when it goes.
    ~CScripted() override {
        delete m_input;
        delete m_output;
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMediaSeeking && m_config.seeking) {
            return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
        }
        if (riid == IID_IAMFilterMiscFlags && m_config.sayRenderer) {
            return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
        }
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    int GetPinCount() override {
        return (m_input != nullptr ? 1 : 0) + (m_output != nullptr ? 1 : 0);
    }
    CBasePin* GetPin(int n) override {
        if (n == 0 && m_input != nullptr) {
            return m_input;
        }
        // The output's index depends on whether there is an input. With both pins the output is
        // pin 1, and with only an output it is pin 0.
        if (n == (m_input != nullptr ? 1 : 0) && m_output != nullptr) {
            return m_output;
        }
        return nullptr;
    }

    // The call is logged before the base Stop runs, so the log shows the order in which the graph
    // called the filters. When S_FALSE is scripted, the base Stop still sets m_State to Stopped,
    // and m_stopping makes GetState report the stop as unfinished.
    STDMETHODIMP Stop() override {
        Note("Stop");
        HRESULT hr = CBaseFilter::Stop();
        if (m_config.stopAnswer == S_FALSE) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            return S_FALSE;
        }
        return hr;
    }
    STDMETHODIMP Pause() override {
        Note("Pause");
        return CBaseFilter::Pause();
    }
    // The start time is stored exactly as the graph passed it, which lets tests check how the
    // graph chose it.
    STDMETHODIMP Run(REFERENCE_TIME tStart) override {
        Note("Run");
        m_runStart = tStart;
        return CBaseFilter::Run(tStart);
    }
    // GetState reports m_State straight away, then waits up to dwMSecs for a late stop or pause to
    // finish; an infinite wait is capped at 60 seconds. If the wait times out it answers
    // VFW_S_STATE_INTERMEDIATE. A running filter always answers S_OK, and a finished pause answers
    // VFW_S_CANT_CUE when that is configured.
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override {
        CheckPointer(State, E_POINTER);
        *State = m_State;
        std::unique_lock<std::mutex> lock(m_mutex);
        auto timeout = std::chrono::milliseconds(dwMSecs == os::INFINITE ? 60000 : dwMSecs);
        if (m_State == State_Stopped) {
            m_changed.wait_for(lock, timeout, [this] { return !m_stopping; });
            return m_stopping ? VFW_S_STATE_INTERMEDIATE : S_OK;
        }
        if (m_State == State_Paused) {
            m_changed.wait_for(lock, timeout, [this] { return !m_pausing; });
            if (m_pausing) {
                return VFW_S_STATE_INTERMEDIATE;
            }
            return m_config.pausedAnswer == VFW_S_CANT_CUE ? VFW_S_CANT_CUE : S_OK;
        }
        return S_OK;
    }

    // The stop (pause) it answered late is done now.
    void FinishStop() {
        // The flag is changed under m_mutex and followed by notify_all, so a GetState already
        // waiting wakes and sees the stop as finished.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = false;
        m_changed.notify_all();
    }
    void FinishPause() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pausing = false;
        m_changed.notify_all();
    }
    REFERENCE_TIME RunStart() const { return m_runStart; }
    const ScriptConfig& Config() const { return m_config; }
    CScriptedInput* Input() { return m_input; }

    // IAMFilterMiscFlags
    ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // IMediaSeeking: the configured answers.
    STDMETHODIMP GetCapabilities(DWORD* p) override {
        *p = m_config.caps;
        return S_OK;
    }
    STDMETHODIMP CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
    // Media time is the only time format the filter supports. SetTimeFormat refuses any other
    // format with E_INVALIDARG.
    STDMETHODIMP IsFormatSupported(const GUID* f) override {
        return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    STDMETHODIMP QueryPreferredFormat(GUID* f) override {
        *f = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    STDMETHODIMP GetTimeFormat(GUID* f) override {
        *f = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    STDMETHODIMP IsUsingTimeFormat(const GUID* f) override {
        return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    STDMETHODIMP SetTimeFormat(const GUID* f) override {
        return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
    }
    STDMETHODIMP GetDuration(LONGLONG* d) override {
        if (SUCCEEDED(m_config.durationAnswer)) {
            *d = m_config.duration;
        }
        return m_config.durationAnswer;
    }
    STDMETHODIMP GetStopPosition(LONGLONG* s) override {
        if (SUCCEEDED(m_config.stopPositionAnswer)) {
            *s = m_config.stopPosition;
        }
        return m_config.stopPositionAnswer;
    }
    STDMETHODIMP GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override {
        return E_NOTIMPL;
    }
    // The positions are ignored. Every call is logged so that tests can count how many seeks
    // reached each filter.
    STDMETHODIMP SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override {
        Note("SetPositions");
        return m_config.setPositionsAnswer;
    }
    STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }
    STDMETHODIMP GetRate(double*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

private:
    // One log is shared by every scripted filter in a test, and the graph may call filters from
    // other threads, hence the lock.
    void Note(const char* call) {
        std::lock_guard<std::mutex> lock(*m_logLock);
        m_log->push_back(m_name + ":" + call);
    }

    CCritSec m_lock;
    ScriptConfig m_config;
    std::string m_name;
    // The log and its lock belong to the GraphStateTest fixture.
    std::vector<std::string>* m_log;
    std::mutex* m_logLock;
    CScriptedInput* m_input = nullptr;
    CScriptedOutput* m_output = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    bool m_pausing = false;
    // The start time is atomic because the graph writes it while the test thread reads it.
    std::atomic<REFERENCE_TIME> m_runStart{0};
};

CScriptedInput::CScriptedInput(CScripted* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(NAME("Scripted input"), filter, lock, phr, L"In"), m_filter(filter) {}

// The base EndOfStream is not called. The only effect is the optional EC_COMPLETE.
STDMETHODIMP CScriptedInput::EndOfStream() {
    if (m_filter->Config().notifyAtEnd) {
        m_filter->NotifyEvent(EC_COMPLETE, S_OK, 0);
    }
    return S_OK;
}

CScriptedOutput::CScriptedOutput(CScripted* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin(NAME("Scripted output"), filter, lock, phr, L"Out"), m_filter(filter) {}

// A scripted failure returns before any type negotiation, so the pin's answer reaches the graph
// exactly as configured.
STDMETHODIMP CScriptedOutput::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (FAILED(m_filter->Config().connectAnswer)) {
        return m_filter->Config().connectAnswer;
    }
    return CBaseOutputPin::Connect(pReceivePin, pmt);
}

// On a scripted failure the out pointer is set to null before returning, so the caller never sees
// a stale enumerator.
STDMETHODIMP CScriptedOutput::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (FAILED(m_filter->Config().enumAnswer)) {
        CheckPointer(ppEnum, E_POINTER);
        *ppEnum = nullptr;
        return m_filter->Config().enumAnswer;
    }
    return CBaseOutputPin::EnumMediaTypes(ppEnum);
}

class GraphStateTest : public GraphFixture {
protected:
    // The name is widened one char at a time, which is correct only for ASCII names. The wide
    // string lives until the end of the full expression, which covers the AddFilter call made
    // inside Add.
    CScripted* AddScripted(const ScriptConfig& config, const std::string& name) {
        return Add(new CScripted(config, name, &m_log, &m_logLock),
                   std::wstring(name.begin(), name.end()).c_str());
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> lock(m_logLock);
        return m_log;
    }
    void ClearLog() {
        std::lock_guard<std::mutex> lock(m_logLock);
        m_log.clear();
    }
    // oa starts at -1 and is converted into fs even when GetState fails, so a failed call leaves a
    // recognizably invalid state.
    HRESULT State(DWORD ms, FILTER_STATE* fs) {
        OAFilterState oa = -1;
        HRESULT hr = control->GetState(static_cast<LONG>(ms), &oa);
        *fs = static_cast<FILTER_STATE>(oa);
        return hr;
    }

    std::mutex m_logLock;
    std::vector<std::string> m_log;
};

// Stopping from running gives S_FALSE. While the filter is still stopping, a zero-wait GetState
// reports the target state Stopped together with VFW_S_STATE_INTERMEDIATE, and it reports S_OK
// only after FinishStop.
TEST_F(GraphStateTest, StopAFilterCompletesLateIsReportedUntilItHas) {
    ScriptConfig late;
    late.stopAnswer = S_FALSE;
    CScripted* filter = AddScripted(late, "late");
    ASSERT_EQ(control->Run(), S_OK);
    FILTER_STATE fs;
    ASSERT_EQ(State(5000, &fs), S_OK);
    EXPECT_EQ(fs, State_Running);
    ClearLog();

    EXPECT_EQ(control->Stop(), S_FALSE) << "the filter has not stopped yet";
    EXPECT_EQ(State(0, &fs), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(fs, State_Stopped);
    // A running filter passes through pause on its way to stop.
    EXPECT_EQ(Log(), (std::vector<std::string>{"late:Pause", "late:Stop"}));

    filter->FinishStop();
    EXPECT_EQ(State(0, &fs), S_OK);
    EXPECT_EQ(fs, State_Stopped);
}

// ConnectDirect is called without a media type, so the output proposes its one YUY2 type. The log
// shows the renderer being paused and stopped before the upstream filter in both steps.
TEST_F(GraphStateTest, StopFromRunningPausesThenStopsTheRenderersFirst) {
    ScriptConfig sender;
    sender.output = true;
    ScriptConfig receiver;
    receiver.input = true;
    receiver.sayRenderer = true;
    CScripted* up = AddScripted(sender, "up");
    CScripted* down = AddScripted(receiver, "down");
    IPin* out = PinOf(AsFilter(up), PINDIR_OUTPUT);
    IPin* in = PinOf(AsFilter(down), PINDIR_INPUT);
    ASSERT_EQ(graph->ConnectDirect(out, in, nullptr), S_OK);
    out->Release();
    in->Release();
    ASSERT_EQ(control->Run(), S_OK);
    ClearLog();
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(Log(), (std::vector<std::string>{"down:Pause", "up:Pause", "down:Stop", "up:Stop"}));
    ClearLog();
    // From paused there is no pause to pass through.
    ASSERT_EQ(control->Pause(), S_OK);
    ClearLog();
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(Log(), (std::vector<std::string>{"down:Stop", "up:Stop"}));
}

// Run returns S_FALSE because "cueing" stays in an intermediate pause. The first two log entries
// are the pauses, and the runs come only after FinishPause, at entries 2 and 3.
TEST_F(GraphStateTest, RunFromStoppedStartsOnlyOnceEveryFilterHasPaused) {
    ScriptConfig slow;
    slow.pausedAnswer = VFW_S_STATE_INTERMEDIATE;
    CScripted* cueing = AddScripted(slow, "cueing");
    AddScripted(ScriptConfig(), "ready");
    // The caller's wait is bounded: Run returns while the filter is still pausing.
    EXPECT_EQ(control->Run(), S_FALSE);
    FILTER_STATE fs;
    EXPECT_EQ(State(0, &fs), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(fs, State_Running);
    EXPECT_EQ(Log(), (std::vector<std::string>{"cueing:Pause", "ready:Pause"}))
        << "nobody runs before everybody has paused";

    cueing->FinishPause();
    ASSERT_EQ(State(10000, &fs), S_OK);
    EXPECT_EQ(fs, State_Running);
    std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2], "cueing:Run");
    EXPECT_EQ(log[3], "ready:Run");
}

// The manual clock is set to 5000 ms. Running with start time 0 must therefore give a start
// between the clock's current time and 100 ms after it, and never the literal 0.
TEST_F(GraphStateTest, RunWithStartTimeZeroStartsAtTheClocksPresent) {
    CScripted* filter = AddScripted(ScriptConfig(), "timed");
    auto* clock = new CManualClock(5000 * MILLISECONDS);
    clock->AddRef();
    ASSERT_EQ(mediaFilter->SetSyncSource(clock), S_OK);
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    ASSERT_EQ(mediaFilter->Run(0), S_OK);
    EXPECT_GE(filter->RunStart(), now) << "not at time 0, long past";
    EXPECT_LE(filter->RunStart(), now + 100 * MILLISECONDS);
    ASSERT_EQ(control->Stop(), S_OK);

    // An explicit start time is taken as given.
    ASSERT_EQ(mediaFilter->Run(now + 2000 * MILLISECONDS), S_OK);
    EXPECT_EQ(filter->RunStart(), now + 2000 * MILLISECONDS);
    ASSERT_EQ(control->Stop(), S_OK);
    ASSERT_EQ(mediaFilter->SetSyncSource(nullptr), S_OK);
    clock->Release();
}

// Each case adds two fresh filters with distinct names and removes them again, so every case sees
// only its own pair. VFW_S_CANT_CUE outranks VFW_S_STATE_INTERMEDIATE whichever filter gives it,
// as the last two rows show.
TEST_F(GraphStateTest, PausedStateCombinesTheFiltersAnswers) {
    struct Case {
        HRESULT first;
        HRESULT second;
        HRESULT graph;
    };
    const Case cases[] = {
        {S_OK, S_OK, S_OK},
        {VFW_S_STATE_INTERMEDIATE, S_OK, VFW_S_STATE_INTERMEDIATE},
        {VFW_S_CANT_CUE, S_OK, VFW_S_CANT_CUE},
        // A live source cannot cue: its renderer never completes the pause, and the graph says
        // why rather than that it is still on its way.
        {VFW_S_CANT_CUE, VFW_S_STATE_INTERMEDIATE, VFW_S_CANT_CUE},
        {VFW_S_STATE_INTERMEDIATE, VFW_S_CANT_CUE, VFW_S_CANT_CUE},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        ScriptConfig a;
        a.pausedAnswer = c.first;
        ScriptConfig b;
        b.pausedAnswer = c.second;
        CScripted* fa = AddScripted(a, "a" + std::to_string(n));
        CScripted* fb = AddScripted(b, "b" + std::to_string(n));
        ++n;
        ASSERT_TRUE(SUCCEEDED(control->Pause()));
        FILTER_STATE fs;
        EXPECT_EQ(State(0, &fs), c.graph);
        EXPECT_EQ(fs, State_Paused);
        ASSERT_EQ(control->Stop(), S_OK);
        graph->RemoveFilter(AsFilter(fa));
        graph->RemoveFilter(AsFilter(fb));
    }
}

// Both sources stop after 5 frames. The scripted sink never raises EC_COMPLETE and exposes no
// renderer flag, so completion must come from the renderer alone, and exactly once.
TEST_F(GraphStateTest, ASinkThatIsNoRendererDoesNotHoldBackCompletion) {
    SourceConfig shortStream;
    shortStream.frames = 5;
    CSyntheticSource* pictures = AddSource(shortStream, L"Pictures");
    CSyntheticSource* recorded = AddSource(shortStream, L"Recorded");
    CRecordingRenderer* renderer = AddRenderer(RendererConfig());
    ScriptConfig plain;
    plain.input = true; // no seeking, no renderer flag: a recorder of some kind
    CScripted* sink = AddScripted(plain, "sink");
    ASSERT_EQ(ConnectFilters(pictures, renderer), S_OK);
    ASSERT_EQ(ConnectFilters(recorded, sink), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 10000)) << "the sink sends none and is not waited for";
    EXPECT_EQ(renderer->Records().size(), 5u);
    LONG code = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    EXPECT_EQ(NextEvent(&code, &p1, &p2, 0), E_ABORT) << "one EC_COMPLETE";
}

// The graph is checked against three renderers with different seeking answers. Capabilities
// combine by AND: video and still each offer CanSeekAbsolute, CanGetStopPos and CanGetDuration,
// audio lacks CanGetStopPos, so only CanSeekAbsolute and CanGetDuration remain. For the stop
// position, still's E_NOTIMPL is passed over and the larger of 5 s and 7 s wins.
TEST_F(GraphStateTest, SeekingCombinesTheRenderersAnswers) {
    // No renderer: nothing can be done, and that is no failure.
    DWORD caps = 0xFFFF;
    EXPECT_EQ(seeking->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(
        seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, nullptr, AM_SEEKING_NoPositioning),
        E_NOTIMPL);

    ScriptConfig video;
    video.sayRenderer = true;
    video.seeking = true;
    video.caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    video.stopPositionAnswer = S_OK;
    video.stopPosition = 5 * UNITS;
    video.durationAnswer = E_NOTIMPL;
    ScriptConfig audio = video;
    audio.caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
    audio.stopPositionAnswer = S_FALSE; // a success code of its own
    audio.stopPosition = 7 * UNITS;
    audio.durationAnswer = S_OK;
    audio.duration = 9 * UNITS;
    audio.setPositionsAnswer = E_FAIL;
    ScriptConfig unseekable = video; // a renderer with nothing upstream that seeks
    unseekable.caps = video.caps;
    unseekable.stopPositionAnswer = E_NOTIMPL;
    unseekable.setPositionsAnswer = E_NOTIMPL;
    AddScripted(video, "video");
    AddScripted(unseekable, "still");
    AddScripted(audio, "audio");

    LONGLONG stop = 0;
    LONGLONG duration = 0;
    LONGLONG position = 0;
    struct Case {
        const char* what;
        HRESULT got;
        HRESULT expected;
    };
    // The calls in a braced initializer run in the order they are listed, so the seeks happen
    // after the queries.
    const Case cases[] = {
        {"capabilities", seeking->GetCapabilities(&caps), S_OK},
        {"stop position", seeking->GetStopPosition(&stop), S_OK},
        {"duration", seeking->GetDuration(&duration), S_OK},
        {"a seek that failed on one renderer",
         seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                               AM_SEEKING_NoPositioning),
         E_FAIL},
        {"no positioning", seeking->SetPositions(nullptr, 0, nullptr, 0), S_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
    EXPECT_EQ(caps, static_cast<DWORD>(AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration))
        << "what every renderer can do, nothing added";
    EXPECT_EQ(stop, 7 * UNITS) << "the latest";
    EXPECT_EQ(duration, 9 * UNITS) << "the one renderer that knows";
    std::vector<std::string> log = Log();
    // Two SetPositions calls went through the graph, yet each of video and audio logged only one.
    EXPECT_EQ(std::count(log.begin(), log.end(), "video:SetPositions"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "audio:SetPositions"), 1);
}

// clock is preset to a non-null value to prove that GetSyncSource overwrites it with null when no
// clock is set.
TEST_F(GraphStateTest, SmallAnswers) {
    IReferenceClock* clock = reinterpret_cast<IReferenceClock*>(0x1);
    EXPECT_EQ(mediaFilter->GetSyncSource(&clock), S_FALSE) << "no clock chosen yet";
    EXPECT_EQ(clock, nullptr);

    // Filters added without a name are numbered.
    CScripted* first = Add(new CScripted(ScriptConfig(), "x", &m_log, &m_logLock), nullptr);
    CScripted* second = Add(new CScripted(ScriptConfig(), "y", &m_log, &m_logLock), nullptr);
    for (auto [filter, name] : {std::pair<CScripted*, const wchar_t*>{first, L"0001"},
                                std::pair<CScripted*, const wchar_t*>{second, L"0002"}}) {
        FILTER_INFO info{};
        filter->QueryFilterInfo(&info);
        EXPECT_EQ(std::wstring(info.achName), name);
        if (info.pGraph != nullptr) {
            info.pGraph->Release();
        }
    }
}

// One renderer input is reused for every case. Each case adds a new scripted output whose Connect
// and EnumMediaTypes answers are set, and checks what the graph returns: VFW_E_NO_ACCEPTABLE_TYPES
// becomes VFW_E_CANNOT_CONNECT unless listing the types fails with VFW_E_NO_TYPES.
TEST_F(GraphStateTest, ConnectTellsWhyAnOutputCannotConnect) {
    CRecordingRenderer* renderer = AddRenderer(RendererConfig());
    struct Case {
        HRESULT pin;
        HRESULT graph;
        HRESULT enumeration = S_OK; // the output's answer when its types are listed
    };
    const Case cases[] = {
        {VFW_E_NOT_CONNECTED, VFW_E_NOT_CONNECTED},
        {VFW_E_NO_TYPES, VFW_E_NO_TYPES},
        {VFW_E_NO_ACCEPTABLE_TYPES, VFW_E_CANNOT_CONNECT},
        // Refused, and then its types cannot be listed either.
        {VFW_E_NO_ACCEPTABLE_TYPES, VFW_E_NO_TYPES, VFW_E_NO_TYPES},
        {VFW_E_TYPE_NOT_ACCEPTED, VFW_E_NO_TYPES, VFW_E_NO_TYPES},
        {VFW_E_NO_ACCEPTABLE_TYPES, VFW_E_CANNOT_CONNECT, E_OUTOFMEMORY},
    };
    int n = 0;
    for (const Case& c : cases) {
        ScriptConfig config;
        config.output = true;
        config.connectAnswer = c.pin;
        config.enumAnswer = c.enumeration;
        CScripted* source = AddScripted(config, "out" + std::to_string(n++));
        IPin* out = PinOf(AsFilter(source), PINDIR_OUTPUT);
        IPin* in = PinOf(AsFilter(renderer), PINDIR_INPUT);
        EXPECT_EQ(graph->Connect(out, in), c.graph) << std::hex << c.pin << " " << c.enumeration;
        out->Release();
        in->Release();
    }
}

// Each filter has both an input and an output, so connections can form a chain or a loop. A
// connects to b and b to c; any connection back to a, or from c onto itself, is refused with
// VFW_E_CIRCULAR_GRAPH.
TEST_F(GraphStateTest, ADirectConnectionThatClosesALoopIsRefused) {
    ScriptConfig through;
    through.input = true;
    through.output = true;
    CScripted* a = AddScripted(through, "a");
    CScripted* b = AddScripted(through, "b");
    CScripted* c = AddScripted(through, "c");
    auto pin = [](CScripted* f, PIN_DIRECTION dir) { return PinOf(AsFilter(f), dir); };
    IPin* aOut = pin(a, PINDIR_OUTPUT);
    IPin* aIn = pin(a, PINDIR_INPUT);
    IPin* bOut = pin(b, PINDIR_OUTPUT);
    IPin* bIn = pin(b, PINDIR_INPUT);
    IPin* cOut = pin(c, PINDIR_OUTPUT);
    IPin* cIn = pin(c, PINDIR_INPUT);
    ASSERT_EQ(graph->ConnectDirect(aOut, bIn, nullptr), S_OK);
    EXPECT_EQ(graph->ConnectDirect(bOut, aIn, nullptr), VFW_E_CIRCULAR_GRAPH);
    EXPECT_EQ(graph->ConnectDirect(cOut, cIn, nullptr), VFW_E_CIRCULAR_GRAPH) << "onto itself";
    EXPECT_EQ(graph->ConnectDirect(bOut, cIn, nullptr), S_OK) << "a chain is no loop";
    EXPECT_EQ(graph->ConnectDirect(cOut, aIn, nullptr), VFW_E_CIRCULAR_GRAPH) << "a longer loop";
    for (IPin* p : {aOut, aIn, bOut, bIn, cOut, cIn}) {
        p->Release();
    }
}

} // namespace
