// The status block's format and the decoding of a tool's request in it.
//
// Block layout (little-endian): magic 0x1211DBFF at 0, message id (nonzero)
// at 4, payload length at 8, twenty zero bytes at 12; the payload starts at
// offset 31, so its first byte overwrites the header's last one.
#pragma once

#include "Vx7000cast.h"

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kFfmMagic = 0x1211DBFF;
inline constexpr std::size_t kFfmPayloadOffset = 31;
inline constexpr std::uint32_t kFfmBlockSize = 65536;
// The status thread's message buffer; a longer request is not read.
inline constexpr std::uint32_t kFfmMessageBuffer = 4096;
// Kept errors.
inline constexpr std::uint32_t kFfmErrorNoId = 0xE00001FF;
inline constexpr std::uint32_t kFfmErrorNoView = 0xE00002FF;
inline constexpr std::uint32_t kFfmErrorMagic = 0xE00003FF;
inline constexpr std::uint32_t kFfmErrorNoData = 1784;
// Request kind of a debug command, and the bytes it needs: the kind word and
// the four words of the command.
inline constexpr std::uint32_t kStatusRequestDebugCommand = 16;
inline constexpr std::uint32_t kStatusCommandBytes = 20;

// What one status request asks for.
struct StatusRequest {
    enum Kind {
        kNothing, // no block: nothing to read, nothing to answer
        kAnswer,  // answer only (no request, an invalid one, or not a command)
        kCommand, // carry out `command`, then answer
    };
    Kind kind = kNothing;
    stDebugCommand command{};
};

// Decodes the block's present request. The header is copied once and checked
// (magic, nonzero id, length at most the message buffer and within the
// block); a debug command needs its whole 20 bytes. A block that still holds
// the answer last written (pLastAnswer, uiLastAnswerBytes from offset 0) is
// answered again, never carried out. Pure: reads only the given bytes.
StatusRequest DecodeStatusRequest(const std::uint8_t* pBlock, std::size_t blockSize,
                                  const std::uint8_t* pLastAnswer, std::size_t lastAnswerBytes);
