// From a C host: the preview and the level bar drawn into X11 windows the
// host made through Xlib and handed over by their ids.
#include "ApiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

class PreviewHost : public apitest::InstalledApiTest {};

TEST_F(PreviewHost, ThePreviewAndTheLevelBarDrawIntoTheHostsWindows) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display (the test command provides one)";
    }
    auto sim = cards_.Attach(0); // the card is powered on, its input live
    ASSERT_NE(sim, nullptr);
    cardsimtest::Child host(API_PREVIEW_HOST_C, {"1"});
    std::map<std::string, std::string> results;
    for (;;) {
        // The host looks at its windows for up to a minute before it answers again.
        const std::string line = host.ReadLine(120000);
        if (line == "<eof>" || line == "<timeout>") {
            break;
        }
        const std::size_t blank = line.find(' ');
        results[line.substr(0, blank)] = line.substr(blank + 1);
    }
    EXPECT_EQ(host.Wait(), 0);
    ASSERT_EQ(results["display"], "1");
    EXPECT_EQ(results["open"], "1");
    EXPECT_EQ(results["close"], "1");
    EXPECT_EQ(results["set"], "1");
    EXPECT_EQ(results["enable"], "1");
    EXPECT_EQ(results["bars"], "1");
    EXPECT_NE(results["centre"], "000000") << "the preview shows the output";
    EXPECT_NE(results["lit"], "0") << "the bar shows the captured sound";
    EXPECT_EQ(results["disable"], "1");
}

} // namespace
