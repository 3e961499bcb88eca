/*
 * Implements three byte sources: a regular file read with pread, a buffer in memory, and the
 * payload of a VideoCD RIFF/CDXA file. OpenCdxaPayload checks the RIFF/CDXA header, walks the
 * chunks to "data", and builds a CdxaSource. That source's Index records each raw sector's payload
 * as a run, and its Read maps a payload position through the runs onto the inner source. pread
 * takes absolute offsets, so no source keeps a file position between reads.
 */
#include "dsmedia/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dsmedia {

std::shared_ptr<FileByteSource> FileByteSource::Open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    // Only regular files are accepted; for them st_size gives the size that Size reports.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<FileByteSource>(new FileByteSource(fd, st.st_size));
}

FileByteSource::~FileByteSource() {
    ::close(fd_);
}

// pread may return fewer bytes than asked, so the loop goes on until the buffer is full, the file
// ends (0) or an error occurs; EINTR is retried. A short count therefore means the end of the
// file.
std::int64_t FileByteSource::Read(std::int64_t position, std::size_t size, std::uint8_t* buffer) {
    if (position < 0) {
        return -1;
    }
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd_, buffer + done, size - done, position + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

// Example: with 10 bytes, a read at position 8 for 4 bytes returns 2.
std::int64_t MemoryByteSource::Read(std::int64_t position, std::size_t size, std::uint8_t* buffer) {
    if (position < 0) {
        return -1;
    }
    if (position >= static_cast<std::int64_t>(bytes_.size())) {
        return 0;
    }
    std::size_t n = std::min(size, bytes_.size() - static_cast<std::size_t>(position));
    std::memcpy(buffer, bytes_.data() + position, n);
    return static_cast<std::int64_t>(n);
}

namespace {

// Each raw sector holds 24 bytes before its payload: 12 sync bytes, a 4-byte header and an 8-byte
// subheader.
constexpr std::int64_t kSectorSize = 2352;
constexpr std::uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

std::uint32_t Le32(const std::uint8_t* p) {
    // p[3] is widened before the shift so that moving a byte into bit 31 cannot overflow an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Sectors of a "data" chunk: each carries a sync pattern, a header, a subheader whose form bit
// tells the payload size, the payload and error-correction bytes.
class CdxaSource final : public ByteSource {
public:
    CdxaSource(std::shared_ptr<ByteSource> inner, std::int64_t dataStart, std::int64_t sectors)
        : inner_(std::move(inner)), dataStart_(dataStart), sectors_(sectors) {}

    // Only the first 24 bytes of each sector are read. Runs lie end to end in payload offsets; for
    // example, sectors of form 2, 2 and 1 give offsets 0, 2324 and 4648 and a size of 6696. False
    // (no runs) when the first sector has no sync.
    bool Index() {
        // Map the payload of every sector; a sector without sync bytes ends the payload.
        std::uint8_t head[24];
        std::int64_t offset = 0;
        for (std::int64_t i = 0; i < sectors_; ++i) {
            if (inner_->Read(dataStart_ + i * kSectorSize, sizeof head, head) != sizeof head ||
                std::memcmp(head, kSync, sizeof kSync) != 0) {
                break;
            }
            // Byte 18 lies in the subheader (bytes 16 to 23); its 0x20 bit is the form bit.
            bool form2 = (head[18] & 0x20) != 0;
            Run run{offset, dataStart_ + i * kSectorSize + 24, form2 ? 2324 : 2048};
            runs_.push_back(run);
            offset += run.size;
        }
        size_ = offset;
        return !runs_.empty();
    }

    std::int64_t Read(std::int64_t position, std::size_t size, std::uint8_t* buffer) override {
        if (position < 0) {
            return -1;
        }
        std::size_t done = 0;
        // upper_bound finds the first run that starts after `position`, and stepping back gives
        // the run that holds it. A position past the end lands on the last run, steps off the end
        // and returns 0.
        auto it = std::upper_bound(runs_.begin(), runs_.end(), position,
                                   [](std::int64_t p, const Run& r) { return p < r.offset; });
        if (it == runs_.begin()) {
            return 0;
        }
        --it;
        // A read may span runs. Example: with form 2 sectors, position 2320 and size 10 take 4
        // bytes from run 0 and 6 from run 1. A short inner read ends the loop.
        while (done < size && it != runs_.end()) {
            std::int64_t at = position + static_cast<std::int64_t>(done) - it->offset;
            if (at >= it->size) {
                ++it;
                continue;
            }
            std::size_t n =
                std::min<std::size_t>(size - done, static_cast<std::size_t>(it->size - at));
            std::int64_t got = inner_->Read(it->fileOffset + at, n, buffer + done);
            if (got < 0) {
                return -1;
            }
            done += static_cast<std::size_t>(got);
            if (static_cast<std::size_t>(got) < n) {
                break;
            }
        }
        return static_cast<std::int64_t>(done);
    }

    std::int64_t Size() override { return size_; }

private:
    struct Run {
        std::int64_t offset;
        std::int64_t fileOffset;
        std::int64_t size;
    };
    std::shared_ptr<ByteSource> inner_;
    std::int64_t dataStart_;
    std::int64_t sectors_;
    std::vector<Run> runs_;
    std::int64_t size_ = 0;
};

} // namespace

std::shared_ptr<ByteSource> OpenCdxaPayload(std::shared_ptr<ByteSource> inner) {
    std::uint8_t head[12];
    if (!inner || inner->Read(0, sizeof head, head) != sizeof head ||
        std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "CDXA", 4) != 0) {
        return nullptr;
    }
    // Walk the chunks to "data".
    std::int64_t pos = 12;
    std::int64_t total = inner->Size();
    // Each chunk is an 8-byte id and little-endian size, followed by its data padded to an even
    // length. The guard stops the walk after 64 chunks.
    for (int guard = 0; guard < 64; ++guard) {
        std::uint8_t chunk[8];
        if (inner->Read(pos, sizeof chunk, chunk) != sizeof chunk) {
            return nullptr;
        }
        std::int64_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            std::int64_t start = pos + 8;
            // When the total size is known, the chunk's size is clamped to what the file holds.
            // The sector count rounds down, so a partial last sector is left out; for example,
            // 2352 * 100 + 10 bytes give 100 sectors.
            std::int64_t avail = total >= 0 ? std::min(size, total - start) : size;
            auto source = std::make_shared<CdxaSource>(inner, start, avail / kSectorSize);
            if (!source->Index()) {
                return nullptr;
            }
            return source;
        }
        pos += 8 + size + (size & 1);
    }
    return nullptr;
}

} // namespace dsmedia
