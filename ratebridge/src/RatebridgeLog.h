// The library's log writer: one per process, shared by every converter.
//
// A line is the local time ("%m/%d/%Y %H:%M:%S"), " : ", the message (cut to 2999 bytes) and a
// newline. The file is "Ratebridge_<YYYYmmdd>.log", named anew by every open_tv_standard; a file
// that has grown past 8,000,000 bytes is continued in the file of the current date, so on the
// same day it keeps growing. Nothing is written before the first name is set.
//
// The folder is the user's own: $RATEBRIDGE_LOG_DIR when set, else
// $XDG_STATE_HOME/ratebridge/Logs (or ~/.local/state/ratebridge/Logs). It is created with
// access for its owner only and used only while it is a real folder of this user that nobody
// else may write; otherwise the lines are lost, never written to a shared place.
#pragma once

#include <boost/thread/mutex.hpp>

#include <ctime>
#include <functional>
#include <string>

namespace ratebridge {

inline constexpr int kLogLineSize = 3000;
inline constexpr long long kLogRolloverBytes = 8000000;
inline constexpr const char* kLogDirEnv = "RATEBRIDGE_LOG_DIR";

class CRatebridgeLog {
public:
    CRatebridgeLog();
    CRatebridgeLog(const CRatebridgeLog&) = delete;
    CRatebridgeLog& operator=(const CRatebridgeLog&) = delete;

    // Appends one line. 0 when no file is named yet or the file cannot be opened (the line is
    // lost), 1 when written or while logging is off. Any thread.
    int WriteLine(const char* message);

    // Names the file after the current date in the log folder (made when missing). Any thread.
    void SetFileName();

    // The current file path (empty until SetFileName). Any thread.
    std::string FilePath();
    int Rollovers();

    // Replaces the clock dates and times are taken from (tests); null restores the system's.
    void SetTimeSource(std::function<std::time_t()> source);

private:
    std::string Format(const char* format);
    std::time_t Now();

    char m_szLine[kLogLineSize];
    std::string m_strPrefix;
    std::string m_strFilePath;
    int m_nRollovers = 0;
    boost::mutex m_lock;
    int m_bEnabled = 1;
    int m_bTimeFlag = 1;
    int m_bPrefixFlag = 0;
    std::function<std::time_t()> m_timeSource;
};

// The process's log writer, made when the library loads.
CRatebridgeLog& TheLog();

// Formats a line into storage of the caller's own and writes it.
int LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The debugger output.
void DebugOutput(const char* text);

// The folder the log goes to ("" when none can be used); made owner-only when missing.
std::string LogFolder();

} // namespace ratebridge
