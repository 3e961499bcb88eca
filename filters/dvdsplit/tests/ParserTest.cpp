// The parser of the Vob demultiplexer on its own: classification, time stamps, the scan,
// the ring and the reassembly of units, on builder files and damaged ones.
#include "VobBuilder.h"
#include "VobParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dvdtest {
namespace {

using namespace dvdsplit;

// One delivered unit as the sink got it: its bytes copied out, and its 32-bit PTS.
struct Delivered {
    Bytes data;
    std::uint32_t pts = 0;
};

// Records each unit; a unit whose PTS is at or past `pastFrom` ends the stream.
struct RecordingSink : UnitSink {
    // Units in the order the parser delivered them. The tests compare their sizes, contents and
    // PTS against this list.
    std::vector<Delivered> units;
    // Starts at the largest value, so no PTS reaches it and every delivery returns false. A test
    // lowers it to make the parser report Past.
    std::uint64_t pastFrom = std::numeric_limits<std::uint64_t>::max();
    bool DeliverUnit(const std::uint8_t* data, std::size_t length, std::uint32_t pts) override {
        // The bytes are copied at once, so the recording does not depend on the parser's buffer
        // after the call.
        units.push_back({Bytes(data, data + length), pts});
        // True tells the parser the stream is past its end. With pastFrom 200, the unit stamped
        // 200 is still recorded before true is returned.
        return pts >= pastFrom;
    }
};

// Reads whole packs of an in-memory file, counting the offsets asked for.
struct MemoryFile {
    Bytes bytes;
    // Every offset requested, in order, including reads that fail. The tests check their alignment
    // and the last one reached.
    std::vector<std::uint64_t> reads;
    ReadPackFn Reader() {
        // The function captures this, so it must not outlive the MemoryFile that made it.
        return [this](std::uint64_t offset, std::uint8_t* pack) {
            reads.push_back(offset);
            // A pack that reaches past the end fails instead of being read short, so a partial
            // pack at the end is never delivered.
            if (offset + kPack > bytes.size()) {
                return false;
            }
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), kPack, pack);
            return true;
        };
    }
};

// A pause callback that ignores the requested milliseconds, so scans run without delay.
const PauseFn kNoPause = [](unsigned) {};

// Feeds a file through the chunk handling in chunks of the given sizes (the last repeated).
CSubpicParser::Outcome Feed(CSubpicParser& parser, const Bytes& file, std::uint8_t selected,
                            UnitSink& sink, const std::vector<std::size_t>& sizes = {kChunkSize}) {
    // Feeds chunks until the file is used up or the parser reports Past. It returns the outcome of
    // the last chunk handled, and More when the file is empty because the loop never runs.
    auto outcome = CSubpicParser::Outcome::More;
    std::size_t at = 0;
    for (std::size_t i = 0; at < file.size(); ++i) {
        // Chunk i takes sizes[i], or the last size once i runs past the list, cut to what is left.
        // {3000, kChunkSize} gives 3000 and then full chunks; {777} gives 777 each time. sizes
        // must not be empty, since sizes.size() - 1 would wrap.
        const std::size_t n = std::min(sizes[std::min(i, sizes.size() - 1)], file.size() - at);
        // Every chunk goes to the same parser, which keeps partial packs in its ring between
        // calls.
        outcome = parser.HandleChunk(file.data() + at, static_cast<long>(n), selected, sink);
        at += n;
        // Past stops feeding at once, so nothing after the unit that crossed the stop reaches the
        // parser.
        if (outcome == CSubpicParser::Outcome::Past) {
            break;
        }
    }
    return outcome;
}

// ClassifyPack gets only a pointer to one pack. It must tell apart nine builder packs, including
// an all-zero pack that counts as Empty.
TEST(VobParser, ClassifiesPacksByTheirFixedOffsets) {
    VobBuilder b;
    b.Video()
        .Padding()
        .Audio(1000)
        .Audio(1000, true)
        .Navigation({1})
        .SubpicturePack(0x20, 5, {0, 4})
        .SubpicturePack(0x3F, 5, {0, 4})
        .SubpicturePack(0x40, 5, {0, 4})
        .Raw(Bytes(kPack, 0));
    // A copy of pack 3, the audio pack built with the second argument true. It serves as the
    // template for the stream-id loop below.
    Bytes privateAudio(b.bytes().begin() + 3 * kPack, b.bytes().begin() + 4 * kPack);
    const struct {
        std::size_t pack;
        PackKind kind;
        std::uint8_t stream;
    } cases[] = {
        {0, PackKind::Video, 0},         {1, PackKind::Padding, 0},
        {2, PackKind::Audio, 0},         {3, PackKind::Audio, 0},
        {4, PackKind::Navigation, 0},    {5, PackKind::Subpicture, 0x20},
        {6, PackKind::Subpicture, 0x3F}, {7, PackKind::Other, 0},
        {8, PackKind::Empty, 0},
    };
    // Each pack is classified from its first byte, at index times kPack. Subpicture ids 0x20 and
    // 0x3F are kept, while 0x40 falls to Other.
    for (const auto& c : cases) {
        const PackClass k = ClassifyPack(b.bytes().data() + c.pack * kPack);
        EXPECT_EQ(k.kind, c.kind) << "pack " << c.pack;
        EXPECT_EQ(k.streamId, c.stream) << "pack " << c.pack;
    }
    // Private-stream audio ids 0x87 and 0xA0..0xA7 count as audio; 0x88 does not.
    for (std::uint8_t id : {0x87, 0xA0, 0xA7, 0x88}) {
        Bytes p = privateAudio;
        // Byte 28 is where this test places the private-stream id. Only that byte differs from the
        // audio pack copied above.
        p[28] = id;
        EXPECT_EQ(ClassifyPack(p.data()).kind, id == 0x88 ? PackKind::Other : PackKind::Audio)
            << int(id);
    }
}

// Only the low 32 bits survive. 0x1FFFFFFFF reads as 0xFFFFFFFF and 0x123456789 as 0x23456789, so
// bit 32 of the 33-bit field is dropped.
TEST(VobParser, ReadsTheLow32BitsOfThePts) {
    for (std::uint64_t pts :
         {0ull, 1ull, 18000ull, 0x7FFFFFFFull, 0xFFFFFFFFull, 0x1FFFFFFFFull, 0x123456789ull}) {
        Bytes p(kPack, 0);
        // The 33-bit field as a multiplexer writes it.
        p[23] = static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E));
        p[24] = static_cast<std::uint8_t>(pts >> 22);
        p[25] = static_cast<std::uint8_t>(((pts >> 14) & 0xFE) | 1);
        p[26] = static_cast<std::uint8_t>(pts >> 7);
        p[27] = static_cast<std::uint8_t>(((pts << 1) & 0xFE) | 1);
        EXPECT_EQ(ReadPts(p.data()), static_cast<std::uint32_t>(pts)) << pts;
    }
}

// The stream count comes from the navigation pack, the first audio PTS from reading forward, and
// the last from reading near the end.
TEST(VobParser, ScanFindsStreamsAndFirstAndLastAudioPts) {
    MemoryFile f;
    VobBuilder b;
    // The first audio pack has no PTS, so the first time is 9000 from the second. The table holds
    // three non-zero entries before a 0, and 3 streams are expected.
    b.Video().Audio(std::nullopt).Audio(9000).Navigation({0x100, 0x200, 0x300, 0}).Video();
    for (int i = 0; i < 200; ++i) {
        b.Video();
    }
    // Near the end: a later audio PTS, then audio without PTS, a navigation pack last.
    b.Audio(90000 + 9000).Audio(std::nullopt).Navigation({1});
    f.bytes = b.bytes();
    ScanResult r = ScanStreams(f.bytes.size(), f.Reader(), kNoPause);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.streams, 3);
    EXPECT_EQ(r.firstPts, 9000u) << "audio without a PTS flag gives no time";
    EXPECT_EQ(r.lastPts, 99000u);
    // 99000 − 9000 = 90000 ticks at 90 kHz is one second, which is 10,000,000 in 100-ns units.
    EXPECT_EQ(PtsToTime(static_cast<std::int64_t>(r.lastPts - r.firstPts)), 10000000);
}

// Scans that give no stream list. The result is 1 when the navigation pack comes too late or its
// first entry is 0, and 0 when there is none at all.
TEST(VobParser, ScanWithoutStreamsConnectsWithoutPins) {
    const struct {
        const char* name;
        int navigationAt; // pack index of the navigation pack, -1 none
        std::vector<std::uint32_t> table;
        bool found;
        int result;
    } cases[] = {
        {"navigation pack 500", 499, {1}, true, 0},
        {"over 500 packs before", 600, {1}, false, 1},
        {"first entry 0", 3, {0, 1, 1}, false, 1},
        {"no navigation pack, short file", -1, {}, false, 0},
    };
    for (const auto& c : cases) {
        VobBuilder b;
        b.Audio(100);
        // Pack 0 is audio and packs 1 to navigationAt − 1 are video, so the navigation pack lands
        // at index navigationAt. Index 499, the 500th pack, is still found; index 600 is not.
        // Without one, 49 video packs make a short file.
        for (int i = 1; i < (c.navigationAt < 0 ? 50 : c.navigationAt); ++i) {
            b.Video();
        }
        if (c.navigationAt >= 0) {
            b.Navigation(c.table);
        }
        b.Video();
        MemoryFile f{b.bytes(), {}};
        ScanResult r = ScanStreams(f.bytes.size(), f.Reader(), kNoPause);
        EXPECT_EQ(r.found, c.found) << c.name;
        EXPECT_EQ(r.result, c.result) << c.name;
    }
}

TEST(VobParser, ScanGivesUpOnAudioAfter20Megabytes) {
    // A navigation pack, then video to past 20 MB, then audio: the scan stops at 20 MB.
    std::vector<std::uint64_t> reads;
    VobBuilder nav;
    nav.Navigation({1});
    VobBuilder video;
    video.Video();
    VobBuilder audio;
    audio.Audio(100);
    // 0x1400000 is 20 × 2^20 = 20,971,520 bytes. The audio pack sits 10 packs beyond that, and the
    // file ends right after it.
    const std::uint64_t audioAt = 0x1400000 + 10 * kPack;
    // Serves any offset without a buffer: offset 0 is the navigation pack, audioAt the audio pack,
    // and every other offset a copy of the one video pack.
    auto read = [&](std::uint64_t offset, std::uint8_t* pack) {
        reads.push_back(offset);
        const Bytes& src = offset == 0         ? nav.bytes()
                           : offset == audioAt ? audio.bytes()
                                               : video.bytes();
        std::copy_n(src.begin(), kPack, pack);
        return true;
    };
    ScanResult r = ScanStreams(audioAt + kPack, read, kNoPause);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.result, 0);
    // The scan's final read is the last whole pack below 20 MB, 20,971,520 − kPack, so the audio
    // at audioAt is never reached.
    EXPECT_EQ(reads.back(), 0x1400000u - kPack);
}

TEST(VobParser, BackwardPassReadsWholePacksCountedFromTheStart) {
    VobBuilder b;
    b.Navigation({1}).Audio(1000);
    for (int i = 0; i < 300; ++i) {
        b.Video();
    }
    b.Audio(5000).Video();
    MemoryFile f{b.bytes(), {}};
    // A partial pack at the end: never read, and the packs before it still count from 0.
    f.bytes.resize(f.bytes.size() + 1000, 0xEE);
    int pauses = 0;
    ScanResult r =
        ScanStreams(f.bytes.size(), f.Reader(), [&](unsigned ms) { pauses += ms == 1 ? 1 : 0; });
    EXPECT_EQ(r.lastPts, 5000u);
    // Reading back from the end, the final video pack is the only non-audio pack before the audio
    // at 5000, and it costs one 1 ms pause.
    EXPECT_EQ(pauses, 1) << "one non-audio pack read backwards before the audio";
    for (std::uint64_t offset : f.reads) {
        EXPECT_EQ(offset % kPack, 0u);
        EXPECT_LE(offset + kPack, f.bytes.size() - 1000);
    }
    // The backward pass covers at most 256 KB: an audio PTS further back is not found.
    VobBuilder far;
    // The 200 video packs after audio 7000 make 409,600 bytes, more than 256 KB (262,144), so the
    // backward pass stops before 7000.
    far.Navigation({1}).Audio(1000).Audio(7000);
    for (int i = 0; i < 200; ++i) {
        far.Video();
    }
    MemoryFile g{far.bytes(), {}};
    r = ScanStreams(g.bytes.size(), g.Reader(), kNoPause);
    // lastPts stays at 1000, the first audio PTS, so neither pass sees 7000.
    EXPECT_EQ(r.lastPts, 1000u);
}

// StampUnit turns the PTS distance from the first PTS into 100-ns time, then applies start and
// rate. For "start and rate", 360000 ticks is 40,000,000, minus the start 20,000,000, divided by
// 2.0, gives 10,000,000. A PTS below the first stamps 0.
TEST(VobParser, StampsUnitsAgainstTheFirstPtsAndThePlayRange) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* name;
        std::uint32_t pts;
        std::uint64_t first;
        Positions positions;
        std::int64_t time;
        bool past;
    } cases[] = {
        {"at the first", 9000, 9000, {}, 0, false},
        {"below the first", 100, 9000, {}, 0, false},
        {"one second", 99000, 9000, {}, 10000000, false},
        {"start and rate",
         9000 + 360000,
         9000,
         {20000000, 0x07FFFFFFFFFFFFFF, 2.0},
         10000000,
         false},
        {"before the start",
         9000 + 90000,
         9000,
         {20000000, 0x07FFFFFFFFFFFFFF, 1.0},
         -10000000,
         false},
        {"just one second past", 9000 + 180000, 9000, {0, 10000000, 1.0}, 20000000, false},
        {"over one second past", 9000 + 180001, 9000, {0, 10000000, 1.0}, 20000111, true},
        {"stop the largest", 0xFFFFFFFFu, 0, {0, kMax, 1.0}, 477218588333, false},
        {"stop near the largest", 0xFFFFFFFFu, 0, {0, kMax - 5, 1.0}, 477218588333, false},
        {"start the smallest",
         0,
         0,
         {std::numeric_limits<std::int64_t>::min(), kMax, 0.5},
         kMax,
         false},
    };
    // past is set only beyond stop plus one second. With stop 1 s, 180000 ticks (20,000,000) is
    // not past, but 180001 ticks (20,000,111, rounded down) is. 0xFFFFFFFF ticks give
    // 477,218,588,333, and the smallest start at rate 0.5 must saturate at kMax rather than
    // overflow.
    for (const auto& c : cases) {
        UnitStamp s = StampUnit(c.pts, c.first, c.positions);
        EXPECT_EQ(s.time, c.time) << c.name;
        EXPECT_EQ(s.past, c.past) << c.name;
    }
}

// 30 s of 100 s in 1,000,000,000 bytes gives 29/100, which is 290,000,000, rounded down to 141,601
// packs of 2048, so 289,998,848. The 3 h and 6 GB cases also use start minus one second. Starts of
// 2 s or less, or a duration of 0, give 0, and starts past the end give the file's last pack
// boundary.
TEST(VobParser, SeekOffsetIsProportionalWholePacksInsideTheFile) {
    constexpr std::int64_t s = 10000000;
    constexpr std::uint64_t GB = 1ull << 30;
    const struct {
        const char* name;
        std::int64_t start;
        std::int64_t duration;
        std::uint64_t length;
        std::uint64_t offset;
    } cases[] = {
        {"start 0", 0, 100 * s, 1000000000, 0},
        {"start 2 s", 2 * s, 100 * s, 1000000000, 0},
        {"negative", -5 * s, 100 * s, 1000000000, 0},
        {"30 s of 100 s", 30 * s, 100 * s, 1000000000, 289998848},
        {"duration 0", 30 * s, 0, 1000000000, 0},
        {"3 h of 4 h in 1 GB", 3 * 3600 * s, 4 * 3600 * s, GB, (GB * 10799 / 14400) / 2048 * 2048},
        {"past the end", 500 * s, 100 * s, 1000000000, 1000000000 / 2048 * 2048},
        {"6 GB file", 50 * s, 100 * s, 6 * GB, 6 * GB * 49 / 100 / 2048 * 2048},
        {"largest start", std::numeric_limits<std::int64_t>::max(), 100 * s, 1000000000,
         1000000000 / 2048 * 2048},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SeekByteOffset(c.start, c.duration, c.length), c.offset) << c.name;
    }
    // Checks that don't depend on the table: the offset is pack-aligned and does not exceed the
    // unrounded proportion.
    EXPECT_EQ(SeekByteOffset(30 * s, 100 * s, 1000000000) % 2048, 0u);
    EXPECT_LE(SeekByteOffset(30 * s, 100 * s, 1000000000), 290000000u);
}

// Capacity 10 throughout: an exact fill, one overflow, one underrun, then a reset.
TEST(VobParser, RingWrapsCountsAndResets) {
    CPackRingBuffer ring(10);
    const std::uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::uint8_t out[8] = {};
    // Writing 6 and reading 4 leaves 5 and 6 in the ring. The next 8 bytes then bring the fill to
    // exactly 10.
    EXPECT_EQ(ring.Write(in, 6), 0);
    EXPECT_EQ(ring.Read(out, 4), 0);
    EXPECT_EQ(ring.Write(in, 8), 0); // wraps
    EXPECT_EQ(ring.Fill(), 10u);
    // A write that does not fit returns -1, counts an overflow and adds nothing. The reads below
    // return exactly the 10 bytes held before it.
    EXPECT_EQ(ring.Write(in, 1), -1);
    EXPECT_EQ(ring.Overflows(), 1u);
    // Oldest first: 5 and 6 are what is left of the first write.
    EXPECT_EQ(ring.Read(out, 2), 0);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 6);
    EXPECT_EQ(ring.Read(out, 8), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), std::vector<std::uint8_t>(in, in + 8));
    // Reading from an empty ring returns -1 and counts an underrun.
    EXPECT_EQ(ring.Read(out, 1), -1);
    EXPECT_EQ(ring.Underruns(), 1u);
    ring.Write(in, 3);
    // Reset clears the fill and both counters, even with 3 bytes pending.
    ring.Reset();
    EXPECT_EQ(ring.Fill(), 0u);
    EXPECT_EQ(ring.Overflows(), 0u);
    EXPECT_EQ(ring.Underruns(), 0u);
}

// A unit over three packs, between packs of other streams.
Bytes ThreePackFile(std::uint16_t size, std::uint32_t pts) {
    // Navigation and audio first. The 0x20 unit is then split over its three packs, with a whole
    // 0x21 unit, video, audio without a PTS, and padding between them. The builder must need
    // exactly 3 packs for it.
    VobBuilder b;
    b.Navigation({1, 1}).Audio(1000);
    VobBuilder unit;
    EXPECT_EQ(unit.Unit(0x20, pts, size), 3);
    const Bytes& u = unit.bytes();
    b.Raw(Bytes(u.begin(), u.begin() + kPack));
    b.Unit(0x21, pts, 100);
    b.Video().Raw(Bytes(u.begin() + kPack, u.begin() + 2 * kPack)).Audio(std::nullopt);
    b.Raw(Bytes(u.begin() + 2 * kPack, u.end())).Padding();
    return b.bytes();
}

TEST(VobParser, ReassemblesAUnitOverThreePacksOnce) {
    constexpr std::uint16_t kSize = 5000;
    CSubpicParser parser;
    RecordingSink sink;
    EXPECT_EQ(Feed(parser, ThreePackFile(kSize, 4500), 0x20, sink), CSubpicParser::Outcome::More);
    ASSERT_EQ(sink.units.size(), 1u);
    const Bytes& d = sink.units[0].data;
    // Delivered data is the unit followed by 2048 zero bytes: 5000 + 2048 = 7048.
    ASSERT_EQ(d.size(), kSize + 2048u);
    // The first two bytes hold the unit size big-endian: 5000 is 0x13 0x88.
    EXPECT_EQ((d[0] << 8) | d[1], kSize);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + kSize), VobBuilder::UnitContent(kSize));
    EXPECT_EQ(Bytes(d.begin() + kSize, d.end()), Bytes(2048, 0));
    EXPECT_EQ(sink.units[0].pts, 4500u);

    // The other stream's unit alone when it is selected; none without a selection.
    CSubpicParser other;
    RecordingSink sink21;
    // Each selection gets a fresh parser, since parser state carries over between chunks.
    Feed(other, ThreePackFile(kSize, 4500), 0x21, sink21);
    ASSERT_EQ(sink21.units.size(), 1u);
    EXPECT_EQ(sink21.units[0].data.size(), 100u + 2048u);
    CSubpicParser none;
    RecordingSink sinkNone;
    // With selection 0 nothing is delivered and the outcome is NoStream.
    EXPECT_EQ(Feed(none, ThreePackFile(kSize, 4500), 0, sinkNone),
              CSubpicParser::Outcome::NoStream);
    EXPECT_TRUE(sinkNone.units.empty());
}

TEST(VobParser, ChunksOfAnySizeGiveTheSameUnits) {
    VobBuilder b;
    b.Navigation({1});
    for (int i = 0; i < 40; ++i) {
        // 40 units of 3000 + 97·i bytes (3000 to 6783), each followed by a video pack.
        b.Unit(0x20, 1000 + 90 * i, static_cast<std::uint16_t>(3000 + 97 * i));
        b.Video();
    }
    const Bytes file = b.bytes();
    // Chunks that leave part of a pack in the ring before a whole 64 KB chunk arrives.
    for (const std::vector<std::size_t>& sizes : std::vector<std::vector<std::size_t>>{
             {kChunkSize}, {3000, kChunkSize}, {1, kChunkSize}, {2047, kChunkSize}, {777}}) {
        CSubpicParser parser;
        RecordingSink sink;
        Feed(parser, file, 0x20, sink, sizes);
        ASSERT_EQ(sink.units.size(), 40u) << "first chunk " << sizes[0];
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(sink.units[static_cast<std::size_t>(i)].data.size(), 3000u + 97u * i + 2048u);
        }
        // The ring must never overflow, even while it holds part of a pack when a full-size chunk
        // arrives.
        EXPECT_EQ(parser.Ring().Overflows(), 0u) << "first chunk " << sizes[0];
    }
}

TEST(VobParser, AnUnfinishedUnitIsDroppedWhenTheNextStarts) {
    VobBuilder unit;
    unit.Unit(0x20, 100, 5000);
    VobBuilder b;
    // The first unit loses its last pack; a pack without PTS with nothing being collected adds
    // nothing.
    b.SubpicturePack(0x20, std::nullopt, Bytes(500, 9), std::nullopt, 0);
    // Takes only the first two of the unit's three packs, so the 5000-byte unit never completes.
    b.Raw(Bytes(unit.bytes().begin(), unit.bytes().begin() + 2 * kPack));
    b.Unit(0x20, 200, 300);
    CSubpicParser parser;
    RecordingSink sink;
    Feed(parser, b.bytes(), 0x20, sink);
    // Only the unit at PTS 200 comes out. The incomplete one is discarded when 200 starts, not
    // merged into it.
    ASSERT_EQ(sink.units.size(), 1u);
    EXPECT_EQ(sink.units[0].pts, 200u);
    EXPECT_EQ(sink.units[0].data.size(), 300u + 2048u);
    EXPECT_EQ(Bytes(sink.units[0].data.begin(), sink.units[0].data.begin() + 300),
              VobBuilder::UnitContent(300));
}

// Header bytes of a pack whose PTS flag is clear are no time stamp: the unit keeps the PTS of
// its first pack.
TEST(VobParser, OnlyAPackWithThePtsFlagSetsTheUnitsTime) {
    const Bytes unit = VobBuilder::UnitContent(3000);
    VobBuilder b;
    b.SubpicturePack(0x20, 4500, unit);
    // The continuation has five header bytes without the flag, filled with stray values.
    Bytes rest(unit.begin() + 2019, unit.end());
    b.SubpicturePack(0x20, std::nullopt, rest, std::nullopt, 5);
    Bytes file = b.bytes();
    // Bytes 23..27 of the second pack, where ReadPts reads a time, are set to 0x77, yet the PTS
    // must stay 4500.
    std::fill(file.begin() + kPack + 23, file.begin() + kPack + 28, 0x77);
    CSubpicParser parser;
    RecordingSink sink;
    Feed(parser, file, 0x20, sink);
    ASSERT_EQ(sink.units.size(), 1u);
    EXPECT_EQ(sink.units[0].pts, 4500u);
    EXPECT_EQ(Bytes(sink.units[0].data.begin(), sink.units[0].data.begin() + 3000),
              VobBuilder::UnitContent(3000));
}

TEST(VobParser, AFlushResetsTheRing) {
    VobBuilder b;
    b.Unit(0x20, 100, 300);
    CSubpicParser parser;
    RecordingSink sink;
    // Half a pack, then a flush: the half is gone, the next whole pack parses from its start.
    parser.HandleChunk(b.bytes().data(), 1000, 0x20, sink);
    // The 1000 bytes wait in the ring for the rest of their pack.
    EXPECT_EQ(parser.Ring().Fill(), 1000u);
    parser.ResetRing();
    EXPECT_EQ(parser.Ring().Fill(), 0u);
    // After the reset, feeding from the file's start gives the unit exactly once, without the
    // stale half.
    Feed(parser, b.bytes(), 0x20, sink);
    ASSERT_EQ(sink.units.size(), 1u);
    EXPECT_EQ(sink.units[0].pts, 100u);
}

TEST(VobParser, PastTheStopEndsTheChunk) {
    VobBuilder b;
    b.Unit(0x20, 100, 300);
    b.Unit(0x20, 200, 300);
    b.Unit(0x20, 300, 300);
    CSubpicParser parser;
    RecordingSink sink;
    // The unit at 100 returns false and the one at 200 returns true, so Feed stops and the unit at
    // 300 is never handled.
    sink.pastFrom = 200;
    EXPECT_EQ(Feed(parser, b.bytes(), 0x20, sink), CSubpicParser::Outcome::Past);
    EXPECT_EQ(sink.units.size(), 2u) << "the unit past the stop goes out, nothing after it";
}

// Damaged input: every copy stays inside the pack and the unit buffer (AddressSanitizer
// watches), and damaged units are dropped, not delivered.
TEST(VobParser, DamagedPacksAreHandledSafely) {
    const Bytes body = VobBuilder::UnitContent(1500);
    struct Case {
        const char* name;
        std::function<void(VobBuilder&)> build;
        std::vector<std::size_t> sizes; // delivered unit sizes (without the 2048 zeros)
    };
    // Each case follows one navigation pack, and an empty list means no unit may come out. A PES
    // length of 0xFFFF must still deliver the whole 1500-byte unit.
    const Case cases[] = {
        {"PES length shorter than its header",
         [&](VobBuilder& b) { b.SubpicturePack(0x20, 100, body, std::uint16_t{3}); },
         {}},
        {"PES length 0",
         [&](VobBuilder& b) { b.SubpicturePack(0x20, 100, body, std::uint16_t{0}); },
         {}},
        {"PES length cuts the unit, the rest never comes",
         [&](VobBuilder& b) { b.SubpicturePack(0x20, 100, body, std::uint16_t{500}); },
         {}},
        {"PES length larger than the pack",
         [&](VobBuilder& b) { b.SubpicturePack(0x20, 100, body, std::uint16_t{0xFFFF}); },
         {1500}},
        {"unit size 0",
         [&](VobBuilder& b) {
             // The first two bytes announce 0 here and 1 below. Deliveries of 0 and 1 bytes are
             // expected despite the bytes 7, 7 after them.
             b.SubpicturePack(0x20, 100, {0, 0, 7, 7});
         },
         {0}},
        {"unit size 1",
         [&](VobBuilder& b) {
             b.SubpicturePack(0x20, 100, {0, 1, 7, 7});
         },
         {1}},
        {"unit size 65535",
         [&](VobBuilder& b) {
             Bytes big = VobBuilder::UnitContent(65535);
             // UnitBytes spreads the largest size a 16-bit field can announce over as many packs
             // as it needs, and all 65535 bytes must arrive.
             b.UnitBytes(0x20, 100, big);
         },
         {65535}},
        {"unit size 65535 announced, packs missing",
         [&](VobBuilder& b) {
             // 0xFFFF is announced but only about 3000 more bytes follow, so the unit never
             // completes and nothing is delivered.
             b.SubpicturePack(0x20, 100, {0xFF, 0xFF, 1, 2, 3});
             b.SubpicturePack(0x20, std::nullopt, Bytes(3000, 4), std::nullopt, 0);
         },
         {}},
        {"header length 255 with PTS",
         [&](VobBuilder& b) {
             b.SubpicturePack(0x20, 100, {0, 8, 1, 2, 3, 4, 5, 6}, {}, 255);
         },
         {8}},
        {"header length 255, continuation",
         [&](VobBuilder& b) {
             Bytes first(3002, 1);
             // 0x10 0x00 announces 0x1000 = 4096 bytes, fewer than the packs carry. Exactly 4096
             // are expected, delivered once.
             first[0] = 0x10;
             first[1] = 0x00;
             b.SubpicturePack(0x20, 100, first);
             b.SubpicturePack(0x20, std::nullopt, Bytes(3000, 2), std::nullopt, 255);
             b.SubpicturePack(0x20, std::nullopt, Bytes(3000, 3), std::nullopt, 255);
         },
         {0x1000}},
        {"PTS flag with header length 1",
         [&](VobBuilder& b) {
             // The PTS flag is set but the header length is only 1. The 3-byte unit must still
             // come out.
             b.SubpicturePack(0x20, 100, {0, 3, 9}, {}, 1);
         },
         {3}},
        {"truncated last pack",
         [&](VobBuilder& b) {
             VobBuilder u;
             u.Unit(0x20, 100, 3000);
             // Cutting the last 100 bytes leaves a partial final pack, which never completes the
             // unit.
             b.Raw(Bytes(u.bytes().begin(), u.bytes().end() - 100));
         },
         {}},
        {"navigation pack at the end",
         [&](VobBuilder& b) {
             b.Unit(0x20, 100, 50);
             // A navigation pack after the unit does not stop the 50-byte unit from being
             // delivered.
             b.Navigation({1, 2, 3});
         },
         {50}},
        {"a lone start code at the end",
         [&](VobBuilder& b) {
             // Five bytes, less than a pack, that must yield nothing.
             b.Raw({0x00, 0x00, 0x01, 0xBA, 0x44});
         },
         {}},
    };
    for (const auto& c : cases) {
        VobBuilder b;
        b.Navigation({1});
        c.build(b);
        CSubpicParser parser;
        RecordingSink sink;
        Feed(parser, b.bytes(), 0x20, sink);
        std::vector<std::size_t> sizes;
        for (const auto& u : sink.units) {
            // Every delivery must end in 2048 zero bytes. They are checked, then left out of the
            // sizes compared.
            sizes.push_back(u.data.size() - 2048);
            EXPECT_EQ(Bytes(u.data.end() - 2048, u.data.end()), Bytes(2048, 0)) << c.name;
        }
        EXPECT_EQ(sizes, c.sizes) << c.name;
    }
}

} // namespace
} // namespace dvdtest
