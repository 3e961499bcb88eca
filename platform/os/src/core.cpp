// Handle table, last error, process identity and the futex primitives.
#include "internal.h"

#include "os/handles.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace os {

namespace {
// Each thread has its own last-error value, starting at ERROR_SUCCESS, so one thread's failing
// call never changes what another thread reads back.
thread_local DWORD t_lastError = ERROR_SUCCESS;
} // namespace

DWORD GetLastError() {
    return t_lastError;
}

void SetLastError(DWORD error) {
    t_lastError = error;
}

} // namespace os

namespace os::detail {

// ---- time and futexes ----

std::int64_t MonotonicNs() {
    // Nanoseconds on CLOCK_MONOTONIC, the clock that every futex deadline here is measured on. For
    // example, 3 s and 5 ns gives 3000000005.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

namespace {

// Splits an absolute nanosecond count into whole seconds and the remainder. For example,
// 2500000000 becomes 2 s and 500000000 ns. Callers pass only non-negative deadlines.
timespec ToTimespec(std::int64_t ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return ts;
}

// futex_waitv arrived with Linux 5.16; older kernels get a short poll.
std::atomic<bool> g_noWaitv{false};

#ifndef SYS_futex_waitv
// Used when the system headers do not define this syscall number.
#define SYS_futex_waitv 449
#endif

// Matches the kernel's futex_waitv entry: the expected value, the word's address as a 64-bit
// integer, the flags, and a field that must be zero.
struct WaitvEntry {
    std::uint64_t val;
    std::uint64_t uaddr;
    std::uint32_t flags;
    std::uint32_t reserved;
};

// Flag for a 32-bit futex word in a futex_waitv entry.
constexpr std::uint32_t kFutex32 = 2;
// Size of the on-stack entry array below, so callers may pass at most this many waits at once.
constexpr std::size_t kMaxFutexWaits = 64; // MAXIMUM_WAIT_OBJECTS; the kernel allows 128

// Sleeps while the word still holds `expected`, until a wake, a signal or the absolute deadline. A
// negative deadline has no limit. FUTEX_WAIT_BITSET is used because it takes an absolute time. The
// result is ignored because callers look at the object's state again after every return.
void FutexWaitOne(std::atomic<std::uint32_t>* word, std::uint32_t expected, bool shared,
                  std::int64_t deadlineNs) {
    timespec ts{};
    timespec* tsp = nullptr;
    if (deadlineNs >= 0) {
        ts = ToTimespec(deadlineNs);
        tsp = &ts;
    }
    // The private flag is left off for words in memory shared between processes, whose waiters
    // must be matched by the physical page rather than by this process's address.
    int op = FUTEX_WAIT_BITSET | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, expected, tsp, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

} // namespace

// Wakes every sleeper on the sequence word (INT_MAX of them). A waiter whose expected value no
// longer matches returns from the kernel at once, so a change made before this call is not missed.
void WakeAll(WaitState& st, bool shared) {
    int op = FUTEX_WAKE | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&st.seq), op, INT_MAX, nullptr, nullptr, 0);
}

// Returns when any of `count` words may have changed, or when the deadline passes, without saying
// which word it was. The caller re-examines every object. One word uses the plain futex call; more
// words use futex_waitv, or a 1 ms poll when futex_waitv is unavailable.
void FutexWaitAny(const FutexWait* waits, std::size_t count, std::int64_t deadlineNs) {
    if (count == 1) {
        FutexWaitOne(waits[0].word, waits[0].expected, waits[0].shared, deadlineNs);
        return;
    }
    if (!g_noWaitv.load(std::memory_order_relaxed)) {
        WaitvEntry entries[kMaxFutexWaits];
        for (std::size_t i = 0; i < count; ++i) {
            entries[i].val = waits[i].expected;
            entries[i].uaddr = reinterpret_cast<std::uintptr_t>(waits[i].word);
            entries[i].flags = kFutex32 | (waits[i].shared ? 0 : FUTEX_PRIVATE_FLAG);
            entries[i].reserved = 0;
        }
        timespec ts{};
        timespec* tsp = nullptr;
        if (deadlineNs >= 0) {
            ts = ToTimespec(deadlineNs);
            tsp = &ts;
        }
        // Flags are 0, and the last argument makes the deadline absolute on CLOCK_MONOTONIC.
        long r = syscall(SYS_futex_waitv, entries, static_cast<unsigned>(count), 0, tsp,
                         CLOCK_MONOTONIC);
        // ENOSYS: an older kernel; EPERM: a sandbox that filters the call.
        // Either way every later call would fail at once and turn waits into
        // busy loops, so fall back for good.
        if (r >= 0 || (errno != ENOSYS && errno != EPERM)) {
            // Woken, timed out, interrupted, or a word already differed (EAGAIN). In every case
            // the caller checks again.
            return;
        }
        // Relaxed ordering is enough: a thread that misses the store only tries the call once
        // more.
        g_noWaitv.store(true, std::memory_order_relaxed);
    }
    // No vector wait: sleep on the first word for at most 1 ms, then let the
    // caller look at every object again.
    std::int64_t limit = MonotonicNs() + 1000000;
    // Never sleeps past the caller's deadline. For example, a deadline 300 µs away caps the sleep
    // at 300 µs instead of 1 ms.
    if (deadlineNs >= 0 && deadlineNs < limit) {
        limit = deadlineNs;
    }
    // A change to any other word is noticed on the caller's next pass, at most about 1 ms later.
    FutexWaitOne(waits[0].word, waits[0].expected, waits[0].shared, limit);
}

// Allocated on first use and never freed, so it still works while static destructors run at exit.
std::mutex& LocalLock() {
    static std::mutex* lock = new std::mutex; // never destroyed: used during exit
    return *lock;
}

// Puts every field into the unsignalled, unowned state with no waiters, and starts the sequence
// word at 0.
void InitWaitState(WaitState& st, Kind kind) {
    st.seq.store(0, std::memory_order_relaxed);
    st.kind = static_cast<std::uint32_t>(kind);
    st.signaled = 0;
    st.manualReset = 0;
    st.setCount = 0;
    st.ownerPid = 0;
    st.ownerTid = 0;
    st.recursion = 0;
    st.ownerStart = 0;
    st.abandoned = 0;
    st.ended = 0;
    st.exitCode = 0;
    st.waiters = 0;
    st.anyWaiters = 0;
    st.eligible = 0;
    st.reserved = 0;
    st.ticket = 0;
    st.handoffBefore = 0;
}

// Does nothing and returns false unless `reserved` exceeds `eligible`. Otherwise it lowers
// `reserved` to `eligible`, sets an event signalled again, and bumps the sequence so sleepers
// re-check. For example, reserved 3 and eligible 1 becomes reserved 1 and returns true.
bool SettleReservations(WaitState& st) {
    if (st.reserved <= st.eligible) {
        return false;
    }
    st.reserved = st.eligible;
    if (st.kind == static_cast<std::uint32_t>(Kind::Event)) {
        st.signaled = 1;
    }
    Bump(st);
    return true;
}

// ---- process identity ----

namespace {

// Reads state and start time (field 22) of /proc/<pid>/stat. Returns 1 when
// read, 0 when the process does not exist, -1 when it cannot tell.
int ReadProcStat(std::int32_t pid, char& state, std::uint64_t& start) {
    // 64 bytes hold "/proc/", any int pid and "/stat".
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOENT or ESRCH means the process is gone. Any other error (for example EACCES) leaves
        // the answer unknown.
        return errno == ENOENT || errno == ESRCH ? 0 : -1;
    }
    char buf[1024];
    ssize_t n = ::read(fd, buf, sizeof(buf) - 1);
    ::close(fd);
    if (n <= 0) {
        return n == 0 ? 0 : -1;
    }
    buf[n] = '\0';
    // The command name (field 2) sits in parentheses and may itself contain spaces or ')', so
    // parsing starts after the last ')'.
    const char* p = std::strrchr(buf, ')');
    if (p == nullptr) {
        return -1;
    }
    ++p;
    // Fields after the command: 3 state, 4 ppid, ..., 22 starttime.
    int field = 2;
    const char* tok = p;
    while (*tok != '\0') {
        while (*tok == ' ') {
            ++tok;
        }
        if (*tok == '\0') {
            break;
        }
        ++field;
        if (field == 3) {
            state = *tok;
        } else if (field == 22) {
            // Start time in clock ticks since boot. Together with the pid it tells a process apart
            // from a later one that reuses the same pid.
            start = std::strtoull(tok, nullptr, 10);
            return 1;
        }
        while (*tok != ' ' && *tok != '\0') {
            ++tok;
        }
    }
    // The text ended before field 22.
    return -1;
}

// This process's pid and start time, filled lazily. The pid is stored with release after the start
// time, so a reader that acquires a matching pid also sees that start time.
struct SelfCache {
    std::atomic<std::int32_t> pid{0};
    std::atomic<std::uint64_t> start{0};
};

SelfCache& Cache() {
    static SelfCache* cache = new SelfCache;
    return *cache;
}

} // namespace

ProcessId Self() {
    SelfCache& c = Cache();
    std::int32_t pid = static_cast<std::int32_t>(::getpid());
    // A forked child has a different pid, so the cache is refilled there. A start time that cannot
    // be read is stored as 0.
    if (c.pid.load(std::memory_order_acquire) != pid) {
        char state = 0;
        std::uint64_t start = 0;
        if (ReadProcStat(pid, state, start) != 1) {
            start = 0;
        }
        c.start.store(start, std::memory_order_relaxed);
        c.pid.store(pid, std::memory_order_release);
    }
    return ProcessId{pid, c.start.load(std::memory_order_relaxed)};
}

std::int32_t SelfTid() {
    // Cached per thread; a forked child's thread has a new id and a new pid.
    thread_local std::int32_t tid = 0;
    thread_local std::int32_t tidPid = 0;
    std::int32_t pid = static_cast<std::int32_t>(::getpid());
    // gettid is read once per thread, and again after a fork changes the pid.
    if (tid == 0 || tidPid != pid) {
        tid = static_cast<std::int32_t>(::syscall(SYS_gettid));
        tidPid = pid;
    }
    return tid;
}

// False only when the process is known to be gone or its start time differs. A start of 0 matches
// any process, and an unreadable state counts as alive.
bool ProcessAlive(std::int32_t pid, std::uint64_t start) {
    if (pid <= 0) {
        return false;
    }
    ProcessId self = Self();
    if (pid == self.pid) {
        // For our own pid, false only when both start times are known and differ.
        return start == 0 || self.start == 0 || start == self.start;
    }
    // Signal 0 only checks existence. EPERM means the process exists but belongs to someone else,
    // so the check falls through to /proc.
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
        return false;
    }
    char state = 0;
    std::uint64_t actual = 0;
    int r = ReadProcStat(pid, state, actual);
    if (r == 0) {
        return false;
    }
    if (r < 0) {
        // Cannot tell, so the process is presumed alive rather than ended.
        return true;
    }
    // Zombie or dead: the process has ended even though its pid is still listed.
    if (state == 'Z' || state == 'X' || state == 'x') {
        return false;
    }
    // A pid reused by a newer process has a different start time and does not count.
    return start == 0 || actual == start;
}

// ---- errors ----

DWORD ErrnoToError(int err) {
    // Any errno not listed becomes ERROR_GEN_FAILURE. For example, ENOENT gives
    // ERROR_FILE_NOT_FOUND and EISDIR gives ERROR_ACCESS_DENIED.
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBADF:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EFAULT:
        return ERROR_NOACCESS;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// ---- handle table ----
//
// A handle value is ((generation << 32) | ((slot + 1) << 2)): never 0, never
// INVALID_HANDLE_VALUE, a multiple of 4. Closing a handle bumps its slot's
// generation, so the old value stays invalid; a slot whose generation would
// wrap is retired instead of reused.

namespace {

// Keeps the high half at or below 0x7FFFFFFF. A value whose high half is all ones, such as
// INVALID_HANDLE_VALUE, therefore never decodes.
constexpr std::uint32_t kMaxGeneration = 0x7FFFFFFF;
// (slot + 1) << 2 must fit in the low 32 bits. The largest value, 2^28 << 2, is 2^30.
constexpr std::uint32_t kMaxSlots = 1u << 28;

// The generation starts at 1 so that the first handle of a slot already has a non-zero high half.
struct Entry {
    std::uint32_t gen = 1;
    ObjectPtr object;
};

// `entries` is indexed by slot. `freeSlots` is a stack of closed slots that are ready for reuse.
struct HandleTable {
    std::mutex lock;
    std::vector<Entry> entries;
    std::vector<std::uint32_t> freeSlots;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable; // never destroyed: handles outlive statics
    return *table;
}

// Checks the value's form only, not the table. It rejects values that are not multiples of 4, a
// zero low half, and a generation of 0 or above the maximum. For example, 0x300000008 gives slot
// 1, generation 3.
bool Decode(HANDLE handle, std::uint32_t& slot, std::uint32_t& gen) {
    auto v = reinterpret_cast<std::uintptr_t>(handle);
    if ((v & 3) != 0) {
        return false;
    }
    std::uint64_t low = v & 0xFFFFFFFFu;
    std::uint64_t high = static_cast<std::uint64_t>(v) >> 32;
    if (low == 0 || high == 0 || high > kMaxGeneration) {
        return false;
    }
    slot = static_cast<std::uint32_t>((low >> 2) - 1);
    gen = static_cast<std::uint32_t>(high);
    return true;
}

} // namespace

// Reuses the most recently freed slot before growing the table. For example, slot 0 with
// generation 1 yields 0x100000004. The table keeps its reference to the object until CloseHandle.
HANDLE InsertHandle(ObjectPtr object) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    std::uint32_t slot;
    if (!t.freeSlots.empty()) {
        slot = t.freeSlots.back();
        t.freeSlots.pop_back();
    } else {
        if (t.entries.size() >= kMaxSlots) {
            SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return nullptr;
        }
        slot = static_cast<std::uint32_t>(t.entries.size());
        t.entries.emplace_back();
    }
    Entry& e = t.entries[slot];
    e.object = std::move(object);
    std::uintptr_t v =
        (static_cast<std::uintptr_t>(e.gen) << 32) | (static_cast<std::uintptr_t>(slot + 1) << 2);
    return reinterpret_cast<HANDLE>(v);
}

// Returns a new reference, so the object outlives a CloseHandle that another thread makes
// meanwhile. A closed handle misses because its slot's generation has moved on.
ObjectPtr LookupHandle(HANDLE handle) {
    std::uint32_t slot = 0;
    std::uint32_t gen = 0;
    if (!Decode(handle, slot, gen)) {
        return nullptr;
    }
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (slot >= t.entries.size() || t.entries[slot].gen != gen) {
        return nullptr;
    }
    return t.entries[slot].object;
}

} // namespace os::detail

namespace os {

BOOL CloseHandle(HANDLE handle) {
    using namespace detail;
    std::uint32_t slot = 0;
    std::uint32_t gen = 0;
    if (!Decode(handle, slot, gen)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Holds the table's last reference until after the lock scope ends.
    ObjectPtr victim;
    {
        HandleTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        // A stale generation or an empty slot means the handle is already closed.
        if (slot >= t.entries.size() || t.entries[slot].gen != gen || !t.entries[slot].object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        Entry& e = t.entries[slot];
        victim = std::move(e.object);
        e.object.reset();
        // For example, generation 5 becomes 6, and a handle carrying 5 no longer matches the slot.
        if (e.gen < kMaxGeneration) {
            ++e.gen;
            t.freeSlots.push_back(slot);
        } else {
            e.gen = 0; // retired: no handle value can match it again
        }
    }
    victim.reset(); // the object's own clean-up runs outside the table lock
    return TRUE;
}

} // namespace os
