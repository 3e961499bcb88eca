// The play-channel controller on graphs of real files (made by ffmpeg) with recording fakes of
// the two card renderers under their class ids: the roles and the switch, what a role keeps
// across a switch, the checks of its setters, the time code, the recorder's empty name and the
// demultiplexers' registry settings.
#include "media/MediaPlayer.h"
#include "Fakes.h"
#include "TestMedia.h"
#include "TestRegistry.h"
#include "VobBuilder.h"
#include "media/PlugInInstall.h"

#include "os/registry.h"
#include "os/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>

using namespace mediatest;

namespace {

HRESULT CreateVideo(IUnknown*, REFIID riid, void** ppv) {
    FakeVideoRenderer* made = FakeVideoRenderer::Create();
    made->busy = 0;
    const HRESULT hr = made->NonDelegatingQueryInterface(riid, ppv);
    made->NonDelegatingRelease();
    return hr;
}
HRESULT CreateAudio(IUnknown*, REFIID riid, void** ppv) {
    FakeAudioRenderer* made = FakeAudioRenderer::Create();
    made->busy = 0;
    const HRESULT hr = made->NonDelegatingQueryInterface(riid, ppv);
    made->NonDelegatingRelease();
    return hr;
}

FakeVideoRenderer* VideoOf(CFilterGraph* g) {
    return static_cast<FakeVideoRenderer*>(g->pVideoRenderer);
}
FakeAudioRenderer* AudioOf(CFilterGraph* g) {
    return static_cast<FakeAudioRenderer*>(g->pAudioRenderer);
}

os::DWORD ReadDword(const std::string& key, bool* found) {
    os::HKEY h = nullptr;
    *found = false;
    if (os::RegOpenKeyExA(os::HKEY_CURRENT_USER, key.c_str(), 0, os::KEY_READ, &h) !=
        os::ERROR_SUCCESS) {
        return 0;
    }
    os::DWORD value = 0;
    os::DWORD size = sizeof value;
    os::DWORD type = 0;
    *found =
        os::RegQueryValueExA(h, "Subpicture support", nullptr, &type,
                             reinterpret_cast<os::BYTE*>(&value), &size) == os::ERROR_SUCCESS &&
        type == os::REG_DWORD;
    os::RegCloseKey(h);
    return value;
}

constexpr const char* kDefaultKey =
    "Software\\MainConcept\\MainConcept MPEG Demultiplexes\\Default";
constexpr const char* kProgramKey = "Software\\Elecard\\Elecard MPEG Demultiplexer\\";

class MediaPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        com::RegisterBuiltinClass(CLSID_TarnelVideoRenderer, CreateVideo);
        com::RegisterBuiltinClass(CLSID_CardAudioRenderer, CreateAudio);
        player = std::make_unique<CMediaPlayer>();
        ASSERT_EQ(player->InitialGraphs(0, 1), 1);
        clip = media.Make(dstest::Media::MpegSystem);
        ASSERT_FALSE(clip.empty()) << media.lastError();
    }
    void TearDown() override {
        player->CloseGraphs();
        player.reset();
        com::UnregisterBuiltinClass(CLSID_TarnelVideoRenderer);
        com::UnregisterBuiltinClass(CLSID_CardAudioRenderer);
    }

    TemporaryRegistry registry;
    dstest::TestMedia media;
    std::string clip;
    std::unique_ptr<CMediaPlayer> player;
};

} // namespace

// Two switches bring render graph 0 back; a switch whose current role holds no file touches no
// renderer, one that holds a file makes its renderers discard first.
TEST_F(MediaPlayerTest, SwitchSwapsTheRolesAndDiscardsOnlyAnOpenCurrent) {
    CFilterGraph* graph0 = player->m_pRenderGraph0.get();
    CFilterGraph* graph1 = player->m_pRenderGraph1.get();
    EXPECT_EQ(player->m_pCurrentGraph, graph0);
    EXPECT_EQ(player->m_pNextGraph, graph1);
    EXPECT_EQ(player->GetCurrentRenderChannel(), 0);

    ASSERT_EQ(player->OpenNext(clip.c_str()), 1);
    EXPECT_EQ(player->IsNextOpened(), 1);
    FakeVideoRenderer* video1 = VideoOf(graph1);
    ASSERT_NE(video1, nullptr);
    video1->log.Clear();
    ASSERT_EQ(player->SwapCurrentAndNext(), 1);
    EXPECT_EQ(player->m_nSelector, 1);
    EXPECT_EQ(player->m_pCurrentGraph, graph1);
    EXPECT_EQ(player->m_pNextGraph, graph0);
    EXPECT_EQ(player->GetCurrentRenderChannel(), 1);
    EXPECT_TRUE(video1->log.Matching("SetDiscardSamples").empty())
        << "the empty current role had no renderer to stop";
    EXPECT_EQ(player->IsCurrentOpened(), 1);
    EXPECT_EQ(player->IsNextOpened(), 0);

    ASSERT_EQ(player->SwapCurrentAndNext(), 1);
    EXPECT_EQ(player->m_nSelector, 0);
    EXPECT_EQ(player->m_pCurrentGraph, graph0);
    EXPECT_EQ(player->m_pNextGraph, graph1);
    EXPECT_EQ(video1->log.Matching("SetDiscardSamples"),
              std::vector<std::string>{"SetDiscardSamples 1"});
    EXPECT_EQ(AudioOf(graph1)->log.Matching("SetDiscardSamples"),
              std::vector<std::string>{"SetDiscardSamples 1"});
    // The graph that went off air closes as the next one.
    EXPECT_EQ(player->CloseNext(), 1);
    EXPECT_EQ(player->IsNextOpened(), 0);
    EXPECT_EQ(player->CloseNext(), 1) << "nothing open: nothing to close";
}

// The volume set for the next role stays with the role: after a switch the graph that is next
// then gets it from PrepareNext, with the play start time and the DVE window of the role.
TEST_F(MediaPlayerTest, PrepareNextCarriesTheRolesVolumeAndWindow) {
    ASSERT_EQ(player->OpenNext(clip.c_str()), 1);
    EXPECT_EQ(player->SetNextVolumn(80), 1);
    EXPECT_EQ(player->SetNextDveDestWindow(10, 20, 300, 200), 1);
    ASSERT_EQ(player->SwapCurrentAndNext(), 1);
    ASSERT_EQ(player->OpenNext(clip.c_str()), 1);
    CFilterGraph* next = player->m_pNextGraph;
    ASSERT_EQ(next, player->m_pRenderGraph0.get());
    EXPECT_EQ(next->nVolumn, 255);
    ASSERT_EQ(player->SetPlayStartTime(123456789), 1);
    EXPECT_EQ(player->PrepareNext(), 1);
    EXPECT_EQ(next->nVolumn, 80);
    EXPECT_EQ(next->rtPlayStartTime, 123456789);
    EXPECT_EQ(AudioOf(next)->log.Matching("SetAudioVolumn").back(), "SetAudioVolumn 80");
    EXPECT_EQ(VideoOf(next)->log.Matching("SetDestRect").back(), "SetDestRect 10 20 310 220");

    // A later call for the current role wins.
    EXPECT_EQ(player->SetCurrentVolumn(30), 1);
    EXPECT_EQ(player->PrepareNext(), 1);
    EXPECT_EQ(next->nVolumn, 30);
}

// Rates below 0.1 (NaN among them) are refused before the graph; 0.1 is passed on.
TEST_F(MediaPlayerTest, RatesBelowATenthAreRefused) {
    ASSERT_EQ(player->OpenNext(clip.c_str()), 1);
    for (double rate : {0.05, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(player->SetNextRate(rate), 0) << rate;
        EXPECT_EQ(player->SetCurrentRate(rate), 0) << rate;
    }
    double got = 0.0;
    ASSERT_EQ(player->m_pNextGraph->pMediaSeeking->GetRate(&got), S_OK);
    EXPECT_EQ(got, 1.0);
    EXPECT_EQ(player->SetNextRate(0.1), 1);
    ASSERT_EQ(player->m_pNextGraph->pMediaSeeking->GetRate(&got), S_OK);
    EXPECT_DOUBLE_EQ(got, 0.1);
}

// The time code counts frames of the file on air: 400000 units for a 25-picture file, the
// file's own after a switch to one of 30000/1001 pictures a second, whether or not the host
// read the file information in between.
TEST_F(MediaPlayerTest, TimeCodeCountsFramesOfTheFileOnAir) {
    TimeCode code{9, 9, 9, 9};
    EXPECT_EQ(player->GetCurrentTimeCode(&code), 0) << "no file on air";
    EXPECT_EQ(code.nHours + code.nMinutes + code.nSeconds + code.nFrames, 0);

    ASSERT_EQ(player->OpenNext(clip.c_str()), 1);
    ASSERT_EQ(player->SwapCurrentAndNext(), 1);
    ASSERT_EQ(player->SeekCurrent(TimeCode{0, 0, 0, 20}, TimeCode{0, 0, 0, 0}), 1);
    ASSERT_EQ(player->GetCurrentTimeCode(&code), 1);
    EXPECT_EQ(code.nSeconds, 0);
    EXPECT_EQ(code.nFrames, 20);

    const std::string ntsc = media.Path("ntsc.mpg");
    ASSERT_TRUE(media.RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=30000/1001", "-f",
                                 "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "1.5",
                                 "-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg", ntsc}));
    ASSERT_EQ(player->OpenNext(ntsc.c_str()), 1);
    const LONGLONG d = player->m_pNextGraph->FileInfo.rtAvgTimePerFrame;
    ASSERT_NEAR(static_cast<double>(d), 333667.0, 1.0);
    ASSERT_EQ(player->SwapCurrentAndNext(), 1);
    ASSERT_EQ(player->SeekCurrent(TimeCode{0, 0, 0, 29}, TimeCode{0, 0, 0, 0}), 1);
    LONGLONG position = 0;
    ASSERT_EQ(player->GetCurrentPosition(&position), 1);
    ASSERT_EQ(position, 29 * d);
    ASSERT_EQ(player->GetCurrentTimeCode(&code), 1);
    EXPECT_EQ(code.nSeconds, 0);
    EXPECT_EQ(code.nFrames, 29) << "at 400000 units this would read 24";

    MediaFileInfo info{};
    ASSERT_EQ(player->GetCurrentFileInformation(&info), 1);
    EXPECT_EQ(player->m_CurrentFileInfo.rtAvgTimePerFrame, d);
    ASSERT_EQ(player->GetCurrentTimeCode(&code), 1);
    EXPECT_EQ(code.nFrames, 29);
}

// A role answers its play range only while it holds a file: before the first open, and for the
// role whose graph was closed, the peek fails rather than report a range of zeros.
TEST_F(MediaPlayerTest, PeeksAnswerOnlyForARoleWithAFile) {
    TimeCode start{};
    TimeCode stop{};
    EXPECT_EQ(player->PeekCurrent(&start, &stop), 0);
    EXPECT_EQ(player->PeekNext(&start, &stop), 0);

    ASSERT_EQ(player->OpenNext(clip.c_str()), 1);
    ASSERT_EQ(player->SeekNext(TimeCode{0, 0, 0, 5}, TimeCode{0, 0, 0, 20}), 1);
    ASSERT_EQ(player->PeekNext(&start, &stop), 1);
    EXPECT_EQ(start.nFrames, 5);
    EXPECT_EQ(stop.nFrames, 20);
    EXPECT_EQ(player->PeekCurrent(&start, &stop), 0);

    ASSERT_EQ(player->SwapCurrentAndNext(), 1);
    EXPECT_EQ(player->PeekCurrent(&start, &stop), 1);
    EXPECT_EQ(player->PeekNext(&start, &stop), 0);
    ASSERT_EQ(player->SwapCurrentAndNext(), 1);
    ASSERT_EQ(player->CloseNext(), 1);
    EXPECT_EQ(player->PeekNext(&start, &stop), 0) << "the graph was closed";
}

// Mosaic levels become block sizes of 100/255 per step (at least 1); a level above 255 refuses
// the whole list, and an area whose far edge cannot be held is refused rather than wrapped.
TEST_F(MediaPlayerTest, MosaicLevelsBecomeBlockSizes) {
    ASSERT_EQ(player->OpenNext(clip.c_str()), 1);
    FakeVideoRenderer* video = VideoOf(player->m_pNextGraph);
    const MosaicRectangle rects[] = {
        {0, 0, 200, 200, 1}, {200, 0, 200, 200, 128}, {400, 0, 200, 200, 255}, {0, 300, 8, 8, 0}};
    ASSERT_EQ(player->SetNextMosaicRectangles(rects, 4), 1);
    ASSERT_EQ(video->mosaic.size(), 4u);
    EXPECT_EQ(video->mosaic[0].blockWidth, 1u);
    EXPECT_EQ(video->mosaic[1].blockWidth, 50u);
    EXPECT_EQ(video->mosaic[2].blockWidth, 100u);
    EXPECT_EQ(video->mosaic[2].blockHeight, 100u);
    EXPECT_EQ(video->mosaic[3].blockWidth, 1u);
    EXPECT_EQ(video->mosaic[1].left, 200u);
    EXPECT_EQ(video->mosaic[1].right, 399u);
    EXPECT_EQ(video->mosaic[1].bottom, 199u);

    const MosaicRectangle refused[] = {{0, 0, 200, 200, 1}, {0, 0, 200, 200, 256}};
    EXPECT_EQ(player->SetNextMosaicRectangles(refused, 2), 0);
    const MosaicRectangle wrapping[] = {
        {100, 100, std::numeric_limits<std::int32_t>::max(), 10, 1}};
    EXPECT_EQ(player->SetNextMosaicRectangles(wrapping, 1), 0);
    EXPECT_EQ(video->mosaic.size(), 4u) << "nothing handed on";
    EXPECT_EQ(player->SetNextMosaicRectangles(nullptr, 0), 0);
    EXPECT_EQ(player->SetNextMosaicRectangles(rects, 101), 0);
    EXPECT_EQ(player->SetNextMosaicRectangles(rects, 0), 1);
    EXPECT_TRUE(video->mosaic.empty()) << "an empty list clears the next channel's mosaic";
}

// An empty recorder file name is refused before the controller's lock.
TEST_F(MediaPlayerTest, EmptyRecorderNameIsRefusedWithoutTheLock) {
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        os::EnterCriticalSection(&player->m_cs);
        held.set_value();
        release.get_future().wait();
        os::LeaveCriticalSection(&player->m_cs);
    });
    held.get_future().wait();
    auto call = std::async(std::launch::async,
                           [&] { return player->OpenRecorderGraph("", 3, 720, 576, 0); });
    const bool returned = call.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release.set_value();
    holder.join();
    ASSERT_TRUE(returned) << "the call waited for the lock";
    EXPECT_EQ(call.get(), 0);
    EXPECT_EQ(player->OpenRecorderGraph(nullptr, 3, 720, 576, 0), 0);
    EXPECT_EQ(player->OpenRecorderGraph("x.wmv", 3, 720, 576, 2), 0) << "no recorder channel 2";
    // Configuration applies to an idle recorder graph of channel 0 or 1 only.
    EXPECT_EQ(player->ConfigRecorderGraph(1000000, 50, 352, 288, 1), 1);
    EXPECT_EQ(player->m_pRecorderGraph1->nRecordBitRate, 1000000);
    EXPECT_EQ(player->ConfigRecorderGraph(1, 1, 1, 1, 5), 1);
    EXPECT_EQ(player->StartRecorderGraph(0), 0) << "nothing built";
    EXPECT_EQ(player->StopRecorderGraph(0), 0);
}

// A recorder built but never started is released by its stop, so the channel can be used again.
TEST_F(MediaPlayerTest, StopOfARecorderThatNeverStartedFreesTheChannel) {
    CFilterGraph* g = player->m_pRecorderGraph0.get();
    g->bRecorderBusy = 1; // as the build leaves it
    EXPECT_EQ(player->ConfigRecorderGraph(1, 1, 1, 1, 0), 0) << "busy";
    EXPECT_EQ(player->StopRecorderGraph(0), 1);
    EXPECT_EQ(g->bRecorderBusy, 0);
    EXPECT_EQ(player->ConfigRecorderGraph(1, 1, 1, 1, 0), 1);
}

// The demultiplexers' settings: the default key and this program's own key.
TEST(MediaPlayerSettings, InitialGraphsWritesBothSubpictureValues) {
    TemporaryRegistry registry;
    CMediaPlayer player;
    ASSERT_EQ(player.InitialGraphs(0, 1), 1);
    bool found = false;
    EXPECT_EQ(ReadDword(kDefaultKey, &found), 1u);
    EXPECT_TRUE(found);
    EXPECT_EQ(ReadDword(std::string(kProgramKey) + "media_player_tests", &found), 1u);
    EXPECT_TRUE(found);
    player.CloseGraphs();
}

// A program whose file name is not plain ASCII gets the default value only, and 0.
TEST(MediaPlayerSettings, NonAsciiProgramNameGetsOnlyTheDefaultValue) {
    TemporaryRegistry registry;
    dstest::TestMedia media;
    const std::string program = media.Path("pr\xc3\xbc"
                                           "fprogramm");
    std::filesystem::copy_file(MEDIA_PLAYER_HELPER, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    ostesting::Child child(program, {});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.ReadLine(), "InitialGraphs 0");
    EXPECT_EQ(child.Wait(), 0);
    bool found = false;
    EXPECT_EQ(ReadDword(kDefaultKey, &found), 1u);
    EXPECT_TRUE(found);
    ReadDword(std::string(kProgramKey) + "pr\xc3\xbc"
                                         "fprogramm",
              &found);
    EXPECT_FALSE(found);
}

// A VOB on the next channel whose MPEG demultiplexer offers no subpictures gets the DVD subpicture
// demultiplexer beside it, and a seek of the graph on air moves that demultiplexer too.
TEST_F(MediaPlayerTest, VobOnTheNextChannelAndItsSubpicturesFollowASeek) {
    media::InstallReport report;
    ASSERT_EQ(media::InstallPlugInModules(DVDSPLIT_MODULE_DIR, &report), 1) << report.error;
    // The demultiplexer of this program offers no subpicture pins without its setting.
    os::HKEY key = nullptr;
    ASSERT_EQ(os::RegOpenKeyExA(os::HKEY_CURRENT_USER,
                                (std::string(kProgramKey) + "media_player_tests").c_str(), 0,
                                os::KEY_ALL_ACCESS, &key),
              os::ERROR_SUCCESS);
    os::RegDeleteValueA(key, "Subpicture support");
    os::RegCloseKey(key);

    const std::string made = media.Make(dstest::Media::VobSubpicture);
    ASSERT_FALSE(made.empty()) << media.lastError();
    dvdtest::Bytes bytes = dvdtest::ReadFileBytes(made);
    ASSERT_GT(dvdtest::FillDsiTables(bytes, 1), 0);
    const std::string vob = media.Path("subpicture.vob");
    ASSERT_TRUE(dvdtest::WriteFileBytes(vob, bytes));

    ASSERT_EQ(player->OpenNext(vob.c_str()), 1);
    CFilterGraph* next = player->m_pNextGraph;
    ASSERT_NE(next->pVobDemultiplexerFilter, nullptr) << "the VOB branch joined";
    MediaFileInfo info{};
    ASSERT_EQ(player->GetNextFileInformation(&info), 1);
    EXPECT_EQ(info.nSubpictureStreams, 1);
    ASSERT_EQ(player->SwapCurrentAndNext(), 1);

    IPin* pin = nullptr;
    ASSERT_EQ(next->FindPinByName(next->pVobDemultiplexerFilter, 0, nullptr, &pin), E_FAIL)
        << "its one subpicture pin is connected";
    IEnumPins* pins = nullptr;
    ASSERT_EQ(next->pVobDemultiplexerFilter->EnumPins(&pins), S_OK);
    IMediaSeeking* seeking = nullptr;
    while (seeking == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir = PINDIR_INPUT;
        pin->QueryDirection(&dir);
        if (dir == PINDIR_OUTPUT) {
            pin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
        }
        pin->Release();
    }
    pins->Release();
    ASSERT_NE(seeking, nullptr);

    ASSERT_EQ(player->SeekCurrent(TimeCode{0, 0, 0, 12}, TimeCode{0, 0, 0, 0}), 1);
    LONGLONG start = -1;
    LONGLONG stop = -1;
    ASSERT_EQ(seeking->GetPositions(&start, &stop), S_OK);
    EXPECT_EQ(start, 12 * dstest::kFrameTime)
        << "the subpicture demultiplexer moved with the graph";
    seeking->Release();

    // It plays to its end from there (the MPEG decoder on one thread under ThreadSanitizer,
    // which does not see FFmpeg's own threads).
#if defined(__SANITIZE_THREAD__)
    if (player->m_pCurrentGraph->pDecoderAdjust != nullptr) {
        player->m_pCurrentGraph->pDecoderAdjust->SetMultithreading(0);
    }
#endif
    ASSERT_EQ(player->PlayCurrent(), 1);
    LONG code = 0;
    EXPECT_EQ(player->m_pCurrentGraph->pMediaEvent->WaitForCompletion(20000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
}

// Graphs that cannot be made (on a thread of the multithreaded apartment) fail the
// initialisation, so the card's open fails instead of opening channels that never play.
TEST(MediaPlayerSettings, GraphsThatCannotBeMadeFailTheInitialisation) {
    TemporaryRegistry registry;
    int result = -1;
    std::thread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            CMediaPlayer player;
            result = player.InitialGraphs(0, 1);
            player.CloseGraphs();
        }
        CoUninitialize();
    }).join();
    EXPECT_EQ(result, 0);
    bool found = false;
    ReadDword(kDefaultKey, &found);
    EXPECT_TRUE(found) << "the settings are written all the same";
}

// The capture-device graph is made on first use and reused as it is; a device that is not
// there leaves no graph behind.
TEST_F(MediaPlayerTest, CaptureDeviceGraphMadeOnceAndReused) {
    EXPECT_EQ(player->StopCaptureDevice(), 0);
    EXPECT_EQ(player->ShowCaptureDevicePages(), 0);
    EXPECT_EQ(player->OpenCaptureDevice("No Such Device", 720, 576), 0);
    EXPECT_EQ(player->m_pCaptureDeviceGraph, nullptr);
    ASSERT_EQ(player->OpenCaptureDevice("Synthetic Video Capture", 720, 576), 1);
    CFilterGraph* made = player->m_pCaptureDeviceGraph.get();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(player->OpenCaptureDevice("No Such Device", 720, 576), 1) << "runs the one it has";
    EXPECT_EQ(player->m_pCaptureDeviceGraph.get(), made);
    EXPECT_EQ(player->StopCaptureDevice(), 1);
}
