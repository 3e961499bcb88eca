// A host program puts two files on air through the next channel and waits
// for the end of the second; the simulated card's record of what it played
// shows every picture on time with its sound in step and each switch where
// it was asked for. Then the same program without a card. Both follow the
// host's clock.
#include "ApiTestSupport.h"

#include "TestMedia.h"
#include "cardsim/fpga_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kFrameNs = 40'000'000;
constexpr std::uint64_t kFieldNs = 20'000'000;
constexpr std::uint64_t kLatencyNs = 8 * kFrameNs; // render latency
constexpr std::uint64_t kCallNs = 5'000'000;       // what the switch call may take to read the time
constexpr int kCells = 12;                         // bits of file << 10 | frame, 60 pixels each
constexpr int kCellTop = 256;
constexpr int kCellBottom = 320;

// A file of `seconds` whose picture N shows file << 10 | N in twelve black
// and white cells across the middle band, with silence and a 10 ms burst of
// 1 kHz at the start of every second (frames 0, 25, 50, ...). Made once per build; empty when
// ffmpeg failed.
std::string MakeFile(dstest::TestMedia& media, const std::string& name, int file, int seconds) {
    const std::string d = std::to_string(seconds);
    const std::string value = std::to_string(file * 1024) + "+N";
    const std::string lum = "if(between(Y," + std::to_string(kCellTop) + "," +
                            std::to_string(kCellBottom - 1) + "),if(bitand(" + value +
                            ",pow(2,11-floor(X/60))),235,16),128)";
    const std::string burst = "if(lt(mod(t,1),0.01),0.5*sin(2*PI*1000*t),0)";
    return media.Shared(name,
                        {"-f",          "lavfi",
                         "-i",          "color=c=gray:s=720x576:r=25:d=" + d,
                         "-f",          "lavfi",
                         "-i",          "aevalsrc='" + burst + "|" + burst + "':s=48000:d=" + d,
                         "-vf",         "geq=lum='" + lum + "':cb=128:cr=128",
                         "-c:v",        "mpeg2video",
                         "-q:v",        "2",
                         "-bf",         "0",
                         "-g",          "12",
                         "-c:a",        "mp2",
                         "-ar",         "48000",
                         "-b:a",        "192k",
                         "-muxpreload", "0",
                         "-muxdelay",   "0",
                         "-f",          "vob"});
}

// The file and frame number a played picture carries; -1 for a picture
// without the cells (black, or the card's own).
int Label(const std::uint8_t* picture) {
    int value = 0;
    for (int cell = 0; cell < kCells; ++cell) {
        const std::size_t at = (static_cast<std::size_t>(288) * 720 + cell * 60 + 30) * 2;
        const int luma = picture[at];
        if (luma > 60 && luma < 190) {
            return -1;
        }
        value = value << 1 | (luma >= 190 ? 1 : 0);
    }
    return value >= 1024 ? value : -1;
}

struct Shown {
    std::uint64_t timeNs;      // when the card put it out
    std::uint64_t frameTimeNs; // the frame time the host gave it
    int label;                 // file << 10 | frame, or -1
};

// One card-clock tick.
constexpr std::uint64_t kTickNs = 10'000;

struct HostRun {
    std::vector<std::string> lines;
    std::vector<Shown> pictures;
    std::vector<cardsim::PlayedAudio> blocks;
    int exitCode = -1;
};

class MediaEndToEnd : public apitest::ApiTest {
protected:
    // Every view of the card's block is faulted in as it is attached (the host program's, this
    // test's reader's), as a play-out host runs: the card's first frames then put each new
    // picture into its record without page faults under the card's lock.
    explicit MediaEndToEnd(const std::string& cards = "")
        : apitest::ApiTest(cards + "\nprefault = 1") {}
    void SetUp() override {
        ApiTest::SetUp();
#if defined(__SANITIZE_THREAD__)
        // Every test here runs in the dev build only (each says why): the files and the
        // installation would be made for nothing.
        GTEST_SKIP() << "end to end on the host's clock runs in the dev build";
#endif
        ::setenv("VX7000CAST_REGISTRY_DIR", registry_.path().c_str(), 1);
        fileA_ = MakeFile(media_, "a.mpg", 1, 4);
        ASSERT_FALSE(fileA_.empty()) << media_.lastError();
        fileB_ = MakeFile(media_, "b.mpg", 2, 3);
        ASSERT_FALSE(fileB_.empty()) << media_.lastError();
        // The plug-in modules of this build lie in their own folders, not beside the SDK library.
        cardsimtest::Child install(API_INSTALL, {"--modules", AUDIO_RENDERER_DIR});
        while (install.ReadLine(30000) != "<eof>") {
        }
        ASSERT_EQ(install.Wait(), 0);
    }
    void TearDown() override {
        ::unsetenv("VX7000CAST_REGISTRY_DIR");
        ApiTest::TearDown();
    }

    // Runs the host program; with a card, reads the card's record between
    // its lines (every half second at least, so nothing leaves the record
    // unread: it keeps four seconds).
    HostRun RunHost(const std::string& mode, cardsim::FpgaControl* fpga) {
        HostRun run;
        cardsimtest::Child child(API_MEDIA_HOST_C, {mode, fileA_, fileB_, "8000"});
        std::uint64_t pictureSeq = 0;
        std::uint64_t blockSeq = 0;
        auto collect = [&] {
            if (fpga == nullptr) {
                return;
            }
            // Only the cells of each picture are read, where the card keeps it: a copy of each
            // is 810 KB of fresh memory in this process, a few milliseconds of page faults and
            // copying a picture beside a memory-heavy neighbour (up to 25 ms, each under a hold
            // of the card's lock, in the played-pictures tool), on the cores the host plays on.
            fpga->LookAtPlayedPictures(
                0, pictureSeq, [&](const cardsim::PlayedPicture& p, const std::uint8_t* picture) {
                    pictureSeq = p.seq;
                    run.pictures.push_back({p.timeNs, p.frameTicks * kTickNs, Label(picture)});
                });
            for (auto& b : fpga->PlayedBlocks(0, blockSeq)) {
                blockSeq = b.seq;
                run.blocks.push_back(std::move(b));
            }
        };
        for (;;) {
            const std::string line = child.ReadLine(500);
            collect();
            if (line == "<eof>") {
                break;
            }
            if (line != "<timeout>") {
                run.lines.push_back(line);
            }
        }
        run.exitCode = child.Wait();
        collect();
        return run;
    }

    static std::vector<std::string> Calls(const HostRun& run) {
        std::vector<std::string> calls;
        for (const auto& line : run.lines) {
            if (line.rfind("timer ", 0) != 0 && line.rfind("position ", 0) != 0 &&
                line.rfind("end ", 0) != 0) {
                calls.push_back(line);
            }
        }
        return calls;
    }
    static std::uint64_t Value(const HostRun& run, const std::string& prefix) {
        for (const auto& line : run.lines) {
            if (line.rfind(prefix, 0) == 0) {
                return std::strtoull(line.c_str() + prefix.size(), nullptr, 10);
            }
        }
        ADD_FAILURE() << "no line " << prefix;
        return 0;
    }
    // The log's "Dropped" lines, with the lines of the exports around them and the outputs'
    // new bases (an output thread that woke more than eight frames after its frame's time
    // says when it woke).
    std::vector<std::string> DroppedLines() {
        std::vector<std::string> found;
        for (const auto& line : apitest::LogMessages(logs_.path())) {
            if (line.find("Dropped") != std::string::npos ||
                line.rfind("Tarnel_Vx7kcast_", 0) == 0 ||
                line.find("correct cardtimestamp") != std::string::npos) {
                found.push_back(line);
            }
        }
        for (const auto& line : found) {
            if (line.find("Dropped") != std::string::npos) {
                return found;
            }
        }
        return {};
    }

    cardsimtest::TempDir registry_;
    dstest::TestMedia media_;
    std::string fileA_;
    std::string fileB_;
};

class MediaEndToEndNoCard : public MediaEndToEnd {
protected:
    MediaEndToEndNoCard() : MediaEndToEnd("cards = 0") {}
};

// The first frame start on the card's grid at or after `t`, the grid taken
// from a played picture's time.
std::uint64_t GridAtOrAfter(std::uint64_t t, std::uint64_t gridPoint) {
    if (t <= gridPoint) {
        return gridPoint - (gridPoint - t) / kFrameNs * kFrameNs;
    }
    return gridPoint + (t - gridPoint + kFrameNs - 1) / kFrameNs * kFrameNs;
}

// The card time of the first loud sample from `from` on, within the next
// half second (the bursts are a second apart).
bool BurstOnset(const std::vector<cardsim::PlayedAudio>& blocks, std::uint64_t from,
                std::uint64_t* onset) {
    for (const auto& b : blocks) {
        for (std::size_t i = 0; i < b.samples.size(); ++i) {
            const std::uint64_t t = b.timeNs + i * 1'000'000'000ULL / 48000;
            if (t < from) {
                continue;
            }
            if (t > from + 500'000'000) {
                return false;
            }
            const auto left = static_cast<std::int16_t>(b.samples[i] & 0xFFFF);
            if (std::abs(left) > 1000) {
                *onset = t;
                return true;
            }
        }
    }
    return false;
}

// The pictures of a file (frame numbers 0 to `last`) that never went on air, and those that went
// out off their time, as "missing 20-25, 27; off their time 26, 28-52 (+40 ms)": runs of
// pictures, each run of the late ones with how late; empty when every one went out once at its
// time.
std::string Gaps(const std::vector<Shown>& shown, int last) {
    std::map<int, std::uint64_t> firstShown;
    for (const auto& p : shown) {
        firstShown.emplace(p.label & 1023, p.timeNs);
    }
    // Each picture's state: 0 on time, 1 missing, 2 off its time by offset[k].
    std::vector<int> state(static_cast<std::size_t>(last) + 1, 0);
    std::vector<double> offset(state.size(), 0);
    for (int k = 0; k <= last; ++k) {
        auto at = firstShown.find(k);
        const std::uint64_t due = shown.front().timeNs + static_cast<std::uint64_t>(k) * kFrameNs;
        if (at == firstShown.end()) {
            state[k] = 1;
        } else if (at->second != due) {
            state[k] = 2;
            offset[k] = (static_cast<double>(at->second) - static_cast<double>(due)) / 1e6;
        }
    }
    std::ostringstream missing;
    std::ostringstream late;
    for (int k = 0; k <= last; ++k) {
        if (state[k] == 0) {
            continue;
        }
        int to = k;
        while (to < last && state[to + 1] == state[k] && offset[to + 1] == offset[k]) {
            ++to;
        }
        std::ostringstream& out = state[k] == 1 ? missing : late;
        out << (out.tellp() > 0 ? ", " : "") << k;
        if (to > k) {
            out << "-" << to;
        }
        if (state[k] == 2) {
            out << " (" << (offset[k] > 0 ? "+" : "") << offset[k] << " ms)";
        }
        k = to;
    }
    std::string out;
    if (missing.tellp() > 0) {
        out += "missing " + missing.str();
    }
    if (late.tellp() > 0) {
        out += (out.empty() ? "" : "; ") + std::string("off their time ") + late.str();
    }
    return out;
}

// The card's output around a file's gaps, a line a frame: the card time from the file's first
// picture, the picture (file:frame, or "-" for one without the cells) and the frame time the
// host gave it, from a few frames before the first picture that is missing or off its time.
std::string Timeline(const std::vector<Shown>& shown, const std::vector<Shown>& all) {
    const std::uint64_t start = shown.front().timeNs;
    std::uint64_t from = shown.back().timeNs;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if ((shown[i].label & 1023) != static_cast<int>(i) ||
            shown[i].timeNs != start + i * kFrameNs) {
            from = i >= 3 ? shown[i - 3].timeNs : start;
            break;
        }
    }
    std::ostringstream out;
    int lines = 0;
    for (const auto& p : all) {
        if (p.timeNs < from || lines == 24) {
            continue;
        }
        ++lines;
        out << "  " << (static_cast<double>(p.timeNs) - static_cast<double>(start)) / 1e6
            << " ms: ";
        if (p.label < 0) {
            out << "-";
        } else {
            out << (p.label >> 10) << ":" << (p.label & 1023);
        }
        out << ", frame time "
            << (static_cast<double>(p.frameTimeNs) - static_cast<double>(start)) / 1e6 << " ms\n";
    }
    return out.str();
}

} // namespace

// The host program on the simulated card: both files play whole and on time with their sound,
// each switch where it asked.
TEST_F(MediaEndToEnd, TwoFilesGoOnAirOnTimeWithTheirSound) {
#if defined(__SANITIZE_THREAD__)
    // As below: the host's clock is not kept under the thread checker.
    GTEST_SKIP() << "end to end on the host's clock runs in the dev build";
#endif
    auto sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    cardsim::FpgaControl fpga(*sim);
    const HostRun run = RunHost("1", &fpga);
    ASSERT_EQ(run.exitCode, 0);
    for (const auto& call : Calls(run)) {
        EXPECT_TRUE(call.ends_with(" 1")) << call;
    }
    EXPECT_EQ(DroppedLines(), std::vector<std::string>{});

    // The pictures of each file in the order they played.
    std::map<int, std::vector<Shown>> byFile;
    std::vector<Shown> labelled;
    for (const auto& p : run.pictures) {
        if (p.label >= 0) {
            labelled.push_back(p);
        }
    }
    ASSERT_FALSE(labelled.empty()) << "no picture of either file played";

    // Every picture once at its time; only a file's last picture may hold.
    for (int file = 1; file <= 2; ++file) {
        std::vector<Shown> shown;
        for (const auto& p : labelled) {
            if (p.label >> 10 == file) {
                shown.push_back(p);
            }
        }
        ASSERT_FALSE(shown.empty()) << "file " << file;
        EXPECT_EQ(shown.front().label & 1023, 0) << "file " << file << " starts with picture 0";
        const int last = shown.back().label & 1023;
        const std::string gaps = Gaps(shown, last);
        EXPECT_EQ(gaps, "") << "file " << file << ", the pictures the card put out:\n"
                            << Timeline(shown, run.pictures);
        if (file == 2) {
            EXPECT_EQ(last, 74) << "all of B";
        }
        std::size_t i = 0;
        for (int k = 0; k <= last; ++k, ++i) {
            ASSERT_LT(i, shown.size()) << "file " << file << " picture " << k;
            EXPECT_EQ(shown[i].label & 1023, k) << "file " << file << " picture " << k;
            EXPECT_EQ(shown[i].timeNs, shown.front().timeNs + k * kFrameNs)
                << "file " << file << " picture " << k;
        }
        for (; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].label & 1023, last) << "only the last picture holds";
        }
        byFile[file] = shown;
    }

    // Each switch lands eight frames after the first output frame at or after its card time
    // (the reading before the call plus a field, and the few milliseconds the call takes to
    // read it). The readings count the card's clock as the frame times the output gives the
    // pictures do, so the grid is that of the frame times; when the card puts a picture out
    // follows from its frame time by the card's own frame phase.
    const std::uint64_t frameGrid = labelled.front().frameTimeNs;
    for (int n = 1; n <= 2; ++n) {
        const std::uint64_t reading = Value(run, "timer " + std::to_string(n) + " ") * 100;
        const std::uint64_t early = GridAtOrAfter(reading + kFieldNs + kLatencyNs, frameGrid);
        const std::uint64_t late =
            GridAtOrAfter(reading + kFieldNs + kCallNs + kLatencyNs, frameGrid);
        const std::uint64_t first = byFile[n].front().frameTimeNs;
        EXPECT_TRUE(first == early + kLatencyNs || first == late + kLatencyNs)
            << "switch " << n << ": first picture's frame time " << first << " ("
            << (static_cast<double>(first) - static_cast<double>(early + kLatencyNs)) / 1e6
            << " ms after the frame asked for), reading " << reading << ", asked for "
            << early + kLatencyNs;
    }
    // A's last picture holds until B's first.
    const std::uint64_t bFirst = byFile[2].front().timeNs;
    for (const auto& p : run.pictures) {
        if (p.timeNs > byFile[1].back().timeNs && p.timeNs < bFirst) {
            EXPECT_EQ(p.label, byFile[1].back().label) << "at " << p.timeNs;
        }
    }

    // The sound of every burst starts with its picture.
    for (const auto& [file, shown] : byFile) {
        for (const auto& p : shown) {
            const int frame = p.label & 1023;
            if (frame % 25 != 0 || (&p != &shown.front() && (p.label == (&p - 1)->label))) {
                continue;
            }
            std::uint64_t onset = 0;
            ASSERT_TRUE(BurstOnset(run.blocks, p.timeNs - 15'000'000, &onset))
                << "file " << file << " frame " << frame;
            EXPECT_GE(static_cast<std::int64_t>(onset - p.timeNs), -15'000'000)
                << "file " << file << " frame " << frame;
            EXPECT_LE(static_cast<std::int64_t>(onset - p.timeNs), 45'000'000)
                << "file " << file << " frame " << frame;
        }
    }
}

// Without a card the renderers pace the pictures on the graph clock.
TEST_F(MediaEndToEndNoCard, TheSameProgramRunsWithoutACard) {
#if defined(__SANITIZE_THREAD__)
    // The host program's decoder runs on FFmpeg's own threads, which the thread checker does
    // not see: it reports their hand-over as races. The host's clock is not kept under it
    // either.
    GTEST_SKIP() << "end to end on the host's clock runs in the dev build";
#endif
    const HostRun run = RunHost("0x8001", nullptr);
    ASSERT_EQ(run.exitCode, 0);
    for (const auto& call : Calls(run)) {
        EXPECT_TRUE(call.ends_with(" 1")) << call;
    }
    EXPECT_EQ(DroppedLines(), std::vector<std::string>{});

    // While B plays its position follows the host's clock within two frames:
    // each reading against the first one inside B, give or take the time the
    // reading took.
    const std::uint64_t switchB = Value(run, "timer 2 ");
    bool first = true;
    double firstFrames = 0;
    double firstMid = 0;
    double firstSpread = 0;
    int samples = 0;
    for (const auto& line : run.lines) {
        if (line.rfind("position ", 0) != 0) {
            continue;
        }
        unsigned position = 0;
        unsigned long long before = 0;
        unsigned long long after = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "position %u %llu %llu", &position, &before, &after),
                  3);
        const double frames = ((position >> 24) * 3600.0 + ((position >> 16) & 0xFF) * 60.0 +
                               ((position >> 8) & 0xFF)) *
                                  25.0 +
                              (position & 0xFF);
        // Times in frames (100-ns units / 400000).
        const double mid = (static_cast<double>(before) + static_cast<double>(after)) / 2 / 400000;
        const double spread =
            (static_cast<double>(after) - static_cast<double>(before)) / 2 / 400000;
        const double sinceSwitch = mid - static_cast<double>(switchB) / 400000;
        if (sinceSwitch < 15 || sinceSwitch > 70) {
            continue; // B's start (render latency) and its end
        }
        if (first) {
            first = false;
            firstFrames = frames;
            firstMid = mid;
            firstSpread = spread;
            continue;
        }
        ++samples;
        EXPECT_LE(std::fabs((frames - firstFrames) - (mid - firstMid)), 2 + spread + firstSpread)
            << line;
    }
    EXPECT_GE(samples, 2) << "B's position was read while it played";
    // The end no sooner than B's three seconds after its switch, and within a second after.
    const std::uint64_t end = Value(run, "end ");
    EXPECT_GE(end - switchB, 30'000'000u);
    EXPECT_LE(end - switchB, 40'000'000u);
}
