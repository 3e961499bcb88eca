// Control, identification, interrupt, sync, relay, switch, window, MCU and
// routing operations at the three class levels.
#include "hardware/fpga/Fpga.h"

#include "FpgaTestSupport.h"

#include "os/sync.h"
#include "os/thread.h"

#include "os/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using fpgatest::FakeBridge;

// Byte offsets of CTRL0, CTRL1 and CTRL2 in the unswapped layout.
constexpr std::uint32_t C0 = 16, C1 = 144, C2 = 512;

// The three class levels under test, from the generic FPGA to the card family.
enum class Level { kGeneric, kIoCard, kFamily };

// kFamily falls to the default branch, so any level not listed also builds the family class.
std::unique_ptr<CFpga> Make(Level level, CPciBridge* bridge, CGlobalVars* globals) {
    switch (level) {
    case Level::kGeneric:
        return std::make_unique<CFpga>(bridge, globals);
    case Level::kIoCard:
        return std::make_unique<CIoCardFpga>(bridge, globals);
    default:
        return std::make_unique<CVx7000castFpga>(bridge, globals);
    }
}

// Each test gets fresh globals and a fake bridge whose register map and access log the checks read
// directly.
class FpgaControlTest : public ::testing::Test {
protected:
    void SetUp() override { globals = fpgatest::MakeGlobals(); }
    FakeBridge bridge;
    std::unique_ptr<CGlobalVars> globals;
};

// Only the I/O-card and family levels, and only with vendor 0x544E and device 0x4B00, swap CTRL0
// and CTRL1 to 144 and 16. Every other pair, and the generic level always, keeps 16 and 144, while
// the third and fourth bases stay at 512 and 768 in all cases.
TEST_F(FpgaControlTest, RegisterBasesPerLevelAndPciId) {
    struct Case {
        Level level;
        std::uint32_t vendor, device;
        std::uint32_t c0, c1;
    } cases[] = {
        {Level::kGeneric, 0x544E, 0x4B00, 16, 144}, {Level::kGeneric, 0x10B5, 0x7A00, 16, 144},
        {Level::kIoCard, 0x544E, 0x4B00, 144, 16},  {Level::kIoCard, 0x544E, 0x7A00, 16, 144},
        {Level::kIoCard, 0x10B5, 0x4B00, 16, 144},  {Level::kFamily, 0x544E, 0x4B00, 144, 16},
    };
    for (const auto& c : cases) {
        auto fpga = Make(c.level, &bridge, globals.get());
        std::uint32_t r[4] = {};
        EXPECT_EQ(fpga->GetRegisterBases(c.vendor, c.device, &r[0], &r[1], &r[2], &r[3]), 1);
        EXPECT_EQ(r[0], c.c0) << std::hex << c.vendor << ":" << c.device;
        EXPECT_EQ(r[1], c.c1);
        EXPECT_EQ(r[2], 512u);
        EXPECT_EQ(r[3], 768u);
    }
}

// Once the swapped bases are installed, every operation must follow them, so a CTRL0 bit lands at
// offset 144 and CTRL1 bits land at 16.
TEST_F(FpgaControlTest, SwappedControlWordsCarryEveryOperation) {
    CVx7000castFpga fpga(&bridge, globals.get());
    std::uint32_t r[4];
    fpga.GetRegisterBases(0x544E, 0x4B00, &r[0], &r[1], &r[2], &r[3]);
    fpga.SetRegisterBases(r[0], r[1], r[2], r[3]);
    // The bit positions belong to the logical registers, so NTSC's bit 12 shows up at offset 144.
    fpga.SetVideoModeNtsc();  // CTRL0 bit 12
    fpga.SetControl1Bit4();   // CTRL1 bit 4
    fpga.StartAudioStream(0); // CTRL1 bit 11
    EXPECT_EQ(bridge.Reg(144), 1u << 12);
    EXPECT_EQ(bridge.Reg(16), (1u << 4) | (1u << 11));
}

// Each operation is run at each level from two starting states. A bit the level leaves untouched
// (U) then keeps its starting value, while a written bit takes the value in the table. For
// example, source 2 at the family level gives CTRL1 bit 12 = 1 and CTRL0 bit 4 = 0.
TEST_F(FpgaControlTest, SyncSelectionTableForTheThreeLevels) {
    // What each selection leaves in (CTRL1 bit 12, CTRL0 bit 4) per level;
    // U marks a bit the level does not touch.
    constexpr int U = -1;
    struct Bits {
        int c1b12, c0b4;
    };
    using Op = int (CFpga::*)();
    struct Case {
        const char* name;
        Op op;
        // The table is indexed in the same order as the levels array.
        Bits at[3]; // generic, I/O card, card family
    } cases[] = {
        {"free run", &CFpga::SelectSyncFreeRun, {{U, 0}, {0, 0}, {0, 0}}},
        {"source 0", &CFpga::SelectSyncSource0, {{U, 1}, {0, 1}, {0, 1}}},
        {"source 1", &CFpga::SelectSyncSource1, {{U, U}, {1, 1}, {1, 1}}},
        {"source 2", &CFpga::SelectSyncSource2, {{U, U}, {U, U}, {1, 0}}},
        {"source 3", &CFpga::SelectSyncSource3, {{U, U}, {U, U}, {U, U}}},
    };
    const Level levels[] = {Level::kGeneric, Level::kIoCard, Level::kFamily};
    for (const auto& c : cases) {
        for (int l = 0; l < 3; ++l) {
            auto fpga = Make(levels[l], &bridge, globals.get());
            // Starting once with both bits clear and once with both set tells an untouched bit
            // apart from one that was written with its current value.
            for (std::uint32_t start : {0u, 1u}) { // both bits clear, then both set
                bridge.Reg(C0) = start << 4;
                bridge.Reg(C1) = start << 12;
                bridge.log.clear();
                // Every selection returns 1, even source 3, which writes nothing at any level.
                EXPECT_EQ(((*fpga).*(c.op))(), 1);
                Bits want = c.at[l];
                std::uint32_t c1 = want.c1b12 == U ? start : static_cast<std::uint32_t>(want.c1b12);
                std::uint32_t c0 = want.c0b4 == U ? start : static_cast<std::uint32_t>(want.c0b4);
                EXPECT_EQ(bridge.Reg(C1), c1 << 12) << c.name << " level " << l;
                EXPECT_EQ(bridge.Reg(C0), c0 << 4) << c.name << " level " << l;
                // The write log must name only the registers the level touches, with CTRL0 before
                // CTRL1 and no repeated writes.
                std::vector<std::uint32_t> order;
                for (const auto& r : bridge.log) {
                    if (r.write) {
                        order.push_back(r.offset);
                    }
                }
                std::vector<std::uint32_t> wantOrder;
                if (want.c0b4 != U) {
                    wantOrder.push_back(C0); // CTRL0 is written before CTRL1
                }
                if (want.c1b12 != U) {
                    wantOrder.push_back(C1);
                }
                EXPECT_EQ(order, wantOrder) << c.name << " level " << l;
            }
        }
    }
}

// Each single-bit operation is run against a register preset to the opposite of the target: all
// zeros when a bit is to be set, all ones when it is to be cleared. The result must then differ
// from the preset in that one bit.
TEST_F(FpgaControlTest, SingleBitsPulsesAndStrobes) {
    CFpga fpga(&bridge, globals.get());
    struct Case {
        std::function<int()> op;
        std::uint32_t reg;
        int bit;
        std::uint32_t value;
    } cases[] = {
        {[&] { return fpga.SetVideoModeNtsc(); }, C0, 12, 1},
        {[&] { return fpga.SetVideoModePal(); }, C0, 12, 0},
        {[&] { return fpga.SetControl0Bit3(); }, C0, 3, 1},
        {[&] { return fpga.ClearControl0Bit3(); }, C0, 3, 0},
        {[&] { return fpga.EnableCardInterrupt(); }, C0, 1, 1},
        {[&] { return fpga.DisableCardInterrupt(); }, C0, 1, 0},
        {[&] { return fpga.SetControl0Bit13(); }, C0, 13, 1},
        {[&] { return fpga.SetControl0Bit19(); }, C0, 19, 1},
        {[&] { return fpga.ClearControl0Bit19(); }, C0, 19, 0},
        {[&] { return fpga.SetControl0Bit10(); }, C0, 10, 1},
        {[&] { return fpga.ClearControl0Bit10(); }, C0, 10, 0},
        {[&] { return fpga.SetControl0Bit11(); }, C0, 11, 1},
        {[&] { return fpga.ClearControl0Bit11(); }, C0, 11, 0},
        {[&] { return fpga.SetControl0Bit29(); }, C0, 29, 1},
        {[&] { return fpga.ClearControl0Bit29(); }, C0, 29, 0},
        {[&] { return fpga.SetControl1Bit4(); }, C1, 4, 1},
        {[&] { return fpga.ClearControl1Bit4(); }, C1, 4, 0},
        {[&] { return fpga.WriteControl1Bit23(1); }, C1, 23, 1},
        {[&] { return fpga.WriteControl1Bit23(0); }, C1, 23, 0},
        {[&] { return fpga.EnableVideoRelay(0); }, C0, 0, 1},
        {[&] { return fpga.DisableVideoRelay(0); }, C0, 0, 0},
        {[&] { return fpga.EnableAudioRelay(0); }, 108, 7, 1},
        {[&] { return fpga.DisableAudioRelay(0); }, 108, 7, 0},
        {[&] { return fpga.SwitchOn(0); }, C0, 17, 0}, // switch 0 is active low
        {[&] { return fpga.SwitchOff(0); }, C0, 17, 1},
        {[&] { return fpga.SwitchOn(2); }, C0, 17, 0}, // any index but 1 is switch 0
        {[&] { return fpga.SwitchOn(1); }, C0, 18, 1},
        {[&] { return fpga.SwitchOff(1); }, C0, 18, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        // For example, SetVideoModeNtsc starts from CTRL0 = 0 and must leave exactly 1 << 12.
        bridge.Reg(c.reg) = c.value ? 0 : 0xFFFFFFFF;
        EXPECT_EQ(c.op(), 1) << "case " << n;
        std::uint32_t others = c.value ? 0 : 0xFFFFFFFF;
        std::uint32_t want = c.value ? (others | 1u << c.bit) : (others & ~(1u << c.bit));
        EXPECT_EQ(bridge.Reg(c.reg), want) << "case " << n;
        ++n;
    }

    // A value other than 0 or 1 writes nothing and still returns 1.
    bridge.log.clear();
    // Bit 23 keeps its old value for any argument other than 0 or 1, and the call still reports
    // success.
    EXPECT_EQ(fpga.WriteControl1Bit23(2), 1);
    EXPECT_TRUE(bridge.log.empty());

    // The pulses: 0, 1, 0 for the stream bit and the acknowledge; 1, 0 for 14.
    struct Pulse {
        // Each pulse lists the levels its bit takes across the successive CTRL0 writes.
        std::function<int()> op;
        int bit;
        std::vector<int> levels;
    } pulses[] = {
        {[&] { return fpga.PulseControl0Bit2(); }, 2, {0, 1, 0}},
        {[&] { return fpga.AcknowledgeCardInterrupt(); }, 21, {0, 1, 0}},
        {[&] { return fpga.PulseControl0Bit14(); }, 14, {1, 0}},
    };
    for (const auto& p : pulses) {
        // Presetting the pulsed bit to 1 makes the first write visible: the stream and acknowledge
        // pulses drive it to 0 before raising it.
        bridge.Reg(C0) = 1u << p.bit;
        bridge.log.clear();
        EXPECT_EQ(p.op(), 1);
        std::vector<int> levels;
        for (std::uint32_t w : bridge.WritesTo(C0)) {
            levels.push_back(static_cast<int>((w >> p.bit) & 1));
        }
        EXPECT_EQ(levels, p.levels) << "bit " << p.bit;
    }
}

// The four window registers are written first, at offsets 60, 68, 64 and 72 with values 0, 0, 720
// and 288, and only then is CTRL0 bit 20 raised and dropped as a load strobe. With CTRL0 starting
// at zero, the strobe writes are 1 << 20 and then 0.
TEST_F(FpgaControlTest, WindowRegistersThenLoadStrobe) {
    CFpga fpga(&bridge, globals.get());
    EXPECT_EQ(fpga.WriteWindowRegisters(), 1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    for (const auto& r : bridge.log) {
        if (r.write) {
            writes.emplace_back(r.offset, r.value);
        }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> want = {
        {60, 0}, {68, 0}, {64, 720}, {72, 288}, {C0, 1u << 20}, {C0, 0}};
    EXPECT_EQ(writes, want);
}

// Each read is checked against a value that embeds its own offset, so reading the wrong register
// shows up as a mismatch. Register 20 has two readers, and 36 is both read and written.
TEST_F(FpgaControlTest, PlainRegisterOperations) {
    CVx7000castFpga fpga(&bridge, globals.get());
    struct Read {
        std::function<int(std::uint32_t*)> op;
        std::uint32_t reg;
    } reads[] = {
        {[&](std::uint32_t* v) { return fpga.GetFrameStatus(v); }, 24},
        {[&](std::uint32_t* v) { return fpga.GetCardId(v); }, 28},
        {[&](std::uint32_t* v) { return fpga.GetFpgaVersion(v); }, 240},
        {[&](std::uint32_t* v) { return fpga.ReadRegister20(v); }, 20},
        {[&](std::uint32_t* v) { return fpga.ReadRegister20Alt(v); }, 20},
        {[&](std::uint32_t* v) { return fpga.ReadRegister36(v); }, 36},
        {[&](std::uint32_t* v) { return fpga.ReadRegister244(v); }, 244},
        {[&](std::uint32_t* v) { return fpga.ReadRegister364(v); }, 364},
        {[&](std::uint32_t* v) { return fpga.GetFpgaRegTest0(v); }, 80},
        {[&](std::uint32_t* v) { return fpga.GetFpgaRegTest1(v); }, 84},
        {[&](std::uint32_t* v) { return fpga.ReadRegister896(v); }, 896},
        {[&](std::uint32_t* v) { return fpga.ReadRegister904(v); }, 904},
        {[&](std::uint32_t* v) { return fpga.ReadRegister928(v); }, 928},
    };
    for (const auto& r : reads) {
        bridge.Reg(r.reg) = 0xABC00000 + r.reg;
        std::uint32_t v = 0;
        EXPECT_EQ(r.op(&v), 1);
        EXPECT_EQ(v, 0xABC00000 + r.reg) << r.reg;
    }
    struct Write {
        std::function<int(std::uint32_t)> op;
        std::uint32_t reg;
    } writes[] = {
        {[&](std::uint32_t v) { return fpga.SetLinePhase(v); }, 36},
        {[&](std::uint32_t v) { return fpga.SetFieldPhase(v); }, 44},
        {[&](std::uint32_t v) { return fpga.WriteRegister48(v); }, 48},
        {[&](std::uint32_t v) { return fpga.WriteRegister40(v); }, 40},
    };
    for (const auto& w : writes) {
        EXPECT_EQ(w.op(0x77 + w.reg), 1);
        EXPECT_EQ(bridge.Reg(w.reg), 0x77 + w.reg);
    }

    // Every bit except bit 0 is set here, so a result of 0 shows that only bit 0 is tested.
    bridge.Reg(20) = 0xFFFFFFFE;
    EXPECT_EQ(fpga.IsRegister20Bit0Set(), 0);
    bridge.Reg(20) = 1;
    EXPECT_EQ(fpga.IsRegister20Bit0Set(), 1);

    // The upper 16 bits of register 904 give ref2lock and the lower 16 give lock2ref, so
    // 0x0012FFF0 splits into 0x12 and 0xFFF0.
    bridge.Reg(904) = 0x0012FFF0;
    std::uint32_t ref2lock = 0, lock2ref = 0;
    EXPECT_EQ(fpga.GetPhaseCounters(&ref2lock, &lock2ref), 1);
    EXPECT_EQ(ref2lock, 0x12u);
    EXPECT_EQ(lock2ref, 0xFFF0u);
}

TEST_F(FpgaControlTest, RelaysPerLevel) {
    // (level, operation on channel, register, bit, level the bit gets)
    struct Case {
        // A bit of -1 marks a channel the level ignores: the call returns 1 and makes no access at
        // all.
        Level level;
        int channel;
        bool audio;
        std::uint32_t reg;
        int bit;
    } cases[] = {
        {Level::kGeneric, 0, false, C0, 0}, {Level::kGeneric, 1, false, 0, -1},
        {Level::kGeneric, 0, true, 108, 7}, {Level::kGeneric, 1, true, 0, -1},
        {Level::kIoCard, 0, false, C0, 0},  {Level::kIoCard, 1, false, 0, -1},
        {Level::kFamily, 0, false, C1, 20}, {Level::kFamily, 1, false, C0, 0},
        {Level::kFamily, 0, true, C1, 21},  {Level::kFamily, 1, true, C1, 22},
        {Level::kFamily, 3, false, 0, -1},  {Level::kFamily, 3, true, 0, -1},
    };
    // The bridge state is not reset between cases, so each case first switches its relay on and
    // then off, and the bit is checked after each step.
    for (const auto& c : cases) {
        auto fpga = Make(c.level, &bridge, globals.get());
        for (int on : {1, 0}) {
            bridge.log.clear();
            int r =
                c.audio
                    ? (on ? fpga->EnableAudioRelay(c.channel) : fpga->DisableAudioRelay(c.channel))
                    : (on ? fpga->EnableVideoRelay(c.channel) : fpga->DisableVideoRelay(c.channel));
            EXPECT_EQ(r, 1);
            if (c.bit < 0) {
                EXPECT_TRUE(bridge.log.empty()) << c.channel;
            } else {
                EXPECT_EQ(bridge.Bit(c.reg, c.bit), on == 1) << c.reg << "." << c.bit;
            }
        }
    }
}

// The routing bits depend on the card ID, which is read from register 28 on every call and cached
// in m_uiCardId. For example, ID 0x7A20 with video group 0 sets only CTRL1 bit 14, while ID 0x7A00
// with group 2 sets bits 15 and 14.
TEST_F(FpgaControlTest, RoutingPerCardId) {
    CVx7000castFpga fpga(&bridge, globals.get());
    struct VideoCase {
        std::uint32_t cardId;
        std::uint32_t group;
        int b15, b14;
    } video[] = {
        {0x7A00, 0, 0, 0}, {0x7A00, 1, 1, 0}, {0x7A00, 2, 1, 1}, {0x7A10, 2, 1, 1},
        {0x7A40, 0, 0, 0}, {0x7A20, 0, 0, 1}, {0x7A20, 1, 1, 0}, {0x7A30, 2, 1, 0},
    };
    for (const auto& c : video) {
        bridge.Reg(28) = c.cardId;
        bridge.Reg(C1) = 0;
        EXPECT_EQ(fpga.RouteVideoInput(0, c.group), 1);
        EXPECT_EQ(fpga.m_uiCardId, c.cardId);
        EXPECT_EQ(bridge.Bit(C1, 15), c.b15 == 1) << std::hex << c.cardId << " " << c.group;
        EXPECT_EQ(bridge.Bit(C1, 14), c.b14 == 1) << std::hex << c.cardId << " " << c.group;
    }

    struct AudioCase {
        std::uint32_t cardId;
        std::uint32_t group;
        int c2b18, c1b16;
    } audio[] = {
        {0x7A00, 0, 0, 0}, {0x7A00, 1, 0, 1}, {0x7A40, 1, 0, 1},
        {0x7A20, 0, 0, 1}, {0x7A20, 1, 1, 0}, {0x7A30, 1, 1, 0},
    };
    // For audio, the ID and group pick between CTRL2 bit 18 and CTRL1 bit 16. For example, 0x7A20
    // with group 1 uses the CTRL2 bit.
    for (const auto& c : audio) {
        bridge.Reg(28) = c.cardId;
        bridge.Reg(C1) = 0;
        bridge.Reg(C2) = 0;
        EXPECT_EQ(fpga.RouteAudioInput(1, c.group), 1);
        EXPECT_EQ(bridge.Bit(C2, 18), c.c2b18 == 1) << std::hex << c.cardId << " " << c.group;
        EXPECT_EQ(bridge.Bit(C1, 16), c.c1b16 == 1) << std::hex << c.cardId << " " << c.group;
    }

    // Groups without an input are refused before any bit moves.
    for (std::uint32_t id : {0x7A00u, 0x7A30u}) {
        // Both registers are preset to all ones, so any write by a refused call would show in the
        // log, while reads are allowed.
        bridge.Reg(28) = id;
        bridge.Reg(C1) = 0xFFFFFFFF;
        bridge.Reg(C2) = 0xFFFFFFFF;
        bridge.log.clear();
        // Video group 3 and audio group 2 are refused with 0 for both IDs checked.
        EXPECT_EQ(fpga.RouteVideoInput(0, 3), 0);
        EXPECT_EQ(fpga.RouteAudioInput(0, 2), 0);
        for (const auto& r : bridge.log) {
            EXPECT_FALSE(r.write) << std::hex << id << " wrote " << r.offset;
        }
    }

    // The lower levels route nothing.
    for (Level level : {Level::kGeneric, Level::kIoCard}) {
        // At these levels the routing calls and WriteControl1Bit17 report success without any
        // bridge access, not even reads.
        auto lower = Make(level, &bridge, globals.get());
        bridge.log.clear();
        EXPECT_EQ(lower->RouteVideoInput(0, 2), 1);
        EXPECT_EQ(lower->RouteAudioInput(0, 5), 1);
        EXPECT_EQ(lower->RouteVideoOutput(0, 1), 1);
        EXPECT_EQ(lower->RouteAudioOutput(0, 1), 1);
        EXPECT_EQ(lower->WriteControl1Bit17(0), 1);
        EXPECT_TRUE(bridge.log.empty());
    }
}

TEST_F(FpgaControlTest, FamilyControlBits) {
    CVx7000castFpga fpga(&bridge, globals.get());
    // WriteControl1Bit17: 0 sets, 1 clears, anything else leaves it.
    bridge.Reg(C1) = 0;
    // The argument is inverted: 0 sets bit 17, 1 clears it, and the value 17 changes nothing.
    EXPECT_EQ(fpga.WriteControl1Bit17(0), 1);
    EXPECT_TRUE(bridge.Bit(C1, 17));
    EXPECT_EQ(fpga.WriteControl1Bit17(17), 1);
    EXPECT_TRUE(bridge.Bit(C1, 17));
    EXPECT_EQ(fpga.WriteControl1Bit17(1), 1);
    EXPECT_FALSE(bridge.Bit(C1, 17));
    EXPECT_EQ(fpga.SetControl1Bit17(), 1);
    EXPECT_TRUE(bridge.Bit(C1, 17));
    EXPECT_EQ(fpga.ClearControl1Bit17(), 1);
    EXPECT_FALSE(bridge.Bit(C1, 17));

    // CTRL2 bit 5 may be set only while bit 6 is set.
    bridge.Reg(C2) = 0;
    bridge.log.clear();
    // Setting bit 5 while bit 6 is clear is refused with 0, and no write reaches CTRL2.
    EXPECT_EQ(fpga.WriteControl2Bit5(1), 0);
    EXPECT_TRUE(bridge.WritesTo(C2).empty());
    EXPECT_EQ(fpga.IsControl2Bit6Set(), 0);
    EXPECT_EQ(fpga.SetControl2Bit6(), 1);
    EXPECT_EQ(fpga.IsControl2Bit6Set(), 1);
    EXPECT_EQ(fpga.WriteControl2Bit5(1), 1);
    EXPECT_TRUE(bridge.Bit(C2, 5));
    EXPECT_EQ(fpga.WriteControl2Bit5(0), 1);
    EXPECT_FALSE(bridge.Bit(C2, 5));
    EXPECT_EQ(fpga.ClearControl2Bit6(), 1);
    EXPECT_EQ(fpga.IsControl2Bit6Set(), 0);

    // One call moves the single set bit from 5 to 6.
    bridge.Reg(C0) = 1u << 5;
    EXPECT_EQ(fpga.SetControl0Bit6ClearBit5(), 1);
    EXPECT_EQ(bridge.Reg(C0), 1u << 6);

    // Reference 0 gives bits 25 and 24 as (0, 1), reference 1 gives (0, 0), reference 2 gives (1,
    // 0), and 3 or anything larger, such as 9, gives (1, 1).
    struct Ref {
        int reference, b25, b24;
    } refs[] = {{0, 0, 1}, {1, 0, 0}, {2, 1, 0}, {3, 1, 1}, {9, 1, 1}};
    for (const auto& r : refs) {
        bridge.log.clear();
        EXPECT_EQ(fpga.SelectPhaseReference(r.reference), 1);
        EXPECT_EQ(bridge.Bit(C1, 25), r.b25 == 1) << r.reference;
        EXPECT_EQ(bridge.Bit(C1, 24), r.b24 == 1) << r.reference;
        auto writes = bridge.WritesTo(C1);
        // Each selection writes CTRL1 exactly twice, and the first write already carries the new
        // bit 25.
        ASSERT_EQ(writes.size(), 2u); // bit 25 first
        EXPECT_EQ((writes[0] >> 25) & 1, static_cast<std::uint32_t>(r.b25));
    }
}

// FPGA version 0x050103 and below takes the lock from register 20 bit 4, while 0x050104 and above
// take it from register 364 bit 6. Each case sets only the bit the other version would read, so
// reading from the wrong register gives the wrong answer.
TEST_F(FpgaControlTest, ReferenceStatusAtFpga513Against514) {
    CVx7000castFpga fpga(&bridge, globals.get());
    struct Case {
        std::uint32_t version;
        std::uint32_t reg20, reg364;
        std::uint32_t locked;
    } cases[] = {
        {0x050103, 1u << 4, 0, 1},    {0x050103, 0, 1u << 6, 0},
        {0x050104, 1u << 4, 0, 0},    {0x050104, 0, 1u << 6, 1},
        {0x050200, 0xFFFFFFBF, 0, 0}, {0x0500FF, 0xFFFFFFEF, 0xFFFFFFFF, 0},
    };
    for (const auto& c : cases) {
        bridge.Reg(240) = c.version;
        bridge.Reg(20) = c.reg20;
        bridge.Reg(364) = c.reg364;
        // The seed of 7 shows that the call always writes the output, including when the answer is
        // 0.
        std::uint32_t locked = 7;
        EXPECT_EQ(fpga.GetReferenceStatus(&locked), 1);
        EXPECT_EQ(locked, c.locked) << std::hex << c.version;
    }
}

// The fake MCU behaves as follows. A write to offset 4 (the address) clears the done flag at 12. A
// write to offset 0 runs command 1 (store the low byte of register 8) or command 2 (load into the
// low byte) and then sets the flag.
TEST_F(FpgaControlTest, McuCyclesDeliverTheLowByteAndGiveUpOnASilentMcu) {
    fpgatest::LogCapture log;
    CFpga fpga(&bridge, globals.get());
    std::uint32_t mcu[256] = {};
    // An MCU that answers at once and leaves the upper bits of the data
    // register as they were.
    bridge.onWrite = [&](FakeBridge& b, std::uint32_t offset, std::uint32_t) {
        if (offset == 4) {
            b.Reg(12) = 0;
        } else if (offset == 0) {
            std::uint32_t address = b.Reg(4) & 0xFF;
            if (b.Reg(0) == 1) {
                mcu[address] = b.Reg(8) & 0xFF;
            } else if (b.Reg(0) == 2) {
                b.Reg(8) = (b.Reg(8) & 0xFFFFFF00) | mcu[address];
            }
            b.Reg(12) = 1;
        }
    };
    // Only the low byte 0x78 reaches the MCU, and a read returns only that byte, even though
    // register 8 keeps all 32 bits.
    const std::uint32_t value = 0x12345678;
    EXPECT_EQ(fpga.WriteMcuRegister(0x21, &value), 1);
    EXPECT_EQ(mcu[0x21], 0x78u);
    std::uint32_t read = 0;
    EXPECT_EQ(fpga.ReadMcuRegister(0x21, &read), 1);
    EXPECT_EQ(read, 0x78u);
    EXPECT_EQ(bridge.Reg(8), 0x12345678u); // the register holds more than the result

    // With no handler, the done flag never rises, so both cycles must give up within the time
    // bound and log the register number in decimal (0x22 is 34).
    bridge.onWrite = nullptr;
    bridge.Reg(12) = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fpga.ReadMcuRegister(0x22, &read), 0);
    EXPECT_EQ(fpga.WriteMcuRegister(0x22, &value), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(log.Contains("MCU read of register 34 not completed"));
    EXPECT_TRUE(log.Contains("MCU write of register 34 not completed"));
}

// While the main thread holds the MCU mutex, a cycle in a second thread must block before any port
// write. Once the mutex is released, the cycle completes with its full set of writes.
TEST_F(FpgaControlTest, McuCyclesWaitForTheCardsMcuMutex) {
    // Whoever holds the card's MCU mutex (another thread or process in the
    // middle of a cycle) keeps a new cycle, read or write, from touching the
    // port at all.
    struct Cycle {
        const char* name;
        // A write cycle puts address, data and command on the port, while a read cycle puts only
        // address and command.
        int portWrites; // once the mutex is free
        std::function<int(CFpga&)> run;
    };
    const Cycle cycles[] = {
        {"write", 3, // address, data, command
         [](CFpga& f) {
             const std::uint32_t value = 0x5A;
             return f.WriteMcuRegister(0x10, &value);
         }},
        {"read", 2, // address, command
         [](CFpga& f) {
             std::uint32_t value = 0;
             return f.ReadMcuRegister(0x10, &value);
         }},
    };
    for (const Cycle& c : cycles) {
        SCOPED_TRACE(c.name);
        CFpga fpga(&bridge, globals.get());
        // The done flag is preset, so once unblocked the cycle finishes without waiting on the
        // MCU.
        bridge.Reg(12) = 1; // the MCU answers at once
        std::atomic<int> portWrites{0};
        // Only writes at offsets 0 to 12, the MCU port registers, are counted.
        bridge.onWrite = [&](FakeBridge&, std::uint32_t offset, std::uint32_t) {
            if (offset <= 12) {
                ++portWrites;
            }
        };
        ASSERT_EQ(os::WaitForSingleObject(globals->m_hMcuMutex, os::INFINITE), os::WAIT_OBJECT_0);
        std::atomic<int> result{-1};
        std::thread cycle([&] { result = c.run(fpga); });
        // The test waits until the cycle thread is actually blocked on the mutex, giving up after
        // the timeout, so the zero counts below are not merely a race the thread has not yet
        // reached.
        ASSERT_TRUE(os::testing::WaitUntilBlocked(globals->m_hMcuMutex, 1, 10000));
        EXPECT_EQ(portWrites, 0);
        // The result is still -1, so the call has not returned.
        EXPECT_EQ(result, -1);
        os::ReleaseMutex(globals->m_hMcuMutex);
        cycle.join();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(portWrites, c.portWrites);
        bridge.onWrite = nullptr;
    }
}

} // namespace
