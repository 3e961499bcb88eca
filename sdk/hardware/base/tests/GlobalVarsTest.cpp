// The card's named mutexes: their names, their life, and the lock helper.
#include "hardware/base/GlobalVars.h"

#include "os/handles.h"
#include "os/sync.h"
#include "os/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The process id and a counter make each name unique, so concurrent test processes and tests never
// share a mutex.
std::string UniqueCardName() {
    static std::atomic<int> counter{0};
    return "GlobalVarsTest" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_";
}

// Opens by name only to check existence, and closes the handle at once.
bool Exists(const std::string& name) {
    os::HANDLE h = os::OpenMutexA(os::MUTEX_ALL_ACCESS, os::FALSE, name.c_str());
    if (h == nullptr) {
        return false;
    }
    os::CloseHandle(h);
    return true;
}

TEST(GlobalVarsTest, ConstructionValues) {
    CGlobalVars g(7);
    EXPECT_EQ(g.m_uiCardIndex, 7u);
    EXPECT_EQ(g.m_uiInitialCardVersion, 0x010000u);
    EXPECT_EQ(g.m_bSimulation, 0);
    EXPECT_EQ(g.m_hFpgaMutex, nullptr);
    EXPECT_EQ(g.m_hMcuMutex, nullptr);
    EXPECT_TRUE(g.m_strCardName.empty());
}

TEST(GlobalVarsTest, MutexesCarryCardNameAndIndexAndGoAway) {
    std::string card = UniqueCardName();
    // The four suffixes formatted with index 10, in the order CreateMutexes makes them.
    const char* suffixes[] = {"McuMutex_10", "FpgaMutex_10", "IicMasterMutex0_10",
                              "IicMasterMutex1_10"};
    {
        CGlobalVars g(10);
        g.m_strCardName = card;
        ASSERT_EQ(g.CreateMutexes(), 1);
        for (const char* s : suffixes) {
            EXPECT_TRUE(Exists(card + s)) << s;
        }
        // A second set of variables for the same card shares the same objects.
        CGlobalVars other(10);
        other.m_strCardName = card;
        ASSERT_EQ(other.CreateMutexes(), 1);
        {
            CCardMutexLock lock(g.m_hFpgaMutex);
            ASSERT_TRUE(lock.Owned());
            // Another thread waiting on other's handle with zero time-out times out, which proves
            // both handles name one mutex.
            std::thread t([&] {
                EXPECT_EQ(os::WaitForSingleObject(other.m_hFpgaMutex, 0),
                          static_cast<os::DWORD>(os::WAIT_TIMEOUT));
            });
            t.join();
        }
        EXPECT_EQ(other.DeleteMutexes(), 1);

        // Deleting while this thread owns a mutex releases it first.
        ASSERT_EQ(os::WaitForSingleObject(g.m_hMcuMutex, 0), os::WAIT_OBJECT_0);
        EXPECT_EQ(g.DeleteMutexes(), 1);
        EXPECT_EQ(g.m_hMcuMutex, nullptr);
        EXPECT_EQ(g.m_hFpgaMutex, nullptr);
        EXPECT_EQ(g.m_hIicMutex0, nullptr);
        EXPECT_EQ(g.m_hIicMutex1, nullptr);
        EXPECT_EQ(g.DeleteMutexes(), 1); // nothing left to do
    }
    // With both sets deleted no handle remains open, so the named objects are gone.
    for (const char* s : suffixes) {
        EXPECT_FALSE(Exists(card + s)) << s;
    }
}

TEST(GlobalVarsTest, LockTakesAbandonedMutexAndHoldsNothingWithoutOne) {
    CCardMutexLock none(nullptr);
    EXPECT_FALSE(none.Owned());

    os::HANDLE mutex = os::CreateMutexA(nullptr, os::FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    // The thread ends while holding the mutex, which leaves it abandoned.
    std::thread([&] { os::WaitForSingleObject(mutex, os::INFINITE); }).join(); // dies owning it
    {
        // The lock acquires the abandoned mutex and reports it as owned.
        CCardMutexLock lock(mutex);
        EXPECT_TRUE(lock.Owned());
    }
    // Released by the lock: another thread gets it at once.
    std::thread([&] {
        EXPECT_EQ(os::WaitForSingleObject(mutex, 0), os::WAIT_OBJECT_0);
        os::ReleaseMutex(mutex);
    }).join();
    os::CloseHandle(mutex);
}

} // namespace
