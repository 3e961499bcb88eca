// Private events, mutexes, threads, waits, handles and critical sections.
#include "os/os.h"
#include "os/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Closes its handles at the end of a test.
struct Handles {
    // Records each handle and returns it unchanged, so a handle can be created and registered in
    // one expression; a null result is recorded too and passed to CloseHandle later.
    std::vector<os::HANDLE> list;
    os::HANDLE operator()(os::HANDLE h) {
        list.push_back(h);
        return h;
    }
    // Each test declares this before its threads, so the handles are closed only after those
    // threads are done with them.
    ~Handles() {
        for (auto h : list) {
            os::CloseHandle(h);
        }
    }
};

// Runs all four combinations of manual or auto reset and initial state; each row gives the results
// of two zero-timeout polls, and then the same event is put through SetEvent and ResetEvent.
TEST(Events, WaitResultsFollowKindAndState) {
    struct Case {
        bool manual;
        bool initial;
        os::DWORD first;
        os::DWORD second;
    };
    const Case cases[] = {
        {false, false, os::WAIT_TIMEOUT, os::WAIT_TIMEOUT},
        {false, true, os::WAIT_OBJECT_0, os::WAIT_TIMEOUT}, // the first wait resets it
        {true, false, os::WAIT_TIMEOUT, os::WAIT_TIMEOUT},
        {true, true, os::WAIT_OBJECT_0, os::WAIT_OBJECT_0}, // stays set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
        Handles h;
        os::HANDLE e = h(os::CreateEventA(nullptr, c.manual, c.initial, nullptr));
        ASSERT_NE(e, nullptr);
        // A zero timeout polls without blocking, so each call reports the current state and, on an
        // auto-reset event, consumes a set state.
        EXPECT_EQ(os::WaitForSingleObject(e, 0), c.first);
        EXPECT_EQ(os::WaitForSingleObject(e, 0), c.second);
        // After the polls every kind must behave alike: one poll succeeds after SetEvent, and
        // ResetEvent makes the next poll time out.
        ASSERT_TRUE(os::SetEvent(e));
        EXPECT_EQ(os::WaitForSingleObject(e, 0), os::WAIT_OBJECT_0);
        ASSERT_TRUE(os::ResetEvent(e));
        EXPECT_EQ(os::WaitForSingleObject(e, 0), os::WAIT_TIMEOUT);
    }
}

// Millisecond limit for waits that are expected to end soon; if the code under test hangs, the
// test still ends.
constexpr os::DWORD kBlockMs = 10000;

// Starts `n` threads that each wait once on `event` and count a release;
// returns once all of them are blocked in their waits.
struct Waiters {
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    // The threads capture this, so Join must run before the object is destroyed; destroying a
    // joinable std::thread terminates the program.
    Waiters(os::HANDLE event, int n, os::DWORD timeoutMs) {
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([this, event, timeoutMs] {
                if (os::WaitForSingleObject(event, timeoutMs) == os::WAIT_OBJECT_0) {
                    ++released;
                }
            });
        }
        // Returns only once all n threads are counted as blocked on event, so a set that follows
        // cannot land before a waiter has started waiting; this is EXPECT rather than ASSERT
        // because a constructor cannot return early from the test.
        EXPECT_TRUE(os::testing::WaitUntilBlocked(event, n, kBlockMs));
    }
    void Join() {
        for (auto& t : threads) {
            t.join();
        }
    }
    // Spins (no sleep) until `count` waiters were released.
    void AwaitReleased(int count) const {
        // released only grows, so this ends as soon as count threads have passed their wait; it
        // never ends if fewer are released.
        while (released.load() < count) {
            std::this_thread::yield();
        }
    }
};

// Three waiters are confirmed blocked, then the event is set twice in a row: each SetEvent on an
// auto-reset event must wake its own waiter rather than merge into one signal.
TEST(Events, AutoResetReleasesExactlyOneWaiterPerSet) {
    Handles h;
    os::HANDLE e = h(os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr));
    Waiters w(e, 3, 20000);
    ASSERT_TRUE(os::SetEvent(e));
    ASSERT_TRUE(os::SetEvent(e));
    // Returns as soon as two waiters have counted, so the checks below see the third one still
    // blocked.
    w.AwaitReleased(2);
    // The two sets went to two waiters at once; nothing is left for the third.
    EXPECT_EQ(os::testing::BlockedWaiters(e), 1);
    EXPECT_EQ(os::WaitForSingleObject(e, 0), os::WAIT_TIMEOUT) << "the releases reset it";
    EXPECT_EQ(w.released.load(), 2);
    // The third set frees the last waiter, so Join returns well within its 20000 ms timeout.
    ASSERT_TRUE(os::SetEvent(e));
    w.Join();
    EXPECT_EQ(w.released.load(), 3);
}

// Over 1000 rounds each set is made while the waiter is known to be blocked, and is then at once
// reset or polled; the waiter must still receive every set. ack, an auto-reset event, keeps the
// next round from starting before the waiter has counted the last one.
TEST(Events, AutoResetSetGoesToTheBlockedWaiterEvenWhenResetAtOnce) {
    Handles h;
    os::HANDLE e = h(os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr));
    os::HANDLE ack = h(os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr));
    constexpr int kRounds = 1000;
    std::atomic<int> released{0};
    std::thread waiter([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (os::WaitForSingleObject(e, kBlockMs) != os::WAIT_OBJECT_0) {
                break;
            }
            ++released;
            os::SetEvent(ack);
        }
    });
    int acknowledged = 0;
    for (int i = 0; i < kRounds; ++i) {
        // Timeouts break out of the loop instead of asserting, so the code after the loop still
        // runs and joins the waiter.
        if (!os::testing::WaitUntilBlocked(e, 1, kBlockMs)) {
            break;
        }
        ASSERT_TRUE(os::SetEvent(e));
        // Even rounds use ResetEvent and odd rounds a zero-timeout poll, covering both ways the
        // signaller could take the set back.
        if (i % 2 == 0) {
            ASSERT_TRUE(os::ResetEvent(e)); // finds nothing left to take back
        } else {
            // Nor does the signaller's own look at it.
            EXPECT_EQ(os::WaitForSingleObject(e, 0), os::WAIT_TIMEOUT);
        }
        if (os::WaitForSingleObject(ack, kBlockMs) != os::WAIT_OBJECT_0) {
            break;
        }
        ++acknowledged;
    }
    // After an early stop the waiter may still be blocked on e; one more set gets it out of that
    // wait before the join.
    if (acknowledged < kRounds) {
        os::SetEvent(e); // let the waiter finish
    }
    waiter.join();
    EXPECT_EQ(acknowledged, kRounds);
    EXPECT_EQ(released.load(), kRounds);
}

TEST(Events, AutoResetReleaseNotTakenByATimedOutWaiterLeavesItSet) {
    Handles h;
    os::HANDLE a = h(os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr));
    os::HANDLE b = h(os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr));
    // A waiter on both is handed both; it takes the lower index, and the other
    // release goes back to its event instead of being lost.
    std::atomic<os::DWORD> result{0};
    std::thread waiter([&] {
        os::HANDLE both[] = {a, b};
        result = os::WaitForMultipleObjects(2, both, os::FALSE, kBlockMs);
    });
    ASSERT_TRUE(os::testing::WaitUntilBlocked(a, 1, kBlockMs));
    ASSERT_TRUE(os::SetEvent(b));
    ASSERT_TRUE(os::SetEvent(a));
    waiter.join();
    // Either index is accepted, because the waiter may wake when only b is set; in every case the
    // event it did not take must still be signalled.
    EXPECT_TRUE(result.load() == os::WAIT_OBJECT_0 || result.load() == os::WAIT_OBJECT_0 + 1);
    // For example, a result of WAIT_OBJECT_0 means a was taken, so b must poll as signalled.
    os::HANDLE other = result.load() == os::WAIT_OBJECT_0 ? b : a;
    EXPECT_EQ(os::WaitForSingleObject(other, 0), os::WAIT_OBJECT_0);
    // Both counts must be back at zero: the ended wait is removed from each event, not only from
    // the one it took.
    EXPECT_EQ(os::testing::BlockedWaiters(a), 0);
    EXPECT_EQ(os::testing::BlockedWaiters(b), 0);
}

TEST(Waits, BlockedWaiterHookCountsThreadsInAWait) {
    Handles h;
    os::HANDLE e = h(os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr));
    EXPECT_EQ(os::testing::BlockedWaiters(e), 0);
    // A null handle gives -1, which is distinct from a valid event with no waiters (0).
    EXPECT_EQ(os::testing::BlockedWaiters(nullptr), -1);
    // A manual-reset event, so the single SetEvent below frees both waiters.
    Waiters w(e, 2, 5000);
    ASSERT_EQ(os::testing::BlockedWaiters(e), 2);
    // Asking for three blocked waiters when only two exist must fail once the 20 ms limit has
    // passed.
    EXPECT_FALSE(os::testing::WaitUntilBlocked(e, 3, 20));
    ASSERT_TRUE(os::SetEvent(e));
    w.Join();
    EXPECT_EQ(os::testing::BlockedWaiters(e), 0);
}

TEST(Events, ManualResetReleasesEveryWaiterEvenWhenResetAtOnce) {
    Handles h;
    os::HANDLE e = h(os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr));
    // All four waiters are confirmed blocked before the set, so each of them was present when it
    // happened.
    Waiters w(e, 4, 5000);
    ASSERT_TRUE(os::SetEvent(e));
    ASSERT_TRUE(os::ResetEvent(e)); // the waiters present at the set are released all the same
    w.Join();
    EXPECT_EQ(w.released.load(), 4);
}

TEST(Mutexes, AreRecursiveAndOnlyTheOwnerReleases) {
    Handles h;
    // Created already owned, so the creating thread holds one level; the zero-timeout wait below
    // adds a second.
    os::HANDLE m = h(os::CreateMutexA(nullptr, os::TRUE, nullptr));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(os::WaitForSingleObject(m, 0), os::WAIT_OBJECT_0); // second level

    std::thread other([m] {
        // Another thread can neither take the mutex nor release it; SetLastError(0) first shows
        // that ERROR_NOT_OWNER comes from this ReleaseMutex.
        EXPECT_EQ(os::WaitForSingleObject(m, 20), os::WAIT_TIMEOUT);
        os::SetLastError(0);
        EXPECT_FALSE(os::ReleaseMutex(m));
        EXPECT_EQ(os::GetLastError(), os::ERROR_NOT_OWNER);
    });
    other.join();

    // Two levels need two releases: after the first one, another thread still cannot take it.
    EXPECT_TRUE(os::ReleaseMutex(m));
    std::thread stillOwned([m] { EXPECT_EQ(os::WaitForSingleObject(m, 0), os::WAIT_TIMEOUT); });
    stillOwned.join();
    EXPECT_TRUE(os::ReleaseMutex(m));
    // The extra release fails with ERROR_NOT_OWNER and leaves the mutex free, so the next thread
    // takes it at once.
    EXPECT_FALSE(os::ReleaseMutex(m)) << "released more often than taken";
    EXPECT_EQ(os::GetLastError(), os::ERROR_NOT_OWNER);

    std::thread free([m] {
        EXPECT_EQ(os::WaitForSingleObject(m, 0), os::WAIT_OBJECT_0);
        EXPECT_TRUE(os::ReleaseMutex(m));
    });
    free.join();
}

// Thread body that takes the mutex and returns without releasing it, so the thread ends while it
// is the owner; the wait result becomes the exit code.
os::DWORD TakeAndQuit(os::LPVOID mutex) {
    return os::WaitForSingleObject(static_cast<os::HANDLE>(mutex), 1000);
}

TEST(Mutexes, OwnerThreadEndingAbandonsIt) {
    Handles h;
    os::HANDLE m = h(os::CreateMutexA(nullptr, os::FALSE, nullptr));
    // One thread made with CreateThread, one with std::thread: both abandon.
    os::HANDLE t = h(os::CreateThread(nullptr, 0, TakeAndQuit, m, 0, nullptr));
    ASSERT_EQ(os::WaitForSingleObject(t, 5000), os::WAIT_OBJECT_0);
    // The owner ended while holding the mutex, so the next wait reports WAIT_ABANDONED yet still
    // grants ownership, which the successful release shows.
    EXPECT_EQ(os::WaitForSingleObject(m, 1000), os::WAIT_ABANDONED);
    EXPECT_TRUE(os::ReleaseMutex(m));
    // After that release the abandoned state is cleared.
    EXPECT_EQ(os::WaitForSingleObject(m, 0), os::WAIT_OBJECT_0) << "abandoned only once";
    EXPECT_TRUE(os::ReleaseMutex(m));

    // This thread also ends while holding the mutex; seen through WaitForMultipleObjects, the
    // abandonment is reported as WAIT_ABANDONED_0 plus index 0.
    std::thread([m] { EXPECT_EQ(os::WaitForSingleObject(m, 0), os::WAIT_OBJECT_0); }).join();
    os::HANDLE both[] = {m};
    EXPECT_EQ(os::WaitForMultipleObjects(1, both, os::FALSE, 1000), os::WAIT_ABANDONED_0);
    EXPECT_TRUE(os::ReleaseMutex(m));
}

TEST(Mutexes, ReleaseWithABlockedWaiterMakesItTheOwner) {
    Handles h;
    os::HANDLE m = h(os::CreateMutexA(nullptr, os::TRUE, nullptr));
    // Manual-reset events that order the waiter's steps: owned reports that it took the mutex, and
    // go lets it release.
    os::HANDLE owned = h(os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr));
    os::HANDLE go = h(os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr));
    std::thread waiter([&] {
        EXPECT_EQ(os::WaitForSingleObject(m, kBlockMs), os::WAIT_OBJECT_0);
        os::SetEvent(owned);
        os::WaitForSingleObject(go, kBlockMs);
        EXPECT_TRUE(os::ReleaseMutex(m));
    });
    ASSERT_TRUE(os::testing::WaitUntilBlocked(m, 1, kBlockMs));
    ASSERT_TRUE(os::ReleaseMutex(m));
    // Handed over at the release: the releaser cannot take it back.
    EXPECT_EQ(os::WaitForSingleObject(m, 0), os::WAIT_TIMEOUT);
    // Fails because ownership passed to the waiter at the release, even before the waiter has run.
    EXPECT_FALSE(os::ReleaseMutex(m));
    EXPECT_EQ(os::WaitForSingleObject(owned, kBlockMs), os::WAIT_OBJECT_0);
    // Still taken after the waiter reports ownership, because it keeps the mutex until go is set.
    EXPECT_EQ(os::WaitForSingleObject(m, 0), os::WAIT_TIMEOUT);
    os::SetEvent(go);
    waiter.join();
    // After the waiter has released it and been joined, the mutex is free for the main thread.
    EXPECT_EQ(os::WaitForSingleObject(m, 0), os::WAIT_OBJECT_0);
    EXPECT_TRUE(os::ReleaseMutex(m));
}

// The owner releases and at once waits again while another thread is blocked; if the release hands
// the mutex over, the re-take must block until the waiter releases it, so the loop runs exactly
// once.
TEST(Mutexes, AReleaseAndRetakeLoopDoesNotStarveAWaiter) {
    Handles h;
    os::HANDLE m = h(os::CreateMutexA(nullptr, os::TRUE, nullptr));
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        EXPECT_EQ(os::WaitForSingleObject(m, kBlockMs), os::WAIT_OBJECT_0);
        got = true;
        EXPECT_TRUE(os::ReleaseMutex(m));
    });
    ASSERT_TRUE(os::testing::WaitUntilBlocked(m, 1, kBlockMs));
    int rounds = 0;
    // Capped at 100 rounds, so an owner that keeps winning fails the expectation instead of
    // looping forever.
    while (!got.load() && rounds < 100) {
        ++rounds;
        ASSERT_TRUE(os::ReleaseMutex(m));
        ASSERT_EQ(os::WaitForSingleObject(m, kBlockMs), os::WAIT_OBJECT_0);
    }
    EXPECT_EQ(rounds, 1) << "the re-take queues behind the waiter";
    EXPECT_TRUE(os::ReleaseMutex(m));
    waiter.join();
}

TEST(Mutexes, AHandOffNotTakenGoesBackWhenTheWaiterLeaves) {
    Handles h;
    os::HANDLE m = h(os::CreateMutexA(nullptr, os::TRUE, nullptr));
    os::HANDLE e = h(os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr));
    std::atomic<os::DWORD> result{0};
    std::thread waiter([&] {
        // Wait-any over e (index 0) and m (index 1), with m held by the main thread.
        os::HANDLE both[] = {e, m};
        result = os::WaitForMultipleObjects(2, both, os::FALSE, kBlockMs);
    });
    ASSERT_TRUE(os::testing::WaitUntilBlocked(m, 1, kBlockMs));
    // The event first: whether the waiter wakes before the mutex is released
    // or after, it takes the event (lower index) and leaves the mutex free.
    ASSERT_TRUE(os::SetEvent(e));
    ASSERT_TRUE(os::ReleaseMutex(m));
    waiter.join();
    EXPECT_EQ(result.load(), os::WAIT_OBJECT_0);
    std::thread([m] {
        // WAIT_OBJECT_0 here, rather than a timeout or WAIT_ABANDONED, shows that the mutex was
        // not left with the waiter that took the event.
        EXPECT_EQ(os::WaitForSingleObject(m, 0), os::WAIT_OBJECT_0) << "free again";
        EXPECT_TRUE(os::ReleaseMutex(m));
    }).join();
}

// Sleeps for the milliseconds that p points to, then exits with that value plus 1000 (80 gives
// 1080); p must stay valid until the thread ends.
os::DWORD ReturnParameter(os::LPVOID p) {
    auto* delay = static_cast<int*>(p);
    os::Sleep(static_cast<os::DWORD>(*delay));
    return static_cast<os::DWORD>(*delay + 1000);
}

// Ends with exit code 1030 once the event it is given is set.
os::DWORD EndWhenSet(os::LPVOID p) {
    // The INFINITE wait means the thread can end only after the event is set.
    os::WaitForSingleObject(static_cast<os::HANDLE>(p), os::INFINITE);
    return 1030;
}

TEST(Threads, HandleSignalsAtTheEndWithTheExitCode) {
    Handles h;
    os::HANDLE go = h(os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr));
    os::DWORD id = 0;
    os::HANDLE t = h(os::CreateThread(nullptr, 0, EndWhenSet, go, 0, &id));
    ASSERT_NE(t, nullptr);
    // The id written by CreateThread must be nonzero and differ from the creating thread's id.
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, os::GetCurrentThreadId());
    os::DWORD code = 0;
    EXPECT_TRUE(os::GetExitCodeThread(t, &code));
    // go is not set yet, so the thread is still blocked and reports STILL_ACTIVE.
    EXPECT_EQ(code, os::STILL_ACTIVE);
    EXPECT_EQ(os::WaitForSingleObject(t, 0), os::WAIT_TIMEOUT)
        << "a running thread is not signalled";
    ASSERT_TRUE(os::SetEvent(go));
    EXPECT_EQ(os::WaitForSingleObject(t, 5000), os::WAIT_OBJECT_0);
    EXPECT_EQ(os::WaitForSingleObject(t, 0), os::WAIT_OBJECT_0) << "stays signalled";
    EXPECT_TRUE(os::GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 1030u);

    // A null start routine is rejected with ERROR_INVALID_PARAMETER and no handle is returned.
    EXPECT_EQ(os::CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_PARAMETER);
}

TEST(Waits, WaitAllOverThreadsReturnsOnlyWhenEveryOneEnded) {
    Handles h;
    // The threads finish out of index order (10, 80 and 40 ms), so a wait-all that returned at the
    // first or the lowest-index end would leave one thread still active.
    int delays[] = {10, 80, 40};
    os::HANDLE threads[3];
    for (int i = 0; i < 3; ++i) {
        threads[i] = h(os::CreateThread(nullptr, 0, ReturnParameter, &delays[i], 0, nullptr));
    }
    // A wait-all that succeeds reports WAIT_OBJECT_0 whichever thread ended last.
    EXPECT_EQ(os::WaitForMultipleObjects(3, threads, os::TRUE, os::INFINITE), os::WAIT_OBJECT_0);
    for (auto t : threads) {
        os::DWORD code = 0;
        os::GetExitCodeThread(t, &code);
        EXPECT_NE(code, os::STILL_ACTIVE);
    }
}

TEST(Waits, WaitAnyTakesTheLowestSignalledIndexOnly) {
    Handles h;
    os::HANDLE a = h(os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr));
    os::HANDLE b = h(os::CreateEventA(nullptr, os::FALSE, os::TRUE, nullptr));
    os::HANDLE c = h(os::CreateEventA(nullptr, os::FALSE, os::TRUE, nullptr));
    os::HANDLE set[] = {a, b, c};
    // b and c start set; b (index 1) is the lowest signalled, and only b is consumed.
    EXPECT_EQ(os::WaitForMultipleObjects(3, set, os::FALSE, 0), os::WAIT_OBJECT_0 + 1);
    EXPECT_EQ(os::WaitForSingleObject(c, 0), os::WAIT_OBJECT_0) << "c was not consumed";
    // b was consumed by the wait-any and c by the single poll above, so nothing is left.
    EXPECT_EQ(os::WaitForMultipleObjects(3, set, os::FALSE, 0), os::WAIT_TIMEOUT);

    std::thread later([a] {
        // Set only once the main thread waits for it.
        os::testing::WaitUntilBlocked(a, 1, 5000);
        os::SetEvent(a);
    });
    // The main thread blocks here until later sets a, index 0.
    EXPECT_EQ(os::WaitForMultipleObjects(3, set, os::FALSE, 5000), os::WAIT_OBJECT_0);
    later.join();
}

TEST(Waits, WaitAllAcquiresNothingUntilEverythingIsSignalled) {
    Handles h;
    os::HANDLE m = h(os::CreateMutexA(nullptr, os::FALSE, nullptr));
    os::HANDLE e = h(os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr));
    // A manual-reset event that tells the waiter when it may release the mutex.
    os::HANDLE release = h(os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr));
    os::HANDLE set[] = {m, e};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        EXPECT_EQ(os::WaitForMultipleObjects(2, set, os::TRUE, 5000), os::WAIT_OBJECT_0);
        done = true;
        // Keeps the mutex until the main thread has seen that it owns it.
        os::WaitForSingleObject(release, 5000);
        os::ReleaseMutex(m);
    });
    ASSERT_TRUE(os::testing::WaitUntilBlocked(e, 1, 5000));
    // The mutex is free although a wait-all names it: it was not taken early.
    EXPECT_EQ(os::WaitForSingleObject(m, 0), os::WAIT_OBJECT_0);
    EXPECT_TRUE(os::ReleaseMutex(m));
    // e is still unset, so the wait-all cannot have returned.
    EXPECT_FALSE(done.load());
    ASSERT_TRUE(os::SetEvent(e));
    // Spins until the waiter's wait-all has returned with both objects.
    while (!done.load()) {
        std::this_thread::yield();
    }
    EXPECT_EQ(os::WaitForSingleObject(e, 0), os::WAIT_TIMEOUT) << "the auto event was consumed";
    EXPECT_EQ(os::WaitForSingleObject(m, 0), os::WAIT_TIMEOUT) << "the waiter owns the mutex";
    os::SetEvent(release);
    waiter.join();
}

// Each timeout, measured with steady_clock, must last at least as long as requested, for 1, 20 and
// 60 ms.
TEST(Waits, TimeOutsNeverEndEarly) {
    Handles h;
    os::HANDLE e = h(os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr));
    for (os::DWORD ms : {1u, 20u, 60u}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(os::WaitForSingleObject(e, ms), os::WAIT_TIMEOUT);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms));
    }
}

TEST(Handles, StaleUnknownAndUnwaitableHandlesFailHarmlessly) {
    // Closed before h is declared, so it is not in the list and the destructor does not close it a
    // second time.
    os::HANDLE victim = os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr);
    ASSERT_TRUE(os::CloseHandle(victim));
    // The slot is reused by new objects, but never under the old value.
    Handles h;
    std::vector<os::HANDLE> fresh;
    for (int i = 0; i < 8; ++i) {
        fresh.push_back(h(os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr)));
        EXPECT_NE(fresh.back(), victim);
    }
    // A 4096-byte mapping backed by the page file: a valid handle, but not of a waitable kind, so
    // the waits must fail on it as on the others.
    os::HANDLE mapping = h(os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr,
                                                  os::PAGE_READWRITE, 0, 4096, nullptr));
    const os::HANDLE bad[] = {victim, nullptr, os::INVALID_HANDLE_VALUE,
                              reinterpret_cast<os::HANDLE>(0x123456789abcull), mapping};
    // Each bad entry must make an INFINITE wait fail at once instead of blocking; in the wait-any
    // it fails the whole call, even though fresh[0] is a valid event.
    for (os::HANDLE b : bad) {
        SCOPED_TRACE(b);
        os::SetLastError(0);
        EXPECT_EQ(os::WaitForSingleObject(b, os::INFINITE), os::WAIT_FAILED);
        EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_HANDLE);
        EXPECT_FALSE(os::SetEvent(b));
        EXPECT_FALSE(os::ReleaseMutex(b));
        os::HANDLE mixed[] = {fresh[0], b};
        EXPECT_EQ(os::WaitForMultipleObjects(2, mixed, os::FALSE, os::INFINITE), os::WAIT_FAILED);
    }
    os::SetLastError(0);
    // Closing the stale handle a second time fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(os::CloseHandle(victim));
    EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_HANDLE);
    // None of the new events was set by the calls made through the stale handle.
    for (os::HANDLE f : fresh) {
        EXPECT_EQ(os::WaitForSingleObject(f, 0), os::WAIT_TIMEOUT) << "untouched by the stale one";
    }
}

TEST(Waits, BadArgumentsFail) {
    Handles h;
    // e is manual-reset and set, so any valid wait here succeeds at once; only an argument check
    // can produce WAIT_FAILED.
    os::HANDLE e = h(os::CreateEventA(nullptr, os::TRUE, os::TRUE, nullptr));
    // One more handle than MAXIMUM_WAIT_OBJECTS allows.
    std::vector<os::HANDLE> many(os::MAXIMUM_WAIT_OBJECTS + 1, e);
    os::HANDLE twice[] = {e, e};
    EXPECT_EQ(os::WaitForMultipleObjects(0, twice, os::FALSE, 0), os::WAIT_FAILED);
    EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(
        os::WaitForMultipleObjects(static_cast<os::DWORD>(many.size()), many.data(), os::FALSE, 0),
        os::WAIT_FAILED);
    EXPECT_EQ(os::WaitForMultipleObjects(1, nullptr, os::FALSE, 0), os::WAIT_FAILED);
    // The same handle twice is rejected for wait-all with ERROR_INVALID_PARAMETER, but accepted
    // for wait-any.
    EXPECT_EQ(os::WaitForMultipleObjects(2, twice, os::TRUE, 0), os::WAIT_FAILED);
    EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(os::WaitForMultipleObjects(2, twice, os::FALSE, 0), os::WAIT_OBJECT_0)
        << "a repeated handle is fine for wait-any";
}

TEST(Waits, ManyThreadsHammeringOneMutexKeepItExclusive) {
    Handles h;
    os::HANDLE m = h(os::CreateMutexA(nullptr, os::FALSE, nullptr));
    os::HANDLE e = h(os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr));
    // Plain ints changed only on the mutex path, so a second thread inside would show up as inside
    // other than 1.
    int inside = 0;
    int total = 0;
    std::vector<std::thread> threads;
    // Six threads run 300 iterations each, and each iteration waits for either the mutex (index 0)
    // or the auto-reset event e (index 1).
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                os::HANDLE both[] = {m, e};
                os::DWORD r = os::WaitForMultipleObjects(2, both, os::FALSE, os::INFINITE);
                if (r == os::WAIT_OBJECT_0) {
                    EXPECT_EQ(++inside, 1);
                    ++total;
                    --inside;
                    os::ReleaseMutex(m);
                } else {
                    EXPECT_EQ(r, os::WAIT_OBJECT_0 + 1);
                }
                // Setting e every iteration keeps event wake-ups competing with the mutex path
                // throughout the run.
                os::SetEvent(e);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // At least one iteration must have taken the mutex path.
    EXPECT_GT(total, 0);
}

TEST(CriticalSections, AreRecursiveAndExcludeOtherThreads) {
    os::CRITICAL_SECTION cs;
    os::InitializeCriticalSection(&cs);
    os::EnterCriticalSection(&cs);
    // The owner's TryEnter succeeds as a second level, while another thread's TryEnter fails.
    EXPECT_TRUE(os::TryEnterCriticalSection(&cs));
    std::thread([&] { EXPECT_FALSE(os::TryEnterCriticalSection(&cs)); }).join();
    // Two levels need two leaves before another thread can enter.
    os::LeaveCriticalSection(&cs);
    os::LeaveCriticalSection(&cs);
    std::thread([&] {
        EXPECT_TRUE(os::TryEnterCriticalSection(&cs));
        os::LeaveCriticalSection(&cs);
    }).join();
    os::DeleteCriticalSection(&cs);
}

TEST(CriticalSections, AScopeLockHoldsForItsScopeOnly) {
    os::CRITICAL_SECTION cs;
    os::InitializeCriticalSection(&cs);
    // Tries to enter on a new thread and leaves at once on success, so the check never keeps the
    // section held.
    auto otherThreadEnters = [&] {
        bool entered = false;
        std::thread([&] {
            entered = os::TryEnterCriticalSection(&cs) != 0;
            if (entered) {
                os::LeaveCriticalSection(&cs);
            }
        }).join();
        return entered;
    };
    {
        // Enters in its constructor and leaves one level when its scope ends, as the checks below
        // show.
        os::CriticalSectionLock outer(&cs);
        EXPECT_FALSE(otherThreadEnters());
        {
            os::CriticalSectionLock inner(&cs); // recursive, as the section is
            EXPECT_FALSE(otherThreadEnters());
        }
        EXPECT_FALSE(otherThreadEnters()) << "the inner scope left one level only";
    }
    EXPECT_TRUE(otherThreadEnters());
    os::DeleteCriticalSection(&cs);
}

TEST(Interlocked, ReturnWhatTheirNamesakesReturn) {
    volatile os::LONG v = 5;
    // Increment and Decrement return the new value; Exchange and ExchangeAdd return the old one.
    EXPECT_EQ(os::InterlockedIncrement(&v), 6);
    EXPECT_EQ(os::InterlockedDecrement(&v), 5);
    EXPECT_EQ(os::InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(os::InterlockedExchangeAdd(&v, 3), 9);
    EXPECT_EQ(v, 12);
    // The arguments are (target, exchange, comparand): with v = 12 and comparand 7 nothing is
    // written; comparand 12 writes 1. The old value 12 is returned in both cases.
    EXPECT_EQ(os::InterlockedCompareExchange(&v, 1, 7), 12) << "no match: unchanged";
    EXPECT_EQ(v, 12);
    EXPECT_EQ(os::InterlockedCompareExchange(&v, 1, 12), 12);
    EXPECT_EQ(v, 1);
    // 1 << 40 does not fit in 32 bits, so the 64-bit variants must carry the full width.
    volatile os::LONGLONG w = 1LL << 40;
    EXPECT_EQ(os::InterlockedIncrement64(&w), (1LL << 40) + 1);
    EXPECT_EQ(os::InterlockedCompareExchange64(&w, 3, (1LL << 40) + 1), (1LL << 40) + 1);
    EXPECT_EQ(w, 3);
    int a = 0;
    int b = 0;
    void* volatile p = &a;
    // Swaps p from &a to &b and returns &a; the compare-exchange with comparand &b then puts &a
    // back.
    EXPECT_EQ(os::InterlockedExchangePointer(&p, &b), &a);
    EXPECT_EQ(os::InterlockedCompareExchangePointer(&p, &a, &b), &b);
    EXPECT_EQ(p, &a);

    volatile os::LONG counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                os::InterlockedIncrement(&counter);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // 4 threads × 10000 increments give 40000 only if no increment is lost.
    EXPECT_EQ(counter, 40000);
}

TEST(Time, SleepsAndClocks) {
    os::Sleep(0); // yields and returns
    os::ULONGLONG before = os::GetTickCount64();
    auto start = std::chrono::steady_clock::now();
    os::Sleep(1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1ms);
    os::Sleep(20);
    os::ULONGLONG after = os::GetTickCount64();
    // At least 20 ms must pass across Sleep(1) plus Sleep(20).
    EXPECT_GE(after - before, 20u);
    // after was read first, so the unsigned difference is small if both clocks count the same
    // milliseconds.
    EXPECT_LT(os::GetTickCount() - static_cast<os::DWORD>(after), 1000u)
        << "the 32-bit clocks are the low bits of the 64-bit one";
    // Read in this order, the later one can only be equal or ahead: as one expression, the
    // millisecond could turn between the two reads and the difference wrap.
    const os::DWORD media = os::timeGetTime();
    const os::DWORD ticks = os::GetTickCount();
    // ticks is read after media, so it is equal or ahead; a backward step would wrap to a huge
    // unsigned value and fail.
    EXPECT_LE(ticks - media, 1000u);
}

} // namespace
