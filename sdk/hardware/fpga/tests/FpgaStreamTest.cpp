// The stream and buffer registers: where every ring of both channels lives,
// the status decoding, the buffer and frame times, the handshake of the
// playback reset and the card clock.
#include "hardware/fpga/Fpga.h"

#include "FpgaTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using fpgatest::FakeBridge;

// Control-register byte offsets. RingLayout::word indexes into this array, so word 1 is offset 144
// and word 3 is offset 768.
constexpr std::uint32_t kCtrl[4] = {16, 144, 512, 768};

// Each test gets a fresh FakeBridge register file and request log. It also gets a CVx7000castFpga
// that does all its register traffic through that bridge, with globals from MakeGlobals so no
// other test shares the card name.
class FpgaStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        globals = fpgatest::MakeGlobals();
        fpga = std::make_unique<CVx7000castFpga>(&bridge, globals.get());
    }
    // The levels one control bit went through, in order.
    std::vector<int> Levels(std::uint32_t reg, int bit) const {
        std::vector<int> v;
        // Only logged writes count, so values set straight through Reg() never show up. A pulse
        // reads {0, 1, 0} when the code clears, sets and clears the bit in three separate writes.
        for (std::uint32_t w : bridge.WritesTo(reg)) {
            v.push_back(static_cast<int>((w >> bit) & 1));
        }
        return v;
    }
    FakeBridge bridge;
    std::unique_ptr<CGlobalVars> globals;
    std::unique_ptr<CVx7000castFpga> fpga;
};

// One ring of one channel as the hardware lays it out, written out here
// independently of the code under test.
struct RingLayout {
    const char* name;
    int channel;
    bool video, capture;
    // Byte offset of the ring's status word, which the status checks in the first test decode.
    std::uint32_t status;
    // word indexes kCtrl. hold, advance and reset are bit numbers within that control word, and -1
    // marks a bit the ring lacks: only capture rings have hold, only playback rings have reset.
    int word, hold, advance, reset;
    // For capture rings these are the first of eight per-buffer low and high time registers, each
    // 4 bytes apart. For playback rings they are the frame-time low and high registers.
    std::uint32_t timeLow, timeHigh;
};
// Channel 0's video and audio rings share control word 1. Channel 1's audio rings reuse channel
// 0's audio bit numbers on their own word 3, while channel 1's video rings on word 2 use different
// bits.
const RingLayout kRings[] = {
    {"video capture 0", 0, true, true, 148, 1, 5, 2, -1, 156, 280},
    {"video capture 1", 1, true, true, 516, 2, 1, 0, -1, 528, 560},
    {"video playback 0", 0, true, false, 152, 1, -1, 3, 6, 188, 272},
    {"video playback 1", 1, true, false, 592, 2, -1, 2, 3, 596, 600},
    {"audio capture 0", 0, false, true, 192, 1, 9, 7, -1, 200, 312},
    {"audio capture 1", 1, false, true, 772, 3, 9, 7, -1, 784, 816},
    {"audio playback 0", 0, false, false, 196, 1, -1, 8, 10, 232, 276},
    {"audio playback 1", 1, false, false, 856, 3, -1, 8, 10, 848, 852},
};

// Dispatches the operations of one ring by its description.
struct RingOps {
    // The ring is held by reference, so a RingOps must not outlive the kRings entry it was built
    // from.
    CFpga& f;
    const RingLayout& r;
    // Each call picks one of the FPGA methods from the ring's video and capture flags and passes
    // the ring's channel.
    int Full() {
        return r.video ? (r.capture ? f.IsVideoCaptureFull(r.channel)
                                    : f.IsVideoPlaybackFull(r.channel))
                       : (r.capture ? f.IsAudioCaptureFull(r.channel)
                                    : f.IsAudioPlaybackFull(r.channel));
    }
    int Empty() {
        return r.video ? (r.capture ? f.IsVideoCaptureEmpty(r.channel)
                                    : f.IsVideoPlaybackEmpty(r.channel))
                       : (r.capture ? f.IsAudioCaptureEmpty(r.channel)
                                    : f.IsAudioPlaybackEmpty(r.channel));
    }
    std::uint32_t Read() {
        // 99 is a sentinel. If the method never writes the out value, the index checks fail rather
        // than passing on a leftover zero.
        std::uint32_t v = 99;
        if (r.video) {
            r.capture ? f.GetVideoCaptureReadBuffer(&v, r.channel)
                      : f.GetVideoPlaybackReadBuffer(&v, r.channel);
        } else {
            r.capture ? f.GetAudioCaptureReadBuffer(&v, r.channel)
                      : f.GetAudioPlaybackReadBuffer(&v, r.channel);
        }
        return v;
    }
    std::uint32_t Write() {
        std::uint32_t v = 99;
        if (r.video) {
            r.capture ? f.GetVideoCaptureWriteBuffer(&v, r.channel)
                      : f.GetVideoPlaybackWriteBuffer(&v, r.channel);
        } else {
            r.capture ? f.GetAudioCaptureWriteBuffer(&v, r.channel)
                      : f.GetAudioPlaybackWriteBuffer(&v, r.channel);
        }
        return v;
    }
    // Filled count of a capture ring, free count of a playback ring.
    std::uint32_t Count() {
        std::uint32_t v = 99;
        if (r.video) {
            r.capture ? f.GetVideoCaptureFilledCount(&v, r.channel)
                      : f.GetVideoPlaybackFreeCount(&v, r.channel);
        } else {
            r.capture ? f.GetAudioCaptureFilledCount(&v, r.channel)
                      : f.GetAudioPlaybackFreeCount(&v, r.channel);
        }
        return v;
    }
    int Advance() {
        return r.video ? (r.capture ? f.AdvanceVideoCaptureRead(r.channel)
                                    : f.AdvanceVideoPlaybackWrite(r.channel))
                       : (r.capture ? f.AdvanceAudioCaptureRead(r.channel)
                                    : f.AdvanceAudioPlaybackWrite(r.channel));
    }
    // The first test calls Hold, Held, BufferTime and BufferTimeLow only when r.capture is set,
    // and Reset and the frame-time calls only otherwise.
    int Hold(bool on) {
        return r.video ? (on ? f.HoldVideoCapture(r.channel) : f.ReleaseVideoCapture(r.channel))
                       : (on ? f.HoldAudioCapture(r.channel) : f.ReleaseAudioCapture(r.channel));
    }
    int Held() {
        return r.video ? f.IsVideoCaptureHeld(r.channel) : f.IsAudioCaptureHeld(r.channel);
    }
    int Reset() {
        return r.video ? f.ResetVideoPlayback(r.channel) : f.ResetAudioPlayback(r.channel);
    }
    int BufferTime(std::uint32_t index, std::int64_t* t) {
        return r.video ? f.GetVideoCaptureBufferTime(index, t, r.channel)
                       : f.GetAudioCaptureBufferTime(index, t, r.channel);
    }
    int BufferTimeLow(std::uint32_t index, std::uint32_t* v) {
        return r.video ? f.GetVideoCaptureBufferTimeLow(index, v, r.channel)
                       : f.GetAudioCaptureBufferTimeLow(index, v, r.channel);
    }
    int FrameTime(std::int64_t t) {
        return r.video ? f.SetVideoPlaybackFrameTime(t, r.channel)
                       : f.SetAudioPlaybackFrameTime(t, r.channel);
    }
    int FrameTimeLow(std::uint32_t v) {
        return r.video ? f.SetVideoPlaybackFrameTimeLow(v, r.channel)
                       : f.SetAudioPlaybackFrameTimeLow(v, r.channel);
    }
};

TEST_F(FpgaStreamTest, EveryRingOfBothChannelsAtItsRegisters) {
    for (const auto& r : kRings) {
        SCOPED_TRACE(r.name);
        RingOps ops{*fpga, r};
        // Byte offset of the ring's control register, looked up through its word index.
        const std::uint32_t word = kCtrl[r.word];

        // status: write index 3, read index 5, flags
        bridge.Reg(r.status) = 0x00000503;
        // In 0x503 the low field gives write index 3 and bits 8 and up give read index 5. Bits 30
        // and 31 are clear, so the ring reads as neither full nor empty.
        EXPECT_EQ(ops.Write(), 3u);
        EXPECT_EQ(ops.Read(), 5u);
        EXPECT_EQ(ops.Full(), 0);
        EXPECT_EQ(ops.Empty(), 0);
        bridge.Reg(r.status) = 1u << 31;
        EXPECT_EQ(ops.Full(), 1);
        bridge.Reg(r.status) = 1u << 30;
        EXPECT_EQ(ops.Empty(), 1);

        // advance pulse on the ring's bit
        bridge.log.clear();
        // The log was just cleared, so Levels sees only this call's writes and the expected pulse
        // is exactly clear, set, clear.
        EXPECT_EQ(ops.Advance(), 1);
        EXPECT_EQ(Levels(word, r.advance), (std::vector<int>{0, 1, 0}));

        if (r.capture) {
            // The control word starts at 0, so the bit check below sees only what Hold(true) set.
            bridge.Reg(word) = 0;
            EXPECT_EQ(ops.Hold(true), 1);
            EXPECT_TRUE(bridge.Bit(word, r.hold));
            // Held is read back from status bit 29, not from the control bit that Hold wrote.
            bridge.Reg(r.status) = 1u << 29;
            EXPECT_EQ(ops.Held(), 1);
            bridge.Reg(r.status) = 0;
            EXPECT_EQ(ops.Held(), 0);
            EXPECT_EQ(ops.Hold(false), 1);
            EXPECT_FALSE(bridge.Bit(word, r.hold));

            // Buffer i gets low word 10 + i and high word i, so buffer 6 holds (6 << 32) + 16
            // ticks. BufferTime multiplies ticks by 100, giving the value checked below.
            for (std::uint32_t i = 0; i < 8; ++i) {
                bridge.Reg(r.timeLow + 4 * i) = 10 + i;
                bridge.Reg(r.timeHigh + 4 * i) = i;
            }
            std::int64_t t = 0;
            EXPECT_EQ(ops.BufferTime(6, &t), 1);
            EXPECT_EQ(t, static_cast<std::int64_t>((6ull << 32) + 16) * 100);
            std::uint32_t low = 0;
            // The low-word read returns the raw register, unscaled, so buffer 7 gives 17.
            EXPECT_EQ(ops.BufferTimeLow(7, &low), 1);
            EXPECT_EQ(low, 17u);
        } else {
            // the reset bit, acknowledged at once
            bridge.Reg(r.status) = 1u << 29;
            bridge.log.clear();
            EXPECT_EQ(ops.Reset(), 1);
            EXPECT_EQ(Levels(word, r.reset), (std::vector<int>{0, 1, 0}));

            bridge.log.clear();
            // 400000 in 100-ns units is 4000 ticks, so the low word gets 4000 and the high word 0.
            EXPECT_EQ(ops.FrameTime(400000), 1);
            EXPECT_EQ(bridge.WritesTo(r.timeLow), (std::vector<std::uint32_t>{4000}));
            EXPECT_EQ(bridge.WritesTo(r.timeHigh), (std::vector<std::uint32_t>{0}));
            // FrameTimeLow stores its argument as given, without the division by 100.
            EXPECT_EQ(ops.FrameTimeLow(0x1234), 1);
            EXPECT_EQ(bridge.Reg(r.timeLow), 0x1234u);
        }
    }
}

// In each case, start must set exactly the one bit in a register that starts at 0, and stop must
// bring the register back to 0.
TEST_F(FpgaStreamTest, StreamEnablesPerChannel) {
    struct Case {
        std::function<int()> start, stop;
        std::uint32_t reg;
        int bit;
    } cases[] = {
        {[&] { return fpga->StartVideoStream(0); }, [&] { return fpga->StopVideoStream(0); }, 16,
         2},
        {[&] { return fpga->StartVideoStream(1); }, [&] { return fpga->StopVideoStream(1); }, 512,
         4},
        {[&] { return fpga->StartAudioStream(0); }, [&] { return fpga->StopAudioStream(0); }, 144,
         11},
        {[&] { return fpga->StartAudioStream(1); }, [&] { return fpga->StopAudioStream(1); }, 768,
         11},
        // any channel but 1 is channel 0
        {[&] { return fpga->StartVideoStream(2); }, [&] { return fpga->StopVideoStream(7); }, 16,
         2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.start(), 1);
        EXPECT_EQ(bridge.Reg(c.reg), 1u << c.bit);
        EXPECT_EQ(c.stop(), 1);
        EXPECT_EQ(bridge.Reg(c.reg), 0u);
    }
}

// The same status word goes to video capture 0 and video playback 0, so one row checks both
// indices, the capture filled count and the playback free count. The expected counts assume 8
// buffers: full gives 8 filled and 0 free, and write 2 with read 6 gives 4 and 4.
TEST_F(FpgaStreamTest, CountsAndIndicesFromTheStatusWord) {
    struct Case {
        std::uint32_t status;
        std::uint32_t read, write, filled, free;
    } cases[] = {
        {0xC0000000, 0, 0, 8, 0},              // full and empty both set: full wins
        {0x00000602, 6, 2, 4, 4},              // write 2, read 6
        {0x00000206, 2, 6, 4, 4},              // write 6, read 2
        {0x00000909, 7, 7, 0, 0},              // index fields of 9 read as 7
        {0x40000303, 3, 3, 0, 8},              // empty
        {0x80000303, 3, 3, 8, 0},              // full
        {0x00000000 | (1u << 29), 0, 0, 0, 0}, // held alone changes nothing
    };
    for (const auto& c : cases) {
        bridge.Reg(148) = c.status; // video capture 0
        bridge.Reg(152) = c.status; // video playback 0
        std::uint32_t v = 0;
        fpga->GetVideoCaptureReadBuffer(&v, 0);
        EXPECT_EQ(v, c.read) << std::hex << c.status;
        fpga->GetVideoCaptureWriteBuffer(&v, 0);
        EXPECT_EQ(v, c.write) << std::hex << c.status;
        fpga->GetVideoCaptureFilledCount(&v, 0);
        EXPECT_EQ(v, c.filled) << std::hex << c.status;
        fpga->GetVideoPlaybackFreeCount(&v, 0);
        EXPECT_EQ(v, c.free) << std::hex << c.status;
    }
}

TEST_F(FpgaStreamTest, BufferAndFrameTimeEdges) {
    // Buffer 0 holds 5 ticks; index 9 reads buffer 0 (500 in 100-ns units).
    bridge.Reg(156) = 5;
    bridge.Reg(280) = 0;
    // Buffer 7 holds 77 ticks, so an index-9 read that landed on buffer 7 would give 7700 instead
    // of 500.
    bridge.Reg(156 + 4 * 7) = 77;
    std::int64_t t = 0;
    EXPECT_EQ(fpga->GetVideoCaptureBufferTime(9, &t, 0), 1);
    EXPECT_EQ(t, 500);
    EXPECT_EQ(fpga->GetVideoCaptureBufferTime(0, &t, 0), 1);
    EXPECT_EQ(t, 500);
    std::uint32_t low = 42;
    // For index 9 the low-word read is expected to write 0 over the 42 stored first.
    EXPECT_EQ(fpga->GetVideoCaptureBufferTimeLow(9, &low, 0), 1);
    EXPECT_EQ(low, 0u);

    // -250 in 100-ns units is -2 ticks (truncated toward zero), low word first.
    bridge.log.clear();
    // -2 as a 64-bit value has low word 0xFFFFFFFE and high word 0xFFFFFFFF, which go to offsets
    // 188 and 272 of video playback 0.
    EXPECT_EQ(fpga->SetVideoPlaybackFrameTime(-250, 0), 1);
    ASSERT_EQ(bridge.log.size(), 2u);
    EXPECT_EQ(bridge.log[0].offset, 188u);
    EXPECT_EQ(bridge.log[0].value, 0xFFFFFFFEu);
    EXPECT_EQ(bridge.log[1].offset, 272u);
    EXPECT_EQ(bridge.log[1].value, 0xFFFFFFFFu);

    // A 64-bit frame time past the low word.
    EXPECT_EQ(fpga->SetAudioPlaybackFrameTime((5ll << 32) * 100 + 700, 1), 1);
    // (5 << 32) * 100 + 700, divided by 100, is (5 << 32) + 7 ticks. That gives low word 7 at 848
    // and high word 5 at 852, the audio playback 1 pair.
    EXPECT_EQ(bridge.Reg(848), 7u);
    EXPECT_EQ(bridge.Reg(852), 5u);

    // One frame-index register for both channels.
    EXPECT_EQ(fpga->SetAudioPlaybackFrameIndex(3, 1), 1);
    EXPECT_EQ(bridge.Reg(236), 3u);
    EXPECT_EQ(fpga->SetAudioPlaybackFrameIndex(5, 0), 1);
    EXPECT_EQ(bridge.Reg(236), 5u);

    // Video and audio times, the same pair for both channels.
    bridge.Reg(344) = 1;
    bridge.Reg(348) = 2;
    bridge.Reg(352) = 3;
    bridge.Reg(356) = 4;
    for (int ch : {0, 1}) {
        EXPECT_EQ(fpga->GetVideoCaptureTime(&t, ch), 1);
        EXPECT_EQ(t, static_cast<std::int64_t>((2ull << 32) + 1) * 100);
        EXPECT_EQ(fpga->GetAudioCaptureTime(&t, ch), 1);
        EXPECT_EQ(t, static_cast<std::int64_t>((4ull << 32) + 3) * 100);
    }
}

TEST_F(FpgaStreamTest, PlaybackResetWaitsForTheAcknowledgeAndGivesUp) {
    // A card that acknowledges two reads after the request.
    int reads = 0;
    bridge.Reg(152) = 0;
    // Status reads of video playback 0 are counted only while bit 6 of 144, its reset bit, is set.
    // The third such read sets acknowledge bit 29, so the reset must poll at least three times and
    // then clear the bit.
    bridge.onRead = [&](FakeBridge& b, std::uint32_t offset) {
        if (offset == 152 && b.Bit(144, 6) && ++reads == 3) {
            b.Reg(152) |= 1u << 29;
        }
    };
    EXPECT_EQ(fpga->ResetVideoPlayback(0), 1);
    EXPECT_EQ(reads, 3);
    EXPECT_FALSE(bridge.Bit(144, 6));

    // A card that never acknowledges: the wait ends, the bit goes back to 0.
    fpgatest::LogCapture log;
    bridge.onRead = nullptr;
    bridge.Reg(196) = 0;
    // The time bound checks that the wait for an acknowledge ends on its own. The expected log
    // line names the ring by its status offset, 196.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fpga->ResetAudioPlayback(0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(bridge.Bit(144, 10));
    EXPECT_TRUE(log.Contains("Playback reset of ring 196 not acknowledged"));
}

TEST_F(FpgaStreamTest, CardClockLatchesThenReadsLowAndHigh) {
    std::uint64_t counter = 0x00000003FFFFFFF0ull;
    // Emulates a latch. On the rising edge of bit 22 of register 16, the 64-bit counter is copied
    // to 104 (low) and 256 (high), then moves on by 0x20, so each new latch shows a later value.
    bridge.onWrite = [&](FakeBridge& b, std::uint32_t offset, std::uint32_t old) {
        if (offset == 16 && !((old >> 22) & 1) && b.Bit(16, 22)) {
            b.Reg(104) = static_cast<std::uint32_t>(counter);
            b.Reg(256) = static_cast<std::uint32_t>(counter >> 32);
            counter += 0x20; // runs on after the latch
        }
    };
    std::uint64_t ticks = 0;
    EXPECT_EQ(fpga->GetCardTime(&ticks), 1);
    // The value must be the one latched, 0x3FFFFFFF0. Reading after the counter moved on would
    // give 0x400000010, which has a different high word.
    EXPECT_EQ(ticks, 0x00000003FFFFFFF0ull);
    EXPECT_EQ(Levels(16, 22), (std::vector<int>{0, 1, 0}));
    std::uint32_t low = 0;
    // GetCardTimeLow latches again. The counter is now 0x400000010, so the low word is 0x10.
    EXPECT_EQ(fpga->GetCardTimeLow(&low), 1);
    EXPECT_EQ(low, 0x00000010u);
    // reads come after the pulse, low before high
    std::vector<std::uint32_t> reads;
    // The reads 104, 256, 104 show that GetCardTime reads low then high, and GetCardTimeLow reads
    // only the low word.
    for (const auto& r : bridge.log) {
        if (!r.write && (r.offset == 104 || r.offset == 256)) {
            reads.push_back(r.offset);
        }
    }
    EXPECT_EQ(reads, (std::vector<std::uint32_t>{104, 256, 104}));
}

} // namespace
