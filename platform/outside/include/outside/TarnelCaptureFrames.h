// The card video renderer stand-in's own interface, beside ITarnelVideoRenderer: the graph that
// feeds the engine from a capture device (source kind 2) hands the renderer the engine's
// capture-device frame operations, which the renderer then calls in place of a render channel's
// exported Get and Render. The pictures pass unchanged (the capture-device pair keeps the
// device's own times).
#pragma once

#include "dshow/dshow.h"

struct MediaFrame;

DEFINE_GUID(IID_ITarnelCaptureDeviceFrames, 0x4A0AD3FB, 0xAB53, 0x44BB, 0x8B, 0x20, 0xA6, 0x7C,
            0x9B, 0xEF, 0x72, 0xAC);

// The engine's capture-device video pair: Get waits for a free record (0: none, the engine
// stops), Render hands a filled one back (0: refused).
struct CaptureDeviceFrameCalls {
    void* context = nullptr;
    int (*getVideoFrameBuffer)(void* context, MediaFrame* frame) = nullptr;
    int (*renderOneVideoFrame)(void* context, const MediaFrame* frame) = nullptr;
};

struct ITarnelCaptureDeviceFrames : public IUnknown {
    // Copies the calls; null or incomplete calls go back to the render channel's exports.
    virtual HRESULT SetCaptureDeviceFrameCalls(const CaptureDeviceFrameCalls* calls) = 0;
};
