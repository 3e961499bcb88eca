// The stand-in filters one by one: what their pins offer, their interfaces, their failures.
#include "TestMedia.h"
#include "dshow_testing/GraphHarness.h"

#include "dsmedia/Picture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>

namespace dstest {
namespace {

// Fixture for every test below. Members are constructed in declaration order and destroyed in
// reverse, so com is set up before media and outlives it.
struct FilterTest : testing::Test {
    ComScope com;
    TestMedia media;
};

// Returns the interface with the reference QueryInterface added, which the caller must release. A
// null unknown or a failed query gives nullptr, so callers need only one null check.
template <typename T> T* Query(IUnknown* unknown, REFIID iid) {
    T* out = nullptr;
    if (unknown == nullptr ||
        FAILED(unknown->QueryInterface(iid, reinterpret_cast<void**>(&out)))) {
        return nullptr;
    }
    return out;
}

// Every media type a pin offers.
std::vector<CMediaType> Types(IPin* pin) {
    std::vector<CMediaType> out;
    IEnumMediaTypes* types = nullptr;
    // A null pin or a failed enumeration yields an empty list, so callers test emptiness or size
    // rather than a result code.
    if (pin == nullptr || FAILED(pin->EnumMediaTypes(&types))) {
        return out;
    }
    AM_MEDIA_TYPE* mt = nullptr;
    // Next hands out one pin-allocated type at a time. CMediaType copies it, format block
    // included, so the original can be freed at once. The loop stops at the first result other
    // than S_OK, which includes S_FALSE at the end.
    while (types->Next(1, &mt, nullptr) == S_OK) {
        out.emplace_back(*mt);
        DeleteMediaType(mt);
    }
    types->Release();
    return out;
}

std::wstring PinId(IPin* pin) {
    LPWSTR id = nullptr;
    // QueryId allocates the string with the COM task allocator; it is copied here and then freed.
    // A failure gives an empty string.
    if (FAILED(pin->QueryId(&id))) {
        return {};
    }
    std::wstring text(id);
    CoTaskMemFree(id);
    return text;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    // Reads the whole file in binary mode. A file that cannot be opened yields an empty vector.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // Creates or truncates the file. The temporary stream is flushed and closed at the end of the
    // statement.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// For each container, the async reader reports the path and the stream subtype it recognises,
// GUID_NULL where it names none. It refuses a second Load, and its synchronous and queued reads
// must match the bytes on disk.
TEST_F(FilterTest, FileSourceTellsTheTypeAndReads) {
    struct Case {
        Media media;
        GUID subtype;
    };
    const Case cases[] = {
        {Media::Vob, MEDIASUBTYPE_MPEG2_PROGRAM},
        {Media::MpegSystem, MEDIASUBTYPE_MPEG1System},
        {Media::VideoCd, MEDIASUBTYPE_MPEG1VideoCD},
        {Media::MpegVideo, MEDIASUBTYPE_MPEG1Video},
        {Media::Mp4, MEDIASUBTYPE_MP4},
        {Media::Avi, GUID_NULL},
        {Media::TsH264, GUID_NULL},
    };
    for (const auto& c : cases) {
        std::string path = media.Make(c.media);
        Graph g;
        IBaseFilter* src = g.AddSource(CLSID_AsyncReader, path);
        ASSERT_NE(src, nullptr) << path;
        IFileSourceFilter* file = Query<IFileSourceFilter>(src, IID_IFileSourceFilter);
        ASSERT_NE(file, nullptr);
        LPOLESTR name = nullptr;
        AM_MEDIA_TYPE mt{};
        ASSERT_EQ(file->GetCurFile(&name, &mt), S_OK);
        EXPECT_EQ(com::ToUtf8(name), path);
        EXPECT_EQ(mt.majortype, MEDIATYPE_Stream);
        EXPECT_EQ(mt.subtype, c.subtype) << path;
        CoTaskMemFree(name);
        // FreeMediaType frees only the format block of this stack-held type; the struct itself
        // stays, unlike with DeleteMediaType.
        FreeMediaType(mt);
        // AddSource has already loaded the file, as GetCurFile just showed, so a second Load is
        // refused with E_UNEXPECTED.
        EXPECT_EQ(file->Load(com::FromUtf8(path).c_str(), nullptr), E_UNEXPECTED);
        file->Release();

        IPin* out = Graph::FindPin(src, PINDIR_OUTPUT);
        ASSERT_NE(out, nullptr);
        IAsyncReader* reader = Query<IAsyncReader>(out, IID_IAsyncReader);
        ASSERT_NE(reader, nullptr);
        // The expected bytes come straight from disk, independent of the reader under test.
        auto bytes = ReadFile(path);
        LONGLONG total = 0;
        LONGLONG available = 0;
        ASSERT_EQ(reader->Length(&total, &available), S_OK);
        EXPECT_EQ(total, static_cast<LONGLONG>(bytes.size()));
        std::vector<BYTE> buffer(64);
        // Reads 64 bytes from offset 10 and compares them with the same range of the file.
        EXPECT_EQ(reader->SyncRead(10, 64, buffer.data()), S_OK);
        EXPECT_EQ(0, std::memcmp(buffer.data(), bytes.data() + 10, 64));
        // Starting 8 bytes before the end, only 8 of the 64 requested bytes exist, so the read
        // comes up short and returns S_FALSE.
        EXPECT_EQ(reader->SyncRead(total - 8, 64, buffer.data()), S_FALSE) << "past the end";

        // A queued request through an allocator the reader hands out.
        ALLOCATOR_PROPERTIES props{2, 4096, 1, 0};
        // The properties ask for two 4096-byte buffers with alignment 1 and no prefix. Passing no
        // preferred allocator lets the reader supply its own, and it must be committed before
        // GetBuffer.
        IMemAllocator* allocator = nullptr;
        ASSERT_EQ(reader->RequestAllocator(nullptr, &props, &allocator), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
        IMediaSample* sample = nullptr;
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        // For IAsyncReader requests, the sample times carry byte positions scaled by UNITS. Here
        // 100*UNITS to 1124*UNITS asks for bytes 100 up to 1124: 1024 bytes, which fit the
        // 4096-byte buffer.
        REFERENCE_TIME start = 100 * UNITS;
        REFERENCE_TIME stop = 1124 * UNITS;
        sample->SetTime(&start, &stop);
        // The 7 is an opaque cookie that WaitForNext hands back with the finished sample, checked
        // below.
        ASSERT_EQ(reader->Request(sample, 7), S_OK);
        IMediaSample* done = nullptr;
        DWORD_PTR user = 0;
        ASSERT_EQ(reader->WaitForNext(1000, &done, &user), S_OK);
        EXPECT_EQ(done, sample);
        EXPECT_EQ(user, 7u);
        BYTE* data = nullptr;
        done->GetPointer(&data);
        EXPECT_EQ(done->GetActualDataLength(), 1024);
        EXPECT_EQ(0, std::memcmp(data, bytes.data() + 100, 1024));
        done->Release();
        sample->Release();
        // Nothing queued: a wait times out; a flush ends it.
        EXPECT_EQ(reader->WaitForNext(10, &done, &user), VFW_E_TIMEOUT);
        // After BeginFlush the next wait returns VFW_E_WRONG_STATE instead of running out its 1000
        // ms timeout. EndFlush comes before the allocator is decommitted and released.
        reader->BeginFlush();
        EXPECT_EQ(reader->WaitForNext(1000, &done, &user), VFW_E_WRONG_STATE);
        reader->EndFlush();
        allocator->Decommit();
        allocator->Release();
        reader->Release();
        out->Release();
    }
    Graph g;
    HRESULT hr = S_OK;
    // A path that does not exist: AddSource returns nullptr and reports the failing result through
    // its optional out parameter.
    EXPECT_EQ(g.AddSource(CLSID_AsyncReader, media.Path("missing.mpg"), &hr), nullptr);
    EXPECT_TRUE(FAILED(hr));
}

// The pins of the MPEG demultiplexers: MPEG-2 video first with its sequence header in the
// format block, one pin per audio stream with distinct ids, subpicture pins only when the
// registry says so, and H.264 in a transport stream named as such.
TEST_F(FilterTest, MpegDemultiplexerPins) {
    // Adds the reader and the given demultiplexer and connects them. The demultiplexer is returned
    // even if the connection fails, because the check is an EXPECT and lets the caller's later
    // checks run.
    auto open = [&](REFCLSID clsid, const std::string& path, Graph& g) {
        IBaseFilter* src = g.AddSource(CLSID_AsyncReader, path);
        IBaseFilter* demux = g.Add(clsid, L"Demux");
        EXPECT_TRUE(src && demux && SUCCEEDED(g.Connect(src, demux)));
        return demux;
    };
    // The same subpicture-carrying file feeds the first two blocks, so only the registry setting
    // differs between them.
    const std::string vob = media.Make(Media::VobSubpicture);
    {
        Graph g;
        IBaseFilter* demux = open(CLSID_Mpeg2DemultiplexerB, vob, g);
        ASSERT_NE(demux, nullptr);
        auto names = Graph::PinNames(demux, PINDIR_OUTPUT);
        // With the setting off, demultiplexer B exposes three outputs.
        ASSERT_EQ(names.size(), 3u) << "video and two audio, no subpicture without the setting";
        IPin* video = Graph::FindPinOfType(demux, PINDIR_OUTPUT, MEDIATYPE_Video);
        ASSERT_NE(video, nullptr);
        auto types = Types(video);
        ASSERT_FALSE(types.empty());
        EXPECT_EQ(types[0].subtype, MEDIASUBTYPE_MPEG2_VIDEO);
        ASSERT_EQ(types[0].formattype, FORMAT_MPEG2Video);
        // The format block is an MPEG2VIDEOINFO whose trailing bytes hold the sequence header. At
        // least 12 bytes are required before the start code is compared and searched within.
        const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(types[0].pbFormat);
        ASSERT_GE(info->cbSequenceHeader, 12u);
        const BYTE* seq = MPEG2_SEQUENCE_INFO(info);
        // The stored header must begin with the sequence header start code.
        EXPECT_EQ(0, std::memcmp(seq, "\x00\x00\x01\xB3", 4));
        const BYTE ext[] = {0, 0, 1, 0xB5};
        // Searches the stored header for the extension start code. In that extension, byte 5 holds
        // the two-bit chroma format at bits 2 and 1, so (at[5] >> 1) & 3 is 1 for 4:2:0 and 2 for
        // 4:2:2.
        auto at = std::search(seq, seq + info->cbSequenceHeader, ext, ext + 4);
        ASSERT_NE(at, seq + info->cbSequenceHeader);
        EXPECT_EQ((at[5] >> 1) & 3, 1) << "4:2:0";
        EXPECT_EQ(info->hdr.bmiHeader.biWidth, kWidth);
        EXPECT_EQ(info->hdr.AvgTimePerFrame, kFrameTime);
        video->Release();
        // Audio pins are picked by index among the audio outputs. Their ids must differ, and in
        // this file the first carries MPEG-1 audio and the second AC-3.
        IPin* a0 = Graph::FindPinOfType(demux, PINDIR_OUTPUT, MEDIATYPE_Audio, 0);
        IPin* a1 = Graph::FindPinOfType(demux, PINDIR_OUTPUT, MEDIATYPE_Audio, 1);
        ASSERT_TRUE(a0 && a1);
        EXPECT_NE(PinId(a0), PinId(a1));
        EXPECT_EQ(Types(a0)[0].subtype, MEDIASUBTYPE_MPEG1AudioPayload);
        EXPECT_EQ(Types(a1)[0].subtype, MEDIASUBTYPE_DOLBY_AC3);
        a0->Release();
        a1->Release();
    }
    // With this registry value set to 1, demultiplexer B gives the same file a fourth output for
    // the subpicture stream.
    ASSERT_TRUE(SetRegistryDword("Software\\MainConcept\\MainConcept MPEG Demultiplexes\\Default",
                                 "Subpicture support", 1));
    {
        Graph g;
        IBaseFilter* demux = open(CLSID_Mpeg2DemultiplexerB, vob, g);
        auto names = Graph::PinNames(demux, PINDIR_OUTPUT);
        ASSERT_EQ(names.size(), 4u);
        // The subpicture pin is the second video-typed output. It offers the DVD subpicture type
        // first and MPEG-2 PES as its alternative.
        IPin* sub = Graph::FindPinOfType(demux, PINDIR_OUTPUT, MEDIATYPE_Video, 1);
        ASSERT_NE(sub, nullptr);
        auto types = Types(sub);
        ASSERT_EQ(types.size(), 2u);
        EXPECT_EQ(types[0].majortype, MEDIATYPE_Video);
        EXPECT_EQ(types[0].subtype, MEDIASUBTYPE_DVD_SUBPICTURE);
        EXPECT_EQ(types[1].majortype, MEDIATYPE_MPEG2_PES);
        sub->Release();
        // The other demultiplexers read other settings.
        Graph g2;
        // Demultiplexer A and the plain MPEG demultiplexer ignore this value: the same file still
        // gives them three outputs.
        EXPECT_EQ(Graph::PinNames(open(CLSID_Mpeg2DemultiplexerA, vob, g2), PINDIR_OUTPUT).size(),
                  3u);
        Graph g3;
        EXPECT_EQ(Graph::PinNames(open(CLSID_MpegDemultiplexer, vob, g3), PINDIR_OUTPUT).size(),
                  3u);
    }
    {
        Graph g;
        // A 4:2:2 program stream: the same extension search must now find chroma format 2.
        IBaseFilter* demux = open(CLSID_Mpeg2DemultiplexerB, media.Make(Media::Mpeg2Program422), g);
        IPin* video = Graph::FindPinOfType(demux, PINDIR_OUTPUT, MEDIATYPE_Video);
        ASSERT_NE(video, nullptr);
        auto types = Types(video);
        const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(types[0].pbFormat);
        const BYTE* seq = MPEG2_SEQUENCE_INFO(info);
        const BYTE ext[] = {0, 0, 1, 0xB5};
        auto at = std::search(seq, seq + info->cbSequenceHeader, ext, ext + 4);
        ASSERT_NE(at, seq + info->cbSequenceHeader);
        EXPECT_EQ((at[5] >> 1) & 3, 2) << "4:2:2";
        video->Release();
    }
    // In a transport stream the video pin's name contains H264 only for H.264 content; MPEG-2
    // video is the contrast case.
    for (auto [m, h264] : {std::pair{Media::TsH264, true}, std::pair{Media::TsMpeg2, false}}) {
        Graph g;
        IBaseFilter* demux = open(CLSID_MpegDemultiplexer, media.Make(m), g);
        IPin* video = Graph::FindPinOfType(demux, PINDIR_OUTPUT, MEDIATYPE_Video);
        ASSERT_NE(video, nullptr);
        PIN_INFO info{};
        // QueryPinInfo adds a reference to the owning filter. It is released at once, since only
        // the name is needed.
        video->QueryPinInfo(&info);
        info.pFilter->Release();
        EXPECT_EQ(std::wstring(info.achName).find(L"H264") != std::wstring::npos, h264);
        video->Release();
    }
}

// Each splitter is fed a container it does not handle. The connection must fail and leave no
// output pins behind.
TEST_F(FilterTest, DemultiplexersRefuseOtherContent) {
    struct Case {
        CLSID splitter;
        Media media;
    };
    const Case cases[] = {{CLSID_AviSplitter, Media::Mp4},
                          {CLSID_MpegDemultiplexer, Media::Avi},
                          {CLSID_WAVEParser, Media::Mp3},
                          {CLSID_FlvSplitter, Media::Mxf},
                          {CLSID_MxfDemultiplexer, Media::Vob}};
    for (const auto& c : cases) {
        Graph g;
        IBaseFilter* src = g.AddSource(CLSID_AsyncReader, media.Make(c.media));
        IBaseFilter* demux = g.Add(c.splitter, L"Demux");
        ASSERT_TRUE(src && demux);
        EXPECT_TRUE(FAILED(g.Connect(src, demux)));
        EXPECT_TRUE(Graph::PinNames(demux, PINDIR_OUTPUT).empty());
    }
    // Garbage named like an MPEG file: the reader loads it, no demultiplexer connects.
    std::mt19937 random(11);
    // The fixed seed gives the same 100000 noise bytes every run, so any failure reproduces.
    std::vector<std::uint8_t> noise(100000);
    for (auto& b : noise) {
        b = static_cast<std::uint8_t>(random());
    }
    WriteFile(media.Path("noise.mpg"), noise);
    WriteFile(media.Path("noise.mkv"), noise);
    Graph g;
    // One reader in one graph serves all three demultiplexer attempts.
    IBaseFilter* src = g.AddSource(CLSID_AsyncReader, media.Path("noise.mpg"));
    ASSERT_NE(src, nullptr);
    for (const CLSID& clsid :
         {CLSID_MpegDemultiplexer, CLSID_Mpeg2DemultiplexerA, CLSID_MPEG1Splitter}) {
        IBaseFilter* demux = g.Add(clsid, L"Demux");
        EXPECT_TRUE(FAILED(g.Connect(src, demux)));
    }
    HRESULT hr = S_OK;
    // These two sources open files themselves, so noise and a missing file both fail inside
    // AddSource. hr is reset by each call.
    EXPECT_EQ(g.AddSource(CLSID_MatroskaSource, media.Path("noise.mkv"), &hr), nullptr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(g.AddSource(CLSID_RealMediaSource, media.Path("missing.rm"), &hr), nullptr);
    EXPECT_TRUE(FAILED(hr));
}

// A file cut short plays what it has and ends; a damaged one ends or aborts, never hangs.
TEST_F(FilterTest, TruncatedAndDamagedFilesEndCleanly) {
    for (Media m : {Media::Vob, Media::Mp4, Media::Avi}) {
        auto bytes = ReadFile(media.Make(m));
        // The extension follows the media kind, so each file is named after the container it
        // holds.
        std::string ext = m == Media::Vob ? "vob" : m == Media::Mp4 ? "mp4" : "avi";
        // Worked sizes: a 1,000,000-byte program stream is cut to 400,000 bytes, while MP4 and AVI
        // files keep 600,000.
        auto cut = bytes;
        // The program stream carries its pictures ahead of its sound: 60 % of it still holds
        // every picture, 40 % does not.
        cut.resize(bytes.size() * (m == Media::Vob ? 4 : 6) / 10);
        WriteFile(media.Path("cut." + ext), cut);
        auto damaged = bytes;
        // With the fixed seed, the same values overwrite every 61st byte of the middle third on
        // each run, leaving the first and last thirds intact.
        std::mt19937 random(5);
        for (std::size_t i = bytes.size() / 3; i < bytes.size() * 2 / 3; i += 61) {
            damaged[i] = static_cast<std::uint8_t>(random());
        }
        WriteFile(media.Path("damaged." + ext), damaged);
        const CLSID& splitter = m == Media::Vob   ? CLSID_Mpeg2DemultiplexerA
                                : m == Media::Mp4 ? CLSID_FlvSplitter
                                                  : CLSID_AviSplitter;
        const CLSID& decoder = m == Media::Vob ? CLSID_MpegVideoDecoder : CLSID_GeneralVideoDecoder;
        for (const std::string name : {"cut.", "damaged."}) {
            SCOPED_TRACE(name + ext);
            // A fresh renderer per file. It outlives the graph's scope so its samples can be read
            // after teardown, and is then released.
            RecordingRenderer* video = RecordingRenderer::Create(RecordingRenderer::Kind::Video);
            {
                Graph g;
                g.AddExisting(video->filter(), L"VideoRenderer");
                IBaseFilter* src = g.AddSource(CLSID_AsyncReader, media.Path(name + ext));
                IBaseFilter* demux = g.Add(splitter, L"Demux");
                IBaseFilter* dec = g.Add(decoder, L"Decoder");
                ASSERT_TRUE(src && demux && dec);
                // The renderer is released before continue because continue skips the release at
                // the end of the loop body.
                if (FAILED(g.Connect(src, demux))) {
                    video->Release();
                    continue; // refused at connection: a clean failure
                }
                // The graph runs only when the whole chain connects. A refusal further down is
                // accepted too, with nothing played.
                if (SUCCEEDED(g.Connect(demux, dec, MEDIATYPE_Video)) &&
                    SUCCEEDED(g.Connect(dec, video->filter()))) {
                    ASSERT_TRUE(SUCCEEDED(g.Run()));
                    LONG code = 0;
                    // The 60 s bound means a stream that neither completes nor aborts fails here
                    // as hung instead of blocking the test.
                    bool complete = g.WaitForCompletion(60000, &code);
                    EXPECT_TRUE(complete || code == EC_ERRORABORT) << "hung";
                    g.Stop();
                }
            }
            // Only the cut files must lose pictures. No picture count is required of the damaged
            // ones.
            if (name == "cut.") {
                EXPECT_LT(video->samples().size(), static_cast<std::size_t>(kFrames));
            }
            video->Release();
        }
    }
}

// An MPEG-1 system stream whose last pictures carry no time stamp: the container's duration
// (from the last stamped packet) falls short of the pictures, yet every picture is played; a
// stop set before the end still ends the stream there.
TEST_F(FilterTest, SystemStreamPlaysPastItsEstimatedDuration) {
    const std::string path = media.Path("untimed-end.mpg");
    // FFmpeg writes kFrames gray 176x144 pictures at 25 per second as MPEG-1 video with a picture
    // group of 12, plus a one-second tone as MPEG audio layer II, in an MPEG-1 system stream. Each
    // picture lasts 400000 units of 100 ns.
    ASSERT_TRUE(media.RunFfmpeg({"-f", "lavfi", "-i", "color=c=gray:s=176x144:r=25:d=1", "-f",
                                 "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                 "-frames:v", std::to_string(kFrames), "-c:v", "mpeg1video", "-g",
                                 "12", "-c:a", "mp2", "-f", "mpeg", path}))
        << media.lastError();
    struct Case {
        LONGLONG stop; // 0: none set
        std::size_t pictures;
    };
    // The first case sets no stop and expects all kFrames pictures. The second stops at 10 *
    // 400000, which is 0.4 s, so only the first 10 play.
    for (const Case c : {Case{0, static_cast<std::size_t>(kFrames)}, Case{10 * 400000, 10}}) {
        SCOPED_TRACE(c.stop);
        RecordingRenderer* video = RecordingRenderer::Create(RecordingRenderer::Kind::Video);
        {
            Graph g;
            g.AddExisting(video->filter(), L"VideoRenderer");
            IBaseFilter* src = g.AddSource(CLSID_AsyncReader, path);
            IBaseFilter* demux = g.Add(CLSID_MpegDemultiplexer, L"Demux");
            IBaseFilter* dec = g.Add(CLSID_MpegVideoDecoder, L"Decoder");
            ASSERT_TRUE(src && demux && dec);
            ASSERT_TRUE(SUCCEEDED(g.Connect(src, demux)));
            ASSERT_TRUE(SUCCEEDED(g.Connect(demux, dec, MEDIATYPE_Video)));
            ASSERT_TRUE(SUCCEEDED(g.Connect(dec, video->filter())));
            LONGLONG duration = 0;
            // The duration comes from the graph's seeking interface. It must fall below kFrames
            // pictures' worth, or the case would test nothing.
            ASSERT_EQ(g.seeking()->GetDuration(&duration), S_OK);
            ASSERT_LT(duration, kFrames * 400000LL) << "the premise: the estimate falls short";
            // Both positions are absolute: start at 0, stop at the case's time.
            if (c.stop != 0) {
                LONGLONG start = 0;
                LONGLONG stop = c.stop;
                ASSERT_EQ(g.seeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                                    AM_SEEKING_AbsolutePositioning),
                          S_OK);
            }
            ASSERT_TRUE(SUCCEEDED(g.Run()));
            EXPECT_TRUE(g.WaitForCompletion(60000));
            g.Stop();
        }
        const std::vector<Recorded> pictures = video->samples();
        ASSERT_EQ(pictures.size(), c.pictures);
        // First to last start must span one picture period per gap: for 10 pictures, 9 * 400000 =
        // 3,600,000 units.
        EXPECT_EQ(pictures.back().start - pictures.front().start,
                  static_cast<LONGLONG>(c.pictures - 1) * 400000);
        video->Release();
    }
}

// The MPEG video decoder's adjustment interface checks its ranges, reports settings and picture
// counts, and changes the decoded pictures to match a reference adjusted in memory.
TEST_F(FilterTest, PictureAdjustmentActsOnThePicture) {
    Graph g0;
    // The 4:2:2 decoder exposes no adjustment interface at all. Checking that needs only the
    // filter, not a connected graph.
    IBaseFilter* plain = g0.Add(CLSID_MpegVideoDecoder422, L"Decoder");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(Query<IVideoDecoderAdjust>(plain, IID_IVideoDecoderAdjust), nullptr);

    const std::string path = media.Make(Media::Vob);
    RecordingRenderer* video = RecordingRenderer::Create(RecordingRenderer::Kind::Video);
    {
        Graph g;
        g.AddExisting(video->filter(), L"VideoRenderer");
        IBaseFilter* src = g.AddSource(CLSID_AsyncReader, path);
        IBaseFilter* demux = g.Add(CLSID_Mpeg2DemultiplexerA, L"Demux");
        IBaseFilter* dec = g.Add(CLSID_MpegVideoDecoder, L"Decoder");
        ASSERT_TRUE(src && demux && dec);
        IVideoDecoderAdjust* adjust = Query<IVideoDecoderAdjust>(dec, IID_IVideoDecoderAdjust);
        ASSERT_NE(adjust, nullptr);
        // Out of range values are refused; the neutral set-up of the MPEG graphs is accepted.
        EXPECT_EQ(adjust->SetContrast(11.0f), E_INVALIDARG);
        EXPECT_EQ(adjust->SetHue(-181.0f), E_INVALIDARG);
        EXPECT_EQ(adjust->SetBrightness(0.0f), S_OK);
        EXPECT_EQ(adjust->SetContrast(1.0f), S_OK);
        EXPECT_EQ(adjust->SetHue(0.0f), S_OK);
        EXPECT_EQ(adjust->SetSaturation(1.0f), S_OK);
        EXPECT_EQ(adjust->SetInterlaceFlags(1), S_OK);
        EXPECT_EQ(adjust->SetErrorConcealment(1), S_OK);
        // Several decoding threads (method 15) are FFmpeg's own; switched on and off here so
        // that the picture check below runs as the thread checker can follow it.
        int threads = -1;
        // threads starts at -1, so the check proves that GetMultithreading really wrote the value;
        // it must report the 1 just set. Threading is then switched off again with 0.
        EXPECT_EQ(adjust->SetMultithreading(1), S_OK);
        EXPECT_EQ(adjust->GetMultithreading(&threads), S_OK);
        EXPECT_EQ(threads, 1);
        EXPECT_EQ(adjust->SetMultithreading(0), S_OK);
        EXPECT_EQ(adjust->EnableAdjustment(1), S_OK);
        // Before the graph runs no picture has been delivered, so the count reads 0 and the
        // tolerance argument reduces to its constant.
        LONGLONG delivered = -1;
        EXPECT_EQ(adjust->GetPicturesDelivered(&delivered), S_OK);
        EXPECT_EQ(delivered, 0);
        EXPECT_EQ(adjust->SetLateTolerance(delivered * 33333 + 37265308), S_OK);
        // Then a real change.
        EXPECT_EQ(adjust->SetBrightness(20.0f), S_OK);
        EXPECT_EQ(adjust->SetSaturation(0.5f), S_OK);
        float value = 0;
        // The getter must return exactly the float just set.
        EXPECT_EQ(adjust->GetBrightness(&value), S_OK);
        EXPECT_EQ(value, 20.0f);
        ASSERT_TRUE(SUCCEEDED(g.Connect(src, demux)) &&
                    SUCCEEDED(g.Connect(demux, dec, MEDIATYPE_Video)) &&
                    SUCCEEDED(g.Connect(dec, video->filter())));
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        EXPECT_TRUE(g.WaitForCompletion(60000));
        g.Stop();
        // After the run, the count must equal every picture of the file.
        EXPECT_EQ(adjust->GetPicturesDelivered(&delivered), S_OK);
        EXPECT_EQ(delivered, kFrames);
        adjust->Release();
    }
    auto pictures = video->samples();
    ASSERT_FALSE(pictures.empty());
    // The expected picture is the first one decoded independently, then adjusted by the library
    // routine with the settings given to the decoder. The stride is kWidth * 2, two bytes per YUY2
    // pixel, and the comparison is byte for byte.
    auto expected = media.ReferencePicture(path, 0);
    dsmedia::AdjustYuy2(expected.data(), kWidth, kHeight, kWidth * 2, {20.0f, 1.0f, 0.0f, 0.5f});
    EXPECT_EQ(pictures[0].data, expected);
    video->Release();
}

// DVD subpictures from the demultiplexer's subpicture pin are laid over the pictures they
// belong to.
TEST_F(FilterTest, SubpicturesAreLaidOverThePicture) {
    ASSERT_TRUE(SetRegistryDword("Software\\MainConcept\\MainConcept MPEG Demultiplexes\\Default",
                                 "Subpicture support", 1));
    const std::string path = media.Make(Media::VobSubpicture);
    // Played in real time, as a DVD plays: the units, read ahead on their own pin, reach the
    // decoder before the pictures they belong to.
    RecordingRenderer* video = RecordingRenderer::Create(RecordingRenderer::Kind::Video, true);
    {
        Graph g;
        g.AddExisting(video->filter(), L"VideoRenderer");
        IBaseFilter* src = g.AddSource(CLSID_AsyncReader, path);
        IBaseFilter* demux = g.Add(CLSID_Mpeg2DemultiplexerB, L"Demux");
        IBaseFilter* dec = g.Add(CLSID_MpegVideoDecoder, L"Decoder");
        ASSERT_TRUE(src && demux && dec);
        ASSERT_TRUE(SUCCEEDED(g.Connect(src, demux)));
        ASSERT_TRUE(SUCCEEDED(g.Connect(demux, dec, MEDIATYPE_Video)));
        // The subpicture output is connected pin to pin to the decoder after the video path,
        // before the decoder's output is connected.
        IPin* sub = Graph::FindPinOfType(demux, PINDIR_OUTPUT, MEDIATYPE_Video);
        IPin* in = Graph::FindPin(dec, PINDIR_INPUT);
        ASSERT_TRUE(sub && in);
        EXPECT_TRUE(SUCCEEDED(g.ConnectPins(sub, in)));
        sub->Release();
        in->Release();
        ASSERT_TRUE(SUCCEEDED(g.Connect(dec, video->filter())));
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        EXPECT_TRUE(g.WaitForCompletion(60000));
        g.Stop();
    }
    // Pictures by number (the first at 0); a late one may have been dropped.
    std::map<int, std::vector<std::uint8_t>> byNumber;
    for (const auto& p : video->samples()) {
        // Rounds each start to the nearest picture number: a start 2.6 frame times in gains half a
        // frame time and truncates to 3. A later picture with the same number overwrites the
        // earlier one.
        byNumber[static_cast<int>((p.start + kFrameTime / 2) / kFrameTime)] = p.data;
    }
    // Copies a 16 by 4 pixel block, rows 8 to 11 and columns 8 to 23, at two bytes per pixel in
    // rows of kWidth pixels. That is 4 rows of 32 bytes, 128 bytes in all.
    auto region = [](const std::vector<std::uint8_t>& p) {
        std::vector<std::uint8_t> out;
        for (int y = 8; y < 12; ++y) {
            out.insert(out.end(), p.begin() + (y * kWidth + 8) * 2,
                       p.begin() + (y * kWidth + 24) * 2);
        }
        return out;
    };
    // The units show from 0 s and 0.4 s for 0.36 s each, not after the second one ends.
    auto references =
        media.ReferencePictures(path, {2, 3, 4, 5, 6, 12, 13, 14, 15, 16, 21, 22, 23, 24});
    // References for pictures 2 to 6 and 12 to 16, inside the two units, and 21 to 24, after the
    // second unit ends. Their indices run 0 to 13 in that order.
    ASSERT_EQ(references.size(), 14u);
    // A picture shows a unit only if it was recorded, matches its reference in size and differs
    // from it in the block. A dropped picture counts as not showing.
    auto shows = [&](std::size_t ref, int index) {
        auto it = byNumber.find(index);
        return it != byNumber.end() && it->second.size() == references[ref].size() &&
               region(it->second) != region(references[ref]);
    };
    int first = 0;
    int second = 0;
    // At least 3 of the 5 pictures per unit must show, leaving room for late pictures that were
    // dropped.
    for (int i = 0; i < 5; ++i) {
        first += shows(static_cast<std::size_t>(i), 2 + i) ? 1 : 0;
        second += shows(static_cast<std::size_t>(5 + i), 12 + i) ? 1 : 0;
    }
    EXPECT_GE(first, 3);
    EXPECT_GE(second, 3);
    // Once the second unit has ended, none of pictures 21 to 24 may differ in the block; a dropped
    // one also passes.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(shows(static_cast<std::size_t>(10 + i), 21 + i)) << "picture " << 21 + i;
    }
    video->Release();
}

// The DMO wrapper has no pins until Init names a DMO. It then accepts no second Init and takes
// only what that DMO decodes.
TEST_F(FilterTest, DmoWrapperTakesItsProfileAtInit) {
    Graph g;
    IBaseFilter* wrapper = g.Add(CLSID_DMOWrapperFilter, L"DMO");
    ASSERT_NE(wrapper, nullptr);
    // Before Init the wrapper exposes no input pins.
    EXPECT_TRUE(Graph::PinNames(wrapper, PINDIR_INPUT).empty());
    IDMOWrapperFilter* init = Query<IDMOWrapperFilter>(wrapper, IID_IDMOWrapperFilter);
    ASSERT_NE(init, nullptr);
    // A class that is not a DMO fails Init. After one Init succeeds, a second is refused with
    // E_UNEXPECTED.
    EXPECT_TRUE(FAILED(init->Init(CLSID_AsyncReader, DMOCATEGORY_VIDEO_DECODER)));
    EXPECT_EQ(init->Init(CLSID_Mpeg43DecoderDmo, DMOCATEGORY_VIDEO_DECODER), S_OK);
    EXPECT_EQ(init->Init(CLSID_WmvDecoderDmo, DMOCATEGORY_VIDEO_DECODER), E_UNEXPECTED);
    init->Release();
    // The MPEG-4 v3 DMO gives the wrapper exactly one input pin.
    EXPECT_EQ(Graph::PinNames(wrapper, PINDIR_INPUT).size(), 1u);
    // The MPEG-4 v3 DMO refuses WMV.
    HRESULT hr = S_OK;
    IBaseFilter* reader = g.AddSource(CLSID_WMAsfReader, media.Make(Media::Wmv), &hr);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(FAILED(g.Connect(reader, wrapper, MEDIATYPE_Video)));
}

// The system audio renderer plays in real time on the graph's clock and reports the end.
TEST_F(FilterTest, AudioRendererKeepsTime) {
    Graph g;
    IBaseFilter* src = g.AddSource(CLSID_AsyncReader, media.Make(Media::Mp3));
    IBaseFilter* split = g.Add(CLSID_MPEG1Splitter, L"MPEG-1 Stream Splitter");
    IBaseFilter* dec = g.Add(CLSID_MpegAudioDecoder, L"Decoder");
    IBaseFilter* renderer = g.Add(CLSID_AudioRender, L"Audio Renderer");
    ASSERT_TRUE(src && split && dec && renderer);
    ASSERT_TRUE(SUCCEEDED(g.Connect(src, split)));
    ASSERT_TRUE(SUCCEEDED(g.Connect(split, dec, MEDIATYPE_Audio)));
    ASSERT_TRUE(SUCCEEDED(g.Connect(dec, renderer)));
    // The clock starts just before Run, so elapsed covers the playback. Finishing under 900 ms
    // means the renderer did not pace playback on the clock.
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    EXPECT_TRUE(g.WaitForCompletion(60000));
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(elapsed, std::chrono::milliseconds(900)) << "played faster than real time";
}

// The capture device is found by friendly name, accepts one size and keeps it after a bad one, and
// delivers numbered, evenly stamped test pictures through the decompressor and YUV transform.
TEST_F(FilterTest, CaptureDeviceDeliversTestPictures) {
    ICreateDevEnum* devices = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICreateDevEnum, reinterpret_cast<void**>(&devices)),
              S_OK);
    IEnumMoniker* monikers = nullptr;
    ASSERT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0), S_OK);
    devices->Release();
    IBaseFilter* device = nullptr;
    IMoniker* moniker = nullptr;
    // Stops at the first video input device whose friendly name matches. Every moniker is
    // released, matched or not.
    while (device == nullptr && monikers->Next(1, &moniker, nullptr) == S_OK) {
        IPropertyBag* bag = nullptr;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                             reinterpret_cast<void**>(&bag)))) {
            VARIANT name;
            VariantInit(&name);
            // VT_BSTR asks the bag for the name as a string; VariantClear frees it afterwards.
            name.vt = VT_BSTR;
            if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) &&
                std::wstring(name.bstrVal) == dsfilters::kCaptureFriendlyName) {
                // The bound filter carries a reference, released only after the graph scope has
                // ended.
                moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                      reinterpret_cast<void**>(&device));
            }
            VariantClear(&name);
            bag->Release();
        }
        moniker->Release();
    }
    monikers->Release();
    ASSERT_NE(device, nullptr);

    RecordingRenderer* video = RecordingRenderer::Create(RecordingRenderer::Kind::Video);
    {
        Graph g;
        ASSERT_TRUE(SUCCEEDED(g.AddExisting(device, L"Synthetic Video Capture")));
        g.AddExisting(video->filter(), L"VideoRenderer");
        IPin* capture = Graph::FindPin(device, PINDIR_OUTPUT, L"Capture");
        ASSERT_NE(capture, nullptr);
        IAMStreamConfig* config = Query<IAMStreamConfig>(capture, IID_IAMStreamConfig);
        ASSERT_NE(config, nullptr);
        AM_MEDIA_TYPE* mt = nullptr;
        // GetFormat returns a type the caller frees with DeleteMediaType. It is edited in place to
        // ask for 352x288, with biSizeImage recomputed from the new header.
        ASSERT_EQ(config->GetFormat(&mt), S_OK);
        ASSERT_EQ(mt->formattype, FORMAT_VideoInfo);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
        vih->bmiHeader.biWidth = 352;
        vih->bmiHeader.biHeight = 288;
        vih->bmiHeader.biSizeImage = GetBitmapSize(&vih->bmiHeader);
        EXPECT_EQ(config->SetFormat(mt), S_OK);
        vih->bmiHeader.biWidth = 7; // refused, the last good format stays
        EXPECT_TRUE(FAILED(config->SetFormat(mt)));
        DeleteMediaType(mt);
        int count = 0;
        int size = 0;
        // The device reports a single capability.
        EXPECT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
        EXPECT_EQ(count, 1);
        config->Release();
        // The chain runs from the capture pin to the AVI decompressor, pin to pin, then through
        // the YUV transform to the renderer.
        IBaseFilter* avidec = g.Add(CLSID_AVIDec, L"Avi Decompressor");
        IBaseFilter* yuv = g.Add(CLSID_YuvTransform, L"YUV Transform");
        IPin* avidecIn = Graph::FindPin(avidec, PINDIR_INPUT);
        ASSERT_TRUE(SUCCEEDED(g.ConnectPins(capture, avidecIn)));
        avidecIn->Release();
        capture->Release();
        ASSERT_TRUE(SUCCEEDED(g.Connect(avidec, yuv)));
        ASSERT_TRUE(SUCCEEDED(g.Connect(yuv, video->filter())));
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        // The device delivers on the wall clock: wait for the pictures themselves, generously.
        EXPECT_TRUE(video->waitForSamples(3, 20000));
        g.Stop();
    }
    device->Release();
    auto pictures = video->samples();
    // Seeing 352x288 at the renderer shows that the refused width of 7 left the earlier format in
    // place.
    EXPECT_EQ(video->width(), 352);
    EXPECT_EQ(video->height(), 288);
    ASSERT_GE(pictures.size(), 3u);
    // The picture number in the top line counts up from 0.
    auto number = [](const std::vector<std::uint8_t>& p) {
        // Reads 32 bits, most significant first, from the first row. Bit i is sampled at x = i *
        // 352 / 32 + 2 = 11 * i + 2 (bit 0 at x 2, bit 31 at x 343). The byte at 2 * x, that
        // pixel's luma in YUY2, counts as 1 above 128.
        std::uint32_t n = 0;
        for (int bit = 0; bit < 32; ++bit) {
            int x = bit * 352 / 32 + 2;
            n = (n << 1) | (p[static_cast<std::size_t>(x) * 2] > 128 ? 1u : 0u);
        }
        return n;
    };
    // The first three pictures must carry the numbers 0, 1 and 2 and start at 0, one and two frame
    // times.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(number(pictures[i].data), i);
        EXPECT_EQ(pictures[i].start, static_cast<REFERENCE_TIME>(i) * kFrameTime);
    }
    video->Release();
}

// RenderFile completes a transport stream's graph onto the video and audio renderers present,
// choosing the demultiplexer and decoders by merit: every stream of the demultiplexer is
// rendered, not only the one that first reached a renderer.
TEST_F(FilterTest, RenderFileCompletesATransportStream) {
    RecordingRenderer* video = RecordingRenderer::Create(RecordingRenderer::Kind::Video);
    RecordingRenderer* audio = RecordingRenderer::Create(RecordingRenderer::Kind::Audio);
    {
        Graph g;
        g.AddExisting(video->filter(), L"VideoRenderer");
        g.AddExisting(audio->filter(), L"AudioRenderer");
        // RenderFile builds the whole chain from the file name alone, ending on the two renderers
        // already in the graph.
        EXPECT_EQ(
            g.builder()->RenderFile(com::FromUtf8(media.Make(Media::TsH264)).c_str(), nullptr),
            S_OK);
        // Both renderer inputs must be connected, which proves the audio stream was rendered as
        // well as the video.
        for (RecordingRenderer* r : {video, audio}) {
            IPin* in = nullptr;
            ASSERT_EQ(r->pin()->ConnectedTo(&in), S_OK);
            in->Release();
        }
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        EXPECT_TRUE(g.WaitForCompletion(60000));
        g.Stop();
    }
    // Every picture of the file must arrive, and at least some audio.
    EXPECT_EQ(video->samples().size(), static_cast<std::size_t>(kFrames));
    EXPECT_FALSE(audio->samples().empty());
    video->Release();
    audio->Release();
}

} // namespace
} // namespace dstest

namespace dstest {
namespace {

// A Windows Media audio file: RenderFile finds the ASF reader through the extension recorded
// by RegisterFileExtensions and completes the graph onto the audio renderer present.
TEST_F(FilterTest, RenderFileOpensWindowsMediaAudioByExtension) {
    // The extensions are registered before RenderFile, which relies on them to choose the ASF
    // reader for the file.
    ASSERT_EQ(dsfilters::RegisterFileExtensions(), S_OK);
    RecordingRenderer* audio = RecordingRenderer::Create(RecordingRenderer::Kind::Audio);
    {
        Graph g;
        g.AddExisting(audio->filter(), L"AudioRenderer");
        ASSERT_TRUE(SUCCEEDED(
            g.builder()->RenderFile(com::FromUtf8(media.Make(Media::Wma)).c_str(), nullptr)));
        IBaseFilter* reader = nullptr;
        IEnumFilters* filters = nullptr;
        // Walks the graph's filters and keeps the one whose class is the ASF reader. Each
        // enumerated filter and each queried interface is released in turn.
        g.builder()->EnumFilters(&filters);
        IBaseFilter* f = nullptr;
        while (filters->Next(1, &f, nullptr) == S_OK) {
            CLSID clsid{};
            IPersist* persist = Query<IPersist>(f, IID_IPersist);
            if (persist != nullptr && SUCCEEDED(persist->GetClassID(&clsid)) &&
                clsid == CLSID_WMAsfReader) {
                reader = f;
                // The extra reference keeps the found filter valid after f is released at the end
                // of the iteration.
                reader->AddRef();
            }
            if (persist != nullptr) {
                persist->Release();
            }
            f->Release();
        }
        filters->Release();
        ASSERT_NE(reader, nullptr);
        reader->Release();
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        EXPECT_TRUE(g.WaitForCompletion(60000));
        g.Stop();
    }
    std::size_t bytes = 0;
    for (const auto& b : audio->samples()) {
        bytes += b.size;
    }
    // A positive rate is asserted first because the duration below divides by it.
    ASSERT_GT(audio->rate(), 0);
    // Bytes divided by bytes per second, counting two bytes per sample: 48000 Hz stereo gives
    // 192000 bytes per second. The total must come to one second, within 0.1.
    EXPECT_NEAR(double(bytes) / (2.0 * audio->channels() * audio->rate()), 1.0, 0.1);
    audio->Release();
}

} // namespace
} // namespace dstest
