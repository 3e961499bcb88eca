// What the engine needs of a card's play-channel controller, seen from the
// engine. The controller lives with the media graphs, a layer above the
// engine, so the engine names no class of that layer: the controller
// implements this interface and the engine keeps a pointer to it.
//
// Every operation returns 1 for success and 0 for failure. The engine calls
// them on host threads under the card's API lock; the controller serialises
// its graphs itself.
#pragma once

#include "Vx7000cast.h"

#include <cstdint>
#include <string>

class IMediaPlayer {
public:
    virtual ~IMediaPlayer() = default;

    // ---- sound and picture of the current and the next channel ----
    virtual int SetCurrentVolumn(std::uint32_t uiVolumn) = 0;
    virtual int SetCurrentAudioChannel(std::uint32_t uiChannel) = 0;
    virtual int SetNextVolumn(std::uint32_t uiVolumn) = 0;
    virtual int SetNextAudioChannel(std::uint32_t uiChannel) = 0;
    virtual int SetCurrentContrast(std::uint32_t uiValue) = 0;
    virtual int SetCurrentBrightness(std::uint32_t uiValue) = 0;
    virtual int SetCurrentHue(std::uint32_t uiValue) = 0;
    virtual int SetCurrentSaturation(std::uint32_t uiValue) = 0;
    virtual int SetNextContrast(std::uint32_t uiValue) = 0;
    virtual int SetNextBrightness(std::uint32_t uiValue) = 0;
    virtual int SetNextHue(std::uint32_t uiValue) = 0;
    virtual int SetNextSaturation(std::uint32_t uiValue) = 0;
    virtual int SetNextMosaicRectangles(const MosaicRectangle* pRectangles,
                                        std::uint32_t uiCount) = 0;
    virtual int SetNextDemultiplexerNumber(std::uint32_t uiNumber) = 0;

    // ---- DVE windows (x, y, width, height) ----
    virtual int SetCurrentDveSourceWindow(std::uint32_t uiX, std::uint32_t uiY,
                                          std::uint32_t uiWidth, std::uint32_t uiHeight) = 0;
    virtual int SetCurrentDveDestWindow(std::uint32_t uiX, std::uint32_t uiY, std::uint32_t uiWidth,
                                        std::uint32_t uiHeight) = 0;
    virtual int SetNextDveSourceWindow(std::uint32_t uiX, std::uint32_t uiY, std::uint32_t uiWidth,
                                       std::uint32_t uiHeight) = 0;
    virtual int SetNextDveDestWindow(std::uint32_t uiX, std::uint32_t uiY, std::uint32_t uiWidth,
                                     std::uint32_t uiHeight) = 0;
    // 1 when the channel's graph has a file open.
    virtual int IsCurrentOpened() = 0;
    virtual int IsNextOpened() = 0;

    // ---- the capture-device graph ----
    // The card time the next graph to run starts at (100 ns).
    virtual int SetPlayStartTime(std::int64_t rtTime) = 0;
    // Builds the capture-device graph from the device of that friendly name
    // (once; later calls restart the graph built) for pictures of width x
    // height, and runs it.
    virtual int OpenCaptureDevice(const std::string& strName, int nWidth, int nHeight) = 0;
    virtual int StopCaptureDevice() = 0;
};
