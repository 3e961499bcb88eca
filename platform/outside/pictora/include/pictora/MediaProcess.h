// Picture operations on packed 4:2:2 pictures (2 bytes per pixel, lines top to bottom).
//
// Conventions of this library:
// - Field 1 is the even lines (0, 2, 4, ...), field 2 the odd lines.
// - A blend with weight w (0 to 255) gives, per byte, (first * w + second * (255 - w) + 127) / 255,
//   over all lines of the picture.
// - Pitches are the distances in bytes from one line to the next; a line holds the bytes said
//   per operation. Every operation returns 1 when done and 0, touching nothing, for a null
//   picture, a non-positive size or pitch, a pitch shorter than the line, or a weight or field
//   out of range.
// The operations keep no state; any thread may call them on pictures it owns.
#pragma once

namespace pictora {
using BYTE = unsigned char;
}

class CMediaProcess {
public:
    // The full-height picture made from one field of `src`: the field's own lines are kept,
    // each line of the other field is the rounded average of its neighbours above and below
    // (at the top or bottom edge the one neighbour there is). `lineBytes` bytes per line.
    int DeinterlaceBob(pictora::BYTE* dst, const pictora::BYTE* src, int dstPitch, int srcPitch,
                       int field, int lineBytes, int height);

    // The blend of two pictures with `weight` for the first; `field` (1 or 2) names the field
    // being produced and, since the blend covers all lines, changes nothing of the result.
    // Lines of `dstPitch` bytes.
    int VideoFrameBlend(pictora::BYTE* dst, const pictora::BYTE* first, const pictora::BYTE* second,
                        int field, int weight, int dstPitch, int firstPitch, int secondPitch,
                        int height);

    // The blend of two progressive pictures of `width` pixels (width x 2 bytes per line) with
    // `weight` for the first; both sources step by `srcPitch`.
    int VideoProgressiveFrameBlend(pictora::BYTE* dst, const pictora::BYTE* first,
                                   const pictora::BYTE* second, int weight, int dstPitch,
                                   int srcPitch, int width, int height);

    // The interlaced frame woven from two pictures: the even lines from `field1`, the odd lines
    // from `field2`, each taken from the same line of its picture. Lines of `dstPitch` bytes.
    int VideoFrameCombine(pictora::BYTE* dst, const pictora::BYTE* field1,
                          const pictora::BYTE* field2, int dstPitch, int field1Pitch,
                          int field2Pitch, int height);
};

// Helper object of the library; the conversion library makes and drops one per selection and
// calls nothing on it.
class CCommonFunction {};
