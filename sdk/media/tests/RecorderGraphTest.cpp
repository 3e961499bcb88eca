// The Windows Media recording graph built for real: the push-source module registered through
// the registry stand-in, the ASF writer and profile of the Windows Media stand-in.
#include "media/FilterGraph.h"

#include "FakeSdk.h"
#include "MediaProbe.h"

#include "os/module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Holds one COM reference and releases it when the holder goes out of scope. operator& hands out
// the raw slot for out-parameters without releasing what is already there, so take it only on an
// empty Ref. There is no copy handling: a copied Ref would release the same pointer twice.
template <typename T> struct Ref {
    T* p = nullptr;
    ~Ref() {
        if (p != nullptr) {
            p->Release();
        }
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    operator T*() const { return p; }
};

class RecorderGraph : public ::testing::Test {
protected:
    // A function-local static named after the process id, so each test process gets its own folder
    // and the path is built once.
    static fs::path& Dir() {
        static fs::path dir =
            fs::temp_directory_path() / ("media_recorder_" + std::to_string(::getpid()));
        return dir;
    }
    static void SetUpTestSuite() {
        fs::create_directories(Dir() / "registry");
        fs::create_directories(Dir() / "state");
        fs::permissions(Dir() / "registry", fs::perms::owner_all);
        ::setenv("VX7000CAST_REGISTRY_DIR", (Dir() / "registry").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (Dir() / "state").c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(Dir()); }

    // The module is loaded and its DllRegisterServer is found before the graph exists.
    // Registration runs after InitialGraph(3). Removing the profile file afterwards makes every
    // test start without a saved profile from an earlier test.
    void SetUp() override {
        module = os::LoadLibraryA(PUSHSOURCE_MODULE_PATH);
        ASSERT_NE(module, nullptr);
        auto registerServer =
            reinterpret_cast<HRESULT (*)()>(os::GetProcAddress(module, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        graph = std::make_unique<CFilterGraph>(0, 0);
        ASSERT_EQ(graph->InitialGraph(3), 1);
        ASSERT_EQ(registerServer(), S_OK);
        fs::remove(ProfileFile());
    }
    void TearDown() override {
        // The graph goes first, so nothing it holds is released after the module's code has been
        // unloaded.
        graph.reset();
        os::FreeLibrary(module);
    }

    // Card_3 matches the card number 3 that every build in this suite passes.
    static fs::path ProfileFile() { return Dir() / "state" / "vx7000cast" / "Card_3.prx"; }
    std::string Output(const char* name) { return (Dir() / name).string(); }

    // The writer's current profile.
    void CurrentProfile(IWMProfile** out) {
        Ref<IConfigAsfWriter> config;
        ASSERT_NE(graph->pSinkFilter, nullptr);
        ASSERT_EQ(graph->pSinkFilter->QueryInterface(IID_IConfigAsfWriter,
                                                     reinterpret_cast<void**>(&config)),
                  S_OK);
        ASSERT_EQ(config->GetCurrentProfile(out), S_OK);
        ASSERT_NE(*out, nullptr);
    }
    // With a null property, returns stream number's bitrate; otherwise returns the named DWORD
    // from the stream's property vault. Returns 0xFFFFFFFF when the profile has no stream of that
    // number.
    DWORD StreamNumber(WORD number, const wchar_t* property) {
        Ref<IWMProfile> profile;
        CurrentProfile(&profile);
        Ref<IWMStreamConfig> stream;
        EXPECT_EQ(profile->GetStreamByNumber(number, &stream), S_OK);
        if (stream.p == nullptr) {
            return 0xFFFFFFFF;
        }
        if (property == nullptr) {
            DWORD bitrate = 0;
            stream->GetBitrate(&bitrate);
            return bitrate;
        }
        Ref<IWMPropertyVault> vault;
        stream->QueryInterface(IID_IWMPropertyVault, reinterpret_cast<void**>(&vault));
        WMT_ATTR_DATATYPE type{};
        DWORD value = 0;
        DWORD size = sizeof value;
        EXPECT_EQ(vault->GetPropertyByName(property, &type, reinterpret_cast<BYTE*>(&value), &size),
                  S_OK);
        return value;
    }

    os::HMODULE module = nullptr;
    std::unique_ptr<CFilterGraph> graph;
};

TEST_F(RecorderGraph, SavesTheProfileAsUtf16BesideTheUsersFiles) {
    ASSERT_EQ(graph->BuildRecorderGraph(Output("a.wmv").c_str(), 3, 720, 576), 1);
    EXPECT_EQ(graph->bRecorderBusy, 1);
    EXPECT_EQ(graph->nRecordType, 3);

    Ref<IWMProfile> profile;
    CurrentProfile(&profile);
    DWORD length = 0;
    // A null buffer asks only for the length in characters. The file stores two bytes per
    // character, hence a file size of 2 * length.
    ASSERT_EQ(graph->pProfileManager->SaveProfile(profile, nullptr, &length), S_OK);

    std::ifstream in(ProfileFile(), std::ios::binary);
    ASSERT_TRUE(in.good());
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), 2u * length);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], '<'); // no byte-order mark
    EXPECT_EQ(bytes[1], 0);
    std::string text;
    // Every high byte must be zero, so the saved text is plain ASCII stored as UTF-16LE; the low
    // bytes rebuild it as narrow text.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        ASSERT_EQ(bytes[i + 1], 0);
        text += static_cast<char>(bytes[i]);
    }
    // The final character is a zero, so the terminator counted in length is written to the file
    // too.
    EXPECT_EQ(text.back(), '\0');
    EXPECT_NE(text.find("name=\"tarnelProfile_3\""), std::string::npos);
    EXPECT_NE(text.find("description=\"Streams: 1 audio 1 video  Mutexes: 1\""), std::string::npos);
    // Only the owner may read or write the saved profile: mode 0600.
    EXPECT_EQ(fs::status(ProfileFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A symlink already sits at the profile's name. The build must still succeed while leaving the
// link and its target's contents unchanged.
TEST_F(RecorderGraph, ALinkAtTheProfilesNameIsNotFollowed) {
    const fs::path target = Dir() / "elsewhere.txt";
    std::ofstream(target) << "keep";
    fs::create_directories(ProfileFile().parent_path());
    fs::permissions(ProfileFile().parent_path(), fs::perms::owner_all); // the folder is usable
    fs::create_symlink(target, ProfileFile());
    EXPECT_EQ(graph->BuildRecorderGraph(Output("b.wmv").c_str(), 3, 720, 576), 1);
    std::ifstream in(target);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "keep");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(ProfileFile())));
    fs::remove(ProfileFile());
}

// Open then stop without a start leaves the graph to be built again; the writer stays and
// takes the new name.
TEST_F(RecorderGraph, ASecondBuildKeepsTheWriterWithTheNewName) {
    ASSERT_EQ(graph->BuildRecorderGraph(Output("first.wmv").c_str(), 3, 720, 576), 1);
    IBaseFilter* writer = graph->pSinkFilter;
    // The extra reference keeps the writer alive through StopGraph and the rebuild, so the pointer
    // comparison means the same object. It is dropped by the Release at the end.
    writer->AddRef();
    EXPECT_EQ(graph->StopGraph(), 1);
    ASSERT_EQ(graph->BuildRecorderGraph(Output("second.wmv").c_str(), 3, 720, 576), 1);
    EXPECT_EQ(graph->pSinkFilter, writer);
    Ref<IFileSinkFilter> sink;
    ASSERT_EQ(writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)), S_OK);
    LPOLESTR name = nullptr;
    ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(com::ToUtf8(name), Output("second.wmv"));
    CoTaskMemFree(name);
    writer->Release();
}

TEST_F(RecorderGraph, VariableBitRateFollowsTheQualityOfEachBuild) {
    struct Step {
        int quality;
        DWORD vbr;
    };
    // Quality 0, then 50, then 0 again: switching back shows that each build sets variable bit
    // rate afresh instead of keeping the previous build's setting.
    for (Step step : {Step{0, 0}, Step{50, 1}, Step{0, 0}}) {
        graph->nRecordQuality = step.quality;
        ASSERT_EQ(graph->BuildRecorderGraph(Output("q.wmv").c_str(), 3, 720, 576), 1);
        EXPECT_EQ(StreamNumber(2, g_wszVBREnabled), step.vbr) << step.quality;
        EXPECT_EQ(StreamNumber(2, g_wszVBRQuality), static_cast<DWORD>(step.quality));
    }
}

TEST_F(RecorderGraph, TheAudioRowFollowsTheSystemVersion) {
    struct Row {
        DWORD (*version)();
        DWORD codec;
        DWORD format;
    };
    // Capture-less lambdas convert to plain function pointers. Major version 6 expects codec 2
    // with format 21; version 5 expects codec 0 with format 18.
    const Row rows[] = {{[]() -> DWORD { return 6; }, 2, 21}, {[]() -> DWORD { return 5; }, 0, 18}};
    Ref<IWMCodecInfo3> codecs;
    ASSERT_EQ(GetWmCodecInfo(nullptr, &codecs), S_OK);
    for (const Row& row : rows) {
        graph->pfnWindowsMajorVersion = row.version;
        ASSERT_EQ(graph->BuildRecorderGraph(Output("v.wmv").c_str(), 3, 720, 576), 1);
        Ref<IWMStreamConfig> format;
        ASSERT_EQ(codecs->GetCodecFormat(WMMEDIATYPE_Audio, row.codec, row.format, &format), S_OK);
        DWORD expected = 0;
        // The expected bitrate comes from the codec information for that row, not a fixed number,
        // and is compared with audio stream 1.
        format->GetBitrate(&expected);
        EXPECT_EQ(StreamNumber(1, nullptr), expected) << row.codec << "/" << row.format;
    }
}

TEST_F(RecorderGraph, A525LineCardRecordsAt30000Over1001) {
    ASSERT_EQ(graph->BuildRecorderGraph(Output("ntsc.wmv").c_str(), 3, 720, 480), 1);
    Ref<IWMProfile> profile;
    CurrentProfile(&profile);
    Ref<IWMStreamConfig> stream;
    ASSERT_EQ(profile->GetStreamByNumber(2, &stream), S_OK);
    Ref<IWMMediaProps> props;
    ASSERT_EQ(stream->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(&props)), S_OK);
    DWORD size = 0;
    // The first call with a null buffer only reports the size; the second fills a buffer of that
    // size.
    ASSERT_EQ(props->GetMediaType(nullptr, &size), S_OK);
    std::vector<BYTE> bytes(size);
    auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(bytes.data());
    ASSERT_EQ(props->GetMediaType(mt, &size), S_OK);
    // pbFormat points inside the same byte buffer, so bytes must outlive vih.
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
    // A 720 x 480 card records at 30000/1001 frames a second: 10,000,000 * 1001 / 30000 =
    // 333,666.67 units of 100 ns, stored as 333667. The picture is still 360 x 288, as for 576
    // lines.
    EXPECT_EQ(vih->AvgTimePerFrame, 333667);
    EXPECT_EQ(vih->bmiHeader.biWidth, 360);
    EXPECT_EQ(vih->bmiHeader.biHeight, 288);
}

// The built graph run against the SDK's recorder frames (a fake SDK hands out two seconds of
// 720 x 576 pictures and sound, stamped on a card clock far from 0): the file holds them at the
// profile's size.
TEST_F(RecorderGraph, RecordsTheSdksFramesIntoAWindowsMediaFile) {
    const std::string path = Output("record.wmv");
    ASSERT_EQ(graph->BuildRecorderGraph(path.c_str(), 3, 720, 576), 1);
    FakeSdk_Reset();
    // 50 pairs of frames 400,000 units of 100 ns apart, that is 40 ms each and 2 s in all. The
    // stamps start at kBase, far from 0.
    constexpr LONGLONG kBase = 987654321;
    for (int i = 0; i < 50; ++i) {
        FakeSdk_Push(true, kBase + i * 400000LL);
        FakeSdk_Push(false, kBase + i * 400000LL);
    }
    ASSERT_EQ(graph->RunGraph(), 1);
    for (bool video : {true, false}) {
        // Every frame taken; a request after the last one means it went out (delivery is
        // synchronous), so stopping loses nothing.
        while (FakeSdk_Queued(video) > 0) {
            ASSERT_TRUE(FakeSdk_WaitForCalls(video, FakeSdk_Calls(video) + 1, 30000));
        }
        // One more request after the queue is empty shows that the last frame was delivered, so
        // StopGraph cannot cut it off.
        ASSERT_TRUE(FakeSdk_WaitForCalls(video, FakeSdk_Calls(video) + 1, 30000));
    }
    graph->StopGraph();

    dstest::MediaProbe probe = dstest::ProbeMedia(path);
    dstest::ProbeFields video = probe.Stream("video");
    dstest::ProbeFields audio = probe.Stream("audio");
    EXPECT_EQ(video["codec_name"], "wmv2");
    EXPECT_EQ(audio["codec_name"], "wmav2");
    EXPECT_EQ(video["width"], "360");
    EXPECT_EQ(video["height"], "288");
    EXPECT_EQ(video["nb_read_frames"], "50");
    EXPECT_EQ(audio["sample_rate"], "48000");
    EXPECT_EQ(audio["channels"], "2");
    // The container's duration must match the 2 s pushed, within 0.15 s.
    EXPECT_NEAR(std::atof(probe.format["duration"].c_str()), 2.0, 0.15);
}

TEST(WmProfileHelpers, AudioCodecsTakeVbrOffOnly) {
    Ref<IWMCodecInfo3> codecs;
    ASSERT_EQ(GetWmCodecInfo(nullptr, &codecs), S_OK);
    // Audio accepts variable bit rate only when it is being turned off; turning it on is refused,
    // while the video codec accepts it.
    EXPECT_EQ(ApplyCodecVbrSettings(codecs, WMMEDIATYPE_Audio, 2, FALSE, 1), S_OK);
    EXPECT_EQ(ApplyCodecVbrSettings(codecs, WMMEDIATYPE_Audio, 2, TRUE, 1),
              NS_E_UNSUPPORTED_PROPERTY);
    EXPECT_EQ(ApplyCodecVbrSettings(codecs, WMMEDIATYPE_Video, 4, TRUE, 1), S_OK);
    // A given codec information comes back with a reference of its own.
    Ref<IWMCodecInfo3> same;
    ASSERT_EQ(GetWmCodecInfo(codecs, &same), S_OK);
    EXPECT_EQ(same.p, codecs.p);
}

TEST(WmProfileHelpers, SaveBufferToFileGivesWin32Errors) {
    const char data[] = "x";
    // The parent folders do not exist, so the save fails, and the failure must come back as this
    // exact HRESULT.
    HRESULT hr = SaveBufferToFile("/nonexistent-folder/x/y.prx", data, 1);
    EXPECT_EQ(static_cast<std::uint32_t>(hr), 0x80070003u);
}

} // namespace
