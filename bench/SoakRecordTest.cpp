// The soak program's judgement of a card's record: a frame start without a picture is the
// engine's lateness, pictures the record no longer held when the program read it are not.
#include "SoakRecord.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Shown {
    std::uint64_t index; // the entry's index in the card's record
    std::uint64_t frame; // the card frame it went out on
    int file;
    int fileFrame;
};

struct Case {
    const char* what;
    std::vector<Shown> shown;
    std::int64_t late, dropped, unseen;
    std::size_t switches;
};

TEST(SoakRecordTest, PicturesTheRecordLostAreNotTheEngines) {
    const std::vector<Case> cases = {
        {"every frame its picture", {{0, 10, 1, 0}, {1, 11, 1, 1}, {2, 12, 1, 2}}, 0, 0, 0, 0},
        {"three frame starts with no picture due, the file going on after them",
         {{0, 10, 1, 0}, {1, 11, 1, 1}, {2, 15, 1, 5}},
         3,
         3,
         0,
         0},
        {"the record read too late: 40 entries never seen, the file 41 frames on",
         {{0, 10, 1, 0}, {1, 11, 1, 1}, {42, 52, 1, 42}, {43, 53, 1, 43}},
         0,
         0,
         40,
         0},
        {"a switch among the entries never seen is not judged",
         {{0, 10, 1, 0}, {50, 60, 2, 7}, {51, 61, 2, 8}},
         0,
         0,
         49,
         0},
        {"after entries never seen, lateness counts again",
         {{0, 10, 1, 0}, {50, 60, 2, 7}, {51, 63, 2, 10}},
         2,
         2,
         49,
         0},
        {"a switch seen whole", {{0, 10, 1, 149}, {1, 11, 2, 0}, {2, 12, 2, 1}}, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        soak::CardRecord record;
        for (const Shown& s : c.shown) {
            cardsim::PlayedPicture p{};
            p.seq = 100 + s.index * 2; // pictures and blocks share the numbers
            p.index = s.index;
            p.timeNs = s.frame * soak::kFrameNs;
            record.AddPicture(p, soak::PictureId{true, s.file, s.fileFrame, false});
        }
        EXPECT_EQ(record.late_, c.late);
        EXPECT_EQ(record.dropped_, c.dropped);
        EXPECT_EQ(record.repeated_, 0);
        EXPECT_EQ(record.unseen_, c.unseen);
        EXPECT_EQ(record.switches_.size(), c.switches);
        EXPECT_EQ(record.firstPictureNs_, c.shown.front().frame * soak::kFrameNs);
    }
}

// A block the record lost is counted as not seen as well: its click cannot be paired.
TEST(SoakRecordTest, BlocksTheRecordLostAreCounted) {
    soak::CardRecord record;
    for (std::uint64_t index : {0, 1, 2, 30, 31}) {
        cardsim::PlayedAudio b{};
        b.index = index;
        b.timeNs = index * soak::kFrameNs;
        b.samples.assign(1920, 0);
        record.AddBlock(b);
    }
    EXPECT_EQ(record.unseenBlocks_, 27);
    EXPECT_EQ(record.blocks_, 5u);
}

} // namespace
