// The soak program's reading of what a simulated card played: which file and frame each picture
// shows (a band of cells), and over the whole record the pictures late, dropped or repeated, the
// switches between files and each flash's offset from its click.
#pragma once

#include "cardsim/fpga_control.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace soak {

constexpr std::uint64_t kFrameNs = 40'000'000;
constexpr int kCells = 18;       // start bit, 4 bits of file, 12 bits of frame, a black cell
constexpr int kFlashPeriod = 50; // frames; the flash on frame 25 of every 50
constexpr int kSampleRate = 48000;

struct PictureId {
    bool valid = false;
    int file = 0;
    int frame = 0;
    bool flash = false;
};

// The picture's file and frame from its band of cells, and whether it flashes; not valid when the
// band is not one of ours or names a file at or above `files`. `picture` is a card picture
// (kPictureBytes, packed 4:2:2).
inline PictureId Decode(const std::uint8_t* picture, std::size_t files) {
    PictureId id;
    auto luma = [&](int x, int y) { return picture[(static_cast<std::size_t>(y) * 720 + x) * 2]; };
    std::uint32_t value = 0;
    for (int c = 0; c < kCells; ++c) {
        const int x = (2 * c + 1) * 720 / (2 * kCells);
        const int y = luma(x, 72);
        if (y > 60 && y < 180) {
            return id; // not a cell of ours: another picture, or one scaled or blended
        }
        value = value << 1 | (y >= 180 ? 1U : 0U);
    }
    // The start cell white, the last one black.
    if ((value >> 17) != 1 || (value & 1) != 0) {
        return id;
    }
    value >>= 1;
    id.file = static_cast<int>((value >> 12) & 0xF);
    if (static_cast<std::size_t>(id.file) >= files) {
        return id;
    }
    id.frame = static_cast<int>(value & 0xFFF);
    id.valid = true;
    id.flash = luma(360, 400) > 200;
    return id;
}

struct SwitchRecord {
    std::uint64_t timeNs; // the first picture of the new file
    int fromFile, fromLastFrame, toFile, toFirstFrame;
    std::int64_t gapFrames; // card frames between the old file's last picture and the new first
};

struct SyncRecord {
    int file;
    std::uint64_t timeNs;
    double offsetMs; // picture time - sound time: positive when the sound comes first
};

// The running analysis of one card's record.
class CardRecord {
public:
    // A picture the card played (its picture not needed) and what it showed, in the record's order.
    void AddPicture(const cardsim::PlayedPicture& p, const PictureId& id) {
        if (seenPicture_ && p.index != lastIndex_ + 1) {
            // The record no longer held the pictures between: the reader came too late for them.
            // They are not the engine's, and nothing is judged across them.
            unseen_ += static_cast<std::int64_t>(p.index - lastIndex_ - 1);
            Event(lastTime_ + kFrameNs, "pictures not seen, the record read too late", prev_);
            lastTime_ = 0;
            prev_ = PictureId{};
            prevValid_ = PictureId{};
            heldFrames_ = 0;
        }
        seenPicture_ = true;
        lastIndex_ = p.index;
        ++pictures_;
        if (lastTime_ != 0 && p.timeNs != lastTime_ + kFrameNs) {
            const std::int64_t missing =
                (static_cast<std::int64_t>(p.timeNs) - static_cast<std::int64_t>(lastTime_)) /
                    static_cast<std::int64_t>(kFrameNs) -
                1;
            if (prev_.valid) {
                late_ += missing; // a frame start with no picture due: the engine was late
                Event(lastTime_ + kFrameNs, "no picture due", prev_);
            }
        }
        lastTime_ = p.timeNs;
        if (!id.valid) {
            if (prev_.valid) {
                ++blank_; // black between or after files
            }
            return;
        }
        if (id.flash && !(prev_.valid && prev_.flash && prev_.file == id.file)) {
            flashes_.push_back({id.file, p.timeNs});
        }
        if (prevValid_.valid && prevValid_.file == id.file && id.frame >= prevValid_.frame &&
            prev_.valid) {
            if (id.frame == prevValid_.frame) {
                // Counted once the file goes on; a picture held up to a switch is the switch's.
                ++heldFrames_;
            } else {
                if (heldFrames_ != 0) {
                    repeated_ += heldFrames_;
                    Event(p.timeNs, "picture repeated before it", id);
                }
                if (id.frame > prevValid_.frame + 1) {
                    dropped_ += id.frame - prevValid_.frame - 1;
                    Event(p.timeNs, "pictures dropped before it", id);
                }
                heldFrames_ = 0;
                prevShownTime_ = p.timeNs;
            }
        } else if (prevValid_.valid) {
            // The frames between the old file's last new picture and the new file's first.
            switches_.push_back(
                {p.timeNs, prevValid_.file, prevValid_.frame, id.file, id.frame,
                 static_cast<std::int64_t>((p.timeNs - prevShownTime_) / kFrameNs) - 1});
            heldFrames_ = 0;
            prevShownTime_ = p.timeNs;
        } else {
            if (firstPictureNs_ == 0) {
                firstPictureNs_ = p.timeNs;
            }
            prevShownTime_ = p.timeNs;
        }
        prev_ = id;
        prevValid_ = id;
    }

    void AddBlock(const cardsim::PlayedAudio& b) {
        if (seenBlock_ && b.index != lastBlockIndex_ + 1) {
            unseenBlocks_ += static_cast<std::int64_t>(b.index - lastBlockIndex_ - 1);
        }
        seenBlock_ = true;
        lastBlockIndex_ = b.index;
        ++blocks_;
        for (std::size_t i = 0; i < b.samples.size(); ++i) {
            const auto left = static_cast<std::int16_t>(b.samples[i] & 0xFFFF);
            if (std::abs(static_cast<int>(left)) < 8192) {
                continue;
            }
            const std::uint64_t t = b.timeNs + i * 1'000'000'000ULL / kSampleRate;
            if (lastLoud_ == 0 || t > lastLoud_ + 100'000'000ULL) {
                clicks_.push_back(t);
            }
            lastLoud_ = t;
        }
    }

    // Pairs each flash with the click nearest to it (within 200 ms).
    std::vector<SyncRecord> Sync() const {
        std::vector<SyncRecord> out;
        for (const auto& f : flashes_) {
            const std::int64_t ft = static_cast<std::int64_t>(f.second);
            std::int64_t best = INT64_MAX;
            for (std::uint64_t c : clicks_) {
                const std::int64_t d = ft - static_cast<std::int64_t>(c);
                if (std::llabs(d) < std::llabs(best)) {
                    best = d;
                }
            }
            if (std::llabs(best) <= 200'000'000) {
                out.push_back({f.first, f.second, static_cast<double>(best) / 1e6});
            }
        }
        return out;
    }

    std::uint64_t pictures_ = 0, blocks_ = 0;
    std::int64_t late_ = 0, dropped_ = 0, repeated_ = 0, blank_ = 0;
    // Pictures and blocks the card played that the record no longer held when it was read.
    std::int64_t unseen_ = 0, unseenBlocks_ = 0;
    std::uint64_t firstPictureNs_ = 0;
    std::vector<SwitchRecord> switches_;
    std::vector<std::pair<int, std::uint64_t>> flashes_;
    std::vector<std::uint64_t> clicks_;
    std::vector<std::string> events_; // the first faults seen, for the report

private:
    void Event(std::uint64_t timeNs, const char* what, const PictureId& id) {
        if (events_.size() < 12) {
            events_.push_back(std::to_string(timeNs / 1000000) + " ms: " + what + " (file " +
                              std::to_string(id.file) + " frame " + std::to_string(id.frame) + ")");
        }
    }

    bool seenPicture_ = false, seenBlock_ = false;
    std::uint64_t lastIndex_ = 0, lastBlockIndex_ = 0;
    std::uint64_t lastTime_ = 0, lastLoud_ = 0;
    std::uint64_t prevShownTime_ = 0; // when the last picture of a file first went out
    std::int64_t heldFrames_ = 0;     // frames that picture has been held since
    PictureId prev_, prevValid_;
};

} // namespace soak
