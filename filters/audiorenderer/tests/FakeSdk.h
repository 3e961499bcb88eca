// A stand-in for the SDK library's four render-channel audio exports: records every block
// handed over, and can hold the buffer request until the test releases it or answer that the
// engine stops.
#pragma once

#include "Vx7000cast.h"

#include "os/types.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace fakesdk {

struct Block {
    int channel = 0;
    unsigned int card = 0;
    MediaFrame frame{};              // as handed to RenderOne (pBuffer points at `data`)
    std::vector<std::int16_t> pairs; // the 7680 bytes copied in, as left/right samples
};

__attribute__((visibility("default"))) void Reset();
__attribute__((visibility("default"))) std::vector<Block> Blocks();
__attribute__((visibility("default"))) size_t BlockCount();
__attribute__((visibility("default"))) int GetCalls();
// While held, a buffer request waits on the gate event (a manual-reset os event) until Release.
__attribute__((visibility("default"))) void Hold();
// Lets held and later requests go on, each answering `answer` (0: the engine stops).
__attribute__((visibility("default"))) void Release(int answer);
__attribute__((visibility("default"))) os::HANDLE Gate();
// Called in RenderOne before the block is recorded.
__attribute__((visibility("default"))) void OnRender(std::function<void(const MediaFrame&)> hook);

} // namespace fakesdk
