// Playout under load and over time: N simulated cards, each playing a play-list of generated files
// through the SDK's public C interface, the way a host drives it (the next file opened, the
// automatic switch at each file's end, the end-of-file event telling the host to open the one
// after). What each card played is read from the simulated card's own record, never from the
// engine: pictures carry their file and frame number in a band of cells and a white flash every
// two seconds, the sound a click on the flash's frame.
//
//   soak [--cards N] [--seconds S] [--realtime] [--check] [--media DIR] [--keep DIR]
//        [--wrap-after S]
//
// --seconds is card time per card (default 120). Without --realtime the cards' clocks are manual
// and move a frame at a time, each step once every thread of the process is idle again and a
// frame period after the last step at the soonest (the engine still paced by the card's
// interrupts and clock); with it they run on the host's clock.
// --check makes the exit code 1 when a figure misses its bound (the bounds below). --media keeps
// the generated files in a folder of their own (made when missing), --keep the whole working
// folder (registry, logs, card state). --wrap-after sets each card's tick offset so that the low
// 32-bit word of its 10 us ticks wraps S card seconds after the start (normally after 11.9 hours).
#include <Vx7000cast.h>
#include <VxOsWait.h>

#include "SoakRecord.h"
#include "cardsim/config.h"
#include "cardsim/control.h"
#include "cardsim/fpga_control.h"
#include "os/testing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

using soak::CardRecord;
using soak::kCells;
using soak::kFlashPeriod;
using soak::kFrameNs;
using soak::PictureId;
using soak::SwitchRecord;
using soak::SyncRecord;

// ---- bounds of the check ----
constexpr double kOffsetEarlyMs = 15.0; // sound before the picture
constexpr double kOffsetLateMs = 45.0;  // sound after the picture
constexpr double kDriftMs = 1.0;
constexpr double kMemoryGrowth = 0.05;
// The time a file's end-of-file event may take to reach the host after the file's last picture
// was due on the card: the files a card's time allows to end are counted this much short.
constexpr std::uint64_t kEndOfFileSlackNs = 1'000'000'000;

// ---- the play-list ----

struct Clip {
    const char* name;
    int width, height;
    std::vector<std::string> codec; // ffmpeg output options
};

const std::vector<Clip>& Clips() {
    static const std::vector<std::string> x264 = {"-c:v",     "libx264", "-threads", "1",
                                                  "-pix_fmt", "yuv420p", "-g",       "12"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    static const std::vector<Clip> clips = {
        {"mpeg1.mpg", 352, 288, {"-c:v", "mpeg1video", "-g", "12", "-c:a", "mp2", "-f", "mpeg"}},
        {"mpeg2.vob",
         720,
         576,
         {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-c:a", "mp2", "-f", "vob"}},
        {"mpeg2.ts", 720, 576, {"-c:v", "mpeg2video", "-g", "12", "-c:a", "mp2", "-f", "mpegts"}},
        {"h264.ts", 352, 288, with(x264, {"-c:a", "mp2", "-f", "mpegts"})},
        {"h264.mp4", 352, 288, with(x264, {"-c:a", "aac", "-f", "mp4"})},
        {"xvid.avi",
         352,
         288,
         {"-c:v", "mpeg4", "-vtag", "XVID", "-g", "12", "-c:a", "pcm_s16le", "-f", "avi"}},
        {"h264.mkv", 352, 288, with(x264, {"-c:a", "aac", "-f", "matroska"})},
        {"wmv2.wmv", 352, 288, {"-c:v", "wmv2", "-g", "12", "-c:a", "wmav2", "-f", "asf"}},
        {"vp9.mkv",
         352,
         288,
         {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-g", "12", "-deadline", "realtime",
          "-cpu-used", "8", "-b:v", "2M", "-c:a", "libopus", "-f", "matroska"}},
        {"rv20.rm",
         352,
         288,
         {"-c:v", "rv20", "-g", "12", "-b:v", "2M", "-c:a", "ac3", "-ac", "2", "-f", "rm"}},
    };
    return clips;
}

// The length of clip i in frames: different lengths, so that the switches fall on every phase
// of the flash period.
int ClipFrames(std::size_t i) {
    return 150 + static_cast<int>(i) * 37;
}

bool Run(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Makes clip i: the band of cells holds 1, the file number and the frame number; below it a grey
// picture that flashes white on frame 25 of every 50, with a 4 ms click on the same frame.
bool MakeClip(std::size_t i, const std::string& path, const std::string& log) {
    const Clip& c = Clips()[i];
    const double seconds = ClipFrames(i) / 25.0;
    const std::string d = std::to_string(seconds);
    const std::string value = "(65536+" + std::to_string(i * 4096) + "+N)";
    const std::string cell = "floor(X*" + std::to_string(kCells) + "/W)";
    const std::string lum = "if(lt(Y,H/4),if(lt(" + cell + ",17),16+219*mod(floor(" + value +
                            "/pow(2,16-" + cell + ")),2),16),if(eq(mod(N," +
                            std::to_string(kFlashPeriod) + "),25),235,128))";
    const std::string click = "if(between(mod(t,2),1,1.004),0.8*sin(2*PI*1000*t),0)";
    std::vector<std::string> args = {
        "ffmpeg",
        "-nostdin",
        "-y",
        "-loglevel",
        "error",
        "-f",
        "lavfi",
        "-i",
        "color=c=black:s=" + std::to_string(c.width / 2) + "x" + std::to_string(c.height / 2) +
            ":r=25:d=" + d,
        "-f",
        "lavfi",
        "-i",
        "aevalsrc=exprs='" + click + "|" + click + "':s=48000:d=" + d,
        "-vf",
        // Drawn at half size, which is four times quicker, and doubled without smoothing.
        "geq=lum='" + lum + "':cb=128:cr=128,scale=" + std::to_string(c.width) + ":" +
            std::to_string(c.height) + ":flags=neighbor",
        "-frames:v",
        std::to_string(ClipFrames(i)),
        "-shortest",
    };
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    // Written under another name first, so that a file cut short never passes for a made one.
    const std::string part = path + ".part";
    args.push_back(part);
    return Run(args, log) && ::rename(part.c_str(), path.c_str()) == 0;
}

// ---- the process as the operating system sees it ----

long ResidentKb() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The CPU time of the process, or with `who` RUSAGE_THREAD of the calling thread.
double CpuSeconds(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int CountEntries(const char* dir) {
    int n = 0;
    if (DIR* d = opendir(dir)) {
        while (const dirent* e = readdir(d)) {
            n += e->d_name[0] != '.';
        }
        closedir(d);
    }
    return n;
}

// Whether every thread of the process but the caller is waiting: none runnable, whether on a core
// or waiting for one (on a loaded machine a thread that waits for a core has work left). The
// stepper looks every half millisecond at every thread, so the looks are kept cheap: each
// thread's stat file stays open and is read again in place, the folder of threads is listed again
// only when the process's count of threads changed or a thread's file no longer reads (the thread
// ended), and the thread last found runnable is looked at first. A look that finds one runnable
// ends there.
class IdleWatch {
public:
    IdleWatch() : self_(syscall(SYS_gettid)), stat_(::open("/proc/self/stat", O_RDONLY)) {}
    ~IdleWatch() {
        Forget();
        if (stat_ >= 0) {
            ::close(stat_);
        }
    }
    IdleWatch(const IdleWatch&) = delete;
    IdleWatch& operator=(const IdleWatch&) = delete;

    bool Idle() {
        if (listedCount_ == kUnlisted) {
            List();
        }
        const std::size_t n = threads_.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = (busy_ + k) % n;
            switch (State(threads_[i].fd)) {
            case 'R':
                busy_ = i;
                return false;
            case 0:
                // It ended, and another may have begun meanwhile: the next look lists them again,
                // and this one counts as busy.
                listedCount_ = kUnlisted;
                return false;
            default:
                break;
            }
        }
        // Every thread listed waits: only one the list does not hold could be busy. The count is
        // read after the looks, so one that began before they ended has changed it.
        if (ThreadCount() != listedCount_) {
            listedCount_ = kUnlisted;
            return false;
        }
        return true;
    }

private:
    struct Thread {
        long tid;
        int fd;
    };

    // The state letter of a stat file read from its start; 0 when it reads nothing.
    static char State(int fd) {
        char buffer[512];
        const ssize_t got = fd >= 0 ? ::pread(fd, buffer, sizeof buffer - 1, 0) : -1;
        if (got <= 0) {
            return 0;
        }
        buffer[got] = 0;
        // The name in parentheses may hold anything: the state follows the last ')'.
        const char* close = std::strrchr(buffer, ')');
        return close != nullptr && close + 2 < buffer + got ? close[2] : 0;
    }

    // The process's count of threads (field 20 of its stat file), -1 when it cannot be read.
    int ThreadCount() const {
        char buffer[1024];
        const ssize_t got = stat_ >= 0 ? ::pread(stat_, buffer, sizeof buffer - 1, 0) : -1;
        if (got <= 0) {
            return -1;
        }
        buffer[got] = 0;
        const char* p = std::strrchr(buffer, ')');
        // Fields 3 (the state) to 19 come before it.
        for (int field = 2; p != nullptr && field < 20; ++field) {
            p = std::strchr(p + 1, ' ');
        }
        return p != nullptr ? std::atoi(p + 1) : -1;
    }

    void Forget() {
        for (const Thread& t : threads_) {
            ::close(t.fd);
        }
        threads_.clear();
    }

    // Read before the listing: a thread that begins meanwhile changes the count, so the next
    // look lists again.
    void List() {
        listedCount_ = ThreadCount();
        Forget();
        busy_ = 0;
        DIR* d = opendir("/proc/self/task");
        if (d == nullptr) {
            return;
        }
        while (const dirent* e = readdir(d)) {
            const long tid = std::atol(e->d_name);
            if (e->d_name[0] == '.' || tid == self_) {
                continue;
            }
            const int fd =
                ::open((std::string("/proc/self/task/") + e->d_name + "/stat").c_str(), O_RDONLY);
            // A thread that ended meanwhile has no file: it is not waited for.
            if (fd >= 0) {
                threads_.push_back({tid, fd});
            }
        }
        closedir(d);
    }

    static constexpr int kUnlisted = -2;

    long self_;
    int stat_;
    int listedCount_ = kUnlisted;
    std::vector<Thread> threads_;
    std::size_t busy_ = 0;
};

struct Handles {
    int fds = 0, threads = 0;
    std::vector<std::string> segments;
};

Handles Snapshot() {
    Handles h;
    h.fds = CountEntries("/proc/self/fd");
    h.threads = CountEntries("/proc/self/task");
    h.segments = os::testing::NamespaceSegments();
    return h;
}

// ---- one card, driven as a host drives it ----

// The clip the host of card n opens k-th: each card starts the list at its own number.
std::size_t ClipOfCard(unsigned n, std::size_t k) {
    return (n + k) % Clips().size();
}

struct CardRun {
    unsigned number = 0;
    std::unique_ptr<cardsim::Card> sim;
    std::unique_ptr<cardsim::FpgaControl> fpga;
    std::thread host;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::atomic<int> filesEnded{0};
    std::atomic<long> rssAfterFirstKb{0};
    std::vector<std::string> failures;    // the host thread's own, read after it ended
    std::vector<int> playList;            // clip indexes in play order
    std::uint64_t startNs = 0, endNs = 0; // the card time its host was started and told to stop
    std::uint64_t lastPictureSeq = 0, lastBlockSeq = 0;
    std::uint64_t lastDmaSeq = 0, stepNs = 0; // the card time of the last step
    bool written = false;                     // a transfer to the card since then
    CardRecord record;
    // What the last read of the card's record found: each picture's entry and what it showed,
    // decoded where the card keeps it.
    std::vector<std::pair<cardsim::PlayedPicture, PictureId>> looked;
    // The card clock as the SDK exports it (100-ns units), looked at by the host thread between
    // its waits: the first and last reading and how often it went back.
    std::uint64_t clockFirst = 0, clockLast = 0;
    int clockBack = 0;
};

// One reading of the exported card clock; a reading below the one before is counted.
void LookAtClock(CardRun* run) {
    std::uint64_t t = 0;
    if (Tarnel_Vx7kcast_GetDirectShowTimer(&t, run->number) != 1) {
        return;
    }
    if (run->clockFirst == 0) {
        run->clockFirst = t;
    } else if (t < run->clockLast) {
        ++run->clockBack;
    }
    run->clockLast = t;
}

// The files a card's time allowed to end: from its first picture on, the files of its play-list
// back to back, each switch on the frame after the old file's last picture. A card that stopped
// playing before the end of the run ended fewer.
int FilesDue(const CardRun& run) {
    std::uint64_t t = run.record.firstPictureNs_ != 0 ? run.record.firstPictureNs_ : run.startNs;
    int due = 0;
    for (std::size_t k = 0;; ++k) {
        t += static_cast<std::uint64_t>(ClipFrames(ClipOfCard(run.number, k))) * kFrameNs;
        if (t + kEndOfFileSlackNs > run.endNs) {
            return due;
        }
        ++due;
    }
}

void HostThread(CardRun* run, const std::vector<std::string>* files) {
    const unsigned n = run->number;
    auto fail = [&](const std::string& what) { run->failures.push_back(what); };
    std::size_t next = 0;
    auto openNext = [&]() {
        for (std::size_t tries = 0; tries < files->size(); ++tries) {
            const std::size_t clip = ClipOfCard(n, next++);
            if (Tarnel_Vx7kcast_MediaNextOpen((*files)[clip].c_str(), n) == 1) {
                run->playList.push_back(static_cast<int>(clip));
                return true;
            }
            fail("MediaNextOpen " + fs::path((*files)[clip]).filename().string() + " failed");
        }
        return false;
    };
    void* hEvent = nullptr;
    const std::string eventName =
        "SoakEndOfFile" + std::to_string(getpid()) + "_" + std::to_string(n);
    if (Tarnel_Vx7kcast_OpenCard(1, n) != 1) {
        fail("OpenCard failed");
        run->done = true;
        return;
    }
    if (Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent(eventName.c_str(), &hEvent, n) != 1 ||
        Tarnel_Vx7kcast_EnableMediaFilePlayback(n) != 1 ||
        Tarnel_Vx7kcast_MediaEnableAutoSwitch(n) != 1) {
        fail("playback set-up failed");
    } else if (openNext() && Tarnel_Vx7kcast_MediaSwitch(n) == 1 && openNext()) {
        while (!run->stop) {
            LookAtClock(run);
            if (VxOs_WaitForSingleObject(hEvent, 50) != VXOS_WAIT_OBJECT_0) {
                continue;
            }
            // The automatic switch put the next file on air before the event: open the one after.
            if (++run->filesEnded == 1) {
                run->rssAfterFirstKb = ResidentKb();
            }
            if (!openNext()) {
                break;
            }
        }
    } else {
        fail("the first file did not go on air");
    }
    Tarnel_Vx7kcast_MediaStop(n);
    if (hEvent != nullptr) {
        Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent(hEvent, n);
    }
    if (Tarnel_Vx7kcast_CloseCard(n) != 1) {
        fail("CloseCard failed");
    }
    run->done = true;
}

// Whether the host moved data to the card since the last step (the card's own DMA record).
bool WroteSinceStep(CardRun& run) {
    if (run.written) {
        return true;
    }
    for (const auto& d : run.sim->DmaTransfers(run.lastDmaSeq)) {
        run.lastDmaSeq = d.seq;
        // A picture: the audio output thread's blocks say nothing of the video output thread.
        if (d.direction == 0 && d.outcome == cardsim::DmaOutcome::kCompleted &&
            d.bytes == cardsim::kPictureBytes && d.timeNs >= run.stepNs) {
            run.written = true;
        }
    }
    return run.written;
}

void Collect(CardRun& run) {
    // Pictures and blocks in card-time order; the record keeps 4 s of each. A picture is read
    // for its band of cells and its flash, a few bytes: copying each (810 KB, faulted in) made
    // this thread fall seconds behind sixteen cards at their start, and the record lost what it
    // had not read.
    run.looked.clear();
    const std::size_t files = Clips().size();
    run.fpga->LookAtPlayedPictures(
        0, run.lastPictureSeq, [&](const cardsim::PlayedPicture& p, const std::uint8_t* picture) {
            run.looked.emplace_back(p, soak::Decode(picture, files));
        });
    for (const auto& [p, id] : run.looked) {
        run.record.AddPicture(p, id);
        run.lastPictureSeq = p.seq;
    }
    for (const auto& b : run.fpga->PlayedBlocks(0, run.lastBlockSeq)) {
        run.record.AddBlock(b);
        run.lastBlockSeq = b.seq;
    }
}

struct Options {
    int cards = 4;
    double seconds = 120;
    bool realtime = false;
    bool check = false;
    std::string keep;
    std::string media;     // where the generated files are kept between runs
    double wrapAfter = -1; // card seconds from the start to the ticks' low-word wrap; < 0: none
};

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--cards" && i + 1 < argc) {
            o->cards = std::atoi(argv[++i]);
        } else if (a == "--seconds" && i + 1 < argc) {
            o->seconds = std::atof(argv[++i]);
        } else if (a == "--realtime") {
            o->realtime = true;
        } else if (a == "--check") {
            o->check = true;
        } else if (a == "--media" && i + 1 < argc) {
            o->media = argv[++i];
        } else if (a == "--keep" && i + 1 < argc) {
            o->keep = argv[++i];
        } else if (a == "--wrap-after" && i + 1 < argc) {
            o->wrapAfter = std::atof(argv[++i]);
        } else {
            return false;
        }
    }
    return o->cards >= 1 && o->cards <= 16 && o->seconds > 0;
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseOptions(argc, argv, &opt)) {
        std::fprintf(stderr,
                     "usage: %s [--cards N(1-16)] [--seconds S] [--realtime] [--check] "
                     "[--media DIR] [--keep DIR] [--wrap-after S]\n",
                     argv[0]);
        return 2;
    }
    // A world of its own: folder, registry, object namespace, card instance, log folder.
    const std::string tag = "soak" + std::to_string(getpid());
    const fs::path work =
        opt.keep.empty() ? fs::temp_directory_path() / tag : fs::absolute(opt.keep);
    fs::create_directories(work / "registry");
    fs::create_directories(work / "state");
    fs::create_directories(work / "logs");
    const fs::path media = opt.media.empty() ? work / "media" : fs::absolute(opt.media);
    fs::create_directories(media);
    ::setenv("VX7000CAST_REGISTRY_DIR", (work / "registry").c_str(), 1);
    ::setenv("VX7000CAST_LOG_DIR", (work / "logs").c_str(), 1);
    ::setenv("VX_OS_NAMESPACE", tag.c_str(), 1);
    // Each card's block (its record of played pictures, its rings and memory) is faulted in as
    // the program and the driver attach it, not under the card's lock as the cards first play.
    const std::string config = "instance=" + tag + "; state_dir=" + (work / "state").string() +
                               "; cards=" + std::to_string(opt.cards) + "; prefault=1";
    ::setenv(cardsim::kConfigTextEnv, config.c_str(), 1);
    const std::string log = (work / "tools.log").string();

    if (!Run({VX_INSTALL}, log) || !Run({VX_INSTALL, "--modules", AUDIO_RENDERER_DIR}, log) ||
        !Run({VX_INSTALL, "--modules", PLUG_IN_DIR}, log)) {
        std::fprintf(stderr, "soak: the installation failed (%s)\n", log.c_str());
        return 1;
    }
    std::vector<std::string> files;
    for (std::size_t i = 0; i < Clips().size(); ++i) {
        const std::string path = (media / Clips()[i].name).string();
        if (!fs::exists(path) && !MakeClip(i, path, log)) {
            std::fprintf(stderr, "soak: ffmpeg could not make %s (%s)\n", Clips()[i].name,
                         log.c_str());
            return 1;
        }
        files.push_back(path);
    }

    const cardsim::SystemConfig system = cardsim::LoadConfig();
    std::vector<std::unique_ptr<CardRun>> runs;
    for (int i = 0; i < opt.cards; ++i) {
        auto run = std::make_unique<CardRun>();
        run->number = static_cast<unsigned>(i);
        run->sim = cardsim::Card::Attach(system, i);
        if (run->sim == nullptr) {
            std::fprintf(stderr, "soak: simulated card %d is not there\n", i);
            return 1;
        }
        run->fpga = std::make_unique<cardsim::FpgaControl>(*run->sim);
        run->sim->SetManualClock(!opt.realtime);
        runs.push_back(std::move(run));
    }
    unsigned total = 0;
    Tarnel_Vx7kcast_GetTotalCardNumber(&total);

    // One open and close first, so that what the first open of the process keeps for good
    // (modules loaded, the log file) is not taken for a handle not given back.
    {
        std::atomic<bool> closed{false};
        std::thread warm([&] {
            Tarnel_Vx7kcast_OpenCard(1, 0);
            Tarnel_Vx7kcast_CloseCard(0);
            closed = true;
        });
        while (!closed) {
            if (!opt.realtime) {
                for (auto& r : runs) {
                    r->sim->StepNs(kFrameNs);
                }
            }
            std::this_thread::yield();
        }
        warm.join();
    }
    const Handles before = Snapshot();

    // The wrap is placed from here, not from the cards' attach: the warm-up above steps the
    // manual clocks as fast as it can, minutes of card time, and would take the wrap with it.
    if (opt.wrapAfter >= 0) {
        for (auto& r : runs) {
            // ticks = card time / 10 us + offset reach the next multiple of 2^32 wrapAfter
            // seconds from now; the offset only moves the clock forward (it was 0).
            const std::uint64_t wrapTicks =
                (r->sim->NowNs() + static_cast<std::uint64_t>(opt.wrapAfter * 1e9)) / 10'000;
            const std::uint64_t word = std::uint64_t{1} << 32;
            r->fpga->SetTickOffset((wrapTicks / word + 1) * word - wrapTicks);
        }
    }

    const double cpuStart = CpuSeconds();
    const double stepperStart = CpuSeconds(RUSAGE_THREAD);
    const auto hostStart = std::chrono::steady_clock::now();
    const std::uint64_t cardStart = runs[0]->sim->NowNs();
    for (auto& r : runs) {
        r->startNs = r->sim->NowNs();
        r->host = std::thread(HostThread, r.get(), &files);
    }
    const std::uint64_t length = static_cast<std::uint64_t>(opt.seconds * 1e9);
    std::uint64_t idleTimeouts = 0;
    // Where a step's host time goes: until every card took its picture, then until the process
    // fell idle, then reading the cards' records.
    std::uint64_t steps = 0;
    double toWritten = 0, toIdle = 0, toCollected = 0, toPace = 0;
    auto lastStep = std::chrono::steady_clock::now();
    // Its files are closed before the handles are counted again.
    auto idle = std::make_unique<IdleWatch>();
    for (;;) {
        const std::uint64_t elapsed = runs[0]->sim->NowNs() - cardStart;
        bool allDone = true;
        for (auto& r : runs) {
            if (elapsed >= length && !r->stop) {
                r->endNs = r->sim->NowNs();
                r->stop = true;
            }
            allDone = allDone && r->done;
        }
        if (allDone) {
            break;
        }
        if (opt.realtime) {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(200)); // the record's reading pace
        } else {
            // Card time never runs ahead of the host's: the engine also waits on the host's
            // clock (its monitor notices a file's end at a 40 ms pass, its polls sleep 1 ms), and
            // a frame stepped sooner than a frame period would let such a wait cover more card
            // time than it does on a card; a file's end noticed frames late makes the next file
            // start late. A step that took longer is not caught up.
            const auto due = lastStep + std::chrono::nanoseconds(kFrameNs);
            const auto beforePace = std::chrono::steady_clock::now();
            if (beforePace < due) {
                std::this_thread::sleep_until(due);
            }
            lastStep = std::chrono::steady_clock::now();
            toPace += std::chrono::duration<double>(lastStep - beforePace).count();
            for (auto& r : runs) {
                r->sim->StepNs(kFrameNs);
                r->stepNs = r->sim->NowNs();
                r->written = false;
            }
            // Until the engine has done what this frame asks of it: every card took a picture
            // from the host since the frame began (the output thread answered its interrupt),
            // and no thread of the process has anything left to run.
            const auto stepped = std::chrono::steady_clock::now();
            const auto limit = stepped + std::chrono::seconds(2);
            auto allWritten = stepped;
            bool wasWritten = false;
            int quiet = 0;
            for (;;) {
                bool written = true;
                for (auto& r : runs) {
                    written = written && WroteSinceStep(*r);
                }
                if (written && !wasWritten) {
                    wasWritten = true;
                    allWritten = std::chrono::steady_clock::now();
                }
                quiet = written && idle->Idle() ? quiet + 1 : 0;
                if (quiet == 2) {
                    break;
                }
                if (std::chrono::steady_clock::now() > limit) {
                    ++idleTimeouts;
                    break;
                }
                // A pause between looks rather than a spin: on a loaded machine a spinning
                // stepper takes the time the card's own model threads need to finish the
                // engine's transfers, which the driver waits for no longer than a second.
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            const auto settled = std::chrono::steady_clock::now();
            ++steps;
            toWritten += std::chrono::duration<double>(allWritten - stepped).count();
            toIdle += std::chrono::duration<double>(settled - allWritten).count();
        }
        const auto collecting = std::chrono::steady_clock::now();
        for (auto& r : runs) {
            Collect(*r);
        }
        toCollected +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - collecting).count();
    }
    idle.reset();
    for (auto& r : runs) {
        r->host.join();
        if (r->endNs == 0) {
            r->endNs = r->sim->NowNs(); // its host gave up before the run's end
        }
        Collect(*r);
    }
    const double cpu = CpuSeconds() - cpuStart;
    // This thread's own share: on the manual clock it steps the cards and waits for the process to
    // fall idle, on the host's clock it reads the record. Neither is the SDK's.
    const double stepperCpu = CpuSeconds(RUSAGE_THREAD) - stepperStart;
    const double hostSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - hostStart).count();
    const double cardSeconds = static_cast<double>(runs[0]->sim->NowNs() - cardStart) / 1e9;
    const long rssEnd = ResidentKb();
    // The OS layer's threads are detached: one the close waited for has returned from its
    // routine but may stay in the process's list of threads a moment longer on a busy machine.
    // What was left is read until it is back where it was, for 10 s at most; a thread or
    // descriptor not given back stays.
    Handles after = Snapshot();
    for (const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         (after.fds != before.fds || after.threads != before.threads) &&
         std::chrono::steady_clock::now() < limit;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        after = Snapshot();
    }

    // ---- the figures ----
    bool ok = true;
    auto bad = [&](const char* fmt, auto... a) {
        std::printf("FAIL ");
        std::printf(fmt, a...);
        std::printf("\n");
        ok = false;
    };
    std::printf("soak: %d card(s), %s clock, %.1f s of card time in %.1f s of host time\n",
                opt.cards, opt.realtime ? "host" : "manual", cardSeconds, hostSeconds);
    std::printf("%-5s %7s %6s %4s %5s %7s %8s %6s %8s %9s %9s %8s\n", "card", "pics", "files",
                "due", "late", "dropped", "repeated", "blank", "switches", "sw-wrong", "offset-ms",
                "drift-ms");
    double worstEarly = -1e9, worstLate = 1e9, worstDrift = 0;
    std::map<int, std::vector<double>> allOffsets;
    for (auto& r : runs) {
        const CardRecord& rec = r->record;
        int wrong = 0;
        for (const SwitchRecord& s : rec.switches_) {
            // Each switch lands on the frame after the old file's last picture, with the new
            // file's first picture, the old file having shown its last.
            const bool lands = s.gapFrames == 0 && s.toFirstFrame == 0 &&
                               s.fromLastFrame == ClipFrames(s.fromFile) - 1;
            if (!lands) {
                ++wrong;
                std::printf("  card %u switch at %.3f s: file %d frame %d -> file %d frame %d, "
                            "%lld frame(s) between\n",
                            r->number, static_cast<double>(s.timeNs - cardStart) / 1e9, s.fromFile,
                            s.fromLastFrame, s.toFile, s.toFirstFrame,
                            static_cast<long long>(s.gapFrames));
            }
        }
        std::map<int, std::pair<double, double>> perFile; // min, max offset per file
        double lo = 1e9, hi = -1e9;
        for (const SyncRecord& s : rec.Sync()) {
            lo = std::min(lo, s.offsetMs);
            hi = std::max(hi, s.offsetMs);
            allOffsets[s.file].push_back(s.offsetMs);
            auto [it, fresh] = perFile.try_emplace(s.file, s.offsetMs, s.offsetMs);
            if (!fresh) {
                it->second.first = std::min(it->second.first, s.offsetMs);
                it->second.second = std::max(it->second.second, s.offsetMs);
            }
        }
        double drift = 0;
        for (const auto& [file, range] : perFile) {
            drift = std::max(drift, range.second - range.first);
        }
        worstEarly = std::max(worstEarly, hi);
        worstLate = std::min(worstLate, lo);
        worstDrift = std::max(worstDrift, drift);
        char offset[32] = "-";
        if (lo <= hi) {
            std::snprintf(offset, sizeof offset, "%.1f..%.1f", lo, hi);
        }
        const int due = FilesDue(*r);
        std::printf("%-5u %7llu %6d %4d %5lld %7lld %8lld %6lld %8zu %9d %9s %8.2f\n", r->number,
                    static_cast<unsigned long long>(rec.pictures_), r->filesEnded.load(), due,
                    static_cast<long long>(rec.late_), static_cast<long long>(rec.dropped_),
                    static_cast<long long>(rec.repeated_), static_cast<long long>(rec.blank_),
                    rec.switches_.size(), wrong, offset, drift);
        for (const std::string& ev : rec.events_) {
            std::printf("  card %u at card time %s\n", r->number, ev.c_str());
        }
        for (const std::string& f : r->failures) {
            bad("card %u: %s", r->number, f.c_str());
        }
        if (rec.unseen_ != 0 || rec.unseenBlocks_ != 0) {
            // Not a fault of the engine's, but the run cannot vouch for those frames.
            bad("card %u: %lld picture(s) and %lld audio block(s) played but not seen: this "
                "program read the card's record too late",
                r->number, static_cast<long long>(rec.unseen_),
                static_cast<long long>(rec.unseenBlocks_));
        }
        if (rec.late_ != 0 || rec.dropped_ != 0 || rec.repeated_ != 0) {
            bad("card %u: pictures late %lld, dropped %lld, repeated %lld", r->number,
                static_cast<long long>(rec.late_), static_cast<long long>(rec.dropped_),
                static_cast<long long>(rec.repeated_));
        }
        if (wrong != 0) {
            bad("card %u: %d of %zu switches off the frame asked for", r->number, wrong,
                rec.switches_.size());
        }
        if (rec.switches_.empty() || r->filesEnded < 1) {
            bad("card %u: no file ended on air", r->number);
        }
        // The exported clock in 100-ns units; the ticks' low word wraps at 2^32 ticks.
        const std::uint64_t wrapTime = (std::uint64_t{1} << 32) * 100;
        std::printf("  card %u clock export: %.3f .. %.3f s%s\n", r->number,
                    static_cast<double>(r->clockFirst) / 1e7,
                    static_cast<double>(r->clockLast) / 1e7,
                    r->clockFirst / wrapTime != r->clockLast / wrapTime ? ", across the wrap" : "");
        if (r->clockBack != 0 || r->clockLast <= r->clockFirst) {
            bad("card %u: the exported card clock went back %d time(s)", r->number, r->clockBack);
        }
        if (opt.wrapAfter >= 0 && opt.wrapAfter < opt.seconds &&
            r->clockFirst / wrapTime == r->clockLast / wrapTime) {
            bad("card %u: the exported card clock did not pass the wrap", r->number);
        }
        if (r->filesEnded < due) {
            bad("card %u: %d file(s) ended of the %d its time allowed: it stopped playing before "
                "the end of the run",
                r->number, r->filesEnded.load(), due);
        }
    }
    for (const auto& [file, offsets] : allOffsets) {
        const auto [lo, hi] = std::minmax_element(offsets.begin(), offsets.end());
        std::printf("file %-10s %4zu flashes, offset %.2f..%.2f ms (picture - sound)\n",
                    Clips()[static_cast<std::size_t>(file)].name, offsets.size(), *lo, *hi);
    }
    if (allOffsets.empty()) {
        bad("no flash met its click");
    } else if (worstEarly > kOffsetEarlyMs || worstLate < -kOffsetLateMs) {
        bad("audio-to-video offset %.2f..%.2f ms outside -%.0f..+%.0f", worstLate, worstEarly,
            kOffsetLateMs, kOffsetEarlyMs);
    }
    if (worstDrift >= kDriftMs) {
        bad("offset drift %.2f ms", worstDrift);
    }
    long rssFirst = 0;
    for (auto& r : runs) {
        rssFirst = std::max(rssFirst, r->rssAfterFirstKb.load());
    }
    std::printf("cpu: %.3f s per card-second (%.1f %% of one core per card at real time)\n",
                cpu / (cardSeconds * opt.cards), 100.0 * cpu / (cardSeconds * opt.cards));
    std::printf(
        "cpu of this program's stepping and reading thread: %.3f s per card-second; the "
        "rest (SDK, card model, host threads): %.3f s per card-second (%.1f %% of one core)\n",
        stepperCpu / (cardSeconds * opt.cards), (cpu - stepperCpu) / (cardSeconds * opt.cards),
        100.0 * (cpu - stepperCpu) / (cardSeconds * opt.cards));
    std::printf("host time: %.3f s per card-second of one card (%.2f card-seconds per host second "
                "over all cards)\n",
                hostSeconds / cardSeconds, cardSeconds * opt.cards / hostSeconds);
    std::printf("resident: %ld kB after the first file, %ld kB at the end (%+.1f %%)\n", rssFirst,
                rssEnd, rssFirst > 0 ? 100.0 * (rssEnd - rssFirst) / rssFirst : 0.0);
    if (rssFirst > 0 && rssEnd > rssFirst * (1 + kMemoryGrowth)) {
        bad("resident memory grew by more than %.0f %%", kMemoryGrowth * 100);
    }
    std::printf("handles: %d descriptors, %d threads, %zu named segments before; %d, %d, %zu after "
                "the close\n",
                before.fds, before.threads, before.segments.size(), after.fds, after.threads,
                after.segments.size());
    if (after.fds != before.fds || after.threads != before.threads ||
        after.segments != before.segments) {
        bad("handles or named objects not given back");
    }
    if (!opt.realtime && steps != 0) {
        std::printf("step: %.1f ms of host time each: %.1f until every card took its picture, %.1f "
                    "until the process fell idle, %.1f reading the records, %.1f waiting for the "
                    "frame period to pass\n",
                    1e3 * (toWritten + toIdle + toCollected + toPace) / static_cast<double>(steps),
                    1e3 * toWritten / static_cast<double>(steps),
                    1e3 * toIdle / static_cast<double>(steps),
                    1e3 * toCollected / static_cast<double>(steps),
                    1e3 * toPace / static_cast<double>(steps));
    }
    if (!opt.realtime && idleTimeouts != 0) {
        std::printf("note: %llu step(s) found the process still busy after 2 s\n",
                    static_cast<unsigned long long>(idleTimeouts));
    }
    if (total < static_cast<unsigned>(opt.cards)) {
        bad("the SDK counts %u card(s)", total);
    }
    if (opt.keep.empty()) {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    std::printf("%s\n", ok ? "PASS" : "FAILED");
    return opt.check && !ok ? 1 : 0;
}
