// The card object the SDK interface keeps per card number: it builds the
// card's object graph, runs the open protocol, and deletes the graph again
// after a successful close.
//
// The hardware objects are built and owned here. The objects above the
// hardware (the engine's main function and the SDK-API object over it) are
// built by the SDK library, which knows their classes, through
// BuildEngineObjects (see CVx7000castSdkCard); the open protocol reaches the
// main function through ICardMainFunc alone.
#pragma once

#include "hardware/card/BaseCard.h"

#include <memory>

class CGlobalVars;
class CVx7000castPciBridge;
class CVx7000castFpga;
class CVx7000dxIicMaster;
class CVx4000dxNvRam;
class CVx4000dxFpgaConfig;
class CVx7000castBoardSupport;

class CVx7000castCard : public CPlayCard {
public:
    explicit CVx7000castCard(std::uint32_t uiCardNumber);
    // Deletes whatever the object still holds (after a failed close), in the
    // order of DeleteObjects.
    ~CVx7000castCard() override;

    // The whole open of a card: builds, in this order, the global variables
    // with the card's named mutexes, PCI bridge, FPGA, I2C master, EEPROM
    // settings store, FPGA configuration device, DMA manager, board support,
    // then the objects above the hardware (main function and SDK-API object),
    // then runs the open protocol with this model's card id. 1 when the card
    // is open; on 0 the objects built stay until the close. Refused (0,
    // nothing touched) while the object still holds a graph, open or left by
    // a failed open.
    int CreateCardObjects(std::uint32_t uiMode);
    // The close protocol; when it succeeds, deletes the object graph in the
    // order of building, the SDK-API object before the main function.
    int Close() override;

    // ---- the hardware objects, owned; null while the card is closed ----
    std::unique_ptr<CGlobalVars> m_pGlobalVars;
    std::unique_ptr<CVx7000castPciBridge> m_pPciBridge;
    std::unique_ptr<CVx7000castFpga> m_pFpga;
    std::unique_ptr<CVx7000dxIicMaster> m_pIicMaster;
    std::unique_ptr<CVx4000dxNvRam> m_pNvRam;
    std::unique_ptr<CVx4000dxFpgaConfig> m_pFpgaConfig;
    std::unique_ptr<CDmaManager> m_pDmaManager;
    std::unique_ptr<CVx7000castBoardSupport> m_pCardBoardSupport;

protected:
    // Builds the objects above the hardware over the hardware objects built
    // already and returns the main function (null when it cannot be built);
    // may throw std::bad_alloc. What it built stays until DeleteEngineObjects.
    virtual ICardMainFunc* BuildEngineObjects() = 0;
    // Deletes them: the SDK-API object, then the main function.
    virtual void DeleteEngineObjects() = 0;
    // Deletes the whole graph in the order of building. A class that
    // implements the two hooks calls it from its destructor, while they still
    // reach its members.
    void DeleteObjects();

private:
    int BuildObjects();
    bool HoldsObjects() const;

    ICardMainFunc* m_pEngine; // what BuildEngineObjects returned (not owned here)
};
