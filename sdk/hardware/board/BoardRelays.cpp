// The bypass relays of the four video and the four audio channels.
#include "hardware/board/BoardSupport.h"

#include "hardware/fpga/Fpga.h"

int CBoardSupport::SetVideoRelayMode(std::uint32_t uiRelay, int iMode) {
    if (uiRelay > 3 || (iMode != 0 && iMode != 1)) {
        return 0;
    }
    const int channel = static_cast<int>(uiRelay);
    const int r =
        iMode == 1 ? m_pFpga->EnableVideoRelay(channel) : m_pFpga->DisableVideoRelay(channel);
    if (!r) {
        return 0;
    }
    m_aiVideoRelayMode[uiRelay] = iMode;
    return 1;
}

int CBoardSupport::SetAudioRelayMode(std::uint32_t uiRelay, int iMode) {
    if (uiRelay > 3 || (iMode != 0 && iMode != 1)) {
        return 0;
    }
    const int channel = static_cast<int>(uiRelay);
    const int r =
        iMode == 1 ? m_pFpga->EnableAudioRelay(channel) : m_pFpga->DisableAudioRelay(channel);
    if (!r) {
        return 0;
    }
    m_aiAudioRelayMode[uiRelay] = iMode;
    return 1;
}
