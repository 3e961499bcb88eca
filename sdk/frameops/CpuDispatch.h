// Processor class and the kernel tables it selects from.
//
// The four picture kernels (ResizeYuy2Image, ResizeBgraImage,
// ConvertYuy2ToBgraImage, ConvertBgraToYuy2Image) each come in one variant per
// processor class. Entry 0 of a table is the plain form that defines the
// results; entries 1 to 4 compute the same thing with the instructions of
// their class. InitCpuDispatch works out the class of the running processor
// and stores it process-wide; every entry point then jumps through its table
// with the arguments untouched.
#pragma once

#include "frameops/KernelStatus.h"

#include <array>
#include <cstdint>

// Processor classes: the instruction-set level a kernel variant may use.
enum CpuClass : int {
    CpuClassGeneric = 0, // plain integer and floating-point code
    CpuClassSse = 1,
    CpuClassSse2 = 2,
    CpuClassSse3 = 3,
    CpuClassSsse3 = 4,
};
inline constexpr int kCpuClassCount = 5;

// What GetCpuFeatures reports. Flags are 0 or 1; every field is 32 bits.
struct CpuFeatures {
    std::int32_t iFamily;         // leaf 1 EAX bits 8-11
    std::int32_t iStepping;       // leaf 1 EAX bits 0-3
    std::int32_t iModel;          // leaf 1 EAX bits 4-7
    std::int32_t iProcessorType;  // always 0
    std::uint32_t uFeatureWord;   // leaf 1 EDX
    std::uint32_t uCacheEax;      // leaf 2 EAX (cache descriptors)
    std::uint32_t uCacheEdx;      // leaf 2 EDX (cache descriptors)
    std::int32_t bMmx;            // leaf 1 EDX bit 23
    std::int32_t bSse;            // leaf 1 EDX bit 25
    std::int32_t bSse2;           // leaf 1 EDX bit 26
    std::int32_t bMultiThreading; // leaf 1 EDX bit 28 and more than one logical processor
    std::int32_t bSse3;           // leaf 1 ECX bit 0
    std::int32_t bEm64t;          // leaf 0x80000001 EDX bit 29
    std::int32_t bSsse3;          // leaf 1 ECX bit 9
    std::int32_t iCores;          // leaf 4 EAX bits 26-31 plus 1, else 1
};

// The raw CPUID answers the decisions are taken from. Kept apart from the
// instruction so the decisions can be checked against any processor.
struct CpuidSnapshot {
    std::int32_t bCpuidSupported; // the ID flag of EFLAGS can be toggled
    std::uint32_t uMaxLeaf;       // leaf 0 EAX
    char szVendor[13];            // leaf 0 EBX, EDX, ECX, NUL-terminated
    std::uint32_t uLeaf1[4];      // EAX, EBX, ECX, EDX
    std::uint32_t uLeaf2Eax;
    std::uint32_t uLeaf2Edx;
    std::uint32_t uLeaf4Eax;        // sub-leaf 0; 0 when leaf 4 is absent
    std::uint32_t uMaxExtendedLeaf; // leaf 0x80000000 EAX
    std::uint32_t uExtended1Edx;    // leaf 0x80000001 EDX; 0 when absent
    std::uint32_t uLeaf7Ebx;        // leaf 7 sub-leaf 0 EBX; 0 when leaf 7 is absent
    std::uint32_t uXcr0;            // XCR0 bits 0-31 (XGETBV 0); 0 without OSXSAVE
};

// Executes CPUID on this processor. Without CPUID everything but the flag is 0.
CpuidSnapshot ReadCpuidSnapshot();

// Pure decisions, exposed so they can be checked as a table.
CpuFeatures DecodeCpuFeatures(const CpuidSnapshot& snapshot);
int DecodeCoreCount(const CpuidSnapshot& snapshot);
int DecideCpuType(int bCpuidSupported, int bGenuineIntel, const CpuFeatures& features, int iCores);
int CpuClassOfType(int iCpuType);

// 1 when the processor runs AVX2 code: leaf 7 reports AVX2 (EBX bit 5), and
// the operating system has enabled the YMM state (leaf 1 ECX bit 27, OSXSAVE,
// and XCR0 bits 1 and 2, SSE and AVX state); else 0.
int DecodeAvx2(const CpuidSnapshot& snapshot);

// Whether a class runs its AVX2 forms: class 4 alone, when the processor runs
// AVX2 code. The class numbers and their decision stay as they are; AVX2 is a
// choice inside class 4's table entries.
bool UsesAvx2Forms(int iClass, int bAvx2);

// DecodeAvx2 of this processor, asked once. Any thread.
int Avx2FormsAvailable();

// Works out the processor class and stores it for every thread (all threads
// store the same value). Returns 0 when CPUID works and the vendor is
// GenuineIntel, else 20; no caller needs the result. Any thread.
int InitCpuDispatch();

// The stored class, 0 until the first InitCpuDispatch. Any thread.
int CurrentCpuClass();

// The processor type code the class is derived from; 0 without CPUID. Any thread.
int GetCpuType();

// Fills *features from CPUID (all zero without CPUID). Null is ignored. Any thread.
void GetCpuFeatures(CpuFeatures* features);

// 1 when the ID flag (bit 21) of EFLAGS can be toggled, else 0.
int IsCpuidSupported();

// Cores per package from CPUID leaf 4; 1 without CPUID or leaf 4.
int GetCoreCount();

// 1 when the CPUID vendor string is "GenuineIntel", else 0.
int IsGenuineIntel();

// One kernel's variants, indexed by processor class. Tables are constant and
// built at compile time, so they are usable before main and from any thread.
template <class Fn> struct KernelTable {
    std::array<Fn, kCpuClassCount> variants;

    // The variant of the current class.
    Fn Current() const { return variants[static_cast<unsigned>(CurrentCpuClass())]; }
};

// A picture region by origin and size. For the 4:2:2 resize, x counts pixel
// pairs when addressing (the region starts 4 * x bytes into a row).
struct ImageRegion {
    int x;
    int y;
    int width;
    int height;
};

// Signatures of the four dispatched kernels; the entries below jump through
// the tables with exactly these arguments.
using ResizeYuy2ImageFn = int (*)(const std::uint8_t* pSource, int iSourceWidth, int iSourceHeight,
                                  int iSourceStep, ImageRegion region, std::uint8_t* pDestination,
                                  int iDestinationStep, int iDestinationWidth,
                                  int iDestinationHeight, double dXFactor, double dYFactor,
                                  int iInterpolation);
using ResizeBgraImageFn = int (*)(const std::uint8_t* pSource, int iSourceWidth, int iSourceHeight,
                                  int iSourceStep, int iRegionX, int iRegionY, int iRegionWidth,
                                  int iRegionHeight, std::uint8_t* pDestination,
                                  int iDestinationStep, int iDestinationWidth,
                                  int iDestinationHeight, double dXFactor, double dYFactor,
                                  int iInterpolation);
using ConvertYuy2ToBgraFn = int (*)(const std::uint8_t* pSource, int iSourceStride,
                                    std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                                    int iHeight, int iAlpha);
using ConvertBgraToYuy2Fn = int (*)(const std::uint8_t* pSource, int iSourceStride,
                                    std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                                    int iHeight);

// The kernel tables. Each is defined beside its kernels: the resize tables
// with the resize kernels, the conversion tables with the conversions.
extern const KernelTable<ResizeYuy2ImageFn> g_ResizeYuy2ImageKernels;
extern const KernelTable<ResizeBgraImageFn> g_ResizeBgraImageKernels;
extern const KernelTable<ConvertYuy2ToBgraFn> g_ConvertYuy2ToBgraKernels;
extern const KernelTable<ConvertBgraToYuy2Fn> g_ConvertBgraToYuy2Kernels;

// The dispatched entries: each runs the variant of the current class and
// returns its KernelStatus. Arguments and contracts are those of the kernels.
int ResizeYuy2Image(const std::uint8_t* pSource, int iSourceWidth, int iSourceHeight,
                    int iSourceStep, ImageRegion region, std::uint8_t* pDestination,
                    int iDestinationStep, int iDestinationWidth, int iDestinationHeight,
                    double dXFactor, double dYFactor, int iInterpolation);
int ResizeBgraImage(const std::uint8_t* pSource, int iSourceWidth, int iSourceHeight,
                    int iSourceStep, int iRegionX, int iRegionY, int iRegionWidth,
                    int iRegionHeight, std::uint8_t* pDestination, int iDestinationStep,
                    int iDestinationWidth, int iDestinationHeight, double dXFactor, double dYFactor,
                    int iInterpolation);
int ConvertYuy2ToBgraImage(const std::uint8_t* pSource, int iSourceStride,
                           std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                           int iHeight, int iAlpha);
int ConvertBgraToYuy2Image(const std::uint8_t* pSource, int iSourceStride,
                           std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                           int iHeight);
