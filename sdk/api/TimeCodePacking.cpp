/*
 * Converts a time code to and from the single 32-bit value of the exported interface, one byte per
 * field; 10:20:30 frame 5 packs to 0x0A141E05.
 */
#include "api/TimeCodePacking.h"

namespace {

// The cast keeps the two's-complement bits first, so a field of -1 packs as 0xFF and unpacks as
// 255.
std::uint32_t Low8(std::int32_t value) {
    return static_cast<std::uint32_t>(value) & 0xFFu;
}

} // namespace

std::uint32_t PackTimeCode(const TimeCode& timeCode) {
    return Low8(timeCode.nHours) << 24 | Low8(timeCode.nMinutes) << 16 |
           Low8(timeCode.nSeconds) << 8 | Low8(timeCode.nFrames);
}

TimeCode UnpackTimeCode(std::uint32_t uiPacked) {
    TimeCode timeCode{};
    timeCode.nHours = static_cast<std::int32_t>(uiPacked >> 24);
    timeCode.nMinutes = static_cast<std::int32_t>((uiPacked >> 16) & 0xFFu);
    timeCode.nSeconds = static_cast<std::int32_t>((uiPacked >> 8) & 0xFFu);
    timeCode.nFrames = static_cast<std::int32_t>(uiPacked & 0xFFu);
    return timeCode;
}
