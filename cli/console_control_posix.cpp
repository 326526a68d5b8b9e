#include "cli/console_control.h"
#include "io/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tickplay::cli {

std::atomic<bool> abortRequested{false};
std::atomic<int> stopSignal{0};
std::atomic<bool> statusLineShown{false};

namespace {

constexpr char kAbortedLine[] = "aborted\n";
constexpr char kClearLine[] = "\r\033[K";

// Ctrl-C (SIGINT) and Ctrl-\ (SIGQUIT) print "aborted" with one write and raise the flag;
// SIGTERM and SIGHUP raise it quietly. Nothing else happens here: the loop stops on its own.
extern "C" void consoleControlHandler(int signalNumber) {
    if (signalNumber == SIGINT || signalNumber == SIGQUIT) {
        int savedErrno = errno;
        ssize_t ignored = 0;
        if (statusLineShown.load()) ignored = write(STDERR_FILENO, kClearLine, sizeof kClearLine - 1);
        ignored = write(STDOUT_FILENO, kAbortedLine, sizeof kAbortedLine - 1);
        (void)ignored;
        errno = savedErrno;
    }
    int none = 0;
    stopSignal.compare_exchange_strong(none, signalNumber);
    abortRequested.store(true);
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
    const int sig = stopSignal.load();
    if (sig == 0) return;
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
}

}  // namespace tickplay::cli
