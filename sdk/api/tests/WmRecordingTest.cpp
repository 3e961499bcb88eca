// A host program records about two seconds of the simulated card's output (with a file on air)
// or input into a Windows Media file through the exported recorder functions, on a 625-line
// and on a 525-line card, and a 525-line output into an MPEG-2 program stream; ffprobe reads the
// file back. The test moves the card's clock a frame at a time and waits for the output to keep
// up with it; the host follows the card's clock.
#include "ApiTestSupport.h"

#include "MediaProbe.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Probe {
    std::string format;
    double duration = 0;
    std::map<std::string, dstest::ProbeFields> streams; // by codec type
    std::vector<std::string> videoTimes;                // packet times in order
};

Probe ProbeFile(const std::string& path) {
    dstest::MediaProbe media = dstest::ProbeMedia(path);
    Probe probe;
    probe.format = media.format["format_name"];
    probe.duration = std::atof(media.format["duration"].c_str());
    for (dstest::ProbeFields& stream : media.streams) {
        probe.streams[stream["codec_type"]] = stream;
    }
    probe.videoTimes = dstest::ProbeVideoEach(path, "packet=pts");
    return probe;
}

struct Recording {
    int source;           // 1 input, 2 output
    const char* standard; // "pal" or "ntsc"
    bool withFile;        // a file on air while recording
};

void PrintTo(const Recording& r, std::ostream* out) {
    *out << "source " << r.source << ", " << r.standard << (r.withFile ? ", a file on air" : "");
}

std::string Name(const ::testing::TestParamInfo<Recording>& info) {
    return std::string(info.param.source == 1 ? "Input" : "Output") +
           (info.param.withFile ? "OfAFile" : "") + "On" +
           (std::string(info.param.standard) == "pal" ? "625" : "525") + "Lines";
}

// The host program, one command and its answer at a time.
class Host {
public:
    Host() : child_(API_WM_RECORDER_HOST_C, {}) {}
    ~Host() {
        child_.Send("quit");
        child_.Wait(60000);
    }
    // A failure guard: a host that opens a card (the settings' EEPROM, the FPGA's reload) or
    // builds a graph under a sanitizer on a loaded machine takes minutes.
    std::string Do(const std::string& command, int timeoutMs = 180000) {
        if (!child_.Send(command)) {
            return "<not sent>";
        }
        return child_.ReadLine(timeoutMs);
    }
    // The answer's result and, for start and stop, the card time just before the call (and
    // for stop just after it).
    static int Result(const std::string& answer, std::uint64_t* before = nullptr,
                      std::uint64_t* after = nullptr) {
        std::istringstream in(answer);
        std::string call;
        int result = -1;
        unsigned long long t = 0;
        in >> call >> result;
        if (before != nullptr && (in >> t)) {
            *before = t;
        }
        if (after != nullptr && (in >> t)) {
            *after = t;
        }
        return result;
    }

private:
    cardsimtest::Child child_;
};

class WmRecordingHost : public apitest::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        ::setenv("VX7000CAST_REGISTRY_DIR", registry_.path().c_str(), 1);
        // The per-user state folder the profile files go to.
        ::setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
        // The plug-in modules of this build lie in folders of their own: one folder of links.
        for (const std::string module : {AUDIO_RENDERER_MODULE, PUSH_SOURCE_MODULE}) {
            const std::string name = module.substr(module.rfind('/'));
            ASSERT_EQ(::symlink(module.c_str(), (modules_.path() + name).c_str()), 0);
        }
        cardsimtest::Child install(API_INSTALL, {"--modules", modules_.path()});
        while (install.ReadLine(30000) != "<eof>") {
        }
        ASSERT_EQ(install.Wait(), 0);
    }
    void TearDown() override {
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("VX7000CAST_REGISTRY_DIR");
        ApiTest::TearDown();
    }

    // A 720 x 576 MPEG-2 program stream of six seconds with a tone, made once per build.
    std::string MakeFile() {
        return media_.Shared(
            "onair.mpg",
            {"-f",   "lavfi", "-i",   "testsrc=size=720x576:rate=25:duration=6",
             "-f",   "lavfi", "-i",   "sine=frequency=1000:sample_rate=48000:duration=6",
             "-ac",  "2",     "-c:v", "mpeg2video",
             "-q:v", "3",     "-c:a", "mp2",
             "-b:a", "192k",  "-f",   "vob"});
    }

    std::string ProfilePath() const { return state_.path() + "/vx7000cast/Card_0.prx"; }

    // What the engine logged while recording that shows it did not keep up with the card's
    // clock (an output thread that re-based, a captured picture not taken up, a full recorder):
    // the material of those frames was never handed over. Empty when it kept up.
    std::string MissedWhileRecording() {
        bool recording = false;
        for (const std::string& line : apitest::LogMessages(logs_.path())) {
            if (line.rfind("Tarnel_Vx7kcast_RecorderStart", 0) == 0) {
                recording = true;
            } else if (line.rfind("Tarnel_Vx7kcast_RecorderStop", 0) == 0) {
                recording = false;
            } else if (recording && (line.find("correct cardtimestamp") != std::string::npos ||
                                     line.find("frametime > cardtimes") != std::string::npos ||
                                     line.find("no VideoFreeBuffer") != std::string::npos ||
                                     line.find("no AudioFreeBuffer") != std::string::npos)) {
                return line;
            }
        }
        return {};
    }

    cardsimtest::TempDir registry_;
    cardsimtest::TempDir modules_;
    cardsimtest::TempDir state_;
    dstest::TestMedia media_;
};

class WmRecording : public WmRecordingHost, public ::testing::WithParamInterface<Recording> {
protected:
    // The pictures the video push source took from the SDK (each read writes a call-log line).
    int PicturesTaken() {
        int taken = 0;
        for (const std::string& line : apitest::LogMessages(logs_.path())) {
            taken += line == "Tarnel_Vx7kcast_RecorderGetOneVideoFrame uiCardNumber=0  result=1";
        }
        return taken;
    }
};

// The saved profile's text: UTF-16LE without a byte-order mark, read as ASCII.
bool ReadProfile(const std::string& path, std::string* text) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    std::string bytes;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes.append(buffer, n);
    }
    std::fclose(f);
    text->clear();
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        if (bytes[i + 1] != 0) {
            return false; // the profile's text is ASCII
        }
        text->push_back(bytes[i]);
    }
    return bytes.size() % 2 == 0;
}

// The value the profile's video stream gives "_VBRENABLED" (its bytes in hex).
std::string VbrValue(const std::string& profile) {
    const std::size_t at = profile.find("name=\"_VBRENABLED\"");
    if (at == std::string::npos) {
        return "<none>";
    }
    const std::size_t value = profile.find("value=\"", at);
    if (value == std::string::npos) {
        return "<none>";
    }
    return profile.substr(value + 7, profile.find('"', value + 7) - value - 7);
}

} // namespace

TEST_P(WmRecording, TwoSecondsRecordIntoAWindowsMediaFile) {
    const Recording r = GetParam();
#if defined(__SANITIZE_THREAD__)
    if (r.withFile) {
        // The file's decoder runs on FFmpeg's own threads, which the thread checker does not
        // see: it reports their hand-over as races.
        GTEST_SKIP() << "a file on air is recorded in the dev build";
    }
#endif
    const bool ntsc = std::string(r.standard) == "ntsc";
    const std::string path = media_.Path("take.wmv");
    const std::string source = std::to_string(r.source);
    std::string file;
    if (r.withFile) {
        file = MakeFile();
        ASSERT_FALSE(file.empty()) << media_.lastError();
    }
    std::uint64_t start = 0;
    std::uint64_t stop = 0;
    std::uint64_t stopped = 0;
    std::string lengthLine;
    std::unique_ptr<cardsim::Card> sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    apitest::CardClock clock(*sim, ntsc ? apitest::CardClock::kNtscFrameNs
                                        : apitest::CardClock::kPalFrameNs);
    {
        Host host;
        ASSERT_EQ(host.Do("open 1"), "OpenCard 1");
        if (ntsc) {
            ASSERT_EQ(host.Do("ntsc"), "ntsc 1 1 1");
        }
        if (r.withFile) {
            ASSERT_EQ(host.Do("play " + file), "play 1 1 1 1");
        }
        // The card's clock is the test's from here on, a frame at a time, the output keeping up
        // with it. The output thread settles on the card clock after the open (its first passes
        // re-base, and captured pictures are not taken up until then).
        ASSERT_TRUE(clock.Hold()) << "the output writes ahead of the card: " << clock.Failure();
        ASSERT_TRUE(clock.Run(1000)) << clock.Failure();
        ASSERT_EQ(host.Do("config 0"), "RecorderConfig 1");
        ASSERT_EQ(host.Do("recorder " + path + " " + source), "RecorderOpen 1");
        ASSERT_EQ(Host::Result(host.Do("start " + source), &start), 1);
        ASSERT_TRUE(clock.Run(2000))
            << "the output kept up with the card's clock: " << clock.Failure();
        ASSERT_EQ(Host::Result(host.Do("stop " + source), &stop, &stopped), 1);
        lengthLine = host.Do("length");
        sim->SetManualClock(false);
        ASSERT_EQ(host.Do("close"), "CloseCard 1");
    }
    ASSERT_GT(stop, start);
    const double recorded = static_cast<double>(stop - start) / 1e7;

    Probe probe = ProbeFile(path);
    EXPECT_EQ(probe.format, "asf");
    ASSERT_EQ(probe.streams.size(), 2u);
    auto video = probe.streams["video"];
    auto audio = probe.streams["audio"];
    EXPECT_EQ(video["codec_name"], "wmv2");
    EXPECT_EQ(video["width"], "360");
    EXPECT_EQ(video["height"], "288");
    EXPECT_EQ(audio["codec_name"], "wmav2");
    EXPECT_EQ(audio["sample_rate"], "48000");
    EXPECT_EQ(audio["channels"], "2");

    // A picture a frame period of the card time between the start and the stop, no picture
    // time twice; the file lasts about as long.
    const double rate = ntsc ? 30000.0 / 1001.0 : 25.0;
    const int pictures = std::atoi(video["nb_read_frames"].c_str());
    ASSERT_EQ(probe.videoTimes.size(), static_cast<std::size_t>(pictures));
    const std::set<std::string> distinct(probe.videoTimes.begin(), probe.videoTimes.end());
    EXPECT_EQ(distinct.size(), probe.videoTimes.size()) << "a picture time came twice";
    // Every picture the video push source took from the SDK is in the file (each read writes a
    // call-log line). Nothing is handed over after the stop returned; an output thread that was
    // behind at the start (by less than the eight frames at which it re-bases) catches up within
    // the recording, a picture for each frame it owed.
    EXPECT_EQ(pictures, PicturesTaken());
    EXPECT_LE(pictures, static_cast<double>(stopped - start) / 1e7 * rate + 9);
    ASSERT_GT(pictures, 1);
    EXPECT_EQ(video["r_frame_rate"], ntsc ? "30000/1001" : "25/1");
    // The clock moves only once the output has caught up with it: a picture a frame period of
    // the recording, and the file lasts as long. An engine that fell behind all the same (its
    // log says so), or a reader that took fewer, fails with what it shows.
    EXPECT_GE(pictures, recorded * rate / 2) << recorded << " s recorded";
    EXPECT_EQ(MissedWhileRecording(), "") << "the engine fell behind the card's clock";
    EXPECT_NEAR(pictures, recorded * rate, 0.2 * rate)
        << "pictures the push source took in " << recorded << " s recorded, " << lengthLine;
    const double span =
        (std::atof(probe.videoTimes.back().c_str()) - std::atof(probe.videoTimes.front().c_str())) /
            1000.0 +
        1.0 / rate;
    EXPECT_NEAR(span, recorded, 0.2);
    EXPECT_NEAR(probe.duration, recorded, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Sources, WmRecording,
                         ::testing::Values(Recording{2, "pal", true}, Recording{2, "pal", false},
                                           Recording{1, "pal", false}, Recording{2, "ntsc", true},
                                           Recording{1, "ntsc", false}),
                         Name);

// A 525-line card's output recorded for two seconds into an MPEG-2 program stream: the picture
// of the 525-line standard at its frame rate, interlaced bottom field first, 4:3, a group of
// pictures every 18, MPEG-1 layer II stereo at 48 kHz, and a picture for each frame period of
// the card time recorded.
TEST_F(WmRecordingHost, TwoSecondsOfA525LineOutputIntoAProgramStream) {
    const std::string path = media_.Path("ntsc.mpg");
    std::uint64_t start = 0;
    std::uint64_t stop = 0;
    std::uint64_t stopped = 0;
    std::unique_ptr<cardsim::Card> sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    apitest::CardClock clock(*sim, apitest::CardClock::kNtscFrameNs);
    {
        Host host;
        ASSERT_EQ(host.Do("open 1"), "OpenCard 1");
        ASSERT_EQ(host.Do("ntsc"), "ntsc 1 1 1");
        // The card's clock is the test's, a frame at a time, the output keeping up with it. The
        // output thread settles on the card clock after the open.
        ASSERT_TRUE(clock.Hold()) << "the output writes ahead of the card: " << clock.Failure();
        ASSERT_TRUE(clock.Run(1000)) << clock.Failure();
        ASSERT_EQ(host.Do("mpeg"), "RecorderConfig 1");
        ASSERT_EQ(host.Do("recorder " + path + " 2"), "RecorderOpen 1");
        ASSERT_EQ(Host::Result(host.Do("start 2"), &start), 1);
        ASSERT_TRUE(clock.Run(2000))
            << "the output kept up with the card's clock: " << clock.Failure();
        ASSERT_EQ(Host::Result(host.Do("stop 2"), &stop, &stopped), 1);
        sim->SetManualClock(false);
        ASSERT_EQ(host.Do("close"), "CloseCard 1");
    }
    ASSERT_GT(stop, start);

    Probe probe = ProbeFile(path);
    EXPECT_EQ(probe.format, "mpeg");
    auto video = probe.streams["video"];
    auto audio = probe.streams["audio"];
    EXPECT_EQ(video["codec_name"], "mpeg2video");
    EXPECT_EQ(video["width"], "720");
    EXPECT_EQ(video["height"], "480");
    EXPECT_EQ(video["r_frame_rate"], "30000/1001");
    EXPECT_EQ(video["field_order"], "bb");
    EXPECT_EQ(video["sample_aspect_ratio"], "8:9");
    EXPECT_EQ(video["display_aspect_ratio"], "4:3");
    EXPECT_EQ(audio["codec_name"], "mp2");
    EXPECT_EQ(audio["sample_rate"], "48000");
    EXPECT_EQ(audio["channels"], "2");
    const std::vector<std::string> types = dstest::ProbeVideoEach(path, "frame=pict_type");
    const int pictures = std::atoi(video["nb_read_frames"].c_str());
    ASSERT_EQ(types.size(), static_cast<std::size_t>(pictures));
    ASSERT_GT(pictures, 1);
    // Groups of 18 pictures: the first picture and every 18th after an I picture are I pictures
    // (the encoder may start a group early at a cut in the picture, never late).
    std::string order;
    std::size_t longest = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < types.size(); ++i) {
        order += types[i].substr(0, 1);
        if (types[i][0] == 'I') {
            longest = std::max(longest, i - last);
            last = i;
        }
    }
    EXPECT_EQ(order[0], 'I') << order;
    EXPECT_LE(std::max(longest, order.size() - last), 18u) << order;
    if (order.size() > 36) {
        EXPECT_EQ(longest, 18u) << order;
    }
    // Nothing is handed over after the stop returned; an output thread behind at the start
    // catches up within the recording (fewer than the eight frames at which it re-bases).
    const double rate = 30000.0 / 1001.0;
    EXPECT_LE(pictures, static_cast<double>(stopped - start) / 1e7 * rate + 9);
    // The clock moves only once the pictures have caught up with it (an output thread may fall
    // up to eight frames behind before it re-bases): a picture for each frame period of the card
    // time between the start and the stop. An engine that fell behind all the same (its log says
    // so) fails with what it logged.
    const double recorded = static_cast<double>(stop - start) / 1e7;
    EXPECT_EQ(MissedWhileRecording(), "") << "the engine fell behind the card's clock";
    EXPECT_GE(pictures, std::floor(recorded * rate) - 8) << recorded << " s recorded";
}

// One card open, three builds of its recorder graph: a link at the profile's name is not
// followed and fails nothing; each build's profile has the variable bit rate its quality asks
// for; an open stopped without a start leaves the channel free for the next recording.
TEST_F(WmRecordingHost, EachBuildSavesItsOwnProfileAndAStopWithoutStartFreesTheChannel) {
    const std::string folder = state_.path() + "/vx7000cast";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string target = state_.path() + "/elsewhere";
    {
        FILE* f = std::fopen(target.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("keep", f);
        std::fclose(f);
    }
    ASSERT_EQ(::symlink(target.c_str(), ProfilePath().c_str()), 0);

    Host host;
    ASSERT_EQ(host.Do("open 1"), "OpenCard 1");
    ASSERT_EQ(host.Do("config 50"), "RecorderConfig 1");
    ASSERT_EQ(host.Do("recorder " + media_.Path("a.wmv") + " 2"), "RecorderOpen 1")
        << "a profile that cannot be saved fails no build";
    std::string text;
    {
        FILE* f = std::fopen(target.c_str(), "r");
        ASSERT_NE(f, nullptr);
        char buffer[16] = {};
        EXPECT_EQ(std::fread(buffer, 1, sizeof buffer - 1, f), 4u);
        EXPECT_STREQ(buffer, "keep") << "the link was followed";
        std::fclose(f);
    }
    ASSERT_EQ(Host::Result(host.Do("stop 2")), 1) << "the opened graph is released";
    ASSERT_EQ(::unlink(ProfilePath().c_str()), 0);

    // Quality 50: variable bit rate.
    ASSERT_EQ(host.Do("config 50"), "RecorderConfig 1");
    ASSERT_EQ(host.Do("recorder " + media_.Path("b.wmv") + " 2"), "RecorderOpen 1")
        << "a stop without a start leaves the channel usable";
    ASSERT_TRUE(ReadProfile(ProfilePath(), &text));
    EXPECT_EQ(text.rfind("<profile", 0), 0u) << "no byte-order mark";
    EXPECT_NE(text.find("name=\"tarnelProfile_0\""), std::string::npos);
    EXPECT_EQ(VbrValue(text), "01000000");
    struct stat st {};
    ASSERT_EQ(::stat(ProfilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(Host::Result(host.Do("stop 2")), 1);

    // Quality 0 in the same graph: constant bit rate again; and this one records.
    ASSERT_EQ(host.Do("config 0"), "RecorderConfig 1");
    const std::string path = media_.Path("c.wmv");
    ASSERT_EQ(host.Do("recorder " + path + " 2"), "RecorderOpen 1");
    ASSERT_TRUE(ReadProfile(ProfilePath(), &text));
    EXPECT_EQ(VbrValue(text), "00000000");
    // A second of the card's clock, which is the test's, a frame at a time, the output keeping
    // up with it.
    std::unique_ptr<cardsim::Card> sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    apitest::CardClock clock(*sim);
    ASSERT_TRUE(clock.Hold()) << "the output writes ahead of the card: " << clock.Failure();
    ASSERT_EQ(Host::Result(host.Do("start 2")), 1);
    ASSERT_TRUE(clock.Run(1000)) << "the output kept up with the card's clock: " << clock.Failure();
    ASSERT_EQ(Host::Result(host.Do("stop 2")), 1);
    sim->SetManualClock(false);
    ASSERT_EQ(host.Do("close"), "CloseCard 1");

    Probe probe = ProbeFile(path);
    EXPECT_EQ(probe.format, "asf");
    EXPECT_EQ(probe.streams["video"]["codec_name"], "wmv2");
    EXPECT_GT(std::atoi(probe.streams["video"]["nb_read_frames"].c_str()), 15);
}
