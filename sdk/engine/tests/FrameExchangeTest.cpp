// The render-channel and capture-device frame exchange on an owner's engine
// without a card: records taken from the free queues, handed back filled and
// queued for the output threads with their time stamps moved onto the card
// clock.
#include "engine/Vx7000castMainFunc.h"

#include "os/sync.h"

// The CG objects have fixed names per card number: a named-object namespace of this run's own.
#include "os_testing/os_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

using GetOp = int (CPlayCardMainFunc::*)(MediaFrame*);
using RenderOp = int (CPlayCardMainFunc::*)(MediaFrame);

// One pair with its two operations, its queues and its buffer size.
struct Channel {
    // Label printed by SCOPED_TRACE, so a failure names its channel.
    const char* name;
    GetOp get;
    RenderOp render;
    // Points to the engine member that holds this channel's free and filled queues, so one table
    // serves any engine instance.
    stFrameQueuePair CPlayCardMainFunc::*pair;
    // Size of each free record's buffer. Render refuses an nSize above it and accepts one exactly
    // equal to it, as the refusal test shows.
    std::uint32_t bytes;
    // Video records are also checked for a positive picture width and height that fit the buffer;
    // audio records are not.
    bool video;
    // Set for the four render channels, whose stamps move onto the card clock at a discontinuity.
    // Capture-device records keep the stamp they were given.
    bool rebased;
};

// Order matters: later tests take entry 0 as render 0 video, entry 2 as render 0 audio and entry 3
// as render 1 audio.
const Channel kChannels[] = {
    {"render 0 video", &CPlayCardMainFunc::Render0GetVideoFrameBuffer,
     &CPlayCardMainFunc::Render0RenderOneVideoFrame, &CPlayCardMainFunc::m_Render0Video,
     kRenderPictureBytes, true, true},
    {"render 1 video", &CPlayCardMainFunc::Render1GetVideoFrameBuffer,
     &CPlayCardMainFunc::Render1RenderOneVideoFrame, &CPlayCardMainFunc::m_Render1Video,
     kRenderPictureBytes, true, true},
    {"render 0 audio", &CPlayCardMainFunc::Render0GetAudioFrameBuffer,
     &CPlayCardMainFunc::Render0RenderOneAudioFrame, &CPlayCardMainFunc::m_Render0Audio,
     kAudioBufferBytes, false, true},
    {"render 1 audio", &CPlayCardMainFunc::Render1GetAudioFrameBuffer,
     &CPlayCardMainFunc::Render1RenderOneAudioFrame, &CPlayCardMainFunc::m_Render1Audio,
     kAudioBufferBytes, false, true},
    {"device video", &CPlayCardMainFunc::CaptureDeviceGetVideoFrameBuffer,
     &CPlayCardMainFunc::CaptureDeviceRenderOneVideoFrame, &CPlayCardMainFunc::m_DeviceVideo,
     kMaxOutputYuy2Bytes, true, false},
    {"device audio", &CPlayCardMainFunc::CaptureDeviceGetAudioFrameBuffer,
     &CPlayCardMainFunc::CaptureDeviceRenderOneAudioFrame, &CPlayCardMainFunc::m_DeviceAudio,
     kAudioBufferBytes, false, false},
};

class FrameExchange : public ::testing::Test {
protected:
    void SetUp() override {
        // Card 4 with no callbacks. Open mode 1 with Initial(1, 1) opens as the owner, which has
        // the frame queues; a mode-2 client has none, as the last test shows.
        engine_ = std::make_unique<CVx7000castMainFunc>(4, nullptr, nullptr);
        engine_->m_uiOpenMode = 1;
        ASSERT_EQ(engine_->Initial(1, 1), 1);
    }
    void TearDown() override {
        // Tests that close the engine themselves reset engine_, so no second Close runs here.
        if (engine_ != nullptr) {
            EXPECT_EQ(engine_->Close(1, 1), 1);
        }
    }

    stFrameQueuePair& Pair(const Channel& c) { return (*engine_).*(c.pair); }
    int Get(const Channel& c, MediaFrame* f) { return ((*engine_).*(c.get))(f); }
    // The render operations take the record by value, so the caller's copy never changes.
    int Render(const Channel& c, const MediaFrame& f) { return ((*engine_).*(c.render))(f); }

    // A record filled as a renderer fills it.
    static MediaFrame Filled(MediaFrame f, const Channel& c, std::int64_t stamp,
                             std::int64_t discontinuity) {
        f.rtTimeStamp = stamp;
        f.bDiscontinuity = discontinuity;
        // 720 x 576 at two bytes a pixel is 829 440 bytes. Both sizes must fit the channel's
        // buffer, or Render refuses the record.
        f.nSize = c.video ? 720 * 576 * 2 : 7680;
        f.nPictureWidth = 720;
        f.nPictureHeight = 576;
        // Distinct rectangle values let the first test see that the rectangles survive the trip
        // through the queues unchanged.
        f.rcSource = {1, 2, 3, 4};
        f.rcDest = {5, 6, 7, 8};
        return f;
    }

    // Takes the filled head as an output thread does and gives it back.
    static MediaFrame Consume(stFrameQueuePair& pair) {
        MediaFrame f{};
        // Peek at index 0 copies the head, Pop removes it and Push returns it to the free queue,
        // so the loops never drain the free records.
        EXPECT_EQ(pair.m_qFilled.Peek(&f, 0), 1);
        EXPECT_EQ(pair.m_qFilled.Pop(), 1);
        EXPECT_EQ(pair.m_qFree.Push(f), 1);
        return f;
    }

    void SetPlay(std::int64_t T, std::int64_t P, std::int64_t S) {
        // The two bases are written together under m_csSettings.
        os::EnterCriticalSection(&engine_->m_csSettings);
        engine_->m_rtPlayBase = T;
        // The engine keeps only the difference P - S. For example, P = 30 000 000 and S = 10 000
        // 000 store 20 000 000.
        engine_->m_rtStreamOffset = P - S;
        os::LeaveCriticalSection(&engine_->m_csSettings);
    }

    std::unique_ptr<CVx7000castMainFunc> engine_;
};

} // namespace

TEST_F(FrameExchange, RenderChannelsRebaseAtTheFirstRecordAndCaptureDeviceRecordsPassUnchanged) {
    // All six channels run in one engine, each with its own queues. The reset at the end of each
    // pass gives the next channel zero bases again.
    for (const Channel& c : kChannels) {
        SCOPED_TRACE(c.name);
        stFrameQueuePair& pair = Pair(c);
        MediaFrame f{};

        // Before any play the bases are 0: stamps pass unchanged.
        ASSERT_EQ(Get(c, &f), 1);
        // With T and the offset both 0, the re-base gives 0 + stamp - 0, which is the stamp
        // itself.
        ASSERT_EQ(Render(c, Filled(f, c, 1000, 1)), 1);
        MediaFrame out = Consume(pair);
        EXPECT_EQ(out.rtTimeStamp, 1000);
        // The filled record carries the very buffer that Get handed out.
        EXPECT_EQ(out.pBuffer, f.pBuffer);
        EXPECT_EQ(out.rcSource.right, 3);
        EXPECT_EQ(out.rcDest.bottom, 8);

        // A play at card time T with the graph at P of a range starting at S.
        const std::int64_t T = 50'000'000'000, P = 30'000'000, S = 10'000'000;
        SetPlay(T, P, S);
        ASSERT_EQ(Get(c, &f), 1);
        // Re-based value: 50 000 000 000 + 20 400 000 - 20 000 000 = 50 000 400 000.
        ASSERT_EQ(Render(c, Filled(f, c, 20'400'000, 1)), 1);
        out = Consume(pair);
        const std::int64_t rebased = T + 20'400'000 - (P - S);
        EXPECT_EQ(out.rtTimeStamp, c.rebased ? rebased : 20'400'000);
        EXPECT_EQ(out.bDiscontinuity, 1);
        EXPECT_EQ(out.nSize, c.video ? 720 * 576 * 2 : 7680);

        // The following records keep that base, even when the play base moves on.
        SetPlay(T + 99, P, 0);
        ASSERT_EQ(Get(c, &f), 1);
        ASSERT_EQ(Render(c, Filled(f, c, 20'800'000, 0)), 1);
        EXPECT_EQ(Consume(pair).rtTimeStamp, c.rebased ? rebased + 400'000 : 20'800'000);

        // Only the high 32 bits of the flag: no re-base.
        ASSERT_EQ(Get(c, &f), 1);
        // 1 << 32 has its low 32 bits clear, so no re-base happens. The stamp 21 200 000 keeps the
        // old base and lands 800 000 past the first record.
        ASSERT_EQ(Render(c, Filled(f, c, 21'200'000, std::int64_t{1} << 32)), 1);
        EXPECT_EQ(Consume(pair).rtTimeStamp, c.rebased ? rebased + 800'000 : 21'200'000);

        // The next discontinuity takes the new base.
        ASSERT_EQ(Get(c, &f), 1);
        // A real discontinuity latches the new bases: T + 99 + 0 - (P - 0) = T + 99 - P.
        ASSERT_EQ(Render(c, Filled(f, c, 0, 1)), 1);
        EXPECT_EQ(Consume(pair).rtTimeStamp, c.rebased ? T + 99 - P : 0);
        // Zero bases again for the next channel's pass.
        SetPlay(0, 0, 0);
    }
}

TEST_F(FrameExchange, ChannelsKeepTheirOwnBases) {
    const Channel& video0 = kChannels[0];
    const Channel& audio1 = kChannels[3];
    MediaFrame f{};
    // T = 1000 with offset 0 latches base 1000 on video 0 at its discontinuity.
    SetPlay(1000, 0, 0);
    ASSERT_EQ(Get(video0, &f), 1);
    ASSERT_EQ(Render(video0, Filled(f, video0, 5, 1)), 1);
    // Audio 1 latches 2000. Video 0's next record has no discontinuity and keeps 1000, giving
    // 1006, not 2006.
    SetPlay(2000, 0, 0);
    ASSERT_EQ(Get(audio1, &f), 1);
    ASSERT_EQ(Render(audio1, Filled(f, audio1, 5, 1)), 1);
    ASSERT_EQ(Get(video0, &f), 1);
    ASSERT_EQ(Render(video0, Filled(f, video0, 6, 0)), 1);
    EXPECT_EQ(Consume(Pair(video0)).rtTimeStamp, 1005);
    EXPECT_EQ(Consume(Pair(video0)).rtTimeStamp, 1006);
    EXPECT_EQ(Consume(Pair(audio1)).rtTimeStamp, 2005);
}

TEST_F(FrameExchange, GetLeavesTheRecordAtTheHeadAndRenderTakesItInOrder) {
    const Channel& c = kChannels[0];
    stFrameQueuePair& pair = Pair(c);
    // The free queue of render 0 video starts with every record, m_nRenderVideoCount of them.
    const int records = pair.m_qFree.m_nCount;
    ASSERT_EQ(records, engine_->m_nRenderVideoCount);
    MediaFrame a{};
    MediaFrame b{};
    ASSERT_EQ(Get(c, &a), 1);
    // Get only peeks at the free head, so a second call returns the same buffer.
    ASSERT_EQ(Get(c, &b), 1);
    EXPECT_EQ(a.pBuffer, b.pBuffer) << "Get does not remove the record";
    EXPECT_EQ(a.nSize, static_cast<std::int32_t>(kRenderPictureBytes));
    // Get hands out the record with nSize set to the whole buffer and nLevel at 255.
    EXPECT_EQ(a.nLevel, 255);
    EXPECT_EQ(pair.m_qFree.m_nCount, records);
    // Render moves the head from the free queue to the filled one; the next Get then sees the
    // following buffer.
    ASSERT_EQ(Render(c, Filled(a, c, 1, 1)), 1);
    EXPECT_EQ(pair.m_qFree.m_nCount, records - 1);
    EXPECT_EQ(pair.m_qFilled.m_nCount, 1);
    ASSERT_EQ(Get(c, &b), 1);
    EXPECT_NE(b.pBuffer, a.pBuffer);
}

TEST_F(FrameExchange, RenderRefusesARecordThatIsNotTheHeadOrDoesNotFitAndMovesNothing) {
    struct Case {
        const char* what;
        void (*spoil)(MediaFrame&, std::uint32_t bytes);
        bool videoOnly;
    };
    const Case cases[] = {
        {"another buffer", [](MediaFrame& f, std::uint32_t) { f.pBuffer += 4096; }, false},
        {"no buffer", [](MediaFrame& f, std::uint32_t) { f.pBuffer = nullptr; }, false},
        {"size 0", [](MediaFrame& f, std::uint32_t) { f.nSize = 0; }, false},
        {"negative size", [](MediaFrame& f, std::uint32_t) { f.nSize = -1; }, false},
        {"size above the buffer",
         [](MediaFrame& f, std::uint32_t bytes) { f.nSize = static_cast<std::int32_t>(bytes + 1); },
         false},
        {"width 0", [](MediaFrame& f, std::uint32_t) { f.nPictureWidth = 0; }, true},
        {"height 0", [](MediaFrame& f, std::uint32_t) { f.nPictureHeight = 0; }, true},
        {"negative width", [](MediaFrame& f, std::uint32_t) { f.nPictureWidth = -720; }, true},
        {"negative height", [](MediaFrame& f, std::uint32_t) { f.nPictureHeight = -576; }, true},
        {"both negative",
         [](MediaFrame& f, std::uint32_t) {
             f.nPictureWidth = -720;
             f.nPictureHeight = -576;
         },
         true},
        {"picture larger than the buffer",
         [](MediaFrame& f, std::uint32_t bytes) {
             f.nPictureWidth = 1024;
             // A 1024-wide row takes 2048 bytes, so bytes / 2048 + 1 rows need one row more than
             // the buffer holds.
             f.nPictureHeight = static_cast<std::int32_t>(bytes / 2048 + 1);
         },
         true},
        {"picture size past 32 bits",
         [](MediaFrame& f, std::uint32_t) {
             // INT_MAX squared is far beyond 32 bits. The test expects a refusal, so a wrapped
             // product must not pass as a small size.
             f.nPictureWidth = INT_MAX;
             f.nPictureHeight = INT_MAX;
         },
         true},
    };
    for (const Channel& c : kChannels) {
        stFrameQueuePair& pair = Pair(c);
        MediaFrame head{};
        // The head is taken once for all cases, since no refused Render may move it.
        ASSERT_EQ(Get(c, &head), 1);
        for (const Case& k : cases) {
            // Audio records carry no picture size, so the picture cases apply to video only.
            if (k.videoOnly && !c.video) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + ": " + k.what);
            MediaFrame f = Filled(head, c, 7, 1);
            k.spoil(f, c.bytes);
            // A refusal must leave both counts as they were and the same buffer at the free head.
            const int freeBefore = pair.m_qFree.m_nCount;
            EXPECT_EQ(Render(c, f), 0);
            EXPECT_EQ(pair.m_qFree.m_nCount, freeBefore);
            EXPECT_EQ(pair.m_qFilled.m_nCount, 0);
            MediaFrame now{};
            ASSERT_EQ(pair.m_qFree.Peek(&now, 0), 1);
            EXPECT_EQ(now.pBuffer, head.pBuffer);
        }
        // The whole buffer is a valid size; the head record goes through.
        MediaFrame full = Filled(head, c, 7, 0);
        // nSize equal to the buffer size is accepted, so the limit is inclusive. This Render
        // consumes the head, and the next pass uses another channel's queues.
        full.nSize = static_cast<std::int32_t>(c.bytes);
        EXPECT_EQ(Render(c, full), 1) << c.name;
    }
    // Audio records carry no picture size.
    const Channel& audio = kChannels[2];
    MediaFrame f{};
    ASSERT_EQ(Get(audio, &f), 1);
    // The audio record keeps its picture fields as Get left them; only the size is set.
    f.nSize = 7680;
    EXPECT_EQ(Render(audio, f), 1);
}

TEST_F(FrameExchange, RenderAfterTheQueuesWereEmptiedIsRefused) {
    const Channel& c = kChannels[0];
    MediaFrame f{};
    ASSERT_EQ(Get(c, &f), 1);
    // Close empties the queues, so the buffer taken before it matches no free head.
    ASSERT_EQ(engine_->Close(1, 1), 1);
    EXPECT_EQ(Render(c, Filled(f, c, 1, 1)), 0) << "its buffer is no free head any more";
    EXPECT_EQ(Pair(c).m_qFilled.m_nCount, 0);
    // Destroying the engine here makes TearDown skip its Close.
    engine_.reset();
}

TEST_F(FrameExchange, GetOnAnEmptyFreeQueueWaitsUntilAConsumerFreesARecord) {
    const Channel& c = kChannels[2];
    stFrameQueuePair& pair = Pair(c);
    MediaFrame f{};
    // Rendering every free record leaves nothing for the next Get.
    while (pair.m_qFree.m_nCount > 0) {
        ASSERT_EQ(Get(c, &f), 1);
        ASSERT_EQ(Render(c, Filled(f, c, 0, 0)), 1);
    }
    std::atomic<bool> done{false};
    MediaFrame got{};
    int result = -1;
    // Get runs on its own thread because it waits while the free queue is empty.
    std::thread producer([&] {
        result = Get(c, &got);
        done = true;
    });
    // Nothing is free: the producer keeps polling until a record comes back.
    EXPECT_FALSE(done.load());
    // Handing one record back lets the waiting Get return exactly that buffer.
    const MediaFrame freed = Consume(pair);
    producer.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(got.pBuffer, freed.pBuffer);
}

TEST_F(FrameExchange, GetReturnsAZeroRecordOnceTheCloseBegins) {
    const Channel& c = kChannels[0];
    stFrameQueuePair& pair = Pair(c);
    MediaFrame f{};
    while (pair.m_qFree.m_nCount > 0) {
        ASSERT_EQ(Get(c, &f), 1);
        ASSERT_EQ(Render(c, Filled(f, c, 0, 0)), 1);
    }
    MediaFrame got{};
    // Nonzero values show that Get clears the whole record when it gives up.
    got.nSize = 99;
    got.rtTimeStamp = 99;
    int result = -1;
    std::thread producer([&] { result = Get(c, &got); });
    // Close starts while Get waits on the empty queue, and Get then returns 0 instead of a record.
    EXPECT_EQ(engine_->Close(1, 1), 1);
    producer.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(got.pBuffer, nullptr);
    EXPECT_EQ(got.nSize, 0);
    EXPECT_EQ(got.rtTimeStamp, 0);
    engine_.reset();
}

TEST_F(FrameExchange, GetWithoutQueuesOrOutRecordAnswersAtOnce) {
    // A CG-only client has no queues: nothing would ever be freed.
    CVx7000castMainFunc client(4, nullptr, nullptr);
    client.m_uiOpenMode = 2;
    // This succeeds because the fixture's engine already owns card 4; a client with no owner is
    // refused, as InitialRefusesWrongOwnership shows.
    ASSERT_EQ(client.Initial(0, 1), 1);
    MediaFrame f{};
    f.nSize = 5;
    for (const Channel& c : kChannels) {
        EXPECT_EQ((client.*(c.get))(&f), 0) << c.name;
        EXPECT_EQ(f.nSize, 0);
        // The fixture's engine has queues, yet a null out-record is answered with 0 at once.
        EXPECT_EQ(Get(c, nullptr), 0) << c.name;
    }
    EXPECT_EQ(client.Close(0, 1), 1);
}
