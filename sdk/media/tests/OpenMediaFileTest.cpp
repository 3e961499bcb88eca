// Opening media files by type: the dispatch with a fake file source and fake builders, the record
// filled after a build, and real files made by ffmpeg played through the stand-in filters into
// recording fakes of the two card renderers.
#include "Fakes.h"
#include "TestMedia.h"
#include "TestRegistry.h"
#include "dvdsplit/Dvdsplit.h"
#include "hardware/base/LogFile.h"
#include "media/FilterGraph.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "os/registry.h"
#include <memory>
#include <string>

#include <unistd.h>

using namespace mediatest;
using namespace mediacode;

namespace {

// The renderers the graph code creates by class id: the last of each kind stays inspectable.
FakeVideoRenderer* g_video = nullptr;
FakeAudioRenderer* g_audio = nullptr;

template <typename T> HRESULT Hand(T* made, T*& keep, REFIID riid, void** ppv) {
    if (keep != nullptr) {
        keep->NonDelegatingRelease();
    }
    keep = made; // keeps the reference Create gave
    return made->NonDelegatingQueryInterface(riid, ppv);
}
HRESULT CreateVideo(IUnknown*, REFIID riid, void** ppv) {
    return Hand(FakeVideoRenderer::Create(), g_video, riid, ppv);
}
HRESULT CreateAudio(IUnknown*, REFIID riid, void** ppv) {
    return Hand(FakeAudioRenderer::Create(), g_audio, riid, ppv);
}

class OpenMediaFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        com::RegisterBuiltinClass(CLSID_TarnelVideoRenderer, CreateVideo);
        com::RegisterBuiltinClass(CLSID_CardAudioRenderer, CreateAudio);
        graph = std::make_unique<CFilterGraph>(0, 1);
        ASSERT_EQ(graph->InitialGraph(0), 1);
    }
    void TearDown() override {
        graph->ShutdownGraph();
        graph.reset();
        for (auto** fake : {reinterpret_cast<CBaseRenderer**>(&g_video),
                            reinterpret_cast<CBaseRenderer**>(&g_audio)}) {
            if (*fake != nullptr) {
                (*fake)->NonDelegatingRelease();
                *fake = nullptr;
            }
        }
        com::UnregisterBuiltinClass(CLSID_TarnelVideoRenderer);
        com::UnregisterBuiltinClass(CLSID_CardAudioRenderer);
    }
    // FFmpeg's own decoding threads are not instrumented by ThreadSanitizer, which then reports
    // their hand-over as races; under it the MPEG decoder streams on one thread.
    void StreamOnOneThreadUnderTsan() {
#if defined(__SANITIZE_THREAD__)
        if (graph->pDecoderAdjust != nullptr) {
            graph->pDecoderAdjust->SetMultithreading(0);
        }
#endif
    }
    // Runs the open graph until it reports the end of the streams.
    bool RunToComplete() {
        StreamOnOneThreadUnderTsan();
        if (graph->pMediaControl->Run() < 0) {
            return false;
        }
        LONG code = 0;
        const HRESULT hr = graph->pMediaEvent->WaitForCompletion(20000, &code);
        graph->StopGraph();
        return hr == S_OK && code == EC_COMPLETE;
    }

    TemporaryRegistry m_registry;
    std::unique_ptr<CFilterGraph> graph;
};

// Writes `bytes` into a file of the test's folder and returns its path.
std::string WriteFile(const dstest::TestMedia& media, const std::string& name,
                      const std::string& bytes) {
    const std::string path = media.Path(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Every builder of the table replaced by one that records its name (and build mode) and answers
// `result`.
struct RecordingBuilders {
    std::vector<std::string> calls;
    int result = 1;
    int mpegResult = 1;
    void Install(CFilterGraph& graph) {
        auto entry = [this](const char* name) {
            return [this, name](CFilterGraph&, const char*, AM_MEDIA_TYPE* v, AM_MEDIA_TYPE* a) {
                EXPECT_EQ(v->majortype, MEDIATYPE_Video);
                EXPECT_EQ(a->majortype, MEDIATYPE_Audio);
                calls.push_back(name);
                return result;
            };
        };
        graph.Builders.Mpeg = [this](CFilterGraph&, const char*, int mode) {
            calls.push_back("Mpeg " + std::to_string(mode));
            return mpegResult;
        };
        graph.Builders.TransportStream = entry("TransportStream");
        graph.Builders.Mp4 = entry("Mp4");
        graph.Builders.RealMedia = entry("RealMedia");
        graph.Builders.Avi = entry("Avi");
        graph.Builders.WindowsMedia = entry("WindowsMedia");
        graph.Builders.Matroska = entry("Matroska");
        graph.Builders.Mxf = entry("Mxf");
        graph.Builders.Flv = entry("Flv");
        graph.Builders.AudioOnly = entry("AudioOnly");
    }
};

std::vector<std::string> FileTypes() {
    std::vector<std::string> types;
    for (const auto& call : g_video->log.Matching("SetFileType")) {
        types.push_back(call);
    }
    return types;
}

// Files whose bytes the file source does not recognise go by their extension (in any letter
// case); the program-stream probe decides "mpg", "dat" and "mpeg".
TEST_F(OpenMediaFileTest, DispatchByExtension) {
    dstest::TestMedia media;
    // Pack start codes after a few other bytes: the file source does not know them, the
    // program-stream probe finds them.
    std::string mpeg2Pack("junk\x00\x00\x01\xBA\x44", 9);
    mpeg2Pack += std::string(64, '\0');
    std::string mpeg1Pack("junk\x00\x00\x01\xBA\x21", 9);
    mpeg1Pack += std::string(64, '\0');
    const std::string noise(256, 'x');
    const struct {
        const char* name;
        const std::string* bytes;
        const char* builder;
        int fileType; // -1: no video renderer
        int videoFormat;
        std::uint32_t flags;
    } cases[] = {
        {"a.rm", &noise, "RealMedia", 21, 0, 0x101}, {"a.RMVB", &noise, "RealMedia", 21, 0, 0x101},
        {"a.avi", &noise, "Avi", 61, 0, 0x1},        {"a.asf", &noise, "WindowsMedia", 51, 0, 0x1},
        {"a.mkv", &noise, "Matroska", 41, 0, 0x1},   {"a.mxf", &noise, "Mxf", 0, 0, 0x1},
        {"a.flv", &noise, "Flv", 71, 0, 0x1},        {"a.WMV", &noise, "WindowsMedia", 31, 0, 0x1},
        {"a.mpg", &mpeg2Pack, "Mpeg 2", 0, 13, 0x1}, {"a.DAT", &mpeg1Pack, "Mpeg 1", 0, 2, 0x1},
        {"a.mpeg", &noise, "Mpeg 1", 0, 2, 0x1},     {"a.ts", &noise, "TransportStream", 0, 0, 0x1},
        {"a.vob", &noise, "Mpeg 3", 0, 13, 0x1},     {"a.mp4", &noise, "Mp4", 41, 0, 0x1},
        {"a.mp3", &noise, "AudioOnly", -1, 0, 0x10}, {"a.Wav", &noise, "AudioOnly", -1, 0, 0x10},
        {"a.wma", &noise, "AudioOnly", -1, 0, 0x10}, {"a.mpa", &noise, "AudioOnly", -1, 0, 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFile(media, c.name, *c.bytes);
        RecordingBuilders builders;
        builders.Install(*graph);
        ASSERT_EQ(graph->OpenMediaFile(path.c_str()), 1);
        EXPECT_EQ(builders.calls, std::vector<std::string>{c.builder});
        EXPECT_EQ(graph->FileInfo.nVideoFormat, c.videoFormat);
        EXPECT_EQ(graph->FileInfo.dwContentFlags, c.flags);
        if (c.fileType < 0) {
            EXPECT_EQ(graph->pVideoRendererFilter, nullptr);
        } else {
            EXPECT_EQ(FileTypes().back(), "SetFileType " + std::to_string(c.fileType));
        }
        EXPECT_EQ(graph->bFileOpen, 1);
        EXPECT_EQ(graph->strFileName, path);
    }
    // Unknown extensions, and a failing builder, leave the graph closed.
    RecordingBuilders failing;
    failing.Install(*graph);
    EXPECT_EQ(graph->OpenMediaFile(WriteFile(media, "a.txt", noise).c_str()), 0);
    EXPECT_TRUE(failing.calls.empty());
    EXPECT_EQ(graph->pVideoRendererFilter, nullptr);
    EXPECT_EQ(graph->bFileOpen, 0);
    failing.result = 0;
    EXPECT_EQ(graph->OpenMediaFile(WriteFile(media, "b.avi", noise).c_str()), 0);
    EXPECT_EQ(graph->pVideoRendererFilter, nullptr);
    EXPECT_EQ(graph->pSourceFilter, nullptr);
}

// The transport-stream builder failing falls back to the MPEG build in mode 2.
TEST_F(OpenMediaFileTest, TransportStreamFallsBackToTheMpegBuild) {
    dstest::TestMedia media;
    RecordingBuilders builders;
    builders.Install(*graph);
    builders.result = 0;
    ASSERT_EQ(graph->OpenMediaFile(WriteFile(media, "a.m2ts", std::string(64, 'x')).c_str()), 1);
    EXPECT_EQ(builders.calls, (std::vector<std::string>{"TransportStream", "Mpeg 2"}));
    EXPECT_EQ(graph->FileInfo.nVideoFormat, 13);
}

// A missing file fails at the file source, before any builder, whatever its extension.
TEST_F(OpenMediaFileTest, MissingFileFailsAtTheFileSource) {
    dstest::TestMedia media;
    RecordingBuilders builders;
    builders.Install(*graph);
    for (const char* ext : {"mpg", "vob", "ts", "avi", "asf", "mkv", "wmv", "mp3", "rm", "mp4"}) {
        const std::string path = media.Path(std::string("missing.") + ext);
        EXPECT_EQ(graph->OpenMediaFile(path.c_str()), 0) << ext;
        EXPECT_NE(graph->pVideoRendererFilter, nullptr) << "left for the next open or close";
    }
    EXPECT_TRUE(builders.calls.empty());
}

// The record after a build: the duration split, and the picture fields of the renderer's
// connection only when the format block is there.
TEST_F(OpenMediaFileTest, RecordFromTheDurationAndTheConnection) {
    dstest::TestMedia media;
    const std::string mp3 = WriteFile(media, "a.mp3", std::string(64, 'x'));
    // An audio-only build whose graph reports 3723.48 s through a seekable fake.
    LONGLONG duration = 37234800000;
    PinFilter* audioSource = nullptr;
    graph->Builders.AudioOnly = [&](CFilterGraph& g, const char*, AM_MEDIA_TYPE*, AM_MEDIA_TYPE*) {
        PinDesc out;
        out.name = L"Audio";
        out.types = {SimpleType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)};
        audioSource = PinFilter::Create({out}, true);
        audioSource->seek.duration = duration;
        audioSource->seek.stop = duration;
        EXPECT_EQ(g.AddFilterToGraph(audioSource, L"Source"), S_OK);
        EXPECT_EQ(
            g.AddFilterByClsid(CLSID_CardAudioRenderer, L"AudioRenderer", &g.pAudioRendererFilter),
            S_OK);
        g.pAudioRendererFilter->QueryInterface(IID_ITarnelAudioRenderer,
                                               reinterpret_cast<void**>(&g.pAudioRenderer));
        return SUCCEEDED(g.ConnectFilters(audioSource, g.pAudioRendererFilter)) ? 1 : 0;
    };
    ASSERT_EQ(graph->OpenMediaFile(mp3.c_str()), 1);
    const MediaFileInfo& info = graph->FileInfo;
    EXPECT_EQ(info.nHours, 1);
    EXPECT_EQ(info.nMinutes, 2);
    EXPECT_EQ(info.nSeconds, 3);
    EXPECT_EQ(info.nFrames, 12);
    EXPECT_EQ(info.rtAvgTimePerFrame, 400000);
    EXPECT_EQ(info.dwContentFlags, 0x10u);
    EXPECT_EQ(info.nPictureWidth, 0);
    EXPECT_EQ(info.nPictureHeight, 0);
    EXPECT_EQ(info.dwBitRate, 0u);
    EXPECT_EQ(graph->rtDuration, duration);
    EXPECT_EQ(g_audio->log.Matching("SetMediaDuration"),
              std::vector<std::string>{"SetMediaDuration 37234800000"});
    graph->CloseGraph();
    audioSource->Release();

    // A duration of 0: 0:00:00:00 and no duration for the renderers.
    duration = 0;
    graph->Builders.AudioOnly = nullptr;
    graph->Builders.Avi = [&](CFilterGraph& g, const char*, AM_MEDIA_TYPE*, AM_MEDIA_TYPE*) {
        PinDesc out;
        out.name = L"Video";
        out.types = {SimpleType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2)};
        audioSource = PinFilter::Create({out}, true);
        audioSource->seek.duration = 0;
        audioSource->seek.stop = 0;
        EXPECT_EQ(g.AddFilterToGraph(audioSource, L"Source"), S_OK);
        return SUCCEEDED(g.ConnectFilters(audioSource, g.pVideoRendererFilter)) ? 1 : 0;
    };
    ASSERT_EQ(graph->OpenMediaFile(WriteFile(media, "a.avi", "x").c_str()), 1);
    EXPECT_EQ(info.nHours + info.nMinutes + info.nSeconds + info.nFrames, 0);
    EXPECT_TRUE(g_video->log.Matching("SetMediaDuration").empty());
    // The connection's type has no format block: the picture fields stay 0.
    EXPECT_EQ(info.nPictureWidth, 0);
    EXPECT_EQ(info.rtAvgTimePerFrame, 400000);
    graph->CloseGraph();
    audioSource->Release();
}

struct RealCase {
    dstest::Media media;
    int videoFormat;
    int fileType;
    int audioFormat;
    int audioStreams;
    int subpictures;
    std::uint32_t flags;
    int frames; // of the duration beyond 1 s
};

void SetSubpictureSupport() {
    os::HKEY key = nullptr;
    for (std::string name :
         {std::string("Software\\MainConcept\\MainConcept MPEG Demultiplexes\\Default"),
          std::string("Software\\Elecard\\Elecard MPEG Demultiplexer\\media_tests")}) {
        ASSERT_EQ(os::RegCreateKeyExA(os::HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0,
                                      os::KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  os::ERROR_SUCCESS);
        const os::DWORD one = 1;
        os::RegSetValueExA(key, "Subpicture support", 0, os::REG_DWORD,
                           reinterpret_cast<const os::BYTE*>(&one), sizeof one);
        os::RegCloseKey(key);
    }
}

// Files made by ffmpeg open with their codes and stream counts and play to the end.
TEST_F(OpenMediaFileTest, RealFilesOpenAndPlayToTheEnd) {
    dstest::TestMedia media;
    const RealCase cases[] = {
        {dstest::Media::MpegSystem, 2, 1, 103, 1, 0, 0x11, 0},
        {dstest::Media::VideoCd, 1, 1, 103, 1, 0, 0x11, 0},
        {dstest::Media::MpegVideo, 3, 1, 103, 1, 0, 0x21, 0},
        {dstest::Media::Mpeg2Video, 3, 1, 1, 1, 0, 0x21, 0},
        {dstest::Media::Mpeg2Program422, 13, 11, 103, 1, 0, 0x11, 0},
        {dstest::Media::TsMpeg2, 13, 0, 103, 1, 0, 0x11, 0},
    };
    for (const auto& c : cases) {
        const std::string path = media.Make(c.media);
        ASSERT_FALSE(path.empty()) << media.lastError();
        SCOPED_TRACE(path);
        ASSERT_EQ(graph->OpenMediaFile(path.c_str()), 1);
        const MediaFileInfo& i = graph->FileInfo;
        EXPECT_EQ(i.nVideoFormat, c.videoFormat);
        EXPECT_EQ(FileTypes().back(), "SetFileType " + std::to_string(c.fileType));
        EXPECT_EQ(i.nAudioFormat, c.audioFormat);
        EXPECT_EQ(i.nAudioStreams, c.audioStreams);
        EXPECT_EQ(i.nSubpictureStreams, c.subpictures);
        EXPECT_EQ(i.dwContentFlags, c.flags);
        EXPECT_EQ(i.nHours * 3600 + i.nMinutes * 60 + i.nSeconds, 1);
        EXPECT_EQ(i.nFrames, c.frames);
        EXPECT_EQ(i.nPictureWidth, dstest::kWidth);
        EXPECT_EQ(i.nPictureHeight, dstest::kHeight);
        EXPECT_EQ(i.rtAvgTimePerFrame, dstest::kFrameTime);
        // 4:2:2 pictures go to the decoder without picture adjustment.
        EXPECT_EQ(graph->pDecoderAdjust == nullptr, c.media == dstest::Media::Mpeg2Program422);
        if (graph->pDecoderAdjust != nullptr) {
            float value = -1.0f;
            graph->pDecoderAdjust->GetContrast(&value);
            EXPECT_EQ(value, 1.0f);
            graph->pDecoderAdjust->GetBrightness(&value);
            EXPECT_EQ(value, 0.0f);
        }
        EXPECT_TRUE(RunToComplete());
    }
}

int CountFiltersNamed(CFilterGraph& graph, const wchar_t* name) {
    IBaseFilter* found = nullptr;
    if (SUCCEEDED(graph.pFilterGraph->FindFilterByName(name, &found)) && found != nullptr) {
        found->Release();
        return 1;
    }
    return 0;
}

// The DVD subpicture demultiplexer's stand-in: one stream input, one subpicture output.
int g_vobDemuxes = 0;
HRESULT CreateVobDemux(IUnknown*, REFIID riid, void** ppv) {
    PinDesc in;
    in.name = L"In";
    in.dir = PINDIR_INPUT;
    in.types = {SimpleType(MEDIATYPE_Stream, GUID_NULL)};
    PinDesc out;
    out.name = L"Subpicture";
    out.types = {SimpleType(MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE)};
    PinFilter* demux = PinFilter::Create({in, out});
    ++g_vobDemuxes;
    const HRESULT hr = demux->NonDelegatingQueryInterface(riid, ppv);
    demux->NonDelegatingRelease();
    return hr;
}

// A VOB with MPEG and AC-3 audio: without subpicture pins and with the flag clear it has no VOB
// branch; its audio stream switches while it plays and the graph comes back where it was.
TEST_F(OpenMediaFileTest, VobWithoutSubpicturesAndTheAudioSwitch) {
    dstest::TestMedia media;
    const std::string path = media.Make(dstest::Media::Vob);
    ASSERT_FALSE(path.empty()) << media.lastError();
    graph->bDvdSubpictureEnable = 0;
    ASSERT_EQ(graph->OpenMediaFile(path.c_str()), 1);
    const MediaFileInfo& i = graph->FileInfo;
    EXPECT_EQ(i.nVideoFormat, 13);
    EXPECT_EQ(FileTypes().back(), "SetFileType 11");
    EXPECT_EQ(i.nAudioStreams, 2);
    EXPECT_EQ(i.nSubpictureStreams, 0);
    EXPECT_EQ(graph->pVobDemultiplexerFilter, nullptr);
    const int first = i.nAudioFormat;

    ASSERT_EQ(graph->SeekToRange(TimeCode{0, 0, 0, 10}, TimeCode{0, 0, 0, 0}), 1);
    StreamOnOneThreadUnderTsan();
    ASSERT_EQ(graph->PauseGraph(), 1);
    ASSERT_EQ(graph->SetDvdAudioIndex(1), 1);
    EXPECT_EQ(graph->nDvdAudioIndex, 1);
    EXPECT_EQ(graph->IsStopped(), 1);
    EXPECT_TRUE((first == 100 && i.nAudioFormat == 103) || (first == 103 && i.nAudioFormat == 100))
        << first << " " << i.nAudioFormat;
    LONGLONG current = 0;
    LONGLONG stop = 0;
    ASSERT_EQ(graph->GetPositionsMediaTime(&current, &stop), 1);
    EXPECT_EQ(current, 10 * dstest::kFrameTime);
    EXPECT_EQ(CountFiltersNamed(*graph, L"AudioRenderer"), 1);
    // No stream 2, no negative stream: nothing changes.
    EXPECT_EQ(graph->SetDvdAudioIndex(2), 0);
    EXPECT_EQ(graph->SetDvdAudioIndex(-1), 0);
    EXPECT_EQ(graph->nDvdAudioIndex, 1);
    EXPECT_TRUE(RunToComplete());
}

// With the flag set and no subpicture pins on the demultiplexer the DVD subpicture
// demultiplexer joins; the audio switch keeps that one branch.
TEST_F(OpenMediaFileTest, VobBranchIsAddedOnceAndKept) {
    com::RegisterBuiltinClass(CLSID_DvdSubpicDemux, CreateVobDemux);
    g_vobDemuxes = 0;
    dstest::TestMedia media;
    const std::string path = media.Make(dstest::Media::Vob);
    ASSERT_FALSE(path.empty()) << media.lastError();
    ASSERT_EQ(graph->OpenMediaFile(path.c_str()), 1);
    EXPECT_EQ(graph->FileInfo.nSubpictureStreams, 1);
    EXPECT_NE(graph->pVobDemultiplexerFilter, nullptr);
    EXPECT_EQ(graph->nSubPictureEntryInUse, 0);
    StreamOnOneThreadUnderTsan();
    ASSERT_EQ(graph->PauseGraph(), 1);
    ASSERT_EQ(graph->SetDvdAudioIndex(1), 1);
    EXPECT_EQ(g_vobDemuxes, 1);
    EXPECT_EQ(CountFiltersNamed(*graph, L"AsyncReaderVob"), 1);
    EXPECT_EQ(CountFiltersNamed(*graph, L"Tarnel Vob Demux"), 1);
    EXPECT_EQ(graph->nDvdSubPictureStreams, 1);
    EXPECT_EQ(graph->nSubPictureEntryInUse, 0);
    graph->CloseGraph();
    com::UnregisterBuiltinClass(CLSID_DvdSubpicDemux);
}

// A VOB whose demultiplexers offer its subpictures (as InitialGraphs sets them up) needs no VOB
// branch and plays to the end.
TEST_F(OpenMediaFileTest, VobWithSubpicturePins) {
    SetSubpictureSupport();
    dstest::TestMedia media;
    const std::string path = media.Make(dstest::Media::VobSubpicture);
    ASSERT_FALSE(path.empty()) << media.lastError();
    for (int demux : {0, 1}) {
        SCOPED_TRACE(demux);
        ASSERT_EQ(graph->SetDemultiplexerNumber(demux), 1);
        ASSERT_EQ(graph->OpenMediaFile(path.c_str()), 1);
        EXPECT_EQ(graph->FileInfo.nSubpictureStreams, 1);
        EXPECT_EQ(graph->FileInfo.nDemultiplexer, demux);
        EXPECT_EQ(graph->pVobDemultiplexerFilter, nullptr);
        EXPECT_EQ(graph->FileInfo.nAudioStreams, 2);
        EXPECT_TRUE(RunToComplete());
    }
}

// ---- the audio branch on a fake demultiplexer ------------------------------------------------

// Decoders recorded by class: each made one is named into g_decoders.
std::vector<std::string>* g_decoders = nullptr;
template <int N> HRESULT CreateDecoder(IUnknown*, REFIID riid, void** ppv) {
    static const char* const kNames[] = {"AC3", "MPEG", "AAC", "Real", "Fallback"};
    if (g_decoders != nullptr) {
        g_decoders->push_back(kNames[N]);
    }
    PinDesc in;
    in.name = L"In";
    in.dir = PINDIR_INPUT;
    in.types = {SimpleType(MEDIATYPE_Audio, GUID_NULL)};
    PinDesc out;
    out.name = L"Out";
    out.types = {SimpleType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)};
    PinFilter* decoder = PinFilter::Create({in, out});
    const HRESULT hr = decoder->NonDelegatingQueryInterface(riid, ppv);
    decoder->NonDelegatingRelease();
    return hr;
}

GUID FourCc(const char (&code)[5]) {
    return GUID{std::uint32_t(std::uint8_t(code[0])) | (std::uint32_t(std::uint8_t(code[1])) << 8) |
                    (std::uint32_t(std::uint8_t(code[2])) << 16) |
                    (std::uint32_t(std::uint8_t(code[3])) << 24),
                0x0000,
                0x0010,
                {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

class AudioBranchTest : public OpenMediaFileTest {
protected:
    void SetUp() override {
        OpenMediaFileTest::SetUp();
        com::RegisterBuiltinClass(CLSID_Ac3Decoder, CreateDecoder<0>);
        com::RegisterBuiltinClass(CLSID_MpegAudioDecoder, CreateDecoder<1>);
        com::RegisterBuiltinClass(CLSID_AacDecoder, CreateDecoder<2>);
        com::RegisterBuiltinClass(CLSID_RealAudioDecoder, CreateDecoder<3>);
        com::RegisterBuiltinClass(CLSID_GeneralAudioDecoder, CreateDecoder<4>);
        g_decoders = &decoders;
    }
    void TearDown() override {
        g_decoders = nullptr;
        graph->CloseGraph();
        if (demux != nullptr) {
            demux->Release();
        }
        for (const GUID* clsid : {&CLSID_Ac3Decoder, &CLSID_MpegAudioDecoder, &CLSID_AacDecoder,
                                  &CLSID_RealAudioDecoder, &CLSID_GeneralAudioDecoder}) {
            com::UnregisterBuiltinClass(*clsid);
        }
        OpenMediaFileTest::TearDown();
    }
    // A demultiplexer with audio outputs of these names and subtypes; the branch on it.
    int Build(std::vector<std::pair<const wchar_t*, std::vector<GUID>>> outputs,
              const char* fileName = "clip.mpg") {
        std::vector<PinDesc> pins;
        for (auto& [name, subtypes] : outputs) {
            PinDesc out;
            out.name = name;
            for (const GUID& subtype : subtypes) {
                out.types.push_back(SimpleType(MEDIATYPE_Audio, subtype));
            }
            pins.push_back(out);
        }
        demux = PinFilter::Create(pins);
        EXPECT_EQ(graph->AddFilterToGraph(demux, L"Demux"), S_OK);
        IBaseFilter* source = demux;
        return graph->BuildAudioBranch(fileName, &graph->pAudioSourceFilter, &source,
                                       &graph->pAudioParserFilter, &graph->pAudioDecoderFilter,
                                       &graph->pAudioRendererFilter, 1);
    }
    void ExpectRendererConnected() {
        IPin* in = nullptr;
        EXPECT_EQ(graph->FindPinByName(graph->pAudioRendererFilter, 1, nullptr, &in), E_FAIL)
            << "the renderer's input is connected";
    }

    std::vector<std::string> decoders;
    PinFilter* demux = nullptr;
};

TEST_F(AudioBranchTest, DecoderAndCodeBySubtype) {
    const struct {
        std::vector<GUID> subtypes;
        const char* decoder; // "" for none (PCM)
        int code;
    } cases[] = {
        {{MEDIASUBTYPE_MPEG1AudioPayload, MEDIASUBTYPE_MPEG1Audio}, "MPEG", 103},
        {{MEDIASUBTYPE_MPEG1Audio, MEDIASUBTYPE_MPEG1AudioPayload}, "MPEG", 102},
        {{MEDIASUBTYPE_DTS, MEDIASUBTYPE_MP3}, "MPEG", 104},
        {{MEDIASUBTYPE_MPEG2_AUDIO}, "MPEG", 105},
        {{MEDIASUBTYPE_DVD_LPCM_AUDIO}, "MPEG", 10},
        {{MEDIASUBTYPE_DOLBY_AC3}, "AC3", 100},
        {{MEDIASUBTYPE_RAW_AAC1}, "AAC", 109},
        {{FourCc("ADTS")}, "AAC", 109},
        {{FourCc("14_4")}, "Real", 132},
        {{FourCc("SIPR")}, "Real", 137},
        {{FourCc("RACP")}, "Real", 139},
        {{MEDIASUBTYPE_DTS}, "Fallback", 0},
        {{MEDIASUBTYPE_IEEE_FLOAT}, "Fallback", 0},
        {{MEDIASUBTYPE_PCM}, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        decoders.clear();
        graph->FileInfo.nAudioFormat = -1;
        ASSERT_EQ(Build({{L"Audio", c.subtypes}}), 1);
        EXPECT_EQ(graph->FileInfo.nAudioFormat, c.code);
        EXPECT_EQ(graph->nDvdAudioStreams, 1);
        EXPECT_EQ(graph->dwContentFlags & 0x10u, 0x10u);
        if (*c.decoder == 0) {
            EXPECT_TRUE(decoders.empty());
            EXPECT_EQ(graph->pAudioDecoderFilter, nullptr);
        } else {
            EXPECT_EQ(decoders, std::vector<std::string>{c.decoder});
        }
        ExpectRendererConnected();
        // The card audio renderer with its set-up and its seeking kept.
        EXPECT_NE(graph->pAudioRenderer, nullptr);
        EXPECT_NE(graph->pAudioRendererSeeking, nullptr);
        EXPECT_EQ(g_audio->log.Matching("Set"),
                  (std::vector<std::string>{"SetRenderMode 0", "SetCardNumber 0",
                                            "SetRenderChannel 1", "SetAudioVolumn 255"}));
        graph->CloseGraph();
        demux->Release();
        demux = nullptr;
    }
}

// Streams count by pin id whatever order the demultiplexer lists them in; an index beyond the
// count fails the branch.
TEST_F(AudioBranchTest, StreamsByPinId) {
    graph->nDvdAudioIndex = 0;
    ASSERT_EQ(Build({{L"Audio 2", {MEDIASUBTYPE_DOLBY_AC3}}, {L"Audio 1", {MEDIASUBTYPE_MP3}}}), 1);
    EXPECT_EQ(graph->nDvdAudioStreams, 2);
    EXPECT_EQ(graph->FileInfo.nAudioFormat, 104);
    graph->CloseGraph();
    demux->Release();
    demux = nullptr;
    graph->nDvdAudioIndex = 2;
    EXPECT_EQ(Build({{L"Audio 2", {MEDIASUBTYPE_DOLBY_AC3}}, {L"Audio 1", {MEDIASUBTYPE_MP3}}}), 0);
}

// In no-card mode the system audio renderer plays the audio; no card renderer exists.
TEST_F(AudioBranchTest, NoCardModeUsesTheSystemAudioRenderer) {
    graph->nRenderMode = 4096;
    // The system renderer wants the wave format.
    WAVEFORMATEX wave{};
    wave.wFormatTag = 1;
    wave.nChannels = 2;
    wave.nSamplesPerSec = 48000;
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = 4;
    wave.nAvgBytesPerSec = 192000;
    CMediaType pcm = SimpleType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    pcm.SetFormatType(&FORMAT_WaveFormatEx);
    pcm.SetFormat(reinterpret_cast<BYTE*>(&wave), sizeof wave);
    PinDesc out;
    out.name = L"Audio";
    out.types = {pcm};
    demux = PinFilter::Create({out});
    ASSERT_EQ(graph->AddFilterToGraph(demux, L"Demux"), S_OK);
    IBaseFilter* source = demux;
    ASSERT_EQ(graph->BuildAudioBranch("clip.mpg", &graph->pAudioSourceFilter, &source,
                                      &graph->pAudioParserFilter, &graph->pAudioDecoderFilter,
                                      &graph->pAudioRendererFilter, 1),
              1);
    EXPECT_EQ(graph->pAudioRenderer, nullptr);
    EXPECT_EQ(g_audio, nullptr);
    EXPECT_EQ(CountFiltersNamed(*graph, L"Audio Renderer"), 1);
}

// Without audio pins: a companion file only for the elementary-stream endings, none for short
// names, and no audio at all is a graph that still builds.
TEST_F(AudioBranchTest, NoAudioPinsAndNoCompanion) {
    for (const char* name : {"clip.mpg", "mp", "x", "/nonexistent/clip.mpv"}) {
        ASSERT_EQ(Build({}, name), 1) << name;
        EXPECT_EQ(graph->nDvdAudioStreams, 0);
        EXPECT_EQ(graph->pAudioSourceFilter, nullptr);
        EXPECT_EQ(graph->pAudioRendererFilter, nullptr);
        graph->CloseGraph();
        demux->Release();
        demux = nullptr;
    }
}

// clip.mpv without clip.mpa opens without audio.
TEST_F(OpenMediaFileTest, ElementaryStreamWithoutItsCompanion) {
    dstest::TestMedia media;
    const std::string path = media.Make(dstest::Media::MpegVideo);
    ASSERT_FALSE(path.empty()) << media.lastError();
    // A copy: the clip in the shared store stays for the tests that run beside this one.
    const std::string alone = media.Path("alone.mpv");
    std::error_code ec;
    std::filesystem::copy_file(path, alone, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(graph->OpenMediaFile(alone.c_str()), 1);
    EXPECT_EQ(graph->FileInfo.nAudioStreams, 0);
    EXPECT_EQ(graph->FileInfo.dwContentFlags, 0x1u);
    EXPECT_EQ(graph->pAudioRendererFilter, nullptr);
}

} // namespace

// The program-stream pre-check runs the analyser only for its four extensions (any letter case)
// and percentages up to 100: a missing file shows that it ran (open failed, 4096).
TEST_F(OpenMediaFileTest, ProgramStreamPreCheckByExtensionAndPercentage) {
    dstest::TestMedia media;
    const struct {
        const char* name;
        int percentage;
        int result;
    } cases[] = {
        {"missing.MPG", 50, 4096}, {"missing.mpg", 100, 4096}, {"missing.Vob", 0, 4096},
        {"missing.dat", 80, 4096}, {"missing.m2p", 50, 4096},  {"missing.ts", 50, 0},
        {"missing.mpg", 101, 0},   {"missing", 50, 0},
    };
    for (const auto& c : cases) {
        LONGLONG duration = -1;
        EXPECT_EQ(
            graph->CheckProgramStreamFile(media.Path(c.name).c_str(), c.percentage, &duration),
            c.result)
            << c.name << " " << c.percentage;
    }
    // A real program stream under an upper-case name passes with its duration.
    const std::string vob = media.Make(dstest::Media::Vob);
    ASSERT_FALSE(vob.empty()) << media.lastError();
    const std::string upper = media.Path("CLIP.MPG");
    ASSERT_EQ(::symlink(vob.c_str(), upper.c_str()), 0);
    LONGLONG duration = 0;
    EXPECT_EQ(graph->CheckProgramStreamFile(upper.c_str(), 50, &duration), 0);
    EXPECT_GT(duration, 5000000); // the clip's second, from its first stable stamp
}

// A filter class the installation program has not registered fails the open, and the log says
// what to run.
TEST_F(OpenMediaFileTest, UnregisteredFilterNamesTheInstallationProgram) {
    dstest::TestMedia media;
    ostesting::TemporaryLogFolder logs(kLogDirEnv);
    theLogFile.SetNamedFile("media_tests");
    const std::string vob = media.Make(dstest::Media::Vob);
    ASSERT_FALSE(vob.empty()) << media.lastError();
    com::UnregisterBuiltinClass(CLSID_TarnelVideoRenderer);
    EXPECT_EQ(graph->OpenMediaFile(vob.c_str()), 0);
    com::RegisterBuiltinClass(CLSID_TarnelVideoRenderer, CreateVideo);
    std::ifstream in(theLogFile.GetFileName());
    std::stringstream text;
    text << in.rdbuf();
    theLogFile.SetEnabled(0);
    EXPECT_NE(text.str().find("{EA8CE153-950C-4049-AB63-051716D6E002} (\"VideoRenderer\") is not "
                              "registered: run vx7000cast-install"),
              std::string::npos)
        << text.str();
    // What the program does without an argument, and how to name modules kept elsewhere.
    EXPECT_NE(text.str().find("registers the plug-in modules the kit builds (with --modules "
                              "<folder> for modules kept in another folder)"),
              std::string::npos)
        << text.str();
}
