#include "api/SdkApi.h"

#include "engine/CardClock.h"
#include "engine/Vx7000castMainFunc.h"
#include "hardware/board/BoardSupport.h"

namespace {

// Holds one of the object's critical sections for a scope: entered with no
// time-out, left on every path out.
class CApiLock {
public:
    explicit CApiLock(os::CRITICAL_SECTION* pSection) : m_pSection(pSection) {
        os::EnterCriticalSection(m_pSection);
    }
    ~CApiLock() { os::LeaveCriticalSection(m_pSection); }
    CApiLock(const CApiLock&) = delete;
    CApiLock& operator=(const CApiLock&) = delete;

private:
    os::CRITICAL_SECTION* m_pSection;
};

} // namespace

// Calls Op on the object with the arguments when the object's class offers
// an operation of that name taking them, and returns its result; otherwise
// (the engine or board side is not there yet), and for a null object, 0.
#define VX_CALL(object, Op, ...)                                                                   \
    ([&](auto* pObject) -> int {                                                                   \
        if constexpr (requires { pObject->Op(__VA_ARGS__); }) {                                    \
            return pObject == nullptr ? 0 : static_cast<int>(pObject->Op(__VA_ARGS__));            \
        } else {                                                                                   \
            static_cast<void>(pObject);                                                            \
            return 0;                                                                              \
        }                                                                                          \
    }(object))

// ---- CSdkApi ----

CSdkApi::CSdkApi(CCardMainFunc* pMainFunc, CBoardSupport* pBoardSupport)
    : m_pMainFunc(pMainFunc), m_pBoardSupport(pBoardSupport) {
    os::InitializeCriticalSection(&m_csApi);
    os::InitializeCriticalSection(&m_csCgUpdate);
}

CSdkApi::~CSdkApi() {
    os::DeleteCriticalSection(&m_csCgUpdate);
    os::DeleteCriticalSection(&m_csApi);
}

int CSdkApi::RestoreDefault() {
    return VX_CALL(m_pBoardSupport, RestoreDefault);
}

int CSdkApi::CloseEndOfFilePlaybackEvent(os::HANDLE hEvent) {
    return VX_CALL(m_pBoardSupport, CloseNamedEvent, hEvent);
}

int CSdkApi::GetCardTypeNumber(std::uint32_t* puiCardTypeNo) {
    return VX_CALL(m_pBoardSupport, GetCardTypeNumber, puiCardTypeNo);
}

int CSdkApi::GetReserved(std::uint32_t* puiValue) {
    return VX_CALL(m_pBoardSupport, GetReserved, puiValue);
}

int CSdkApi::SetBoardVideoSource(std::uint32_t uiInput, std::uint32_t uiSource) {
    return VX_CALL(m_pBoardSupport, SetVideoSource, uiInput, uiSource);
}

int CSdkApi::SetBoardVideoOutputSource(std::uint32_t uiOutput, std::uint32_t uiSource) {
    return VX_CALL(m_pBoardSupport, SetVideoOutputSource, uiOutput, uiSource);
}

int CSdkApi::GetSerialNumber(std::uint32_t* puiSerialNumber) {
    return VX_CALL(m_pBoardSupport, GetSerialNumber, puiSerialNumber);
}

// ---- CIoCardSdkApi ----

CIoCardSdkApi::CIoCardSdkApi(CIoCardMainFunc* pMainFunc, CIoCardBoardSupport* pBoardSupport)
    : CSdkApi(pMainFunc, pBoardSupport), m_pMainFunc(pMainFunc), m_pBoardSupport(pBoardSupport) {
    os::InitializeCriticalSection(&m_csCardTime);
}

CIoCardSdkApi::~CIoCardSdkApi() {
    os::DeleteCriticalSection(&m_csCardTime);
}

int CIoCardSdkApi::StartAudioCapture(int iChannel) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, StartAudioCapture, iChannel);
}

int CIoCardSdkApi::StopAudioCapture(int iChannel) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, StopAudioCapture, iChannel);
}

int CIoCardSdkApi::StartVideoCapture(int iChannel) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, StartVideoCapture, iChannel);
}

int CIoCardSdkApi::StopVideoCapture(int iChannel) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, StopVideoCapture, iChannel);
}

int CIoCardSdkApi::SetControl1Bit4(int iUnused) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pBoardSupport, SetControl1Bit4, iUnused);
}

int CIoCardSdkApi::ClearControl1Bit4(int iUnused) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pBoardSupport, ClearControl1Bit4, iUnused);
}

int CIoCardSdkApi::ResetAudioPlayback(int iChannel) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, ResetAudioPlayback, iChannel);
}

int CIoCardSdkApi::ResetVideoPlayback(int iChannel) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, ResetVideoPlayback, iChannel);
}

int CIoCardSdkApi::GetAudioCaptureStatus(int iChannel, std::uint32_t* puiStatus) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, GetAudioCaptureStatus, iChannel, puiStatus);
}

int CIoCardSdkApi::GetAudioPlaybackStatus(int iChannel, std::uint32_t* puiStatus) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, GetAudioPlaybackStatus, iChannel, puiStatus);
}

int CIoCardSdkApi::SetVideoCaptureFormat(int iChannel, std::uint32_t uiFormat) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, SetVideoCaptureFormat, iChannel, uiFormat);
}

int CIoCardSdkApi::SetVideoPlaybackFormat(int iChannel, std::uint32_t uiFormat) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, SetVideoPlaybackFormat, iChannel, uiFormat);
}

int CIoCardSdkApi::GetVideoCaptureStatus(int iChannel, std::uint32_t* puiStatus) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, GetVideoCaptureStatus, iChannel, puiStatus);
}

int CIoCardSdkApi::GetVideoPlaybackStatus(int iChannel, std::uint32_t* puiStatus) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, GetVideoPlaybackStatus, iChannel, puiStatus);
}

int CIoCardSdkApi::ReadOneVideoFrame(int iChannel, std::int64_t* pllTime, std::uint8_t* pBuffer) {
    return VX_CALL(m_pMainFunc, ReadOneVideoFrame, iChannel, pllTime, pBuffer);
}

int CIoCardSdkApi::ReadVideoFrameDirect(int iChannel, std::uint32_t* puiTimeLow,
                                        std::uint8_t* pBuffer) {
    return VX_CALL(m_pMainFunc, ReadVideoFrameDirect, iChannel, puiTimeLow, pBuffer);
}

int CIoCardSdkApi::WriteOneVideoFrame(int iChannel, std::int64_t llTime,
                                      const std::uint8_t* pBuffer) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, WriteOneVideoFrame, iChannel, llTime, pBuffer);
}

int CIoCardSdkApi::WriteVideoFrameDirect(int iChannel, std::uint32_t uiTimeLow,
                                         const std::uint8_t* pBuffer) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, WriteVideoFrameDirect, iChannel, uiTimeLow, pBuffer);
}

int CIoCardSdkApi::ReadOneAudioFrame(int iChannel, std::int64_t* pllTime, std::uint8_t* pBuffer) {
    return VX_CALL(m_pMainFunc, ReadOneAudioFrame, iChannel, pllTime, pBuffer);
}

int CIoCardSdkApi::ReadAudioFrameDirect(int iChannel, std::uint32_t* puiTimeLow,
                                        std::uint8_t* pBuffer) {
    return VX_CALL(m_pMainFunc, ReadAudioFrameDirect, iChannel, puiTimeLow, pBuffer);
}

int CIoCardSdkApi::WriteOneAudioFrame(int iChannel, std::int64_t llTime,
                                      const std::uint8_t* pBuffer) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, WriteOneAudioFrame, iChannel, llTime, pBuffer);
}

int CIoCardSdkApi::WriteAudioFrameDirect(int iChannel, std::uint32_t uiTimeLow,
                                         const std::uint8_t* pBuffer) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, WriteAudioFrameDirect, iChannel, uiTimeLow, pBuffer);
}

int CIoCardSdkApi::GetCardTimeStamp(int iChannel, std::int64_t* pllTime) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, GetCardTimeStamp, iChannel, pllTime);
}

int CIoCardSdkApi::PhaseAdjust() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pBoardSupport, PhaseAdjust);
}

int CIoCardSdkApi::GetDirectShowTimer(std::uint64_t* pullTime) {
    CApiLock lock(&m_csCardTime);
    std::int64_t rtTime = 0;
    if (pullTime == nullptr || m_pBoardSupport == nullptr ||
        !ReadCardTime(m_pBoardSupport, &rtTime)) {
        return 0;
    }
    *pullTime = static_cast<std::uint64_t>(rtTime);
    return 1;
}

int CIoCardSdkApi::GetCardTimeLow(std::uint32_t* puiTicks) {
    CApiLock lock(&m_csCardTime);
    return VX_CALL(m_pBoardSupport, GetCardTimeLow, puiTicks);
}

int CIoCardSdkApi::GetCardSubTypeEx(std::uint32_t* puiSubType) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pBoardSupport, GetReserved, puiSubType);
}

int CIoCardSdkApi::TestSdramByDma(std::uint32_t uiFirst, std::uint32_t uiSecond) {
    return [&](auto* pBoard) -> int {
        if constexpr (requires { pBoard->TestSdramByDma(uiFirst, uiSecond); }) {
            if (pBoard == nullptr) {
                return 0;
            }
            // The test owns the card memory: every stream stops around it and
            // starts again whatever the test gave.
            for (int ch = 0; ch < 4; ++ch) {
                pBoard->StopAudioStream(ch);
            }
            for (int ch = 0; ch < 4; ++ch) {
                pBoard->StopVideoStream(ch);
            }
            const int result = pBoard->TestSdramByDma(uiFirst, uiSecond);
            for (int ch = 0; ch < 4; ++ch) {
                pBoard->StartAudioStream(ch);
            }
            for (int ch = 0; ch < 4; ++ch) {
                pBoard->StartVideoStream(ch);
            }
            return result;
        } else {
            static_cast<void>(pBoard);
            return 0;
        }
    }(m_pBoardSupport);
}

// ---- CPlayCardSdkApi ----

CPlayCardSdkApi::CPlayCardSdkApi(CPlayCardMainFunc* pMainFunc, CIoCardBoardSupport* pBoardSupport)
    : CIoCardSdkApi(pMainFunc, pBoardSupport), m_pMainFunc(pMainFunc),
      m_pBoardSupport(pBoardSupport) {}

CPlayCardSdkApi::~CPlayCardSdkApi() = default;

int CPlayCardSdkApi::GetSerialNumber(std::uint32_t* puiSerialNumber) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pBoardSupport, GetSerialNumber, puiSerialNumber);
}

int CPlayCardSdkApi::CloseEndOfFilePlaybackEvent(os::HANDLE hEvent) {
    static_cast<void>(VX_CALL(m_pMainFunc, ForgetEndOfFilePlaybackEvent, hEvent));
    return CSdkApi::CloseEndOfFilePlaybackEvent(hEvent);
}

int CPlayCardSdkApi::InitialEndOfFilePlaybackEvent(const char* pszEventName, os::HANDLE* phEvent) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, InitialEndOfFilePlaybackEvent, pszEventName, phEvent);
}

int CPlayCardSdkApi::LockFrameOutput() {
    return VX_CALL(m_pMainFunc, LockFrameOutput);
}

int CPlayCardSdkApi::UnlockFrameOutput() {
    return VX_CALL(m_pMainFunc, UnlockFrameOutput);
}

int CPlayCardSdkApi::EnableMediaFilePlayback() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, EnableMediaFilePlayback);
}

int CPlayCardSdkApi::DisableMediaFilePlayback() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, DisableMediaFilePlayback);
}

int CPlayCardSdkApi::GetAnalyzedMediaFileInformation(std::string strFileName,
                                                     std::uint32_t uiPercent,
                                                     MediaFileInfo* pInfo) {
    CApiLock lock(&m_csApi);
    std::string strFileNameCopy = strFileName;
    return VX_CALL(m_pMainFunc, GetAnalyzedMediaFileInformation, strFileNameCopy, uiPercent, pInfo);
}

int CPlayCardSdkApi::MediaNextOpen(std::string strFileName) {
    CApiLock lock(&m_csApi);
    std::string strFileNameCopy = strFileName;
    return VX_CALL(m_pMainFunc, MediaNextOpen, strFileNameCopy);
}

int CPlayCardSdkApi::MediaNextSeek(int nInHours, int nInMinutes, int nInSeconds, int nInFrames,
                                   int nOutHours, int nOutMinutes, int nOutSeconds,
                                   int nOutFrames) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSeek, nInHours, nInMinutes, nInSeconds, nInFrames,
                   nOutHours, nOutMinutes, nOutSeconds, nOutFrames);
}

int CPlayCardSdkApi::MediaNextPeek(TimeCode* pIn, TimeCode* pOut) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextPeek, pIn, pOut);
}

int CPlayCardSdkApi::MediaNextSetRate(double dRate) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetRate, dRate);
}

int CPlayCardSdkApi::MediaEnableAutoSwitch() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaEnableAutoSwitch);
}

int CPlayCardSdkApi::MediaDisableAutoSwitch() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaDisableAutoSwitch);
}

int CPlayCardSdkApi::MediaSwitch() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSwitch);
}

int CPlayCardSdkApi::MediaPlay() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaPlay);
}

int CPlayCardSdkApi::MediaPause() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaPause);
}

int CPlayCardSdkApi::MediaStop() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaStop);
}

int CPlayCardSdkApi::MediaEnableFirstFramePause() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaEnableFirstFramePause);
}

int CPlayCardSdkApi::MediaDisableFirstFramePause() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaDisableFirstFramePause);
}

int CPlayCardSdkApi::MediaGetStatus(std::uint32_t* puiStatus) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaGetStatus, puiStatus);
}

int CPlayCardSdkApi::MediaNextGetStatus(std::uint32_t* puiStatus) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextGetStatus, puiStatus);
}

int CPlayCardSdkApi::MediaSeek(int nInHours, int nInMinutes, int nInSeconds, int nInFrames,
                               int nOutHours, int nOutMinutes, int nOutSeconds, int nOutFrames) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSeek, nInHours, nInMinutes, nInSeconds, nInFrames, nOutHours,
                   nOutMinutes, nOutSeconds, nOutFrames);
}

int CPlayCardSdkApi::MediaPeek(TimeCode* pIn, TimeCode* pOut) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaPeek, pIn, pOut);
}

int CPlayCardSdkApi::MediaSetRate(double dRate) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetRate, dRate);
}

int CPlayCardSdkApi::MediaEnablePlaybackDve() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaEnablePlaybackDve);
}

int CPlayCardSdkApi::MediaDisablePlaybackDve() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaDisablePlaybackDve);
}

int CPlayCardSdkApi::MediaEnableWindowRatioAutoAdjust() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaEnableWindowRatioAutoAdjust);
}

int CPlayCardSdkApi::MediaDisableWindowRatioAutoAdjust() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaDisableWindowRatioAutoAdjust);
}

int CPlayCardSdkApi::MediaSetBackgroundPicture(const std::uint32_t* puiPicture) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetBackgroundPicture, puiPicture);
}

int CPlayCardSdkApi::MediaSetDveDestWindow(std::uint32_t uiX, std::uint32_t uiY,
                                           std::uint32_t uiWidth, std::uint32_t uiHeight) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetDveDestWindow, uiX, uiY, uiWidth, uiHeight);
}

int CPlayCardSdkApi::MediaSetDveSourceWindow(std::uint32_t uiX, std::uint32_t uiY,
                                             std::uint32_t uiWidth, std::uint32_t uiHeight) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetDveSourceWindow, uiX, uiY, uiWidth, uiHeight);
}

int CPlayCardSdkApi::MediaNextSetDveDestWindow(std::uint32_t uiX, std::uint32_t uiY,
                                               std::uint32_t uiWidth, std::uint32_t uiHeight) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetDveDestWindow, uiX, uiY, uiWidth, uiHeight);
}

int CPlayCardSdkApi::MediaNextSetDveSourceWindow(std::uint32_t uiX, std::uint32_t uiY,
                                                 std::uint32_t uiWidth, std::uint32_t uiHeight) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetDveSourceWindow, uiX, uiY, uiWidth, uiHeight);
}

int CPlayCardSdkApi::MediaSetAudioVolumn(std::uint32_t uiVolumn) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetAudioVolumn, uiVolumn);
}

int CPlayCardSdkApi::MediaSetAudioLevel(std::uint32_t uiLevel) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetAudioLevel, uiLevel);
}

int CPlayCardSdkApi::MediaGetAudioLevel(std::uint32_t* puiLevel) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaGetAudioLevel, puiLevel);
}

int CPlayCardSdkApi::MediaSetAudioChannel(std::uint32_t uiChannel) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetAudioChannel, uiChannel);
}

int CPlayCardSdkApi::MediaNextSetAudioVolumn(std::uint32_t uiVolumn) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetAudioVolumn, uiVolumn);
}

int CPlayCardSdkApi::MediaNextSetAudioChannel(std::uint32_t uiChannel) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetAudioChannel, uiChannel);
}

int CPlayCardSdkApi::MediaEnableAudioMute() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaEnableAudioMute);
}

int CPlayCardSdkApi::MediaDisableAudioMute() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaDisableAudioMute);
}

int CPlayCardSdkApi::MediaEnableAudioVolumnAutoAdjust() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaEnableAudioVolumnAutoAdjust);
}

int CPlayCardSdkApi::MediaDisableAudioVolumnAutoAdjust() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaDisableAudioVolumnAutoAdjust);
}

int CPlayCardSdkApi::MediaSetContrast(std::uint32_t uiValue) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetContrast, uiValue);
}

int CPlayCardSdkApi::MediaSetBrightness(std::uint32_t uiValue) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetBrightness, uiValue);
}

int CPlayCardSdkApi::MediaSetHue(std::uint32_t uiValue) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetHue, uiValue);
}

int CPlayCardSdkApi::MediaSetSaturation(std::uint32_t uiValue) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetSaturation, uiValue);
}

int CPlayCardSdkApi::MediaNextSetContrast(std::uint32_t uiValue) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetContrast, uiValue);
}

int CPlayCardSdkApi::MediaNextSetBrightness(std::uint32_t uiValue) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetBrightness, uiValue);
}

int CPlayCardSdkApi::MediaNextSetHue(std::uint32_t uiValue) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetHue, uiValue);
}

int CPlayCardSdkApi::MediaNextSetSaturation(std::uint32_t uiValue) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetSaturation, uiValue);
}

int CPlayCardSdkApi::MediaSetDvdAudioIndex(std::uint32_t uiIndex) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetDvdAudioIndex, uiIndex);
}

int CPlayCardSdkApi::MediaSetDvdSubPictureIndex(std::uint32_t uiIndex) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetDvdSubPictureIndex, uiIndex);
}

int CPlayCardSdkApi::MediaNextSetDvdAudioIndex(std::uint32_t uiIndex) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetDvdAudioIndex, uiIndex);
}

int CPlayCardSdkApi::MediaNextSetDvdSubPictureIndex(std::uint32_t uiIndex) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetDvdSubPictureIndex, uiIndex);
}

int CPlayCardSdkApi::MediaGetTimeCode(TimeCode* pTimeCode) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaGetTimeCode, pTimeCode);
}

int CPlayCardSdkApi::MediaGetFileInformation(MediaFileInfo* pInfo) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaGetFileInformation, pInfo);
}

int CPlayCardSdkApi::MediaNextGetFileInformation(MediaFileInfo* pInfo) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextGetFileInformation, pInfo);
}

int CPlayCardSdkApi::MediaSetMosaicRectangles(const MosaicRectangle* pRectangles,
                                              std::uint32_t uiCount) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetMosaicRectangles, pRectangles, uiCount);
}

int CPlayCardSdkApi::MediaNextSetMosaicRectangles(const MosaicRectangle* pRectangles,
                                                  std::uint32_t uiCount) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetMosaicRectangles, pRectangles, uiCount);
}

int CPlayCardSdkApi::MediaSetVolumnShowBarMode(std::uint32_t uiVolumnChannel,
                                               std::uint32_t uiShowMode, os::HWND hWnd) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetVolumnShowBarMode, uiVolumnChannel, uiShowMode, hWnd);
}

int CPlayCardSdkApi::MediaNextSetDemultiplexerNumber(std::uint32_t uiNumber) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetDemultiplexerNumber, uiNumber);
}

int CPlayCardSdkApi::MediaSetDVDSubEnable(std::uint32_t bEnable) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetDVDSubEnable, bEnable);
}

int CPlayCardSdkApi::MediaGetAudioPlaybackVolumn(std::uint32_t* puiLeft, std::uint32_t* puiRight) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaGetAudioPlaybackVolumn, puiLeft, puiRight);
}

int CPlayCardSdkApi::Render0GetVideoFrameBuffer(MediaFrame* pFrame) {
    return VX_CALL(m_pMainFunc, Render0GetVideoFrameBuffer, pFrame);
}

int CPlayCardSdkApi::Render1GetVideoFrameBuffer(MediaFrame* pFrame) {
    return VX_CALL(m_pMainFunc, Render1GetVideoFrameBuffer, pFrame);
}

int CPlayCardSdkApi::Render0RenderOneVideoFrame(MediaFrame frame) {
    return VX_CALL(m_pMainFunc, Render0RenderOneVideoFrame, frame);
}

int CPlayCardSdkApi::Render1RenderOneVideoFrame(MediaFrame frame) {
    return VX_CALL(m_pMainFunc, Render1RenderOneVideoFrame, frame);
}

int CPlayCardSdkApi::Render0GetAudioFrameBuffer(MediaFrame* pFrame) {
    return VX_CALL(m_pMainFunc, Render0GetAudioFrameBuffer, pFrame);
}

int CPlayCardSdkApi::Render1GetAudioFrameBuffer(MediaFrame* pFrame) {
    return VX_CALL(m_pMainFunc, Render1GetAudioFrameBuffer, pFrame);
}

int CPlayCardSdkApi::Render0RenderOneAudioFrame(MediaFrame frame) {
    return VX_CALL(m_pMainFunc, Render0RenderOneAudioFrame, frame);
}

int CPlayCardSdkApi::Render1RenderOneAudioFrame(MediaFrame frame) {
    return VX_CALL(m_pMainFunc, Render1RenderOneAudioFrame, frame);
}

int CPlayCardSdkApi::CaptureDeviceGetVideoFrameBuffer(MediaFrame* pFrame) {
    return VX_CALL(m_pMainFunc, CaptureDeviceGetVideoFrameBuffer, pFrame);
}

int CPlayCardSdkApi::CaptureDeviceRenderOneVideoFrame(MediaFrame frame) {
    return VX_CALL(m_pMainFunc, CaptureDeviceRenderOneVideoFrame, frame);
}

int CPlayCardSdkApi::CaptureDeviceGetAudioFrameBuffer(MediaFrame* pFrame) {
    return VX_CALL(m_pMainFunc, CaptureDeviceGetAudioFrameBuffer, pFrame);
}

int CPlayCardSdkApi::CaptureDeviceRenderOneAudioFrame(MediaFrame frame) {
    return VX_CALL(m_pMainFunc, CaptureDeviceRenderOneAudioFrame, frame);
}

int CPlayCardSdkApi::RecorderOpen(std::uint32_t uiRecordSource, int iChannel, int iUnused,
                                  std::string strFileName) {
    std::string strFileNameCopy = strFileName;
    return VX_CALL(m_pMainFunc, RecorderOpen, uiRecordSource, iChannel, iUnused, strFileNameCopy);
}

int CPlayCardSdkApi::RecorderConfig(std::uint32_t uiUnused, int iChannel,
                                    const RecorderConfiguration* pConfiguration, int iUnused,
                                    std::string strUnused) {
    std::string strUnusedCopy = strUnused;
    return VX_CALL(m_pMainFunc, RecorderConfig, uiUnused, iChannel, pConfiguration, iUnused,
                   strUnusedCopy);
}

int CPlayCardSdkApi::RecorderStart(std::uint32_t uiRecordSource, int iChannel, int iUnused,
                                   std::string strUnused) {
    std::string strUnusedCopy = strUnused;
    return VX_CALL(m_pMainFunc, RecorderStart, uiRecordSource, iChannel, iUnused, strUnusedCopy);
}

int CPlayCardSdkApi::RecorderStop(std::uint32_t uiRecordSource, int iChannel, int iUnused,
                                  std::string strUnused) {
    std::string strUnusedCopy = strUnused;
    return VX_CALL(m_pMainFunc, RecorderStop, uiRecordSource, iChannel, iUnused, strUnusedCopy);
}

int CPlayCardSdkApi::RecorderGetCurrentFileLength(std::uint32_t uiUnused, int iChannel,
                                                  TimeCode* pLength, int iUnused,
                                                  std::string strUnused) {
    std::string strUnusedCopy = strUnused;
    return VX_CALL(m_pMainFunc, RecorderGetCurrentFileLength, uiUnused, iChannel, pLength, iUnused,
                   strUnusedCopy);
}

int CPlayCardSdkApi::RecorderCgEnable(std::uint32_t bEnable) {
    return VX_CALL(m_pMainFunc, RecorderCgEnable, bEnable);
}

int CPlayCardSdkApi::RecorderPlaybackFrameToFile(std::string strFileName) {
    std::string strFileNameCopy = strFileName;
    return VX_CALL(m_pMainFunc, RecorderPlaybackFrameToFile, strFileNameCopy);
}

int CPlayCardSdkApi::RecorderGetOneAudioFrame(int iChannel, MediaFrame* pFrame,
                                              std::uint32_t uiBufferSize) {
    return VX_CALL(m_pMainFunc, RecorderGetOneAudioFrame, iChannel, pFrame, uiBufferSize);
}

int CPlayCardSdkApi::RecorderGetOneVideoFrame(int iChannel, MediaFrame* pFrame,
                                              std::uint32_t uiBufferSize) {
    return VX_CALL(m_pMainFunc, RecorderGetOneVideoFrame, iChannel, pFrame, uiBufferSize);
}

int CPlayCardSdkApi::EnableCgOverlay() {
    return VX_CALL(m_pMainFunc, EnableCgOverlay);
}

int CPlayCardSdkApi::DisableCgOverlay() {
    return VX_CALL(m_pMainFunc, DisableCgOverlay);
}

int CPlayCardSdkApi::CgSetOverlayMode(std::uint32_t uiMode) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CgSetOverlayMode, uiMode);
}

int CPlayCardSdkApi::CgGetOverlayMode(std::uint32_t* puiMode) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CgGetOverlayMode, puiMode);
}

int CPlayCardSdkApi::CgClearScreen() {
    return VX_CALL(m_pMainFunc, CgClearScreen);
}

int CPlayCardSdkApi::CgUpdateOneFrame() {
    CApiLock lock(&m_csCgUpdate);
    return VX_CALL(m_pMainFunc, CgUpdateOneFrame);
}

int CPlayCardSdkApi::CgUpdateOneField() {
    CApiLock lock(&m_csCgUpdate);
    return VX_CALL(m_pMainFunc, CgUpdateOneField);
}

int CPlayCardSdkApi::EnableCGUpdateField() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, EnableCGUpdateField);
}

int CPlayCardSdkApi::DisableCGUpdateField() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, DisableCGUpdateField);
}

int CPlayCardSdkApi::EnableVideoPreviewWindow(std::uint32_t uiWindowNumber) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, EnableVideoPreviewWindow, uiWindowNumber);
}

int CPlayCardSdkApi::DisableVideoPreviewWindow(std::uint32_t uiWindowNumber) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, DisableVideoPreviewWindow, uiWindowNumber);
}

int CPlayCardSdkApi::VideoPreviewWindowSet(std::uint32_t uiWindowNumber, os::HWND hWnd,
                                           std::uint32_t uiX, std::uint32_t uiY,
                                           std::uint32_t uiWidth, std::uint32_t uiHeight) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, VideoPreviewWindowSet, uiWindowNumber, hWnd, uiX, uiY, uiWidth,
                   uiHeight);
}

int CPlayCardSdkApi::EnableShowSafeMargins() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, EnableShowSafeMargins);
}

int CPlayCardSdkApi::DisableShowSafeMargins() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, DisableShowSafeMargins);
}

int CPlayCardSdkApi::EnableCapturedStreamPlayback() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, EnableCapturedStreamPlayback);
}

int CPlayCardSdkApi::DisableCapturedStreamPlayback() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, DisableCapturedStreamPlayback);
}

int CPlayCardSdkApi::CapturedStreamEnablePlaybackDve() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamEnablePlaybackDve);
}

int CPlayCardSdkApi::CapturedStreamDisablePlaybackDve() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamDisablePlaybackDve);
}

int CPlayCardSdkApi::CapturedStreamSetDveDestWindow(std::uint32_t uiX, std::uint32_t uiY,
                                                    std::uint32_t uiWidth, std::uint32_t uiHeight) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetDveDestWindow, uiX, uiY, uiWidth, uiHeight);
}

int CPlayCardSdkApi::CapturedStreamSetDveSourceWindow(std::uint32_t uiX, std::uint32_t uiY,
                                                      std::uint32_t uiWidth,
                                                      std::uint32_t uiHeight) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetDveSourceWindow, uiX, uiY, uiWidth, uiHeight);
}

int CPlayCardSdkApi::CapturedStreamEnableDelay() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamEnableDelay);
}

int CPlayCardSdkApi::CapturedStreamDisableDelay() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamDisableDelay);
}

int CPlayCardSdkApi::CapturedStreamSetDelayTime(std::uint32_t uiSecond, std::uint32_t uiFrame) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetDelayTime, uiSecond, uiFrame);
}

int CPlayCardSdkApi::CapturedStreamSetAudioVolumn(std::uint32_t uiVolumn) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetAudioVolumn, uiVolumn);
}

int CPlayCardSdkApi::CapturedStreamSetAudioLevel(std::uint32_t uiLevel) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetAudioLevel, uiLevel);
}

int CPlayCardSdkApi::CapturedStreamGetAudioLevel(std::uint32_t* puiLevel) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamGetAudioLevel, puiLevel);
}

int CPlayCardSdkApi::CapturedStreamSetAudioChannel(std::uint32_t uiChannel) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetAudioChannel, uiChannel);
}

int CPlayCardSdkApi::CapturedStreamEnableAudioMute() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamEnableAudioMute);
}

int CPlayCardSdkApi::CapturedStreamDisableAudioMute() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamDisableAudioMute);
}

int CPlayCardSdkApi::CapturedStreamEnableAudioVolumnAutoAdjust() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamEnableAudioVolumnAutoAdjust);
}

int CPlayCardSdkApi::CapturedStreamDisableAudioVolumnAutoAdjust() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamDisableAudioVolumnAutoAdjust);
}

int CPlayCardSdkApi::CapturedStreamSetVolumnShowBarMode(std::uint32_t uiVolumnChannel,
                                                        std::uint32_t uiShowMode, os::HWND hWnd) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetVolumnShowBarMode, uiVolumnChannel, uiShowMode,
                   hWnd);
}

int CPlayCardSdkApi::CapturedStreamSetVideoBufferNumber(std::uint32_t uiNumber) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetVideoBufferNumber, uiNumber);
}

int CPlayCardSdkApi::CapturedStreamGetVideoBufferNumber(std::uint32_t* puiNumber) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamGetVideoBufferNumber, puiNumber);
}

int CPlayCardSdkApi::CapturedStreamSetAudioBufferNumber(std::uint32_t uiNumber) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetAudioBufferNumber, uiNumber);
}

int CPlayCardSdkApi::CapturedStreamGetAudioBufferNumber(std::uint32_t* puiNumber) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamGetAudioBufferNumber, puiNumber);
}

int CPlayCardSdkApi::CapturedStreamSetVideoMattingParam(const VideoMattingParam* pParam) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetVideoMattingParam, pParam);
}

int CPlayCardSdkApi::CapturedStreamEnableVideoMatting() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamEnableVideoMatting);
}

int CPlayCardSdkApi::CapturedStreamDisableVideoMatting() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamDisableVideoMatting);
}

int CPlayCardSdkApi::CapturedStreamSetVideoKeyingParam(const float* pfParams) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetVideoKeyingParam, pfParams);
}

int CPlayCardSdkApi::CapturedStreamGetAudioVolumn(std::uint32_t* puiLeft, std::uint32_t* puiRight) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamGetAudioVolumn, puiLeft, puiRight);
}

int CPlayCardSdkApi::SetVideoOverlayMode(std::uint32_t uiMode) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, SetVideoOverlayMode, uiMode);
}

int CPlayCardSdkApi::SetAudioPlayBackMode(std::uint32_t uiMode, std::uint32_t uiSource) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, SetAudioPlayBackMode, uiMode, uiSource);
}

int CPlayCardSdkApi::VideoStreamSetTransformEffect(std::uint32_t uiEffect) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, VideoStreamSetTransformEffect, uiEffect);
}

int CPlayCardSdkApi::VideoStreamSetTransformMode(std::uint32_t uiMode) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, VideoStreamSetTransformMode, uiMode);
}

int CPlayCardSdkApi::VideoStreamSetTransformEffectDuration(int nDuration) {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, VideoStreamSetTransformEffectDuration, nDuration);
}

int CPlayCardSdkApi::VideoStreamTriggerTransform() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, VideoStreamTriggerTransform);
}

int CPlayCardSdkApi::ShowCaptureDevicePropertyPage() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, ShowCaptureDevicePropertyPage);
}

int CPlayCardSdkApi::SetPlayBackWriteCardEnable() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, SetPlayBackWriteCardEnable);
}

int CPlayCardSdkApi::SetPlayBackWriteCardDisable() {
    CApiLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, SetPlayBackWriteCardDisable);
}

int CPlayCardSdkApi::Reserved228() {
    return VX_CALL(m_pMainFunc, Reserved146);
}

int CPlayCardSdkApi::Reserved229() {
    return VX_CALL(m_pMainFunc, Reserved147);
}

int CPlayCardSdkApi::SetVideoSource(std::string strDeviceName, std::uint32_t uiSource) {
    CApiLock lock(&m_csApi);
    if (!CSdkApi::SetBoardVideoSource(0, uiSource)) {
        return 0;
    }
    std::string strDeviceNameCopy = strDeviceName;
    return VX_CALL(m_pMainFunc, SetVideoSource, uiSource, strDeviceNameCopy);
}

int CPlayCardSdkApi::SetCardVideoSource(std::uint32_t uiSource) {
    CApiLock lock(&m_csApi);
    if (!CSdkApi::SetBoardVideoSource(0, uiSource)) {
        return 0;
    }
    return VX_CALL(m_pMainFunc, Reserved207);
}

int CPlayCardSdkApi::SetVideoOutputFormat(std::uint32_t uiFormat) {
    CApiLock lock(&m_csApi);
    if (!CSdkApi::SetBoardVideoOutputSource(0, uiFormat)) {
        return 0;
    }
    return VX_CALL(m_pMainFunc, SetOutputFrameSize, uiFormat);
}

// ---- CVx7000castSdkApi ----

CVx7000castSdkApi::CVx7000castSdkApi(CVx7000castMainFunc* pMainFunc,
                                     CVx7000castBoardSupport* pBoardSupport)
    : CPlayCardSdkApi(pMainFunc, pBoardSupport), m_pMainFunc(pMainFunc),
      m_pBoardSupport(pBoardSupport) {}

CVx7000castSdkApi::~CVx7000castSdkApi() = default;
