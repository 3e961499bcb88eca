/*
 * Writes the library's log. LogLine formats a message on the caller's stack and hands it to the
 * single CRatebridgeLog, which under its mutex opens the current file, appends one line and closes
 * it again. SetFileName chooses the file from LogFolder and the current date; until it has run,
 * WriteLine writes nothing. LogFolder picks the folder from the environment, creates the missing
 * levels owner-only and refuses one that is not a private folder of this user. Dates come from
 * Now, which a test may redirect with SetTimeSource.
 */
#include "RatebridgeLog.h"

#include "os/process.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ratebridge {

namespace {

// Loops because write may accept only part of the data; a call interrupted by a signal (EINTR) is
// retried, any other error returns false with the rest unwritten.
bool WriteAll(int fd, const std::string& data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// A folder this user owns, that is no link and that nobody else may write to.
bool OwnPrivateFolder(const std::string& dir) {
    // lstat, not stat, so a symbolic link to a folder fails the directory check instead of being
    // followed.
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Creates the missing folders of `dir` (an absolute path), each for its owner only.
void MakeFolders(const std::string& dir) {
    // Starts at 1 to skip the leading slash and calls mkdir on each prefix ending at a slash and
    // on the whole path, e.g. /a/b makes /a then /a/b; errors such as an existing folder are
    // ignored here and judged afterwards by OwnPrivateFolder.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '/') {
            ::mkdir(dir.substr(0, pos).c_str(), 0700);
        }
    }
}

} // namespace

std::string LogFolder() {
    std::string dir;
    // Only absolute values count; a relative or empty variable falls through to the next source.
    if (const char* env = std::getenv(kLogDirEnv); env != nullptr && *env == '/') {
        dir = env;
    } else if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
        dir = std::string(xdg) + "/ratebridge/Logs";
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        dir = std::string(home) + "/.local/state/ratebridge/Logs";
    } else {
        return std::string();
    }
    // Trailing slashes are trimmed, keeping a lone '/', so the single '/' appended on return does
    // not double.
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    MakeFolders(dir);
    if (!OwnPrivateFolder(dir)) {
        return std::string();
    }
    return dir + "/";
}

CRatebridgeLog::CRatebridgeLog() : m_szLine{} {}

std::time_t CRatebridgeLog::Now() {
    return m_timeSource ? m_timeSource() : std::time(nullptr);
}

std::string CRatebridgeLog::Format(const char* format) {
    std::time_t now = Now();
    std::tm local{};
    localtime_r(&now, &local);
    char text[64] = {};
    std::strftime(text, sizeof(text), format, &local);
    return text;
}

void CRatebridgeLog::SetTimeSource(std::function<std::time_t()> source) {
    boost::mutex::scoped_lock lock(m_lock);
    m_timeSource = std::move(source);
}

void CRatebridgeLog::SetFileName() {
    // Under the lock: converters on other threads may be writing lines meanwhile.
    boost::mutex::scoped_lock lock(m_lock);
    std::string folder = LogFolder();
    m_strPrefix = "Ratebridge_" + Format("%Y%m%d");
    m_strFilePath = folder.empty() ? std::string() : folder + m_strPrefix + ".log";
}

std::string CRatebridgeLog::FilePath() {
    boost::mutex::scoped_lock lock(m_lock);
    return m_strFilePath;
}

int CRatebridgeLog::Rollovers() {
    boost::mutex::scoped_lock lock(m_lock);
    return m_nRollovers;
}

int CRatebridgeLog::WriteLine(const char* message) {
    boost::mutex::scoped_lock lock(m_lock);
    if (m_strFilePath.empty() || message == nullptr) {
        return 0;
    }
    if (!m_bEnabled) {
        return 1;
    }
    // Text is kept in UTF-8 as it comes, so there is nothing to convert.
    std::snprintf(m_szLine, sizeof(m_szLine), "%s", message);

    // O_NOFOLLOW refuses a link placed at the file name, O_APPEND keeps lines from several writers
    // from overwriting each other, and mode 0600 applies only when the file is created.
    auto open = [](const std::string& path) {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    };
    int fd = open(m_strFilePath);
    struct stat st {};
    // Past the limit the path is rebuilt from everything before the last underscore plus
    // "_<YYYYmmdd>.log" of the current date; on the same day this names the same file again.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > kLogRolloverBytes) {
        ::close(fd);
        ++m_nRollovers;
        m_strFilePath =
            m_strFilePath.substr(0, m_strFilePath.rfind('_')) + "_" + Format("%Y%m%d") + ".log";
        fd = open(m_strFilePath);
    }
    if (fd < 0) {
        std::string text = "\n Open file " + m_strFilePath + "faild!!";
        DebugOutput(text.c_str());
        return 0;
    }

    std::string line;
    if (m_bPrefixFlag) {
        line += m_strPrefix + " : ";
    }
    if (m_bTimeFlag) {
        line += Format("%m/%d/%Y %H:%M:%S") + " : ";
    }
    line += m_szLine;
    line += '\n';
    WriteAll(fd, line);
    ::close(fd);
    return 1;
}

CRatebridgeLog& TheLog() {
    static CRatebridgeLog log;
    return log;
}

int LogLine(const char* format, ...) {
    // Formatted on this thread's stack, so only the copy into the shared line buffer happens under
    // the log's lock; longer messages are cut to kLogLineSize - 1 bytes.
    char line[kLogLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    return TheLog().WriteLine(line);
}

void DebugOutput(const char* text) {
    os::OutputDebugStringA(text);
}

} // namespace ratebridge
