// Reads a TGA picture (uncompressed or run-length true colour, 16, 24 or 32 bits per pixel)
// into a 32-bit picture, optionally resampled to another size by nearest source pixel. Black
// pixels stay 0, so they are fully transparent.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// A 32-bit picture: pixels 0xAARRGGBB, rows from the top.
struct TgaPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

class CTgaImage {
public:
    // Results of Load.
    static constexpr int kLoaded = 1;
    static constexpr int kFailed = 0;            // not openable, refused size, out of memory
    static constexpr int kUnsupportedType = 255; // not image type 2 or 10

    // The largest width or height read or made.
    static constexpr int kMaxSide = 16384;
    // A file too short for the picture its header declares is still read, what it lacks left
    // black, when the picture has at most this many pixels (a 1920 x 1080 frame); a larger
    // picture is refused before anything is allocated unless the file could hold all of it,
    // so that a header of a few bytes cannot have the reader make and clear a huge picture.
    static constexpr long long kMaxShortFilePixels = 1920LL * 1080;

    // Reads the file into `picture` at width x height (0 and 0: the file's own size). The
    // picture is replaced only when the result is kLoaded.
    static int Load(const char* path, TgaPicture* picture, int width = 0, int height = 0);
    // The same from an open stream, read from its start.
    static int Load(std::FILE* file, TgaPicture* picture, int width = 0, int height = 0);
};
