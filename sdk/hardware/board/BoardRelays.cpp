// The bypass relays of the four video and the four audio channels, and the
// FPGA's switches.
#include "hardware/board/BoardSupport.h"

#include "hardware/chips/NvRam.h"
#include "hardware/fpga/Fpga.h"

// Relays 0-3 only; mode 1 enables and 0 disables. Any other value fails before the FPGA is
// touched.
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
    // The cache is updated only after the FPGA accepts, so the getters, which read only this
    // cache, return the last mode applied successfully.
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

// piMode must be non-null; only the relay index is checked.
int CBoardSupport::GetVideoRelayMode(std::uint32_t uiRelay, int* piMode) {
    if (uiRelay > 3) {
        return 0;
    }
    *piMode = m_aiVideoRelayMode[uiRelay];
    return 1;
}

int CBoardSupport::GetAudioRelayMode(std::uint32_t uiRelay, int* piMode) {
    if (uiRelay > 3) {
        return 0;
    }
    *piMode = m_aiAudioRelayMode[uiRelay];
    return 1;
}

// ---- the FPGA's switches ----

int CBoardSupport::GetSwitchFlag(int* piValue) {
    return m_pNvRam != nullptr ? m_pNvRam->GetSwitchFlag(piValue) : 0;
}

// The flag is stored only when bPersist is nonzero and a store exists. The result is the FPGA's
// SwitchOn(1) result.
int CBoardSupport::SetSwitchFlag(int iValue, int bPersist) {
    if (bPersist && m_pNvRam != nullptr) {
        m_pNvRam->SetSwitchFlag(iValue);
    }
    // Switch 1 goes on whatever the flag says.
    return m_pFpga->SwitchOn(1);
}

// Indices 0-2 are valid, and any nonzero bOn switches on.
int CBoardSupport::SetSwitch(std::uint32_t uiIndex, int bOn) {
    if (uiIndex > 2) {
        return 0;
    }
    const int index = static_cast<int>(uiIndex);
    return bOn ? m_pFpga->SwitchOn(index) : m_pFpga->SwitchOff(index);
}
