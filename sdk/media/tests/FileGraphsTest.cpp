// The builders of the other file types: real files made by ffmpeg opened through the dispatch
// into recording fakes of the two card renderers, and each builder's table against filters
// with pins of chosen subtypes.
#include "Fakes.h"
#include "TestMedia.h"
#include "TestRegistry.h"
#include "media/FilterGraph.h"

#include "dshow/base/mediatype.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace mediatest;
using namespace mediacode;

namespace {

FakeVideoRenderer* g_video = nullptr;
FakeAudioRenderer* g_audio = nullptr;

template <typename T> HRESULT Hand(T* made, T*& keep, REFIID riid, void** ppv) {
    if (keep != nullptr) {
        keep->NonDelegatingRelease();
    }
    keep = made;
    return made->NonDelegatingQueryInterface(riid, ppv);
}
HRESULT CreateVideo(IUnknown*, REFIID riid, void** ppv) {
    return Hand(FakeVideoRenderer::Create(), g_video, riid, ppv);
}
HRESULT CreateAudio(IUnknown*, REFIID riid, void** ppv) {
    return Hand(FakeAudioRenderer::Create(), g_audio, riid, ppv);
}

[[maybe_unused]] GUID FourCcGuid(const char (&code)[5]) {
    const std::uint32_t value =
        std::uint32_t(std::uint8_t(code[0])) | (std::uint32_t(std::uint8_t(code[1])) << 8) |
        (std::uint32_t(std::uint8_t(code[2])) << 16) | (std::uint32_t(std::uint8_t(code[3])) << 24);
    return GUID{value, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
[[maybe_unused]] GUID TagGuid(std::uint32_t tag) {
    return GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// The name of the filter in the graph, or empty.
[[maybe_unused]] std::string FilterName(IBaseFilter* filter) {
    if (filter == nullptr) {
        return {};
    }
    FILTER_INFO info{};
    filter->QueryFilterInfo(&info);
    if (info.pGraph != nullptr) {
        info.pGraph->Release();
    }
    return com::ToUtf8(info.achName);
}

// The class id of a filter.
[[maybe_unused]] CLSID ClassOf(IBaseFilter* filter) {
    CLSID clsid = GUID_NULL;
    if (filter != nullptr) {
        filter->GetClassID(&clsid);
    }
    return clsid;
}

class FileGraphsTest : public ::testing::Test {
protected:
    void SetUp() override {
        com::RegisterBuiltinClass(CLSID_TarnelVideoRenderer, CreateVideo);
        com::RegisterBuiltinClass(CLSID_CardAudioRenderer, CreateAudio);
        graph = std::make_unique<CFilterGraph>(0, 1);
        ASSERT_EQ(graph->InitialGraph(0), 1);
    }
    void TearDown() override {
        if (graph) {
            graph->ShutdownGraph();
            graph.reset();
        }
        for (auto** fake : {reinterpret_cast<CBaseRenderer**>(&g_video),
                            reinterpret_cast<CBaseRenderer**>(&g_audio)}) {
            if (*fake != nullptr) {
                (*fake)->NonDelegatingRelease();
                *fake = nullptr;
            }
        }
        com::UnregisterBuiltinClass(CLSID_TarnelVideoRenderer);
        com::UnregisterBuiltinClass(CLSID_CardAudioRenderer);
        for (const CLSID& c : m_replaced) {
            com::UnregisterBuiltinClass(c);
        }
        dsfilters::RegisterStandInFilters();
    }
    // Runs the open graph until it reports the end of the streams. FFmpeg's own decoding
    // threads are not instrumented by ThreadSanitizer, which then reports their hand-over as
    // races; under it the MPEG decoder streams on one thread.
    bool RunToComplete() {
#if defined(__SANITIZE_THREAD__)
        if (graph->pDecoderAdjust != nullptr) {
            graph->pDecoderAdjust->SetMultithreading(0);
        }
#endif
        if (graph->pMediaControl->Run() < 0) {
            return false;
        }
        LONG code = 0;
        const HRESULT hr = graph->pMediaEvent->WaitForCompletion(20000, &code);
        graph->StopGraph();
        return hr == S_OK && code == EC_COMPLETE;
    }
    std::string FileType() const {
        const auto calls = g_video->log.Matching("SetFileType");
        return calls.empty() ? std::string() : calls.back();
    }

    TemporaryRegistry m_registry;
    std::unique_ptr<CFilterGraph> graph;
    std::vector<CLSID> m_replaced;
};

struct RealCase {
    dstest::Media media;
    const char* rename; // a copy under another name, or null
    int videoFormat;
    int audioFormat;
    int fileType; // -1: audio only
    int audioStreams;
    std::uint32_t flags;
    const char* videoSubtype = nullptr; // the subtype names, where the case is about them
    const char* audioSubtype = nullptr;
    int seekFrame = 0; // played from this picture on
};

// Files made by ffmpeg open through their builders with the codes of their content and play to
// the end.
TEST_F(FileGraphsTest, RealFilesOpenWithTheirCodesAndPlay) {
    dstest::TestMedia media;
    ASSERT_EQ(dsfilters::RegisterFileExtensions(), S_OK);
    const RealCase cases[] = {
        {dstest::Media::TsH264, nullptr, 13, 0, 0, 0, 0x11},
        {dstest::Media::TsMpeg2, nullptr, 13, 103, 0, 1, 0x11},
        {dstest::Media::Wmv, nullptr, 59, 143, 31, 0, 0x1},
        {dstest::Media::Wmv, "clip.asf", 59, 143, 51, 0, 0x1},
        {dstest::Media::Asf, nullptr, 45, 143, 51, 0, 0x1},
        {dstest::Media::Rm10, nullptr, 22, 131, 21, 1, 0x111},
        {dstest::Media::Rm20, nullptr, 23, 131, 21, 1, 0x111},
        {dstest::Media::Mp3, nullptr, 0, 104, -1, 1, 0x10},
        {dstest::Media::Wav, nullptr, 0, 1, -1, 1, 0x10},
        {dstest::Media::Wma, nullptr, 0, 141, -1, 1, 0x10},
        {dstest::Media::AacWav, nullptr, 0, 0, -1, 1, 0x10},
        {dstest::Media::DvAvi, nullptr, 63, 1, 61, 1, 0x11},
        {dstest::Media::Avi, nullptr, 61, 1, 61, 1, 0x11},
        {dstest::Media::Mxf, nullptr, 11, 1, 0, 1, 0x11},
        {dstest::Media::Flv, nullptr, 71, 104, 71, 1, 0x11},
        {dstest::Media::Mkv, nullptr, 50, 109, 41, 1, 0x11},
        {dstest::Media::MkvMpeg2, nullptr, 13, 100, 41, 1, 0x11},
        {dstest::Media::Mp4, nullptr, 50, 109, 41, 1, 0x11},
        // RealMedia's later sound: AC-3 and AAC behind their RealAudio tags; the graph
        // reports RealAudio whatever the codec.
        {dstest::Media::RmAc3, nullptr, 23, 131, 21, 1, 0x111, "RV20", "DNET"},
        {dstest::Media::RmAac, nullptr, 23, 131, 21, 1, 0x111, "RV20", "RAAC"},
        {dstest::Media::RmHeAac, nullptr, 23, 131, 21, 1, 0x111, "RV20", "RACP"},
        // Matroska codecs without a FOURCC of their container, played from the start and after
        // a seek; WebM opens as Matroska.
        {dstest::Media::WebmVp8, "vp8.mkv", 41, 0, 41, 1, 0x11, "VP80", "VORB"},
        {dstest::Media::MkvVp9, nullptr, 41, 0, 41, 1, 0x11, "VP90", "OPUS"},
        {dstest::Media::MkvVp9, nullptr, 41, 0, 41, 1, 0x11, "VP90", "OPUS", 12},
        {dstest::Media::MkvAv1, nullptr, 41, 0, 41, 1, 0x11, "AV01", "OPUS"},
        {dstest::Media::MkvAv1, nullptr, 41, 0, 41, 1, 0x11, "AV01", "OPUS", 12},
    };
    for (const auto& c : cases) {
        std::string path = media.Make(c.media);
        ASSERT_FALSE(path.empty()) << media.lastError();
        if (c.rename != nullptr) {
            const std::string copy = media.Path(c.rename);
            std::filesystem::copy_file(path, copy,
                                       std::filesystem::copy_options::overwrite_existing);
            path = copy;
        }
        SCOPED_TRACE(path);
        ASSERT_EQ(graph->OpenMediaFile(path.c_str()), 1);
        const MediaFileInfo& i = graph->FileInfo;
        EXPECT_EQ(i.nVideoFormat, c.videoFormat);
        EXPECT_EQ(i.nAudioFormat, c.audioFormat);
        EXPECT_EQ(i.nAudioStreams, c.audioStreams);
        EXPECT_EQ(i.dwContentFlags, c.flags);
        if (c.fileType < 0) {
            EXPECT_EQ(graph->pVideoRendererFilter, nullptr);
        } else {
            EXPECT_EQ(FileType(), "SetFileType " + std::to_string(c.fileType));
            // The platform renders the H.264 stream straight into the fake, which takes any
            // video; the card's renderer takes decoded pictures only.
            if (c.media != dstest::Media::TsH264) {
                EXPECT_GT(i.nPictureWidth, 0);
            }
        }
        if (c.videoSubtype != nullptr) {
            EXPECT_EQ(graph->strVideoSubtypeName, c.videoSubtype);
        }
        if (c.audioSubtype != nullptr) {
            EXPECT_EQ(graph->strAudioSubtypeName, c.audioSubtype);
        }
        if (c.seekFrame > 0) {
            EXPECT_EQ(graph->SeekToRange(TimeCode{0, 0, 0, c.seekFrame}, TimeCode{0, 0, 0, 0}), 1);
        }
        // AAC in WAVE opens without a connected stream: nothing plays.
        if (c.media != dstest::Media::AacWav) {
            EXPECT_TRUE(RunToComplete());
            // Picture and sound both reach their renderers (after a seek, the rest only).
            if (c.fileType >= 0 && c.media != dstest::Media::TsH264) {
                EXPECT_GT(g_video->samples.load(), 0);
                EXPECT_LE(g_video->samples.load(), dstest::kFrames + 1 - c.seekFrame);
            }
            if (c.audioFormat != 0 || c.audioSubtype != nullptr) {
                EXPECT_GT(g_audio->samples.load(), 0);
            }
        }
        EXPECT_EQ(graph->CloseGraph(), 1);
    }
}

} // namespace

namespace {

// A switch to the second sound stream of any file the MPEG graphs open plays that stream, and a
// file whose graph cannot be rebuilt refuses it with the first stream still playing: the
// channel is never left without a source side. Stream 0 is MPEG audio, stream 1 AC-3.
TEST_F(FileGraphsTest, ASoundStreamSwitchPlaysTheNewStreamOrKeepsTheOld) {
    dstest::TestMedia media;
    ASSERT_EQ(dsfilters::RegisterFileExtensions(), S_OK);
    const std::string vob = media.Make(dstest::Media::Vob);
    ASSERT_FALSE(vob.empty()) << media.lastError();
    // The same streams in a transport stream (opened by the program-stream build) and an AVI.
    const std::string ts = media.Path("both.ts");
    const std::string avi = media.Path("both.avi");
    ASSERT_TRUE(media.RunFfmpeg({"-i", vob, "-map", "0", "-c", "copy", "-f", "mpegts", ts}))
        << media.lastError();
    ASSERT_TRUE(media.RunFfmpeg({"-i", vob, "-map", "0", "-c", "copy", "-f", "avi", avi}))
        << media.lastError();
    const struct {
        const char* name;
        const std::string& from;
        int switched; // what the switch answers
    } cases[] = {
        {"two.vob", vob, 1}, {"two.mpg", vob, 1}, {"two.mpeg", vob, 1}, {"two.ts", ts, 1},
        {"two.m2t", ts, 1},  {"two.m2ts", ts, 1}, {"two.avi", avi, 0},
    };
    for (const auto& c : cases) {
        const std::string path = media.Path(c.name);
        std::filesystem::copy_file(c.from, path, std::filesystem::copy_options::overwrite_existing);
        SCOPED_TRACE(path);
        graph->bDvdSubpictureEnable = 0; // no subpicture demultiplexer in this program
        ASSERT_EQ(graph->OpenMediaFile(path.c_str()), 1);
        EXPECT_EQ(graph->FileInfo.nAudioStreams, 2);
        EXPECT_EQ(graph->FileInfo.nAudioFormat, 103);
        EXPECT_EQ(graph->SetDvdAudioIndex(1), c.switched);
        EXPECT_EQ(graph->nDvdAudioIndex, c.switched);
        EXPECT_EQ(graph->FileInfo.nAudioFormat, c.switched ? 100 : 103);
        EXPECT_TRUE(RunToComplete());
        EXPECT_GT(g_video->samples.load(), 0);
        EXPECT_GT(g_audio->samples.load(), 0);
        EXPECT_EQ(graph->CloseGraph(), 1);
    }
}

} // namespace
