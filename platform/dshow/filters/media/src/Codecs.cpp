#include "Ffmpeg.h"

#include <iterator>

namespace dsmedia {
namespace {

struct CodecEntry {
    Codec codec;
    AVCodecID id;
    const char* name;
};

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

AVCodecID ResolveCodec(const StreamInfo& info) {
    AVCodecID id = ToAvCodec(info.codec);
    if (id != AV_CODEC_ID_NONE) {
        return id;
    }
    if (info.kind == StreamKind::Video && info.fourcc != 0) {
        const AVCodecTag* const riff[] = {avformat_get_riff_video_tags(), nullptr};
        id = av_codec_get_id(riff, info.fourcc);
        if (id == AV_CODEC_ID_NONE) {
            const AVCodecTag* const mov[] = {avformat_get_mov_video_tags(), nullptr};
            id = av_codec_get_id(mov, info.fourcc);
        }
        return id;
    }
    if (info.kind == StreamKind::Audio && info.formatTag != 0) {
        const AVCodecTag* const riff[] = {avformat_get_riff_audio_tags(), nullptr};
        return av_codec_get_id(riff, info.formatTag);
    }
    return AV_CODEC_ID_NONE;
}

std::string ErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

} // namespace detail
} // namespace dsmedia
