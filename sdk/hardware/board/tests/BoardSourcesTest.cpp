// Sources, relays, switches and picture controls on simulated cards: what
// reaches the FPGA's routing, the chips and the EEPROM store.
#include "BoardCardFixture.h"

namespace boardtest {
namespace {

// Bus addresses the simulated chips answer at; WritesTo and Peek take them to count writes and to
// read registers.
constexpr std::uint8_t kTvp5147 = 0xB8;
constexpr std::uint8_t kAdv7180First = 0x40;
constexpr std::uint8_t kAdv7180Second = 0x42;

class BoardSourcesTest : public BoardCardFixture {
protected:
    // CTRL1 bits 15 and 14: the video input route.
    std::pair<bool, bool> Route() {
        // Bits 15 and 14 of CTRL1 are compared as a pair. In these tests group 0 gives {false,
        // true}, group 1 {true, false} and group 2 {true, true}.
        const std::uint32_t c1 = Reg(kCtrl1);
        return {Bit(c1, 15), Bit(c1, 14)};
    }
};

TEST_F(BoardSourcesTest, VideoSourcesStoreFirstThenRouteAndSelect) {
    Open("id=0x7A20");
    // Input 4 of a group is only stored.
    std::uint64_t seq = Seq();
    const auto route = Route();
    EXPECT_EQ(board_->SetVideoSource(0, 4), 1);
    EXPECT_EQ(Eeprom(kVideoSourceByte), 4);
    EXPECT_EQ(Route(), route);
    EXPECT_EQ(WritesTo(kAdv7180First, seq) + WritesTo(kAdv7180Second, seq), 0u);

    // Inputs 5 and 6 of any group are decoder 0's composite input.
    struct Case {
        int code;
        std::pair<bool, bool> route; // bits 15, 14 on this card
    };
    // The same decoder input in two groups: 5 is group 0 and routes {false, true}, 0x15 is group 1
    // and routes {true, false}. Both reach only the first ADV7180.
    for (const Case& c : {Case{5, {false, true}}, Case{0x15, {true, false}}}) {
        SCOPED_TRACE(c.code);
        seq = Seq();
        EXPECT_EQ(board_->SetVideoSource(0, c.code), 1);
        EXPECT_EQ(Eeprom(kVideoSourceByte), c.code);
        EXPECT_EQ(Route(), c.route);
        EXPECT_GT(WritesTo(kAdv7180First, seq), 0u);
        EXPECT_EQ(WritesTo(kAdv7180Second, seq), 0u);
        int v = -1;
        EXPECT_EQ(board_->GetVideoSource(0, &v), 1);
        EXPECT_EQ(v, c.code);
    }

    const std::uint64_t writes = chips_->EepromWrites();
    // Channel 5 is refused before any EEPROM write, as the unchanged counter shows.
    EXPECT_EQ(board_->SetVideoSource(5, 0), 0) << "channel above 4";
    EXPECT_EQ(chips_->EepromWrites(), writes);
    // A code outside the table is stored and refused; the routing stays.
    EXPECT_EQ(board_->SetVideoSource(0, 0x3B), 0);
    EXPECT_EQ(Eeprom(kVideoSourceByte), 0x3B);
    EXPECT_EQ(Route(), (std::pair<bool, bool>{true, false}));
    // Channel 1 is kept at its own byte; other channels only by the getter's 1.
    EXPECT_EQ(board_->SetVideoSource(1, 2), 1);
    EXPECT_EQ(Eeprom(208), 2);
    int v = 55;
    // Channel 3 has no byte of its own: the getter returns 1 and leaves v at 55.
    EXPECT_EQ(board_->GetVideoSource(3, &v), 1);
    EXPECT_EQ(v, 55);
}

TEST_F(BoardSourcesTest, The7A40TakesOnlyItsSdiInputAndItsBringUpStoresIt) {
    Open("id=0x7A40");
    // Bring-up selected and stored video source 35; audio 17 is refused by
    // this card's own rule, so nothing was stored for it.
    EXPECT_EQ(Eeprom(kVideoSourceByte), 35);
    EXPECT_EQ(Eeprom(kAudioSourceByte), 0xFF);
    EXPECT_EQ(Route(), (std::pair<bool, bool>{true, true})) << "group 2";

    // Unlike the generic level, this card refuses a code before storing it, so the byte stays at
    // 35.
    EXPECT_EQ(board_->SetVideoSource(0, 0), 0);
    EXPECT_EQ(Eeprom(kVideoSourceByte), 35);
    ASSERT_EQ(board_->SetVideoSource(0, 4), 0) << "refused before it is stored";
    EXPECT_EQ(Eeprom(kVideoSourceByte), 35);
    const std::uint64_t seq = Seq();
    // 35 is group 2, input 3. The TVP5147 gets no write because input 3 is decoder 2's SDI input.
    EXPECT_EQ(board_->SetVideoSource(0, 35), 1);
    EXPECT_EQ(WritesTo(kTvp5147, seq), 0u) << "input 3 is decoder 2's, the SDI input";
    EXPECT_EQ(board_->SetAudioSource(0, 16), 1);
    EXPECT_EQ(Eeprom(kAudioSourceByte), 16);
}

TEST_F(BoardSourcesTest, AudioSourcesByCardId) {
    Open("id=0x7A00");
    // On 0x7A00, audio 17 is refused without being stored, while input 4 below is refused after
    // being stored.
    EXPECT_EQ(board_->SetAudioSource(0, 17), 0);
    EXPECT_EQ(Eeprom(kAudioSourceByte), 0xFF);
    EXPECT_EQ(board_->SetAudioSource(0, 4), 0) << "input 4 is no audio input";
    EXPECT_EQ(Eeprom(kAudioSourceByte), 4) << "stored all the same";

    Open("id=0x7A20");
    // Audio 0 clears CTRL2 bit 18 and sets CTRL1 bit 16; code 17 swaps both bits.
    ASSERT_EQ(board_->SetAudioSource(0, 0), 1);
    EXPECT_FALSE(Bit(Reg(kCtrl2), 18));
    EXPECT_TRUE(Bit(Reg(kCtrl1), 16));
    EXPECT_EQ(board_->SetAudioSource(0, 17), 1);
    EXPECT_EQ(Eeprom(kAudioSourceByte), 17);
    EXPECT_TRUE(Bit(Reg(kCtrl2), 18)) << "group 1's audio input";
    EXPECT_FALSE(Bit(Reg(kCtrl1), 16));
    int v = -1;
    EXPECT_EQ(board_->GetAudioSource(0, &v), 1);
    EXPECT_EQ(v, 17);
    EXPECT_EQ(board_->SetAudioSource(0, 0x21), 0) << "no audio decoder 2";
}

TEST_F(BoardSourcesTest, OutputSourcesRecordTheOwningChannel) {
    Open("id=0x7A00");
    EXPECT_EQ(board_->SetVideoOutputSource(0, 0x14), 1);
    // The output index is the high nibble: 0x14 lands at kVideoOutputByte + 1, and the owner byte
    // of output 1 gets channel 0.
    EXPECT_EQ(Eeprom(kVideoOutputByte + 1), 0x14);
    EXPECT_EQ(Eeprom(kVideoOwnerByte + 1), 0);
    int v = -1;
    EXPECT_EQ(board_->GetVideoOutputSource(0, 1, &v), 1);
    EXPECT_EQ(v, 0x14);

    const std::uint64_t writes = chips_->EepromWrites();
    // All three codes are refused before anything is stored, as the counter check after them
    // shows.
    EXPECT_EQ(board_->SetVideoOutputSource(0, 0x33), 0) << "no encoder 3";
    EXPECT_EQ(board_->SetVideoOutputSource(0, 0x02), 0) << "no encoder 0 on this family";
    EXPECT_EQ(board_->SetVideoOutputSource(0, 0x17), 0) << "format 7 does not exist";
    EXPECT_EQ(chips_->EepromWrites(), writes);

    // Channel 1 takes over output 1, so only channel 1 can read it afterwards. Output 4 is refused
    // to any reader.
    EXPECT_EQ(board_->SetVideoOutputSource(1, 0x12), 1);
    v = -1;
    EXPECT_EQ(board_->GetVideoOutputSource(0, 1, &v), 0) << "channel 1 owns output 1 now";
    EXPECT_EQ(board_->GetVideoOutputSource(1, 1, &v), 1);
    EXPECT_EQ(v, 0x12);
    EXPECT_EQ(board_->GetVideoOutputSource(1, 4, &v), 0);

    EXPECT_EQ(board_->SetAudioOutputSource(0, 0x11), 1);
    EXPECT_EQ(board_->GetAudioOutputSource(0, 1, &v), 1);
    EXPECT_EQ(v, 0x11);
    EXPECT_EQ(board_->SetAudioOutputSource(0, 0x21), 0) << "no audio encoder 2";
}

TEST_F(BoardSourcesTest, RelaysAndSwitches) {
    Open("id=0x7A00");
    // Relay 4 and mode 2 are both refused. Reads of relay 1 and audio relay 0 then show the values
    // set here.
    EXPECT_EQ(board_->SetVideoRelayMode(4, 1), 0);
    EXPECT_EQ(board_->SetVideoRelayMode(0, 2), 0);
    int mode = -1;
    EXPECT_EQ(board_->GetVideoRelayMode(1, &mode), 1);
    EXPECT_EQ(mode, 1) << "the open set every relay to 1";
    EXPECT_EQ(board_->SetVideoRelayMode(1, 0), 1);
    EXPECT_EQ(board_->GetVideoRelayMode(1, &mode), 1);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(board_->GetVideoRelayMode(4, &mode), 0);
    EXPECT_EQ(board_->SetAudioRelayMode(0, 0), 1);
    EXPECT_EQ(board_->GetAudioRelayMode(0, &mode), 1);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(board_->GetAudioRelayMode(7, &mode), 0);

    // The flag 0 is stored, and switch 1 goes on all the same.
    ASSERT_EQ(board_->SetSwitch(1, 0), 1);
    ASSERT_FALSE(Bit(Reg(kCtrl0), 18));
    // The first argument is the flag and the second is persist: flag 0 is stored, yet switch 1's
    // bit 18 is set.
    EXPECT_EQ(board_->SetSwitchFlag(0, 1), 1);
    EXPECT_EQ(Eeprom(kSwitchFlagByte), 0);
    EXPECT_TRUE(Bit(Reg(kCtrl0), 18));
    int flag = -1;
    EXPECT_EQ(board_->GetSwitchFlag(&flag), 1);
    EXPECT_EQ(flag, 0);
    // Without persist nothing is stored, whatever the write-back switch.
    const std::uint64_t writes = chips_->EepromWrites();
    // Persist 0 leaves the store alone even with write-back on.
    EXPECT_EQ(board_->SetSwitchFlag(1, 0), 1);
    EXPECT_EQ(chips_->EepromWrites(), writes);

    EXPECT_EQ(board_->SetSwitch(3, 1), 0);
    EXPECT_EQ(board_->SetSwitch(0, 1), 1);
    // Switch 0 is active low: turning it on clears bit 17, and turning it off sets the bit.
    EXPECT_FALSE(Bit(Reg(kCtrl0), 17)) << "switch 0 is active low";
    EXPECT_EQ(board_->SetSwitch(0, 0), 1);
    EXPECT_TRUE(Bit(Reg(kCtrl0), 17));
}

TEST_F(BoardSourcesTest, PictureControlsGoWholeToTheDecoderAndAsAByteToTheStore) {
    Open("id=0x7A00");
    std::uint64_t seq = Seq();
    // Contrast 300 writes 300 & 0xFF = 44 to the chip's register 0x0A and stores 255, while hue
    // 300 below is stored as 44.
    EXPECT_EQ(board_->SetVideoInputContrast(0, 300), 1);
    EXPECT_EQ(Peek(kTvp5147, 0x0A), 300 & 0xFF) << "the chip's own mapping of 300";
    EXPECT_GT(WritesTo(kTvp5147, seq), 0u);
    EXPECT_EQ(Eeprom(kContrastByte), 255);
    EXPECT_EQ(board_->SetVideoInputHue(0, 300), 1);
    EXPECT_EQ(Eeprom(kHueByte), 44);
    int v = -1;
    EXPECT_EQ(board_->GetVideoInputHue(0, &v), 1);
    EXPECT_EQ(v, 44);
    // 0x180 reads back as its low byte, 0x80.
    EXPECT_EQ(board_->SetVideoInputSaturation(0, 0x180), 1);
    EXPECT_EQ(board_->GetVideoInputSaturation(0, &v), 1);
    EXPECT_EQ(v, 0x80);
    EXPECT_EQ(board_->SetVideoInputSaturationComponent(0, 1, 0x17), 1);
    EXPECT_EQ(board_->GetVideoInputSaturationComponent(0, 1, &v), 1);
    EXPECT_EQ(v, 0x17);
    // For component 2 the read is refused, and the write is refused only while write-back is on.
    // Write-back is switched back on before the absent-decoder checks.
    EXPECT_EQ(board_->GetVideoInputSaturationComponent(0, 2, &v), 0);
    EXPECT_EQ(board_->SetVideoInputSaturationComponent(0, 2, 5), 0) << "not stored";
    board_->m_bEepromWriteBack = 0;
    EXPECT_EQ(board_->SetVideoInputSaturationComponent(0, 2, 5), 1);
    board_->m_bEepromWriteBack = 1;

    // Inputs whose decoder is absent: nothing at all.
    const std::uint64_t writes = chips_->EepromWrites();
    seq = Seq();
    // Inputs 3 and 1 have no decoder on 0x7A00: both calls return 1 with no EEPROM write and no
    // bus traffic.
    EXPECT_EQ(board_->SetVideoInputContrast(3, 128), 1);
    EXPECT_EQ(board_->SetVideoInputBrightness(1, 128), 1);
    EXPECT_EQ(chips_->EepromWrites(), writes);
    EXPECT_EQ(Seq(), seq);
}

// A client without chip objects: the settings that need a chip do nothing,
// and the card's own rules hold there too.
TEST_F(BoardSourcesTest, AClientWithoutDecodersStoresNothingForThemAndKeepsTheCardsRules) {
    Open("id=0x7A40");
    // A second card object for card 0 that builds no chip objects, on the card the fixture opened
    // with 35 stored.
    auto client = std::make_unique<CVx7000castSdkCard>(0);
    ASSERT_EQ(client->CreateCardObjects(2), 1);
    CVx7000castBoardSupport* cg = client->m_pCardBoardSupport.get();
    ASSERT_EQ(cg->m_apVideoDecoder[0], nullptr);
    const std::uint64_t writes = chips_->EepromWrites();
    EXPECT_EQ(cg->SetVideoInputLockMode(0, 1), 1);
    EXPECT_EQ(cg->SetVideoInputContrast(0, 10), 1);
    // This card's refusal of code 0 holds in the client too, and the byte stays at 35.
    EXPECT_EQ(cg->SetVideoSource(0, 0), 0) << "refused on this card, in any process";
    EXPECT_EQ(chips_->EepromWrites(), writes);
    EXPECT_EQ(Eeprom(kVideoSourceByte), 35);
    EXPECT_EQ(client->Close(), 1);
}

} // namespace
} // namespace boardtest
