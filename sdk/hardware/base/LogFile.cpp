/*
 * Implements the process-wide log behind theLogFile and the path helpers it uses. A naming call
 * picks the folder and a stamped file name; until one runs, WriteLog writes nothing and returns 0.
 * Each WriteLog holds m_lock while it formats into the shared m_szMessage buffer, opens the file
 * for appending, rotates to a freshly stamped name once the file has passed kLogRotateBytes,
 * writes the stamped line and closes the file again. CErrorLog routes its reports through the same
 * object.
 */
#include "hardware/base/LogFile.h"

#include "os/process.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Never destroyed: a host that ends without closing its cards leaves the engine's threads
// running while the exit handlers run, and they keep writing lines.
CLogFile& theLogFile = *new CLogFile;

namespace {

// Appends `data` with one write on a file opened for appending, so that
// concurrent writers (threads or processes) never split a line.
bool AppendAll(int fd, const std::string& data) {
    const char* p = data.data();
    size_t left = data.size();
    // Loops because write may store only part of the data; a signal interruption (EINTR) retries,
    // any other error gives up with false.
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

int OpenForAppend(const std::string& name) {
    // O_APPEND makes every write land at the current end; O_CLOEXEC keeps the descriptor out of
    // processes started later; a new file gets mode 0644.
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

bool DirectoryWritable(const std::string& dir) {
    struct stat st {};
    // True only for an existing directory the process may write into.
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir.c_str(), W_OK) == 0;
}

// Makes sure `dir` (ending in '/') exists and can be written.
bool PrepareFolder(const std::string& dir) {
    // The result of the creation step is not used; success is judged afterwards by checking the
    // directory without its trailing '/'.
    os::MakeSureDirectoryPathExists(dir.c_str());
    return DirectoryWritable(dir.substr(0, dir.size() - 1));
}

} // namespace

CLogFile::CLogFile() : m_szMessage{}, m_bEnabled(1) {}

CLogFile::~CLogFile() = default;

std::time_t CLogFile::Now() const {
    // A test clock, when set, replaces time().
    return m_timeSource ? m_timeSource() : std::time(nullptr);
}

void CLogFile::SetTimeSource(std::function<std::time_t()> source) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_timeSource = std::move(source);
}

// Formats the current local time with strftime into a 64-byte buffer.
std::string CLogFile::Stamp(const char* format) const {
    std::time_t now = Now();
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof(text), format, &local);
    return text;
}

int CLogFile::WriteLog(const char* format, ...) {
    std::lock_guard<std::mutex> guard(m_lock);
    // With no file named, the result is 0 even while logging is switched off.
    if (m_strFileName.empty()) {
        return 0;
    }
    if (!m_bEnabled.load()) {
        return 1;
    }
    if (format == nullptr) {
        return 0;
    }

    va_list args;
    va_start(args, format);
    // vsnprintf truncates to kLogMessageSize - 1 characters; m_szMessage is shared, which is why
    // the lock is held.
    std::vsnprintf(m_szMessage, kLogMessageSize, format, args);
    va_end(args);
    m_szMessage[kLogMessageSize - 1] = '\0';

    // The file is opened for each line, so a removed log file is created again by the next line.
    int fd = OpenForAppend(m_strFileName);
    if (fd < 0) {
        return 0;
    }
    struct stat st {};
    // Past the size limit the name is cut at its last '_' and given a new stamp, e.g.
    // "dir/host_<stamp>.log" becomes "dir/host_<new stamp>.log".
    if (::fstat(fd, &st) == 0 && st.st_size > kLogRotateBytes) {
        ::close(fd);
        size_t cut = m_strFileName.rfind('_');
        std::string base = cut == std::string::npos ? m_strFileName : m_strFileName.substr(0, cut);
        m_strFileName = base + "_" + Stamp("%Y%m%d-%H%M") + ".log";
        fd = OpenForAppend(m_strFileName);
        if (fd < 0) {
            std::string text = "\n Open file " + m_strFileName + "faild!!";
            os::OutputDebugStringA(text.c_str());
            return 0;
        }
    }

    // Each line is the local time in month/day/year hours:minutes:seconds, " : ", the message and
    // a newline.
    std::string line = Stamp("%m/%d/%Y %H:%M:%S");
    line += " : ";
    line += m_szMessage;
    line += '\n';
    AppendAll(fd, line);
    ::close(fd);
    return 1;
}

void CLogFile::SetEnabled(int flag) {
    // Any non-zero flag is stored as 1.
    m_bEnabled.store(flag != 0 ? 1 : 0);
}

std::string CLogFile::LogFolder() const {
    // An explicit folder wins; then "Logfile" beside the executable; where that
    // cannot be written, the user's state folder.
    if (const char* env = std::getenv(kLogDirEnv); env != nullptr && *env != '\0') {
        std::string dir = env;
        if (dir.back() != '/') {
            dir += '/';
        }
        PrepareFolder(dir);
        return dir;
    }
    // The executable's own path, whose folder gets the "Logfile" subfolder.
    char exe[os::MAX_PATH + 1] = {};
    os::GetModuleFileNameA(nullptr, exe, os::MAX_PATH);
    std::string dir = GetDirectory(exe) + "/Logfile/";
    if (PrepareFolder(dir)) {
        return dir;
    }
    std::string state;
    // Only absolute paths are taken from XDG_STATE_HOME or HOME; otherwise /tmp is the base.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
        state = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        state = std::string(home) + "/.local/state";
    } else {
        state = "/tmp";
    }
    dir = state + "/vx7000cast/Logfile/";
    PrepareFolder(dir);
    return dir;
}

void CLogFile::SetDefaultFileName() {
    SetEnabled(1);
    char exe[os::MAX_PATH + 1] = {};
    os::GetModuleFileNameA(nullptr, exe, os::MAX_PATH);
    // The folder and the stamp are computed before the lock, which is held only for storing the
    // name.
    std::string name = LogFolder() + GetFileTitle(exe) + "_" + Stamp("%Y%m%d-%H%M") + ".log";
    std::lock_guard<std::mutex> guard(m_lock);
    m_strFileName = std::move(name);
}

void CLogFile::SetNamedFile(const char* name) {
    if (name == nullptr) {
        return;
    }
    SetEnabled(1);
    // e.g. name "host" gives "<log folder>host_<stamp>.log".
    std::string file = LogFolder() + name + "_" + Stamp("%Y%m%d-%H%M") + ".log";
    std::lock_guard<std::mutex> guard(m_lock);
    m_strFileName = std::move(file);
}

std::string CLogFile::GetFileName() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_strFileName;
}

std::string GetDirectory(const std::string& path) {
    // A backslash wins even when a '/' follows it, e.g. "a\b/c" gives "a".
    size_t pos = path.rfind('\\');
    if (pos == std::string::npos) {
        pos = path.rfind('/');
    }
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

std::string GetFileTitle(const std::string& path) {
    size_t pos = path.rfind('\\');
    if (pos == std::string::npos) {
        pos = path.rfind('/');
    }
    std::string title = pos == std::string::npos ? path : path.substr(pos + 1);
    size_t dot = title.rfind('.');
    // e.g. "/usr/bin/tool.sh" gives "tool"; a name starting with its only dot, such as ".cfg",
    // stays whole.
    if (dot != std::string::npos && dot != 0) {
        title.resize(dot);
    }
    return title;
}

int CErrorLog::Report(const char* module, const char* function, int number, const char* text,
                      int status) {
    char line[1024];
    // Null parts are written as empty text.
    std::snprintf(line, sizeof(line), "\n%s - %s - %d - %s -%d", module ? module : "",
                  function ? function : "", number, text ? text : "", status);
    os::OutputDebugStringA(line);
    // line + 1 skips the leading newline, which only the debugger output gets.
    theLogFile.WriteLog("%s", line + 1);
    return 1;
}
