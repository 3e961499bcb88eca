// The card video renderer: the graph filter that hands every decoded picture
// to one render channel of the SDK, and the interface the SDK steers it with.
#pragma once

#include "dshow/dshow.h"
#include "os/gdi_types.h"

#include <cstdint>

// Registered as "VideoRenderer" in every playback and capture-device graph.
DEFINE_GUID(CLSID_TarnelVideoRenderer, 0xEA8CE153, 0x950C, 0x4049, 0xAB, 0x63, 0x05, 0x17, 0x16,
            0xD6, 0xE0, 0x02);
DEFINE_GUID(IID_ITarnelVideoRenderer, 0xC5D77C3B, 0xB4F1, 0x4F90, 0x8A, 0x3B, 0xD7, 0x63, 0xC9,
            0xE2, 0xC3, 0xD2);

// One mosaic area as the graphs hand it to the renderer: inclusive lines and
// columns of the picture, and the block size in pixels.
struct MosaicBlockRect {
    std::uint32_t top;
    std::uint32_t bottom;
    std::uint32_t left;
    std::uint32_t right;
    std::uint32_t blockWidth;
    std::uint32_t blockHeight;
};
static_assert(sizeof(MosaicBlockRect) == 24);

// Methods in slot order after IUnknown's three. The slots the SDK never calls
// (2, 11, 12, 15, 19) answer E_NOTIMPL.
struct ITarnelVideoRenderer : public IUnknown {
    virtual HRESULT SetCardNumber(std::uint32_t cardNumber) = 0;                // 1
    virtual HRESULT Reserved2() = 0;                                            // 2
    virtual HRESULT SetRenderChannel(int channel) = 0;                          // 3
    virtual HRESULT SetAviFlag(int flag) = 0;                                   // 4
    virtual HRESULT SetSourceRect(os::RECT rect) = 0;                           // 5
    virtual HRESULT SetDestRect(os::RECT rect) = 0;                             // 6
    virtual HRESULT SetStartTimeStamp(std::int64_t cardTime) = 0;               // 7
    virtual HRESULT GetRenderStatus(int* pictures, std::int64_t* lastTime) = 0; // 8
    virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) = 0;             // 9
    virtual HRESULT SetRenderMode(int mode) = 0;                                // 10
    virtual HRESULT Reserved11() = 0;                                           // 11
    virtual HRESULT Reserved12() = 0;                                           // 12
    virtual HRESULT SetPlayRange(std::int64_t start, std::int64_t stop,
                                 std::int64_t frameDuration) = 0;                     // 13
    virtual HRESULT SetMediaDuration(std::int64_t duration) = 0;                      // 14
    virtual HRESULT Reserved15() = 0;                                                 // 15
    virtual HRESULT EnableEndOfRangeNotify(int enable) = 0;                           // 16
    virtual HRESULT SetDiscardSamples(int discard) = 0;                               // 17
    virtual HRESULT GetRenderBusy(int* busy) = 0;                                     // 18
    virtual HRESULT Reserved19() = 0;                                                 // 19
    virtual HRESULT SetFileType(int fileType) = 0;                                    // 20
    virtual HRESULT SetMosaicRectangles(const MosaicBlockRect* rects, int count) = 0; // 21
    virtual HRESULT SetSourceKind(int kind) = 0;                                      // 22
    virtual HRESULT SetVideoStandard(int standard) = 0;                               // 23
};
