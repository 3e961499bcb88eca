// Controls of the fake SDK library the tests load in place of libVx7000cast.
#pragma once

#include <cstdint>

extern "C" {
void FakeSdk_Reset();
// One recorded frame with its stamp for the video (true) or audio queue.
void FakeSdk_Push(bool video, std::int64_t stamp);
int FakeSdk_Calls(bool video);
unsigned int FakeSdk_LastBufferSize(bool video);
int FakeSdk_LastWidth();
unsigned int FakeSdk_LastCard(bool video);
// While held, a request without a frame waits until released; the count of requests waiting.
void FakeSdk_Hold(bool hold);
// Frames still queued.
int FakeSdk_Queued(bool video);
// Waits until the requests of a kind reach `count`.
bool FakeSdk_WaitForCalls(bool video, int count, int timeoutMs);
bool FakeSdk_WaitForWaiting(int count, int timeoutMs);
}
