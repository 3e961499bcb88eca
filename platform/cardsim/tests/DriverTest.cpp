// The driver as code reaches it: device files of the OS layer, request
// blocks, control codes, status codes; the model thread that completes
// transfers and sets notification events; a second process on the same card.
#include "cardsim/driver.h"
#include "CardSimTest.h"
#include "card_model.h"
#include "cardsim/control.h"
#include "cardsim/driver_abi.h"
#include "cardsim/fpga_control.h"
#include "cardsim/fpga_regs.h"
#include "cardsim/regs.h"

#include "os/device.h"
#include "os/handles.h"
#include "os/sync.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace cardsim;
using cardsimtest::SimulatedCards;

// One request block, built and read by the driver's own offsets.
struct Request {
    std::uint8_t b[drv::kBlockSize] = {};
    template <typename T> void Set(std::uint32_t offset, T v) {
        std::memcpy(b + offset, &v, sizeof(T));
    }
    template <typename T> T Get(std::uint32_t offset) const {
        T v;
        std::memcpy(&v, b + offset, sizeof(T));
        return v;
    }
    std::uint32_t status() const { return Get<std::uint32_t>(drv::kOffStatus); }
    std::uint64_t value(int i) const { return Get<std::uint64_t>(drv::kOffValue0 + 8 * i); }
    Request& value(int i, std::uint64_t v) {
        Set(drv::kOffValue0 + 8 * i, v);
        return *this;
    }
};

os::HANDLE OpenCard(int n) {
    std::string path = "\\\\.\\" + DeviceFileName(n);
    return os::CreateFileA(path.c_str(), os::GENERIC_READ | os::GENERIC_WRITE,
                           os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, nullptr, os::OPEN_EXISTING,
                           0, nullptr);
}

std::uint32_t Send(os::HANDLE h, std::uint32_t code, Request& r) {
    os::DWORD returned = 0;
    os::BOOL ok =
        os::DeviceIoControl(h, code, r.b, sizeof(r.b), r.b, sizeof(r.b), &returned, nullptr);
    EXPECT_TRUE(ok) << std::hex << code;
    EXPECT_EQ(returned, drv::kBlockSize);
    return r.status();
}

// A device file held open for the scope; declare it after the cards.
class Device {
public:
    explicit Device(int n) : h_(OpenCard(n)) {}
    ~Device() {
        if (h_ != os::INVALID_HANDLE_VALUE) {
            os::CloseHandle(h_);
        }
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    operator os::HANDLE() const { return h_; }
    bool ok() const { return h_ != os::INVALID_HANDLE_VALUE; }

private:
    os::HANDLE h_;
};

TEST(CardSimDriver, OneDeviceFilePerConfiguredCard) {
    {
        SimulatedCards cards("cards = 2");
        Device first(0), second(1);
        EXPECT_TRUE(first.ok());
        EXPECT_TRUE(second.ok());
        EXPECT_EQ(OpenCard(2), os::INVALID_HANDLE_VALUE);
        EXPECT_FALSE(cardsim::RemoveDriver()); // not while files are open
    }
    SimulatedCards none("cards = 0");
    EXPECT_EQ(OpenCard(0), os::INVALID_HANDLE_VALUE);
    EXPECT_EQ(DeviceFileName(3), "VX7KCAST_v631-3");
}

TEST(CardSimDriver, FindAnswersTheNthMatchOrHowManyItHas) {
    SimulatedCards cards("card = id=0x7A00\ncard = device=0x7A10\ncard = id=0x7A00");
    Device h(0);
    ASSERT_TRUE(h.ok());
    struct Case {
        std::uint16_t vendor, device;
        std::uint64_t n;
        std::uint32_t status;
        std::uint8_t deviceNumber; // when found
        std::uint64_t count;       // when not found
    } cases[] = {
        {0xFFFF, 0xFFFF, 0, drv::kSuccess, 0, 0},  {0xFFFF, 0xFFFF, 2, drv::kSuccess, 2, 0},
        {0x544E, 0x7A00, 1, drv::kSuccess, 2, 0},  {0x544E, 0x7A10, 0, drv::kSuccess, 1, 0},
        {0x544E, 0x7A00, 2, drv::kNoDevice, 0, 2}, {0x10B5, 0xFFFF, 0, drv::kNoDevice, 0, 0},
        {0xFFFF, 0xFFFF, 3, drv::kNoDevice, 0, 3},
    };
    for (const auto& c : cases) {
        Request r;
        std::memset(r.b + drv::kOffKey, 0xFF, drv::kKeySize);
        r.Set<std::uint16_t>(drv::kOffKey + drv::kKeyVendor, c.vendor);
        r.Set<std::uint16_t>(drv::kOffKey + drv::kKeyDevice, c.device);
        r.Set<std::uint8_t>(drv::kOffKey + drv::kKeyDriverIndex, 7);
        r.value(0, c.n);
        ASSERT_EQ(Send(h, drv::kDeviceFind, r), c.status) << c.device << " n " << c.n;
        if (c.status == drv::kSuccess) {
            EXPECT_EQ(r.Get<std::uint8_t>(drv::kOffKey + drv::kKeyDeviceNumber), c.deviceNumber);
            EXPECT_EQ(r.Get<std::uint8_t>(drv::kOffKey + drv::kKeyBus),
                      regs::CardBus(c.deviceNumber));
            EXPECT_EQ(r.Get<std::uint16_t>(drv::kOffKey + drv::kKeyChipType),
                      regs::kBridgeChipType);
            EXPECT_EQ(r.Get<std::uint8_t>(drv::kOffKey + drv::kKeyDriverIndex), 7);
        } else {
            EXPECT_EQ(r.value(0), c.count);
        }
    }
}

TEST(CardSimDriver, AnswersVersionQueryAndConfigurationByLocation) {
    SimulatedCards cards("host_bridge = 0x25708086\ncards = 2");
    Device h(0);
    ASSERT_TRUE(h.ok());
    Request r;
    Send(h, drv::kDriverVersion, r);
    EXPECT_EQ(r.value(0), 0x060301u);
    cards.Attach(0)->SetDriverVersion(0x060300);
    Send(h, drv::kDriverVersion, r);
    EXPECT_EQ(r.value(0), 0x060300u);

    Request q;
    ASSERT_EQ(Send(h, drv::kDeviceQuery, q), drv::kSuccess);
    EXPECT_EQ(q.value(0), 1u);

    struct Case {
        std::uint8_t bus, slot;
        std::uint32_t offset;
        std::uint32_t value;
    } cases[] = {
        {0, 0, 0, 0x25708086},
        {regs::CardBus(1), 0, 0, 0x7A00544E},
        {regs::PcieBridgeBus(1), 0, 0, 0x811110B5},
        {regs::PcieBridgeBus(0), 0, regs::kPcieDeviceControl, regs::kPcieDeviceControlReset},
        {9, 0, 0, 0xFFFFFFFF},
        {regs::CardBus(0), 3, 0, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        Request at;
        std::memset(at.b + drv::kOffKey, 0xFF, drv::kKeySize);
        at.Set<std::uint8_t>(drv::kOffKey + drv::kKeyBus, c.bus);
        at.Set<std::uint8_t>(drv::kOffKey + drv::kKeySlot, c.slot);
        at.Set<std::uint8_t>(drv::kOffKey + drv::kKeyFunction, 0);
        at.value(0, c.offset).value(1, 0xFFFFFFFF);
        ASSERT_EQ(Send(h, drv::kConfigReadAt, at), drv::kSuccess);
        EXPECT_EQ(at.value(1), c.value) << int(c.bus) << ":" << int(c.slot);
    }

    // a 16-bit write by location into the PCI Express bridge's device control
    Request w;
    std::memset(w.b + drv::kOffKey, 0xFF, drv::kKeySize);
    w.Set<std::uint8_t>(drv::kOffKey + drv::kKeyBus, regs::PcieBridgeBus(1));
    w.Set<std::uint8_t>(drv::kOffKey + drv::kKeySlot, 0);
    w.Set<std::uint8_t>(drv::kOffKey + drv::kKeyFunction, 0);
    w.value(0, regs::kPcieDeviceControl).value(1, 0x5000).value(2, 2);
    ASSERT_EQ(Send(h, drv::kConfigWriteAt, w), drv::kSuccess);
    EXPECT_EQ(cards.Attach(1)->PcieBridgeConfigDword(regs::kPcieDeviceControl) & 0xFFFF, 0x5000u);

    Request unknown;
    os::DWORD returned = 0;
    EXPECT_FALSE(os::DeviceIoControl(h, 0x222FFC, unknown.b, sizeof(unknown.b), unknown.b,
                                     sizeof(unknown.b), &returned, nullptr));
    EXPECT_EQ(unknown.status(), drv::kFailed);
    EXPECT_FALSE(os::DeviceIoControl(h, drv::kDriverVersion, unknown.b, 100, unknown.b, 100,
                                     &returned, nullptr));
}

TEST(CardSimDriver, ModelThreadSetsTheEventsOfMatchingNotifications) {
    SimulatedCards cards;
    auto card = cards.Attach(0);
    Device h(0);
    ASSERT_TRUE(h.ok());

    // records: 24 bytes, event at offset 16
    struct Record {
        std::uint8_t bytes[24] = {};
        os::HANDLE event() const {
            os::HANDLE e;
            std::memcpy(&e, bytes + drv::kNotifyEvent, sizeof(e));
            return e;
        }
    } local, dma;
    for (Record* rec : {&local, &dma}) {
        os::HANDLE e = os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr);
        std::memcpy(rec->bytes + drv::kNotifyEvent, &e, sizeof(e));
    }
    auto reg = [&](Record& rec, std::uint32_t flags) {
        Request r;
        r.value(0, reinterpret_cast<std::uintptr_t>(rec.bytes));
        r.Set<std::uint32_t>(drv::kOffParams + drv::kIrqFlagsOffset, flags);
        return Send(h, drv::kNotificationRegister, r);
    };
    ASSERT_EQ(reg(local, drv::kIrqLocal1), drv::kSuccess);
    ASSERT_EQ(reg(dma, drv::IrqDmaDone(1)), drv::kSuccess);

    Request en;
    en.Set<std::uint32_t>(drv::kOffParams + drv::kIrqFlagsOffset,
                          drv::kIrqPci | drv::kIrqLocal1 | drv::IrqDmaDone(1));
    ASSERT_EQ(Send(h, drv::kInterruptEnable, en), drv::kSuccess);

    card->RaiseLocalInterrupt(1);
    EXPECT_EQ(os::WaitForSingleObject(local.event(), 2000), os::WAIT_OBJECT_0);
    EXPECT_EQ(os::WaitForSingleObject(dma.event(), 0), os::WAIT_TIMEOUT);
    os::ResetEvent(local.event());

    // a DMA transfer completes in this process's model thread
    Request open;
    open.value(0, 1);
    ASSERT_EQ(Send(h, drv::kDmaChannelOpen, open), drv::kSuccess);
    std::uint32_t word = 0x600DF00D;
    Request t;
    t.value(0, 1);
    t.Set<std::uint64_t>(drv::kOffParams + drv::kXferHost, reinterpret_cast<std::uintptr_t>(&word));
    t.Set<std::uint32_t>(drv::kOffParams + drv::kXferCard, 0x2000);
    t.Set<std::uint32_t>(drv::kOffParams + drv::kXferBytes, 4);
    t.Set<std::uint32_t>(drv::kOffParams + drv::kXferDirection, 0);
    ASSERT_EQ(Send(h, drv::kDmaTransfer, t), drv::kSuccess);
    EXPECT_EQ(os::WaitForSingleObject(dma.event(), 2000), os::WAIT_OBJECT_0);
    std::uint32_t onCard = 0;
    card->ReadMemory(0x2000, &onCard, 4);
    EXPECT_EQ(onCard, word);
    EXPECT_EQ(os::WaitForSingleObject(local.event(), 0), os::WAIT_TIMEOUT);

    // the local interrupt stays masked until enabled again
    card->RaiseLocalInterrupt(1);
    EXPECT_EQ(os::WaitForSingleObject(local.event(), 100), os::WAIT_TIMEOUT);
    ASSERT_EQ(Send(h, drv::kInterruptEnable, en), drv::kSuccess);
    EXPECT_EQ(os::WaitForSingleObject(local.event(), 2000), os::WAIT_OBJECT_0);

    Request cancel;
    cancel.value(0, reinterpret_cast<std::uintptr_t>(local.bytes));
    EXPECT_EQ(Send(h, drv::kNotificationCancel, cancel), drv::kSuccess);
    EXPECT_EQ(Send(h, drv::kNotificationCancel, cancel), drv::kNotRegistered);
    os::CloseHandle(local.event());
    os::CloseHandle(dma.event());
}

// A transfer due at once is done when its request returns, whether or not the model thread has
// had the CPU since: a caller's time-out on a busy host must not pass while the data waits for
// that thread. A late one (fault) still completes later, on the card's clock.
TEST(CardSimDriver, ATransferDueNowIsDoneWhenItsRequestReturns) {
    SimulatedCards cards;
    auto card = cards.Attach(0);
    ASSERT_NE(card, nullptr);
    Device h(0);
    ASSERT_TRUE(h.ok());
    card->SetManualClock(true);

    std::uint8_t record[24] = {};
    os::HANDLE done = os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr);
    std::memcpy(record + drv::kNotifyEvent, &done, sizeof(done));
    Request reg;
    reg.value(0, reinterpret_cast<std::uintptr_t>(record));
    reg.Set<std::uint32_t>(drv::kOffParams + drv::kIrqFlagsOffset, drv::IrqDmaDone(0));
    ASSERT_EQ(Send(h, drv::kNotificationRegister, reg), drv::kSuccess);
    Request en;
    en.Set<std::uint32_t>(drv::kOffParams + drv::kIrqFlagsOffset,
                          drv::kIrqPci | drv::IrqDmaDone(0));
    ASSERT_EQ(Send(h, drv::kInterruptEnable, en), drv::kSuccess);
    Request open;
    open.value(0, 0);
    ASSERT_EQ(Send(h, drv::kDmaChannelOpen, open), drv::kSuccess);

    std::uint32_t word = 0;
    auto transfer = [&](std::uint32_t value) {
        word = value;
        Request t;
        t.value(0, 0);
        t.Set<std::uint64_t>(drv::kOffParams + drv::kXferHost,
                             reinterpret_cast<std::uintptr_t>(&word));
        t.Set<std::uint32_t>(drv::kOffParams + drv::kXferCard, 0x3000);
        t.Set<std::uint32_t>(drv::kOffParams + drv::kXferBytes, 4);
        t.Set<std::uint32_t>(drv::kOffParams + drv::kXferDirection, 0);
        return Send(h, drv::kDmaTransfer, t);
    };
    Request status;
    status.value(0, 0);
    for (std::uint32_t i = 0; i < 50; ++i) {
        ASSERT_EQ(transfer(0xD0000000u + i), drv::kSuccess) << i;
        EXPECT_EQ(os::WaitForSingleObject(done, 0), os::WAIT_OBJECT_0) << i;
        EXPECT_EQ(Send(h, drv::kDmaStatus, status), drv::kSuccess) << "idle after " << i;
        std::uint32_t onCard = 0;
        card->ReadMemory(0x3000, &onCard, 4);
        EXPECT_EQ(onCard, 0xD0000000u + i);
        os::ResetEvent(done);
    }

    card->SetDmaFault(0, DmaFault::kLate, 40'000'000);
    ASSERT_EQ(transfer(0x1A7E1A7E), drv::kSuccess);
    EXPECT_EQ(os::WaitForSingleObject(done, 0), os::WAIT_TIMEOUT) << "due a frame from now";
    EXPECT_EQ(Send(h, drv::kDmaStatus, status), drv::kDmaInProgress);
    card->StepNs(40'000'000);
    EXPECT_EQ(os::WaitForSingleObject(done, 20000), os::WAIT_OBJECT_0);
    std::uint32_t onCard = 0;
    card->ReadMemory(0x3000, &onCard, 4);
    EXPECT_EQ(onCard, 0x1A7E1A7Eu);

    Request close;
    close.value(0, 0);
    EXPECT_EQ(Send(h, drv::kDmaChannelClose, close), drv::kSuccess);
    Request cancel;
    cancel.value(0, reinterpret_cast<std::uintptr_t>(record));
    EXPECT_EQ(Send(h, drv::kNotificationCancel, cancel), drv::kSuccess);
    os::CloseHandle(done);
}

TEST(CardSimDriver, SecondProcessSeesTheSameCardMemory) {
    SimulatedCards cards;
    auto card = cards.Attach(0);
    Device h(0);
    ASSERT_TRUE(h.ok());
    Request map;
    map.value(0, 2);
    ASSERT_EQ(Send(h, drv::kBarMap, map), drv::kSuccess);
    auto* memory = reinterpret_cast<std::uint32_t*>(static_cast<std::uintptr_t>(map.value(1)));
    ASSERT_NE(memory, nullptr);
    for (int bar : {0, 3}) {
        Request m;
        m.value(0, static_cast<std::uint64_t>(bar)).value(1, 0x1234);
        EXPECT_EQ(Send(h, drv::kBarMap, m), drv::kSuccess);
        EXPECT_EQ(m.value(1), 0u) << "BAR " << bar << " is reached by request only";
    }

    cardsimtest::Child child(CARDSIM_CHILD, {});
    ASSERT_TRUE(child.started());
    child.Send("open 0");
    ASSERT_EQ(child.ReadLine(), "ok");
    child.Send("map");
    ASSERT_EQ(child.ReadLine(), "ok");
    child.Send("write 0x1000 0xfeedbeef");
    ASSERT_EQ(child.ReadLine(), "ok");
    EXPECT_EQ(memory[0x1000 / 4], 0xFEEDBEEFu);
    memory[0x2000 / 4] = 0x01020304;
    child.Send("read 0x2000");
    EXPECT_EQ(child.ReadLine(), "value 1020304");
    child.Send("exit");
    EXPECT_EQ(child.Wait(), 0);

    Request unmap;
    unmap.value(0, 2).value(1, map.value(1));
    EXPECT_EQ(Send(h, drv::kBarUnmap, unmap), drv::kSuccess);
}

TEST(CardSimDriver, RegisterAndBarRequestsReachTheModel) {
    SimulatedCards cards;
    auto card = cards.Attach(0);
    Device h(0);
    ASSERT_TRUE(h.ok());
    std::uint64_t before = card->LastAccessSeq();

    Request w;
    w.value(0, regs::kUserPins).value(1, 0);
    ASSERT_EQ(Send(h, drv::kRegisterWrite, w), drv::kSuccess);
    EXPECT_EQ(card->BridgeRegister(regs::kUserPins), 0u);
    Request rd;
    rd.value(0, regs::kLocalBusControl);
    ASSERT_EQ(Send(h, drv::kRegisterRead, rd), drv::kSuccess);
    EXPECT_EQ(rd.value(1), regs::kLocalBusControlReset);

    std::uint32_t v = 0x77;
    Request bw;
    bw.value(0, 3).value(1, drv::kWidth32).value(2, drv::kAddressIncrement);
    bw.Set<std::uint64_t>(drv::kOffParams + drv::kXferHost, reinterpret_cast<std::uintptr_t>(&v));
    bw.Set<std::uint32_t>(drv::kOffParams + drv::kXferCard, 0x80);
    bw.Set<std::uint32_t>(drv::kOffParams + drv::kXferBytes, 4);
    ASSERT_EQ(Send(h, drv::kBarSpaceWrite, bw), drv::kSuccess);
    EXPECT_EQ(card->FpgaRegister(0x80), 0x77u);
    bw.Set<std::uint32_t>(drv::kOffParams + drv::kXferCard, regs::kBar3Size);
    EXPECT_EQ(Send(h, drv::kBarSpaceWrite, bw), drv::kInvalidAddress);
    bw.value(0, 7);
    EXPECT_EQ(Send(h, drv::kBarSpaceWrite, bw), drv::kInvalidBar);

    Request cfg;
    cfg.value(0, 0);
    ASSERT_EQ(Send(h, drv::kPciRegisterRead, cfg), drv::kSuccess);
    EXPECT_EQ(cfg.value(1), 0x7A00544Eu);

    auto log = card->Accesses(before);
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0].space, AccessSpace::kBridgeRegister);
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[2].space, AccessSpace::kBarSpace);
    EXPECT_EQ(log[2].offset, 0x80u);
    EXPECT_EQ(log.back().space, AccessSpace::kCardConfig);
}

// The player thread's own page faults and the times the kernel took its core away.
struct ThreadUsage {
    long faults = 0;
    long preempted = 0;
    static ThreadUsage Now() {
        ::rusage u{};
        ::getrusage(RUSAGE_THREAD, &u);
        return {u.ru_minflt + u.ru_majflt, u.ru_nivcsw};
    }
    ThreadUsage operator-(const ThreadUsage& o) const {
        return {faults - o.faults, preempted - o.preempted};
    }
};

// One wake of a player on a frame interrupt: the frame that had started, when it woke and was
// done (card times), the frames it queued [queuedFrom, queuedTo), and what it cost the thread.
struct PlayerWake {
    std::uint64_t frame = 0;
    std::uint64_t frameStartNs = 0;
    std::uint64_t wokeNs = 0;
    std::uint64_t doneNs = 0;
    std::uint64_t queuedFrom = 0;
    std::uint64_t queuedTo = 0;
    ThreadUsage usage;
};

// Milliseconds of `ns` after `originNs`, signed.
std::string Ms(std::uint64_t ns, std::uint64_t originNs) {
    char text[32];
    std::snprintf(text, sizeof(text), "%+.1f ms",
                  (static_cast<double>(ns) - static_cast<double>(originNs)) / 1e6);
    return text;
}

// What went wrong in a play-out, frame by frame: the pictures missing or late, and the
// player's wakes from `lead` frames before each of them to its frame (when it woke after
// its frame's start, how long it took, what it queued, its page faults and preemptions), with
// the dumps' runs; times from the first frame's start.
std::string PlayoutReport(std::uint64_t first, std::uint64_t last, std::uint64_t lead,
                          const std::vector<std::uint64_t>& missing,
                          const std::map<std::uint64_t, std::uint64_t>& lateNs,
                          const std::map<std::uint64_t, std::uint64_t>& queuedAt,
                          const std::vector<PlayerWake>& wakes,
                          const std::vector<std::pair<std::uint64_t, std::uint64_t>>& dumps,
                          std::uint64_t originNs) {
    std::ostringstream out;
    out << "frames " << first << ".." << last << ", each queued up to " << lead
        << " frames ahead\n";
    std::set<std::uint64_t> bad(missing.begin(), missing.end());
    for (const auto& [frame, late] : lateNs) {
        bad.insert(frame);
    }
    for (std::uint64_t frame : bad) {
        out << "frame " << frame << ": ";
        if (auto l = lateNs.find(frame); l != lateNs.end()) {
            out << "played " << l->second / 1000000.0 << " ms late";
        } else {
            out << "missing";
        }
        if (auto q = queuedAt.find(frame); q != queuedAt.end()) {
            out << ", queued on the wake of frame " << q->second << " (" << frame - q->second
                << " ahead)\n";
        } else {
            out << ", never queued (the ring was full or its frame had begun)\n";
        }
    }
    double worstMs = 0;
    for (const auto& w : wakes) {
        worstMs = std::max(worstMs, (static_cast<double>(w.wokeNs) - w.frameStartNs) / 1e6);
    }
    out << wakes.size() << " wakes, the latest " << worstMs << " ms after its frame's start\n";
    // The wakes that could have queued a picture that went wrong: from `lead` frames before it
    // (and the one before those, whose lateness shows too) to its own frame.
    auto nearBad = [&](std::uint64_t frame) {
        auto next = bad.lower_bound(frame);
        return next != bad.end() && *next <= frame + lead + 1;
    };
    for (const auto& w : wakes) {
        if (!nearBad(w.frame)) {
            continue;
        }
        out << "wake on frame " << w.frame << " (starts " << Ms(w.frameStartNs, originNs)
            << "): woke " << Ms(w.wokeNs, w.frameStartNs) << ", done " << Ms(w.doneNs, w.wokeNs)
            << " later, queued ";
        if (w.queuedTo > w.queuedFrom) {
            out << w.queuedFrom << ".." << w.queuedTo - 1;
        } else {
            out << "nothing";
        }
        out << ", " << w.usage.faults << " page faults, " << w.usage.preempted << " preempted\n";
    }
    for (const auto& [start, end] : dumps) {
        out << "a dump ran from " << Ms(start, originNs) << " to " << Ms(end, originNs) << "\n";
    }
    return out.str();
}

// Looking at what the card played, from another process, while a program
// plays out through the driver as an engine does (on each frame interrupt it
// queues the picture due a few frames later): the program loses no frame. The
// reader copies the record picture by picture, each under a short hold of the
// card's lock, so the driver's requests and the card's frames go on.
TEST(CardSimDriver, DumpingWhatTheCardPlayedDisturbsNoPlayout) {
#if defined(__SANITIZE_THREAD__)
    // The player below keeps its pictures a few frames ahead of the card on the host's clock,
    // which the thread checker's slowness does not allow.
    GTEST_SKIP() << "a player on the host's clock runs in the dev build";
#endif
    SimulatedCards cards("prefault = 1");
    auto card = cards.Attach(0);
    ASSERT_NE(card, nullptr);
    Device h(0);
    ASSERT_TRUE(h.ok());
    FpgaControl fpga(*card);
    auto write = [&](std::uint32_t offset, std::uint32_t v) {
        EXPECT_EQ(card->Model().BarWrite(3, offset, drv::kWidth32, 0, &v, 4), drv::kSuccess);
    };

    std::uint8_t record[24] = {};
    os::HANDLE frameEvent = os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr);
    std::memcpy(record + drv::kNotifyEvent, &frameEvent, sizeof(frameEvent));
    Request reg;
    reg.value(0, reinterpret_cast<std::uintptr_t>(record));
    reg.Set<std::uint32_t>(drv::kOffParams + drv::kIrqFlagsOffset, drv::kIrqLocal1);
    ASSERT_EQ(Send(h, drv::kNotificationRegister, reg), drv::kSuccess);
    Request enable;
    enable.Set<std::uint32_t>(drv::kOffParams + drv::kIrqFlagsOffset,
                              drv::kIrqPci | drv::kIrqLocal1);

    // 6 frames ahead (240 ms) leaves room for a busy machine; the frames stay
    // within the 100 pictures the card keeps.
    constexpr std::uint64_t kLead = 6;
    constexpr std::uint64_t kFrames = 75;
    const fpga::RingRegs& ring = fpga::kRings[0][fpga::kVideoPlayback];
    const std::uint64_t first = fpga.NextFrame() + kLead;
    const std::uint64_t last = first + kFrames - 1;
    std::mutex m;
    std::condition_variable cv;
    std::uint64_t current = 0; // the frame the player last saw start
    bool ended = false;
    // What the player did on each frame interrupt, and when each dump ran: a missing or late
    // picture is then told with the wakes that should have queued it.
    std::vector<PlayerWake> wakes;
    std::map<std::uint64_t, std::uint64_t> queuedAt; // frame -> the frame whose wake queued it
    std::vector<std::pair<std::uint64_t, std::uint64_t>> dumps; // card times of each dump's run
    std::thread player([&] {
        std::vector<std::uint8_t> picture(kPictureBytes);
        std::uint64_t next = first;
        auto queue = [&](std::uint64_t frame) {
            // into the buffer at the ring's write index; a full ring takes nothing
            const std::uint32_t status = card->FpgaRegister(ring.status);
            if ((status >> fpga::kRingFullBit & 1) != 0) {
                return false;
            }
            const int slot = static_cast<int>(status & fpga::kRingWriteMask);
            DrawTestPattern(picture.data(), static_cast<std::uint32_t>(frame));
            card->WriteMemory(fpga::BufferAddress(0, fpga::kVideoPlayback, slot), picture.data(),
                              kPictureBytes);
            const std::uint64_t ticks = fpga.FrameStartNs(frame) / fpga::kTickNs;
            write(ring.timeLow, static_cast<std::uint32_t>(ticks));
            write(ring.timeHigh, static_cast<std::uint32_t>(ticks >> 32));
            write(fpga::kCtrl1, 0);
            write(fpga::kCtrl1, 1u << ring.advance);
            return true;
        };
        write(fpga::kCtrl0, 1u << fpga::kC0InterruptEnable);
        Send(h, drv::kInterruptEnable, enable);
        ThreadUsage usage = ThreadUsage::Now();
        // It plays on until the last queued picture's frame has ended: the record is read
        // once it has returned, and a picture queued ahead is played only at its frame.
        for (;;) {
            if (os::WaitForSingleObject(frameEvent, 10000) != os::WAIT_OBJECT_0) {
                ADD_FAILURE() << "no frame interrupt";
                break;
            }
            PlayerWake wake;
            wake.wokeNs = card->NowNs();
            write(fpga::kCtrl0,
                  1u << fpga::kC0InterruptEnable | 1u << fpga::kC0InterruptAcknowledge);
            write(fpga::kCtrl0, 1u << fpga::kC0InterruptEnable);
            Send(h, drv::kInterruptEnable, enable);
            const std::uint64_t now = fpga.NextFrame() - 1;
            wake.frame = now;
            wake.frameStartNs = fpga.FrameStartNs(now);
            // a frame that has started is not queued any more: it shows as missing
            next = std::max(next, now + 1);
            wake.queuedFrom = next;
            while (next <= now + kLead && next <= last) {
                if (queue(next)) {
                    queuedAt[next] = now;
                }
                ++next;
            }
            wake.queuedTo = next;
            wake.doneNs = card->NowNs();
            const ThreadUsage after = ThreadUsage::Now();
            wake.usage = after - usage;
            usage = after;
            wakes.push_back(wake);
            std::lock_guard<std::mutex> lock(m);
            current = now;
            cv.notify_all();
            if (now > last) {
                break;
            }
        }
        std::lock_guard<std::mutex> lock(m);
        ended = true;
        cv.notify_all();
    });

    // A person's dump every second while it plays.
    cardsimtest::TempDir top;
    for (std::uint64_t second = 1; second <= 2; ++second) {
        bool reached = false;
        {
            std::unique_lock<std::mutex> lock(m);
            reached = cv.wait_for(lock, std::chrono::seconds(60),
                                  [&] { return ended || current >= first + 25 * second; });
        }
        EXPECT_TRUE(reached);
        const std::string out = top.path() + "/dump" + std::to_string(second);
        const std::uint64_t startNs = card->NowNs();
        cardsimtest::Child tool(CARDSIM_PLAYED, {"0", out});
        EXPECT_TRUE(tool.started());
        EXPECT_EQ(tool.Wait(), 0);
        dumps.emplace_back(startNs, card->NowNs());
    }
    player.join();
    os::CloseHandle(frameEvent);

    // Every frame from the first queued on carries its own picture, none late.
    std::set<std::uint64_t> frames;
    std::map<std::uint64_t, std::uint64_t> lateNs; // frame -> how late its picture went out
    for (const auto& p : fpga.PlayedPictures(0)) {
        std::uint32_t counter = 0;
        ASSERT_TRUE(ReadTestPatternCounter(p.picture.data(), &counter));
        const std::uint64_t due = fpga.FrameStartNs(counter);
        if (p.timeNs != due) {
            lateNs[counter] = p.timeNs - due;
        }
        EXPECT_EQ(p.timeNs, due) << "frame " << counter << " late";
        frames.insert(counter);
    }
    std::set<std::uint64_t> expected;
    std::vector<std::uint64_t> missing;
    for (std::uint64_t f = first; f <= last; ++f) {
        expected.insert(f);
        if (frames.count(f) == 0) {
            missing.push_back(f);
        }
    }
    EXPECT_EQ(frames, expected);
    if (!missing.empty() || !lateNs.empty()) {
        ADD_FAILURE() << PlayoutReport(first, last, kLead, missing, lateNs, queuedAt, wakes, dumps,
                                       fpga.FrameStartNs(first));
    }
}

} // namespace
