/*
 * Tests the basic CMediaBufferOps operations: block copies and fills, per-line copies, a
 * two-rectangle copy, vertical flips, three-line deinterlace averaging, mosaics, safe-margin
 * frames, and drawing into a memory window. Random inputs come from mt19937 engines with fixed
 * seeds, so each run sees the same bytes. Outputs start filled with kGuard and are compared whole,
 * which catches writes outside the expected area. Refusals are checked by return value and by the
 * destination keeping its guard bytes. Deinterlace row variants are also compared with the generic
 * row for every processor class the machine supports.
 */
#include "frameops/MediaBufferOps.h"
#include "frameops/CpuDispatch.h"
#include "frameops/DeinterlaceKernels.h"

#include "display/display.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
// Guard byte. Any output byte still equal to it after a call was never written.
constexpr std::uint8_t kGuard = 0xEE;

// Keeps the low 8 bits of each draw. Callers pass one engine to several calls, so buffers made in
// sequence differ, and their contents depend on the order of the calls.
Bytes RandomBytes(std::size_t n, std::mt19937& rng) {
    Bytes b(n);
    for (auto& x : b) {
        x = static_cast<std::uint8_t>(rng());
    }
    return b;
}

// --- Copies and fills --------------------------------------------------------

TEST(CopyAndFill, WriteExactlyTheirBlocks) {
    // Source bytes are 1 to 64, so every copied byte shows which source byte it came from.
    CMediaBufferOps ops;
    Bytes source(64);
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<std::uint8_t>(i + 1);
    }
    // Expected buffer for a copy: the first n source bytes at offset at, guard bytes everywhere
    // else.
    const auto copied = [&](int n, int at) {
        Bytes b(80, kGuard);
        std::memcpy(b.data() + at, source.data(), static_cast<std::size_t>(n));
        return b;
    };
    // Expected buffer for a fill: repeats copies of a 4-byte pattern starting at at.
    const auto filled = [&](const Bytes& pattern, int repeats, int at) {
        Bytes b(80, kGuard);
        for (int i = 0; i < repeats; ++i) {
            std::memcpy(b.data() + at + i * 4, pattern.data(), 4);
        }
        return b;
    };
    // The word 0x80108010 is stored low byte first, giving bytes 10 80 10 80. Likewise 0x408A988A
    // gives the margin bytes 8A 98 8A 40.
    const Bytes black{0x10, 0x80, 0x10, 0x80};
    const Bytes margin{0x8A, 0x98, 0x8A, 0x40};
    struct Case {
        const char* name;
        std::function<void(std::uint8_t*)> op; // gets the buffer's start
        Bytes expected;
    };
    // The counts are in 4-byte words, rounded down to whole blocks: 8 bytes for the 64 forms and
    // 16 for the 128 forms. Copy64 with 3 words copies 8 bytes and with 1 word nothing. Copy128
    // with 7 words copies 16 bytes and with 3 nothing. Fill128 returns the number of blocks it
    // wrote: 7 words give 1 and 12 words give 3. FillPattern writes every word, so 3 words fill 12
    // bytes.
    const Case cases[] = {
        {"Copy64 count 1", [&](std::uint8_t* b) { ops.Copy64(b + 8, source.data(), 1); },
         Bytes(80, kGuard)},
        {"Copy64 count 3", [&](std::uint8_t* b) { ops.Copy64(b + 8, source.data(), 3); },
         copied(8, 8)},
        {"Copy64 count 9, unaligned", [&](std::uint8_t* b) { ops.Copy64(b + 3, source.data(), 9); },
         copied(32, 3)},
        {"Fill64 count 1", [&](std::uint8_t* b) { ops.Fill64(b + 8, 0x80108010, 1); },
         Bytes(80, kGuard)},
        {"Fill64 count 3", [&](std::uint8_t* b) { ops.Fill64(b + 8, 0x80108010, 3); },
         filled(black, 2, 8)},
        {"Copy128 count 7", [&](std::uint8_t* b) { ops.Copy128(b + 16, source.data(), 7); },
         copied(16, 16)},
        {"Copy128 count 3", [&](std::uint8_t* b) { ops.Copy128(b + 16, source.data(), 3); },
         Bytes(80, kGuard)},
        {"Copy128 count 16, unaligned",
         [&](std::uint8_t* b) { ops.Copy128(b + 5, source.data(), 16); }, copied(64, 5)},
        {"Copy128 null source", [&](std::uint8_t* b) { ops.Copy128(b, nullptr, 16); },
         Bytes(80, kGuard)},
        {"Fill128 count 7",
         [&](std::uint8_t* b) { EXPECT_EQ(ops.Fill128(b + 16, 0x80108010, 7), 1); },
         filled(black, 4, 16)},
        {"Fill128 count 3",
         [&](std::uint8_t* b) { EXPECT_EQ(ops.Fill128(b + 16, 0x80108010, 3), 0); },
         Bytes(80, kGuard)},
        {"Fill128 count 12, unaligned",
         [&](std::uint8_t* b) { EXPECT_EQ(ops.Fill128(b + 1, 0x80108010, 12), 3); },
         filled(black, 12, 1)},
        {"FillPattern unaligned", [&](std::uint8_t* b) { ops.FillPattern(b + 1, 0x408A988A, 3); },
         filled(margin, 3, 1)},
        {"FillPattern count 0", [&](std::uint8_t* b) { ops.FillPattern(b + 1, 0x408A988A, 0); },
         Bytes(80, kGuard)},
        {"FillPattern null", [&](std::uint8_t*) { ops.FillPattern(nullptr, 0x408A988A, 3); },
         Bytes(80, kGuard)},
    };
    // Each case starts from a fresh all-guard buffer, so cases cannot affect one another.
    for (const Case& c : cases) {
        Bytes buffer(80, kGuard);
        c.op(buffer.data());
        EXPECT_EQ(buffer, c.expected) << c.name;
    }
}

TEST(CopyAndFill, BlockCopiesRunInIncreasingAddressOrder) {
    // Destination 4 bytes above the source: each block copies what the
    // previous one has just written.
    CMediaBufferOps ops;
    for (const int block : {8, 16}) {
        Bytes buffer(64);
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            buffer[i] = static_cast<std::uint8_t>(i);
        }
        Bytes expected = buffer;
        // The expected result simulates forward block copies, each read whole before being
        // written. With 8-byte blocks, the second block reads bytes 8 to 15, and the first block
        // has already replaced bytes 8 to 11 with the old bytes 4 to 7. The pattern thus spreads
        // upward.
        for (int start = 0; start < 32; start += block) {
            std::uint8_t tmp[16];
            std::memcpy(tmp, expected.data() + start, static_cast<std::size_t>(block));
            std::memcpy(expected.data() + 4 + start, tmp, static_cast<std::size_t>(block));
        }
        // 8 words is 32 bytes: four 8-byte blocks or two 16-byte blocks.
        if (block == 8) {
            ops.Copy64(buffer.data() + 4, buffer.data(), 8);
        } else {
            ops.Copy128(buffer.data() + 4, buffer.data(), 8);
        }
        EXPECT_EQ(buffer, expected) << block << "-byte blocks";
    }
}

TEST(CopyAndFill, BlackFrameFillCoversTheWholeFrame) {
    CMediaBufferOps ops;
    Bytes frame(829440 + 16, kGuard);
    // 207360 words are 829440 bytes, or 51840 blocks of 16. The block count is the return value,
    // and the guard byte just past the last block must survive.
    EXPECT_EQ(ops.Fill128(frame.data(), 0x80108010, 207360), 51840);
    for (std::size_t i = 0; i < 829440; i += 4) {
        ASSERT_EQ(frame[i], 0x10);
        ASSERT_EQ(frame[i + 1], 0x80);
    }
    EXPECT_EQ(frame[829440], kGuard);
}

TEST(CopyAndFill, LongFillsWriteWholeWordsAndStopAtTheirLast) {
    // Fills from a few hundred words on take another store; every byte of the
    // words is the value's, in its byte order, from any address, and the
    // bytes past the last whole block keep theirs.
    CMediaBufferOps ops;
    const std::uint32_t value = 0x408A988A;
    const std::uint8_t bytes[4] = {0x8A, 0x98, 0x8A, 0x40};
    for (int count : {510, 511, 512, 513, 1027, 4099}) {
        for (int at : {0, 1, 3}) {
            for (int block : {2, 4}) {
                Bytes buffer(static_cast<std::size_t>(count) * 4 + 16, kGuard);
                if (block == 2) {
                    ops.Fill64(buffer.data() + at, value, count);
                } else {
                    ops.Fill128(buffer.data() + at, value, count);
                }
                // Only whole blocks are written. With Fill128, 513 words write 512. With Fill64,
                // 1027 words write 1026. The guard bytes after them stay.
                const int words = count / block * block;
                Bytes expected(buffer.size(), kGuard);
                for (int i = 0; i < words; ++i) {
                    std::memcpy(expected.data() + at + 4 * i, bytes, 4);
                }
                EXPECT_EQ(buffer, expected)
                    << count << " words at " << at << ", blocks of " << block;
            }
        }
    }
}

TEST(CopyLines, EachPointerAdvancesByItsOwnStride) {
    CMediaBufferOps ops;
    std::mt19937 rng(7);
    const Bytes source = RandomBytes(5 * 40, rng);
    Bytes destination(5 * 24, kGuard);
    // The fifth argument counts 4-byte words per line: 5 words copy 20 bytes per line. The
    // destination stride of 24 leaves 4 guard bytes per line, and the source stride of 40 makes
    // the source step differ from the destination's.
    ASSERT_EQ(ops.CopyLines(destination.data(), 24, source.data(), 40, 5, 5), 1);
    for (int line = 0; line < 5; ++line) {
        for (int i = 0; i < 24; ++i) {
            const std::uint8_t expected = i < 20 ? source[line * 40 + i] : kGuard;
            ASSERT_EQ(destination[line * 24 + i], expected) << line << "," << i;
        }
    }
    Bytes untouched(16, kGuard);
    // Zero or negative line counts return 1 and copy nothing. A null destination or source returns
    // 0.
    EXPECT_EQ(ops.CopyLines(untouched.data(), 16, source.data(), 16, 4, 0), 1);
    EXPECT_EQ(ops.CopyLines(untouched.data(), 16, source.data(), 16, 4, -2), 1);
    EXPECT_EQ(ops.CopyLines(nullptr, 16, source.data(), 16, 4, 1), 0);
    EXPECT_EQ(ops.CopyLines(untouched.data(), 16, nullptr, 16, 4, 1), 0);
    EXPECT_EQ(untouched, Bytes(16, kGuard));
}

// --- CopyTwoRectangles ----------------------------------------------------------

struct Picture32 {
    // Pixels are 4 bytes, with 8 bytes of slack per line, so a call that steps by width × 4
    // instead of the stride would land on the wrong pixels.
    int width, height, stride;
    Bytes pixels;
    Picture32(int w, int h, std::uint8_t fill)
        : width(w), height(h), stride(w * 4 + 8),
          pixels(static_cast<std::size_t>(stride) * h, fill) {}
    std::uint8_t* At(int x, int y) { return pixels.data() + y * stride + x * 4; }
};

// Each pixel records its own x in byte 0, its y in byte 1 and salt in byte 2. A copied pixel thus
// tells where it came from and from which source.
Picture32 Numbered(int w, int h, int salt) {
    Picture32 p(w, h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = p.At(x, y);
            px[0] = static_cast<std::uint8_t>(x);
            px[1] = static_cast<std::uint8_t>(y);
            px[2] = static_cast<std::uint8_t>(salt);
            px[3] = 0xFF;
        }
    }
    return p;
}

TEST(CopyTwoRectangles, AssemblesBothRectangles) {
    CMediaBufferOps ops;
    Picture32 lit = Numbered(10, 20, 1);
    Picture32 unlit = Numbered(10, 20, 2);
    Picture32 bar(12, 24, kGuard);
    // The top 8 lines from the unlit picture, the rest from the lit one.
    ASSERT_EQ(ops.CopyTwoRectangles(bar.pixels.data(), 12, 24, bar.stride, unlit.pixels.data(), 10,
                                    20, unlit.stride, {2, 0, 8, 8}, 1, 2, lit.pixels.data(), 10, 20,
                                    lit.stride, {2, 8, 8, 20}, 1, 10),
              1);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 12; ++x) {
            const std::uint8_t* px = bar.At(x, y);
            const bool inside = x >= 1 && x < 7 && y >= 2 && y < 22;
            if (!inside) {
                ASSERT_EQ(px[0], kGuard) << x << "," << y;
                continue;
            }
            // For example, destination (1, 10) must hold lit's pixel (2, 8): 10 − 10 + 8 = 8.
            // Destination (1, 9) holds unlit's pixel (2, 7).
            const int sx = x - 1 + 2;
            const int sy = y < 10 ? y - 2 : y - 10 + 8;
            ASSERT_EQ(px[0], sx) << x << "," << y;
            ASSERT_EQ(px[1], sy) << x << "," << y;
            ASSERT_EQ(px[2], y < 10 ? 2 : 1) << x << "," << y;
        }
    }
}

TEST(CopyTwoRectangles, RefusesWhatDoesNotFit) {
    CMediaBufferOps ops;
    Picture32 a = Numbered(10, 20, 1);
    Picture32 b = Numbered(10, 20, 2);
    const display::RECT good{0, 0, 4, 4};
    struct Case {
        const char* name;
        display::RECT first;
        int firstX, firstY;
        display::RECT second;
        int secondX, secondY;
        int destinationWidth;
        bool firstCopied;
    };
    // destinationWidth 9 is narrower than the rectangles plus their x positions allow. firstCopied
    // marks cases where the first rectangle is valid and is written before the second one fails.
    // The call still returns 0.
    const Case cases[] = {
        {"negative left", {-1, 0, 4, 4}, 0, 0, good, 0, 0, 12, false},
        {"negative top", {0, -2, 4, 4}, 0, 0, good, 0, 0, 12, false},
        {"inverted", {5, 0, 4, 4}, 0, 0, good, 0, 0, 12, false},
        {"right beyond the source", {8, 0, 11, 4}, 0, 0, good, 0, 0, 12, false},
        {"bottom beyond the source", {0, 18, 4, 21}, 0, 0, good, 0, 0, 12, false},
        {"source wider than the destination", good, 0, 0, good, 0, 0, 9, false},
        {"destination x negative", good, -1, 0, good, 0, 0, 12, false},
        {"lands right of the destination", good, 9, 0, good, 0, 0, 12, false},
        {"lands below the destination", good, 0, 21, good, 0, 0, 12, false},
        {"second inverted", good, 0, 0, {0, 4, 4, 3}, 0, 0, 12, true},
        {"second lands outside", good, 0, 0, good, 0, 22, 12, true},
    };
    for (const Case& c : cases) {
        Picture32 out(12, 24, kGuard);
        EXPECT_EQ(ops.CopyTwoRectangles(out.pixels.data(), c.destinationWidth, 24, out.stride,
                                        a.pixels.data(), 10, 20, a.stride, c.first, c.firstX,
                                        c.firstY, b.pixels.data(), 10, 20, b.stride, c.second,
                                        c.secondX, c.secondY),
                  0)
            << c.name;
        // The first rectangle lands at (0, 0), so byte 2 there is 1 if it was copied and kGuard if
        // not.
        EXPECT_EQ(out.At(0, 0)[2], c.firstCopied ? 1 : kGuard) << c.name;
        // Nothing of the second source (red byte 2) arrived.
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 12; ++x) {
                ASSERT_NE(out.At(x, y)[2], 2) << c.name;
            }
        }
    }
    Picture32 out(12, 24, kGuard);
    // A null first source is refused even though the second rectangle is valid.
    EXPECT_EQ(ops.CopyTwoRectangles(out.pixels.data(), 12, 24, out.stride, nullptr, 10, 20, 48,
                                    good, 0, 0, b.pixels.data(), 10, 20, b.stride, good, 0, 0),
              0);
}

// --- FlipVertical -------------------------------------------------------------

TEST(FlipVertical, TurnsWholeLinesUpsideDown) {
    CMediaBufferOps ops;
    std::mt19937 rng(11);
    struct Case {
        const char* name;
        int width;  // 2-byte pixels
        int offset; // of the source pointer
    };
    const Case cases[] = {
        {"whole blocks", 16, 0},
        {"tail of 14 bytes", 7, 0}, // not one whole 16-byte block
        {"tail, unaligned source", 13, 4},
    };
    for (const Case& c : cases) {
        const int stride = 32;
        const int lines = 5;
        const Bytes source = RandomBytes(static_cast<std::size_t>(stride) * lines + 8, rng);
        Bytes destination(static_cast<std::size_t>(stride) * lines, kGuard);
        // Both strides are 32. Only 2 × width bytes of each line are written, so the rest of each
        // destination line keeps its guard bytes.
        ASSERT_EQ(ops.FlipVertical(source.data() + c.offset, stride, destination.data(), stride,
                                   c.width, lines),
                  1)
            << c.name;
        for (int line = 0; line < lines; ++line) {
            for (int i = 0; i < stride; ++i) {
                // Destination line k holds source line lines − 1 − k. Widths 7 and 13 leave 14-
                // and 26-byte lines that 16-byte blocks do not cover evenly, and offset 4
                // misaligns the source.
                const std::uint8_t expected =
                    i < 2 * c.width ? source[c.offset + (lines - 1 - line) * stride + i] : kGuard;
                ASSERT_EQ(destination[line * stride + i], expected) << c.name << " " << line;
            }
        }
    }
    Bytes untouched(64, kGuard);
    EXPECT_EQ(ops.FlipVertical(nullptr, 32, untouched.data(), 32, 8, 2), 0);
    EXPECT_EQ(ops.FlipVertical(untouched.data(), 32, nullptr, 32, 8, 2), 0);
    // Zero lines return 1 and write nothing, even with the source pointer inside the destination.
    EXPECT_EQ(ops.FlipVertical(untouched.data() + 32, 32, untouched.data(), 32, 8, 0), 1);
    EXPECT_EQ(untouched, Bytes(64, kGuard));
}

// --- DeinterlaceAverage ---------------------------------------------------------

std::uint8_t Avg(int a, int b) {
    // Rounds halves up: Avg(1, 2) = 2.
    return static_cast<std::uint8_t>((a + b + 1) >> 1);
}

TEST(DeinterlaceAverage, MatchesTheThreeLineFilterAlsoFromAnUnalignedSource) {
    CMediaBufferOps ops;
    // Sets the processor class before the call. Without it the dispatch stays at the generic
    // class, as FreshProcessDispatchTest shows.
    InitCpuDispatch();
    std::mt19937 rng(13);
    const int stride = 1440;
    const int lines = 576;
    // One extra line plus 16 bytes lets the offset stride + 4 still read a whole frame of 576
    // lines.
    const Bytes frame = RandomBytes(static_cast<std::size_t>(stride) * (lines + 1) + 16, rng);
    // The preview filters from line 1 plus 4 bytes of a frame.
    for (const std::size_t offset : {std::size_t{0}, std::size_t{stride + 4}}) {
        const std::uint8_t* in = frame.data() + offset;
        Bytes out(static_cast<std::size_t>(stride) * lines, kGuard);
        ASSERT_EQ(ops.DeinterlaceAverage(out.data(), in, stride, stride, stride, lines), 1);
        for (int k = 0; k < lines; ++k) {
            for (int i = 0; i < stride; ++i) {
                const std::uint8_t* s = in + k * stride + i;
                // The first and last lines are copied. Every other byte is Avg(Avg(above, below),
                // self). For example, above 10, below 21 and self 0 give Avg(10, 21) = 16, then
                // Avg(16, 0) = 8.
                const std::uint8_t expected =
                    (k == 0 || k == lines - 1) ? *s : Avg(Avg(s[-stride], s[stride]), *s);
                ASSERT_EQ(out[static_cast<std::size_t>(k) * stride + i], expected)
                    << "offset " << offset << " line " << k << " byte " << i;
            }
        }
    }
}

TEST(DeinterlaceAverage, ShortPicturesAndRefusedStrides) {
    CMediaBufferOps ops;
    std::mt19937 rng(17);
    const Bytes in = RandomBytes(3 * 64, rng);
    for (int lines : {1, 2}) {
        Bytes out(3 * 64, kGuard);
        // Strides are 64 and the width is 48 bytes. One or two lines have no middle line to
        // filter, so the first 48 bytes of each line are copied and the rest stay guard bytes.
        ASSERT_EQ(ops.DeinterlaceAverage(out.data(), in.data(), 64, 64, 48, lines), 1);
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 64; ++i) {
                const bool copied = k < lines && i < 48;
                ASSERT_EQ(out[k * 64 + i], copied ? in[k * 64 + i] : kGuard);
            }
        }
    }
    Bytes out(3 * 64, kGuard);
    EXPECT_EQ(ops.DeinterlaceAverage(out.data(), in.data(), 64, 64, 48, 0), 1);
    // Each refused value (60, 72, 40) is not a multiple of 16, while the accepted 64 and 48 are.
    // Zero lines return 1 and write nothing.
    EXPECT_EQ(ops.DeinterlaceAverage(out.data(), in.data(), 60, 64, 48, 3), 0);
    EXPECT_EQ(ops.DeinterlaceAverage(out.data(), in.data(), 64, 72, 48, 3), 0);
    EXPECT_EQ(ops.DeinterlaceAverage(out.data(), in.data(), 64, 64, 40, 3), 0);
    EXPECT_EQ(out, Bytes(3 * 64, kGuard));
}

TEST(DeinterlaceAverage, RowVariantsMatchThePlainForm) {
    std::mt19937 rng(19);
    // __builtin_cpu_supports gives reliable answers only after __builtin_cpu_init. Classes from
    // CpuClassSse2 upward are skipped on a processor without SSE2.
    __builtin_cpu_init();
    for (int cls = 0; cls < kCpuClassCount; ++cls) {
        if (cls >= CpuClassSse2 && !__builtin_cpu_supports("sse2")) {
            continue;
        }
        for (int bytes : {1, 15, 16, 17, 31, 48, 1440}) {
            for (int offset : {0, 1, 5}) {
                const Bytes a = RandomBytes(static_cast<std::size_t>(bytes + offset), rng);
                const Bytes b = RandomBytes(static_cast<std::size_t>(bytes + offset), rng);
                const Bytes c = RandomBytes(static_cast<std::size_t>(bytes + offset), rng);
                // Four guard bytes follow each row, so a variant writing past the byte count
                // differs from the generic result.
                Bytes expected(static_cast<std::size_t>(bytes + offset + 4), kGuard);
                Bytes got = expected;
                DeinterlaceRowGeneric(expected.data() + offset, a.data() + offset,
                                      b.data() + offset, c.data() + offset, bytes);
                g_DeinterlaceRowKernels.variants[cls](got.data() + offset, a.data() + offset,
                                                      b.data() + offset, c.data() + offset, bytes);
                ASSERT_EQ(got, expected) << "class " << cls << " bytes " << bytes;
            }
        }
    }
}

// --- DrawMosaic ------------------------------------------------------------------

struct Yuy2Frame {
    int width, height, stride;
    Bytes bytes;
    // Reads pixel x as a little-endian 16-bit word: the low byte is Y and the high byte is the
    // pixel's chroma.
    std::uint16_t Word(int x, int y) const {
        return static_cast<std::uint16_t>(bytes[y * stride + 2 * x] |
                                          (bytes[y * stride + 2 * x + 1] << 8));
    }
};

// The stride is exactly 2 × width, so lines follow each other with no slack.
Yuy2Frame RandomFrame(int width, int height, std::mt19937& rng) {
    return {width, height, width * 2,
            RandomBytes(static_cast<std::size_t>(width) * 2 * height, rng)};
}

// Every pixel of an area must show its block's sample, taken from the
// picture before drawing: the sample's Y, with Cb on even and the sample
// pair's Cr on odd pixels (blocks are even-sized unless one pixel wide).
// Pixels outside the area are untouched.
void ExpectMosaic(const Yuy2Frame& before, const Yuy2Frame& after, const MosaicRect& m, int bw,
                  int bh) {
    // MosaicRect fields run top, bottom, left, right, block width and block height, with right and
    // bottom inclusive. The left rounds down to even and the width to an even count. For left 7
    // and right 60, that gives left 6 and width 55 & ~1 = 54.
    const int left = m.left & ~1;
    const int width = (m.right - left + 1) & ~1;
    const int height = m.bottom - m.top + 1;
    for (int y = 0; y < before.height; ++y) {
        for (int x = 0; x < before.width; ++x) {
            const int c = x - left;
            const int r = y - m.top;
            if (c < 0 || c >= width || r < 0 || r >= height) {
                ASSERT_EQ(after.Word(x, y), before.Word(x, y)) << "outside at " << x << "," << y;
                continue;
            }
            // (c0, r0) is the block's corner within the area.
            const int c0 = c / bw * bw;
            const int r0 = r / bh * bh;
            // The sample is half a block in from the corner, unless the block is cut short. With
            // top 3 and bottom 40 (height 38) and block height 12, the last row of blocks starts
            // at 36, and 36 + 6 ≥ 38, so dy = (38 − 36) / 2 = 1. dx is forced even so the sample
            // is an even pixel, which carries Cb.
            const int dx = ((c0 + bw / 2 >= width) ? (width - c0) / 2 : bw / 2) & ~1;
            const int dy = (r0 + bh / 2 >= height) ? (height - r0) / 2 : bh / 2;
            const int sx = left + c0 + dx;
            const int sy = m.top + r0 + dy;
            const std::uint16_t sample = before.Word(sx, sy);
            // The pair's other chroma comes from the next pixel, which a
            // one-pixel block at the right edge does not have inside the area.
            const int nx = c0 + dx + 1 < width ? sx + 1 : sx;
            // A block's first pixel in a sampling row is the sample itself.
            const bool start = c % bw == 0 && r % bh == 0;
            const std::uint16_t expected =
                (c % 2 == 0 || start)
                    ? sample
                    : static_cast<std::uint16_t>((before.Word(nx, sy) & 0xFF00) | (sample & 0xFF));
            ASSERT_EQ(after.Word(x, y), expected) << "at " << x << "," << y;
        }
    }
}

TEST(DrawMosaic, BlocksShowOneSampleEach) {
    CMediaBufferOps ops;
    std::mt19937 rng(23);
    struct Case {
        const char* name;
        MosaicRect rect;
        int bw, bh; // after the adjustments
    };
    // The bw and bh columns show how the call adjusts the block size. An odd 9 becomes 8. Blocks
    // larger than the area shrink to it (10 × 8). 0 and negative sizes count as 1. A 1-pixel block
    // width is kept.
    const Case cases[] = {
        {"16 x 16 over a 720-pixel line: 45 blocks", {0, 31, 0, 719, 16, 16}, 16, 16},
        {"narrower last block and row", {3, 40, 10, 99, 16, 12}, 16, 12},
        {"odd left and block width", {5, 20, 7, 60, 9, 5}, 8, 5},
        {"block larger than the area", {2, 9, 4, 13, 64, 64}, 10, 8},
        {"block size 0 counts as 1", {2, 9, 4, 13, 0, 0}, 1, 1},
        {"negative block size counts as 1", {2, 9, 4, 13, -4, -6}, 1, 1},
        {"one-pixel-wide blocks", {2, 9, 4, 13, 1, 4}, 1, 4},
    };
    for (const Case& c : cases) {
        const Yuy2Frame before = RandomFrame(720, 48, rng);
        Yuy2Frame after = before;
        // One area per call. The frame is 720 × 48, and its stride is passed so the call can find
        // lines.
        ASSERT_EQ(ops.DrawMosaic(after.bytes.data(), after.stride, &c.rect, 1), 1) << c.name;
        SCOPED_TRACE(c.name);
        ExpectMosaic(before, after, c.rect, c.bw, c.bh);
    }
}

TEST(DrawMosaic, StopsAtTheFirstAreaItCannotDraw) {
    CMediaBufferOps ops;
    std::mt19937 rng(29);
    const MosaicRect good{0, 15, 0, 31, 8, 8};
    struct Case {
        const char* name;
        MosaicRect second;
    };
    const Case cases[] = {
        {"right before left", {0, 15, 40, 30, 8, 8}},
        {"bottom above top", {20, 10, 0, 31, 8, 8}},
        {"one pixel wide rounds to nothing", {0, 15, 40, 40, 8, 8}},
        {"negative top", {-2, 15, 40, 63, 8, 8}},
        {"negative left", {0, 15, -4, 63, 8, 8}},
        {"too many blocks per row", {0, 15, 0, 4001, 1, 1}},
    };
    for (const Case& c : cases) {
        // A 4096-pixel-wide frame lets the "too many blocks per row" case fit in the picture, so
        // it is the block count that is refused.
        const Yuy2Frame before = RandomFrame(4096, 20, rng);
        Yuy2Frame after = before;
        // The first area is valid, the second is the case's bad one, and the third is valid again.
        // A return of 0 with only the first drawn shows the call stops at the bad area instead of
        // skipping it.
        const MosaicRect rects[3] = {good, c.second, {0, 15, 100, 131, 8, 8}};
        EXPECT_EQ(ops.DrawMosaic(after.bytes.data(), after.stride, rects, 3), 0) << c.name;
        SCOPED_TRACE(c.name);
        // The first area is drawn, nothing after it.
        ExpectMosaic(before, after, good, 8, 8);
    }
    Yuy2Frame frame = RandomFrame(64, 4, rng);
    // A null frame or a null area list returns 0. A count of 0 returns 1.
    EXPECT_EQ(ops.DrawMosaic(nullptr, 128, &good, 1), 0);
    EXPECT_EQ(ops.DrawMosaic(frame.bytes.data(), 128, nullptr, 1), 0);
    EXPECT_EQ(ops.DrawMosaic(frame.bytes.data(), 128, &good, 0), 1);
}

// --- DrawSafeMargins --------------------------------------------------------------

constexpr std::uint32_t kMarginPattern = 0x408A988A; // Y 138, Cb 152, Cr 64

// The expected picture: unpainted pixels keep the fill word, painted ones
// carry the pattern (even pixels Y and Cb, odd pixels Y and Cr).
void ExpectMargins(const Bytes& frame, int width, int height, int top, int bottom, int left,
                   int right, int line) {
    // The frame has no line slack. A pixel is painted when it lies inside the inclusive band and
    // within line pixels of one of its edges.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool band = y >= top && y <= bottom && x >= left && x <= right;
            const bool horizontal = y < top + line || y > bottom - line;
            const bool vertical = x < left + line || x > right - line;
            const bool painted = band && (horizontal || vertical);
            const std::uint8_t* px = &frame[(static_cast<std::size_t>(y) * width + x) * 2];
            const std::uint8_t expectedY = painted ? 0x8A : 0x10;
            const std::uint8_t expectedC = painted ? (x % 2 == 0 ? 0x98 : 0x40) : 0x80;
            ASSERT_EQ(px[0], expectedY) << x << "," << y;
            ASSERT_EQ(px[1], expectedC) << x << "," << y;
        }
    }
}

TEST(DrawSafeMargins, PaintsTheFrameOfStandardPictures) {
    CMediaBufferOps ops;
    struct Case {
        const char* name;
        int width, height, percentage, lineWidth;
        int top, bottom, left, right, line; // the painted band, inclusive
    };
    // The expected bands fit top = height × percentage / 100, truncated, and bottom = height − 1 −
    // top. For 576 × 7 / 100 that gives 40, and 575 − 40 = 535. Horizontally, 720 × 7 / 100 gives
    // 50, and 719 − 50 = 669. A line width of 3 is painted as 4.
    const Case cases[] = {
        {"720 x 576 preview", 720, 576, 7, 2, 40, 535, 50, 669, 2},
        {"720 x 480 preview", 720, 480, 7, 2, 33, 446, 50, 669, 2},
        {"odd line width rounds up", 720, 576, 10, 3, 57, 518, 72, 647, 4},
        {"no margin", 64, 32, 0, 2, 0, 31, 0, 63, 2},
    };
    for (const Case& c : cases) {
        Bytes frame(static_cast<std::size_t>(c.width) * c.height * 2 + 16);
        // A separate instance fills the whole buffer, 16 extra bytes included, with the word whose
        // bytes are 10 80 10 80. Those extra bytes must still read 0x10 after drawing.
        CMediaBufferOps().FillPattern(frame.data(), 0x80108010, static_cast<int>(frame.size() / 4));
        ASSERT_EQ(ops.DrawSafeMargins(frame.data(), c.width, c.height, kMarginPattern, c.lineWidth,
                                      c.percentage),
                  1)
            << c.name;
        SCOPED_TRACE(c.name);
        ExpectMargins(frame, c.width, c.height, c.top, c.bottom, c.left, c.right, c.line);
        for (std::size_t i = frame.size() - 16; i < frame.size(); i += 2) {
            ASSERT_EQ(frame[i], 0x10) << "past the picture";
        }
    }
}

TEST(DrawSafeMargins, NeverPaintsPastALineOfAnOddWidth) {
    CMediaBufferOps ops;
    // 101 pixels at 0 %: the inner width rounds down to 100, so the last
    // pixel of every line (the first of the next) keeps its value.
    const int width = 101;
    const int height = 9;
    Bytes frame(static_cast<std::size_t>(width) * height * 2 + 16, 0x55);
    ASSERT_EQ(ops.DrawSafeMargins(frame.data(), width, height, kMarginPattern, 2, 0), 1);
    for (int y = 0; y < height; ++y) {
        // The right edge is pixel 99 and the line width is 2, so pixel 98 is painted while pixel
        // 100, the last of each line, keeps 0x55.
        EXPECT_EQ(frame[(static_cast<std::size_t>(y) * width + 100) * 2], 0x55) << y;
        EXPECT_EQ(frame[(static_cast<std::size_t>(y) * width + 98) * 2], 0x8A) << y;
    }
    for (std::size_t i = static_cast<std::size_t>(width) * height * 2; i < frame.size(); ++i) {
        EXPECT_EQ(frame[i], 0x55);
    }
}

TEST(DrawSafeMargins, RefusesWhatItCannotDraw) {
    CMediaBufferOps ops;
    struct Case {
        const char* name;
        unsigned width, height;
        int lineWidth, percentage;
    };
    const Case cases[] = {
        {"width 721", 721, 576, 2, 7},
        {"height 577", 720, 577, 2, 7},
        {"percentage 50", 720, 576, 2, 50},
        {"percentage -1", 720, 576, 2, -1},
        {"negative line width", 720, 576, -2, 7},
        {"lines wider than half the inside", 720, 576, 312, 7},
        {"lines taller than half the inside", 720, 576, 250, 7},
        {"line width near the top of the int range", 720, 576, INT_MAX, 7},
        {"margins larger than a tiny picture", 3, 3, 0, 49},
        // Percentages only the bound refuses: margins of half the picture leave an empty inside
        // that every later check lets through, and a huge one wraps to small margins.
        {"percentage 50 without lines", 720, 576, 0, 50},
        {"percentage that wraps to small margins", 720, 576, 0, 29826162},
    };
    // The buffer has room for 720 × 577 pixels, so the "height 577" case is refused by its value
    // rather than by lack of memory. No case may change a byte.
    Bytes frame(720 * 577 * 2, 0x55);
    for (const Case& c : cases) {
        EXPECT_EQ(ops.DrawSafeMargins(frame.data(), c.width, c.height, kMarginPattern, c.lineWidth,
                                      c.percentage),
                  0)
            << c.name;
    }
    EXPECT_EQ(frame, Bytes(720 * 577 * 2, 0x55));
    EXPECT_EQ(ops.DrawSafeMargins(nullptr, 720, 576, kMarginPattern, 2, 7), 0);
}

// --- DrawDibToWindow ----------------------------------------------------------------

TEST(DrawDibToWindow, PictureReadsBackFromAMemoryWindow) {
    CMediaBufferOps ops;
    std::mt19937 rng(31);
    const display::HWND window = display::CreateMemoryWindow(40, 30);
    ASSERT_NE(window, 0U);
    const int w = 12;
    const int h = 9;
    const Bytes picture = RandomBytes(static_cast<std::size_t>(w) * h * 4, rng);
    // The 12 × 9 picture, 4 bytes per pixel, is drawn with its corner at (5, 4) in the 40 × 30
    // window.
    ASSERT_EQ(ops.DrawDibToWindow(window, picture.data(), 5, 4, w, h), 1);

    Bytes pixels;
    int width = 0;
    int height = 0;
    ASSERT_EQ(display::ReadMemoryWindow(window, &pixels, &width, &height), 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* got = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            const bool inside = x >= 5 && x < 5 + w && y >= 4 && y < 4 + h;
            // Only the first three bytes of each read-back pixel are compared. Pixels outside the
            // picture must read 0.
            for (int ch = 0; ch < 3; ++ch) {
                const std::uint8_t expected =
                    inside ? picture[(static_cast<std::size_t>(y - 4) * w + (x - 5)) * 4 + ch] : 0;
                ASSERT_EQ(got[ch], expected) << x << "," << y;
            }
        }
    }

    // Refused: window 0, a null picture, height INT32_MIN and a negative width. After
    // CloseWindowHandle the same handle is refused too.
    EXPECT_EQ(ops.DrawDibToWindow(0, picture.data(), 0, 0, w, h), 0);
    EXPECT_EQ(ops.DrawDibToWindow(window, nullptr, 0, 0, w, h), 0);
    EXPECT_EQ(ops.DrawDibToWindow(window, picture.data(), 0, 0, w, INT32_MIN), 0);
    EXPECT_EQ(ops.DrawDibToWindow(window, picture.data(), 0, 0, -w, h), 0);
    EXPECT_EQ(display::CloseWindowHandle(window), 1);
    EXPECT_EQ(ops.DrawDibToWindow(window, picture.data(), 0, 0, w, h), 0);
}

} // namespace
