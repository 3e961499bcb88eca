// The ASF writer in a graph: two pushing sources feed it pictures and sound, the file it writes
// is read back with ffprobe.
#include "wmf/wmsdk.h"

#include "MediaProbe.h"
#include "dshow/base/source.h"
#include "dshow/control.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Frame period in 100 ns units: 400000 is 40 ms, so 25 pictures per second, and each audio block
// covers the same 40 ms.
constexpr REFERENCE_TIME kFrame = 400000;
constexpr REFERENCE_TIME kFirstStamp = 123456789; // times need not start at 0

// Owns one COM reference and releases it on destruction; operator& hands out the address of p so
// creation and query calls write their new reference straight into it.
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

// Pushes `count` pictures (720 x 576 packed 4:2:2) or 40 ms blocks of 48 kHz stereo sound,
// one frame period apart, then ends its stream.
class TestStream : public CSourceStream {
public:
    TestStream(HRESULT* phr, CSource* filter, bool video, int count, int width, int height)
        : CSourceStream("test stream", phr, filter, L"Out"), video_(video), count_(count),
          width_(width), height_(height) {}

    // Offers one fixed type per stream kind, so connecting is a plain accept or refuse. For 720 x
    // 576 YUY2 at 16 bits, GetBitmapSize gives 720 x 576 x 2 = 829440 bytes.
    HRESULT GetMediaType(CMediaType* pmt) override {
        if (video_) {
            auto* vih =
                reinterpret_cast<VIDEOINFOHEADER*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
            if (vih == nullptr) {
                return E_OUTOFMEMORY;
            }
            *vih = VIDEOINFOHEADER{};
            vih->AvgTimePerFrame = kFrame;
            vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            vih->bmiHeader.biWidth = width_;
            vih->bmiHeader.biHeight = height_;
            vih->bmiHeader.biPlanes = 1;
            vih->bmiHeader.biBitCount = 16;
            vih->bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
            vih->bmiHeader.biSizeImage = GetBitmapSize(&vih->bmiHeader);
            pmt->SetType(&MEDIATYPE_Video);
            pmt->SetSubtype(&MEDIASUBTYPE_YUY2);
            pmt->SetFormatType(&FORMAT_VideoInfo);
            pmt->SetSampleSize(vih->bmiHeader.biSizeImage);
            return S_OK;
        }
        auto* wf = reinterpret_cast<WAVEFORMATEX*>(pmt->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
        if (wf == nullptr) {
            return E_OUTOFMEMORY;
        }
        *wf = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
        pmt->SetType(&MEDIATYPE_Audio);
        pmt->SetSubtype(&MEDIASUBTYPE_PCM);
        pmt->SetFormatType(&FORMAT_WaveFormatEx);
        // One 40 ms block is 48000 x 0.04 = 1920 sample frames of 4 bytes, so 7680 bytes.
        pmt->SetSampleSize(7680);
        return S_OK;
    }

    // Asks for one buffer of exactly one picture or one audio block, alignment 1 and no prefix;
    // the actual properties are not checked, and the SetProperties result decides the connection.
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES*) override {
        ALLOCATOR_PROPERTIES request{1, video_ ? width_ * height_ * 2 : 7680, 1, 0};
        ALLOCATOR_PROPERTIES actual{};
        return alloc->SetProperties(&request, &actual);
    }

    HRESULT FillBuffer(IMediaSample* sample) override {
        // Returning S_FALSE after count_ samples makes the base stream deliver end-of-stream,
        // which the writer needs before the graph reports completion.
        if (sent_ == count_) {
            return S_FALSE;
        }
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG size = sample->GetSize();
        for (LONG i = 0; i < size; ++i) {
            // Video bytes shift by 3 per picture so successive pictures differ; audio gets a fixed
            // pattern. The loop fills the whole buffer even if the allocator gave more than asked.
            data[i] = static_cast<BYTE>(video_ ? (i / 2 + sent_ * 3) : ((i * 37) >> 3));
        }
        sample->SetActualDataLength(video_ ? width_ * height_ * 2 : 7680);
        // Sample n runs from kFirstStamp + n x 400000 for 400000 units; for n = 2 that is
        // 124256789 to 125056789, so the writer must cope with times far from zero.
        REFERENCE_TIME start = kFirstStamp + sent_ * kFrame;
        REFERENCE_TIME stop = start + kFrame;
        sample->SetTime(&start, &stop);
        // Every sample is marked a sync point, so none depends on an earlier one.
        sample->SetSyncPoint(TRUE);
        ++sent_;
        return S_OK;
    }

private:
    const bool video_;
    const int count_;
    const int width_;
    const int height_;
    int sent_ = 0;
};

class TestSource : public CSource {
public:
    TestSource(bool video, int count, int width = 720, int height = 576)
        : CSource("test source", nullptr, GUID_NULL) {
        HRESULT hr = S_OK;
        stream_ = new TestStream(&hr, this, video, count, width, height);
        // Gives the new filter its first reference; Build drops it once the graph has added its
        // own, so the graph alone keeps the filter alive.
        NonDelegatingAddRef();
    }
    ~TestSource() override { delete stream_; }
    IPin* pin() { return stream_; }

private:
    TestStream* stream_;
};

class WmfWriter : public ::testing::Test {
protected:
    // COM is initialised multithreaded per test and uninitialised at the end of TearDown; each
    // test gets a fresh temporary directory that TearDown deletes.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        char pattern[] = "/tmp/wmf_writer_XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the created directory's
        // path.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(WMCreateProfileManager(&manager), S_OK);
        ASSERT_EQ(manager->QueryInterface(IID_IWMCodecInfo3, reinterpret_cast<void**>(&codecs)),
                  S_OK);
    }
    // The graph is released before the writer, and each pointer is nulled so the Ref destructors
    // that run after TearDown do not release it a second time.
    void TearDown() override {
        if (graph.p != nullptr) {
            graph.p->Release();
            graph.p = nullptr;
        }
        if (writer.p != nullptr) {
            writer.p->Release();
            writer.p = nullptr;
        }
        codecs.p->Release();
        codecs.p = nullptr;
        manager.p->Release();
        manager.p = nullptr;
        ::chmod(dir.c_str(), 0700);
        std::filesystem::remove_all(dir);
        CoUninitialize();
    }

    // A profile of one audio stream (48 kHz stereo) and one video stream of the size.
    void MakeProfile(int width, int height, IWMProfile** out) {
        Ref<IWMProfile> profile;
        ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, &profile), S_OK);
        Ref<IWMStreamConfig> audio;
        // Stream numbers 1 for audio and 2 for video tell the two streams apart in the profile.
        ASSERT_EQ(codecs->GetCodecFormat(WMMEDIATYPE_Audio, 0, 18, &audio), S_OK);
        ASSERT_EQ(audio->SetStreamNumber(1), S_OK);
        ASSERT_EQ(profile->AddStream(audio), S_OK);

        Ref<IWMStreamConfig> video;
        ASSERT_EQ(codecs->GetCodecFormat(WMMEDIATYPE_Video, 4, 0, &video), S_OK);
        Ref<IWMVideoMediaProps> props;
        ASSERT_EQ(video->QueryInterface(IID_IWMVideoMediaProps, reinterpret_cast<void**>(&props)),
                  S_OK);
        DWORD size = 0;
        // The first call with a null type only reports the bytes needed; the second fills a buffer
        // of that size.
        ASSERT_EQ(props->GetMediaType(nullptr, &size), S_OK);
        std::vector<BYTE> bytes(size);
        auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(bytes.data());
        ASSERT_EQ(props->GetMediaType(mt, &size), S_OK);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
        // Source and target rectangles and the bitmap size all take the requested size, so the
        // written video has the profile's size rather than the input's.
        vih->rcSource.right = vih->rcTarget.right = width;
        vih->rcSource.bottom = vih->rcTarget.bottom = height;
        vih->bmiHeader.biWidth = width;
        vih->bmiHeader.biHeight = height;
        vih->dwBitRate = 1000000;
        vih->AvgTimePerFrame = kFrame;
        ASSERT_EQ(props->SetMediaType(mt), S_OK);
        // UNITS is one second in 100 ns units, so keyframes are at most 8 seconds apart.
        ASSERT_EQ(props->SetMaxKeyFrameSpacing(8 * UNITS), S_OK);
        ASSERT_EQ(video->SetBitrate(1000000), S_OK);
        ASSERT_EQ(video->SetStreamNumber(2), S_OK);
        ASSERT_EQ(profile->AddStream(video), S_OK);
        *out = profile.p;
        profile.p = nullptr;
    }

    // Builds source -> writer for both kinds, with the file name and profile.
    void Build(const std::wstring& file, int frames) {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&graph)),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, reinterpret_cast<void**>(&writer)),
                  S_OK);
        ASSERT_EQ(graph->AddFilter(writer, L"WM Asf Writer"), S_OK);
        Ref<IFileSinkFilter> sink;
        ASSERT_EQ(writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)),
                  S_OK);
        ASSERT_EQ(sink->SetFileName(file.c_str(), nullptr), S_OK);

        // video and audio stay as raw pointers, valid only while the graph holds the filters.
        video = new TestSource(true, frames);
        audio = new TestSource(false, frames);
        ASSERT_EQ(graph->AddFilter(video, L"video"), S_OK);
        ASSERT_EQ(graph->AddFilter(audio, L"audio"), S_OK);
        video->Release(); // the graph holds them
        audio->Release();
        Ref<IPin> videoIn;
        Ref<IPin> audioIn;
        ASSERT_EQ(writer->FindPin(L"Video Input 01", &videoIn), S_OK);
        ASSERT_EQ(writer->FindPin(L"Audio Input 01", &audioIn), S_OK);
        // The inputs take packed 4:2:2 and PCM before any profile is given.
        ASSERT_EQ(graph->ConnectDirect(video->pin(), videoIn, nullptr), S_OK);
        ASSERT_EQ(graph->ConnectDirect(audio->pin(), audioIn, nullptr), S_OK);

        // The profile is applied after both connections and is half the source size each way, 360
        // x 288 against 720 x 576.
        Ref<IWMProfile> profile;
        MakeProfile(360, 288, &profile);
        Ref<IConfigAsfWriter> config;
        ASSERT_EQ(writer->QueryInterface(IID_IConfigAsfWriter, reinterpret_cast<void**>(&config)),
                  S_OK);
        ASSERT_EQ(config->ConfigureFilterUsingProfile(profile), S_OK);
        // The connections stay.
        Ref<IPin> peer;
        EXPECT_EQ(videoIn->ConnectedTo(&peer), S_OK);

        Ref<IMediaFilter> mediaFilter;
        ASSERT_EQ(graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mediaFilter)),
                  S_OK);
        // Without a reference clock the graph delivers samples as fast as the sources make them
        // instead of pacing them by their times, so 2 s of media need not take 2 s.
        ASSERT_EQ(mediaFilter->SetSyncSource(nullptr), S_OK);
    }

    std::string dir;
    Ref<IWMProfileManager> manager;
    Ref<IWMCodecInfo3> codecs;
    Ref<IGraphBuilder> graph;
    Ref<IBaseFilter> writer;
    TestSource* video = nullptr;
    TestSource* audio = nullptr;
};

TEST_F(WmfWriter, WritesTheProfilesStreamsAtItsSize) {
    const std::string path = dir + "/out.wmv";
    // 50 pictures of 40 ms make 2.0 s of media; the probed duration must fall within 0.15 s of
    // that.
    Build(std::wstring(path.begin(), path.end()), 50);
    Ref<IMediaControl> control;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    Ref<IMediaEvent> events;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    // Waits up to 60000 ms for both streams to end.
    ASSERT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    ASSERT_TRUE(SUCCEEDED(control->Stop()));

    dstest::MediaProbe probe = dstest::ProbeMedia(path);
    EXPECT_EQ(probe.format["format_name"], "asf");
    ASSERT_EQ(probe.streams.size(), 2u);
    std::map<std::string, std::string> v;
    std::map<std::string, std::string> a;
    // Streams are sorted by codec name: a wmv2 stream goes to v, any other to a.
    for (auto& s : probe.streams) {
        (s["codec_name"] == "wmv2" ? v : a) = s;
    }
    EXPECT_EQ(v["codec_name"], "wmv2");
    EXPECT_EQ(v["width"], "360");
    EXPECT_EQ(v["height"], "288");
    // Every submitted picture must be in the file, none dropped or repeated.
    EXPECT_EQ(v["nb_read_frames"], "50");
    EXPECT_EQ(a["codec_name"], "wmav2");
    EXPECT_EQ(a["sample_rate"], "48000");
    EXPECT_EQ(a["channels"], "2");
    const double duration = std::atof(probe.format["duration"].c_str());
    EXPECT_NEAR(duration, 2.0, 0.15);
}

TEST_F(WmfWriter, AFileThatCannotBeCreatedFailsTheStartWithItsWin32Error) {
    // The missing subdirectory is never made, so the writer cannot create its file when the graph
    // starts.
    const std::string path = dir + "/missing/out.wmv";
    Build(std::wstring(path.begin(), path.end()), 5);
    Ref<IMediaControl> control;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    HRESULT hr = control->Run();
    EXPECT_EQ(static_cast<std::uint32_t>(hr), 0x80070003u); // the path is not found
    // Stops the graph so the same writer can take a new file name and run again.
    control->Stop();

    if (::geteuid() != 0) { // permissions bind everybody but the superuser
        const std::string closed = dir + "/closed";
        // Mode 0500 lets the owner list and enter the directory but not create files in it.
        ASSERT_EQ(::mkdir(closed.c_str(), 0500), 0);
        Ref<IFileSinkFilter> sink;
        ASSERT_EQ(writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)),
                  S_OK);
        const std::string file = closed + "/out.wmv";
        // Only the file name changes; the connections and profile from Build stay.
        ASSERT_EQ(sink->SetFileName(std::wstring(file.begin(), file.end()).c_str(), nullptr), S_OK);
        hr = control->Run();
        EXPECT_EQ(static_cast<std::uint32_t>(hr), 0x80070005u); // access denied
        control->Stop();
    }
}

TEST_F(WmfWriter, RefusesOtherInputsAndProfilesWithTwoStreamsOfAKind) {
    // The writer is created outside any graph; QueryAccept and the profile check need none.
    ASSERT_EQ(CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&writer)),
              S_OK);
    Ref<IPin> videoIn;
    ASSERT_EQ(writer->FindPin(L"Video Input 01", &videoIn), S_OK);
    CMediaType rgb;
    rgb.SetType(&MEDIATYPE_Video);
    rgb.SetSubtype(&MEDIASUBTYPE_RGB24);
    // RGB24 is not among the packed 4:2:2 and PCM types the inputs take, so the pin must refuse
    // it.
    EXPECT_NE(videoIn->QueryAccept(&rgb), S_OK);

    Ref<IWMProfile> profile;
    ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, &profile), S_OK);
    // Two audio streams, numbered 1 and 2, and no video.
    for (WORD number : {1, 2}) {
        Ref<IWMStreamConfig> audio;
        ASSERT_EQ(codecs->GetCodecFormat(WMMEDIATYPE_Audio, 0, 18, &audio), S_OK);
        ASSERT_EQ(audio->SetStreamNumber(number), S_OK);
        ASSERT_EQ(profile->AddStream(audio), S_OK);
    }
    Ref<IConfigAsfWriter> config;
    ASSERT_EQ(writer->QueryInterface(IID_IConfigAsfWriter, reinterpret_cast<void**>(&config)),
              S_OK);
    EXPECT_EQ(config->ConfigureFilterUsingProfile(profile), E_INVALIDARG);
}

} // namespace
