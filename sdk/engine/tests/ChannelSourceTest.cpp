// The channel settings that reach the card: the video source with the card's
// capture and a recording stand-in for the play-channel controller, the
// audio levels kept in the card's EEPROM store, and the captured pictures of
// the no-card mode.
#include "FakeMediaPlayer.h"
#include "sdk_testing/CardFixture.h"

#include "api/Vx7000castSdkCard.h"
#include "engine/Vx7000castMainFunc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using enginetest::FakeMediaPlayer;

namespace {

constexpr std::uint32_t kCtrl0 = 0x10;
constexpr std::uint32_t kVideoCaptureEnable = 1u << 2;

class ChannelOnCard : public sdktest::CardFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(CardFixture::SetUp()); }
    void TearDown() override {
        if (e_ != nullptr) {
            EXPECT_EQ(card_.Close(), 1);
        }
    }
    void Open(std::uint32_t mode) {
        // The engine makes its controller from the card's factory and owns it.
        card_.m_fnMediaPlayerFactory = [this] {
            auto fake = std::make_unique<FakeMediaPlayer>();
            player_ = fake.get();
            return std::unique_ptr<IMediaPlayer>(std::move(fake));
        };
        ASSERT_EQ(card_.CreateCardObjects(mode), 1);
        e_ = card_.m_pCardMainFunc.get();
        ASSERT_NE(player_, nullptr);
    }
    // Takes the controller away, as an engine built without one has none; the
    // media monitor reads it under the command lock.
    void RemoveController() {
        os::EnterCriticalSection(&e_->m_csCommand);
        e_->m_pMediaPlayer.reset();
        os::LeaveCriticalSection(&e_->m_csCommand);
        player_ = nullptr;
    }
    bool Capturing() { return (sim_->FpgaRegister(kCtrl0) & kVideoCaptureEnable) != 0; }
    // Source and captured size as the output threads read them.
    void Expect(int source, int width, int height) {
        os::EnterCriticalSection(&e_->m_csSettings);
        EXPECT_EQ(e_->m_nVideoSource, source);
        EXPECT_EQ(e_->m_nCapturedWidth, width);
        EXPECT_EQ(e_->m_nCapturedHeight, height);
        os::LeaveCriticalSection(&e_->m_csSettings);
    }

    FakeMediaPlayer* player_ = nullptr;
    CVx7000castSdkCard card_{0};
    CVx7000castMainFunc* e_ = nullptr;
};

bool Has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

} // namespace

TEST_F(ChannelOnCard, CardInputToCardInputChangesNothing) {
    Open(1);
    ASSERT_TRUE(Capturing());
    EXPECT_EQ(e_->SetVideoSource(0, "Camera"), 1) << "the same source";
    EXPECT_EQ(e_->SetVideoSource(1, "Camera"), 1) << "another card input";
    Expect(0, 720, 576);
    EXPECT_TRUE(Capturing());
    EXPECT_TRUE(player_->Calls().empty());
}

// A device that does not open (no controller, or one that refuses) leaves
// the captured layer on the card's input: source, size and capture as they
// were.
TEST_F(ChannelOnCard, ADeviceThatDoesNotOpenLeavesTheCardInput) {
    Open(1);
    player_->openResult = 0;
    EXPECT_EQ(e_->SetVideoSource(static_cast<std::uint32_t>(-11), "Camera"), 0);
    EXPECT_TRUE(Has(player_->Calls(), "OpenCaptureDevice Camera 1280 720"))
        << "the size of low bits 5 was asked for";
    Expect(0, 720, 576);
    EXPECT_TRUE(Capturing());

    RemoveController();
    EXPECT_EQ(e_->SetVideoSource(static_cast<std::uint32_t>(-1), "Camera"), 0);
    Expect(0, 720, 576);
    EXPECT_TRUE(Capturing());
}

// A device that opens takes the captured layer with the size of its code;
// the card input comes back with the card's size and capture.
TEST_F(ChannelOnCard, ADeviceThatOpensTakesTheCapturedLayerUntilTheCardInputReturns) {
    Open(1);
    player_->openResult = 1;
    ASSERT_EQ(e_->SetVideoSource(static_cast<std::uint32_t>(-10), "Camera"), 1);
    Expect(-10, 1920, 1080);
    EXPECT_FALSE(Capturing()) << "the card's capture stops";
    const std::vector<std::string> calls = {"SetPlayStartTime",
                                            "OpenCaptureDevice Camera 1920 1080"};
    EXPECT_EQ(player_->Calls(), calls) << "the start time is handed over before the device opens";

    // Another device code that fails keeps the running device.
    player_->openResult = 0;
    EXPECT_EQ(e_->SetVideoSource(static_cast<std::uint32_t>(-11), "Other"), 0);
    Expect(-10, 1920, 1080);
    EXPECT_FALSE(Capturing());

    player_->Clear();
    ASSERT_EQ(e_->SetVideoSource(0, ""), 1);
    Expect(0, 720, 576);
    EXPECT_TRUE(Capturing());
    EXPECT_TRUE(Has(player_->Calls(), "StopCaptureDevice"));
}

TEST_F(ChannelOnCard, NoCardModeRefusesADeviceAndCapturesBlackPictures) {
    Open(0x8000 | 1);
    player_->openResult = 1;
    EXPECT_EQ(e_->SetVideoSource(static_cast<std::uint32_t>(-1), "Camera"), 0);
    Expect(0, 720, 576);
    EXPECT_TRUE(player_->Calls().empty());

    // The capture thread's next picture replaces a white preview with black.
    auto words = [&](std::uint32_t word) {
        os::EnterCriticalSection(&e_->m_csPreview[1]);
        const auto* p = reinterpret_cast<const std::uint32_t*>(e_->m_apPreviewYuy2[1]);
        const bool all = std::all_of(p, p + kCapturedPictureBytes / 4,
                                     [&](std::uint32_t w) { return w == word; });
        os::LeaveCriticalSection(&e_->m_csPreview[1]);
        return all;
    };
    os::EnterCriticalSection(&e_->m_csPreview[1]);
    std::fill_n(reinterpret_cast<std::uint32_t*>(e_->m_apPreviewYuy2[1]), kCapturedPictureBytes / 4,
                0x80EB80EBu);
    os::LeaveCriticalSection(&e_->m_csPreview[1]);
    EXPECT_TRUE(cardsimtest::WaitFor([&] { return words(0x80108010u); }, 10000));
}

// The audio levels are kept in the card's store, limited to 0..255.
TEST_F(ChannelOnCard, AudioLevelsAreKeptOnTheCard) {
    Open(1);
    std::uint32_t level = 0;
    ASSERT_EQ(e_->MediaSetAudioLevel(300), 1);
    ASSERT_EQ(e_->MediaGetAudioLevel(&level), 1);
    EXPECT_EQ(level, 255u);
    ASSERT_EQ(e_->MediaSetAudioLevel(17), 1);
    ASSERT_EQ(e_->MediaGetAudioLevel(&level), 1);
    EXPECT_EQ(level, 17u);
    ASSERT_EQ(e_->CapturedStreamSetAudioLevel(12), 1);
    ASSERT_EQ(e_->CapturedStreamGetAudioLevel(&level), 1);
    EXPECT_EQ(level, 12u);
    ASSERT_EQ(e_->CapturedStreamSetAudioLevel(0xFFFFFFFFu), 1);
    ASSERT_EQ(e_->CapturedStreamGetAudioLevel(&level), 1);
    EXPECT_EQ(level, 255u);
    EXPECT_EQ(e_->MediaGetAudioLevel(nullptr), 0);
    EXPECT_EQ(e_->CapturedStreamGetAudioLevel(nullptr), 0);
}
