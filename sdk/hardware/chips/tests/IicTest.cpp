// The FPGA's I2C engine, pins and codec port, and the I2C masters, against
// the simulated card: what reaches register 96 and 108, and what the card's
// bus saw.
#include "ChipsFixture.h"

#include "hardware/fpga/FpgaRegisters.h"

#include <thread>

using chipstest::ChipsFixture;

namespace {

// 0x60 and 0x6C are registers 96 and 108 of the FPGA.
constexpr std::uint32_t kIicRegister = 0x60;
constexpr std::uint32_t kCodecPort = 0x6C;

class IicTest : public ChipsFixture {
protected:
    // The values written to one FPGA register since `after`.
    std::vector<std::uint32_t> RegisterWrites(std::uint32_t offset, std::uint64_t after) {
        std::vector<std::uint32_t> out;
        for (const auto& a : control_->Accesses(after)) {
            if (a.space == cardsim::AccessSpace::kBarSpace && a.bar == 3 && a.write &&
                a.offset == offset) {
                out.push_back(a.value);
            }
        }
        return out;
    }
};

TEST_F(IicTest, EngineCommandsCarryTheAddressByteAndTheLowByteOnly) {
    Open();
    struct Case {
        std::uint32_t direction;
        int result;
        std::vector<std::uint32_t> words;
    };
    // The word keeps 0x91 in its low byte and puts the address, with bit 0 set to the direction,
    // above it: 0x41 becomes 0x40 for direction 0 and 0x41 for 1; direction 2 is refused and
    // nothing is written.
    for (const Case& c : {Case{0, 1, {0x4091}}, Case{1, 1, {0x4191}}, Case{2, 0, {}}}) {
        SCOPED_TRACE(c.direction);
        std::uint64_t after = control_->LastAccessSeq();
        EXPECT_EQ(fpga()->IicEngineStart(0x41, c.direction), c.result);
        EXPECT_EQ(RegisterWrites(kIicRegister, after), c.words);
    }
    std::uint64_t after = control_->LastAccessSeq();
    fpga()->IicEngineStart(0xB8, 0);
    // 0x1FF is cut to its low byte: the word is 0xFF11, so the ninth bit never reaches the
    // register.
    fpga()->IicEngineWriteByte(0xB8, 0x1FF);
    fpga()->IicEngineReadByteAndStop(0xB8);
    auto words = RegisterWrites(kIicRegister, after);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[1], 0xFF11u);
    EXPECT_EQ(words[2], 0x69u);
}

TEST_F(IicTest, AnAbsentDeviceFailsAndReadsAsBlank) {
    Open();
    ASSERT_TRUE(chips_->SetAbsent(cardsim::chips::kTvp5147, true));
    std::uint8_t buffer[2] = {0x12, 0x34};
    // The failed read still fills both bytes with 0xFF, over the 0x12 and 0x34 put there.
    EXPECT_EQ(iic()->Read(0xB8, 0x3A, buffer, 2), 0);
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(buffer[1], 0xFF);
    std::uint8_t value = 5;
    EXPECT_EQ(iic()->Write(0xB8, 0x0A, &value, 1), 0);
    // A device that answers again is reached again: the failed transfers left
    // nothing that blocks the bus.
    ASSERT_TRUE(chips_->SetAbsent(cardsim::chips::kTvp5147, false));
    EXPECT_EQ(iic()->Write(0xB8, 0x0A, &value, 1), 1);
    EXPECT_EQ(Peek(0xB8, 0x0A), 5);
}

TEST_F(IicTest, EngineWritesAndReadsOfSeveralBytesGoToConsecutiveRegisters) {
    Open();
    const std::uint8_t data[3] = {0x11, 0x22, 0x33};
    // The bytes land in 0x40, 0x41 and 0x42, and a three-byte read from 0x40 brings 0x33 back
    // last.
    ASSERT_EQ(iic()->Write(0xB8, 0x40, data, 3), 1);
    EXPECT_EQ(Peek(0xB8, 0x40), 0x11);
    EXPECT_EQ(Peek(0xB8, 0x41), 0x22);
    EXPECT_EQ(Peek(0xB8, 0x42), 0x33);
    std::uint8_t back[3] = {};
    ASSERT_EQ(iic()->Read(0xB8, 0x40, back, 3), 1);
    EXPECT_EQ(back[2], 0x33);
}

TEST_F(IicTest, CodecPortWritesItsShadowWithoutReadingTheRegister) {
    Open("id=0x7A20");
    // The card's register is set to 0x80 directly: SetRegister108Bit1 then writes 0x2, built on
    // its shadow rather than on 0x80; after ReadRegister108 the shadow holds 0x80, so
    // SetRegister108Bit0 writes 0x81.
    control_->SetFpgaRegister(kCodecPort, 0x80);
    std::uint64_t after = control_->LastAccessSeq();
    auto* port = static_cast<CIoCardFpga*>(fpga());
    EXPECT_EQ(port->SetRegister108Bit1(), 1);
    EXPECT_EQ(RegisterWrites(kCodecPort, after), std::vector<std::uint32_t>{0x2});
    control_->SetFpgaRegister(kCodecPort, 0x80);
    after = control_->LastAccessSeq();
    port->ReadRegister108();
    port->SetRegister108Bit0();
    EXPECT_EQ(RegisterWrites(kCodecPort, after), std::vector<std::uint32_t>{0x81});
}

TEST_F(IicTest, BitFieldOfAByte) {
    struct Case {
        std::uint8_t old, value, shift, width, expected;
    };
    for (const Case& c :
         {Case{0x15, 2, 6, 2, 0x95}, Case{0x15, 0xFF, 3, 0, 0x15}, Case{0x15, 0xA7, 0, 8, 0xA7},
          Case{0x15, 0xA7, 0, 9, 0xA7}, Case{0xFF, 0, 1, 2, 0xF9}}) {
        EXPECT_EQ(IicMergeBits(c.old, c.value, c.shift, c.width), c.expected)
            << int(c.shift) << "/" << int(c.width);
    }
    // Through the bus: read, merge, write back.
    Open();
    ASSERT_TRUE(chips_->PokeRegister(0xB8, 0x31, 0x15));
    std::uint8_t value = 2;
    // The same merge through the bus: 0x15 is read from register 0x31, merged, and written back as
    // 0x95.
    EXPECT_EQ(iic()->WriteBits(0xB8, 0xB8, 0x31, &value, 6, 2), 1);
    EXPECT_EQ(Peek(0xB8, 0x31), 0x95);
}

// The bit-banged worker behind a plain master (engine flag 0), with the FPGA's
// register 96 on its pins.
class PinTest : public IicTest {
protected:
    void OpenPins() {
        Open();
        pins_ = std::make_unique<CIicMasterPro>(fpga(), objects_->globals.get());
        ASSERT_EQ(pins_->EnableFpgaIic(), 1);
    }
    void TearDown() override {
        // pins_ uses the FPGA and globals, so it goes before Close releases them.
        pins_.reset();
        IicTest::TearDown();
    }
    std::unique_ptr<CIicMasterPro> pins_;
};

TEST_F(PinTest, WriteIsOneTransactionWithEveryByteAcknowledged) {
    OpenPins();
    std::uint64_t after = Seq();
    const std::uint8_t data = 0x80;
    EXPECT_EQ(pins_->Write(0xB8, 0x0A, &data, 1), 1);
    auto log = chips_->Transactions(after);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].address, 0xB8);
    EXPECT_FALSE(log[0].read);
    EXPECT_TRUE(log[0].addressAcknowledged);
    EXPECT_EQ(log[0].bytes, (std::vector<std::uint8_t>{0x0A, 0x80}));
    EXPECT_EQ(log[0].acks, (std::vector<bool>{true, true}));
    EXPECT_TRUE(log[0].stopped);
    EXPECT_EQ(Peek(0xB8, 0x0A), 0x80);
}

TEST_F(PinTest, TwoByteReadRestartsWithTheReadAddressAndAnswersTheLastByteNot) {
    OpenPins();
    chips_->PokeRegister(0xB8, 0x0A, 0x5A);
    chips_->PokeRegister(0xB8, 0x0B, 0xC3);
    std::uint64_t after = Seq();
    std::uint8_t buffer[2] = {};
    EXPECT_EQ(pins_->Read(0xB8, 0x0A, buffer, 2), 1);
    EXPECT_EQ(buffer[0], 0x5A);
    EXPECT_EQ(buffer[1], 0xC3);
    auto log = chips_->Transactions(after);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].address, 0xB8);
    // Phase one writes only the register number and ends without a stop; phase two restarts at
    // 0xB9 (0xB8 | 1), acknowledges the first byte, leaves the last unacknowledged and stops.
    EXPECT_EQ(log[0].bytes, std::vector<std::uint8_t>{0x0A});
    EXPECT_FALSE(log[0].stopped);
    EXPECT_EQ(log[1].address, 0xB9);
    EXPECT_TRUE(log[1].repeated);
    EXPECT_EQ(log[1].acks, (std::vector<bool>{true, false}));
    EXPECT_TRUE(log[1].stopped);
    // A read of nothing reads nothing.
    after = Seq();
    EXPECT_EQ(pins_->Read(0xB8, 0x0A, buffer, 0), 1);
    EXPECT_EQ(Seq(), after);
}

TEST_F(PinTest, AnUnacknowledgedByteFailsTheTransferWhichStillStops) {
    OpenPins();
    chips_->SetAbsent(0xB8, true);
    std::uint64_t after = Seq();
    const std::uint8_t data = 0x80;
    EXPECT_EQ(pins_->Write(0xB8, 0x0A, &data, 1), 0);
    auto log = chips_->Transactions(after);
    ASSERT_EQ(log.size(), 1u);
    // Even with the address unacknowledged, the transaction ends with a stop.
    EXPECT_FALSE(log[0].addressAcknowledged);
    EXPECT_TRUE(log[0].stopped);
}

TEST_F(PinTest, PinsTheFpgaNeverTakesAreGivenUp) {
    OpenPins();
    // With the pins stuck, StrobeIicPins and SetIicClock give up and return 0; once released, the
    // clock can be set again.
    chips_->SetPinsStuck(true);
    EXPECT_EQ(fpga()->StrobeIicPins(), 0);
    EXPECT_EQ(fpga()->SetIicClock(1), 0);
    chips_->SetPinsStuck(false);
    EXPECT_EQ(fpga()->SetIicClock(1), 1);
}

TEST_F(IicTest, ReadShadowNeverTouchesTheBus) {
    Open();
    chips_->SetAbsent(0xB8, true);
    std::uint8_t shadow[256] = {};
    shadow[0x10] = 0x42;
    shadow[0x11] = 0x43;
    std::uint64_t after = Seq();
    std::uint8_t buffer[2] = {};
    EXPECT_EQ(iic()->ReadShadow(0xB8, 0x10, buffer, 2, shadow), 1);
    EXPECT_EQ(buffer[0], 0x42);
    EXPECT_EQ(buffer[1], 0x43);
    EXPECT_EQ(Seq(), after);
    // The shadowed write keeps the table even when the bus fails.
    const std::uint8_t data = 7;
    // WriteShadowed returns 0 because the device is absent, yet shadow[0x20] holds 7 all the same.
    EXPECT_EQ(iic()->WriteShadowed(0xB8, 0x20, &data, 1, shadow), 0);
    EXPECT_EQ(shadow[0x20], 7);
}

// Every phase on the bus is a whole transfer: a write of register and value
// with its stop, or a register write without stop followed at once by the
// repeated start that reads one byte and stops.
void ExpectWellFormed(const std::vector<cardsim::I2cTransaction>& log) {
    for (std::size_t i = 0; i < log.size(); ++i) {
        const auto& t = log[i];
        // A read phase is only allowed right after its register write, which the unstopped branch
        // consumes with ++i.
        ASSERT_FALSE(t.read) << "a read phase without its register write at " << t.seq;
        // A stopped write carries the register and value, 2 bytes; an unstopped one carries only
        // the register.
        ASSERT_EQ(t.bytes.size(), t.stopped ? 2u : 1u) << "at " << t.seq;
        if (!t.stopped) {
            ASSERT_LT(i + 1, log.size());
            const auto& r = log[i + 1];
            ASSERT_TRUE(r.read && r.repeated && r.stopped && r.bytes.size() == 1u)
                << "at " << r.seq;
            ASSERT_EQ(r.address, t.address | 1);
            ++i;
        }
    }
}

TEST_F(IicTest, WritesAndBitFieldWritesNeverInterleaveAcrossThreadsAndProcesses) {
    Open();
    // The child opens card 0 under the same name_, so its transfers reach the same simulated bus.
    cardsimtest::Child child(CHIPS_CHILD, {});
    ASSERT_TRUE(child.started());
    child.Send("open " + name_);
    ASSERT_EQ(child.ReadLine(), "ok");
    std::uint64_t after = Seq();
    constexpr int kRounds = 60;
    // The child writes registers 0x20 and 0x21, and the threads write 0x22 and 0x23.
    child.Send("hammer " + std::to_string(kRounds));
    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i) {
            std::uint8_t value = static_cast<std::uint8_t>(i);
            iic()->Write(0xB8, 0x22, &value, 1);
        }
    });
    std::thread bits([&] {
        for (int i = 0; i < kRounds; ++i) {
            std::uint8_t value = 1;
            iic()->WriteBits(0xB8, 0xB8, 0x23, &value, static_cast<std::uint8_t>(i % 8), 1);
        }
    });
    writer.join();
    bits.join();
    // The child answers done only after its loop, so all its transactions are already in the log
    // read next.
    ASSERT_EQ(child.ReadLine(), "done");
    auto log = chips_->Transactions(after);
    // Per side: a write (one phase) and a bit field (a read pair and a write) a round.
    EXPECT_EQ(log.size(), 2u * 4 * kRounds);
    ExpectWellFormed(log);
    child.Send("exit");
    EXPECT_EQ(child.Wait(), 0);
}

} // namespace
