/*
 * Implements one simulated card's behaviour on top of a CardBlock that every attached process maps
 * at its own address: configuration spaces, bridge registers, BAR and window accesses, interrupts,
 * DMA, access logs and the card clock. Each public entry takes the block's process-shared robust
 * Lock and usually calls AdvanceLocked with the current card time before acting. After a change it
 * releases the lock and calls Ring, which bumps the doorbell futex so that waiting threads in any
 * process look again. DMA runs in phases: DmaTransfer marks a channel pending, the owning
 * process's ClaimDueTransfers moves it to copying, CopyClaim moves the bytes outside the lock, and
 * FinishTransfer marks it done and raises its interrupt.
 */
#include "card_model.h"

#include "cardsim/driver_abi.h"
#include "fpga_model.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cardsim::detail {

namespace {

constexpr std::uint32_t Bit(int n) {
    return 1u << n;
}

// Goes through memcpy so that the byte arrays of the block need no 32-bit alignment, and no
// aliasing rule is broken.
std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Store16(std::uint8_t* p, std::uint16_t v) {
    std::memcpy(p, &v, 2);
}
void Store32(std::uint8_t* p, std::uint32_t v) {
    std::memcpy(p, &v, 4);
}

// Bytes of a configuration space that writes may change; the rest is read-only.
bool ConfigByteWritable(ConfigTarget target, std::uint32_t offset) {
    // On either target the command word (both bytes), cache line size, latency timer and interrupt
    // line accept writes; a 4-byte write at 0x0C therefore changes 0x0C and 0x0D and leaves the
    // header type at 0x0E as it was.
    switch (offset) {
    case regs::kCfgCommand:
    case regs::kCfgCommand + 1:
    case 0x0C: // cache line size
    case 0x0D: // latency timer
    case regs::kCfgInterruptLine:
        return true;
    default:
        break;
    }
    // The bridge also takes its primary, secondary and subordinate bus numbers at 0x18-0x1A and
    // its device control word at 0x68-0x69.
    if (target == ConfigTarget::kPcieBridge) {
        // primary, secondary and subordinate bus numbers; device control word
        return (offset >= 0x18 && offset <= 0x1A) || offset == regs::kPcieDeviceControl ||
               offset == regs::kPcieDeviceControl + 1;
    }
    // On the card everything else is read-only, so the BARs keep reading back the fixed addresses
    // set at power-on.
    return false;
}

// An unknown code gives 0, which the BAR access checks reject as an invalid access.
std::uint32_t WidthBytes(std::uint32_t code) {
    switch (code) {
    case drv::kWidth8:
        return 1;
    case drv::kWidth16:
        return 2;
    case drv::kWidth32:
        return 4;
    default:
        return 0;
    }
}

// Size 0 marks a BAR the card does not have, so BARs 1, 4 and 5 fail as an invalid BAR.
std::uint32_t BarSize(std::uint32_t bar) {
    switch (bar) {
    case regs::kBarRegisters:
        return regs::kBar0Size;
    case regs::kBarMemory:
        return regs::kBar2Size;
    case regs::kBarFpga:
        return regs::kBar3Size;
    default:
        return 0;
    }
}

// Signal 0 only tests for existence. EPERM (the process exists but belongs to someone else) counts
// as alive, and only ESRCH counts as gone. Pid 0 counts as gone, so that no signal is ever aimed
// at the caller's own process group.
bool ProcessAlive(std::uint32_t pid) {
    return pid != 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}

} // namespace

// ---- process identity, clock ----

namespace {

// getpid() is a system call (the C library keeps no copy), and the card logs the caller of every
// access: the pid is asked once and kept, and a child of fork(), which keeps its parent's memory
// but not its pid, asks again.
std::atomic<std::uint32_t> g_processId{0};

// Runs in the child after fork() so that its next ProcessId call asks for the child's own pid.
void ForgetProcessId() {
    g_processId.store(0, std::memory_order_relaxed);
}

} // namespace

// Relaxed order is enough: the value belongs to this process alone, and a racing first call stores
// the same pid.
std::uint32_t ProcessId() {
    std::uint32_t pid = g_processId.load(std::memory_order_relaxed);
    if (pid == 0) {
        // The fork handler is registered once per process image, on the first call that finds no
        // cached pid.
        static const bool forgetInChild = [] {
            ::pthread_atfork(nullptr, nullptr, ForgetProcessId);
            return true;
        }();
        (void)forgetInChild;
        pid = static_cast<std::uint32_t>(::getpid());
        g_processId.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

// Two random 32-bit draws, mixed with the monotonic clock, make the token of two process images
// that happen to reuse one pid differ.
std::uint64_t ProcessToken() {
    // A fresh token per process image; a forked child that goes on without
    // exec keeps its parent's token but not its pid, and ownership checks both.
    static const std::uint64_t token = [] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ MonotonicNs();
    }();
    return token;
}

// CLOCK_MONOTONIC counts from one system-wide origin, so an epoch stored by one process can be
// subtracted from this clock in another.
std::uint64_t MonotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

// ---- the card's lock: process-shared and robust ----

class CardModel::Lock {
public:
    // RAII guard that every entry point touching the block takes. The mutex has the default type
    // and is not recursive, so a method called while it is held (the Locked helpers, Evaluate,
    // AbortChannel, LogAccess) must not construct another Lock.
    explicit Lock(CardBlock* block) : block_(block) {
        int rc = ::pthread_mutex_lock(&block_->lock);
        if (rc == EOWNERDEAD) {
            // A process died inside an operation; the state it left is still a
            // card state (every step keeps the block consistent), so carry on.
            ::pthread_mutex_consistent(&block_->lock);
        }
    }
    ~Lock() { ::pthread_mutex_unlock(&block_->lock); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    CardBlock* block_;
};

// ---- power-on ----

void CardModel::PowerOn(Attachment& a, int index) {
    // Called by AttachNamed after it wins the initState compare-exchange, and by AttachPrivate.
    // These plain stores reach other processes because the caller then stores kReady with release
    // and WaitReady loads it with acquire.
    CardBlock* b = a.block;
    b->magic = kBlockMagic;
    b->layoutVersion = kLayoutVersion;
    b->blockSize = kMappingSize;

    // The mutex is process-shared because the block is mapped in many processes. It is robust so
    // that a holder dying makes the next lock return EOWNERDEAD instead of blocking forever.
    pthread_mutexattr_t attr;
    ::pthread_mutexattr_init(&attr);
    ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    ::pthread_mutex_init(&b->lock, &attr);
    ::pthread_mutexattr_destroy(&attr);

    b->index = static_cast<std::uint32_t>(index);
    b->cardId = a.config.cardId;
    b->fpgaVersion = a.config.fpgaVersion;
    b->boardVersion = a.config.boardVersion;
    b->vendorId = a.config.vendorId;
    b->deviceId = a.config.deviceId;
    b->driverVersion = drv::kVersionDefault;
    b->mappedWindows = a.config.mappedWindows ? 1 : 0;
    // The card starts on the automatic clock, and storing the epoch as now makes the card time 0
    // at power-on.
    b->manualClock.store(0);
    b->epochNs.store(MonotonicNs());
    b->manualNs.store(0);

    // the card's bridge chip
    std::uint8_t* c = b->cardConfig;
    Store16(c + regs::kCfgVendorId, a.config.vendorId);
    Store16(c + regs::kCfgDeviceId, a.config.deviceId);
    Store16(c + regs::kCfgCommand, 0x0006); // memory space, bus master
    Store16(c + regs::kCfgStatus, 0x0290);
    c[regs::kCfgRevision] = regs::kCardRevision;
    c[regs::kCfgClassCode] = 0x00;
    c[regs::kCfgClassCode + 1] = 0x80; // other multimedia device
    c[regs::kCfgClassCode + 2] = 0x04;
    c[regs::kCfgHeaderType] = 0x00;
    // BAR n sits at 0x10 + 4n: BAR 0 at 0x10, BAR 2 at 0x18 and BAR 3 at 0x1C. BARs 1, 4 and 5 are
    // never written.
    Store32(c + regs::kCfgBar0 + 4 * regs::kBarRegisters, regs::kBar0Address);
    Store32(c + regs::kCfgBar0 + 4 * regs::kBarMemory, regs::kBar2Address);
    Store32(c + regs::kCfgBar0 + 4 * regs::kBarFpga, regs::kBar3Address);
    Store16(c + regs::kCfgSubsystemVendorId, a.config.vendorId);
    Store16(c + regs::kCfgSubsystemId, a.config.deviceId);
    c[regs::kCfgInterruptLine] = 0x0B;
    c[regs::kCfgInterruptLine + 1] = 0x01; // INTA

    // the PCI Express bridge in front of it
    std::uint8_t* p = b->pcieBridgeConfig;
    Store16(p + regs::kCfgVendorId, regs::kPcieBridgeVendorId);
    Store16(p + regs::kCfgDeviceId, regs::kPcieBridgeDeviceId);
    Store16(p + regs::kCfgCommand, 0x0007);
    Store16(p + regs::kCfgStatus, 0x0010); // capability list
    // Reuses c for the bridge space, so the byte stores below land in the bridge's configuration.
    // Bytes not written here, such as the programming interface at 0x09, are expected to be zero
    // in a fresh block.
    c = p;
    c[regs::kCfgRevision] = 0x21;
    c[regs::kCfgClassCode + 1] = 0x04; // PCI-to-PCI bridge
    c[regs::kCfgClassCode + 2] = 0x06;
    c[regs::kCfgHeaderType] = 0x01;
    // The primary bus is the bridge's own bus 2k+1, and the secondary and subordinate buses are
    // the card's bus 2k+2; for card 1 that gives 3, 4 and 4.
    p[0x18] = regs::PcieBridgeBus(index);
    p[0x19] = regs::CardBus(index);
    p[0x1A] = regs::CardBus(index);
    p[regs::kCfgCapabilities] = regs::kPcieCapability;
    p[regs::kPcieCapability] = 0x10;                    // PCI Express capability, end of list
    Store16(p + regs::kPcieCapability + 2, 0x0071);     // version 1, PCI Express-to-PCI bridge
    Store32(p + regs::kPcieCapability + 4, 0x00000001); // maximum payload 256 bytes
    Store16(p + regs::kPcieDeviceControl, regs::kPcieDeviceControlReset);

    // Normal local bus access and a high user output pin; Reset restores the same two values.
    Store32(b->bridgeRegisters + regs::kLocalBusControl, regs::kLocalBusControlReset);
    Store32(b->bridgeRegisters + regs::kUserPins, regs::kUserPinsReset);

    // kNever marks no completion as scheduled on an idle channel.
    for (auto& ch : b->dma) {
        ch.dueNs = kNever;
    }

    // A temporary model on the same attachment lets the devices initialise their state areas
    // through the same interface they use at run time. The FPGA comes first, then the optional
    // configuration pins device, then the chip bus.
    CardModel model(a);
    model.devices_.fpga->PowerOn(model.FpgaState(), model);
    if (model.devices_.configPins) {
        model.devices_.configPins->PowerOn(model.ConfigPinsState(), model);
    }
    model.bus_.PowerOn();
}

// Each process builds its own device set from the card's configuration. The state those devices
// act on lives in the block's state areas, and bus_ is bound to the block's I2C area.
CardModel::CardModel(Attachment& attachment)
    : attachment_(attachment), block_(attachment.block), devices_(MakeDeviceSet(attachment.config)),
      bus_(block_->i2cState, devices_.i2c, *this) {}

CardModel::~CardModel() = default;

// A view of the block's FPGA area, sized by what the FPGA device says it needs.
State CardModel::FpgaState() {
    return State(block_->fpgaState, devices_.fpga->StateSize());
}

// Size 0 when the device set has no configuration pins device.
State CardModel::ConfigPinsState() {
    return State(block_->configPinsState,
                 devices_.configPins ? devices_.configPins->StateSize() : 0);
}

// ---- clock ----

std::uint64_t CardModel::NowNs() const {
    // No lock is needed because all three fields are atomics. In automatic mode, an epoch of 5 s
    // and a host clock of 7.25 s give a card time of 2.25 s; in manual mode the time stands at
    // manualNs until StepNs moves it.
    if (block_->manualClock.load(std::memory_order_acquire) != 0) {
        return block_->manualNs.load(std::memory_order_acquire);
    }
    return MonotonicNs() - block_->epochNs.load(std::memory_order_acquire);
}

bool CardModel::ManualClock() const {
    return block_->manualClock.load() != 0;
}

// Turning manual on freezes the card time at its current value; NowNs runs before the flag is set,
// so it still reads the automatic time. Turning it off sets the epoch so that time resumes without
// a jump: with manualNs at 3 s and the host clock at 10 s, the epoch becomes 7 s and NowNs returns
// 3 s.
void CardModel::SetManualClock(bool manual) {
    {
        Lock lock(block_);
        bool current = block_->manualClock.load() != 0;
        if (manual && !current) {
            block_->manualNs.store(NowNs());
            block_->manualClock.store(1);
        } else if (!manual && current) {
            block_->epochNs.store(MonotonicNs() - block_->manualNs.load());
            block_->manualClock.store(0);
        }
    }
    Ring();
}

// Does nothing in automatic mode. Otherwise it moves the frozen time forward and lets devices and
// pending DMA aborts catch up to it under the same lock.
void CardModel::StepNs(std::uint64_t ns) {
    {
        Lock lock(block_);
        if (block_->manualClock.load() == 0) {
            return;
        }
        block_->manualNs.fetch_add(ns);
        AdvanceLocked(NowNs());
    }
    Ring();
}

// Returns an empty path for a private attachment, which keeps no files. Otherwise it creates each
// prefix of the folder, skipping the leading root: "/tmp/a/b" gives mkdir of "/tmp", "/tmp/a" and
// "/tmp/a/b". Errors, an existing folder included, are ignored; the file is named like
// "card0-<name>".
std::string CardModel::StateFile(const std::string& name) const {
    if (!attachment_.persistent) {
        return {};
    }
    std::string dir = attachment_.stateDir.empty() ? DefaultStateDir() : attachment_.stateDir;
    // Owner-only folders; a failure shows when the device opens the file.
    std::string path;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || (dir[i] == '/' && i > 0)) {
            ::mkdir(dir.substr(0, i).c_str(), 0700);
        }
    }
    path = dir + "/card" + std::to_string(block_->index) + "-" + name;
    return path;
}

// The raw card memory: access through this span skips the memory fault knobs and the access log.
std::span<std::byte> CardModel::CardMemory() {
    return {attachment_.memory, regs::kBar2Size};
}

void CardModel::ReloadFpga() {
    static_cast<FpgaModel&>(*devices_.fpga).Reload(FpgaState());
}

// Runs fn under the lock only; it neither advances time nor rings the doorbell.
void CardModel::WithConfigDevice(const std::function<void(State)>& fn) {
    Lock lock(block_);
    fn(ConfigPinsState());
}

// The stuck word is aligned down to its 32-bit word (0x1002 becomes 0x1000), and the level is kept
// only within the mask. The release store lets FaultyRead and FaultyWrite, which run without the
// lock during DMA copies, see the knobs before they see faults switched on.
void CardModel::SetMemoryFaults(std::uint32_t stuckWord, std::uint32_t stuckMask,
                                std::uint32_t stuckLevel, std::uint32_t ignoredLines) {
    Lock lock(block_);
    block_->memStuckWord = stuckWord & ~3u;
    block_->memStuckMask = stuckMask;
    block_->memStuckLevel = stuckLevel & stuckMask;
    block_->memIgnoredLines = ignoredLines;
    block_->memFaultsOn.store(stuckMask != 0 || ignoredLines != 0 ? 1 : 0,
                              std::memory_order_release);
}

// Ignored address lines read as 0: with 0x100 ignored, address 0x1234 reaches 0x1134, so two
// addresses share one byte. Clearing bits never raises an address, so an in-range address stays in
// range.
std::uint32_t CardModel::FaultAddress(std::uint32_t address) const {
    return address & ~block_->memIgnoredLines;
}

// The caller has already checked that address + bytes fits card memory. With faults off this is a
// plain copy; otherwise each byte is aliased first and then has its stuck bits forced. Example:
// word 0x1000, mask 0x00000100 and level 0x100 make the byte at 0x1001 (shift 8) read with bit 0
// set.
void CardModel::FaultyRead(std::uint32_t address, std::byte* out, std::uint32_t bytes) const {
    if (block_->memFaultsOn.load(std::memory_order_acquire) == 0) {
        std::memcpy(out, attachment_.memory + address, bytes);
        return;
    }
    for (std::uint32_t i = 0; i < bytes; ++i) {
        std::uint32_t a = FaultAddress(address + i);
        auto b = static_cast<std::uint8_t>(attachment_.memory[a]);
        std::uint32_t word = a & ~3u;
        if (word == block_->memStuckWord) {
            std::uint32_t shift = (a & 3u) * 8;
            auto mask = static_cast<std::uint8_t>(block_->memStuckMask >> shift);
            auto level = static_cast<std::uint8_t>(block_->memStuckLevel >> shift);
            b = static_cast<std::uint8_t>((b & ~mask) | level);
        }
        out[i] = std::byte{b};
    }
}

// Writes only alias through the ignored lines. Stuck bits act on reads alone, so the stored byte
// keeps what was written and a read shows the stuck level over it.
void CardModel::FaultyWrite(std::uint32_t address, const std::byte* in, std::uint32_t bytes) {
    if (block_->memFaultsOn.load(std::memory_order_acquire) == 0) {
        std::memcpy(attachment_.memory + address, in, bytes);
        return;
    }
    for (std::uint32_t i = 0; i < bytes; ++i) {
        attachment_.memory[FaultAddress(address + i)] = in[i];
    }
}

// Advancing first lets fn see the devices at the current card time. The ring afterwards covers any
// state fn changed.
void CardModel::WithFpga(const std::function<void(RegisterWindow&, State, CardPort&)>& fn) {
    {
        Lock lock(block_);
        AdvanceLocked(NowNs());
        fn(*devices_.fpga, FpgaState(), *this);
    }
    Ring();
}

// The same pattern as WithFpga, for the chip bus.
void CardModel::WithChips(const std::function<void(ChipBus&, State fpga)>& fn) {
    {
        Lock lock(block_);
        AdvanceLocked(NowNs());
        fn(bus_, FpgaState());
    }
    Ring();
}

// ---- wake-ups ----

std::uint32_t CardModel::Doorbell() const {
    return block_->doorbell.load();
}

// Wrap-around of the counter is harmless, because waiters compare it only for equality.
void CardModel::Ring() {
    block_->doorbell.fetch_add(1);
    // Shared futex (not private): model threads of other processes wait on it.
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&block_->doorbell), FUTEX_WAKE, INT_MAX,
              nullptr, nullptr, 0);
}

// The timeout is relative. The call returns on a ring, on timeout, on a signal, or at once when
// the word no longer equals seen; its result is dropped, so callers must check their own state
// again.
void CardModel::WaitDoorbell(std::uint32_t seen, std::uint64_t timeoutNs) const {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(timeoutNs / 1000000000ull);
    ts.tv_nsec = static_cast<long>(timeoutNs % 1000000000ull);
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&block_->doorbell), FUTEX_WAIT, seen, &ts,
              nullptr, 0);
}

// ---- logs ----

void CardModel::LogAccess(AccessSpace space, bool write, std::uint32_t width, std::uint32_t bar,
                          std::uint32_t offset, std::uint32_t value, std::uint32_t bytes,
                          std::uint32_t status) {
    // Runs under the caller's lock. Sequence numbers start at 1, and seq 4097 lands in slot 0
    // again, overwriting the oldest entry.
    std::uint64_t seq = ++block_->accessNext;
    AccessEntry& e = block_->accessLog[(seq - 1) % kAccessLogSize];
    e.seq = seq;
    e.timeNs = NowNs();
    e.pid = ProcessId();
    e.space = static_cast<std::uint8_t>(space);
    e.write = write ? 1 : 0;
    e.width = static_cast<std::uint8_t>(width);
    e.bar = static_cast<std::uint8_t>(bar);
    e.offset = offset;
    e.value = value;
    e.bytes = bytes;
    e.status = status;
}

void CardModel::LogDma(int channel, std::uint32_t direction, DmaOutcome outcome, std::uint64_t host,
                       std::uint32_t card, std::uint32_t bytes) {
    std::uint64_t seq = ++block_->dmaNext;
    DmaEntry& e = block_->dmaLog[(seq - 1) % kDmaLogSize];
    e.seq = seq;
    e.timeNs = NowNs();
    e.pid = ProcessId();
    e.channel = static_cast<std::uint32_t>(channel);
    e.direction = direction;
    e.outcome = static_cast<std::uint32_t>(outcome);
    e.hostAddress = host;
    e.cardAddress = card;
    e.bytes = bytes;
}

// Only the last kAccessLogSize entries survive: with accessNext at 5000, the oldest is 905, and an
// afterSeq below that returns everything from 905.
std::vector<Access> CardModel::Accesses(std::uint64_t afterSeq) const {
    Lock lock(block_);
    std::vector<Access> out;
    std::uint64_t last = block_->accessNext;
    std::uint64_t first = last > kAccessLogSize ? last - kAccessLogSize + 1 : 1;
    for (std::uint64_t seq = std::max(first, afterSeq + 1); seq <= last; ++seq) {
        const AccessEntry& e = block_->accessLog[(seq - 1) % kAccessLogSize];
        out.push_back(Access{e.seq, e.timeNs, e.pid, static_cast<AccessSpace>(e.space),
                             e.write != 0, e.width, e.bar, e.offset, e.value, e.bytes, e.status});
    }
    return out;
}

// The same retention rule as Accesses, over the 512-entry DMA log.
std::vector<DmaRecord> CardModel::DmaTransfers(std::uint64_t afterSeq) const {
    Lock lock(block_);
    std::vector<DmaRecord> out;
    std::uint64_t last = block_->dmaNext;
    std::uint64_t first = last > kDmaLogSize ? last - kDmaLogSize + 1 : 1;
    for (std::uint64_t seq = std::max(first, afterSeq + 1); seq <= last; ++seq) {
        const DmaEntry& e = block_->dmaLog[(seq - 1) % kDmaLogSize];
        out.push_back(DmaRecord{e.seq, e.timeNs, e.pid, static_cast<int>(e.channel), e.direction,
                                static_cast<DmaOutcome>(e.outcome), e.hostAddress, e.cardAddress,
                                e.bytes});
    }
    return out;
}

// Pass this as afterSeq to a later Accesses call to get only what happened in between.
std::uint64_t CardModel::LastAccessSeq() const {
    Lock lock(block_);
    return block_->accessNext;
}

std::uint64_t CardModel::LastDmaSeq() const {
    Lock lock(block_);
    return block_->dmaNext;
}

// ---- identity ----

std::uint32_t CardModel::DriverVersion() const {
    Lock lock(block_);
    return block_->driverVersion;
}

void CardModel::SetDriverVersion(std::uint32_t version) {
    Lock lock(block_);
    block_->driverVersion = version;
}

// Code 0 turns the fault off, since RequestFails never matches it.
void CardModel::SetRequestFault(std::uint32_t code, std::uint32_t skip) {
    Lock lock(block_);
    block_->requestFaultCode = code;
    block_->requestFaultSkip = skip;
}

// With skip 2, the first two requests of the code pass and every later one fails, until
// SetRequestFault is called again.
bool CardModel::RequestFails(std::uint32_t code) {
    Lock lock(block_);
    if (code == 0 || code != block_->requestFaultCode) {
        return false;
    }
    if (block_->requestFaultSkip > 0) {
        --block_->requestFaultSkip;
        return false;
    }
    return true;
}

// ---- PCI configuration ----

std::uint8_t* CardModel::ConfigSpace(ConfigTarget target) {
    // Any target other than kCard selects the bridge's space.
    return target == ConfigTarget::kCard ? block_->cardConfig : block_->pcieBridgeConfig;
}

// Only aligned 32-bit reads are served. On failure value is left untouched, and the log records 0
// for it.
std::uint32_t CardModel::ConfigRead(ConfigTarget target, std::uint32_t offset,
                                    std::uint32_t& value) {
    Lock lock(block_);
    AccessSpace space =
        target == ConfigTarget::kCard ? AccessSpace::kCardConfig : AccessSpace::kPcieBridgeConfig;
    std::uint32_t status = drv::kSuccess;
    if (offset % 4 != 0) {
        status = drv::kInvalidAccess;
    } else if (offset >= 0x1000) {
        status = drv::kInvalidAddress;
    } else {
        // No extended capabilities: the space above 0x100 reads as zero.
        value = offset < regs::kConfigSpaceSize ? Load32(ConfigSpace(target) + offset) : 0;
    }
    LogAccess(space, false, 4, 0, offset, status == drv::kSuccess ? value : 0, 4, status);
    return status;
}

// Accepts aligned widths of 1, 2 or 4 bytes. Writes above 0x100 succeed and change nothing.
// Read-only bytes are dropped one at a time: a 32-bit write at 0x04 on the card changes the
// command word and leaves the status word as it was.
std::uint32_t CardModel::ConfigWrite(ConfigTarget target, std::uint32_t offset, std::uint32_t value,
                                     std::uint32_t width) {
    Lock lock(block_);
    AccessSpace space =
        target == ConfigTarget::kCard ? AccessSpace::kCardConfig : AccessSpace::kPcieBridgeConfig;
    std::uint32_t status = drv::kSuccess;
    if ((width != 1 && width != 2 && width != 4) || offset % width != 0) {
        status = drv::kInvalidAccess;
    } else if (offset >= 0x1000) {
        status = drv::kInvalidAddress;
    } else if (offset < regs::kConfigSpaceSize) {
        std::uint8_t* space8 = ConfigSpace(target);
        for (std::uint32_t i = 0; i < width; ++i) {
            if (ConfigByteWritable(target, offset + i)) {
                space8[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
            }
        }
    }
    LogAccess(space, true, width, 0, offset, value, width, status);
    return status;
}

// The host bridge keeps no state in the model; its reads are only logged here.
void CardModel::NoteHostConfigRead(std::uint32_t offset, std::uint32_t value,
                                   std::uint32_t status) {
    Lock lock(block_);
    LogAccess(AccessSpace::kHostBridgeConfig, false, 4, 0, offset, value, 4, status);
}

// Unlike ConfigRead, this reads without logging or an alignment check, and returns 0 past the end
// of the space.
std::uint32_t CardModel::PeekConfig(ConfigTarget target, std::uint32_t offset) {
    Lock lock(block_);
    return offset + 4 <= regs::kConfigSpaceSize ? Load32(ConfigSpace(target) + offset) : 0;
}

// ---- bridge registers ----

bool CardModel::ConfigAccessSelected() const {
    // The caller holds the lock. A clear bit 6 selects configuration-device access, which reroutes
    // BAR 2.
    return (Load32(block_->bridgeRegisters + regs::kLocalBusControl) &
            regs::kLocalBusNormalAccess) == 0;
}

// The caller has already checked alignment and range. Interrupt control is composed on each read:
// enables 0x05 with pending 0x10 read as 0x1005. A DMA offset such as 0x134 decodes to channel 1
// (0x34 / 0x20) and register 0x14, the direction.
std::uint32_t CardModel::ReadRegisterLocked(std::uint32_t offset) {
    const CardBlock& b = *block_;
    if (offset == regs::kInterruptControl) {
        return (b.irq.enables & 0xFF) | ((b.irq.pending & 0xFF) << 8);
    }
    if (offset == regs::kUserPins) {
        std::uint32_t v = Load32(b.bridgeRegisters + offset) & ~Bit(regs::kUserInputBit);
        if (devices_.configPins && devices_.configPins->DataLine(ConfigPinsState(), *this)) {
            v |= Bit(regs::kUserInputBit);
        }
        return v;
    }
    if (offset >= regs::kDmaBase &&
        offset < regs::kDmaBase + regs::kDmaStride * regs::kDmaChannels) {
        const DmaChannelState& ch = b.dma[(offset - regs::kDmaBase) / regs::kDmaStride];
        switch ((offset - regs::kDmaBase) % regs::kDmaStride) {
        case regs::kDmaMode:
            // Bit 31 shows whether the channel is open. The low 24 bits are property bytes 8-10,
            // taken from a 32-bit load whose top byte is masked off.
            return (ch.open ? regs::kDmaModeOpen : 0) | (Load32(ch.properties + 8) & 0x00FFFFFF);
        case regs::kDmaHostLow:
            return static_cast<std::uint32_t>(ch.hostAddress);
        case regs::kDmaHostHigh:
            return static_cast<std::uint32_t>(ch.hostAddress >> 32);
        case regs::kDmaCardAddress:
            return ch.cardAddress;
        case regs::kDmaByteCount:
            return ch.bytes;
        case regs::kDmaDirection:
            return ch.direction;
        case regs::kDmaStatus:
            return (ch.open ? regs::kDmaStatusOpen : 0) |
                   (ch.state != DmaState::kIdle ? regs::kDmaStatusBusy : 0) |
                   (ch.done ? regs::kDmaStatusDone : 0) |
                   (ch.aborted ? regs::kDmaStatusAborted : 0);
        case regs::kDmaCompleted:
            return static_cast<std::uint32_t>(ch.completed);
        default:
            return 0;
        }
    }
    // Every other offset is plain storage.
    return Load32(b.bridgeRegisters + offset);
}

// Writes to the user pins never store the input bit. The configuration pins device hears only a
// change of the output bit, so writing the same level again does nothing to it.
void CardModel::WriteRegisterLocked(std::uint32_t offset, std::uint32_t value) {
    if (offset == regs::kInterruptControl ||
        (offset >= regs::kDmaBase &&
         offset < regs::kDmaBase + regs::kDmaStride * regs::kDmaChannels)) {
        return; // read-only: the driver's requests drive interrupts and DMA
    }
    if (offset == regs::kUserPins) {
        std::uint32_t old = Load32(block_->bridgeRegisters + offset);
        std::uint32_t v = value & ~Bit(regs::kUserInputBit);
        Store32(block_->bridgeRegisters + offset, v);
        bool level = (v & Bit(regs::kUserOutputBit)) != 0;
        if (((old ^ v) & Bit(regs::kUserOutputBit)) != 0 && devices_.configPins) {
            devices_.configPins->UserOutput(ConfigPinsState(), *this, level);
        }
        return;
    }
    Store32(block_->bridgeRegisters + offset, value);
}

// Advancing first lets reads of DMA status and pins reflect the current card time. On failure
// value is left as it was.
std::uint32_t CardModel::RegisterRead(std::uint32_t offset, std::uint32_t& value) {
    Lock lock(block_);
    AdvanceLocked(NowNs());
    std::uint32_t status = drv::kSuccess;
    if (offset % 4 != 0) {
        status = drv::kInvalidAccess;
    } else if (offset >= regs::kBar0Size) {
        status = drv::kInvalidAddress;
    } else {
        value = ReadRegisterLocked(offset);
    }
    LogAccess(AccessSpace::kBridgeRegister, false, 4, 0, offset,
              status == drv::kSuccess ? value : 0, 4, status);
    return status;
}

// A failed write is logged too, with the value it tried to write.
std::uint32_t CardModel::RegisterWrite(std::uint32_t offset, std::uint32_t value) {
    std::uint32_t status = drv::kSuccess;
    {
        Lock lock(block_);
        AdvanceLocked(NowNs());
        if (offset % 4 != 0) {
            status = drv::kInvalidAccess;
        } else if (offset >= regs::kBar0Size) {
            status = drv::kInvalidAddress;
        } else {
            WriteRegisterLocked(offset, value);
        }
        LogAccess(AccessSpace::kBridgeRegister, true, 4, 0, offset, value, 4, status);
    }
    Ring();
    return status;
}

// Reads without advancing time or logging; a bad offset gives 0.
std::uint32_t CardModel::PeekRegister(std::uint32_t offset) {
    Lock lock(block_);
    return offset % 4 == 0 && offset < regs::kBar0Size ? ReadRegisterLocked(offset) : 0;
}

// Like PeekRegister, but for the FPGA window: no advance and no log entry.
std::uint32_t CardModel::PeekFpga(std::uint32_t offset) {
    Lock lock(block_);
    if (offset % 4 != 0 || offset >= devices_.fpga->Size()) {
        return 0;
    }
    return devices_.fpga->Read32(FpgaState(), *this, offset);
}

void CardModel::PokeFpga(std::uint32_t offset, std::uint32_t value) {
    Lock lock(block_);
    if (offset % 4 == 0 && offset < devices_.fpga->Size()) {
        devices_.fpga->Write32(FpgaState(), *this, offset, value);
    }
}

// ---- BAR space ----

std::uint32_t CardModel::BarReadLocked(AccessSpace space, std::uint32_t bar, std::uint32_t offset,
                                       std::uint32_t widthCode, std::uint32_t mode, void* buffer,
                                       std::uint32_t bytes) {
    // Checks run in order: BAR present, buffer not null, access shape, range. The mode must be
    // address increment, and only BAR 2 takes widths other than 4 bytes. BAR 3 at 0xFFC for 8
    // bytes ends at 0x1004, past 0x1000, so it fails as an invalid address.
    std::uint32_t width = WidthBytes(widthCode);
    std::uint32_t size = BarSize(bar);
    std::uint32_t status = drv::kSuccess;
    if (size == 0) {
        status = drv::kInvalidBar;
    } else if (buffer == nullptr) {
        status = drv::kNullParameter;
    } else if (mode != drv::kAddressIncrement || width == 0 || bytes == 0 || bytes % width != 0 ||
               offset % width != 0 || (bar != regs::kBarMemory && width != 4)) {
        status = drv::kInvalidAccess;
    } else if (std::uint64_t{offset} + bytes > size) {
        status = drv::kInvalidAddress;
    }
    std::uint32_t first = 0;
    if (status == drv::kSuccess) {
        auto* out = static_cast<std::uint8_t*>(buffer);
        if (bar == regs::kBarMemory) {
            // While configuration access is selected, card memory is not reachable and reads give
            // zeros.
            if (ConfigAccessSelected()) {
                std::memset(out, 0, bytes); // the local bus drives the configuration pins
            } else {
                FaultyRead(offset, reinterpret_cast<std::byte*>(out), bytes);
            }
        } else {
            // One 32-bit element at a time, so that each register read runs its own behaviour.
            for (std::uint32_t i = 0; i < bytes; i += 4) {
                std::uint32_t v = bar == regs::kBarRegisters
                                      ? ReadRegisterLocked(offset + i)
                                      : devices_.fpga->Read32(FpgaState(), *this, offset + i);
                std::memcpy(out + i, &v, 4);
            }
        }
        // The log keeps up to the first 4 bytes read.
        std::memcpy(&first, out, std::min<std::uint32_t>(4, bytes));
    }
    LogAccess(space, false, width, bar, offset, first, bytes, status);
    return status;
}

std::uint32_t CardModel::BarWriteLocked(AccessSpace space, std::uint32_t bar, std::uint32_t offset,
                                        std::uint32_t widthCode, std::uint32_t mode,
                                        const void* buffer, std::uint32_t bytes) {
    // The same checks, in the same order, as BarReadLocked.
    std::uint32_t status = drv::kSuccess;
    std::uint32_t width = WidthBytes(widthCode);
    std::uint32_t size = BarSize(bar);
    if (size == 0) {
        status = drv::kInvalidBar;
    } else if (buffer == nullptr) {
        status = drv::kNullParameter;
    } else if (mode != drv::kAddressIncrement || width == 0 || bytes == 0 || bytes % width != 0 ||
               offset % width != 0 || (bar != regs::kBarMemory && width != 4)) {
        status = drv::kInvalidAccess;
    } else if (std::uint64_t{offset} + bytes > size) {
        status = drv::kInvalidAddress;
    }
    std::uint32_t first = 0;
    if (status == drv::kSuccess) {
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        std::memcpy(&first, in, std::min<std::uint32_t>(4, bytes));
        if (bar == regs::kBarMemory) {
            // During configuration access the data is ignored: only each element's offset goes to
            // the pins device, one call per element. Without such a device the write is dropped.
            if (ConfigAccessSelected()) {
                if (devices_.configPins) {
                    for (std::uint32_t i = 0; i < bytes; i += width) {
                        devices_.configPins->PinWrite(ConfigPinsState(), *this, offset + i);
                    }
                }
            } else {
                FaultyWrite(offset, reinterpret_cast<const std::byte*>(in), bytes);
            }
        } else {
            for (std::uint32_t i = 0; i < bytes; i += 4) {
                std::uint32_t v;
                std::memcpy(&v, in + i, 4);
                if (bar == regs::kBarRegisters) {
                    WriteRegisterLocked(offset + i, v);
                } else {
                    devices_.fpga->Write32(FpgaState(), *this, offset + i, v);
                }
            }
        }
    }
    LogAccess(space, true, width, bar, offset, first, bytes, status);
    return status;
}

// Takes the lock and advances time first, as every BAR request does; a read does not ring.
std::uint32_t CardModel::BarRead(std::uint32_t bar, std::uint32_t offset, std::uint32_t widthCode,
                                 std::uint32_t mode, void* buffer, std::uint32_t bytes) {
    Lock lock(block_);
    AdvanceLocked(NowNs());
    return BarReadLocked(AccessSpace::kBarSpace, bar, offset, widthCode, mode, buffer, bytes);
}

// Rings after the write so that waiters see any change it made.
std::uint32_t CardModel::BarWrite(std::uint32_t bar, std::uint32_t offset, std::uint32_t widthCode,
                                  std::uint32_t mode, const void* buffer, std::uint32_t bytes) {
    std::uint32_t status = drv::kSuccess;
    {
        Lock lock(block_);
        AdvanceLocked(NowNs());
        status =
            BarWriteLocked(AccessSpace::kBarSpace, bar, offset, widthCode, mode, buffer, bytes);
    }
    Ring();
    return status;
}

namespace {

// The width code of a window access's elements: an 8-byte access is two
// 32-bit elements, as a BAR-space request of 8 bytes would be.
std::uint32_t WindowWidthCode(std::uint32_t bytes) {
    // Any other size maps to 32-bit elements. An 8-byte access is then two elements, and a 3-byte
    // access fails the check bytes % width as an invalid access.
    switch (bytes) {
    case 1:
        return drv::kWidth8;
    case 2:
        return drv::kWidth16;
    default:
        return drv::kWidth32;
    }
}

} // namespace

// At most 8 bytes are read. On success the bytes are zero-extended into value, so a 2-byte read of
// 0xABCD gives 0x000000000000ABCD.
std::uint32_t CardModel::WindowRead(std::uint32_t bar, std::uint32_t offset, std::uint32_t bytes,
                                    std::uint64_t& value) {
    std::uint8_t buffer[8] = {};
    bytes = std::min<std::uint32_t>(bytes, sizeof(buffer));
    Lock lock(block_);
    AdvanceLocked(NowNs());
    std::uint32_t status =
        BarReadLocked(AccessSpace::kMappedWindow, bar, offset, WindowWidthCode(bytes),
                      drv::kAddressIncrement, buffer, bytes);
    value = ~std::uint64_t{0}; // nothing answered: the bus reads all ones
    if (status == drv::kSuccess) {
        value = 0;
        std::memcpy(&value, buffer, bytes);
    }
    return status;
}

// The first bytes of value in its memory order are written, at most 8 of them.
std::uint32_t CardModel::WindowWrite(std::uint32_t bar, std::uint32_t offset, std::uint32_t bytes,
                                     std::uint64_t value) {
    std::uint8_t buffer[8];
    std::memcpy(buffer, &value, sizeof(buffer));
    bytes = std::min<std::uint32_t>(bytes, sizeof(buffer));
    std::uint32_t status = drv::kSuccess;
    {
        Lock lock(block_);
        AdvanceLocked(NowNs());
        status = BarWriteLocked(AccessSpace::kMappedWindow, bar, offset, WindowWidthCode(bytes),
                                drv::kAddressIncrement, buffer, bytes);
    }
    Ring();
    return status;
}

// Success with a null address and no window means every access goes through requests. BAR 2 hands
// out a direct pointer only during normal access; during configuration access it becomes a window,
// as BAR 3 does, when mappedWindows is set.
std::uint32_t CardModel::MapBar(std::uint32_t bar, std::byte*& address, bool& window) {
    Lock lock(block_);
    address = nullptr;
    window = false;
    switch (bar) {
    case regs::kBarRegisters:
        return drv::kSuccess; // not mappable: every access goes through the driver
    case regs::kBarFpga:
        window = block_->mappedWindows != 0;
        return drv::kSuccess;
    case regs::kBarMemory:
        if (!ConfigAccessSelected()) {
            address = attachment_.memory;
        } else {
            window = block_->mappedWindows != 0;
        }
        return drv::kSuccess;
    default:
        return drv::kInvalidBar;
    }
}

// Only the direct BAR 2 pointer counts as a mapping. Nothing is freed, because the memory belongs
// to the attachment; any other address gives invalid address.
std::uint32_t CardModel::UnmapBar(std::uint32_t bar, const std::byte* address) {
    if (bar == regs::kBarMemory && address != nullptr && address == attachment_.memory) {
        return drv::kSuccess;
    }
    return drv::kInvalidAddress;
}

// ---- interrupts ----

void CardModel::Evaluate() {
    // The caller holds the lock. Delivery is counted, not signalled: with the PCI enable set, each
    // enabled pending source in bits 2-7 is counted once and cleared. Sources pending while
    // disabled stay latched until InterruptEnable turns them on.
    CardBlock& b = *block_;
    if ((b.irq.enables & drv::kIrqPci) == 0) {
        return;
    }
    std::uint32_t fire = b.irq.pending & b.irq.enables & drv::kIrqSources;
    for (int bit = 2; bit < 8; ++bit) {
        if ((fire & Bit(bit)) == 0) {
            continue;
        }
        ++b.irq.counts[bit];
        b.irq.pending &= ~Bit(bit);
        if (Bit(bit) == drv::kIrqLocal1 || Bit(bit) == drv::kIrqLocal2) {
            // A local interrupt stays masked after delivery until enabled again.
            b.irq.enables &= ~Bit(bit);
        }
    }
}

// Evaluates at once, so an enabled source is counted the moment it is raised.
void CardModel::RaiseSource(std::uint32_t bit) {
    block_->irq.pending |= bit;
    Evaluate();
}

// The caller holds the lock; lines other than 1 and 2 are ignored.
void CardModel::RaiseLocalInterrupt(int line) {
    if (line == 1 || line == 2) {
        RaiseSource(line == 1 ? drv::kIrqLocal1 : drv::kIrqLocal2);
    }
}

// Takes the lock itself and rings afterwards, for callers that do not hold it.
void CardModel::RaiseLocalInterruptLocked(int line) {
    {
        Lock lock(block_);
        RaiseLocalInterrupt(line);
    }
    Ring();
}

// Bits outside the PCI enable and the sources are masked off. Evaluating delivers what was
// latched: a local interrupt raised while disabled is counted as soon as it is enabled, and is
// then masked again.
std::uint32_t CardModel::InterruptEnable(std::uint32_t flags) {
    {
        Lock lock(block_);
        block_->irq.enables |= flags & (drv::kIrqPci | drv::kIrqSources);
        Evaluate();
    }
    Ring();
    return drv::kSuccess;
}

// Neither evaluates nor rings, because disabling can never deliver anything.
std::uint32_t CardModel::InterruptDisable(std::uint32_t flags) {
    Lock lock(block_);
    block_->irq.enables &= ~(flags & (drv::kIrqPci | drv::kIrqSources));
    return drv::kSuccess;
}

std::uint32_t CardModel::InterruptEnables() const {
    Lock lock(block_);
    return block_->irq.enables;
}

void CardModel::InterruptCounts(std::uint64_t (&counts)[8]) const {
    Lock lock(block_);
    std::memcpy(counts, block_->irq.counts, sizeof(counts));
}

// ---- DMA ----

std::uint32_t CardModel::DmaOpen(std::uint32_t channel) {
    // Reopening an idle channel succeeds and clears its properties.
    if (channel >= regs::kDmaChannels) {
        return drv::kInvalidChannel;
    }
    Lock lock(block_);
    DmaChannelState& ch = block_->dma[channel];
    if (ch.state != DmaState::kIdle) {
        return drv::kDmaInProgress;
    }
    ch.open = 1;
    std::memset(ch.properties, 0, sizeof(ch.properties));
    return drv::kSuccess;
}

// The channel must be open and idle before its properties can change.
std::uint32_t CardModel::DmaSetProperties(std::uint32_t channel,
                                          const std::uint8_t (&properties)[12]) {
    if (channel >= regs::kDmaChannels) {
        return drv::kInvalidChannel;
    }
    Lock lock(block_);
    DmaChannelState& ch = block_->dma[channel];
    if (!ch.open) {
        return drv::kChannelClosed;
    }
    if (ch.state != DmaState::kIdle) {
        return drv::kDmaInProgress;
    }
    std::memcpy(ch.properties, properties, sizeof(ch.properties));
    return drv::kSuccess;
}

// The caller holds the lock. The done bit is left alone; DmaTransfer has already cleared it for
// this transfer.
void CardModel::AbortChannel(int channel) {
    DmaChannelState& ch = block_->dma[channel];
    ch.state = DmaState::kIdle;
    ch.aborted = 1;
    ch.abortRequested = 0;
    ch.dueNs = kNever;
    LogDma(channel, ch.direction, DmaOutcome::kAborted, ch.hostAddress, ch.cardAddress, ch.bytes);
}

// Start and resume are no-ops. A pending transfer with no abort delay stops at once; any other
// busy transfer gets a deadline, and a second abort does not move it. With a 2 ms delay at card
// time 10 ms, abortAtNs becomes 12 ms. Aborting an idle channel succeeds and only rings.
std::uint32_t CardModel::DmaControl(std::uint32_t channel, std::uint32_t command) {
    if (channel >= regs::kDmaChannels) {
        return drv::kInvalidChannel;
    }
    {
        Lock lock(block_);
        DmaChannelState& ch = block_->dma[channel];
        if (!ch.open) {
            return drv::kChannelClosed;
        }
        switch (command) {
        case drv::kDmaStart:
        case drv::kDmaResume:
            return drv::kSuccess; // the engine runs whenever it has a transfer
        case drv::kDmaAbort:
            if (ch.state == DmaState::kPending && ch.abortDelayNs == 0) {
                AbortChannel(static_cast<int>(channel));
            } else if (ch.state != DmaState::kIdle && !ch.abortRequested) {
                // The engine stops later: after the delay, or once the data
                // being copied has moved.
                ch.abortRequested = 1;
                ch.abortAtNs = NowNs() + ch.abortDelayNs;
            }
            break;
        default:
            return drv::kFailed;
        }
    }
    Ring();
    return drv::kSuccess;
}

// Advancing first lets aborts whose time has come settle before the channel's state is reported.
std::uint32_t CardModel::DmaStatus(std::uint32_t channel) {
    if (channel >= regs::kDmaChannels) {
        return drv::kInvalidChannel;
    }
    Lock lock(block_);
    AdvanceLocked(NowNs());
    const DmaChannelState& ch = block_->dma[channel];
    if (!ch.open) {
        return drv::kChannelClosed;
    }
    return ch.state == DmaState::kIdle ? drv::kSuccess : drv::kDmaInProgress;
}

// Both pid and token must match, which tells a forked child apart from its parent.
bool CardModel::DmaCopyingHere(std::uint32_t channel) {
    if (channel >= regs::kDmaChannels) {
        return false;
    }
    Lock lock(block_);
    const DmaChannelState& ch = block_->dma[channel];
    return ch.state == DmaState::kCopying && ch.ownerPid == ProcessId() &&
           ch.ownerToken == ProcessToken();
}

// Failures are logged with their own outcome: busy and refused separately, every other failure, a
// closed channel included, as invalid. The completion time is now, now plus the late delay, or
// never. Only a transfer not due now rings, because the request itself moved the one due now.
std::uint32_t CardModel::DmaTransfer(std::uint32_t channel, std::uint64_t hostAddress,
                                     std::uint32_t cardAddress, std::uint32_t bytes,
                                     std::uint32_t direction) {
    if (channel >= regs::kDmaChannels) {
        return drv::kInvalidChannel;
    }
    std::uint32_t status = drv::kSuccess;
    bool ring = true;
    {
        Lock lock(block_);
        AdvanceLocked(NowNs());
        DmaChannelState& ch = block_->dma[channel];
        int c = static_cast<int>(channel);
        if (!ch.open) {
            status = drv::kChannelClosed;
        } else if (ch.state != DmaState::kIdle) {
            LogDma(c, direction, DmaOutcome::kBusy, hostAddress, cardAddress, bytes);
            return drv::kDmaInProgress;
        } else if (hostAddress == 0) {
            status = drv::kNullParameter;
        } else if (bytes == 0 || direction > 1) {
            status = drv::kInvalidAccess;
        } else if (std::uint64_t{cardAddress} + bytes > regs::kBar2Size) {
            status = drv::kInvalidAddress;
        } else if (ch.fault == DmaFault::kRefuse) {
            LogDma(c, direction, DmaOutcome::kRefused, hostAddress, cardAddress, bytes);
            return drv::kTransferRefused;
        }
        if (status != drv::kSuccess) {
            LogDma(c, direction, DmaOutcome::kInvalid, hostAddress, cardAddress, bytes);
            return status;
        }
        std::uint64_t now = NowNs();
        ch.state = DmaState::kPending;
        ch.hostAddress = hostAddress;
        ch.cardAddress = cardAddress;
        ch.bytes = bytes;
        ch.direction = direction;
        ch.ownerPid = ProcessId();
        ch.ownerToken = ProcessToken();
        ch.done = 0;
        ch.aborted = 0;
        ch.abortRequested = 0;
        ch.dueNs = ch.fault == DmaFault::kNeverComplete ? kNever
                   : ch.fault == DmaFault::kLate        ? now + ch.faultDelayNs
                                                        : now;
        // A new transfer clears the channel's done latch: its interrupt can
        // only come from this transfer.
        block_->irq.pending &= ~drv::IrqDmaDone(c);
        // One due now is moved by the request that brought it: the model
        // thread is woken only for one it must finish later.
        ring = ch.dueNs != now;
    }
    if (ring) {
        Ring();
    }
    return status;
}

// A busy channel cannot be closed.
std::uint32_t CardModel::DmaClose(std::uint32_t channel) {
    if (channel >= regs::kDmaChannels) {
        return drv::kInvalidChannel;
    }
    Lock lock(block_);
    AdvanceLocked(NowNs());
    DmaChannelState& ch = block_->dma[channel];
    if (!ch.open) {
        return drv::kChannelClosed;
    }
    if (ch.state != DmaState::kIdle) {
        return drv::kDmaInProgress;
    }
    ch.open = 0;
    return drv::kSuccess;
}

// Claims only this process's pending transfers that are due. Marking them as copying under the
// lock keeps a second claimer from taking them. The AdvanceLocked call just before has already
// dropped those whose abort time passed, unless they came due first and their owner lives.
std::vector<DmaClaim> CardModel::ClaimDueTransfers() {
    std::vector<DmaClaim> claims;
    Lock lock(block_);
    std::uint64_t now = NowNs();
    AdvanceLocked(now);
    for (int c = 0; c < regs::kDmaChannels; ++c) {
        DmaChannelState& ch = block_->dma[c];
        if (ch.state != DmaState::kPending || ch.ownerPid != ProcessId() ||
            ch.ownerToken != ProcessToken() || ch.dueNs > now) {
            continue;
        }
        ch.state = DmaState::kCopying;
        claims.push_back(DmaClaim{c, ch.hostAddress, ch.cardAddress, ch.bytes, ch.direction});
    }
    return claims;
}

// Direction 0 goes from host to card, so it writes card memory through the fault knobs; direction
// 1 reads it into the host buffer.
void CardModel::CopyClaim(const DmaClaim& claim) {
    // Outside the lock: the owner's buffer is only touched by its own process,
    // and card memory is plain shared memory, as on the board.
    auto* host = reinterpret_cast<std::byte*>(static_cast<std::uintptr_t>(claim.hostAddress));
    if (claim.direction == 0) {
        FaultyWrite(claim.cardAddress, host, claim.bytes);
    } else {
        FaultyRead(claim.cardAddress, host, claim.bytes);
    }
}

// If the channel left kCopying in the meantime, the finish is dropped. Otherwise it counts the
// transfer, logs it and raises the channel's done interrupt under the lock, then rings.
void CardModel::FinishTransfer(int channel) {
    {
        Lock lock(block_);
        DmaChannelState& ch = block_->dma[channel];
        if (ch.state != DmaState::kCopying) {
            return;
        }
        ch.state = DmaState::kIdle;
        ch.done = 1;
        ch.abortRequested = 0;
        ch.dueNs = kNever;
        ++ch.completed;
        LogDma(channel, ch.direction, DmaOutcome::kCompleted, ch.hostAddress, ch.cardAddress,
               ch.bytes);
        RaiseSource(drv::IrqDmaDone(channel));
    }
    Ring();
}

// channel & 3 keeps the index inside the four channels: 5 reads channel 1.
DmaChannelView CardModel::Channel(int channel) const {
    Lock lock(block_);
    const DmaChannelState& ch = block_->dma[channel & 3];
    return DmaChannelView{ch.open != 0, ch.state != DmaState::kIdle, ch.done != 0, ch.aborted != 0,
                          ch.completed};
}

// The fault and its delay apply to the next DmaTransfer on the channel.
void CardModel::SetDmaFault(int channel, DmaFault fault, std::uint64_t delayNs) {
    Lock lock(block_);
    block_->dma[channel & 3].fault = fault;
    block_->dma[channel & 3].faultDelayNs = delayNs;
}

// Used by the next abort request on the channel.
void CardModel::SetAbortDelay(int channel, std::uint64_t delayNs) {
    Lock lock(block_);
    block_->dma[channel & 3].abortDelayNs = delayNs;
}

// ---- reset and time ----

std::uint32_t CardModel::Reset() {
    {
        // Pending transfers stop at once. Copying ones get an abort due now, which AdvanceLocked
        // carries out only if their owner has died; a live owner still finishes. Interrupt
        // enables, counts and DMA open flags survive the reset.
        Lock lock(block_);
        for (int c = 0; c < regs::kDmaChannels; ++c) {
            DmaChannelState& ch = block_->dma[c];
            if (ch.state == DmaState::kPending) {
                AbortChannel(c);
            } else if (ch.state == DmaState::kCopying) {
                ch.abortRequested = 1;
                ch.abortAtNs = NowNs();
            }
        }
        block_->irq.pending = 0;
        Store32(block_->bridgeRegisters + regs::kLocalBusControl, regs::kLocalBusControlReset);
        // Goes through WriteRegisterLocked so that a change of the user output level reaches the
        // configuration pins device.
        WriteRegisterLocked(regs::kUserPins, regs::kUserPinsReset);
        devices_.fpga->Reset(FpgaState(), *this);
        if (devices_.configPins) {
            devices_.configPins->Reset(ConfigPinsState(), *this);
        }
        for (std::size_t i = 0; i < devices_.i2c.size(); ++i) {
            devices_.i2c[i]->Reset(bus_.ChipStateOf(i), *this);
        }
    }
    Ring();
    return drv::kSuccess;
}

// Returns the earliest card time at which something is due next, from DMA deadlines and device
// models, or kNever. A pending transfer due at 5 ms, with an abort at 8 ms, checked at 9 ms with
// its owner alive, is not aborted, and 5 ms comes back, which is already past. advancedNs never
// moves backwards.
std::uint64_t CardModel::AdvanceLocked(std::uint64_t now) {
    std::uint64_t next = kNever;
    for (int c = 0; c < regs::kDmaChannels; ++c) {
        DmaChannelState& ch = block_->dma[c];
        if (ch.state == DmaState::kCopying) {
            // The owner moves the data outside the lock. One that died half way
            // never finishes it, so a stop (abort or reset) ends the transfer;
            // otherwise the channel would stay busy for as long as the card lives.
            if (ch.abortRequested && !ProcessAlive(ch.ownerPid)) {
                if (ch.abortAtNs <= now) {
                    AbortChannel(c);
                } else {
                    next = std::min(next, ch.abortAtNs);
                }
            }
            continue;
        }
        if (ch.state != DmaState::kPending) {
            continue;
        }
        if (ch.abortRequested && ch.abortAtNs <= now) {
            // A transfer that came due before the engine stopped completes,
            // unless its owner is gone and can no longer move its data.
            if (!(ch.dueNs <= ch.abortAtNs && ProcessAlive(ch.ownerPid))) {
                AbortChannel(c);
                continue;
            }
        }
        next = std::min(next, ch.dueNs);
        if (ch.abortRequested) {
            next = std::min(next, ch.abortAtNs);
        }
    }
    if (now > block_->advancedNs) {
        block_->advancedNs = now;
    }
    next = std::min(next, devices_.fpga->Advance(FpgaState(), *this, now));
    if (devices_.configPins) {
        next = std::min(next, devices_.configPins->Advance(ConfigPinsState(), *this, now));
    }
    for (std::size_t i = 0; i < devices_.i2c.size(); ++i) {
        next = std::min(next, devices_.i2c[i]->Advance(bus_.ChipStateOf(i), *this, now));
    }
    return next;
}

// Locks, then advances the devices to the current card time, and returns when the caller next
// needs to advance.
std::uint64_t CardModel::Advance() {
    Lock lock(block_);
    return AdvanceLocked(NowNs());
}

} // namespace cardsim::detail
