// Naive double-precision resizers for the tests: the same mappings and edge
// rules as the kernels, computed per destination sample straight from the
// source, without tables, row caches or fixed point.
#pragma once

#include "frameops/CpuDispatch.h"
#include "frameops/KernelStatus.h"
#include "frameops/resize/ResizeEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

namespace naive {

using Bytes = std::vector<std::uint8_t>;

inline constexpr double kBias = 0.0000001;

inline Bytes RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes b(n);
    for (auto& v : b) {
        v = static_cast<std::uint8_t>(byte(rng));
    }
    return b;
}

// Positions by repeated addition, as the kernels build them.
inline std::vector<double> Positions(double start, double step, int count) {
    std::vector<double> p(static_cast<std::size_t>(std::max(count, 0)));
    double v = start;
    for (auto& x : p) {
        x = v;
        v += step;
    }
    return p;
}

inline double EndAlignedStep(int samples, double factor) {
    const double scaled = factor * samples;
    return scaled > 1.0 ? (samples - 1) / (scaled - 1.0) : 0.0;
}

inline int Nearest(double position, int available) {
    return std::min(static_cast<int>(position + kBias), available - 1);
}

// Linear tap: the value is (1 - frac) s[index] + frac s[index + 1].
struct Tap {
    int index;
    double frac;
};

inline Tap Linear(double position, int available) {
    const int m = Nearest(position, available);
    if (m == available - 1) {
        return {m - 1, 1.0};
    }
    return {m, position - m};
}

// Cubic tap: second of four taps and the position relative to it.
inline Tap CubicTap(double position, int available, bool atPictureStart) {
    int m = Nearest(position, available);
    double t = position - m;
    if (m + 1 == available) {
        return {m - 2, 2.0};
    }
    if (m + 2 == available) {
        return {m - 1, t + 1.0};
    }
    if (atPictureStart && m == 0) {
        return {1, t - 1.0};
    }
    return {m, t};
}

// Lagrange cubic through samples at -1, 0, 1, 2.
inline double Cubic(const double p[4], double t) {
    return -t * (t - 1) * (t - 2) / 6 * p[0] + (t + 1) * (t - 1) * (t - 2) / 2 * p[1] -
           (t + 1) * t * (t - 2) / 2 * p[2] + (t + 1) * t * (t - 1) / 6 * p[3];
}

inline std::uint8_t Round8(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
}

// The destination size the kernels keep.
inline int ClipSize(double factor, int region, int size, int minimum) {
    const double scaled = factor * region + kBias;
    if (scaled >= size) {
        return size;
    }
    const int n = static_cast<int>(scaled);
    if (n >= minimum) {
        return n;
    }
    return scaled >= minimum - 0.5 ? minimum : 0;
}

// A 4:2:2 resize of a valid request: fills the expected destination (which
// starts as the destination's contents) and returns the status the kernel
// must give. Only the interpolations 1, 2, 4, 8 with valid arguments.
inline int Yuy2(const Bytes& src, int srcOffset, int srcW, int srcH, int step, ImageRegion r,
                Bytes& dst, int dstStep, int dstW, int dstH, double xf, double yf, int interp) {
    const int px = 2 * r.x;
    const int rw = std::min(r.width, srcW - px);
    const int rh = std::min(r.height, srcH - r.y);
    const int w = ClipSize(xf, rw, dstW, 2);
    const int h = ClipSize(yf, rh, dstH, 1);
    if (w == 0 || h == 0) {
        return KernelEmptyResult;
    }
    const int pairs = w / 2;
    const int availLuma = srcW - px;
    const int availPairs = availLuma / 2;
    const int availRows = srcH - r.y;
    const int origin = srcOffset + 4 * r.x + step * r.y;
    const auto at = [&](int row, int byte) {
        return static_cast<double>(src[origin + row * step + byte]);
    };
    const auto Y = [&](int row, int pixel) { return at(row, 2 * pixel); };
    const auto C = [&](int row, int pair, int which) { return at(row, 4 * pair + 1 + 2 * which); };
    if (interp == InterpolationCubic && (srcW < 8 || srcH < 4)) {
        interp = InterpolationLinear;
    }
    if (interp != InterpolationSupersample && (srcW < 4 || srcH < 2)) {
        interp = InterpolationNearest;
    }
    const auto put = [&](int i, int l, const double v[4]) {
        for (int b = 0; b < 4; ++b) {
            dst[static_cast<std::size_t>(i) * dstStep + 4 * l + b] = Round8(v[b]);
        }
    };

    if (interp == InterpolationNearest) {
        const auto rows = Positions(0.5 / yf, 1.0 / yf, h);
        const auto cols = Positions(0.5 / xf, 1.0 / xf, 2 * pairs);
        for (int i = 0; i < h; ++i) {
            const int row = Nearest(rows[i], availRows);
            for (int l = 0; l < pairs; ++l) {
                const int pair = Nearest(cols[l], availPairs);
                const double v[4] = {Y(row, Nearest(cols[2 * l], availLuma)), C(row, pair, 0),
                                     Y(row, Nearest(cols[2 * l + 1], availLuma)), C(row, pair, 1)};
                put(i, l, v);
            }
        }
        return KernelOk;
    }
    if (interp == InterpolationLinear || interp == InterpolationCubic) {
        const auto rows = Positions(0.0, EndAlignedStep(rh, yf), h);
        const auto luma = Positions(0.0, EndAlignedStep(rw, xf), 2 * pairs);
        const auto chroma = Positions(0.0, EndAlignedStep(rw / 2, xf), pairs);
        const bool cubic = interp == InterpolationCubic;
        // One axis: a function of sample index to value.
        const auto sample = [&](const auto& f, double position, int available, bool atStart) {
            if (!cubic) {
                const Tap t = Linear(position, available);
                return (1 - t.frac) * f(t.index) + t.frac * f(t.index + 1);
            }
            const Tap t = CubicTap(position, available, atStart);
            const double p[4] = {f(t.index - 1), f(t.index), f(t.index + 1), f(t.index + 2)};
            return Cubic(p, t.frac);
        };
        for (int i = 0; i < h; ++i) {
            for (int l = 0; l < pairs; ++l) {
                double v[4];
                for (int b = 0; b < 4; ++b) {
                    const auto horizontal = [&](int row) {
                        if (b % 2 == 0) {
                            return sample([&](int pix) { return Y(row, pix); }, luma[2 * l + b / 2],
                                          availLuma, px == 0);
                        }
                        return sample([&](int pair) { return C(row, pair, b / 2); }, chroma[l],
                                      availPairs, px == 0);
                    };
                    v[b] = sample(horizontal, rows[i], availRows, r.y == 0);
                }
                put(i, l, v);
            }
        }
        return KernelOk;
    }
    // Supersampling: the average over the footprint, clipped to the region.
    const double a = 1.0 / xf;
    const double bb = 1.0 / yf;
    for (int i = 0; i < h; ++i) {
        for (int l = 0; l < pairs; ++l) {
            double sum[4] = {};
            double area = 0;
            for (int row = 0; row < rh; ++row) {
                const double wy = std::max(0.0, std::min(row + 1.0, (i + 1) * bb) -
                                                    std::max(double(row), i * bb));
                for (int pair = 0; pair < rw / 2; ++pair) {
                    const double wx = std::max(0.0, std::min(pair + 1.0, (l + 1) * a) -
                                                        std::max(double(pair), l * a));
                    if (wx * wy <= 0) {
                        continue;
                    }
                    area += wx * wy;
                    for (int b = 0; b < 4; ++b) {
                        sum[b] += wx * wy * at(row, 4 * pair + b);
                    }
                }
            }
            for (double& s : sum) {
                s /= area;
            }
            put(i, l, sum);
        }
    }
    return KernelOk;
}

// A multi-channel picture for the engine's reference: elements of type T,
// steps in elements.
template <class T> struct Image {
    int width;
    int height;
    int step;      // elements per row
    int pixelStep; // elements per pixel
    std::vector<T> data;
};

// The taps of one axis for the engine's filters: (sample index from the
// region's origin, weight). origin and size place the region in the picture.
inline std::vector<std::pair<int, double>> AxisTaps(int interp, double position, int origin,
                                                    int size) {
    const int available = size - origin;
    if (interp == InterpolationLinear) {
        const Tap t = Linear(position, available);
        return {{t.index, 1 - t.frac}, {t.index + 1, t.frac}};
    }
    if (interp == InterpolationCubic) {
        const Tap t = CubicTap(position, available, origin == 0);
        const double x = static_cast<float>(t.frac); // the tables hold floats
        return {{t.index - 1, -x * (x - 1) * (x - 2) / 6},
                {t.index, (x + 1) * (x - 1) * (x - 2) / 2},
                {t.index + 1, -(x + 1) * x * (x - 2) / 2},
                {t.index + 2, (x + 1) * x * (x - 1) / 6}};
    }
    // Lanczos: six taps around the sample, clamped into the picture.
    const int k = Nearest(position, available);
    const float t = static_cast<float>(position - k);
    float w[6];
    LanczosWeights(&t, 1, w);
    std::vector<std::pair<int, double>> taps;
    for (int q = 0; q < 6; ++q) {
        taps.emplace_back(std::clamp(k + q - 2, -origin, available - 1), w[q]);
    }
    return taps;
}

// The engine's resize (after its lowering for small pictures) of a valid
// request into dst, an image of the destination's layout whose untouched
// elements keep their values. written[i] tells which elements the kernel
// must write. Returns the status the engine must give for the sizes
// (KernelOk or KernelEmptyResult).
template <class T>
int Engine(const Image<T>& src, int channels, int x, int y, int rw, int rh, Image<T>& dst,
           std::vector<std::uint8_t>& written, int dstW, int dstH, double xf, double yf,
           int interp) {
    rw = std::min(rw, src.width - x);
    rh = std::min(rh, src.height - y);
    const int w = ClipSize(xf, rw, dstW, 1);
    const int h = ClipSize(yf, rh, dstH, 1);
    written.assign(dst.data.size(), 0);
    if (w == 0 || h == 0) {
        return KernelEmptyResult;
    }
    if ((src.width < 8 || src.height < 8) && interp == InterpolationLanczos) {
        interp = InterpolationCubic;
    }
    if ((src.width < 4 || src.height < 4) && interp == InterpolationCubic) {
        interp = InterpolationLinear;
    }
    if (src.width < 2 || src.height < 2) {
        interp = InterpolationNearest;
    }
    const int unit = channels == 1 ? 1 : src.pixelStep;
    const int dunit = channels == 1 ? 1 : dst.pixelStep;
    const auto at = [&](int row, int col, int ch) {
        return static_cast<double>(src.data[static_cast<std::size_t>(y + row) * src.step +
                                            static_cast<std::size_t>(x + col) * unit + ch]);
    };
    const bool nearest = interp == InterpolationNearest;
    const auto rows =
        nearest ? Positions(0.5 / yf, 1.0 / yf, h) : Positions(0.0, EndAlignedStep(rh, yf), h);
    const auto cols =
        nearest ? Positions(0.5 / xf, 1.0 / xf, w) : Positions(0.0, EndAlignedStep(rw, xf), w);
    std::vector<std::vector<std::pair<int, double>>> rowTaps, colTaps;
    if (!nearest) {
        for (int i = 0; i < h; ++i) {
            rowTaps.push_back(AxisTaps(interp, rows[i], y, src.height));
        }
        for (int j = 0; j < w; ++j) {
            colTaps.push_back(AxisTaps(interp, cols[j], x, src.width));
        }
    }
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            for (int ch = 0; ch < channels; ++ch) {
                double v = 0;
                if (nearest) {
                    v = at(Nearest(rows[i], src.height - y), Nearest(cols[j], src.width - x), ch);
                } else {
                    for (const auto& [r, wr] : rowTaps[i]) {
                        for (const auto& [c, wc] : colTaps[j]) {
                            v += wr * wc * at(r, c, ch);
                        }
                    }
                }
                const std::size_t k = static_cast<std::size_t>(i) * dst.step +
                                      static_cast<std::size_t>(j) * dunit + ch;
                if constexpr (std::is_floating_point_v<T>) {
                    dst.data[k] = static_cast<T>(v);
                } else {
                    const double top = std::numeric_limits<T>::max();
                    dst.data[k] = static_cast<T>(std::clamp(std::floor(v + 0.5), 0.0, top));
                }
                written[k] = 1;
            }
        }
    }
    return KernelOk;
}

// Largest absolute difference of two byte pictures.
inline int MaxDifference(const Bytes& a, const Bytes& b) {
    int worst = a.size() == b.size() ? 0 : 256;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
    }
    return worst;
}

} // namespace naive
