#include "engine/IoCardMainFunc.h"

#include <cstring>

CIoCardMainFunc::CIoCardMainFunc(CBoardSupport* pBoardSupport, CDmaManager* pDmaManager)
    : CCardMainFunc(pBoardSupport), m_bResampleAudio(1),
      m_bRawAudio(0), m_anStreamCount{1, 1, 1, 1}, m_pDmaManager(pDmaManager) {
    std::memset(m_astCardBuffer, 0, sizeof(m_astCardBuffer));
}

CIoCardMainFunc::~CIoCardMainFunc() = default;

void CIoCardMainFunc::FillCardBuffers() {
    const std::uint32_t raw = static_cast<std::uint32_t>(m_bRawAudio);
    // The raw layout carries twice the audio words per buffer, which moves
    // the audio playback ring up behind the larger capture ring.
    const std::uint32_t audioBuffer = m_bRawAudio ? 8192 : kAudioCaptureRing0.uiBufferSize;
    const std::uint32_t audioFrame = m_bRawAudio ? 3840 : kAudioCaptureRing0.uiFrameSize;
    const std::uint32_t audioPlaybackBase =
        m_bRawAudio ? 3798016 : kAudioPlaybackRing0.uiBaseAddress;
    for (std::uint32_t ch = 0; ch < 2; ++ch) {
        const std::uint32_t offset = ch * kChannelStrideWords;
        m_astCardBuffer[kVideoCaptureBuffer][ch] = {
            ch, raw, kVideoCaptureRing0.uiBaseAddress + offset, kVideoCaptureRing0.uiBufferSize,
            kVideoCaptureRing0.uiFrameSize};
        m_astCardBuffer[kVideoPlaybackBuffer][ch] = {
            ch, raw, kVideoPlaybackRing0.uiBaseAddress + offset, kVideoPlaybackRing0.uiBufferSize,
            kVideoPlaybackRing0.uiFrameSize};
        m_astCardBuffer[kAudioCaptureBuffer][ch] = {
            ch, raw, kAudioCaptureRing0.uiBaseAddress + offset, audioBuffer, audioFrame};
        m_astCardBuffer[kAudioPlaybackBuffer][ch] = {ch, raw, audioPlaybackBase + offset,
                                                     audioBuffer, audioFrame};
    }
}

int CIoCardMainFunc::Initial(int bFirstProcess, int bFirstLocalOpen) {
    if (!CCardMainFunc::Initial(bFirstProcess, bFirstLocalOpen)) {
        return 0;
    }
    if (bFirstProcess && bFirstLocalOpen) {
        FillCardBuffers();
    }
    return 1;
}
