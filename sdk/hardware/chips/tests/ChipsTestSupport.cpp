/*
 * Builds card 0's driver objects in the order a card open does (global variables with their
 * mutexes, PCI bridge, FPGA with its register bases, I2C master, EEPROM store) and releases them
 * in reverse; ok() turns true only when every step succeeded.
 */
#include "ChipsTestSupport.h"

namespace chipstest {

CardObjects::CardObjects(const std::string& name) {
    globals = std::make_unique<CGlobalVars>(0);
    globals->m_strCardName = name;
    if (!globals->CreateMutexes()) {
        return;
    }
    bridge = std::make_unique<CVx7000castPciBridge>();
    int count = 0;
    // Short-circuit order: a count below 1 stops before SelectCard(0), and any early return leaves
    // ok_ false with the later members null.
    if (!bridge->GetTotalCardNumber(&count) || count < 1 || !bridge->SelectCard(0) ||
        !bridge->Open()) {
        return;
    }
    fpga = std::make_unique<CVx7000castFpga>(bridge.get(), globals.get());
    std::uint32_t c[4];
    fpga->GetRegisterBases(static_cast<std::uint32_t>(bridge->m_iSelectedVendorId),
                           static_cast<std::uint32_t>(bridge->m_iSelectedDeviceId), &c[0], &c[1],
                           &c[2], &c[3]);
    fpga->SetRegisterBases(c[0], c[1], c[2], c[3]);
    iic = std::make_unique<CVx7000dxIicMaster>(fpga.get(), globals.get());
    nvram = std::make_unique<CVx4000dxNvRam>(iic.get());
    ok_ = true;
}

CardObjects::~CardObjects() {
    nvram.reset();
    iic.reset();
    fpga.reset();
    // bridge and globals can be null after an early return in the constructor, hence the checks.
    if (bridge) {
        bridge->Close();
        bridge.reset();
    }
    if (globals) {
        globals->DeleteMutexes();
    }
}

} // namespace chipstest
