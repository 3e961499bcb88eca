// The control block of a simulated card: stimuli, fault knobs and observation
// for tests and people. The system's code never uses it; it reaches the card
// only through the driver (cardsim/driver.h).
#pragma once

#include "cardsim/config.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace cardsim {

namespace detail {
class Attachment;
class CardModel;
} // namespace detail

// Where an access went.
enum class AccessSpace : std::uint8_t {
    kBridgeRegister = 0, // bridge register request (BAR 0 by offset)
    kBarSpace = 1,       // BAR-space request; `bar` names the region
    kCardConfig = 2,     // the card's own configuration space
    kPcieBridgeConfig = 3,
    kHostBridgeConfig = 4,
    kMappedWindow = 5, // a load or store through a mapped window; `bar` names the region
};

struct Access {
    std::uint64_t seq; // 1, 2, ... since power-on
    std::uint64_t timeNs;
    std::uint32_t pid;
    AccessSpace space;
    bool write;
    std::uint8_t width; // bytes per element
    std::uint8_t bar;
    std::uint32_t offset;
    std::uint32_t value; // the first element moved
    std::uint32_t bytes;
    std::uint32_t status; // the driver's status code for the request
};

enum class DmaOutcome : std::uint32_t {
    kCompleted = 0, // data moved, done signalled
    kAborted = 1,   // stopped by an abort or a reset before any data moved (or its
                    // owner died moving it)
    kRefused = 2,   // refused by the injected fault
    kBusy = 3,      // the channel was still busy
    kInvalid = 4,   // closed channel, bad range or arguments
};

struct DmaRecord {
    std::uint64_t seq;
    std::uint64_t timeNs;
    std::uint32_t pid;
    int channel;
    std::uint32_t direction; // 0 host to card, 1 card to host
    DmaOutcome outcome;
    std::uint64_t hostAddress;
    std::uint32_t cardAddress;
    std::uint32_t bytes;
};

// What a DMA channel does with the next transfers.
enum class DmaFault : std::uint32_t {
    kNone = 0,
    kRefuse = 1,        // the request is refused at once
    kNeverComplete = 2, // accepted, never completes (until aborted or reset)
    kLate = 3,          // completes `delayNs` of card time after the request
};

struct DmaChannelView {
    bool open;
    bool busy;
    bool done;
    bool aborted;
    std::uint64_t completed;
};

// The FPGA's configuration device.
struct ConfigDeviceView {
    std::uint32_t siliconId;
    std::uint32_t capacity; // bytes
    std::uint64_t erases;   // bulk erases done
    std::uint64_t programs; // page programs that took data
    std::uint64_t reads;    // read-bytes commands
    std::uint64_t reloads;  // FPGA reloads by nCONFIG
    // The last 64 page programs, oldest first: device address and bytes taken.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pages;
};

class Card {
public:
    // Attaches to card `index` of the configuration's instance, powering the
    // card on (creating its shared block) when no process has it. Null when
    // the index is not configured or the block cannot be made. Any thread.
    static std::unique_ptr<Card> Attach(const SystemConfig& config, int index);

    // A card of its own in private memory that no driver reaches: for tests
    // of the model itself.
    static std::unique_ptr<Card> CreatePrivate(const CardConfig& config = {});

    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    // Whether this attachment powered the card on: no process had it, so it keeps nothing
    // from before (its record of what it played went with the last process that let go).
    bool PoweredOnHere() const;

    // ---- time ----
    // Card time in nanoseconds since power-on.
    std::uint64_t NowNs() const;
    // Manual: the clock stands still until StepNs moves it. Switching keeps
    // the present card time.
    void SetManualClock(bool manual);
    // Moves a manual clock forward and brings the card up to the new time.
    void StepNs(std::uint64_t ns);

    // ---- stimuli and faults ----
    void RaiseLocalInterrupt(int line);
    void SetDmaFault(int channel, DmaFault fault, std::uint64_t delayNs = 0);
    // An abort request stops the channel only this long (card time) later.
    void SetAbortDelay(int channel, std::uint64_t delayNs);
    // A bit of card memory that reads `level` (bit 0-31 of the 32-bit word
    // at byte address `address`), and address lines (bit n of the byte
    // address) the memory ignores, as DMA and BAR-space accesses see the
    // memory; a mapped BAR 2 reaches the cells as they are.
    void SetMemoryStuckBit(std::uint32_t address, int bit, int level);
    void SetMemoryIgnoredAddressLine(int line);
    void ClearMemoryFaults();
    // The interface version the driver answers: (major << 16) | (minor << 8) | revision.
    void SetDriverVersion(std::uint32_t version);
    // Driver requests of one control code (0: none) fail with status 513, the
    // request doing nothing, once `skip` more of them have been served; until
    // set again or the card powers off.
    void SetRequestFault(std::uint32_t code, std::uint32_t skip = 0);

    // ---- observation ----
    std::uint32_t BridgeRegister(std::uint32_t offset) const;
    std::uint32_t FpgaRegister(std::uint32_t offset) const;
    void SetFpgaRegister(std::uint32_t offset, std::uint32_t value);
    // Configuration space of the card's bridge chip (card) or of the PCI
    // Express bridge in front of it (pcieBridge); offset 4-aligned.
    std::uint32_t CardConfigDword(std::uint32_t offset) const;
    std::uint32_t PcieBridgeConfigDword(std::uint32_t offset) const;
    std::uint32_t InterruptEnables() const;
    // Deliveries of one interrupt source (a driver flag bit, e.g. 1 << 2).
    std::uint64_t InterruptCount(std::uint32_t sourceBit) const;
    DmaChannelView DmaChannel(int channel) const;
    // Card memory: copies bounded by its size (false when out of range).
    bool ReadMemory(std::uint32_t address, void* out, std::size_t bytes) const;
    bool WriteMemory(std::uint32_t address, const void* data, std::size_t bytes);
    // The register and BAR accesses (up to the last 4096) and DMA transfers
    // (up to the last 512) with a sequence number above `afterSeq`.
    std::vector<Access> Accesses(std::uint64_t afterSeq = 0) const;
    std::vector<DmaRecord> DmaTransfers(std::uint64_t afterSeq = 0) const;
    std::uint64_t LastAccessSeq() const;
    std::uint64_t LastDmaSeq() const;
    ConfigDeviceView ConfigDevice() const;
    // The configuration device's bytes as stored: each byte as it travelled
    // on the line, the first bit in bit 7. False when out of range.
    bool ReadConfigDevice(std::uint32_t address, void* out, std::size_t bytes) const;
    bool WriteConfigDevice(std::uint32_t address, const void* data, std::size_t bytes);
    // Fault: every later bulk erase and page program keeps "write in progress"
    // for `reads` more status reads than it needs; kConfigDeviceNeverDone: it
    // never finishes. Setting a finite count also ends a write that never
    // would. 0 is the sound device.
    static constexpr std::uint32_t kConfigDeviceNeverDone = 0xFFFFFFFFu;
    void SetConfigDeviceBusyReads(std::uint32_t reads);

    detail::CardModel& Model() { return *model_; }

private:
    Card(std::unique_ptr<detail::Attachment> attachment);
    std::unique_ptr<detail::Attachment> attachment_;
    std::unique_ptr<detail::CardModel> model_;
};

} // namespace cardsim
