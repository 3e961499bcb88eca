// The chips' part of the control block.
#include "cardsim/chip_control.h"

#include "card_model.h"
#include "chips.h"
#include "fpga_model.h"

#include <algorithm>
#include <cstring>

namespace cardsim {

namespace {

using detail::BusState;
using detail::ChipBus;
using detail::ChipModel;
using detail::ChipState;

// Forwards to the model's WithChips, so every control call below runs with the card's lock held
// and works directly on the chip and FPGA state.
template <typename F> void With(Card& card, F&& fn) {
    card.Model().WithChips([&](ChipBus& bus, State fpga) { fn(bus, fpga); });
}

// Runs fn(chip, state) on the chip at an 8-bit address; false when none answers there.
template <typename F> bool WithChip(Card& card, std::uint8_t address, F&& fn) {
    // Stays false when no chip matches, so callers can report an unknown chip; fn runs at most
    // once.
    bool found = false;
    With(card, [&](ChipBus& bus, State) {
        State state;
        // Find compares a chip's 7-bit address with address >> 1, so 0xA0 and 0xA1 name the same
        // chip.
        ChipModel* chip = bus.Find(address, &state);
        if (chip != nullptr) {
            fn(*chip, ChipModel::Of(state), state);
            found = true;
        }
    });
    return found;
}

} // namespace

std::vector<I2cTransaction> ChipControl::Transactions(std::uint64_t afterSeq) {
    std::vector<I2cTransaction> out;
    With(card_, [&](ChipBus& bus, State) {
        BusState& b = bus.Bus();
        std::uint64_t last = b.logNext;
        // The log is a ring indexed by sequence minus one, and only the newest kI2cLogSize
        // sequences are still held. If the ring held 64 entries and logNext were 100, first would
        // be 37, and older sequences asked for are skipped without notice.
        std::uint64_t first = last > detail::kI2cLogSize ? last - detail::kI2cLogSize + 1 : 1;
        // An afterSeq of 0 returns every entry still held; an afterSeq at or past last gives an
        // empty vector.
        for (std::uint64_t seq = std::max(first, afterSeq + 1); seq <= last; ++seq) {
            const detail::I2cLogEntry& e = b.log[(seq - 1) % detail::kI2cLogSize];
            I2cTransaction t;
            t.seq = e.seq;
            t.timeNs = e.timeNs;
            t.pid = e.pid;
            t.address = e.address;
            t.read = e.read != 0;
            t.repeated = e.repeated != 0;
            // Bit 0 of acks is the address acknowledge and bit i+1 belongs to data byte i, as
            // Append and I2cReadAnswer set them.
            t.addressAcknowledged = (e.acks & 1u) != 0;
            // count goes on growing past the stored bytes, so only the first sizeof(e.bytes) bytes
            // and their acknowledges are returned.
            std::uint32_t kept = std::min<std::uint32_t>(e.count, sizeof(e.bytes));
            t.bytes.assign(e.bytes, e.bytes + kept);
            for (std::uint32_t i = 0; i < kept; ++i) {
                t.acks.push_back(((e.acks >> (i + 1)) & 1u) != 0);
            }
            t.stopped = e.stopped != 0;
            out.push_back(std::move(t));
        }
    });
    return out;
}

std::uint64_t ChipControl::LastTransactionSeq() {
    std::uint64_t n = 0;
    // logNext is the sequence of the newest transaction; 0 means none has started.
    With(card_, [&](ChipBus& bus, State) { n = bus.Bus().logNext; });
    return n;
}

std::vector<L3Byte> ChipControl::L3Bytes(std::uint64_t afterSeq) {
    std::vector<L3Byte> out;
    With(card_, [&](ChipBus& bus, State) {
        BusState& b = bus.Bus();
        std::uint64_t last = b.l3Next;
        // Same ring scheme as Transactions, over the L3 byte log.
        std::uint64_t first = last > detail::kL3LogSize ? last - detail::kL3LogSize + 1 : 1;
        for (std::uint64_t seq = std::max(first, afterSeq + 1); seq <= last; ++seq) {
            const detail::L3LogEntry& e = b.l3Log[(seq - 1) % detail::kL3LogSize];
            out.push_back(L3Byte{e.seq, e.address, e.value});
        }
    });
    return out;
}

std::uint64_t ChipControl::LastL3Seq() {
    std::uint64_t n = 0;
    With(card_, [&](ChipBus& bus, State) { n = bus.Bus().l3Next; });
    return n;
}

bool ChipControl::PeekRegister(std::uint8_t chip, std::uint8_t reg, std::uint8_t* value) {
    // Gives the stored byte itself, without the fixed-register override or the lock bits that
    // reads over the bus see.
    return WithChip(card_, chip, [&](ChipModel&, ChipState& s, State) { *value = s.regs[reg]; });
}

bool ChipControl::PokeRegister(std::uint8_t chip, std::uint8_t reg, std::uint8_t value) {
    // Does not mark the chip dirty, so an EEPROM poke is not written to the state file by this
    // call.
    return WithChip(card_, chip, [&](ChipModel&, ChipState& s, State) { s.regs[reg] = value; });
}

std::array<std::uint8_t, 256> ChipControl::EepromImage() {
    // Stays all zeros when the card has no EEPROM.
    std::array<std::uint8_t, 256> image{};
    WithChip(card_, chips::kEeprom,
             [&](ChipModel&, ChipState& s, State) { std::memcpy(image.data(), s.regs, 256); });
    return image;
}

void ChipControl::SetEepromImage(const std::array<std::uint8_t, 256>& image) {
    card_.Model().WithChips([&](ChipBus& bus, State) {
        State state;
        if (ChipModel* chip = bus.Find(chips::kEeprom, &state)) {
            ChipState& s = ChipModel::Of(state);
            std::memcpy(s.regs, image.data(), 256);
            // Unlike PokeRegister, the image is marked dirty and saved straight away; nothing
            // happens on a card without an EEPROM.
            s.dirty = 1;
            chip->Save(state, card_.Model());
        }
    });
}

std::uint64_t ChipControl::EepromWrites() {
    std::uint64_t n = 0;
    // writes counts data bytes stored, cycles the internal write cycles started at stops, refused
    // the addressings turned away while busy.
    WithChip(card_, chips::kEeprom, [&](ChipModel&, ChipState& s, State) { n = s.writes; });
    return n;
}

std::uint64_t ChipControl::EepromWriteCycles() {
    std::uint64_t n = 0;
    WithChip(card_, chips::kEeprom, [&](ChipModel&, ChipState& s, State) { n = s.cycles; });
    return n;
}

std::uint64_t ChipControl::EepromBusyRefusals() {
    std::uint64_t n = 0;
    WithChip(card_, chips::kEeprom, [&](ChipModel&, ChipState& s, State) { n = s.refused; });
    return n;
}

bool ChipControl::SetInputSignals(std::uint8_t chip, std::uint32_t mask) {
    // Bit n of mask is a signal on input n; the decoders' status reads take their lock bits from
    // it.
    return WithChip(card_, chip, [&](ChipModel&, ChipState& s, State) { s.signals = mask; });
}

void ChipControl::SetEepromCycleOnCardClockOnly(bool only) {
    // When set, a write cycle ends only by card time, so a held manual clock keeps the EEPROM busy
    // however much host time passes.
    WithChip(card_, chips::kEeprom,
             [&](ChipModel&, ChipState& s, State) { s.cycleOnCardClockOnly = only ? 1 : 0; });
}

bool ChipControl::SetAbsent(std::uint8_t chip, bool absent) {
    // An absent chip acknowledges neither its address nor written bytes, and reads as 0xFF.
    return WithChip(card_, chip,
                    [&](ChipModel&, ChipState& s, State) { s.absent = absent ? 1 : 0; });
}

bool ChipControl::SetFixedRegister(std::uint8_t chip, std::uint8_t reg, std::uint8_t value) {
    return WithChip(card_, chip, [&](ChipModel&, ChipState& s, State) {
        // One fixed register per chip: a later call replaces the earlier one. Reads over the bus
        // of that register then give value; writes still change the stored byte.
        s.fixedOn = 1;
        s.fixedReg = reg;
        s.fixedValue = value;
    });
}

bool ChipControl::ClearFixedRegister(std::uint8_t chip) {
    return WithChip(card_, chip, [&](ChipModel&, ChipState& s, State) { s.fixedOn = 0; });
}

void ChipControl::SetEngineStuck(bool stuck) {
    // These flags live in the FPGA's state, not a chip's, but are reached through the same locked
    // call.
    With(card_,
         [&](ChipBus&, State fpga) { detail::FpgaModel::Of(fpga).iicStuck = stuck ? 1 : 0; });
}

void ChipControl::SetPinsStuck(bool stuck) {
    With(card_,
         [&](ChipBus&, State fpga) { detail::FpgaModel::Of(fpga).pinsStuck = stuck ? 1 : 0; });
}

} // namespace cardsim
