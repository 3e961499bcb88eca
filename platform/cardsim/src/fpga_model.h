// The card's FPGA: the register file of BAR 3 with its behaviour. Control
// bits act on their edges, the clock and time counters run with the card's
// clock, the card interrupt comes once a frame, the capture rings fill with
// the test input and the playback rings drain on the card's frame clock.
//
// All state lives in the card's shared block (FpgaState), so every process
// that has the card open sees one FPGA. Every call comes with the card's
// lock held.
#pragma once

#include "cardsim/device.h"
#include "cardsim/fpga_control.h"
#include "cardsim/fpga_regs.h"

#include <cstdint>

namespace cardsim::detail {

struct FpgaRing {
    std::uint32_t write; // next buffer the writer (card or host) fills
    std::uint32_t read;  // next buffer the reader (host or card) takes
    std::uint32_t count; // 0 to 8
    std::uint32_t held;  // capture: the host holds the ring
    std::uint32_t resetAcknowledged;
    std::uint32_t heldUnreported;            // fault (capture): the held bit always reads 0
    std::uint64_t ticks[fpga::kRingBuffers]; // per buffer: capture stamp or frame time
};

struct PlayedPictureEntry {
    std::uint64_t seq;
    std::uint64_t timeNs;
    std::uint64_t frameTicks;
    std::uint32_t slot;
    std::uint32_t stored; // the channel's picture store that holds its picture
};

struct PlayedAudioEntry {
    std::uint64_t seq;
    std::uint64_t timeNs;
    std::uint64_t frameTicks;
    std::uint32_t slot;
    std::uint32_t reserved;
    std::uint32_t samples[fpga::kAudioBlockSamples];
};

struct FpgaState {
    std::uint32_t regs[1024]; // storage and latched values, by offset / 4
    std::uint32_t ctrl[4];    // offsets of CTRL0..CTRL3 on this card
    std::uint32_t cardId;
    std::uint32_t version;

    // frame clock: frame `anchorFrame` started at `anchorNs` in the present standard
    std::uint32_t ntsc;
    std::uint32_t reserved0;
    std::uint64_t anchorNs;
    std::uint64_t anchorFrame;
    std::uint64_t nextFrame; // first frame not yet processed
    std::uint64_t nextBlock; // first audio block not yet processed
    std::uint64_t tickOffset;

    // interrupt
    std::uint32_t interruptPending;
    std::uint32_t reserved1;
    std::uint64_t interruptsRaised;

    // stimuli and faults
    std::uint32_t referenceLocked;
    std::uint32_t referencePhase;
    std::uint32_t statusBits;
    std::uint32_t phaseCountersSet; // 1: register 904 reads phaseCounters as set
    std::uint32_t phaseCounters;
    std::uint32_t mcuSilent;
    std::uint32_t resetUnanswered;
    std::uint32_t loadedWindow[4];
    std::uint8_t mcu[256];

    // I2C engine and pins (register 96)
    std::uint32_t iicWritten;   // the last word written; bits 0-3 read back
    std::uint32_t iicBusyReads; // status reads left that show the engine busy
    std::uint32_t iicNack;      // the last byte sent was not acknowledged
    std::uint32_t iicData;      // the last byte read
    std::uint32_t iicStuck;     // fault: the engine stays busy and does nothing
    std::uint32_t pinsStuck;    // fault: the pins are never taken
    std::uint32_t pinDone;      // the pins of the last strobe were taken
    std::uint32_t pinScl;       // the bus lines as the pins drive them
    std::uint32_t pinSdaMaster; // 1: released or driven high
    std::uint32_t pinSdaChip;   // 1: released; 0: a chip pulls SDA low
    std::uint32_t pinPhase;     // PinPhase
    std::uint32_t pinBits;
    std::uint32_t pinShift;
    std::uint32_t pinReading;
    std::uint32_t pinAck; // the master's answer to a byte read

    FpgaRing rings[2][4]; // [channel][fpga::RingKind]
    std::uint64_t capturedPictures[2];
    std::uint64_t capturedBlocks[2];
    std::uint64_t droppedPictures[2];

    // what the card played, per channel a ring of the newest entries
    std::uint64_t playedSeq;
    std::uint64_t pictureCount[2]; // entries ever recorded
    std::uint64_t blockCount[2];
    PlayedPictureEntry pictures[2][kPlayedPictures];
    PlayedAudioEntry blocks[2][kPlayedBlocks];
    // The pictures of the record. A card mostly plays one picture many times (black, a still):
    // an entry whose picture is its predecessor's shares its store, so a long run costs one
    // picture of memory and no copy. A store is written only when no entry still in the record
    // refers to it.
    std::uint8_t pictureStore[2][kPlayedPictures][kPictureBytes];
};

class FpgaModel final : public RegisterWindow {
public:
    std::size_t StateSize() const override { return sizeof(FpgaState); }
    std::uint32_t Size() const override;
    void PowerOn(State state, CardPort& card) override;
    // The design reloaded from the configuration device: registers, rings and
    // the I2C engine back to their power-on values; identity, frame clock,
    // stimuli and observation kept.
    void Reload(State state);
    std::uint64_t Advance(State state, CardPort& card, std::uint64_t nowNs) override;
    std::uint32_t Read32(State state, CardPort& card, std::uint32_t offset) override;
    void Write32(State state, CardPort& card, std::uint32_t offset, std::uint32_t value) override;

    static FpgaState& Of(State state) { return *reinterpret_cast<FpgaState*>(state.data()); }
    // Frame clock arithmetic on a state.
    static std::uint64_t FrameStartNs(const FpgaState& s, std::uint64_t frame);
    static std::uint64_t FrameAt(const FpgaState& s, std::uint64_t nowNs); // last started
    static std::uint64_t FieldAt(const FpgaState& s, std::uint64_t nowNs);
    // The reference the output follows, decoded from CTRL0 bit 4 and CTRL1
    // bit 12: -1 free run, else the decoder group 0-2.
    static int SyncSelection(const FpgaState& s);

private:
    void WriteControl(FpgaState& s, CardPort& card, int word, std::uint32_t old,
                      std::uint32_t value);
    void Frame(FpgaState& s, CardPort& card, std::uint64_t frame, std::uint64_t startNs);
    void Block(FpgaState& s, CardPort& card, std::uint64_t block, std::uint64_t startNs);
    bool Idle(const FpgaState& s) const;
    void IicEngine(FpgaState& s, CardPort& card, std::uint32_t value);
    void IicPins(FpgaState& s, CardPort& card, std::uint32_t value);
    static void SkipIdle(FpgaState& s, std::uint64_t nowNs);
    static void RecordPicture(FpgaState& s, int ch, const std::uint8_t* picture,
                              PlayedPictureEntry& e);
};

static_assert(sizeof(FpgaState) <= kFpgaStateArea, "the FPGA state outgrew its area");

} // namespace cardsim::detail
