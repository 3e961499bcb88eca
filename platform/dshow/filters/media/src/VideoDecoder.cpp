/*
 * Decodes compressed video with FFmpeg and converts each picture to YUY2. Open creates the decoder
 * and runs Init. Callers then Send one compressed unit at a time, call Receive until it returns
 * false, and may call WritePicture for the picture Receive returned last. Frames the codec
 * produced while refusing input are parked so that Receive hands them out first, in the order the
 * codec gave them. Receive fills in missing times by chaining each picture's stop to the next
 * start, and Flush resets that chain along with the codec.
 */
#include "dsmedia/VideoDecoder.h"

#include "Ffmpeg.h"

#include <deque>
#include <numeric>

namespace dsmedia {
namespace {

using detail::CodecContextDeleter;
using detail::FrameDeleter;
using detail::kTimeBase100ns;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Leaves extradata unset for empty input; otherwise copies the bytes into a zero-padded FFmpeg
// buffer, failing only when allocation fails.
bool SetExtradata(AVCodecContext* ctx, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) {
        return true;
    }
    ctx->extradata =
        static_cast<std::uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (ctx->extradata == nullptr) {
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), ctx->extradata);
    ctx->extradata_size = static_cast<int>(bytes.size());
    return true;
}

class FfmpegVideoDecoder final : public VideoDecoder {
public:
    ~FfmpegVideoDecoder() override { sws_freeContext(sws_); }

    bool Init(const StreamInfo& info, const VideoDecoderOptions& options, std::string* error) {
        // An id that has no decoder, or a decoder that is not for video, fails the same way.
        AVCodecID id = detail::ResolveCodec(info);
        const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
        if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO) {
            return Fail(error, "no video decoder for this stream");
        }
        ctx_.reset(avcodec_alloc_context3(codec));
        if (!ctx_) {
            return Fail(error, "out of memory");
        }
        ctx_->width = info.width;
        ctx_->height = info.height;
        ctx_->codec_tag = info.fourcc;
        ctx_->bits_per_coded_sample = info.bitsPerPixel;
        ctx_->pkt_timebase = kTimeBase100ns;
        // A thread count of zero or less falls back to single-threaded decoding.
        ctx_->thread_count = options.threads > 0 ? options.threads : 1;
        ctx_->error_concealment = options.concealErrors ? (FF_EC_GUESS_MVS | FF_EC_DEBLOCK) : 0;
        // A stream without extradata hands the codec its sequence header instead.
        const std::vector<std::uint8_t>& extra =
            info.extradata.empty() ? info.sequenceHeader : info.extradata;
        if (!SetExtradata(ctx_.get(), extra)) {
            return Fail(error, "out of memory");
        }
        int rc = avcodec_open2(ctx_.get(), codec, nullptr);
        if (rc < 0) {
            return Fail(error, "cannot start the decoder: " + detail::ErrorText(rc));
        }
        // Used when a frame has no duration of its own, and to stretch repeated fields.
        frameDuration_ = info.avgTimePerFrame;
        return true;
    }

    DecodeStatus Send(const std::uint8_t* data, std::size_t size, std::int64_t start) override {
        AVPacket* pkt = av_packet_alloc();
        if (pkt == nullptr || av_new_packet(pkt, static_cast<int>(size)) < 0) {
            av_packet_free(&pkt);
            return DecodeStatus::Error;
        }
        std::copy(data, data + size, pkt->data);
        pkt->pts = start == kNoTime ? AV_NOPTS_VALUE : start;
        int rc = avcodec_send_packet(ctx_.get(), pkt);
        // EAGAIN means the codec's output is full: receiving a frame makes room, and the same
        // packet is sent again. If no frame can be taken, the loop ends with rc still EAGAIN,
        // which is reported as Rejected.
        while (rc == AVERROR(EAGAIN)) {
            // Pictures are waiting: keep them and hand the unit in again.
            FramePtr frame(av_frame_alloc());
            if (!frame || avcodec_receive_frame(ctx_.get(), frame.get()) < 0) {
                break;
            }
            pending_.push_back(std::move(frame));
            rc = avcodec_send_packet(ctx_.get(), pkt);
        }
        av_packet_free(&pkt);
        // Only an allocation failure counts as Error; any other refusal, such as undecodable data,
        // is Rejected so the caller can go on.
        if (rc == AVERROR(ENOMEM)) {
            return DecodeStatus::Error;
        }
        return rc < 0 ? DecodeStatus::Rejected : DecodeStatus::Ok;
    }

    // A null packet puts the codec into draining, after which Receive hands out the frames it
    // still holds.
    void SendEnd() override { avcodec_send_packet(ctx_.get(), nullptr); }

    bool Receive(PictureInfo& info) override {
        // The previous picture is released here, so WritePicture can only write the latest one.
        current_.reset();
        // Parked frames came out of the codec before anything it still holds, so they go first.
        if (!pending_.empty()) {
            current_ = std::move(pending_.front());
            pending_.pop_front();
        } else {
            FramePtr frame(av_frame_alloc());
            if (!frame || avcodec_receive_frame(ctx_.get(), frame.get()) < 0) {
                return false;
            }
            current_ = std::move(frame);
        }
        const AVFrame* f = current_.get();
        info.width = f->width;
        info.height = f->height;
        std::int64_t start = f->best_effort_timestamp;
        // A picture without a timestamp starts where the one before it stopped.
        if (start == AV_NOPTS_VALUE) {
            start = nextStart_;
        }
        std::int64_t duration = f->pkt_duration > 0 ? f->pkt_duration : frameDuration_;
        // Each repeat_pict unit adds half a frame: with a frame time of 400000 and repeat_pict 1,
        // the duration is 600000.
        if (frameDuration_ > 0 && f->repeat_pict > 0) {
            duration = frameDuration_ + frameDuration_ * f->repeat_pict / 2;
        }
        info.start = start;
        info.stop = start == kNoTime || duration <= 0 ? kNoTime : start + duration;
        nextStart_ = info.stop;
        // An unset or invalid sample aspect ratio counts as square pixels.
        AVRational sar = f->sample_aspect_ratio;
        if (sar.num <= 0 || sar.den <= 0) {
            sar = AVRational{1, 1};
        }
        // The display aspect is width times the SAR numerator against height times the SAR
        // denominator, reduced by their gcd: 720x576 at 16:15 gives 11520:8640, which divided by
        // 2880 is 4:3.
        std::int64_t x = static_cast<std::int64_t>(f->width) * sar.num;
        std::int64_t y = static_cast<std::int64_t>(f->height) * sar.den;
        std::int64_t g = x > 0 && y > 0 ? std::gcd(x, y) : 1;
        info.aspectX = static_cast<int>(x / g);
        info.aspectY = static_cast<int>(y / g);
        info.interlaced = f->interlaced_frame != 0;
        info.topFieldFirst = f->top_field_first != 0;
        info.keyFrame = f->key_frame != 0;
        return true;
    }

    bool WritePicture(std::uint8_t* dst, int stride, int width, int height) override {
        const AVFrame* f = current_.get();
        if (f == nullptr || dst == nullptr || width <= 0 || height <= 0) {
            return false;
        }
        // The cached context is reused while the source and target sizes and formats stay the
        // same, and rebuilt otherwise.
        sws_ = sws_getCachedContext(sws_, f->width, f->height,
                                    static_cast<AVPixelFormat>(f->format), width, height,
                                    AV_PIX_FMT_YUYV422, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (sws_ == nullptr) {
            return false;
        }
        std::uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
        int strides[4] = {stride, 0, 0, 0};
        // Success means the scaler wrote every requested row into the single packed plane at dst.
        return sws_scale(sws_, f->data, f->linesize, 0, f->height, planes, strides) == height;
    }

    // Also drops the parked and current pictures and forgets the time chain, so pictures decoded
    // afterwards start fresh.
    void Flush() override {
        avcodec_flush_buffers(ctx_.get());
        pending_.clear();
        current_.reset();
        nextStart_ = kNoTime;
    }

private:
    static bool Fail(std::string* error, const std::string& text) {
        if (error != nullptr) {
            *error = text;
        }
        return false;
    }

    std::unique_ptr<AVCodecContext, CodecContextDeleter> ctx_;
    // Frames taken from the codec inside Send, waiting for Receive.
    std::deque<FramePtr> pending_;
    // The picture Receive returned last; WritePicture reads it.
    FramePtr current_;
    // Scaler context reused across WritePicture calls and freed by the destructor.
    SwsContext* sws_ = nullptr;
    std::int64_t frameDuration_ = 0;
    // Stop time of the last picture Receive returned; it becomes the start of the next picture
    // that has none.
    std::int64_t nextStart_ = kNoTime;
};

} // namespace

// Returns nullptr when Init fails, with the reason in error if the caller gave one.
std::unique_ptr<VideoDecoder>
VideoDecoder::Open(const StreamInfo& info, const VideoDecoderOptions& options, std::string* error) {
    auto decoder = std::make_unique<FfmpegVideoDecoder>();
    if (!decoder->Init(info, options, error)) {
        return nullptr;
    }
    return decoder;
}

} // namespace dsmedia
