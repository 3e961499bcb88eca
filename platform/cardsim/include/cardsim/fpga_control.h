// Stimuli, fault knobs and observation of the simulated card's FPGA, for
// tests and people; and the capture input's picture and tone, so that a test
// can recognise what it captured. The system's code never uses this header.
#pragma once

#include "cardsim/control.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace cardsim {

// ---- the capture input ----
inline constexpr int kPictureWidth = 720;
inline constexpr int kPictureHeight = 576;
inline constexpr std::size_t kPictureBytes = 720 * 576 * 2; // packed 4:2:2, Y0 U Y1 V

// Draws the capture input's picture: 75 % colour bars above a band that
// carries `counter` as 32 black (0) and white (1) cells, most significant
// bit first.
void DrawTestPattern(std::uint8_t* picture, std::uint32_t counter);
// The counter of a picture drawn by DrawTestPattern; false when the band is
// not there.
bool ReadTestPatternCounter(const std::uint8_t* picture, std::uint32_t* counter);
// Sample pair n of the capture input's tone (1 kHz on both sides, 48 kHz,
// amplitude 8192) as the card stores it: left in bits 0-15, right in 16-31.
std::uint32_t ToneWord(std::uint64_t n);

// One buffer the card took from a playback ring.
struct PlayedPicture {
    std::uint64_t seq;        // 1, 2, ... over both channels and both media
    std::uint64_t timeNs;     // card time the picture went out (a frame start)
    std::uint64_t frameTicks; // the frame time the host gave the buffer
    int channel;
    int slot; // ring buffer 0-7
    // Its place among the pictures the channel played since power-on: 0, 1, 2, ... A reader
    // that finds a number skipped since its last read came too late for the pictures between,
    // which the record no longer held (it keeps the last kPlayedPictures).
    std::uint64_t index;
    std::vector<std::uint8_t> picture; // kPictureBytes
};
struct PlayedAudio {
    std::uint64_t seq;
    std::uint64_t timeNs; // card time the block went out (a 40 ms boundary)
    std::uint64_t frameTicks;
    int channel;
    int slot;
    std::uint64_t index;                // as a picture's, among the channel's blocks
    std::vector<std::uint32_t> samples; // 1920 pairs
};

// How many taken buffers the card keeps per channel: 4 s of pictures at
// 25 frames a second, 4 s of audio blocks.
inline constexpr int kPlayedPictures = 100;
inline constexpr int kPlayedBlocks = 100;

// The FPGA of an attached card. Every call takes the card's lock and brings
// the card up to the present first. Any thread.
class FpgaControl {
public:
    explicit FpgaControl(Card& card) : card_(card) {}

    // ---- stimuli ----
    // The reference (genlock) input: locked or not, and the field phase at
    // which the output lines up with it (the phase counters measure against it).
    void SetReference(bool locked, std::uint32_t phase = 128);
    // Register 904 reads this word (reference-to-lock << 16 | lock-to-reference)
    // instead of the counts measured from the reference phase; ClearPhaseCounters
    // goes back to measuring.
    void SetPhaseCounters(std::uint32_t uiRef2Lock, std::uint32_t uiLock2Ref);
    void ClearPhaseCounters();
    // Bits of status register 20 other than the reference bit.
    void SetStatusBits(std::uint32_t bits);
    // Moves every tick counter (card clock, video and audio time, capture
    // stamps) by this many ticks, e.g. to just below a low-word wrap.
    void SetTickOffset(std::uint64_t ticks);

    // ---- faults ----
    // The MCU ignores commands (the done register stays 0).
    void SetMcuSilent(bool silent);
    // Playback resets are carried out but never acknowledged.
    void SetResetUnanswered(bool unanswered);
    // A capture ring (video: false, audio: true) of a channel holds when
    // asked but its status never shows the held bit.
    void SetHeldUnreported(int channel, bool audio, bool unreported);

    // ---- observation ----
    // The reference the output follows: kSyncFreeRun, or the decoder group
    // 0 to 2 whose input the FPGA's sync selection names.
    static constexpr int kSyncFreeRun = -1;
    int SyncSelection();
    bool InterruptPending();
    std::uint64_t InterruptsRaised();
    // The window registers as the last load strobe took them (left, width, top, height).
    std::array<std::uint32_t, 4> LoadedWindow();
    std::uint8_t McuRegister(std::uint8_t address);
    // Pictures and audio blocks captured, and those dropped because the ring
    // was full and held.
    std::uint64_t CapturedPictures(int channel);
    std::uint64_t CapturedBlocks(int channel);
    std::uint64_t DroppedPictures(int channel);
    // The card time at which frame `index` (counted from power-on) starts, and
    // the index of the first frame that starts after the present.
    std::uint64_t FrameStartNs(std::uint64_t index);
    std::uint64_t NextFrame();
    // What the card played on a channel, oldest first, with seq above `afterSeq`.
    std::vector<PlayedPicture> PlayedPictures(int channel, std::uint64_t afterSeq = 0);
    // The same into the first entries of `out`, returning how many; `out` only grows, and its
    // entries' pictures keep their memory from one call to the next, so that a reader that looks
    // every frame neither allocates nor first-touches a picture's 810 KB each time.
    std::size_t PlayedPictures(int channel, std::uint64_t afterSeq,
                               std::vector<PlayedPicture>& out);
    // The same shown to `look` one by one, oldest first, each with its picture where the card
    // keeps it (the entry's own picture stays empty; the pointer is good only during the call),
    // all under one hold of the card's lock: for a reader that needs a few bytes of each picture,
    // which then copies none. A copy is 810 KB whose memory the reader must first touch, some
    // milliseconds a picture, so that a reader copying sixteen cards' worth fell seconds behind
    // them. `look` must be quick and must not call into the card.
    void LookAtPlayedPictures(
        int channel, std::uint64_t afterSeq,
        const std::function<void(const PlayedPicture&, const std::uint8_t*)>& look);
    std::vector<PlayedAudio> PlayedBlocks(int channel, std::uint64_t afterSeq = 0);

private:
    Card& card_;
};

} // namespace cardsim
