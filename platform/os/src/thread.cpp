// Threads, sleeps and clocks.
#include "internal.h"

#include "os/sync.h"
#include "os/thread.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace os::detail {

namespace {

// A waitable object of kind Thread that carries the start routine and its parameter to the new
// thread and receives the thread's id from it.
class ThreadObject : public LocalWaitable {
public:
    ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter)
        : LocalWaitable(Kind::Thread), start_(start), parameter_(parameter) {}

    LPTHREAD_START_ROUTINE start_;
    LPVOID parameter_;
    // Stays 0 until the new thread stores its id; CreateThread waits on it only when the caller
    // asks for the id.
    std::atomic<std::uint32_t> tid_{0};
};

// Takes over the shared_ptr that CreateThread put on the heap, so the object lives as long as the
// thread runs even when every handle is closed.
void* ThreadMain(void* arg) {
    std::shared_ptr<ThreadObject> self;
    {
        auto* holder = static_cast<std::shared_ptr<ThreadObject>*>(arg);
        self = std::move(*holder);
        delete holder;
    }
    // The release store and notify_all wake a CreateThread blocked in tid_.wait(0).
    self->tid_.store(static_cast<std::uint32_t>(SelfTid()), std::memory_order_release);
    self->tid_.notify_all();
    DWORD code = self->start_(self->parameter_);
    // A mutex this thread still owns is abandoned before its handle signals.
    AbandonOwnedMutexes();
    WaitState& st = *self->waitState();
    {
        // exitCode and ended are set under the lock GetExitCodeThread reads under, so a reader
        // sees both or neither.
        std::lock_guard<std::mutex> lock(LocalLock());
        st.exitCode = code;
        st.ended = 1;
        Bump(st);
    }
    // Waiters are woken only after the lock is released.
    WakeAll(st, false);
    return nullptr;
}

std::int64_t ClockMs() {
    // 2,500,000,000 ns gives 2500 ms.
    return MonotonicNs() / 1000000;
}

} // namespace

} // namespace os::detail

namespace os {

using namespace detail;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId) {
    // The reservation flag is the only flag accepted; the stack size is applied the same way with
    // or without it.
    if (start == nullptr || (flags & ~STACK_SIZE_PARAM_IS_A_RESERVATION) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<ThreadObject>(start, parameter);
    HANDLE handle = InsertHandle(thread);
    if (handle == nullptr) {
        return nullptr;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Detached: nothing joins the thread, and its end is seen through the wait state.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0) {
        SIZE_T minimum = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
        // A request below PTHREAD_STACK_MIN, such as 1024 bytes, is raised to that minimum.
        SIZE_T size = stackSize < minimum ? minimum : stackSize;
        pthread_attr_setstacksize(&attr, size);
    }
    // ThreadMain deletes this holder; when pthread_create fails it is deleted here instead.
    auto* holder = new std::shared_ptr<ThreadObject>(thread);
    pthread_t id;
    int r = pthread_create(&id, &attr, ThreadMain, holder);
    pthread_attr_destroy(&attr);
    if (r != 0) {
        delete holder;
        CloseHandle(handle);
        // EAGAIN becomes ERROR_NOT_ENOUGH_MEMORY; other codes go through ErrnoToError.
        SetLastError(r == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ErrnoToError(r));
        return nullptr;
    }
    if (threadId != nullptr) {
        // Blocks until ThreadMain has stored a nonzero id.
        thread->tid_.wait(0, std::memory_order_acquire);
        *threadId = thread->tid_.load(std::memory_order_acquire);
    }
    return handle;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    ObjectPtr o = LookupHandle(thread);
    if (!o || o->kind() != Kind::Thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(LocalLock());
    const WaitState& st = *o->waitState();
    *exitCode = st.ended != 0 ? st.exitCode : STILL_ACTIVE;
    return TRUE;
}

DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(SelfTid());
}

void Sleep(DWORD milliseconds) {
    // A zero wait only yields the processor.
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // Never returns; pause returns after each signal handler, so it is called again.
    if (milliseconds == INFINITE) {
        for (;;) {
            ::pause();
        }
    }
    // An absolute monotonic deadline keeps EINTR restarts from lengthening the sleep: 1500 ms from
    // 10.8 s gives 11 s + 1.3e9 ns, normalized to 12.3 s.
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(milliseconds / 1000);
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

DWORD timeGetTime() {
    // Truncated to 32 bits, so the value wraps after 2^32 ms, about 49.7 days.
    return static_cast<DWORD>(ClockMs());
}

DWORD GetTickCount() {
    return static_cast<DWORD>(ClockMs());
}

ULONGLONG GetTickCount64() {
    return static_cast<ULONGLONG>(ClockMs());
}

} // namespace os
