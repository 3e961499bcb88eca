// The generic level's control, identification, interrupt, sync, relay,
// switch, window and MCU operations.
#include "hardware/fpga/Fpga.h"

#include "hardware/base/GlobalVars.h"
#include "hardware/base/LogFile.h"

#include "os/thread.h"

using namespace fpgareg;

namespace {

// Polls of the MCU's done register before a cycle is given up. The MCU
// answers within microseconds; the bound only stops a cycle on a card whose
// MCU never answers.
constexpr int kMcuPolls = 20000;

} // namespace

// ---- plain registers ----

int CFpga::GetFrameStatus(std::uint32_t* puiValue) {
    return ReadRegister(kFrameStatus, puiValue);
}

int CFpga::GetCardId(std::uint32_t* puiCardId) {
    return ReadRegister(kCardId, puiCardId);
}

int CFpga::GetFpgaVersion(std::uint32_t* puiVersion) {
    return ReadRegister(kFpgaVersion, puiVersion);
}

// The read's result is not checked; value starts at 0, so if the read stores nothing the method
// reports 0, and otherwise it reports 1 exactly when bit 0 of register 20 is set.
int CFpga::IsRegister20Bit0Set() {
    std::uint32_t value = 0;
    ReadRegister(kStatus, &value);
    return (value & 1u) != 0 ? 1 : 0;
}

int CFpga::SetLinePhase(std::uint32_t uiValue) {
    return WriteRegister(kLinePhase, &uiValue);
}

int CFpga::SetFieldPhase(std::uint32_t uiValue) {
    return WriteRegister(kFieldPhase, &uiValue);
}

int CFpga::WriteRegister48(std::uint32_t uiValue) {
    return WriteRegister(kRegister48, &uiValue);
}

int CFpga::WriteRegister40(std::uint32_t uiValue) {
    return WriteRegister(kRegister40, &uiValue);
}

// ---- single bits ----

int CFpga::SetVideoModePal() {
    return WriteBit(m_uiCtrl0, kC0VideoMode, 0);
}
int CFpga::SetVideoModeNtsc() {
    return WriteBit(m_uiCtrl0, kC0VideoMode, 1);
}
int CFpga::SetControl0Bit3() {
    return WriteBit(m_uiCtrl0, kC0Bit3, 1);
}
int CFpga::ClearControl0Bit3() {
    return WriteBit(m_uiCtrl0, kC0Bit3, 0);
}
// WriteBitField takes the value before the bit position and then a width, the reverse of
// WriteBit's bit-then-value order; here a one-bit field at bit 1 is set to 1.
int CFpga::EnableCardInterrupt() {
    return WriteBitField(m_uiCtrl0, 1, kC0CardInterruptEnable, 1);
}
int CFpga::DisableCardInterrupt() {
    return WriteBitField(m_uiCtrl0, 0, kC0CardInterruptEnable, 1);
}
int CFpga::SetControl0Bit13() {
    return WriteBit(m_uiCtrl0, kC0Bit13, 1);
}
int CFpga::SetControl0Bit19() {
    return WriteBit(m_uiCtrl0, kC0Bit19, 1);
}
int CFpga::ClearControl0Bit19() {
    return WriteBit(m_uiCtrl0, kC0Bit19, 0);
}
int CFpga::SetControl0Bit10() {
    return WriteBit(m_uiCtrl0, kC0Bit10, 1);
}
int CFpga::ClearControl0Bit10() {
    return WriteBit(m_uiCtrl0, kC0Bit10, 0);
}
int CFpga::SetControl0Bit11() {
    return WriteBit(m_uiCtrl0, kC0Bit11, 1);
}
int CFpga::ClearControl0Bit11() {
    return WriteBit(m_uiCtrl0, kC0Bit11, 0);
}
int CFpga::SetControl0Bit29() {
    return WriteBit(m_uiCtrl0, kC0Bit29, 1);
}
int CFpga::ClearControl0Bit29() {
    return WriteBit(m_uiCtrl0, kC0Bit29, 0);
}
int CFpga::SetControl1Bit4() {
    return WriteBitField(m_uiCtrl1, 1, kC1Bit4, 1);
}
int CFpga::ClearControl1Bit4() {
    return WriteBitField(m_uiCtrl1, 0, kC1Bit4, 1);
}

// WriteBit's result is discarded, so this method returns 1 even when the write reports failure.
int CFpga::WriteControl1Bit23(std::uint32_t uiValue) {
    WriteBit(m_uiCtrl1, kC1Bit23, uiValue);
    return 1;
}

// ---- pulses ----

int CFpga::PulseControl0Bit2() {
    // CTRL0 bit 2 is also channel 0's video stream enable in kVideoStreamEnable, so this pulse
    // drives the same bit that StartVideoStream0 and StopVideoStream0 set and clear.
    return PulseBit(m_uiCtrl0, kC0VideoStream0);
}

int CFpga::AcknowledgeCardInterrupt() {
    return PulseBit(m_uiCtrl0, kC0InterruptAcknowledge);
}

int CFpga::PulseControl0Bit14() {
    // If raising bit 14 fails, the method returns 0 at once and makes no lowering write; otherwise
    // the bit stays high for one os::Sleep(1) and the result is that of the lowering write.
    if (WriteBit(m_uiCtrl0, kC0Bit14, 1) == 0) {
        return 0;
    }
    os::Sleep(1);
    return WriteBit(m_uiCtrl0, kC0Bit14, 0);
}

// ---- sync selection (generic level) ----

int CFpga::SelectSyncFreeRun() {
    return WriteBit(m_uiCtrl0, kC0SyncSelect, 0);
}
int CFpga::SelectSyncSource0() {
    return WriteBit(m_uiCtrl0, kC0SyncSelect, 1);
}
// Sources 1 to 3 have no selection at this level: these return 1 without writing, so only free run
// and source 0 change CTRL0 bit 4.
int CFpga::SelectSyncSource1() {
    return 1;
}
int CFpga::SelectSyncSource2() {
    return 1;
}
int CFpga::SelectSyncSource3() {
    return 1;
}

// ---- relays (generic level: channel 0 only) ----

int CFpga::EnableVideoRelay(int iChannel) {
    // Only channel 0 has a relay at this level; any other channel returns 1 with no write.
    return iChannel == 0 ? WriteBit(m_uiCtrl0, kC0VideoRelay, 1) : 1;
}
int CFpga::DisableVideoRelay(int iChannel) {
    return iChannel == 0 ? WriteBit(m_uiCtrl0, kC0VideoRelay, 0) : 1;
}
int CFpga::EnableAudioRelay(int iChannel) {
    // The audio relay is bit 7 of register 108, addressed by its offset rather than through a
    // control word.
    return iChannel == 0 ? WriteBit(kCodecPort, kCodecPortAudioRelay, 1) : 1;
}
int CFpga::DisableAudioRelay(int iChannel) {
    return iChannel == 0 ? WriteBit(kCodecPort, kCodecPortAudioRelay, 0) : 1;
}

// ---- switches ----

int CFpga::SwitchOn(int iIndex) {
    // Switch 1 is active high and switch 0 active low, so switching on writes 1 to bit 18 or 0 to
    // bit 17; SwitchOff writes the opposite values. Any index other than 1, such as 0, 2 or -1,
    // addresses switch 0, and 1 is returned whatever the writes did.
    if (iIndex == 1) {
        WriteBitField(m_uiCtrl0, 1, kC0Switch1, 1);
    } else {
        WriteBitField(m_uiCtrl0, 0, kC0Switch0, 1);
    }
    return 1;
}

int CFpga::SwitchOff(int iIndex) {
    if (iIndex == 1) {
        WriteBitField(m_uiCtrl0, 0, kC0Switch1, 1);
    } else {
        WriteBitField(m_uiCtrl0, 1, kC0Switch0, 1);
    }
    return 1;
}

// ---- window ----

int CFpga::WriteWindowRegisters() {
    const std::uint32_t zero = 0;
    const std::uint32_t width = 720;
    const std::uint32_t lines = 288;
    // All four window registers are written before the load bit goes 1 then 0, so the card latches
    // left 0, top 0, width 720 and height 288 together; no write result is checked.
    WriteRegister(kWindowLeft, &zero);
    WriteRegister(kWindowTop, &zero);
    WriteRegister(kWindowWidth, &width);
    WriteRegister(kWindowHeight, &lines);
    WriteBitField(m_uiCtrl0, 1, kC0WindowLoad, 1);
    WriteBitField(m_uiCtrl0, 0, kC0WindowLoad, 1);
    return 1;
}

// ---- MCU ----
// A cycle is address, (data,) command, then the done register; the card's MCU
// mutex keeps the cycles of all threads and processes from interleaving.

namespace {

int WaitMcuDone(CFpga& fpga) {
    // Polls the done register up to kMcuPolls times, yielding with os::Sleep(0) between reads;
    // returns 1 on the first non-zero read and 0 if all 20000 polls read 0.
    for (int poll = 0; poll < kMcuPolls; ++poll) {
        std::uint32_t done = 0;
        fpga.ReadRegister(kMcuDone, &done);
        if (done != 0) {
            return 1;
        }
        os::Sleep(0);
    }
    return 0;
}

} // namespace

int CFpga::ReadMcuRegister(std::uint32_t uiAddress, std::uint32_t* puiValue) {
    if (m_bSimulation) {
        *puiValue = 0;
        return 1;
    }
    // Without global variables the lock gets a null handle. The lock object lives until return, so
    // the wait and the data read also happen under it.
    CCardMutexLock lock(m_pGlobalVars != nullptr ? m_pGlobalVars->m_hMcuMutex : nullptr);
    const std::uint32_t command = kMcuCommandRead;
    // The address is in place before the command write starts the cycle. Only bits 0-7 of the data
    // are returned, e.g. 0x1234 gives 0x34; on timeout *puiValue is left as it was.
    WriteRegister(kMcuAddress, &uiAddress);
    WriteRegister(kMcuCommand, &command);
    if (WaitMcuDone(*this) == 0) {
        theLogFile.WriteLog("MCU read of register %u not completed", uiAddress);
        return 0;
    }
    std::uint32_t data = 0;
    ReadRegister(kMcuData, &data);
    *puiValue = data & 0xFFu;
    return 1;
}

int CFpga::WriteMcuRegister(std::uint32_t uiAddress, const std::uint32_t* puiValue) {
    if (m_bSimulation) {
        return 1;
    }
    CCardMutexLock lock(m_pGlobalVars != nullptr ? m_pGlobalVars->m_hMcuMutex : nullptr);
    const std::uint32_t command = kMcuCommandWrite;
    // Address and data both precede the command, because the command write starts the cycle.
    WriteRegister(kMcuAddress, &uiAddress);
    WriteRegister(kMcuData, puiValue);
    WriteRegister(kMcuCommand, &command);
    if (WaitMcuDone(*this) == 0) {
        theLogFile.WriteLog("MCU write of register %u not completed", uiAddress);
        return 0;
    }
    return 1;
}

// ---- routing (nothing below the card family) ----

int CFpga::RouteVideoInput(int, std::uint32_t) {
    // Routing and CTRL1 bit 17 do nothing at this level: the arguments are ignored and 1 is
    // returned.
    return 1;
}
int CFpga::RouteAudioInput(int, std::uint32_t) {
    return 1;
}
int CFpga::RouteVideoOutput(int, std::uint32_t) {
    return 1;
}
int CFpga::RouteAudioOutput(int, std::uint32_t) {
    return 1;
}
int CFpga::WriteControl1Bit17(std::uint32_t) {
    return 1;
}
