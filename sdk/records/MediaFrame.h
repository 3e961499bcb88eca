// The frame record that carries every picture and audio block through the
// playout engine, its queues and the exported frame functions.
//
// The record points at a buffer owned by the engine's queue pair; whoever
// receives a record never frees the buffer. Field order is fixed for every
// deliverable of the kit; on x86-64 the pointer is 8 bytes and the 64-bit
// fields are naturally aligned.
#pragma once

#include "os/gdi_types.h"

#include <cstddef>
#include <cstdint>

struct MediaFrame {
    std::uint8_t* pBuffer;       // the data buffer (owned by the engine's queues)
    std::int32_t nSize;          // capacity, or bytes of a filled audio block
    std::int64_t rtTimeStamp;    // 100-ns units: stream time, or card-clock time once handed over
    std::int64_t bDiscontinuity; // nonzero on the first record after a (re)start of the producer
    std::int64_t rtStreamStart;  // 100-ns units, as the audio renderer reports it
    os::RECT rcSource;           // pixels
    os::RECT rcDest;             // pixels
    std::int32_t nPictureWidth;  // decoded picture width of a render-channel video record
    std::int32_t nPictureHeight; // decoded picture height of that record
    std::int32_t nLevel;         // audio volume 0..255 for this block; 255 for pictures
    std::int32_t nMode;          // audio channel mode: 0 stereo, 1 left, 2 right, 3 mix
};

static_assert(sizeof(void*) == 8, "the frame record's layout is fixed for 64-bit builds");
static_assert(offsetof(MediaFrame, pBuffer) == 0);
static_assert(offsetof(MediaFrame, nSize) == 8);
static_assert(offsetof(MediaFrame, rtTimeStamp) == 16);
static_assert(offsetof(MediaFrame, bDiscontinuity) == 24);
static_assert(offsetof(MediaFrame, rtStreamStart) == 32);
static_assert(offsetof(MediaFrame, rcSource) == 40);
static_assert(offsetof(MediaFrame, rcDest) == 56);
static_assert(offsetof(MediaFrame, nPictureWidth) == 72);
static_assert(offsetof(MediaFrame, nPictureHeight) == 76);
static_assert(offsetof(MediaFrame, nLevel) == 80);
static_assert(offsetof(MediaFrame, nMode) == 84);
static_assert(sizeof(MediaFrame) == 88);
