// The FPGA and the board support against the simulated card, through the
// real PCI bridge and driver: what the SDK's register map and protocols make
// the card do, in one process and in two.
#include "hardware/base/GlobalVars.h"
#include "hardware/board/BoardSupport.h"
#include "hardware/fpga/Fpga.h"
#include "hardware/pci/PciBridge.h"

#include "CardSimTest.h"
#include "FpgaTestSupport.h"

#include "cardsim/control.h"
#include "cardsim/driver_abi.h"
#include "cardsim/fpga_control.h"

#include "hardware/base/LogFile.h"
#include "os/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>
#include <vector>

namespace {

using cardsim::FpgaControl;
using cardsimtest::Child;
using cardsimtest::SimulatedCards;
using cardsimtest::TempDir;

// Nanoseconds per millisecond. With the manual clock, simulated time moves only by the nanosecond
// steps given to StepNs.
constexpr std::uint64_t kMs = 1'000'000;
// One frame lasts 40 ms, or 40,000,000 ns. In the SDK's 100-ns units that is the 400000 the
// capture test expects between consecutive buffer times.
constexpr std::uint64_t kFrameNs = 40 * kMs;
// Bytes moved per video buffer. ReadCaptured and the playback test divide it by 4 to step through
// ring slots, which are counted in words.
constexpr std::uint32_t kPictureBytes = 829440;
constexpr std::uint32_t kAudioBytes = 16384;
// Ring bases in card memory, in words, and the channel stride in bytes.
constexpr std::uint32_t kVideoCaptureBase = 414720;
constexpr std::uint32_t kVideoPlaybackBase = 2073600;
constexpr std::uint32_t kAudioCaptureBase = 3732480;
// Channel 1's rings sit 16u << 20 = 16,777,216 bytes above channel 0's. A buffer's byte address is
// ch * kChannelBytes + (base + n * words) * 4.
constexpr std::uint32_t kChannelBytes = 16u << 20;

// The two ways to the FPGA's registers: BAR-space requests (the driver maps
// no BAR 3) and loads and stores in the mapped register window.
enum class RegisterPath { kRequests, kMappedWindow };

// Lets gtest print the parameter by name in failure messages instead of as raw bytes.
void PrintTo(RegisterPath path, std::ostream* out) {
    *out << (path == RegisterPath::kRequests ? "requests" : "mapped window");
}

// Every TEST_P below runs once per register path, as instantiated after the tests. Each test
// builds the whole stack through Open, and TearDown takes it down.
class FpgaCardTest : public ::testing::TestWithParam<RegisterPath> {
protected:
    // Close checks bridge_ and resets each pointer, so it is harmless after a failed Open, after
    // an explicit Close in a test, or when nothing was opened.
    void TearDown() override { Close(); }

    bool Mapped() const { return GetParam() == RegisterPath::kMappedWindow; }

    // `text` is empty or one card line.
    void Open(const std::string& text = "") {
        std::string line = text;
        if (Mapped()) {
            // With no card line given, the mapped option is added to a bare "card =". For example,
            // "card = id=0x7A20 fpga=0x050103" becomes the same line followed by " mapped=1".
            line = (line.empty() ? "card =" : line) + " mapped=1";
        }
        cards_ = std::make_unique<SimulatedCards>(line);
        control_ = cards_->Attach(0);
        ASSERT_NE(control_, nullptr);
        // From here on, card time advances only through StepNs, so frame boundaries, interrupts
        // and ring levels are set by the test alone.
        control_->SetManualClock(true);
        fpgaControl_ = std::make_unique<FpgaControl>(*control_);

        // The unique card name keys the global variables and their mutexes. The two-process test
        // sends this name to the child so that it opens the same card under the same name.
        name_ = cardsimtest::UniqueName("FpgaCard");
        globals_ = std::make_unique<CGlobalVars>(0);
        globals_->m_strCardName = name_;
        ASSERT_EQ(globals_->CreateMutexes(), 1);
        bridge_ = std::make_unique<CVx7000castPciBridge>();
        int count = 0;
        ASSERT_EQ(bridge_->GetTotalCardNumber(&count), 1);
        ASSERT_EQ(bridge_->SelectCard(0), 1);
        ASSERT_EQ(bridge_->Open(), 1);
        fpga_ = std::make_unique<CVx7000castFpga>(bridge_.get(), globals_.get());
        std::uint32_t c[4];
        // The four register bases are looked up from the selected card's vendor and device ids and
        // handed straight back to the FPGA object before any register access.
        fpga_->GetRegisterBases(static_cast<std::uint32_t>(bridge_->m_iSelectedVendorId),
                                static_cast<std::uint32_t>(bridge_->m_iSelectedDeviceId), &c[0],
                                &c[1], &c[2], &c[3]);
        fpga_->SetRegisterBases(c[0], c[1], c[2], c[3]);
        void* window = nullptr;
        // MapBar must succeed on both paths. Only the mapped path yields a window; the
        // identification test checks that the window is non-null exactly when Mapped() is true.
        ASSERT_EQ(bridge_->MapBar(3, &window), 1);
        fpga_->m_puiWindow = static_cast<volatile std::uint32_t*>(window);
        board_ = std::make_unique<CVx7000castBoardSupport>(
            0, bridge_.get(), fpga_.get(), nullptr, globals_.get(), nullptr, nullptr, nullptr);
        board_->SetCardName(name_.c_str());
        // Both DMA channels are enabled, opened and registered before any test calls Dma on either
        // channel.
        for (int ch : {0, 1}) {
            ASSERT_EQ(bridge_->EnableDmaInterrupt(ch), 1);
            ASSERT_EQ(bridge_->OpenDmaChannel(ch), 1);
            ASSERT_EQ(bridge_->RegisterDmaInterrupt(ch), 1);
        }
    }

    // Takes the stack down in reverse order of Open: the board and FPGA objects before the bridge
    // they use, the DMA channels before the bridge closes, and the simulated card last.
    void Close() {
        board_.reset();
        fpga_.reset();
        if (bridge_) {
            bridge_->CloseDmaChannel(0);
            bridge_->CloseDmaChannel(1);
            bridge_->Close();
            bridge_.reset();
        }
        globals_.reset();
        fpgaControl_.reset();
        control_.reset();
        cards_.reset();
    }

    // A target earlier than the current time fails the assertion instead of wrapping the unsigned
    // difference into a huge step.
    void StepTo(std::uint64_t ns) {
        std::uint64_t now = control_->NowNs();
        ASSERT_GE(ns, now);
        control_->StepNs(ns - now);
    }
    // Steps to the next frame start; returns that frame's index.
    std::uint64_t ToNextFrame() {
        std::uint64_t frame = fpgaControl_->NextFrame();
        StepTo(fpgaControl_->FrameStartNs(frame));
        return frame;
    }
    // A frame's start in the SDK's 100-ns units, through the card's ticks.
    std::int64_t Time(std::uint64_t frame) {
        // Dividing by 10,000 truncates to the card's 10-µs ticks; multiplying by 100 converts to
        // 100-ns units. For example, 123,456,789 ns gives 12,345 ticks, which gives 1,234,500.
        return static_cast<std::int64_t>(fpgaControl_->FrameStartNs(frame) / 10'000 * 100);
    }

    // Returns 0 when the lock is not obtained. The transfer counts as done only after its
    // completion interrupt arrives. The lock is released whether or not the transfer succeeded.
    // ReadCaptured passes direction 1 and the playback test passes 0.
    int Dma(int ch, void* buffer, std::uint32_t address, std::uint32_t bytes, int direction) {
        if (!bridge_->LockDma(ch)) {
            return 0;
        }
        int ok = bridge_->DmaTransfer(ch, buffer, address, bytes, direction);
        if (ok) {
            ok = bridge_->WaitDmaInterrupt(ch);
        }
        bridge_->UnlockDma(ch);
        return ok;
    }

    // Reads one captured buffer as the engine does: hold, wait for held,
    // index, time, copy, advance, release. False when the ring is empty.
    bool ReadCaptured(bool video, int ch, std::int64_t* time, std::vector<std::uint8_t>* data) {
        CVx7000castBoardSupport& b = *board_;
        // Checking for empty first keeps the loop in the tests from holding a ring that has
        // nothing to read.
        if (video ? b.IsVideoCaptureEmpty(ch) : b.IsAudioCaptureEmpty(ch)) {
            return false;
        }
        EXPECT_EQ(video ? b.HoldVideoCapture(ch) : b.HoldAudioCapture(ch), 1);
        // The hold is requested and then polled until the card reports it held. More than 100000
        // polls fails the test without ending the wait.
        for (int polls = 0; !(video ? b.IsVideoCaptureHeld(ch) : b.IsAudioCaptureHeld(ch));
             ++polls) {
            EXPECT_LT(polls, 100000);
            os::Sleep(0);
        }
        // n starts non-zero, so a call that left it unset would not pass as buffer 0.
        std::uint32_t n = 9;
        EXPECT_EQ(video ? b.GetVideoCaptureReadBuffer(&n, ch) : b.GetAudioCaptureReadBuffer(&n, ch),
                  1);
        EXPECT_EQ(video ? b.GetVideoCaptureBufferTime(n, time, ch)
                        : b.GetAudioCaptureBufferTime(n, time, ch),
                  1);
        std::uint32_t bytes = video ? kPictureBytes : kAudioBytes;
        std::uint32_t words = video ? kPictureBytes / 4 : kAudioBytes / 4;
        std::uint32_t base = video ? kVideoCaptureBase : kAudioCaptureBase;
        data->resize(bytes);
        // For example, channel 1, video, n = 2 gives 16,777,216 + (414720 + 2 * 207360) * 4 =
        // 20,094,976.
        EXPECT_EQ(Dma(ch, data->data(), ch * kChannelBytes + (base + n * words) * 4, bytes, 1), 1);
        // The read position advances before the hold is released, matching the order the engine
        // uses.
        EXPECT_EQ(video ? b.AdvanceVideoCaptureRead(ch) : b.AdvanceAudioCaptureRead(ch), 1);
        EXPECT_EQ(video ? b.ReleaseVideoCapture(ch) : b.ReleaseAudioCapture(ch), 1);
        return true;
    }

    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    std::unique_ptr<SimulatedCards> cards_;
    std::unique_ptr<cardsim::Card> control_;
    std::unique_ptr<FpgaControl> fpgaControl_;
    std::string name_;
    std::unique_ptr<CGlobalVars> globals_;
    std::unique_ptr<CVx7000castPciBridge> bridge_;
    std::unique_ptr<CVx7000castFpga> fpga_;
    std::unique_ptr<CVx7000castBoardSupport> board_;
};

TEST_P(FpgaCardTest, IdentificationReferenceStatusTestRegistersAndMcu) {
    struct Case {
        const char* config;
        std::uint32_t cardId, version;
    } cases[] = {{"card = id=0x7A20 fpga=0x050103", 0x7A20, 0x050103},
                 {"card = id=0x7A00 fpga=0x050104", 0x7A00, 0x050104}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        Open(c.config);
        // The window pointer is set exactly on the mapped path.
        EXPECT_EQ(fpga_->m_puiWindow != nullptr, Mapped());
        std::uint32_t v = 0;
        EXPECT_EQ(fpga_->GetCardId(&v), 1);
        EXPECT_EQ(v, c.cardId);
        EXPECT_EQ(fpga_->GetFpgaVersion(&v), 1);
        EXPECT_EQ(v, c.version);
        for (bool locked : {true, false}) {
            fpgaControl_->SetReference(locked);
            // Status starts at 7, so an output left unwritten cannot pass as locked (1) or
            // unlocked (0).
            std::uint32_t status = 7;
            EXPECT_EQ(fpga_->GetReferenceStatus(&status), 1);
            EXPECT_EQ(status, locked ? 1u : 0u);
        }
        Close();
    }

    Open();
    EXPECT_EQ(fpga_->TestRegisters(), 1);
    std::uint32_t v = 0;
    EXPECT_EQ(fpga_->GetFpgaRegTest0(&v), 1);
    EXPECT_EQ(v, 0xAA55AA55u); // the last pattern stays

    const std::uint32_t value = 0x1234ABCD;
    // Only the low byte, 0xCD, of 0x1234ABCD reaches the MCU register and comes back on read.
    EXPECT_EQ(fpga_->WriteMcuRegister(7, &value), 1);
    EXPECT_EQ(fpgaControl_->McuRegister(7), 0xCD);
    EXPECT_EQ(fpga_->ReadMcuRegister(7, &v), 1);
    EXPECT_EQ(v, 0xCDu);
    fpgaControl_->SetMcuSilent(true);
    // When the MCU does not answer, the read reports failure with 0.
    EXPECT_EQ(fpga_->ReadMcuRegister(7, &v), 0);

    // The window registers reach the card's window on the strobe.
    EXPECT_EQ(fpga_->WriteWindowRegisters(), 1);
    EXPECT_EQ(fpgaControl_->LoadedWindow(), (std::array<std::uint32_t, 4>{0, 720, 0, 288}));

    // The field bit changes every 20 ms.
    ToNextFrame();
    // Bit 0 of the frame status is the field bit. Two 20-ms steps apart it must differ; 40 ms
    // apart, one whole frame, it must match again.
    std::uint32_t first = 0, second = 0, third = 0;
    board_->GetFrameStatus(&first);
    control_->StepNs(20 * kMs);
    board_->GetFrameStatus(&second);
    control_->StepNs(20 * kMs);
    board_->GetFrameStatus(&third);
    EXPECT_NE(first & 1, second & 1);
    EXPECT_EQ(first & 1, third & 1);
}

TEST_P(FpgaCardTest, CaptureOfFiveFramesGivesTimesRisingIn40MsSteps) {
    Open();
    for (int ch : {0, 1}) {
        SCOPED_TRACE(ch);
        // Streaming starts with the frame after the current one. The test-pattern counters are
        // expected to run from that index.
        std::uint64_t first = ToNextFrame() + 1;
        ASSERT_EQ(board_->StartVideoStream(ch), 1);
        ASSERT_EQ(board_->StartAudioStream(ch), 1);
        for (int i = 0; i < 5; ++i) {
            // Five frame steps yield exactly five filled video buffers, checked before any buffer
            // is read.
            control_->StepNs(kFrameNs);
        }
        ASSERT_EQ(board_->StopVideoStream(ch), 1);
        ASSERT_EQ(board_->StopAudioStream(ch), 1);

        std::uint32_t filled = 0;
        EXPECT_EQ(board_->GetVideoCaptureFilledCount(&filled, ch), 1);
        EXPECT_EQ(filled, 5u);
        std::vector<std::int64_t> times;
        std::int64_t t = 0;
        std::vector<std::uint8_t> data;
        while (ReadCaptured(true, ch, &t, &data)) {
            std::uint32_t counter = 0;
            ASSERT_TRUE(cardsim::ReadTestPatternCounter(data.data(), &counter));
            // Each picture's embedded counter is its frame index, so a skipped or repeated buffer
            // shows as a counter mismatch.
            EXPECT_EQ(counter, first + times.size());
            times.push_back(t);
        }
        ASSERT_EQ(times.size(), 5u);
        // The first buffer's time must equal the start of the first captured frame as computed by
        // Time.
        EXPECT_EQ(times[0], Time(first));
        for (std::size_t i = 1; i < times.size(); ++i) {
            EXPECT_EQ(times[i] - times[i - 1], 400000); // 40 ms in 100-ns units
        }

        std::vector<std::int64_t> audioTimes;
        while (ReadCaptured(false, ch, &t, &data)) {
            const auto* words = reinterpret_cast<const std::uint32_t*>(data.data());
            // Samples every 101st word of the first 1920 (n = 0, 101, …, 1919), twenty words per
            // buffer, against the expected tone.
            for (std::uint32_t n = 0; n < 1920; n += 101) {
                ASSERT_EQ(words[n], cardsim::ToneWord(n));
            }
            audioTimes.push_back(t);
        }
        ASSERT_EQ(audioTimes.size(), 5u);
        for (std::size_t i = 1; i < audioTimes.size(); ++i) {
            EXPECT_EQ(audioTimes[i] - audioTimes[i - 1], 400000);
        }
        // Reading until ReadCaptured returns false must leave the video ring empty.
        EXPECT_EQ(board_->IsVideoCaptureEmpty(ch), 1);
    }
}

TEST_P(FpgaCardTest, EightPlaybackWritesFillTheRingWhichDrainsAtFrameRate) {
    Open();
    for (int ch : {0, 1}) {
        SCOPED_TRACE(ch);
        // Pictures are scheduled from three frames ahead, leaving room for all eight writes before
        // the first one is due.
        std::uint64_t k0 = ToNextFrame() + 3;
        std::vector<std::uint8_t> picture(kPictureBytes);
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(board_->IsVideoPlaybackFull(ch), 0);
            std::uint32_t n = 9;
            ASSERT_EQ(board_->GetVideoPlaybackWriteBuffer(&n, ch), 1);
            ASSERT_EQ(board_->SetVideoPlaybackFrameTime(Time(k0 + i), ch), 1);
            cardsim::DrawTestPattern(picture.data(),
                                     500 + static_cast<std::uint32_t>(ch * 100 + i));
            ASSERT_EQ(Dma(ch, picture.data(),
                          ch * kChannelBytes + (kVideoPlaybackBase + n * kPictureBytes / 4) * 4,
                          kPictureBytes, 0),
                      1);
            ASSERT_EQ(board_->AdvanceVideoPlaybackWrite(ch), 1);
        }
        // Eight writes with none played fill the ring, so the free count drops to 0.
        EXPECT_EQ(board_->IsVideoPlaybackFull(ch), 1);
        std::uint32_t free = 9;
        EXPECT_EQ(board_->GetVideoPlaybackFreeCount(&free, ch), 1);
        EXPECT_EQ(free, 0u);

        // On channel 1 this is the sequence number of the last picture played on channel 0. It is
        // passed to PlayedPictures below so that channel 1's eight pictures are the ones checked.
        std::uint64_t seen = ch == 0 ? 0 : fpgaControl_->PlayedPictures(0).back().seq;
        // After ToNextFrame the clock is at frame k0 - 3. Two steps reach k0 - 1, so no picture is
        // due yet.
        control_->StepNs(2 * kFrameNs); // up to frame k0 - 1: nothing due
        for (std::uint32_t i = 1; i <= 8; ++i) {
            control_->StepNs(kFrameNs);
            EXPECT_EQ(board_->GetVideoPlaybackFreeCount(&free, ch), 1);
            // Each further frame plays one picture and frees one slot. After step i the clock is
            // at the start of frame k0 + i - 1.
            EXPECT_EQ(free, i);
            std::int64_t now = 0;
            EXPECT_EQ(board_->GetVideoCaptureTime(&now, ch), 1);
            EXPECT_EQ(now, Time(k0 + i - 1));
        }
        EXPECT_EQ(board_->IsVideoPlaybackEmpty(ch), 1);

        auto played = fpgaControl_->PlayedPictures(ch, seen);
        ASSERT_EQ(played.size(), 8u);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(played[i].timeNs, fpgaControl_->FrameStartNs(k0 + i));
            std::uint32_t counter = 0;
            ASSERT_TRUE(cardsim::ReadTestPatternCounter(played[i].picture.data(), &counter));
            EXPECT_EQ(counter, 500u + ch * 100 + i);
        }
    }
}

TEST_P(FpgaCardTest, PlaybackResetHandshakeCompletesAndIsBounded) {
    Open();
    for (int ch : {0, 1}) {
        for (int i = 0; i < 3; ++i) {
            // A far-future frame time keeps these three advances from playing before the reset.
            // The three advances leave 5 of 8 slots free.
            board_->SetAudioPlaybackFrameTime(Time(1000000), ch);
            board_->AdvanceAudioPlaybackWrite(ch);
            board_->AdvanceVideoPlaybackWrite(ch);
        }
        std::uint32_t free = 0;
        board_->GetVideoPlaybackFreeCount(&free, ch);
        EXPECT_EQ(free, 5u);
        EXPECT_EQ(board_->ResetVideoPlayback(ch), 1);
        EXPECT_EQ(board_->ResetAudioPlayback(ch), 1);
        board_->GetVideoPlaybackFreeCount(&free, ch);
        EXPECT_EQ(free, 8u);
        board_->GetAudioPlaybackFreeCount(&free, ch);
        EXPECT_EQ(free, 8u);
    }
    // A card that never acknowledges: the handshake ends within its bound.
    fpgatest::LogCapture log;
    // The card stops acknowledging resets. The handshake then gives up with 0 and logs "not
    // acknowledged", and must do so within 5 s of real time.
    fpgaControl_->SetResetUnanswered(true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(board_->ResetVideoPlayback(0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(log.Contains("not acknowledged"));
}

TEST_P(FpgaCardTest, AcknowledgeClearsAPendingInterrupt) {
    using cardsim::drv::kIrqLocal1;
    Open();
    ToNextFrame();
    ASSERT_EQ(board_->EnableCardInterrupt(), 1);
    ASSERT_EQ(board_->RegisterCardInterrupt(), 1);
    // One frame step raises the frame interrupt. WaitCardInterrupt returns 1 for it and leaves
    // nothing pending.
    control_->StepNs(kFrameNs);
    EXPECT_TRUE(fpgaControl_->InterruptPending());
    EXPECT_EQ(board_->WaitCardInterrupt(), 1);
    EXPECT_FALSE(fpgaControl_->InterruptPending());

    // No frame, no interrupt: about a second, then 0, the interrupt still enabled.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(board_->WaitCardInterrupt(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_NE(control_->InterruptEnables() & kIrqLocal1, 0u);

    // The card event: its first wait registers it and arms the line again
    // (masked by the delivery of this frame's interrupt); the next frame ends it.
    control_->StepNs(kFrameNs);
    ASSERT_TRUE(
        cardsimtest::WaitFor([&] { return (control_->InterruptEnables() & kIrqLocal1) == 0; }));
    fpga_->AcknowledgeCardInterrupt();
    int result = -1;
    std::thread waiter([&] { result = board_->WaitCardEvent(); });
    EXPECT_TRUE(
        cardsimtest::WaitFor([&] { return (control_->InterruptEnables() & kIrqLocal1) != 0; }));
    control_->StepNs(kFrameNs);
    waiter.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(board_->m_bEventRegistered, 1);
    EXPECT_FALSE(fpgaControl_->InterruptPending());
}

TEST_P(FpgaCardTest, StableReadAcrossALowWordWrapReturnsMatchingHalves) {
    Open();
    std::uint64_t ticks = control_->NowNs() / 10'000;
    // The offset places the 32-bit low tick word 300 ticks before it wraps. 600 one-tick steps of
    // 10,000 ns then carry the clock 300 ticks past the wrap.
    fpgaControl_->SetTickOffset(0xFFFFFFFFull - 300 - ticks); // the wrap is 300 ticks away
    const std::uint64_t start = 0xFFFFFFFFull - 300;
    // One tick after every read of the reader, so that reads meet the clock
    // moving all the way across the wrap.
    std::atomic<int> reads{0};
    std::atomic<bool> done{false}, failed{false};
    std::thread stepper([&] {
        // Step i waits until the reader has finished more than i reads, so at least one read falls
        // between any two steps. The loop stops early once the reader has failed.
        for (int i = 0; i < 600 && !failed; ++i) {
            while (reads.load() <= i && !failed) {
                std::this_thread::yield();
            }
            control_->StepNs(10'000);
        }
        done = true;
    });
    std::uint64_t last = start;
    while (!done) {
        std::int64_t t = 0;
        int result = fpga_->GetVideoCaptureTime(&t, 0);
        std::uint64_t value = static_cast<std::uint64_t>(t) / 100;
        // A failed read, a value that goes backward, or a value beyond the last step means the two
        // halves of the time were read from different sides of the wrap.
        if (result != 1 || value < last || value > start + 600) {
            ADD_FAILURE() << std::hex << "read " << value << " after " << last;
            failed = true;
            break;
        }
        last = value;
        ++reads;
    }
    stepper.join();
    std::int64_t t = 0;
    EXPECT_EQ(fpga_->GetVideoCaptureTime(&t, 0), 1);
    // start + 600 is 0xFFFFFFFF + 300, which is 2^32 + 299: the high word is 1 and the low word is
    // 299.
    EXPECT_EQ(static_cast<std::uint64_t>(t) / 100, start + 600); // past the wrap: high word 1
    EXPECT_GE(reads.load(), 600);
}

TEST_P(FpgaCardTest, TwoProcessesSettingDifferentBitsOfCtrl0LoseNone) {
    Open();
    // The child process opens the same card through its own bridge, globals and FPGA object. Its
    // "ok" answer confirms the open succeeded before toggling starts.
    Child child(FPGA_CHILD, {});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.Send("open " + name_));
    ASSERT_EQ(child.ReadLine(), "ok");

    // The child flips bit 10 while this process flips bit 11 of the same register. A lost update
    // would show as a mismatch on either side.
    ASSERT_TRUE(child.Send("toggle 10 10000"));
    int mismatches = 0;
    for (int i = 0; i < 10000; ++i) {
        std::uint32_t want = static_cast<std::uint32_t>(i & 1);
        fpga_->WriteBit(fpga_->m_uiCtrl0, 11, want);
        std::uint32_t got = 0;
        fpga_->ReadBit(fpga_->m_uiCtrl0, 11, &got);
        mismatches += got != want ? 1 : 0;
    }
    fpga_->WriteBit(fpga_->m_uiCtrl0, 11, 1);
    EXPECT_EQ(child.ReadLine(120000), "done 0");
    EXPECT_EQ(mismatches, 0);
    // Both processes end by writing 1 to their own bit, so register 16 must hold both bits 10 and
    // 11 set.
    EXPECT_EQ(control_->FpgaRegister(16) & (3u << 10), 3u << 10);

    // The card clock read in both processes across a low-word wrap: the
    // latch of one never tears the value of the other.
    control_->SetManualClock(false);
    std::uint64_t ticks = control_->NowNs() / 10'000;
    // The wrap comes within 5000 ticks of 10 µs each, about 50 ms. A torn read shows as a step
    // back or as a forward jump of more than 2^31 ticks.
    fpgaControl_->SetTickOffset(0xFFFFFFFFull - ticks - 5000); // wraps in about 50 ms
    ASSERT_TRUE(child.Send("clock 3000"));
    std::uint64_t last = 0;
    int back = 0, jumps = 0;
    for (int i = 0; i < 3000; ++i) {
        std::uint64_t t = 0;
        ASSERT_EQ(fpga_->GetCardTime(&t), 1);
        back += (i > 0 && t < last) ? 1 : 0;
        jumps += (i > 0 && t > last + (1ull << 31)) ? 1 : 0;
        last = t;
    }
    EXPECT_EQ(child.ReadLine(120000), "done 0 0");
    EXPECT_EQ(back, 0);
    EXPECT_EQ(jumps, 0);
    ASSERT_TRUE(child.Send("exit"));
    EXPECT_EQ(child.Wait(), 0);
}

// The names "Requests" and "MappedWindow" become the suffixes of the parameterised test names.
INSTANTIATE_TEST_SUITE_P(BothPaths, FpgaCardTest,
                         ::testing::Values(RegisterPath::kRequests, RegisterPath::kMappedWindow),
                         [](const ::testing::TestParamInfo<RegisterPath>& info) {
                             return info.param == RegisterPath::kRequests ? "Requests"
                                                                          : "MappedWindow";
                         });

TEST(FpgaNoCardTest, NoCardModeNeverHangs) {
    auto globals = fpgatest::MakeGlobals();
    CVx7000castPciBridge bridge; // never opened: there is no card
    CVx7000castFpga fpga(&bridge, globals.get());
    CVx7000castBoardSupport board(0, &bridge, &fpga, nullptr, globals.get(), nullptr, nullptr,
                                  nullptr);
    // In simulation mode, calls that would touch the card return fixed answers. None of them may
    // block, including the interrupt and event waits.
    ASSERT_EQ(board.SetSimulationMode(), 1);
    auto start = std::chrono::steady_clock::now();
    std::uint32_t v = 7;
    std::int64_t t = 7;
    std::uint64_t ticks = 0;
    EXPECT_EQ(board.ResetVideoPlayback(0), 1);
    EXPECT_EQ(board.ResetAudioPlayback(1), 1);
    EXPECT_EQ(board.IsVideoCaptureHeld(0), 1);
    EXPECT_EQ(board.IsAudioCaptureHeld(1), 1);
    EXPECT_EQ(board.GetVideoCaptureTime(&t, 0), 1);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(board.GetVideoCaptureBufferTime(3, &t, 1), 1);
    EXPECT_EQ(board.GetCardTime(&ticks), 1);
    EXPECT_GT(ticks, 0u);
    EXPECT_EQ(board.GetCardTimeLow(&v), 1);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(board.WaitCardInterrupt(), 1);
    EXPECT_EQ(board.WaitCardEvent(), 1);
    EXPECT_EQ(fpga.ReadMcuRegister(1, &v), 1);
    EXPECT_EQ(fpga.WriteMcuRegister(1, &v), 1);
    // The register test and the bit wait still report 0 here, while the other calls report 1.
    EXPECT_EQ(fpga.TestRegisters(), 0);
    EXPECT_EQ(fpga.WaitBit(20, 0, 1, 1000), 0);
    EXPECT_EQ(fpga.PulseControl0Bit14(), 1);
    EXPECT_EQ(fpga.GetCardId(&v), 1);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(fpga.RouteVideoInput(0, 2), 1); // the rows of other cards
    EXPECT_EQ(fpga.GetReferenceStatus(&v), 1);
    EXPECT_EQ(v, 0u);
    // A generous bound on the real clock: it catches a wait that never ends, not a slow host.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

} // namespace
