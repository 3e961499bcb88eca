// The card's core over its shared block: PCI configuration spaces, bridge
// registers, BAR accesses, the DMA engine, interrupts and the clock. Every
// public operation takes the card's lock; operations answer the driver's
// status codes (cardsim/driver_abi.h).
#pragma once

#include "block.h"
#include "cardsim/config.h"
#include "cardsim/control.h"
#include "cardsim/device.h"
#include "chips.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cardsim::detail {

// Where a card's block lives: a named mapping shared between processes, or
// private memory.
class Attachment {
public:
    virtual ~Attachment() = default;
    CardBlock* block = nullptr;
    std::byte* memory = nullptr; // card memory (BAR 2), kBar2Size bytes
    bool created = false;        // this attachment powered the card on
    CardConfig config;
    std::string stateDir;
    bool persistent = true; // false: a private card keeps nothing in the state folder
};

// Maps the named block of card `index`, powering the card on when this
// process creates it. Null on failure.
std::unique_ptr<Attachment> AttachNamed(const SystemConfig& config, int index);
// A zero-filled block in private memory, powered on.
std::unique_ptr<Attachment> AttachPrivate(const CardConfig& config);

enum class ConfigTarget { kCard, kPcieBridge };

// A DMA transfer whose time has come, claimed by its owner to move the data.
struct DmaClaim {
    int channel;
    std::uint64_t hostAddress;
    std::uint32_t cardAddress;
    std::uint32_t bytes;
    std::uint32_t direction;
};

// The calling process as a DMA owner: its pid and a token unique to this run.
std::uint32_t ProcessId();
std::uint64_t ProcessToken();
// The host's monotonic clock in nanoseconds (shared by every process).
std::uint64_t MonotonicNs();

class CardModel final : public CardPort {
public:
    // Works on an attached block; `attachment` must outlive the model.
    explicit CardModel(Attachment& attachment);
    ~CardModel() override;

    // ---- CardPort (for devices, called with the lock held) ----
    std::uint64_t NowNs() const override;
    void RaiseLocalInterrupt(int line) override;
    const CardConfig& Config() const override { return attachment_.config; }
    std::string StateFile(const std::string& name) const override;
    std::span<std::byte> CardMemory() override;
    ChipPort& Chips() override { return bus_; }
    void ReloadFpga() override;

    // ---- identity ----
    int Index() const { return static_cast<int>(block_->index); }
    std::uint32_t DriverVersion() const;
    void SetDriverVersion(std::uint32_t version);
    void SetRequestFault(std::uint32_t code, std::uint32_t skip);
    // Whether a request of `code` is to fail (counts the ones let through).
    bool RequestFails(std::uint32_t code);
    std::byte* Memory() { return attachment_.memory; }

    // ---- PCI configuration (offset 4-aligned for reads) ----
    std::uint32_t ConfigRead(ConfigTarget target, std::uint32_t offset, std::uint32_t& value);
    // width 1, 2 or 4 bytes, offset aligned to it.
    std::uint32_t ConfigWrite(ConfigTarget target, std::uint32_t offset, std::uint32_t value,
                              std::uint32_t width);
    // Records a host-bridge access answered by the driver.
    void NoteHostConfigRead(std::uint32_t offset, std::uint32_t value, std::uint32_t status);

    // ---- bridge registers (BAR 0, 32-bit, 4-aligned) ----
    std::uint32_t RegisterRead(std::uint32_t offset, std::uint32_t& value);
    std::uint32_t RegisterWrite(std::uint32_t offset, std::uint32_t value);

    // ---- BAR space ----
    std::uint32_t BarRead(std::uint32_t bar, std::uint32_t offset, std::uint32_t widthCode,
                          std::uint32_t mode, void* buffer, std::uint32_t bytes);
    std::uint32_t BarWrite(std::uint32_t bar, std::uint32_t offset, std::uint32_t widthCode,
                           std::uint32_t mode, const void* buffer, std::uint32_t bytes);
    // The process address of a BAR: card memory for BAR 2 (null while
    // configuration access is selected), null for BARs 0 and 3. `window` is
    // set where the card's driver maps a trapped window instead of null
    // (BAR 3, and BAR 2 during configuration access, on a card with mapped
    // windows).
    std::uint32_t MapBar(std::uint32_t bar, std::byte*& address, bool& window);
    std::uint32_t MapBar(std::uint32_t bar, std::byte*& address) {
        bool window = false;
        return MapBar(bar, address, window);
    }
    // One load or store of 1, 2, 4 or 8 bytes through a mapped window: a
    // BAR-space access of one element (8 bytes: two 32-bit elements), logged
    // as a window access. A read that fails gives all ones.
    std::uint32_t WindowRead(std::uint32_t bar, std::uint32_t offset, std::uint32_t bytes,
                             std::uint64_t& value);
    std::uint32_t WindowWrite(std::uint32_t bar, std::uint32_t offset, std::uint32_t bytes,
                              std::uint64_t value);
    std::uint32_t UnmapBar(std::uint32_t bar, const std::byte* address);

    // ---- interrupts ----
    std::uint32_t InterruptEnable(std::uint32_t flags);
    std::uint32_t InterruptDisable(std::uint32_t flags);
    std::uint32_t InterruptEnables() const;
    // Snapshot of the delivery counts per flag bit.
    void InterruptCounts(std::uint64_t (&counts)[8]) const;
    void RaiseLocalInterruptLocked(int line); // takes the lock

    // ---- DMA ----
    std::uint32_t DmaOpen(std::uint32_t channel);
    std::uint32_t DmaSetProperties(std::uint32_t channel, const std::uint8_t (&properties)[12]);
    std::uint32_t DmaControl(std::uint32_t channel, std::uint32_t command);
    std::uint32_t DmaStatus(std::uint32_t channel);
    // True while a transfer of this process on the channel is being copied.
    bool DmaCopyingHere(std::uint32_t channel);
    std::uint32_t DmaTransfer(std::uint32_t channel, std::uint64_t hostAddress,
                              std::uint32_t cardAddress, std::uint32_t bytes,
                              std::uint32_t direction);
    std::uint32_t DmaClose(std::uint32_t channel);
    // Marks this process's transfers that are due as being copied.
    std::vector<DmaClaim> ClaimDueTransfers();
    // Ends a claimed transfer after its data moved: done bit, interrupt.
    void FinishTransfer(int channel);
    // Moves the data of a claimed transfer (card memory is shared).
    void CopyClaim(const DmaClaim& claim);
    DmaChannelView Channel(int channel) const;
    void SetDmaFault(int channel, DmaFault fault, std::uint64_t delayNs);
    void SetAbortDelay(int channel, std::uint64_t delayNs);

    // ---- reset, time ----
    std::uint32_t Reset();
    // Brings the card up to the present; returns the card time of the next
    // event that needs the model (kNever when none).
    std::uint64_t Advance();
    bool ManualClock() const;
    void SetManualClock(bool manual);
    void StepNs(std::uint64_t ns);

    // ---- wake-ups ----
    std::uint32_t Doorbell() const;
    // Wakes every model thread of this card, in every process.
    void Ring();
    // Sleeps until the doorbell moves away from `seen` or `timeoutNs` passes.
    void WaitDoorbell(std::uint32_t seen, std::uint64_t timeoutNs) const;

    // ---- observation ----
    std::vector<Access> Accesses(std::uint64_t afterSeq) const;
    std::vector<DmaRecord> DmaTransfers(std::uint64_t afterSeq) const;
    std::uint64_t LastAccessSeq() const;
    std::uint64_t LastDmaSeq() const;
    std::uint32_t PeekRegister(std::uint32_t offset); // bridge register, no log entry
    std::uint32_t PeekFpga(std::uint32_t offset);
    void PokeFpga(std::uint32_t offset, std::uint32_t value);
    // Runs `fn` on the FPGA device and its state with the lock held, the card
    // brought up to the present first (the FPGA's own stimuli and observation).
    void WithFpga(const std::function<void(RegisterWindow&, State, CardPort&)>& fn);
    std::uint32_t PeekConfig(ConfigTarget target, std::uint32_t offset);
    // Runs `fn` on the configuration device's state with the lock held (null
    // state when the card has no configuration device).
    void WithConfigDevice(const std::function<void(State)>& fn);
    // Memory faults as DMA and BAR-space accesses see card memory.
    void SetMemoryFaults(std::uint32_t stuckWord, std::uint32_t stuckMask, std::uint32_t stuckLevel,
                         std::uint32_t ignoredLines);
    // Runs `fn` on the chip bus (and the FPGA's state) with the lock held.
    void WithChips(const std::function<void(ChipBus&, State fpga)>& fn);

    // Initialises a zero-filled block: the card's power-on.
    static void PowerOn(Attachment& attachment, int index);

private:
    class Lock;
    std::uint64_t NowLocked() const { return NowNs(); }
    std::uint64_t AdvanceLocked(std::uint64_t now);
    std::uint32_t ReadRegisterLocked(std::uint32_t offset);
    void WriteRegisterLocked(std::uint32_t offset, std::uint32_t value);
    void RaiseSource(std::uint32_t bit);
    void Evaluate();
    void LogAccess(AccessSpace space, bool write, std::uint32_t width, std::uint32_t bar,
                   std::uint32_t offset, std::uint32_t value, std::uint32_t bytes,
                   std::uint32_t status);
    void LogDma(int channel, std::uint32_t direction, DmaOutcome outcome, std::uint64_t host,
                std::uint32_t card, std::uint32_t bytes);
    void AbortChannel(int channel);
    // BAR-space accesses with the lock held, logged in `space`.
    std::uint32_t BarReadLocked(AccessSpace space, std::uint32_t bar, std::uint32_t offset,
                                std::uint32_t widthCode, std::uint32_t mode, void* buffer,
                                std::uint32_t bytes);
    std::uint32_t BarWriteLocked(AccessSpace space, std::uint32_t bar, std::uint32_t offset,
                                 std::uint32_t widthCode, std::uint32_t mode, const void* buffer,
                                 std::uint32_t bytes);
    bool ConfigAccessSelected() const;
    std::uint8_t* ConfigSpace(ConfigTarget target);
    State FpgaState();
    State ConfigPinsState();
    // Card memory address `address` as the faulty memory decodes it.
    std::uint32_t FaultAddress(std::uint32_t address) const;
    // Copies between card memory and a buffer through the memory faults.
    void FaultyRead(std::uint32_t address, std::byte* out, std::uint32_t bytes) const;
    void FaultyWrite(std::uint32_t address, const std::byte* in, std::uint32_t bytes);

    Attachment& attachment_;
    CardBlock* block_;
    DeviceSet devices_;
    ChipBus bus_;
};

} // namespace cardsim::detail
