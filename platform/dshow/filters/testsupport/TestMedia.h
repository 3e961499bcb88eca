// Small, deterministic media files for tests, made with the ffmpeg program. The clips are made
// once per build into a folder of the build tree (the CTest fixture "dshow_media" runs
// dshow_make_media first; a clip missing there is made on first use), and only read by the
// tests; what a test writes of its own goes to a temporary folder removed with the object.
#pragma once

#include "os_testing/os_testing.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace dstest {

// Every clip lasts kFrames pictures of kWidth x kHeight at 25 per second (DV: 720 x 576), with
// a 440 Hz tone at 48 kHz (RealMedia with RealAudio 1.0: 8 kHz); the picture shows a frame
// counter.
inline constexpr int kFrames = 25;
inline constexpr int kWidth = 176;
inline constexpr int kHeight = 144;
inline constexpr std::int64_t kFrameTime = 400000; // 100 ns

enum class Media {
    Vob,             // MPEG-2 program stream: video, MPEG audio stereo (0xC0), AC-3 5.1 (0x80)
    VobSubpicture,   // as Vob, plus a DVD subpicture stream (0x20) shown at 0.2 s and 0.6 s
    Mpeg2Program422, // MPEG-2 program stream with 4:2:2 video and MPEG audio
    MpegSystem,      // MPEG-1 system stream: MPEG-1 video, MPEG audio
    VideoCd,         // the same as VideoCD sectors in a RIFF "CDXA" file
    MpegVideo,       // MPEG-1 video elementary stream "clip.mpv" with companion "clip.mpa"
    Mpeg2Video,      // MPEG-2 video elementary stream "clip.m2v" with companion "clip.wav"
    TsH264,          // transport stream, H.264 video, MPEG audio
    TsMpeg2,         // transport stream, MPEG-2 video, MPEG audio
    Avi,             // AVI: MPEG-4 part 2 ("XVID"), 16-bit PCM
    DvAvi,           // AVI: DV ("dvsd") 720 x 576, 16-bit PCM
    Mp4,             // MP4: H.264 ("avc1"), AAC
    Mkv,             // Matroska: H.264, AAC
    MkvMpeg2,        // Matroska: MPEG-2 video, AC-3
    Flv,             // FLV: Sorenson H.263, MP3
    Wmv,             // ASF: "WMV2", Windows Media audio 2
    Asf,             // ASF: "MP4S"-family MPEG-4 part 2, Windows Media audio 2
    Rm10,            // RealMedia: "RV10", RealAudio 1.0 (14.4)
    Rm20,            // RealMedia: "RV20", RealAudio 1.0 (14.4)
    Mxf,             // MXF: MPEG-2 video, 16-bit PCM
    Mp3,             // MP3 audio
    Wav,             // 16-bit PCM WAVE, stereo
    Ac3,             // AC-3 elementary stream, 5.1
    Wma,             // ASF with Windows Media audio 2 only
    AacWav,          // WAVE holding AAC (format tag 0x00FF)
    AviMp3,          // AVI: MPEG-4 part 2 ("XVID"), MP3 (its priming shifts the pictures)
    WebmVp8,         // WebM: VP8, Vorbis
    MkvVp9,          // Matroska: VP9, Opus
    MkvAv1,          // Matroska: AV1, Opus
    RmAc3,           // RealMedia: "RV20", AC-3 stereo ("dnet"), the tone in bursts (100 ms of 200)
    RmAac,           // RealMedia: "RV20", AAC stereo ("raac")
    RmHeAac,         // RmAac with its tag rewritten to HE-AAC's ("racp"): ffmpeg encodes no HE-AAC
};
inline constexpr Media kLastMedia = Media::RmHeAac;

class TestMedia {
public:
    TestMedia();
    ~TestMedia();
    TestMedia(const TestMedia&) = delete;
    TestMedia& operator=(const TestMedia&) = delete;

    // The test's own temporary folder.
    const std::string& dir() const { return dir_; }
    // The clip's path in the build's clip folder, made when it is not there yet; empty when
    // ffmpeg failed (the reason is in lastError()). Tests only read the clips.
    std::string Make(Media media);
    // The path of a file in the build's clip folder (a clip or a file a clip was made from).
    std::string ClipPath(const std::string& name) const { return store_ + "/" + name; }
    // A file ffmpeg makes from `args` (its inputs and output options, the output path left out)
    // in the build's clip folder, under `name` with a digest of `args` before its extension: made
    // once per build however many tests and programs ask for the same file, where a file of a
    // test's own would be made again by each test. Empty when ffmpeg failed (the reason is in
    // lastError()). Tests only read it.
    std::string Shared(const std::string& name, const std::vector<std::string>& args);
    // Makes every clip; false at the first that fails.
    bool MakeAll();
    // A path in the folder for a file of the test's own.
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& lastError() const { return lastError_; }

    // FFmpeg's own decode of picture `index` (counted from the first) of the first video stream,
    // as packed 4:2:2 at the stream's size; empty on failure.
    std::vector<std::uint8_t> ReferencePicture(const std::string& path, int index);
    // The same for several pictures at once (one run of ffmpeg), in the order of `indexes`
    // (ascending, distinct); empty on failure.
    std::vector<std::vector<std::uint8_t>> ReferencePictures(const std::string& path,
                                                             const std::vector<int>& indexes);
    // FFmpeg's own decode of the first audio stream as interleaved 16-bit samples with
    // `channels` channels at the stream's rate; empty on failure.
    std::vector<std::int16_t> ReferenceAudio(const std::string& path, int channels);

    // Runs ffmpeg with `args` (after its own "-nostdin -hide_banner -y ..."); true on exit 0.
    bool RunFfmpeg(const std::vector<std::string>& args);

private:
    static std::mutex& StoreLock();
    std::string Store(const std::string& name) const;
    std::string Temporary(const std::string& path) const;
    static bool Publish(const std::string& part, const std::string& path);
    // Runs ffmpeg with `args` into `path` unless the file is there already.
    bool Produce(const std::string& path, const std::vector<std::string>& args);

    std::string store_;
    ostesting::TempDir temp_;
    std::string dir_;
    std::string lastError_;
    int runs_ = 0;
};

} // namespace dstest
