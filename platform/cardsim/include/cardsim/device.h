// The devices on the simulated card, and the places where they plug in.
//
// The card's core (PCI configuration, bridge registers, DMA engine,
// interrupts, card memory, clock) is fixed. Around it sit devices, each behind
// one of these interfaces:
//
//   RegisterWindow   the FPGA's 32-bit registers in BAR 3
//   ConfigPins       the FPGA configuration device, driven through BAR 2
//                    writes during configuration access and the bridge's
//                    user pins
//   I2cDevice        a chip on the card's I2C bus (EEPROM, video chips)
//   ChipPort         the chips' side of the FPGA: the I2C bus, which the
//                    FPGA's engine and pins drive, and the codec's L3 port
//
// A device object holds behaviour only. Its state lives in an area of the
// card's shared block that the core reserves for it, so that every process
// that has the card open sees the same device; each process builds its own
// device objects over that state. All calls come with the card's lock held.
#pragma once

#include "cardsim/config.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace cardsim {

inline constexpr std::uint64_t kNever = ~std::uint64_t{0};

class ChipPort;

// What a device may ask of the card it sits on.
class CardPort {
public:
    virtual ~CardPort() = default;
    // The card's clock, in nanoseconds since power-on.
    virtual std::uint64_t NowNs() const = 0;
    // Raises local interrupt 1 or 2 of the bridge (delivered when enabled).
    virtual void RaiseLocalInterrupt(int line) = 0;
    // The configuration the card was powered on with.
    virtual const CardConfig& Config() const = 0;
    // A file of this card in the persistent state folder (created on demand);
    // empty for a card that keeps no state (a private card of the model's tests).
    virtual std::string StateFile(const std::string& name) const = 0;
    // The card's I2C bus and the codec's L3 port, as the FPGA drives them.
    virtual ChipPort& Chips() = 0;
    // The FPGA reloads its design (the configuration device's nCONFIG edge):
    // its registers go back to their power-on values.
    virtual void ReloadFpga() = 0;
    // The card's memory (BAR 2), shared by every process that has the card open.
    virtual std::span<std::byte> CardMemory() = 0;
};

using State = std::span<std::byte>;

class Device {
public:
    virtual ~Device() = default;
    // Bytes of shared state the device needs (at most its area's size).
    virtual std::size_t StateSize() const = 0;
    // Power-on: the state area is zero-filled; set it up.
    virtual void PowerOn(State state, CardPort& card) = 0;
    // The bridge's device reset.
    virtual void Reset(State, CardPort&) {}
    // Brings the device up to card time `nowNs`; returns the card time of its
    // next event (kNever when it has none).
    virtual std::uint64_t Advance(State, CardPort&, std::uint64_t /*nowNs*/) { return kNever; }
};

// 32-bit registers at byte offsets of one BAR.
class RegisterWindow : public Device {
public:
    // Size of the BAR in bytes.
    virtual std::uint32_t Size() const = 0;
    // offset is 4-aligned and inside the BAR.
    virtual std::uint32_t Read32(State state, CardPort& card, std::uint32_t offset) = 0;
    virtual void Write32(State state, CardPort& card, std::uint32_t offset,
                         std::uint32_t value) = 0;
};

// The configuration device's pins.
class ConfigPins : public Device {
public:
    // A write into BAR 2 while configuration access is selected; the pin
    // levels are decoded from the byte offset of the write.
    virtual void PinWrite(State state, CardPort& card, std::uint32_t barOffset) = 0;
    // The bridge's user output pin changed.
    virtual void UserOutput(State state, CardPort& card, bool level) = 0;
    // The data line, read by the bridge's user input pin.
    virtual bool DataLine(State state, CardPort& card) = 0;
};

// The chips' side of the FPGA: one I2C bus, which the FPGA's I2C engine and
// its I2C pins both drive, and the audio codec's L3 port.
class ChipPort {
public:
    virtual ~ChipPort() = default;
    // A start (or a repeated start) with the address byte (direction in bit
    // 0); true when a chip acknowledged it.
    virtual bool I2cStart(std::uint8_t addressByte) = 0;
    // One byte to the addressed chip; its acknowledge.
    virtual bool I2cWrite(std::uint8_t byte) = 0;
    // One byte from the addressed chip (0xFF when none drives the bus).
    virtual std::uint8_t I2cRead() = 0;
    // The master's answer to the byte just read.
    virtual void I2cReadAnswer(bool acknowledge) = 0;
    virtual void I2cStop() = 0;
    // The codec port's lines as written to FPGA register 108.
    virtual void L3Lines(std::uint32_t lines) = 0;
};

// A chip on the card's I2C bus, at a 7-bit address.
class I2cDevice : public Device {
public:
    virtual std::uint8_t Address() const = 0;
    // A start condition addressed to this chip; read is the R/W bit.
    // Returns the acknowledge.
    virtual bool Start(State state, CardPort& card, bool read) = 0;
    // One byte written to the chip; returns the acknowledge.
    virtual bool WriteByte(State state, CardPort& card, std::uint8_t byte) = 0;
    // One byte read from the chip.
    virtual std::uint8_t ReadByte(State state, CardPort& card) = 0;
    virtual void Stop(State state, CardPort& card) = 0;
};

// The devices of one card, built per process over the card's shared state.
struct DeviceSet {
    std::unique_ptr<RegisterWindow> fpga;        // BAR 3; always present
    std::unique_ptr<ConfigPins> configPins;      // null: the pins go nowhere, data line low
    std::vector<std::unique_ptr<I2cDevice>> i2c; // the bus, in address order
};

// Builds the devices of a card of this configuration.
DeviceSet MakeDeviceSet(const CardConfig& config);

// Sizes of the state areas the card's block reserves.
// The FPGA keeps what the card played in its area: a few seconds of pictures
// (pages are only backed once touched).
inline constexpr std::size_t kFpgaStateArea = 176u << 20;
inline constexpr std::size_t kConfigPinsStateArea = (2u << 20) + 64 * 1024; // up to 16 Mbit
inline constexpr std::size_t kI2cStateArea = 256 * 1024; // the bus, its logs and its chips

} // namespace cardsim
