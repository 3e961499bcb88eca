// The chips on the simulated card's I2C bus and the audio codec's L3 port,
// as the model implements them: bus addresses, the registers with a
// behaviour, and the bits of FPGA registers 96 and 108 that drive them. The
// model and its tests share this header; docs/cardsim.md describes the same
// in datasheet form.
#pragma once

#include <cstdint>

namespace cardsim::chips {

// ---- FPGA register 96: I2C engine (CTRL1 bit 19 clear) ----
inline constexpr int kCtrl1PinMode = 19;           // CTRL1 bit: register 96 drives the pins
inline constexpr std::uint32_t kCmdExecute = 0x01; // bit 0: carry out bits 3-7
inline constexpr std::uint32_t kCmdNack = 0x08;    // answer a read byte with no-acknowledge
inline constexpr std::uint32_t kCmdWrite = 0x10;   // send bits 8-15
inline constexpr std::uint32_t kCmdRead = 0x20;    // receive one byte into bits 16-23
inline constexpr std::uint32_t kCmdStop = 0x40;    // stop condition (after the byte)
inline constexpr std::uint32_t kCmdStart = 0x80;   // start condition, then send bits 8-15
inline constexpr int kEngineBusyBit = 9;           // read: the command is being carried out
inline constexpr int kEngineNackBit = 15;          // read: the last byte sent was not acknowledged
inline constexpr int kEngineDataShift = 16;        // read: bits 16-23, the byte received
inline constexpr std::uint32_t kEngineBusyReads = 2; // status reads a command stays busy for

// ---- FPGA register 96: pins (CTRL1 bit 19 set) ----
inline constexpr int kPinSda = 0;        // SDA output level
inline constexpr int kPinSdaInput = 1;   // 1: SDA released
inline constexpr int kPinScl = 2;        // SCL level
inline constexpr int kPinStrobe = 3;     // falling edge: bits 0-2 go to the pins
inline constexpr int kPinSdaLevel = 4;   // read: the bus's SDA
inline constexpr int kPinStrobeDone = 5; // read: the pins were taken (cleared by the rising edge)

// ---- FPGA register 108: the codec's L3 port (cards other than 0x7A20, 0x7A30) ----
inline constexpr int kL3Mode = 0;
inline constexpr int kL3Clock = 1;
inline constexpr int kL3Data = 2;
inline constexpr std::uint8_t kL3AddressData = 0x14;
inline constexpr std::uint8_t kL3AddressStatus = 0x16;

// ---- bus addresses (8-bit, write direction) ----
inline constexpr std::uint8_t kEeprom = 0xA0;
inline constexpr std::uint8_t kTvp5147 = 0xB8;
inline constexpr std::uint8_t kSaa7128 = 0x8C;
inline constexpr std::uint8_t kAdv7180First = 0x40;
inline constexpr std::uint8_t kAdv7180Second = 0x42;
inline constexpr std::uint8_t kAdv7343 = 0x54;
inline constexpr std::uint8_t kAdv7343Late = 0x56; // from board version 0x020100
inline constexpr std::uint32_t kAdv7343LateBoard = 0x020100;

// ---- EEPROM ----
inline constexpr int kEepromSize = 256;
inline constexpr std::uint8_t kEepromBoardVersion = 124; // 4 bytes, least significant first
inline constexpr const char* kEepromFile = "eeprom.bin"; // in the card's state folder
// After a write transaction's stop the EEPROM writes its cells for this long
// and acknowledges no address byte meanwhile. It ends when this much time has
// passed on the host's clock or on the card's (so a test on the manual clock
// may step past it).
inline constexpr std::uint64_t kEepromWriteCycleNs = 5'000'000;

// ---- lock status ----
// TVP5147: register 0x3A bits 1 and 2 set while the input that register
// 0x00 selects (0x0C input 0, 0x55 input 1, 0x96 input 2) carries a signal.
inline constexpr std::uint8_t kTvpInputSelect = 0x00;
inline constexpr std::uint8_t kTvpStatus = 0x3A;
inline constexpr std::uint8_t kTvpLockBits = 0x06;
// ADV7180: register 0x10 bit 0 set while input (register 0x00 bits 0-3) carries a signal.
inline constexpr std::uint8_t kAdvInputSelect = 0x00;
inline constexpr std::uint8_t kAdvStatus = 0x10;
inline constexpr std::uint8_t kAdvLockBit = 0x01;

// Input signals: bit n for input n of a decoder; all present after power-on.
inline constexpr std::uint32_t kAllSignals = 0xFFFF;

} // namespace cardsim::chips
