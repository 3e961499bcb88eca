// The exports whose operations are not built yet: each runs the frame's checks
// (card number, table entry, the row's argument checks), returns 0 and writes
// the line its row gives with result=0 and the out-values as the caller left
// them. Rows that never log, or log only on success, write nothing.
#include "api/exports/ExportFrame.h"

using namespace vxapi;

extern "C" {

int Tarnel_Vx7kcast_MediaGetStatus([[maybe_unused]] unsigned int* puiStatus,
                                   unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        return kNotBuilt;
    });
}

int Tarnel_Vx7kcast_MediaNextGetStatus([[maybe_unused]] unsigned int* puiStatus,
                                       unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        return kNotBuilt;
    });
}

int Tarnel_Vx7kcast_MediaGetTimeCode([[maybe_unused]] unsigned int* pulTimeCode,
                                     unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        return kNotBuilt;
    });
}

int Tarnel_Vx7kcast_MediaGetFileInformation([[maybe_unused]] MediaFileInformation* pInformation,
                                            unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        return kNotBuilt;
    });
}

int Tarnel_Vx7kcast_MediaNextGetFileInformation([[maybe_unused]] MediaFileInformation* pInformation,
                                                unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        return kNotBuilt;
    });
}

int Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation(
    [[maybe_unused]] const char* szFileName, unsigned int uiPercent,
    [[maybe_unused]] unsigned int* puiError, [[maybe_unused]] MediaFileInformation* pInformation,
    unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        if (uiPercent > kMaxAnalysisPercent) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d result=%d", "Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaGetAudioPlaybackVolumn([[maybe_unused]] unsigned int* puiLeft,
                                                [[maybe_unused]] unsigned int* puiRight,
                                                unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        return kNotBuilt;
    });
}

int Tarnel_Vx7kcast_MediaNextOpen(const char* strFileName, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  strFileName=%s result=%d", "Tarnel_Vx7kcast_MediaNextOpen",
                Int(uiCardNumber), Text(strFileName), result);
        return result;
    });
}

int Tarnel_Vx7kcast_EnableMediaFilePlayback(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_EnableMediaFilePlayback",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_DisableMediaFilePlayback(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_DisableMediaFilePlayback",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaPlay(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaPlay", Int(uiCardNumber),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaPause(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaPause", Int(uiCardNumber),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaStop(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaStop", Int(uiCardNumber),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSwitch(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaSwitch", Int(uiCardNumber),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaEnableAutoSwitch(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaEnableAutoSwitch",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaDisableAutoSwitch(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaDisableAutoSwitch",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaEnableFirstFramePause(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaEnableFirstFramePause",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaDisableFirstFramePause(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaDisableFirstFramePause",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSeek(unsigned int ulInTime, unsigned int ulOutTime,
                              unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d ulInTime=%d ulOutTime=%d result=%d",
                "Tarnel_Vx7kcast_MediaSeek", Int(uiCardNumber), Int(ulInTime), Int(ulOutTime),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSeek(unsigned int ulInTime, unsigned int ulOutTime,
                                  unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d ulInTime=%d ulOutTime=%d result=%d",
                "Tarnel_Vx7kcast_MediaNextSeek", Int(uiCardNumber), Int(ulInTime), Int(ulOutTime),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaPeek([[maybe_unused]] unsigned int* ulInTime,
                              [[maybe_unused]] unsigned int* ulOutTime, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        // Logged only on success.
        return kNotBuilt;
    });
}

int Tarnel_Vx7kcast_MediaNextPeek([[maybe_unused]] unsigned int* ulInTime,
                                  [[maybe_unused]] unsigned int* ulOutTime,
                                  unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        // Logged only on success.
        return kNotBuilt;
    });
}

int Tarnel_Vx7kcast_MediaSetRate(double dRate, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d dRate=%f result=%d", "Tarnel_Vx7kcast_MediaSetRate",
                Int(uiCardNumber), dRate, result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetRate(double dRate, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d dRate=%f result=%d", "Tarnel_Vx7kcast_MediaNextSetRate",
                Int(uiCardNumber), dRate, result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetDemultiplexerNumber(unsigned int uiDemultiplexerNumber,
                                                    unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiDemultiplexerNumber=%d result=%d",
                "Tarnel_Vx7kcast_MediaNextSetDemultiplexerNumber", Int(uiCardNumber),
                Int(uiDemultiplexerNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent([[maybe_unused]] const char* szEventName,
                                                  [[maybe_unused]] void** phEvent,
                                                  unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent([[maybe_unused]] void* hEvent,
                                                unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d ", "Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent",
                Int(uiCardNumber));
        return result;
    });
}

int Tarnel_Vx7kcast_MediaEnablePlaybackDve(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaEnablePlaybackDve",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaDisablePlaybackDve(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaDisablePlaybackDve",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaEnableWindowRatioAutoAdjust(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaEnableWindowRatioAutoAdjust",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaDisableWindowRatioAutoAdjust(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d",
                "Tarnel_Vx7kcast_MediaDisableWindowRatioAutoAdjust", Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetBackgroundPicture([[maybe_unused]] const unsigned int* puiPicture,
                                              unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaSetBackgroundPicture",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetDveDestWindow([[maybe_unused]] unsigned int uiX,
                                          [[maybe_unused]] unsigned int uiY,
                                          [[maybe_unused]] unsigned int uiWidth,
                                          [[maybe_unused]] unsigned int uiHeight,
                                          unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaSetDveDestWindow",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetDveSourceWindow([[maybe_unused]] unsigned int uiX,
                                            [[maybe_unused]] unsigned int uiY,
                                            [[maybe_unused]] unsigned int uiWidth,
                                            [[maybe_unused]] unsigned int uiHeight,
                                            unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaSetDveSourceWindow",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetDveDestWindow([[maybe_unused]] unsigned int uiX,
                                              [[maybe_unused]] unsigned int uiY,
                                              [[maybe_unused]] unsigned int uiWidth,
                                              [[maybe_unused]] unsigned int uiHeight,
                                              unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaNextSetDveDestWindow",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetDveSourceWindow([[maybe_unused]] unsigned int uiX,
                                                [[maybe_unused]] unsigned int uiY,
                                                [[maybe_unused]] unsigned int uiWidth,
                                                [[maybe_unused]] unsigned int uiHeight,
                                                unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaNextSetDveSourceWindow",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetMosaicRectangles([[maybe_unused]] const MosaicRectangle* pRectangles,
                                             [[maybe_unused]] unsigned int uiCount,
                                             unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaSetMosaicRectangles",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetContrast(unsigned int uiContrast, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiContrast=%d result=%d", "Tarnel_Vx7kcast_MediaSetContrast",
                Int(uiCardNumber), Int(uiContrast), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetBrightness(unsigned int uiBrightness, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiBrightness=%d  result=%d",
                "Tarnel_Vx7kcast_MediaSetBrightness", Int(uiCardNumber), Int(uiBrightness), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetHue(unsigned int uiHue, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiHue=%d result=%d", "Tarnel_Vx7kcast_MediaSetHue",
                Int(uiCardNumber), Int(uiHue), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetSaturation(unsigned int uiSaturation, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiSaturation=%d  result=%d",
                "Tarnel_Vx7kcast_MediaSetSaturation", Int(uiCardNumber), Int(uiSaturation), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetContrast(unsigned int uiContrast, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiContrast=%d result=%d",
                "Tarnel_Vx7kcast_MediaNextSetContrast", Int(uiCardNumber), Int(uiContrast), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetBrightness(unsigned int uiBrightness, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiBrightness=%d result=%d",
                "Tarnel_Vx7kcast_MediaNextSetBrightness", Int(uiCardNumber), Int(uiBrightness),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetHue(unsigned int uiHue, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiHue=%d  result=%d", "Tarnel_Vx7kcast_MediaNextSetHue",
                Int(uiCardNumber), Int(uiHue), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetSaturation(unsigned int uiSaturation, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiSaturation=%d result=%d",
                "Tarnel_Vx7kcast_MediaNextSetSaturation", Int(uiCardNumber), Int(uiSaturation),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetDvdAudioIndex(unsigned int uiIndex, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiIndex=%d  result=%d", "Tarnel_Vx7kcast_MediaSetDvdAudioIndex",
                Int(uiCardNumber), Int(uiIndex), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetDvdSubPictureIndex(unsigned int uiIndex, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiIndex=%d result=%d",
                "Tarnel_Vx7kcast_MediaSetDvdSubPictureIndex", Int(uiCardNumber), Int(uiIndex),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetDvdAudioIndex(unsigned int uiIndex, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiIndex%d  result=%d",
                "Tarnel_Vx7kcast_MediaNextSetDvdAudioIndex", Int(uiCardNumber), Int(uiIndex),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetDvdSubPictureIndex(unsigned int uiIndex,
                                                   unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiIndex=%d result=%d",
                "Tarnel_Vx7kcast_MediaNextSetDvdSubPictureIndex", Int(uiCardNumber), Int(uiIndex),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetDVDSubEnable(unsigned int bDvdsub, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d bDvdsub=%d result=%d", "Tarnel_Vx7kcast_MediaSetDVDSubEnable",
                Int(uiCardNumber), Int(bDvdsub), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetAudioVolumn(unsigned int uiAudioVolumn, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiAudioVolumn=%d result=%d",
                "Tarnel_Vx7kcast_MediaSetAudioVolumn", Int(uiCardNumber), Int(uiAudioVolumn),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetAudioVolumn(unsigned int uiAudioVolumn, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiAudioVolumn=%d result=%d",
                "Tarnel_Vx7kcast_MediaNextSetAudioVolumn", Int(uiCardNumber), Int(uiAudioVolumn),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetAudioChannel(unsigned int uiAudioChannel, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiAudioChannel=%d result=%d",
                "Tarnel_Vx7kcast_MediaSetAudioChannel", Int(uiCardNumber), Int(uiAudioChannel),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaNextSetAudioChannel(unsigned int uiAudioChannel,
                                             unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiAudioChannel=%d  result=%d",
                "Tarnel_Vx7kcast_MediaNextSetAudioChannel", Int(uiCardNumber), Int(uiAudioChannel),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaEnableAudioMute(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaEnableAudioMute",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaDisableAudioMute(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaDisableAudioMute",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaEnableAudioVolumnAutoAdjust(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_MediaEnableAudioVolumnAutoAdjust",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaDisableAudioVolumnAutoAdjust(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d",
                "Tarnel_Vx7kcast_MediaDisableAudioVolumnAutoAdjust", Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_MediaSetVolumnShowBarMode(unsigned int uiVolumnChannel, unsigned int uiShowMode,
                                              [[maybe_unused]] uintptr_t hWnd,
                                              unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiVolumnChannel=%d uiShowMode=%d result=%d",
                "Tarnel_Vx7kcast_MediaSetVolumnShowBarMode", Int(uiCardNumber),
                Int(uiVolumnChannel), Int(uiShowMode), result);
        return result;
    });
}

int Tarnel_Vx7kcast_GetDirectShowTimer([[maybe_unused]] uint64_t* pullTime,
                                       unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        return kNotBuilt;
    });
}

} // extern "C"
