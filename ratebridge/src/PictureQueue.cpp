/*
 * Keeps records in a list under one Boost mutex, with a count kept in step with the list; the
 * *Locked operations do the work and the public ones wrap them in the lock. The output queue adds
 * a peek-and-release pair: Peek remembers the head's iterator and Release erases exactly that
 * entry, whatever has been appended behind it meanwhile.
 */
#include "PictureQueue.h"

#include <utility>

namespace ratebridge {

void PictureQueue::AppendLocked(RecordPtr record) {
    if (record == nullptr) {
        return;
    }
    m_list.push_back(std::move(record));
    ++m_nCount;
}

RecordPtr PictureQueue::TakeLocked() {
    if (m_list.empty()) {
        return nullptr;
    }
    RecordPtr record = std::move(m_list.front());
    m_list.pop_front();
    --m_nCount;
    return record;
}

void PictureQueue::Append(RecordPtr record) {
    boost::mutex::scoped_lock lock(m_lock);
    AppendLocked(std::move(record));
}

RecordPtr PictureQueue::Take() {
    boost::mutex::scoped_lock lock(m_lock);
    return TakeLocked();
}

std::size_t PictureQueue::Count() {
    boost::mutex::scoped_lock lock(m_lock);
    return m_nCount;
}

void PictureQueue::Clear() {
    boost::mutex::scoped_lock lock(m_lock);
    m_list.clear();
    m_nCount = 0;
}

void OutputQueue::AppendPicture(RecordPtr record) {
    // Records without pixel data or with size 0 are dropped here instead of being queued for the
    // host.
    if (record == nullptr || record->item.pData == nullptr || record->item.nSize == 0) {
        return;
    }
    Append(std::move(record));
}

_video_item* OutputQueue::Peek() {
    boost::mutex::scoped_lock lock(m_lock);
    if (m_list.empty()) {
        m_bRemembered = false;
        return nullptr;
    }
    // A list iterator stays valid while entries are appended, so the remembered head survives the
    // worker's appends until Release or Clear.
    m_remembered = m_list.begin();
    m_bRemembered = true;
    return &(*m_remembered)->item;
}

int OutputQueue::Release() {
    boost::mutex::scoped_lock lock(m_lock);
    if (!m_bRemembered) {
        return 0;
    }
    m_list.erase(m_remembered);
    --m_nCount;
    // Cleared so that a second Release returns 0 instead of erasing an already erased entry.
    m_bRemembered = false;
    return 1;
}

void OutputQueue::Clear() {
    boost::mutex::scoped_lock lock(m_lock);
    m_list.clear();
    m_nCount = 0;
    m_bRemembered = false;
}

} // namespace ratebridge
