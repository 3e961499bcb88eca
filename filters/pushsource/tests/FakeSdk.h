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
}
