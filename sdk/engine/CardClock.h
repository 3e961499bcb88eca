// The card clock at the boundary between the hardware layer and the engine.
//
// The rule: the hardware layer counts the card clock in raw FPGA ticks of
// 10 us (GetCardTime, GetCardTimeLow; without a card the host's milliseconds
// times 100, ticks too), while its 64-bit video, audio and buffer-time reads
// already give 100-ns units and its frame-time writes take them. Every 64-bit
// time in the engine and across the exported interface is in 100-ns units.
// CardTicksToTime is the one place where ticks become such a time; nothing
// else multiplies ticks. The 32-bit low words (GetCardTimeLow, the direct
// stream operations) stay raw ticks, are never mixed with 100-ns times, and
// wrap after 2^32 ticks (about 11.9 hours).
#pragma once

#include <cstdint>

class CIoCardBoardSupport;

// 100-ns units per card-clock tick.
inline constexpr std::int64_t kCardTickTime = 100;

// Card-clock ticks as a 100-ns time.
constexpr std::int64_t CardTicksToTime(std::uint64_t ullTicks) {
    return static_cast<std::int64_t>(ullTicks) * kCardTickTime;
}

// The card clock as a 100-ns time: the board's GetCardTime, converted.
// 0 when the board cannot read it (the out-value is then untouched). Any thread.
int ReadCardTime(CIoCardBoardSupport* pBoardSupport, std::int64_t* prtTime);
