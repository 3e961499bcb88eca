#include "hardware/base/HcQueue.h"

#include "os/testing.h"
#include "records/MediaFrame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// A refused allocation must come back as null here, as it does without a sanitizer.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

MediaFrame Frame(int n) {
    MediaFrame f{};
    f.nSize = n;
    f.rtTimeStamp = n * 400000LL;
    return f;
}

bool Signalled(os::HANDLE event) {
    return os::WaitForSingleObject(event, 0) == os::WAIT_OBJECT_0;
}

} // namespace

TEST(HcQueue, UnsizedQueueRefusesPush) {
    CHcQueue<MediaFrame> q(10000);
    EXPECT_EQ(q.Push(Frame(1)), 0);
    EXPECT_EQ(q.m_nCount, 0);
    EXPECT_EQ(q.Pop(), 0);
    MediaFrame out{};
    EXPECT_EQ(q.Peek(&out, 0), 0);
}

TEST(HcQueue, FullQueueRefusesAndWrapsInOrder) {
    CHcQueue<MediaFrame> q(10000);
    ASSERT_EQ(q.SetSize(4), 1);
    int next = 0;
    int expected = 0;
    // Several rounds so head and tail wrap more than once.
    for (int round = 0; round < 3; ++round) {
        while (q.Push(Frame(next)) == 1) {
            ++next;
        }
        EXPECT_EQ(q.m_nCount, 4);
        MediaFrame out{};
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(q.Peek(&out, 0), 1);
            EXPECT_EQ(out.nSize, expected++);
            ASSERT_EQ(q.Pop(), 1);
        }
        EXPECT_EQ(q.m_nTail, (q.m_nHead + q.m_nCount) % q.m_nCapacity);
    }
    MediaFrame out{};
    while (q.Peek(&out, 0) == 1) {
        EXPECT_EQ(out.nSize, expected++);
        q.Pop();
    }
    EXPECT_EQ(expected, next);
    EXPECT_FALSE(Signalled(q.m_hNotEmpty));
}

TEST(HcQueue, SetSizeSmallerKeepsArray) {
    CHcQueue<MediaFrame> q(10000);
    ASSERT_EQ(q.SetSize(8), 1);
    MediaFrame* items = q.m_pItems;
    ASSERT_EQ(q.SetSize(2), 1);
    EXPECT_EQ(q.m_pItems, items);
    EXPECT_EQ(q.m_nCapacity, 2);
    EXPECT_EQ(q.Push(Frame(1)), 1);
    EXPECT_EQ(q.Push(Frame(2)), 1);
    EXPECT_EQ(q.Push(Frame(3)), 0);
}

TEST(HcQueue, FailedAllocationLeavesCapacityZero) {
    struct Huge {
        char bytes[1 << 20];
    };
    // More than the address space can give: the allocation fails cleanly, from an unsized
    // queue and from one that was sized before (its old ring is gone, so it must not keep
    // its old capacity: a push would write through a null ring).
    for (int before : {0, 4}) {
        SCOPED_TRACE(before);
        CHcQueue<Huge> q(10);
        ASSERT_EQ(q.SetSize(before), 1);
        EXPECT_EQ(q.SetSize(0x7fffffff), 0);
        EXPECT_EQ(q.m_nCapacity, 0);
        EXPECT_EQ(q.m_pItems, nullptr);
        EXPECT_EQ(q.Push(Huge{}), 0) << "an unsized queue refuses";
    }
}

TEST(HcQueue, WaitingPeekWokenByPushFromAnotherThread) {
    CHcQueue<MediaFrame> q(10000);
    ASSERT_EQ(q.SetSize(4), 1);
    std::thread producer([&] {
        // Push only once the reader is blocked in its wait, so the wake-up path is the one
        // exercised.
        EXPECT_TRUE(os::testing::WaitUntilBlocked(q.m_hNotEmpty, 1, 10000));
        q.Push(Frame(42));
    });
    MediaFrame out{};
    EXPECT_EQ(q.Peek(&out, 1), 1);
    EXPECT_EQ(out.nSize, 42);
    producer.join();
    EXPECT_EQ(q.m_bWaiting, 0);
    EXPECT_TRUE(Signalled(q.m_hNotEmpty));
    ASSERT_EQ(q.Pop(), 1);
    EXPECT_FALSE(Signalled(q.m_hNotEmpty)) << "the last Pop resets the not-empty event";
}

TEST(HcQueue, WaitingPeekTimesOut) {
    CHcQueue<MediaFrame> q(50);
    ASSERT_EQ(q.SetSize(4), 1);
    MediaFrame out{};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(q.Peek(&out, 1), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
}

TEST(HcQueue, ThresholdEventSignalledOnce) {
    CHcQueue<MediaFrame> q(10000);
    ASSERT_EQ(q.SetSize(8), 1);
    q.m_nThreshold = 3;
    q.Push(Frame(1));
    q.Push(Frame(2));
    EXPECT_FALSE(Signalled(q.m_hThreshold));
    q.Push(Frame(3));
    EXPECT_TRUE(Signalled(q.m_hThreshold));
    // A consumer resets it; further pushes above the threshold set it again once.
    os::ResetEvent(q.m_hThreshold);
    q.Push(Frame(4));
    EXPECT_TRUE(Signalled(q.m_hThreshold));
}
