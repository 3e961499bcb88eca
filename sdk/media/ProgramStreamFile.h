// CMpegProgramStreamFile: reads an MPEG-1 or MPEG-2 program-stream file directly, without a
// graph, to tell the pack layout (MPEG-1 or MPEG-2) and to check that its presentation time
// stamps are usable, measuring the duration from them. Times out are in 100 ns.
//
// The bytes come through a byte source (a read-only file by default) so that the parser can be
// fed from memory. Every read and search stays within the bytes a read actually returned.
// Nothing logs and nothing throws; failures are the result codes below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace media {

// Read-only access to a file's bytes by offset.
class IByteSource {
public:
    virtual ~IByteSource() = default;
    virtual std::int64_t Length() = 0;
    // Up to `size` bytes at `offset`; the count read (0 at or past the end, or on an error).
    virtual std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t size) = 0;
};

// A file opened for reading only, shared with every other opener; 64-bit length and offsets.
class CReadOnlyFile : public IByteSource {
public:
    CReadOnlyFile() = default;
    ~CReadOnlyFile() override;
    CReadOnlyFile(const CReadOnlyFile&) = delete;
    CReadOnlyFile& operator=(const CReadOnlyFile&) = delete;

    bool Open(const std::string& fileName);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    std::int64_t Length() override;
    std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t size) override;

private:
    int m_fd = -1;
};

// The analyser's result codes.
enum PsResult : int {
    PsOk = 0,
    PsNoBuffer = 0x100,
    PsNoMemory = 0x101,
    PsEmptyFile = 0x102,
    PsShortRead = 0x103,
    PsOpenFailed = 4096,
    PsNoPackHeader = 0x1001,
    PsNoStartCode = 0x1002,
    PsBadPesLength = 0x1003,
    PsTooMuchStuffing = 0x1004,
    PsVideoTimeBackwards = 0x1005,
    PsAudioTimeBackwards = 0x1006,
    PsLowByteRate = 0x1007,
};

class CMpegProgramStreamFile {
public:
    // Opens a byte source for the name; null when it cannot be opened.
    using SourceFactory = std::function<std::unique_ptr<IByteSource>(const std::string&)>;

    static constexpr std::size_t kBuffer2MSize = 2097152;
    static constexpr std::size_t kBuffer4MSize = 4194304;

    explicit CMpegProgramStreamFile(std::string fileName);
    // Reads through sources the factory makes instead of the file system.
    CMpegProgramStreamFile(std::string fileName, SourceFactory factory);
    ~CMpegProgramStreamFile();
    CMpegProgramStreamFile(const CMpegProgramStreamFile&) = delete;
    CMpegProgramStreamFile& operator=(const CMpegProgramStreamFile&) = delete;

    // Opens the file and allocates both buffers; 0 when either fails. The buffers take no more
    // than the file holds: a read that finds the file grown since grows the read buffer.
    int OpenForScan();
    // Frees the buffers and closes the file; 1.
    int CloseScan();
    // The layout of the first pack (2 MPEG-2, 1 MPEG-1) and its offset; 0 without a pack start
    // code in the first 384 KiB or with an unknown layout.
    int DetectPackType(int* pPackType, std::int64_t* pOffset);
    // The frame rate of the first sequence header in the first 2 MiB (0 when none); 0 when
    // nothing can be read.
    int GetFrameRate(float* pRate);
    // Checks the time stamps, sampling large files by `percentage` (0..100); the duration out
    // is written on every path past the open.
    int Analyse(const std::string& extension, int percentage, std::int64_t* pDuration);

private:
    bool AllocateBuffers();
    bool OpenSource();
    // Up to `size` bytes at `offset` into the read buffer, as one read of the source would give.
    std::size_t ReadIntoBuffer(std::int64_t offset, std::size_t size);
    struct Track;
    struct Scan;
    int ScanPacks(Scan& scan, int packType, std::int64_t start, std::int64_t end);
    int ProcessStamp(Scan& scan, Track& track, std::uint64_t stamp, int breakResult);

    std::string m_strScanFile;
    SourceFactory m_factory;
    std::unique_ptr<IByteSource> m_source;
    std::unique_ptr<std::uint8_t[]> m_pBuffer2M;
    std::unique_ptr<std::uint8_t[]> m_pBuffer4M;
    std::size_t m_buffer4MBytes = 0;
    std::int64_t m_llFileLength = 0;
};

} // namespace media
