// The test kit's pieces for tests that run code on threads of their own: a watchdog that ends
// the test program when a call hangs, and a holder that keeps a critical section taken on
// another thread.
#pragma once

#include "os/sync.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace ostesting {

// Runs f on a thread of its own and gives it `seconds`: code under test that hangs ends the test
// program with a message instead of holding the suite. Answers what f answers.
template <class F> auto Within(int seconds, F f) {
    std::packaged_task<decltype(f())()> task(f);
    auto result = task.get_future();
    std::thread runner(std::move(task));
    if (result.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        std::fprintf(stderr, "watchdog: still running after %d s\n", seconds);
        std::abort();
    }
    runner.join();
    return result.get();
}

// Holds a critical section on a thread of its own from the constructor's return until the
// destructor: the OS layer's critical sections are recursive, so only another thread's hold
// keeps the test's own thread out.
class LockHolder {
public:
    explicit LockHolder(os::CRITICAL_SECTION* pSection) {
        std::future<void> entered = entered_.get_future();
        std::shared_future<void> release = release_.get_future().share();
        thread_ = std::thread([this, pSection, release] {
            os::EnterCriticalSection(pSection);
            entered_.set_value();
            release.wait();
            os::LeaveCriticalSection(pSection);
        });
        entered.wait();
    }
    ~LockHolder() {
        release_.set_value();
        thread_.join();
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    std::promise<void> entered_;
    std::promise<void> release_;
    std::thread thread_;
};

} // namespace ostesting
