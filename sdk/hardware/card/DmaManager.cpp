/*
 * Runs the DMA request service. Init sizes a client table, a pool of transfer records and two
 * queues, puts every pool record in the free queue and starts one worker thread. SubmitTransfer
 * moves a record from the free queue to the request queue and marks its client busy; the worker
 * takes requests from the head, runs each on a PCI bridge channel, gives the record back to the
 * free queue and signals the client's done event, which WaitDone blocks on. The manager's lock
 * guards the table, the counts and the busy flags, and the worker drops it during the transfer
 * itself. Uninit stops the worker before it frees anything.
 */
#include "hardware/card/DmaManager.h"

#include "hardware/pci/PciBridge.h"

#include "os/thread.h"

#include <new>

namespace {
constexpr os::DWORD kQueueTimeoutMs = 10000;
}

// No tables, queues or thread exist until Init; the critical section is the only resource the
// constructor sets up.
CDmaManager::CDmaManager(CPciBridge* pPciBridge)
    : m_pPciBridge(pPciBridge), m_hThread(nullptr), m_hStop(nullptr), m_uiCapacity(0),
      m_uiClientCount(0), m_ppClients(nullptr), m_requestQueue(kQueueTimeoutMs),
      m_freeQueue(kQueueTimeoutMs), m_pPool(nullptr) {
    os::InitializeCriticalSection(&m_csLock);
}

CDmaManager::~CDmaManager() {
    Uninit();
    os::DeleteCriticalSection(&m_csLock);
}

int CDmaManager::Init(unsigned int uiCapacity) {
    int ok = 0;
    {
        os::CriticalSectionLock lock(&m_csLock);
        if (m_hThread != nullptr || m_ppClients != nullptr) {
            return 0; // a running manager keeps its tables and its worker
        }
        // The trailing () value-initialises the array, so every client slot starts null, which the
        // other operations read as no client there.
        m_ppClients = new (std::nothrow) stDmaClient*[uiCapacity + 1]();
        m_pPool = new (std::nothrow) stDmaTransfer[uiCapacity + 1]();
        const int iCount = static_cast<int>(uiCapacity);
        // Both queues are sized to the capacity so the free queue can hold every pool record; on
        // any failure both arrays go and the manager stays uninitialised, so a later Init may try
        // again.
        if (m_ppClients == nullptr || m_pPool == nullptr || iCount < 0 ||
            !m_requestQueue.SetSize(iCount) || !m_freeQueue.SetSize(iCount)) {
            delete[] m_ppClients;
            delete[] m_pPool;
            m_ppClients = nullptr;
            m_pPool = nullptr;
            return 0;
        }
        m_uiCapacity = uiCapacity;
        m_uiClientCount = 0;
        // Each pool record starts free, so at most uiCapacity requests can be queued at once; a
        // submission that finds none free is refused.
        for (unsigned int i = 0; i < uiCapacity; ++i) {
            m_freeQueue.Push(m_pPool[i]);
        }
        // Manual reset: once Uninit sets it, every later test in the worker's loop sees it, not
        // just the first.
        m_hStop = os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr);
        if (m_hStop != nullptr) {
            m_hThread =
                os::CreateThread(nullptr, 0, &CDmaManager::DmaWorkerThreadProc, this, 0, nullptr);
        }
        ok = m_hStop != nullptr && m_hThread != nullptr ? 1 : 0;
    }
    // Uninit runs after the lock is released, because it waits for the worker and the worker takes
    // the lock. It also frees the tables that were built above.
    if (!ok) {
        Uninit();
    }
    return ok;
}

// On a manager that was never initialised, every step finds null or a capacity of 0, so the
// destructor's call does nothing and returns 1.
int CDmaManager::Uninit() {
    os::HANDLE hThread = nullptr;
    {
        os::CriticalSectionLock lock(&m_csLock);
        if (m_hStop != nullptr) {
            os::SetEvent(m_hStop);
        }
        hThread = m_hThread;
    }
    // The worker takes the lock in every pass: wait for it without the lock.
    if (hThread != nullptr) {
        os::WaitForSingleObject(hThread, os::INFINITE);
    }
    // The worker has ended, so nothing else touches the table while it is torn down below.
    os::CriticalSectionLock lock(&m_csLock);
    if (m_hThread != nullptr) {
        os::CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    if (m_hStop != nullptr) {
        os::CloseHandle(m_hStop);
        m_hStop = nullptr;
    }
    if (m_ppClients != nullptr) {
        for (unsigned int i = 0; i < m_uiCapacity; ++i) {
            if (m_ppClients[i] != nullptr) {
                // A client still busy has a request the worker will never
                // run; a WaitDone may be blocked on its event. Wake it with
                // a failure before the event goes (it then finds no client).
                if (m_ppClients[i]->bBusy) {
                    m_ppClients[i]->iResult = 0;
                    m_ppClients[i]->bBusy = 0;
                    os::SetEvent(m_ppClients[i]->hDone);
                }
                os::CloseHandle(m_ppClients[i]->hDone);
                delete m_ppClients[i];
            }
        }
    }
    delete[] m_ppClients;
    m_ppClients = nullptr;
    delete[] m_pPool;
    m_pPool = nullptr;
    // Both queues are emptied so that a later Init starts with only its own pool records in the
    // free queue.
    while (m_requestQueue.Pop()) {
    }
    while (m_freeQueue.Pop()) {
    }
    m_uiCapacity = 0;
    m_uiClientCount = 0;
    return 1;
}

// Takes the first null slot. A new client is not busy and has result 1, so a WaitDone before any
// transfer returns 1 at once.
int CDmaManager::RegisterClient(int* piIndex, int iDirection) {
    os::CriticalSectionLock lock(&m_csLock);
    if (m_uiClientCount >= m_uiCapacity) {
        return 0;
    }
    for (unsigned int i = 0; i < m_uiCapacity; ++i) {
        if (m_ppClients[i] != nullptr) {
            continue;
        }
        os::HANDLE hDone = os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr);
        auto* pClient =
            hDone != nullptr ? new (std::nothrow) stDmaClient{iDirection, 0, 1, hDone} : nullptr;
        if (pClient == nullptr) {
            if (hDone != nullptr) {
                os::CloseHandle(hDone);
            }
            // A failed event or allocation ends the search: the call returns 0 without trying
            // later slots.
            break;
        }
        m_ppClients[i] = pClient;
        ++m_uiClientCount;
        *piIndex = static_cast<int>(i);
        return 1;
    }
    return 0;
}

// Refuses a busy client, because the worker still has to find it in the table when its transfer
// ends.
int CDmaManager::UnregisterClient(int iIndex) {
    os::CriticalSectionLock lock(&m_csLock);
    if (iIndex < 0 || static_cast<unsigned int>(iIndex) >= m_uiCapacity ||
        m_ppClients[iIndex] == nullptr || m_ppClients[iIndex]->bBusy) {
        // A busy client's request still names it: it stays until done.
        return 0;
    }
    stDmaClient* pClient = m_ppClients[iIndex];
    os::SetEvent(pClient->hDone);
    os::CloseHandle(pClient->hDone);
    delete pClient;
    m_ppClients[iIndex] = nullptr;
    --m_uiClientCount;
    return 1;
}

int CDmaManager::IsBusy(unsigned int uiIndex, int* piBusy) {
    os::CriticalSectionLock lock(&m_csLock);
    if (uiIndex >= m_uiCapacity || m_ppClients[uiIndex] == nullptr) {
        return 0;
    }
    *piBusy = m_ppClients[uiIndex]->bBusy;
    return 1;
}

// Blocks only while the client is busy, and waits on the event outside the lock so the worker can
// finish and signal.
int CDmaManager::WaitDone(unsigned int uiIndex) {
    stDmaClient* pClient = nullptr;
    os::HANDLE hDone = nullptr;
    {
        os::CriticalSectionLock lock(&m_csLock);
        if (uiIndex >= m_uiCapacity || m_ppClients[uiIndex] == nullptr) {
            return 0;
        }
        pClient = m_ppClients[uiIndex];
        if (!pClient->bBusy) {
            // The transfer has ended already. Any signal it left on the auto-reset event is
            // dropped, so it cannot satisfy a later wait.
            os::ResetEvent(pClient->hDone);
            return pClient->iResult;
        }
        // A busy client cannot be unregistered, so its event outlives the wait.
        hDone = pClient->hDone;
    }
    if (os::WaitForSingleObject(hDone, os::INFINITE) != os::WAIT_OBJECT_0) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csLock);
    // After the wait, the client is read only if the same one still sits in its slot. After Uninit
    // the capacity is 0, so the index check fails first and a stale pointer is never dereferenced.
    return uiIndex < m_uiCapacity && m_ppClients[uiIndex] == pClient ? pClient->iResult : 0;
}

int CDmaManager::SubmitTransfer(unsigned int uiIndex, void* pHostBuffer,
                                std::uint32_t uiCardAddress, std::uint32_t uiBytes) {
    // The lock is held from the check to the push, so the worker cannot finish this request before
    // bBusy is set.
    os::CriticalSectionLock lock(&m_csLock);
    if (uiIndex >= m_uiCapacity || m_ppClients[uiIndex] == nullptr || pHostBuffer == nullptr ||
        m_ppClients[uiIndex]->bBusy) {
        return 0;
    }
    stDmaTransfer record{};
    // Peeks with no wait and pops only after the checks pass, so a refused call leaves the free
    // queue as it was; the peeked record is only storage, and its fields are overwritten below.
    if (!m_freeQueue.Peek(&record, 0)) {
        return 0;
    }
    m_ppClients[uiIndex]->bBusy = 1;
    m_freeQueue.Pop();
    record.uiClient = uiIndex;
    record.pHostBuffer = pHostBuffer;
    record.uiCardAddress = uiCardAddress;
    record.uiBytes = uiBytes;
    m_requestQueue.Push(record);
    return 1;
}

// The thread entry point; CreateThread passes the manager as its parameter.
os::DWORD CDmaManager::DmaWorkerThreadProc(void* pParameter) {
    return static_cast<os::DWORD>(static_cast<CDmaManager*>(pParameter)->DmaWorkerThread());
}

int CDmaManager::DmaWorkerThread() {
    // Tests the stop event without waiting and sleeps 1 ms when no request is queued.
    while (os::WaitForSingleObject(m_hStop, 0) != os::WAIT_OBJECT_0) {
        stDmaTransfer request{};
        // Peeks rather than pops, so the request stays at the head while it runs.
        if (!m_requestQueue.Peek(&request, 0)) {
            os::Sleep(1);
            continue;
        }
        stDmaClient* pClient = nullptr;
        int iDirection = 0;
        {
            os::CriticalSectionLock lock(&m_csLock);
            pClient = request.uiClient < m_uiCapacity ? m_ppClients[request.uiClient] : nullptr;
            iDirection = pClient != nullptr ? pClient->iDirection : 0;
        }
        if (pClient != nullptr) {
            // Host to card on channel 1, card to host on channel 0.
            const int iChannel = iDirection == 0 ? 1 : 0;
            m_pPciBridge->LockDma(iChannel);
            int iResult = m_pPciBridge->DmaTransfer(
                iChannel, request.pHostBuffer, request.uiCardAddress, request.uiBytes, iDirection);
            // A transfer that failed to start does not wait for its interrupt, and its result
            // stays 0.
            if (iResult) {
                iResult = m_pPciBridge->WaitDmaInterrupt(iChannel);
            }
            m_pPciBridge->UnlockDma(iChannel);
            // The record goes back before the client learns it is done, so
            // that its next submission finds one free.
            m_requestQueue.Pop();
            m_freeQueue.Push(request);
            os::CriticalSectionLock lock(&m_csLock);
            if (request.uiClient < m_uiCapacity && m_ppClients[request.uiClient] == pClient) {
                // Any nonzero result from the bridge is stored as 1.
                pClient->iResult = iResult != 0 ? 1 : 0;
                pClient->bBusy = 0;
                os::SetEvent(pClient->hDone);
            }
            continue;
        }
        // The record still goes back to the free queue, so the pool does not shrink.
        m_requestQueue.Pop(); // the client is gone: nothing to move
        m_freeQueue.Push(request);
    }
    return 1;
}
