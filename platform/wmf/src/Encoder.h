// The FFmpeg boundary of the Windows Media stand-in: probing the audio formats the codec tables
// offer, and one ASF file being written. Plain records only; FFmpeg's headers stay in
// Encoder.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wmf::detail {

// What the audio encoder makes of a format: the block size and the codec's private bytes, as
// a WAVEFORMATEX of that format carries them.
struct AudioProbe {
    int blockAlign = 0;
    std::vector<std::uint8_t> extra;
};
// False when the encoder refuses the rate, channels and bit rate.
bool ProbeAudioFormat(int rate, int channels, int bitRate, AudioProbe* probe);

struct VideoSettings {
    int width = 0;
    int height = 0;
    int bitRate = 0;
    // One picture lasts frameNum / frameDen seconds.
    int frameNum = 1;
    int frameDen = 25;
    int keyFrameInterval = 0; // pictures; 0: the encoder's choice
    bool vbr = false;
    int vbrQuality = 0; // 1 to 100 when vbr
};

struct AudioSettings {
    int rate = 0;
    int channels = 0;
    int bitRate = 0;
};

// The error of a failed operation: a Win32 error code (the file could not be opened or
// written) or 0 with an encoder failure.
struct Failure {
    unsigned long win32 = 0;
    std::string text;
};

// One file being written: the streams that are given settings, in order video then audio.
// The video and audio writers may be called from two threads at once.
class AsfFile {
public:
    ~AsfFile();
    AsfFile(const AsfFile&) = delete;
    AsfFile& operator=(const AsfFile&) = delete;

    // Creates or truncates `path` and sets up the encoders and the muxer; null with `failure`
    // filled when that fails.
    static std::unique_ptr<AsfFile> Open(const std::string& path, const VideoSettings* video,
                                         const AudioSettings* audio, Failure* failure);

    // The inputs: packed 4:2:2 pictures (Y0 U Y1 V) of this size, scaled to the stream's size;
    // interleaved signed 16-bit samples of this rate and channel count, resampled to the
    // stream's format.
    bool SetVideoInput(int width, int height);
    bool SetAudioInput(int rate, int channels);

    // One picture or block of samples and its start time (100 ns units). Times are taken
    // relative to the first sample of either stream; pictures keep increasing times.
    bool WriteVideo(const std::uint8_t* data, std::size_t size, std::int64_t start);
    bool WriteAudio(const std::uint8_t* data, std::size_t size, std::int64_t start);

    // Drains the encoders, writes the trailer and closes the file.
    bool Finish();

    // The first failure since the file was opened.
    Failure LastFailure() const;

    struct Impl;

private:
    explicit AsfFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Win32 error code of an errno value from a file operation.
unsigned long Win32FromErrno(int error);

} // namespace wmf::detail
