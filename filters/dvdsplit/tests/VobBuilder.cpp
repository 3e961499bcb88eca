/*
 * Assembles VOB byte streams one 2048-byte pack at a time. Each method starts from NewPack's fixed
 * 14-byte pack header, writes a start code at 14, a PES length at 18 and flags at 20 to 22, fills
 * the rest and appends the pack to bytes_. Unit and UnitBytes split one subpicture unit over
 * several SubpicturePack calls. FillDsiTables rewrites or inserts navigation packs in an existing
 * file.
 */
#include "VobBuilder.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace dvdtest {
namespace {

// Writes the low 16 bits big-endian; higher bits are dropped.
void Put16(std::uint8_t* at, unsigned v) {
    at[0] = static_cast<std::uint8_t>(v >> 8);
    at[1] = static_cast<std::uint8_t>(v);
}

void Put32(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v >> 24);
    at[1] = static_cast<std::uint8_t>(v >> 16);
    at[2] = static_cast<std::uint8_t>(v >> 8);
    at[3] = static_cast<std::uint8_t>(v);
}

// A pack with its MPEG-2 pack header (SCR 0, mux rate 10.08 Mbit/s, no stuffing).
Bytes NewPack() {
    // The pack is zero-filled, so any byte a builder does not write stays 0.
    Bytes p(kPack, 0);
    const std::uint8_t header[14] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04,
                                     0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    std::copy(std::begin(header), std::end(header), p.begin());
    return p;
}

// The PES packet length that fills the pack from offset 14.
constexpr unsigned kFullPes = kPack - 20;

// A padding packet over the rest of the pack from `at` (at least 6 bytes), or stuffing.
void PadFrom(Bytes& p, std::size_t at) {
    // With at = 2040, eight bytes remain and a padding packet of length 2 fits; with at = 2044,
    // only four remain and they become plain 0xFF stuffing.
    if (kPack - at >= 6) {
        Put32(&p[at], 0x000001BE);
        Put16(&p[at + 4], static_cast<unsigned>(kPack - at - 6));
        std::fill(p.begin() + static_cast<std::ptrdiff_t>(at + 6), p.end(), 0xFF);
    } else {
        std::fill(p.begin() + static_cast<std::ptrdiff_t>(at), p.end(), 0xFF);
    }
}

} // namespace

// The 33-bit layout is bits 32-30, 29-15 and 14-0, each group followed by a marker bit of 1, under
// the 0010 prefix; a 32-bit input keeps bit 32 zero. For 90000 the bytes are 21 00 05 BF 21.
void PutPts(std::uint8_t* at, std::uint32_t pts) {
    const std::uint64_t v = pts;
    at[0] = static_cast<std::uint8_t>(0x21 | ((v >> 29) & 0x0E));
    at[1] = static_cast<std::uint8_t>(v >> 22);
    at[2] = static_cast<std::uint8_t>(((v >> 14) & 0xFE) | 1);
    at[3] = static_cast<std::uint8_t>(v >> 7);
    at[4] = static_cast<std::uint8_t>(((v << 1) & 0xFE) | 1);
}

// The packets tile the pack exactly: the system header ends at 14 + 6 + 18 = 38, the PCI packet at
// 38 + 6 + 980 = 1024, and the DSI packet at 1024 + 6 + 1018 = 2048.
VobBuilder& VobBuilder::Navigation(const std::vector<std::uint32_t>& table) {
    Bytes p = NewPack();
    // System header: 18 bytes of fields behind its start code and length.
    Put32(&p[14], 0x000001BB);
    Put16(&p[18], 18);
    const std::uint8_t system[18] = {0x80, 0x4E, 0xE1, 0x04, 0xE1, 0xFF, 0xB9, 0xE0, 0xE8,
                                     0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
    std::copy(std::begin(system), std::end(system), p.begin() + 20);
    // PCI at 38, DSI at 1024 (private stream 2, sub-streams 0 and 1).
    Put32(&p[38], 0x000001BF);
    Put16(&p[42], 980);
    p[44] = 0x00;
    Put32(&p[1024], 0x000001BF);
    Put16(&p[1028], 1018);
    p[1030] = 0x01;
    // Entries past 32 are ignored, and unset slots stay zero.
    for (std::size_t i = 0; i < table.size() && i < 32; ++i) {
        Put32(&p[1449 + 4 * i], table[i]);
    }
    bytes_.insert(bytes_.end(), p.begin(), p.end());
    return *this;
}

// kFullPes is 2028, so 14 + 6 + 2028 fills the pack; the header-data length is 5 with a PTS and 0
// without.
VobBuilder& VobBuilder::Audio(std::optional<std::uint32_t> pts, bool privateAudio) {
    Bytes p = NewPack();
    Put32(&p[14], privateAudio ? 0x000001BD : 0x000001C0);
    Put16(&p[18], kFullPes);
    p[20] = 0x81;
    p[21] = pts ? 0x80 : 0x00;
    p[22] = pts ? 5 : 0;
    std::fill(p.begin() + 23, p.end(), 0x11);
    std::size_t at = 23;
    if (pts) {
        PutPts(&p[23], *pts);
        at = 28;
    } else {
        // Bytes where a PTS would sit, which must not be taken for one.
        std::fill(p.begin() + 23, p.begin() + 28, 0x5A);
    }
    // Without a PTS the id overwrites the first 0x5A byte, at 23.
    if (privateAudio) {
        p[at] = 0x80; // the AC-3 sub-stream id follows the header data
    }
    bytes_.insert(bytes_.end(), p.begin(), p.end());
    return *this;
}

VobBuilder& VobBuilder::Video() {
    Bytes p = NewPack();
    Put32(&p[14], 0x000001E0);
    Put16(&p[18], kFullPes);
    p[20] = 0x81;
    p[21] = 0x00;
    p[22] = 0;
    std::fill(p.begin() + 23, p.end(), 0x22);
    bytes_.insert(bytes_.end(), p.begin(), p.end());
    return *this;
}

// Each pack holds one padding packet of length 2028; a count of zero or less adds nothing.
VobBuilder& VobBuilder::Padding(int count) {
    for (int i = 0; i < count; ++i) {
        Bytes p = NewPack();
        PadFrom(p, 14);
        bytes_.insert(bytes_.end(), p.begin(), p.end());
    }
    return *this;
}

// The id sits at 23 + headerLength and the payload follows it. A header shorter than five bytes
// still sets the PTS flag but gets no PTS bytes.
VobBuilder& VobBuilder::SubpicturePack(std::uint8_t stream, std::optional<std::uint32_t> pts,
                                       const Bytes& payload, std::optional<std::uint16_t> pesLength,
                                       std::uint8_t headerLength) {
    Bytes p = NewPack();
    Put32(&p[14], 0x000001BD);
    p[20] = 0x81;
    p[21] = pts ? 0x80 : 0x00;
    p[22] = headerLength;
    if (pts && headerLength >= 5) {
        PutPts(&p[23], *pts);
    }
    const std::size_t idAt = 23 + headerLength;
    p[idAt] = stream;
    // Room is 2048 - 28 - 1 = 2019 with the default header and 2024 with none; a longer payload is
    // cut.
    const std::size_t room = kPack - idAt - 1;
    const std::size_t n = std::min(room, payload.size());
    std::copy(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n),
              p.begin() + static_cast<std::ptrdiff_t>(idAt + 1));
    std::size_t end = idAt + 1 + n;
    // For example, 2016 payload bytes end at 2045 and leave 3, so the PES packet takes the whole
    // pack and its last three zero bytes count as payload.
    if (kPack - end < 6) {
        end = kPack; // too little room for a padding packet: the PES packet takes it
    }
    // The length is counted from offset 20. An override changes only this field, not where the
    // padding goes.
    Put16(&p[18], pesLength ? *pesLength : static_cast<unsigned>(end - 20));
    if (end < kPack) {
        PadFrom(p, end);
    }
    bytes_.insert(bytes_.end(), p.begin(), p.end());
    return *this;
}

// Each byte i from 2 on is 1 + i % 251, so it is never zero: byte 2 is 3 and byte 251 is 1. A size
// of 1 holds only the high size byte, which is 0.
Bytes VobBuilder::UnitContent(std::uint16_t size) {
    Bytes unit(size);
    if (size >= 1) {
        unit[0] = static_cast<std::uint8_t>(size >> 8);
    }
    if (size >= 2) {
        unit[1] = static_cast<std::uint8_t>(size);
    }
    for (std::size_t i = 2; i < unit.size(); ++i) {
        unit[i] = static_cast<std::uint8_t>(1 + i % 251);
    }
    return unit;
}

int VobBuilder::Unit(std::uint8_t stream, std::uint32_t pts, std::uint16_t size) {
    return UnitBytes(stream, pts, UnitContent(size));
}

// The rooms match SubpicturePack's with a 5-byte header and with none. A 5000-byte unit takes 2019
// + 2024 + 957 bytes over three packs, and only the first carries the PTS. An empty unit still
// emits one pack.
int VobBuilder::UnitBytes(std::uint8_t stream, std::uint32_t pts, const Bytes& unit) {
    // First pack: header 5 bytes with the PTS; later packs: no header data.
    constexpr std::size_t kFirstRoom = kPack - 29;
    constexpr std::size_t kLaterRoom = kPack - 24;
    std::size_t at = 0;
    int packs = 0;
    do {
        const bool first = at == 0;
        const std::size_t room = first ? kFirstRoom : kLaterRoom;
        const std::size_t n = std::min(room, unit.size() - at);
        Bytes part(unit.begin() + static_cast<std::ptrdiff_t>(at),
                   unit.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (first) {
            SubpicturePack(stream, pts, part);
        } else {
            SubpicturePack(stream, std::nullopt, part, std::nullopt, 0);
        }
        at += n;
        ++packs;
    } while (at < unit.size());
    return packs;
}

// A length that is not a multiple of 2048 shifts later packs off the boundaries that packs() and
// FillDsiTables step by.
VobBuilder& VobBuilder::Raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

bool VobBuilder::Write(const std::string& path) const {
    return WriteFileBytes(path, bytes_);
}

int FillDsiTables(Bytes& file, int streams) {
    auto be32 = [](const std::uint8_t* q) {
        return (std::uint32_t{q[0]} << 24) | (std::uint32_t{q[1]} << 16) |
               (std::uint32_t{q[2]} << 8) | q[3];
    };
    // Nonzero entries name the streams; these look like table entries (flag and offset).
    std::vector<std::uint32_t> table;
    // With streams 0 or less the table is empty, and every slot gets zeroed.
    for (int i = 0; i < streams && i < 32; ++i) {
        table.push_back(0x80000000u | static_cast<std::uint32_t>(0x100 + i));
    }
    int changed = 0;
    // Only whole packs are checked, by the start codes Navigation writes at 38 and 1024.
    for (std::size_t at = 0; at + kPack <= file.size(); at += kPack) {
        std::uint8_t* p = &file[at];
        if (be32(p + 38) == 0x000001BF && be32(p + 1024) == 0x000001BF) {
            for (std::size_t i = 0; i < 32; ++i) {
                Put32(p + 1449 + 4 * i, i < table.size() ? table[i] : 0);
            }
            ++changed;
        }
    }
    if (changed > 0) {
        return changed;
    }
    // No navigation packs at all: one goes in front of each pack that opens with a system
    // header (where a video object unit starts), with that pack's header.
    Bytes out;
    out.reserve(file.size() + 16 * kPack);
    for (std::size_t at = 0; at < file.size(); at += kPack) {
        const std::size_t n = std::min(kPack, file.size() - at);
        // A trailing partial pack never gets a navigation pack. When nothing matches, out equals
        // the input and 0 is returned.
        if (n == kPack && be32(&file[at]) == 0x000001BA && be32(&file[at + 14]) == 0x000001BB) {
            VobBuilder nav;
            nav.Navigation(table);
            Bytes pack = nav.bytes();
            std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), 14, pack.begin());
            out.insert(out.end(), pack.begin(), pack.end());
            ++changed;
        }
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                   file.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    file.swap(out);
    return changed;
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates any existing file; the result is false when the open or the write failed.
bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace dvdtest
