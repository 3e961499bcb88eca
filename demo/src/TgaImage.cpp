/*
 * Reads an uncompressed or run-length TGA picture of 16, 24 or 32 bits per pixel into a
 * TgaPicture, resampled by nearest pixel. Load checks the 18-byte header and refuses a large
 * picture whose file is too short. It then walks the destination rows. IndexTable maps each row
 * and column to a stored one; each stored row is fetched once, by seeking (type 2) or by decoding
 * forward with RleReader (type 10), converted by Convert, and copied in, flipped and mirrored as
 * the descriptor says. The output is built in a local picture and moved into the caller's only on
 * success.
 */
#include "TgaImage.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The header fields Load uses, each widened to unsigned; the two-byte ones are stored low byte
// first.
struct Header {
    unsigned idLength = 0;
    unsigned colourMapType = 0;
    unsigned imageType = 0;
    unsigned colourMapLength = 0;
    unsigned colourMapEntryBits = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned depth = 0;
    unsigned descriptor = 0;
};

constexpr unsigned kMirroredBit = 0x10; // pixels stored right to left
constexpr unsigned kTopDownBit = 0x20;  // the first stored row is the top row
// Bytes RleReader asks fread for at a time.
constexpr std::size_t kReadBufferSize = 4096;
// The longest run-length packet: one row may end inside it, carrying the rest to the next row.
constexpr std::size_t kLongestPacket = 128;

// Reads the header at the stream's current position; false when fewer than 18 bytes are there, and
// the header is then left as it was.
bool ReadHeader(std::FILE* file, Header* header) {
    unsigned char b[18];
    if (std::fread(b, 1, sizeof(b), file) != sizeof(b)) {
        return false;
    }
    // Two bytes starting at `at`, low byte first: bytes 0x00 0x02 give 512.
    auto word = [&](int at) { return static_cast<unsigned>(b[at] | (b[at + 1] << 8)); };
    header->idLength = b[0];
    header->colourMapType = b[1];
    header->imageType = b[2];
    header->colourMapLength = word(5);
    header->colourMapEntryBits = b[7];
    header->width = word(12);
    header->height = word(14);
    header->depth = b[16];
    header->descriptor = b[17];
    return true;
}

// Turns one stored pixel of `bytes` bytes, blue first, into 0xAARRGGBB; any other size gives 0.
std::uint32_t Convert(const unsigned char* px, unsigned bytes) {
    switch (bytes) {
    case 2: {
        const unsigned v = px[0] | (px[1] << 8);
        // Five bits each of blue, green and red move to the top of their 8-bit channels, with the
        // low three bits left 0: 0x7FFF gives 0x00F8F8F8, and with bit 15 set, 0xFFF8F8F8.
        std::uint32_t out = ((v & 0x1Fu) << 3) | ((v & 0x3E0u) << 6) | ((v & 0x7C00u) << 9);
        if ((v & 0x8000u) != 0) {
            out |= 0xFF000000u;
        }
        return out;
    }
    case 3:
        // Three bytes are blue, green and red, and the pixel is made opaque.
        return 0xFF000000u | (std::uint32_t(px[2]) << 16) | (std::uint32_t(px[1]) << 8) | px[0];
    case 4:
        // Four bytes are blue, green, red and alpha, which is the little-endian layout of
        // 0xAARRGGBB.
        return std::uint32_t(px[0]) | (std::uint32_t(px[1]) << 8) | (std::uint32_t(px[2]) << 16) |
               (std::uint32_t(px[3]) << 24);
    default:
        return 0;
    }
}

// The run-length decoder's state: the read buffer and the row buffer with its carry-over.
class RleReader {
public:
    // `row` is the caller's row buffer; a packet may run past the row's end, so it needs room for
    // width + 127 pixels.
    RleReader(std::FILE* file, unsigned width, unsigned bytes, std::vector<unsigned char>* row)
        : file_(file), width_(width), bytes_(bytes), row_(row) {}

    // Must come before NextRow: without it every fread asks for 0 bytes, the stream counts as
    // ended and every row stays 0.
    bool Init() {
        try {
            buffer_.assign(kReadBufferSize, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // Decodes the next stored row into the row buffer; what the file lacks stays 0.
    void NextRow() {
        auto& row = *row_;
        std::size_t have = 0;
        // Pixels decoded past width_ last time belong to this row and move to the front: width 100
        // and a last count of 150 carry 50, and decoding resumes at pixel 50.
        if (count_ > width_) {
            const std::size_t surplus = count_ - width_;
            std::memmove(row.data(), row.data() + width_ * bytes_, surplus * bytes_);
            // A carry of a whole row or more is already this row: width 10 and a count of 138
            // carry 128, so no bytes are read and 118 carry on.
            if (surplus >= width_) {
                count_ = surplus;
                return;
            }
            have = surplus;
        }
        // Clears only what the carry does not cover, so pixels the file never supplies read as 0.
        std::fill(row.begin() + static_cast<std::ptrdiff_t>(have * bytes_), row.end(), 0);
        // ended_ stays set, so every later row gets only its carry and 0 beyond it.
        while (have < width_ && !ended_) {
            unsigned char head = 0;
            if (!Byte(&head)) {
                break;
            }
            // The low seven bits give one less than the packet's pixel count (1 to 128); a set top
            // bit means one pixel repeated that many times, a clear one that many literal pixels.
            const std::size_t n = (head & 0x7Fu) + 1;
            if ((head & 0x80u) != 0) {
                unsigned char value[4] = {};
                if (!Bytes(value, bytes_)) {
                    break;
                }
                // A run may end past width_; the overshoot stays in the buffer and is counted in
                // count_ for the next row.
                for (std::size_t k = 0; k < n; ++k) {
                    std::memcpy(row.data() + (have + k) * bytes_, value, bytes_);
                }
                have += n;
            } else {
                // A literal pixel cut off by the end of the stream is zeroed by Bytes and not
                // counted.
                std::size_t k = 0;
                for (; k < n; ++k) {
                    if (!Bytes(row.data() + (have + k) * bytes_, bytes_)) {
                        break;
                    }
                }
                have += k;
            }
        }
        // count_ may exceed width_ by up to 127 pixels, which the next call carries over.
        count_ = have;
    }

private:
    // Hands out the next byte and refills the buffer when it is used up. A short fread sets
    // atEnd_, so the next exhaustion ends the stream without another read, and ended_ tells
    // NextRow to stop.
    bool Byte(unsigned char* out) {
        if (position_ >= filled_) {
            if (atEnd_) {
                ended_ = true;
                return false;
            }
            filled_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
            position_ = 0;
            atEnd_ = filled_ < buffer_.size();
            if (filled_ == 0) {
                ended_ = true;
                return false;
            }
        }
        *out = buffer_[position_++];
        return true;
    }

    // Reads `n` bytes into `out`; false when the stream ends first.
    bool Bytes(unsigned char* out, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            if (!Byte(out + k)) {
                // A pixel cut by the end of the file is not used.
                std::memset(out, 0, n);
                return false;
            }
        }
        return true;
    }

    std::FILE* file_;
    std::size_t width_;
    std::size_t bytes_;
    std::vector<unsigned char>* row_;
    // The read buffer: bytes 0 to filled_ are valid, and the next one is at position_.
    std::vector<unsigned char> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    bool atEnd_ = false;
    bool ended_ = false;
    // Pixels in the row buffer after the last NextRow, including any past width_.
    std::size_t count_ = 0;
};

// Index of the source item for destination item i of `count`, the source having `size`.
std::vector<std::uint16_t> IndexTable(unsigned count, unsigned size) {
    // Destination item i takes source item floor(i * size / count), computed in 64 bits. Shrinking
    // 10 to 4 gives 0, 2, 5, 7; growing 2 to 4 gives 0, 0, 1, 1. The table never decreases, and
    // its values fit 16 bits because both sizes are at most kMaxSide.
    std::vector<std::uint16_t> table(count);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned long long at = static_cast<unsigned long long>(i) * size / count;
        table[i] = static_cast<std::uint16_t>(std::min<unsigned long long>(at, size - 1));
    }
    return table;
}

// The fewest bytes of pixel data that hold a picture of `pixels`: every pixel stored for an
// uncompressed file, one longest run-length packet per 128 pixels for a compressed one.
long long LeastPixelBytes(unsigned imageType, unsigned depth, long long pixels) {
    // Depths under 8 bits count as one byte. For example, 300 pixels of 24 bits need 900 bytes
    // uncompressed, or 3 packets of 1 + 3 bytes (12 bytes) run-length.
    const long long bytes = std::max(1u, (depth + 7) / 8);
    if (imageType == 10) {
        return (pixels + static_cast<long long>(kLongestPacket) - 1) /
               static_cast<long long>(kLongestPacket) * (1 + bytes);
    }
    return pixels * bytes;
}

// The bytes of the stream from `offset` to its end; 0 when its end cannot be found.
long long BytesFrom(std::FILE* file, long long offset) {
    // Leaves the stream at its end; Load seeks back to the pixel data before reading.
    if (fseeko(file, 0, SEEK_END) != 0) {
        return 0;
    }
    const off_t end = ftello(file);
    // An end at or before `offset` gives 0, which refuses any picture large enough to be checked.
    return end > offset ? static_cast<long long>(end) - offset : 0;
}

} // namespace

// Opens `path` for binary reading, loads from it and closes it whatever the result; a null or
// unopenable path gives kFailed.
int CTgaImage::Load(const char* path, TgaPicture* picture, int width, int height) {
    if (path == nullptr) {
        return kFailed;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return kFailed;
    }
    const int result = Load(file, picture, width, height);
    std::fclose(file);
    return result;
}

int CTgaImage::Load(std::FILE* file, TgaPicture* picture, int width, int height) {
    // Both requested sizes 0 keep the file's size; exactly one of them 0 is refused.
    if (file == nullptr || picture == nullptr || width < 0 || height < 0 || width > kMaxSide ||
        height > kMaxSide || (width == 0) != (height == 0)) {
        return kFailed;
    }
    // Reads from the start whatever the stream's position is.
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        return kFailed;
    }
    Header h;
    if (!ReadHeader(file, &h)) {
        return kFailed;
    }
    // Only true-colour image types 2 (uncompressed) and 10 (run-length) are read; this is checked
    // before the sizes.
    if (h.imageType != 2 && h.imageType != 10) {
        return kUnsupportedType;
    }
    if (h.width == 0 || h.height == 0 || h.width > kMaxSide || h.height > kMaxSide) {
        return kFailed;
    }
    const unsigned W = width == 0 ? h.width : static_cast<unsigned>(width);
    const unsigned H = height == 0 ? h.height : static_cast<unsigned>(height);
    // 16, 24 and 32 bits give 2, 3 and 4 bytes per pixel.
    const unsigned bytes = h.depth / 8;
    const bool converted = h.depth == 16 || h.depth == 24 || h.depth == 32;

    // Colour-map entries take whole bytes: a 15-bit entry is stored in 2.
    long long offset = 18 + static_cast<long long>(h.idLength);
    // Only a map type of 1 adds map bytes: 256 entries of 24 bits add 768, so with an empty id
    // field the pixels begin at byte 786.
    if (h.colourMapType == 1) {
        offset += static_cast<long long>((h.colourMapEntryBits + 7) / 8) * h.colourMapLength;
    }
    // The length is checked only above 1920 x 1080 pixels; a 4096 x 4096 uncompressed 32-bit
    // header then needs 67108864 bytes after `offset`.
    const long long declared = static_cast<long long>(h.width) * h.height;
    if (declared > kMaxShortFilePixels &&
        BytesFrom(file, offset) < LeastPixelBytes(h.imageType, h.depth, declared)) {
        return kFailed;
    }

    // Built apart from `picture` so any failure below leaves the caller's picture untouched.
    TgaPicture result;
    std::vector<unsigned char> source;
    std::vector<std::uint32_t> row;
    std::vector<std::uint16_t> columns;
    std::vector<std::uint16_t> rows;
    try {
        result.pixels.assign(static_cast<std::size_t>(W) * H, 0);
        if (converted) {
            // Room for width + 128 pixels, since a run-length packet can overrun the row by up to
            // 127.
            source.assign((static_cast<std::size_t>(h.width) + kLongestPacket) * bytes, 0);
            row.assign(h.width, 0);
            columns = IndexTable(W, h.width);
            rows = IndexTable(H, h.height);
        }
    } catch (const std::bad_alloc&) {
        return kFailed;
    }
    result.width = static_cast<int>(W);
    result.height = static_cast<int>(H);

    // Other depths give a picture of the size with nothing in it.
    if (converted) {
        RleReader rle(file, h.width, bytes, &source);
        // Only run-length files use the read buffer.
        if (h.imageType == 10 && !rle.Init()) {
            return kFailed;
        }
        // Leaves the stream at the first pixel for the decoder; when this seek fails, no pixel
        // data is read and the picture stays 0.
        const bool seekable = fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
        const std::size_t rowBytes = static_cast<std::size_t>(h.width) * bytes;
        long long fetched = -1; // the stored row in `row`
        const bool topDown = (h.descriptor & kTopDownBit) != 0;
        const bool mirrored = (h.descriptor & kMirroredBit) != 0;
        for (unsigned k = 0; k < H; ++k) {
            const unsigned stored = rows[k];
            // Because rows never decreases, output rows that share a stored row reuse the
            // converted row, and the decoder only moves forward.
            if (stored != fetched) {
                if (h.imageType == 2) {
                    // Clears the previous row so that a failed seek gives a row of 0.
                    std::fill(source.begin(), source.end(), 0);
                    const off_t at = static_cast<off_t>(offset) +
                                     static_cast<off_t>(stored) * static_cast<off_t>(rowBytes);
                    if (seekable && fseeko(file, at, SEEK_SET) == 0) {
                        // A short read leaves the rest of the row 0.
                        (void)std::fread(source.data(), 1, rowBytes, file);
                    }
                } else {
                    // Stored rows in between are decoded and discarded: with rows 0, 2, 5 taken
                    // from 10, rows 1, 3 and 4 are skipped this way.
                    while (fetched < static_cast<long long>(stored)) {
                        if (seekable) {
                            rle.NextRow();
                        } else {
                            std::fill(source.begin(), source.end(), 0);
                        }
                        ++fetched;
                    }
                }
                fetched = stored;
                for (unsigned c = 0; c < h.width; ++c) {
                    row[c] = Convert(source.data() + static_cast<std::size_t>(c) * bytes, bytes);
                }
            }
            // Bottom-up files put stored row 0 at the bottom: with H equal to 4, k = 0 goes to
            // output row 3.
            const unsigned target = topDown ? k : H - 1 - k;
            std::uint32_t* out = result.pixels.data() + static_cast<std::size_t>(target) * W;
            for (unsigned i = 0; i < W; ++i) {
                // Mirrored files read the columns right to left.
                const std::uint32_t px = row[columns[mirrored ? W - 1 - i : i]];
                // A pixel whose colour bits are all 0 is skipped, whatever its alpha, so opaque
                // black 0xFF000000 ends up 0.
                if ((px & 0x00FFFFFFu) != 0) {
                    out[i] = px;
                }
            }
        }
    }
    *picture = std::move(result);
    return kLoaded;
}
