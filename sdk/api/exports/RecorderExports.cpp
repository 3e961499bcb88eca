// The recorder: configure, open, start and stop a recording of the card's
// input or output, its elapsed length, the CG choice, and the frame reads the
// push sources take recorded material with. No SDK lock: a host drives one
// card's recorder from one thread; the reads come from the readers' threads.
#include "api/exports/ExportRows.h"

using namespace vxapi;

namespace {

// The one recorder channel the exported interface reaches.
constexpr int kRecorderChannel = 0;

} // namespace

int Tarnel_Vx7kcast_RecorderGetOneVideoFrame(MediaFrame* pFrame, unsigned int uiBufferSize,
                                             unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.RecorderGetOneVideoFrame(kRecorderChannel, pFrame, uiBufferSize);
    });
}

int Tarnel_Vx7kcast_RecorderGetOneAudioFrame(MediaFrame* pFrame, unsigned int uiBufferSize,
                                             unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.RecorderGetOneAudioFrame(kRecorderChannel, pFrame, uiBufferSize);
    });
}

// A missing file name gives 0 with the line.
int Tarnel_Vx7kcast_RecorderOpen(const char* szFileName, unsigned int uiRecordSource,
                                 unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d szFileName=%s uiRecordSource=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            return szFileName != nullptr
                       ? api.RecorderOpen(uiRecordSource, kRecorderChannel, 1, szFileName)
                       : 0;
        },
        szFileName, uiRecordSource);
}

int Tarnel_Vx7kcast_RecorderConfig(const RecorderConfiguration* pConfiguration,
                                   unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.RecorderConfig(0, kRecorderChannel, pConfiguration, 1, "");
    });
}

int Tarnel_Vx7kcast_RecorderStart(unsigned int uiRecordSource, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiRecordSource=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            return api.RecorderStart(uiRecordSource, kRecorderChannel, 1, "");
        },
        uiRecordSource);
}

int Tarnel_Vx7kcast_RecorderStop(unsigned int uiRecordSource, unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.RecorderStop(uiRecordSource, kRecorderChannel, 1, "");
    });
}

int Tarnel_Vx7kcast_RecorderCgEnable(unsigned int bCgEnable, unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [&](CVx7000castSdkApi& api) { return api.RecorderCgEnable(bCgEnable); });
}

int Tarnel_Vx7kcast_RecorderGetCurrentFileLength(TimeCode* pLength, unsigned int uiCardNumber) {
    return SilentRow(uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.RecorderGetCurrentFileLength(0, 0, pLength, 1, "");
    });
}

// A missing file name gives 0 with the line.
int Tarnel_Vx7kcast_RecorderPlaybackFrameToFile(const char* szFileName, unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return szFileName != nullptr ? api.RecorderPlaybackFrameToFile(szFileName) : 0;
    });
}
