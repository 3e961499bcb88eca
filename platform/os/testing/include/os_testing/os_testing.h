// The test kit of the OS layer, used by the tests of every module: the object namespace of a
// test run, unique names, temporary folders, a registry and a log folder of the test's own, and
// one launcher of helper processes.
//
// Including this header puts the process in an object namespace of its own (VX_OS_NAMESPACE,
// unique per run) before main, unless its parent chose one already (a helper process started
// by a test stays in its parent's namespace); the process that chose it removes it, with
// everything a killed helper left in it, when it exits.
#pragma once

#include <string>
#include <vector>

namespace ostesting {

namespace detail {
bool EnterOwnNamespace();
} // namespace detail
inline const bool kInOwnNamespace = detail::EnterOwnNamespace();

// The tag of this run's object namespace.
std::string NamespaceTag();

// A name no other test or run uses: "<what>-<pid>-<counter>".
std::string UniqueName(const std::string& what);

// Whether a named object of the kind exists in this run's namespace (opened and closed again).
bool EventExists(const std::string& name);
bool MutexExists(const std::string& name);
bool MappingExists(const std::string& name);

// A folder of its own under the temporary folder ($TMPDIR or /tmp), owner-only, removed with
// everything in it by the destructor. path() is empty when it could not be made.
class TempDir {
public:
    explicit TempDir(const std::string& what = "vx-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// An empty folder of its own named by the environment variable `variable` for the object's
// lifetime; then the variable is restored and the folder removed with everything in it. path()
// is empty when the folder could not be made; the variable is then left as it was.
class TemporaryFolderVariable {
public:
    TemporaryFolderVariable(const char* variable, const std::string& what);
    ~TemporaryFolderVariable();
    TemporaryFolderVariable(const TemporaryFolderVariable&) = delete;
    TemporaryFolderVariable& operator=(const TemporaryFolderVariable&) = delete;
    const std::string& path() const { return dir_.path(); }

private:
    std::string variable_;
    TempDir dir_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Points the registry stand-in at an empty folder of its own for the object's lifetime
// (VX7000CAST_REGISTRY_DIR).
class TemporaryRegistry {
public:
    TemporaryRegistry();
    const std::string& dir() const { return folder_.path(); }

private:
    TemporaryFolderVariable folder_;
};

// Points a log writer at an empty folder of its own for the object's lifetime: `variable` is
// the one its writer reads when it names its file (the SDK's kLogDirEnv, the rate bridge's
// own). What was written goes with the folder.
class TemporaryLogFolder : public TemporaryFolderVariable {
public:
    explicit TemporaryLogFolder(const char* variable)
        : TemporaryFolderVariable(variable, "vx-log") {}
};

// How long a test waits for a helper process's answer or exit before calling it hung: a helper
// that opens a card or builds a graph under a sanitizer, beside other tests on two busy cores,
// can take tens of seconds for what a quiet machine does at once.
inline constexpr int kHelperWatchdogMs = 120000;

// A helper process: `program` with `args`, with this process's environment, its standard
// input and output connected to the test. Killed and reaped by the destructor when still
// running.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    // Sends one line (a newline is added).
    bool Send(const std::string& line);
    // The next line of output, or "<timeout>" / "<eof>".
    std::string ReadLine(int timeoutMs = kHelperWatchdogMs);
    // Waits for the exit: its code, 128 + signal when killed, -1 when it did not end in time
    // (it keeps running).
    int Wait(int timeoutMs = kHelperWatchdogMs);
    // SIGKILL, without reaping (the process stays a zombie until Wait).
    void Kill();
    // SIGSTOP: the process stays where it is, alive, until killed.
    void Suspend();

private:
    int pid_ = -1;
    int status_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

} // namespace ostesting
