#include "frameops/MediaBufferOps.h"

#include "frameops/DeinterlaceKernels.h"

#include "display/display.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

using BYTE = std::uint8_t;

// Copies blocks of Block bytes in increasing address order. Where the
// destination lies above the source and overlaps it, the order is visible
// (the block copy repeats what it has just written), so it is kept;
// otherwise one memmove gives the same bytes.
template <std::size_t Block>
void CopyBlocks(BYTE* destination, const BYTE* source, std::size_t blocks) {
    const std::size_t bytes = blocks * Block;
    if (destination <= source || destination >= source + bytes) {
        std::memmove(destination, source, bytes);
        return;
    }
    for (std::size_t i = 0; i < blocks; ++i) {
        std::memmove(destination + i * Block, source + i * Block, Block);
    }
}

#if defined(__x86_64__)
// From this many words on a fill is a string store (below it, the setup of
// one costs more than the vector stores).
constexpr std::size_t kStringStoreWords = 512;
#endif

// Writes value to words 32-bit words at any address. The stores are as wide
// as the compiler makes 16-byte copies; the bytes are those of word stores.
void FillWords(BYTE* destination, std::uint32_t value, std::size_t words) {
#if defined(__x86_64__)
    // A long fill is one string store: the processor writes whole cache lines
    // without reading them first, which halves the time of a frame's fill.
    if (words >= kStringStoreWords) {
        asm volatile("rep stosl" : "+D"(destination), "+c"(words) : "a"(value) : "memory");
        return;
    }
#endif
    std::uint32_t pattern[16];
    for (std::uint32_t& w : pattern) {
        w = value;
    }
    std::size_t i = 0;
    for (; i + 16 <= words; i += 16) {
        std::memcpy(destination + i * 4, pattern, sizeof(pattern));
    }
    for (; i < words; ++i) {
        std::memcpy(destination + i * 4, &value, 4);
    }
}

std::uint16_t Word(const BYTE* p) {
    std::uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

void SetWord(BYTE* p, std::uint16_t w) {
    std::memcpy(p, &w, 2);
}

int RoundDownToEven(int value) {
    return value - (value & 1);
}

// The checks shared by both rectangles of CopyTwoRectangles.
bool RectangleFits(const BYTE* source, int sourceWidth, int sourceHeight, const os::RECT& rect,
                   int destinationWidth, int destinationHeight, int destinationX,
                   int destinationY) {
    if (source == nullptr) {
        return false;
    }
    const long long w = static_cast<long long>(rect.right) - rect.left;
    const long long h = static_cast<long long>(rect.bottom) - rect.top;
    if (rect.left < 0 || rect.top < 0 || w < 0 || h < 0) {
        return false;
    }
    if (w > sourceWidth || h > sourceHeight || rect.right > sourceWidth ||
        rect.bottom > sourceHeight || sourceWidth > destinationWidth ||
        sourceHeight > destinationHeight) {
        return false;
    }
    return destinationX >= 0 && destinationY >= 0 && destinationX + w <= destinationWidth &&
           destinationY + h <= destinationHeight;
}

void CopyRectangle(BYTE* destination, int destinationStride, const BYTE* source, int sourceStride,
                   const os::RECT& rect, int destinationX, int destinationY) {
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    const BYTE* s = source + static_cast<std::ptrdiff_t>(rect.top) * sourceStride +
                    static_cast<std::ptrdiff_t>(rect.left) * 4;
    BYTE* d = destination + static_cast<std::ptrdiff_t>(destinationY) * destinationStride +
              static_cast<std::ptrdiff_t>(destinationX) * 4;
    for (int line = 0; line < h; ++line, s += sourceStride, d += destinationStride) {
        std::memmove(d, s, static_cast<std::size_t>(w) * 4);
    }
}

} // namespace

void DeinterlaceRowGeneric(BYTE* destination, const BYTE* above, const BYTE* line,
                           const BYTE* below, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        const int outer = (above[i] + below[i] + 1) >> 1;
        destination[i] = static_cast<BYTE>((outer + line[i] + 1) >> 1);
    }
}

#if defined(__x86_64__) || defined(__i386__)
constinit const KernelTable<DeinterlaceRowFn> g_DeinterlaceRowKernels{
    {&DeinterlaceRowGeneric, &DeinterlaceRowGeneric, &DeinterlaceRowSse2, &DeinterlaceRowSse2,
     &DeinterlaceRowSse2}};
#else
constinit const KernelTable<DeinterlaceRowFn> g_DeinterlaceRowKernels{
    {&DeinterlaceRowGeneric, &DeinterlaceRowGeneric, &DeinterlaceRowGeneric, &DeinterlaceRowGeneric,
     &DeinterlaceRowGeneric}};
#endif

void CMediaBufferOps::Copy64(BYTE* destination, const BYTE* source, int count) {
    if (count < 2) {
        return;
    }
    CopyBlocks<8>(destination, source, static_cast<std::size_t>(count / 2));
}

void CMediaBufferOps::Fill64(BYTE* destination, std::uint32_t value, int count) {
    if (count < 2) {
        return;
    }
    FillWords(destination, value, static_cast<std::size_t>(count / 2) * 2);
}

void CMediaBufferOps::FillPattern(BYTE* destination, std::uint32_t value, int count) {
    if (destination == nullptr || count <= 0) {
        return;
    }
    const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                           static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    for (int i = 0; i < count; ++i, destination += 4) {
        std::memcpy(destination, bytes, 4);
    }
}

void CMediaBufferOps::Copy128(BYTE* destination, const BYTE* source, int count) {
    if (destination == nullptr || source == nullptr || count < 4) {
        return;
    }
    CopyBlocks<16>(destination, source, static_cast<std::size_t>(count / 4));
}

int CMediaBufferOps::Fill128(BYTE* destination, std::uint32_t value, int count) {
    if (count < 4) {
        return 0;
    }
    const int blocks = count / 4;
    FillWords(destination, value, static_cast<std::size_t>(blocks) * 4);
    return blocks;
}

int CMediaBufferOps::CopyLines(BYTE* destination, int destinationStride, const BYTE* source,
                               int sourceStride, int words, int lines) {
    if (destination == nullptr || source == nullptr) {
        return 0;
    }
    if (words <= 0) {
        return 1;
    }
    const std::size_t bytes = static_cast<std::size_t>(words) * 4;
    for (int line = 0; line < lines; ++line) {
        std::memmove(destination, source, bytes);
        destination += destinationStride;
        source += sourceStride;
    }
    return 1;
}

int CMediaBufferOps::CopyTwoRectangles(BYTE* destination, int destinationWidth,
                                       int destinationHeight, int destinationStride,
                                       const BYTE* source1, int source1Width, int source1Height,
                                       int source1Stride, os::RECT rect1, int destination1X,
                                       int destination1Y, const BYTE* source2, int source2Width,
                                       int source2Height, int source2Stride, os::RECT rect2,
                                       int destination2X, int destination2Y) {
    if (destination == nullptr || source1 == nullptr || source2 == nullptr) {
        return 0;
    }
    if (!RectangleFits(source1, source1Width, source1Height, rect1, destinationWidth,
                       destinationHeight, destination1X, destination1Y)) {
        return 0;
    }
    CopyRectangle(destination, destinationStride, source1, source1Stride, rect1, destination1X,
                  destination1Y);
    if (!RectangleFits(source2, source2Width, source2Height, rect2, destinationWidth,
                       destinationHeight, destination2X, destination2Y)) {
        return 0;
    }
    CopyRectangle(destination, destinationStride, source2, source2Stride, rect2, destination2X,
                  destination2Y);
    return 1;
}

int CMediaBufferOps::FlipVertical(const BYTE* source, int sourceStride, BYTE* destination,
                                  int destinationStride, int width, int lines) {
    if (source == nullptr || destination == nullptr) {
        return 0;
    }
    if (lines <= 0) {
        return 1;
    }
    // The whole line is copied, including a tail that is not a whole 16-byte
    // block: leaving it stale while reporting success would hand the caller
    // a picture with an old strip down its right edge.
    const std::ptrdiff_t sourceStep = sourceStride & ~15;
    const std::ptrdiff_t destinationStep = destinationStride & ~15;
    if (width <= 0) {
        return 1;
    }
    const std::size_t bytes = static_cast<std::size_t>(width) * 2;
    for (int i = 0; i < lines; ++i) {
        std::memmove(destination + static_cast<std::ptrdiff_t>(lines - 1 - i) * destinationStep,
                     source + static_cast<std::ptrdiff_t>(i) * sourceStep, bytes);
    }
    return 1;
}

static_assert(std::is_same_v<std::uintptr_t, display::HWND>,
              "the frame operations name a window as the display layer does");

int CMediaBufferOps::DrawDibToWindow(std::uintptr_t window, const BYTE* pixels, int x, int y,
                                     int width, int height) {
    if (window == 0) {
        return 0;
    }
    const display::HDC dc = display::GetDC(window);
    if (pixels == nullptr || dc == nullptr) {
        if (dc != nullptr) {
            display::ReleaseDC(window, dc);
        }
        return 0;
    }
    display::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(display::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // Rows top-down; the most negative height has no positive twin and is
    // left for the display to refuse.
    info.bmiHeader.biHeight = static_cast<display::LONG>(-static_cast<long long>(height));
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = display::BI_RGB;
    const unsigned rows =
        static_cast<unsigned>(height < 0 ? -static_cast<long long>(height) : height);
    const int drawn =
        display::SetDIBitsToDevice(dc, x, y, static_cast<display::DWORD>(width), rows, 0, 0, 0,
                                   rows, pixels, &info, display::DIB_RGB_COLORS);
    display::ReleaseDC(window, dc);
    return drawn != 0 ? 1 : 0;
}

int CMediaBufferOps::DeinterlaceAverage(BYTE* destination, const BYTE* source, int sourceStride,
                                        int destinationStride, int widthBytes, int lines) {
    if (sourceStride % 16 != 0 || destinationStride % 16 != 0 || widthBytes % 16 != 0) {
        return 0;
    }
    if (lines <= 0) {
        return 1;
    }
    const auto lineOf = [](auto* base, int stride, int index) {
        return base + static_cast<std::ptrdiff_t>(index) * stride;
    };
    const int words = widthBytes / 4;
    if (lines < 3) {
        for (int k = 0; k < lines; ++k) {
            Copy128(lineOf(destination, destinationStride, k), lineOf(source, sourceStride, k),
                    words);
        }
        return 1;
    }
    Copy128(destination, source, words);
    const DeinterlaceRowFn row = g_DeinterlaceRowKernels.Current();
    for (int k = 1; k < lines - 1; ++k) {
        row(lineOf(destination, destinationStride, k), lineOf(source, sourceStride, k - 1),
            lineOf(source, sourceStride, k), lineOf(source, sourceStride, k + 1), widthBytes);
    }
    Copy128(lineOf(destination, destinationStride, lines - 1),
            lineOf(source, sourceStride, lines - 1), words);
    return 1;
}

int CMediaBufferOps::DrawMosaic(BYTE* frame, int stride, const MosaicRect* rects, unsigned count) {
    if (frame == nullptr || rects == nullptr) {
        return 0;
    }
    if (count == 0) {
        return 1;
    }
    // One entry per block of the current block row: the sample's word in the
    // high half, and in the low half the sample's Y with its pair's Cr.
    std::array<std::uint32_t, kMosaicMaxBlocksPerRow> blocks{};
    const std::ptrdiff_t rowStep = RoundDownToEven(stride);

    for (unsigned i = 0; i < count; ++i) {
        const MosaicRect& m = rects[i];
        const int left = RoundDownToEven(m.left);
        const long long heightWide = static_cast<long long>(m.bottom) - m.top + 1;
        const long long widthWide = static_cast<long long>(m.right) - left + 1;
        if (widthWide <= 0 || heightWide <= 0 || widthWide > (1LL << 30) ||
            heightWide > (1LL << 30)) {
            return 0;
        }
        const int height = static_cast<int>(heightWide);
        const int width = RoundDownToEven(static_cast<int>(widthWide));
        if (width <= 0) {
            return 0;
        }
        // An area reaching before the frame cannot be drawn.
        if (m.top < 0 || left < 0) {
            return 0;
        }
        int blockWidth = m.blockWidth < 1 ? 1 : m.blockWidth;
        int blockHeight = m.blockHeight < 1 ? 1 : m.blockHeight;
        if (blockWidth > 1 && (blockWidth & 1) != 0) {
            --blockWidth;
        }
        blockWidth = blockWidth > width ? width : blockWidth;
        blockHeight = blockHeight > height ? height : blockHeight;
        if ((width + blockWidth - 1) / blockWidth > kMosaicMaxBlocksPerRow) {
            return 0;
        }

        BYTE* const origin = frame + static_cast<std::ptrdiff_t>(m.top) * rowStep +
                             static_cast<std::ptrdiff_t>(left) * 2;
        for (int r = 0; r < height; ++r) {
            BYTE* const row = origin + static_cast<std::ptrdiff_t>(r) * rowStep;
            const bool sampling = (r % blockHeight) == 0;
            int dy = 0;
            if (sampling) {
                dy = (r + blockHeight / 2 >= height) ? (height - r) / 2 : blockHeight / 2;
            }
            // With even blocks a sampling row already holds what every other
            // row of its block row gets (the block's first pixel is an even
            // one), so those rows are copies of the row above.
            if (!sampling && (blockWidth & 1) == 0 &&
                rowStep >= 2 * static_cast<std::ptrdiff_t>(width)) {
                std::memcpy(row, row - rowStep, static_cast<std::size_t>(width) * 2);
                continue;
            }
            const BYTE* const sampleRow = origin + static_cast<std::ptrdiff_t>(r + dy) * rowStep;
            // Block by block: the pixels of a block run from c0 to its end, the
            // first of them being the block's start column.
            for (int c0 = 0, block = 0; c0 < width; c0 += blockWidth, ++block) {
                const int end = c0 + blockWidth < width ? c0 + blockWidth : width;
                std::uint32_t& entry = blocks[static_cast<std::size_t>(block)];
                int c = c0;
                if (sampling) {
                    int dx = (c0 + blockWidth / 2 >= width) ? (width - c0) / 2 : blockWidth / 2;
                    dx = RoundDownToEven(dx);
                    const int sx = c0 + dx;
                    // The next pixel carries the other chroma sample of the
                    // pair; it is inside the area unless the block is one
                    // pixel wide at the right edge.
                    const int nx = sx + 1 < width ? sx + 1 : sx;
                    const std::uint16_t sample = Word(sampleRow + 2 * sx);
                    const std::uint16_t next = Word(sampleRow + 2 * nx);
                    SetWord(row + 2 * c0, sample);
                    entry = (static_cast<std::uint32_t>(sample) << 16) | (next & 0xFF00U) |
                            (sample & 0x00FFU);
                    ++c;
                }
                const auto even = static_cast<std::uint16_t>(entry >> 16);
                const auto odd = static_cast<std::uint16_t>(entry & 0xFFFF);
                if (c < end && (c & 1) != 0) {
                    SetWord(row + 2 * c, odd);
                    ++c;
                }
                const std::uint32_t pair = (static_cast<std::uint32_t>(odd) << 16) | even;
                for (; c + 1 < end; c += 2) {
                    std::memcpy(row + 2 * c, &pair, 4);
                }
                if (c < end) {
                    SetWord(row + 2 * c, even);
                }
            }
        }
    }
    return 1;
}

int CMediaBufferOps::DrawSafeMargins(BYTE* frame, unsigned width, unsigned height,
                                     std::uint32_t pattern, int lineWidth, int percentage) {
    if (frame == nullptr || width > 720 || height > 576) {
        return 0;
    }
    if (percentage < 0 || percentage > 49 || lineWidth < 0) {
        return 0;
    }
    const unsigned line =
        static_cast<unsigned>(lineWidth) + (static_cast<unsigned>(lineWidth) & 1U);
    unsigned mx = width * static_cast<unsigned>(percentage) / 100;
    const unsigned my = height * static_cast<unsigned>(percentage) / 100;
    mx += mx & 1U;
    if (2 * mx > width) {
        return 0; // a tiny picture whose rounded margins leave no inside
    }
    unsigned iw = width - 2 * mx;
    iw += iw & 1U;
    if (mx + iw > width) {
        // An odd width without a margin: round the inner width down instead
        // of painting one pixel past the line.
        iw -= 2;
    }
    const unsigned ih = height - 2 * my;
    // Compared as halves: doubling a line width near the top of the int
    // range would wrap and let it through.
    if (line > iw / 2 || line > ih / 2) {
        return 0;
    }
    for (unsigned y = my; y < my + ih; ++y) {
        BYTE* const start = frame + (static_cast<std::size_t>(y) * width + mx) * 2;
        if (y < my + line || y >= my + ih - line) {
            FillPattern(start, pattern, static_cast<int>(iw / 2));
        } else {
            FillPattern(start, pattern, static_cast<int>(line / 2));
            FillPattern(start + static_cast<std::size_t>(iw - line) * 2, pattern,
                        static_cast<int>(line / 2));
        }
    }
    return 1;
}
