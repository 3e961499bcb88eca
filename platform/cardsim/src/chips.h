// The chips on the card's I2C bus (the settings EEPROM, the video decoders
// and encoders) and the bus itself with its transaction log and the audio
// codec's L3 receiver. Every chip is a register file behind an 8-bit
// register pointer; the EEPROM keeps its image in the card's state folder,
// the decoders compute their lock status from the input their registers
// select and the input signals of the control block.
//
// All state lives in the I2C area of the card's block (the bus first, then
// the chips), so every process sees one bus. Every call comes with the
// card's lock held.
#pragma once

#include "cardsim/chip_regs.h"
#include "cardsim/device.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cardsim::detail {

enum class ChipKind : std::uint32_t { kEeprom, kTvp5147, kAdv7180, kSaa7128, kAdv7343 };

struct ChipState {
    std::uint8_t regs[256];
    std::uint32_t pointer;    // next register
    std::uint32_t pointerSet; // the first byte after a write start was taken as the pointer
    std::uint32_t absent;
    std::uint32_t fixedOn;
    std::uint32_t fixedReg;
    std::uint32_t fixedValue;
    std::uint32_t dirty; // EEPROM: written since the image was last saved
    std::uint32_t signals;
    std::uint64_t writes; // bytes written into registers since power-on
    // EEPROM write cycle: data bytes taken since the start; while busy, the
    // card and host times at which the cycle ends.
    std::uint32_t written;
    std::uint32_t busy;
    // Set by the control block: only the card's clock ends a cycle.
    std::uint32_t cycleOnCardClockOnly;
    std::uint64_t cycleEndCardNs;
    std::uint64_t cycleEndHostNs;
    std::uint64_t cycles;  // write cycles since power-on
    std::uint64_t refused; // address bytes not acknowledged during a cycle
};

// A chip: a register file at one address with the behaviour of its kind.
class ChipModel final : public I2cDevice {
public:
    ChipModel(ChipKind kind, std::uint8_t address8) : kind_(kind), address8_(address8) {}

    std::size_t StateSize() const override { return sizeof(ChipState); }
    void PowerOn(State state, CardPort& card) override;
    std::uint8_t Address() const override { return static_cast<std::uint8_t>(address8_ >> 1); }
    bool Start(State state, CardPort& card, bool read) override;
    bool WriteByte(State state, CardPort& card, std::uint8_t byte) override;
    std::uint8_t ReadByte(State state, CardPort& card) override;
    void Stop(State state, CardPort& card) override;

    ChipKind Kind() const { return kind_; }
    std::uint8_t WriteAddress() const { return address8_; }
    static ChipState& Of(State state) { return *reinterpret_cast<ChipState*>(state.data()); }
    // Saves the EEPROM image into the state folder (a no-op for other chips).
    void Save(State state, CardPort& card);

private:
    std::uint8_t Value(ChipState& s, std::uint8_t reg) const;

    ChipKind kind_;
    std::uint8_t address8_;
};

// The chips of a card of this configuration, in address order.
std::vector<std::unique_ptr<I2cDevice>> MakeChips(const CardConfig& config);

struct I2cLogEntry {
    std::uint64_t seq;
    std::uint64_t timeNs;
    std::uint32_t pid;
    std::uint8_t address;
    std::uint8_t read;
    std::uint8_t repeated;
    std::uint8_t stopped;
    std::uint32_t count; // bytes after the address (the first 32 kept)
    std::uint64_t acks;  // bit 0 the address, bit i + 1 byte i
    std::uint8_t bytes[32];
};

struct L3LogEntry {
    std::uint64_t seq;
    std::uint8_t address;
    std::uint8_t value;
    std::uint8_t reserved[6];
};

inline constexpr std::size_t kI2cLogSize = 2048;
inline constexpr std::size_t kL3LogSize = 1024;

struct BusState {
    std::int32_t current; // index of the addressed chip, -1 none
    std::uint32_t open;   // a start without its stop yet
    std::uint32_t reading;
    std::uint32_t reserved;
    std::uint64_t logNext;
    I2cLogEntry log[kI2cLogSize];
    // L3 receiver
    std::uint32_t l3Lines;
    std::uint32_t l3AddressMode; // MODE low: an address is clocked in
    std::uint32_t l3Address;
    std::uint32_t l3Bits;
    std::uint32_t l3Shift;
    std::uint32_t reserved2;
    std::uint64_t l3Next;
    L3LogEntry l3Log[kL3LogSize];
};

inline constexpr std::size_t kBusStateBytes = (sizeof(BusState) + 63) / 64 * 64;

// The bus over the card's I2C area and the chips of this process.
class ChipBus final : public ChipPort {
public:
    ChipBus(std::byte* area, std::vector<std::unique_ptr<I2cDevice>>& chips, CardPort& card)
        : area_(area), chips_(chips), card_(card) {}

    // Power-on of the bus and every chip (the area is zero-filled).
    void PowerOn();
    State ChipStateOf(std::size_t index);
    BusState& Bus() { return *reinterpret_cast<BusState*>(area_); }
    // The chip answering at an 8-bit write address, or null.
    ChipModel* Find(std::uint8_t address8, State* state);

    bool I2cStart(std::uint8_t addressByte) override;
    bool I2cWrite(std::uint8_t byte) override;
    std::uint8_t I2cRead() override;
    void I2cReadAnswer(bool acknowledge) override;
    void I2cStop() override;
    void L3Lines(std::uint32_t lines) override;

private:
    I2cLogEntry* Current();
    void Append(std::uint8_t byte, bool ack);

    std::byte* area_;
    std::vector<std::unique_ptr<I2cDevice>>& chips_;
    CardPort& card_;
};

} // namespace cardsim::detail
