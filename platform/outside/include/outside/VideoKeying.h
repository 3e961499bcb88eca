// The entry points of the keying library (libLumakey.so) and the matting
// library (libMasquer.so) that the engine loads at run time, as the engine
// and the libraries agree on them. Pictures are 32-bit B, G, R, A with rows
// of the picture's width.
#pragma once

#include <cstdint>

extern "C" {

// Not called by the engine; required to be present.
using PFN_Tarnel_VideoKeyingInit = int (*)();
using PFN_Tarnel_VideoKeyingRelease = int (*)();

// Lays the captured picture over the output picture into the result picture,
// all of the captured picture's size. The fourth argument is 0; then the 14
// keying parameters.
using PFN_Tarnel_VideoKeying = int (*)(const std::uint8_t* pCaptured, const std::uint8_t* pOutput,
                                       std::uint8_t* pResult, int nReserved, float f0, float f1,
                                       float f2, float f3, float f4, float f5, float f6, float f7,
                                       float f8, float f9, float f10, float f11, float f12,
                                       float f13, int nCapturedWidth, int nCapturedHeight);

// Works the captured picture into the output picture in place: the 22
// parameter words, the transition effect, duration and trigger, the captured
// source and destination windows (left, top, width, height), the output size
// and the captured picture's size.
using PFN_Tarnel_VideoMatting = int (*)(
    const std::uint8_t* pCaptured, std::uint8_t* pOutput, std::uint32_t w0, std::uint32_t w1,
    std::uint32_t w2, std::uint32_t w3, std::uint32_t w4, std::uint32_t w5, std::uint32_t w6,
    std::uint32_t w7, std::uint32_t w8, std::uint32_t w9, std::uint32_t w10, std::uint32_t w11,
    std::uint32_t w12, std::uint32_t w13, std::uint32_t w14, std::uint32_t w15, std::uint32_t w16,
    std::uint32_t w17, std::uint32_t w18, std::uint32_t w19, std::uint32_t w20, std::uint32_t w21,
    int nEffect, int nDuration, int bTrigger, int nSourceLeft, int nSourceTop, int nSourceWidth,
    int nSourceHeight, int nDestLeft, int nDestTop, int nDestWidth, int nDestHeight,
    int nOutputWidth, int nOutputHeight, int nCapturedWidth, int nCapturedHeight);

// What our stand-ins remember of their last call, for tests: the number of
// calls and the scalar arguments in order (keying: the reserved word, the 14
// parameters as their bits, the captured size; matting: the 37 words after
// the two pictures).
struct StandInLastCall {
    int nCalls;
    std::uint32_t auiScalars[40];
};
using PFN_StandIn_LastCall = int (*)(StandInLastCall* pCall);
}
