// The card streams' transfers on one simulated card: pictures and audio
// blocks written into the playback rings and read from the capture rings,
// checked against the card's registers, memory, DMA log and what it played;
// helper processes (EngineTestHelper) share the card's DMA mutex.
#include "os_testing/threads.h"
#include "sdk_testing/CardFixture.h"
#include "sdk_testing/CardStack.h"

#include "engine/DmaStreams.h"
#include "engine/Vx7000castMainFunc.h"
#include "frameops/MediaBufferOps.h"
#include "hardware/board/BoardSupport.h"

#include "cardsim/fpga_control.h"
#include "cardsim/fpga_regs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace {

using cardsim::fpga::kRings;
namespace fpga = cardsim::fpga;

// The card counts time in 100 ns units, so one 40 ms frame is 400000 of them; audio writes are
// stamped half a frame (200000) later than the time passed, as the playback tests check.
constexpr std::int64_t kFrame = 400000; // 40 ms in 100 ns
constexpr std::uint64_t kFrameNs = 40'000'000;
// The ring bases are word addresses of buffer 0 of each ring. Buffer n of a video ring lies 207360
// words (829440 bytes) further on, and buffer n of an audio ring 4096 words (16384 bytes) further
// on. For example, video playback buffer 2 starts at word 2073600 + 2 × 207360 = 2488320, which is
// byte 9953280.
constexpr std::uint32_t kVideoPlaybackBase = 2073600;
constexpr std::uint32_t kVideoCaptureBase = 414720;
constexpr std::uint32_t kAudioPlaybackBase = 3765248;
constexpr std::uint32_t kAudioCaptureBase = 3732480;
// BGRA pictures are 720 × 576 at 4 bytes a pixel, so a line is 2880 bytes and the whole picture
// 1658880 bytes. That is twice the YUY2 ring picture, whose lines are 1440 bytes.
constexpr std::uint32_t kBgraBytes = 720 * 576 * 4;

// A stream that hangs ends the test program with a message instead of holding the suite.
using ostesting::Within;

// An engine whose worker threads end at once, so that only the test moves
// frames through its streams.
class QuietEngine : public CVx7000castMainFunc {
public:
    using CVx7000castMainFunc::CVx7000castMainFunc;
    // Each thread body returns 0 at once. No engine thread ever touches the rings, so every
    // transfer, ring number and log line a test sees comes from its own calls.
    int VideoPlaybackThread() override { return 0; }
    int AudioPlaybackThread() override { return 0; }
    int VideoCaptureThread() override { return 0; }
    int AudioCaptureThread() override { return 0; }
    int VideoPreviewThread() override { return 0; }
    int MediaMonitorThread() override { return 0; }
    int CgUpdateThread() override { return 0; }
};

// Card 0's object graph as the card open builds it, with the quiet engine; closed again before
// it goes.
struct QuietCard : sdktest::CardStack<CVx7000castBoardSupport, QuietEngine> {
    // Close runs in the derived destructor body, so the card is closed before the stack's own
    // members are destroyed.
    ~QuietCard() { card.Close(); }

    // Each accessor returns stream 0 of its kind, matching the card-0 ring registers the fixture
    // reads through kRings[0].
    CVideoPlaybackStream* VideoOut() { return engine->m_apVideoPlayback[0]; }
    CVideoCaptureStream* VideoIn() { return engine->m_apVideoCapture[0]; }
    CAudioPlaybackStream* AudioOut() { return engine->m_apAudioPlayback[0]; }
    CAudioCaptureStream* AudioIn() { return engine->m_apAudioCapture[0]; }
};

// The search resumes one character after each match, so overlapping matches are each counted: "aa"
// occurs twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The fixture's helper processes run the ENGINE_TEST_HELPER program; they are driven by text
// commands through Ask and answer with the command name and a result.
class StreamsOnCard : public sdktest::CardFixture {
protected:
    StreamsOnCard() : CardFixture(ENGINE_TEST_HELPER) {}
    void SetUp() override {
        // A failed base setup stops here, before an FpgaControl is built over a simulator that may
        // not exist.
        ASSERT_NO_FATAL_FAILURE(CardFixture::SetUp());
        // FpgaControl gives the frame grid (NextFrame, FrameStartNs) and records what the card
        // played, which later checks compare against what was written.
        fpga_ = std::make_unique<cardsim::FpgaControl>(*sim_);
    }

    // Opens the quiet card as the owner with the card's clock standing still. A failed open
    // leaves the streams unmade: callers stop there (ASSERT_NO_FATAL_FAILURE).
    void OpenManual() {
        // With the manual clock, card time moves only through StepNs/StepToNs. A time from
        // FramesAhead therefore stays in the future for the whole test, and nothing is played or
        // captured unless the test steps.
        sim_->SetManualClock(true);
        card_ = std::make_unique<QuietCard>();
        // Open returns 1 on success; ASSERT makes OpenManual return early, which callers catch
        // with ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(card_->Open(1), 1);
    }

    // All log files in the log directory are joined into one string. A directory that can't be
    // read sets ec instead of throwing, and the result is then empty, so counts taken from it are
    // 0.
    std::string Log() const {
        std::string all;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(logs_.path(), ec)) {
            std::ifstream in(entry.path());
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }
    // Every call rereads the logs from disk. Tests take a count before a call and compare the
    // count afterwards, so lines logged by earlier steps don't disturb them.
    std::size_t LogCount(const std::string& what) const { return Count(Log(), what); }

    // A helper that has opened card 0 for playback with CG.
    std::unique_ptr<cardsimtest::Child> Helper() {
        // "open 0 2" asks the helper to open card 0; the answer "open 1" reports success. EXPECT
        // rather than ASSERT keeps the child returned, so the test can still finish it.
        auto child = CardFixture::Helper();
        EXPECT_EQ(Ask(*child, "open 0 2"), "open 1");
        return child;
    }
    // Closes the helper's card, then ends the helper.
    static void Finish(cardsimtest::Child& child) {
        // The card is closed before the helper process is ended, so the helper's card is released
        // through its own close.
        EXPECT_EQ(Ask(child, "close"), "close 1");
        CardFixture::Finish(child);
    }

    // Card memory is addressed in 32-bit words here, and the simulator takes bytes, hence the
    // factor 4; a failed read leaves zeros and fails the test.
    std::vector<std::uint8_t> CardBytes(std::uint32_t wordAddress, std::size_t bytes) const {
        std::vector<std::uint8_t> out(bytes);
        EXPECT_TRUE(sim_->ReadMemory(wordAddress * 4, out.data(), bytes));
        return out;
    }
    // Status is ring `kind`'s status register on card 0. Its low byte is the write number and the
    // next byte the read number; other bits, such as kRingEmptyBit, carry flags.
    std::uint32_t Status(int kind) const { return sim_->FpgaRegister(kRings[0][kind].status); }
    std::uint32_t WriteNo(int kind) const { return Status(kind) & 0xFF; }
    std::uint32_t ReadNo(int kind) const { return (Status(kind) >> 8) & 0xFF; }
    // The 64-bit time is joined from the ring's high and low time registers.
    std::uint64_t FrameTicks(int kind) const {
        return sim_->FpgaRegister(kRings[0][kind].timeLow) |
               static_cast<std::uint64_t>(sim_->FpgaRegister(kRings[0][kind].timeHigh)) << 32;
    }
    // A card time (100 ns) on a frame start `frames` frames after the present.
    std::int64_t FramesAhead(int frames) const {
        // The result is the start of frame NextFrame() + frames, converted from ns to 100 ns ticks
        // by dividing by 100.
        return static_cast<std::int64_t>(fpga_->FrameStartNs(fpga_->NextFrame() + frames) / 100);
    }
    // Only forward steps are taken; a target already passed leaves the clock where it is.
    void StepToNs(std::uint64_t ns) {
        const std::uint64_t now = sim_->NowNs();
        if (ns > now) {
            sim_->StepNs(ns - now);
        }
    }

    // card_ is declared after fpga_, so it is destroyed first and the card closes while the
    // FpgaControl is still there. card_ is made per test, through OpenManual or directly where the
    // clock must run.
    std::unique_ptr<cardsim::FpgaControl> fpga_;
    std::unique_ptr<QuietCard> card_;
};

// The picture is YUY2-sized with a byte pattern driven by position and seed; adding i / 1440, the
// line number, makes each line differ. For example, with seed 1, byte 1441 is 1441 × 7 + 1 + 1 =
// 10089, which is 105 mod 256.
std::vector<std::uint8_t> Picture(std::uint8_t seed) {
    std::vector<std::uint8_t> p(kStreamPictureBytes);
    for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = static_cast<std::uint8_t>(i * 7 + seed + i / 1440);
    }
    return p;
}

// A BGRA picture whose every line differs from the others.
std::vector<std::uint8_t> BgraPicture() {
    std::vector<std::uint8_t> p(kBgraBytes);
    for (int y = 0; y < 576; ++y) {
        for (int x = 0; x < 720; ++x) {
            // Pixel bytes are blue = x, green = y, red = x + 3y, all mod 256, with opaque alpha
            // 255.
            std::uint8_t* px = &p[(y * 720 + x) * 4];
            px[0] = static_cast<std::uint8_t>(x);
            px[1] = static_cast<std::uint8_t>(y);
            px[2] = static_cast<std::uint8_t>(x + 3 * y);
            px[3] = 255;
        }
    }
    return p;
}

// The block holds 1920 32-bit words, each (seed + i) × 0x00010003 mod 2^32, so both 16-bit halves
// change with i. For seed 7 and i = 0 the word is 0x00070015.
std::vector<std::uint8_t> Block(std::uint32_t seed) {
    std::vector<std::uint8_t> b(kAudioBlockBytes);
    auto* w = reinterpret_cast<std::uint32_t*>(b.data());
    for (std::uint32_t i = 0; i < 1920; ++i) {
        w[i] = (seed + i) * 0x00010003u;
    }
    return b;
}

TEST_F(StreamsOnCard, StaleTimesAreDroppedWithoutDma) {
    ASSERT_NO_FATAL_FAILURE(OpenManual());
    QuietCard& c = *card_;
    const auto picture = Picture(1);
    const auto block = Block(1);
    // The stream writes this text to the log for each refused video time.
    const std::string staleLine = "Video Playback rtFrameTimeStamp <= m_rtLastFrameTimeStamp!";

    // Video: time 0, a negative time, the time last written: 1, no DMA, logged.
    const std::int64_t t = FramesAhead(4);
    // The first write sets the stream's last time to t and moves the write number from 0 to 1.
    ASSERT_EQ(c.VideoOut()->WriteOneFrameToBuffer(t, picture.data()), 1);
    // The stale times are zero, a negative time, the last time itself, and one tick before it.
    // Each call still returns 1, so only the DMA sequence and the log show that it was dropped.
    for (std::int64_t stale : {std::int64_t{0}, -kFrame, t, t - 1}) {
        const std::uint64_t dma = sim_->LastDmaSeq();
        const std::size_t lines = LogCount(staleLine);
        EXPECT_EQ(c.VideoOut()->WriteOneFrameToBuffer(stale, picture.data()), 1) << stale;
        EXPECT_EQ(sim_->LastDmaSeq(), dma) << stale;
        EXPECT_EQ(LogCount(staleLine), lines + 1) << stale;
    }
    // Only the first write advanced the ring.
    EXPECT_EQ(WriteNo(fpga::kVideoPlayback), 1u);

    // Audio: the last time includes the half-frame offset; no line.
    ASSERT_EQ(c.AudioOut()->WriteOneFrameToBuffer(t, block.data(), 0), 1);
    const std::string before = Log();
    // After the write at t the audio's last time is t + 200000, so t + 100000 and t + 200000 are
    // both still stale; t + 200001 further down is the first time accepted.
    for (std::int64_t stale : {std::int64_t{0}, t, t + 100000, t + 200000}) {
        const std::uint64_t dma = sim_->LastDmaSeq();
        EXPECT_EQ(c.AudioOut()->WriteOneFrameToBuffer(stale, block.data(), 0), 1) << stale;
        EXPECT_EQ(sim_->LastDmaSeq(), dma) << stale;
    }
    // A stale audio time leaves the log exactly as it was.
    EXPECT_EQ(Log(), before);
    EXPECT_EQ(WriteNo(fpga::kAudioPlayback), 1u);
    const std::uint64_t dma = sim_->LastDmaSeq();
    // One tick past the stamped time is enough to be written, as exactly one transfer.
    EXPECT_EQ(c.AudioOut()->WriteOneFrameToBuffer(t + 200001, block.data(), 0), 1);
    EXPECT_EQ(sim_->LastDmaSeq(), dma + 1);
}

TEST_F(StreamsOnCard, FullPlaybackRingsRefuseBeforeTheDmaMutex) {
    ASSERT_NO_FATAL_FAILURE(OpenManual());
    QuietCard& c = *card_;
    const auto picture = Picture(2);
    const auto block = Block(2);
    // Writing 100 frames ahead on a standing clock means the card plays none of the eight buffers,
    // so after the loop every buffer of both rings is filled.
    const std::int64_t t = FramesAhead(100);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(c.VideoOut()->WriteOneFrameToBuffer(t + i * kFrame, picture.data()), 1);
        ASSERT_EQ(c.AudioOut()->WriteOneFrameToBuffer(t + i * kFrame, block.data(), 0), 1);
    }
    auto helper = Helper();
    // "lockdma 0" makes the helper take channel 0's DMA mutex and keep it until "unlockdma 0".
    ASSERT_EQ(Ask(*helper, "lockdma 0"), "lockdma 1");
    const std::uint64_t dma = sim_->LastDmaSeq();
    for (int call = 1; call <= 3; ++call) {
        // The write must come back inside Within's limit although the helper holds the mutex. The
        // full-ring test therefore comes before the mutex is taken, and a write that waited for
        // the mutex would end the program instead.
        EXPECT_EQ(Within(10,
                         [&] {
                             return c.VideoOut()->WriteOneFrameToBuffer(t + 8 * kFrame,
                                                                        picture.data());
                         }),
                  0);
        EXPECT_EQ(Within(10,
                         [&] {
                             return c.AudioOut()->WriteOneFrameToBuffer(t + 8 * kFrame,
                                                                        block.data(), 0);
                         }),
                  0);
        // Each refused call adds one line for each stream; the texts include the spaces and
        // newline the streams write.
        EXPECT_EQ(LogCount(" \n Video Playback BufferFull!!!! "), static_cast<std::size_t>(call));
        EXPECT_EQ(LogCount(" \n AudioPlaybackBufferFull! "), static_cast<std::size_t>(call));
    }
    // No transfer at all was started while the rings were full.
    EXPECT_EQ(sim_->LastDmaSeq(), dma);
    EXPECT_EQ(Ask(*helper, "unlockdma 0"), "unlockdma 1");
    Finish(*helper);
}

TEST_F(StreamsOnCard, WrittenPicturesAndBlocksReachTheRingStampedAndPlay) {
    ASSERT_NO_FATAL_FAILURE(OpenManual());
    QuietCard& c = *card_;
    std::int64_t t = FramesAhead(3);
    for (int i = 0; i < 3; ++i, t += kFrame) {
        const auto picture = Picture(static_cast<std::uint8_t>(10 + i));
        const auto block = Block(100 + i);
        // The write numbers read before the writes name the buffers these writes fill.
        const std::uint32_t vn = WriteNo(fpga::kVideoPlayback);
        const std::uint32_t an = WriteNo(fpga::kAudioPlayback);
        const std::uint64_t seq = sim_->LastDmaSeq();
        ASSERT_EQ(c.VideoOut()->WriteOneFrameToBuffer(t, picture.data()), 1);
        ASSERT_EQ(c.AudioOut()->WriteOneFrameToBuffer(t, block.data(), 0), 1);

        // DmaTransfers(seq) lists the transfers logged after seq: the video transfer first, then
        // the audio one.
        const auto moves = sim_->DmaTransfers(seq);
        ASSERT_EQ(moves.size(), 2u);
        EXPECT_EQ(moves[0].channel, 0);
        // Direction 0 is the playback direction here; the capture reads later expect 1.
        EXPECT_EQ(moves[0].direction, 0u);
        EXPECT_EQ(moves[0].outcome, cardsim::DmaOutcome::kCompleted);
        // For vn = 0 the picture goes to byte (0 + 2073600) × 4 = 8294400, and it moves 829440
        // bytes, one YUY2 picture of 1440 × 576.
        EXPECT_EQ(moves[0].cardAddress, (207360 * vn + kVideoPlaybackBase) * 4);
        EXPECT_EQ(moves[0].bytes, 829440u);
        EXPECT_EQ(moves[1].cardAddress, (4096 * an + kAudioPlaybackBase) * 4);
        EXPECT_EQ(moves[1].bytes, 16384u);
        // The ring's time register holds the 100 ns time divided by 100. For example, t = 2400000
        // is stamped 24000.
        EXPECT_EQ(FrameTicks(fpga::kVideoPlayback), static_cast<std::uint64_t>(t / 100));
        // The audio stamp is half a frame later: (t + 200000) / 100.
        EXPECT_EQ(FrameTicks(fpga::kAudioPlayback), static_cast<std::uint64_t>((t + 200000) / 100));
        EXPECT_EQ(WriteNo(fpga::kVideoPlayback), vn + 1);
        EXPECT_EQ(WriteNo(fpga::kAudioPlayback), an + 1);
        // The picture bytes in card memory match the input unchanged in the default format.
        EXPECT_EQ(CardBytes(207360 * vn + kVideoPlaybackBase, kStreamPictureBytes), picture);
    }
    // The card plays each at its time, a block with the picture of its time.
    StepToNs(static_cast<std::uint64_t>(t) * 100 + 2 * kFrameNs);
    const auto pictures = fpga_->PlayedPictures(0);
    const auto blocks = fpga_->PlayedBlocks(0);
    ASSERT_EQ(pictures.size(), 3u);
    ASSERT_EQ(blocks.size(), 3u);
    // t is rewound to the first written time to walk the played records in order.
    t -= 3 * kFrame;
    for (int i = 0; i < 3; ++i, t += kFrame) {
        EXPECT_EQ(pictures[i].frameTicks, static_cast<std::uint64_t>(t / 100));
        EXPECT_EQ(pictures[i].timeNs, static_cast<std::uint64_t>(t) * 100);
        EXPECT_EQ(pictures[i].picture, Picture(static_cast<std::uint8_t>(10 + i)));
        EXPECT_EQ(blocks[i].frameTicks, static_cast<std::uint64_t>((t + 200000) / 100));
        // The audio block plays at the same instant as the picture of its time, despite its
        // half-frame larger stamp.
        EXPECT_EQ(blocks[i].timeNs, pictures[i].timeNs);
        const auto block = Block(100 + i);
        EXPECT_EQ(std::memcmp(blocks[i].samples.data(), block.data(), kAudioBlockBytes), 0);
    }
}

// A refused transfer and one that never completes both fail the write and
// leave the ring's number, so the next write fills the same buffer.
TEST_F(StreamsOnCard, FailedTransfersKeepTheBufferForTheNextWrite) {
    ASSERT_NO_FATAL_FAILURE(OpenManual());
    QuietCard& c = *card_;
    const auto picture = Picture(3);
    const auto block = Block(3);
    std::int64_t t = FramesAhead(50);
    ASSERT_EQ(c.VideoOut()->WriteOneFrameToBuffer(t, picture.data()), 1);
    ASSERT_EQ(c.AudioOut()->WriteOneFrameToBuffer(t, block.data(), 0), 1);
    for (cardsim::DmaFault fault :
         {cardsim::DmaFault::kRefuse, cardsim::DmaFault::kNeverComplete}) {
        t += kFrame;
        const std::uint32_t vn = WriteNo(fpga::kVideoPlayback);
        const std::uint32_t an = WriteNo(fpga::kAudioPlayback);
        sim_->SetDmaFault(0, fault);
        EXPECT_EQ(c.VideoOut()->WriteOneFrameToBuffer(t, picture.data()), 0);
        EXPECT_EQ(c.AudioOut()->WriteOneFrameToBuffer(t, block.data(), 0), 0);
        // A failed transfer leaves the write numbers unchanged.
        EXPECT_EQ(WriteNo(fpga::kVideoPlayback), vn);
        EXPECT_EQ(WriteNo(fpga::kAudioPlayback), an);
        sim_->SetDmaFault(0, cardsim::DmaFault::kNone);
        const std::uint64_t seq = sim_->LastDmaSeq();
        // The same time t is accepted again, so a failed write doesn't record its time as the last
        // one.
        EXPECT_EQ(c.VideoOut()->WriteOneFrameToBuffer(t, picture.data()), 1) << "not stale";
        EXPECT_EQ(c.AudioOut()->WriteOneFrameToBuffer(t, block.data(), 0), 1);
        const auto moves = sim_->DmaTransfers(seq);
        ASSERT_EQ(moves.size(), 2u);
        // The retry goes to buffer vn, the one the failed write was to fill.
        EXPECT_EQ(moves[0].cardAddress, (207360 * vn + kVideoPlaybackBase) * 4);
        EXPECT_EQ(moves[1].cardAddress, (4096 * an + kAudioPlaybackBase) * 4);
        EXPECT_EQ(WriteNo(fpga::kVideoPlayback), vn + 1);
    }
    // At least one line is logged per failed write of each stream; the texts are matched exactly
    // as the streams spell them.
    EXPECT_GE(LogCount("Video Playback Wirte Dma Fail!\n"), 2u);
    EXPECT_GE(LogCount("Audio playback  Wirte Dma Fail!!! \n"), 2u);
}

// The direct operations stamp raw low words: the video write has no stale
// test, the audio write's survives the wrap of the tick count.
TEST_F(StreamsOnCard, DirectWritesStampLowWordsAcrossTheWrap) {
    ASSERT_NO_FATAL_FAILURE(OpenManual());
    QuietCard& c = *card_;
    const auto picture = Picture(8);
    const auto block = Block(8);
    // Any 32-bit word serves as a time here; it is stamped as it is.
    const std::uint32_t v = 0x12345678;
    for (int i = 0; i < 2; ++i) {
        const std::uint64_t seq = sim_->LastDmaSeq();
        const std::uint32_t n = WriteNo(fpga::kVideoPlayback);
        EXPECT_EQ(c.VideoOut()->WriteFrameDirect(v, picture.data()), 1);
        // The second pass writes the same word again and still makes one transfer, so the video
        // direct write has no stale check.
        EXPECT_EQ(sim_->LastDmaSeq(), seq + 1) << "the same word again is written";
        EXPECT_EQ(sim_->FpgaRegister(kRings[0][fpga::kVideoPlayback].timeLow), v);
        EXPECT_EQ(WriteNo(fpga::kVideoPlayback), n + 1);
        // m_uiLastDirectTime keeps the last word written.
        EXPECT_EQ(c.VideoOut()->m_uiLastDirectTime, v);
    }

    // The audio's last word is set to 0x100 before the 32-bit wrap. Then 0x00000100 counts as
    // 0x200 ticks later and is written, while 0xFFFFFE00, 0x300 before the new last word 0x100, is
    // not.
    c.AudioOut()->m_uiLastDirectTime = 0xFFFFFF00u;
    struct Case {
        std::uint32_t word;
        bool written;
    } cases[] = {{0x00000100u, true},  // after the wrap
                 {0xFFFFFE00u, false}, // before it
                 {0x00000100u, false}, // the same again
                 {0x00000101u, true}};
    for (const Case& k : cases) {
        const std::uint64_t seq = sim_->LastDmaSeq();
        // The call returns 1 whether or not it transferred; only the DMA sequence tells the two
        // apart.
        EXPECT_EQ(c.AudioOut()->WriteFrameDirect(k.word, block.data(), 0), 1) << k.word;
        EXPECT_EQ(sim_->LastDmaSeq(), seq + (k.written ? 1 : 0)) << k.word;
        if (k.written) {
            EXPECT_EQ(sim_->FpgaRegister(kRings[0][fpga::kAudioPlayback].timeLow), k.word);
            EXPECT_EQ(c.AudioOut()->m_uiLastDirectTime, k.word);
        }
    }
}

// A capture transfer the card refuses fails the read and leaves the buffer
// for the next one.
TEST_F(StreamsOnCard, FailedCaptureTransfersFailTheRead) {
    ASSERT_NO_FATAL_FAILURE(OpenManual());
    QuietCard& c = *card_;
    // Stepping three frames lets the card capture into the rings, so the reads below have buffers
    // to take.
    StepToNs(fpga_->FrameStartNs(fpga_->NextFrame() + 3));
    std::vector<std::uint8_t> picture(kStreamPictureBytes);
    std::vector<std::uint8_t> block(kAudioBlockBytes);
    const std::uint32_t vn = ReadNo(fpga::kVideoCapture);
    const std::uint32_t an = ReadNo(fpga::kAudioCapture);
    std::int64_t t = 0;
    sim_->SetDmaFault(0, cardsim::DmaFault::kRefuse);
    EXPECT_EQ(c.VideoIn()->ReadOneFrameFromBuffer(&t, picture.data()), 0);
    EXPECT_EQ(c.AudioIn()->ReadOneFrameFromBuffer(&t, block.data(), 0), 0);
    // Only the video read's failure line is checked; its misspelling is the stream's own text.
    EXPECT_EQ(LogCount("Video Capture dma fialed!!! "), 1u);
    EXPECT_EQ(ReadNo(fpga::kVideoCapture), vn);
    EXPECT_EQ(ReadNo(fpga::kAudioCapture), an);
    // Bits 5 and 9 of kCtrl1 are the video and audio hold bits, as the hold test's table maps
    // them. Both are clear after the failed reads.
    EXPECT_EQ(sim_->FpgaRegister(fpga::kCtrl1) & (1u << 5 | 1u << 9), 0u) << "released";
    sim_->SetDmaFault(0, cardsim::DmaFault::kNone);
    // The next reads take the same buffers vn and an, as the addresses below show.
    const std::uint64_t seq = sim_->LastDmaSeq();
    EXPECT_EQ(c.VideoIn()->ReadOneFrameFromBuffer(&t, picture.data()), 1);
    EXPECT_EQ(c.AudioIn()->ReadOneFrameFromBuffer(&t, block.data(), 0), 1);
    const auto moves = sim_->DmaTransfers(seq);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].cardAddress, (207360 * vn + kVideoCaptureBase) * 4);
    EXPECT_EQ(moves[1].cardAddress, (4096 * an + kAudioCaptureBase) * 4);
}

TEST_F(StreamsOnCard, EmptyCaptureRingsReturnWithoutTheDmaMutex) {
    ASSERT_NO_FATAL_FAILURE(OpenManual());
    QuietCard& c = *card_;
    // Right after a manual-clock open nothing has been captured, so the video capture ring reports
    // empty.
    ASSERT_EQ(Status(fpga::kVideoCapture) >> fpga::kRingEmptyBit & 1, 1u);
    auto helper = Helper();
    ASSERT_EQ(Ask(*helper, "lockdma 0"), "lockdma 1");
    std::vector<std::uint8_t> picture(kStreamPictureBytes);
    std::vector<std::uint8_t> block(kAudioBlockBytes);
    std::int64_t t = 0;
    std::uint32_t low = 0;
    // All four reads return 0 within the limit while the helper holds the mutex, so the empty
    // check comes before the mutex; a read that waited for it would end the program.
    EXPECT_EQ(Within(10, [&] { return c.VideoIn()->ReadOneFrameFromBuffer(&t, picture.data()); }),
              0);
    EXPECT_EQ(Within(10, [&] { return c.VideoIn()->ReadFrameDirect(&low, picture.data()); }), 0);
    EXPECT_EQ(Within(10, [&] { return c.AudioIn()->ReadOneFrameFromBuffer(&t, block.data(), 0); }),
              0);
    EXPECT_EQ(Within(10, [&] { return c.AudioIn()->ReadFrameDirect(&low, block.data(), 0); }), 0);
    // An empty ring sets neither hold bit.
    EXPECT_EQ(sim_->FpgaRegister(fpga::kCtrl1) & (1u << 5 | 1u << 9), 0u) << "nothing held";
    EXPECT_EQ(Ask(*helper, "unlockdma 0"), "unlockdma 1");
    Finish(*helper);
}

// The ring numbers step by one and wrap from 7 to 0; anything else is logged.
TEST_F(StreamsOnCard, SequenceCheckLogsJumpsAndRepeats) {
    ASSERT_NO_FATAL_FAILURE(OpenManual());
    QuietCard& c = *card_;
    const auto picture = Picture(4);
    std::int64_t t = FramesAhead(100);
    struct Case {
        std::uint32_t last, n;
        bool logged;
    } cases[] = {{3, 5, true}, {4, 4, true}, {7, 0, false}, {7, 3, false}, {5, 0, false}};
    const std::string line = "Video Playback  uiPlaybackBufferWriteNo Err  ";
    for (const Case& k : cases) {
        // Reset brings the write number back to 0, as the check after the writes shows.
        ASSERT_EQ(c.VideoOut()->Reset(), 1);
        for (std::uint32_t i = 0; i < k.n; ++i) {
            // t grows across resets too, so no write is dropped as stale.
            ASSERT_EQ(c.VideoOut()->WriteOneFrameToBuffer(t += kFrame, picture.data()), 1);
        }
        ASSERT_EQ(WriteNo(fpga::kVideoPlayback), k.n);
        // The stream's record of the last buffer is overwritten so that the next write, to buffer
        // n, follows the chosen last number.
        c.VideoOut()->m_uiLastBufferNo = k.last;
        const std::size_t before = LogCount(line);
        // The logged line ends with the new buffer number, so counting the line with k.n appended
        // checks that number too.
        const std::size_t exact = LogCount(line + std::to_string(k.n));
        ASSERT_EQ(c.VideoOut()->WriteOneFrameToBuffer(t += kFrame, picture.data()), 1);
        EXPECT_EQ(LogCount(line) - before, k.logged ? 1u : 0u) << k.last << " to " << k.n;
        EXPECT_EQ(LogCount(line + std::to_string(k.n)) - exact, k.logged ? 1u : 0u);
        // After the write the stream records n as its last buffer.
        EXPECT_EQ(c.VideoOut()->m_uiLastBufferNo, k.n);
    }

    // The capture side checks its read numbers alike.
    StepToNs(fpga_->FrameStartNs(fpga_->NextFrame() + 3));
    std::vector<std::uint8_t> in(kStreamPictureBytes);
    std::int64_t when = 0;
    const std::uint32_t n = ReadNo(fpga::kVideoCapture);
    // (n + 7) & 7 is n − 1 mod 8; for n = 0 it gives 7.
    c.VideoIn()->m_uiLastBufferNo = (n + 7) & 7; // one before: in order
    ASSERT_EQ(c.VideoIn()->ReadOneFrameFromBuffer(&when, in.data()), 1);
    EXPECT_EQ(LogCount("@@@@@@V  uiCaptureBufferReadNo Err"), 0u);
    // The first read moved the ring to n + 1, so the second reads buffer n + 1 with n + 1 already
    // recorded as last, which is a repeat and is logged once.
    c.VideoIn()->m_uiLastBufferNo = n + 1; // the next number read is n + 1 again
    ASSERT_EQ(c.VideoIn()->ReadOneFrameFromBuffer(&when, in.data()), 1);
    EXPECT_EQ(LogCount("@@@@@@V  uiCaptureBufferReadNo Err  " + std::to_string(n + 1) + " --" +
                       std::to_string(n + 1)),
              1u);
}

TEST_F(StreamsOnCard, PictureFormatsConvertAndFlipBothWays) {
    ASSERT_NO_FATAL_FAILURE(OpenManual());
    QuietCard& c = *card_;
    CMediaBufferOps ops;
    const auto bgra = BgraPicture();
    std::vector<std::uint8_t> yuy2(kStreamPictureBytes);
    // The strides are 2880 bytes a BGRA line and 1440 a YUY2 line, for a 720 × 576 picture.
    ASSERT_EQ(ops.ConvertBgraToYuy2(bgra.data(), 2880, yuy2.data(), 1440, 720, 576), 1);

    // Playback: format 1 as converted, format 2 with the caller's bottom line first.
    std::int64_t t = FramesAhead(50);
    // In format 1 the stream takes BGRA and writes its YUY2 conversion to the ring.
    ASSERT_EQ(c.VideoOut()->SetFormat(1), 1);
    std::uint32_t n = WriteNo(fpga::kVideoPlayback);
    ASSERT_EQ(c.VideoOut()->WriteOneFrameToBuffer(t += kFrame, bgra.data()), 1);
    EXPECT_EQ(CardBytes(207360 * n + kVideoPlaybackBase, kStreamPictureBytes), yuy2);
    ASSERT_EQ(c.VideoOut()->SetFormat(2), 1);
    n = WriteNo(fpga::kVideoPlayback);
    ASSERT_EQ(c.VideoOut()->WriteOneFrameToBuffer(t += kFrame, bgra.data()), 1);
    const auto flipped = CardBytes(207360 * n + kVideoPlaybackBase, kStreamPictureBytes);
    for (int y = 0; y < 576; ++y) {
        ASSERT_EQ(std::memcmp(&flipped[y * 1440], &yuy2[(575 - y) * 1440], 1440), 0) << y;
    }

    // Capture: format 1 converts with opaque alpha, format 2 also flips.
    StepToNs(fpga_->FrameStartNs(fpga_->NextFrame() + 3));
    for (int format : {1, 2}) {
        ASSERT_EQ(c.VideoIn()->SetFormat(format), 1);
        const std::uint32_t r = ReadNo(fpga::kVideoCapture);
        // The card buffer r is read before the stream reads it, so the expected BGRA can be
        // converted from the same bytes the read will transfer.
        const auto card = CardBytes(207360 * r + kVideoCaptureBase, kStreamPictureBytes);
        std::vector<std::uint8_t> expected(kBgraBytes);
        // The last argument, 255, is the alpha written into every converted pixel.
        ASSERT_EQ(ops.ConvertYuy2ToBgra(card.data(), 1440, expected.data(), 2880, 720, 576, 255),
                  1);
        std::vector<std::uint8_t> got(kBgraBytes);
        std::int64_t when = 0;
        ASSERT_EQ(c.VideoIn()->ReadOneFrameFromBuffer(&when, got.data()), 1);
        for (int y = 0; y < 576; ++y) {
            const int from = format == 1 ? y : 575 - y;
            ASSERT_EQ(std::memcmp(&got[y * 2880], &expected[from * 2880], 2880), 0)
                << "format " << format << " line " << y;
        }
        // Byte 3 is the first pixel's alpha.
        EXPECT_EQ(got[3], 255);
    }
}

TEST_F(StreamsOnCard, CaptureReadsGiveTheTestInputWithItsTimes) {
    ASSERT_NO_FATAL_FAILURE(OpenManual());
    QuietCard& c = *card_;
    // Four frames are stepped, so at least the three video reads below find captured pictures.
    StepToNs(fpga_->FrameStartNs(fpga_->NextFrame() + 4));
    std::vector<std::uint8_t> picture(kStreamPictureBytes);
    std::vector<std::uint8_t> block(kAudioBlockBytes);
    std::int64_t previous = -1;
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t n = ReadNo(fpga::kVideoCapture);
        const std::uint64_t seq = sim_->LastDmaSeq();
        std::int64_t t = -1;
        ASSERT_EQ(c.VideoIn()->ReadOneFrameFromBuffer(&t, picture.data()), 1);
        std::uint32_t counter = 0;
        // The simulator's capture input carries a counter in each picture; it must equal the frame
        // index t / kFrame of the returned time.
        ASSERT_TRUE(cardsim::ReadTestPatternCounter(picture.data(), &counter));
        // Capture times fall on frame starts and rise with each read.
        EXPECT_EQ(t % kFrame, 0);
        EXPECT_EQ(counter, static_cast<std::uint32_t>(t / kFrame));
        EXPECT_GT(t, previous);
        previous = t;
        const auto moves = sim_->DmaTransfers(seq);
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].direction, 1u);
        EXPECT_EQ(moves[0].cardAddress, (207360 * n + kVideoCaptureBase) * 4);
        // The read number advances by one, wrapping mod 8.
        EXPECT_EQ(ReadNo(fpga::kVideoCapture), (n + 1) & 7);
    }
    const std::uint32_t n = ReadNo(fpga::kAudioCapture);
    std::int64_t t = -1;
    ASSERT_EQ(c.AudioIn()->ReadOneFrameFromBuffer(&t, block.data(), 0), 1);
    EXPECT_EQ(t % kFrame, 0);
    const auto* words = reinterpret_cast<const std::uint32_t*>(block.data());
    for (std::uint32_t i = 0; i < 1920; ++i) {
        // Every captured audio word equals the simulator's tone word for its index.
        ASSERT_EQ(words[i], cardsim::ToneWord(i)) << i;
    }
    EXPECT_EQ(ReadNo(fpga::kAudioCapture), (n + 1) & 7);
    // The direct read gives the raw low word of the buffer's time.
    std::uint32_t low = 0;
    const std::uint32_t r = ReadNo(fpga::kVideoCapture);
    // Per-buffer time registers lie 4 bytes apart from the ring's low time register, indexed by
    // the read number.
    const std::uint32_t stamp = sim_->FpgaRegister(kRings[0][fpga::kVideoCapture].timeLow + 4 * r);
    ASSERT_EQ(c.VideoIn()->ReadFrameDirect(&low, picture.data()), 1);
    EXPECT_EQ(low, stamp);
    EXPECT_EQ(ReadNo(fpga::kVideoCapture), (r + 1) & 7);
}

// A card that never reports the hold gives up the read after about 100 ms
// and frees the ring and the DMA mutex, so another process goes on.
TEST_F(StreamsOnCard, HoldNeverReportedGivesUpAndFreesTheChannel) {
    ASSERT_NO_FATAL_FAILURE(OpenManual());
    QuietCard& c = *card_;
    StepToNs(fpga_->FrameStartNs(fpga_->NextFrame() + 2));
    auto helper = Helper();
    // After both calls the card reports neither hold, so both reads below wait and then give up.
    fpga_->SetHeldUnreported(0, false, true);
    fpga_->SetHeldUnreported(0, true, true);
    std::vector<std::uint8_t> picture(kStreamPictureBytes);
    std::vector<std::uint8_t> block(kAudioBlockBytes);
    std::int64_t t = 0;
    const std::uint64_t seq = sim_->LastDmaSeq();
    struct Read {
        const char* what;
        std::function<int()> read;
        std::uint32_t holdBit;
        const char* line;
    } reads[] = {
        {"video", [&] { return c.VideoIn()->ReadOneFrameFromBuffer(&t, picture.data()); }, 5,
         "Video Capture hold not reported"},
        {"audio", [&] { return c.AudioIn()->ReadOneFrameFromBuffer(&t, block.data(), 0); }, 9,
         "Audio Capture hold not reported"},
    };
    // Each helper write is one frame later than the one before (20, then 21 frames ahead), so
    // neither is dropped as stale.
    int ahead = 20;
    for (const Read& r : reads) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Within(10, r.read), 0) << r.what;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        // Taking at least 90 ms shows the read waited about 100 ms for the hold before giving up;
        // under 2000 ms shows it didn't hang.
        EXPECT_GE(ms, 90) << r.what;
        EXPECT_LT(ms, 2000) << r.what;
        EXPECT_EQ(sim_->FpgaRegister(fpga::kCtrl1) >> r.holdBit & 1, 0u) << r.what << " released";
        EXPECT_EQ(LogCount(r.line), 1u) << r.what;
        // The helper's write succeeds, so the failed read released the DMA mutex.
        EXPECT_EQ(Ask(*helper, "apwrite " + std::to_string(FramesAhead(ahead++))), "apwrite 1")
            << "the DMA mutex is free after the " << r.what << " read";
    }
    const auto moves = sim_->DmaTransfers(seq);
    // The failed reads left no transfers; the two logged are the helper's playback writes.
    ASSERT_EQ(moves.size(), 2u) << "only the helper's writes";
    EXPECT_EQ(moves[0].direction, 0u);
    fpga_->SetHeldUnreported(0, false, false);
    // With the report back, a video read succeeds again.
    EXPECT_EQ(c.VideoIn()->ReadOneFrameFromBuffer(&t, picture.data()), 1);
    Finish(*helper);
}

// Two processes move pictures and blocks on DMA channel 0 at once for
// several seconds: the mutex keeps every transfer whole, so the card never
// sees a transfer while the channel is busy.
TEST_F(StreamsOnCard, TwoProcessesNeverOverlapOnOneDmaChannel) {
    // This test opens without OpenManual, so the card clock runs and the card keeps playing and
    // freeing buffers while both processes write.
    card_ = std::make_unique<QuietCard>();
    ASSERT_EQ(card_->Open(1), 1);
    QuietCard& c = *card_;
    auto helper = Helper();
    const std::uint64_t seq = sim_->LastDmaSeq();
    // The helper captures for 3000 ms at the same time and then answers with its picture and block
    // counts.
    ASSERT_TRUE(helper->Send("capture 3000"));
    const auto picture = Picture(5);
    const auto block = Block(5);
    // Both writers start eight frames after the present, in 100 ns ticks.
    const auto now = static_cast<std::int64_t>(sim_->NowNs() / 100);
    std::int64_t video = now + 8 * kFrame;
    std::int64_t audio = now + 8 * kFrame;
    int written = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
    while (std::chrono::steady_clock::now() < end) {
        const bool v = c.VideoOut()->WriteOneFrameToBuffer(video, picture.data()) == 1;
        const bool a = c.AudioOut()->WriteOneFrameToBuffer(audio, block.data(), 0) == 1;
        // A time advances only on success, so a refused write retries the same time on the next
        // pass.
        video += v ? kFrame : 0;
        audio += a ? kFrame : 0;
        written += (v ? 1 : 0) + (a ? 1 : 0);
        if (!v && !a) {
            // Both rings are full: the card frees a buffer with its next field.
            std::uint32_t field = 0;
            c.engine->WaitNextField(&field);
        }
    }
    // Reading the helper's answer waits until its capture ends, bounded by the helper watchdog.
    const std::string answer = helper->ReadLine(ostesting::kHelperWatchdogMs);
    int videos = 0, blocks = 0;
    ASSERT_EQ(std::sscanf(answer.c_str(), "capture %d %d", &videos, &blocks), 2) << answer;
    EXPECT_GT(videos, 10);
    EXPECT_GT(blocks, 10);
    EXPECT_GT(written, 20);
    const auto moves = sim_->DmaTransfers(seq);
    std::set<std::uint32_t> pids;
    int busy = 0;
    // Every logged transfer must have completed. Busy outcomes are also counted, so a failure
    // reports how many overlapped.
    for (const auto& m : moves) {
        pids.insert(m.pid);
        busy += m.outcome == cardsim::DmaOutcome::kBusy ? 1 : 0;
        EXPECT_EQ(m.outcome, cardsim::DmaOutcome::kCompleted);
    }
    EXPECT_EQ(busy, 0);
    // Two pids show that transfers from both processes are in the log.
    EXPECT_EQ(pids.size(), 2u);
    Finish(*helper);
}

// Layouts this card family never selects, built all the same: the raw layout
// both ways and the resampled mode against the resampler.
TEST_F(StreamsOnCard, RawAndResampledAudioLayouts) {
    ASSERT_NO_FATAL_FAILURE(OpenManual());
    QuietCard& c = *card_;
    const auto block = Block(7);
    const auto* pairs = reinterpret_cast<const std::uint32_t*>(block.data());
    std::int64_t t = FramesAhead(50);

    // Raw playback: each pair as two words, the sample in the high half.
    c.AudioOut()->m_stBuffer.uiRawAudio = 1;
    std::uint32_t n = WriteNo(fpga::kAudioPlayback);
    ASSERT_EQ(c.AudioOut()->WriteOneFrameToBuffer(t += kFrame, block.data(), 0), 1);
    // The raw layout takes two card words per input word, 3840 words for 1920.
    auto bytes = CardBytes(4096 * n + kAudioPlaybackBase, 3840 * 4);
    const auto* raw = reinterpret_cast<const std::uint32_t*>(bytes.data());
    for (std::uint32_t i = 0; i < 1920; ++i) {
        // Word 2i holds the input's low half shifted up, and word 2i + 1 holds its high half with
        // 2 in the low bits. For example, 0x00070015 becomes 0x00150000 and 0x00070002.
        ASSERT_EQ(raw[2 * i], pairs[i] << 16) << i;
        ASSERT_EQ(raw[2 * i + 1], (pairs[i] & 0xFFFF0000u) | 2u) << i;
    }
    // Clearing the field returns playback to the normal layout for the later writes.
    c.AudioOut()->m_stBuffer.uiRawAudio = 0;

    // Raw capture: the card's raw words give the pairs back.
    StepToNs(fpga_->FrameStartNs(fpga_->NextFrame() + 9));
    c.AudioIn()->m_stBuffer.uiRawAudio = 1;
    std::uint32_t r = ReadNo(fpga::kAudioCapture);
    // The raw words are put into capture buffer r in place of the simulated input, so the raw read
    // must give the original block back.
    ASSERT_TRUE(sim_->WriteMemory((4096 * r + kAudioCaptureBase) * 4, raw, 3840 * 4));
    std::vector<std::uint8_t> got(kAudioBlockBytes);
    std::int64_t when = 0;
    ASSERT_EQ(c.AudioIn()->ReadOneFrameFromBuffer(&when, got.data(), 0), 1);
    EXPECT_EQ(got, block);
    c.AudioIn()->m_stBuffer.uiRawAudio = 0;

    // Resampled capture: buffer k of the cycle is resampled from k x 2109.375
    // card pairs on, 2110 of them for k = 2, 5, 7, else 2109, into 1920.
    std::vector<std::uint32_t> ramp(4096);
    for (int read = 0; read < 7; ++read) {
        r = ReadNo(fpga::kAudioCapture);
        for (std::uint32_t i = 0; i < ramp.size(); ++i) {
            // Each buffer's ramp differs by r: the low half is (i + 50r) & 0x3FFF and the high
            // half 0x8000 − i.
            ramp[i] = ((i + 50 * r) & 0x3FFF) | (0x8000u - i) << 16;
        }
        ASSERT_TRUE(sim_->WriteMemory((4096 * r + kAudioCaptureBase) * 4, ramp.data(), 16384));
        // Here the buffer number r serves as the place k in the cycle.
        const int count = (r == 2 || r == 5 || r == 7) ? 2110 : 2109;
        // The start position is the fractional part of r × 2109.375; for r = 3, 6328.125 gives
        // 0.125.
        float pos = static_cast<float>(r * 2109.375 - std::floor(r * 2109.375));
        // The expected output starts from the stream's stored previous samples, as the stream's
        // own resampling does.
        std::int16_t left = c.AudioIn()->m_nPrevLeft, right = c.AudioIn()->m_nPrevRight;
        std::vector<std::uint32_t> expected(4096, 0);
        int out = 0;
        // 52734.375 / 48000 = 1.0986328125, and 1920 × that = 2109.375, so 2109 or 2110 card pairs
        // give exactly 1920 output pairs.
        ASSERT_EQ(ResampleAudioLinear(ramp.data(), 52734.375f, count, expected.data(), 48000.0f,
                                      &out, &pos, &left, &right),
                  1);
        ASSERT_EQ(out, 1920);
        // Filling the stream's resample buffer with 0xEE makes any part the read fails to
        // overwrite show in the compare.
        std::memset(c.AudioIn()->m_pResampleBuffer, 0xEE, kStreamAudioBufferBytes);
        // The third argument 1 selects the resampled mode.
        ASSERT_EQ(c.AudioIn()->ReadOneFrameFromBuffer(&when, got.data(), 1), 1) << "read " << read;
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), kAudioBlockBytes), 0) << "buffer " << r;
        // m_nPrevLeft becomes the low half of the last card pair used.
        EXPECT_EQ(c.AudioIn()->m_nPrevLeft, static_cast<std::int16_t>(ramp[count - 1] & 0xFFFF));
    }

    // Resampled playback: the block's place in the 8-block cycle goes to the
    // card; place 0 starts the resampler afresh.
    const std::int64_t cycle = 8 * kFrame;
    // t is moved to two cycles on, minus half a frame, so the audio stamp t + 200000 lands on a
    // cycle start. For example, t = 5000000 gives 3 × 3200000 − 200000 = 9400000, stamped at
    // 9600000.
    t = (t / cycle + 2) * cycle - 200000; // stamped on a cycle start
    for (int k = 0; k < 2; ++k, t += kFrame) {
        if (k == 0) {
            // A nonzero position before place 0 shows the write discards it and starts from 0.
            c.AudioOut()->m_fResamplePos = 0.25f;
        }
        float pos = k == 0 ? 0.0f : c.AudioOut()->m_fResamplePos;
        std::int16_t left = c.AudioOut()->m_nPrevLeft, right = c.AudioOut()->m_nPrevRight;
        std::vector<std::uint32_t> expected(4096, 0);
        int out = 0;
        ASSERT_EQ(ResampleAudioLinear(pairs, 48000.0f, 1920, expected.data(), 52734.375f, &out,
                                      &pos, &left, &right),
                  1);
        n = WriteNo(fpga::kAudioPlayback);
        ASSERT_EQ(c.AudioOut()->WriteOneFrameToBuffer(t, block.data(), 1), 1);
        // Register 0xEC receives the block's place in the cycle.
        EXPECT_EQ(sim_->FpgaRegister(0xEC), static_cast<std::uint32_t>(k));
        bytes = CardBytes(4096 * n + kAudioPlaybackBase, out * 4);
        EXPECT_EQ(std::memcmp(bytes.data(), expected.data(), out * 4), 0) << "block " << k;
        // The stream keeps the resampler's end position for the next block.
        EXPECT_EQ(c.AudioOut()->m_fResamplePos, pos);
    }
}

TEST_F(StreamsOnCard, WithoutACardTransfersReturnAtOnceAndRepeatsAreNoFault) {
    card_ = std::make_unique<QuietCard>();
    // With 0x8000 added to the argument the open still succeeds, and no transfer reaches the
    // simulator, as the check at the end shows.
    ASSERT_EQ(card_->Open(0x8000 | 1), 1);
    QuietCard& c = *card_;
    const auto picture = Picture(6);
    const auto block = Block(6);
    std::vector<std::uint8_t> in(kStreamPictureBytes);
    std::vector<std::uint8_t> blockIn(kAudioBlockBytes);
    const std::uint64_t seq = sim_->LastDmaSeq();
    // All calls run inside Within, so one that blocked would end the program.
    Within(10, [&] {
        for (int i = 1; i <= 5; ++i) {
            // Times of 1 to 5 frames rise, so none is stale, and each call returns 1.
            EXPECT_EQ(c.VideoOut()->WriteOneFrameToBuffer(i * kFrame, picture.data()), 1);
            EXPECT_EQ(c.AudioOut()->WriteOneFrameToBuffer(i * kFrame, block.data(), 0), 1);
            std::int64_t t = 0;
            EXPECT_EQ(c.VideoIn()->ReadOneFrameFromBuffer(&t, in.data()), 1);
            EXPECT_EQ(c.AudioIn()->ReadOneFrameFromBuffer(&t, blockIn.data(), 0), 1);
        }
        return 0;
    });
    // No transfer was logged during all twenty calls.
    EXPECT_EQ(sim_->LastDmaSeq(), seq);
    // The repeated buffer numbers of these calls are not logged as sequence errors.
    EXPECT_EQ(LogCount("uiPlaybackBufferWriteNo Err"), 0u);
}

} // namespace
