// What the playout engine reads of the card beside the FPGA forwarders: the
// card memory window and the video standard.
#include "hardware/board/BoardSupport.h"

#include "hardware/chips/NvRam.h"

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
    int mode = 1;
    if (m_pNvRam == nullptr || !m_pNvRam->GetVideoMode(&mode)) {
        return 0;
    }
    *puiMode = mode != 0 ? 1 : 0;
    return 1;
}
