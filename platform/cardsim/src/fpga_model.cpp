/*
 * Models the card's FPGA over one FpgaState: Read32 and Write32 serve the host's register window,
 * while Advance, given the card's present time, runs each frame and audio block that has come due
 * since the last call, at most kCatchUp of each. Frame and Block fill capture rings in card memory
 * with a test pattern or tone, and take due playback buffers off their rings into a record of
 * played pictures and blocks. Control-word writes drive the rings, the video standard, interrupts
 * and latches through WriteControl. The I2C register reaches the chips either through whole-byte
 * engine commands or through pin toggling decoded by IicPins.
 */
#include "fpga_model.h"

#include "cardsim/chip_regs.h"
#include "cardsim/regs.h"
#include "thread_checker.h"

#include <algorithm>
#include <cstring>

namespace cardsim::detail {

namespace {

// The FPGA's own cycles on card memory: scan-out of the pictures and blocks it plays, and the
// capture it writes. They meet the host's DMA and mapped writes on the card's bus, as on the
// board, where a host that writes a slot being played gets a torn picture, not undefined
// behaviour; the thread checker is told so for their span, and keeps checking the host's side.
class DeviceCycles {
public:
#ifdef CARDSIM_THREAD_SANITIZER
    DeviceCycles() {
        __tsan_ignore_thread_begin();
    }
    ~DeviceCycles() {
        __tsan_ignore_thread_end();
    }
#else
    DeviceCycles() {} // user-provided: a scope marker, not an unused variable
#endif
    DeviceCycles(const DeviceCycles&) = delete;
    DeviceCycles& operator=(const DeviceCycles&) = delete;
};

using namespace fpga;

// A model that fell far behind (a process stopped, a clock stepped by
// minutes) replays at most this many frames or audio blocks.
constexpr std::uint64_t kCatchUp = 64;

// offset is in bytes and regs holds 32-bit words, so offset 0x24 is word 9.
std::uint32_t Reg(const FpgaState& s, std::uint32_t offset) {
    return s.regs[offset / 4];
}

// Whole ticks of ns plus the offset set through FpgaControl::SetTickOffset: any ns below kTickNs
// with tickOffset 5 reads 5.
std::uint64_t Ticks(const FpgaState& s, std::uint64_t ns) {
    return ns / kTickNs + s.tickOffset;
}

std::uint32_t Low(std::uint64_t v) {
    return static_cast<std::uint32_t>(v);
}
std::uint32_t High(std::uint64_t v) {
    return static_cast<std::uint32_t>(v >> 32);
}

bool Bit(std::uint32_t word, int bit) {
    return ((word >> bit) & 1u) != 0;
}

// ctrl holds the byte offset of each of the four control words, and PowerOn may swap words 0 and
// 1, so word numbers here are logical and must go through ctrl.
std::uint32_t Control(const FpgaState& s, int word) {
    return Reg(s, s.ctrl[word]);
}

bool CaptureEnabled(const FpgaState& s, const int (&enable)[2]) {
    return Bit(Control(s, enable[0]), enable[1]);
}

// Span of n frames (fields when `fields`) of the present standard, in ns.
std::uint64_t Span(const FpgaState& s, std::uint64_t n, bool fields) {
    // NTSC frames last the fraction kNtscFrameNum/kNtscFrameDen ns, PAL frames a whole
    // kPalFrameNs; multiplying before dividing, always from the anchor, keeps rounding from adding
    // up over many frames, and a field is half of that span.
    std::uint64_t den = s.ntsc ? kNtscFrameDen : 1;
    std::uint64_t num = s.ntsc ? kNtscFrameNum : kPalFrameNs;
    return fields ? n * num / (2 * den) : n * num / den;
}

// The last n (counted from the anchor) whose start is not after `ns`.
std::uint64_t CountAt(const FpgaState& s, std::uint64_t ns, bool fields) {
    if (ns < s.anchorNs) {
        return 0;
    }
    std::uint64_t d = ns - s.anchorNs;
    // per drops the NTSC fraction, so n may start too high and the loops settle it. With an
    // illustrative frame of 21/2 ns, per is 10: at d 42, n starts at 4, Span(4) is 42 and Span(5)
    // is 52, so 4 stands; at d 41, Span(4) exceeds 41 and n falls to 3.
    std::uint64_t per = s.ntsc ? kNtscFrameNum / kNtscFrameDen : kPalFrameNs;
    std::uint64_t n = d / (fields ? per / 2 : per);
    while (n > 0 && Span(s, n, fields) > d) {
        --n;
    }
    while (Span(s, n + 1, fields) <= d) {
        ++n;
    }
    return n;
}

std::uint32_t RingStatus(const FpgaRing& r, bool capture) {
    std::uint32_t status = r.write | r.read << kRingReadShift;
    // The held bit means different things: on a capture ring it shows the host's hold, hidden
    // while heldUnreported is set; on a playback ring it reports an acknowledged reset.
    if (capture ? r.held && !r.heldUnreported : r.resetAcknowledged) {
        status |= 1u << kRingHeldBit;
    }
    if (r.count == 0) {
        status |= 1u << kRingEmptyBit;
    }
    if (r.count == kRingBuffers) {
        status |= 1u << kRingFullBit;
    }
    return status;
}

bool IsCapture(int kind) {
    return kind == kVideoCapture || kind == kAudioCapture;
}

// The buffer a capture goes into, or -1 when the ring is full and held. A
// full ring that is not held gives up its oldest buffer; the held buffer
// (the one at the read index) is never written.
int ClaimCaptureSlot(FpgaRing& r) {
    if (r.count == kRingBuffers) {
        if (r.held) {
            return -1;
        }
        // Moving read past the oldest buffer lets a full, unheld ring keep recording the newest
        // captures.
        r.read = (r.read + 1) % kRingBuffers;
        --r.count;
    }
    // Here read equals write, because write stays read plus count modulo kRingBuffers, so the slot
    // to fill would be the held one.
    if (r.held && r.count == 0) {
        return -1; // the next buffer is the one the host is reading
    }
    return static_cast<int>(r.write);
}

void CommitCapture(FpgaRing& r, std::uint64_t ticks) {
    r.ticks[r.write] = ticks;
    r.write = (r.write + 1) % kRingBuffers;
    ++r.count;
}

// The buffer the card plays at `ticks`, taken off the ring, or -1: the one at
// the read index once its time is at most `lead` ticks after `ticks`.
int TakeDue(FpgaRing& r, std::uint64_t ticks, std::uint64_t* frameTicks, std::uint64_t lead = 0) {
    // Only the buffer at the read index is a candidate, so a later buffer that is already due
    // waits behind an earlier one that is not.
    if (r.count == 0 || r.ticks[r.read] > ticks + lead) {
        return -1;
    }
    int slot = static_cast<int>(r.read);
    *frameTicks = r.ticks[slot];
    r.read = (r.read + 1) % kRingBuffers;
    --r.count;
    return slot;
}

} // namespace

std::uint32_t FpgaModel::Size() const {
    return regs::kBar3Size;
}

std::uint64_t FpgaModel::FrameStartNs(const FpgaState& s, std::uint64_t frame) {
    if (frame < s.anchorFrame) {
        return s.anchorNs; // before the present standard: not needed by anyone
    }
    return s.anchorNs + Span(s, frame - s.anchorFrame, false);
}

std::uint64_t FpgaModel::FrameAt(const FpgaState& s, std::uint64_t nowNs) {
    return s.anchorFrame + CountAt(s, nowNs, false);
}

std::uint64_t FpgaModel::FieldAt(const FpgaState& s, std::uint64_t nowNs) {
    // Fields count at twice the frame rate from the same anchor, so the parity that kFrameStatus
    // returns flips every half frame.
    return 2 * s.anchorFrame + CountAt(s, nowNs, true);
}

void FpgaModel::PowerOn(State state, CardPort& card) {
    FpgaState& s = Of(state);
    const CardConfig& config = card.Config();
    bool swapped = config.vendorId == kSwappedVendor && config.deviceId == kSwappedDevice;
    // Swapping the first two control offsets keeps the logical word numbers valid on a card whose
    // vendor and device match the swapped pair.
    s.ctrl[0] = swapped ? kCtrl1 : kCtrl0;
    s.ctrl[1] = swapped ? kCtrl0 : kCtrl1;
    s.ctrl[2] = kCtrl2;
    s.ctrl[3] = kCtrl3;
    s.cardId = config.cardId;
    s.version = config.fpgaVersion;
    // Power-on defaults: reference locked at phase 128, and the chip's side of SDA released high,
    // so the wired line reads the master's level.
    s.referenceLocked = 1;
    s.referencePhase = 128;
    s.pinSdaChip = 1;
}

void FpgaModel::Reload(State state) {
    FpgaState& s = Of(state);
    // Clears registers, the latched window, rings and the I2C engine and pin state; the control
    // offsets, identity, anchor, counters and played records are left as they were.
    std::memset(s.regs, 0, sizeof(s.regs));
    std::memset(s.loadedWindow, 0, sizeof(s.loadedWindow));
    std::memset(s.rings, 0, sizeof(s.rings));
    s.interruptPending = 0;
    s.iicWritten = 0;
    s.iicBusyReads = 0;
    s.iicNack = 0;
    s.iicData = 0;
    s.pinDone = 0;
    s.pinScl = 0;
    s.pinSdaMaster = 0;
    s.pinSdaChip = 1;
    s.pinPhase = 0;
    s.pinBits = 0;
    s.pinShift = 0;
    s.pinReading = 0;
    s.pinAck = 0;
}

bool FpgaModel::Idle(const FpgaState& s) const {
    // A card with interrupts enabled is never idle, because every frame raises one.
    if (Bit(Control(s, 0), kC0InterruptEnable)) {
        return false;
    }
    for (int ch = 0; ch < 2; ++ch) {
        if (CaptureEnabled(s, kVideoEnable[ch]) || CaptureEnabled(s, kAudioEnable[ch]) ||
            s.rings[ch][kVideoPlayback].count != 0 || s.rings[ch][kAudioPlayback].count != 0) {
            return false;
        }
    }
    return true;
}

void FpgaModel::SkipIdle(FpgaState& s, std::uint64_t nowNs) {
    // Nothing happens on an idle card's frames; what becomes due later counts
    // from the frames after this moment.
    s.nextFrame = std::max(s.nextFrame, FrameAt(s, nowNs) + 1);
    // Audio blocks are numbered from time zero, not from the video anchor, so the next one is the
    // block after the one that contains nowNs.
    s.nextBlock = std::max(s.nextBlock, nowNs / kAudioBlockNs + 1);
}

std::uint64_t FpgaModel::Advance(State state, CardPort& card, std::uint64_t nowNs) {
    FpgaState& s = Of(state);
    std::uint64_t lastFrame = FrameAt(s, nowNs);
    std::uint64_t lastBlock = nowNs / kAudioBlockNs;
    // An idle card does no work per frame: no deadline is returned, and the frame and block
    // indices jump forward instead of being replayed later.
    if (Idle(s)) {
        SkipIdle(s, nowNs);
        return kNever;
    }
    // Catch-up clamp: with nextFrame 10, lastFrame 200 and kCatchUp 64, nextFrame becomes 137 and
    // frames 137 to 200, 64 in all, are run.
    if (s.nextFrame + kCatchUp <= lastFrame) {
        s.nextFrame = lastFrame + 1 - kCatchUp;
    }
    for (; s.nextFrame <= lastFrame; ++s.nextFrame) {
        Frame(s, card, s.nextFrame, FrameStartNs(s, s.nextFrame));
    }
    if (s.nextBlock + kCatchUp <= lastBlock) {
        s.nextBlock = lastBlock + 1 - kCatchUp;
    }
    for (; s.nextBlock <= lastBlock; ++s.nextBlock) {
        Block(s, card, s.nextBlock, s.nextBlock * kAudioBlockNs);
    }
    // The earlier of the next frame start and the next block start is when Advance has work again.
    return std::min(FrameStartNs(s, s.nextFrame), s.nextBlock * kAudioBlockNs);
}

void FpgaModel::Frame(FpgaState& s, CardPort& card, std::uint64_t frame, std::uint64_t startNs) {
    std::uint64_t ticks = Ticks(s, startNs);
    // Each frame raises the local interrupt while the enable bit is set, whether or not the host
    // acknowledged the previous one.
    if (Bit(Control(s, 0), kC0InterruptEnable)) {
        s.interruptPending = 1;
        ++s.interruptsRaised;
        card.RaiseLocalInterrupt(1);
    }
    std::byte* memory = card.CardMemory().data();
    for (int ch = 0; ch < 2; ++ch) {
        FpgaRing& capture = s.rings[ch][kVideoCapture];
        if (CaptureEnabled(s, kVideoEnable[ch])) {
            // A full, held ring drops the picture and counts it; a full ring that is not held
            // overwrites its oldest buffer.
            int slot = ClaimCaptureSlot(capture);
            if (slot < 0) {
                ++s.droppedPictures[ch];
            } else {
                auto* picture = reinterpret_cast<std::uint8_t*>(
                    memory + BufferAddress(ch, kVideoCapture, slot));
                {
                    DeviceCycles cycles;
                    DrawTestPattern(picture, static_cast<std::uint32_t>(frame));
                }
                CommitCapture(capture, ticks);
                ++s.capturedPictures[ch];
            }
        }
        std::uint64_t frameTicks = 0;
        // Lead 0: a picture plays from the first frame start whose tick is not before its stamp.
        int slot = TakeDue(s.rings[ch][kVideoPlayback], ticks, &frameTicks);
        if (slot >= 0) {
            // e is picked before pictureCount grows, so RecordPicture still finds the previous
            // picture at row pictureCount - 1.
            PlayedPictureEntry& e = s.pictures[ch][s.pictureCount[ch] % kPlayedPictures];
            {
                DeviceCycles cycles;
                RecordPicture(s, ch,
                              reinterpret_cast<const std::uint8_t*>(
                                  memory + BufferAddress(ch, kVideoPlayback, slot)),
                              e);
            }
            ++s.pictureCount[ch];
            // playedSeq is shared by both channels and by audio blocks, so one channel's seqs rise
            // but are not consecutive.
            e.seq = ++s.playedSeq;
            e.timeNs = startNs;
            e.frameTicks = frameTicks;
            e.slot = static_cast<std::uint32_t>(slot);
        }
    }
}

// `e` is the record's oldest entry (or an unused one), about to take the picture the card plays
// now.
void FpgaModel::RecordPicture(FpgaState& s, int ch, const std::uint8_t* picture,
                              PlayedPictureEntry& e) {
    const std::uint64_t count = s.pictureCount[ch];
    // A picture equal to the one played just before shares its store instead of being copied
    // again, so a still image held over many frames takes one store.
    if (count > 0) {
        const std::uint32_t previous = s.pictures[ch][(count - 1) % kPlayedPictures].stored;
        if (std::memcmp(s.pictureStore[ch][previous], picture, kPictureBytes) == 0) {
            e.stored = previous;
            return;
        }
    }
    // The entries that stay in the record are fewer than the stores: one is free.
    bool used[kPlayedPictures] = {};
    // Entry e is the oldest row and is being replaced, so only the newest kPlayedPictures - 1 rows
    // keep their stores: with 250 played and 100 entries, rows 151 to 249 mark at most 99 stores,
    // leaving at least one of 100 free.
    const std::uint64_t first = count >= kPlayedPictures ? count - kPlayedPictures + 1 : 0;
    for (std::uint64_t r = first; r < count; ++r) {
        used[s.pictures[ch][r % kPlayedPictures].stored] = true;
    }
    std::uint32_t store = 0;
    // Stops at the first store that no surviving row uses; the count above ensures one exists.
    while (used[store]) {
        ++store;
    }
    std::memcpy(s.pictureStore[ch][store], picture, kPictureBytes);
    e.stored = store;
}

void FpgaModel::Block(FpgaState& s, CardPort& card, std::uint64_t block, std::uint64_t startNs) {
    std::uint64_t ticks = Ticks(s, startNs);
    std::byte* memory = card.CardMemory().data();
    for (int ch = 0; ch < 2; ++ch) {
        FpgaRing& capture = s.rings[ch][kAudioCapture];
        if (CaptureEnabled(s, kAudioEnable[ch])) {
            int slot = ClaimCaptureSlot(capture);
            // Unlike video, an audio block that finds no free slot is neither written nor counted.
            if (slot >= 0) {
                std::uint32_t words[kAudioBlockSamples];
                for (std::uint32_t i = 0; i < kAudioBlockSamples; ++i) {
                    // The tone is indexed by the absolute sample number, so it continues without a
                    // jump across consecutive blocks.
                    words[i] = ToneWord(block * kAudioBlockSamples + i);
                }
                {
                    DeviceCycles cycles;
                    std::memcpy(memory + BufferAddress(ch, kAudioCapture, slot), words,
                                sizeof(words));
                }
                CommitCapture(capture, ticks);
                ++s.capturedBlocks[ch];
            }
        }
        std::uint64_t frameTicks = 0;
        // An audio buffer's time is that of its block's middle (the host stamps a block half a
        // block after the picture it goes with): it plays from the first block start whose
        // middle is not before that time, as its picture does from the first frame start not
        // before the picture's time.
        int slot =
            TakeDue(s.rings[ch][kAudioPlayback], ticks, &frameTicks, kAudioBlockNs / 2 / kTickNs);
        if (slot >= 0) {
            // The played-block record is a ring of kPlayedBlocks entries indexed by blockCount,
            // which FpgaControl::PlayedBlocks reads back.
            PlayedAudioEntry& e = s.blocks[ch][s.blockCount[ch]++ % kPlayedBlocks];
            e.seq = ++s.playedSeq;
            e.timeNs = startNs;
            e.frameTicks = frameTicks;
            e.slot = static_cast<std::uint32_t>(slot);
            DeviceCycles cycles;
            std::memcpy(e.samples, memory + BufferAddress(ch, kAudioPlayback, slot),
                        sizeof(e.samples));
        }
    }
}

int FpgaModel::SyncSelection(const FpgaState& s) {
    const bool c0 = Bit(Control(s, 0), kC0SyncSelect);
    const bool c1 = Bit(Control(s, 1), kC1SyncSelect);
    // Sync bits of control words 0 and 1: both set gives 1, only word 0 gives 0, only word 1 gives
    // 2, and neither gives -1.
    if (c0) {
        return c1 ? 1 : 0;
    }
    return c1 ? 2 : -1;
}

std::uint32_t FpgaModel::Read32(State state, CardPort& card, std::uint32_t offset) {
    FpgaState& s = Of(state);
    switch (offset) {
    case kStatus20: {
        // Bit 4 here shows reference lock only for versions before kReferenceMovedVersion, which
        // later versions report as bit 6 of kStatus364; bit 4 of statusBits is always replaced.
        bool reference = s.referenceLocked && s.version < kReferenceMovedVersion;
        return (s.statusBits & ~(1u << 4)) | (reference ? 1u << 4 : 0);
    }
    case kFrameStatus:
        return static_cast<std::uint32_t>(FieldAt(s, card.NowNs()) & 1);
    case kCardId:
        return s.cardId;
    case kVersion:
        return s.version;
    case kVideoTimeLow:
    case kAudioTimeLow:
        // The video and audio time registers read the same card tick count, low and high halves
        // taken separately.
        return Low(Ticks(s, card.NowNs()));
    case kVideoTimeHigh:
    case kAudioTimeHigh:
        return High(Ticks(s, card.NowNs()));
    case kStatus364:
        return s.referenceLocked && s.version >= kReferenceMovedVersion ? 1u << 6 : 0;
    case kIic: {
        // A read echoes the low 4 bits last written; in pin mode the SDA level is the AND of
        // master and chip, as on an open-drain line.
        std::uint32_t v = s.iicWritten & 0x0F;
        if (Bit(Control(s, 1), chips::kCtrl1PinMode)) {
            v |= (s.pinSdaMaster & s.pinSdaChip) << chips::kPinSdaLevel;
            v |= s.pinDone << chips::kPinStrobeDone;
        }
        bool busy = s.iicStuck != 0 || s.iicBusyReads > 0;
        // Each read after an engine command uses up one of kEngineBusyReads busy reports, so the
        // host polls that many times before busy clears; iicStuck keeps it busy.
        if (s.iicBusyReads > 0) {
            --s.iicBusyReads;
        }
        return v | (busy ? 1u << chips::kEngineBusyBit : 0) | s.iicNack << chips::kEngineNackBit |
               s.iicData << chips::kEngineDataShift;
    }
    case kPhaseCounters: {
        if (s.phaseCountersSet) {
            return s.phaseCounters;
        }
        if (!s.referenceLocked) {
            return 0;
        }
        // Distance in field-phase steps from the output to the reference, both ways round.
        std::uint32_t d = (s.referencePhase - Reg(s, kFieldPhase)) & 0xFF;
        return d << 16 | (d == 0 ? 0 : 256 - d);
    }
    default:
        break;
    }
    // Each ring has a status word, and each capture ring also has a low and a high tick word per
    // buffer, 4 bytes apart.
    for (int ch = 0; ch < 2; ++ch) {
        for (int kind = 0; kind < 4; ++kind) {
            const RingRegs& r = kRings[ch][kind];
            const FpgaRing& ring = s.rings[ch][kind];
            if (offset == r.status) {
                return RingStatus(ring, IsCapture(kind));
            }
            if (IsCapture(kind)) {
                if (offset >= r.timeLow && offset < r.timeLow + 4 * kRingBuffers) {
                    return Low(ring.ticks[(offset - r.timeLow) / 4]);
                }
                if (offset >= r.timeHigh && offset < r.timeHigh + 4 * kRingBuffers) {
                    return High(ring.ticks[(offset - r.timeHigh) / 4]);
                }
            }
        }
    }
    return Reg(s, offset);
}

namespace {

bool ReadOnly(std::uint32_t offset) {
    switch (offset) {
    case kMcuDone:
    case kStatus20:
    case kFrameStatus:
    case kCardId:
    case kClockLow:
    case kClockHigh:
    case kVersion:
    case kVideoTimeLow:
    case kVideoTimeHigh:
    case kAudioTimeLow:
    case kAudioTimeHigh:
    case kStatus364:
        return true;
    default:
        break;
    }
    if (offset >= kFamilyFirst && offset <= kFamilyLast) {
        return true;
    }
    for (const auto& channel : kRings) {
        for (int kind = 0; kind < 4; ++kind) {
            const RingRegs& r = channel[kind];
            if (offset == r.status) {
                return true;
            }
            if (IsCapture(kind) && ((offset >= r.timeLow && offset < r.timeLow + 32) ||
                                    (offset >= r.timeHigh && offset < r.timeHigh + 32))) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

void FpgaModel::Write32(State state, CardPort& card, std::uint32_t offset, std::uint32_t value) {
    FpgaState& s = Of(state);
    if (Idle(s)) {
        // A write that wakes an idle card (however it arrives) starts from now.
        SkipIdle(s, card.NowNs());
    }
    for (int word = 0; word < 4; ++word) {
        // Control words are matched first, so they are stored and acted on before any read-only
        // check.
        if (offset == s.ctrl[word]) {
            std::uint32_t old = s.regs[offset / 4];
            s.regs[offset / 4] = value;
            WriteControl(s, card, word, old, value);
            return;
        }
    }
    // Dropping these writes keeps values the model latches or computes, such as the clock, intact.
    if (ReadOnly(offset)) {
        return;
    }
    if (offset == kIic) {
        std::uint32_t old = s.iicWritten;
        // The I2C register keeps its written value in iicWritten, not in regs; Read32 builds what
        // the host reads.
        s.iicWritten = value;
        if (Bit(Control(s, 1), chips::kCtrl1PinMode)) {
            // In pin mode a bit-bang step takes effect on the falling edge of the strobe bit, and
            // the rising edge clears done so the host can wait for it; with pinsStuck the step is
            // dropped and done stays 0.
            if (!Bit(old, chips::kPinStrobe) && Bit(value, chips::kPinStrobe)) {
                s.pinDone = 0;
            } else if (Bit(old, chips::kPinStrobe) && !Bit(value, chips::kPinStrobe) &&
                       !s.pinsStuck) {
                IicPins(s, card, value);
                s.pinDone = 1;
            }
        } else if ((value & chips::kCmdExecute) != 0) {
            IicEngine(s, card, value);
        }
        return;
    }
    s.regs[offset / 4] = value;
    // Codec lines are passed on to the chips except on cards with the two listed ids.
    if (offset == kCodecPort && s.cardId != 0x7A20 && s.cardId != 0x7A30) {
        card.Chips().L3Lines(value);
    }
    if (offset == kMcuAddress) {
        // A new address clears done, so done reports only a command given after it.
        s.regs[kMcuDone / 4] = 0;
    } else if (offset == kMcuCommand && !s.mcuSilent && (value == kMcuWrite || value == kMcuRead)) {
        std::uint8_t address = static_cast<std::uint8_t>(Reg(s, kMcuAddress));
        if (value == kMcuWrite) {
            s.mcu[address] = static_cast<std::uint8_t>(Reg(s, kMcuData));
        } else {
            // A read replaces only the low byte of the data register.
            s.regs[kMcuData / 4] = (Reg(s, kMcuData) & ~0xFFu) | s.mcu[address];
        }
        s.regs[kMcuDone / 4] = 1;
    }
}

void FpgaModel::IicEngine(FpgaState& s, CardPort& card, std::uint32_t value) {
    if (s.iicStuck) {
        return;
    }
    using namespace chips;
    std::uint32_t command = value & 0xFF;
    auto byte = static_cast<std::uint8_t>(value >> 8);
    ChipPort& bus = card.Chips();
    if ((command & kCmdStart) != 0) {
        // Start and write are exclusive within one command, with start taking precedence; a read
        // and a stop can follow in the same command, in that order.
        s.iicNack = bus.I2cStart(byte) ? 0 : 1; // the byte is the address
    } else if ((command & kCmdWrite) != 0) {
        s.iicNack = bus.I2cWrite(byte) ? 0 : 1;
    }
    if ((command & kCmdRead) != 0) {
        s.iicData = bus.I2cRead();
        bus.I2cReadAnswer((command & kCmdNack) == 0);
    }
    if ((command & kCmdStop) != 0) {
        bus.I2cStop();
    }
    s.iicBusyReads = kEngineBusyReads;
}

namespace {

enum PinPhase : std::uint32_t {
    kPinIdle = 0, // no start seen, or the master ended the reading
    kPinAddress,  // the address byte comes in
    kPinWrite,    // data bytes come in
    kPinAckOut,   // the addressed chip answers the byte it got
    kPinRead,     // the chip sends a byte
    kPinAckIn,    // the master answers the byte it got
};

} // namespace

void FpgaModel::IicPins(FpgaState& s, CardPort& card, std::uint32_t value) {
    using namespace chips;
    const std::uint32_t scl = Bit(value, kPinScl) ? 1 : 0;
    // Either written SDA bit set releases the master's side of SDA.
    const std::uint32_t sda = Bit(value, kPinSdaInput) || Bit(value, kPinSda) ? 1 : 0;
    const std::uint32_t oldScl = s.pinScl;
    const std::uint32_t oldSda = s.pinSdaMaster;
    s.pinScl = scl;
    s.pinSdaMaster = sda;
    ChipPort& bus = card.Chips();
    auto loadByte = [&] {
        s.pinShift = bus.I2cRead();
        s.pinBits = 0;
        s.pinSdaChip = (s.pinShift >> 7) & 1u;
        s.pinPhase = kPinRead;
    };
    // With SCL high on both sides, an SDA change is a start or stop condition, not data.
    if (oldScl && scl) {
        if (oldSda && !sda) { // start (or repeated start)
            s.pinPhase = kPinAddress;
            s.pinBits = 0;
            s.pinShift = 0;
            s.pinSdaChip = 1;
        } else if (!oldSda && sda) { // stop
            bus.I2cStop();
            s.pinPhase = kPinIdle;
            s.pinSdaChip = 1;
        }
        return;
    }
    if (!oldScl && scl) { // the receiver samples SDA
        // The line is the AND of both drivers, so a chip pulling SDA low to acknowledge reads as
        // 0.
        std::uint32_t level = s.pinSdaMaster & s.pinSdaChip;
        if ((s.pinPhase == kPinAddress || s.pinPhase == kPinWrite) && s.pinBits < 8) {
            s.pinShift = (s.pinShift << 1 | level) & 0xFF;
            ++s.pinBits;
        } else if (s.pinPhase == kPinAckIn) {
            s.pinAck = level == 0 ? 1 : 0;
        }
        return;
    }
    if (!(oldScl && !scl)) {
        return;
    }
    // SCL falls: the sender moves on to its next bit.
    switch (s.pinPhase) {
    case kPinAddress:
    case kPinWrite:
        if (s.pinBits == 8) {
            bool ack = false;
            if (s.pinPhase == kPinAddress) {
                // The lowest bit of the address byte selects reading for this transfer.
                s.pinReading = s.pinShift & 1u;
                ack = bus.I2cStart(static_cast<std::uint8_t>(s.pinShift));
            } else {
                ack = bus.I2cWrite(static_cast<std::uint8_t>(s.pinShift));
            }
            // The chip pulls SDA low to acknowledge and holds it there until the next falling
            // edge.
            s.pinSdaChip = ack ? 0 : 1;
            s.pinPhase = kPinAckOut;
        }
        break;
    case kPinAckOut:
        s.pinSdaChip = 1;
        // A reading transfer loads its first byte right after the ack and puts the top bit on SDA,
        // ready for the next rising edge.
        if (s.pinReading) {
            loadByte();
        } else {
            s.pinPhase = kPinWrite;
            s.pinBits = 0;
            s.pinShift = 0;
        }
        break;
    case kPinRead:
        ++s.pinBits;
        if (s.pinBits == 8) {
            // After 8 bits the chip releases SDA for the master's answer; pinAck is cleared, so an
            // answer that is never sampled counts as no ack.
            s.pinSdaChip = 1;
            s.pinAck = 0;
            s.pinPhase = kPinAckIn;
        } else {
            // Bits go out most significant first: after pinBits reaches 3, the chip drives bit 4
            // of the byte.
            s.pinSdaChip = (s.pinShift >> (7 - s.pinBits)) & 1u;
        }
        break;
    case kPinAckIn:
        // An ack continues with the next byte; a missing ack ends the read.
        bus.I2cReadAnswer(s.pinAck != 0);
        if (s.pinAck) {
            loadByte();
        } else {
            s.pinPhase = kPinIdle;
            s.pinSdaChip = 1;
        }
        break;
    default:
        break;
    }
}

void FpgaModel::WriteControl(FpgaState& s, CardPort& card, int word, std::uint32_t old,
                             std::uint32_t value) {
    const std::uint32_t rising = ~old & value;
    const std::uint32_t falling = old & ~value;
    if (word == 0) {
        if (Bit(old ^ value, kC0Ntsc)) {
            // The new standard's first frame starts now (or at the frame
            // boundary that is now).
            std::uint64_t now = card.NowNs();
            // FrameAt runs before ntsc changes, so the frame is counted in the old standard; that
            // index then starts now in the new one.
            std::uint64_t frame = FrameAt(s, now);
            if (FrameStartNs(s, frame) != now) {
                ++frame;
            }
            s.anchorFrame = frame;
            s.anchorNs = now;
            s.ntsc = Bit(value, kC0Ntsc) ? 1 : 0;
            // nextFrame never moves backwards, so no frame is replayed across the switch.
            s.nextFrame = std::max(s.nextFrame, frame);
        }
        // Window registers take effect only when a rising load bit latches them; LoadedWindow
        // returns this copy.
        if (Bit(rising, kC0WindowLoad)) {
            s.loadedWindow[0] = Reg(s, kWindowLeft);
            s.loadedWindow[1] = Reg(s, kWindowWidth);
            s.loadedWindow[2] = Reg(s, kWindowTop);
            s.loadedWindow[3] = Reg(s, kWindowHeight);
        }
        if (Bit(rising, kC0InterruptAcknowledge)) {
            s.interruptPending = 0;
        }
        // The clock registers keep the tick count from the moment of the latch, and host writes to
        // them are dropped.
        if (Bit(rising, kC0ClockLatch)) {
            std::uint64_t ticks = Ticks(s, card.NowNs());
            s.regs[kClockLow / 4] = Low(ticks);
            s.regs[kClockHigh / 4] = High(ticks);
        }
    }
    for (int ch = 0; ch < 2; ++ch) {
        for (int kind = 0; kind < 4; ++kind) {
            const RingRegs& r = kRings[ch][kind];
            if (r.word != word) {
                continue;
            }
            FpgaRing& ring = s.rings[ch][kind];
            // hold is a level, not an edge: the ring stays held while the bit is set; a negative
            // index means the ring has no hold bit.
            if (r.hold >= 0) {
                ring.held = Bit(value, r.hold) ? 1 : 0;
            }
            if (Bit(rising, r.advance)) {
                // On a capture ring, advance releases the oldest buffer to the card; on an empty
                // ring it does nothing.
                if (IsCapture(kind)) {
                    if (ring.count > 0) {
                        ring.read = (ring.read + 1) % kRingBuffers;
                        --ring.count;
                    }
                } else if (ring.count < kRingBuffers) {
                    ring.ticks[ring.write] =
                        Reg(s, r.timeLow) | static_cast<std::uint64_t>(Reg(s, r.timeHigh)) << 32;
                    ring.write = (ring.write + 1) % kRingBuffers;
                    ++ring.count;
                }
            }
            // Reset is handled after advance, so one write that raises both leaves the ring empty;
            // the acknowledgement lasts while the bit stays set, unless resetUnanswered withholds
            // it.
            if (r.reset >= 0) {
                if (Bit(rising, r.reset)) {
                    ring.write = 0;
                    ring.read = 0;
                    ring.count = 0;
                    ring.resetAcknowledged = s.resetUnanswered ? 0 : 1;
                } else if (Bit(falling, r.reset)) {
                    ring.resetAcknowledged = 0;
                }
            }
        }
    }
}

} // namespace cardsim::detail
