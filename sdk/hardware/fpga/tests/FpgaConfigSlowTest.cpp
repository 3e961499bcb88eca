// The whole-device read of the configuration device, bit by bit (minutes on
// a large device; a 1 Mbit one here).
#include "FpgaConfigFixture.h"

namespace {

using fpgaconfigtest::ConfigFixture;
using fpgaconfigtest::Image;

TEST_F(ConfigFixture, WholeDeviceReadGivesTheImageBack) {
    Open("configdev=0x10");
    // Recording is off, so a bit-by-bit read does not grow the progress list by one entry per
    // step.
    config_->record = false;
    std::vector<std::uint8_t> image = Image(600, 5);
    config_->SetProgramBuffer(image.data(), 600);
    ::testing::internal::CaptureStdout();
    // A 600-byte random image with seed 5 is programmed without verification. The read below must
    // return it.
    ASSERT_EQ(config_->ProgramDeviceNoVerify(), 1);
    // A 131,072-byte buffer, 1 Mbit, covers the whole device. The read overwrites all of it,
    // including the zeros.
    std::vector<std::uint8_t> device(131072, 0);
    config_->SetProgramBuffer(device.data(), static_cast<int>(device.size()));
    EXPECT_EQ(config_->ReadDevice(), 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Info: Read successful\n"), std::string::npos);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), device.begin()));
    // Every byte after the 600 programmed ones reads back as 0xFF.
    EXPECT_TRUE(std::all_of(device.begin() + 600, device.end(), [](auto b) { return b == 0xFF; }));
    int stage = 0, percent = 0;
    config_->GetProgress(&stage, &percent);
    // A finished read leaves progress at stage 2, 100%.
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(sim_->ConfigDevice().reads, 1u);

    // The read image programs unchanged.
    config_->SetProgramBuffer(device.data(), 1024);
    ::testing::internal::CaptureStdout();
    // Verifying the first 1024 read-back bytes against the device must succeed.
    EXPECT_EQ(config_->VerifyDevice(), 1);
    ::testing::internal::GetCapturedStdout();
}

} // namespace
