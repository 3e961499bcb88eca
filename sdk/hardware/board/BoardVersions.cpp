// The card's identity and versions, and the FPGA reload from its
// configuration device.
#include "hardware/board/BoardSupport.h"

#include "hardware/chips/NvRam.h"
#include "hardware/fpga/Fpga.h"
#include "hardware/fpga/FpgaConfig.h"
#include "hardware/pci/PciBridge.h"

int CBoardSupport::GetDriverVersion(std::uint32_t* puiVersion) {
    int v = 0;
    if (!m_pPciBridge->GetDriverVersion(&v)) {
        return 0;
    }
    m_uiDriverVersion = static_cast<std::uint32_t>(v);
    *puiVersion = m_uiDriverVersion;
    return 1;
}

int CBoardSupport::GetBoardVersion(std::uint32_t* puiVersion) {
    std::uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (m_pNvRam != nullptr) {
        m_pNvRam->ReadBoardVersion(bytes);
    }
    std::uint32_t v =
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    // A blank EEPROM (or a failed read) keeps the version this object has.
    if (v == 0xFFFFFFFF) {
        v = m_uiBoardVersion;
    }
    m_uiBoardVersion = v;
    *puiVersion = v;
    return 1;
}

int CBoardSupport::GetHostChipset(std::uint32_t* puiClass) {
    int c = 0;
    if (!m_pPciBridge->GetHostChipsetClass(&c)) {
        return 0;
    }
    m_uiHostChipset = static_cast<std::uint32_t>(c);
    *puiClass = m_uiHostChipset;
    return 1;
}

int CBoardSupport::GetFpgaVersion(std::uint32_t* puiVersion) {
    std::uint32_t v = 0;
    if (!m_pFpga->GetFpgaVersion(&v)) {
        return 0;
    }
    m_uiFpgaVersion = v;
    *puiVersion = v;
    return 1;
}

int CBoardSupport::ReloadFpga() {
    return m_pFpgaConfig->ReconfigureFpga();
}
