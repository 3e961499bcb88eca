/*
 * Translates between the library's Codec values, FFmpeg codec ids and four-character codes.
 * kCodecs pairs each named codec with its id and readable name and is searched in a line in either
 * direction. kMadeTags and NameTag make up FOURCCs for codecs that arrive without one, and
 * CodecOfMadeFourcc turns such a code back into an id. ResolveCodec picks the FFmpeg id for a
 * stream: the named codec first, then the FOURCC or WAVE format tag.
 */
#include "Ffmpeg.h"

#include <iterator>

namespace dsmedia {
namespace {

struct CodecEntry {
    Codec codec;
    AVCodecID id;
    const char* name;
};

// Lookups return the first matching entry. Codec::Unknown has no entry, so it maps to
// AV_CODEC_ID_NONE and to "unknown".
constexpr CodecEntry kCodecs[] = {
    {Codec::Mpeg1Video, AV_CODEC_ID_MPEG1VIDEO, "mpeg1video"},
    {Codec::Mpeg2Video, AV_CODEC_ID_MPEG2VIDEO, "mpeg2video"},
    {Codec::H264, AV_CODEC_ID_H264, "h264"},
    {Codec::Hevc, AV_CODEC_ID_HEVC, "hevc"},
    {Codec::Mpeg4, AV_CODEC_ID_MPEG4, "mpeg4"},
    {Codec::MsMpeg4v1, AV_CODEC_ID_MSMPEG4V1, "msmpeg4v1"},
    {Codec::MsMpeg4v2, AV_CODEC_ID_MSMPEG4V2, "msmpeg4v2"},
    {Codec::MsMpeg4v3, AV_CODEC_ID_MSMPEG4V3, "msmpeg4v3"},
    {Codec::Wmv1, AV_CODEC_ID_WMV1, "wmv1"},
    {Codec::Wmv2, AV_CODEC_ID_WMV2, "wmv2"},
    {Codec::Wmv3, AV_CODEC_ID_WMV3, "wmv3"},
    {Codec::Vc1, AV_CODEC_ID_VC1, "vc1"},
    {Codec::Rv10, AV_CODEC_ID_RV10, "rv10"},
    {Codec::Rv20, AV_CODEC_ID_RV20, "rv20"},
    {Codec::Rv30, AV_CODEC_ID_RV30, "rv30"},
    {Codec::Rv40, AV_CODEC_ID_RV40, "rv40"},
    {Codec::DvVideo, AV_CODEC_ID_DVVIDEO, "dvvideo"},
    {Codec::Flv1, AV_CODEC_ID_FLV1, "flv1"},
    {Codec::Mjpeg, AV_CODEC_ID_MJPEG, "mjpeg"},
    {Codec::RawVideo, AV_CODEC_ID_RAWVIDEO, "rawvideo"},
    {Codec::Vp6f, AV_CODEC_ID_VP6F, "vp6f"},
    {Codec::Mp1, AV_CODEC_ID_MP1, "mp1"},
    {Codec::Mp2, AV_CODEC_ID_MP2, "mp2"},
    {Codec::Mp3, AV_CODEC_ID_MP3, "mp3"},
    {Codec::Ac3, AV_CODEC_ID_AC3, "ac3"},
    {Codec::Eac3, AV_CODEC_ID_EAC3, "eac3"},
    {Codec::Dts, AV_CODEC_ID_DTS, "dts"},
    {Codec::Aac, AV_CODEC_ID_AAC, "aac"},
    {Codec::PcmS16le, AV_CODEC_ID_PCM_S16LE, "pcm_s16le"},
    {Codec::PcmS16be, AV_CODEC_ID_PCM_S16BE, "pcm_s16be"},
    {Codec::PcmU8, AV_CODEC_ID_PCM_U8, "pcm_u8"},
    {Codec::PcmS24le, AV_CODEC_ID_PCM_S24LE, "pcm_s24le"},
    {Codec::PcmS32le, AV_CODEC_ID_PCM_S32LE, "pcm_s32le"},
    {Codec::PcmF32le, AV_CODEC_ID_PCM_F32LE, "pcm_f32le"},
    {Codec::PcmDvd, AV_CODEC_ID_PCM_DVD, "pcm_dvd"},
    {Codec::PcmAlaw, AV_CODEC_ID_PCM_ALAW, "pcm_alaw"},
    {Codec::PcmMulaw, AV_CODEC_ID_PCM_MULAW, "pcm_mulaw"},
    {Codec::Wmav1, AV_CODEC_ID_WMAV1, "wmav1"},
    {Codec::Wmav2, AV_CODEC_ID_WMAV2, "wmav2"},
    {Codec::WmaPro, AV_CODEC_ID_WMAPRO, "wmapro"},
    {Codec::WmaLossless, AV_CODEC_ID_WMALOSSLESS, "wmalossless"},
    {Codec::Ra144, AV_CODEC_ID_RA_144, "ra_144"},
    {Codec::Ra288, AV_CODEC_ID_RA_288, "ra_288"},
    {Codec::Cook, AV_CODEC_ID_COOK, "cook"},
    {Codec::Atrac3, AV_CODEC_ID_ATRAC3, "atrac3"},
    {Codec::Sipr, AV_CODEC_ID_SIPR, "sipr"},
    {Codec::Vorbis, AV_CODEC_ID_VORBIS, "vorbis"},
    {Codec::Opus, AV_CODEC_ID_OPUS, "opus"},
    {Codec::Flac, AV_CODEC_ID_FLAC, "flac"},
    {Codec::AdpcmMs, AV_CODEC_ID_ADPCM_MS, "adpcm_ms"},
    {Codec::AdpcmImaWav, AV_CODEC_ID_ADPCM_IMA_WAV, "adpcm_ima_wav"},
    {Codec::DvdSubpicture, AV_CODEC_ID_DVD_SUBTITLE, "dvd_subtitle"},
};

// Codecs that some containers (Matroska, WebM, Ogg) carry with no FOURCC or format tag: their
// pins need a subtype all the same. These few have names of common use; any other codec gets
// the first four letters or digits of FFmpeg's name for it, in capitals.
struct MadeTag {
    AVCodecID id;
    std::uint32_t fourcc;
};

// The first character goes in the low byte, so the tag stored as little-endian bytes reads as the
// text, the way RIFF FOURCCs are stored; "VP80" gives 0x30385056.
constexpr std::uint32_t Tag(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24);
}

constexpr MadeTag kMadeTags[] = {
    {AV_CODEC_ID_VP8, Tag("VP80")},    {AV_CODEC_ID_VP9, Tag("VP90")},
    {AV_CODEC_ID_AV1, Tag("AV01")},    {AV_CODEC_ID_THEORA, Tag("THEO")},
    {AV_CODEC_ID_VORBIS, Tag("VORB")}, {AV_CODEC_ID_OPUS, Tag("OPUS")},
    {AV_CODEC_ID_FLAC, Tag("FLAC")},
};

// Letters are made capitals, characters that are neither letters nor digits are skipped, and a
// short result is padded with spaces. For example, "pcm_s16le" gives "PCMS", "ra_144" gives "RA14"
// and "dts" gives "DTS ". Names that share their first four such characters share a tag.
std::uint32_t NameTag(AVCodecID id) {
    const char* name = avcodec_get_name(id);
    std::uint32_t tag = 0;
    int n = 0;
    for (const char* c = name; c != nullptr && *c != '\0' && n < 4; ++c) {
        unsigned char ch = static_cast<unsigned char>(*c);
        if (ch >= 'a' && ch <= 'z') {
            ch = static_cast<unsigned char>(ch - 'a' + 'A');
        } else if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) {
            continue;
        }
        tag |= static_cast<std::uint32_t>(ch) << (8 * n++);
    }
    for (; n < 4; ++n) {
        tag |= static_cast<std::uint32_t>(' ') << (8 * n);
    }
    return tag;
}

} // namespace

const char* CodecName(Codec codec) {
    for (const auto& e : kCodecs) {
        if (e.codec == codec) {
            return e.name;
        }
    }
    return "unknown";
}

StreamKind CodecKind(Codec codec) {
    if (codec == Codec::DvdSubpicture) {
        return StreamKind::Subpicture;
    }
    // This rests on the enum's order: every audio codec lies between Mp1 and AdpcmImaWav. A codec
    // outside that span, Unknown included, counts as video.
    if (codec >= Codec::Mp1 && codec <= Codec::AdpcmImaWav) {
        return StreamKind::Audio;
    }
    return StreamKind::Video;
}

namespace detail {

AVCodecID ToAvCodec(Codec codec) {
    for (const auto& e : kCodecs) {
        if (e.codec == codec) {
            return e.id;
        }
    }
    return AV_CODEC_ID_NONE;
}

Codec FromAvCodec(AVCodecID id) {
    for (const auto& e : kCodecs) {
        if (e.id == id) {
            return e.codec;
        }
    }
    return Codec::Unknown;
}

std::uint32_t MadeFourcc(AVCodecID id) {
    for (const auto& t : kMadeTags) {
        if (t.id == id) {
            return t.fourcc;
        }
    }
    return NameTag(id);
}

// The fixed table is tried first, then every registered decoder of the given type whose name tag
// matches. With a shared tag, the decoder av_codec_iterate lists first wins.
AVCodecID CodecOfMadeFourcc(std::uint32_t fourcc, AVMediaType type) {
    for (const auto& t : kMadeTags) {
        if (t.fourcc == fourcc) {
            return t.id;
        }
    }
    void* at = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&at)) {
        if (av_codec_is_decoder(codec) && codec->type == type && NameTag(codec->id) == fourcc) {
            return codec->id;
        }
    }
    return AV_CODEC_ID_NONE;
}

// A named codec wins. A video FOURCC then tries the AVI (RIFF) table, the QuickTime table and the
// made-up tags, in that order. For audio a WAVE format tag is looked up only in the RIFF table and
// takes precedence over a FOURCC. Other cases give AV_CODEC_ID_NONE.
AVCodecID ResolveCodec(const StreamInfo& info) {
    AVCodecID id = ToAvCodec(info.codec);
    if (id != AV_CODEC_ID_NONE) {
        return id;
    }
    if (info.kind == StreamKind::Video && info.fourcc != 0) {
        // av_codec_get_id takes a null-terminated list of tables, hence the trailing nullptr.
        const AVCodecTag* const riff[] = {avformat_get_riff_video_tags(), nullptr};
        id = av_codec_get_id(riff, info.fourcc);
        if (id == AV_CODEC_ID_NONE) {
            const AVCodecTag* const mov[] = {avformat_get_mov_video_tags(), nullptr};
            id = av_codec_get_id(mov, info.fourcc);
        }
        if (id == AV_CODEC_ID_NONE) {
            id = CodecOfMadeFourcc(info.fourcc, AVMEDIA_TYPE_VIDEO);
        }
        return id;
    }
    if (info.kind == StreamKind::Audio && info.formatTag != 0) {
        const AVCodecTag* const riff[] = {avformat_get_riff_audio_tags(), nullptr};
        return av_codec_get_id(riff, info.formatTag);
    }
    if (info.kind == StreamKind::Audio && info.fourcc != 0) {
        return CodecOfMadeFourcc(info.fourcc, AVMEDIA_TYPE_AUDIO);
    }
    return AV_CODEC_ID_NONE;
}

// Turns an FFmpeg error code into its message, for the reasons returned through `error`.
std::string ErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

} // namespace detail
} // namespace dsmedia
