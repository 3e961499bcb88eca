// The simulated card driver's request block: any process of the user can open the device and
// send any block with any control code. Each input is a series of requests: one byte choosing
// the control code (the driver's codes, or the raw byte as an unknown one), then the 136-byte
// block. The driver must answer every one with a status and leave the card model sound.
//
// Fields that carry addresses of the caller's memory (the host buffer of a transfer, the
// notification record) are pointed into memory this program owns, as a process can only name
// its own memory; everything else comes from the input as it is.
#include "cardsim/config.h"
#include "cardsim/driver.h"
#include "cardsim/driver_abi.h"

#include "os/device.h"
#include "os/handles.h"
#include "os_testing/os_testing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

namespace drv = cardsim::drv;

constexpr std::array<std::uint32_t, 25> kCodes = {
    drv::kDriverVersion,      drv::kDeviceReset,
    drv::kDeviceFind,         drv::kBarMap,
    drv::kBarUnmap,           drv::kDeviceFindStock,
    drv::kConfigReadAt,       drv::kConfigWriteAt,
    drv::kRegisterRead,       drv::kRegisterWrite,
    drv::kBarSpaceRead,       drv::kBarSpaceWrite,
    drv::kDeviceQuery,        drv::kPciRegisterRead,
    drv::kPciRegisterWrite,   drv::kInterruptEnable,
    drv::kInterruptDisable,   drv::kNotificationRegister,
    drv::kNotificationCancel, drv::kDmaChannelOpen,
    drv::kDmaSetProperties,   drv::kDmaControl,
    drv::kDmaStatus,          drv::kDmaTransfer,
    drv::kDmaChannelClose,
};

// The caller's memory that requests may name; it lives as long as the process, since a DMA
// transfer may still move data into it after the request returned.
alignas(64) std::uint8_t g_host[64 * 1024];
alignas(64) std::uint8_t g_record[64];

struct Device {
    ostesting::TempDir state{"vx-fuzz-cardsim"};
    os::HANDLE handle = os::INVALID_HANDLE_VALUE;

    Device() {
        cardsim::SystemConfig config;
        config.instance = ostesting::UniqueName("fuzz");
        config.stateDir = state.path();
        if (!cardsim::InstallDriver(config)) {
            return;
        }
        const std::string name = "\\\\.\\" + cardsim::DeviceFileName(0);
        handle = os::CreateFileA(name.c_str(), 0, 0, nullptr, 0, 0, nullptr);
    }
};

template <typename T> void Put(std::uint8_t* block, std::uint32_t offset, T value) {
    std::memcpy(block + offset, &value, sizeof(value));
}
template <typename T> T Get(const std::uint8_t* block, std::uint32_t offset) {
    T value{};
    std::memcpy(&value, block + offset, sizeof(value));
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Device device;
    if (device.handle == os::INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "the simulated card's device cannot be opened\n");
        std::abort();
    }
    constexpr std::size_t kStep = 1 + drv::kBlockSize;
    for (std::size_t at = 0; at + kStep <= size; at += kStep) {
        const std::uint8_t choice = data[at];
        const std::uint32_t code = choice < kCodes.size() ? kCodes[choice] : drv::Code(choice);
        std::uint8_t block[drv::kBlockSize];
        std::memcpy(block, data + at + 1, sizeof(block));
        std::uint8_t* params = block + drv::kOffParams;
        if (code == drv::kBarSpaceRead || code == drv::kBarSpaceWrite ||
            code == drv::kDmaTransfer) {
            const auto offset = Get<std::uint32_t>(params, drv::kXferHost) % sizeof(g_host);
            const auto bytes = Get<std::uint32_t>(params, drv::kXferBytes);
            Put<std::uint64_t>(params, drv::kXferHost,
                               reinterpret_cast<std::uintptr_t>(g_host + offset));
            Put<std::uint32_t>(params, drv::kXferBytes,
                               std::min<std::uint32_t>(
                                   bytes, static_cast<std::uint32_t>(sizeof(g_host) - offset)));
        } else if (code == drv::kNotificationRegister &&
                   Get<std::uint64_t>(block, drv::kOffValue0) != 0) {
            Put<std::uint64_t>(block, drv::kOffValue0, reinterpret_cast<std::uintptr_t>(g_record));
        }
        std::uint8_t answer[drv::kBlockSize] = {};
        os::DWORD returned = 0;
        os::DeviceIoControl(device.handle, code, block, sizeof(block), answer, sizeof(answer),
                            &returned, nullptr);
    }
    return 0;
}
