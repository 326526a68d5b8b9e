#include "cli/console_control.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "cli/terminal.h"
#include "io/console.h"
#include "io/file.h"
#include "io/stop_signals.h"

namespace tickplay::cli {

std::atomic<bool> abortRequested{false};
std::atomic<int> stopSignal{0};
std::atomic<unsigned> stopRequests{0};
std::atomic<bool> statusLineShown{false};

namespace {

constexpr char kAbortedLine[] = "aborted\n";
constexpr char kClearLine[] = "\r\033[K";

// Ctrl-C (SIGINT) and Ctrl-\ (SIGQUIT) print "aborted" with one write and raise the flag;
// SIGTERM and SIGHUP raise it quietly. Nothing else happens here: the loop stops on its own.
// The message goes where the player's messages go (standard error when the WAV is standard
// output).
extern "C" void consoleControlHandler(int signalNumber) {
    if (signalNumber == SIGINT || signalNumber == SIGQUIT) {
        int savedErrno = errno;
        if (statusLineShown.load()) io::writeMessage(io::ConsoleStream::Error, {kClearLine});
        io::writeMessage(io::ConsoleStream::Out, {kAbortedLine});
        errno = savedErrno;
    }
    int none = 0;
    stopSignal.compare_exchange_strong(none, signalNumber);
    stopRequests.fetch_add(1);
    abortRequested.store(true);
}

// A fatal signal (SIGXCPU under ulimit -t, SIGUSR1, an alarm) asks for nothing to be finished:
// the terminal's mode is put back, the status line cleared and the capture's temporary files
// removed, and the program ends by the signal as it would have without us.
extern "C" void endOnFatalSignal(int signalNumber) {
    stopKeyInput();
    if (statusLineShown.load()) io::writeMessage(io::ConsoleStream::Error, {kClearLine});
    io::removeTemporaryFilesNow();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);  // held until this handler returns, then it ends the program
}

}  // namespace

void registerConsoleControlHandler() {
    struct sigaction action = {};
    action.sa_handler = consoleControlHandler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // The handlers never run inside one another: a second Ctrl-C waits for the first to finish.
    for (int sig : io::kStopSignals) sigaddset(&action.sa_mask, sig);
    for (int sig : io::kStopSignals) {
        // A signal that was ignored when we started (nohup, a background job of a script)
        // stays ignored, as the parent asked.
        struct sigaction previous = {};
        sigaction(sig, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
    }
    // The fatal signals, unless ignored when we started.
    struct sigaction fatal = {};
    fatal.sa_handler = endOnFatalSignal;
    sigemptyset(&fatal.sa_mask);
    for (int sig : io::kStopSignals) sigaddset(&fatal.sa_mask, sig);
    for (int sig : io::kFatalSignals) sigaddset(&fatal.sa_mask, sig);
    for (int sig : io::kFatalSignals) {
        struct sigaction previous = {};
        sigaction(sig, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN) sigaction(sig, &fatal, nullptr);
    }
    // A WAV pipe whose reader went away is a failed write, reported and cleaned up like any
    // other, not the end of the process with "w.tmp" left behind.
    signal(SIGPIPE, SIG_IGN);
    // A parent may have started us with these signals blocked; they must reach the handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int sig : io::kStopSignals) sigaddset(&stopSignals, sig);
    sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr);
}

void endByStopSignal() {
    if (const int sig = stopSignal.load()) io::endBySignal(sig);
}

}  // namespace tickplay::cli
