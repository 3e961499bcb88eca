// Fuzz target of the TGA reader: any bytes as a picture file, read at the file's size and at a
// size taken from the input's last two bytes.
#include "TgaImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) {
        return 0;
    }
    TgaPicture picture;
    CTgaImage::Load(file, &picture);
    const int width = size >= 2 ? 1 + data[size - 2] * 3 : 0;
    const int height = size >= 2 ? 1 + data[size - 1] * 2 : 0;
    CTgaImage::Load(file, &picture, width, height);
    std::fclose(file);
    return 0;
}
