// The README's host example, run as a new user runs it: its C program and the lines of its shell
// blocks, taken from the README itself so that the two cannot drift apart. The lines run in a
// folder of the test's own where `sdk` and `platform` lead to this source tree and
// `build/release` to this build, with HOME a folder of the test's own that holds a short sample
// clip where the demonstration script puts it; the build lines are left out, since the test runs
// inside a build. One change is made to a line: in a sanitizer build the compile line gets that
// build's sanitizer options, as the library it links carries their runtime (a plain host cannot
// load it, which is why the README builds the release preset's).
#include "CardSimTest.h"
#include "TestMedia.h"
#include "hardware/base/LogFile.h"
#include "os_testing/Command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kSection = "## Use the SDK from a host program";

struct Example {
    std::string program;               // the C block
    std::vector<std::string> commands; // the shell blocks' lines, in order
};

// The fenced blocks of the README's host section.
Example ReadExample(const std::string& readme) {
    std::ifstream in(readme);
    Example example;
    std::string line;
    bool inSection = false;
    std::string fence; // the open block's language, empty outside a block
    while (std::getline(in, line)) {
        if (fence.empty() && line.rfind("## ", 0) == 0) {
            inSection = line == kSection;
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (line.rfind("```", 0) == 0) {
            fence = fence.empty() ? line.substr(3) : std::string();
            continue;
        }
        if (fence == "c") {
            example.program += line + "\n";
        } else if (fence == "sh" && !line.empty()) {
            example.commands.push_back(line);
        }
    }
    return example;
}

TEST(ReadmeExample, PlaysTheSampleClipOnCard0ToItsEnd) {
    const Example example = ReadExample(README_PATH);
    ASSERT_NE(example.program.find("int main("), std::string::npos) << "no C block in the README";
    ASSERT_FALSE(example.commands.empty()) << "no shell lines in the README";

    // Simulated cards and a registry of the test's own (the installation writes there), which the
    // lines inherit, and a log folder of its own.
    cardsimtest::SimulatedCards cards;
    ASSERT_TRUE(cards.installed());
    ostesting::TemporaryLogFolder logs(kLogDirEnv);

    // The user's folder with the sample clip, two seconds long to keep the test short.
    dstest::TestMedia media;
    const fs::path home = fs::path(media.dir()) / "home";
    const fs::path state = home / ".local/state/vx7000cast";
    fs::create_directories(state);
    ASSERT_TRUE(media.RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=2",
                                 "-f", "lavfi", "-i", "sine=frequency=1000:duration=2", "-c:v",
                                 "mpeg2video", "-q:v", "3", "-c:a", "mp2", "-b:a", "192k",
                                 (state / "sample.mpg").string()}))
        << media.lastError();

    // The source tree and this build where the README's lines expect them.
    const fs::path work = fs::path(media.dir()) / "source";
    fs::create_directories(work / "build");
    fs::create_directory_symlink(fs::path(SOURCE_DIR) / "sdk", work / "sdk");
    fs::create_directory_symlink(fs::path(SOURCE_DIR) / "platform", work / "platform");
    fs::create_directory_symlink(BUILD_DIR, work / "build/release");
    std::ofstream(work / "play.c") << example.program;

    std::ostringstream script;
    script << "set -ex\ncd '" << work.string() << "'\nexport HOME='" << home.string()
           << "'\nunset XDG_STATE_HOME\n";
    bool compiled = false;
    bool ran = false;
    for (const std::string& command : example.commands) {
        if (command.rfind("cmake ", 0) == 0) {
            continue;
        }
        if (command.rfind("cc ", 0) == 0) {
            script << command << " " << SANITIZE_OPTIONS << "\n";
            compiled = true;
            continue;
        }
        ran = ran || command.rfind("build/release/play ", 0) == 0;
        script << command << "\n";
    }
    ASSERT_TRUE(compiled) << "no compile line in the README";
    ASSERT_TRUE(ran) << "no line in the README runs the example";
    const std::string scriptPath = (fs::path(media.dir()) / "readme.sh").string();
    std::ofstream(scriptPath) << script.str();

    const ostesting::CommandOutput run = ostesting::RunCommand("bash " + scriptPath + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("played " + (state / "sample.mpg").string()), std::string::npos)
        << run.out;
}

} // namespace
