// The card family: relays, routing, audio input modes, CTRL2 bits, the
// family's status registers and the phase measurement.
#include "hardware/fpga/Fpga.h"

using namespace fpgareg;

namespace {

// Only the two card ids listed count as dual here. Video routing and both audio input modes choose
// their bit patterns by this test.
bool IsDualDecoderCard(std::uint32_t uiCardId) {
    return uiCardId == 0x7A20 || uiCardId == 0x7A30;
}

} // namespace

CVx7000dxFpga::CVx7000dxFpga(CPciBridge* pPciBridge, CGlobalVars* pGlobalVars)
    : CIoCardFpga(pPciBridge, pGlobalVars), m_uiCardId(0) {}

CVx7000castFpga::CVx7000castFpga(CPciBridge* pPciBridge, CGlobalVars* pGlobalVars)
    : CVx7000dxFpga(pPciBridge, pGlobalVars) {}

// Together with the base class's sync selects (free run 0/0, source 0 1/0, source 1 1/1, as CTRL0
// then CTRL1 sync bits), this takes the remaining 0/1 pair. Only the CTRL1 write's result is
// returned.
int CVx7000dxFpga::SelectSyncSource2() {
    WriteBit(m_uiCtrl0, kC0SyncSelect, 0);
    return WriteBit(m_uiCtrl1, kC1SyncSelect, 1);
}

// ---- relays ----

int CVx7000dxFpga::EnableVideoRelay(int iChannel) {
    // Channel 0 lives in CTRL1 but channel 1 in CTRL0. Any other channel touches no register and
    // still returns 1, so the result cannot tell an unknown channel from success.
    switch (iChannel) {
    case 0:
        return WriteBit(m_uiCtrl1, kC1FamilyVideoRelay0, 1);
    case 1:
        return WriteBit(m_uiCtrl0, kC0VideoRelay, 1);
    default:
        return 1;
    }
}

int CVx7000dxFpga::DisableVideoRelay(int iChannel) {
    switch (iChannel) {
    case 0:
        return WriteBit(m_uiCtrl1, kC1FamilyVideoRelay0, 0);
    case 1:
        return WriteBit(m_uiCtrl0, kC0VideoRelay, 0);
    default:
        return 1;
    }
}

// Unlike the video relays, both audio relays sit in CTRL1. Channels other than 0 and 1 write
// nothing and return 1.
int CVx7000dxFpga::EnableAudioRelay(int iChannel) {
    switch (iChannel) {
    case 0:
        return WriteBit(m_uiCtrl1, kC1FamilyAudioRelay0, 1);
    case 1:
        return WriteBit(m_uiCtrl1, kC1FamilyAudioRelay1, 1);
    default:
        return 1;
    }
}

int CVx7000dxFpga::DisableAudioRelay(int iChannel) {
    switch (iChannel) {
    case 0:
        return WriteBit(m_uiCtrl1, kC1FamilyAudioRelay0, 0);
    case 1:
        return WriteBit(m_uiCtrl1, kC1FamilyAudioRelay1, 0);
    default:
        return 1;
    }
}

// ---- routing ----

int CVx7000dxFpga::RouteVideoInput(int, std::uint32_t uiGroup) {
    // Groups above 2 are refused before any bit is written, so a bad group leaves the route as it
    // was.
    if (uiGroup > 2) {
        return 0;
    }
    // Refreshes the cached card id, which SetAudioInputMode0 and SetAudioInputMode1 read without
    // fetching it again.
    GetCardId(&m_uiCardId);
    bool dual = IsDualDecoderCard(m_uiCardId);
    if (dual) {
        // On dual cards both route bits pass through 0/0 before the new pair is written. Single
        // cards go straight from the old pair to the new one.
        WriteBit(m_uiCtrl1, kC1VideoRoute15, 0);
        WriteBit(m_uiCtrl1, kC1VideoRoute14, 0);
    }
    // bit 15, bit 14 per group
    static constexpr std::uint32_t kDual[3][2] = {{0, 1}, {1, 0}, {1, 0}};
    static constexpr std::uint32_t kSingle[3][2] = {{0, 0}, {1, 0}, {1, 1}};
    // Example: a single card with group 2 writes bit 15 = 1 and bit 14 = 1. A dual card with group
    // 0 writes 0 then 1. On dual cards, groups 1 and 2 give the same pair.
    const std::uint32_t* bits = dual ? kDual[uiGroup] : kSingle[uiGroup];
    WriteBit(m_uiCtrl1, kC1VideoRoute15, bits[0]);
    WriteBit(m_uiCtrl1, kC1VideoRoute14, bits[1]);
    return 1;
}

int CVx7000dxFpga::RouteAudioInput(int, std::uint32_t uiGroup) {
    // A group without an input is refused before any bit moves, so a bad
    // source code cannot leave the audio input half switched.
    if (uiGroup > 1) {
        return 0;
    }
    GetCardId(&m_uiCardId);
    if (IsDualDecoderCard(m_uiCardId)) {
        // Both mode bits are cleared first on dual cards, so the chosen mode below sets at most
        // one of them.
        WriteBit(m_uiCtrl2, kC2AudioInputMode, 0);
        WriteBit(m_uiCtrl1, kC1AudioInputMode, 0);
    }
    return uiGroup == 0 ? SetAudioInputMode0() : SetAudioInputMode1();
}

// Uses m_uiCardId as last cached. Until a routing call reads the id, the constructor's 0 takes the
// single-card branch.
int CVx7000dxFpga::SetAudioInputMode1() {
    if (IsDualDecoderCard(m_uiCardId)) {
        WriteBit(m_uiCtrl2, kC2AudioInputMode, 1);
        WriteBit(m_uiCtrl1, kC1AudioInputMode, 0);
    } else {
        WriteBit(m_uiCtrl1, kC1AudioInputMode, 1);
    }
    return 1;
}

int CVx7000dxFpga::SetAudioInputMode0() {
    if (IsDualDecoderCard(m_uiCardId)) {
        WriteBit(m_uiCtrl2, kC2AudioInputMode, 0);
        WriteBit(m_uiCtrl1, kC1AudioInputMode, 1);
    } else {
        WriteBit(m_uiCtrl1, kC1AudioInputMode, 0);
    }
    return 1;
}

// The value is inverted: 0 sets the bit and 1 clears it. Any other value writes nothing, yet the
// method still returns 1.
int CVx7000dxFpga::WriteControl1Bit17(std::uint32_t uiValue) {
    if (uiValue == 0) {
        WriteBit(m_uiCtrl1, kC1AudioInputSelect, 1);
    } else if (uiValue == 1) {
        WriteBit(m_uiCtrl1, kC1AudioInputSelect, 0);
    }
    return 1;
}

int CVx7000dxFpga::ClearControl1Bit17() {
    WriteBit(m_uiCtrl1, kC1AudioInputSelect, 0);
    return 1;
}

int CVx7000dxFpga::SetControl1Bit17() {
    WriteBit(m_uiCtrl1, kC1AudioInputSelect, 1);
    return 1;
}

// ---- CTRL2 bits 5 and 6 ----

int CVx7000dxFpga::WriteControl2Bit5(std::uint32_t uiValue) {
    // Writing 1 to bit 5 is refused while bit 6 reads 0. Clearing bit 5 is never gated.
    if (uiValue == 1 && IsControl2Bit6Set() == 0) {
        return 0;
    }
    return WriteBit(m_uiCtrl2, kC2Bit5, uiValue);
}

int CVx7000dxFpga::SetControl2Bit6() {
    return WriteBit(m_uiCtrl2, kC2Bit6, 1);
}

int CVx7000dxFpga::ClearControl2Bit6() {
    return WriteBit(m_uiCtrl2, kC2Bit6, 0);
}

int CVx7000dxFpga::IsControl2Bit6Set() {
    std::uint32_t bit = 0;
    // If the read fails, bit stays 0, so the method reports the bit as clear.
    ReadBit(m_uiCtrl2, kC2Bit6, &bit);
    return static_cast<int>(bit);
}

// ---- status registers ----

int CVx7000dxFpga::ReadRegister896(std::uint32_t* puiValue) {
    return ReadRegister(896, puiValue);
}
int CVx7000dxFpga::ReadRegister900(std::uint32_t* puiValue) {
    return ReadRegister(900, puiValue);
}
int CVx7000dxFpga::ReadRegister904(std::uint32_t* puiValue) {
    return ReadRegister(904, puiValue);
}
int CVx7000dxFpga::ReadRegister908(std::uint32_t* puiValue) {
    return ReadRegister(908, puiValue);
}
int CVx7000dxFpga::ReadRegister912(std::uint32_t* puiValue) {
    return ReadRegister(912, puiValue);
}
int CVx7000dxFpga::ReadRegister916(std::uint32_t* puiValue) {
    return ReadRegister(916, puiValue);
}
int CVx7000dxFpga::ReadRegister920(std::uint32_t* puiValue) {
    return ReadRegister(920, puiValue);
}
int CVx7000dxFpga::ReadRegister924(std::uint32_t* puiValue) {
    return ReadRegister(924, puiValue);
}
int CVx7000dxFpga::ReadRegister928(std::uint32_t* puiValue) {
    return ReadRegister(928, puiValue);
}
int CVx7000dxFpga::GetFpgaRegTest1(std::uint32_t* puiValue) {
    return ReadRegister(kTest1, puiValue);
}
int CVx7000dxFpga::GetFpgaRegTest0(std::uint32_t* puiValue) {
    return ReadRegister(kTest0, puiValue);
}
int CVx7000dxFpga::ReadRegister20Alt(std::uint32_t* puiValue) {
    return ReadRegister(kStatus, puiValue);
}
int CVx7000dxFpga::ReadRegister364(std::uint32_t* puiValue) {
    return ReadRegister(kStatus364, puiValue);
}

int CVx7000dxFpga::GetReferenceStatus(std::uint32_t* puiLocked) {
    std::uint32_t version = 0;
    // If the version read fails, version stays 0 and the older status register is chosen.
    GetFpgaVersion(&version);
    // Firmware below kReferenceStatusMoved keeps the reference lock bit in kStatus; later firmware
    // keeps it in kStatus364.
    if (version < kReferenceStatusMoved) {
        return ReadBit(kStatus, kStatus20ReferenceBit, puiLocked);
    }
    return ReadBit(kStatus364, kStatus364ReferenceBit, puiLocked);
}

// ---- initialisation and phase measurement ----

int CVx7000dxFpga::SetControl0Bit6ClearBit5() {
    // Two separate read-modify-writes, with bit 6 set before bit 5 is cleared.
    WriteBit(m_uiCtrl0, kC0Bit6, 1);
    WriteBit(m_uiCtrl0, kC0Bit5, 0);
    return 1;
}

int CVx7000dxFpga::SelectPhaseReference(int iReference) {
    // bit 25, bit 24 per reference
    std::uint32_t b25 = 1;
    std::uint32_t b24 = 1;
    switch (iReference) {
    case 0:
        b25 = 0;
        b24 = 1;
        break;
    case 1:
        b25 = 0;
        b24 = 0;
        break;
    case 2:
        b25 = 1;
        b24 = 0;
        break;
    default:
        break;
    }
    WriteBit(m_uiCtrl1, kC1PhaseReference25, b25);
    WriteBit(m_uiCtrl1, kC1PhaseReference24, b24);
    return 1;
}

int CVx7000dxFpga::GetPhaseCounters(std::uint32_t* puiRef2Lock, std::uint32_t* puiLock2Ref) {
    std::uint32_t value = 0;
    // The read's result is ignored; on failure both counters come out 0 and the method still
    // returns 1.
    ReadRegister(kPhaseCounters, &value);
    *puiRef2Lock = value >> 16;
    *puiLock2Ref = value & 0xFFFFu;
    return 1;
}
