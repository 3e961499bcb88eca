// Synthetic VOB files for the Vob demultiplexer's tests and fuzz seeds: 2048-byte packs with
// pack headers without stuffing, navigation packs with a system header (so the PCI and DSI
// packets sit at 38 and 1024) and a chosen subpicture table, audio packs with or without PTS,
// subpicture units spread over several packs, padding, and damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dvdtest {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kPack = 2048;

class VobBuilder {
public:
    // A navigation pack whose DSI subpicture table holds `table` (the rest zero).
    VobBuilder& Navigation(const std::vector<std::uint32_t>& table);
    // An MPEG audio pack (stream 0xC0), or private-stream audio (0x80) when `privateAudio`.
    VobBuilder& Audio(std::optional<std::uint32_t> pts, bool privateAudio = false);
    VobBuilder& Video();
    VobBuilder& Padding(int count = 1);
    // One subpicture pack: a PES header of `headerLength` bytes (a PTS in its first five when
    // `pts` is given, with the PTS flag set), the sub-stream id, then `payload` (cut to the
    // pack). `pesLength` overrides the PES packet length.
    VobBuilder& SubpicturePack(std::uint8_t stream, std::optional<std::uint32_t> pts,
                               const Bytes& payload, std::optional<std::uint16_t> pesLength = {},
                               std::uint8_t headerLength = 5);
    // A whole unit of `size` bytes (its first two bytes the size, then UnitByte(i)) over as
    // many packs as it takes; returns the number of packs.
    int Unit(std::uint8_t stream, std::uint32_t pts, std::uint16_t size);
    // A given unit (its own bytes) over as many packs as it takes.
    int UnitBytes(std::uint8_t stream, std::uint32_t pts, const Bytes& unit);
    VobBuilder& Raw(const Bytes& bytes);

    const Bytes& bytes() const { return bytes_; }
    std::size_t packs() const { return bytes_.size() / kPack; }
    bool Write(const std::string& path) const;

    // The bytes of the unit Unit() builds.
    static Bytes UnitContent(std::uint16_t size);

private:
    Bytes bytes_;
};

// Gives a VOB file made by ffmpeg a DSI subpicture table of `streams` nonzero entries: in every
// navigation pack it has, or, when it has none (the multiplexer writes a system header at each
// video object unit but no PCI or DSI), in a navigation pack put in front of each pack that
// opens with a system header. Returns the navigation packs filled or added.
int FillDsiTables(Bytes& file, int streams);

// The PTS field as a PES header writes it.
void PutPts(std::uint8_t* at, std::uint32_t pts);

Bytes ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const Bytes& bytes);

} // namespace dvdtest
