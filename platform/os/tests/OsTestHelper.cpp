// A second process for the cross-process tests of the OS layer. The test
// starts it with a command and the names of the objects to use; it inherits
// the test's object namespace through the environment. Exit code 0 means the
// command did what it was asked; other codes say what went wrong.
#include "os/os.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr int kBadUsage = 90;
constexpr int kOpenFailed = 91;
constexpr int kTimedOut = 92;
constexpr int kWrongResult = 93;

int Ready(const char* readyName) {
    os::HANDLE ready = os::OpenEventA(os::EVENT_ALL_ACCESS, os::FALSE, readyName);
    if (ready == nullptr || !os::SetEvent(ready)) {
        return kOpenFailed;
    }
    os::CloseHandle(ready);
    return 0;
}

// wait-event <event> <ready> <timeout ms>: opens the event, reports ready,
// waits for it; 0 when it was signalled.
int WaitEvent(char** a) {
    os::HANDLE e = os::OpenEventA(os::SYNCHRONIZE, os::FALSE, a[0]);
    if (e == nullptr) {
        return kOpenFailed;
    }
    if (int r = Ready(a[1])) {
        return r;
    }
    os::DWORD w = os::WaitForSingleObject(e, static_cast<os::DWORD>(std::atoi(a[2])));
    os::CloseHandle(e);
    return w == os::WAIT_OBJECT_0 ? 0 : w == os::WAIT_TIMEOUT ? kTimedOut : kWrongResult;
}

// set-event <event>: opens and sets it.
int SetEventCommand(char** a) {
    os::HANDLE e = os::OpenEventA(os::EVENT_MODIFY_STATE, os::FALSE, a[0]);
    if (e == nullptr) {
        return kOpenFailed;
    }
    os::BOOL ok = os::SetEvent(e);
    os::CloseHandle(e);
    return ok ? 0 : kWrongResult;
}

// create-event <event>: creates (or opens) it and exits; 0 when it existed.
int CreateEventCommand(char** a) {
    os::HANDLE e = os::CreateEventA(nullptr, os::FALSE, os::FALSE, a[0]);
    if (e == nullptr) {
        return kOpenFailed;
    }
    bool existed = os::GetLastError() == os::ERROR_ALREADY_EXISTS;
    os::CloseHandle(e);
    return existed ? 0 : kWrongResult;
}

// hold-mutex <mutex> <ready> <mode>: takes the mutex, reports ready, then
// sleeps until killed (mode "sleep") or exits without releasing it ("exit").
int HoldMutex(char** a) {
    os::HANDLE m = os::CreateMutexA(nullptr, os::FALSE, a[0]);
    if (m == nullptr) {
        return kOpenFailed;
    }
    os::DWORD w = os::WaitForSingleObject(m, 10000);
    if (w != os::WAIT_OBJECT_0 && w != os::WAIT_ABANDONED) {
        return kWrongResult;
    }
    if (int r = Ready(a[1])) {
        return r;
    }
    if (std::strcmp(a[2], "exit") == 0) {
        return 0;
    }
    os::Sleep(os::INFINITE);
    return 0;
}

// take-mutex <mutex> <got> <go>: opens the mutex and waits for it, sets the
// event <got>, waits for the event <go>, releases the mutex.
int TakeMutex(char** a) {
    os::HANDLE m = os::OpenMutexA(os::SYNCHRONIZE, os::FALSE, a[0]);
    os::HANDLE got = os::OpenEventA(os::EVENT_ALL_ACCESS, os::FALSE, a[1]);
    os::HANDLE go = os::OpenEventA(os::EVENT_ALL_ACCESS, os::FALSE, a[2]);
    if (m == nullptr || got == nullptr || go == nullptr) {
        return kOpenFailed;
    }
    if (os::WaitForSingleObject(m, 20000) != os::WAIT_OBJECT_0) {
        return kTimedOut;
    }
    os::SetEvent(got);
    if (os::WaitForSingleObject(go, 20000) != os::WAIT_OBJECT_0) {
        return kTimedOut;
    }
    return os::ReleaseMutex(m) ? 0 : kWrongResult;
}

// hold-mapping <mapping> <size> <ready> <byte>: creates the mapping, fills it
// with the byte, reports ready, sleeps until killed.
int HoldMapping(char** a) {
    auto size = static_cast<os::DWORD>(std::atoi(a[1]));
    os::HANDLE m = os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr, os::PAGE_READWRITE, 0,
                                          size, a[0]);
    if (m == nullptr) {
        return kOpenFailed;
    }
    void* view = os::MapViewOfFile(m, os::FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (view == nullptr) {
        return kOpenFailed;
    }
    std::memset(view, std::atoi(a[3]), size);
    if (int r = Ready(a[2])) {
        return r;
    }
    os::Sleep(os::INFINITE);
    return 0;
}

// write-mapping <mapping> <offset> <text>: opens the mapping and writes the
// text (with its NUL) at the offset.
int WriteMapping(char** a) {
    os::HANDLE m = os::OpenFileMappingA(os::FILE_MAP_ALL_ACCESS, os::FALSE, a[0]);
    if (m == nullptr) {
        return kOpenFailed;
    }
    auto* view = static_cast<char*>(os::MapViewOfFile(m, os::FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (view == nullptr) {
        return kOpenFailed;
    }
    std::strcpy(view + std::atoi(a[1]), a[2]);
    os::UnmapViewOfFile(view);
    os::CloseHandle(m);
    return 0;
}

// fill <prefix> <ready>: creates named events "<prefix>-<n>" until the table
// of named objects is full, reports ready, sleeps until killed.
int Fill(char** a) {
    for (int n = 0;; ++n) {
        std::string name = std::string(a[0]) + "-" + std::to_string(n);
        if (os::CreateEventA(nullptr, os::TRUE, os::FALSE, name.c_str()) == nullptr) {
            if (n == 0 || os::GetLastError() != os::ERROR_NOT_ENOUGH_MEMORY) {
                return kWrongResult;
            }
            break;
        }
    }
    if (int r = Ready(a[1])) {
        return r;
    }
    os::Sleep(os::INFINITE);
    return 0;
}

os::HANDLE g_leftOver = nullptr;

// Runs after the layer let go of this process's named objects at exit, as a
// thread that is still running then would: the handle must fail plainly.
void UseAfterRelease() {
    os::SetLastError(0);
    bool setFailed = !os::SetEvent(g_leftOver) && os::GetLastError() == os::ERROR_INVALID_HANDLE;
    bool waitFailed = os::WaitForSingleObject(g_leftOver, 0) == os::WAIT_FAILED &&
                      os::GetLastError() == os::ERROR_INVALID_HANDLE;
    std::fflush(nullptr);
    _exit(setFailed && waitFailed ? 0 : kWrongResult);
}

// use-after-exit <event>: creates the event (its only holder) and exits; an
// exit handler then uses the handle (see UseAfterRelease).
int UseAfterExit(char** a) {
    std::atexit(UseAfterRelease); // before the layer's own handler, so it runs after it
    g_leftOver = os::CreateEventA(nullptr, os::FALSE, os::TRUE, a[0]);
    return g_leftOver != nullptr ? 0 : kOpenFailed;
}

struct Command {
    const char* name;
    int args;
    int (*run)(char**);
};

const Command kCommands[] = {
    {"wait-event", 3, WaitEvent},
    {"set-event", 1, SetEventCommand},
    {"create-event", 1, CreateEventCommand},
    {"hold-mutex", 3, HoldMutex},
    {"take-mutex", 3, TakeMutex},
    {"hold-mapping", 4, HoldMapping},
    {"write-mapping", 3, WriteMapping},
    {"fill", 2, Fill},
    {"use-after-exit", 1, UseAfterExit},
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return kBadUsage;
    }
    for (const auto& c : kCommands) {
        if (std::strcmp(argv[1], c.name) == 0) {
            if (argc != c.args + 2) {
                return kBadUsage;
            }
            return c.run(argv + 2);
        }
    }
    return kBadUsage;
}
