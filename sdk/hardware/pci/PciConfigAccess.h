// PCI configuration access by bus location, for tuning the PCI Express
// bridges on the card: find a device by identification, read and write 16-bit
// configuration words.
#pragma once

#include "hardware/pci/PlxPciApi.h"

#include <cstdint>
#include <vector>

class IPciConfigAccess {
public:
    virtual ~IPciConfigAccess() = default;
    // Prepares the access; false when it cannot be had.
    virtual bool Initialize() = 0;
    virtual void Deinitialize() = 0;
    // The PCI address (bus << 8 | device << 3 | function) of the index-th
    // device with these ids, 0xFFFFFFFF when there is none.
    virtual std::uint32_t FindPciDeviceById(std::uint16_t vendorId, std::uint16_t deviceId,
                                            std::uint8_t index) = 0;
    // offset is 2-aligned.
    virtual std::uint16_t ReadPciConfigWord(std::uint32_t address, std::uint8_t offset) = 0;
    virtual void WritePciConfigWord(std::uint32_t address, std::uint8_t offset,
                                    std::uint16_t value) = 0;
};

// Configuration access through the card driver's configuration requests:
// Initialize opens the first device at any driver and lists the devices on
// the bus; Deinitialize closes it again. One thread at a time.
class CDriverPciConfigAccess final : public IPciConfigAccess {
public:
    CDriverPciConfigAccess();
    ~CDriverPciConfigAccess() override;
    bool Initialize() override;
    void Deinitialize() override;
    std::uint32_t FindPciDeviceById(std::uint16_t vendorId, std::uint16_t deviceId,
                                    std::uint8_t index) override;
    std::uint16_t ReadPciConfigWord(std::uint32_t address, std::uint8_t offset) override;
    void WritePciConfigWord(std::uint32_t address, std::uint8_t offset,
                            std::uint16_t value) override;

private:
    bool ReadDword(std::uint32_t address, std::uint16_t offset, std::uint32_t* value);

    struct Found {
        std::uint32_t address;
        std::uint32_t id; // device << 16 | vendor
    };
    stPciDevice m_device;
    std::vector<Found> m_found;
};

// Sets the 16-bit configuration word at `offset` of every device with these
// ids (up to 8) to `value`, writing only where it differs. False, touching
// nothing, when the access cannot be initialised; true otherwise.
bool TunePcieBridges(IPciConfigAccess& access, std::uint16_t vendorId, std::uint16_t deviceId,
                     std::uint8_t offset, std::uint16_t value);

// The same through the card driver's configuration requests.
bool TunePcieBridges(std::uint16_t vendorId, std::uint16_t deviceId, std::uint8_t offset,
                     std::uint16_t value);
