// Media types and the format blocks they carry.
#pragma once

#include "com/objbase.h"
#include "os/gdi_types.h"

#include <cstddef>
#include <cstdlib>

// The picture and geometry records are the OS layer's, shared with the display layer and the
// system's frame records.
using os::BI_RGB;
using os::BITMAPINFO;
using os::BITMAPINFOHEADER;
using os::RECT;
using os::RGBQUAD;
using LPRECT = RECT*;
using LPCRECT = const RECT*;
inline constexpr DWORD BI_BITFIELDS = 3;

// Time in units of 100 ns.
using REFERENCE_TIME = LONGLONG;
using REFTIME = double; // seconds
inline constexpr LONGLONG UNITS = 10000000;
inline constexpr LONGLONG MILLISECONDS = 10000;

// A media type: what flows through a connection. The format block (pbFormat, cbFormat bytes,
// described by formattype) is task memory owned by the structure's holder.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

using FOURCC = DWORD;
constexpr FOURCC MAKEFOURCC(char a, char b, char c, char d) {
    return static_cast<FOURCC>(static_cast<BYTE>(a)) |
           (static_cast<FOURCC>(static_cast<BYTE>(b)) << 8) |
           (static_cast<FOURCC>(static_cast<BYTE>(c)) << 16) |
           (static_cast<FOURCC>(static_cast<BYTE>(d)) << 24);
}
constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
    return MAKEFOURCC(a, b, c, d);
}

// Bytes of one row of `bits` bits, padded to a multiple of four bytes.
constexpr DWORD WIDTHBYTES(DWORD bits) {
    return ((bits + 31) & ~DWORD{31}) >> 3;
}
constexpr DWORD DIBWIDTHBYTES(const BITMAPINFOHEADER& bi) {
    return WIDTHBYTES(static_cast<DWORD>(bi.biWidth) * bi.biBitCount);
}
// Bytes of the whole picture: padded rows times the height (either orientation).
constexpr DWORD DIBSIZE(const BITMAPINFOHEADER& bi) {
    return DIBWIDTHBYTES(bi) * static_cast<DWORD>(bi.biHeight < 0 ? -bi.biHeight : bi.biHeight);
}
// The bitmap size a header describes, as a video format's sample size.
inline DWORD GetBitmapSize(const BITMAPINFOHEADER* pHeader) {
    return pHeader != nullptr ? DIBSIZE(*pHeader) : 0;
}

inline constexpr int iPALETTE_COLORS = 256;
inline constexpr int iMASK_COLORS = 3;

struct TRUECOLORINFO {
    DWORD dwBitMasks[iMASK_COLORS];
    RGBQUAD bmiColors[iPALETTE_COLORS];
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);

// VIDEOINFOHEADER with room for a palette or colour masks after the bitmap header.
struct VIDEOINFO {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
    union {
        RGBQUAD bmiColors[iPALETTE_COLORS];
        DWORD dwBitMasks[iMASK_COLORS];
        TRUECOLORINFO TrueColorInfo;
    };
};
static_assert(sizeof(VIDEOINFO) == 1128);

struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    union {
        DWORD dwControlFlags;
        DWORD dwReserved1;
    };
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112);

// MPEG-1 video: the header followed by the sequence header bytes.
struct MPEG1VIDEOINFO {
    VIDEOINFOHEADER hdr;
    DWORD dwStartTimeCode;
    DWORD cbSequenceHeader;
    BYTE bSequenceHeader[1];
};

// MPEG-2 video: the header followed by the sequence header (and extension) bytes.
struct MPEG2VIDEOINFO {
    VIDEOINFOHEADER2 hdr;
    DWORD dwStartTimeCode;
    DWORD cbSequenceHeader;
    DWORD dwProfile;
    DWORD dwLevel;
    DWORD dwFlags;
    DWORD dwSequenceHeader[1];
};
static_assert(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) == 132);

// Bytes of an MPEG2VIDEOINFO block with its sequence header.
inline ULONG SIZE_MPEG2VIDEOINFO(const MPEG2VIDEOINFO* pv) {
    return static_cast<ULONG>(offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) + pv->cbSequenceHeader;
}
inline const BYTE* MPEG2_SEQUENCE_INFO(const MPEG2VIDEOINFO* pv) {
    return reinterpret_cast<const BYTE*>(pv->dwSequenceHeader);
}
inline ULONG SIZE_MPEG1VIDEOINFO(const MPEG1VIDEOINFO* pv) {
    return static_cast<ULONG>(offsetof(MPEG1VIDEOINFO, bSequenceHeader)) + pv->cbSequenceHeader;
}

// Audio formats are packed: WAVEFORMATEX is 18 bytes.
#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize; // bytes of format-specific data after the structure
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
using LPWAVEFORMATEX = WAVEFORMATEX*;

inline constexpr WORD WAVE_FORMAT_PCM = 0x0001;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr WORD WAVE_FORMAT_MPEG = 0x0050;
inline constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;
