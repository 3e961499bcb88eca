// Our matting library: the captured picture's source window is scaled into
// the destination window of the output picture, in place. Built once more
// without its entry point for tests of a library that lacks one.
#include "outside/VideoKeying.h"

#include <cstring>
#include <mutex>

namespace {

// Guards g_last between matting calls and StandIn_LastCall.
std::mutex g_lock;
// Matting fills slots 0 to 36; slots 37 to 39 stay zero.
StandInLastCall g_last{};

} // namespace

// Unmangled, exported names, so dlsym finds them as declared in the header.
#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef MASQUER_WITHOUT_ENTRY_POINT
// Left out when MASQUER_WITHOUT_ENTRY_POINT is defined; that build then exports only
// StandIn_LastCall.
STAND_IN_EXPORT int Tarnel_VideoMatting(
    const std::uint8_t* pCaptured, std::uint8_t* pOutput, std::uint32_t w0, std::uint32_t w1,
    std::uint32_t w2, std::uint32_t w3, std::uint32_t w4, std::uint32_t w5, std::uint32_t w6,
    std::uint32_t w7, std::uint32_t w8, std::uint32_t w9, std::uint32_t w10, std::uint32_t w11,
    std::uint32_t w12, std::uint32_t w13, std::uint32_t w14, std::uint32_t w15, std::uint32_t w16,
    std::uint32_t w17, std::uint32_t w18, std::uint32_t w19, std::uint32_t w20, std::uint32_t w21,
    int nEffect, int nDuration, int bTrigger, int nSourceLeft, int nSourceTop, int nSourceWidth,
    int nSourceHeight, int nDestLeft, int nDestTop, int nDestWidth, int nDestHeight,
    int nOutputWidth, int nOutputHeight, int nCapturedWidth, int nCapturedHeight) {
    {
        // Built in argument order, before the lock is taken, so the lock is held only for the
        // copy: the words at 0 to 21, effect 22, duration 23, trigger 24, source window 25 to 28,
        // destination window 29 to 32, output size 33 and 34, captured size 35 and 36. The call is
        // recorded even when it is then rejected.
        const std::uint32_t scalars[37] = {w0,
                                           w1,
                                           w2,
                                           w3,
                                           w4,
                                           w5,
                                           w6,
                                           w7,
                                           w8,
                                           w9,
                                           w10,
                                           w11,
                                           w12,
                                           w13,
                                           w14,
                                           w15,
                                           w16,
                                           w17,
                                           w18,
                                           w19,
                                           w20,
                                           w21,
                                           static_cast<std::uint32_t>(nEffect),
                                           static_cast<std::uint32_t>(nDuration),
                                           static_cast<std::uint32_t>(bTrigger),
                                           static_cast<std::uint32_t>(nSourceLeft),
                                           static_cast<std::uint32_t>(nSourceTop),
                                           static_cast<std::uint32_t>(nSourceWidth),
                                           static_cast<std::uint32_t>(nSourceHeight),
                                           static_cast<std::uint32_t>(nDestLeft),
                                           static_cast<std::uint32_t>(nDestTop),
                                           static_cast<std::uint32_t>(nDestWidth),
                                           static_cast<std::uint32_t>(nDestHeight),
                                           static_cast<std::uint32_t>(nOutputWidth),
                                           static_cast<std::uint32_t>(nOutputHeight),
                                           static_cast<std::uint32_t>(nCapturedWidth),
                                           static_cast<std::uint32_t>(nCapturedHeight)};
        std::lock_guard<std::mutex> lock(g_lock);
        ++g_last.nCalls;
        std::memcpy(g_last.auiScalars, scalars, sizeof(scalars));
    }
    // The source window must lie wholly inside the captured picture; the destination window is not
    // checked here but clipped pixel by pixel below. Rejection returns 0 with the output
    // untouched.
    if (pCaptured == nullptr || pOutput == nullptr || nSourceWidth <= 0 || nSourceHeight <= 0 ||
        nDestWidth <= 0 || nDestHeight <= 0 || nSourceLeft < 0 || nSourceTop < 0 ||
        nSourceLeft + nSourceWidth > nCapturedWidth ||
        nSourceTop + nSourceHeight > nCapturedHeight) {
        return 0;
    }
    for (int y = 0; y < nDestHeight; ++y) {
        const int oy = nDestTop + y;
        // Destination rows outside the output are skipped, so a window that runs off an edge is
        // cut rather than refused.
        if (oy < 0 || oy >= nOutputHeight) {
            continue;
        }
        // Nearest-neighbour row: source top plus floor(y * source height / destination height),
        // computed in long long so the product cannot overflow. With 2 source rows doubled into 4,
        // y of 0 and 1 read row +0, and y of 2 and 3 read row +1.
        const int sy =
            nSourceTop + static_cast<int>(static_cast<long long>(y) * nSourceHeight / nDestHeight);
        for (int x = 0; x < nDestWidth; ++x) {
            const int ox = nDestLeft + x;
            if (ox < 0 || ox >= nOutputWidth) {
                continue;
            }
            // The same mapping for columns.
            const int sx = nSourceLeft +
                           static_cast<int>(static_cast<long long>(x) * nSourceWidth / nDestWidth);
            // Each picture is addressed with its own width as the row length, and 4 bytes move per
            // pixel.
            std::memcpy(pOutput + (static_cast<std::size_t>(oy) * nOutputWidth + ox) * 4,
                        pCaptured + (static_cast<std::size_t>(sy) * nCapturedWidth + sx) * 4, 4);
        }
    }
    // Reports 1 even when every destination pixel was clipped away.
    return 1;
}
#endif

// Returns 0 for a null pointer, otherwise copies the record under the lock.
STAND_IN_EXPORT int StandIn_LastCall(StandInLastCall* pCall) {
    if (pCall == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_lock);
    *pCall = g_last;
    return 1;
}
