// The FPGA's configuration device: reprogramming it, and making the FPGA
// reload its design from it without a power cycle. The reload reports 0 when
// it reaches nothing, and the FPGA then keeps the design it runs.
#pragma once

class CPciBridge;

class CAlteraFpgaAsConfig {
public:
    CAlteraFpgaAsConfig() = default;
    virtual ~CAlteraFpgaAsConfig() = default;
    CAlteraFpgaAsConfig(const CAlteraFpgaAsConfig&) = delete;
    CAlteraFpgaAsConfig& operator=(const CAlteraFpgaAsConfig&) = delete;

    // Makes the FPGA reload its design. 1 when it did.
    virtual int ReconfigureFpga();
};

class CVx4000dxFpgaConfig : public CAlteraFpgaAsConfig {
public:
    // Keeps the card index and the card's PCI bridge (not owned).
    CVx4000dxFpgaConfig(int iCardIndex, CPciBridge* pPciBridge);

    int m_iCardIndex;
    CPciBridge* m_pPciBridge;
};
