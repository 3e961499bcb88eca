// The interrupt-event registry of the generic main-function level: named
// events a caller registers are set by one fan-out thread on every card
// interrupt.
//
// The host thread registers and closes; the fan-out thread sets. Both work
// on the table under m_interruptLock, so the fan-out never sets a handle
// that a close has already released. The thread is joined without the lock.
#include "engine/CardMainFunc.h"

#include "hardware/board/BoardSupport.h"

#include "os/sync.h"
#include "os/thread.h"

namespace {

os::DWORD InterruptEventEntry(void* parameter) {
    return static_cast<os::DWORD>(static_cast<CCardMainFunc*>(parameter)->InterruptEventThread());
}

} // namespace

int CCardMainFunc::InitialInterruptEvent(const char* pszName, os::HANDLE* phEvent) {
    if (pszName == nullptr || phEvent == nullptr) {
        return 0;
    }
    if (!m_bInterruptThread) {
        // Marked first; every failure below clears the mark again, so the
        // next registration tries the start anew.
        m_bInterruptThread = 1;
        if (m_pBoardSupport == nullptr || !m_pBoardSupport->RegisterCardInterrupt()) {
            m_bInterruptThread = 0;
            return 0;
        }
        m_hInterruptStop = os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr);
        if (m_hInterruptStop == nullptr) {
            m_bInterruptThread = 0;
            return 0;
        }
        m_hInterruptThread = os::CreateThread(nullptr, 0, &InterruptEventEntry, this, 0, nullptr);
        if (m_hInterruptThread == nullptr) {
            os::CloseHandle(m_hInterruptStop);
            m_hInterruptStop = nullptr;
            m_bInterruptThread = 0;
            return 0;
        }
    }
    os::HANDLE hEvent = os::CreateEventA(nullptr, os::FALSE, os::FALSE, pszName);
    if (hEvent == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_interruptLock);
    os::HANDLE* slot = nullptr;
    for (os::HANDLE& h : m_phInterruptEvents) {
        if (h == nullptr) {
            slot = &h;
            break;
        }
    }
    if (slot == nullptr) {
        // Every slot taken: the new handle would be set by no one and closed
        // by no one.
        os::CloseHandle(hEvent);
        return 0;
    }
    *slot = hEvent;
    m_mapInterruptEvents.emplace(pszName, hEvent); // a name registered before keeps its handle
    *phEvent = hEvent;
    return 1;
}

int CCardMainFunc::GetInterruptEvent(const char* pszName, os::HANDLE* phEvent) {
    if (!m_bInterruptThread || pszName == nullptr || phEvent == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_interruptLock);
    auto it = m_mapInterruptEvents.find(pszName);
    if (it == m_mapInterruptEvents.end() || it->second == nullptr) {
        return 0;
    }
    *phEvent = it->second;
    return 1;
}

void CCardMainFunc::CloseAllInterruptEventsLocked() {
    for (os::HANDLE& h : m_phInterruptEvents) {
        if (h != nullptr) {
            os::HANDLE closing = h;
            h = nullptr;
            os::CloseHandle(closing);
        }
    }
    m_mapInterruptEvents.clear();
}

void CCardMainFunc::StopInterruptThread() {
    if (m_hInterruptThread != nullptr) {
        os::SetEvent(m_hInterruptStop);
        os::WaitForSingleObject(m_hInterruptThread, os::INFINITE);
        os::CloseHandle(m_hInterruptThread);
        m_hInterruptThread = nullptr;
    }
    if (m_hInterruptStop != nullptr) {
        os::CloseHandle(m_hInterruptStop);
        m_hInterruptStop = nullptr;
    }
    m_bInterruptThread = 0;
}

int CCardMainFunc::CloseInterruptEvent(os::HANDLE hEvent) {
    if (!m_bInterruptThread) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_interruptLock);
        if (hEvent == nullptr) {
            CloseAllInterruptEventsLocked();
        } else {
            bool registered = false;
            for (os::HANDLE& h : m_phInterruptEvents) {
                if (h == hEvent) {
                    h = nullptr;
                    registered = true;
                }
            }
            if (!registered) {
                // Not ours to close.
                return 0;
            }
            os::CloseHandle(hEvent);
            for (auto it = m_mapInterruptEvents.begin(); it != m_mapInterruptEvents.end(); ++it) {
                if (it->second == hEvent) {
                    m_mapInterruptEvents.erase(it);
                    break;
                }
            }
            bool inUse = false;
            for (os::HANDLE h : m_phInterruptEvents) {
                inUse = inUse || h != nullptr;
            }
            if (inUse && !m_mapInterruptEvents.empty()) {
                return 1;
            }
        }
    }
    StopInterruptThread();
    return 1;
}

int CCardMainFunc::CloseInterruptEventByName(const char* pszName) {
    if (!m_bInterruptThread) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_interruptLock);
        if (pszName == nullptr) {
            CloseAllInterruptEventsLocked();
        } else {
            auto it = m_mapInterruptEvents.find(pszName);
            if (it == m_mapInterruptEvents.end()) {
                // An unknown name closes nothing; the other events keep firing.
                return 0;
            }
            os::HANDLE hEvent = it->second;
            if (hEvent != nullptr) {
                for (os::HANDLE& h : m_phInterruptEvents) {
                    if (h == hEvent) {
                        h = nullptr;
                    }
                }
                os::CloseHandle(hEvent);
            }
            m_mapInterruptEvents.erase(it);
            if (!m_mapInterruptEvents.empty()) {
                return 1;
            }
        }
    }
    StopInterruptThread();
    return 1;
}

int CCardMainFunc::InterruptEventThread() {
    m_pBoardSupport->EnableCardInterrupt();
    while (os::WaitForSingleObject(m_hInterruptStop, 0) == os::WAIT_TIMEOUT) {
        if (m_pBoardSupport->WaitCardInterrupt()) {
            std::lock_guard<std::mutex> lock(m_interruptLock);
            for (os::HANDLE h : m_phInterruptEvents) {
                if (h != nullptr) {
                    os::SetEvent(h);
                }
            }
        }
        os::Sleep(5);
    }
    return 0;
}
