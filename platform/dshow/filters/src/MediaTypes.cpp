/*
 * Translates between the demuxer's stream descriptions and DirectShow media types, in both
 * directions. StreamMediaTypes turns a StreamInfo into the types an output pin offers: video goes
 * through VideoTypes, which builds VIDEOINFOHEADER, MPEG1VIDEOINFO or MPEG2VIDEOINFO format
 * blocks; audio goes through AudioTypes and the AudioCodecs table, which builds WAVEFORMATEX
 * blocks. StreamFromMediaType reads a connected type back into a StreamInfo, using the same table
 * and the FOURCC helpers, so H.264 codec data written into a sequence header is moved back into
 * extradata. Yuy2MediaType, Yuy2Size and PcmMediaType build or check fixed uncompressed types, and
 * FourccText prints a FOURCC.
 */
#include "MediaTypes.h"

#include "dsfilters/Filters.h"

#include <algorithm>
#include <cstring>

namespace dsfilters {
namespace {

using dsmedia::Codec;
using dsmedia::StreamInfo;
using dsmedia::StreamKind;

// Wave format tags for the AC-3 and AAC entries of AudioCodecs, cast there to the table's WORD.
constexpr DWORD kTagAac = 0x00FF;
constexpr DWORD kTagAc3 = 0x2000;

// Pairs a codec with the FOURCC that VideoTypes uses as both the subtype and biCompression.
struct VideoCodec {
    Codec codec;
    FOURCC fourcc; // when the container gives none
};

// VideoTypes reads this only when the stream has no FOURCC of its own. A codec that is neither
// here nor handled by VideoTypes' switch gets no media type, so its pin has nothing to offer.
constexpr VideoCodec kVideoFourcc[] = {
    {Codec::H264, MAKEFOURCC('H', '2', '6', '4')},
    {Codec::Hevc, MAKEFOURCC('H', 'E', 'V', 'C')},
    {Codec::Mpeg4, MAKEFOURCC('M', 'P', '4', 'V')},
    {Codec::MsMpeg4v1, MAKEFOURCC('M', 'P', 'G', '4')},
    {Codec::MsMpeg4v2, MAKEFOURCC('M', 'P', '4', '2')},
    {Codec::MsMpeg4v3, MAKEFOURCC('M', 'P', '4', '3')},
    {Codec::Wmv1, MAKEFOURCC('W', 'M', 'V', '1')},
    {Codec::Wmv2, MAKEFOURCC('W', 'M', 'V', '2')},
    {Codec::Wmv3, MAKEFOURCC('W', 'M', 'V', '3')},
    {Codec::Vc1, MAKEFOURCC('W', 'V', 'C', '1')},
    {Codec::Rv10, MAKEFOURCC('R', 'V', '1', '0')},
    {Codec::Rv20, MAKEFOURCC('R', 'V', '2', '0')},
    {Codec::Rv30, MAKEFOURCC('R', 'V', '3', '0')},
    {Codec::Rv40, MAKEFOURCC('R', 'V', '4', '0')},
    {Codec::DvVideo, MAKEFOURCC('d', 'v', 's', 'd')},
    {Codec::Flv1, MAKEFOURCC('F', 'L', 'V', '1')},
    {Codec::Mjpeg, MAKEFOURCC('M', 'J', 'P', 'G')},
    {Codec::Vp6f, MAKEFOURCC('V', 'P', '6', 'F')},
};

// One row per subtype a codec can be offered under. A zero tag means the stream's own formatTag is
// written instead.
struct AudioCodec {
    Codec codec;
    GUID subtype;
    WORD tag;
};

// Builds the FOURCC subtype GUID from four characters, taken in the order written.
FOURCCMap Fourcc(char a, char b, char c, char d) {
    return FOURCCMap(MAKEFOURCC(a, b, c, d));
}

// Order matters in both directions. AudioTypes takes the first row whose codec matches, so AC-3
// and AAC rows under RealAudio tags sit last and are reached only through IsRealAudioTag.
// StreamFromMediaType takes the first row whose subtype matches, so for example a "DNET" subtype
// reads back as Ac3.
const std::vector<AudioCodec>& AudioCodecs() {
    static const std::vector<AudioCodec> table = {
        {Codec::Mp1, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG},
        {Codec::Mp2, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG},
        {Codec::Mp3, MEDIASUBTYPE_MP3, WAVE_FORMAT_MPEGLAYER3},
        {Codec::Ac3, MEDIASUBTYPE_DOLBY_AC3, static_cast<WORD>(kTagAc3)},
        {Codec::Eac3, MEDIASUBTYPE_DOLBY_DDPLUS, 0},
        {Codec::Dts, MEDIASUBTYPE_DTS, 0x2001},
        {Codec::Aac, MEDIASUBTYPE_RAW_AAC1, static_cast<WORD>(kTagAac)},
        {Codec::PcmS16le, MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM},
        {Codec::PcmU8, MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM},
        {Codec::PcmS24le, MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM},
        {Codec::PcmS32le, MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM},
        {Codec::PcmF32le, MEDIASUBTYPE_IEEE_FLOAT, WAVE_FORMAT_IEEE_FLOAT},
        {Codec::PcmDvd, MEDIASUBTYPE_DVD_LPCM_AUDIO, WAVE_FORMAT_PCM},
        {Codec::PcmS16be, MEDIASUBTYPE_DVD_LPCM_AUDIO, WAVE_FORMAT_PCM},
        {Codec::Ra144, Fourcc('1', '4', '_', '4'), 0},
        {Codec::Ra288, Fourcc('2', '8', '_', '8'), 0},
        {Codec::Cook, Fourcc('C', 'O', 'O', 'K'), 0},
        {Codec::Atrac3, Fourcc('A', 'T', 'R', 'C'), 0},
        {Codec::Sipr, Fourcc('S', 'I', 'P', 'R'), 0},
        {Codec::Wmav1, FOURCCMap(0x160), 0x160},
        {Codec::Wmav2, FOURCCMap(0x161), 0x161},
        {Codec::WmaPro, FOURCCMap(0x162), 0x162},
        {Codec::WmaLossless, FOURCCMap(0x163), 0x163},
        // Codecs whose containers give them no tag: FOURCCs made from the codec.
        {Codec::Vorbis, Fourcc('V', 'O', 'R', 'B'), 0},
        {Codec::Opus, Fourcc('O', 'P', 'U', 'S'), 0},
        {Codec::Flac, Fourcc('F', 'L', 'A', 'C'), 0},
        // AC-3 and AAC under their RealAudio tags, after their usual subtypes so that other
        // containers keep offering those.
        {Codec::Ac3, Fourcc('D', 'N', 'E', 'T'), 0},
        {Codec::Aac, Fourcc('R', 'A', 'A', 'C'), 0},
        {Codec::Aac, Fourcc('R', 'A', 'C', 'P'), 0},
    };
    return table;
}

// FOURCCMap GUIDs differ only in Data1, so a GUID is a FOURCC subtype when its Data2, Data3 and
// Data4 equal those of FOURCCMap(0). Data1 is then the FOURCC or wave tag.
bool IsFourccGuid(const GUID& g) {
    const FOURCCMap base(0u);
    return g.Data2 == base.Data2 && g.Data3 == base.Data3 &&
           std::memcmp(g.Data4, base.Data4, sizeof g.Data4) == 0;
}

// Upper-cases each of the four bytes independently. Digits, spaces and other bytes pass unchanged,
// so "avc1" becomes "AVC1" and "dvc " becomes "DVC ".
DWORD Upper(DWORD fourcc) {
    DWORD out = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned c = (fourcc >> (8 * i)) & 0xFF;
        if (c >= 'a' && c <= 'z') {
            c -= 'a' - 'A';
        }
        out |= c << (8 * i);
    }
    return out;
}

// The codec a FOURCC names (either letter case), Unknown for those left to the decoder's own
// tables.
Codec CodecOfFourcc(DWORD fourcc) {
    // Spellings are stored upper-case and compared against the upper-cased input, so "xvid" and
    // "XVID" both map to Mpeg4.
    struct Alias {
        const char* name;
        Codec codec;
    };
    static const Alias aliases[] = {
        {"AVC1", Codec::H264},      {"H264", Codec::H264},      {"X264", Codec::H264},
        {"HEVC", Codec::Hevc},      {"MP4V", Codec::Mpeg4},     {"MP4S", Codec::Mpeg4},
        {"M4S2", Codec::Mpeg4},     {"XVID", Codec::Mpeg4},     {"DIVX", Codec::Mpeg4},
        {"DX50", Codec::Mpeg4},     {"FMP4", Codec::Mpeg4},     {"MPG4", Codec::MsMpeg4v1},
        {"MP42", Codec::MsMpeg4v2}, {"MP43", Codec::MsMpeg4v3}, {"DIV3", Codec::MsMpeg4v3},
        {"WMV1", Codec::Wmv1},      {"WMV2", Codec::Wmv2},      {"WMV3", Codec::Wmv3},
        {"WVC1", Codec::Vc1},       {"WMVA", Codec::Vc1},       {"RV10", Codec::Rv10},
        {"RV20", Codec::Rv20},      {"RV30", Codec::Rv30},      {"RV40", Codec::Rv40},
        {"RV41", Codec::Rv40},      {"DVSD", Codec::DvVideo},   {"DVHD", Codec::DvVideo},
        {"DVSL", Codec::DvVideo},   {"DV25", Codec::DvVideo},   {"DV50", Codec::DvVideo},
        {"CDVC", Codec::DvVideo},   {"CDV5", Codec::DvVideo},   {"DC25", Codec::DvVideo},
        {"DVC ", Codec::DvVideo},   {"FLV1", Codec::Flv1},      {"MJPG", Codec::Mjpeg},
        {"VP6F", Codec::Vp6f},
    };
    const DWORD upper = Upper(fourcc);
    for (const auto& a : aliases) {
        if (upper == MAKEFOURCC(a.name[0], a.name[1], a.name[2], a.name[3])) {
            return a.codec;
        }
    }
    return Codec::Unknown;
}

// biSize counts the codec bytes appended after the header, so a decoder finds them at bmiHeader
// plus biSize minus extra. biSizeImage is computed as three bytes per pixel, for example 640x480
// gives 921600.
BITMAPINFOHEADER Bitmap(const StreamInfo& s, DWORD compression, WORD bits, std::size_t extra) {
    BITMAPINFOHEADER bih{};
    bih.biSize = static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + extra);
    bih.biWidth = s.width;
    bih.biHeight = s.height;
    bih.biPlanes = 1;
    bih.biBitCount = bits;
    bih.biCompression = compression;
    bih.biSizeImage = static_cast<DWORD>(s.width * s.height * 3);
    return bih;
}

void FillVideoInfo(VIDEOINFOHEADER& vih, const StreamInfo& s) {
    // Clamps the 64-bit bit rate into DWORD range: negative rates become 0 and anything above
    // 0xFFFFFFFF saturates.
    vih.dwBitRate = static_cast<DWORD>(std::clamp<std::int64_t>(s.bitRate, 0, 0xFFFFFFFF));
    vih.AvgTimePerFrame = s.avgTimePerFrame;
}

CMediaType Base(const GUID& major, const GUID& subtype, const GUID& format) {
    CMediaType mt;
    mt.SetType(&major);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&format);
    return mt;
}

CMediaType VideoInfoType(const StreamInfo& s, const GUID& subtype, DWORD compression, WORD bits) {
    CMediaType mt = Base(MEDIATYPE_Video, subtype, FORMAT_VideoInfo);
    // The format block is the header followed directly by the container's codec data, which is
    // zero-filled first and then copied in.
    const std::size_t size = sizeof(VIDEOINFOHEADER) + s.extradata.size();
    BYTE* p = mt.AllocFormatBuffer(static_cast<ULONG>(size));
    // On allocation failure the type is returned with its GUIDs but no format block.
    if (p == nullptr) {
        return mt;
    }
    std::memset(p, 0, size);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(p);
    FillVideoInfo(*vih, s);
    vih->bmiHeader = Bitmap(s, compression, bits, s.extradata.size());
    if (!s.extradata.empty()) {
        std::memcpy(p + sizeof(VIDEOINFOHEADER), s.extradata.data(), s.extradata.size());
    }
    mt.SetTemporalCompression(TRUE);
    mt.SetVariableSize();
    return mt;
}

CMediaType Mpeg1Type(const StreamInfo& s) {
    CMediaType mt = Base(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo);
    // MPEG1VIDEOINFO declares bSequenceHeader as a one-element array. With an empty or short
    // header, offset plus length is smaller than the struct, so the allocation and zero-fill use
    // the larger of the two.
    const std::size_t size = offsetof(MPEG1VIDEOINFO, bSequenceHeader) + s.sequenceHeader.size();
    BYTE* p = mt.AllocFormatBuffer(static_cast<ULONG>(std::max(size, sizeof(MPEG1VIDEOINFO))));
    if (p == nullptr) {
        return mt;
    }
    std::memset(p, 0, std::max(size, sizeof(MPEG1VIDEOINFO)));
    auto* info = reinterpret_cast<MPEG1VIDEOINFO*>(p);
    FillVideoInfo(info->hdr, s);
    info->hdr.bmiHeader = Bitmap(s, 0, 24, 0);
    info->cbSequenceHeader = static_cast<DWORD>(s.sequenceHeader.size());
    std::memcpy(info->bSequenceHeader, s.sequenceHeader.data(), s.sequenceHeader.size());
    mt.SetTemporalCompression(TRUE);
    mt.SetVariableSize();
    return mt;
}

// MPEG-2 video, and other codecs whose codec data travels as an MPEG2VIDEOINFO sequence header.
CMediaType Mpeg2Type(const StreamInfo& s, const GUID& subtype, DWORD compression,
                     const std::vector<std::uint8_t>& header) {
    CMediaType mt = Base(MEDIATYPE_Video, subtype, FORMAT_MPEG2Video);
    // Same sizing rule as Mpeg1Type: the sequence header starts at dwSequenceHeader, and at least
    // sizeof(MPEG2VIDEOINFO) is allocated.
    const std::size_t size = offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + header.size();
    const std::size_t alloc = std::max(size, sizeof(MPEG2VIDEOINFO));
    BYTE* p = mt.AllocFormatBuffer(static_cast<ULONG>(alloc));
    if (p == nullptr) {
        return mt;
    }
    std::memset(p, 0, alloc);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(p);
    info->hdr.dwBitRate = static_cast<DWORD>(std::clamp<std::int64_t>(s.bitRate, 0, 0xFFFFFFFF));
    info->hdr.AvgTimePerFrame = s.avgTimePerFrame;
    // Negative aspect, profile and level values from the stream become 0 rather than wrapping to
    // large DWORDs.
    info->hdr.dwPictAspectRatioX = static_cast<DWORD>(std::max(s.aspectX, 0));
    info->hdr.dwPictAspectRatioY = static_cast<DWORD>(std::max(s.aspectY, 0));
    info->hdr.bmiHeader = Bitmap(s, compression, 24, 0);
    info->cbSequenceHeader = static_cast<DWORD>(header.size());
    info->dwProfile = static_cast<DWORD>(std::max(s.profile, 0));
    info->dwLevel = static_cast<DWORD>(std::max(s.level, 0));
    std::memcpy(reinterpret_cast<BYTE*>(info->dwSequenceHeader), header.data(), header.size());
    mt.SetTemporalCompression(TRUE);
    mt.SetVariableSize();
    return mt;
}

CMediaType WaveType(const StreamInfo& s, const GUID& subtype, WORD tag) {
    CMediaType mt = Base(MEDIATYPE_Audio, subtype, FORMAT_WaveFormatEx);
    const std::size_t size = sizeof(WAVEFORMATEX) + s.extradata.size();
    BYTE* p = mt.AllocFormatBuffer(static_cast<ULONG>(size));
    if (p == nullptr) {
        return mt;
    }
    std::memset(p, 0, size);
    auto* wf = reinterpret_cast<WAVEFORMATEX*>(p);
    wf->wFormatTag = tag;
    wf->nChannels = static_cast<WORD>(s.channels);
    wf->nSamplesPerSec = static_cast<DWORD>(s.sampleRate);
    // bitRate is in bits per second and nAvgBytesPerSec is in bytes; for PCM both are recomputed
    // below.
    wf->nAvgBytesPerSec = static_cast<DWORD>(s.bitRate / 8);
    wf->nBlockAlign = static_cast<WORD>(s.blockAlign);
    wf->wBitsPerSample = static_cast<WORD>(s.bitsPerSample);
    wf->cbSize = static_cast<WORD>(s.extradata.size());
    if (!s.extradata.empty()) {
        std::memcpy(p + sizeof(WAVEFORMATEX), s.extradata.data(), s.extradata.size());
    }
    // Uncompressed PCM gets exact, fixed-size samples. For stereo 16-bit at 44100 Hz, nBlockAlign
    // is 2*2=4 and nAvgBytesPerSec is 4*44100=176400, with sample size 4. Every other codec gets
    // variable-size samples.
    switch (s.codec) {
    case Codec::PcmS16le:
    case Codec::PcmU8:
    case Codec::PcmS24le:
    case Codec::PcmS32le:
    case Codec::PcmF32le: {
        // PcmF32le falls to 32 bits together with PcmS32le.
        WORD bits = s.codec == Codec::PcmU8      ? 8
                    : s.codec == Codec::PcmS16le ? 16
                    : s.codec == Codec::PcmS24le ? 24
                                                 : 32;
        wf->wBitsPerSample = bits;
        wf->nBlockAlign = static_cast<WORD>(bits / 8 * s.channels);
        wf->nAvgBytesPerSec = wf->nBlockAlign * wf->nSamplesPerSec;
        mt.SetSampleSize(wf->nBlockAlign);
        break;
    }
    default:
        mt.SetVariableSize();
        break;
    }
    return mt;
}

std::vector<CMediaType> VideoTypes(const StreamInfo& s) {
    switch (s.codec) {
    case Codec::Mpeg1Video:
        return {Mpeg1Type(s)};
    case Codec::Mpeg2Video:
        return {Mpeg2Type(s, MEDIASUBTYPE_MPEG2_VIDEO, 0, s.sequenceHeader)};
    // The subtype FOURCC, the compression and the codec data all travel in an MPEG2VIDEOINFO.
    // StreamFromMediaType undoes this by moving the sequence header back to extradata.
    case Codec::H264: {
        // avcC codec data (it starts with its version, 1) goes with "AVC1"; Annex B streams
        // (transport streams) are "H264".
        bool avcc = !s.extradata.empty() && s.extradata[0] == 1;
        DWORD fourcc = avcc ? MAKEFOURCC('A', 'V', 'C', '1') : MAKEFOURCC('H', '2', '6', '4');
        // A container FOURCC other than AVC1 in any case, such as "X264", always wins. A container
        // "avc1" is kept only when the data really is avcC. An "avc1" tag on Annex B data falls
        // back to "H264".
        if (s.fourcc != 0 && Upper(s.fourcc) != MAKEFOURCC('A', 'V', 'C', '1')) {
            fourcc = s.fourcc;
        } else if (s.fourcc != 0 && avcc) {
            fourcc = s.fourcc; // keep the container's letter case ("avc1")
        }
        return {Mpeg2Type(s, FOURCCMap(fourcc), fourcc, s.extradata)};
    }
    case Codec::RawVideo: {
        if (s.fourcc != 0) {
            return {
                VideoInfoType(s, FOURCCMap(s.fourcc), s.fourcc, static_cast<WORD>(s.bitsPerPixel))};
        }
        // Without a FOURCC, 32 bits per pixel means RGB32 and any other depth means RGB24. A depth
        // of 0 is written as 24.
        const GUID& sub = s.bitsPerPixel == 32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
        return {
            VideoInfoType(s, sub, BI_RGB, static_cast<WORD>(s.bitsPerPixel ? s.bitsPerPixel : 24))};
    }
    default:
        break;
    }
    // For the remaining codecs, the container's FOURCC comes first and the table's is the
    // fallback.
    DWORD fourcc = s.fourcc;
    if (fourcc == 0) {
        for (const auto& v : kVideoFourcc) {
            if (v.codec == s.codec) {
                fourcc = v.fourcc;
            }
        }
    }
    // Neither a container FOURCC nor a table entry: the stream has no type to offer.
    if (fourcc == 0) {
        return {};
    }
    return {VideoInfoType(s, FOURCCMap(fourcc), fourcc, 24)};
}

// RealMedia's AC-3 ("dnet") and AAC ("raac", HE-AAC "racp") keep their RealAudio identity: a
// RealAudio decoder takes them, and the audio codes tell them apart.
bool IsRealAudioTag(DWORD fourcc) {
    const DWORD upper = Upper(fourcc);
    return upper == MAKEFOURCC('D', 'N', 'E', 'T') || upper == MAKEFOURCC('R', 'A', 'A', 'C') ||
           upper == MAKEFOURCC('R', 'A', 'C', 'P');
}

std::vector<CMediaType> AudioTypes(const StreamInfo& s) {
    // The subtype is the upper-cased RealAudio tag with wave tag 0, so a container "raac" is
    // offered as "RAAC".
    if ((s.codec == Codec::Ac3 || s.codec == Codec::Aac) && IsRealAudioTag(s.fourcc)) {
        return {WaveType(s, FOURCCMap(Upper(s.fourcc)), 0)};
    }
    for (const auto& a : AudioCodecs()) {
        if (a.codec != s.codec) {
            continue;
        }
        WORD tag = a.tag != 0 ? a.tag : s.formatTag;
        // MPEG-1/2 audio below 32 kHz is offered first as MPEG-2 audio, then as MPEG-1 payload. A
        // rate of 0, meaning unknown, keeps the single MPEG-1 entry.
        if ((s.codec == Codec::Mp1 || s.codec == Codec::Mp2) && s.sampleRate > 0 &&
            s.sampleRate < 32000) {
            // The lower sample rates are MPEG-2's.
            return {WaveType(s, MEDIASUBTYPE_MPEG2_AUDIO, WAVE_FORMAT_MPEG),
                    WaveType(s, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG)};
        }
        // The ADTS subtype pairs with the wave tag given here rather than the table's.
        if (s.codec == Codec::Aac && s.extradata.empty()) {
            // Without codec data the stream carries ADTS headers.
            return {WaveType(s, Fourcc('A', 'D', 'T', 'S'), 0x1600)};
        }
        // Only the first row matching the codec is offered; later rows for the same codec are not
        // reached here.
        return {WaveType(s, a.subtype, tag)};
    }
    // Codecs missing from the table fall back to the container's wave tag and then to its FOURCC
    // as the subtype. With neither, the stream gets no type.
    if (s.formatTag != 0) {
        return {WaveType(s, FOURCCMap(s.formatTag), s.formatTag)};
    }
    if (s.fourcc != 0) {
        return {WaveType(s, FOURCCMap(s.fourcc), 0)};
    }
    return {};
}

} // namespace

std::vector<CMediaType> StreamMediaTypes(const StreamInfo& stream) {
    switch (stream.kind) {
    case StreamKind::Video:
        return VideoTypes(stream);
    case StreamKind::Audio:
        return AudioTypes(stream);
    // Both subpicture types carry the FORMAT_MPEG2Video format GUID but no format block. The first
    // offers it as video, the second as MPEG-2 PES.
    case StreamKind::Subpicture: {
        CMediaType video = Base(MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE, FORMAT_MPEG2Video);
        CMediaType pes = Base(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_SUBPICTURE, FORMAT_MPEG2Video);
        video.SetVariableSize();
        pes.SetVariableSize();
        return {video, pes};
    }
    }
    // Reached only for a kind outside the three handled above.
    return {};
}

bool StreamFromMediaType(const AM_MEDIA_TYPE& mt, StreamInfo& s) {
    // The output is reset first, so fields the type does not describe keep StreamInfo's defaults.
    s = StreamInfo{};
    const BYTE* fmt = mt.pbFormat;
    const std::size_t cb = mt.cbFormat;
    // Recognised by subtype alone, whatever the major type.
    if (mt.subtype == MEDIASUBTYPE_DVD_SUBPICTURE) {
        s.kind = StreamKind::Subpicture;
        s.codec = Codec::DvdSubpicture;
        return true;
    }
    if (mt.majortype == MEDIATYPE_Video) {
        s.kind = StreamKind::Video;
        const BITMAPINFOHEADER* bih = nullptr;
        std::size_t extraOffset = 0;
        // Each format family is read only after checking that cbFormat covers its fixed header,
        // and any other format type fails. FORMAT_MPEG2Video is read through its leading
        // VIDEOINFOHEADER2, which is also where MPEG2VIDEOINFO starts.
        if (mt.formattype == FORMAT_VideoInfo && fmt && cb >= sizeof(VIDEOINFOHEADER)) {
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(fmt);
            bih = &vih->bmiHeader;
            s.avgTimePerFrame = vih->AvgTimePerFrame;
            s.bitRate = vih->dwBitRate;
            extraOffset = sizeof(VIDEOINFOHEADER);
        } else if ((mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2Video) &&
                   fmt && cb >= sizeof(VIDEOINFOHEADER2)) {
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(fmt);
            bih = &vih->bmiHeader;
            s.avgTimePerFrame = vih->AvgTimePerFrame;
            s.bitRate = vih->dwBitRate;
            s.aspectX = static_cast<int>(vih->dwPictAspectRatioX);
            s.aspectY = static_cast<int>(vih->dwPictAspectRatioY);
            extraOffset = sizeof(VIDEOINFOHEADER2);
        } else if (mt.formattype == FORMAT_MPEGVideo && fmt &&
                   cb >= offsetof(MPEG1VIDEOINFO, bSequenceHeader)) {
            const auto* info = reinterpret_cast<const MPEG1VIDEOINFO*>(fmt);
            bih = &info->hdr.bmiHeader;
            s.avgTimePerFrame = info->hdr.AvgTimePerFrame;
            // Header lengths are capped at what the block holds. A claimed cbSequenceHeader of 40
            // with only 30 bytes after the offset copies 30.
            std::size_t n = std::min<std::size_t>(info->cbSequenceHeader,
                                                  cb - offsetof(MPEG1VIDEOINFO, bSequenceHeader));
            s.sequenceHeader.assign(info->bSequenceHeader, info->bSequenceHeader + n);
        } else {
            return false;
        }
        s.width = bih->biWidth;
        // A negative biHeight, meaning top-down, is stored as its magnitude: -480 gives 480.
        s.height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
        s.bitsPerPixel = bih->biBitCount;
        if (mt.formattype == FORMAT_MPEG2Video &&
            cb >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) {
            const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(fmt);
            const BYTE* bytes = reinterpret_cast<const BYTE*>(info->dwSequenceHeader);
            std::size_t n = std::min<std::size_t>(info->cbSequenceHeader,
                                                  cb - offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
            s.sequenceHeader.assign(bytes, bytes + n);
            s.profile = static_cast<int>(info->dwProfile);
            s.level = static_cast<int>(info->dwLevel);
        } else if (extraOffset != 0 && bih->biSize > sizeof(BITMAPINFOHEADER) && cb > extraOffset) {
            std::size_t n =
                std::min<std::size_t>(bih->biSize - sizeof(BITMAPINFOHEADER), cb - extraOffset);
            s.extradata.assign(fmt + extraOffset, fmt + extraOffset + n);
        }
        if (mt.subtype == MEDIASUBTYPE_MPEG1Payload || mt.subtype == MEDIASUBTYPE_MPEG1Packet ||
            mt.subtype == MEDIASUBTYPE_MPEG1Video) {
            s.codec = Codec::Mpeg1Video;
        } else if (mt.subtype == MEDIASUBTYPE_MPEG2_VIDEO) {
            s.codec = Codec::Mpeg2Video;
        } else if (mt.subtype == MEDIASUBTYPE_RGB24 || mt.subtype == MEDIASUBTYPE_RGB32) {
            s.codec = Codec::RawVideo;
            s.bitsPerPixel = mt.subtype == MEDIASUBTYPE_RGB32 ? 32 : 24;
            if (bih->biHeight > 0) {
                // A positive biHeight marks bottom-up RGB. The marker is stored in extradata
                // including its terminating zero, since sizeof counts it.
                static const char kBottomUp[] = "BottomUp";
                s.extradata.assign(kBottomUp, kBottomUp + sizeof kBottomUp);
            }
        } else if (IsFourccGuid(mt.subtype)) {
            s.fourcc = mt.subtype.Data1;
            s.codec = CodecOfFourcc(s.fourcc);
            // Reverses VideoTypes' H.264 path, which stores the codec data in the MPEG2VIDEOINFO
            // sequence header.
            if (s.codec == Codec::H264 && mt.formattype == FORMAT_MPEG2Video) {
                s.extradata = s.sequenceHeader;
                s.sequenceHeader.clear();
            }
        } else {
            return false;
        }
        return true;
    }
    if (mt.majortype == MEDIATYPE_Audio) {
        s.kind = StreamKind::Audio;
        // The minimum is two bytes short of WAVEFORMATEX, so a block without cbSize is accepted.
        // Copying min(cb, sizeof wf) into a zeroed struct then leaves cbSize at 0.
        if (mt.formattype == FORMAT_WaveFormatEx && fmt && cb >= sizeof(WAVEFORMATEX) - 2) {
            WAVEFORMATEX wf{};
            std::memcpy(&wf, fmt, std::min(cb, sizeof wf));
            s.formatTag = wf.wFormatTag;
            s.channels = wf.nChannels;
            s.sampleRate = static_cast<int>(wf.nSamplesPerSec);
            s.blockAlign = wf.nBlockAlign;
            s.bitsPerSample = wf.wBitsPerSample;
            s.bitRate = static_cast<std::int64_t>(wf.nAvgBytesPerSec) * 8;
            if (cb > sizeof(WAVEFORMATEX) && wf.cbSize > 0) {
                std::size_t n = std::min<std::size_t>(wf.cbSize, cb - sizeof(WAVEFORMATEX));
                s.extradata.assign(fmt + sizeof(WAVEFORMATEX), fmt + sizeof(WAVEFORMATEX) + n);
            }
        } else if (mt.formattype != FORMAT_None && mt.formattype != GUID_NULL) {
            return false;
        }
        if (mt.subtype == MEDIASUBTYPE_PCM) {
            // The PCM depth comes from wBitsPerSample: 8, 24 and 32 map to their codecs, and
            // anything else, including 0 when no format was given, maps to 16-bit.
            s.codec = s.bitsPerSample == 8    ? Codec::PcmU8
                      : s.bitsPerSample == 24 ? Codec::PcmS24le
                      : s.bitsPerSample == 32 ? Codec::PcmS32le
                                              : Codec::PcmS16le;
        } else if (mt.subtype == MEDIASUBTYPE_IEEE_FLOAT) {
            s.codec = Codec::PcmF32le;
        } else if (mt.subtype == MEDIASUBTYPE_MP3) {
            s.codec = Codec::Mp3;
        } else if (mt.subtype == MEDIASUBTYPE_MPEG1AudioPayload ||
                   mt.subtype == MEDIASUBTYPE_MPEG1Packet ||
                   mt.subtype == MEDIASUBTYPE_MPEG1Audio ||
                   mt.subtype == MEDIASUBTYPE_MPEG2_AUDIO) {
            s.codec = Codec::Mp2;
        } else if (mt.subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO) {
            s.codec = Codec::PcmDvd;
        } else if (mt.subtype == MEDIASUBTYPE_RAW_AAC1 ||
                   mt.subtype == Fourcc('A', 'D', 'T', 'S')) {
            s.codec = Codec::Aac;
        } else {
            for (const auto& a : AudioCodecs()) {
                if (a.subtype == mt.subtype) {
                    s.codec = a.codec;
                    break;
                }
            }
            // FOURCC-based subtypes have Data1 above 0xFFFF; wave-tag subtypes fit in 16 bits. A
            // table match with a wave-tag subtype keeps the formatTag read from the format block.
            if (IsFourccGuid(mt.subtype) && mt.subtype.Data1 > 0xFFFF) {
                // A FOURCC subtype: the decoders know the codec by it when not by name.
                s.fourcc = mt.subtype.Data1;
            } else if (s.codec == Codec::Unknown) {
                if (!IsFourccGuid(mt.subtype)) {
                    return false;
                }
                s.formatTag = static_cast<std::uint16_t>(mt.subtype.Data1);
            }
        }
        return true;
    }
    return false;
}

CMediaType Yuy2MediaType(int width, int height, REFERENCE_TIME avgTimePerFrame, int aspectX,
                         int aspectY, bool videoInfo2, DWORD interlaceFlags) {
    CMediaType mt =
        Base(MEDIATYPE_Video, MEDIASUBTYPE_YUY2, videoInfo2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo);
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    bih.biBitCount = 16;
    bih.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
    bih.biSizeImage = static_cast<DWORD>(width * height * 2);
    // Rate from one frame's bytes and the frame time in 100 ns units. 720x480 gives 691200 bytes;
    // at 400000 per frame that is 691200*8*10000000/400000 = 138240000. A frame time of 0 or less
    // gives 0.
    const DWORD bitRate = static_cast<DWORD>(
        avgTimePerFrame > 0 ? static_cast<LONGLONG>(bih.biSizeImage) * 8 * UNITS / avgTimePerFrame
                            : 0);
    if (videoInfo2) {
        VIDEOINFOHEADER2 vih{};
        vih.AvgTimePerFrame = avgTimePerFrame;
        vih.dwBitRate = bitRate;
        vih.dwInterlaceFlags = interlaceFlags;
        // A nonpositive aspect falls back to the pixel dimensions, that is, square pixels.
        vih.dwPictAspectRatioX = static_cast<DWORD>(aspectX > 0 ? aspectX : width);
        vih.dwPictAspectRatioY = static_cast<DWORD>(aspectY > 0 ? aspectY : height);
        vih.bmiHeader = bih;
        mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof vih);
    } else {
        VIDEOINFOHEADER vih{};
        vih.AvgTimePerFrame = avgTimePerFrame;
        vih.dwBitRate = bitRate;
        vih.bmiHeader = bih;
        mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof vih);
    }
    mt.SetSampleSize(bih.biSizeImage);
    mt.SetTemporalCompression(FALSE);
    return mt;
}

// Succeeds only for YUY2 video with a VIDEOINFOHEADER or VIDEOINFOHEADER2 block large enough to
// read.
bool Yuy2Size(const AM_MEDIA_TYPE& mt, int* width, int* height) {
    if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_YUY2 ||
        mt.pbFormat == nullptr) {
        return false;
    }
    const BITMAPINFOHEADER* bih = nullptr;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        bih = &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    } else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        bih = &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    } else {
        return false;
    }
    // YUY2 packs two pixels per four bytes, so the width must be positive and even. The height may
    // have either sign and is returned as its magnitude.
    if (bih->biWidth <= 0 || bih->biHeight == 0 || (bih->biWidth & 1) != 0) {
        return false;
    }
    *width = bih->biWidth;
    *height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
    return true;
}

// Always 16-bit PCM. For 48000 Hz stereo, nBlockAlign is 4 and nAvgBytesPerSec is 192000, and each
// sample is one block.
CMediaType PcmMediaType(int sampleRate, int channels) {
    CMediaType mt = Base(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = static_cast<WORD>(channels);
    wf.nSamplesPerSec = static_cast<DWORD>(sampleRate);
    wf.wBitsPerSample = 16;
    wf.nBlockAlign = static_cast<WORD>(2 * channels);
    wf.nAvgBytesPerSec = wf.nBlockAlign * wf.nSamplesPerSec;
    mt.SetFormat(reinterpret_cast<BYTE*>(&wf), sizeof wf);
    mt.SetSampleSize(wf.nBlockAlign);
    return mt;
}

std::string FourccText(DWORD fourcc) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

} // namespace dsfilters
