// The register access core: both paths to a register, the locked
// read-modify-writes, the 64-bit reads, the bit wait, the register test and
// the no-card mode.
#include "hardware/fpga/Fpga.h"

#include "FpgaTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using fpgatest::FakeBridge;

class FpgaAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        globals = fpgatest::MakeGlobals(5);
        fpga = std::make_unique<CFpga>(&bridge, globals.get());
    }
    // Switches the object to a window over plain memory.
    void UseWindow() { fpga->m_puiWindow = window; }

    FakeBridge bridge;
    std::unique_ptr<CGlobalVars> globals;
    std::unique_ptr<CFpga> fpga;
    std::uint32_t window[1024] = {};
};

TEST_F(FpgaAccessTest, ConstructionTakesMutexAndHandsCardIndexToBridge) {
    EXPECT_EQ(bridge.m_iCardIndex, 5);
    EXPECT_EQ(fpga->m_hFpgaMutex, globals->m_hFpgaMutex);
    EXPECT_EQ(fpga->m_puiWindow, nullptr);
    EXPECT_EQ(fpga->m_bSimulation, 0);
    EXPECT_EQ(fpga->m_uiCtrl0, 16u);
    EXPECT_EQ(fpga->m_uiCtrl1, 144u);
    EXPECT_EQ(fpga->m_uiCtrl2, 512u);
    EXPECT_EQ(fpga->m_uiCtrl3, 768u);
}

TEST_F(FpgaAccessTest, BothPathsReachTheEnclosingAlignedRegister) {
    // bridge path
    bridge.Reg(0x50) = 0x11223344;
    std::uint32_t v = 0;
    EXPECT_EQ(fpga->ReadRegister(0x53, &v), 1);
    EXPECT_EQ(v, 0x11223344u);
    const std::uint32_t w = 0xCAFE;
    EXPECT_EQ(fpga->WriteRegister(0x56, &w), 1);
    EXPECT_EQ(bridge.Reg(0x54), 0xCAFEu);
    for (const auto& r : bridge.log) {
        EXPECT_EQ(r.bar, 3);
        EXPECT_EQ(r.offset % 4, 0u);
    }

    // window path: the bridge is not asked
    UseWindow();
    bridge.log.clear();
    window[0x50 / 4] = 0x55667788;
    EXPECT_EQ(fpga->ReadRegister(0x51, &v), 1);
    EXPECT_EQ(v, 0x55667788u);
    EXPECT_EQ(fpga->WriteRegister(0x57, &w), 1);
    EXPECT_EQ(window[0x54 / 4], 0xCAFEu);
    EXPECT_TRUE(bridge.log.empty());
}

TEST_F(FpgaAccessTest, RefusedBridgeReadYieldsZeroNotTheCallersValue) {
    bridge.refuse = true;
    std::uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(fpga->ReadRegister(0x50, &v), 1); // the access path reports success
    EXPECT_EQ(v, 0u);
}

TEST_F(FpgaAccessTest, BitFieldAndBitTables) {
    struct FieldCase {
        std::uint32_t old, value, shift, width, expected;
    } fields[] = {
        {0xFFFFFFFF, 0x0, 4, 4, 0xFFFFFF0F},  // clear a nibble
        {0x00000000, 0x5, 4, 4, 0x00000050},  // set a nibble
        {0x00000000, 0xFF, 4, 4, 0x000000F0}, // value wider than the field is cut
        {0x12345678, 0x1, 0, 0, 0x12345678},  // width 0 writes back unchanged
        {0x00000000, 0x1, 33, 1, 0x00000002}, // shift 33 acts as shift 1
        {0x12345678, 0xCAFEF00D, 0, 32, 0xCAFEF00D},
        {0x12345678, 0xCAFEF00D, 0, 40, 0xCAFEF00D}, // width beyond 32: all ones
        {0x00000000, 0x3, 31, 2, 0x80000000},        // bits above 31 fall off
    };
    for (const auto& c : fields) {
        bridge.Reg(0x10) = c.old;
        bridge.log.clear();
        EXPECT_EQ(fpga->WriteBitField(0x10, c.value, c.shift, c.width), 1);
        EXPECT_EQ(bridge.Reg(0x10), c.expected)
            << std::hex << c.old << " " << c.value << " " << c.shift << " " << c.width;
        EXPECT_EQ(bridge.WritesTo(0x10).size(), 1u); // always written back
    }

    struct BitCase {
        std::uint32_t old, bit, value;
        int result;
        std::uint32_t expected;
    } bits[] = {
        {0x00000000, 3, 1, 1, 0x00000008},  {0xFFFFFFFF, 3, 0, 1, 0xFFFFFFF7},
        {0x00000000, 35, 1, 1, 0x00000008}, // bit number modulo 32
        {0x00000000, 31, 1, 1, 0x80000000}, {0x12345678, 3, 2, 0, 0x12345678}, // refused
    };
    for (const auto& c : bits) {
        bridge.Reg(0x10) = c.old;
        bridge.log.clear();
        EXPECT_EQ(fpga->WriteBit(0x10, c.bit, c.value), c.result) << c.bit << " " << c.value;
        EXPECT_EQ(bridge.Reg(0x10), c.expected) << c.bit << " " << c.value;
        if (c.result == 0) {
            EXPECT_TRUE(bridge.WritesTo(0x10).empty());
        }
    }

    bridge.Reg(0x10) = 0x00F0;
    EXPECT_EQ(fpga->OrRegister(0x10, 0x0F0F), 1);
    EXPECT_EQ(bridge.Reg(0x10), 0x0FFFu);

    std::uint32_t bit = 7;
    bridge.Reg(0x10) = 0x4;
    EXPECT_EQ(fpga->ReadBit(0x10, 2, &bit), 1);
    EXPECT_EQ(bit, 1u);
    EXPECT_EQ(fpga->ReadBit(0x10, 34, &bit), 1);
    EXPECT_EQ(bit, 1u);
    EXPECT_EQ(fpga->ReadBit(0x10, 3, &bit), 1);
    EXPECT_EQ(bit, 0u);
}

TEST_F(FpgaAccessTest, PairAndSixtyFourBitReadsKeepTheirOrder) {
    EXPECT_EQ(fpga->WriteRegisterPair(0x110, 0x100, 7, 9), 1);
    ASSERT_EQ(bridge.log.size(), 2u);
    EXPECT_EQ(bridge.log[0].offset, 0x110u);
    EXPECT_EQ(bridge.log[1].offset, 0x100u);

    bridge.Reg(0x158) = 0x89ABCDEF;
    bridge.Reg(0x15C) = 0x01234567;
    bridge.log.clear();
    std::uint64_t v = 0;
    EXPECT_EQ(fpga->ReadRegister64(0x158, 0x15C, &v), 1);
    EXPECT_EQ(v, 0x0123456789ABCDEFull);
    ASSERT_EQ(bridge.log.size(), 2u);
    EXPECT_EQ(bridge.log[0].offset, 0x158u); // low word first
}

TEST_F(FpgaAccessTest, StableReadAcrossALowWordWrapReturnsMatchingHalves) {
    // A counter at 0x1_FFFFFFFF that ticks once, between the first low and
    // high reads: a plain 64-bit read would return 0x2_FFFFFFFF.
    std::uint64_t counter = 0x1FFFFFFFFull;
    int reads = 0;
    bridge.onRead = [&](FakeBridge& b, std::uint32_t offset) {
        if (offset == 0x15C && reads++ == 0) {
            ++counter;
        }
        b.Reg(0x158) = static_cast<std::uint32_t>(counter);
        b.Reg(0x15C) = static_cast<std::uint32_t>(counter >> 32);
    };
    std::uint64_t v = 0;
    EXPECT_EQ(fpga->ReadRegister64Stable(0x158, 0x15C, &v), 1);
    EXPECT_EQ(v, 0x200000000ull);

    // The time reads of the stream family use the same read.
    counter = 0x1FFFFFFFFull;
    reads = 0;
    std::int64_t t = 0;
    EXPECT_EQ(fpga->GetVideoCaptureTime(&t, 0), 1);
    EXPECT_EQ(t, static_cast<std::int64_t>(0x200000000ull * 100));
}

TEST_F(FpgaAccessTest, StableReadOfACounterThatMovesOnEveryReadTakesTheWholeSecondPair) {
    // A clock that ticks faster than a round of reads: the pairs never agree,
    // but the second low word lies between two equal high words.
    std::uint32_t counter = 0;
    bridge.onRead = [&](FakeBridge& b, std::uint32_t offset) {
        if (offset == 0x158) {
            ++counter;
        }
        b.Reg(0x158) = counter;
        b.Reg(0x15C) = 3;
    };
    std::uint64_t v = 0;
    EXPECT_EQ(fpga->ReadRegister64Stable(0x158, 0x15C, &v), 1);
    EXPECT_EQ(v, (3ull << 32) + 2);
    EXPECT_EQ(bridge.log.size(), 4u) << "one round";
}

TEST_F(FpgaAccessTest, StableReadOfARunawayHighWordGivesUpWithALogLine) {
    fpgatest::LogCapture log;
    std::uint32_t high = 0;
    bridge.onRead = [&](FakeBridge& b, std::uint32_t offset) {
        if (offset == 0x15C) {
            b.Reg(0x15C) = ++high;
        }
    };
    std::uint64_t v = 42;
    EXPECT_EQ(fpga->ReadRegister64Stable(0x158, 0x15C, &v), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_LE(bridge.log.size(), 1024u); // bounded, not forever
    EXPECT_TRUE(log.Contains("did not settle"));
}

TEST_F(FpgaAccessTest, WaitBitCountsItsTries) {
    bridge.Reg(0x14) = 1;
    EXPECT_EQ(fpga->WaitBit(0x14, 0, 1, 0), 0); // 0 tries: always 0
    bridge.log.clear();
    EXPECT_EQ(fpga->WaitBit(0x14, 0, 1, 1000), 1);
    EXPECT_EQ(bridge.log.size(), 1u); // one read, no sleeping

    // The bit comes on the third read.
    int reads = 0;
    bridge.Reg(0x14) = 0;
    bridge.onRead = [&](FakeBridge& b, std::uint32_t) {
        if (++reads == 3) {
            b.Reg(0x14) = 1;
        }
    };
    EXPECT_EQ(fpga->WaitBit(0x14, 0, 1, 5), 1);
    reads = 0;
    bridge.Reg(0x14) = 0;
    EXPECT_EQ(fpga->WaitBit(0x14, 0, 1, 2), 0); // needed three reads, had two tries
}

TEST_F(FpgaAccessTest, RegisterTestPassesOnWorkingRegisterAndStopsAtStuckBit) {
    UseWindow();
    EXPECT_EQ(fpga->TestRegisters(), 1);

    fpga->m_puiWindow = nullptr;
    int writes = 0;
    bridge.onWrite = [&](FakeBridge& b, std::uint32_t offset, std::uint32_t) {
        if (offset == 0x50) {
            ++writes;
            b.Reg(0x50) |= 0x00000100; // bit 8 stuck at 1
        }
    };
    EXPECT_EQ(fpga->TestRegisters(), 0);
    EXPECT_EQ(writes, 2); // stopped at the first mismatch (the second pattern)
    EXPECT_EQ(bridge.Reg(0x50), 0xAA55AB55u);
}

TEST_F(FpgaAccessTest, NoCardModeReadsZeroDropsWritesAndNeverWaits) {
    fpga->m_bSimulation = 1;
    UseWindow();
    window[0x50 / 4] = 0x1234;
    std::uint32_t v = 99;
    EXPECT_EQ(fpga->ReadRegister(0x50, &v), 1);
    EXPECT_EQ(v, 0u);
    const std::uint32_t w = 7;
    EXPECT_EQ(fpga->WriteRegister(0x54, &w), 1);
    EXPECT_EQ(fpga->WriteBit(0x54, 1, 1), 1);
    EXPECT_EQ(fpga->WriteBitField(0x54, 3, 0, 2), 1);
    EXPECT_EQ(window[0x54 / 4], 0u);
    std::uint64_t v64 = 5;
    EXPECT_EQ(fpga->ReadRegister64Stable(0x158, 0x15C, &v64), 1);
    EXPECT_EQ(v64, 0u);
    EXPECT_EQ(fpga->TestRegisters(), 0);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fpga->ReadMcuRegister(3, &v), 1);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(fpga->WriteMcuRegister(3, &w), 1);
    EXPECT_EQ(fpga->ResetVideoPlayback(0), 1);
    EXPECT_EQ(fpga->ResetAudioPlayback(1), 1);
    EXPECT_EQ(fpga->IsVideoCaptureHeld(0), 1); // a hold wait ends at once
    EXPECT_EQ(fpga->IsAudioCaptureHeld(1), 1);
    EXPECT_EQ(fpga->IsVideoPlaybackFull(0), 0);
    std::uint32_t count = 9;
    EXPECT_EQ(fpga->GetVideoCaptureFilledCount(&count, 0), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(bridge.log.empty());
}

TEST_F(FpgaAccessTest, TwoThreadsSettingDifferentBitsLoseNone) {
    UseWindow();
    auto worker = [&](std::uint32_t bit) {
        for (int i = 0; i < 10000; ++i) {
            fpga->WriteBit(16, bit, static_cast<std::uint32_t>(i & 1));
        }
        fpga->WriteBit(16, bit, 1);
    };
    std::thread a(worker, 10);
    std::thread b(worker, 11);
    a.join();
    b.join();
    EXPECT_EQ(window[4], (1u << 10) | (1u << 11));
}

} // namespace
