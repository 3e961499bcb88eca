/*
 * Tests CLogFile and the path helpers GetDirectory and GetFileTitle. Each fixture test points the
 * log-directory environment variable at a fresh folder named after the process and the test, and
 * replaces the log's clock with an atomic the test can move, so file names and line stamps are
 * fixed. The checks read files back whole and split them into lines. They cover naming without
 * creating the file, the line format, cutting long messages, switching off, a file that cannot be
 * opened, size-based rotation, whole lines under threads and forked processes, renaming under
 * load, the error report and a line written after the exit handlers.
 */
#include "hardware/base/LogFile.h"

#include "os_testing/os_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fixed moment: 30 June 2011 14:05:09 local time.
std::time_t FixedTime(int minuteOffset = 0) {
    // tm_mon counts from zero, and tm_isdst = -1 lets mktime choose daylight saving, so the result
    // matches the local time the log prints. mktime normalises tm_min, so an offset of 7 gives
    // minute 12.
    std::tm t{};
    t.tm_year = 2011 - 1900;
    t.tm_mon = 5;
    t.tm_mday = 30;
    t.tm_hour = 14;
    t.tm_min = 5 + minuteOffset;
    t.tm_sec = 9;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Binary mode keeps every byte as written, so the final newline and the sizes checked later are
// the real ones. A missing file gives an empty string.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// getline drops each '\n', so a file ending in a newline gives no empty last element.
std::vector<std::string> Lines(const fs::path& p) {
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(p));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and test name keep concurrent runs apart. remove_all clears anything left by an
        // earlier run that stopped before TearDown.
        dir = fs::temp_directory_path() /
              ("vxlog_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        ::setenv(kLogDirEnv, dir.c_str(), 1);
        now = FixedTime();
        // The lambda reads the atomic on every call, so storing a new value in now changes the
        // next stamp. Writer threads in later tests call it concurrently.
        log.SetTimeSource([this] { return now.load(); });
    }
    void TearDown() override {
        ::unsetenv(kLogDirEnv);
        fs::remove_all(dir);
    }
    // Returns 0 when the folder does not exist yet, because the log creates nothing until its
    // first write.
    size_t FileCount() const {
        if (!fs::exists(dir)) {
            return 0;
        }
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {}));
    }

    fs::path dir;
    std::atomic<std::time_t> now{0};
    CLogFile log;
};

} // namespace

// The directory is everything before the last separator of either kind, so "C:\\a/b\\c.exe" gives
// "C:\\a/b". The title drops only the last extension ("station.tar.gz" gives "station.tar"). A dot
// in the directory is ignored, and a name starting with a dot keeps it. Without a separator the
// directory is empty.
TEST(LogPathHelpers, DirectoryAndTitle) {
    struct Case {
        const char* path;
        const char* directory;
        const char* title;
    };
    const Case cases[] = {
        {"D:\\Play\\Station.exe", "D:\\Play", "Station"},
        {"/opt/play/station", "/opt/play", "station"},
        {"/opt/play.d/station", "/opt/play.d", "station"},
        {"/opt/play/station.tar.gz", "/opt/play", "station.tar"},
        {"/opt/play/.hidden", "/opt/play", ".hidden"},
        {"C:\\a/b\\c.exe", "C:\\a/b", "c"},
        {"plain", "", "plain"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetDirectory(c.path), c.directory) << c.path;
        EXPECT_EQ(GetFileTitle(c.path), c.title) << c.path;
    }
}

TEST_F(LogFileTest, NothingWrittenBeforeAName) {
    // Before any name is set, WriteLog returns 0 and creates nothing.
    EXPECT_EQ(log.WriteLog("%s", "early"), 0);
    EXPECT_EQ(log.GetFileName(), "");
    EXPECT_EQ(FileCount(), 0u);
}

TEST_F(LogFileTest, NamedFileAndLineFormat) {
    log.SetNamedFile("Station_x");
    // The name is the log folder, the given name, '_', a stamp of year, month, day, hour and
    // minute from the time source, then ".log".
    EXPECT_EQ(fs::path(log.GetFileName()), dir / "Station_x_20110630-1405.log");
    EXPECT_FALSE(fs::exists(log.GetFileName())) << "naming must not create the file";

    EXPECT_EQ(log.WriteLog("card %d opened", 3), 1);
    auto lines = Lines(log.GetFileName());
    ASSERT_EQ(lines.size(), 1u);
    // A line is month/day/year, the time to the second, " : ", then the formatted message.
    EXPECT_EQ(lines[0], "06/30/2011 14:05:09 : card 3 opened");
    EXPECT_EQ(ReadAll(log.GetFileName()).back(), '\n');
}

TEST_F(LogFileTest, DefaultFileNameIsExecutableTitle) {
    // Logging is switched off first, so the successful write below shows that SetDefaultFileName
    // switches it back on.
    log.SetEnabled(0);
    log.SetDefaultFileName();
    EXPECT_EQ(fs::path(log.GetFileName()), dir / "log_tests_20110630-1405.log");
    EXPECT_EQ(log.WriteLog("%s", "on again"), 1);
    EXPECT_EQ(Lines(log.GetFileName()).size(), 1u) << "naming switches logging back on";
}

TEST_F(LogFileTest, NullFormatRefused) {
    log.SetNamedFile("Station");
    // The null format goes through a variable, with format warnings silenced, so the call
    // compiles. It must give 0 and create no file.
    const char* nullFormat = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-security"
    EXPECT_EQ(log.WriteLog(nullFormat), 0);
#pragma GCC diagnostic pop
    EXPECT_FALSE(fs::exists(log.GetFileName()));
}

TEST_F(LogFileTest, LongMessageCutAt2999) {
    log.SetNamedFile("Station");
    // 5000 characters are cut to 2999. The following line still starts on its own, so the cut line
    // keeps its newline.
    std::string longText(5000, 'x');
    ASSERT_EQ(log.WriteLog("%s", longText.c_str()), 1);
    ASSERT_EQ(log.WriteLog("%s", "next"), 1);
    auto lines = Lines(log.GetFileName());
    ASSERT_EQ(lines.size(), 2u);
    const std::string prefix = "06/30/2011 14:05:09 : ";
    EXPECT_EQ(lines[0], prefix + std::string(2999, 'x'));
    EXPECT_EQ(lines[1], prefix + "next");
}

TEST_F(LogFileTest, SwitchedOffLeavesFileUntouched) {
    log.SetNamedFile("Station");
    ASSERT_EQ(log.WriteLog("%s", "one"), 1);
    auto before = ReadAll(log.GetFileName());
    log.SetEnabled(0);
    // Switched off, WriteLog still reports success but leaves the file byte for byte unchanged.
    EXPECT_EQ(log.WriteLog("%s", "dropped"), 1);
    EXPECT_EQ(ReadAll(log.GetFileName()), before);
    log.SetEnabled(1);
    EXPECT_EQ(log.WriteLog("%s", "two"), 1);
    EXPECT_EQ(Lines(log.GetFileName()).size(), 2u);
}

TEST_F(LogFileTest, UnopenableFileLosesLine) {
    log.SetNamedFile("Station");
    // With a directory at the file's path, opening for append fails and WriteLog returns 0.
    fs::create_directory(log.GetFileName()); // a directory where the file should be
    EXPECT_EQ(log.WriteLog("%s", "lost"), 0);
}

TEST_F(LogFileTest, RotationPastEightMillionBytes) {
    log.SetNamedFile("Station_x");
    const fs::path first = log.GetFileName();

    // Exactly at the limit: the next line still goes into the same file.
    { std::ofstream(first) << ""; }
    // At exactly kLogRotateBytes the file does not rotate; only a size above the limit does.
    fs::resize_file(first, kLogRotateBytes);
    ASSERT_EQ(log.WriteLog("%s", "at limit"), 1);
    EXPECT_EQ(fs::path(log.GetFileName()), first);
    const auto sizeAfter = fs::file_size(first);
    EXPECT_GT(sizeAfter, static_cast<uintmax_t>(kLogRotateBytes));

    // One byte past: the next line starts a new file with a fresh stamp; only the
    // last '_' is cut, so the host's own underscore stays.
    now = FixedTime(7);
    ASSERT_EQ(log.WriteLog("%s", "rotated"), 1);
    const fs::path second = log.GetFileName();
    EXPECT_EQ(second, dir / "Station_x_20110630-1412.log");
    EXPECT_EQ(fs::file_size(first), sizeAfter) << "old file is never touched again";
    auto lines = Lines(second);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "06/30/2011 14:12:09 : rotated");
}

TEST_F(LogFileTest, RotationWithinTheSameMinuteKeepsAppending) {
    log.SetNamedFile("Station");
    const fs::path first = log.GetFileName();
    { std::ofstream(first) << ""; }
    // The file starts one byte over the limit, so every write below tries to rotate. The stamp's
    // minute is unchanged, though, so the new name equals the old one.
    fs::resize_file(first, kLogRotateBytes + 1);
    // Same minute: the rotated name equals the current one, so the line is appended
    // to the oversized file and every following line rotates again.
    ASSERT_EQ(log.WriteLog("%s", "a"), 1);
    ASSERT_EQ(log.WriteLog("%s", "b"), 1);
    EXPECT_EQ(fs::path(log.GetFileName()), first);
    // Each line is the 22-character stamp prefix plus one letter plus '\n', which is 24 bytes, so
    // two lines add 48.
    EXPECT_EQ(fs::file_size(first), static_cast<uintmax_t>(kLogRotateBytes + 1 + 2 * 24));
    // Moving the clock one minute makes the rotated name differ, so "c" goes to a new file.
    now = FixedTime(1);
    ASSERT_EQ(log.WriteLog("%s", "c"), 1);
    EXPECT_EQ(fs::path(log.GetFileName()), dir / "Station_20110630-1406.log");
}

TEST_F(LogFileTest, ThreadsWriteWholeLinesOnly) {
    log.SetNamedFile("Station");
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // Each thread has its own letter and length (100 to 359), so a line torn or mixed with
            // another thread's fails the exact comparison below.
            std::string payload(100 + t * 37, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) {
                log.WriteLog("%d %s", t, payload.c_str());
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    auto lines = Lines(log.GetFileName());
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    for (const auto& line : lines) {
        const std::string prefix = "06/30/2011 14:05:09 : ";
        ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
        // The thread index is the single digit after the prefix; this holds because kThreads is
        // below 10.
        int t = line[prefix.size()] - '0';
        ASSERT_EQ(line, prefix + std::to_string(t) + " " +
                            std::string(100 + t * 37, static_cast<char>('a' + t)));
    }
}

TEST_F(LogFileTest, ProcessesAppendingToOneFileNeverInterleave) {
    log.SetNamedFile("Station");
    const std::string name = log.GetFileName();
    constexpr int kChildren = 4;
    constexpr int kLines = 200;
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        // Each child inherits a copy of the named log and appends 2000-byte lines to the same
        // file. _exit skips the exit handlers and test-framework teardown that belong to the
        // parent.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string payload(2000, static_cast<char>('A' + c));
            for (int i = 0; i < kLines; ++i) {
                log.WriteLog("%s", payload.c_str());
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto lines = Lines(name);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kChildren * kLines));
    for (const auto& line : lines) {
        const size_t at = line.find(" : ");
        ASSERT_NE(at, std::string::npos);
        const std::string body = line.substr(at + 3);
        // body[0] is taken as the line's letter, so a body holding bytes from two children differs
        // from 2000 copies of it.
        ASSERT_EQ(body, std::string(2000, body[0]));
    }
}

// Renames and switching on and off race with four writers. The test only requires that nothing
// hangs or crashes and that a final write succeeds.
TEST_F(LogFileTest, RenamingWhileOthersLog) {
    log.SetNamedFile("Station");
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&] {
            while (!stop.load()) {
                log.WriteLog("%s", "busy");
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        log.SetNamedFile(i % 2 ? "Station" : "Other");
        log.SetEnabled(i % 3 != 0);
        (void)log.GetFileName();
    }
    stop = true;
    for (auto& th : writers) {
        th.join();
    }
    log.SetEnabled(1);
    EXPECT_EQ(log.WriteLog("%s", "done"), 1);
}

TEST_F(LogFileTest, ErrorReportGoesToLog) {
    // CErrorLog writes through the global theLogFile, so the fixture clock is installed there and
    // removed at the end, letting later users of the global get the real time again.
    CErrorLog report;
    theLogFile.SetTimeSource([this] { return now.load(); });
    theLogFile.SetNamedFile("Report");
    // The report joins its fields with " - " and puts the last number after " -" with no space,
    // giving "-525".
    EXPECT_EQ(report.Report("PlxPciBridge", "DmaTransfer", 1, "Failed - ApiWaitTimeout", 525), 1);
    auto lines = Lines(theLogFile.GetFileName());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0],
        "06/30/2011 14:05:09 : PlxPciBridge - DmaTransfer - 1 - Failed - ApiWaitTimeout -525");
    theLogFile.SetTimeSource(nullptr);
}

// The log outlives every exit handler: threads of a card left open keep writing lines while the
// process exits. A program writes a line from a handler that runs after all static objects'
// destructors; the sanitizer of the build reports into a folder of the test's own.
TEST_F(LogFileTest, ALineWrittenAfterTheExitHandlersReachesTheFile) {
    ostesting::TempDir reports;
    std::vector<std::pair<std::string, std::string>> saved;
    // log_path is added to any existing options after ':', so a report from any sanitizer in the
    // child lands in the test's own folder.
    for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* old = std::getenv(variable);
        // An unset variable is saved as "", so one that was set but empty also ends up unset at
        // restore.
        saved.emplace_back(variable, old != nullptr ? old : "");
        const std::string options = (old != nullptr && *old != '\0' ? std::string(old) + ":" : "") +
                                    "log_path=" + reports.path() + "/report";
        ::setenv(variable, options.c_str(), 1);
    }
    int exitCode = -1;
    {
        // The child runs the exit-writer program with the log name "Exit". The block ends once
        // Wait has returned the exit code, before the environment is restored.
        ostesting::Child writer(LOG_EXIT_WRITER, {"Exit"});
        exitCode = writer.Wait();
    }
    for (const auto& [variable, value] : saved) {
        if (value.empty()) {
            ::unsetenv(variable.c_str());
        } else {
            ::setenv(variable.c_str(), value.c_str(), 1);
        }
    }
    EXPECT_EQ(exitCode, 0);
    for (const auto& entry : fs::directory_iterator(reports.path())) {
        // Every file in the report folder becomes a failure that shows its contents.
        ADD_FAILURE() << entry.path().filename() << ":\n" << ReadAll(entry.path());
    }
    // Only the child's log should exist, with its line from main and the line from the late exit
    // handler.
    ASSERT_EQ(FileCount(), 1u);
    const auto lines = Lines(fs::directory_iterator(dir)->path());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(" : after the exit handlers"), std::string::npos) << lines[1];
}
