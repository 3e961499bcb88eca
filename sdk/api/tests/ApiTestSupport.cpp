#include "ApiTestSupport.h"

#include "api/exports/ExportFrame.h"
#include "hardware/base/LogFile.h"

#include "cardsim/fpga_control.h"
#include "cardsim/fpga_regs.h"
#include "cardsim/regs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace apitest {

std::vector<std::string> LogMessages(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    for (const auto& file : files) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t at = line.find(" : ");
            lines.push_back(at == std::string::npos ? line : line.substr(at + 3));
        }
    }
    return lines;
}

void ApiTest::SetUp() {
    ASSERT_TRUE(cards_.installed());
    theLogFile.SetDefaultFileName();
}

void ApiTest::TearDown() {
    for (unsigned n = 0; n < kCardTableSize; ++n) {
        if (g_pCardTable[n] != nullptr) {
            Tarnel_Vx7kcast_CloseCard(n);
        }
    }
}

std::vector<std::string> ApiTest::NewLines() {
    std::vector<std::string> all = LogMessages(logs_.path());
    std::vector<std::string> fresh;
    for (std::size_t i = std::min(seen_, all.size()); i < all.size(); ++i) {
        if (all[i].rfind("Tarnel_Vx7kcast_", 0) == 0) {
            fresh.push_back(all[i]);
        }
    }
    seen_ = all.size();
    return fresh;
}

void* Scratch() {
    alignas(64) static unsigned char buffer[720 * 576 * 4];
    std::memset(buffer, 0, sizeof(buffer));
    return buffer;
}

const std::vector<Export>& AllExports() {
    static const std::vector<Export> all = {
#define VX_EXPORT_ENTRY(name, pos, nullResult)                                                     \
    Export{#name,                                                                                  \
           pos,                                                                                    \
           [](unsigned card, unsigned value) {                                                     \
               return Call(&Tarnel_Vx7kcast_##name, pos, card, value);                             \
           },                                                                                      \
           [](unsigned card, unsigned value, int nullAt) {                                         \
               return Call(&Tarnel_Vx7kcast_##name, pos, card, value, nullAt);                     \
           },                                                                                      \
           PointerPositions(&Tarnel_Vx7kcast_##name),                                              \
           nullResult},
        VX_EXPORTS(VX_EXPORT_ENTRY)
#undef VX_EXPORT_ENTRY
    };
    return all;
}

void InstalledApiTest::SetUp() {
    ApiTest::SetUp();
    ::setenv("VX7000CAST_REGISTRY_DIR", registry_.path().c_str(), 1);
    cardsimtest::Child install(API_INSTALL, {});
    while (install.ReadLine(30000) != "<eof>") {
    }
    ASSERT_EQ(install.Wait(), 0);
}

void InstalledApiTest::TearDown() {
    ::unsetenv("VX7000CAST_REGISTRY_DIR");
    ApiTest::TearDown();
}

namespace {

bool Bit(const cardsim::Card& sim, std::uint32_t status, int bit) {
    return (sim.FpgaRegister(status) >> bit) & 1u;
}

} // namespace

unsigned CardClock::SoundFill() const {
    using namespace cardsim::fpga;
    const std::uint32_t status = sim_.FpgaRegister(kRings[0][kAudioPlayback].status);
    if ((status >> kRingFullBit) & 1u) {
        return kRingBuffers;
    }
    const std::uint32_t write = status & kRingWriteMask;
    const std::uint32_t read = (status >> kRingReadShift) & kRingWriteMask;
    return (write + kRingBuffers - read) % kRingBuffers;
}

bool CardClock::RingFull() const {
    // The sound's output as well: one that fell eight frames behind would start afresh from the
    // clock, and the pictures would follow its new base. Its blocks are 40 ms on either
    // standard, so only where a frame is 40 ms does each step free a slot it refills at once;
    // on 525 lines a slot can stay free until the clock reaches its next block's time (Step
    // keeps the sound within reach there).
    const bool pictures = Bit(sim_, cardsim::fpga::kRings[0][cardsim::fpga::kVideoPlayback].status,
                              cardsim::fpga::kRingFullBit);
    if (frameNs_ != kPalFrameNs) {
        return pictures;
    }
    return pictures && Bit(sim_, cardsim::fpga::kRings[0][cardsim::fpga::kAudioPlayback].status,
                           cardsim::fpga::kRingFullBit);
}

std::string CardClock::Rings(const char* what) const {
    using namespace cardsim::fpga;
    const auto full = [&](int ring) {
        return Bit(sim_, kRings[0][ring].status, kRingFullBit) ? "full" : "not full";
    };
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s at card time %.3f s: pictures' ring %s, sound's %s (%u of %d blocks), "
                  "captured pictures' %s",
                  what, static_cast<double>(sim_.NowNs()) / 1e9, full(kVideoPlayback),
                  full(kAudioPlayback), SoundFill(), kRingBuffers, full(kVideoCapture));
    return text;
}

bool CardClock::Hold() {
    sim_.SetManualClock(true);
    soundHigh_ = 0;
    for (int frame = 0; frame < 1000 && !RingFull(); ++frame) {
        sim_.StepNs(frameNs_);
        cardsimtest::WaitFor([&] { return RingFull(); }, 1000);
    }
    if (!RingFull()) {
        failure_ = Rings("held for 1000 frames");
        return false;
    }
    return true;
}

bool CardClock::Step(std::uint64_t ns) {
    sim_.StepNs(ns);
    // And the card's ring of captured pictures has room for the next frame's: a capture thread
    // held up past the ring's eight pictures would lose them to the card.
    if (!cardsimtest::WaitFor(
            [&] {
                return RingFull() &&
                       !Bit(sim_, cardsim::fpga::kRings[0][cardsim::fpga::kVideoCapture].status,
                            cardsim::fpga::kRingFullBit);
            },
            120000)) {
        failure_ = Rings("120 s after a step");
        return false;
    }
    if (frameNs_ == kPalFrameNs) {
        return true;
    }
    // On 525 lines the sound's ring, full or not, says little by itself: an output that keeps
    // pace holds one of two fills in turn (which two depends on its blocks' base, as the frames
    // step across the 40 ms blocks), and one that has fallen a block behind holds one less.
    // So each step waits until the ring holds at least one block less than the most it has
    // held since the hold: an output that stalls is held to within two blocks of its pace,
    // far from the eight frames behind at which it would take a new base. The most held, not
    // the most of the last few steps: an output that is always late would otherwise refill
    // only to what the wait asks, and lower it a block every few steps.
    const unsigned least = soundHigh_ > 0 ? soundHigh_ - 1 : 0;
    if (!cardsimtest::WaitFor([&] { return SoundFill() >= least; }, 120000)) {
        failure_ = Rings("120 s after a step") + ", waited for " + std::to_string(least) +
                   " blocks in the sound's";
        return false;
    }
    soundHigh_ = std::max(soundHigh_, SoundFill());
    return true;
}

bool CardClock::Run(std::uint64_t ms) {
    const std::uint64_t frames = (ms * 1'000'000 + frameNs_ / 2) / frameNs_;
    for (std::uint64_t frame = 0; frame < frames; ++frame) {
        if (!Step()) {
            return false;
        }
    }
    return true;
}

std::uint64_t CardClock::VideoTicks() const {
    return (std::uint64_t{sim_.FpgaRegister(cardsim::fpga::kVideoTimeHigh)} << 32) |
           sim_.FpgaRegister(cardsim::fpga::kVideoTimeLow);
}

bool CardClock::OutputWaitsForRoom(int pid) {
    using namespace cardsim::fpga;
    // Only the output's wait for room reads the pictures' ring status, and it reads it once a
    // millisecond while it waits: a read finding the ring full came after the hand-over.
    const std::uint32_t status = kRings[0][kVideoPlayback].status;
    std::uint64_t seen = sim_.LastAccessSeq();
    bool waits = false;
    // What the process did meanwhile, for a failure's message: its accesses to the FPGA's
    // registers, by register.
    std::map<std::uint32_t, std::pair<int, std::uint32_t>> lately;
    cardsimtest::WaitFor(
        [&] {
            for (const cardsim::Access& a : sim_.Accesses(seen)) {
                seen = a.seq;
                if (static_cast<int>(a.pid) != pid || a.bar != cardsim::regs::kBarFpga) {
                    continue;
                }
                waits = waits ||
                        (!a.write && a.offset == status && ((a.value >> kRingFullBit) & 1u) != 0);
                auto& [count, value] = lately[a.offset | (a.write ? 0x80000000u : 0u)];
                ++count;
                value = a.value;
            }
            return waits;
        },
        120000);
    if (!waits) {
        failure_ = Rings("120 s without the output looking for room");
        cardsim::FpgaControl fpga(sim_);
        cardsim::PlayedPicture last{};
        fpga.LookAtPlayedPictures(
            0, 0, [&](const cardsim::PlayedPicture& p, const std::uint8_t*) { last = p; });
        char text[256];
        std::snprintf(text, sizeof text,
                      "; card ticks %llu, next frame at %llu ns, last picture played at %llu ns "
                      "with ticks %llu; the process's accesses (register: count, last value):",
                      static_cast<unsigned long long>(VideoTicks()),
                      static_cast<unsigned long long>(fpga.FrameStartNs(fpga.NextFrame())),
                      static_cast<unsigned long long>(last.timeNs),
                      static_cast<unsigned long long>(last.frameTicks));
        failure_ += text;
        for (const auto& [reg, use] : lately) {
            std::snprintf(text, sizeof text, " %s0x%x: %d, 0x%x", reg >> 31 ? "write " : "",
                          reg & 0x7FFFFFFFu, use.first, use.second);
            failure_ += text;
        }
    }
    return waits;
}

bool CardClock::StandOnThePictureGrid() {
    failure_.clear();
    using namespace cardsim::fpga;
    cardsim::FpgaControl fpga(sim_);
    // The grid is that of the pictures the output writes now. An output that fell eight frames
    // behind while the clock was held took a new base for its times, and the ring (eight
    // pictures) may still hold, or have just played, pictures of the old one: so the clock
    // moves on until the card has played nine pictures from here, the last of which went into
    // the ring after now.
    std::uint64_t since = 0;
    fpga.LookAtPlayedPictures(
        0, 0, [&](const cardsim::PlayedPicture& p, const std::uint8_t*) { since = p.seq; });
    std::uint64_t played = 0;
    std::uint64_t frameTicks = 0; // the last played picture's time
    const auto look = [&] {
        fpga.LookAtPlayedPictures(0, since,
                                  [&](const cardsim::PlayedPicture& p, const std::uint8_t*) {
                                      ++played;
                                      since = p.seq;
                                      frameTicks = p.frameTicks;
                                  });
    };
    look();
    for (int frame = 0; frame < 40 && played < kRingBuffers + 1 && Step(); ++frame) {
        look();
    }
    if (played < kRingBuffers + 1) {
        if (failure_.empty()) {
            failure_ = Rings("nine pictures not played in 40 frames");
        }
        return false;
    }
    const std::uint64_t ticks = VideoTicks();
    const std::uint64_t gridTicks = frameNs_ / kTickNs;
    const std::uint64_t off = (frameTicks % gridTicks + gridTicks - ticks % gridTicks) % gridTicks;
    if (off != 0 && !Step(off * kTickNs)) {
        return false;
    }
    // On the tick a frame starts, the card has played the picture due then and the output,
    // which reads the clock a field ahead, may not yet compose the next: it would wait for its
    // time, not for room. A tick later it waits for room; the lengths, whole pictures and a
    // half, come out the same.
    const std::uint64_t frameStart = fpga.FrameStartNs(fpga.NextFrame() - 1);
    return sim_.NowNs() / kTickNs != frameStart / kTickNs || Step(kTickNs);
}

} // namespace apitest
