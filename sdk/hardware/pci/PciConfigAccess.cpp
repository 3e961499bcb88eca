/*
 * Reads and writes PCI configuration space through the card driver's configuration requests.
 * Initialize opens any device of the driver and scans every bus, slot and function once, caching
 * each present device's address and id. FindPciDeviceById answers only from that cache, while word
 * reads and writes send a request keyed by bus, slot and function. TunePcieBridges drives the
 * interface in order: initialise, look up matching devices, rewrite differing words, deinitialise.
 */
#include "hardware/pci/PciConfigAccess.h"

#include <cstring>

CDriverPciConfigAccess::CDriverPciConfigAccess() {
    std::memset(&m_device, 0, sizeof(m_device));
}

CDriverPciConfigAccess::~CDriverPciConfigAccess() {
    Deinitialize();
}

// The output is preset to 0xFFFFFFFF, so an unopened device reads like an absent one. The address
// is split into key fields, e.g. 0x123 gives bus 1, slot 4, function 3; the other key fields stay
// 0xFF.
bool CDriverPciConfigAccess::ReadDword(std::uint32_t address, std::uint16_t offset,
                                       std::uint32_t* value) {
    *value = 0xFFFFFFFF;
    if (m_device.uiTag != kPciTagValid) {
        return false;
    }
    stPciRequest block;
    std::memset(&block, 0, sizeof(block));
    std::memset(&block.key, 0xFF, sizeof(block.key));
    block.key.ucBus = static_cast<std::uint8_t>(address >> 8);
    block.key.ucSlot = static_cast<std::uint8_t>((address >> 3) & 0x1F);
    block.key.ucFunction = static_cast<std::uint8_t>(address & 0x7);
    block.ullValue0 = offset;
    block.ullValue1 = 0xFFFFFFFF;
    std::uint32_t status = PlxPci_DeviceIoControl(&m_device, PCI_IOCTL_CONFIG_READ_AT, &block);
    *value = static_cast<std::uint32_t>(block.ullValue1);
    return status == PciStatusSuccess;
}

bool CDriverPciConfigAccess::Initialize() {
    // Closing first lets a second Initialize reopen the device and rebuild the cache instead of
    // appending to it.
    Deinitialize();
    stPciDeviceKey anyKey;
    std::memset(&anyKey, 0xFF, sizeof(anyKey));
    if (PlxPci_DeviceOpen(&anyKey, &m_device) != PciStatusSuccess) {
        std::memset(&m_device, 0, sizeof(m_device));
        return false;
    }
    // List the bus once: function 0 of every slot, and the other functions
    // of multi-function devices.
    for (std::uint32_t bus = 0; bus < 256; ++bus) {
        for (std::uint32_t slot = 0; slot < 32; ++slot) {
            for (std::uint32_t function = 0; function < 8; ++function) {
                std::uint32_t address = bus << 8 | slot << 3 | function;
                std::uint32_t id = 0xFFFFFFFF;
                // Vendor 0xFFFF means nothing answers. A missing function 0 ends the slot, but a
                // missing higher function only skips that function.
                if (!ReadDword(address, 0, &id) || (id & 0xFFFF) == 0xFFFF) {
                    if (function == 0) {
                        break;
                    }
                    continue;
                }
                m_found.push_back(Found{address, id});
                std::uint32_t header = 0;
                // Bit 7 of the header-type byte (bits 16 to 23 of dword 0x0C) marks a
                // multi-function device; when it is clear, functions 1 to 7 are not probed.
                if (function == 0 && ReadDword(address, 0x0C, &header) &&
                    ((header >> 16) & 0x80) == 0) {
                    break; // single-function device
                }
            }
        }
    }
    return true;
}

void CDriverPciConfigAccess::Deinitialize() {
    if (m_device.uiTag == kPciTagValid) {
        PlxPci_DeviceClose(&m_device);
    }
    std::memset(&m_device, 0, sizeof(m_device));
    m_found.clear();
}

std::uint32_t CDriverPciConfigAccess::FindPciDeviceById(std::uint16_t vendorId,
                                                        std::uint16_t deviceId,
                                                        std::uint8_t index) {
    std::uint32_t id = static_cast<std::uint32_t>(deviceId) << 16 | vendorId;
    std::uint8_t seen = 0;
    for (const Found& f : m_found) {
        // seen counts matches only, so index 0 is the first match in bus, slot, function scan
        // order.
        if (f.id == id && seen++ == index) {
            return f.address;
        }
    }
    return 0xFFFFFFFF;
}

std::uint16_t CDriverPciConfigAccess::ReadPciConfigWord(std::uint32_t address,
                                                        std::uint8_t offset) {
    std::uint32_t dword = 0xFFFFFFFF;
    ReadDword(address, static_cast<std::uint16_t>(offset & ~3u), &dword);
    // The aligned dword is read and the half is chosen by bit 1: offset 0x06 reads dword 0x04 and
    // shifts by 16.
    return static_cast<std::uint16_t>(dword >> (8 * (offset & 2u)));
}

void CDriverPciConfigAccess::WritePciConfigWord(std::uint32_t address, std::uint8_t offset,
                                                std::uint16_t value) {
    if (m_device.uiTag != kPciTagValid) {
        return;
    }
    stPciRequest block;
    std::memset(&block, 0, sizeof(block));
    std::memset(&block.key, 0xFF, sizeof(block.key));
    block.key.ucBus = static_cast<std::uint8_t>(address >> 8);
    block.key.ucSlot = static_cast<std::uint8_t>((address >> 3) & 0x1F);
    block.key.ucFunction = static_cast<std::uint8_t>(address & 0x7);
    block.ullValue0 = offset;
    block.ullValue1 = value;
    // Writes are skipped silently when unopened, and the request status is ignored.
    block.ullValue2 = 2; // bytes
    PlxPci_DeviceIoControl(&m_device, PCI_IOCTL_CONFIG_WRITE_AT, &block);
}

bool TunePcieBridges(IPciConfigAccess& access, std::uint16_t vendorId, std::uint16_t deviceId,
                     std::uint8_t offset, std::uint16_t value) {
    if (!access.Initialize()) {
        return false;
    }
    // A missing index continues rather than stops, so all eight lookups run.
    for (std::uint8_t index = 0; index < 8; ++index) {
        std::uint32_t address = access.FindPciDeviceById(vendorId, deviceId, index);
        if (address == 0xFFFFFFFF) {
            continue;
        }
        if (access.ReadPciConfigWord(address, offset) != value) {
            access.WritePciConfigWord(address, offset, value);
        }
    }
    access.Deinitialize();
    return true;
}

bool TunePcieBridges(std::uint16_t vendorId, std::uint16_t deviceId, std::uint8_t offset,
                     std::uint16_t value) {
    CDriverPciConfigAccess access;
    return TunePcieBridges(access, vendorId, deviceId, offset, value);
}
