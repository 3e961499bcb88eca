#include "PicturePool.h"
#include "PictureQueue.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace ratebridge {
namespace {

// Each test gets a pool of its own, with the library pool's parameters.
struct NineTakesTag {};
struct ReturnTag {};
struct NoBufferTag {};
struct HostDataTag {};

TEST(PicturePool, NineTakesAllocateASecondBlockAndReturnedChunksServeLaterTakes) {
    using Pool = BasicPicturePool<NineTakesTag>;
    std::vector<RecordPtr> records;
    for (int i = 0; i < 8; ++i) {
        records.push_back(MakeRecord<Pool>(true));
        ASSERT_NE(nullptr, records.back()->item.pData);
        EXPECT_EQ(RATEBRIDGE_BUFFER_BYTES, records.back()->item.nSize);
        EXPECT_EQ(0, records.back()->item.bNoBuffer);
    }
    EXPECT_EQ(1, Pool::Blocks());
    records.push_back(MakeRecord<Pool>(true));
    EXPECT_EQ(2, Pool::Blocks());

    std::set<unsigned char*> chunks;
    for (const RecordPtr& r : records) {
        chunks.insert(r->item.pData);
    }
    EXPECT_EQ(9u, chunks.size());
    records.clear();

    // The second block holds 12 chunks (8 doubled, capped at 12): 20 takes fit in both blocks,
    // and the chunks given back serve them again.
    for (int i = 0; i < 20; ++i) {
        records.push_back(MakeRecord<Pool>(true));
    }
    EXPECT_EQ(2, Pool::Blocks());
    int reused = 0;
    for (const RecordPtr& r : records) {
        reused += chunks.count(r->item.pData) != 0 ? 1 : 0;
    }
    EXPECT_EQ(9, reused);
    records.push_back(MakeRecord<Pool>(true));
    EXPECT_EQ(3, Pool::Blocks());
}

TEST(PicturePool, ChunksDoNotOverlap) {
    using Pool = BasicPicturePool<ReturnTag>;
    std::vector<RecordPtr> records;
    for (int i = 0; i < 9; ++i) {
        records.push_back(MakeRecord<Pool>(true));
        // Every byte of the announced size and the spare 32 belongs to this record alone.
        std::fill_n(records.back()->item.pData, kChunkBytes, static_cast<unsigned char>(i));
    }
    for (int i = 0; i < 9; ++i) {
        const unsigned char* data = records[static_cast<size_t>(i)]->item.pData;
        EXPECT_EQ(i, data[0]);
        EXPECT_EQ(i, data[kChunkBytes - 1]);
    }
}

TEST(PicturePool, RecordWithoutBufferTakesAndReturnsNothing) {
    using Pool = BasicPicturePool<NoBufferTag>;
    RecordPtr kept = MakeRecord<Pool>(true); // the pool now exists with one block
    for (int i = 0; i < 50; ++i) {
        RecordPtr r = MakeRecord<Pool>(false);
        EXPECT_EQ(nullptr, r->item.pData);
        EXPECT_EQ(0, r->item.nSize);
        EXPECT_EQ(1, r->item.bNoBuffer);
        EXPECT_EQ(nullptr, r->chunk);
    }
    // Had a record without buffer returned a (null or foreign) chunk, or taken one, the next
    // seven takes would not fit in the first block.
    std::vector<RecordPtr> records;
    for (int i = 0; i < 7; ++i) {
        records.push_back(MakeRecord<Pool>(true));
    }
    EXPECT_EQ(1, Pool::Blocks());
}

TEST(PicturePool, RecordReturnsItsOwnChunkNotTheHostsData) {
    using Pool = BasicPicturePool<HostDataTag>;
    std::vector<unsigned char> hostPicture(64);
    unsigned char* chunk = nullptr;
    {
        RecordPtr r = MakeRecord<Pool>(true);
        chunk = r->item.pData;
        r->item.pData = hostPicture.data(); // the host may point the record elsewhere
    }
    RecordPtr again = MakeRecord<Pool>(true);
    EXPECT_EQ(chunk, again->item.pData);
}

RecordPtr Tagged(int tag) {
    RecordPtr r = MakeRecord(false);
    r->item.nWidth = tag;
    static unsigned char data[1];
    r->item.pData = data;
    r->item.nSize = 1;
    return r;
}

TEST(OutputQueue, PeekKeepsTheHeadAndReleaseRemovesItOnce) {
    OutputQueue queue;
    EXPECT_EQ(nullptr, queue.Peek());
    EXPECT_EQ(0, queue.Release());

    for (int tag = 1; tag <= 3; ++tag) {
        queue.AppendPicture(Tagged(tag));
    }
    _video_item* head = queue.Peek();
    ASSERT_NE(nullptr, head);
    EXPECT_EQ(1, head->nWidth);
    EXPECT_EQ(head, queue.Peek());
    EXPECT_EQ(3u, queue.Count());

    // The worker appends between the host's look and its release.
    queue.AppendPicture(Tagged(4));
    EXPECT_EQ(1, queue.Release());
    EXPECT_EQ(0, queue.Release());
    EXPECT_EQ(3u, queue.Count());
    ASSERT_NE(nullptr, queue.Peek());
    EXPECT_EQ(2, queue.Peek()->nWidth);
}

TEST(OutputQueue, IgnoresPicturesWithoutDataOrSize) {
    OutputQueue queue;
    queue.AppendPicture(nullptr);
    queue.AppendPicture(MakeRecord(false));
    RecordPtr noSize = Tagged(1);
    noSize->item.nSize = 0;
    queue.AppendPicture(noSize);
    EXPECT_EQ(0u, queue.Count());
    EXPECT_EQ(nullptr, queue.Peek());
}

TEST(PictureQueue, KeepsOrder) {
    PictureQueue queue;
    for (int tag = 1; tag <= 3; ++tag) {
        queue.Append(Tagged(tag));
    }
    EXPECT_EQ(3u, queue.Count());
    for (int tag = 1; tag <= 3; ++tag) {
        RecordPtr r = queue.Take();
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(tag, r->item.nWidth);
    }
    EXPECT_EQ(nullptr, queue.Take());
    EXPECT_EQ(0u, queue.Count());
}

} // namespace
} // namespace ratebridge
