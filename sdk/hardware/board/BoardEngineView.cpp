// What the playout engine reads of the card beside the FPGA forwarders: the
// card memory window and the video standard.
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
