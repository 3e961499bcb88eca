// Fuzz target: the chroma probe's reading of one format block, as a demultiplexer announces it
// on a pin (an MPEG2VIDEOINFO followed by its sequence header bytes). The input is the block.
#include "media/ChromaBlock.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int chroma = -1;
    const HRESULT hr = ReadChromaFormatBlock(data, size, &chroma);
    if (hr == S_OK) {
        if (chroma < 0 || chroma > 3) {
            std::abort(); // two bits cannot hold more
        }
    } else if (hr != S_FALSE && hr != VFW_E_TYPE_NOT_ACCEPTED) {
        std::abort();
    } else if (chroma != -1) {
        std::abort(); // nothing is written without a sequence extension
    }
    return 0;
}
