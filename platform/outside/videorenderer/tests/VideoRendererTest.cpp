// The card video renderer in graphs of the project's test media: source,
// splitter, decoder and the renderer, created by class id after the SDK's
// installation program registered it, handing its pictures to render
// channel 0 of an opened card (no-card mode), where a consumer of the test
// takes them as the output thread would (the engine's own threads end
// first).
#include "TestMedia.h"
#include "dshow_testing/GraphHarness.h"
#include "dshow_testing/PlugInModule.h"
#include "dshow_testing/TestFilters.h"

#include "CardSimTest.h"
#include "api/Vx7000castSdkCard.h"
#include "api/exports/ExportFrame.h"
#include "dsfilters/Filters.h"
#include "engine/Vx7000castMainFunc.h"
#include "hardware/base/LogFile.h"
#include "media/FilterGraph.h"
#include "outside/TarnelCaptureFrames.h"
#include "outside/TarnelVideoRenderer.h"

#include "os/sync.h"

#include <gtest/gtest.h>

#include <Vx7000cast.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using dstest::Media;
using Clock = std::chrono::steady_clock;

// One record as the consumer took it from the filled queue.
struct Taken {
    MediaFrame frame{};
    std::vector<std::uint8_t> picture; // the first kKeptPictures only
    Clock::time_point at;
};
constexpr std::size_t kKeptPictures = 30;

// Takes the records of one render channel's filled queue and gives them back
// to its free queue, while it has permission: `Allow(n)` lets n more through,
// `AllowAll` every one.
class Consumer {
public:
    explicit Consumer(stFrameQueuePair* pair) : pair_(pair), thread_([this] { Run(); }) {}
    ~Consumer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            exit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void Allow(int n) {
        std::lock_guard<std::mutex> lock(mutex_);
        allowed_ += n;
        changed_.notify_all();
    }
    void AllowAll() { Allow(1 << 30); }
    std::vector<Taken> taken() {
        std::lock_guard<std::mutex> lock(mutex_);
        return taken_;
    }
    // Waits until `n` records were taken; false after `ms`.
    bool WaitFor(std::size_t n, int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                                 [&] { return taken_.size() >= n; });
    }

private:
    void Run() {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (changed_.wait_for(lock, std::chrono::milliseconds(1), [&] { return exit_; })) {
                    return;
                }
                if (allowed_ == 0) {
                    continue;
                }
            }
            MediaFrame f{};
            if (pair_->m_qFilled.Peek(&f, 0) == 0) {
                continue;
            }
            Taken t;
            t.at = Clock::now();
            t.frame = f;
            std::lock_guard<std::mutex> lock(mutex_);
            if (taken_.size() < kKeptPictures && f.nSize > 0) {
                t.picture.assign(f.pBuffer, f.pBuffer + f.nSize);
            }
            pair_->m_qFilled.Pop();
            pair_->m_qFree.Push(f);
            taken_.push_back(std::move(t));
            --allowed_;
            changed_.notify_all();
        }
    }

    stFrameQueuePair* pair_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Taken> taken_;
    int allowed_ = 0;
    bool exit_ = false;
    std::thread thread_;
};

// The stream times of the clip's pictures as the decoder gives them, from
// the same graph into a recording renderer.
std::vector<REFERENCE_TIME> FileTimes(const std::string& path) {
    dstest::Graph g;
    dstest::RecordingRenderer* recorder =
        dstest::RecordingRenderer::Create(dstest::RecordingRenderer::Kind::Video);
    std::vector<REFERENCE_TIME> times;
    IBaseFilter* src = g.AddSource(CLSID_AsyncReader, path);
    IBaseFilter* split = g.Add(CLSID_MpegDemultiplexer, L"Splitter");
    IBaseFilter* dec = g.Add(CLSID_MpegVideoDecoder, L"Video Decoder");
    if (src != nullptr && split != nullptr && dec != nullptr &&
        SUCCEEDED(g.AddExisting(recorder->filter(), L"Recorder")) &&
        SUCCEEDED(g.Connect(src, split)) && SUCCEEDED(g.Connect(split, dec, MEDIATYPE_Video)) &&
        SUCCEEDED(g.Connect(dec, recorder->filter())) && SUCCEEDED(g.Run()) &&
        g.WaitForCompletion(20000)) {
        for (const dstest::Recorded& r : recorder->samples()) {
            times.push_back(r.start);
        }
    }
    g.Stop();
    recorder->Release();
    return times;
}

// A queue's count, read under its lock while the renderer's thread runs.
int Count(CHcQueue<MediaFrame>& q) {
    os::EnterCriticalSection(&q.m_cs);
    const int n = q.m_nCount;
    os::LeaveCriticalSection(&q.m_cs);
    return n;
}

// The test stands in for the engine's output threads, which would take the
// records off the render channel too: the engine's threads end, then the
// stop is cleared, so that the exports' Get and Render work on until the
// card closes (the close stops them as before).
void EndEngineThreads(CVx7000castMainFunc* engine) {
    engine->m_bStop = 1;
    os::SetEvent(engine->m_hStopEvent);
    for (os::HANDLE h : engine->m_ahThreads) {
        if (h != nullptr) {
            os::WaitForSingleObject(h, os::INFINITE);
        }
    }
    os::ResetEvent(engine->m_hStopEvent);
    engine->m_bStop = 0;
}

bool Install() {
    const std::string command = std::string(SDK_INSTALL) + " > /dev/null";
    return std::system(command.c_str()) == 0;
}

class VideoRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cards_.installed());
        theLogFile.SetDefaultFileName();
        ASSERT_TRUE(Install());
        // The card opens on a thread of its own: this one is in the multithreaded apartment
        // (the harness's), where the card's play-channel graphs cannot be made.
        int opened = 0;
        std::thread([&] { opened = Tarnel_Vx7kcast_OpenCard(0x8001, 0); }).join();
        ASSERT_EQ(opened, 1);
        engine_ = g_pCardTable[0]->m_pCardMainFunc.get();
        ASSERT_NE(engine_, nullptr);
        EndEngineThreads(engine_);
    }
    void TearDown() override {
        // The card closes last: a picture still waiting for a buffer ends.
        Tarnel_Vx7kcast_CloseCard(0);
    }

    // Source, splitter and decoder of the MPEG video clip into the renderer.
    IBaseFilter* Build(dstest::Graph& g, const std::string& path) {
        HRESULT hr = S_OK;
        IBaseFilter* renderer = g.Add(CLSID_TarnelVideoRenderer, L"VideoRenderer", &hr);
        EXPECT_NE(renderer, nullptr) << std::hex << hr;
        IBaseFilter* src = g.AddSource(CLSID_AsyncReader, path);
        IBaseFilter* split = g.Add(CLSID_MpegDemultiplexer, L"Splitter");
        IBaseFilter* dec = g.Add(CLSID_MpegVideoDecoder, L"Video Decoder");
        if (renderer == nullptr || src == nullptr || split == nullptr || dec == nullptr) {
            return nullptr;
        }
        EXPECT_EQ(g.Connect(src, split), S_OK);
        EXPECT_EQ(g.Connect(split, dec, MEDIATYPE_Video), S_OK);
        EXPECT_EQ(g.Connect(dec, renderer), S_OK);
        EXPECT_EQ(
            renderer->QueryInterface(IID_ITarnelVideoRenderer, reinterpret_cast<void**>(&control_)),
            S_OK);
        control_->SetCardNumber(0);
        control_->SetRenderChannel(0);
        return renderer;
    }

    int Busy() {
        int busy = -1;
        control_->GetRenderBusy(&busy);
        return busy;
    }

    // Polls a condition of the renderer until it holds; false after `ms`.
    template <typename F> static bool Eventually(F&& f, int ms = 10000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!f()) {
            if (Clock::now() > end) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }

    // Takes every free record of render channel 0 as a renderer would, so
    // that the next Get waits; the consumer gives them back when allowed.
    void TakeAllFreeRecords() {
        stFrameQueuePair& pair = engine_->m_Render0Video;
        MediaFrame f{};
        while (pair.m_qFree.Peek(&f, 0) == 1) {
            f.nSize = 2;
            f.nPictureWidth = 1;
            f.nPictureHeight = 1;
            ASSERT_EQ(Tarnel_Vx7kcast_Render0RenderOneVideoFrame(f, 0), 1);
        }
    }

    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    cardsimtest::SimulatedCards cards_;
    dstest::ComScope com_;
    dstest::TestMedia media_;
    CVx7000castMainFunc* engine_ = nullptr;
    ITarnelVideoRenderer* control_ = nullptr;

public:
    ~VideoRenderer() override {
        if (control_ != nullptr) {
            control_->Release();
        }
    }
};

} // namespace

TEST_F(VideoRenderer, InstalledCreatedByClassIdAndUnregistered) {
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TarnelVideoRenderer, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              S_OK);
    ITarnelVideoRenderer* control = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_ITarnelVideoRenderer, reinterpret_cast<void**>(&control)),
              S_OK);
    EXPECT_EQ(control->Reserved2(), E_NOTIMPL);
    EXPECT_EQ(control->Reserved11(), E_NOTIMPL);
    EXPECT_EQ(control->Reserved12(), E_NOTIMPL);
    EXPECT_EQ(control->Reserved15(), E_NOTIMPL);
    EXPECT_EQ(control->Reserved19(), E_NOTIMPL);
    int pictures = 7;
    std::int64_t last = 7;
    EXPECT_EQ(control->GetRenderStatus(&pictures, &last), 0) << "nothing handed on yet";
    AM_MEDIA_TYPE mt{};
    EXPECT_EQ(control->GetConnectedMediaType(&mt), VFW_E_NOT_CONNECTED);
    int busy = 7;
    EXPECT_EQ(control->GetRenderBusy(&busy), S_OK);
    EXPECT_EQ(busy, 0);
    control->Release();
    filter->Release();

    // The module's own unregistration takes the class away again.
    ASSERT_TRUE(dstest::ModuleLoaded(VIDEO_RENDERER_MODULE)) << "COM loaded the installed module";
    EXPECT_EQ(dstest::CallModuleEntry(VIDEO_RENDERER_MODULE, "DllUnregisterServer"), S_OK);
    filter = nullptr;
    EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_TarnelVideoRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IBaseFilter, reinterpret_cast<void**>(&filter))));
    EXPECT_EQ(filter, nullptr);
}

TEST_F(VideoRenderer, EveryPictureReachesRenderChannelZeroInOrderWithItsTimesAndRectangles) {
    const std::string path = media_.Make(Media::MpegVideo);
    ASSERT_FALSE(path.empty()) << media_.lastError();
    const std::vector<REFERENCE_TIME> times = FileTimes(path);
    ASSERT_EQ(times.size(), static_cast<std::size_t>(dstest::kFrames));
    Consumer consumer(&engine_->m_Render0Video);
    consumer.AllowAll();
    dstest::Graph g;
    ASSERT_NE(Build(g, path), nullptr);
    control_->SetSourceRect(os::RECT{1, 2, 175, 143});
    control_->SetDestRect(os::RECT{10, 20, 710, 560});
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(control_->GetConnectedMediaType(&mt), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_YUY2);
    EXPECT_NE(mt.pbFormat, nullptr) << "a copy with its own format block";
    FreeMediaType(mt);

    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(g.WaitForCompletion(20000)) << "EC_COMPLETE at the end of the stream";
    ASSERT_TRUE(consumer.WaitFor(dstest::kFrames, 10000));
    std::vector<Taken> taken = consumer.taken();
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(dstest::kFrames));
    const auto reference = media_.ReferencePictures(path, {0, 12, 24});
    ASSERT_EQ(reference.size(), 3u);
    for (int i = 0; i < dstest::kFrames; ++i) {
        SCOPED_TRACE(i);
        const MediaFrame& f = taken[i].frame;
        // No play has set a time base: the stream times pass unchanged.
        EXPECT_EQ(f.rtTimeStamp, times[i]);
        EXPECT_EQ(f.bDiscontinuity, i == 0 ? 1 : 0);
        EXPECT_EQ(f.nSize, dstest::kWidth * dstest::kHeight * 2);
        EXPECT_EQ(f.nPictureWidth, dstest::kWidth);
        EXPECT_EQ(f.nPictureHeight, dstest::kHeight);
        EXPECT_EQ(f.rcSource.left, 1);
        EXPECT_EQ(f.rcSource.bottom, 143);
        EXPECT_EQ(f.rcDest.top, 20);
        EXPECT_EQ(f.rcDest.right, 710);
        EXPECT_EQ(f.nLevel, 255);
        EXPECT_EQ(f.nMode, 0);
    }
    EXPECT_EQ(taken[0].picture, reference[0]);
    EXPECT_EQ(taken[12].picture, reference[1]);
    EXPECT_EQ(taken[24].picture, reference[2]);
    int pictures = 0;
    std::int64_t last = 0;
    EXPECT_NE(control_->GetRenderStatus(&pictures, &last), 0);
    EXPECT_EQ(pictures, dstest::kFrames);
    EXPECT_EQ(last, times[24]);

    // Pause, back to the start, Run: the first picture is marked again.
    ASSERT_TRUE(SUCCEEDED(g.Pause()));
    ASSERT_EQ(g.SeekTo(0), S_OK);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(consumer.WaitFor(2 * dstest::kFrames, 20000));
    taken = consumer.taken();
    for (int i = dstest::kFrames; i < 2 * dstest::kFrames; ++i) {
        EXPECT_EQ(taken[i].frame.bDiscontinuity, i == dstest::kFrames ? 1 : 0) << i;
        EXPECT_EQ(taken[i].frame.rtTimeStamp, times[i - dstest::kFrames]) << i;
    }
    g.Stop();
}

TEST_F(VideoRenderer, WithoutACardPicturesGoOnTheGraphsClock) {
    const std::string path = media_.Make(Media::MpegVideo);
    ASSERT_FALSE(path.empty()) << media_.lastError();
    Consumer consumer(&engine_->m_Render0Video);
    consumer.AllowAll();
    dstest::Graph g;
    ASSERT_NE(Build(g, path), nullptr);
    control_->SetRenderMode(4096);
    ASSERT_TRUE(SUCCEEDED(g.Pause()));
    const Clock::time_point before = Clock::now();
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(g.WaitForCompletion(20000));
    ASSERT_TRUE(consumer.WaitFor(dstest::kFrames, 10000));
    // No picture is handed on before its time on the clock, which started
    // after `before`.
    for (const Taken& t : consumer.taken()) {
        const auto since = std::chrono::duration_cast<std::chrono::microseconds>(t.at - before);
        EXPECT_GE(since.count() * 10, t.frame.rtTimeStamp) << t.frame.rtTimeStamp;
    }
}

TEST_F(VideoRenderer, MosaicAreasArePixelatedInThePicturesHandedOn) {
    const std::string path = media_.Make(Media::MpegVideo);
    ASSERT_FALSE(path.empty()) << media_.lastError();
    Consumer consumer(&engine_->m_Render0Video);
    consumer.AllowAll();
    dstest::Graph g;
    ASSERT_NE(Build(g, path), nullptr);
    // Lines 16..47, columns 32..95 in 8 x 8 blocks.
    const MosaicBlockRect area{16, 47, 32, 95, 8, 8};
    ASSERT_EQ(control_->SetMosaicRectangles(&area, 1), S_OK);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(consumer.WaitFor(1, 20000));
    g.Stop();
    const Taken t = consumer.taken()[0];
    const auto reference = media_.ReferencePictures(path, {0});
    ASSERT_EQ(reference.size(), 1u);
    const int stride = dstest::kWidth * 2;
    std::size_t differ = 0;
    for (int y = 0; y < dstest::kHeight; ++y) {
        for (int x = 0; x < stride; ++x) {
            const bool inside = y >= 16 && y <= 47 && x / 2 >= 32 && x / 2 <= 95;
            const std::uint8_t got = t.picture[y * stride + x];
            if (!inside) {
                differ += got != reference[0][y * stride + x];
                continue;
            }
            // Each block is one colour: the values of its top-left pixel pair.
            const int by = 16 + (y - 16) / 8 * 8;
            const int bx = (32 + (x / 2 - 32) / 8 * 8) * 2;
            ASSERT_EQ(got, t.picture[by * stride + bx + x % 4]) << y << "," << x;
        }
    }
    EXPECT_EQ(differ, 0u) << "outside the area the picture is the decoder's";
}

TEST_F(VideoRenderer, APictureLargerThanTheBufferIsScaledDownToFitIt) {
    const std::string path = media_.Path("big.mpv");
    ASSERT_TRUE(
        media_.RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=2560x1600:rate=25", "-frames:v", "2",
                          "-c:v", "mpeg1video", "-f", "mpeg1video", path}))
        << media_.lastError();
    // The records carry heap buffers of exactly the engine's size, so that
    // AddressSanitizer sees a write past one.
    stFrameQueuePair& pair = engine_->m_Render0Video;
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
    std::vector<std::uint8_t*> originals;
    os::EnterCriticalSection(&pair.m_qFree.m_cs);
    for (int i = 0; i < pair.m_qFree.m_nCount; ++i) {
        MediaFrame& f =
            pair.m_qFree.m_pItems[(pair.m_qFree.m_nHead + i) % pair.m_qFree.m_nCapacity];
        originals.push_back(f.pBuffer);
        buffers.emplace_back(new std::uint8_t[0x3FC000]);
        f.pBuffer = buffers.back().get();
    }
    os::LeaveCriticalSection(&pair.m_qFree.m_cs);
    {
        Consumer consumer(&pair);
        consumer.AllowAll();
        dstest::Graph g;
        ASSERT_NE(Build(g, path), nullptr);
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        ASSERT_TRUE(g.WaitForCompletion(20000));
        ASSERT_TRUE(consumer.WaitFor(2, 10000));
        g.Stop();
        for (const Taken& t : consumer.taken()) {
            const MediaFrame& f = t.frame;
            EXPECT_LE(static_cast<std::int64_t>(f.nPictureWidth) * f.nPictureHeight * 2, 0x3FC000);
            EXPECT_EQ(f.nSize, f.nPictureWidth * f.nPictureHeight * 2);
            // The shape is kept: 16:10.
            EXPECT_NEAR(static_cast<double>(f.nPictureWidth) / f.nPictureHeight, 1.6, 0.01);
            EXPECT_GT(f.nPictureWidth, 1600);
        }
    }
    // The engine's own buffers go back before the card closes.
    os::EnterCriticalSection(&pair.m_qFree.m_cs);
    std::size_t next = 0;
    for (int i = 0; i < pair.m_qFree.m_nCount && next < originals.size(); ++i) {
        pair.m_qFree.m_pItems[(pair.m_qFree.m_nHead + i) % pair.m_qFree.m_nCapacity].pBuffer =
            originals[next++];
    }
    os::LeaveCriticalSection(&pair.m_qFree.m_cs);
    ASSERT_EQ(next, originals.size());
}

TEST_F(VideoRenderer, DiscardingPassesSamplesWithoutTheSdkOnceThePendingGetReturns) {
    const std::string path = media_.Make(Media::MpegVideo);
    ASSERT_FALSE(path.empty()) << media_.lastError();
    Consumer consumer(&engine_->m_Render0Video);
    TakeAllFreeRecords();
    dstest::Graph g;
    ASSERT_NE(Build(g, path), nullptr);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    // The first picture waits for a buffer: busy.
    ASSERT_TRUE(Eventually([&] { return Busy() == 1; }));
    ASSERT_EQ(control_->SetDiscardSamples(1), S_OK) << "the setter does not wait for the Get";
    EXPECT_EQ(Busy(), 1);
    // One buffer comes back: the pending Get returns with it and leaves it
    // unrendered as the free head.
    consumer.Allow(1);
    ASSERT_TRUE(consumer.WaitFor(1, 10000));
    ASSERT_TRUE(Eventually([&] { return Busy() == 0; }));
    // Take that record away too: a Get from now on would wait for ever, so
    // the stream can only end when the later samples pass without one.
    TakeAllFreeRecords();
    ASSERT_TRUE(g.WaitForCompletion(20000));
    EXPECT_EQ(Count(engine_->m_Render0Video.m_qFree), 0);
    int pictures = 0;
    std::int64_t last = 0;
    EXPECT_EQ(control_->GetRenderStatus(&pictures, &last), 0) << "nothing was handed on";
    g.Stop();
}

TEST_F(VideoRenderer, AGraphStopWhileAPictureWaitsForABufferReturnsWithinTheGraphsBound) {
    const std::string path = media_.Make(Media::MpegVideo);
    ASSERT_FALSE(path.empty()) << media_.lastError();
    Consumer consumer(&engine_->m_Render0Video);
    TakeAllFreeRecords();
    dstest::Graph g;
    ASSERT_NE(Build(g, path), nullptr);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(Eventually([&] { return Busy() == 1; }));
    const Clock::time_point before = Clock::now();
    EXPECT_TRUE(SUCCEEDED(g.Stop()));
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(3));
    // The record the waiting Get then obtains is not rendered: it stays the
    // free head, nothing is lost.
    consumer.Allow(1);
    ASSERT_TRUE(consumer.WaitFor(1, 10000));
    ASSERT_TRUE(Eventually([&] { return Busy() == 0; }));
    EXPECT_EQ(Count(engine_->m_Render0Video.m_qFree), 1);
    EXPECT_EQ(Count(engine_->m_Render0Video.m_qFilled), engine_->m_nRenderVideoCount - 1);
}

TEST_F(VideoRenderer, EndOfRangeNoticeSendsCompletionOnceAtTheRangeEnd) {
    const std::string path = media_.Make(Media::MpegVideo);
    ASSERT_FALSE(path.empty()) << media_.lastError();
    const std::vector<REFERENCE_TIME> times = FileTimes(path);
    ASSERT_EQ(times.size(), static_cast<std::size_t>(dstest::kFrames));
    Consumer consumer(&engine_->m_Render0Video);
    dstest::Graph g;
    ASSERT_NE(Build(g, path), nullptr);
    // The notice goes with picture 8: the first whose stop (its start and one
    // frame) reaches the range stop less one frame.
    const REFERENCE_TIME f = dstest::kFrameTime;
    control_->SetPlayRange(0, times[8] + 2 * f, f);
    control_->EnableEndOfRangeNotify(1);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    // Pictures 0..7 take the eight free buffers; picture 8 waits for one.
    ASSERT_TRUE(Eventually([&] { return Busy() == 1; }));
    ASSERT_TRUE(Eventually([&] { return Count(engine_->m_Render0Video.m_qFilled) == 8; }));
    EXPECT_FALSE(g.WaitForCompletion(200)) << "no notice before the range end";
    consumer.Allow(1);
    ASSERT_TRUE(g.WaitForCompletion(20000));
    int pictures = 0;
    std::int64_t last = 0;
    ASSERT_NE(control_->GetRenderStatus(&pictures, &last), 0);
    EXPECT_EQ(pictures, 9);
    EXPECT_EQ(last, times[8]);
    // The end of the stream completes nothing more: the graph tells its
    // renderers' completion once.
    consumer.AllowAll();
    EXPECT_FALSE(g.WaitForCompletion(500));
    g.Stop();
}

TEST_F(VideoRenderer, OtherUncompressedFormatsArriveAsPacked422) {
    // Numbered UYVY frames of 16 x 8: frame n holds n in its first four bytes,
    // the byte n & 0xFF everywhere else.
    SourceConfig config;
    config.subtype = MEDIASUBTYPE_UYVY;
    config.frames = 3;
    HRESULT hr = S_OK;
    auto* source = new CSyntheticSource(nullptr, &hr, config);
    source->NonDelegatingAddRef();
    Consumer consumer(&engine_->m_Render0Video);
    consumer.AllowAll();
    {
        dstest::Graph g;
        HRESULT added = S_OK;
        IBaseFilter* renderer = g.Add(CLSID_TarnelVideoRenderer, L"VideoRenderer", &added);
        ASSERT_NE(renderer, nullptr) << std::hex << added;
        ASSERT_EQ(
            renderer->QueryInterface(IID_ITarnelVideoRenderer, reinterpret_cast<void**>(&control_)),
            S_OK);
        ASSERT_EQ(g.AddExisting(source, L"Source"), S_OK);
        ASSERT_EQ(g.Connect(source, renderer), S_OK);
        AM_MEDIA_TYPE mt{};
        ASSERT_EQ(control_->GetConnectedMediaType(&mt), S_OK);
        EXPECT_EQ(mt.subtype, MEDIASUBTYPE_UYVY);
        FreeMediaType(mt);
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        ASSERT_TRUE(g.WaitForCompletion(20000));
        ASSERT_TRUE(consumer.WaitFor(3, 10000));
        g.Stop();
    }
    source->NonDelegatingRelease();
    const std::vector<Taken> taken = consumer.taken();
    ASSERT_EQ(taken.size(), 3u);
    for (std::uint8_t n = 0; n < 3; ++n) {
        const Taken& t = taken[n];
        ASSERT_EQ(t.frame.nSize, 16 * 8 * 2);
        EXPECT_EQ(t.frame.nPictureWidth, 16);
        EXPECT_EQ(t.frame.nPictureHeight, 8);
        // U Y V Y = n 0 0 0 becomes Y U Y V = 0 n 0 0.
        EXPECT_EQ(t.picture[0], 0);
        EXPECT_EQ(t.picture[1], n);
        EXPECT_EQ(t.picture[2], 0);
        EXPECT_EQ(t.picture[3], 0);
        for (std::size_t i = 4; i < t.picture.size(); ++i) {
            ASSERT_EQ(t.picture[i], n) << i;
        }
    }
}

namespace {

// The picture number the synthetic capture device writes into its top lines, one block a bit,
// most significant first.
std::uint32_t PictureNumber(const Taken& t) {
    const int width = t.frame.nPictureWidth;
    std::uint32_t number = 0;
    for (int bit = 31; bit >= 0; --bit) {
        const int x = (31 - bit) * width / 32 + width / 64;
        const std::uint8_t luma = t.picture[std::size_t(x) * 2];
        number |= (luma > 128 ? 1u : 0u) << bit;
    }
    return number;
}

int DeviceGet(void* engine, MediaFrame* frame) {
    return static_cast<CVx7000castMainFunc*>(engine)->CaptureDeviceGetVideoFrameBuffer(frame);
}
int DeviceRender(void* engine, const MediaFrame* frame) {
    return static_cast<CVx7000castMainFunc*>(engine)->CaptureDeviceRenderOneVideoFrame(*frame);
}

} // namespace

// The capture-device graph of the SDK with the synthetic device: the renderer, told it carries a
// capture device and given the engine's capture-device operations, fills the capture-device
// pair with the device's numbered pictures in order, and nothing reaches the render channel.
TEST_F(VideoRenderer, CaptureDeviceGraphFillsTheEnginesCaptureDevicePairInOrder) {
    Consumer consumer(&engine_->m_DeviceVideo);
    consumer.AllowAll();
    // The SDK's graphs live in an apartment-threaded thread of their own (this one is in the
    // multithreaded apartment).
    std::thread player([&] {
        CFilterGraph graph(0, 0);
        ASSERT_EQ(graph.InitialGraph(0), 1);
        graph.CaptureFrames = CaptureDeviceFrameCalls{engine_, &DeviceGet, &DeviceRender};
        ASSERT_EQ(graph.OpenCaptureDeviceGraph("Synthetic Video Capture", 720, 576), 1);
        ASSERT_EQ(graph.RunGraph(), 1);
        EXPECT_TRUE(consumer.WaitFor(12, 10000));
        graph.StopGraph();
        graph.ShutdownGraph();
    });
    player.join();
    const std::vector<Taken> taken = consumer.taken();
    ASSERT_GE(taken.size(), 12u);
    std::uint32_t last = 0;
    for (std::size_t i = 0; i < taken.size() && i < kKeptPictures; ++i) {
        ASSERT_EQ(taken[i].frame.nPictureWidth, 720);
        ASSERT_EQ(taken[i].frame.nPictureHeight, 576);
        const std::uint32_t number = PictureNumber(taken[i]);
        if (i > 0) {
            EXPECT_EQ(number, last + 1) << i;
        }
        last = number;
    }
    EXPECT_EQ(Count(engine_->m_Render0Video.m_qFilled), 0);
}

// Files of every type opened by the SDK's open-by-type into render channel 0 through the card's
// two renderers: the channel receives the file's pictures one frame period apart, and its tone.
TEST_F(VideoRenderer, FilesOfEveryTypePlayIntoTheRenderChannel) {
    const std::string command =
        std::string(SDK_INSTALL) + " --modules " + AUDIO_RENDERER_DIR + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(dsfilters::RegisterFileExtensions(), S_OK);
    const struct {
        Media media;
        bool video;
    } cases[] = {{Media::TsH264, true},   {Media::Wmv, true}, {Media::Asf, true},
                 {Media::Rm10, true},     {Media::Avi, true}, {Media::DvAvi, true},
                 {Media::Mxf, true},      {Media::Flv, true}, {Media::Mkv, true},
                 {Media::MkvMpeg2, true}, {Media::Mp4, true}, {Media::Mp3, false},
                 {Media::Wav, false},     {Media::Wma, false}};
    for (const auto& c : cases) {
        const std::string path = media_.Make(c.media);
        ASSERT_FALSE(path.empty()) << media_.lastError();
        SCOPED_TRACE(path);
        Consumer pictures(&engine_->m_Render0Video);
        Consumer sound(&engine_->m_Render0Audio);
        pictures.AllowAll();
        sound.AllowAll();
        std::thread player([&] {
            CFilterGraph graph(0, 0);
            ASSERT_EQ(graph.InitialGraph(0), 1);
            ASSERT_EQ(graph.OpenMediaFile(path.c_str()), 1);
#if defined(__SANITIZE_THREAD__)
            // FFmpeg's own decoding threads are not instrumented: one thread under
            // ThreadSanitizer.
            if (graph.pDecoderAdjust != nullptr) {
                graph.pDecoderAdjust->SetMultithreading(0);
            }
#endif
            ASSERT_EQ(graph.RunGraph(), 1);
            LONG code = 0;
            EXPECT_EQ(graph.pMediaEvent->WaitForCompletion(20000, &code), S_OK);
            EXPECT_EQ(code, EC_COMPLETE);
            graph.StopGraph();
            graph.ShutdownGraph();
        });
        player.join();
        // The last records handed on may still wait in the filled queues for the consumers.
        ASSERT_TRUE(Eventually([&] {
            return Count(engine_->m_Render0Video.m_qFilled) == 0 &&
                   Count(engine_->m_Render0Audio.m_qFilled) == 0;
        }));
        const std::vector<Taken> frames = pictures.taken();
        if (c.video) {
            ASSERT_EQ(frames.size(), std::size_t(dstest::kFrames));
            for (std::size_t i = 1; i < frames.size(); ++i) {
                EXPECT_EQ(frames[i].frame.rtTimeStamp - frames[i - 1].frame.rtTimeStamp,
                          dstest::kFrameTime)
                    << i;
            }
        } else {
            EXPECT_TRUE(frames.empty());
        }
        // The tone: blocks whose samples are not all silent.
        const std::vector<Taken> blocks = sound.taken();
        ASSERT_FALSE(blocks.empty());
        int loud = 0;
        for (const Taken& b : blocks) {
            const auto* s = reinterpret_cast<const std::int16_t*>(b.picture.data());
            int peak = 0;
            for (std::size_t k = 0; k < b.picture.size() / 2; ++k) {
                peak = std::max(peak, std::abs(int(s[k])));
            }
            loud += peak > 1000 ? 1 : 0;
        }
        EXPECT_GE(loud, 5);
    }
}
