/*
 * Sets up simulated cards for a test: the constructor puts a unique instance name and the state
 * folder ahead of the caller's configuration text, parses it, exports it for helper processes and
 * installs the driver, and the destructor removes the driver again.
 */
#include "CardSimTest.h"

#include "cardsim/driver.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace cardsimtest {

namespace {

// The object namespace of the test process is the test kit's; the driver goes before it.
class DriverEnvironment : public ::testing::Environment {
public:
    void TearDown() override { cardsim::RemoveDriver(); }
};

// Runs during static initialisation, so the environment is registered before any test runs, and
// its TearDown removes the driver after all of them.
const bool g_registered = [] {
    ::testing::AddGlobalTestEnvironment(new DriverEnvironment);
    return true;
}();

} // namespace

SimulatedCards::SimulatedCards(const std::string& text) {
    std::string full =
        "instance = " + UniqueName("cards") + "\nstate_dir = " + state_.path() + "\n" + text;
    std::string err = cardsim::ApplyConfigText(full, config_);
    EXPECT_EQ(err, "") << full;
    ::setenv(cardsim::kConfigTextEnv, full.c_str(), 1);
    ::unsetenv(cardsim::kConfigFileEnv);
    installed_ = cardsim::InstallDriver(config_);
    EXPECT_TRUE(installed_);
}

SimulatedCards::~SimulatedCards() {
    EXPECT_TRUE(cardsim::RemoveDriver()) << "a device file is still open";
    ::unsetenv(cardsim::kConfigTextEnv);
}

std::unique_ptr<cardsim::Card> SimulatedCards::Attach(int index) const {
    return cardsim::Card::Attach(config_, index);
}

} // namespace cardsimtest
