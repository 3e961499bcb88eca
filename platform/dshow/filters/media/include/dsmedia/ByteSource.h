// Random-access bytes a demultiplexer reads: a file, or a reader upstream in the graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dsmedia {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to `size` bytes at `position` into `buffer`. Returns the count read (less than
    // `size` only at the end of the data, 0 past it), or -1 on a read error. Called by one
    // thread at a time.
    virtual std::int64_t Read(std::int64_t position, std::size_t size, std::uint8_t* buffer) = 0;
    // Total size in bytes, or -1 when it is not known.
    virtual std::int64_t Size() = 0;
};

// A file opened for reading. Open returns null when the file cannot be opened.
class FileByteSource final : public ByteSource {
public:
    static std::shared_ptr<FileByteSource> Open(const std::string& path);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    std::int64_t Read(std::int64_t position, std::size_t size, std::uint8_t* buffer) override;
    std::int64_t Size() override { return size_; }

private:
    FileByteSource(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    int fd_;
    std::int64_t size_;
};

// Bytes held in memory (tests, probes).
class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::int64_t Read(std::int64_t position, std::size_t size, std::uint8_t* buffer) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }

private:
    std::vector<std::uint8_t> bytes_;
};

// The MPEG payload of a VideoCD file ("RIFF" ... "CDXA" with 2352-byte raw sectors), presented
// as one contiguous program stream: every sector's 2324 (form 2) or 2048 (form 1) data bytes in
// order. Returns null when `inner` does not hold such a file.
std::shared_ptr<ByteSource> OpenCdxaPayload(std::shared_ptr<ByteSource> inner);

} // namespace dsmedia
