// The card buffer descriptor: where one ring of frame buffers lies in card
// memory. The card open writes the channel-0 rings into the main function's
// tables; the engine's stream objects copy them when they are built.
#pragma once

#include <cstddef>
#include <cstdint>

struct stCardBuffer {
    std::uint32_t uiChannel;     // card channel 0 or 1
    std::uint32_t uiRawAudio;    // audio word layout of the stream (not written by the card open)
    std::uint32_t uiBaseAddress; // base of the ring in card memory, in 32-bit words
    std::uint32_t uiBufferSize;  // one buffer of the ring, in 32-bit words
    std::uint32_t uiFrameSize;   // audio samples per frame, or video words per frame
};

static_assert(offsetof(stCardBuffer, uiChannel) == 0);
static_assert(offsetof(stCardBuffer, uiRawAudio) == 4);
static_assert(offsetof(stCardBuffer, uiBaseAddress) == 8);
static_assert(offsetof(stCardBuffer, uiBufferSize) == 12);
static_assert(offsetof(stCardBuffer, uiFrameSize) == 16);
static_assert(sizeof(stCardBuffer) == 20);

// Entries per descriptor table: entry n describes channel n.
inline constexpr int kCardBufferTableSize = 8;

// The four kinds of ring, in the order of the engine's tables.
enum CardBufferKind : int {
    kAudioCaptureBuffer = 0,
    kVideoCaptureBuffer = 1,
    kAudioPlaybackBuffer = 2,
    kVideoPlaybackBuffer = 3,
    kCardBufferKinds = 4,
};

// Channel 1 lies 16 MB (4194304 words) above channel 0.
inline constexpr std::uint32_t kChannelStrideWords = 4194304;

// The channel-0 rings of this card family (8 buffers each; a video buffer is
// one 720 x 576 packed 4:2:2 frame of 207360 words, an audio frame 1920
// samples, 40 ms at 48 kHz).
inline constexpr stCardBuffer kAudioCaptureRing0 = {0, 0, 3732480, 4096, 1920};
inline constexpr stCardBuffer kAudioPlaybackRing0 = {0, 0, 3765248, 4096, 1920};
inline constexpr stCardBuffer kVideoCaptureRing0 = {0, 0, 414720, 207360, 207360};
inline constexpr stCardBuffer kVideoPlaybackRing0 = {0, 0, 2073600, 207360, 207360};
