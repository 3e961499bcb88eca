// The settings load at the card open, the factory defaults, the PCI device
// reset and the status registers the status server reads.
#include "hardware/board/BoardSupport.h"

#include "hardware/base/LogFile.h"
#include "hardware/fpga/Fpga.h"
#include "hardware/pci/PciBridge.h"

namespace {

// One setting: read from the store through the board's getter, applied
// through its setter. A setting the store did not deliver is skipped (its
// setter would apply whatever the variable held) and logged.
template <class Get, class Set> void Apply(const char* pszName, Get get, Set set) {
    int v = 0;
    if (!get(&v)) {
        theLogFile.WriteLog("LoadSettings: %s not read, skipped", pszName);
        return;
    }
    set(v);
}

} // namespace

// ---- generic level ----

int CBoardSupport::LoadSettings() {
    // The standard, sources, phases and picture controls join this sequence
    // with their setters.
    return 1;
}

int CBoardSupport::RestoreDefault() {
    return 1;
}

int CBoardSupport::ResetPciDevice() {
    return m_pPciBridge->ResetDevice();
}

// ---- I/O-card level ----

int CIoCardBoardSupport::RestoreDefault() {
    SetSyncSource(128); // free run
    return 1;
}

// ---- card family ----

int CVx7000dxBoardSupport::LoadSettings() {
    // The I/O-card level's own sequence is not used.
    return CBoardSupport::LoadSettings();
}

int CVx7000dxBoardSupport::RestoreDefault() {
    return CIoCardBoardSupport::RestoreDefault();
}

int CVx7000dxBoardSupport::GetStatusRegister364(std::uint32_t* puiValue) {
    if (m_pDxFpga == nullptr) {
        return 0;
    }
    m_pDxFpga->ReadRegister364(puiValue);
    return 1;
}

int CVx7000dxBoardSupport::GetStatusRegister20(std::uint32_t* puiValue) {
    if (m_pDxFpga == nullptr) {
        return 0;
    }
    m_pDxFpga->ReadRegister20Alt(puiValue);
    return 1;
}
