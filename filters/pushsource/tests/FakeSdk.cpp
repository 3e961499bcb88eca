// A stand-in for the SDK library's recorder frame exports: frames come from queues the test
// fills; with none queued a request waits a moment and returns 0, as the SDK does while the
// recording is not running.
#include "FakeSdk.h"

#include "Vx7000cast.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace {
// One mutex guards every field below. Each change that a waiter might be blocked on is signalled
// through `changed` with notify_all, so waiters of every kind recheck their own predicate.
std::mutex mutex;
std::condition_variable changed;
// Indexed by the bool `video`: slot 1 for video requests, slot 0 for audio.
std::deque<std::int64_t> queues[2];
int calls[2];
unsigned int lastSize[2];
unsigned int lastCard[2];
int lastWidth;
bool held;
// Counts the requests currently inside Get. FakeSdk_Reset leaves it unchanged.
int waiting;

// Records the call, then waits up to 5 ms for a queued frame. While held, it keeps waiting until a
// frame arrives or the hold is released. It returns 0 with the frame untouched when the queue is
// still empty. Otherwise it returns 1 and consumes the front stamp.
int Get(bool video, MediaFrame* frame, unsigned int size, unsigned int card) {
    std::unique_lock<std::mutex> lock(mutex);
    ++calls[video];
    lastSize[video] = size;
    lastCard[video] = card;
    if (video) {
        lastWidth = frame->nPictureWidth;
    }
    ++waiting;
    // Wakes FakeSdk_WaitForCalls and FakeSdk_WaitForWaiting, which wait on the counters just
    // updated.
    changed.notify_all();
    // This short wait lets an empty read return 0 soon without spinning. A frame pushed meanwhile
    // ends it early.
    changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queues[video].empty(); });
    // When not held, the predicate is already true, so this returns at once.
    changed.wait(lock, [&] { return !held || !queues[video].empty(); });
    --waiting;
    if (queues[video].empty()) {
        return 0;
    }
    frame->rtTimeStamp = queues[video].front();
    queues[video].pop_front();
    // The caller's pBuffer must hold at least `size` bytes.
    std::memset(frame->pBuffer, 0x5A, size); // the whole buffer it was given
    return 1;
}
} // namespace

extern "C" {
// Does not notify, and leaves `waiting` alone. Call it while no request is blocked.
__attribute__((visibility("default"))) void FakeSdk_Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < 2; ++i) {
        queues[i].clear();
        calls[i] = 0;
        lastSize[i] = 0;
        lastCard[i] = 0;
    }
    lastWidth = 0;
    held = false;
}
__attribute__((visibility("default"))) void FakeSdk_Push(bool video, std::int64_t stamp) {
    std::lock_guard<std::mutex> lock(mutex);
    queues[video].push_back(stamp);
    // Ends either wait in Get for a request of that kind.
    changed.notify_all();
}
__attribute__((visibility("default"))) int FakeSdk_Calls(bool video) {
    std::lock_guard<std::mutex> lock(mutex);
    return calls[video];
}
__attribute__((visibility("default"))) unsigned int FakeSdk_LastBufferSize(bool video) {
    std::lock_guard<std::mutex> lock(mutex);
    return lastSize[video];
}
__attribute__((visibility("default"))) int FakeSdk_LastWidth() {
    std::lock_guard<std::mutex> lock(mutex);
    return lastWidth;
}
__attribute__((visibility("default"))) unsigned int FakeSdk_LastCard(bool video) {
    std::lock_guard<std::mutex> lock(mutex);
    return lastCard[video];
}
__attribute__((visibility("default"))) int FakeSdk_Queued(bool video) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(queues[video].size());
}
// Returns false if the count is not reached within timeoutMs. It relies on Get notifying after
// each increment.
__attribute__((visibility("default"))) bool FakeSdk_WaitForCalls(bool video, int count,
                                                                 int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return calls[video] >= count; });
}
__attribute__((visibility("default"))) void FakeSdk_Hold(bool hold) {
    std::lock_guard<std::mutex> lock(mutex);
    held = hold;
    // Releasing wakes held requests. Those whose queue is empty then return 0.
    changed.notify_all();
}
__attribute__((visibility("default"))) bool FakeSdk_WaitForWaiting(int count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return waiting >= count; });
}
// Exported under the SDK's entry names, so the module under test resolves its frame reads to this
// library.
__attribute__((visibility("default"))) int
Tarnel_Vx7kcast_RecorderGetOneVideoFrame(MediaFrame* pFrame, unsigned int uiBufferSize,
                                         unsigned int uiCardNumber) {
    return Get(true, pFrame, uiBufferSize, uiCardNumber);
}
__attribute__((visibility("default"))) int
Tarnel_Vx7kcast_RecorderGetOneAudioFrame(MediaFrame* pFrame, unsigned int uiBufferSize,
                                         unsigned int uiCardNumber) {
    return Get(false, pFrame, uiBufferSize, uiCardNumber);
}
}
