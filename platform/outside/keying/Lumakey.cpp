// Our keying library: captured pixels brighter than black are laid over the
// output picture; black ones let the output show through.
#include "outside/VideoKeying.h"

#include <cstring>
#include <mutex>

namespace {

// Guards g_last, which every keying call writes and StandIn_LastCall reads, so a reader on another
// thread always gets one whole call's record.
std::mutex g_lock;
// Zero until the first call; keying fills slots 0 to 16 and leaves slots 17 to 39 at zero.
StandInLastCall g_last{};

// A little above the black of a converted studio-range picture.
constexpr int kBlackThreshold = 8;

} // namespace

// extern "C" keeps the names unmangled so dlsym finds them by their plain names; default
// visibility exports them even from a library built with hidden visibility.
#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

// Does nothing and reports success with 1.
STAND_IN_EXPORT int Tarnel_VideoKeyingInit() {
    return 1;
}

STAND_IN_EXPORT int Tarnel_VideoKeyingRelease() {
    return 1;
}

STAND_IN_EXPORT int Tarnel_VideoKeying(const std::uint8_t* pCaptured, const std::uint8_t* pOutput,
                                       std::uint8_t* pResult, int nReserved, float f0, float f1,
                                       float f2, float f3, float f4, float f5, float f6, float f7,
                                       float f8, float f9, float f10, float f11, float f12,
                                       float f13, int nCapturedWidth, int nCapturedHeight) {
    {
        // The record is taken before the arguments are checked, so a call that is then rejected is
        // still counted and recorded.
        std::lock_guard<std::mutex> lock(g_lock);
        ++g_last.nCalls;
        g_last.auiScalars[0] = static_cast<std::uint32_t>(nReserved);
        const float params[14] = {f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13};
        // Copies the floats' bits, not converted values: 14.0F comes back as the bit pattern a
        // test reads back as a float.
        std::memcpy(&g_last.auiScalars[1], params, sizeof(params));
        g_last.auiScalars[15] = static_cast<std::uint32_t>(nCapturedWidth);
        g_last.auiScalars[16] = static_cast<std::uint32_t>(nCapturedHeight);
    }
    // Rejected calls return 0 without writing the result picture.
    if (pCaptured == nullptr || pOutput == nullptr || pResult == nullptr || nCapturedWidth <= 0 ||
        nCapturedHeight <= 0) {
        return 0;
    }
    // Counted in size_t so a large width times height cannot overflow int.
    const std::size_t pixels = static_cast<std::size_t>(nCapturedWidth) * nCapturedHeight;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* c = pCaptured + i * 4;
        // Only B, G and R are tested and alpha is ignored: 05 05 05 is not above 8 and shows the
        // output, while 00 00 FF is kept.
        const bool bright =
            c[0] > kBlackThreshold || c[1] > kBlackThreshold || c[2] > kBlackThreshold;
        std::memcpy(pResult + i * 4, bright ? c : pOutput + i * 4, 4);
    }
    return 1;
}

// Returns 0 for a null pointer; otherwise copies the record under the lock and returns 1.
STAND_IN_EXPORT int StandIn_LastCall(StandInLastCall* pCall) {
    if (pCall == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_lock);
    *pCall = g_last;
    return 1;
}
