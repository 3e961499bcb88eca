// The FPGA's register access core: the two paths to a register, the locked
// read-modify-writes, the 64-bit reads, the bit wait and the register test.
#include "hardware/fpga/Fpga.h"

#include "hardware/base/GlobalVars.h"
#include "hardware/base/LogFile.h"
#include "hardware/pci/PciBridge.h"

#include "os/thread.h"

using namespace fpgareg;

namespace {

constexpr int kBarFpga = 3;
// Rounds of the stable 64-bit read before it gives up. A round is four
// register reads; through the bridge's request path each takes microseconds,
// so a counter that ticks every 10 microseconds often moves within a round.
// Only a high word that moves in every round reaches the bound.
constexpr int kStableRounds = 256;

std::uint32_t Mask(std::uint32_t uiWidth) {
    std::uint32_t mask = 0;
    for (std::uint32_t i = 0; i < uiWidth && i < 32; ++i) {
        mask = mask * 2 + 1;
    }
    return mask;
}

} // namespace

CFpga::CFpga(CPciBridge* pPciBridge, CGlobalVars* pGlobalVars)
    : m_puiWindow(nullptr), m_bSimulation(0), m_uiCtrl0(kCtrl0), m_uiCtrl1(kCtrl1),
      m_uiCtrl2(kCtrl2), m_uiCtrl3(kCtrl3), m_pGlobalVars(pGlobalVars),
      m_hFpgaMutex(pGlobalVars != nullptr ? pGlobalVars->m_hFpgaMutex : nullptr),
      m_pPciBridge(pPciBridge) {
    if (pPciBridge != nullptr && pGlobalVars != nullptr) {
        pPciBridge->m_iCardIndex = static_cast<int>(pGlobalVars->m_uiCardIndex);
    }
}

CFpga::~CFpga() = default;

std::uint32_t CFpga::ControlWord(int n) const {
    switch (n) {
    case 0:
        return m_uiCtrl0;
    case 1:
        return m_uiCtrl1;
    case 2:
        return m_uiCtrl2;
    default:
        return m_uiCtrl3;
    }
}

// ---- control-word positions ----

int CFpga::GetRegisterBases(std::uint32_t, std::uint32_t, std::uint32_t* puiCtrl0,
                            std::uint32_t* puiCtrl1, std::uint32_t* puiCtrl2,
                            std::uint32_t* puiCtrl3) {
    *puiCtrl0 = kCtrl0;
    *puiCtrl1 = kCtrl1;
    *puiCtrl2 = kCtrl2;
    *puiCtrl3 = kCtrl3;
    return 1;
}

int CFpga::SetRegisterBases(std::uint32_t uiCtrl0, std::uint32_t uiCtrl1, std::uint32_t uiCtrl2,
                            std::uint32_t uiCtrl3) {
    m_uiCtrl0 = uiCtrl0;
    m_uiCtrl1 = uiCtrl1;
    m_uiCtrl2 = uiCtrl2;
    m_uiCtrl3 = uiCtrl3;
    return 1;
}

// ---- plain access ----

int CFpga::ReadRegister(std::uint32_t uiOffset, std::uint32_t* puiValue) {
    std::uint32_t aligned = uiOffset & ~3u;
    if (m_bSimulation) {
        *puiValue = 0;
    } else if (m_puiWindow != nullptr) {
        *puiValue = m_puiWindow[aligned / 4];
    } else {
        // A refused request leaves 0, never what the caller had.
        int value = 0;
        if (m_pPciBridge != nullptr) {
            m_pPciBridge->ReadBarSpace(kBarFpga, aligned, &value);
        }
        *puiValue = static_cast<std::uint32_t>(value);
    }
    return 1;
}

int CFpga::WriteRegister(std::uint32_t uiOffset, const std::uint32_t* puiValue) {
    std::uint32_t aligned = uiOffset & ~3u;
    if (m_bSimulation) {
        return 1;
    }
    if (m_puiWindow != nullptr) {
        m_puiWindow[aligned / 4] = *puiValue;
    } else if (m_pPciBridge != nullptr) {
        int value = static_cast<int>(*puiValue);
        m_pPciBridge->WriteBarSpace(kBarFpga, aligned, &value);
    }
    return 1;
}

// ---- locked operations ----

int CFpga::WriteBitFieldHeld(std::uint32_t uiOffset, std::uint32_t uiValue, std::uint32_t uiShift,
                             std::uint32_t uiWidth) {
    std::uint32_t old = 0;
    ReadRegister(uiOffset, &old);
    std::uint32_t mask = Mask(uiWidth);
    std::uint32_t shift = uiShift % 32;
    std::uint32_t value = ((uiValue & mask) << shift) | (old & ~(mask << shift));
    return WriteRegister(uiOffset, &value);
}

int CFpga::WriteBitField(std::uint32_t uiOffset, std::uint32_t uiValue, std::uint32_t uiShift,
                         std::uint32_t uiWidth) {
    CCardMutexLock lock(m_hFpgaMutex);
    if (!lock.Owned()) {
        return 0;
    }
    return WriteBitFieldHeld(uiOffset, uiValue, uiShift, uiWidth);
}

int CFpga::WriteBitHeld(std::uint32_t uiOffset, std::uint32_t uiBit, std::uint32_t uiValue) {
    if (uiValue > 1) {
        return 0;
    }
    std::uint32_t value = 0;
    ReadRegister(uiOffset, &value);
    std::uint32_t bit = 1u << (uiBit % 32);
    value = uiValue != 0 ? (value | bit) : (value & ~bit);
    WriteRegister(uiOffset, &value);
    return 1;
}

int CFpga::WriteBit(std::uint32_t uiOffset, std::uint32_t uiBit, std::uint32_t uiValue) {
    if (uiValue > 1) {
        return 0;
    }
    CCardMutexLock lock(m_hFpgaMutex);
    if (!lock.Owned()) {
        return 0;
    }
    return WriteBitHeld(uiOffset, uiBit, uiValue);
}

int CFpga::OrRegister(std::uint32_t uiOffset, std::uint32_t uiBits) {
    CCardMutexLock lock(m_hFpgaMutex);
    if (!lock.Owned()) {
        return 0;
    }
    std::uint32_t value = 0;
    ReadRegister(uiOffset, &value);
    value |= uiBits;
    return WriteRegister(uiOffset, &value);
}

int CFpga::WriteRegisterPair(std::uint32_t uiFirstOffset, std::uint32_t uiSecondOffset,
                             std::uint32_t uiFirstValue, std::uint32_t uiSecondValue) {
    CCardMutexLock lock(m_hFpgaMutex);
    if (!lock.Owned()) {
        return 0;
    }
    WriteRegister(uiFirstOffset, &uiFirstValue);
    WriteRegister(uiSecondOffset, &uiSecondValue);
    return 1;
}

int CFpga::ReadRegister64(std::uint32_t uiLowOffset, std::uint32_t uiHighOffset,
                          std::uint64_t* pullValue) {
    CCardMutexLock lock(m_hFpgaMutex);
    if (!lock.Owned()) {
        return 0;
    }
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    ReadRegister(uiLowOffset, &low);
    ReadRegister(uiHighOffset, &high);
    *pullValue = low + (std::uint64_t{high} << 32);
    return 1;
}

int CFpga::ReadRegister64StableHeld(std::uint32_t uiLowOffset, std::uint32_t uiHighOffset,
                                    std::uint64_t* pullValue) {
    auto readPair = [&] {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        ReadRegister(uiLowOffset, &low);
        ReadRegister(uiHighOffset, &high);
        return low + (std::uint64_t{high} << 32);
    };
    // Two pairs that agree are the value. When only the low words differ,
    // the second pair is whole too: its low word was read between two equal
    // high words. Waiting for two equal pairs instead never ends on a
    // counter that ticks faster than a round of reads (slow register access,
    // a loaded host), and each round holds the FPGA mutex from the other
    // threads of the card.
    for (int round = 0; round < kStableRounds; ++round) {
        std::uint64_t first = readPair();
        std::uint64_t second = readPair();
        if ((first >> 32) == (second >> 32)) {
            *pullValue = second;
            return 1;
        }
    }
    *pullValue = 0;
    theLogFile.WriteLog("FPGA register pair %u/%u did not settle in %d reads", uiLowOffset,
                        uiHighOffset, 2 * kStableRounds);
    return 0;
}

int CFpga::ReadRegister64Stable(std::uint32_t uiLowOffset, std::uint32_t uiHighOffset,
                                std::uint64_t* pullValue) {
    CCardMutexLock lock(m_hFpgaMutex);
    if (!lock.Owned()) {
        return 0;
    }
    return ReadRegister64StableHeld(uiLowOffset, uiHighOffset, pullValue);
}

// ---- bits ----

int CFpga::ReadBit(std::uint32_t uiOffset, std::uint32_t uiBit, std::uint32_t* puiValue) {
    std::uint32_t value = 0;
    ReadRegister(uiOffset, &value);
    *puiValue = (value >> (uiBit % 32)) & 1u;
    return 1;
}

int CFpga::WaitBit(std::uint32_t uiOffset, std::uint32_t uiBit, std::uint32_t uiWanted,
                   std::uint32_t uiTries) {
    std::uint32_t bit = 0;
    ReadBit(uiOffset, uiBit, &bit);
    std::uint32_t count = 0;
    while (bit != uiWanted) {
        if (count >= uiTries) {
            return 0;
        }
        os::Sleep(0);
        ReadBit(uiOffset, uiBit, &bit);
        ++count;
    }
    return count < uiTries ? 1 : 0;
}

int CFpga::PulseBit(std::uint32_t uiOffset, std::uint32_t uiBit) {
    if (WriteBit(uiOffset, uiBit, 0) == 0) {
        return 0;
    }
    if (WriteBit(uiOffset, uiBit, 1) == 0) {
        return 0;
    }
    return WriteBit(uiOffset, uiBit, 0);
}

// ---- register test ----

int CFpga::TestRegisters() {
    for (int pass = 0; pass < 10000; ++pass) {
        std::uint32_t pattern = 0x55AA55AA;
        std::uint32_t read = 0xAA55AA55;
        WriteRegister(kTest0, &pattern);
        ReadRegister(kTest0, &read);
        if (read != pattern) {
            return 0;
        }
        pattern = 0xAA55AA55;
        read = 0x55AA55AA;
        WriteRegister(kTest0, &pattern);
        ReadRegister(kTest0, &read);
        if (read != pattern) {
            return 0;
        }
    }
    return 1;
}

int CFpga::ReadRegister36(std::uint32_t* puiValue) {
    return ReadRegister(kLinePhase, puiValue);
}

int CFpga::ReadRegister20(std::uint32_t* puiValue) {
    return ReadRegister(kStatus, puiValue);
}
