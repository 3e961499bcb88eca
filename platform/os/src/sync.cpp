// Events, mutexes, waits and critical sections.
#include "internal.h"

#include "os/sync.h"

#include <array>
#include <chrono>
#include <optional>
#include <thread>

namespace os::detail {

namespace {

constexpr std::int64_t kMs = 1000000;
// How often a waiter looks whether another process that owns a named mutex
// it waits for is still alive (a dead process wakes nobody).
constexpr std::int64_t kLivenessPeriodNs = 20 * kMs;

bool OwnedByMe(const WaitState& st) {
    ProcessId self = Self();
    return st.ownerPid == self.pid && st.ownerStart == self.start && st.ownerTid == SelfTid();
}

void TakeOwnership(WaitState& st) {
    ProcessId self = Self();
    st.ownerPid = self.pid;
    st.ownerStart = self.start;
    st.ownerTid = SelfTid();
    st.recursion = 1;
}

void MarkAbandoned(WaitState& st) {
    st.ownerPid = 0;
    st.ownerTid = 0;
    st.ownerStart = 0;
    st.recursion = 0;
    st.abandoned = 1;
    Bump(st);
}

// Holds the lock of one object's domain: the local lock or the namespace's.
// Not ok (error set) when the lock cannot be had or the named object behind
// the reference no longer exists.
class ObjectLock {
public:
    explicit ObjectLock(const KObject& object) {
        if (object.named()) {
            ns_.emplace();
            if (ns_->ok() && !NamedAlive(static_cast<const NamedRef&>(object))) {
                gone_ = true;
                SetLastError(ERROR_INVALID_HANDLE);
            }
        } else {
            local_.emplace(LocalLock());
        }
    }
    bool ok() const { return !gone_ && (!ns_ || ns_->ok()); }

private:
    std::optional<std::unique_lock<std::mutex>> local_;
    std::optional<NamespaceLock> ns_;
    bool gone_ = false;
};

// Mutexes the calling thread owns, so that its exit can abandon them.
struct OwnedList {
    std::vector<ObjectPtr> items;
    ~OwnedList() { AbandonAll(); }
    void AbandonAll() {
        std::vector<ObjectPtr> owned;
        owned.swap(items);
        for (auto& m : owned) {
            WaitState* st = m->waitState();
            bool wake = false;
            {
                ObjectLock lock(*m);
                if (!lock.ok()) {
                    continue;
                }
                if (OwnedByMe(*st)) {
                    MarkAbandoned(*st);
                    wake = true;
                }
            }
            if (wake) {
                WakeAll(*st, m->named());
            }
        }
    }
};

thread_local OwnedList t_owned;

// Looks up a handle of the given kind; sets ERROR_INVALID_HANDLE otherwise.
ObjectPtr Expect(HANDLE handle, Kind kind) {
    ObjectPtr o = LookupHandle(handle);
    if (!o || o->kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return o;
}

HANDLE Publish(ObjectPtr object, DWORD error) {
    HANDLE h = InsertHandle(std::move(object));
    if (h != nullptr) {
        SetLastError(error);
    }
    return h;
}

struct Target {
    ObjectPtr object;
    WaitState* st;
    bool shared;
    std::uint32_t ticket; // registration ticket while blocked
};

constexpr DWORD kNotYet = 0xFFFFFFFE;

// `eligible`: the caller is a wait-any waiter blocked since before the last
// hand-off, so a reservation may be taken by it.
bool Signaled(const WaitState& st, bool useCount, std::uint32_t setCount, bool eligible) {
    switch (static_cast<Kind>(st.kind)) {
    case Kind::Event:
        // A manual-reset event set and reset again while a wait-any slept
        // still releases it: the set released every waiter at that moment.
        return st.signaled != 0 || (eligible && st.reserved != 0) ||
               (useCount && st.manualReset != 0 && st.setCount != setCount);
    case Kind::Mutex:
        return (st.ownerPid == 0 && (st.reserved == 0 || eligible)) || OwnedByMe(st);
    case Kind::Thread:
        return st.ended != 0;
    default:
        return false;
    }
}

// Acquires a signalled object; true when it was an abandoned mutex.
bool Acquire(Target& t, bool eligible) {
    WaitState& st = *t.st;
    switch (static_cast<Kind>(st.kind)) {
    case Kind::Event:
        if (st.manualReset == 0) {
            if (eligible && st.reserved != 0) {
                --st.reserved;
            } else {
                st.signaled = 0;
            }
        }
        return false;
    case Kind::Mutex: {
        if (st.ownerPid != 0) { // the caller already owns it
            ++st.recursion;
            return false;
        }
        if (st.reserved != 0) { // handed to the caller by its last owner
            --st.reserved;
        }
        TakeOwnership(st);
        bool abandoned = st.abandoned != 0;
        st.abandoned = 0;
        NoteOwned(t.object);
        return abandoned;
    }
    default:
        return false;
    }
}

// The objects of one wait, on the stack.
struct Targets {
    std::array<Target, MAXIMUM_WAIT_OBJECTS> items;
    std::size_t n = 0;
    Target* begin() { return items.data(); }
    Target* end() { return items.data() + n; }
    Target& operator[](std::size_t i) { return items[i]; }
};

// `registered`: the caller is blocked on the targets (tickets valid).
DWORD TrySatisfy(Targets& targets, bool all, const std::uint32_t* counts, bool registered) {
    const auto n = static_cast<DWORD>(targets.n);
    if (!all) {
        for (DWORD i = 0; i < n; ++i) {
            const WaitState& st = *targets[i].st;
            bool eligible = registered && Eligible(st, targets[i].ticket);
            if (Signaled(st, true, counts[i], eligible)) {
                return Acquire(targets[i], eligible) ? WAIT_ABANDONED_0 + i : WAIT_OBJECT_0 + i;
            }
        }
        return kNotYet;
    }
    for (DWORD i = 0; i < n; ++i) {
        if (!Signaled(*targets[i].st, false, 0, false)) {
            return kNotYet;
        }
    }
    DWORD result = WAIT_OBJECT_0;
    for (DWORD i = 0; i < n; ++i) {
        if (Acquire(targets[i], false) && result == WAIT_OBJECT_0) {
            result = WAIT_ABANDONED_0 + i;
        }
    }
    return result;
}

// Named mutexes owned by a process that no longer exists become abandoned, and
// releases reserved for waiters of such a process go back to their objects.
// Returns true when one of the targets is owned by another live process or
// reserved for other waiters: a dead process wakes nobody, so the caller looks
// again now and then.
bool CheckForeignOwners(Targets& targets, bool all, bool registered, bool checkLiveness) {
    bool foreign = false;
    ProcessId self = Self();
    for (auto& t : targets) {
        WaitState& st = *t.st;
        if (!t.shared) {
            continue;
        }
        if (st.reserved != 0 && !(registered && !all && Eligible(st, t.ticket))) {
            if (checkLiveness) {
                DropDeadHolders(static_cast<const NamedRef&>(*t.object));
            }
            foreign = foreign || st.reserved != 0;
            continue;
        }
        if (st.kind != static_cast<std::uint32_t>(Kind::Mutex) || st.ownerPid == 0 ||
            (st.ownerPid == self.pid && st.ownerStart == self.start)) {
            continue;
        }
        if (checkLiveness && !ProcessAlive(st.ownerPid, st.ownerStart)) {
            MarkAbandoned(st);
            WakeAll(st, true);
            continue;
        }
        foreign = true;
    }
    return foreign;
}

// Registers the calling thread as blocked on every target, with a ticket
// younger than every hand-off so far; both locks are held.
void Register(Targets& targets, bool all) {
    const int any = all ? 0 : 1;
    for (auto& t : targets) {
        WaitState& st = *t.st;
        t.ticket = st.ticket++;
        if (t.shared) {
            AdjustNamedWaiters(static_cast<const NamedRef&>(*t.object), 1, any, 0);
        } else {
            ++st.waiters;
            st.anyWaiters += static_cast<std::uint32_t>(any);
        }
    }
}

// Unregisters the calling thread from every target; a reservation it leaves
// untaken goes back to its object. Marks in `wake` the targets whose waiters
// must look again; both locks are held.
void Unregister(Targets& targets, bool all, bool* wake) {
    for (std::size_t i = 0; i < targets.n; ++i) {
        Target& t = targets[i];
        WaitState& st = *t.st;
        const bool eligible = !all && Eligible(st, t.ticket);
        if (t.shared) {
            if (!NamedAlive(static_cast<const NamedRef&>(*t.object))) {
                continue;
            }
            AdjustNamedWaiters(static_cast<const NamedRef&>(*t.object), -1, all ? 0 : -1,
                               eligible ? -1 : 0);
        } else {
            --st.waiters;
            if (!all) {
                --st.anyWaiters;
                if (eligible) {
                    --st.eligible;
                }
            }
        }
        wake[i] = SettleReservations(st);
    }
}

void WakeMarked(Targets& targets, const bool* wake) {
    for (std::size_t i = 0; i < targets.n; ++i) {
        if (wake[i]) {
            WakeAll(*targets[i].st, targets[i].shared);
        }
    }
}

// Hands the object to the threads blocked on it in a wait-any when there is
// one a release is not yet reserved for: one more reservation. While threads
// of the group eligible at an earlier hand-off still wait without one, the
// reservation is theirs alone; only when that group is served does every
// thread blocked now become eligible. Otherwise a thread that released and at
// once waited again would join each new group, and a waiter slow to wake
// (a loaded machine) could lose every hand-off to such threads for good: a
// waiter is overtaken at most by the members of the group it waits behind
// and of its own. False when nobody waits (the lock is held).
bool HandOff(const KObject& object, WaitState& st) {
    if (st.anyWaiters <= st.reserved) {
        return false;
    }
    if (object.named()) {
        // A waiter counted in a process killed while it waited takes nothing.
        DropDeadHolders(static_cast<const NamedRef&>(object));
        if (st.anyWaiters <= st.reserved) {
            return false;
        }
    }
    if (st.eligible <= st.reserved) {
        if (object.named()) {
            MarkNamedEligible(static_cast<const NamedRef&>(object));
        } else {
            st.eligible = st.anyWaiters;
        }
        st.handoffBefore = st.ticket;
    }
    ++st.reserved;
    return true;
}

DWORD WaitTargets(Targets& targets, bool all, DWORD milliseconds) {
    const std::int64_t start = MonotonicNs();
    const std::int64_t deadline =
        milliseconds == INFINITE ? -1 : start + static_cast<std::int64_t>(milliseconds) * kMs;
    bool anyLocal = false;
    bool anyNamed = false;
    for (const auto& t : targets) {
        (t.shared ? anyNamed : anyLocal) = true;
    }
    const std::size_t n = targets.n;
    std::uint32_t counts[MAXIMUM_WAIT_OBJECTS] = {};
    FutexWait waits[MAXIMUM_WAIT_OBJECTS];
    for (std::size_t i = 0; i < n; ++i) {
        waits[i] = FutexWait{&targets[i].st->seq, 0, targets[i].shared};
    }
    bool wake[MAXIMUM_WAIT_OBJECTS] = {};
    std::int64_t nextLiveness = start;
    bool registered = false;
    for (bool first = true;; first = false) {
        bool foreign = false;
        DWORD r = kNotYet;
        {
            std::unique_lock<std::mutex> local(LocalLock(), std::defer_lock);
            if (anyLocal) {
                local.lock();
            }
            std::optional<NamespaceLock> ns;
            if (anyNamed) {
                ns.emplace();
                if (!ns->ok()) {
                    return WAIT_FAILED;
                }
                for (const auto& t : targets) {
                    if (t.shared && !NamedAlive(static_cast<const NamedRef&>(*t.object))) {
                        if (registered) {
                            Unregister(targets, all, wake);
                        }
                        r = WAIT_FAILED;
                        break;
                    }
                }
            }
            if (r == kNotYet) {
                if (first) {
                    for (std::size_t i = 0; i < n; ++i) {
                        counts[i] = targets[i].st->setCount;
                    }
                }
                std::int64_t now = MonotonicNs();
                if (anyNamed) {
                    bool check = now >= nextLiveness;
                    if (check) {
                        nextLiveness = now + kLivenessPeriodNs;
                    }
                    foreign = CheckForeignOwners(targets, all, registered, check);
                }
                r = TrySatisfy(targets, all, counts, registered);
                if (r == kNotYet && deadline >= 0 && now >= deadline) {
                    r = WAIT_TIMEOUT;
                }
                if (r != kNotYet) {
                    if (registered) {
                        Unregister(targets, all, wake);
                    }
                } else {
                    if (!registered) {
                        Register(targets, all);
                        registered = true;
                    }
                    for (std::size_t i = 0; i < n; ++i) {
                        waits[i].expected = targets[i].st->seq.load(std::memory_order_acquire);
                    }
                }
            }
        }
        if (r != kNotYet) {
            WakeMarked(targets, wake);
            if (r == WAIT_FAILED) {
                SetLastError(ERROR_INVALID_HANDLE);
            }
            return r;
        }
        std::int64_t until = deadline;
        if (foreign && (until < 0 || nextLiveness < until)) {
            until = nextLiveness;
        }
        FutexWaitAny(waits, n, until);
    }
}

} // namespace

void NoteOwned(const ObjectPtr& mutex) {
    t_owned.items.push_back(mutex);
}

void NoteReleased(const KObject* mutex) {
    auto& items = t_owned.items;
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (it->get() == mutex) {
            items.erase(it);
            return;
        }
    }
}

void AbandonOwnedMutexes() {
    t_owned.AbandonAll();
}

} // namespace os::detail

namespace os {

using namespace detail;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    if (name == nullptr || *name == '\0') {
        auto event = std::make_shared<LocalWaitable>(Kind::Event);
        event->waitState()->manualReset = manualReset ? 1 : 0;
        event->waitState()->signaled = initialState ? 1 : 0;
        return Publish(std::move(event), ERROR_SUCCESS);
    }
    std::string canonical;
    if (!CanonicalName(name, canonical)) {
        return nullptr;
    }
    CreateParams params{Kind::Event, true};
    params.manualReset = manualReset != FALSE;
    params.initialState = initialState != FALSE;
    NamedResult r = CreateOrOpenNamed(canonical, params);
    if (!r.ref) {
        return nullptr;
    }
    return Publish(std::move(r.ref), r.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) {
    std::string canonical;
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!CanonicalName(name, canonical)) {
        return nullptr;
    }
    NamedResult r = CreateOrOpenNamed(canonical, CreateParams{Kind::Event, false});
    if (!r.ref) {
        return nullptr;
    }
    return Publish(std::move(r.ref), ERROR_SUCCESS);
}

BOOL SetEvent(HANDLE event) {
    ObjectPtr o = Expect(event, Kind::Event);
    if (!o) {
        return FALSE;
    }
    WaitState& st = *o->waitState();
    {
        ObjectLock lock(*o);
        if (!lock.ok()) {
            return FALSE;
        }
        if (st.manualReset != 0) {
            st.signaled = 1;
            ++st.setCount;
        } else if (!HandOff(*o, st)) {
            st.signaled = 1;
        }
        Bump(st);
    }
    WakeAll(st, o->named());
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    ObjectPtr o = Expect(event, Kind::Event);
    if (!o) {
        return FALSE;
    }
    ObjectLock lock(*o);
    if (!lock.ok()) {
        return FALSE;
    }
    o->waitState()->signaled = 0;
    return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    if (name == nullptr || *name == '\0') {
        auto mutex = std::make_shared<LocalWaitable>(Kind::Mutex);
        if (initialOwner) {
            TakeOwnership(*mutex->waitState());
            NoteOwned(mutex);
        }
        return Publish(std::move(mutex), ERROR_SUCCESS);
    }
    std::string canonical;
    if (!CanonicalName(name, canonical)) {
        return nullptr;
    }
    CreateParams params{Kind::Mutex, true};
    params.initialOwner = initialOwner != FALSE;
    NamedResult r = CreateOrOpenNamed(canonical, params);
    if (!r.ref) {
        return nullptr;
    }
    if (initialOwner && !r.existed) {
        NoteOwned(r.ref);
    }
    return Publish(std::move(r.ref), r.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
    std::string canonical;
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!CanonicalName(name, canonical)) {
        return nullptr;
    }
    NamedResult r = CreateOrOpenNamed(canonical, CreateParams{Kind::Mutex, false});
    if (!r.ref) {
        return nullptr;
    }
    return Publish(std::move(r.ref), ERROR_SUCCESS);
}

BOOL ReleaseMutex(HANDLE mutex) {
    ObjectPtr o = Expect(mutex, Kind::Mutex);
    if (!o) {
        return FALSE;
    }
    WaitState& st = *o->waitState();
    {
        ObjectLock lock(*o);
        if (!lock.ok()) {
            return FALSE;
        }
        if (!OwnedByMe(st)) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        if (--st.recursion != 0) {
            return TRUE;
        }
        st.ownerPid = 0;
        st.ownerTid = 0;
        st.ownerStart = 0;
        // A thread blocked on it becomes the owner: this thread's next wait
        // queues behind it.
        HandOff(*o, st);
        Bump(st);
    }
    NoteReleased(o.get());
    WakeAll(st, o->named());
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    Targets targets;
    for (DWORD i = 0; i < count; ++i) {
        ObjectPtr o = LookupHandle(handles[i]);
        WaitState* st = o ? o->waitState() : nullptr;
        if (st == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        bool named = o->named();
        targets[targets.n++] = Target{std::move(o), st, named, 0};
    }
    if (waitAll) {
        for (DWORD i = 0; i < count; ++i) {
            for (DWORD j = i + 1; j < count; ++j) {
                if (targets[i].st == targets[j].st) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
            }
        }
    }
    return WaitTargets(targets, waitAll != FALSE, milliseconds);
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD) {
    InitializeCriticalSection(section);
    return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_destroy(&section->mutex);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_lock(&section->mutex);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_unlock(&section->mutex);
}

} // namespace os

namespace os::testing {

using namespace os::detail;

// Reads the waiter count under the same locks a wait takes, so a test that
// sees N knows N threads had registered before they slept.
int BlockedWaiters(HANDLE handle) {
    ObjectPtr o = LookupHandle(handle);
    WaitState* st = o ? o->waitState() : nullptr;
    if (st == nullptr) {
        return -1;
    }
    if (o->named()) {
        NamespaceLock ns;
        if (!ns.ok() || !NamedAlive(static_cast<const NamedRef&>(*o))) {
            return -1;
        }
        return static_cast<int>(st->waiters);
    }
    std::lock_guard<std::mutex> lock(LocalLock());
    return static_cast<int>(st->waiters);
}

bool WaitUntilBlocked(HANDLE handle, int count, DWORD milliseconds) {
    const std::int64_t deadline = MonotonicNs() + static_cast<std::int64_t>(milliseconds) * 1000000;
    for (;;) {
        int n = BlockedWaiters(handle);
        if (n < 0) {
            return false;
        }
        if (n >= count) {
            return true;
        }
        if (MonotonicNs() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

} // namespace os::testing
