// The row kernel of DeinterlaceAverage, chosen by processor class. Internal
// to the frame operations.
#pragma once

#include "frameops/CpuDispatch.h"

#include <cstdint>

// destination[i] = avg(avg(above[i], below[i]), line[i]) for i < bytes, with
// avg(a, b) = (a + b + 1) >> 1. Any alignment.
using DeinterlaceRowFn = void (*)(std::uint8_t* destination, const std::uint8_t* above,
                                  const std::uint8_t* line, const std::uint8_t* below, int bytes);

extern const KernelTable<DeinterlaceRowFn> g_DeinterlaceRowKernels;

void DeinterlaceRowGeneric(std::uint8_t* destination, const std::uint8_t* above,
                           const std::uint8_t* line, const std::uint8_t* below, int bytes);

#if defined(__x86_64__) || defined(__i386__)
void DeinterlaceRowSse2(std::uint8_t* destination, const std::uint8_t* above,
                        const std::uint8_t* line, const std::uint8_t* below, int bytes);
#endif
