/*
 * Runs a worker thread that serves one request at a time, and copies wide strings into COM task
 * memory. CAMEvent owns an OS event handle and closes it on destruction. A caller's CallWorker
 * stores a parameter, signals m_EventSend and blocks on m_EventComplete. The worker takes the
 * parameter through GetRequest or CheckRequest and answers with Reply, which stores the return
 * value, clears m_EventSend and wakes the caller. m_AccessLock serialises callers, and
 * m_threadMutex guards the thread handle.
 */
#include "dshow/base/util.h"

#include "com/objbase.h"

#include <cstring>
#include <cwchar>

CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr)
    : m_hEvent(os::CreateEventA(nullptr, fManualReset, FALSE, nullptr)) {
    if (m_hEvent == nullptr && phr != nullptr) {
        *phr = E_OUTOFMEMORY;
    }
}

CAMEvent::~CAMEvent() {
    if (m_hEvent != nullptr) {
        os::CloseHandle(m_hEvent);
    }
}

void CAMEvent::Set() {
    os::SetEvent(m_hEvent);
}

void CAMEvent::Reset() {
    os::ResetEvent(m_hEvent);
}

BOOL CAMEvent::Wait(DWORD dwTimeout) {
    return os::WaitForSingleObject(m_hEvent, dwTimeout) == os::WAIT_OBJECT_0 ? TRUE : FALSE;
}

// m_EventSend is manual-reset, so it stays signalled after GetRequest until Reply clears it.
// m_EventComplete is auto-reset, so each wait in CallWorker consumes one reply. Either creation
// failure writes E_OUTOFMEMORY to the shared phr.
CAMThread::CAMThread(HRESULT* phr) : m_EventSend(TRUE, phr), m_EventComplete(FALSE, phr) {}

CAMThread::~CAMThread() {
    Close();
}

// The worker spends the whole of ThreadProc in a multithreaded COM apartment and leaves it when
// ThreadProc returns.
DWORD CAMThread::InitialThreadProc(LPVOID pv) {
    auto* self = static_cast<CAMThread*>(pv);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DWORD result = self->ThreadProc();
    CoUninitialize();
    return result;
}

BOOL CAMThread::Create() {
    CAutoLock lock(&m_AccessLock);
    std::lock_guard<std::mutex> guard(m_threadMutex);
    // Only one worker per object: a second Create while the handle is set returns FALSE.
    if (m_hThread != nullptr) {
        return FALSE;
    }
    m_hThread = os::CreateThread(nullptr, 0, &CAMThread::InitialThreadProc, this, 0, nullptr);
    return m_hThread != nullptr ? TRUE : FALSE;
}

DWORD CAMThread::CallWorker(DWORD dwParam) {
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) {
        // The failure code is returned through the same DWORD channel as the worker's replies.
        return static_cast<DWORD>(E_FAIL);
    }
    m_dwParam = dwParam;
    m_EventSend.Set();
    // m_AccessLock stays held across this wait, so a second caller cannot overwrite m_dwParam
    // before Reply answers.
    m_EventComplete.Wait();
    return m_dwReturnVal;
}

void CAMThread::Close() {
    // The handle is taken and cleared under the mutex, but the join happens outside it, so
    // ThreadExists and GetThreadHandle do not block while the thread finishes. The wait is
    // infinite, so ThreadProc must return.
    HANDLE thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_threadMutex);
        thread = m_hThread;
        m_hThread = nullptr;
    }
    if (thread != nullptr) {
        os::WaitForSingleObject(thread, os::INFINITE);
        os::CloseHandle(thread);
    }
}

BOOL CAMThread::ThreadExists() const {
    std::lock_guard<std::mutex> guard(m_threadMutex);
    return m_hThread != nullptr ? TRUE : FALSE;
}

HANDLE CAMThread::GetThreadHandle() const {
    std::lock_guard<std::mutex> guard(m_threadMutex);
    return m_hThread;
}

DWORD CAMThread::GetRequest() {
    m_EventSend.Wait();
    return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* pParam) {
    if (!m_EventSend.Check()) {
        return FALSE;
    }
    if (pParam != nullptr) {
        *pParam = m_dwParam;
    }
    return TRUE;
}

void CAMThread::Reply(DWORD dw) {
    m_dwReturnVal = dw;
    // The request is answered: it is no longer waiting.
    m_EventSend.Reset();
    m_EventComplete.Set();
}

LPWSTR AMGetWideString(LPCWSTR psz, HRESULT* phr) {
    if (psz == nullptr) {
        if (phr != nullptr) {
            *phr = E_POINTER;
        }
        return nullptr;
    }
    // The size includes the terminator: L"ab" gives (2 + 1) * sizeof(WCHAR) bytes.
    size_t bytes = (std::wcslen(psz) + 1) * sizeof(WCHAR);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy == nullptr) {
        if (phr != nullptr) {
            *phr = E_OUTOFMEMORY;
        }
        return nullptr;
    }
    std::memcpy(copy, psz, bytes);
    if (phr != nullptr) {
        *phr = S_OK;
    }
    return copy;
}
