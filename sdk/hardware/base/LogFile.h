// The SDK's process-wide text log.
//
// One object, theLogFile, receives the lines of every card, the board support,
// the PCI bridge and the playout engine. There are no levels: a line is written
// or, while logging is switched off, dropped. Every line is composed in full and
// appended with one write, so the lines of several threads or processes never
// interleave, and a line is on disk when WriteLog returns. The object is never
// destroyed: threads of a card left open write lines while the process exits.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

// Lines are cut to this many bytes less one (the rest of the line is dropped).
inline constexpr int kLogMessageSize = 3000;
// A file that has grown past this many bytes is continued in a new file.
inline constexpr long long kLogRotateBytes = 8000000;
// Environment variable naming the log folder, in place of "Logfile" beside the executable.
inline constexpr const char* kLogDirEnv = "VX7000CAST_LOG_DIR";

class CLogFile {
public:
    CLogFile();
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Formats one line in the printf manner and appends it, stamped with the
    // local time. Returns 1 when written or when logging is off; 0 when no file
    // is named yet, the format is null, or the file cannot be opened. Callers
    // with a composed line pass it as the argument of "%s", never as the format.
    // Any thread.
    int WriteLog(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Non-zero switches writing on, 0 off. Any thread.
    void SetEnabled(int flag);

    // Switches writing on and names the file after the executable:
    // <log folder>/<executable title>_<YYYYmmdd-HHMM>.log. Any thread.
    void SetDefaultFileName();

    // Switches writing on and names the file after the host's name:
    // <log folder>/<name>_<YYYYmmdd-HHMM>.log. A null name is ignored. Any thread.
    void SetNamedFile(const char* name);

    // The current file name (empty until a naming operation ran). Any thread.
    std::string GetFileName() const;

    // Replaces the clock the stamps are taken from (tests); null restores the system clock.
    void SetTimeSource(std::function<std::time_t()> source);

private:
    std::string LogFolder() const;
    std::string Stamp(const char* format) const;
    std::time_t Now() const;

    char m_szMessage[kLogMessageSize];
    std::string m_strFileName;
    mutable std::mutex m_lock;
    std::atomic<int> m_bEnabled;
    std::function<std::time_t()> m_timeSource;
};

extern CLogFile& theLogFile;

// The path up to, not including, its last '\'; when it has none, its last '/';
// when it has neither, an empty string.
std::string GetDirectory(const std::string& path);

// The part after the last '\' (or '/'), cut before its last '.' when that '.'
// is not its first character.
std::string GetFileTitle(const std::string& path);

// Stateless error reporter of the DMA paths. Report composes
// "\n<module> - <function> - <number> - <text> -<status>" and sends it to the
// debugger output and the log. Always returns 1.
class CErrorLog {
public:
    int Report(const char* module, const char* function, int number, const char* text, int status);
};
