/*
 * Implements the scriptable fake driver's request handling, a scope guard that registers a fake
 * under a device name, and a helper that builds device keys. IoControl accepts only one in-place
 * request block and records a copy of it under the lock before changing anything. It then sets the
 * status from the per-code status map, with PciStatusSuccess as the default. After that it either
 * hands the block to a scripted answer or fills it by the built-in rule for that code. Tests set
 * the fake's public fields before the code under test sends requests, and read the record
 * afterwards.
 */
#include "FakeDriver.h"

#include "os/errors.h"

#include <cstring>

namespace pcitest {

namespace {

// A field of want equal to all ones (0xFF for byte fields, 0xFFFF for word fields) matches
// anything; every other field must equal have's. The driver index and device number are never
// compared.
bool Matches(const stPciDeviceKey& want, const stPciDeviceKey& have) {
    return (want.ucBus == 0xFF || want.ucBus == have.ucBus) &&
           (want.ucSlot == 0xFF || want.ucSlot == have.ucSlot) &&
           (want.ucFunction == 0xFF || want.ucFunction == have.ucFunction) &&
           (want.usVendorId == 0xFFFF || want.usVendorId == have.usVendorId) &&
           (want.usDeviceId == 0xFFFF || want.usDeviceId == have.usDeviceId) &&
           (want.usSubVendorId == 0xFFFF || want.usSubVendorId == have.usSubVendorId) &&
           (want.usSubDeviceId == 0xFFFF || want.usSubDeviceId == have.usSubDeviceId) &&
           (want.ucRevision == 0xFF || want.ucRevision == have.ucRevision);
}

} // namespace

os::DWORD FakeDriver::IoControl(void*, os::DWORD code, void* in, os::DWORD inSize, void* out,
                                os::DWORD outSize, os::DWORD* returned) {
    // Rejected calls return before anything is recorded, so they never appear in Requests().
    if (inSize != sizeof(stPciRequest) || outSize != sizeof(stPciRequest) || in != out) {
        return os::ERROR_INVALID_PARAMETER;
    }
    auto* block = static_cast<stPciRequest*>(in);
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The copy is taken before any field is changed, so tests see the block exactly as the
        // caller sent it.
        received_.push_back(Received{code, *block});
    }
    *returned = sizeof(stPciRequest);
    block->uiStatus = PciStatusSuccess;
    // A scripted status is set before a scripted answer runs, and that answer may still overwrite
    // it.
    if (auto it = status.find(code); it != status.end()) {
        block->uiStatus = it->second;
    }
    // A scripted answer replaces all built-in behaviour for its code, including the find below.
    if (auto it = answer.find(code); it != answer.end()) {
        it->second(*block);
        return os::ERROR_SUCCESS;
    }
    switch (code) {
    case PCI_IOCTL_DRIVER_VERSION:
        block->ullValue0 = version;
        break;
    case PCI_IOCTL_DEVICE_FIND: {
        std::uint64_t matches = 0;
        for (const auto& d : devices) {
            if (!Matches(block->key, d)) {
                continue;
            }
            // ullValue0 is the zero-based index of the wanted match; with three matching devices,
            // index 1 returns the second one. The caller's driver index survives the copy of the
            // found key.
            if (matches++ == block->ullValue0) {
                std::uint8_t driverIndex = block->key.ucDriverIndex;
                block->key = d;
                block->key.ucDriverIndex = driverIndex;
                // Success is forced here even if the status map scripted another status for the
                // find code.
                block->uiStatus = PciStatusSuccess;
                return os::ERROR_SUCCESS;
            }
        }
        // Asking for an index at or past the number of matches reports that number and
        // PciStatusInvalidDevice.
        block->ullValue0 = matches;
        block->uiStatus = PciStatusInvalidDevice;
        break;
    }
    case PCI_IOCTL_DEVICE_FIND_STOCK:
        // When stockValue1 is zero, ullValue1 stays as the caller sent it.
        if (stockValue1 != 0) {
            block->ullValue1 = stockValue1;
        }
        break;
    case PCI_IOCTL_BAR_MAP:
        // Only BAR indices 0 to 5 answer; a higher index leaves ullValue1 untouched.
        if (block->ullValue0 < 6) {
            block->ullValue1 = barAddress[block->ullValue0];
        }
        break;
    case PCI_IOCTL_DEVICE_QUERY:
        block->ullValue0 = 1;
        break;
    default:
        break;
    }
    return os::ERROR_SUCCESS;
}

ScopedFake::ScopedFake(const std::string& deviceName)
    : name_(deviceName), driver_(std::make_shared<FakeDriver>()) {
    os::RegisterDeviceDriver(name_.c_str(), driver_);
}

ScopedFake::~ScopedFake() {
    os::UnregisterDeviceDriver(name_.c_str());
}

stPciDeviceKey DeviceKey(std::uint16_t vendor, std::uint16_t device, std::uint8_t bus,
                         std::uint8_t deviceNumber) {
    stPciDeviceKey key;
    // Zeroing first leaves slot, function and the other unset fields at 0, which Matches treats as
    // exact values, not as wildcards.
    std::memset(&key, 0, sizeof(key));
    key.ucBus = bus;
    key.usVendorId = vendor;
    key.usDeviceId = device;
    // The subsystem ids repeat the vendor and device ids, and the revision is 1.
    key.usSubVendorId = vendor;
    key.usSubDeviceId = device;
    key.ucRevision = 1;
    key.ucDeviceNumber = deviceNumber;
    return key;
}

} // namespace pcitest
