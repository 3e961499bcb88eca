// The video decoders and encoders and the audio codec against the simulated
// card's chips: what their operations send, seen in the bus log, the chips'
// registers and the codec's L3 port.
#include "ChipsFixture.h"

#include "hardware/chips/AudioCodec.h"
#include "hardware/chips/VideoDecoder.h"
#include "hardware/chips/VideoEncoder.h"

using chipstest::ChipsFixture;

namespace {

// Bus addresses as To, Writes and Peek take them; To compares each address with bit 0 cleared, so
// reads at 0xB9 count with writes at 0xB8.
constexpr std::uint8_t kTvp = 0xB8;
constexpr std::uint8_t kSaa = 0x8C;

class ChipDriverTest : public ChipsFixture {};

TEST_F(ChipDriverTest, Tvp5147StartsWith43PairsAndPausesAfterTheResetPair) {
    // Removing the settle-wait variable gives the product's own waits, which the 100 ms check
    // below needs; the variable is restored when the test ends.
    chipstest::ScopedTestPause productPauses(nullptr);
    Open();
    CVideoDecoderTvp5147 tvp(iic());
    std::uint64_t after = Seq();
    EXPECT_EQ(tvp.Initialize(), 1);
    auto log = To(kTvp, after);
    ASSERT_EQ(log.size(), 43u);
    // Pair 17 is the reset pair whose following gap is measured below; pair 42 is the last of the
    // 43.
    EXPECT_EQ(log[17].bytes, (std::vector<std::uint8_t>{0x03, 0x00}));
    EXPECT_EQ(log[18].bytes, (std::vector<std::uint8_t>{0x00, 0x0C}));
    EXPECT_EQ(log[42].bytes, (std::vector<std::uint8_t>{0xE0, 0x08}));
    // The card's clock follows the host's: the reset pair is followed by a pause of at least
    // 100 ms. (How long the other gaps are is up to the host's scheduler on a real clock, so
    // they are not compared with it.)
    std::uint64_t pause = log[18].timeNs - log[17].timeNs;
    // 100'000'000 ns is 100 ms, measured on the card's clock, which here follows the host's.
    EXPECT_GE(pause, 100'000'000u);
}

TEST_F(ChipDriverTest, Tvp5147HueIsOffsetAndLockFollowsTheSignal) {
    Open();
    CVideoDecoderTvp5147 tvp(iic());
    // The hue lands offset by 0x80 within a byte: 128 is written as 0x00 and 0 as 0x80.
    tvp.SetHue(128);
    EXPECT_EQ(Peek(kTvp, 0x0C), 0x00);
    tvp.SetHue(0);
    EXPECT_EQ(Peek(kTvp, 0x0C), 0x80);
    tvp.SetContrast(0x33);
    EXPECT_EQ(Peek(kTvp, 0x0A), 0x33);

    tvp.SelectInputCode1();
    EXPECT_EQ(Peek(kTvp, 0x00), 0x55);
    EXPECT_EQ(Peek(kTvp, 0x07) >> 6, 2);
    EXPECT_EQ(tvp.IsInputLocked(), 1);
    // ~0x2u clears only bit 1 of the signal mask, so input 0 keeps its signal and selecting it
    // below locks again.
    chips_->SetInputSignals(kTvp, ~0x2u); // input 1 loses its signal
    EXPECT_EQ(tvp.IsInputLocked(), 0);
    tvp.SelectInputCode0();
    EXPECT_EQ(tvp.IsInputLocked(), 1);
    // An unread status is no lock.
    chips_->SetAbsent(kTvp, true);
    EXPECT_EQ(tvp.IsInputLocked(), 0);
}

TEST_F(ChipDriverTest, Adv7180TablesAndControlsByAddress) {
    // After SetFirstAddress and SetSecondAddress the two decoders sit at 0x40 and 0x42 on one bus,
    // and each input table goes only to its own address: 16 writes against 13.
    Open("id=0x7A20");
    CVideoDecoderAdv7180 first(iic());
    CVideoDecoderAdv7180 second(iic());
    first.SetFirstAddress();
    second.SetSecondAddress();
    std::uint64_t after = Seq();
    first.SelectInputCode0();
    second.SelectInputCode0();
    EXPECT_EQ(Writes(0x40, after).size(), 16u);
    EXPECT_EQ(Writes(0x42, after).size(), 13u);
    EXPECT_EQ(Peek(0x42, 0x00), 0x03);

    after = Seq();
    // Neither call reaches the bus here (Seq is unchanged), while SetVideoModeNtsc sends one write
    // and SetChromaSaturation with 1 writes 200 to 0xE4.
    first.SetChromaSaturation(200, 2);
    first.SetVideoModePal();
    EXPECT_EQ(Seq(), after);
    first.SetVideoModeNtsc();
    EXPECT_EQ(Writes(0x40, after).size(), 1u);
    first.SetChromaSaturation(200, 1);
    EXPECT_EQ(Peek(0x40, 0xE4), 200);
    first.SetBrightness(0);
    EXPECT_EQ(Peek(0x40, 0x0A), 0x80);

    EXPECT_EQ(first.IsInputLocked(), 1);
    chips_->SetInputSignals(0x40, 0);
    EXPECT_EQ(first.IsInputLocked(), 0);
}

TEST_F(ChipDriverTest, AStuckRegisterFailsTheSelfTestAtOnceAndIsRestored) {
    Open();
    CVideoDecoderTvp5147 tvp(iic());
    ASSERT_TRUE(chips_->PokeRegister(kTvp, 0xE8, 0x12));
    EXPECT_EQ(tvp.TestWrite(), 1);
    EXPECT_EQ(Peek(kTvp, 0xE8), 0x12);
    EXPECT_TRUE(boxes_.empty());

    // Register 0xE8 now always reads 0x55, so the 0xAA pattern reads back wrong and TestWrite
    // returns 0 after a single pass, with one message box.
    ASSERT_TRUE(chips_->SetFixedRegister(kTvp, 0xE8, 0x55));
    std::uint64_t after = Seq();
    EXPECT_EQ(tvp.TestWrite(), 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Tvp5147 Wr b8 error!!");
    // One pass: 0x55, 0xAA, then back what the register read before the
    // test (the stuck register reads 0x55).
    auto writes = Writes(kTvp, after);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].second, 0x55);
    EXPECT_EQ(writes[1].second, 0xAA);
    EXPECT_EQ(writes[2].second, 0x55);
}

TEST_F(ChipDriverTest, Saa7128StartsWith104PairsAndGoesToFreeRunInOrder) {
    Open();
    CVideoEncoderSaa7128 saa(iic());
    saa.SetAlternateAddress();
    std::uint64_t after = Seq();
    EXPECT_EQ(saa.Initialize(), 1);
    EXPECT_EQ(Writes(kSaa, after).size(), 104u);
    EXPECT_EQ(Peek(kSaa, 0x61), 0x86);

    // Both registers start at 0xFF so the writes show which bits SetFreeRunMode changes: 0x62
    // loses bit 7 (0x7F) and is written first, then 0x5E loses bit 6 (0xBF); all other bits are
    // kept.
    chips_->PokeRegister(kSaa, 0x62, 0xFF);
    chips_->PokeRegister(kSaa, 0x5E, 0xFF);
    after = Seq();
    saa.SetFreeRunMode();
    auto writes = Writes(kSaa, after);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], std::make_pair(std::uint8_t{0x62}, std::uint8_t{0x7F}));
    EXPECT_EQ(writes[1], std::make_pair(std::uint8_t{0x5E}, std::uint8_t{0xBF}));

    saa.SetChromaPhase(0x40);
    saa.SetVideoModePal();
    EXPECT_EQ(Peek(kSaa, 0x5A), 0x0F);
    EXPECT_EQ(saa.TestWrite(), 1);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ChipDriverTest, Adv7343RealTimeControlAndARestoredSelfTest) {
    Open("id=0x7A20");
    CVideoEncoderAdv7343 adv(iic());
    struct Case {
        const char* what;
        std::function<void()> call;
        int field;
    };
    const Case cases[] = {{"genlock 0", [&] { adv.SetGenlockMode(0); }, 3},
                          {"genlock 5", [&] { adv.SetGenlockMode(5); }, 1},
                          {"free run", [&] { adv.SetFreeRunMode(); }, 0}};
    chips_->PokeRegister(0x54, 0x84, 0x40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        // The field is (value >> 1) & 3: genlock 0 sets it to 3, genlock 5 to 1, and free run
        // clears it to 0; bit 6 (0x40) survives each call.
        EXPECT_EQ((Peek(0x54, 0x84) >> 1) & 3, c.field);
        EXPECT_EQ(Peek(0x54, 0x84) & 0x40, 0x40);
    }
    adv.SetGenlockMode(0);
    EXPECT_EQ(adv.TestWrite(), 1);
    // Genlock 0 leaves field 3 (0x06) plus bit 6 (0x40), that is 0x46, which TestWrite puts back.
    EXPECT_EQ(Peek(0x54, 0x84), 0x46); // not left at 0xAA
    // Every operation of the SDI encoder stays off the bus.
    CVideoEncoderFpgaSdi sdi(iic());
    std::uint64_t after = Seq();
    EXPECT_EQ(sdi.TestWrite(), 1);
    EXPECT_EQ(sdi.SetGenlockMode(0), 1);
    EXPECT_EQ(sdi.Shutdown(), 1);
    // Seq unchanged: none of the three SDI calls made an I2C transaction, yet each returns 1.
    EXPECT_EQ(Seq(), after);
}

// ---- the codec's L3 port ----

class CodecTest : public ChipsFixture {
protected:
    void OpenCodec() {
        Open();
        codec_ = std::make_unique<CIoCardAudioCodecUda1345ts>(
            static_cast<CIoCardFpga*>(objects_->fpga.get()));
    }
    void TearDown() override {
        // The codec goes before Close releases objects_, which owns the FPGA the codec was given.
        codec_.reset();
        ChipsFixture::TearDown();
    }
    std::vector<std::pair<std::uint8_t, std::uint8_t>> L3(std::uint64_t after) {
        std::vector<std::pair<std::uint8_t, std::uint8_t>> out;
        for (const auto& b : chips_->L3Bytes(after)) {
            out.emplace_back(b.address, b.value);
        }
        return out;
    }
    std::unique_ptr<CIoCardAudioCodecUda1345ts> codec_;
};

using Bytes = std::vector<std::pair<std::uint8_t, std::uint8_t>>;

TEST_F(CodecTest, InitializeSendsTheStatusThenTheDataBytesLeastSignificantBitFirst) {
    OpenCodec();
    std::uint64_t accesses = control_->LastAccessSeq();
    EXPECT_EQ(codec_->Initialize(), 1);
    // Counted from seq 0: one status byte 0x21 at L3 address 0x16, then five data bytes at 0x14.
    EXPECT_EQ(
        L3(0),
        (Bytes{
            {0x16, 0x21}, {0x14, 0x00}, {0x14, 0x40}, {0x14, 0x80}, {0x14, 0xC3}, {0x14, 0x00}}));
    // The first address as the lines carried it: DATA at each rising CLOCK
    // while MODE is low.
    std::vector<int> bits;
    std::uint32_t last = 0;
    for (const auto& a : control_->Accesses(accesses)) {
        if (a.space != cardsim::AccessSpace::kBarSpace || !a.write || a.offset != 0x6C) {
            continue;
        }
        // Bit 0 is MODE, bit 1 CLOCK and bit 2 DATA; a rising edge is bit 1 set now but clear in
        // the previous write, and only the first 8 such bits with MODE low are kept.
        bool rising = (a.value & 2) != 0 && (last & 2) == 0;
        if (rising && (a.value & 1) == 0 && bits.size() < 8) {
            bits.push_back((a.value >> 2) & 1);
        }
        last = a.value;
    }
    // Least significant first, 0,1,1,0,1,0,0,0 is 2 + 4 + 16 = 0x16, the status address.
    EXPECT_EQ(bits, (std::vector<int>{0, 1, 1, 0, 1, 0, 0, 0}));

    std::uint64_t after = chips_->LastL3Seq();
    EXPECT_EQ(codec_->ResetCodec(), 1);
    EXPECT_EQ(L3(after), (Bytes{{0x14, 0x3F}}));
}

TEST_F(CodecTest, AWriteBeyondTheFourDataBytesIsRefusedUntouched) {
    OpenCodec();
    std::uint64_t accesses = control_->LastAccessSeq();
    // Refused with 0 before any line moves: no access to 0x6C follows.
    EXPECT_EQ(codec_->WriteData(3, 2), 0);
    for (const auto& a : control_->Accesses(accesses)) {
        EXPECT_NE(a.offset, 0x6Cu);
    }
}

TEST_F(CodecTest, FamilyDecoderSelectsTheBalancedInputOnControlWord1Bit17) {
    Open("id=0x7A20");
    CVx7000dxAudioDecoder decoder(fpga());
    // Input 0 sets bit 17 and input 1 clears it, while input 2 leaves it as the previous selection
    // did (1 after input 0, 0 after input 1).
    decoder.SetIndex(0);
    auto bit17 = [&] { return (control_->FpgaRegister(fpga()->m_uiCtrl1) >> 17) & 1u; };
    EXPECT_EQ(decoder.SelectInput(0), 1);
    EXPECT_EQ(bit17(), 1u);
    EXPECT_EQ(decoder.SelectInput(2), 1);
    EXPECT_EQ(bit17(), 1u);
    EXPECT_EQ(decoder.SelectInput(1), 1);
    EXPECT_EQ(bit17(), 0u);
    EXPECT_EQ(decoder.SelectInput(2), 1);
    EXPECT_EQ(bit17(), 0u);
}

} // namespace
