// The SDK-API objects: the single door through which the exported functions
// reach one opened card's main function and board support, and the locks
// that decide which of those calls are serialised on the card.
//
// Four levels, each keeping the two objects typed at its own level: the
// generic base, the I/O card, the playout card and the model, which the card
// object creates as the last object of the card at open and deletes before
// the main function at close. The object owns neither object it points to.
// The locks are per card and per process:
//   m_csApi       (API lock, A)         the playout, capture-control and setting calls
//   m_csCgUpdate  (CG-update lock, C)   the two CG update calls
//   m_csCardTime  (card-clock lock, D)  the card-clock reads
// An operation holds at most one of them, for its whole call and on every
// path out, and takes it before any lock of the engine or the board support;
// nothing it calls comes back into this object. The render-channel,
// capture-device, recorder and frame-read operations take none: the streaming
// threads of the graphs call them while a host call may hold the API lock.
//
// The base level's operations take no lock. The two upper levels call the
// main-function operation of the same name with the arguments they received
// (the exceptions are noted at their declarations) through VX_CALL
// (SdkCall.h): a slot whose engine or board operation is missing or takes
// other arguments does not compile.
//
// Results: int 1 or 0 unless an operation says otherwise. Only the model
// level is ever built, so the lower levels' destructors are not public.
#pragma once

#include "os/handles.h"
#include "os/sync.h"
#include "records/MediaFileInfo.h"

#include <Vx7000cast.h>

#include <cstdint>
#include <string>

class CCardMainFunc;
class CIoCardMainFunc;
class CPlayCardMainFunc;
class CVx7000castMainFunc;
class CBoardSupport;
class CIoCardBoardSupport;
class CVx7000castBoardSupport;

class CSdkApi {
public:
    // Keeps both objects and creates the API and CG-update locks; calls neither object.
    CSdkApi(CCardMainFunc* pMainFunc, CBoardSupport* pBoardSupport);
    CSdkApi(const CSdkApi&) = delete;
    CSdkApi& operator=(const CSdkApi&) = delete;

    // ---- base level: no lock ----
    // Each passes its arguments unchanged to the board support's or the main
    // function's operation of the same name and returns its result, unless
    // said otherwise. A pointer an operation writes through may not be null
    // (0 then, nothing called).
    virtual int RestoreDefault();
    // The interrupt-event registry of the main function.
    virtual int InitialInterruptEvent(const char* pszName, os::HANDLE* phEvent);
    virtual int CloseInterruptEvent(os::HANDLE hEvent);
    virtual int CloseInterruptEventByName(const char* pszName);
    // 1 when an event of that name exists (opened and closed again), else 0.
    virtual int CheckNamedEvent(const char* pszName);
    // The board closes the handle.
    virtual int CloseEndOfFilePlaybackEvent(os::HANDLE hEvent);
    // The registered handle of that name, or null.
    virtual os::HANDLE GetInterruptEvent(const char* pszName);
    // Registers a new named event; its handle, or null.
    virtual os::HANDLE CreateInterruptEvent(const char* pszName);
    // The same as CloseInterruptEvent.
    virtual int DestroyInterruptEvent(os::HANDLE hEvent);
    // Nothing.
    virtual void Reserved9();
    // The card id the FPGA reports, written only when the board read it; the
    // board's result.
    virtual int GetCardTypeNumber(std::uint32_t* puiCardTypeNo);
    // Writes 0; 1.
    virtual int GetReserved(std::uint32_t* puiValue);
    // The PCI device id the board recorded at open; 1.
    virtual int GetPciDeviceId(std::uint32_t* puiDeviceId);
    // The mapped card memory (null without a card); 1.
    virtual int GetCardMemoryAddress(void** ppAddress);
    // The CG image the caller draws into, as the engine gives it (left as the
    // caller set it when the engine has none); 1.
    virtual int CgGetBufferAddress(void** ppBuffer);
    // Block copies and fill of 32-bit words (the frame operations' rules).
    virtual void Copy64(void* pDestination, const void* pSource, std::uint32_t uiCount);
    virtual void Fill64(void* pDestination, std::uint32_t uiValue, std::uint32_t uiCount);
    virtual void Copy128(void* pDestination, const void* pSource, std::uint32_t uiCount);
    virtual int WaitNextField(std::uint32_t* puiStatus);
    virtual int GetVideoMode(std::uint32_t* puiMode);
    virtual int SetVideoMode(int iMode);
    virtual int GetSyncSource(std::uint32_t* puiSource);
    virtual int SetSyncSource(std::uint32_t uiSource);
    virtual int GetVideoInputStatus(int iCode, int* piLocked);
    virtual int GetVideoSource(int iInput, int* piCode);
    // The board's video source of input uiInput (board code).
    virtual int SetBoardVideoSource(std::uint32_t uiInput, std::uint32_t uiSource);
    virtual int GetVideoOutputSource(int iChannel, int iOutput, int* piCode);
    // The board's video output source of output channel uiOutput.
    virtual int SetBoardVideoOutputSource(std::uint32_t uiOutput, std::uint32_t uiSource);
    // No effect; 1 (the value is not written).
    virtual int SetVideoBlackLevel(int iInput, std::uint32_t uiValue);
    virtual int GetVideoBlackLevel(int iInput, std::uint32_t* puiValue);
    virtual int GetVideoInputLockMode(int iInput, int* piMode);
    virtual int SetVideoInputLockMode(int iInput, int iMode);
    virtual int GetAudioSource(int iInput, int* piCode);
    virtual int SetAudioSource(std::uint32_t uiInput, int iCode);
    virtual int GetAudioOutputSource(int iChannel, int iOutput, int* piCode);
    virtual int SetAudioOutputSource(int iChannel, int iCode);
    virtual int GetChromaPhase(int* piValue);
    virtual int SetChromaPhase(int iValue);
    virtual int GetLinePhase(int* piValue);
    virtual int SetLinePhase(int iValue);
    virtual int WriteRegister40(std::uint32_t uiValue);
    virtual int GetFieldPhase(int* piValue);
    virtual int SetFieldPhase(int iValue);
    virtual int GetRegister48Setting(int* piValue);
    virtual int SetRegister48Setting(int iValue);
    virtual int GetControl0Bit3Setting(int* piValue);
    virtual int SetControl0Bit3Setting(int bFlag);
    virtual int GetVideoInputContrast(int iInput, int* piValue);
    virtual int SetVideoInputContrast(int iInput, int iValue);
    virtual int GetVideoInputBrightness(int iInput, int* piValue);
    virtual int SetVideoInputBrightness(int iInput, int iValue);
    virtual int GetVideoInputHue(int iInput, int* piValue);
    virtual int SetVideoInputHue(int iInput, int iValue);
    virtual int GetVideoInputSaturationComponent(int iInput, int iComponent, int* piValue);
    virtual int GetVideoInputSaturation(int iInput, int* piValue);
    virtual int SetVideoInputSaturationComponent(int iInput, int iComponent, int iValue);
    virtual int SetVideoInputSaturation(int iInput, int iValue);
    // The CG image accessors of the main function.
    virtual int CgGetPixel(std::uint32_t x, std::uint32_t y, std::uint32_t* puiValue);
    virtual int CgSetPixel(std::uint32_t x, std::uint32_t y, std::uint32_t uiValue);
    virtual int CgGetLine(std::uint32_t y, std::uint32_t* puiWords);
    virtual int CgSetLine(std::uint32_t y, const std::uint32_t* puiWords);
    virtual int CgGetLineSegment(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                                 std::uint32_t* puiWords);
    virtual int CgSetLineSegment(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                                 const std::uint32_t* puiWords);
    virtual int CgGetColumn(std::uint32_t x, std::uint32_t* puiWords);
    virtual int CgSetColumn(std::uint32_t x, const std::uint32_t* puiWords);
    virtual int CgGetColumnSegment(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                                   std::uint32_t* puiWords);
    virtual int CgSetColumnSegment(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                                   const std::uint32_t* puiWords);
    virtual int CgGetPage(std::uint32_t* puiWords, std::uint32_t uiPage);
    virtual int CgSetPage(const std::uint32_t* puiWords, std::uint32_t uiPage);
    virtual int ClearCardBuffer();
    virtual int CgGetRectangle(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                               std::uint32_t height, std::uint32_t* puiWords);
    virtual int CgSetRectangle(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                               std::uint32_t height, const std::uint32_t* puiWords);
    // This object's own CgSetRectangle, with the engine's checks.
    virtual int CgWriteRectangle(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                 std::uint32_t height, const std::uint32_t* puiWords);
    virtual int PulseControl0Bit2();
    virtual int IsRegister20Bit0Set();
    virtual int ReadCardFrame(std::uint32_t* puiWords);
    // Studio-range YCbCr of one colour (each colour argument taken as its
    // low byte); 1 (0 for a null output).
    virtual int RgbToYCbCr(std::uint32_t uiRed, std::uint32_t uiGreen, std::uint32_t uiBlue,
                           std::uint8_t* pY, std::uint8_t* pCb, std::uint8_t* pCr);
    // Rows of 32-bit 0x00RRGGBB pixels into packed 4:2:2 words, one word per
    // pixel pair: Cb of the first << 24 | Y of the first << 16 | Cr of the
    // second << 8 | Y of the second, through RgbToYCbCr. A row of odd width
    // pairs its last pixel with itself. 0 (nothing written) for a null
    // pointer with pixels to convert or a pixel count beyond 32 bits; else 1.
    virtual int RgbImageToUyvy(const std::uint32_t* puiPixels, std::uint32_t* puiWords,
                               std::uint32_t uiWidth, std::uint32_t uiHeight);
    virtual int SetSwitch(std::uint32_t uiIndex, int bOn);
    virtual int TestFpgaRegisters();
    virtual int TestChips();
    virtual int TestNvRam();
    // Nothing; 1.
    virtual int Reserved84(std::uint32_t uiFirst, std::uint32_t uiSecond);
    // The board's memory test with every stream of the card stopped around
    // it; the streams start again whatever the test gave. The test's result.
    virtual int TestSdram();
    // The configuration device; the file forms pass the board a copy of the name.
    virtual int OpenConfigDevice();
    virtual int CloseConfigDevice();
    virtual int ReadConfigDeviceToBuffer(void* pBuffer, std::uint32_t uiSize);
    virtual int ReadConfigDeviceToFile(std::string strName);
    virtual int ProgramConfigDeviceFromBuffer(void* pBuffer, std::uint32_t uiSize);
    virtual int ProgramConfigDeviceFromFile(std::string strName);
    virtual int VerifyConfigDeviceFromBuffer(void* pBuffer, std::uint32_t uiSize);
    virtual int VerifyConfigDeviceFromFile(std::string strName);
    virtual int UpdateConfigDeviceFromBuffer(void* pBuffer, std::uint32_t uiSize);
    virtual int UpdateConfigDeviceFromFile(std::string strName);
    virtual int GetConfigProgress(int* piStage, int* piPercent);
    virtual int ReloadFpga();
    virtual int WaitCardEvent();
    virtual int SetSwitchFlag(int iValue, int bPersist);
    // Board relay numbers 0 to 3.
    virtual int GetVideoRelayMode(std::uint32_t uiRelay, int* piMode);
    virtual int SetVideoRelayMode(std::uint32_t uiRelay, int iMode);
    virtual int GetAudioRelayMode(std::uint32_t uiRelay, int* piMode);
    virtual int SetAudioRelayMode(std::uint32_t uiRelay, int iMode);
    // The serial number of the card's EEPROM board record.
    virtual int GetSerialNumber(std::uint32_t* puiSerialNumber);
    // One debug command, the record handed to the board unchanged.
    virtual int Test(stDebugCommand* pCommand, std::uint32_t uiLength);
    virtual int ReloadFpgaAndResetDevice();
    virtual int GetBoardVersion(std::uint32_t* puiVersion);
    virtual int SetBoardVersion(std::uint32_t uiVersion);
    virtual int GetFPGAVersion(std::uint32_t* puiVersion);
    virtual int GetDriverVersion(std::uint32_t* puiVersion);
    virtual int SetBoardRecord(int iField1, int iValid, int iField2, int iField3, int iField4);
    virtual int GetBoardRecord(int* piField1, int* piValid, int* piField2, int* piField3,
                               int* piField4);
    virtual int SetUserOutput(int iPin, int iValue);
    virtual int ReadRegister20(std::uint32_t* puiValue);
    virtual int SetWriteFlag(int iFlag);
    virtual int SetWriteLogFileName(std::string strName);

    CCardMainFunc* m_pMainFunc;
    CBoardSupport* m_pBoardSupport;
    // Both are taken before any lock of the engine (m_csCommand, m_csSettings, ...), never
    // inside one: a thread that holds an engine lock calls no operation here that takes A or C,
    // nor an exported function that reaches one. A caller that must hold m_csCommand across an
    // exported call (a test keeping the media monitor out) takes A first.
    os::CRITICAL_SECTION m_csApi;
    os::CRITICAL_SECTION m_csCgUpdate;

protected:
    // Deletes the locks; touches neither object.
    ~CSdkApi();
};

class CIoCardSdkApi : public CSdkApi {
public:
    // Keeps both objects and creates the card-clock lock.
    CIoCardSdkApi(CIoCardMainFunc* pMainFunc, CIoCardBoardSupport* pBoardSupport);

    // Channel operations of the card streams (A), the control bit 4 pair
    // (A, board), the frame reads (no lock) and writes (A). Every stream index
    // is 0 in this system.
    virtual int StartAudioCapture(int iChannel);
    virtual int StopAudioCapture(int iChannel);
    virtual int StartVideoCapture(int iChannel);
    virtual int StopVideoCapture(int iChannel);
    virtual int SetControl1Bit4(int iUnused);
    virtual int ClearControl1Bit4(int iUnused);
    virtual int ResetAudioPlayback(int iChannel);
    virtual int ResetVideoPlayback(int iChannel);
    virtual int GetAudioCaptureStatus(int iChannel, std::uint32_t* puiStatus);
    virtual int GetAudioPlaybackStatus(int iChannel, std::uint32_t* puiStatus);
    virtual int SetVideoCaptureFormat(int iChannel, std::uint32_t uiFormat);
    virtual int SetVideoPlaybackFormat(int iChannel, std::uint32_t uiFormat);
    virtual int GetVideoCaptureStatus(int iChannel, std::uint32_t* puiStatus);
    virtual int GetVideoPlaybackStatus(int iChannel, std::uint32_t* puiStatus);
    virtual int ReadOneVideoFrame(int iChannel, std::int64_t* pllTime, std::uint8_t* pBuffer);
    virtual int ReadVideoFrameDirect(int iChannel, std::uint32_t* puiTimeLow,
                                     std::uint8_t* pBuffer);
    virtual int WriteOneVideoFrame(int iChannel, std::int64_t llTime, const std::uint8_t* pBuffer);
    virtual int WriteVideoFrameDirect(int iChannel, std::uint32_t uiTimeLow,
                                      const std::uint8_t* pBuffer);
    virtual int ReadOneAudioFrame(int iChannel, std::int64_t* pllTime, std::uint8_t* pBuffer);
    virtual int ReadAudioFrameDirect(int iChannel, std::uint32_t* puiTimeLow,
                                     std::uint8_t* pBuffer);
    virtual int WriteOneAudioFrame(int iChannel, std::int64_t llTime, const std::uint8_t* pBuffer);
    virtual int WriteAudioFrameDirect(int iChannel, std::uint32_t uiTimeLow,
                                      const std::uint8_t* pBuffer);
    virtual int GetCardTimeStamp(int iChannel, std::int64_t* pllTime);
    // The card clock in 100 ns units: the board's 10-microsecond ticks x 100
    // (no card: the host's milliseconds x 10000). Lock D.
    virtual int GetDirectShowTimer(std::uint64_t* pullTime);
    // The low word of the latched card clock, raw ticks. Lock D.
    virtual int GetCardTimeLow(std::uint32_t* puiTicks);
    // The board's reserved value (0); 1. Lock A.
    virtual int GetCardSubTypeEx(std::uint32_t* puiSubType);
    // The board's SDRAM test by DMA with every stream stopped around it; no lock.
    virtual int TestSdramByDma(std::uint32_t uiFirst, std::uint32_t uiSecond);
    // The board's genlock phase adjustment. Lock A.
    virtual int PhaseAdjust();

    CIoCardMainFunc* m_pMainFunc;
    CIoCardBoardSupport* m_pBoardSupport;
    os::CRITICAL_SECTION m_csCardTime;

protected:
    ~CIoCardSdkApi();
};

class CPlayCardSdkApi : public CIoCardSdkApi {
public:
    CPlayCardSdkApi(CPlayCardMainFunc* pMainFunc, CIoCardBoardSupport* pBoardSupport);

    // The board's serial number, under lock A.
    int GetSerialNumber(std::uint32_t* puiSerialNumber) override;
    // The engine first forgets the handle when it is its end-of-file event
    // (under the controller's lock), so its monitor never sets a closed
    // handle; then the base level closes it. No SDK lock.
    int CloseEndOfFilePlaybackEvent(os::HANDLE hEvent) override;
    virtual int InitialEndOfFilePlaybackEvent(const char* pszEventName, os::HANDLE* phEvent);
    virtual int LockFrameOutput();
    virtual int UnlockFrameOutput();
    virtual int EnableMediaFilePlayback();
    virtual int DisableMediaFilePlayback();
    // The two that take a file name pass the engine a copy of it (lock A).
    virtual int GetAnalyzedMediaFileInformation(std::string strFileName, std::uint32_t uiPercent,
                                                MediaFileInfo* pInfo);
    virtual int MediaNextOpen(std::string strFileName);
    virtual int MediaNextSeek(int nInHours, int nInMinutes, int nInSeconds, int nInFrames,
                              int nOutHours, int nOutMinutes, int nOutSeconds, int nOutFrames);
    virtual int MediaNextPeek(TimeCode* pIn, TimeCode* pOut);
    virtual int MediaNextSetRate(double dRate);
    virtual int MediaEnableAutoSwitch();
    virtual int MediaDisableAutoSwitch();
    virtual int MediaSwitch();
    virtual int MediaPlay();
    virtual int MediaPause();
    virtual int MediaStop();
    virtual int MediaEnableFirstFramePause();
    virtual int MediaDisableFirstFramePause();
    virtual int MediaGetStatus(std::uint32_t* puiStatus);
    virtual int MediaNextGetStatus(std::uint32_t* puiStatus);
    virtual int MediaSeek(int nInHours, int nInMinutes, int nInSeconds, int nInFrames,
                          int nOutHours, int nOutMinutes, int nOutSeconds, int nOutFrames);
    virtual int MediaPeek(TimeCode* pIn, TimeCode* pOut);
    virtual int MediaSetRate(double dRate);
    virtual int MediaEnablePlaybackDve();
    virtual int MediaDisablePlaybackDve();
    virtual int MediaEnableWindowRatioAutoAdjust();
    virtual int MediaDisableWindowRatioAutoAdjust();
    virtual int MediaSetBackgroundPicture(const std::uint32_t* puiPicture);
    virtual int MediaSetDveDestWindow(std::uint32_t uiX, std::uint32_t uiY, std::uint32_t uiWidth,
                                      std::uint32_t uiHeight);
    virtual int MediaSetDveSourceWindow(std::uint32_t uiX, std::uint32_t uiY, std::uint32_t uiWidth,
                                        std::uint32_t uiHeight);
    virtual int MediaNextSetDveDestWindow(std::uint32_t uiX, std::uint32_t uiY,
                                          std::uint32_t uiWidth, std::uint32_t uiHeight);
    virtual int MediaNextSetDveSourceWindow(std::uint32_t uiX, std::uint32_t uiY,
                                            std::uint32_t uiWidth, std::uint32_t uiHeight);
    virtual int MediaSetAudioVolumn(std::uint32_t uiVolumn);
    virtual int MediaSetAudioLevel(std::uint32_t uiLevel);
    virtual int MediaGetAudioLevel(std::uint32_t* puiLevel);
    virtual int MediaSetAudioChannel(std::uint32_t uiChannel);
    virtual int MediaNextSetAudioVolumn(std::uint32_t uiVolumn);
    virtual int MediaNextSetAudioChannel(std::uint32_t uiChannel);
    virtual int MediaEnableAudioMute();
    virtual int MediaDisableAudioMute();
    virtual int MediaEnableAudioVolumnAutoAdjust();
    virtual int MediaDisableAudioVolumnAutoAdjust();
    virtual int MediaSetContrast(std::uint32_t uiValue);
    virtual int MediaSetBrightness(std::uint32_t uiValue);
    virtual int MediaSetHue(std::uint32_t uiValue);
    virtual int MediaSetSaturation(std::uint32_t uiValue);
    virtual int MediaNextSetContrast(std::uint32_t uiValue);
    virtual int MediaNextSetBrightness(std::uint32_t uiValue);
    virtual int MediaNextSetHue(std::uint32_t uiValue);
    virtual int MediaNextSetSaturation(std::uint32_t uiValue);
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
                                          os::HWND hWnd);
    virtual int MediaNextSetDemultiplexerNumber(std::uint32_t uiNumber);
    virtual int MediaSetDVDSubEnable(std::uint32_t bEnable);
    virtual int MediaGetAudioPlaybackVolumn(std::uint32_t* puiLeft, std::uint32_t* puiRight);
    // Frame exchange, recording and the CG overlay switches: no lock. The
    // recorder operations keep argument positions the engine does not read.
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
    virtual int RecorderOpen(std::uint32_t uiRecordSource, int iChannel, int iUnused,
                             std::string strFileName);
    virtual int RecorderConfig(std::uint32_t uiUnused, int iChannel,
                               const RecorderConfiguration* pConfiguration, int iUnused,
                               std::string strUnused);
    virtual int RecorderStart(std::uint32_t uiRecordSource, int iChannel, int iUnused,
                              std::string strUnused);
    virtual int RecorderStop(std::uint32_t uiRecordSource, int iChannel, int iUnused,
                             std::string strUnused);
    // The engine's Reserved146 and Reserved147 (1); no lock.
    virtual int Reserved228();
    virtual int Reserved229();
    virtual int RecorderGetCurrentFileLength(std::uint32_t uiUnused, int iChannel,
                                             TimeCode* pLength, int iUnused, std::string strUnused);
    virtual int RecorderCgEnable(std::uint32_t bEnable);
    virtual int RecorderPlaybackFrameToFile(std::string strFileName);
    virtual int RecorderGetOneAudioFrame(int iChannel, MediaFrame* pFrame,
                                         std::uint32_t uiBufferSize);
    virtual int RecorderGetOneVideoFrame(int iChannel, MediaFrame* pFrame,
                                         std::uint32_t uiBufferSize);
    virtual int EnableCgOverlay();
    virtual int DisableCgOverlay();
    // No effect, 1 (lock A); the getter writes nothing.
    virtual int CgSetOverlayMode(std::uint32_t uiMode);
    virtual int CgGetOverlayMode(std::uint32_t* puiMode);
    virtual int CgClearScreen();
    // Lock C: a CG update waiting for the engine never holds up lock A.
    virtual int CgUpdateOneFrame();
    virtual int CgUpdateOneField();
    virtual int EnableCGUpdateField();
    virtual int DisableCGUpdateField();
    virtual int EnableVideoPreviewWindow(std::uint32_t uiWindowNumber);
    virtual int DisableVideoPreviewWindow(std::uint32_t uiWindowNumber);
    virtual int VideoPreviewWindowSet(std::uint32_t uiWindowNumber, os::HWND hWnd,
                                      std::uint32_t uiX, std::uint32_t uiY, std::uint32_t uiWidth,
                                      std::uint32_t uiHeight);
    virtual int EnableShowSafeMargins();
    virtual int DisableShowSafeMargins();
    virtual int EnableCapturedStreamPlayback();
    virtual int DisableCapturedStreamPlayback();
    virtual int CapturedStreamEnablePlaybackDve();
    virtual int CapturedStreamDisablePlaybackDve();
    virtual int CapturedStreamSetDveDestWindow(std::uint32_t uiX, std::uint32_t uiY,
                                               std::uint32_t uiWidth, std::uint32_t uiHeight);
    virtual int CapturedStreamSetDveSourceWindow(std::uint32_t uiX, std::uint32_t uiY,
                                                 std::uint32_t uiWidth, std::uint32_t uiHeight);
    virtual int CapturedStreamEnableDelay();
    virtual int CapturedStreamDisableDelay();
    virtual int CapturedStreamSetDelayTime(std::uint32_t uiSecond, std::uint32_t uiFrame);
    virtual int CapturedStreamSetAudioVolumn(std::uint32_t uiVolumn);
    virtual int CapturedStreamSetAudioLevel(std::uint32_t uiLevel);
    virtual int CapturedStreamGetAudioLevel(std::uint32_t* puiLevel);
    virtual int CapturedStreamSetAudioChannel(std::uint32_t uiChannel);
    virtual int CapturedStreamEnableAudioMute();
    virtual int CapturedStreamDisableAudioMute();
    virtual int CapturedStreamEnableAudioVolumnAutoAdjust();
    virtual int CapturedStreamDisableAudioVolumnAutoAdjust();
    virtual int CapturedStreamSetVolumnShowBarMode(std::uint32_t uiVolumnChannel,
                                                   std::uint32_t uiShowMode, os::HWND hWnd);
    virtual int CapturedStreamSetVideoBufferNumber(std::uint32_t uiNumber);
    virtual int CapturedStreamGetVideoBufferNumber(std::uint32_t* puiNumber);
    virtual int CapturedStreamSetAudioBufferNumber(std::uint32_t uiNumber);
    virtual int CapturedStreamGetAudioBufferNumber(std::uint32_t* puiNumber);
    virtual int CapturedStreamSetVideoMattingParam(const VideoMattingParam* pParam);
    virtual int CapturedStreamEnableVideoMatting();
    virtual int CapturedStreamDisableVideoMatting();
    virtual int CapturedStreamSetVideoKeyingParam(const float* pfParams);
    virtual int CapturedStreamGetAudioVolumn(std::uint32_t* puiLeft, std::uint32_t* puiRight);
    virtual int SetVideoOverlayMode(std::uint32_t uiMode);
    // Two steps under lock A: the board's input-0 source first; when the
    // board refuses it, 0 and the engine is not told. SetVideoSource then
    // hands the engine (code, copy of the device name), SetCardVideoSource
    // calls its Reserved207, SetVideoOutputFormat sets the board's output
    // channel 0 and then the engine's output frame size.
    virtual int SetVideoSource(std::string strDeviceName, std::uint32_t uiSource);
    virtual int SetCardVideoSource(std::uint32_t uiSource);
    virtual int SetVideoOutputFormat(std::uint32_t uiFormat);
    virtual int SetAudioPlayBackMode(std::uint32_t uiMode, std::uint32_t uiSource);
    virtual int VideoStreamSetTransformEffect(std::uint32_t uiEffect);
    virtual int VideoStreamSetTransformMode(std::uint32_t uiMode);
    virtual int VideoStreamSetTransformEffectDuration(int nDuration);
    virtual int VideoStreamTriggerTransform();
    virtual int ShowCaptureDevicePropertyPage();
    virtual int SetPlayBackWriteCardEnable();
    virtual int SetPlayBackWriteCardDisable();

    CPlayCardMainFunc* m_pMainFunc;
    CIoCardBoardSupport* m_pBoardSupport;

protected:
    ~CPlayCardSdkApi();
};

// The model adds and overrides nothing; it is the class the card object builds.
class CVx7000castSdkApi final : public CPlayCardSdkApi {
public:
    CVx7000castSdkApi(CVx7000castMainFunc* pMainFunc, CVx7000castBoardSupport* pBoardSupport);
    ~CVx7000castSdkApi();

    CVx7000castMainFunc* m_pMainFunc;
    CVx7000castBoardSupport* m_pBoardSupport;
};
