// Events, semaphores and waits of the COM layer.
#include "com/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace com::sync;

// Each case is waited on three times: twice with a zero timeout and once with 1 ms. The third
// column therefore shows whether any signal is left after two takes.
TEST(Sync, EventsAndSemaphoresAreConsumedAsTheirKindSays) {
    // Both events and the semaphore start signalled. The first CreateEvent argument picks manual
    // reset, as the case labels bear out.
    HANDLE autoEvent = CreateEvent(FALSE, TRUE);
    HANDLE manualEvent = CreateEvent(TRUE, TRUE);
    // The semaphore starts at a count of 2 under a maximum of 3, so it grants exactly two waits.
    HANDLE semaphore = CreateSemaphore(2, 3);
    struct Case {
        const char* what;
        HANDLE handle;
        DWORD first, second, third;
    };
    // An auto-reset event is consumed by its first wait, a manual-reset event by no wait, and a
    // semaphore of count 2 by two waits.
    const Case cases[] = {
        {"auto-reset: one wait", autoEvent, kWaitObject0, kWaitTimeout, kWaitTimeout},
        {"manual-reset: every wait", manualEvent, kWaitObject0, kWaitObject0, kWaitObject0},
        {"semaphore of 2: two waits", semaphore, kWaitObject0, kWaitObject0, kWaitTimeout},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WaitForSingleObject(c.handle, 0), c.first) << c.what;
        EXPECT_EQ(WaitForSingleObject(c.handle, 0), c.second) << c.what;
        EXPECT_EQ(WaitForSingleObject(c.handle, 1), c.third) << c.what;
    }
    // After its two waits the semaphore's count is 0. A release of 4 would pass the maximum of 3,
    // so it fails. A release of 3 reaches the maximum exactly and reports the prior count 0.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 4, nullptr)) << "beyond the maximum";
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 3, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_TRUE(ResetEvent(manualEvent));
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), kWaitTimeout);
    // SetEvent checks the kind of object, not only that the handle is live, so a semaphore handle
    // is refused.
    EXPECT_FALSE(SetEvent(semaphore)) << "not an event";
    // An initial count of 4 above a maximum of 3 yields no handle at all.
    EXPECT_EQ(CreateSemaphore(4, 3), nullptr);

    // Once a handle is closed, every use of it fails: a second close, a set, and a wait, which
    // reports kWaitFailed rather than a timeout.
    for (HANDLE h : {autoEvent, manualEvent, semaphore}) {
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_FALSE(CloseHandle(h)) << "closed twice";
        EXPECT_FALSE(SetEvent(h));
        EXPECT_EQ(WaitForSingleObject(h, 0), kWaitFailed);
    }
}

TEST(Sync, WaitForAnyAndForAll) {
    // a starts unsignalled and b and c start signalled; all three are auto-reset.
    HANDLE a = CreateEvent(FALSE, FALSE);
    HANDLE b = CreateEvent(FALSE, TRUE);
    HANDLE c = CreateEvent(FALSE, TRUE);
    HANDLE all[] = {a, b, c};
    // Wait-any returns kWaitObject0 plus the index of the first signalled handle, here b at index
    // 1, and that wait consumes b's signal.
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), kWaitObject0 + 1) << "lowest signalled";
    // Wait-all times out because a is unset and b was just consumed.
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), kWaitTimeout);
    EXPECT_EQ(WaitForSingleObject(c, 0), kWaitObject0) << "a failed wait-all consumed nothing";
    SetEvent(a);
    SetEvent(b);
    SetEvent(c);
    // With all three set, wait-all succeeds and resets every auto-reset event together, so no
    // signal remains for the wait-any after it.
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), kWaitObject0);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), kWaitTimeout) << "wait-all consumed all";
    // An empty array, or one holding a value that names no handle, fails outright rather than
    // timing out.
    EXPECT_EQ(WaitForMultipleObjects(0, all, FALSE, 0), kWaitFailed);
    HANDLE bad[] = {a, reinterpret_cast<HANDLE>(0x7)};
    EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), kWaitFailed);
    for (HANDLE h : all) {
        CloseHandle(h);
    }
}

TEST(Sync, WaitersWakeOnSignalAndOnClose) {
    // go is auto-reset and unsignalled. never is manual-reset and is never set, so its waiter can
    // end only when the handle is closed.
    HANDLE go = CreateEvent(FALSE, FALSE);
    HANDLE never = CreateEvent(TRUE, FALSE);
    DWORD woke = 0;
    DWORD closed = 0;
    std::thread waiter([&] { woke = WaitForSingleObject(go, kInfinite); });
    std::thread orphan([&] { closed = WaitForSingleObject(never, kInfinite); });
    SetEvent(go);
    waiter.join();
    EXPECT_EQ(woke, kWaitObject0);
    // A manual-reset event set and reset at once still releases the thread that was waiting.
    HANDLE pulse = CreateEvent(TRUE, FALSE);
    // The waiter raises this flag just before it waits. The main thread spins on the flag and then
    // sleeps, so the set most likely comes after the wait has begun.
    std::atomic<bool> waiting{false};
    DWORD pulsed = 0;
    std::thread pulseWaiter([&] {
        waiting = true;
        pulsed = WaitForSingleObject(pulse, 10000); // a failure, never a hang, if the set is lost
    });
    while (!waiting) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let it reach the wait
    SetEvent(pulse);
    ResetEvent(pulse);
    pulseWaiter.join();
    EXPECT_EQ(pulsed, kWaitObject0);
    CloseHandle(pulse);

    // Closing a handle under a wait ends the wait rather than leaving it hanging.
    EXPECT_TRUE(CloseHandle(never));
    // orphan has been blocked on never since the start. The close must wake it with kWaitFailed,
    // or this join would not return.
    orphan.join();
    EXPECT_EQ(closed, kWaitFailed);
    CloseHandle(go);
}

} // namespace
