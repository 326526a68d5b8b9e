#include "cli/console_control.h"

#include <windows.h>

#include "cli/terminal.h"
#include "io/console.h"

namespace tickplay::cli {

std::atomic<bool> abortRequested{false};
std::atomic<int> stopSignal{0};
std::atomic<bool> statusLineShown{false};

std::atomic<unsigned> stopRequests{0};

namespace {

// Called by the system on a thread of its own. Ctrl-C and Ctrl-Break print "aborted" and raise
// the flag; every event is reported handled, so the default handling never ends the process.
BOOL WINAPI consoleControlHandler(DWORD code) {
    if (code == CTRL_C_EVENT || code == CTRL_BREAK_EVENT) {
        // The status line is cleared, or left above where the console takes no sequences.
        if (statusLineShown.load())
            io::writeMessage(io::ConsoleStream::Error, {terminalClearsLines() ? "\r\033[K" : "\n"});
        io::writeMessage(io::ConsoleStream::Out, {"aborted\n"});
        stopRequests.fetch_add(1);
        abortRequested.store(true);
    }
    return TRUE;
}

}  // namespace

void registerConsoleControlHandler() { SetConsoleCtrlHandler(consoleControlHandler, TRUE); }

// A console stop ends with status 0 on Windows: there is no signal to die by.
void endByStopSignal() {}

}  // namespace tickplay::cli
