// The packed form of a time code that crosses the exported interface as one
// unsigned 32-bit value: hours << 24 | minutes << 16 | seconds << 8 | frames.
// Packing cuts every field to its low 8 bits, so a field above 255 loses its
// high bits and never spills into its neighbour.
#pragma once

#include <Vx7000cast.h>

#include <cstdint>

std::uint32_t PackTimeCode(const TimeCode& timeCode);
TimeCode UnpackTimeCode(std::uint32_t uiPacked);
