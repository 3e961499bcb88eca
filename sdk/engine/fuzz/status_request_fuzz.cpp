// Fuzz target: the status server's decoding of one status block as an outside
// tool left it. The input is the block; it is decoded once as a fresh block
// and once as the block that still holds the answer last written (its own
// first 43 bytes), which must never be carried out.
#include "engine/StatusRequest.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const StatusRequest fresh = DecodeStatusRequest(data, size, nullptr, 0);
    if (size < kFfmPayloadOffset) {
        if (fresh.kind != StatusRequest::kNothing) {
            std::abort(); // a block too short for a header holds no request
        }
        return 0;
    }
    if (fresh.kind == StatusRequest::kCommand) {
        std::uint32_t length = 0;
        std::memcpy(&length, data + 8, 4);
        if (length < kStatusCommandBytes || length > kFfmMessageBuffer ||
            kFfmPayloadOffset + length > size) {
            std::abort(); // a command is read only whole and within the block
        }
    }
    const std::size_t answerBytes = kFfmPayloadOffset + 12 <= size ? kFfmPayloadOffset + 12 : 0;
    if (answerBytes != 0) {
        const StatusRequest again = DecodeStatusRequest(data, size, data, answerBytes);
        if (again.kind != StatusRequest::kAnswer) {
            std::abort();
        }
    }
    return 0;
}
