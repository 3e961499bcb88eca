// The recorder beside the card's output on simulated card 0, on the host's clock: what the card
// played while a recording runs whose reader takes nothing.
#include "CardSimTest.h"

#include "api/Vx7000castSdkCard.h"
#include "engine/FrameQueuePeek.h"
#include "engine/Vx7000castMainFunc.h"
#include "hardware/base/LogFile.h"

#include "cardsim/fpga_control.h"
#include "os/sync.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kFrameNs = 40'000'000; // a picture and an audio block
constexpr std::uint64_t kTickNs = 10'000;      // a frame time's unit on the card
constexpr std::uint64_t kWatchNs = 3'000'000'000;
constexpr int kQueued = 64; // records of each recorder queue

// The lines of the log files in `folder` that contain `text`.
int LogLinesWith(const std::string& folder, const std::string& text) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            n += line.find(text) != std::string::npos ? 1 : 0;
        }
    }
    return n;
}

// One taken buffer of the card's record: when it went out, and the frame time it was given.
struct Played {
    std::uint64_t timeNs;
    std::uint64_t frameNs;
};

// Whether buffer i went out at the first frame start at or after its frame time less `lead`,
// and a frame after buffer i - 1 with a frame time a frame after its own. (An audio block's time
// is that of its middle: it goes out from the block start half a block before.)
bool OnTime(const std::vector<Played>& played, std::size_t i, std::uint64_t lead) {
    const std::uint64_t out = played[i].timeNs + lead;
    return out >= played[i].frameNs && out - played[i].frameNs < kFrameNs;
}
bool InStep(const std::vector<Played>& played, std::size_t i) {
    return i == 0 || (played[i].timeNs - played[i - 1].timeNs == kFrameNs &&
                      played[i].frameNs - played[i - 1].frameNs == kFrameNs);
}
bool Settled(const std::vector<Played>& played, std::size_t n, std::uint64_t lead) {
    if (played.size() < n) {
        return false;
    }
    for (std::size_t i = played.size() - n; i < played.size(); ++i) {
        if (!OnTime(played, i, lead) || (i > played.size() - n && !InStep(played, i))) {
            return false;
        }
    }
    return true;
}

// Every buffer on time, one a frame, with frame times a frame apart: nothing late, none
// missing, none repeated, no re-base.
void ExpectOnTime(const std::vector<Played>& played, std::uint64_t lead, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_GE(played.size(), kWatchNs / kFrameNs - 2) << "the card played too little";
    int faults = 0;
    for (std::size_t i = 0; i < played.size() && faults < 5; ++i) {
        const Played& p = played[i];
        const bool onTime = OnTime(played, i, lead);
        const bool inStep = InStep(played, i);
        EXPECT_TRUE(onTime) << "buffer " << i << " out at " << p.timeNs << " ns for " << p.frameNs;
        EXPECT_TRUE(inStep) << "buffer " << i << " out " << p.timeNs - played[i - 1].timeNs
                            << " ns after the one before, its frame time "
                            << static_cast<std::int64_t>(p.frameNs - played[i - 1].frameNs)
                            << " ns after";
        faults += onTime && inStep ? 0 : 1;
    }
}

class RecorderOnAir : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the host's clock is not kept under the thread checker";
#endif
        ASSERT_TRUE(cards_.installed());
        theLogFile.SetDefaultFileName();
        sim_ = cards_.Attach(0);
        ASSERT_NE(sim_, nullptr);
        fpga_ = std::make_unique<cardsim::FpgaControl>(*sim_);
        opened_ = true;
        ASSERT_EQ(card_.CreateCardObjects(1), 1);
        e_ = card_.m_pCardMainFunc.get();
    }
    void TearDown() override {
        if (opened_) {
            EXPECT_EQ(card_.Close(), 1);
        }
    }

    // What the card played from its record since the last look (it keeps four seconds).
    void Collect() {
        for (const auto& p : fpga_->PlayedPictures(0, pictureSeq_)) {
            pictureSeq_ = p.seq;
            pictures_.push_back({p.timeNs, p.frameTicks * kTickNs});
        }
        for (const auto& b : fpga_->PlayedBlocks(0, blockSeq_)) {
            blockSeq_ = b.seq;
            blocks_.push_back({b.timeNs, b.frameTicks * kTickNs});
        }
    }

    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    cardsimtest::SimulatedCards cards_;
    bool opened_ = false;
    std::unique_ptr<cardsim::Card> sim_;
    std::unique_ptr<cardsim::FpgaControl> fpga_;
    CVx7000castSdkCard card_{0};
    CVx7000castMainFunc* e_ = nullptr;
    std::uint64_t pictureSeq_ = 0;
    std::uint64_t blockSeq_ = 0;
    std::vector<Played> pictures_;
    std::vector<Played> blocks_;
};

} // namespace

// A recording of the output whose reader has stopped taking anything: its queues are full from
// the first hand-over on, and stay so. Every picture and block still goes out on its frame for
// three seconds: a writer that waited for a free buffer on every hand-over (and held the other
// output thread's hand-over meanwhile) made the output fall behind, re-base and skip frames.
TEST_F(RecorderOnAir, AReaderThatTakesNothingDoesNotHoldUpThePlayout) {
    // A back end that starts at once and reads nothing of its own.
    RecorderConfiguration config{4, 0, 0, 1, 0, 576, 720};
    ASSERT_EQ(e_->RecorderConfig(0, 0, &config, 0, ""), 1);
    // What the lagging reader left: both queues full before the recording starts.
    std::vector<std::uint8_t> picture(720 * 576 * 2, 0x80);
    std::vector<std::uint8_t> block(7680);
    for (int i = 0; i < kQueued; ++i) {
        ASSERT_EQ(e_->RecorderWriteOneVideoFrame(0, i, picture.data(), picture.size()), 1);
        ASSERT_EQ(e_->RecorderWriteOneAudioFrame(0, i, block.data(), block.size()), 1);
    }
    ASSERT_EQ(QueueCount(e_->m_RecorderVideo.m_qFree) + QueueCount(e_->m_RecorderAudio.m_qFree), 0);

    // The output on air and in step first: its start is not what this test watches.
    ASSERT_TRUE(cardsimtest::WaitFor(
        [&] {
            Collect();
            return Settled(pictures_, 10, 0) && Settled(blocks_, 10, kFrameNs / 2);
        },
        60000))
        << "the output went on air in step";
    pictures_.clear();
    blocks_.clear();
    const int rebases = LogLinesWith(logs_.path(), "correct cardtimestamp");

    ASSERT_EQ(e_->RecorderStart(2, 0, 0, ""), 1);
    const std::uint64_t start = sim_->NowNs();
    while (sim_->NowNs() - start < kWatchNs) {
        // Paced by the output's frames; the card's record is read long before it wraps.
        os::WaitForSingleObject(e_->m_hFrameTick, 100);
        Collect();
    }
    const std::int64_t recorded = e_->m_rtRecordVideoTime.load();
    ASSERT_EQ(e_->RecorderStop(2, 0, 0, ""), 1);
    Collect();

    EXPECT_GT(recorded, 0) << "the output thread handed pictures over";
    ExpectOnTime(pictures_, 0, "pictures");
    ExpectOnTime(blocks_, kFrameNs / 2, "audio blocks");
    EXPECT_EQ(LogLinesWith(logs_.path(), "correct cardtimestamp"), rebases)
        << "the output re-based";
    // One wait and one line per overflow: the full queues at the start, then every 63 hand-overs
    // (a writer that dropped only its new material waited and wrote a line on every one).
    EXPECT_LE(LogLinesWith(logs_.path(), "no VideoFreeBuffer"), 3);
    EXPECT_LE(LogLinesWith(logs_.path(), "no AudioFreeBuffer"), 3);
}
