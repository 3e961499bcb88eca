// Plain records that cross the boundary between the stand-in filters and the FFmpeg code.
//
// Nothing here names an FFmpeg type: the filters describe streams, packets and pictures with
// these records, and only the sources of this library translate them to FFmpeg's own.
// Times are 64-bit counts of 100 ns, as everywhere in the graph layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dsmedia {

// A time that is not known.
inline constexpr std::int64_t kNoTime = INT64_MIN;
inline constexpr std::int64_t kUnitsPerSecond = 10'000'000;

enum class StreamKind { Video, Audio, Subpicture };

// The container families the demultiplexer tells apart.
enum class Container {
    Unknown,
    MpegProgram,   // MPEG-1 system stream or MPEG-2 program stream (also VideoCD payload)
    MpegTransport, // MPEG-2 transport stream
    MpegVideoEs,   // MPEG-1/2 video elementary stream
    MpegAudioEs,   // MPEG audio elementary stream (layers 1 to 3)
    Ac3Es,         // AC-3 elementary stream
    AacEs,         // AAC elementary stream with ADTS headers
    Avi,
    Wave,
    Mxf,
    Flv,
    Mp4,
    Matroska,
    RealMedia,
    Asf,
    Dv,
};

// Codecs the stand-ins know by name. Unknown streams may still be decoded through their FOURCC
// or WAVE format tag.
enum class Codec {
    Unknown,
    // video
    Mpeg1Video,
    Mpeg2Video,
    H264,
    Hevc,
    Mpeg4,     // MPEG-4 part 2
    MsMpeg4v1, // "MPG4"
    MsMpeg4v2, // "MP42"
    MsMpeg4v3, // "MP43"
    Wmv1,
    Wmv2,
    Wmv3,
    Vc1,
    Rv10,
    Rv20,
    Rv30,
    Rv40,
    DvVideo,
    Flv1,
    Mjpeg,
    RawVideo, // uncompressed; the FOURCC (or 0 for RGB) tells the layout
    Vp6f,
    // audio
    Mp1,
    Mp2,
    Mp3,
    Ac3,
    Eac3,
    Dts,
    Aac,
    PcmS16le,
    PcmS16be,
    PcmU8,
    PcmS24le,
    PcmS32le,
    PcmF32le,
    PcmDvd, // DVD linear PCM
    PcmAlaw,
    PcmMulaw,
    Wmav1,
    Wmav2,
    WmaPro,
    WmaLossless,
    Ra144,
    Ra288,
    Cook,
    Atrac3,
    Sipr,
    Vorbis,
    Opus,
    Flac,
    AdpcmMs,
    AdpcmImaWav,
    // subpicture
    DvdSubpicture,
};

// Everything a filter needs to know about one stream to offer it on a pin and to decode it.
struct StreamInfo {
    int index = -1; // the demultiplexer's stream number, as in Packet::stream
    StreamKind kind = StreamKind::Video;
    Codec codec = Codec::Unknown;
    std::uint32_t fourcc = 0;    // codec tag carried by the container ("dvsd", "avc1"...), or 0
    std::uint16_t formatTag = 0; // WAVE format tag carried by the container, or 0
    int streamId = -1;           // MPEG stream id (0xE0, 0xC0, 0x80, 0x20...), TS PID, track id
    std::vector<std::uint8_t> extradata;      // codec private data as the container stores it
    std::vector<std::uint8_t> sequenceHeader; // MPEG-1/2 video: sequence header + extensions
    std::int64_t bitRate = 0;                 // bits per second, 0 when unknown
    std::int64_t duration = 0;                // 100 ns, 0 when unknown
    std::string language;
    // video
    int width = 0;
    int height = 0;
    int frameRateNum = 0; // 0 when unknown
    int frameRateDen = 0;
    std::int64_t avgTimePerFrame = 0; // 100 ns, 0 when unknown
    int aspectX = 0;                  // picture aspect ratio, 0 when unknown
    int aspectY = 0;
    int chromaFormat = 0; // 1 4:2:0, 2 4:2:2, 3 4:4:4, 0 unknown
    int profile = -1;
    int level = -1;
    bool interlaced = false;
    int bitsPerPixel = 0; // uncompressed video only
    // audio
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    int blockAlign = 0;
};

// One compressed unit of one stream.
struct Packet {
    int stream = -1;
    std::vector<std::uint8_t> data;
    std::int64_t start = kNoTime; // presentation time from the start of the file, 100 ns
    std::int64_t stop = kNoTime;
    bool keyFrame = false;
};

// A decoded picture waiting in a video decoder, before it is written out as packed 4:2:2.
struct PictureInfo {
    int width = 0;
    int height = 0;
    std::int64_t start = kNoTime;
    std::int64_t stop = kNoTime;
    int aspectX = 0; // picture aspect ratio, 0 when unknown
    int aspectY = 0;
    bool interlaced = false;
    bool topFieldFirst = false;
    bool keyFrame = false;
};

// A block of decoded audio: interleaved signed 16-bit samples.
struct AudioBlock {
    std::vector<std::int16_t> samples; // frames x channels values
    int channels = 0;
    int sampleRate = 0;
    std::int64_t start = kNoTime;
    std::int64_t stop = kNoTime;
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Short readable name of a codec ("mpeg2video", "ac3"...), for pin names and diagnostics.
const char* CodecName(Codec codec);
// The kind of stream a codec belongs to.
StreamKind CodecKind(Codec codec);

} // namespace dsmedia
