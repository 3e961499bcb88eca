// The card audio renderer between a PCM source on the real base classes and a fake of the SDK's
// render-channel audio exports, in a graph of the graph layer.
#include "CardAudioRenderer.h"
#include "FakeSdk.h"
#include "PcmSource.h"
#include "dshow_testing/TestFilters.h"

#include "os/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr REFERENCE_TIME kBlock = 400000;
constexpr int kPairs = 1920;

class AudioRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakesdk::Reset();
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&graph)),
                  S_OK);
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mediaFilter));
        // Every EC_COMPLETE of the renderer comes through as it is sent.
        events->CancelDefaultHandling(EC_COMPLETE);
    }

    void TearDown() override {
        fakesdk::Release(0);
        if (control != nullptr) {
            control->Stop();
            OAFilterState fs;
            control->GetState(10000, &fs);
        }
        if (iface != nullptr) {
            iface->Release();
        }
        for (IUnknown* p : std::vector<IUnknown*>{control, events, mediaFilter}) {
            if (p != nullptr) {
                p->Release();
            }
        }
        if (renderer != nullptr) {
            renderer->Release();
        }
        if (source != nullptr) {
            source->Release();
        }
        if (graph != nullptr) {
            EXPECT_EQ(graph->Release(), 0u);
        }
        EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
        CoUninitialize();
        fakesdk::Reset();
    }

    // Source and renderer in the graph, connected with the format.
    void Build(const WAVEFORMATEX& format) {
        HRESULT hr = S_OK;
        source = new CPcmSource(format, &hr);
        source->AddRef();
        renderer =
            static_cast<CCardAudioRenderer*>(CCardAudioRenderer::CreateInstance(nullptr, &hr));
        ASSERT_EQ(hr, S_OK);
        renderer->AddRef();
        ASSERT_EQ(renderer->NonDelegatingQueryInterface(IID_ITarnelAudioRenderer,
                                                        reinterpret_cast<void**>(&iface)),
                  S_OK);
        ASSERT_EQ(graph->AddFilter(source, L"Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(renderer, L"Audio"), S_OK);
        ASSERT_EQ(graph->ConnectDirect(source->Pin(), renderer->GetPin(0), nullptr), S_OK);
    }

    void Run() { ASSERT_TRUE(SUCCEEDED(control->Run())); }

    template <typename T>
    void Push(const std::vector<T>& data, size_t first, size_t count, int channels, int rate,
              REFERENCE_TIME offset = 0) {
        const REFERENCE_TIME start = offset + static_cast<REFERENCE_TIME>(first) * 10000000 / rate;
        const REFERENCE_TIME stop =
            offset + static_cast<REFERENCE_TIME>(first + count) * 10000000 / rate;
        ASSERT_EQ(source->Pin()->Push(data.data() + first * channels, count * channels * sizeof(T),
                                      start, stop),
                  S_OK);
    }

    int Completions() {
        int n = 0;
        LONG code;
        LONG_PTR p1, p2;
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            n += code == EC_COMPLETE ? 1 : 0;
            events->FreeEventParams(code, p1, p2);
        }
        return n;
    }

    static std::vector<std::int16_t> AllPairs(const std::vector<fakesdk::Block>& blocks) {
        std::vector<std::int16_t> all;
        for (const auto& b : blocks) {
            all.insert(all.end(), b.pairs.begin(), b.pairs.end());
        }
        return all;
    }

    // Blocks follow each other on the 40 ms grid from `first`.
    static void ExpectContiguous(const std::vector<fakesdk::Block>& blocks, size_t from, size_t to,
                                 REFERENCE_TIME first) {
        for (size_t i = from; i < to; ++i) {
            EXPECT_EQ(blocks[i].frame.rtTimeStamp,
                      first + static_cast<REFERENCE_TIME>(i - from) * kBlock)
                << "block " << i;
        }
    }

    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    IMediaFilter* mediaFilter = nullptr;
    CPcmSource* source = nullptr;
    CCardAudioRenderer* renderer = nullptr;
    ITarnelAudioRenderer* iface = nullptr;
};

// Linear interpolation one input frame behind, over the whole stream, as the renderer does it
// sample by sample; `channel` of interleaved 16-bit input.
std::vector<int> ReferenceResample(const std::vector<std::int16_t>& in, int channels, int channel,
                                   int rate) {
    const size_t frames = in.size() / channels;
    const double step = rate / 48000.0;
    std::vector<int> out;
    for (size_t j = 0;; ++j) {
        const double d = static_cast<double>(j) * step;
        if (d >= static_cast<double>(frames)) {
            break;
        }
        const size_t k = static_cast<size_t>(d);
        const double f = d - static_cast<double>(k);
        const double prev = k == 0 ? 0.0 : in[(k - 1) * channels + channel];
        const double cur = in[k * channels + channel];
        out.push_back(static_cast<int>(prev * (1.0 - f) + cur * f + 0.5));
    }
    return out;
}

std::vector<std::int16_t> Sine(size_t frames, int channels, int rate, double hz) {
    std::vector<std::int16_t> v(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            v[i * channels + c] = static_cast<std::int16_t>(
                std::lround(20000.0 * std::sin(2 * M_PI * hz * (c + 1) * i / rate)));
        }
    }
    return v;
}

TEST_F(AudioRendererTest, Stream44kHzInVariedSamplesMatchesAReferenceResampling) {
    Build(Pcm(44100, 2, 16));
    iface->SetCardNumber(3);
    iface->SetRenderChannel(1);
    const size_t frames = 441000; // 10 s
    auto input = Sine(frames, 2, 44100, 997.0);
    Run();
    const size_t sizes[] = {441, 1000, 4410, 17, 8820, 3333, 1};
    size_t at = 0;
    for (size_t i = 0; at < frames; ++i) {
        size_t n = std::min(sizes[i % 7], frames - at);
        Push(input, at, n, 2, 44100);
        at += n;
    }
    auto blocks = fakesdk::Blocks();
    ASSERT_EQ(blocks.size(), 250u); // 480,000 pairs
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].frame.rtTimeStamp, static_cast<REFERENCE_TIME>(i) * kBlock);
        EXPECT_EQ(blocks[i].frame.nSize, 7680);
        EXPECT_EQ(blocks[i].frame.bDiscontinuity, i == 0 ? 1 : 0);
        EXPECT_EQ(blocks[i].frame.rtStreamStart, 0);
        EXPECT_EQ(blocks[i].frame.nLevel, 255);
        EXPECT_EQ(blocks[i].channel, 1);
        EXPECT_EQ(blocks[i].card, 3u);
    }
    auto all = AllPairs(blocks);
    for (int c = 0; c < 2; ++c) {
        auto ref = ReferenceResample(input, 2, c, 44100);
        ASSERT_GE(ref.size(), all.size() / 2);
        int worst = 0;
        for (size_t j = 0; j < all.size() / 2; ++j) {
            worst = std::max(worst, std::abs(all[j * 2 + c] - ref[j]));
        }
        EXPECT_LE(worst, 1) << "channel " << c;
    }
    // No step anywhere: a 997 Hz sine of amplitude 20000 moves at most ~2610 per 48 kHz pair.
    int jump = 0;
    for (size_t j = 2; j < all.size(); j += 2) {
        jump = std::max(jump, std::abs(all[j] - all[j - 2]));
    }
    EXPECT_LE(jump, 2700);
}

TEST_F(AudioRendererTest, SameRateComesOutOneFrameLateWithNegativesRaisedByOne) {
    Build(Pcm(48000, 2, 16));
    std::vector<std::int16_t> input(kPairs * 2 * 2);
    for (size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<std::int16_t>((i % 2 ? -1 : 1) * static_cast<int>(i * 7 % 30000));
    }
    Run();
    Push(input, 0, 1000, 2, 48000);
    Push(input, 1000, 2 * kPairs - 1000, 2, 48000);
    auto all = AllPairs(fakesdk::Blocks());
    ASSERT_EQ(all.size(), static_cast<size_t>(2 * kPairs * 2));
    EXPECT_EQ(all[0], 0);
    EXPECT_EQ(all[1], 0);
    for (size_t j = 1; j < 2 * kPairs; ++j) {
        for (int c = 0; c < 2; ++c) {
            int v = input[(j - 1) * 2 + c];
            EXPECT_EQ(all[j * 2 + c], v < 0 ? v + 1 : v) << j;
        }
    }
}

TEST_F(AudioRendererTest, DoubleRateKeepsItsCarriedPhaseAcrossSamples) {
    Build(Pcm(96000, 2, 16));
    const size_t frames = 960000;
    std::vector<std::int16_t> input(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        input[i * 2] = static_cast<std::int16_t>(i % 20000);
        input[i * 2 + 1] = static_cast<std::int16_t>(-static_cast<int>(i % 20000));
    }
    Run();
    // Odd sizes leave a phase of 1 to carry.
    size_t at = 0;
    while (at < frames) {
        size_t n = std::min<size_t>(1001, frames - at);
        Push(input, at, n, 2, 96000);
        at += n;
    }
    auto blocks = fakesdk::Blocks();
    ASSERT_EQ(blocks.size(), 250u);
    auto all = AllPairs(blocks);
    for (size_t j = 1; j < all.size() / 2; ++j) {
        ASSERT_EQ(all[j * 2], input[(2 * j - 1) * 2]) << j;
    }
    // Nothing beyond 480,000 pairs waits: another whole block would need 1920 more.
    Push(input, 0, 3838, 2, 96000, 100000000);
    EXPECT_EQ(fakesdk::BlockCount(), 250u);
}

TEST_F(AudioRendererTest, EightBitSilenceAndMonoLayouts) {
    struct Case {
        int bits, channels;
    };
    for (Case c : {Case{8, 1}, Case{8, 2}, Case{16, 1}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.channels << " channels");
        TearDown();
        SetUp();
        Build(Pcm(48000, c.channels, c.bits));
        Run();
        const size_t frames = 2 * kPairs;
        if (c.bits == 8) {
            std::vector<std::uint8_t> in(frames * c.channels, 128);
            Push(in, 0, frames, c.channels, 48000);
            for (auto& b : fakesdk::Blocks()) {
                for (auto s : b.pairs) {
                    ASSERT_EQ(s, 0);
                }
            }
        } else {
            std::vector<std::int16_t> in(frames);
            for (size_t i = 0; i < frames; ++i) {
                in[i] = static_cast<std::int16_t>(i * 13 % 30000);
            }
            Push(in, 0, frames, 1, 48000);
            auto all = AllPairs(fakesdk::Blocks());
            for (size_t j = 1; j < all.size() / 2; ++j) {
                ASSERT_EQ(all[j * 2], all[j * 2 + 1]);
                ASSERT_EQ(all[j * 2], in[j - 1]);
            }
        }
        EXPECT_EQ(fakesdk::BlockCount(), 2u);
    }
}

// A stream that starts between two grid points (10 ms) and is paused and run again at another
// (1.01 s): the blocks stay on the 40 ms grid of stream time, the first opening in silence up to
// the first sample, and every pair lies at its own time across the restart (the block the first
// run left unfinished is the one the second run goes on with).
TEST_F(AudioRendererTest, OffGridStartAndPauseRunKeepBlocksOnTheGrid) {
    Build(Pcm(48000, 2, 16));
    auto input = Sine(48000 * 2, 2, 48000, 440.0);
    const REFERENCE_TIME offset = 100000; // 10 ms
    const size_t lead = 480;              // the pairs of 10 ms
    Run();
    size_t at = 0;
    for (; at < 48000; at += 480) {
        Push(input, at, 480, 2, 48000, offset);
    }
    const size_t before = fakesdk::BlockCount();
    // Pause and run again at an off-grid time: the stream continues at 1.01 s.
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    Run();
    for (; at < 96000; at += 480) {
        Push(input, at, 480, 2, 48000, offset);
    }
    auto blocks = fakesdk::Blocks();
    ASSERT_EQ(before, 25u); // 0 to 1 s; the block of 1 s is unfinished
    ASSERT_EQ(blocks.size(), 50u);
    ExpectContiguous(blocks, 0, blocks.size(), 0);
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].frame.bDiscontinuity, i == 0 || i == before ? 1 : 0) << i;
        EXPECT_EQ(blocks[i].frame.rtStreamStart, i < before ? offset : offset + 10000000) << i;
    }
    // The pairs are the input one frame late from 10 ms on; each restart begins with the silent
    // left history.
    auto all = AllPairs(blocks);
    for (size_t p = 0; p < all.size() / 2; ++p) {
        int expected = 0;
        if (p > lead && p != lead + 48000) {
            const int v = input[(p - lead - 1) * 2];
            expected = v < 0 ? v + 1 : v;
        }
        ASSERT_EQ(all[p * 2], expected) << p;
    }
}

// Time stamps that wander from the written position: within 200 ms they are in step; past it,
// the blocks go on from the position for 3 s after the last stamp in step, and only then does the
// position follow the stamps again (once), on the same grid.
TEST_F(AudioRendererTest, WanderingStampsMoveThePositionOnlyPast200MsForMoreThan3s) {
    struct Case {
        REFERENCE_TIME wander; // added to the stamps from 1 s on
        size_t samplesAfter;   // 40 ms samples pushed with it
        bool follows;          // whether the blocks move with the stamps by the end
    };
    const Case cases[] = {
        {1500000, 125, false}, // 150 ms for 5 s: in step all along
        {3000000, 60, false},  // 300 ms for 2.4 s: not long enough
        {3000000, 125, true},  // 300 ms for 5 s: followed
        {-3000000, 125, true}, // and the other way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wander);
        SCOPED_TRACE(c.samplesAfter);
        Build(Pcm(48000, 2, 16));
        const size_t before = 25; // 1 s in step
        auto input = Sine(static_cast<size_t>(kPairs) * (before + c.samplesAfter), 2, 48000, 440.0);
        Run();
        for (size_t i = 0; i < before + c.samplesAfter; ++i) {
            Push(input, i * kPairs, kPairs, 2, 48000, i < before ? 0 : c.wander);
        }
        const auto blocks = fakesdk::Blocks();
        ASSERT_GE(blocks.size(), before + c.samplesAfter - 10);
        if (!c.follows) {
            ExpectContiguous(blocks, 0, blocks.size(), 0);
        } else {
            // Still contiguous up to the first sample stamped more than 3 s from the last stamp
            // in step (that of the sample at 0.96 s)...
            const REFERENCE_TIME lastInStep = static_cast<REFERENCE_TIME>(before - 1) * kBlock;
            size_t k = before;
            while (std::llabs(static_cast<long long>(k) * kBlock + c.wander - lastInStep) <=
                   30000000) {
                ++k;
            }
            ASSERT_LT(k, blocks.size());
            ExpectContiguous(blocks, 0, k, 0);
            EXPECT_NE(blocks[k].frame.rtTimeStamp, static_cast<REFERENCE_TIME>(k) * kBlock)
                << "the position follows the stamps at that sample";
            // ...then on the stamps' grid, the wander away from the written position.
            const REFERENCE_TIME last = blocks.back().frame.rtTimeStamp;
            const REFERENCE_TIME contiguous =
                static_cast<REFERENCE_TIME>(blocks.size() - 1) * kBlock;
            EXPECT_NEAR(static_cast<double>(last - contiguous), static_cast<double>(c.wander),
                        kBlock)
                << "the last block is where its stamps put it";
            EXPECT_EQ(last % kBlock, 0) << "on the grid";
        }
        // A fresh graph for the next case.
        TearDown();
        graph = nullptr;
        control = nullptr;
        events = nullptr;
        mediaFilter = nullptr;
        source = nullptr;
        renderer = nullptr;
        iface = nullptr;
        SetUp();
    }
}

// Where a sound lands: an impulse at a given time of a stream that starts anywhere is in the
// block of the grid that holds that time, at the pair of its place there (one pair late, the
// interpolation's lag), whatever the phase of the first sample.
TEST_F(AudioRendererTest, AnImpulseLandsInItsBlockAtItsPlace) {
    struct Case {
        REFERENCE_TIME start; // of the stream, a whole number of pairs from the grid
        size_t impulse;       // input frame of the impulse
    };
    const Case cases[] = {
        {0, 0}, {0, 1919}, {100000, 0}, {100000, 1440}, {399375, 0}, {399375, 2}, {12345625, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << ", impulse " << c.impulse);
        TearDown();
        SetUp();
        Build(Pcm(48000, 2, 16));
        Run();
        std::vector<std::int16_t> input(4 * kPairs * 2);
        input[c.impulse * 2] = 20000;
        input[c.impulse * 2 + 1] = 20000;
        Push(input, 0, input.size() / 2, 2, 48000, c.start);
        // Pairs counted from the grid point at or before the start: 3 pairs are 625 units.
        const REFERENCE_TIME grid = c.start / kBlock * kBlock;
        const size_t pair = static_cast<size_t>((c.start - grid) * 3 / 625) + c.impulse + 1;
        size_t found = 0;
        REFERENCE_TIME stamp = -1;
        size_t place = 0;
        for (const auto& b : fakesdk::Blocks()) {
            EXPECT_EQ((b.frame.rtTimeStamp - grid) % kBlock, 0) << b.frame.rtTimeStamp;
            for (size_t j = 0; j < kPairs; ++j) {
                if (b.pairs[j * 2] != 0) {
                    ++found;
                    stamp = b.frame.rtTimeStamp;
                    place = j;
                }
            }
        }
        ASSERT_EQ(found, 1u);
        EXPECT_EQ(stamp, grid + static_cast<REFERENCE_TIME>(pair / kPairs) * kBlock);
        EXPECT_EQ(place, pair % kPairs);
    }
}

TEST_F(AudioRendererTest, OneLongSampleIsConvertedInPiecesWithNothingLost) {
    Build(Pcm(44100, 2, 16));
    const size_t frames = 44100 * 15;
    auto input = Sine(frames, 2, 44100, 300.0);
    Run();
    Push(input, 0, frames, 2, 44100);
    auto blocks = fakesdk::Blocks();
    ASSERT_EQ(blocks.size(), 375u); // 720,000 pairs
    ExpectContiguous(blocks, 0, blocks.size(), 0);
    auto all = AllPairs(blocks);
    auto ref = ReferenceResample(input, 2, 0, 44100);
    int worst = 0;
    for (size_t j = 0; j < all.size() / 2; ++j) {
        worst = std::max(worst, std::abs(all[j * 2] - ref[j]));
    }
    EXPECT_LE(worst, 1);
}

TEST_F(AudioRendererTest, FormatTable) {
    HRESULT hr = S_OK;
    auto* r = static_cast<CCardAudioRenderer*>(CCardAudioRenderer::CreateInstance(nullptr, &hr));
    r->AddRef();
    EXPECT_EQ(r->CheckMediaType(nullptr), E_POINTER);
    struct Case {
        const char* name;
        GUID major;
        GUID formatType;
        WAVEFORMATEX wfx;
        ULONG bytes;
        HRESULT expected;
    };
    auto with = [](WAVEFORMATEX w, auto change) {
        change(w);
        return w;
    };
    const WAVEFORMATEX pcm = Pcm(44100, 2, 16);
    const Case cases[] = {
        {"pcm", MEDIATYPE_Audio, FORMAT_WaveFormatEx, pcm, 18, S_OK},
        {"pcm waveformat", MEDIATYPE_Audio, FORMAT_WaveFormatEx, pcm, 16, S_OK},
        {"no block", MEDIATYPE_Audio, FORMAT_WaveFormatEx, pcm, 0, E_INVALIDARG},
        {"short block", MEDIATYPE_Audio, FORMAT_WaveFormatEx, pcm, 14, E_INVALIDARG},
        {"video", MEDIATYPE_Video, FORMAT_WaveFormatEx, pcm, 18, E_INVALIDARG},
        {"format type", MEDIATYPE_Audio, FORMAT_VideoInfo, pcm, 18, E_INVALIDARG},
        {"tag", MEDIATYPE_Audio, FORMAT_WaveFormatEx,
         with(pcm, [](WAVEFORMATEX& w) { w.wFormatTag = WAVE_FORMAT_IEEE_FLOAT; }), 18,
         E_INVALIDARG},
        {"rate 0", MEDIATYPE_Audio, FORMAT_WaveFormatEx,
         with(pcm, [](WAVEFORMATEX& w) { w.nSamplesPerSec = 0; }), 18, E_INVALIDARG},
        {"align 0", MEDIATYPE_Audio, FORMAT_WaveFormatEx,
         with(pcm, [](WAVEFORMATEX& w) { w.nBlockAlign = 0; }), 18, E_INVALIDARG},
        {"align small", MEDIATYPE_Audio, FORMAT_WaveFormatEx,
         with(pcm, [](WAVEFORMATEX& w) { w.nBlockAlign = 3; }), 18, E_INVALIDARG},
        {"24-bit", MEDIATYPE_Audio, FORMAT_WaveFormatEx, Pcm(48000, 2, 24), 18, S_OK},
        {"six channels", MEDIATYPE_Audio, FORMAT_WaveFormatEx, Pcm(48000, 6, 16), 18, S_OK},
    };
    for (const Case& c : cases) {
        CMediaType mt;
        mt.SetType(&c.major);
        mt.SetSubtype(&MEDIASUBTYPE_PCM);
        mt.SetFormatType(&c.formatType);
        if (c.bytes > 0) {
            mt.SetFormat(reinterpret_cast<BYTE*>(const_cast<WAVEFORMATEX*>(&c.wfx)), c.bytes);
        }
        EXPECT_EQ(r->CheckMediaType(&mt), c.expected) << c.name;
    }
    r->Release();
}

TEST_F(AudioRendererTest, OtherLayoutsConnectAndProduceNothing) {
    for (WAVEFORMATEX w : {Pcm(48000, 2, 24), Pcm(48000, 6, 16)}) {
        TearDown();
        SetUp();
        Build(w);
        Run();
        std::vector<std::uint8_t> in(static_cast<size_t>(w.nBlockAlign) * 4 * kPairs, 7);
        Push(in, 0, in.size() / w.nBlockAlign, w.nBlockAlign, 48000);
        EXPECT_EQ(fakesdk::BlockCount(), 0u);
    }
}

TEST_F(AudioRendererTest, InterfaceSettingsReachTheBlocks) {
    Build(Pcm(48000, 2, 16));
    EXPECT_EQ(iface->SetAudioVolumn(300), S_OK);
    EXPECT_EQ(iface->SetAudioChannel(2), S_OK);
    EXPECT_EQ(iface->SetReserved(1), S_OK);
    EXPECT_EQ(iface->SetStartTimeStamp(5), S_OK);
    EXPECT_EQ(iface->SetDiscardSamples(0), S_FALSE);
    int busy = -1;
    EXPECT_EQ(iface->GetRenderBusy(&busy), S_FALSE);
    EXPECT_EQ(busy, 0);
    std::vector<std::int16_t> in(kPairs * 2 * 2);
    Run();
    Push(in, 0, kPairs, 2, 48000);
    EXPECT_EQ(iface->SetAudioChannel(7), S_OK);
    Push(in, kPairs, kPairs, 2, 48000);
    auto blocks = fakesdk::Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].frame.nLevel, 255);
    EXPECT_EQ(blocks[0].frame.nMode, 2);
    EXPECT_EQ(blocks[1].frame.nMode, 0);
    EXPECT_EQ(blocks[0].channel, 0);
}

TEST_F(AudioRendererTest, ScheduledModeWaitsOnTheClockOtherModesRenderOnArrival) {
    Build(Pcm(48000, 2, 16));
    auto* clock = new CManualClock();
    clock->AddRef();
    ASSERT_EQ(mediaFilter->SetSyncSource(clock), S_OK);
    std::vector<std::int16_t> in(kPairs * 2 * 3);
    iface->SetRenderMode(1);
    Run();
    Push(in, 0, kPairs, 2, 48000); // on arrival, though the clock stands still
    EXPECT_EQ(fakesdk::BlockCount(), 1u);

    iface->SetRenderMode(4096);
    std::thread streaming([&] { Push(in, kPairs, kPairs * 2, 2, 48000); });
    // The sample is held for its time on the clock.
    while (!renderer->HaveCurrentSample()) {
        std::this_thread::yield();
    }
    EXPECT_EQ(fakesdk::BlockCount(), 1u);
    clock->Advance(100000000);
    streaming.join();
    EXPECT_EQ(fakesdk::BlockCount(), 3u);
    control->Stop();
    mediaFilter->SetSyncSource(nullptr);
    clock->Release();
}

TEST_F(AudioRendererTest, PastTheEndAndEndOfRange) {
    Build(Pcm(48000, 2, 16));
    const REFERENCE_TIME duration = 10000000;
    iface->SetMediaDuration(duration);
    iface->SetPlayRange(5000000, 0, 0); // sample times count from 0.5 s into the file
    std::vector<std::int16_t> in(480 * 2);
    Run();
    auto sampleAt = [&](REFERENCE_TIME start) {
        ASSERT_EQ(source->Pin()->Push(in.data(), in.size() * 2, start, start + 100000), S_OK);
    };
    // Six past the end render silently, the seventh and each later one complete.
    for (int i = 0; i < 6; ++i) {
        sampleAt(6000000 + i * 100000);
    }
    EXPECT_EQ(Completions(), 0);
    sampleAt(6600000);
    sampleAt(6700000);
    EXPECT_EQ(Completions(), 2);
    // One before the end resets the count.
    sampleAt(1000000);
    for (int i = 0; i < 6; ++i) {
        sampleAt(6000000 + i * 100000);
    }
    EXPECT_EQ(Completions(), 0);
    // Beyond the duration itself: dropped, no block.
    const size_t blocks = fakesdk::BlockCount();
    sampleAt(duration + 1);
    EXPECT_EQ(fakesdk::BlockCount(), blocks);

    // The end of range fires once, even when the range is set again.
    iface->SetMediaDuration(0);
    iface->SetPlayRange(0, 2000000, 400000);
    iface->EnableEndOfRangeNotify(1);
    sampleAt(1000000);
    EXPECT_EQ(Completions(), 0);
    sampleAt(1500000); // stop 1.6 s >= 2.0 - 0.4
    EXPECT_EQ(Completions(), 1);
    iface->SetPlayRange(0, 2000000, 400000);
    sampleAt(1600000);
    EXPECT_EQ(Completions(), 0);
}

TEST_F(AudioRendererTest, UnknownDurationDropsNothing) {
    Build(Pcm(48000, 2, 16));
    iface->SetPlayRange(900000000, 0, 0);
    std::vector<std::int16_t> in(kPairs * 2 * 8);
    Run();
    for (int i = 0; i < 8; ++i) {
        Push(in, static_cast<size_t>(i) * kPairs, kPairs, 2, 48000, 500000000);
    }
    EXPECT_EQ(fakesdk::BlockCount(), 8u);
    EXPECT_EQ(Completions(), 0);
}

TEST_F(AudioRendererTest, EndOfStreamCompletesAtOnce) {
    Build(Pcm(48000, 2, 16));
    auto* clock = new CManualClock();
    clock->AddRef();
    ASSERT_EQ(mediaFilter->SetSyncSource(clock), S_OK);
    std::vector<std::int16_t> in(kPairs * 2);
    Run();
    // The last sample ends far ahead of the clock, which never moves.
    ASSERT_EQ(source->Pin()->Push(in.data(), in.size() * 2, 0, 100000000), S_OK);
    ASSERT_EQ(source->Pin()->DeliverEndOfStream(), S_OK);
    EXPECT_EQ(Completions(), 1);
    control->Stop();
    mediaFilter->SetSyncSource(nullptr);
    clock->Release();
}

TEST_F(AudioRendererTest, DiscardConsumesSamplesWithoutBlocks) {
    Build(Pcm(48000, 2, 16));
    std::vector<std::int16_t> in(kPairs * 2 * 2);
    Run();
    iface->SetDiscardSamples(1);
    Push(in, 0, 2 * kPairs, 2, 48000);
    EXPECT_EQ(fakesdk::BlockCount(), 0u);
    int busy = -1;
    iface->GetRenderBusy(&busy);
    EXPECT_EQ(busy, 0);
}

TEST_F(AudioRendererTest, NoBlockIsSentOnceTheSdkReadBusyZeroAfterDiscard) {
    Build(Pcm(48000, 2, 16));
    std::atomic<bool> quiet{false};
    std::atomic<int> late{0};
    fakesdk::OnRender([&](const MediaFrame&) {
        if (quiet) {
            ++late;
        }
    });
    std::vector<std::int16_t> in(480 * 2 * 2000);
    Run();
    std::atomic<bool> stop{false};
    std::thread streaming([&] {
        for (size_t i = 0; !stop && i < 2000; ++i) {
            Push(in, i * 480, 480, 2, 48000);
        }
    });
    while (fakesdk::BlockCount() < 5) {
        std::this_thread::yield();
    }
    iface->SetDiscardSamples(1);
    int busy = 1;
    while (busy != 0) {
        iface->GetRenderBusy(&busy);
    }
    quiet = true;
    const size_t count = fakesdk::BlockCount();
    stop = true;
    streaming.join();
    EXPECT_EQ(late, 0);
    EXPECT_EQ(fakesdk::BlockCount(), count);
}

TEST_F(AudioRendererTest, StopWhileWaitingForABufferCompletesWhenTheEngineStops) {
    Build(Pcm(48000, 2, 16));
    std::vector<std::int16_t> in(kPairs * 2);
    Run();
    fakesdk::Hold();
    std::thread streaming([&] { source->Pin()->Push(in.data(), in.size() * 2, 0, 400000); });
    ASSERT_TRUE(os::testing::WaitUntilBlocked(fakesdk::Gate(), 1, 10000));
    // The graph's stop comes back while the renderer is still busy.
    control->Stop();
    fakesdk::Release(0);
    streaming.join();
    OAFilterState fs = State_Running;
    EXPECT_EQ(control->GetState(10000, &fs), S_OK);
    EXPECT_EQ(fs, State_Stopped);
    EXPECT_EQ(fakesdk::BlockCount(), 0u);
    // Nothing stays locked: the filter runs again and delivers.
    fakesdk::Release(1);
    Run();
    ASSERT_EQ(source->Pin()->Push(in.data(), in.size() * 2, 0, 400000), S_OK);
    EXPECT_EQ(fakesdk::BlockCount(), 1u);
}

} // namespace
