// The card family's level and the class the card open builds.
#include "hardware/board/BoardSupport.h"

#include "hardware/chips/AudioCodec.h"
#include "hardware/chips/VideoDecoder.h"
#include "hardware/chips/VideoEncoder.h"
#include "hardware/fpga/Fpga.h"

// Only the PCI bridge, FPGA, globals, NV RAM, configuration device and DMA manager reach the base
// class, and every other base slot gets nullptr. Each chip pointer here starts null. m_uiDxCardId
// starts at 0x7A00, the id that stays when MapPciBars reads no known one.
CVx7000dxBoardSupport::CVx7000dxBoardSupport(unsigned int uiCardIndex, CPciBridge* pPciBridge,
                                             CVx7000dxFpga* pFpga, CIicMasterPro* pIicMaster,
                                             CGlobalVars* pGlobalVars, CNonvolatileRam* pNvRam,
                                             CAlteraFpgaAsConfig* pFpgaConfig,
                                             CDmaManager* pDmaManager)
    : CIoCardBoardSupport(uiCardIndex, pPciBridge, pFpga, pGlobalVars, pNvRam, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, pFpgaConfig,
                          pDmaManager),
      m_pDxFpga(pFpga), m_pDxPciBridge(pPciBridge), m_pDxNvRam(pNvRam), m_pIicMaster(pIicMaster),
      m_pTvp5147(nullptr), m_pAdv7180First(nullptr), m_pAdv7180Second(nullptr),
      m_pSdiVideoDecoder(nullptr), m_pSaa7128(nullptr), m_pSdiVideoEncoder(nullptr),
      m_pAdv7343(nullptr), m_pFamilyAudioDecoder(nullptr), m_pFamilyAudioEncoder(nullptr),
      m_pUda1345ts(nullptr), m_pSdiAudioDecoder(nullptr), m_pSdiAudioEncoder(nullptr),
      m_pDxGlobalVars(pGlobalVars), m_pDxDmaManager(pDmaManager), m_uiDxCardId(0x7A00) {}

// DeleteChips runs in this body, before the base destructor, while the derived object is still
// whole.
CVx7000dxBoardSupport::~CVx7000dxBoardSupport() {
    DeleteChips();
}

// Adds nothing of its own: every argument goes unchanged to the family constructor, so the cast
// board starts with the same null chips and default card id.
CVx7000castBoardSupport::CVx7000castBoardSupport(unsigned int uiCardIndex, CPciBridge* pPciBridge,
                                                 CVx7000dxFpga* pFpga, CIicMasterPro* pIicMaster,
                                                 CGlobalVars* pGlobalVars, CNonvolatileRam* pNvRam,
                                                 CAlteraFpgaAsConfig* pFpgaConfig,
                                                 CDmaManager* pDmaManager)
    : CVx7000dxBoardSupport(uiCardIndex, pPciBridge, pFpga, pIicMaster, pGlobalVars, pNvRam,
                            pFpgaConfig, pDmaManager) {}

// ---- card id in every process ----

int CVx7000dxBoardSupport::MapPciBars() {
    // When the base mapping fails, the card id is not read and keeps its value, 0x7A00 after
    // construction.
    if (!CIoCardBoardSupport::MapPciBars()) {
        return 0;
    }
    // Bring-up runs only in the process that creates the card's shared
    // block; the others learn the card id here, so the rules by card id and
    // the FPGA-version gate hold for them as well. An unknown id (also the
    // no-card mode's 0) keeps the default.
    std::uint32_t uiCardId = 0;
    // The result of GetCardId is not checked. On failure uiCardId stays 0, which matches none of
    // the ids below and so keeps the default.
    m_pDxFpga->GetCardId(&uiCardId);
    // Only these five ids replace the stored one; 0x7A50, for example, leaves m_uiDxCardId at
    // 0x7A00.
    if (uiCardId == 0x7A00 || uiCardId == 0x7A10 || uiCardId == 0x7A20 || uiCardId == 0x7A30 ||
        uiCardId == 0x7A40) {
        m_uiDxCardId = uiCardId;
    }
    return 1;
}

// ---- the family's own operations ----

int CVx7000dxBoardSupport::IsFpgaVersionAtLeast50100() {
    // The gate applies to 0x7A00, 0x7A10 and 0x7A40 only. With m_uiFpgaVersion at 0x0500FF it
    // returns 0, and at 0x050100 or above it returns 1. Ids 0x7A20 and 0x7A30 always pass.
    if (m_uiDxCardId == 0x7A00 || m_uiDxCardId == 0x7A10 || m_uiDxCardId == 0x7A40) {
        return m_uiFpgaVersion >= 0x050100 ? 1 : 0;
    }
    return 1;
}

int CVx7000dxBoardSupport::WriteControl2Bit5(int iValue) {
    // Only writing 1 is gated. A value of 0, or any other value, reaches the FPGA whatever its
    // version, and a refusal returns 0 without touching the register.
    if (iValue == 1 && !IsFpgaVersionAtLeast50100()) {
        return 0;
    }
    return m_pDxFpga->WriteControl2Bit5(static_cast<std::uint32_t>(iValue));
}

int CVx7000dxBoardSupport::SetControl2Bit6() {
    // When the gate fails, all three bit-6 calls return 0 without touching the FPGA, so
    // IsControl2Bit6Set then reads as clear.
    return IsFpgaVersionAtLeast50100() ? m_pDxFpga->SetControl2Bit6() : 0;
}

int CVx7000dxBoardSupport::ClearControl2Bit6() {
    return IsFpgaVersionAtLeast50100() ? m_pDxFpga->ClearControl2Bit6() : 0;
}

int CVx7000dxBoardSupport::IsControl2Bit6Set() {
    return IsFpgaVersionAtLeast50100() ? m_pDxFpga->IsControl2Bit6Set() : 0;
}

// Unlike the bit-5 and bit-6 calls, this and ReadRegister20Alt pass straight through with no
// version gate.
int CVx7000dxBoardSupport::GetFpgaRegTest1(std::uint32_t* puiValue) {
    return m_pDxFpga->GetFpgaRegTest1(puiValue);
}

// Always reports 16 and succeeds, with no card access; piValue must point to writable storage.
int CVx7000dxBoardSupport::GetValue16(int* piValue) {
    *piValue = 16;
    return 1;
}

int CVx7000dxBoardSupport::ReadRegister20Alt(std::uint32_t* puiValue) {
    return m_pDxFpga->ReadRegister20Alt(puiValue);
}
