#include "dsmedia/Demuxer.h"

#include "Ffmpeg.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <mutex>
#include <numeric>

namespace dsmedia {
namespace {

using detail::kTimeBase100ns;

struct FormatName {
    const char* name;
    Container container;
};

constexpr FormatName kFormats[] = {
    {"mpeg", Container::MpegProgram},
    {"mpegts", Container::MpegTransport},
    {"mpegvideo", Container::MpegVideoEs},
    {"mp3", Container::MpegAudioEs},
    {"ac3", Container::Ac3Es},
    {"aac", Container::AacEs},
    {"avi", Container::Avi},
    {"wav", Container::Wave},
    {"mxf", Container::Mxf},
    {"flv", Container::Flv},
    {"mov,mp4,m4a,3gp,3g2,mj2", Container::Mp4},
    {"matroska,webm", Container::Matroska},
    {"rm", Container::RealMedia},
    {"asf", Container::Asf},
    {"dv", Container::Dv},
};

Container ContainerOf(const AVInputFormat* format) {
    if (format == nullptr) {
        return Container::Unknown;
    }
    for (const auto& f : kFormats) {
        if (std::strcmp(format->name, f.name) == 0) {
            return f.container;
        }
    }
    return Container::Unknown;
}

const char* InputFormatName(Container container) {
    for (const auto& f : kFormats) {
        if (f.container == container) {
            return f.name;
        }
    }
    return nullptr;
}

bool Printable(std::uint32_t tag) {
    for (int i = 0; i < 4; ++i) {
        unsigned c = (tag >> (8 * i)) & 0xFF;
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

// The sequence header of MPEG-1/2 video with the extensions that follow it, from `data`.
std::vector<std::uint8_t> FindSequenceHeader(const std::uint8_t* data, std::size_t size) {
    std::size_t start = SIZE_MAX;
    for (std::size_t i = 0; i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            std::uint8_t code = data[i + 3];
            if (start == SIZE_MAX) {
                if (code == 0xB3) {
                    start = i;
                }
            } else if (code != 0xB5 && code != 0xB2) {
                // Anything but an extension or user data ends the header.
                return {data + start, data + i};
            }
        }
    }
    if (start == SIZE_MAX) {
        return {};
    }
    return {data + start, data + size};
}

void Silence(void*, int, const char*, va_list) {}

class FfmpegDemuxer final : public Demuxer {
public:
    ~FfmpegDemuxer() override {
        avformat_close_input(&ctx_);
        if (io_ != nullptr) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
    }

    bool Init(std::shared_ptr<ByteSource> source, const std::vector<Container>& accepted,
              std::string* error) {
        // A library never prints: FFmpeg's own messages are dropped.
        static std::once_flag quiet;
        std::call_once(quiet, [] { av_log_set_callback(&Silence); });
        source_ = std::move(source);
        size_ = source_->Size();
        bool cdxa = false;
        if (auto payload = OpenCdxaPayload(source_)) {
            source_ = std::move(payload);
            size_ = source_->Size();
            cdxa = true;
        }
        constexpr int kIoBuffer = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
        if (buffer == nullptr) {
            return Fail(error, "out of memory");
        }
        io_ = avio_alloc_context(buffer, kIoBuffer, 0, this, &FfmpegDemuxer::ReadCallback, nullptr,
                                 &FfmpegDemuxer::SeekCallback);
        if (io_ == nullptr) {
            av_free(buffer);
            return Fail(error, "out of memory");
        }
        const AVInputFormat* format = nullptr;
        if (cdxa) {
            format = av_find_input_format("mpeg");
        } else {
            int score = av_probe_input_buffer2(io_, &format, "", nullptr, 0, 0);
            if (score < 0 || format == nullptr) {
                // Short elementary streams probe weakly; give the expected family a try.
                format = nullptr;
                if (accepted.size() == 1 && InputFormatName(accepted.front()) != nullptr) {
                    format = av_find_input_format(InputFormatName(accepted.front()));
                }
                if (format == nullptr) {
                    return Fail(error, "unrecognised content");
                }
                avio_seek(io_, 0, SEEK_SET);
            }
        }
        container_ = ContainerOf(format);
        if (container_ == Container::Unknown) {
            return Fail(error, std::string("unsupported container ") + format->name);
        }
        if (!accepted.empty() &&
            std::find(accepted.begin(), accepted.end(), container_) == accepted.end()) {
            return Fail(error, std::string("content is ") + ContainerName(container_));
        }
        ctx_ = avformat_alloc_context();
        if (ctx_ == nullptr) {
            return Fail(error, "out of memory");
        }
        ctx_->pb = io_;
        ctx_->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_GENPTS;
        ctx_->interrupt_callback.callback = &FfmpegDemuxer::InterruptCallback;
        ctx_->interrupt_callback.opaque = this;
        int rc = avformat_open_input(&ctx_, nullptr, format, nullptr);
        if (rc < 0) {
            // avformat_open_input frees the context on failure.
            return Fail(error, "cannot open: " + detail::ErrorText(rc));
        }
        dataStart_ = avio_tell(ctx_->pb);
        rc = avformat_find_stream_info(ctx_, nullptr);
        if (rc < 0) {
            return Fail(error, "cannot read stream information: " + detail::ErrorText(rc));
        }
        Describe();
        if (streams_.empty()) {
            return Fail(error, "no stream of a known kind");
        }
        FindAviLead();
        fileStart_ = FileStart();
        lastStart_.assign(streams_.size(), kNoTime);
        duration_ = ctx_->duration == AV_NOPTS_VALUE
                        ? 0
                        : av_rescale_q(ctx_->duration, AV_TIME_BASE_Q, kTimeBase100ns);
        if (container_ == Container::MpegVideoEs) {
            // The bit-rate estimate of a raw video stream is meaningless: count the pictures.
            ScanDuration();
        }
        return true;
    }

    Container container() const override { return container_; }
    const std::vector<StreamInfo>& streams() const override { return streams_; }
    std::int64_t duration() const override { return duration_; }

    ReadResult Read(Packet& packet) override {
        if (!queued_.empty()) {
            packet = std::move(queued_.front());
            queued_.pop_front();
            return ReadResult::Packet;
        }
        return ReadRaw(packet);
    }

    ReadResult ReadRaw(Packet& packet) {
        AVPacket* pkt = av_packet_alloc();
        if (pkt == nullptr) {
            return ReadResult::Error;
        }
        std::unique_ptr<AVPacket, detail::PacketDeleter> hold(pkt);
        int failures = 0;
        for (;;) {
            if (aborted_.load()) {
                return ReadResult::Aborted;
            }
            int rc = av_read_frame(ctx_, pkt);
            if (rc == AVERROR_EOF) {
                return ReadResult::EndOfStream;
            }
            if (rc == AVERROR_EXIT || aborted_.load()) {
                return ReadResult::Aborted;
            }
            if (rc < 0) {
                if (io_->error < 0 && io_->error != AVERROR_EOF) {
                    return ReadResult::Error;
                }
                if (avio_feof(io_)) {
                    return ReadResult::EndOfStream;
                }
                // Damaged data: the container resynchronises on the next call.
                if (++failures > 1000) {
                    return ReadResult::Error;
                }
                continue;
            }
            auto it = std::find(indexOf_.begin(), indexOf_.end(), pkt->stream_index);
            if (it == indexOf_.end() || pkt->size <= 0) {
                av_packet_unref(pkt);
                continue;
            }
            const AVStream* st = ctx_->streams[pkt->stream_index];
            packet.stream = static_cast<int>(it - indexOf_.begin());
            packet.data.assign(pkt->data, pkt->data + pkt->size);
            packet.keyFrame = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            packet.start = kNoTime;
            packet.stop = kNoTime;
            if (pkt->pts != AV_NOPTS_VALUE && pkt->stream_index == leadStream_ &&
                pkt->pts > leadAfter_) {
                pkt->pts -= lead_;
            }
            if (pkt->pts != AV_NOPTS_VALUE) {
                packet.start = av_rescale_q(pkt->pts, st->time_base, kTimeBase100ns) - fileStart_;
                if (pkt->duration > 0) {
                    packet.stop =
                        packet.start + av_rescale_q(pkt->duration, st->time_base, kTimeBase100ns);
                }
            }
            // Some containers stamp every packet of an audio block with the block's time; a
            // time that does not move on is no time (the decoder counts on from the last).
            std::int64_t& last = lastStart_[static_cast<std::size_t>(packet.stream)];
            if (streams_[static_cast<std::size_t>(packet.stream)].kind == StreamKind::Audio &&
                packet.start != kNoTime && packet.start == last) {
                packet.start = kNoTime;
                packet.stop = kNoTime;
            } else if (packet.start != kNoTime) {
                last = packet.start;
            }
            av_packet_unref(pkt);
            return ReadResult::Packet;
        }
    }

    bool Seek(std::int64_t time) override {
        if (aborted_.load()) {
            return false;
        }
        queued_.clear();
        std::fill(lastStart_.begin(), lastStart_.end(), kNoTime);
        time = std::max<std::int64_t>(time, 0);
        int video = -1;
        for (const auto& s : streams_) {
            if (s.kind == StreamKind::Video) {
                video = s.index;
                break;
            }
        }
        // Not every container lands on a key frame before the target (program and transport
        // streams search by time stamps): step back further until the first picture read is a
        // key frame no later than the target, or the start of the file is reached.
        std::int64_t back = 0;
        for (;;) {
            std::int64_t at = std::max<std::int64_t>(time - back, 0);
            if (!SeekContainer(at)) {
                return false;
            }
            if (video < 0) {
                return true;
            }
            Packet packet;
            std::deque<Packet> held;
            bool found = false;
            while (held.size() < 4096) {
                ReadResult r = ReadRaw(packet);
                if (r != ReadResult::Packet) {
                    if (r == ReadResult::Aborted) {
                        return false;
                    }
                    break;
                }
                if (packet.stream == video) {
                    if (!packet.keyFrame) {
                        continue; // a picture whose references were skipped
                    }
                    found = true;
                    held.push_back(std::move(packet));
                    break;
                }
                held.push_back(std::move(packet));
            }
            const Packet* key = found ? &held.back() : nullptr;
            if (at == 0 || (key != nullptr && key->start != kNoTime && key->start <= time)) {
                queued_ = std::move(held);
                return true;
            }
            back = back == 0 ? kUnitsPerSecond / 4 : back * 2;
        }
    }

    bool SeekContainer(std::int64_t time) {
        if (time == 0) {
            switch (container_) {
            case Container::MpegProgram:
            case Container::MpegTransport:
            case Container::MpegVideoEs:
            case Container::MpegAudioEs:
            case Container::Ac3Es:
            case Container::AacEs:
            case Container::Dv:
                if (av_seek_frame(ctx_, -1, 0, AVSEEK_FLAG_BYTE) >= 0) {
                    return true;
                }
                break;
            case Container::RealMedia:
                // A seek by time lands on the first picture's key frame, past the sound the
                // file put before it (its first audio packet): the start is the first packet.
                if (dataStart_ > 0 && av_seek_frame(ctx_, -1, dataStart_, AVSEEK_FLAG_BYTE) >= 0) {
                    return true;
                }
                break;
            default:
                break;
            }
        }
        std::int64_t target = av_rescale_q(time + fileStart_, kTimeBase100ns, AV_TIME_BASE_Q);
        if (time == 0 && ctx_->start_time != AV_NOPTS_VALUE) {
            // The start of the file is its earliest packet, which may be sound before the first
            // picture: the decoders need it to start the sound at 0.
            target = std::min(target, ctx_->start_time);
        }
        if (av_seek_frame(ctx_, -1, target, AVSEEK_FLAG_BACKWARD) >= 0) {
            return true;
        }
        if (avformat_seek_file(ctx_, -1, INT64_MIN, target, target, 0) >= 0) {
            return true;
        }
        return time == 0 && av_seek_frame(ctx_, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
    }

    void Abort() override { aborted_.store(true); }
    void ClearAbort() override { aborted_.store(false); }

private:
    static bool Fail(std::string* error, const std::string& text) {
        if (error != nullptr) {
            *error = text;
        }
        return false;
    }

    static int ReadCallback(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<FfmpegDemuxer*>(opaque);
        if (self->aborted_.load()) {
            return AVERROR_EXIT;
        }
        std::int64_t n =
            self->source_->Read(self->position_, static_cast<std::size_t>(size), buffer);
        if (n < 0) {
            return AVERROR(EIO);
        }
        if (n == 0) {
            return AVERROR_EOF;
        }
        self->position_ += n;
        return static_cast<int>(n);
    }

    static std::int64_t SeekCallback(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<FfmpegDemuxer*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return self->size_ >= 0 ? self->size_ : AVERROR(ENOSYS);
        case SEEK_SET:
            self->position_ = offset;
            return offset;
        case SEEK_CUR:
            self->position_ += offset;
            return self->position_;
        case SEEK_END:
            if (self->size_ < 0) {
                return AVERROR(ENOSYS);
            }
            self->position_ = self->size_ + offset;
            return self->position_;
        default:
            return AVERROR(EINVAL);
        }
    }

    static int InterruptCallback(void* opaque) {
        return static_cast<FfmpegDemuxer*>(opaque)->aborted_.load() ? 1 : 0;
    }

    void Describe() {
        for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
            const AVStream* st = ctx_->streams[i];
            const AVCodecParameters* par = st->codecpar;
            StreamInfo info;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
                if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) {
                    continue;
                }
                info.kind = StreamKind::Video;
            } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
                info.kind = StreamKind::Audio;
            } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE &&
                       par->codec_id == AV_CODEC_ID_DVD_SUBTITLE) {
                info.kind = StreamKind::Subpicture;
            } else {
                continue;
            }
            info.codec = detail::FromAvCodec(par->codec_id);
            info.index = static_cast<int>(streams_.size());
            info.streamId = st->id;
            if (par->codec_tag != 0 && container_ != Container::MpegTransport &&
                container_ != Container::MpegProgram) {
                if (info.kind == StreamKind::Audio && par->codec_tag <= 0xFFFF) {
                    info.formatTag = static_cast<std::uint16_t>(par->codec_tag);
                } else if (Printable(par->codec_tag)) {
                    info.fourcc = par->codec_tag;
                }
            }
            if (info.codec == Codec::Unknown && info.fourcc == 0 && info.formatTag == 0) {
                // A codec with no name here and no tag from its container (VP8, VP9, AV1 and
                // Theora in Matroska): FFmpeg decodes it, so it is offered under a FOURCC made
                // from the codec, which the decoders resolve back.
                if (info.kind == StreamKind::Subpicture ||
                    avcodec_find_decoder(par->codec_id) == nullptr) {
                    continue;
                }
                info.fourcc = detail::MadeFourcc(par->codec_id);
            }
            if (par->extradata != nullptr && par->extradata_size > 0) {
                info.extradata.assign(par->extradata, par->extradata + par->extradata_size);
            }
            if (info.codec == Codec::Mpeg1Video || info.codec == Codec::Mpeg2Video) {
                info.sequenceHeader =
                    FindSequenceHeader(info.extradata.data(), info.extradata.size());
            }
            info.bitRate = par->bit_rate;
            if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
                info.duration = av_rescale_q(st->duration, st->time_base, kTimeBase100ns);
            }
            if (const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0)) {
                info.language = lang->value;
            }
            if (info.kind == StreamKind::Video) {
                DescribeVideo(st, info);
            } else if (info.kind == StreamKind::Audio) {
                info.sampleRate = par->sample_rate;
                info.channels = par->ch_layout.nb_channels;
                info.bitsPerSample = par->bits_per_coded_sample;
                info.blockAlign = par->block_align;
            }
            streams_.push_back(std::move(info));
            indexOf_.push_back(static_cast<int>(i));
        }
    }

    // Time zero of the file: its first picture. The container's start is its earliest stream's,
    // which is the sound's when the audio encoder put a priming lead before the first sample:
    // counted from there, every picture would come a lead late against its sound. Sound before
    // the first picture is pre-roll. A file without pictures starts with its sound.
    std::int64_t FileStart() const {
        for (std::size_t i = 0; i < streams_.size(); ++i) {
            const AVStream* st = ctx_->streams[static_cast<unsigned>(indexOf_[i])];
            if (streams_[i].kind == StreamKind::Video && st->start_time != AV_NOPTS_VALUE) {
                return av_rescale_q(st->start_time, st->time_base, kTimeBase100ns);
            }
        }
        return ctx_->start_time == AV_NOPTS_VALUE
                   ? 0
                   : av_rescale_q(ctx_->start_time, AV_TIME_BASE_Q, kTimeBase100ns);
    }

    // An AVI counts a picture's time by its place among the stream's chunks. When the sound
    // starts with an encoder's priming of less than a frame (MP3), the muxer moved the pictures
    // a fraction of a frame later to keep them with the sound, and rounding left one empty chunk
    // (a held picture) after the first: counted as it stands, the first picture stays two frames
    // and every later one comes a frame late. That one chunk is not counted. Any other gap, or
    // one beside sound without a priming, is a picture the file holds on purpose: counted.
    void FindAviLead() {
        if (container_ != Container::Avi) {
            return;
        }
        for (std::size_t i = 0; i < streams_.size(); ++i) {
            if (streams_[i].kind != StreamKind::Video) {
                continue;
            }
            AVStream* st = ctx_->streams[static_cast<unsigned>(indexOf_[i])];
            if (avformat_index_get_entries_count(st) < 2) {
                return;
            }
            const AVIndexEntry* first = avformat_index_get_entry(st, 0);
            const AVIndexEntry* second = avformat_index_get_entry(st, 1);
            // One chunk per frame: the stream's time base is its frame time.
            if (first == nullptr || second == nullptr || st->avg_frame_rate.num <= 0 ||
                av_cmp_q(av_inv_q(st->time_base), st->avg_frame_rate) != 0) {
                return;
            }
            if (second->timestamp - first->timestamp == 2 &&
                SoundStartsWithPriming(st, first->timestamp)) {
                leadStream_ = indexOf_[i];
                leadAfter_ = first->timestamp;
                lead_ = 1;
            }
            return;
        }
    }

    // Whether an audio stream starts no later than the first picture (at `firstPicture` in
    // `video`'s time base) with a priming its format block gives as less than a frame. FFmpeg
    // reports no priming for an AVI's sound (no initial padding, no samples to skip, the stream
    // from 0); the MP3 format block (MPEGLAYER3WAVEFORMAT) gives the encoder's delay in samples.
    bool SoundStartsWithPriming(const AVStream* video, std::int64_t firstPicture) const {
        const std::int64_t pictureStart =
            av_rescale_q(firstPicture, video->time_base, kTimeBase100ns);
        const std::int64_t frame = av_rescale_q(1, video->time_base, kTimeBase100ns);
        for (std::size_t i = 0; i < streams_.size(); ++i) {
            const StreamInfo& s = streams_[i];
            if (s.kind != StreamKind::Audio || s.codec != Codec::Mp3 || s.sampleRate <= 0 ||
                s.extradata.size() < 12) {
                continue;
            }
            const AVStream* st = ctx_->streams[static_cast<unsigned>(indexOf_[i])];
            if (st->start_time == AV_NOPTS_VALUE ||
                av_rescale_q(st->start_time, st->time_base, kTimeBase100ns) > pictureStart) {
                continue;
            }
            // wID 1 (MPEG audio), then fdwFlags, nBlockSize, nFramesPerBlock, nCodecDelay.
            const std::uint8_t* block = s.extradata.data();
            const int id = block[0] | (block[1] << 8);
            const std::int64_t delay = block[10] | (block[11] << 8);
            if (id == 1 && delay > 0 && delay * kUnitsPerSecond / s.sampleRate < frame) {
                return true;
            }
        }
        return false;
    }

    void DescribeVideo(const AVStream* st, StreamInfo& info) {
        const AVCodecParameters* par = st->codecpar;
        info.width = par->width;
        info.height = par->height;
        info.profile = par->profile;
        info.level = par->level;
        info.bitsPerPixel = par->bits_per_coded_sample;
        AVRational rate = st->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) {
            rate = st->r_frame_rate;
        }
        if (rate.num > 0 && rate.den > 0) {
            info.frameRateNum = rate.num;
            info.frameRateDen = rate.den;
            info.avgTimePerFrame = av_rescale(kUnitsPerSecond, rate.den, rate.num);
        }
        AVRational sar = par->sample_aspect_ratio;
        if (sar.num <= 0 || sar.den <= 0) {
            sar = st->sample_aspect_ratio;
        }
        if (sar.num <= 0 || sar.den <= 0) {
            sar = AVRational{1, 1};
        }
        if (info.width > 0 && info.height > 0) {
            std::int64_t x = static_cast<std::int64_t>(info.width) * sar.num;
            std::int64_t y = static_cast<std::int64_t>(info.height) * sar.den;
            std::int64_t g = std::gcd(x, y);
            info.aspectX = static_cast<int>(x / g);
            info.aspectY = static_cast<int>(y / g);
        }
        if (const AVPixFmtDescriptor* desc =
                av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format))) {
            if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 1) {
                info.chromaFormat = 1;
            } else if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 0) {
                info.chromaFormat = 2;
            } else if (desc->log2_chroma_w == 0 && desc->log2_chroma_h == 0 &&
                       !(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
                info.chromaFormat = 3;
            }
        }
        info.interlaced =
            par->field_order != AV_FIELD_PROGRESSIVE && par->field_order != AV_FIELD_UNKNOWN;
    }

    void ScanDuration() {
        // Without a container clock the first picture's time is the start of the file. The scan
        // starts from the same seek to the start as every later play: FFmpeg counts an MPEG-1
        // stream's pictures from another origin on the first reading after the open.
        av_seek_frame(ctx_, -1, 0, AVSEEK_FLAG_BYTE);
        Packet packet;
        std::int64_t first = kNoTime;
        std::int64_t end = 0;
        int frames = 0;
        while (ReadRaw(packet) == ReadResult::Packet) {
            ++frames;
            if (packet.start != kNoTime) {
                std::int64_t stop = packet.stop != kNoTime
                                        ? packet.stop
                                        : packet.start + streams_[0].avgTimePerFrame;
                end = std::max(end, stop);
                first = first == kNoTime ? packet.start : std::min(first, packet.start);
            }
        }
        if (first != kNoTime && ctx_->start_time == AV_NOPTS_VALUE) {
            fileStart_ += first;
            end -= first;
        }
        if (end <= 0 && frames > 0) {
            end = frames * streams_[0].avgTimePerFrame;
        }
        if (end > 0) {
            duration_ = end;
            streams_[0].duration = end;
        }
        std::fill(lastStart_.begin(), lastStart_.end(), kNoTime);
        av_seek_frame(ctx_, -1, 0, AVSEEK_FLAG_BYTE);
    }

    std::shared_ptr<ByteSource> source_;
    std::int64_t size_ = -1;
    std::int64_t position_ = 0;
    AVIOContext* io_ = nullptr;
    AVFormatContext* ctx_ = nullptr;
    Container container_ = Container::Unknown;
    std::vector<StreamInfo> streams_;
    std::vector<int> indexOf_; // FFmpeg stream index of each listed stream
    std::vector<std::int64_t> lastStart_;
    std::deque<Packet> queued_; // read ahead while seeking
    std::int64_t fileStart_ = 0;
    std::int64_t dataStart_ = -1; // where the packets start, after the headers
    std::int64_t duration_ = 0;
    // AVI: the pictures after the first come `lead_` frames early of their chunks' places.
    int leadStream_ = -1;
    std::int64_t leadAfter_ = 0;
    std::int64_t lead_ = 0;
    std::atomic<bool> aborted_{false};
};

} // namespace

std::unique_ptr<Demuxer> Demuxer::Open(std::shared_ptr<ByteSource> source,
                                       std::initializer_list<Container> accepted,
                                       std::string* error) {
    return Open(std::move(source), std::vector<Container>(accepted), error);
}

std::unique_ptr<Demuxer> Demuxer::Open(std::shared_ptr<ByteSource> source,
                                       const std::vector<Container>& accepted, std::string* error) {
    if (!source) {
        if (error != nullptr) {
            *error = "no source";
        }
        return nullptr;
    }
    auto demuxer = std::make_unique<FfmpegDemuxer>();
    if (!demuxer->Init(std::move(source), accepted, error)) {
        return nullptr;
    }
    return demuxer;
}

const char* ContainerName(Container container) {
    switch (container) {
    case Container::MpegProgram:
        return "MPEG program stream";
    case Container::MpegTransport:
        return "MPEG transport stream";
    case Container::MpegVideoEs:
        return "MPEG video elementary stream";
    case Container::MpegAudioEs:
        return "MPEG audio elementary stream";
    case Container::Ac3Es:
        return "AC-3 elementary stream";
    case Container::AacEs:
        return "AAC elementary stream";
    case Container::Avi:
        return "AVI";
    case Container::Wave:
        return "WAVE";
    case Container::Mxf:
        return "MXF";
    case Container::Flv:
        return "FLV";
    case Container::Mp4:
        return "MP4";
    case Container::Matroska:
        return "Matroska";
    case Container::RealMedia:
        return "RealMedia";
    case Container::Asf:
        return "ASF";
    case Container::Dv:
        return "DV";
    case Container::Unknown:
        break;
    }
    return "unknown";
}

} // namespace dsmedia
