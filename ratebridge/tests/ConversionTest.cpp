// Converters running through the C interface, as a host drives them.
#include "PicturePool.h"
#include "RatebridgeLog.h"
#include "TestSupport.h"
#include "TvStandardConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

namespace ratebridge {
namespace {

using testing::Output;
using testing::Picture;
using testing::ReadLines;
using testing::ReadTag;
using testing::WaitFor;
using testing::WriteTag;

// Picture periods the tests use for 25 and 29.97 frames a second; the converter's output duration
// is kNtsc after open_tv_standard(0) and kPal after open_tv_standard(1), as the tests below
// assert.
constexpr int64_t kPal = 400000;
constexpr int64_t kNtsc = 333666;

class ConversionTest : public ::testing::Test {
protected:
    // Closes whatever handle is still open; tests that close it themselves reset m_handle so it is
    // not closed twice.
    void TearDown() override {
        if (m_handle != nullptr) {
            EXPECT_EQ(0, close_tv_standard(m_handle));
        }
    }

    void Open(int std) {
        m_handle = open_tv_standard(std);
        ASSERT_NE(nullptr, m_handle);
    }
    // The opaque handle is the converter object itself, so tests can read its queue counts and
    // output duration directly.
    CTvStandardConverter& Converter() { return *static_cast<CTvStandardConverter*>(m_handle); }

    // Submits a progressive picture, waiting for room on the input side.
    void Submit(const Picture& picture) {
        _video_item* p = nullptr;
        // get_input_buffer returns null while the input side is full; the assignment inside the
        // predicate keeps the record that was finally granted.
        ASSERT_TRUE(WaitFor([&] { return (p = get_input_buffer(m_handle)) != nullptr; }));
        WriteTag(*p, picture.tag);
        p->rtStartTime = picture.start;
        p->rtEndTime = picture.end;
        p->rtDuration = picture.end - picture.start;
        p->nVersion = picture.version;
        p->bStratflg = picture.startFlag;
        p->bValid = picture.valid;
        submit_buffer(m_handle);
    }

    // Submits pictures 0 .. count-1 of `period`, tagged with their number.
    void SubmitStream(int count, int64_t period, int firstTag = 0) {
        for (int k = firstTag; k < firstTag + count; ++k) {
            Submit(Picture{k, period * k, period * (k + 1)});
        }
    }

    // Collects `count` outputs, freeing each.
    std::vector<Output> Collect(size_t count) {
        std::vector<Output> outputs;
        // outputs lives outside the predicate, so each retry by WaitFor resumes where the last one
        // stopped; returning false when nothing is ready lets WaitFor poll again.
        EXPECT_TRUE(WaitFor([&] {
            while (outputs.size() < count) {
                _video_item* out = get_output_buffer(m_handle);
                if (out == nullptr) {
                    return false;
                }
                Output o;
                o.tag = ReadTag(*out);
                o.start = out->rtStartTime;
                o.startFlag = out->bStratflg;
                o.interlaced = out->bInterlaced;
                o.size = out->nSize;
                // Record and pixel pointers are kept only for comparing identity; after
                // free_buffer they are compared, never read.
                o.record = out;
                o.data = out->pData;
                if (out->bInterlaced) {
                    o.firstLines = {out->pData[0], out->pData[out->nWidth * 2]};
                }
                outputs.push_back(o);
                // Releases the head just peeked, which also makes room for a worker stalled on
                // four waiting outputs.
                free_buffer(m_handle);
            }
            return true;
        })) << "got "
            << outputs.size() << " of " << count;
        return outputs;
    }

    // Submits from a thread of its own while this thread collects `count` outputs, as a host
    // with an input and an output thread does.
    std::vector<Output> Run(const std::function<void()>& produce, size_t count) {
        // Submitting runs on another thread because, with no outputs taken, the worker stalls and
        // the input side fills, so one thread submitting everything first would wait for input
        // room that never comes.
        std::thread producer(produce);
        auto outputs = Collect(count);
        producer.join();
        return outputs;
    }

    static std::vector<int> Tags(const std::vector<Output>& outputs) {
        std::vector<int> tags;
        for (const Output& o : outputs) {
            tags.push_back(o.tag);
        }
        return tags;
    }

    size_t ResyncLines() {
        size_t n = 0;
        for (const std::string& line : ReadLines(TheLog().FilePath())) {
            // Counts resynchronisation lines instead of looking for one, because TheLog() is one
            // log for the process and keeps lines from earlier tests; tests compare the count
            // before and after.
            n += line.find(" 时间戳重同步 bfirstFrame = ") != std::string::npos ? 1 : 0;
        }
        return n;
    }

    void* m_handle = nullptr;
};

// 13 pictures 400000 apart give 12 outputs 333666 apart, starting one output duration after the
// first picture ends (400000 + 333666 = 733666); pictures 3 and 8 are shown twice, and only the
// first output carries the start flag.
TEST_F(ConversionTest, TwentyFiveFramesBecomeTwentyNineNineSeven) {
    Open(0);
    const auto outputs = Run([&] { SubmitStream(13, kPal); }, 12);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 8, 9}), Tags(outputs));
    for (size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(kPal + kNtsc * static_cast<int64_t>(i + 1), outputs[i].start) << i;
        EXPECT_EQ(i == 0 ? 1 : 0, outputs[i].startFlag) << i;
        EXPECT_EQ(RATEBRIDGE_BUFFER_BYTES, outputs[i].size);
    }
    // A repeated picture is two entries with their own times, showing the same pixels.
    EXPECT_NE(outputs[3].record, outputs[4].record);
    EXPECT_EQ(outputs[3].data, outputs[4].data);
    EXPECT_EQ(outputs[3].start + kNtsc, outputs[4].start);
}

TEST_F(ConversionTest, TwentyNineNineSevenFramesBecomeTwentyFive) {
    Open(1);
    // 12 pictures give 10 outputs at 333666 + 400000 * (i + 1); pictures 4 and 10 are dropped.
    const auto outputs = Run([&] { SubmitStream(12, kNtsc); }, 10);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8, 9, 11}), Tags(outputs));
    for (size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(kNtsc + kPal * static_cast<int64_t>(i + 1), outputs[i].start) << i;
    }
}

TEST_F(ConversionTest, TheWorkerStallsOnUnfreedOutputsAndLosesNothing) {
    Open(0);
    // The host takes no output: the worker stops at 4, the input side fills up to 5 waiting.
    int submitted = 0;
    for (; submitted < 40; ++submitted) {
        // Submits without waiting for room, counting how many records the input side grants before
        // it refuses.
        _video_item* p = get_input_buffer(m_handle);
        if (p == nullptr) {
            break;
        }
        WriteTag(*p, submitted);
        p->rtStartTime = kPal * submitted;
        p->rtEndTime = kPal * (submitted + 1);
        submit_buffer(m_handle);
        // Waits after each submit until the worker has taken the picture or stalled at four
        // outputs, so the counts checked below do not depend on thread timing.
        ASSERT_TRUE(WaitFor(
            [&] { return Converter().WaitingInputs() == 0 || Converter().WaitingOutputs() >= 4; }));
    }
    // Nine grants in all; the tenth get_input_buffer returned null and ended the loop.
    ASSERT_EQ(9, submitted);
    EXPECT_EQ(5u, Converter().WaitingInputs());
    EXPECT_EQ(4u, Converter().WaitingOutputs());
    // The nine stalled pictures give ten outputs once freed; two more pictures then complete the
    // very sequence an unstalled 13-picture run gives, so the stall neither dropped nor repeated
    // anything.
    auto outputs = Collect(10);
    const auto more = Run([&] { SubmitStream(2, kPal, submitted); }, 2);
    outputs.insert(outputs.end(), more.begin(), more.end());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 8, 9}), Tags(outputs));
}

TEST_F(ConversionTest, OneLongPictureWaitsForTheHostBetweenItsOutputs) {
    Open(1);
    Submit(Picture{0, 0, kPal});
    Submit(Picture{1, kPal, kPal * 31}); // due at 30 output instants
    // Under standard 1 the long picture's step emits one output every 400000 and stops once four
    // wait untaken.
    ASSERT_TRUE(WaitFor([&] { return Converter().WaitingOutputs() >= 4; }));
    Submit(Picture{2, kPal * 31, kPal * 32});
    // The worker still waits inside the long picture's step, so picture 2 is not taken.
    EXPECT_EQ(4u, Converter().WaitingOutputs());
    // Freeing outputs lets the long step finish: picture 0 once, then picture 1 thirty times; the
    // 31st output starts at 400000 + 31 * 400000 = 32 * 400000.
    const auto outputs = Collect(31);
    std::vector<int> expected(31, 1);
    expected[0] = 0;
    EXPECT_EQ(expected, Tags(outputs));
    EXPECT_EQ(kPal * 32, outputs.back().start);
}

TEST_F(ConversionTest, AnInvalidPicturePassesUnchangedInOrder) {
    Open(0);
    const auto outputs = Run(
        [&] {
            SubmitStream(4, kPal);
            Submit(Picture{99, 123, 456, 0, 0, 0});
            SubmitStream(3, kPal, 4);
        },
        9);
    // The invalid picture is handed on between output 3 and its repeat, and the valid outputs
    // around it keep the same tags as a stream without it.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 99, 3, 4, 5, 6}), Tags(outputs));
    // It keeps its own start time and no start flag, outside the output clock.
    EXPECT_EQ(123, outputs[4].start);
    EXPECT_EQ(0, outputs[4].startFlag);
}

TEST_F(ConversionTest, ResynchronisationsLogAndRestartTheClockAtThePicturesEnd) {
    struct Case {
        const char* name;
        Picture picture; // the fifth picture; the stream's pictures lie 400000 apart
        bool resyncs;
    };
    // A resynchronisation fires on a changed version (fourth field), a set start flag (fifth
    // field), or a start more than 4 * 333666 = 1334664 away from 1600000, where picture 3 ended;
    // the gap cases start at 2934665 and 2934664, the back cases at 265335 and 265336, and exactly
    // 1334664 either way does not fire.
    const Case cases[] = {
        {"version", {4, kPal * 4, kPal * 5, 1, 0}, true},
        {"start flag", {4, kPal * 4, kPal * 5, 0, 1}, true},
        {"gap beyond 4 durations",
         {4, kPal * 4 + 4 * kNtsc + 1, kPal * 5 + 4 * kNtsc + 1, 0, 0},
         true},
        {"gap of 4 durations", {4, kPal * 4 + 4 * kNtsc, kPal * 5 + 4 * kNtsc, 0, 0}, false},
        {"back by 4 durations", {4, kPal * 4 - 4 * kNtsc, kPal * 5, 0, 0}, false},
        {"back beyond 4 durations", {4, kPal * 4 - 4 * kNtsc - 1, kPal * 5, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(0);
        SubmitStream(4, kPal);
        Collect(4); // 0, 1, 2, 3 at 733666 ... 1734664
        const size_t before = ResyncLines();
        Submit(c.picture);
        // The sixth picture follows picture 4 without a gap, with the same version and no start
        // flag, so it triggers no resynchronisation of its own.
        Picture next = c.picture;
        next.tag = 5;
        next.start = c.picture.end;
        next.end = c.picture.end + kPal;
        next.startFlag = 0;
        Submit(next);
        const Output o = Collect(1)[0];
        // On a resynchronisation the clock restarts at picture 4's end, so the next output is
        // picture 4 one output duration later with the start flag set; otherwise it is the fifth
        // output of the ongoing stream, the repeat of picture 3 at 400000 + 5 * 333666 = 2068330.
        if (c.resyncs) {
            EXPECT_EQ(before + 1, ResyncLines());
            EXPECT_EQ(4, o.tag);
            EXPECT_EQ(c.picture.end + kNtsc, o.start);
            EXPECT_EQ(1, o.startFlag);
        } else {
            EXPECT_EQ(before, ResyncLines());
            EXPECT_EQ(3, o.tag);
            EXPECT_EQ(kPal + 5 * kNtsc, o.start);
            EXPECT_EQ(0, o.startFlag);
        }
        // Closes here and clears m_handle so the next case opens a fresh converter and TearDown
        // finds nothing to close.
        EXPECT_EQ(0, close_tv_standard(m_handle));
        m_handle = nullptr;
    }
}

TEST_F(ConversionTest, TheResynchronisationLineReadsAsBefore) {
    Open(0);
    const size_t before = ResyncLines();
    // Version 7 and a set start flag on the very first picture; the line logs the previous version
    // 0 and end time 0 against these values.
    Submit(Picture{0, 1000, 401000, 7, 1});
    ASSERT_TRUE(WaitFor([&] { return ResyncLines() == before + 1; }));
    const auto lines = ReadLines(TheLog().FilePath());
    const std::string expected = " 时间戳重同步 bfirstFrame = 1 last_version =0 now_version =7 "
                                 "last_end_time =0 now_end_time = 401000 bStratflg =1";
    // Each line starts with a timestamp, so only its tail is compared.
    EXPECT_NE(lines.end(), std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
                  return l.size() >= expected.size() &&
                         l.compare(l.size() - expected.size(), expected.size(), expected) == 0;
              }));
}

TEST_F(ConversionTest, AnUnknownStandardWaitsForTheNextResynchronisation) {
    Open(0);
    SubmitStream(3, kPal);
    Collect(3);
    // An unknown standard is still accepted with 1, but the output duration stays 333666 until the
    // next resynchronisation.
    EXPECT_EQ(1, set_standard(m_handle, 7));
    SubmitStream(3, kPal, 3);
    auto outputs = Collect(3); // 3, 3, 4: still 29.97
    EXPECT_EQ(kNtsc, outputs[1].start - outputs[0].start);
    EXPECT_EQ(kNtsc, Converter().OutputDuration());

    // Version 1 differs from the stream's 0, so picture 6 resynchronises: the clock restarts at
    // its end, 2800000, and with the duration now 400000 the first output starts at 3200000;
    // pictures 7 and 8 share version 1 and keep the clock.
    Submit(Picture{6, kPal * 6, kPal * 7, 1}); // a new version resynchronises
    Submit(Picture{7, kPal * 7, kPal * 8, 1});
    Submit(Picture{8, kPal * 8, kPal * 9, 1});
    outputs = Collect(2);
    EXPECT_EQ(kPal, Converter().OutputDuration());
    EXPECT_EQ(kPal * 7 + kPal, outputs[0].start);
    EXPECT_EQ(kPal, outputs[1].start - outputs[0].start);
}

TEST_F(ConversionTest, AKnownStandardTakesEffectAtTheNextStep) {
    Open(0);
    SubmitStream(3, kPal);
    Collect(3);
    // Standard 1 is known, so a later step runs on 400000 without any resynchronisation.
    EXPECT_EQ(1, set_standard(m_handle, 1));
    SubmitStream(3, kPal, 3);
    const auto outputs = Collect(3);
    EXPECT_EQ(kPal, Converter().OutputDuration());
    EXPECT_EQ(kPal, outputs[2].start - outputs[1].start);
}

TEST_F(ConversionTest, ExtremeTimesNeitherOverflowNorHoldUpTheClose) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Times {
        int64_t start;
        int64_t end;
        int64_t duration;
        unsigned char interlaced;
    };
    const Times cases[] = {
        {kMin, kMax, kMax, 0},
        {kMax, kMin, 1, 0},
        {kMin, kMax, kMin, 1},      // the second field picture is due until the end of time
        {kMax - 10, kMax, kMax, 1}, // the clock cannot move past the end of time
    };
    for (const Times& t : cases) {
        SCOPED_TRACE(::testing::Message() << t.start << " " << t.end << " " << int(t.interlaced));
        Open(0);
        for (int k = 0; k < 3; ++k) {
            _video_item* p = nullptr;
            ASSERT_TRUE(WaitFor([&] { return (p = get_input_buffer(m_handle)) != nullptr; }));
            p->rtStartTime = t.start;
            p->rtEndTime = t.end;
            p->rtDuration = t.duration;
            p->bInterlaced = t.interlaced;
            submit_buffer(m_handle);
        }
        // Waits until the worker has taken every picture or stalled, then requires close to return
        // 0 even though a step may wait on an output instant the clock cannot reach.
        ASSERT_TRUE(WaitFor(
            [&] { return Converter().WaitingInputs() == 0 || Converter().WaitingOutputs() >= 4; }));
        EXPECT_EQ(0, close_tv_standard(m_handle));
        m_handle = nullptr;
    }
}

// Interlaced pictures whose even lines hold `even(k)` and odd lines `odd(k)`.
class InterlacedTest : public ConversionTest {
protected:
    static unsigned char Even(int k) { return static_cast<unsigned char>(10 + 20 * k); }
    static unsigned char Odd(int k) { return static_cast<unsigned char>(15 + 20 * k); }
    // The field blend: first x 127 + second x 128, rounded, over 255.
    static int Mix(int first, int second) { return (first * 127 + second * 128 + 127) / 255; }

    void SubmitInterlaced(int k, int64_t period = kPal) {
        _video_item* p = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (p = get_input_buffer(m_handle)) != nullptr; }));
        p->bInterlaced = 1;
        p->nFieldOrder = 1;
        p->rtStartTime = period * k;
        p->rtEndTime = period * (k + 1);
        p->rtDuration = period;
        // Each line is nWidth * 2 bytes; even lines get Even(k), odd lines Odd(k).
        for (int y = 0; y < p->nHeight; ++y) {
            std::memset(p->pData + static_cast<size_t>(y) * p->nWidth * 2,
                        y % 2 == 0 ? Even(k) : Odd(k), static_cast<size_t>(p->nWidth) * 2);
        }
        submit_buffer(m_handle);
    }
};

TEST_F(InterlacedTest, OutputFramesAreWovenFromBlendedFields) {
    Open(1);
    const auto outputs = Run(
        [&] {
            for (int k = 0; k < 4; ++k) {
                SubmitInterlaced(k);
            }
        },
        3);
    // Frame 0's first field step only blends field picture 1 with itself; after that every
    // field is the blend of the field picture ending at the output instant and the one before.
    struct Expected {
        int64_t start;
        int even;
        int odd;
    };
    // Example: Mix(Odd(0), Even(0)) = (15 * 127 + 10 * 128 + 127) / 255 = 3312 / 255 = 12. Frames
    // start 400000 apart, two field steps of 200000 each.
    const Expected expected[] = {
        {600000, Even(0), Mix(Odd(0), Even(0))},
        {1000000, Mix(Even(1), Odd(0)), Mix(Odd(1), Even(1))},
        {1400000, Mix(Even(2), Odd(1)), Mix(Odd(2), Even(2))},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].start, outputs[i].start);
        EXPECT_EQ(1, outputs[i].interlaced);
        EXPECT_EQ(829440, outputs[i].size);
        EXPECT_EQ(i == 0 ? 1 : 0, outputs[i].startFlag);
        ASSERT_EQ(2u, outputs[i].firstLines.size());
        EXPECT_EQ(expected[i].even, outputs[i].firstLines[0]);
        EXPECT_EQ(expected[i].odd, outputs[i].firstLines[1]);
    }
}

TEST_F(InterlacedTest, ANewStandardKeepsTheHalfDuration) {
    Open(1);
    SubmitInterlaced(0);
    SubmitInterlaced(1);
    Collect(1);
    // Interlaced input halves the output duration: 400000 / 2 under standard 1, then 333666 / 2 =
    // 166833 after switching to standard 0.
    EXPECT_EQ(kPal / 2, Converter().OutputDuration());
    EXPECT_EQ(1, set_standard(m_handle, 0));
    SubmitInterlaced(2);
    SubmitInterlaced(3);
    Collect(2);
    EXPECT_EQ(kNtsc / 2, Converter().OutputDuration());
}

TEST_F(InterlacedTest, TheFirstInterlacedPictureAfterProgressiveOnesIsConverted) {
    Open(1);
    SubmitStream(3, kPal);
    Collect(2);
    // The first interlaced picture after progressive ones still yields a full-size interlaced
    // output.
    SubmitInterlaced(3);
    const Output o = Collect(1)[0];
    EXPECT_EQ(1, o.interlaced);
    EXPECT_EQ(829440, o.size);
}

TEST(ConversionHandles, NullAndUnknownHandlesAreRefused) {
    int notAHandle = 0;
    // A null pointer and a pointer never returned by open_tv_standard are both refused with zeros,
    // -1 and nulls, and submit_buffer simply returns.
    for (void* handle : {static_cast<void*>(nullptr), static_cast<void*>(&notAHandle)}) {
        EXPECT_EQ(0, set_standard(handle, 0));
        EXPECT_EQ(0, free_buffer(handle));
        EXPECT_EQ(-1, close_tv_standard(handle));
        EXPECT_EQ(nullptr, get_input_buffer(handle));
        EXPECT_EQ(nullptr, get_output_buffer(handle));
        submit_buffer(handle);
    }
    void* handle = open_tv_standard(0);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(0, close_tv_standard(handle));
    // A closed handle is refused like one never opened.
    EXPECT_EQ(-1, close_tv_standard(handle));
    EXPECT_EQ(nullptr, get_input_buffer(handle));
}

TEST(ConversionHandles, OpenNamesTheLogAndLogsTheCalls) {
    void* handle = open_tv_standard(1);
    ASSERT_NE(nullptr, handle);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof(date), "%Y%m%d", &local);
    // The log file is named from today's local date, so the expected name is built the same way.
    EXPECT_EQ(testing::LogDir() + "/Ratebridge_" + date + ".log", TheLog().FilePath());
    set_standard(handle, 0);
    close_tv_standard(handle);
    // The log prints the handle as the decimal integer of its address.
    const std::string number = std::to_string(reinterpret_cast<intptr_t>(handle));
    const auto lines = ReadLines(TheLog().FilePath());
    ASSERT_GE(lines.size(), 3u);
    auto endsWith = [](const std::string& line, const std::string& tail) {
        return line.size() >= tail.size() &&
               line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };
    const size_t n = lines.size();
    // The three calls are the last three lines, each after a timestamp prefix; set_standard's line
    // has two spaces before std, and close's ends with a space.
    EXPECT_TRUE(endsWith(lines[n - 3], " : Call open_tv_standard std->1 handle->" + number));
    EXPECT_TRUE(endsWith(lines[n - 2], " : Call set_standard handle->" + number + "  std->0"));
    EXPECT_TRUE(endsWith(lines[n - 1], " : Call close_tv_standard handle->" + number + " "));
}

TEST(ConversionClose, CloseWhileBothHostThreadsRunAndHoldPictures) {
    // Taken as a baseline, so only chunks taken during these rounds count.
    const long outstanding = PicturePool::Outstanding();
    for (int round = 0; round < 3; ++round) {
        // Rounds alternate standards 0 and 1; round 2 submits interlaced pictures.
        void* handle = open_tv_standard(round % 2);
        ASSERT_NE(nullptr, handle);
        std::atomic<int> produced{0};
        std::atomic<bool> stop{false};
        // The output thread frees a few pictures, then holds the rest; it never looks inside a
        // picture, since the close may take any of them away.
        std::thread consumer([&] {
            int freed = 0;
            while (!stop.load()) {
                // free_buffer is called only right after get_output_buffer returned a picture, so
                // each free releases a head this thread saw.
                if (get_output_buffer(handle) != nullptr && freed < 6) {
                    free_buffer(handle);
                    ++freed;
                }
                std::this_thread::yield();
            }
        });
        // The input thread submits until it is refused, then closes under the output thread.
        std::thread producer([&] {
            for (int k = 0; k < 200; ++k) {
                _video_item* p = get_input_buffer(handle);
                if (p == nullptr) {
                    // A refusal after at least eight submissions counts as a full input side and
                    // leads on to the close; earlier refusals are retried.
                    if (produced.load() >= 8) {
                        break;
                    }
                    std::this_thread::yield();
                    continue;
                }
                WriteTag(*p, k);
                p->bInterlaced = static_cast<unsigned char>(round == 2);
                p->rtStartTime = kPal * k;
                p->rtEndTime = kPal * (k + 1);
                p->rtDuration = kPal;
                submit_buffer(handle);
                produced.fetch_add(1);
            }
            EXPECT_EQ(0, close_tv_standard(handle));
        });
        producer.join();
        // stop is set only after close has returned, so the consumer's last calls run against a
        // closed handle.
        stop.store(true);
        consumer.join();
    }
    // Every chunk went back to the pool.
    EXPECT_EQ(outstanding, PicturePool::Outstanding());
}

} // namespace
} // namespace ratebridge
