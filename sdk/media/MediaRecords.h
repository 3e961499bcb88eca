// Records of the media graphs: the information a graph keeps on its open file, with the time
// code of the exported interface's records and the mosaic area handed to the card video renderer.
#pragma once

#include "Vx7000cast.h"                  // TimeCode, the record of the exported interface
#include "outside/TarnelVideoRenderer.h" // MosaicBlockRect

#include <cstddef>
#include <cstdint>

// What a graph knows about its open file; copied out whole by the file-information queries.
struct MediaFileInfo {
    std::int32_t nResult; // analysis result: 0, 4104 open failed, 4105 duration mismatch, ...
    std::int32_t nHours;
    std::int32_t nMinutes; // 0..59
    std::int32_t nSeconds; // 0..59
    std::int32_t nFrames;  // the part below one second, in frames of rtAvgTimePerFrame
    std::uint32_t
        dwContentFlags; // 0x1 video path, 0x10 audio, 0x20 companion audio, 0x100 RealMedia
    std::int32_t nVideoFormat;
    std::uint32_t dwBitRate;
    std::int64_t rtAvgTimePerFrame; // 100 ns; 400000 when the format block says 0
    std::uint32_t dwPictAspectRatioX;
    std::uint32_t dwPictAspectRatioY;
    std::int32_t nPictureWidth;
    std::int32_t nPictureHeight; // made positive
    std::uint16_t wBitCount;
    std::uint32_t dwCompression; // FOURCC of the decoded picture
    std::uint32_t dwImageSize;
    std::int32_t nAudioFormat;
    std::int32_t nAudioStreams;
    std::int32_t nSubpictureStreams;
    std::int32_t nDemultiplexer;
};
static_assert(sizeof(TimeCode) == 16);
static_assert(sizeof(MediaFileInfo) == 88);
static_assert(offsetof(MediaFileInfo, nResult) == 0);
static_assert(offsetof(MediaFileInfo, nFrames) == 16);
static_assert(offsetof(MediaFileInfo, dwContentFlags) == 20);
static_assert(offsetof(MediaFileInfo, nVideoFormat) == 24);
static_assert(offsetof(MediaFileInfo, dwBitRate) == 28);
static_assert(offsetof(MediaFileInfo, rtAvgTimePerFrame) == 32);
static_assert(offsetof(MediaFileInfo, dwPictAspectRatioX) == 40);
static_assert(offsetof(MediaFileInfo, dwPictAspectRatioY) == 44);
static_assert(offsetof(MediaFileInfo, nPictureWidth) == 48);
static_assert(offsetof(MediaFileInfo, nPictureHeight) == 52);
static_assert(offsetof(MediaFileInfo, wBitCount) == 56);
static_assert(offsetof(MediaFileInfo, dwCompression) == 60);
static_assert(offsetof(MediaFileInfo, dwImageSize) == 64);
static_assert(offsetof(MediaFileInfo, nAudioFormat) == 68);
static_assert(offsetof(MediaFileInfo, nAudioStreams) == 72);
static_assert(offsetof(MediaFileInfo, nSubpictureStreams) == 76);
static_assert(offsetof(MediaFileInfo, nDemultiplexer) == 80);

// The codes a file graph writes into its record and hands to the video renderer.
namespace mediacode {

// File types (the video renderer's SetFileType).
inline constexpr int kFileTypeOther = 0;
inline constexpr int kFileTypeMpeg1 = 1;
inline constexpr int kFileTypeMpeg2Program = 11;
inline constexpr int kFileTypeRealMedia = 21;
inline constexpr int kFileTypeWmv = 31;
inline constexpr int kFileTypeMatroskaMp4 = 41;
inline constexpr int kFileTypeAsf = 51;
inline constexpr int kFileTypeAvi = 61;
inline constexpr int kFileTypeFlv = 71;

// Video formats (nVideoFormat).
inline constexpr int kVideoUnknown = 0;
inline constexpr int kVideoMpeg1VideoCd = 1;
inline constexpr int kVideoMpeg1System = 2;
inline constexpr int kVideoMpeg1Elementary = 3;
inline constexpr int kVideoMpeg2 = 11;
inline constexpr int kVideoMxfOther = 12;
inline constexpr int kVideoProgramStream = 13;
inline constexpr int kVideoRealVideoFirst = 22; // "RV10" .. "RV41": 22 .. 26
inline constexpr int kVideoWindowsMedia = 31;
inline constexpr int kVideoMatroskaMp4 = 41;
inline constexpr int kVideoAsfMpeg4First = 42; // "MPG4" .. "MP4V": 42 .. 47
inline constexpr int kVideoH264First = 48;     // "H264", "X264", "AVC1": 48 .. 50
inline constexpr int kVideoWmvFirst = 52;      // "WVC1" .. "WMV1": 52 .. 60
inline constexpr int kVideoAvi = 61;
inline constexpr int kVideoDvFirst = 62; // DV in AVI: 62 .. 69
inline constexpr int kVideoFlv = 71;

// Audio formats (nAudioFormat).
inline constexpr int kAudioUnknown = 0;
inline constexpr int kAudioPcm = 1;
inline constexpr int kAudioDvdLpcm = 10;
inline constexpr int kAudioAc3 = 100;
inline constexpr int kAudioAsfPcm = 101;
inline constexpr int kAudioMpeg1 = 102;
inline constexpr int kAudioMpeg1Payload = 103;
inline constexpr int kAudioMp3 = 104;
inline constexpr int kAudioMpeg2 = 105;
inline constexpr int kAudioAac = 109;
inline constexpr int kAudioAc3Family = 110;
inline constexpr int kAudioRealMedia = 131;
inline constexpr int kAudioRealAudioFirst = 132; // "14_4" .. "RACP": 132 .. 139
inline constexpr int kAudioWindowsMedia = 141;
inline constexpr int kAudioWmaTagFirst = 142; // format tags 0x160 .. 0x163: 142 .. 145
inline constexpr int kAudioAsfFloat = 146;

// Content flags (dwContentFlags).
inline constexpr std::uint32_t kContentVideo = 0x1;
inline constexpr std::uint32_t kContentAudio = 0x10;
inline constexpr std::uint32_t kContentCompanionAudio = 0x20;
inline constexpr std::uint32_t kContentRealMedia = 0x100;

} // namespace mediacode
