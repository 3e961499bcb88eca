// libFuzzer target for the Vob demultiplexer's parser: each input is a VOB file's bytes. It is
// scanned as at connection, then fed through the chunk handling in uneven chunks with the first
// subpicture stream selected, and every unit is stamped against play ranges taken from the
// input. A crash, a sanitizer report or a read outside the input fails the run.
#include "VobParser.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using namespace dvdsplit;

struct StampingSink : UnitSink {
    std::uint64_t firstPts = 0;
    Positions positions;
    std::size_t bytes = 0;
    bool DeliverUnit(const std::uint8_t* data, std::size_t length, std::uint32_t pts) override {
        // Touch the unit's first and last bytes: the sanitizers see a unit buffer overrun.
        if (length > 0) {
            bytes += data[0] + data[length - 1];
        }
        return StampUnit(pts, firstPts, positions).past;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto read = [data, size](std::uint64_t offset, std::uint8_t* pack) {
        if (offset > size || size - offset < kPackSize) {
            return false;
        }
        std::memcpy(pack, data + offset, kPackSize);
        return true;
    };
    const ScanResult scan = ScanStreams(size, read, nullptr);

    // The stream to follow: the first subpicture pack's.
    std::uint8_t selected = kFirstSubpictureId;
    for (std::size_t at = 0; at + kPackSize <= size; at += kPackSize) {
        const PackClass c = ClassifyPack(data + at);
        if (c.kind == PackKind::Subpicture) {
            selected = c.streamId;
            break;
        }
    }

    StampingSink sink;
    sink.firstPts = scan.firstPts;
    const std::int64_t duration =
        PtsToTime(static_cast<std::int64_t>(scan.lastPts - scan.firstPts));
    if (size >= 17) {
        std::int64_t start = 0;
        std::memcpy(&start, data + size - 17, sizeof start);
        std::int64_t stop = 0;
        std::memcpy(&stop, data + size - 9, sizeof stop);
        sink.positions.start = start;
        sink.positions.stop = stop;
        sink.positions.rate = 0.25 + (data[size - 1] % 16) * 0.25;
        (void)SeekByteOffset(start, duration, size);
        (void)SeekByteOffset(start, std::numeric_limits<std::int64_t>::max(), size);
    }

    CSubpicParser parser;
    // Chunks that leave part of a pack behind, then whole reader chunks.
    std::size_t at = 0;
    std::size_t chunk = 1 + (size % kPackSize);
    while (at < size) {
        const std::size_t n = chunk < size - at ? chunk : size - at;
        if (parser.HandleChunk(data + at, static_cast<long>(n), selected, sink) ==
            CSubpicParser::Outcome::Past) {
            break;
        }
        at += n;
        chunk = kChunkSize;
    }
    return 0;
}
