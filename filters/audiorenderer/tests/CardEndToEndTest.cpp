// The renderer handing its blocks to render channel 0 of an opened card (no-card mode) through
// the SDK's exports, where a consumer of the test takes them as the audio output thread would
// (the engine's own threads end first).
#include "CardAudioRenderer.h"
#include "PcmSource.h"

#include "CardSimTest.h"
#include "api/Vx7000castSdkCard.h"
#include "api/exports/ExportFrame.h"
#include "engine/Vx7000castMainFunc.h"
#include "hardware/base/LogFile.h"

#include "os/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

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

class CardEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cards_.installed());
        theLogFile.SetDefaultFileName();
        ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8001, 0), 1);
        engine_ = g_pCardTable[0]->m_pCardMainFunc.get();
        ASSERT_NE(engine_, nullptr);
        EndEngineThreads(engine_);
        // The card's open initialised COM on this thread already for its play-channel graphs.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&graph_)),
                  S_OK);
        graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_));
        HRESULT hr = S_OK;
        source_ = new CPcmSource(Pcm(44100, 2, 16), &hr);
        source_->AddRef();
        renderer_ =
            static_cast<CCardAudioRenderer*>(CCardAudioRenderer::CreateInstance(nullptr, &hr));
        renderer_->AddRef();
        ASSERT_EQ(graph_->AddFilter(source_, L"Source"), S_OK);
        ASSERT_EQ(graph_->AddFilter(renderer_, L"Audio"), S_OK);
        ASSERT_EQ(graph_->ConnectDirect(source_->Pin(), renderer_->GetPin(0), nullptr), S_OK);
        renderer_->SetCardNumber(0);
        renderer_->SetRenderChannel(0);
    }

    void TearDown() override {
        if (control_ != nullptr) {
            control_->Stop();
            OAFilterState fs;
            control_->GetState(10000, &fs);
            control_->Release();
        }
        renderer_->Release();
        source_->Release();
        EXPECT_EQ(graph_->Release(), 0u);
        CoUninitialize();
        Tarnel_Vx7kcast_CloseCard(0);
    }

    // Takes every filled block back to the free queue, keeping a copy.
    void Drain() {
        stFrameQueuePair& pair = engine_->m_Render0Audio;
        MediaFrame f{};
        while (pair.m_qFilled.Peek(&f, 0) == 1) {
            taken_.push_back(f);
            samples_.insert(samples_.end(), reinterpret_cast<std::int16_t*>(f.pBuffer),
                            reinterpret_cast<std::int16_t*>(f.pBuffer) + f.nSize / 2);
            pair.m_qFilled.Pop();
            pair.m_qFree.Push(f);
        }
    }

    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    cardsimtest::SimulatedCards cards_;
    CVx7000castMainFunc* engine_ = nullptr;
    IGraphBuilder* graph_ = nullptr;
    IMediaControl* control_ = nullptr;
    CPcmSource* source_ = nullptr;
    CCardAudioRenderer* renderer_ = nullptr;
    std::vector<MediaFrame> taken_;
    std::vector<std::int16_t> samples_;
};

TEST_F(CardEndToEnd, BlocksReachTheRenderChannelInOrder) {
    const size_t frames = 44100;
    std::vector<std::int16_t> in(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        in[i * 2] = in[i * 2 + 1] =
            static_cast<std::int16_t>(std::lround(10000 * std::sin(2 * M_PI * 440.0 * i / 44100)));
    }
    ASSERT_TRUE(SUCCEEDED(control_->Run()));
    for (size_t at = 0; at < frames; at += 441) {
        ASSERT_EQ(source_->Pin()->Push(in.data() + at * 2, 441 * 4,
                                       static_cast<REFERENCE_TIME>(at) * 10000000 / 44100,
                                       static_cast<REFERENCE_TIME>(at + 441) * 10000000 / 44100),
                  S_OK);
        Drain();
    }
    ASSERT_EQ(taken_.size(), 25u); // 1 s
    for (size_t i = 0; i < taken_.size(); ++i) {
        EXPECT_EQ(taken_[i].nSize, 7680);
        EXPECT_EQ(taken_[i].bDiscontinuity, i == 0 ? 1 : 0);
        if (i > 0) {
            // Re-based onto the card clock, still 40 ms apart.
            EXPECT_EQ(taken_[i].rtTimeStamp - taken_[i - 1].rtTimeStamp, 400000);
        }
    }
    // The 440 Hz tone arrives whole: every pair of equal channels, no step.
    int jump = 0;
    for (size_t j = 2; j < samples_.size(); j += 2) {
        ASSERT_EQ(samples_[j], samples_[j + 1]);
        jump = std::max(jump, std::abs(samples_[j] - samples_[j - 2]));
    }
    EXPECT_LE(jump, 600);
}

TEST_F(CardEndToEnd, StopWhileWaitingForABufferEndsWhenTheCardCloses) {
    // Every free block taken: the renderer's next request waits.
    stFrameQueuePair& pair = engine_->m_Render0Audio;
    MediaFrame f{};
    while (pair.m_qFree.Peek(&f, 0) == 1) {
        f.nSize = 7680;
        ASSERT_EQ(Tarnel_Vx7kcast_Render0RenderOneAudioFrame(f, 0), 1);
    }
    std::vector<std::int16_t> in(2000 * 2);
    ASSERT_TRUE(SUCCEEDED(control_->Run()));
    std::atomic<bool> done{false};
    std::thread streaming([&] {
        source_->Pin()->Push(in.data(), in.size() * 2, 0, 2000 * 10000000LL / 44100);
        done = true;
    });
    // The renderer is in its sample (busy), waiting in the engine for a block.
    int busy = 0;
    while (busy == 0) {
        renderer_->GetRenderBusy(&busy);
        std::this_thread::yield();
    }
    // The graph's stop comes back within its bound though the renderer waits in the engine.
    control_->Stop();
    EXPECT_FALSE(done);
    // The engine stops: the request answers 0, that block is lost, the stop completes.
    Tarnel_Vx7kcast_CloseCard(0);
    streaming.join();
    OAFilterState fs = State_Running;
    EXPECT_EQ(control_->GetState(10000, &fs), S_OK);
    EXPECT_EQ(fs, State_Stopped);
}

} // namespace
