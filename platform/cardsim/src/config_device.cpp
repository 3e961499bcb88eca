/*
 * Simulates the card's serial configuration flash and the FPGA's nCONFIG line. Each PinWrite
 * decodes a pin word from the BAR offset written and acts on edges: nCONFIG rising reloads the
 * FPGA, nCS falling starts a command and rising ends it, DCLK shifts bits in on rising edges and
 * out on falling ones. TakeByte interprets the command byte, three address bytes and page-program
 * data; NextOutput supplies status, data or ID bytes; EndCommand applies a bulk erase or logs a
 * page program. The content lives in the card state and is loaded from, and saved to, a file in
 * the card's state folder.
 */
#include "config_device.h"

#include "cardsim/regs.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cardsim::detail {

namespace {

constexpr const char* kContentFile = "configdev.bin";

// Capacity in bytes by silicon id; any id not listed gets the smallest size.
std::uint32_t CapacityOf(std::uint32_t siliconId) {
    switch (siliconId) {
    case 0x12:
        return 4 * 131072;
    case 0x14:
        return 16 * 131072;
    default:
        return 131072; // 0x10, and the ids no library knows
    }
}

// Succeeds only when the file holds exactly bytes bytes; a missing, shorter or longer file returns
// false and the caller starts from an erased device.
bool Load(const std::string& path, std::uint8_t* content, std::uint32_t bytes) {
    if (path.empty()) {
        return false;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::uint32_t got = 0;
    while (got < bytes) {
        ssize_t n = ::read(fd, content + got, bytes - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::uint32_t>(n);
    }
    char extra;
    // One more byte read after the full count tells a longer file from one of the exact size.
    bool longer = ::read(fd, &extra, 1) > 0;
    ::close(fd);
    return got == bytes && !longer; // another size counts as none
}

// Writes to a side file and renames it over the target, so the saved image is replaced whole or
// not at all; when the write fails the side file is removed and the old image stays.
void Save(const std::string& path, const std::uint8_t* content, std::uint32_t bytes) {
    if (path.empty()) {
        return;
    }
    std::string temporary = path + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    bool ok = ::write(fd, content, bytes) == static_cast<ssize_t>(bytes);
    // The close result counts too, since a write error may be reported only at close.
    ok = ::close(fd) == 0 && ok;
    if (ok) {
        ::rename(temporary.c_str(), path.c_str());
    } else {
        ::unlink(temporary.c_str());
    }
}

} // namespace

ConfigDeviceState& ConfigDeviceModel::Of(State state) {
    return *reinterpret_cast<ConfigDeviceState*>(state.data());
}

// The user output starts high, so pin writes are ignored until it is driven low; nCE, nCONFIG and
// nCS start high so the first low write of nCS is seen as a falling edge.
void ConfigDeviceModel::PowerOn(State state, CardPort& card) {
    ConfigDeviceState& s = Of(state);
    s.siliconId = card.Config().configDeviceId;
    s.capacity = CapacityOf(s.siliconId);
    s.userOutput = 1;
    s.pins = regs::kPinNce | regs::kPinNconfig | regs::kPinNcs;
    if (!Load(card.StateFile(kContentFile), s.content, s.capacity)) {
        std::memset(s.content, 0xFF, s.capacity);
    }
}

// The image is saved only here, when the user output goes high with unsaved changes, not after
// each program or erase.
void ConfigDeviceModel::UserOutput(State state, CardPort& card, bool level) {
    ConfigDeviceState& s = Of(state);
    s.userOutput = level ? 1 : 0;
    if (level) {
        // The device is cut off from the pins: a command in flight ends here.
        if (s.selected) {
            EndCommand(s, card);
        }
        if (s.dirty) {
            s.dirty = 0;
            Save(card.StateFile(kContentFile), s.content, s.capacity);
        }
    }
}

bool ConfigDeviceModel::DataLine(State state, CardPort&) {
    ConfigDeviceState& s = Of(state);
    return s.selected != 0 && s.dataLine != 0;
}

// The pin levels are the written offset divided by four: an offset of 0x40 gives the pin word
// 0x10. Edges are found by comparing against the previous word.
void ConfigDeviceModel::PinWrite(State state, CardPort& card, std::uint32_t barOffset) {
    ConfigDeviceState& s = Of(state);
    if (s.userOutput != 0) {
        return; // the pins reach the device only while the user output is low
    }
    const std::uint32_t word = barOffset / 4;
    const std::uint32_t old = s.pins;
    // Stored even when nothing is selected, so the next write's edges are measured against this
    // one.
    s.pins = word;
    auto rose = [&](std::uint32_t pin) { return (old & pin) == 0 && (word & pin) != 0; };
    auto fell = [&](std::uint32_t pin) { return (old & pin) != 0 && (word & pin) == 0; };

    // nCONFIG is handled first and whether or not a command is in progress.
    if (rose(regs::kPinNconfig)) {
        ++s.reloads;
        card.ReloadFpga();
    }
    if (fell(regs::kPinNcs)) {
        // A falling nCS resets all protocol state; outBits of 8 makes the first falling DCLK edge
        // fetch a fresh output byte.
        s.selected = 1;
        s.command = 0;
        s.inBits = 0;
        s.inByte = 0;
        s.inCount = 0;
        s.address = 0;
        s.output = 0;
        s.outBits = 8;
        s.dataLine = 0;
        s.programmed = 0;
    } else if (rose(regs::kPinNcs)) {
        if (s.selected) {
            EndCommand(s, card);
        }
        // Returning here means a DCLK edge in the same word as a rising nCS is not clocked.
        return;
    }
    if (!s.selected) {
        return;
    }
    if (rose(regs::kPinDclk)) {
        // ASDI is sampled from the same word that raises DCLK.
        Clock(s, true, (word & regs::kPinAsdi) != 0);
    } else if (fell(regs::kPinDclk)) {
        Clock(s, false, false);
    }
}

void ConfigDeviceModel::Clock(ConfigDeviceState& s, bool rising, bool asdi) {
    if (rising) {
        if (s.output) {
            return; // the device talks; what the line carries is ignored
        }
        // Bits arrive most significant first: 1, 0, 1, 0, 0, 0, 0, 0 on eight rising edges give
        // 0xA0.
        s.inByte = ((s.inByte << 1) | (asdi ? 1u : 0u)) & 0xFF;
        if (++s.inBits == 8) {
            s.inBits = 0;
            TakeByte(s, static_cast<std::uint8_t>(s.inByte));
            s.inByte = 0;
        }
        return;
    }
    // Falling edge: the next output bit goes onto DATA.
    if (!s.output) {
        return;
    }
    // Fetches the next byte once all eight bits of the previous one are on the line, or on the
    // first falling edge after output starts.
    if (s.outBits >= 8) {
        s.outByte = NextOutput(s);
        s.outBits = 0;
    }
    // outBits 0 puts bit 7 on DATA, outBits 7 puts bit 0.
    s.dataLine = (s.outByte >> (7 - s.outBits)) & 1u;
    ++s.outBits;
}

// The first byte is the command: write enable is taken only while the device is not busy, and read
// status starts output at once. Other commands wait for further bytes.
void ConfigDeviceModel::TakeByte(ConfigDeviceState& s, std::uint8_t byte) {
    ++s.inCount;
    if (s.inCount == 1) {
        s.command = byte;
        if (byte == regs::kFlashWriteEnable && s.busyReads == 0) {
            s.writeEnabled = 1;
        } else if (byte == regs::kFlashReadStatus) {
            s.output = 1;
        }
        return;
    }
    const bool addressed = s.command == regs::kFlashPageProgram ||
                           s.command == regs::kFlashReadBytes || s.command == regs::kFlashReadId;
    // Commands without an address, such as write enable or bulk erase, ignore any further bytes; a
    // bulk erase acts only when nCS rises.
    if (!addressed) {
        return;
    }
    if (s.inCount <= 4) {
        // Three bytes form a 24-bit address, most significant first: 0x01, 0x02, 0x03 give
        // 0x010203.
        s.address = ((s.address << 8) | byte) & 0xFFFFFF;
        if (s.inCount == 4) {
            if (s.command == regs::kFlashReadBytes) {
                ++s.reads;
                s.output = 1;
            } else if (s.command == regs::kFlashReadId) {
                s.output = 1;
            } else {
                // A page program's address is wrapped into the device here; read bytes wraps per
                // byte in NextOutput instead.
                s.address %= s.capacity;
            }
        }
        return;
    }
    // Page program data: wraps within its 256-byte page; programming only
    // clears bits, as on a flash.
    if (s.writeEnabled && s.busyReads == 0) {
        // Data byte i (inCount 5 is i = 0) lands at the start address plus i, wrapped within the
        // 256-byte page: start 0x1F0 and i = 20 give offset (0x1F0 + 20) % 256 = 4, so byte 0x104.
        std::uint32_t page = s.address & ~(regs::kFlashPage - 1);
        std::uint32_t offset = (s.address + (s.inCount - 5)) % regs::kFlashPage;
        // AND means a program can only clear bits; only a bulk erase sets them back to 1.
        s.content[page + offset] &= byte;
        s.programmed = 1;
        s.dirty = 1;
    }
}

// Status carries busy in bit 0 and write enabled in bit 1, and each status byte counts busyReads
// down by one unless it is kBusyForever. Read bytes continues from the address and wraps at the
// capacity; read ID repeats the silicon id; any other command sends zeros.
std::uint8_t ConfigDeviceModel::NextOutput(ConfigDeviceState& s) {
    switch (s.command) {
    case regs::kFlashReadStatus: {
        std::uint8_t status = static_cast<std::uint8_t>((s.busyReads != 0 ? 1u : 0u) |
                                                        (s.writeEnabled != 0 ? 2u : 0u));
        if (s.busyReads != 0 && s.busyReads != kBusyForever) {
            --s.busyReads;
        }
        return status;
    }
    case regs::kFlashReadBytes: {
        std::uint8_t b = s.content[s.address % s.capacity];
        s.address = (s.address + 1) % s.capacity;
        return b;
    }
    case regs::kFlashReadId:
        return static_cast<std::uint8_t>(s.siliconId);
    default:
        return 0;
    }
}

// Adds the fault's extra reads, saturating just below kBusyForever so a finite setting never turns
// into an endless write: 2 reads plus 3 extra give 5.
std::uint32_t ConfigDeviceModel::BusyReads(const ConfigDeviceState& s, std::uint32_t reads) {
    if (s.busyExtra == kBusyForever) {
        return kBusyForever;
    }
    const std::uint64_t n = std::uint64_t{reads} + s.busyExtra;
    return n >= kBusyForever ? kBusyForever - 1 : static_cast<std::uint32_t>(n);
}

void ConfigDeviceModel::EndCommand(ConfigDeviceState& s, CardPort&) {
    // A bulk erase acts only when exactly the command byte was clocked with no partial bits, write
    // was enabled and no write is in progress.
    if (s.command == regs::kFlashBulkErase && s.inCount == 1 && s.inBits == 0 && s.writeEnabled &&
        s.busyReads == 0) {
        std::memset(s.content, 0xFF, s.capacity);
        ++s.erases;
        s.busyReads = BusyReads(s, kEraseBusyReads);
        s.writeEnabled = 0;
        s.dirty = 1;
    } else if (s.command == regs::kFlashPageProgram && s.programmed) {
        ++s.programs;
        // The log is a ring of 64 entries indexed by the running count, holding the start address
        // and the number of data bytes taken.
        std::uint32_t(&entry)[2] = s.pageLog[s.pageLogNext % 64];
        entry[0] = s.address;
        entry[1] = s.inCount - 4;
        ++s.pageLogNext;
        s.busyReads = BusyReads(s, kProgramBusyReads);
        s.writeEnabled = 0;
    }
    s.selected = 0;
    s.output = 0;
    s.dataLine = 0;
    s.command = 0;
}

} // namespace cardsim::detail
