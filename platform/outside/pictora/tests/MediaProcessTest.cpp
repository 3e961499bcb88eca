/*
 * Tests CMediaProcess on pictures whose lines each hold one value, so each picture reduces to a
 * list of line values. Lines builds such pictures, and LineValues reads them back while checking
 * each line is uniform. The cases cover bob for each field and for a single line, weaving, the
 * rounding of both blends, pitch padding, and rejected arguments that must leave the destination
 * as it was.
 */
#include "pictora/MediaProcess.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Picture = std::vector<unsigned char>;

// A picture of `height` lines of `lineBytes` bytes whose line y holds `values[y]` throughout.
Picture Lines(const std::vector<int>& values, int lineBytes) {
    // The lines are packed back to back, so the pitch equals lineBytes.
    Picture p;
    for (int v : values) {
        p.insert(p.end(), static_cast<size_t>(lineBytes), static_cast<unsigned char>(v));
    }
    return p;
}

// The first byte of every line, after checking the line holds one value throughout.
std::vector<int> LineValues(const Picture& p, int lineBytes) {
    std::vector<int> values;
    // Walks whole lines until the buffer ends; the pictures here are always whole multiples of
    // lineBytes.
    for (size_t y = 0; y * lineBytes < p.size(); ++y) {
        const unsigned char* line = p.data() + y * lineBytes;
        for (int i = 1; i < lineBytes; ++i) {
            // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
            // returning void.
            EXPECT_EQ(line[i], line[0]) << "line " << y << " byte " << i;
        }
        values.push_back(line[0]);
    }
    return values;
}

// kWidth is 3 pixels, and kLine is its 6 bytes at 2 bytes per pixel.
constexpr int kWidth = 3;
constexpr int kLine = kWidth * 2;

TEST(MediaProcess, BobKeepsTheFieldAndAveragesTheMissingLines) {
    const Picture src = Lines({10, 200, 20, 201, 31, 202}, kLine);
    struct Case {
        int field;
        std::vector<int> lines;
    };
    const Case cases[] = {
        // Field 1 owns lines 0, 2, 4; the last line has no line below and repeats line 4.
        {1, {10, 15, 20, 26, 31, 31}},
        // Field 2 owns lines 1, 3, 5; the first line has no line above and repeats line 1.
        {2, {200, 200, 201, 201, 202, 202}},
    };
    for (const Case& c : cases) {
        // Prefilled with 0xEE so a line left unwritten would show up as a wrong value.
        Picture dst(src.size(), 0xEE);
        CMediaProcess process;
        ASSERT_EQ(1,
                  process.DeinterlaceBob(dst.data(), src.data(), kLine, kLine, c.field, kLine, 6));
        EXPECT_EQ(c.lines, LineValues(dst, kLine)) << "field " << c.field;
    }
}

TEST(MediaProcess, BobOfOneLineKeepsIt) {
    const Picture src = Lines({77}, kLine);
    for (int field : {1, 2}) {
        Picture dst(src.size(), 0);
        CMediaProcess process;
        // Both fields must give back the single line, through different branches.
        ASSERT_EQ(1, process.DeinterlaceBob(dst.data(), src.data(), kLine, kLine, field, kLine, 1));
        EXPECT_EQ(std::vector<int>{77}, LineValues(dst, kLine));
    }
}

TEST(MediaProcess, CombineTakesEvenLinesFromFieldOneAndOddFromFieldTwo) {
    const Picture one = Lines({1, 2, 3, 4, 5}, kLine);
    const Picture two = Lines({101, 102, 103, 104, 105}, kLine);
    Picture dst(one.size(), 0);
    CMediaProcess process;
    ASSERT_EQ(
        1, process.VideoFrameCombine(dst.data(), one.data(), two.data(), kLine, kLine, kLine, 5));
    // Line y comes from line y of its picture: 1, 102, 3, 104, 5.
    EXPECT_EQ((std::vector<int>{1, 102, 3, 104, 5}), LineValues(dst, kLine));
}

TEST(MediaProcess, BlendsWeighTheFirstPictureOverAllLines) {
    // (first * w + second * (255 - w) + 127) / 255
    struct Case {
        int weight;
        int first;
        int second;
        int expected;
    };
    // Worked through the formula: weight 127 of 0 and 255 gives (32640 + 127) / 255 = 128, weight
    // 128 of 255 and 0 gives (32640 + 127) / 255 = 128, and weight 51 of 100 and 50 gives (5100 +
    // 10200 + 127) / 255 = 60.
    const Case cases[] = {
        {255, 200, 10, 200}, {0, 200, 10, 10},   {127, 200, 10, 105},
        {127, 0, 255, 128},  {128, 255, 0, 128}, {51, 100, 50, 60},
    };
    for (const Case& c : cases) {
        const Picture first = Lines({c.first, c.first, c.first}, kLine);
        const Picture second = Lines({c.second, c.second, c.second}, kLine);
        // Both fields must give the same result, since the field does not enter the blend.
        for (int field : {1, 2}) {
            Picture dst(first.size(), 0);
            CMediaProcess process;
            ASSERT_EQ(1, process.VideoFrameBlend(dst.data(), first.data(), second.data(), field,
                                                 c.weight, kLine, kLine, kLine, 3));
            EXPECT_EQ(std::vector<int>(3, c.expected), LineValues(dst, kLine))
                << "field blend, weight " << c.weight << " field " << field;
        }
        Picture dst(first.size(), 0);
        CMediaProcess process;
        // The progressive blend takes pixels, so kWidth gives the same 6-byte lines.
        ASSERT_EQ(1, process.VideoProgressiveFrameBlend(dst.data(), first.data(), second.data(),
                                                        c.weight, kLine, kLine, kWidth, 3));
        EXPECT_EQ(std::vector<int>(3, c.expected), LineValues(dst, kLine))
            << "progressive blend, weight " << c.weight;
    }
}

TEST(MediaProcess, PitchesStepTheLinesAndOnlyTheLineBytesAreWritten) {
    // Sources with 2 bytes of padding per line; the destination's padding stays untouched.
    constexpr int kPitch = kLine + 2;
    const Picture first = Lines({60, 60}, kPitch);
    const Picture second = Lines({0, 0}, kPitch);
    Picture dst(static_cast<size_t>(kPitch) * 2, 0xEE);
    CMediaProcess process;
    // Weight 255 gives the first picture's 60 in every line byte.
    ASSERT_EQ(1, process.VideoProgressiveFrameBlend(dst.data(), first.data(), second.data(), 255,
                                                    kPitch, kPitch, kWidth, 2));
    for (int y = 0; y < 2; ++y) {
        for (int i = 0; i < kPitch; ++i) {
            EXPECT_EQ(i < kLine ? 60 : 0xEE, dst[static_cast<size_t>(y * kPitch + i)]);
        }
    }
}

TEST(MediaProcess, BadArgumentsTouchNothing) {
    Picture a = Lines({1, 2}, kLine);
    Picture dst(a.size(), 0xEE);
    CMediaProcess p;
    // Each call breaks one rule: null destination, field 3, a pitch one byte short, null second
    // source, weight 256, weight -1, width 0, height 0. None may write.
    EXPECT_EQ(0, p.DeinterlaceBob(nullptr, a.data(), kLine, kLine, 1, kLine, 2));
    EXPECT_EQ(0, p.DeinterlaceBob(dst.data(), a.data(), kLine, kLine, 3, kLine, 2));
    EXPECT_EQ(0, p.DeinterlaceBob(dst.data(), a.data(), kLine - 1, kLine, 1, kLine, 2));
    EXPECT_EQ(0, p.VideoFrameBlend(dst.data(), a.data(), nullptr, 1, 127, kLine, kLine, kLine, 2));
    EXPECT_EQ(0, p.VideoFrameBlend(dst.data(), a.data(), a.data(), 1, 256, kLine, kLine, kLine, 2));
    EXPECT_EQ(0, p.VideoProgressiveFrameBlend(dst.data(), a.data(), a.data(), -1, kLine, kLine,
                                              kWidth, 2));
    EXPECT_EQ(0,
              p.VideoProgressiveFrameBlend(dst.data(), a.data(), a.data(), 0, kLine, kLine, 0, 2));
    EXPECT_EQ(0, p.VideoFrameCombine(dst.data(), a.data(), a.data(), kLine, kLine, kLine, 0));
    // The destination must still hold only 0xEE after every rejected call.
    EXPECT_EQ(Picture(a.size(), 0xEE), dst);
}

} // namespace
