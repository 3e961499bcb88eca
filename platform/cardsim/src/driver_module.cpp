// The simulated card's driver as an installed module, as a machine with the
// card has its driver installed: the OS layer loads this module the first
// time a program opens one of its device files and calls DriverEntry, which
// registers one device file per card of the environment's configuration.
#include "cardsim/driver.h"

extern "C" __attribute__((visibility("default"))) int DriverEntry() {
    return cardsim::InstallDriver() ? 1 : 0;
}
