#include "DemoTestSupport.h"

#include <QApplication>
#include <QTest>

#include <cstdlib>

namespace demotest {

QApplication& App() {
    static QApplication* app = [] {
        if (!HaveDisplay()) {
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
// leak checker is told to leave them out.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

// Qt and the libraries under it are not built for the race checker: their own threads (the D-Bus
// thread of the platform theme and accessibility) hand memory to the GUI thread through locks it
// cannot see. What their code does inside the C library is left out; every access of our own
// code is still checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libQt6DBus.so.6\n"
           "called_from_lib:libQt6XcbQpa.so.6\n"
           "called_from_lib:libxcb.so.1\n"
           "called_from_lib:libglib-2.0.so.0\n";
}
