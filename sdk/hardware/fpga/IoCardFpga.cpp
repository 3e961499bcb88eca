// The I/O-card level: control-word positions by PCI id, the two-bit sync
// selection and the card clock.
#include "hardware/fpga/Fpga.h"

#include "hardware/base/GlobalVars.h"

using namespace fpgareg;

CIoCardFpga::CIoCardFpga(CPciBridge* pPciBridge, CGlobalVars* pGlobalVars)
    : CFpga(pPciBridge, pGlobalVars), m_uiCodecPort(0) {}

int CIoCardFpga::GetRegisterBases(std::uint32_t uiVendorId, std::uint32_t uiDeviceId,
                                  std::uint32_t* puiCtrl0, std::uint32_t* puiCtrl1,
                                  std::uint32_t* puiCtrl2, std::uint32_t* puiCtrl3) {
    bool swapped = uiVendorId == kSwappedVendorId && uiDeviceId == kSwappedDeviceId;
    *puiCtrl0 = swapped ? kCtrl1 : kCtrl0;
    *puiCtrl1 = swapped ? kCtrl0 : kCtrl1;
    *puiCtrl2 = kCtrl2;
    *puiCtrl3 = kCtrl3;
    return 1;
}

int CIoCardFpga::SelectSyncFreeRun() {
    WriteBit(m_uiCtrl0, kC0SyncSelect, 0);
    return WriteBit(m_uiCtrl1, kC1SyncSelect, 0);
}

int CIoCardFpga::SelectSyncSource0() {
    WriteBit(m_uiCtrl0, kC0SyncSelect, 1);
    return WriteBit(m_uiCtrl1, kC1SyncSelect, 0);
}

int CIoCardFpga::SelectSyncSource1() {
    WriteBit(m_uiCtrl0, kC0SyncSelect, 1);
    return WriteBit(m_uiCtrl1, kC1SyncSelect, 1);
}

int CIoCardFpga::GetCardTime(std::uint64_t* pullTicks) {
    // One lock over the latch and both reads: a latch by anyone else in
    // between would pair the low word of one moment with the high of another.
    CCardMutexLock lock(m_hFpgaMutex);
    if (!lock.Owned()) {
        return 0;
    }
    WriteBitHeld(m_uiCtrl0, kC0CardClockLatch, 0);
    WriteBitHeld(m_uiCtrl0, kC0CardClockLatch, 1);
    WriteBitHeld(m_uiCtrl0, kC0CardClockLatch, 0);
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    ReadRegister(kCardClockLow, &low);
    ReadRegister(kCardClockHigh, &high);
    *pullTicks = low + (std::uint64_t{high} << 32);
    return 1;
}

int CIoCardFpga::GetCardTimeLow(std::uint32_t* puiTicks) {
    CCardMutexLock lock(m_hFpgaMutex);
    if (!lock.Owned()) {
        return 0;
    }
    WriteBitHeld(m_uiCtrl0, kC0CardClockLatch, 0);
    WriteBitHeld(m_uiCtrl0, kC0CardClockLatch, 1);
    WriteBitHeld(m_uiCtrl0, kC0CardClockLatch, 0);
    return ReadRegister(kCardClockLow, puiTicks);
}

int CIoCardFpga::ReadRegister244(std::uint32_t* puiValue) {
    return ReadRegister(kRegister244, puiValue);
}
