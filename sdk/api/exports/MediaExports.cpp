// Media-file playback on the card's two channels: the current one, whose file
// is on air (Media...), and the next one, whose file stands by (MediaNext...).
// Each function checks the card number and the pointers it needs (0 and no
// line when one is missing), makes its one call under the card's API lock
// (the SDK-API operation of its name), translates between the interface's
// packed time codes and file-information record and the engine's records,
// and writes its row's line. Closing the end-of-file event takes no lock.
#include "api/exports/ExportFrame.h"

#include "api/SdkApi.h"
#include "api/TimeCodePacking.h"
#include "api/Vx7000castSdkCard.h"

#include <cstdint>

using namespace vxapi;

namespace {

CPlayCardSdkApi* Api(CVx7000castSdkCard* pCard) {
    return pCard->m_pSdkApi.get();
}

// 100-ns units per second, for the frame rate of a frame time.
constexpr std::int64_t kTimePerSecond = 10'000'000;

// The nine fields the file-information functions own; nDemultiplexer is the
// analysis's alone and stays as the caller left it.
void FillFileInformation(const MediaFileInfo& info, MediaFileInformation* pInformation) {
    TimeCode length{info.nHours, info.nMinutes, info.nSeconds, info.nFrames};
    pInformation->ulTotalTime = PackTimeCode(length);
    pInformation->nPictureWidth = info.nPictureWidth;
    pInformation->nPictureHeight = info.nPictureHeight;
    // Whole frames per second, truncated (29 for an NTSC frame time).
    pInformation->fFrameRate = info.rtAvgTimePerFrame != 0
                                   ? static_cast<float>(kTimePerSecond / info.rtAvgTimePerFrame)
                                   : 0.0F;
    pInformation->fAvgTimePerFrame = static_cast<float>(info.rtAvgTimePerFrame);
    pInformation->nAudioFormat = info.nAudioFormat;
    pInformation->nVideoFormat = info.nVideoFormat;
    pInformation->nAudioStreams = info.nAudioStreams;
    pInformation->nSubpictureStreams = info.nSubpictureStreams;
}

void ClearFileInformation(MediaFileInformation* pInformation) {
    FillFileInformation(MediaFileInfo{}, pInformation);
}

} // namespace

extern "C" {

int Tarnel_Vx7kcast_MediaGetStatus(unsigned int* puiStatus, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr || puiStatus == nullptr || Api(pCard) == nullptr) {
            return 0;
        }
        return Api(pCard)->MediaGetStatus(puiStatus);
    });
}

int Tarnel_Vx7kcast_MediaNextGetStatus(unsigned int* puiStatus, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr || puiStatus == nullptr || Api(pCard) == nullptr) {
            return 0;
        }
        return Api(pCard)->MediaNextGetStatus(puiStatus);
    });
}

int Tarnel_Vx7kcast_MediaGetTimeCode(unsigned int* pulTimeCode, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr || pulTimeCode == nullptr) {
            return 0;
        }
        TimeCode position{};
        if (Api(pCard) == nullptr || !Api(pCard)->MediaGetTimeCode(&position)) {
            *pulTimeCode = 0;
            return 0;
        }
        *pulTimeCode = PackTimeCode(position);
        return 1;
    });
}

int Tarnel_Vx7kcast_MediaGetFileInformation(MediaFileInformation* pInformation,
                                            unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr || pInformation == nullptr) {
            return 0;
        }
        MediaFileInfo info{};
        if (Api(pCard) == nullptr || !Api(pCard)->MediaGetFileInformation(&info)) {
            ClearFileInformation(pInformation);
            return 0;
        }
        FillFileInformation(info, pInformation);
        return 1;
    });
}

int Tarnel_Vx7kcast_MediaNextGetFileInformation(MediaFileInformation* pInformation,
                                                unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr || pInformation == nullptr) {
            return 0;
        }
        MediaFileInfo info{};
        if (Api(pCard) == nullptr || !Api(pCard)->MediaNextGetFileInformation(&info)) {
            ClearFileInformation(pInformation);
            return 0;
        }
        FillFileInformation(info, pInformation);
        return 1;
    });
}

int Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation(const char* szFileName, unsigned int uiPercent,
                                                    unsigned int* puiError,
                                                    MediaFileInformation* pInformation,
                                                    unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr || uiPercent > kMaxAnalysisPercent || szFileName == nullptr ||
            puiError == nullptr || pInformation == nullptr) {
            return 0;
        }
        MediaFileInfo info{};
        const int result =
            Api(pCard) != nullptr
                ? Api(pCard)->GetAnalyzedMediaFileInformation(szFileName, uiPercent, &info)
                : 0;
        LogLine("%s uiCardNumber=%d result=%d", "Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation",
                Int(uiCardNumber), result);
        if (!result) {
            // A failed analysis is an answer, not a failed call.
            *puiError = 1;
            ClearFileInformation(pInformation);
            return 1;
        }
        *puiError = 0;
        FillFileInformation(info, pInformation);
        pInformation->nDemultiplexer = info.nDemultiplexer;
        return 1;
    });
}

int Tarnel_Vx7kcast_MediaGetAudioPlaybackVolumn(unsigned int* puiLeft, unsigned int* puiRight,
                                                unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr || puiLeft == nullptr || puiRight == nullptr ||
            Api(pCard) == nullptr) {
            return 0;
        }
        return Api(pCard)->MediaGetAudioPlaybackVolumn(puiLeft, puiRight);
    });
}

int Tarnel_Vx7kcast_MediaNextOpen(const char* strFileName, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr || strFileName == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaNextOpen(strFileName) : 0;
        LogLine("%s uiCardNumber=%d  strFileName=%s result=%d", "Tarnel_Vx7kcast_MediaNextOpen",
                Int(uiCardNumber), strFileName, result);
        return result;
    });
}

int Tarnel_Vx7kcast_EnableMediaFilePlayback(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->EnableMediaFilePlayback() : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_EnableMediaFilePlayback",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_DisableMediaFilePlayback(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->DisableMediaFilePlayback() : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_DisableMediaFilePlayback",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaPlay(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaPlay() : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaPlay", Int(uiCardNumber),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaPause(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaPause() : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaPause", Int(uiCardNumber),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaStop(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaStop() : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaStop", Int(uiCardNumber),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSwitch(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaSwitch() : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaSwitch", Int(uiCardNumber),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaEnableAutoSwitch(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaEnableAutoSwitch() : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaEnableAutoSwitch",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaDisableAutoSwitch(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaDisableAutoSwitch() : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaDisableAutoSwitch",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaEnableFirstFramePause(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaEnableFirstFramePause() : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaEnableFirstFramePause",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaDisableFirstFramePause(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaDisableFirstFramePause() : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaDisableFirstFramePause",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSeek(unsigned int ulInTime, unsigned int ulOutTime,
                              unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const TimeCode in = UnpackTimeCode(ulInTime);
        const TimeCode out = UnpackTimeCode(ulOutTime);
        const int result =
            Api(pCard) != nullptr
                ? Api(pCard)->MediaSeek(in.nHours, in.nMinutes, in.nSeconds, in.nFrames, out.nHours,
                                        out.nMinutes, out.nSeconds, out.nFrames)
                : 0;
        LogLine("%s uiCardNumber=%d ulInTime=%d ulOutTime=%d result=%d",
                "Tarnel_Vx7kcast_MediaSeek", Int(uiCardNumber), Int(ulInTime), Int(ulOutTime),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSeek(unsigned int ulInTime, unsigned int ulOutTime,
                                  unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const TimeCode in = UnpackTimeCode(ulInTime);
        const TimeCode out = UnpackTimeCode(ulOutTime);
        const int result =
            Api(pCard) != nullptr
                ? Api(pCard)->MediaNextSeek(in.nHours, in.nMinutes, in.nSeconds, in.nFrames,
                                            out.nHours, out.nMinutes, out.nSeconds, out.nFrames)
                : 0;
        LogLine("%s uiCardNumber=%d ulInTime=%d ulOutTime=%d result=%d",
                "Tarnel_Vx7kcast_MediaNextSeek", Int(uiCardNumber), Int(ulInTime), Int(ulOutTime),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaPeek(unsigned int* ulInTime, unsigned int* ulOutTime,
                              unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr || ulInTime == nullptr || ulOutTime == nullptr) {
            return 0;
        }
        TimeCode in{};
        TimeCode out{};
        if (Api(pCard) == nullptr || !Api(pCard)->MediaPeek(&in, &out)) {
            *ulInTime = 0;
            *ulOutTime = 0;
            return 0;
        }
        *ulInTime = PackTimeCode(in);
        *ulOutTime = PackTimeCode(out);
        LogLine("%s uiCardNumber=%d ulInTime=%d ulOutTime=%d ", "Tarnel_Vx7kcast_MediaPeek",
                Int(uiCardNumber), Int(*ulInTime), Int(*ulOutTime));
        return 1;
    });
}

int Tarnel_Vx7kcast_MediaNextPeek(unsigned int* ulInTime, unsigned int* ulOutTime,
                                  unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr || ulInTime == nullptr || ulOutTime == nullptr) {
            return 0;
        }
        TimeCode in{};
        TimeCode out{};
        if (Api(pCard) == nullptr || !Api(pCard)->MediaNextPeek(&in, &out)) {
            *ulInTime = 0;
            *ulOutTime = 0;
            return 0;
        }
        *ulInTime = PackTimeCode(in);
        *ulOutTime = PackTimeCode(out);
        LogLine("%s uiCardNumber=%d ulInTime=%d ulOutTime=%d", "Tarnel_Vx7kcast_MediaNextPeek",
                Int(uiCardNumber), Int(*ulInTime), Int(*ulOutTime));
        return 1;
    });
}

int Tarnel_Vx7kcast_MediaSetRate(double dRate, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaSetRate(dRate) : 0;
        LogLine("%s uiCardNumber=%d dRate=%f result=%d", "Tarnel_Vx7kcast_MediaSetRate",
                Int(uiCardNumber), dRate, result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetRate(double dRate, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaNextSetRate(dRate) : 0;
        LogLine("%s uiCardNumber=%d dRate=%f result=%d", "Tarnel_Vx7kcast_MediaNextSetRate",
                Int(uiCardNumber), dRate, result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetDemultiplexerNumber(unsigned int uiDemultiplexerNumber,
                                                    unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr
                               ? Api(pCard)->MediaNextSetDemultiplexerNumber(uiDemultiplexerNumber)
                               : 0;
        LogLine("%s uiCardNumber=%d uiDemultiplexerNumber=%d result=%d",
                "Tarnel_Vx7kcast_MediaNextSetDemultiplexerNumber", Int(uiCardNumber),
                Int(uiDemultiplexerNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent(const char* szEventName, void** phEvent,
                                                  unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr || phEvent == nullptr) {
            return 0;
        }
        os::HANDLE hEvent = nullptr;
        const int result = Api(pCard) != nullptr
                               ? Api(pCard)->InitialEndOfFilePlaybackEvent(szEventName, &hEvent)
                               : 0;
        if (result) {
            *phEvent = hEvent;
        }
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent(void* hEvent, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        // Closing is the host's last word on the handle: whatever the close
        // gave (a handle closed before, say), the call succeeds.
        if (Api(pCard) != nullptr) {
            Api(pCard)->CloseEndOfFilePlaybackEvent(static_cast<os::HANDLE>(hEvent));
        }
        LogLine("%s uiCardNumber=%d ", "Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent",
                Int(uiCardNumber));
        return 1;
    });
}

int Tarnel_Vx7kcast_MediaEnablePlaybackDve(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaEnablePlaybackDve() : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaEnablePlaybackDve",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaDisablePlaybackDve(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaDisablePlaybackDve() : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaDisablePlaybackDve",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaEnableWindowRatioAutoAdjust(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr ? Api(pCard)->MediaEnableWindowRatioAutoAdjust() : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaEnableWindowRatioAutoAdjust",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaDisableWindowRatioAutoAdjust(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr ? Api(pCard)->MediaDisableWindowRatioAutoAdjust() : 0;
        LogLine("%s uiCardNumber=%d  result=%d",
                "Tarnel_Vx7kcast_MediaDisableWindowRatioAutoAdjust", Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetBackgroundPicture(const unsigned int* puiPicture,
                                              unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr || puiPicture == nullptr) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr ? Api(pCard)->MediaSetBackgroundPicture(puiPicture) : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaSetBackgroundPicture",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetDveDestWindow(unsigned int uiX, unsigned int uiY, unsigned int uiWidth,
                                          unsigned int uiHeight, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr
                               ? Api(pCard)->MediaSetDveDestWindow(uiX, uiY, uiWidth, uiHeight)
                               : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaSetDveDestWindow",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetDveSourceWindow(unsigned int uiX, unsigned int uiY,
                                            unsigned int uiWidth, unsigned int uiHeight,
                                            unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr
                               ? Api(pCard)->MediaSetDveSourceWindow(uiX, uiY, uiWidth, uiHeight)
                               : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaSetDveSourceWindow",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetDveDestWindow(unsigned int uiX, unsigned int uiY,
                                              unsigned int uiWidth, unsigned int uiHeight,
                                              unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr
                               ? Api(pCard)->MediaNextSetDveDestWindow(uiX, uiY, uiWidth, uiHeight)
                               : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaNextSetDveDestWindow",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetDveSourceWindow(unsigned int uiX, unsigned int uiY,
                                                unsigned int uiWidth, unsigned int uiHeight,
                                                unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr
                ? Api(pCard)->MediaNextSetDveSourceWindow(uiX, uiY, uiWidth, uiHeight)
                : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaNextSetDveSourceWindow",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetMosaicRectangles(const MosaicRectangle* pRectangles,
                                             unsigned int uiCount, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        // The array is read only when there are areas: a count of 0 clears.
        if (pCard == nullptr || (uiCount != 0 && pRectangles == nullptr)) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr ? Api(pCard)->MediaSetMosaicRectangles(pRectangles, uiCount) : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaSetMosaicRectangles",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetContrast(unsigned int uiContrast, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaSetContrast(uiContrast) : 0;
        LogLine("%s uiCardNumber=%d uiContrast=%d result=%d", "Tarnel_Vx7kcast_MediaSetContrast",
                Int(uiCardNumber), Int(uiContrast), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetBrightness(unsigned int uiBrightness, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaSetBrightness(uiBrightness) : 0;
        LogLine("%s uiCardNumber=%d uiBrightness=%d  result=%d",
                "Tarnel_Vx7kcast_MediaSetBrightness", Int(uiCardNumber), Int(uiBrightness), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetHue(unsigned int uiHue, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaSetHue(uiHue) : 0;
        LogLine("%s uiCardNumber=%d uiHue=%d result=%d", "Tarnel_Vx7kcast_MediaSetHue",
                Int(uiCardNumber), Int(uiHue), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetSaturation(unsigned int uiSaturation, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaSetSaturation(uiSaturation) : 0;
        LogLine("%s uiCardNumber=%d uiSaturation=%d  result=%d",
                "Tarnel_Vx7kcast_MediaSetSaturation", Int(uiCardNumber), Int(uiSaturation), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetContrast(unsigned int uiContrast, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaNextSetContrast(uiContrast) : 0;
        LogLine("%s uiCardNumber=%d uiContrast=%d result=%d",
                "Tarnel_Vx7kcast_MediaNextSetContrast", Int(uiCardNumber), Int(uiContrast), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetBrightness(unsigned int uiBrightness, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr ? Api(pCard)->MediaNextSetBrightness(uiBrightness) : 0;
        LogLine("%s uiCardNumber=%d uiBrightness=%d result=%d",
                "Tarnel_Vx7kcast_MediaNextSetBrightness", Int(uiCardNumber), Int(uiBrightness),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetHue(unsigned int uiHue, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaNextSetHue(uiHue) : 0;
        LogLine("%s uiCardNumber=%d uiHue=%d  result=%d", "Tarnel_Vx7kcast_MediaNextSetHue",
                Int(uiCardNumber), Int(uiHue), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetSaturation(unsigned int uiSaturation, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr ? Api(pCard)->MediaNextSetSaturation(uiSaturation) : 0;
        LogLine("%s uiCardNumber=%d uiSaturation=%d result=%d",
                "Tarnel_Vx7kcast_MediaNextSetSaturation", Int(uiCardNumber), Int(uiSaturation),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetDvdAudioIndex(unsigned int uiIndex, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaSetDvdAudioIndex(uiIndex) : 0;
        LogLine("%s uiCardNumber=%d uiIndex=%d  result=%d", "Tarnel_Vx7kcast_MediaSetDvdAudioIndex",
                Int(uiCardNumber), Int(uiIndex), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetDvdSubPictureIndex(unsigned int uiIndex, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr ? Api(pCard)->MediaSetDvdSubPictureIndex(uiIndex) : 0;
        LogLine("%s uiCardNumber=%d uiIndex=%d result=%d",
                "Tarnel_Vx7kcast_MediaSetDvdSubPictureIndex", Int(uiCardNumber), Int(uiIndex),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetDvdAudioIndex(unsigned int uiIndex, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr ? Api(pCard)->MediaNextSetDvdAudioIndex(uiIndex) : 0;
        LogLine("%s uiCardNumber=%d uiIndex%d  result=%d",
                "Tarnel_Vx7kcast_MediaNextSetDvdAudioIndex", Int(uiCardNumber), Int(uiIndex),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetDvdSubPictureIndex(unsigned int uiIndex,
                                                   unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr ? Api(pCard)->MediaNextSetDvdSubPictureIndex(uiIndex) : 0;
        LogLine("%s uiCardNumber=%d uiIndex=%d result=%d",
                "Tarnel_Vx7kcast_MediaNextSetDvdSubPictureIndex", Int(uiCardNumber), Int(uiIndex),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetDVDSubEnable(unsigned int bDvdsub, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaSetDVDSubEnable(bDvdsub) : 0;
        LogLine("%s uiCardNumber=%d bDvdsub=%d result=%d", "Tarnel_Vx7kcast_MediaSetDVDSubEnable",
                Int(uiCardNumber), Int(bDvdsub), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetAudioVolumn(unsigned int uiAudioVolumn, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr ? Api(pCard)->MediaSetAudioVolumn(uiAudioVolumn) : 0;
        LogLine("%s uiCardNumber=%d uiAudioVolumn=%d result=%d",
                "Tarnel_Vx7kcast_MediaSetAudioVolumn", Int(uiCardNumber), Int(uiAudioVolumn),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetAudioVolumn(unsigned int uiAudioVolumn, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr ? Api(pCard)->MediaNextSetAudioVolumn(uiAudioVolumn) : 0;
        LogLine("%s uiCardNumber=%d uiAudioVolumn=%d result=%d",
                "Tarnel_Vx7kcast_MediaNextSetAudioVolumn", Int(uiCardNumber), Int(uiAudioVolumn),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetAudioChannel(unsigned int uiAudioChannel, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr ? Api(pCard)->MediaSetAudioChannel(uiAudioChannel) : 0;
        LogLine("%s uiCardNumber=%d uiAudioChannel=%d result=%d",
                "Tarnel_Vx7kcast_MediaSetAudioChannel", Int(uiCardNumber), Int(uiAudioChannel),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetAudioChannel(unsigned int uiAudioChannel,
                                             unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr ? Api(pCard)->MediaNextSetAudioChannel(uiAudioChannel) : 0;
        LogLine("%s uiCardNumber=%d uiAudioChannel=%d  result=%d",
                "Tarnel_Vx7kcast_MediaNextSetAudioChannel", Int(uiCardNumber), Int(uiAudioChannel),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaEnableAudioMute(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaEnableAudioMute() : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaEnableAudioMute",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaDisableAudioMute(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->MediaDisableAudioMute() : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaDisableAudioMute",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaEnableAudioVolumnAutoAdjust(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr ? Api(pCard)->MediaEnableAudioVolumnAutoAdjust() : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaEnableAudioVolumnAutoAdjust",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaDisableAudioVolumnAutoAdjust(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr ? Api(pCard)->MediaDisableAudioVolumnAutoAdjust() : 0;
        LogLine("%s uiCardNumber=%d  result=%d",
                "Tarnel_Vx7kcast_MediaDisableAudioVolumnAutoAdjust", Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetVolumnShowBarMode(unsigned int uiVolumnChannel, unsigned int uiShowMode,
                                              uintptr_t hWnd, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr
                               ? Api(pCard)->MediaSetVolumnShowBarMode(
                                     uiVolumnChannel, uiShowMode, reinterpret_cast<os::HWND>(hWnd))
                               : 0;
        LogLine("%s uiCardNumber=%d uiVolumnChannel=%d uiShowMode=%d result=%d",
                "Tarnel_Vx7kcast_MediaSetVolumnShowBarMode", Int(uiCardNumber),
                Int(uiVolumnChannel), Int(uiShowMode), result);
        return result;
    });
}

} // extern "C"
