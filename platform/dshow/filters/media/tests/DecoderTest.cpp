/*
 * Tests the video, audio and subpicture decoders on clips built by TestMedia. The helpers open a
 * clip with Demuxer and feed the first stream of one kind to its decoder. They collect every
 * output after each packet and again after SendEnd, so frames the codec holds back are counted
 * too. Results are compared with FFmpeg's own decoding of the same clip, and timing is checked in
 * the units that packet times use.
 */
#include "dsmedia/AudioDecoder.h"
#include "dsmedia/Demuxer.h"
#include "dsmedia/SubpictureDecoder.h"
#include "dsmedia/VideoDecoder.h"

#include "TestMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace dsmedia {
namespace {

using dstest::Media;

// pictures[i] describes images[i]; each image is a YUY2 picture at the decoded size.
struct Decoded {
    std::vector<PictureInfo> pictures;
    std::vector<std::vector<std::uint8_t>> images;
};

// Linear search over the demuxer's streams; returns nullptr when no stream has the kind.
const StreamInfo* First(const Demuxer& d, StreamKind kind) {
    for (const auto& s : d.streams()) {
        if (s.kind == kind) {
            return &s;
        }
    }
    return nullptr;
}

// Decodes the first video stream from `seekTo` on (kNoTime: from the start).
Decoded DecodeVideo(const std::string& path, std::int64_t seekTo = kNoTime) {
    Decoded out;
    auto d = Demuxer::Open(FileByteSource::Open(path), {}, nullptr);
    if (!d) {
        ADD_FAILURE() << "cannot open " << path;
        return out;
    }
    const StreamInfo* info = First(*d, StreamKind::Video);
    std::string error;
    auto decoder = VideoDecoder::Open(*info, {}, &error);
    if (!decoder) {
        ADD_FAILURE() << error;
        return out;
    }
    // The seek comes after the decoder is opened, so reading starts at the target while the
    // decoder has seen no data.
    if (seekTo != kNoTime) {
        EXPECT_TRUE(d->Seek(seekTo));
    }
    // Receive is called until it returns false, since one packet can give no picture, one picture
    // or several.
    auto drain = [&] {
        PictureInfo pic;
        while (decoder->Receive(pic)) {
            // YUY2 takes two bytes per pixel, so a tightly packed row is width * 2 bytes.
            std::vector<std::uint8_t> image(static_cast<std::size_t>(pic.width) * pic.height * 2);
            EXPECT_TRUE(decoder->WritePicture(image.data(), pic.width * 2, pic.width, pic.height));
            out.pictures.push_back(pic);
            out.images.push_back(std::move(image));
        }
    };
    Packet p;
    while (d->Read(p) == ReadResult::Packet) {
        if (p.stream == info->index) {
            EXPECT_NE(decoder->Send(p.data.data(), p.data.size(), p.start), DecodeStatus::Error);
            drain();
        }
    }
    // SendEnd and a last drain collect the pictures the codec still holds after the last packet.
    decoder->SendEnd();
    drain();
    return out;
}

// Mean absolute byte difference; mismatched or empty buffers report the maximum, 255, so any
// comparison against a small limit fails.
double MeanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) {
        return 255.0;
    }
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(int(a[i]) - int(b[i]));
    }
    return sum / static_cast<double>(a.size());
}

// Every video codec of the test media: all pictures, one frame apart, the first one as
// FFmpeg's own program decodes it.
class VideoCodecs : public testing::TestWithParam<Media> {};

// Gaps between starts may stray by 1e4 (1 ms), but each stop must be exactly one frame time after
// its start, and the first picture must differ from FFmpeg's by less than 0.01 on average.
TEST_P(VideoCodecs, DecodeLikeFfmpeg) {
    dstest::TestMedia media;
    std::string path = media.Make(GetParam());
    ASSERT_FALSE(path.empty()) << media.lastError();
    Decoded out = DecodeVideo(path);
    ASSERT_EQ(out.pictures.size(), static_cast<std::size_t>(dstest::kFrames));
    for (std::size_t i = 1; i < out.pictures.size(); ++i) {
        ASSERT_NE(out.pictures[i].start, kNoTime);
        EXPECT_NEAR(double(out.pictures[i].start - out.pictures[i - 1].start), dstest::kFrameTime,
                    1e4);
        EXPECT_EQ(out.pictures[i - 1].stop, out.pictures[i - 1].start + dstest::kFrameTime);
    }
    auto reference = media.ReferencePicture(path, 0);
    ASSERT_EQ(reference.size(), out.images[0].size());
    EXPECT_LT(MeanDifference(reference, out.images[0]), 0.01);
    // The counter of the test picture changes from picture to picture.
    EXPECT_GT(MeanDifference(out.images[0], out.images[1]), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Media, VideoCodecs,
                         testing::Values(Media::Vob, Media::MpegSystem, Media::MpegVideo,
                                         Media::TsH264, Media::Avi, Media::DvAvi, Media::Mp4,
                                         Media::Flv, Media::Wmv, Media::Asf, Media::Rm10,
                                         Media::Rm20, Media::Mxf, Media::Mpeg2Program422));

// Seeking to 5,000,000 (half a second) with a fresh decoder must reproduce the tail of the full
// decode. The tail is found by matching its first start, which must be no later than one frame
// after the target. From there it must have the same count to the end and byte-identical images.
TEST(VideoDecoder, RestartsAfterSeekAndFlush) {
    dstest::TestMedia media;
    for (Media m : {Media::Vob, Media::Mp4}) {
        std::string path = media.Make(m);
        Decoded all = DecodeVideo(path);
        ASSERT_EQ(all.pictures.size(), static_cast<std::size_t>(dstest::kFrames));
        Decoded tail = DecodeVideo(path, 5'000'000);
        ASSERT_FALSE(tail.pictures.empty());
        // Decoding restarts at a key frame; from there every picture equals the full decode's.
        std::size_t at = 0;
        while (at < all.pictures.size() && all.pictures[at].start != tail.pictures[0].start) {
            ++at;
        }
        ASSERT_LT(at, all.pictures.size());
        EXPECT_LE(all.pictures[at].start, 5'000'000 + dstest::kFrameTime);
        ASSERT_EQ(tail.pictures.size(), all.pictures.size() - at);
        for (std::size_t i = 0; i < tail.pictures.size(); ++i) {
            EXPECT_EQ(tail.images[i], all.images[at + i]) << "picture " << at + i;
        }
    }
}

TEST(VideoDecoder, ScalesToTheRequestedSizeAndRefusesUnknownCodecs) {
    dstest::TestMedia media;
    auto d = Demuxer::Open(FileByteSource::Open(media.Make(Media::Mp4)), {}, nullptr);
    ASSERT_TRUE(d);
    auto decoder = VideoDecoder::Open(*First(*d, StreamKind::Video), {}, nullptr);
    ASSERT_TRUE(decoder);
    Packet p;
    PictureInfo pic;
    bool got = false;
    while (!got && d->Read(p) == ReadResult::Packet) {
        if (p.stream == First(*d, StreamKind::Video)->index) {
            decoder->Send(p.data.data(), p.data.size(), p.start);
            got = decoder->Receive(pic);
        }
    }
    ASSERT_TRUE(got);
    // The buffer holds a 352x288 YUY2 picture plus 64 sentinel bytes of 0xEE; the first sentinel
    // must survive the write.
    std::vector<std::uint8_t> big(352 * 288 * 2 + 64, 0xEE);
    EXPECT_TRUE(decoder->WritePicture(big.data(), 352 * 2, 352, 288));
    EXPECT_EQ(big[352 * 288 * 2], 0xEE) << "wrote past the picture";
    // The aspect ratio must equal the clip's width to height, that is, square pixels.
    EXPECT_EQ(pic.aspectX * dstest::kHeight, pic.aspectY * dstest::kWidth);

    // Garbage goes in without harm.
    std::vector<std::uint8_t> junk(5000, 0x5A);
    // Junk may be Rejected but not Error, and any pictures it yields are drained.
    EXPECT_NE(decoder->Send(junk.data(), junk.size(), 0), DecodeStatus::Error);
    while (decoder->Receive(pic)) {
    }

    // A stream with a made-up fourcc must fail to open and explain why.
    StreamInfo unknown;
    unknown.kind = StreamKind::Video;
    unknown.fourcc = 0x3F3F3F3F;
    std::string error;
    EXPECT_FALSE(VideoDecoder::Open(unknown, {}, &error));
    EXPECT_FALSE(error.empty());
}

// firstStart is the start of the first decoded block, and kNoTime until one arrives.
struct AudioResult {
    std::vector<std::int16_t> samples;
    int channels = 0;
    int rate = 0;
    std::int64_t firstStart = kNoTime;
};

AudioResult DecodeAudio(const std::string& path) {
    AudioResult out;
    auto d = Demuxer::Open(FileByteSource::Open(path), {}, nullptr);
    if (!d) {
        ADD_FAILURE() << "cannot open " << path;
        return out;
    }
    const StreamInfo* info = First(*d, StreamKind::Audio);
    std::string error;
    auto decoder = AudioDecoder::Open(*info, &error);
    if (!decoder) {
        ADD_FAILURE() << error;
        return out;
    }
    out.channels = decoder->outputChannels();
    out.rate = decoder->outputRate();
    // The stop of the previous block; each block with a known start must begin within 2e4 (2 ms)
    // of it.
    std::int64_t expected = kNoTime;
    auto drain = [&] {
        AudioBlock block;
        while (decoder->Receive(block)) {
            EXPECT_EQ(block.channels, out.channels);
            if (out.firstStart == kNoTime) {
                out.firstStart = block.start;
            } else if (expected != kNoTime && block.start != kNoTime) {
                EXPECT_NEAR(double(block.start), double(expected), 2e4);
            }
            expected = block.stop;
            out.samples.insert(out.samples.end(), block.samples.begin(), block.samples.end());
        }
    };
    Packet p;
    while (d->Read(p) == ReadResult::Packet) {
        if (p.stream == info->index) {
            decoder->Send(p.data.data(), p.data.size(), p.start);
            drain();
        }
    }
    decoder->SendEnd();
    drain();
    return out;
}

// Every audio codec of the test media: interleaved 16-bit PCM, mono or stereo (5.1 mixed
// down), one second long, sample for sample what FFmpeg's program gives.
struct AudioCase {
    Media media;
    // The channel count and rate the decoder must report for this clip.
    int channels;
    int rate;
};

class AudioCodecs : public testing::TestWithParam<AudioCase> {};

TEST_P(AudioCodecs, DecodeToPcmLikeFfmpeg) {
    dstest::TestMedia media;
    const AudioCase c = GetParam();
    {
        std::string path = media.Make(c.media);
        ASSERT_FALSE(path.empty()) << media.lastError();
        AudioResult out = DecodeAudio(path);
        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(out.rate, c.rate);
        ASSERT_NE(out.firstStart, kNoTime);
        // Length from the interleaved samples: 96000 stereo samples at 48000 Hz make one second,
        // and anything within 0.08 s passes.
        const double seconds = double(out.samples.size()) / c.channels / c.rate;
        EXPECT_NEAR(seconds, 1.0, 0.08);
        auto reference = media.ReferenceAudio(path, c.channels);
        ASSERT_FALSE(reference.empty()) << media.lastError();
        // FFmpeg's program drops the encoder delay that MP3 and AAC files announce; the
        // decoder here hands it on (the stream's times say where the sound begins). Line the
        // two up before comparing.
        const std::size_t ch = static_cast<std::size_t>(c.channels);
        std::size_t offset = SIZE_MAX;
        // Tries skipping 0 to 4096 whole frames of the decoded output and takes the first skip
        // whose next 2000 frames match the reference within 1; the offset is in samples, k * ch.
        for (std::size_t k = 0; k <= 4096 && offset == SIZE_MAX; ++k) {
            bool same = true;
            for (std::size_t i = 0; i < 2000 * ch && same; ++i) {
                same = k * ch + i < out.samples.size() && i < reference.size() &&
                       std::abs(int(out.samples[k * ch + i]) - int(reference[i])) <= 1;
            }
            if (same) {
                offset = k * ch;
            }
        }
        ASSERT_NE(offset, SIZE_MAX) << "no match with FFmpeg's decode";
        // At least 95% of the reference must overlap the aligned output, and no overlapping sample
        // may differ by more than 1.
        std::size_t n = std::min(reference.size(), out.samples.size() - offset);
        EXPECT_GE(n, reference.size() * 95 / 100);
        int worst = 0;
        for (std::size_t i = 0; i < n; ++i) {
            worst = std::max(worst, std::abs(int(reference[i]) - int(out.samples[offset + i])));
        }
        EXPECT_LE(worst, 1);
        // Not silence: the tone is there.
        EXPECT_GT(*std::max_element(out.samples.begin(), out.samples.end()), 1000);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Media, AudioCodecs,
    testing::Values(AudioCase{Media::Mp3, 1, 48000}, AudioCase{Media::Wav, 2, 48000},
                    AudioCase{Media::Ac3, 2, 48000}, AudioCase{Media::Vob, 2, 48000},
                    AudioCase{Media::Mp4, 2, 48000}, AudioCase{Media::Wmv, 1, 48000},
                    AudioCase{Media::Rm10, 1, 8000}, AudioCase{Media::Flv, 1, 44100},
                    AudioCase{Media::Avi, 1, 48000}, AudioCase{Media::MkvMpeg2, 1, 48000}));

// Subpicture units from the VOB must give two 16x4 overlays at (8, 8), each with a stop after its
// start and some visible alpha. Their starts must be 4e6 (0.4 s) apart, within 1 ms. A short junk
// unit must add no overlay.
TEST(SubpictureDecoder, DecodesDvdSubpictureUnits) {
    dstest::TestMedia media;
    auto d = Demuxer::Open(FileByteSource::Open(media.Make(Media::VobSubpicture)), {}, nullptr);
    ASSERT_TRUE(d);
    const StreamInfo* info = First(*d, StreamKind::Subpicture);
    ASSERT_NE(info, nullptr);
    auto decoder = SubpictureDecoder::Open(*info, nullptr);
    ASSERT_TRUE(decoder);
    std::vector<Overlay> overlays;
    Packet p;
    while (d->Read(p) == ReadResult::Packet) {
        if (p.stream == info->index) {
            EXPECT_TRUE(decoder->Decode(p.data.data(), p.data.size(), p.start, overlays));
        }
    }
    ASSERT_EQ(overlays.size(), 2u);
    for (const auto& o : overlays) {
        EXPECT_EQ(o.x, 8);
        EXPECT_EQ(o.y, 8);
        EXPECT_EQ(o.width, 16);
        EXPECT_EQ(o.height, 4);
        EXPECT_GT(o.stop, o.start);
        EXPECT_GT(*std::max_element(o.alpha.begin(), o.alpha.end()), 0);
    }
    EXPECT_NEAR(double(overlays[1].start - overlays[0].start), 4e6, 1e4);
    std::vector<std::uint8_t> junk = {0, 4, 0, 2, 9, 9};
    std::vector<Overlay> none;
    // Its return value is not checked: only the absence of overlays matters.
    decoder->Decode(junk.data(), junk.size(), 0, none);
    EXPECT_TRUE(none.empty());
}

} // namespace
} // namespace dsmedia
