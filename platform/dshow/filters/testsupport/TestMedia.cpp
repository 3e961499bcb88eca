/*
 * Builds ffmpeg command lines for each Media clip, writes the few files ffmpeg cannot make itself
 * byte by byte, and runs ffmpeg as a child process. Make picks a clip's path and arguments;
 * Produce skips a clip already in the store, or else has ffmpeg write it under a per-process name
 * and renames it into place. The process-wide StoreLock keeps threads of one program from making
 * clips at once. Shared does the same under a name that carries a digest of its arguments, and the
 * Reference methods decode a file into the object's temporary folder and read the raw result back.
 */
#include "TestMedia.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dstest {
namespace {

namespace fs = std::filesystem;

// 25 pictures a second for one second gives the kFrames pictures of every clip.
std::vector<std::string> VideoIn(int width = kWidth, int height = kHeight) {
    return {"-f", "lavfi", "-i",
            "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                ":rate=25:duration=1"};
}

// One second of tone; the rate and frequency change only for RealAudio 1.0 (8000) and the second
// Vob track (880).
std::vector<std::string> ToneIn(int rate = 48000, int frequency = 440) {
    return {"-f", "lavfi", "-i",
            "sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(rate) +
                ":duration=1"};
}

// Stereo 48 kHz: the 440 Hz tone at half scale for the first 100 ms of every 200 ms, silence
// between.
std::vector<std::string> ToneBurstsIn() {
    const std::string burst = "if(lt(mod(t,0.2),0.1),0.5*sin(2*PI*440*t),0)";
    return {"-f", "lavfi", "-i", "aevalsrc=exprs='" + burst + "|" + burst + "':s=48000:d=1"};
}

// Concatenates argument lists in the order given, since ffmpeg reads its options by position.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Big-endian 16 bits: 0x1234 gives 0x12 then 0x34; any higher bits are dropped.
void Put16(std::vector<std::uint8_t>& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

// Little-endian, as RIFF sizes are: 0x00000930 gives 0x30, 0x09, 0, 0.
void PutLe32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// A program stream holding two DVD subpicture units (stream 0x20): a 16 x 4 block at (8, 8)
// shown at 0.2 s and again at 0.6 s, each for 32 x 1024 / 90000 s.
std::vector<std::uint8_t> SubpictureStream() {
    std::vector<std::uint8_t> spu;
    const std::vector<std::uint8_t> fields = {0, 1, 0, 1, 0, 1, 0, 1}; // lines filled with colour 1
    const std::vector<std::uint8_t> show = {0,    0,    0,    36,   0x01, 0x03, 0x0F, 0x10,
                                            0x04, 0xFF, 0xF0, 0x05, 0x00, 0x80, 0x17, 0x00,
                                            0x80, 0x0B, 0x06, 0,    4,    0,    8,    0xFF};
    const std::vector<std::uint8_t> hide = {0, 0x20, 0, 36, 0x02, 0xFF};
    // The unit starts with its total size, 4 + 8 + 24 + 6 = 42 bytes, then the offset of its
    // control bytes, 4 + 8 = 12, where show begins.
    Put16(spu, static_cast<unsigned>(4 + fields.size() + show.size() + hide.size()));
    Put16(spu, 12);
    spu.insert(spu.end(), fields.begin(), fields.end());
    spu.insert(spu.end(), show.begin(), show.end());
    spu.insert(spu.end(), hide.begin(), hide.end());

    std::vector<std::uint8_t> out;
    // PTS values in 90 kHz ticks: 18000 / 90000 = 0.2 s and 54000 / 90000 = 0.6 s; each unit gets
    // a pack of its own.
    for (std::int64_t pts : {18000, 54000}) {
        // The clock reference runs 1000 ticks ahead of the PTS and is spread over the pack
        // header's bytes between marker bits.
        std::int64_t scr = pts - 1000;
        const std::uint8_t pack[] = {
            0x00,
            0x00,
            0x01,
            0xBA,
            static_cast<std::uint8_t>(0x44 | (((scr >> 30) & 7) << 3) | ((scr >> 28) & 3)),
            static_cast<std::uint8_t>(scr >> 20),
            static_cast<std::uint8_t>((((scr >> 15) & 0x1F) << 3) | 4 | ((scr >> 13) & 3)),
            static_cast<std::uint8_t>(scr >> 5),
            static_cast<std::uint8_t>(((scr & 0x1F) << 3) | 4),
            0x01,
            0x01,
            0x89,
            0xC3,
            0xF8};
        out.insert(out.end(), std::begin(pack), std::end(pack));
        // The PES header carries the 33-bit PTS over its five header bytes between marker bits;
        // the byte after them, 0x20, is the substream number the comment above names.
        std::vector<std::uint8_t> payload = {
            0x81,
            0x80,
            5,
            static_cast<std::uint8_t>(0x21 | (((pts >> 30) & 7) << 1)),
            static_cast<std::uint8_t>(pts >> 22),
            static_cast<std::uint8_t>((((pts >> 15) & 0x7F) << 1) | 1),
            static_cast<std::uint8_t>(pts >> 7),
            static_cast<std::uint8_t>(((pts & 0x7F) << 1) | 1),
            0x20};
        payload.insert(payload.end(), spu.begin(), spu.end());
        // Private stream 1 (0xBD) with the payload's length as its 16-bit PES length; 00 00 01 B9
        // after both units ends the program stream.
        out.insert(out.end(), {0x00, 0x00, 0x01, 0xBD});
        Put16(out, static_cast<unsigned>(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
    }
    out.insert(out.end(), {0x00, 0x00, 0x01, 0xB9});
    return out;
}

// Wraps the 2324-byte packs of a VCD-muxed system stream into the raw sectors of a VideoCD file.
bool WrapCdxa(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::vector<std::uint8_t> mpeg((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    if (mpeg.empty()) {
        return false;
    }
    constexpr std::size_t kPayload = 2324;
    // Rounds up: a 5000-byte stream takes 3 sectors, the last holding 352 bytes.
    const std::size_t sectors = (mpeg.size() + kPayload - 1) / kPayload;
    std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F'};
    // The RIFF size counts everything after itself: "CDXA" (4), "fmt " with its size (8), the 16
    // format bytes, "data" with its size (8), and the sectors.
    PutLe32(file, static_cast<std::uint32_t>(4 + 8 + 16 + 8 + sectors * 2352));
    file.insert(file.end(), {'C', 'D', 'X', 'A', 'f', 'm', 't', ' '});
    PutLe32(file, 16);
    file.insert(file.end(), 16, 0);
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    PutLe32(file, static_cast<std::uint32_t>(sectors * 2352));
    // Each 2352-byte sector is 12 sync bytes, a 4-byte header whose third byte counts s modulo 75,
    // 8 subheader bytes, 2324 payload bytes and 4 zero bytes: 12 + 4 + 8 + 2324 + 4 = 2352.
    for (std::size_t s = 0; s < sectors; ++s) {
        const std::uint8_t sync[12] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        file.insert(file.end(), std::begin(sync), std::end(sync));
        file.insert(file.end(), {0x00, 0x02, static_cast<std::uint8_t>(s % 75), 0x02});
        const std::uint8_t sub[8] = {1, 1, 0x62, 0x0F, 1, 1, 0x62, 0x0F}; // form 2, real time
        file.insert(file.end(), std::begin(sub), std::end(sub));
        std::size_t at = s * kPayload;
        std::size_t n = std::min(kPayload, mpeg.size() - at);
        file.insert(file.end(), mpeg.begin() + static_cast<std::ptrdiff_t>(at),
                    mpeg.begin() + static_cast<std::ptrdiff_t>(at + n));
        // Zero-fills the unused tail of the last sector's payload plus the 4 closing bytes; with
        // the 352-byte tail above that is 1972 + 4.
        file.insert(file.end(), kPayload - n + 4, 0);
    }
    std::ofstream out(to, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    // False when the output could not be opened or written; an unreadable or empty input already
    // returned false above.
    return static_cast<bool>(out);
}

// A missing or unreadable file gives an empty vector.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// One mutex for the whole process, shared by every TestMedia and made on first use; it does not
// reach other processes, which the rename in Produce handles.
std::mutex& TestMedia::StoreLock() {
    static std::mutex lock;
    return lock;
}

// dir_ reads temp_'s path, which works because temp_ is declared, and so constructed, before dir_.
// A failure to create the store is ignored here and shows later when ffmpeg cannot write there.
TestMedia::TestMedia() : store_(DSTEST_MEDIA_DIR), temp_("dshow-media"), dir_(temp_.path()) {
    std::error_code ec;
    fs::create_directories(store_, ec);
}

TestMedia::~TestMedia() = default;

bool TestMedia::RunFfmpeg(const std::vector<std::string>& args) {
    // An empty dir_ means no temporary folder was made, so there is nowhere for the log.
    if (dir_.empty()) {
        lastError_ = "no temporary folder";
        return false;
    }
    std::vector<std::string> all = {"ffmpeg",    "-nostdin", "-hide_banner",
                                    "-loglevel", "error",    "-y"};
    all.insert(all.end(), args.begin(), args.end());
    // argv points into the strings of all, which must stay alive until the spawn; the closing null
    // is the end marker a spawned program's argument list needs.
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Each run gets its own log, numbered by runs_, so successive runs of one object never share a
    // file.
    std::string log = Path("ffmpeg-" + std::to_string(++runs_) + ".log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input and output go to /dev/null; only the error stream, where -loglevel error
    // sends messages, is kept in the log.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawnp searches PATH for ffmpeg and returns an error number instead of setting errno.
    int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        lastError_ = std::string("cannot start ffmpeg: ") + std::strerror(rc);
        return false;
    }
    int status = 0;
    // Retries when a signal interrupts the wait, so status holds the child's real end.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The log is read and removed before the status is checked, so a failed run's message lands in
    // lastError_ and no log is left behind either way.
    auto text = ReadAll(log);
    std::error_code ec;
    fs::remove(log, ec);
    // A child ended by a signal counts as a failure, as a non-zero exit does.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        lastError_ = "ffmpeg failed: " + std::string(text.begin(), text.end());
        return false;
    }
    return true;
}

std::string TestMedia::Store(const std::string& name) const {
    return ClipPath(name);
}

// The extension stays last: ffmpeg may choose the container by it.
std::string TestMedia::Temporary(const std::string& path) const {
    // "clip.vob" in process 1234 becomes "clip.part-1234.vob" in the same folder, so the rename in
    // Publish stays within one file system.
    const fs::path p(path);
    return (p.parent_path() /
            (p.stem().string() + ".part-" + std::to_string(::getpid()) + p.extension().string()))
        .string();
}

bool TestMedia::Publish(const std::string& part, const std::string& path) {
    std::error_code ec;
    // rename replaces any existing target in one step, so a reader sees no file or the whole one;
    // on failure the part is removed so it does not linger in the store.
    fs::rename(part, path, ec);
    if (ec) {
        fs::remove(part, ec);
        return false;
    }
    return true;
}

bool TestMedia::Produce(const std::string& path, const std::vector<std::string>& args) {
    // An existing file is never remade or checked; making clips afresh for a new build relies on
    // MakeMedia removing the whole store first.
    if (fs::exists(path)) {
        return true;
    }
    // Written under a name of this process and renamed into place, so that processes making
    // the same clip at once never read a half-written one.
    const std::string part = Temporary(path);
    // The output path goes last, after every option.
    if (!RunFfmpeg(Join({args, {part}}))) {
        std::error_code ec;
        fs::remove(part, ec);
        return false;
    }
    if (!Publish(part, path)) {
        lastError_ = "cannot move " + part + " into place";
        return false;
    }
    return true;
}

bool TestMedia::MakeAll() {
    // Walks the enumerators from 0 to kLastMedia, so every Media must lie in that unbroken range.
    for (int m = 0; m <= static_cast<int>(kLastMedia); ++m) {
        if (Make(static_cast<Media>(m)).empty()) {
            return false;
        }
    }
    return true;
}

std::string TestMedia::Make(Media media) {
    // Held for the whole call, including the nested Produce calls for companions and
    // intermediates; Produce itself takes no lock, so nothing locks twice.
    std::lock_guard<std::mutex> guard(StoreLock());
    // Appended to every run so that repeated builds write identical bytes; the cases that return
    // early add it to their own runs.
    const std::vector<std::string> exact = {"-fflags",  "+bitexact", "-flags:v", "+bitexact",
                                            "-flags:a", "+bitexact", "-threads", "1"};
    // The libx264 settings the H.264 cases share: one thread, 4:2:0 pictures and a picture group
    // of 10.
    const std::vector<std::string> x264 = {"-c:v",     "libx264", "-threads", "1",
                                           "-pix_fmt", "yuv420p", "-g",       "10"};
    std::string path;
    std::vector<std::string> args;
    switch (media) {
    case Media::Vob:
    case Media::VobSubpicture: {
        bool sub = media == Media::VobSubpicture;
        path = Store(sub ? "subpicture.vob" : "clip.vob");
        // Input 0 is the picture, 1 the 440 Hz tone, 2 an 880 Hz tone, and 3, for the subpicture
        // clip, the hand-made program stream; the maps keep them in that order.
        args = Join({VideoIn(), ToneIn(), ToneIn(48000, 880)});
        if (sub) {
            // The subpicture stream is this run's own input, beside its other files.
            std::string spu = Path("spu.mpg");
            auto bytes = SubpictureStream();
            std::ofstream(spu, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            args = Join({args, {"-f", "mpeg", "-i", spu}});
        }
        // The first audio stream becomes stereo MP2 and the second 5.1 AC-3; the subpicture stream
        // is copied, its bytes being made already.
        args = Join({args,
                     {"-map", "0", "-map", "1", "-map", "2"},
                     sub ? std::vector<std::string>{"-map", "3", "-c:s", "copy"}
                         : std::vector<std::string>{},
                     {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-c:a:0", "mp2", "-ac:a:0", "2",
                      "-c:a:1", "ac3", "-ac:a:1", "6", "-f", "vob"}});
        break;
    }
    case Media::Mpeg2Program422:
        path = Store("clip422.mpg");
        args = Join({VideoIn(),
                     ToneIn(),
                     {"-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-c:a", "mp2", "-f", "vob"}});
        break;
    case Media::MpegSystem:
        path = Store("clip.mpg");
        args = Join(
            {VideoIn(), ToneIn(), {"-c:v", "mpeg1video", "-g", "10", "-c:a", "mp2", "-f", "mpeg"}});
        break;
    case Media::VideoCd: {
        path = Store("clip.dat");
        std::string raw = Store("vcd.mpg");
        // Checked first so an existing file returns without a run of ffmpeg; the intermediate
        // vcd.mpg stays in the store.
        if (fs::exists(path)) {
            return path;
        }
        if (!Produce(raw, Join({VideoIn(),
                                ToneIn(),
                                {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "vcd"},
                                exact}))) {
            return {};
        }
        const std::string part = Temporary(path);
        // Written under a per-process name and renamed, as Produce does for ffmpeg's own output.
        if (!WrapCdxa(raw, part) || !Publish(part, path)) {
            lastError_ = "cannot write the VideoCD file";
            return {};
        }
        return path;
    }
    case Media::MpegVideo:
        path = Store("clip.mpv");
        // The companion clip.mpa is made first, into the store; the main clip follows in the
        // common Produce after the switch.
        if (!Produce(Store("clip.mpa"), Join({ToneIn(), {"-c:a", "mp2", "-f", "mp2"}, exact}))) {
            return {};
        }
        args = Join({VideoIn(), {"-c:v", "mpeg1video", "-g", "10", "-f", "mpeg1video"}});
        break;
    case Media::Mpeg2Video:
        path = Store("clip.m2v");
        // The companion clip.wav uses exactly the arguments of Media::Wav, so whichever case runs
        // first makes the one file both use.
        if (!Produce(Store("clip.wav"),
                     Join({ToneIn(), {"-c:a", "pcm_s16le", "-ac", "2", "-f", "wav"}, exact}))) {
            return {};
        }
        args = Join({VideoIn(), {"-c:v", "mpeg2video", "-f", "mpeg2video"}});
        break;
    case Media::TsH264:
        path = Store("h264.ts");
        args = Join({VideoIn(), ToneIn(), x264, {"-c:a", "mp2", "-f", "mpegts"}});
        break;
    case Media::TsMpeg2:
        path = Store("mpeg2.ts");
        args = Join({VideoIn(),
                     ToneIn(),
                     {"-c:v", "mpeg2video", "-g", "10", "-c:a", "mp2", "-f", "mpegts"}});
        break;
    case Media::Avi:
        path = Store("clip.avi");
        args = Join(
            {VideoIn(),
             ToneIn(),
             {"-g", "10", "-c:v", "mpeg4", "-vtag", "XVID", "-c:a", "pcm_s16le", "-f", "avi"}});
        break;
    case Media::DvAvi:
        path = Store("dv.avi");
        args = Join({VideoIn(720, 576),
                     ToneIn(),
                     {"-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ac", "2",
                      "-f", "avi"}});
        break;
    case Media::Mp4:
        path = Store("clip.mp4");
        args = Join({VideoIn(), ToneIn(), x264, {"-c:a", "aac", "-ac", "2", "-f", "mp4"}});
        break;
    case Media::Mkv:
        path = Store("clip.mkv");
        args = Join({VideoIn(), ToneIn(), x264, {"-c:a", "aac", "-f", "matroska"}});
        break;
    case Media::MkvMpeg2:
        path = Store("mpeg2.mkv");
        args = Join({VideoIn(), ToneIn(), {"-c:v", "mpeg2video", "-c:a", "ac3", "-f", "matroska"}});
        break;
    case Media::Flv:
        path = Store("clip.flv");
        args =
            Join({VideoIn(),
                  ToneIn(),
                  {"-g", "10", "-c:v", "flv1", "-c:a", "libmp3lame", "-ar", "44100", "-f", "flv"}});
        break;
    case Media::Wmv:
        path = Store("clip.wmv");
        args =
            Join({VideoIn(), ToneIn(), {"-g", "10", "-c:v", "wmv2", "-c:a", "wmav2", "-f", "asf"}});
        break;
    case Media::Asf:
        path = Store("clip.asf");
        args = Join({VideoIn(),
                     ToneIn(),
                     {"-g", "10", "-c:v", "mpeg4", "-vtag", "MP4S", "-c:a", "wmav2", "-f", "asf"}});
        break;
    case Media::Rm10:
    case Media::Rm20:
        // RealAudio 1.0 gets an 8 kHz mono tone.
        path = Store(media == Media::Rm10 ? "rv10.rm" : "rv20.rm");
        args = Join({VideoIn(),
                     ToneIn(8000),
                     {"-c:v", media == Media::Rm10 ? "rv10" : "rv20", "-c:a", "real_144", "-ac",
                      "1", "-f", "rm"}});
        break;
    case Media::Mxf:
        path = Store("clip.mxf");
        args =
            Join({VideoIn(), ToneIn(), {"-c:v", "mpeg2video", "-c:a", "pcm_s16le", "-f", "mxf"}});
        break;
    case Media::Mp3:
        path = Store("clip.mp3");
        args = Join({ToneIn(), {"-c:a", "libmp3lame", "-f", "mp3"}});
        break;
    case Media::Wav:
        path = Store("clip.wav");
        args = Join({ToneIn(), {"-c:a", "pcm_s16le", "-ac", "2", "-f", "wav"}});
        break;
    case Media::Wma:
        path = Store("clip.wma");
        args = Join({ToneIn(), {"-c:a", "wmav2", "-f", "asf"}});
        break;
    case Media::AacWav:
        path = Store("clip_aac.wav");
        args = Join({ToneIn(), {"-c:a", "aac", "-f", "wav"}});
        break;
    case Media::AviMp3:
        path = Store("mp3.avi");
        args = Join(
            {VideoIn(),
             ToneIn(),
             {"-g", "10", "-c:v", "mpeg4", "-vtag", "XVID", "-c:a", "libmp3lame", "-f", "avi"}});
        break;
    case Media::WebmVp8:
        path = Store("vp8.webm");
        args = Join({VideoIn(),
                     ToneIn(),
                     {"-c:v", "libvpx", "-pix_fmt", "yuv420p", "-g", "10", "-deadline", "realtime",
                      "-cpu-used", "8", "-c:a", "libvorbis", "-f", "webm"}});
        break;
    case Media::MkvVp9:
        path = Store("vp9.mkv");
        args = Join({VideoIn(),
                     ToneIn(),
                     {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-g", "10", "-deadline",
                      "realtime", "-cpu-used", "8", "-c:a", "libopus", "-f", "matroska"}});
        break;
    case Media::MkvAv1:
        path = Store("av1.mkv");
        args = Join({VideoIn(),
                     ToneIn(),
                     {"-c:v", "libaom-av1", "-pix_fmt", "yuv420p", "-g", "10", "-cpu-used", "8",
                      "-usage", "realtime", "-c:a", "libopus", "-f", "matroska"}});
        break;
    case Media::RmAc3:
        // The tone in bursts, so that where the sound stands after a seek can be heard.
        path = Store("ac3_bursts.rm");
        args = Join({VideoIn(), ToneBurstsIn(), {"-c:v", "rv20", "-c:a", "ac3", "-f", "rm"}});
        break;
    case Media::RmAac:
        path = Store("aac.rm");
        args = Join({VideoIn(), ToneIn(), {"-c:v", "rv20", "-c:a", "aac", "-ac", "2", "-f", "rm"}});
        break;
    case Media::RmHeAac: {
        // The same stream under HE-AAC's tag: the tag is the only place the file says which.
        path = Store("heaac.rm");
        if (fs::exists(path)) {
            return path;
        }
        // aac.rm is made with the same arguments as Media::RmAac, so both cases share one file.
        const std::string from = Store("aac.rm");
        if (!Produce(from, Join({VideoIn(),
                                 ToneIn(),
                                 {"-c:v", "rv20", "-c:a", "aac", "-ac", "2", "-f", "rm"},
                                 exact}))) {
            return {};
        }
        auto bytes = ReadAll(from);
        const std::string tag = "raac";
        // Only the first occurrence of the tag is rewritten; four bytes for four keeps every size
        // and offset in the file unchanged.
        auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
        if (at == bytes.end()) {
            lastError_ = "no AAC tag in " + from;
            return {};
        }
        std::copy_n("racp", 4, at);
        const std::string part = Temporary(path);
        std::ofstream(part, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        if (!Publish(part, path)) {
            lastError_ = "cannot write the HE-AAC RealMedia file";
            return {};
        }
        return path;
    }
    case Media::Ac3:
        path = Store("clip.ac3");
        args = Join({ToneIn(), {"-c:a", "ac3", "-ac", "6", "-f", "ac3"}});
        break;
    }
    // The common end of every case that breaks out of the switch.
    if (!Produce(path, Join({args, exact}))) {
        return {};
    }
    return path;
}

std::string TestMedia::Shared(const std::string& name, const std::vector<std::string>& args) {
    // FNV-1a over the arguments, each ended by a zero byte: the same in every program of a build.
    std::uint64_t digest = 14695981039346656037ull;
    for (const std::string& a : args) {
        for (const char c : a) {
            digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        digest *= 1099511628211ull;
    }
    char hex[17];
    // 16 hex digits and the terminating null fill hex exactly.
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(digest));
    const fs::path named(name);
    // "clip.mkv" becomes "clip-" plus 16 hex digits plus ".mkv", keeping the extension last for
    // ffmpeg.
    const std::string stem = named.stem().string() + "-" + hex;
    const std::string extension = named.extension().string();
    const std::string path = Store(stem + extension);
    // The digest and the path need no lock; only checking for and making the file are serialised.
    std::lock_guard<std::mutex> guard(StoreLock());
    return Produce(path, args) ? path : std::string();
}

std::vector<std::uint8_t> TestMedia::ReferencePicture(const std::string& path, int index) {
    // One index through ReferencePictures; an empty result stays empty.
    auto pictures = ReferencePictures(path, {index});
    return pictures.empty() ? std::vector<std::uint8_t>{} : pictures[0];
}

std::vector<std::vector<std::uint8_t>>
TestMedia::ReferencePictures(const std::string& path, const std::vector<int>& indexes) {
    if (indexes.empty()) {
        return {};
    }
    // For indexes 3 and 7 this builds "select=eq(n\,3)+eq(n\,7)": the backslash keeps the comma
    // from ending the filter in ffmpeg's filter syntax, and "+" joins the tests as "or".
    std::string select = "select=";
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        select += (i ? "+" : "") + std::string("eq(n\\,") + std::to_string(indexes[i]) + ")";
    }
    // Named by runs_ before RunFfmpeg increments it for its log; the file is removed after
    // reading, so a later reuse of the number does no harm.
    std::string out = Path("reference-" + std::to_string(runs_) + ".yuv");
    // -vsync passthrough keeps the selected pictures from being duplicated or dropped to fill
    // time, and -frames:v stops after as many as were asked for.
    if (!RunFfmpeg({"-threads", "1", "-i", path, "-threads", "1", "-map", "0:v:0", "-vf", select,
                    "-vsync", "passthrough", "-frames:v", std::to_string(indexes.size()),
                    "-pix_fmt", "yuyv422", "-f", "rawvideo", out})) {
        return {};
    }
    auto bytes = ReadAll(out);
    std::error_code ec;
    fs::remove(out, ec);
    // All pictures have one size, so the bytes split evenly: at 176 x 144 in packed 4:2:2, two
    // bytes a pixel, each picture is 50688 bytes and two are 101376.
    if (bytes.empty() || bytes.size() % indexes.size() != 0) {
        return {};
    }
    const std::size_t each = bytes.size() / indexes.size();
    std::vector<std::vector<std::uint8_t>> pictures;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        pictures.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i * each),
                              bytes.begin() + static_cast<std::ptrdiff_t>((i + 1) * each));
    }
    return pictures;
}

std::vector<std::int16_t> TestMedia::ReferenceAudio(const std::string& path, int channels) {
    std::string out = Path("reference-" + std::to_string(runs_) + ".pcm");
    if (!RunFfmpeg({"-threads", "1", "-i", path, "-threads", "1", "-map", "0:a:0", "-ac",
                    std::to_string(channels), "-f", "s16le", "-c:a", "pcm_s16le", out})) {
        return {};
    }
    auto bytes = ReadAll(out);
    std::error_code ec;
    fs::remove(out, ec);
    // Two bytes a sample, so an odd trailing byte is dropped; the bytes are copied as they stand
    // into the int16_t values.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

} // namespace dstest
