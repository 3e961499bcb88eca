// Construction, set-up, the card interrupt and the named events.
#include "hardware/board/BoardSupport.h"

#include "hardware/base/GlobalVars.h"
#include "hardware/chips/NvRam.h"
#include "hardware/fpga/Fpga.h"
#include "hardware/pci/PciBridge.h"

#include "os/handles.h"
#include "os/sync.h"

// The chip arrays keep argument order, so decoder n sits at index n; relay modes start at 0,
// write-back starts on, and a null global-variables pointer leaves the board version at 0.
CBoardSupport::CBoardSupport(
    unsigned int uiCardIndex, CPciBridge* pPciBridge, CFpga* pFpga, CGlobalVars* pGlobalVars,
    CNonvolatileRam* pNvRam, CVideoDecoder* pVideoDecoder0, CVideoDecoder* pVideoDecoder1,
    CVideoDecoder* pVideoDecoder2, CVideoDecoder* pVideoDecoder3, CVideoEncoder* pVideoEncoder0,
    CVideoEncoder* pVideoEncoder1, CVideoEncoder* pVideoEncoder2, CVideoEncoder* pVideoEncoder3,
    CAudioDecoder* pAudioDecoder0, CAudioDecoder* pAudioDecoder1, CAudioDecoder* pAudioDecoder2,
    CAudioDecoder* pAudioDecoder3, CAudioEncoder* pAudioEncoder0, CAudioEncoder* pAudioEncoder1,
    CAudioEncoder* pAudioEncoder2, CAudioEncoder* pAudioEncoder3, CAlteraFpgaAsConfig* pFpgaConfig)
    : m_bEventRegistered(0), m_pPciBridge(pPciBridge), m_pFpga(pFpga), m_pGlobalVars(pGlobalVars),
      m_pNvRam(pNvRam),
      m_pFpgaConfig(pFpgaConfig), m_apVideoDecoder{pVideoDecoder0, pVideoDecoder1, pVideoDecoder2,
                                                   pVideoDecoder3},
      m_apVideoEncoder{pVideoEncoder0, pVideoEncoder1, pVideoEncoder2, pVideoEncoder3},
      m_apAudioDecoder{pAudioDecoder0, pAudioDecoder1, pAudioDecoder2, pAudioDecoder3},
      m_apAudioEncoder{pAudioEncoder0, pAudioEncoder1, pAudioEncoder2, pAudioEncoder3},
      m_aiVideoRelayMode{}, m_aiAudioRelayMode{}, m_uiCardIndex(uiCardIndex), m_uiCardId(0x3A00),
      m_uiPciDeviceId(0), m_uiHostChipset(0),
      m_uiBoardVersion(pGlobalVars != nullptr ? pGlobalVars->m_uiInitialCardVersion : 0),
      m_uiFpgaVersion(0), m_uiDriverVersion(0), m_bSimulation(0), m_pCardMemory(nullptr),
      m_iVideoStandard(1), m_bEepromWriteBack(1) {}

CBoardSupport::~CBoardSupport() = default;

// ---- set-up ----

int CBoardSupport::SetCardName(const char* pszName) {
    // The name is copied into m_strCardName first, so a null pointer becomes the empty string
    // everywhere and the caller's buffer need not outlive the call; the global variables, FPGA and
    // PCI bridge are used unchecked and must be set.
    m_strCardName = pszName != nullptr ? pszName : "";
    m_pGlobalVars->m_strCardName = m_strCardName;
    m_pFpga->m_strCardName = m_strCardName;
    m_pPciBridge->m_strCardName = m_strCardName;
    return 1;
}

int CBoardSupport::SetSimulationMode() {
    m_bSimulation = 1;
    m_pGlobalVars->m_bSimulation = 1;
    m_pPciBridge->m_bSimulation = 1;
    m_pFpga->m_bSimulation = 1;
    // The EEPROM store is the one optional member here; a board built without one still enters
    // no-card mode.
    if (m_pNvRam != nullptr) {
        m_pNvRam->m_bSimulation = 1;
    }
    return 1;
}

// ---- card interrupt and named events ----

int CBoardSupport::RegisterCardInterrupt() {
    // A failed enable returns 0 before anything is registered.
    if (m_pPciBridge->EnableLocalInterrupt(1) == 0) {
        return 0;
    }
    // Any non-zero registration result becomes 1.
    return m_pPciBridge->RegisterLocalInterrupt(1) != 0 ? 1 : 0;
}

os::HANDLE CBoardSupport::OpenNamedEvent(const char* pszName) {
    return os::OpenEventA(os::EVENT_ALL_ACCESS, os::FALSE, pszName);
}

int CBoardSupport::CloseNamedEvent(os::HANDLE hEvent) {
    return os::CloseHandle(hEvent);
}

int CBoardSupport::WaitCardInterrupt() {
    // The previous wait's interrupt was acknowledged; arm the line again.
    if (m_pPciBridge->EnableLocalInterrupt(1) == 0) {
        return 0;
    }
    // Only a completed wait reaches the acknowledge, and the acknowledge's result becomes the
    // method's result.
    if (m_pPciBridge->WaitLocalInterrupt(1) == 0) {
        return 0;
    }
    return m_pFpga->AcknowledgeCardInterrupt();
}

int CBoardSupport::WaitCardEvent() {
    {
        // Two first waits must not both register the event.
        std::lock_guard<std::mutex> lock(m_eventLock);
        if (m_bEventRegistered == 0) {
            // Its result is not checked; only the event registration decides whether the first
            // call succeeds.
            EnableCardInterrupt();
            // On failure the lock is released with the flag still 0, so the next call tries the
            // whole registration again.
            if (m_pPciBridge->RegisterCardEvent() == 0) {
                return 0;
            }
            m_bEventRegistered = 1;
        }
    }
    // The re-arm and wait run outside the lock, so one thread's wait never blocks another thread's
    // first-call check; the line is re-armed on every call, as in WaitCardInterrupt.
    if (m_pPciBridge->EnableLocalInterrupt(1) == 0) {
        return 0;
    }
    if (m_pPciBridge->WaitCardEvent() == 0) {
        return 0;
    }
    return m_pFpga->AcknowledgeCardInterrupt();
}
