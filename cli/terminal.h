#pragma once
// The terminal the player runs in: whether standard input and error are one, its size and
// colours, and its keys read one at a time without echo while playing. POSIX terminals through
// termios, the Windows console through its own calls (ReadConsoleInputW; virtual-terminal
// sequences where the console takes them).

#include <atomic>
#include <cstdint>

#include "cli/keys.h"

namespace tickplay::cli {

// True when standard error is a terminal that can show a status line: on POSIX not TERM=dumb.
bool statusTerminal();

// True when standard error is a terminal at all (TERM=dumb included): it gets a plain final line.
bool errorTerminal();

// True when standard input is a terminal (a console on Windows).
bool keyTerminal();

// Columns and lines of the terminal on standard error; 80 and 24 when it does not say. Read
// again only after a resize, so a call costs nothing.
int terminalColumns();
int terminalLines();

// True once after each change of the terminal's size (SIGWINCH on POSIX); the first call after
// watchTerminalSize says false.
bool terminalResized();

// From here on a resize is noticed (and ends waitForInput at once).
void watchTerminalSize();

// True when the terminal on standard error takes "\r\033[K" (back to the line's start, clear to
// its end) and the cursor movements of the tracker view; otherwise a line is overwritten with
// spaces.
bool terminalClearsLines();

// True when colours and attributes may be sent: NO_COLOR is not set (or empty), and the
// terminal has them (on POSIX a TERM of a colour terminal, or COLORTERM; on Windows a console
// that takes virtual-terminal sequences).
bool terminalHasColour();

// Keys from then on arrive one by one, without echo and without waiting for a line break; the
// interrupt keys still stop the program. False when standard input is no terminal. The mode is
// put back by stopKeyInput, and at exit.
bool startKeyInput();

// The next key pressed, or kNoKey at once when none is whole yet. Reads what is waiting first,
// so a burst comes out key by key and a sequence split over reads whole; a lone Esc comes out
// once nothing has followed it for a tenth of a second (`nowNs` is the monotonic time).
int readKey(uint64_t nowNs);

// Waits, without polling, until a key may be read, a signal arrived, `stop` is raised or the
// monotonic time `deadlineNs` has come (0: no deadline). A lone Esc still waiting for what may
// follow it brings the deadline forward to when it counts. On Windows a console stop is seen
// within a quarter of a second.
void waitForInput(uint64_t deadlineNs, const std::atomic<bool>& stop);

// Puts the terminal's mode back as it was before startKeyInput. Safe to call again.
void stopKeyInput();

}  // namespace tickplay::cli
