// The AVX2 forms against the plain forms, byte for byte: random pictures, odd
// widths, pointers off alignment, bottom-up rows, and pictures that end at a
// page boundary with an inaccessible page after them, so that any read past
// the picture faults. Skipped where the processor or the system lacks AVX2.
#include "NaiveResize.h"
#include "RunnableClasses.h"

#include "frameops/AlignedMemory.h"
#include "frameops/ColourConvert.h"
#include "frameops/ColourConvertInternal.h"
#include "frameops/CpuDispatch.h"
#include "frameops/FrameCompositionKernels.h"
#include "frameops/KernelStatus.h"
#include "frameops/ResizeYuy2Internal.h"
#include "frameops/resize/ResizeEngine.h"
#include "frameops/resize/SuperSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using naive::Bytes;

// Destinations are filled with this before each run. A byte one form leaves alone then compares
// equal only if the other form leaves it alone too.
constexpr std::uint8_t kUntouched = 0xEE;

// bytes of memory whose last byte is the last one before an inaccessible
// page (at page end), or an ordinary buffer starting offset bytes into its
// block (off alignment).
class Picture {
public:
    // At page end the buffer is mapped with one extra page, which is then made inaccessible, and
    // the picture is placed so its last byte lies just before that page; offset is ignored in this
    // case. With 4096-byte pages and 5000 bytes, 8192 rounded plus 4096 gives 12288 mapped, and
    // the picture starts 3192 bytes in. Otherwise the bytes live in m_own, offset bytes past its
    // start.
    Picture(std::size_t bytes, int offset, bool atPageEnd, unsigned seed) : m_bytes(bytes) {
        const Bytes content = naive::RandomBytes(bytes, seed);
        if (atPageEnd) {
            const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
            m_mapped = (bytes + page - 1) / page * page + page;
            void* p =
                mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) {
                // A failed mapping throws, so the test stops instead of writing through
                // MAP_FAILED.
                throw std::bad_alloc();
            }
            m_map = static_cast<std::uint8_t*>(p);
            mprotect(m_map + m_mapped - page, page, PROT_NONE);
            m_start = m_map + m_mapped - page - bytes;
        } else {
            m_own.resize(bytes + offset);
            m_start = m_own.data() + offset;
        }
        std::memcpy(m_start, content.data(), bytes);
    }
    // Copying is deleted because the object owns the mapping that the destructor unmaps.
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture() {
        if (m_map != nullptr) {
            munmap(m_map, m_mapped);
        }
    }
    std::uint8_t* Start() { return m_start; }
    // Copies the picture's bytes out, so two pictures compare by content whatever their placement.
    Bytes Content() const { return Bytes(m_start, m_start + m_bytes); }
    void Fill(std::uint8_t value) { std::memset(m_start, value, m_bytes); }

private:
    std::size_t m_bytes;
    // Mapped length kept for munmap; it stays zero when the picture lives in m_own.
    std::size_t m_mapped = 0;
    std::uint8_t* m_map = nullptr;
    Bytes m_own;
    // First byte of the picture, in whichever storage holds it.
    std::uint8_t* m_start = nullptr;
};

struct Placement {
    int offset;
    bool atPageEnd;
    bool bottomUp;
};

// Top-down on and off alignment, bottom-up three bytes off, and both directions against the
// inaccessible page.
const Placement kPlacements[] = {
    {0, false, false}, {1, false, false}, {3, false, true}, {0, true, false}, {0, true, true},
};

std::string Describe(const Placement& p) {
    return "offset " + std::to_string(p.offset) + (p.atPageEnd ? " at page end" : "") +
           (p.bottomUp ? " bottom-up" : "");
}

// Skips the rest of the test when Avx2FormsAvailable reports no AVX2. It must come first in each
// test, so that no AVX2 form runs on such machines.
#define SKIP_WITHOUT_AVX2()                                                                        \
    if (!Avx2FormsAvailable()) {                                                                   \
        GTEST_SKIP() << "no AVX2 here";                                                            \
    }

TEST(Avx2Forms, ConversionsGiveThePlainBytes) {
    SKIP_WITHOUT_AVX2();
    // Widths run from the smallest pair up to 721, five rows each.
    for (int width : {2, 3, 15, 16, 17, 31, 33, 720, 721}) {
        const int height = 5;
        for (const Placement& p : kPlacements) {
            const std::string what = "width " + std::to_string(width) + " " + Describe(p);
            // 4:2:2 rows of an odd width carry the pair's bytes.
            const int yuy2Step = 2 * width + (width & 1) * 2;
            const int bgraStep = 4 * width;
            Picture yuy2(static_cast<std::size_t>(yuy2Step) * height, p.offset, p.atPageEnd, width);
            Picture bgra(static_cast<std::size_t>(bgraStep) * height, p.offset, p.atPageEnd,
                         width + 1);
            // A bottom-up picture is passed as its last row with a negative step, so the kernels
            // walk back toward Start().
            const auto first = [&](Picture& pic, int step) {
                return p.bottomUp ? pic.Start() + static_cast<std::ptrdiff_t>(height - 1) * step
                                  : pic.Start();
            };
            const int ys = p.bottomUp ? -yuy2Step : yuy2Step;
            const int bs = p.bottomUp ? -bgraStep : bgraStep;

            // Plain and AVX2 outputs start from identical fill and sit at the same placement.
            // Comparing the whole buffers therefore also checks that neither form writes outside
            // the picture.
            Picture plain(static_cast<std::size_t>(bgraStep) * height, p.offset, p.atPageEnd, 1);
            Picture got(static_cast<std::size_t>(bgraStep) * height, p.offset, p.atPageEnd, 1);
            plain.Fill(kUntouched);
            got.Fill(kUntouched);
            ASSERT_EQ(ConvertYuy2ToBgraImageGeneric(first(yuy2, yuy2Step), ys,
                                                    first(plain, bgraStep), bs, width, height, 77),
                      KernelOk);
            ASSERT_EQ(ConvertYuy2ToBgraImageAvx2(first(yuy2, yuy2Step), ys, first(got, bgraStep),
                                                 bs, width, height, 77),
                      KernelOk);
            EXPECT_EQ(got.Content(), plain.Content()) << "4:2:2 to BGRA, " << what;

            Picture plainYuy2(static_cast<std::size_t>(yuy2Step) * height, p.offset, p.atPageEnd,
                              1);
            Picture gotYuy2(static_cast<std::size_t>(yuy2Step) * height, p.offset, p.atPageEnd, 1);
            plainYuy2.Fill(kUntouched);
            gotYuy2.Fill(kUntouched);
            ASSERT_EQ(ConvertBgraToYuy2ImageGeneric(first(bgra, bgraStep), bs,
                                                    first(plainYuy2, yuy2Step), ys, width, height),
                      KernelOk);
            ASSERT_EQ(ConvertBgraToYuy2ImageAvx2(first(bgra, bgraStep), bs,
                                                 first(gotYuy2, yuy2Step), ys, width, height),
                      KernelOk);
            EXPECT_EQ(gotYuy2.Content(), plainYuy2.Content()) << "BGRA to 4:2:2, " << what;
        }
    }
    // The class-4 entries reach the AVX2 forms here; the statuses stay.
    EXPECT_EQ(g_ConvertYuy2ToBgraKernels.variants[CpuClassSsse3](nullptr, 4, nullptr, 4, 2, 1, 0),
              KernelNullPointer);
}

// Source size, the source rectangle read (x, y, w, h), and the destination size.
struct Shape {
    int srcW, srcH;
    int x, y, w, h;
    int dstW, dstH;
};

TEST(Avx2Forms, Yuy2LinearPassesGiveThePlainBytes) {
    SKIP_WITHOUT_AVX2();
    // Row pass and blend pass for the AVX2 path. They go to ResizeYuy2ImageWith, and its output is
    // compared with the generic entry of the dispatch table.
    const Yuy2RowPasses avx2{&LinearRowYuy2Avx2, &LinearBlendYuy2Avx2};
    const Shape shapes[] = {
        {720, 16, 0, 0, 720, 16, 360, 8}, {64, 30, 2, 1, 50, 27, 37, 21},
        {46, 9, 4, 3, 30, 6, 91, 17},     {1920, 6, 0, 0, 1920, 6, 721, 5},
        {18, 5, 6, 4, 6, 1, 9, 3},
    };
    // Horizontal and vertical factors: halving, one axis unchanged, enlarging, and uneven ratios.
    const double factors[][2] = {{0.5, 0.5}, {0.75, 1.0}, {1.0, 2.0}, {2.5, 0.75}, {1.37, 0.61}};
    for (const Shape& s : shapes) {
        for (const auto& f : factors) {
            for (const Placement& p : kPlacements) {
                const int step = 2 * s.srcW;
                Picture src(static_cast<std::size_t>(step) * s.srcH, p.offset, p.atPageEnd, 30);
                const std::uint8_t* first =
                    p.bottomUp ? src.Start() + static_cast<std::ptrdiff_t>(s.srcH - 1) * step
                               : src.Start();
                // Two spare bytes per destination row must stay untouched. The destination always
                // runs top-down, while the source may be bottom-up.
                const int dstStep = 2 * s.dstW + 2;
                Picture plain(static_cast<std::size_t>(dstStep) * s.dstH, p.offset, p.atPageEnd, 1);
                Picture got(static_cast<std::size_t>(dstStep) * s.dstH, p.offset, p.atPageEnd, 1);
                plain.Fill(kUntouched);
                got.Fill(kUntouched);
                // The generic dispatch entry is the reference. Both calls get the same source,
                // rectangle, factors and linear interpolation.
                ASSERT_EQ(g_ResizeYuy2ImageKernels.variants[CpuClassGeneric](
                              first, s.srcW, s.srcH, p.bottomUp ? -step : step,
                              {s.x, s.y, s.w, s.h}, plain.Start(), dstStep, s.dstW, s.dstH, f[0],
                              f[1], InterpolationLinear),
                          KernelOk);
                ASSERT_EQ(ResizeYuy2ImageWith(avx2, first, s.srcW, s.srcH,
                                              p.bottomUp ? -step : step, {s.x, s.y, s.w, s.h},
                                              got.Start(), dstStep, s.dstW, s.dstH, f[0], f[1],
                                              InterpolationLinear),
                          KernelOk);
                EXPECT_EQ(got.Content(), plain.Content())
                    << s.srcW << "x" << s.srcH << " factors " << f[0] << "," << f[1] << " "
                    << Describe(p);
            }
        }
    }
}

TEST(Avx2Forms, OverlayGivesThePlainBytes) {
    SKIP_WITHOUT_AVX2();
    // Each row of groups of 8 pixels: 'c' all alphas 0 (the plain form leaves
    // the group alone), 'o' all 255, 'm' random alphas with one 0 and one 255.
    // The AVX2 form takes two groups a step: either of them clear, both, and
    // an odd group count at the end.
    const char* const rows[] = {"m",
                                "c",
                                "mm",
                                "cm",
                                "mc",
                                "cc",
                                "ommcmcmo",
                                "cmcmcmc",
                                "mcmmc",
                                "ccmcc",
                                "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm"
                                "mmmmmmmmmmmmmmmmmmmmmmmm"};
    for (const char* groups : rows) {
        for (const Placement& p : kPlacements) {
            // Eight pixels per letter of the row string.
            const int pixels = 8 * static_cast<int>(std::strlen(groups));
            // Four bytes per source pixel and two per destination pixel. Both destinations use
            // seed 5, so they start with the same random bytes.
            Picture src(static_cast<std::size_t>(4 * pixels), p.offset, p.atPageEnd, pixels);
            Picture plain(static_cast<std::size_t>(2 * pixels), p.offset, p.atPageEnd, 5);
            Picture got(static_cast<std::size_t>(2 * pixels), p.offset, p.atPageEnd, 5);
            for (int k = 0; k < pixels; ++k) {
                std::uint8_t& alpha = src.Start()[4 * k + 3];
                switch (groups[k / 8]) {
                case 'c':
                    alpha = 0;
                    break;
                case 'o':
                    alpha = 255;
                    break;
                default:
                    // Mixed groups keep their random alpha, except that pixel 1 is set to 0 and
                    // pixel 6 to 255.
                    alpha = k % 8 == 1 ? 0 : (k % 8 == 6 ? 255 : alpha);
                }
            }
            // The plain form is the reference the AVX2 form must match byte for byte.
            OverlayBgraRowGeneric(plain.Start(), src.Start(), pixels);
            OverlayBgraRowAvx2(got.Start(), src.Start(), pixels);
            EXPECT_EQ(got.Content(), plain.Content()) << "groups " << groups << " " << Describe(p);
        }
    }
    // The CpuClassSsse3 entry of the overlay table must be a form other than OverlayBgraRowSse2.
    EXPECT_NE(g_OverlayBgraRowKernels.variants[CpuClassSsse3], &OverlayBgraRowSse2);
}

TEST(Avx2Forms, BgraRowDriversGiveThePlainBytes) {
    SKIP_WITHOUT_AVX2();
    const Shape shapes[] = {
        {720, 12, 0, 0, 720, 12, 360, 6}, // whole picture
        {61, 23, 3, 2, 50, 19, 37, 21},   // inside, odd sizes
        {23, 9, 5, 4, 17, 5, 91, 17},     // against the right and bottom edges
        {9, 9, 1, 1, 8, 8, 5, 13},        // one column and row from the left and top
        {200, 40, 0, 0, 200, 40, 27, 7},  // jumps of several rows and columns
    };
    const double factors[][2] = {{0.5, 0.5},  {0.75, 1.0},  {1.0, 2.0},
                                 {2.5, 0.75}, {1.37, 0.61}, {0.13, 0.17}};
    // Pixel step and channel count: four-byte pixels with three or four channels, and packed
    // three-byte pixels.
    const struct { int pixelStep, channels; } layouts[] = {{4, 3}, {4, 4}, {3, 3}};
    // Every combination of interpolation, layout, shape, factor pair and placement is tried.
    for (int interp : {InterpolationLinear, InterpolationCubic, InterpolationLanczos}) {
        for (const auto& layout : layouts) {
            for (const Shape& s : shapes) {
                for (const auto& f : factors) {
                    for (const Placement& p : kPlacements) {
                        const int step = layout.pixelStep * s.srcW;
                        Picture src(static_cast<std::size_t>(step) * s.srcH, p.offset, p.atPageEnd,
                                    40);
                        const std::uint8_t* first =
                            p.bottomUp
                                ? src.Start() + static_cast<std::ptrdiff_t>(s.srcH - 1) * step
                                : src.Start();
                        // Three spare bytes per destination row that neither form may write.
                        const int dstStep = layout.pixelStep * s.dstW + 3;
                        Picture plain(static_cast<std::size_t>(dstStep) * s.dstH, p.offset,
                                      p.atPageEnd, 1);
                        Picture got(static_cast<std::size_t>(dstStep) * s.dstH, p.offset,
                                    p.atPageEnd, 1);
                        plain.Fill(kUntouched);
                        got.Fill(kUntouched);
                        const int srcStep = p.bottomUp ? -step : step;
                        // The plain drivers come from the CpuClassGeneric row table and may report
                        // KernelOk or KernelEmptyResult. The AVX2 drivers must return the same
                        // status and the same bytes.
                        const int expected = ResizeImageCoreWith(
                            g_pfnResizeRowKernels[CpuClassGeneric], first, s.srcW, s.srcH, srcStep,
                            s.x, s.y, s.w, s.h, plain.Start(), dstStep, s.dstW, s.dstH, f[0], f[1],
                            layout.pixelStep, layout.channels, ResizeDepth8u, interp);
                        ASSERT_TRUE(expected == KernelOk || expected == KernelEmptyResult);
                        EXPECT_EQ(ResizeImageCoreWith(g_ResizeRowKernelsAvx2, first, s.srcW, s.srcH,
                                                      srcStep, s.x, s.y, s.w, s.h, got.Start(),
                                                      dstStep, s.dstW, s.dstH, f[0], f[1],
                                                      layout.pixelStep, layout.channels,
                                                      ResizeDepth8u, interp),
                                  expected);
                        EXPECT_EQ(got.Content(), plain.Content())
                            << "interpolation " << interp << " layout " << layout.pixelStep << "/"
                            << layout.channels << " " << s.srcW << "x" << s.srcH << " factors "
                            << f[0] << "," << f[1] << " " << Describe(p);
                    }
                }
            }
        }
    }
    // Class 4 runs these drivers here.
    EXPECT_EQ(&ResizeRowKernelsOfClass(CpuClassSsse3), &g_ResizeRowKernelsAvx2);
    // CpuClassSse3 stays on its own entry of g_pfnResizeRowKernels, not the AVX2 table.
    EXPECT_EQ(&ResizeRowKernelsOfClass(CpuClassSse3), &g_pfnResizeRowKernels[CpuClassSse3]);
}

TEST(Avx2Forms, AreaAverageGivesThePlainBytes) {
    SKIP_WITHOUT_AVX2();
    const Shape shapes[] = {
        {720, 12, 0, 0, 720, 12, 270, 7}, // whole picture
        {61, 23, 3, 2, 50, 19, 37, 21},   // inside, odd sizes
        {23, 9, 5, 4, 17, 5, 91, 17},     // against the right and bottom edges
        {9, 9, 1, 1, 8, 8, 5, 13},        // one column and row from the left and top
        {30, 11, 2, 1, 27, 10, 1, 1},     // one-pixel destination
        {13, 7, 0, 0, 13, 7, 1, 3},       // one column
        {14, 6, 1, 0, 13, 6, 6, 1},       // one row
    };
    // Whole and fractional ratios in each direction, the benchmark's
    // 1920 x 1080 to 720 x 576, shares near the noise bias, deep reductions.
    const double factors[][2] = {
        {0.5, 0.5},   {1.0 / 3, 0.25}, {1.0, 0.5},   {0.5, 1.0},   {0.4, 1.0},
        {1.0, 0.4},   {0.4, 0.5},      {0.5, 0.4},   {0.375, 0.8}, {720 / 1920.0, 576 / 1080.0},
        {0.61, 0.37}, {0.13, 0.17},    {0.999, 0.9}, {0.7, 0.3}};
    // Four-byte pixels with three or four channels, and packed three-byte pixels.
    const struct { int pixelStep, channels; } layouts[] = {{4, 3}, {4, 4}, {3, 3}};
    // What the classes run here, apart from the plain form itself: the AVX2
    // form, in class 4.
    std::vector<SuperSampleCoreFn> forms{g_ResizeRowKernelsAvx2.superSample};
    // Each runnable class must use the plain or the AVX2 area-average form. Any non-plain form
    // found is added to the list compared against the reference, without duplicates.
    for (int cls : RunnableCpuClasses()) {
        const SuperSampleCoreFn form = ResizeRowKernelsOfClass(cls).superSample;
        EXPECT_TRUE(form == &SuperSampleImageCore || form == &SuperSampleImageCoreAvx2) << cls;
        if (form != &SuperSampleImageCore &&
            std::find(forms.begin(), forms.end(), form) == forms.end()) {
            forms.push_back(form);
        }
    }
    for (const auto& layout : layouts) {
        for (const Shape& s : shapes) {
            for (const auto& f : factors) {
                for (const Placement& p : kPlacements) {
                    const int step = layout.pixelStep * s.srcW;
                    Picture src(static_cast<std::size_t>(step) * s.srcH, p.offset, p.atPageEnd, 41);
                    const std::uint8_t* first =
                        p.bottomUp ? src.Start() + static_cast<std::ptrdiff_t>(s.srcH - 1) * step
                                   : src.Start();
                    const int srcStep = p.bottomUp ? -step : step;
                    const int dstStep = layout.pixelStep * s.dstW + 3;
                    const std::size_t dstBytes = static_cast<std::size_t>(dstStep) * s.dstH;
                    // Random destination bytes: the fourth byte of a
                    // three-channel pixel must keep its value.
                    Picture plain(dstBytes, p.offset, p.atPageEnd, 2);
                    // The plain form is the reference and may report KernelOk or
                    // KernelEmptyResult. Each other form must return the same status.
                    const int expected =
                        SuperSampleImageCore(first, s.srcW, s.srcH, srcStep, s.x, s.y, s.w, s.h,
                                             plain.Start(), dstStep, s.dstW, s.dstH, f[0], f[1],
                                             layout.pixelStep, layout.channels, ResizeDepth8u);
                    ASSERT_TRUE(expected == KernelOk || expected == KernelEmptyResult);
                    const std::string what =
                        "layout " + std::to_string(layout.pixelStep) + "/" +
                        std::to_string(layout.channels) + " " + std::to_string(s.srcW) + "x" +
                        std::to_string(s.srcH) + " to " + std::to_string(s.dstW) + "x" +
                        std::to_string(s.dstH) + " factors " + std::to_string(f[0]) + "," +
                        std::to_string(f[1]) + " " + Describe(p);
                    for (SuperSampleCoreFn form : forms) {
                        // Each form gets a fresh destination with the same seeded random bytes as
                        // plain, so every form starts from identical memory.
                        Picture got(dstBytes, p.offset, p.atPageEnd, 2);
                        EXPECT_EQ(form(first, s.srcW, s.srcH, srcStep, s.x, s.y, s.w, s.h,
                                       got.Start(), dstStep, s.dstW, s.dstH, f[0], f[1],
                                       layout.pixelStep, layout.channels, ResizeDepth8u),
                                  expected)
                            << what;
                        // ASSERT stops at the first differing buffer instead of reporting every
                        // later combination.
                        ASSERT_EQ(got.Content(), plain.Content()) << what;
                    }
                }
            }
        }
    }
    // Both the AVX2 table and class CpuClassSsse3 must name SuperSampleImageCoreAvx2 for area
    // averaging.
    EXPECT_EQ(g_ResizeRowKernelsAvx2.superSample, &SuperSampleImageCoreAvx2);
    EXPECT_EQ(ResizeRowKernelsOfClass(CpuClassSsse3).superSample, &SuperSampleImageCoreAvx2);
}

// Heap hook that refuses every request.
void* RefuseAllocation(std::size_t) {
    return nullptr;
}

TEST(Avx2Forms, AreaAverageRefusedMemoryWritesNothing) {
    SKIP_WITHOUT_AVX2();
    // A 40 x 10 four-byte source with step 160, reduced into 20 x 5 with step 80.
    const Bytes src = naive::RandomBytes(40 * 10 * 4, 7);
    // Fractional ratios, then whole ones (integer sums).
    for (const auto& f : {std::pair{0.5, 0.4}, std::pair{0.5, 0.5}}) {
        for (int channels : {3, 4}) {
            Bytes dst(20 * 5 * 4, kUntouched);
            // The previous hook is restored right after the call, before any assertion can end the
            // test.
            const HeapAllocateHook previous = SetHeapAllocateHook(&RefuseAllocation);
            const int status =
                SuperSampleImageCoreAvx2(src.data(), 40, 10, 160, 0, 0, 40, 10, dst.data(), 80, 20,
                                         5, f.first, f.second, 4, channels, ResizeDepth8u);
            SetHeapAllocateHook(previous);
            // A refused allocation must give KernelNoMemory and leave every destination byte as it
            // was.
            EXPECT_EQ(status, KernelNoMemory) << f.first << "," << f.second << " " << channels;
            EXPECT_EQ(dst, Bytes(dst.size(), kUntouched))
                << f.first << "," << f.second << " " << channels;
        }
    }
}

} // namespace
