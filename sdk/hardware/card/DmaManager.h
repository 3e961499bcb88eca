// The per-card DMA request service. Registered clients queue transfers
// between host buffers and card memory; one worker thread carries them out
// one at a time, in submission order, through the PCI bridge's DMA channels
// and signals each client when its transfer is done.
//
// The card open builds one manager per card with the card's PCI bridge and
// hands it to the board support and the main function, which keep it; no
// operation of the system initialises it, so its worker never starts there.
//
// A client has at most one transfer outstanding: a second submission and an
// unregistration are refused while it is busy. WaitDone reports the result
// of the client's last transfer.
//
// Threads: every operation may be called from any thread; the manager's lock
// guards the client table, the counts and the busy flags, each queue has its
// own lock, and the bridge's channel mutexes serialise the worker's transfers
// with the card's other DMA users.
#pragma once

#include "hardware/base/HcQueue.h"

#include "os/handles.h"
#include "os/sync.h"

#include <cstddef>
#include <cstdint>

class CPciBridge;

// One request.
struct stDmaTransfer {
    std::uint32_t uiClient; // client index
    void* pHostBuffer;
    std::uint32_t uiCardAddress; // byte address in card memory
    std::uint32_t uiBytes;
};
static_assert(offsetof(stDmaTransfer, uiClient) == 0);
static_assert(offsetof(stDmaTransfer, pHostBuffer) == alignof(void*));
static_assert(offsetof(stDmaTransfer, uiCardAddress) == alignof(void*) + sizeof(void*));
static_assert(offsetof(stDmaTransfer, uiBytes) == alignof(void*) + sizeof(void*) + 4);
static_assert(alignof(stDmaTransfer) == alignof(void*));

// One registered client.
struct stDmaClient {
    int iDirection;   // 0 host to card, other values card to host
    int bBusy;        // from submission until the worker has finished the transfer
    int iResult;      // 1 when the last transfer moved its data (1 before any)
    os::HANDLE hDone; // auto-reset
};

class CDmaManager {
public:
    // Keeps the PCI bridge (not owned); capacity 0, no thread.
    explicit CDmaManager(CPciBridge* pPciBridge);
    // Uninit first: the worker ends and the clients are freed.
    virtual ~CDmaManager();
    CDmaManager(const CDmaManager&) = delete;
    CDmaManager& operator=(const CDmaManager&) = delete;

    // ---- virtual operations, in slot order ----
    // Room for `capacity` clients and requests; starts the worker. 0 when the
    // manager runs already or the stop event, the tables or the worker
    // cannot be made.
    virtual int Init(unsigned int uiCapacity);
    // Stops the worker and frees the tables and the clients left; 1.
    virtual int Uninit();
    // The first free entry; 0 when the table is full or the event cannot be made.
    virtual int RegisterClient(int* piIndex, int iDirection);
    // 0 for no client there and for a busy client.
    virtual int UnregisterClient(int iIndex);
    virtual int IsBusy(unsigned int uiIndex, int* piBusy);
    // Waits until the client's transfer is done (no wait when it is not
    // busy: a stale signal is dropped); the transfer's result, 0 for no client.
    virtual int WaitDone(unsigned int uiIndex);
    // Queues one transfer; 0 for no client, a null buffer, a client with a
    // transfer outstanding, or no free record.
    virtual int SubmitTransfer(unsigned int uiIndex, void* pHostBuffer, std::uint32_t uiCardAddress,
                               std::uint32_t uiBytes);

    static os::DWORD DmaWorkerThreadProc(void* pParameter);
    int DmaWorkerThread();

    // ---- data ----
    CPciBridge* m_pPciBridge;
    os::HANDLE m_hThread;
    os::HANDLE m_hStop; // manual reset
    os::CRITICAL_SECTION m_csLock;
    unsigned int m_uiCapacity;
    unsigned int m_uiClientCount;
    stDmaClient** m_ppClients;
    CHcQueue<stDmaTransfer> m_requestQueue;
    CHcQueue<stDmaTransfer> m_freeQueue;
    stDmaTransfer* m_pPool;
};
