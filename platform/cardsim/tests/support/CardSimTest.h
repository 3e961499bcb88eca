// Shared pieces of the tests that drive the simulated card: a private object
// namespace per test process, a fresh set of cards per test, temporary state
// folders, and helper processes that talk in lines.
#pragma once

#include "cardsim/config.h"
#include "cardsim/control.h"

#include <memory>
#include <string>
#include <vector>

namespace cardsimtest {

// A name no other test or run uses: "<what>-<pid>-<counter>".
std::string UniqueName(const std::string& what);

// A folder of its own, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Installs the card driver in this process with a fresh instance (its own
// shared blocks) configured by `text` (cardsim/config.h; the instance and
// state folder are chosen here), and exports the same configuration to the
// environment for helper processes. The destructor removes the driver, which
// lets go of the cards, and the state folder.
class SimulatedCards {
public:
    explicit SimulatedCards(const std::string& text = "");
    ~SimulatedCards();
    SimulatedCards(const SimulatedCards&) = delete;
    SimulatedCards& operator=(const SimulatedCards&) = delete;

    bool installed() const { return installed_; }
    const cardsim::SystemConfig& config() const { return config_; }
    // The control block of card `index` (null when it cannot attach).
    std::unique_ptr<cardsim::Card> Attach(int index) const;

private:
    TempDir state_;
    cardsim::SystemConfig config_;
    bool installed_ = false;
};

// A helper program started with arguments and this process's environment.
// It reads commands from its standard input and answers with lines on its
// standard output. Killed and reaped by the destructor when still running.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // Sends one command line.
    bool Send(const std::string& line);
    // The next line of output, or "<timeout>" / "<eof>".
    std::string ReadLine(int timeoutMs = 30000);
    // Waits for the exit: its code, 128 + signal when killed, -1 on time-out.
    int Wait(int timeoutMs = 30000);
    void Kill();

private:
    int pid_ = -1;
    int status_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// Waits until `predicate` holds, checking every millisecond, for at most
// timeoutMs. Returns whether it held.
template <typename P> bool WaitFor(P predicate, int timeoutMs = 5000);

} // namespace cardsimtest

#include <chrono>
#include <thread>

template <typename P> bool cardsimtest::WaitFor(P predicate, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
