// Media playback control: the operations the SDK interface calls on the two play channels
// through the play-channel controller, the time base that play, seek and switch record for the
// render channels, the switch hand-shake with the output threads, the window-ratio rectangle of
// a newly opened file and the media monitor thread with its automatic switch.
//
// Locks: the operations that run, stop, seek or rebuild a graph or set the time base hold
// m_csCommand (after the SDK-API lock), as the switch and the monitor's end-of-file pass do, so
// that a host's call never lands in the middle of an automatic switch. The time base and the
// channel selection are written under m_csSettings. The controller is never called with
// m_csSettings held: the renderers' streaming threads take m_csSettings (the time base) inside
// their filters' locks, which the controller's graph calls may wait for; m_csSettings itself is
// held only for short work that waits for nothing.
#include "engine/PlayCardMainFunc.h"

#include "engine/FrameQueuePeek.h"

#include "frameops/MediaBufferOps.h"
#include "hardware/base/LogFile.h"

#include "os/sync.h"
#include "os/thread.h"

#include <cstdint>

namespace {

// The event codes that end a file, as the graphs report them.
constexpr long kEventComplete = 1;

// How long the end of a switch waits for both output threads to take the new channel.
constexpr int kSwitchWaitMs = 5000;
// The media monitor's pass period.
constexpr os::DWORD kMonitorPeriodMs = 40;

// From now on the records filled into the pair are counted as a next file's.
void CountFilledSinceClose(stFrameQueuePair& pair) {
    os::CriticalSectionLock lock(&pair.m_qFilled.m_cs);
    pair.m_nFilledSinceClose = 0;
}

TimeCode Code(std::uint32_t h, std::uint32_t m, std::uint32_t s, std::uint32_t f) {
    return TimeCode{static_cast<std::int32_t>(h), static_cast<std::int32_t>(m),
                    static_cast<std::int32_t>(s), static_cast<std::int32_t>(f)};
}

} // namespace

// ---- the controller's life in the engine ----

int CPlayCardMainFunc::InitialMediaPlayer() {
    if (m_pMediaPlayer == nullptr) {
        return 0;
    }
    m_pMediaPlayer->SetRenderMode(m_bSimulation ? 4096 : 0);
    const int card = m_nCardNumber;
    m_pMediaPlayer->SetLogSink(
        [card](const std::string& line) { theLogFile.WriteLog("card %d %s", card, line.c_str()); });
    return m_pMediaPlayer->InitialGraphs(static_cast<std::uint32_t>(m_nCardNumber),
                                         static_cast<int>(m_uiOpenMode));
}

int CPlayCardMainFunc::CloseMediaPlayer() {
    if (m_pMediaPlayer == nullptr) {
        return 0;
    }
    return m_pMediaPlayer->CloseGraphs();
}

int CPlayCardMainFunc::InitialEndOfFilePlaybackEvent(const char* pszName, os::HANDLE* phEvent) {
    os::HANDLE h = os::CreateEventA(nullptr, os::FALSE, os::FALSE, pszName);
    if (h == nullptr) {
        return 0;
    }
    {
        // The host's close of the event (no API lock) forgets it under this lock.
        os::CriticalSectionLock command(&m_csCommand);
        m_hEndOfFileEvent = h;
        if (m_pMediaPlayer != nullptr) {
            m_pMediaPlayer->SetEndOfFileEvent(h);
        }
    }
    if (phEvent != nullptr) {
        *phEvent = h;
    }
    return 1;
}

int CPlayCardMainFunc::ForgetEndOfFilePlaybackEvent(os::HANDLE hEvent) {
    // The monitor sets the event and the switch resets it with m_csCommand held: once the
    // handle is forgotten here, neither touches it again.
    os::CriticalSectionLock command(&m_csCommand);
    if (hEvent == nullptr || hEvent != m_hEndOfFileEvent) {
        return 0;
    }
    m_hEndOfFileEvent = nullptr;
    if (m_pMediaPlayer != nullptr) {
        m_pMediaPlayer->SetEndOfFileEvent(nullptr);
    }
    return 1;
}

// ---- the time base ----

int CPlayCardMainFunc::RebaseFromCurrent(stTimeBase* pSaved) {
    std::int64_t T = 0;
    OutputClock(&T);
    m_pMediaPlayer->SetPlayStartTime(T);
    std::int64_t start = 0;
    std::int64_t stop = 0;
    std::int64_t P = 0;
    m_pMediaPlayer->GetCurrentRange(&start, &stop);
    m_pMediaPlayer->GetCurrentPosition(&P);
    if (P < start) {
        return 0;
    }
    SetTimeBase(T, P - start, pSaved);
    return 1;
}

void CPlayCardMainFunc::SeekRebase(stTimeBase* pSaved) {
    std::int64_t T = 0;
    OutputClock(&T);
    m_pMediaPlayer->SetPlayStartTime(T);
    SetTimeBase(T, 0, pSaved);
}

void CPlayCardMainFunc::SetTimeBase(std::int64_t rtBase, std::int64_t rtOffset,
                                    stTimeBase* pSaved) {
    os::CriticalSectionLock settings(&m_csSettings);
    if (pSaved != nullptr) {
        pSaved->rtBase = m_rtPlayBase;
        pSaved->rtOffset = m_rtStreamOffset;
    }
    m_rtPlayBase = rtBase;
    m_rtStreamOffset = rtOffset;
    // A new time base: no first picture is aligned on the one before.
    m_nAlignChannel = -1;
}

void CPlayCardMainFunc::EndHeldEndOfFile() {
    // The channel started anew (play, seek, stream change): an end still waiting to go on air is
    // over, and the host hears of it now, or it would never hear of it at all. An operation the
    // controller refused started nothing: the wait goes on, and the monitor sets the event.
    if (m_bEndOfFilePending) {
        m_bEndOfFilePending = 0;
        m_pMediaPlayer->SignalEndOfFile();
    }
}

void CPlayCardMainFunc::RestoreTimeBase(const stTimeBase& saved) {
    os::CriticalSectionLock settings(&m_csSettings);
    m_rtPlayBase = saved.rtBase;
    m_rtStreamOffset = saved.rtOffset;
    m_nAlignChannel = -1;
}

// ---- current channel ----

int CPlayCardMainFunc::MediaPlay() {
    if (m_pMediaPlayer == nullptr) {
        return 0;
    }
    os::CriticalSectionLock command(&m_csCommand);
    stTimeBase saved{};
    if (!RebaseFromCurrent(&saved)) {
        return 0;
    }
    const int result = m_pMediaPlayer->PlayCurrent();
    if (!result) {
        RestoreTimeBase(saved);
        return result;
    }
    EndHeldEndOfFile();
    return result;
}

int CPlayCardMainFunc::MediaPause() {
    if (m_pMediaPlayer == nullptr) {
        return 0;
    }
    os::CriticalSectionLock command(&m_csCommand);
    return m_pMediaPlayer->PauseCurrent();
}

int CPlayCardMainFunc::MediaStop() {
    if (m_pMediaPlayer == nullptr) {
        return 0;
    }
    os::CriticalSectionLock command(&m_csCommand);
    return m_pMediaPlayer->StopCurrent();
}

int CPlayCardMainFunc::MediaSeek(std::uint32_t uiStartH, std::uint32_t uiStartM,
                                 std::uint32_t uiStartS, std::uint32_t uiStartF,
                                 std::uint32_t uiStopH, std::uint32_t uiStopM,
                                 std::uint32_t uiStopS, std::uint32_t uiStopF) {
    if (m_pMediaPlayer == nullptr) {
        return 0;
    }
    os::CriticalSectionLock command(&m_csCommand);
    stTimeBase saved{};
    SeekRebase(&saved);
    if (!m_pMediaPlayer->SeekCurrent(Code(uiStartH, uiStartM, uiStartS, uiStartF),
                                     Code(uiStopH, uiStopM, uiStopS, uiStopF))) {
        RestoreTimeBase(saved);
        return 0;
    }
    EndHeldEndOfFile();
    return 1;
}

int CPlayCardMainFunc::MediaSeekForward(std::uint32_t uiH, std::uint32_t uiM, std::uint32_t uiS,
                                        std::uint32_t uiF) {
    if (m_pMediaPlayer == nullptr) {
        return 0;
    }
    os::CriticalSectionLock command(&m_csCommand);
    stTimeBase saved{};
    SeekRebase(&saved);
    const int result = m_pMediaPlayer->SeekCurrentForward(
        static_cast<int>(uiH), static_cast<int>(uiM), static_cast<int>(uiS), static_cast<int>(uiF));
    if (!result) {
        RestoreTimeBase(saved);
        return result;
    }
    EndHeldEndOfFile();
    return result;
}

int CPlayCardMainFunc::MediaPeek(TimeCode* pStart, TimeCode* pStop) {
    return m_pMediaPlayer != nullptr ? m_pMediaPlayer->PeekCurrent(pStart, pStop) : 0;
}

int CPlayCardMainFunc::MediaSetRate(double dRate) {
    return m_pMediaPlayer != nullptr ? m_pMediaPlayer->SetCurrentRate(dRate) : 0;
}

int CPlayCardMainFunc::MediaGetStatus(std::uint32_t* puiState) {
    if (m_pMediaPlayer == nullptr || puiState == nullptr) {
        return 0;
    }
    *puiState = 0;
    m_pMediaPlayer->GetCurrentStatus(puiState);
    return 1;
}

int CPlayCardMainFunc::MediaGetTimeCode(TimeCode* pTimeCode) {
    return m_pMediaPlayer != nullptr ? m_pMediaPlayer->GetCurrentTimeCode(pTimeCode) : 0;
}

int CPlayCardMainFunc::MediaGetFileInformation(MediaFileInfo* pInfo) {
    return m_pMediaPlayer != nullptr ? m_pMediaPlayer->GetCurrentFileInformation(pInfo) : 0;
}

// ---- next channel ----

int CPlayCardMainFunc::MediaNextOpen(const std::string& strFileName) {
    if (m_pMediaPlayer == nullptr) {
        return 0;
    }
    os::CriticalSectionLock command(&m_csCommand);
    if (!m_pMediaPlayer->SetNextVideoStandard(m_nVideoMode)) {
        return 0;
    }
    const int opened = m_pMediaPlayer->OpenNext(strFileName.c_str());
    // The next graph's own stream selections went with its close.
    m_nNextDvdAudioIndex = 0;
    m_nNextDvdSubPictureIndex = 0;
    if (!opened) {
        return 0;
    }

    int W = 0;
    int H = 0;
    {
        os::CriticalSectionLock settings(&m_csSettings);
        W = m_nOutputWidth;
        H = m_nOutputHeight;
        m_rcNextSource = {0, 0, 0, 0};
        m_rcNextRatio = {0, 0, W, H};
    }
    MediaFileInfo info{};
    m_pMediaPlayer->GetNextFileInformation(&info);
    const bool fromAspect = info.dwPictAspectRatioX != 0 && info.dwPictAspectRatioY != 0;
    const std::int64_t N =
        fromAspect ? std::int64_t{info.dwPictAspectRatioX} : std::int64_t{info.nPictureWidth};
    const std::int64_t D =
        fromAspect ? std::int64_t{info.dwPictAspectRatioY} : std::int64_t{info.nPictureHeight};
    if (N <= 0 || D <= 0) {
        // No picture to fit (an audio-only file): the full rectangle.
        return 1;
    }
    const double A = static_cast<double>(N) / static_cast<double>(D);
    const bool broadcast = W == 720 && (H == 576 || H == 480);
    const double O = broadcast ? (fromAspect ? 4.0 / 3.0 : 720.0 / 576.0)
                               : (fromAspect ? 16.0 / 9.0 : 1920.0 / 1080.0);
    if (A == O || A >= 2.6) {
        return 1;
    }
    os::Sleep(0);
    os::RECT ratio{0, 0, W, H};
    if (A > O) {
        std::int64_t h = std::int64_t{W} * D / N;
        if (h > H) {
            h = H;
        }
        const int top = static_cast<int>((H - h) / 2);
        ratio = {0, top, W, top + static_cast<int>(h)};
    } else {
        std::int64_t w = std::int64_t{H} * N / D;
        if (w > W) {
            w = W;
        }
        const int left = static_cast<int>((W - w) / 2);
        ratio = {left, 0, left + static_cast<int>(w), H};
    }
    os::CriticalSectionLock settings(&m_csSettings);
    m_rcNextRatio = ratio;
    return 1;
}

int CPlayCardMainFunc::MediaNextSeek(std::uint32_t uiStartH, std::uint32_t uiStartM,
                                     std::uint32_t uiStartS, std::uint32_t uiStartF,
                                     std::uint32_t uiStopH, std::uint32_t uiStopM,
                                     std::uint32_t uiStopS, std::uint32_t uiStopF) {
    if (m_pMediaPlayer == nullptr) {
        return 0;
    }
    os::CriticalSectionLock command(&m_csCommand);
    if (FirstFramePause()) {
        m_pMediaPlayer->RunNext();
        os::Sleep(10);
        m_pMediaPlayer->PauseNext();
    }
    return m_pMediaPlayer->SeekNext(Code(uiStartH, uiStartM, uiStartS, uiStartF),
                                    Code(uiStopH, uiStopM, uiStopS, uiStopF));
}

int CPlayCardMainFunc::MediaNextPeek(TimeCode* pStart, TimeCode* pStop) {
    return m_pMediaPlayer != nullptr ? m_pMediaPlayer->PeekNext(pStart, pStop) : 0;
}

int CPlayCardMainFunc::MediaNextSetRate(double dRate) {
    return m_pMediaPlayer != nullptr ? m_pMediaPlayer->SetNextRate(dRate) : 0;
}

int CPlayCardMainFunc::MediaNextGetStatus(std::uint32_t* puiState) {
    if (m_pMediaPlayer == nullptr || puiState == nullptr) {
        return 0;
    }
    *puiState = m_pMediaPlayer->IsNextOpened() ? 1 : 0;
    return 1;
}

int CPlayCardMainFunc::GetAnalyzedMediaFileInformation(const std::string& strFileName,
                                                       std::uint32_t uiPercent,
                                                       MediaFileInfo* pInfo) {
    if (m_pMediaPlayer == nullptr) {
        return 0;
    }
    return m_pMediaPlayer->AnalyzeMediaFile(strFileName.c_str(), static_cast<int>(uiPercent),
                                            pInfo);
}

int CPlayCardMainFunc::MediaNextGetFileInformation(MediaFileInfo* pInfo) {
    return m_pMediaPlayer != nullptr ? m_pMediaPlayer->GetNextFileInformation(pInfo) : 0;
}

// ---- flags ----

int CPlayCardMainFunc::SetSettingsFlag(int* pnFlag, int nValue) {
    os::CriticalSectionLock settings(&m_csSettings);
    *pnFlag = nValue;
    return 1;
}

int CPlayCardMainFunc::MediaEnableAutoSwitch() {
    return SetSettingsFlag(&m_bAutoSwitch, 1);
}

int CPlayCardMainFunc::MediaDisableAutoSwitch() {
    return SetSettingsFlag(&m_bAutoSwitch, 0);
}

int CPlayCardMainFunc::MediaEnableFirstFramePause() {
    return SetSettingsFlag(&m_bFirstFramePause, 1);
}

int CPlayCardMainFunc::MediaDisableFirstFramePause() {
    return SetSettingsFlag(&m_bFirstFramePause, 0);
}

int CPlayCardMainFunc::FirstFramePause() {
    os::CriticalSectionLock settings(&m_csSettings);
    return m_bFirstFramePause;
}

// ---- the switch ----

int CPlayCardMainFunc::ExecuteMediaSwitch() {
    return SwitchToNext(false);
}

int CPlayCardMainFunc::SwitchToNext(bool bAtEndOfFile) {
    if (m_pMediaPlayer == nullptr || !m_pMediaPlayer->IsNextOpened()) {
        return 0;
    }
    // The channel on air until the swap, and the one the next file goes on air on.
    const int onAir = m_pMediaPlayer->GetCurrentRenderChannel();
    std::int64_t T = 0;
    OutputClock(&T);
    {
        os::CriticalSectionLock settings(&m_csSettings);
        if (m_bCgUpdateField) {
            T -= FramesToTime(4);
        }
        const stRenderTimeBase& old = onAir == 0 ? m_Render0VideoTimeBase : m_Render1VideoTimeBase;
        if (bAtEndOfFile && old.bHaveLast) {
            // The next file's first picture is asked for on the frame after the last picture of
            // the file that ended, which the monitor notices only on its next pass: the card
            // time of the switch would put it off by that pass's delay. Its time base is the end
            // of that picture instead, unless the end was noticed so late that the next graph
            // would have less than half the render latency for its first picture; that picture
            // then comes late rather than overtaken by the ones after it.
            const std::int64_t end = old.rtLastStamp + FramesToTime(1);
            const std::int64_t earliest = T - FramesToTime(m_nRenderLatency) / 2;
            T = end > earliest ? end : earliest;
        }
    }
    m_pMediaPlayer->SetPlayStartTime(T);
    m_pMediaPlayer->PrepareNext();
    std::int64_t start = 0;
    std::int64_t stop = 0;
    std::int64_t P = 0;
    m_pMediaPlayer->GetNextRange(&start, &stop);
    m_pMediaPlayer->GetNextPosition(&P);
    if (P < start) {
        return 0;
    }
    stTimeBase saved{};
    SetTimeBase(T, P - start, &saved);
    {
        // What the channel going on air hands over from now on is the next file's.
        os::CriticalSectionLock settings(&m_csSettings);
        const int next = onAir ^ 1;
        (next == 0 ? m_Render0VideoTimeBase : m_Render1VideoTimeBase).bHaveLast = 0;
        (next == 0 ? m_Render0AudioTimeBase : m_Render1AudioTimeBase).bHaveLast = 0;
        // The next file's first picture goes on air at T, not after the lead its container
        // gives it: otherwise a host's switch lands a frame or two after the frame it asked for.
        m_nAlignChannel = next;
        m_rtFirstPictureTime = T;
    }
    const int firstFramePause = FirstFramePause();
    // From the start of the next graph until the output threads are told to take its channel
    // nobody else reaches the graphs: its renderers wait in the render channel's Get for buffers
    // that only those threads free, and a caller holding the controller there (a position read
    // waiting for a renderer's lock) would keep the switch from ever telling them.
    m_pMediaPlayer->LockGraphs();
    // With first-frame pause the next graph already ran to its first frame in MediaNextSeek.
    if (!firstFramePause && !m_pMediaPlayer->RunNext()) {
        m_pMediaPlayer->UnlockGraphs();
        RestoreTimeBase(saved);
        return 0;
    }
    // An end still waiting to go on air is over: the host (or the monitor) puts the next file on
    // air, and an event now would tell of an end of the file it just switched to. A switch whose
    // next graph did not run left the ended file on air: its end is still to be told, so the
    // wait goes on until here.
    m_bEndOfFilePending = 0;
    m_pMediaPlayer->SwapCurrentAndNext();
    // The stream selections of the file now on air.
    m_nDvdAudioIndex = m_nNextDvdAudioIndex;
    m_nDvdSubPictureIndex = m_nNextDvdSubPictureIndex;
    m_nNextDvdAudioIndex = 0;
    m_nNextDvdSubPictureIndex = 0;
    const int channel = m_pMediaPlayer->GetCurrentRenderChannel();
    {
        // Nobody holding m_csSettings waits for the controller or a renderer, so it may be taken
        // inside the controller's lock.
        os::CriticalSectionLock settings(&m_csSettings);
        if (m_nTargetChannel != channel) {
            m_bVideoSwitchPending = 1;
            m_bAudioSwitchPending = 1;
            m_nTargetChannel = channel;
        }
    }
    m_pMediaPlayer->UnlockGraphs();
    // The graph that was on air until the swap.
    m_pMediaPlayer->CloseNext();

    // Both output threads move once they showed what the old channel still holds. A close
    // stops them first: the wait ends then too, and it never outlasts a few seconds.
    for (int waited = 0;; ++waited) {
        {
            os::CriticalSectionLock settings(&m_csSettings);
            if (!m_bVideoSwitchPending && !m_bAudioSwitchPending) {
                break;
            }
        }
        if (StopRequested()) {
            return 0;
        }
        if (waited >= kSwitchWaitMs) {
            // The swap took place and the next file is the one on air: the switch worked. The
            // output threads move when they can, and then return what the old channel holds
            // themselves (returning it here, while they may still take its head, could hand a
            // record out twice). The old graph is closed, so what the channel receives from
            // here on is a next file's, which a host may open there at once: that stays.
            {
                os::CriticalSectionLock settings(&m_csSettings);
                if (m_bVideoSwitchPending && m_nVideoChannel == onAir) {
                    CountFilledSinceClose(onAir == 0 ? m_Render0Video : m_Render1Video);
                }
                if (m_bAudioSwitchPending && m_nAudioChannel == onAir) {
                    CountFilledSinceClose(onAir == 0 ? m_Render0Audio : m_Render1Audio);
                }
            }
            theLogFile.WriteLog("card %d media switch: the output threads did not take channel %d "
                                "within the wait of %d ms; they take it later",
                                m_nCardNumber, m_nTargetChannel, kSwitchWaitMs);
            return 1;
        }
        os::Sleep(1);
    }
    // The output threads left the old channel with what its graph queued past the switch's
    // time, and the graph, closed since, may have queued more after they left: all of it goes
    // back to the free queues, so the channel starts empty when a file goes on air on it again.
    stFrameQueuePair& video = onAir == 0 ? m_Render0Video : m_Render1Video;
    stFrameQueuePair& audio = onAir == 0 ? m_Render0Audio : m_Render1Audio;
    ReturnFilledRecords(video.m_qFilled, video.m_qFree);
    ReturnFilledRecords(audio.m_qFilled, audio.m_qFree);
    return 1;
}

bool CPlayCardMainFunc::TakesTargetChannel(stFrameQueuePair& current, CHcQueue<MediaFrame>& target,
                                           std::int64_t rtDue) {
    // A next file's records queued behind the old file's are not the old file's to show.
    MediaFrame old{};
    if (ClosedFileRecords(current) == 0 || !current.m_qFilled.Peek(&old, 0)) {
        return true;
    }
    MediaFrame first{};
    if (!target.Peek(&first, 0)) {
        return false;
    }
    return old.rtTimeStamp >= first.rtTimeStamp || first.rtTimeStamp <= rtDue;
}

void CPlayCardMainFunc::ReturnClosedFileRecords(stFrameQueuePair& left) {
    // The pair's one reader has left it: its head is no longer taken meanwhile.
    int closed = 0;
    {
        os::CriticalSectionLock lock(&left.m_qFilled.m_cs);
        closed = ClosedFileRecords(left);
        left.m_nFilledSinceClose = -1;
    }
    ReturnFilledRecords(left.m_qFilled, left.m_qFree, closed);
}

int CPlayCardMainFunc::MediaSwitch() {
    if (m_pMediaPlayer == nullptr) {
        return 0;
    }
    os::CriticalSectionLock command(&m_csCommand);
    if (!m_pMediaPlayer->ResetEndOfFile()) {
        return 0;
    }
    return ExecuteMediaSwitch();
}

int CPlayCardMainFunc::MediaMonitorThread() {
    while (!StopRequested() && os::WaitForSingleObject(m_hStopEvent, 0) != os::WAIT_OBJECT_0) {
        {
            os::CriticalSectionLock command(&m_csCommand);
            int end = 0;
            long code = 0;
            if (m_pMediaPlayer != nullptr && m_pMediaPlayer->PollEndOfFile(&end, &code) && end) {
                if (code != kEventComplete) {
                    theLogFile.WriteLog("card %d media monitor: the file on air ended with event "
                                        "code %ld",
                                        m_nCardNumber, code);
                }
                int automatic = 0;
                {
                    os::CriticalSectionLock settings(&m_csSettings);
                    automatic = m_bAutoSwitch;
                }
                if (automatic && SwitchToNext(true)) {
                    // The next file is on air, after everything the ended one had queued.
                    m_pMediaPlayer->SignalEndOfFile();
                } else if (m_pMediaPlayer->IsNextOpened()) {
                    // A host that chains files switches on the event: told now, its next file's
                    // render latency and write-ahead pass while the ended file's queued pictures
                    // play, so the next file's first picture follows the last one on the card.
                    m_pMediaPlayer->SignalEndOfFile();
                } else {
                    // Nothing to switch to: the output still holds the file's last pictures and
                    // the card plays them up to eight frames later, so a host that closes the
                    // card on the event would cut them. It hears of the end once they are on
                    // air (or once a next file is opened, or a play or seek cuts the wait).
                    m_bEndOfFilePending = 1;
                    m_bEndedQueuesEmpty = 0;
                }
            }
            if (m_bEndOfFilePending && (m_pMediaPlayer->IsNextOpened() || EndedFileOnAir())) {
                m_bEndOfFilePending = 0;
                m_pMediaPlayer->SignalEndOfFile();
            }
        }
        os::WaitForSingleObject(m_hStopEvent, kMonitorPeriodMs);
    }
    return 0;
}

bool CPlayCardMainFunc::EndedFileOnAir() {
    std::int64_t T = 0;
    OutputClock(&T);
    if (!m_bEndedQueuesEmpty) {
        int video = 0;
        int audio = 0;
        {
            os::CriticalSectionLock settings(&m_csSettings);
            video = m_nVideoChannel;
            audio = m_nAudioChannel;
        }
        if (QueueCount((video == 0 ? m_Render0Video : m_Render1Video).m_qFilled) != 0 ||
            QueueCount((audio == 0 ? m_Render0Audio : m_Render1Audio).m_qFilled) != 0) {
            return false;
        }
        // The video output thread takes a picture for the frame after the present one at the
        // latest and writes it for eight frames after that frame; the audio thread's blocks
        // are for the present. Ten frames on, the last of them has been on air a whole frame.
        // Without a card nothing is written ahead: the output of that frame is the last.
        m_bEndedQueuesEmpty = 1;
        m_rtEndedOnAir = T + FramesToTime(m_bSimulation ? 2 : 10);
    }
    return T >= m_rtEndedOnAir;
}

// ---- DVD streams ----

int CPlayCardMainFunc::ChangeCurrentDvdStream(int* pnStored, std::uint32_t uiIndex,
                                              int (IMediaPlayer::*change)(int)) {
    if (m_pMediaPlayer == nullptr) {
        return 0;
    }
    os::CriticalSectionLock command(&m_csCommand);
    const int index = static_cast<int>(uiIndex);
    if (index == *pnStored) {
        return 1;
    }
    stTimeBase saved{};
    SeekRebase(&saved);
    if (!(m_pMediaPlayer.get()->*change)(index)) {
        RestoreTimeBase(saved);
        return 0;
    }
    *pnStored = index;
    EndHeldEndOfFile();
    return 1;
}

int CPlayCardMainFunc::ChangeNextDvdStream(int* pnStored, std::uint32_t uiIndex,
                                           int (IMediaPlayer::*change)(int)) {
    if (m_pMediaPlayer == nullptr) {
        return 0;
    }
    os::CriticalSectionLock command(&m_csCommand);
    const int index = static_cast<int>(uiIndex);
    if (index == *pnStored) {
        return 1;
    }
    const int result = (m_pMediaPlayer.get()->*change)(index);
    if (result) {
        *pnStored = index;
    }
    return result;
}

int CPlayCardMainFunc::MediaSetDvdAudioIndex(std::uint32_t uiIndex) {
    return ChangeCurrentDvdStream(&m_nDvdAudioIndex, uiIndex,
                                  &IMediaPlayer::SetCurrentDvdAudioIndex);
}

int CPlayCardMainFunc::MediaSetDvdSubPictureIndex(std::uint32_t uiIndex) {
    return ChangeCurrentDvdStream(&m_nDvdSubPictureIndex, uiIndex,
                                  &IMediaPlayer::SetCurrentDvdSubPictureIndex);
}

int CPlayCardMainFunc::MediaNextSetDvdAudioIndex(std::uint32_t uiIndex) {
    return ChangeNextDvdStream(&m_nNextDvdAudioIndex, uiIndex, &IMediaPlayer::SetNextDvdAudioIndex);
}

int CPlayCardMainFunc::MediaNextSetDvdSubPictureIndex(std::uint32_t uiIndex) {
    return ChangeNextDvdStream(&m_nNextDvdSubPictureIndex, uiIndex,
                               &IMediaPlayer::SetNextDvdSubPictureIndex);
}

int CPlayCardMainFunc::MediaSetDVDSubEnable(int bDvdSub) {
    if (m_pMediaPlayer == nullptr) {
        return 0;
    }
    m_pMediaPlayer->SetDvdSubpictureEnable(bDvdSub);
    return 1;
}

// ---- the media layer ----

int CPlayCardMainFunc::EnableMediaFilePlayback() {
    os::CriticalSectionLock settings(&m_csSettings);
    m_bMediaPlayback = 1;
    return 1;
}

int CPlayCardMainFunc::DisableMediaFilePlayback() {
    {
        os::CriticalSectionLock settings(&m_csSettings);
        m_bMediaPlayback = 0;
        // The whole picture held on air, whatever its size, within its buffer.
        if (m_MediaFrame.pBuffer != nullptr && m_MediaFrame.nSize > 0) {
            std::int64_t bytes =
                std::int64_t{m_MediaFrame.nPictureWidth} * m_MediaFrame.nPictureHeight * 2;
            if (bytes <= 0 || bytes > m_MediaFrame.nSize) {
                bytes = m_MediaFrame.nSize;
            }
            CMediaBufferOps().Fill128(m_MediaFrame.pBuffer, kBlackYuy2,
                                      static_cast<int>(bytes / 4));
        }
    }
    // The audio output thread resets the media level state at its next block, as at a restart.
    m_bResetMediaAudio.store(1);
    return 1;
}

int CPlayCardMainFunc::ShowCaptureDevicePropertyPage() {
    const int source = m_nVideoSource & 0xF;
    if ((source != 5 && source != 6) || m_pMediaPlayer == nullptr) {
        return 0;
    }
    return m_pMediaPlayer->ShowCaptureDevicePages();
}
