/*
 * Reads the MPEG-2 sequence header bytes held in a format block to find the chroma format.
 * CBitReader loads whole bytes into a 64-bit cache and hands out bits most significant first.
 * FindNextStartCode walks that reader byte by byte to the byte after the next 00 00 01 prefix.
 * ReadChromaFormatBlock checks the block's announced header length, skips start codes until it
 * reaches B5, and reads the chroma_format field that follows.
 */
#include "media/ChromaBlock.h"

#include <cstring>

void CBitReader::Attach(const std::uint8_t* data, std::size_t size) {
    m_data = data;
    // A null buffer gets size 0, so every later read returns 0 without touching memory.
    m_size = data != nullptr ? size : 0;
    m_pos = 0;
    m_bits = 0;
    m_cache = 0;
}

std::uint32_t CBitReader::ReadBits(int n, bool peek) {
    if (n <= 0 || n > 32) {
        return 0;
    }
    // Whole bytes are loaded until at least n bits are buffered, so at most n+7 bits are held: 39
    // at worst, which fits the 64-bit cache.
    while (m_bits < n) {
        if (m_pos >= m_size) {
            return 0;
        }
        m_cache = (m_cache << 8) | m_data[m_pos++];
        m_bits += 8;
    }
    const std::uint64_t mask = (std::uint64_t{1} << n) - 1;
    const std::uint32_t value = static_cast<std::uint32_t>((m_cache >> (m_bits - n)) & mask);
    if (!peek) {
        m_bits -= n;
        // Keeps only the unread low bits. With 0xAB buffered as 8 bits, ReadBits(4) returns 0xA
        // and leaves 0xB as 4 bits.
        m_cache &= (std::uint64_t{1} << m_bits) - 1;
    }
    return value;
}

void CBitReader::AlignToByte() {
    // Bytes are loaded whole, so the remainder of m_bits by 8 is the unread tail of the partly
    // consumed byte.
    const int drop = m_bits % 8;
    m_bits -= drop;
    m_cache &= (std::uint64_t{1} << m_bits) - 1;
}

std::size_t CBitReader::GetBytePosition() const {
    // The bytes loaded so far minus the whole bytes still sitting in the cache.
    return m_pos - static_cast<std::size_t>(m_bits / 8);
}

int FindNextStartCode(CBitReader& reader, std::uint32_t* pCode, std::size_t limit) {
    reader.AlignToByte();
    // Starting with all ones means no prefix can match before three real bytes have been read.
    std::uint32_t previous = 0xFFFFFFFF; // the three bytes before, in the low 24 bits
    for (std::size_t i = 0; i < limit && !reader.AtEnd(); ++i) {
        const std::uint32_t byte = reader.ReadBits(8);
        // For the bytes 00 00 01 B5, the match happens while B5 is being read, so the code
        // returned is B5 and the reader stands just past it.
        if ((previous & 0xFFFFFF) == 0x000001) {
            if (pCode != nullptr) {
                *pCode = byte;
            }
            return 1;
        }
        previous = (previous << 8) | byte;
    }
    return 0;
}

HRESULT ReadChromaFormatBlock(const std::uint8_t* block, std::size_t size, int* pChroma) {
    constexpr std::size_t kHeader = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    if (block == nullptr || pChroma == nullptr || size < kHeader) {
        return S_FALSE;
    }
    DWORD announced = 0;
    std::memcpy(&announced, block + offsetof(MPEG2VIDEOINFO, cbSequenceHeader), sizeof(announced));
    // A header longer than the block would have the reader walk past it.
    if (announced > size - kHeader) {
        return S_FALSE;
    }
    const std::size_t length = announced;
    const std::uint8_t* header = block + kHeader;
    // A header too short to hold a start-code prefix is not checked for one.
    if (length >= 3 && !(header[0] == 0 && header[1] == 0 && header[2] == 1)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    CBitReader reader;
    reader.Attach(header, length);
    std::uint32_t code = 0;
    // Other start codes are skipped until code B5 is found or the header bytes run out.
    while (reader.GetBytePosition() < length && code != 0xB5) {
        if (!FindNextStartCode(reader, &code, length)) {
            break;
        }
    }
    if (code != 0xB5) {
        return S_FALSE;
    }
    reader.ReadBits(4); // extension identifier (not checked)
    reader.ReadBits(1); // profile and level indication
    reader.ReadBits(3);
    reader.ReadBits(4);
    reader.ReadBits(1); // progressive sequence
    *pChroma = static_cast<int>(reader.ReadBits(2));
    return S_OK;
}
