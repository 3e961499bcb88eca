/*
 * Emulates event and semaphore handles in process: each handle is an integer key into one locked
 * table of Object records. The Create functions add records, and SetEvent, ResetEvent and
 * ReleaseSemaphore change them under the lock and then wake every waiter. The Wait functions
 * re-check their objects each time they are woken, consuming a signal when they return.
 * CloseHandle erases a record, so a waiter on it returns kWaitFailed. Every public call takes the
 * same mutex, so object state changes one call at a time.
 */
#include "com/sync.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace com::sync {
namespace {

// State of one event or semaphore; kind decides which fields count, and both kinds go through
// IsSignalled and Consume.
struct Object {
    enum class Kind { Event, Semaphore } kind = Kind::Event;
    bool manualReset = false;
    bool signalled = false; // events
    std::uint64_t sets = 0; // SetEvent calls so far: a set releases the threads already waiting
    LONG count = 0;         // semaphores
    LONG maximum = 0;
};

// One lock and one condition for every object: waits are rare and short-lived in these layers,
// and a single condition makes waits on several objects simple and race-free.
struct Table {
    std::mutex mutex;
    std::condition_variable changed;
    // Keyed by the handle's integer value; std::map nodes stay put on insert, so a pointer from
    // Find lasts until that key is erased.
    std::map<std::uintptr_t, Object> objects;
    // Starts above zero and grows by 8, so no handle is ever null, which CreateSemaphore returns
    // on failure.
    std::uintptr_t next = 0x10;
};

Table& TheTable() {
    static Table* t = new Table(); // lives to the end of the process
    return *t;
}

// Hands out the next value under the lock; after a close, a stale handle finds nothing rather than
// a newer object.
HANDLE Add(Object obj) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::uintptr_t value = t.next;
    t.next += 8; // never reused
    t.objects.emplace(value, obj);
    return reinterpret_cast<HANDLE>(value);
}

// Caller must hold the table's mutex; the pointer is only good until the entry is erased.
Object* Find(Table& t, HANDLE h) {
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
    return it == t.objects.end() ? nullptr : &it->second;
}

// A semaphore is signalled while its count is above zero, e.g. count 1 yes, count 0 no.
bool IsSignalled(const Object& o) {
    return o.kind == Object::Kind::Event ? o.signalled : o.count > 0;
}

// Only called after IsSignalled was true under the same lock, so a semaphore count never drops
// below zero; a manual-reset event stays signalled.
void Consume(Object& o) {
    if (o.kind == Object::Kind::Event) {
        if (!o.manualReset) {
            o.signalled = false;
        }
    } else {
        --o.count;
    }
}

} // namespace

HANDLE CreateEvent(BOOL manualReset, BOOL initialState) {
    Object o;
    o.kind = Object::Kind::Event;
    o.manualReset = manualReset != FALSE;
    o.signalled = initialState != FALSE;
    return Add(o);
}

HANDLE CreateSemaphore(LONG initialCount, LONG maximumCount) {
    // Rejects e.g. initial 3 with maximum 2, or a maximum of 0.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        return nullptr;
    }
    Object o;
    o.kind = Object::Kind::Semaphore;
    o.count = initialCount;
    o.maximum = maximumCount;
    return Add(o);
}

BOOL SetEvent(HANDLE event) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    Object* o = Find(t, event);
    if (o == nullptr || o->kind != Object::Kind::Event) {
        return FALSE;
    }
    o->signalled = true;
    // Counted for every event, but only waits on manual-reset events compare it.
    ++o->sets;
    t.changed.notify_all();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    Object* o = Find(t, event);
    if (o == nullptr || o->kind != Object::Kind::Event) {
        return FALSE;
    }
    o->signalled = false;
    return TRUE;
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG count, LONG* previousCount) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    Object* o = Find(t, semaphore);
    // Written as a subtraction so the sum is never formed: with maximum 5 and count 3, releasing 3
    // fails (3 > 2) and previousCount is left as it was.
    if (o == nullptr || o->kind != Object::Kind::Semaphore || count <= 0 ||
        count > o->maximum - o->count) {
        return FALSE;
    }
    if (previousCount != nullptr) {
        *previousCount = o->count;
    }
    o->count += count;
    t.changed.notify_all();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    // A single-object wait is a wait-any over a list of one, so it returns kWaitObject0 or fails
    // the same way.
    return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds) {
    // A zero count, more than 64 handles or a null array fails before the lock is taken.
    if (count == 0 || count > 64 || objects == nullptr) {
        return kWaitFailed;
    }
    using Clock = std::chrono::steady_clock;
    // Fixed once, so wake-ups that satisfy nothing do not stretch the total wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    Table& t = TheTable();
    std::unique_lock<std::mutex> lock(t.mutex);
    // A manual-reset event set while this wait is under way satisfies it even when it is reset
    // again before this thread looks, as every waiter of the moment is released by the set.
    std::vector<std::uint64_t> setsAtStart(count);
    // An unknown handle records 0 here; the loop below then fails on it anyway.
    for (DWORD i = 0; i < count; ++i) {
        Object* o = Find(t, objects[i]);
        setsAtStart[i] = o != nullptr ? o->sets : 0;
    }
    for (;;) {
        // Looked up again each pass because the mutex is released while waiting and CloseHandle
        // may erase an entry; a handle closed meanwhile fails the wait.
        std::vector<Object*> objs(count);
        for (DWORD i = 0; i < count; ++i) {
            objs[i] = Find(t, objects[i]);
            if (objs[i] == nullptr) {
                return kWaitFailed;
            }
        }
        if (waitAll) {
            bool all = true;
            // Nothing is consumed unless every object is signalled at once, so a wait-all never
            // takes part of its set.
            for (DWORD i = 0; i < count && all; ++i) {
                all = IsSignalled(*objs[i]);
            }
            if (all) {
                for (DWORD i = 0; i < count; ++i) {
                    // The same handle listed twice is consumed once.
                    bool seen = false;
                    for (DWORD j = 0; j < i; ++j) {
                        seen = seen || objects[j] == objects[i];
                    }
                    if (!seen) {
                        Consume(*objs[i]);
                    }
                }
                return kWaitObject0;
            }
        } else {
            // Objects are checked in list order, so when several are ready the lowest index is
            // consumed and reported.
            for (DWORD i = 0; i < count; ++i) {
                if (IsSignalled(*objs[i])) {
                    Consume(*objs[i]);
                    return kWaitObject0 + i;
                }
                // Reported without consuming; a manual-reset event is never consumed anyway.
                if (objs[i]->kind == Object::Kind::Event && objs[i]->manualReset &&
                    objs[i]->sets != setsAtStart[i]) {
                    return kWaitObject0 + i;
                }
            }
        }
        // A zero timeout is a single poll, and after a timed-out wait this makes the final check
        // report kWaitTimeout.
        if (milliseconds == 0) {
            return kWaitTimeout;
        }
        if (milliseconds == kInfinite) {
            t.changed.wait(lock);
        } else if (t.changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            milliseconds = 0; // one last look, then report the time-out
        }
    }
}

BOOL CloseHandle(HANDLE object) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The erase count is 1 for a live handle; a second close of the same handle returns FALSE.
    if (t.objects.erase(reinterpret_cast<std::uintptr_t>(object)) != 1) {
        return FALSE;
    }
    t.changed.notify_all();
    return TRUE;
}

} // namespace com::sync
