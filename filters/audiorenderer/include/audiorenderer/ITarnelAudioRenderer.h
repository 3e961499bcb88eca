// The card audio renderer's class id and control interface: the graph code adds the filter by
// this class id and sets the card, the render channel, the volume and channel mode, the timing
// mode and the play range through the interface.
#pragma once

#include "com/unknwn.h"

#include <cstdint>

// {A7B0017E-5DEA-4CDA-9E38-76CD19E7DC8C}
DEFINE_GUID(CLSID_CardAudioRenderer, 0xA7B0017E, 0x5DEA, 0x4CDA, 0x9E, 0x38, 0x76, 0xCD, 0x19, 0xE7,
            0xDC, 0x8C);
DEFINE_GUID(IID_ITarnelAudioRenderer, 0xEA279F5F, 0x4845, 0x49CC, 0x80, 0xA7, 0x53, 0x79, 0xCC,
            0x79, 0x25, 0x77);

// Methods in slot order after IUnknown's three. None takes a lock; times are 100 ns units.
struct ITarnelAudioRenderer : public IUnknown {
    // 1: 0 hands the blocks to render channel 0, any other value to render channel 1. S_OK.
    virtual HRESULT SetRenderChannel(int channel) = 0;
    // 2: the card whose render channel takes the blocks. S_OK.
    virtual HRESULT SetCardNumber(std::uint32_t cardNumber) = 0;
    // 3: kept and never read. S_OK.
    virtual HRESULT SetReserved(int value) = 0;
    // 4: the block volume, 0 to 255 (larger values become 255). S_OK.
    virtual HRESULT SetAudioVolumn(std::uint32_t level) = 0;
    // 5: 0 stereo, 1 left, 2 right, 3 mix (other values become 0). S_OK.
    virtual HRESULT SetAudioChannel(int mode) = 0;
    // 6: the card time of the start. S_OK.
    virtual HRESULT SetStartTimeStamp(std::int64_t cardTime) = 0;
    // 7: 4096 schedules the samples on the reference clock; any other value renders them on
    // arrival. S_OK.
    virtual HRESULT SetRenderMode(int mode) = 0;
    // 8: the play range (stream positions) and the file's frame duration. S_OK.
    virtual HRESULT SetPlayRange(std::int64_t start, std::int64_t stop,
                                 std::int64_t frameDuration) = 0;
    // 9: whether reaching the range end sends EC_COMPLETE. S_OK.
    virtual HRESULT EnableEndOfRangeNotify(int enable) = 0;
    // 10: the media duration; 0 means unknown. S_OK.
    virtual HRESULT SetMediaDuration(std::int64_t duration) = 0;
    // 11: nonzero drops every sample. S_FALSE.
    virtual HRESULT SetDiscardSamples(int discard) = 0;
    // 12: 1 while a sample is being rendered. S_FALSE.
    virtual HRESULT GetRenderBusy(int* busy) = 0;
};
