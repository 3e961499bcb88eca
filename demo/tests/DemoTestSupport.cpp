#include "DemoTestSupport.h"

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

namespace demotest {

namespace {

// The windows of every test program that draws sit at the same places of a shared X server
// (`xvfb-run -a ctest -j8`), and a window of another program lying over a preview changes what
// the server hands back for it, in either direction. A program given a display therefore moves
// to a virtual server of its own, which ends with it: the server terminates when its last client
// (the program's connections) goes. Without the server program the given display is used.
void MoveToOwnXServer() {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        return;
    }
    const int childFd = pipe[1] == 9 ? 10 : 9;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], childFd);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string fd = std::to_string(childFd);
    std::vector<std::string> args = {"Xvfb",         "-displayfd", fd,    "-screen",   "0",
                                     "1280x1024x24", "-nolisten",  "tcp", "-terminate"};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string number;
    if (spawned == 0) {
        // The server writes its display number once it takes connections; a server that fails
        // closes the pipe without a word.
        char c = 0;
        while (::read(pipe[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
    }
    ::close(pipe[0]);
    if (!number.empty()) {
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
    }
}

} // namespace

QApplication& App() {
    static QApplication* app = [] {
        if (HaveDisplay()) {
            MoveToOwnXServer();
        } else {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        static int argc = 1;
        static char name[] = "demo_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

bool HaveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != '\0';
}

RecordedDialogs::RecordedDialogs() {
    auto& d = demo::CurrentDialogs();
    d.openFile = [this](QWidget*, const QString&, const QString&, const QString&) {
        ++openCalls;
        return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
    };
    d.saveFile = [this](QWidget*, const QString&, const QString&) {
        ++saveCalls;
        return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
    };
    d.message = [this](QWidget*, const QString&, const QString& text) { messages.push_back(text); };
}

RecordedDialogs::~RecordedDialogs() {
    demo::UseDefaultDialogs();
}

bool WaitFor(const std::function<bool()>& condition, int ms) {
    return QTest::qWaitFor(condition, ms);
}

} // namespace demotest

// The font and message-bus libraries Qt loads keep caches for the life of the process; the
// leak checker is told to leave them out. So is what Qt's own D-Bus connection (accessibility,
// with no session bus to reach) leaves behind now and then at exit: Qt is built without frame
// pointers, so such a block's recorded stack ends in Qt's core library, which is named too.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libQt6DBus.so\nleak:libQt6Core.so\n";
}

// Qt and the libraries under it are not built for the race checker: their own threads (the D-Bus
// thread of the platform theme and accessibility) hand memory to the GUI thread through locks it
// cannot see. So are FFmpeg's libraries, whose decoder threads (the program plays a clip on the
// card) hand slices back to the calling thread through atomics of their own. What their code
// does inside the C library is left out; every access of our own code is still checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libQt6DBus.so.6\n"
           "called_from_lib:libQt6XcbQpa.so.6\n"
           "called_from_lib:libxcb.so.1\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libavcodec.so.59\n"
           "called_from_lib:libavutil.so.57\n";
}
