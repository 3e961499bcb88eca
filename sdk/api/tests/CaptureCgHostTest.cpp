// End to end: a C host using only the public header passes the simulated
// card's input through a DVE window with a CG rectangle over it; the card's
// played pictures show it.
#include "ApiTestSupport.h"

#include "cardsim/fpga_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// The composed output keeps the card's frame pace, except under the thread
// checker, which slows every picture far below it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kOnTheCardsPace = false;
#else
constexpr bool kOnTheCardsPace = true;
#endif

class CaptureCgHost : public apitest::InstalledApiTest {};

// How long the host may stay silent, and the played pictures may go without the rectangle: its
// first lines come after a card's open and the set-up of its capture, under a sanitizer on a
// machine that runs other tests beside it.
constexpr int kHostSilenceMs = 180000;

// Luma of the pixel at (x, y) of a packed 4:2:2 picture (Y0 U Y1 V).
int Luma(const std::vector<std::uint8_t>& picture, int x, int y) {
    return picture[static_cast<std::size_t>(y) * 720 * 2 + static_cast<std::size_t>(x) * 2];
}

TEST_F(CaptureCgHost, TheCapturedPictureInItsWindowWithTheCgRectangleOverIt) {
    auto sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    cardsim::FpgaControl fpga(*sim);

    // Window: the lower right quarter; rectangle: opaque red inside it.
    cardsimtest::Child host(API_CAPTURE_HOST_C,
                            {"360", "288", "360", "288", "400", "320", "64", "32", "0xFFFF0000"});
    std::map<std::string, int> results;
    for (;;) {
        const std::string line = host.ReadLine(kHostSilenceMs);
        ASSERT_NE(line, "<eof>");
        ASSERT_NE(line, "<timeout>");
        if (line == "ready") {
            break;
        }
        const std::size_t blank = line.find(' ');
        results[line.substr(0, blank)] = std::atoi(line.c_str() + blank + 1);
    }
    EXPECT_EQ(results["open"], 1);
    EXPECT_EQ(results["rectangle"], 1);
    EXPECT_EQ(results["overlay"], 1);
    EXPECT_EQ(results["update"], 1);
    EXPECT_EQ(results["capture"], 1);
    EXPECT_EQ(results["dve"], 1);
    EXPECT_EQ(results["source"], 1);
    EXPECT_EQ(results["window"], 1);

    // A picture played after the update carries the rectangle (red has the
    // luma 82) over the captured input in its window, once the first
    // captured picture came through.
    const std::uint64_t after =
        fpga.PlayedPictures(0).empty() ? 0 : fpga.PlayedPictures(0).back().seq;
    std::vector<std::uint8_t> picture;
    const bool shown =
        !kOnTheCardsPace ||
        cardsimtest::WaitFor(
            [&] {
                for (const auto& played : fpga.PlayedPictures(0, after)) {
                    const bool rectangle = std::abs(Luma(played.picture, 430, 335) - 82) <= 3;
                    const bool captured = std::abs(Luma(played.picture, 370, 300) - 180) <= 4;
                    if (rectangle && captured) {
                        picture = played.picture;
                        return true;
                    }
                }
                return false;
            },
            kHostSilenceMs);
    EXPECT_TRUE(shown);

    if (kOnTheCardsPace && shown) {
        // Outside the window the captured input does not show; inside it the
        // whole captured picture at half size: its first bar (75 % white, luma
        // 180) starts at the window's left edge, and beside the rectangle
        // (window x 104, picture x 208) lies the third bar (cyan, luma 131).
        EXPECT_LE(Luma(picture, 100, 100), 20);
        EXPECT_NEAR(Luma(picture, 370, 300), 180, 4);
        EXPECT_NEAR(Luma(picture, 400 + 63, 320 + 31), 82, 3);
        EXPECT_NEAR(Luma(picture, 400 + 64, 320 + 32), 131, 4) << "the bar beside the rectangle";
    }
    host.Send("stop");
    EXPECT_EQ(host.ReadLine(kHostSilenceMs), "close 1");
    EXPECT_EQ(host.Wait(kHostSilenceMs), 0);
    if (!kOnTheCardsPace) {
        GTEST_SKIP() << "under the thread checker the output does not keep the card's pace: "
                        "the host's calls were checked, the pictures were not";
    }
}

} // namespace
