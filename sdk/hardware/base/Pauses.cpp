/*
 * Returns the settle wait in milliseconds: the product's value, or a whole number read from the
 * environment variable named by kTestPauseEnv, clamped between floorMs and productMs.
 */
#include "hardware/base/Pauses.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

int SettlePauseMs(int productMs, int floorMs) {
    const char* text = std::getenv(kTestPauseEnv);
    if (text == nullptr || *text == '\0') {
        return productMs;
    }
    char* end = nullptr;
    errno = 0;
    const long asked = std::strtol(text, &end, 10);
    // Trailing text, a range error or a negative number leaves the product's wait, e.g. "5ms" or
    // "-1".
    if (errno != 0 || *end != '\0' || asked < 0) {
        return productMs;
    }
    // e.g. product 500, floor 20: "5" gives 20, "100" gives 100, "1000" gives 500.
    const long shortened = std::max(asked, static_cast<long>(floorMs));
    return static_cast<int>(std::min(shortened, static_cast<long>(productMs)));
}
