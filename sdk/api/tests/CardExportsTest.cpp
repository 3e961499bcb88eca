// Opening and closing cards through the exports, the process-wide exports,
// and a C host program that links only the SDK library and reaches the
// simulated card through its installed driver.
#include "ApiTestSupport.h"
#include "os_testing/threads.h"

#include "api/SdkApi.h"
#include "api/Vx7000castSdkCard.h"
#include "api/exports/ExportFrame.h"
#include "hardware/base/GlobalVars.h"
#include "hardware/board/BoardSupport.h"
#include "hardware/card/CardMainFuncLink.h"
#include "hardware/fpga/Fpga.h"
#include "hardware/pci/PciBridge.h"

#include "os/sync.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Uses the base fixture's default setup, under which the tests below find one simulated card.
class CardExports : public apitest::ApiTest {};

class NoCardConfigured : public apitest::ApiTest {
protected:
    // Builds the base fixture with the text "cards = 0", so no simulated card is present.
    NoCardConfigured() : ApiTest("cards = 0") {}
};

using ostesting::LockHolder;

// An engine whose close does the real engine's work and then reports failure.
class FailingClose : public ICardMainFunc {
public:
    // Wraps an existing engine without owning it; the wrapped one must outlive every call made
    // through this object.
    explicit FailingClose(ICardMainFunc* pReal) : m_pReal(pReal) {}
    int Initial(int bFirstProcess, int bFirstLocalOpen) override {
        return m_pReal->Initial(bFirstProcess, bFirstLocalOpen);
    }
    // The real close runs first, so the card's resources are released as usual; only the reported
    // result differs, which drives the export's failing-close path.
    int Close(int bLastProcess, int bLastLocalClose) override {
        m_pReal->Close(bLastProcess, bLastLocalClose);
        return 0;
    }
    int SetSimulationMode() override { return m_pReal->SetSimulationMode(); }
    // The wrapped engine that every call is passed on to.
    ICardMainFunc* m_pReal;
};

} // namespace

// Each version call's line is the bare export name, with no card number or result, whether the
// call succeeds or gets a null pointer; lines[1] is the open's line and is left unchecked.
TEST_F(CardExports, SdkVersionIsAConstantLoggedByNameAlone) {
    unsigned int version = 0;
    EXPECT_EQ(Tarnel_Vx7kcast_GetSdkVersion(&version), 1);
    // The same constant comes back before any card is opened and after.
    EXPECT_EQ(version, 0x40000u);
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8001, 0), 1);
    version = 0;
    EXPECT_EQ(Tarnel_Vx7kcast_GetSdkVersion(&version), 1);
    EXPECT_EQ(version, 0x40000u);
    EXPECT_EQ(Tarnel_Vx7kcast_GetSdkVersion(nullptr), 0);
    const auto lines = NewLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Tarnel_Vx7kcast_GetSdkVersion");
    EXPECT_EQ(lines[2], "Tarnel_Vx7kcast_GetSdkVersion");
    EXPECT_EQ(lines[3], "Tarnel_Vx7kcast_GetSdkVersion");
}

// The count reports the one simulated card whether it is open or not; with a null pointer the call
// returns 0 and its line prints 0.
TEST_F(CardExports, TotalCardNumberCountsTheSimulatedCardOpenOrNot) {
    unsigned int count = 99;
    EXPECT_EQ(Tarnel_Vx7kcast_GetTotalCardNumber(&count), 1);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 1);
    count = 99;
    EXPECT_EQ(Tarnel_Vx7kcast_GetTotalCardNumber(&count), 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Tarnel_Vx7kcast_GetTotalCardNumber(nullptr), 0);
    const auto lines = NewLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Tarnel_Vx7kcast_GetTotalCardNumber uiTotalCardNumber=1 result=1");
    // The open's line has two blanks between the card number and uiMode.
    EXPECT_EQ(lines[1], "Tarnel_Vx7kcast_OpenCard uiCardNumber=0  uiMode=1 result=1");
    EXPECT_EQ(lines[2], "Tarnel_Vx7kcast_GetTotalCardNumber uiTotalCardNumber=1 result=1");
    EXPECT_EQ(lines[3], "Tarnel_Vx7kcast_GetTotalCardNumber uiTotalCardNumber=0 result=0");
}

// With no card, mode 0x8001 still opens card 0 and the count stays 0; media play fails on that
// card.
TEST_F(NoCardConfigured, NoCardModeOpensAndTheCountIsZero) {
    unsigned int count = 99;
    EXPECT_EQ(Tarnel_Vx7kcast_GetTotalCardNumber(&count), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Tarnel_Vx7kcast_OpenCard(0x8001, 0), 1);
    count = 99;
    EXPECT_EQ(Tarnel_Vx7kcast_GetTotalCardNumber(&count), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Tarnel_Vx7kcast_MediaPlay(0), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_CloseCard(0), 1);
    // Only the first close succeeds; the second one and the close of number 16 return 0 and, as
    // the list below shows, write no line.
    EXPECT_EQ(Tarnel_Vx7kcast_CloseCard(0), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_CloseCard(16), 0);
    EXPECT_EQ(NewLines(), (std::vector<std::string>{
                              "Tarnel_Vx7kcast_GetTotalCardNumber uiTotalCardNumber=0 result=1",
                              "Tarnel_Vx7kcast_OpenCard uiCardNumber=0  uiMode=32769 result=1",
                              "Tarnel_Vx7kcast_GetTotalCardNumber uiTotalCardNumber=0 result=1",
                              "Tarnel_Vx7kcast_MediaPlay uiCardNumber=0  result=0",
                              "Tarnel_Vx7kcast_CloseCard uiCardNumber=0  result=1",
                          }));
    // Without a card and without the no-card flag the open fails, logged,
    // and its object waits in the table for the close.
    EXPECT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 0);
    // The failed open leaves its object in slot 0; only the close removes it, and that close
    // returns 1.
    EXPECT_NE(g_pCardTable[0], nullptr);
    EXPECT_EQ(Tarnel_Vx7kcast_CloseCard(0), 1);
    EXPECT_EQ(g_pCardTable[0], nullptr);
    EXPECT_EQ(NewLines(), (std::vector<std::string>{
                              "Tarnel_Vx7kcast_OpenCard uiCardNumber=0  uiMode=1 result=0",
                              "Tarnel_Vx7kcast_CloseCard uiCardNumber=0  result=1",
                          }));
}

// Closing frees the card object and its SDK-API object, and the next open builds new ones whose
// local open count starts again at 1.
TEST_F(CardExports, OpenCloseOpenGivesAFreshCardObject) {
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 1);
    CVx7000castSdkCard* first = g_pCardTable[0];
    CVx7000castSdkApi* firstApi = first->m_pSdkApi.get();
    ASSERT_EQ(Tarnel_Vx7kcast_CloseCard(0), 1);
    EXPECT_EQ(g_pCardTable[0], nullptr);
    // Take the storage the closed objects leave, so that a new object cannot
    // land where the old one was and look like it.
    auto heldCard = std::make_unique<char[]>(sizeof(CVx7000castSdkCard));
    auto heldApi = std::make_unique<char[]>(sizeof(CVx7000castSdkApi));
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 1);
    ASSERT_NE(g_pCardTable[0], nullptr);
    // Pointer inequality proves a new object only because the buffers above hold the old storage.
    EXPECT_NE(g_pCardTable[0], first);
    EXPECT_NE(g_pCardTable[0]->m_pSdkApi.get(), firstApi);
    EXPECT_EQ(g_pCardTable[0]->m_uiLocalOpenCount, 1u);
    ASSERT_EQ(Tarnel_Vx7kcast_CloseCard(0), 1);
}

// A second open on a number this process already holds fails and logs; the card object, both open
// counts and the card's register access stay as they were.
TEST_F(CardExports, OpenOnAnOpenNumberIsRefusedAndTheCardKeepsRunning) {
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 1);
    CVx7000castSdkCard* card = g_pCardTable[0];
    NewLines();
    EXPECT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 0);
    EXPECT_EQ(NewLines(), std::vector<std::string>{
                              "Tarnel_Vx7kcast_OpenCard uiCardNumber=0  uiMode=1 result=0"});
    EXPECT_EQ(g_pCardTable[0], card);
    EXPECT_EQ(card->m_uiLocalOpenCount, 1u);
    ASSERT_NE(card->m_pSharedInfo, nullptr);
    EXPECT_EQ(card->m_pSharedInfo->uiOpenCount, 1u);
    unsigned int value = 0;
    // The card still answers after the refused open.
    EXPECT_EQ(Tarnel_Vx7kcast_GetFpgaRegTest0(&value, 0), 1);
    EXPECT_EQ(Tarnel_Vx7kcast_CloseCard(0), 1);
}

// The close returns 0, yet the slot is emptied, so the number can be opened again at once.
TEST_F(CardExports, AFailedCloseStillFreesTheCardAndTheNumberOpensAgain) {
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 1);
    CVx7000castSdkCard* card = g_pCardTable[0];
    FailingClose failing(card->m_pMainFunc);
    // Swaps the card's engine for the wrapper; the stack object lives until the end of the test,
    // past the close that goes through it.
    card->m_pMainFunc = &failing;
    NewLines();
    EXPECT_EQ(Tarnel_Vx7kcast_CloseCard(0), 0);
    EXPECT_EQ(g_pCardTable[0], nullptr);
    EXPECT_EQ(NewLines(),
              std::vector<std::string>{"Tarnel_Vx7kcast_CloseCard uiCardNumber=0  result=0"});
    // Nothing of the old card is left to block the next owner (its objects
    // are freed with it; LeakSanitizer checks the memory).
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 1);
    EXPECT_EQ(Tarnel_Vx7kcast_CloseCard(0), 1);
}

// Attaching the simulator gives direct access to the card's FPGA registers, which are set below
// and read back through the exports.
TEST_F(CardExports, CardTypeDefaultsAndTheFpgaTestRegisters) {
    auto sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 1);
    NewLines();

    unsigned int type = 0;
    EXPECT_EQ(Tarnel_Vx7kcast_GetCardTypeNumber(&type, 0), 1);
    // 0x7A00 is 31232, the value the log line prints in decimal.
    EXPECT_EQ(type, 0x7A00u);
    EXPECT_EQ(Tarnel_Vx7kcast_RestoreDefault(0), 1);

    // The values written at register offsets 80 and 84 must come back unchanged through the Test0
    // and Test1 exports.
    sim->SetFpgaRegister(80, 0x12345678);
    sim->SetFpgaRegister(84, 0x9ABCDEF0);
    unsigned int test0 = 0;
    unsigned int test1 = 0;
    {
        // The test registers bypass the SDK-API object and its lock.
        LockHolder holder(&g_pCardTable[0]->m_pSdkApi->m_csApi);
        EXPECT_EQ(Tarnel_Vx7kcast_GetFpgaRegTest0(&test0, 0), 1);
        EXPECT_EQ(Tarnel_Vx7kcast_GetFpgaRegTest1(&test1, 0), 1);
    }
    EXPECT_EQ(test0, 0x12345678u);
    EXPECT_EQ(test1, 0x9ABCDEF0u);
    EXPECT_EQ(Tarnel_Vx7kcast_GetFpgaRegTest0(nullptr, 0), 0);
    // RestoreDefault's line has no result part.
    EXPECT_EQ(NewLines(), (std::vector<std::string>{
                              "Tarnel_Vx7kcast_GetCardTypeNumber uiCardNumber=0 uiCardTypeNo=31232 "
                              "result=1",
                              "Tarnel_Vx7kcast_RestoreDefault uiCardNumber=0 ",
                              "Tarnel_Vx7kcast_GetFpgaRegTest0 uiCardNumber=0  result=1",
                              "Tarnel_Vx7kcast_GetFpgaRegTest1 uiCardNumber=0  result=1",
                              "Tarnel_Vx7kcast_GetFpgaRegTest0 uiCardNumber=0  result=0",
                          }));
}

namespace {

// An FPGA whose card-id register cannot be read.
class UnreadableCardId : public CVx7000castFpga {
public:
    using CVx7000castFpga::CVx7000castFpga;
    int GetCardId(std::uint32_t*) override { return 0; }
};

} // namespace

// Builds the board and SDK-API objects directly on an FPGA whose card-id read fails, with no
// export and no simulated card involved.
TEST(BoardCardType, AnUnreadCardIdIsAFailureAndLeavesTheValue) {
    CGlobalVars globals(0);
    CVx7000castPciBridge bridge;
    UnreadableCardId fpga(&bridge, &globals);
    CVx7000castBoardSupport board(0, &bridge, &fpga, nullptr, &globals, nullptr, nullptr, nullptr);
    CVx7000castSdkApi api(nullptr, &board);
    std::uint32_t value = 77;
    // Both type getters return 0 and leave the caller's 77 in place.
    EXPECT_EQ(board.GetCardTypeNumber(&value), 0);
    EXPECT_EQ(api.GetCardTypeNumber(&value), 0);
    EXPECT_EQ(value, 77u);
    // RestoreDefault also returns 0 here, while GetReserved succeeds and writes 0.
    EXPECT_EQ(api.RestoreDefault(), 0);
    EXPECT_EQ(api.GetReserved(&value), 1);
    EXPECT_EQ(value, 0u);
}

// ---- other processes ----

namespace {

// The lines a host program wrote, and its exit code, which holds -1 until the host has been waited
// for.
struct HostRun {
    std::vector<std::string> lines;
    int exitCode = -1;
};

// How long a host program may stay silent: it writes its lines when it ends, after a card's open
// and close under a sanitizer on a machine that runs other tests beside it.
constexpr int kHostSilenceMs = 180000;

// The host's lines; a host that stays silent longer than kHostSilenceMs ends them with
// "<timeout>".
HostRun RunHost(const std::string& mode) {
    // The mode string is the host's only argument.
    cardsimtest::Child child(API_HOST_C, {mode});
    HostRun run;
    for (;;) {
        std::string line = child.ReadLine(kHostSilenceMs);
        if (line == "<eof>") {
            break;
        }
        run.lines.push_back(line);
        // A timeout is kept as the last line, so a test that compares the lines sees it, and
        // reading stops there.
        if (line == "<timeout>") {
            break;
        }
    }
    // The host is waited for even after a timeout.
    run.exitCode = child.Wait(kHostSilenceMs);
    return run;
}

int RunInstall() {
    // Reads and drops the installer's output until end of file, then returns its exit code.
    cardsimtest::Child child(API_INSTALL, {});
    while (child.ReadLine(kHostSilenceMs) != "<eof>") {
    }
    return child.Wait(kHostSilenceMs);
}

// A file that cannot be opened gives an empty string.
std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Matches whole lines only.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each test gets its own temporary registry directory through the environment variable, which the
// child processes it starts inherit; TearDown removes the variable before the base teardown.
class HostProgram : public apitest::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        ::setenv("VX7000CAST_REGISTRY_DIR", registry_.path().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VX7000CAST_REGISTRY_DIR");
        ApiTest::TearDown();
    }
    cardsimtest::TempDir registry_;
};

} // namespace

TEST_F(HostProgram, RunsWithoutACardAndReachesTheCardOnlyThroughTheInstalledDriver) {
    // Mode 0x8001 runs the host's whole sequence while the registry is still empty.
    const HostRun noCard = RunHost("0x8001");
    EXPECT_EQ(noCard.exitCode, 0);
    EXPECT_EQ(noCard.lines,
              (std::vector<std::string>{"version 40000 1", "open 1", "play 0", "close 1"}));

    // An empty registry: no driver, so the card cannot be opened.
    const HostRun before = RunHost("1");
    ASSERT_GE(before.lines.size(), 2u);
    EXPECT_EQ(before.lines[1], "open 0");
    EXPECT_TRUE(Contains(NewLines(), "Tarnel_Vx7kcast_OpenCard uiCardNumber=0  uiMode=1 result=0"));

    ASSERT_EQ(RunInstall(), 0);
    const std::string installed = FileText(registry_.path() + "/registry");
    // The installer writes the registry file, and the file names VX7KCAST.
    EXPECT_NE(installed.find("VX7KCAST"), std::string::npos);
    // Installing again changes nothing.
    ASSERT_EQ(RunInstall(), 0);
    // A second install leaves the file byte for byte the same.
    EXPECT_EQ(FileText(registry_.path() + "/registry"), installed);

    const HostRun after = RunHost("1");
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_EQ(after.lines,
              (std::vector<std::string>{"version 40000 1", "open 1", "play 0", "close 1"}));
    const auto lines = NewLines();
    EXPECT_TRUE(Contains(lines, "Tarnel_Vx7kcast_OpenCard uiCardNumber=0  uiMode=1 result=1"));
    EXPECT_TRUE(Contains(lines, "Tarnel_Vx7kcast_CloseCard uiCardNumber=0  result=1"));
}

// This process holds card 0 when the host tries mode 1: the host's open fails but its close still
// returns 1, and neither call touches this process's card object, its shared open count or its
// playback users.
TEST_F(HostProgram, ASecondOwnersFailedOpenAndCloseLeaveTheFirstOwnersCard) {
    ASSERT_EQ(RunInstall(), 0);
    ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(1, 0), 1);
    CVx7000castSdkCard* card = g_pCardTable[0];
    ASSERT_NE(card->m_pSharedInfo, nullptr);
    const std::uint32_t openCount = card->m_pSharedInfo->uiOpenCount;
    const std::uint32_t playbackUsers = card->m_pSharedInfo->uiPlaybackUsers;

    const HostRun second = RunHost("1");
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.lines,
              (std::vector<std::string>{"version 40000 1", "open 0", "play 0", "close 1"}));

    EXPECT_EQ(g_pCardTable[0], card);
    EXPECT_EQ(card->m_pSharedInfo->uiOpenCount, openCount);
    EXPECT_EQ(card->m_pSharedInfo->uiPlaybackUsers, playbackUsers);
    unsigned int type = 0;
    // The first owner's card still answers after the second owner has gone.
    EXPECT_EQ(Tarnel_Vx7kcast_GetCardTypeNumber(&type, 0), 1);
    EXPECT_EQ(type, 0x7A00u);
    EXPECT_EQ(Tarnel_Vx7kcast_CloseCard(0), 1);
}
