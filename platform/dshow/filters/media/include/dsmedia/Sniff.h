// Recognising a file by its first bytes, as the file source reports it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dsmedia {

enum class SniffedContent {
    None,
    Mpeg1VideoCD, // "RIFF" .... "CDXA": VideoCD sectors holding an MPEG-1 system stream
    Mpeg1System,  // pack header with the MPEG-1 marker bits
    Mpeg1Video,   // sequence header start code
    Mpeg2Program, // pack header with the MPEG-2 marker bits
    Mp4,          // an ISO base media file ("ftyp" or "moov" box first)
};

// Classifies the first bytes of a file (at least 12 are looked at; fewer give None).
SniffedContent SniffContent(const std::uint8_t* data, std::size_t size);

// How many leading bytes SniffContent wants to see.
inline constexpr std::size_t kSniffBytes = 16;

} // namespace dsmedia
