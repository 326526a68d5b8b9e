#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tickplay::platform {
namespace {

constexpr int kDefaultColumns = 80;

termios savedMode;         // the mode before startKeyInput
bool keyInputOn = false;   // the terminal is in the key mode
bool restoreAtExit = false;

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
    if (keyInputOn) return true;
    if (!keyTerminal() || tcgetattr(STDIN_FILENO, &savedMode) != 0) return false;
    termios keys = savedMode;
    // No line editing and no echo; ISIG stays, so Ctrl-C and Ctrl-\ still raise their signals.
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 0;   // a read returns at once, with what is there
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) return false;
    keyInputOn = true;
    if (!restoreAtExit) {
        restoreAtExit = true;
        std::atexit(restoreAtExitHook);
    }
    return true;
}

int readKey() {
    if (!keyInputOn) return kNoKey;
    if (pendingCount == 0) {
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
    if (!keyInputOn) return;
    keyInputOn = false;
    pendingCount = 0;
    while (tcsetattr(STDIN_FILENO, TCSANOW, &savedMode) != 0 && errno == EINTR) {
    }
}

}  // namespace tickplay::platform
