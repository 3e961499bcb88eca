// Decoding DVD subpicture units to overlays.
#pragma once

#include "dsmedia/Picture.h"
#include "dsmedia/Types.h"

#include <memory>
#include <string>
#include <vector>

namespace dsmedia {

class SubpictureDecoder {
public:
    // A decoder for DVD subpicture units; `info` may carry the palette in its extradata.
    static std::unique_ptr<SubpictureDecoder> Open(const StreamInfo& info, std::string* error);
    virtual ~SubpictureDecoder() = default;
    // Decodes one whole unit shown from `start` (100 ns). Appends the overlays it shows
    // (none for a unit that only clears the display) and returns true; false for a damaged unit.
    virtual bool Decode(const std::uint8_t* data, std::size_t size, std::int64_t start,
                        std::vector<Overlay>& overlays) = 0;
    virtual void Flush() = 0;
};

} // namespace dsmedia
