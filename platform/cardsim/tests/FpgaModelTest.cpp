// The FPGA model on a private card, through the register traffic the driver
// would send: identification and status, edges, time, the frame interrupt,
// the MCU port, and the rings that capture and play on the frame clock.
#include "CardSimTest.h"
#include "card_model.h"
#include "cardsim/control.h"
#include "cardsim/driver_abi.h"
#include "cardsim/fpga_control.h"
#include "cardsim/fpga_regs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace cardsim;
using namespace cardsim::fpga;

constexpr std::uint64_t kMs = 1'000'000;

class FpgaModelTest : public ::testing::Test {
protected:
    void Power(const CardConfig& config = {}) {
        card_ = Card::CreatePrivate(config);
        ASSERT_NE(card_, nullptr);
        card_->SetManualClock(true);
        fpga_ = std::make_unique<FpgaControl>(*card_);
    }
    void SetUp() override { Power(); }

    std::uint32_t R(std::uint32_t offset) {
        std::uint32_t v = 0;
        EXPECT_EQ(card_->Model().BarRead(3, offset, drv::kWidth32, 0, &v, 4), drv::kSuccess);
        return v;
    }
    void W(std::uint32_t offset, std::uint32_t v) {
        EXPECT_EQ(card_->Model().BarWrite(3, offset, drv::kWidth32, 0, &v, 4), drv::kSuccess);
    }
    void SetBit(std::uint32_t offset, int bit, bool on) {
        std::uint32_t v = R(offset);
        W(offset, on ? v | 1u << bit : v & ~(1u << bit));
    }
    void Pulse(std::uint32_t offset, int bit) {
        SetBit(offset, bit, false);
        SetBit(offset, bit, true);
        SetBit(offset, bit, false);
    }
    std::uint32_t Ctrl(int n) const {
        return n == 0 ? kCtrl0 : n == 1 ? kCtrl1 : n == 2 ? kCtrl2 : kCtrl3;
    }
    // Steps the clock to the start of frame `frame` (counted from power-on).
    void StepTo(std::uint64_t ns) {
        std::uint64_t now = card_->NowNs();
        ASSERT_GE(ns, now);
        card_->StepNs(ns - now);
    }
    std::uint64_t ToNextFrame() {
        std::uint64_t frame = fpga_->NextFrame();
        StepTo(fpga_->FrameStartNs(frame));
        return frame;
    }
    std::uint64_t TicksAt(std::uint64_t ns) const { return ns / kTickNs; }

    // Queues a test pattern numbered `pattern` on channel 0's video playback ring, due at
    // `frame`, as the engine does: into the slot at the write index, its time, then the advance.
    void QueuePicture(std::vector<std::uint8_t>& picture, std::uint32_t pattern,
                      std::uint64_t frame) {
        const RingRegs& v = kRings[0][kVideoPlayback];
        const std::uint32_t slot = R(v.status) & kRingWriteMask;
        DrawTestPattern(picture.data(), pattern);
        card_->WriteMemory(BufferAddress(0, kVideoPlayback, static_cast<int>(slot)), picture.data(),
                           kPictureBytes);
        const std::uint64_t ticks = TicksAt(fpga_->FrameStartNs(frame));
        W(v.timeLow, static_cast<std::uint32_t>(ticks));
        W(v.timeHigh, static_cast<std::uint32_t>(ticks >> 32));
        Pulse(Ctrl(v.word), v.advance);
    }

    std::unique_ptr<Card> card_;
    std::unique_ptr<FpgaControl> fpga_;
};

TEST_F(FpgaModelTest, IdentificationStatusAndReadOnlyRegisters) {
    struct Case {
        std::uint32_t version;
        bool locked;
        std::uint32_t status20Bit4, status364Bit6;
    } cases[] = {
        {0x050103, true, 1, 0},
        {0x050103, false, 0, 0},
        {0x050104, true, 0, 1},
        {0x050200, false, 0, 0},
    };
    for (const auto& c : cases) {
        CardConfig config;
        config.cardId = 0x7A30;
        config.fpgaVersion = c.version;
        Power(config);
        fpga_->SetReference(c.locked);
        EXPECT_EQ(R(kCardId), 0x7A30u);
        EXPECT_EQ(R(kVersion), c.version);
        EXPECT_EQ((R(kStatus20) >> 4) & 1, c.status20Bit4) << std::hex << c.version;
        EXPECT_EQ((R(kStatus364) >> 6) & 1, c.status364Bit6) << std::hex << c.version;
    }
    fpga_->SetStatusBits(0x1);
    EXPECT_EQ(R(kStatus20) & 1, 1u);

    // Read-only registers keep their value; storage reads back.
    for (std::uint32_t ro :
         {kCardId, kVersion, kStatus364, kMcuDone, kClockLow, kVideoTimeHigh,
          kRings[0][kVideoCapture].status, kRings[1][kAudioCapture].timeLow, kFamilyFirst}) {
        std::uint32_t before = R(ro);
        W(ro, 0xA5A5A5A5);
        EXPECT_EQ(R(ro), before) << std::hex << ro;
    }
    for (std::uint32_t rw : {kTest0, kTest1, kLinePhase, kRegister40, kRegister48, kRegister244,
                             kAudioFrameIndex, kRings[0][kVideoPlayback].timeLow, 0x80u}) {
        W(rw, 0x5A5A0000 + rw);
        EXPECT_EQ(R(rw), 0x5A5A0000 + rw) << std::hex << rw;
    }
}

TEST_F(FpgaModelTest, PhaseCountersMeasureAgainstTheReference) {
    struct Case {
        bool locked;
        std::uint32_t reference, field, ref2lock, lock2ref;
    } cases[] = {
        {true, 140, 130, 10, 246},
        {true, 140, 150, 246, 10},
        {true, 140, 140, 0, 0},
        {false, 140, 130, 0, 0},
    };
    for (const auto& c : cases) {
        fpga_->SetReference(c.locked, c.reference);
        W(kFieldPhase, c.field);
        EXPECT_EQ(R(kPhaseCounters), c.ref2lock << 16 | c.lock2ref) << c.field;
    }
}

TEST_F(FpgaModelTest, PhaseCountersSetByTheControlBlockWinUntilCleared) {
    fpga_->SetReference(false);
    fpga_->SetPhaseCounters(10, 20);
    EXPECT_EQ(R(kPhaseCounters), 10u << 16 | 20u);
    W(kFieldPhase, 77);
    fpga_->SetPhaseCounters(0x1FFFF, 0x10005); // 16 bits each
    EXPECT_EQ(R(kPhaseCounters), 0xFFFFu << 16 | 5u);
    fpga_->ClearPhaseCounters();
    EXPECT_EQ(R(kPhaseCounters), 0u) << "measured again: no reference";
}

TEST_F(FpgaModelTest, SyncSelectionDecodesTheTwoSelectBits) {
    struct Case {
        bool c0, c1;
        int selection;
    } cases[] = {
        {false, false, FpgaControl::kSyncFreeRun},
        {true, false, 0},
        {true, true, 1},
        {false, true, 2},
    };
    for (const auto& c : cases) {
        SetBit(kCtrl0, kC0SyncSelect, c.c0);
        SetBit(kCtrl1, kC1SyncSelect, c.c1);
        EXPECT_EQ(fpga_->SyncSelection(), c.selection) << c.c0 << c.c1;
    }
    // On the 0x4B00 card the words trade places, and the bits with them.
    CardConfig config;
    config.deviceId = 0x4B00;
    Power(config);
    SetBit(kCtrl1, kC0SyncSelect, true); // CTRL0 of this card
    EXPECT_EQ(fpga_->SyncSelection(), 0);
}

TEST_F(FpgaModelTest, ControlWordsTradePlacesOnThe4B00Card) {
    CardConfig config;
    config.deviceId = 0x4B00;
    Power(config);
    StepTo(card_->NowNs() + 123 * kMs);
    W(kCtrl0, 1u << kC0ClockLatch); // CTRL1 on this card: no latch
    EXPECT_EQ(R(kClockLow), 0u);
    W(kCtrl1, 1u << kC0ClockLatch); // CTRL0 on this card
    EXPECT_EQ(R(kClockLow), TicksAt(card_->NowNs()));
}

TEST_F(FpgaModelTest, ClockLatchesOnTheRisingEdgeAndCountersRun) {
    StepTo(card_->NowNs() + 50 * kMs);
    const std::uint64_t t1 = TicksAt(card_->NowNs());
    W(kCtrl0, 1u << kC0ClockLatch);
    EXPECT_EQ(R(kClockLow), static_cast<std::uint32_t>(t1));
    EXPECT_EQ(R(kClockHigh), 0u);
    card_->StepNs(kMs);
    W(kCtrl0, 1u << kC0ClockLatch | 1u << 3); // bit still high: no new latch
    EXPECT_EQ(R(kClockLow), static_cast<std::uint32_t>(t1));
    EXPECT_EQ(R(kVideoTimeLow), static_cast<std::uint32_t>(t1 + 100)); // 1 ms = 100 ticks
    EXPECT_EQ(R(kAudioTimeLow), static_cast<std::uint32_t>(t1 + 100));

    // An offset just below the low word's wrap carries into the high word.
    fpga_->SetTickOffset(0xFFFFFFFFull - TicksAt(card_->NowNs()));
    EXPECT_EQ(R(kVideoTimeLow), 0xFFFFFFFFu);
    EXPECT_EQ(R(kVideoTimeHigh), 0u);
    card_->StepNs(kTickNs);
    EXPECT_EQ(R(kVideoTimeLow), 0u);
    EXPECT_EQ(R(kVideoTimeHigh), 1u);
    W(kCtrl0, 0);
    W(kCtrl0, 1u << kC0ClockLatch);
    EXPECT_EQ(R(kClockLow), 0u);
    EXPECT_EQ(R(kClockHigh), 1u);
}

TEST_F(FpgaModelTest, FieldBitTogglesEveryFieldInBothStandards) {
    std::uint64_t frame = ToNextFrame();
    std::uint64_t start = card_->NowNs();
    std::uint32_t parity = R(kFrameStatus) & 1;
    // PAL: 20 ms fields
    struct Step {
        std::uint64_t at;
        std::uint32_t flipped;
    } pal[] = {{19'999'999, 0}, {20'000'000, 1}, {39'999'999, 1}, {40'000'000, 0}};
    for (const auto& s : pal) {
        StepTo(start + s.at);
        EXPECT_EQ(R(kFrameStatus) & 1, parity ^ s.flipped) << s.at;
    }
    EXPECT_EQ(fpga_->FrameStartNs(frame + 1), start + 40 * kMs);

    // NTSC from the frame boundary on: frames of 1001/30 ms, fields of half that.
    W(kCtrl0, 1u << kC0Ntsc);
    std::uint64_t ntscFrame = fpga_->NextFrame() - 1;
    std::uint64_t anchor = card_->NowNs();
    EXPECT_EQ(fpga_->FrameStartNs(ntscFrame), anchor);
    EXPECT_EQ(fpga_->FrameStartNs(ntscFrame + 3), anchor + 3 * kNtscFrameNum / kNtscFrameDen);
    parity = R(kFrameStatus) & 1;
    const std::uint64_t field = kNtscFrameNum / kNtscFrameDen / 2; // 16683333 ns
    StepTo(anchor + field - 1);
    EXPECT_EQ(R(kFrameStatus) & 1, parity);
    StepTo(anchor + field + 1);
    EXPECT_EQ(R(kFrameStatus) & 1, parity ^ 1);
}

TEST_F(FpgaModelTest, InterruptOncePerFrameWhileEnabledAndAcknowledgeClearsIt) {
    card_->Model().InterruptEnable(drv::kIrqPci | drv::kIrqLocal1);
    ToNextFrame();
    W(kCtrl0, 1u << kC0InterruptEnable);
    EXPECT_FALSE(fpga_->InterruptPending());
    for (int i = 0; i < 3; ++i) {
        card_->StepNs(kPalFrameNs);
    }
    EXPECT_EQ(fpga_->InterruptsRaised(), 3u);
    EXPECT_TRUE(fpga_->InterruptPending());
    EXPECT_EQ(card_->InterruptCount(drv::kIrqLocal1), 1u); // delivered once, then masked

    Pulse(kCtrl0, kC0InterruptAcknowledge);
    EXPECT_FALSE(fpga_->InterruptPending());
    EXPECT_TRUE((R(kCtrl0) >> kC0InterruptEnable) & 1); // the enable stays

    W(kCtrl0, 0);
    card_->StepNs(5 * kPalFrameNs);
    EXPECT_EQ(fpga_->InterruptsRaised(), 3u);
    EXPECT_FALSE(fpga_->InterruptPending());
}

TEST_F(FpgaModelTest, WindowRegistersLoadOnTheStrobe) {
    W(kWindowLeft, 4);
    W(kWindowWidth, 720);
    W(kWindowTop, 8);
    W(kWindowHeight, 288);
    EXPECT_EQ(fpga_->LoadedWindow(), (std::array<std::uint32_t, 4>{0, 0, 0, 0}));
    SetBit(kCtrl0, kC0WindowLoad, true);
    EXPECT_EQ(fpga_->LoadedWindow(), (std::array<std::uint32_t, 4>{4, 720, 8, 288}));
    W(kWindowWidth, 360);
    SetBit(kCtrl0, kC0WindowLoad, true); // no edge
    SetBit(kCtrl0, kC0WindowLoad, false);
    EXPECT_EQ(fpga_->LoadedWindow()[1], 720u);
}

TEST_F(FpgaModelTest, McuCommandPort) {
    W(kMcuAddress, 0x21);
    W(kMcuData, 0x12345678);
    EXPECT_EQ(R(kMcuDone), 0u);
    W(kMcuCommand, kMcuWrite);
    EXPECT_EQ(R(kMcuDone), 1u);
    EXPECT_EQ(fpga_->McuRegister(0x21), 0x78);

    W(kMcuAddress, 0x21); // a new cycle clears done
    EXPECT_EQ(R(kMcuDone), 0u);
    W(kMcuData, 0xABCDEF00);
    W(kMcuCommand, kMcuRead);
    EXPECT_EQ(R(kMcuDone), 1u);
    EXPECT_EQ(R(kMcuData), 0xABCDEF78u); // result in the low byte, the rest kept

    fpga_->SetMcuSilent(true);
    W(kMcuAddress, 0x22);
    W(kMcuCommand, kMcuWrite);
    EXPECT_EQ(R(kMcuDone), 0u);
}

TEST_F(FpgaModelTest, CaptureFillsOnePictureAFrameAndOneBlockEvery40Ms) {
    std::uint64_t first = ToNextFrame() + 1; // enabled now: the next frame is the first
    SetBit(kCtrl0, kVideoEnable[0][1], true);
    SetBit(Ctrl(kAudioEnable[0][0]), kAudioEnable[0][1], true);
    for (int i = 0; i < 5; ++i) {
        card_->StepNs(kPalFrameNs);
    }
    const RingRegs& v = kRings[0][kVideoCapture];
    const RingRegs& a = kRings[0][kAudioCapture];
    EXPECT_EQ(R(v.status), 5u); // write 5, read 0, neither empty nor full
    EXPECT_EQ(R(a.status), 5u);
    EXPECT_EQ(R(kRings[1][kVideoCapture].status), 1u << kRingEmptyBit); // channel 1 is off
    std::vector<std::uint8_t> picture(kPictureBytes);
    std::vector<std::uint32_t> block(kAudioBlockSamples);
    for (int i = 0; i < 5; ++i) {
        std::uint64_t t = R(v.timeLow + 4 * i) | std::uint64_t{R(v.timeHigh + 4 * i)} << 32;
        EXPECT_EQ(t, TicksAt(fpga_->FrameStartNs(first + i)));
        if (i > 0) {
            std::uint64_t prev = R(v.timeLow + 4 * (i - 1));
            EXPECT_EQ(t - prev, 4000u); // 40 ms
        }
        card_->ReadMemory(BufferAddress(0, kVideoCapture, i), picture.data(), kPictureBytes);
        std::uint32_t counter = 0;
        ASSERT_TRUE(ReadTestPatternCounter(picture.data(), &counter));
        EXPECT_EQ(counter, first + i);

        std::uint64_t at = R(a.timeLow + 4 * i);
        EXPECT_EQ(at % 4000, 0u); // audio blocks on 40 ms boundaries
        card_->ReadMemory(BufferAddress(0, kAudioCapture, i), block.data(), block.size() * 4);
        for (std::uint32_t n = 0; n < kAudioBlockSamples; n += 97) {
            EXPECT_EQ(block[n], ToneWord(n)) << n;
        }
    }
    EXPECT_EQ(fpga_->CapturedPictures(0), 5u);
    EXPECT_EQ(fpga_->CapturedBlocks(0), 5u);

    // Channel 1 has registers and memory of its own.
    SetBit(kCtrl2, kVideoEnable[1][1], true);
    card_->StepNs(kPalFrameNs);
    EXPECT_EQ(R(kRings[1][kVideoCapture].status), 1u);
    card_->ReadMemory(BufferAddress(1, kVideoCapture, 0), picture.data(), kPictureBytes);
    std::uint32_t counter = 0;
    ASSERT_TRUE(ReadTestPatternCounter(picture.data(), &counter));
    EXPECT_EQ(counter, first + 5);
}

TEST_F(FpgaModelTest, CaptureNeverOverwritesTheHeldBuffer) {
    const RingRegs& v = kRings[0][kVideoCapture];
    std::uint64_t first = ToNextFrame() + 1;
    SetBit(kCtrl0, kVideoEnable[0][1], true);
    card_->StepNs(8 * kPalFrameNs);
    EXPECT_EQ(R(v.status), 1u << kRingFullBit); // write 0, read 0, full

    // Held and full: new pictures are dropped.
    SetBit(Ctrl(v.word), v.hold, true);
    EXPECT_EQ((R(v.status) >> kRingHeldBit) & 1, 1u);
    card_->StepNs(2 * kPalFrameNs);
    EXPECT_EQ(R(v.status), 1u << kRingFullBit | 1u << kRingHeldBit);
    EXPECT_EQ(R(v.timeLow), TicksAt(fpga_->FrameStartNs(first)));
    EXPECT_EQ(fpga_->DroppedPictures(0), 2u);

    // Reading one frees one buffer, which the next frame fills.
    Pulse(Ctrl(v.word), v.advance);
    EXPECT_EQ(R(v.status), 1u << 8 | 1u << kRingHeldBit);
    card_->StepNs(kPalFrameNs);
    EXPECT_EQ(R(v.status), 1u << 8 | 1u << 0 | 1u << kRingFullBit | 1u << kRingHeldBit);
    EXPECT_EQ(R(v.timeLow), TicksAt(fpga_->FrameStartNs(first + 10)));

    // Released and full: the oldest gives way to the newest.
    SetBit(Ctrl(v.word), v.hold, false);
    card_->StepNs(kPalFrameNs);
    EXPECT_EQ(R(v.status), 2u << 8 | 2u | 1u << kRingFullBit);
    EXPECT_EQ(R(v.timeLow + 4), TicksAt(fpga_->FrameStartNs(first + 11)));
}

// The fault knob: the hold works but the status never shows it, on the
// chosen ring and channel only.
TEST_F(FpgaModelTest, UnreportedHoldStillHoldsButNeverShows) {
    fpga_->SetHeldUnreported(1, true, true);
    for (int ch : {0, 1}) {
        for (int kind : {kVideoCapture, kAudioCapture}) {
            const RingRegs& r = kRings[ch][kind];
            SetBit(Ctrl(r.word), r.hold, true);
            const bool hidden = ch == 1 && kind == kAudioCapture;
            EXPECT_EQ((R(r.status) >> kRingHeldBit) & 1, hidden ? 0u : 1u) << ch << " " << kind;
            SetBit(Ctrl(r.word), r.hold, false);
        }
    }
    // Held in fact: a full held ring drops what comes.
    const RingRegs& a = kRings[1][kAudioCapture];
    SetBit(Ctrl(kAudioEnable[1][0]), kAudioEnable[1][1], true);
    card_->StepNs(8 * kAudioBlockNs);
    ASSERT_EQ(R(a.status) >> kRingFullBit & 1, 1u);
    const std::uint32_t stamp = R(a.timeLow);
    SetBit(Ctrl(a.word), a.hold, true);
    card_->StepNs(2 * kAudioBlockNs);
    EXPECT_EQ(R(a.timeLow), stamp) << "the held buffer is not overwritten";
    EXPECT_EQ(R(a.status) >> kRingHeldBit & 1, 0u);
    fpga_->SetHeldUnreported(1, true, false);
    EXPECT_EQ(R(a.status) >> kRingHeldBit & 1, 1u);
}

TEST_F(FpgaModelTest, PlaybackDrainsAtFrameRateAndTheCardKeepsWhatItPlayed) {
    const RingRegs& v = kRings[0][kVideoPlayback];
    const RingRegs& a = kRings[0][kAudioPlayback];
    std::uint64_t k0 = ToNextFrame() + 2;
    std::vector<std::uint8_t> picture(kPictureBytes);
    for (int i = 0; i < 8; ++i) {
        QueuePicture(picture, 1000 + static_cast<std::uint32_t>(i), k0 + i);

        std::uint32_t block[kAudioBlockSamples];
        for (auto& s : block) {
            s = 0x00010001u * static_cast<std::uint32_t>(i + 1);
        }
        card_->WriteMemory(BufferAddress(0, kAudioPlayback, i), block, sizeof(block));
        W(a.timeLow, static_cast<std::uint32_t>(TicksAt(fpga_->FrameStartNs(k0 + i))));
        W(a.timeHigh, 0);
        Pulse(Ctrl(a.word), a.advance);
    }
    EXPECT_EQ(R(v.status), 1u << kRingFullBit);
    Pulse(Ctrl(v.word), v.advance); // a ninth hand-over finds no room
    EXPECT_EQ(R(v.status), 1u << kRingFullBit);

    card_->StepNs(kPalFrameNs); // frame k0 - 1: nothing due yet
    EXPECT_TRUE(fpga_->PlayedPictures(0).empty());
    for (int i = 0; i < 8; ++i) {
        card_->StepNs(kPalFrameNs);
        std::uint32_t status = R(v.status);
        EXPECT_EQ(status >> 8 & 0xFF, static_cast<std::uint32_t>((i + 1) % 8));
        EXPECT_EQ(status >> kRingEmptyBit & 1, i == 7 ? 1u : 0u);
    }
    auto played = fpga_->PlayedPictures(0);
    ASSERT_EQ(played.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(played[i].timeNs, fpga_->FrameStartNs(k0 + i));
        EXPECT_EQ(played[i].frameTicks, TicksAt(fpga_->FrameStartNs(k0 + i)));
        EXPECT_EQ(played[i].slot, i);
        std::uint32_t counter = 0;
        ASSERT_TRUE(ReadTestPatternCounter(played[i].picture.data(), &counter));
        EXPECT_EQ(counter, 1000u + i);
    }
    auto blocks = fpga_->PlayedBlocks(0);
    ASSERT_EQ(blocks.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(blocks[i].timeNs % kAudioBlockNs, 0u);
        EXPECT_EQ(blocks[i].samples[0], 0x00010001u * (i + 1));
        EXPECT_EQ(blocks[i].index, static_cast<std::uint64_t>(i));
    }
    EXPECT_TRUE(fpga_->PlayedPictures(1).empty());
    EXPECT_TRUE(fpga_->PlayedPictures(0, played.back().seq).empty());

    // Read into a list used again: its first entries are the pictures after the seq asked for,
    // whatever the list held, in memory the list already had; what lies beyond is not counted.
    std::vector<PlayedPicture> reused(10);
    for (auto& p : reused) {
        p.seq = 99;
        p.picture.assign(kPictureBytes, 0xEE);
    }
    const std::uint8_t* memory = reused[0].picture.data();
    ASSERT_EQ(fpga_->PlayedPictures(0, played[3].seq, reused), 4u);
    ASSERT_EQ(reused.size(), 10u);
    EXPECT_EQ(reused[0].picture.data(), memory);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reused[i].seq, played[4 + i].seq);
        EXPECT_EQ(reused[i].timeNs, played[4 + i].timeNs);
        EXPECT_EQ(reused[i].frameTicks, played[4 + i].frameTicks);
        EXPECT_EQ(reused[i].slot, 4 + i);
        EXPECT_EQ(reused[i].channel, 0);
        EXPECT_EQ(reused[i].picture, played[4 + i].picture);
    }
    EXPECT_EQ(fpga_->PlayedPictures(0, played.back().seq, reused), 0u);
    std::vector<PlayedPicture> empty;
    ASSERT_EQ(fpga_->PlayedPictures(0, 0, empty), 8u);
    EXPECT_EQ(empty.size(), 8u);
    EXPECT_EQ(empty[7].picture, played[7].picture);
}

// Each entry of the record gives the picture of its own frame, whatever the card played before
// and after it: one picture for longer than the record holds, then a new one each frame across the
// record's wrap, then runs of three.
TEST_F(FpgaModelTest, TheRecordGivesEachFrameItsPictureThroughRepeatsAndTheWrap) {
    constexpr int kRun = kPlayedPictures + 10;
    constexpr int kFrames = kRun + kPlayedPictures + 30;
    auto counter = [](int i) -> std::uint32_t {
        if (i < kRun) {
            return 7;
        }
        return i < kRun + kPlayedPictures ? 1000u + i : 5000u + i / 3;
    };
    auto check = [&](int played) {
        SCOPED_TRACE(played);
        const auto pictures = fpga_->PlayedPictures(0);
        const int kept = std::min(played, kPlayedPictures);
        ASSERT_EQ(pictures.size(), static_cast<std::size_t>(kept));
        for (int j = 0; j < kept; ++j) {
            std::uint32_t drawn = 0;
            ASSERT_TRUE(ReadTestPatternCounter(pictures[j].picture.data(), &drawn)) << j;
            EXPECT_EQ(drawn, counter(played - kept + j)) << j;
        }
    };
    const std::uint64_t k0 = ToNextFrame() + 1;
    std::vector<std::uint8_t> picture(kPictureBytes);
    for (int i = 0; i < kFrames; ++i) {
        QueuePicture(picture, counter(i), k0 + i);
        StepTo(fpga_->FrameStartNs(k0 + i));
        // the long run's last entries are still in the record once a hundred new pictures
        // have been stored
        if (i + 1 == kRun || i + 1 == 2 * kPlayedPictures + 5 || i + 1 == kFrames) {
            ASSERT_NO_FATAL_FAILURE(check(i + 1));
        }
    }
}

// A reader that looks at the record sees each picture where the card keeps it, as a copy would
// show it, and each entry's index; one that comes back after more than the record holds finds
// the indexes skipped that it never saw, rather than pictures that seem to follow each other.
TEST_F(FpgaModelTest, ARecordReadTooLateShowsTheSkippedIndexes) {
    const std::uint64_t k0 = ToNextFrame() + 1;
    std::vector<std::uint8_t> picture(kPictureBytes);
    auto play = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            QueuePicture(picture, 3000u + static_cast<std::uint32_t>(i), k0 + i);
            StepTo(fpga_->FrameStartNs(k0 + i));
        }
    };
    struct Seen {
        std::uint64_t seq, index, timeNs;
        std::uint32_t counter;
        bool empty;
    };
    auto look = [&](std::uint64_t afterSeq) {
        std::vector<Seen> seen;
        fpga_->LookAtPlayedPictures(0, afterSeq,
                                    [&](const PlayedPicture& p, const std::uint8_t* shown) {
                                        Seen s{p.seq, p.index, p.timeNs, 0, p.picture.empty()};
                                        EXPECT_TRUE(ReadTestPatternCounter(shown, &s.counter));
                                        seen.push_back(s);
                                    });
        return seen;
    };

    play(0, 5);
    const auto copies = fpga_->PlayedPictures(0);
    const auto first = look(0);
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(copies.size(), 5u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].index, i);
        EXPECT_EQ(copies[i].index, i);
        EXPECT_EQ(first[i].seq, copies[i].seq);
        EXPECT_EQ(first[i].timeNs, copies[i].timeNs);
        EXPECT_EQ(first[i].counter, 3000u + i);
        EXPECT_TRUE(first[i].empty); // nothing copied
    }
    EXPECT_TRUE(look(first.back().seq).empty());

    // 30 more than the record holds: the oldest left is the 35th after the last one read.
    play(5, 5 + kPlayedPictures + 30);
    const auto late = look(first.back().seq);
    ASSERT_EQ(late.size(), static_cast<std::size_t>(kPlayedPictures));
    EXPECT_EQ(late.front().index, first.back().index + 31);
    EXPECT_EQ(late.front().counter, 3000u + 35);
    for (std::size_t i = 1; i < late.size(); ++i) {
        EXPECT_EQ(late[i].index, late[i - 1].index + 1);
    }
    EXPECT_EQ(fpga_->PlayedPictures(0, first.back().seq).front().index, late.front().index);
}

// An audio buffer's time is that of its block's middle: the block plays from
// the first block start whose middle its time does not pass, so a block
// stamped half a block after a picture's time plays with that picture.
TEST_F(FpgaModelTest, AnAudioBlockPlaysWhereItsTimeIsTheMiddle) {
    const RingRegs& a = kRings[0][kAudioPlayback];
    constexpr std::uint64_t kHalf = kAudioBlockNs / 2 / kTickNs;
    struct Case {
        std::int64_t ticks; // past the next block start
        int block;          // the block start it plays at, counted from that one
    };
    for (const Case c : {Case{-1, 0}, Case{0, 0}, Case{static_cast<std::int64_t>(kHalf), 0},
                         Case{static_cast<std::int64_t>(kHalf) + 1, 1},
                         Case{2 * static_cast<std::int64_t>(kHalf), 1}}) {
        const std::uint64_t start = (card_->NowNs() / kAudioBlockNs + 1) * kAudioBlockNs;
        const std::uint64_t time = TicksAt(start) + static_cast<std::uint64_t>(c.ticks);
        W(a.timeLow, static_cast<std::uint32_t>(time));
        W(a.timeHigh, static_cast<std::uint32_t>(time >> 32));
        Pulse(Ctrl(a.word), a.advance);
        const std::uint64_t seen =
            fpga_->PlayedBlocks(0).empty() ? 0 : fpga_->PlayedBlocks(0).back().seq;
        card_->StepNs(start + 2 * kAudioBlockNs - card_->NowNs());
        const auto played = fpga_->PlayedBlocks(0, seen);
        ASSERT_EQ(played.size(), 1u) << c.ticks;
        EXPECT_EQ(played[0].timeNs, start + static_cast<std::uint64_t>(c.block) * kAudioBlockNs)
            << c.ticks;
        EXPECT_EQ(played[0].frameTicks, time);
    }
}

TEST_F(FpgaModelTest, PlaybackResetHandshake) {
    for (int ch : {0, 1}) {
        for (int kind : {kVideoPlayback, kAudioPlayback}) {
            const RingRegs& r = kRings[ch][kind];
            Pulse(Ctrl(r.word), r.advance);
            Pulse(Ctrl(r.word), r.advance);
            EXPECT_EQ(R(r.status), 2u);
            SetBit(Ctrl(r.word), r.reset, true);
            EXPECT_EQ(R(r.status), 1u << kRingHeldBit | 1u << kRingEmptyBit);
            SetBit(Ctrl(r.word), r.reset, false);
            EXPECT_EQ(R(r.status), 1u << kRingEmptyBit);
        }
    }
    fpga_->SetResetUnanswered(true);
    const RingRegs& r = kRings[0][kVideoPlayback];
    Pulse(Ctrl(r.word), r.advance);
    SetBit(Ctrl(r.word), r.reset, true);
    EXPECT_EQ(R(r.status), 1u << kRingEmptyBit); // carried out, never acknowledged
}

TEST_F(FpgaModelTest, IdleFramesCostNothingAndCatchingUpIsBounded) {
    // Nothing enabled: a long step processes no frames.
    card_->StepNs(60'000 * kMs);
    EXPECT_EQ(fpga_->InterruptsRaised(), 0u);
    // Enabled: frames count from now on.
    W(kCtrl0, 1u << kC0InterruptEnable);
    card_->StepNs(4 * kPalFrameNs);
    EXPECT_EQ(fpga_->InterruptsRaised(), 4u);
    // A huge step replays only a bounded number of frames.
    card_->StepNs(3600'000 * kMs);
    EXPECT_LE(fpga_->InterruptsRaised(), 4u + 64u);
}

} // namespace

namespace {

// The tool that writes out what a card played, run as a person would run it
// against a card that another program has open.
TEST(FpgaPlayedToolTest, WritesEveryPlayedPictureAsAPicture) {
    cardsimtest::SimulatedCards cards;
    auto card = cards.Attach(0);
    ASSERT_NE(card, nullptr);
    card->SetManualClock(true);
    FpgaControl fpga(*card);
    auto write = [&](std::uint32_t offset, std::uint32_t v) {
        ASSERT_EQ(card->Model().BarWrite(3, offset, drv::kWidth32, 0, &v, 4), drv::kSuccess);
    };
    const RingRegs& r = kRings[1][kVideoPlayback];
    std::uint64_t frame = fpga.NextFrame();
    std::vector<std::uint8_t> picture(kPictureBytes);
    for (int i = 0; i < 2; ++i) {
        DrawTestPattern(picture.data(), 77 + static_cast<std::uint32_t>(i));
        card->WriteMemory(BufferAddress(1, kVideoPlayback, i), picture.data(), kPictureBytes);
        write(r.timeLow, static_cast<std::uint32_t>(fpga.FrameStartNs(frame + i) / kTickNs));
        write(r.timeHigh, 0);
        write(kCtrl2, 0);
        write(kCtrl2, 1u << r.advance);
    }
    card->StepNs(fpga.FrameStartNs(frame + 1) - card->NowNs());
    auto played = fpga.PlayedPictures(1);
    ASSERT_EQ(played.size(), 2u);

    cardsimtest::TempDir top;
    const std::string out = top.path() + "/played/card0"; // made by the tool
    cardsimtest::Child tool(CARDSIM_PLAYED, {"0", out});
    ASSERT_TRUE(tool.started());
    EXPECT_EQ(tool.ReadLine(), "2 pictures written to " + out);
    EXPECT_EQ(tool.Wait(), 0);
    for (const auto& p : played) {
        std::string path =
            out + "/ch1-" +
            (std::string(6 - std::to_string(p.seq).size(), '0') + std::to_string(p.seq)) + "-" +
            std::to_string(p.timeNs / 1'000'000) + ".ppm";
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        char header[16] = {};
        ASSERT_EQ(std::fread(header, 1, 15, f), 15u);
        EXPECT_EQ(std::string(header, 15), "P6\n720 576\n255\n");
        std::uint8_t rgb[3];
        ASSERT_EQ(std::fread(rgb, 1, 3, f), 3u); // top left: the 75 % white bar
        EXPECT_NEAR(rgb[0], 191, 2);
        EXPECT_NEAR(rgb[1], 191, 2);
        EXPECT_NEAR(rgb[2], 191, 2);
        std::fclose(f);
    }
}

// Reading the record every frame on the manual clock: each frame carries the
// picture and block queued for it, none late, none dropped. Then the tool: the
// flash and the tone queued on one frame land on one card time, the picture's
// in its file name, the tone's in the sound file's name and the sample it
// starts at.
TEST(FpgaPlayedToolTest, PictureAndSoundOfOneFrameShareTheirCardTime) {
    cardsimtest::SimulatedCards cards;
    auto card = cards.Attach(0);
    ASSERT_NE(card, nullptr);
    card->SetManualClock(true);
    FpgaControl fpga(*card);
    auto write = [&](std::uint32_t offset, std::uint32_t v) {
        ASSERT_EQ(card->Model().BarWrite(3, offset, drv::kWidth32, 0, &v, 4), drv::kSuccess);
    };
    const RingRegs& video = kRings[0][kVideoPlayback];
    const RingRegs& audio = kRings[0][kAudioPlayback];
    constexpr std::uint64_t kFrames = 12, kFlash = 6, kHalfBlock = kAudioBlockNs / 2 / kTickNs;
    const std::uint64_t first = fpga.NextFrame();
    std::vector<std::uint8_t> picture(kPictureBytes);
    std::vector<std::uint32_t> block(1920);
    auto queue = [&](std::uint64_t i) {
        const int slot = static_cast<int>(i % kRingBuffers);
        DrawTestPattern(picture.data(), static_cast<std::uint32_t>(first + i));
        if (i == kFlash) {
            std::fill(picture.begin(), picture.end(), std::uint8_t{235}); // white, chroma off
            for (std::size_t k = 1; k < picture.size(); k += 2) {
                picture[k] = 128;
            }
        }
        for (std::size_t n = 0; n < block.size(); ++n) {
            block[n] = i == kFlash ? ToneWord(n) : 0;
        }
        card->WriteMemory(BufferAddress(0, kVideoPlayback, slot), picture.data(), kPictureBytes);
        card->WriteMemory(BufferAddress(0, kAudioPlayback, slot), block.data(), block.size() * 4);
        const std::uint64_t ticks = fpga.FrameStartNs(first + i) / kTickNs;
        write(video.timeLow, static_cast<std::uint32_t>(ticks));
        write(audio.timeLow, static_cast<std::uint32_t>(ticks + kHalfBlock));
        write(kCtrl1, 0);
        write(kCtrl1, 1u << video.advance | 1u << audio.advance);
    };
    queue(0);
    queue(1);
    std::uint64_t pictureSeq = 0, blockSeq = 0;
    for (std::uint64_t i = 0; i < kFrames; ++i) {
        card->StepNs(fpga.FrameStartNs(first + i) - card->NowNs());
        const auto pictures = fpga.PlayedPictures(0, pictureSeq);
        const auto blocks = fpga.PlayedBlocks(0, blockSeq);
        ASSERT_EQ(pictures.size(), 1u) << "frame " << i;
        ASSERT_EQ(blocks.size(), 1u) << "frame " << i;
        EXPECT_EQ(pictures[0].timeNs, fpga.FrameStartNs(first + i));
        EXPECT_EQ(blocks[0].timeNs, fpga.FrameStartNs(first + i));
        std::uint32_t counter = 0;
        if (i != kFlash) {
            ASSERT_TRUE(ReadTestPatternCounter(pictures[0].picture.data(), &counter));
            EXPECT_EQ(counter, first + i);
        }
        pictureSeq = pictures[0].seq;
        blockSeq = blocks[0].seq;
        if (i + 2 < kFrames) {
            queue(i + 2);
        }
    }

    cardsimtest::TempDir top;
    const std::string out = top.path() + "/played";
    cardsimtest::Child tool(CARDSIM_PLAYED, {"0", out});
    ASSERT_TRUE(tool.started());
    EXPECT_EQ(tool.ReadLine(), std::to_string(kFrames) + " pictures written to " + out);
    EXPECT_EQ(tool.ReadLine(), "1 sound files written to " + out);
    EXPECT_EQ(tool.Wait(), 0);

    // the flash: the picture whose top left is white
    long long flashMs = -1;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".ppm") {
            continue;
        }
        std::FILE* f = std::fopen(entry.path().c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char header[15];
        std::uint8_t rgb[3] = {};
        ASSERT_EQ(std::fread(header, 1, 15, f), 15u);
        ASSERT_EQ(std::fread(rgb, 1, 3, f), 3u);
        std::fclose(f);
        if (rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255) {
            EXPECT_EQ(flashMs, -1) << name;
            flashMs = std::stoll(name.substr(name.rfind('-') + 1));
        }
    }
    EXPECT_EQ(flashMs, static_cast<long long>(fpga.FrameStartNs(first + kFlash) / kMs));

    // the tone: the sound file starts at the first frame's card time; its first
    // sample that is not silence is the flash's
    const std::string wav = out + "/ch0-" + std::to_string(fpga.FrameStartNs(first) / kMs) + ".wav";
    std::FILE* f = std::fopen(wav.c_str(), "rb");
    ASSERT_NE(f, nullptr) << wav;
    std::uint8_t header[44];
    ASSERT_EQ(std::fread(header, 1, 44, f), 44u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 4), "RIFF");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 8, 8), "WAVEfmt ");
    std::uint32_t rate = 0, dataBytes = 0;
    std::memcpy(&rate, header + 24, 4);
    std::memcpy(&dataBytes, header + 40, 4);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(dataBytes, kFrames * 1920 * 4);
    std::vector<std::uint32_t> pairs(dataBytes / 4);
    ASSERT_EQ(std::fread(pairs.data(), 4, pairs.size(), f), pairs.size());
    std::fclose(f);
    // ToneWord(0) is silence on both sides: the tone's first sound is its second pair
    const auto sound =
        std::find_if(pairs.begin(), pairs.end(), [](std::uint32_t w) { return w != 0; });
    ASSERT_NE(sound, pairs.end());
    const auto at = static_cast<std::uint64_t>(sound - pairs.begin()) - 1;
    EXPECT_EQ(fpga.FrameStartNs(first) + at * 1'000'000'000 / 48000,
              fpga.FrameStartNs(first + kFlash));
    EXPECT_EQ(pairs[at + 1], ToneWord(1));
}

// The tool's output on one stream (stdout, or stderr with stdout dropped) and its exit code. It
// runs in a folder of its own, so that a tool that took an argument for the folder to write
// into writes nowhere else.
struct ToolRun {
    std::string text;
    int exit = -1;
};
ToolRun RunPlayed(const std::vector<std::string>& args, bool errors) {
    cardsimtest::TempDir cwd;
    std::vector<std::string> all{"-c",
                                 std::string("cd \"$0\" && exec \"$@\" ") +
                                     (errors ? "2>&1 >/dev/null" : "2>/dev/null"),
                                 cwd.path(), CARDSIM_PLAYED};
    all.insert(all.end(), args.begin(), args.end());
    cardsimtest::Child tool("/bin/sh", all);
    ToolRun run;
    if (!tool.started()) {
        return run;
    }
    for (std::string line = tool.ReadLine(); line != "<eof>" && line != "<timeout>";
         line = tool.ReadLine()) {
        run.text += line + "\n";
    }
    run.exit = tool.Wait();
    return run;
}

// Plays two pictures on channel 0 of a card on the manual clock.
void PlayTwoPictures(Card& card) {
    card.SetManualClock(true);
    FpgaControl fpga(card);
    const RingRegs& r = kRings[0][kVideoPlayback];
    const std::uint64_t frame = fpga.NextFrame();
    std::vector<std::uint8_t> picture(kPictureBytes);
    for (int i = 0; i < 2; ++i) {
        DrawTestPattern(picture.data(), static_cast<std::uint32_t>(i));
        card.WriteMemory(BufferAddress(0, kVideoPlayback, i), picture.data(), kPictureBytes);
        for (auto [offset, v] : {std::pair{r.timeLow, static_cast<std::uint32_t>(
                                                          fpga.FrameStartNs(frame + i) / kTickNs)},
                                 std::pair{r.timeHigh, 0u}, std::pair{kCtrl1, 0u},
                                 std::pair{kCtrl1, 1u << r.advance}}) {
            ASSERT_EQ(card.Model().BarWrite(3, offset, drv::kWidth32, 0, &v, 4), drv::kSuccess);
        }
    }
    card.StepNs(fpga.FrameStartNs(frame + 1) - card.NowNs());
    ASSERT_EQ(fpga.PlayedPictures(0).size(), 2u);
}

// A card that kept nothing: the tool says why and what to do, writes no folder and fails,
// whether the card is open with nothing played or was closed (its record gone with it).
TEST(FpgaPlayedToolTest, SaysWhyNothingIsWrittenAndFails) {
    cardsimtest::SimulatedCards cards;
    cardsimtest::TempDir top;
    const std::string out = top.path() + "/played";
    auto card = cards.Attach(0);
    ASSERT_NE(card, nullptr);

    ToolRun open = RunPlayed({"0", out}, true);
    EXPECT_EQ(open.exit, 1);
    EXPECT_NE(open.text.find("card 0 is open but has played nothing"), std::string::npos)
        << open.text;
    EXPECT_EQ(RunPlayed({"0", out}, false).text, "");
    EXPECT_FALSE(std::filesystem::exists(out));

    PlayTwoPictures(*card);
    ASSERT_EQ(RunPlayed({"0", out}, false).text,
              "2 pictures written to " + out + "\n0 sound files written to " + out + "\n");
    std::filesystem::remove_all(out);
    card.reset(); // the last holder: the card powers off, its record with it

    ToolRun closed = RunPlayed({"0", out}, true);
    EXPECT_EQ(closed.exit, 1);
    EXPECT_NE(closed.text.find("card 0 was not open in any program"), std::string::npos)
        << closed.text;
    EXPECT_NE(closed.text.find("Run cardsim_played while the program"), std::string::npos)
        << closed.text;
    EXPECT_EQ(RunPlayed({"0", out}, false).text, "");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// The help goes to stdout and says what the card keeps; an argument the tool cannot read is
// refused with the usage on stderr and exit 2, before it touches a card or a folder.
TEST(FpgaPlayedToolTest, HelpAndUsageErrors) {
    cardsimtest::SimulatedCards cards;
    auto card = cards.Attach(0);
    ASSERT_NE(card, nullptr);
    PlayTwoPictures(*card);
    cardsimtest::TempDir top;
    const std::string out = top.path() + "/played";

    for (const char* help : {"--help", "-h"}) {
        const ToolRun run = RunPlayed({help}, false);
        EXPECT_EQ(run.exit, 0) << help;
        EXPECT_EQ(run.text.rfind("usage: cardsim_played [card] [folder]\n", 0), 0u) << run.text;
        EXPECT_NE(run.text.find("the last 100 pictures it played (the last 4 s at 25"),
                  std::string::npos)
            << run.text;
        EXPECT_NE(run.text.find("3.3 s at 29.97"), std::string::npos) << run.text;
        EXPECT_EQ(RunPlayed({help}, true).text, "") << help;
    }

    const std::vector<std::vector<std::string>> refused = {
        {"--bogus"}, {"-x", out}, {"abc", out},        {"1x", out},
        {"-1", out}, {"", out},   {"0", out, "extra"}, {"0", "--help-me"},
    };
    for (const auto& args : refused) {
        std::string shown;
        for (const auto& a : args) {
            shown += "'" + a + "' ";
        }
        const ToolRun err = RunPlayed(args, true);
        EXPECT_EQ(err.exit, 2) << shown;
        EXPECT_NE(err.text.find("usage: cardsim_played [card] [folder]"), std::string::npos)
            << shown << err.text;
        EXPECT_EQ(RunPlayed(args, false).text, "") << shown;
        EXPECT_FALSE(std::filesystem::exists(out)) << shown;
    }
    // Still read as before: the card and the folder.
    EXPECT_EQ(RunPlayed({"0", out}, false).text,
              "2 pictures written to " + out + "\n0 sound files written to " + out + "\n");
}

} // namespace
