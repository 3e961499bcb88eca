#include "hardware/chips/NvRam.h"

CNonvolatileRam::CNonvolatileRam(CIicMaster* pIicMaster)
    : m_pIicMaster(pIicMaster), m_ucWriteAddress(0), m_ucReadAddress(0), m_bSimulation(0) {}

void CNonvolatileRam::ReadBoardVersion(std::uint8_t aucVersion[4]) {
    for (int i = 0; i < 4; ++i) {
        aucVersion[i] = 0xFF;
    }
}

CVx4000dxNvRam::CVx4000dxNvRam(CIicMaster* pIicMaster) : CNonvolatileRam(pIicMaster) {
    m_ucWriteAddress = 0xA0;
    m_ucReadAddress = 0xA0;
}
