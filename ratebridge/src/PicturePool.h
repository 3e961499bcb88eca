// The process-wide pool of picture buffers and the reference-counted picture records.
//
// Every record with a buffer takes one chunk of the pool and gives that same chunk back when its
// last reference goes; the pool keeps freed chunks for later takes and returns memory to the
// system only at process end. Chunks are large (a 1920 x 1088 picture), so they come in blocks
// of 8, then 12 at most, instead of from the heap one by one.
#pragma once

#include "ratebridge/ratebridge.h"

#include <boost/pool/singleton_pool.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>

namespace ratebridge {

// Bytes asked of the pool per buffer: a little more than a record announces.
inline constexpr std::size_t kChunkBytes = 4177952;
inline constexpr std::size_t kFirstBlockChunks = 8;
inline constexpr std::size_t kMaxBlockChunks = 12;

// The system allocator behind a pool, counting the blocks it handed out (per pool tag).
template <class Tag> struct CountingBlockAllocator {
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;

    static char* malloc(size_type bytes) {
        char* block = static_cast<char*>(std::malloc(bytes));
        if (block != nullptr) {
            blocks.fetch_add(1);
        }
        return block;
    }
    static void free(char* block) {
        if (block != nullptr) {
            blocks.fetch_sub(1);
        }
        std::free(block);
    }

    static inline std::atomic<long> blocks{0};
};

// A pool of picture chunks. The tag gives each instantiation its own pool (the library uses one;
// tests make fresh ones). Takes and returns from any thread, serialised by the pool's mutex.
template <class Tag> class BasicPicturePool {
public:
    using Allocator = CountingBlockAllocator<Tag>;
    using Pool = boost::singleton_pool<Tag, kChunkBytes, Allocator, boost::mutex, kFirstBlockChunks,
                                       kMaxBlockChunks>;

    // Sets the pool up (its parameters are fixed by the type; this makes the pool exist).
    static void Initialise() { Pool::is_from(nullptr); }

    // One chunk of kChunkBytes, or null when the system gives no more memory.
    static unsigned char* Take() {
        auto* chunk = static_cast<unsigned char*>(Pool::malloc());
        if (chunk != nullptr) {
            outstanding.fetch_add(1);
        }
        return chunk;
    }

    // Gives back a chunk that Take returned; null is ignored.
    static void Return(unsigned char* chunk) {
        if (chunk != nullptr) {
            Pool::free(chunk);
            outstanding.fetch_sub(1);
        }
    }

    // Blocks the pool has taken from the system.
    static long Blocks() { return Allocator::blocks.load(); }
    // Chunks taken and not yet returned.
    static long Outstanding() { return outstanding.load(); }

private:
    static inline std::atomic<long> outstanding{0};
};

struct PicturePoolTag {};
using PicturePool = BasicPicturePool<PicturePoolTag>;

// A picture record: the host-visible item, the chunk it took (returned on destruction; never the
// host-writable pData) and, for an output entry that shows another record's pixels, that record.
struct VideoRecord {
    _video_item item{};
    unsigned char* chunk = nullptr;
    std::shared_ptr<const VideoRecord> pixels;
    void (*returnChunk)(unsigned char*) = nullptr;

    VideoRecord() = default;
    VideoRecord(const VideoRecord&) = delete;
    VideoRecord& operator=(const VideoRecord&) = delete;
    ~VideoRecord() {
        if (chunk != nullptr && returnChunk != nullptr) {
            returnChunk(chunk);
        }
    }
};

using RecordPtr = std::shared_ptr<VideoRecord>;

// Sets the defaults of a record: 720 x 576, field order 1, progressive, duration 400000, valid.
void SetRecordDefaults(_video_item& item);

// A record (record and count in one allocation) with a chunk from pool P, or with a null pData,
// nSize 0 and bNoBuffer 1 when `withBuffer` is false or the pool has no memory. Null only when
// the record itself cannot be allocated.
template <class P = PicturePool> RecordPtr MakeRecord(bool withBuffer) {
    RecordPtr record;
    try {
        record = std::make_shared<VideoRecord>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    SetRecordDefaults(record->item);
    if (withBuffer) {
        record->chunk = P::Take();
        record->returnChunk = &P::Return;
    }
    if (record->chunk != nullptr) {
        record->item.pData = record->chunk;
        record->item.nSize = RATEBRIDGE_BUFFER_BYTES;
        record->item.bNoBuffer = 0;
    } else {
        record->item.pData = nullptr;
        record->item.nSize = 0;
        record->item.bNoBuffer = 1;
    }
    return record;
}

} // namespace ratebridge
