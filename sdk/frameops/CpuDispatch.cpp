/*
 * Reads CPUID into a plain snapshot, decodes feature flags from it, derives a processor type code
 * and maps that code to a kernel class. The decoding and decision functions take the snapshot as
 * an argument and never execute CPUID themselves, so any processor's answers can be fed through
 * them. InitCpuDispatch runs the whole chain once, caches it in a function-local static and
 * publishes the class in g_iCpuClass, which CurrentCpuClass reads and which stays CpuClassGeneric
 * until that first call. The AVX2 check is a separate chain with its own cached result.
 */
#include "frameops/CpuDispatch.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define VX_HAVE_CPUID 1
#else
#define VX_HAVE_CPUID 0
#endif

namespace {

// The one piece of process-wide state of the picture kernels. Every thread
// computes the same value, so a relaxed store is enough: a reader sees either
// the old class or the new one, and both are safe on this processor.
std::atomic<int> g_iCpuClass{CpuClassGeneric};

constexpr char kGenuineIntel[] = "GenuineIntel";

// Returns the chosen bit as 0 or 1, e.g. Bit(0x04000000, 26) is 1.
int Bit(std::uint32_t word, int bit) {
    return static_cast<int>((word >> bit) & 1U);
}

// The CPUID flag is tested first, so a snapshot taken without CPUID never counts as Intel.
int IsIntelVendor(const CpuidSnapshot& s) {
    return (s.bCpuidSupported && std::strcmp(s.szVendor, kGenuineIntel) == 0) ? 1 : 0;
}

} // namespace

// Flips the ID bit of EFLAGS, reads it back and restores the original flags; support means the bit
// actually changed. Without the x86 intrinsics the answer is always 0.
int IsCpuidSupported() {
#if VX_HAVE_CPUID
    constexpr unsigned long long kIdFlag = 1ULL << 21;
    const unsigned long long original = __readeflags();
    __writeeflags(original ^ kIdFlag);
    const unsigned long long toggled = __readeflags();
    __writeeflags(original);
    return ((original ^ toggled) & kIdFlag) ? 1 : 0;
#else
    return 0;
#endif
}

CpuidSnapshot ReadCpuidSnapshot() {
    // Value-initialised so every leaf that is not read stays 0, which the decoders rely on.
    CpuidSnapshot s{};
    s.bCpuidSupported = IsCpuidSupported();
#if VX_HAVE_CPUID
    if (!s.bCpuidSupported) {
        return s;
    }
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(0, a, b, c, d);
    s.uMaxLeaf = a;
    // CPUID returns the vendor text in EBX, EDX, ECX order, twelve bytes, and the terminator goes
    // at index 12.
    std::memcpy(s.szVendor + 0, &b, 4);
    std::memcpy(s.szVendor + 4, &d, 4);
    std::memcpy(s.szVendor + 8, &c, 4);
    s.szVendor[12] = '\0';
    // Each standard leaf is read only when leaf 0 reports it exists.
    if (s.uMaxLeaf >= 1) {
        __cpuid(1, a, b, c, d);
        s.uLeaf1[0] = a;
        s.uLeaf1[1] = b;
        s.uLeaf1[2] = c;
        s.uLeaf1[3] = d;
    }
    if (s.uMaxLeaf >= 2) {
        __cpuid(2, a, b, c, d);
        s.uLeaf2Eax = a;
        s.uLeaf2Edx = d;
    }
    if (s.uMaxLeaf >= 4) {
        __cpuid_count(4, 0, a, b, c, d);
        s.uLeaf4Eax = a;
    }
    if (s.uMaxLeaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        s.uLeaf7Ebx = b;
    }
    // XGETBV faults unless the operating system has set OSXSAVE.
    if ((s.uLeaf1[2] >> 27) & 1U) {
        unsigned lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        s.uXcr0 = lo;
    }
    // The extended maximum is read unconditionally, and leaf 0x80000001 is read only when that
    // maximum reaches it.
    __cpuid(0x80000000U, a, b, c, d);
    s.uMaxExtendedLeaf = a;
    if (s.uMaxExtendedLeaf >= 0x80000001U) {
        __cpuid(0x80000001U, a, b, c, d);
        s.uExtended1Edx = d;
    }
#endif
    return s;
}

int DecodeCoreCount(const CpuidSnapshot& s) {
    if (!s.bCpuidSupported || s.uMaxLeaf < 4) {
        return 1;
    }
    // EAX bits 26-31 plus one, e.g. 0x1C000000 >> 26 is 7, giving 8 cores.
    return static_cast<int>(s.uLeaf4Eax >> 26) + 1;
}

// Without CPUID everything is 0 except iCores, which is 1. Family, model and stepping are the
// 4-bit fields alone.
CpuFeatures DecodeCpuFeatures(const CpuidSnapshot& s) {
    CpuFeatures f{};
    if (!s.bCpuidSupported) {
        f.iCores = 1;
        return f;
    }
    const std::uint32_t eax = s.uLeaf1[0];
    const std::uint32_t ebx = s.uLeaf1[1];
    const std::uint32_t ecx = s.uLeaf1[2];
    const std::uint32_t edx = s.uLeaf1[3];
    f.iFamily = static_cast<std::int32_t>((eax >> 8) & 0xF);
    f.iStepping = static_cast<std::int32_t>(eax & 0xF);
    f.iModel = static_cast<std::int32_t>((eax >> 4) & 0xF);
    f.iProcessorType = 0;
    f.uFeatureWord = edx;
    f.uCacheEax = s.uLeaf2Eax;
    f.uCacheEdx = s.uLeaf2Edx;
    f.bMmx = Bit(edx, 23);
    f.bSse = Bit(edx, 25);
    f.bSse2 = Bit(edx, 26);
    // Needs both the EDX bit and a logical processor count above 1 in EBX bits 16-23.
    f.bMultiThreading = (Bit(edx, 28) && ((ebx >> 16) & 0xFF) > 1) ? 1 : 0;
    f.bSse3 = Bit(ecx, 0);
    f.bEm64t = s.uMaxExtendedLeaf >= 0x80000001U ? Bit(s.uExtended1Edx, 29) : 0;
    f.bSsse3 = Bit(ecx, 9);
    f.iCores = DecodeCoreCount(s);
    return f;
}

// Intel families 5, 6, 7 and 15 get family-specific codes. Other Intel families and every other
// vendor fall through to the feature ladder below, tested from SSSE3 downwards. For example, a
// non-Intel processor with SSE3 but not SSSE3 gives 66.
int DecideCpuType(int bCpuidSupported, int bGenuineIntel, const CpuFeatures& f, int iCores) {
    if (!bCpuidSupported) {
        return 0;
    }
    if (bGenuineIntel) {
        switch (f.iFamily) {
        case 5:
            return f.bMmx ? 2 : 1;
        case 6:
            if (f.bSse2) {
                if (f.bSsse3) {
                    return iCores > 2 ? 34 : 33;
                }
                if (!f.bSse3) {
                    return 9;
                }
                return iCores > 1 ? 11 : 10;
            }
            return f.bSse ? 5 : (f.bMmx ? 4 : 3);
        case 7:
            return 16;
        case 15:
            if (!f.bSse2) {
                return 17;
            }
            if (f.bSse3) {
                if (!f.bEm64t) {
                    return 8;
                }
                if (!f.bSsse3) {
                    return 32;
                }
                return iCores > 2 ? 34 : 33;
            }
            if (f.bSsse3) {
                return 67;
            }
            return f.bMultiThreading ? 7 : 6;
        default:
            break; // other Intel families are judged by their features alone
        }
    }
    if (f.bSsse3) {
        return 67;
    }
    if (f.bSse3) {
        return 66;
    }
    if (f.bSse2) {
        return 65;
    }
    if (f.bSse) {
        return 64;
    }
    if (f.bEm64t) {
        return 68;
    }
    return 0;
}

// Codes not listed here, such as 0 to 4 and 68, fall to CpuClassGeneric. For example, 66 maps to
// CpuClassSse3.
int CpuClassOfType(int iCpuType) {
    switch (iCpuType) {
    case 5:
    case 16:
    case 17:
    case 64:
        return CpuClassSse;
    case 6:
    case 7:
    case 9:
    case 65:
        return CpuClassSse2;
    case 8:
    case 10:
    case 11:
    case 32:
    case 66:
        return CpuClassSse3;
    case 33:
    case 34:
    case 35:
    case 67:
        return CpuClassSsse3;
    default:
        return CpuClassGeneric;
    }
}

// Executes CPUID again on every call; nothing here is cached.
int GetCpuType() {
    const CpuidSnapshot s = ReadCpuidSnapshot();
    const CpuFeatures f = DecodeCpuFeatures(s);
    return DecideCpuType(s.bCpuidSupported, IsIntelVendor(s), f, f.iCores);
}

void GetCpuFeatures(CpuFeatures* features) {
    if (features != nullptr) {
        *features = DecodeCpuFeatures(ReadCpuidSnapshot());
    }
}

int GetCoreCount() {
    return DecodeCoreCount(ReadCpuidSnapshot());
}

int IsGenuineIntel() {
    return IsIntelVendor(ReadCpuidSnapshot());
}

int InitCpuDispatch() {
    // The frame operations call this before every kernel, so the processor is
    // asked once and the answer kept: CPUID can cost microseconds under a
    // hypervisor, and the processor does not change while we run.
    struct Decision {
        int iClass;
        int iResult;
    };
    // A function-local static is initialised once, thread-safely, so the lambda runs on the first
    // call only. Later calls store the same class again.
    static const Decision decision = [] {
        const CpuidSnapshot s = ReadCpuidSnapshot();
        const CpuFeatures f = DecodeCpuFeatures(s);
        const int intel = IsIntelVendor(s);
        return Decision{CpuClassOfType(DecideCpuType(s.bCpuidSupported, intel, f, f.iCores)),
                        (s.bCpuidSupported && intel) ? 0 : 20};
    }();
    g_iCpuClass.store(decision.iClass, std::memory_order_relaxed);
    // 0 only when CPUID works and the vendor matches, otherwise 20.
    return decision.iResult;
}

int CurrentCpuClass() {
    return g_iCpuClass.load(std::memory_order_relaxed);
}

// Needs leaf 7, the AVX2 bit, OSXSAVE and both XCR0 bits 1 and 2. For example, XCR0 0x7 & 0x6 is 6
// and passes, while 0x3 & 0x6 is 2 and fails.
int DecodeAvx2(const CpuidSnapshot& s) {
    if (!s.bCpuidSupported || s.uMaxLeaf < 7) {
        return 0;
    }
    constexpr std::uint32_t kYmmState = 0x6; // XCR0: SSE and AVX state enabled
    const bool avx2 = Bit(s.uLeaf7Ebx, 5) != 0;
    const bool osxsave = Bit(s.uLeaf1[2], 27) != 0;
    return (avx2 && osxsave && (s.uXcr0 & kYmmState) == kYmmState) ? 1 : 0;
}

bool UsesAvx2Forms(int iClass, int bAvx2) {
    return iClass == CpuClassSsse3 && bAvx2 != 0;
}

int Avx2FormsAvailable() {
    // Cached on first use, independently of InitCpuDispatch and the stored class.
    static const int available = DecodeAvx2(ReadCpuidSnapshot());
    return available;
}
