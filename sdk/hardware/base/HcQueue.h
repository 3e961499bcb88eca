// CHcQueue: the bounded ring of records that connects producers and consumers
// of the playout engine (free and filled frame queues) and the DMA request
// manager (request and free queues).
//
// Items are stored by value. Every operation holds the queue's critical
// section for its whole duration, except the wait of a waiting Peek, so any
// number of threads may push and consume. Records are never owned: the queue
// frees nothing an item points to.
#pragma once

#include "os/handles.h"
#include "os/sync.h"

#include <new>

template <class T> class CHcQueue {
public:
    // Wait time-out of a waiting Peek, in milliseconds (the kit uses 10000).
    explicit CHcQueue(os::DWORD dwTimeout)
        : m_pItems(nullptr), m_nCapacity(0), m_nThreshold(0), m_nHead(0), m_nTail(0), m_nCount(0),
          m_dwTimeout(dwTimeout),
          m_hNotEmpty(os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr)),
          m_hThreshold(os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr)), m_bWaiting(0) {
        os::InitializeCriticalSection(&m_cs);
    }

    virtual ~CHcQueue() {
        if (m_hNotEmpty != nullptr) {
            os::CloseHandle(m_hNotEmpty);
        }
        if (m_hThreshold != nullptr) {
            os::CloseHandle(m_hThreshold);
        }
        delete[] m_pItems;
        os::DeleteCriticalSection(&m_cs);
    }

    CHcQueue(const CHcQueue&) = delete;
    CHcQueue& operator=(const CHcQueue&) = delete;

    // Sizes an empty queue once, before use: when the present array is smaller
    // than count, a new zero-filled array of count items replaces it. The
    // capacity becomes count; when the allocation fails it stays 0 and the
    // result is 0. Takes no lock.
    int SetSize(int count) {
        if (count < 0) {
            return 0;
        }
        if (m_nCapacity < count) {
            delete[] m_pItems;
            m_pItems = new (std::nothrow) T[static_cast<std::size_t>(count)]();
            if (m_pItems == nullptr) {
                m_nCapacity = 0;
                return 0;
            }
        }
        m_nCapacity = count;
        return 1;
    }

    // Appends a copy of item. 0 when the queue is full (or unsized): nothing
    // is stored and the caller keeps the record. Wakes a waiting Peek.
    int Push(T item) {
        os::CriticalSectionLock lock(&m_cs);
        if (m_nCount == m_nCapacity) {
            return 0;
        }
        m_pItems[m_nTail] = item;
        m_nTail = (m_nTail + 1) % m_nCapacity;
        ++m_nCount;
        if (m_bWaiting == 1) {
            os::SetEvent(m_hNotEmpty);
            m_bWaiting = 0;
        }
        if (m_nThreshold != 0 && m_nCount >= m_nThreshold &&
            os::WaitForSingleObject(m_hThreshold, 0) == os::WAIT_TIMEOUT) {
            os::SetEvent(m_hThreshold);
        }
        return 1;
    }

    // Copies the head item without removing it. On an empty queue: bWait 0
    // returns 0 at once; otherwise waits up to the time-out for a Push and
    // returns 0 when none came or the queue is empty again.
    int Peek(T* item, int bWait) {
        {
            os::CriticalSectionLock lock(&m_cs);
            if (m_nCount != 0) {
                if (item != nullptr) {
                    *item = m_pItems[m_nHead];
                }
                return 1;
            }
            if (bWait == 0) {
                return 0;
            }
            m_bWaiting = 1;
        }
        if (os::WaitForSingleObject(m_hNotEmpty, m_dwTimeout) != os::WAIT_OBJECT_0) {
            return 0;
        }
        os::CriticalSectionLock lock(&m_cs);
        if (m_nCount == 0) {
            return 0;
        }
        if (item != nullptr) {
            *item = m_pItems[m_nHead];
        }
        return 1;
    }

    // Removes the head item (a consumer Peeks first). 0 on an empty queue.
    int Pop() {
        os::CriticalSectionLock lock(&m_cs);
        if (m_nCount == 0) {
            return 0;
        }
        m_nHead = (m_nHead + 1) % m_nCapacity;
        --m_nCount;
        if (m_nCount == 0) {
            os::ResetEvent(m_hNotEmpty);
        }
        return 1;
    }

    // The members are open to the engine's consumers, which poll the head
    // under m_cs instead of blocking in Peek.
    T* m_pItems;
    int m_nCapacity;
    int m_nThreshold; // 0: no threshold event
    int m_nHead;
    int m_nTail;
    int m_nCount;
    os::DWORD m_dwTimeout;
    os::HANDLE m_hNotEmpty;  // manual reset
    os::HANDLE m_hThreshold; // manual reset
    int m_bWaiting;
    os::CRITICAL_SECTION m_cs;
};
