// Replays the status request corpus through the fuzz target's entry point.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// The fuzz target returns 0 or aborts, so a finding ends the process rather than failing one
// expectation.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(StatusRequestCorpus, EveryInputDecodesWithoutAFinding) {
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(STATUS_REQUEST_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses make this a vector constructed from the file's bytes, not a
        // function declaration.
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << entry.path();
        ++inputs;
    }
    // An empty corpus directory would otherwise pass with nothing replayed.
    EXPECT_GE(inputs, 4);
}
