// The registry stand-in's file reader: the store file lives in a per-user folder, but the
// reader must refuse any text it did not write, never crash on it. What it accepts must
// write back to a text that reads back to itself.
#include "os/testing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string canonical;
    if (!os::testing::ParseRegistryText(text, &canonical)) {
        return 0;
    }
    std::string again;
    if (!os::testing::ParseRegistryText(canonical, &again) || again != canonical) {
        std::abort();
    }
    return 0;
}
