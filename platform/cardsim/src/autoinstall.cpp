// Linked into a program, this installs the simulated card's driver at
// start-up, as a machine with the card in it would have its driver loaded.
#include "cardsim/driver.h"

namespace {

const bool g_installed = cardsim::InstallDriver();

} // namespace
