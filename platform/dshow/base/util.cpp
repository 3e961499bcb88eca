#include "dshow/base/util.h"

#include "com/objbase.h"

#include <cstring>
#include <cwchar>

CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr)
    : m_hEvent(com::sync::CreateEvent(fManualReset, FALSE)) {
    if (m_hEvent == nullptr && phr != nullptr) {
        *phr = E_OUTOFMEMORY;
    }
}

CAMEvent::~CAMEvent() {
    if (m_hEvent != nullptr) {
        com::sync::CloseHandle(m_hEvent);
    }
}

void CAMEvent::Set() {
    com::sync::SetEvent(m_hEvent);
}

void CAMEvent::Reset() {
    com::sync::ResetEvent(m_hEvent);
}

BOOL CAMEvent::Wait(DWORD dwTimeout) {
    return com::sync::WaitForSingleObject(m_hEvent, dwTimeout) == com::sync::kWaitObject0 ? TRUE
                                                                                          : FALSE;
}

CAMThread::CAMThread(HRESULT* phr) : m_EventSend(TRUE, phr), m_EventComplete(FALSE, phr) {}

CAMThread::~CAMThread() {
    Close();
}

BOOL CAMThread::Create() {
    CAutoLock lock(&m_AccessLock);
    std::lock_guard<std::mutex> guard(m_threadMutex);
    if (m_thread.joinable()) {
        return FALSE;
    }
    m_hThreadDone = com::sync::CreateEvent(TRUE, FALSE);
    HANDLE done = m_hThreadDone;
    m_thread = std::thread([this, done] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ThreadProc();
        CoUninitialize();
        com::sync::SetEvent(done);
    });
    return TRUE;
}

DWORD CAMThread::CallWorker(DWORD dwParam) {
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) {
        return static_cast<DWORD>(E_FAIL);
    }
    m_dwParam = dwParam;
    m_EventSend.Set();
    m_EventComplete.Wait();
    return m_dwReturnVal;
}

void CAMThread::Close() {
    std::thread t;
    HANDLE done = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_threadMutex);
        t = std::move(m_thread);
        done = m_hThreadDone;
        m_hThreadDone = nullptr;
    }
    if (t.joinable()) {
        t.join();
    }
    if (done != nullptr) {
        com::sync::CloseHandle(done);
    }
}

BOOL CAMThread::ThreadExists() const {
    std::lock_guard<std::mutex> guard(m_threadMutex);
    return m_thread.joinable() ? TRUE : FALSE;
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
