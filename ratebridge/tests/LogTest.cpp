/*
 * Exercises the log writer on an injected clock, each test with a fresh CRatebridgeLog and an
 * emptied test folder. A writer names its file from the current local date and prefixes each line
 * with that date and time. Tests check the prefix, the cutting of long messages, the owner-only
 * file mode and when a file rolls over to the next date. A derived fixture points the folder's
 * environment variables elsewhere to check which folder LogFolder picks and when it refuses one.
 */
#include "RatebridgeLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace ratebridge {
namespace {

namespace fs = std::filesystem;
using testing::LogDir;
using testing::ReadLines;

// tm_isdst = -1 lets mktime decide daylight saving itself, so the result is the asked wall-clock
// time in the local zone.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// A log writer of its own on an injected clock, writing into the test folder.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two seconds before midnight, so moving the clock later crosses into the next date.
        m_now = LocalTime(2012, 4, 19, 23, 59, 58);
        m_log.SetTimeSource([this] { return m_now; });
        // Removes what earlier tests left, so the emptiness and line-count checks see only this
        // test's files.
        for (const auto& entry : fs::directory_iterator(LogDir())) {
            fs::remove_all(entry.path());
        }
    }

    std::time_t m_now;
    CRatebridgeLog m_log;
};

TEST_F(LogTest, NothingIsWrittenBeforeAFileIsNamed) {
    // Before SetFileName there is no file: WriteLine returns 0 and creates nothing.
    EXPECT_EQ(0, m_log.WriteLine("too early"));
    EXPECT_TRUE(fs::is_empty(LogDir()));
}

TEST_F(LogTest, LinesCarryTheTimeAndGoToTheFileOfTheDate) {
    m_log.SetFileName();
    EXPECT_EQ(LogDir() + "/Ratebridge_20120419.log", m_log.FilePath());
    EXPECT_EQ(1, m_log.WriteLine("Call open_tv_standard std->0 handle->42"));
    // The message's own newline plus the one the writer adds leaves an empty line after it.
    EXPECT_EQ(1, m_log.WriteLine(" canot get input buffer framefix! \n"));
    EXPECT_EQ(1, m_log.WriteLine(" 时间戳重同步 bfirstFrame = 1"));
    const std::vector<std::string> expected = {
        "04/19/2012 23:59:58 : Call open_tv_standard std->0 handle->42",
        "04/19/2012 23:59:58 :  canot get input buffer framefix! ",
        "",
        "04/19/2012 23:59:58 :  时间戳重同步 bfirstFrame = 1",
    };
    EXPECT_EQ(expected, ReadLines(m_log.FilePath()));
    struct stat st {};
    ASSERT_EQ(0, ::stat(m_log.FilePath().c_str(), &st));
    // The file is created readable and writable by its owner only.
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(LogTest, LongMessagesAreCut) {
    m_log.SetFileName();
    EXPECT_EQ(1, m_log.WriteLine(std::string(5000, 'x').c_str()));
    const auto lines = ReadLines(m_log.FilePath());
    ASSERT_EQ(1u, lines.size());
    // 5000 characters are cut to 2999 after the 22-character prefix.
    EXPECT_EQ(std::string("04/19/2012 23:59:58 : ") + std::string(2999, 'x'), lines[0]);
}

TEST_F(LogTest, ABigFileKeepsGrowingTheSameDayAndTheNextDateStartsANewFile) {
    m_log.SetFileName();
    const std::string first = m_log.FilePath();
    {
        std::ofstream filler(first, std::ios::binary);
        // Fills the file to kLogRolloverBytes plus a newline, past the rollover size.
        filler << std::string(static_cast<size_t>(kLogRolloverBytes), '.') << '\n';
    }
    EXPECT_EQ(1, m_log.WriteLine("same day"));
    EXPECT_EQ(first, m_log.FilePath());
    // Same date: the counter rises to 1, but the name built from the date stays, so the line is
    // appended to the big file.
    EXPECT_EQ(1, m_log.Rollovers());
    EXPECT_EQ("04/19/2012 23:59:58 : same day", ReadLines(first).back());

    m_now = LocalTime(2012, 4, 20, 0, 0, 1);
    // One date later the big file rolls over into a new file for the 20th, which holds this line
    // alone; the old file keeps its last line.
    EXPECT_EQ(1, m_log.WriteLine("next day"));
    EXPECT_EQ(LogDir() + "/Ratebridge_20120420.log", m_log.FilePath());
    EXPECT_EQ(2, m_log.Rollovers());
    EXPECT_EQ(std::vector<std::string>{"04/20/2012 00:00:01 : next day"},
              ReadLines(m_log.FilePath()));
    EXPECT_EQ("04/19/2012 23:59:58 : same day", ReadLines(first).back());

    // A small file does not roll over, whatever the date.
    m_now = LocalTime(2012, 4, 21, 12, 0, 0);
    EXPECT_EQ(1, m_log.WriteLine("later"));
    EXPECT_EQ(LogDir() + "/Ratebridge_20120420.log", m_log.FilePath());
}

TEST_F(LogTest, NamingWhileAnotherThreadWritesIsSafe) {
    m_log.SetFileName();
    std::thread writer([this] {
        for (int i = 0; i < 200; ++i) {
            m_log.WriteLine("line");
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Naming the same date again must neither lose nor split the writer's lines: all 200 land
        // in the one file.
        m_log.SetFileName(); // every open_tv_standard names the file again
    }
    writer.join();
    EXPECT_EQ(200u, ReadLines(m_log.FilePath()).size());
}

// The folder comes from the environment; these tests point it elsewhere and put it back.
class LogFolderTest : public LogTest {
protected:
    // Points the folder variable back at the test folder for later tests, then restores HOME and
    // XDG_STATE_HOME if useHome saved them.
    void TearDown() override {
        ::setenv(kLogDirEnv, LogDir().c_str(), 1);
        restoreHome();
    }
    void restoreHome() {
        if (m_savedHome) {
            ::setenv("HOME", m_home.c_str(), 1);
            ::setenv("XDG_STATE_HOME", m_xdg.c_str(), 1);
            // XDG_STATE_HOME was absent before, so it is removed again rather than left set to an
            // empty value.
            if (!m_hadXdg) {
                ::unsetenv("XDG_STATE_HOME");
            }
        }
    }
    // Saves HOME and XDG_STATE_HOME, then clears the folder variable and XDG_STATE_HOME so
    // LogFolder can only fall back on HOME.
    void useHome(const std::string& home) {
        const char* h = std::getenv("HOME");
        const char* x = std::getenv("XDG_STATE_HOME");
        m_home = h != nullptr ? h : "";
        m_hadXdg = x != nullptr;
        m_xdg = x != nullptr ? x : "";
        m_savedHome = true;
        ::unsetenv(kLogDirEnv);
        ::unsetenv("XDG_STATE_HOME");
        ::setenv("HOME", home.c_str(), 1);
    }

    bool m_savedHome = false;
    bool m_hadXdg = false;
    std::string m_home;
    std::string m_xdg;
};

TEST_F(LogFolderTest, TheUsersStateFolderIsMadeForItsOwnerOnly) {
    const std::string home = LogDir() + "/home";
    useHome(home);
    // With only HOME set, the folder is HOME/.local/state/ratebridge/Logs/, and each level made
    // along the way gets mode 0700.
    EXPECT_EQ(home + "/.local/state/ratebridge/Logs/", LogFolder());
    for (const std::string& dir :
         std::vector<std::string>{home + "/.local/state/ratebridge/Logs", home + "/.local/state",
                                  home + "/.local/state/ratebridge"}) {
        struct stat st {};
        ASSERT_EQ(0, ::stat(dir.c_str(), &st)) << dir;
        EXPECT_EQ(0700u, st.st_mode & 0777) << dir;
    }
    m_log.SetFileName();
    EXPECT_EQ(1, m_log.WriteLine("kept"));
    EXPECT_EQ(1u, ReadLines(home + "/.local/state/ratebridge/Logs/Ratebridge_20120419.log").size());
}

TEST_F(LogFolderTest, AFolderOthersMayWriteIsNotUsed) {
    const std::string open = LogDir() + "/open";
    ASSERT_EQ(0, ::mkdir(open.c_str(), 0700));
    // chmod after mkdir sets 0777 whatever the umask would have stripped from mkdir's mode.
    ASSERT_EQ(0, ::chmod(open.c_str(), 0777));
    ::setenv(kLogDirEnv, open.c_str(), 1);
    // A folder others can write yields an empty folder and no file name, and WriteLine returns 0
    // and writes nothing.
    EXPECT_EQ("", LogFolder());
    m_log.SetFileName();
    EXPECT_EQ("", m_log.FilePath());
    EXPECT_EQ(0, m_log.WriteLine("lost"));
    EXPECT_TRUE(fs::is_empty(open));

    // Nor one reached through a link.
    const std::string own = LogDir() + "/own";
    const std::string link = LogDir() + "/link";
    ASSERT_EQ(0, ::mkdir(own.c_str(), 0700));
    fs::create_directory_symlink(own, link);
    ::setenv(kLogDirEnv, link.c_str(), 1);
    EXPECT_EQ("", LogFolder());
}

TEST_F(LogFolderTest, WithoutAHomeThereIsNoLog) {
    // An empty HOME with no other variable set gives no folder.
    useHome("");
    EXPECT_EQ("", LogFolder());
}

} // namespace
} // namespace ratebridge
