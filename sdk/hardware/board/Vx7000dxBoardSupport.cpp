// The card family's level and the class the card open builds.
#include "hardware/board/BoardSupport.h"

#include "hardware/chips/AudioCodec.h"
#include "hardware/chips/VideoDecoder.h"
#include "hardware/chips/VideoEncoder.h"
#include "hardware/fpga/Fpga.h"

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

CVx7000dxBoardSupport::~CVx7000dxBoardSupport() {
    DeleteChips();
}

CVx7000castBoardSupport::CVx7000castBoardSupport(unsigned int uiCardIndex, CPciBridge* pPciBridge,
                                                 CVx7000dxFpga* pFpga, CIicMasterPro* pIicMaster,
                                                 CGlobalVars* pGlobalVars, CNonvolatileRam* pNvRam,
                                                 CAlteraFpgaAsConfig* pFpgaConfig,
                                                 CDmaManager* pDmaManager)
    : CVx7000dxBoardSupport(uiCardIndex, pPciBridge, pFpga, pIicMaster, pGlobalVars, pNvRam,
                            pFpgaConfig, pDmaManager) {}
