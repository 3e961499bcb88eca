// Vx7000castDemo: plays files on both channels of a card, shows its previews and meters, sets
// the card and records, through the SDK's exported functions.
#include "Application.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    demo::CVx7000castDemoApp demo;
    if (!demo.InitInstance()) {
        demo.ExitInstance();
        return demo.ExitCode();
    }
    const int code = QApplication::exec();
    demo.ExitInstance();
    return code;
}

// The font and message-bus libraries Qt loads keep caches for the life of the process; a build
// with the leak checker leaves them out.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
