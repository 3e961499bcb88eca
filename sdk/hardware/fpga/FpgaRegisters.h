// The FPGA's registers as the SDK drives them: byte offsets into BAR 3 and
// bit numbers within the four control words. Every register is 32 bits wide.
//
// This is the SDK's own copy of the map. The simulated card keeps a separate
// one, so that an offset wrong on either side shows up as a failing test.
#pragma once

#include <cstdint>

namespace fpgareg {

// ---- MCU command port ----
inline constexpr std::uint32_t kMcuCommand = 0; // 1 = write, 2 = read
inline constexpr std::uint32_t kMcuAddress = 4; // MCU register address
inline constexpr std::uint32_t kMcuData = 8;    // write value; read result in bits 0-7
inline constexpr std::uint32_t kMcuDone = 12;   // non-zero once the command completed
inline constexpr std::uint32_t kMcuCommandWrite = 1;
inline constexpr std::uint32_t kMcuCommandRead = 2;

// ---- control words: usual positions ----
inline constexpr std::uint32_t kCtrl0 = 16;
inline constexpr std::uint32_t kCtrl1 = 144;
inline constexpr std::uint32_t kCtrl2 = 512;
inline constexpr std::uint32_t kCtrl3 = 768;
// The one card whose first two control words trade places.
inline constexpr std::uint32_t kSwappedVendorId = 0x544E;
inline constexpr std::uint32_t kSwappedDeviceId = 0x4B00;

// ---- identification, status and settings ----
inline constexpr std::uint32_t kStatus = 20;      // bit 0; bit 4 reference (below 5.1.4)
inline constexpr std::uint32_t kFrameStatus = 24; // bit 0: field parity
inline constexpr std::uint32_t kCardId = 28;
inline constexpr std::uint32_t kLinePhase = 36;
inline constexpr std::uint32_t kRegister40 = 40;
inline constexpr std::uint32_t kFieldPhase = 44;
inline constexpr std::uint32_t kRegister48 = 48;
inline constexpr std::uint32_t kWindowLeft = 60;
inline constexpr std::uint32_t kWindowWidth = 64;
inline constexpr std::uint32_t kWindowTop = 68;
inline constexpr std::uint32_t kWindowHeight = 72;
inline constexpr std::uint32_t kTest0 = 80;
inline constexpr std::uint32_t kTest1 = 84;
inline constexpr std::uint32_t kIic = 96; // I2C engine commands and status, or the I2C pins
inline constexpr std::uint32_t kCardClockLow = 104;
inline constexpr std::uint32_t kCodecPort = 108; // bit 7: audio relay at the generic level
inline constexpr std::uint32_t kFpgaVersion = 240;
inline constexpr std::uint32_t kRegister244 = 244;
inline constexpr std::uint32_t kCardClockHigh = 256;
inline constexpr std::uint32_t kVideoTimeLow = 344;
inline constexpr std::uint32_t kVideoTimeHigh = 348;
inline constexpr std::uint32_t kAudioTimeLow = 352;
inline constexpr std::uint32_t kAudioTimeHigh = 356;
inline constexpr std::uint32_t kStatus364 = 364; // bit 6: reference (from 5.1.4)
inline constexpr std::uint32_t kAudioPlaybackFrameIndex = 236;
inline constexpr std::uint32_t kFamilyRegisterFirst = 896; // 896, 900 ... 928
inline constexpr std::uint32_t kPhaseCounters = 904;

// ---- bits of status registers ----
inline constexpr int kStatus20ReferenceBit = 4;
inline constexpr int kStatus364ReferenceBit = 6;
inline constexpr std::uint32_t kReferenceStatusMoved = 0x050104; // 5.1.4

// ---- bits of CTRL0 ----
inline constexpr int kC0VideoRelay = 0;
inline constexpr int kC0CardInterruptEnable = 1;
inline constexpr int kC0VideoStream0 = 2;
inline constexpr int kC0Bit3 = 3;
inline constexpr int kC0SyncSelect = 4;
inline constexpr int kC0Bit5 = 5;
inline constexpr int kC0Bit6 = 6;
inline constexpr int kC0Bit10 = 10;
inline constexpr int kC0Bit11 = 11;
inline constexpr int kC0VideoMode = 12; // 0 PAL, 1 NTSC
inline constexpr int kC0Bit13 = 13;
inline constexpr int kC0Bit14 = 14;
inline constexpr int kC0Switch0 = 17; // active low
inline constexpr int kC0Switch1 = 18; // active high
inline constexpr int kC0Bit19 = 19;
inline constexpr int kC0WindowLoad = 20;
inline constexpr int kC0InterruptAcknowledge = 21;
inline constexpr int kC0CardClockLatch = 22;
inline constexpr int kC0Bit29 = 29;

// ---- bits of CTRL1 ----
inline constexpr int kC1Bit4 = 4;
inline constexpr int kC1SyncSelect = 12;
inline constexpr int kC1VideoRoute14 = 14;
inline constexpr int kC1VideoRoute15 = 15;
inline constexpr int kC1AudioInputMode = 16;
inline constexpr int kC1AudioInputSelect = 17;
inline constexpr int kC1FamilyVideoRelay0 = 20;
inline constexpr int kC1FamilyAudioRelay0 = 21;
inline constexpr int kC1FamilyAudioRelay1 = 22;
inline constexpr int kC1FpgaIic = 19; // the I2C engine's selection, switched through the master
inline constexpr int kC1Bit23 = 23;
inline constexpr int kC1PhaseReference24 = 24;
inline constexpr int kC1PhaseReference25 = 25;

// ---- bits of CTRL2 ----
inline constexpr int kC2Bit5 = 5;
inline constexpr int kC2Bit6 = 6;
inline constexpr int kC2AudioInputMode = 18;

// ---- register 96: the I2C engine ----
inline constexpr std::uint32_t kIicStartAndAddress = 0x91; // start, send bits 8-15
inline constexpr std::uint32_t kIicWriteByte = 0x11;
inline constexpr std::uint32_t kIicWriteByteAndStop = 0x51;
inline constexpr std::uint32_t kIicReadNackAndStop = 0x69;
inline constexpr int kIicBusyBit = 9;  // the engine carries out the last command
inline constexpr int kIicNackBit = 15; // the device did not acknowledge the last byte
inline constexpr int kIicReadShift = 16;
inline constexpr std::uint32_t kIicTries = 1000;
// ---- register 96: the I2C pins ----
inline constexpr int kIicPinSda = 0;
inline constexpr int kIicPinSdaInput = 1;
inline constexpr int kIicPinScl = 2;
inline constexpr int kIicPinStrobe = 3;
inline constexpr int kIicPinSdaLevel = 4;
inline constexpr int kIicPinStrobeDone = 5;

// ---- bits of the generic-level audio relay register (108) ----
inline constexpr int kCodecPortAudioRelay = 7;

// ---- ring status words ----
inline constexpr int kRingHeldBit = 29; // capture: held; playback: reset acknowledged
inline constexpr int kRingEmptyBit = 30;
inline constexpr int kRingFullBit = 31;

// One ring of one channel: where its status and times are, and which bits
// of which control word command it. A bit of -1 means the ring has none.
struct Ring {
    std::uint32_t status;
    int controlWord; // 0 to 3: CTRL0 .. CTRL3
    int holdBit;
    int advanceBit; // advance read (capture) or advance write (playback)
    int resetBit;
    std::uint32_t timeLow;  // capture: buffer 0's low word; playback: frame time low
    std::uint32_t timeHigh; // capture: buffer 0's high word; playback: frame time high
};

inline constexpr Ring kVideoCapture[2] = {{148, 1, 5, 2, -1, 156, 280},
                                          {516, 2, 1, 0, -1, 528, 560}};
inline constexpr Ring kVideoPlayback[2] = {{152, 1, -1, 3, 6, 188, 272},
                                           {592, 2, -1, 2, 3, 596, 600}};
inline constexpr Ring kAudioCapture[2] = {{192, 1, 9, 7, -1, 200, 312},
                                          {772, 3, 9, 7, -1, 784, 816}};
inline constexpr Ring kAudioPlayback[2] = {{196, 1, -1, 8, 10, 232, 276},
                                           {856, 3, -1, 8, 10, 848, 852}};

// Stream enables: control word and bit, per channel.
struct EnableBit {
    int controlWord;
    int bit;
};
inline constexpr EnableBit kVideoStreamEnable[2] = {{0, 2}, {2, 4}};
inline constexpr EnableBit kAudioStreamEnable[2] = {{1, 11}, {3, 11}};

} // namespace fpgareg
