#include "hardware/fpga/FpgaConfig.h"

int CAlteraFpgaAsConfig::ReconfigureFpga() {
    return 0;
}

CVx4000dxFpgaConfig::CVx4000dxFpgaConfig(int iCardIndex, CPciBridge* pPciBridge)
    : m_iCardIndex(iCardIndex), m_pPciBridge(pPciBridge) {}
