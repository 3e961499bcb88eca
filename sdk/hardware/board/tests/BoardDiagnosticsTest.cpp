// The 16 MB card memory test's failure paths, over a bridge whose DMA
// transfers and waits fail on request: which boxes show, and that the
// channel is always unlocked again.
#include "hardware/board/BoardSupport.h"
#include "hardware/chips/NvRam.h"
#include "hardware/fpga/Fpga.h"

#include "FpgaTestSupport.h"

#include "os/ui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A fake bridge that counts DMA locks, unlocks and transfers, and fails on request only around a
// direction-1 transfer, which this test treats as the read phase.
class DmaBridge : public fpgatest::FakeBridge {
public:
    int locks = 0, unlocks = 0, transfers = 0;
    int lastDirection = 0;
    bool refuseRead = false, readWaitFails = false;
    int LockDma(int) override {
        ++locks;
        return 1;
    }
    int UnlockDma(int) override {
        ++unlocks;
        return 1;
    }
    int DmaTransfer(int, void*, unsigned int, unsigned int, int iDirection) override {
        ++transfers;
        lastDirection = iDirection;
        // refuseRead makes the read transfer itself fail.
        return iDirection == 1 && refuseRead ? 0 : 1;
    }
    // The wait checks the last transfer's direction, so readWaitFails lets the 16 write waits pass
    // and fails only the first read's wait.
    int WaitDmaInterrupt(int) override { return lastDirection == 1 && readWaitFails ? 0 : 1; }
};

TEST(BoardDiagnostics, SdramReadPhaseFailures) {
    struct Case {
        const char* what;
        bool refuseRead, readWaitFails;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"a read wait that times out shows one box",
         false,
         true,
         {"TestSdram Dma Operation Error!"}},
        {"a refused read transfer returns silently", true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DmaBridge bridge;
        bridge.refuseRead = c.refuseRead;
        bridge.readWaitFails = c.readWaitFails;
        auto globals = fpgatest::MakeGlobals(0);
        CVx7000castFpga fpga(&bridge, globals.get());
        CVx4000dxNvRam nvram(nullptr);
        CVx7000castBoardSupport board(0, &bridge, &fpga, nullptr, globals.get(), &nvram, nullptr,
                                      nullptr);
        std::vector<std::string> boxes;
        // Message boxes are collected into the local vector. The previous sink is put back right
        // after TestSdram, so no later code calls this lambda with its reference to boxes.
        auto previous = os::SetMessageBoxSink(
            [&](const std::string&, const std::string& text, os::UINT) { boxes.push_back(text); });
        EXPECT_EQ(board.TestSdram(), 0);
        os::SetMessageBoxSink(previous);
        EXPECT_EQ(boxes, c.boxes);
        // Both failures stop at the first read after 16 writes, and the channel is unlocked as
        // often as it was locked.
        EXPECT_EQ(bridge.transfers, 17) << "16 writes, then the first read";
        EXPECT_EQ(bridge.locks, 2);
        EXPECT_EQ(bridge.unlocks, 2);
    }
}

TEST(BoardDiagnostics, DebugCommandWithoutChipsOrPlxBridge) {
    fpgatest::FakeBridge bridge;
    auto globals = fpgatest::MakeGlobals(0);
    CVx7000castFpga fpga(&bridge, globals.get());
    CVx4000dxNvRam nvram(nullptr);
    CVx7000castBoardSupport board(0, &bridge, &fpga, nullptr, globals.get(), &nvram, nullptr,
                                  nullptr);
    // On a board without chips over a plain fake bridge, each of these types returns 0, and 77,
    // used as a sentinel, stays in uiResult.
    for (std::uint32_t type : {0u, 2u, 16u, 18u, 128u, 146u, 225u, 226u}) {
        stDebugCommand command{type, 0, 0, 77};
        EXPECT_EQ(board.ExecuteDebugCommand(&command, 4), 0) << type;
        EXPECT_EQ(command.uiResult, 77u);
    }
    // A null command is refused in the same way.
    EXPECT_EQ(board.ExecuteDebugCommand(nullptr, 4), 0);
    EXPECT_EQ(board.SetCardName("CardNameX"), 1);
    // SetCardName hands the name on to the bridge, where it is read back as m_strCardName.
    EXPECT_EQ(bridge.m_strCardName, "CardNameX") << "the bridge knows the card's name";
    std::uint32_t status = 5;
    EXPECT_EQ(board.GetStatusRegister364(&status), 1);
}

} // namespace
