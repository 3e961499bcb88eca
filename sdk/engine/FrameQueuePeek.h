// Reads of a frame queue that the output threads need beside Peek: the head
// with its successor in one look, and the count.
#pragma once

#include "hardware/base/HcQueue.h"
#include "records/MediaFrame.h"

// Copies the head into *pHead and, when there is one, its successor into
// *pNext. 0 when the queue is empty; else 1, with *pbNext telling whether a
// successor was there.
inline int PeekHeadAndNext(CHcQueue<MediaFrame>& queue, MediaFrame* pHead, MediaFrame* pNext,
                           bool* pbNext) {
    os::EnterCriticalSection(&queue.m_cs);
    const int count = queue.m_nCount;
    if (count > 0) {
        *pHead = queue.m_pItems[queue.m_nHead];
        *pbNext = count > 1;
        if (count > 1) {
            *pNext = queue.m_pItems[(queue.m_nHead + 1) % queue.m_nCapacity];
        }
    }
    os::LeaveCriticalSection(&queue.m_cs);
    return count > 0 ? 1 : 0;
}

inline int QueueCount(CHcQueue<MediaFrame>& queue) {
    os::EnterCriticalSection(&queue.m_cs);
    const int count = queue.m_nCount;
    os::LeaveCriticalSection(&queue.m_cs);
    return count;
}
