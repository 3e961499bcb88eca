// Each builder's table against fake filters put in place of the splitters, sources and decoders
// it creates by class id: pins with chosen subtypes, the decoder or DMO chosen, the codes
// written, and that a failed build leaves no filter held once the graph is closed.
#include "Fakes.h"
#include "TestRegistry.h"
#include "media/FilterGraph.h"

#include "dshow/base/mediatype.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace mediatest;
using namespace mediacode;

namespace {

// Packs the four characters into Data1 with the first character in the lowest byte, and keeps the
// same fixed tail that Tag uses. For example, "MP4S" (0x4D, 0x50, 0x34, 0x53) gives Data1
// 0x5334504D. Casting each char through uint8_t first stops a byte above 0x7F from sign-extending
// into the upper bits. The fifth array element is the literal's terminator and is never read.
GUID FourCc(const char (&code)[5]) {
    const std::uint32_t value =
        std::uint32_t(std::uint8_t(code[0])) | (std::uint32_t(std::uint8_t(code[1])) << 8) |
        (std::uint32_t(std::uint8_t(code[2])) << 16) | (std::uint32_t(std::uint8_t(code[3])) << 24);
    return GUID{value, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// Same GUID shape as FourCc, with a numeric tag placed whole in Data1, so the audio tables can
// name subtypes by number; Tag(x) equals FourCc of the four bytes of x taken in little-endian
// order.
GUID Tag(std::uint32_t tag) {
    return GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// ---- fake classes ----------------------------------------------------------------------------

// One slot per class id replaced in this process: while a test has a maker there, creating the
// class makes a fake; otherwise the class's own factory (the stand-in's) answers.
struct Slot {
    // Class id this slot intercepts; a slot is never reassigned to another id, so Fake's linear
    // search over the claimed prefix finds it again.
    CLSID clsid = GUID_NULL;
    // Factory the class had when the slot was claimed; when none was found it stays null and the
    // slot answers REGDB_E_CLASSNOTREG while no maker is set.
    IClassFactory* original = nullptr;
    // Maker for the current test only; TearDown empties it, so later tests reach the earlier
    // factory again through the still-registered slot creator.
    std::function<PinFilter*()> make;
};
// Fixed because each slot needs its own compiled creator, SlotCreate<N>; a 33rd distinct class id
// fails Fake's ASSERT_LT.
constexpr int kSlots = 32;
// One slot per distinct class id ever faked in this process; entries below g_slotCount are
// claimed, and a slot keeps its id and registration for the rest of the run.
std::array<Slot, kSlots> g_slots;
int g_slotCount = 0;
// Every fake made, with the reference the test keeps.
std::vector<std::pair<CLSID, PinFilter*>> g_made;

// Creator registered for slot N. A plain function pointer cannot carry the slot, so the index is a
// template argument. With a maker set, it records the new fake in g_made under the slot's class
// id, and that entry is the reference TearDown later drops. It then hands out the requested
// interface, whose reference belongs to the caller.
template <int N> HRESULT SlotCreate(IUnknown* outer, REFIID riid, void** ppv) {
    Slot& slot = g_slots[N];
    if (!slot.make) {
        return slot.original != nullptr ? slot.original->CreateInstance(outer, riid, ppv)
                                        : REGDB_E_CLASSNOTREG;
    }
    // Runs on every creation of the class, so a build that creates the same class twice gets two
    // distinct fakes, both recorded, and Made returns the later one.
    PinFilter* made = slot.make();
    g_made.emplace_back(slot.clsid, made);
    return made->NonDelegatingQueryInterface(riid, ppv);
}
// Expands 0..kSlots-1 into SlotCreate instantiations at compile time, so kCreators[at] is always
// the creator bound to slot at.
template <std::size_t... I>
constexpr std::array<com::PFNCREATEINSTANCE, kSlots> Creators(std::index_sequence<I...>) {
    return {&SlotCreate<int(I)>...};
}
constexpr auto kCreators = Creators(std::make_index_sequence<kSlots>());

// Claims the next slot for a new id, or reuses the slot already holding clsid. For a repeated id
// only the maker is swapped, which lets a test make a decoder refuse mid-test without
// re-registering. ASSERT_LT returns from Fake alone, leaving no maker set.
void Fake(REFCLSID clsid, std::function<PinFilter*()> make) {
    int at = 0;
    while (at < g_slotCount && g_slots[at].clsid != clsid) {
        ++at;
    }
    ASSERT_LT(at, kSlots);
    if (at == g_slotCount) {
        ++g_slotCount;
        g_slots[at].clsid = clsid;
        // The previous factory is fetched before RegisterBuiltinClass replaces the id's creator,
        // so a slot without a maker can still forward creation to it.
        CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                         reinterpret_cast<void**>(&g_slots[at].original));
        com::RegisterBuiltinClass(clsid, kCreators[at]);
    }
    g_slots[at].make = std::move(make);
}

// An output pin offering exactly one media type; dir is left as PinDesc sets it, while In sets
// PINDIR_INPUT explicitly.
PinDesc Out(const wchar_t* name, REFGUID major, REFGUID subtype) {
    PinDesc pin;
    pin.name = name;
    pin.types = {SimpleType(major, subtype)};
    return pin;
}
// Each listed major becomes a type with GUID_NULL subtype, so the pin states only which majors it
// accepts; an empty list gives a pin with no types at all.
PinDesc In(std::vector<GUID> majors) {
    PinDesc pin;
    pin.name = L"In";
    pin.dir = PINDIR_INPUT;
    for (const GUID& m : majors) {
        pin.types.push_back(SimpleType(m, GUID_NULL));
    }
    return pin;
}

// A decoder taking `inputs` (major types) and giving `output`.
std::function<PinFilter*()> Decoder(std::vector<GUID> inputs, REFGUID outMajor,
                                    REFGUID outSubtype) {
    // The GUID references are copied into locals so the lambda captures values that stay valid
    // after the caller's arguments are gone; the maker runs later, at each creation.
    const GUID major = outMajor;
    const GUID subtype = outSubtype;
    // Every call builds a fresh filter with one input and one output named "Out".
    return [inputs, major, subtype] {
        return PinFilter::Create({In(inputs), Out(L"Out", major, subtype)});
    };
}
// Takes any video and gives YUY2, so the video renderer fake can follow; AudioDecoder does the
// same for audio with PCM.
std::function<PinFilter*()> VideoDecoder() {
    return Decoder({MEDIATYPE_Video}, MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
}
std::function<PinFilter*()> AudioDecoder() {
    return Decoder({MEDIATYPE_Audio}, MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
}
// A filter that refuses every connection (no pins of use).
std::function<PinFilter*()> Refusing() {
    // Its only pin is a text input with no output, so no video or audio stream connects, and the
    // builder has to move on to its next choice or fail.
    return [] { return PinFilter::Create({In({MEDIATYPE_Text})}); };
}
// A splitter behind the file source with the given outputs.
std::function<PinFilter*()> Splitter(std::vector<PinDesc> outputs) {
    return [outputs] {
        // The leading input accepts the Stream major type, so the fake sits behind a byte-stream
        // output; the given outputs follow in their order.
        std::vector<PinDesc> pins = {In({MEDIATYPE_Stream})};
        pins.insert(pins.end(), outputs.begin(), outputs.end());
        return PinFilter::Create(pins);
    };
}
// A source that opens the file itself.
std::function<PinFilter*()> Source(std::vector<PinDesc> outputs) {
    return [outputs] {
        // No input pin; EnableFileSource lets the builder hand it the path directly, and
        // loadedName afterwards shows which path it received.
        PinFilter* f = PinFilter::Create(outputs);
        f->EnableFileSource();
        return f;
    };
}

// Renderers most recently made by CreateVideo and CreateAudio; each creation releases the previous
// one, so log and sample checks always read the latest renderer.
FakeVideoRenderer* g_video = nullptr;
FakeAudioRenderer* g_audio = nullptr;
// Registered in SetUp under the video renderer's class id; every build that creates that renderer
// gets a fresh fake.
HRESULT CreateVideo(IUnknown*, REFIID riid, void** ppv) {
    if (g_video != nullptr) {
        g_video->NonDelegatingRelease();
    }
    g_video = FakeVideoRenderer::Create();
    return g_video->NonDelegatingQueryInterface(riid, ppv);
}
HRESULT CreateAudio(IUnknown*, REFIID riid, void** ppv) {
    if (g_audio != nullptr) {
        g_audio->NonDelegatingRelease();
    }
    g_audio = FakeAudioRenderer::Create();
    return g_audio->NonDelegatingQueryInterface(riid, ppv);
}

// Returns "none" for an absent filter so tables can expect no decoder by name.
std::string NameOf(IBaseFilter* filter) {
    if (filter == nullptr) {
        return "none";
    }
    FILTER_INFO info{};
    filter->QueryFilterInfo(&info);
    // QueryFilterInfo adds a reference to the graph it reports; releasing it keeps the graph's
    // count balanced.
    if (info.pGraph != nullptr) {
        info.pGraph->Release();
    }
    return com::ToUtf8(info.achName);
}

// The fake made last under the class id.
PinFilter* Made(REFCLSID clsid) {
    for (auto it = g_made.rbegin(); it != g_made.rend(); ++it) {
        if (it->first == clsid) {
            return it->second;
        }
    }
    return nullptr;
}

class FileGraphBuildersTest : public ::testing::Test {
protected:
    // The renderer ids are registered before the graph is built, so any creation of them from here
    // on reaches the fakes.
    void SetUp() override {
        com::RegisterBuiltinClass(CLSID_TarnelVideoRenderer, CreateVideo);
        com::RegisterBuiltinClass(CLSID_CardAudioRenderer, CreateAudio);
        graph = std::make_unique<CFilterGraph>(0, 1);
        // InitialGraph signals success with 1, as the graph's other calls do in these tests.
        ASSERT_EQ(graph->InitialGraph(0), 1);
        // Every decoder a table may choose, taking what it is given.
        for (const CLSID* c :
             {&CLSID_MpegVideoDecoder, &CLSID_GeneralVideoDecoder, &CLSID_Mp4VideoDecoder,
              &CLSID_RealVideoDecoder, &CLSID_DVVideoCodec, &CLSID_AVIDec, &CLSID_DvDecoderB,
              &CLSID_DvDecoderC, &CLSID_YuvTransform}) {
            Fake(*c, VideoDecoder());
        }
        for (const CLSID* c : {&CLSID_Ac3Decoder, &CLSID_MpegAudioDecoder, &CLSID_AacDecoder,
                               &CLSID_RealAudioDecoder, &CLSID_GeneralAudioDecoder}) {
            Fake(*c, AudioDecoder());
        }
        // EnableDmoWrapper lets the builder load a chosen DMO into this fake; the chosen class id
        // lands in its dmo field, which the Matroska test reads.
        Fake(CLSID_DMOWrapperFilter, [] {
            // One output offering decoded video and audio: the renderer takes its kind.
            PinDesc out = Out(L"Out", MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
            out.types.push_back(SimpleType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM));
            PinFilter* f = PinFilter::Create({In({MEDIATYPE_Video, MEDIATYPE_Audio}), out});
            f->EnableDmoWrapper();
            return f;
        });
        // Registered after the loop, this maker replaces the plain decoder set there for the same
        // id and also logs adjustment calls into adjust. It captures this, which is why TearDown
        // empties every maker.
        Fake(CLSID_MpegVideoDecoder, [this] {
            PinFilter* f = VideoDecoder()();
            f->EnableAdjust(&adjust, 0);
            return f;
        });
    }
    // The graph is shut down and destroyed first, so it drops its own references before the fakes
    // are released; the makers are cleared before the release loop runs.
    void TearDown() override {
        graph->ShutdownGraph();
        graph.reset();
        for (int i = 0; i < g_slotCount; ++i) {
            g_slots[i].make = nullptr;
        }
        for (auto& made : g_made) {
            made.second->NonDelegatingRelease();
        }
        g_made.clear();
        // Both renderer globals are released through their common base type; nulling them makes
        // the next test's first creation skip the release.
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
    // A file of bytes the file source does not know, under the name.
    std::string File(const std::string& name) {
        // Writes a short text under the temporary folder and returns the full path; reusing a name
        // overwrites the earlier file.
        const std::string path = folder.path() + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("bytes of no known stream", f);
        std::fclose(f);
        return path;
    }
    // After CloseGraph no fake is held by anyone but the test.
    void ExpectNothingHeld() {
        // An AddRef followed by a Release reads the count without changing it:
        // NonDelegatingRelease returns the count after releasing, so 1 means only g_made's
        // reference remains. This is only meaningful once the graph has let its filters go.
        for (auto& made : g_made) {
            made.second->NonDelegatingAddRef();
            EXPECT_EQ(made.second->NonDelegatingRelease(), 1u)
                << "a filter of " << com::GuidToString(made.first) << " is still held";
        }
    }

    // Only the last SetFileType call on the latest video renderer counts, and the result is empty
    // when there was none; g_video must already exist, so call this only after an open.
    std::string FileTypeCalls() const {
        const auto calls = g_video->log.Matching("SetFileType");
        return calls.empty() ? std::string() : calls.back();
    }

    TemporaryRegistry registry;
    ostesting::TempDir folder{"vx-builders"};
    std::unique_ptr<CFilterGraph> graph;
    // Filled by the MPEG video decoder fake with entries such as "3 0"; it keeps growing across
    // opens until cleared.
    CallLog adjust;
};

// ---- Windows Media ---------------------------------------------------------------------------

TEST_F(FileGraphBuildersTest, WindowsMediaVideoByFourCcAndAudioByTag) {
    // Each row gives a FOURCC or subtype, the video format code the graph must report, and the
    // name of the DMO expected as video decoder.
    const struct {
        GUID video;
        int code;
        const char* dmo;
    } video[] = {
        {FourCc("MP4S"), 45, "MP4s DMO"},         {FourCc("m4s2"), 46, "MP4s DMO"},
        {FourCc("mp4v"), 47, "MP4s DMO"},         {FourCc("MP43"), 44, "MP43 DMO"},
        {FourCc("mpg4"), 42, "MP4 DMO"},          {FourCc("MP42"), 43, "MP4 DMO"},
        {FourCc("WVC1"), 52, "ASF Video DMO"},    {FourCc("wmva"), 53, "ASF Video DMO"},
        {FourCc("WMVB"), 54, "ASF Video DMO"},    {FourCc("WMVR"), 55, "ASF Video DMO"},
        {FourCc("WMVP"), 56, "ASF Video DMO"},    {FourCc("WVP2"), 57, "ASF Video DMO"},
        {FourCc("WMV3"), 58, "ASF Video DMO"},    {FourCc("wmv2"), 59, "ASF Video DMO"},
        {FourCc("WMV1"), 60, "ASF Video DMO"},    {FourCc("XVID"), 31, "ASF Video DMO"},
        {MEDIASUBTYPE_YUY2, 31, "ASF Video DMO"},
    };
    const struct {
        GUID audio;
        int code;
    } audio[] = {{Tag(0x161), 143}, {Tag(0x160), 142},       {Tag(0x162), 144},
                 {Tag(0x163), 145}, {MEDIASUBTYPE_PCM, 101}, {MEDIASUBTYPE_IEEE_FLOAT, 146},
                 {Tag(0x164), 141}};
    // Video rows drive the loop and audio rows repeat modulo seven. Row 8 pairs with audio row 1
    // (Tag(0x160), 142), so every audio row appears at least twice.
    for (std::size_t i = 0; i < std::size(video); ++i) {
        const auto& v = video[i];
        const auto& a = audio[i % std::size(audio)];
        SCOPED_TRACE(i);
        // A new maker each row, so the reader created by this open offers this row's pair of
        // subtypes.
        Fake(CLSID_WMAsfReader, Source({Out(L"Video", MEDIATYPE_Video, v.video),
                                        Out(L"Audio", MEDIATYPE_Audio, a.audio)}));
        // Odd rows use "a.wmv" and even rows "a.ASF" in capitals; the test expects both to open
        // through the same reader.
        const std::string path = File(i % 2 ? "a.wmv" : "a.ASF");
        ASSERT_EQ(graph->OpenMediaFile(path.c_str()), 1);
        EXPECT_EQ(graph->FileInfo.nVideoFormat, v.code);
        EXPECT_EQ(graph->FileInfo.nAudioFormat, a.code);
        EXPECT_EQ(NameOf(graph->pVideoDecoderFilter), v.dmo);
        EXPECT_EQ(NameOf(graph->pAudioDecoderFilter), "ASF Audio DMO");
        // The reader must be loaded with the exact path File returned.
        EXPECT_EQ(Made(CLSID_WMAsfReader)->loadedName, path);
        EXPECT_EQ(graph->FileInfo.dwContentFlags, 0x1u);
    }
    // No audio stream: the open fails and leaves nothing held.
    Fake(CLSID_WMAsfReader, Source({Out(L"Video", MEDIATYPE_Video, FourCc("WMV3"))}));
    EXPECT_EQ(graph->OpenMediaFile(File("b.wmv").c_str()), 0);
    ExpectNothingHeld();
}

// The Windows Media graph keeps the card audio renderer without a card; the others take the
// system one.
TEST_F(FileGraphBuildersTest, NoCardModeAudioRenderers) {
    // Set before the opens; only the card audio renderer made for the Windows Media file must
    // receive this value.
    graph->nRenderMode = 4096;
    // The system audio renderer class is faked as well, accepting any audio, so the RealMedia and
    // Matroska builds can connect their sound to it.
    Fake(CLSID_AudioRender, [] { return PinFilter::Create({In({MEDIATYPE_Audio})}); });
    Fake(CLSID_WMAsfReader, Source({Out(L"Video", MEDIATYPE_Video, FourCc("WMV3")),
                                    Out(L"Audio", MEDIATYPE_Audio, Tag(0x161))}));
    ASSERT_EQ(graph->OpenMediaFile(File("a.wmv").c_str()), 1);
    EXPECT_EQ(NameOf(graph->pAudioRendererFilter), "AudioRenderer");
    EXPECT_NE(graph->pAudioRenderer, nullptr);
    // Exactly one SetRenderMode call carrying the graph's mode.
    EXPECT_EQ(g_audio->log.Matching("SetRenderMode"),
              std::vector<std::string>{"SetRenderMode 4096"});

    Fake(CLSID_RealMediaSource, Source({Out(L"Video", MEDIATYPE_Video, FourCc("RV40")),
                                        Out(L"Audio", MEDIATYPE_Audio, FourCc("cook"))}));
    ASSERT_EQ(graph->OpenMediaFile(File("a.rm").c_str()), 1);
    EXPECT_EQ(NameOf(graph->pAudioRendererFilter), "Audio Renderer");
    // With the system renderer in place, pAudioRenderer stays null.
    EXPECT_EQ(graph->pAudioRenderer, nullptr);

    Fake(CLSID_MatroskaSource, Source({Out(L"Video", MEDIATYPE_Video, FourCc("avc1")),
                                       Out(L"Audio", MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1)}));
    ASSERT_EQ(graph->OpenMediaFile(File("a.mkv").c_str()), 1);
    EXPECT_EQ(NameOf(graph->pAudioRendererFilter), "Audio Renderer");
    EXPECT_EQ(graph->pAudioRenderer, nullptr);
}

// ---- RealMedia -------------------------------------------------------------------------------

TEST_F(FileGraphBuildersTest, RealVideoCodes) {
    // The last row shows an exact FOURCC match: "rv40" in lower case packs to a different Data1
    // than "RV40", so the file still opens but reports code 0.
    const struct {
        GUID video;
        int code;
    } cases[] = {{FourCc("RV10"), 22}, {FourCc("RV20"), 23}, {FourCc("RV30"), 24},
                 {FourCc("RV40"), 25}, {FourCc("RV41"), 26}, {FourCc("rv40"), 0}};
    // The audio subtype is fixed at "sipr" here, so the audio code, stream count and flags are the
    // same for every row.
    for (const auto& c : cases) {
        Fake(CLSID_RealMediaSource, Source({Out(L"Video", MEDIATYPE_Video, c.video),
                                            Out(L"Audio", MEDIATYPE_Audio, FourCc("sipr"))}));
        const std::string path = File("a.rmvb");
        ASSERT_EQ(graph->OpenMediaFile(path.c_str()), 1);
        EXPECT_EQ(graph->FileInfo.nVideoFormat, c.code);
        EXPECT_EQ(graph->FileInfo.nAudioFormat, 131);
        EXPECT_EQ(graph->FileInfo.nAudioStreams, 1);
        EXPECT_EQ(graph->FileInfo.dwContentFlags, 0x111u);
        EXPECT_EQ(NameOf(graph->pVideoDecoderFilter), "RealVideo Decoder");
        EXPECT_EQ(NameOf(graph->pAudioDecoderFilter), "RealAudio Decoder");
        EXPECT_EQ(Made(CLSID_RealMediaSource)->loadedName, path);
    }
    // Without audio the file does not open, and nothing stays held.
    Fake(CLSID_RealMediaSource, Source({Out(L"Video", MEDIATYPE_Video, FourCc("RV10"))}));
    EXPECT_EQ(graph->OpenMediaFile(File("b.rm").c_str()), 0);
    ExpectNothingHeld();
}

// ---- AVI and DV ------------------------------------------------------------------------------

TEST_F(FileGraphBuildersTest, AviDirectDvThenFallbacks) {
    // Mixed-case "Dv25" and "XVID" both give 61, the code the two non-DV rows share; the rest
    // depend on the exact FOURCC.
    const struct {
        GUID video;
        int code;
    } codes[] = {{FourCc("dvc "), 64}, {FourCc("CDVC"), 62}, {FourCc("dvhd"), 65},
                 {FourCc("DVSD"), 63}, {FourCc("dvsd"), 63}, {FourCc("DC25"), 66},
                 {FourCc("CDV5"), 67}, {FourCc("DV50"), 68}, {FourCc("dv50"), 68},
                 {FourCc("dv25"), 69}, {FourCc("Dv25"), 61}, {FourCc("XVID"), 61}};
    // Every row, XVID included, expects the same splitter, DV decoder and YUV transform.
    for (const auto& c : codes) {
        Fake(CLSID_AviSplitter, Splitter({Out(L"Video", MEDIATYPE_Video, c.video),
                                          Out(L"Audio", MEDIATYPE_Audio, MEDIASUBTYPE_PCM)}));
        ASSERT_EQ(graph->OpenMediaFile(File("a.avi").c_str()), 1);
        EXPECT_EQ(graph->FileInfo.nVideoFormat, c.code);
        EXPECT_EQ(graph->FileInfo.nAudioFormat, 1);
        EXPECT_EQ(NameOf(graph->pDemultiplexerFilter), "Avi Spliter");
        EXPECT_EQ(NameOf(graph->pVideoDecoderFilter), "DV Video Decoder");
        EXPECT_EQ(NameOf(graph->pYuvTransformFilter), "YUV Transform");
    }
    // g_video is the renderer made by the last open, so this checks only that renderer's calls:
    // two, both with 0.
    EXPECT_EQ(g_video->log.Matching("SetAviFlag"),
              (std::vector<std::string>{"SetAviFlag 0", "SetAviFlag 0"}));

    // The DV decoder refuses: the first fallback that connects decodes, the refused ones gone.
    Fake(CLSID_AviSplitter, Splitter({Out(L"Video", MEDIATYPE_Video, FourCc("XVID"))}));
    // Each Refusing() below knocks out one more decoder, in the order DV codec, AVIDec,
    // DvDecoderB, DvDecoderC; the expected names show which fallback took the stream.
    Fake(CLSID_DVVideoCodec, Refusing());
    ASSERT_EQ(graph->OpenMediaFile(File("a.avi").c_str()), 1);
    EXPECT_EQ(NameOf(graph->pVideoDecoderFilter), "Avi Decompressor");
    // This splitter has no audio pin, yet the open still succeeds with video alone.
    EXPECT_EQ(graph->FileInfo.nAudioStreams, 0) << "no audio: video alone";
    Fake(CLSID_AVIDec, Refusing());
    ASSERT_EQ(graph->OpenMediaFile(File("a.avi").c_str()), 1);
    EXPECT_EQ(NameOf(graph->pVideoDecoderFilter), "CanopusDv Video Decoder");
    Fake(CLSID_DvDecoderB, Refusing());
    ASSERT_EQ(graph->OpenMediaFile(File("a.avi").c_str()), 1);
    EXPECT_EQ(NameOf(graph->pVideoDecoderFilter), "Mainconcept Dv Video Decoder");
    // None connects: the open fails, and every refused decoder is released.
    Fake(CLSID_DvDecoderC, Refusing());
    EXPECT_EQ(graph->OpenMediaFile(File("a.avi").c_str()), 0);
    ExpectNothingHeld();
}

// ---- MXF, FLV, Matroska, MP4 -----------------------------------------------------------------

TEST_F(FileGraphBuildersTest, MxfCodesAndTheDecodersAdjustment) {
    const struct {
        GUID video;
        int code;
    } cases[] = {
        {MEDIASUBTYPE_MPEG2_VIDEO, 11}, {MEDIASUBTYPE_MPEG2_PROGRAM, 13}, {FourCc("AVC1"), 12}};
    for (const auto& c : cases) {
        // The decoder fake appends across opens, so the log is cleared each row and only its first
        // four calls are compared, as a prefix.
        adjust.Clear();
        Fake(CLSID_MxfDemultiplexer, Splitter({Out(L"Video", MEDIATYPE_Video, c.video),
                                               Out(L"Audio", MEDIATYPE_Audio, MEDIASUBTYPE_PCM)}));
        ASSERT_EQ(graph->OpenMediaFile(File("a.mxf").c_str()), 1);
        EXPECT_EQ(graph->FileInfo.nVideoFormat, c.code);
        EXPECT_EQ(NameOf(graph->pVideoDecoderFilter), "Mpeg Video Decoder");
        const auto calls = adjust.Calls();
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
                  (std::vector<std::string>{"3 0", "4 1", "5 0", "6 1"}));
        EXPECT_EQ(FileTypeCalls(), "SetFileType 0");
    }
    // MXF without audio does not open.
    Fake(CLSID_MxfDemultiplexer, Splitter({Out(L"Video", MEDIATYPE_Video, FourCc("AVC1")),
                                           Out(L"Audio", MEDIATYPE_Audio, MEDIASUBTYPE_PCM)}));
    // With the MPEG video decoder refusing, the open returns 0 and no fake may stay referenced.
    Fake(CLSID_MpegVideoDecoder, Refusing());
    EXPECT_EQ(graph->OpenMediaFile(File("b.mxf").c_str()), 0);
    ExpectNothingHeld();
}

TEST_F(FileGraphBuildersTest, FlvCodesAndAudioThatFails) {
    // "avc1" and "AVC1" both give 50; "FLV1" and "H264" both give 71. Every row sets file type 71.
    const struct {
        GUID video;
        int code;
    } cases[] = {
        {FourCc("avc1"), 50}, {FourCc("AVC1"), 50}, {FourCc("FLV1"), 71}, {FourCc("H264"), 71}};
    for (const auto& c : cases) {
        Fake(CLSID_FlvSplitter, Splitter({Out(L"Video", MEDIATYPE_Video, c.video),
                                          Out(L"Audio", MEDIATYPE_Audio, MEDIASUBTYPE_MP3)}));
        ASSERT_EQ(graph->OpenMediaFile(File("a.flv").c_str()), 1);
        EXPECT_EQ(graph->FileInfo.nVideoFormat, c.code);
        EXPECT_EQ(graph->FileInfo.nAudioFormat, 104);
        EXPECT_EQ(NameOf(graph->pVideoDecoderFilter), "Mpeg Video Decoder");
        EXPECT_EQ(FileTypeCalls(), "SetFileType 71");
    }
    // An audio stream no decoder takes: the video still plays.
    Fake(CLSID_MpegAudioDecoder, Refusing());
    ASSERT_EQ(graph->OpenMediaFile(File("a.flv").c_str()), 1);
    EXPECT_EQ(graph->FileInfo.nVideoFormat, 71);
}

// Each row gives the decoder name and, for DMO rows, the DMO class id the wrapper must have been
// given; GUID_NULL skips that check.
TEST_F(FileGraphBuildersTest, MatroskaDecoderGroups) {
    const struct {
        GUID video;
        int code;
        const char* decoder;
        CLSID dmo;
    } cases[] = {
        {FourCc("avc1"), 50, "H264 Decoder", GUID_NULL},
        {FourCc("H264"), 48, "H264 Decoder", GUID_NULL},
        {FourCc("x264"), 49, "H264 Decoder", GUID_NULL},
        {MEDIASUBTYPE_MPEG2_VIDEO, 13, "Mpg Decoder", GUID_NULL},
        {MEDIASUBTYPE_MPEG1Video, 13, "Mpg Decoder", GUID_NULL},
        {FourCc("RV10"), 22, "RM Decoder", GUID_NULL},
        {FourCc("RV41"), 26, "RM Decoder", GUID_NULL},
        {MEDIASUBTYPE_RealVideoOther, 0, "RM Decoder", GUID_NULL},
        {FourCc("MP4V"), 41, "MP4s DMO", CLSID_Mpeg4sDecoderDmo},
        {FourCc("mp43"), 41, "MP43 DMO", CLSID_Mpeg43DecoderDmo},
        {FourCc("MP42"), 41, "MP4 DMO", CLSID_Mpeg4DecoderDmo},
        {FourCc("VP80"), 41, "H264 Decoder", GUID_NULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Fake(CLSID_MatroskaSource,
             Source({Out(L"Video", MEDIATYPE_Video, c.video),
                     Out(L"Audio", MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3)}));
        const std::string path = File("a.mkv");
        ASSERT_EQ(graph->OpenMediaFile(path.c_str()), 1);
        EXPECT_EQ(graph->FileInfo.nVideoFormat, c.code);
        EXPECT_EQ(graph->FileInfo.nAudioFormat, 100);
        EXPECT_EQ(NameOf(graph->pVideoDecoderFilter), c.decoder);
        // The source pointer names an AsyncReader even though the Matroska fake loads the path
        // itself.
        EXPECT_EQ(NameOf(graph->pSourceFilter), "AsyncReader");
        EXPECT_EQ(Made(CLSID_MatroskaSource)->loadedName, path);
        // Made returns the wrapper created most recently, which is the one from this row's open.
        if (c.dmo != GUID_NULL) {
            EXPECT_EQ(Made(CLSID_DMOWrapperFilter)->dmo, c.dmo);
        }
        // Every Matroska row sets file type 41, whatever the video codec.
        EXPECT_EQ(FileTypeCalls(), "SetFileType 41");
    }
    // Matroska without a working audio path does not open.
    Fake(CLSID_Ac3Decoder, Refusing());
    EXPECT_EQ(graph->OpenMediaFile(File("b.mkv").c_str()), 0);
    ExpectNothingHeld();
}

// The .mp4 files go through the FLV splitter's class here, with AAC audio reported as 109.
TEST_F(FileGraphBuildersTest, Mp4Decoders) {
    const struct {
        GUID video;
        int code;
        const char* decoder;
    } cases[] = {{FourCc("avc1"), 50, "CoreDecoder"},
                 {FourCc("H264"), 48, "CoreDecoder"},
                 {FourCc("MP4V"), 41, "MP4s DMO"},
                 {FourCc("hvc1"), 41, "CoreDecoder"}};
    for (const auto& c : cases) {
        Fake(CLSID_FlvSplitter, Splitter({Out(L"Video", MEDIATYPE_Video, c.video),
                                          Out(L"Audio", MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1)}));
        ASSERT_EQ(graph->OpenMediaFile(File("a.mp4").c_str()), 1);
        EXPECT_EQ(graph->FileInfo.nVideoFormat, c.code);
        EXPECT_EQ(graph->FileInfo.nAudioFormat, 109);
        EXPECT_EQ(NameOf(graph->pDemultiplexerFilter), "FLVSplitter");
        EXPECT_EQ(NameOf(graph->pVideoDecoderFilter), c.decoder);
    }
}

// ---- audio only ------------------------------------------------------------------------------

TEST_F(FileGraphBuildersTest, AudioOnlyByTheFirstSubtype) {
    // The first subtype in the pin's list decides: MPEG1AudioPayload first gives 103, MPEG1Audio
    // first gives 102. "none" means no audio decoder is inserted.
    const struct {
        const char* name;
        std::vector<GUID> subtypes;
        int code;
        const char* decoder;
    } cases[] = {
        {"a.mp3",
         {MEDIASUBTYPE_MPEG1AudioPayload, MEDIASUBTYPE_MPEG1Audio},
         103,
         "Elecard Audio Decoder"},
        {"a.mpa",
         {MEDIASUBTYPE_MPEG1Audio, MEDIASUBTYPE_MPEG1AudioPayload},
         102,
         "Elecard Audio Decoder"},
        {"a.MP3", {MEDIASUBTYPE_MP3}, 104, "Elecard Audio Decoder"},
        {"a.mp3", {MEDIASUBTYPE_MPEG2_AUDIO}, 105, "Elecard Audio Decoder"},
        {"a.wav", {MEDIASUBTYPE_DVD_LPCM_AUDIO}, 10, "Elecard Audio Decoder"},
        {"a.wav", {MEDIASUBTYPE_DOLBY_AC3}, 100, "AC3 Filter"},
        {"a.wav", {MEDIASUBTYPE_PCM}, 1, "none"},
        {"a.wav", {MEDIASUBTYPE_WAVE}, 1, "none"},
        {"a.wav", {MEDIASUBTYPE_RAW_AAC1}, 0, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::to_string(c.code));
        PinDesc out;
        out.name = L"Audio";
        for (const GUID& s : c.subtypes) {
            out.types.push_back(SimpleType(MEDIATYPE_Audio, s));
        }
        // Both parser classes get the same output pin, and the parser name check shows which one
        // the extension chose.
        Fake(CLSID_MPEG1Splitter, Splitter({out}));
        Fake(CLSID_WAVEParser, Splitter({out}));
        ASSERT_EQ(graph->OpenMediaFile(File(c.name).c_str()), 1);
        EXPECT_EQ(graph->FileInfo.nAudioFormat, c.code);
        EXPECT_EQ(graph->FileInfo.nAudioStreams, 1);
        EXPECT_EQ(graph->FileInfo.dwContentFlags, 0x10u);
        EXPECT_EQ(NameOf(graph->pAudioDecoderFilter), c.decoder);
        EXPECT_EQ(NameOf(graph->pAudioParserFilter),
                  std::string(c.name).find("wav") != std::string::npos ? "Wave Parser"
                                                                       : "MPEG-1 Stream Splitter");
        IPin* free = nullptr;
        // The stream is connected, except for an unlisted subtype.
        const bool connected =
            FAILED(graph->FindUnconnectedPin(graph->pAudioParserFilter, 1, &free));
        // A found pin comes back with a reference, which is dropped here.
        if (free != nullptr) {
            free->Release();
        }
        EXPECT_EQ(connected, c.code != 0);
    }
}

// ---- transport stream ------------------------------------------------------------------------

// Two video pins, or one without "H264" in its name: the probe demultiplexer leaves and the
// program-stream build takes the file source.
TEST_F(FileGraphBuildersTest, TransportStreamFallsBackWithTheProbeRemoved) {
    std::vector<std::string> builds;
    // Replaces the program-stream build with a recorder that checks the graph at the moment it is
    // called: the file source's output is free again and the demultiplexer pointer cleared.
    // Returning 1 lets the open succeed.
    graph->Builders.Mpeg = [&](CFilterGraph& g, const char*, int mode) {
        builds.push_back("Mpeg " + std::to_string(mode));
        IPin* out = nullptr;
        // The file source is free again.
        const bool free = SUCCEEDED(g.FindUnconnectedPin(g.pSourceFilter, 1, &out));
        if (out != nullptr) {
            out->Release();
        }
        EXPECT_TRUE(free);
        EXPECT_EQ(g.pDemultiplexerFilter, nullptr);
        return 1;
    };
    // Two H264 pins, video whose pin name lacks "H264", and audio alone: each layout is one that
    // makes the probe leave.
    const std::vector<std::vector<PinDesc>> layouts = {
        {Out(L"H264 Video", MEDIATYPE_Video, FourCc("H264")),
         Out(L"H264 Video 2", MEDIATYPE_Video, FourCc("H264"))},
        {Out(L"Video", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO),
         Out(L"Audio", MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload)},
        {Out(L"Audio", MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload)},
    };
    for (const auto& pins : layouts) {
        Fake(CLSID_MpegDemultiplexer, Splitter(pins));
        ASSERT_EQ(graph->OpenMediaFile(File("a.ts").c_str()), 1);
        EXPECT_EQ(graph->FileInfo.nVideoFormat, 13);
    }
    EXPECT_EQ(builds, (std::vector<std::string>{"Mpeg 2", "Mpeg 2", "Mpeg 2"}));
    // The successful opens keep their filters in the graph, so CloseGraph must come before
    // checking that nothing is held.
    graph->CloseGraph();
    ExpectNothingHeld();
}

// An H.264 stream that the platform cannot bring to the video renderer fails the open (the
// program-stream build then finds no file source) and nothing stays held.
TEST_F(FileGraphBuildersTest, TransportStreamThePlatformCannotRender) {
    // The probe finds H.264; the demultiplexer the platform then makes has no outputs.
    int made = 0;
    // The counter is captured by reference, so the first creation (the probe) offers H264 and
    // audio, and every later one has no outputs.
    Fake(CLSID_MpegDemultiplexer, [&made] {
        return made++ == 0
                   ? Splitter({Out(L"H264 Video", MEDIATYPE_Video, FourCc("H264")),
                               Out(L"Audio", MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload)})()
                   : Splitter({})();
    });
    EXPECT_EQ(graph->OpenMediaFile(File("a.m2ts").c_str()), 0);
    // The video code 13 is still reported even though the open returned 0.
    EXPECT_EQ(graph->FileInfo.nVideoFormat, 13);
    ExpectNothingHeld();
}

} // namespace
