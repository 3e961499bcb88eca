#include "VobParser.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace dvdsplit {
namespace {

constexpr std::uint32_t kVideoStart = 0x000001E0;
constexpr std::uint32_t kPaddingStart = 0x000001BE;
constexpr std::uint32_t kMpegAudioStart = 0x000001C0;
constexpr std::uint32_t kPrivateStream1 = 0x000001BD;
constexpr std::uint32_t kPrivateStream2 = 0x000001BF;

// Offsets of the navigation pack's PCI and DSI packets (behind the pack and system headers).
constexpr std::size_t kPciOffset = 38;
constexpr std::size_t kDsiOffset = 1024;

// A PES packet's payload ends 2048 - 24 - h bytes after the header data.
constexpr long kPackPayload = 2024;

// The scan gives up on a navigation pack after this many packs, and on the first audio PTS
// past this offset.
constexpr int kMaxPacksBeforeNavigation = 500;
constexpr std::uint64_t kForwardLimit = 0x1400000;
constexpr std::uint64_t kBackwardSpan = 0x40000;

std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::uint16_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

bool IsAudio(const std::uint8_t* pack) {
    return ClassifyPack(pack).kind == PackKind::Audio;
}

} // namespace

PackClass ClassifyPack(const std::uint8_t* pack) {
    const std::uint32_t code = Be32(pack + 14);
    switch (code) {
    case kVideoStart:
        return {PackKind::Video, 0};
    case 0:
        return {PackKind::Empty, 0};
    case kPaddingStart:
        return {PackKind::Padding, 0};
    case kMpegAudioStart:
        return {PackKind::Audio, 0};
    case kPrivateStream1: {
        const std::uint8_t id = pack[23 + PesHeaderLength(pack)];
        if (id >= kFirstSubpictureId && id <= kLastSubpictureId) {
            return {PackKind::Subpicture, id};
        }
        if ((id >= 0x80 && id <= 0x87) || (id >= 0xA0 && id <= 0xA7)) {
            return {PackKind::Audio, 0};
        }
        break;
    }
    default:
        break;
    }
    if (Be32(pack + kPciOffset) == kPrivateStream2 && Be32(pack + kDsiOffset) == kPrivateStream2) {
        return {PackKind::Navigation, 0};
    }
    return {PackKind::Other, 0};
}

bool PackHasPts(const std::uint8_t* pack) {
    return (pack[21] & 0x80) != 0;
}

std::uint32_t ReadPts(const std::uint8_t* pack) {
    const std::uint8_t* b = pack + 23;
    return ((std::uint32_t{b[0]} & 0xFE) << 29) | (std::uint32_t{b[1]} << 22) |
           ((std::uint32_t{b[2]} & 0xFE) << 14) | (std::uint32_t{b[3]} << 7) |
           (std::uint32_t{b[4]} >> 1);
}

int CountSubpictureStreams(const std::uint8_t* navigationPack) {
    int n = 0;
    while (n < kSubpictureTableEntries &&
           Be32(navigationPack + kSubpictureTableOffset + 4 * static_cast<std::size_t>(n)) != 0) {
        ++n;
    }
    return n;
}

ScanResult ScanStreams(std::uint64_t length, const ReadPackFn& read, const PauseFn& pause) {
    ScanResult r;
    std::vector<std::uint8_t> pack(kPackSize);
    bool navigation = false;
    bool audioPts = false;
    int packs = 0;
    for (std::uint64_t offset = 0;; offset += kPackSize) {
        if (offset >= kForwardLimit || !read(offset, pack.data())) {
            return r; // S_OK, no pins
        }
        if (++packs > kMaxPacksBeforeNavigation && !navigation) {
            r.result = 1;
            return r;
        }
        const PackClass c = ClassifyPack(pack.data());
        // Only a PES header whose PTS flag is set holds a PTS; other bytes there are no time.
        if (c.kind == PackKind::Audio && !audioPts && PackHasPts(pack.data())) {
            r.firstPts = ReadPts(pack.data());
            audioPts = true;
        }
        if (c.kind == PackKind::Navigation && !navigation) {
            navigation = true;
            r.streams = CountSubpictureStreams(pack.data());
            if (r.streams == 0) {
                r.result = 1;
                return r;
            }
        }
        if (navigation && audioPts) {
            break;
        }
        if (pause) {
            pause(0);
        }
    }
    r.found = true;
    r.lastPts = r.firstPts;

    // Whole packs counted from the start: a partial pack at the end is never read.
    const std::uint64_t end = length / kPackSize * kPackSize;
    const std::uint64_t lowest = end > kBackwardSpan ? end - kBackwardSpan : 0;
    for (std::uint64_t offset = end; offset > lowest;) {
        offset -= kPackSize;
        if (!read(offset, pack.data())) {
            return r;
        }
        if (!IsAudio(pack.data())) {
            if (pause) {
                pause(1);
            }
            continue;
        }
        if (PackHasPts(pack.data()) && ReadPts(pack.data()) >= r.lastPts) {
            r.lastPts = ReadPts(pack.data());
            break;
        }
    }
    return r;
}

std::int64_t PtsToTime(std::int64_t ptsDifference) {
    return ptsDifference * 10000 / 90;
}

UnitStamp StampUnit(std::uint32_t pts, std::uint64_t firstPts, const Positions& positions) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    UnitStamp s;
    // Both PTS values fit 33 bits, so neither the difference nor its scaling overflows.
    std::int64_t t =
        PtsToTime(static_cast<std::int64_t>(pts) - static_cast<std::int64_t>(firstPts));
    if (t < 0) {
        t = 0;
    }
    // One second past the stop, where a stop near the largest time stays unreached.
    s.past = positions.stop <= kMax - kUnitsPerSecond && t > positions.stop + kUnitsPerSecond;
    std::int64_t diff = 0;
    double scaled = 0.0;
    if (__builtin_sub_overflow(t, positions.start, &diff)) {
        scaled = (static_cast<double>(t) - static_cast<double>(positions.start)) / positions.rate;
    } else {
        scaled = static_cast<double>(diff) / positions.rate;
    }
    // Kept inside the 64-bit range: a conversion from beyond it has no defined result.
    if (!(scaled < 9.2233720368547748e18)) {
        s.time = scaled != scaled ? 0 : kMax;
    } else if (scaled <= -9.2233720368547758e18) {
        s.time = kMin;
    } else {
        s.time = static_cast<std::int64_t>(scaled);
    }
    return s;
}

std::uint64_t SeekByteOffset(std::int64_t start, std::int64_t duration, std::uint64_t length) {
    // Reading starts one second before the start; a start up to two seconds reads from byte 0.
    if (start <= 2 * kUnitsPerSecond || duration <= 0) {
        return 0;
    }
    const std::int64_t d = start - kUnitsPerSecond;
    // length * d needs up to 127 bits.
    unsigned __int128 offset = static_cast<unsigned __int128>(length) *
                               static_cast<unsigned __int128>(d) /
                               static_cast<unsigned __int128>(duration);
    if (offset > length) {
        offset = length;
    }
    return static_cast<std::uint64_t>(offset) / kPackSize * kPackSize;
}

// ---- ring ------------------------------------------------------------------------------

CPackRingBuffer::CPackRingBuffer(std::size_t capacity)
    : capacity_(capacity), bytes_(new std::uint8_t[capacity]) {}

int CPackRingBuffer::Write(const std::uint8_t* bytes, std::size_t n) {
    std::size_t fill = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        fill = fill_;
        if (capacity_ - fill < n) {
            ++overflows_;
            return -1;
        }
    }
    const std::size_t first = std::min(n, capacity_ - write_);
    std::memcpy(bytes_.get() + write_, bytes, first);
    std::memcpy(bytes_.get(), bytes + first, n - first);
    write_ = (write_ + n) % capacity_;
    std::lock_guard<std::mutex> guard(lock_);
    fill_ += n;
    return 0;
}

int CPackRingBuffer::Read(std::uint8_t* destination, std::size_t n) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (fill_ < n) {
            ++underruns_;
            return -1;
        }
    }
    const std::size_t first = std::min(n, capacity_ - read_);
    std::memcpy(destination, bytes_.get() + read_, first);
    std::memcpy(destination + first, bytes_.get(), n - first);
    read_ = (read_ + n) % capacity_;
    std::lock_guard<std::mutex> guard(lock_);
    fill_ -= n;
    return 0;
}

void CPackRingBuffer::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    fill_ = 0;
    underruns_ = 0;
    overflows_ = 0;
    read_ = 0;
    write_ = 0;
}

std::size_t CPackRingBuffer::Fill() const {
    std::lock_guard<std::mutex> guard(lock_);
    return fill_;
}

std::uint64_t CPackRingBuffer::Underruns() const {
    std::lock_guard<std::mutex> guard(lock_);
    return underruns_;
}

std::uint64_t CPackRingBuffer::Overflows() const {
    std::lock_guard<std::mutex> guard(lock_);
    return overflows_;
}

// ---- reassembly ------------------------------------------------------------------------

// The ring takes a whole chunk beside the partial pack a chunk may leave behind.
CSubpicParser::CSubpicParser() : ring_(kChunkSize + kPackSize - 1), pack_(kPackSize) {}

void CSubpicParser::DropUnit() {
    unit_.clear();
    unitFilled_ = 0;
}

bool CSubpicParser::HandlePack(const std::uint8_t* pack, std::uint8_t selected, UnitSink& sink) {
    const PackClass c = ClassifyPack(pack);
    if (c.kind != PackKind::Subpicture || c.streamId != selected) {
        return false;
    }
    const long h = static_cast<long>(PesHeaderLength(pack));
    const std::uint8_t* payload = pack + 24 + h;
    long n = 0;
    if (h > 0 && PackHasPts(pack)) {
        // The first pack of a unit: whatever was still being collected is lost.
        currentPts_ = ReadPts(pack);
        DropUnit();
        unitSize_ = Be16(payload);
        const long pesLength = Be16(pack + 18);
        n = std::min({kPackPayload - h, static_cast<long>(unitSize_), pesLength - h - 4});
        if (n < 0) {
            return false; // a PES length shorter than its own header: no unit
        }
        unit_.assign(static_cast<std::size_t>(unitSize_) + kPackSize, 0);
        std::memcpy(unit_.data(), payload, static_cast<std::size_t>(n));
    } else if (!unit_.empty()) {
        n = std::min(static_cast<long>(unitSize_) - static_cast<long>(unitFilled_),
                     kPackPayload - h);
        std::memcpy(unit_.data() + unitFilled_, payload, static_cast<std::size_t>(n));
    } else {
        return false;
    }
    unitFilled_ += static_cast<std::size_t>(n);
    if (unitFilled_ != unitSize_) {
        return false;
    }
    // Complete: the unit and the zero bytes behind it go out once.
    const bool past = sink.DeliverUnit(unit_.data(), unit_.size(), currentPts_);
    DropUnit();
    return past;
}

CSubpicParser::Outcome CSubpicParser::HandleChunk(const std::uint8_t* data, long length,
                                                  std::uint8_t selected, UnitSink& sink) {
    if (length > 0 && data != nullptr) {
        ring_.Write(data, static_cast<std::size_t>(length)); // a chunk that does not fit is lost
    }
    while (ring_.Fill() >= kPackSize && ring_.Read(pack_.data(), kPackSize) == 0) {
        if (HandlePack(pack_.data(), selected, sink)) {
            return Outcome::Past;
        }
    }
    return selected >= kFirstSubpictureId && selected <= kLastSubpictureId ? Outcome::More
                                                                           : Outcome::NoStream;
}

} // namespace dvdsplit
