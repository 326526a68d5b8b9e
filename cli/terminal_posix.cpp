#include "cli/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tickplay::cli {
namespace {

constexpr int kDefaultColumns = 80;

termios savedMode;                     // the mode before startKeyInput
termios keyMode;                       // the mode while keys are read
volatile sig_atomic_t keyInputOn = 0;  // the terminal is in the key mode; the suspend handler reads it
bool restoreAtExit = false;
bool suspendHandled = false;  // our handler is on SIGTSTP

// The bytes of a key sequence already read but not yet returned ("\033[C" comes in one read).
unsigned char pending[16];
int pendingCount = 0;

int takeByte() {
    if (pendingCount == 0) return -1;
    const int byte = pending[0];
    std::memmove(pending, pending + 1, size_t(pendingCount - 1));
    --pendingCount;
    return byte;
}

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
    errno = savedErrno;
}

}  // namespace

bool statusTerminal() {
    if (isatty(STDERR_FILENO) == 0) return false;
    const char* term = std::getenv("TERM");
    return term == nullptr || std::strcmp(term, "dumb") != 0;
}

bool keyTerminal() { return isatty(STDIN_FILENO) != 0; }

int terminalColumns() {
    winsize size = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kDefaultColumns;
}

bool terminalClearsLines() { return true; }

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

int readKey() {
    if (keyInputOn == 0) return kNoKey;
    if (pendingCount == 0) {
        if (!inForeground()) return kNoKey;
        ssize_t got = read(STDIN_FILENO, pending, sizeof pending);
        if (got <= 0) return kNoKey;
        pendingCount = int(got);
    }
    const int byte = takeByte();
    if (byte != kKeyEscape || pendingCount == 0) return byte;
    // An arrow: ESC [ C or ESC O C (right), D (left). Another sequence is dropped whole.
    if (pending[0] == '[' || pending[0] == 'O') {
        takeByte();
        int last = takeByte();
        while (last >= 0 && (last < 0x40 || last > 0x7E)) last = takeByte();  // parameters of the sequence
        if (last == 'C') return kKeyRight;
        if (last == 'D') return kKeyLeft;
        return kNoKey;
    }
    return kKeyEscape;
}

void stopKeyInput() {
    if (keyInputOn == 0) return;
    keyInputOn = 0;
    pendingCount = 0;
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
