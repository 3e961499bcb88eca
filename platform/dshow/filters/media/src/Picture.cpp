/*
 * Adjusts and overlays pictures held as packed YUY2, where each four bytes carry two luma samples
 * and the chroma pair they share (Y0, U, Y1, V). AdjustYuy2 remaps luma through a contrast and
 * brightness table and rotates chroma for hue and saturation. BlendOverlayYuy2 alpha-blends a
 * planar overlay, clipped to the frame. Both edit the buffer in place, step rows by a byte stride,
 * and return with no change on a null buffer or an empty size.
 */
#include "dsmedia/Picture.h"

#include <algorithm>
#include <cmath>

namespace dsmedia {
namespace {

// Rounds to the nearest integer and pins the result into 0..255, so out-of-range adjustments
// saturate instead of wrapping.
std::uint8_t Clamp(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

} // namespace

void AdjustYuy2(std::uint8_t* data, int width, int height, int stride,
                const PictureAdjust& adjust) {
    if (data == nullptr || width <= 0 || height <= 0 || adjust.neutral()) {
        return;
    }
    // One entry per input luma: contrast scales around 16, then brightness shifts it; with
    // contrast 1.5 and brightness 0, input 116 maps to 100 * 1.5 + 16 = 166.
    std::uint8_t lumaMap[256];
    for (int y = 0; y < 256; ++y) {
        lumaMap[y] =
            Clamp((y - 16) * static_cast<double>(adjust.contrast) + 16 + adjust.brightness);
    }
    const double angle = adjust.hue * M_PI / 180.0;
    const double c = std::cos(angle) * adjust.saturation;
    const double s = std::sin(angle) * adjust.saturation;
    // With neutral hue and saturation the chroma stays as it is, and the per-pair math is skipped.
    const bool chroma = adjust.hue != 0.0f || adjust.saturation != 1.0f;
    for (int row = 0; row < height; ++row) {
        std::uint8_t* p = data + static_cast<std::ptrdiff_t>(row) * stride;
        for (int x = 0; x < width; x += 2, p += 4) {
            p[0] = lumaMap[p[0]];
            // With an odd width the last group holds only one real pixel, so its second luma byte
            // is left alone.
            if (x + 1 < width) {
                p[2] = lumaMap[p[2]];
            }
            if (chroma) {
                // Chroma is centred on 128, rotated by the hue angle, scaled by saturation, then
                // centred again.
                double u = p[1] - 128.0;
                double v = p[3] - 128.0;
                p[1] = Clamp(u * c + v * s + 128.0);
                p[3] = Clamp(v * c - u * s + 128.0);
            }
        }
    }
}

void BlendOverlayYuy2(std::uint8_t* data, int width, int height, int stride,
                      const Overlay& overlay) {
    if (data == nullptr || overlay.width <= 0 || overlay.height <= 0) {
        return;
    }
    const std::size_t need = static_cast<std::size_t>(overlay.width) * overlay.height;
    if (overlay.luma.size() < need || overlay.cb.size() < need || overlay.cr.size() < need ||
        overlay.alpha.size() < need) {
        return;
    }
    // Clips the overlay rectangle to the frame; a negative x or y drops the overlay's leading
    // columns or rows, and the index i below still points into the overlay.
    const int x0 = std::max(overlay.x, 0);
    const int y0 = std::max(overlay.y, 0);
    const int x1 = std::min(overlay.x + overlay.width, width);
    const int y1 = std::min(overlay.y + overlay.height, height);
    // Weighted average with rounding: under 0, over 255 and a 128 give (32640 + 127) / 255 = 128.
    auto mix = [](std::uint8_t under, std::uint8_t over, int a) {
        return static_cast<std::uint8_t>((under * (255 - a) + over * a + 127) / 255);
    };
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* line = data + static_cast<std::ptrdiff_t>(y) * stride;
        const std::size_t row = static_cast<std::size_t>(y - overlay.y) * overlay.width;
        for (int x = x0; x < x1; ++x) {
            const std::size_t i = row + (x - overlay.x);
            const int a = overlay.alpha[i];
            if (a == 0) {
                continue;
            }
            // Byte offset of the pixel's pair; the pixel's own luma is at offset 0 for an even x
            // and 2 for an odd x.
            std::uint8_t* pair = line + (x & ~1) * 2;
            pair[(x & 1) * 2] = mix(pair[(x & 1) * 2], overlay.luma[i], a);
            // Chroma is shared by a pair of pixels: each pixel of the pair pulls it halfway.
            pair[1] = mix(pair[1], overlay.cb[i], a / 2);
            pair[3] = mix(pair[3], overlay.cr[i], a / 2);
        }
    }
}

} // namespace dsmedia
