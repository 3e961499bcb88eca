// Named events, mutexes and mappings: within one process and between processes.
#include "TestSupport.h"

#include "os/os.h"
#include "os/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>

namespace {

using ostest::Child;
using ostest::UniqueName;

constexpr int kReadyMs = 10000;

// A named auto-reset event a helper process sets when it is ready.
struct ReadyEvent {
    std::string name = UniqueName("ready");
    os::HANDLE handle = os::CreateEventA(nullptr, os::FALSE, os::FALSE, name.c_str());
    ~ReadyEvent() { os::CloseHandle(handle); }
    bool Wait() const { return os::WaitForSingleObject(handle, kReadyMs) == os::WAIT_OBJECT_0; }
};

TEST(NamedObjects, SecondCreatorIsToldAndSharesTheObject) {
    const std::string name = UniqueName("event");
    os::HANDLE first = os::CreateEventA(nullptr, os::TRUE, os::FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_SUCCESS);
    // Opposite kind and state on the second create: the existing object wins.
    os::HANDLE second = os::CreateEventA(nullptr, os::FALSE, os::TRUE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_ALREADY_EXISTS);
    EXPECT_NE(first, second);
    EXPECT_EQ(os::WaitForSingleObject(second, 0), os::WAIT_TIMEOUT);
    os::SetEvent(first);
    EXPECT_EQ(os::WaitForSingleObject(second, 0), os::WAIT_OBJECT_0);
    EXPECT_EQ(os::WaitForSingleObject(second, 0), os::WAIT_OBJECT_0) << "still manual reset";

    // Both prefixes lead to the same per-user namespace.
    for (const char* prefix : {"Global\\", "Local\\"}) {
        os::HANDLE viaPrefix =
            os::OpenEventA(os::EVENT_ALL_ACCESS, os::FALSE, (std::string(prefix) + name).c_str());
        ASSERT_NE(viaPrefix, nullptr) << prefix;
        os::ResetEvent(viaPrefix);
        EXPECT_EQ(os::WaitForSingleObject(first, 0), os::WAIT_TIMEOUT);
        os::SetEvent(first);
        os::CloseHandle(viaPrefix);
    }

    os::CloseHandle(first);
    EXPECT_NE(os::OpenEventA(os::SYNCHRONIZE, os::FALSE, name.c_str()), nullptr)
        << "alive while a handle remains";
    os::CloseHandle(second);
}

TEST(NamedObjects, OpenAndKindErrors) {
    const std::string name = UniqueName("kinds");
    struct Case {
        const char* what;
        os::HANDLE (*open)(const char*);
    };
    const Case opens[] = {
        {"event", [](const char* n) { return os::OpenEventA(os::SYNCHRONIZE, os::FALSE, n); }},
        {"mutex", [](const char* n) { return os::OpenMutexA(os::SYNCHRONIZE, os::FALSE, n); }},
        {"mapping",
         [](const char* n) { return os::OpenFileMappingA(os::FILE_MAP_READ, os::FALSE, n); }},
    };
    for (const auto& c : opens) {
        os::SetLastError(0);
        EXPECT_EQ(c.open(name.c_str()), nullptr) << c.what;
        EXPECT_EQ(os::GetLastError(), os::ERROR_FILE_NOT_FOUND) << c.what;
    }
    os::HANDLE mutex = os::CreateMutexA(nullptr, os::FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(os::OpenEventA(os::SYNCHRONIZE, os::FALSE, name.c_str()), nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_HANDLE);
    EXPECT_EQ(os::CreateEventA(nullptr, os::FALSE, os::FALSE, name.c_str()), nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_HANDLE);
    EXPECT_EQ(os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr, os::PAGE_READWRITE, 0, 4096,
                                     name.c_str()),
              nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_HANDLE);
    os::HANDLE opened = os::OpenMutexA(os::MUTEX_ALL_ACCESS, os::FALSE, name.c_str());
    EXPECT_NE(opened, nullptr);
    os::CloseHandle(opened);
    os::CloseHandle(mutex);
    EXPECT_EQ(os::OpenMutexA(os::SYNCHRONIZE, os::FALSE, name.c_str()), nullptr)
        << "gone with its last handle";
    EXPECT_EQ(os::GetLastError(), os::ERROR_FILE_NOT_FOUND);
}

TEST(NamedObjects, HostileNamesAreConfinedToTheNamespace) {
    const auto before = ostest::NamespaceEntries();
    const std::string tag = UniqueName("h");
    const std::string names[] = {
        "../../../../tmp/" + tag,
        "/dev/shm/" + tag + "/x",
        tag + "/../..//./" + std::string(300, 'a'),
        "Global\\..\\..\\" + tag,
        tag + "\n%s%n\t\x7f\xff",
    };
    std::vector<os::HANDLE> handles;
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        os::HANDLE e = os::CreateEventA(nullptr, os::TRUE, os::FALSE, n.c_str());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(os::GetLastError(), os::ERROR_SUCCESS);
        os::HANDLE again = os::CreateEventA(nullptr, os::TRUE, os::FALSE, n.c_str());
        EXPECT_EQ(os::GetLastError(), os::ERROR_ALREADY_EXISTS);
        os::HANDLE m = os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr, os::PAGE_READWRITE,
                                              0, 4096, (n + "m").c_str());
        ASSERT_NE(m, nullptr);
        handles.insert(handles.end(), {e, again, m});
    }
    // Nothing appeared outside this run's own shared-memory entries, and
    // none of those carries a caller's name.
    for (const char* dir : {"/tmp/", "/dev/shm/", "/"}) {
        EXPECT_FALSE(std::filesystem::exists(dir + tag)) << dir;
    }
    for (const auto& entry : ostest::NamespaceEntries()) {
        EXPECT_EQ(entry.find(tag), std::string::npos) << entry;
        EXPECT_EQ(entry.find(".."), std::string::npos) << entry;
    }
    for (auto h : handles) {
        os::CloseHandle(h);
    }
    for (const auto& entry : ostest::NamespaceEntries()) {
        EXPECT_TRUE(entry == ostest::NamespacePrefix() ||
                    std::find(before.begin(), before.end(), entry) != before.end())
            << entry << ": the mappings' memory goes with their last handles";
    }

    // Too long a name fails plainly.
    std::string tooLong(os::kMaxObjectName + 1, 'n');
    EXPECT_EQ(os::CreateEventA(nullptr, os::TRUE, os::FALSE, tooLong.c_str()), nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(os::CreateMutexA(nullptr, os::FALSE, "Global\\"), nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_NAME);
}

TEST(NamedObjects, InitialOwnershipAndWaitAllAcrossPrivateAndNamedObjects) {
    const std::string name = UniqueName("owned");
    os::HANDLE m = os::CreateMutexA(nullptr, os::TRUE, name.c_str());
    ASSERT_NE(m, nullptr);
    os::HANDLE local = os::CreateEventA(nullptr, os::FALSE, os::TRUE, nullptr);
    os::HANDLE stepped = os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr);
    std::thread other([&] {
        // Opening asks for ownership too, but only a creator gets it.
        os::HANDLE mine = os::CreateMutexA(nullptr, os::TRUE, name.c_str());
        EXPECT_EQ(os::GetLastError(), os::ERROR_ALREADY_EXISTS);
        os::HANDLE both[] = {local, mine};
        EXPECT_EQ(os::WaitForMultipleObjects(2, both, os::TRUE, 30), os::WAIT_TIMEOUT);
        EXPECT_EQ(os::WaitForSingleObject(local, 0), os::WAIT_OBJECT_0)
            << "the failed wait-all took nothing";
        os::SetEvent(local);
        os::SetEvent(stepped);
        EXPECT_EQ(os::WaitForMultipleObjects(2, both, os::TRUE, 10000), os::WAIT_OBJECT_0);
        EXPECT_TRUE(os::ReleaseMutex(mine));
        os::CloseHandle(mine);
    });
    // The mutex is held until the other thread's short wait-all has timed out and its long one
    // waits.
    ASSERT_EQ(os::WaitForSingleObject(stepped, 10000), os::WAIT_OBJECT_0);
    ASSERT_TRUE(os::testing::WaitUntilBlocked(m, 1, 10000));
    EXPECT_TRUE(os::ReleaseMutex(m));
    other.join();
    EXPECT_EQ(os::WaitForSingleObject(local, 0), os::WAIT_TIMEOUT) << "consumed by the wait-all";
    os::CloseHandle(stepped);
    os::CloseHandle(local);
    os::CloseHandle(m);
}

TEST(NamedObjects, ThreadsMeetingTheNamespaceFirstAllGetOneObject) {
    // Run as the process's first use of named objects (each test runs in a
    // process of its own): every thread opens the table at the same moment.
    const std::string name = UniqueName("first");
    constexpr int kThreads = 8;
    std::atomic<int> arrived{0};
    std::atomic<int> created{0};
    os::HANDLE handles[kThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ++arrived;
            while (arrived.load() < kThreads) {
            }
            handles[i] = os::CreateEventA(nullptr, os::TRUE, os::FALSE, name.c_str());
            if (handles[i] != nullptr && os::GetLastError() == os::ERROR_SUCCESS) {
                ++created;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(created.load(), 1) << "one creator, every other thread told it existed";
    ASSERT_NE(handles[0], nullptr);
    ASSERT_TRUE(os::SetEvent(handles[kThreads - 1]));
    for (os::HANDLE h : handles) {
        EXPECT_EQ(os::WaitForSingleObject(h, 0), os::WAIT_OBJECT_0);
        os::CloseHandle(h);
    }
}

TEST(NamedMappings, CreatorIsFirstAndSeesZerosViewsKeepItAlive) {
    const std::string name = UniqueName("map");
    os::HANDLE m = os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr, os::PAGE_READWRITE, 0,
                                          100000, name.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_SUCCESS);
    auto* view =
        static_cast<unsigned char*>(os::MapViewOfFile(m, os::FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(view) % 4096, 0u);
    EXPECT_TRUE(std::all_of(view, view + 100000, [](unsigned char b) { return b == 0; }));
    std::memcpy(view, "shared", 7);

    os::HANDLE second = os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr,
                                               os::PAGE_READWRITE, 0, 4096, name.c_str());
    EXPECT_EQ(os::GetLastError(), os::ERROR_ALREADY_EXISTS);
    auto* other = static_cast<char*>(os::MapViewOfFile(second, os::FILE_MAP_READ, 0, 65536, 0));
    ASSERT_NE(other, nullptr) << "the existing size (100000) holds, not the 4096 asked";
    auto* whole = static_cast<char*>(os::MapViewOfFile(second, os::FILE_MAP_READ, 0, 0, 7));
    EXPECT_STREQ(whole, "shared");
    EXPECT_TRUE(os::UnmapViewOfFile(other));
    EXPECT_TRUE(os::UnmapViewOfFile(whole));
    EXPECT_FALSE(os::UnmapViewOfFile(whole));
    EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_ADDRESS);

    // Handles closed, one view left: the mapping lives on.
    os::CloseHandle(second);
    os::CloseHandle(m);
    os::HANDLE reopened = os::OpenFileMappingA(os::FILE_MAP_ALL_ACCESS, os::FALSE, name.c_str());
    ASSERT_NE(reopened, nullptr);
    auto* again = static_cast<char*>(os::MapViewOfFile(reopened, os::FILE_MAP_ALL_ACCESS, 0, 0, 0));
    EXPECT_STREQ(again, "shared");
    os::UnmapViewOfFile(again);
    os::CloseHandle(reopened);
    os::UnmapViewOfFile(view);

    // Everything gone: the next create is first and zero-filled.
    os::HANDLE fresh = os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr, os::PAGE_READWRITE,
                                              0, 4096, name.c_str());
    EXPECT_EQ(os::GetLastError(), os::ERROR_SUCCESS);
    auto* zero = static_cast<char*>(os::MapViewOfFile(fresh, os::FILE_MAP_ALL_ACCESS, 0, 0, 0));
    EXPECT_EQ(zero[0], 0);
    os::UnmapViewOfFile(zero);
    os::CloseHandle(fresh);
}

TEST(NamedMappings, ViewArgumentsAreChecked) {
    os::HANDLE m = os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr, os::PAGE_READONLY, 0,
                                          4096, UniqueName("ro").c_str());
    ASSERT_NE(m, nullptr);
    struct Case {
        os::DWORD access;
        os::DWORD offset;
        os::SIZE_T bytes;
        os::DWORD error;
    };
    const Case cases[] = {
        {os::FILE_MAP_WRITE, 0, 0, os::ERROR_ACCESS_DENIED},
        {os::FILE_MAP_ALL_ACCESS, 0, 0, os::ERROR_ACCESS_DENIED},
        {os::FILE_MAP_READ, 4096, 0, os::ERROR_MAPPED_ALIGNMENT},
        {os::FILE_MAP_READ, 65536, 0, os::ERROR_ACCESS_DENIED},
        {os::FILE_MAP_READ, 0, 4097, os::ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::MapViewOfFile(m, c.access, 0, c.offset, c.bytes), nullptr) << c.access;
        EXPECT_EQ(os::GetLastError(), c.error) << c.access;
    }
    void* ro = os::MapViewOfFile(m, os::FILE_MAP_READ, 0, 0, 0);
    EXPECT_NE(ro, nullptr);
    os::UnmapViewOfFile(ro);
    os::CloseHandle(m);
    EXPECT_EQ(os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr, os::PAGE_READWRITE, 0, 0,
                                     nullptr),
              nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_PARAMETER);
}

TEST(NamedMappings, PrivateMappingViewsShareMemory) {
    os::HANDLE m = os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr, os::PAGE_READWRITE, 0,
                                          8192, nullptr);
    ASSERT_NE(m, nullptr);
    auto* a = static_cast<int*>(os::MapViewOfFile(m, os::FILE_MAP_ALL_ACCESS, 0, 0, 0));
    auto* b = static_cast<int*>(os::MapViewOfFile(m, os::FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(a, b);
    a[100] = 42;
    EXPECT_EQ(b[100], 42);
    os::CloseHandle(m);
    b[1] = 7; // still mapped after the handle is gone
    EXPECT_EQ(a[1], 7);
    os::UnmapViewOfFile(a);
    os::UnmapViewOfFile(b);
}

// ---- between processes ----

TEST(CrossProcess, NamedEventWakesAWaiterInAnotherProcess) {
    const std::string name = UniqueName("xevent");
    os::HANDLE e = os::CreateEventA(nullptr, os::FALSE, os::FALSE, name.c_str());
    ReadyEvent ready;
    Child child({"wait-event", name, ready.name, "20000"});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(ready.Wait());
    ASSERT_TRUE(os::SetEvent(e));
    EXPECT_EQ(child.Wait(20000), 0);

    // And the other way round, with a private event in the same wait.
    os::HANDLE local = os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr);
    Child setter({"set-event", name});
    os::HANDLE both[] = {local, e};
    EXPECT_EQ(os::WaitForMultipleObjects(2, both, os::FALSE, os::INFINITE), os::WAIT_OBJECT_0 + 1);
    EXPECT_EQ(setter.Wait(10000), 0);
    os::CloseHandle(local);
    os::CloseHandle(e);
}

TEST(CrossProcess, SecondCreatorInAnotherProcessIsToldItExisted) {
    const std::string name = UniqueName("xcreate");
    os::HANDLE e = os::CreateEventA(nullptr, os::FALSE, os::FALSE, name.c_str());
    ASSERT_EQ(os::GetLastError(), os::ERROR_SUCCESS);
    Child child({"create-event", name});
    EXPECT_EQ(child.Wait(10000), 0);
    os::CloseHandle(e);
    Child alone({"create-event", name});
    EXPECT_NE(alone.Wait(10000), 0) << "with no holder left the child creates it anew";
}

TEST(CrossProcess, AutoResetEventSetOnceReleasesOneWaiterOfTwoProcesses) {
    const std::string name = UniqueName("xauto");
    os::HANDLE e = os::CreateEventA(nullptr, os::FALSE, os::FALSE, name.c_str());
    ReadyEvent readyA;
    ReadyEvent readyB;
    Child a({"wait-event", name, readyA.name, "20000"});
    Child b({"wait-event", name, readyB.name, "20000"});
    ASSERT_TRUE(readyA.Wait());
    ASSERT_TRUE(readyB.Wait());
    ASSERT_TRUE(os::testing::WaitUntilBlocked(e, 2, kReadyMs));
    ASSERT_TRUE(os::SetEvent(e));
    Child* first = nullptr;
    for (int i = 0; i < 2000 && first == nullptr; ++i) {
        if (a.Wait(5) >= 0) {
            first = &a;
        } else if (b.Wait(5) >= 0) {
            first = &b;
        }
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Wait(0), 0);
    Child& second = first == &a ? b : a;
    EXPECT_EQ(second.Wait(200), -1) << "one set, one release";
    EXPECT_EQ(os::WaitForSingleObject(e, 0), os::WAIT_TIMEOUT) << "the release reset it";
    ASSERT_TRUE(os::SetEvent(e));
    EXPECT_EQ(second.Wait(20000), 0);
    os::CloseHandle(e);
}

TEST(CrossProcess, WaitersKilledWhileWaitingTakeNoReleaseOfAnAutoResetEvent) {
    const std::string name = UniqueName("xdeadwaiter");
    os::HANDLE e = os::CreateEventA(nullptr, os::FALSE, os::FALSE, name.c_str());
    ReadyEvent readyA;
    ReadyEvent readyB;
    Child a({"wait-event", name, readyA.name, "20000"});
    Child b({"wait-event", name, readyB.name, "20000"});
    ASSERT_TRUE(readyA.Wait());
    ASSERT_TRUE(readyB.Wait());
    ASSERT_TRUE(os::testing::WaitUntilBlocked(e, 2, kReadyMs));
    for (Child* c : {&a, &b}) {
        c->Kill();
        c->Wait(10000);
    }
    // Two sets with nobody left waiting: the event is set, once.
    ASSERT_TRUE(os::SetEvent(e));
    ASSERT_TRUE(os::SetEvent(e));
    EXPECT_EQ(os::WaitForSingleObject(e, 0), os::WAIT_OBJECT_0);
    EXPECT_EQ(os::WaitForSingleObject(e, 0), os::WAIT_TIMEOUT) << "one release, not two";
    os::CloseHandle(e);
}

TEST(CrossProcess, AHandleOutlivingItsProcessHoldsFailsPlainly) {
    // The helper's exit handler uses a handle after the layer dropped the
    // process's holds, as a thread still running during exit would.
    Child child({"use-after-exit", UniqueName("xleftover")});
    EXPECT_EQ(child.Wait(10000), 0);
}

TEST(CrossProcess, AFullTableFailsCreatesPlainlyAndIsFreedByItsHoldersDeath) {
    const std::string prefix = UniqueName("xfill");
    ReadyEvent ready; // takes a slot before the helper fills the rest
    Child filler({"fill", prefix, ready.name});
    ASSERT_TRUE(ready.Wait());
    const std::string mine = UniqueName("xmine");
    os::SetLastError(0);
    EXPECT_EQ(os::CreateEventA(nullptr, os::TRUE, os::FALSE, mine.c_str()), nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr, os::PAGE_READWRITE, 0, 4096,
                                     mine.c_str()),
              nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_NOT_ENOUGH_MEMORY);
    // Existing objects stay usable, and private ones need no table.
    os::HANDLE existing = os::OpenEventA(os::EVENT_ALL_ACCESS, os::FALSE, (prefix + "-0").c_str());
    ASSERT_NE(existing, nullptr);
    EXPECT_TRUE(os::SetEvent(existing));
    EXPECT_EQ(os::WaitForSingleObject(existing, 0), os::WAIT_OBJECT_0);
    os::HANDLE local = os::CreateEventA(nullptr, os::TRUE, os::TRUE, nullptr);
    EXPECT_EQ(os::WaitForSingleObject(local, 0), os::WAIT_OBJECT_0);
    os::CloseHandle(local);

    filler.Kill();
    filler.Wait(10000);
    os::HANDLE created = os::CreateEventA(nullptr, os::TRUE, os::FALSE, mine.c_str());
    EXPECT_NE(created, nullptr) << "the dead holder's objects were reclaimed";
    EXPECT_EQ(os::GetLastError(), os::ERROR_SUCCESS);
    EXPECT_EQ(os::WaitForSingleObject(existing, 0), os::WAIT_OBJECT_0)
        << "an object this process still holds survives its creator";
    os::CloseHandle(created);
    os::CloseHandle(existing);
}

TEST(CrossProcess, MutexOfAKilledOwnerIsAcquiredAsAbandoned) {
    const std::string name = UniqueName("xmutex");
    os::HANDLE m = os::CreateMutexA(nullptr, os::FALSE, name.c_str());
    ReadyEvent ready;
    Child owner({"hold-mutex", name, ready.name, "sleep"});
    ASSERT_TRUE(ready.Wait());
    EXPECT_EQ(os::WaitForSingleObject(m, 50), os::WAIT_TIMEOUT);
    EXPECT_FALSE(os::ReleaseMutex(m));
    EXPECT_EQ(os::GetLastError(), os::ERROR_NOT_OWNER);

    std::thread killer([&owner, m] {
        // Killed once the main thread waits for the mutex.
        os::testing::WaitUntilBlocked(m, 1, 10000);
        owner.Kill(); // not reaped: a zombie owns nothing
    });
    EXPECT_EQ(os::WaitForSingleObject(m, os::INFINITE), os::WAIT_ABANDONED);
    killer.join();
    EXPECT_TRUE(os::ReleaseMutex(m));
    EXPECT_EQ(os::WaitForSingleObject(m, 0), os::WAIT_OBJECT_0);
    EXPECT_TRUE(os::ReleaseMutex(m));
    owner.Wait(10000);

    // An owner that exits without releasing abandons it too.
    Child quitter({"hold-mutex", name, ready.name, "exit"});
    ASSERT_TRUE(ready.Wait());
    EXPECT_EQ(quitter.Wait(10000), 0);
    EXPECT_EQ(os::WaitForSingleObject(m, 10000), os::WAIT_ABANDONED);
    EXPECT_TRUE(os::ReleaseMutex(m));
    os::CloseHandle(m);
}

// A named mutex this process owns, with a helper process blocked on it.
struct MutexWithWaiter {
    std::string name = UniqueName("xhand");
    std::string gotName = UniqueName("xgot");
    std::string goName = UniqueName("xgo");
    os::HANDLE m = os::CreateMutexA(nullptr, os::TRUE, name.c_str());
    os::HANDLE got = os::CreateEventA(nullptr, os::TRUE, os::FALSE, gotName.c_str());
    os::HANDLE go;
    Child child;
    explicit MutexWithWaiter(bool goAtOnce)
        : go(os::CreateEventA(nullptr, os::TRUE, goAtOnce, goName.c_str())),
          child({"take-mutex", name, gotName, goName}) {}
    ~MutexWithWaiter() {
        os::SetEvent(go);
        child.Wait(20000);
        for (os::HANDLE h : {m, got, go}) {
            os::CloseHandle(h);
        }
    }
};

TEST(CrossProcess, MutexReleasedWithAWaiterInAnotherProcessGoesToIt) {
    MutexWithWaiter x(false);
    ASSERT_TRUE(os::testing::WaitUntilBlocked(x.m, 1, kReadyMs));
    ASSERT_TRUE(os::ReleaseMutex(x.m));
    EXPECT_EQ(os::WaitForSingleObject(x.m, 0), os::WAIT_TIMEOUT) << "handed over at the release";
    EXPECT_EQ(os::WaitForSingleObject(x.got, kReadyMs), os::WAIT_OBJECT_0);
    EXPECT_EQ(os::WaitForSingleObject(x.m, 0), os::WAIT_TIMEOUT);
    ASSERT_TRUE(os::SetEvent(x.go));
    EXPECT_EQ(x.child.Wait(20000), 0);
    EXPECT_EQ(os::WaitForSingleObject(x.m, 0), os::WAIT_OBJECT_0);
    EXPECT_TRUE(os::ReleaseMutex(x.m));
}

TEST(CrossProcess, AReleaseAndRetakeLoopDoesNotStarveAWaiterInAnotherProcess) {
    MutexWithWaiter x(true);
    ASSERT_TRUE(os::testing::WaitUntilBlocked(x.m, 1, kReadyMs));
    int rounds = 0;
    while (os::WaitForSingleObject(x.got, 0) != os::WAIT_OBJECT_0 && rounds < 100) {
        ++rounds;
        ASSERT_TRUE(os::ReleaseMutex(x.m));
        ASSERT_EQ(os::WaitForSingleObject(x.m, 20000), os::WAIT_OBJECT_0);
    }
    EXPECT_EQ(rounds, 1) << "the re-take queues behind the waiter";
    EXPECT_TRUE(os::ReleaseMutex(x.m));
    EXPECT_EQ(x.child.Wait(20000), 0);
}

TEST(CrossProcess, AMutexHandedToAWaiterKilledBeforeItTookItGoesBack) {
    MutexWithWaiter x(false);
    ASSERT_TRUE(os::testing::WaitUntilBlocked(x.m, 1, kReadyMs));
    x.child.Suspend(); // blocked, and now unable to take what is handed to it
    ASSERT_TRUE(os::ReleaseMutex(x.m));
    EXPECT_EQ(os::WaitForSingleObject(x.m, 0), os::WAIT_TIMEOUT) << "reserved for the waiter";
    x.child.Kill();
    x.child.Wait(10000);
    EXPECT_EQ(os::WaitForSingleObject(x.m, 10000), os::WAIT_OBJECT_0);
    EXPECT_TRUE(os::ReleaseMutex(x.m));
}

// A waiter that cannot run for a while (stopped here; on a loaded machine,
// slow to be scheduled) keeps its turn: a thread that began to wait after the
// mutex was handed to both of them does not take it before it, however often
// the mutex changes hands meanwhile.
TEST(CrossProcess, AWaiterThatCannotRunIsNotOvertakenByALaterWaiter) {
    MutexWithWaiter x(true);
    ASSERT_TRUE(os::testing::WaitUntilBlocked(x.m, 1, kReadyMs));
    x.child.Suspend();
    int status = 0;
    ASSERT_EQ(::waitpid(x.child.pid(), &status, WUNTRACED), x.child.pid());
    ASSERT_TRUE(WIFSTOPPED(status));

    os::HANDLE took = os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr);
    os::HANDLE letGo = os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr);
    os::HANDLE probe = os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr);
    // Waits beside the stopped child, so the release below goes to one of the
    // two; the child cannot run, so this thread takes it.
    std::thread early([&] {
        ASSERT_EQ(os::WaitForSingleObject(x.m, kReadyMs), os::WAIT_OBJECT_0);
        os::SetEvent(took);
        EXPECT_EQ(os::WaitForSingleObject(letGo, kReadyMs), os::WAIT_OBJECT_0);
        EXPECT_TRUE(os::ReleaseMutex(x.m));
    });
    ASSERT_TRUE(os::testing::WaitUntilBlocked(x.m, 2, kReadyMs));
    ASSERT_TRUE(os::ReleaseMutex(x.m));
    ASSERT_EQ(os::WaitForSingleObject(took, kReadyMs), os::WAIT_OBJECT_0);

    // Comes after that hand-off; when `early` lets go, the mutex is the
    // child's, so the probe (set only after the release) is what ends this wait.
    std::atomic<os::DWORD> late{0};
    std::thread later([&] {
        os::HANDLE both[] = {x.m, probe};
        late = os::WaitForMultipleObjects(2, both, os::FALSE, kReadyMs);
        if (late == os::WAIT_OBJECT_0) {
            os::ReleaseMutex(x.m);
        }
    });
    ASSERT_TRUE(os::testing::WaitUntilBlocked(x.m, 2, kReadyMs));
    ASSERT_TRUE(os::SetEvent(letGo));
    early.join();
    ASSERT_TRUE(os::SetEvent(probe));
    later.join();
    EXPECT_EQ(late.load(), os::WAIT_OBJECT_0 + 1) << "the later waiter overtook the stopped one";

    ::kill(x.child.pid(), SIGCONT);
    EXPECT_EQ(os::WaitForSingleObject(x.got, kReadyMs), os::WAIT_OBJECT_0);
    EXPECT_EQ(x.child.Wait(20000), 0);
    EXPECT_EQ(os::WaitForSingleObject(x.m, 0), os::WAIT_OBJECT_0);
    EXPECT_TRUE(os::ReleaseMutex(x.m));
    for (os::HANDLE h : {took, letGo, probe}) {
        os::CloseHandle(h);
    }
}

// The same for an automatic-reset event: a set that finds threads blocked goes to them, and
// while one of them cannot run (stopped here) the next set is still its own. Neither the
// setter's own look, a reset, nor a thread that began to wait after the first set takes it.
TEST(CrossProcess, AnAutoResetSetGoesToTheThreadsBlockedAtTheSetEvenWhenOneCannotRun) {
    const std::string name = UniqueName("xevhand");
    os::HANDLE e = os::CreateEventA(nullptr, os::FALSE, os::FALSE, name.c_str());
    os::HANDLE probe = os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr);
    ReadyEvent ready;
    // Its own time-out runs on while it is stopped: a generous one.
    Child child({"wait-event", name, ready.name, "120000"});
    ASSERT_TRUE(ready.Wait());
    ASSERT_TRUE(os::testing::WaitUntilBlocked(e, 1, kReadyMs));
    child.Suspend();
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid(), &status, WUNTRACED), child.pid());
    ASSERT_TRUE(WIFSTOPPED(status));

    // Waits beside the stopped child, so the first set is handed to one of the two; the child
    // cannot run, so this thread takes it, even with the event reset at once.
    std::atomic<os::DWORD> early{0};
    std::thread earlyWaiter([&] { early = os::WaitForSingleObject(e, kReadyMs); });
    const bool bothBlocked = os::testing::WaitUntilBlocked(e, 2, kReadyMs);
    EXPECT_TRUE(bothBlocked);
    EXPECT_TRUE(os::SetEvent(e));
    EXPECT_EQ(os::WaitForSingleObject(e, 0), os::WAIT_TIMEOUT) << "handed over at the set";
    EXPECT_TRUE(os::ResetEvent(e)); // finds nothing to take back
    earlyWaiter.join();
    EXPECT_EQ(early.load(), os::WAIT_OBJECT_0);

    // Comes after that hand-off: the second set is the stopped child's, so the probe (set only
    // once the child has taken it) is what ends this wait.
    std::atomic<os::DWORD> late{0};
    std::thread laterWaiter([&] {
        os::HANDLE both[] = {e, probe};
        late = os::WaitForMultipleObjects(2, both, os::FALSE, kReadyMs);
    });
    EXPECT_TRUE(os::testing::WaitUntilBlocked(e, 2, kReadyMs));
    EXPECT_TRUE(os::SetEvent(e));
    EXPECT_EQ(os::WaitForSingleObject(e, 0), os::WAIT_TIMEOUT) << "reserved for the child";

    ::kill(child.pid(), SIGCONT);
    EXPECT_EQ(child.Wait(20000), 0) << "the child was handed the second set";
    EXPECT_TRUE(os::SetEvent(probe));
    laterWaiter.join();
    EXPECT_EQ(late.load(), os::WAIT_OBJECT_0 + 1) << "the later waiter overtook the stopped one";
    EXPECT_EQ(os::WaitForSingleObject(e, 0), os::WAIT_TIMEOUT) << "two sets, two releases";
    os::CloseHandle(probe);
    os::CloseHandle(e);
}

TEST(CrossProcess, MutexOwnedByAKilledProcessAloneStartsFreshForTheNextCreator) {
    const std::string name = UniqueName("xmutex2");
    ReadyEvent ready;
    Child owner({"hold-mutex", name, ready.name, "sleep"});
    ASSERT_TRUE(ready.Wait());
    owner.Kill();
    owner.Wait(10000);
    os::HANDLE m = os::CreateMutexA(nullptr, os::FALSE, name.c_str());
    EXPECT_EQ(os::GetLastError(), os::ERROR_SUCCESS) << "nothing stale was left behind";
    EXPECT_EQ(os::WaitForSingleObject(m, 0), os::WAIT_OBJECT_0);
    os::ReleaseMutex(m);
    os::CloseHandle(m);
}

TEST(CrossProcess, MappingIsSharedAndAKilledHolderLeavesNothingBehind) {
    const std::string name = UniqueName("xmap");
    os::HANDLE m = os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr, os::PAGE_READWRITE, 0,
                                          4096, name.c_str());
    auto* view = static_cast<char*>(os::MapViewOfFile(m, os::FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    Child writer({"write-mapping", name, "100", "from the child"});
    ASSERT_EQ(writer.Wait(10000), 0);
    EXPECT_STREQ(view + 100, "from the child");
    os::UnmapViewOfFile(view);
    os::CloseHandle(m);

    const std::string held = UniqueName("xmapheld");
    ReadyEvent ready;
    Child holder({"hold-mapping", held, "8192", ready.name, "171"});
    ASSERT_TRUE(ready.Wait());
    os::HANDLE seen = os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr, os::PAGE_READWRITE,
                                             0, 8192, held.c_str());
    EXPECT_EQ(os::GetLastError(), os::ERROR_ALREADY_EXISTS);
    auto* bytes = static_cast<unsigned char*>(os::MapViewOfFile(seen, os::FILE_MAP_READ, 0, 0, 0));
    EXPECT_EQ(bytes[8191], 171);
    os::UnmapViewOfFile(bytes);
    os::CloseHandle(seen);

    holder.Kill();
    holder.Wait(10000);
    os::HANDLE fresh = os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr, os::PAGE_READWRITE,
                                              0, 8192, held.c_str());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_SUCCESS) << "the next create starts fresh and first";
    bytes = static_cast<unsigned char*>(os::MapViewOfFile(fresh, os::FILE_MAP_READ, 0, 0, 0));
    EXPECT_EQ(bytes[8191], 0);
    os::UnmapViewOfFile(bytes);
    os::CloseHandle(fresh);
}

TEST(CrossProcess, LastLiveCloseRemovesAnObjectWhoseOtherHolderWasKilled) {
    // Backing memory of mappings is named after the namespace, then ".m".
    auto backings = [] {
        size_t n = 0;
        for (const auto& e : ostest::NamespaceEntries()) {
            n += e.find(".m", ostest::NamespacePrefix().size()) != std::string::npos ? 1 : 0;
        }
        return n;
    };
    const std::string held = UniqueName("xmapgone");
    const auto before = backings();
    ReadyEvent ready;
    Child holder({"hold-mapping", held, "65536", ready.name, "7"});
    ASSERT_TRUE(ready.Wait());
    os::HANDLE seen = os::OpenFileMappingA(os::FILE_MAP_READ, os::FALSE, held.c_str());
    ASSERT_NE(seen, nullptr);
    EXPECT_GT(backings(), before) << "the mapping has its backing memory";

    holder.Kill();
    holder.Wait(10000);
    // No create or open comes after this close: the close itself must let go of the
    // dead holder's share and remove the backing memory.
    os::CloseHandle(seen);
    EXPECT_EQ(backings(), before);
}

// Threads that take and release a mutex in a tight loop, and one more thread
// that comes to wait now and then: each time it gets the mutex within a
// bounded number of the others' acquisitions, counted, however the machine
// schedules the threads. Its turn comes at the latest after the threads that
// waited before it and those that wait beside it have had theirs, once each.
TEST(MutexFairness, AWaiterIsServedWithinABoundedNumberOfOtherAcquisitions) {
    constexpr int kLoopers = 4;
    constexpr int kRounds = 100;
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "private");
        const std::string name = UniqueName("fair");
        os::HANDLE m = os::CreateMutexA(nullptr, os::FALSE, named ? name.c_str() : nullptr);
        os::HANDLE go = os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr);
        os::HANDLE done = os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr);
        ASSERT_NE(m, nullptr);
        std::atomic<int> count{0};
        std::atomic<int> since{0};
        std::atomic<int> worst{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> loopers;
        for (int t = 0; t < kLoopers; ++t) {
            loopers.emplace_back([&] {
                while (!stop.load()) {
                    ASSERT_EQ(os::WaitForSingleObject(m, os::INFINITE), os::WAIT_OBJECT_0);
                    count.fetch_add(1);
                    os::ReleaseMutex(m);
                }
            });
        }
        std::thread waiter([&] {
            for (int r = 0; r < kRounds; ++r) {
                ASSERT_EQ(os::WaitForSingleObject(go, os::INFINITE), os::WAIT_OBJECT_0);
                ASSERT_EQ(os::WaitForSingleObject(m, os::INFINITE), os::WAIT_OBJECT_0);
                int gap = count.load() - since.load();
                if (gap > worst.load()) {
                    worst = gap;
                }
                os::ReleaseMutex(m);
                os::SetEvent(done);
            }
        });
        for (int r = 0; r < kRounds; ++r) {
            // While this thread holds the mutex, the loopers and the waiter
            // all come to block on it: the count starts at the release.
            ASSERT_EQ(os::WaitForSingleObject(m, os::INFINITE), os::WAIT_OBJECT_0);
            since = count.load();
            os::SetEvent(go);
            ASSERT_TRUE(os::testing::WaitUntilBlocked(m, kLoopers + 1, kReadyMs));
            os::ReleaseMutex(m);
            ASSERT_EQ(os::WaitForSingleObject(done, os::INFINITE), os::WAIT_OBJECT_0);
        }
        stop = true;
        waiter.join();
        for (auto& t : loopers) {
            t.join();
        }
        EXPECT_LE(worst.load(), 2 * kLoopers) << "the waiter was overtaken again and again";
        for (os::HANDLE h : {m, go, done}) {
            os::CloseHandle(h);
        }
    }
}

} // namespace
