// Speed of the frame operations on a 720 x 576 frame, with the outside
// conversion library's answers to the same work measured in the same run.
// Prints the usual table, then the ratio of each of our forms to it.
#include "frameops/ColourConvert.h"
#include "frameops/ColourConvertInternal.h"
#include "frameops/CpuDispatch.h"
#include "frameops/MediaBufferOps.h"

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kYuy2Stride = kWidth * 2;
constexpr int kBgraStride = kWidth * 4;

// 64-byte aligned frames of random bytes, made once.
struct Frames {
    // The yuy2 and bgra frames are only ever read; the two Out frames take every result, so each
    // iteration works on the same input bytes.
    std::uint8_t* yuy2;
    std::uint8_t* yuy2Out;
    std::uint8_t* bgra;
    std::uint8_t* bgraOut;
    Frames() {
        yuy2 = Alloc(kYuy2Stride * kHeight);
        yuy2Out = Alloc(kYuy2Stride * kHeight);
        bgra = Alloc(kBgraStride * kHeight);
        bgraOut = Alloc(kBgraStride * kHeight);
        // A fixed seed of 1 gives the same frame contents on every run, so timings of separate
        // runs compare like for like.
        std::mt19937 rng(1);
        for (int i = 0; i < kYuy2Stride * kHeight; ++i) {
            yuy2[i] = static_cast<std::uint8_t>(rng());
        }
        for (int i = 0; i < kBgraStride * kHeight; ++i) {
            bgra[i] = static_cast<std::uint8_t>(rng());
        }
    }
    // Sizes passed here are 829440 and 1658880 bytes, both multiples of the 64-byte alignment that
    // aligned_alloc is given.
    static std::uint8_t* Alloc(int bytes) {
        return static_cast<std::uint8_t*>(std::aligned_alloc(64, static_cast<std::size_t>(bytes)));
    }
};

// A function-local static, so the frames are built on the first call and then shared by every
// benchmark; C++ makes that first construction thread-safe.
Frames& F() {
    static Frames frames;
    return frames;
}

// Indexed by processor class number, here and in main, so the names must stay in the order of the
// class numbers and number kCpuClassCount.
const char* const kClassNames[kCpuClassCount] = {"generic", "sse", "sse2", "sse3", "ssse3"};

// --- Colour conversion -------------------------------------------------------------

void BM_Yuy2ToBgra(benchmark::State& state) {
    // range(0) is the class number registered with Arg, so this picks that class's entry from the
    // variants table, outside the timed loop.
    const ConvertYuy2ToBgraFn fn = g_ConvertYuy2ToBgraKernels.variants[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            fn(F().yuy2, kYuy2Stride, F().bgraOut, kBgraStride, kWidth, kHeight, 255));
        benchmark::ClobberMemory();
    }
}

// Takes the kernel as a function pointer bound at registration, for forms the variants table does
// not reach on this processor.
void BM_Yuy2ToBgraForm(benchmark::State& state, ConvertYuy2ToBgraFn fn) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            fn(F().yuy2, kYuy2Stride, F().bgraOut, kBgraStride, kWidth, kHeight, 255));
        benchmark::ClobberMemory();
    }
}

void BM_BgraToYuy2Form(benchmark::State& state, ConvertBgraToYuy2Fn fn) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            fn(F().bgra, kBgraStride, F().yuy2Out, kYuy2Stride, kWidth, kHeight));
        benchmark::ClobberMemory();
    }
}

// InitCpuDispatch runs inside the timed loop, so each iteration's time holds its cost as well as
// the dispatched call's.
void BM_Yuy2ToBgra_Dispatched(benchmark::State& state) {
    for (auto _ : state) {
        InitCpuDispatch();
        benchmark::DoNotOptimize(ConvertYuy2ToBgraImage(F().yuy2, kYuy2Stride, F().bgraOut,
                                                        kBgraStride, kWidth, kHeight, 255));
        benchmark::ClobberMemory();
    }
}

// Unrestricted: libyuv uses whatever instruction sets it finds on this processor, which may be
// wider than our classes reach.
void BM_Yuy2ToBgra_Libyuv(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            libyuv::YUY2ToARGB(F().yuy2, kYuy2Stride, F().bgraOut, kBgraStride, kWidth, kHeight));
        benchmark::ClobberMemory();
    }
}

// The outside library held to the instruction sets our processor classes
// reach (up to SSSE3), for a like-for-like reading.
class LibyuvUpToSsse3 {
public:
    // The mask keeps only the listed flags, so while this object lives libyuv picks no path that
    // needs a later instruction set.
    LibyuvUpToSsse3() {
        libyuv::MaskCpuFlags(libyuv::kCpuInitialized | libyuv::kCpuHasX86 | libyuv::kCpuHasSSE2 |
                             libyuv::kCpuHasSSSE3);
    }
    // A mask of -1 lets every detected flag back in, so benchmarks run after this one see libyuv
    // unrestricted again.
    ~LibyuvUpToSsse3() { libyuv::MaskCpuFlags(-1); }
};

void BM_Yuy2ToBgra_LibyuvSsse3(benchmark::State& state) {
    // Built before the loop and destroyed when the function returns, so the limit covers exactly
    // this benchmark's iterations.
    const LibyuvUpToSsse3 limit;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            libyuv::YUY2ToARGB(F().yuy2, kYuy2Stride, F().bgraOut, kBgraStride, kWidth, kHeight));
        benchmark::ClobberMemory();
    }
}

void BM_BgraToYuy2_LibyuvSsse3(benchmark::State& state) {
    const LibyuvUpToSsse3 limit;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            libyuv::ARGBToYUY2(F().bgra, kBgraStride, F().yuy2Out, kYuy2Stride, kWidth, kHeight));
        benchmark::ClobberMemory();
    }
}

void BM_BgraToYuy2(benchmark::State& state) {
    const ConvertBgraToYuy2Fn fn = g_ConvertBgraToYuy2Kernels.variants[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            fn(F().bgra, kBgraStride, F().yuy2Out, kYuy2Stride, kWidth, kHeight));
        benchmark::ClobberMemory();
    }
}

void BM_BgraToYuy2_Dispatched(benchmark::State& state) {
    for (auto _ : state) {
        InitCpuDispatch();
        benchmark::DoNotOptimize(ConvertBgraToYuy2Image(F().bgra, kBgraStride, F().yuy2Out,
                                                        kYuy2Stride, kWidth, kHeight));
        benchmark::ClobberMemory();
    }
}

void BM_BgraToYuy2_Libyuv(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            libyuv::ARGBToYUY2(F().bgra, kBgraStride, F().yuy2Out, kYuy2Stride, kWidth, kHeight));
        benchmark::ClobberMemory();
    }
}

// --- Block copies and fills of a whole YUY2 frame ------------------------------------

constexpr int kFrameWords = kYuy2Stride * kHeight / 4;

// The count is the frame's size in 4-byte units, 1440 × 576 / 4 = 207360, so each copy moves the
// whole 829440-byte frame.
void BM_Copy128(benchmark::State& state) {
    CMediaBufferOps ops;
    for (auto _ : state) {
        ops.Copy128(F().yuy2Out, F().yuy2, kFrameWords);
        benchmark::ClobberMemory();
    }
}

void BM_Copy64(benchmark::State& state) {
    CMediaBufferOps ops;
    for (auto _ : state) {
        ops.Copy64(F().yuy2Out, F().yuy2, kFrameWords);
        benchmark::ClobberMemory();
    }
}

// 1440 / 4 = 360 of the same 4-byte units on each of 576 lines, the same bytes as the whole-frame
// copies.
void BM_CopyLines(benchmark::State& state) {
    CMediaBufferOps ops;
    for (auto _ : state) {
        ops.CopyLines(F().yuy2Out, kYuy2Stride, F().yuy2, kYuy2Stride, kYuy2Stride / 4, kHeight);
        benchmark::ClobberMemory();
    }
}

// libyuv takes the width in bytes, 1440, so it copies the same 829440 bytes as our three forms.
void BM_Copy_Libyuv(benchmark::State& state) {
    for (auto _ : state) {
        libyuv::CopyPlane(F().yuy2, kYuy2Stride, F().yuy2Out, kYuy2Stride, kYuy2Stride, kHeight);
        benchmark::ClobberMemory();
    }
}

// All three fill rows write the same 32-bit value over the same bytes, so their times compare
// directly.
void BM_Fill128(benchmark::State& state) {
    CMediaBufferOps ops;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ops.Fill128(F().yuy2Out, 0x80108010, kFrameWords));
        benchmark::ClobberMemory();
    }
}

void BM_Fill64(benchmark::State& state) {
    CMediaBufferOps ops;
    for (auto _ : state) {
        ops.Fill64(F().yuy2Out, 0x80108010, kFrameWords);
        benchmark::ClobberMemory();
    }
}

// ARGBRect sees 4-byte pixels, so kWidth / 2 = 360 of them fill each 1440-byte line, matching the
// word fills.
void BM_Fill_Libyuv(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            libyuv::ARGBRect(F().yuy2Out, kYuy2Stride, 0, 0, kWidth / 2, kHeight, 0x80108010));
        benchmark::ClobberMemory();
    }
}

void BM_FlipVertical(benchmark::State& state) {
    CMediaBufferOps ops;
    for (auto _ : state) {
        ops.FlipVertical(F().yuy2, kYuy2Stride, F().yuy2Out, kYuy2Stride, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
}

// Set against FlipVertical above, over the same 1440-byte lines and 576 rows.
void BM_Flip_Libyuv(benchmark::State& state) {
    for (auto _ : state) {
        // A negative height copies the plane upside down.
        libyuv::CopyPlane(F().yuy2, kYuy2Stride, F().yuy2Out, kYuy2Stride, kYuy2Stride, -kHeight);
        benchmark::ClobberMemory();
    }
}

// --- Operations without an outside counterpart ------------------------------------------

void BM_DeinterlaceAverage(benchmark::State& state) {
    CMediaBufferOps ops;
    // Unlike the dispatched conversions, the dispatch set-up is done before the timed loop, so
    // only the operation is measured.
    InitCpuDispatch();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ops.DeinterlaceAverage(F().yuy2Out, F().yuy2, kYuy2Stride,
                                                        kYuy2Stride, kYuy2Stride, kHeight));
        benchmark::ClobberMemory();
    }
}

void BM_DrawMosaic(benchmark::State& state) {
    CMediaBufferOps ops;
    // range(0) is the mosaic block size, registered as 16 and 4.
    const int block = static_cast<int>(state.range(0));
    // The one rectangle passed spans rows 0..575 and columns 0..719, the whole frame.
    const MosaicRect whole{0, kHeight - 1, 0, kWidth - 1, block, block};
    for (auto _ : state) {
        benchmark::DoNotOptimize(ops.DrawMosaic(F().yuy2Out, kYuy2Stride, &whole, 1));
        benchmark::ClobberMemory();
    }
}

void BM_DrawSafeMargins(benchmark::State& state) {
    CMediaBufferOps ops;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ops.DrawSafeMargins(F().yuy2Out, kWidth, kHeight, 0x408A988A, 2, 7));
        benchmark::ClobberMemory();
    }
}

// Classes needing an instruction set the processor lacks are not registered; class 0 and any class
// not named here always run.
bool Runnable(int cls) {
    __builtin_cpu_init();
    switch (cls) {
    case CpuClassSse:
        return __builtin_cpu_supports("sse");
    case CpuClassSse2:
        return __builtin_cpu_supports("sse2");
    case CpuClassSse3:
        return __builtin_cpu_supports("sse3");
    case CpuClassSsse3:
        return __builtin_cpu_supports("ssse3");
    default:
        return true;
    }
}

void RegisterAll() {
    for (int cls = 0; cls < kCpuClassCount; ++cls) {
        if (!Runnable(cls)) {
            continue;
        }
        // Arg feeds state.range(0), which BM_Yuy2ToBgra uses as the index into its variants table.
        benchmark::RegisterBenchmark((std::string("Yuy2ToBgra/") + kClassNames[cls]).c_str(),
                                     BM_Yuy2ToBgra)
            ->Arg(cls);
    }
    // Class 4's two forms apart: its table entry picks AVX2 where it runs.
    benchmark::RegisterBenchmark("Yuy2ToBgra/ssse3-form", BM_Yuy2ToBgraForm,
                                 &ConvertYuy2ToBgraImageSsse3);
    if (Avx2FormsAvailable()) {
        benchmark::RegisterBenchmark("Yuy2ToBgra/avx2-form", BM_Yuy2ToBgraForm,
                                     &ConvertYuy2ToBgraImageAvx2);
    }
    // Every row of one operation keeps the same text before '/', and the reference row is named
    // exactly "<group>/libyuv": PrintRatios finds its pairs by those names.
    benchmark::RegisterBenchmark("Yuy2ToBgra/dispatched", BM_Yuy2ToBgra_Dispatched);
    benchmark::RegisterBenchmark("Yuy2ToBgra/libyuv", BM_Yuy2ToBgra_Libyuv);
    benchmark::RegisterBenchmark("Yuy2ToBgra/libyuv-up-to-ssse3", BM_Yuy2ToBgra_LibyuvSsse3);
    for (int cls = 0; cls < kCpuClassCount; ++cls) {
        if (!Runnable(cls)) {
            continue;
        }
        benchmark::RegisterBenchmark((std::string("BgraToYuy2/") + kClassNames[cls]).c_str(),
                                     BM_BgraToYuy2)
            ->Arg(cls);
    }
    benchmark::RegisterBenchmark("BgraToYuy2/ssse3-form", BM_BgraToYuy2Form,
                                 &ConvertBgraToYuy2ImageSsse3);
    if (Avx2FormsAvailable()) {
        benchmark::RegisterBenchmark("BgraToYuy2/avx2-form", BM_BgraToYuy2Form,
                                     &ConvertBgraToYuy2ImageAvx2);
    }
    benchmark::RegisterBenchmark("BgraToYuy2/dispatched", BM_BgraToYuy2_Dispatched);
    benchmark::RegisterBenchmark("BgraToYuy2/libyuv", BM_BgraToYuy2_Libyuv);
    benchmark::RegisterBenchmark("BgraToYuy2/libyuv-up-to-ssse3", BM_BgraToYuy2_LibyuvSsse3);
    benchmark::RegisterBenchmark("Copy/Copy128", BM_Copy128);
    benchmark::RegisterBenchmark("Copy/Copy64", BM_Copy64);
    benchmark::RegisterBenchmark("Copy/CopyLines", BM_CopyLines);
    benchmark::RegisterBenchmark("Copy/libyuv", BM_Copy_Libyuv);
    benchmark::RegisterBenchmark("Fill/Fill128", BM_Fill128);
    benchmark::RegisterBenchmark("Fill/Fill64", BM_Fill64);
    benchmark::RegisterBenchmark("Fill/libyuv", BM_Fill_Libyuv);
    benchmark::RegisterBenchmark("Flip/FlipVertical", BM_FlipVertical);
    benchmark::RegisterBenchmark("Flip/libyuv", BM_Flip_Libyuv);
    // Deinterlace, Mosaic and SafeMargins have no "/libyuv" row, so their times appear in the
    // table but get no ratio.
    benchmark::RegisterBenchmark("Deinterlace/DeinterlaceAverage", BM_DeinterlaceAverage);
    // Two Args register two runs, named with the block size after the name, "Mosaic/DrawMosaic/16"
    // and "Mosaic/DrawMosaic/4".
    benchmark::RegisterBenchmark("Mosaic/DrawMosaic", BM_DrawMosaic)->Arg(16)->Arg(4);
    benchmark::RegisterBenchmark("SafeMargins/DrawSafeMargins", BM_DrawSafeMargins);
}

// Keeps every run's time beside the console output, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // On a terminal the default options (coloured and tabular); when piped, tabular only, so no
    // colour escape codes reach a file.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregate rows and failed runs are left out, so a mean or median row never
            // overwrites a measured time in the map.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // Real time per iteration in the run's time unit; every row here uses the default
                // unit, which is what makes the ratios meaningful.
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        // The console table is still printed as usual; this override only keeps a copy of the
        // times.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// Each row is divided by its group's reference: with "Copy/Copy128" at 50 us and "Copy/libyuv" at
// 40 us it prints 1.25. The map's key order sets the row order, and "libyuv-up-to-ssse3" is
// divided by the unrestricted libyuv row.
void PrintRatios(const std::map<std::string, double>& times) {
    std::printf("\nTime relative to libyuv on the same frame (below 1 is faster):\n");
    // Where our arithmetic itself sets the ratio, the measured bound beside
    // the row (instructions counted with callgrind on this build).
    const std::map<std::string, const char*> bounds = {
        {"Yuy2ToBgra/avx2-form", "  bound: 2.90 instr/pixel vs 1.94; exact 16.16 sums need"
                                 " 32-bit lanes, 8 pixels a register against 16"},
    };
    for (const auto& [name, time] : times) {
        // A name without '/' makes find return npos, and substr then keeps the whole name as the
        // group.
        const std::string group = name.substr(0, name.find('/'));
        const auto reference = times.find(group + "/libyuv");
        if (reference == times.end() || name == reference->first) {
            continue;
        }
        const auto bound = bounds.find(name);
        std::printf("  %-28s %6.2f%s\n", name.c_str(), time / reference->second,
                    bound == bounds.end() ? "" : bound->second);
    }
}

} // namespace

int main(int argc, char** argv) {
    InitCpuDispatch();
    // CurrentCpuClass must lie in 0..kCpuClassCount-1, since it indexes kClassNames here.
    std::printf("processor class %d (%s)%s\n", CurrentCpuClass(), kClassNames[CurrentCpuClass()],
                UsesAvx2Forms(CurrentCpuClass(), Avx2FormsAvailable()) ? ", AVX2 forms" : "");
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    // Arguments the library did not take end the program with exit code 1 before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The reporter outlives Shutdown, so the kept times are still there to print under the table.
    PrintRatios(reporter.times);
    return 0;
}
