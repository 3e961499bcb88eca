/*
 * Tests for parsing configuration text into a SystemConfig. They cover the defaults of a fresh
 * config, system keys and per-card fields, and the prefault switch, checked against the attached
 * card's actual page residency. They also cover card counts, error messages for bad items, and
 * per-instance block names. ApplyConfigText returns an empty string on success and an error
 * message otherwise, and it applies items in order.
 */
#include "cardsim/config.h"
#include "CardSimTest.h"
#include "card_model.h"
#include "cardsim/control.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using cardsim::ApplyConfigText;
using cardsim::SystemConfig;

TEST(CardSimConfig, DefaultsAreOneCardOfId7A00) {
    SystemConfig c;
    ASSERT_EQ(c.cards.size(), 1u);
    EXPECT_EQ(c.cards[0].cardId, 0x7A00u);
    EXPECT_EQ(c.cards[0].vendorId, 0x544E);
    EXPECT_EQ(c.cards[0].deviceId, 0x7A00);
    EXPECT_EQ(c.cards[0].fpgaVersion, 0x050104u);
    EXPECT_EQ(c.instance, "default");
}

TEST(CardSimConfig, TextSetsCardsAndSystem) {
    SystemConfig c;
    // Items are split by newlines or ';', and '#' starts a comment. Numbers may be hex or decimal:
    // vendor 21582 is given in decimal.
    std::string err = ApplyConfigText("instance = t1 ; host_bridge = 0x25708086\n"
                                      "card = id=0x7A10 fpga=0x050100 # a comment\n"
                                      "card = device=0x7A20 vendor=21582 board=0x020000\n"
                                      "state_dir = /tmp/x",
                                      c);
    ASSERT_EQ(err, "");
    EXPECT_EQ(c.instance, "t1");
    EXPECT_EQ(c.hostBridgeId, 0x25708086u);
    EXPECT_EQ(c.stateDir, "/tmp/x");
    ASSERT_EQ(c.cards.size(), 2u);
    EXPECT_EQ(c.cards[0].cardId, 0x7A10u);
    EXPECT_EQ(c.cards[0].fpgaVersion, 0x050100u);
    EXPECT_EQ(c.cards[1].deviceId, 0x7A20);
    EXPECT_EQ(c.cards[1].vendorId, 21582);
    EXPECT_EQ(c.cards[1].boardVersion, 0x020000u);
    // Only a line that names its board version seeds a new EEPROM with it.
    EXPECT_FALSE(c.cards[0].boardVersionGiven);
    EXPECT_TRUE(c.cards[1].boardVersionGiven);
    // The first card line never named signals, so it keeps the 0xFFFF default.
    EXPECT_EQ(c.cards[0].signals, 0xFFFFu);
    // This is a separate call on the same config, and its single card line lands at index 0.
    ASSERT_EQ(ApplyConfigText("card = signals=0x5", c), "");
    EXPECT_EQ(c.cards[0].signals, 0x5u);
    EXPECT_EQ(c.cards[0].configDeviceId, 0x12u);
    ASSERT_EQ(ApplyConfigText("card = configdev=0x14", c), "");
    EXPECT_EQ(c.cards[0].configDeviceId, 0x14u);
    EXPECT_FALSE(c.cards[0].mappedWindows);
    ASSERT_EQ(ApplyConfigText("card = mapped=1", c), "");
    EXPECT_TRUE(c.cards[0].mappedWindows);
}

// With prefault, a view of a card's block comes with its pages: the card's memory is there before
// anything used it, where without it the pages come one by one as the card first writes them.
TEST(CardSimConfig, PrefaultBringsInTheCardsBlockAtTheAttach) {
    SystemConfig c;
    ASSERT_EQ(ApplyConfigText("prefault = 1", c), "");
    EXPECT_TRUE(c.prefault);
    ASSERT_EQ(ApplyConfigText("prefault = 0", c), "");
    EXPECT_FALSE(c.prefault);
    EXPECT_NE(ApplyConfigText("prefault = 2", c), "");

    cardsimtest::TempDir state;
    // mincore fills one byte per page, so the vector holds span size divided by page size bytes.
    // Bit 0 of each byte marks a resident page.
    const long page = ::sysconf(_SC_PAGESIZE);
    for (const bool prefault : {false, true}) {
        SCOPED_TRACE(prefault);
        SystemConfig config;
        // A unique instance name per pass keeps the two attaches from sharing a block, since block
        // names differ per instance.
        ASSERT_EQ(ApplyConfigText("instance = " + cardsimtest::UniqueName("prefault") +
                                      "\nstate_dir = " + state.path() +
                                      "\nprefault = " + (prefault ? "1" : "0"),
                                  config),
                  "");
        auto card = cardsim::Card::Attach(config, 0);
        ASSERT_NE(card, nullptr);
        const std::span<std::byte> memory = card->Model().CardMemory();
        std::vector<unsigned char> in(memory.size() / static_cast<std::size_t>(page));
        ASSERT_EQ(::mincore(memory.data(), memory.size(), in.data()), 0);
        std::size_t resident = 0;
        for (unsigned char p : in) {
            resident += p & 1;
        }
        if (prefault) {
            EXPECT_EQ(resident, in.size());
        } else {
            // Without prefault, fewer than half the pages may be resident. This loose bound allows
            // for pages the attach itself touched.
            EXPECT_LT(resident, in.size() / 2);
        }
    }
}

TEST(CardSimConfig, CardCountAndZeroCards) {
    SystemConfig c;
    ASSERT_EQ(ApplyConfigText("cards = 3", c), "");
    EXPECT_EQ(c.cards.size(), 3u);
    // Zero is accepted and leaves the card list empty, unlike the out-of-range counts rejected
    // below.
    ASSERT_EQ(ApplyConfigText("cards = 0", c), "");
    EXPECT_TRUE(c.cards.empty());
}

// Both a count above the limit (17) and a negative count are rejected. vendor=0x10000 overflows
// the 16-bit vendor field and is reported as a bad number.
TEST(CardSimConfig, BadItemsAreReportedAndStopTheText) {
    struct Case {
        const char* text;
        const char* fragment;
    } cases[] = {
        {"bogus = 1", "unknown key"},
        {"cards = 17", "cards"},
        {"cards = -1", "cards"},
        {"card = id=zz", "bad number"},
        {"card = vendor=0x10000", "bad number"},
        {"card = colour=red", "unknown field"},
        {"card = id", "name=value"},
        {"card = mapped=2", "mapped"},
        {"host_bridge = ", "host_bridge"},
        {"instance = ", "instance"},
        {"just words", "key = value"},
    };
    for (const auto& tc : cases) {
        SystemConfig c;
        std::string err = ApplyConfigText(tc.text, c);
        // Only a fragment of the message is checked, and a failure prints the input and the full
        // error.
        EXPECT_NE(err.find(tc.fragment), std::string::npos) << tc.text << " -> " << err;
    }
    SystemConfig c;
    // Parsing stops at the first bad item, so the later "instance = b" is never applied.
    EXPECT_NE(ApplyConfigText("instance = a; bogus = 1; instance = b", c), "");
    EXPECT_EQ(c.instance, "a"); // items before the bad one stay applied
}

TEST(CardSimConfig, BlockNamesDifferPerInstanceAndCard) {
    SystemConfig a, b;
    a.instance = "one";
    b.instance = "two";
    // A block name depends on both the instance and the card index, so no two simulated cards or
    // instances collide.
    EXPECT_NE(cardsim::CardBlockName(a, 0), cardsim::CardBlockName(b, 0));
    EXPECT_NE(cardsim::CardBlockName(a, 0), cardsim::CardBlockName(a, 1));
}

} // namespace
