// The test kit's command runner: the two outputs kept apart however much each carries, the
// exit status, and the output's lines.
#include "os_testing/Command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandOutput, KeepsTheOutputsApartWithTheExitStatus) {
    struct Case {
        const char* command;
        const char* out;
        const char* errors;
        int status;
    };
    const Case cases[] = {
        {"printf 'a\\nb'; printf 'oops\\n' >&2", "a\nb", "oops\n", 0},
        {"printf 'x\\n'; exit 3", "x\n", "", 3},
        {"printf 'e\\n' >&2; exit 1", "", "e\n", 1},
        {"kill -9 $$", "", "", 128 + 9},
        {"cat", "", "", 0}, // its input is empty: it ends at once
        {"exec /no/such/program 2>/dev/null", "", "", 127},
    };
    for (const Case& c : cases) {
        const ostesting::CommandOutput run = ostesting::RunCommand(c.command);
        EXPECT_EQ(run.out, c.out) << c.command;
        EXPECT_EQ(run.errors, c.errors) << c.command;
        EXPECT_EQ(run.status, c.status) << c.command;
    }
}

// A command that fills one pipe while the test would be waiting on the other still ends.
TEST(CommandOutput, ReadsBothOutputsAsTheyFill) {
    const ostesting::CommandOutput run =
        ostesting::RunCommand("head -c 1000000 /dev/zero >&2; head -c 300000 /dev/zero");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors.size(), 1000000u);
    EXPECT_EQ(run.out.size(), 300000u);
}

TEST(CommandOutput, LinesDropTheirEnds) {
    ostesting::CommandOutput run;
    run.out = "one\r\ntwo\n\nthree";
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"one", "two", "", "three"}));
    run.out = "";
    EXPECT_TRUE(run.Lines().empty());
}

} // namespace
