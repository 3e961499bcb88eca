/*
 * Provides the IIC access used by the chip drivers through two workers over the same FPGA.
 * CFpgaIicMaster toggles the SDA and SCL pins one step at a time, and CFpgaIicMasterPro drives the
 * FPGA's IIC engine one register byte per transaction. CIicMasterPro owns one of each, takes both
 * bus mutexes around every call and forwards to the worker chosen by m_bUseEngine;
 * CVx7000dxIicMaster sets that flag to 1 on every call. Shadowed calls keep a caller-owned copy of
 * the chip's registers, indexed by register number, and bit-field writes merge a field into the
 * old byte taken from the chip or from that copy.
 */
#include "hardware/chips/IicMaster.h"

#include "hardware/base/GlobalVars.h"
#include "hardware/fpga/Fpga.h"

#include <memory>

// Replaces a field of ucWidth bits at ucShift in ucOld with the low bits of ucValue, and bits
// pushed past bit 7 are dropped. With old 0xF0, value 3, shift 2 and width 2, the mask is 0x03,
// the field 0x0C and the result (0xF0 & ~0x0C) | 0x0C = 0xFC. A width of 8 or more uses the whole
// byte as the mask.
std::uint8_t IicMergeBits(std::uint8_t ucOld, std::uint8_t ucValue, std::uint8_t ucShift,
                          std::uint8_t ucWidth) {
    std::uint32_t mask = ucWidth >= 8 ? 0xFFu : (1u << ucWidth) - 1u;
    std::uint32_t field = (mask << ucShift) & 0xFFu;
    std::uint32_t value = ((ucValue & mask) << ucShift) & 0xFFu;
    return static_cast<std::uint8_t>((ucOld & ~field) | value);
}

// ---- bit-banged worker ----

CFpgaIicMaster::CFpgaIicMaster(CFpga* pFpga) : m_pFpga(pFpga) {}

int CFpgaIicMaster::SetSda(int bLevel) {
    return m_pFpga->SetIicData(bLevel);
}

// Any nonzero level from the FPGA is normalised to 1.
int CFpgaIicMaster::GetSda(int* pbLevel) {
    int level = 0;
    int ok = m_pFpga->GetIicData(&level);
    *pbLevel = level != 0 ? 1 : 0;
    return ok;
}

int CFpgaIicMaster::SetSdaDirection(int bInput) {
    return m_pFpga->SetIicDataDirection(bInput);
}

int CFpgaIicMaster::SetScl(int bLevel) {
    return m_pFpga->SetIicClock(bLevel);
}

int CFpgaIicMaster::Start() {
    // SDA falls while SCL is high, which is the start condition; SCL is then left low so data can
    // change.
    int ok = SetSda(1);
    ok &= SetScl(1);
    ok &= SetSda(0);
    ok &= SetScl(0);
    return ok;
}

int CFpgaIicMaster::Stop() {
    // SDA rises while SCL is high, and the bus is left with both lines high.
    int ok = SetSda(0);
    ok &= SetScl(1);
    ok &= SetSda(1);
    return ok;
}

int CFpgaIicMaster::WriteByte(std::uint8_t ucByte) {
    int ok = SetScl(0);
    // Bits go most significant first, each set while SCL is low and clocked by a high-low pulse.
    for (int bit = 7; bit >= 0; --bit) {
        ok &= SetSda((ucByte >> bit) & 1);
        ok &= SetScl(1);
        ok &= SetScl(0);
    }
    // SDA is released for the ninth clock so the device can pull it low. The byte counts as sent
    // only when every step succeeded and SDA read 0.
    ok &= SetSdaDirection(1);
    ok &= SetScl(1);
    int level = 1;
    ok &= GetSda(&level);
    ok &= SetScl(0);
    return ok && level == 0 ? 1 : 0;
}

int CFpgaIicMaster::ReadByte(std::uint8_t* pucByte, int bNack) {
    std::uint8_t value = 0;
    int ok = SetScl(0);
    ok &= SetSdaDirection(1);
    for (int bit = 0; bit < 8; ++bit) {
        ok &= SetScl(1);
        // Shifting before OR-ing in the sampled level assembles the byte most significant bit
        // first.
        value = static_cast<std::uint8_t>(value << 1);
        int level = 0;
        ok &= GetSda(&level);
        if (level != 0) {
            value |= 1;
        }
        ok &= SetScl(0);
    }
    *pucByte = value;
    // The ninth clock carries the master's answer: 1 (not acknowledged) on the last byte tells the
    // device to stop sending, and 0 asks for more.
    ok &= SetSda(bNack != 0 ? 1 : 0);
    ok &= SetScl(1);
    ok &= SetScl(0);
    return ok;
}

int CFpgaIicMaster::WriteBytes(std::uint8_t ucAddress, std::uint8_t ucRegister,
                               const std::uint8_t* pucData, std::uint8_t ucCount,
                               std::uint8_t* pucShadow) {
    // Every byte is sent even after one goes unacknowledged; the stop always
    // ends the transaction, and the result tells whether all went through.
    int ok = Start();
    // Bit 0 of the address is cleared for a write, whatever the caller passed.
    ok &= WriteByte(static_cast<std::uint8_t>(ucAddress & 0xFE));
    ok &= WriteByte(ucRegister);
    // With count 0 the address and register are still sent between start and stop.
    for (int i = 0; i < ucCount; ++i) {
        ok &= WriteByte(pucData[i]);
        if (pucShadow != nullptr) {
            // The shadow is indexed by register number and updated whether or not the byte was
            // acknowledged; it must hold at least register + count bytes.
            pucShadow[ucRegister + i] = pucData[i];
        }
    }
    ok &= Stop();
    return ok;
}

int CFpgaIicMaster::Write(std::uint8_t ucAddress, std::uint8_t ucRegister,
                          const std::uint8_t* pucData, std::uint8_t ucCount) {
    // Same transfer as WriteShadowed, with no shadow to update.
    return WriteBytes(ucAddress, ucRegister, pucData, ucCount, nullptr);
}

int CFpgaIicMaster::WriteShadowed(std::uint8_t ucAddress, std::uint8_t ucRegister,
                                  const std::uint8_t* pucData, std::uint8_t ucCount,
                                  std::uint8_t* pucShadow) {
    return WriteBytes(ucAddress, ucRegister, pucData, ucCount, pucShadow);
}

int CFpgaIicMaster::Read(std::uint8_t ucAddress, std::uint8_t ucRegister, std::uint8_t* pucBuffer,
                         std::uint8_t ucCount) {
    if (ucCount == 0) {
        return 1; // nothing asked, nothing read
    }
    int ok = Start();
    ok &= WriteByte(static_cast<std::uint8_t>(ucAddress & 0xFE));
    ok &= WriteByte(ucRegister);
    // A repeated start switches the transaction to reading once the register address has been set,
    // now with bit 0 of the address set.
    ok &= Start();
    ok &= WriteByte(static_cast<std::uint8_t>(ucAddress | 0x01));
    for (int i = 0; i < ucCount; ++i) {
        // Every byte but the last is acknowledged, so the device keeps sending.
        ok &= ReadByte(&pucBuffer[i], i == ucCount - 1 ? 1 : 0);
    }
    ok &= Stop();
    return ok;
}

int CFpgaIicMaster::WriteBits(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress,
                              std::uint8_t ucRegister, const std::uint8_t* pucValue,
                              std::uint8_t ucShift, std::uint8_t ucWidth) {
    std::uint8_t old = 0xFF;
    // The write runs even when this read fails. ok is then 0, and the merged value rests on
    // whatever the read left in old.
    int ok = Read(ucReadAddress, ucRegister, &old, 1);
    std::uint8_t value = IicMergeBits(old, *pucValue, ucShift, ucWidth);
    ok &= Write(ucWriteAddress, ucRegister, &value, 1);
    return ok;
}

int CFpgaIicMaster::ReadShadow(std::uint8_t, std::uint8_t ucRegister, std::uint8_t* pucBuffer,
                               std::uint8_t ucCount, const std::uint8_t* pucShadow) {
    for (int i = 0; i < ucCount; ++i) {
        pucBuffer[i] = pucShadow[ucRegister + i];
    }
    return 1;
}

int CFpgaIicMaster::WriteBitsShadowed(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress,
                                      std::uint8_t ucRegister, const std::uint8_t* pucValue,
                                      std::uint8_t ucShift, std::uint8_t ucWidth,
                                      std::uint8_t* pucShadow) {
    std::uint8_t old = 0;
    // The old byte comes from the shadow instead of the chip, so the merge is only as current as
    // the shadow.
    ReadShadow(ucReadAddress, ucRegister, &old, 1, pucShadow);
    std::uint8_t value = IicMergeBits(old, *pucValue, ucShift, ucWidth);
    return WriteShadowed(ucWriteAddress, ucRegister, &value, 1, pucShadow);
}

// ---- engine worker ----

CFpgaIicMasterPro::CFpgaIicMasterPro(CFpga* pFpga) : m_pFpga(pFpga) {}

int CFpgaIicMasterPro::ReadRegisterByte(std::uint8_t ucAddress, std::uint8_t ucRegister,
                                        std::uint8_t* pucByte) {
    // One register byte is one engine transaction: start for write, register number, start for
    // read, then read with stop. || short-circuits, so the first failing step ends it and returns
    // 0.
    if (!m_pFpga->IicEngineStart(ucAddress, 0) ||
        !m_pFpga->IicEngineWriteByte(ucAddress, ucRegister) ||
        !m_pFpga->IicEngineStart(ucAddress, 1) || !m_pFpga->IicEngineReadByteAndStop(ucAddress)) {
        return 0;
    }
    return m_pFpga->IicEngineGetReadData(pucByte);
}

int CFpgaIicMasterPro::Read(std::uint8_t ucAddress, std::uint8_t ucRegister,
                            std::uint8_t* pucBuffer, std::uint8_t ucCount) {
    // A count of 0 reads nothing and returns 1.
    for (int i = 0; i < ucCount; ++i) {
        // Consecutive registers, as the bit-banged worker reads them.
        if (!ReadRegisterByte(ucAddress, static_cast<std::uint8_t>(ucRegister + i),
                              &pucBuffer[i])) {
            // On any failure the whole buffer, including bytes already read, is set to 0xFF, so
            // callers never see a partial read.
            for (int j = 0; j < ucCount; ++j) {
                pucBuffer[j] = 0xFF;
            }
            return 0;
        }
    }
    return 1;
}

int CFpgaIicMasterPro::WriteBytes(std::uint8_t ucAddress, std::uint8_t ucRegister,
                                  const std::uint8_t* pucData, std::uint8_t ucCount,
                                  std::uint8_t* pucShadow) {
    // A count of 0 sends nothing and returns 1.
    int ok = 1;
    for (int i = 0; i < ucCount; ++i) {
        // Byte i goes to register + i, as on the other paths. A failed byte
        // is abandoned without a stop; the next starts afresh.
        auto reg = static_cast<std::uint8_t>(ucRegister + i);
        // reg wraps in 8 bits, so register 0xFF with count 2 sends to 0xFF and then 0x00.
        int sent = m_pFpga->IicEngineStart(ucAddress, 0) &&
                   m_pFpga->IicEngineWriteByte(ucAddress, reg) &&
                   m_pFpga->IicEngineWriteByteAndStop(ucAddress, &pucData[i]);
        // ok stays 0 once any byte fails, but every byte is still attempted.
        ok &= sent ? 1 : 0;
        if (pucShadow != nullptr) {
            // The shadow is written even for a byte that failed to send.
            pucShadow[ucRegister + i] = pucData[i];
        }
    }
    return ok;
}

int CFpgaIicMasterPro::Write(std::uint8_t ucAddress, std::uint8_t ucRegister,
                             const std::uint8_t* pucData, std::uint8_t ucCount) {
    return WriteBytes(ucAddress, ucRegister, pucData, ucCount, nullptr);
}

int CFpgaIicMasterPro::WriteShadowed(std::uint8_t ucAddress, std::uint8_t ucRegister,
                                     const std::uint8_t* pucData, std::uint8_t ucCount,
                                     std::uint8_t* pucShadow) {
    return WriteBytes(ucAddress, ucRegister, pucData, ucCount, pucShadow);
}

int CFpgaIicMasterPro::ReadShadow(std::uint8_t, std::uint8_t ucRegister, std::uint8_t* pucBuffer,
                                  std::uint8_t ucCount, const std::uint8_t* pucShadow) {
    for (int i = 0; i < ucCount; ++i) {
        pucBuffer[i] = pucShadow[ucRegister + i];
    }
    return 1;
}

int CFpgaIicMasterPro::WriteBits(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress,
                                 std::uint8_t ucRegister, const std::uint8_t* pucValue,
                                 std::uint8_t ucShift, std::uint8_t ucWidth) {
    std::uint8_t old = 0xFF;
    // Read on this worker leaves 0xFF in old on failure, and the write still goes out with the
    // field merged into 0xFF.
    int ok = Read(ucReadAddress, ucRegister, &old, 1);
    std::uint8_t value = IicMergeBits(old, *pucValue, ucShift, ucWidth);
    ok &= Write(ucWriteAddress, ucRegister, &value, 1);
    return ok;
}

int CFpgaIicMasterPro::WriteBitsShadowed(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress,
                                         std::uint8_t ucRegister, const std::uint8_t* pucValue,
                                         std::uint8_t ucShift, std::uint8_t ucWidth,
                                         std::uint8_t* pucShadow) {
    std::uint8_t old = 0;
    ReadShadow(ucReadAddress, ucRegister, &old, 1, pucShadow);
    std::uint8_t value = IicMergeBits(old, *pucValue, ucShift, ucWidth);
    // WriteShadowed stores the merged byte into the shadow at the register.
    return WriteShadowed(ucWriteAddress, ucRegister, &value, 1, pucShadow);
}

// ---- the serialising master ----

CIicMasterPro::CIicMasterPro(CFpga* pFpga, CGlobalVars* pGlobalVars)
    : m_bUseEngine(0), m_pFpga(pFpga), m_pGlobalVars(pGlobalVars), m_pPinMaster(nullptr),
      m_pEngineMaster(nullptr) {
    // The pin worker is held by unique_ptr until the engine worker is built, so a throwing new
    // leaks nothing.
    auto pins = std::make_unique<CFpgaIicMaster>(pFpga);
    m_pEngineMaster = new CFpgaIicMasterPro(pFpga);
    m_pPinMaster = pins.release();
}

CIicMasterPro::~CIicMasterPro() {
    // Both workers are owned by the master and freed together.
    delete m_pPinMaster;
    delete m_pEngineMaster;
}

template <typename F> int CIicMasterPro::Locked(F&& fn) {
    // Both mutexes, always in this order: they guard the same bus, so a
    // write under one must not interleave with a bit-field write under the other.
    CCardMutexLock lock0(m_pGlobalVars->m_hIicMutex0);
    // If either lock reports not owned, fn is not called and the result is 0.
    CCardMutexLock lock1(m_pGlobalVars->m_hIicMutex1);
    if (!lock0.Owned() || !lock1.Owned()) {
        return 0;
    }
    return fn();
}

int CIicMasterPro::Write(std::uint8_t ucAddress, std::uint8_t ucRegister,
                         const std::uint8_t* pucData, std::uint8_t ucCount) {
    return Locked([&] {
        // m_bUseEngine is read under both mutexes; 0 picks the pin worker and any other value
        // picks the engine.
        return m_bUseEngine != 0 ? m_pEngineMaster->Write(ucAddress, ucRegister, pucData, ucCount)
                                 : m_pPinMaster->Write(ucAddress, ucRegister, pucData, ucCount);
    });
}

int CIicMasterPro::Read(std::uint8_t ucAddress, std::uint8_t ucRegister, std::uint8_t* pucBuffer,
                        std::uint8_t ucCount) {
    return Locked([&] {
        return m_bUseEngine != 0 ? m_pEngineMaster->Read(ucAddress, ucRegister, pucBuffer, ucCount)
                                 : m_pPinMaster->Read(ucAddress, ucRegister, pucBuffer, ucCount);
    });
}

int CIicMasterPro::WriteBits(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress,
                             std::uint8_t ucRegister, const std::uint8_t* pucValue,
                             std::uint8_t ucShift, std::uint8_t ucWidth) {
    // The read and the write of the merge happen under one lock hold, so no other call through
    // this master can slip in between them.
    return Locked([&] {
        return m_bUseEngine != 0
                   ? m_pEngineMaster->WriteBits(ucWriteAddress, ucReadAddress, ucRegister, pucValue,
                                                ucShift, ucWidth)
                   : m_pPinMaster->WriteBits(ucWriteAddress, ucReadAddress, ucRegister, pucValue,
                                             ucShift, ucWidth);
    });
}

int CIicMasterPro::WriteShadowed(std::uint8_t ucAddress, std::uint8_t ucRegister,
                                 const std::uint8_t* pucData, std::uint8_t ucCount,
                                 std::uint8_t* pucShadow) {
    // Shadowed writes pass the caller's shadow straight to the chosen worker, so both workers use
    // the same copy layout.
    return Locked([&] {
        return m_bUseEngine != 0 ? m_pEngineMaster->WriteShadowed(ucAddress, ucRegister, pucData,
                                                                  ucCount, pucShadow)
                                 : m_pPinMaster->WriteShadowed(ucAddress, ucRegister, pucData,
                                                               ucCount, pucShadow);
    });
}

int CIicMasterPro::ReadShadow(std::uint8_t ucAddress, std::uint8_t ucRegister,
                              std::uint8_t* pucBuffer, std::uint8_t ucCount,
                              const std::uint8_t* pucShadow) {
    // Even the shadow read, which makes no bus traffic, takes both mutexes, so it cannot overlap a
    // shadowed write through this master.
    return Locked([&] {
        return m_bUseEngine != 0
                   ? m_pEngineMaster->ReadShadow(ucAddress, ucRegister, pucBuffer, ucCount,
                                                 pucShadow)
                   : m_pPinMaster->ReadShadow(ucAddress, ucRegister, pucBuffer, ucCount, pucShadow);
    });
}

int CIicMasterPro::WriteBitsShadowed(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress,
                                     std::uint8_t ucRegister, const std::uint8_t* pucValue,
                                     std::uint8_t ucShift, std::uint8_t ucWidth,
                                     std::uint8_t* pucShadow) {
    return Locked([&] {
        return m_bUseEngine != 0
                   ? m_pEngineMaster->WriteBitsShadowed(ucWriteAddress, ucReadAddress, ucRegister,
                                                        pucValue, ucShift, ucWidth, pucShadow)
                   : m_pPinMaster->WriteBitsShadowed(ucWriteAddress, ucReadAddress, ucRegister,
                                                     pucValue, ucShift, ucWidth, pucShadow);
    });
}

int CIicMasterPro::EnableFpgaIic() {
    // Forwarded to the FPGA without taking the IIC mutexes.
    return m_pFpga->EnableFpgaIic();
}

int CIicMasterPro::DisableFpgaIic() {
    return m_pFpga->DisableFpgaIic();
}

// ---- the card family's master: always the engine ----

CVx7000dxIicMaster::CVx7000dxIicMaster(CFpga* pFpga, CGlobalVars* pGlobalVars)
    : CIicMasterPro(pFpga, pGlobalVars), m_pCardGlobalVars(pGlobalVars) {}

int CVx7000dxIicMaster::Write(std::uint8_t ucAddress, std::uint8_t ucRegister,
                              const std::uint8_t* pucData, std::uint8_t ucCount) {
    // The flag is set to 1 before every call and never cleared here, so this master always uses
    // the engine worker.
    m_bUseEngine = 1;
    return CIicMasterPro::Write(ucAddress, ucRegister, pucData, ucCount);
}

int CVx7000dxIicMaster::Read(std::uint8_t ucAddress, std::uint8_t ucRegister,
                             std::uint8_t* pucBuffer, std::uint8_t ucCount) {
    m_bUseEngine = 1;
    return CIicMasterPro::Read(ucAddress, ucRegister, pucBuffer, ucCount);
}

int CVx7000dxIicMaster::WriteBits(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress,
                                  std::uint8_t ucRegister, const std::uint8_t* pucValue,
                                  std::uint8_t ucShift, std::uint8_t ucWidth) {
    m_bUseEngine = 1;
    return CIicMasterPro::WriteBits(ucWriteAddress, ucReadAddress, ucRegister, pucValue, ucShift,
                                    ucWidth);
}

int CVx7000dxIicMaster::WriteShadowed(std::uint8_t ucAddress, std::uint8_t ucRegister,
                                      const std::uint8_t* pucData, std::uint8_t ucCount,
                                      std::uint8_t* pucShadow) {
    m_bUseEngine = 1;
    return CIicMasterPro::WriteShadowed(ucAddress, ucRegister, pucData, ucCount, pucShadow);
}

int CVx7000dxIicMaster::ReadShadow(std::uint8_t ucAddress, std::uint8_t ucRegister,
                                   std::uint8_t* pucBuffer, std::uint8_t ucCount,
                                   const std::uint8_t* pucShadow) {
    m_bUseEngine = 1;
    return CIicMasterPro::ReadShadow(ucAddress, ucRegister, pucBuffer, ucCount, pucShadow);
}

int CVx7000dxIicMaster::WriteBitsShadowed(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress,
                                          std::uint8_t ucRegister, const std::uint8_t* pucValue,
                                          std::uint8_t ucShift, std::uint8_t ucWidth,
                                          std::uint8_t* pucShadow) {
    m_bUseEngine = 1;
    return CIicMasterPro::WriteBitsShadowed(ucWriteAddress, ucReadAddress, ucRegister, pucValue,
                                            ucShift, ucWidth, pucShadow);
}
