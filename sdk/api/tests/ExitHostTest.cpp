// A host program that returns from main with the card open and a file on air: the engine's
// threads still run while the process exits, and nothing they reach may be gone before they
// are. The sanitizer of the build writes its reports into a folder of the test's own, where an
// exit cut short still leaves the report's file (the exit code alone can stay 0 then).
#include "ApiTestSupport.h"

#include "TestMedia.h"
#include "cardsim/fpga_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Exit {
    const char* standard; // "pal" or "ntsc"
    bool withFile;
    bool poll; // a thread of the host calls an export that logs, over and over
};

void PrintTo(const Exit& e, std::ostream* out) {
    *out << e.standard << (e.withFile ? ", a file on air" : "")
         << (e.poll ? ", a host thread logging" : "");
}

std::string Name(const ::testing::TestParamInfo<Exit>& info) {
    return std::string(info.param.withFile ? "AFileOnAir" : "NothingOnAir") +
           (info.param.poll ? "AndAHostThreadLogging" : "") + "On" +
           (std::string(info.param.standard) == "pal" ? "625" : "525") + "Lines";
}

class ExitWithoutClose : public apitest::ApiTest, public ::testing::WithParamInterface<Exit> {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        ::setenv("VX7000CAST_REGISTRY_DIR", registry_.path().c_str(), 1);
        cardsimtest::Child install(API_INSTALL, {"--modules", AUDIO_RENDERER_DIR});
        while (install.ReadLine(30000) != "<eof>") {
        }
        ASSERT_EQ(install.Wait(), 0);
        // Every sanitizer's reports of the host go to files in the report folder.
        for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            const char* old = std::getenv(variable);
            saved_.emplace_back(variable, old != nullptr ? old : "");
            std::string options = old != nullptr ? old : "";
            options +=
                std::string(options.empty() ? "" : ":") + "log_path=" + reports_.path() + "/report";
            ::setenv(variable, options.c_str(), 1);
        }
    }
    void TearDown() override {
        for (const auto& [variable, value] : saved_) {
            if (value.empty()) {
                ::unsetenv(variable.c_str());
            } else {
                ::setenv(variable.c_str(), value.c_str(), 1);
            }
        }
        ::unsetenv("VX7000CAST_REGISTRY_DIR");
        ApiTest::TearDown();
    }

    // A 720 x 576 MPEG-2 program stream of three seconds with a tone, made once per build.
    std::string MakeFile() {
        return media_.Shared(
            "onair.mpg", {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=3", "-f",
                          "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=3", "-ac",
                          "2", "-c:v", "mpeg2video", "-q:v", "3", "-c:a", "mp2", "-f", "vob"});
    }

    // The reports the sanitizer wrote, each file's text.
    std::string Reports() const {
        std::string all;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(reports_.path(), ec)) {
            std::ifstream in(entry.path());
            std::ostringstream text;
            text << in.rdbuf();
            all += entry.path().filename().string() + ":\n" + text.str() + "\n";
        }
        return all;
    }

    cardsimtest::TempDir registry_;
    cardsimtest::TempDir reports_;
    dstest::TestMedia media_;

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

// The host plays half a second of card time and returns; three runs, since how far the exit
// handlers get before a thread touches what they freed differs from run to run.
TEST_P(ExitWithoutClose, TheHostEndsCleanly) {
    const Exit e = GetParam();
#if defined(__SANITIZE_THREAD__)
    if (e.withFile) {
        // The file's decoder runs on FFmpeg's own threads, which the thread checker does not
        // see: it reports their hand-over as races.
        GTEST_SKIP() << "a file on air is played in the dev build";
    }
#endif
    std::string file = "-";
    if (e.withFile) {
        file = MakeFile();
        ASSERT_FALSE(file.empty()) << media_.lastError();
    }
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::vector<std::string> args{e.standard, file, "500"};
        if (e.poll) {
            args.push_back("poll");
        }
        cardsimtest::Child host(API_EXIT_HOST_C, args);
        std::vector<std::string> lines;
        for (std::string line = host.ReadLine(60000); line != "<eof>" && line != "<timeout>";
             line = host.ReadLine(60000)) {
            lines.push_back(line);
        }
        EXPECT_EQ(host.Wait(60000), 0);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "return");
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_EQ(lines[i].substr(lines[i].rfind(' ') + 1), "1") << lines[i];
        }
        ASSERT_EQ(Reports(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Standards, ExitWithoutClose,
                         ::testing::Values(Exit{"ntsc", true, false}, Exit{"pal", true, false},
                                           Exit{"ntsc", false, true}),
                         Name);

// A host on a machine where the kit was installed as the README says, the installation program
// with no argument: the file opens and plays on the card with its sound, which needs the
// plug-in modules (the card audio renderer) registered by that command alone.
class InstalledByTheReadme : public apitest::InstalledApiTest {
protected:
    dstest::TestMedia media_;
};

TEST_F(InstalledByTheReadme, AHostPlaysAFileWithSoundOnTheCard) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a file on air is played in the dev build";
#endif
    // The same file as the hosts' above, made once per build.
    const std::string file = media_.Shared(
        "onair.mpg", {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=3", "-f", "lavfi",
                      "-i", "sine=frequency=1000:sample_rate=48000:duration=3", "-ac", "2", "-c:v",
                      "mpeg2video", "-q:v", "3", "-c:a", "mp2", "-f", "vob"});
    ASSERT_FALSE(file.empty()) << media_.lastError();
    auto sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    cardsim::FpgaControl fpga(*sim);

    // The host plays the file to its end: the pictures on air then do not depend on how long a
    // loaded machine takes to start the file's graph.
    cardsimtest::Child host(API_EXIT_HOST_C, {"pal", file, "end"});
    std::vector<std::string> lines;
    for (std::string line = host.ReadLine(60000); line != "<eof>" && line != "<timeout>";
         line = host.ReadLine(60000)) {
        lines.push_back(line);
    }
    EXPECT_EQ(host.Wait(60000), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "return");
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].substr(lines[i].rfind(' ') + 1), "1") << lines[i];
    }

    // The test pattern is far from black, and the tone far from silence.
    int pictures = 0;
    for (const auto& p : fpga.PlayedPictures(0)) {
        int bright = 0;
        for (std::size_t i = 0; i < p.picture.size(); i += 2 * 97) {
            bright += p.picture[i] > 40 ? 1 : 0;
        }
        pictures += bright > 100 ? 1 : 0;
    }
    int loud = 0;
    for (const auto& b : fpga.PlayedBlocks(0)) {
        int peak = 0;
        for (std::uint32_t pair : b.samples) {
            const int left = static_cast<std::int16_t>(pair & 0xFFFF);
            peak = std::max(peak, left < 0 ? -left : left);
        }
        loud += peak > 1000 ? 1 : 0;
    }
    EXPECT_GE(pictures, 10) << "pictures of the file on the card";
    EXPECT_GE(loud, 10) << "blocks of the file's tone on the card";
}

} // namespace
