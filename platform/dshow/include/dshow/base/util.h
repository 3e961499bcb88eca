// Locks, events, the worker-thread helper and reference times of the base classes.
#pragma once

#include "dshow/strmif.h"
#include "os/sync.h"
#include "os/thread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

// A debug name of an object; kept only for readability.
#define NAME(x) (x)

#define CheckPointer(p, ret)                                                                       \
    {                                                                                              \
        if ((p) == nullptr)                                                                        \
            return (ret);                                                                          \
    }

// A recursive lock, like a critical section.
class CCritSec {
public:
    CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    // Tries to take the lock without waiting.
    bool TryLock() { return m_mutex.try_lock(); }
    // The standard lockable names, for waits on a condition.
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a CCritSec for the life of the object.
class CAutoLock {
public:
    explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_pLock;
};

// An event with a waitable HANDLE (auto-reset unless fManualReset).
class CAMEvent {
public:
    explicit CAMEvent(BOOL fManualReset = FALSE, HRESULT* phr = nullptr);
    ~CAMEvent();
    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;

    operator HANDLE() const { return m_hEvent; }
    void Set();
    void Reset();
    // TRUE when the event was (or became, within dwTimeout ms) signalled.
    BOOL Wait(DWORD dwTimeout = os::INFINITE);
    BOOL Check() { return Wait(0); }

protected:
    HANDLE m_hEvent;
};

// A worker thread that takes requests one at a time: a caller's CallWorker hands it a DWORD and
// waits for the worker's Reply. The request event stays set until the reply, so a worker that
// saw a request with CheckRequest still finds it with GetRequest. The thread is an OS-layer
// thread (its handle is signalled when it ends) and initialises COM (multithreaded) for its
// life.
class CAMThread {
public:
    explicit CAMThread(HRESULT* phr = nullptr);
    virtual ~CAMThread();
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    // Starts the thread; FALSE when it already runs or cannot be started.
    BOOL Create();
    // Hands `dwParam` to the worker and returns its reply; E_FAIL (as a DWORD) without a thread.
    DWORD CallWorker(DWORD dwParam);
    // Waits for the thread to end (the worker returns from ThreadProc) and closes its handle.
    void Close();
    BOOL ThreadExists() const;

    // For the worker: waits for the next request.
    DWORD GetRequest();
    // For the worker: TRUE with the parameter when a request is waiting, without waiting.
    BOOL CheckRequest(DWORD* pParam);
    // For the worker: answers the request it took.
    void Reply(DWORD dw);

    HANDLE GetRequestHandle() const { return m_EventSend; }
    DWORD GetRequestParam() const { return m_dwParam; }
    // The thread's handle (null without a thread), signalled when it has ended.
    HANDLE GetThreadHandle() const;

    virtual DWORD ThreadProc() = 0;

    CCritSec m_AccessLock; // serialises callers of CallWorker
    CCritSec m_WorkerLock; // for the worker's own use

private:
    static DWORD InitialThreadProc(LPVOID pv);

    CAMEvent m_EventSend;     // manual-reset: set while a request waits for its reply
    CAMEvent m_EventComplete; // set by Reply
    std::atomic<DWORD> m_dwParam{0};
    std::atomic<DWORD> m_dwReturnVal{0};
    HANDLE m_hThread = nullptr;
    mutable std::mutex m_threadMutex;
};

// A reference time (100 ns units) with millisecond helpers.
class CRefTime {
public:
    REFERENCE_TIME m_time = 0;

    CRefTime() = default;
    CRefTime(LONG msecs) : m_time(static_cast<REFERENCE_TIME>(msecs) * MILLISECONDS) {}
    CRefTime(REFERENCE_TIME rt) : m_time(rt) {}
    operator REFERENCE_TIME() const { return m_time; }
    CRefTime& operator=(const REFERENCE_TIME& rt) {
        m_time = rt;
        return *this;
    }
    CRefTime& operator+=(const CRefTime& rt) {
        m_time += rt.m_time;
        return *this;
    }
    CRefTime& operator-=(const CRefTime& rt) {
        m_time -= rt.m_time;
        return *this;
    }
    LONG Millisecs() const { return static_cast<LONG>(m_time / MILLISECONDS); }
    REFERENCE_TIME GetUnits() const { return m_time; }
};

// Wide string helpers.
LPWSTR AMGetWideString(LPCWSTR psz, HRESULT* phr = nullptr);
