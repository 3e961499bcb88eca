// A scriptable driver for the access layer's tests: it serves a list of
// devices under one device-file name, answers each control code with a
// scripted status (512 unless told otherwise), and records every request it
// received. It reads and writes the request block through the layer's own
// record types; the simulated card's tests check those against the card's
// map.
#pragma once

#include "hardware/pci/PlxPciApi.h"

#include "os/device.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pcitest {

struct Received {
    std::uint32_t code;
    stPciRequest block; // as the driver received it
};

class FakeDriver : public os::DeviceDriver {
public:
    // What the driver serves: the devices its find answers with.
    std::vector<stPciDeviceKey> devices;
    std::uint32_t version = (6u << 16) | (3u << 8) | 1u;
    // Answer of the stock driver's identification: value 1 (0: left as sent).
    std::uint64_t stockValue1 = 0;
    // BAR addresses the map request answers with.
    std::uint64_t barAddress[6] = {};
    // Status per control code; codes not listed answer 512.
    std::map<std::uint32_t, std::uint32_t> status;
    // Optional replacement of the whole answer for one code.
    std::map<std::uint32_t, std::function<void(stPciRequest&)>> answer;

    std::vector<Received> Requests() const {
        std::lock_guard<std::mutex> lock(lock_);
        return received_;
    }
    std::vector<std::uint32_t> Codes() const {
        std::vector<std::uint32_t> codes;
        for (const auto& r : Requests()) {
            codes.push_back(r.code);
        }
        return codes;
    }
    int opens() const {
        std::lock_guard<std::mutex> lock(lock_);
        return opens_;
    }

    os::DWORD Open(os::DWORD, void** context) override {
        std::lock_guard<std::mutex> lock(lock_);
        ++opens_;
        *context = this;
        return os::ERROR_SUCCESS;
    }
    void Close(void*) override {}
    os::DWORD IoControl(void*, os::DWORD code, void* in, os::DWORD inSize, void* out,
                        os::DWORD outSize, os::DWORD* returned) override;

private:
    mutable std::mutex lock_;
    std::vector<Received> received_;
    int opens_ = 0;
};

// Registers a fake under a device name ("VX3K_v631-0") for the scope.
class ScopedFake {
public:
    explicit ScopedFake(const std::string& deviceName);
    ~ScopedFake();
    ScopedFake(const ScopedFake&) = delete;
    ScopedFake& operator=(const ScopedFake&) = delete;
    FakeDriver& operator*() { return *driver_; }
    FakeDriver* operator->() { return driver_.get(); }

private:
    std::string name_;
    std::shared_ptr<FakeDriver> driver_;
};

// A key of a device with these ids at this bus, and wildcards elsewhere.
stPciDeviceKey DeviceKey(std::uint16_t vendor, std::uint16_t device, std::uint8_t bus,
                         std::uint8_t deviceNumber);

} // namespace pcitest
