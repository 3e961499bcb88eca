// The FPGA's I2C engine and I2C pins (register 96) and the audio codec port
// (register 108). None of these takes the FPGA mutex: the I2C master holds
// the card's I2C mutexes for whole transfers, and the codec driver is the
// port's only user.
#include "hardware/fpga/Fpga.h"

#include "hardware/base/LogFile.h"

#include "os/thread.h"

using namespace fpgareg;

// ---- pins ----

int CFpga::StrobeIicPins() {
    // In simulation the pins are not strobed and success is reported.
    if (m_bSimulation) {
        return 1;
    }
    // Register 96 is read once and written back twice, first with strobe bit 3 set and then
    // cleared, keeping the other pin bits; the loop below then waits for bit 5.
    std::uint32_t value = 0;
    ReadRegister(kIic, &value);
    std::uint32_t strobe = value | (1u << kIicPinStrobe);
    WriteRegister(kIic, &strobe);
    std::uint32_t lowered = value & ~(1u << kIicPinStrobe);
    WriteRegister(kIic, &lowered);
    // A card whose FPGA never takes the pins must not hang the caller (who
    // holds the card's I2C mutexes): the wait is bounded like the engine's.
    for (std::uint32_t poll = 0; poll < kIicTries; ++poll) {
        os::Sleep(0);
        ReadRegister(kIic, &value);
        if ((value >> kIicPinStrobeDone) & 1u) {
            return 1;
        }
    }
    theLogFile.WriteLog("I2C pins: the FPGA did not take the pins in %u polls", kIicTries);
    return 0;
}

// Read-modify-write of bit 1, where 1 makes SDA an input, followed by a strobe so the FPGA applies
// it.
int CFpga::SetIicDataDirection(int bInput) {
    std::uint32_t value = 0;
    ReadRegister(kIic, &value);
    std::uint32_t bit = 1u << kIicPinSdaInput;
    value = bInput != 0 ? (value | bit) : (value & ~bit);
    WriteRegister(kIic, &value);
    return StrobeIicPins();
}

int CFpga::SetIicData(int bLevel) {
    // SDA is made an output before its level is set, which costs two strobes; the result ANDs
    // both, so it is 1 only if both strobes completed.
    int ok = SetIicDataDirection(0);
    std::uint32_t value = 0;
    ReadRegister(kIic, &value);
    std::uint32_t bit = 1u << kIicPinSda;
    value = bLevel != 0 ? (value | bit) : (value & ~bit);
    WriteRegister(kIic, &value);
    return StrobeIicPins() & ok;
}

int CFpga::GetIicData(int* pbLevel) {
    int ok = SetIicDataDirection(1);
    std::uint32_t value = 0;
    ReadRegister(kIic, &value);
    *pbLevel = static_cast<int>((value >> kIicPinSdaLevel) & 1u);
    return StrobeIicPins() & ok;
}

int CFpga::SetIicClock(int bLevel) {
    std::uint32_t value = 0;
    ReadRegister(kIic, &value);
    std::uint32_t bit = 1u << kIicPinScl;
    value = bLevel != 0 ? (value | bit) : (value & ~bit);
    WriteRegister(kIic, &value);
    return StrobeIicPins();
}

// ---- engine ----

int CFpga::IicEngineStart(std::uint32_t uiDevice, std::uint32_t uiDirection) {
    // The word carries the device address with bit 0 replaced by the direction in bits 8-15 and
    // the command in bits 0-7: device 0xA1 with direction 0 gives 0xA091. A direction above 1
    // fails before any write.
    if (uiDirection > 1) {
        return 0;
    }
    std::uint32_t word = ((uiDevice & 0xFEu) | uiDirection) << 8 | kIicStartAndAddress;
    WriteRegister(kIic, &word);
    return WaitBit(kIic, kIicBusyBit, 0, kIicTries);
}

int CFpga::IicEngineWriteByte(std::uint32_t, std::uint32_t uiByte) {
    // The first argument is ignored. The NACK bit must read 0 within kIicTries polls, so a byte
    // the device did not acknowledge makes the next write fail before anything is sent.
    if (!WaitBit(kIic, kIicNackBit, 0, kIicTries)) {
        return 0;
    }
    std::uint32_t word = (uiByte & 0xFFu) << 8 | kIicWriteByte;
    WriteRegister(kIic, &word);
    return WaitBit(kIic, kIicBusyBit, 0, kIicTries);
}

int CFpga::IicEngineWriteByteAndStop(std::uint32_t, const std::uint8_t* pucByte) {
    if (!WaitBit(kIic, kIicNackBit, 0, kIicTries)) {
        return 0;
    }
    std::uint32_t word = std::uint32_t{*pucByte} << 8 | kIicWriteByteAndStop;
    WriteRegister(kIic, &word);
    if (!WaitBit(kIic, kIicBusyBit, 0, kIicTries)) {
        return 0;
    }
    // After the stop byte the NACK bit is checked once more, so a refused final byte is reported
    // as 0.
    return WaitBit(kIic, kIicNackBit, 0, kIicTries);
}

int CFpga::IicEngineGetReadData(std::uint8_t* pucByte) {
    std::uint32_t value = 0;
    ReadRegister(kIic, &value);
    *pucByte = static_cast<std::uint8_t>(value >> kIicReadShift);
    return 1;
}

int CFpga::IicEngineReadByteAndStop(std::uint32_t) {
    // This only starts the last read with NACK and stop; the byte is fetched afterwards with
    // IicEngineGetReadData.
    std::uint32_t word = kIicReadNackAndStop;
    WriteRegister(kIic, &word);
    return WaitBit(kIic, kIicBusyBit, 0, kIicTries);
}

int CFpga::EnableFpgaIic() {
    WriteBit(m_uiCtrl1, kC1FpgaIic, 1);
    return 1;
}

int CFpga::DisableFpgaIic() {
    WriteBit(m_uiCtrl1, kC1FpgaIic, 0);
    return 1;
}

// ---- codec port ----

int CIoCardFpga::ReadRegister108() {
    // WriteCodecPortBit writes the whole cached word back, so the cache must hold the card's
    // current value, including bit 7, which EnableAudioRelay writes by another path.
    return ReadRegister(kCodecPort, &m_uiCodecPort);
}

int CIoCardFpga::WriteCodecPortBit(int iBit, bool bSet) {
    std::uint32_t bit = 1u << iBit;
    m_uiCodecPort = bSet ? (m_uiCodecPort | bit) : (m_uiCodecPort & ~bit);
    std::uint32_t value = m_uiCodecPort;
    WriteRegister(kCodecPort, &value);
    return 1;
}

int CIoCardFpga::SetRegister108Bit0() {
    return WriteCodecPortBit(0, true);
}
int CIoCardFpga::ClearRegister108Bit0() {
    return WriteCodecPortBit(0, false);
}
int CIoCardFpga::SetRegister108Bit1() {
    return WriteCodecPortBit(1, true);
}
int CIoCardFpga::ClearRegister108Bit1() {
    return WriteCodecPortBit(1, false);
}
int CIoCardFpga::SetRegister108Bit2() {
    return WriteCodecPortBit(2, true);
}
int CIoCardFpga::ClearRegister108Bit2() {
    return WriteCodecPortBit(2, false);
}
int CIoCardFpga::SetRegister108Bit3() {
    return WriteCodecPortBit(3, true);
}
int CIoCardFpga::ClearRegister108Bit3() {
    return WriteCodecPortBit(3, false);
}
