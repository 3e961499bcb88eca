// The TGA reader: orientation, colour depths, run-length rows, resampling, and files that lie
// about their contents.
#include "TgaImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

// The largest single allocation asked of the global operator new since it was last cleared: the
// tests of refused files see by it that nothing of the declared picture's size was made.
static std::atomic<std::size_t> largestAllocation{0};

static void* Allocate(std::size_t size) {
    std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Options {
    int type = 2;
    int depth = 24;
    int descriptor = 0;
    int idLength = 0;
    int colourMapType = 0;
    int colourMapLength = 0;
    int colourMapBits = 0;
};

Bytes Header(int width, int height, const Options& o) {
    Bytes h = {static_cast<std::uint8_t>(o.idLength),
               static_cast<std::uint8_t>(o.colourMapType),
               static_cast<std::uint8_t>(o.type),
               0,
               0,
               static_cast<std::uint8_t>(o.colourMapLength & 0xFF),
               static_cast<std::uint8_t>(o.colourMapLength >> 8),
               static_cast<std::uint8_t>(o.colourMapBits),
               0,
               0,
               0,
               0,
               static_cast<std::uint8_t>(width & 0xFF),
               static_cast<std::uint8_t>(width >> 8),
               static_cast<std::uint8_t>(height & 0xFF),
               static_cast<std::uint8_t>(height >> 8),
               static_cast<std::uint8_t>(o.depth),
               static_cast<std::uint8_t>(o.descriptor)};
    return h;
}

// A test picture: every pixel a different colour, never black.
std::uint32_t Colour(int x, int y) {
    const std::uint32_t r = 10 + x * 37 % 240;
    const std::uint32_t g = 20 + y * 53 % 230;
    const std::uint32_t b = 1 + (x + y) * 7 % 250;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// The pixels of a 24-bit picture in storage order (rows bottom-up unless topDown, columns right
// to left when mirrored).
Bytes Pixels24(int width, int height, bool topDown, bool mirrored,
               std::uint32_t (*colour)(int, int) = Colour) {
    Bytes out;
    for (int r = 0; r < height; ++r) {
        const int y = topDown ? r : height - 1 - r;
        for (int c = 0; c < width; ++c) {
            const int x = mirrored ? width - 1 - c : c;
            const std::uint32_t v = colour(x, y);
            out.push_back(v & 0xFF);
            out.push_back((v >> 8) & 0xFF);
            out.push_back((v >> 16) & 0xFF);
        }
    }
    return out;
}

Bytes File(int width, int height, const Options& o, const Bytes& data) {
    Bytes file = Header(width, height, o);
    file.resize(file.size() + o.idLength, 0x55);
    if (o.colourMapType == 1) {
        file.resize(file.size() + (o.colourMapBits + 7) / 8 * o.colourMapLength, 0x66);
    }
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

int Load(const Bytes& file, TgaPicture* picture, int width = 0, int height = 0) {
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(file.data()), file.size(), "rb");
    EXPECT_NE(f, nullptr);
    const int result = CTgaImage::Load(f, picture, width, height);
    std::fclose(f);
    return result;
}

void ExpectPicture(const TgaPicture& p, int width, int height) {
    ASSERT_EQ(p.width, width);
    ASSERT_EQ(p.height, height);
    ASSERT_EQ(p.pixels.size(), static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(p.pixels[y * width + x], Colour(x, y)) << x << "," << y;
        }
    }
}

// Run-length packets of a pixel stream (p bytes each), ignoring rows: raw packets of `raw`
// pixels, and runs of every pixel repeated 3 times or more.
Bytes Rle(const Bytes& stream, int p, int raw) {
    Bytes out;
    const int count = static_cast<int>(stream.size()) / p;
    int i = 0;
    while (i < count) {
        int same = 1;
        while (i + same < count && same < 128 &&
               std::equal(stream.begin() + i * p, stream.begin() + (i + 1) * p,
                          stream.begin() + (i + same) * p)) {
            ++same;
        }
        if (same >= 3) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (same - 1)));
            out.insert(out.end(), stream.begin() + i * p, stream.begin() + (i + 1) * p);
            i += same;
            continue;
        }
        const int n = std::min(raw, count - i);
        out.push_back(static_cast<std::uint8_t>(n - 1));
        out.insert(out.end(), stream.begin() + i * p, stream.begin() + (i + n) * p);
        i += n;
    }
    return out;
}

TEST(TgaImage, TrueColourLoadsUprightWhateverTheStorageOrder) {
    // A frame-sized bottom-up file, then the orientations of the descriptor on a small one.
    TgaPicture big;
    ASSERT_EQ(Load(File(720, 576, {}, Pixels24(720, 576, false, false)), &big), 1);
    ExpectPicture(big, 720, 576);

    const struct {
        int descriptor;
        bool topDown, mirrored;
    } cases[] = {
        {0x00, false, false}, {0x20, true, false}, {0x10, false, true}, {0x30, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor);
        Options o;
        o.descriptor = c.descriptor;
        TgaPicture p;
        ASSERT_EQ(Load(File(7, 5, o, Pixels24(7, 5, c.topDown, c.mirrored)), &p), 1);
        ExpectPicture(p, 7, 5);
    }
}

TEST(TgaImage, BlackPixelsStayTransparent) {
    auto colour = [](int x, int y) -> std::uint32_t { return x == 1 && y == 0 ? 0 : Colour(x, y); };
    Options top;
    top.descriptor = 0x20;
    TgaPicture p;
    ASSERT_EQ(Load(File(3, 2, top, Pixels24(3, 2, true, false, colour)), &p), 1);
    EXPECT_EQ(p.pixels[1], 0u);
    EXPECT_EQ(p.pixels[0], Colour(0, 0));

    // A 32-bit black pixel with alpha is not written either; a coloured one keeps its alpha.
    Options o;
    o.depth = 32;
    o.descriptor = 0x20;
    TgaPicture q;
    ASSERT_EQ(Load(File(2, 1, o, {0, 0, 0, 0x80, 1, 2, 3, 0x40}), &q), 1);
    EXPECT_EQ(q.pixels[0], 0u);
    EXPECT_EQ(q.pixels[1], 0x40030201u);
}

TEST(TgaImage, SixteenBitPixels) {
    Options o;
    o.depth = 16;
    o.descriptor = 0x20;
    TgaPicture p;
    ASSERT_EQ(Load(File(3, 1, o, {0xFF, 0x7F, 0xFF, 0xFF, 0x1F, 0x00}), &p), 1);
    EXPECT_EQ(p.pixels[0], 0x00F8F8F8u);
    EXPECT_EQ(p.pixels[1], 0xFFF8F8F8u);
    EXPECT_EQ(p.pixels[2], 0x000000F8u);
}

TEST(TgaImage, RunLengthRowsMatchTheirUncompressedTwin) {
    // Packets cross row ends (raw packets of 7 on rows of 5), runs of one colour span more than a
    // row (128 pixels on rows of 3), and both orientations.
    const struct {
        int width, height, raw;
        bool flat;
    } cases[] = {{5, 4, 7, false}, {13, 9, 4, false}, {3, 50, 5, true}, {300, 3, 128, false}};
    for (const auto& c : cases) {
        for (int descriptor : {0x00, 0x20}) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << descriptor);
            auto colour = c.flat ? +[](int, int y) -> std::uint32_t { return Colour(0, y / 45); }
                                 : +[](int x, int y) -> std::uint32_t { return Colour(x, y); };
            const Bytes raw = Pixels24(c.width, c.height, descriptor == 0x20, false, colour);
            Options o2;
            o2.descriptor = descriptor;
            Options o10 = o2;
            o10.type = 10;
            TgaPicture plain;
            TgaPicture packed;
            ASSERT_EQ(Load(File(c.width, c.height, o2, raw), &plain), 1);
            ASSERT_EQ(Load(File(c.width, c.height, o10, Rle(raw, 3, c.raw)), &packed), 1);
            EXPECT_EQ(plain.pixels, packed.pixels);
            EXPECT_EQ(plain.pixels[0], colour(0, 0));
        }
    }
}

TEST(TgaImage, ResamplesByNearestSourcePixel) {
    // Rows are picked in storage order: the k-th stored destination row takes stored row
    // k * h / H, so a bottom-up file counts from its bottom row.
    Options top;
    top.descriptor = 0x20;
    TgaPicture p;
    ASSERT_EQ(Load(File(320, 240, top, Pixels24(320, 240, true, false)), &p, 720, 576), 1);
    ASSERT_EQ(p.width, 720);
    ASSERT_EQ(p.height, 576);
    TgaPicture b;
    ASSERT_EQ(Load(File(320, 240, {}, Pixels24(320, 240, false, false)), &b, 720, 576), 1);
    for (int y : {0, 1, 2, 3, 300, 575}) {
        for (int x : {0, 1, 2, 3, 4, 359, 719}) {
            EXPECT_EQ(p.pixels[y * 720 + x], Colour(x * 320 / 720, y * 240 / 576)) << x << "," << y;
            EXPECT_EQ(b.pixels[y * 720 + x], Colour(x * 320 / 720, 239 - (575 - y) * 240 / 576))
                << x << "," << y;
        }
    }
    // Smaller than the file, mirrored: destination column i takes stored column
    // (W - 1 - i) * w / W, which is image column w - 1 - that.
    Options o;
    o.descriptor = 0x10;
    TgaPicture q;
    ASSERT_EQ(Load(File(9, 4, o, Pixels24(9, 4, false, true)), &q, 4, 2), 1);
    EXPECT_EQ(q.pixels[0], Colour(8 - 3 * 9 / 4, 3 - 1 * 4 / 2));
    EXPECT_EQ(q.pixels[4 + 3], Colour(8 - 0, 3 - 0));
}

TEST(TgaImage, RefusedFilesLeaveThePictureAlone) {
    TgaPicture kept;
    kept.width = 1;
    kept.height = 1;
    kept.pixels = {0x12345678};
    Options mapped;
    mapped.type = 1;
    EXPECT_EQ(Load(File(2, 2, mapped, Bytes(4, 1)), &kept), 255);
    const struct {
        int width, height;
    } sizes[] = {{0, 10}, {10, 0}, {0, 0}, {20000, 2}, {2, 65535}};
    for (const auto& s : sizes) {
        EXPECT_EQ(Load(File(s.width, s.height, {}, Bytes(64, 9)), &kept), 0)
            << s.width << "x" << s.height;
    }
    EXPECT_EQ(Load(File(2, 2, {}, Bytes(12, 9)), &kept, 20000, 20000), 0);
    EXPECT_EQ(Load(Bytes{2, 0, 2}, &kept), 0);
    EXPECT_EQ(CTgaImage::Load("/nonexistent/picture.tga", &kept), 0);
    EXPECT_EQ(kept.pixels, std::vector<std::uint32_t>{0x12345678});
}

TEST(TgaImage, ALargePictureItsFileCannotFillIsRefusedBeforeAnythingOfItsSizeIsMade) {
    // Up to a 1920 x 1080 frame a short file is read as far as it goes; past it the file must
    // hold every pixel: stored one by one (type 2), or one longest run of 128 pixels in a packet
    // (type 10).
    constexpr int kFrame = 1920 * 1080;
    const std::size_t filled16 = 1921u * 1080 * 2;
    const std::size_t runs = 2048u * 2048 / 128;
    const struct {
        int width, height, type, depth;
        std::size_t data;
        int requestedWidth, requestedHeight;
        int result;
    } cases[] = {
        {16384, 16384, 2, 24, 3, 0, 0, 0},
        {16384, 16384, 10, 32, 5, 0, 0, 0},
        {16384, 16384, 2, 8, 0, 0, 0, 0},
        {16384, 16384, 2, 24, 3, 720, 576, 0},
        {1921, 1080, 2, 24, 0, 0, 0, 0},
        {1920, 1080, 2, 24, 0, 0, 0, 1},
        {1921, 1080, 2, 16, filled16 - 1, 0, 0, 0},
        {1921, 1080, 2, 16, filled16, 0, 0, 1},
        {2048, 2048, 10, 24, runs * 4 - 1, 0, 0, 0},
        {2048, 2048, 10, 24, runs * 4, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " type " << c.type
                                        << " depth " << c.depth << " data " << c.data);
        Options o;
        o.type = c.type;
        o.depth = c.depth;
        // Runs of 128 pixels of one colour (the data cut short cuts the last packet).
        Bytes data;
        if (c.type == 10) {
            for (std::size_t k = 0; k < runs; ++k) {
                data.insert(data.end(), {0xFF, 0x30, 0x20, 0x10});
            }
        } else {
            data.assign(c.data, 0x42);
        }
        data.resize(c.data);
        const Bytes file = File(c.width, c.height, o, data);
        TgaPicture p;
        largestAllocation = 0;
        const int result = Load(file, &p, c.requestedWidth, c.requestedHeight);
        const std::size_t largest = largestAllocation;
        ASSERT_EQ(result, c.result);
        if (result == 0) {
            EXPECT_TRUE(p.pixels.empty());
            EXPECT_LT(largest, std::size_t{1} << 20);
            continue;
        }
        ASSERT_EQ(p.width, c.width);
        ASSERT_EQ(p.pixels.size(), static_cast<std::size_t>(c.width) * c.height);
        if (c.type == 10) {
            EXPECT_TRUE(std::all_of(p.pixels.begin(), p.pixels.end(),
                                    [](std::uint32_t px) { return px == 0xFF102030u; }));
        } else if (c.data == 0) {
            EXPECT_LE(c.width * c.height, kFrame);
            EXPECT_EQ(std::count(p.pixels.begin(), p.pixels.end(), 0u),
                      static_cast<std::ptrdiff_t>(p.pixels.size()));
        } else {
            // 16-bit 0x4242: red 16, green 18, blue 2, each times 8; no alpha bit.
            EXPECT_EQ(p.pixels.front(), 0x00809010u);
        }
    }
}

TEST(TgaImage, TruncatedDataLeavesTheRestBlack) {
    const Bytes raw = Pixels24(6, 4, true, false);
    Options o2;
    o2.descriptor = 0x20;
    Options o10 = o2;
    o10.type = 10;
    for (const Options& o : {o2, o10}) {
        Bytes file = File(6, 4, o, o.type == 10 ? Rle(raw, 3, 5) : raw);
        file.resize(file.size() - 40);
        TgaPicture p;
        ASSERT_EQ(Load(file, &p), 1) << o.type;
        EXPECT_EQ(p.pixels[0], Colour(0, 0));
        EXPECT_EQ(p.pixels[6 * 4 - 1], 0u) << o.type;
    }
    // Identification and colour map past the end of the file: an empty picture of the size.
    Options id;
    id.idLength = 255;
    Bytes file = Header(4, 4, id);
    file.resize(file.size() + 10, 7);
    TgaPicture p;
    ASSERT_EQ(Load(file, &p), 1);
    EXPECT_EQ(p.pixels, std::vector<std::uint32_t>(16, 0));
    Options map;
    map.colourMapType = 1;
    map.colourMapLength = 65535;
    map.colourMapBits = 32;
    ASSERT_EQ(Load(Header(4, 4, map), &p), 1);
    EXPECT_EQ(p.pixels, std::vector<std::uint32_t>(16, 0));
}

TEST(TgaImage, FifteenBitColourMapEntriesTakeTwoBytes) {
    Options o;
    o.colourMapType = 1;
    o.colourMapLength = 3;
    o.colourMapBits = 15;
    o.descriptor = 0x20;
    TgaPicture p;
    ASSERT_EQ(Load(File(4, 2, o, Pixels24(4, 2, true, false)), &p), 1);
    ExpectPicture(p, 4, 2);
}

TEST(TgaImage, OtherDepthsGiveAnEmptyPictureOfTheSize) {
    Options o;
    o.depth = 8;
    TgaPicture p;
    ASSERT_EQ(Load(File(5, 3, o, Bytes(15, 0x77)), &p), 1);
    EXPECT_EQ(p.width, 5);
    EXPECT_EQ(p.pixels, std::vector<std::uint32_t>(15, 0));
}

TEST(TgaImage, ReadsAFileByItsPath) {
    char path[] = "/tmp/tga_testXXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    const Bytes file = File(3, 3, {}, Pixels24(3, 3, false, false));
    ASSERT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    ::close(fd);
    TgaPicture p;
    EXPECT_EQ(CTgaImage::Load(path, &p), 1);
    ::unlink(path);
    ExpectPicture(p, 3, 3);
}

} // namespace
