// The two picture queues of a converter: submitted pictures on their way to the worker, and
// converted pictures on their way to the host.
#pragma once

#include "PicturePool.h"

#include <boost/thread/mutex.hpp>

#include <cstddef>
#include <list>

namespace ratebridge {

// Records in order, oldest first, under the queue's mutex. Dropping a reference (and possibly
// returning a chunk to the pool) happens while the mutex is held.
class PictureQueue {
public:
    PictureQueue() = default;
    PictureQueue(const PictureQueue&) = delete;
    PictureQueue& operator=(const PictureQueue&) = delete;

    // Appends at the tail; a null record is ignored.
    void Append(RecordPtr record);
    // Takes the head (null when empty).
    RecordPtr Take();
    std::size_t Count();
    // Drops every entry.
    void Clear();

    // The queue's mutex, for callers that hold it across several operations; the *Locked
    // operations expect it held.
    boost::mutex& Mutex() { return m_lock; }
    std::size_t CountLocked() const { return m_nCount; }
    void AppendLocked(RecordPtr record);
    RecordPtr TakeLocked();

protected:
    std::list<RecordPtr> m_list;
    std::size_t m_nCount = 0;
    boost::mutex m_lock;
};

// The output queue: the worker appends; the host looks at the head and later removes the entry
// it looked at.
class OutputQueue : public PictureQueue {
public:
    // Appends at the tail, ignoring a record without data or with nSize 0.
    void AppendPicture(RecordPtr record);
    // The head record, remembered for Release; it stays queued. Null when empty.
    _video_item* Peek();
    // Removes the remembered entry once; 1 when one was removed, else 0.
    int Release();
    void Clear();

private:
    std::list<RecordPtr>::iterator m_remembered;
    bool m_bRemembered = false;
};

} // namespace ratebridge
