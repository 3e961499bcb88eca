// The board settings, status and diagnostics exports on simulated cards:
// the host's codes as the card receives them (EEPROM byte, chip or FPGA
// register) and as the getters give them back, the relay numbers, the
// getters' failures, the sync fall-back, the debug command and the lines.
#include "ApiTestSupport.h"

#include "api/SdkApi.h"
#include "api/Vx7000castSdkCard.h"
#include "api/exports/ExportFrame.h"

#include "cardsim/chip_control.h"
#include "cardsim/chip_regs.h"
#include "cardsim/fpga_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

// EEPROM bytes of the settings the board keeps.
constexpr int kSyncByte = 57;
// The source and sync bytes are read back from the simulated chips' EEPROM image, so the tests see
// what the board stored, apart from what the getters report.
constexpr int kVideoSourceByte = 58;
constexpr int kAudioSourceByte = 89;

// A simulated card of the given id, opened as owner with playback (mode 1)
// through the exports.
class BoardExports : public apitest::ApiTest {
protected:
    // The id goes into the simulated cards' configuration as "card = id=<id>"; the subclasses
    // below pass 0x7A00 and 0x7A40 in place of the default.
    explicit BoardExports(const std::string& id = "0x7A20") : ApiTest("card = id=" + id) {}
    void SetUp() override {
        ApiTest::SetUp();
        // Attach(0) gives this test its own handle on the first simulated card; the chip control
        // and the relay and EEPROM reads all go through it.
        sim_ = cards_.Attach(0);
        ASSERT_NE(sim_, nullptr);
        chips_ = std::make_unique<cardsim::ChipControl>(*sim_);
        // Opening here means every test starts with card 0 open; NewLines() then skips the open's
        // own lines, so each test's first NewLines() holds only its own calls.
        ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 1);
        NewLines();
    }
    // The base closes every open card first; chips_ is released before sim_ because it was made
    // from *sim_.
    void TearDown() override {
        ApiTest::TearDown();
        chips_.reset();
        sim_.reset();
    }
    // Indexes the image directly, so the address must be within it; the three byte constants above
    // are the only addresses used.
    std::uint8_t Eeprom(int address) { return chips_->EepromImage()[address]; }
    // The FPGA's relay bits (control words 0 and 1, the codec port) as they stand.
    struct RelayBits {
        // Whole words as read, not masked: RelayWrites masks them when it compares.
        std::uint32_t ctrl0, ctrl1, codec;
    };
    // Register offsets as they appear in the accesses' offset field for BAR 3 writes.
    static constexpr std::uint32_t kCtrl0 = 0x10, kCtrl1 = 0x90, kCodecPort = 108;
    static constexpr std::uint32_t kCtrl0Relays = 1u << 0;
    // Three bits, 20 to 22, of the second control word.
    static constexpr std::uint32_t kCtrl1Relays = 7u << 20;
    static constexpr std::uint32_t kCodecRelays = 1u << 7;
    RelayBits Relays() {
        return {sim_->FpgaRegister(kCtrl0), sim_->FpgaRegister(kCtrl1),
                sim_->FpgaRegister(kCodecPort)};
    }
    // Writes since `after` that reached a relay bit, against the bits before;
    // the engine's threads write other bits of these words meanwhile.
    std::size_t RelayWrites(std::uint64_t after, const RelayBits& before) {
        // Counts writes, not bits: each write whose relay bits differ from `before` adds one,
        // however many bits differ.
        std::size_t n = 0;
        for (const cardsim::Access& a : sim_->Accesses(after)) {
            // Only writes through BAR 3 count; reads, other BARs and other access spaces are
            // passed over.
            if (a.space != cardsim::AccessSpace::kBarSpace || a.bar != 3 || !a.write) {
                continue;
            }
            // Each write is compared with the snapshot, not with the previous write, so engine
            // writes that leave the relay bits as they were count 0. Example: ctrl1 before
            // 0x00100000, a write of 0x00100004 gives 0x4 & 0x700000 = 0, not counted; a write of
            // 0x00000004 gives 0x100000, counted. A write that later restores the snapshot's bits
            // is not counted either.
            const std::uint32_t changed =
                a.offset == kCtrl0       ? (a.value ^ before.ctrl0) & kCtrl0Relays
                : a.offset == kCtrl1     ? (a.value ^ before.ctrl1) & kCtrl1Relays
                : a.offset == kCodecPort ? (a.value ^ before.codec) & kCodecRelays
                                         : 0;
            n += changed != 0 ? 1 : 0;
        }
        return n;
    }

    // Every log line since the last call, the lower layers' too.
    std::vector<std::string> AllNewLines() {
        // Unlike NewLines, nothing is filtered out, and the count of lines seen is kept apart in
        // allSeen_, so calling one does not move the other's place.
        std::vector<std::string> all = apitest::LogMessages(logs_.path());
        // The min keeps the start within the vector: if the folder now holds fewer lines than were
        // seen, the result is empty instead of reading past the end.
        std::vector<std::string> fresh(
            all.begin() + static_cast<long>(std::min(allSeen_, all.size())), all.end());
        allSeen_ = all.size();
        return fresh;
    }

    std::unique_ptr<cardsim::Card> sim_;
    std::unique_ptr<cardsim::ChipControl> chips_;
    std::size_t allSeen_ = 0;
};

class BoardExportsDefaultCard : public BoardExports {
protected:
    // The card-id register of this card reads 0x7A00, which TestHandsTheDebugCommandToTheBoard
    // checks.
    BoardExportsDefaultCard() : BoardExports("0x7A00") {}
};

TEST_F(BoardExports, VideoSourceCodesReachTheCardAsBoardCodesAndComeBack) {
    struct Case {
        unsigned set;
        int board; // the EEPROM byte the card keeps
        unsigned get;
    };
    // Public codes 3 and 200 both leave the EEPROM byte at 0 and read back as 0; the final {4, 35,
    // 4} checks that a mapped code still takes effect after them.
    const Case cases[] = {{0, 0, 0}, {1, 1, 1},  {2, 2, 2}, {4, 35, 4},  {5, 8, 5},
                          {6, 9, 6}, {7, 10, 7}, {3, 0, 0}, {200, 0, 0}, {4, 35, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        // The engine's share of the source may not be there yet: the
        // result is the engine's once the board took the source.
        Tarnel_Vx7kcast_SetVideoSource(c.set, 0);
        EXPECT_EQ(Eeprom(kVideoSourceByte), c.board);
        // Preset to 99 so a getter that leaves the value untouched fails the comparison.
        unsigned got = 99;
        EXPECT_EQ(Tarnel_Vx7kcast_GetVideoSource(&got, 0), 1);
        EXPECT_EQ(got, c.get);
    }
}

TEST_F(BoardExports, SyncSourceCodesReachTheCardAsBoardCodesAndComeBack) {
    cardsim::FpgaControl fpga(*sim_);
    struct Case {
        unsigned set;
        int board;
        unsigned get;
        int selection; // the FPGA's reference: decoder group or free run
    };
    const int kFree = cardsim::FpgaControl::kSyncFreeRun;
    // Every input carries a signal: the reference inputs lock.
    const Case cases[] = {{0, 0, 0, 0},         {1, 0, 0, 0},         {2, 0, 0, 0},
                          {5, 128, 128, kFree}, {32, 16, 32, 1},      {128, 128, 128, kFree},
                          {4, 35, 4, 2},        {77, 128, 128, kFree}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(Tarnel_Vx7kcast_SetSyncSource(c.set, 0), 1);
        EXPECT_EQ(Eeprom(kSyncByte), c.board);
        EXPECT_EQ(fpga.SyncSelection(), c.selection);
        unsigned got = 99;
        EXPECT_EQ(Tarnel_Vx7kcast_GetSyncSource(&got, 0), 1);
        EXPECT_EQ(got, c.get);
        const auto lines = NewLines();
        // Exactly two export lines per case: the setter's with its result and the getter's with
        // the value and a trailing space but no result.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Tarnel_Vx7kcast_SetSyncSource uiCardNumber=0 uiSource=" +
                                std::to_string(c.set) + " result=1");
        EXPECT_EQ(lines[1], "Tarnel_Vx7kcast_GetSyncSource uiCardNumber=0 uiSource=" +
                                std::to_string(c.get) + " ");
    }
}

TEST_F(BoardExports, AudioSourceCodesReachTheCardAsBoardCodesAndComeBack) {
    struct Case {
        unsigned set;
        int board;
        unsigned get;
    };
    // Codes 7 and 1 both store board 0, which the getter returns as 1; 3 and 2 store 1 and 16 and
    // come back unchanged.
    for (const Case& c : {Case{3, 1, 3}, Case{7, 0, 1}, Case{2, 16, 2}, Case{1, 0, 1}}) {
        SCOPED_TRACE(c.set);
        Tarnel_Vx7kcast_SetAudioSource(c.set, 0);
        EXPECT_EQ(Eeprom(kAudioSourceByte), c.board);
        unsigned got = 99;
        EXPECT_EQ(Tarnel_Vx7kcast_GetAudioSource(&got, 0), 1);
        EXPECT_EQ(got, c.get);
    }
}

TEST_F(BoardExports, InputStatusAsksTheBoardForTheTranslatedSource) {
    // Only the second decoder (group 1, the genlock input's) sees a signal.
    ASSERT_TRUE(chips_->SetInputSignals(cardsim::chips::kAdv7180First, 0));
    ASSERT_TRUE(
        chips_->SetInputSignals(cardsim::chips::kAdv7180Second, cardsim::chips::kAllSignals));
    unsigned status = 7;
    // The card number is the second argument.
    EXPECT_EQ(Tarnel_Vx7kcast_GetVideoInputStatus(&status, 0, 32), 1);
    EXPECT_EQ(status, 1u) << "32 is asked as board source 16, decoder group 1";
    EXPECT_EQ(Tarnel_Vx7kcast_GetVideoInputStatus(&status, 0, 0), 1);
    EXPECT_EQ(status, 0u) << "0 stays 0, decoder group 0";
    status = 7;
    // 5 becomes 128, internal sync, which has no input to ask.
    EXPECT_EQ(Tarnel_Vx7kcast_GetVideoInputStatus(&status, 0, 5), 0);
    EXPECT_EQ(status, 7u);
    // This export writes no call-log line, whether it succeeds or fails.
    EXPECT_EQ(NewLines(), std::vector<std::string>{});
}

TEST_F(BoardExports, VideoRelaysAreTenAndElevenAudioRelaysZeroAndOne) {
    struct Case {
        bool video;
        unsigned relay;
        bool accepted;
    };
    // Only 10 and 11 are accepted as video relays and only 0 and 1 as audio relays; the other
    // numbers are refused by both the setter and the getter.
    const Case cases[] = {{true, 10, true}, {true, 11, true},   {true, 0, false},
                          {true, 1, false}, {true, 12, false},  {false, 0, true},
                          {false, 1, true}, {false, 10, false}, {false, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.video ? "video " : "audio ") + std::to_string(c.relay));
        // Both snapshots are taken before the setter, so RelayWrites sees every write the setter
        // and getter cause.
        const std::uint64_t accesses = sim_->LastAccessSeq();
        const RelayBits before = Relays();
        const int set = c.video ? Tarnel_Vx7kcast_SetVideoRelayMode(c.relay, 0, 0)
                                : Tarnel_Vx7kcast_SetAudioRelayMode(c.relay, 0, 0);
        unsigned mode = 77;
        const int get = c.video ? Tarnel_Vx7kcast_GetVideoRelayMode(c.relay, &mode, 0)
                                : Tarnel_Vx7kcast_GetAudioRelayMode(c.relay, &mode, 0);
        const auto lines = NewLines();
        if (!c.accepted) {
            EXPECT_EQ(set, 0);
            EXPECT_EQ(get, 0);
            // A refused getter leaves mode at its preset 77 and logs nothing.
            EXPECT_EQ(mode, 77u);
            EXPECT_EQ(lines, std::vector<std::string>{});
            EXPECT_EQ(RelayWrites(accesses, before), 0u) << "no relay reached";
            continue;
        }
        EXPECT_EQ(set, 1);
        EXPECT_EQ(get, 1);
        // Mode 0 is what the setter just stored; the video getter's line has two spaces before
        // "result=", the audio one a single space.
        EXPECT_EQ(mode, 0u);
        EXPECT_GT(RelayWrites(accesses, before), 0u);
        const std::string kind = c.video ? "Video" : "Audio";
        const std::string r = std::to_string(c.relay);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Tarnel_Vx7kcast_Set" + kind +
                                "RelayMode uiCardNumber=0 uiRelayNumber=" + r +
                                " uiMode=0 result=1");
        EXPECT_EQ(lines[1], "Tarnel_Vx7kcast_Get" + kind +
                                "RelayMode uiCardNumber=0 uiRelayNumber=" + r + " uiMode=0" +
                                (c.video ? "  " : " ") + "result=1");
        // Back to normal.
        EXPECT_EQ(c.video ? Tarnel_Vx7kcast_SetVideoRelayMode(c.relay, 1, 0)
                          : Tarnel_Vx7kcast_SetAudioRelayMode(c.relay, 1, 0),
                  1);
        NewLines();
    }
    // The video relays 10 and 11 are the board's relays 0 and 1.
    CVx7000castSdkApi* api = g_pCardTable[0]->m_pSdkApi.get();
    // After this, board relay 1 reads 0 while board relay 0 still reads 1 from the loop's reset:
    // video relay 11 is board relay 1 and 10 is board relay 0.
    ASSERT_EQ(Tarnel_Vx7kcast_SetVideoRelayMode(11, 0, 0), 1);
    int board = -1;
    EXPECT_EQ(api->GetVideoRelayMode(1, &board), 1);
    EXPECT_EQ(board, 0);
    EXPECT_EQ(api->GetVideoRelayMode(0, &board), 1);
    EXPECT_EQ(board, 1);
}

TEST_F(BoardExports, AGetterWhoseBoardReadFailsLeavesTheValueAndWritesNoLine) {
    // With the EEPROM absent, every board read of the source settings fails.
    ASSERT_TRUE(chips_->SetAbsent(cardsim::chips::kEeprom, true));
    struct Case {
        const char* name;
        int (*get)(unsigned*, unsigned);
    };
    for (const Case& c : {Case{"GetSyncSource", &Tarnel_Vx7kcast_GetSyncSource},
                          Case{"GetVideoSource", &Tarnel_Vx7kcast_GetVideoSource},
                          Case{"GetAudioSource", &Tarnel_Vx7kcast_GetAudioSource}}) {
        SCOPED_TRACE(c.name);
        // Preset to 55 so a getter that wrote anything on failure would show it.
        unsigned value = 55;
        EXPECT_EQ(c.get(&value, 0), 0);
        EXPECT_EQ(value, 55u);
        EXPECT_EQ(NewLines(), std::vector<std::string>{});
    }
    // A getter that logs whatever the result prints the value it left.
    unsigned contrast = 66;
    // The contrast getter logs even on failure, printing its untouched 66 with result=0.
    EXPECT_EQ(Tarnel_Vx7kcast_GetVideoInputContrast(&contrast, 0), 0);
    EXPECT_EQ(contrast, 66u);
    EXPECT_EQ(NewLines(), std::vector<std::string>{
                              "Tarnel_Vx7kcast_GetVideoInputContrast uiCardNumber=0 uiContrast=66 "
                              "result=0"});
    // Brings the EEPROM back before the test ends, after the failures are checked.
    ASSERT_TRUE(chips_->SetAbsent(cardsim::chips::kEeprom, false));
}

TEST_F(BoardExports, SyncToAnInputWithoutSignalFallsBackToInternalAfterAboutASecond) {
    // Decoder one has no signal, and sync source 0 selects decoder group 0, so the card cannot
    // lock to it.
    ASSERT_TRUE(chips_->SetInputSignals(cardsim::chips::kAdv7180First, 0));
    // Drops all earlier lines so the lookups below search only this call's.
    AllNewLines();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Tarnel_Vx7kcast_SetSyncSource(0, 0), 1);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    // The setter returns only after the board has waited about a second for a lock that never
    // comes.
    EXPECT_GE(ms, 900);
    // The board's line, then the export's (the engine's threads may log between).
    const auto lines = AllNewLines();
    // The board writes its "unlocked" line before the export logs its own; std::find is used
    // because engine threads may log lines between them.
    const auto unlocked =
        std::find(lines.begin(), lines.end(), "setsyncmode uimode=128 unlocked! ");
    const auto exported =
        std::find(lines.begin(), lines.end(),
                  "Tarnel_Vx7kcast_SetSyncSource uiCardNumber=0 uiSource=0 result=1");
    EXPECT_NE(unlocked, lines.end());
    EXPECT_NE(exported, lines.end());
    EXPECT_LT(unlocked, exported);
    unsigned got = 0;
    // The fall-back is stored: the getter returns 128 and the EEPROM holds 128, although 0 was
    // asked for.
    EXPECT_EQ(Tarnel_Vx7kcast_GetSyncSource(&got, 0), 1);
    EXPECT_EQ(got, 128u);
    EXPECT_EQ(Eeprom(kSyncByte), 128);
}

TEST_F(BoardExportsDefaultCard, TestHandsTheDebugCommandToTheBoard) {
    // uiResult is preset to 5 here and below, so a refused command that leaves it alone is
    // visible.
    stDebugCommand command{242, 28, 0, 5};
    EXPECT_EQ(Tarnel_Vx7kcast_Test(&command, 4, 0), 1);
    // On success the board writes the register it read into uiResult, while uiType and uiRegister
    // keep their values.
    EXPECT_EQ(command.uiResult, 0x7A00u) << "the card-id register";
    EXPECT_EQ(command.uiType, 242u);
    EXPECT_EQ(command.uiRegister, 28u);
    // A register beyond the FPGA's window is refused by the board.
    command = {241, 4096, 1, 5};
    EXPECT_EQ(Tarnel_Vx7kcast_Test(&command, 4, 0), 0);
    EXPECT_EQ(command.uiResult, 5u);
    // The bridge's registers: inside its 512-byte window, and beyond it.
    command = {226, 0x18, 0, 5};
    EXPECT_EQ(Tarnel_Vx7kcast_Test(&command, 4, 0), 1);
    EXPECT_EQ(command.uiResult, sim_->BridgeRegister(0x18));
    // 0x200 is 512, the first offset past the bridge's window.
    command = {226, 0x200, 0, 5};
    EXPECT_EQ(Tarnel_Vx7kcast_Test(&command, 4, 0), 0);
    EXPECT_EQ(command.uiResult, 5u);
    // A type the board does not know leaves the result alone.
    command = {3, 0, 0, 5};
    EXPECT_EQ(Tarnel_Vx7kcast_Test(&command, 4, 0), 0);
    EXPECT_EQ(command.uiResult, 5u);
    // A null command fails too, and still writes a line: six calls give the six lines below.
    EXPECT_EQ(Tarnel_Vx7kcast_Test(nullptr, 4, 0), 0);
    const std::string line = "Tarnel_Vx7kcast_Test uiCardNumber=0  result=";
    EXPECT_EQ(NewLines(), (std::vector<std::string>{line + "1", line + "0", line + "1", line + "0",
                                                    line + "0", line + "0"}));
}

TEST_F(BoardExportsDefaultCard, GoldenLines) {
    unsigned value = 77;
    // Checks each call's result and the export lines written since the previous check, so the
    // checks must run in this order.
    auto check = [&](int result, int expected, std::vector<std::string> lines) {
        EXPECT_EQ(result, expected);
        EXPECT_EQ(NewLines(), lines);
    };
    check(Tarnel_Vx7kcast_SetVideoMode(1, 0), 1,
          {"Tarnel_Vx7kcast_SetVideoMode uiCardNumber=0 uiMode=1 result=1"});
    check(Tarnel_Vx7kcast_GetVideoMode(&value, 0), 1,
          {"Tarnel_Vx7kcast_GetVideoMode uiCardNumber=0 uiMode=1  result=1"});
    // The field-phase setter's line has two spaces before "result=", the getter's one; each golden
    // string holds the exact spacing.
    check(Tarnel_Vx7kcast_SetFieldPhase(9, 0), 1,
          {"Tarnel_Vx7kcast_SetFieldPhase uiCardNumber=0 fieldPhase=9  result=1"});
    check(Tarnel_Vx7kcast_GetFieldPhase(&value, 0), 1,
          {"Tarnel_Vx7kcast_GetFieldPhase uiCardNumber=0 fieldPhase=9 result=1"});
    check(Tarnel_Vx7kcast_SetLinePhase(3, 0), 1,
          {"Tarnel_Vx7kcast_SetLinePhase uiCardNumber=0 linePhase=3 result=1"});
    check(Tarnel_Vx7kcast_GetLinePhase(&value, 0), 1,
          {"Tarnel_Vx7kcast_GetLinePhase uiCardNumber=0 linePhase=3 result=1"});
    check(Tarnel_Vx7kcast_SetVideoInputHue(140, 0), 1,
          {"Tarnel_Vx7kcast_SetVideoInputHue uiCardNumber=0 uiHue=140 result=1"});
    check(Tarnel_Vx7kcast_GetVideoInputHue(&value, 0), 1,
          {"Tarnel_Vx7kcast_GetVideoInputHue uiCardNumber=0 uiHue=140 result=1"});
    check(Tarnel_Vx7kcast_SetVideoInputBrightness(120, 0), 1,
          {"Tarnel_Vx7kcast_SetVideoInputBrightness uiCardNumber=0 uiBrightness=120 result=1"});
    check(Tarnel_Vx7kcast_SetVideoInputSaturation(130, 0), 1,
          {"Tarnel_Vx7kcast_SetVideoInputSaturation uiCardNumber=0 uiSaturation=130 result=1"});
    check(Tarnel_Vx7kcast_GetVideoInputSaturation(&value, 0), 1,
          {"Tarnel_Vx7kcast_GetVideoInputSaturation uiCardNumber=0 uiSaturation=130 result=1"});
    check(Tarnel_Vx7kcast_SetVideoInputLockMode(1, 0), 1,
          {"Tarnel_Vx7kcast_SetVideoInputLockMode uiCardNumber=0 uiMode=1 result=1"});
    check(Tarnel_Vx7kcast_GetVideoInputLockMode(&value, 0), 1,
          {"Tarnel_Vx7kcast_GetVideoInputLockMode uiCardNumber=0 uiMode=1 result=1"});
    check(Tarnel_Vx7kcast_SetWriteFlag(1, 0), 1,
          {"Tarnel_Vx7kcast_SetWriteFlag uiCardNumber=0 bWriteFlag=1 result=1"});
    // The versions: the value only on success, a line without it.
    value = 0;
    // The version getters' lines stop after the card number, with neither the value nor the
    // result; the value is filled only when the call succeeds.
    check(Tarnel_Vx7kcast_GetFPGAVersion(&value, 0), 1,
          {"Tarnel_Vx7kcast_GetFPGAVersion uiCardNumber=0 "});
    EXPECT_EQ(value, 0x050104u);
    check(Tarnel_Vx7kcast_GetBoardVersion(&value, 0), 1,
          {"Tarnel_Vx7kcast_GetBoardVersion uiCardNumber=0 "});
    check(Tarnel_Vx7kcast_GetDriverVersion(&value, 0), 1,
          {"Tarnel_Vx7kcast_GetDriverVersion uiCardNumber=0 "});
    // The sources are set, and their lines discarded, so the two getters below have known values
    // to log.
    Tarnel_Vx7kcast_SetVideoSource(1, 0);
    Tarnel_Vx7kcast_SetAudioSource(3, 0);
    NewLines();
    check(Tarnel_Vx7kcast_GetVideoSource(&value, 0), 1,
          {"Tarnel_Vx7kcast_GetVideoSource uiCardNumber=0 uiSource=1"});
    check(Tarnel_Vx7kcast_GetAudioSource(&value, 0), 1,
          {"Tarnel_Vx7kcast_GetAudioSource uiCardNumber=0 uiSource=3"});
    // The black level does nothing: 1, the value left as it was.
    value = 77;
    check(Tarnel_Vx7kcast_GetVideoBlackLevel(&value, 0), 1,
          {"Tarnel_Vx7kcast_GetVideoBlackLevel uiCardNumber=0  result=1"});
    EXPECT_EQ(value, 77u);
    check(Tarnel_Vx7kcast_SetVideoBlackLevel(16, 0), 1,
          {"Tarnel_Vx7kcast_SetVideoBlackLevel uiCardNumber=0  result=1"});
    // A null out-value: 0 and the line with 0.
    check(Tarnel_Vx7kcast_GetVideoMode(nullptr, 0), 0,
          {"Tarnel_Vx7kcast_GetVideoMode uiCardNumber=0 uiMode=0  result=0"});
    check(Tarnel_Vx7kcast_GetSerialNumber(nullptr, 0), 0,
          {"Tarnel_Vx7kcast_GetSerialNumber uiCardNumber=0  result=0"});
    check(Tarnel_Vx7kcast_SetWriteLogFileName(nullptr, 0), 0,
          {"Tarnel_Vx7kcast_SetWriteLogFileName uiCardNumber=0  result=0"});
    // The FPGA version getter writes no line at all when its pointer is null, unlike the others
    // just above.
    check(Tarnel_Vx7kcast_GetFPGAVersion(nullptr, 0), 0, {});
    // The phase adjustment writes no line (genlock is not the sync source here).
    check(Tarnel_Vx7kcast_PhaseAdjust(0), 0, {});
}

} // namespace

namespace {

class BoardExportsSdiCard : public BoardExports {
protected:
    // This card's id makes the board accept only the SDI input.
    BoardExportsSdiCard() : BoardExports("0x7A40") {}
};

TEST_F(BoardExportsSdiCard, AVideoSourceTheBoardRefusesGivesZeroAndKeepsTheCardsSource) {
    // This card takes only its SDI input (public 4, board 35).
    EXPECT_EQ(Tarnel_Vx7kcast_SetVideoSource(0, 0), 0);
    EXPECT_EQ(NewLines(), std::vector<std::string>{
                              "Tarnel_Vx7kcast_SetVideoSource uiCardNumber=0 uiSource=0 result=0"});
    // The EEPROM keeps board code 35, which the getter reads back as public 4: the refusal left
    // the card's source in place.
    EXPECT_EQ(Eeprom(kVideoSourceByte), 35);
    unsigned source = 99;
    EXPECT_EQ(Tarnel_Vx7kcast_GetVideoSource(&source, 0), 1);
    EXPECT_EQ(source, 4u);
}

} // namespace
