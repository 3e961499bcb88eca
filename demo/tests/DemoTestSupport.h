// Shared pieces of the demo's window tests: one application object for the test program,
// recorded file choosers and message boxes, and waits that let Qt run until a condition holds.
#pragma once

#include "Support.h"

#include <QString>
#include <QStringList>

#include <functional>

class QApplication;

namespace demotest {

// The test program's application (made on first use; without a display, Qt's off-screen
// platform stands in).
QApplication& App();

// Whether a real X display is there (the tests that need one skip without it).
bool HaveDisplay();

// Replaces the program's choosers and boxes: each chooser answers the next queued path (empty
// when none is left) and counts its calls; each box is recorded.
class RecordedDialogs {
public:
    RecordedDialogs();
    ~RecordedDialogs();
    QStringList openAnswers;
    QStringList saveAnswers;
    int openCalls = 0;
    int saveCalls = 0;
    QStringList messages;
};

// Runs the event loop until `condition` holds or `ms` pass; returns whether it held.
bool WaitFor(const std::function<bool()>& condition, int ms = 5000);

} // namespace demotest
