// Register map of the simulated card, as the model implements it.
//
// The model and its tests share this header; the code that drives the card
// keeps its own constants, so that a wrong offset on either side shows up as
// a failing test instead of agreeing with itself. docs/cardsim.md describes
// the same registers in datasheet form.
#pragma once

#include <cstdint>

namespace cardsim::regs {

// ---- PCI identification and topology ----

// The card's bridge chip, as seen in its own configuration space.
inline constexpr std::uint16_t kCardVendorId = 0x544E;    // default, configurable per card
inline constexpr std::uint16_t kCardDeviceId = 0x7A00;    // default, configurable per card
inline constexpr std::uint8_t kCardRevision = 0x01;       // configuration offset 0x08
inline constexpr std::uint16_t kBridgeChipType = 0x8311;  // reported in found device keys
inline constexpr std::uint8_t kBridgeChipRevision = 0xAA; // reported in found device keys

// The PCI Express-to-PCI bridge in front of each card.
inline constexpr std::uint16_t kPcieBridgeVendorId = 0x10B5;
inline constexpr std::uint16_t kPcieBridgeDeviceId = 0x8111;
// Its PCI Express capability sits at 0x60, so the device control word is at 0x68.
inline constexpr std::uint32_t kPcieCapability = 0x60;
inline constexpr std::uint32_t kPcieDeviceControl = 0x68;
// Power-on device control: maximum read request 512 bytes (bits 14-12 = 010).
inline constexpr std::uint16_t kPcieDeviceControlReset = 0x2000;

// The host bridge answers at bus 0, device 0, function 0. Default
// identification (device << 16 | vendor), configurable per system.
inline constexpr std::uint32_t kHostBridgeIdDefault = 0x29908086;

// Card k sits behind its own PCI Express bridge: the bridge at bus 2k+1,
// device 0, function 0, the card at bus 2k+2, device 0, function 0.
constexpr std::uint8_t PcieBridgeBus(int card) {
    return static_cast<std::uint8_t>(2 * card + 1);
}
constexpr std::uint8_t CardBus(int card) {
    return static_cast<std::uint8_t>(2 * card + 2);
}

// Standard configuration-space offsets (header type 0 and 1).
inline constexpr std::uint32_t kCfgVendorId = 0x00;          // 16-bit, read-only
inline constexpr std::uint32_t kCfgDeviceId = 0x02;          // 16-bit, read-only
inline constexpr std::uint32_t kCfgCommand = 0x04;           // 16-bit
inline constexpr std::uint32_t kCfgStatus = 0x06;            // 16-bit
inline constexpr std::uint32_t kCfgRevision = 0x08;          // 8-bit, read-only
inline constexpr std::uint32_t kCfgClassCode = 0x09;         // 24-bit, read-only
inline constexpr std::uint32_t kCfgHeaderType = 0x0E;        // 8-bit, read-only
inline constexpr std::uint32_t kCfgBar0 = 0x10;              // BAR n at 0x10 + 4n
inline constexpr std::uint32_t kCfgSubsystemVendorId = 0x2C; // 16-bit, read-only
inline constexpr std::uint32_t kCfgSubsystemId = 0x2E;       // 16-bit, read-only
inline constexpr std::uint32_t kCfgCapabilities = 0x34;      // 8-bit, read-only
inline constexpr std::uint32_t kCfgInterruptLine = 0x3C;     // 8-bit
inline constexpr std::uint32_t kConfigSpaceSize = 0x100;

// ---- base address regions ----

inline constexpr int kBarRegisters = 0; // bridge registers
inline constexpr int kBarMemory = 2;    // card memory
inline constexpr int kBarFpga = 3;      // FPGA register window
inline constexpr std::uint32_t kBar0Size = 0x200;
inline constexpr std::uint32_t kBar2Size = 32u << 20; // 32 MB of card memory
inline constexpr std::uint32_t kBar3Size = 0x1000;
// Bus addresses the configuration space reports for the regions.
inline constexpr std::uint32_t kBar0Address = 0xF0000000;
inline constexpr std::uint32_t kBar2Address = 0xE0000000;
inline constexpr std::uint32_t kBar3Address = 0xF0001000;

// ---- bridge registers (BAR 0); every register is 32 bits wide ----

// Local bus control. Bit 6 set (power-on): BAR 2 reaches card memory. Bit 6
// clear: configuration-device access; BAR 2 is then not mappable, and writes
// into BAR 2 drive the configuration pins (the pin levels are taken from the
// address of the write).
inline constexpr std::uint32_t kLocalBusControl = 0x18;
inline constexpr std::uint32_t kLocalBusControlReset = 0x00000040;
inline constexpr std::uint32_t kLocalBusNormalAccess = 1u << 6;

// Interrupt control and status, read-only: bits 0-7 the enables in the layout
// of the driver's interrupt flags (bit 0 PCI interrupt enable, bit 2 local
// interrupt 1, bit 3 local interrupt 2, bits 4-7 DMA channel 0-3 done);
// bits 8-15 the same sources latched as pending (bit n + 8).
inline constexpr std::uint32_t kInterruptControl = 0x68;

// User pins and control. Bit 16: user output pin (read-write, 1 at power-on).
// Bit 17: user input pin (read-only, the data line of the configuration
// device). The other bits are plain storage.
inline constexpr std::uint32_t kUserPins = 0x6C;
inline constexpr std::uint32_t kUserPinsReset = 0x00010000;
inline constexpr std::uint32_t kUserOutputBit = 16;
inline constexpr std::uint32_t kUserInputBit = 17;

// Configuration device pins: a BAR-space write into BAR 2 at byte offset
// 4 x pin word, while configuration access is selected and the user output is
// low, sets the pins from the word's bits.
inline constexpr std::uint32_t kPinNce = 0x04;     // FPGA chip enable, active low
inline constexpr std::uint32_t kPinNconfig = 0x08; // FPGA reload on its rising edge
inline constexpr std::uint32_t kPinAsdi = 0x10;    // data to the device
inline constexpr std::uint32_t kPinNcs = 0x20;     // device select, active low
inline constexpr std::uint32_t kPinDclk = 0x40;    // serial clock
// Serial flash commands (as they travel, most significant bit first).
inline constexpr std::uint8_t kFlashWriteEnable = 0x06;
inline constexpr std::uint8_t kFlashPageProgram = 0x02;
inline constexpr std::uint8_t kFlashReadStatus = 0x05;
inline constexpr std::uint8_t kFlashBulkErase = 0xC7;
inline constexpr std::uint8_t kFlashReadBytes = 0x03;
inline constexpr std::uint8_t kFlashReadId = 0xAB;
inline constexpr std::uint32_t kFlashPage = 256;

// DMA channel registers, read-only, one block of 0x20 bytes per channel 0-3.
inline constexpr std::uint32_t kDmaBase = 0x100;
inline constexpr std::uint32_t kDmaStride = 0x20;
inline constexpr std::uint32_t kDmaMode = 0x00;        // properties bytes 8-10; bit 31 = open
inline constexpr std::uint32_t kDmaHostLow = 0x04;     // host address of the last transfer, low
inline constexpr std::uint32_t kDmaHostHigh = 0x08;    // and high word
inline constexpr std::uint32_t kDmaCardAddress = 0x0C; // card memory byte address
inline constexpr std::uint32_t kDmaByteCount = 0x10;
inline constexpr std::uint32_t kDmaDirection = 0x14; // 0 host to card, 1 card to host
inline constexpr std::uint32_t kDmaStatus = 0x18;    // bits below
inline constexpr std::uint32_t kDmaCompleted = 0x1C; // transfers completed since power-on
inline constexpr std::uint32_t kDmaStatusOpen = 1u << 0;
inline constexpr std::uint32_t kDmaStatusBusy = 1u << 1;
inline constexpr std::uint32_t kDmaStatusDone = 1u << 2;
inline constexpr std::uint32_t kDmaStatusAborted = 1u << 3;
inline constexpr std::uint32_t kDmaModeOpen = 1u << 31;
constexpr std::uint32_t DmaRegister(int channel, std::uint32_t reg) {
    return kDmaBase + kDmaStride * static_cast<std::uint32_t>(channel) + reg;
}
inline constexpr int kDmaChannels = 4;

// ---- FPGA register window (BAR 3) ----
// The FPGA model gives these registers their behaviour (cardsim/fpga_regs.h);
// two of them carry the card's identity from power-on.
inline constexpr std::uint32_t kFpgaCardId = 0x1C;
inline constexpr std::uint32_t kFpgaVersion = 0xF0;
inline constexpr std::uint32_t kFpgaVersionDefault = 0x050104; // 5.1.4
inline constexpr std::uint32_t kCardIdDefault = 0x7A00;
inline constexpr std::uint32_t kBoardVersionDefault = 0x010000; // 1.0.0

} // namespace cardsim::regs
