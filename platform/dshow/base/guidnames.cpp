// The GUID name list. The stand-in filters' own subtypes (dsfilters/Filters.h) and the FOURCC
// subtypes their pins offer are spelled out here by value, since the base classes sit below the
// filters; a test of the filters' library checks that the two agree.
#include "dshow/base/guidnames.h"

#include "dshow/uuids.h"

namespace {

// One row of the lookup table. name points at a string literal, so rows are never freed and the
// pointers the lookup hands out stay valid for the whole run.
struct NamedGuid {
    GUID guid;
    const char* name;
};

// The subtype of a FOURCC or a wave format tag: {XXXXXXXX-0000-0010-8000-00AA00389B71}.
constexpr GUID FourccGuid(DWORD fourcc) {
    // Only Data1 varies between these subtypes; the other three fields are the same for every
    // code, so two rows differ exactly when their codes differ.
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// Packs the four characters little-endian, with the first character in the lowest byte:
// Fourcc("ABCD") is 0x41 | 0x42<<8 | 0x43<<16 | 0x44<<24 = 0x44434241. The parameter is an array
// of exactly five chars, so only a four-character literal binds to it. That is why "dvc " carries
// its trailing space; a three-letter literal fails to compile rather than padding itself.
constexpr DWORD Fourcc(const char (&text)[5]) {
    // Each char goes through unsigned char first, so a byte at or above 0x80 cannot sign-extend
    // and set the upper bytes of the DWORD.
    return static_cast<DWORD>(static_cast<unsigned char>(text[0])) |
           (static_cast<DWORD>(static_cast<unsigned char>(text[1])) << 8) |
           (static_cast<DWORD>(static_cast<unsigned char>(text[2])) << 16) |
           (static_cast<DWORD>(static_cast<unsigned char>(text[3])) << 24);
}

// The # operator turns the argument into text as written, so VX_NAMED(MEDIATYPE_Video) yields
// {MEDIATYPE_Video, "MEDIATYPE_Video"}. The name is the identifier, never the GUID's value. The
// macro is undefined right after the table, so it does not reach later code.
#define VX_NAMED(g)                                                                                \
    { g, #g }

// Built entirely at compile time, because both helpers are constexpr. Case is significant in the
// codes, so "H264" and "h264" give different Data1 values and need separate rows. The numeric rows
// near the end pass a DWORD to FourccGuid directly instead of text. Lookup takes the first row
// that matches, so a GUID listed twice would always report its earlier name.
constexpr NamedGuid kNames[] = {
    // Major types.
    VX_NAMED(MEDIATYPE_Video),
    VX_NAMED(MEDIATYPE_Audio),
    VX_NAMED(MEDIATYPE_Text),
    VX_NAMED(MEDIATYPE_Interleaved),
    VX_NAMED(MEDIATYPE_Stream),
    VX_NAMED(MEDIATYPE_MPEG2_PACK),
    VX_NAMED(MEDIATYPE_MPEG2_PES),
    VX_NAMED(MEDIATYPE_DVD_ENCRYPTED_PACK),
    // Subtypes of the layer.
    VX_NAMED(MEDIASUBTYPE_None),
    VX_NAMED(MEDIASUBTYPE_RGB24),
    VX_NAMED(MEDIASUBTYPE_RGB32),
    VX_NAMED(MEDIASUBTYPE_ARGB32),
    VX_NAMED(MEDIASUBTYPE_YUY2),
    VX_NAMED(MEDIASUBTYPE_UYVY),
    VX_NAMED(MEDIASUBTYPE_YV12),
    VX_NAMED(MEDIASUBTYPE_MPEG1Packet),
    VX_NAMED(MEDIASUBTYPE_MPEG1Payload),
    VX_NAMED(MEDIASUBTYPE_MPEG1System),
    VX_NAMED(MEDIASUBTYPE_MPEG1VideoCD),
    VX_NAMED(MEDIASUBTYPE_MPEG1Video),
    VX_NAMED(MEDIASUBTYPE_MPEG1Audio),
    VX_NAMED(MEDIASUBTYPE_Avi),
    VX_NAMED(MEDIASUBTYPE_WAVE),
    VX_NAMED(MEDIASUBTYPE_Asf),
    VX_NAMED(MEDIASUBTYPE_PCM),
    VX_NAMED(MEDIASUBTYPE_IEEE_FLOAT),
    VX_NAMED(MEDIASUBTYPE_MPEG1AudioPayload),
    VX_NAMED(MEDIASUBTYPE_MP3),
    VX_NAMED(MEDIASUBTYPE_RAW_AAC1),
    VX_NAMED(MEDIASUBTYPE_MPEG2_VIDEO),
    VX_NAMED(MEDIASUBTYPE_MPEG2_PROGRAM),
    VX_NAMED(MEDIASUBTYPE_MPEG2_TRANSPORT),
    VX_NAMED(MEDIASUBTYPE_MPEG2_AUDIO),
    VX_NAMED(MEDIASUBTYPE_DOLBY_AC3),
    VX_NAMED(MEDIASUBTYPE_DVD_SUBPICTURE),
    VX_NAMED(MEDIASUBTYPE_DVD_LPCM_AUDIO),
    // Subtypes of the stand-in filters.
    VX_NAMED(MEDIASUBTYPE_MP4),
    VX_NAMED(MEDIASUBTYPE_DOLBY_DDPLUS),
    VX_NAMED(MEDIASUBTYPE_DTS),
    // FOURCC and wave-format subtypes that the stand-in splitters hand on.
    {FourccGuid(Fourcc("H264")), "MEDIASUBTYPE_H264"},
    {FourccGuid(Fourcc("h264")), "MEDIASUBTYPE_h264"},
    {FourccGuid(Fourcc("AVC1")), "MEDIASUBTYPE_AVC1"},
    {FourccGuid(Fourcc("avc1")), "MEDIASUBTYPE_avc1"},
    {FourccGuid(Fourcc("X264")), "MEDIASUBTYPE_X264"},
    {FourccGuid(Fourcc("HEVC")), "MEDIASUBTYPE_HEVC"},
    {FourccGuid(Fourcc("MP4V")), "MEDIASUBTYPE_MP4V"},
    {FourccGuid(Fourcc("mp4v")), "MEDIASUBTYPE_mp4v"},
    {FourccGuid(Fourcc("MP4S")), "MEDIASUBTYPE_MP4S"},
    {FourccGuid(Fourcc("M4S2")), "MEDIASUBTYPE_M4S2"},
    {FourccGuid(Fourcc("XVID")), "MEDIASUBTYPE_XVID"},
    {FourccGuid(Fourcc("DIVX")), "MEDIASUBTYPE_DIVX"},
    {FourccGuid(Fourcc("DX50")), "MEDIASUBTYPE_DX50"},
    {FourccGuid(Fourcc("MPG4")), "MEDIASUBTYPE_MPG4"},
    {FourccGuid(Fourcc("MP42")), "MEDIASUBTYPE_MP42"},
    {FourccGuid(Fourcc("MP43")), "MEDIASUBTYPE_MP43"},
    {FourccGuid(Fourcc("WMV1")), "MEDIASUBTYPE_WMV1"},
    {FourccGuid(Fourcc("WMV2")), "MEDIASUBTYPE_WMV2"},
    {FourccGuid(Fourcc("WMV3")), "MEDIASUBTYPE_WMV3"},
    {FourccGuid(Fourcc("WVC1")), "MEDIASUBTYPE_WVC1"},
    {FourccGuid(Fourcc("WMVA")), "MEDIASUBTYPE_WMVA"},
    {FourccGuid(Fourcc("RV10")), "MEDIASUBTYPE_RV10"},
    {FourccGuid(Fourcc("RV20")), "MEDIASUBTYPE_RV20"},
    {FourccGuid(Fourcc("RV30")), "MEDIASUBTYPE_RV30"},
    {FourccGuid(Fourcc("RV40")), "MEDIASUBTYPE_RV40"},
    {FourccGuid(Fourcc("RV41")), "MEDIASUBTYPE_RV41"},
    {FourccGuid(Fourcc("dvsd")), "MEDIASUBTYPE_dvsd"},
    {FourccGuid(Fourcc("dvhd")), "MEDIASUBTYPE_dvhd"},
    {FourccGuid(Fourcc("dvsl")), "MEDIASUBTYPE_dvsl"},
    {FourccGuid(Fourcc("dv25")), "MEDIASUBTYPE_dv25"},
    {FourccGuid(Fourcc("dv50")), "MEDIASUBTYPE_dv50"},
    {FourccGuid(Fourcc("MJPG")), "MEDIASUBTYPE_MJPG"},
    {FourccGuid(Fourcc("FLV1")), "MEDIASUBTYPE_FLV1"},
    {FourccGuid(Fourcc("VP6F")), "MEDIASUBTYPE_VP6F"},
    {FourccGuid(Fourcc("DIV3")), "MEDIASUBTYPE_DIV3"},
    {FourccGuid(Fourcc("FMP4")), "MEDIASUBTYPE_FMP4"},
    {FourccGuid(Fourcc("DVSD")), "MEDIASUBTYPE_DVSD"},
    {FourccGuid(Fourcc("CDVC")), "MEDIASUBTYPE_CDVC"},
    {FourccGuid(Fourcc("CDV5")), "MEDIASUBTYPE_CDV5"},
    {FourccGuid(Fourcc("DC25")), "MEDIASUBTYPE_DC25"},
    {FourccGuid(Fourcc("DV50")), "MEDIASUBTYPE_DV50"},
    {FourccGuid(Fourcc("dvc ")), "MEDIASUBTYPE_dvc"},
    {FourccGuid(Fourcc("14_4")), "MEDIASUBTYPE_14_4"},
    {FourccGuid(Fourcc("28_8")), "MEDIASUBTYPE_28_8"},
    {FourccGuid(Fourcc("COOK")), "MEDIASUBTYPE_COOK"},
    {FourccGuid(Fourcc("ATRC")), "MEDIASUBTYPE_ATRC"},
    {FourccGuid(Fourcc("SIPR")), "MEDIASUBTYPE_SIPR"},
    {FourccGuid(Fourcc("DNET")), "MEDIASUBTYPE_DNET"},
    {FourccGuid(Fourcc("RAAC")), "MEDIASUBTYPE_RAAC"},
    {FourccGuid(Fourcc("RACP")), "MEDIASUBTYPE_RACP"},
    {FourccGuid(Fourcc("VP80")), "MEDIASUBTYPE_VP80"},
    {FourccGuid(Fourcc("VP90")), "MEDIASUBTYPE_VP90"},
    {FourccGuid(Fourcc("AV01")), "MEDIASUBTYPE_AV01"},
    {FourccGuid(Fourcc("THEO")), "MEDIASUBTYPE_THEO"},
    {FourccGuid(Fourcc("VORB")), "MEDIASUBTYPE_VORB"},
    {FourccGuid(Fourcc("OPUS")), "MEDIASUBTYPE_OPUS"},
    {FourccGuid(Fourcc("FLAC")), "MEDIASUBTYPE_FLAC"},
    {FourccGuid(0x0160), "MEDIASUBTYPE_MSAUDIO1"},
    {FourccGuid(0x0161), "MEDIASUBTYPE_WMAUDIO2"},
    {FourccGuid(0x0162), "MEDIASUBTYPE_WMAUDIO3"},
    {FourccGuid(0x0163), "MEDIASUBTYPE_WMAUDIO_LOSSLESS"},
    // Format types.
    VX_NAMED(FORMAT_None),
    VX_NAMED(FORMAT_VideoInfo),
    VX_NAMED(FORMAT_VideoInfo2),
    VX_NAMED(FORMAT_WaveFormatEx),
    VX_NAMED(FORMAT_MPEGVideo),
    VX_NAMED(FORMAT_MPEGStreams),
    VX_NAMED(FORMAT_DvInfo),
    VX_NAMED(FORMAT_MPEG2Video),
    // Time formats.
    VX_NAMED(TIME_FORMAT_FRAME),
    VX_NAMED(TIME_FORMAT_BYTE),
    VX_NAMED(TIME_FORMAT_SAMPLE),
    VX_NAMED(TIME_FORMAT_FIELD),
    VX_NAMED(TIME_FORMAT_MEDIA_TIME),
};

#undef VX_NAMED

} // namespace

// The single instance that callers index as GuidNames[guid].
const CGuidNameList GuidNames;

// Scans the whole table on every call, comparing complete GUIDs, so a miss costs one comparison
// per row. The returned pointer is one of the static literals above or the fallback text below.
const char* CGuidNameList::operator[](const GUID& guid) const {
    for (const NamedGuid& entry : kNames) {
        if (entry.guid == guid) {
            return entry.name;
        }
    }
    // Any GUID absent from the table gets this fixed text, so the result is never null and can be
    // printed without a check.
    return "Unknown GUID Name";
}
