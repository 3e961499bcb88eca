// The bit reader, the start-code search, the reading of one MPEG-2 format block, the probe over a
// demultiplexer's pins, and the subtype names.
#include "media/ChromaProbe.h"
#include "Fakes.h"

#include "dshow/base/guidnames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace mediatest;

namespace {

// A sequence header (00 00 01 B3 and eight bytes) followed, when chroma >= 0, by a sequence
// extension with that chroma_format.
std::vector<BYTE> Sequence(int chroma) {
    std::vector<BYTE> s = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0xFF, 0xFF, 0xE0, 0x18};
    // A negative chroma leaves the twelve-byte sequence header alone. The tests use that for a
    // header that has no extension.
    if (chroma >= 0) {
        // Extension id 1, escape 0, profile 4 | level 8, progressive 0, chroma, ...
        const BYTE second = static_cast<BYTE>(0x80 | ((chroma & 3) << 1));
        // chroma lands in bits 2 and 1 of the second extension byte, under its set top bit. Only
        // its low two bits are kept, so chroma 2 gives 0x80 | (2 << 1) = 0x84 and chroma 3 gives
        // 0x86.
        for (int b : {0x00, 0x00, 0x01, 0xB5, 0x14, int{second}, 0x00, 0x01, 0x00, 0x00}) {
            s.push_back(static_cast<BYTE>(b));
        }
    }
    return s;
}

// A format block exactly as long as it says, so that reading past it is caught.
std::vector<BYTE> Block(const std::vector<BYTE>& sequence, DWORD announced) {
    // The block ends exactly at the last header byte, so its size is offsetof(dwSequenceHeader)
    // plus the bytes copied. The zero fill leaves every other MPEG2VIDEOINFO field at 0.
    std::vector<BYTE> block(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sequence.size(), 0);
    // cbSequenceHeader gets the announced length, which may differ from the bytes actually
    // present. The tests use this to claim more than the block holds.
    std::memcpy(block.data() + offsetof(MPEG2VIDEOINFO, cbSequenceHeader), &announced,
                sizeof(announced));
    // An empty sequence copies nothing, so data() of an empty vector is never used.
    if (!sequence.empty()) {
        std::memcpy(block.data() + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), sequence.data(),
                    sequence.size());
    }
    return block;
}
std::vector<BYTE> Block(const std::vector<BYTE>& sequence) {
    // The announced length equals the bytes supplied.
    return Block(sequence, static_cast<DWORD>(sequence.size()));
}

TEST(BitReaderTest, ReadsEveryWidthMostSignificantFirst) {
    const BYTE data[] = {0xA5, 0x3C, 0xFF, 0x01};
    // Each width n from 1 to 32 must return the top n bits of the four bytes read as one
    // most-significant-first word. For example, n = 12 gives 0xA53 and n = 32 gives 0xA53CFF01. A
    // fresh reader for each width makes every read start at bit 0.
    for (int n = 1; n <= 32; ++n) {
        CBitReader reader;
        reader.Attach(data, sizeof(data));
        EXPECT_EQ(reader.ReadBits(n), static_cast<std::uint32_t>(0xA53CFF01ull >> (32 - n)))
            << n << " bits";
    }
}

TEST(BitReaderTest, ByteBoundariesPeekAlignPositionAndEnd) {
    const BYTE data[] = {0xA5, 0x3C, 0xFF, 0x01};
    CBitReader reader;
    reader.Attach(data, sizeof(data));
    EXPECT_EQ(reader.GetBytePosition(), 0u);
    EXPECT_EQ(reader.ReadBits(4), 0xAu);
    EXPECT_EQ(reader.GetBytePosition(), 1u) << "a partly read byte counts as consumed";
    // The 8 bits straddle two bytes: the low nibble 5 of 0xA5, then the high nibble 3 of 0x3C.
    EXPECT_EQ(reader.ReadBits(8), 0x53u) << "across the byte boundary";
    EXPECT_EQ(reader.ReadBits(4, true), 0xCu) << "peek";
    EXPECT_EQ(reader.ReadBits(4, true), 0xCu) << "a peek consumes nothing";
    EXPECT_EQ(reader.GetBytePosition(), 2u);
    // One bit of the low nibble of 0x3C leaves the reader mid-byte. Aligning skips the remaining
    // three bits, and the byte position stays 2 because the partial byte was already counted.
    reader.ReadBits(1);
    reader.AlignToByte();
    EXPECT_EQ(reader.GetBytePosition(), 2u);
    EXPECT_EQ(reader.ReadBits(8), 0xFFu) << "aligned to the next whole byte";
    // Only 8 bits remain at bit 24, so a 16-bit read returns 0 and the reader stays at bit 24.
    EXPECT_EQ(reader.ReadBits(16), 0u) << "the data ends first";
    EXPECT_EQ(reader.ReadBits(8), 0x01u) << "a read that ran out consumed nothing";
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.ReadBits(1), 0u);

    CBitReader empty;
    // A null pointer with a nonzero size behaves as no data: reads give 0 and the reader is at its
    // end.
    empty.Attach(nullptr, 10);
    EXPECT_EQ(empty.ReadBits(8), 0u);
    EXPECT_TRUE(empty.AtEnd());
}

TEST(StartCodeTest, FoundAtItsLimitNotPastIt) {
    // The limit counts the bytes read during the search, the code byte included. From the start,
    // 00 00 01 B3 puts the code in the 4th byte, so a limit of 4 just suffices and leaves the
    // reader at byte 4.
    const BYTE data[] = {0x00, 0x00, 0x01, 0xB3, 0x12, 0x00, 0x00, 0x01, 0xB5, 0x00};
    {
        CBitReader reader;
        reader.Attach(data, sizeof(data));
        std::uint32_t code = 0;
        EXPECT_EQ(FindNextStartCode(reader, &code, 4), 1) << "the code is the 4th byte read";
        EXPECT_EQ(code, 0xB3u);
        EXPECT_EQ(reader.GetBytePosition(), 4u);
        // From byte 4, the bytes 12 00 00 01 B5 put the code fifth, one past the limit.
        EXPECT_EQ(FindNextStartCode(reader, &code, 4), 0) << "the next code lies 5 bytes on";
        // Re-attaching restarts at bit 0, and skipping 32 bits puts the reader just after B3 for
        // the limit-5 search.
        reader.Attach(data, sizeof(data));
        reader.ReadBits(32);
        EXPECT_EQ(FindNextStartCode(reader, &code, 5), 1);
        EXPECT_EQ(code, 0xB5u);
    }
    {
        CBitReader reader;
        reader.Attach(data, sizeof(data));
        std::uint32_t code = 0;
        // With a limit of 3, the search stops at the 01 and never reads the code byte.
        EXPECT_EQ(FindNextStartCode(reader, &code, 3), 0);
    }
    {
        // A prefix at the very end has no code byte after it: nothing is made up past the data.
        const BYTE tail[] = {0x12, 0x00, 0x00, 0x01};
        CBitReader reader;
        reader.Attach(tail, sizeof(tail));
        // code starts at 0x55, so any write on failure would show.
        std::uint32_t code = 0x55;
        EXPECT_EQ(FindNextStartCode(reader, &code, 100), 0);
        EXPECT_EQ(code, 0x55u);
    }
    {
        // The search starts at the next whole byte.
        const BYTE shifted[] = {0xFF, 0x00, 0x00, 0x01, 0xB8};
        CBitReader reader;
        reader.Attach(shifted, sizeof(shifted));
        // Three bits read leave the reader inside 0xFF. The search begins at byte 1, where 00 00
        // 01 B8 fits within a limit of 4.
        reader.ReadBits(3);
        std::uint32_t code = 0;
        EXPECT_EQ(FindNextStartCode(reader, &code, 4), 1);
        EXPECT_EQ(code, 0xB8u);
    }
}

// Each row gives a block, the expected HRESULT, and the expected chroma_format. The chroma is
// compared only when the HRESULT is S_OK.
struct BlockCase {
    const char* what;
    std::vector<BYTE> block;
    HRESULT hr;
    int chroma; // when hr is S_OK
};

TEST(ChromaBlockTest, ReadsTheSequenceExtension) {
    std::vector<BYTE> noPrefix = Sequence(2);
    // Turning the third byte from 01 into 02 breaks the 00 00 01 prefix. That case is rejected
    // with VFW_E_TYPE_NOT_ACCEPTED, not S_FALSE.
    noPrefix[2] = 0x02;
    std::vector<BYTE> sequence = Sequence(2);
    // S_FALSE covers blocks that are too short, that announce more than they hold, or that lack an
    // extension. In the last case the bits missing after B5 read as 0, so chroma 0 comes back with
    // S_OK.
    std::vector<BlockCase> cases = {
        {"no sequence header", Block({}), S_FALSE, 0},
        {"B3 then B5 with 4:2:0", Block(Sequence(1)), S_OK, 1},
        {"B3 then B5 with 4:2:2", Block(Sequence(2)), S_OK, 2},
        {"B3 then B5 with 4:4:4", Block(Sequence(3)), S_OK, 3},
        {"a sequence header without extension", Block(Sequence(-1)), S_FALSE, 0},
        {"00 00 02 at the start", Block(noPrefix), VFW_E_TYPE_NOT_ACCEPTED, 0},
        {"two bytes: no prefix test", Block({0x00, 0x00}), S_FALSE, 0},
        {"more header bytes announced than the block has",
         Block(sequence, static_cast<DWORD>(sequence.size() + 1)), S_FALSE, 0},
        {"an announced length near 4 GB", Block(sequence, 0xFFFFFFF0u), S_FALSE, 0},
        {"shorter than an MPEG2VIDEOINFO", std::vector<BYTE>(100, 0), S_FALSE, 0},
        {"the extension cut short: its bits read as 0",
         Block({0x00, 0x00, 0x01, 0xB3, 0x00, 0x00, 0x01, 0xB5, 0x14}), S_OK, 0},
    };
    for (const BlockCase& c : cases) {
        // chroma starts at -1, so a write on a result other than S_OK is detected.
        int chroma = -1;
        EXPECT_EQ(ReadChromaFormatBlock(c.block.data(), c.block.size(), &chroma), c.hr) << c.what;
        if (c.hr == S_OK) {
            EXPECT_EQ(chroma, c.chroma) << c.what;
        } else {
            EXPECT_EQ(chroma, -1) << c.what << ": nothing written";
        }
    }
}

TEST(ChromaBlockTest, AnnouncedHeaderIsReadOnlyWithinTheBlock) {
    // The block ends after the sequence header; it announces the extension that would follow.
    std::vector<BYTE> full = Sequence(2);
    // The first 12 bytes are the sequence header. The 10 extension bytes are cut off, while the
    // block still announces all 22.
    std::vector<BYTE> cut(full.begin(), full.begin() + 12);
    std::vector<BYTE> block = Block(cut, static_cast<DWORD>(full.size()));
    int chroma = -1;
    EXPECT_EQ(ReadChromaFormatBlock(block.data(), block.size(), &chroma), S_FALSE);
    EXPECT_EQ(chroma, -1);
}

// A demultiplexer's outputs, each offering the types given.
PinFilter* Demux(std::vector<std::vector<CMediaType>> outputs) {
    // Pins are named Out 0, Out 1 and so on in the order given, and they keep PinDesc's default
    // direction.
    std::vector<PinDesc> pins;
    int n = 0;
    for (auto& types : outputs) {
        PinDesc desc;
        desc.name = L"Out " + std::to_wstring(n++);
        desc.types = std::move(types);
        pins.push_back(std::move(desc));
    }
    // The caller owns the returned filter and releases it, as every test here does.
    return PinFilter::Create(std::move(pins));
}

TEST(ChromaProbeTest, LaterPinsOverwriteAndABadHeaderEndsTheProbe) {
    std::vector<BYTE> bad = Sequence(2);
    // As in the block test, 02 in place of 01 spoils the start-code prefix.
    bad[2] = 0x02;
    struct Case {
        const char* what;
        std::vector<std::vector<CMediaType>> outputs;
        int result;
    } cases[] = {
        {"no pins", {}, 0},
        {"4:2:2", {{Mpeg2VideoType(Sequence(2))}}, 2},
        {"a later pin overwrites",
         {{Mpeg2VideoType(Sequence(1))}, {Mpeg2VideoType(Sequence(3))}},
         3},
        {"a pin without extension keeps the result",
         {{Mpeg2VideoType(Sequence(2))}, {Mpeg2VideoType(Sequence(-1))}},
         2},
        {"a bad prefix though a later pin matches",
         {{Mpeg2VideoType(bad)}, {Mpeg2VideoType(Sequence(2))}},
         VFW_E_TYPE_NOT_ACCEPTED},
        {"audio types are skipped",
         {{SimpleType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM), Mpeg2VideoType(Sequence(2))}},
         2},
        {"only the first video type counts",
         {{SimpleType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2), Mpeg2VideoType(Sequence(2))}},
         0},
    };
    for (Case& c : cases) {
        // c.outputs is moved out, so each case row is used only once.
        PinFilter* demux = Demux(std::move(c.outputs));
        // The rows show the result is the last chroma_format found over the pins, or 0 if none is
        // found. A bad header's HRESULT ends the probe at once, whatever later pins hold.
        EXPECT_EQ(ProbeChromaFormat(demux->filter()), c.result) << c.what;
        demux->Release();
    }
    // Every filter and pin from every case must be gone after its release.
    EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
}

TEST(ChromaProbeTest, OnlyFreeOutputsAreRead) {
    PinDesc in;
    in.name = L"In";
    in.dir = PINDIR_INPUT;
    in.types = {Mpeg2VideoType(Sequence(2))};
    // The only pin is an input carrying a valid 4:2:2 type, yet the probe returns 0.
    PinFilter* filter = PinFilter::Create({in});
    EXPECT_EQ(ProbeChromaFormat(filter->filter()), 0) << "inputs are not looked at";
    filter->Release();
}

TEST(SubtypeNameTest, NamesFromTheListOrTheGuid) {
    EXPECT_EQ(GetSubtypeName(MEDIASUBTYPE_YUY2), "YUY2");
    EXPECT_EQ(GetSubtypeName(MEDIASUBTYPE_MPEG2_VIDEO), "MPEG2_VIDEO");
    EXPECT_EQ(GetSubtypeName(GUID_NULL), "Any type");
    // Only the subtype prefix is dropped, so GUIDs of other kinds keep their full name.
    EXPECT_EQ(GetSubtypeName(FORMAT_VideoInfo), "FORMAT_VideoInfo") << "no subtype prefix";
    EXPECT_EQ(GetSubtypeName(MEDIATYPE_Audio), "MEDIATYPE_Audio");
    const GUID unknown = {
        0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    // A GUID missing from the list is printed in braces as uppercase hexadecimal, grouped
    // 8-4-4-4-12. GuidNames itself answers such a GUID with fixed text.
    EXPECT_EQ(GetSubtypeName(unknown), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");
    EXPECT_STREQ(GuidNames[unknown], "Unknown GUID Name");
}

TEST(SubtypeNameTest, TheListKnowsTheStandInsSubtypes) {
    // The list spells these out by value, below the filters' library: they must agree.
    EXPECT_EQ(GetSubtypeName(MEDIASUBTYPE_MP4), "MP4");
    EXPECT_EQ(GetSubtypeName(MEDIASUBTYPE_DOLBY_DDPLUS), "DOLBY_DDPLUS");
    EXPECT_EQ(GetSubtypeName(MEDIASUBTYPE_DTS), "DTS");
    // FOURCC subtypes built at run time must resolve to the same list entries.
    EXPECT_EQ(GetSubtypeName(FOURCCMap(MAKEFOURCC('H', '2', '6', '4'))), "H264");
    EXPECT_EQ(GetSubtypeName(FOURCCMap(MAKEFOURCC('W', 'V', 'C', '1'))), "WVC1");
    EXPECT_EQ(GetSubtypeName(FOURCCMap(0x161)), "WMAUDIO2");
    EXPECT_EQ(GetSubtypeName(FOURCCMap(MAKEFOURCC('C', 'O', 'O', 'K'))), "COOK");
}

} // namespace
