// The module Dvdsplit as the SDK meets it: registered through DllRegisterServer into the
// registry stand-in, created by CLSID, unloaded when idle; in the VOB branch of a DVD graph
// beside the MPEG demultiplexer, feeding the MPEG decoder's subpicture input.
#include "DvdSubpicDemux.h"
#include "TestMedia.h"
#include "VobBuilder.h"
#include "dshow_testing/GraphHarness.h"
#include "dshow_testing/PlugInModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace dvdtest {
namespace {

using dstest::ComScope;
using dstest::Graph;
using dstest::kFrameTime;
using dstest::kWidth;
using dstest::Media;
using dstest::RecordingRenderer;
using dstest::TestMedia;

// Calls the named export of the module at DVDSPLIT_MODULE_PATH through the harness and returns its
// HRESULT; the tests use it for DllRegisterServer and DllUnregisterServer.
HRESULT CallModule(const char* name) {
    return dstest::CallModuleEntry(DVDSPLIT_MODULE_PATH, name);
}

bool ModuleLoaded() {
    return dstest::ModuleLoaded(DVDSPLIT_MODULE_PATH);
}

// clsid starts as GUID_NULL, so a filter that leaves it unwritten compares unequal to any real
// class.
CLSID ClassOf(IBaseFilter* filter) {
    CLSID clsid = GUID_NULL;
    filter->GetClassID(&clsid);
    return clsid;
}

// com is declared before media, so it is constructed first and destroyed last, around everything
// media does.
struct ModuleTest : testing::Test {
    ComScope com;
    TestMedia media;
};

TEST_F(ModuleTest, RegistersCreatesByClassIdAndUnloads) {
    ASSERT_EQ(CallModule("DllRegisterServer"), S_OK);
    const std::string key = "Software\\Classes\\CLSID\\{C0F8205E-F70E-4760-B2DC-9BF5BEBC2654}";
    // A null value name reads the key's default value, which holds the friendly name.
    EXPECT_EQ(dstest::RegistryString(key, nullptr), "Tarnel Vob Demux");
    char resolved[4096];
    // The registered InprocServer32 path is compared with the fully resolved module path, so a
    // relative DVDSPLIT_MODULE_PATH still matches.
    ASSERT_NE(::realpath(DVDSPLIT_MODULE_PATH, resolved), nullptr);
    EXPECT_EQ(dstest::RegistryString(key + "\\InprocServer32", nullptr), resolved);

    // The mapper lists it for an MPEG-2 pack or PES stream, at normal merit.
    IFilterMapper2* mapper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)),
              S_OK);
    // Each of the four major types is paired with the MPEG-2 video subtype, and the filter must be
    // listed for every one of them.
    for (const GUID& major : {MEDIATYPE_MPEG2_PACK, MEDIATYPE_MPEG2_PES,
                              MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIATYPE_Video}) {
        GUID types[2] = {major, MEDIASUBTYPE_MPEG2_VIDEO};
        IEnumMoniker* matching = nullptr;
        // Exact match, minimum merit MERIT_NORMAL, and an input pin accepting the one type pair;
        // no render or output requirements.
        ASSERT_EQ(mapper->EnumMatchingFilters(&matching, 0, TRUE, MERIT_NORMAL, TRUE, 1, types,
                                              nullptr, nullptr, FALSE, FALSE, 0, nullptr, nullptr,
                                              nullptr),
                  S_OK);
        bool found = false;
        IMoniker* m = nullptr;
        // Matches by FriendlyName rather than by CLSID, and drains the whole enumeration so that
        // every moniker is released even after a hit.
        while (matching->Next(1, &m, nullptr) == S_OK) {
            IPropertyBag* bag = nullptr;
            if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                           reinterpret_cast<void**>(&bag)))) {
                VARIANT v;
                VariantInit(&v);
                if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR) {
                    found = found || std::wstring(v.bstrVal) == L"Tarnel Vob Demux";
                }
                VariantClear(&v);
                bag->Release();
            }
            m->Release();
        }
        matching->Release();
        EXPECT_TRUE(found);
    }
    mapper->Release();

    // Created by CLSID: the module loads, serves the filter and goes once nothing of it lives.
    CoFreeUnusedLibrariesEx(0, 0);
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DvdSubpicDemux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    EXPECT_EQ(ClassOf(filter), CLSID_DvdSubpicDemux);
    // Before its input connects, the filter has exactly one input pin and no outputs.
    EXPECT_EQ(Graph::PinNames(filter, PINDIR_INPUT), std::vector<std::wstring>{L"Input"});
    EXPECT_TRUE(Graph::PinNames(filter, PINDIR_OUTPUT).empty());
    EXPECT_TRUE(ModuleLoaded());
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_TRUE(ModuleLoaded()) << "a live filter keeps its module";
    filter->Release();
    CoFreeUnusedLibrariesEx(0, 0); // no delay: nothing of it runs any more
    EXPECT_FALSE(ModuleLoaded());

    // After unregistering, the InprocServer32 key reads as missing and creation by CLSID fails
    // with REGDB_E_CLASSNOTREG.
    ASSERT_EQ(CallModule("DllUnregisterServer"), S_OK);
    EXPECT_EQ(dstest::RegistryString(key + "\\InprocServer32", nullptr), "<missing>");
    EXPECT_EQ(CoCreateInstance(CLSID_DvdSubpicDemux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&filter)),
              REGDB_E_CLASSNOTREG);
}

// The filters RenderFile puts into a graph for a file, by class, sorted.
std::vector<std::string> RenderedClasses(const std::string& path) {
    // The renderers outlive the Graph's scope: the graph is torn down at the closing brace, and
    // only then are our own references released.
    RecordingRenderer* video = RecordingRenderer::Create(RecordingRenderer::Kind::Video);
    RecordingRenderer* audio = RecordingRenderer::Create(RecordingRenderer::Kind::Audio);
    std::vector<std::string> classes;
    {
        Graph g;
        g.AddExisting(video->filter(), L"VideoRenderer");
        g.AddExisting(audio->filter(), L"AudioRenderer");
        // The result of RenderFile is not checked; the test compares whatever set of filters ends
        // up in the graph.
        g.builder()->RenderFile(com::FromUtf8(path).c_str(), nullptr);
        IEnumFilters* filters = nullptr;
        g.builder()->EnumFilters(&filters);
        IBaseFilter* f = nullptr;
        while (filters->Next(1, &f, nullptr) == S_OK) {
            classes.push_back(com::GuidToString(ClassOf(f)));
            f->Release();
        }
        filters->Release();
    }
    video->Release();
    audio->Release();
    // Sorting makes the comparison independent of the order EnumFilters returns.
    std::sort(classes.begin(), classes.end());
    return classes;
}

TEST_F(ModuleTest, RegisteredItChangesNothingInHowMpegGraphsBuild) {
    const Media files[] = {Media::Vob, Media::VobSubpicture, Media::Mpeg2Program422,
                           Media::MpegSystem, Media::TsMpeg2};
    std::vector<std::vector<std::string>> before;
    for (Media m : files) {
        const std::string path = media.Make(m);
        ASSERT_FALSE(path.empty()) << media.lastError();
        before.push_back(RenderedClasses(path));
        // The count includes the two renderers added before rendering.
        EXPECT_GE(before.back().size(), 4u);
    }
    // The baseline is recorded while the module is unregistered; after registering, each file must
    // build the exact same filter list, so intelligent connect must never pick the Vob
    // demultiplexer.
    ASSERT_EQ(CallModule("DllRegisterServer"), S_OK);
    for (std::size_t i = 0; i < std::size(files); ++i) {
        EXPECT_EQ(RenderedClasses(media.Make(files[i])), before[i]) << "file " << i;
    }
    EXPECT_EQ(CallModule("DllUnregisterServer"), S_OK);
}

// The DVD graph's VOB branch: the MPEG demultiplexer offers no subpicture pins, so a second
// file source and the Vob demultiplexer split the subpictures out for the decoder, which lays
// them over the pictures. `seek`: both the graph and the Vob demultiplexer start there.
std::map<int, std::vector<std::uint8_t>> PlayVobBranch(const std::string& path, REFERENCE_TIME seek,
                                                       int* pins) {
    RecordingRenderer* video = RecordingRenderer::Create(RecordingRenderer::Kind::Video, true);
    std::map<int, std::vector<std::uint8_t>> byNumber;
    {
        Graph g;
        g.AddExisting(video->filter(), L"VideoRenderer");
        IBaseFilter* src = g.AddSource(CLSID_AsyncReader, path);
        IBaseFilter* demux = g.Add(CLSID_Mpeg2DemultiplexerB, L"Demux");
        IBaseFilter* dec = g.Add(CLSID_MpegVideoDecoder, L"Decoder");
        EXPECT_TRUE(src && demux && dec);
        // This early return skips the release at the end, so the renderer is released here.
        if (!(src && demux && dec)) {
            video->Release();
            return byNumber;
        }
        EXPECT_EQ(g.Connect(src, demux), S_OK);
        EXPECT_EQ(g.Connect(demux, dec, MEDIATYPE_Video), S_OK);
        // After the video connection, no further video-typed output may be left on the MPEG
        // demultiplexer.
        IPin* left = Graph::FindPinOfType(demux, PINDIR_OUTPUT, MEDIATYPE_Video);
        EXPECT_EQ(left, nullptr) << "the MPEG demultiplexer offers no subpicture pin";
        if (left != nullptr) {
            left->Release();
        }
        // A second reader on the same file is needed because one reader feeds only one
        // demultiplexer.
        IBaseFilter* vobSource = g.AddSource(CLSID_AsyncReader, path);
        IBaseFilter* vob = g.Add(CLSID_DvdSubpicDemux, L"Tarnel Vob Demux");
        EXPECT_TRUE(vobSource && vob);
        EXPECT_EQ(g.Connect(vobSource, vob), S_OK);
        *pins = static_cast<int>(Graph::PinNames(vob, PINDIR_OUTPUT).size());
        IPin* sub = Graph::FindPinOfType(vob, PINDIR_OUTPUT, MEDIATYPE_Video);
        IPin* in = Graph::FindPin(dec, PINDIR_INPUT);
        EXPECT_TRUE(sub && in);
        if (sub && in) {
            // Connected pin to pin, so the Vob output goes straight into the decoder's input found
            // above.
            EXPECT_EQ(g.ConnectPins(sub, in), S_OK);
        }
        EXPECT_EQ(g.Connect(dec, video->filter()), S_OK);
        // The graph seek alone is not relied on; the Vob output pin gets its own absolute start,
        // with the stop left as it is (null stop, flags 0).
        if (seek > 0 && sub != nullptr) {
            EXPECT_EQ(g.SeekTo(seek), S_OK);
            IMediaSeeking* s = nullptr;
            // The QueryInterface result is not checked; s is used as if the pin supports
            // IMediaSeeking.
            sub->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&s));
            LONGLONG start = seek;
            EXPECT_EQ(s->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
            s->Release();
        }
        if (sub) {
            sub->Release();
        }
        if (in) {
            in->Release();
        }
        EXPECT_EQ(g.RunAndWait(), S_OK);
        // Waits at most 60000 ms for completion.
        EXPECT_TRUE(g.WaitForCompletion(60000));
        g.Stop();
    }
    // Pictures by number in the file (the first at 0 s); a late one may have been dropped.
    for (const auto& p : video->samples()) {
        // Sample times restart at 0 after a seek, so seek is added back, and half a frame rounds
        // to the nearest number: start 3*kFrameTime-10 with seek 0 gives picture 3. A later sample
        // with the same number overwrites an earlier one.
        byNumber[static_cast<int>((p.start + seek + kFrameTime / 2) / kFrameTime)] = p.data;
    }
    video->Release();
    return byNumber;
}

TEST_F(ModuleTest, VobBranchLaysTheSubpicturesOverThePictures) {
    ASSERT_EQ(CallModule("DllRegisterServer"), S_OK);
    const std::string made = media.Make(Media::VobSubpicture);
    ASSERT_FALSE(made.empty()) << media.lastError();
    // The multiplexer leaves the navigation packs' DSI empty: fill the subpicture table.
    Bytes bytes = ReadFileBytes(made);
    ASSERT_GT(FillDsiTables(bytes, 1), 0);
    const std::string path = media.Path("subpicture-dsi.vob");
    ASSERT_TRUE(WriteFileBytes(path, bytes));

    // Rows 8 to 11 and columns 8 to 23 at two bytes per pixel: 4 rows of 32 bytes, 128 bytes in
    // all.
    auto region = [](const std::vector<std::uint8_t>& p) {
        std::vector<std::uint8_t> out;
        for (int y = 8; y < 12; ++y) {
            out.insert(out.end(), p.begin() + (y * kWidth + 8) * 2,
                       p.begin() + (y * kWidth + 24) * 2);
        }
        return out;
    };
    auto references =
        media.ReferencePictures(path, {2, 3, 4, 5, 6, 12, 13, 14, 15, 16, 21, 22, 23, 24});
    ASSERT_EQ(references.size(), 14u);
    // Must match the list given to ReferencePictures in the same order, since shows turns a number
    // into its index in references; a number not in the list would index past the end.
    const std::vector<int> numbers = {2, 3, 4, 5, 6, 12, 13, 14, 15, 16, 21, 22, 23, 24};
    auto shows = [&](const std::map<int, std::vector<std::uint8_t>>& byNumber, int number) {
        std::size_t ref = static_cast<std::size_t>(
            std::find(numbers.begin(), numbers.end(), number) - numbers.begin());
        auto it = byNumber.find(number);
        // A picture shows a subpicture only if it was rendered, has the reference's size, and
        // differs from the reference inside the region.
        return it != byNumber.end() && it->second.size() == references[ref].size() &&
               region(it->second) != region(references[ref]);
    };

    int pins = 0;
    auto played = PlayVobBranch(path, 0, &pins);
    // Once its input connects, the Vob demultiplexer has exactly one output pin.
    EXPECT_EQ(pins, 1);
    int first = 0;
    int second = 0;
    // Pictures 2 to 6 and 12 to 16 are the two display windows; at least 3 of 5 are required
    // because a late picture may have been dropped.
    for (int i = 0; i < 5; ++i) {
        first += shows(played, 2 + i) ? 1 : 0;
        second += shows(played, 12 + i) ? 1 : 0;
    }
    EXPECT_GE(first, 3);
    EXPECT_GE(second, 3);
    // Pictures 21 to 24 must match their references in the region.
    for (int i = 21; i < 25; ++i) {
        EXPECT_FALSE(shows(played, i)) << "picture " << i;
    }

    // From 0.5 s on: the second unit still shows at its own time.
    played = PlayVobBranch(path, 5000000, &pins);
    EXPECT_EQ(played.count(6), 0u) << "nothing before the start";
    second = 0;
    // Picture 12 is left out of this count, so at least 3 of the 4 pictures 13 to 16 must show.
    for (int i = 13; i < 17; ++i) {
        second += shows(played, i) ? 1 : 0;
    }
    EXPECT_GE(second, 3);
    for (int i = 21; i < 25; ++i) {
        EXPECT_FALSE(shows(played, i)) << "picture " << i;
    }
}

} // namespace
} // namespace dvdtest
