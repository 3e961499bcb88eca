// Mapped windows: the moves they decode, and loads and stores through a
// window that reach the card's registers and pins once each, from several
// threads, through the driver as a program maps them.
#include "CardSimTest.h"
#include "cardsim/control.h"
#include "cardsim/driver.h"
#include "cardsim/driver_abi.h"
#include "cardsim/regs.h"
#include "x86_access.h"

#include "os/device.h"
#include "os/handles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace cardsim;
using cardsim::detail::DecodeMemoryAccess;
using cardsim::detail::LoadedRegister;
using cardsim::detail::MemoryAccess;
using cardsim::detail::PrefixBytes;
using cardsim::detail::StoredValue;
using cardsimtest::SimulatedCards;

// Checks mapped windows at two levels. Directly, DecodeMemoryAccess reads the bytes of an x86-64
// mov into a MemoryAccess (store or load, width, length, register or immediate, extension),
// StoredValue and LoadedRegister apply values as the instruction would, and PrefixBytes counts
// prefixes. Through the driver, MappedCard sets up simulated cards with mapped=1, opens card 0's
// device and maps BARs with Send's kBarMap request. It then checks that loads and stores through
// the returned pointers reach the card as one logged access each, also from several threads.
// Unserved instructions must end the process.
TEST(CardSimWindow, DecodesTheMovesAWindowServes) {
    // reg is the register number as encoded, with REX.R adding 8; ah to bh are given as 0 to 3
    // with highByte set. length counts prefixes, opcode, ModRM, SIB, displacement and immediate.
    // For example, 44 89 40 10 is a REX with R set, ModRM reg 0 and an 8-bit displacement, giving
    // reg 8 and length 4.
    struct Case {
        std::vector<std::uint8_t> code;
        bool store;
        std::uint32_t bytes, length;
        int reg;
        bool highByte, immediate;
        std::uint64_t value;
        std::uint32_t destBytes;
        bool signExtend;
    } cases[] = {
        {{0x89, 0x10}, true, 4, 2, 2, false, false, 0, 0, false},       // mov %edx,(%rax)
        {{0x89, 0x14, 0x88}, true, 4, 3, 2, false, false, 0, 0, false}, // mov %edx,(%rax,%rcx,4)
        {{0x44, 0x89, 0x40, 0x10}, true, 4, 4, 8, false, false, 0, 0, false}, // mov %r8d,0x10(%rax)
        {{0x48, 0x89, 0x90, 0, 1, 0, 0}, true, 8, 7, 2, false, false, 0, 0, false},
        {{0x66, 0x89, 0x08}, true, 2, 3, 1, false, false, 0, 0, false},      // mov %cx,(%rax)
        {{0x88, 0x20}, true, 1, 2, 0, true, false, 0, 0, false},             // mov %ah,(%rax)
        {{0x40, 0x88, 0x30}, true, 1, 3, 6, false, false, 0, 0, false},      // mov %sil,(%rax)
        {{0xC7, 0x00, 0, 0, 0, 0}, true, 4, 6, 0, false, true, 0, 0, false}, // movl $0,(%rax)
        {{0xC7, 0x04, 0x24, 0x78, 0x56, 0x34, 0x12},
         true,
         4,
         7,
         0,
         false,
         true,
         0x12345678,
         0,
         false}, // movl $..,(%rsp)
        {{0x48, 0xC7, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
         true,
         8,
         7,
         0,
         false,
         true,
         0xFFFFFFFFFFFFFFFFull,
         0,
         false}, // movq $-1,(%rax)
        {{0x66, 0xC7, 0x00, 0x34, 0x12}, true, 2, 5, 0, false, true, 0x1234, 0, false},
        {{0xC6, 0x40, 0x08, 0xAB}, true, 1, 4, 0, false, true, 0xAB, 0, false}, // movb
                                                                                // $0xab,8(%rax)
        {{0xC7, 0x05, 1, 0, 0, 0, 7, 0, 0, 0}, true, 4, 10, 0, false, true, 7, 0, false}, // rip-rel
        {{0x8B, 0x00}, false, 4, 2, 0, false, false, 0, 4, false}, // mov (%rax),%eax
        {{0x4C, 0x8B, 0x44, 0x24, 0x08}, false, 8, 5, 8, false, false, 0, 8, false},
        {{0x8A, 0x38}, false, 1, 2, 3, true, false, 0, 1, false},             // mov (%rax),%bh
        {{0x0F, 0xB6, 0x00}, false, 1, 3, 0, false, false, 0, 4, false},      // movzbl
        {{0x0F, 0xB7, 0x08}, false, 2, 3, 1, false, false, 0, 4, false},      // movzwl
        {{0x48, 0x0F, 0xBE, 0x00}, false, 1, 4, 0, false, false, 0, 8, true}, // movsbq
        {{0x48, 0x63, 0x00}, false, 4, 3, 0, false, false, 0, 8, true},       // movslq
        {{0x3E, 0x8B, 0x00}, false, 4, 3, 0, false, false, 0, 4, false},      // ds-prefixed
    };
    // Register stores compare reg and highByte, and immediate stores compare the value. destBytes
    // and signExtend matter only for loads, where they give the width the destination register is
    // written at.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.code));
        MemoryAccess a;
        // Immediates are widened to the store width: movq $-1 carries four FF bytes that
        // sign-extend to all 64 bits. 66 C7 takes a 16-bit immediate, so its length is 5. C7 05 is
        // RIP-relative, with a 32-bit displacement before the immediate, giving 10 bytes.
        ASSERT_TRUE(DecodeMemoryAccess(c.code.data(), c.code.size(), a));
        EXPECT_EQ(a.store, c.store);
        EXPECT_EQ(a.bytes, c.bytes);
        EXPECT_EQ(a.length, c.length);
        EXPECT_EQ(a.immediate, c.immediate);
        if (c.immediate) {
            EXPECT_EQ(a.value, c.value);
        } else {
            EXPECT_EQ(a.reg, c.reg);
            EXPECT_EQ(a.highByte, c.highByte);
        }
        if (!c.store) {
            EXPECT_EQ(a.destBytes, c.destBytes);
            EXPECT_EQ(a.signExtend, c.signExtend);
        }
    }
    // Not served: register operands, other instructions, repeat prefixes,
    // a mov to memory with a /1 field, an instruction cut short.
    const std::vector<std::uint8_t> refused[] = {
        {0x89, 0xC0},
        {0x01, 0x00},
        {0x83, 0x38, 0x00},
        {0xF3, 0x0F, 0x6F, 0x00},
        {0xC7, 0x08, 0, 0, 0, 0},
        {0x0F, 0xAF, 0x00},
        {0xC7, 0x00, 0, 0},
        {0x48},
        {0x8B, 0x84, 0x24, 0x10},
    };
    // The last three are cut short at different points: inside the immediate, right after a REX
    // prefix, and inside the 32-bit displacement that ModRM 84 announces.
    for (const auto& code : refused) {
        MemoryAccess a;
        EXPECT_FALSE(DecodeMemoryAccess(code.data(), code.size(), a))
            << ::testing::PrintToString(code);
    }
}

TEST(CardSimWindow, StoredAndLoadedValuesKeepTheRegistersAsTheMovesDo) {
    MemoryAccess a;
    const std::uint64_t reg = 0x1122334455667788ull;
    const std::uint8_t storeAh[] = {0x88, 0x20}, storeCx[] = {0x66, 0x89, 0x08};
    // StoredValue picks the bytes a store writes. 88 20 stores ah, bits 8 to 15 of 0x...7788, so
    // 0x77. 66 89 08 stores cx, the low 16 bits, so 0x7788.
    ASSERT_TRUE(DecodeMemoryAccess(storeAh, 2, a));
    EXPECT_EQ(StoredValue(a, reg), 0x77u);
    ASSERT_TRUE(DecodeMemoryAccess(storeCx, 3, a));
    EXPECT_EQ(StoredValue(a, reg), 0x7788u);
    // LoadedRegister gives the whole register after the load. A 32-bit result zero-fills the top
    // half, while 8- and 16-bit loads keep the other bits. A load to ah replaces bits 8 to 15,
    // turning ...7788 into ...9988. movsbl sign-extends 0xF0 to 0xFFFFFFF0, then zeroes the top
    // half as any 32-bit result does.
    struct Case {
        std::vector<std::uint8_t> code;
        std::uint64_t loaded, after;
    } cases[] = {
        {{0x8B, 0x00}, 0xAABBCCDD, 0xAABBCCDDull}, // a 32-bit load clears the top
        {{0x48, 0x8B, 0x00}, 0x0102030405060708, 0x0102030405060708},
        {{0x66, 0x8B, 0x00}, 0xBEEF, 0x112233445566BEEFull},     // 16 bits: the rest stays
        {{0x8A, 0x00}, 0x99, 0x1122334455667799ull},             // al
        {{0x8A, 0x20}, 0x99, 0x1122334455669988ull},             // ah
        {{0x0F, 0xB6, 0x00}, 0xF0, 0xF0ull},                     // movzbl
        {{0x0F, 0xBE, 0x00}, 0xF0, 0xFFFFFFF0ull},               // movsbl: 32 bits, then zeros
        {{0x48, 0x63, 0x00}, 0x80000000, 0xFFFFFFFF80000000ull}, // movslq
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.code));
        ASSERT_TRUE(DecodeMemoryAccess(c.code.data(), c.code.size(), a));
        EXPECT_EQ(LoadedRegister(a, reg, c.loaded), c.after);
    }
}

// The opcode of an instruction a window cannot serve comes after its prefixes, the REX
// prefix among them, which depends on the registers the compiler picked.
TEST(CardSimWindow, FindsTheOpcodePastThePrefixes) {
    struct Case {
        std::vector<std::uint8_t> code;
        std::size_t prefixes;
    } const cases[] = {
        {{0x83, 0x00, 0x01}, 0},                   // addl $1,(%rax)
        {{0x41, 0x83, 0x45, 0x00, 0x01}, 1},       // addl $1,0(%r13)
        {{0x66, 0x41, 0x83, 0x45, 0x00, 0x01}, 2}, // addw $1,0(%r13)
        {{0xF0, 0x83, 0x00, 0x01}, 1},             // lock addl
        {{0x64, 0x48, 0x8B, 0x00}, 2},             // mov %fs:(%rax),%rax
        {{0xF3, 0x0F, 0x6F, 0x00}, 1},             // movdqu
        {{0x48}, 1},                               // cut short after a REX
        {{0x66, 0x66}, 2},
    };
    // Legacy prefixes and REX count alike. When the bytes run out after prefixes, the result is
    // the number seen: 1 for a lone REX, 2 for two operand-size prefixes.
    for (const Case& c : cases) {
        EXPECT_EQ(PrefixBytes(c.code.data(), c.code.size()), c.prefixes)
            << ::testing::PrintToString(c.code);
    }
}

// ---- through the driver ----

std::uint32_t Send(os::HANDLE h, std::uint32_t code, std::uint64_t v0, std::uint64_t v1,
                   std::uint64_t* out1 = nullptr) {
    // One buffer serves as input and output. The two values go in at kOffValue0 and 8 bytes after
    // it; after the call, the second value slot and the status word at kOffStatus are read back. A
    // failed DeviceIoControl is reported as a test failure, but the status is still read from the
    // block.
    std::uint8_t b[drv::kBlockSize] = {};
    std::memcpy(b + drv::kOffValue0, &v0, 8);
    std::memcpy(b + drv::kOffValue0 + 8, &v1, 8);
    os::DWORD returned = 0;
    EXPECT_TRUE(os::DeviceIoControl(h, code, b, sizeof(b), b, sizeof(b), &returned, nullptr));
    if (out1 != nullptr) {
        std::memcpy(out1, b + drv::kOffValue0 + 8, 8);
    }
    std::uint32_t status = 0;
    std::memcpy(&status, b + drv::kOffStatus, 4);
    return status;
}

class MappedCard : public ::testing::Test {
protected:
    void SetUp() override {
        cards_ = std::make_unique<SimulatedCards>("card = mapped=1");
        card_ = cards_->Attach(0);
        ASSERT_NE(card_, nullptr);
        const std::string path = "\\\\.\\" + DeviceFileName(0);
        device_ = os::CreateFileA(path.c_str(), os::GENERIC_READ | os::GENERIC_WRITE, 0, nullptr,
                                  os::OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(device_, os::INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        if (device_ != os::INVALID_HANDLE_VALUE) {
            os::CloseHandle(device_);
        }
        // The handle is closed first, then the attached card is released before the cards it came
        // from.
        card_.reset();
        cards_.reset();
    }
    volatile std::uint32_t* Map(std::uint32_t bar) {
        std::uint64_t address = 0;
        // The BAR goes in the first value, and the window address comes back in the second. If the
        // driver leaves that slot alone, it still holds the 0 that was sent, so callers get a null
        // pointer and their ASSERT_NE stops the test.
        EXPECT_EQ(Send(device_, drv::kBarMap, bar, 0, &address), drv::kSuccess);
        return reinterpret_cast<volatile std::uint32_t*>(static_cast<std::uintptr_t>(address));
    }

    std::unique_ptr<SimulatedCards> cards_;
    std::unique_ptr<Card> card_;
    os::HANDLE device_ = os::INVALID_HANDLE_VALUE;
};

TEST_F(MappedCard, LoadsAndStoresReachTheFpgaRegistersAsBarSpaceAccessesDo) {
    volatile std::uint32_t* fpga = Map(regs::kBarFpga);
    ASSERT_NE(fpga, nullptr);
    // Each volatile element access is one load or store served by the window, so the log after seq
    // holds exactly one store and two loads.
    std::uint64_t seq = card_->LastAccessSeq();
    fpga[0x50 / 4] = 0xA5A55A5A;
    EXPECT_EQ(card_->FpgaRegister(0x50), 0xA5A55A5Au);
    card_->SetFpgaRegister(0x54, 0x12345678);
    EXPECT_EQ(fpga[0x54 / 4], 0x12345678u);
    EXPECT_EQ(fpga[0x1C / 4], 0x7A00u) << "card id";
    auto log = card_->Accesses(seq);
    ASSERT_EQ(log.size(), 3u) << "one access per load or store";
    EXPECT_EQ(log[0].space, AccessSpace::kMappedWindow);
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[0].bar, regs::kBarFpga);
    EXPECT_EQ(log[0].offset, 0x50u);
    EXPECT_EQ(log[0].width, 4);
    EXPECT_EQ(log[0].value, 0xA5A55A5Au);
    EXPECT_FALSE(log[1].write);
    EXPECT_EQ(log[1].value, 0x12345678u);

    // Other widths: the FPGA takes 32-bit cycles only (a narrower store is
    // refused and a narrower load reads all ones, as BAR-space requests are
    // refused); 64 bits are two registers.
    seq = card_->LastAccessSeq();
    // A byte store leaves the register as it was, and a byte load reads 0xFF. An 8-byte store puts
    // its low half at 0x50 and its high half at 0x54, and the 8-byte load joins them again. Each
    // of the four accesses is logged once, the 8-byte ones with 8 bytes.
    auto* bytes = reinterpret_cast<volatile std::uint8_t*>(fpga);
    bytes[0x50] = 0x11;
    EXPECT_EQ(card_->FpgaRegister(0x50), 0xA5A55A5Au);
    EXPECT_EQ(bytes[0x54], 0xFFu);
    auto* quads = reinterpret_cast<volatile std::uint64_t*>(fpga);
    quads[0x50 / 8] = 0x0000000200000001ull;
    EXPECT_EQ(card_->FpgaRegister(0x50), 1u);
    EXPECT_EQ(card_->FpgaRegister(0x54), 2u);
    EXPECT_EQ(quads[0x50 / 8], 0x0000000200000001ull);
    log = card_->Accesses(seq);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].status, drv::kInvalidAccess);
    EXPECT_EQ(log[1].status, drv::kInvalidAccess);
    EXPECT_EQ(log[2].bytes, 8u);
    EXPECT_EQ(log[2].status, drv::kSuccess);

    // Unmapped, the window is gone; mapped again, it serves again.
    EXPECT_EQ(Send(device_, drv::kBarUnmap, regs::kBarFpga, reinterpret_cast<std::uintptr_t>(fpga)),
              drv::kSuccess);
    // After the unmap above, the same address no longer names a window, so it is refused as an
    // address; the fresh mapping below serves stores again.
    EXPECT_EQ(Send(device_, drv::kBarUnmap, regs::kBarFpga, reinterpret_cast<std::uintptr_t>(fpga)),
              drv::kInvalidAddress);
    fpga = Map(regs::kBarFpga);
    ASSERT_NE(fpga, nullptr);
    fpga[0x50 / 4] = 7;
    EXPECT_EQ(card_->FpgaRegister(0x50), 7u);
}

TEST_F(MappedCard, PinWritesThroughTheWindowDriveTheConfigurationDevice) {
    // Card memory maps as memory; during configuration access BAR 2 is the pins.
    volatile std::uint32_t* memory = Map(regs::kBarMemory);
    ASSERT_NE(memory, nullptr);
    memory[0x100 / 4] = 0x5A5A;
    std::uint32_t v = 0;
    ASSERT_TRUE(card_->ReadMemory(0x100, &v, 4));
    EXPECT_EQ(v, 0x5A5Au);

    // Clearing the normal access bit from the reset value enters configuration access, and the
    // user pins are written to 0 before any edge is driven.
    ASSERT_EQ(Send(device_, drv::kRegisterWrite, regs::kLocalBusControl,
                   regs::kLocalBusControlReset & ~regs::kLocalBusNormalAccess),
              drv::kSuccess);
    ASSERT_EQ(Send(device_, drv::kRegisterWrite, regs::kUserPins, 0), drv::kSuccess);
    // Mapped during configuration access, BAR 2 gives a different window from the memory window
    // mapped above.
    volatile std::uint32_t* pins = Map(regs::kBarMemory);
    ASSERT_NE(pins, nullptr);
    EXPECT_NE(pins, memory);
    const std::uint64_t seq = card_->LastAccessSeq();
    const std::uint64_t reloads = card_->ConfigDevice().reloads;
    // Index 8 of a 32-bit pointer is byte offset 0x20, which the log confirms for the second
    // access. Each round is one low and one high write, so three rounds make six logged accesses
    // and three reloads.
    for (int i = 0; i < 3; ++i) {
        pins[0] = 0;    // nCONFIG low
        pins[0x08] = 0; // nCONFIG high: the FPGA reloads
    }
    EXPECT_EQ(card_->ConfigDevice().reloads, reloads + 3) << "every edge counts";
    auto log = card_->Accesses(seq);
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[1].space, AccessSpace::kMappedWindow);
    EXPECT_EQ(log[1].bar, regs::kBarMemory);
    EXPECT_EQ(log[1].offset, 0x20u);
    EXPECT_EQ(
        Send(device_, drv::kBarUnmap, regs::kBarMemory, reinterpret_cast<std::uintptr_t>(pins)),
        drv::kSuccess);
}

TEST_F(MappedCard, ThreadsThroughOneWindowEachReachTheCardOncePerAccess) {
    volatile std::uint32_t* fpga = Map(regs::kBarFpga);
    ASSERT_NE(fpga, nullptr);
    // Each thread owns one register and stores then loads it 2000 times. t<<24|i differs for every
    // thread and round, so a load that sees another value counts as a mismatch. Each thread
    // touches only its own slot of mismatches.
    constexpr std::uint32_t kRegisters[] = {0x24, 0x28, 0x2C, 0x30};
    constexpr int kRounds = 2000;
    const std::uint64_t seq = card_->LastAccessSeq();
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            volatile std::uint32_t* reg = fpga + kRegisters[t] / 4;
            for (int i = 0; i < kRounds; ++i) {
                const auto want = static_cast<std::uint32_t>(t << 24 | i);
                *reg = want;
                mismatches[t] += *reg != want ? 1 : 0;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(mismatches[t], 0) << t;
        // After the joins, each register holds its thread's last value, from round 1999.
        EXPECT_EQ(card_->FpgaRegister(kRegisters[t]),
                  static_cast<std::uint32_t>(t << 24 | (kRounds - 1)));
    }
    // Every store and every load reaches the card once: 4 threads times 2000 rounds times 2
    // accesses is 16000 sequence numbers.
    EXPECT_EQ(card_->LastAccessSeq() - seq, 4u * kRounds * 2) << "no access lost or doubled";
}

// An instruction the window does not serve (an addition to memory), and an
// access after the handle closed, end the process as an access to memory
// never mapped does (the sanitizers' report, else the signal). The report
// names the instruction's opcode whichever register holds the address: one of
// R8-R15 puts a REX prefix first.
TEST_F(MappedCard, WhatAWindowCannotServeFaultsAsMemoryNeverMapped) {
    // The threadsafe style starts a fresh copy of the test program for each death statement and
    // runs SetUp and this test up to it, so the child has its own device and window.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    volatile std::uint32_t* fpga = Map(regs::kBarFpga);
    ASSERT_NE(fpga, nullptr);
    fpga[0x50 / 4] = 1;
    volatile std::uint32_t* const reg = fpga + 0x50 / 4;
    // The register asm puts the address in rax, encoding the add as 83 00 01. With r13 the same
    // add needs REX 41 and, since r13 as a base needs a displacement, ModRM 45 with a zero byte.
    // The report must still find opcode 83 after the prefix.
    EXPECT_DEATH(
        {
            register volatile std::uint32_t* inRax asm("rax") = reg;
            asm volatile("addl $1, (%0)" : : "r"(inRax) : "memory");
        },
        "an instruction the mapped window cannot serve: 83 00 01 .*\\(opcode 83\\)");
    EXPECT_DEATH(
        {
            register volatile std::uint32_t* inR13 asm("r13") = reg;
            asm volatile("addl $1, (%0)" : : "r"(inR13) : "memory");
        },
        "an instruction the mapped window cannot serve: 41 83 45 00 01 .*\\(opcode 83\\)");
    // The additions ran only in the death children, so the register still holds the 1 stored
    // before them.
    EXPECT_EQ(card_->FpgaRegister(0x50), 1u);
    // device_ is set invalid so TearDown does not close it a second time. Any access through the
    // old window must then die, and the empty pattern accepts any message.
    os::CloseHandle(device_);
    device_ = os::INVALID_HANDLE_VALUE;
    EXPECT_DEATH(fpga[0x50 / 4] = 2, "");
}

} // namespace
