// Pure: no OS layer and no library, so the fuzz build compiles it alone.
#include "engine/StatusRequest.h"

#include <cstring>

namespace {

// Copies four bytes into a word instead of casting the pointer, so reads at any offset, such as
// payload + 4, need no alignment.
std::uint32_t Word(const std::uint8_t* p) {
    std::uint32_t w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
}

} // namespace

StatusRequest DecodeStatusRequest(const std::uint8_t* pBlock, std::size_t blockSize,
                                  const std::uint8_t* pLastAnswer, std::size_t lastAnswerBytes) {
    StatusRequest request;
    // Only a null block or one too short for the 31-byte header gives kNothing; every later return
    // is at least kAnswer.
    if (pBlock == nullptr || blockSize < kFfmPayloadOffset) {
        return request;
    }
    request.kind = StatusRequest::kAnswer;
    // One copy of the header: the tool may rewrite the block meanwhile.
    std::uint8_t header[12];
    std::memcpy(header, pBlock, sizeof header);
    const std::uint32_t length = Word(header + 8);
    if (Word(header) != kFfmMagic || Word(header + 4) == 0 || length == 0 ||
        length > kFfmMessageBuffer || kFfmPayloadOffset + std::uint64_t{length} > blockSize) {
        return request;
    }
    if (pLastAnswer != nullptr && lastAnswerBytes != 0 && lastAnswerBytes <= blockSize &&
        std::memcmp(pBlock, pLastAnswer, lastAnswerBytes) == 0) {
        return request; // our own answer, still unread
    }
    // Too short to hold even the kind word.
    if (length < 4) {
        return request;
    }
    std::uint8_t payload[kStatusCommandBytes] = {};
    std::memcpy(payload, pBlock + kFfmPayloadOffset,
                length < kStatusCommandBytes ? length : kStatusCommandBytes);
    if (Word(payload) != kStatusRequestDebugCommand || length < kStatusCommandBytes) {
        return request;
    }
    request.kind = StatusRequest::kCommand;
    request.command.uiType = Word(payload + 4);
    request.command.uiRegister = Word(payload + 8);
    request.command.uiValue = Word(payload + 12);
    request.command.uiResult = Word(payload + 16);
    return request;
}
