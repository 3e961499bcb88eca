/*
 * Guesses a stream's container from its first 12 bytes by matching signatures in a fixed order: a
 * RIFF/CDXA header, then an MPEG pack or sequence start code, then an MP4 box type at offset 4.
 */
#include "dsmedia/Sniff.h"

#include <cstring>

namespace dsmedia {

SniffedContent SniffContent(const std::uint8_t* data, std::size_t size) {
    // Twelve bytes cover the furthest read, the CDXA tag at offsets 8 to 11.
    if (data == nullptr || size < 12) {
        return SniffedContent::None;
    }
    if (std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "CDXA", 4) == 0) {
        return SniffedContent::Mpeg1VideoCD;
    }
    if (data[0] == 0 && data[1] == 0 && data[2] == 1) {
        if (data[3] == 0xBA) {
            // The bits after the pack start code: '0010' for MPEG-1, '01' for MPEG-2.
            if ((data[4] & 0xC0) == 0x40) {
                return SniffedContent::Mpeg2Program;
            }
            if ((data[4] & 0xF0) == 0x20) {
                return SniffedContent::Mpeg1System;
            }
            // A pack header of neither kind gives None at once, without trying the MP4 test.
            return SniffedContent::None;
        }
        if (data[3] == 0xB3) {
            return SniffedContent::Mpeg1Video;
        }
    }
    if (std::memcmp(data + 4, "ftyp", 4) == 0 || std::memcmp(data + 4, "moov", 4) == 0) {
        return SniffedContent::Mp4;
    }
    return SniffedContent::None;
}

} // namespace dsmedia
