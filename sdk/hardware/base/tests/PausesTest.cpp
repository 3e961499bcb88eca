// The settle waits a test process shortens through the environment.
#include "hardware/base/Pauses.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

TEST(SettlePause, TheVariableShortensAWaitDownToItsFloorAndNeverLengthensIt) {
    std::optional<std::string> previous;
    if (const char* was = std::getenv(kTestPauseEnv)) {
        previous = was;
    }
    struct Case {
        const char* value; // nullptr: unset
        int productMs, floorMs, expected;
    } const cases[] = {
        {nullptr, 20, 5, 20}, {"", 20, 5, 20},
        {"5", 20, 5, 5},      {"8", 20, 5, 8},
        {"1", 20, 5, 5},   // not below the floor
        {"0", 500, 0, 0},  // a wait without a floor may go
        {"50", 20, 5, 20}, // never longer than the product's
        {"5ms", 500, 0, 500}, {"five", 500, 0, 500},
        {"-1", 500, 0, 500},  {"99999999999999999999", 500, 0, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        if (c.value == nullptr) {
            ::unsetenv(kTestPauseEnv);
        } else {
            ::setenv(kTestPauseEnv, c.value, 1);
        }
        EXPECT_EQ(SettlePauseMs(c.productMs, c.floorMs), c.expected);
    }
    if (previous) {
        ::setenv(kTestPauseEnv, previous->c_str(), 1);
    } else {
        ::unsetenv(kTestPauseEnv);
    }
}

} // namespace
