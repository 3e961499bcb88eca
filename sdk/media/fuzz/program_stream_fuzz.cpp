// Feeds a file's bytes to the program-stream analyser from memory: the pack-type probe, the
// frame rate and the analysis under the extensions and percentages the callers use.
#include "media/ProgramStreamFile.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Serves the fuzz input as a file: reads at any offset are clamped to the input's end.
class MemorySource : public media::IByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::int64_t Length() override { return std::int64_t(m_size); }
    std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t size) override {
        // An offset before the start or at or past the end reads zero bytes.
        if (offset < 0 || std::uint64_t(offset) >= m_size) {
            return 0;
        }
        const std::size_t n = std::min(size, m_size - std::size_t(offset));
        std::memcpy(buffer, m_data + offset, n);
        return n;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each open gets a new source over the same bytes, so every file object sees the whole input.
    auto factory = [data, size](const std::string&) {
        return std::unique_ptr<media::IByteSource>(new MemorySource(data, size));
    };
    {
        media::CMpegProgramStreamFile file("input", factory);
        if (file.OpenForScan()) {
            int type = 0;
            std::int64_t offset = 0;
            float rate = 0.0f;
            file.DetectPackType(&type, &offset);
            file.GetFrameRate(&rate);
            file.CloseScan();
        }
    }
    // Nine analyses, one per extension and percentage pair, each on a fresh file object.
    for (const char* extension : {"mpg", "vob", "m2v"}) {
        for (int percentage : {0, 80, 100}) {
            media::CMpegProgramStreamFile file("input", factory);
            std::int64_t duration = 0;
            file.Analyse(extension, percentage, &duration);
        }
    }
    return 0;
}
