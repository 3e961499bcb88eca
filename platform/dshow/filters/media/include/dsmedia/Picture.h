// Operations on packed 4:2:2 pictures (Y0 U Y1 V), without FFmpeg.
#pragma once

#include <cstdint>
#include <vector>

namespace dsmedia {

// Picture adjustment: brightness is added to luma (-255..255), contrast scales luma around
// black (16), saturation scales chroma, hue turns it (degrees). Neutral: 0, 1, 0, 1.
struct PictureAdjust {
    float brightness = 0.0f;
    float contrast = 1.0f;
    float hue = 0.0f;
    float saturation = 1.0f;
    bool neutral() const {
        return brightness == 0.0f && contrast == 1.0f && hue == 0.0f && saturation == 1.0f;
    }
};

// Applies `adjust` in place to a width x height picture with `stride` bytes per line.
void AdjustYuy2(std::uint8_t* data, int width, int height, int stride, const PictureAdjust& adjust);

// A picture laid over video: per-pixel luma, chroma and opacity (0 clear .. 255 opaque) of a
// width x height rectangle whose top left corner is at (x, y) of the video, shown from start
// until stop (100 ns; kNoTime stop: until the next overlay of the stream).
struct Overlay {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> cb;
    std::vector<std::uint8_t> cr;
    std::vector<std::uint8_t> alpha;
    std::int64_t start = 0;
    std::int64_t stop = 0;
};

// Blends `overlay` into the picture; the parts outside the picture are left out.
void BlendOverlayYuy2(std::uint8_t* data, int width, int height, int stride,
                      const Overlay& overlay);

} // namespace dsmedia
