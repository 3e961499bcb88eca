// Open and close cycles of the real card object on one simulated card: the
// engine's buffers are mapped memory that LeakSanitizer does not see, so the
// test watches the address space, and LeakSanitizer the heap.
#include "CardSimTest.h"

#include "api/Vx7000castSdkCard.h"
#include "hardware/base/LogFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

// Freed heap blocks wait in the address sanitizer's quarantine, still mapped;
// a small one keeps them from hiding what the engine maps and unmaps.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=8";
}

namespace {

// Address space of this process in pages.
long MappedPages() {
    std::ifstream in("/proc/self/statm");
    long pages = 0;
    in >> pages;
    return pages;
}

} // namespace

TEST(EngineCycles, FiftyOpenCloseCyclesKeepTheMappedMemoryFlat) {
    ostesting::TemporaryLogFolder logs(kLogDirEnv);
    cardsimtest::SimulatedCards cards;
    ASSERT_TRUE(cards.installed());
    long baseline = 0;
    for (int cycle = 0; cycle < 50; ++cycle) {
        CVx7000castSdkCard owner(0);
        ASSERT_EQ(owner.CreateCardObjects(static_cast<std::uint32_t>(cycle % 2)), 1) << cycle;
        ASSERT_EQ(owner.Close(), 1) << cycle;
        if (cycle == 1) {
            baseline = MappedPages();
        }
    }
    // The buffers of one open alone are about 190 MB (48000 pages).
    EXPECT_LT(MappedPages() - baseline, 4096) << "pages now vs. after the second cycle";
}
