/*
 * Support code for the os tests. During static initialization each test process builds a tag from
 * its pid and the clock's nanoseconds, exports it as VX_OS_NAMESPACE, and registers a gtest
 * environment that unlinks the shared-memory name built from that tag once the tests end.
 * NamespacePrefix and NamespaceEntries build that prefix and list the /dev/shm names that start
 * with it. Child spawns the helper binary with extra arguments. Its Wait, Kill, Suspend and
 * destructor act only while it has a pid and no exit status has been recorded.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace ostest {

namespace {

std::string g_tag;

// Every test process works in an object namespace of its own, so that runs
// in parallel (and the system's own objects) never meet; the namespace is
// removed again when the process ends its tests.
class NamespaceEnvironment : public ::testing::Environment {
public:
    void TearDown() override { ::shm_unlink(("/" + NamespacePrefix()).c_str()); }
};

// Runs during static initialization, before main, so the variable and the environment are in place
// before any test starts.
const bool g_registered = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // For example, pid 4242 and tv_nsec 123456789 give "t4242-456789".
    g_tag = "t" + std::to_string(::getpid()) + "-" + std::to_string(ts.tv_nsec % 1000000);
    ::setenv("VX_OS_NAMESPACE", g_tag.c_str(), 1);
    ::testing::AddGlobalTestEnvironment(new NamespaceEnvironment);
    return true;
}();

} // namespace

std::string UniqueName(const std::string& what) {
    static std::atomic<int> counter{0};
    // The atomic counter keeps names distinct within one process, even when they are requested
    // from several threads.
    return what + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

std::string NamespacePrefix() {
    return "vxos." + std::to_string(::geteuid()) + "." + g_tag;
}

std::vector<std::string> NamespaceEntries() {
    std::vector<std::string> out;
    DIR* d = ::opendir("/dev/shm");
    if (d == nullptr) {
        return out;
    }
    const std::string prefix = NamespacePrefix();
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        // Keeps only names that begin with the prefix; shorter names compare unequal.
        if (n.compare(0, prefix.size(), prefix) == 0) {
            out.push_back(n);
        }
    }
    ::closedir(d);
    return out;
}

Child::Child(const std::vector<std::string>& args) {
    std::vector<std::string> all;
    all.push_back(OS_TEST_HELPER);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // If the spawn fails, pid_ is not assigned.
    if (::posix_spawn(&pid, OS_TEST_HELPER, nullptr, nullptr, argv.data(), environ) == 0) {
        pid_ = pid;
    }
}

Child::~Child() {
    // After SIGKILL, a blocking waitpid reaps the child so that no zombie is left.
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
}

int Child::Wait(int timeoutMs) {
    if (pid_ <= 0) {
        return -1;
    }
    if (status_ >= 0) {
        return status_;
    }
    // Polls with WNOHANG every 5 ms until the child exits or the timeout passes. A child killed by
    // a signal reports 128 plus the signal number, so SIGKILL gives 137.
    for (int waited = 0;; waited += 5) {
        int st = 0;
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        // EINTR is not treated as failure; the loop polls again.
        if (r < 0 && errno != EINTR) {
            return -1;
        }
        if (waited >= timeoutMs) {
            return -1;
        }
        ::usleep(5000);
    }
}

void Child::Kill() {
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
    }
}

void Child::Suspend() {
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGSTOP);
    }
}

} // namespace ostest
