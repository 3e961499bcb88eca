// The program-stream encoder on the real encoding libraries: settings, the
// cutting of recorded audio into encoder frames, the NTSC line shift, the
// library load, and recordings read back with ffprobe.
#include "media/FFmpegEncoderPro.h"

#include "MediaProbe.h"

#include "engine/Vx7000castMainFunc.h"
#include "hardware/base/LogFile.h"

#include "os/memory.h"
#include "os/sync.h"
#include "os/ui.h"
#include "os_testing/os_testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kPictureBytes = 720 * 576 * 2;
constexpr int kBlockBytes = 7680;
constexpr int kBuffers = 64;

// One recorder queue pair with its buffers, as the engine builds it.
struct QueuePair {
    explicit QueuePair(std::uint32_t bytes) : filled(10000), free(10000) {
        filled.SetSize(kBuffers);
        free.SetSize(kBuffers);
        for (int i = 0; i < kBuffers; ++i) {
            MediaFrame frame{};
            frame.pBuffer = static_cast<std::uint8_t*>(
                os::VirtualAlloc(nullptr, bytes, os::MEM_COMMIT, os::PAGE_READWRITE));
            frame.nSize = static_cast<std::int32_t>(bytes);
            buffers.push_back(frame.pBuffer);
            free.Push(frame);
        }
        // Set once every buffer is back in the free queue.
        free.m_nThreshold = kBuffers;
        // Reset after the initial fill, so that a wait on the event reflects buffers the encoder
        // returns rather than the 64 pushed here.
        os::ResetEvent(free.m_hThreshold);
    }
    // Frees through the kept pointers, whichever queue each buffer sits in when the fixture ends.
    ~QueuePair() {
        for (std::uint8_t* p : buffers) {
            os::VirtualFree(p, 0, os::MEM_RELEASE);
        }
    }
    // Moves a free buffer, filled by `fill`, to the filled queue.
    template <typename Fill> void Hand(std::int64_t time, Fill fill) {
        MediaFrame frame{};
        ASSERT_EQ(free.Peek(&frame, 0), 1);
        free.Pop();
        // The buffer is filled before it is pushed, so the encoder never sees a half-written
        // buffer in the filled queue.
        fill(frame.pBuffer);
        frame.rtTimeStamp = time;
        ASSERT_EQ(filled.Push(frame), 1);
    }
    // True when the threshold event is signalled within `ms`, which means all 64 buffers are back
    // in the free queue.
    bool AllBackWithin(os::DWORD ms) {
        return os::WaitForSingleObject(free.m_hThreshold, ms) == os::WAIT_OBJECT_0;
    }
    CHcQueue<MediaFrame> filled, free;
    std::vector<std::uint8_t*> buffers;
};

// A packed 4:2:2 picture that moves a little from picture to picture.
void DrawPicture(std::uint8_t* p, int n, int height = 576) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 720; x += 2) {
            // Two bytes per pixel; for x = 2, y = 1 the offset is (720 + 2) * 2 = 1444.
            std::uint8_t* q = p + (y * 720 + x) * 2;
            q[0] = static_cast<std::uint8_t>(16 + (x + y + 4 * n) % 200);
            q[1] = static_cast<std::uint8_t>(128 + (y % 64) - 32);
            q[2] = static_cast<std::uint8_t>(16 + (x + 1 + y + 4 * n) % 200);
            q[3] = static_cast<std::uint8_t>(128 + (x % 64) - 32);
        }
    }
}

// A 1 kHz tone, stereo, 16-bit, continued from block to block.
void DrawBlock(std::uint8_t* p, int block) {
    auto* s = reinterpret_cast<std::int16_t*>(p);
    // 1920 stereo pairs per block. The square wave has a 48-sample period of 24 at +4000 and 24 at
    // -4000, and both channels carry the same value. Because t runs on, block 1 starts at t =
    // 1920, which is exactly 40 periods, so there is no phase jump between blocks.
    for (int i = 0; i < 1920; ++i) {
        const int t = block * 1920 + i;
        const auto v = static_cast<std::int16_t>(((t % 48) < 24 ? 1 : -1) * 4000);
        s[2 * i] = v;
        s[2 * i + 1] = v;
    }
}

// ffprobe's reading of a file: the format's fields, then each stream's, and the picture types.
struct Probe {
    dstest::ProbeFields format, video, audio;
    std::vector<char> pictureTypes; // in display order
};

// Takes the format fields and the video and audio streams' fields from one probe. It then keeps
// the first character of each frame's pict_type, such as 'I' or 'P', in the order ffprobe reports
// them.
Probe ProbeFile(const std::string& path) {
    const dstest::MediaProbe media = dstest::ProbeMedia(path);
    Probe probe{media.format, media.Stream("video"), media.Stream("audio"), {}};
    for (const std::string& type : dstest::ProbeVideoEach(path, "frame=pict_type")) {
        probe.pictureTypes.push_back(type[0]);
    }
    return probe;
}

// Reads every file in the log folder and keeps each line's text after its first " : ", so the
// prefix is dropped. A line without that separator is kept whole. The order across files follows
// the directory iteration.
std::vector<std::string> LogMessages(const std::string& folder) {
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t at = line.find(" : ");
            lines.push_back(at == std::string::npos ? line : line.substr(at + 3));
        }
    }
    return lines;
}

// Matches a substring anywhere in any log line of any file in the folder.
bool Logged(const std::string& folder, const std::string& message) {
    for (const std::string& line : LogMessages(folder)) {
        if (line.find(message) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The message boxes shown while the object lives.
class BoxRecorder {
public:
    // Captures only the text of each box; the title and flags are ignored. The previous sink is
    // restored in the destructor, so recorders nest by scope.
    BoxRecorder() {
        previous_ = os::SetMessageBoxSink([this](const std::string&, const std::string& text,
                                                 os::UINT) { texts.push_back(text); });
    }
    ~BoxRecorder() { os::SetMessageBoxSink(previous_); }
    std::vector<std::string> texts;

private:
    os::MessageBoxSink previous_;
};

class Encoder : public ::testing::Test {
protected:
    // Runs before each test, ahead of any encoder that writes to theLogFile.
    void SetUp() override { theLogFile.SetDefaultFileName(); }

    // Loads the libraries under the names the engine uses.
    static int Load(CFFmpegEncoderPro& e) {
        // Returns 1 when all three libraries and their entry points load, as the tests assert.
        return e.LoadFFmpegLibraries("libavformat.so.59", "libavcodec.so.59", "libavutil.so.57");
    }
    // A path inside this test's own temporary directory.
    std::string File(const std::string& name) const { return dir_.path() + "/" + name; }

    // Records `pictures` pictures and `blocks` audio blocks through the queues
    // into `path`, stopping once every buffer is back.
    void Record(CFFmpegEncoderPro& e, const std::string& path, int pictures, int blocks) {
        ASSERT_EQ(Load(e), 1);
        ASSERT_EQ(e.OpenOutputFile(path), 1);
        ASSERT_EQ(e.SetVideoQueues(&video_.filled, &video_.free), 1);
        ASSERT_EQ(e.SetAudioQueues(&audio_.filled, &audio_.free), 1);
        for (int n = 0; n < pictures; ++n) {
            video_.Hand(n * 400000, [n](std::uint8_t* p) { DrawPicture(p, n); });
        }
        for (int n = 0; n < blocks; ++n) {
            audio_.Hand(n * 400000, [n](std::uint8_t* p) { DrawBlock(p, n); });
        }
        ASSERT_EQ(e.StartEncoderThread(), 1);
        EXPECT_TRUE(video_.AllBackWithin(60000));
        EXPECT_TRUE(audio_.AllBackWithin(60000));
        EXPECT_EQ(e.StopEncoderThread(), 1);
        EXPECT_EQ(e.CloseOutputFile(), 1);
    }

    // Members are destroyed in reverse order, so the queues and their buffers go before the
    // temporary directory and the log folder.
    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    ostesting::TempDir dir_{"encoder"};
    QueuePair video_{kPictureBytes};
    // 8192-byte audio buffers, enough for one 7680-byte block.
    QueuePair audio_{8192};
};

} // namespace

// A 1280x720 size is refused and leaves the 720x576 defaults, while 720x480 is accepted. Null
// parameters or queues are refused, and a stop with no thread returns 0. A start is refused
// without an open output even once the queues are set. The open is refused before any libraries
// are loaded, yet the close still returns 1.
TEST_F(Encoder, SettingsAndThreadControlRefuseWhatCannotWork) {
    CFFmpegEncoderPro e(&theLogFile, 1);
    EXPECT_EQ(e.SetEncodePictureSize(1280, 720), 0);
    EXPECT_EQ(e.nEncodeWidth, 720);
    EXPECT_EQ(e.nEncodeHeight, 576);
    EXPECT_EQ(e.SetEncodePictureSize(720, 480), 1);
    EXPECT_EQ(e.nEncodeHeight, 480);
    EXPECT_EQ(e.SetVideoEncodeParameters(nullptr), 0);
    EXPECT_EQ(e.SetVideoQueues(nullptr, &video_.free), 0);
    EXPECT_EQ(e.SetAudioQueues(&audio_.filled, nullptr), 0);
    EXPECT_EQ(e.StopEncoderThread(), 0) << "no thread runs";
    ASSERT_EQ(e.SetVideoQueues(&video_.filled, &video_.free), 1);
    ASSERT_EQ(e.SetAudioQueues(&audio_.filled, &audio_.free), 1);
    EXPECT_EQ(e.StartEncoderThread(), 0) << "no open output";
    EXPECT_EQ(e.OpenOutputFile(File("x.mpg")), 0) << "no libraries";
    EXPECT_EQ(e.CloseOutputFile(), 1);
    // The table's transport-stream operations keep their placeholder results.
    EXPECT_EQ(e.GetTsPacketCount(nullptr), 0);
    EXPECT_EQ(e.ReadTsPackets(nullptr, 0), 0);
    EXPECT_EQ(e.OpenTsBuffer(), 1);
}

// Two blocks give 3840 pairs. Three frames of 1152 take 3456, leaving 384 in the second block. The
// first block is used up during the second frame, at pair 1920, and is returned. Each pair holds
// its index on the left and the negated index on the right, so the check below proves continuity
// across the block boundary.
TEST_F(Encoder, AudioIsCutIntoFramesOf1152PairsAcrossBlocks) {
    CFFmpegEncoderPro e(&theLogFile, 1);
    ASSERT_EQ(e.SetAudioQueues(&audio_.filled, &audio_.free), 1);
    // Pairs numbered through both blocks.
    auto numbered = [](int first) {
        return [first](std::uint8_t* p) {
            auto* s = reinterpret_cast<std::int16_t*>(p);
            for (int i = 0; i < 1920; ++i) {
                s[2 * i] = static_cast<std::int16_t>(first + i);
                s[2 * i + 1] = static_cast<std::int16_t>(-(first + i));
            }
        };
    };
    audio_.Hand(0, numbered(0));
    audio_.Hand(1, numbered(1920));
    std::vector<std::int16_t> all;
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(e.FillAudioFrame(), 1152);
        const auto* s = reinterpret_cast<const std::int16_t*>(e.AudioSamples.data());
        all.insert(all.end(), s, s + 2 * 1152);
    }
    EXPECT_EQ(e.nAudioLeft, 384);
    EXPECT_EQ(audio_.filled.m_nCount, 1) << "the first block went back, the second is in use";
    EXPECT_EQ(audio_.free.m_nCount, kBuffers - 1);
    for (int i = 0; i < 3 * 1152; ++i) {
        ASSERT_EQ(all[2 * i], i);
        ASSERT_EQ(all[2 * i + 1], -i);
    }
    // Stopped: the rest of the second block, then silence.
    e.bStop = 1;
    EXPECT_EQ(e.FillAudioFrame(), 384);
    const auto* s = reinterpret_cast<const std::int16_t*>(e.AudioSamples.data());
    EXPECT_EQ(s[0], 3 * 1152);
    EXPECT_EQ(s[2 * 383], 3 * 1152 + 383);
    for (int i = 384; i < 1152; ++i) {
        ASSERT_EQ(s[2 * i], 0);
        ASSERT_EQ(s[2 * i + 1], 0);
    }
    EXPECT_EQ(e.nAudioLeft, 0);
    EXPECT_EQ(audio_.free.m_nCount, kBuffers);
}

TEST_F(Encoder, An525LinePictureIsReadOneLineLowerUnderAZeroLine) {
    CFFmpegEncoderPro ntsc(&theLogFile, 0);
    ASSERT_NE(ntsc.pNtscWorkBuffer, nullptr);
    ASSERT_EQ(ntsc.SetEncodePictureSize(720, 480), 1);
    std::vector<std::uint8_t> picture(720 * 480 * 2);
    for (int y = 0; y < 480; ++y) {
        std::fill_n(picture.begin() + y * 1440, 1440, static_cast<std::uint8_t>(1 + y % 250));
    }
    const std::uint8_t* read = ntsc.PictureSource(picture.data());
    ASSERT_EQ(read, ntsc.pNtscWorkBuffer);
    for (int x = 0; x < 1440; ++x) {
        ASSERT_EQ(read[x], 0) << "top line";
    }
    for (int y = 1; y < 480; ++y) {
        ASSERT_EQ(read[y * 1440], 1 + (y - 1) % 250);
        ASSERT_EQ(read[y * 1440 + 1439], 1 + (y - 1) % 250);
    }
    // With 1 there is no work buffer, and the input picture is returned unchanged.
    CFFmpegEncoderPro pal(&theLogFile, 1);
    EXPECT_EQ(pal.pNtscWorkBuffer, nullptr);
    EXPECT_EQ(pal.PictureSource(picture.data()), picture.data());
}

TEST_F(Encoder, AMissingLibraryOrEntryPointFailsTheLoad) {
    BoxRecorder boxes;
    CFFmpegEncoderPro e(&theLogFile, 1);
    EXPECT_EQ(e.LoadFFmpegLibraries("libavformat.so.59", "libvx-missing.so.1", "libavutil.so.57"),
              0);
    // The expected box names the missing library under the test executable's own directory.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string dir = exe.substr(0, exe.rfind('/') + 1);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{dir + "libvx-missing.so.1 failed!"});
    EXPECT_EQ(e.hAvFormat, nullptr) << "what the load took goes again";
    EXPECT_EQ(e.hAvCodec, nullptr);
    EXPECT_EQ(e.pTsFillBuffer, nullptr);

    // A library that loads but lacks the entry points.
    EXPECT_EQ(e.LoadFFmpegLibraries("libavutil.so.57", "libavcodec.so.59", "libavutil.so.57"), 0);
    EXPECT_TRUE(Logged(logs_.path(), "ffmpeg entry point av_guess_format missing"));
    EXPECT_EQ(e.hAvFormat, nullptr);
    EXPECT_EQ(boxes.texts.size(), 1u);

    // Loaded once; the rings come with the load.
    ASSERT_EQ(Load(e), 1);
    const os::HMODULE format = e.hAvFormat;
    ASSERT_NE(e.pTsFillBuffer, nullptr);
    // Last 32-bit word of the auxiliary ring: 204 * 188 / 4 - 1 = 9587, the end of 38352 bytes.
    // The test pins it to the value the load leaves there.
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(e.pTsAuxBuffer)[204 * 188 / 4 - 1], 0x1296FFu);
    // Once loaded, a further load returns 1 without touching the names, even bogus ones, and keeps
    // the same handle.
    EXPECT_EQ(e.LoadFFmpegLibraries("libvx-missing.so.1", "x", "y"), 1) << "kept, not reloaded";
    EXPECT_EQ(e.hAvFormat, format);
    // ReleaseEncoder drops the libraries and the rings.
    EXPECT_EQ(e.ReleaseEncoder(), 1);
    EXPECT_EQ(e.hAvFormat, nullptr);
    EXPECT_EQ(e.pTsFillBuffer, nullptr);
}

TEST_F(Encoder, FiftyPalPicturesAndTwoSecondsOfAudioMakeADvdProgramStream) {
    CFFmpegEncoderPro e(&theLogFile, 1);
    stVideoEncodeParameters parameters{8000000, 0, 4.0F, 3.0F, 720, 576, 0};
    ASSERT_EQ(e.SetVideoEncodeParameters(&parameters), 1);
    ASSERT_EQ(e.SetEncodePictureSize(720, 576), 1);
    const std::string path = File("pal.mpg");
    Record(e, path, 50, 50);
    EXPECT_EQ(e.nFrameCount, 50);

    const Probe probe = ProbeFile(path);
    EXPECT_EQ(probe.format.at("format_name"), "mpeg");
    EXPECT_EQ(probe.video.at("codec_name"), "mpeg2video");
    EXPECT_EQ(probe.video.at("width"), "720");
    EXPECT_EQ(probe.video.at("height"), "576");
    EXPECT_EQ(probe.video.at("r_frame_rate"), "25/1");
    EXPECT_EQ(probe.video.at("sample_aspect_ratio"), "16:15");
    EXPECT_EQ(probe.video.at("field_order"), "tt");
    EXPECT_EQ(probe.video.at("nb_read_frames"), "50");
    EXPECT_EQ(probe.audio.at("codec_name"), "mp2");
    EXPECT_EQ(probe.audio.at("sample_rate"), "48000");
    EXPECT_EQ(probe.audio.at("channels"), "2");
    // A group of pictures every 12.
    ASSERT_EQ(probe.pictureTypes.size(), 50u);
    for (std::size_t i = 0; i < probe.pictureTypes.size(); ++i) {
        EXPECT_EQ(probe.pictureTypes[i] == 'I', i % 12 == 0) << "picture " << i;
    }
}

// 16:9 on 720x576 gives a sample aspect of 16*576 : 9*720 = 64:45. A second open returns 1, keeps
// the first file and creates no other. A second start or a second stop returns 0. Time stamps here
// are simply n.
TEST_F(Encoder, WidePictures422AndTheSecondOpenAndStart) {
    CFFmpegEncoderPro e(&theLogFile, 1);
    stVideoEncodeParameters parameters{6000000, 4, 16.0F, 9.0F, 720, 576, 0};
    ASSERT_EQ(e.SetVideoEncodeParameters(&parameters), 1);
    ASSERT_EQ(Load(e), 1);
    const std::string path = File("wide.mpg");
    ASSERT_EQ(e.OpenOutputFile(path), 1);
    EXPECT_EQ(e.OpenOutputFile(File("ignored.mpg")), 1) << "the first file stays";
    EXPECT_FALSE(std::filesystem::exists(File("ignored.mpg")));
    ASSERT_EQ(e.SetVideoQueues(&video_.filled, &video_.free), 1);
    ASSERT_EQ(e.SetAudioQueues(&audio_.filled, &audio_.free), 1);
    for (int n = 0; n < 12; ++n) {
        video_.Hand(n, [n](std::uint8_t* p) { DrawPicture(p, n); });
        audio_.Hand(n, [n](std::uint8_t* p) { DrawBlock(p, n); });
    }
    ASSERT_EQ(e.StartEncoderThread(), 1);
    EXPECT_EQ(e.StartEncoderThread(), 0) << "one encoder thread";
    EXPECT_TRUE(video_.AllBackWithin(60000));
    EXPECT_TRUE(audio_.AllBackWithin(60000));
    EXPECT_EQ(e.StopEncoderThread(), 1);
    EXPECT_EQ(e.StopEncoderThread(), 0);
    EXPECT_EQ(e.CloseOutputFile(), 1);

    const Probe probe = ProbeFile(path);
    EXPECT_EQ(probe.video.at("sample_aspect_ratio"), "64:45");
    EXPECT_EQ(probe.video.at("nb_read_frames"), "12");
}

// The thread starts with nothing queued. The stop drains both queues and encodes everything: 29 *
// 1920 = 55680 pairs, that is 48 * 1152 = 55296 plus 384 padded to a full frame, giving 49 * 1152.
TEST_F(Encoder, WhatIsQueuedAtTheStopIsStillEncoded) {
    CFFmpegEncoderPro e(&theLogFile, 1);
    ASSERT_EQ(Load(e), 1);
    const std::string path = File("stop.mpg");
    ASSERT_EQ(e.OpenOutputFile(path), 1);
    ASSERT_EQ(e.SetVideoQueues(&video_.filled, &video_.free), 1);
    ASSERT_EQ(e.SetAudioQueues(&audio_.filled, &audio_.free), 1);
    ASSERT_EQ(e.StartEncoderThread(), 1);
    // The thread waits for material; the stop comes with 30 pictures and
    // 29 blocks still queued.
    for (int n = 0; n < 30; ++n) {
        video_.Hand(n, [n](std::uint8_t* p) { DrawPicture(p, n); });
    }
    for (int n = 0; n < 29; ++n) {
        audio_.Hand(n, [n](std::uint8_t* p) { DrawBlock(p, n); });
    }
    EXPECT_EQ(e.StopEncoderThread(), 1);
    EXPECT_EQ(video_.filled.m_nCount, 0);
    EXPECT_EQ(audio_.filled.m_nCount, 0);
    EXPECT_EQ(e.nFrameCount, 30);
    // 29 x 1920 pairs make 48 frames and a last one made up with silence.
    EXPECT_EQ(e.nAudioSamples, 49 * 1152);
    EXPECT_EQ(e.CloseOutputFile(), 1);
    EXPECT_EQ(ProbeFile(path).video.at("nb_read_frames"), "30");
}

// Writes to /dev/full fail although the open succeeds. After the thread has ended by itself, the
// stop and the close still return 1.
TEST_F(Encoder, AFullDeviceEndsTheEncodingWithALogLine) {
    CFFmpegEncoderPro e(&theLogFile, 1);
    ASSERT_EQ(Load(e), 1);
    ASSERT_EQ(e.OpenOutputFile("/dev/full"), 1);
    ASSERT_EQ(e.SetVideoQueues(&video_.filled, &video_.free), 1);
    ASSERT_EQ(e.SetAudioQueues(&audio_.filled, &audio_.free), 1);
    for (int n = 0; n < 60; ++n) {
        video_.Hand(n, [n](std::uint8_t* p) { DrawPicture(p, n); });
        audio_.Hand(n, [n](std::uint8_t* p) { DrawBlock(p, n); });
    }
    ASSERT_EQ(e.StartEncoderThread(), 1);
    // The thread ends by itself at the first packet the device refuses.
    ASSERT_EQ(os::WaitForSingleObject(e.hThread, 60000), os::WAIT_OBJECT_0);
    EXPECT_EQ(e.bWriteFailed.load(), 1);
    EXPECT_TRUE(Logged(logs_.path(), "Error while writing"));
    EXPECT_EQ(e.StopEncoderThread(), 1);
    EXPECT_EQ(e.CloseOutputFile(), 1);
}

namespace {

// The engine with the real encoder; its output threads end at once, so that
// only the test hands pictures over.
class QuietEngine : public CVx7000castMainFunc {
public:
    using CVx7000castMainFunc::CVx7000castMainFunc;
    // Both playback threads return at once.
    int VideoPlaybackThread() override { return 0; }
    int AudioPlaybackThread() override { return 0; }
};

class EngineRecorder : public Encoder {
protected:
    // Initial must build the encoder through CreateFFmpegEncoder, since open mode 1 is set first.
    void SetUp() override {
        Encoder::SetUp();
        engine_ = std::make_unique<QuietEngine>(2, nullptr, nullptr);
        engine_->m_uiOpenMode = 1;
        engine_->m_pfnCreateEncoder = &CreateFFmpegEncoder;
        ASSERT_EQ(engine_->Initial(1, 1), 1);
        ASSERT_NE(engine_->m_pEncoder, nullptr);
    }
    // Close runs only while the engine still exists; CloseDuringARecordingFinishesTheFile resets
    // it itself.
    void TearDown() override {
        if (engine_ != nullptr) {
            EXPECT_EQ(engine_->Close(1, 1), 1);
        }
        engine_.reset();
        Encoder::TearDown();
    }
    // Only the bit rate varies, and every test passes 8000.
    int Config(int kbps) {
        RecorderConfiguration c{1, kbps, 0, 1, 0, 576, 720};
        return engine_->RecorderConfig(0, 0, &c, 1, "");
    }
    std::unique_ptr<QuietEngine> engine_;
};

} // namespace

TEST_F(EngineRecorder, AMissingLibraryShowsItsBoxAndFailsTheOpen) {
    BoxRecorder boxes;
    // Naming a missing codec library makes the open fail with one box and the engine's log line,
    // and the start is then refused.
    engine_->m_strAvCodecLibrary = "libvx-missing.so.1";
    ASSERT_EQ(Config(8000), 1);
    EXPECT_EQ(engine_->RecorderOpen(2, 0, 1, File("x.mpg")), 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].ends_with("/libvx-missing.so.1 failed!")) << boxes.texts[0];
    EXPECT_TRUE(Logged(logs_.path(), " ffmpeg dll 加载失败！！！"));
    EXPECT_EQ(engine_->RecorderStart(2, 0, 1, ""), 0);
}

TEST_F(EngineRecorder, RecordedPicturesReachTheFileAndAFailedOpenStartsNothing) {
    ASSERT_EQ(Config(8000), 1);
    // A folder that does not exist: the open fails, and so does the start.
    EXPECT_EQ(engine_->RecorderOpen(2, 0, 1, dir_.path() + "/none/x.mpg"), 0);
    EXPECT_EQ(engine_->RecorderStart(2, 0, 1, ""), 0);
    EXPECT_EQ(engine_->m_bRecordOutputVideo.load(), 0);
    EXPECT_EQ(engine_->RecorderStop(2, 0, 1, ""), 1) << "the loaded encoder is stopped";

    const std::string path = File("engine.mpg");
    ASSERT_EQ(engine_->RecorderOpen(2, 0, 1, path), 1);
    ASSERT_EQ(engine_->RecorderStart(2, 0, 1, ""), 1);
    // A second start is refused while the first recording stays on.
    EXPECT_EQ(engine_->RecorderStart(1, 0, 1, ""), 0) << "one encoder thread";
    EXPECT_EQ(engine_->m_bRecordOutputVideo.load(), 1) << "the recording goes on";
    std::vector<std::uint8_t> picture(kPictureBytes);
    std::vector<std::uint8_t> block(kBlockBytes);
    // 25 pictures and 25 blocks of 7680 bytes pass through the engine's write calls, not through
    // the queues directly.
    for (int n = 0; n < 25; ++n) {
        DrawPicture(picture.data(), n);
        DrawBlock(block.data(), n);
        ASSERT_EQ(engine_->RecorderWriteOneVideoFrame(0, n * 400000, picture.data(), kPictureBytes),
                  1);
        ASSERT_EQ(engine_->RecorderWriteOneAudioFrame(0, n * 400000, block.data(), kBlockBytes), 1);
    }
    // The stop encodes what was handed over before the file is closed.
    ASSERT_EQ(engine_->RecorderStop(2, 0, 1, ""), 1);
    const Probe probe = ProbeFile(path);
    EXPECT_EQ(probe.video.at("nb_read_frames"), "25");
    EXPECT_EQ(probe.audio.at("codec_name"), "mp2");
}

TEST_F(EngineRecorder, CloseDuringARecordingFinishesTheFile) {
    ASSERT_EQ(Config(8000), 1);
    const std::string path = File("closed.mpg");
    ASSERT_EQ(engine_->RecorderOpen(2, 0, 1, path), 1);
    ASSERT_EQ(engine_->RecorderStart(2, 0, 1, ""), 1);
    std::vector<std::uint8_t> picture(kPictureBytes);
    for (int n = 0; n < 5; ++n) {
        DrawPicture(picture.data(), n);
        ASSERT_EQ(engine_->RecorderWriteOneVideoFrame(0, n, picture.data(), kPictureBytes), 1);
    }
    // A Close without RecorderStop still leaves a file ffprobe reads as MPEG-2 video.
    EXPECT_EQ(engine_->Close(1, 1), 1);
    engine_.reset();
    EXPECT_EQ(ProbeFile(path).video.at("codec_name"), "mpeg2video");
}

TEST_F(Encoder, AnEncoderThatDoesNotOpenFailsTheOpen) {
    CFFmpegEncoderPro e(&theLogFile, 1);
    ASSERT_EQ(Load(e), 1);
    // Packed RGB is no picture format the MPEG-2 encoder takes.
    stVideoEncodeParameters parameters{8000000, 2, 4.0F, 3.0F, 720, 576, 0};
    ASSERT_EQ(e.SetVideoEncodeParameters(&parameters), 1);
    EXPECT_EQ(e.OpenOutputFile(File("rgb.mpg")), 0);
    EXPECT_EQ(e.bOpen, 0);
    EXPECT_TRUE(Logged(logs_.path(), "ffmpeg video encoder does not open"));
    EXPECT_FALSE(std::filesystem::exists(File("rgb.mpg")));
    ASSERT_EQ(e.SetVideoQueues(&video_.filled, &video_.free), 1);
    ASSERT_EQ(e.SetAudioQueues(&audio_.filled, &audio_.free), 1);
    EXPECT_EQ(e.StartEncoderThread(), 0) << "nothing open to encode into";
}
