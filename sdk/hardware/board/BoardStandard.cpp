// The video standard, decoder 0's input lock mode, the output phases and the
// FPGA's further timing settings. Each setter stores its setting while the
// write-back switch is on; each getter reads the store.
#include "hardware/board/BoardSupport.h"

#include "hardware/chips/NvRam.h"
#include "hardware/chips/VideoDecoder.h"
#include "hardware/chips/VideoEncoder.h"
#include "hardware/fpga/Fpga.h"

// ---- video standard ----

int CBoardSupport::SetVideoMode(int iMode) {
    // Only the low byte counts, and any value above 1 means 625 lines.
    int value = iMode & 0xFF;
    if (value > 1) {
        value = 1;
    }
    if (WriteBack()) {
        m_pNvRam->SetVideoMode(value);
    }
    // The engine's output threads read it on every pass of the card clock.
    m_iVideoStandard = value;
    if (value == 1) {
        m_pFpga->SetVideoModePal();
    } else {
        m_pFpga->SetVideoModeNtsc();
    }
    for (CVideoDecoder* pDecoder : m_apVideoDecoder) {
        if (pDecoder != nullptr) {
            value == 1 ? pDecoder->SetVideoModePal() : pDecoder->SetVideoModeNtsc();
        }
    }
    for (CVideoEncoder* pEncoder : m_apVideoEncoder) {
        if (pEncoder != nullptr) {
            value == 1 ? pEncoder->SetVideoModePal() : pEncoder->SetVideoModeNtsc();
        }
    }
    return 1;
}

// ---- decoder 0's input lock mode ----

int CBoardSupport::GetVideoInputLockMode(int iUnused, int* piMode) {
    (void)iUnused;
    return m_pNvRam != nullptr ? m_pNvRam->GetVideoInputLockMode(piMode) : 0;
}

int CBoardSupport::SetVideoInputLockMode(int iUnused, int iMode) {
    (void)iUnused;
    CVideoDecoder* pDecoder = m_apVideoDecoder[0];
    if (pDecoder == nullptr) {
        return 1;
    }
    const int value = iMode & 0xFF;
    if (WriteBack()) {
        m_pNvRam->SetVideoInputLockMode(value);
    }
    if (value != 0) {
        pDecoder->EnableInputLockMode();
    } else {
        pDecoder->DisableInputLockMode();
    }
    return 1;
}

// ---- output phases ----

int CBoardSupport::GetChromaPhase(int* piValue) {
    return m_pNvRam != nullptr ? m_pNvRam->GetChromaPhase(piValue) : 0;
}

int CBoardSupport::SetChromaPhase(int iValue) {
    if (WriteBack()) {
        m_pNvRam->SetChromaPhase(iValue & 0xFF);
    }
    if (m_apVideoEncoder[0] != nullptr) {
        m_apVideoEncoder[0]->SetChromaPhase(iValue);
    }
    return 1;
}

int CBoardSupport::GetLinePhase(int* piValue) {
    return m_pNvRam != nullptr ? m_pNvRam->GetLinePhase(piValue) : 0;
}

int CBoardSupport::SetLinePhase(int iValue) {
    if (WriteBack()) {
        m_pNvRam->SetLinePhase(iValue);
    }
    return m_pFpga->SetLinePhase(static_cast<std::uint32_t>(iValue));
}

int CBoardSupport::GetFieldPhase(int* piValue) {
    return m_pNvRam != nullptr ? m_pNvRam->GetFieldPhase(piValue) : 0;
}

int CBoardSupport::SetFieldPhase(int iValue) {
    if (WriteBack()) {
        m_pNvRam->SetFieldPhase(iValue);
    }
    return m_pFpga->SetFieldPhase(static_cast<std::uint32_t>(iValue));
}

// ---- FPGA timing settings ----

int CBoardSupport::GetRegister48Setting(int* piValue) {
    return m_pNvRam != nullptr ? m_pNvRam->GetRegister48Setting(piValue) : 0;
}

int CBoardSupport::SetRegister48Setting(int iValue) {
    if (WriteBack()) {
        m_pNvRam->SetRegister48Setting(iValue);
    }
    return m_pFpga->WriteRegister48(static_cast<std::uint32_t>(iValue));
}

int CBoardSupport::GetControl0Bit3Setting(int* piValue) {
    return m_pNvRam != nullptr ? m_pNvRam->GetControl0Bit3Setting(piValue) : 0;
}

int CBoardSupport::SetControl0Bit3Setting(int bFlag) {
    if (bFlag) {
        m_pFpga->SetControl0Bit3();
    } else {
        m_pFpga->ClearControl0Bit3();
    }
    if (WriteBack()) {
        m_pNvRam->SetControl0Bit3Setting(bFlag ? 1 : 0);
    }
    return 1;
}

int CBoardSupport::WriteControl1Bit23(int iValue) {
    return m_pFpga->WriteControl1Bit23(static_cast<std::uint32_t>(iValue));
}

// ---- card family ----

int CVx7000dxBoardSupport::SetVideoMode(int iMode) {
    return CBoardSupport::SetVideoMode(iMode);
}
