// Internals shared by the sources of the OS layer. Not installed.
//
// Object model. Every handle refers to a KObject. Waitable objects (events,
// mutexes, threads) keep their state in a WaitState: private objects in
// process memory, guarded by one process-wide lock (LocalLock); named objects
// in a slot of the per-user namespace segment, guarded by the namespace's
// robust process-shared lock (NamespaceLock). Code that needs both takes the
// local lock first. A change that may satisfy a waiter bumps the state's
// `seq` word under its lock and then wakes the futex on it; a waiter reads
// `seq` under the lock before it sleeps, so no wake-up is lost.
//
// Hand-off. A release that finds threads blocked in a wait-any on the object
// (SetEvent on an automatic-reset event, the last ReleaseMutex) gives the
// object to one of them at that moment: it records a reservation that only
// the threads blocked before the release may take (their registration ticket
// lies below `handoffBefore`). Those threads form a group that keeps the later
// releases until each of them has been served or left; only then does a
// hand-off move `handoffBefore` on to every thread blocked at that moment, so
// a waiter is not overtaken again and again by threads that arrive later. The
// object itself stays unsignalled or
// unowned-but-reserved, so a ResetEvent, the releaser's own next wait or any
// newcomer finds nothing. A reserved waiter that leaves without taking it (a
// timeout, another object of its wait-any, its process died) gives the
// reservation back: the object becomes signalled or free again. Wait-all
// waiters take no reservations; they take objects only while all are free.
#pragma once

#include "os/device.h"
#include "os/types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace os::detail {

enum class Kind : std::uint32_t { None = 0, Event, Mutex, Mapping, Thread, File, Device };

// Identity of one process incarnation: pid plus its start time in clock ticks
// since boot, so that a recycled pid is never taken for the old process.
struct ProcessId {
    std::int32_t pid;
    std::uint64_t start;
};

// This process (refreshed after fork).
ProcessId Self();
// The calling thread's kernel thread id.
std::int32_t SelfTid();
// False when the process is gone, a zombie, or its pid now names another
// process. Conservative: true when it cannot tell.
bool ProcessAlive(std::int32_t pid, std::uint64_t start);

// State of a waitable object; plain data so it can live in shared memory.
struct WaitState {
    std::atomic<std::uint32_t> seq; // futex word
    std::uint32_t kind;             // Kind
    // event: signaled counts releases; more than one only for an
    // automatic-reset event set again while several threads wait on it
    std::uint32_t signaled;
    std::uint32_t manualReset;
    std::uint32_t setCount; // SetEvent calls on a manual-reset event
    // mutex
    std::int32_t ownerPid; // 0: not owned
    std::int32_t ownerTid;
    std::uint32_t recursion;
    std::uint64_t ownerStart;
    std::uint32_t abandoned; // the last owner ended without releasing it
    // thread
    std::uint32_t ended;
    std::uint32_t exitCode;
    // threads blocked in a wait on this object
    std::uint32_t waiters;
    // hand-off (automatic-reset events and mutexes)
    std::uint32_t anyWaiters;    // of `waiters`, those in a wait-any
    std::uint32_t eligible;      // of `anyWaiters`, those blocked before the last hand-off
    std::uint32_t reserved;      // releases handed to eligible waiters, not yet taken
    std::uint32_t ticket;        // next registration ticket
    std::uint32_t handoffBefore; // tickets below this one are eligible (the group served now)
};

// True when registration ticket `ticket` is older than the last hand-off.
inline bool Eligible(const WaitState& st, std::uint32_t ticket) {
    return static_cast<std::int32_t>(ticket - st.handoffBefore) < 0;
}

// Gives back reservations that no eligible waiter is left to take: the object
// becomes signalled (event) or free (mutex) again. True when it changed, the
// caller then wakes the waiters (the object's lock is held).
bool SettleReservations(WaitState& st);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

void InitWaitState(WaitState& st, Kind kind);

// Bumps the futex word (caller holds the object's lock).
inline void Bump(WaitState& st) {
    st.seq.fetch_add(1, std::memory_order_release);
}
// Wakes every waiter of the futex word (after the lock is dropped is fine).
void WakeAll(WaitState& st, bool shared);

// One futex word to sleep on, with the value it had when last looked at.
struct FutexWait {
    std::atomic<std::uint32_t>* word;
    std::uint32_t expected;
    bool shared; // in shared memory (waits and wakes across processes)
};

// Sleeps until one of the words differs from its expected value, a wake
// arrives, or the absolute CLOCK_MONOTONIC deadline in ns (-1: none) passes.
// May return early; callers look again.
void FutexWaitAny(const FutexWait* waits, std::size_t count, std::int64_t deadlineNs);

std::int64_t MonotonicNs();

// The process-wide lock of private objects.
std::mutex& LocalLock();

// ---- objects ----

class KObject {
public:
    explicit KObject(Kind kind) : kind_(kind) {}
    virtual ~KObject() = default;
    KObject(const KObject&) = delete;
    KObject& operator=(const KObject&) = delete;

    Kind kind() const { return kind_; }
    // The wait state, or null for objects that cannot be waited on.
    virtual WaitState* waitState() { return nullptr; }
    // True when the state lives in the namespace segment.
    virtual bool named() const { return false; }

private:
    Kind kind_;
};

using ObjectPtr = std::shared_ptr<KObject>;

// A private event, mutex or thread.
class LocalWaitable : public KObject {
public:
    explicit LocalWaitable(Kind kind) : KObject(kind) { InitWaitState(state_, kind); }
    WaitState* waitState() override { return &state_; }

private:
    WaitState state_;
};

// One process's reference to a named object: while it exists, this process is
// counted among the object's holders.
class NamedRef : public KObject {
public:
    NamedRef(Kind kind, std::uint32_t slot, std::uint32_t gen)
        : KObject(kind), slot_(slot), gen_(gen) {}
    ~NamedRef() override;
    WaitState* waitState() override;
    bool named() const override { return true; }
    std::uint32_t slot() const { return slot_; }
    std::uint32_t gen() const { return gen_; }

private:
    std::uint32_t slot_;
    std::uint32_t gen_;
};

// ---- handle table ----

HANDLE InsertHandle(ObjectPtr object);
// The object of a live handle, or null.
ObjectPtr LookupHandle(HANDLE handle);

// ---- namespace of named objects ----

// RAII holder of the namespace lock. ok() is false when the namespace could
// not be opened (the error is then set).
class NamespaceLock {
public:
    NamespaceLock();
    ~NamespaceLock();
    NamespaceLock(const NamespaceLock&) = delete;
    NamespaceLock& operator=(const NamespaceLock&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// Strips a "Global\" or "Local\" prefix and checks the length. Returns false
// with the error set when the name is unusable.
bool CanonicalName(LPCSTR name, std::string& out);

struct NamedMappingInfo {
    std::uint64_t size;
    std::uint32_t protect;
    bool fileBacked;
    std::string path; // file path, or the shared-memory object's name
};

// Result of a lookup-or-create in the namespace.
struct NamedResult {
    ObjectPtr ref; // null on failure (error set)
    bool existed = false;
};

// Creates (create = true) or opens the named object of that kind. For a new
// object, `init` sets its state (called under the namespace lock). Opening an
// object of another kind fails with ERROR_INVALID_HANDLE; opening a missing
// one with ERROR_FILE_NOT_FOUND.
struct CreateParams {
    Kind kind;
    bool create;
    // event
    bool manualReset = false;
    bool initialState = false;
    // mutex
    bool initialOwner = false;
    // mapping
    std::uint64_t size = 0;
    std::uint32_t protect = 0;
    int fileFd = -1; // backing file for a file-backed mapping
};
NamedResult CreateOrOpenNamed(const std::string& name, const CreateParams& params);

// Mapping facts of a named mapping (under its own locking).
bool GetNamedMappingInfo(const NamedRef& ref, NamedMappingInfo& info);
// Opens the memory of a named mapping for mmap; -1 with the error set.
int OpenNamedBacking(const NamedMappingInfo& info, bool write);

// The descriptor of a file handle (owned by the handle), or -1.
int FileDescriptor(const ObjectPtr& object);

// Counts the calling process's threads blocked on a named object, all of them
// and those in a wait-any, and of those the ones eligible for a hand-off (the
// namespace lock is held), so that a dead process's waiters can be dropped.
void AdjustNamedWaiters(const NamedRef& ref, int all, int any, int eligible);

// Makes every wait-any waiter of the named object, in every process, eligible
// for a hand-off (the namespace lock is held).
void MarkNamedEligible(const NamedRef& ref);

// Wait state of slot `slot` (the namespace must be open).
WaitState* SlotState(std::uint32_t slot);

// True while the named object behind `ref` still exists (the namespace lock is
// held). A reference can outlive the object when this process's holds were
// dropped at exit while some thread still runs: its slot is then free or holds
// another object, and must not be touched.
bool NamedAlive(const NamedRef& ref);

// Drops the holders of the object whose process is gone, with the waits they
// had going (the namespace lock is held; `ref` is alive).
void DropDeadHolders(const NamedRef& ref);

// Marks every mutex owned by the calling thread abandoned (thread exit).
void AbandonOwnedMutexes();
// Records that the calling thread now owns the mutex object.
void NoteOwned(const ObjectPtr& mutex);
void NoteReleased(const KObject* mutex);

// ---- errors ----
DWORD ErrnoToError(int err);

} // namespace os::detail
