#include "cli/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/key_decoder.h"
#include "io/stop_signals.h"

namespace tickplay::cli {
namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultLines = 24;
constexpr uint64_t kNanosecondsPerSecond = 1000000000;

termios savedMode;                     // the mode before startKeyInput
termios keyMode;                       // the mode while keys are read
volatile sig_atomic_t keyInputOn = 0;  // the terminal is in the key mode; the suspend handler reads it
bool restoreAtExit = false;
bool suspendHandled = false;  // our handler is on SIGTSTP
bool inputEnded = false;      // standard input hung up or failed: no key comes any more

KeyDecoder decoder;

// The size, read once and again after each SIGWINCH.
volatile sig_atomic_t sizeChanged = 1;  // the size must be read (again)
bool resizeSeen = false;                // terminalResized has a change to report
bool sizeWatched = false;
int columns = kDefaultColumns;
int lines = kDefaultLines;

void restoreAtExitHook() { stopKeyInput(); }

// True while this process is in the terminal's foreground, or the terminal is not its
// controlling one: only then are keys read and the mode set (a background job that touched its
// controlling terminal would be stopped by SIGTTIN or SIGTTOU).
bool inForeground() {
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground == -1 || foreground == getpgrp();
}

void handleSuspend(int signalNumber);

void installSuspendHandler() {
    struct sigaction action = {};
    action.sa_handler = handleSuspend;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
}

// Ctrl-Z: the shell gets its terminal back as it was, the process stops as it would by
// default, and once continued in the foreground the keys are read again.
void handleSuspend(int) {
    const int savedErrno = errno;
    if (keyInputOn != 0) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    signal(SIGTSTP, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(SIGTSTP);  // stopped here until SIGCONT
    sigprocmask(SIG_BLOCK, &only, nullptr);
    installSuspendHandler();
    if (keyInputOn != 0 && inForeground()) tcsetattr(STDIN_FILENO, TCSANOW, &keyMode);
    sizeChanged = 1;  // the terminal may have changed meanwhile
    errno = savedErrno;
}

void handleResize(int) { sizeChanged = 1; }

void readSize() {
    if (sizeChanged == 0) return;
    sizeChanged = 0;
    winsize size = {};
    int newColumns = kDefaultColumns;
    int newLines = kDefaultLines;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) {
        if (size.ws_col > 0) newColumns = size.ws_col;
        if (size.ws_row > 0) newLines = size.ws_row;
    }
    if (newColumns != columns || newLines != lines) resizeSeen = true;
    columns = newColumns;
    lines = newLines;
}

// The signals that end a wait: the stop signals, and a resize.
sigset_t wakingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : io::kStopSignals) sigaddset(&set, sig);
    sigaddset(&set, SIGWINCH);
    return set;
}

// The monotonic clock, as audio/clock.h reads it (cli/ does not link the audio layer).
uint64_t monotonicNow() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * kNanosecondsPerSecond + uint64_t(now.tv_nsec);
}

// Reads what standard input holds into the decoder; false when nothing was read.
bool readWaiting() {
    if (keyInputOn == 0 || inputEnded || decoder.room() == 0) return false;
    pollfd in = {STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0) return false;
    if ((in.revents & (POLLERR | POLLNVAL)) != 0 || !inForeground()) {
        if ((in.revents & (POLLERR | POLLNVAL)) != 0) inputEnded = true;
        return false;
    }
    uint8_t bytes[KeyDecoder::kCapacity];
    const ssize_t got = read(STDIN_FILENO, bytes, decoder.room());
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) inputEnded = true;  // hung up
    if (got <= 0) return false;
    decoder.feed(bytes, size_t(got), monotonicNow());
    return true;
}

}  // namespace

bool errorTerminal() { return isatty(STDERR_FILENO) != 0; }

bool statusTerminal() {
    if (!errorTerminal()) return false;
    const char* term = std::getenv("TERM");
    return term == nullptr || std::strcmp(term, "dumb") != 0;
}

bool keyTerminal() { return isatty(STDIN_FILENO) != 0; }

int terminalColumns() {
    readSize();
    return columns;
}

int terminalLines() {
    readSize();
    return lines;
}

bool terminalResized() {
    readSize();
    const bool seen = resizeSeen;
    resizeSeen = false;
    return seen;
}

void watchTerminalSize() {
    if (sizeWatched) return;
    sizeWatched = true;
    struct sigaction action = {};
    action.sa_handler = handleResize;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, nullptr);
    sizeChanged = 1;
    readSize();
    resizeSeen = false;
}

bool terminalClearsLines() { return true; }

bool terminalHasColour() {
    const char* noColour = std::getenv("NO_COLOR");
    if (noColour != nullptr && noColour[0] != '\0') return false;
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0) return false;
    const char* colourTerm = std::getenv("COLORTERM");
    if (colourTerm != nullptr && colourTerm[0] != '\0') return true;
    // The families of terminals that have had colours for decades; a plain vt100 has none.
    constexpr const char* kColourTerms[] = {"xterm", "screen",    "tmux",  "rxvt", "linux", "vte",   "konsole",
                                            "gnome", "alacritty", "kitty", "foot", "st-",   "putty", "cygwin"};
    for (const char* family : kColourTerms)
        if (std::strncmp(term, family, std::strlen(family)) == 0) return true;
    return std::strstr(term, "color") != nullptr;
}

bool startKeyInput() {
    if (keyInputOn != 0) return true;
    if (!keyTerminal() || tcgetattr(STDIN_FILENO, &savedMode) != 0) return false;
    if (!inForeground()) return false;
    keyMode = savedMode;
    // No line editing and no echo; ISIG stays, so Ctrl-C and Ctrl-\ still raise their signals.
    keyMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keyMode.c_cc[VMIN] = 0;  // a read returns at once, with what is there
    keyMode.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keyMode) != 0) return false;
    keyInputOn = 1;
    inputEnded = false;
    decoder.clear();
    if (!suspendHandled) {
        // A suspend the parent set to ignored stays ignored.
        struct sigaction previous = {};
        sigaction(SIGTSTP, nullptr, &previous);
        if (previous.sa_handler == SIG_DFL) {
            installSuspendHandler();
            suspendHandled = true;
        }
    }
    if (!restoreAtExit) {
        restoreAtExit = true;
        std::atexit(restoreAtExitHook);
    }
    return true;
}

int readKey(uint64_t nowNs) {
    if (keyInputOn == 0) return kNoKey;
    // Whole keys first; only when none is left is more read, so a long paste is taken in
    // pieces the decoder can hold and every byte after a held Esc is seen before it counts.
    for (;;) {
        const int key = decoder.takeKey();
        if (key != kNoKey) return key;
        if (!readWaiting()) break;
    }
    return decoder.takeHeld(nowNs);
}

void waitForInput(uint64_t deadlineNs, const std::atomic<bool>& stop) {
    const uint64_t held = keyInputOn != 0 ? decoder.heldUntil() : 0;
    if (held != 0 && (deadlineNs == 0 || held < deadlineNs)) deadlineNs = held;
    // The waking signals are held back from the test of the flags to the wait, which lets them
    // in again: one that comes in between ends the wait at once instead of being missed.
    const sigset_t waking = wakingSignals();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &waking, &before);
    if (!stop.load() && sizeChanged == 0) {
        const uint64_t nowNs = monotonicNow();
        timespec timeout = {};
        timespec* limit = nullptr;
        if (deadlineNs != 0) {
            const uint64_t left = deadlineNs > nowNs ? deadlineNs - nowNs : 0;
            timeout.tv_sec = static_cast<time_t>(left / kNanosecondsPerSecond);
            timeout.tv_nsec = static_cast<long>(left % kNanosecondsPerSecond);
            limit = &timeout;
        }
        // Keys are waited for only while they can be read: in the background, or after a hang
        // up, the input is left alone (a readable terminal that may not be read would end every
        // wait at once).
        pollfd in = {STDIN_FILENO, POLLIN, 0};
        const bool watchInput = keyInputOn != 0 && !inputEnded && inForeground();
        if (!watchInput && limit == nullptr) {
            // Nothing to wait for but a signal; a second now and then guards a foreground regained.
            timeout.tv_sec = 1;
            limit = &timeout;
        }
        ppoll(&in, watchInput ? 1 : 0, limit, &before);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void stopKeyInput() {
    if (keyInputOn == 0) return;
    keyInputOn = 0;
    decoder.clear();
    // With SIGTTOU blocked the mode is put back even from the background (after Ctrl-Z and bg),
    // instead of the process being stopped at its last step.
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    while (tcsetattr(STDIN_FILENO, TCSANOW, &savedMode) != 0 && errno == EINTR) {}
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace tickplay::cli
