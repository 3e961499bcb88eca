// The simulated card's driver, as the OS layer's device files reach it.
//
// Installing the driver registers one device file per configured card,
// "\\.\VX7KCAST_v631-<n>" (n = 0, 1, ...), with the OS layer; from then on
// code in this process reaches card n by opening that file and sending
// DeviceIoControl requests (cardsim/driver_abi.h). While a process has at
// least one handle of a card open, one model thread of that process advances
// the card to the present, moves the data of the DMA transfers this process
// started, and sets this process's notification events.
//
// Linking the target `cardsim_driver` installs the driver at start-up with
// the configuration of the environment (cardsim/config.h), as a machine with
// the card installed would have it.
#pragma once

#include "cardsim/config.h"

namespace cardsim {

// Installs the driver with this configuration, replacing the configuration
// of an earlier install. Returns false (changing nothing) while a device file
// of the driver is open, or when a name cannot be registered. Cards that are
// no longer configured lose their device files. Any thread.
bool InstallDriver(const SystemConfig& config);

// Installs the driver with LoadConfig().
bool InstallDriver();

// Unregisters the device files and lets go of the cards' shared blocks.
// Returns false (changing nothing) while a device file is open.
bool RemoveDriver();

// The configuration the driver was installed with (the defaults when it is
// not installed).
SystemConfig InstalledConfig();

// The device-file name of card n, without the "\\.\" prefix.
std::string DeviceFileName(int card);

} // namespace cardsim
