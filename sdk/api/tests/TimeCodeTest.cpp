// The packed time code of the exported interface.
#include "api/TimeCodePacking.h"

#include <gtest/gtest.h>

namespace {

// True only when all four fields match, so a single assertion checks a whole unpacked time code.
bool Same(const TimeCode& a, const TimeCode& b) {
    return a.nHours == b.nHours && a.nMinutes == b.nMinutes && a.nSeconds == b.nSeconds &&
           a.nFrames == b.nFrames;
}

} // namespace

TEST(TimeCodePacking, PacksFieldByFieldAndUnpacksBack) {
    struct Case {
        TimeCode in;
        std::uint32_t packed;
    };
    // Hours take the top byte and frames the lowest: {1, 2, 3, 4} packs to 0x01020304, and one
    // second alone is 1 << 8 = 256.
    const Case cases[] = {
        {{1, 2, 3, 4}, 16909060u}, // 0x01020304
        {{0, 0, 1, 0}, 256u},      // one second
        {{0, 1, 0, 0}, 65536u},    // one minute
        {{255, 255, 255, 255}, 0xFFFFFFFFu},
        {{0, 0, 0, 0}, 0u},
    };
    for (const Case& c : cases) {
        // Tags any failure with the packed value, which tells the cases apart.
        SCOPED_TRACE(c.packed);
        EXPECT_EQ(PackTimeCode(c.in), c.packed);
        EXPECT_TRUE(Same(UnpackTimeCode(c.packed), c.in));
    }
}

TEST(TimeCodePacking, FieldsAboveEightBitsLoseTheirHighBitsAndNeverSpill) {
    // 300 is 0x12C; only 0x2C = 44 lands in the minutes byte and nothing carries into hours.
    EXPECT_EQ(PackTimeCode({0, 300, 0, 0}), 44u << 16); // 300 & 0xFF
    EXPECT_EQ(PackTimeCode({0, 0, 0, 256}), 0u);
    EXPECT_EQ(PackTimeCode({0, 0, 0, -1}), 0xFFu); // only the low byte, not the sign
    // 513 is 0x201, so its low byte 1 lands at bit 24.
    EXPECT_EQ(PackTimeCode({513, 0, 0, 0}), 1u << 24);
    const TimeCode back = UnpackTimeCode(PackTimeCode({0, 300, 0, 0}));
    EXPECT_EQ(back.nMinutes, 44);
    EXPECT_EQ(back.nHours, 0);
    EXPECT_EQ(back.nSeconds, 0);
}
