// The program-stream analyser on streams made in memory: packs of 2048 bytes, each with one video
// and one audio packet whose time stamps a function of the pack number gives.
#include "media/ProgramStreamFile.h"

#include "os_testing/os_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

using media::CMpegProgramStreamFile;
using media::IByteSource;

namespace {

constexpr std::int64_t kMiB = 1048576;
constexpr std::int64_t kPack = 2048;

void PutStamp(std::uint8_t* b, std::uint64_t pts) {
    b[0] = std::uint8_t(0x21 | ((pts >> 29) & 0x0E));
    b[1] = std::uint8_t(pts >> 22);
    b[2] = std::uint8_t(((pts >> 14) & 0xFE) | 1);
    b[3] = std::uint8_t(pts >> 7);
    b[4] = std::uint8_t(((pts << 1) & 0xFE) | 1);
}

// A program stream of `length` bytes made pack by pack on demand; records every read.
class SyntheticStream : public IByteSource {
public:
    using Stamp = std::function<std::int64_t(std::int64_t pack)>; // < 0: no packet
    SyntheticStream(std::int64_t length, int packType, Stamp video, Stamp audio)
        : m_length(length), m_type(packType), m_video(std::move(video)), m_audio(std::move(audio)) {
    }

    std::int64_t Length() override { return m_length; }
    std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t size) override {
        reads.push_back({offset, std::int64_t(size)});
        if (offset >= m_length) {
            return 0;
        }
        const std::size_t n = std::size_t(std::min<std::int64_t>(size, m_length - offset));
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::uint8_t pack[kPack];
        std::int64_t cached = -1;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t at = offset + std::int64_t(i);
            if (at / kPack != cached) {
                cached = at / kPack;
                MakePack(cached, pack);
            }
            out[i] = pack[at % kPack];
        }
        return n;
    }

    struct Read {
        std::int64_t offset;
        std::int64_t size;
    };
    std::vector<Read> reads;

private:
    void MakePack(std::int64_t k, std::uint8_t* p) const {
        std::memset(p, 0, kPack);
        p[2] = 1;
        p[3] = 0xBA;
        std::size_t at = 0;
        if (m_type == 2) {
            p[4] = 0x44;
            p[13] = 0xF8;
            at = 14;
        } else {
            p[4] = 0x21;
            at = 12;
        }
        const std::size_t half = (kPack - at) / 2;
        WritePacket(p + at, half, 0xE0, m_video(k), k == 0);
        WritePacket(p + at + half, kPack - at - half, 0xC0, m_audio ? m_audio(k) : -1, false);
    }
    void WritePacket(std::uint8_t* p, std::size_t size, std::uint8_t id, std::int64_t stamp,
                     bool sequenceHeader) const {
        p[2] = 1;
        p[3] = stamp < 0 ? 0xBE : id; // padding when there is no stamp
        p[4] = std::uint8_t((size - 6) >> 8);
        p[5] = std::uint8_t(size - 6);
        std::size_t payload = 0;
        if (m_type == 2) {
            p[6] = 0x80;
            p[7] = 0x80;
            p[8] = 5;
            PutStamp(p + 9, std::uint64_t(std::max<std::int64_t>(stamp, 0)));
            payload = 14;
        } else {
            PutStamp(p + 6, std::uint64_t(std::max<std::int64_t>(stamp, 0)));
            payload = 11;
        }
        if (sequenceHeader) {
            std::uint8_t* s = p + payload;
            s[2] = 1;
            s[3] = 0xB3;
            s[7] = 0x13; // 25 frames a second
        }
    }

    std::int64_t m_length;
    int m_type;
    Stamp m_video;
    Stamp m_audio;
};

struct ScanRun {
    int result;
    std::int64_t duration;
    std::vector<SyntheticStream::Read> reads;
};

ScanRun Analyse(std::int64_t length, int type, SyntheticStream::Stamp video,
                SyntheticStream::Stamp audio, const char* ext, int percentage) {
    auto stream =
        std::make_shared<SyntheticStream>(length, type, std::move(video), std::move(audio));
    struct Shared : IByteSource {
        std::shared_ptr<SyntheticStream> s;
        std::int64_t Length() override { return s->Length(); }
        std::size_t ReadAt(std::int64_t o, void* b, std::size_t n) override {
            return s->ReadAt(o, b, n);
        }
    };
    CMpegProgramStreamFile file("memory", [stream](const std::string&) {
        auto shared = std::make_unique<Shared>();
        shared->s = stream;
        return std::unique_ptr<IByteSource>(std::move(shared));
    });
    ScanRun run{};
    run.duration = -1;
    run.result = file.Analyse(ext, percentage, &run.duration);
    run.reads = stream->reads;
    return run;
}

// 40 ms a pack from 0.
std::int64_t Steady(std::int64_t k) {
    return k * 3600;
}

} // namespace

TEST(ProgramStreamFileTest, PackTypeByTheByteAfterThePackStartCode) {
    const struct {
        std::uint8_t next;
        int ok;
        int type;
    } cases[] = {{0x44, 1, 2}, {0x21, 1, 1}, {0x80, 0, 0}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes = {0x12, 0x00, 0x00, 0x01, 0xBA, c.next, 0, 0};
        struct Memory : IByteSource {
            std::vector<std::uint8_t> b;
            std::int64_t Length() override { return std::int64_t(b.size()); }
            std::size_t ReadAt(std::int64_t o, void* out, std::size_t n) override {
                if (o >= Length())
                    return 0;
                n = std::min<std::size_t>(n, b.size() - std::size_t(o));
                std::memcpy(out, b.data() + o, n);
                return n;
            }
        };
        CMpegProgramStreamFile file("memory", [&](const std::string&) {
            auto m = std::make_unique<Memory>();
            m->b = bytes;
            return std::unique_ptr<IByteSource>(std::move(m));
        });
        ASSERT_EQ(file.OpenForScan(), 1);
        int type = 0;
        std::int64_t offset = -1;
        EXPECT_EQ(file.DetectPackType(&type, &offset), c.ok) << int(c.next);
        EXPECT_EQ(type, c.type);
        if (c.ok) {
            EXPECT_EQ(offset, 1);
        }
        file.CloseScan();
    }
}

// A file still being written holds more when it is read than when it was opened: the pack
// header and the sequence header past the length the open saw are found all the same.
TEST(ProgramStreamFileTest, AFileThatGrewSinceItsOpenIsReadToItsEnd) {
    struct Growing : IByteSource {
        std::vector<std::uint8_t> b = std::vector<std::uint8_t>(6000, 0x5A);
        std::int64_t Length() override { return 8; }
        std::size_t ReadAt(std::int64_t o, void* out, std::size_t n) override {
            if (o >= std::int64_t(b.size()))
                return 0;
            n = std::min<std::size_t>(n, b.size() - std::size_t(o));
            std::memcpy(out, b.data() + o, n);
            return n;
        }
    };
    CMpegProgramStreamFile file("memory", [](const std::string&) {
        auto g = std::make_unique<Growing>();
        const std::uint8_t pack[] = {0x00, 0x00, 0x01, 0xBA, 0x44};
        const std::uint8_t sequence[] = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x13};
        std::copy(std::begin(pack), std::end(pack), g->b.begin() + 3000);
        std::copy(std::begin(sequence), std::end(sequence), g->b.begin() + 5000);
        return std::unique_ptr<IByteSource>(std::move(g));
    });
    ASSERT_EQ(file.OpenForScan(), 1);
    int type = 0;
    std::int64_t offset = -1;
    EXPECT_EQ(file.DetectPackType(&type, &offset), 1);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(offset, 3000);
    float rate = 0.0f;
    EXPECT_EQ(file.GetFrameRate(&rate), 1);
    EXPECT_EQ(rate, 25.0f);
    file.CloseScan();
}

TEST(ProgramStreamFileTest, SmallFilesAreScannedWholeAndGiveTheirDuration) {
    for (int type : {1, 2}) {
        for (int pct : {0, 80, 100}) {
            const std::int64_t length = 10000000 / kPack * kPack;
            const ScanRun run = Analyse(length, type, Steady, Steady, "mpg", pct);
            EXPECT_EQ(run.result, 0) << type << " " << pct;
            // First stable stamp is pack 3, the last pack is length / 2048 - 1.
            EXPECT_EQ(run.duration, (length / kPack - 1 - 3) * 400000) << type << " " << pct;
            for (const auto& r : run.reads) {
                EXPECT_LT(r.size, 3 * kMiB) << "no window reads";
            }
        }
    }
}

TEST(ProgramStreamFileTest, WindowsOfA100MiBFileAtPercentage0) {
    const ScanRun run = Analyse(100 * kMiB, 2, Steady, Steady, "mpg", 0);
    EXPECT_EQ(run.result, 0);
    std::vector<std::int64_t> windows;
    for (const auto& r : run.reads) {
        if (r.size >= 3 * kMiB) {
            windows.push_back(r.offset);
        }
    }
    const std::vector<std::int64_t> expected = {0, 50 * kMiB, 100 * kMiB, 96 * kMiB};
    // Window reads (the frame-rate read at 0 is 2 MiB, below the window size).
    EXPECT_EQ(windows, expected);
    EXPECT_EQ(run.duration, (100 * kMiB / kPack - 1 - 3) * 400000);
    // Middle windows stop at their first stable stamps: nothing past 50 MiB + 3 MiB is read
    // before the last window.
    for (const auto& r : run.reads) {
        // A walk looks at the next packet's start code at a window's end.
        const bool inWindow0 = r.offset <= 4 * kMiB;
        const bool inMiddle = r.offset >= 50 * kMiB && r.offset <= 53 * kMiB;
        const bool inLast = r.offset >= 96 * kMiB;
        EXPECT_TRUE(inWindow0 || inMiddle || inLast) << r.offset;
    }
}

TEST(ProgramStreamFileTest, JumpsAfterStability) {
    constexpr std::int64_t k3s = 270000;
    // Three jumps of 3 s in a row after stability.
    auto three = [](std::int64_t k) { return k < 100 ? k * 3600 : k * 3600 + (k < 103 ? k3s : 0); };
    EXPECT_EQ(Analyse(2 * kMiB, 2, three, nullptr, "m2v", 100).result, 0x1005);
    // Two jumps, then a continuous step.
    auto two = [](std::int64_t k) { return k < 100 ? k * 3600 : k * 3600 + (k < 102 ? k3s : 0); };
    const ScanRun ok = Analyse(2 * kMiB, 2, two, nullptr, "m2v", 100);
    EXPECT_EQ(ok.result, 0);
    EXPECT_EQ(ok.duration, (2 * kMiB / kPack - 1 - 3) * 400000);
    // The same jumps on the audio stream.
    EXPECT_EQ(Analyse(2 * kMiB, 2, Steady, three, "mpg", 100).result, 0x1006);
}

TEST(ProgramStreamFileTest, StampsAcross2To31AndThe2To33Wrap) {
    const std::int64_t packs = 4 * kMiB / kPack;
    for (std::int64_t startTicks :
         {(std::int64_t(1) << 31) - 1000 * 3600, (std::int64_t(1) << 33) - 1000 * 3600}) {
        auto stamp = [startTicks](std::int64_t k) {
            return (startTicks + k * 3600) % (std::int64_t(1) << 33);
        };
        for (int type : {1, 2}) {
            const ScanRun run = Analyse(4 * kMiB, type, stamp, stamp, "mpg", 100);
            EXPECT_EQ(run.result, 0) << startTicks;
            EXPECT_EQ(run.duration, (packs - 1 - 3) * 400000) << startTicks;
        }
    }
}

TEST(ProgramStreamFileTest, LowByteRateVob) {
    const std::int64_t length = 100000000 / kPack * kPack;
    const std::int64_t packs = length / kPack;
    // 1000 s over the file (about 104,857 bytes a second).
    auto stamp = [packs](std::int64_t k) { return k * 1000 * 90000 / packs; };
    const ScanRun vob = Analyse(length, 2, stamp, stamp, "vob", 100);
    EXPECT_EQ(vob.result, 0x1007);
    EXPECT_NEAR(double(vob.duration), 1e10, 1e8);
    EXPECT_EQ(Analyse(length, 2, stamp, stamp, "mpg", 100).result, 0);
}

TEST(ProgramStreamFileTest, ElementaryVideoLooksAtNoAudio) {
    auto broken = [](std::int64_t k) { return (k * 7919 * 90000) % (std::int64_t(1) << 32); };
    EXPECT_EQ(Analyse(2 * kMiB, 2, Steady, broken, "m2v", 100).result, 0);
    EXPECT_EQ(Analyse(2 * kMiB, 2, Steady, broken, "mpg", 100).result, 0x1006);
}

TEST(ProgramStreamFileTest, AudioAndVideoDurationsApart) {
    const std::int64_t packs = 2 * kMiB / kPack;
    auto video = [packs](std::int64_t k) { return k * 60 * 90000 / packs; };
    auto audio = [packs](std::int64_t k) { return k * 75 * 90000 / packs; };
    // 60 s video is 0.06 s a pack, under the continuous limit.
    EXPECT_EQ(Analyse(2 * kMiB, 2, video, audio, "mpg", 100).result, 0x1005);
    EXPECT_EQ(Analyse(2 * kMiB, 2, video, video, "mpg", 100).result, 0);
}

TEST(ProgramStreamFileTest, TruncatedInputsEndCleanly) {
    for (std::int64_t length : {std::int64_t(1), std::int64_t(13), std::int64_t(14),
                                std::int64_t(20), std::int64_t(1030), kPack + 7, 3 * kPack + 100}) {
        for (int type : {1, 2}) {
            // Without a whole sequence header there is no frame rate and no scan (result 0,
            // duration 0); else the scan reports what it lacked. Either way under ASan.
            const ScanRun run = Analyse(length, type, Steady, Steady, "mpg", 100);
            if (run.result == 0) {
                EXPECT_EQ(run.duration, 0) << length;
            }
        }
    }
}

TEST(ProgramStreamFileTest, MissingFileFailsToOpen) {
    CMpegProgramStreamFile file("/nonexistent/file.mpg");
    EXPECT_EQ(file.OpenForScan(), 0);
    std::int64_t duration = 0;
    EXPECT_EQ(file.Analyse("mpg", 50, &duration), 4096);
}

// A 200 MiB file on disk, empty (sparse) but for program-stream packs where the windows of an
// 80 % analysis fall: the analysis reads nothing outside them and measures the whole file.
TEST(ProgramStreamFileTest, SparseFileAt80PercentReadsOnlyItsWindows) {
    ostesting::TempDir dir("vx-sparse");
    const std::string path = dir.path() + "/big.mpg";
    const std::int64_t length = 200 * kMiB;
    // 20 % of 200 MiB, halved: windows every 20 MiB, then the last 4 MiB.
    std::vector<std::int64_t> windows;
    for (std::int64_t at = 0; at < length; at += 20 * kMiB) {
        windows.push_back(at);
    }
    windows.push_back(length - 4 * kMiB);
    {
        SyntheticStream packs(length, 2, Steady, Steady);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // A little past each window, where a scan looks for the next start code.
        std::vector<std::uint8_t> bytes(std::size_t(4 * kMiB + 65536));
        for (std::int64_t at : windows) {
            const std::size_t n = packs.ReadAt(at, bytes.data(), bytes.size());
            bytes.resize(n);
            std::fseek(f, long(at), SEEK_SET);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        }
        std::fclose(f);
    }
    ASSERT_EQ(::truncate(path.c_str(), length), 0);

    struct Recording : IByteSource {
        media::CReadOnlyFile file;
        std::vector<SyntheticStream::Read>* reads = nullptr;
        std::int64_t Length() override { return file.Length(); }
        std::size_t ReadAt(std::int64_t o, void* b, std::size_t n) override {
            reads->push_back({o, std::int64_t(n)});
            return file.ReadAt(o, b, n);
        }
    };
    std::vector<SyntheticStream::Read> reads;
    CMpegProgramStreamFile file(path, [&reads](const std::string& name) {
        auto source = std::make_unique<Recording>();
        source->reads = &reads;
        if (!source->file.Open(name)) {
            return std::unique_ptr<IByteSource>();
        }
        return std::unique_ptr<IByteSource>(std::move(source));
    });
    std::int64_t duration = 0;
    EXPECT_EQ(file.Analyse("mpg", 80, &duration), 0);
    EXPECT_EQ(duration, (length / kPack - 1 - 3) * 400000);
    ASSERT_FALSE(reads.empty());
    for (const auto& r : reads) {
        const bool inWindow = std::any_of(windows.begin(), windows.end(), [&](std::int64_t w) {
            // A scan may look at the start code just past a window's end.
            return r.offset >= w && r.offset <= w + 4 * kMiB;
        });
        EXPECT_TRUE(inWindow || r.offset >= length) << r.offset << " " << r.size;
    }
}
