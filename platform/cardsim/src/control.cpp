/*
 * Card is the test-facing handle on one simulated card: it attaches to a named or a private shared
 * block, builds a CardModel over it, and forwards clock control, fault injection and inspection of
 * registers, interrupts, DMA and logs to that model. Memory accessors check bounds against the BAR
 * 2 size, config device accessors against the device's capacity, and return false outside them.
 * Config device calls run inside WithConfigDevice and do nothing when it passes an empty state.
 */
#include "cardsim/control.h"

#include "card_model.h"
#include "cardsim/driver_abi.h"
#include "config_device.h"

#include <cstring>

namespace cardsim {

// The model is built over the attachment moved in just before it and reads the card's block
// through it.
Card::Card(std::unique_ptr<detail::Attachment> attachment)
    : attachment_(std::move(attachment)),
      model_(std::make_unique<detail::CardModel>(*attachment_)) {}

Card::~Card() = default;

// Null when the named block cannot be attached; the constructor is private, hence new rather than
// make_unique.
std::unique_ptr<Card> Card::Attach(const SystemConfig& config, int index) {
    auto a = detail::AttachNamed(config, index);
    if (!a) {
        return nullptr;
    }
    return std::unique_ptr<Card>(new Card(std::move(a)));
}

std::unique_ptr<Card> Card::CreatePrivate(const CardConfig& config) {
    auto a = detail::AttachPrivate(config);
    if (!a) {
        return nullptr;
    }
    return std::unique_ptr<Card>(new Card(std::move(a)));
}

// True when this attachment created the block rather than joining one another process had made.
bool Card::PoweredOnHere() const {
    return attachment_->created;
}

std::uint64_t Card::NowNs() const {
    return model_->NowNs();
}
void Card::SetManualClock(bool manual) {
    model_->SetManualClock(manual);
}
void Card::StepNs(std::uint64_t ns) {
    model_->StepNs(ns);
}
void Card::RaiseLocalInterrupt(int line) {
    model_->RaiseLocalInterruptLocked(line);
}
void Card::SetDmaFault(int channel, DmaFault fault, std::uint64_t delayNs) {
    model_->SetDmaFault(channel, fault, delayNs);
}
void Card::SetAbortDelay(int channel, std::uint64_t delayNs) {
    model_->SetAbortDelay(channel, delayNs);
}
void Card::SetDriverVersion(std::uint32_t version) {
    model_->SetDriverVersion(version);
}
void Card::SetRequestFault(std::uint32_t code, std::uint32_t skip) {
    model_->SetRequestFault(code, skip);
}

std::uint32_t Card::BridgeRegister(std::uint32_t offset) const {
    return model_->PeekRegister(offset);
}
std::uint32_t Card::FpgaRegister(std::uint32_t offset) const {
    return model_->PeekFpga(offset);
}
void Card::SetFpgaRegister(std::uint32_t offset, std::uint32_t value) {
    model_->PokeFpga(offset, value);
}
std::uint32_t Card::CardConfigDword(std::uint32_t offset) const {
    return model_->PeekConfig(detail::ConfigTarget::kCard, offset);
}
std::uint32_t Card::PcieBridgeConfigDword(std::uint32_t offset) const {
    return model_->PeekConfig(detail::ConfigTarget::kPcieBridge, offset);
}
std::uint32_t Card::InterruptEnables() const {
    return model_->InterruptEnables();
}

// Only a single-bit value selects a counter: 0x4 returns counts[2], while zero or a value with
// several bits returns 0.
std::uint64_t Card::InterruptCount(std::uint32_t sourceBit) const {
    std::uint64_t counts[8];
    model_->InterruptCounts(counts);
    for (int b = 0; b < 8; ++b) {
        if (sourceBit == (1u << b)) {
            return counts[b];
        }
    }
    return 0;
}

DmaChannelView Card::DmaChannel(int channel) const {
    return model_->Channel(channel);
}

bool Card::ReadMemory(std::uint32_t address, void* out, std::size_t bytes) const {
    // The sum is taken in 64 bits so a high address cannot wrap past the check: address 0xFFFFFFF0
    // with 32 bytes is refused.
    if (std::uint64_t{address} + bytes > regs::kBar2Size) {
        return false;
    }
    std::memcpy(out, model_->Memory() + address, bytes);
    return true;
}

bool Card::WriteMemory(std::uint32_t address, const void* data, std::size_t bytes) {
    if (std::uint64_t{address} + bytes > regs::kBar2Size) {
        return false;
    }
    std::memcpy(model_->Memory() + address, data, bytes);
    return true;
}

std::vector<Access> Card::Accesses(std::uint64_t afterSeq) const {
    return model_->Accesses(afterSeq);
}
std::vector<DmaRecord> Card::DmaTransfers(std::uint64_t afterSeq) const {
    return model_->DmaTransfers(afterSeq);
}
std::uint64_t Card::LastAccessSeq() const {
    return model_->LastAccessSeq();
}
std::uint64_t Card::LastDmaSeq() const {
    return model_->LastDmaSeq();
}

} // namespace cardsim

namespace cardsim {

// The bit number is taken modulo 32; the mask selects that bit at one address and the third
// argument holds it at 1 for a nonzero level, at 0 otherwise.
void Card::SetMemoryStuckBit(std::uint32_t address, int bit, int level) {
    std::uint32_t mask = 1u << (bit & 31);
    model_->SetMemoryFaults(address, mask, level != 0 ? mask : 0, 0);
}

void Card::SetMemoryIgnoredAddressLine(int line) {
    // The line number is taken modulo 32 and passed as a single-bit mask.
    model_->SetMemoryFaults(0, 0, 0, 1u << (line & 31));
}

void Card::ClearMemoryFaults() {
    model_->SetMemoryFaults(0, 0, 0, 0);
}

// A snapshot taken under the model's access to the device; an empty state leaves every field zero
// and the page list empty.
ConfigDeviceView Card::ConfigDevice() const {
    ConfigDeviceView view{};
    model_->WithConfigDevice([&](State state) {
        if (state.empty()) {
            return;
        }
        const auto& s = detail::ConfigDeviceModel::Of(state);
        view.siliconId = s.siliconId;
        view.capacity = s.capacity;
        view.erases = s.erases;
        view.programs = s.programs;
        view.reads = s.reads;
        view.reloads = s.reloads;
        // The page log is a ring of 64: with pageLogNext at 70 the loop reads entries 6 to 69,
        // slots 6 to 63 then 0 to 5, oldest first.
        std::uint64_t first = s.pageLogNext > 64 ? s.pageLogNext - 64 : 0;
        for (std::uint64_t i = first; i < s.pageLogNext; ++i) {
            view.pages.emplace_back(s.pageLog[i % 64][0], s.pageLog[i % 64][1]);
        }
    });
    return view;
}

bool Card::ReadConfigDevice(std::uint32_t address, void* out, std::size_t bytes) const {
    bool ok = false;
    model_->WithConfigDevice([&](State state) {
        if (state.empty()) {
            return;
        }
        const auto& s = detail::ConfigDeviceModel::Of(state);
        // Bounds are the device's own capacity, not the largest possible device.
        if (std::uint64_t{address} + bytes <= s.capacity) {
            std::memcpy(out, s.content + address, bytes);
            ok = true;
        }
    });
    return ok;
}

bool Card::WriteConfigDevice(std::uint32_t address, const void* data, std::size_t bytes) {
    bool ok = false;
    model_->WithConfigDevice([&](State state) {
        if (state.empty()) {
            return;
        }
        auto& s = detail::ConfigDeviceModel::Of(state);
        if (std::uint64_t{address} + bytes <= s.capacity) {
            std::memcpy(s.content + address, data, bytes);
            ok = true;
        }
    });
    return ok;
}

// Sets the extra busy reads after every write; a finite value also ends a write already stuck at
// kBusyForever, so a device blocked by the endless fault recovers.
void Card::SetConfigDeviceBusyReads(std::uint32_t reads) {
    model_->WithConfigDevice([&](State state) {
        if (state.empty()) {
            return;
        }
        auto& s = detail::ConfigDeviceModel::Of(state);
        s.busyExtra = reads;
        if (reads != detail::kBusyForever && s.busyReads == detail::kBusyForever) {
            s.busyReads = 0;
        }
    });
}

} // namespace cardsim
