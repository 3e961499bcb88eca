// Layout of one card's shared block. Plain data only: every process maps the
// block at its own address, so nothing here may hold a pointer.
#pragma once

#include "cardsim/control.h"
#include "cardsim/device.h"
#include "cardsim/regs.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <pthread.h>

namespace cardsim::detail {

inline constexpr std::uint32_t kBlockMagic = 0x5643534D; // "VCSM"
// Raised whenever the layout changes, so that processes built from different
// sources never share a block.
inline constexpr std::uint32_t kLayoutVersion = 7;

enum InitState : std::uint32_t { kUninitialised = 0, kInitialising = 1, kReady = 2 };

enum class DmaState : std::uint32_t { kIdle = 0, kPending = 1, kCopying = 2 };

struct DmaChannelState {
    std::uint32_t open;
    DmaState state;
    std::uint32_t done;    // done bit: the last transfer completed
    std::uint32_t aborted; // the last transfer was aborted
    std::uint8_t properties[12];
    std::uint32_t direction;
    std::uint64_t hostAddress; // in the owner process
    std::uint32_t cardAddress;
    std::uint32_t bytes;
    std::uint32_t ownerPid;
    std::uint32_t abortRequested;
    std::uint64_t ownerToken;
    std::uint64_t dueNs;     // card time the transfer completes (kNever: never)
    std::uint64_t abortAtNs; // card time a requested abort takes effect
    std::uint64_t completed; // transfers completed since power-on
    // fault knobs
    DmaFault fault;
    std::uint32_t reserved;
    std::uint64_t faultDelayNs; // kLate: completion this long after the request
    std::uint64_t abortDelayNs; // an abort takes this long to stop the engine
};

struct InterruptState {
    std::uint32_t enables;   // driver interrupt flag layout
    std::uint32_t pending;   // sources raised and not yet delivered
    std::uint64_t counts[8]; // deliveries per flag bit (2 to 7 used)
};

// One register or BAR-space access as the card saw it.
struct AccessEntry {
    std::uint64_t seq;
    std::uint64_t timeNs;
    std::uint32_t pid;
    std::uint8_t space; // AccessSpace
    std::uint8_t write;
    std::uint8_t width; // bytes per element
    std::uint8_t bar;
    std::uint32_t offset;
    std::uint32_t value; // the first element
    std::uint32_t bytes;
    std::uint32_t status; // driver status of the request
};

struct DmaEntry {
    std::uint64_t seq;
    std::uint64_t timeNs;
    std::uint32_t pid;
    std::uint32_t channel;
    std::uint32_t direction;
    std::uint32_t outcome; // DmaOutcome
    std::uint64_t hostAddress;
    std::uint32_t cardAddress;
    std::uint32_t bytes;
};

inline constexpr std::size_t kAccessLogSize = 4096;
inline constexpr std::size_t kDmaLogSize = 512;

struct CardBlock {
    std::uint32_t magic;
    std::uint32_t layoutVersion;
    std::uint64_t blockSize;
    std::atomic<std::uint32_t> initState;
    std::atomic<std::uint32_t> doorbell; // futex word: bumped on every change worth a look
    pthread_mutex_t lock;                // process-shared, robust

    // identity, from the configuration at power-on
    std::uint32_t index;
    std::uint32_t cardId;
    std::uint32_t fpgaVersion;
    std::uint32_t boardVersion;
    std::uint16_t vendorId;
    std::uint16_t deviceId;
    std::uint32_t driverVersion;
    // fault knob: requests of this control code (0: none) fail with 513 once
    // requestFaultSkip more of them have been served
    std::uint32_t requestFaultCode;
    std::uint32_t requestFaultSkip;
    // the driver maps BAR 3, and BAR 2 during configuration access, as trapped
    // windows (else it answers address 0 and every access is a request)
    std::uint32_t mappedWindows;

    // clock: host monotonic time minus epoch, or the manual time
    std::atomic<std::uint32_t> manualClock;
    std::atomic<std::uint64_t> epochNs;
    std::atomic<std::uint64_t> manualNs;
    std::uint64_t advancedNs; // card time the devices were last advanced to

    std::uint8_t cardConfig[regs::kConfigSpaceSize];
    std::uint8_t pcieBridgeConfig[regs::kConfigSpaceSize];
    std::uint8_t bridgeRegisters[regs::kBar0Size];
    DmaChannelState dma[regs::kDmaChannels];
    InterruptState irq;

    // memory faults: a bit of one 32-bit word that reads a fixed level, and
    // address lines that the memory ignores (reads as 0)
    std::atomic<std::uint32_t> memFaultsOn;
    std::uint32_t memStuckWord; // byte address of the word
    std::uint32_t memStuckMask;
    std::uint32_t memStuckLevel;
    std::uint32_t memIgnoredLines;

    std::uint64_t accessNext;
    AccessEntry accessLog[kAccessLogSize];
    std::uint64_t dmaNext;
    DmaEntry dmaLog[kDmaLogSize];

    alignas(64) std::byte fpgaState[kFpgaStateArea];
    alignas(64) std::byte configPinsState[kConfigPinsStateArea];
    alignas(64) std::byte i2cState[kI2cStateArea];
};

// Card memory (BAR 2) follows the block at an offset that keeps it page- and
// view-aligned.
inline constexpr std::size_t kMemoryOffset = (sizeof(CardBlock) + 65535) / 65536 * 65536;
inline constexpr std::size_t kMappingSize = kMemoryOffset + regs::kBar2Size;

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

} // namespace cardsim::detail
