// The input side of a converter whose worker is not started, so what submit_buffer queues can be
// looked at.
#include "RatebridgeLog.h"
#include "TestSupport.h"
#include "TvStandardConverter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ratebridge {
namespace {

using testing::ReadLines;

// Drives CTvStandardConverter's input side by hand. A test takes a picture from GetInputBuffer,
// fills it, calls SubmitBuffer, then drains what was queued with TakeWaitingInput, so each record
// can be checked one by one. This covers the split of interlaced pictures into field pictures, the
// drop rules and the queue limit. The fixture's Interlaced helper gives the two fields of a 720 x
// 576 picture different byte values, so each queued field picture is known by its content alone.
// Queued empties the queue, so each later step starts from nothing.
constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kLine = kWidth * 2;

// Fills an interlaced picture: even lines (field 1) with `even`, odd lines with `odd`.
void FillFields(_video_item& item, unsigned char even, unsigned char odd) {
    // Lines are nWidth * 2 bytes apart, two bytes per pixel, so at width 720 each line starts 1440
    // bytes after the one before. The parity of y picks the field's value.
    for (int y = 0; y < item.nHeight; ++y) {
        std::memset(item.pData + static_cast<size_t>(y) * item.nWidth * 2, y % 2 == 0 ? even : odd,
                    static_cast<size_t>(item.nWidth) * 2);
    }
}

// Every byte of the picture's lines holds `value`.
bool Uniform(const _video_item& item, unsigned char value) {
    // At two bytes per pixel a 720 x 576 picture spans 829440 bytes, the nSize the field pictures
    // are expected to carry, so the check covers the whole frame.
    const size_t bytes = static_cast<size_t>(item.nWidth) * item.nHeight * 2;
    for (size_t i = 0; i < bytes; ++i) {
        if (item.pData[i] != value) {
            return false;
        }
    }
    return true;
}

class SubmitTest : public ::testing::Test {
protected:
    // Prepares the next input buffer as an interlaced picture from 0 to 400000, field 1 bytes 50
    // and field 2 bytes 200. When the converter hands out no buffer it returns null and touches
    // nothing.
    _video_item* Interlaced(int fieldOrder) {
        _video_item* p = m_converter.GetInputBuffer();
        if (p != nullptr) {
            p->bInterlaced = 1;
            p->nFieldOrder = fieldOrder;
            p->rtStartTime = 0;
            p->rtEndTime = 400000;
            p->rtDuration = 400000;
            p->nVersion = 3;
            p->bStratflg = 1;
            FillFields(*p, 50, 200);
        }
        return p;
    }
    // Pops records until TakeWaitingInput returns an empty RecordPtr, keeping them in the order
    // they were queued. Afterwards the converter's waiting queue is empty.
    std::vector<RecordPtr> Queued() {
        std::vector<RecordPtr> queued;
        while (RecordPtr r = m_converter.TakeWaitingInput()) {
            queued.push_back(r);
        }
        return queued;
    }

    // gtest builds a fresh fixture, and so a fresh converter, for each test, so nothing queued in
    // one test reaches the next.
    CTvStandardConverter m_converter{1};
};

TEST_F(SubmitTest, AnInterlacedPictureBecomesTwoFieldPicturesInFieldOrder) {
    struct Case {
        int fieldOrder;
        unsigned char first;
        unsigned char second;
    };
    // Field 1 is the even lines (50), field 2 the odd lines (200).
    for (const Case c : {Case{1, 50, 200}, Case{2, 200, 50}}) {
        SCOPED_TRACE(c.fieldOrder);
        ASSERT_NE(nullptr, Interlaced(c.fieldOrder));
        m_converter.SubmitBuffer();
        const auto queued = Queued();
        ASSERT_EQ(2u, queued.size());
        // Splitting halves the 400000 duration whatever the field order: the first field picture
        // covers 0 to 200000 and the second 200000 to 400000.
        const int64_t times[2][2] = {{0, 200000}, {200000, 400000}};
        // values[i] is the byte expected throughout the i-th field picture. For order 2 that is
        // 200 first, since the odd-line field leads.
        const unsigned char values[2] = {c.first, c.second};
        for (int i = 0; i < 2; ++i) {
            const _video_item& f = queued[static_cast<size_t>(i)]->item;
            EXPECT_EQ(times[i][0], f.rtStartTime);
            EXPECT_EQ(times[i][1], f.rtEndTime);
            EXPECT_EQ(200000, f.rtDuration);
            // Each field picture still reports the full frame size, 720 * 576 * 2 = 829440, and
            // height 576. Uniform passing over all those bytes shows one field's lines fill the
            // whole picture.
            EXPECT_EQ(829440, f.nSize);
            EXPECT_EQ(kWidth, f.nWidth);
            EXPECT_EQ(kHeight, f.nHeight);
            EXPECT_EQ(1, f.bInterlaced);
            EXPECT_EQ(3u, f.nVersion);
            EXPECT_EQ(1, f.bStratflg);
            EXPECT_EQ(1, f.bValid);
            EXPECT_TRUE(Uniform(f, values[i])) << "field picture " << i + 1;
        }
    }
}

TEST_F(SubmitTest, FieldOrderZeroKeepsTheFrameAndOthersDropIt) {
    // Order 0 queues the submitted picture itself, unsplit; orders 3 and -1 queue nothing at all.
    _video_item* kept = Interlaced(0);
    ASSERT_NE(nullptr, kept);
    m_converter.SubmitBuffer();
    auto queued = Queued();
    ASSERT_EQ(1u, queued.size());
    // The queued record holds the very item that was handed out, so comparing addresses shows the
    // picture was queued in place.
    EXPECT_EQ(kept, &queued[0]->item);

    for (int order : {3, -1}) {
        ASSERT_NE(nullptr, Interlaced(order));
        m_converter.SubmitBuffer();
        EXPECT_TRUE(Queued().empty()) << order;
    }
}

TEST_F(SubmitTest, TheFirstInterlacedPictureAfterProgressiveOnesIsSplit) {
    _video_item* p = m_converter.GetInputBuffer();
    ASSERT_NE(nullptr, p);
    m_converter.SubmitBuffer(); // progressive: no field pictures come with the next input
    ASSERT_NE(nullptr, Interlaced(1));
    m_converter.SubmitBuffer();
    const auto queued = Queued();
    // Three records: first the progressive picture at its handed-out address, then the interlaced
    // one as two field pictures, even lines (50) before odd lines (200) for field order 1.
    ASSERT_EQ(3u, queued.size());
    EXPECT_EQ(p, &queued[0]->item);
    EXPECT_TRUE(Uniform(queued[1]->item, 50));
    EXPECT_TRUE(Uniform(queued[2]->item, 200));
}

TEST_F(SubmitTest, InvalidInterlacedPicturesPassWhole) {
    _video_item* p = Interlaced(1);
    ASSERT_NE(nullptr, p);
    // Clearing bValid after Interlaced filled the picture makes SubmitBuffer queue it whole, as
    // one record at the handed-out address.
    p->bValid = 0;
    m_converter.SubmitBuffer();
    const auto queued = Queued();
    ASSERT_EQ(1u, queued.size());
    EXPECT_EQ(p, &queued[0]->item);
}

TEST_F(SubmitTest, InputBuffersAreHandedOutWhileAtMostFourWait) {
    // Nothing is drained between rounds, so the fifth GetInputBuffer succeeds with four waiting.
    // With five waiting the next one returns null until a record is taken.
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(nullptr, m_converter.GetInputBuffer()) << i << " waiting";
        m_converter.SubmitBuffer();
    }
    EXPECT_EQ(5u, m_converter.WaitingInputs());
    EXPECT_EQ(nullptr, m_converter.GetInputBuffer());
    m_converter.TakeWaitingInput();
    EXPECT_NE(nullptr, m_converter.GetInputBuffer());
}

TEST_F(SubmitTest, ASecondSubmitQueuesNothing) {
    for (int order : {-1, 1}) { // progressive, interlaced
        SCOPED_TRACE(order);
        _video_item* p = order < 0 ? m_converter.GetInputBuffer() : Interlaced(order);
        ASSERT_NE(nullptr, p);
        m_converter.SubmitBuffer();
        const size_t once = m_converter.WaitingInputs();
        // A repeated submit with no GetInputBuffer in between leaves the count unchanged, both for
        // a progressive picture (one record) and an interlaced one (two).
        m_converter.SubmitBuffer();
        EXPECT_EQ(once, m_converter.WaitingInputs());
        // Drains this round's records so the next order starts with an empty queue.
        Queued();
    }
}

TEST_F(SubmitTest, PicturesWithoutDataOrSizeOrTooLargeQueueNothing) {
    // Makes the log write to a file; counting its lines before and after each submit shows whether
    // that drop was logged.
    TheLog().SetFileName();
    struct Case {
        int width;
        int height;
        bool data;
        bool logged;
    };
    // Zero width, negative height and missing data are dropped quietly. The other three exceed the
    // 1920 * 1088 * 2 = 4177920 bytes the buffer holds and each add one log line: 1921 * 1088 * 2
    // = 4180096 and 2000 * 1045 * 2 = 4180000.
    const Case cases[] = {
        {0, 576, true, false},      {720, -1, true, false}, {720, 576, false, false},
        {1921, 1088, true, true},   // one pixel wider than the buffer holds
        {65536, 65536, true, true}, // the 32-bit product wraps to 0
        {2000, 1045, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        _video_item* p = m_converter.GetInputBuffer();
        ASSERT_NE(nullptr, p);
        p->nWidth = c.width;
        p->nHeight = c.height;
        if (!c.data) {
            p->pData = nullptr;
        }
        const size_t lines = ReadLines(TheLog().FilePath()).size();
        m_converter.SubmitBuffer();
        // No case drains the queue, so a count of zero after each submit means every case so far
        // queued nothing.
        EXPECT_EQ(0u, m_converter.WaitingInputs());
        EXPECT_EQ(c.logged ? lines + 1 : lines, ReadLines(TheLog().FilePath()).size());
    }
    // The largest picture the buffer holds passes.
    _video_item* p = m_converter.GetInputBuffer();
    p->nWidth = 1920;
    p->nHeight = 1088;
    m_converter.SubmitBuffer();
    // 1920 x 1088 fills the buffer exactly and is queued, the one record after all the dropped
    // cases.
    EXPECT_EQ(1u, m_converter.WaitingInputs());
}

TEST_F(SubmitTest, AfterCloseNoInputIsHandedOut) {
    // After Close, GetInputBuffer returns null, and a SubmitBuffer with nothing handed out leaves
    // the queue empty.
    m_converter.Close();
    EXPECT_EQ(nullptr, m_converter.GetInputBuffer());
    m_converter.SubmitBuffer();
    EXPECT_EQ(0u, m_converter.WaitingInputs());
}

} // namespace
} // namespace ratebridge
