/*
 * Drives one card's play channel through two render graphs that trade the current and next roles,
 * two recorder graphs, an optional capture-device graph and a file-analysis graph. m_pCurrentGraph
 * and m_pNextGraph always point at the two render graphs, and SwapCurrentAndNext exchanges them
 * once the next file is ready. A file is usually played by OpenNext, SeekNext, PrepareNext and
 * RunNext, then the swap. Every call that touches a graph or a stored setting holds m_cs. The
 * stored play start time and the last volume and DVE destination are replayed onto a graph as it
 * is prepared, run or reseeked.
 */
#include "media/MediaPlayer.h"
#include "media/MediaAnalysis.h"

#include "os/process.h"
#include "os/registry.h"
#include "os/thread.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr LONGLONG kUnitsPerHour = 36000000000LL;
constexpr LONGLONG kUnitsPerMinute = 600000000LL;
// Ten million units make a second, so the hour and minute constants are 3600 and 60 of these
// seconds.
constexpr LONGLONG kUnitsPerSecond = 10000000LL;
// 400000 units is a frame at 25 frames in each second, used when a graph reports no frame
// duration.
constexpr LONGLONG kDefaultFrameDuration = 400000;

// COM for the length of a call that creates filters, on a thread that may never have initialised
// it (a host's own thread). A thread already in the other model keeps it.
class ComForCall {
public:
    ComForCall() : m_hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComForCall() {
        // A thread already initialised in the same model still succeeds and needs its own
        // CoUninitialize to stay balanced; a thread in the other model fails here and so has
        // nothing to undo.
        if (SUCCEEDED(m_hr)) {
            CoUninitialize();
        }
    }
    // Copying would run CoUninitialize twice for one initialisation.
    ComForCall(const ComForCall&) = delete;
    ComForCall& operator=(const ComForCall&) = delete;

private:
    HRESULT m_hr;
};

} // namespace

std::unique_ptr<IMediaPlayer> CreateMediaPlayer() {
    return std::make_unique<CMediaPlayer>();
}

// Render and recorder graphs are made for card 0 on channels 0 and 1; InitialGraphs later
// initialises them for the real card.
CMediaPlayer::CMediaPlayer()
    : m_pRenderGraph0(std::make_unique<CFilterGraph>(0, 0)),
      m_pRenderGraph1(std::make_unique<CFilterGraph>(0, 1)),
      m_pRecorderGraph0(std::make_unique<CFilterGraph>(0, 0)),
      m_pRecorderGraph1(std::make_unique<CFilterGraph>(0, 1)) {
    os::InitializeCriticalSection(&m_cs);
    // This pairing is the one SwapCurrentAndNext sets when it switches m_nSelector to 0.
    m_pCurrentGraph = m_pRenderGraph0.get();
    m_pNextGraph = m_pRenderGraph1.get();
}

CMediaPlayer::~CMediaPlayer() {
    // The analysis graph is the only raw-owned graph; it is still set only when an analysis kept
    // it after the pre-check.
    if (m_pAnalysisGraph != nullptr) {
        m_pAnalysisGraph->ReleaseGraph();
        delete m_pAnalysisGraph;
        m_pAnalysisGraph = nullptr;
    }
    // The graphs are reset here in a fixed order; left to member destruction they would be
    // destroyed only after the destructor body, by which point the critical section has already
    // been deleted.
    m_pRenderGraph0.reset();
    m_pRenderGraph1.reset();
    m_pRecorderGraph0.reset();
    m_pRecorderGraph1.reset();
    m_pCaptureDeviceGraph.reset();
    os::DeleteCriticalSection(&m_cs);
}

void CMediaPlayer::SetLogSink(std::function<void(const std::string&)> sink) {
    os::CriticalSectionLock lock(&m_cs);
    m_fnLog = std::move(sink);
}

// Takes no lock of its own; each caller holds m_cs, so the sink runs under it and must not call
// back into this player.
void CMediaPlayer::Log(const std::string& line) {
    if (m_fnLog) {
        m_fnLog(line);
    }
}

void CMediaPlayer::SetRenderMode(int nMode) {
    os::CriticalSectionLock lock(&m_cs);
    m_nRenderMode = nMode;
}

void CMediaPlayer::SetEndOfFileEvent(os::HANDLE hEvent) {
    // The handle is atomic, so it is set and read by SignalEndOfFile and ResetEndOfFile without
    // m_cs.
    m_hEndOfFileEvent = hEvent;
}

// ---- life cycle ----

int CMediaPlayer::InitialGraphs(std::uint32_t uiCardNumber, int) {
    os::CriticalSectionLock lock(&m_cs);
    m_uiCardNumber = uiCardNumber;
    // A graph that cannot be made would leave the card with a channel that never plays.
    bool graphs = true;
    // Every graph is tried even after one fails, so a single bad graph does not leave the others
    // uninitialised; the registry settings are written in every case too.
    for (CFilterGraph* g : {m_pRenderGraph0.get(), m_pRenderGraph1.get(), m_pRecorderGraph0.get(),
                            m_pRecorderGraph1.get()}) {
        g->nRenderMode = m_nRenderMode;
        if (!g->InitialGraph(uiCardNumber)) {
            graphs = false;
        }
    }
    const int settings = media::WriteDemultiplexerSettings(media::RunningExecutablePath());
    // 1 only when all four graphs initialised and both demultiplexer values were written.
    return graphs && settings ? 1 : 0;
}

int CMediaPlayer::CloseGraphs() {
    os::CriticalSectionLock lock(&m_cs);
    // The analysis graph is not touched here; the destructor releases it.
    m_pRenderGraph0->ShutdownGraph();
    m_pRenderGraph1->ShutdownGraph();
    m_pRecorderGraph0->StopAndReleaseRecorder();
    m_pRecorderGraph1->StopAndReleaseRecorder();
    if (m_pCaptureDeviceGraph != nullptr) {
        m_pCaptureDeviceGraph->ShutdownGraph();
    }
    return 1;
}

// ---- next channel ----

int CMediaPlayer::OpenNext(const char* pszFileName) {
    // COM is set up before the lock is taken, and lives until after the lock is released.
    ComForCall com;
    os::CriticalSectionLock lock(&m_cs);
    const int result = m_pNextGraph->OpenMediaFile(pszFileName);
    // After a successful open the demultiplexer choice returns to 0, so SetNextDemultiplexerNumber
    // affects a single open; a failed open keeps the choice for the next try.
    if (result) {
        // The next open uses demultiplexer 0 again unless told otherwise.
        m_pNextGraph->SetDemultiplexerNumber(0);
    }
    return result;
}

int CMediaPlayer::SetNextVideoStandard(int nStandard) {
    os::CriticalSectionLock lock(&m_cs);
    return m_pNextGraph->SetVideoStandard(nStandard);
}

int CMediaPlayer::SetNextDemultiplexerNumber(int nNumber) {
    os::CriticalSectionLock lock(&m_cs);
    m_pNextGraph->SetDemultiplexerNumber(nNumber);
    return 1;
}

int CMediaPlayer::SeekNext(TimeCode start, TimeCode stop) {
    os::CriticalSectionLock lock(&m_cs);
    return m_pNextGraph->SeekToRange(start, stop);
}

int CMediaPlayer::PeekNext(TimeCode* pStart, TimeCode* pStop) {
    os::CriticalSectionLock lock(&m_cs);
    // A role without a file has no play range: its zeros are not one.
    return m_pNextGraph->bFileOpen ? m_pNextGraph->GetRangeTimeCodes(pStart, pStop) : 0;
}

int CMediaPlayer::GetNextRange(std::int64_t* pStart, std::int64_t* pStop) {
    os::CriticalSectionLock lock(&m_cs);
    return m_pNextGraph->GetRange(pStart, pStop);
}

int CMediaPlayer::GetNextPosition(std::int64_t* pPosition) {
    os::CriticalSectionLock lock(&m_cs);
    return m_pNextGraph->GetPosition(pPosition);
}

// Rates below 0.1 are refused before any lock is taken.
int CMediaPlayer::SetNextRate(double dRate) {
    // NaN fails the comparison too.
    if (!(dRate >= 0.1)) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_cs);
    m_pNextGraph->SetRate(dRate);
    return 1;
}

int CMediaPlayer::GetNextFileInformation(MediaFileInfo* pInfo) {
    os::CriticalSectionLock lock(&m_cs);
    return m_pNextGraph->GetFileInformation(pInfo);
}

int CMediaPlayer::GetNextStatus(std::uint32_t* puiStatus) {
    if (puiStatus == nullptr) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_cs);
    *puiStatus = m_pNextGraph->bFileOpen ? 1 : 0;
    return 1;
}

int CMediaPlayer::IsNextOpened() {
    os::CriticalSectionLock lock(&m_cs);
    return m_pNextGraph->bFileOpen ? 1 : 0;
}

int CMediaPlayer::PrepareNext() {
    os::CriticalSectionLock lock(&m_cs);
    // The start time stored by SetPlayStartTime is given to the next graph before it is run.
    m_pNextGraph->SetPlayStartTime(m_rtPlayStartTime);
    // Replays whichever volume was set last, current or next: after SetCurrentVolumn(80) the next
    // graph is set to 80 as well. With no volume ever set, nothing is changed.
    if (m_nLastVolumnChannel == 1 || m_nLastVolumnChannel == 2) {
        const int volume = m_nLastVolumnChannel == 1 ? m_nCurrentVolumn : m_nNextVolumn;
        if (!m_pNextGraph->SetVolumn(volume)) {
            return 0;
        }
    }
    // The window is stored as edges and passed as a size: a destination {10, 20, 730, 596} becomes
    // x 10, y 20, width 720, height 576. A source-window call also moves m_nLastDveChannel, and
    // with no DVE call at all a zero window is sent.
    RECT dest{0, 0, 0, 0};
    if (m_nLastDveChannel == 1) {
        dest = m_rcCurrentDveDest;
    } else if (m_nLastDveChannel == 2) {
        dest = m_rcNextDveDest;
    }
    return m_pNextGraph->SetDveDestWindow(dest.left, dest.top, dest.right - dest.left,
                                          dest.bottom - dest.top);
}

int CMediaPlayer::RunNext() {
    os::CriticalSectionLock lock(&m_cs);
    // RunGraph is called again after each 1 ms sleep until the graph reports running, at most
    // kPollLimitMs times; m_cs is held for the whole wait.
    if (!m_pNextGraph->RunGraph()) {
        return 0;
    }
    for (int waited = 0; !m_pNextGraph->IsRunning(); ++waited) {
        if (waited >= kPollLimitMs) {
            Log("media player: the next graph does not report running");
            return 0;
        }
        os::Sleep(1);
        if (!m_pNextGraph->RunGraph()) {
            return 0;
        }
    }
    return 1;
}

int CMediaPlayer::PauseNext() {
    os::CriticalSectionLock lock(&m_cs);
    m_pNextGraph->PauseGraph();
    return 1;
}

int CMediaPlayer::CloseNext() {
    os::CriticalSectionLock lock(&m_cs);
    // With no file open there is nothing to stop, which counts as success.
    if (!m_pNextGraph->bFileOpen) {
        return 1;
    }
    if (!m_pNextGraph->StopGraph()) {
        return 0;
    }
    // Stopping is polled like running in RunNext, and the graph is closed only once it reports
    // stopped.
    for (int waited = 0; !m_pNextGraph->IsStopped(); ++waited) {
        if (waited >= kPollLimitMs) {
            Log("media player: the next graph does not report stopped");
            return 0;
        }
        os::Sleep(1);
        if (!m_pNextGraph->StopGraph()) {
            return 0;
        }
    }
    return m_pNextGraph->CloseGraph();
}

// ---- current channel ----

int CMediaPlayer::PlayCurrent() {
    os::CriticalSectionLock lock(&m_cs);
    if (!m_pCurrentGraph->bFileOpen) {
        return 0;
    }
    m_pCurrentGraph->SetPlayStartTime(m_rtPlayStartTime);
    // RunGraph's result is not checked: 1 means only that a file was open.
    m_pCurrentGraph->RunGraph();
    return 1;
}

int CMediaPlayer::PauseCurrent() {
    os::CriticalSectionLock lock(&m_cs);
    if (!m_pCurrentGraph->bFileOpen) {
        return 0;
    }
    m_pCurrentGraph->PauseGraph();
    return 1;
}

int CMediaPlayer::StopCurrent() {
    os::CriticalSectionLock lock(&m_cs);
    if (!m_pCurrentGraph->bFileOpen) {
        return 0;
    }
    m_pCurrentGraph->StopGraph();
    return 1;
}

int CMediaPlayer::SeekCurrent(TimeCode start, TimeCode stop) {
    os::CriticalSectionLock lock(&m_cs);
    // The state is read before the seek; a running graph is run again afterwards with the stored
    // start time, while a paused or stopped one stays as the seek left it.
    const bool running = m_pCurrentGraph->IsRunning() != 0;
    if (!m_pCurrentGraph->SeekToRange(start, stop)) {
        return 0;
    }
    if (running) {
        m_pCurrentGraph->SetPlayStartTime(m_rtPlayStartTime);
        m_pCurrentGraph->RunGraph();
    }
    return 1;
}

int CMediaPlayer::SeekCurrentForward(int nHours, int nMinutes, int nSeconds, int nFrames) {
    os::CriticalSectionLock lock(&m_cs);
    return m_pCurrentGraph->SeekForward(nHours, nMinutes, nSeconds, nFrames);
}

int CMediaPlayer::PeekCurrent(TimeCode* pStart, TimeCode* pStop) {
    os::CriticalSectionLock lock(&m_cs);
    // A role without a file has no play range: its zeros are not one.
    return m_pCurrentGraph->bFileOpen ? m_pCurrentGraph->GetRangeTimeCodes(pStart, pStop) : 0;
}

int CMediaPlayer::GetCurrentRange(std::int64_t* pStart, std::int64_t* pStop) {
    os::CriticalSectionLock lock(&m_cs);
    return m_pCurrentGraph->GetRange(pStart, pStop);
}

int CMediaPlayer::GetCurrentPosition(std::int64_t* pPosition) {
    os::CriticalSectionLock lock(&m_cs);
    return m_pCurrentGraph->GetPosition(pPosition);
}

int CMediaPlayer::SetCurrentRate(double dRate) {
    if (!(dRate >= 0.1)) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_cs);
    m_pCurrentGraph->SetRate(dRate);
    return 1;
}

int CMediaPlayer::GetCurrentStatus(std::uint32_t* puiStatus) {
    if (puiStatus == nullptr) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_cs);
    *puiStatus = 0;
    if (m_pCurrentGraph->bFileOpen) {
        int state = 0;
        m_pCurrentGraph->GetGraphState(&state);
        *puiStatus = static_cast<std::uint32_t>(state);
    }
    return 1;
}

int CMediaPlayer::IsCurrentOpened() {
    os::CriticalSectionLock lock(&m_cs);
    return m_pCurrentGraph->bFileOpen ? 1 : 0;
}

int CMediaPlayer::GetCurrentFileInformation(MediaFileInfo* pInfo) {
    if (pInfo == nullptr) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_cs);
    const int result = m_pCurrentGraph->GetFileInformation(pInfo);
    // The record is cached even when GetFileInformation fails.
    m_CurrentFileInfo = *pInfo;
    return result;
}

int CMediaPlayer::GetCurrentTimeCode(TimeCode* pTimeCode) {
    os::CriticalSectionLock lock(&m_cs);
    return GetGraphTimeCode(m_pCurrentGraph, pTimeCode);
}

int CMediaPlayer::GetGraphTimeCode(CFilterGraph* pGraph, TimeCode* pTimeCode) {
    if (pGraph == nullptr || pTimeCode == nullptr) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_cs);
    LONGLONG p = 0;
    if (!pGraph->GetPosition(&p)) {
        *pTimeCode = TimeCode{0, 0, 0, 0};
        return 0;
    }
    // Frames of the graph asked: a file of another rate never counts more frames than it has
    // in a second.
    const LONGLONG d = pGraph->FileInfo.rtAvgTimePerFrame > 0 ? pGraph->FileInfo.rtAvgTimePerFrame
                                                              : kDefaultFrameDuration;
    pTimeCode->nHours = static_cast<std::int32_t>(p / kUnitsPerHour);
    pTimeCode->nMinutes = static_cast<std::int32_t>((p / kUnitsPerMinute) % 60);
    pTimeCode->nSeconds = static_cast<std::int32_t>((p / kUnitsPerSecond) % 60);
    pTimeCode->nFrames = static_cast<std::int32_t>((p % kUnitsPerSecond) / d);
    return 1;
}

int CMediaPlayer::GetCurrentRenderStatus(int* pnPictures, std::int64_t* prtLastTime) {
    os::CriticalSectionLock lock(&m_cs);
    LONGLONG last = 0;
    // A local receives the time so the graph always gets a valid pointer; the caller's is written
    // only when given.
    const int result = m_pCurrentGraph->GetRenderStatus(pnPictures, &last);
    if (prtLastTime != nullptr) {
        *prtLastTime = last;
    }
    return result;
}

int CMediaPlayer::PollEndOfFile(int* pbEnd, long* plCode) {
    if (pbEnd == nullptr) {
        return 0;
    }
    *pbEnd = 0;
    os::CriticalSectionLock lock(&m_cs);
    IMediaEventEx* events = m_pCurrentGraph->m_pEvent;
    if (events == nullptr) {
        return 0;
    }
    // Every pending event in one pass: an end that sits behind another event is not left for a
    // later pass. A file whose decoding aborts ends as one that completed.
    bool any = false;
    LONG code = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    // A timeout of 0 reads only what is already queued and never waits.
    while (SUCCEEDED(events->GetEvent(&code, &p1, &p2, 0))) {
        any = true;
        // Only the first end in a pass is reported and pauses the graph; later ends in the same
        // pass are just freed.
        if ((code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) && !*pbEnd) {
            *pbEnd = 1;
            if (plCode != nullptr) {
                *plCode = code;
            }
            m_pCurrentGraph->PauseGraph();
        }
        events->FreeEventParams(code, p1, p2);
    }
    // The result says whether any event was read, not whether the file ended; that answer is in
    // pbEnd.
    return any ? 1 : 0;
}

int CMediaPlayer::GetCurrentRenderChannel() {
    os::CriticalSectionLock lock(&m_cs);
    return m_pCurrentGraph->nRenderChannel;
}

// ---- switch ----

int CMediaPlayer::SwapCurrentAndNext() {
    os::CriticalSectionLock lock(&m_cs);
    if (m_pCurrentGraph->bFileOpen) {
        // The outgoing graph discards samples, then each renderer is polled until it reports idle,
        // its busy query fails or kPollLimitMs passes; the swap happens after a timeout as well.
        m_pCurrentGraph->SetDiscardSamples(1);
        int busy = 1;
        for (int waited = 0; m_pCurrentGraph->GetVideoRenderBusy(&busy) && busy; ++waited) {
            if (waited >= kPollLimitMs) {
                Log("media player: the video renderer stays busy at the switch");
                break;
            }
            os::Sleep(1);
        }
        busy = 1;
        for (int waited = 0; m_pCurrentGraph->GetAudioRenderBusy(&busy) && busy; ++waited) {
            if (waited >= kPollLimitMs) {
                Log("media player: the audio renderer stays busy at the switch");
                break;
            }
            os::Sleep(1);
        }
    }
    // The outgoing graph is neither stopped nor closed here; it becomes the next role with its
    // file still open.
    if (m_nSelector == 0) {
        m_nSelector = 1;
        m_pCurrentGraph = m_pRenderGraph1.get();
        m_pNextGraph = m_pRenderGraph0.get();
    } else {
        m_nSelector = 0;
        m_pCurrentGraph = m_pRenderGraph0.get();
        m_pNextGraph = m_pRenderGraph1.get();
    }
    return 1;
}

void CMediaPlayer::LockGraphs() {
    // Holds m_cs across several calls of the host; each LockGraphs needs a matching UnlockGraphs
    // on the same thread.
    os::EnterCriticalSection(&m_cs);
}

void CMediaPlayer::UnlockGraphs() {
    os::LeaveCriticalSection(&m_cs);
}

// ---- settings ----

int CMediaPlayer::SetPlayStartTime(std::int64_t rtCardTime) {
    os::CriticalSectionLock lock(&m_cs);
    // Only stored; it reaches a graph when that graph is prepared, played, reseeked, changes DVD
    // stream or starts capture.
    m_rtPlayStartTime = rtCardTime;
    return 1;
}

int CMediaPlayer::SetCurrentBrightness(int nValue) {
    os::CriticalSectionLock lock(&m_cs);
    return m_pCurrentGraph->SetBrightness(nValue);
}
int CMediaPlayer::SetCurrentContrast(int nValue) {
    os::CriticalSectionLock lock(&m_cs);
    return m_pCurrentGraph->SetContrast(nValue);
}
int CMediaPlayer::SetCurrentHue(int nValue) {
    os::CriticalSectionLock lock(&m_cs);
    return m_pCurrentGraph->SetHue(nValue);
}
int CMediaPlayer::SetCurrentSaturation(int nValue) {
    os::CriticalSectionLock lock(&m_cs);
    return m_pCurrentGraph->SetSaturation(nValue);
}
int CMediaPlayer::SetNextBrightness(int nValue) {
    os::CriticalSectionLock lock(&m_cs);
    return m_pNextGraph->SetBrightness(nValue);
}
int CMediaPlayer::SetNextContrast(int nValue) {
    os::CriticalSectionLock lock(&m_cs);
    return m_pNextGraph->SetContrast(nValue);
}
int CMediaPlayer::SetNextHue(int nValue) {
    os::CriticalSectionLock lock(&m_cs);
    return m_pNextGraph->SetHue(nValue);
}
int CMediaPlayer::SetNextSaturation(int nValue) {
    os::CriticalSectionLock lock(&m_cs);
    return m_pNextGraph->SetSaturation(nValue);
}

int CMediaPlayer::SetCurrentVolumn(int nValue) {
    os::CriticalSectionLock lock(&m_cs);
    m_nCurrentVolumn = nValue;
    // The value and the role are remembered for PrepareNext; the graph's own result is ignored and
    // 1 is returned.
    m_nLastVolumnChannel = 1;
    m_pCurrentGraph->SetVolumn(nValue);
    return 1;
}

int CMediaPlayer::SetNextVolumn(int nValue) {
    os::CriticalSectionLock lock(&m_cs);
    m_nNextVolumn = nValue;
    m_nLastVolumnChannel = 2;
    m_pNextGraph->SetVolumn(nValue);
    return 1;
}

int CMediaPlayer::SetCurrentAudioChannel(int nMode) {
    os::CriticalSectionLock lock(&m_cs);
    m_pCurrentGraph->SetAudioChannel(nMode);
    return 1;
}

int CMediaPlayer::SetNextAudioChannel(int nMode) {
    os::CriticalSectionLock lock(&m_cs);
    m_pNextGraph->SetAudioChannel(nMode);
    return 1;
}

int CMediaPlayer::SetCurrentDveSourceWindow(int x, int y, int width, int height) {
    os::CriticalSectionLock lock(&m_cs);
    // Stored as edges, right = x + width and bottom = y + height, which PrepareNext turns back
    // into a size.
    m_rcCurrentDveSource = RECT{x, y, x + width, y + height};
    m_nLastDveChannel = 1;
    return m_pCurrentGraph->SetDveSourceWindow(x, y, width, height);
}

int CMediaPlayer::SetCurrentDveDestWindow(int x, int y, int width, int height) {
    os::CriticalSectionLock lock(&m_cs);
    m_rcCurrentDveDest = RECT{x, y, x + width, y + height};
    m_nLastDveChannel = 1;
    return m_pCurrentGraph->SetDveDestWindow(x, y, width, height);
}

int CMediaPlayer::SetNextDveSourceWindow(int x, int y, int width, int height) {
    os::CriticalSectionLock lock(&m_cs);
    m_rcNextDveSource = RECT{x, y, x + width, y + height};
    m_nLastDveChannel = 2;
    return m_pNextGraph->SetDveSourceWindow(x, y, width, height);
}

int CMediaPlayer::SetNextDveDestWindow(int x, int y, int width, int height) {
    os::CriticalSectionLock lock(&m_cs);
    m_rcNextDveDest = RECT{x, y, x + width, y + height};
    m_nLastDveChannel = 2;
    return m_pNextGraph->SetDveDestWindow(x, y, width, height);
}

int CMediaPlayer::SetNextMosaicRectangles(const MosaicRectangle* pRects, int nCount) {
    os::CriticalSectionLock lock(&m_cs);
    // A null array is refused even for a count of 0, and counts above the graph's limit are
    // refused.
    if (pRects == nullptr || nCount > CFilterGraph::kMaxMosaicRects) {
        return 0;
    }
    // A negative count is sent as 0, with kNone as the array so the graph never receives a null
    // pointer.
    const int count = nCount < 0 ? 0 : nCount;
    std::vector<MosaicBlockRect> blocks(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const MosaicRectangle& r = pRects[i];
        // Level maps to block size about level * 100 / 255, truncated: 255 gives 100, 128 gives
        // 50, and 1 or any negative level gives the minimum size of 1.
        if (r.nLevel > 255) {
            return 0;
        }
        std::uint32_t size = 1;
        if (r.nLevel != 0) {
            // 100/255 as the single-precision constant it was, used in double precision.
            const double scaled = std::trunc(r.nLevel * 0.39215686917305);
            size = scaled < 1.0 ? 1u : static_cast<std::uint32_t>(scaled);
        }
        // In 64 bits: an area reaching past what a record can hold is refused, never wrapped
        // into a small one that the checks would pass.
        const std::int64_t bottom = std::int64_t{r.nY} + r.nHeight - 1;
        const std::int64_t right = std::int64_t{r.nX} + r.nWidth - 1;
        if (r.nX < 0 || r.nY < 0 || bottom < 0 || right < 0 || bottom > UINT32_MAX ||
            right > UINT32_MAX) {
            return 0;
        }
        MosaicBlockRect& b = blocks[static_cast<std::size_t>(i)];
        b.top = static_cast<std::uint32_t>(r.nY);
        b.bottom = static_cast<std::uint32_t>(bottom);
        b.left = static_cast<std::uint32_t>(r.nX);
        b.right = static_cast<std::uint32_t>(right);
        b.blockWidth = size;
        b.blockHeight = size;
    }
    static const MosaicBlockRect kNone{};
    return m_pNextGraph->SetMosaicRectangles(blocks.empty() ? &kNone : blocks.data(), count);
}

int CMediaPlayer::ChangeCurrentDvdStream(int nIndex, int (CFilterGraph::*change)(int)) {
    ComForCall com;
    os::CriticalSectionLock lock(&m_cs);
    const bool running = m_pCurrentGraph->IsRunning() != 0;
    // The change is a CFilterGraph member such as SetDvdAudioIndex; as in SeekCurrent, a graph
    // running before it is run again with the stored start time.
    if (!(m_pCurrentGraph->*change)(nIndex)) {
        return 0;
    }
    if (running) {
        m_pCurrentGraph->SetPlayStartTime(m_rtPlayStartTime);
        m_pCurrentGraph->RunGraph();
    }
    return 1;
}

int CMediaPlayer::SetCurrentDvdAudioIndex(int nIndex) {
    return ChangeCurrentDvdStream(nIndex, &CFilterGraph::SetDvdAudioIndex);
}

int CMediaPlayer::SetCurrentDvdSubPictureIndex(int nIndex) {
    return ChangeCurrentDvdStream(nIndex, &CFilterGraph::SetDvdSubPictureIndex);
}

int CMediaPlayer::SetNextDvdAudioIndex(int nIndex) {
    ComForCall com;
    os::CriticalSectionLock lock(&m_cs);
    // The graph's result is ignored; the index is only set on the next role.
    m_pNextGraph->SetDvdAudioIndex(nIndex);
    return 1;
}

int CMediaPlayer::SetNextDvdSubPictureIndex(int nIndex) {
    ComForCall com;
    os::CriticalSectionLock lock(&m_cs);
    m_pNextGraph->SetDvdSubPictureIndex(nIndex);
    return 1;
}

int CMediaPlayer::SetDvdSubpictureEnable(int bEnable) {
    os::CriticalSectionLock lock(&m_cs);
    // Current and next point at the two render graphs, so those are set twice; a capture graph not
    // yet made is skipped.
    for (CFilterGraph* g :
         {m_pRenderGraph0.get(), m_pRenderGraph1.get(), m_pCurrentGraph, m_pNextGraph,
          m_pRecorderGraph0.get(), m_pRecorderGraph1.get(), m_pCaptureDeviceGraph.get()}) {
        if (g != nullptr) {
            g->bDvdSubpictureEnable = bEnable;
        }
    }
    return 1;
}

// ---- end-of-file event ----

int CMediaPlayer::SignalEndOfFile() {
    const os::HANDLE event = m_hEndOfFileEvent.load();
    return event != nullptr ? os::SetEvent(event) : 0;
}

int CMediaPlayer::ResetEndOfFile() {
    const os::HANDLE event = m_hEndOfFileEvent.load();
    return event != nullptr ? os::ResetEvent(event) : 0;
}

// ---- recorder graphs ----

CFilterGraph* CMediaPlayer::RecorderGraph(int nChannel) {
    // Only channels 0 and 1 have a recorder; any other number gives null and the callers refuse
    // it.
    return nChannel == 0   ? m_pRecorderGraph0.get()
           : nChannel == 1 ? m_pRecorderGraph1.get()
                           : nullptr;
}

int CMediaPlayer::OpenRecorderGraph(const char* pszFileName, int nRecordType, int nWidth,
                                    int nHeight, int nChannel) {
    // An empty or missing name is refused before COM is set up or the lock taken.
    if (pszFileName == nullptr || pszFileName[0] == '\0') {
        return 0;
    }
    ComForCall com;
    os::CriticalSectionLock lock(&m_cs);
    CFilterGraph* g = RecorderGraph(nChannel);
    // bRecorderBusy marks a channel with a built recorder; a second build on it is refused until
    // StopRecorderGraph clears it.
    if (g == nullptr || g->bRecorderBusy) {
        return 0;
    }
    return g->BuildRecorderGraph(pszFileName, nRecordType, nWidth, nHeight);
}

int CMediaPlayer::ConfigRecorderGraph(int nBitRate, int nQuality, int nWidth, int nHeight,
                                      int nChannel) {
    os::CriticalSectionLock lock(&m_cs);
    CFilterGraph* g = RecorderGraph(nChannel);
    if (g == nullptr) {
        return 1;
    }
    if (g->bRecorderBusy) {
        return 0;
    }
    g->nRecordBitRate = nBitRate;
    g->nRecordQuality = nQuality;
    g->nRecordWidth = nWidth;
    g->nRecordHeight = nHeight;
    return 1;
}

int CMediaPlayer::StartRecorderGraph(int nChannel) {
    os::CriticalSectionLock lock(&m_cs);
    CFilterGraph* g = RecorderGraph(nChannel);
    int state = 0;
    // A recorder starts only when it is built and reports stopped, so a running one is never run
    // twice.
    if (g == nullptr || !g->bRecorderBusy || !g->GetGraphState(&state) ||
        state != CDXGraph::kGraphStopped) {
        return 0;
    }
    return g->RunGraph();
}

int CMediaPlayer::StopRecorderGraph(int nChannel) {
    os::CriticalSectionLock lock(&m_cs);
    CFilterGraph* g = RecorderGraph(nChannel);
    if (g == nullptr || !g->bRecorderBusy) {
        return 0;
    }
    int state = 0;
    // A running recorder is only stopped, not released, and the channel is then free for another
    // OpenRecorderGraph.
    if (g->GetGraphState(&state) && state == CDXGraph::kGraphRunning) {
        g->StopGraph();
        g->bRecorderBusy = 0;
        return 1;
    }
    // Built but never started: without this the channel would stay busy for ever.
    g->StopAndReleaseRecorder();
    g->bRecorderBusy = 0;
    return 1;
}

// ---- capture device and analysis ----

int CMediaPlayer::OpenCaptureDevice(const char* pszDeviceName, int nWidth, int nHeight) {
    ComForCall com;
    os::CriticalSectionLock lock(&m_cs);
    // The device graph is made once and kept; later calls reuse it and ignore the device name and
    // size, only running it again with the stored start time.
    if (m_pCaptureDeviceGraph == nullptr) {
        auto graph = std::make_unique<CFilterGraph>(0, 0);
        graph->nRenderMode = m_nRenderMode;
        if (!graph->InitialGraph(m_uiCardNumber) ||
            !graph->OpenCaptureDeviceGraph(pszDeviceName, nWidth, nHeight)) {
            // On failure the new graph is shut down and then destroyed by its unique_ptr as the
            // function returns, leaving no device graph stored.
            graph->ShutdownGraph();
            return 0;
        }
        m_pCaptureDeviceGraph = std::move(graph);
    }
    m_pCaptureDeviceGraph->SetPlayStartTime(m_rtPlayStartTime);
    m_pCaptureDeviceGraph->RunGraph();
    return 1;
}

int CMediaPlayer::StopCaptureDevice() {
    os::CriticalSectionLock lock(&m_cs);
    if (m_pCaptureDeviceGraph == nullptr) {
        return 0;
    }
    m_pCaptureDeviceGraph->StopGraph();
    return 1;
}

int CMediaPlayer::ShowCaptureDevicePages() {
    os::CriticalSectionLock lock(&m_cs);
    if (m_pCaptureDeviceGraph == nullptr) {
        return 0;
    }
    return m_pCaptureDeviceGraph->ShowCaptureDevicePages();
}

int CMediaPlayer::AnalyzeMediaFile(const char* pszFileName, int nPercentage, MediaFileInfo* pInfo) {
    // Only the analysis graph: the host's API lock serialises two analyses of one card.
    ComForCall com;
    // The pointer is passed by reference, so a graph the analysis makes, keeps or deletes is the
    // one the destructor later finds; m_cs is not taken here.
    return media::AnalyzeMediaFile(m_pAnalysisGraph, m_nRenderMode, pszFileName, nPercentage,
                                   pInfo);
}
