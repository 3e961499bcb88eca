// The reading of MPEG-2 sequence headers: a bit reader, the start-code search and the chroma
// format of one format block. Pure code over bytes; it needs the graph layer's declarations only,
// no library.
#pragma once

#include "dshow/formats.h"
#include "dshow/strmif.h"

#include <cstddef>
#include <cstdint>

// Reads bits most significant first from a byte buffer it does not own.
class CBitReader {
public:
    // Starts at byte 0 with nothing buffered.
    void Attach(const std::uint8_t* data, std::size_t size);
    // The next `n` bits (1 to 32) as an unsigned value, consumed unless `peek`. 0 when the data
    // ends first (nothing is consumed then).
    std::uint32_t ReadBits(int n, bool peek = false);
    // Drops the buffered bits of a partly read byte.
    void AlignToByte();
    // Bytes consumed so far.
    std::size_t GetBytePosition() const;
    // Whether every byte has been consumed.
    bool AtEnd() const { return GetBytePosition() >= m_size; }

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_pos = 0;     // next byte to load
    int m_bits = 0;            // buffered bits
    std::uint64_t m_cache = 0; // the buffered bits, right-aligned
};

// Aligns the reader to a byte, then reads at most `limit` bytes one by one; when the three bytes
// before the one just read were 00 00 01, that byte is the start code: *pCode = it, 1. 0 when the
// limit or the data is used up.
int FindNextStartCode(CBitReader& reader, std::uint32_t* pCode, std::size_t limit);

// Reads one FORMAT_MPEG2Video format block (an MPEG2VIDEOINFO with its sequence header bytes).
// S_OK with *pChroma the chroma_format of the sequence extension (1 4:2:0, 2 4:2:2, 3 4:4:4);
// S_FALSE when the block holds no sequence extension, is too short for an MPEG2VIDEOINFO or
// announces more sequence-header bytes than it has (nothing is read then);
// VFW_E_TYPE_NOT_ACCEPTED when the sequence header does not start with 00 00 01. Reads nothing
// outside the `size` bytes. Pure; any thread.
HRESULT ReadChromaFormatBlock(const std::uint8_t* block, std::size_t size, int* pChroma);
