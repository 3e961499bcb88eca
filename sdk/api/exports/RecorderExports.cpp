// The recorder: configure, open, start and stop a recording of the card's
// input or output, its elapsed length, the CG choice, and the frame reads the
// push sources take recorded material with. No SDK lock: a host drives one
// card's recorder from one thread; the reads come from the readers' threads.
#include "api/exports/ExportFrame.h"

#include "api/SdkApi.h"
#include "api/Vx7000castSdkCard.h"

using namespace vxapi;

namespace {

// The one recorder channel the exported interface reaches.
constexpr int kRecorderChannel = 0;

CPlayCardSdkApi* Api(CVx7000castSdkCard* pCard) {
    return pCard->m_pSdkApi.get();
}

} // namespace

int Tarnel_Vx7kcast_RecorderGetOneVideoFrame(MediaFrame* pFrame, unsigned int uiBufferSize,
                                             unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr
                ? Api(pCard)->RecorderGetOneVideoFrame(kRecorderChannel, pFrame, uiBufferSize)
                : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_RecorderGetOneVideoFrame",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_RecorderGetOneAudioFrame(MediaFrame* pFrame, unsigned int uiBufferSize,
                                             unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result =
            Api(pCard) != nullptr
                ? Api(pCard)->RecorderGetOneAudioFrame(kRecorderChannel, pFrame, uiBufferSize)
                : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_RecorderGetOneAudioFrame",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_RecorderOpen(const char* szFileName, unsigned int uiRecordSource,
                                 unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        int result = 0;
        if (szFileName != nullptr && Api(pCard) != nullptr) {
            result = Api(pCard)->RecorderOpen(uiRecordSource, kRecorderChannel, 1, szFileName);
        }
        LogLine("%s uiCardNumber=%d szFileName=%s uiRecordSource=%d result=%d",
                "Tarnel_Vx7kcast_RecorderOpen", Int(uiCardNumber), Text(szFileName),
                Int(uiRecordSource), result);
        return result;
    });
}

int Tarnel_Vx7kcast_RecorderConfig(const RecorderConfiguration* pConfiguration,
                                   unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->RecorderConfig(0, kRecorderChannel,
                                                                              pConfiguration, 1, "")
                                                 : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_RecorderConfig",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_RecorderStart(unsigned int uiRecordSource, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr
                               ? Api(pCard)->RecorderStart(uiRecordSource, kRecorderChannel, 1, "")
                               : 0;
        LogLine("%s uiCardNumber=%d uiRecordSource=%d result=%d", "Tarnel_Vx7kcast_RecorderStart",
                Int(uiCardNumber), Int(uiRecordSource), result);
        return result;
    });
}

int Tarnel_Vx7kcast_RecorderStop(unsigned int uiRecordSource, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr
                               ? Api(pCard)->RecorderStop(uiRecordSource, kRecorderChannel, 1, "")
                               : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_RecorderStop", Int(uiCardNumber),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_RecorderCgEnable(unsigned int bCgEnable, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Api(pCard) != nullptr ? Api(pCard)->RecorderCgEnable(bCgEnable) : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_RecorderCgEnable",
                Int(uiCardNumber), result);
        return result;
    });
}

int Tarnel_Vx7kcast_RecorderGetCurrentFileLength(TimeCode* pLength, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr || Api(pCard) == nullptr) {
            return 0;
        }
        return Api(pCard)->RecorderGetCurrentFileLength(0, 0, pLength, 1, "");
    });
}

int Tarnel_Vx7kcast_RecorderPlaybackFrameToFile(const char* szFileName, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = szFileName != nullptr && Api(pCard) != nullptr
                               ? Api(pCard)->RecorderPlaybackFrameToFile(szFileName)
                               : 0;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_RecorderPlaybackFrameToFile",
                Int(uiCardNumber), result);
        return result;
    });
}
