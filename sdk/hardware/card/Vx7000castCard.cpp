/*
 * Builds, opens, closes and deletes one card's object graph. CreateCardObjects refuses while any
 * graph is held. It builds the hardware objects so that each receives the ones built before it,
 * gets the main function from the derived class's BuildEngineObjects and runs the base open
 * protocol with it. Close deletes the graph only after the base close succeeds, so a failed close
 * leaves every object to the destructor.
 */
#include "hardware/card/Vx7000castCard.h"

#include "hardware/base/GlobalVars.h"
#include "hardware/base/LogFile.h"
#include "hardware/board/BoardSupport.h"
#include "hardware/card/CardMainFuncLink.h"
#include "hardware/card/DmaManager.h"
#include "hardware/chips/IicMaster.h"
#include "hardware/chips/NvRam.h"
#include "hardware/fpga/Fpga.h"
#include "hardware/fpga/FpgaConfig.h"
#include "hardware/pci/PciBridge.h"

#include <new>

CVx7000castCard::CVx7000castCard(std::uint32_t uiCardNumber)
    : CPlayCard(uiCardNumber), m_pEngine(nullptr) {}

// After this body, the language destroys the unique_ptr members in reverse order of declaration,
// from the board support back to the global variables.
CVx7000castCard::~CVx7000castCard() {
    // The hooks are gone by now: a class that has engine objects deleted
    // them in its own destructor. What remains is the hardware.
    if (m_pGlobalVars != nullptr) {
        m_pGlobalVars->DeleteMutexes();
    }
}

// Any non-null member counts, so a graph left behind by a failed open blocks the next
// CreateCardObjects until Close removes it.
bool CVx7000castCard::HoldsObjects() const {
    return m_pGlobalVars != nullptr || m_pPciBridge != nullptr || m_pFpga != nullptr ||
           m_pIicMaster != nullptr || m_pNvRam != nullptr || m_pFpgaConfig != nullptr ||
           m_pDmaManager != nullptr || m_pCardBoardSupport != nullptr || m_pEngine != nullptr;
}

int CVx7000castCard::BuildObjects() {
    // The global variables come first, with their mutexes, because the FPGA, the I2C master and
    // the board support are handed pointers to them. std::make_unique may throw std::bad_alloc,
    // which CreateCardObjects catches.
    m_pGlobalVars = std::make_unique<CGlobalVars>(m_uiCardNumber);
    m_pGlobalVars->m_strCardName = m_strCardName;
    if (!m_pGlobalVars->CreateMutexes()) {
        theLogFile.WriteLog("card %u: the card's named mutexes cannot be made", m_uiCardNumber);
        return 0;
    }
    m_pPciBridge = std::make_unique<CVx7000castPciBridge>();
    m_pFpga = std::make_unique<CVx7000castFpga>(m_pPciBridge.get(), m_pGlobalVars.get());
    m_pIicMaster = std::make_unique<CVx7000dxIicMaster>(m_pFpga.get(), m_pGlobalVars.get());
    m_pNvRam = std::make_unique<CVx4000dxNvRam>(m_pIicMaster.get());
    m_pFpgaConfig =
        std::make_unique<CVx4000dxFpgaConfig>(static_cast<int>(m_uiCardNumber), m_pPciBridge.get());
    m_pDmaManager = std::make_unique<CDmaManager>(m_pPciBridge.get());
    m_pCardBoardSupport = std::make_unique<CVx7000castBoardSupport>(
        static_cast<int>(m_uiCardNumber), m_pPciBridge.get(), m_pFpga.get(), m_pIicMaster.get(),
        m_pGlobalVars.get(), m_pNvRam.get(), m_pFpgaConfig.get(), m_pDmaManager.get());

    m_pEngine = BuildEngineObjects();
    if (m_pEngine == nullptr) {
        theLogFile.WriteLog("card %u: the engine objects cannot be made", m_uiCardNumber);
        return 0;
    }
    return 1;
}

int CVx7000castCard::CreateCardObjects(std::uint32_t uiMode) {
    // The open count is checked as well, so an object that is open is refused even when it holds
    // no graph.
    if (HoldsObjects() || m_uiLocalOpenCount != 0) {
        theLogFile.WriteLog("card %u holds its objects already: open refused", m_uiCardNumber);
        return 0;
    }
    // Set before building, because BuildObjects copies the card name into the global variables.
    m_strCardName = kCardName;
    try {
        if (!BuildObjects()) {
            return 0;
        }
    } catch (const std::bad_alloc&) {
        // What was built stays with the card object until the close.
        theLogFile.WriteLog("card %u: out of memory building the card objects", m_uiCardNumber);
        return 0;
    }
    // The FPGA reload from its configuration device happens inside the open
    // protocol, in the process that creates the shared block.
    return Open(kCardId, uiMode, m_pEngine, m_pCardBoardSupport.get(), m_pDmaManager.get());
}

void CVx7000castCard::DeleteObjects() {
    if (m_pGlobalVars != nullptr) {
        m_pGlobalVars->DeleteMutexes();
    }
    m_pGlobalVars.reset();
    m_pPciBridge.reset();
    m_pFpga.reset();
    m_pIicMaster.reset();
    m_pNvRam.reset();
    m_pFpgaConfig.reset();
    m_pDmaManager.reset();
    m_pCardBoardSupport.reset();
    // The base class's copies of the board support and main function pointers are cleared, so they
    // no longer point at deleted objects.
    m_pBoardSupport = nullptr;
    DeleteEngineObjects();
    m_pEngine = nullptr;
    m_pMainFunc = nullptr;
}

// Deletes the graph only when every step of the base close succeeded.
int CVx7000castCard::Close() {
    if (!CBaseCard::Close()) {
        return 0;
    }
    DeleteObjects();
    return 1;
}
