// The FPGA's configuration device: reprogramming it, and making the FPGA
// reload its design from it without a power cycle.
//
// So far only the reload is offered, and configuration access on the card is
// not built yet: the reload reaches nothing and reports 0, so the FPGA keeps
// the design it runs.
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
