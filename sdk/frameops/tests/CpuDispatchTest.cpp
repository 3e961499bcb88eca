/*
 * Tests the processor dispatch layer: a CPUID snapshot is decoded into a CpuFeatures record,
 * DecideCpuType turns the cpuid and intel flags, the features and the core count into a type code,
 * and CpuClassOfType folds each type code into one of kCpuClassCount classes. Most tests build
 * snapshots and records by hand, so the decoding and the decisions are checked without depending
 * on the host processor. Only two tests call InitCpuDispatch. They compare the class it selects
 * with the compiler's own runtime CPU checks, and check that a KernelTable runs the entry whose
 * index equals CurrentCpuClass. The last test checks the AVX2 decode and when the AVX2 forms are
 * allowed.
 */
#include "frameops/CpuDispatch.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One row of the decision table. The flags go straight to DecideCpuType, the feature bits are
// copied into a CpuFeatures record, and type and cpuClass are the expected results. Every feature
// value in the table is 0 or 1.
struct CpuCase {
    const char* name;
    int cpuid;
    int intel;
    int family;
    int mmx, sse, sse2, sse3, ssse3, em64t, multiThreading;
    // Used both as the record's iCores and as DecideCpuType's separate core argument, so in these
    // cases the two always agree.
    int cores;
    int type;
    int cpuClass;
};

// Each row is a processor by vendor, features and cores, and the type and
// class it must get.
const CpuCase kCpuCases[] = {
    // name                           cpuid intel fam mmx sse sse2 sse3 ssse3 em64 mt cores type
    // class
    {"no cpuid", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    {"intel 5 plain", 1, 1, 5, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
    {"intel 5 mmx", 1, 1, 5, 1, 0, 0, 0, 0, 0, 0, 1, 2, 0},
    {"intel 6 plain", 1, 1, 6, 0, 0, 0, 0, 0, 0, 0, 1, 3, 0},
    {"intel 6 mmx", 1, 1, 6, 1, 0, 0, 0, 0, 0, 0, 1, 4, 0},
    {"intel 6 sse", 1, 1, 6, 1, 1, 0, 0, 0, 0, 0, 1, 5, 1},
    {"intel 6 sse2", 1, 1, 6, 1, 1, 1, 0, 0, 0, 0, 1, 9, 2},
    {"intel 6 sse3 1 core", 1, 1, 6, 1, 1, 1, 1, 0, 0, 0, 1, 10, 3},
    {"intel 6 sse3 2 cores", 1, 1, 6, 1, 1, 1, 1, 0, 0, 0, 2, 11, 3},
    {"intel 6 ssse3 2 cores", 1, 1, 6, 1, 1, 1, 1, 1, 1, 0, 2, 33, 4},
    {"intel 6 ssse3 4 cores", 1, 1, 6, 1, 1, 1, 1, 1, 1, 0, 4, 34, 4},
    {"intel 7", 1, 1, 7, 1, 1, 1, 1, 1, 1, 1, 8, 16, 1},
    {"intel 15 sse only", 1, 1, 15, 1, 1, 0, 0, 0, 0, 1, 1, 17, 1},
    {"intel 15 sse2", 1, 1, 15, 1, 1, 1, 0, 0, 0, 0, 1, 6, 2},
    {"intel 15 sse2 mt", 1, 1, 15, 1, 1, 1, 0, 0, 0, 1, 1, 7, 2},
    {"intel 15 sse2 ssse3", 1, 1, 15, 1, 1, 1, 0, 1, 0, 0, 1, 67, 4},
    {"intel 15 sse3", 1, 1, 15, 1, 1, 1, 1, 0, 0, 1, 1, 8, 3},
    {"intel 15 sse3 em64t", 1, 1, 15, 1, 1, 1, 1, 0, 1, 1, 2, 32, 3},
    {"intel 15 ssse3 2 cores", 1, 1, 15, 1, 1, 1, 1, 1, 1, 0, 2, 33, 4},
    {"intel 15 ssse3 4 cores", 1, 1, 15, 1, 1, 1, 1, 1, 1, 0, 4, 34, 4},
    {"intel other family", 1, 1, 3, 1, 1, 1, 1, 0, 1, 0, 2, 66, 3},
    {"other ssse3", 1, 0, 15, 1, 1, 1, 1, 1, 1, 1, 16, 67, 4},
    {"other sse3", 1, 0, 6, 1, 1, 1, 1, 0, 1, 1, 4, 66, 3},
    {"other sse2", 1, 0, 6, 1, 1, 1, 0, 0, 1, 0, 1, 65, 2},
    {"other sse", 1, 0, 6, 1, 1, 0, 0, 0, 1, 0, 1, 64, 1},
    {"other em64t only", 1, 0, 6, 1, 0, 0, 0, 0, 1, 0, 1, 68, 0},
    {"other nothing", 1, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
};

// Each row is checked twice: the type code DecideCpuType picks, and the class CpuClassOfType gives
// for that code. A row whose type is right but whose class is wrong still fails. The row's name is
// streamed into each failure message.
TEST(CpuDispatch, TypeAndClassFollowVendorFeaturesAndCores) {
    for (const CpuCase& c : kCpuCases) {
        // Value-initialised, so fields the table never sets, such as model, stepping and the cache
        // words, are zero.
        CpuFeatures f{};
        f.iFamily = c.family;
        f.bMmx = c.mmx;
        f.bSse = c.sse;
        f.bSse2 = c.sse2;
        f.bSse3 = c.sse3;
        f.bSsse3 = c.ssse3;
        f.bEm64t = c.em64t;
        f.bMultiThreading = c.multiThreading;
        f.iCores = c.cores;
        // The cpuid and intel flags are passed as arguments, not through the record.
        const int type = DecideCpuType(c.cpuid, c.intel, f, c.cores);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(CpuClassOfType(type), c.cpuClass) << c.name;
    }
}

TEST(CpuDispatch, EveryTypeCodeMapsToItsClass) {
    // Row cls lists the type codes expected in class cls, padded to five with -1, which the loop
    // skips. For example, 64 is in row 1, so CpuClassOfType(64) must return 1.
    const int byClass[kCpuClassCount][5] = {{0, 1, 2, 3, 4},
                                            {5, 16, 17, 64, -1},
                                            {6, 7, 9, 65, -1},
                                            {8, 10, 11, 32, 66},
                                            {33, 34, 35, 67, -1}};
    for (int cls = 0; cls < kCpuClassCount; ++cls) {
        for (int type : byClass[cls]) {
            if (type >= 0) {
                EXPECT_EQ(CpuClassOfType(type), cls) << "type " << type;
            }
        }
    }
    // Codes 68 and 12 are in no row but must still map to class 0. Code 68 is the type the
    // decision table gives the non-intel processor that has only the em64t bit.
    EXPECT_EQ(CpuClassOfType(68), 0);
    EXPECT_EQ(CpuClassOfType(12), 0);
}

// The snapshot claims CPUID with leaves up to 4 and extended leaves up to 0x80000001, so the leaf
// 1, leaf 4 and extended leaf 1 words all take effect. Tests fill those words and lower the limits
// to switch leaves off.
CpuidSnapshot IntelSnapshot() {
    CpuidSnapshot s{};
    s.bCpuidSupported = 1;
    s.uMaxLeaf = 4;
    std::strcpy(s.szVendor, "GenuineIntel");
    s.uMaxExtendedLeaf = 0x80000001U;
    return s;
}

// Every register word the decoder reads is filled. The leaf 2 cache words must come through
// unchanged, and the feature word must be leaf 1 EDX as it stands.
TEST(CpuDispatch, FeaturesAreDecodedFromTheRegisters) {
    CpuidSnapshot s = IntelSnapshot();
    s.uLeaf1[0] = 0x000006FBU;           // family 6, model 15, stepping 11
    s.uLeaf1[1] = 0x00020000U;           // two logical processors
    s.uLeaf1[2] = (1U << 0) | (1U << 9); // SSE3, SSSE3
    // EDX bits 23, 25, 26 and 28 are the MMX, SSE, SSE2 and multi-threading bits.
    s.uLeaf1[3] = (1U << 23) | (1U << 25) | (1U << 26) | (1U << 28);
    s.uLeaf2Eax = 0x05B0B101U;
    s.uLeaf2Edx = 0x007D7080U;
    // Leaf 4 EAX bits 26 and up hold the core count minus one, so 3 decodes to 4.
    s.uLeaf4Eax = 3U << 26; // four cores
    // Extended leaf 1 EDX bit 29 is the em64t bit.
    s.uExtended1Edx = 1U << 29;

    const CpuFeatures f = DecodeCpuFeatures(s);
    EXPECT_EQ(f.iFamily, 6);
    EXPECT_EQ(f.iModel, 15);
    EXPECT_EQ(f.iStepping, 11);
    EXPECT_EQ(f.iProcessorType, 0);
    EXPECT_EQ(f.uFeatureWord, s.uLeaf1[3]);
    EXPECT_EQ(f.uCacheEax, 0x05B0B101U);
    EXPECT_EQ(f.uCacheEdx, 0x007D7080U);
    EXPECT_EQ(f.bMmx, 1);
    EXPECT_EQ(f.bSse, 1);
    EXPECT_EQ(f.bSse2, 1);
    EXPECT_EQ(f.bMultiThreading, 1);
    EXPECT_EQ(f.bSse3, 1);
    EXPECT_EQ(f.bSsse3, 1);
    EXPECT_EQ(f.bEm64t, 1);
    EXPECT_EQ(f.iCores, 4);
}

// A field that depends on a leaf is decoded only when the snapshot's limits reach that leaf. With
// uMaxLeaf at 3, the core count falls back to 1 even though uLeaf4Eax says 8. With the extended
// limit at 0x80000000, the em64t bit is ignored.
TEST(CpuDispatch, ConditionalFieldsNeedTheirLeaves) {
    CpuidSnapshot s = IntelSnapshot();
    s.uLeaf1[3] = 1U << 28; // hyper-threading bit with one logical processor
    s.uLeaf1[1] = 0x00010000U;
    s.uLeaf4Eax = 7U << 26;
    s.uExtended1Edx = 1U << 29;

    s.uMaxLeaf = 3;                   // no leaf 4
    s.uMaxExtendedLeaf = 0x80000000U; // no extended leaf 1
    CpuFeatures f = DecodeCpuFeatures(s);
    EXPECT_EQ(f.bMultiThreading, 0);
    EXPECT_EQ(f.iCores, 1);
    EXPECT_EQ(f.bEm64t, 0);
    EXPECT_EQ(DecodeCoreCount(s), 1);

    // Raising only the limit makes the same leaf 4 word count: 7 in the top bits gives 8 cores.
    s.uMaxLeaf = 4;
    EXPECT_EQ(DecodeCoreCount(s), 8);

    // An all-zero snapshot has bCpuidSupported 0. Its family decodes to 0, and the core count
    // still does not drop below 1.
    CpuidSnapshot none{};
    f = DecodeCpuFeatures(none);
    EXPECT_EQ(f.iFamily, 0);
    EXPECT_EQ(f.iCores, 1);
    EXPECT_EQ(DecodeCoreCount(none), 1);
}

// Runs the real detection. The class must be in range and must agree with the type code. On x86
// builds, each class step is checked against __builtin_cpu_supports, so a class whose instructions
// the processor lacks fails here. On other builds, the class must be 0 and the result 20.
TEST(CpuDispatch, ThisProcessorGetsAClassItCanRun) {
    const int result = InitCpuDispatch();
    const int cls = CurrentCpuClass();
    ASSERT_GE(cls, 0);
    ASSERT_LT(cls, kCpuClassCount);
    EXPECT_EQ(cls, CpuClassOfType(GetCpuType()));
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(IsCpuidSupported(), 1);
    // The expected result is 0 when IsGenuineIntel reports true and 20 otherwise.
    EXPECT_EQ(result, IsGenuineIntel() ? 0 : 20);
    // __builtin_cpu_init is run before any __builtin_cpu_supports query.
    __builtin_cpu_init();
    if (cls >= CpuClassSse) {
        EXPECT_TRUE(__builtin_cpu_supports("sse"));
    }
    if (cls >= CpuClassSse2) {
        EXPECT_TRUE(__builtin_cpu_supports("sse2"));
    }
    if (cls >= CpuClassSse3) {
        EXPECT_TRUE(__builtin_cpu_supports("sse3"));
    }
    if (cls >= CpuClassSsse3) {
        EXPECT_TRUE(__builtin_cpu_supports("ssse3"));
    }
    CpuFeatures f{};
    GetCpuFeatures(&f);
    // GetCpuFeatures must report the same SSE2 and SSSE3 bits as the compiler's checks, and the
    // same core count as GetCoreCount.
    EXPECT_EQ(f.bSse2, __builtin_cpu_supports("sse2") ? 1 : 0);
    EXPECT_EQ(f.bSsse3, __builtin_cpu_supports("ssse3") ? 1 : 0);
    EXPECT_EQ(f.iCores, GetCoreCount());
    EXPECT_GE(f.iCores, 1);
#else
    EXPECT_EQ(cls, 0);
    EXPECT_EQ(result, 20);
#endif
    // A null destination is expected to be ignored rather than written.
    GetCpuFeatures(nullptr); // ignored
}

// Each Variant<N> records N here and returns its argument plus N, so both the return value and
// this global show which table entry ran.
int VariantIndex = -1;
template <int N> int Variant(int argument) {
    VariantIndex = N;
    return argument + N;
}

TEST(CpuDispatch, TableRunsTheVariantOfTheCurrentClass) {
    using Fn = int (*)(int);
    // The table holds one entry per class, in class order, so class 2 must return 102 and leave
    // VariantIndex at 2.
    constexpr KernelTable<Fn> table{
        {&Variant<0>, &Variant<1>, &Variant<2>, &Variant<3>, &Variant<4>}};
    InitCpuDispatch();
    const int cls = CurrentCpuClass();
    EXPECT_EQ(table.Current()(100), 100 + cls);
    EXPECT_EQ(VariantIndex, cls);
    // Re-initialising writes the same class again.
    InitCpuDispatch();
    EXPECT_EQ(CurrentCpuClass(), cls);
}

// DecodeAvx2 needs all of the following: CPUID, a maximum leaf of at least 7, leaf 7 EBX bit 5,
// leaf 1 ECX bit 27 (OSXSAVE), and XCR0 bits 1 and 2 both set. Each failing case removes exactly
// one of them. Extra XCR0 bits, as in 0xE7, do not matter.
TEST(CpuDispatch, Avx2FormsNeedTheLeaf7BitOsxsaveAndBothXcr0BitsAndClass4) {
    struct Case {
        const char* name;
        int cpuid;
        std::uint32_t maxLeaf;
        int avx2, osxsave;
        std::uint32_t xcr0;
        int expected;
    };
    const Case cases[] = {
        {"everything", 1, 7, 1, 1, 0x7, 1},
        {"everything, more XCR0 state", 1, 13, 1, 1, 0xE7, 1},
        {"no AVX2 bit", 1, 7, 0, 1, 0x7, 0},
        {"no OSXSAVE", 1, 7, 1, 0, 0x7, 0},
        {"YMM state off", 1, 7, 1, 1, 0x3, 0},
        {"SSE state off", 1, 7, 1, 1, 0x5, 0},
        {"no leaf 7", 1, 6, 1, 1, 0x7, 0},
        {"no CPUID", 0, 7, 1, 1, 0x7, 0},
    };
    for (const Case& c : cases) {
        CpuidSnapshot s = IntelSnapshot();
        s.bCpuidSupported = c.cpuid;
        s.uMaxLeaf = c.maxLeaf;
        s.uLeaf7Ebx = c.avx2 ? (1U << 5) : 0;
        // Bit 9 (SSSE3) is always set, so the SSSE3 decode below sees the same input in every
        // case.
        s.uLeaf1[2] = (1U << 9) | (c.osxsave ? (1U << 27) : 0);
        s.uXcr0 = c.xcr0;
        EXPECT_EQ(DecodeAvx2(s), c.expected) << c.name;
        // The AVX2 bit alone decides nothing about the class.
        const CpuFeatures f = DecodeCpuFeatures(s);
        // SSSE3 decodes whenever CPUID exists, whatever the AVX2 inputs are, so it must equal the
        // cpuid flag.
        EXPECT_EQ(f.bSsse3, c.cpuid) << c.name;
    }
    for (int cls = 0; cls < kCpuClassCount; ++cls) {
        EXPECT_FALSE(UsesAvx2Forms(cls, 0)) << cls;
        // With the AVX2 flag set, only CpuClassSsse3 uses the AVX2 forms. With it clear, no class
        // does.
        EXPECT_EQ(UsesAvx2Forms(cls, 1), cls == CpuClassSsse3) << cls;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // On this processor, Avx2FormsAvailable must agree with the compiler's own avx2 check.
    EXPECT_EQ(Avx2FormsAvailable(), __builtin_cpu_supports("avx2") ? 1 : 0);
#endif
}

} // namespace
