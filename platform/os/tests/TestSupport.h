// Shared pieces of the OS layer's tests: unique object names, the private
// object namespace of a test run, and helper processes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace ostest {

// A name no other test or run uses: "<what>-<pid>-<counter>".
std::string UniqueName(const std::string& what);

// The shared-memory entries of this run's object namespace ("/dev/shm/...").
std::vector<std::string> NamespaceEntries();
// The prefix those entries start with (without "/dev/shm/").
std::string NamespacePrefix();

// A helper process (OsTestHelper) running one command. Killed and reaped by
// the destructor when still running.
class Child {
public:
    explicit Child(const std::vector<std::string>& args);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // Waits up to timeoutMs for the exit; returns the exit code, or -1 when it
    // did not end in time (it keeps running), or 128 + signal when killed.
    int Wait(int timeoutMs);
    // SIGKILL, without reaping (the process stays a zombie until Wait).
    void Kill();
    // SIGSTOP: the process stays where it is, alive, until killed.
    void Suspend();

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

} // namespace ostest
