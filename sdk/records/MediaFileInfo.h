// What a media graph knows about its open file (88 bytes), copied out whole by the
// file-information queries of the play channels and handed up to the engine and the exports.
#pragma once

#include <cstddef>
#include <cstdint>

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
