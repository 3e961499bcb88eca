// Test data for DMA: a pattern that differs at every byte and a checksum.
#pragma once

#include <cstdint>
#include <vector>

namespace pcitest {

inline void FillPattern(std::vector<std::uint8_t>& buffer, unsigned seed) {
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : buffer) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
}

inline std::uint64_t Checksum(const std::vector<std::uint8_t>& buffer) {
    std::uint64_t h = 1469598103934665603ull;
    for (auto b : buffer) {
        h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

} // namespace pcitest
