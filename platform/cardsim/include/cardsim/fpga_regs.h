// Register map of the simulated card's FPGA (BAR 3) and the layout of the
// buffer rings in card memory, as the FPGA model implements them. The model
// and its tests share this header; docs/cardsim.md describes the same
// registers in datasheet form.
#pragma once

#include <cstdint>

namespace cardsim::fpga {

// ---- MCU command port ----
inline constexpr std::uint32_t kMcuCommand = 0x00; // write 1: MCU write, 2: MCU read
inline constexpr std::uint32_t kMcuAddress = 0x04; // writing it clears kMcuDone
inline constexpr std::uint32_t kMcuData = 0x08;    // read result lands in bits 0-7
inline constexpr std::uint32_t kMcuDone = 0x0C;    // RO: 1 once the command completed
inline constexpr std::uint32_t kMcuWrite = 1;
inline constexpr std::uint32_t kMcuRead = 2;

// ---- control words ----
// Usual positions; a card on PCI id 0x544E:0x4B00 has CTRL0 and CTRL1 swapped.
inline constexpr std::uint32_t kCtrl0 = 0x10;
inline constexpr std::uint32_t kCtrl1 = 0x90;
inline constexpr std::uint32_t kCtrl2 = 0x200;
inline constexpr std::uint32_t kCtrl3 = 0x300;
inline constexpr std::uint16_t kSwappedVendor = 0x544E;
inline constexpr std::uint16_t kSwappedDevice = 0x4B00;

// ---- identification, status, settings ----
inline constexpr std::uint32_t kStatus20 = 0x14;    // RO: stimulus bits; bit 4 reference (< 5.1.4)
inline constexpr std::uint32_t kFrameStatus = 0x18; // RO: bit 0 field parity
inline constexpr std::uint32_t kCardId = 0x1C;      // RO
inline constexpr std::uint32_t kLinePhase = 0x24;
inline constexpr std::uint32_t kRegister40 = 0x28;
inline constexpr std::uint32_t kFieldPhase = 0x2C;
inline constexpr std::uint32_t kRegister48 = 0x30;
inline constexpr std::uint32_t kWindowLeft = 0x3C;
inline constexpr std::uint32_t kWindowWidth = 0x40;
inline constexpr std::uint32_t kWindowTop = 0x44;
inline constexpr std::uint32_t kWindowHeight = 0x48;
inline constexpr std::uint32_t kTest0 = 0x50;
inline constexpr std::uint32_t kTest1 = 0x54;
inline constexpr std::uint32_t kIic = 0x60;
inline constexpr std::uint32_t kClockLow = 0x68;  // RO: card clock latched by CTRL0 bit 22
inline constexpr std::uint32_t kCodecPort = 0x6C; // bit 7: audio relay (generic cards)
inline constexpr std::uint32_t kAudioFrameIndex = 0xEC;
inline constexpr std::uint32_t kVersion = 0xF0; // RO
inline constexpr std::uint32_t kRegister244 = 0xF4;
inline constexpr std::uint32_t kClockHigh = 0x100;    // RO
inline constexpr std::uint32_t kVideoTimeLow = 0x158; // RO: running 10-us ticks
inline constexpr std::uint32_t kVideoTimeHigh = 0x15C;
inline constexpr std::uint32_t kAudioTimeLow = 0x160;
inline constexpr std::uint32_t kAudioTimeHigh = 0x164;
inline constexpr std::uint32_t kStatus364 = 0x16C;   // RO: bit 6 reference (>= 5.1.4)
inline constexpr std::uint32_t kFamilyFirst = 0x380; // RO: 0x380 .. 0x3A0
inline constexpr std::uint32_t kFamilyLast = 0x3A0;
inline constexpr std::uint32_t kPhaseCounters = 0x388; // RO: ref-to-lock << 16 | lock-to-ref
inline constexpr std::uint32_t kReferenceMovedVersion = 0x050104;

// ---- bits of CTRL0 ----
inline constexpr int kC0InterruptEnable = 1;
inline constexpr int kC0SyncSelect = 4; // with CTRL1 bit 12: the sync selection
inline constexpr int kC0Ntsc = 12;
inline constexpr int kC0WindowLoad = 20;           // rising edge
inline constexpr int kC0InterruptAcknowledge = 21; // rising edge
inline constexpr int kC0ClockLatch = 22;           // rising edge

// ---- bits of CTRL1 ----
inline constexpr int kC1SyncSelect = 12; // with CTRL0 bit 4: the sync selection

// ---- rings ----
// Status word of a ring.
inline constexpr std::uint32_t kRingWriteMask = 0xFF; // bits 0-7
inline constexpr int kRingReadShift = 8;              // bits 8-15
inline constexpr int kRingHeldBit = 29;               // capture: held; playback: reset acknowledged
inline constexpr int kRingEmptyBit = 30;
inline constexpr int kRingFullBit = 31;
inline constexpr int kRingBuffers = 8;

enum RingKind { kVideoCapture = 0, kVideoPlayback = 1, kAudioCapture = 2, kAudioPlayback = 3 };

struct RingRegs {
    std::uint32_t status;
    int word;    // control word 0-3 holding the ring's bits
    int hold;    // capture hold (level), -1 none
    int advance; // rising edge: capture read advance / playback write advance
    int reset;   // playback reset (rising edge; acknowledge cleared on the falling edge), -1 none
    std::uint32_t timeLow;  // capture: buffer 0's time, low word (buffer i at +4i), RO
    std::uint32_t timeHigh; // capture: high words; playback: the frame time pair, RW
};

// [channel][RingKind]
inline constexpr RingRegs kRings[2][4] = {
    {{0x94, 1, 5, 2, -1, 0x9C, 0x118},
     {0x98, 1, -1, 3, 6, 0xBC, 0x110},
     {0xC0, 1, 9, 7, -1, 0xC8, 0x138},
     {0xC4, 1, -1, 8, 10, 0xE8, 0x114}},
    {{0x204, 2, 1, 0, -1, 0x210, 0x230},
     {0x250, 2, -1, 2, 3, 0x254, 0x258},
     {0x304, 3, 9, 7, -1, 0x310, 0x330},
     {0x358, 3, -1, 8, 10, 0x350, 0x354}},
};

// Stream enable (capture) per channel: {control word, bit}.
inline constexpr int kVideoEnable[2][2] = {{0, 2}, {2, 4}};
inline constexpr int kAudioEnable[2][2] = {{1, 11}, {3, 11}};

// ---- card memory ----
// Byte address of a ring buffer: channel * kChannelStride + 4 * (ring base + slot * size).
inline constexpr std::uint32_t kChannelStride = 16u << 20;
inline constexpr std::uint32_t kRingBaseWords[4] = {414720, 2073600, 3732480, 3765248};
inline constexpr std::uint32_t kRingBufferWords[4] = {207360, 207360, 4096, 4096};
constexpr std::uint32_t BufferAddress(int channel, int kind, int slot) {
    return static_cast<std::uint32_t>(channel) * kChannelStride +
           4 * (kRingBaseWords[kind] + static_cast<std::uint32_t>(slot) * kRingBufferWords[kind]);
}

// ---- time ----
inline constexpr std::uint64_t kTickNs = 10'000;              // one clock tick: 10 us
inline constexpr std::uint64_t kPalFrameNs = 40'000'000;      // 25 frames a second
inline constexpr std::uint64_t kNtscFrameNum = 1'001'000'000; // 30000/1001 frames a second:
inline constexpr std::uint64_t kNtscFrameDen = 30;            // frame n at n * num / den ns
inline constexpr std::uint64_t kAudioBlockNs = 40'000'000;    // one audio block
inline constexpr std::uint32_t kAudioBlockSamples = 1920;     // stereo 16-bit pairs, 48 kHz

} // namespace cardsim::fpga
