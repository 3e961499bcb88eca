// Shared pieces of the tests that drive the simulated card: a private object
// namespace per test process, a fresh set of cards per test, temporary state
// folders, and helper processes that talk in lines.
#pragma once

#include "cardsim/config.h"
#include "cardsim/control.h"
#include "os_testing/os_testing.h"

#include <memory>
#include <string>
#include <vector>

namespace cardsimtest {

// The test kit's pieces, under the names these tests know.
using ostesting::Child;
using ostesting::TempDir;
using ostesting::UniqueName;

// Installs the card driver in this process with a fresh instance (its own
// shared blocks and registry) configured by `text` (cardsim/config.h; the instance and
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
    // A registry of the cards' own: a card opened for playback writes its settings there, never
    // into the user's.
    ostesting::TemporaryRegistry registry_;
    TempDir state_;
    cardsim::SystemConfig config_;
    bool installed_ = false;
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
