/*
 * Decodes compressed audio through FFmpeg into blocks of interleaved signed 16-bit samples, mono
 * or stereo, at one output rate chosen when the decoder opens. Open builds the decoder, and Init
 * sets up the codec context from the StreamInfo. Send feeds packets and keeps in pending_ any
 * frames the decoder must hand out before it accepts more input. Receive takes those kept frames
 * first, then asks the decoder, and converts each frame through a resampler that Prepare rebuilds
 * whenever a frame's format, rate or layout changes. Flush resets the codec, the kept frames, the
 * resampler and the running timestamp, so decoding can restart after a seek.
 */
#include "dsmedia/AudioDecoder.h"

#include "Ffmpeg.h"

#include <deque>

namespace dsmedia {
namespace {

using detail::CodecContextDeleter;
using detail::FrameDeleter;
using detail::kTimeBase100ns;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// swr_free takes the address of the pointer, so the deleter passes the address of its own copy.
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

class FfmpegAudioDecoder final : public AudioDecoder {
public:
    // inLayout_ can hold allocated layout data copied from a frame, so it has to be released here;
    // the other members free themselves.
    ~FfmpegAudioDecoder() override { av_channel_layout_uninit(&inLayout_); }

    bool Init(const StreamInfo& info, std::string* error) {
        AVCodecID id = detail::ResolveCodec(info);
        const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
        // ResolveCodec may find a video or subtitle codec through a tag, so the codec's media type
        // is checked as well as whether it exists.
        if (codec == nullptr || codec->type != AVMEDIA_TYPE_AUDIO) {
            return Fail(error, "no audio decoder for this stream");
        }
        ctx_.reset(avcodec_alloc_context3(codec));
        if (!ctx_) {
            return Fail(error, "out of memory");
        }
        // Zero values from the container reach the codec context unchanged, as "not set".
        ctx_->sample_rate = info.sampleRate;
        if (info.channels > 0) {
            av_channel_layout_default(&ctx_->ch_layout, info.channels);
        }
        ctx_->block_align = info.blockAlign;
        ctx_->bit_rate = info.bitRate;
        ctx_->bits_per_coded_sample = info.bitsPerSample;
        ctx_->codec_tag = info.formatTag;
        // Send hands the decoder times in 100 ns, and this tells it that unit, so frame timestamps
        // come back in 100 ns too.
        ctx_->pkt_timebase = kTimeBase100ns;
        if (!info.extradata.empty()) {
            // The extradata gets zeroed padding of AV_INPUT_BUFFER_PADDING_SIZE bytes, as FFmpeg
            // expects, because its bitstream readers may read past the end.
            ctx_->extradata = static_cast<std::uint8_t*>(
                av_mallocz(info.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (ctx_->extradata == nullptr) {
                return Fail(error, "out of memory");
            }
            std::copy(info.extradata.begin(), info.extradata.end(), ctx_->extradata);
            ctx_->extradata_size = static_cast<int>(info.extradata.size());
        }
        int rc = avcodec_open2(ctx_.get(), codec, nullptr);
        if (rc < 0) {
            return Fail(error, "cannot start the decoder: " + detail::ErrorText(rc));
        }
        // Only a mono stream stays mono; 0 (unknown), 2 or 6 channels all give stereo. The rate
        // falls back to 48000 when the container gives none, and the resampler converts each
        // frame's own rate to it.
        outChannels_ = info.channels == 1 ? 1 : 2;
        outRate_ = info.sampleRate > 0 ? info.sampleRate : 48000;
        return true;
    }

    int outputChannels() const override { return outChannels_; }
    int outputRate() const override { return outRate_; }

    // The data is copied into a new padded packet. EAGAIN means the decoder's output is full: one
    // frame is moved into pending_ and the packet is sent again. If no frame can be taken, rc
    // stays EAGAIN and Send returns false.
    bool Send(const std::uint8_t* data, std::size_t size, std::int64_t start) override {
        AVPacket* pkt = av_packet_alloc();
        if (pkt == nullptr || av_new_packet(pkt, static_cast<int>(size)) < 0) {
            av_packet_free(&pkt);
            return false;
        }
        std::copy(data, data + size, pkt->data);
        pkt->pts = start == kNoTime ? AV_NOPTS_VALUE : start;
        int rc = avcodec_send_packet(ctx_.get(), pkt);
        while (rc == AVERROR(EAGAIN)) {
            FramePtr frame(av_frame_alloc());
            if (!frame || avcodec_receive_frame(ctx_.get(), frame.get()) < 0) {
                break;
            }
            pending_.push_back(std::move(frame));
            rc = avcodec_send_packet(ctx_.get(), pkt);
        }
        av_packet_free(&pkt);
        return rc >= 0;
    }

    // A null packet starts draining, so the next calls to Receive get the frames the decoder held
    // back; after draining, only Flush lets decoding start again.
    void SendEnd() override { avcodec_send_packet(ctx_.get(), nullptr); }

    // Frames in pending_ were decoded before anything still inside the decoder, so they go out
    // first to keep the order. Empty frames and frames that fail to convert are dropped. False
    // comes back only when the decoder has nothing more to give.
    bool Receive(AudioBlock& block) override {
        for (;;) {
            FramePtr frame;
            if (!pending_.empty()) {
                frame = std::move(pending_.front());
                pending_.pop_front();
            } else {
                frame.reset(av_frame_alloc());
                if (!frame || avcodec_receive_frame(ctx_.get(), frame.get()) < 0) {
                    return false;
                }
            }
            if (frame->nb_samples <= 0) {
                continue;
            }
            if (Convert(frame.get(), block)) {
                return true;
            }
        }
    }

    void Flush() override {
        avcodec_flush_buffers(ctx_.get());
        pending_.clear();
        // Dropping the resampler also drops the samples it buffered from before the seek, and it
        // makes Prepare build a new one.
        swr_.reset();
        // Without this reset, the first untimed block after a seek would carry on the old
        // timeline.
        nextStart_ = kNoTime;
    }

private:
    static bool Fail(std::string* error, const std::string& text) {
        if (error != nullptr) {
            *error = text;
        }
        return false;
    }

    // The resampler is reused while the frame's format, rate and layout match the ones it was
    // built for. A layout with no channels or an unspecified order is replaced by the default
    // layout for its channel count, or for the output count when that count is 0.
    bool Prepare(const AVFrame* f) {
        if (swr_ && f->format == inFormat_ && f->sample_rate == inRate_ &&
            av_channel_layout_compare(&f->ch_layout, &inLayout_) == 0) {
            return true;
        }
        swr_.reset();
        AVChannelLayout in{};
        if (f->ch_layout.nb_channels > 0 && f->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_copy(&in, &f->ch_layout);
        } else {
            int n = f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels : outChannels_;
            av_channel_layout_default(&in, n);
        }
        AVChannelLayout out{};
        av_channel_layout_default(&out, outChannels_);
        SwrContext* swr = nullptr;
        int rc =
            swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, outRate_, &in,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&out);
        if (rc < 0 || swr == nullptr || swr_init(swr) < 0) {
            swr_free(&swr);
            av_channel_layout_uninit(&in);
            return false;
        }
        swr_.reset(swr);
        inFormat_ = f->format;
        inRate_ = f->sample_rate;
        // The old layout is released before inLayout_ takes over `in`, which is now owned by the
        // member.
        av_channel_layout_uninit(&inLayout_);
        inLayout_ = in;
        return true;
    }

    bool Convert(const AVFrame* f, AudioBlock& block) {
        if (f->sample_rate <= 0 || !Prepare(f)) {
            return false;
        }
        // This is an upper bound: this frame's samples after rate conversion plus whatever the
        // resampler still buffers. The block is shrunk to the real count after the conversion.
        int capacity = swr_get_out_samples(swr_.get(), f->nb_samples);
        if (capacity <= 0) {
            return false;
        }
        block.samples.resize(static_cast<std::size_t>(capacity) * outChannels_);
        std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(block.samples.data())};
        int n = swr_convert(swr_.get(), out, capacity,
                            const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
        if (n <= 0) {
            return false;
        }
        block.samples.resize(static_cast<std::size_t>(n) * outChannels_);
        block.channels = outChannels_;
        block.sampleRate = outRate_;
        // When the frame has no timestamp, the block continues from the previous block's stop;
        // when there is none either, start and stop stay kNoTime.
        std::int64_t start = f->best_effort_timestamp;
        if (start == AV_NOPTS_VALUE) {
            start = nextStart_;
        }
        block.start = start;
        // The stop time uses the output count and the output rate. Example: 1152 samples at 48000
        // Hz give 1152 * 10,000,000 / 48000 = 240,000 units, which is 24 ms.
        block.stop = start == kNoTime ? kNoTime : start + n * kUnitsPerSecond / outRate_;
        nextStart_ = block.stop;
        return true;
    }

    std::unique_ptr<AVCodecContext, CodecContextDeleter> ctx_;
    std::unique_ptr<SwrContext, SwrDeleter> swr_;
    std::deque<FramePtr> pending_;
    int inFormat_ = -1;
    int inRate_ = 0;
    AVChannelLayout inLayout_{};
    int outChannels_ = 2;
    int outRate_ = 48000;
    std::int64_t nextStart_ = kNoTime;
};

} // namespace

// Returns null when Init fails; Init has already written the reason to `error`.
std::unique_ptr<AudioDecoder> AudioDecoder::Open(const StreamInfo& info, std::string* error) {
    auto decoder = std::make_unique<FfmpegAudioDecoder>();
    if (!decoder->Init(info, error)) {
        return nullptr;
    }
    return decoder;
}

} // namespace dsmedia
