#include "cardsim/device.h"

#include "fpga_model.h"

namespace cardsim {

DeviceSet MakeDeviceSet(const CardConfig&) {
    DeviceSet set;
    set.fpga = std::make_unique<detail::FpgaModel>();
    return set;
}

} // namespace cardsim
