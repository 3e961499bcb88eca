// The analysis before loading, with a fake pre-check and fake builders whose graphs report a
// chosen duration, and the demultiplexers' subpicture settings in a registry of the test's own.
#include "media/MediaAnalysis.h"
#include "Fakes.h"
#include "TestMedia.h"
#include "TestRegistry.h"

#include "os/registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace mediatest;

namespace {

constexpr LONGLONG kSecond = 10000000;

std::vector<FakeVideoRenderer*> g_videos;
std::vector<FakeAudioRenderer*> g_audios;
HRESULT CreateAudio(IUnknown*, REFIID riid, void** ppv) {
    FakeAudioRenderer* made = FakeAudioRenderer::Create();
    g_audios.push_back(made);
    return made->NonDelegatingQueryInterface(riid, ppv);
}
HRESULT CreateVideo(IUnknown*, REFIID riid, void** ppv) {
    FakeVideoRenderer* made = FakeVideoRenderer::Create();
    g_videos.push_back(made);
    return made->NonDelegatingQueryInterface(riid, ppv);
}

class MediaAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        com::RegisterBuiltinClass(CLSID_TarnelVideoRenderer, CreateVideo);
        com::RegisterBuiltinClass(CLSID_CardAudioRenderer, CreateAudio);
        hooks.preCheck = [this](CFilterGraph&, const char*, int, LONGLONG* d) {
            ++preChecks;
            *d = scanned;
            return preCheckCode;
        };
        // Graphs whose builders connect a seekable source of `lasting` to the video renderer,
        // refusing the demultiplexers that are not to open.
        hooks.makeGraph = [this]() {
            auto* g = new CFilterGraph(0, 1);
            auto build = [this](CFilterGraph& graph) {
                opens.push_back(graph.nDemultiplexer);
                if (graph.nDemultiplexer < firstOpening) {
                    return 0;
                }
                PinDesc out;
                out.name = L"Video";
                out.types = {SimpleType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2)};
                PinFilter* source = PinFilter::Create({out}, true);
                source->seek.duration = lasting;
                source->seek.stop = lasting;
                graph.AddFilterToGraph(source, L"Source");
                const HRESULT hr = graph.ConnectFilters(source, graph.pVideoRendererFilter);
                source->Release(); // the graph holds it
                return SUCCEEDED(hr) ? 1 : 0;
            };
            g->Builders.Mpeg = [build](CFilterGraph& graph, const char*, int) {
                return build(graph);
            };
            g->Builders.Avi = [build](CFilterGraph& graph, const char*, AM_MEDIA_TYPE*,
                                      AM_MEDIA_TYPE*) { return build(graph); };
            return g;
        };
    }
    void TearDown() override {
        if (analysisGraph != nullptr) {
            analysisGraph->ShutdownGraph();
            delete analysisGraph;
        }
        for (FakeVideoRenderer* v : g_videos) {
            v->NonDelegatingRelease();
        }
        g_videos.clear();
        for (FakeAudioRenderer* a : g_audios) {
            a->NonDelegatingRelease();
        }
        g_audios.clear();
        com::UnregisterBuiltinClass(CLSID_TarnelVideoRenderer);
        com::UnregisterBuiltinClass(CLSID_CardAudioRenderer);
    }
    std::string File(const char* name) {
        const std::string path = media.Path(name);
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("not a stream the file source knows", f);
        std::fclose(f);
        return path;
    }
    int Analyze(const std::string& path, MediaFileInfo* info) {
        return media::AnalyzeMediaFile(analysisGraph, 0, path.c_str(), 50, info, hooks);
    }

    TemporaryRegistry registry;
    dstest::TestMedia media;
    media::AnalysisHooks hooks;
    CFilterGraph* analysisGraph = nullptr;
    LONGLONG scanned = 100 * kSecond;
    LONGLONG lasting = 100 * kSecond;
    int preCheckCode = 0;
    int preChecks = 0;
    int firstOpening = 0; // the first demultiplexer number that opens
    std::vector<int> opens;
};

TEST_F(MediaAnalysisTest, DurationCheckOnlyForProgramStreamExtensions) {
    const struct {
        const char* name;
        LONGLONG scanned;
        LONGLONG lasting;
        int result;
        int nResult;
        std::vector<int> opens;
    } cases[] = {
        // Another extension opens unchecked.
        {"a.avi", 1 * kSecond, 100 * kSecond, 1, 0, {0}},
        // 10 s more than the scan: both demultiplexers tried.
        {"a.mpg", 100 * kSecond, 110 * kSecond, 0, 4105, {0, 1}},
        {"A.MPG", 100 * kSecond, 110 * kSecond, 0, 4105, {0, 1}},
        {"a.dat", 100 * kSecond, 110 * kSecond, 0, 4105, {0, 1}},
        // 3 s off 100 s: within 4 s and half the scan.
        {"a.vob", 100 * kSecond, 103 * kSecond, 1, 0, {0}},
        {"a.mpg", 100 * kSecond, 97 * kSecond, 1, 0, {0}},
        // No difference passes even without a scan; a difference with no scan fails.
        {"a.mpg", 0, 0, 1, 0, {0}},
        {"a.mpg", 0, 1 * kSecond, 0, 4105, {0, 1}},
        // Within 4 s but more than half the scan.
        {"a.mpg", 2 * kSecond, 5 * kSecond, 0, 4105, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.lasting));
        scanned = c.scanned;
        lasting = c.lasting;
        opens.clear();
        MediaFileInfo info{};
        info.nResult = -1;
        EXPECT_EQ(Analyze(File(c.name), &info), c.result);
        EXPECT_EQ(info.nResult, c.nResult);
        EXPECT_EQ(opens, c.opens);
        if (c.result == 0) {
            EXPECT_EQ(info.nSeconds + info.nMinutes + info.nHours + info.nFrames, 0);
            EXPECT_EQ(info.dwContentFlags, 0u);
        } else {
            EXPECT_EQ(info.nHours * 3600 + info.nMinutes * 60 + info.nSeconds,
                      int(c.lasting / kSecond));
            EXPECT_EQ(info.nDemultiplexer, 0);
        }
        // A graph that opened the file does not outlive the analysis.
        EXPECT_EQ(analysisGraph, nullptr);
    }
}

TEST_F(MediaAnalysisTest, OnlyTheSecondDemultiplexerOpens) {
    firstOpening = 1;
    MediaFileInfo info{};
    EXPECT_EQ(Analyze(File("a.mpg"), &info), 1);
    EXPECT_EQ(info.nResult, 0);
    EXPECT_EQ(info.nDemultiplexer, 1);
    EXPECT_EQ(opens, (std::vector<int>{0, 1}));
    // Neither opens: 4104.
    firstOpening = 2;
    opens.clear();
    EXPECT_EQ(Analyze(File("a.mpg"), &info), 0);
    EXPECT_EQ(info.nResult, 4104);
    EXPECT_EQ(opens, (std::vector<int>{0, 1}));
}

TEST_F(MediaAnalysisTest, PreCheckCodeEndsTheAnalysisWithTheGraphKept) {
    preCheckCode = 0x1005;
    MediaFileInfo info{};
    info.nHours = 7;
    EXPECT_EQ(Analyze(File("a.mpg"), &info), 0);
    MediaFileInfo expected{};
    expected.nResult = 0x1005;
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);
    EXPECT_TRUE(opens.empty());
    EXPECT_NE(analysisGraph, nullptr) << "kept for the next analysis";
    // The next analysis uses it.
    preCheckCode = 0;
    EXPECT_EQ(Analyze(File("a.mpg"), &info), 1);
    EXPECT_EQ(g_videos.size(), 1u);
}

// A graph whose initialisation fails (a thread in the multithreaded apartment) is gone at once:
// the analysis answers 0 with the record untouched, and so does the next, promptly; a thread that
// can make graphs then analyses.
TEST_F(MediaAnalysisTest, FailedGraphInitialisationIsNotKept) {
    const std::string path = File("a.mpg");
    std::thread mta([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        for (int i = 0; i < 2; ++i) {
            MediaFileInfo info{};
            info.nResult = 77;
            EXPECT_EQ(Analyze(path, &info), 0);
            EXPECT_EQ(info.nResult, 77);
            EXPECT_EQ(analysisGraph, nullptr);
        }
        CoUninitialize();
    });
    mta.join();
    EXPECT_EQ(preChecks, 0);
    MediaFileInfo info{};
    EXPECT_EQ(Analyze(path, &info), 1);
}

// A real program stream through the analyser's pre-check and the MPEG graphs: it opens with
// the duration the scan measured; an AVI is not scanned.
TEST_F(MediaAnalysisTest, RealFilesWithTheDefaultPreCheck) {
    dstest::TestMedia clips;
    for (auto [clip, name] :
         {std::pair{dstest::Media::Vob, "clip.mpg"}, std::pair{dstest::Media::Vob, "CLIP.DAT"},
          std::pair{dstest::Media::Avi, "clip.avi"}}) {
        const std::string made = clips.Make(clip);
        ASSERT_FALSE(made.empty()) << clips.lastError();
        const std::string path = media.Path(name);
        std::filesystem::copy_file(made, path, std::filesystem::copy_options::overwrite_existing);
        media::AnalysisHooks real;
        MediaFileInfo info{};
        EXPECT_EQ(media::AnalyzeMediaFile(analysisGraph, 0, path.c_str(), 100, &info, real), 1)
            << name << " " << info.nResult;
        EXPECT_EQ(info.nResult, 0);
        EXPECT_EQ(info.nHours * 3600 + info.nMinutes * 60 + info.nSeconds, 1) << name;
        EXPECT_EQ(info.nDemultiplexer, 0);
        EXPECT_EQ(analysisGraph, nullptr);
    }
}

std::string SubpictureValue(const std::string& key) {
    os::HKEY k = nullptr;
    if (os::RegOpenKeyExA(os::HKEY_CURRENT_USER, key.c_str(), 0, os::KEY_READ, &k) !=
        os::ERROR_SUCCESS) {
        return "none";
    }
    os::DWORD value = 0;
    os::DWORD size = sizeof value;
    os::DWORD type = 0;
    const auto got = os::RegQueryValueExA(k, "Subpicture support", nullptr, &type,
                                          reinterpret_cast<os::BYTE*>(&value), &size);
    os::RegCloseKey(k);
    return got == os::ERROR_SUCCESS && type == os::REG_DWORD ? std::to_string(value) : "none";
}

TEST(DemultiplexerSettings, BothValuesForAnAsciiProgramName) {
    TemporaryRegistry registry;
    const std::string dir(300, 'd'); // a path longer than 260 bytes keeps its whole name
    EXPECT_EQ(media::WriteDemultiplexerSettings("  /opt/" + dir + "/Player Host  "), 1);
    EXPECT_EQ(SubpictureValue("Software\\MainConcept\\MainConcept MPEG Demultiplexes\\Default"),
              "1");
    EXPECT_EQ(SubpictureValue("Software\\Elecard\\Elecard MPEG Demultiplexer\\Player Host"), "1");
    // Written again, nothing changes.
    EXPECT_EQ(media::WriteDemultiplexerSettings("/opt/Player Host"), 1);
}

TEST(DemultiplexerSettings, ANonAsciiProgramNameGetsOnlyTheFirst) {
    TemporaryRegistry registry;
    EXPECT_EQ(media::WriteDemultiplexerSettings("/opt/播放器"), 0);
    EXPECT_EQ(SubpictureValue("Software\\MainConcept\\MainConcept MPEG Demultiplexes\\Default"),
              "1");
    EXPECT_EQ(SubpictureValue("Software\\Elecard\\Elecard MPEG Demultiplexer\\播放器"), "none");
}

TEST(DemultiplexerSettings, RunningExecutablePathNamesThisProgram) {
    const std::string path = media::RunningExecutablePath();
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "media_tests");
}

} // namespace
