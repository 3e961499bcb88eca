/*
 * Vx7000cast.h: the C interface of the SDK library libVx7000cast.so.
 *
 * Every function returns int: 1 for success, 0 for failure, but for the
 * exceptions below. Card numbers run from 0 to 15 and come last, except in
 * Tarnel_Vx7kcast_GetVideoInputStatus (status, card number, source);
 * Tarnel_Vx7kcast_GetTotalCardNumber and Tarnel_Vx7kcast_GetSdkVersion take
 * no card number. A card number of 16 or more, or one that this process has
 * not opened, gives 0 and no log line.
 *
 * Where a result means something else:
 * - A failed Tarnel_Vx7kcast_OpenCard leaves the card in this process's
 *   table, half open: the card number counts as opened until
 *   Tarnel_Vx7kcast_CloseCard, which closes what the open made, logs and
 *   returns the close's own result (so 1 is usual there: the close worked, not
 *   the open). Until then another OpenCard of that number answers 0. After a
 *   failed open, call CloseCard before opening the card again.
 * - Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation answers 1 when the card
 *   took the question, also when the analysis failed: then *puiError is 1 and
 *   the information is cleared (*puiError 0: it was filled). It answers 0 only
 *   for a card number it rejects (as above), a percentage over 100 or a null
 *   pointer.
 * - Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent always answers 1 for an open
 *   card, whatever the close of the handle gave (a handle closed before, say).
 * - A second Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent on a card replaces
 *   the first event: the first handle is never set again, and stays the
 *   host's to close (Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent).
 * Out-values are written through the caller's pointers during the call; the
 * library keeps no pointer after it returns. Text is NUL-terminated 8-bit.
 *
 * Open modes (Tarnel_Vx7kcast_OpenCard): the low byte is 0 (owner with
 * playback and CG), 1 (owner, playback only) or 2 (CG-only client of a card
 * another process owns); VX7KCAST_OPEN_NO_CARD runs without hardware and
 * VX7KCAST_OPEN_KEEP_RELAYS leaves the bypass relays as they are.
 *
 * Threads: any thread may call any function; a card is opened and closed by
 * one thread while no other thread uses that card number.
 *
 * The records below are laid out for 64-bit Linux with natural alignment;
 * their sizes and offsets are fixed (checked at compile time, in C and C++).
 * Only standard C headers are used.
 */
#ifndef VX7000CAST_H
#define VX7000CAST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VX7KCAST_STATIC_ASSERT(condition, text) static_assert(condition, text)
extern "C" {
#else
#define VX7KCAST_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* The value Tarnel_Vx7kcast_GetSdkVersion reports. */
#define VX7KCAST_SDK_VERSION 0x40000u
/* Flags of the open mode beside its low byte. */
#define VX7KCAST_OPEN_NO_CARD 0x8000u
#define VX7KCAST_OPEN_KEEP_RELAYS 0x4000u

VX7KCAST_STATIC_ASSERT(sizeof(void*) == 8, "the records are laid out for 64-bit builds");
VX7KCAST_STATIC_ASSERT(sizeof(unsigned int) == 4 && sizeof(int) == 4 && sizeof(float) == 4,
                       "32-bit int, unsigned and float");

/* A rectangle in pixels; right and bottom are exclusive. */
typedef struct MediaRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} MediaRect;

/*
 * One picture or audio block as it travels between the host's filters and
 * the engine. pBuffer points into a buffer the engine owns; whoever receives
 * a record never frees it. Times are in 100 ns units.
 */
typedef struct MediaFrame {
    uint8_t* pBuffer;       /* the data buffer (owned by the engine's queues) */
    int32_t nSize;          /* capacity, or bytes of a filled audio block */
    int64_t rtTimeStamp;    /* stream time, or card-clock time once handed over */
    int64_t bDiscontinuity; /* nonzero on the first record after a (re)start of the producer */
    int64_t rtStreamStart;  /* as the audio renderer reports it; not read by the engine */
    MediaRect rcSource;     /* pixels */
    MediaRect rcDest;       /* pixels */
    int32_t nPictureWidth;  /* decoded picture width of a render-channel video record */
    int32_t nPictureHeight; /* decoded picture height of that record */
    int32_t nLevel;         /* audio volume 0..255 for this block; 255 for pictures */
    int32_t nMode;          /* audio channel mode: 0 stereo, 1 left, 2 right, 3 mix */
} MediaFrame;

/* What the analysis and the file-information functions report of a file. */
typedef struct MediaFileInformation {
    uint32_t ulTotalTime; /* length as a packed time code (see TimeCode) */
    int32_t nPictureWidth;
    int32_t nPictureHeight;
    float fFrameRate;       /* whole frames per second, 0 when unknown */
    float fAvgTimePerFrame; /* 100 ns units */
    int32_t nAudioFormat;
    int32_t nVideoFormat;
    int32_t nAudioStreams;
    int32_t nSubpictureStreams;
    int32_t nDemultiplexer; /* written only by the analysis */
} MediaFileInformation;

/*
 * A time code. Where the interface passes one as an unsigned 32-bit value it
 * is packed: hours << 24 | minutes << 16 | seconds << 8 | frames, each field
 * cut to its low 8 bits.
 */
typedef struct TimeCode {
    int32_t nHours;
    int32_t nMinutes;
    int32_t nSeconds;
    int32_t nFrames;
} TimeCode;

/* One mosaic area; nLevel 0..255 sets the block size. */
typedef struct MosaicRectangle {
    int32_t nX;
    int32_t nY;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nLevel;
} MosaicRectangle;

/* How the recorder writes its file. */
typedef struct RecorderConfiguration {
    int32_t nFileType;    /* 1 MPEG-2 program stream, 3 Windows Media */
    int32_t nBitRate;     /* kbit/s */
    int32_t nSampling;    /* 0 4:2:0, 1 4:2:2 */
    int32_t nAspectRatio; /* 1 4:3, 2 16:9 */
    int32_t nQuality;
    int32_t nHeight;
    int32_t nWidth;
} RecorderConfiguration;

/* The matting library's parameter block, handed on word by word. */
typedef struct VideoMattingParam {
    uint32_t auiParam[22];
} VideoMattingParam;

/* A diagnostic register access (Tarnel_Vx7kcast_Test). */
typedef struct stDebugCommand {
    uint32_t uiType;
    uint32_t uiRegister;
    uint32_t uiValue;
    uint32_t uiResult;
} stDebugCommand;

VX7KCAST_STATIC_ASSERT(sizeof(MediaRect) == 16, "MediaRect");
VX7KCAST_STATIC_ASSERT(offsetof(MediaRect, left) == 0 && offsetof(MediaRect, top) == 4 &&
                           offsetof(MediaRect, right) == 8 && offsetof(MediaRect, bottom) == 12,
                       "MediaRect fields");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFrame, pBuffer) == 0, "MediaFrame.pBuffer");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFrame, nSize) == 8, "MediaFrame.nSize");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFrame, rtTimeStamp) == 16, "MediaFrame.rtTimeStamp");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFrame, bDiscontinuity) == 24, "MediaFrame.bDiscontinuity");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFrame, rtStreamStart) == 32, "MediaFrame.rtStreamStart");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFrame, rcSource) == 40, "MediaFrame.rcSource");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFrame, rcDest) == 56, "MediaFrame.rcDest");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFrame, nPictureWidth) == 72, "MediaFrame.nPictureWidth");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFrame, nPictureHeight) == 76, "MediaFrame.nPictureHeight");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFrame, nLevel) == 80, "MediaFrame.nLevel");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFrame, nMode) == 84, "MediaFrame.nMode");
VX7KCAST_STATIC_ASSERT(sizeof(MediaFrame) == 88, "MediaFrame");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFileInformation, ulTotalTime) == 0, "ulTotalTime");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFileInformation, nPictureWidth) == 4, "nPictureWidth");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFileInformation, nPictureHeight) == 8, "nPictureHeight");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFileInformation, fFrameRate) == 12, "fFrameRate");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFileInformation, fAvgTimePerFrame) == 16, "fAvgTimePerFrame");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFileInformation, nAudioFormat) == 20, "nAudioFormat");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFileInformation, nVideoFormat) == 24, "nVideoFormat");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFileInformation, nAudioStreams) == 28, "nAudioStreams");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFileInformation, nSubpictureStreams) == 32,
                       "nSubpictureStreams");
VX7KCAST_STATIC_ASSERT(offsetof(MediaFileInformation, nDemultiplexer) == 36, "nDemultiplexer");
VX7KCAST_STATIC_ASSERT(sizeof(MediaFileInformation) == 40, "MediaFileInformation");
VX7KCAST_STATIC_ASSERT(offsetof(TimeCode, nHours) == 0 && offsetof(TimeCode, nMinutes) == 4 &&
                           offsetof(TimeCode, nSeconds) == 8 && offsetof(TimeCode, nFrames) == 12,
                       "TimeCode fields");
VX7KCAST_STATIC_ASSERT(sizeof(TimeCode) == 16, "TimeCode");
VX7KCAST_STATIC_ASSERT(offsetof(MosaicRectangle, nX) == 0 && offsetof(MosaicRectangle, nY) == 4 &&
                           offsetof(MosaicRectangle, nWidth) == 8 &&
                           offsetof(MosaicRectangle, nHeight) == 12 &&
                           offsetof(MosaicRectangle, nLevel) == 16,
                       "MosaicRectangle fields");
VX7KCAST_STATIC_ASSERT(sizeof(MosaicRectangle) == 20, "MosaicRectangle");
VX7KCAST_STATIC_ASSERT(offsetof(RecorderConfiguration, nFileType) == 0 &&
                           offsetof(RecorderConfiguration, nBitRate) == 4 &&
                           offsetof(RecorderConfiguration, nSampling) == 8 &&
                           offsetof(RecorderConfiguration, nAspectRatio) == 12 &&
                           offsetof(RecorderConfiguration, nQuality) == 16 &&
                           offsetof(RecorderConfiguration, nHeight) == 20 &&
                           offsetof(RecorderConfiguration, nWidth) == 24,
                       "RecorderConfiguration fields");
VX7KCAST_STATIC_ASSERT(sizeof(RecorderConfiguration) == 28, "RecorderConfiguration");
VX7KCAST_STATIC_ASSERT(sizeof(VideoMattingParam) == 88, "VideoMattingParam");
VX7KCAST_STATIC_ASSERT(offsetof(stDebugCommand, uiType) == 0 &&
                           offsetof(stDebugCommand, uiRegister) == 4 &&
                           offsetof(stDebugCommand, uiValue) == 8 &&
                           offsetof(stDebugCommand, uiResult) == 12,
                       "stDebugCommand fields");
VX7KCAST_STATIC_ASSERT(sizeof(stDebugCommand) == 16, "stDebugCommand");

/*
 * The functions. Window arguments (hWnd) are the display layer's window ids;
 * event handles (hEvent, phEvent) are the OS layer's handles.
 */

/* ---- Cards: count, open, close, version, identity, defaults, FPGA test registers ---- */

int Tarnel_Vx7kcast_GetTotalCardNumber(unsigned int* uiTotalCardNumber);
int Tarnel_Vx7kcast_OpenCard(unsigned int uiMode, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CloseCard(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetSdkVersion(unsigned int* puiVersion);
int Tarnel_Vx7kcast_GetCardTypeNumber(unsigned int* uiCardTypeNo, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_RestoreDefault(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetFpgaRegTest1(unsigned int* puiValue, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetFpgaRegTest0(unsigned int* puiValue, unsigned int uiCardNumber);

/* ---- Media playback: the current channel (Media...), the next (MediaNext...) ---- */

int Tarnel_Vx7kcast_MediaGetStatus(unsigned int* puiStatus, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaNextGetStatus(unsigned int* puiStatus, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaGetTimeCode(unsigned int* pulTimeCode, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaGetFileInformation(MediaFileInformation* pInformation,
                                            unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaNextGetFileInformation(MediaFileInformation* pInformation,
                                                unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation(const char* szFileName, unsigned int uiPercent,
                                                    unsigned int* puiError,
                                                    MediaFileInformation* pInformation,
                                                    unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaGetAudioPlaybackVolumn(unsigned int* puiLeft, unsigned int* puiRight,
                                                unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaNextOpen(const char* strFileName, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_EnableMediaFilePlayback(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_DisableMediaFilePlayback(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaPlay(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaPause(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaStop(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaSwitch(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaEnableAutoSwitch(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaDisableAutoSwitch(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaEnableFirstFramePause(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaDisableFirstFramePause(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaSeek(unsigned int ulInTime, unsigned int ulOutTime,
                              unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaNextSeek(unsigned int ulInTime, unsigned int ulOutTime,
                                  unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaPeek(unsigned int* ulInTime, unsigned int* ulOutTime,
                              unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaNextPeek(unsigned int* ulInTime, unsigned int* ulOutTime,
                                  unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaSetRate(double dRate, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaNextSetRate(double dRate, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaNextSetDemultiplexerNumber(unsigned int uiDemultiplexerNumber,
                                                    unsigned int uiCardNumber);
int Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent(const char* szEventName, void** phEvent,
                                                  unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent(void* hEvent, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaEnablePlaybackDve(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaDisablePlaybackDve(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaEnableWindowRatioAutoAdjust(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaDisableWindowRatioAutoAdjust(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaSetBackgroundPicture(const unsigned int* puiPicture,
                                              unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaSetDveDestWindow(unsigned int uiX, unsigned int uiY, unsigned int uiWidth,
                                          unsigned int uiHeight, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaSetDveSourceWindow(unsigned int uiX, unsigned int uiY,
                                            unsigned int uiWidth, unsigned int uiHeight,
                                            unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaNextSetDveDestWindow(unsigned int uiX, unsigned int uiY,
                                              unsigned int uiWidth, unsigned int uiHeight,
                                              unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaNextSetDveSourceWindow(unsigned int uiX, unsigned int uiY,
                                                unsigned int uiWidth, unsigned int uiHeight,
                                                unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaSetMosaicRectangles(const MosaicRectangle* pRectangles,
                                             unsigned int uiCount, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaSetContrast(unsigned int uiContrast, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaSetBrightness(unsigned int uiBrightness, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaSetHue(unsigned int uiHue, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaSetSaturation(unsigned int uiSaturation, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaNextSetContrast(unsigned int uiContrast, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaNextSetBrightness(unsigned int uiBrightness, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaNextSetHue(unsigned int uiHue, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaNextSetSaturation(unsigned int uiSaturation, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaSetDvdAudioIndex(unsigned int uiIndex, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaSetDvdSubPictureIndex(unsigned int uiIndex, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaNextSetDvdAudioIndex(unsigned int uiIndex, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaNextSetDvdSubPictureIndex(unsigned int uiIndex, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaSetDVDSubEnable(unsigned int bDvdsub, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaSetAudioVolumn(unsigned int uiAudioVolumn, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaNextSetAudioVolumn(unsigned int uiAudioVolumn, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaSetAudioChannel(unsigned int uiAudioChannel, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaNextSetAudioChannel(unsigned int uiAudioChannel,
                                             unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaEnableAudioMute(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaDisableAudioMute(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaEnableAudioVolumnAutoAdjust(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaDisableAudioVolumnAutoAdjust(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_MediaSetVolumnShowBarMode(unsigned int uiVolumnChannel, unsigned int uiShowMode,
                                              uintptr_t hWnd, unsigned int uiCardNumber);

/* ---- Captured input, layering, CG layer, previews, transitions, output ---- */

int Tarnel_Vx7kcast_EnableCapturedStreamPlayback(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_DisableCapturedStreamPlayback(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamEnableDelay(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamDisableDelay(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamSetDelayTime(unsigned int uiSecond, unsigned int uiFrame,
                                               unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamEnablePlaybackDve(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamDisablePlaybackDve(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamSetDveDestWindow(unsigned int uiX, unsigned int uiY,
                                                   unsigned int uiWidth, unsigned int uiHeight,
                                                   unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamSetDveSourceWindow(unsigned int uiX, unsigned int uiY,
                                                     unsigned int uiWidth, unsigned int uiHeight,
                                                     unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamSetAudioVolumn(unsigned int uiAudioVolumn,
                                                 unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamSetAudioChannel(unsigned int uiAudioChannel,
                                                  unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamEnableAudioMute(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamDisableAudioMute(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamEnableAudioVolumnAutoAdjust(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamDisableAudioVolumnAutoAdjust(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamSetVolumnShowBarMode(unsigned int uiVolumnChannel,
                                                       unsigned int uiShowMode, uintptr_t hWnd,
                                                       unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamGetAudioVolumn(unsigned int* puiLeft, unsigned int* puiRight,
                                                 unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamSetVideoBufferNumber(unsigned int uiBufferNum,
                                                       unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamGetVideoBufferNumber(unsigned int* uiBufferNum,
                                                       unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamSetAudioBufferNumber(unsigned int uiBufferNum,
                                                       unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamGetAudioBufferNumber(unsigned int* uiBufferNum,
                                                       unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamSetVideoMattingParam(const VideoMattingParam* pParam,
                                                       unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamEnableVideoMatting(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CapturedStreamDisableVideoMatting(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetVideoOverlayMode(unsigned int uiMode, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CgGetBufferAddress(void** ppBuffer, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CgGetRectangle(unsigned int uiX, unsigned int uiY, unsigned int uiWidth,
                                   unsigned int uiHeight, unsigned int* puiPixels,
                                   unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CgSetRectangle(unsigned int uiX, unsigned int uiY, unsigned int uiWidth,
                                   unsigned int uiHeight, const unsigned int* puiPixels,
                                   unsigned int uiCardNumber);
int Tarnel_Vx7kcast_EnableCgOverlay(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_DisableCgOverlay(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CgClearScreen(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CgUpdateOneFrame(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CgUpdateOneField(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_EnableCGUpdateField(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_DisableCGUpdateField(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CgSetOverlayMode(unsigned int uiMode, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_CgGetOverlayMode(unsigned int* uiMode, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_EnableVideoPreviewWindow(unsigned int uiWindowNumber,
                                             unsigned int uiCardNumber);
int Tarnel_Vx7kcast_DisableVideoPreviewWindow(unsigned int uiWindowNumber,
                                              unsigned int uiCardNumber);
int Tarnel_Vx7kcast_VideoPreviewWindowSet(unsigned int uiWindowNumber, uintptr_t hWnd,
                                          unsigned int uiX, unsigned int uiY, unsigned int uiWidth,
                                          unsigned int uiHeight, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_EnableShowSafeMargins(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_DisableShowSafeMargins(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_VideoStreamSetTransformEffect(unsigned int uiEffect, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_VideoStreamSetTransformMode(unsigned int uiMode, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_VideoStreamSetTransformEffectDuration(int nDuration, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_VideoStreamTriggerTransform(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetPlayBackWriteCardEnable(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetPlayBackWriteCardDisable(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetAudioPlayBackMode(unsigned int uiMode, unsigned int uiSource,
                                         unsigned int uiCardNumber);

/* ---- Frame exchange with the render channels, the card clock, recording ---- */

int Tarnel_Vx7kcast_Render0GetVideoFrameBuffer(MediaFrame* pFrame, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_Render1GetVideoFrameBuffer(MediaFrame* pFrame, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_Render0RenderOneVideoFrame(MediaFrame frame, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_Render1RenderOneVideoFrame(MediaFrame frame, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_Render0GetAudioFrameBuffer(MediaFrame* pFrame, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_Render1GetAudioFrameBuffer(MediaFrame* pFrame, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_Render0RenderOneAudioFrame(MediaFrame frame, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_Render1RenderOneAudioFrame(MediaFrame frame, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetDirectShowTimer(uint64_t* pullTime, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_RecorderGetOneVideoFrame(MediaFrame* pFrame, unsigned int uiBufferSize,
                                             unsigned int uiCardNumber);
int Tarnel_Vx7kcast_RecorderGetOneAudioFrame(MediaFrame* pFrame, unsigned int uiBufferSize,
                                             unsigned int uiCardNumber);
int Tarnel_Vx7kcast_RecorderOpen(const char* szFileName, unsigned int uiRecordSource,
                                 unsigned int uiCardNumber);
int Tarnel_Vx7kcast_RecorderConfig(const RecorderConfiguration* pConfiguration,
                                   unsigned int uiCardNumber);
int Tarnel_Vx7kcast_RecorderStart(unsigned int uiRecordSource, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_RecorderStop(unsigned int uiRecordSource, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_RecorderCgEnable(unsigned int bCgEnable, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_RecorderGetCurrentFileLength(TimeCode* pLength, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_RecorderPlaybackFrameToFile(const char* szFileName, unsigned int uiCardNumber);

/* ---- Board: standard, sources, relays, input, phases, versions, diagnostics, log ---- */

int Tarnel_Vx7kcast_GetVideoMode(unsigned int* uiMode, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetVideoMode(unsigned int uiMode, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetVideoSource(unsigned int uiSource, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetVideoSource(unsigned int* uiSource, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetSyncSource(unsigned int uiSource, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetSyncSource(unsigned int* uiSource, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetAudioSource(unsigned int uiSource, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetAudioSource(unsigned int* uiSource, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetVideoInputStatus(unsigned int* puiStatus, unsigned int uiCardNumber,
                                        unsigned int uiSource);
int Tarnel_Vx7kcast_SetVideoRelayMode(unsigned int uiRelayNumber, unsigned int uiMode,
                                      unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetVideoRelayMode(unsigned int uiRelayNumber, unsigned int* uiMode,
                                      unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetAudioRelayMode(unsigned int uiRelayNumber, unsigned int uiMode,
                                      unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetAudioRelayMode(unsigned int uiRelayNumber, unsigned int* uiMode,
                                      unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetVideoInputLockMode(unsigned int* uiMode, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetVideoInputLockMode(unsigned int uiMode, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetVideoInputContrast(unsigned int* uiContrast, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetVideoInputContrast(unsigned int uiContrast, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetVideoInputBrightness(unsigned int* uiBrightness, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetVideoInputBrightness(unsigned int uiBrightness, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetVideoInputHue(unsigned int* uiHue, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetVideoInputHue(unsigned int uiHue, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetVideoInputSaturation(unsigned int* uiSaturation, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetVideoInputSaturation(unsigned int uiSaturation, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetVideoBlackLevel(unsigned int uiBlackLevel, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetVideoBlackLevel(unsigned int* puiBlackLevel, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetLinePhase(unsigned int* puiLinePhase, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetLinePhase(unsigned int uiLinePhase, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetFieldPhase(unsigned int* puiFieldPhase, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetFieldPhase(unsigned int uiFieldPhase, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_PhaseAdjust(unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetBoardVersion(unsigned int* puiVersion, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetFPGAVersion(unsigned int* puiVersion, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetDriverVersion(unsigned int* puiVersion, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_GetSerialNumber(unsigned int* puiSerialNumber, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_Test(stDebugCommand* pCommand, unsigned int uiLength,
                         unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetWriteFlag(unsigned int bWriteFlag, unsigned int uiCardNumber);
int Tarnel_Vx7kcast_SetWriteLogFileName(const char* szFileName, unsigned int uiCardNumber);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VX7000CAST_H */
