// SSE2 row of the three-line filter: PAVGB is exactly (a + b + 1) >> 1.
// Compiled with -msse2.
#include "frameops/DeinterlaceKernels.h"

#include <emmintrin.h>

// Each step takes 16 unaligned bytes of each line and averages above with below, then that with
// line, as the generic row does.
void DeinterlaceRowSse2(std::uint8_t* destination, const std::uint8_t* above,
                        const std::uint8_t* line, const std::uint8_t* below, int bytes) {
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i),
                         _mm_avg_epu8(_mm_avg_epu8(a, c), b));
    }
    // The last 0 to 15 bytes go to the generic row: for 40 bytes, two steps cover 32 and it does
    // 8.
    if (i < bytes) {
        DeinterlaceRowGeneric(destination + i, above + i, line + i, below + i, bytes - i);
    }
}
