// The EEPROM settings store against the simulated card's EEPROM: the map,
// the clamps, the board record, the self test, and a setting that outlives
// its process and the card's power.
#include "ChipsFixture.h"

#include "hardware/board/BoardSupport.h"

using chipstest::ChipsFixture;

namespace {

class NvRamTest : public ChipsFixture {
protected:
    std::uint8_t Byte(int address) { return chips_->EepromImage()[address]; }
};

TEST_F(NvRamTest, SettersClampAndGettersClampWhatIsStored) {
    Open();
    CVx4000dxNvRam& s = *nvram();
    struct Case {
        const char* what;
        std::function<int()> set;
        int address;
        int stored;
    };
    const Case cases[] = {
        {"mode 7", [&] { return s.SetVideoMode(7); }, 56, 1},
        {"chroma 300", [&] { return s.SetChromaPhase(300); }, 61, 255},
        {"sync 0x1234", [&] { return s.SetSyncSource(0x1234); }, 57, 0x34},
        {"switch -1", [&] { return s.SetSwitchFlag(-1); }, 123, 1},
        {"setting 59, 9", [&] { return s.SetSetting59(9); }, 59, 3},
        {"hue of input 3", [&] { return s.SetVideoInputHue(3, 77); }, 187, 77},
        {"captured level 256", [&] { return s.SetCapturedAudioLevel(256); }, 95, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.set(), 1);
        EXPECT_EQ(Byte(c.address), c.stored);
    }
    // A refused index touches nothing.
    std::uint64_t writes = chips_->EepromWrites();
    EXPECT_EQ(s.SetVideoInputContrast(4, 10), 0);
    EXPECT_EQ(chips_->EepromWrites(), writes);

    // Blank bytes read through the read clamps.
    int value = -1;
    EXPECT_EQ(Byte(60), 0xFF);
    EXPECT_EQ(s.GetVideoInputLockMode(&value), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(s.GetSetting70(&value), 1);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(s.GetLinePhase(&value), 1);
    EXPECT_EQ(value, 0xFF);
    s.SetVideoMode(0);
    EXPECT_EQ(s.GetVideoMode(&value), 1);
    EXPECT_EQ(value, 0);
}

TEST_F(NvRamTest, OutputSourcesBelongToTheChannelThatSetThem) {
    Open();
    CVx4000dxNvRam& s = *nvram();
    ASSERT_EQ(s.SetVideoOutputSource(1, 2, 35), 1);
    EXPECT_EQ(Byte(211), 1);
    EXPECT_EQ(Byte(92), 35);
    int value = -7;
    EXPECT_EQ(s.GetVideoOutputSource(0, 2, &value), 0);
    EXPECT_EQ(value, -7);
    EXPECT_EQ(s.GetVideoOutputSource(1, 2, &value), 1);
    EXPECT_EQ(value, 35);
    ASSERT_EQ(s.SetAudioOutputSource(0, 3, 17), 1);
    EXPECT_EQ(Byte(221), 0);
    EXPECT_EQ(Byte(217), 17);
    EXPECT_EQ(s.GetAudioOutputSource(0, 4, &value), 0);
}

TEST_F(NvRamTest, SaturationComponentsHaveTheirOwnBytes) {
    Open();
    auto image = chips_->EepromImage();
    image[194] = 61;
    image[182] = 62;
    chips_->SetEepromImage(image);
    int value = 0;
    EXPECT_EQ(nvram()->GetVideoInputSaturation(2, 5, &value), 1);
    EXPECT_EQ(value, 61);
    EXPECT_EQ(nvram()->GetVideoInputSaturation(2, 0, &value), 1);
    EXPECT_EQ(value, 62);
}

TEST_F(NvRamTest, BoardRecordRoundTripAndARefusedRecord) {
    Open();
    CVx4000dxNvRam& s = *nvram();
    std::uint64_t writes = chips_->EepromWrites();
    EXPECT_EQ(s.SetBoardRecord(0x1234, 0, 1, 2, 3), 0);
    EXPECT_EQ(chips_->EepromWrites(), writes);
    int f1 = 0, valid = 0, f2 = 0, f3 = 0, f4 = 0;
    EXPECT_EQ(s.GetBoardRecord(&f1, &valid, &f2, &f3, &f4), 0); // blank: 0xFF
    ASSERT_EQ(s.SetBoardRecord(0x1234, 1, 0xABCD, 0x01020304, static_cast<int>(0xF0E0D0C0)), 1);
    EXPECT_EQ(Byte(240), 0x12);
    EXPECT_EQ(Byte(245), 0x01);
    EXPECT_EQ(Byte(252), 0xC0);
    EXPECT_EQ(s.GetBoardRecord(&f1, &valid, &f2, &f3, &f4), 1);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(f1, 0x1234);
    EXPECT_EQ(f2, 0xABCD);
    EXPECT_EQ(f3, 0x01020304);
    EXPECT_EQ(static_cast<std::uint32_t>(f4), 0xF0E0D0C0u);
}

TEST_F(NvRamTest, RewritingTheBoardRecordLowersItsValidFlagFirst) {
    Open();
    CVx4000dxNvRam& s = *nvram();
    ASSERT_EQ(s.SetBoardRecord(1, 1, 2, 3, 4), 1);
    std::uint64_t after = Seq();
    ASSERT_EQ(s.SetBoardRecord(5, 1, 6, 7, 8), 1);
    auto writes = Writes(0xA0, after);
    ASSERT_EQ(writes.size(), 14u);
    EXPECT_EQ(writes.front(), std::make_pair(std::uint8_t{242}, std::uint8_t{0}));
    EXPECT_EQ(writes.back(), std::make_pair(std::uint8_t{242}, std::uint8_t{1}));
}

// The EEPROM takes no transaction while it writes its cells (5 ms after each
// write): the store's pause after every byte lets each of them land, and the
// same bytes without the pause are refused. The card's clock stands, so only
// the host's time ends a cycle; for the bytes without the pause, not even
// that: only the card's clock, which the test holds, however long the host
// takes between them.
TEST_F(NvRamTest, EveryByteOutlastsTheEepromsWriteCycle) {
    Open();
    control_->SetManualClock(true);
    CVx4000dxNvRam& s = *nvram();
    const std::uint64_t cycles = chips_->EepromWriteCycles();
    const std::uint64_t refusals = chips_->EepromBusyRefusals();
    ASSERT_EQ(s.SetBoardRecord(0x1234, 1, 0xABCD, 0x01020304, 0x05060708), 1);
    EXPECT_EQ(chips_->EepromWriteCycles(), cycles + 14) << "one write per byte";
    EXPECT_EQ(chips_->EepromBusyRefusals(), refusals) << "the pause outlasts every cycle";
    int f1 = 0, valid = 0, f2 = 0, f3 = 0, f4 = 0;
    ASSERT_EQ(s.GetBoardRecord(&f1, &valid, &f2, &f3, &f4), 1);
    EXPECT_EQ(f3, 0x01020304);
    EXPECT_EQ(f4, 0x05060708);

    // The store's loop without its pause: the second byte finds the EEPROM busy.
    chips_->SetEepromCycleOnCardClockOnly(true);
    const std::uint8_t bytes[2] = {0x11, 0x22};
    EXPECT_EQ(iic()->Write(0xA0, 10, &bytes[0], 1), 1);
    EXPECT_EQ(iic()->Write(0xA0, 11, &bytes[1], 1), 0);
    EXPECT_NE(Byte(11), 0x22);
    EXPECT_GT(chips_->EepromBusyRefusals(), refusals);
    chips_->SetEepromCycleOnCardClockOnly(false);
    control_->SetManualClock(false);
}

TEST_F(NvRamTest, SelfTestLeavesTheAreaBlank) {
    Open();
    auto image = chips_->EepromImage();
    image[5] = 0x12;
    chips_->SetEepromImage(image);
    EXPECT_EQ(nvram()->SelfTest(), 1);
    image = chips_->EepromImage();
    for (int i = 0; i < 48; ++i) {
        ASSERT_EQ(image[i], 0xFF) << i;
    }
}

// Every byte read or written is followed by the part's pause: 20 ms, or in a test process that
// shortens the settle waits, never less than the part's 5 ms write cycle.
TEST_F(NvRamTest, EveryByteIsFollowedByThePartsPause) {
    Open();
    struct Case {
        const char* testPause;
        std::uint64_t atLeastNs;
    } const cases[] = {{nullptr, 20'000'000}, {"1", 5'000'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.testPause == nullptr ? "the product's pause" : c.testPause);
        chipstest::ScopedTestPause pause(c.testPause);
        const std::uint8_t version[4] = {1, 2, 3, 4};
        std::uint8_t back[4] = {};
        const std::uint64_t after = Seq();
        ASSERT_EQ(nvram()->WriteBoardVersion(version), 1);
        ASSERT_EQ(nvram()->ReadBoardVersion(back), 1);
        ASSERT_EQ(std::vector<std::uint8_t>(back, back + 4),
                  std::vector<std::uint8_t>(version, version + 4));
        // A byte begins with a write: the address and the value, or the address to read from.
        std::vector<std::uint64_t> starts;
        for (const auto& t : To(0xA0, after)) {
            if (!t.read) {
                starts.push_back(t.timeNs);
            }
        }
        ASSERT_EQ(starts.size(), 8u);
        for (std::size_t i = 1; i < starts.size(); ++i) {
            EXPECT_GE(starts[i] - starts[i - 1], c.atLeastNs) << "before byte " << i;
        }
    }
}

TEST_F(NvRamTest, AnEepromThatDoesNotAnswerFailsSettersAndGetters) {
    Open();
    ASSERT_EQ(nvram()->SetChromaPhase(40), 1);
    ASSERT_TRUE(chips_->SetAbsent(cardsim::chips::kEeprom, true));
    EXPECT_EQ(nvram()->SetChromaPhase(41), 0);
    int value = -3;
    EXPECT_EQ(nvram()->GetChromaPhase(&value), 0);
    EXPECT_EQ(value, -3);
    std::uint8_t version[4] = {1, 2, 3, 4};
    EXPECT_EQ(nvram()->ReadBoardVersion(version), 0);
    EXPECT_EQ(version[0], 1);
    ASSERT_TRUE(chips_->SetAbsent(cardsim::chips::kEeprom, false));
    EXPECT_EQ(nvram()->GetChromaPhase(&value), 1);
    EXPECT_EQ(value, 40);
}

TEST_F(NvRamTest, ASettingIsSharedByProcessesAndOutlivesThePower) {
    cardsimtest::TempDir state;
    Open("", state.path());
    ASSERT_EQ(nvram()->SetChromaPhase(99), 1);
    {
        cardsimtest::Child child(CHIPS_CHILD, {});
        child.Send("open " + name_);
        ASSERT_EQ(child.ReadLine(), "ok");
        child.Send("get_chroma");
        EXPECT_EQ(child.ReadLine(), "1 99");
        child.Send("set_chroma 17");
        EXPECT_EQ(child.ReadLine(), "1");
        child.Send("exit");
        EXPECT_EQ(child.Wait(), 0);
    }
    Close(); // the last holder lets go: the card is powered off
    Open("", state.path());
    int value = 0;
    EXPECT_EQ(nvram()->GetChromaPhase(&value), 1);
    EXPECT_EQ(value, 17);
}

TEST_F(NvRamTest, TheBoardsAudioLevelsLiveInBytes94And95) {
    Open();
    CVx7000castBoardSupport board(0, objects_->bridge.get(), objects_->fpga.get(), iic(),
                                  objects_->globals.get(), nvram(), nullptr, nullptr);
    EXPECT_EQ(board.SaveMediaAudioLevel(300), 1);
    EXPECT_EQ(board.SaveCapturedAudioLevel(12), 1);
    EXPECT_EQ(Byte(94), 255);
    EXPECT_EQ(Byte(95), 12);
    int level = 0;
    EXPECT_EQ(board.LoadCapturedAudioLevel(&level), 1);
    EXPECT_EQ(level, 12);
    chips_->SetAbsent(cardsim::chips::kEeprom, true);
    level = -1;
    EXPECT_EQ(board.LoadMediaAudioLevel(&level), 0);
    EXPECT_EQ(level, -1);
    EXPECT_EQ(board.SaveMediaAudioLevel(3), 0);
}

TEST_F(NvRamTest, ANewEepromCarriesTheConfiguredBoardVersion) {
    Open("board=0x020100");
    std::uint8_t version[4] = {};
    ASSERT_EQ(nvram()->ReadBoardVersion(version), 1);
    EXPECT_EQ(version[0], 0x00);
    EXPECT_EQ(version[1], 0x01);
    EXPECT_EQ(version[2], 0x02);
    EXPECT_EQ(version[3], 0x00);
}

} // namespace
