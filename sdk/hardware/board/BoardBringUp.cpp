// PCI open and close, BAR mapping, bring-up, teardown and the settings load:
// what the card open and close call to bring a card up and down.
#include "hardware/board/BoardSupport.h"

#include "hardware/base/GlobalVars.h"
#include "hardware/base/LogFile.h"
#include "hardware/base/Pauses.h"
#include "hardware/chips/AudioCodec.h"
#include "hardware/chips/VideoDecoder.h"
#include "hardware/chips/VideoEncoder.h"
#include "hardware/fpga/Fpga.h"
#include "hardware/pci/PciBridge.h"
#include "hardware/pci/PciConfigAccess.h"

#include "os/process.h"
#include "os/thread.h"
#include "os/ui.h"

#include <cstdio>

namespace {

// The PCI Express bridge in front of the card: PLX PEX 8111, device control
// word at 0x68, maximum read request 4096 bytes (bits 14 to 12 = 101).
constexpr std::uint16_t kPexVendor = 0x10B5;
constexpr std::uint16_t kPexDevice = 0x8111;
constexpr std::uint8_t kPexDeviceControl = 0x68;
constexpr std::uint16_t kPexMaxReadRequest4096 = 0x5000;

// The wait after the bridge is opened (and the card reset by its creator).
constexpr int kBridgeSettleMs = 200;

// FPGA versions from which a card id is too new for this library.
bool FpgaTooNew(std::uint32_t uiCardId, std::uint32_t uiFpgaVersion) {
    // Cards 0x7A10 and 0x7A30 have the lower limit. For example, FPGA version 0x050100 is refused
    // on 0x7A10 but accepted on 0x7A00.
    if (uiCardId == 0x7A10 || uiCardId == 0x7A30) {
        return uiFpgaVersion >= 0x050100;
    }
    return uiFpgaVersion >= 0x050200;
}

// Exactly five card ids are recognised; any other needs simulation mode to continue.
bool KnownCardId(std::uint32_t uiCardId) {
    return uiCardId == 0x7A00 || uiCardId == 0x7A10 || uiCardId == 0x7A20 || uiCardId == 0x7A30 ||
           uiCardId == 0x7A40;
}

} // namespace

// ---- generic level ----

int CBoardSupport::OpenPciBridge(int bCreator) {
    // Fails when the bridge cannot count cards. A card index at or beyond the count is refused
    // silently: with one card, index 1 gives 0 and index 0 goes on. Simulation skips that check.
    int iCount = 0;
    if (!m_pPciBridge->GetTotalCardNumber(&iCount)) {
        theLogFile.WriteLog("pci getcardnumber err");
        return 0;
    }
    if (iCount <= static_cast<int>(m_uiCardIndex) && !m_bSimulation) {
        return 0;
    }
    if (!m_pPciBridge->SelectCard(static_cast<int>(m_uiCardIndex))) {
        theLogFile.WriteLog("pci find err");
        return 0;
    }
    if (!m_pPciBridge->Open()) {
        theLogFile.WriteLog("pci open err");
        return 0;
    }
    // The selected card id is stored both here and in the shared global vars.
    m_uiPciDeviceId = static_cast<std::uint32_t>(m_pPciBridge->m_iSelectedCardId);
    m_pGlobalVars->m_uiPciDeviceId = m_uiPciDeviceId;
    if (bCreator) {
        m_pPciBridge->ResetDevice();
    }
    // The settle wait comes from SettlePauseMs, which a test process can shorten through the
    // environment but never lengthen.
    os::Sleep(static_cast<os::DWORD>(SettlePauseMs(kBridgeSettleMs)));
    return 1;
}

int CBoardSupport::ClosePciBridge(int bLastProcess) {
    (void)bLastProcess;
    // The BARs are unmapped before the interrupt is disabled. If disabling fails, 0 is returned
    // and the bridge stays open. bLastProcess is not used at this level.
    UnmapPciBars();
    if (!m_pPciBridge->DisableLocalInterrupt(1)) {
        return 0;
    }
    return m_pPciBridge->Close();
}

// Nothing to map at the generic level; the I/O-card level overrides this.
int CBoardSupport::MapPciBars() {
    return 1;
}

int CBoardSupport::UnmapPciBars() {
    return 1;
}

int CBoardSupport::InitializeBoard() {
    std::uint32_t ctrl[4] = {};
    // The four control-register bases are read for the bridge's selected vendor and device and
    // installed before any register write below.
    m_pFpga->GetRegisterBases(static_cast<std::uint32_t>(m_pPciBridge->m_iSelectedVendorId),
                              static_cast<std::uint32_t>(m_pPciBridge->m_iSelectedDeviceId),
                              &ctrl[0], &ctrl[1], &ctrl[2], &ctrl[3]);
    m_pFpga->SetRegisterBases(ctrl[0], ctrl[1], ctrl[2], ctrl[3]);
    SetControl0Bit13();
    SetControl0Bit19();
    SetControl0Bit29();
    m_pFpga->PulseControl0Bit14();
    // The first decoder is initialised twice in a row.
    if (m_apVideoDecoder[0] != nullptr) {
        m_apVideoDecoder[0]->Initialize();
        m_apVideoDecoder[0]->Initialize();
    }
    // Empty slots are skipped, so a card family that fills only some slots still initialises.
    for (int i = 1; i < 4; ++i) {
        if (m_apVideoDecoder[i] != nullptr) {
            m_apVideoDecoder[i]->Initialize();
        }
    }
    for (CVideoEncoder* pEncoder : m_apVideoEncoder) {
        if (pEncoder != nullptr) {
            pEncoder->Initialize();
        }
    }
    WriteRegister40(120);
    return 1;
}

int CBoardSupport::UninitializeBoard() {
    // The card interrupt is disabled first, then the encoders are shut down and every video and
    // audio relay is set to mode 0. This level always returns 1.
    DisableCardInterrupt();
    for (CVideoEncoder* pEncoder : m_apVideoEncoder) {
        if (pEncoder != nullptr) {
            pEncoder->Shutdown();
        }
    }
    for (std::uint32_t relay = 0; relay < 4; ++relay) {
        SetVideoRelayMode(relay, 0);
    }
    for (std::uint32_t relay = 0; relay < 4; ++relay) {
        SetAudioRelayMode(relay, 0);
    }
    return 1;
}

int CBoardSupport::GetCardVersion(std::uint32_t* puiVersion) {
    std::uint32_t v = 0;
    // The result of GetBoardVersion is not checked; the value is returned and cached in
    // m_uiBoardVersion.
    GetBoardVersion(&v);
    *puiVersion = v;
    m_uiBoardVersion = v;
    return 1;
}

// ---- I/O-card level ----

int CIoCardBoardSupport::OpenPciBridge(int bCreator) {
    if (!CBoardSupport::OpenPciBridge(bCreator)) {
        return 0;
    }
    // Only the creator closes both DMA channels before reopening them and enabling their
    // interrupts. Any failure returns 0 and leaves the bridge open. Every process registers the
    // two DMA interrupts.
    if (bCreator) {
        m_pIoPciBridge->CloseDmaChannel(0);
        m_pIoPciBridge->CloseDmaChannel(1);
        if (!m_pIoPciBridge->OpenDmaChannel(0)) {
            theLogFile.WriteLog("dma open 0 err");
            return 0;
        }
        if (!m_pIoPciBridge->OpenDmaChannel(1)) {
            theLogFile.WriteLog("dma open 1 err");
            return 0;
        }
        if (!m_pIoPciBridge->EnableDmaInterrupt(0)) {
            theLogFile.WriteLog("dma Interrupt 0 enable err");
            return 0;
        }
        if (!m_pIoPciBridge->EnableDmaInterrupt(1)) {
            theLogFile.WriteLog("dma Interrupt 1 enable err");
            return 0;
        }
    }
    if (!m_pIoPciBridge->RegisterDmaInterrupt(0) || !m_pIoPciBridge->RegisterDmaInterrupt(1)) {
        theLogFile.WriteLog("dma Interrupt 0 reg err");
        return 0;
    }
    return 1;
}

int CIoCardBoardSupport::ClosePciBridge(int bLastProcess) {
    // Only the last process disables the DMA interrupts and closes the channels. The || chain
    // stops at the first failure, which also skips the generic close.
    if (bLastProcess) {
        if (!m_pIoPciBridge->DisableDmaInterrupt(0) || !m_pIoPciBridge->DisableDmaInterrupt(1) ||
            !m_pIoPciBridge->CloseDmaChannel(0) || !m_pIoPciBridge->CloseDmaChannel(1)) {
            return 0;
        }
    }
    return CBoardSupport::ClosePciBridge(bLastProcess);
}

int CIoCardBoardSupport::MapPciBars() {
    // In no-card mode the bridge maps nothing and both addresses stay null.
    void* pMemory = nullptr;
    // BAR 2 becomes the card memory and BAR 3 the FPGA register window. If BAR 3 fails,
    // m_pCardMemory keeps the mapping from BAR 2.
    if (!m_pIoPciBridge->MapBar(2, &pMemory)) {
        return 0;
    }
    m_pCardMemory = pMemory;
    void* pRegisters = nullptr;
    if (!m_pIoPciBridge->MapBar(3, &pRegisters)) {
        return 0;
    }
    m_pIoFpga->m_puiWindow = static_cast<volatile std::uint32_t*>(pRegisters);
    return 1;
}

int CIoCardBoardSupport::UnmapPciBars() {
    if (!m_pIoPciBridge->UnmapBar(&m_pCardMemory)) {
        return 0;
    }
    // The volatile window goes through a plain local because UnmapBar takes a void**. The local is
    // written back whatever the result, then the register window is unmapped.
    void* pRegisters = const_cast<std::uint32_t*>(m_pIoFpga->m_puiWindow);
    const int unmapped = m_pIoPciBridge->UnmapBar(&pRegisters);
    m_pIoFpga->m_puiWindow = static_cast<volatile std::uint32_t*>(pRegisters);
    if (!unmapped) {
        return 0;
    }
    return m_pIoPciBridge->UnmapRegisterWindow();
}

int CIoCardBoardSupport::InitializeBoard() {
    if (!CBoardSupport::InitializeBoard()) {
        theLogFile.WriteLog(" \n CardDeviceInitial fail !!");
        return 0;
    }
    return 1;
}

// ---- card family ----

int CVx7000dxBoardSupport::InitializeBoard() {
    // The card id is sent to the debugger and to the log before any check, so a refused card is
    // still recorded.
    std::uint32_t uiCardId = 0;
    m_pDxFpga->GetCardId(&uiCardId);
    char text[64];
    std::snprintf(text, sizeof(text), "\n Cardnumber %x", uiCardId);
    os::OutputDebugStringA(text);
    theLogFile.WriteLog("%s", text);

    // The FPGA version was read by the card open just before.
    if (KnownCardId(uiCardId) && FpgaTooNew(uiCardId, m_uiFpgaVersion)) {
        os::MessageBoxA(nullptr, "软件版本太低，不支持此板卡，请更新软件！", "", os::MB_OK);
        return 0;
    }
    if (!KnownCardId(uiCardId)) {
        if (!m_bSimulation) {
            return 0;
        }
        uiCardId = 0x7A00;
    }
    m_uiDxCardId = uiCardId;
    // The chips are built before the generic initialisation because that code initialises whatever
    // sits in the decoder and encoder slots.
    BuildChips(uiCardId);
    if (!CIoCardBoardSupport::InitializeBoard()) {
        return 0; // the chips stay until the teardown
    }
    // Only the 0x7A20/0x7A30 layout fills decoder slot 1; the other layouts have the SAA7128,
    // which is configured here instead.
    if (uiCardId == 0x7A20 || uiCardId == 0x7A30) {
        m_apVideoDecoder[1]->SelectInputCode0();
    } else {
        m_pSaa7128->SetRegister3ABit3();
        m_pSaa7128->EnableOutputs();
    }
    if (uiCardId == 0x7A40) {
        // The card's sources: the SDI input and the first audio input. The
        // audio rule of this card refuses 17, so only the video one is kept.
        SetVideoSource(0, 35);
        SetAudioSource(0, 17);
    }
    // After the chips, a control bit is set and the PEX 8111 bridges get the 4096-byte read
    // request.
    m_pDxFpga->SetControl0Bit6ClearBit5();
    TunePcieBridges(kPexVendor, kPexDevice, kPexDeviceControl, kPexMaxReadRequest4096);
    return 1;
}

void CVx7000dxBoardSupport::BuildChips(std::uint32_t uiCardId) {
    // Any chip set from an earlier bring-up is deleted first, so repeated initialisation does not
    // keep old objects.
    DeleteChips();
    if (uiCardId == 0x7A20 || uiCardId == 0x7A30) {
        m_pFamilyAudioDecoder = new CVx7000dxAudioDecoder(m_pDxFpga);
        m_pFamilyAudioEncoder = new CVx7000dxAudioEncoder(m_pDxFpga);
        m_pSdiAudioDecoder = new CAudioDecoderFpgaSdi();
        m_pSdiAudioEncoder = new CAudioEncoderFpgaSdi();
        m_pAdv7180First = new CVideoDecoderAdv7180(m_pIicMaster);
        m_pAdv7180Second = new CVideoDecoderAdv7180(m_pIicMaster);
        m_pAdv7180First->SetFirstAddress();
        m_pAdv7180Second->SetSecondAddress();
        m_pSdiVideoDecoder = new CVideoDecoderFpgaSdi(m_pIicMaster);
        m_pSdiVideoEncoder = new CVideoEncoderFpgaSdi(m_pIicMaster);
        std::uint32_t uiBoardVersion = 0;
        GetBoardVersion(&uiBoardVersion);
        // From board version 0x020100, the ADV7343 is built with addresses 0x56 and 0x57; older
        // boards use the constructor's defaults.
        m_pAdv7343 = uiBoardVersion >= 0x020100 ? new CVideoEncoderAdv7343(m_pIicMaster, 0x56, 0x57)
                                                : new CVideoEncoderAdv7343(m_pIicMaster);

        m_apVideoDecoder[0] = m_pAdv7180First;
        m_apVideoDecoder[1] = m_pAdv7180Second;
        m_apVideoDecoder[2] = m_pSdiVideoDecoder;
        m_apVideoEncoder[1] = m_pAdv7343;
        m_apVideoEncoder[2] = m_pSdiVideoEncoder;
        m_apAudioDecoder[0] = m_pFamilyAudioDecoder;
        m_apAudioDecoder[0]->SetIndex(0);
        m_apAudioDecoder[1] = m_pSdiAudioDecoder;
        m_apAudioDecoder[1]->SetIndex(1);
        m_apAudioEncoder[0] = m_pFamilyAudioEncoder;
        m_apAudioEncoder[1] = m_pSdiAudioEncoder;
        return;
    }
    // One UDA1345TS object fills audio decoder slot 0 and audio encoder slot 0. The slot arrays
    // only point at chips; the named members own them, so DeleteChips deletes the codec once.
    m_pUda1345ts = new CIoCardAudioCodecUda1345ts(m_pDxFpga);
    m_pUda1345ts->Initialize();
    m_pSdiAudioDecoder = new CAudioDecoderFpgaSdi();
    m_pSdiAudioEncoder = new CAudioEncoderFpgaSdi();
    m_pTvp5147 = new CVideoDecoderTvp5147(m_pIicMaster);
    m_pSdiVideoDecoder = new CVideoDecoderFpgaSdi(m_pIicMaster);
    m_pSaa7128 = new CVideoEncoderSaa7128(m_pIicMaster);
    m_pSdiVideoEncoder = new CVideoEncoderFpgaSdi(m_pIicMaster);

    m_apVideoDecoder[0] = m_pTvp5147;
    m_apVideoDecoder[2] = m_pSdiVideoDecoder;
    m_apVideoEncoder[1] = m_pSaa7128;
    m_pSaa7128->SetAlternateAddress();
    m_apVideoEncoder[2] = m_pSdiVideoEncoder;
    m_apAudioDecoder[0] = m_pUda1345ts;
    m_apAudioDecoder[0]->SetIndex(0);
    m_apAudioDecoder[1] = m_pSdiAudioDecoder;
    m_apAudioDecoder[1]->SetIndex(1);
    m_apAudioEncoder[0] = m_pUda1345ts;
    m_apAudioEncoder[1] = m_pSdiAudioEncoder;
}

void CVx7000dxBoardSupport::DeleteChips() {
    // Each owned chip is deleted through its own member; delete on a null member does nothing.
    delete m_pFamilyAudioDecoder;
    delete m_pFamilyAudioEncoder;
    delete m_pUda1345ts;
    delete m_pSdiAudioDecoder;
    delete m_pSdiAudioEncoder;
    delete m_pTvp5147;
    delete m_pAdv7180First;
    delete m_pAdv7180Second;
    delete m_pSdiVideoDecoder;
    delete m_pSaa7128;
    delete m_pSdiVideoEncoder;
    delete m_pAdv7343;
    m_pFamilyAudioDecoder = nullptr;
    m_pFamilyAudioEncoder = nullptr;
    m_pUda1345ts = nullptr;
    m_pSdiAudioDecoder = nullptr;
    m_pSdiAudioEncoder = nullptr;
    m_pTvp5147 = nullptr;
    m_pAdv7180First = nullptr;
    m_pAdv7180Second = nullptr;
    m_pSdiVideoDecoder = nullptr;
    m_pSaa7128 = nullptr;
    m_pSdiVideoEncoder = nullptr;
    m_pAdv7343 = nullptr;
    // The first four slots of each array are cleared, so no slot keeps pointing at a deleted chip.
    for (int i = 0; i < 4; ++i) {
        m_apVideoDecoder[i] = nullptr;
        m_apVideoEncoder[i] = nullptr;
        m_apAudioDecoder[i] = nullptr;
        m_apAudioEncoder[i] = nullptr;
    }
}

int CVx7000dxBoardSupport::UninitializeBoard() {
    // A process that never brought the board up has no codec to reset.
    if (m_uiDxCardId != 0x7A20 && m_uiDxCardId != 0x7A30 && m_pUda1345ts != nullptr) {
        m_pUda1345ts->ResetCodec();
    }
    // If the generic teardown fails, 0 is returned before DeleteChips, so the chips stay.
    if (!CBoardSupport::UninitializeBoard()) {
        return 0;
    }
    DeleteChips();
    return 1;
}
