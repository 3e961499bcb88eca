/*
 * Implements the test kit's run setup and helpers: the namespace tag is chosen once, before main,
 * by the initializer of kInOwnNamespace and kept in Tag(). The existence probes open a named
 * object and close it at once. TempDir and TemporaryFolderVariable tie a folder and an environment
 * variable to an object's lifetime. Child wires a spawned program to two pipes and keeps its
 * reaped status so that Wait, Kill, Suspend and the destructor agree on whether it still runs.
 */
#include "os_testing/os_testing.h"

#include "os/mapping.h"
#include "os/registry.h"
#include "os/sync.h"
#include "os/testing.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ostesting {

namespace {

// A function-local static, so it is constructed at first use even when called from another
// translation unit's static initializer.
std::string& Tag() {
    static std::string tag;
    return tag;
}

void RemoveOwnNamespace() {
    os::testing::RemoveNamespace();
}

} // namespace

bool detail::EnterOwnNamespace() {
    // The lambda runs once per process; later calls return the cached result.
    static const bool entered = [] {
        const char* inherited = std::getenv("VX_OS_NAMESPACE");
        // An inherited tag is adopted without registering removal, so only the process that chose
        // the namespace removes it.
        if (inherited != nullptr && *inherited != '\0') {
            Tag() = inherited;
            return true;
        }
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        // With pid 4242 and tv_nsec 123456789 the tag is "t4242-456789".
        Tag() = "t" + std::to_string(::getpid()) + "-" + std::to_string(ts.tv_nsec % 1000000);
        ::setenv("VX_OS_NAMESPACE", Tag().c_str(), 1);
        // Runs after the OS layer's own exit handler (registered later, at its first use) has
        // dropped this process's holds.
        std::atexit(RemoveOwnNamespace);
        return true;
    }();
    return entered;
}

std::string NamespaceTag() {
    return Tag();
}

std::string UniqueName(const std::string& what) {
    // Atomic so threads never get the same number; the pid keeps processes apart: "evt-4242-0",
    // then "evt-4242-1".
    static std::atomic<int> counter{0};
    return what + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

namespace {

// Only a successful open counts, and the handle is closed at once.
bool Opened(os::HANDLE h) {
    if (h == nullptr) {
        return false;
    }
    os::CloseHandle(h);
    return true;
}

} // namespace

bool EventExists(const std::string& name) {
    return Opened(os::OpenEventA(os::EVENT_ALL_ACCESS, os::FALSE, name.c_str()));
}

bool MutexExists(const std::string& name) {
    return Opened(os::OpenMutexA(os::MUTEX_ALL_ACCESS, os::FALSE, name.c_str()));
}

bool MappingExists(const std::string& name) {
    return Opened(os::OpenFileMappingA(os::FILE_MAP_ALL_ACCESS, os::FALSE, name.c_str()));
}

TempDir::TempDir(const std::string& what) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + what + "-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and makes the folder owner-only; on failure path_ stays
    // empty and the destructor does nothing.
    if (::mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
}

TemporaryFolderVariable::TemporaryFolderVariable(const char* variable, const std::string& what)
    : variable_(variable), dir_(what) {
    if (dir_.path().empty()) {
        return;
    }
    // Keeps "set to empty" apart from "unset" so the destructor restores the exact earlier state.
    if (const char* v = std::getenv(variable_.c_str())) {
        previous_ = v;
        hadPrevious_ = true;
    }
    ::setenv(variable_.c_str(), dir_.path().c_str(), 1);
}

// The folder in dir_ is removed after this body runs, that is, after the variable is restored.
TemporaryFolderVariable::~TemporaryFolderVariable() {
    if (dir_.path().empty()) {
        return;
    }
    if (hadPrevious_) {
        ::setenv(variable_.c_str(), previous_.c_str(), 1);
    } else {
        ::unsetenv(variable_.c_str());
    }
}

TemporaryRegistry::TemporaryRegistry() : folder_(os::kRegistryDirEnv, "vx-registry") {}

// The child's standard input comes from toChild and its output goes to fromChild; its error output
// is inherited.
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
    // argv points into the strings of all, which must outlive posix_spawn.
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so program must be a path.
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // in_ and out_ are set even when the spawn failed.
    in_ = toChild[1];
    out_ = fromChild[0];
}

Child::~Child() {
    // A child already reaped by Wait is not killed again.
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
    // A partial write counts as failure.
    return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string Child::ReadLine(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Lines already buffered are returned before reading more; a line without its end stays in
        // buffer_.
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
        // A poll time-out or EINTR loops back, where the remaining time is computed again.
        if (r <= 0) {
            continue;
        }
        char chunk[256];
        ssize_t n = ::read(out_, chunk, sizeof(chunk));
        // End of file or a read error gives "<eof>"; a partial line stays buffered.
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
    // After reaping, the saved status is returned, since the pid cannot be waited for twice.
    if (status_ >= 0) {
        return status_;
    }
    // The child's exit is waited for as an event: its process descriptor becomes readable when
    // it ends, so the wait returns at that moment or at the time-out, never by polling.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (fd < 0) {
        return -1;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int st = 0;
        // Checked before each poll, so an exit that came before the descriptor was opened is seen
        // at once.
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            ::close(fd);
            // Exit 3 gives 3; SIGKILL gives 128 + 9 = 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        // On time-out the child is left running and unreaped.
        if ((r < 0 && errno != EINTR) || left <= 0) {
            ::close(fd);
            return -1;
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
}

void Child::Kill() {
    // Does nothing once Wait has reaped the child.
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
    }
}

void Child::Suspend() {
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGSTOP);
    }
}

} // namespace ostesting
