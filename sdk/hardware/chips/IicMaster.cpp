#include "hardware/chips/IicMaster.h"

CIicMasterPro::CIicMasterPro(CFpga* pFpga, CGlobalVars* pGlobalVars)
    : m_bUseEngine(0), m_pFpga(pFpga), m_pGlobalVars(pGlobalVars) {}

CVx7000dxIicMaster::CVx7000dxIicMaster(CFpga* pFpga, CGlobalVars* pGlobalVars)
    : CIicMasterPro(pFpga, pGlobalVars), m_pCardGlobalVars(pGlobalVars) {}
