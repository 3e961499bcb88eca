// The video standard, the sync source and genlock on simulated cards of each
// id: what reaches the FPGA, the chips and the EEPROM store.
#include "BoardCardFixture.h"

#include <vector>

namespace boardtest {
namespace {

// Bus addresses of the simulated chips, used to count writes and to read registers.
constexpr std::uint8_t kTvp5147 = 0xB8;
constexpr std::uint8_t kSaa7128 = 0x8C;
constexpr std::uint8_t kAdv7180First = 0x40;
constexpr std::uint8_t kAdv7180Second = 0x42;
constexpr std::uint8_t kAdv7343 = 0x54;

class BoardStandardTest : public BoardCardFixture {};

TEST_F(BoardStandardTest, VideoModeTakesTheLowByteAndReachesFpgaStoreAndEveryChip) {
    struct Case {
        const char* line;
        std::vector<std::uint8_t> chips; // the analogue chips of the card
    };
    for (const Case& c : {Case{"id=0x7A00", {kTvp5147, kSaa7128}},
                          Case{"id=0x7A20", {kAdv7180First, kAdv7180Second, kAdv7343}}}) {
        SCOPED_TRACE(c.line);
        Open(c.line);
        std::uint64_t seq = Seq();
        // 256 is 0x100, so only its low byte 0 counts, giving the 525-line standard: 0 is stored,
        // CTRL0 bit 12 is set, m_iVideoStandard is 0, and every analogue chip of the card is
        // written.
        ASSERT_EQ(board_->SetVideoMode(256), 1); // low byte 0: 525 lines
        EXPECT_EQ(Eeprom(kVideoModeByte), 0);
        EXPECT_TRUE(Bit(Reg(kCtrl0), 12));
        EXPECT_EQ(board_->m_iVideoStandard, 0);
        for (std::uint8_t chip : c.chips) {
            EXPECT_GT(WritesTo(chip, seq), 0u) << std::hex << int(chip);
        }
        // Starts at 7, so reading 0 proves the getter wrote.
        std::uint32_t mode = 7;
        EXPECT_EQ(board_->GetVideoMode(&mode), 1);
        EXPECT_EQ(mode, 0u);

        seq = Seq();
        // A low byte above 1 counts as 625 lines: 1 is stored and bit 12 is cleared.
        ASSERT_EQ(board_->SetVideoMode(2), 1); // above 1: 625 lines
        EXPECT_EQ(Eeprom(kVideoModeByte), 1);
        EXPECT_FALSE(Bit(Reg(kCtrl0), 12));
        EXPECT_EQ(board_->m_iVideoStandard, 1);
        // One chip per card is checked for the second change: the TVP5147 on 0x7A00 and the
        // ADV7343 on 0x7A20.
        EXPECT_GT(WritesTo(c.chips.front() == kTvp5147 ? kTvp5147 : kAdv7343, seq), 0u);
        EXPECT_EQ(board_->GetVideoMode(&mode), 1);
        EXPECT_EQ(mode, 1u);
    }
}

// A refused code returns 0 and leaves the store, the FPGA and the chips alone.
TEST_F(BoardStandardTest, RefusalsByCardIdChangeNothing) {
    struct Case {
        const char* line;
        std::vector<int> sync, video, audio;
    };
    // The sync, video and audio codes each card refuses, some only with the FPGA version on its
    // line; 0x7A40 refuses no sync code here.
    const Case cases[] = {
        {"id=0x7A00", {16}, {}, {17}},
        {"id=0x7A10 fpga=0x050003", {35, 16}, {35}, {16, 17}},
        {"id=0x7A30 fpga=0x050003", {35}, {35}, {16}},
        {"id=0x7A40", {}, {0, 5, 16, 0x22}, {0, 17, 18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Open(c.line);
        // Stops the engine's threads before the snapshot of EEPROM image, control registers and
        // bus position, which every refusal must leave as it was.
        EndEngineThreads();
        const auto image = chips_->EepromImage();
        const std::uint32_t ctrl0 = Reg(kCtrl0), ctrl1 = Reg(kCtrl1), ctrl2 = Reg(kCtrl2);
        const std::uint64_t seq = Seq();
        for (int code : c.sync) {
            EXPECT_EQ(board_->SetSyncSource(static_cast<std::uint32_t>(code)), 0) << code;
        }
        for (int code : c.video) {
            EXPECT_EQ(board_->SetVideoSource(0, code), 0) << code;
        }
        for (int code : c.audio) {
            EXPECT_EQ(board_->SetAudioSource(0, code), 0) << code;
        }
        EXPECT_EQ(chips_->EepromImage(), image);
        EXPECT_EQ(Seq(), seq) << "no bus traffic at all";
        // Bit 2 of CTRL0 (at the other offset on a card with CTRL0 and CTRL1
        // swapped) enables the video stream the engine's threads keep running.
        constexpr std::uint32_t kEngineOwned = ~(1u << 2);
        EXPECT_EQ(Reg(kCtrl0) & kEngineOwned, ctrl0 & kEngineOwned);
        EXPECT_EQ(Reg(kCtrl1) & kEngineOwned, ctrl1 & kEngineOwned);
        EXPECT_EQ(Reg(kCtrl2), ctrl2);
    }
}

TEST_F(BoardStandardTest, GenlockInputOfTheTwoDecoderCardWaitsForDecoder1AndLocks) {
    Open("id=0x7A20");
    // Presets the ADV7343's register 0x84 to 0xFF, so cleared bits 1 and 2 (mask 0x06) later show
    // the encoder was set to free run.
    ASSERT_TRUE(chips_->PokeRegister(kAdv7343, 0x84, 0xFF));
    const std::uint64_t seq = Seq();
    int r = 0;
    // Code 16 is group 1. The call takes at least 500 ms, selects FPGA sync 1, stores 16, sets bit
    // 1 of the second ADV7180's register 0x04 and leaves the first ADV7180 alone.
    const long long ms = TimedMs([&] { r = board_->SetSyncSource(16); });
    EXPECT_EQ(r, 1);
    EXPECT_GE(ms, 500);
    EXPECT_EQ(fpga_->SyncSelection(), 1);
    EXPECT_EQ(Eeprom(kSyncByte), 16);
    EXPECT_EQ(Peek(kAdv7180Second, 0x04) & 0x02, 0x02) << "decoder 1 is the sync reference";
    EXPECT_EQ(WritesTo(kAdv7180First, seq), 0u);
    EXPECT_EQ(Peek(kAdv7343, 0x84) & 0x06, 0) << "encoder 1 of this card runs free";
    EXPECT_TRUE(Bit(Reg(kCtrl1), 23)) << "CTRL1 bit 23 is back up";
    std::uint32_t stored = 0;
    EXPECT_EQ(board_->GetSyncSource(&stored), 1);
    EXPECT_EQ(stored, 16u);
}

TEST_F(BoardStandardTest, InputWithoutSignalFallsBackToFreeRunAfterAboutOneSecond) {
    Open("id=0x7A00");
    // Starts from genlock on code 3, so the fall to free run shows up as a change of FPGA
    // selection.
    ASSERT_EQ(board_->SetSyncSource(3), 1); // genlocked to group 0 first
    ASSERT_EQ(fpga_->SyncSelection(), 0);
    // The TVP5147 loses its signal. The SAA7128's registers 0x62 and 0x5E are preset to 0xFF, so
    // cleared bits 7 and 6 show the encoder was set to free run.
    ASSERT_TRUE(chips_->SetInputSignals(kTvp5147, 0));
    ASSERT_TRUE(chips_->PokeRegister(kSaa7128, 0x62, 0xFF));
    ASSERT_TRUE(chips_->PokeRegister(kSaa7128, 0x5E, 0xFF));
    int r = 0;
    // Code 0 waits at least a second on decoder 0, then runs free: the FPGA selects free run, 128
    // is stored in place of 0, and the log gets the unlocked line.
    const long long ms = TimedMs([&] { r = board_->SetSyncSource(0); });
    EXPECT_EQ(r, 1);
    EXPECT_GE(ms, 1000);
    EXPECT_EQ(fpga_->SyncSelection(), cardsim::FpgaControl::kSyncFreeRun);
    EXPECT_EQ(Eeprom(kSyncByte), 128);
    EXPECT_EQ(Peek(kSaa7128, 0x62) & 0x80, 0) << "encoder 1 in free run";
    EXPECT_EQ(Peek(kSaa7128, 0x5E) & 0x40, 0);
    EXPECT_NE(Log().find("setsyncmode uimode=128 unlocked! "), std::string::npos);
}

// The owner of the card asks for a reference whose group has no decoder on
// this card: nothing can lock to it, so the card runs free, says so and
// stores free run, as for an input without signal.
TEST_F(BoardStandardTest, OwnerFallsBackToFreeRunForAGroupWithoutADecoder) {
    // A card with decoder 0 only: decoder 1 (16, 23) and decoder 3 (48, 55)
    // are never built.
    Open("id=0x7A40");
    // 16 and 23 (0x17) are group 1, and 55 (0x37) is group 3; this card builds no decoder for
    // either group.
    for (std::uint32_t code : {16u, 23u, 55u}) {
        SCOPED_TRACE(code);
        // Each round starts again from group 0 genlock with fresh presets, so every code shows its
        // own fall to free run.
        ASSERT_EQ(board_->SetSyncSource(3), 1); // genlocked to group 0 first
        ASSERT_EQ(fpga_->SyncSelection(), 0);
        ASSERT_TRUE(chips_->PokeRegister(kSaa7128, 0x62, 0xFF));
        ASSERT_TRUE(chips_->PokeRegister(kSaa7128, 0x5E, 0xFF));
        // The log offset makes each round find its own line, not the line of an earlier round.
        const std::size_t logged = Log().size();
        int r = 0;
        const long long ms = TimedMs([&] { r = board_->SetSyncSource(code); });
        EXPECT_EQ(r, 1);
        EXPECT_GE(ms, 1000);
        EXPECT_EQ(fpga_->SyncSelection(), cardsim::FpgaControl::kSyncFreeRun);
        EXPECT_EQ(Eeprom(kSyncByte), 128);
        std::uint32_t stored = 0;
        EXPECT_EQ(board_->GetSyncSource(&stored), 1);
        EXPECT_EQ(stored, 128u);
        EXPECT_EQ(Peek(kSaa7128, 0x62) & 0x80, 0) << "encoder 1 in free run";
        EXPECT_EQ(Peek(kSaa7128, 0x5E) & 0x40, 0);
        EXPECT_NE(Log().find("setsyncmode uimode=128 unlocked! ", logged), std::string::npos);
    }
}

TEST_F(BoardStandardTest, Code52RunsFreeWithTheEncodersInGenlockModeWithoutWaiting) {
    for (const char* line : {"id=0x7A00", "id=0x7A20"}) {
        SCOPED_TRACE(line);
        Open(line);
        // On 0x7A20 the check is of the ADV7343's genlock bits; on 0x7A00 it is of the SAA7128's
        // silence.
        const bool twoDecoders = std::string(line) == "id=0x7A20";
        ASSERT_EQ(board_->SetSyncSource(3), 1);
        if (twoDecoders) {
            ASSERT_TRUE(chips_->PokeRegister(kAdv7343, 0x84, 0xFF));
        }
        const std::uint64_t seq = Seq();
        const std::size_t logged = Log().size();
        EXPECT_EQ(board_->SetSyncSource(52), 1);
        // No decoder reports a lock for code 52, so a lock wait would end in the log's
        // "unlocked!" line and free run stored in place of 52.
        EXPECT_EQ(Log().find("unlocked!", logged), std::string::npos) << "no lock wait";
        EXPECT_EQ(fpga_->SyncSelection(), cardsim::FpgaControl::kSyncFreeRun);
        // 52 is stored as given, not replaced by 128, and no decoder sees any write.
        EXPECT_EQ(Eeprom(kSyncByte), 52);
        for (std::uint8_t decoder : {kTvp5147, kAdv7180First, kAdv7180Second}) {
            EXPECT_EQ(WritesTo(decoder, seq), 0u) << std::hex << int(decoder);
        }
        if (twoDecoders) {
            EXPECT_EQ(Peek(kAdv7343, 0x84) & 0x06, 0) << "encoder 1 runs free on this card";
        } else {
            // The SAA7128's genlock mode writes nothing; its free run would.
            EXPECT_EQ(WritesTo(kSaa7128, seq), 0u);
        }
    }
}

TEST_F(BoardStandardTest, Code3EnablesDecoder0sReferenceAndRestartsItHalfASecondLater) {
    Open("id=0x7A00");
    // Register 0x31 is preset to 0xF8, low three bits clear. The signals are then removed, which
    // would force a fallback if code 3 waited for a lock.
    ASSERT_TRUE(chips_->PokeRegister(kTvp5147, 0x31, 0xF8));
    ASSERT_TRUE(chips_->SetInputSignals(kTvp5147, 0)); // no lock wait for 3, so no fallback
    const std::size_t logged = Log().size();
    int r = 0;
    const long long ms = TimedMs([&] { r = board_->SetSyncSource(3); });
    EXPECT_EQ(r, 1);
    // At least 500 ms, because the reference is restarted half a second after it is enabled.
    EXPECT_GE(ms, 500);
    // No decoder reports a lock for code 3, so a lock wait would end in the log's "unlocked!"
    // line and free run stored in place of 3: what the clock would show only on a quiet machine.
    EXPECT_EQ(Log().find("unlocked!", logged), std::string::npos) << "no lock wait";
    // 0xF8 | 0x05 = 0xFD: the low three bits become 5 and the upper five are kept.
    EXPECT_EQ(Peek(kTvp5147, 0x31), 0xFD) << "low bits 5, the others kept";
    EXPECT_EQ(fpga_->SyncSelection(), 0);
    EXPECT_EQ(Eeprom(kSyncByte), 3);
}

TEST_F(BoardStandardTest, InputStatusByCodeAndTheReferenceByFpgaVersion) {
    for (const char* line : {"id=0x7A00 fpga=0x050103", "id=0x7A00 fpga=0x050104"}) {
        SCOPED_TRACE(line);
        Open(line);
        // Codes 3, 5 and 19 are refused and locked keeps its 7. Code 0 reports the TVP5147's lock,
        // 1 and then 0 once its signals go, and 35 reports the FPGA's reference, the same on both
        // FPGA versions.
        for (int code : {3, 5, 19}) {
            int locked = 7;
            EXPECT_EQ(board_->GetVideoInputStatus(code, &locked), 0) << code;
            EXPECT_EQ(locked, 7);
        }
        int locked = 7;
        EXPECT_EQ(board_->GetVideoInputStatus(0, &locked), 1);
        EXPECT_EQ(locked, 1);
        ASSERT_TRUE(chips_->SetInputSignals(kTvp5147, 0));
        EXPECT_EQ(board_->GetVideoInputStatus(0, &locked), 1);
        EXPECT_EQ(locked, 0);

        fpga_->SetReference(true);
        EXPECT_EQ(board_->GetVideoInputStatus(35, &locked), 1);
        EXPECT_EQ(locked, 1);
        fpga_->SetReference(false);
        EXPECT_EQ(board_->GetVideoInputStatus(35, &locked), 1);
        EXPECT_EQ(locked, 0);
    }
}

TEST_F(BoardStandardTest, LockModeAndPhasesAreStoredAndReachTheHardware) {
    Open("id=0x7A00");
    // 0x101 is stored as its low byte, 1. Input 2 reads the same byte, so it reports 1 as well.
    EXPECT_EQ(board_->SetVideoInputLockMode(0, 0x101), 1);
    EXPECT_EQ(Eeprom(kLockModeByte), 1);
    int v = -1;
    EXPECT_EQ(board_->GetVideoInputLockMode(2, &v), 1);
    EXPECT_EQ(v, 1);
    // The field phase goes to its FPGA register and to the store; line phase 77 and setting 99
    // land in registers 0x24 and 0x30 (48).
    EXPECT_EQ(board_->SetFieldPhase(140), 1);
    EXPECT_EQ(Reg(kFieldPhaseRegister), 140u);
    EXPECT_EQ(Eeprom(kFieldPhaseByte), 140);
    EXPECT_EQ(board_->SetLinePhase(77), 1);
    EXPECT_EQ(Reg(0x24), 77u);
    EXPECT_EQ(board_->GetLinePhase(&v), 1);
    EXPECT_EQ(v, 77);
    EXPECT_EQ(board_->SetRegister48Setting(99), 1);
    EXPECT_EQ(Reg(0x30), 99u);
    // Any nonzero value sets CTRL0 bit 3, and the getter reports it as 1.
    EXPECT_EQ(board_->SetControl0Bit3Setting(5), 1);
    EXPECT_TRUE(Bit(Reg(kCtrl0), 3));
    EXPECT_EQ(board_->GetControl0Bit3Setting(&v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(board_->SetChromaPhase(0x1AB), 1);
    EXPECT_EQ(board_->GetChromaPhase(&v), 1);
    EXPECT_EQ(v, 0xAB);

    // With the write-back switch off the hardware follows and the store does not.
    board_->m_bEepromWriteBack = 0;
    const std::uint64_t writes = chips_->EepromWrites();
    EXPECT_EQ(board_->SetFieldPhase(150), 1);
    EXPECT_EQ(Reg(kFieldPhaseRegister), 150u);
    EXPECT_EQ(chips_->EepromWrites(), writes);
    board_->m_bEepromWriteBack = 1;
}

TEST_F(BoardStandardTest, GettersPassOnAFailedStoreRead) {
    Open("id=0x7A00");
    // Makes the store device at 0xA0 absent, so every store read fails: each getter returns 0 and
    // leaves its 77.
    ASSERT_TRUE(chips_->SetAbsent(0xA0, true));
    int v = 77;
    EXPECT_EQ(board_->GetFieldPhase(&v), 0);
    EXPECT_EQ(board_->GetVideoSource(0, &v), 0);
    EXPECT_EQ(board_->GetVideoInputContrast(0, &v), 0);
    EXPECT_EQ(v, 77);
    std::uint32_t u = 77;
    EXPECT_EQ(board_->GetSyncSource(&u), 0);
    EXPECT_EQ(u, 77u);
    ASSERT_TRUE(chips_->SetAbsent(0xA0, false));
}

// The field phase correction by register 904's counts.
TEST_F(BoardStandardTest, PhaseAdjustMovesTheFieldPhaseOnceWithinItsRange) {
    Open("id=0x7A20");
    // Stores sync 16 directly, so PhaseAdjust finds a genlock source without running the sync
    // switch and its wait.
    ASSERT_EQ(board_->m_pNvRam->SetSyncSource(16), 1);
    struct Case {
        std::uint32_t ref2Lock, lock2Ref;
        int field;
        int result;
        int fieldAfter;
        const char* line; // expected in the log
    };
    // Counts 10 and 20 move the field phase up by 10 (200 to 210), and 20 and 10 move it down by
    // 10 (30 to 20). Moves that would reach 260 or 0 are refused with 0 and the field kept. Equal
    // counts, or a ref2Lock of 0, leave the field and return 1.
    const Case cases[] = {
        {10, 20, 250, 0, 250, "场偏移值超过调整范围！260 "},
        {20, 10, 10, 0, 10, "场偏移值超过调整范围！0 "},
        {20, 10, 30, 1, 20, "调整后 uiRef2Lock=20 uiLock2Ref=10  uiFieldPhase=20 "},
        {10, 20, 200, 1, 210, "调整后 uiRef2Lock=10 uiLock2Ref=20  uiFieldPhase=210 "},
        {15, 15, 100, 1, 100, "调整前 uiRef2Lock=15 uiLock2Ref=15  uiFieldPhase=100 "},
        {0, 15, 100, 1, 100, "调整后 uiRef2Lock=0 uiLock2Ref=15  uiFieldPhase=100 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case sets its own starting field before the counters, so cases don't depend on one
        // another.
        ASSERT_EQ(board_->SetFieldPhase(c.field), 1);
        fpga_->SetPhaseCounters(c.ref2Lock, c.lock2Ref);
        EXPECT_EQ(board_->PhaseAdjust(), c.result);
        // The corrected value goes to both the FPGA register and the store.
        EXPECT_EQ(Reg(kFieldPhaseRegister), static_cast<std::uint32_t>(c.fieldAfter));
        EXPECT_EQ(Eeprom(kFieldPhaseByte), c.fieldAfter);
        EXPECT_NE(Log().find(c.line), std::string::npos);
    }
}

TEST_F(BoardStandardTest, PhaseAdjustNeedsALockedGenlockInputAsSyncSource) {
    Open("id=0x7A20");
    fpga_->SetPhaseCounters(20, 10);
    ASSERT_EQ(board_->SetFieldPhase(30), 1);

    // Stored sync 128 is no genlock input, so the adjustment is refused with a log line.
    ASSERT_EQ(board_->m_pNvRam->SetSyncSource(128), 1);
    EXPECT_EQ(board_->PhaseAdjust(), 0);
    EXPECT_NE(Log().find("未选择Genlock信号作时钟源！"), std::string::npos);

    ASSERT_EQ(board_->m_pNvRam->SetSyncSource(16), 1);
    // Group 1's decoder loses its signal: the adjustment is refused and the field stays at 30. The
    // signal is restored afterwards.
    ASSERT_TRUE(chips_->SetInputSignals(kAdv7180Second, 0));
    EXPECT_EQ(board_->PhaseAdjust(), 0);
    EXPECT_NE(Log().find("Genlock信号未锁定！"), std::string::npos);
    EXPECT_EQ(Reg(kFieldPhaseRegister), 30u);
    ASSERT_TRUE(chips_->SetInputSignals(kAdv7180Second, 0xFFFF));

    // The phase measurement follows the stored video source's decoder group.
    struct Source {
        int code;
        bool bit25, bit24;
    };
    // The stored video source picks the CTRL1 bit: 35 (group 2) sets bit 25, and 0 (group 0) sets
    // bit 24. Equal counts of 12 leave the field and return 1.
    for (const Source& s : {Source{35, true, false}, Source{0, false, true}}) {
        SCOPED_TRACE(s.code);
        ASSERT_EQ(board_->m_pNvRam->SetVideoSource(0, s.code), 1);
        fpga_->SetPhaseCounters(12, 12);
        EXPECT_EQ(board_->PhaseAdjust(), 1);
        EXPECT_EQ(Bit(Reg(kCtrl1), 25), s.bit25);
        EXPECT_EQ(Bit(Reg(kCtrl1), 24), s.bit24);
    }
    // A source without signal is logged.
    ASSERT_TRUE(chips_->SetInputSignals(kAdv7180First, 0));
    EXPECT_EQ(board_->CheckVideoSourceSignal(0), 0);
    EXPECT_NE(Log().find("所选视频源 0 信号未接入！"), std::string::npos);
}

TEST_F(BoardStandardTest, FamilyOperationsBehindTheFpgaVersionGate) {
    struct Case {
        const char* line;
        int gate;
    };
    // 0x7A00 with FPGA 0x050003 has the gate closed and with 0x050104 open; 0x7A20 has it open
    // even with 0x050003.
    for (const Case& c : {Case{"id=0x7A00 fpga=0x050003", 0}, Case{"id=0x7A00 fpga=0x050104", 1},
                          Case{"id=0x7A20 fpga=0x050003", 1}}) {
        SCOPED_TRACE(c.line);
        Open(c.line);
        EXPECT_EQ(board_->IsFpgaVersionAtLeast50100(), c.gate);
        EXPECT_EQ(board_->SetControl2Bit6(), c.gate);
        EXPECT_EQ(Bit(Reg(kCtrl2), 6), c.gate == 1);
        EXPECT_EQ(board_->IsControl2Bit6Set(), c.gate);
        EXPECT_EQ(board_->WriteControl2Bit5(1), c.gate);
        EXPECT_EQ(Bit(Reg(kCtrl2), 5), c.gate == 1);
        // Clearing bit 5 returns 1 with the gate closed too.
        EXPECT_EQ(board_->WriteControl2Bit5(0), 1);
        EXPECT_FALSE(Bit(Reg(kCtrl2), 5));
        EXPECT_EQ(board_->ClearControl2Bit6(), c.gate);
        EXPECT_FALSE(Bit(Reg(kCtrl2), 6));

        int v = 0;
        EXPECT_EQ(board_->GetValue16(&v), 1);
        EXPECT_EQ(v, 16);
        // A raw value in register 0x54 is read back whole.
        sim_->SetFpgaRegister(0x54, 0x1234);
        std::uint32_t u = 0;
        EXPECT_EQ(board_->GetFpgaRegTest1(&u), 1);
        EXPECT_EQ(u, 0x1234u);
        fpga_->SetStatusBits(0x21);
        EXPECT_EQ(board_->ReadRegister20Alt(&u), 1);
        EXPECT_EQ(u & 0x21, 0x21u);
    }
}

// A CG-only client has no chip objects: its open applies the stored sync
// source without a lock wait and must neither unlock the card nor rewrite
// the store.
TEST_F(BoardStandardTest, ACgClientsOpenLeavesTheOwnersGenlockAlone) {
    Open("id=0x7A20");
    // The owner genlocks to 16 and sets field phase 140; the register and write-count snapshot
    // follows.
    ASSERT_EQ(board_->SetSyncSource(16), 1);
    ASSERT_EQ(board_->SetFieldPhase(140), 1);
    ASSERT_EQ(fpga_->SyncSelection(), 1);
    const std::uint32_t ctrl0 = Reg(kCtrl0), ctrl1 = Reg(kCtrl1);
    const std::uint64_t writes = chips_->EepromWrites();

    auto client = std::make_unique<CVx7000castSdkCard>(0);
    int opened = 0;
    // The client builds no decoder 1, yet reads the card id.
    opened = client->CreateCardObjects(2);
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(client->m_pCardBoardSupport->m_apVideoDecoder[1], nullptr);
    EXPECT_EQ(client->m_pCardBoardSupport->m_uiDxCardId, 0x7A20u) << "read in every process";
    EXPECT_EQ(client->Close(), 1);
    client.reset();

    // After the client closes, the sync selection, CTRL0 bit 4, CTRL1 bit 12, field phase, stored
    // sync and EEPROM write count are as before, and no unlocked line was logged.
    EXPECT_EQ(fpga_->SyncSelection(), 1);
    EXPECT_EQ(Bit(Reg(kCtrl0), 4), Bit(ctrl0, 4));
    EXPECT_EQ(Bit(Reg(kCtrl1), 12), Bit(ctrl1, 12));
    EXPECT_EQ(Reg(kFieldPhaseRegister), 140u);
    EXPECT_EQ(Eeprom(kSyncByte), 16);
    EXPECT_EQ(chips_->EepromWrites(), writes);
    EXPECT_EQ(Log().find("unlocked"), std::string::npos);
}

} // namespace
} // namespace boardtest
