// Reads of a frame queue that the output threads need beside Peek: the head
// with its successor in one look, and the count; and the return of a pair's
// filled records to its free queue.
#pragma once

#include "hardware/base/HcQueue.h"
#include "records/MediaFrame.h"

// Copies the head into *pHead and, when there is one, its successor into
// *pNext. 0 when the queue is empty; else 1, with *pbNext telling whether a
// successor was there.
inline int PeekHeadAndNext(CHcQueue<MediaFrame>& queue, MediaFrame* pHead, MediaFrame* pNext,
                           bool* pbNext) {
    os::CriticalSectionLock lock(&queue.m_cs);
    const int count = queue.m_nCount;
    if (count > 0) {
        *pHead = queue.m_pItems[queue.m_nHead];
        *pbNext = count > 1;
        if (count > 1) {
            *pNext = queue.m_pItems[(queue.m_nHead + 1) % queue.m_nCapacity];
        }
    }
    return count > 0 ? 1 : 0;
}

// Takes the newest record off the queue while it holds more than one: the head, which its
// reader may be copying out of, is never taken. 0 once only the head (or nothing) is left.
inline int PopNewestBehindHead(CHcQueue<MediaFrame>& queue, MediaFrame* pItem) {
    os::CriticalSectionLock lock(&queue.m_cs);
    const bool taken = queue.m_nCount > 1;
    if (taken) {
        queue.m_nTail = (queue.m_nTail + queue.m_nCapacity - 1) % queue.m_nCapacity;
        *pItem = queue.m_pItems[queue.m_nTail];
        --queue.m_nCount;
    }
    return taken ? 1 : 0;
}

inline int QueueCount(CHcQueue<MediaFrame>& queue) {
    os::CriticalSectionLock lock(&queue.m_cs);
    return queue.m_nCount;
}

// Moves every filled record (or the first nMost) back to the free queue;
// each head is taken and popped in one hold of the queue's lock, since an
// output thread may take heads of the same queue meanwhile.
inline void ReturnFilledRecords(CHcQueue<MediaFrame>& filled, CHcQueue<MediaFrame>& free,
                                int nMost = -1) {
    for (int returned = 0; nMost < 0 || returned < nMost; ++returned) {
        MediaFrame frame{};
        bool taken = false;
        {
            os::CriticalSectionLock lock(&filled.m_cs);
            taken = filled.m_nCount > 0;
            if (taken) {
                frame = filled.m_pItems[filled.m_nHead];
                filled.Pop();
            }
        }
        if (!taken) {
            return;
        }
        free.Push(frame);
    }
}
