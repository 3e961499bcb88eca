// The SDK-API base level's own work, which no export reaches: colour
// conversion, the named-event checks and the interrupt events, the memory
// test with the card's streams stopped around it, the block operations.
#include "ApiTestSupport.h"

#include "api/SdkApi.h"
#include "api/Vx7000castSdkCard.h"
#include "api/exports/ExportFrame.h"
#include "engine/Vx7000castMainFunc.h"

#include "cardsim/fpga_control.h"

#include "os/sync.h"
#include "os/ui.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Holds the three components as int and compares them member by member through the defaulted
// operator, so one expectation checks a whole conversion.
struct Ycc {
    int y, cb, cr;
    bool operator==(const Ycc&) const = default;
};

// Expects the call to answer 1 and widens the three bytes into a Ycc; a failed call leaves all
// three at zero.
Ycc Convert(CSdkApi& api, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    std::uint8_t y = 0, cb = 0, cr = 0;
    EXPECT_EQ(api.RgbToYCbCr(r, g, b, &y, &cb, &cr), 1);
    return {y, cb, cr};
}

TEST(SdkApiColour, RgbToStudioRangeYCbCr) {
    CVx7000castSdkApi api(nullptr, nullptr);
    struct Case {
        std::uint32_t r, g, b;
        Ycc ycc;
    };
    // Studio range: black maps to Y 16, white to Y 235, and grey keeps both chroma values at 128.
    // In the last case the low bytes are 0xFF, 0x00 and 0x00, which is pure red, so it expects
    // red's values.
    const Case cases[] = {
        {0, 0, 0, {16, 128, 128}},
        {255, 255, 255, {235, 128, 128}},
        {255, 0, 0, {82, 90, 240}},
        {0, 255, 0, {145, 54, 34}},
        {0, 0, 255, {41, 240, 110}},
        {128, 128, 128, {126, 128, 128}},
        // Only the low byte of each colour counts.
        {0x1FF, 0x100, 0x200, {82, 90, 240}},
    };
    for (const Case& c : cases) {
        // Labels any failure with the input triple, so the failing case can be found.
        SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
        EXPECT_EQ(Convert(api, c.r, c.g, c.b), c.ycc);
    }
    std::uint8_t y = 0;
    // A null chroma pointer makes the whole call answer 0.
    EXPECT_EQ(api.RgbToYCbCr(0, 0, 0, &y, nullptr, &y), 0);
}

TEST(SdkApiColour, RgbImageToPackedWordsPairByPair) {
    CVx7000castSdkApi api(nullptr, nullptr);
    // Black then white: Cb of black, Y of black, Cr of white, Y of white.
    const std::vector<std::uint32_t> blackWhite = {0x000000, 0xFFFFFF};
    std::uint32_t word = 0;
    EXPECT_EQ(api.RgbImageToUyvy(blackWhite.data(), &word, 2, 1), 1);
    // The expected word is built from black's Cb 0x80 and Y 0x10 and white's Cr 0x80 and Y 0xEB,
    // highest byte first, which gives 0x801080EB.
    EXPECT_EQ(word, 0x801080EBu);

    // Three pixels a row, two rows, each row exactly as long as it is: the
    // odd row's last pixel pairs with itself and nothing beyond is read.
    auto pixels = std::make_unique<std::uint32_t[]>(6);
    const std::uint32_t row[] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int i = 0; i < 6; ++i) {
        pixels[i] = row[i % 3];
    }
    // The words are filled with a marker first, so any word the conversion leaves unwritten would
    // show in the comparison. Three pixels a row pack into two words, and two rows give four.
    std::vector<std::uint32_t> words(4, 0xDEADBEEF);
    EXPECT_EQ(api.RgbImageToUyvy(pixels.get(), words.data(), 3, 2), 1);
    // red (82, 90, 240), green (145, 54, 34), blue (41, 240, 110)
    const std::uint32_t redGreen = 90u << 24 | 82u << 16 | 34u << 8 | 145u;
    // Blue has no partner, so it gives both halves: Cb 240, Y 41, Cr 110, and its Y 41 again.
    const std::uint32_t blueBlue = 240u << 24 | 41u << 16 | 110u << 8 | 41u;
    EXPECT_EQ(words, (std::vector<std::uint32_t>{redGreen, blueBlue, redGreen, blueBlue}));

    // Nothing to do, and sizes whose pixel count overflows: nothing written.
    word = 5;
    EXPECT_EQ(api.RgbImageToUyvy(blackWhite.data(), &word, 0, 1), 1);
    EXPECT_EQ(api.RgbImageToUyvy(blackWhite.data(), &word, 2, 0), 1);
    // 65536 times 65536 is 2^32, which wraps to 0 in 32 bits. The call still answers 0, unlike the
    // truly empty sizes above, which answer 1.
    EXPECT_EQ(api.RgbImageToUyvy(blackWhite.data(), &word, 0x10000, 0x10000), 0);
    EXPECT_EQ(api.RgbImageToUyvy(blackWhite.data(), &word, 0xFFFFFFFFu, 2), 0);
    EXPECT_EQ(api.RgbImageToUyvy(nullptr, &word, 2, 1), 0);
    // None of the five calls touched the word.
    EXPECT_EQ(word, 5u);
}

TEST(SdkApiBlocks, CopyAndFillWordsByTheirBlocks) {
    CVx7000castSdkApi api(nullptr, nullptr);
    std::vector<std::uint32_t> source(8), destination(8, 0);
    for (std::uint32_t i = 0; i < 8; ++i) {
        source[i] = i + 1;
    }
    // Counts are in 32-bit words rounded down to whole blocks: 5 words make two pairs, so four
    // words are copied and the fifth is left alone.
    api.Copy64(destination.data(), source.data(), 5); // two pairs
    EXPECT_EQ(destination, (std::vector<std::uint32_t>{1, 2, 3, 4, 0, 0, 0, 0}));
    api.Fill64(destination.data(), 9, 8);
    EXPECT_EQ(destination, std::vector<std::uint32_t>(8, 9));
    // Seven words hold one block of four, so words 4 to 7 keep the fill value 9.
    api.Copy128(destination.data(), source.data(), 7); // one block of four
    EXPECT_EQ(destination, (std::vector<std::uint32_t>{1, 2, 3, 4, 9, 9, 9, 9}));
    // These calls return no result; the test only requires that they return.
    api.Copy64(nullptr, source.data(), 8);
    api.Fill64(nullptr, 0, 8);
    api.Copy128(destination.data(), nullptr, 8);
}

TEST(SdkApiBase, BlackLevelAndReservedOperationsDoNothing) {
    CVx7000castSdkApi api(nullptr, nullptr);
    std::uint32_t value = 77;
    // The call answers 1 but leaves the value at 77.
    EXPECT_EQ(api.GetVideoBlackLevel(0, &value), 1);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(api.SetVideoBlackLevel(0, 3), 1);
    EXPECT_EQ(api.Reserved84(1, 2), 1);
    api.Reserved9();
    // Without a main function or a board, what reaches them fails.
    EXPECT_EQ(api.GetInterruptEvent("anything"), nullptr);
    EXPECT_EQ(api.CreateInterruptEvent("anything"), nullptr);
    EXPECT_EQ(api.CheckNamedEvent("anything"), 0);
    EXPECT_EQ(api.TestSdram(), 0);
    EXPECT_EQ(api.CgWriteRectangle(0, 0, 1, 1, &value), 0);
}

class SdkApiOnACard : public apitest::ApiTest {
protected:
    // Routes message boxes into boxes_, so a test can count reports instead of showing them. The
    // sink in place before is kept for TearDown.
    void SetUp() override {
        ApiTest::SetUp();
        previousSink_ = os::SetMessageBoxSink([this](const std::string&, const std::string& text,
                                                     os::UINT) { boxes_.push_back(text); });
    }
    void TearDown() override {
        ApiTest::TearDown();
        // Puts back the sink saved in SetUp, once the base teardown has run.
        os::SetMessageBoxSink(previousSink_);
    }
    // Opens card 0 through the export and takes the card's SDK-API object from the card table; it
    // answers null when the open fails.
    CVx7000castSdkApi* Open(unsigned mode) {
        if (Tarnel_Vx7kcast_OpenCard(mode, 0) != 1) {
            return nullptr;
        }
        return g_pCardTable[0]->m_pSdkApi.get();
    }
    // The engine's threads end, so that nothing but the test moves card memory.
    static void EndEngineThreads(CVx7000castMainFunc* engine) {
        // The stop flag is set before the event is signalled. Every thread handle that is not null
        // is then waited on without a timeout.
        engine->m_bStop = 1;
        os::SetEvent(engine->m_hStopEvent);
        for (os::HANDLE h : engine->m_ahThreads) {
            if (h != nullptr) {
                os::WaitForSingleObject(h, os::INFINITE);
            }
        }
    }

    std::vector<std::string> boxes_;
    os::MessageBoxSink previousSink_;
};

TEST_F(SdkApiOnACard, CheckNamedEventTellsWhetherTheEventExists) {
    // No simulated card is attached here; the named-event check needs only the opened API.
    CVx7000castSdkApi* api = Open(0x8001);
    ASSERT_NE(api, nullptr);
    const std::string name = cardsimtest::UniqueName("vxCheckedEvent");
    EXPECT_EQ(api->CheckNamedEvent(name.c_str()), 0);
    os::HANDLE event = os::CreateEventA(nullptr, os::FALSE, os::FALSE, name.c_str());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(api->CheckNamedEvent(name.c_str()), 1);
    // A second check still finds the event, so checking does not consume the test's own handle.
    EXPECT_EQ(api->CheckNamedEvent(name.c_str()), 1) << "the check closed its own handle only";
    os::CloseHandle(event);
    // Once the test's only handle is closed, the name no longer exists.
    EXPECT_EQ(api->CheckNamedEvent(name.c_str()), 0);
    EXPECT_EQ(api->CheckNamedEvent(nullptr), 0);
}

TEST_F(SdkApiOnACard, AnInterruptEventIsSetByTheCardAndFoundByItsName) {
    // The simulated card is attached before the open, so mode 1 finds a board to raise interrupts
    // on.
    auto sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    CVx7000castSdkApi* api = Open(1);
    ASSERT_NE(api, nullptr);
    const std::string name = cardsimtest::UniqueName("vxInterruptEvent");
    EXPECT_EQ(api->GetInterruptEvent(name.c_str()), nullptr);
    os::HANDLE event = api->CreateInterruptEvent(name.c_str());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(api->GetInterruptEvent(name.c_str()), event);
    EXPECT_EQ(api->CheckNamedEvent(name.c_str()), 1);
    sim->RaiseLocalInterrupt(1);
    // Raising local interrupt 1 must set the event within 5000 ms.
    EXPECT_EQ(os::WaitForSingleObject(event, 5000), os::WAIT_OBJECT_0);
    EXPECT_EQ(api->DestroyInterruptEvent(event), 1);
    EXPECT_EQ(api->GetInterruptEvent(name.c_str()), nullptr);
    // After the first destroy, the same handle is refused.
    EXPECT_EQ(api->DestroyInterruptEvent(event), 0) << "no longer the registry's";
}

TEST_F(SdkApiOnACard, MemoryTestOnAStuckBitFailsAndTheStreamsStartAgain) {
    auto sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    cardsim::FpgaControl fpga(*sim);
    CVx7000castSdkApi* api = Open(1);
    ASSERT_NE(api, nullptr);
    // The engine's threads end before the clock goes manual and the faults are set, so the memory
    // test is the only thing moving card memory.
    EndEngineThreads(g_pCardTable[0]->m_pCardMainFunc.get());
    sim->SetManualClock(true);
    // Two bits of one address are stuck, bit 3 at 1 and bit 4 at 0. The test fails, and its single
    // report lands in boxes_.
    sim->SetMemoryStuckBit(0x345678, 3, 1);
    sim->SetMemoryStuckBit(0x345678, 4, 0);
    EXPECT_EQ(api->TestSdram(), 0);
    EXPECT_EQ(boxes_.size(), 1u);
    // The faults are cleared before the streams are checked, so the DMA test below can pass.
    sim->ClearMemoryFaults();

    // Every stream was started again: the card captures on both channels.
    const std::uint64_t pictures0 = fpga.CapturedPictures(0);
    const std::uint64_t pictures1 = fpga.CapturedPictures(1);
    const std::uint64_t blocks0 = fpga.CapturedBlocks(0);
    // 200,000,000 ns is 200 ms of card time, enough for both channels to capture more pictures.
    sim->StepNs(200'000'000);
    EXPECT_GT(fpga.CapturedPictures(0), pictures0);
    EXPECT_GT(fpga.CapturedPictures(1), pictures1);
    EXPECT_GT(fpga.CapturedBlocks(0), blocks0);

    // The same around the test by DMA.
    EXPECT_EQ(api->TestSdramByDma(0, 0), 1);
    const std::uint64_t after = fpga.CapturedPictures(0);
    sim->StepNs(200'000'000);
    EXPECT_GT(fpga.CapturedPictures(0), after);
}

TEST_F(SdkApiOnACard, CgWriteRectangleKeepsTheEnginesChecks) {
    CVx7000castSdkApi* api = Open(0x8000); // owner with CG, no card
    ASSERT_NE(api, nullptr);
    const std::vector<std::uint32_t> pixels(4, 0x00FF00FFu);
    // What is written is read back unchanged from the same 2 by 2 rectangle.
    EXPECT_EQ(api->CgWriteRectangle(10, 20, 2, 2, pixels.data()), 1);
    std::vector<std::uint32_t> back(4, 0);
    EXPECT_EQ(api->CgGetRectangle(10, 20, 2, 2, back.data()), 1);
    EXPECT_EQ(back, pixels);
    // Rectangles that leave the image, also by wrapping sums, are refused.
    EXPECT_EQ(api->CgWriteRectangle(719, 0, 2, 1, pixels.data()), 0);
    // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, so only a check that avoids the sum catches it; the
    // same holds for 0xFFFFFFFE + 4, which wraps to 2.
    EXPECT_EQ(api->CgWriteRectangle(0xFFFFFFFFu, 0, 2, 1, pixels.data()), 0);
    EXPECT_EQ(api->CgWriteRectangle(0, 0xFFFFFFFEu, 1, 4, pixels.data()), 0);
    // A null pixel buffer is refused before anything is written.
    EXPECT_EQ(api->CgWriteRectangle(0, 0, 1, 1, nullptr), 0);
}

} // namespace
