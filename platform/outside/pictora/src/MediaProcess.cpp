/*
 * Does packed 4:2:2 line work: bob deinterlacing, weighted blends and field weaving. Each
 * operation validates every argument first and returns 0 without writing anything; only then does
 * it walk the picture line by line. The Line helpers step a pitch's worth of bytes per line. Both
 * blends run through BlendLines and Mix, while bob and combine copy or average whole lines. No
 * state survives a call.
 */
#include "pictora/MediaProcess.h"

#include <cstddef>
#include <cstring>

using pictora::BYTE;

namespace {

// The offset is computed in ptrdiff_t so pitch times y cannot overflow int on tall pictures.
const BYTE* Line(const BYTE* picture, int pitch, int y) {
    return picture + static_cast<std::ptrdiff_t>(pitch) * y;
}

BYTE* Line(BYTE* picture, int pitch, int y) {
    return picture + static_cast<std::ptrdiff_t>(pitch) * y;
}

// The numerator is at most 255 * 255 + 127, which fits in an int. With weight 127, 200 and 10 give
// (25400 + 1280 + 127) / 255 = 105.
BYTE Mix(BYTE first, BYTE second, int weight) {
    return static_cast<BYTE>((first * weight + second * (255 - weight) + 127) / 255);
}

// Writes lineBytes bytes of each line, so any destination bytes past that up to the pitch stay
// untouched.
void BlendLines(BYTE* dst, const BYTE* first, const BYTE* second, int weight, int dstPitch,
                int firstPitch, int secondPitch, int lineBytes, int height) {
    for (int y = 0; y < height; ++y) {
        BYTE* d = Line(dst, dstPitch, y);
        const BYTE* a = Line(first, firstPitch, y);
        const BYTE* b = Line(second, secondPitch, y);
        for (int i = 0; i < lineBytes; ++i) {
            d[i] = Mix(a[i], b[i], weight);
        }
    }
}

} // namespace

int CMediaProcess::DeinterlaceBob(BYTE* dst, const BYTE* src, int dstPitch, int srcPitch, int field,
                                  int lineBytes, int height) {
    if (dst == nullptr || src == nullptr || lineBytes <= 0 || height <= 0 || dstPitch < lineBytes ||
        srcPitch < lineBytes || (field != 1 && field != 2)) {
        return 0;
    }
    // Field 1 owns the even lines (parity 0), field 2 the odd ones (parity 1).
    const int parity = field - 1; // the lines the field owns: y % 2 == parity
    for (int y = 0; y < height; ++y) {
        BYTE* d = Line(dst, dstPitch, y);
        if (y % 2 == parity) {
            std::memcpy(d, Line(src, srcPitch, y), static_cast<size_t>(lineBytes));
            continue;
        }
        const bool hasAbove = y > 0;
        const bool hasBelow = y + 1 < height;
        if (!hasAbove && !hasBelow) {
            // A one-line picture has no line of field 2: keep what there is.
            std::memcpy(d, Line(src, srcPitch, y), static_cast<size_t>(lineBytes));
            continue;
        }
        const BYTE* above = Line(src, srcPitch, hasAbove ? y - 1 : y + 1);
        const BYTE* below = Line(src, srcPitch, hasBelow ? y + 1 : y - 1);
        for (int i = 0; i < lineBytes; ++i) {
            // The average rounds half up: 10 and 20 give 15, and 20 and 31 give 26.
            d[i] = static_cast<BYTE>((above[i] + below[i] + 1) / 2);
        }
    }
    return 1;
}

int CMediaProcess::VideoFrameBlend(BYTE* dst, const BYTE* first, const BYTE* second, int field,
                                   int weight, int dstPitch, int firstPitch, int secondPitch,
                                   int height) {
    if (dst == nullptr || first == nullptr || second == nullptr || (field != 1 && field != 2) ||
        weight < 0 || weight > 255 || dstPitch <= 0 || firstPitch < dstPitch ||
        secondPitch < dstPitch || height <= 0) {
        return 0;
    }
    // dstPitch serves as the line length, so the whole destination pitch is written and each
    // source pitch must be at least that long. The field has been validated but does not enter the
    // blend.
    BlendLines(dst, first, second, weight, dstPitch, firstPitch, secondPitch, dstPitch, height);
    return 1;
}

int CMediaProcess::VideoProgressiveFrameBlend(BYTE* dst, const BYTE* first, const BYTE* second,
                                              int weight, int dstPitch, int srcPitch, int width,
                                              int height) {
    // Capping width at 1 << 29 keeps width * 2 within an int for the pitch checks.
    if (dst == nullptr || first == nullptr || second == nullptr || weight < 0 || weight > 255 ||
        width <= 0 || width > (1 << 29) || height <= 0 || dstPitch < width * 2 ||
        srcPitch < width * 2) {
        return 0;
    }
    // Lines are width * 2 bytes; padding past them, up to the pitch, is left as it was.
    BlendLines(dst, first, second, weight, dstPitch, srcPitch, srcPitch, width * 2, height);
    return 1;
}

int CMediaProcess::VideoFrameCombine(BYTE* dst, const BYTE* field1, const BYTE* field2,
                                     int dstPitch, int field1Pitch, int field2Pitch, int height) {
    if (dst == nullptr || field1 == nullptr || field2 == nullptr || dstPitch <= 0 ||
        field1Pitch < dstPitch || field2Pitch < dstPitch || height <= 0) {
        return 0;
    }
    for (int y = 0; y < height; ++y) {
        // Line y comes from line y of its source, not from that source's y / 2, and all dstPitch
        // bytes are copied.
        const BYTE* from = y % 2 == 0 ? Line(field1, field1Pitch, y) : Line(field2, field2Pitch, y);
        std::memcpy(Line(dst, dstPitch, y), from, static_cast<size_t>(dstPitch));
    }
    return 1;
}
