// The drivers of each processor class. Every class has every driver; the
// vector classes replace the hot 8-bit drivers for four-byte pixels.
#include "frameops/resize/ResizeRowKernels.h"

#include "frameops/KernelStatus.h"
#include "frameops/resize/SuperSample.h"

namespace {

// Every slot is filled, in the order of the position list in ResizeRowKernels.h, so
// HasResizeRowKernel is true for all 33 positions of this set and of every set derived from it;
// superSample is the plain area-averaging entry.
constexpr ResizeRowKernels kPlainDrivers{
    {&NearestRow8uP3, &NearestRow16uP3, &NearestRow32fP3, &NearestRow8uC1, &NearestRow16uC1,
     &NearestRow32fC1, &NearestRow8uC4, &NearestRow16uC4, &NearestRow32fC4},
    {&LinearRow8uPn, &LinearRow16uPn, &LinearRow32fPn, &LinearRow8uC1, &LinearRow16uC1,
     &LinearRow32fC1},
    {&CubicRow8uPn, &CubicRow16uPn, &CubicRow32fPn, &CubicRow8uC1, &CubicRow16uC1, &CubicRow32fC1},
    {&LanczosRow8uPn, &LanczosRow16uPn, &LanczosRow32fPn, &LanczosRow8uC1, &LanczosRow16uC1,
     &LanczosRow32fC1},
    {&LanczosRowNoEdge8uPn, &LanczosRowNoEdge16uPn, &LanczosRowNoEdge32fPn, &LanczosRowNoEdge8uC1,
     &LanczosRowNoEdge16uC1, &LanczosRowNoEdge32fC1},
    &SuperSampleImageCore,
};

// Classes 2 and 3 run the 8-bit linear driver with SSE2 passes (SSE3 adds
// nothing it uses), class 4 with SSSE3 passes; every other driver is the
// plain one.
constexpr ResizeRowKernels WithLinear8u(LinearRowFn pfnDriver) {
    // The set is copied whole and only linear[0] is replaced, which is position 9 (linear, 8-bit,
    // three or four channels); every other slot keeps the plain driver.
    ResizeRowKernels k = kPlainDrivers;
    k.linear[0] = pfnDriver;
    return k;
}

#if defined(__x86_64__) || defined(__i386__)
constexpr ResizeRowKernels kSse2Drivers = WithLinear8u(&LinearRow8uPnSse2);
constexpr ResizeRowKernels kSsse3Drivers = WithLinear8u(&LinearRow8uPnSsse3);
// On top of the AVX2 linear driver, the 8-bit cubic and Lanczos drivers for three or four channels
// (positions 15 and 21) and the area-averaging path are replaced; the one-channel, 16-bit and
// float slots stay plain.
constexpr ResizeRowKernels MakeAvx2Drivers() {
    ResizeRowKernels k = WithLinear8u(&LinearRow8uPnAvx2);
    k.cubic[0] = &CubicRow8uPnAvx2;
    k.lanczos[0] = &LanczosRow8uPnAvx2;
    k.superSample = &SuperSampleImageCoreAvx2;
    return k;
}
constexpr ResizeRowKernels kAvx2Drivers = MakeAvx2Drivers();
#else
// Without x86 every class, including the AVX2 set, runs the plain drivers.
constexpr ResizeRowKernels kSse2Drivers = kPlainDrivers;
constexpr ResizeRowKernels kSsse3Drivers = kPlainDrivers;
constexpr ResizeRowKernels kAvx2Drivers = kSsse3Drivers;
#endif

} // namespace

// Indexed by class: classes 0 and 1 plain, 2 and 3 SSE2, 4 SSSE3.
constinit const ResizeRowKernels g_pfnResizeRowKernels[kCpuClassCount] = {
    kPlainDrivers, kPlainDrivers, kSse2Drivers, kSse2Drivers, kSsse3Drivers,
};

constinit const ResizeRowKernels g_ResizeRowKernelsAvx2 = kAvx2Drivers;

const ResizeRowKernels& ResizeRowKernelsOfClass(int iClass) {
    // The AVX2 set wins whenever UsesAvx2Forms reports true for this class and processor;
    // otherwise iClass indexes the table directly, so it must lie in 0 to kCpuClassCount - 1.
    if (UsesAvx2Forms(iClass, Avx2FormsAvailable())) {
        return g_ResizeRowKernelsAvx2;
    }
    return g_pfnResizeRowKernels[iClass];
}

// Depth is added last, so each group spans three positions: nearest with 4 channels and float
// gives 6 + 2 = 8, and linear with one channel and 8-bit gives 12. Three and four channels share
// the linear, cubic and Lanczos positions. The positions 27 to 32 without edges are never
// returned.
int ResizeRowPosition(int iInterpolation, int iDepth, int iChannels) {
    if (iDepth < ResizeDepth8u || iDepth > ResizeDepth32f ||
        (iChannels != 1 && iChannels != 3 && iChannels != 4)) {
        return -1;
    }
    const bool bOne = iChannels == 1;
    switch (iInterpolation) {
    case InterpolationNearest:
        return (bOne ? 3 : iChannels == 4 ? 6 : 0) + iDepth;
    case InterpolationLinear:
        return (bOne ? 12 : 9) + iDepth;
    case InterpolationCubic:
        return (bOne ? 18 : 15) + iDepth;
    case InterpolationLanczos:
        return (bOne ? 24 : 21) + iDepth;
    default:
        return -1;
    }
}

// The ranges 0-8, 9-14, 15-20, 21-26 and 27-32 map onto the five arrays with the range start
// subtracted; anything outside 0 to 32 is reported as absent.
bool HasResizeRowKernel(const ResizeRowKernels& kernels, int iPosition) {
    if (iPosition < 0 || iPosition >= kResizeRowKernelPositions) {
        return false;
    }
    if (iPosition < 9) {
        return kernels.nearest[iPosition] != nullptr;
    }
    if (iPosition < 15) {
        return kernels.linear[iPosition - 9] != nullptr;
    }
    if (iPosition < 21) {
        return kernels.cubic[iPosition - 15] != nullptr;
    }
    if (iPosition < 27) {
        return kernels.lanczos[iPosition - 21] != nullptr;
    }
    return kernels.lanczosNoEdge[iPosition - 27] != nullptr;
}
