/*
 * Fakes the SDK's render-channel audio exports with process-wide state. Get hands out a fresh
 * 7680-byte buffer filled with 0xEE. Render runs an optional hook, then records a copy of each
 * handed block with its channel and card. The block list, buffers and hook sit under g_lock, while
 * the call count, hold flag and answer are atomics. The gate is a manual-reset event, so Hold then
 * Release(answer) lets waiting Get calls go on, and Reset restores every default.
 */
#include "FakeSdk.h"

#include "os/sync.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

namespace fakesdk {
namespace {

constexpr size_t kBlockBytes = 7680;

std::mutex g_lock;
std::vector<Block> g_blocks;
// A deque never moves its existing elements on emplace_back, so a pBuffer from an earlier Get
// stays valid until Reset clears it.
std::deque<std::vector<std::uint8_t>> g_buffers; // handed out, stable addresses
std::function<void(const MediaFrame&)> g_hook;
std::atomic<int> g_getCalls{0};
std::atomic<bool> g_hold{false};
std::atomic<int> g_answer{1};
// Created signalled, so a Get waits only after Hold has reset the gate.
os::HANDLE g_gate = os::CreateEventA(nullptr, os::TRUE, os::TRUE, nullptr);

int Get(MediaFrame* frame) {
    // Counted before any wait, so a test can see that a request arrived while it is still held.
    ++g_getCalls;
    if (g_hold) {
        os::WaitForSingleObject(g_gate, os::INFINITE);
    }
    // With answer 0, Get leaves the frame untouched, allocates nothing and reports that the engine
    // stops.
    if (g_answer == 0) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_lock);
    g_buffers.emplace_back(kBlockBytes, 0xEE);
    std::memset(frame, 0, sizeof *frame);
    frame->pBuffer = g_buffers.back().data();
    frame->nSize = static_cast<int32_t>(kBlockBytes);
    return 1;
}

int Render(int channel, const MediaFrame& frame, unsigned int card) {
    // The hook is copied under the lock and called outside it, so a hook may call OnRender or
    // Blocks without deadlocking on the non-recursive mutex.
    std::function<void(const MediaFrame&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        hook = g_hook;
    }
    if (hook) {
        hook(frame);
    }
    Block b;
    b.channel = channel;
    b.card = card;
    b.frame = frame;
    // 7680 bytes as 16-bit samples gives 3840 entries, which is 1920 left/right pairs.
    b.pairs.resize(kBlockBytes / 2);
    std::memcpy(b.pairs.data(), frame.pBuffer, kBlockBytes);
    std::lock_guard<std::mutex> lock(g_lock);
    g_blocks.push_back(std::move(b));
    return 1;
}

} // namespace

void Reset() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_blocks.clear();
    g_buffers.clear();
    g_hook = nullptr;
    g_getCalls = 0;
    g_hold = false;
    g_answer = 1;
    // Opening the gate lets any Get still waiting from an earlier Hold go on.
    os::SetEvent(g_gate);
}

std::vector<Block> Blocks() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_blocks;
}

size_t BlockCount() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_blocks.size();
}

int GetCalls() {
    return g_getCalls;
}

void Hold() {
    // The gate closes before the flag is set, so any Get that sees the flag finds the gate shut.
    os::ResetEvent(g_gate);
    g_hold = true;
}

void Release(int answer) {
    // The answer is stored before the flag clears and the gate opens, so released requests read
    // the new answer.
    g_answer = answer;
    g_hold = false;
    os::SetEvent(g_gate);
}

os::HANDLE Gate() {
    return g_gate;
}

void OnRender(std::function<void(const MediaFrame&)> hook) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_hook = std::move(hook);
}

} // namespace fakesdk

extern "C" {

// Both channels' buffer requests share one pool and one gate, and the card number is ignored.
__attribute__((visibility("default"))) int
Tarnel_Vx7kcast_Render0GetAudioFrameBuffer(MediaFrame* pFrame, unsigned int) {
    return fakesdk::Get(pFrame);
}
__attribute__((visibility("default"))) int
Tarnel_Vx7kcast_Render1GetAudioFrameBuffer(MediaFrame* pFrame, unsigned int) {
    return fakesdk::Get(pFrame);
}
__attribute__((visibility("default"))) int
Tarnel_Vx7kcast_Render0RenderOneAudioFrame(MediaFrame frame, unsigned int uiCardNumber) {
    return fakesdk::Render(0, frame, uiCardNumber);
}
__attribute__((visibility("default"))) int
Tarnel_Vx7kcast_Render1RenderOneAudioFrame(MediaFrame frame, unsigned int uiCardNumber) {
    return fakesdk::Render(1, frame, uiCardNumber);
}
}
