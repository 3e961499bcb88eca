// What the playout engine reads of the card beside the FPGA forwarders: the
// card memory window, the video standard, and the stored audio levels.
#include "hardware/board/BoardSupport.h"

int CBoardSupport::GetCardMemoryAddress(void** ppAddress) {
    if (ppAddress == nullptr) {
        return 0;
    }
    *ppAddress = m_bSimulation ? nullptr : m_pCardMemory;
    return 1;
}

int CBoardSupport::GetVideoMode(std::uint32_t* puiMode) {
    if (puiMode == nullptr) {
        return 0;
    }
    if (m_bSimulation) {
        *puiMode = 1;
        return 1;
    }
    *puiMode = m_iVideoStandard == 0 ? 0 : 1;
    return 1;
}

// The settings store keeps no audio levels: every call fails without
// touching the caller's value.
int CIoCardBoardSupport::SaveMediaAudioLevel(std::uint32_t) {
    return 0;
}
int CIoCardBoardSupport::SaveCapturedAudioLevel(std::uint32_t) {
    return 0;
}
int CIoCardBoardSupport::LoadMediaAudioLevel(std::uint32_t*) {
    return 0;
}
int CIoCardBoardSupport::LoadCapturedAudioLevel(std::uint32_t*) {
    return 0;
}
