// The CG layer on one simulated card: the owner's update thread and queue,
// a drawer in this process or in a CG-only helper process
// (EngineTestHelper), field-wise updates, the clear and the rectangle access.
#include "sdk_testing/CardFixture.h"

#include "api/Vx7000castSdkCard.h"
#include "engine/Vx7000castMainFunc.h"

#include "os/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Frame = std::vector<std::uint32_t>;

// A failure guard only: under the thread checker on a loaded machine the
// output thread's start (its work buffers) alone can take many seconds.
constexpr int kFirstPassMs = 120000;

class CgLayer : public sdktest::CardFixture {
protected:
    CgLayer() : CardFixture(ENGINE_TEST_HELPER) {}

    // Takes every queued CG frame of the owner (a copy of each) and hands
    // the records back to the free queue, as the output thread would.
    static std::vector<Frame> TakeCgFrames(CVx7000castMainFunc* e) {
        std::vector<Frame> frames;
        MediaFrame f{};
        while (e->m_CgFrames.m_qFilled.Peek(&f, 0)) {
            e->m_CgFrames.m_qFilled.Pop();
            const auto* words = reinterpret_cast<const std::uint32_t*>(f.pBuffer);
            frames.emplace_back(words, words + kCgPageWords);
            e->m_CgFrames.m_qFree.Push(f);
        }
        return frames;
    }
};

// Owner with playback and CG in this process (open mode 0).
//
// Its video output thread takes a CG frame whenever one is queued and the
// overlay drew the last; the tests count the frames themselves. So the
// owner turns the overlay off and hands the thread one frame of its own:
// the thread keeps that one and, with no overlay to draw, takes no other.
// One record of the queue stays with the thread.
struct Owner {
    explicit Owner(std::uint32_t mode = 0) : card(0) {
        opened = card.CreateCardObjects(mode);
        if (opened != 1) {
            return;
        }
        CVx7000castMainFunc* engine = e();
        overlayAtOpen = engine->m_bCgOverlay;
        engine->DisableCgOverlay();
        MediaFrame f{};
        if (!engine->m_CgFrames.m_qFree.Peek(&f, 0)) {
            ADD_FAILURE() << "no free CG record after the open";
            return;
        }
        engine->m_CgFrames.m_qFree.Pop();
        engine->m_CgFrames.m_qFilled.Push(f);
        EXPECT_TRUE(cardsimtest::WaitFor(
            [&] {
                MediaFrame head{};
                return engine->m_CgFrames.m_qFilled.Peek(&head, 0) == 0;
            },
            kFirstPassMs))
            << "the output thread takes its CG frame";
    }
    ~Owner() {
        if (opened == 1) {
            card.Close();
        }
    }
    CVx7000castMainFunc* e() { return card.m_pCardMainFunc.get(); }
    CVx7000castSdkCard card;
    int opened = 0;
    int overlayAtOpen = 0;
};

} // namespace

TEST_F(CgLayer, OneOwnerPerCardAndClientsNeedIt) {
    {
        CVx7000castSdkCard early(0);
        EXPECT_EQ(early.CreateCardObjects(2), 0) << "a client without owner fails";
    }
    auto first = Helper();
    ASSERT_EQ(Ask(*first, "open 0 1"), "open 1");
    auto second = Helper();
    EXPECT_EQ(Ask(*second, "open 0 0"), "open 0") << "the card's CG image has an owner";
    Finish(*second);

    first->Kill();
    first->Wait();
    Owner owner(0);
    EXPECT_EQ(owner.opened, 1) << "an owner killed with SIGKILL leaves the card to the next";
}

TEST_F(CgLayer, ClientRectangleReachesTheOwnersFramesAndAClosedOwnerEndsTheWait) {
    Owner owner(1);
    ASSERT_EQ(owner.opened, 1);
    EXPECT_EQ(owner.e()->CgUpdateOneFrame(), 1) << "a playing-only owner hands nothing over";
    EXPECT_TRUE(TakeCgFrames(owner.e()).empty());

    auto client = Helper();
    ASSERT_EQ(Ask(*client, "open 0 2"), "open 1");
    ASSERT_EQ(Ask(*client, "cgrect 10 20 4 3 " + std::to_string(0x80FF0000u)), "cgrect 1");
    ASSERT_EQ(Ask(*client, "cgupdate"), "cgupdate 1");
    std::vector<Frame> frames = TakeCgFrames(owner.e());
    ASSERT_EQ(frames.size(), 1u);
    for (std::uint32_t y = 18; y < 25; ++y) {
        for (std::uint32_t x = 8; x < 16; ++x) {
            const bool inside = x >= 10 && x < 14 && y >= 20 && y < 23;
            EXPECT_EQ(frames[0][y * kCgWidth + x], inside ? 0x80FF0000u : 0u) << x << "," << y;
        }
    }

    // Every CG frame queued (one is the output thread's) and none taken
    // back: the next update waits for a frame until the owner closes, then
    // gives up within its bound.
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(Ask(*client, "cgupdate"), "cgupdate 1") << i;
    }
    client->Send("cgupdate");
    ASSERT_EQ(owner.card.Close(), 1);
    owner.opened = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client->ReadLine(20000), "cgupdate 0");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    Finish(*client);
}

TEST_F(CgLayer, TwoDrawerThreadsOfOneProcessMakeOneFrameEach) {
    Owner owner;
    ASSERT_EQ(owner.opened, 1);
    int results[2] = {-1, -1};
    std::thread a([&] { results[0] = owner.e()->CgUpdateOneFrame(); });
    std::thread b([&] { results[1] = owner.e()->CgUpdateOneFrame(); });
    a.join();
    b.join();
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(TakeCgFrames(owner.e()).size(), 2u);
}

TEST_F(CgLayer, FieldCallsCopyEvenThenOddLinesAndQueueOneFrame) {
    Owner owner;
    ASSERT_EQ(owner.opened, 1);
    CVx7000castMainFunc* e = owner.e();
    std::uint32_t* image = nullptr;
    ASSERT_EQ(e->CgGetBufferAddress(&image), 1);
    ASSERT_EQ(image, e->m_pCgBuffer);

    ASSERT_EQ(e->EnableCGUpdateField(), 1);
    std::uint32_t* field = nullptr;
    ASSERT_EQ(e->CgGetBufferAddress(&field), 1);
    ASSERT_EQ(field, reinterpret_cast<std::uint32_t*>(e->m_pCgField));

    auto draw = [&](std::uint32_t base) {
        for (std::uint32_t row = 0; row < kCgRows; ++row) {
            std::fill_n(field + row * kCgWidth, kCgWidth, base + row);
        }
    };
    // Rows of the image: how many hold base + row, the rest must be 0.
    auto expectRows = [&](const std::uint32_t* words, std::uint32_t base, bool even, bool odd) {
        for (std::uint32_t row = 0; row < kCgRows; ++row) {
            const bool drawn = (row % 2 == 0) ? even : odd;
            const std::uint32_t want = drawn ? base + row : 0;
            ASSERT_EQ(words[row * kCgWidth], want) << row;
            ASSERT_EQ(words[row * kCgWidth + kCgWidth - 1], want) << row;
        }
    };

    for (bool toggleFirst : {false, true}) {
        SCOPED_TRACE(toggleFirst);
        std::memset(image, 0, kCgImageBytes);
        const std::uint32_t base = toggleFirst ? 5000 : 1000;
        if (toggleFirst) {
            // One field call, then a switch of the mode: the count starts afresh.
            ASSERT_EQ(e->CgUpdateOneField(), 1);
            ASSERT_EQ(e->DisableCGUpdateField(), 1);
            ASSERT_EQ(e->EnableCGUpdateField(), 1);
            std::memset(image, 0, kCgImageBytes);
        }
        draw(base);
        ASSERT_EQ(e->CgUpdateOneField(), 1);
        expectRows(image, base, true, false);
        EXPECT_TRUE(TakeCgFrames(e).empty()) << "the first field queues nothing";
        ASSERT_EQ(e->CgUpdateOneField(), 1);
        expectRows(image, base, true, true);
        std::vector<Frame> frames = TakeCgFrames(e);
        ASSERT_EQ(frames.size(), 1u);
        expectRows(frames[0].data(), base, true, true);
    }
}

TEST_F(CgLayer, ClearScreenZeroesTheImageAndQueuesOneFrame) {
    Owner owner;
    ASSERT_EQ(owner.opened, 1);
    CVx7000castMainFunc* e = owner.e();
    std::memset(e->m_pCgBuffer, 0xA5, kCgImageBytes);
    ASSERT_EQ(e->CgUpdateOneFrame(), 1);
    ASSERT_EQ(TakeCgFrames(e).size(), 1u);

    ASSERT_EQ(e->CgClearScreen(), 1);
    for (std::uint32_t i = 0; i < kCgPageWords; ++i) {
        ASSERT_EQ(e->m_pCgBuffer[i], 0u) << i;
    }
    std::vector<Frame> frames = TakeCgFrames(e);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], Frame(kCgPageWords, 0u));
}

TEST_F(CgLayer, SwitchesAndBufferAddress) {
    Owner owner;
    ASSERT_EQ(owner.opened, 1);
    CVx7000castMainFunc* e = owner.e();
    EXPECT_EQ(owner.overlayAtOpen, 1) << "the layer starts enabled";

    std::uint32_t* mapped = e->m_pCgBuffer;
    EXPECT_EQ(e->SetCgBufferAddress(nullptr), 0);
    EXPECT_EQ(e->m_pCgBuffer, mapped);
    std::vector<std::uint32_t> own(kCgPageWords, 0x11223344u);
    ASSERT_EQ(e->SetCgBufferAddress(own.data()), 1);
    std::uint32_t* reported = nullptr;
    ASSERT_EQ(e->CgGetBufferAddress(&reported), 1);
    EXPECT_EQ(reported, own.data());
    ASSERT_EQ(e->CgUpdateOneFrame(), 1);
    std::vector<Frame> frames = TakeCgFrames(e);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], own) << "the update thread copies from the address set";
    ASSERT_EQ(e->SetCgBufferAddress(mapped), 1);
    // The switches last: once the overlay draws, the output thread takes
    // CG frames again.
    EXPECT_EQ(e->EnableCgOverlay(), 1);
    EXPECT_EQ(e->m_bCgOverlay, 1);
    EXPECT_EQ(e->DisableCgOverlay(), 1);
    EXPECT_EQ(e->m_bCgOverlay, 0);
}

TEST_F(CgLayer, RectanglesStayInsideTheRegion) {
    Owner owner;
    ASSERT_EQ(owner.opened, 1);
    CVx7000castMainFunc* e = owner.e();
    struct Case {
        std::uint32_t x, y, w, h;
        int result;
    };
    const Case cases[] = {
        {0, 575, 720, 1, 1},           {0, 0, 720, 576, 1},       {700, 560, 20, 16, 1},
        {0, 1, 720, 576, 0},           {1, 0, 720, 1, 0},         {0, 0, 721, 1, 0},
        {0xFFFFFF00u, 0, 0x200, 1, 0}, {0, 0xFFFFFFFFu, 1, 2, 0}, {720, 0, 0, 1, 1},
    };
    std::vector<std::uint32_t> pixels(720 * 576);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<std::uint32_t>(i * 7 + 1);
        }
        EXPECT_EQ(e->CgSetRectangle(c.x, c.y, c.w, c.h, pixels.data()), c.result);
        std::vector<std::uint32_t> back(pixels.size(), 0);
        EXPECT_EQ(e->CgGetRectangle(c.x, c.y, c.w, c.h, back.data()), c.result);
        if (c.result == 1) {
            const std::size_t n = std::size_t{c.w} * c.h;
            EXPECT_TRUE(
                std::equal(back.begin(), back.begin() + static_cast<long>(n), pixels.begin()));
        }
    }
    EXPECT_EQ(e->CgSetRectangle(0, 0, 1, 1, nullptr), 0);
    EXPECT_EQ(e->CgGetRectangle(0, 0, 1, 1, nullptr), 0);
}

TEST_F(CgLayer, LargeOutputSizeKeepsEveryCopyInsideTheImage) {
    Owner owner;
    ASSERT_EQ(owner.opened, 1);
    CVx7000castMainFunc* e = owner.e();
    os::EnterCriticalSection(&e->m_csSettings);
    e->m_nOutputWidth = 1280;
    e->m_nOutputHeight = 720;
    os::LeaveCriticalSection(&e->m_csSettings);

    std::vector<std::uint32_t> pixels(1280 * 720, 0xFF00FF00u);
    EXPECT_EQ(e->CgSetRectangle(0, 0, 1280, 1, pixels.data()), 0);
    EXPECT_EQ(e->CgSetRectangle(0, 576, 1, 1, pixels.data()), 0);
    EXPECT_EQ(e->CgSetRectangle(0, 0, 720, 576, pixels.data()), 1);
    EXPECT_EQ(e->CgUpdateOneFrame(), 1);
    ASSERT_EQ(e->EnableCGUpdateField(), 1);
    std::fill_n(reinterpret_cast<std::uint32_t*>(e->m_pCgField), kCgPageWords, 7u);
    EXPECT_EQ(e->CgUpdateOneField(), 1);
    EXPECT_EQ(e->CgUpdateOneField(), 1);
    EXPECT_EQ(e->m_pCgBuffer[kCgPageWords - 1], 7u);
    EXPECT_EQ(e->CgClearScreen(), 1);
    EXPECT_EQ(e->m_pCgBuffer[kCgPageWords - 1], 0u);
    std::vector<Frame> frames = TakeCgFrames(e);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0][kCgPageWords - 1], 0xFF00FF00u);
    EXPECT_EQ(frames[1][kCgPageWords - 1], 7u);
    EXPECT_EQ(frames[2][kCgPageWords - 1], 0u);
}
