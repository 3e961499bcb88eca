// The FPGA's configuration device on the simulated card: the pins, the
// serial flash protocol, programming, verifying, reading and the reload.
#include "FpgaConfigFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using fpgaconfigtest::ConfigPaths;
using fpgaconfigtest::Image;
using fpgaconfigtest::Mirrored;
using fpgaconfigtest::PinPath;

// Each case programs a fresh image and then checks four things: the log lines, the erase and page
// commands the simulated device recorded, the stage-1 progress percentages and the stored bytes. A
// 600-byte image splits into pages of 256, 256 and 88 bytes, with progress reported after each
// page as done*100/3, truncated to 0, 33, 66 and 100.
TEST_P(ConfigPaths, ImageGoesAsPagesWithProgressAndVerifies) {
    struct Case {
        int size;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pages;
        std::vector<int> progress;
    };
    const Case cases[] = {
        {600, {{0, 256}, {256, 256}, {512, 88}}, {0, 33, 66, 100}},
        {512, {{0, 256}, {256, 256}}, {0, 50, 100}},
    };
    // The same open card is reused by both cases, so every device count below is compared against
    // a snapshot taken before the case rather than against zero.
    Open("configdev=0x12");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The snapshot lets the checks count only the erases and page writes this case adds on top
        // of the previous case.
        const auto before = sim_->ConfigDevice();
        std::vector<std::uint8_t> image = Image(c.size, 7);
        config_->SetProgramBuffer(image.data(), c.size);
        // The progress log is emptied so that it holds only this case's reports.
        config_->progress.clear();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(config_->ProgramDevice(), 1);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The silicon ID 0x12 that the card was opened with must be reported under that device
        // name.
        EXPECT_NE(out.find("Info: Silicon ID - 0x12 \nInfo: Serial Configuration Device - EPCS4\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("Info: Programming successful\n"), std::string::npos);
        EXPECT_NE(out.find("Info: Verify completed\n"), std::string::npos);

        const auto after = sim_->ConfigDevice();
        EXPECT_EQ(after.erases, before.erases + 1);
        // Only the page records appended by this case are cut out, as pairs of start address and
        // length.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pages(
            after.pages.begin() + static_cast<long>(before.pages.size()), after.pages.end());
        EXPECT_EQ(pages, c.pages);
        std::vector<int> stage1;
        // Repeated reports of one percentage collapse into one entry, and stages other than 1 are
        // ignored, so the list matches the per-page steps.
        for (auto [stage, percent] : config_->progress) {
            if (stage == 1 && (stage1.empty() || stage1.back() != percent)) {
                stage1.push_back(percent);
            }
        }
        EXPECT_EQ(stage1, c.progress);

        std::vector<std::uint8_t> stored(static_cast<std::size_t>(c.size));
        ASSERT_TRUE(sim_->ReadConfigDevice(0, stored.data(), stored.size()));
        // The stored copy is compared with the bit-mirrored image, not the raw one.
        EXPECT_EQ(stored, Mirrored(image)) << "bit 0 of each image byte travels first";
        std::uint8_t next = 0;
        // The byte just past the image must still read as erased, which shows the whole device was
        // erased before the pages went in.
        ASSERT_TRUE(sim_->ReadConfigDevice(static_cast<std::uint32_t>(c.size), &next, 1));
        EXPECT_EQ(next, 0xFF) << "erased beyond the image";

        // Verify: the same image passes, one changed byte fails.
        ::testing::internal::CaptureStdout();
        // Verifying the image just written passes and leaves the device untouched.
        EXPECT_EQ(config_->VerifyDevice(), 1);
        // Flipping bit 4 of the last byte alters only the final page, so the mismatch is found at
        // the very end of the compare.
        image[static_cast<std::size_t>(c.size) - 1] ^= 0x10;
        config_->SetProgramBuffer(image.data(), c.size);
        EXPECT_EQ(config_->VerifyDevice(), 0);
        ::testing::internal::GetCapturedStdout();
        // Neither verify, passing or failing, may issue an erase.
        EXPECT_EQ(sim_->ConfigDevice().erases, after.erases) << "verify erases nothing";
        int stage = 0, percent = 0;
        config_->GetProgress(&stage, &percent);
        // After a verify has run, the progress query reports stage 3.
        EXPECT_EQ(stage, 3);
    }
}

// Each refusal must leave the device unerased with no pages written, and must leave configuration
// access closed.
TEST_P(ConfigPaths, RefusalsTouchNothingTheyShouldNot) {
    // An unknown device, an image larger than the device, an empty image.
    Open("configdev=0x13");
    std::vector<std::uint8_t> image = Image(600, 1);
    config_->SetProgramBuffer(image.data(), 600);
    ::testing::internal::CaptureStdout();
    // ID 0x13 is refused as unsupported, both before programming and before reading.
    EXPECT_EQ(config_->ProgramDevice(), 0);
    std::vector<std::uint8_t> buffer(4096);
    config_->SetProgramBuffer(buffer.data(), 4096);
    EXPECT_EQ(config_->ReadDevice(), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nError: Unsupported Device"), std::string::npos) << out;
    EXPECT_EQ(sim_->ConfigDevice().erases, 0u);
    // Even on refusal, bit 0x40 of bridge register 0x18 is set again, which closes configuration
    // access.
    EXPECT_EQ(sim_->BridgeRegister(0x18) & 0x40, 0x40u) << "configuration access closed";

    // A device opened with ID 0x10 holds at most 131072 bytes, so an image one byte larger is one
    // byte too many.
    Open("configdev=0x10");
    std::vector<std::uint8_t> big = Image(131073, 2);
    // The capacity check is driven by hand: open, enter active-serial mode, check, leave and
    // close, in that order.
    ASSERT_EQ(config_->Open(), 1);
    ASSERT_EQ(config_->EnterActiveSerialMode(), 1);
    ::testing::internal::CaptureStdout();
    // One byte over capacity yields -20 and the wrong-file message, while exactly the capacity is
    // accepted.
    EXPECT_EQ(config_->CheckSiliconId(131073), -20);
    EXPECT_EQ(config_->CheckSiliconId(131072), 1);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nError: Wrong programming file"), std::string::npos) << out;
    EXPECT_EQ(config_->LeaveActiveSerialMode(), 1);
    EXPECT_EQ(config_->Close(), 1);
    config_->SetProgramBuffer(big.data(), 131073);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(config_->ProgramDevice(), 0);
    // A size of zero is refused by both programming calls.
    config_->SetProgramBuffer(image.data(), 0);
    EXPECT_EQ(config_->ProgramDevice(), 0);
    EXPECT_EQ(config_->ProgramDeviceNoVerify(), 0);
    // A size without a buffer: no blank image goes onto the device.
    config_->SetProgramBuffer(nullptr, 600);
    EXPECT_EQ(config_->ProgramDevice(), 0);
    EXPECT_EQ(config_->ProgramDeviceNoVerify(), 0);
    EXPECT_EQ(config_->VerifyDevice(), 0);
    ::testing::internal::GetCapturedStdout();
    // Every refused image above, whether too large, empty or missing its buffer, must leave no
    // erase and no page on the device.
    EXPECT_EQ(sim_->ConfigDevice().erases, 0u) << "nothing erased for a refused image";
    EXPECT_TRUE(sim_->ConfigDevice().pages.empty());
}

// A device that stays busy: the status polls after the erase and after each
// page are bounded; past the bound the operation gives the FPGA its design
// back (nCONFIG high: a reload), closes configuration access and fails.
TEST_P(ConfigPaths, ADeviceThatStaysBusyEndsThePollAndFails) {
    // Each case sets how long the simulated device stays busy and gives the expected result,
    // together with how many erases and pages get through.
    struct Case {
        const char* what;
        // kConfigDeviceNeverDone keeps the device busy forever.
        std::uint32_t extraReads; // busy reads beyond what the device needs
        int result;
        std::uint64_t erases, pages;
    };
    // With bounds of 1000 reads for the erase and 50 for each page, 100 extra busy reads overrun
    // the first page's bound, so one page is recorded and the rest are dropped. Twenty extra reads
    // stay within both bounds, so all 3 pages of a 600-byte image get through.
    const Case cases[] = {
        {"an erase that never ends", cardsim::Card::kConfigDeviceNeverDone, 0, 1, 0},
        {"a page program slower than its bound", 100, 0, 1, 1},
        {"slow writes within the bounds", 20, 1, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reopens the card, so the bounds and the busy fault are set on a fresh object.
        Open("configdev=0x12");
        config_->m_iMaxEraseStatusReads = 1000;
        config_->m_iMaxProgramStatusReads = 50;
        sim_->SetConfigDeviceBusyReads(c.extraReads);
        const auto before = sim_->ConfigDevice();
        std::vector<std::uint8_t> image = Image(600, 3);
        config_->SetProgramBuffer(image.data(), 600);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(config_->ProgramDeviceNoVerify(), c.result);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const auto after = sim_->ConfigDevice();
        EXPECT_EQ(after.erases, before.erases + c.erases);
        EXPECT_EQ(after.pages.size(), before.pages.size() + c.pages);
        // Whether the operation succeeds or fails, active-serial mode is left exactly once, which
        // the simulator counts as one reload.
        EXPECT_EQ(after.reloads, before.reloads + 1) << "active-serial mode left once";
        EXPECT_EQ(sim_->BridgeRegister(0x18) & 0x40, 0x40u) << "configuration access closed";
        EXPECT_EQ(sim_->BridgeRegister(0x6C) & 0x10000, 0x10000u) << "user output high";
        // The success message appears exactly when the result is 1.
        EXPECT_EQ(out.find("Info: Programming successful") != std::string::npos, c.result == 1)
            << out;
        if (c.result == 1) {
            std::vector<std::uint8_t> stored(600);
            ASSERT_TRUE(sim_->ReadConfigDevice(0, stored.data(), stored.size()));
            EXPECT_EQ(stored, Mirrored(image));
        }
    }
    // A device that never finishes is sound again once the fault goes.
    sim_->SetConfigDeviceBusyReads(cardsim::Card::kConfigDeviceNeverDone);
    std::vector<std::uint8_t> image = Image(300, 4);
    config_->SetProgramBuffer(image.data(), 300);
    ::testing::internal::CaptureStdout();
    // The never-done fault makes this attempt fail, and the next call below confirms the device
    // recovers once the fault is cleared.
    EXPECT_EQ(config_->ProgramDeviceNoVerify(), 0);
    sim_->SetConfigDeviceBusyReads(0);
    // With the fault cleared, the full program-and-verify succeeds on the same open object.
    EXPECT_EQ(config_->ProgramDevice(), 1);
    ::testing::internal::GetCapturedStdout();
}

// A pin change is a single write to BAR 2 whose offset carries the pin word. The write goes
// through the mapped window or as a BAR request, depending on the test parameter.
TEST_P(ConfigPaths, PinsAreAddressesOfBarTwoWrites) {
    Open();
    ASSERT_EQ(config_->Open(), 1);
    const bool mapped = GetParam() == PinPath::kMappedWindow;
    // Only the mapped-window path keeps a pin window open after Open.
    EXPECT_EQ(config_->m_pPinWindow != nullptr, mapped);
    // Open clears bit 0x40 of register 0x18, selecting configuration access, and clears the
    // user-output bit 0x10000 of register 0x6C.
    EXPECT_EQ(sim_->BridgeRegister(0x18) & 0x40, 0u) << "configuration access selected";
    EXPECT_EQ(sim_->BridgeRegister(0x6C) & 0x10000, 0u) << "user output low";
    const std::uint64_t seq = sim_->LastAccessSeq();
    // Levels 2 and -1 are outside 0 and 1, so every pin setter must refuse them and return 0.
    for (int level : {2, -1}) {
        EXPECT_EQ(config_->SetDclk(level), 0);
        EXPECT_EQ(config_->SetNConfig(level), 0);
        EXPECT_EQ(config_->SetAsdi(level), 0);
        EXPECT_EQ(config_->SetNcs(level), 0);
        EXPECT_EQ(config_->SetNce(level), 0);
    }
    EXPECT_TRUE(sim_->Accesses(seq).empty()) << "a refused level writes nothing";
    // The pin word as it stood before the change predicts the offset of the single write.
    const std::uint32_t word = config_->m_uiPinWord;
    EXPECT_EQ(config_->SetDclk(1), 1);
    auto accesses = sim_->Accesses(seq);
    ASSERT_EQ(accesses.size(), 1u);
    EXPECT_EQ(accesses[0].space,
              mapped ? cardsim::AccessSpace::kMappedWindow : cardsim::AccessSpace::kBarSpace);
    EXPECT_TRUE(accesses[0].write);
    EXPECT_EQ(accesses[0].bar, 2);
    // The pin's bit 0x40 is ORed into the word, the word is scaled by 4 bytes into an offset, and
    // the value written is 0, so the pin state travels entirely in the address.
    EXPECT_EQ(accesses[0].offset, 4 * (word | 0x40));
    EXPECT_EQ(accesses[0].value, 0u);
    // Close drops the window and restores both bridge bits, which closes access and drives the
    // user output high.
    EXPECT_EQ(config_->Close(), 1);
    EXPECT_EQ(config_->m_pPinWindow, nullptr);
    EXPECT_EQ(sim_->BridgeRegister(0x18) & 0x40, 0x40u);
    EXPECT_EQ(sim_->BridgeRegister(0x6C) & 0x10000, 0x10000u);
}

TEST_P(ConfigPaths, ReconfigureReloadsTheFpga) {
    // The card ID and the FPGA version given here are the power-on values the simulator restores
    // after a reload.
    Open("id=0x7A20 fpga=0x050003");
    // A non-zero value in register 0x50 shows whether the reload brought the registers back.
    sim_->SetFpgaRegister(0x50, 0x1234);
    EXPECT_EQ(config_->ReconfigureFpga(), 1);
    EXPECT_EQ(sim_->ConfigDevice().reloads, 1u);
    EXPECT_EQ(sim_->FpgaRegister(0x50), 0u) << "registers back to their power-on values";
    EXPECT_EQ(sim_->FpgaRegister(0x1C), 0x7A20u);
    EXPECT_EQ(sim_->FpgaRegister(0xF0), 0x050003u);
    EXPECT_EQ(config_->ReconfigureFpgaAndResetDevice(), 1);
    EXPECT_EQ(sim_->ConfigDevice().reloads, 2u);

    // A card index that is not below the number of cards: nothing touched.
    CVx7000castPciBridge bridge;
    // The bridge here sees only one card, so index 1 is out of range and the call must fail
    // without any card access.
    fpgaconfigtest::ProbeConfig other(1, &bridge);
    const std::uint64_t seq = sim_->LastAccessSeq();
    EXPECT_EQ(other.ReconfigureFpga(), 0);
    EXPECT_TRUE(sim_->Accesses(seq).empty());
    EXPECT_EQ(sim_->ConfigDevice().reloads, 2u);
}

// A second thread polls progress while programming runs, checking that progress can be read
// concurrently and that within one stage it never decreases.
TEST_P(ConfigPaths, ProgressFollowsFromAnotherThread) {
    Open();
    config_->record = false;
    // Eight full pages give eight progress steps for the watcher to catch.
    std::vector<std::uint8_t> image = Image(8 * 256, 3);
    config_->SetProgramBuffer(image.data(), static_cast<int>(image.size()));
    std::atomic<bool> done{false};
    std::vector<std::pair<int, int>> seen;
    std::thread watcher([&] {
        for (;;) {
            // The flag is read before sampling, so the pass that sees it set still takes one
            // sample after programming has returned. That sample is what guarantees the final (1,
            // 100) is recorded.
            const bool last = done.load();
            int stage = 0, percent = 0;
            config_->GetProgress(&stage, &percent);
            // Only changes are kept, so the list stays small however fast the loop spins.
            if (seen.empty() || seen.back() != std::make_pair(stage, percent)) {
                seen.emplace_back(stage, percent);
            }
            if (last) {
                break;
            }
            std::this_thread::yield();
        }
    });
    ::testing::internal::CaptureStdout();
    const int result = config_->ProgramDeviceNoVerify();
    ::testing::internal::GetCapturedStdout();
    done = true;
    watcher.join();
    EXPECT_EQ(result, 1);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), std::make_pair(1, 100));
    // Values are compared only between neighbouring samples of the same stage, since a change of
    // stage may start the percentage again.
    for (std::size_t i = 1; i < seen.size(); ++i) {
        if (seen[i].first == seen[i - 1].first) {
            EXPECT_GE(seen[i].second, seen[i - 1].second) << "progress never goes back";
        }
    }
}

// With a file name set instead of a buffer, programming and verifying read the image from that
// file.
TEST_P(ConfigPaths, ProgramFileSources) {
    // A file source programs as the buffer does; a read into a 4096-byte
    // buffer of a larger device fills the buffer and returns 1.
    Open("configdev=0x12");
    std::vector<std::uint8_t> image = Image(300, 9);
    const std::string path = dir_.path() + "/image.bin";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    }
    config_->SetProgramFileName(path.c_str());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(config_->ProgramDevice(), 1);
    // The verify finds the same file again from the stored name.
    EXPECT_EQ(config_->VerifyDevice(), 1) << "the program file is found again";
    config_->SetProgramFileName((dir_.path() + "/missing.bin").c_str());
    const std::uint64_t seq = sim_->LastAccessSeq();
    EXPECT_EQ(config_->VerifyDevice(), 0);
    // A missing file must fail before any card access is made.
    EXPECT_TRUE(sim_->Accesses(seq).empty()) << "no card access without a program file";
    ::testing::internal::GetCapturedStdout();
}

TEST_P(ConfigPaths, NoCardModeTouchesNothing) {
    Open();
    // With the bridge's simulation flag set, the calls still report success but reach neither the
    // card nor the pin window.
    bridge_->m_bSimulation = 1;
    const std::uint64_t seq = sim_->LastAccessSeq();
    EXPECT_EQ(config_->SetDclk(1), 1);
    EXPECT_EQ(config_->ReconfigureFpgaAndResetDevice(), 1);
    EXPECT_TRUE(sim_->Accesses(seq).empty());
    EXPECT_EQ(sim_->ConfigDevice().reloads, 0u);
    EXPECT_EQ(config_->m_pPinWindow, nullptr);
}

// Every test above runs twice, once over BAR requests and once over the mapped window.
INSTANTIATE_TEST_SUITE_P(BothPaths, ConfigPaths,
                         ::testing::Values(PinPath::kRequests, PinPath::kMappedWindow),
                         fpgaconfigtest::PinPathName);

} // namespace
