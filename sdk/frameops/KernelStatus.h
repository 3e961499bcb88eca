// Status and interpolation codes shared by every picture kernel and by the
// aligned-memory services. The frame operations turn any status other than
// KernelOk into their 0 result.
#pragma once

enum KernelStatus : int {
    KernelOk = 0,
    // A size, count, width or height is zero or negative, odd where pixel
    // pairs are required, or too small.
    KernelSizeError = -6,
    // A required pointer is null.
    KernelNullPointer = -8,
    // The heap refused a work array; nothing was written.
    KernelNoMemory = -9,
    // The interpolation code is not one the kernel accepts.
    KernelInterpolationError = -22,
    // A resize factor is zero or negative (4:2:2 kernel: also supersampling
    // asked with a factor above 1).
    KernelFactorError = -23,
    // The scaled region rounds to fewer destination pixels or lines than the
    // kernel needs.
    KernelEmptyResult = -201,
    // The region's origin lies at or beyond the source width or height;
    // positive on purpose: nothing was done, but nothing was wrong either.
    KernelRegionOutside = 29,
};

// The last argument of the resize kernels.
enum Interpolation : int {
    InterpolationNearest = 1,
    InterpolationLinear = 2, // the only code the system itself requests
    InterpolationCubic = 4,
    InterpolationSupersample = 8, // reductions only
    InterpolationLanczos = 16,    // multi-channel kernel only
};
