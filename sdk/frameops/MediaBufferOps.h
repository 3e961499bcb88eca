// CMediaBufferOps: the stateless toolbox of picture and audio operations on
// host buffers. It has no data: callers create a local or static instance
// and any number of threads may call it at once on different buffers.
//
// Pictures are packed 4:2:2 YUY2 (bytes Y0 Cb Y1 Cr per pixel pair; black is
// the 32-bit word 0x80108010) or 32-bit BGRA (A the opacity). Strides are in
// bytes, widths and x in pixels, heights and y in lines; counts of the copy
// and fill family are 32-bit words. Rectangles have exclusive right and
// bottom edges. Operations answer 1 for success and 0 for failure unless
// said otherwise, and write nothing to the log.
//
// The 16-byte block operations (Copy128, Fill128, FlipVertical,
// DeinterlaceAverage) accept any address; their strides are meant to be
// multiples of 16, as the system's frame buffers are.
#pragma once

#include "os/gdi_types.h"

#include <cstdint>

// One mosaic area: top, bottom, left and right are inclusive; each block of
// blockWidth x blockHeight pixels shows one sampled pixel.
struct MosaicRect {
    std::int32_t top;
    std::int32_t bottom;
    std::int32_t left;
    std::int32_t right;
    std::int32_t blockWidth;
    std::int32_t blockHeight;
};
static_assert(sizeof(MosaicRect) == 24);

// Frames of one audio block: 40 ms of 48 kHz stereo, 16-bit, left first.
inline constexpr int kAudioBlockFrames = 1920;

// Blocks per row that DrawMosaic keeps samples for.
inline constexpr int kMosaicMaxBlocksPerRow = 2000;

class CMediaBufferOps {
public:
    using BYTE = std::uint8_t;

    // --- Copies and fills -----------------------------------------------

    // Copies count / 2 blocks of 8 bytes in increasing address order (an
    // overlapping destination above the source repeats the source as the
    // block copy does). Nothing below a count of 2. Pointers must be valid.
    void Copy64(BYTE* destination, const BYTE* source, int count);

    // Writes value to 2 * (count / 2) words. Nothing below a count of 2.
    // The destination must be valid.
    void Fill64(BYTE* destination, std::uint32_t value, int count);

    // Writes the four bytes of value, least significant first, count times at
    // any address; a null destination or a count of 0 or less writes nothing.
    void FillPattern(BYTE* destination, std::uint32_t value, int count);

    // Copies count / 4 blocks of 16 bytes; nothing when a pointer is null or
    // count is below 4.
    void Copy128(BYTE* destination, const BYTE* source, int count);

    // Writes value to 4 * (count / 4) words and returns count / 4, the
    // number of 16-byte blocks; below a count of 4 nothing and 0. The
    // destination must be valid.
    int Fill128(BYTE* destination, std::uint32_t value, int count);

    // Copies lines of 4 * words bytes, each pointer advancing by its own
    // stride. 0 when a pointer is null; 1 otherwise (lines <= 0 copy nothing).
    int CopyLines(BYTE* destination, int destinationStride, const BYTE* source, int sourceStride,
                  int words, int lines);

    // Assembles a 32-bit picture from two rectangles of two 32-bit sources:
    // each source rectangle goes to (destination x, destination y). A
    // rectangle must be non-negative and not inverted, lie inside its source,
    // its source must not exceed the destination, and it must land inside the
    // destination; otherwise 0 (a first rectangle already copied stays).
    int CopyTwoRectangles(BYTE* destination, int destinationWidth, int destinationHeight,
                          int destinationStride, const BYTE* source1, int source1Width,
                          int source1Height, int source1Stride, os::RECT rect1, int destination1X,
                          int destination1Y, const BYTE* source2, int source2Width,
                          int source2Height, int source2Stride, os::RECT rect2, int destination2X,
                          int destination2Y);

    // Copies lines of width 2-byte pixels upside down: source line i becomes
    // destination line lines - 1 - i. Strides are used rounded down to
    // multiples of 16. 0 when a pointer is null; 1 otherwise.
    int FlipVertical(const BYTE* source, int sourceStride, BYTE* destination, int destinationStride,
                     int width, int lines);

    // Paints a 32-bit top-down picture of width x height at (x, y) of the
    // window's client area (a window handle of the display layer). 0 for a null window or picture,
    // a handle that names no window, or a picture the display refuses. Any thread.
    int DrawDibToWindow(std::uintptr_t window, const BYTE* pixels, int x, int y, int width,
                        int height);

    // Three-line vertical filter against interlace combing: each inner line
    // becomes per byte avg(avg(above, below), itself) with avg rounding up;
    // the first and last lines (all lines when fewer than three) are copied.
    // 0 unless both strides and the width in bytes are multiples of 16.
    // Source and destination must not overlap.
    int DeinterlaceAverage(BYTE* destination, const BYTE* source, int sourceStride,
                           int destinationStride, int widthBytes, int lines);

    // Pixelates count mosaic areas of a YUY2 frame in order. 0 for a null
    // frame or array, for an area with a negative origin, an empty or
    // inverted area (later areas are not drawn), or more than
    // kMosaicMaxBlocksPerRow blocks in a row. Block sizes below 1 count as 1.
    int DrawMosaic(BYTE* frame, int stride, const MosaicRect* rects, unsigned count);

    // Draws the safe-area frame into a densely packed YUY2 picture (stride
    // 2 x width) of up to 720 x 576, inset by percentage of each side, lines
    // lineWidth thick (odd rounds up), painted with the 32-bit YUY2 pattern.
    // 0 for a null frame, a larger picture, a percentage outside 0..49 or a
    // line width that is negative or does not fit twice into the frame.
    int DrawSafeMargins(BYTE* frame, unsigned width, unsigned height, std::uint32_t pattern,
                        int lineWidth, int percentage);

    // --- Audio (one block of kAudioBlockFrames stereo frames) -------------

    // Root mean square of each channel with its mean removed, in sample
    // units, in single precision. reserved is ignored. Returns 1.
    int GetAudioRms(const std::int16_t* block, int reserved, float* left, float* right);

    // 20 log10(level / reference), never below -100; -100 as well for a
    // reference of 0 or less and for any input that is not finite.
    float LevelToDecibels(float reference, float level);

    // *antiphase = 1 when the difference of the channels is stronger than
    // their sum (the channels are in antiphase), else 0. Returns 1.
    int CheckAudioPhase(const std::int16_t* block, int* antiphase);

    // Mode 1: right = left; 2: left = right; 3: both = (int)((L + R) * 0.5 +
    // 0.5), or (L - R) with invert, truncated toward zero and kept to its low
    // 16 bits; other modes change nothing. Returns 1.
    int MixAudioChannels(std::int16_t* block, int mode, int invert);

    // Multiplies each channel by its gain in decibels, clamped to the 16-bit
    // range; a gain that is not a number counts as 0 dB. Returns 1.
    int ApplyAudioGain(std::int16_t* block, float leftDecibels, float rightDecibels);

    // --- Composition: blends, overlay, resize and conversion ---------------
    // (FrameComposition.cpp)

    // Places a rectangle of a YUY2 picture at (destinationX, destinationY) of
    // another, keeping field parity: left, the width, destinationX and
    // destinationY round down to even; an odd top moves down a line (one line
    // less). Without an alpha plane the rectangle is copied. With one (one
    // 16-bit entry per pixel of the rounded rectangle, rows packed, the low
    // byte the weight a) each byte of a pixel becomes (s a + d (255 - a)) >> 8;
    // only the rectangle's pixels change. The work frames are not used and
    // may be null. 1 when done or when the rounded rectangle is empty; 0 for
    // a null picture, a negative position, an alpha plane with a destination
    // stride that is not a multiple of 16, or a rectangle that does not lie
    // inside both pictures.
    int BlendRectangle(const BYTE* source, int sourceWidth, int sourceHeight, int sourceStride,
                       os::RECT sourceRect, const BYTE* alphaPlane, BYTE* destination,
                       int destinationStride, int destinationWidth, int destinationHeight,
                       int destinationX, int destinationY, BYTE* workFrame1, BYTE* workFrame2);

    // The fade mixer: each byte of each of the width pixels of each line
    // becomes (f m + s (255 - m)) >> 8, f and s the bytes of the first and
    // second picture and m the low byte of the mask's 16-bit word of that
    // pixel. All four YUY2 pictures share the stride; nothing beyond the
    // width (nor beyond the stride) is written. 0 for a null picture or a
    // stride that is not a positive multiple of 16; else 1.
    int BlendWithMask(const BYTE* first, const BYTE* second, BYTE* output, const BYTE* mask,
                      int width, int lines, int stride);

    // Lays the rectangle of a BGRA picture over a YUY2 frame at
    // (destinationX, destinationY), converting on the fly with each source
    // pixel's alpha as its weight; groups of 8 fully transparent pixels are
    // left untouched. The width, left and destinationX round down to even.
    // 0 for a null picture, a negative position, a rectangle outside either
    // picture, or a left, destinationX or width that is not a multiple of 8;
    // else 1 (an empty rectangle changes nothing).
    int OverlayBgra(const BYTE* source, int sourceWidth, int sourceHeight, int sourceStride,
                    os::RECT sourceRect, BYTE* destination, int destinationStride,
                    int destinationWidth, int destinationHeight, int destinationX,
                    int destinationY);

    // Resizes a rectangle of a YUY2 picture into the whole destination
    // picture: field mode 1 resizes the two fields apart (lines of different
    // fields never mix; the second field is not resized when the first
    // fails), 2 the picture as one. The rectangle starts at pixel left
    // rounded down to a multiple of 4 and line top rounded down to even; its
    // size and the destination size round down to even. 1 when the kernel
    // succeeded for every field, else 0 (also for a null picture or another
    // field mode). Sets the processor class first.
    int ResizeYuy2Frame(const BYTE* source, int sourceWidth, int sourceHeight, int sourceStride,
                        os::RECT sourceRect, BYTE* destination, int destinationStride,
                        int destinationWidth, int destinationHeight, int fieldMode,
                        int interpolation);

    // The same for BGRA pictures (the fourth byte of every destination pixel
    // is left alone); the rectangle starts at pixel left.
    int ResizeBgraFrame(const BYTE* source, int sourceWidth, int sourceHeight, int sourceStride,
                        os::RECT sourceRect, BYTE* destination, int destinationStride,
                        int destinationWidth, int destinationHeight, int fieldMode,
                        int interpolation);

    // Colour conversion of whole pictures between YUY2 and BGRA (the low byte
    // of alpha becomes every A). 1 on success, 0 for a null picture, a width
    // below 2 or a height of 0 or less. Sets the processor class first.
    int ConvertYuy2ToBgra(const BYTE* source, int sourceStride, BYTE* destination,
                          int destinationStride, int width, int height, int alpha);
    int ConvertBgraToYuy2(const BYTE* source, int sourceStride, BYTE* destination,
                          int destinationStride, int width, int height);
};
