// The waits the hardware layer makes for the card's parts to settle.
//
// The product waits as long as the parts need. A test process on the simulated card, whose
// parts settle at once, may shorten the waits through the environment (so the helper processes
// it starts shorten them too): VX7000CAST_TEST_PAUSE_MS=<n> cuts every such wait to n
// milliseconds, never below the floor its caller gives (the EEPROM's per-byte pause never
// below the part's write cycle). A wait is never made longer, and unset, empty or anything but
// a whole number of milliseconds leaves the product's waits. The variable is read at every
// wait, so a test of a wait can take it away for the span of the test.
#pragma once

// Environment variable: the longest settle wait, in milliseconds, of a test process.
inline constexpr const char* kTestPauseEnv = "VX7000CAST_TEST_PAUSE_MS";

// The wait of `productMs` milliseconds, or the test's shorter one, not below `floorMs`.
int SettlePauseMs(int productMs, int floorMs = 0);
