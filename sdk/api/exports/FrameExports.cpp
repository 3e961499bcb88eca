// The render-channel frame functions: the card's video and audio renderers
// take free buffers of render channel 0 or 1 and hand them back filled. They
// are called from the graphs' streaming threads once per picture or audio
// block, take no SDK lock and write no log line; the engine's queues keep
// them safe beside host calls on the same card. Beside them the card clock
// the renderers stamp their frames by.
#include "api/exports/ExportFrame.h"

#include "api/SdkApi.h"
#include "api/Vx7000castSdkCard.h"

#include <cstdint>

using namespace vxapi;

namespace {

// The card's SDK-API object when the number names a card in the table, else null.
CVx7000castSdkApi* ApiOf(unsigned int uiCardNumber) {
    CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
    return pCard != nullptr ? pCard->m_pSdkApi.get() : nullptr;
}

} // namespace

extern "C" {

int Tarnel_Vx7kcast_Render0GetVideoFrameBuffer(MediaFrame* pFrame, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkApi* pApi = ApiOf(uiCardNumber);
        return pApi != nullptr ? pApi->Render0GetVideoFrameBuffer(pFrame) : 0;
    });
}

int Tarnel_Vx7kcast_Render1GetVideoFrameBuffer(MediaFrame* pFrame, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkApi* pApi = ApiOf(uiCardNumber);
        return pApi != nullptr ? pApi->Render1GetVideoFrameBuffer(pFrame) : 0;
    });
}

int Tarnel_Vx7kcast_Render0RenderOneVideoFrame(MediaFrame frame, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkApi* pApi = ApiOf(uiCardNumber);
        return pApi != nullptr ? pApi->Render0RenderOneVideoFrame(frame) : 0;
    });
}

int Tarnel_Vx7kcast_Render1RenderOneVideoFrame(MediaFrame frame, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkApi* pApi = ApiOf(uiCardNumber);
        return pApi != nullptr ? pApi->Render1RenderOneVideoFrame(frame) : 0;
    });
}

int Tarnel_Vx7kcast_Render0GetAudioFrameBuffer(MediaFrame* pFrame, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkApi* pApi = ApiOf(uiCardNumber);
        return pApi != nullptr ? pApi->Render0GetAudioFrameBuffer(pFrame) : 0;
    });
}

int Tarnel_Vx7kcast_Render1GetAudioFrameBuffer(MediaFrame* pFrame, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkApi* pApi = ApiOf(uiCardNumber);
        return pApi != nullptr ? pApi->Render1GetAudioFrameBuffer(pFrame) : 0;
    });
}

int Tarnel_Vx7kcast_Render0RenderOneAudioFrame(MediaFrame frame, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkApi* pApi = ApiOf(uiCardNumber);
        return pApi != nullptr ? pApi->Render0RenderOneAudioFrame(frame) : 0;
    });
}

int Tarnel_Vx7kcast_Render1RenderOneAudioFrame(MediaFrame frame, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkApi* pApi = ApiOf(uiCardNumber);
        return pApi != nullptr ? pApi->Render1RenderOneAudioFrame(frame) : 0;
    });
}

// The card clock in 100-ns units, the unit of every frame time stamp, read
// under the card-clock lock only: a renderer's streaming thread asking for
// the time never waits for a host call in progress. No log line.
int Tarnel_Vx7kcast_GetDirectShowTimer(uint64_t* pullTime, unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkApi* pApi = ApiOf(uiCardNumber);
        if (pApi == nullptr || pullTime == nullptr) {
            return 0;
        }
        std::uint64_t ullTime = 0;
        if (!pApi->GetDirectShowTimer(&ullTime)) {
            return 0;
        }
        *pullTime = ullTime;
        return 1;
    });
}

} // extern "C"
