/*
 * Models the card's I2C chips and the bus that joins them, plus a decoder for the L3 serial lines.
 * ChipBus keeps its BusState and each chip's ChipState in one area, with chip states following the
 * bus state at 64-byte steps. It passes start, byte, read-answer and stop events to the chip whose
 * address matches, and logs each transaction in a ring. ChipModel serves a register pointer set by
 * the first byte written, derives the video decoders' lock bits from the configured input signals,
 * and for the EEPROM loads and saves a 256-byte image file and refuses addressing during the write
 * cycle a stop starts. MakeChips picks the chip set from the card id and board version.
 */
#include "chips.h"

#include "card_model.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cardsim::detail {

namespace {

using namespace chips;

// The input a TVP5147's input register selects, or -1.
int TvpInput(std::uint8_t select) {
    // Other select values give -1, which HasSignal treats as no signal.
    switch (select) {
    case 0x0C:
        return 0;
    case 0x55:
        return 1;
    case 0x96:
        return 2;
    default:
        return -1;
    }
}

bool HasSignal(const ChipState& s, int input) {
    // Input indexes outside 0..31, -1 among them, have no signal.
    return input >= 0 && input < 32 && ((s.signals >> input) & 1u) != 0;
}

bool LoadImage(const std::string& path, std::uint8_t (&image)[256]) {
    if (path.empty()) {
        return false;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // One byte more than the image, so a longer file reads more than kEepromSize and is refused
    // like a short one.
    std::uint8_t buffer[kEepromSize + 1];
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    ::close(fd);
    if (n != kEepromSize) {
        return false; // a damaged image counts as none
    }
    std::memcpy(image, buffer, kEepromSize);
    return true;
}

void SaveImage(const std::string& path, const std::uint8_t (&image)[256]) {
    if (path.empty()) {
        return;
    }
    // A new file renamed over the old one: a reader never sees half an image.
    std::string temporary = path + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    // A short write fails the save; the close result counts too, as write errors can show up
    // there.
    bool ok = ::write(fd, image, kEepromSize) == kEepromSize;
    ok = ::close(fd) == 0 && ok;
    if (ok) {
        ::rename(temporary.c_str(), path.c_str());
    } else {
        ::unlink(temporary.c_str());
    }
}

} // namespace

// ---- chips ----

void ChipModel::PowerOn(State state, CardPort& card) {
    ChipState& s = Of(state);
    // Signals are reset from the configuration at every power-on, for every kind of chip.
    s.signals = card.Config().signals;
    if (kind_ != ChipKind::kEeprom) {
        return;
    }
    // A stored image wins; the board version goes only into a fresh blank image.
    if (LoadImage(card.StateFile(kEepromFile), s.regs)) {
        return;
    }
    // Blank cells read 0xFF. The board version is stored low byte first: 0x01020304 gives 04 03 02
    // 01 from kEepromBoardVersion.
    std::memset(s.regs, 0xFF, sizeof(s.regs));
    const CardConfig& config = card.Config();
    if (config.boardVersionGiven) {
        for (int i = 0; i < 4; ++i) {
            s.regs[kEepromBoardVersion + i] =
                static_cast<std::uint8_t>(config.boardVersion >> (8 * i));
        }
    }
}

bool ChipModel::Start(State state, CardPort& card, bool) {
    ChipState& s = Of(state);
    // Every start, repeated ones too, makes the next written byte the register pointer.
    s.pointerSet = 0;
    s.written = 0;
    if (s.busy) {
        // The cycle is over once card time passes its end or, unless limited to the card clock,
        // once host time does.
        const bool hostCycleOver = s.cycleOnCardClockOnly == 0 && MonotonicNs() >= s.cycleEndHostNs;
        if (card.NowNs() < s.cycleEndCardNs && !hostCycleOver) {
            ++s.refused;
            return false; // still writing its cells: the address is not acknowledged
        }
        s.busy = 0;
    }
    // A busy EEPROM is refused even if present; an absent chip never acknowledges.
    return s.absent == 0;
}

bool ChipModel::WriteByte(State state, CardPort&, std::uint8_t byte) {
    ChipState& s = Of(state);
    if (s.absent) {
        return false;
    }
    // The first byte after a start sets the pointer; a pointer write then a repeated start for
    // reading reads from that register.
    if (!s.pointerSet) {
        s.pointer = byte;
        s.pointerSet = 1;
        return true;
    }
    s.regs[s.pointer & 0xFF] = byte;
    // Pointer 0xFF becomes 0x00 after the byte.
    s.pointer = (s.pointer + 1) & 0xFF; // the EEPROM's word address wraps too
    ++s.writes;
    ++s.written;
    s.dirty = 1;
    return true;
}

std::uint8_t ChipModel::Value(ChipState& s, std::uint8_t reg) const {
    // The fixed override wins over everything, lock bits included.
    if (s.fixedOn && s.fixedReg == reg) {
        return static_cast<std::uint8_t>(s.fixedValue);
    }
    std::uint8_t v = s.regs[reg];
    if (kind_ == ChipKind::kTvp5147 && reg == kTvpStatus) {
        // Only the lock bits come from the selected input's signal; the other status bits are the
        // stored ones.
        bool locked = HasSignal(s, TvpInput(s.regs[kTvpInputSelect]));
        v = static_cast<std::uint8_t>((v & ~kTvpLockBits) | (locked ? kTvpLockBits : 0));
    } else if (kind_ == ChipKind::kAdv7180 && reg == kAdvStatus) {
        // The low four bits of the input select register are the input index.
        bool locked = HasSignal(s, s.regs[kAdvInputSelect] & 0x0F);
        v = static_cast<std::uint8_t>((v & ~kAdvLockBit) | (locked ? kAdvLockBit : 0));
    }
    return v;
}

std::uint8_t ChipModel::ReadByte(State state, CardPort&) {
    ChipState& s = Of(state);
    if (s.absent) {
        // The pointer does not move while the chip is absent.
        return 0xFF;
    }
    std::uint8_t v = Value(s, static_cast<std::uint8_t>(s.pointer));
    s.pointer = (s.pointer + 1) & 0xFF;
    return v;
}

void ChipModel::Stop(State state, CardPort& card) {
    ChipState& s = Of(state);
    // Only a transfer that stored data starts a cycle; a pointer-only write or a read does not.
    if (kind_ == ChipKind::kEeprom && s.written != 0) {
        // The stop after data starts the internal write of the cells.
        s.written = 0;
        s.busy = 1;
        // Both deadlines are kept because Start accepts whichever clock passes first.
        s.cycleEndCardNs = card.NowNs() + kEepromWriteCycleNs;
        s.cycleEndHostNs = MonotonicNs() + kEepromWriteCycleNs;
        ++s.cycles;
    }
    // Called for every chip at each stop; Save writes only a dirty EEPROM.
    Save(state, card);
}

void ChipModel::Save(State state, CardPort& card) {
    ChipState& s = Of(state);
    if (kind_ != ChipKind::kEeprom || !s.dirty) {
        return;
    }
    // Cleared before saving, so a failed save is not tried again until the next change.
    s.dirty = 0;
    SaveImage(card.StateFile(kEepromFile), s.regs);
}

std::vector<std::unique_ptr<I2cDevice>> MakeChips(const CardConfig& config) {
    std::vector<std::unique_ptr<I2cDevice>> out;
    auto add = [&](ChipKind kind, std::uint8_t address) {
        out.push_back(std::make_unique<ChipModel>(kind, address));
    };
    // Two card ids carry two ADV7180s and an ADV7343 whose address depends on the board version;
    // others carry an SAA7128 and a TVP5147. Every card has the EEPROM.
    if (config.cardId == 0x7A20 || config.cardId == 0x7A30) {
        add(ChipKind::kAdv7180, kAdv7180First);
        add(ChipKind::kAdv7180, kAdv7180Second);
        add(ChipKind::kAdv7343, config.boardVersion >= kAdv7343LateBoard ? kAdv7343Late : kAdv7343);
    } else {
        add(ChipKind::kSaa7128, kSaa7128);
        add(ChipKind::kTvp5147, kTvp5147);
    }
    add(ChipKind::kEeprom, kEeprom);
    return out;
}

// ---- bus ----

State ChipBus::ChipStateOf(std::size_t index) {
    std::size_t at = kBusStateBytes;
    for (std::size_t i = 0; i < index; ++i) {
        // Each earlier chip's state is rounded up to 64 bytes: sizes 40 and 70 put chip 2 at
        // kBusStateBytes + 64 + 128.
        at += (chips_[i]->StateSize() + 63) / 64 * 64;
    }
    return State(area_ + at, chips_[index]->StateSize());
}

void ChipBus::PowerOn() {
    BusState& b = Bus();
    // -1 means no chip is addressed; address mode on means the first L3 byte clocked is taken as
    // an address.
    b.current = -1;
    b.l3AddressMode = 1;
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        chips_[i]->PowerOn(ChipStateOf(i), card_);
    }
}

ChipModel* ChipBus::Find(std::uint8_t address8, State* state) {
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        auto* chip = static_cast<ChipModel*>(chips_[i].get());
        if (chip->Address() == (address8 >> 1)) {
            *state = ChipStateOf(i);
            return chip;
        }
    }
    return nullptr;
}

I2cLogEntry* ChipBus::Current() {
    BusState& b = Bus();
    if (b.logNext == 0) {
        return nullptr;
    }
    // The newest entry, even after its stop; null only before the first start.
    return &b.log[(b.logNext - 1) % kI2cLogSize];
}

void ChipBus::Append(std::uint8_t byte, bool ack) {
    I2cLogEntry* e = Current();
    // Bytes outside an open transfer are not logged.
    if (e == nullptr || !Bus().open) {
        return;
    }
    // Bytes beyond the buffer are counted but not kept, and acknowledges only up to bit 63.
    if (e->count < sizeof(e->bytes)) {
        e->bytes[e->count] = byte;
    }
    if (ack && e->count < 63) {
        e->acks |= std::uint64_t{1} << (e->count + 1);
    }
    ++e->count;
}

bool ChipBus::I2cStart(std::uint8_t addressByte) {
    BusState& b = Bus();
    // A start while a transfer is open is logged as repeated.
    bool repeated = b.open != 0;
    b.current = -1;
    b.reading = addressByte & 1u;
    bool ack = false;
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        // Only the first chip at the address is tried, whether or not it acknowledges.
        if (chips_[i]->Address() == (addressByte >> 1)) {
            if (chips_[i]->Start(ChipStateOf(i), card_, b.reading != 0)) {
                b.current = static_cast<std::int32_t>(i);
                ack = true;
            }
            break;
        }
    }
    std::uint64_t seq = ++b.logNext;
    I2cLogEntry& e = b.log[(seq - 1) % kI2cLogSize];
    // The new entry takes the oldest slot; zeroing it starts count, acks and stopped afresh.
    std::memset(&e, 0, sizeof(e));
    e.seq = seq;
    e.timeNs = card_.NowNs();
    e.pid = ProcessId();
    e.address = addressByte;
    e.read = static_cast<std::uint8_t>(b.reading);
    e.repeated = repeated ? 1 : 0;
    e.acks = ack ? 1 : 0;
    b.open = 1;
    return ack;
}

bool ChipBus::I2cWrite(std::uint8_t byte) {
    BusState& b = Bus();
    bool ack = false;
    // Bytes written in a read transfer or after an unanswered address go to no chip and are logged
    // as not acknowledged.
    if (b.current >= 0 && !b.reading) {
        auto i = static_cast<std::size_t>(b.current);
        ack = chips_[i]->WriteByte(ChipStateOf(i), card_, byte);
    }
    Append(byte, ack);
    return ack;
}

std::uint8_t ChipBus::I2cRead() {
    BusState& b = Bus();
    // With no chip to answer the master reads 0xFF.
    std::uint8_t v = 0xFF;
    if (b.current >= 0 && b.reading) {
        auto i = static_cast<std::size_t>(b.current);
        v = chips_[i]->ReadByte(ChipStateOf(i), card_);
    }
    // A read byte's acknowledge comes later from the master through I2cReadAnswer.
    Append(v, false);
    return v;
}

void ChipBus::I2cReadAnswer(bool acknowledge) {
    I2cLogEntry* e = Current();
    if (e == nullptr || e->count == 0 || e->count > 63 || !acknowledge) {
        return;
    }
    // Bit count belongs to the latest read byte, count - 1: after one byte, bit 1 is set for byte
    // 0.
    e->acks |= std::uint64_t{1} << e->count;
}

void ChipBus::I2cStop() {
    BusState& b = Bus();
    if (b.current >= 0) {
        auto i = static_cast<std::size_t>(b.current);
        chips_[i]->Stop(ChipStateOf(i), card_);
    }
    if (b.open) {
        if (I2cLogEntry* e = Current()) {
            e->stopped = 1;
        }
    }
    // Clearing open makes the next start a fresh, not repeated, transaction.
    b.open = 0;
    b.current = -1;
}

void ChipBus::L3Lines(std::uint32_t lines) {
    BusState& b = Bus();
    auto bit = [](std::uint32_t v, int n) { return ((v >> n) & 1u) != 0; };
    // Edges are found by comparing with the previous line state kept in l3Lines.
    bool modeWas = bit(b.l3Lines, kL3Mode);
    bool mode = bit(lines, kL3Mode);
    bool clockWas = bit(b.l3Lines, kL3Clock);
    bool clock = bit(lines, kL3Clock);
    b.l3Lines = lines;
    if (modeWas && !mode) {
        // MODE low: an address follows.
        b.l3AddressMode = 1;
        b.l3Bits = 0;
        b.l3Shift = 0;
        return;
    }
    if (!modeWas && mode) {
        // MODE high: the address is taken; without clocks the pulse only
        // separates two data bytes.
        if (b.l3AddressMode && b.l3Bits == 8) {
            b.l3Address = b.l3Shift;
        }
        b.l3AddressMode = 0;
        b.l3Bits = 0;
        b.l3Shift = 0;
        return;
    }
    if (!clockWas && clock) {
        // Bits arrive least significant first, taken on CLOCK's rising edge.
        if (b.l3Bits < 8) {
            // Bits past the eighth are counted but dropped; data bits 1,0,1,1,0,0,0,0 build 0x0D.
            b.l3Shift |= (bit(lines, kL3Data) ? 1u : 0u) << b.l3Bits;
        }
        ++b.l3Bits;
        // In data mode every eighth bit logs a byte under the last address and starts the next
        // byte, so several data bytes can follow one address.
        if (!b.l3AddressMode && b.l3Bits == 8) {
            std::uint64_t seq = ++b.l3Next;
            L3LogEntry& e = b.l3Log[(seq - 1) % kL3LogSize];
            e.seq = seq;
            e.address = static_cast<std::uint8_t>(b.l3Address);
            e.value = static_cast<std::uint8_t>(b.l3Shift);
            b.l3Bits = 0;
            b.l3Shift = 0;
        }
    }
}

// The area must hold the bus state plus eight 512-byte chip slots.
static_assert(kBusStateBytes + 8 * 512 <= kI2cStateArea, "the bus outgrew its area");

} // namespace cardsim::detail
