// The card object the SDK interface keeps per card number: it builds the
// card's object graph, runs the open protocol, and deletes the graph again
// after a successful close.
#pragma once

#include "hardware/card/BaseCard.h"

class CGlobalVars;
class CVx7000castPciBridge;
class CVx7000castFpga;
class CVx7000dxIicMaster;
class CVx4000dxNvRam;
class CVx4000dxFpgaConfig;
class CVx7000castBoardSupport;
class CVx7000castMainFunc;
class CVx7000castSdkApi;

class CVx7000castCard : public CPlayCard {
public:
    explicit CVx7000castCard(std::uint32_t uiCardNumber);
    // A successful close has deleted the object graph already; whatever a
    // failed open or a failed close left is deleted here, since nothing can
    // reach it once the card object goes.
    ~CVx7000castCard() override;

    // The whole open of a card: builds, in this order, the global variables
    // with the card's named mutexes, PCI bridge, FPGA, I2C master, EEPROM
    // settings store, FPGA configuration device, DMA manager, board support,
    // main function and SDK-API object, then runs the open protocol with this
    // model's card id. 1 when the card is open; on 0 the objects built stay
    // until the close. Refused (0, nothing touched) while the object still
    // holds a graph, open or left by a failed open.
    int CreateCardObjects(std::uint32_t uiMode);
    // The close protocol; when it succeeds, deletes the object graph in the
    // order of building, the SDK-API object before the main function.
    int Close() override;

    // ---- the object graph, owned; null while the card is closed ----
    CGlobalVars* m_pGlobalVars;
    CVx7000castPciBridge* m_pPciBridge;
    CVx7000castFpga* m_pFpga;
    CVx7000dxIicMaster* m_pIicMaster;
    CVx4000dxNvRam* m_pNvRam;
    CVx4000dxFpgaConfig* m_pFpgaConfig;
    CDmaManager* m_pDmaManager;
    CVx7000castSdkApi* m_pSdkApi;
    CVx7000castBoardSupport* m_pCardBoardSupport;
    CVx7000castMainFunc* m_pCardMainFunc;

private:
    int BuildObjects();
    bool HoldsObjects() const;
    void DeleteObjects();
};
