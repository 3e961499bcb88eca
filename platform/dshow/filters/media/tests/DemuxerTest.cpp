#include "dsmedia/Demuxer.h"

#include "TestMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

namespace dsmedia {
namespace {

using dstest::Media;

std::unique_ptr<Demuxer> OpenFile(const std::string& path, std::vector<Container> accepted = {},
                                  std::string* error = nullptr) {
    auto source = FileByteSource::Open(path);
    if (!source) {
        return nullptr;
    }
    return Demuxer::Open(source, accepted, error);
}

const StreamInfo* First(const Demuxer& d, StreamKind kind) {
    for (const auto& s : d.streams()) {
        if (s.kind == kind) {
            return &s;
        }
    }
    return nullptr;
}

struct Counts {
    std::map<int, int> packets;
    std::map<int, std::vector<std::int64_t>> starts;
};

Counts ReadAll(Demuxer& d) {
    Counts c;
    Packet p;
    ReadResult r;
    while ((r = d.Read(p)) == ReadResult::Packet) {
        ++c.packets[p.stream];
        c.starts[p.stream].push_back(p.start);
    }
    EXPECT_EQ(r, ReadResult::EndOfStream);
    return c;
}

// Every container the filters read: its family, what its first video and audio streams are,
// and that all pictures come out with presentation times one frame apart, the first at 0. The
// sound's priming lead (MPEG audio, AAC, Windows Media audio) puts the audio's first packet
// before the first picture in most of them: time zero is the picture's all the same.
TEST(Demuxer, DescribesAndReadsEveryContainer) {
    dstest::TestMedia media;
    struct Case {
        Media media;
        Container container;
        Codec video;
        Codec audio;
        int audioStreams;
        const char* videoTag = nullptr; // the FOURCC a tagless codec is offered under
        const char* audioTag = nullptr; // the container's audio tag
    };
    const Case cases[] = {
        {Media::Vob, Container::MpegProgram, Codec::Mpeg2Video, Codec::Mp2, 2},
        {Media::MpegSystem, Container::MpegProgram, Codec::Mpeg1Video, Codec::Mp2, 1},
        {Media::VideoCd, Container::MpegProgram, Codec::Mpeg1Video, Codec::Mp2, 1},
        {Media::MpegVideo, Container::MpegVideoEs, Codec::Mpeg1Video, Codec::Unknown, 0},
        {Media::TsH264, Container::MpegTransport, Codec::H264, Codec::Mp2, 1},
        {Media::TsMpeg2, Container::MpegTransport, Codec::Mpeg2Video, Codec::Mp2, 1},
        {Media::Avi, Container::Avi, Codec::Mpeg4, Codec::PcmS16le, 1},
        {Media::DvAvi, Container::Avi, Codec::DvVideo, Codec::PcmS16le, 1},
        {Media::Mp4, Container::Mp4, Codec::H264, Codec::Aac, 1},
        {Media::Mkv, Container::Matroska, Codec::H264, Codec::Aac, 1},
        {Media::Flv, Container::Flv, Codec::Flv1, Codec::Mp3, 1},
        {Media::Wmv, Container::Asf, Codec::Wmv2, Codec::Wmav2, 1},
        {Media::Rm20, Container::RealMedia, Codec::Rv20, Codec::Ra144, 1},
        {Media::Mxf, Container::Mxf, Codec::Mpeg2Video, Codec::PcmS16le, 1},
        // Its MP3 priming moved the pictures a fraction of a frame: an empty chunk follows the
        // first.
        {Media::AviMp3, Container::Avi, Codec::Mpeg4, Codec::Mp3, 1},
        {Media::WebmVp8, Container::Matroska, Codec::Unknown, Codec::Vorbis, 1, "VP80"},
        {Media::MkvVp9, Container::Matroska, Codec::Unknown, Codec::Opus, 1, "VP90"},
        {Media::MkvAv1, Container::Matroska, Codec::Unknown, Codec::Opus, 1, "AV01"},
        {Media::RmAc3, Container::RealMedia, Codec::Rv20, Codec::Ac3, 1, nullptr, "dnet"},
        {Media::RmAac, Container::RealMedia, Codec::Rv20, Codec::Aac, 1, nullptr, "raac"},
        {Media::RmHeAac, Container::RealMedia, Codec::Rv20, Codec::Aac, 1, nullptr, "racp"},
    };
    auto tag = [](const char* text) {
        return text == nullptr ? 0u
                               : static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
                                     static_cast<std::uint32_t>(text[1]) << 8 |
                                     static_cast<std::uint32_t>(text[2]) << 16 |
                                     static_cast<std::uint32_t>(text[3]) << 24;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "media " << static_cast<int>(c.media));
        std::string path = media.Make(c.media);
        ASSERT_FALSE(path.empty()) << media.lastError();
        std::string error;
        auto d = OpenFile(path, {}, &error);
        ASSERT_TRUE(d) << error;
        EXPECT_EQ(d->container(), c.container);
        const StreamInfo* v = First(*d, StreamKind::Video);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->codec, c.video);
        if (c.videoTag != nullptr) {
            EXPECT_EQ(v->fourcc, tag(c.videoTag));
        }
        if (c.media != Media::DvAvi) {
            EXPECT_EQ(v->width, dstest::kWidth);
            EXPECT_EQ(v->height, dstest::kHeight);
        }
        EXPECT_EQ(v->avgTimePerFrame, dstest::kFrameTime);
        EXPECT_NEAR(static_cast<double>(d->duration()), 1e7, 1.5e6);
        int audio = static_cast<int>(
            std::count_if(d->streams().begin(), d->streams().end(),
                          [](const StreamInfo& s) { return s.kind == StreamKind::Audio; }));
        EXPECT_EQ(audio, c.audioStreams);
        if (const StreamInfo* a = First(*d, StreamKind::Audio)) {
            EXPECT_EQ(a->codec, c.audio);
            if (c.audioTag != nullptr) {
                EXPECT_EQ(a->fourcc, tag(c.audioTag));
            }
            EXPECT_GT(a->sampleRate, 0);
            EXPECT_GT(a->channels, 0);
        }
        Counts counts = ReadAll(*d);
        EXPECT_EQ(counts.packets[v->index], dstest::kFrames);
        auto starts = counts.starts[v->index];
        ASSERT_FALSE(starts.empty());
        ASSERT_TRUE(std::none_of(starts.begin(), starts.end(),
                                 [](std::int64_t t) { return t == kNoTime; }));
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(starts.front(), 0);
        for (std::size_t i = 1; i < starts.size(); ++i) {
            EXPECT_NEAR(static_cast<double>(starts[i] - starts[i - 1]), dstest::kFrameTime, 1e4)
                << "picture " << i;
        }
    }
}

// An AVI places a picture by its chunk's place in the stream, and its sound from the start of
// the file. An MP3 priming of less than a frame moves the pictures a fraction of a frame later
// and rounding leaves one empty chunk after the first: that one is not counted. Any other gap
// is a picture the file holds: the pictures after it come at the file's times. Either way the
// sound runs from 0 at the file's times, so each picture keeps its sound.
TEST(Demuxer, AviPicturesAfterAGapComeAtTheFilesTimes) {
    dstest::TestMedia media;
    // The clip with its first picture held `hold` seconds longer.
    auto held = [&](const std::string& name, const std::string& hold, const std::string& audio) {
        const std::string size =
            std::to_string(dstest::kWidth) + "x" + std::to_string(dstest::kHeight);
        return media.Shared(name, {"-f",    "lavfi",
                                   "-i",    "testsrc=size=" + size + ":rate=25:duration=1",
                                   "-f",    "lavfi",
                                   "-i",    "sine=frequency=440:sample_rate=48000:duration=1",
                                   "-vf",   "setpts='if(eq(N,0),PTS,PTS+" + hold + "/TB)'",
                                   "-g",    "10",
                                   "-c:v",  "mpeg4",
                                   "-vtag", "XVID",
                                   "-c:a",  audio,
                                   "-f",    "avi"});
    };
    struct Case {
        const char* what;
        std::string path;
        int second; // the frame the second picture comes at; the later ones follow it
    };
    const Case cases[] = {
        // Chunks 0, 2, 3, ...: the MP3 priming's empty chunk.
        {"MP3 priming", media.Make(Media::AviMp3), 1},
        // Chunks 0, 13, 14, ...: the filter's hold of 440 ms and the priming's chunk, as FFmpeg
        // reads the file (0, 520, 560 ms).
        {"held picture, MP3", held("held-mp3.avi", "0.44", "libmp3lame"), 13},
        // Chunks 0, 2, 3, ...: one empty chunk, but sound without a priming; a held picture.
        {"held picture, PCM", held("held-pcm.avi", "0.04", "pcm_s16le"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.path.empty()) << media.lastError();
        std::string error;
        auto d = OpenFile(c.path, {Container::Avi}, &error);
        ASSERT_TRUE(d) << error;
        const StreamInfo* v = First(*d, StreamKind::Video);
        const StreamInfo* a = First(*d, StreamKind::Audio);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(a, nullptr);
        std::vector<std::int64_t> pictures;
        std::vector<Packet> sound;
        Packet p;
        while (d->Read(p) == ReadResult::Packet) {
            if (p.stream == v->index) {
                pictures.push_back(p.start);
            } else if (p.stream == a->index) {
                sound.push_back(p);
            }
        }
        std::vector<std::int64_t> expected = {0};
        for (int i = 1; i < dstest::kFrames; ++i) {
            expected.push_back((c.second + i - 1) * dstest::kFrameTime);
        }
        EXPECT_EQ(pictures, expected);
        // The sound from 0, each packet where the one before ends.
        ASSERT_FALSE(sound.empty());
        EXPECT_EQ(sound.front().start, 0);
        for (std::size_t i = 1; i < sound.size(); ++i) {
            ASSERT_NE(sound[i - 1].stop, kNoTime) << "sound packet " << i - 1;
            EXPECT_NEAR(static_cast<double>(sound[i].start), static_cast<double>(sound[i - 1].stop),
                        1)
                << "sound packet " << i;
        }
    }
}

// What the MPEG pins are made of: the sequence header with its extension, the stream ids that
// tell the audio streams apart, the subpicture stream, the chroma format.
TEST(Demuxer, DescribesMpegStreams) {
    dstest::TestMedia media;
    auto vob = OpenFile(media.Make(Media::VobSubpicture));
    ASSERT_TRUE(vob);
    const StreamInfo* v = First(*vob, StreamKind::Video);
    ASSERT_NE(v, nullptr);
    ASSERT_GE(v->sequenceHeader.size(), 12u);
    EXPECT_EQ(std::vector<std::uint8_t>(v->sequenceHeader.begin(), v->sequenceHeader.begin() + 4),
              (std::vector<std::uint8_t>{0, 0, 1, 0xB3}));
    const std::uint8_t extension[] = {0, 0, 1, 0xB5};
    auto ext = std::search(v->sequenceHeader.begin(), v->sequenceHeader.end(),
                           std::begin(extension), std::end(extension));
    ASSERT_NE(ext, v->sequenceHeader.end()) << "no sequence extension";
    EXPECT_EQ(v->chromaFormat, 1);
    EXPECT_EQ(v->streamId & 0xFF, 0xE0);

    std::vector<int> ids;
    for (const auto& s : vob->streams()) {
        if (s.kind == StreamKind::Audio) {
            ids.push_back(s.streamId & 0xFF);
        }
    }
    EXPECT_EQ(ids, (std::vector<int>{0xC0, 0x80}));
    const StreamInfo* a = First(*vob, StreamKind::Audio);
    EXPECT_EQ(a->channels, 2);
    const StreamInfo* sp = First(*vob, StreamKind::Subpicture);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->codec, Codec::DvdSubpicture);
    EXPECT_EQ(sp->streamId & 0xFF, 0x20);

    auto p422 = OpenFile(media.Make(Media::Mpeg2Program422));
    ASSERT_TRUE(p422);
    const StreamInfo* v422 = First(*p422, StreamKind::Video);
    ASSERT_NE(v422, nullptr);
    EXPECT_EQ(v422->chromaFormat, 2);
    // chroma_format: the two bits after profile, level and the progressive flag.
    auto e = std::search(v422->sequenceHeader.begin(), v422->sequenceHeader.end(),
                         std::begin(extension), std::end(extension));
    ASSERT_LT(e + 6, v422->sequenceHeader.end());
    EXPECT_EQ((e[5] >> 1) & 3, 2);

    auto rm = OpenFile(media.Make(Media::Rm10));
    ASSERT_TRUE(rm);
    EXPECT_EQ(First(*rm, StreamKind::Video)->fourcc, 0x30315652u); // "RV10"
    EXPECT_FALSE(First(*rm, StreamKind::Video)->extradata.empty());
    auto dv = OpenFile(media.Make(Media::DvAvi));
    ASSERT_TRUE(dv);
    EXPECT_EQ(First(*dv, StreamKind::Video)->fourcc, 0x64737664u); // "dvsd"
    auto wmv = OpenFile(media.Make(Media::Wmv));
    ASSERT_TRUE(wmv);
    EXPECT_EQ(First(*wmv, StreamKind::Audio)->formatTag, 0x161);
}

TEST(Demuxer, RefusesOtherFamiliesAndDamagedContent) {
    dstest::TestMedia media;
    std::string error;
    EXPECT_FALSE(OpenFile(media.Make(Media::Avi), {Container::MpegProgram}, &error));
    EXPECT_NE(error.find("AVI"), std::string::npos) << error;
    EXPECT_TRUE(OpenFile(media.Make(Media::Avi), {Container::Avi, Container::Wave}));

    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(200000);
    for (auto& b : noise) {
        b = static_cast<std::uint8_t>(random());
    }
    for (auto family :
         {Container::MpegProgram, Container::Avi, Container::Mp4, Container::MpegTransport}) {
        EXPECT_FALSE(Demuxer::Open(std::make_shared<MemoryByteSource>(noise), {family}, &error))
            << ContainerName(family);
    }
    EXPECT_FALSE(
        Demuxer::Open(std::make_shared<MemoryByteSource>(std::vector<std::uint8_t>{}), {}, &error));
}

// Cut and damaged files: reading ends, with fewer packets, and never loops or crashes.
TEST(Demuxer, TruncatedAndDamagedFilesEndCleanly) {
    dstest::TestMedia media;
    for (Media m : {Media::Vob, Media::Mp4, Media::Avi, Media::TsH264, Media::Mkv, Media::Wmv}) {
        std::string path = media.Make(m);
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        for (double keep : {0.5, 0.1}) {
            std::vector<std::uint8_t> cut(
                bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * keep));
            auto d = Demuxer::Open(std::make_shared<MemoryByteSource>(cut), {}, nullptr);
            if (!d) {
                continue; // refused at open is a clean failure too
            }
            Packet p;
            int n = 0;
            ReadResult r;
            while ((r = d->Read(p)) == ReadResult::Packet && n < 10000) {
                ++n;
            }
            EXPECT_NE(r, ReadResult::Packet) << path;
            EXPECT_LT(n, 200) << path;
        }
        std::vector<std::uint8_t> damaged = bytes;
        std::mt19937 random(3);
        for (std::size_t i = damaged.size() / 3; i < damaged.size() * 2 / 3; i += 97) {
            damaged[i] = static_cast<std::uint8_t>(random());
        }
        auto d = Demuxer::Open(std::make_shared<MemoryByteSource>(damaged), {}, nullptr);
        if (d) {
            Packet p;
            int n = 0;
            while (d->Read(p) == ReadResult::Packet && n < 10000) {
                ++n;
            }
            EXPECT_LT(n, 10000) << path;
        }
    }
}

TEST(Demuxer, SeeksToTheKeyFrameBeforeTheTarget) {
    dstest::TestMedia media;
    struct Case {
        Media media;
        bool coarse; // the container's index only knows whole seconds
    };
    const Case cases[] = {{Media::Vob, false},       {Media::MpegSystem, false},
                          {Media::MpegVideo, false}, {Media::TsH264, false},
                          {Media::Mp4, false},       {Media::Mkv, false},
                          {Media::Avi, false},       {Media::Wmv, true}};
    for (const auto& [m, coarse] : cases) {
        SCOPED_TRACE(testing::Message() << "media " << static_cast<int>(m));
        auto d = OpenFile(media.Make(m));
        ASSERT_TRUE(d);
        const int video = First(*d, StreamKind::Video)->index;
        const std::int64_t target = 5'000'000;
        ASSERT_TRUE(d->Seek(target));
        Packet p;
        std::int64_t first = kNoTime;
        bool key = false;
        int pictures = 0;
        while (d->Read(p) == ReadResult::Packet) {
            if (p.stream == video) {
                if (first == kNoTime) {
                    first = p.start;
                    key = p.keyFrame;
                }
                ++pictures;
            }
        }
        EXPECT_TRUE(key);
        EXPECT_NE(first, kNoTime);
        EXPECT_LE(first, target + 10 * dstest::kFrameTime);
        EXPECT_GE(pictures, 12);
        // Key frames come every ten pictures or more often: the seek skips the first ones.
        if (!coarse) {
            EXPECT_LT(pictures, dstest::kFrames);
        }
        // Back to the start: every picture again.
        ASSERT_TRUE(d->Seek(0));
        EXPECT_EQ(ReadAll(*d).packets[video], dstest::kFrames);
    }
}

TEST(Demuxer, AbortStopsReading) {
    dstest::TestMedia media;
    auto d = OpenFile(media.Make(Media::Vob));
    ASSERT_TRUE(d);
    Packet p;
    ASSERT_EQ(d->Read(p), ReadResult::Packet);
    d->Abort();
    EXPECT_EQ(d->Read(p), ReadResult::Aborted);
    EXPECT_FALSE(d->Seek(0));
    d->ClearAbort();
    EXPECT_TRUE(d->Seek(0));
    EXPECT_EQ(d->Read(p), ReadResult::Packet);
}

} // namespace
} // namespace dsmedia
