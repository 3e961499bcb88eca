/*
 * Runs a shell command through /bin/sh -c with standard input from /dev/null and standard output
 * and error output on two pipes, reads both pipes until both reach their end, then reaps the
 * process and turns its wait status into CommandOutput::status. Lines() splits the captured
 * standard output afterwards.
 */
#include "os_testing/Command.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ostesting {

// Splits on '\n' and drops one '\r' before it: "a\r\n\nb" gives {"a", "", "b"}; a final '\n' adds
// no empty line, and empty output gives no lines.
std::vector<std::string> CommandOutput::Lines() const {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) {
            end = out.size();
        }
        std::string line = out.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

CommandOutput RunCommand(const std::string& command) {
    CommandOutput result;
    int out[2] = {-1, -1};
    int errors[2] = {-1, -1};
    // O_CLOEXEC keeps these ends out of the child; adddup2 below gives it descriptors 1 and 2
    // without that flag, so only those survive the exec.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    const bool started = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr,
                                       const_cast<char* const*>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(errors[1]);

    // Both pipes are read as they fill, so that a command writing much to one of them never
    // waits for the other to be read.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
    std::string* into[2] = {&result.out, &result.errors};
    // When the spawn failed nothing is read and status stays -1.
    int open = started ? 2 : 0;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    ::close(out[0]);
    ::close(errors[0]);
    if (!started) {
        return result;
    }
    int status = 0;
    // Retried on EINTR so the child is always reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit 3 gives 3; a child ended by SIGKILL (9) gives 137.
    result.status = WIFEXITED(status)     ? WEXITSTATUS(status)
                    : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                          : -1;
    return result;
}

} // namespace ostesting
