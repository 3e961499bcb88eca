// Every file type through a graph of the stand-in filters, built the way the file graphs of
// the system build it, into recording renderers.
#include "TestMedia.h"
#include "dshow_testing/GraphHarness.h"

#include "dsmedia/Demuxer.h"
#include "dsmedia/Picture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

namespace dstest {
namespace {

struct Recorders {
    RecordingRenderer* video = RecordingRenderer::Create(RecordingRenderer::Kind::Video);
    RecordingRenderer* audio = RecordingRenderer::Create(RecordingRenderer::Kind::Audio);
    ~Recorders() {
        video->Release();
        audio->Release();
    }
};

// Builds the graph of one file type between its source and the two recorders (already in the
// graph). `video`/`audio` say which recorders it connected.
struct Case {
    const char* name;
    Media media;
    std::function<bool(Graph&, const std::string& path, Recorders&)> build;
    bool video = true;
    bool audio = true;
    // The test clips' RealAudio and AAC-in-RealMedia packets all carry time 0 (ffmpeg's
    // RealMedia muxer writes 0 in their time field; its AC-3 packets have their times): after a
    // seek their times say nothing.
    bool audioTimes = true;
    // The sound is a tone in bursts, the first 100 ms of every 200 ms: after the seek to 0.5 s
    // the burst at 0.6 s tells where the sound stands against the pictures.
    bool bursts = false;
    // Where the sound starts against the first picture, as FFmpeg decodes the file: an encoder's
    // delay that the container has no field to take back.
    REFERENCE_TIME soundDelay = 0;
};

IBaseFilter* MustAdd(Graph& g, REFCLSID clsid, const wchar_t* name) {
    HRESULT hr = S_OK;
    IBaseFilter* f = g.Add(clsid, name, &hr);
    EXPECT_NE(f, nullptr) << std::hex << hr;
    return f;
}

bool Ok(HRESULT hr, const char* what) {
    EXPECT_TRUE(SUCCEEDED(hr)) << what << " 0x" << std::hex << static_cast<unsigned>(hr);
    return SUCCEEDED(hr);
}

// Source -> splitter; video through `videoDecoder` (by class id, or none), audio through
// `audioDecoder` (or straight to the recorder).
bool Split(Graph& g, const std::string& path, Recorders& r, REFCLSID splitter,
           const CLSID* videoDecoder, const CLSID* audioDecoder, bool audio = true,
           int audioStream = 0) {
    IBaseFilter* src = g.AddSource(CLSID_AsyncReader, path);
    IBaseFilter* demux = MustAdd(g, splitter, L"Splitter");
    if (src == nullptr || demux == nullptr || !Ok(g.Connect(src, demux), "source to splitter")) {
        return false;
    }
    if (videoDecoder != nullptr) {
        IBaseFilter* dec = MustAdd(g, *videoDecoder, L"Video Decoder");
        if (!Ok(g.Connect(demux, dec, MEDIATYPE_Video), "splitter to video decoder") ||
            !Ok(g.Connect(dec, r.video->filter()), "video decoder to renderer")) {
            return false;
        }
    }
    if (!audio) {
        return true;
    }
    if (audioDecoder == nullptr) {
        return Ok(g.Connect(demux, r.audio->filter(), MEDIATYPE_Audio),
                  "splitter to audio renderer");
    }
    IBaseFilter* dec = MustAdd(g, *audioDecoder, L"Audio Decoder");
    return Ok(g.Connect(demux, dec, MEDIATYPE_Audio, audioStream), "splitter to audio decoder") &&
           Ok(g.Connect(dec, r.audio->filter()), "audio decoder to renderer");
}

// A source filter that opens the file itself, then decoders.
bool Source(Graph& g, const std::string& path, Recorders& r, REFCLSID source, REFCLSID videoDecoder,
            REFCLSID audioDecoder, const CLSID* videoDmo = nullptr,
            const CLSID* audioDmo = nullptr) {
    HRESULT hr = S_OK;
    IBaseFilter* src = g.AddSource(source, path, &hr);
    if (!Ok(hr, "load") || src == nullptr) {
        return false;
    }
    auto decoder = [&](REFCLSID clsid, const CLSID* dmo, const CLSID& category) -> IBaseFilter* {
        IBaseFilter* dec = MustAdd(g, clsid, L"Decoder");
        if (dec != nullptr && dmo != nullptr) {
            IDMOWrapperFilter* wrapper = nullptr;
            if (!Ok(dec->QueryInterface(IID_IDMOWrapperFilter, reinterpret_cast<void**>(&wrapper)),
                    "wrapper")) {
                return nullptr;
            }
            hr = wrapper->Init(*dmo, category);
            wrapper->Release();
            if (!Ok(hr, "DMO init")) {
                return nullptr;
            }
        }
        return dec;
    };
    IBaseFilter* vdec = decoder(videoDecoder, videoDmo, DMOCATEGORY_VIDEO_DECODER);
    IBaseFilter* adec = decoder(audioDecoder, audioDmo, DMOCATEGORY_AUDIO_DECODER);
    return vdec != nullptr && adec != nullptr &&
           Ok(g.Connect(src, vdec, MEDIATYPE_Video), "source to video decoder") &&
           Ok(g.Connect(vdec, r.video->filter()), "video decoder to renderer") &&
           Ok(g.Connect(src, adec, MEDIATYPE_Audio), "source to audio decoder") &&
           Ok(g.Connect(adec, r.audio->filter()), "audio decoder to renderer");
}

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

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"MPEG-2 program stream", Media::Vob,
         [](Graph& g, const std::string& p, Recorders& r) {
             return Split(g, p, r, CLSID_Mpeg2DemultiplexerA, &CLSID_MpegVideoDecoder,
                          &CLSID_MpegAudioDecoder);
         }},
        {"MPEG-2 program stream with AC-3", Media::Vob,
         [](Graph& g, const std::string& p, Recorders& r) {
             // The second audio stream: AC-3 5.1, mixed down to stereo.
             return Split(g, p, r, CLSID_Mpeg2DemultiplexerA, &CLSID_MpegVideoDecoder,
                          &CLSID_Ac3Decoder, true, 1) &&
                    r.audio->channels() == 2;
         }},
        {"MPEG-1 system stream", Media::MpegSystem,
         [](Graph& g, const std::string& p, Recorders& r) {
             return Split(g, p, r, CLSID_MpegDemultiplexer, &CLSID_MpegVideoDecoder,
                          &CLSID_MpegAudioDecoder);
         }},
        {"VideoCD", Media::VideoCd,
         [](Graph& g, const std::string& p, Recorders& r) {
             return Split(g, p, r, CLSID_MpegDemultiplexer, &CLSID_MpegVideoDecoder,
                          &CLSID_MpegAudioDecoder);
         }},
        {"MPEG video with companion audio", Media::MpegVideo,
         [](Graph& g, const std::string& p, Recorders& r) {
             if (!Split(g, p, r, CLSID_MpegDemultiplexer, &CLSID_MpegVideoDecoder, nullptr,
                        false)) {
                 return false;
             }
             IBaseFilter* src = g.AddSource(CLSID_AsyncReader, p.substr(0, p.size() - 3) + "mpa");
             IBaseFilter* parser = MustAdd(g, CLSID_MpegAudioParser, L"Parser");
             IBaseFilter* dec = MustAdd(g, CLSID_MpegAudioDecoder, L"Audio Decoder");
             return src && parser && dec && Ok(g.Connect(src, parser), "companion") &&
                    Ok(g.Connect(parser, dec, MEDIATYPE_Audio), "parser") &&
                    Ok(g.Connect(dec, r.audio->filter()), "decoder");
         }},
        {"MPEG-2 transport stream", Media::TsMpeg2,
         [](Graph& g, const std::string& p, Recorders& r) {
             return Split(g, p, r, CLSID_Mpeg2DemultiplexerB, &CLSID_MpegVideoDecoder,
                          &CLSID_MpegAudioDecoder);
         }},
        {"H.264 transport stream", Media::TsH264,
         [](Graph& g, const std::string& p, Recorders& r) {
             return Split(g, p, r, CLSID_MpegDemultiplexer, &CLSID_GeneralVideoDecoder,
                          &CLSID_MpegAudioDecoder);
         }},
        {"AVI (MPEG-4)", Media::Avi,
         [](Graph& g, const std::string& p, Recorders& r) {
             IBaseFilter* src = g.AddSource(CLSID_AsyncReader, p);
             IBaseFilter* split = MustAdd(g, CLSID_AviSplitter, L"Avi Spliter");
             IBaseFilter* dv = MustAdd(g, CLSID_DVVideoCodec, L"DV Video Decoder");
             if (!src || !split || !dv || !Ok(g.Connect(src, split), "splitter")) {
                 return false;
             }
             // The DV decoder refuses MPEG-4; the AVI decompressor takes it.
             EXPECT_TRUE(FAILED(g.Connect(split, dv, MEDIATYPE_Video)));
             IBaseFilter* avidec = MustAdd(g, CLSID_AVIDec, L"Avi Decompressor");
             IBaseFilter* yuv = MustAdd(g, CLSID_YuvTransform, L"YUV Transform");
             return avidec && yuv &&
                    Ok(g.Connect(split, avidec, MEDIATYPE_Video), "decompressor") &&
                    Ok(g.Connect(avidec, yuv), "yuv transform") &&
                    Ok(g.Connect(yuv, r.video->filter()), "renderer") &&
                    Ok(g.Connect(split, r.audio->filter(), MEDIATYPE_Audio), "audio");
         }},
        {"AVI (DV)", Media::DvAvi,
         [](Graph& g, const std::string& p, Recorders& r) {
             IBaseFilter* src = g.AddSource(CLSID_AsyncReader, p);
             IBaseFilter* split = MustAdd(g, CLSID_AviSplitter, L"Avi Spliter");
             IBaseFilter* dv = MustAdd(g, CLSID_DVVideoCodec, L"DV Video Decoder");
             IBaseFilter* yuv = MustAdd(g, CLSID_YuvTransform, L"YUV Transform");
             return src && split && dv && yuv && Ok(g.Connect(src, split), "splitter") &&
                    Ok(g.Connect(split, dv, MEDIATYPE_Video), "dv") &&
                    Ok(g.Connect(dv, yuv), "yuv") &&
                    Ok(g.Connect(yuv, r.video->filter()), "renderer") &&
                    Ok(g.Connect(split, r.audio->filter(), MEDIATYPE_Audio), "audio");
         }},
        {"MP4", Media::Mp4,
         [](Graph& g, const std::string& p, Recorders& r) {
             return Split(g, p, r, CLSID_FlvSplitter, &CLSID_Mp4VideoDecoder, &CLSID_AacDecoder);
         }},
        {"FLV", Media::Flv,
         [](Graph& g, const std::string& p, Recorders& r) {
             return Split(g, p, r, CLSID_FlvSplitter, &CLSID_GeneralVideoDecoder,
                          &CLSID_MpegAudioDecoder);
         }},
        {"MXF", Media::Mxf,
         [](Graph& g, const std::string& p, Recorders& r) {
             return Split(g, p, r, CLSID_MxfDemultiplexer, &CLSID_MpegVideoDecoder, nullptr);
         }},
        {"Matroska", Media::Mkv,
         [](Graph& g, const std::string& p, Recorders& r) {
             return Source(g, p, r, CLSID_MatroskaSource, CLSID_GeneralVideoDecoder,
                           CLSID_AacDecoder);
         }},
        {"Windows Media", Media::Wmv,
         [](Graph& g, const std::string& p, Recorders& r) {
             return Source(g, p, r, CLSID_WMAsfReader, CLSID_DMOWrapperFilter,
                           CLSID_DMOWrapperFilter, &CLSID_WmvDecoderDmo, &CLSID_WmaDecoderDmo);
         }},
        {"ASF with MPEG-4", Media::Asf,
         [](Graph& g, const std::string& p, Recorders& r) {
             return Source(g, p, r, CLSID_WMAsfReader, CLSID_DMOWrapperFilter,
                           CLSID_DMOWrapperFilter, &CLSID_Mpeg4sDecoderDmo, &CLSID_WmaDecoderDmo);
         }},
        {"RealMedia (RV10)", Media::Rm10,
         [](Graph& g, const std::string& p, Recorders& r) {
             return Source(g, p, r, CLSID_RealMediaSource, CLSID_RealVideoDecoder,
                           CLSID_RealAudioDecoder);
         },
         true, true, false},
        {"RealMedia (RV20)", Media::Rm20,
         [](Graph& g, const std::string& p, Recorders& r) {
             return Source(g, p, r, CLSID_RealMediaSource, CLSID_RealVideoDecoder,
                           CLSID_RealAudioDecoder);
         },
         true, true, false},
        {"RealMedia with AC-3", Media::RmAc3,
         [](Graph& g, const std::string& p, Recorders& r) {
             return Source(g, p, r, CLSID_RealMediaSource, CLSID_RealVideoDecoder,
                           CLSID_RealAudioDecoder);
         },
         // The AC-3 encoder's 256 samples of delay.
         true, true, true, true, REFERENCE_TIME{256} * 10'000'000 / 48000},
        {"RealMedia with AAC", Media::RmAac,
         [](Graph& g, const std::string& p, Recorders& r) {
             return Source(g, p, r, CLSID_RealMediaSource, CLSID_RealVideoDecoder,
                           CLSID_RealAudioDecoder);
         },
         true, true, false},
        {"MP3", Media::Mp3,
         [](Graph& g, const std::string& p, Recorders& r) {
             return Split(g, p, r, CLSID_MPEG1Splitter, nullptr, &CLSID_MpegAudioDecoder);
         },
         false},
        {"WAVE", Media::Wav,
         [](Graph& g, const std::string& p, Recorders& r) {
             return Split(g, p, r, CLSID_WAVEParser, nullptr, nullptr);
         },
         false},
    };
    return cases;
}

// When the file's first picture is shown (100 ns from the start of the file).
REFERENCE_TIME FirstPictureTime(const std::string& path) {
    auto d = dsmedia::Demuxer::Open(dsmedia::FileByteSource::Open(path), {}, nullptr);
    if (!d) {
        return 0;
    }
    int video = -1;
    for (const auto& s : d->streams()) {
        if (s.kind == dsmedia::StreamKind::Video) {
            video = s.index;
            break;
        }
    }
    REFERENCE_TIME first = INT64_MAX;
    dsmedia::Packet p;
    for (int n = 0; n < 200 && d->Read(p) == dsmedia::ReadResult::Packet; ++n) {
        if (p.stream == video && p.start != dsmedia::kNoTime) {
            first = std::min(first, p.start);
        }
    }
    return first == INT64_MAX ? 0 : first;
}

// FFmpeg's program reads VideoCD sectors as they are, headers and all: its reference is the
// system stream the sectors were made of.
std::string ReferencePath(TestMedia& media, const std::string& path) {
    return path == media.ClipPath("clip.dat") ? media.ClipPath("vcd.mpg") : path;
}

// When the first sound above a quarter of the test tone's amplitude plays, at or after `from`
// (100 ns, the time of the sample holding it plus its place there; a sample without a time
// follows the one before).
REFERENCE_TIME Onset(const std::vector<Recorded>& samples, int channels, int rate,
                     REFERENCE_TIME from = INT64_MIN) {
    REFERENCE_TIME at = 0;
    for (const auto& s : samples) {
        if (s.timed) {
            at = s.start;
        }
        const std::size_t frames = s.data.size() / (2 * static_cast<std::size_t>(channels));
        for (std::size_t i = 0; i < frames; ++i) {
            std::int16_t v = 0;
            std::memcpy(&v, s.data.data() + i * 2 * static_cast<std::size_t>(channels), 2);
            const REFERENCE_TIME t = at + static_cast<REFERENCE_TIME>(i) * 10'000'000 / rate;
            if (std::abs(v) > 1024 && t >= from) {
                return t;
            }
        }
        at += static_cast<REFERENCE_TIME>(frames) * 10'000'000 / rate;
    }
    return INT64_MAX;
}

class FileGraph : public testing::TestWithParam<std::size_t> {
protected:
    ComScope com_;
    TestMedia media_;
};

// The whole file plays: every picture at the file's frame rate with its time stamp, the first
// picture as FFmpeg decodes it, the audio's full length, the end reported. Then, still running,
// a seek to the middle: the graph flushes and goes on from the picture that is due at 0.5 s,
// marked as a discontinuity, with the second half of the audio, and reports the end again.
TEST_P(FileGraph, PlaysThenSeeksToTheMiddle) {
    const Case& c = Cases()[GetParam()];
    SCOPED_TRACE(c.name);
    std::string path = media_.Make(c.media);
    ASSERT_FALSE(path.empty()) << media_.lastError();
    const std::string referencePath = ReferencePath(media_, path);
    // The picture showing at 0.5 s from the start of the file.
    const REFERENCE_TIME firstPicture = FirstPictureTime(referencePath);
    const int middle = static_cast<int>((5'000'000 - firstPicture) / kFrameTime);
    // How late the first picture after the seek is against its time from the new position.
    REFERENCE_TIME pictureLate = 0;
    std::vector<std::vector<std::uint8_t>> references;
    if (c.video) {
        references = media_.ReferencePictures(referencePath, {0, middle});
        ASSERT_EQ(references.size(), 2u) << media_.lastError();
    }
    Recorders r;
    std::size_t firstRunPictures = 0;
    std::size_t firstRunBlocks = 0;
    {
        Graph g;
        ASSERT_TRUE(g.ok());
        ASSERT_TRUE(SUCCEEDED(g.AddExisting(r.video->filter(), L"VideoRenderer")));
        ASSERT_TRUE(SUCCEEDED(g.AddExisting(r.audio->filter(), L"AudioRenderer")));
        ASSERT_TRUE(c.build(g, path, r));
        if (!c.video) {
            g.builder()->RemoveFilter(r.video->filter());
        }
        LONGLONG duration = 0;
        EXPECT_TRUE(SUCCEEDED(g.seeking()->GetDuration(&duration)));
        EXPECT_NEAR(double(duration), 1e7, 1.5e6);
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        LONG code = 0;
        ASSERT_TRUE(g.WaitForCompletion(60000, &code)) << "event " << code;
        firstRunPictures = r.video->samples().size();
        firstRunBlocks = r.audio->samples().size();
        ASSERT_TRUE(SUCCEEDED(g.SeekTo(5'000'000)));
        EXPECT_TRUE(g.WaitForCompletion(60000, &code)) << "event " << code;
        g.Stop();
    }
    if (c.video) {
        auto all = r.video->samples();
        ASSERT_GE(all.size(), firstRunPictures);
        std::vector<Recorded> pictures(all.begin(),
                                       all.begin() + static_cast<std::ptrdiff_t>(firstRunPictures));
        ASSERT_EQ(pictures.size(), static_cast<std::size_t>(kFrames));
        EXPECT_TRUE(pictures[0].discontinuity);
        EXPECT_TRUE(pictures[0].timed);
        EXPECT_EQ(pictures[0].start, 0);
        for (std::size_t i = 1; i < pictures.size(); ++i) {
            EXPECT_NEAR(double(pictures[i].start - pictures[i - 1].start), kFrameTime, 1e4) << i;
            EXPECT_FALSE(pictures[i].discontinuity);
        }
        ASSERT_EQ(references[0].size(), pictures[0].data.size());
        EXPECT_LT(MeanDifference(references[0], pictures[0].data), 0.01);

        auto after = r.video->samplesAfterFlush();
        ASSERT_FALSE(after.empty());
        EXPECT_GT(after[0].flushes, 0);
        EXPECT_TRUE(after[0].discontinuity);
        // Times count from the new position.
        EXPECT_LE(after[0].start, 0);
        EXPECT_GT(after[0].stop, 0);
        pictureLate = after[0].start - (firstPicture + middle * kFrameTime - 5'000'000);
        EXPECT_EQ(after.size(), static_cast<std::size_t>(kFrames - middle));
        EXPECT_LT(MeanDifference(references[1], after[0].data), 0.01);
        EXPECT_EQ(r.video->endOfStreams(), 2);
    }
    if (c.audio) {
        auto all = r.audio->samples();
        ASSERT_GT(firstRunBlocks, 0u);
        ASSERT_GT(r.audio->channels(), 0);
        auto seconds = [&](auto begin, auto end) {
            std::size_t bytes = 0;
            for (auto it = begin; it != end; ++it) {
                bytes += it->size;
            }
            return double(bytes) / (2.0 * r.audio->channels() * r.audio->rate());
        };
        EXPECT_NEAR(seconds(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(firstRunBlocks)),
                    1.0, 0.08);
        EXPECT_TRUE(all[0].discontinuity);
        // The tone starts with the first picture, at 0, whatever lead the audio encoder put
        // before it. Not where the sound has no tie to the pictures (RealAudio's times say
        // nothing; a companion file has a timeline of its own), nor for Windows Media audio,
        // whose decoder gives nothing for its first frame (its sound starts one frame in).
        if (c.video && c.audioTimes && c.media != Media::MpegVideo && c.media != Media::Wmv &&
            c.media != Media::Asf) {
            const REFERENCE_TIME onset =
                Onset(std::vector<Recorded>(
                          all.begin(), all.begin() + static_cast<std::ptrdiff_t>(firstRunBlocks)),
                      r.audio->channels(), r.audio->rate());
            EXPECT_NEAR(double(onset), double(c.soundDelay), 10'000.0);
        }
        auto after = r.audio->samplesAfterFlush();
        ASSERT_FALSE(after.empty());
        EXPECT_TRUE(after[0].discontinuity);
        if (c.audioTimes) {
            EXPECT_NEAR(seconds(after.begin(), after.end()), 0.5, 0.08);
        }
        if (c.bursts) {
            // The burst at 0.6 s of the file, 0.1 s from the new position; looked for from
            // halfway through the silence before it, so that a sound up to 50 ms early or late
            // is still measured by its own burst. Picture and sound start together within the
            // play-out's bound: the sound no more than 15 ms before the picture, 45 ms after.
            const REFERENCE_TIME soundLate =
                Onset(after, r.audio->channels(), r.audio->rate(), 500'000) - 1'000'000;
            const double offsetMs = double(pictureLate - soundLate) / 1e4;
            EXPECT_GE(offsetMs, -45.0) << "sound late by " << soundLate / 1e4 << " ms";
            EXPECT_LE(offsetMs, 15.0) << "sound early by " << -soundLate / 1e4 << " ms";
        }
        EXPECT_EQ(r.audio->endOfStreams(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, FileGraph, testing::Range<std::size_t>(0, Cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             std::string name = Cases()[info.param].name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

} // namespace
} // namespace dstest
