// The per-card DMA request service. The card open builds one per card with
// the card's PCI bridge and hands it to the board support and the main
// function, which keep it; no operation of the system starts it.
#pragma once

class CPciBridge;

class CDmaManager {
public:
    // Keeps the PCI bridge (not owned).
    explicit CDmaManager(CPciBridge* pPciBridge);
    virtual ~CDmaManager() = default;
    CDmaManager(const CDmaManager&) = delete;
    CDmaManager& operator=(const CDmaManager&) = delete;

    CPciBridge* m_pPciBridge;
};
