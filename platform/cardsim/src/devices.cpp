/*
 * Builds the simulated devices of one card: the FPGA, the configuration device and the I2C chips
 * its configuration selects.
 */
#include "cardsim/device.h"

#include "chips.h"
#include "config_device.h"
#include "fpga_model.h"

namespace cardsim {

DeviceSet MakeDeviceSet(const CardConfig& config) {
    DeviceSet set;
    set.fpga = std::make_unique<detail::FpgaModel>();
    set.configPins = std::make_unique<detail::ConfigDeviceModel>();
    set.i2c = detail::MakeChips(config);
    return set;
}

} // namespace cardsim
