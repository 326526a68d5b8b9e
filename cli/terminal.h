#pragma once
// The terminal the player runs in: whether standard input and error are one, its width, and its
// keys read one at a time without echo while playing. POSIX terminals through termios, the
// Windows console through its own calls (ReadConsoleInputW; virtual-terminal sequences where the
// console takes them).

namespace tickplay::cli {

// Keys beyond the characters themselves (which readKey returns as their code, 1..0x7F).
constexpr int kNoKey = 0;
constexpr int kKeyEscape = 0x1B;
constexpr int kKeyLeft = 0x101;
constexpr int kKeyRight = 0x102;

// True when standard error is a terminal that can show a status line: on POSIX not TERM=dumb.
bool statusTerminal();

// True when standard input is a terminal (a console on Windows).
bool keyTerminal();

// Columns of the terminal on standard error; 80 when it does not say.
int terminalColumns();

// True when the terminal on standard error takes "\r\033[K" (back to the line's start, clear to
// its end); otherwise a line is overwritten with spaces.
bool terminalClearsLines();

// Keys from then on arrive one by one, without echo and without waiting for a line break; the
// interrupt keys still stop the program. False when standard input is no terminal. The mode is
// put back by stopKeyInput, and at exit.
bool startKeyInput();

// The next key pressed, or kNoKey at once when none is waiting.
int readKey();

// Puts the terminal's mode back as it was before startKeyInput. Safe to call again.
void stopKeyInput();

}  // namespace tickplay::cli
