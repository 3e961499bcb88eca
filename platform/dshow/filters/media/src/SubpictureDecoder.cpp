/*
 * Decodes DVD subpicture units with FFmpeg into the Overlay type that BlendOverlayYuy2 consumes.
 * Open builds the decoder and runs Init, and returns nullptr if any step fails. Decode turns each
 * packet's bitmap rectangles into planar Y, Cb, Cr and alpha planes, with start and stop times
 * derived from the packet time. Flush drops the codec's buffered state.
 */
#include "dsmedia/SubpictureDecoder.h"

#include "Ffmpeg.h"

#include <algorithm>

namespace dsmedia {
namespace {

using detail::CodecContextDeleter;

class FfmpegSubpictureDecoder final : public SubpictureDecoder {
public:
    bool Init(const StreamInfo& info, std::string* error) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
        if (codec == nullptr) {
            return Fail(error, "no subpicture decoder");
        }
        ctx_.reset(avcodec_alloc_context3(codec));
        if (!ctx_) {
            return Fail(error, "out of memory");
        }
        // The copy gets AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes past its end, as FFmpeg requires
        // for extradata; extradata_size counts only the real bytes.
        if (!info.extradata.empty()) {
            ctx_->extradata = static_cast<std::uint8_t*>(
                av_mallocz(info.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (ctx_->extradata == nullptr) {
                return Fail(error, "out of memory");
            }
            std::copy(info.extradata.begin(), info.extradata.end(), ctx_->extradata);
            ctx_->extradata_size = static_cast<int>(info.extradata.size());
        }
        // pkt_timebase tells the codec which unit the pts, taken straight from the caller's start,
        // is in.
        ctx_->pkt_timebase = detail::kTimeBase100ns;
        int rc = avcodec_open2(ctx_.get(), codec, nullptr);
        if (rc < 0) {
            return Fail(error, "cannot start the decoder: " + detail::ErrorText(rc));
        }
        return true;
    }

    bool Decode(const std::uint8_t* data, std::size_t size, std::int64_t start,
                std::vector<Overlay>& overlays) override {
        AVPacket* pkt = av_packet_alloc();
        if (pkt == nullptr || av_new_packet(pkt, static_cast<int>(size)) < 0) {
            av_packet_free(&pkt);
            return false;
        }
        std::copy(data, data + size, pkt->data);
        // kNoTime becomes AV_NOPTS_VALUE, so the codec sees the time as unknown.
        pkt->pts = start == kNoTime ? AV_NOPTS_VALUE : start;
        AVSubtitle sub{};
        int got = 0;
        int rc = avcodec_decode_subtitle2(ctx_.get(), &sub, &got, pkt);
        av_packet_free(&pkt);
        if (rc < 0) {
            return false;
        }
        if (got) {
            // Display times are offsets in milliseconds from the packet time; with no packet time
            // they count from 0.
            const std::int64_t base = start == kNoTime ? 0 : start;
            for (unsigned i = 0; i < sub.num_rects; ++i) {
                const AVSubtitleRect* r = sub.rects[i];
                // Only bitmap rectangles that have a size and a palette become overlays; any other
                // rectangle adds nothing.
                if (r->type != SUBTITLE_BITMAP || r->w <= 0 || r->h <= 0 || r->data[1] == nullptr) {
                    continue;
                }
                Overlay o;
                o.x = r->x;
                o.y = r->y;
                o.width = r->w;
                o.height = r->h;
                o.start = base + static_cast<std::int64_t>(sub.start_display_time) * 10000;
                // Milliseconds times 10000 give 100 ns units: a base of 2,000,000 and an end of
                // 4000 ms give a stop of 42,000,000. An end that is not after the start, or is
                // UINT32_MAX, leaves the stop unknown.
                o.stop = sub.end_display_time > sub.start_display_time &&
                                 sub.end_display_time != UINT32_MAX
                             ? base + static_cast<std::int64_t>(sub.end_display_time) * 10000
                             : kNoTime;
                const std::size_t n = static_cast<std::size_t>(r->w) * r->h;
                o.luma.resize(n);
                o.cb.resize(n);
                o.cr.resize(n);
                o.alpha.resize(n);
                const auto* palette = reinterpret_cast<const std::uint32_t*>(r->data[1]);
                for (int y = 0; y < r->h; ++y) {
                    for (int x = 0; x < r->w; ++x) {
                        std::uint8_t index = r->data[0][y * r->linesize[0] + x];
                        // The modulo keeps a stray index inside the palette, and the max guards
                        // against a colour count of zero.
                        std::uint32_t argb = palette[index % std::max(r->nb_colors, 1)];
                        double red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF,
                               blue = argb & 0xFF;
                        std::size_t k = static_cast<std::size_t>(y) * r->w + x;
                        // Studio-range BT.601 conversion: white (255, 255, 255) gives luma 16 +
                        // 0.859 * 255 = 235.045, which Byte rounds to 235.
                        o.luma[k] = Byte(16 + 0.257 * red + 0.504 * green + 0.098 * blue);
                        o.cb[k] = Byte(128 - 0.148 * red - 0.291 * green + 0.439 * blue);
                        o.cr[k] = Byte(128 + 0.439 * red - 0.368 * green - 0.071 * blue);
                        o.alpha[k] = static_cast<std::uint8_t>(argb >> 24);
                    }
                }
                overlays.push_back(std::move(o));
            }
            // The subtitle is freed only when the codec produced one.
            avsubtitle_free(&sub);
        }
        return true;
    }

    void Flush() override { avcodec_flush_buffers(ctx_.get()); }

private:
    // Adding 0.5 before the clamp and the truncating cast rounds to the nearest value.
    static std::uint8_t Byte(double v) {
        return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
    }
    // Stores the message only when the caller gave somewhere to put it, and always reports
    // failure.
    static bool Fail(std::string* error, const std::string& text) {
        if (error != nullptr) {
            *error = text;
        }
        return false;
    }

    std::unique_ptr<AVCodecContext, CodecContextDeleter> ctx_;
};

} // namespace

std::unique_ptr<SubpictureDecoder> SubpictureDecoder::Open(const StreamInfo& info,
                                                           std::string* error) {
    auto decoder = std::make_unique<FfmpegSubpictureDecoder>();
    if (!decoder->Init(info, error)) {
        return nullptr;
    }
    return decoder;
}

} // namespace dsmedia
