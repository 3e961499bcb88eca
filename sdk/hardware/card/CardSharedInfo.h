// The block that every process with a card open shares: the open counts of
// the card across processes. It lives in a named mapping of the paging file,
// is zero-filled by the process that creates it, and is read and written only
// while the card mutex is held.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kCardSharedInfoSize = 4096;

struct stCardSharedInfo {
    std::uint32_t uiOpenCount; // opens of the card across processes
    std::uint32_t auiReserved0[9];
    std::uint32_t uiPlaybackUsers; // processes with the card open in mode 0 or 1
    std::uint32_t uiCgUsers;       // processes with the card open in mode 0 or 2
    std::uint8_t aucReserved1[kCardSharedInfoSize - 48];
};

static_assert(offsetof(stCardSharedInfo, uiOpenCount) == 0);
static_assert(offsetof(stCardSharedInfo, uiPlaybackUsers) == 40);
static_assert(offsetof(stCardSharedInfo, uiCgUsers) == 44);
static_assert(sizeof(stCardSharedInfo) == kCardSharedInfoSize);
