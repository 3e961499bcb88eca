// The card's I2C master: every chip driver and the EEPROM store reach the
// card's I2C bus through it, serialised across processes by the card's two
// I2C mutexes. The card family's master drives the FPGA's I2C engine.
#pragma once

class CFpga;
class CGlobalVars;

class CIicMaster {
public:
    CIicMaster() = default;
    virtual ~CIicMaster() = default;
    CIicMaster(const CIicMaster&) = delete;
    CIicMaster& operator=(const CIicMaster&) = delete;
};

class CIicMasterPro : public CIicMaster {
public:
    // Keeps the FPGA and the global variables (which hold the I2C mutexes); not owned.
    CIicMasterPro(CFpga* pFpga, CGlobalVars* pGlobalVars);

    int m_bUseEngine; // 0: bit-banged pins, otherwise the FPGA's I2C engine
    CFpga* m_pFpga;
    CGlobalVars* m_pGlobalVars;
};

class CVx7000dxIicMaster : public CIicMasterPro {
public:
    CVx7000dxIicMaster(CFpga* pFpga, CGlobalVars* pGlobalVars);

    CGlobalVars* m_pCardGlobalVars;
};
