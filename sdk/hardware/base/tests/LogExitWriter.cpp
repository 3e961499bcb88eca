// A program that writes a line through theLogFile from an exit handler that runs after every
// destructor of the program's static objects: the handler is registered before any static
// object is built (the pre-initialisation functions of an executable run before the
// initialisers of the program and of its libraries, and exit handlers run in the reverse order
// of their registration). It stands in for the threads of a card left open, which keep
// writing lines while the process exits. Argument: the log's name (in VX7000CAST_LOG_DIR).
#include "hardware/base/LogFile.h"

#include <cstdlib>

namespace {

void WriteAfterEverything() {
    theLogFile.WriteLog("%s", "after the exit handlers");
}

void RegisterFirst(int, char**, char**) {
    std::atexit(WriteAfterEverything);
}

__attribute__((section(".preinit_array"),
               used)) void (*const g_registerFirst)(int, char**, char**) = RegisterFirst;

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    theLogFile.SetNamedFile(argv[1]);
    theLogFile.WriteLog("%s", "before the exit");
    return 0;
}
