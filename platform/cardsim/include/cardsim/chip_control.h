// Stimuli, fault knobs and observation of the simulated card's chips: the
// I2C bus with its EEPROM and video chips, the audio codec's L3 port and
// the FPGA's I2C engine. For tests and people; the system's code never uses
// this header. Chips are named by their 8-bit write address
// (cardsim/chip_regs.h).
#pragma once

#include "cardsim/control.h"

#include <array>
#include <cstdint>
#include <vector>

namespace cardsim {

// One addressed phase on the bus: a start (or repeated start) with its
// address byte, the bytes that followed, and how it ended.
struct I2cTransaction {
    std::uint64_t seq;    // 1, 2, ... since power-on
    std::uint64_t timeNs; // card time of the start
    std::uint32_t pid;    // the process whose register access drove it
    std::uint8_t address; // the address byte as sent, direction in bit 0
    bool read;
    bool repeated; // started while the one before was not stopped
    bool addressAcknowledged;
    std::vector<std::uint8_t> bytes; // written, or read (the first 32)
    std::vector<bool> acks;          // per byte: the device's (write) or the master's (read)
    bool stopped;                    // ended by a stop (false: by a new start, or still open)
};

// One byte the codec received on its L3 port.
struct L3Byte {
    std::uint64_t seq;
    std::uint8_t address; // 0x14 data, 0x16 status
    std::uint8_t value;
};

class ChipControl {
public:
    explicit ChipControl(Card& card) : card_(card) {}

    // ---- observation ----
    // Phases with seq above `afterSeq` (the last 2048 are kept).
    std::vector<I2cTransaction> Transactions(std::uint64_t afterSeq = 0);
    std::uint64_t LastTransactionSeq();
    // Bytes the codec received (the last 1024 are kept).
    std::vector<L3Byte> L3Bytes(std::uint64_t afterSeq = 0);
    std::uint64_t LastL3Seq();
    // A chip's register as stored (no lock computation, no fixed value);
    // false when no chip answers at that address.
    bool PeekRegister(std::uint8_t chip, std::uint8_t reg, std::uint8_t* value);
    bool PokeRegister(std::uint8_t chip, std::uint8_t reg, std::uint8_t value);
    std::array<std::uint8_t, 256> EepromImage();
    void SetEepromImage(const std::array<std::uint8_t, 256>& image); // also saved
    // Bytes written into the EEPROM since power-on.
    std::uint64_t EepromWrites();
    // Write cycles the EEPROM started (one per write transaction with data)
    // and the address bytes it did not acknowledge during one, since power-on.
    std::uint64_t EepromWriteCycles();
    std::uint64_t EepromBusyRefusals();

    // ---- stimuli and faults ----
    // The signals at a decoder's inputs: bit n for input n (kAllSignals at power-on).
    bool SetInputSignals(std::uint8_t chip, std::uint32_t mask);
    // An absent chip acknowledges nothing.
    bool SetAbsent(std::uint8_t chip, bool absent);
    // The register reads `value` whatever was written, until cleared.
    bool SetFixedRegister(std::uint8_t chip, std::uint8_t reg, std::uint8_t value);
    bool ClearFixedRegister(std::uint8_t chip);
    // Only the card's clock ends the EEPROM's write cycle, not the host's as well: on the
    // manual clock the test alone decides when a cycle ends, however long the host takes
    // meanwhile. Until cleared or the card powers off.
    void SetEepromCycleOnCardClockOnly(bool only);
    // The I2C engine stays busy and carries out no command.
    void SetEngineStuck(bool stuck);
    // The FPGA never reports the pins as taken.
    void SetPinsStuck(bool stuck);

private:
    Card& card_;
};

} // namespace cardsim
