// The chip drivers' objects over one simulated card, built as the card open
// builds them (global variables, bridge, FPGA, I2C master, EEPROM store),
// with the card's control block beside them.
#pragma once

#include "hardware/base/GlobalVars.h"
#include "hardware/chips/IicMaster.h"
#include "hardware/chips/NvRam.h"
#include "hardware/fpga/Fpga.h"
#include "hardware/pci/PciBridge.h"

#include <memory>
#include <string>

namespace chipstest {

struct CardObjects {
    // Opens card 0 of the installed driver under the card name; ok() tells.
    explicit CardObjects(const std::string& name);
    ~CardObjects();
    bool ok() const { return ok_; }

    std::unique_ptr<CGlobalVars> globals;
    std::unique_ptr<CVx7000castPciBridge> bridge;
    std::unique_ptr<CVx7000castFpga> fpga;
    std::unique_ptr<CVx7000dxIicMaster> iic;
    std::unique_ptr<CVx4000dxNvRam> nvram;

private:
    bool ok_ = false;
};

} // namespace chipstest
