// The Vob demultiplexer in graphs of the graph layer: file source -> Vob demultiplexer ->
// recording sinks, on synthetic VOB files. Pins, delivery, time stamps, types, seeking,
// stop and restart, reconnection.
#include "DvdSubpicDemux.h"
#include "SubpicOutputPin.h"
#include "SubpicSink.h"
#include "TestMedia.h"
#include "VobBuilder.h"
#include "dshow_testing/GraphHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace dvdtest {
namespace {

using dstest::ComScope;
using dstest::Graph;
using dstest::TestMedia;

// 100-ns reference time units per second, the same scale as kUnitsPerSecond, so stamps compare
// directly with the demux's positions.
constexpr REFERENCE_TIME kSecond = 10000000;
// Stamps count from the first audio PTS, so a unit at kFirstPts is stamped 0 and a unit at At(x)
// is stamped x seconds.
constexpr std::uint32_t kFirstPts = 9000; // 0.1 s
// 90 kHz ticks at `seconds` after the first audio PTS.
constexpr std::uint32_t At(double seconds) {
    // Adding 0.5 before truncating rounds to the nearest 90 kHz tick. For example, At(0.5) = 9000
    // + 45000 = 54000, and the stamp (54000 - 9000) * 10000 / 90 = 5000000 is the 0.5 s checked in
    // the delivery test.
    return kFirstPts + static_cast<std::uint32_t>(seconds * 90000 + 0.5);
}

// A file source and the Vob demultiplexer, connected, in a graph.
class VobGraph {
public:
    explicit VobGraph(const std::string& path) {
        HRESULT hr = S_OK;
        // No outer unknown. The test takes its own reference with NonDelegatingAddRef, and the
        // destructor gives it back with Release.
        CUnknown* unknown = CDvdSubpicDemux::CreateInstance(nullptr, &hr);
        demux = static_cast<CDvdSubpicDemux*>(unknown);
        demux->NonDelegatingAddRef();
        graph.AddExisting(demux, L"Tarnel Vob Demux");
        // AddSource may return null. The connection is then never tried and `connect` stays
        // E_FAIL, which the tests assert on.
        source = graph.AddSource(CLSID_AsyncReader, path);
        if (source != nullptr) {
            IPin* out = Graph::FindPin(source, PINDIR_OUTPUT);
            // The demux's input is pin 0. The output pins follow from index 1.
            connect = graph.ConnectPins(out, demux->GetPin(0));
            out->Release();
        }
    }
    ~VobGraph() {
        // The graph stops before the sink and demux references are released, so nothing is running
        // while they go.
        graph.Stop();
        for (CSubpicSink* sink : sinks) {
            sink->Release();
        }
        demux->Release();
    }
    VobGraph(const VobGraph&) = delete;
    VobGraph& operator=(const VobGraph&) = delete;

    CSubpicOutputPin* Out(int index) {
        // Output `index` is pin 1 + index. With three streams, GetPin(4) is already past the end.
        return static_cast<CSubpicOutputPin*>(demux->GetPin(1 + index));
    }
    // A new sink connected to output `index`.
    CSubpicSink* Attach(int index, const GUID& major = MEDIATYPE_Video) {
        CSubpicSink* sink = CSubpicSink::Create(major);
        sinks.push_back(sink);
        graph.AddExisting(sink->filter(), L"Sink");
        // Connecting an output selects its stream for delivery, as the SelectedStream checks below
        // show.
        EXPECT_EQ(graph.ConnectPins(Out(index), sink->pin()), S_OK);
        return sink;
    }
    IMediaSeeking* Seeking(int index) {
        IMediaSeeking* s = nullptr;
        Out(index)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&s));
        s->Release(); // the pin lives with the filter, which the test holds
        return s;
    }
    std::vector<std::wstring> OutputNames() { return Graph::PinNames(demux, PINDIR_OUTPUT); }

    Graph graph;
    CDvdSubpicDemux* demux = nullptr;
    IBaseFilter* source = nullptr;
    HRESULT connect = E_FAIL;
    std::vector<CSubpicSink*> sinks;
};

struct DemuxTest : testing::Test {
    ComScope com;
    TestMedia media;

    std::string Write(const VobBuilder& b, const std::string& name = "test.vob") {
        std::string path = media.Path(name);
        EXPECT_TRUE(b.Write(path));
        return path;
    }
};

TEST_F(DemuxTest, OnePinPerSubpictureStreamOfTheFirstNavigationPack) {
    VobBuilder b;
    // Only the first navigation pack counts. Its three nonzero table entries give three pins named
    // after stream ids 0x20 to 0x22, and the later one-entry navigation pack changes nothing.
    b.Navigation({0x100, 0x200, 0x300}).Audio(kFirstPts).Video().Navigation({1});
    VobGraph g(Write(b));
    ASSERT_EQ(g.connect, S_OK);
    EXPECT_EQ(g.OutputNames(),
              (std::vector<std::wstring>{L"Subpic 0x20", L"Subpic 0x21", L"Subpic 0x22"}));
    // One input and three outputs.
    EXPECT_EQ(g.demux->GetPinCount(), 4);
    EXPECT_EQ(g.demux->GetPin(4), nullptr);
    EXPECT_EQ(g.demux->GetSetupData(), nullptr);
}

TEST_F(DemuxTest, FilesWithoutStreamsConnectWithoutPins) {
    VobBuilder late;
    late.Audio(kFirstPts);
    // 520 packs ahead of the navigation pack passes the 500-pack scan limit.
    for (int i = 0; i < 520; ++i) {
        late.Video();
    }
    late.Navigation({1});
    VobBuilder empty;
    // A zero first table entry gives zero streams, even though a nonzero entry follows it.
    empty.Navigation({0, 1}).Audio(kFirstPts);
    VobBuilder noAudio;
    noAudio.Navigation({1});
    // Enough video packs to put the only audio PTS beyond the forward scan limit, so the scan ends
    // without finding all it needs.
    for (std::size_t i = 0; i < 0x1400000 / kPack + 8; ++i) {
        noAudio.Video();
    }
    noAudio.Audio(kFirstPts);
    const struct {
        const char* name;
        const VobBuilder* file;
    } cases[] = {{"over 500 packs before the navigation pack", &late},
                 {"first table entry 0", &empty},
                 {"no audio PTS within 20 MB", &noAudio}};
    for (const auto& c : cases) {
        VobGraph g(Write(*c.file, "case.vob"));
        // All three cases still connect with S_OK; they only leave the demux without output pins.
        EXPECT_EQ(g.connect, S_OK) << c.name;
        // Only the input pin remains.
        EXPECT_EQ(g.demux->GetPinCount(), 1) << c.name;
    }
}

TEST_F(DemuxTest, APeerWithoutAsyncReaderIsRefused) {
    VobBuilder b;
    b.Navigation({1}).Audio(kFirstPts);
    VobGraph g(Write(b));
    ASSERT_EQ(g.connect, S_OK);
    // Another demultiplexer's subpicture output is an output pin without IAsyncReader.
    HRESULT hr = S_OK;
    auto* other = static_cast<CDvdSubpicDemux*>(CDvdSubpicDemux::CreateInstance(nullptr, &hr));
    other->NonDelegatingAddRef();
    CMediaType mt;
    mt.InitMediaType();
    mt.SetType(&MEDIATYPE_Stream);
    // The peer here is another demux's output pin, which has no IAsyncReader. The input refuses it
    // with E_NOINTERFACE and stays unconnected.
    EXPECT_EQ(other->GetPin(0)->ReceiveConnection(g.Out(0), &mt), E_NOINTERFACE);
    EXPECT_FALSE(other->GetPin(0)->IsConnected());
    // Balances the NonDelegatingAddRef above.
    other->Release();
}

// A file with units of three streams; stream 0x20's unit spans three packs.
VobBuilder ThreeStreams(std::uint16_t size) {
    VobBuilder b;
    b.Navigation({1, 1, 1}).Audio(kFirstPts);
    VobBuilder unit;
    // The 0x20 unit is built on its own and then cut into pack-sized slices. The slices between
    // b.Raw calls assume it spans exactly three packs, which holds for the 5000 bytes used below.
    unit.Unit(0x20, At(0.5), size);
    const Bytes& u = unit.bytes();
    b.Raw(Bytes(u.begin(), u.begin() + kPack));
    // Units of other streams, video, audio without PTS and padding sit between the slices. The
    // reassembly ignores packs of unselected streams, so the 0x20 unit is still collected whole.
    b.Unit(0x21, At(0.5), 200);
    b.Video().Raw(Bytes(u.begin() + kPack, u.begin() + 2 * kPack));
    b.Unit(0x22, At(0.6), 300);
    b.Audio(std::nullopt).Raw(Bytes(u.begin() + 2 * kPack, u.end()));
    b.Unit(0x22, At(0.7), 400);
    b.Padding();
    b.Unit(0x20, At(0.8), 100);
    // The last audio PTS, found by the backward scan.
    b.Audio(At(2.0));
    return b;
}

TEST_F(DemuxTest, DeliversTheUnitsOfThePinConnectedLast) {
    VobGraph g(Write(ThreeStreams(5000)));
    ASSERT_EQ(g.connect, S_OK);
    CSubpicSink* first = g.Attach(0);
    // The first connection selects 0x20. Its units are the 5000-byte one at 0.5 s and the 100-byte
    // one at 0.8 s.
    ASSERT_EQ(g.demux->SelectedStream(), 0x20);
    ASSERT_EQ(g.graph.RunAndWait(), S_OK);
    ASSERT_TRUE(first->WaitForEndOfStream());
    auto units = first->samples();
    ASSERT_EQ(units.size(), 2u);
    // Each unit goes out with 2048 zero bytes behind it: 5000 + 2048 = 7048.
    ASSERT_EQ(units[0].data.size(), 5000u + 2048u);
    // The unit's first two bytes hold its size, big-endian.
    EXPECT_EQ((units[0].data[0] << 8) | units[0].data[1], 5000);
    EXPECT_EQ(Bytes(units[0].data.begin(), units[0].data.begin() + 5000),
              VobBuilder::UnitContent(5000));
    EXPECT_EQ(Bytes(units[0].data.end() - 2048, units[0].data.end()), Bytes(2048, 0));
    // At(0.5) is stamped 0.5 s = 5000000 units.
    EXPECT_EQ(units[0].start, 5000000);
    EXPECT_EQ(units[1].data.size(), 100u + 2048u);
    g.graph.Stop();

    // A second connection takes the delivery over; the first pin gets nothing more.
    first->Clear();
    // Connecting pin 2 moves the selection to 0x22. Its units are the 300-byte one at 0.6 s and
    // the 400-byte one at 0.7 s, stamped 7000000.
    CSubpicSink* third = g.Attach(2);
    EXPECT_EQ(g.demux->SelectedStream(), 0x22);
    ASSERT_EQ(g.graph.RunAndWait(), S_OK);
    ASSERT_TRUE(third->WaitForEndOfStream());
    units = third->samples();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].data.size(), 300u + 2048u);
    EXPECT_EQ(units[1].data.size(), 400u + 2048u);
    EXPECT_EQ(units[1].start, 7000000);
    // The first pin stays connected but receives no event at all after Clear.
    EXPECT_TRUE(first->events().empty());
}

TEST_F(DemuxTest, StampsCountFromTheFirstAudioPtsTheStartAndTheRate) {
    VobBuilder b;
    b.Navigation({1}).Audio(kFirstPts);
    // kFirstPts - 900 = 8100 gives a PTS difference of -900, which is -100000 units and is clamped
    // to 0. The unit at the first PTS is also 0.
    b.Unit(0x20, kFirstPts - 900, 100); // before the first PTS
    b.Unit(0x20, kFirstPts, 100);
    b.Unit(0x20, At(4.0), 100);
    b.Audio(At(10.0));
    {
        VobGraph g(Write(b));
        CSubpicSink* sink = g.Attach(0);
        ASSERT_EQ(g.graph.RunAndWait(), S_OK);
        ASSERT_TRUE(sink->WaitForEndOfStream());
        auto units = sink->samples();
        ASSERT_EQ(units.size(), 3u);
        EXPECT_EQ(units[0].start, 0);
        EXPECT_EQ(units[1].start, 0);
        EXPECT_EQ(units[2].start, 4 * kSecond);
        for (const auto& u : units) {
            // Each sample's stop is its start plus one unit.
            EXPECT_EQ(u.stop, u.start + 1);
        }
    }
    {
        // Start 2 s (still read from byte 0) at rate 2: the unit at 4 s is stamped 1 s.
        VobGraph g(Write(b));
        CSubpicSink* sink = g.Attach(0);
        LONGLONG start = 2 * kSecond;
        IMediaSeeking* seeking = g.Seeking(0);
        ASSERT_EQ(seeking->SetRate(2.0), S_OK);
        ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
        // A start of exactly 2 s is not above the two-second threshold, so reading starts at byte
        // 0.
        EXPECT_EQ(g.demux->ByteOffset(), 0u);
        ASSERT_EQ(g.graph.RunAndWait(), S_OK);
        ASSERT_TRUE(sink->WaitForEndOfStream());
        auto units = sink->samples();
        // All three units still go out, including those before the start. They get negative
        // stamps: (0 - 2 s) / 2 = -1 s.
        ASSERT_EQ(units.size(), 3u);
        // (4 s - 2 s) / 2.0 = 1 s.
        EXPECT_EQ(units[2].start, kSecond);
        // The segment before the first unit carries the start, the stop and the rate.
        auto events = sink->events();
        auto segment = std::find_if(events.begin(), events.end(), [](const SinkEvent& e) {
            return e.kind == SinkEvent::Segment;
        });
        ASSERT_NE(segment, events.end());
        EXPECT_EQ(segment->start, 2 * kSecond);
        // The default stop, which no SetPositions call here changed.
        EXPECT_EQ(segment->stop, 0x07FFFFFFFFFFFFFF);
        EXPECT_EQ(segment->rate, 2.0);
        ASSERT_EQ((segment + 1)->kind, SinkEvent::Sample);
        // The first sample after the segment carries the discontinuity flag.
        EXPECT_TRUE((segment + 1)->discontinuity);
    }
}

// A unit is past when its time exceeds stop + 1 s. The past unit itself is still delivered, and
// reading ends after it.
TEST_F(DemuxTest, AUnitOverOneSecondPastTheStopEndsTheStream) {
    VobBuilder b;
    b.Navigation({1}).Audio(kFirstPts);
    b.Unit(0x20, At(0.5), 100);
    b.Unit(0x20, At(2.5), 100);
    b.Unit(0x20, At(3.0), 100);
    b.Audio(At(10.0));
    const std::string path = Write(b);
    const struct {
        const char* name;
        LONGLONG stop;
        std::size_t units;
    } cases[] = {
        {"stop 1 s", kSecond, 2},
        {"stop 1.5 s", kSecond * 3 / 2, 3},
        {"stop the largest time", std::numeric_limits<LONGLONG>::max(), 3},
        {"stop just below the largest", std::numeric_limits<LONGLONG>::max() - 10, 3},
    };
    for (const auto& c : cases) {
        VobGraph g(path);
        CSubpicSink* sink = g.Attach(0);
        LONGLONG stop = c.stop;
        ASSERT_EQ(g.Seeking(0)->SetPositions(nullptr, 0, &stop, AM_SEEKING_AbsolutePositioning),
                  S_OK);
        LONGLONG got = 0;
        g.Seeking(0)->GetStopPosition(&got);
        // The stop reads back unchanged, even at the largest time.
        EXPECT_EQ(got, c.stop);
        ASSERT_EQ(g.graph.RunAndWait(), S_OK);
        ASSERT_TRUE(sink->WaitForEndOfStream()) << c.name;
        EXPECT_EQ(sink->samples().size(), c.units) << c.name;
        // One end of stream: the one past the stop ends the reading, else the file's end.
        int ends = 0;
        for (const auto& e : sink->events()) {
            ends += e.kind == SinkEvent::EndOfStream ? 1 : 0;
        }
        // Whether the end came from a past unit or from the file's end, the sink sees one end of
        // stream and no more.
        EXPECT_EQ(ends, 1) << c.name;
    }
}

TEST_F(DemuxTest, OffersTwoTypesAndTakesSubpicturesOfTheFourMajorTypes) {
    VobBuilder b;
    b.Navigation({1}).Audio(kFirstPts);
    VobGraph g(Write(b));
    CSubpicOutputPin* out = g.Out(0);
    CMediaType mt;
    // Type 0 is Video / DVD_SUBPICTURE with the MPEG2Video format type and no format block. Type 1
    // has the MPEG2_PES major type, and position 2 is past the list.
    ASSERT_EQ(out->GetMediaType(0, &mt), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_DVD_SUBPICTURE);
    EXPECT_EQ(mt.formattype, FORMAT_MPEG2Video);
    EXPECT_EQ(mt.cbFormat, 0u);
    ASSERT_EQ(out->GetMediaType(1, &mt), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_MPEG2_PES);
    EXPECT_EQ(out->GetMediaType(2, &mt), VFW_S_NO_MORE_ITEMS);

    const struct {
        GUID major;
        GUID subtype;
        HRESULT hr;
    } cases[] = {
        {MEDIATYPE_MPEG2_PACK, MEDIASUBTYPE_DVD_SUBPICTURE, S_OK},
        {MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_DVD_SUBPICTURE, S_OK},
        {MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_SUBPICTURE, S_OK},
        {MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE, S_OK},
        {MEDIATYPE_Audio, MEDIASUBTYPE_DVD_SUBPICTURE, VFW_E_TYPE_NOT_ACCEPTED},
        {MEDIATYPE_MPEG2_PACK, MEDIASUBTYPE_MPEG2_VIDEO, VFW_E_TYPE_NOT_ACCEPTED},
    };
    // The subtype must be DVD_SUBPICTURE, under one of the four accepted major types. Any other
    // major or subtype gives VFW_E_TYPE_NOT_ACCEPTED.
    for (const auto& c : cases) {
        CMediaType t;
        t.InitMediaType();
        t.SetType(&c.major);
        t.SetSubtype(&c.subtype);
        EXPECT_EQ(out->CheckMediaType(&t), c.hr);
    }
    // Connected with a type of its own choosing: a pack sink takes MPEG2_PACK.
    CSubpicSink* sink = CSubpicSink::Create(MEDIATYPE_MPEG2_PACK);
    // Kept in `sinks` so the graph's destructor releases it.
    g.sinks.push_back(sink);
    g.graph.AddExisting(sink->filter(), L"Sink");
    CMediaType pack;
    pack.InitMediaType();
    pack.SetType(&MEDIATYPE_MPEG2_PACK);
    pack.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    pack.SetFormatType(&FORMAT_MPEG2Video);
    // ConnectDirect with the MPEG2_VIDEO subtype fails, and the same type with DVD_SUBPICTURE
    // connects.
    EXPECT_TRUE(FAILED(g.graph.builder()->ConnectDirect(out, sink->pin(), &pack)));
    pack.SetSubtype(&MEDIASUBTYPE_DVD_SUBPICTURE);
    EXPECT_EQ(g.graph.builder()->ConnectDirect(out, sink->pin(), &pack), S_OK);
}

// The segment and the discontinuity come first after Active and after every flush.
TEST_F(DemuxTest, SegmentsAndDiscontinuitiesAfterActiveAndEachFlush) {
    VobBuilder b;
    b.Navigation({1}).Audio(kFirstPts);
    for (int i = 0; i < 12; ++i) {
        // Twelve units, at 0.5 s to 11.5 s.
        b.Unit(0x20, At(0.5 + i), 100);
    }
    b.Audio(At(20.0));
    VobGraph g(Write(b));
    CSubpicSink* sink = g.Attach(0);
    ASSERT_EQ(g.graph.RunAndWait(), S_OK);
    ASSERT_TRUE(sink->WaitForEndOfStream());
    // A seek while running: flush, new segment with the new start, units from there on.
    sink->Clear();
    LONGLONG start = 3 * kSecond;
    // A start of 3 s is above the two-second threshold, so the seek flushes and reading resumes at
    // a byte offset proportional to 2 s of the file's duration.
    ASSERT_EQ(g.Seeking(0)->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    ASSERT_TRUE(sink->WaitForEndOfStream());
    auto events = sink->events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0].kind, SinkEvent::BeginFlush);
    EXPECT_EQ(events[1].kind, SinkEvent::EndFlush);
    // After the flush, a new segment comes before any sample. It carries the new start and rate 1.
    EXPECT_EQ(events[2].kind, SinkEvent::Segment);
    EXPECT_EQ(events[2].start, 3 * kSecond);
    EXPECT_EQ(events[2].rate, 1.0);
    ASSERT_EQ(events[3].kind, SinkEvent::Sample);
    EXPECT_TRUE(events[3].discontinuity);
    int discontinuities = 0;
    for (const auto& e : events) {
        discontinuities += e.kind == SinkEvent::Sample && e.discontinuity ? 1 : 0;
        if (e.kind == SinkEvent::Sample) {
            EXPECT_EQ(e.stop, e.start + 1);
        }
    }
    // The flag is on the first sample after the flush only.
    EXPECT_EQ(discontinuities, 1);

    // Stop and run again: the whole file once more, behind a new segment and a discontinuity.
    g.graph.Stop();
    sink->Clear();
    ASSERT_EQ(g.graph.RunAndWait(), S_OK);
    ASSERT_TRUE(sink->WaitForEndOfStream());
    events = sink->events();
    ASSERT_GE(events.size(), 2u);
    // A restart after Stop begins with a new segment again, and its first sample carries the
    // discontinuity flag.
    EXPECT_EQ(events[0].kind, SinkEvent::Segment);
    EXPECT_TRUE(events[1].discontinuity);
}

TEST_F(DemuxTest, SeekStartsReadingProportionallyOneSecondEarly) {
    // 100 s of audio PTS over 1000 packs; a unit every 10 s, placed where its time falls.
    VobBuilder b;
    b.Navigation({1}).Audio(kFirstPts);
    for (int i = 1; i < 1000; ++i) {
        if (i % 100 == 50) {
            // Units sit at loop indices 50, 150 and on to 950, which gives ten units at 5 s to 95
            // s. Each falls at about its own share of the file.
            b.Unit(0x20, At(i / 10.0), 100);
        } else {
            b.Video();
        }
    }
    b.Audio(At(100.0));
    const std::uint64_t length = b.bytes().size();
    VobGraph g(Write(b));
    CSubpicSink* sink = g.Attach(0);
    IMediaSeeking* s = g.Seeking(0);
    LONGLONG duration = 0;
    ASSERT_EQ(s->GetDuration(&duration), S_OK);
    // (At(100) - kFirstPts) * 10000 / 90 = 9000000 * 10000 / 90 = 100 s.
    EXPECT_EQ(duration, 100 * kSecond);
    const struct {
        LONGLONG start;
        std::uint64_t offset;
        std::size_t units;
    } cases[] = {
        {0, 0, 10},
        {2 * kSecond, 0, 10},
        {30 * kSecond, length * 29 / 100 / 2048 * 2048, 7},
        {500 * kSecond, length / 2048 * 2048, 0},
    };
    for (const auto& c : cases) {
        // Each case seeks from the stopped state, so the next run reads from the offset
        // SetPositions computed.
        g.graph.Stop();
        sink->Clear();
        LONGLONG start = c.start;
        ASSERT_EQ(s->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
        EXPECT_EQ(g.demux->ByteOffset(), c.offset) << c.start;
        ASSERT_EQ(g.graph.RunAndWait(), S_OK);
        ASSERT_TRUE(sink->WaitForEndOfStream()) << c.start;
        EXPECT_EQ(sink->samples().size(), c.units) << c.start;
    }
}

TEST_F(DemuxTest, SeekingOwnershipRateAndTheirRefusals) {
    VobBuilder b;
    b.Navigation({1, 1}).Audio(kFirstPts).Audio(At(100.0));
    VobGraph g(Write(b));
    IMediaSeeking* first = g.Seeking(0);
    IMediaSeeking* second = g.Seeking(1);
    // Setting media time on a pin claims the seeking ownership when no pin holds it. While the
    // first pin holds it, the second pin's media-time request gets E_NOTIMPL.
    EXPECT_EQ(first->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(second->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), E_NOTIMPL);
    // TIME_FORMAT_NONE gives the ownership up. From a pin that does not hold it, the call answers
    // S_OK and changes nothing.
    EXPECT_EQ(second->SetTimeFormat(&TIME_FORMAT_NONE), S_OK); // not the owner: nothing
    EXPECT_EQ(second->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), E_NOTIMPL);
    EXPECT_EQ(second->SetTimeFormat(&TIME_FORMAT_FRAME), E_NOTIMPL);
    // The rate of a pin without ownership is not taken, though it answers S_OK.
    EXPECT_EQ(second->SetRate(3.0), S_OK);
    double rate = 0;
    EXPECT_EQ(first->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 1.0);
    // The first pin gives the ownership up, and the second can then claim it.
    EXPECT_EQ(first->SetTimeFormat(&TIME_FORMAT_NONE), S_OK);
    EXPECT_EQ(second->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(second->SetRate(3.0), S_OK);
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        // Zero, negative, NaN and infinite rates are refused, and the rate of 3 stays.
        EXPECT_EQ(second->SetRate(bad), E_INVALIDARG) << bad;
    }
    EXPECT_EQ(first->GetRate(&rate), S_OK);
    // The rate is shared by the whole filter, so the first pin reads the rate set through the
    // second.
    EXPECT_EQ(rate, 3.0);

    LONGLONG value = 0;
    LONGLONG other = 0;
    EXPECT_EQ(first->GetCurrentPosition(&value), E_NOTIMPL);
    DWORD caps = 0;
    EXPECT_EQ(first->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps, 63u);
    caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
    EXPECT_EQ(first->CheckCapabilities(&caps), S_OK);
    caps = AM_SEEKING_CanPlayBackwards | AM_SEEKING_CanSeekAbsolute;
    EXPECT_EQ(first->CheckCapabilities(&caps), S_FALSE);
    // CheckCapabilities answers S_FALSE when a requested flag is outside the supported set. The
    // flags come back as passed.
    EXPECT_EQ(caps, static_cast<DWORD>(AM_SEEKING_CanPlayBackwards | AM_SEEKING_CanSeekAbsolute));
    EXPECT_EQ(first->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(first->IsFormatSupported(&TIME_FORMAT_BYTE), S_FALSE);
    EXPECT_EQ(first->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    // Null formats mean the current one, media time, so the value converts to itself.
    EXPECT_EQ(first->ConvertTimeFormat(&value, nullptr, 1234, &TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(value, 1234);
    // The byte format is not supported, so the conversion is refused.
    EXPECT_EQ(first->ConvertTimeFormat(&value, &TIME_FORMAT_BYTE, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(first->GetAvailable(nullptr, &other), S_OK);
    // A null earliest is allowed. The latest is the duration, 100 s.
    EXPECT_EQ(other, 100 * kSecond);
    // With no position and no flags there is nothing to set, which gives S_FALSE.
    EXPECT_EQ(first->SetPositions(nullptr, 0, nullptr, 0), S_FALSE);
    // Relative and incremental positions.
    value = 5 * kSecond;
    other = 10 * kSecond;
    // An incremental stop is added to the new start: 5 s + 10 s = 15 s.
    first->SetPositions(&value, AM_SEEKING_AbsolutePositioning, &other,
                        AM_SEEKING_IncrementalPositioning);
    first->GetPositions(&value, &other);
    EXPECT_EQ(value, 5 * kSecond);
    EXPECT_EQ(other, 15 * kSecond);
    value = std::numeric_limits<LONGLONG>::max();
    // Relative to 5 s, the largest time would overflow. The current position saturates at the
    // largest value instead.
    first->SetPositions(&value, AM_SEEKING_RelativePositioning, nullptr, 0);
    first->GetPositions(&value, &other);
    EXPECT_EQ(value, std::numeric_limits<LONGLONG>::max());
    // Getters given null.
    EXPECT_EQ(first->GetPositions(nullptr, &other), E_POINTER);
    EXPECT_EQ(first->GetRate(nullptr), E_POINTER);
    EXPECT_EQ(first->GetDuration(nullptr), E_POINTER);
    EXPECT_EQ(first->GetStopPosition(nullptr), E_POINTER);
    EXPECT_EQ(first->GetTimeFormat(nullptr), E_POINTER);
    EXPECT_EQ(first->GetPreroll(nullptr), E_POINTER);
    EXPECT_EQ(first->GetCapabilities(nullptr), E_POINTER);
    // Absolute positioning with a null current position is refused with E_POINTER.
    EXPECT_EQ(first->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_POINTER);
}

// Reconnecting to a file with fewer streams while the last of the old ones was selected: the
// removed pins stay valid for whoever holds them, nothing is selected, nothing flows.
TEST_F(DemuxTest, ReconnectToFewerStreamsWhileTheLastWasSelected) {
    VobBuilder three;
    three.Navigation({1, 1, 1}).Audio(kFirstPts).Unit(0x22, At(0.5), 100);
    VobBuilder one;
    one.Navigation({1}).Audio(kFirstPts).Unit(0x20, At(0.5), 100);
    one.Unit(0x22, At(0.6), 100);
    VobGraph g(Write(three, "three.vob"));
    // Pin 2 is connected, which selects 0x22, and it is held beyond its removal. The seeking
    // ownership is also claimed through it.
    CSubpicSink* sink = g.Attach(2);
    ASSERT_EQ(g.demux->SelectedStream(), 0x22);
    IPin* held = g.Out(2);
    held->AddRef();
    IMediaSeeking* heldSeeking = g.Seeking(2);
    ASSERT_EQ(heldSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);

    // Disconnect the input and connect it to a second source on the one-stream file.
    IPin* in = g.demux->GetPin(0);
    IPin* upstream = nullptr;
    ASSERT_EQ(in->ConnectedTo(&upstream), S_OK);
    ASSERT_EQ(g.graph.builder()->Disconnect(upstream), S_OK);
    ASSERT_EQ(g.graph.builder()->Disconnect(in), S_OK);
    upstream->Release();
    // Disconnecting the input removes every output pin, clears the selection and disconnects the
    // sink.
    EXPECT_EQ(g.demux->GetPinCount(), 1);
    EXPECT_EQ(g.demux->SelectedStream(), 0);
    IPin* peer = nullptr;
    EXPECT_EQ(sink->pin()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    IBaseFilter* second = g.graph.Add(CLSID_AsyncReader, L"Second");
    IFileSourceFilter* file = nullptr;
    second->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
    // The new file has one stream. Its 0x22 unit therefore has no pin and can never go out.
    file->Load(com::FromUtf8(Write(one, "one.vob")).c_str(), nullptr);
    file->Release();
    IPin* out = Graph::FindPin(second, PINDIR_OUTPUT);
    ASSERT_EQ(g.graph.ConnectPins(out, in), S_OK);
    out->Release();
    EXPECT_EQ(g.demux->GetPinCount(), 2);

    // The old pin still answers; the ownership went with it.
    PIN_INFO info{};
    EXPECT_EQ(held->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.achName), L"Subpic 0x22");
    info.pFilter->Release();
    // The removed pin took the ownership with it, so the new pin 0 can claim it.
    EXPECT_EQ(g.Seeking(0)->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    held->Release();

    // Nothing selected: a run delivers nothing and ends.
    ASSERT_EQ(g.graph.RunAndWait(), S_OK);
    g.graph.Stop();
    // The old sink's pin is no longer connected, so a run with nothing selected ends without
    // samples.
    EXPECT_TRUE(sink->samples().empty());
    // Connecting the new pin selects it.
    CSubpicSink* fresh = g.Attach(0);
    ASSERT_EQ(g.graph.RunAndWait(), S_OK);
    ASSERT_TRUE(fresh->WaitForEndOfStream());
    // The 0x20 unit only, with the file's 0x22 unit skipped.
    ASSERT_EQ(fresh->samples().size(), 1u);
}

// An upstream output pin that hands the file source's reader on and calls a hook before each
// chunk the pull thread reads, so a test can act on that thread.
class HookedReaderPin final : public IPin, public IAsyncReader {
public:
    // Wraps the source's output pin. IAsyncReader calls are forwarded to the source's reader, and
    // SyncReadAligned first calls the hook with the chunk's number.
    HookedReaderPin(IPin* pin, std::function<void(int)> hook) : pin_(pin), hook_(std::move(hook)) {
        // This QueryInterface holds a reference on the reader, and the destructor releases it.
        pin_->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader_));
    }
    ~HookedReaderPin() { reader_->Release(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IPin) {
            *ppv = static_cast<IPin*>(this);
        } else if (riid == IID_IAsyncReader) {
            *ppv = static_cast<IAsyncReader*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++ref_; }
    STDMETHODIMP_(ULONG) Release() override { return --ref_; } // lives on the test's stack

    // IPin: an output pin that is otherwise passive.
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect() override { return S_OK; }
    STDMETHODIMP ConnectedTo(IPin**) override { return VFW_E_NOT_CONNECTED; }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return VFW_E_NOT_CONNECTED; }
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override { return pin_->QueryPinInfo(info); }
    STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override {
        *dir = PINDIR_OUTPUT;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR* id) override { return pin_->QueryId(id); }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** e) override { return pin_->EnumMediaTypes(e); }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // IAsyncReader: the file source's, with the hook before each chunk.
    STDMETHODIMP RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                  IMemAllocator** actual) override {
        return reader_->RequestAllocator(preferred, props, actual);
    }
    STDMETHODIMP Request(IMediaSample* sample, DWORD_PTR user) override {
        return reader_->Request(sample, user);
    }
    STDMETHODIMP WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override {
        return reader_->WaitForNext(timeout, sample, user);
    }
    STDMETHODIMP SyncReadAligned(IMediaSample* sample) override {
        // The count rises before the hook runs, so the first chunk is number 1.
        hook_(++chunks_);
        return reader_->SyncReadAligned(sample);
    }
    STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
        return reader_->SyncRead(position, length, buffer);
    }
    STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override {
        return reader_->Length(total, available);
    }
    // One method for both interfaces: the reader's flush.
    STDMETHODIMP BeginFlush() override { return reader_->BeginFlush(); }
    STDMETHODIMP EndFlush() override { return reader_->EndFlush(); }

private:
    IPin* pin_;
    IAsyncReader* reader_ = nullptr;
    std::function<void(int)> hook_;
    std::atomic<ULONG> ref_{1};
    int chunks_ = 0;
};

// A seek asked on the pull thread itself (while it reads a chunk): the thread is not waited
// for, the chunk it was reading is dropped, and reading starts over at the new position.
TEST_F(DemuxTest, ASeekFromThePullThreadStartsItOverThere) {
    VobBuilder b;
    b.Navigation({1}).Audio(kFirstPts);
    std::vector<std::size_t> unitPacks;
    for (int i = 0; i < 12; ++i) {
        // Records the pack index at which each unit starts. With 40 video packs after each unit,
        // units lie 41 packs apart, more than one 64 KiB chunk.
        unitPacks.push_back(b.packs());
        b.Unit(0x20, At(0.5 + i), 100);
        for (int k = 0; k < 40; ++k) {
            b.Video();
        }
    }
    b.Audio(At(20.0));
    const std::string path = Write(b);
    const REFERENCE_TIME seekTo = 10 * kSecond;
    // The same offset the demux computes for a 10 s start in a 20 s file: about 45% of the file.
    const std::uint64_t offset = dvdsplit::SeekByteOffset(seekTo, 20 * kSecond, b.bytes().size());
    // The third chunk holds the unit at 2.5 s, so the offset must lie beyond it. That unit then
    // shows whether the chunk read across the seek was dropped.
    ASSERT_GT(offset, unitPacks[2] * kPack) << "the third chunk's unit lies before the new start";

    Graph graph;
    IBaseFilter* source = graph.AddSource(CLSID_AsyncReader, path);
    ASSERT_NE(source, nullptr);
    IPin* sourcePin = Graph::FindPin(source, PINDIR_OUTPUT);
    HRESULT hr = S_OK;
    auto* demux = static_cast<CDvdSubpicDemux*>(CDvdSubpicDemux::CreateInstance(nullptr, &hr));
    demux->NonDelegatingAddRef();
    graph.AddExisting(demux, L"Tarnel Vob Demux");
    IMediaSeeking* seeking = nullptr;
    HookedReaderPin upstream(sourcePin, [&](int chunk) {
        // The seek runs on the pull thread while it reads chunk 3, before the chunk's bytes are
        // parsed.
        if (chunk == 3) {
            LONGLONG start = seekTo;
            seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0);
        }
    });
    CMediaType stream;
    stream.InitMediaType();
    stream.SetType(&MEDIATYPE_Stream);
    // The hooked pin is connected directly with a stream type, so the demux pulls through the
    // wrapper.
    ASSERT_EQ(demux->GetPin(0)->ReceiveConnection(&upstream, &stream), S_OK);
    // `seeking` is filled in before the run. The hook captures it by reference and sees this
    // value.
    demux->GetPin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    seeking->Release();
    CSubpicSink* sink = CSubpicSink::Create();
    graph.AddExisting(sink->filter(), L"Sink");
    ASSERT_EQ(graph.ConnectPins(demux->GetPin(1), sink->pin()), S_OK);

    ASSERT_EQ(graph.RunAndWait(), S_OK);
    ASSERT_TRUE(sink->WaitForEndOfStream());
    graph.Stop();
    auto events = sink->events();
    auto segment = std::find_if(events.begin(), events.end(), [&](const SinkEvent& e) {
        return e.kind == SinkEvent::Segment && e.start == seekTo;
    });
    ASSERT_NE(segment, events.end());
    std::vector<REFERENCE_TIME> after;
    for (auto e = segment; e != events.end(); ++e) {
        if (e->kind == SinkEvent::Sample) {
            after.push_back(e->start);
        }
    }
    std::vector<REFERENCE_TIME> expected;
    for (int i = 0; i < 12; ++i) {
        if (unitPacks[static_cast<std::size_t>(i)] * kPack >= offset) {
            // Units from the new offset on are stamped against the 10 s start at rate 1. A unit
            // placed before 10 s can therefore get a negative stamp.
            expected.push_back(static_cast<REFERENCE_TIME>((0.5 + i) * kSecond) - seekTo);
        }
    }
    EXPECT_EQ(after, expected);
    for (const auto& e : events) {
        // 25000000 is the 2.5 s unit's stamp from the start-0 segment, which is the unit in the
        // third chunk.
        EXPECT_FALSE(e.kind == SinkEvent::Sample && e.start == 25000000)
            << "the chunk read across the seek went out";
    }
    // The upstream pin lives on this stack: the input lets go of it before the graph goes.
    EXPECT_EQ(demux->GetPin(0)->Disconnect(), S_OK);
    sourcePin->Release();
    sink->Release();
    // Balances the NonDelegatingAddRef.
    demux->Release();
}

TEST_F(DemuxTest, AUnitTooLargeForASampleIsLostAndReadingGoesOn) {
    VobBuilder b;
    b.Navigation({1}).Audio(kFirstPts);
    // 65535 bytes plus the 2048 zero bytes exceed a 64 KiB sample. This unit is lost, but the
    // units after it still go out.
    b.Unit(0x20, At(0.5), 65535);
    // 63488 + 2048 = 65536, the whole sample.
    b.Unit(0x20, At(0.6), 64 * 1024 - 2048);    // exactly fills a sample
    // The payload begins with the size 0x0001, so the one-byte unit is complete in this single
    // pack.
    b.SubpicturePack(0x20, At(0.7), {0, 1, 7}); // a unit of one byte
    VobGraph g(Write(b));
    CSubpicSink* sink = g.Attach(0);
    ASSERT_EQ(g.graph.RunAndWait(), S_OK);
    ASSERT_TRUE(sink->WaitForEndOfStream());
    auto units = sink->samples();
    ASSERT_EQ(units.size(), 2u);
    // The full 65536-byte sample from the second unit.
    EXPECT_EQ(units[0].data.size(), 65536u);
    EXPECT_EQ(units[1].data.size(), 1u + 2048u);
}

} // namespace
} // namespace dvdtest
