// The playout-card level of the main function: the engine of one opened card.
//
// It owns the frame queues with their buffers, the worker threads, the CG
// image that the playback owner and a CG-only client share through a named
// mapping, and the two named events of the CG update hand-over. Per open
// mode:
//   0  owner with playback and CG: creates the image and both events, builds
//      the queues, starts the threads, and opens the events as the drawer;
//   1  owner with playback only: the same without opening the events;
//   2  CG-only client: opens the owner's image and events; no queue, no thread.
// The owner's initialisation fails when the image already exists (another
// process owns the card); a client's fails when it does not.
//
// Threads: Initial and Close run on the host's thread inside the card open
// and close, never concurrently with other operations of the engine. The
// worker threads end only on m_bStop and m_hStopEvent. Lock order: the
// SDK-API lock of the card, then m_csCommand, then m_csSettings or
// m_csTimeBase; m_csFrameOutput is taken only by the video output thread and
// by LockFrameOutput. The output thread nests m_csSnapshot and the preview
// buffer locks inside m_csFrameOutput and m_csSettings; a preview window's
// lock and the bars lock are taken alone, each before the lock of the surface
// or bar it guards.
//
// Slots without work of their own (the reserved slots and the CG overlay
// mode pair, PlayCardSlots.cpp) return 1.
#pragma once

#include "Vx7000cast.h"
#include "engine/DirectDrawPreview.h"
#include "engine/EffectFadeInOut.h"
#include "engine/IoCardMainFunc.h"
#include "engine/MediaPlayerLink.h"
#include "engine/RecorderEncoder.h"
#include "engine/VolumnShowBar.h"
#include "frameops/MediaBufferOps.h"
#include "hardware/base/HcQueue.h"
#include "records/MediaFrame.h"

#include "outside/VideoKeying.h"

#include "os/gdi_types.h"
#include "os/handles.h"
#include "os/sync.h"
#include "os/types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// Records of the exported interface that some slots take (declared with it).
struct MediaFileInformation;
struct MosaicRectangle;
struct RecorderConfiguration;
struct TimeCode;
struct VideoMattingParam;
class IMediaPlayer;

// The shared CG image: 720 x 576 pixels of 4 bytes (B, G, R, A).
inline constexpr std::uint32_t kCgImageBytes = 0x195000;

// Names of the CG objects of card %d (no card-name prefix).
inline constexpr const char* kCgMappingNameFormat = "MainFuncCgBufferObject%d";
inline constexpr const char* kCgReadyEventNameFormat = "FirstUpdateCgEvent%d";
inline constexpr const char* kCgTakenEventNameFormat = "SecondUpdateCgEvent%d";

// Every frame queue waits at most this long in a waiting Peek.
inline constexpr os::DWORD kFrameQueueTimeoutMs = 10000;

// Buffer sizes of the queue records.
inline constexpr std::uint32_t kCapturedPictureBytes = 829440; // 720 x 576 packed 4:2:2
inline constexpr std::uint32_t kAudioBufferBytes = 8192;
inline constexpr std::uint32_t kRenderPictureBytes = 0x3FC000; // 1920 x 1088 packed 4:2:2
// The largest picture the output thread hands over: 1920 x 1088 packed 4:2:2.
// Pages a smaller recording leaves untouched are never backed.
inline constexpr std::uint32_t kRecorderPictureBytes = 1920 * 1088 * 2;
// A recorded audio block: 1920 stereo pairs of 16 bits (40 ms at 48 kHz).
inline constexpr std::uint32_t kRecorderAudioBytes = 7680;
inline constexpr std::uint32_t kCgFrameBytes = 0x195000;

// One free and one filled queue: records circulate between them, the
// buffers never change hands.
struct stFrameQueuePair {
    CHcQueue<MediaFrame> m_qFree{kFrameQueueTimeoutMs};
    CHcQueue<MediaFrame> m_qFilled{kFrameQueueTimeoutMs};
    // A render pair whose output thread was still on it when a switch's wait ran out: the
    // records filled since, which are a next file's (the switch closed the graph that fed the
    // pair), at the filled queue's tail behind what the closed file left. -1 for any other pair.
    // Under the filled queue's lock.
    int m_nFilledSinceClose = -1;
};

// The records at the head of a render pair's filled queue that the file last on air on its
// channel left there: all of them, but for what a next file filled since a switch closed it.
inline int ClosedFileRecords(stFrameQueuePair& pair) {
    os::CriticalSectionLock lock(&pair.m_qFilled.m_cs);
    const int since = pair.m_nFilledSinceClose < 0 ? 0 : pair.m_nFilledSinceClose;
    return pair.m_qFilled.m_nCount - since;
}

// The level measurement and automatic volume of one audio path.
class CMediaBufferOps;

struct AudioLevelState {
    std::int32_t bPhaseWindow; // set at reset: the phase window is open
    std::int32_t bOutOfPhase;
    std::int64_t rtOutOfPhase; // 100-ns units in the current window
    std::int64_t rtInPhase;
    float fAverageLeft, fAverageRight; // running averages of the block RMS
    std::uint32_t uiBlocks;            // blocks in the averages, at most 250
    float fGainLeft, fGainRight;       // automatic gain in dB last applied
    float fSmoothedLeft, fSmoothedRight;
    std::int32_t nMeterLeft, nMeterRight; // meter values of the last block
};

// Mosaic areas of the media layer at most.
inline constexpr int kMaxMosaicRectangles = 100;

// The output picture's largest size (1920 x 1080 in 16-line macroblocks).
inline constexpr int kMaxOutputWidth = 1920;
inline constexpr int kMaxOutputHeight = 1088;
inline constexpr std::uint32_t kMaxOutputYuy2Bytes = kMaxOutputWidth * kMaxOutputHeight * 2;
inline constexpr std::uint32_t kMaxOutputBgraBytes = kMaxOutputWidth * kMaxOutputHeight * 4;

// The time base of one render channel and kind: the card time and the stream
// offset of the last play, seek or switch, taken when the channel's first
// record after a (re)start arrives. 100 ns units.
struct stRenderTimeBase {
    std::int64_t rtCardBase;
    std::int64_t rtStreamOffset;
    // The card time (the re-based stamp) of the last record handed over since
    // a switch put the channel on air, when bHaveLast is set.
    std::int64_t rtLastStamp;
    int bHaveLast;
};

// The worker threads, in the order Initial starts them.
enum EngineThread : int {
    kVideoOutputThread = 0,
    kAudioOutputThread,
    kVideoCaptureThread,
    kAudioCaptureThread,
    kPreviewThread,
    kCgUpdateThread,
    kMediaMonitorThread,
    kEngineThreads,
};

class CPlayCardMainFunc : public CIoCardMainFunc {
public:
    // nCardNumber 0 to 15; the board support and the DMA manager are kept,
    // not owned. Creates the queues (unsized), the critical sections and the
    // constructor's picture buffers; starts no thread and creates no named
    // object.
    CPlayCardMainFunc(int nCardNumber, CIoCardBoardSupport* pBoardSupport,
                      CDmaManager* pDmaManager);
    // Frees the constructor's buffers and anything a Close left behind.
    ~CPlayCardMainFunc() override;

    // Base levels, then (first open of the first process) the streams'
    // DMA channel, the video standard and sizes, the DVE windows, the CG
    // image of the open mode; for an owner the queues with their buffers, the
    // stop event, the CG update events and the threads; for a drawer the CG
    // events. Any other open mode fails. A failure leaves what was made for
    // Close.
    int Initial(int bFirstProcess, int bFirstLocalOpen) override;
    // Stops and waits for the threads that were started, frees every queued
    // buffer, closes the events and, on the last local close, the drawer's
    // events and the CG image; then the base levels. 0 when a thread wait
    // fails, the image cannot be unmapped or its mapping closed, or a base
    // level fails; every step runs in any case.
    int Close(int bLastProcess, int bLastLocalClose) override;

    // ---- the CG layer (PlayCardCg.cpp) ----
    // The field image while field-wise update is on, else the CG buffer.
    int CgGetBufferAddress(std::uint32_t** ppBuffer) override;
    // Bounded by the CG region: min(W, 720) x min(H, 576) of the output size
    // W x H; rows of the image stay 720 pixels. 0 for a rectangle that leaves
    // the region or null pixels.
    int CgGetRectangle(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                       std::uint32_t* puiWords) override;
    int CgSetRectangle(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                       const std::uint32_t* puiWords) override;

    // ---- slots of this level, in order ----
    // m_csFrameOutput for a host that reads the composed output. Returns 1.
    virtual int LockFrameOutput();
    virtual int UnlockFrameOutput();
    virtual int ReadAudioFrame(std::int64_t* prtTime, std::uint8_t* pBlock);
    virtual int WriteAudioFrame(std::uint32_t uiTimeLow, std::uint32_t uiTimeHigh,
                                const std::uint8_t* pBlock);
    // Thread bodies: each loops until the stop flag or event.
    virtual int VideoPlaybackThread();
    virtual int AudioPlaybackThread();
    virtual int VideoCaptureThread();
    virtual int AudioCaptureThread();
    virtual int VideoPreviewThread();
    virtual int MediaMonitorThread();
    virtual int CgUpdateThread();
    virtual int EnableMediaFilePlayback();
    virtual int DisableMediaFilePlayback();
    virtual int GetAnalyzedMediaFileInformation(const std::string& strFileName,
                                                std::uint32_t uiPercent, MediaFileInfo* pInfo);
    virtual int MediaNextOpen(const std::string& strFileName);
    virtual int MediaNextSeek(std::uint32_t uiStartH, std::uint32_t uiStartM,
                              std::uint32_t uiStartS, std::uint32_t uiStartF, std::uint32_t uiStopH,
                              std::uint32_t uiStopM, std::uint32_t uiStopS, std::uint32_t uiStopF);
    virtual int MediaNextPeek(TimeCode* pStart, TimeCode* pStop);
    virtual int MediaNextSetRate(double dRate);
    virtual int MediaEnableAutoSwitch();
    virtual int MediaDisableAutoSwitch();
    virtual int ExecuteMediaSwitch();
    virtual int MediaSwitch();
    virtual int MediaPlay();
    virtual int MediaPause();
    virtual int MediaStop();
    virtual int MediaEnableFirstFramePause();
    virtual int MediaDisableFirstFramePause();
    virtual int MediaGetStatus(std::uint32_t* puiState);
    virtual int MediaNextGetStatus(std::uint32_t* puiState);
    virtual int MediaSeek(std::uint32_t uiStartH, std::uint32_t uiStartM, std::uint32_t uiStartS,
                          std::uint32_t uiStartF, std::uint32_t uiStopH, std::uint32_t uiStopM,
                          std::uint32_t uiStopS, std::uint32_t uiStopF);
    virtual int MediaSeekForward(std::uint32_t uiH, std::uint32_t uiM, std::uint32_t uiS,
                                 std::uint32_t uiF);
    virtual int MediaPeek(TimeCode* pStart, TimeCode* pStop);
    virtual int MediaSetRate(double dRate);
    virtual int MediaEnablePlaybackDve();
    virtual int MediaDisablePlaybackDve();
    virtual int MediaEnableWindowRatioAutoAdjust();
    virtual int MediaDisableWindowRatioAutoAdjust();
    virtual int MediaSetBackgroundPicture(const std::uint32_t* puiPixels);
    virtual int MediaSetDveDestWindow(std::uint32_t uiX, std::uint32_t uiY, std::uint32_t uiWidth,
                                      std::uint32_t uiHeight);
    virtual int MediaSetDveSourceWindow(std::uint32_t uiX, std::uint32_t uiY, std::uint32_t uiWidth,
                                        std::uint32_t uiHeight);
    virtual int MediaNextSetDveDestWindow(std::uint32_t uiX, std::uint32_t uiY,
                                          std::uint32_t uiWidth, std::uint32_t uiHeight);
    virtual int MediaNextSetDveSourceWindow(std::uint32_t uiX, std::uint32_t uiY,
                                            std::uint32_t uiWidth, std::uint32_t uiHeight);
    virtual int MediaSetAudioVolumn(std::uint32_t uiAudioVolumn);
    virtual int MediaSetAudioLevel(std::uint32_t uiLevel);
    virtual int MediaGetAudioLevel(std::uint32_t* puiLevel);
    virtual int MediaSetAudioChannel(std::uint32_t uiAudioChannel);
    virtual int MediaNextSetAudioVolumn(std::uint32_t uiAudioVolumn);
    virtual int MediaNextSetAudioChannel(std::uint32_t uiAudioChannel);
    virtual int MediaEnableAudioMute();
    virtual int MediaDisableAudioMute();
    virtual int MediaEnableAudioVolumnAutoAdjust();
    virtual int MediaDisableAudioVolumnAutoAdjust();
    virtual int MediaSetContrast(std::uint32_t uiContrast);
    virtual int MediaSetBrightness(std::uint32_t uiBrightness);
    virtual int MediaSetHue(std::uint32_t uiHue);
    virtual int MediaSetSaturation(std::uint32_t uiSaturation);
    virtual int MediaNextSetContrast(std::uint32_t uiContrast);
    virtual int MediaNextSetBrightness(std::uint32_t uiBrightness);
    virtual int MediaNextSetHue(std::uint32_t uiHue);
    virtual int MediaNextSetSaturation(std::uint32_t uiSaturation);
    virtual int MediaSetDvdAudioIndex(std::uint32_t uiIndex);
    virtual int MediaSetDvdSubPictureIndex(std::uint32_t uiIndex);
    virtual int MediaNextSetDvdAudioIndex(std::uint32_t uiIndex);
    virtual int MediaNextSetDvdSubPictureIndex(std::uint32_t uiIndex);
    virtual int MediaGetTimeCode(TimeCode* pTimeCode);
    virtual int MediaGetFileInformation(MediaFileInfo* pInfo);
    virtual int MediaNextGetFileInformation(MediaFileInfo* pInfo);
    virtual int MediaSetMosaicRectangles(const MosaicRectangle* pRectangles, std::uint32_t uiCount);
    virtual int MediaNextSetMosaicRectangles(const MosaicRectangle* pRectangles,
                                             std::uint32_t uiCount);
    virtual int MediaSetVolumnShowBarMode(std::uint32_t uiVolumnChannel, std::uint32_t uiShowMode,
                                          os::HWND hWindow);
    virtual int MediaNextSetDemultiplexerNumber(std::uint32_t uiDemultiplexerNumber);
    virtual int MediaSetDVDSubEnable(int bDvdSub);
    virtual int MediaGetAudioPlaybackVolumn(std::uint32_t* puiLeft, std::uint32_t* puiRight);
    // Render-channel and capture-device frame exchange (FrameExchange.cpp),
    // called from the graphs' streaming threads without the SDK-API lock.
    // Get: a copy of the pair's free head (not removed), polled every 1 ms
    // until there is one; 0 with a zeroed record once the engine stops, and
    // at once for a pair that holds no records (a process without queues).
    // Render: the record must carry the free head's buffer with a size within
    // that buffer (a video record also a picture that fits it), else 0 and no
    // queue moves; then the head moves to the filled queue with the record's
    // fields, a render channel's time stamp moved onto the card clock.
    virtual int Render0GetVideoFrameBuffer(MediaFrame* pFrame);
    virtual int Render1GetVideoFrameBuffer(MediaFrame* pFrame);
    virtual int Render0RenderOneVideoFrame(MediaFrame frame);
    virtual int Render1RenderOneVideoFrame(MediaFrame frame);
    virtual int Render0GetAudioFrameBuffer(MediaFrame* pFrame);
    virtual int Render1GetAudioFrameBuffer(MediaFrame* pFrame);
    virtual int Render0RenderOneAudioFrame(MediaFrame frame);
    virtual int Render1RenderOneAudioFrame(MediaFrame frame);
    virtual int CaptureDeviceGetVideoFrameBuffer(MediaFrame* pFrame);
    virtual int CaptureDeviceRenderOneVideoFrame(MediaFrame frame);
    virtual int CaptureDeviceGetAudioFrameBuffer(MediaFrame* pFrame);
    virtual int CaptureDeviceRenderOneAudioFrame(MediaFrame frame);
    virtual int RecorderOpen(std::uint32_t uiRecordSource, std::uint32_t uiChannel, int bFlag,
                             const std::string& strFileName);
    virtual int RecorderConfig(std::uint32_t uiRecordSource, std::uint32_t uiChannel,
                               const RecorderConfiguration* pConfiguration, int bFlag,
                               const std::string& strText);
    virtual int RecorderStart(std::uint32_t uiRecordSource, std::uint32_t uiChannel, int bFlag,
                              const std::string& strText);
    virtual int RecorderStop(std::uint32_t uiRecordSource, std::uint32_t uiChannel, int bFlag,
                             const std::string& strText);
    // Reserved: no effect, 1.
    virtual int Reserved146(std::uintptr_t = 0, std::uintptr_t = 0, std::uintptr_t = 0);
    virtual int Reserved147(std::uintptr_t = 0, std::uintptr_t = 0, std::uintptr_t = 0);
    virtual int RecorderGetCurrentFileLength(std::uint32_t uiRecordSource, std::uint32_t uiChannel,
                                             TimeCode* pLength, int bFlag,
                                             const std::string& strText);
    virtual int RecorderGetOneAudioFrame(std::uint32_t uiChannel, MediaFrame* pFrame,
                                         std::uint32_t uiBufferSize);
    virtual int RecorderGetOneVideoFrame(std::uint32_t uiChannel, MediaFrame* pFrame,
                                         std::uint32_t uiBufferSize);
    // The output threads' hand-over: uiBytes of the block or picture (at
    // most a recorder buffer) with its recording time.
    virtual int RecorderWriteOneAudioFrame(std::uint32_t uiChannel, std::int64_t rtTime,
                                           const std::uint8_t* pBlock, std::uint32_t uiBytes);
    virtual int RecorderWriteOneVideoFrame(std::uint32_t uiChannel, std::int64_t rtTime,
                                           const std::uint8_t* pPicture, std::uint32_t uiBytes);
    virtual int SaveFrameToBitmapFile(const char* pszFileName, const std::uint32_t* puiPixels,
                                      std::uint32_t uiWidth, std::uint32_t uiHeight);
    virtual int RecorderPlaybackFrameToFile(const std::string& strFileName);
    virtual int RecorderCgEnable(int bFlag);
    virtual int EnableCgOverlay();
    virtual int DisableCgOverlay();
    // No effect, 1.
    virtual int CgSetOverlayMode(std::uint32_t uiMode);
    virtual int CgGetOverlayMode(std::uint32_t* puiMode);
    virtual int CgClearScreen();
    virtual int CgUpdateOneFrame();
    virtual int CgUpdateOneField();
    virtual int EnableVideoPreviewWindow(std::uint32_t uiWindowNumber);
    virtual int DisableVideoPreviewWindow(std::uint32_t uiWindowNumber);
    virtual int VideoPreviewWindowSet(std::uint32_t uiWindowNumber, os::HWND hWindow,
                                      std::uint32_t uiX, std::uint32_t uiY, std::uint32_t uiWidth,
                                      std::uint32_t uiHeight);
    virtual int EnableShowSafeMargins();
    virtual int DisableShowSafeMargins();
    virtual int InitialMediaPlayer();
    virtual int CloseMediaPlayer();
    virtual int InitialEndOfFilePlaybackEvent(const char* pszName, os::HANDLE* phEvent);
    virtual int EnableCapturedStreamPlayback();
    virtual int DisableCapturedStreamPlayback();
    virtual int CapturedStreamEnableDelay();
    virtual int CapturedStreamDisableDelay();
    virtual int CapturedStreamSetDelayTime(std::uint32_t uiSecond, std::uint32_t uiFrame);
    virtual int CapturedStreamEnablePlaybackDve();
    virtual int CapturedStreamDisablePlaybackDve();
    virtual int CapturedStreamSetDveDestWindow(std::uint32_t uiX, std::uint32_t uiY,
                                               std::uint32_t uiWidth, std::uint32_t uiHeight);
    virtual int CapturedStreamSetDveSourceWindow(std::uint32_t uiX, std::uint32_t uiY,
                                                 std::uint32_t uiWidth, std::uint32_t uiHeight);
    virtual int CapturedStreamSetAudioVolumn(std::uint32_t uiAudioVolumn);
    virtual int CapturedStreamSetAudioLevel(std::uint32_t uiLevel);
    virtual int CapturedStreamGetAudioLevel(std::uint32_t* puiLevel);
    virtual int CapturedStreamSetAudioChannel(std::uint32_t uiAudioChannel);
    virtual int CapturedStreamEnableAudioMute();
    virtual int CapturedStreamDisableAudioMute();
    virtual int CapturedStreamEnableAudioVolumnAutoAdjust();
    virtual int CapturedStreamDisableAudioVolumnAutoAdjust();
    virtual int CapturedStreamSetVolumnShowBarMode(std::uint32_t uiVolumnChannel,
                                                   std::uint32_t uiShowMode, os::HWND hWindow);
    virtual int CapturedStreamSetVideoBufferNumber(std::uint32_t uiBufferNum);
    virtual int CapturedStreamGetVideoBufferNumber(std::uint32_t* puiBufferNum);
    virtual int CapturedStreamSetAudioBufferNumber(std::uint32_t uiBufferNum);
    virtual int CapturedStreamGetAudioBufferNumber(std::uint32_t* puiBufferNum);
    virtual int CapturedStreamSetVideoMattingParam(const VideoMattingParam* pParam);
    virtual int CapturedStreamEnableVideoMatting();
    virtual int CapturedStreamDisableVideoMatting();
    // The keying parameters: 14 floats.
    virtual int CapturedStreamSetVideoKeyingParam(const float* pfParam);
    virtual int CapturedStreamGetAudioVolumn(std::uint32_t* puiLeft, std::uint32_t* puiRight);
    // n frame periods in 100-ns units: n x 400000 on a 625-line card,
    // n x 9009000 / 27 on a 525-line card.
    virtual std::int64_t FramesToTime(std::int64_t n);
    virtual int SetAudioVolumnAutoAdjustLevel(float fLevel);
    // Volume and level attenuation (0..255, above 255 as 255; 255 is 0 dB,
    // 0 is -50 dB), channel mode 0..3, automatic volume and meters of one
    // block of kAudioBlockFrames stereo samples, in place. Returns 1.
    virtual int ProcessAudioFrame(std::uint8_t* pBlock, int nChannelMode, AudioLevelState* pState,
                                  std::uint32_t uiVolumn, std::uint32_t uiLevel, int bAutoVolumn);
    // Meter values of a block (unchanged); 0 without a block.
    virtual int MeasureAudioLevel(const std::uint8_t* pBlock, std::uint32_t* puiLeft,
                                  std::uint32_t* puiRight);
    virtual int SetCgBufferAddress(std::uint32_t* puiBuffer);
    virtual int Reserved203(std::uintptr_t = 0, std::uintptr_t = 0, std::uintptr_t = 0);
    virtual int SetVideoOverlayMode(std::uint32_t uiMode);
    virtual int SetAudioPlayBackMode(std::uint32_t uiMode, std::uint32_t uiSource);
    virtual int SetVideoSource(std::uint32_t uiSource, const std::string& strDeviceName);
    virtual int Reserved207(std::uintptr_t = 0, std::uintptr_t = 0, std::uintptr_t = 0);
    // Output size by the video format code's low 4 bits: 5 1280 x 720, 6
    // 1920 x 1080, any other the card's standard size.
    virtual int SetOutputFrameSize(std::uint32_t uiFormat);
    virtual int VideoStreamSetTransformEffect(std::uint32_t uiEffect);
    virtual int VideoStreamSetTransformMode(std::uint32_t uiMode);
    virtual int VideoStreamSetTransformEffectDuration(int nDuration);
    virtual int VideoStreamTriggerTransform();
    virtual int ShowCaptureDevicePropertyPage();
    virtual int SetPlayBackWriteCardEnable();
    virtual int SetPlayBackWriteCardDisable();
    virtual int EnableCGUpdateField();
    virtual int DisableCGUpdateField();

    // Before the host closes a handle of the end-of-file event: when it is the engine's event,
    // the engine and the controller let go of it under m_csCommand, so no monitor pass or switch
    // sets or resets a closed handle; the switch then fails as without an event. 1 when the
    // handle was the event, else 0 (nothing changes).
    int ForgetEndOfFilePlaybackEvent(os::HANDLE hEvent);

    // ---- identity ----
    int m_nCardNumber;

    // ---- CG image and update events ----
    std::string m_strCgMappingName;
    os::HANDLE m_hCgMapping;
    void* m_pCgView;              // the mapped image (also the CG buffer of the base level)
    os::HANDLE m_hCgReadyCreated; // "image ready", as the owner created it
    os::HANDLE m_hCgTakenCreated; // "image taken", as the owner created it
    os::HANDLE m_hCgReady;        // the same two, opened by the drawer (modes 0 and 2)
    os::HANDLE m_hCgTaken;

    // ---- stop signals, threads and events ----
    std::atomic<int> m_bStop; // stop flag of the engine's loops
    // Renderer calls waiting in GetFreeFrame: the close waits for them to
    // leave before the engine goes away.
    std::atomic<int> m_nGetsInside{0};
    os::HANDLE m_hStopEvent; // manual reset
    os::HANDLE m_hFrameTick; // auto reset
    os::HANDLE m_ahThreads[kEngineThreads];

    // ---- standard, sizes and switches ----
    int m_nVideoMode; // 1 = 625 lines, 0 = 525 lines
    int m_nVideoSource;
    int m_bWriteCard;
    std::int64_t m_rtFrameDuration;
    MediaFrame m_MediaFrame;
    int m_anFrameSizes[4][2]; // 625 lines, 525 lines, 1920 x 1080, 1280 x 720
    int m_nCapturedWidth, m_nCapturedHeight;
    int m_nOutputWidth, m_nOutputHeight;
    int m_nCardWidth, m_nCardHeight;
    int m_bMediaPlayback, m_bCapturedPlayback;
    // Raised and lowered outside m_csSettings: the capture threads read it on their own.
    std::atomic<int> m_bDelay;
    int m_bCgOverlay, m_bMediaDve, m_bCapturedDve, m_bWindowRatioAutoAdjust;
    int m_bAudioRebase, m_bVideoRebase;
    // Time base of the render channels, under m_csSettings: the card time of
    // the last play, seek or switch and the stream position belonging to it
    // (set by the playback control), and per channel and kind the pair taken
    // from them at the channel's first record after a (re)start.
    std::int64_t m_rtPlayBase;
    std::int64_t m_rtStreamOffset;
    stRenderTimeBase m_Render0VideoTimeBase, m_Render1VideoTimeBase;
    stRenderTimeBase m_Render0AudioTimeBase, m_Render1AudioTimeBase;
    // After a switch, the render channel (-1: none) whose first picture is asked for at
    // m_rtFirstPictureTime (the switch's card time, or after an automatic switch the frame after
    // the last picture of the file that ended): its first video record moves the channel's time
    // base (video and audio alike) so that it is due then, whatever lead its file gives it
    // before the first picture.
    int m_nAlignChannel;
    std::int64_t m_rtFirstPictureTime;
    os::RECT m_rcCapturedSource, m_rcCapturedDest;
    os::RECT m_rcMediaSource, m_rcNextSource;
    os::RECT m_rcMediaDest, m_rcNextDest, m_rcMediaRatio, m_rcNextRatio;
    int m_bAutoSwitch;
    int m_nAudioPlaybackMode, m_nAudioPlaybackSubMode;
    int m_nOverlayMode;
    // The media layer's mosaic areas (m_csSettings), checked against the
    // output size when they were set.
    MosaicRect m_aMosaic[kMaxMosaicRectangles];
    int m_nMosaicCount;
    int m_nVideoChannel, m_nAudioChannel, m_nTargetChannel;
    int m_bVideoSwitchPending, m_bAudioSwitchPending;
    int m_nTransformEffect, m_nTransformDuration, m_nTransformMode, m_bTransformTrigger;
    int m_bRecording;
    // Read by the video output thread once a pass, set by RecorderCgEnable.
    std::atomic<int> m_bRecordWithCg{1};

    // ---- recorder (Recorder.cpp) ----
    // Flags and times are written by the control side and read by the output
    // threads and the readers without a lock.
    std::atomic<int> m_bRecordInputVideo{0}, m_bRecordInputAudio{0};
    std::atomic<int> m_bRecordOutputVideo{0}, m_bRecordOutputAudio{0};
    std::atomic<std::int64_t> m_rtRecordVideoTime{0}, m_rtRecordAudioTime{0};
    std::atomic<std::int64_t> m_rtRecordStart{0};
    // After an overflow the writer drops what a lagging reader left, all but the filled queue's
    // head, which that reader may be copying out of; the buffer of that stale head is kept here
    // until the reader's next take passes over it or the writer takes the buffer again.
    std::atomic<std::uint8_t*> m_pRecorderVideoStale{nullptr}, m_pRecorderAudioStale{nullptr};
    std::atomic<std::uint8_t*>& StaleRecorderHead(const stFrameQueuePair& pair) {
        return &pair == &m_RecorderVideo ? m_pRecorderVideoStale : m_pRecorderAudioStale;
    }
    RecorderConfiguration m_RecorderConfig{1, 0, 0, 0, 0, 0, 0};
    // The file type the running recording was started with: its stop goes
    // to that back end whatever a later RecorderConfig changed.
    int m_nRecordingFileType = 0;
    int m_bFFmpegLoaded = 0;
    // The program-stream encoder: made by Initial with the factory (none
    // without one), released and deleted by Close.
    IRecorderEncoder* m_pEncoder = nullptr;
    RecorderEncoderFactory m_pfnCreateEncoder = nullptr;
    // The names the encoder loads its libraries by.
    std::string m_strAvFormatLibrary = "libavformat.so.59";
    std::string m_strAvCodecLibrary = "libavcodec.so.59";
    std::string m_strAvUtilLibrary = "libavutil.so.57";
    // Stops, releases and deletes the encoder.
    void DeleteEncoder();
    // The output frame size (under m_csSettings).
    void OutputSize(int* pWidth, int* pHeight);
    // The video output thread's hand-over, while bFlag is set, of the W x H
    // picture of frame time F; a captured picture of cw x ch is scaled to
    // W x H through pScratch first when the sizes differ.
    void RecordPicture(const std::atomic<int>& bFlag, const std::uint8_t* pPicture, int W, int H,
                       std::int64_t F);
    // The audio output thread's hand-over, while bFlag is set, of the block
    // played at B.
    void RecordAudioBlock(const std::atomic<int>& bFlag, const std::uint8_t* pBlock,
                          std::int64_t B);
    void RecordCapturedPicture(CMediaBufferOps& ops, const MediaFrame& frame, int cw, int ch, int W,
                               int H, std::int64_t F, std::uint8_t* pScratch);
    // Moves every filled recorder record back to its free queue.
    void DrainRecorderQueues();
    // One writer step: a free buffer within about 41 ms, else the log line and the pair's
    // unconsumed material is dropped for the new; at most uiCapacity bytes copied.
    int RecorderWrite(stFrameQueuePair& pair, std::int64_t rtTime, const std::uint8_t* pData,
                      std::uint32_t uiBytes, std::uint32_t uiCapacity, const char* pszFullLine);
    // One reader wait: the head of the filled queue into *pRecorded (left
    // queued), or 0 by the flags' rules.
    int RecorderTake(stFrameQueuePair& pair, const std::atomic<int>& bOutput,
                     const std::atomic<int>& bInput, MediaFrame* pFrame, MediaFrame* pRecorded);
    // 1 from a reader's taking a record until its next read: until then it may not have passed
    // the record on (a recording's stop waits for that).
    std::atomic<int> m_bVideoReaderHolds{0}, m_bAudioReaderHolds{0};

    // ---- media playback control (PlayCardMedia.cpp) ----
    // Makes the play-channel controller at Initial (the SDK library's card object sets it);
    // without one the engine runs without playback control.
    MediaPlayerFactory m_fnCreateMediaPlayer;
    std::unique_ptr<IMediaPlayer> m_pMediaPlayer;
    os::HANDLE m_hEndOfFileEvent =
        nullptr;                // the host's (InitialEndOfFilePlaybackEvent), m_csCommand
    int m_bFirstFramePause = 0; // under m_csSettings
    // An end of file without a switch waits until the file's last pictures are on air before the
    // host hears of it (under m_csCommand): pending, and whether the channel's queues ran empty,
    // and the card time from which on that is certain.
    int m_bEndOfFilePending = 0;
    int m_bEndedQueuesEmpty = 0;
    std::int64_t m_rtEndedOnAir = 0;
    // The DVD stream selections of the two channels (under m_csCommand).
    int m_nDvdAudioIndex = 0, m_nDvdSubPictureIndex = 0;
    int m_nNextDvdAudioIndex = 0, m_nNextDvdSubPictureIndex = 0;
    // Set by DisableMediaFilePlayback: the audio output thread resets the media level state.
    std::atomic<int> m_bResetMediaAudio{0};
    // ---- snapshot of the output (PlayCardPreview.cpp) ----
    // The request and its name, under m_csSettings.
    int m_bSnapshotRequest = 0;
    std::string m_strSnapshotFileName;
    // The picture the output thread took for the request, written by the
    // preview thread: under m_csSnapshot the output thread fills it unless
    // the writer is busy with it; the writer takes name and picture and
    // writes the file outside every lock of the output.
    os::CRITICAL_SECTION m_csSnapshot;
    std::uint8_t* m_pSnapshotPixels = nullptr; // kMaxOutputBgraBytes
    std::string m_strSnapshotPending;
    int m_nSnapshotWidth = 0, m_nSnapshotHeight = 0;
    int m_bSnapshotPending = 0, m_bSnapshotWriting = 0;
    // Output thread: the request, when there is one, into the spare picture.
    void TakeSnapshot(const std::uint8_t* pPicture, int nWidth, int nHeight);
    // Preview thread: writes a picture taken for a request.
    void WritePendingSnapshot();

    // ---- preview windows (PlayCardPreview.cpp) ----
    // Per window 0 (output), 1 (captured input), 2 (media picture); settings
    // and drawing under m_csPreviewWindow[k], the buffers under m_csPreview[k].
    std::atomic<int> m_bPreviewEnabled[3] = {};
    display::HWND m_hPreviewWindow[3] = {};
    int m_nPreviewX[3] = {}, m_nPreviewY[3] = {};
    int m_nPreviewWidth[3] = {400, 400, 400}, m_nPreviewHeight[3] = {300, 300, 300};
    CDirectDrawPreview* m_pPreviewSurface[3] = {};
    // The fallback's pictures: the deinterlaced card picture, the window's
    // picture in 4:2:2 and in 32 bits, the last two of m_nGdiPixels[k] pixels.
    std::uint8_t* m_apGdiDeinterlaced[3] = {};
    std::uint8_t* m_apGdiScaled[3] = {};
    std::uint8_t* m_apGdiBgra[3] = {};
    std::size_t m_nGdiPixels[3] = {};
    os::CRITICAL_SECTION m_csPreviewWindow[3];
    std::atomic<int> m_bShowSafeMargins{0};
    // Draws a window's picture (W x H card size) through its surface or the
    // fallback, under the window's lock.
    void DrawPreviewWindow(int k, const std::uint8_t* pPicture, int W, int H);
    // Creates the three surfaces at the card size (Initial).
    void CreatePreviewSurfaces();
    // Deletes the surfaces, the level bars' windows and the fade (Close).
    void DeletePreviewObjects();
    // Each picture bar in picture mode 5 with its display on (Initial).
    void SetUpPictureBars();

    // ---- level bars (PlayCardPreview.cpp) ----
    // [meter - 1]; modes and windows under m_csBars.
    CVolumnShowBar* m_pMediaWindowBar[2] = {};
    CVolumnShowBar* m_pMediaFrameBar[2] = {};
    CVolumnShowBar* m_pCapturedWindowBar[2] = {};
    CVolumnShowBar* m_pCapturedFrameBar[2] = {};
    int m_bMediaWindowBarOn[2] = {}, m_bMediaFrameBarOn[2] = {};
    int m_bCapturedWindowBarOn[2] = {}, m_bCapturedFrameBarOn[2] = {};
    os::CRITICAL_SECTION m_csBars;
    int SetShowBarMode(CVolumnShowBar* const* windowBars, CVolumnShowBar* const* frameBars,
                       int* windowOn, int* frameOn, std::uint32_t uiMeter, std::uint32_t uiMode,
                       display::HWND hWnd);

    // ---- transitions (PlayCardOverlay.cpp) ----
    CEffectFadeInOut* m_pFadeEffect = nullptr;

    // ---- keying and matting (PlayCardOverlay.cpp) ----
    // Handles and entry points are written under m_csSettings, all at once.
    os::HMODULE m_hMattingLibrary = nullptr;
    PFN_Tarnel_VideoMatting m_pfnVideoMatting = nullptr;
    os::HMODULE m_hKeyingLibrary = nullptr;
    PFN_Tarnel_VideoKeyingInit m_pfnVideoKeyingInit = nullptr;
    PFN_Tarnel_VideoKeying m_pfnVideoKeying = nullptr;
    PFN_Tarnel_VideoKeyingRelease m_pfnVideoKeyingRelease = nullptr;
    VideoMattingParam m_MattingParam{};
    int m_bMatting = 0;
    float m_KeyingParam[14] = {};
    // Frees the two libraries (Close).
    void FreeOverlayLibraries();
    // Output thread, overlay modes 3 and 4: lays the captured picture (cw x
    // ch) over the output picture (W x H) through the loaded library.
    void LayerThroughLibrary(int nMode, const std::uint8_t* pCaptured, int cw, int ch,
                             std::uint8_t* pOutput, int W, int H, std::uint8_t* pCapturedBgra,
                             std::uint8_t* pOutputBgra, std::uint8_t* pResult, os::RECT rcSource,
                             os::RECT rcDest);

    // ---- queue counts ----
    int m_nCapturedVideoCount, m_nCapturedAudioCount;
    int m_nCapturedVideoLatency, m_nCapturedAudioLatency;
    int m_nVideoDelayCount, m_nAudioDelayCount;
    int m_nRenderLatency;
    int m_nRenderVideoCount, m_nRenderAudioCount;
    int m_nCgCount;
    int m_nRecorderVideoCount, m_nRecorderAudioCount;
    int m_nVideoDelayFrames, m_nAudioDelayFrames;

    // ---- output time base and audio processing ----
    std::int64_t m_rtSharedBase; // the base of the last re-base (m_csTimeBase)
    AudioLevelState m_stCapturedAudio, m_stMediaAudio;
    // Stored under m_csSettings; the audio output thread reads them in its processing without it.
    std::atomic<float> m_fAutoVolumeReference, m_fAutoVolumeMaxGain;
    int m_nMediaAudioLevel, m_nCapturedAudioLevel;
    int m_nCapturedAudioVolumn, m_nCapturedAudioChannel;
    int m_bMediaAudioMute, m_bCapturedAudioMute, m_bMediaAutoVolume, m_bCapturedAutoVolume;
    // Published meter values of the last block (m_csMeters).
    int m_nMediaMeterLeft, m_nMediaMeterRight, m_nCapturedMeterLeft, m_nCapturedMeterRight;

    // ---- the 26 frame queues ----
    stFrameQueuePair m_CapturedVideo, m_CapturedAudio;
    stFrameQueuePair m_DeviceVideo, m_DeviceAudio;
    stFrameQueuePair m_Render0Video, m_Render1Video, m_Render0Audio, m_Render1Audio;
    stFrameQueuePair m_RecorderVideo, m_RecorderAudio;
    stFrameQueuePair m_CgFrames;
    stFrameQueuePair m_DelayVideo, m_DelayAudio;

    // ---- the fifteen critical sections ----
    os::CRITICAL_SECTION m_csSettings;
    os::CRITICAL_SECTION m_csTimeBase;
    os::CRITICAL_SECTION m_csFrameOutput;
    // Inside the card's SDK-API lock, never around it: whoever holds it calls no exported
    // function that takes that lock (a host's switch holds it and waits here).
    os::CRITICAL_SECTION m_csCommand;
    os::CRITICAL_SECTION m_csMeters;
    os::CRITICAL_SECTION m_csPreview[3]; // one per preview window's buffers
    os::CRITICAL_SECTION m_csCgUpdate;
    os::CRITICAL_SECTION m_csRecorder;
    os::CRITICAL_SECTION m_csMosaic;
    os::CRITICAL_SECTION m_csTransition;
    os::CRITICAL_SECTION m_csKeying;
    os::CRITICAL_SECTION m_csRender0;
    os::CRITICAL_SECTION m_csRender1;

    // ---- the constructor's buffers (16-byte aligned) ----
    // Background picture (m_csSettings): 4:2:2 of up to the largest output
    // size, black; its size is the output size when it was set.
    std::uint8_t* m_pBackground;
    int m_nBackgroundWidth = 720, m_nBackgroundHeight = 576;
    std::uint8_t* m_pCardFrame;       // card-size 4:2:2 picture, black
    std::uint8_t* m_apPreviewYuy2[3]; // 4:2:2 picture per preview, black
    std::uint8_t* m_apPreviewBgra[3]; // 32-bit picture per preview (0x195000 bytes)
    std::uint8_t* m_pCgField;         // private CG field image (0x195000 bytes)

    // ---- CG update state ----
    int m_bCgUpdateField; // the drawer draws into m_pCgField (under m_csSettings)
    int m_nCgFieldCount;  // CgUpdateOneField calls since the field mode last changed

    // ---- captured-stream input (PlayCardCapture.cpp) ----
    int m_nDelayVideoCapacity, m_nDelayAudioCapacity;          // buffers of the enabled delay line
    std::uint32_t m_nCapturedLevelLeft, m_nCapturedLevelRight; // under m_csCapturedLevels
    os::CRITICAL_SECTION m_csCapturedLevels;
    // The audio output thread's hand-over to the recorder (the video output thread's is
    // m_csRecorder): a writer that waits for a free buffer holds up only its own thread. A start
    // and a stop take both, m_csRecorder first.
    os::CRITICAL_SECTION m_csRecorderAudio;
    // Passes of each capture thread: the delay's disable waits for one more
    // pass of each before it frees the line.
    std::atomic<int> m_nVideoCapturePasses, m_nAudioCapturePasses;

protected:
    // Committed read-write memory of exactly `bytes` for one queue record;
    // null when it cannot be had (Initial then fails).
    virtual std::uint8_t* AllocateFrameBuffer(std::uint32_t uiBytes);
    virtual void FreeFrameBuffer(std::uint8_t* pBuffer);

    // Whether the stop flag is up (any thread).
    bool StopRequested() const;

    // The time the output threads pace on: the card clock, or without a card
    // the host's monotonic clock in the same units. 0 when it cannot be read.
    int OutputClock(std::int64_t* prtTime);
    // Resets a level state to its initial values.
    void ResetAudioLevelState(AudioLevelState* pState);

    // Waits for the threads that were started and closes their handles; 0
    // when a wait fails. A second call finds nothing to do.
    int StopThreads();

private:
    // ---- what both output threads wait for (PlayCardOutput.cpp) ----
    // Sleeps a millisecond at a time until the output clock reaches rtDue
    // (*pT: the clock as last read); false when the stop came first.
    bool WaitForOutputClock(std::int64_t rtDue, std::int64_t* pT);
    // Waits a millisecond at a time until the card's picture (or sound) ring
    // has room; false when the stop came first.
    bool WaitForRoomOnCard(bool bVideo);

    // ---- the audio output thread's steps (PlayCardAudio.cpp) ----
    struct stAudioSettings;
    struct stAudioBuffers;
    struct stAudioOutputState;
    void LoadStoredAudioLevels();
    // Pacing and re-base: waits for the next block's time and sets st.B to
    // it; false when the stop came first.
    bool NextAudioBlockTime(stAudioOutputState& st);
    stAudioSettings ReadAudioSettings();
    bool TakeCapturedAudio(const stAudioSettings& a, std::int64_t B, const stAudioBuffers& blocks);
    stFrameQueuePair* AudioChannelOnAir(std::int64_t rtDue, stFrameQueuePair** ppLeft);
    bool TakeMediaAudio(const stAudioSettings& a, std::int64_t B, std::uint8_t* pMedia);
    void PublishAudioMeters();
    const std::uint8_t* ChooseAudioBlock(const stAudioSettings& a, const stAudioBuffers& blocks,
                                         bool capturedPresent, bool mediaPresent);
    bool WriteBlockToCard(const std::uint8_t* pBlock, std::int64_t B);

    // ---- the video output thread's steps (PlayCardOutput.cpp) ----
    struct stOutputSettings;
    struct stOutputBuffers;
    struct stVideoOutputState;
    struct stMediaPicture;
    // The thread's own black picture on show until the first media picture.
    void ShowBlackMediaPicture(const stOutputBuffers& work);
    // Pacing and re-base: waits for the next frame's time and sets *pF to
    // it; false when the stop came first.
    bool NextVideoFrameTime(stVideoOutputState& st, std::int64_t* pF);
    stOutputSettings ReadOutputSettings();
    void TakeCgFrame(stVideoOutputState& st);
    void TakeCapturedPicture(CMediaBufferOps& ops, const stOutputSettings& s,
                             stVideoOutputState& st, const stOutputBuffers& work, std::int64_t F);
    stFrameQueuePair* SwitchVideoChannel(stVideoOutputState& st, std::int64_t rtDue);
    void TakeMediaPicture(stOutputSettings& s, stVideoOutputState& st, std::int64_t F);
    void HoldMediaPicture(stOutputSettings& s, stVideoOutputState& st, int channel,
                          const MediaFrame& frame);
    bool OutputOneFrame(CMediaBufferOps& ops, const stOutputSettings& s, stVideoOutputState& st,
                        const stOutputBuffers& work, std::int64_t F);
    stMediaPicture ScaleMediaPicture(CMediaBufferOps& ops, const stOutputSettings& s,
                                     const stOutputBuffers& work);
    void DrawMosaicAreas(CMediaBufferOps& ops, std::uint8_t* pPicture, int W, int H);
    void PreviewMediaPicture(CMediaBufferOps& ops, const stOutputSettings& s,
                             const stMediaPicture& m, const stOutputBuffers& work);
    void ComposeOutputPicture(CMediaBufferOps& ops, const stOutputSettings& s,
                              const stVideoOutputState& st, const stMediaPicture& m,
                              const stOutputBuffers& work);
    void DrawBackground(CMediaBufferOps& ops, std::uint8_t* pOutput, int W, int H);
    void DrawCapturedLayer(CMediaBufferOps& ops, const stOutputSettings& s,
                           const std::uint8_t* pCaptured, const stOutputBuffers& work);
    void DrawMediaLayer(CMediaBufferOps& ops, const stOutputSettings& s, const stMediaPicture& m,
                        const stOutputBuffers& work);
    void OverlayCgFrame(CMediaBufferOps& ops, const stOutputSettings& s, stVideoOutputState& st,
                        const stOutputBuffers& work);
    bool WritePictureToCard(const std::uint8_t* pPicture, std::int64_t F);
    void ReturnHeldVideoRecords(const stVideoOutputState& st);

    // The time base of the render channels as play, seek and switch record it.
    struct stTimeBase {
        std::int64_t rtBase;
        std::int64_t rtOffset;
    };
    // Play: the card time and the current graph's position past its range start; 0 (nothing
    // changed) when the position lies before the start.
    int RebaseFromCurrent(stTimeBase* pSaved);
    // Seek: the card time and no stream offset.
    void SeekRebase(stTimeBase* pSaved);
    void SetTimeBase(std::int64_t rtBase, std::int64_t rtOffset, stTimeBase* pSaved);
    void RestoreTimeBase(const stTimeBase& saved);
    // Under m_csCommand, once a play, seek or stream change took effect: the end-of-file event
    // held until the ended file is on air is set now.
    void EndHeldEndOfFile();
    int FirstFramePause();
    // Sets one of the flags the output threads and the monitor read, under m_csSettings; 1.
    int SetSettingsFlag(int* pnFlag, int nValue);
    // The switch of ExecuteMediaSwitch; at the end of the file on air (the media monitor's
    // automatic switch) the next file follows that file's last picture.
    int SwitchToNext(bool bAtEndOfFile);
    // Under m_csSettings, at a video record of the channel a switch put on air: the first one
    // moves that channel's time base onto the picture asked for (above).
    void AlignFirstPicture(int nChannel, stRenderTimeBase* pVideo, MediaFrame* pFilled);
    // Under m_csSettings, by an output thread whose switch is pending: whether it takes the
    // target channel now. It does once the channel it is on has nothing of its file left (a
    // next file's records queued behind are not its file's), once that
    // channel's head is at or past the target's head, or once the target's head is due (stamped
    // at or before rtDue): what the old file still holds from there on was queued after the
    // switch's time and never goes on air.
    bool TakesTargetChannel(stFrameQueuePair& current, CHcQueue<MediaFrame>& target,
                            std::int64_t rtDue);
    // By an output thread that has just left a render pair: the records the file last on air
    // on it left go back to the free queue; a next file's, queued behind them, stay.
    static void ReturnClosedFileRecords(stFrameQueuePair& left);
    // The monitor's test of a pending end of file (m_csCommand held): true once the render
    // channel on air has no picture or block left to take and the card has since moved past the
    // frame the last of them was written for.
    bool EndedFileOnAir();
    int ChangeCurrentDvdStream(int* pnStored, std::uint32_t uiIndex,
                               int (IMediaPlayer::*change)(int));
    int ChangeNextDvdStream(int* pnStored, std::uint32_t uiIndex, int (IMediaPlayer::*change)(int));
    // A media or next-channel DVE window: 0 unless `bReady`; a window that
    // does not lie within the output is ignored with 1; otherwise it goes into
    // *prcTarget (and *prcAlso, when given) under m_csSettings and on to the
    // controller through `forward`.
    int SetMediaDveWindow(bool bReady, os::RECT* prcTarget, os::RECT* prcAlso,
                          int (IMediaPlayer::*forward)(int, int, int, int), std::uint32_t uiX,
                          std::uint32_t uiY, std::uint32_t uiWidth, std::uint32_t uiHeight);
    // Starts the controller and the media monitor (an owner's Initial); 0 when the controller's
    // graphs cannot be initialised.
    int StartMediaPlayer();
    // Closes the controller's graphs and deletes it (the threads have ended).
    void EndMediaPlayer();

    // Columns and rows of the CG image that the copies cover: the output
    // size, at most 720 x 576 (read under m_csSettings).
    std::uint32_t CgRegionWidth();
    std::uint32_t CgRegionHeight();
    // The CG buffer address as SetCgBufferAddress last set it.
    std::uint32_t* CgBuffer();
    // Pictures (or blocks) the line holds for a delay of `frames` 40-ms
    // frames: a 525-line card has more pictures in the same time.
    int DelayPictures(int frames);
    // One pass of each capture thread.
    void VideoCapturePass();
    void AudioCapturePass(std::uint32_t* puiLeft, std::uint32_t* puiRight);
    // Empties the four delay queues, freeing every buffer.
    void FreeDelayLine();
    int OpenCgImage();
    int CreateCgEvents();
    int OpenCgEvents();
    bool ConstructorBuffersReady() const;
    // Sizes the pair to `count` and fills its free queue with records that
    // own buffers of `bytes`; 0 when a buffer cannot be had.
    int FillQueuePair(stFrameQueuePair& pair, int count, std::uint32_t uiBytes);
    int FillQueues();
    int StartThreads();
    // Empties both queues of every pair, freeing each record's buffer.
    void DrainQueues();
    // The threads' loop until the stop flag or event.
    int WaitForStop(os::HANDLE hAlso);
    // The exchange on one pair; pTimeBase null for the capture device.
    int GetFreeFrame(stFrameQueuePair& pair, MediaFrame* pFrame);
    int RenderFrame(stFrameQueuePair& pair, const MediaFrame& frame, std::uint32_t uiBufferBytes,
                    bool bVideo, stRenderTimeBase* pTimeBase);
};
