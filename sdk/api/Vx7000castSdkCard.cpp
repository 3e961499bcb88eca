/*
 * Builds and tears down the engine main function and the SDK-API object of one card over the board
 * support and DMA manager that the hardware card class holds. BuildEngineObjects creates the main
 * function first, sets its audio, encoder and player settings and its ring-0 buffer entries, and
 * then creates the SDK-API object over it. DeleteEngineObjects destroys the two in the reverse
 * order.
 */
#include "api/Vx7000castSdkCard.h"

#include "api/SdkApi.h"
#include "engine/CardBuffer.h"
#include "engine/Vx7000castMainFunc.h"
#include "hardware/board/BoardSupport.h"
#include "media/FFmpegEncoderPro.h"
#include "media/MediaPlayer.h"

CVx7000castSdkCard::CVx7000castSdkCard(std::uint32_t uiCardNumber)
    : CVx7000castCard(uiCardNumber), m_fnMediaPlayerFactory(&CreateMediaPlayer) {}

CVx7000castSdkCard::~CVx7000castSdkCard() {
    DeleteObjects();
}

ICardMainFunc* CVx7000castSdkCard::BuildEngineObjects() {
    m_pCardMainFunc = std::make_unique<CVx7000castMainFunc>(
        static_cast<int>(m_uiCardNumber), m_pCardBoardSupport.get(), m_pDmaManager.get());
    m_pCardMainFunc->m_strCardName = m_strCardName;
    // This card family moves audio blocks at 48 kHz as they are.
    m_pCardMainFunc->m_bResampleAudio = 0;
    // The engine's recorder writes MPEG-2 program streams with this encoder.
    m_pCardMainFunc->m_pfnCreateEncoder = CreateFFmpegEncoder;
    // The card's play channels: the controller of the media layer.
    m_pCardMainFunc->m_fnCreateMediaPlayer = m_fnMediaPlayerFactory;
    // Copies only the four address fields into entry 0 of each buffer kind; the entry's other
    // fields and the other entries keep their values.
    auto setRing0 = [this](int kind, const stCardBuffer& ring) {
        stCardBuffer& entry = m_pCardMainFunc->m_astCardBuffer[kind][0];
        entry.uiChannel = ring.uiChannel;
        entry.uiBaseAddress = ring.uiBaseAddress;
        entry.uiBufferSize = ring.uiBufferSize;
        entry.uiFrameSize = ring.uiFrameSize;
    };
    setRing0(kAudioCaptureBuffer, kAudioCaptureRing0);
    setRing0(kAudioPlaybackBuffer, kAudioPlaybackRing0);
    setRing0(kVideoCaptureBuffer, kVideoCaptureRing0);
    setRing0(kVideoPlaybackBuffer, kVideoPlaybackRing0);

    m_pSdkApi =
        std::make_unique<CVx7000castSdkApi>(m_pCardMainFunc.get(), m_pCardBoardSupport.get());
    return m_pCardMainFunc.get();
}

void CVx7000castSdkCard::DeleteEngineObjects() {
    // The SDK-API object was given a pointer to the main function, so it is destroyed first.
    m_pSdkApi.reset();
    m_pCardMainFunc.reset();
}
