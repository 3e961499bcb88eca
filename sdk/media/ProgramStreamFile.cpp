/*
 * Parses MPEG-1 and MPEG-2 program streams straight from a byte source: CReadOnlyFile supplies
 * positional reads, and CMpegProgramStreamFile detects the pack layout, reads the frame rate and
 * walks packs and packets to follow the video and audio presentation time stamps. Analyse drives
 * the rest. It opens the source and sizes both buffers to the file, then detects the layout. It
 * then runs ScanPacks once over the whole file or over windows spread through a large one, and
 * closes the source before turning the first and last video times into a duration. Each ScanPacks
 * call restarts the stability state of the two Track values held in one Scan, while their first
 * and last times and unwrap anchors carry over between windows. ProcessStamp decides per stamp
 * whether a track has settled, records its first and last times and returns the caller's result
 * code after repeated jumps.
 */
#include "media/ProgramStreamFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media {

// ---- CReadOnlyFile -----------------------------------------------------------------------------

CReadOnlyFile::~CReadOnlyFile() {
    // Closing here releases the descriptor on every path, so an owner through IByteSource never
    // needs to call Close.
    Close();
}

bool CReadOnlyFile::Open(const std::string& fileName) {
    // An open descriptor is closed first, so a second Open does not keep the earlier one; on
    // failure m_fd stays -1 and IsOpen reports false.
    Close();
    // O_CLOEXEC keeps the descriptor out of processes started with exec.
    m_fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    return m_fd >= 0;
}

void CReadOnlyFile::Close() {
    // Resetting to -1 makes Close idempotent, so the destructor can run it again after an explicit
    // Close.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::int64_t CReadOnlyFile::Length() {
    struct stat st {};
    // A closed file or a failed fstat gives 0, which ScanPacks reports as PsEmptyFile.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        return 0;
    }
    return st.st_size;
}

std::size_t CReadOnlyFile::ReadAt(std::int64_t offset, void* buffer, std::size_t size) {
    if (m_fd < 0 || offset < 0) {
        return 0;
    }
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    // pread may return fewer bytes than asked, so the loop reads again from offset + done until
    // size is reached; an error (-1) or end of file (0) stops it and the count so far is returned,
    // e.g. asking 4096 bytes at 1000 bytes before the end gives 1000.
    while (done < size) {
        const ssize_t n = ::pread(m_fd, out + done, size - done, offset + std::int64_t(done));
        if (n <= 0) {
            break;
        }
        done += std::size_t(n);
    }
    return done;
}

// ---- the analyser ------------------------------------------------------------------------------

namespace {

constexpr std::int64_t kMiB = 1048576;
// DetectPackType looks for the first pack start in these 384 KiB.
constexpr std::size_t kDetectBytes = 393216;
// A lost start code must reappear within 16 KiB of where a search begins.
constexpr std::size_t kResyncBytes = 16384;
constexpr std::int64_t kContinuousStep = 20000000; // 2 s in 100 ns
// Stamps count a 90 kHz clock in 33 bits and wrap at this value.
constexpr std::int64_t kStampModulus = std::int64_t(1) << 33;
// A packet further than this past the pack of the last video packet, outside the file's final 10
// MiB, ends the scan with PsNoStartCode.
constexpr std::int64_t kVideoGapLimit = kMiB;
constexpr std::int64_t kTailQuiet = 10 * kMiB;
// Files up to 20 MiB less one byte are always scanned whole.
constexpr std::int64_t kWholeFileLimit = 20971519;
constexpr std::int64_t kMinStep = 4 * kMiB;
constexpr std::int64_t kMaxStep = 52428800;
// A sampling window that returns fewer bytes than this (3 MiB) is skipped.
constexpr std::size_t kWindowMinBytes = 3145728;
constexpr std::int64_t kVobMinByteRate = 174762;
// Audio and video durations may differ by up to 10 s in 100 ns units.
constexpr std::int64_t kAvDurationTolerance = 100000000;

std::int64_t StampToTime(std::int64_t ticks) {
    // Converts 90 kHz ticks to 100 ns units, multiplying before dividing to keep precision: 90000
    // ticks give 10000000 (1 s), 3003 ticks give 333666.
    return ticks * 10000000 / 90000;
}

bool IsPrefix(const std::uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

std::uint32_t Code(const std::uint8_t* p) {
    // Big-endian, so the bytes 00 00 01 BA give 0x000001BA.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

constexpr std::uint32_t kPackStart = 0x000001BA;
constexpr std::uint32_t kSystemHeader = 0x000001BB;
constexpr std::uint32_t kEndCode = 0x000001B9;

// The 33-bit presentation time stamp of the five bytes.
std::uint64_t ReadStamp(const std::uint8_t* b) {
    // Takes 3 bits from bits 3..1 of byte 0, 15 from bytes 1-2 and 15 from bytes 3-4; the shifts
    // drop the marker bit after each group.
    return (std::uint64_t((b[0] >> 1) & 7) << 30) | (std::uint64_t(b[1]) << 22) |
           (std::uint64_t(b[2] >> 1) << 15) | (std::uint64_t(b[3]) << 7) | (b[4] >> 1);
}

// Offset of the first pack start code in [0, size), or -1.
std::int64_t FindPackStart(const std::uint8_t* data, std::size_t size) {
    // Stopping at i + 4 <= size keeps data[i + 3] within the range searched.
    for (std::size_t i = 0; i + 4 <= size; ++i) {
        if (IsPrefix(data + i) && data[i + 3] == 0xBA) {
            return std::int64_t(i);
        }
    }
    return -1;
}

} // namespace

// One elementary stream's time-stamp state. The stability part restarts with each scan; the
// first and last times (on a timeline unwrapped modulo 2^33 from the anchor) carry over.
struct CMpegProgramStreamFile::Track {
    bool haveRef = false;
    // The last stamp accepted as continuous; the next step is measured from it.
    std::int64_t ref = 0;
    // Steps within 2 s since the last restart; three make the track stable.
    int continuous = 0;
    // Jumps in a row since the track became stable; three end the scan.
    int breaks = 0;
    bool stable = false;
    // Set only in early-stopping scans, when a new last time is recorded.
    bool found = false;
    bool haveFirst = false;
    std::int64_t first = 0;
    bool haveLast = false;
    std::int64_t last = 0;
    bool haveAnchor = false;
    // The previous unwrapped stamp, which the next one is placed nearest to.
    std::int64_t anchor = 0;
    // Offset of the pack holding the track's latest packet, or the scan's start.
    std::int64_t lastPackPos = 0;

    // First, last and anchor are left alone so that successive windows compare on one timeline.
    void RestartScan(std::int64_t start) {
        haveRef = false;
        continuous = 0;
        breaks = 0;
        stable = false;
        found = false;
        lastPackPos = start;
    }
    // The stamp on the unwrapped timeline: nearest to the last one seen.
    std::int64_t Unwrap(std::uint64_t stamp) {
        std::int64_t value = std::int64_t(stamp);
        if (haveAnchor) {
            // Example: anchor 2^33 - 100 and stamp 50 give delta 150, so the value becomes 2^33 +
            // 50 rather than falling back near zero.
            std::int64_t delta = (value - anchor) % kStampModulus;
            if (delta < 0) {
                delta += kStampModulus;
            }
            if (delta >= kStampModulus / 2) {
                delta -= kStampModulus;
            }
            value = anchor + delta;
        }
        anchor = value;
        haveAnchor = true;
        return value;
    }
};

// One analysis's state; Analyse sets recordFirst and stopEarly per window.
struct CMpegProgramStreamFile::Scan {
    Track video;
    Track audio;
    // False makes ScanPacks ignore audio packets and turns off every audio check.
    bool audioCheck = true;
    bool recordFirst = false;
    bool stopEarly = false;
    bool audioSeen = false; // audio packets with stamps in this scan
};

// An empty factory makes OpenSource fall back to CReadOnlyFile.
CMpegProgramStreamFile::CMpegProgramStreamFile(std::string fileName)
    : CMpegProgramStreamFile(std::move(fileName), SourceFactory{}) {}

CMpegProgramStreamFile::CMpegProgramStreamFile(std::string fileName, SourceFactory factory)
    : m_strScanFile(std::move(fileName)), m_factory(std::move(factory)) {}

CMpegProgramStreamFile::~CMpegProgramStreamFile() = default;

int CMpegProgramStreamFile::OpenForScan() {
    // CloseScan on failure leaves neither source nor buffers behind.
    if (!OpenSource() || !AllocateBuffers()) {
        CloseScan();
        return 0;
    }
    return 1;
}

// No read asks for more than the file holds, so a small file gets small buffers: a short file
// costs no more than its size (the fuzz target analyses each input nine times).
bool CMpegProgramStreamFile::AllocateBuffers() {
    // Example: a 100000-byte file gives two 100000-byte buffers, an empty file 1 byte each, a 10
    // MiB file 2 MiB and 4 MiB.
    const std::size_t held = std::size_t(std::clamp<std::int64_t>(
        m_llFileLength, 1, std::int64_t(std::max(kBuffer2MSize, kBuffer4MSize))));
    // The read buffer's current size, which ReadIntoBuffer may later raise.
    m_buffer4MBytes = std::min(kBuffer4MSize, held);
    m_pBuffer2M.reset(new (std::nothrow) std::uint8_t[std::min(kBuffer2MSize, held)]);
    m_pBuffer4M.reset(new (std::nothrow) std::uint8_t[m_buffer4MBytes]);
    // new (std::nothrow) yields null instead of throwing, keeping the analyser free of exceptions.
    if (!m_pBuffer2M || !m_pBuffer4M) {
        CloseScan();
        return false;
    }
    return true;
}

std::size_t CMpegProgramStreamFile::ReadIntoBuffer(std::int64_t offset, std::size_t size) {
    const std::size_t got =
        m_source->ReadAt(offset, m_pBuffer4M.get(), std::min(size, m_buffer4MBytes));
    // A short read means the end of the file, and a request within the buffer is already complete.
    if (got < m_buffer4MBytes || size <= m_buffer4MBytes) {
        return got;
    }
    // The buffer is full and the caller wants more: a file still being written may have more
    // now than when it was opened.
    std::uint8_t next = 0;
    // A one-byte probe past the full buffer tells whether the file holds more.
    if (m_source->ReadAt(offset + std::int64_t(got), &next, 1) == 0) {
        return got;
    }
    // Example: buffer 1 MiB, request 4 MiB, file now 3 MiB: a 4 MiB buffer takes the first MiB and
    // the second read adds 2 MiB, returning 3 MiB.
    std::unique_ptr<std::uint8_t[]> larger(new (std::nothrow) std::uint8_t[size]);
    if (!larger) {
        return got;
    }
    std::memcpy(larger.get(), m_pBuffer4M.get(), got);
    m_pBuffer4M = std::move(larger);
    m_buffer4MBytes = size;
    return got + m_source->ReadAt(offset + std::int64_t(got), m_pBuffer4M.get() + got, size - got);
}

bool CMpegProgramStreamFile::OpenSource() {
    // A factory takes precedence; a null from it makes the open fail.
    if (m_factory) {
        m_source = m_factory(m_strScanFile);
    } else {
        auto file = std::make_unique<CReadOnlyFile>();
        if (file->Open(m_strScanFile)) {
            m_source = std::move(file);
        }
    }
    if (!m_source) {
        return false;
    }
    // The length is taken once per open; later growth shows only through ReadIntoBuffer.
    m_llFileLength = m_source->Length();
    return true;
}

int CMpegProgramStreamFile::CloseScan() {
    // Safe to call with nothing open; it always returns 1.
    m_pBuffer2M.reset();
    m_pBuffer4M.reset();
    m_buffer4MBytes = 0;
    m_source.reset();
    return 1;
}

int CMpegProgramStreamFile::DetectPackType(int* pPackType, std::int64_t* pOffset) {
    // Needs an open source and buffers, from OpenForScan or Analyse.
    if (!m_source || !m_pBuffer4M || pPackType == nullptr || pOffset == nullptr) {
        return 0;
    }
    const std::size_t got = ReadIntoBuffer(0, kDetectBytes);
    // The byte after the start code must be there too.
    const std::int64_t at = FindPackStart(m_pBuffer4M.get(), got > 0 ? got - 1 : 0);
    if (at < 0) {
        return 0;
    }
    const std::uint8_t next = m_pBuffer4M[std::size_t(at) + 4];
    // An MPEG-2 pack header begins with bits 01 after the code and an MPEG-1 one with 0010: 0x44
    // gives 2, 0x21 gives 1, 0x00 fails.
    if ((next & 0xC0) == 0x40) {
        *pPackType = 2;
    } else if ((next & 0xF0) == 0x20) {
        *pPackType = 1;
    } else {
        return 0;
    }
    *pOffset = at;
    return 1;
}

int CMpegProgramStreamFile::GetFrameRate(float* pRate) {
    static constexpr float kRates[9] = {0.0f,  23.976f, 24.0f,  25.0f, 29.97f,
                                        30.0f, 50.0f,   59.94f, 60.0f};
    if (!m_source || !m_pBuffer4M || pRate == nullptr) {
        return 0;
    }
    // Reads up to 2 MiB from the start, capped by the read buffer's size.
    const std::size_t got = ReadIntoBuffer(0, kBuffer2MSize);
    if (got == 0) {
        return 0;
    }
    *pRate = 0.0f;
    const std::uint8_t* data = m_pBuffer4M.get();
    // A sequence header is 00 00 01 B3; byte 7's low nibble is the rate code and i + 8 <= got
    // keeps it among the bytes read. Code 4 gives 29.97; codes 0 and 9 to 15 give 0.
    for (std::size_t i = 0; i + 8 <= got; ++i) {
        if (IsPrefix(data + i) && data[i + 3] == 0xB3) {
            const int code = data[i + 7] & 0x0F;
            *pRate = code >= 1 && code <= 8 ? kRates[code] : 0.0f;
            break;
        }
    }
    // Returns 1 even without a sequence header; Analyse scans only when the rate is nonzero.
    return 1;
}

int CMpegProgramStreamFile::ProcessStamp(Scan& scan, Track& track, std::uint64_t stamp,
                                         int breakResult) {
    // Each stamp is unwrapped first, so a wrap past 2^33 counts as a small step.
    const std::int64_t t = track.Unwrap(stamp);
    // The first stamp of a scan only sets the reference.
    if (!track.haveRef) {
        track.haveRef = true;
        track.ref = t;
        return PsOk;
    }
    // A step is continuous within plus or minus 2 s, i.e. 180000 ticks.
    const std::int64_t step = StampToTime(t - track.ref);
    if (step <= kContinuousStep && step >= -kContinuousStep) {
        track.breaks = 0;
        // The track becomes stable at its third continuous step, the fourth stamp; only a
        // recordFirst scan stores that stamp as the first time, and only once per analysis.
        if (!track.stable && ++track.continuous >= 3) {
            track.stable = true;
            if (scan.recordFirst && !track.haveFirst) {
                track.first = t;
                track.haveFirst = true;
            }
        }
        track.ref = t;
    } else if (!track.stable) {
        track.continuous = 0;
        track.ref = t;
    } else if (++track.breaks >= 3) {
        return breakResult;
    }
    // The last time only moves forward, and only on a stable track with a step under 2 s.
    if (track.stable && (!track.haveLast || t > track.last) && step < kContinuousStep) {
        track.last = t;
        track.haveLast = true;
        if (scan.stopEarly) {
            track.found = true;
        }
    }
    return PsOk;
}

int CMpegProgramStreamFile::ScanPacks(Scan& scan, int packType, std::int64_t start,
                                      std::int64_t end) {
    const bool mpeg2 = packType == 2;
    if (mpeg2 && (!m_pBuffer2M || !m_pBuffer4M)) {
        return PsNoBuffer;
    }
    const std::int64_t length = m_llFileLength;
    if (length == 0) {
        return PsEmptyFile;
    }
    if (start >= length) {
        return PsVideoTimeBackwards;
    }
    // Each call restarts stability, so every window must settle its tracks afresh.
    scan.video.RestartScan(start);
    scan.audio.RestartScan(start);
    scan.audioSeen = false;

    const std::size_t headerBytes = mpeg2 ? 14 : 16;
    std::uint8_t head[71];
    // The start must hold a whole fixed pack header for its layout.
    if (m_source->ReadAt(start, head, headerBytes) < headerBytes) {
        return PsShortRead;
    }
    // Made at the first search and left uninitialised: a search looks only at the bytes read.
    std::unique_ptr<std::uint8_t[]> resync;
    // The four bytes at `pos` (fewer than four read: no code).
    auto codeAt = [&](std::int64_t pos, std::uint32_t* code) {
        std::uint8_t b[4];
        if (m_source->ReadAt(pos, b, 4) < 4) {
            return false;
        }
        *code = Code(b);
        return true;
    };
    // The next position within 16 KiB from `from` where `match` holds at a start-code prefix.
    auto search = [&](std::int64_t from, auto match) -> std::int64_t {
        if (!resync) {
            resync.reset(new std::uint8_t[kResyncBytes]);
        }
        const std::size_t got = m_source->ReadAt(from, resync.get(), kResyncBytes);
        for (std::size_t i = 0; i + 4 <= got; ++i) {
            if (IsPrefix(&resync[i]) && match(resync[i + 3])) {
                return from + std::int64_t(i);
            }
        }
        return -1;
    };

    std::int64_t pos = start;
    std::uint32_t code = 0;
    // The walk goes from pack to pack while the position holds a pack start code.
    while (codeAt(pos, &code) && code == kPackStart) {
        // An `end` of 0 means no bound; otherwise the first pack at or past `end` stops the scan.
        if (end > 0 && pos >= end) {
            break;
        }
        // An MPEG-1 pack header is 12 bytes; an MPEG-2 one is 14 plus the stuffing count in byte
        // 13's low three bits, so 0xFA gives p = pos + 16.
        std::int64_t p = pos + 12;
        if (mpeg2) {
            std::uint8_t pack[14];
            if (m_source->ReadAt(pos, pack, 14) < 14) {
                return PsShortRead;
            }
            p = pos + 14 + (pack[13] & 7);
        }
        bool havePrefix = codeAt(p, &code) && (code >> 8) == 1;
        if (havePrefix && code == kSystemHeader) {
            std::uint8_t sys[6];
            if (m_source->ReadAt(p, sys, 6) < 6) {
                break;
            }
            // A system header is 6 bytes plus the length in bytes 4-5: 00 12 adds 24.
            p += 6 + ((std::int64_t(sys[4]) << 8) | sys[5]);
            if (!(codeAt(p, &code) && (code >> 8) == 1)) {
                // After a system header any start code within 16 KiB is accepted.
                const std::int64_t next = search(p, [](std::uint8_t) { return true; });
                if (next < 0) {
                    return PsNoStartCode;
                }
                p = next;
            }
        } else if (!havePrefix) {
            // Without a start code after the pack header the walk jumps to the next pack start
            // within 16 KiB.
            const std::int64_t next = search(p, [](std::uint8_t id) { return id == 0xBA; });
            if (next < 0) {
                return PsNoStartCode;
            }
            pos = next;
            continue;
        }

        // The packets of this pack.
        bool walkEnds = false;
        bool nextPack = false;
        while (!walkEnds && !nextPack) {
            // A long stretch without video packets ends the scan as an error, except within the
            // file's last 10 MiB.
            if (p > scan.video.lastPackPos + kVideoGapLimit && p < length - kTailQuiet) {
                return PsNoStartCode;
            }
            // MPEG-2 needs the 6-byte prefix, 3 header bytes and 5 stamp bytes; MPEG-1 reads 71 to
            // cover the prefix, stuffing and optional fields parsed below.
            const std::size_t got = m_source->ReadAt(p, head, mpeg2 ? 14 : 71);
            // Fewer than 6 bytes hold no whole packet prefix, so the walk ends without error.
            if (got < 6) {
                walkEnds = true;
                break;
            }
            // The length counts the bytes after the 6-byte prefix.
            const std::int64_t packetLength = (std::int64_t(head[4]) << 8) | head[5];
            if (!mpeg2 && packetLength > 65536) {
                return PsBadPesLength;
            }
            const std::uint8_t id = head[3];
            // Ids E0-EF are video and C0-CF audio; BD counts as audio only in MPEG-2.
            const bool video = id >= 0xE0 && id <= 0xEF;
            const bool audio =
                scan.audioCheck && ((id >= 0xC0 && id <= 0xCF) || (mpeg2 && id == 0xBD));
            if (video || audio) {
                Track& track = video ? scan.video : scan.audio;
                bool haveStamp = false;
                std::uint64_t stamp = 0;
                if (mpeg2) {
                    if (got < 14) {
                        return PsShortRead;
                    }
                    // Bit 7 of byte 7 flags a stamp, and a header data length of at least 5 makes
                    // the five bytes at 9 part of the header.
                    if ((head[7] & 0x80) != 0 && head[8] > 4) {
                        stamp = ReadStamp(head + 9);
                        haveStamp = true;
                    }
                } else {
                    if (got < 7) {
                        return PsShortRead;
                    }
                    std::size_t i = 6;
                    int stuffing = 0;
                    // Each 0xFF is stuffing; more than 63 gives PsTooMuchStuffing.
                    while (i < got && head[i] == 0xFF) {
                        ++i;
                        if (++stuffing > 63) {
                            return PsTooMuchStuffing;
                        }
                    }
                    // A byte 01xxxxxx begins a two-byte buffer field, which is skipped.
                    if (i < got && head[i] >= 0x40 && head[i] <= 0x7F) {
                        i += 2;
                    }
                    // Nibble 2 marks a lone presentation stamp and 3 one followed by a decoding
                    // stamp; the first five bytes are read in both cases.
                    if (i + 5 <= got && ((head[i] >> 4) == 2 || (head[i] >> 4) == 3)) {
                        stamp = ReadStamp(head + i);
                        haveStamp = true;
                    }
                }
                // Updated for each video or audio packet, stamped or not; the gap check reads only
                // the video track's value.
                track.lastPackPos = pos;
                if (haveStamp) {
                    if (audio) {
                        // Lets the final check demand a stable audio track only when audio stamps
                        // were present.
                        scan.audioSeen = true;
                    }
                    const int result = ProcessStamp(
                        scan, track, stamp, video ? PsVideoTimeBackwards : PsAudioTimeBackwards);
                    if (result != PsOk) {
                        return result;
                    }
                }
            }
            // The next packet follows this one's prefix and payload.
            const std::int64_t next = p + 6 + packetLength;
            if (!codeAt(next, &code)) {
                walkEnds = true;
            } else if (code == kPackStart) {
                pos = next;
                nextPack = true;
            } else if (code == kEndCode) {
                walkEnds = true;
            } else if ((code >> 8) == 1) {
                p = next;
            } else {
                // After damaged bytes the walk resumes at a stream id BD-C0 or E0 or at a pack
                // start within 16 KiB.
                const std::int64_t found = search(next, [](std::uint8_t c) {
                    return (c >= 0xBD && c <= 0xC0) || c == 0xE0 || c == 0xBA;
                });
                if (found < 0) {
                    // An unreadable stretch within the last 10 MiB ends the walk without error.
                    if (length - next < kTailQuiet) {
                        walkEnds = true;
                    } else {
                        return PsNoStartCode;
                    }
                } else if (codeAt(found, &code) && code == kPackStart) {
                    pos = found;
                    nextPack = true;
                } else {
                    p = found;
                }
            }
        }
        // Early-stopping scans end after the pack in which video, and audio when checked, recorded
        // a new last time.
        if (scan.stopEarly && scan.video.found && (!scan.audioCheck || scan.audio.found)) {
            break;
        }
        if (walkEnds) {
            break;
        }
    }

    // haveLast carries over, so this fails only when no scan so far produced a stable video time.
    if (!scan.video.haveLast) {
        return PsVideoTimeBackwards;
    }
    if (scan.audioCheck && scan.audioSeen && !scan.audio.haveLast) {
        return PsAudioTimeBackwards;
    }
    return PsOk;
}

int CMpegProgramStreamFile::Analyse(const std::string& extension, int percentage,
                                    std::int64_t* pDuration) {
    Scan scan;
    // For these extensions audio is not tracked and the audio checks below are skipped.
    scan.audioCheck = extension != "m2v" && extension != "mpv";
    if (!OpenSource()) {
        CloseScan();
        return PsOpenFailed;
    }
    if (!AllocateBuffers()) {
        // AllocateBuffers has already closed the source on failure.
        return PsNoMemory;
    }
    const std::int64_t length = m_llFileLength;
    std::int64_t step = 0;
    if (length > kWholeFileLimit && percentage != 100) {
        // Example: a 1000 MiB file at 90 percent gives 104857600, which the next line halves to 50
        // MiB, within the clamp.
        step = (length / 100) * (100 - percentage);
        step = (step / kMiB) * kMiB / 2;
        step = std::clamp(step, kMinStep, kMaxStep);
    }

    int result = PsOk;
    int packType = 0;
    std::int64_t packOffset = 0;
    float rate = 0.0f;
    if (!DetectPackType(&packType, &packOffset) || (packType != 1 && packType != 2)) {
        result = PsNoPackHeader;
    } else if (GetFrameRate(&rate) && rate != 0.0f) {
        if (step == 0) {
            scan.recordFirst = true;
            result = ScanPacks(scan, packType, packOffset, 0);
        } else {
            // Example: 1000 MiB with a 50 MiB step gives n = 21: windows at 0, 50, ... 1000 MiB,
            // then a last one 4 MiB before the end.
            const std::int64_t n = length / step + 1;
            std::int64_t prevVideoLast = 0;
            std::int64_t prevAudioLast = 0;
            for (std::int64_t k = 0; k <= n && result == PsOk; ++k) {
                const bool last = k == n;
                const std::int64_t windowStart =
                    last ? std::max<std::int64_t>(0, length - 4 * kMiB) : k * step;
                // The first and last windows read 4 MiB and the others 3 MiB.
                const std::size_t want = (k == 0 || last) ? kBuffer4MSize : 3 * std::size_t(kMiB);
                const std::size_t got = ReadIntoBuffer(windowStart, want);
                // Windows that start past the end, or find too few bytes, are skipped.
                if (got < kWindowMinBytes) {
                    continue;
                }
                // A window may begin mid-pack, so scanning starts at its first pack start.
                const std::int64_t at = FindPackStart(m_pBuffer4M.get(), got);
                if (at < 0) {
                    result = PsNoStartCode;
                    break;
                }
                // Only the first window records first times, middle windows stop early, and the
                // last one runs to the end of the file.
                scan.recordFirst = k == 0;
                scan.stopEarly = k != 0 && !last;
                const std::int64_t windowEnd = last ? 0 : windowStart + std::int64_t(got);
                result = ScanPacks(scan, packType, windowStart + at, windowEnd);
                if (result != PsOk) {
                    break;
                }
                // Each window's last times must not fall behind the previous window's.
                if (k > 0 && scan.video.last < prevVideoLast) {
                    result = PsVideoTimeBackwards;
                } else if (k > 0 && scan.audioCheck && scan.audio.last < prevAudioLast) {
                    result = PsAudioTimeBackwards;
                }
                prevVideoLast = scan.video.last;
                prevAudioLast = scan.audio.last;
            }
        }
    }
    // Closed before the duration is derived; the length stays in a local.
    CloseScan();

    // Example: first 900000 ticks and last 9000000 give 900000000, i.e. 90 s.
    const std::int64_t duration = StampToTime(scan.video.last - scan.video.first);
    if (pDuration != nullptr) {
        *pDuration = duration;
    }
    if (extension == "vob" && result == PsOk) {
        const std::int64_t seconds = duration / 10000000;
        // Example: 90 s over a 10 MiB file is 116508 bytes per second, below the minimum, so
        // PsLowByteRate.
        if (seconds > 0 && length / seconds < kVobMinByteRate) {
            result = PsLowByteRate;
        }
    }
    if (scan.audioCheck && result == PsOk) {
        const std::int64_t audioDuration = StampToTime(scan.audio.last - scan.audio.first);
        // An audio duration more than 10 s from the video one is reported as PsVideoTimeBackwards;
        // a zero audio duration skips this check.
        if (audioDuration > 0 && std::abs(audioDuration - duration) > kAvDurationTolerance) {
            result = PsVideoTimeBackwards;
        }
    }
    return result;
}

} // namespace media
