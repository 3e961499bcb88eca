// FFmpeg's headers and the translations between its types and the boundary's records.
// Included only by the sources of this library.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "dsmedia/Types.h"

#include <string>

namespace dsmedia::detail {

inline constexpr AVRational kTimeBase100ns{1, 10'000'000};

AVCodecID ToAvCodec(Codec codec);
Codec FromAvCodec(AVCodecID id);
// The decoder to use for a stream description: by codec, else by FOURCC or WAVE format tag.
AVCodecID ResolveCodec(const StreamInfo& info);
// The FOURCC a stream of this codec is offered under when its container gives none, and back
// (AV_CODEC_ID_NONE for a FOURCC that names no decoder of `type`).
std::uint32_t MadeFourcc(AVCodecID id);
AVCodecID CodecOfMadeFourcc(std::uint32_t fourcc, AVMediaType type);
// FFmpeg's error text.
std::string ErrorText(int error);

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

} // namespace dsmedia::detail
