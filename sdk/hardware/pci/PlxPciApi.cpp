/*
 * Wraps the card driver's request interface as plain functions. Each operation checks its
 * pointers, requires an open device object, zero-fills one request block, adds the device key and
 * parameters where needed, and sends the block through `Request`, `Send` and
 * `os::DeviceIoControl`. The status comes back in the same block. A device object carries all the
 * per-device state: its tag, its key, the driver handle, and the address and use count of each
 * mapped BAR. The call order is: find, then open, then map, read or write, or run DMA, then close.
 * Notification records must be registered before they are waited on or cancelled.
 */
#include "hardware/pci/PlxPciApi.h"

#include "os/device.h"
#include "os/errors.h"
#include "os/sync.h"

#include <cstdio>
#include <cstring>

// Searched from row 0 until the "0" entry. A row's index is stored in a found key's
// `ucDriverIndex` and later reopened through `OpenDriverByType`, so reordering rows changes which
// file existing keys open.
const char* const g_szPciDriverNames[kPciDriverRows + 1] = {
    "VX3K",     "VX4KCAST", "VX4KDX",  "RM300",   "VX3KPRO", "RM600",  "VX7KDX", "VX7KCAST",
    "VX7KCG",   "VX7KASI",  "VX7400",  "VX7700",  "VX7730",  "VX7900", "VX7930", "VX7333",
    "VX3200CG", "Plx9030",  "Plx9054", "Plx8311", "PlxDma",  "PlxSvc", "0",
};

namespace {

// Also appears in the table, so it could be reached by row as well; this name is used only by the
// stock-driver paths.
constexpr const char* kStockDriverName = "Plx8311";

// A zero-filled object fails this test, because its tag is 0 rather than `kPciTagValid`.
bool IsOpen(const stPciDevice* device) {
    return device->uiTag == kPciTagValid;
}

// A zero-filled block, with the device's key copied in when asked.
void NewBlock(stPciRequest* block, const stPciDevice* device) {
    std::memset(block, 0, sizeof(*block));
    if (device != nullptr) {
        block->key = device->key;
    }
}

// The block serves as both the input and the output buffer, so fields the driver does not write
// keep the values the caller filled in. Neither the byte count nor the call's own result is
// checked.
std::uint32_t Send(os::HANDLE handle, std::uint32_t code, stPciRequest* block) {
    os::DWORD returned = 0;
    os::DeviceIoControl(handle, code, block, sizeof(*block), block, sizeof(*block), &returned,
                        nullptr);
    return block->uiStatus;
}

// Read and write access with shared read and write, opening only a device file that already
// exists.
os::HANDLE OpenPath(const char* path) {
    return os::CreateFileA(path, os::GENERIC_READ | os::GENERIC_WRITE,
                           os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, nullptr, os::OPEN_EXISTING,
                           os::FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Fails without touching `*handle` when the path does not fit in `MAX_PATH` or when the open
// yields either the invalid value or null.
bool OpenByName(const char* name, unsigned deviceNumber, os::HANDLE* handle) {
    char path[os::MAX_PATH];
    if (!BuildDriverPath(name, deviceNumber, path, sizeof(path))) {
        return false;
    }
    os::HANDLE h = OpenPath(path);
    if (h == os::INVALID_HANDLE_VALUE || h == nullptr) {
        return false;
    }
    *handle = h;
    return true;
}

// Passes a caller pointer to the driver as a 64-bit integer field.
std::uint64_t Address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// Whether a request carries the device's key.
enum class Key { None, Device };

// What a request to an open device got back: the driver's status and its block. `sent` is
// false when the device was missing or not open (then nothing went to the driver and the
// status says which).
struct Answer {
    std::uint32_t status = PciStatusSuccess;
    bool sent = false;
    stPciRequest block;
};

// The prologue every device operation shares: the device must be given and open; a zero
// block (with the device's key when asked), filled by `fill`, goes to the driver.
template <typename Fill>
Answer Request(stPciDevice* device, std::uint32_t code, Key key, Fill fill) {
    Answer answer;
    if (device == nullptr) {
        answer.status = PciStatusNullParam;
        return answer;
    }
    if (!IsOpen(device)) {
        answer.status = PciStatusInvalidDevice;
        return answer;
    }
    // Only some requests carry the device key: version, BAR space, interrupt, notification and DMA
    // requests send an all-zero key.
    NewBlock(&answer.block, key == Key::Device ? device : nullptr);
    fill(answer.block);
    // `sent` becomes true even when the driver reports an error. Callers that need driver success
    // must test `status` itself.
    answer.status = PlxPci_DeviceIoControl(device, code, &answer.block);
    answer.sent = true;
    return answer;
}

void NoFill(stPciRequest&) {}

} // namespace

// Example: name "Plx9054" with device 2 gives "\\.\Plx9054_v631-2". A name containing "PlxSvc"
// gives "\\.\PlxSvc_v631" with no suffix.
bool BuildDriverPath(const char* driverName, unsigned deviceNumber, char* path, std::size_t size) {
    if (driverName == nullptr || path == nullptr || size == 0) {
        return false;
    }
    // Each snprintf result is checked against the room left, so a truncated path returns false
    // instead of naming the wrong file.
    int n = std::snprintf(path, size, "%s%s", "\\\\.\\", driverName);
    if (n < 0 || static_cast<std::size_t>(n) >= size) {
        return false;
    }
    std::size_t used = static_cast<std::size_t>(n);
    // The three `uint8_t` constants are promoted to int and printed with no separators, so 6, 3
    // and 1 become "631".
    n = std::snprintf(path + used, size - used, "_v%d%d%d", kPciDriverMajor, kPciDriverMinor,
                      kPciDriverRevision);
    if (n < 0 || static_cast<std::size_t>(n) >= size - used) {
        return false;
    }
    used += static_cast<std::size_t>(n);
    // The search runs over the whole path built so far, not just the driver name.
    if (std::strstr(path, "PlxSvc") == nullptr) {
        n = std::snprintf(path + used, size - used, "-%u", deviceNumber);
        if (n < 0 || static_cast<std::size_t>(n) >= size - used) {
            return false;
        }
    }
    return true;
}

bool OpenDriverByType(int driverIndex, unsigned deviceNumber, os::HANDLE* handle) {
    // Rejects indexes outside the 22 named rows, so the "0" sentinel row can never be opened.
    if (handle == nullptr || driverIndex < 0 || driverIndex >= kPciDriverRows) {
        return false;
    }
    return OpenByName(g_szPciDriverNames[driverIndex], deviceNumber, handle);
}

bool OpenStockDriver(unsigned deviceNumber, os::HANDLE* handle) {
    if (handle == nullptr) {
        return false;
    }
    return OpenByName(kStockDriverName, deviceNumber, handle);
}

std::uint32_t PlxPci_DeviceIoControl(stPciDevice* device, std::uint32_t code, stPciRequest* block) {
    return Send(device->hDriver, code, block);
}

// ---- devices ----

std::uint32_t PlxPci_DeviceFind(stPciDeviceKey* key, std::uint16_t n) {
    if (key == nullptr) {
        return PciStatusNullParam;
    }
    // If the first row is the sentinel, the table is empty and no driver is tried.
    if (std::strcmp(g_szPciDriverNames[0], "0") == 0) {
        return PciStatusNoDriver;
    }
    // Makes `n` global across drivers. Example: with n = 3, if the first driver fails and reports
    // 2 in `ullValue0`, `seen` becomes 2 and the next driver is asked for its match 1.
    std::uint8_t seen = 0; // matches served by the drivers already asked
    bool anyDriver = false;
    for (int i = 0; std::strcmp(g_szPciDriverNames[i], "0") != 0; ++i) {
        os::HANDLE handle = nullptr;
        // Each driver is opened with device number 0 just for this one request, and its handle is
        // closed right after.
        if (!OpenDriverByType(i, 0, &handle)) {
            continue;
        }
        anyDriver = true;
        stPciRequest block;
        NewBlock(&block, nullptr);
        block.key = *key;
        block.ullValue0 = static_cast<std::uint64_t>(n - seen);
        std::uint32_t status = Send(handle, PCI_IOCTL_DEVICE_FIND, &block);
        os::CloseHandle(handle);
        if (status == PciStatusSuccess) {
            *key = block.key;
            key->ucDriverIndex = static_cast<std::uint8_t>(i);
            key->ucAccessMode = 0;
            key->uiTag = kPciTagValid;
            return PciStatusSuccess;
        }
        // On failure, the driver's `ullValue0` is taken as the number of matches it holds. It is
        // added to `seen` in 8 bits.
        seen = static_cast<std::uint8_t>(seen + static_cast<std::uint8_t>(block.ullValue0));
    }
    // Drivers that fail to open are skipped, so `PciStatusNoDriver` means none of the rows opened.
    return anyDriver ? PciStatusInvalidDevice : PciStatusNoDriver;
}

std::uint32_t PlxPci_DeviceFindStock(stPciDeviceKey* key, std::uint8_t deviceNumber,
                                     std::uint16_t* deviceId) {
    if (key == nullptr || deviceId == nullptr) {
        return PciStatusNullParam;
    }
    os::HANDLE handle = nullptr;
    if (!OpenStockDriver(deviceNumber, &handle)) {
        return PciStatusNoDriver;
    }
    stPciRequest block;
    NewBlock(&block, nullptr);
    block.key = *key;
    block.ullValue0 = 0;
    // Preset so that a value the driver leaves untouched reads as all ones. The id is bits 16 to
    // 31 of the low 32 bits: 0x12345678 gives 0x1234.
    block.ullValue1 = 0xFFFFFFFF;
    Send(handle, PCI_IOCTL_DEVICE_FIND_STOCK, &block);
    *deviceId = static_cast<std::uint16_t>(static_cast<std::uint32_t>(block.ullValue1) >> 16);
    os::CloseHandle(handle);
    // The key is tagged valid and success is returned whatever status the driver wrote; only the
    // file open can fail.
    key->uiTag = kPciTagValid;
    return PciStatusSuccess;
}

std::uint32_t PlxPci_DeviceOpen(stPciDeviceKey* key, stPciDevice* device) {
    if (key == nullptr || device == nullptr) {
        return PciStatusNullParam;
    }
    // An object that is still open is refused before the memset, so its handle and BAR mappings
    // are not overwritten.
    if (IsOpen(device)) {
        return PciStatusInvalidDevice;
    }
    std::memset(device, 0, sizeof(*device));
    device->uiTag = kPciTagInvalid;
    device->key = *key;
    // An untagged key, such as one with all fields 0xFF or a closed device's key, triggers a
    // search for match 0 before any file is opened.
    if (device->key.uiTag != kPciTagValid) {
        std::uint32_t status = PlxPci_DeviceFind(&device->key, 0);
        if (status != PciStatusSuccess) {
            return status;
        }
    }
    // Reopens the table row and device number recorded in the key, so a key from
    // `PlxPci_DeviceFind` reaches the same driver file.
    if (!OpenDriverByType(device->key.ucDriverIndex, device->key.ucDeviceNumber,
                          &device->hDriver)) {
        device->hDriver = nullptr;
        return PciStatusInvalidDevice;
    }
    // Must be tagged valid before the version query, because `Request` refuses objects that are
    // not open.
    device->uiTag = kPciTagValid;
    std::uint8_t major = 0, minor = 0, revision = 0;
    PlxPci_DriverVersion(device, &major, &minor, &revision);
    // The version arrives packed in `ullValue0`: 0x060301 unpacks to 6, 3 and 1. If the driver
    // does not answer, all three stay 0, which also fails this check and closes the handle.
    if (major != kPciDriverMajor || minor != kPciDriverMinor || revision != kPciDriverRevision) {
        os::CloseHandle(device->hDriver);
        device->hDriver = nullptr;
        device->uiTag = kPciTagInvalid;
        return PciStatusVersionMismatch;
    }
    return PciStatusSuccess;
}

std::uint32_t PlxPci_DeviceOpenDirect(std::uint8_t deviceNumber, stPciDeviceKey* key,
                                      stPciDevice* device) {
    if (key == nullptr || device == nullptr) {
        return PciStatusNullParam;
    }
    if (IsOpen(device)) {
        return PciStatusInvalidDevice;
    }
    std::memset(device, 0, sizeof(*device));
    device->uiTag = kPciTagInvalid;
    device->key = *key;
    // The key is copied without a search or tag check, and it is not used to choose the file.
    device->key.ucAccessMode = 0;
    if (!OpenStockDriver(deviceNumber, &device->hDriver)) {
        device->hDriver = nullptr;
        return PciStatusNoDriver;
    }
    // Open with no version request, unlike `PlxPci_DeviceOpen`.
    device->uiTag = kPciTagValid;
    return PciStatusSuccess;
}

std::uint32_t PlxPci_DeviceClose(stPciDevice* device) {
    if (device == nullptr) {
        return PciStatusNullParam;
    }
    if (!IsOpen(device)) {
        return PciStatusInvalidDevice;
    }
    os::CloseHandle(device->hDriver);
    device->hDriver = nullptr;
    device->uiTag = kPciTagInvalid;
    // The key's tag is cleared too, so reopening with this object's key searches again rather than
    // trusting stale driver data.
    device->key.uiTag = kPciTagInvalid;
    return PciStatusSuccess;
}

std::uint32_t PlxPci_DriverVersion(stPciDevice* device, std::uint8_t* major, std::uint8_t* minor,
                                   std::uint8_t* revision) {
    if (device == nullptr || major == nullptr || minor == nullptr || revision == nullptr) {
        return PciStatusNullParam;
    }
    *major = 0;
    *minor = 0;
    *revision = 0;
    const Answer a = Request(device, PCI_IOCTL_DRIVER_VERSION, Key::None, NoFill);
    // Outputs stay 0 when the request was never sent. Once it was, the driver's status is ignored
    // and the bytes of `ullValue0` are used.
    if (!a.sent) {
        return a.status;
    }
    *major = static_cast<std::uint8_t>(a.block.ullValue0 >> 16);
    *minor = static_cast<std::uint8_t>(a.block.ullValue0 >> 8);
    *revision = static_cast<std::uint8_t>(a.block.ullValue0);
    return PciStatusSuccess;
}

std::uint32_t PlxPci_DeviceReset(stPciDevice* device) {
    return Request(device, PCI_IOCTL_DEVICE_RESET, Key::Device, NoFill).status;
}

std::uint32_t PlxPci_DeviceQuery(stPciDevice* device, std::uint32_t* status) {
    if (status == nullptr) {
        return 0;
    }
    const Answer a = Request(device, PCI_IOCTL_DEVICE_QUERY, Key::Device, NoFill);
    *status = a.status;
    // Only the low 32 bits of `ullValue0` count. An unsent request returns 0, with the reason in
    // `*status`.
    return a.sent ? static_cast<std::uint32_t>(a.block.ullValue0) : 0;
}

// ---- BARs ----

std::uint32_t PlxPci_PciBarMap(stPciDevice* device, std::uint8_t bar, void** address) {
    if (device == nullptr || address == nullptr) {
        return PciStatusNullParam;
    }
    *address = nullptr;
    if (!IsOpen(device)) {
        return PciStatusInvalidDevice;
    }
    if (bar > 5) {
        return PciStatusInvalidBar;
    }
    // A nonzero cached address means this object already holds the mapping. Example: mapping BAR 0
    // twice sends one request and leaves the count at 2.
    if (device->aullBarAddress[bar] != 0) {
        ++device->aucBarUseCount[bar];
        *address =
            reinterpret_cast<void*>(static_cast<std::uintptr_t>(device->aullBarAddress[bar]));
        return PciStatusSuccess;
    }
    // The BAR index travels in `ullValue0`; the driver returns the user address in `ullValue1`.
    const Answer a = Request(device, PCI_IOCTL_BAR_MAP, Key::Device,
                             [&](stPciRequest& b) { b.ullValue0 = bar; });
    // On any failure the slot is cleared, so a later call sends the request again.
    if (a.status != PciStatusSuccess) {
        device->aullBarAddress[bar] = 0;
        device->aucBarUseCount[bar] = 0;
        return a.status;
    }
    device->aullBarAddress[bar] = a.block.ullValue1;
    device->aucBarUseCount[bar] = 1;
    *address = reinterpret_cast<void*>(static_cast<std::uintptr_t>(a.block.ullValue1));
    return PciStatusSuccess;
}

std::uint32_t PlxPci_PciBarUnmap(stPciDevice* device, void** address) {
    if (device == nullptr || address == nullptr) {
        return PciStatusNullParam;
    }
    if (!IsOpen(device)) {
        return PciStatusInvalidDevice;
    }
    if (*address == nullptr) {
        return PciStatusInvalidAddress;
    }
    // The BAR is found by comparing the caller's pointer with the cached addresses. An address
    // never returned by `PlxPci_PciBarMap` on this object is rejected.
    int bar = -1;
    for (int i = 0; i < 6; ++i) {
        if (device->aullBarAddress[i] == Address(*address)) {
            bar = i;
            break;
        }
    }
    if (bar < 0) {
        return PciStatusInvalidAddress;
    }
    // The guard keeps a count that is already 0 from wrapping to 255.
    if (device->aucBarUseCount[bar] > 0) {
        --device->aucBarUseCount[bar];
    }
    // Other users still hold the mapping. Only the caller's pointer is cleared and no request is
    // sent: with count 2, one unmap leaves 1.
    if (device->aucBarUseCount[bar] > 0) {
        *address = nullptr;
        return PciStatusSuccess;
    }
    const Answer a = Request(device, PCI_IOCTL_BAR_UNMAP, Key::Device, [&](stPciRequest& b) {
        b.ullValue0 = static_cast<std::uint64_t>(bar);
        b.ullValue1 = Address(*address);
    });
    // `*address` is left as it was, so the caller can retry the unmap. The driver's own status is
    // replaced by `PciStatusInvalidAddress`.
    if (a.status != PciStatusSuccess) {
        // The mapping stays known to the device object, with its one user.
        device->aucBarUseCount[bar] = 1;
        return PciStatusInvalidAddress;
    }
    // Clearing the cached address makes the next map of this BAR send a fresh request.
    device->aullBarAddress[bar] = 0;
    *address = nullptr;
    return PciStatusSuccess;
}

namespace {

// The driver moves data directly to or from the caller's buffer, whose address travels as an
// integer. The buffer must hold `bytes` bytes until the call returns.
std::uint32_t BarSpace(stPciDevice* device, std::uint32_t code, std::uint8_t bar,
                       std::uint32_t offset, void* buffer, std::uint32_t bytes,
                       std::uint32_t accessWidth, std::uint32_t addressMode) {
    if (buffer == nullptr) {
        return PciStatusNullParam;
    }
    return Request(device, code, Key::None,
                   [&](stPciRequest& b) {
                       b.ullValue0 = bar;
                       b.ullValue1 = accessWidth;
                       b.ullValue2 = addressMode;
                       b.params.transfer.ullHostAddress = Address(buffer);
                       b.params.transfer.uiCardAddress = offset;
                       b.params.transfer.uiByteCount = bytes;
                   })
        .status;
}

} // namespace

std::uint32_t PlxPci_PciBarSpaceRead(stPciDevice* device, std::uint8_t bar, std::uint32_t offset,
                                     void* buffer, std::uint32_t bytes, std::uint32_t accessWidth,
                                     std::uint32_t addressMode) {
    return BarSpace(device, PCI_IOCTL_BAR_SPACE_READ, bar, offset, buffer, bytes, accessWidth,
                    addressMode);
}

std::uint32_t PlxPci_PciBarSpaceWrite(stPciDevice* device, std::uint8_t bar, std::uint32_t offset,
                                      void* buffer, std::uint32_t bytes, std::uint32_t accessWidth,
                                      std::uint32_t addressMode) {
    return BarSpace(device, PCI_IOCTL_BAR_SPACE_WRITE, bar, offset, buffer, bytes, accessWidth,
                    addressMode);
}

// ---- registers and configuration space ----

std::uint32_t PlxPci_RegisterRead(stPciDevice* device, std::uint32_t offset,
                                  std::uint32_t* status) {
    if (status == nullptr) {
        return 0xFFFFFFFF;
    }
    const Answer a = Request(device, PCI_IOCTL_REGISTER_READ, Key::Device,
                             [&](stPciRequest& b) { b.ullValue0 = offset; });
    *status = a.status;
    // When sent, `ullValue1` is returned even if `*status` reports a driver error. All ones means
    // only that nothing was sent.
    return a.sent ? static_cast<std::uint32_t>(a.block.ullValue1) : 0xFFFFFFFF;
}

std::uint32_t PlxPci_RegisterWrite(stPciDevice* device, std::uint32_t offset, std::uint32_t value) {
    return Request(device, PCI_IOCTL_REGISTER_WRITE, Key::Device,
                   [&](stPciRequest& b) {
                       b.ullValue0 = offset;
                       b.ullValue1 = value;
                   })
        .status;
}

std::uint32_t PlxPci_PciRegisterRead(stPciDevice* device, std::uint16_t offset,
                                     std::uint32_t* value) {
    if (device == nullptr || value == nullptr) {
        return PciStatusNullParam;
    }
    *value = 0xFFFFFFFF;
    const Answer a = Request(device, PCI_IOCTL_PCI_REGISTER_READ, Key::Device,
                             [&](stPciRequest& b) { b.ullValue0 = offset; });
    // `*value` keeps its all-ones preset unless the driver reports success.
    if (a.status == PciStatusSuccess) {
        *value = static_cast<std::uint32_t>(a.block.ullValue1);
    }
    return a.status;
}

std::uint32_t PlxPci_PciRegisterWrite(stPciDevice* device, std::uint16_t offset,
                                      std::uint32_t value) {
    return Request(device, PCI_IOCTL_PCI_REGISTER_WRITE, Key::Device,
                   [&](stPciRequest& b) {
                       b.ullValue0 = offset;
                       b.ullValue1 = value;
                   })
        .status;
}

std::uint32_t PlxPci_PciConfigReadAt(std::uint8_t bus, std::uint8_t slot, std::uint8_t function,
                                     std::uint16_t offset, std::uint32_t* status) {
    std::uint32_t ignored = 0;
    if (status == nullptr) {
        status = &ignored;
    }
    // Any device at any driver will do: its driver reads the whole bus.
    stPciDeviceKey anyKey;
    // Every field 0xFF makes the key a full wildcard. Its tag 0xFFFFFFFF is not `kPciTagValid`, so
    // `PlxPci_DeviceOpen` searches for the first device at any driver.
    std::memset(&anyKey, 0xFF, sizeof(anyKey));
    stPciDevice device;
    std::memset(&device, 0, sizeof(device));
    std::uint32_t opened = PlxPci_DeviceOpen(&anyKey, &device);
    if (opened != PciStatusSuccess) {
        *status = opened;
        return 0xFFFFFFFF;
    }
    stPciRequest block;
    NewBlock(&block, nullptr);
    // Wildcards every identification field except the bus location taken from the arguments.
    std::memset(&block.key, 0xFF, sizeof(block.key));
    block.key.ucBus = bus;
    block.key.ucSlot = slot;
    block.key.ucFunction = function;
    block.ullValue0 = offset;
    // Preset so that a value the driver does not fill reads back as all ones.
    block.ullValue1 = 0xFFFFFFFF;
    *status = PlxPci_DeviceIoControl(&device, PCI_IOCTL_CONFIG_READ_AT, &block);
    // The temporary device is closed before the value is returned, so each call pays a full
    // search, open and version check.
    PlxPci_DeviceClose(&device);
    return static_cast<std::uint32_t>(block.ullValue1);
}

// ---- interrupts and notifications ----

namespace {

// The whole set, including the doorbell and reserved words, is copied into the block's params
// union.
std::uint32_t SendInterruptSet(stPciDevice* device, std::uint32_t code, stPciInterruptSet* set) {
    if (set == nullptr) {
        return PciStatusNullParam;
    }
    return Request(device, code, Key::None, [&](stPciRequest& b) { b.params.interrupts = *set; })
        .status;
}

} // namespace

std::uint32_t PlxPci_InterruptEnable(stPciDevice* device, stPciInterruptSet* set) {
    return SendInterruptSet(device, PCI_IOCTL_INTERRUPT_ENABLE, set);
}

std::uint32_t PlxPci_InterruptDisable(stPciDevice* device, stPciInterruptSet* set) {
    return SendInterruptSet(device, PCI_IOCTL_INTERRUPT_DISABLE, set);
}

std::uint32_t PlxPci_NotificationRegisterFor(stPciDevice* device, stPciInterruptSet* set,
                                             stPciNotification* notification) {
    if (device == nullptr || set == nullptr || notification == nullptr) {
        return PciStatusNullParam;
    }
    if (!IsOpen(device)) {
        return PciStatusInvalidDevice;
    }
    // The event starts unsignaled and stays signaled until reset, which is why
    // `PlxPci_NotificationWait` resets it.
    os::HANDLE event = os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr);
    if (event == nullptr) {
        return PciStatusNoResources;
    }
    // The event must be in the record before the request, because the driver receives the record's
    // address and uses the handle stored there.
    notification->hEvent = event;
    const std::uint32_t status =
        Request(device, PCI_IOCTL_NOTIFICATION_REGISTER, Key::None, [&](stPciRequest& b) {
            b.ullValue0 = Address(notification);
            b.params.interrupts = *set;
        }).status;
    // On failure the event is closed and the tag is left as it was, so Wait and Cancel keep
    // rejecting the record.
    if (status != PciStatusSuccess) {
        os::CloseHandle(event);
        notification->hEvent = nullptr;
        return status;
    }
    // Tagged only after success; Wait and Cancel test this tag before touching the event.
    notification->uiTag = kPciTagValid;
    return PciStatusSuccess;
}

std::uint32_t PlxPci_NotificationCancel(stPciDevice* device, stPciNotification* notification) {
    if (device == nullptr || notification == nullptr) {
        return PciStatusNullParam;
    }
    if (!IsOpen(device)) {
        return PciStatusInvalidDevice;
    }
    // A record that was never registered, or was already cancelled, is refused before any request
    // is sent.
    if (notification->uiTag != kPciTagValid) {
        return PciStatusFailed;
    }
    const std::uint32_t status =
        Request(device, PCI_IOCTL_NOTIFICATION_CANCEL, Key::None, [&](stPciRequest& b) {
            b.ullValue0 = Address(notification);
        }).status;
    // The event is closed only when the driver confirms the cancel, so the driver is never left
    // holding a record whose event is gone.
    if (status == PciStatusSuccess) {
        os::CloseHandle(notification->hEvent);
        notification->hEvent = nullptr;
        notification->uiTag = kPciTagInvalid;
    }
    return status;
}

std::uint32_t PlxPci_NotificationWait(stPciDevice* device, stPciNotification* notification,
                                      std::uint32_t timeoutMs) {
    if (device == nullptr || notification == nullptr) {
        return PciStatusNullParam;
    }
    if (!IsOpen(device)) {
        return PciStatusInvalidDevice;
    }
    if (notification->uiTag != kPciTagValid) {
        return PciStatusFailed;
    }
    // `timeoutMs` is passed through unchanged to the OS wait.
    switch (os::WaitForSingleObject(notification->hEvent, timeoutMs)) {
    case os::WAIT_OBJECT_0:
        // Without the reset, the event would stay signaled and the next wait would return at once.
        os::ResetEvent(notification->hEvent);
        return PciStatusSuccess;
    case os::WAIT_TIMEOUT:
        return PciStatusWaitTimeout;
    case os::WAIT_ABANDONED:
        return PciStatusWaitAbandoned;
    default:
        // Only an invalid handle gets its own code; every other wait failure maps to
        // `PciStatusFailed`.
        return os::GetLastError() == os::ERROR_INVALID_HANDLE ? PciStatusInvalidHandle
                                                              : PciStatusFailed;
    }
}

// ---- DMA ----

namespace {

// `value1` carries the control command, or 0 for the requests that take none.
std::uint32_t SendChannel(stPciDevice* device, std::uint32_t code, std::uint8_t channel,
                          std::uint64_t value1) {
    return Request(device, code, Key::None,
                   [&](stPciRequest& b) {
                       b.ullValue0 = channel;
                       b.ullValue1 = value1;
                   })
        .status;
}

} // namespace

std::uint32_t PlxPci_DmaChannelOpen(stPciDevice* device, std::uint8_t channel,
                                    stPciDmaProperties* properties) {
    std::uint32_t status = SendChannel(device, PCI_IOCTL_DMA_CHANNEL_OPEN, channel, 0);
    // Properties go in a second request after the open succeeds. If that request fails, its status
    // is returned while the channel stays open.
    if (status == PciStatusSuccess && properties != nullptr) {
        return PlxPci_DmaSetProperties(device, channel, properties);
    }
    return status;
}

std::uint32_t PlxPci_DmaSetProperties(stPciDevice* device, std::uint8_t channel,
                                      stPciDmaProperties* properties) {
    if (properties == nullptr) {
        return PciStatusNullParam;
    }
    return Request(device, PCI_IOCTL_DMA_SET_PROPERTIES, Key::None,
                   [&](stPciRequest& b) {
                       b.ullValue0 = channel;
                       b.params.dma = *properties;
                   })
        .status;
}

std::uint32_t PlxPci_DmaControl(stPciDevice* device, std::uint8_t channel, std::uint32_t command) {
    return SendChannel(device, PCI_IOCTL_DMA_CONTROL, channel, command);
}

std::uint32_t PlxPci_DmaStatus(stPciDevice* device, std::uint8_t channel) {
    return SendChannel(device, PCI_IOCTL_DMA_STATUS, channel, 0);
}

std::uint32_t PlxPci_DmaChannelClose(stPciDevice* device, std::uint8_t channel) {
    return SendChannel(device, PCI_IOCTL_DMA_CHANNEL_CLOSE, channel, 0);
}

std::uint32_t PlxPci_DmaTransferUserBuffer(stPciDevice* device, std::uint8_t channel,
                                           stPciTransferParams* record, std::uint64_t timeoutMs) {
    if (device == nullptr || record == nullptr) {
        return PciStatusNullParam;
    }
    if (!IsOpen(device)) {
        return PciStatusInvalidDevice;
    }
    stPciNotification done;
    std::memset(&done, 0, sizeof(done));
    // Time-out 0 skips the notification entirely: the driver's answer is returned without waiting
    // for the done interrupt.
    if (timeoutMs != 0) {
        // The done bit is `PciIrqDma0` shifted by the channel, so channel 2 uses bit 6. Channels
        // above 3 are refused before anything is registered.
        if (channel > 3) {
            return PciStatusInvalidChannel;
        }
        stPciInterruptSet set{};
        set.uiFlags = PciIrqDma0 << channel;
        std::uint32_t registered = PlxPci_NotificationRegisterFor(device, &set, &done);
        if (registered != PciStatusSuccess) {
            return registered;
        }
    }
    const std::uint32_t status =
        Request(device, PCI_IOCTL_DMA_TRANSFER, Key::None, [&](stPciRequest& b) {
            b.ullValue0 = channel;
            b.params.transfer = *record;
        }).status;
    // With no notification registered, there is nothing to cancel.
    if (timeoutMs == 0) {
        return status;
    }
    std::uint32_t result = status;
    // Only a transfer the driver accepted is waited for. Time-outs that do not fit in 32 bits are
    // clamped just below `os::INFINITE`, so the wait stays finite.
    if (status == PciStatusSuccess) {
        // The OS wait takes 32 bits of milliseconds; longer waits are endless anyway.
        std::uint32_t wait =
            timeoutMs >= os::INFINITE ? os::INFINITE - 1 : static_cast<std::uint32_t>(timeoutMs);
        result = PlxPci_NotificationWait(device, &done, wait);
        // Callers see abandonment as a plain failure.
        if (result == PciStatusWaitAbandoned) {
            result = PciStatusFailed;
        }
    }
    // Runs after success, failure or time-out alike, closing the temporary event. Its own status
    // is dropped in favor of the transfer or wait result.
    PlxPci_NotificationCancel(device, &done);
    return result;
}
