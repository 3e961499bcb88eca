// Speed of the resizes and the composition of one output frame, against the
// outside scaler libraries doing the same work on the same frames in the same
// run: libyuv (packed 4:2:2 through its planar 4:2:2 scaler, 32-bit through
// its ARGB scaler and blend) and FFmpeg's swscale (bilinear; for the wider
// filters its Lanczos, bicubic and area scalers).
//
// Prints the usual table, then for every group the time of our forms over the
// best of the two outside forms (below 1 is faster), and the composition's
// time per output frame against the 40 ms frame period.
#include "frameops/CpuDispatch.h"
#include "frameops/MediaBufferOps.h"
#include "frameops/ResizeYuy2.h"

#include <benchmark/benchmark.h>
#include <libyuv.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using BYTE = std::uint8_t;

// Frames of random bytes, 64-byte aligned, made once per size.
BYTE* Frame(int bytes, unsigned seed) {
    // aligned_alloc needs a size that is a whole multiple of the alignment, so the byte count is
    // rounded up to the next 64: a 100-byte request becomes 128, while 1920 * 2 * 1080 = 4147200
    // is already a multiple and stays as it is.
    auto* p =
        static_cast<BYTE*>(std::aligned_alloc(64, static_cast<std::size_t>(bytes + 63) / 64 * 64));
    // A fixed seed per buffer gives every run and every competing form the same picture content,
    // and each distinct seed gives each buffer its own content.
    std::mt19937 rng(seed);
    for (int i = 0; i < bytes; ++i) {
        // The engine yields 32-bit values; the cast keeps only the low byte of each.
        p[i] = static_cast<BYTE>(rng());
    }
    return p;
}

// Member initializers run in declaration order before the constructor body, so cg already holds
// its random bytes when the constructor premultiplies it into cgAttenuated.
struct Frames {
    // Packed 4:2:2 takes two bytes per pixel, so this row stride is 3840 bytes and the 720-wide
    // frames below use 1440.
    BYTE* hd = Frame(1920 * 2 * 1080, 1);   // 4:2:2, 1920 x 1080
    BYTE* sd = Frame(720 * 2 * 576, 2);     // 4:2:2, 720 x 576
    // The destination of most forms, and the source of the overlay round trip, the preview and the
    // composition, so its content is whatever the last timed run left in it.
    BYTE* out = Frame(720 * 2 * 576, 3);    // 4:2:2 output frame
    // The work frame: the DVE window in ComposeOurs, the deinterlaced frame in the preview forms,
    // and the frame the mosaic forms rewrite in place.
    BYTE* window = Frame(720 * 2 * 576, 4); // 4:2:2 work frame
    BYTE* cg = Frame(720 * 4 * 576, 5);     // BGRA CG layer
    BYTE* bgra = Frame(720 * 4 * 576, 6);   // BGRA picture
    BYTE* bgraOut = Frame(720 * 4 * 576, 7);
    // Stride 7680 bytes, the source of the wider-filter group.
    BYTE* bgraHd = Frame(1920 * 4 * 1080, 17); // BGRA, 1920 x 1080
    BYTE* preview = Frame(720 * 4 * 576, 8);
    // Planes for libyuv's planar path (large enough for 1920 x 1080).
    BYTE* y = Frame(1920 * 1080, 9);
    // 4:2:2 halves chroma only across, so each chroma plane is half as wide as luma but just as
    // tall: 960 x 1080 for a 1920 x 1080 frame.
    BYTE* u = Frame(960 * 1080, 10);
    BYTE* v = Frame(960 * 1080, 11);
    // The scaled planes, sized for 720 x 576; PreviewOurs also uses ys as a packed 352 x 288
    // frame, 202752 bytes, which fits in its 414720.
    BYTE* ys = Frame(720 * 576, 12);
    BYTE* us = Frame(360 * 576, 13);
    BYTE* vs = Frame(360 * 576, 14);
    // Scratch for libyuv's 32-bit blend, and the first row average in the preview filter.
    BYTE* argb = Frame(720 * 4 * 576, 15);
    BYTE* cgAttenuated = Frame(720 * 4 * 576, 16);
    Frames() {
        // The CG layer's random alphas leave no group of 8 pixels transparent:
        // the overlay's worst case. libyuv's blend wants it premultiplied.
        libyuv::ARGBAttenuate(cg, 2880, cgAttenuated, 2880, 720, 576);
    }
};

// A function-local static is built on the first call only; main calls F() before registering, so
// the allocation and random fill are never inside a timed loop.
Frames& F() {
    static Frames frames;
    return frames;
}

// --- 4:2:2 resizes ---------------------------------------------------------

struct Yuy2Case {
    const char* name;
    // A function rather than a pointer, so the constant table can be built before the frames exist
    // and the buffer is fetched only when a benchmark runs.
    BYTE* (*source)();
    int sw, sh;
    int dw, dh;
    // 1 scales the two interlaced fields separately and 2 the whole frame, as the field count in
    // the other forms shows.
    int fieldMode;
};

BYTE* Hd() {
    return F().hd;
}
BYTE* Sd() {
    return F().sd;
}

// Each case is run by every form registered in RegisterAll under its name as the group.
const Yuy2Case kYuy2Cases[] = {
    {"Yuy2_1920x1080_to_720x576_fields", &Hd, 1920, 1080, 720, 576, 1},
    {"Yuy2_1920x1080_to_720x576_frame", &Hd, 1920, 1080, 720, 576, 2},
    {"Yuy2_720x576_to_360x288_fields", &Sd, 720, 576, 360, 288, 1},
    {"Yuy2_720x576_to_360x288_frame", &Sd, 720, 576, 360, 288, 2},
};

// The dispatched entry is timed with the same arguments the other forms reproduce by hand: the
// whole source rectangle and linear interpolation.
void Yuy2Ours(benchmark::State& state, const Yuy2Case& c) {
    CMediaBufferOps ops;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ops.ResizeYuy2Frame(c.source(), c.sw, c.sh, 2 * c.sw,
                                                     {0, 0, c.sw, c.sh}, F().out, 2 * c.dw, c.dw,
                                                     c.dh, c.fieldMode, InterpolationLinear));
        // A compiler barrier, so writes into the output frame cannot be dropped or moved out of
        // the loop.
        benchmark::ClobberMemory();
    }
}

// The plain form of the kernel, for the gain of the vector forms.
void Yuy2Generic(benchmark::State& state, const Yuy2Case& c) {
    // Field mode 1 splits the frame into two fields of half height; any other mode is one pass.
    const int fields = c.fieldMode == 1 ? 2 : 1;
    for (auto _ : state) {
        for (int f = 0; f < fields; ++f) {
            // Field f starts one row down (f * 2 * sw bytes) and steps two rows per line, so for
            // 1920 x 1080 field 1 begins at byte 3840 with stride 7680 and 540 rows, and lands at
            // byte 1440 of the output with stride 2880 and 288 rows. Halving both heights keeps
            // the vertical ratio, for example 576 / 1080.
            benchmark::DoNotOptimize(ResizeYuy2ImageGeneric(
                c.source() + f * 2 * c.sw, c.sw, c.sh / fields, 2 * c.sw * fields,
                {0, 0, c.sw, c.sh / fields}, F().out + f * 2 * c.dw, 2 * c.dw * fields, c.dw,
                c.dh / fields, double(c.dw) / c.sw, double(c.dh) / c.sh, InterpolationLinear));
        }
        benchmark::ClobberMemory();
    }
}

// libyuv has no packed 4:2:2 scaler: unpack, scale the planes, pack.
void Yuy2Libyuv(benchmark::State& state, const Yuy2Case& c) {
    // The same field split as the plain form, so all forms do the same amount of work.
    const int fields = c.fieldMode == 1 ? 2 : 1;
    for (auto _ : state) {
        for (int f = 0; f < fields; ++f) {
            const int sh = c.sh / fields;
            const int dh = c.dh / fields;
            // Unpacks the field into full-width luma and half-width chroma planes; the stride 2 *
            // sw * fields skips the other field's rows.
            libyuv::YUY2ToI422(c.source() + f * 2 * c.sw, 2 * c.sw * fields, F().y, c.sw, F().u,
                               c.sw / 2, F().v, c.sw / 2, c.sw, sh);
            // Each plane is scaled separately: luma sw to dw, chroma sw/2 to dw/2, at the field's
            // heights.
            libyuv::I422Scale(F().y, c.sw, F().u, c.sw / 2, F().v, c.sw / 2, c.sw, sh, F().ys, c.dw,
                              F().us, c.dw / 2, F().vs, c.dw / 2, c.dw, dh,
                              libyuv::kFilterBilinear);
            // Packs the scaled planes back into field f's rows of the output, at the doubled
            // stride so the two fields interleave.
            libyuv::I422ToYUY2(F().ys, c.dw, F().us, c.dw / 2, F().vs, c.dw / 2,
                               F().out + f * 2 * c.dw, 2 * c.dw * fields, c.dw, dh);
        }
        benchmark::ClobberMemory();
    }
}

void Yuy2Swscale(benchmark::State& state, const Yuy2Case& c) {
    const int fields = c.fieldMode == 1 ? 2 : 1;
    // The context is built once for one field's size (1920 x 540 to 720 x 288 in field mode) and
    // reused across iterations, so its setup is not timed.
    SwsContext* ctx = sws_getContext(c.sw, c.sh / fields, AV_PIX_FMT_YUYV422, c.dw, c.dh / fields,
                                     AV_PIX_FMT_YUYV422, SWS_BILINEAR, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        for (int f = 0; f < fields; ++f) {
            // Packed formats use only plane 0; the other pointers and strides stay null and zero.
            const BYTE* src[4] = {c.source() + f * 2 * c.sw, nullptr, nullptr, nullptr};
            const int srcStride[4] = {2 * c.sw * fields, 0, 0, 0};
            BYTE* dst[4] = {F().out + f * 2 * c.dw, nullptr, nullptr, nullptr};
            const int dstStride[4] = {2 * c.dw * fields, 0, 0, 0};
            // Each call converts the whole field as one slice, starting at row 0.
            sws_scale(ctx, src, srcStride, 0, c.sh / fields, dst, dstStride);
        }
        benchmark::ClobberMemory();
    }
    // Freed only after the timed loop has finished.
    sws_freeContext(ctx);
}

// --- 32-bit resizes, field by field --------------------------------------

struct BgraCase {
    const char* name;
    // Only the output size varies; every case reads the 720 x 576 BGRA picture, split into fields.
    int dw, dh;
};

const BgraCase kBgraCases[] = {
    {"Bgra_720x576_to_360x288_fields", 360, 288},
    {"Bgra_720x576_to_540x432_fields", 540, 432},
};

void BgraOurs(benchmark::State& state, const BgraCase& c) {
    CMediaBufferOps ops;
    for (auto _ : state) {
        // Field mode 1: the two fields of the 2880-byte-stride picture are scaled separately.
        benchmark::DoNotOptimize(ops.ResizeBgraFrame(F().bgra, 720, 576, 2880, {0, 0, 720, 576},
                                                     F().bgraOut, 4 * c.dw, c.dw, c.dh, 1,
                                                     InterpolationLinear));
        benchmark::ClobberMemory();
    }
}

void BgraGeneric(benchmark::State& state, const BgraCase& c) {
    // The generic variant is taken straight from the kernel table, bypassing dispatch, to set the
    // gain of the vector variants.
    const ResizeBgraImageFn fn = g_ResizeBgraImageKernels.variants[CpuClassGeneric];
    for (auto _ : state) {
        for (int f = 0; f < 2; ++f) {
            // Field f starts f * 2880 bytes in, one 720-pixel row, with stride 5760 and 288 rows.
            // For dw = 540 it lands at byte 2160 with stride 4320 and 216 rows, both ratios 0.75.
            benchmark::DoNotOptimize(fn(F().bgra + f * 2880, 720, 288, 5760, 0, 0, 720, 288,
                                        F().bgraOut + f * 4 * c.dw, 8 * c.dw, c.dw, c.dh / 2,
                                        c.dw / 720.0, c.dh / 576.0, InterpolationLinear));
        }
        benchmark::ClobberMemory();
    }
}

void BgraLibyuv(benchmark::State& state, const BgraCase& c) {
    for (auto _ : state) {
        for (int f = 0; f < 2; ++f) {
            // ARGBScale filters each of the four bytes of a pixel alike, so the frame's BGRA byte
            // order does not change the work it does.
            libyuv::ARGBScale(F().bgra + f * 2880, 5760, 720, 288, F().bgraOut + f * 4 * c.dw,
                              8 * c.dw, c.dw, c.dh / 2, libyuv::kFilterBilinear);
        }
        benchmark::ClobberMemory();
    }
}

void BgraSwscale(benchmark::State& state, const BgraCase& c) {
    // One field's size, 720 x 288 to dw x dh/2, so the two sws_scale calls below reuse it.
    SwsContext* ctx = sws_getContext(720, 288, AV_PIX_FMT_BGRA, c.dw, c.dh / 2, AV_PIX_FMT_BGRA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        for (int f = 0; f < 2; ++f) {
            const BYTE* src[4] = {F().bgra + f * 2880, nullptr, nullptr, nullptr};
            const int srcStride[4] = {5760, 0, 0, 0};
            BYTE* dst[4] = {F().bgraOut + f * 4 * c.dw, nullptr, nullptr, nullptr};
            const int dstStride[4] = {8 * c.dw, 0, 0, 0};
            sws_scale(ctx, src, srcStride, 0, 288, dst, dstStride);
        }
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
}

// --- 32-bit 1920 x 1080 to 720 x 576 with the wider filters -----------------

struct FilterCase {
    const char* name;
    // Passed straight to the kernel as its interpolation argument.
    int interpolation; // ours
    int swsFlags;      // swscale's counterpart
};

// Pairs each of our wider filters with swscale's counterpart on the same 1920 x 1080 to 720 x 576
// frame.
const FilterCase kFilterCases[] = {
    {"Bgra_1920x1080_to_720x576_lanczos", InterpolationLanczos, SWS_LANCZOS},
    {"Bgra_1920x1080_to_720x576_cubic", InterpolationCubic, SWS_BICUBIC},
    {"Bgra_1920x1080_to_720x576_area", InterpolationSupersample, SWS_AREA},
};

// The kernel is a parameter so the dispatched and generic variants share one loop; a single
// whole-frame pass at ratios 0.375 and about 0.533, stride 7680 in and 2880 out.
void FilterOurs(benchmark::State& state, const FilterCase& c, ResizeBgraImageFn fn) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(F().bgraHd, 1920, 1080, 7680, 0, 0, 1920, 1080, F().bgraOut,
                                    2880, 720, 576, 720 / 1920.0, 576 / 1080.0, c.interpolation));
        benchmark::ClobberMemory();
    }
}

void FilterDispatched(benchmark::State& state, const FilterCase& c) {
    // The entry point, measured against the generic table variant in FilterGeneric.
    FilterOurs(state, c, &ResizeBgraImage);
}

void FilterGeneric(benchmark::State& state, const FilterCase& c) {
    // The generic variant, to give the gain of the vector variants per filter.
    FilterOurs(state, c, g_ResizeBgraImageKernels.variants[CpuClassGeneric]);
}

void FilterSwscale(benchmark::State& state, const FilterCase& c) {
    // Built once from the case's flags; there is no field split here.
    SwsContext* ctx = sws_getContext(1920, 1080, AV_PIX_FMT_BGRA, 720, 576, AV_PIX_FMT_BGRA,
                                     c.swsFlags, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        const BYTE* src[4] = {F().bgraHd, nullptr, nullptr, nullptr};
        const int srcStride[4] = {7680, 0, 0, 0};
        BYTE* dst[4] = {F().bgraOut, nullptr, nullptr, nullptr};
        const int dstStride[4] = {2880, 0, 0, 0};
        sws_scale(ctx, src, srcStride, 0, 1080, dst, dstStride);
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
}

// --- Overlay of a 720 x 576 BGRA layer onto a 4:2:2 frame ---------------------

void OverlayOurs(benchmark::State& state) {
    CMediaBufferOps ops;
    for (auto _ : state) {
        // Lays the raw CG layer, not the premultiplied copy, over the whole 4:2:2 output at (0,
        // 0).
        benchmark::DoNotOptimize(ops.OverlayBgra(F().cg, 720, 576, 2880, {0, 0, 720, 576}, F().out,
                                                 1440, 720, 576, 0, 0));
        benchmark::ClobberMemory();
    }
}

// libyuv blends only 32-bit pictures: unpack the frame, blend, pack it again.
void OverlayLibyuv(benchmark::State& state) {
    for (auto _ : state) {
        libyuv::YUY2ToARGB(F().out, 1440, F().argb, 2880, 720, 576);
        // Blends in place: the premultiplied layer goes over argb and the result overwrites argb.
        libyuv::ARGBBlend(F().cgAttenuated, 2880, F().argb, 2880, F().argb, 2880, 720, 576);
        libyuv::ARGBToYUY2(F().argb, 2880, F().out, 1440, 720, 576);
        benchmark::ClobberMemory();
    }
}

// --- One output frame: DVE window, CG layer, preview -------------------------

// Scale the captured 720 x 576 picture field by field into a 360 x 288 work
// frame, place it in the output frame at (180, 144), lay the CG layer over
// the whole output frame, and convert the output for the preview.
void ComposeOurs(benchmark::State& state) {
    // Runs in the order an output frame is built, each step reading the previous step's result.
    CMediaBufferOps ops;
    for (auto _ : state) {
        // The window is 360 pixels of 4:2:2, a 720-byte stride.
        ops.ResizeYuy2Frame(F().sd, 720, 576, 1440, {0, 0, 720, 576}, F().window, 720, 360, 288, 1,
                            InterpolationLinear);
        // X 180 is byte 360 of a 1440-byte row, the offset the libyuv and swscale forms write
        // their fields at.
        ops.BlendRectangle(F().window, 360, 288, 720, {0, 0, 360, 288}, nullptr, F().out, 1440, 720,
                           576, 180, 144, nullptr, nullptr);
        ops.OverlayBgra(F().cg, 720, 576, 2880, {0, 0, 720, 576}, F().out, 1440, 720, 576, 0, 0);
        // The preview is the full 720 x 576 output at a 2880-byte stride.
        ops.ConvertYuy2ToBgra(F().out, 1440, F().preview, 2880, 720, 576, 255);
        benchmark::ClobberMemory();
    }
}

// The scaled fields go straight into the output frame, with no separate work frame.
void ComposeLibyuv(benchmark::State& state) {
    for (auto _ : state) {
        for (int f = 0; f < 2; ++f) {
            // Field f of the captured picture: one row's offset and a two-row stride.
            libyuv::YUY2ToI422(F().sd + f * 1440, 2880, F().y, 720, F().u, 360, F().v, 360, 720,
                               288);
            libyuv::I422Scale(F().y, 720, F().u, 360, F().v, 360, 720, 288, F().ys, 360, F().us,
                              180, F().vs, 180, 360, 144, libyuv::kFilterBilinear);
            // Field f's 144 rows go to output rows 144 + f, 146 + f and so on, from byte 360 (x
            // 180), so the two fields interleave into a 360 x 288 window at (180, 144).
            libyuv::I422ToYUY2(F().ys, 360, F().us, 180, F().vs, 180,
                               F().out + (144 + f) * 1440 + 360, 2880, 360, 144);
        }
        libyuv::YUY2ToARGB(F().out, 1440, F().argb, 2880, 720, 576);
        libyuv::ARGBBlend(F().cgAttenuated, 2880, F().argb, 2880, F().argb, 2880, 720, 576);
        libyuv::ARGBToYUY2(F().argb, 2880, F().out, 1440, 720, 576);
        // The preview comes from the output after the blend, as in our form.
        libyuv::YUY2ToARGB(F().out, 1440, F().preview, 2880, 720, 576);
        benchmark::ClobberMemory();
    }
}

// swscale scales and converts; it has no blend, so the CG layer goes through
// libyuv as above.
void ComposeSwscale(benchmark::State& state) {
    // One context per field size, 720 x 288 to 360 x 144.
    SwsContext* scale = sws_getContext(720, 288, AV_PIX_FMT_YUYV422, 360, 144, AV_PIX_FMT_YUYV422,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
    // The sizes match, so this context only converts; SWS_POINT asks for no filtering.
    SwsContext* toBgra = sws_getContext(720, 576, AV_PIX_FMT_YUYV422, 720, 576, AV_PIX_FMT_BGRA,
                                        SWS_POINT, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        for (int f = 0; f < 2; ++f) {
            const BYTE* src[4] = {F().sd + f * 1440, nullptr, nullptr, nullptr};
            const int srcStride[4] = {2880, 0, 0, 0};
            // The same placement as the libyuv form: output row 144 + f, byte 360.
            BYTE* dst[4] = {F().out + (144 + f) * 1440 + 360, nullptr, nullptr, nullptr};
            const int dstStride[4] = {2880, 0, 0, 0};
            sws_scale(scale, src, srcStride, 0, 288, dst, dstStride);
        }
        libyuv::YUY2ToARGB(F().out, 1440, F().argb, 2880, 720, 576);
        libyuv::ARGBBlend(F().cgAttenuated, 2880, F().argb, 2880, F().argb, 2880, 720, 576);
        libyuv::ARGBToYUY2(F().argb, 2880, F().out, 1440, 720, 576);
        const BYTE* src[4] = {F().out, nullptr, nullptr, nullptr};
        const int srcStride[4] = {1440, 0, 0, 0};
        BYTE* dst[4] = {F().preview, nullptr, nullptr, nullptr};
        const int dstStride[4] = {2880, 0, 0, 0};
        // The 4:2:2 output converted in one pass to the 32-bit preview.
        sws_scale(toBgra, src, srcStride, 0, 576, dst, dstStride);
        benchmark::ClobberMemory();
    }
    sws_freeContext(scale);
    sws_freeContext(toBgra);
}

// --- The preview window: the output frame drawn at the window's size ---------

// The window's size, and the output frame's part the preview shows (its edges
// cut as the engine cuts them).
constexpr int kWindowWidth = 352;
// The shown part runs from x 8 to 704 (696 wide) and from y 4 to 568 (564 tall), so each field of
// 282 rows becomes 144 window rows.
constexpr int kWindowHeight = 288;
constexpr int kShownX = 8, kShownY = 4, kShownWidth = 720 - 24, kShownHeight = 576 - 12;

// Deinterlace the output frame, scale the shown part field by field to the
// window's size, convert it to 32-bit for the display.
void PreviewOurs(benchmark::State& state) {
    // The deinterlace, scale and convert run in order, each through a buffer the next step reads.
    CMediaBufferOps ops;
    for (auto _ : state) {
        // Deinterlaces the output frame into the work frame, both at a 1440-byte stride.
        ops.DeinterlaceAverage(F().window, F().out, 1440, 1440, 1440, 576);
        // The rectangle is given by its edges, {8, 4, 704, 568}; the window-sized 4:2:2 result
        // goes into ys at a 704-byte stride.
        ops.ResizeYuy2Frame(F().window, 720, 576, 1440,
                            {kShownX, kShownY, kShownX + kShownWidth, kShownY + kShownHeight},
                            F().ys, 2 * kWindowWidth, kWindowWidth, kWindowHeight, 1,
                            InterpolationLinear);
        // 352 x 288 at a 1408-byte stride, the window's 32-bit size.
        ops.ConvertYuy2ToBgra(F().ys, 2 * kWindowWidth, F().preview, 4 * kWindowWidth, kWindowWidth,
                              kWindowHeight, 255);
        benchmark::ClobberMemory();
    }
}

// The three-line filter as two row averages; then per field unpack, scale the
// planes, convert to 32-bit.
void PreviewLibyuv(benchmark::State& state) {
    for (auto _ : state) {
        // Fraction 128 of 256 is an even mix, so argb row i gets the average of output rows i and
        // i + 2, for 574 rows.
        libyuv::InterpolatePlane(F().out, 1440, F().out + 2880, 1440, F().argb, 1440, 1440, 574,
                                 128);
        // Averaging that with row i + 1 into window row i + 1 weights the three rows 1:2:1; for
        // window row 1, ((row 0 + row 2) / 2 + row 1) / 2. Rows 0 and 575 of the window keep their
        // old bytes.
        libyuv::InterpolatePlane(F().argb, 1440, F().out + 1440, 1440, F().window + 1440, 1440,
                                 1440, 574, 128);
        // The shown part's first byte: 4 rows of 1440 bytes plus 8 pixels of 2 bytes.
        const BYTE* shown = F().window + kShownY * 1440 + 2 * kShownX;
        for (int f = 0; f < 2; ++f) {
            // Field f of the shown part, 696 x 282, unpacked to planes with strides 696 and 348.
            libyuv::YUY2ToI422(shown + f * 1440, 2880, F().y, kShownWidth, F().u, kShownWidth / 2,
                               F().v, kShownWidth / 2, kShownWidth, kShownHeight / 2);
            // Each field's planes are scaled from 696 x 282 to 352 x 144.
            libyuv::I422Scale(F().y, kShownWidth, F().u, kShownWidth / 2, F().v, kShownWidth / 2,
                              kShownWidth, kShownHeight / 2, F().ys, kWindowWidth, F().us,
                              kWindowWidth / 2, F().vs, kWindowWidth / 2, kWindowWidth,
                              kWindowHeight / 2, libyuv::kFilterBilinear);
            // Field f goes to preview row f at a two-row stride of 2816 bytes, so the fields
            // interleave into 352 x 288.
            libyuv::I422ToARGB(F().ys, kWindowWidth, F().us, kWindowWidth / 2, F().vs,
                               kWindowWidth / 2, F().preview + f * 4 * kWindowWidth,
                               8 * kWindowWidth, kWindowWidth, kWindowHeight / 2);
        }
        benchmark::ClobberMemory();
    }
}

// swscale scales and converts in one pass per field; the filter as above.
void PreviewSwscale(benchmark::State& state) {
    // Scales and converts in one context: 4:2:2 at 696 x 282 in, BGRA at 352 x 144 out.
    SwsContext* ctx =
        sws_getContext(kShownWidth, kShownHeight / 2, AV_PIX_FMT_YUYV422, kWindowWidth,
                       kWindowHeight / 2, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        libyuv::InterpolatePlane(F().out, 1440, F().out + 2880, 1440, F().argb, 1440, 1440, 574,
                                 128);
        libyuv::InterpolatePlane(F().argb, 1440, F().out + 1440, 1440, F().window + 1440, 1440,
                                 1440, 574, 128);
        for (int f = 0; f < 2; ++f) {
            // Field f starts at row kShownY + f of the filtered frame, 16 bytes in.
            const BYTE* src[4] = {F().window + (kShownY + f) * 1440 + 2 * kShownX, nullptr, nullptr,
                                  nullptr};
            const int srcStride[4] = {2880, 0, 0, 0};
            BYTE* dst[4] = {F().preview + f * 4 * kWindowWidth, nullptr, nullptr, nullptr};
            const int dstStride[4] = {8 * kWindowWidth, 0, 0, 0};
            sws_scale(ctx, src, srcStride, 0, kShownHeight / 2, dst, dstStride);
        }
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
}

// --- The mosaic: 16 x 16 blocks over the whole 4:2:2 frame -------------------

void MosaicOurs(benchmark::State& state) {
    CMediaBufferOps ops;
    // Covers the whole frame: 575 and 719 are the last row and column, with 16 x 16 blocks.
    const MosaicRect whole{0, 575, 0, 719, 16, 16};
    for (auto _ : state) {
        benchmark::DoNotOptimize(ops.DrawMosaic(F().window, 1440, &whole, 1));
        benchmark::ClobberMemory();
    }
}

// Unpack, shrink each block to one sample by its average, blow the samples up
// again without filtering, pack.
void MosaicLibyuv(benchmark::State& state) {
    for (auto _ : state) {
        libyuv::YUY2ToI422(F().window, 1440, F().y, 720, F().u, 360, F().v, 360, 720, 576);
        // The box filter averages each 16 x 16 luma block into one sample: 720 / 16 = 45 and 576 /
        // 16 = 36. The chroma planes go to 23 samples, half of 45 rounded up.
        libyuv::I422Scale(F().y, 720, F().u, 360, F().v, 360, 720, 576, F().ys, 45, F().us, 23,
                          F().vs, 23, 45, 36, libyuv::kFilterBox);
        // kFilterNone blows each sample back up to a flat 16 x 16 block.
        libyuv::I422Scale(F().ys, 45, F().us, 23, F().vs, 23, 45, 36, F().y, 720, F().u, 360, F().v,
                          360, 720, 576, libyuv::kFilterNone);
        // Packs over the work frame the pass began from.
        libyuv::I422ToYUY2(F().y, 720, F().u, 360, F().v, 360, F().window, 1440, 720, 576);
        benchmark::ClobberMemory();
    }
}

// libyuv held to the instruction sets our processor classes reach (up to
// SSSE3), for a like-for-like reading beside the unrestricted run.
template <class... Args>
void HeldToSsse3(benchmark::State& state, void (*run)(benchmark::State&, Args...), Args... args) {
    // Only these flags stay visible to libyuv while the wrapped form runs, so it picks no path
    // above SSSE3.
    libyuv::MaskCpuFlags(libyuv::kCpuInitialized | libyuv::kCpuHasX86 | libyuv::kCpuHasSSE2 |
                         libyuv::kCpuHasSSSE3);
    run(state, args...);
    // A mask of all bits lifts the limit, so forms run after this one see every flag again.
    libyuv::MaskCpuFlags(-1);
}

// Each name is group/form; PrintRatios splits at the first '/' to find each group's reference
// forms.
void RegisterAll() {
    for (const Yuy2Case& c : kYuy2Cases) {
        const std::string group = c.name;
        benchmark::RegisterBenchmark((group + "/ours").c_str(), Yuy2Ours, c);
        benchmark::RegisterBenchmark((group + "/ours_generic").c_str(), Yuy2Generic, c);
        benchmark::RegisterBenchmark((group + "/libyuv").c_str(), Yuy2Libyuv, c);
        // The template argument is spelled out so Args matches the reference parameter of
        // Yuy2Libyuv, and the case is passed on to it.
        benchmark::RegisterBenchmark((group + "/libyuv_ssse3").c_str(),
                                     HeldToSsse3<const Yuy2Case&>, &Yuy2Libyuv, c);
        benchmark::RegisterBenchmark((group + "/swscale").c_str(), Yuy2Swscale, c);
    }
    for (const BgraCase& c : kBgraCases) {
        const std::string group = c.name;
        benchmark::RegisterBenchmark((group + "/ours").c_str(), BgraOurs, c);
        benchmark::RegisterBenchmark((group + "/ours_generic").c_str(), BgraGeneric, c);
        benchmark::RegisterBenchmark((group + "/libyuv").c_str(), BgraLibyuv, c);
        benchmark::RegisterBenchmark((group + "/libyuv_ssse3").c_str(),
                                     HeldToSsse3<const BgraCase&>, &BgraLibyuv, c);
        benchmark::RegisterBenchmark((group + "/swscale").c_str(), BgraSwscale, c);
    }
    for (const FilterCase& c : kFilterCases) {
        const std::string group = c.name;
        benchmark::RegisterBenchmark((group + "/ours").c_str(), FilterDispatched, c);
        benchmark::RegisterBenchmark((group + "/ours_generic").c_str(), FilterGeneric, c);
        benchmark::RegisterBenchmark((group + "/swscale").c_str(), FilterSwscale, c);
    }
    // The overlay has no swscale form, since swscale does not blend; the mosaic likewise has none.
    benchmark::RegisterBenchmark("Overlay_Bgra_720x576_on_Yuy2/ours", OverlayOurs);
    benchmark::RegisterBenchmark("Overlay_Bgra_720x576_on_Yuy2/libyuv", OverlayLibyuv);
    benchmark::RegisterBenchmark("Overlay_Bgra_720x576_on_Yuy2/libyuv_ssse3", HeldToSsse3<>,
                                 &OverlayLibyuv);
    benchmark::RegisterBenchmark("Preview_720x576_to_352x288_window/ours", PreviewOurs);
    benchmark::RegisterBenchmark("Preview_720x576_to_352x288_window/libyuv", PreviewLibyuv);
    benchmark::RegisterBenchmark("Preview_720x576_to_352x288_window/libyuv_ssse3", HeldToSsse3<>,
                                 &PreviewLibyuv);
    benchmark::RegisterBenchmark("Preview_720x576_to_352x288_window/swscale", PreviewSwscale);
    benchmark::RegisterBenchmark("Mosaic_16x16_720x576/ours", MosaicOurs);
    benchmark::RegisterBenchmark("Mosaic_16x16_720x576/libyuv", MosaicLibyuv);
    benchmark::RegisterBenchmark("Mosaic_16x16_720x576/libyuv_ssse3", HeldToSsse3<>, &MosaicLibyuv);
    benchmark::RegisterBenchmark("Compose_DVE_frame/ours", ComposeOurs);
    benchmark::RegisterBenchmark("Compose_DVE_frame/libyuv", ComposeLibyuv);
    benchmark::RegisterBenchmark("Compose_DVE_frame/libyuv_ssse3", HeldToSsse3<>, &ComposeLibyuv);
    benchmark::RegisterBenchmark("Compose_DVE_frame/swscale", ComposeSwscale);
}

// Keeps every run's time beside the console output, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // OO_Defaults on a terminal; OO_Tabular when the output is piped, leaving out the colour
    // codes.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Runs that reported an error leave no time for the ratios.
            if (run.error_occurred) {
                continue;
            }
            // Seconds per iteration; with repetitions, the median of them.
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            // A median aggregate is keyed by run_name, which carries no aggregate suffix, so its
            // key matches the plain names PrintRatios builds.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[run.run_name.str()] = seconds;
            } else if (run.run_type == Run::RT_Iteration) {
                // With repetitions each run overwrites the last under one name, which is why the
                // medians win in Times.
                times[run.benchmark_name()] = seconds;
            }
        }
        // The console table is still printed after the times are kept.
        ConsoleReporter::ReportRuns(runs);
    }
    // The medians when the run repeats, else the single times.
    const std::map<std::string, double>& Times() const { return medians.empty() ? times : medians; }
    std::map<std::string, double> times;
    std::map<std::string, double> medians;
};

// Each row divides an "ours" time by the group's best libyuv or swscale time, and by its
// libyuv_ssse3 time.
void PrintRatios(const std::map<std::string, double>& times) {
    const auto group = [](const std::string& name) { return name.substr(0, name.find('/')); };
    const auto form = [](const std::string& name) { return name.substr(name.find('/') + 1); };
    std::map<std::string, double> best;
    for (const auto& [name, time] : times) {
        // libyuv_ssse3 is not counted here; it has its own column.
        if (form(name) == "libyuv" || form(name) == "swscale") {
            const auto it = best.find(group(name));
            // Keeps the smaller of the two outside times: the first one found, then the minimum.
            best[group(name)] = it == best.end() ? time : std::min(it->second, time);
        }
    }
    std::printf("\nTime of our forms over the best outside form on the same frames, and over\n"
                "libyuv held to SSSE3 (below 1 is faster):\n");
    std::printf("  %-50s %8s %8s\n", "", "best", "ssse3");
    // Where our arithmetic itself sets the ratio, the measured bound beside
    // the row (instructions counted with callgrind on this build).
    const std::map<std::string, const char*> bounds = {
        {"Bgra_720x576_to_360x288_fields/ours",
         "  bound: 15.0 instr/pixel vs 3.75; per-column Q14 weights (step 719/359, not 2)"
         " and two rounded passes against a 2x2 box average"},
    };
    for (const auto& [name, time] : times) {
        // Matches both "ours" and "ours_generic", since the name only has to begin with "ours".
        if (form(name).rfind("ours", 0) != 0) {
            continue;
        }
        const auto reference = best.find(group(name));
        const auto held = times.find(group(name) + "/libyuv_ssse3");
        const auto bound = bounds.find(name);
        // A missing reference prints 0.00; the wider-filter groups have no libyuv_ssse3 form, so
        // their ssse3 column always reads 0.00.
        std::printf("  %-50s %8.2f %8.2f%s\n", name.c_str(),
                    reference == best.end() ? 0.0 : time / reference->second,
                    held == times.end() ? 0.0 : time / held->second,
                    bound == bounds.end() ? "" : bound->second);
    }
    // 6 ms per frame prints as 6.000 ms, 15.0 % of the 40 ms period.
    const auto compose = times.find("Compose_DVE_frame/ours");
    if (compose != times.end()) {
        std::printf("\nOne output frame composed (DVE window, CG layer, preview): %.3f ms, "
                    "%.1f %% of the 40 ms frame period\n",
                    compose->second * 1e3, compose->second / 0.040 * 100.0);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Dispatch is set up before any kernel runs or the class is printed.
    InitCpuDispatch();
    std::printf("processor class %d\n", CurrentCpuClass());
    // The frames are built here, so no timed loop pays for the first call of F().
    F(); // the frames are made before anything is timed
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    // An unknown flag ends the program with status 1 before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Uses the times the reporter kept, after the benchmark library has shut down.
    PrintRatios(reporter.Times());
    return 0;
}
