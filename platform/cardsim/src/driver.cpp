/*
 * Serves the simulated driver inside the process: Install registers one device name per configured
 * card, and each open, close and control request on those names goes to the single DriverCore.
 * Cards are attached on demand at the first open or configuration access, and the first open
 * handle of a card starts a model thread that advances the model, performs due DMA copies and
 * raises notifications, while the last close stops and joins it. Each request is copied into a
 * local fixed-size block, answered by Serve, and copied back whole. Notification registrations
 * live per card, taking a baseline of interrupt counts, and Deliver fires an event when a watched
 * count has moved.
 */
#include "cardsim/driver.h"

#include "card_model.h"
#include "cardsim/driver_abi.h"
#include "cardsim/regs.h"
#include "window.h"

#include "os/device.h"
#include "os/errors.h"
#include "os/sync.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace cardsim {

namespace {

using detail::CardModel;
using detail::ConfigTarget;

// ---- request block access ----

template <typename T> T Get(const std::uint8_t* block, std::uint32_t offset) {
    // memcpy lets fields sit at any offset in the block without alignment concerns.
    T v;
    std::memcpy(&v, block + offset, sizeof(T));
    return v;
}

template <typename T> void Put(std::uint8_t* block, std::uint32_t offset, T v) {
    std::memcpy(block + offset, &v, sizeof(T));
}

std::uint8_t* Key(std::uint8_t* block) {
    return block + drv::kOffKey;
}

// One notification: the caller's record, the event found in it, the
// interrupt sources it waits for, and the deliveries already seen.
struct Registration {
    // Compared against the Handle's address in Close to drop this registration with its handle.
    const void* owner; // the handle it was registered through
    // The caller's record address, the key a cancel request looks up.
    std::uint64_t record;
    os::HANDLE event;
    std::uint32_t flags;
    // Interrupt counts at registration or last delivery; an event fires only when a count differs
    // from these.
    std::uint64_t seen[8];
};

// One card as this process sees it.
struct CardSlot {
    std::unique_ptr<detail::Attachment> attachment;
    std::unique_ptr<CardModel> model;
    // Open handles on this card in this process; the model thread runs only while it is above
    // zero.
    int handles = 0;
    std::thread thread;
    // A fresh flag for each thread start, shared with that thread, so a stopped thread's flag
    // never affects a newer one.
    std::shared_ptr<std::atomic<bool>> stop;
    std::mutex notifyLock; // guards registrations
    std::vector<Registration> registrations;
};

struct Handle {
    int card;
};

class DriverCore {
public:
    static DriverCore& Instance() {
        // Never destroyed: handles may outlive static destruction order; the
        // model threads are stopped at exit (StopAll).
        static DriverCore* core = new DriverCore;
        return *core;
    }

    bool Install(const SystemConfig& config);
    bool Remove();
    SystemConfig Config() {
        std::lock_guard<std::mutex> lock(lock_);
        return config_;
    }

    os::DWORD Open(int card, void** context);
    void Close(void* context);
    os::DWORD Control(void* context, os::DWORD code, void* in, os::DWORD inSize, void* out,
                      os::DWORD outSize, os::DWORD* returned);
    void StopAll();

private:
    CardSlot* Attached(int card); // attaches on demand; null when it cannot
    // Answers one request in the block; false for a code the driver does not know.
    bool Serve(CardSlot& slot, std::uint8_t* block, os::DWORD code, const Handle& handle);
    void Find(std::uint8_t* block);
    void ConfigAt(CardSlot& slot, std::uint8_t* block, bool write);
    void Deliver(CardSlot& slot);
    // Copies this process's transfers that are due and raises their interrupts; whether any.
    bool MoveDueTransfers(CardSlot& slot);
    void RunModel(CardSlot* slot, std::shared_ptr<std::atomic<bool>> stop);

    std::mutex lock_; // guards config_, slots_, registered_
    SystemConfig config_;
    bool installed_ = false;
    std::vector<std::unique_ptr<CardSlot>> slots_;
    std::vector<std::string> registered_;
};

// The device object behind one card's name.
class CardDevice final : public os::DeviceDriver {
public:
    explicit CardDevice(int card) : card_(card) {}
    os::DWORD Open(os::DWORD, void** context) override {
        return DriverCore::Instance().Open(card_, context);
    }
    void Close(void* context) override { DriverCore::Instance().Close(context); }
    os::DWORD IoControl(void* context, os::DWORD code, void* in, os::DWORD inSize, void* out,
                        os::DWORD outSize, os::DWORD* returned) override {
        return DriverCore::Instance().Control(context, code, in, inSize, out, outSize, returned);
    }

private:
    int card_;
};

void StopAtExit() {
    DriverCore::Instance().StopAll();
}

// Refuses while any card has an open handle. Otherwise drops every earlier name and slot, then
// registers one name per card, index matching the card's position. If any registration fails, all
// names registered so far are withdrawn and the driver counts as not installed, with config_
// already replaced.
bool DriverCore::Install(const SystemConfig& config) {
    std::lock_guard<std::mutex> lock(lock_);
    for (auto& slot : slots_) {
        if (slot && slot->handles > 0) {
            return false;
        }
    }
    for (const auto& name : registered_) {
        os::UnregisterDeviceDriver(name.c_str());
    }
    registered_.clear();
    slots_.clear();
    config_ = config;
    slots_.resize(config.cards.size());
    for (size_t i = 0; i < config.cards.size(); ++i) {
        std::string name = DeviceFileName(static_cast<int>(i));
        if (!os::RegisterDeviceDriver(name.c_str(),
                                      std::make_shared<CardDevice>(static_cast<int>(i)))) {
            for (const auto& n : registered_) {
                os::UnregisterDeviceDriver(n.c_str());
            }
            registered_.clear();
            installed_ = false;
            return false;
        }
        registered_.push_back(name);
    }
    if (!installed_) {
        // call_once keeps a single exit hook however often install and remove alternate.
        static std::once_flag once;
        std::call_once(once, [] { std::atexit(StopAtExit); });
    }
    installed_ = true;
    return true;
}

// Refuses while any handle is open; otherwise withdraws every name, drops all slots and resets the
// configuration to defaults.
bool DriverCore::Remove() {
    std::lock_guard<std::mutex> lock(lock_);
    for (auto& slot : slots_) {
        if (slot && slot->handles > 0) {
            return false;
        }
    }
    for (const auto& name : registered_) {
        os::UnregisterDeviceDriver(name.c_str());
    }
    registered_.clear();
    slots_.clear();
    installed_ = false;
    config_ = SystemConfig{};
    return true;
}

// Joins model threads still running at process exit; Ring wakes a thread waiting on the doorbell
// so it sees the stop flag without waiting out its idle period.
void DriverCore::StopAll() {
    std::lock_guard<std::mutex> lock(lock_);
    for (auto& slot : slots_) {
        if (slot && slot->thread.joinable()) {
            slot->stop->store(true);
            slot->model->Ring();
            slot->thread.join();
        }
    }
}

// A card index outside the configured list gives null; the slot is created only once attaching the
// named block succeeded, so a failed attach can be retried later.
CardSlot* DriverCore::Attached(int card) {
    // lock_ held by the caller
    if (card < 0 || static_cast<size_t>(card) >= slots_.size()) {
        return nullptr;
    }
    auto& slot = slots_[static_cast<size_t>(card)];
    if (!slot) {
        auto attachment = detail::AttachNamed(config_, card);
        if (!attachment) {
            return nullptr;
        }
        slot = std::make_unique<CardSlot>();
        slot->attachment = std::move(attachment);
        slot->model = std::make_unique<CardModel>(*slot->attachment);
    }
    return slot.get();
}

// The returned context is a heap Handle owned by the caller until Close; the first open of a card
// starts its model thread with a new stop flag.
os::DWORD DriverCore::Open(int card, void** context) {
    std::lock_guard<std::mutex> lock(lock_);
    CardSlot* slot = Attached(card);
    if (slot == nullptr) {
        return os::ERROR_GEN_FAILURE;
    }
    if (slot->handles++ == 0) {
        slot->stop = std::make_shared<std::atomic<bool>>(false);
        slot->thread = std::thread(&DriverCore::RunModel, this, slot, slot->stop);
    }
    *context = new Handle{card};
    return os::ERROR_SUCCESS;
}

// Registrations and windows of this handle go first, then the count drops; only the last close
// stops the thread, and the handle itself is freed after lock_ is released.
void DriverCore::Close(void* context) {
    auto* handle = static_cast<Handle*>(context);
    {
        std::lock_guard<std::mutex> lock(lock_);
        CardSlot* slot = slots_[static_cast<size_t>(handle->card)].get();
        {
            // What was registered through this handle ends with it.
            std::lock_guard<std::mutex> notify(slot->notifyLock);
            std::erase_if(slot->registrations,
                          [&](const Registration& r) { return r.owner == handle; });
        }
        // So do the windows mapped through it: later accesses fault as they
        // would on an address never mapped.
        detail::CloseWindows(handle);
        if (--slot->handles == 0) {
            // The model thread never takes lock_, so it can be joined under it;
            // holding it keeps the slot alive until the thread is gone.
            slot->stop->store(true);
            slot->model->Ring();
            slot->thread.join();
        }
    }
    delete handle;
}

// The model thread of one card in this process.
void DriverCore::RunModel(CardSlot* slot, std::shared_ptr<std::atomic<bool>> stop) {
    CardModel& model = *slot->model;
    constexpr std::uint64_t kIdleNs = 50'000'000; // a look now and then, whatever happens
    while (!stop->load()) {
        // The doorbell value is read before this pass's work and given to WaitDoorbell below, so
        // the wait is measured against the state seen before Advance.
        std::uint32_t seen = model.Doorbell();
        std::uint64_t next = model.Advance();
        if (MoveDueTransfers(*slot)) {
            // After copying transfers it loops again at once, since finishing them may have made
            // more work due.
            continue;
        }
        std::uint64_t wait = kIdleNs;
        // Under a manual clock time moves only by StepNs, so the next due time gives no sleep
        // length and the idle period is used. Otherwise, due in 3 ms gives a 3 ms wait, due in 200
        // ms gives 50 ms, and already due gives 0, looping without sleeping.
        if (next != kNever && !model.ManualClock()) {
            std::uint64_t now = model.NowNs();
            wait = next <= now ? 0 : std::min(kIdleNs, next - now);
        }
        if (wait > 0) {
            model.WaitDoorbell(seen, wait);
        }
    }
}

// Called both from the model thread and from a transfer request; each claim is copied and its
// channel finished, then notifications are delivered even when nothing was claimed, so interrupts
// raised some other way still reach the registrations.
bool DriverCore::MoveDueTransfers(CardSlot& slot) {
    CardModel& model = *slot.model;
    auto claims = model.ClaimDueTransfers();
    for (const auto& claim : claims) {
        model.CopyClaim(claim);
        model.FinishTransfer(claim.channel);
    }
    Deliver(slot);
    return !claims.empty();
}

// Only sources 2 to 7 can notify; bits 0 and 1 never do. A registration with flags 0x0C whose
// counts[3] moved from 4 to 5 gets its event set once and records 5, and several changed sources
// still set the event only once.
void DriverCore::Deliver(CardSlot& slot) {
    std::uint64_t counts[8];
    std::lock_guard<std::mutex> lock(slot.notifyLock);
    slot.model->InterruptCounts(counts);
    for (auto& r : slot.registrations) {
        bool fire = false;
        for (int b = 2; b < 8; ++b) {
            if ((r.flags & (1u << b)) != 0 && counts[b] != r.seen[b]) {
                r.seen[b] = counts[b];
                fire = true;
            }
        }
        if (fire) {
            os::SetEvent(r.event);
        }
    }
}

os::DWORD DriverCore::Control(void* context, os::DWORD code, void* in, os::DWORD inSize, void* out,
                              os::DWORD outSize, os::DWORD* returned) {
    // The whole block must fit both ways; anything shorter is refused before the handle is
    // touched.
    if (in == nullptr || out == nullptr || inSize < drv::kBlockSize || outSize < drv::kBlockSize) {
        return os::ERROR_INVALID_PARAMETER;
    }
    auto* handle = static_cast<Handle*>(context);
    std::uint8_t block[drv::kBlockSize];
    // Served on a local copy and written out whole, so the caller's buffers are read once and
    // written once.
    std::memcpy(block, in, drv::kBlockSize);
    CardSlot* slot = nullptr;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Taken under lock_ and then used without it; the open handle keeps handles above zero, so
        // Install and Remove cannot drop the slot meanwhile.
        slot = slots_[static_cast<size_t>(handle->card)].get();
    }
    bool known = Serve(*slot, block, code, *handle);
    std::memcpy(out, block, drv::kBlockSize);
    *returned = drv::kBlockSize;
    // The returned size is the block size even for an unknown code.
    return known ? os::ERROR_SUCCESS : os::ERROR_INVALID_FUNCTION;
}

// Fields of 0xFF or 0xFFFF match anything, and value 0 picks which match to return. On success the
// key is filled with the card's full identity; otherwise value 0 gets the number of matches, so
// with two matching cards asking for index 5 reports no device and 2.
void DriverCore::Find(std::uint8_t* block) {
    const std::uint8_t* key = Key(block);
    std::uint64_t wanted = Get<std::uint64_t>(block, drv::kOffValue0);
    std::uint8_t bus = key[drv::kKeyBus];
    std::uint8_t slot = key[drv::kKeySlot];
    std::uint8_t function = key[drv::kKeyFunction];
    std::uint16_t vendor = Get<std::uint16_t>(key, drv::kKeyVendor);
    std::uint16_t device = Get<std::uint16_t>(key, drv::kKeyDevice);
    std::uint16_t subVendor = Get<std::uint16_t>(key, drv::kKeySubVendor);
    std::uint16_t subDevice = Get<std::uint16_t>(key, drv::kKeySubDevice);
    std::uint8_t revision = key[drv::kKeyRevision];

    std::vector<CardConfig> cards;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // A copy taken under lock_ so matching runs without it.
        cards = config_.cards;
    }
    std::uint64_t matches = 0;
    for (size_t k = 0; k < cards.size(); ++k) {
        const CardConfig& c = cards[k];
        int n = static_cast<int>(k);
        // Each card answers only at slot 0, function 0, and its subsystem ids are compared with
        // its vendor and device ids, as no separate ones are configured.
        bool match = (bus == 0xFF || bus == regs::CardBus(n)) && (slot == 0xFF || slot == 0) &&
                     (function == 0xFF || function == 0) &&
                     (vendor == 0xFFFF || vendor == c.vendorId) &&
                     (device == 0xFFFF || device == c.deviceId) &&
                     (subVendor == 0xFFFF || subVendor == c.vendorId) &&
                     (subDevice == 0xFFFF || subDevice == c.deviceId) &&
                     (revision == 0xFF || revision == regs::kCardRevision);
        if (!match) {
            continue;
        }
        if (matches++ == wanted) {
            std::uint8_t* k8 = Key(block);
            k8[drv::kKeyBus] = regs::CardBus(n);
            k8[drv::kKeySlot] = 0;
            k8[drv::kKeyFunction] = 0;
            Put<std::uint16_t>(k8, drv::kKeyVendor, c.vendorId);
            Put<std::uint16_t>(k8, drv::kKeyDevice, c.deviceId);
            Put<std::uint16_t>(k8, drv::kKeySubVendor, c.vendorId);
            Put<std::uint16_t>(k8, drv::kKeySubDevice, c.deviceId);
            k8[drv::kKeyRevision] = regs::kCardRevision;
            Put<std::uint16_t>(k8, drv::kKeyChipType, regs::kBridgeChipType);
            k8[drv::kKeyChipRevision] = regs::kBridgeChipRevision;
            k8[drv::kKeyDeviceNumber] = static_cast<std::uint8_t>(n);
            Put<std::uint32_t>(block, drv::kOffStatus, drv::kSuccess);
            return;
        }
    }
    Put<std::uint64_t>(block, drv::kOffValue0, matches);
    Put<std::uint32_t>(block, drv::kOffStatus, drv::kNoDevice);
}

void DriverCore::ConfigAt(CardSlot& slot, std::uint8_t* block, bool write) {
    const std::uint8_t* key = Key(block);
    std::uint8_t bus = key[drv::kKeyBus];
    std::uint8_t dev = key[drv::kKeySlot];
    std::uint8_t function = key[drv::kKeyFunction];
    auto offset = static_cast<std::uint32_t>(Get<std::uint64_t>(block, drv::kOffValue0));
    auto value = static_cast<std::uint32_t>(Get<std::uint64_t>(block, drv::kOffValue1));
    auto width = static_cast<std::uint32_t>(Get<std::uint64_t>(block, drv::kOffValue2));
    // A width of 0 stands for a full dword.
    if (width == 0) {
        width = 4;
    }
    std::uint32_t status = drv::kSuccess;
    std::uint32_t result = 0xFFFFFFFF; // no device answers with all ones
    CardModel* target = nullptr;
    ConfigTarget which = ConfigTarget::kCard;
    std::uint32_t hostBridge = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        hostBridge = config_.hostBridgeId;
        // The dev and function tests in the loop condition mean a nonzero slot or function finds
        // no card at all.
        for (size_t k = 0; k < config_.cards.size() && dev == 0 && function == 0; ++k) {
            int n = static_cast<int>(k);
            if (bus == regs::CardBus(n) || bus == regs::PcieBridgeBus(n)) {
                // A configuration access can attach a card that has no open handle yet.
                CardSlot* s = Attached(n);
                target = s != nullptr ? s->model.get() : nullptr;
                which = bus == regs::CardBus(n) ? ConfigTarget::kCard : ConfigTarget::kPcieBridge;
                break;
            }
        }
    }
    // Reads must be dword aligned and ignore the width; writes take widths 1, 2 or 4 at an offset
    // aligned to that width.
    bool aligned =
        write ? ((width == 1 || width == 2 || width == 4) && offset % width == 0) : offset % 4 == 0;
    if (!aligned) {
        status = drv::kInvalidAccess;
    } else if (offset >= 0x1000) {
        status = drv::kInvalidAddress;
    } else if (target != nullptr) {
        status = write ? target->ConfigWrite(which, offset, value, width)
                       : target->ConfigRead(which, offset, result);
    } else if (bus == 0 && dev == 0 && function == 0 && !write) {
        // The host bridge: identification and class, nothing else.
        switch (offset) {
        case regs::kCfgVendorId:
            result = hostBridge;
            break;
        case regs::kCfgRevision:
            result = 0x06000000;
            break;
        default:
            result = 0;
            break;
        }
        // Host bridge reads are recorded by the model of the card the request arrived through.
        slot.model->NoteHostConfigRead(offset, result, status);
    }
    if (!write) {
        Put<std::uint64_t>(block, drv::kOffValue1, result);
    }
    Put<std::uint32_t>(block, drv::kOffStatus, status);
}

// An injected request fault answers failure before the code is looked at and counts as known. Find
// and the configuration accesses write their own status and return early; every other case falls
// through to the status written at the end.
bool DriverCore::Serve(CardSlot& slot, std::uint8_t* block, os::DWORD code, const Handle& handle) {
    CardModel& m = *slot.model;
    auto value0 = Get<std::uint64_t>(block, drv::kOffValue0);
    auto value1 = Get<std::uint64_t>(block, drv::kOffValue1);
    auto value2 = Get<std::uint64_t>(block, drv::kOffValue2);
    std::uint8_t* params = block + drv::kOffParams;
    auto v0 = static_cast<std::uint32_t>(value0);
    std::uint32_t status = drv::kSuccess;

    if (m.RequestFails(code)) {
        Put<std::uint32_t>(block, drv::kOffStatus, drv::kFailed);
        return true;
    }
    switch (code) {
    case drv::kDriverVersion:
        Put<std::uint64_t>(block, drv::kOffValue0, m.DriverVersion());
        break;
    case drv::kDeviceReset:
        status = m.Reset();
        break;
    case drv::kDeviceFind:
        Find(block);
        return true;
    case drv::kBarMap: {
        std::byte* address = nullptr;
        bool window = false;
        // BAR indexes 0 to 5 only; when the model answers with a window, a window is opened in
        // this process, sized for BAR 3 on the FPGA BAR and for BAR 2 otherwise, and tied to the
        // handle so Close revokes it.
        status = value0 > 5 ? drv::kInvalidBar : m.MapBar(v0, address, window);
        if (status == drv::kSuccess && window) {
            address = detail::OpenWindow(
                m, v0, v0 == regs::kBarFpga ? regs::kBar3Size : regs::kBar2Size, &handle);
            status = address != nullptr ? drv::kSuccess : drv::kFailed;
        }
        Put<std::uint64_t>(block, drv::kOffValue1, reinterpret_cast<std::uintptr_t>(address));
        break;
    }
    case drv::kBarUnmap: {
        const auto* address =
            reinterpret_cast<const std::byte*>(static_cast<std::uintptr_t>(value1));
        if (value0 > 5) {
            status = drv::kInvalidBar;
        } else if (!detail::CloseWindow(address, v0)) {
            status = m.UnmapBar(v0, address);
        }
        break;
    }
    case drv::kConfigReadAt:
        ConfigAt(slot, block, false);
        return true;
    case drv::kConfigWriteAt:
        ConfigAt(slot, block, true);
        return true;
    case drv::kRegisterRead: {
        std::uint32_t v = 0;
        status = m.RegisterRead(v0, v);
        Put<std::uint64_t>(block, drv::kOffValue1, v);
        break;
    }
    case drv::kRegisterWrite:
        status = m.RegisterWrite(v0, static_cast<std::uint32_t>(value1));
        break;
    case drv::kBarSpaceRead:
    case drv::kBarSpaceWrite: {
        auto host = Get<std::uint64_t>(params, drv::kXferHost);
        auto offset = Get<std::uint32_t>(params, drv::kXferCard);
        auto bytes = Get<std::uint32_t>(params, drv::kXferBytes);
        // The host address is a pointer in this process, used directly as the copy buffer.
        void* buffer = reinterpret_cast<void*>(static_cast<std::uintptr_t>(host));
        auto width = static_cast<std::uint32_t>(value1);
        auto mode = static_cast<std::uint32_t>(value2);
        if (value0 > 5) {
            status = drv::kInvalidBar;
        } else if (code == drv::kBarSpaceRead) {
            status = m.BarRead(v0, offset, width, mode, buffer, bytes);
        } else {
            status = m.BarWrite(v0, offset, width, mode, buffer, bytes);
        }
        break;
    }
    case drv::kDeviceQuery:
        // Always reports 1.
        Put<std::uint64_t>(block, drv::kOffValue0, 1);
        break;
    case drv::kPciRegisterRead: {
        std::uint32_t v = 0xFFFFFFFF;
        status = m.ConfigRead(ConfigTarget::kCard, v0, v);
        Put<std::uint64_t>(block, drv::kOffValue1, v);
        break;
    }
    case drv::kPciRegisterWrite:
        status = m.ConfigWrite(ConfigTarget::kCard, v0, static_cast<std::uint32_t>(value1), 4);
        break;
    case drv::kInterruptEnable:
        status = m.InterruptEnable(Get<std::uint32_t>(params, drv::kIrqFlagsOffset));
        break;
    case drv::kInterruptDisable:
        status = m.InterruptDisable(Get<std::uint32_t>(params, drv::kIrqFlagsOffset));
        break;
    case drv::kNotificationRegister: {
        if (value0 == 0) {
            status = drv::kNullParameter;
            break;
        }
        // The record is the caller's memory in this process; the event is
        // taken from it now, so a record changed later cannot redirect us.
        auto* record = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(value0));
        Registration r{};
        r.owner = &handle;
        r.record = value0;
        r.event = reinterpret_cast<os::HANDLE>(
            static_cast<std::uintptr_t>(Get<std::uint64_t>(record, drv::kNotifyEvent)));
        r.flags = Get<std::uint32_t>(params, drv::kIrqFlagsOffset);
        std::lock_guard<std::mutex> lock(slot.notifyLock);
        // Counts are read under notifyLock as the baseline, so only interrupts after registration
        // can fire the event.
        m.InterruptCounts(r.seen);
        slot.registrations.push_back(r);
        break;
    }
    case drv::kNotificationCancel: {
        std::lock_guard<std::mutex> lock(slot.notifyLock);
        // Cancelling goes by record address through any handle on the card, and removes only the
        // first matching registration.
        auto it = std::find_if(slot.registrations.begin(), slot.registrations.end(),
                               [&](const Registration& r) { return r.record == value0; });
        if (it == slot.registrations.end()) {
            status = drv::kNotRegistered;
        } else {
            slot.registrations.erase(it);
        }
        break;
    }
    case drv::kDmaChannelOpen:
        status = m.DmaOpen(v0);
        break;
    case drv::kDmaSetProperties: {
        std::uint8_t properties[12];
        std::memcpy(properties, params, sizeof(properties));
        status = m.DmaSetProperties(v0, properties);
        break;
    }
    case drv::kDmaControl:
        status = m.DmaControl(v0, static_cast<std::uint32_t>(value1));
        break;
    case drv::kDmaStatus:
        status = m.DmaStatus(v0);
        break;
    case drv::kDmaTransfer:
        status = m.DmaTransfer(v0, Get<std::uint64_t>(params, drv::kXferHost),
                               Get<std::uint32_t>(params, drv::kXferCard),
                               Get<std::uint32_t>(params, drv::kXferBytes),
                               Get<std::uint32_t>(params, drv::kXferDirection));
        if (status == drv::kSuccess) {
            // A board's DMA engine moves the data beside the CPU, however busy the host is;
            // left to the model thread, a transfer due now would wait for that thread to be
            // scheduled, and on a loaded host the caller's time-out could pass first.
            // The model thread, woken by the request, may have claimed it first: its copy
            // is then under way, and the request waits for it and delivers the interrupt
            // itself, so a model thread that waits for a core cannot hold the caller past
            // its time-out either.
            // The model thread rings the doorbell when its copy ends: the request sleeps on it
            // rather than spinning for the whole copy (a picture takes milliseconds under the
            // thread checker). The bound only makes the look again certain.
            MoveDueTransfers(slot);
            constexpr std::uint64_t kCopyLookNs = 1'000'000;
            // Re-checks at least every millisecond until the channel's copy is no longer running
            // in this process.
            for (;;) {
                const std::uint32_t seen = m.Doorbell();
                if (!m.DmaCopyingHere(v0)) {
                    break;
                }
                m.WaitDoorbell(seen, kCopyLookNs);
            }
            // Delivers here, after a copy finished either in this request or on the model thread.
            Deliver(slot);
        }
        break;
    case drv::kDmaChannelClose:
        status = m.DmaClose(v0);
        break;
    default:
        // An unknown code still returns the block, with a failed status and
        // ERROR_INVALID_FUNCTION.
        Put<std::uint32_t>(block, drv::kOffStatus, drv::kFailed);
        return false;
    }
    Put<std::uint32_t>(block, drv::kOffStatus, status);
    return true;
}

} // namespace

bool InstallDriver(const SystemConfig& config) {
    return DriverCore::Instance().Install(config);
}

// Reads the configuration from the environment through LoadConfig.
bool InstallDriver() {
    return InstallDriver(LoadConfig());
}

bool RemoveDriver() {
    return DriverCore::Instance().Remove();
}

SystemConfig InstalledConfig() {
    return DriverCore::Instance().Config();
}

std::string DeviceFileName(int card) {
    // Card 3 gets the driver name and interface suffix followed by "-3", matching the names
    // Install registers.
    return std::string(drv::kDriverName) + drv::kInterfaceSuffix + "-" + std::to_string(card);
}

} // namespace cardsim
