// The DVD subpicture parser behind the Vob demultiplexer: pack classification, time stamps,
// the connection-time scan of a VOB file, the ring between read chunks and packs, and the
// reassembly of subpicture units. Plain C++ without COM, so the filter, its tests and the
// fuzz target share it. Every input here is outside data: no read leaves its pack, its chunk
// or the unit buffer, whatever the bytes say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace dvdsplit {

inline constexpr std::size_t kPackSize = 2048;
// The chunk the pull reader hands over (its allocator's buffer size).
inline constexpr std::size_t kChunkSize = 65536;
// Stream ids of the subpicture streams (sub-stream ids of private stream 1).
inline constexpr std::uint8_t kFirstSubpictureId = 0x20;
inline constexpr std::uint8_t kLastSubpictureId = 0x3F;
// The DSI's subpicture synchronisation table: 32 big-endian entries in a navigation pack.
inline constexpr std::size_t kSubpictureTableOffset = 1449;
inline constexpr int kSubpictureTableEntries = 32;

// 100-ns units per second.
inline constexpr std::int64_t kUnitsPerSecond = 10000000;

enum class PackKind { Other, Video, Empty, Padding, Audio, Subpicture, Navigation };

struct PackClass {
    PackKind kind = PackKind::Other;
    std::uint8_t streamId = 0; // subpicture packs: 0x20 to 0x3F
};

// Classifies a whole pack from its fixed offsets (pack header without stuffing).
PackClass ClassifyPack(const std::uint8_t* pack);
// Whether the pack's PES header carries a PTS (the PTS flag, bit 7 of offset 21).
bool PackHasPts(const std::uint8_t* pack);
// The low 32 bits of the PTS at offset 23.
std::uint32_t ReadPts(const std::uint8_t* pack);
// The PES header data length (offset 22).
inline unsigned PesHeaderLength(const std::uint8_t* pack) {
    return pack[22];
}
// A navigation pack's subpicture streams: the table's entries up to the first zero one.
int CountSubpictureStreams(const std::uint8_t* navigationPack);

// ---- the scan at connection -------------------------------------------------------------

// Reads the whole pack at a byte offset; false when the read fails or comes short.
using ReadPackFn = std::function<bool(std::uint64_t offset, std::uint8_t* pack)>;
// Gives the processor away for `ms` milliseconds (0: a yield).
using PauseFn = std::function<void(unsigned ms)>;

struct ScanResult {
    // Pins: the streams found; false leaves the input connected without output pins.
    bool found = false;
    // The scan's result: 1 (S_FALSE) when the file has no navigation pack within its first 500
    // packs or one without subpicture streams; 0 (S_OK) otherwise.
    int result = 0;
    int streams = 0;
    std::uint64_t firstPts = 0;
    std::uint64_t lastPts = 0;
};

// The forward pass (the first navigation pack and the first audio PTS) and the backward pass
// (the last audio PTS within 256 KB of the end, over whole packs counted from the start).
ScanResult ScanStreams(std::uint64_t length, const ReadPackFn& read, const PauseFn& pause);

// ---- times and positions ---------------------------------------------------------------

// PTS difference in 100-ns units: (last - first) * 10000 / 90.
std::int64_t PtsToTime(std::int64_t ptsDifference);

struct Positions {
    std::int64_t start = 0;
    std::int64_t stop = 0x07FFFFFFFFFFFFFFLL;
    double rate = 1.0;
};

struct UnitStamp {
    std::int64_t time = 0; // (t - start) / rate
    bool past = false;     // more than one second past the stop
};

// The stamp of a unit whose PTS is `pts`, against the scan's first PTS and the play range.
UnitStamp StampUnit(std::uint32_t pts, std::uint64_t firstPts, const Positions& positions);

// Where reading starts for a requested start: one second early, proportional to the file's
// length over its duration, whole packs, inside the file; 0 for a start up to two seconds.
std::uint64_t SeekByteOffset(std::int64_t start, std::int64_t duration, std::uint64_t length);

// ---- the ring between chunks and packs --------------------------------------------------

class CPackRingBuffer {
public:
    explicit CPackRingBuffer(std::size_t capacity);
    CPackRingBuffer(const CPackRingBuffer&) = delete;
    CPackRingBuffer& operator=(const CPackRingBuffer&) = delete;

    // 0, or -1 (nothing stored, an overflow counted) when n bytes do not fit.
    int Write(const std::uint8_t* bytes, std::size_t n);
    // 0, or -1 (nothing taken, an underrun counted) when fewer than n bytes are held.
    int Read(std::uint8_t* destination, std::size_t n);
    void Reset();

    std::size_t Capacity() const { return capacity_; }
    std::size_t Fill() const;
    std::uint64_t Underruns() const;
    std::uint64_t Overflows() const;

private:
    const std::size_t capacity_;
    // Left uninitialised: only what was written is read, so a short stream touches no more of
    // the ring than it fills.
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t read_ = 0;  // the pull thread's
    std::size_t write_ = 0; // the pull thread's
    mutable std::mutex lock_;
    std::size_t fill_ = 0;
    std::uint64_t underruns_ = 0;
    std::uint64_t overflows_ = 0;
};

// ---- reassembly ------------------------------------------------------------------------

// Receives each complete unit: `length` bytes (the unit and 2048 zero bytes after it) and the
// PTS of its stream. Returns true when the unit lies more than one second past the stop, which
// ends the stream.
class UnitSink {
public:
    virtual bool DeliverUnit(const std::uint8_t* data, std::size_t length, std::uint32_t pts) = 0;

protected:
    ~UnitSink() = default;
};

class CSubpicParser {
public:
    CSubpicParser();
    CSubpicParser(const CSubpicParser&) = delete;
    CSubpicParser& operator=(const CSubpicParser&) = delete;

    enum class Outcome {
        More,     // every whole pack parsed, a stream is selected: go on reading
        NoStream, // no stream selected: stop reading
        Past,     // a unit past the stop ended the stream: stop reading
    };

    // Takes one chunk into the ring and parses every whole pack in it; units of `selected`
    // (below 0x20: none) go to the sink.
    Outcome HandleChunk(const std::uint8_t* data, long length, std::uint8_t selected,
                        UnitSink& sink);
    // Parses one pack (for tests and the fuzz target; HandleChunk calls it per pack).
    bool HandlePack(const std::uint8_t* pack, std::uint8_t selected, UnitSink& sink);

    CPackRingBuffer& Ring() { return ring_; }
    // Empties the ring (a flush); the unit being collected stays until the next one starts.
    void ResetRing() { ring_.Reset(); }

    std::uint32_t CurrentPts() const { return currentPts_; }
    bool Collecting() const { return !unit_.empty(); }

private:
    void DropUnit();

    CPackRingBuffer ring_;
    std::vector<std::uint8_t> pack_;
    std::uint32_t currentPts_ = 0;
    std::uint16_t unitSize_ = 0;
    std::vector<std::uint8_t> unit_; // unit size + 2048 bytes while a unit is collected
    std::size_t unitFilled_ = 0;
};

} // namespace dvdsplit
