// Records of the media graphs: the information a graph keeps on its open file, with the time
// code of the exported interface's records and the mosaic area handed to the card video renderer.
#pragma once

#include "Vx7000cast.h"                  // TimeCode, the record of the exported interface
#include "outside/TarnelVideoRenderer.h" // MosaicBlockRect
#include "records/MediaFileInfo.h"

#include <cstddef>
#include <cstdint>

static_assert(sizeof(TimeCode) == 16);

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
