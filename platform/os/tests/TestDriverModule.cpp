// An installed driver for the loading test: its entry point registers one
// device name whose driver answers every request, and counts its calls.
#include "os/device.h"
#include "os/errors.h"

#include <atomic>
#include <memory>

namespace {

std::atomic<int> g_entries{0};

class AnswerDriver : public os::DeviceDriver {
public:
    os::DWORD IoControl(void*, os::DWORD, void*, os::DWORD, void*, os::DWORD,
                        os::DWORD* bytesReturned) override {
        *bytesReturned = 0;
        return os::ERROR_SUCCESS;
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) int DriverEntry() {
    ++g_entries;
    return os::RegisterDeviceDriver("VXTESTDRV-0", std::make_shared<AnswerDriver>()) ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) int vx_os_test_driver_entries() {
    return g_entries.load();
}
