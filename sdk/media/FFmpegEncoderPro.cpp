// The recorder's program-stream encoder on the encoding libraries, loaded at
// run time. This is the only source that includes their headers: it takes
// their types and the addresses it fetches by name, and links nothing.
#include "media/FFmpegEncoderPro.h"

#include "hardware/base/LogFile.h"

#include "os/memory.h"
#include "os/module.h"
#include "os/process.h"
#include "os/sync.h"
#include "os/thread.h"
#include "os/ui.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
}

namespace {

constexpr int kPal = 1;
constexpr int kAudioSampleRate = 48000;
constexpr int kAudioChannels = 2;
constexpr int kBytesPerPair = 4;
constexpr int kMaxEncodeWidth = 720;
constexpr int kMaxEncodeHeight = 576;
// Packet-to-packet decoding-time steps in 90 kHz units: one picture at 25 per
// second, one 1152-pair audio frame at 48 kHz.
constexpr std::int64_t kVideoDtsStep = 3600;
// 1152 audio pairs at 48 kHz last 24 ms, and 24 ms at 90 kHz is 2160 units; likewise 90000 / 25
// gives the 3600 above.
constexpr std::int64_t kAudioDtsStep = 2160;

// The encoding libraries stay in the process once loaded: some of the many libraries they bring
// in cannot be unloaded cleanly (what their constructors allocated is lost, and the leak checker
// reports it at the exit). One load of each, by the name it was loaded by, is kept; the
// encoder's own loads are still freed with it.
void KeepLoaded(const char* name) {
    // Function-local statics are initialised once, and the mutex lets encoders on different
    // threads record their names without racing.
    static std::mutex mutex;
    static std::set<std::string> kept;
    std::lock_guard<std::mutex> lock(mutex);
    // insert reports true only for a name not seen before, so each name takes exactly one extra
    // load, and it is never freed.
    if (kept.insert(name).second) {
        os::LoadLibraryA(name);
    }
}

// Runs the encoder loop on the new thread; the parameter is the encoder passed to CreateThread by
// StartEncoderThread.
os::DWORD EncoderHandlerThreadProc(void* pParameter) {
    return static_cast<os::DWORD>(static_cast<CFFmpegEncoderPro*>(pParameter)->EncoderHandler());
}

// The directory of the process's executable, with its final separator.
std::string ExecutableDirectory() {
    char path[4096] = {};
    // A null module asks for the executable's own path; the length is clamped to the buffer so a
    // truncated path still gives a valid string.
    const os::DWORD length = os::GetModuleFileNameA(nullptr, path, sizeof path);
    std::string full(path, std::min<std::size_t>(length, sizeof path));
    const std::size_t slash = full.find_last_of("/\\");
    // With no separator in the path the result is empty, so a bare library name is then reported
    // unchanged.
    return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}

} // namespace

// The entry points of the three libraries, fetched by name.
struct CFFmpegEncoderPro::Entries {
    // avformat
    decltype(&::av_guess_format) av_guess_format;
    decltype(&::avformat_alloc_output_context2) avformat_alloc_output_context2;
    decltype(&::avformat_new_stream) avformat_new_stream;
    decltype(&::av_dump_format) av_dump_format;
    decltype(&::avio_open) avio_open;
    decltype(&::avio_closep) avio_closep;
    decltype(&::avformat_write_header) avformat_write_header;
    decltype(&::av_interleaved_write_frame) av_interleaved_write_frame;
    decltype(&::av_write_trailer) av_write_trailer;
    decltype(&::avformat_free_context) avformat_free_context;
    // avcodec
    decltype(&::avcodec_find_encoder) avcodec_find_encoder;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
    decltype(&::avcodec_open2) avcodec_open2;
    decltype(&::avcodec_parameters_from_context) avcodec_parameters_from_context;
    decltype(&::avcodec_send_frame) avcodec_send_frame;
    decltype(&::avcodec_receive_packet) avcodec_receive_packet;
    decltype(&::avcodec_free_context) avcodec_free_context;
    decltype(&::av_packet_alloc) av_packet_alloc;
    decltype(&::av_packet_free) av_packet_free;
    decltype(&::av_packet_rescale_ts) av_packet_rescale_ts;
    // avutil
    decltype(&::av_frame_alloc) av_frame_alloc;
    decltype(&::av_frame_free) av_frame_free;
    decltype(&::av_frame_get_buffer) av_frame_get_buffer;
    decltype(&::av_frame_make_writable) av_frame_make_writable;
    decltype(&::av_d2q) av_d2q;
    decltype(&::av_opt_set_int) av_opt_set_int;
    decltype(&::av_channel_layout_default) av_channel_layout_default;
};

// What an open output holds.
struct CFFmpegEncoderPro::Output {
    AVFormatContext* pContext = nullptr;
    AVStream* pVideoStream = nullptr;
    AVStream* pAudioStream = nullptr;
    AVCodecContext* pVideoCodec = nullptr;
    AVCodecContext* pAudioCodec = nullptr;
    AVFrame* pPicture = nullptr;    // the encoded picture, planar
    AVFrame* pPicture422 = nullptr; // planar 4:2:2 work picture of a 4:2:0 encoding
    AVFrame* pAudioFrame = nullptr; // one audio frame of nAudioChunk pairs
    AVPacket* pPacket = nullptr;
    // AV_NOPTS_VALUE means no packet has been written yet, so the first packet of each stream
    // skips the step check in EncodeAndWrite.
    std::int64_t lastVideoDts = AV_NOPTS_VALUE;
    std::int64_t lastAudioDts = AV_NOPTS_VALUE;
};

// The caller owns the returned encoder and deletes it through the interface.
IRecorderEncoder* CreateFFmpegEncoder(CLogFile* pLogFile, int nStandard) {
    return new CFFmpegEncoderPro(pLogFile, nStandard);
}

CFFmpegEncoderPro::CFFmpegEncoderPro(CLogFile* pLogFile, int nStandardValue)
    : pLog(pLogFile), nStandard(nStandardValue),
      AudioSamples(static_cast<std::size_t>(nAudioChunk) * kBytesPerPair) {
    // Only non-PAL recordings need the work buffer for the line shift. If the allocation fails the
    // pointer stays null and PictureSource passes recorded pictures through unshifted.
    if (nStandard != kPal) {
        pNtscWorkBuffer = static_cast<std::uint8_t*>(os::VirtualAlloc(
            nullptr, kNtscWorkBufferBytes, os::MEM_COMMIT | os::MEM_RESERVE, os::PAGE_READWRITE));
        if (pNtscWorkBuffer != nullptr) {
            // PictureSource never writes the first line, so it stays at this zero fill.
            std::memset(pNtscWorkBuffer, 0, kNtscWorkBufferBytes);
        }
    }
}

CFFmpegEncoderPro::~CFFmpegEncoderPro() {
    ReleaseEncoder();
    if (pNtscWorkBuffer != nullptr) {
        os::VirtualFree(pNtscWorkBuffer, 0, os::MEM_RELEASE);
        pNtscWorkBuffer = nullptr;
    }
}

// ---- libraries ----

int CFFmpegEncoderPro::LoadFFmpegLibraries(const char* pszAvFormat, const char* pszAvCodec,
                                           const char* pszAvUtil) {
    // Loaded once: a later recording reuses the libraries and rings.
    if (m_pEntries != nullptr) {
        return 1;
    }
    // Any missing name fails before anything is loaded.
    if (pszAvFormat == nullptr || pszAvCodec == nullptr || pszAvUtil == nullptr) {
        return 0;
    }
    const std::string directory = ExecutableDirectory();
    const char* names[] = {pszAvFormat, pszAvCodec, pszAvUtil};
    os::HMODULE* handles[] = {&hAvFormat, &hAvCodec, &hAvUtil};
    for (int i = 0; i < 3; ++i) {
        // A bare name is looked for beside the executable, then on the system path.
        *handles[i] = os::LoadLibraryA(names[i]);
        if (*handles[i] != nullptr) {
            // Only a successful load is pinned, so a failed name can be tried again by a later
            // call.
            KeepLoaded(names[i]);
        }
        if (*handles[i] == nullptr) {
            const std::string name = names[i];
            const std::string path =
                name.find_first_of("/\\") == std::string::npos ? directory + name : name;
            os::MessageBoxA(nullptr, (path + " failed!").c_str(), "", os::MB_OK);
            // Frees the libraries that did load, so a failed call leaves every handle null.
            UnloadLibraries();
            return 0;
        }
    }
    if (!FetchEntries()) {
        UnloadLibraries();
        return 0;
    }
    // The two buffers survive UnloadLibraries and are freed only by ReleaseEncoder, so a reload
    // after a failed fetch reuses them.
    if (pTsFillBuffer == nullptr) {
        pTsFillBuffer = static_cast<std::uint8_t*>(os::VirtualAlloc(
            nullptr, kTsFillBufferBytes, os::MEM_COMMIT | os::MEM_RESERVE, os::PAGE_READWRITE));
        pTsAuxBuffer = static_cast<std::uint8_t*>(os::VirtualAlloc(
            nullptr, kTsAuxBufferBytes, os::MEM_COMMIT | os::MEM_RESERVE, os::PAGE_READWRITE));
        if (pTsFillBuffer == nullptr || pTsAuxBuffer == nullptr) {
            UnloadLibraries();
            return 0;
        }
        // The auxiliary buffer is filled with kTsAuxFillWord one 32-bit word at a time.
        // kTsAuxBufferBytes / 4 words are written, so a tail shorter than four bytes is not
        // filled.
        auto* words = reinterpret_cast<std::uint32_t*>(pTsAuxBuffer);
        std::fill(words, words + kTsAuxBufferBytes / 4, kTsAuxFillWord);
    }
    return 1;
}

int CFFmpegEncoderPro::FetchEntries() {
    // The table is built aside and moved into m_pEntries only when complete, so m_pEntries is
    // non-null only with every entry resolved.
    auto entries = std::make_unique<Entries>();
    bool complete = true;
    // Each name is looked up even after one fails, so the log lists every missing entry, not just
    // the first.
    auto fetch = [&](os::HMODULE module, auto& entry, const char* name) {
        os::FARPROC address = os::GetProcAddress(module, name);
        if (address == nullptr) {
            if (pLog != nullptr) {
                pLog->WriteLog("ffmpeg entry point %s missing", name);
            }
            complete = false;
        }
        // The address is cast to the member's own function-pointer type, which the declaration
        // takes from the library header.
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(address);
    };
// #name turns the member name into the exported symbol name, so the two cannot drift apart.
#define VX_FETCH(module, name) fetch(module, entries->name, #name)
    VX_FETCH(hAvFormat, av_guess_format);
    VX_FETCH(hAvFormat, avformat_alloc_output_context2);
    VX_FETCH(hAvFormat, avformat_new_stream);
    VX_FETCH(hAvFormat, av_dump_format);
    VX_FETCH(hAvFormat, avio_open);
    VX_FETCH(hAvFormat, avio_closep);
    VX_FETCH(hAvFormat, avformat_write_header);
    VX_FETCH(hAvFormat, av_interleaved_write_frame);
    VX_FETCH(hAvFormat, av_write_trailer);
    VX_FETCH(hAvFormat, avformat_free_context);
    VX_FETCH(hAvCodec, avcodec_find_encoder);
    VX_FETCH(hAvCodec, avcodec_alloc_context3);
    VX_FETCH(hAvCodec, avcodec_open2);
    VX_FETCH(hAvCodec, avcodec_parameters_from_context);
    VX_FETCH(hAvCodec, avcodec_send_frame);
    VX_FETCH(hAvCodec, avcodec_receive_packet);
    VX_FETCH(hAvCodec, avcodec_free_context);
    VX_FETCH(hAvCodec, av_packet_alloc);
    VX_FETCH(hAvCodec, av_packet_free);
    VX_FETCH(hAvCodec, av_packet_rescale_ts);
    VX_FETCH(hAvUtil, av_frame_alloc);
    VX_FETCH(hAvUtil, av_frame_free);
    VX_FETCH(hAvUtil, av_frame_get_buffer);
    VX_FETCH(hAvUtil, av_frame_make_writable);
    VX_FETCH(hAvUtil, av_d2q);
    VX_FETCH(hAvUtil, av_opt_set_int);
    VX_FETCH(hAvUtil, av_channel_layout_default);
#undef VX_FETCH
    if (!complete) {
        return 0;
    }
    m_pEntries = std::move(entries);
    return 1;
}

void CFFmpegEncoderPro::UnloadLibraries() {
    // The table goes first, so no pointer into a module outlives it. The modules are then freed in
    // the reverse of their load order.
    m_pEntries.reset();
    for (os::HMODULE* h : {&hAvUtil, &hAvCodec, &hAvFormat}) {
        if (*h != nullptr) {
            os::FreeLibrary(*h);
            *h = nullptr;
        }
    }
}

// Order matters: the thread stops before the output closes, the output closes while the table
// still exists, and the libraries go last.
int CFFmpegEncoderPro::ReleaseEncoder() {
    // Nothing may run on the libraries while they go.
    if (hThread != nullptr) {
        StopEncoderThread();
    }
    CloseOutputFile();
    if (pTsFillBuffer != nullptr) {
        os::VirtualFree(pTsFillBuffer, 0, os::MEM_RELEASE);
        pTsFillBuffer = nullptr;
    }
    if (pTsAuxBuffer != nullptr) {
        os::VirtualFree(pTsAuxBuffer, 0, os::MEM_RELEASE);
        pTsAuxBuffer = nullptr;
    }
    UnloadLibraries();
    return 1;
}

// ---- settings ----

int CFFmpegEncoderPro::SetVideoEncodeParameters(const stVideoEncodeParameters* pParameters) {
    if (pParameters == nullptr) {
        return 0;
    }
    nVideoBitRate = pParameters->nBitRate;
    nPixelFormat = pParameters->nPixelFormat;
    fAspectX = pParameters->fAspectX;
    fAspectY = pParameters->fAspectY;
    return 1;
}

int CFFmpegEncoderPro::SetEncodePictureSize(int nWidth, int nHeight) {
    // Only the upper bounds of 720 by 576 are checked.
    if (nWidth > kMaxEncodeWidth || nHeight > kMaxEncodeHeight) {
        return 0;
    }
    nEncodeWidth = nWidth;
    nEncodeHeight = nHeight;
    return 1;
}

int CFFmpegEncoderPro::SetVideoQueues(CHcQueue<MediaFrame>* pFilled, CHcQueue<MediaFrame>* pFree) {
    // The running thread keeps the queues it was started with.
    if (pFilled == nullptr || pFree == nullptr || hThread != nullptr) {
        return 0;
    }
    pVideoFilled = pFilled;
    pVideoFree = pFree;
    return 1;
}

int CFFmpegEncoderPro::SetAudioQueues(CHcQueue<MediaFrame>* pFilled, CHcQueue<MediaFrame>* pFree) {
    // The running thread keeps the queues it was started with.
    if (pFilled == nullptr || pFree == nullptr || hThread != nullptr) {
        return 0;
    }
    pAudioFilled = pFilled;
    pAudioFree = pFree;
    return 1;
}

// The argument is ignored and the call always succeeds.
int CFFmpegEncoderPro::SetAuxTsReadPointer(std::uint32_t) {
    return 1;
}

// ---- the output file ----

int CFFmpegEncoderPro::AddStreams(Output& out) {
    const Entries& f = *m_pEntries;
    const AVOutputFormat* format = out.pContext->oformat;
    // Formats that want codec headers in the container make both encoders emit them out of band.
    const bool globalHeader = (format->flags & AVFMT_GLOBALHEADER) != 0;
    const bool pal = nStandard == kPal;
    // Any standard other than kPal gets 29.97 pictures per second (1001/30000). The frame rate
    // below is the inverse of this time base.
    const AVRational frameTime = pal ? AVRational{1, 25} : AVRational{1001, 30000};

    if (format->video_codec != AV_CODEC_ID_NONE) {
        const AVCodec* codec = f.avcodec_find_encoder(format->video_codec);
        out.pVideoStream = f.avformat_new_stream(out.pContext, nullptr);
        out.pVideoCodec = codec != nullptr ? f.avcodec_alloc_context3(codec) : nullptr;
        if (out.pVideoStream == nullptr || out.pVideoCodec == nullptr) {
            return 0;
        }
        AVCodecContext* c = out.pVideoCodec;
        c->time_base = frameTime;
        c->framerate = AVRational{frameTime.den, frameTime.num};
        // A 12-picture group at 25 per second lasts 0.48 s; 18 pictures at 29.97 per second last
        // about 0.6 s.
        c->gop_size = pal ? 12 : 18;
        c->flags |= AV_CODEC_FLAG_PASS1;
        c->width = nEncodeWidth;
        c->height = nEncodeHeight;
        c->pix_fmt = static_cast<AVPixelFormat>(nPixelFormat);
        // Constant rate: the same figure for the rate, its bounds, the
        // tolerance and the buffer; the buffer starts 3/5 full.
        c->bit_rate = nVideoBitRate;
        c->rc_max_rate = nVideoBitRate;
        c->rc_min_rate = nVideoBitRate;
        c->bit_rate_tolerance = nVideoBitRate;
        c->rc_buffer_size = nVideoBitRate;
        // Example: 6,000,000 bit/s starts the buffer at 3,600,000. The 64-bit product keeps rate
        // times 3 from overflowing int for large rates.
        c->rc_initial_buffer_occupancy = static_cast<int>(std::int64_t{nVideoBitRate} * 3 / 5);
        const AVRational sar =
            f.av_d2q(static_cast<double>(fAspectX) / fAspectY * nEncodeHeight / nEncodeWidth, 255);
        c->sample_aspect_ratio = sar;
        out.pVideoStream->sample_aspect_ratio = sar;
        // The field order matches the top_field_first flag WriteVideoFrame sets on each picture.
        c->field_order = pal ? AV_FIELD_TT : AV_FIELD_BB;
        if (c->codec_id == AV_CODEC_ID_MPEG2VIDEO) {
            c->max_b_frames = 2;
            // The scan order of interlaced pictures.
            f.av_opt_set_int(c->priv_data, "alternate_scan", 1, 0);
        } else if (c->codec_id == AV_CODEC_ID_MPEG1VIDEO) {
            c->mb_decision = 2;
        }
        if (globalHeader) {
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        // The stream gets the codec's time base before the header is written; the muxer may
        // replace it, which is why EncodeAndWrite rescales every packet.
        out.pVideoStream->time_base = c->time_base;
        if (f.avcodec_open2(c, codec, nullptr) < 0) {
            pLog->WriteLog("ffmpeg video encoder does not open");
            return 0;
        }
        if (f.avcodec_parameters_from_context(out.pVideoStream->codecpar, c) < 0) {
            return 0;
        }
        out.pPicture = f.av_frame_alloc();
        if (out.pPicture == nullptr) {
            return 0;
        }
        out.pPicture->format = c->pix_fmt;
        out.pPicture->width = c->width;
        out.pPicture->height = c->height;
        if (f.av_frame_get_buffer(out.pPicture, 0) < 0) {
            return 0;
        }
        // A 4:2:0 encoding gets a 4:2:2 work picture; ConvertPicture fills that and averages its
        // chroma into pPicture.
        if (c->pix_fmt == AV_PIX_FMT_YUV420P) {
            out.pPicture422 = f.av_frame_alloc();
            if (out.pPicture422 == nullptr) {
                return 0;
            }
            out.pPicture422->format = AV_PIX_FMT_YUV422P;
            out.pPicture422->width = c->width;
            out.pPicture422->height = c->height;
            if (f.av_frame_get_buffer(out.pPicture422, 0) < 0) {
                return 0;
            }
        }
    }

    if (format->audio_codec != AV_CODEC_ID_NONE) {
        const AVCodec* codec = f.avcodec_find_encoder(format->audio_codec);
        out.pAudioStream = f.avformat_new_stream(out.pContext, nullptr);
        out.pAudioCodec = codec != nullptr ? f.avcodec_alloc_context3(codec) : nullptr;
        if (out.pAudioStream == nullptr || out.pAudioCodec == nullptr) {
            return 0;
        }
        AVCodecContext* c = out.pAudioCodec;
        c->bit_rate = nAudioBitRate;
        c->rc_max_rate = nAudioBitRate;
        c->rc_min_rate = nAudioBitRate;
        // Audio is timed by its samples.
        c->time_base = AVRational{1, kAudioSampleRate};
        c->sample_rate = kAudioSampleRate;
        // Stereo, the default layout for two channels.
        f.av_channel_layout_default(&c->ch_layout, kAudioChannels);
        c->sample_fmt = AV_SAMPLE_FMT_S16;
        c->flags |= AV_CODEC_FLAG_PASS1;
        if (globalHeader) {
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        // Audio pts are counted in samples because of this time base.
        out.pAudioStream->time_base = c->time_base;
        if (f.avcodec_open2(c, codec, nullptr) < 0) {
            pLog->WriteLog("ffmpeg audio encoder does not open");
            return 0;
        }
        if (f.avcodec_parameters_from_context(out.pAudioStream->codecpar, c) < 0) {
            return 0;
        }
        // An encoder that accepts any frame size reports 0 or 1 here, and 2304 / 2 = 1152 pairs is
        // used instead.
        nAudioChunk = c->frame_size > 1 ? c->frame_size : 2304 / kAudioChannels;
        // Example: 1152 pairs at 4 bytes each give 4608 bytes, which is one whole packed S16
        // stereo frame.
        AudioSamples.assign(static_cast<std::size_t>(nAudioChunk) * kBytesPerPair, 0);
        out.pAudioFrame = f.av_frame_alloc();
        if (out.pAudioFrame == nullptr) {
            return 0;
        }
        out.pAudioFrame->format = c->sample_fmt;
        out.pAudioFrame->nb_samples = nAudioChunk;
        out.pAudioFrame->sample_rate = c->sample_rate;
        f.av_channel_layout_default(&out.pAudioFrame->ch_layout, kAudioChannels);
        if (f.av_frame_get_buffer(out.pAudioFrame, 0) < 0) {
            return 0;
        }
    }
    return 1;
}

int CFFmpegEncoderPro::OpenOutputFile(const std::string& strFileName) {
    // A second open while one is already open succeeds without touching the current file.
    if (bOpen) {
        return 1;
    }
    if (m_pEntries == nullptr) {
        return 0;
    }
    const Entries& f = *m_pEntries;
    nOutputMode = 2;
    m_pOutput = std::make_unique<Output>();
    Output& out = *m_pOutput;
    // The muxer is chosen by the short name "dvd" first, with the file name as a fallback hint.
    // The format's default video and audio codecs decide which streams AddStreams creates.
    const AVOutputFormat* format = f.av_guess_format("dvd", strFileName.c_str(), nullptr);
    if (format == nullptr ||
        f.avformat_alloc_output_context2(&out.pContext, format, nullptr, strFileName.c_str()) < 0 ||
        out.pContext == nullptr) {
        FreeOutput();
        return 0;
    }
    out.pPacket = f.av_packet_alloc();
    // FreeOutput also releases whatever AddStreams managed to create before failing.
    if (out.pPacket == nullptr || !AddStreams(out)) {
        FreeOutput();
        return 0;
    }
    f.av_dump_format(out.pContext, 0, strFileName.c_str(), 1);
    // Formats flagged AVFMT_NOFILE do their own I/O, so no file is opened for them.
    if ((format->flags & AVFMT_NOFILE) == 0 &&
        f.avio_open(&out.pContext->pb, strFileName.c_str(), AVIO_FLAG_WRITE) < 0) {
        pLog->WriteLog("ffmpeg output %s does not open", strFileName.c_str());
        FreeOutput();
        return 0;
    }
    if (f.avformat_write_header(out.pContext, nullptr) < 0) {
        pLog->WriteLog("ffmpeg output %s: header not written", strFileName.c_str());
        FreeOutput();
        return 0;
    }
    // Counters restart so each new file's pts begin at 0; the DTS history starts fresh in the new
    // Output.
    nFrameCount = 0;
    nAudioSamples = 0;
    nAudioLeft = 0;
    bWriteFailed = 0;
    bOpen = 1;
    return 1;
}

void CFFmpegEncoderPro::FreeOutput() {
    // The call is safe to repeat: each libav free call nulls the pointer it was given, and the
    // Output object itself is dropped at the end.
    if (m_pOutput == nullptr) {
        return;
    }
    Output& out = *m_pOutput;
    // Library objects can only be freed through the table; without it the Output is simply
    // dropped.
    if (m_pEntries != nullptr) {
        const Entries& f = *m_pEntries;
        f.av_frame_free(&out.pPicture);
        f.av_frame_free(&out.pPicture422);
        f.av_frame_free(&out.pAudioFrame);
        f.av_packet_free(&out.pPacket);
        f.avcodec_free_context(&out.pVideoCodec);
        f.avcodec_free_context(&out.pAudioCodec);
        if (out.pContext != nullptr) {
            // The file is closed only when OpenOutputFile could have opened it, that is, when the
            // format is not AVFMT_NOFILE.
            if ((out.pContext->oformat->flags & AVFMT_NOFILE) == 0) {
                f.avio_closep(&out.pContext->pb);
            }
            // Frees the streams with the context.
            f.avformat_free_context(out.pContext);
            out.pContext = nullptr;
        }
    }
    m_pOutput.reset();
}

int CFFmpegEncoderPro::CloseOutputFile() {
    // The thread is stopped first, so the drain and the trailer never run alongside it.
    if (hThread != nullptr) {
        StopEncoderThread();
    }
    if (!bOpen) {
        return 1;
    }
    // What the encoders still hold goes into the file before its end.
    if (!bWriteFailed) {
        // Draining sends a null frame, so each encoder is flushed only once. Audio is skipped
        // after a video write failure.
        if (m_pOutput->pVideoCodec != nullptr && !EncodeAndWrite(1, true)) {
            bWriteFailed = 1;
        }
        if (!bWriteFailed && m_pOutput->pAudioCodec != nullptr && !EncodeAndWrite(0, true)) {
            bWriteFailed = 1;
        }
    }
    // The trailer is written even after a write failure, and the output is then freed.
    m_pEntries->av_write_trailer(m_pOutput->pContext);
    FreeOutput();
    bOpen = 0;
    return 1;
}

// ---- the encoder thread ----

int CFFmpegEncoderPro::StartEncoderThread() {
    // One thread at a time, and only on an open output with its queues.
    if (hThread != nullptr || !bOpen || pVideoFilled == nullptr || pVideoFree == nullptr ||
        pAudioFilled == nullptr || pAudioFree == nullptr) {
        return 0;
    }
    // The flag is cleared before the thread starts, so the thread does not see a stale stop and
    // exit at once.
    bStop = 0;
    hThread = os::CreateThread(nullptr, 0, &EncoderHandlerThreadProc, this, 0, nullptr);
    if (hThread == nullptr) {
        bStop = 1;
        return 0;
    }
    return 1;
}

int CFFmpegEncoderPro::StopEncoderThread() {
    // exchange lets only the first caller past; a repeated or concurrent stop returns 0. The flag
    // stays set until the next StartEncoderThread.
    if (bStop.exchange(1) != 0 || hThread == nullptr) {
        return 0;
    }
    // After the stop the thread still encodes what is queued, so this waits in one-second slices
    // until the thread has exited.
    while (os::WaitForSingleObject(hThread, 1000) == os::WAIT_TIMEOUT) {
    }
    os::CloseHandle(hThread);
    hThread = nullptr;
    return 1;
}

int CFFmpegEncoderPro::EncoderHandler() {
    while (!bWriteFailed) {
        // The loop ends on a write failure, or once stopped with both queues empty. Before the
        // stop, a stream with an encoder is always eligible, and its writer waits for data.
        const Output& out = *m_pOutput;
        // Once stopped, what was handed over is still encoded; a stream whose
        // queue is empty has nothing more coming.
        const bool stopping = bStop != 0;
        const bool video =
            out.pVideoCodec != nullptr && (!stopping || pVideoFilled->Peek(nullptr, 0) != 0);
        const bool audio =
            out.pAudioCodec != nullptr && (!stopping || pAudioFilled->Peek(nullptr, 0) != 0);
        if (!video && !audio) {
            break;
        }
        // Each stream's time is its own frame count.
        const double audioTime = static_cast<double>(nAudioSamples) / kAudioSampleRate;
        const double videoTime =
            out.pVideoCodec != nullptr ? nFrameCount * av_q2d(out.pVideoCodec->time_base) : 0;
        // The stream that is behind goes next, with ties going to audio. Example: at video frame 3
        // in PAL, video is at 0.12 s; audio after 2304 samples is at 0.048 s, so audio is written.
        if (!video || (audio && audioTime <= videoTime)) {
            WriteAudioFrame();
        } else {
            WriteVideoFrame();
        }
    }
    return 0;
}

int CFFmpegEncoderPro::FillAudioFrame() {
    int filled = 0;
    // The loop runs until a whole encoder frame is gathered. Recorded blocks and encoder frames
    // differ in size, so one frame may span several blocks, or one block several frames.
    while (filled < nAudioChunk) {
        MediaFrame block{};
        bool present = false;
        // A block is only peeked here, so a partly used block stays at the queue's head for the
        // next frame.
        while (!(present = pAudioFilled->Peek(&block, 0) != 0) && !bStop) {
            os::Sleep(1);
        }
        if (!present) {
            break;
        }
        // nAudioLeft of 0 means the head block is fresh and holds kRecordedAudioPairs pairs.
        // Otherwise nAudioLeft is its unused tail, and the copy starts kRecordedAudioPairs - left
        // pairs in. Example: with 1000 pairs already filled and 1152 needed, at most 152 are
        // taken.
        const int left = nAudioLeft == 0 ? kRecordedAudioPairs : nAudioLeft;
        const int take = std::min(left, nAudioChunk - filled);
        if (block.pBuffer != nullptr) {
            std::memcpy(AudioSamples.data() + static_cast<std::size_t>(filled) * kBytesPerPair,
                        block.pBuffer +
                            static_cast<std::size_t>(kRecordedAudioPairs - left) * kBytesPerPair,
                        static_cast<std::size_t>(take) * kBytesPerPair);
        }
        filled += take;
        // A block goes back to the free queue only when all of its pairs are used.
        if (left - take == 0) {
            pAudioFilled->Pop();
            pAudioFree->Push(block);
            nAudioLeft = 0;
        } else {
            nAudioLeft = left - take;
        }
    }
    // A frame cut short by the stop ends in silence.
    std::fill(AudioSamples.begin() + static_cast<std::ptrdiff_t>(filled) * kBytesPerPair,
              AudioSamples.end(), 0);
    // The pair count is returned, but WriteAudioFrame encodes the whole frame whatever the count.
    return filled;
}

int CFFmpegEncoderPro::WriteAudioFrame() {
    FillAudioFrame();
    Output& out = *m_pOutput;
    // The encoder may still reference the frame's buffer; making it writable gives the copy its
    // own buffer.
    if (m_pEntries->av_frame_make_writable(out.pAudioFrame) < 0) {
        return 0;
    }
    std::memcpy(out.pAudioFrame->data[0], AudioSamples.data(), AudioSamples.size());
    // Example: the third frame of 1152 pairs gets pts 2304, counted in the 1/48000 time base.
    out.pAudioFrame->pts = nAudioSamples;
    nAudioSamples += nAudioChunk;
    if (!EncodeAndWrite(0, false)) {
        pLog->WriteLog("Error while writing audio frame");
        bWriteFailed = 1;
        return 0;
    }
    return 1;
}

const std::uint8_t* CFFmpegEncoderPro::PictureSource(const std::uint8_t* pRecorded) {
    if (nStandard == kPal || pNtscWorkBuffer == nullptr) {
        return pRecorded;
    }
    // 525-line pictures go one line lower: line n to line n + 1.
    const std::size_t pitch = static_cast<std::size_t>(nEncodeWidth) * 2;
    const std::size_t lineBytes = static_cast<std::size_t>(nEncodeWidth / 8) * 16;
    for (int n = 0; n + 1 < nEncodeHeight; ++n) {
        // The last recorded line has no line below it and is dropped, so the result still has
        // nEncodeHeight lines.
        std::memcpy(pNtscWorkBuffer + (n + 1) * pitch, pRecorded + n * pitch, lineBytes);
    }
    return pNtscWorkBuffer;
}

void CFFmpegEncoderPro::ConvertPicture(const std::uint8_t* pSource) {
    Output& out = *m_pOutput;
    AVFrame* picture = out.pPicture;
    // Without a work picture, each row's chroma goes straight into the encoded picture's planes,
    // one chroma line per picture line.
    AVFrame* chroma = out.pPicture422 != nullptr ? out.pPicture422 : picture;
    const int width = nEncodeWidth;
    const int height = nEncodeHeight;
    const int pairs = width / 2;
    for (int y = 0; y < height; ++y) {
        // Each source pair of pixels is 4 bytes in the order Y, U, Y, V; the loop below splits
        // them into the planes.
        const std::uint8_t* s = pSource + static_cast<std::size_t>(y) * width * 2;
        std::uint8_t* luma =
            picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0];
        std::uint8_t* u = chroma->data[1] + static_cast<std::ptrdiff_t>(y) * chroma->linesize[1];
        std::uint8_t* v = chroma->data[2] + static_cast<std::ptrdiff_t>(y) * chroma->linesize[2];
        for (int i = 0; i < pairs; ++i) {
            luma[2 * i] = s[4 * i];
            u[i] = s[4 * i + 1];
            luma[2 * i + 1] = s[4 * i + 2];
            v[i] = s[4 * i + 3];
        }
    }
    if (out.pPicture422 == nullptr) {
        return;
    }
    // 4:2:0: each chroma line the truncated mean of two 4:2:2 lines.
    for (int plane = 1; plane <= 2; ++plane) {
        for (int k = 0; k < height / 2; ++k) {
            const std::uint8_t* a =
                chroma->data[plane] + static_cast<std::ptrdiff_t>(2 * k) * chroma->linesize[plane];
            const std::uint8_t* b = a + chroma->linesize[plane];
            std::uint8_t* d =
                picture->data[plane] + static_cast<std::ptrdiff_t>(k) * picture->linesize[plane];
            for (int i = 0; i < pairs; ++i) {
                // Example: 100 and 103 average to 101, because the shift drops the half.
                d[i] = static_cast<std::uint8_t>((a[i] + b[i]) >> 1);
            }
        }
    }
}

int CFFmpegEncoderPro::WriteVideoFrame() {
    MediaFrame recorded{};
    // On a stop with no picture queued, nothing is popped or counted.
    while (pVideoFilled->Peek(&recorded, 0) == 0) {
        if (bStop) {
            return 0;
        }
        os::Sleep(1);
    }
    Output& out = *m_pOutput;
    // The encoder may still hold the last picture (reordering): a fresh
    // buffer then.
    const bool writable = m_pEntries->av_frame_make_writable(out.pPicture) >= 0;
    if (writable && recorded.pBuffer != nullptr) {
        ConvertPicture(PictureSource(recorded.pBuffer));
    }
    // The recorded buffer goes back before the encoder runs.
    pVideoFilled->Pop();
    pVideoFree->Push(recorded);
    int result = 1;
    if (writable) {
        out.pPicture->pts = nFrameCount;
        out.pPicture->interlaced_frame = 1;
        // This matches the field order set on the codec in AddStreams.
        out.pPicture->top_field_first = nStandard == kPal ? 1 : 0;
        if (!EncodeAndWrite(1, false)) {
            pLog->WriteLog("Error while writing video frame");
            bWriteFailed = 1;
            result = 0;
        }
    }
    // The count advances even for a skipped picture, so video time keeps pace with the recorded
    // pictures.
    ++nFrameCount;
    return result;
}

int CFFmpegEncoderPro::EncodeAndWrite(int bVideo, bool bDrain) {
    const Entries& f = *m_pEntries;
    Output& out = *m_pOutput;
    AVCodecContext* codec = bVideo ? out.pVideoCodec : out.pAudioCodec;
    AVStream* stream = bVideo ? out.pVideoStream : out.pAudioStream;
    // A null frame puts the encoder into drain mode; receive then yields its held packets until it
    // reports the end.
    AVFrame* frame = bDrain ? nullptr : (bVideo ? out.pPicture : out.pAudioFrame);
    if (f.avcodec_send_frame(codec, frame) < 0) {
        return 1; // the encoder refused the frame: nothing to write
    }
    std::int64_t& lastDts = bVideo ? out.lastVideoDts : out.lastAudioDts;
    const std::int64_t step = bVideo ? kVideoDtsStep : kAudioDtsStep;
    for (;;) {
        // One sent frame can yield zero or more packets. With B-frames, for example, the first
        // pictures may yield none.
        const int received = f.avcodec_receive_packet(codec, out.pPacket);
        if (received < 0) {
            return 1; // wants more input, or drained
        }
        out.pPacket->stream_index = stream->index;
        // Packets leave the encoder in its time base and are rescaled to the stream's, the units
        // that the step constants are counted in.
        f.av_packet_rescale_ts(out.pPacket, codec->time_base, stream->time_base);
        // A gap only produces a debug message; the packet is still written.
        if (lastDts != AV_NOPTS_VALUE && out.pPacket->dts - lastDts != step) {
            os::OutputDebugStringA(bVideo ? "\n video pts loss!!!" : "\n audio pts loss!!!");
        }
        lastDts = out.pPacket->dts;
        // The write takes the packet's data, which leaves the same packet free for the next
        // receive.
        if (f.av_interleaved_write_frame(out.pContext, out.pPacket) < 0) {
            return 0;
        }
    }
}
