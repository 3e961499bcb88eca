#include "hardware/card/Vx7000castCard.h"

#include "api/SdkApi.h"
#include "engine/Vx7000castMainFunc.h"
#include "hardware/board/BoardSupport.h"
#include "hardware/card/DmaManager.h"
#include "hardware/card/GlobalVars.h"
#include "hardware/card/LogFile.h"
#include "hardware/chips/IicMaster.h"
#include "hardware/chips/NvRam.h"
#include "hardware/fpga/Fpga.h"
#include "hardware/fpga/FpgaConfig.h"
#include "hardware/pci/PciBridge.h"

#include <new>

CVx7000castCard::CVx7000castCard(std::uint32_t uiCardNumber)
    : CPlayCard(uiCardNumber), m_pGlobalVars(nullptr), m_pPciBridge(nullptr), m_pFpga(nullptr),
      m_pIicMaster(nullptr), m_pNvRam(nullptr), m_pFpgaConfig(nullptr), m_pDmaManager(nullptr),
      m_pSdkApi(nullptr), m_pCardBoardSupport(nullptr), m_pCardMainFunc(nullptr) {}

CVx7000castCard::~CVx7000castCard() {
    if (HoldsObjects()) {
        DeleteObjects();
    }
}

bool CVx7000castCard::HoldsObjects() const {
    return m_pGlobalVars != nullptr || m_pPciBridge != nullptr || m_pFpga != nullptr ||
           m_pIicMaster != nullptr || m_pNvRam != nullptr || m_pFpgaConfig != nullptr ||
           m_pDmaManager != nullptr || m_pSdkApi != nullptr || m_pCardBoardSupport != nullptr ||
           m_pCardMainFunc != nullptr;
}

int CVx7000castCard::BuildObjects() {
    m_pGlobalVars = new CGlobalVars(m_uiCardNumber);
    m_pGlobalVars->m_strCardName = m_strCardName;
    if (!m_pGlobalVars->CreateMutexes()) {
        return 0;
    }
    m_pPciBridge = new CVx7000castPciBridge();
    m_pFpga = new CVx7000castFpga(m_pPciBridge, m_pGlobalVars);
    m_pIicMaster = new CVx7000dxIicMaster(m_pFpga, m_pGlobalVars);
    m_pNvRam = new CVx4000dxNvRam(m_pIicMaster);
    m_pFpgaConfig = new CVx4000dxFpgaConfig(static_cast<int>(m_uiCardNumber), m_pPciBridge);
    m_pDmaManager = new CDmaManager(m_pPciBridge);
    m_pCardBoardSupport = new CVx7000castBoardSupport(
        static_cast<int>(m_uiCardNumber), m_pPciBridge, m_pFpga, m_pIicMaster, m_pGlobalVars,
        m_pNvRam, m_pFpgaConfig, m_pDmaManager);

    m_pCardMainFunc = new CVx7000castMainFunc(static_cast<int>(m_uiCardNumber), m_pCardBoardSupport,
                                              m_pDmaManager);
    m_pCardMainFunc->m_strCardName = m_strCardName;
    // This card family moves audio blocks at 48 kHz as they are.
    m_pCardMainFunc->m_bResampleAudio = 0;
    auto setRing0 = [this](int kind, const stCardBuffer& ring) {
        stCardBuffer& entry = m_pCardMainFunc->m_astCardBuffer[kind][0];
        entry.uiChannel = ring.uiChannel;
        entry.uiBaseAddress = ring.uiBaseAddress;
        entry.uiBufferSize = ring.uiBufferSize;
        entry.uiFrameSize = ring.uiFrameSize;
    };
    setRing0(kAudioCaptureBuffer, kAudioCaptureRing0);
    setRing0(kAudioPlaybackBuffer, kAudioPlaybackRing0);
    setRing0(kVideoCaptureBuffer, kVideoCaptureRing0);
    setRing0(kVideoPlaybackBuffer, kVideoPlaybackRing0);

    m_pSdkApi = new CVx7000castSdkApi(m_pCardMainFunc, m_pCardBoardSupport);
    return 1;
}

int CVx7000castCard::CreateCardObjects(std::uint32_t uiMode) {
    if (HoldsObjects() || m_uiLocalOpenCount != 0) {
        theLogFile.WriteLog("card %u holds its objects already: open refused", m_uiCardNumber);
        return 0;
    }
    m_strCardName = kCardName;
    try {
        if (!BuildObjects()) {
            theLogFile.WriteLog("card %u: the card's named mutexes cannot be made", m_uiCardNumber);
            return 0;
        }
    } catch (const std::bad_alloc&) {
        // What was built stays with the card object until the close.
        theLogFile.WriteLog("card %u: out of memory building the card objects", m_uiCardNumber);
        return 0;
    }
    // The FPGA reload from its configuration device happens inside the open
    // protocol, in the process that creates the shared block.
    return Open(kCardId, uiMode, m_pCardMainFunc, m_pCardBoardSupport, m_pDmaManager);
}

void CVx7000castCard::DeleteObjects() {
    if (m_pGlobalVars != nullptr) {
        m_pGlobalVars->DeleteMutexes();
    }
    delete m_pGlobalVars;
    m_pGlobalVars = nullptr;
    delete m_pPciBridge;
    m_pPciBridge = nullptr;
    delete m_pFpga;
    m_pFpga = nullptr;
    delete m_pIicMaster;
    m_pIicMaster = nullptr;
    delete m_pNvRam;
    m_pNvRam = nullptr;
    delete m_pFpgaConfig;
    m_pFpgaConfig = nullptr;
    delete m_pDmaManager;
    m_pDmaManager = nullptr;
    delete m_pCardBoardSupport;
    m_pCardBoardSupport = nullptr;
    m_pBoardSupport = nullptr;
    delete m_pSdkApi;
    m_pSdkApi = nullptr;
    delete m_pCardMainFunc;
    m_pCardMainFunc = nullptr;
    m_pMainFunc = nullptr;
}

int CVx7000castCard::Close() {
    if (!CBaseCard::Close()) {
        return 0;
    }
    DeleteObjects();
    return 1;
}
