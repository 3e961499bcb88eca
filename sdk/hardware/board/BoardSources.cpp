// The sources: which input feeds each capture channel (video and audio) and
// which channel and format feed each output. A code names the group's chip
// (upper nibble) and its input or format (lower nibble); the FPGA routes the
// group and the chip selects the input.
#include "hardware/board/BoardSupport.h"

#include "hardware/chips/AudioCodec.h"
#include "hardware/chips/NvRam.h"
#include "hardware/chips/VideoDecoder.h"
#include "hardware/chips/VideoEncoder.h"
#include "hardware/fpga/Fpga.h"

namespace {

// Code within its group's range: lower nibble 0 to `last`, groups 0 to 3.
bool InGroupRange(int iCode, int iLast) {
    return iCode >= 0 && iCode <= 0x3F && (iCode & 0x0F) <= iLast;
}

// The store knows channels 0 and 1; another channel is not a failed read.
bool StoredChannel(int iChannel) {
    return iChannel == 0 || iChannel == 1;
}

} // namespace

// ---- video input ----

int CBoardSupport::GetVideoSource(int iChannel, int* piCode) {
    if (!StoredChannel(iChannel)) {
        return 1;
    }
    return m_pNvRam != nullptr ? m_pNvRam->GetVideoSource(iChannel, piCode) : 0;
}

int CBoardSupport::SetVideoSource(std::uint32_t uiChannel, int iCode) {
    if (uiChannel > 4) {
        return 0;
    }
    // The store keeps what the host asked for, also a code refused below.
    if (WriteBack()) {
        m_pNvRam->SetVideoSource(static_cast<int>(uiChannel), iCode & 0xFF);
    }
    if (iCode < 0 || iCode == 4 || iCode == 20 || iCode == 36 || iCode == 52) {
        return 1;
    }
    if (!InGroupRange(iCode, 10)) {
        return 0;
    }
    const int group = iCode >> 4;
    CVideoDecoder* pDecoder = m_apVideoDecoder[group];
    if (pDecoder == nullptr) {
        return 0;
    }
    m_pFpga->RouteVideoInput(static_cast<int>(uiChannel), static_cast<std::uint32_t>(group));
    switch (iCode & 0x0F) {
    case 0:
        pDecoder->SelectInputCode0();
        break;
    case 1:
        pDecoder->SelectInputCode1();
        break;
    case 2:
        pDecoder->SelectInputCode2();
        break;
    case 3:
        pDecoder->SelectInputCode3();
        break;
    case 5:
    case 6:
        // Whatever the group, these inputs are decoder 0's composite input.
        if (m_apVideoDecoder[0] != nullptr) {
            m_apVideoDecoder[0]->SelectInputCode0();
        }
        break;
    case 7:
        pDecoder->SelectInputCode7();
        break;
    case 8:
        pDecoder->SelectInputCode8();
        break;
    case 9:
        pDecoder->SelectInputCode9();
        break;
    case 10:
        pDecoder->SelectInputCode10();
        break;
    default:
        break;
    }
    return 1;
}

// ---- video output ----

int CBoardSupport::GetVideoOutputSource(int iChannel, int iOutput, int* piCode) {
    if (iOutput < 0 || iOutput > 3) {
        return 0;
    }
    return m_pNvRam != nullptr ? m_pNvRam->GetVideoOutputSource(iChannel, iOutput, piCode) : 0;
}

int CBoardSupport::SetVideoOutputSource(int iChannel, int iCode) {
    if (!InGroupRange(iCode, 6)) {
        return 0;
    }
    const int output = iCode >> 4;
    CVideoEncoder* pEncoder = m_apVideoEncoder[output];
    if (pEncoder == nullptr) {
        return 0;
    }
    if (WriteBack()) {
        m_pNvRam->SetVideoOutputSource(iChannel, output, iCode);
    }
    m_pFpga->RouteVideoOutput(iChannel, static_cast<std::uint32_t>(output));
    switch (iCode & 0x0F) {
    case 0:
        pEncoder->SelectOutputFormatA();
        break;
    case 1:
        pEncoder->SelectOutputFormatB();
        break;
    case 2:
        pEncoder->SelectOutputFormatC();
        break;
    case 3:
        pEncoder->SelectOutputFormatD();
        break;
    default:
        // Formats 4 to 6 are encoder 0's format A, whatever the output; no
        // card of the family fits an encoder 0.
        if (m_apVideoEncoder[0] != nullptr) {
            m_apVideoEncoder[0]->SelectOutputFormatA();
        }
        break;
    }
    return 1;
}

// ---- audio input ----

int CBoardSupport::GetAudioSource(int iChannel, int* piCode) {
    if (!StoredChannel(iChannel)) {
        return 1;
    }
    return m_pNvRam != nullptr ? m_pNvRam->GetAudioSource(iChannel, piCode) : 0;
}

int CBoardSupport::SetAudioSource(std::uint32_t uiChannel, int iCode) {
    if (uiChannel > 4) {
        return 0;
    }
    if (WriteBack()) {
        m_pNvRam->SetAudioSource(static_cast<int>(uiChannel), iCode & 0xFF);
    }
    if (!InGroupRange(iCode, 3)) {
        return 0;
    }
    const int group = iCode >> 4;
    CAudioDecoder* pDecoder = m_apAudioDecoder[group];
    if (pDecoder == nullptr) {
        return 0;
    }
    m_pFpga->RouteAudioInput(static_cast<int>(uiChannel), static_cast<std::uint32_t>(group));
    pDecoder->SelectInput(iCode & 0x0F);
    return 1;
}

// ---- audio output ----

int CBoardSupport::GetAudioOutputSource(int iChannel, int iOutput, int* piCode) {
    if (iOutput < 0 || iOutput > 3) {
        return 0;
    }
    return m_pNvRam != nullptr ? m_pNvRam->GetAudioOutputSource(iChannel, iOutput, piCode) : 0;
}

int CBoardSupport::SetAudioOutputSource(int iChannel, int iCode) {
    if (!InGroupRange(iCode, 3)) {
        return 0;
    }
    const int output = iCode >> 4;
    CAudioEncoder* pEncoder = m_apAudioEncoder[output];
    if (pEncoder == nullptr) {
        return 0;
    }
    if (WriteBack()) {
        m_pNvRam->SetAudioOutputSource(iChannel, output, iCode);
    }
    m_pFpga->RouteAudioOutput(iChannel, static_cast<std::uint32_t>(output));
    pEncoder->SelectSource(iCode & 0x0F);
    return 1;
}

// ---- card family: inputs refused by card id ----

int CVx7000dxBoardSupport::SetVideoSource(std::uint32_t uiChannel, int iCode) {
    switch (m_uiDxCardId) {
    case 0x7A10:
    case 0x7A30:
        if (iCode == 35) {
            return 0;
        }
        break;
    case 0x7A40:
        if (iCode != 35) {
            return 0;
        }
        break;
    default:
        break;
    }
    return CBoardSupport::SetVideoSource(uiChannel, iCode);
}

int CVx7000dxBoardSupport::SetAudioSource(std::uint32_t uiChannel, int iCode) {
    bool refused = false;
    switch (m_uiDxCardId) {
    case 0x7A00:
        refused = iCode == 17;
        break;
    case 0x7A10:
        refused = iCode == 16 || iCode == 17;
        break;
    case 0x7A30:
        refused = iCode == 16;
        break;
    case 0x7A40:
        refused = iCode != 16;
        break;
    default:
        break;
    }
    return refused ? 0 : CBoardSupport::SetAudioSource(uiChannel, iCode);
}
