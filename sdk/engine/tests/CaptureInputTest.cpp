// The captured-stream input on one simulated card: the capture threads'
// direct path and delay line, and the delay and buffer-number settings.
#include "CardSimTest.h"

#include "api/Vx7000castSdkCard.h"
#include "engine/FrameQueuePeek.h"
#include "engine/Vx7000castMainFunc.h"

#include "cardsim/fpga_control.h"
#include "cardsim/fpga_regs.h"
#include "os/sync.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Failure guards only: under the thread checker on a loaded machine the
// card's threads can fall far behind the card clock.
constexpr int kGuardMs = 60000;

class CaptureInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cards_.installed());
        ::setenv("VX7000CAST_LOG_DIR", logs_.path().c_str(), 1);
        sim_ = cards_.Attach(0);
        ASSERT_NE(sim_, nullptr);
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
        EXPECT_EQ(card_.Close(), 1);
        ::unsetenv("VX7000CAST_LOG_DIR");
    }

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
    // Moves the card's manual clock a frame and waits until the capture thread has made room on
    // the card's ring for the next frame's picture: however far behind a busy machine holds the
    // thread, the card loses no picture.
    bool StepFrame() {
        sim_->StepNs(40'000'000);
        const std::uint32_t status = cardsim::fpga::kRings[0][cardsim::fpga::kVideoCapture].status;
        return cardsimtest::WaitFor(
            [&] { return ((sim_->FpgaRegister(status) >> cardsim::fpga::kRingFullBit) & 1u) == 0; },
            kGuardMs);
    }
    // On the manual clock: moves it a frame at a time until `ready` holds (at most `frames`).
    template <typename P> bool StepUntil(P ready, int frames) {
        for (int i = 0; i < frames && !ready(); ++i) {
            if (!StepFrame()) {
                return false;
            }
        }
        return ready();
    }
    bool PictureWaits() {
        MediaFrame f{};
        return e_->m_CapturedVideo.m_qFilled.Peek(&f, 0) != 0;
    }
    void DrainPictures() {
        MediaFrame f{};
        while (e_->m_CapturedVideo.m_qFilled.Peek(&f, 0)) {
            e_->m_CapturedVideo.m_qFilled.Pop();
            e_->m_CapturedVideo.m_qFree.Push(f);
        }
    }

    cardsimtest::TempDir logs_;
    cardsimtest::SimulatedCards cards_;
    std::unique_ptr<cardsim::Card> sim_;
    CVx7000castSdkCard card_{0};
    CVx7000castMainFunc* e_ = nullptr;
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
    // the line, with its own (older) capture time. The card's clock is the
    // test's from here on, a frame at a time, and the card loses no picture.
    sim_->SetManualClock(true);
    ASSERT_EQ(e_->CapturedStreamSetDelayTime(2, 0), 1);
    MediaFrame entered{};
    ASSERT_TRUE(StepUntil([&] { return e_->m_DelayVideo.m_qFilled.Peek(&entered, 0) != 0; }, 10))
        << "the thread takes the delay path";
    std::uint32_t enteredCounter = 0;
    ASSERT_TRUE(cardsim::ReadTestPatternCounter(entered.pBuffer, &enteredCounter));
    DrainPictures();
    ASSERT_TRUE(StepUntil([&] { return PictureWaits(); }, 60)) << "the line gives its first";
    std::uint32_t outCounter = 0;
    const std::int64_t out = NextPicture(&outCounter);
    ASSERT_GT(out, 0);
    EXPECT_EQ(out, entered.rtTimeStamp) << "the first picture in is the first out";
    EXPECT_EQ(outCounter, enteredCounter) << "with its own picture";
    EXPECT_GE(QueueCount(e_->m_DelayVideo.m_qFilled), 49) << "once 50 had entered";
    MediaFrame next{};
    ASSERT_TRUE(e_->m_DelayVideo.m_qFilled.Peek(&next, 0));
    // A capture thread that falls behind the card loses pictures to the
    // card's ring as it would on a card; on the test's clock it never does,
    // and the line holds every picture in capture order.
    EXPECT_EQ(next.rtTimeStamp - out, 400000) << "the line keeps the capture order";

    // Disable while capturing: the line goes, the direct path returns.
    ASSERT_EQ(e_->CapturedStreamDisableDelay(), 1);
    MediaFrame f{};
    EXPECT_EQ(e_->m_DelayVideo.m_qFree.Peek(&f, 0), 0);
    EXPECT_EQ(e_->m_DelayVideo.m_qFilled.Peek(&f, 0), 0);
    DrainPictures();
    ASSERT_TRUE(StepUntil([&] { return PictureWaits(); }, 10));
    EXPECT_GT(NextPicture(), out);
    sim_->SetManualClock(false);
}
