// The FPGA's part of the control block.
#include "cardsim/fpga_control.h"

#include "card_model.h"
#include "fpga_model.h"

#include <algorithm>
#include <cstring>

namespace cardsim {

namespace {

using detail::FpgaModel;
using detail::FpgaState;

// Runs fn(state, port) on the card's FPGA under the card's lock.
template <typename F> void With(Card& card, F&& fn) {
    // The lambda adapts WithFpga's callback, which also passes the register window, to the
    // FpgaState view used below; each call is one hold of the lock, so values from two calls may
    // come from different moments.
    card.Model().WithFpga(
        [&](RegisterWindow&, State state, CardPort& port) { fn(FpgaModel::Of(state), port); });
}

// Calls `visit(entry, index)` for each picture of the channel's record newer than `afterSeq`,
// oldest first; the index is the picture's place among all the channel played.
template <typename Visit>
void ForEachPlayedPicture(const FpgaState& s, int ch, std::uint64_t afterSeq, Visit&& visit) {
    // count is the total ever played, and the record is a ring indexed by count modulo
    // kPlayedPictures: with 250 played and a record of 100, rows 150 to 249 are visited, row 150
    // sitting at place 50.
    const std::uint64_t count = s.pictureCount[ch];
    const std::uint64_t first = count > kPlayedPictures ? count - kPlayedPictures : 0;
    for (std::uint64_t r = first; r < count; ++r) {
        const auto& e = s.pictures[ch][r % kPlayedPictures];
        if (e.seq > afterSeq) {
            visit(e, r);
        }
    }
}

} // namespace

void FpgaControl::SetReference(bool locked, std::uint32_t phase) {
    With(card_, [&](FpgaState& s, CardPort&) {
        s.referenceLocked = locked ? 1 : 0;
        // Only 8 bits are kept, matching the modulo-256 distance the phase-counter register
        // computes from this value.
        s.referencePhase = phase & 0xFF;
    });
}

void FpgaControl::SetPhaseCounters(std::uint32_t uiRef2Lock, std::uint32_t uiLock2Ref) {
    With(card_, [&](FpgaState& s, CardPort&) {
        s.phaseCountersSet = 1;
        // Read32 returns this packed word while phaseCountersSet is 1: 3 and 5 give 0x00030005,
        // each count cut to 16 bits.
        s.phaseCounters = (uiRef2Lock & 0xFFFF) << 16 | (uiLock2Ref & 0xFFFF);
    });
}

void FpgaControl::ClearPhaseCounters() {
    // Read32 goes back to deriving the counters from referencePhase and the field-phase register.
    With(card_, [&](FpgaState& s, CardPort&) { s.phaseCountersSet = 0; });
}

int FpgaControl::SyncSelection() {
    int selection = kSyncFreeRun;
    With(card_, [&](FpgaState& s, CardPort&) { selection = FpgaModel::SyncSelection(s); });
    return selection;
}

void FpgaControl::SetStatusBits(std::uint32_t bits) {
    With(card_, [&](FpgaState& s, CardPort&) { s.statusBits = bits; });
}

void FpgaControl::SetTickOffset(std::uint64_t ticks) {
    With(card_, [&](FpgaState& s, CardPort&) { s.tickOffset = ticks; });
}

void FpgaControl::SetMcuSilent(bool silent) {
    With(card_, [&](FpgaState& s, CardPort&) { s.mcuSilent = silent ? 1 : 0; });
}

void FpgaControl::SetResetUnanswered(bool unanswered) {
    With(card_, [&](FpgaState& s, CardPort&) { s.resetUnanswered = unanswered ? 1 : 0; });
}

void FpgaControl::SetHeldUnreported(int channel, bool audio, bool unreported) {
    // Other channel numbers are ignored here, not folded with & 1 as in the getters.
    if (channel < 0 || channel > 1) {
        return;
    }
    With(card_, [&](FpgaState& s, CardPort&) {
        s.rings[channel][audio ? fpga::kAudioCapture : fpga::kVideoCapture].heldUnreported =
            unreported ? 1 : 0;
    });
}

bool FpgaControl::InterruptPending() {
    bool pending = false;
    With(card_, [&](FpgaState& s, CardPort&) { pending = s.interruptPending != 0; });
    return pending;
}

std::uint64_t FpgaControl::InterruptsRaised() {
    std::uint64_t n = 0;
    With(card_, [&](FpgaState& s, CardPort&) { n = s.interruptsRaised; });
    return n;
}

std::array<std::uint32_t, 4> FpgaControl::LoadedWindow() {
    std::array<std::uint32_t, 4> w{};
    With(card_, [&](FpgaState& s, CardPort&) {
        std::copy(std::begin(s.loadedWindow), std::end(s.loadedWindow), w.begin());
    });
    return w;
}

std::uint8_t FpgaControl::McuRegister(std::uint8_t address) {
    std::uint8_t v = 0;
    With(card_, [&](FpgaState& s, CardPort&) { v = s.mcu[address]; });
    return v;
}

std::uint64_t FpgaControl::CapturedPictures(int channel) {
    std::uint64_t n = 0;
    // channel & 1 folds any int onto 0 or 1: 2 reads channel 0 and -1 reads channel 1.
    With(card_, [&](FpgaState& s, CardPort&) { n = s.capturedPictures[channel & 1]; });
    return n;
}

std::uint64_t FpgaControl::CapturedBlocks(int channel) {
    std::uint64_t n = 0;
    With(card_, [&](FpgaState& s, CardPort&) { n = s.capturedBlocks[channel & 1]; });
    return n;
}

std::uint64_t FpgaControl::DroppedPictures(int channel) {
    std::uint64_t n = 0;
    With(card_, [&](FpgaState& s, CardPort&) { n = s.droppedPictures[channel & 1]; });
    return n;
}

std::uint64_t FpgaControl::FrameStartNs(std::uint64_t index) {
    std::uint64_t ns = 0;
    With(card_, [&](FpgaState& s, CardPort&) { ns = FpgaModel::FrameStartNs(s, index); });
    return ns;
}

std::uint64_t FpgaControl::NextFrame() {
    std::uint64_t frame = 0;
    With(card_,
         [&](FpgaState& s, CardPort& port) { frame = FpgaModel::FrameAt(s, port.NowNs()) + 1; });
    return frame;
}

// A picture is 810 KB and the record keeps 100 a channel: copied in one hold
// of the card's lock, the copy (page faults on the shared block in a reader's
// process) held up the card's frames and the driver's requests for several
// frames. The list of entries is taken in one hold, then each picture in a hold
// of its own into memory allocated before it; one that the card wrote over
// meanwhile is gone from the record and left out.
std::vector<PlayedPicture> FpgaControl::PlayedPictures(int channel, std::uint64_t afterSeq) {
    std::vector<PlayedPicture> out;
    // The overload fills from index 0 and returns how many entries kept their picture; resizing to
    // that drops the rest.
    out.resize(PlayedPictures(channel, afterSeq, out));
    return out;
}

std::size_t FpgaControl::PlayedPictures(int channel, std::uint64_t afterSeq,
                                        std::vector<PlayedPicture>& out) {
    // Record positions of the listed entries, so the second pass finds each one again without
    // walking the ring.
    std::vector<std::uint64_t> rows;
    const int ch = channel & 1;
    std::size_t n = 0;
    With(card_, [&](FpgaState& s, CardPort&) {
        ForEachPlayedPicture(s, ch, afterSeq, [&](const auto& e, std::uint64_t r) {
            // Entries already in out are reused with their picture buffers, so a caller passing
            // the same vector allocates only when the list grows.
            if (n == out.size()) {
                out.emplace_back();
            }
            PlayedPicture& p = out[n++];
            p.seq = e.seq;
            p.timeNs = e.timeNs;
            p.frameTicks = e.frameTicks;
            p.channel = ch;
            p.slot = static_cast<int>(e.slot);
            p.index = r;
            rows.push_back(r % kPlayedPictures);
        });
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        PlayedPicture& p = out[i];
        // Sized before the hold: a first use allocates outside the card's lock.
        p.picture.resize(kPictureBytes);
        bool still = false;
        With(card_, [&](FpgaState& s, CardPort&) {
            const auto& e = s.pictures[ch][rows[i]];
            // A changed seq means the card overwrote this entry after the listing; its picture is
            // gone and the entry is dropped.
            if (e.seq == p.seq) {
                std::memcpy(p.picture.data(), s.pictureStore[ch][e.stored], kPictureBytes);
                still = true;
            }
        });
        // Survivors are packed to the front in order: if entries 0 and 2 survive, entry 2 is
        // swapped into place 1 and kept is 2; the dropped entry moves back, keeping its buffer.
        if (still && kept++ != i) {
            std::swap(out[kept - 1], p);
        }
    }
    return kept;
}

void FpgaControl::LookAtPlayedPictures(
    int channel, std::uint64_t afterSeq,
    const std::function<void(const PlayedPicture&, const std::uint8_t*)>& look) {
    const int ch = channel & 1;
    PlayedPicture p{};
    p.channel = ch;
    // The walk and every call of look happen in one hold of the lock, so the picture pointer, into
    // the card's store, is valid only during that call.
    With(card_, [&](FpgaState& s, CardPort&) {
        ForEachPlayedPicture(s, ch, afterSeq, [&](const auto& e, std::uint64_t r) {
            p.seq = e.seq;
            p.timeNs = e.timeNs;
            p.frameTicks = e.frameTicks;
            p.slot = static_cast<int>(e.slot);
            p.index = r;
            look(p, s.pictureStore[ch][e.stored]);
        });
    });
}

std::vector<PlayedAudio> FpgaControl::PlayedBlocks(int channel, std::uint64_t afterSeq) {
    std::vector<PlayedAudio> out;
    const int ch = channel & 1;
    // Listing and copying happen in one hold, so the returned blocks are one consistent snapshot
    // of the record.
    With(card_, [&](FpgaState& s, CardPort&) {
        std::uint64_t count = s.blockCount[ch];
        std::uint64_t first = count > kPlayedBlocks ? count - kPlayedBlocks : 0;
        for (std::uint64_t r = first; r < count; ++r) {
            const auto& e = s.blocks[ch][r % kPlayedBlocks];
            if (e.seq <= afterSeq) {
                continue;
            }
            PlayedAudio a{e.seq, e.timeNs, e.frameTicks, ch, static_cast<int>(e.slot), r, {}};
            a.samples.assign(std::begin(e.samples), std::end(e.samples));
            out.push_back(std::move(a));
        }
    });
    return out;
}

} // namespace cardsim
