// The PCI access layer: plain functions that talk to the card's kernel driver.
//
// Every operation fills one 136-byte request block, hands it to the driver
// with DeviceIoControl on the handle of the driver's device file, and reads
// the answer from the same block. The layer knows nothing of cards: it finds
// devices by PCI identification, opens them, maps their BARs, reaches the
// bridge chip's registers, the configuration space and BAR memory, enables
// interrupts, registers events the driver sets on interrupts, and drives the
// bridge chip's DMA channels.
//
// Every operation returns a status code (PciStatus); the driver's own codes
// pass through unchanged. Nothing is logged. The layer keeps no state besides
// the constant driver-name table; several threads may send requests through
// one device object at once, but its BAR use counts are not protected (maps
// and unmaps happen while a card opens or closes).
#pragma once

#include "os/handles.h"
#include "os/types.h"

#include <cstddef>
#include <cstdint>

// ---- status codes ----
enum PciStatus : std::uint32_t {
    PciStatusSuccess = 512,
    PciStatusFailed = 513,          // notification not registered; wait failed; abandoned DMA wait
    PciStatusNullParam = 514,       // a required pointer is null
    PciStatusNoDriver = 516,        // no driver could be opened
    PciStatusInvalidDevice = 518,   // device not open / already open; nothing found
    PciStatusVersionMismatch = 519, // driver interface other than 6.3.1
    PciStatusInvalidAddress = 523,  // unmap of 0, of an unknown address, or refused by the driver
    PciStatusInvalidBar = 525,      // BAR index above 5
    PciStatusInvalidHandle = 528,   // a wait found the event handle invalid
    PciStatusNoResources = 531,     // the event of a notification could not be created
    PciStatusWaitTimeout = 532,     // a wait timed out
    PciStatusWaitAbandoned = 533,   // a wait was abandoned
    PciStatusInvalidChannel = 535,  // DMA channel above 3 (transfer with a time-out)
    PciStatusDmaInProgress = 538,   // the driver: the DMA channel is still busy
};

// Tags of keys, device objects and notification records.
inline constexpr std::uint32_t kPciTagValid = 0x5F504C58;
inline constexpr std::uint32_t kPciTagInvalid = 0x564F4944;

// Driver interface version the layer accepts: 6.3.1.
inline constexpr std::uint8_t kPciDriverMajor = 6;
inline constexpr std::uint8_t kPciDriverMinor = 3;
inline constexpr std::uint8_t kPciDriverRevision = 1;

// ---- driver-name table ----
// One row per card type and per stock bridge driver, in search order, ended
// by the one-character name "0". The row a device was found through is kept
// in its key and selects the device file to open.
inline constexpr int kPciDriverRows = 22;
extern const char* const g_szPciDriverNames[kPciDriverRows + 1];
inline constexpr int kPciDriverRowPlxDma = 20; // the PCI bridge never selects a device found here

// ---- records ----

// Device key: 36 bytes, carried in every request that names a device.
struct stPciDeviceKey {
    std::uint32_t uiTag;     // kPciTagValid when the key identifies a found device
    std::uint8_t ucBus;      // 0xFF = any
    std::uint8_t ucSlot;     // 0xFF = any
    std::uint8_t ucFunction; // 0xFF = any
    std::uint8_t ucReserved0;
    std::uint16_t usVendorId;    // 0xFFFF = any
    std::uint16_t usDeviceId;    // 0xFFFF = any
    std::uint16_t usSubVendorId; // 0xFFFF = any
    std::uint16_t usSubDeviceId; // 0xFFFF = any
    std::uint8_t ucRevision;     // 0xFF = any
    std::uint8_t ucReserved1;
    std::uint16_t usChipType;    // filled by the driver
    std::uint8_t ucChipRevision; // filled by the driver
    std::uint8_t ucDriverIndex;  // driver-name table row the device was found through
    std::uint8_t ucDeviceNumber; // number appended to the device file name
    std::uint8_t ucAccessMode;   // 0 = through the driver
    std::uint8_t aucReserved[12];
};

// Interrupt set: 12 bytes.
struct stPciInterruptSet {
    std::uint32_t uiDoorbell; // always 0 here
    std::uint32_t uiFlags;    // PciIrq* bits
    std::uint32_t uiReserved;
};
inline constexpr std::uint32_t PciIrqPciEnable = 1u << 0;
inline constexpr std::uint32_t PciIrqLocal1 = 1u << 2;
inline constexpr std::uint32_t PciIrqLocal2 = 1u << 3;
inline constexpr std::uint32_t PciIrqDma0 = 1u << 4; // DMA channel n done: PciIrqDma0 << n

// Transfer record: 48 bytes.
struct stPciTransferParams {
    std::uint64_t ullHostAddress; // host buffer in the calling process
    std::uint8_t aucReserved0[24];
    std::uint32_t uiCardAddress; // BAR offset, or card memory byte address (DMA)
    std::uint32_t uiByteCount;
    std::uint32_t uiDirection; // DMA only: 0 host to card, 1 card to host
    std::uint32_t uiReserved1;
};

// DMA properties: 12 bytes, sent as given.
struct stPciDmaProperties {
    std::uint8_t aucBytes[12];
};

// Request block: 136 bytes, input and output of every request.
struct stPciRequest {
    std::uint32_t uiStatus; // written by the driver; PciStatusSuccess = success
    stPciDeviceKey key;     // copied from the device where the request says so, else 0
    std::uint64_t ullValue0;
    std::uint64_t ullValue1;
    std::uint64_t ullValue2;
    union {
        stPciInterruptSet interrupts;
        stPciTransferParams transfer;
        stPciDmaProperties dma;
        std::uint8_t aucRaw[72];
    } params;
};

// Notification record: 24 bytes, owned by the caller; the driver receives
// its address and sets the event at offset 16 on the interrupt.
struct stPciNotification {
    std::uint32_t uiTag; // kPciTagValid while registered, kPciTagInvalid after cancel
    std::uint8_t aucReserved[12];
    os::HANDLE hEvent; // manual-reset event
};

// Device object: one per opened device, owned by its user, in-process only.
// A device object that was never opened is all zero.
struct stPciDevice {
    std::uint32_t uiTag; // kPciTagValid while open, kPciTagInvalid when closed
    stPciDeviceKey key;
    os::HANDLE hDriver;
    std::uint64_t aullBarAddress[6]; // user address of each BAR's mapping; 0 = not mapped
    std::uint8_t aucBarUseCount[6];
};

static_assert(sizeof(stPciDeviceKey) == 36);
static_assert(offsetof(stPciDeviceKey, ucBus) == 4 && offsetof(stPciDeviceKey, usVendorId) == 8 &&
              offsetof(stPciDeviceKey, usSubDeviceId) == 14 &&
              offsetof(stPciDeviceKey, ucRevision) == 16 &&
              offsetof(stPciDeviceKey, usChipType) == 18 &&
              offsetof(stPciDeviceKey, ucDriverIndex) == 21 &&
              offsetof(stPciDeviceKey, ucDeviceNumber) == 22 &&
              offsetof(stPciDeviceKey, ucAccessMode) == 23);
static_assert(sizeof(stPciInterruptSet) == 12 && offsetof(stPciInterruptSet, uiFlags) == 4);
static_assert(sizeof(stPciTransferParams) == 48 &&
              offsetof(stPciTransferParams, uiCardAddress) == 32 &&
              offsetof(stPciTransferParams, uiByteCount) == 36 &&
              offsetof(stPciTransferParams, uiDirection) == 40);
static_assert(sizeof(stPciDmaProperties) == 12);
static_assert(sizeof(stPciRequest) == 136);
static_assert(offsetof(stPciRequest, key) == 4 && offsetof(stPciRequest, ullValue0) == 40 &&
              offsetof(stPciRequest, ullValue1) == 48 && offsetof(stPciRequest, ullValue2) == 56 &&
              offsetof(stPciRequest, params) == 64);
static_assert(sizeof(stPciNotification) == 24 && offsetof(stPciNotification, hEvent) == 16);

// ---- control codes: 0x222000 + 4n (device type 0x22, buffered, any access) ----
inline constexpr std::uint32_t PciCode(std::uint32_t n) {
    return 0x222000 + 4 * n;
}
inline constexpr std::uint32_t PCI_IOCTL_DRIVER_VERSION = PciCode(0);
inline constexpr std::uint32_t PCI_IOCTL_DEVICE_RESET = PciCode(6);
inline constexpr std::uint32_t PCI_IOCTL_DEVICE_FIND = PciCode(7);
inline constexpr std::uint32_t PCI_IOCTL_BAR_MAP = PciCode(9);
inline constexpr std::uint32_t PCI_IOCTL_BAR_UNMAP = PciCode(10);
inline constexpr std::uint32_t PCI_IOCTL_DEVICE_FIND_STOCK = PciCode(11);
inline constexpr std::uint32_t PCI_IOCTL_CONFIG_READ_AT = PciCode(13);
inline constexpr std::uint32_t PCI_IOCTL_CONFIG_WRITE_AT = PciCode(14);
inline constexpr std::uint32_t PCI_IOCTL_REGISTER_READ = PciCode(15);
inline constexpr std::uint32_t PCI_IOCTL_REGISTER_WRITE = PciCode(16);
inline constexpr std::uint32_t PCI_IOCTL_BAR_SPACE_READ = PciCode(26);
inline constexpr std::uint32_t PCI_IOCTL_BAR_SPACE_WRITE = PciCode(27);
inline constexpr std::uint32_t PCI_IOCTL_DEVICE_QUERY = PciCode(30);
inline constexpr std::uint32_t PCI_IOCTL_PCI_REGISTER_READ = PciCode(35);
inline constexpr std::uint32_t PCI_IOCTL_PCI_REGISTER_WRITE = PciCode(36);
inline constexpr std::uint32_t PCI_IOCTL_INTERRUPT_ENABLE = PciCode(41);
inline constexpr std::uint32_t PCI_IOCTL_INTERRUPT_DISABLE = PciCode(42);
inline constexpr std::uint32_t PCI_IOCTL_NOTIFICATION_REGISTER = PciCode(44);
inline constexpr std::uint32_t PCI_IOCTL_NOTIFICATION_CANCEL = PciCode(45);
inline constexpr std::uint32_t PCI_IOCTL_DMA_CHANNEL_OPEN = PciCode(48);
inline constexpr std::uint32_t PCI_IOCTL_DMA_SET_PROPERTIES = PciCode(50);
inline constexpr std::uint32_t PCI_IOCTL_DMA_CONTROL = PciCode(51);
inline constexpr std::uint32_t PCI_IOCTL_DMA_STATUS = PciCode(52);
inline constexpr std::uint32_t PCI_IOCTL_DMA_TRANSFER = PciCode(54);
inline constexpr std::uint32_t PCI_IOCTL_DMA_CHANNEL_CLOSE = PciCode(55);

// ---- device files ----

// Builds the device file path of a table row: "\\.\" + name + "_v631", then
// "-<device number>" unless the path contains "PlxSvc". `size` bytes at most,
// NUL included. Returns false when it does not fit.
bool BuildDriverPath(const char* driverName, unsigned deviceNumber, char* path, std::size_t size);

// Opens the device file of a table row with a device number. True when the
// handle is valid (*handle then holds it).
bool OpenDriverByType(int driverIndex, unsigned deviceNumber, os::HANDLE* handle);

// Opens the device file of the stock PEX 8311 driver ("Plx8311") with a
// device number.
bool OpenStockDriver(unsigned deviceNumber, os::HANDLE* handle);

// Sends one block to the device's driver, 136 bytes each way; the block's
// status field is the result (the return of DeviceIoControl is not used).
std::uint32_t PlxPci_DeviceIoControl(stPciDevice* device, std::uint32_t code, stPciRequest* block);

// ---- devices ----

// Finds the n-th device (from 0, over all drivers in table order) that
// matches the key's non-wildcard fields, and fills the key with it. 516 when
// no driver opened, 518 when drivers opened and none has it.
std::uint32_t PlxPci_DeviceFind(stPciDeviceKey* key, std::uint16_t n);

// Stock-driver identification: *deviceId gets the device id the stock
// driver with this device number reports; 512 whenever its file opened.
std::uint32_t PlxPci_DeviceFindStock(stPciDeviceKey* key, std::uint8_t deviceNumber,
                                     std::uint16_t* deviceId);

// Opens the device the key names (searching for the first match when the key
// is not tagged valid); 519 for a driver interface other than 6.3.1.
std::uint32_t PlxPci_DeviceOpen(stPciDeviceKey* key, stPciDevice* device);

// Opens the stock PEX 8311 driver's device file directly (no search, no
// version check); 516 when it cannot be opened.
std::uint32_t PlxPci_DeviceOpenDirect(std::uint8_t deviceNumber, stPciDeviceKey* key,
                                      stPciDevice* device);

// Closes the driver handle and tags the object and its key closed.
std::uint32_t PlxPci_DeviceClose(stPciDevice* device);

// Driver interface version; outputs 0 first; 512 whatever the driver answered.
std::uint32_t PlxPci_DriverVersion(stPciDevice* device, std::uint8_t* major, std::uint8_t* minor,
                                   std::uint8_t* revision);

std::uint32_t PlxPci_DeviceReset(stPciDevice* device);

// Returns the driver's answer (1 = device ready) and stores the status; for
// a device not open, 0 and status 518.
std::uint32_t PlxPci_DeviceQuery(stPciDevice* device, std::uint32_t* status);

// ---- BARs ----

// Maps a BAR with a use count: a BAR already mapped by this object returns
// its address again without a request. *address is 0 first.
std::uint32_t PlxPci_PciBarMap(stPciDevice* device, std::uint8_t bar, void** address);

// Lowers the use count of the BAR mapped at *address; the last user sends
// the unmap. *address is 0 afterwards on success. 523 for address 0 or an
// address this object did not map.
std::uint32_t PlxPci_PciBarUnmap(stPciDevice* device, void** address);

// Moves `bytes` bytes between buffer and the BAR at `offset` through the
// driver, with the given access width code and address mode.
std::uint32_t PlxPci_PciBarSpaceRead(stPciDevice* device, std::uint8_t bar, std::uint32_t offset,
                                     void* buffer, std::uint32_t bytes, std::uint32_t accessWidth,
                                     std::uint32_t addressMode);
std::uint32_t PlxPci_PciBarSpaceWrite(stPciDevice* device, std::uint8_t bar, std::uint32_t offset,
                                      void* buffer, std::uint32_t bytes, std::uint32_t accessWidth,
                                      std::uint32_t addressMode);

// ---- registers and configuration space ----

// Bridge-chip register: returns the value, stores the status; 0xFFFFFFFF
// (status 518) for a device not open.
std::uint32_t PlxPci_RegisterRead(stPciDevice* device, std::uint32_t offset, std::uint32_t* status);
std::uint32_t PlxPci_RegisterWrite(stPciDevice* device, std::uint32_t offset, std::uint32_t value);

// The device's own configuration space; *value is 0xFFFFFFFF on failure.
std::uint32_t PlxPci_PciRegisterRead(stPciDevice* device, std::uint16_t offset,
                                     std::uint32_t* value);
std::uint32_t PlxPci_PciRegisterWrite(stPciDevice* device, std::uint16_t offset,
                                      std::uint32_t value);

// Configuration read at any bus location, through the first device found at
// any driver. Returns the value (0xFFFFFFFF when the temporary device cannot
// be opened) and stores the status.
std::uint32_t PlxPci_PciConfigReadAt(std::uint8_t bus, std::uint8_t slot, std::uint8_t function,
                                     std::uint16_t offset, std::uint32_t* status);

// ---- interrupts and notifications ----

std::uint32_t PlxPci_InterruptEnable(stPciDevice* device, stPciInterruptSet* set);
std::uint32_t PlxPci_InterruptDisable(stPciDevice* device, stPciInterruptSet* set);

// Creates the record's manual-reset event and registers the record for the
// interrupt set.
std::uint32_t PlxPci_NotificationRegisterFor(stPciDevice* device, stPciInterruptSet* set,
                                             stPciNotification* notification);

// Cancels a registered record and closes its event; 513 when not registered.
std::uint32_t PlxPci_NotificationCancel(stPciDevice* device, stPciNotification* notification);

// Waits up to timeoutMs for the record's event and resets it: 512, 532 on
// time-out, 533 abandoned, 528 invalid handle, 513 other failures.
std::uint32_t PlxPci_NotificationWait(stPciDevice* device, stPciNotification* notification,
                                      std::uint32_t timeoutMs);

// ---- DMA ----

// Opens a channel; with properties given, the result is that of setting them.
std::uint32_t PlxPci_DmaChannelOpen(stPciDevice* device, std::uint8_t channel,
                                    stPciDmaProperties* properties);
std::uint32_t PlxPci_DmaSetProperties(stPciDevice* device, std::uint8_t channel,
                                      stPciDmaProperties* properties);
std::uint32_t PlxPci_DmaControl(stPciDevice* device, std::uint8_t channel, std::uint32_t command);
// The channel's state as the driver reports it.
std::uint32_t PlxPci_DmaStatus(stPciDevice* device, std::uint8_t channel);
std::uint32_t PlxPci_DmaChannelClose(stPciDevice* device, std::uint8_t channel);

// One transfer of the caller's 48-byte record. With a time-out, waits for the
// channel's DMA-done interrupt through a temporary notification: 532 when it
// does not come in time (the transfer may still be running: abort it), 535
// for a channel above 3. Time-out 0: the driver's answer to the request.
std::uint32_t PlxPci_DmaTransferUserBuffer(stPciDevice* device, std::uint8_t channel,
                                           stPciTransferParams* record, std::uint64_t timeoutMs);
