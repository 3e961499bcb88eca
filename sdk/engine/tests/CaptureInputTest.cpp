// The captured-stream input on one simulated card: the capture threads'
// direct path and delay line, the captured sound's meters, and the delay and
// buffer-number settings.
#include "sdk_testing/CardFixture.h"

#include "api/Vx7000castSdkCard.h"
#include "engine/FrameQueuePeek.h"
#include "engine/Vx7000castMainFunc.h"

#include "cardsim/fpga_control.h"
#include "os/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

// Failure guards only: under the thread checker on a loaded machine the
// card's threads can fall far behind the card clock.
constexpr int kGuardMs = 60000;

class CaptureInput : public sdktest::CardFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CardFixture::SetUp());
        if (manualClock_) {
            sim_->SetManualClock(true);
        }
        ASSERT_EQ(card_.CreateCardObjects(1), 1);
        e_ = card_.m_pCardMainFunc.get();
        // The video output thread takes captured pictures too, from the
        // device pair when the source is a device: so it is, and every
        // picture the capture thread hands over is the test's to read.
        os::EnterCriticalSection(&e_->m_csSettings);
        e_->m_nVideoSource = -1;
        os::LeaveCriticalSection(&e_->m_csSettings);
    }
    void TearDown() override {
        if (manualClock_ && sim_ != nullptr) {
            // The threads the close ends may wait on the card: its clock moves meanwhile.
            auto closed = std::async(std::launch::async, [this] { return card_.Close(); });
            while (closed.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
                sim_->StepNs(kBlockNs);
            }
            EXPECT_EQ(closed.get(), 1);
        } else {
            EXPECT_EQ(card_.Close(), 1);
        }
    }

    static constexpr std::uint64_t kBlockNs = 40'000'000; // an audio block, a 625-line frame

    // Waits for the next captured picture, hands its record back and gives
    // its capture time (and the test pattern's counter); -1 when none comes.
    std::int64_t NextPicture(std::uint32_t* pCounter = nullptr) {
        MediaFrame f{};
        if (!cardsimtest::WaitFor([&] { return e_->m_CapturedVideo.m_qFilled.Peek(&f, 0) != 0; },
                                  kGuardMs)) {
            return -1;
        }
        e_->m_CapturedVideo.m_qFilled.Pop();
        if (pCounter != nullptr && !cardsim::ReadTestPatternCounter(f.pBuffer, pCounter)) {
            *pCounter = 0xFFFFFFFF;
        }
        e_->m_CapturedVideo.m_qFree.Push(f);
        return f.rtTimeStamp;
    }
    void DrainPictures() {
        MediaFrame f{};
        while (e_->m_CapturedVideo.m_qFilled.Peek(&f, 0)) {
            e_->m_CapturedVideo.m_qFilled.Pop();
            e_->m_CapturedVideo.m_qFree.Push(f);
        }
    }

    bool manualClock_ = false; // the card's clock stands still from before the open
    CVx7000castSdkCard card_{0};
    CVx7000castMainFunc* e_ = nullptr;
};

// The card's clock stands still until the test moves it, a block at a time: each block the card
// captures is known by the step that captured it.
class CapturedSound : public CaptureInput {
protected:
    CapturedSound() { manualClock_ = true; }

    std::pair<std::uint32_t, std::uint32_t> Meters() {
        os::EnterCriticalSection(&e_->m_csCapturedLevels);
        const std::pair<std::uint32_t, std::uint32_t> m{e_->m_nCapturedLevelLeft,
                                                        e_->m_nCapturedLevelRight};
        os::LeaveCriticalSection(&e_->m_csCapturedLevels);
        return m;
    }
    // The captured blocks handed over so far, taken off the captured queue in the order they
    // came (the audio output thread would play them only eight frames and the delay later).
    void TakeBlocks() {
        MediaFrame f{};
        while (e_->m_CapturedAudio.m_qFilled.Peek(&f, 0)) {
            e_->m_CapturedAudio.m_qFilled.Pop();
            Block b{f.rtTimeStamp, f.nLevel, std::vector<std::uint32_t>(1920)};
            std::memcpy(b.words.data(), f.pBuffer, 1920 * 4);
            e_->m_CapturedAudio.m_qFree.Push(f);
            out_.push_back(std::move(b));
        }
    }
    // Every block the card captured so far went into the line, and the pass that took the last
    // one has ended (it may move a block out after taking one in).
    bool AllBlocksTaken(int captured) {
        os::LONG seen = 0;
        return cardsimtest::WaitFor(
                   [&] {
                       seen = Passes();
                       return QueueCount(e_->m_DelayAudio.m_qFilled) +
                                  QueueCount(e_->m_CapturedAudio.m_qFilled) +
                                  static_cast<int>(out_.size()) ==
                              captured;
                   },
                   kGuardMs) &&
               PassEnded(seen) && (TakeBlocks(), true);
    }
    // A whole pass of the audio capture thread began after `seen` was read: the pass under way
    // then has ended.
    bool PassEnded(os::LONG seen) {
        return cardsimtest::WaitFor([&] { return Passes() - seen >= 2; }, kGuardMs);
    }
    os::LONG Passes() const { return e_->m_nAudioCapturePasses.load(); }

    // Where the blocks are, for a failure's message: a block that did not enter the line is in
    // out_, with its capture time against the card's.
    std::string Where() {
        cardsim::FpgaControl fpga(*sim_);
        std::string text = "card time " + std::to_string(sim_->NowNs()) + " ns, " +
                           std::to_string(fpga.CapturedBlocks(0)) + " blocks captured, " +
                           std::to_string(QueueCount(e_->m_DelayAudio.m_qFilled)) +
                           " in the line, " + std::to_string(out_.size()) + " out";
        for (const Block& b : out_) {
            text += ", one captured at " + std::to_string(b.time) + " x 100 ns";
        }
        return text;
    }

    struct Block {
        std::int64_t time;
        std::int32_t level;
        std::vector<std::uint32_t> words;
    };
    std::vector<Block> out_;
};

} // namespace

TEST_F(CaptureInput, DelayTimeAndBufferNumberRanges) {
    struct Case {
        std::uint32_t second, frame;
        int result;
        int frames;
    };
    const Case cases[] = {{30, 0, 1, 750}, {30, 1, 0, 750}, {31, 0, 0, 750},
                          {0, 25, 0, 750}, {0, 0, 1, 0},    {2, 0, 1, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.second << ":" << c.frame);
        EXPECT_EQ(e_->CapturedStreamSetDelayTime(c.second, c.frame), c.result);
        EXPECT_EQ(e_->m_nVideoDelayFrames, c.frames);
        EXPECT_EQ(e_->m_nAudioDelayFrames, c.frames);
    }
    std::uint32_t n = 0;
    EXPECT_EQ(e_->CapturedStreamSetVideoBufferNumber(8), 1);
    EXPECT_EQ(e_->CapturedStreamSetVideoBufferNumber(9), 0);
    EXPECT_EQ(e_->CapturedStreamGetVideoBufferNumber(&n), 1);
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(e_->CapturedStreamSetAudioBufferNumber(3), 1);
    EXPECT_EQ(e_->CapturedStreamSetAudioBufferNumber(9), 0);
    EXPECT_EQ(e_->CapturedStreamGetAudioBufferNumber(&n), 1);
    EXPECT_EQ(n, 3u);
}

TEST_F(CaptureInput, DirectPathAndDelayLineCarryEachPicturesCaptureTime) {
    // Direct: pictures come in capture order.
    const std::int64_t first = NextPicture();
    ASSERT_GT(first, 0);
    const std::int64_t second = NextPicture();
    ASSERT_GT(second, first);

    // A delay time of 0 keeps the direct path even with the line enabled.
    ASSERT_EQ(e_->CapturedStreamSetDelayTime(0, 0), 1);
    ASSERT_EQ(e_->CapturedStreamEnableDelay(), 1);
    ASSERT_EQ(e_->CapturedStreamEnableDelay(), 1) << "a second enable allocates nothing";
    EXPECT_GT(NextPicture(), second);

    // 50 frames: the first delayed picture comes out only once 50 entered
    // the line, with its own (older) capture time.
    ASSERT_EQ(e_->CapturedStreamSetDelayTime(2, 0), 1);
    MediaFrame entered{};
    ASSERT_TRUE(cardsimtest::WaitFor(
        [&] { return e_->m_DelayVideo.m_qFilled.Peek(&entered, 0) != 0; }, kGuardMs))
        << "the thread takes the delay path";
    std::uint32_t enteredCounter = 0;
    ASSERT_TRUE(cardsim::ReadTestPatternCounter(entered.pBuffer, &enteredCounter));
    DrainPictures();
    std::uint32_t outCounter = 0;
    const std::int64_t out = NextPicture(&outCounter);
    ASSERT_GT(out, 0);
    EXPECT_EQ(out, entered.rtTimeStamp) << "the first picture in is the first out";
    EXPECT_EQ(outCounter, enteredCounter) << "with its own picture";
    EXPECT_GE(QueueCount(e_->m_DelayVideo.m_qFilled), 49) << "once 50 had entered";
    MediaFrame next{};
    ASSERT_TRUE(e_->m_DelayVideo.m_qFilled.Peek(&next, 0));
    // A capture thread that falls behind the card loses pictures to the
    // card's ring as it would on a card, so the next one in the line can be
    // a few periods on: later, and on the picture grid, is what the line owes.
    EXPECT_GT(next.rtTimeStamp, out) << "the line keeps the capture order";
    EXPECT_EQ((next.rtTimeStamp - out) % 400000, 0) << "whole picture periods apart";

    // Disable while capturing: the line goes, the direct path returns.
    ASSERT_EQ(e_->CapturedStreamDisableDelay(), 1);
    MediaFrame f{};
    EXPECT_EQ(e_->m_DelayVideo.m_qFree.Peek(&f, 0), 0);
    EXPECT_EQ(e_->m_DelayVideo.m_qFilled.Peek(&f, 0), 0);
    DrainPictures();
    EXPECT_GT(NextPicture(), out);
}

// With the delay on, each block the card captures enters the line and is measured on its way
// in: the meters show the input's tone from its first block, while nothing has come out yet.
// The first block comes out once the line holds the delay, with its own capture time, and the
// rest follow in capture order, one capture period apart, each the whole block as captured.
TEST_F(CapturedSound, DelayLineKeepsTheCaptureOrderAndTheMetersFollowTheInput) {
    constexpr int kDelay = 5;
    ASSERT_EQ(e_->CapturedStreamSetDelayTime(0, kDelay), 1);
    ASSERT_EQ(e_->CapturedStreamEnableDelay(), 1);
    // A pass that read the switch before the enable takes the direct way: had the first step
    // come during it, its block would have gone straight out.
    ASSERT_TRUE(PassEnded(Passes())) << "the capture thread runs";
    EXPECT_EQ(Meters(), std::make_pair(0u, 0u)) << "no block captured yet";

    std::vector<std::uint32_t> tone(1920);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = cardsim::ToneWord(i); // 40 whole periods: every block alike
    }
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    ASSERT_EQ(
        e_->MeasureAudioLevel(reinterpret_cast<const std::uint8_t*>(tone.data()), &left, &right),
        1);
    ASSERT_GT(left, 0u) << "the tone is above the meters' floor";

    constexpr int kBlocks = kDelay + 6;
    std::int64_t first = -1;
    for (int captured = 1; captured <= kBlocks; ++captured) {
        SCOPED_TRACE(testing::Message() << "block " << captured);
        sim_->StepNs(kBlockNs);
        DrainPictures(); // the pictures take their own line; this test reads the sound
        ASSERT_TRUE(AllBlocksTaken(captured)) << "the capture thread took the card's block";
        if (captured == 1) {
            MediaFrame head{};
            ASSERT_TRUE(e_->m_DelayAudio.m_qFilled.Peek(&head, 0))
                << "the first block entered the line: " << Where();
            first = head.rtTimeStamp;
            EXPECT_EQ(Meters(), std::make_pair(left, right))
                << "the block entering the line is measured";
        }
        // The first block leaves in the pass that finds the line holding the delay.
        EXPECT_EQ(static_cast<int>(out_.size()), std::max(0, captured - kDelay + 1));
    }
    ASSERT_EQ(out_.size(), static_cast<std::size_t>(kBlocks - kDelay + 1));
    for (std::size_t n = 0; n < out_.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "delayed block " << n);
        EXPECT_EQ(out_[n].time, first + static_cast<std::int64_t>(n) * 400000);
        EXPECT_EQ(out_[n].level, 255);
        EXPECT_TRUE(out_[n].words == tone) << "the captured block, whole";
    }
    EXPECT_EQ(Meters(), std::make_pair(left, right));
}
