/*
 * Tests SniffContent two ways: on fixed leading-byte arrays paired with the expected
 * SniffedContent, and on the first bytes of files that dstest::TestMedia generates. Both compare
 * only the classification, so a new content kind needs a row in each table.
 */
#include "dsmedia/Sniff.h"

#include "TestMedia.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace dsmedia {
namespace {

// Reads at most the first 64 bytes; the vector is shrunk to the count actually read, so a shorter
// file yields a shorter buffer instead of trailing zeros.
std::vector<std::uint8_t> Head(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(64);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

TEST(Sniff, ClassifiesLeadingBytes) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        SniffedContent expected;
    };
    // Each row pairs leading bytes with the expected class; the RIFF, start-code and short rows
    // check that near matches and inputs too short to tell yield None.
    const Case cases[] = {
        {{0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89}, SniffedContent::Mpeg2Program},
        {{0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91}, SniffedContent::Mpeg1System},
        {{0, 0, 1, 0xB3, 0x0B, 0x00, 0x90, 0x13, 0xFF, 0xFF, 0xE0, 0x18},
         SniffedContent::Mpeg1Video},
        {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'C', 'D', 'X', 'A', 'f', 'm', 't', ' '},
         SniffedContent::Mpeg1VideoCD},
        {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'},
         SniffedContent::None},
        {{0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'}, SniffedContent::Mp4},
        {{0, 0, 1, 0xBA, 0x00, 0, 4, 0, 4, 1, 1, 0x89}, SniffedContent::None}, // neither marker
        {{0x47, 0x40, 0x00, 0x10, 0, 0, 0xB0, 0x0D, 0, 1, 0xC1, 0}, SniffedContent::None},
        {{0, 0, 1, 0xBA}, SniffedContent::None}, // too short to tell
    };
    for (const auto& c : cases) {
        // The streamed message shows byte 4 of the input, or -1 when the input has four bytes or
        // fewer.
        EXPECT_EQ(SniffContent(c.bytes.data(), c.bytes.size()), c.expected)
            << "first byte after start code " << (c.bytes.size() > 4 ? int(c.bytes[4]) : -1);
    }
    // A null pointer must give None even when the length is nonzero.
    EXPECT_EQ(SniffContent(nullptr, 100), SniffedContent::None);
}

TEST(Sniff, RecognisesGeneratedFiles) {
    dstest::TestMedia media;
    struct Case {
        dstest::Media media;
        SniffedContent expected;
    };
    const Case cases[] = {
        {dstest::Media::Vob, SniffedContent::Mpeg2Program},
        {dstest::Media::MpegSystem, SniffedContent::Mpeg1System},
        {dstest::Media::VideoCd, SniffedContent::Mpeg1VideoCD},
        {dstest::Media::MpegVideo, SniffedContent::Mpeg1Video},
        {dstest::Media::Mp4, SniffedContent::Mp4},
        {dstest::Media::TsMpeg2, SniffedContent::None},
        {dstest::Media::Avi, SniffedContent::None},
    };
    for (const auto& c : cases) {
        // Make returns an empty path on failure, and lastError then says why.
        std::string path = media.Make(c.media);
        ASSERT_FALSE(path.empty()) << media.lastError();
        auto head = Head(path);
        EXPECT_EQ(SniffContent(head.data(), head.size()), c.expected) << path;
    }
}

} // namespace
} // namespace dsmedia
