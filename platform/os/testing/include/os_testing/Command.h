// What a shell command prints, for tests that read another program's answer (ffprobe, nm, a
// script): its standard output and its error output apart, and how it ended.
#pragma once

#include <string>
#include <vector>

namespace ostesting {

struct CommandOutput {
    std::string out;    // the standard output, as written
    std::string errors; // the error output, as written
    // The exit code; 128 + the signal's number when a signal ended it; -1 when it could not be
    // started.
    int status = -1;

    // The standard output's lines, without their line ends; a last line without one counts.
    std::vector<std::string> Lines() const;
};

// Runs `command` with /bin/sh -c, with this process's environment, and waits for its end. Its
// input is empty; nothing of its output reaches the test's own output.
CommandOutput RunCommand(const std::string& command);

} // namespace ostesting
