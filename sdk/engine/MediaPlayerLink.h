// How the engine reaches its play-channel controller. The controller lives in the media layer,
// above the engine, so the engine owns this interface and the media layer implements it
// (CMediaPlayer); whoever builds the engine hands it a factory (the SDK library's card object
// does). An engine without a factory runs without playback control.
//
// Results are int 1 or 0 as the controller's operations give them. Times are 100 ns; ranges and
// positions count from the start of the file.
#pragma once

#include "Vx7000cast.h" // TimeCode, MosaicRectangle
#include "records/MediaFileInfo.h"

#include "os/handles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IMediaPlayer {
public:
    virtual ~IMediaPlayer() = default;

    // ---- life cycle ----
    // The renderer mode every graph gets at InitialGraphs: 0, or 4096 without a card.
    virtual void SetRenderMode(int nMode) = 0;
    virtual int InitialGraphs(std::uint32_t uiCardNumber, int nOpenValue) = 0;
    virtual int CloseGraphs() = 0;
    // The host's end-of-file event (the engine's; the controller only sets and resets it).
    virtual void SetEndOfFileEvent(os::HANDLE hEvent) = 0;
    // Where the controller's rare log lines go (a poll that gave up).
    virtual void SetLogSink(std::function<void(const std::string&)> sink) = 0;

    // ---- next channel ----
    virtual int OpenNext(const char* pszFileName) = 0;
    virtual int SetNextVideoStandard(int nStandard) = 0;
    virtual int SetNextDemultiplexerNumber(int nNumber) = 0;
    virtual int SeekNext(TimeCode start, TimeCode stop) = 0;
    virtual int PeekNext(TimeCode* pStart, TimeCode* pStop) = 0;
    virtual int GetNextRange(std::int64_t* pStart, std::int64_t* pStop) = 0;
    virtual int GetNextPosition(std::int64_t* pPosition) = 0;
    virtual int SetNextRate(double dRate) = 0;
    virtual int GetNextFileInformation(MediaFileInfo* pInfo) = 0;
    virtual int GetNextStatus(std::uint32_t* puiStatus) = 0;
    virtual int IsNextOpened() = 0;
    virtual int PrepareNext() = 0;
    virtual int RunNext() = 0;
    virtual int PauseNext() = 0;
    virtual int CloseNext() = 0;

    // ---- current channel ----
    virtual int PlayCurrent() = 0;
    virtual int PauseCurrent() = 0;
    virtual int StopCurrent() = 0;
    virtual int SeekCurrent(TimeCode start, TimeCode stop) = 0;
    virtual int SeekCurrentForward(int nHours, int nMinutes, int nSeconds, int nFrames) = 0;
    virtual int PeekCurrent(TimeCode* pStart, TimeCode* pStop) = 0;
    virtual int GetCurrentRange(std::int64_t* pStart, std::int64_t* pStop) = 0;
    virtual int GetCurrentPosition(std::int64_t* pPosition) = 0;
    virtual int SetCurrentRate(double dRate) = 0;
    virtual int GetCurrentStatus(std::uint32_t* puiStatus) = 0;
    virtual int IsCurrentOpened() = 0;
    virtual int GetCurrentFileInformation(MediaFileInfo* pInfo) = 0;
    virtual int GetCurrentTimeCode(TimeCode* pTimeCode) = 0;
    virtual int GetCurrentRenderStatus(int* pnPictures, std::int64_t* prtLastTime) = 0;
    // *pbEnd = 1 when the current file ended (its graph is paused then); *plCode, when given,
    // receives the event code that ended it. 0 when no event was pending.
    virtual int PollEndOfFile(int* pbEnd, long* plCode = nullptr) = 0;
    // The render channel (0 or 1) of the graph in the current role.
    virtual int GetCurrentRenderChannel() = 0;

    // ---- switch ----
    virtual int SwapCurrentAndNext() = 0;
    // Holds the controller's lock (recursive) across several operations: the switch keeps every
    // other caller out from the start of the next graph until the output threads are told to
    // take its channel.
    virtual void LockGraphs() = 0;
    virtual void UnlockGraphs() = 0;

    // ---- picture, sound and stream settings ----
    virtual int SetPlayStartTime(std::int64_t rtCardTime) = 0;
    virtual int SetCurrentBrightness(int nValue) = 0;
    virtual int SetCurrentContrast(int nValue) = 0;
    virtual int SetCurrentHue(int nValue) = 0;
    virtual int SetCurrentSaturation(int nValue) = 0;
    virtual int SetNextBrightness(int nValue) = 0;
    virtual int SetNextContrast(int nValue) = 0;
    virtual int SetNextHue(int nValue) = 0;
    virtual int SetNextSaturation(int nValue) = 0;
    virtual int SetCurrentVolumn(int nValue) = 0;
    virtual int SetNextVolumn(int nValue) = 0;
    virtual int SetCurrentAudioChannel(int nMode) = 0;
    virtual int SetNextAudioChannel(int nMode) = 0;
    virtual int SetCurrentDveSourceWindow(int x, int y, int width, int height) = 0;
    virtual int SetCurrentDveDestWindow(int x, int y, int width, int height) = 0;
    virtual int SetNextDveSourceWindow(int x, int y, int width, int height) = 0;
    virtual int SetNextDveDestWindow(int x, int y, int width, int height) = 0;
    virtual int SetNextMosaicRectangles(const MosaicRectangle* pRects, int nCount) = 0;
    virtual int SetCurrentDvdAudioIndex(int nIndex) = 0;
    virtual int SetCurrentDvdSubPictureIndex(int nIndex) = 0;
    virtual int SetNextDvdAudioIndex(int nIndex) = 0;
    virtual int SetNextDvdSubPictureIndex(int nIndex) = 0;
    virtual int SetDvdSubpictureEnable(int bEnable) = 0;

    // ---- end-of-file event ----
    virtual int SignalEndOfFile() = 0;
    virtual int ResetEndOfFile() = 0;

    // ---- recorder graphs ----
    virtual int OpenRecorderGraph(const char* pszFileName, int nRecordType, int nWidth, int nHeight,
                                  int nChannel) = 0;
    virtual int ConfigRecorderGraph(int nBitRate, int nQuality, int nWidth, int nHeight,
                                    int nChannel) = 0;
    virtual int StartRecorderGraph(int nChannel) = 0;
    virtual int StopRecorderGraph(int nChannel) = 0;

    // ---- capture device and analysis ----
    virtual int OpenCaptureDevice(const char* pszDeviceName, int nWidth, int nHeight) = 0;
    virtual int StopCaptureDevice() = 0;
    virtual int ShowCaptureDevicePages() = 0;
    virtual int AnalyzeMediaFile(const char* pszFileName, int nPercentage,
                                 MediaFileInfo* pInfo) = 0;
};

// Makes the controller of one card.
using MediaPlayerFactory = std::function<std::unique_ptr<IMediaPlayer>()>;
