#include "CardSimTest.h"

#include "cardsim/driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace cardsimtest {

namespace {

std::string g_tag;

// Every test process works in an object namespace of its own, so that runs
// in parallel never share a card or a named mutex; the namespace goes when
// the process ends its tests.
class NamespaceEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        cardsim::RemoveDriver();
        // The namespace and whatever a killed helper process left in it (a
        // mapping whose dead holder nobody swept) belong to this run alone.
        std::string prefix = "vxos." + std::to_string(::geteuid()) + "." + g_tag;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
            std::string name = entry.path().filename().string();
            if (name == prefix || name.rfind(prefix + ".", 0) == 0) {
                ::shm_unlink(("/" + name).c_str());
            }
        }
    }
};

const bool g_registered = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    g_tag = "cs" + std::to_string(::getpid()) + "-" + std::to_string(ts.tv_nsec % 1000000);
    ::setenv("VX_OS_NAMESPACE", g_tag.c_str(), 1);
    ::testing::AddGlobalTestEnvironment(new NamespaceEnvironment);
    return true;
}();

} // namespace

std::string UniqueName(const std::string& what) {
    static std::atomic<int> counter{0};
    return what + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cardsim-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

SimulatedCards::SimulatedCards(const std::string& text) {
    std::string full =
        "instance = " + UniqueName("cards") + "\nstate_dir = " + state_.path() + "\n" + text;
    std::string err = cardsim::ApplyConfigText(full, config_);
    EXPECT_EQ(err, "") << full;
    ::setenv(cardsim::kConfigTextEnv, full.c_str(), 1);
    ::unsetenv(cardsim::kConfigFileEnv);
    installed_ = cardsim::InstallDriver(config_);
    EXPECT_TRUE(installed_);
}

SimulatedCards::~SimulatedCards() {
    EXPECT_TRUE(cardsim::RemoveDriver()) << "a device file is still open";
    ::unsetenv(cardsim::kConfigTextEnv);
}

std::unique_ptr<cardsim::Card> SimulatedCards::Attach(int index) const {
    return cardsim::Card::Attach(config_, index);
}

Child::Child(const std::string& program, const std::vector<std::string>& args) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        return;
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
}

Child::~Child() {
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
    if (in_ >= 0) {
        ::close(in_);
    }
    if (out_ >= 0) {
        ::close(out_);
    }
}

bool Child::Send(const std::string& line) {
    std::string text = line + "\n";
    return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string Child::ReadLine(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            return "<timeout>";
        }
        pollfd p{out_, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            continue;
        }
        char chunk[256];
        ssize_t n = ::read(out_, chunk, sizeof(chunk));
        if (n <= 0) {
            return "<eof>";
        }
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

int Child::Wait(int timeoutMs) {
    if (pid_ <= 0) {
        return -1;
    }
    if (status_ >= 0) {
        return status_;
    }
    for (int waited = 0;; waited += 2) {
        int st = 0;
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        if ((r < 0 && errno != EINTR) || waited >= timeoutMs) {
            return -1;
        }
        ::usleep(2000);
    }
}

void Child::Kill() {
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
    }
}

} // namespace cardsimtest
