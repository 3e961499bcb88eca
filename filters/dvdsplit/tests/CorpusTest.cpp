// The fuzz target's seed corpus (and every input a fuzzing run found) replayed as ordinary
// tests, so the dev build under AddressSanitizer checks each of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(DvdsplitCorpus, EverySeedRunsClean) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(DVDSPLIT_CORPUS_DIR)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 8u);
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
        SCOPED_TRACE(path.filename().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
    // The empty input and a lone byte as well.
    EXPECT_EQ(LLVMFuzzerTestOneInput(nullptr, 0), 0);
    const std::uint8_t one = 0xBA;
    EXPECT_EQ(LLVMFuzzerTestOneInput(&one, 1), 0);
}

} // namespace
