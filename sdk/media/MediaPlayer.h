// CMediaPlayer: the play-channel controller of one card. It owns the card's graphs: two playback
// graphs on render channels 0 and 1 that take turns in the current (on air) and next (standing
// by) roles, two recorder graphs, the capture-device graph made on first use and the temporary
// analysis graph. Each operation names its target by role and forwards to one CFilterGraph
// operation. The controller keeps what must survive a change of roles: the play start time, the
// last volume and DVE windows of each role, and which graph holds which role.
//
// Threads: the engine's host-side operations and its media monitor call in. m_cs (recursive)
// serialises the operations on the graphs, status and position reads included, so that a read
// never meets a graph that a switch is swapping or closing; it is taken after the engine's locks,
// never before them. The end-of-file event and the capture-device operations take no lock. The
// waits of the switch hold m_cs while they poll; the renderers' streaming threads never take it.
//
// Operations that create filters also work on a thread that never initialised COM: they
// initialise it (apartment-threaded) for the call.
#pragma once

#include "engine/MediaPlayerLink.h"
#include "media/FilterGraph.h"

#include "os/sync.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class CMediaPlayer final : public IMediaPlayer {
public:
    // The polls of the switch (renderers leaving their busy state, the next graph reporting
    // running or stopped) give up after about this long.
    static constexpr int kPollLimitMs = 2000;

    CMediaPlayer();
    ~CMediaPlayer() override;
    CMediaPlayer(const CMediaPlayer&) = delete;
    CMediaPlayer& operator=(const CMediaPlayer&) = delete;

    // Where the controller's rare log lines go; nowhere by default.
    void SetLogSink(std::function<void(const std::string&)> sink) override;

    // ---- IMediaPlayer ----
    void SetRenderMode(int nMode) override;
    // Initialises the four graphs with the render mode, then writes the demultiplexers'
    // "Subpicture support" settings; 0 when a graph or the settings fail.
    int InitialGraphs(std::uint32_t uiCardNumber, int nOpenValue) override;
    int CloseGraphs() override;
    void SetEndOfFileEvent(os::HANDLE hEvent) override;

    int OpenNext(const char* pszFileName) override;
    int SetNextVideoStandard(int nStandard) override;
    int SetNextDemultiplexerNumber(int nNumber) override;
    int SeekNext(TimeCode start, TimeCode stop) override;
    int PeekNext(TimeCode* pStart, TimeCode* pStop) override;
    int GetNextRange(std::int64_t* pStart, std::int64_t* pStop) override;
    int GetNextPosition(std::int64_t* pPosition) override;
    int SetNextRate(double dRate) override;
    int GetNextFileInformation(MediaFileInfo* pInfo) override;
    int GetNextStatus(std::uint32_t* puiStatus) override;
    int IsNextOpened() override;
    int PrepareNext() override;
    int RunNext() override;
    int PauseNext() override;
    int CloseNext() override;

    int PlayCurrent() override;
    int PauseCurrent() override;
    int StopCurrent() override;
    int SeekCurrent(TimeCode start, TimeCode stop) override;
    int SeekCurrentForward(int nHours, int nMinutes, int nSeconds, int nFrames) override;
    int PeekCurrent(TimeCode* pStart, TimeCode* pStop) override;
    int GetCurrentRange(std::int64_t* pStart, std::int64_t* pStop) override;
    int GetCurrentPosition(std::int64_t* pPosition) override;
    int SetCurrentRate(double dRate) override;
    int GetCurrentStatus(std::uint32_t* puiStatus) override;
    int IsCurrentOpened() override;
    int GetCurrentFileInformation(MediaFileInfo* pInfo) override;
    int GetCurrentTimeCode(TimeCode* pTimeCode) override;
    int GetCurrentRenderStatus(int* pnPictures, std::int64_t* prtLastTime) override;
    int PollEndOfFile(int* pbEnd, long* plCode = nullptr) override;
    int GetCurrentRenderChannel() override;

    int SwapCurrentAndNext() override;
    void LockGraphs() override;
    void UnlockGraphs() override;

    int SetPlayStartTime(std::int64_t rtCardTime) override;
    int SetCurrentBrightness(int nValue) override;
    int SetCurrentContrast(int nValue) override;
    int SetCurrentHue(int nValue) override;
    int SetCurrentSaturation(int nValue) override;
    int SetNextBrightness(int nValue) override;
    int SetNextContrast(int nValue) override;
    int SetNextHue(int nValue) override;
    int SetNextSaturation(int nValue) override;
    int SetCurrentVolumn(int nValue) override;
    int SetNextVolumn(int nValue) override;
    int SetCurrentAudioChannel(int nMode) override;
    int SetNextAudioChannel(int nMode) override;
    int SetCurrentDveSourceWindow(int x, int y, int width, int height) override;
    int SetCurrentDveDestWindow(int x, int y, int width, int height) override;
    int SetNextDveSourceWindow(int x, int y, int width, int height) override;
    int SetNextDveDestWindow(int x, int y, int width, int height) override;
    int SetNextMosaicRectangles(const MosaicRectangle* pRects, int nCount) override;
    int SetCurrentDvdAudioIndex(int nIndex) override;
    int SetCurrentDvdSubPictureIndex(int nIndex) override;
    int SetNextDvdAudioIndex(int nIndex) override;
    int SetNextDvdSubPictureIndex(int nIndex) override;
    int SetDvdSubpictureEnable(int bEnable) override;

    int SignalEndOfFile() override;
    int ResetEndOfFile() override;

    int OpenRecorderGraph(const char* pszFileName, int nRecordType, int nWidth, int nHeight,
                          int nChannel) override;
    int ConfigRecorderGraph(int nBitRate, int nQuality, int nWidth, int nHeight,
                            int nChannel) override;
    int StartRecorderGraph(int nChannel) override;
    int StopRecorderGraph(int nChannel) override;

    // The capture-device graph is made and built from the named device on first use; later
    // calls run it as it is. A build that fails leaves no graph, so a later call tries afresh.
    int OpenCaptureDevice(const char* pszDeviceName, int nWidth, int nHeight) override;
    int StopCaptureDevice() override;
    int ShowCaptureDevicePages() override;
    int AnalyzeMediaFile(const char* pszFileName, int nPercentage, MediaFileInfo* pInfo) override;

    // The position of `graph` as a time code, frames counted at that graph's own frame duration
    // (400000 when it has none).
    int GetGraphTimeCode(CFilterGraph* pGraph, TimeCode* pTimeCode);

    // ---- members ----
    int m_nRenderMode = 0;
    // Set by the host's thread, set and reset by the monitor's and the host's.
    std::atomic<os::HANDLE> m_hEndOfFileEvent{nullptr};
    int m_nSelector = 0;
    os::CRITICAL_SECTION m_cs;
    std::uint32_t m_uiCardNumber = 0;
    std::unique_ptr<CFilterGraph> m_pRenderGraph0, m_pRenderGraph1;
    CFilterGraph* m_pCurrentGraph = nullptr;
    CFilterGraph* m_pNextGraph = nullptr;
    std::unique_ptr<CFilterGraph> m_pRecorderGraph0, m_pRecorderGraph1;
    std::unique_ptr<CFilterGraph> m_pCaptureDeviceGraph;
    CFilterGraph* m_pAnalysisGraph = nullptr; // owned; exists between analyses that kept it
    std::int64_t m_rtPlayStartTime = 0;
    int m_nCurrentVolumn = 255;
    int m_nNextVolumn = 255;
    int m_nLastVolumnChannel = 1;
    RECT m_rcCurrentDveSource{0, 0, 720, 576};
    RECT m_rcCurrentDveDest{0, 0, 720, 576};
    RECT m_rcNextDveSource{0, 0, 720, 576};
    RECT m_rcNextDveDest{0, 0, 720, 576};
    int m_nLastDveChannel = 1;
    MediaFileInfo m_CurrentFileInfo{};

private:
    // The DVD stream change of the current graph, restarted when it was running.
    int ChangeCurrentDvdStream(int nIndex, int (CFilterGraph::*change)(int));
    CFilterGraph* RecorderGraph(int nChannel);
    void Log(const std::string& line);

    std::function<void(const std::string&)> m_fnLog;
};

// The factory the SDK library hands the engine.
std::unique_ptr<IMediaPlayer> CreateMediaPlayer();
