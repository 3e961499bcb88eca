// ASF files through FFmpeg: wmv2 pictures and wmav2 sound in FFmpeg's ASF muxer, written
// through our own file descriptor so that the platform's error codes can be given back.
#include "Encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wmf::detail {

namespace {

// 100-nanosecond units per second, the scale of the start times passed in.
constexpr std::int64_t kUnitsPerSecond = 10'000'000;
// What Win32FromErrno returns for any errno it does not map.
constexpr unsigned long kErrorGenFailure = 31;

// The FFmpeg message for an error code, used in Failure::text.
std::string AvError(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// One encoder with its input conversion. The video fields are used only by the video stream and
// the audio fields only by the audio one.
struct Stream {
    std::mutex mutex; // the stream's encoder and its input conversion
    AVCodecContext* ctx = nullptr;
    AVStream* st = nullptr;
    AVFrame* frame = nullptr;
    // video
    SwsContext* sws = nullptr;
    int inWidth = 0;
    int inHeight = 0;
    // Starts at -1, so the first picture may take pts 0.
    std::int64_t lastPts = -1;
    // audio
    SwrContext* swr = nullptr;
    int inRate = 0;
    int inChannels = 0;
    // Holds converted samples until a whole encoder block is ready.
    AVAudioFifo* fifo = nullptr;
    // Counted in samples, since the audio time base is 1 over the sample rate.
    std::int64_t nextPts = 0;
    // Set by the first audio write, which fixes the starting pts.
    bool started = false;

    // The FFmpeg free functions used here accept null, so a stream left half set up by Open is
    // freed the same way.
    ~Stream() {
        sws_freeContext(sws);
        swr_free(&swr);
        if (fifo != nullptr) {
            av_audio_fifo_free(fifo);
        }
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
};

} // namespace

// Lock order: a stream's mutex, then muxMutex. Encode and RelativeTime take muxMutex with the
// stream lock held, and nothing takes them the other way round.
struct AsfFile::Impl {
    int fd = -1;
    int ioErrno = 0; // written by the I/O callbacks, under muxMutex
    AVIOContext* io = nullptr;
    AVFormatContext* fmt = nullptr;
    std::unique_ptr<Stream> video;
    std::unique_ptr<Stream> audio;

    std::mutex muxMutex; // the muxer, the time base and the failure
    // The start time seen first, from either stream, becomes time zero for both.
    bool haveBase = false;
    std::int64_t base = 0;
    Failure failure;
    // Atomic because the writers read it under their stream mutex while Finish sets it under
    // muxMutex.
    std::atomic<bool> finished{false};

    ~Impl() {
        // The context is freed before the I/O it points to. The buffer is freed through
        // io->buffer, since FFmpeg may have replaced the one Open gave it.
        if (fmt != nullptr) {
            avformat_free_context(fmt);
        }
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }

    // Records the first failure; muxMutex held.
    void FailLocked(int avError, const char* what) {
        if (!failure.text.empty()) {
            return;
        }
        // A Win32 code is given only when a file operation recorded an errno: ENOSPC, for example,
        // gives 112.
        failure.win32 = ioErrno != 0 ? Win32FromErrno(ioErrno) : 0;
        failure.text = std::string(what) + ": " + AvError(avError);
    }
    // For callers that do not already hold muxMutex.
    void Fail(int avError, const char* what) {
        std::lock_guard<std::mutex> guard(muxMutex);
        FailLocked(avError, what);
    }

    // For example, if video first arrives at 5000000 and audio at 5200000, they get 0 and 200000.
    std::int64_t RelativeTime(std::int64_t start) {
        std::lock_guard<std::mutex> guard(muxMutex);
        if (!haveBase) {
            haveBase = true;
            base = start;
        }
        return start - base;
    }

    static int WritePacket(void* opaque, std::uint8_t* buf, int size) {
        auto* self = static_cast<Impl*>(opaque);
        int done = 0;
        while (done < size) {
            // Partial writes are resumed and EINTR retried; the full size is returned only when
            // every byte is written.
            ssize_t n = ::write(self->fd, buf + done, static_cast<std::size_t>(size - done));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                self->ioErrno = errno;
                return AVERROR(errno);
            }
            done += static_cast<int>(n);
        }
        return size;
    }

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<Impl*>(opaque);
        // AVSEEK_SIZE asks for the file's size, taken from fstat.
        if ((whence & AVSEEK_SIZE) != 0) {
            struct stat info {};
            return ::fstat(self->fd, &info) == 0 ? info.st_size : AVERROR(errno);
        }
        // AVSEEK_FORCE is stripped; the remaining whence is a plain SEEK_SET, SEEK_CUR or
        // SEEK_END.
        off_t at = ::lseek(self->fd, offset, whence & ~AVSEEK_FORCE);
        if (at < 0) {
            self->ioErrno = errno;
            return AVERROR(errno);
        }
        return at;
    }

    // Sends a frame (null: drains) and writes what the encoder gives back; stream lock held.
    bool Encode(Stream& s, AVFrame* frame) {
        int rc = avcodec_send_frame(s.ctx, frame);
        // AVERROR_EOF is tolerated, so draining a stream that is already drained is not a failure.
        if (rc < 0 && rc != AVERROR_EOF) {
            Fail(rc, "encoding");
            return false;
        }
        AVPacket* packet = av_packet_alloc();
        if (packet == nullptr) {
            Fail(AVERROR(ENOMEM), "encoding");
            return false;
        }
        bool ok = true;
        while (true) {
            rc = avcodec_receive_packet(s.ctx, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
                break;
            }
            if (rc < 0) {
                Fail(rc, "encoding");
                ok = false;
                break;
            }
            // A video packet without a duration is given one frame.
            if (packet->duration == 0 && s.ctx->codec_type == AVMEDIA_TYPE_VIDEO) {
                packet->duration = 1;
            }
            // The stream's time base started equal to the encoder's, but the muxer may set its own
            // when the header is written.
            av_packet_rescale_ts(packet, s.ctx->time_base, s.st->time_base);
            packet->stream_index = s.st->index;
            // muxMutex is taken per packet, so the two streams interleave their writes into the
            // one muxer.
            std::lock_guard<std::mutex> guard(muxMutex);
            rc = av_interleaved_write_frame(fmt, packet);
            if (rc < 0) {
                FailLocked(rc, "writing");
                ok = false;
                break;
            }
        }
        av_packet_free(&packet);
        return ok;
    }

    bool EncodeFifo(Stream& s, bool flush) {
        // Whole blocks are encoded; with flush, the rest is too. For example, 2500 samples in
        // blocks of 1024 give two blocks and leave 452; at flush, those 452 plus 572 of silence
        // make a third block.
        const int frameSize = s.ctx->frame_size > 0 ? s.ctx->frame_size : 1024;
        while (av_audio_fifo_size(s.fifo) >= frameSize ||
               (flush && av_audio_fifo_size(s.fifo) > 0)) {
            if (av_frame_make_writable(s.frame) < 0) {
                Fail(AVERROR(ENOMEM), "encoding");
                return false;
            }
            int got =
                av_audio_fifo_read(s.fifo, reinterpret_cast<void**>(s.frame->data), frameSize);
            if (got < frameSize) {
                // The last block is filled up with silence: the encoder takes whole blocks.
                av_samples_set_silence(s.frame->data, got, frameSize - got,
                                       s.ctx->ch_layout.nb_channels, s.ctx->sample_fmt);
            }
            // The pts advances by a whole block, silence included.
            s.frame->pts = s.nextPts;
            s.nextPts += frameSize;
            if (!Encode(s, s.frame)) {
                return false;
            }
        }
        return true;
    }
};

// Maps a POSIX errno to the Win32 code returned in Failure::win32; codes that are not listed give
// kErrorGenFailure.
unsigned long Win32FromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EISDIR:
        return 5; // ERROR_ACCESS_DENIED
    case ENOENT:
    case ENOTDIR:
        return 3; // ERROR_PATH_NOT_FOUND
    case EROFS:
        return 19; // ERROR_WRITE_PROTECT
    case ENOSPC:
    case EDQUOT:
        return 112; // ERROR_DISK_FULL
    case ENAMETOOLONG:
        return 206; // ERROR_FILENAME_EXCED_RANGE
    case EMFILE:
    case ENFILE:
        return 4; // ERROR_TOO_MANY_OPEN_FILES
    case ELOOP:
        return 1921; // ERROR_CANT_RESOLVE_FILENAME
    default:
        return kErrorGenFailure;
    }
}

// Opens a throwaway wmav2 encoder to learn whether it accepts the rate, channels and bit rate, and
// if so, fills probe with its block alignment and extradata. probe may be null for a plain yes or
// no; the encoder is freed either way.
bool ProbeAudioFormat(int rate, int channels, int bitRate, AudioProbe* probe) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (codec == nullptr) {
        return false;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (ctx == nullptr) {
        return false;
    }
    ctx->sample_rate = rate;
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->bit_rate = bitRate;
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    bool ok = avcodec_open2(ctx, codec, nullptr) >= 0;
    if (ok && probe != nullptr) {
        probe->blockAlign = ctx->block_align;
        probe->extra.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
    }
    avcodec_free_context(&ctx);
    return ok;
}

// Reached only through Open, once every step has succeeded.
AsfFile::AsfFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AsfFile::~AsfFile() {
    // A file that was never finished is drained and closed here.
    if (impl_ && !impl_->finished) {
        Finish();
    }
}

std::unique_ptr<AsfFile> AsfFile::Open(const std::string& path, const VideoSettings* video,
                                       const AudioSettings* audio, Failure* failure) {
    // Setup order: the descriptor, the muxer with custom I/O, the video stream, the audio stream,
    // then the header. On any failure, null is returned and the Impl destructor frees what was
    // made.
    auto impl = std::make_unique<Impl>();
    auto fail = [&](int avError, const char* what) -> std::unique_ptr<AsfFile> {
        // No lock is needed, since impl is not yet shared.
        impl->FailLocked(avError, what);
        if (failure != nullptr) {
            *failure = impl->failure;
        }
        return nullptr;
    };
    if (video == nullptr && audio == nullptr) {
        return fail(AVERROR(EINVAL), "no streams");
    }
    // An existing file is emptied; 0666 is further reduced by the process umask.
    impl->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (impl->fd < 0) {
        impl->ioErrno = errno;
        return fail(AVERROR(errno), "opening");
    }
    if (avformat_alloc_output_context2(&impl->fmt, nullptr, "asf", nullptr) < 0 ||
        impl->fmt == nullptr) {
        return fail(AVERROR(ENOMEM), "muxer");
    }
    constexpr int kIoBuffer = 65536;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBuffer));
    if (buffer == nullptr) {
        return fail(AVERROR(ENOMEM), "muxer");
    }
    // A write-only context with no read callback, writing and seeking through the descriptor.
    impl->io = avio_alloc_context(buffer, kIoBuffer, 1, impl.get(), nullptr, &Impl::WritePacket,
                                  &Impl::Seek);
    if (impl->io == nullptr) {
        av_free(buffer);
        return fail(AVERROR(ENOMEM), "muxer");
    }
    impl->fmt->pb = impl->io;
    // Marks the I/O as the caller's, so the format context does not close it.
    impl->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    const bool globalHeader = (impl->fmt->oformat->flags & AVFMT_GLOBALHEADER) != 0;

    // Must run after the encoder's fields are set, since it opens the encoder and copies its
    // parameters to the new stream.
    auto addStream = [&](Stream& s) -> bool {
        if (globalHeader) {
            s.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        int rc = avcodec_open2(s.ctx, s.ctx->codec, nullptr);
        if (rc < 0) {
            impl->FailLocked(rc, "opening the encoder");
            return false;
        }
        s.st = avformat_new_stream(impl->fmt, nullptr);
        if (s.st == nullptr || avcodec_parameters_from_context(s.st->codecpar, s.ctx) < 0) {
            impl->FailLocked(AVERROR(ENOMEM), "muxer");
            return false;
        }
        s.st->time_base = s.ctx->time_base;
        s.frame = av_frame_alloc();
        return s.frame != nullptr;
    };

    if (video != nullptr) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMV2);
        impl->video = std::make_unique<Stream>();
        Stream& s = *impl->video;
        s.ctx = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
        if (s.ctx == nullptr) {
            return fail(AVERROR_ENCODER_NOT_FOUND, "video encoder");
        }
        s.ctx->width = video->width;
        s.ctx->height = video->height;
        s.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        // The time base is the frame duration: 1/25 for 25 frames a second, or 1001/30000 for
        // 29.97; the frame rate is its inverse.
        s.ctx->time_base = AVRational{video->frameNum, video->frameDen};
        s.ctx->framerate = AVRational{video->frameDen, video->frameNum};
        s.ctx->bit_rate = video->bitRate;
        // Without a profile value, a key frame is placed every 12 frames.
        s.ctx->gop_size = video->keyFrameInterval > 0 ? video->keyFrameInterval : 12;
        if (video->vbr) {
            // Quality-based: a fixed quantiser from the quality, 100 the finest.
            const int quality = std::clamp(video->vbrQuality, 1, 100);
            // Quality 100 gives qscale 2, 50 gives 17, and 1 gives 31.
            const int qscale = 31 - (quality * 29) / 100;
            s.ctx->flags |= AV_CODEC_FLAG_QSCALE;
            s.ctx->global_quality = FF_QP2LAMBDA * qscale;
        }
        if (!addStream(s)) {
            return fail(0, "video stream");
        }
        // The frame is at the encoder's size in YUV 4:2:0; WriteVideo scales each input picture
        // into it.
        s.frame->format = s.ctx->pix_fmt;
        s.frame->width = s.ctx->width;
        s.frame->height = s.ctx->height;
        if (av_frame_get_buffer(s.frame, 0) < 0) {
            return fail(AVERROR(ENOMEM), "video frame");
        }
    }
    if (audio != nullptr) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
        impl->audio = std::make_unique<Stream>();
        Stream& s = *impl->audio;
        s.ctx = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
        if (s.ctx == nullptr) {
            return fail(AVERROR_ENCODER_NOT_FOUND, "audio encoder");
        }
        s.ctx->sample_rate = audio->rate;
        av_channel_layout_default(&s.ctx->ch_layout, audio->channels);
        s.ctx->bit_rate = audio->bitRate;
        // The encoder takes planar float samples; SetAudioInput builds the conversion from 16-bit
        // input.
        s.ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
        s.ctx->time_base = AVRational{1, audio->rate};
        if (!addStream(s)) {
            return fail(0, "audio stream");
        }
        s.frame->format = s.ctx->sample_fmt;
        s.frame->nb_samples = s.ctx->frame_size > 0 ? s.ctx->frame_size : 1024;
        s.frame->sample_rate = s.ctx->sample_rate;
        if (av_channel_layout_copy(&s.frame->ch_layout, &s.ctx->ch_layout) < 0 ||
            av_frame_get_buffer(s.frame, 0) < 0) {
            return fail(AVERROR(ENOMEM), "audio frame");
        }
        // Starts with room for four blocks; writing more grows it.
        s.fifo = av_audio_fifo_alloc(s.ctx->sample_fmt, audio->channels, s.frame->nb_samples * 4);
        if (s.fifo == nullptr) {
            return fail(AVERROR(ENOMEM), "audio buffer");
        }
    }
    // The header goes out before Open returns, through WritePacket, so a write error here fails
    // the open.
    int rc = avformat_write_header(impl->fmt, nullptr);
    if (rc < 0) {
        return fail(rc, "writing the header");
    }
    return std::unique_ptr<AsfFile>(new AsfFile(std::move(impl)));
}

bool AsfFile::SetVideoInput(int width, int height) {
    if (!impl_->video || width <= 0 || height <= 0) {
        return false;
    }
    Stream& s = *impl_->video;
    std::lock_guard<std::mutex> guard(s.mutex);
    sws_freeContext(s.sws);
    // Scales packed YUYV at the input size to the encoder's size and format. The input size is
    // stored even when no context is made; WriteVideo then refuses every picture.
    s.sws = sws_getContext(width, height, AV_PIX_FMT_YUYV422, s.ctx->width, s.ctx->height,
                           AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    s.inWidth = width;
    s.inHeight = height;
    return s.sws != nullptr;
}

bool AsfFile::SetAudioInput(int rate, int channels) {
    if (!impl_->audio || rate <= 0 || channels <= 0) {
        return false;
    }
    Stream& s = *impl_->audio;
    std::lock_guard<std::mutex> guard(s.mutex);
    swr_free(&s.swr);
    AVChannelLayout in{};
    av_channel_layout_default(&in, channels);
    // Converts interleaved 16-bit input at the input rate and channel count to the encoder's
    // layout, format and rate, replacing any earlier converter.
    int rc = swr_alloc_set_opts2(&s.swr, &s.ctx->ch_layout, s.ctx->sample_fmt, s.ctx->sample_rate,
                                 &in, AV_SAMPLE_FMT_S16, rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (rc < 0 || swr_init(s.swr) < 0) {
        swr_free(&s.swr);
        return false;
    }
    s.inRate = rate;
    s.inChannels = channels;
    return true;
}

bool AsfFile::WriteVideo(const std::uint8_t* data, std::size_t size, std::int64_t start) {
    if (!impl_->video || data == nullptr) {
        return false;
    }
    Stream& s = *impl_->video;
    std::lock_guard<std::mutex> guard(s.mutex);
    // A picture must hold width * height * 2 bytes: 720 x 576 needs 829440. A shorter one returns
    // false without recording a failure.
    const std::size_t needed = static_cast<std::size_t>(s.inWidth) * s.inHeight * 2;
    if (impl_->finished || s.sws == nullptr || size < needed) {
        return false;
    }
    const std::int64_t relative = impl_->RelativeTime(start);
    // 100 ns units become time-base ticks: at 1/25, a relative time of 4000000 gives 4000000 * 25
    // / 10000000 = 10.
    std::int64_t pts = av_rescale_rnd(relative, s.ctx->time_base.den,
                                      kUnitsPerSecond * s.ctx->time_base.num, AV_ROUND_NEAR_INF);
    // Two pictures that round to the same tick are kept in increasing order: the second gets the
    // next tick.
    pts = std::max(pts, s.lastPts + 1);
    s.lastPts = pts;
    if (av_frame_make_writable(s.frame) < 0) {
        impl_->Fail(AVERROR(ENOMEM), "video frame");
        return false;
    }
    const std::uint8_t* planes[1] = {data};
    // Packed YUYV takes 2 bytes per pixel in a single plane.
    const int strides[1] = {s.inWidth * 2};
    sws_scale(s.sws, planes, strides, 0, s.inHeight, s.frame->data, s.frame->linesize);
    s.frame->pts = pts;
    return impl_->Encode(s, s.frame);
}

bool AsfFile::WriteAudio(const std::uint8_t* data, std::size_t size, std::int64_t start) {
    if (!impl_->audio || data == nullptr) {
        return false;
    }
    Stream& s = *impl_->audio;
    std::lock_guard<std::mutex> guard(s.mutex);
    if (impl_->finished || s.swr == nullptr) {
        return false;
    }
    if (!s.started) {
        s.started = true;
        // The first sample's time sets the starting pts: 200000 units at 48000 Hz gives 960
        // samples. Clamping to 0 covers audio that starts before the time base.
        const std::int64_t relative = impl_->RelativeTime(start);
        s.nextPts = std::max<std::int64_t>(
            0, av_rescale_rnd(relative, s.ctx->sample_rate, kUnitsPerSecond, AV_ROUND_NEAR_INF));
    }
    // 16-bit interleaved input: 19200 bytes of stereo are 4800 samples per channel.
    const int inSamples = static_cast<int>(size / (2 * static_cast<std::size_t>(s.inChannels)));
    // The resampler's upper bound for this input plus what it still holds; 0 or less means nothing
    // to convert.
    const int room = swr_get_out_samples(s.swr, inSamples);
    if (room <= 0) {
        return true;
    }
    std::uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, s.ctx->ch_layout.nb_channels, room,
                                           s.ctx->sample_fmt, 0) < 0) {
        impl_->Fail(AVERROR(ENOMEM), "audio buffer");
        return false;
    }
    const std::uint8_t* in[1] = {data};
    int got = swr_convert(s.swr, converted, room, in, inSamples);
    bool ok = got >= 0;
    // A short write into the FIFO counts as a failure.
    if (got > 0 && av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(converted), got) < got) {
        ok = false;
    }
    av_freep(&converted[0]);
    av_freep(&converted);
    if (!ok) {
        impl_->Fail(AVERROR(ENOMEM), "audio conversion");
        return false;
    }
    // Only whole blocks are encoded here; any remainder waits for more input or for Finish.
    return impl_->EncodeFifo(s, false);
}

bool AsfFile::Finish() {
    // Drains video, then audio (resampler tail, the last partial block, then the encoder), then
    // writes the trailer and closes the descriptor. A later call skips all of that and reports
    // whether no failure was ever recorded.
    Impl& impl = *impl_;
    bool ok = true;
    if (impl.video) {
        std::lock_guard<std::mutex> guard(impl.video->mutex);
        if (!impl.finished) {
            ok = impl.Encode(*impl.video, nullptr) && ok;
        }
    }
    if (impl.audio) {
        Stream& s = *impl.audio;
        std::lock_guard<std::mutex> guard(s.mutex);
        if (!impl.finished && s.started) {
            // What the resampler still holds, then the last partial block, then the encoder.
            const int room = s.swr != nullptr ? swr_get_out_samples(s.swr, 0) : 0;
            if (room > 0) {
                std::uint8_t** converted = nullptr;
                if (av_samples_alloc_array_and_samples(&converted, nullptr,
                                                       s.ctx->ch_layout.nb_channels, room,
                                                       s.ctx->sample_fmt, 0) >= 0) {
                    int got = swr_convert(s.swr, converted, room, nullptr, 0);
                    if (got > 0) {
                        av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(converted), got);
                    }
                    av_freep(&converted[0]);
                    av_freep(&converted);
                }
            }
            ok = impl.EncodeFifo(s, true) && ok;
        }
        // The audio encoder is drained even when no audio ever arrived.
        if (!impl.finished) {
            ok = impl.Encode(s, nullptr) && ok;
        }
    }
    std::lock_guard<std::mutex> guard(impl.muxMutex);
    if (impl.finished) {
        return impl.failure.text.empty();
    }
    // Set before the trailer, so writes that come after it return false.
    impl.finished = true;
    int rc = av_write_trailer(impl.fmt);
    if (rc < 0) {
        impl.FailLocked(rc, "writing the trailer");
        ok = false;
    }
    // Pushes the buffered bytes through WritePacket; a failure there is left in io->error.
    avio_flush(impl.io);
    if (impl.io->error < 0) {
        impl.FailLocked(impl.io->error, "writing");
        ok = false;
    }
    // An error reported by close is recorded too.
    if (::close(impl.fd) != 0) {
        impl.ioErrno = errno;
        impl.FailLocked(AVERROR(errno), "closing");
        ok = false;
    }
    // Cleared so that the Impl destructor does not close the descriptor again.
    impl.fd = -1;
    return ok && impl.failure.text.empty();
}

Failure AsfFile::LastFailure() const {
    // A copy of the first recorded failure, taken under muxMutex.
    std::lock_guard<std::mutex> guard(impl_->muxMutex);
    return impl_->failure;
}

} // namespace wmf::detail
