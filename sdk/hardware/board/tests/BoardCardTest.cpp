// The board support on an opened simulated card: the configuration device
// through the board, versions and serial number, the debug commands, the
// card memory tests and the status registers.
#include "BoardCardFixture.h"
#include "CardSimTest.h"

#include "cardsim/chip_control.h"
#include "cardsim/control.h"
#include "cardsim/driver_abi.h"

#include "api/Vx7000castSdkCard.h"
#include "engine/Vx7000castMainFunc.h"
#include "hardware/base/LogFile.h"
#include "hardware/board/BoardSupport.h"
#include "hardware/chips/NvRam.h"
#include "hardware/fpga/FpgaConfig.h"
#include "hardware/fpga/FpgaRegisters.h"
#include "hardware/pci/PciBridge.h"

#include "os/ui.h"

#include "os/sync.h"
#include "os/testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Unlike BoardCardFixture, this fixture keeps a state folder so that a reinstall can stand for a
// power cycle. It records every message box text in boxes_, and it installs and opens in separate
// steps so that tests can set faults between them.
class BoardCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink replaces message boxes for the whole test and keeps only the text, so tests
        // compare boxes_ entries with exact strings. TearDown puts the previous sink back.
        previousSink_ = os::SetMessageBoxSink([this](const std::string&, const std::string& text,
                                                     os::UINT) { boxes_.push_back(text); });
    }
    void TearDown() override {
        if (card_) {
            // Close must succeed for any card still held when a test ends. The simulator objects
            // go after the card, in the reverse of their creation order.
            EXPECT_EQ(card_->Close(), 1);
        }
        card_.reset();
        chips_.reset();
        sim_.reset();
        cards_.reset();
        os::SetMessageBoxSink(previousSink_);
    }
    // A fresh driver and card; with `keepState`, in this test's own state
    // folder, so that a new install is the same card powered on again.
    void Install(const std::string& line = "", bool keepState = false) {
        // The old driver goes before the new one is installed.
        chips_.reset();
        // The attached card and chip control belong to the old installation, so they are dropped
        // before the SimulatedCards that made them.
        sim_.reset();
        cards_.reset();
        // With no card line and no state folder, the configuration text is empty.
        std::string text = line.empty() ? "" : "card = " + line + "\n";
        if (keepState) {
            // Two installs that point at the same state folder let the second start from the first
            // one's stored state, as SettingsComeBackAfterPowerOff needs.
            text += "state_dir = " + state_.path() + "\n";
        }
        cards_ = std::make_unique<cardsimtest::SimulatedCards>(text);
        ASSERT_TRUE(cards_->installed());
        sim_ = cards_->Attach(0);
        ASSERT_NE(sim_, nullptr);
        chips_ = std::make_unique<cardsim::ChipControl>(*sim_);
    }
    // Opens card 0; the board of the open card.
    CVx7000castBoardSupport* OpenCard(std::uint32_t mode = 1) {
        card_ = std::make_unique<CVx7000castSdkCard>(0);
        // mode is passed through to CreateCardObjects; the tests use 1 for the owner and 2 for a
        // CG-only client. A failed create still leaves card_ set, so TearDown still closes it.
        if (card_->CreateCardObjects(mode) != 1) {
            return nullptr;
        }
        return card_->m_pCardBoardSupport.get();
    }
    // The engine's output threads write to the card every frame: the memory
    // tests end them, so that card memory and the transfers counted are the
    // test's own.
    void EndEngineThreads() { boardtest::EndEngineThreads(*card_); }
    void ClearLogs() {
        // Clearing the logs before an open lets a test search for lines that only that open wrote.
        for (const auto& entry : std::filesystem::directory_iterator(logs_.path())) {
            std::filesystem::remove(entry.path());
        }
    }
    std::string Logs() const {
        std::string log;
        for (const auto& entry : std::filesystem::directory_iterator(logs_.path())) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            log += text.str();
        }
        return log;
    }
    // What an open holds of the process: its descriptors (the driver's, the
    // DMA buffers') and the named segments (the card's shared block, mutexes).
    struct Held {
        std::size_t descriptors = 0;
        std::vector<std::string> segments;
        bool operator==(const Held&) const = default;
    };
    static Held HeldNow() {
        Held h;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator("/proc/self/fd")) {
            ++h.descriptors;
        }
        // The named segments are listed so that an open which failed or was closed can be shown to
        // leave none behind.
        h.segments = os::testing::NamespaceSegments();
        return h;
    }

    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    cardsimtest::TempDir state_;
    std::unique_ptr<cardsimtest::SimulatedCards> cards_;
    std::unique_ptr<cardsim::Card> sim_;
    std::unique_ptr<cardsim::ChipControl> chips_;
    std::unique_ptr<CVx7000castSdkCard> card_;
    std::vector<std::string> boxes_;
    os::MessageBoxSink previousSink_;
};

// The memory tests overwrite card memory: the engine's streams stop first,
// as the SDK stops them.
void StopStreams(CBoardSupport* board) {
    // Stops all four channels, audio before video on each; the memory tests call this after
    // EndEngineThreads.
    for (int ch = 0; ch < 4; ++ch) {
        board->StopAudioStream(ch);
        board->StopVideoStream(ch);
    }
}

std::string CompareBox(std::uint32_t address, std::uint32_t found, std::uint32_t expected) {
    char text[96];
    // Builds the exact message box text the SDRAM test shows for a mismatch, with all three values
    // as eight hex digits.
    std::snprintf(text, sizeof(text), "addr:0x%.8x error! 0x%.8x shall be 0x%.8x", address, found,
                  expected);
    return text;
}

TEST_F(BoardCardTest, ConfigurationExportsOnAnOpenCardLeaveItOpen) {
    Install();
    CVx7000castBoardSupport* board = OpenCard();
    ASSERT_NE(board, nullptr);
    // The open itself counts one FPGA reload, so later reload counts are checked relative to this
    // one.
    const std::uint64_t reloadsAtOpen = sim_->ConfigDevice().reloads;
    EXPECT_EQ(reloadsAtOpen, 1u) << "the open reloads the FPGA";

    std::vector<std::uint8_t> image(600);
    // A fixed seed gives the same 600 bytes on every run, so update and verify see identical data.
    std::mt19937 random(11);
    for (auto& b : image) {
        b = static_cast<std::uint8_t>(random());
    }
    EXPECT_EQ(board->OpenConfigDevice(), 1);
    EXPECT_EQ(board->CloseConfigDevice(), 1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(board->UpdateConfigDeviceFromBuffer(image.data(), 600), 1);
    EXPECT_EQ(board->VerifyConfigDeviceFromBuffer(image.data(), 600), 1);
    // A size without a buffer leaves the programmed image as it is.
    const auto programmed = sim_->ConfigDevice();
    // A null buffer with a nonzero size is refused with 0. The unchanged erase, page and reload
    // counts show the device was never accessed.
    EXPECT_EQ(board->ProgramConfigDeviceFromBuffer(nullptr, 600), 0);
    EXPECT_EQ(sim_->ConfigDevice().erases, programmed.erases);
    EXPECT_EQ(sim_->ConfigDevice().pages.size(), programmed.pages.size());
    EXPECT_EQ(sim_->ConfigDevice().reloads, programmed.reloads) << "refused before any access";
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    int stage = 0, percent = 0;
    EXPECT_EQ(board->GetConfigProgress(&stage, &percent), 1);
    // After the last completed access, the board reports stage 3 at 100 percent.
    EXPECT_EQ(stage, 3);
    EXPECT_EQ(percent, 100);

    CVx7000castPciBridge* bridge = card_->m_pPciBridge.get();
    ASSERT_NE(bridge->m_pDevice, nullptr);
    // Before DMA is tried, the card's PCI device must still carry the valid tag and bridge
    // register 0x18 must still have bit 6 set.
    EXPECT_EQ(bridge->m_pDevice->uiTag, kPciTagValid) << "the card's device stays open";
    EXPECT_EQ(sim_->BridgeRegister(0x18) & 0x40, 0x40u) << "card memory reachable again";
    std::vector<std::uint32_t> words(1024, 0x5A5A0000u);
    ASSERT_EQ(bridge->LockDma(1), 1);
    // A 4096-byte write of 0x5A5A0000 words to card address 0x300000, read back below, shows that
    // DMA still works end to end.
    EXPECT_EQ(bridge->DmaTransfer(1, words.data(), 0x300000, 4096, 0), 1);
    EXPECT_EQ(bridge->WaitDmaInterrupt(1), 1) << "DMA works after the configuration access";
    bridge->UnlockDma(1);
    std::uint32_t first = 0;
    ASSERT_TRUE(sim_->ReadMemory(0x300000, &first, 4));
    EXPECT_EQ(first, 0x5A5A0000u);

    // Leaving active-serial mode reloads the FPGA, as ReloadFpga does.
    const std::uint64_t reloads = sim_->ConfigDevice().reloads;
    // The configuration calls above add two reloads to the one from the open, and ReloadFpga then
    // adds exactly one more.
    EXPECT_EQ(reloads, reloadsAtOpen + 2);
    EXPECT_EQ(board->ReloadFpga(), 1);
    EXPECT_EQ(sim_->ConfigDevice().reloads, reloads + 1);
    EXPECT_EQ(bridge->m_pDevice->uiTag, kPciTagValid);
}

TEST_F(BoardCardTest, FpgaVersionGateByCardId) {
    struct Case {
        const char* line;
        bool opens;
    };
    // Each id has its own highest FPGA version that the open accepts. 0x7A10 opens at 0x0500FF but
    // not at 0x050100; 0x7A00 opens at 0x050100 but not at 0x050200.
    const Case cases[] = {
        {"id=0x7A10 fpga=0x0500FF", true},
        {"id=0x7A00 fpga=0x050100", true},
        {"id=0x7A10 fpga=0x050100", false},
        {"id=0x7A00 fpga=0x050200", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        boxes_.clear();
        Install(c.line);
        auto card = std::make_unique<CVx7000castSdkCard>(0);
        EXPECT_EQ(card->CreateCardObjects(1), c.opens ? 1 : 0);
        // A refused open returns 0 and shows exactly one message box; an accepted open shows none.
        EXPECT_EQ(boxes_.size(), c.opens ? 0u : 1u);
        if (!c.opens && !boxes_.empty()) {
            EXPECT_EQ(boxes_[0], "软件版本太低，不支持此板卡，请更新软件！");
        }
        // Close is called whether or not the open succeeded, and its result is not checked.
        card->Close();
    }
}

// Bring-up failures: each driver request the bring-up needs fails once, by
// the card's request fault; the open fails, writes its line, and leaves no
// DMA channel open and no interrupt enabled.
TEST_F(BoardCardTest, BringUpFailuresAreLoggedAndLeaveNothingOpen) {
    struct Case {
        std::uint32_t code;
        std::uint32_t skip; // requests of the code served before the failing one
        std::uint32_t driverVersion;
        const char* line;
    };
    // Only the first case injects code 0 and also sets driver version 0x050000; it expects the PCI
    // open failure line. Both kNotificationRegister cases expect the same channel-0 line.
    const Case cases[] = {
        {0, 0, 0x050000, "pci open err"},
        {cardsim::drv::kDmaChannelOpen, 0, 0, "dma open 0 err"},
        {cardsim::drv::kDmaChannelOpen, 1, 0, "dma open 1 err"},
        {cardsim::drv::kInterruptEnable, 0, 0, "dma Interrupt 0 enable err"},
        {cardsim::drv::kInterruptEnable, 1, 0, "dma Interrupt 1 enable err"},
        {cardsim::drv::kNotificationRegister, 0, 0, "dma Interrupt 0 reg err"},
        {cardsim::drv::kNotificationRegister, 1, 0, "dma Interrupt 0 reg err"},
        // No card at the place the count gave: the FPGA reload's count and
        // find (17 finds, one per device number and the card's own) and the
        // bring-up's count (16) are served, the bring-up's find fails.
        {cardsim::drv::kDeviceFind, 33, 0, "pci find err"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Install();
        ClearLogs();
        // The fault is set after the install and before the open, so skip counts only the open's
        // requests.
        sim_->SetRequestFault(c.code, c.skip);
        // A zero driverVersion leaves the installed driver version unchanged.
        if (c.driverVersion != 0) {
            sim_->SetDriverVersion(c.driverVersion);
        }
        // Taken before the card object exists, so anything the failed open leaves behind shows up
        // as a difference.
        const Held before = HeldNow();
        EXPECT_EQ(OpenCard(), nullptr);
        // The card object is destroyed before the logs and held resources are read, so its
        // destructor's cleanup is included.
        card_.reset();
        const std::string log = Logs();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_FALSE(sim_->DmaChannel(ch).open) << ch;
        }
        EXPECT_EQ(sim_->InterruptEnables(), 0u);
        const Held after = HeldNow();
        EXPECT_EQ(after.descriptors, before.descriptors);
        EXPECT_EQ(after.segments, before.segments);
    }
}

// The card number is checked against the count before anything is opened:
// card 1 with one card present fails without a bring-up line and leaves
// card 0 as it was.
TEST_F(BoardCardTest, OpeningASecondCardWithOneCardPresentFailsQuietly) {
    Install();
    ClearLogs();
    const Held before = HeldNow();
    // Comparing the access sequence after the attempt shows that card 1's create touched no
    // register of card 0.
    const std::uint64_t accesses = sim_->LastAccessSeq();
    auto second = std::make_unique<CVx7000castSdkCard>(1);
    EXPECT_EQ(second->CreateCardObjects(1), 0);
    second.reset();
    const std::string log = Logs();
    for (const char* line : {"pci getcardnumber err", "pci find err", "pci open err",
                             "dma open 0 err", "dma open 1 err", "CardDeviceInitial fail"}) {
        EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
    }
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_FALSE(sim_->DmaChannel(ch).open) << ch;
    }
    EXPECT_EQ(sim_->InterruptEnables(), 0u);
    EXPECT_EQ(sim_->LastAccessSeq(), accesses) << "card 0's registers untouched";
    const Held after = HeldNow();
    EXPECT_EQ(after.descriptors, before.descriptors);
    EXPECT_EQ(after.segments, before.segments);
}

// The relays go back to bypass (mode 0) with the last process to close,
// whichever it is: a CG-only client that outlives the owner takes the card
// down, the owner's close before it leaves them on.
TEST_F(BoardCardTest, ACgClientClosingLastSetsTheRelaysToZero) {
    using namespace fpgareg;
    Install();
    ASSERT_NE(OpenCard(), nullptr);
    // Channel 0's video and audio relays in CTRL1, channel 1's video relay in
    // CTRL0, its audio relay in CTRL1.
    auto relays = [&] {
        const std::uint32_t c0 = sim_->FpgaRegister(kCtrl0), c1 = sim_->FpgaRegister(kCtrl1);
        return std::vector<bool>{
            ((c1 >> kC1FamilyVideoRelay0) & 1) != 0, ((c0 >> kC0VideoRelay) & 1) != 0,
            ((c1 >> kC1FamilyAudioRelay0) & 1) != 0, ((c1 >> kC1FamilyAudioRelay1) & 1) != 0};
    };
    // The owner's open turns all four relays on, and the last close turns them all off.
    const std::vector<bool> on(4, true), off(4, false);
    EXPECT_EQ(relays(), on) << "the owner's open sets every relay to 1";

    auto client = std::make_unique<CVx7000castSdkCard>(0);
    // The client's create, in mode 2, must succeed while the owner is still open.
    ASSERT_EQ(client->CreateCardObjects(2), 1);
    EXPECT_EQ(card_->Close(), 1);
    card_.reset();
    EXPECT_EQ(relays(), on) << "the client still has the card";

    EXPECT_EQ(client->Close(), 1);
    client.reset();
    // Only this last close, the client's, returns every relay to 0 and leaves no DMA channel or
    // interrupt enabled.
    EXPECT_EQ(relays(), off);
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_FALSE(sim_->DmaChannel(ch).open) << ch;
    }
    EXPECT_EQ(sim_->InterruptEnables(), 0u);
}

TEST_F(BoardCardTest, BoardVersionAndSerialNumber) {
    Install();
    CVx7000castBoardSupport* board = OpenCard();
    ASSERT_NE(board, nullptr);
    std::uint32_t version = 0;
    EXPECT_EQ(board->GetBoardVersion(&version), 1);
    // With no id line and a blank EEPROM, 0x00010000 is the expected version.
    EXPECT_EQ(version, 0x00010000u) << "a blank EEPROM gives the kept version";

    // 0xAB020304 is stored low byte first in bytes 124 to 127, with the top byte written as 0, so
    // it reads back as 0x00020304.
    EXPECT_EQ(board->SetBoardVersion(0xAB020304u), 1);
    auto image = chips_->EepromImage();
    EXPECT_EQ(image[124], 0x04);
    EXPECT_EQ(image[125], 0x03);
    EXPECT_EQ(image[126], 0x02);
    EXPECT_EQ(image[127], 0x00);
    EXPECT_EQ(board->GetBoardVersion(&version), 1);
    EXPECT_EQ(version, 0x00020304u);

    image = chips_->EepromImage();
    // The serial comes from the first two and last two bytes of the record at 245 to 252, and the
    // 0xEE bytes between are skipped. So 12 34 ... 56 78 reads as 0x12345678.
    const std::uint8_t record[8] = {0x12, 0x34, 0xEE, 0xEE, 0xEE, 0xEE, 0x56, 0x78};
    for (int i = 0; i < 8; ++i) {
        image[245 + i] = record[i];
    }
    // Byte 242 is the valid flag. With 0, the call returns 0 and leaves serial at its sentinel
    // 0xDEADBEEF.
    image[242] = 0;
    chips_->SetEepromImage(image);
    std::uint32_t serial = 0xDEADBEEF;
    EXPECT_EQ(board->GetSerialNumber(&serial), 0) << "the record counts only when valid";
    EXPECT_EQ(serial, 0xDEADBEEFu);
    image[242] = 1;
    chips_->SetEepromImage(image);
    EXPECT_EQ(board->GetSerialNumber(&serial), 1);
    EXPECT_EQ(serial, 0x12345678u);

    int f1 = 0, valid = 0, f2 = 0, f3 = 0, f4 = 0;
    // After SetBoardRecord, the serial joins the upper half of the fourth argument with the lower
    // half of the fifth. 0x0A0B from 0x0A0B0C0D and 0x0E0F from 0x01020E0F give 0x0A0B0E0F.
    EXPECT_EQ(board->SetBoardRecord(0x0102, 1, 0x0304, 0x0A0B0C0D, 0x01020E0F), 1);
    EXPECT_EQ(board->GetBoardRecord(&f1, &valid, &f2, &f3, &f4), 1);
    EXPECT_EQ(f3, 0x0A0B0C0D);
    EXPECT_EQ(board->GetSerialNumber(&serial), 1);
    EXPECT_EQ(serial, 0x0A0B0E0Fu);

    std::uint32_t type = 0;
    EXPECT_EQ(board->GetCardTypeNumber(&type), 1);
    // 0x7A00 is the board's default card id, kept here because the install gives no id.
    EXPECT_EQ(type, 0x7A00u);
    void* memory = nullptr;
    EXPECT_EQ(board->GetCardMemoryAddress(&memory), 1);
    EXPECT_EQ(memory, board->m_pCardMemory);
    // Starts at 5 so the check shows that GetReserved writes 0.
    std::uint32_t reserved = 5;
    EXPECT_EQ(board->GetReserved(&reserved), 1);
    EXPECT_EQ(reserved, 0);

    // The user output pin through the board.
    EXPECT_EQ(board->SetUserOutput(0, 0), 1);
    // Output 0 is bit 16 of bridge register 0x6C. A level of 2 is refused with 0 and leaves the
    // bit as it was.
    EXPECT_EQ(sim_->BridgeRegister(0x6C) & 0x10000, 0u);
    EXPECT_EQ(board->SetUserOutput(0, 2), 0);
    EXPECT_EQ(board->SetUserOutput(0, 1), 1);
    EXPECT_EQ(sim_->BridgeRegister(0x6C) & 0x10000, 0x10000u);

    std::uint32_t status = 0;
    // Register 364 is set on the simulator first, so the getter must return the value just set.
    sim_->SetFpgaRegister(364, 0x40);
    EXPECT_EQ(board->GetStatusRegister364(&status), 1);
    EXPECT_EQ(status, 0x40u);
    EXPECT_EQ(board->GetStatusRegister20(&status), 1);
    // These two calls are checked only for success.
    EXPECT_EQ(board->ResetPciDevice(), 1);
}

TEST_F(BoardCardTest, DebugCommands) {
    Install("id=0x7A00");
    CVx7000castBoardSupport* board = OpenCard();
    ASSERT_NE(board, nullptr);
    struct Case {
        std::uint32_t type, reg, value;
        int result;
    };
    // Each of these must return 0 and leave uiResult at its sentinel. They are types the board
    // refuses, or refused registers: 4096 for 241, 0x1002 and 0xFFFFFFFC for 242, 512 for 225 and
    // 2 for 226.
    const Case refused[] = {
        {3, 0, 0, 0},        {19, 0, 0, 0},           {131, 0, 0, 0},   {147, 0, 0, 0},
        {129, 0, 0, 0},      {128, 0x100, 0, 0},      {1, 0, 0, 0},     {241, 4096, 1, 0},
        {242, 0x1002, 0, 0}, {242, 0xFFFFFFFC, 0, 0}, {225, 512, 1, 0}, {226, 2, 0, 0},
        {7, 0, 0, 0},        {243, 0, 0, 0},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.type);
        stDebugCommand command{c.type, c.reg, c.value, 0xCAFEF00D};
        EXPECT_EQ(board->ExecuteDebugCommand(&command, 4), 0);
        EXPECT_EQ(command.uiResult, 0xCAFEF00Du) << "result untouched";
    }

    // Type 241 writes value to FPGA register 40 and echoes the value in uiResult; type 242 reads
    // the register back.
    stDebugCommand command{241, 40, 120, 0};
    EXPECT_EQ(board->ExecuteDebugCommand(&command, 4), 1);
    EXPECT_EQ(command.uiResult, 120u);
    EXPECT_EQ(sim_->FpgaRegister(40), 120u);
    command = {242, 40, 0, 0};
    EXPECT_EQ(board->ExecuteDebugCommand(&command, 4), 1);
    EXPECT_EQ(command.uiResult, 120u);

    // Type 225 writes bridge register 108 and returns the whole register afterwards; its low 16
    // bits hold the written 0x0005.
    command = {225, 108, 0x00010005u, 0};
    EXPECT_EQ(board->ExecuteDebugCommand(&command, 4), 1);
    EXPECT_EQ(command.uiResult, sim_->BridgeRegister(108));
    EXPECT_EQ(command.uiResult & 0xFFFF, 0x0005u);
    command = {226, 108, 0, 0};
    EXPECT_EQ(board->ExecuteDebugCommand(&command, 4), 1);
    EXPECT_EQ(command.uiResult, sim_->BridgeRegister(108));

    for (std::uint32_t on : {1u, 0u}) {
        // Type 240 sets CTRL1 bit 4 from the reg field and leaves uiResult alone, so the sentinel
        // 0x1234 survives.
        command = {240, on, 0, 0x1234};
        EXPECT_EQ(board->ExecuteDebugCommand(&command, 4), 1);
        EXPECT_EQ(command.uiResult, 0x1234u);
        EXPECT_EQ((sim_->FpgaRegister(0x90) >> 4) & 1, on) << "CTRL1 bit 4";
    }

    // Decoder 0 (TVP5147) and encoder 1 (SAA7128): write then read back.
    command = {0, 0x10, 0x5A, 0};
    // Type 0 writes register 0x10 of the decoder at chip address 0xB8 and returns the value. The
    // peek confirms the write reached the chip.
    EXPECT_EQ(board->ExecuteDebugCommand(&command, 4), 1);
    EXPECT_EQ(command.uiResult, 0x5Au);
    std::uint8_t stored = 0;
    ASSERT_TRUE(chips_->PeekRegister(0xB8, 0x10, &stored));
    EXPECT_EQ(stored, 0x5A);
    command = {145, 0x10, 0, 0};
    // The encoder register is poked straight into the simulated chip at 0x8C, so type 145 has to
    // read it from the chip.
    ASSERT_TRUE(chips_->PokeRegister(0x8C, 0x10, 0x77));
    EXPECT_EQ(board->ExecuteDebugCommand(&command, 4), 1);
    EXPECT_EQ(command.uiResult, 0x77u);
}

TEST_F(BoardCardTest, SdramTestFindsAStuckBit) {
    Install();
    CVx7000castBoardSupport* board = OpenCard();
    ASSERT_NE(board, nullptr);
    // The threads and streams stop first, so only the test writes card memory.
    EndEngineThreads();
    StopStreams(board);
    EXPECT_EQ(board->TestSdram(), 1);
    EXPECT_TRUE(boxes_.empty()) << boxes_[0];

    const std::uint32_t address = 0x345678;
    const std::uint32_t block = address >> 20;
    // The pattern word for an address holds its 1 MB block in the top byte, plus its word index
    // within the block. Address 0x345678 is block 3, giving 0x03000000 + 0x1159E = 0x0301159E.
    const std::uint32_t expected = (block << 24) + (address & 0xFFFFF) / 4;
    const int bit = 3;
    // The bit is stuck at the opposite of its expected level, so the fault always shows. Bit 3 of
    // 0x0301159E is 1, so it sticks at 0 and the test reads 0x03011596.
    const int level = ((expected >> bit) & 1) == 0 ? 1 : 0;
    sim_->SetMemoryStuckBit(address, bit, level);
    // One bad word gives exactly one message box, in CompareBox's format.
    EXPECT_EQ(board->TestSdram(), 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], CompareBox(address, expected ^ (1u << bit), expected));
    sim_->ClearMemoryFaults();
}

TEST_F(BoardCardTest, SdramTestByDmaModesAndAnAliasedAddressLine) {
    Install();
    CVx7000castBoardSupport* board = OpenCard();
    ASSERT_NE(board, nullptr);
    EndEngineThreads();
    StopStreams(board);
    struct Case {
        int mode;
        std::size_t writes, reads;
    };
    // Modes 0 and 5 each write and read 8 transfers, mode 1 only writes and mode 2 only reads.
    // Every transfer has the same byte count.
    for (const Case& c : {Case{0, 8, 8}, Case{1, 8, 0}, Case{2, 0, 8}, Case{5, 8, 8}}) {
        SCOPED_TRACE(c.mode);
        // Transfers are counted from the sequence taken before each call, so earlier modes are not
        // included.
        const std::uint64_t seq = sim_->LastDmaSeq();
        EXPECT_EQ(board->TestSdramByDma(0, c.mode), 1);
        std::size_t writes = 0, reads = 0;
        for (const auto& t : sim_->DmaTransfers(seq)) {
            EXPECT_EQ(t.bytes, 829440u);
            (t.direction == 0 ? writes : reads) += 1;
        }
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(reads, c.reads);
    }
    EXPECT_TRUE(boxes_.empty());

    // Address line 22 ignored: the frames above 0xC00000 land on those at
    // 0x800000, and the test sees another block's words there.
    sim_->SetMemoryIgnoredAddressLine(22);
    EXPECT_EQ(board->TestSdramByDma(0, 0), 0);
    // An address fault gives a comparison box followed by a separate summary box for the DMA test.
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].rfind("addr:0x", 0), 0u);
    EXPECT_EQ(boxes_[1], "TestSdram Dma Operation Error!");
    sim_->ClearMemoryFaults();
}

TEST_F(BoardCardTest, SelfTestsOfRegistersChipsAndEeprom) {
    Install();
    CVx7000castBoardSupport* board = OpenCard();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->TestFpgaRegisters(), 1);
    EXPECT_EQ(board->TestChips(), 1);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(BoardCardTest, SettingsComeBackAfterPowerOff) {
    // keepState makes the second Install below reuse this card's stored state.
    Install("id=0x7A00", true);
    CVx7000castBoardSupport* board = OpenCard();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->SetVideoMode(0), 1);
    EXPECT_EQ(board->SetVideoSource(0, 1), 1);
    EXPECT_EQ(board->SetVideoInputBrightness(0, 77), 1);
    EXPECT_EQ(board->SetVideoInputContrast(0, 66), 1);
    EXPECT_EQ(board->SetLinePhase(90), 1);
    EXPECT_EQ(board->SetSyncSource(128), 1);
    ASSERT_EQ(card_->Close(), 1);
    card_.reset();

    Install("id=0x7A00", true); // powered off, and on again
    // Before the reopen, register 36 and the decoder's brightness are at their power-on 0, so the
    // values seen after the open must come from the stored settings.
    EXPECT_EQ(sim_->FpgaRegister(36), 0u);
    std::uint8_t brightness = 0xEE;
    ASSERT_TRUE(chips_->PeekRegister(0xB8, 0x09, &brightness));
    EXPECT_EQ(brightness, 0) << "a fresh card";
    const auto imageBefore = chips_->EepromImage();
    const std::uint64_t writesBefore = chips_->EepromWrites();
    board = OpenCard();
    ASSERT_NE(board, nullptr);
    // SetVideoMode(0) comes back as bit 12 of register 0x10 and a video standard of 0.
    EXPECT_EQ((sim_->FpgaRegister(0x10) >> 12) & 1, 1u) << "525 lines";
    EXPECT_EQ(board->m_iVideoStandard, 0);
    EXPECT_EQ(sim_->FpgaRegister(36), 90u) << "line phase";
    ASSERT_TRUE(chips_->PeekRegister(0xB8, 0x09, &brightness));
    EXPECT_EQ(brightness, 77);
    std::uint8_t contrast = 0;
    ASSERT_TRUE(chips_->PeekRegister(0xB8, 0x0A, &contrast));
    EXPECT_EQ(contrast, 66);
    int source = -1;
    EXPECT_EQ(board->GetVideoSource(0, &source), 1);
    EXPECT_EQ(source, 1);
    // The load writes nothing back; only the open's sync re-apply stores its byte.
    const auto imageAfter = chips_->EepromImage();
    for (int i = 0; i < 256; ++i) {
        // Byte 57 is kSyncByte in the fixture's EEPROM layout.
        if (i != 57) {
            EXPECT_EQ(imageAfter[i], imageBefore[i]) << "EEPROM byte " << i;
        }
    }
    EXPECT_LE(chips_->EepromWrites() - writesBefore, 1u);
}

TEST_F(BoardCardTest, RestoreDefaultWritesTheFactoryBytes) {
    struct Case {
        const char* line;
        bool byte192;
    };
    // Only the 0x7A20 case checks byte 192.
    for (const Case& c : {Case{"id=0x7A00", false}, Case{"id=0x7A20", true}}) {
        SCOPED_TRACE(c.line);
        Install(c.line);
        CVx7000castBoardSupport* board = OpenCard();
        ASSERT_NE(board, nullptr);
        // Brightness and line phase change first so the restore has something to undo; their
        // results are not checked.
        board->SetVideoInputBrightness(0, 3);
        board->SetLinePhase(5);
        EXPECT_EQ(board->RestoreDefault(), 1);
        const auto image = chips_->EepromImage();
        // Each pair is an EEPROM address and the value RestoreDefault must leave there.
        const std::pair<int, int> bytes[] = {{56, 1},   {57, 128}, {61, 0},   {62, 128}, {63, 132},
                                             {64, 128}, {66, 128}, {67, 128}, {69, 128}, {68, 128}};
        for (auto [address, value] : bytes) {
            EXPECT_EQ(image[address], value) << "EEPROM byte " << address;
        }
        if (c.byte192) {
            EXPECT_EQ(image[192], 128);
        }
        EXPECT_EQ(sim_->FpgaRegister(36), 128u) << "the line phase took effect";
        // The card closes inside the loop so the next case installs a fresh one.
        ASSERT_EQ(card_->Close(), 1);
        card_.reset();
    }
}

TEST_F(BoardCardTest, SettingsTheStoreCannotDeliverAreSkipped) {
    Install("id=0x7A00");
    // Chip address 0xA0 answers nothing from here on, so the open's settings load cannot read the
    // stored values.
    ASSERT_TRUE(chips_->SetAbsent(0xA0, true));
    CVx7000castBoardSupport* board = OpenCard();
    ASSERT_NE(board, nullptr);
    std::size_t brightnessWrites = 0;
    for (const auto& t : chips_->Transactions()) {
        // A brightness write is a two-byte transaction to 0xB8 that starts with subaddress 0x09.
        if (t.address == 0xB8 && t.bytes.size() == 2 && t.bytes[0] == 0x09) {
            ++brightnessWrites;
        }
    }
    EXPECT_EQ(brightnessWrites, 0u) << "no picture control applied from an unread value";
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(logs_.path())) {
        std::ifstream in(entry.path());
        // Every file in the log folder is read, so the skip line is found whichever file it went
        // to.
        log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(log.find("LoadSettings: brightness not read, skipped"), std::string::npos) << log;
    // Makes chip 0xA0 present again before teardown.
    chips_->SetAbsent(0xA0, false);
}

} // namespace
