#include "cli/terminal.h"

#include <windows.h>

#include <cstdlib>

namespace tickplay::cli {
namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultLines = 24;
constexpr DWORD kStopCheckMs = 250;  // a console stop raises the flag on a thread of its own: seen this often
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
constexpr DWORD ENABLE_VIRTUAL_TERMINAL_PROCESSING = 0x0004;
#endif

DWORD savedInputMode = 0;
bool keyInputOn = false;
bool restoreAtExit = false;
int shownColumns = 0;  // the size terminalResized last saw
int shownLines = 0;

bool isConsole(DWORD which, DWORD* mode) { return GetConsoleMode(GetStdHandle(which), mode) != 0; }

void restoreAtExitHook() { stopKeyInput(); }

// The window's size in character cells; false when standard error is no console.
bool windowSize(int* columns, int* lines) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) == 0) return false;
    *columns = info.srWindow.Right - info.srWindow.Left + 1;
    *lines = info.srWindow.Bottom - info.srWindow.Top + 1;
    return *columns > 0 && *lines > 0;
}

int keyOf(const KEY_EVENT_RECORD& key) {
    switch (key.wVirtualKeyCode) {
        case VK_LEFT:
            return kKeyLeft;
        case VK_RIGHT:
            return kKeyRight;
        case VK_UP:
            return kKeyUp;
        case VK_DOWN:
            return kKeyDown;
        case VK_PRIOR:
            return kKeyPageUp;
        case VK_NEXT:
            return kKeyPageDown;
        case VK_ESCAPE:
            return kKeyEscape;  // the console gives Esc as a key of its own: no wait needed
        default:
            break;
    }
    const wchar_t c = key.uChar.UnicodeChar;
    return c > 0 && c < 0x7F ? int(c) : kNoKey;
}

}  // namespace

bool errorTerminal() {
    DWORD mode = 0;
    return isConsole(STD_ERROR_HANDLE, &mode);
}

bool statusTerminal() { return errorTerminal(); }

bool keyTerminal() {
    DWORD mode = 0;
    return isConsole(STD_INPUT_HANDLE, &mode);
}

int terminalColumns() {
    int columns = 0, lines = 0;
    return windowSize(&columns, &lines) ? columns : kDefaultColumns;
}

int terminalLines() {
    int columns = 0, lines = 0;
    return windowSize(&columns, &lines) ? lines : kDefaultLines;
}

bool terminalResized() {
    int columns = kDefaultColumns, lines = kDefaultLines;
    windowSize(&columns, &lines);
    const bool changed = columns != shownColumns || lines != shownLines;
    shownColumns = columns;
    shownLines = lines;
    return changed;
}

void watchTerminalSize() { terminalResized(); }

// A console that takes virtual-terminal sequences says so when asked to process them.
bool terminalClearsLines() {
    static const bool clears = [] {
        HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        DWORD mode = 0;
        if (GetConsoleMode(err, &mode) == 0) return false;
        if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
        return SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    }();
    return clears;
}

bool terminalHasColour() {
    const char* noColour = std::getenv("NO_COLOR");
    if (noColour != nullptr && noColour[0] != '\0') return false;
    return terminalClearsLines();
}

bool startKeyInput() {
    if (keyInputOn) return true;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (GetConsoleMode(in, &savedInputMode) == 0) return false;
    // No line input, no echo; processed input stays, so Ctrl-C still reaches the stop handler.
    const DWORD keys = (savedInputMode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT;
    if (SetConsoleMode(in, keys) == 0) return false;
    keyInputOn = true;
    if (!restoreAtExit) {
        restoreAtExit = true;
        std::atexit(restoreAtExitHook);
    }
    return true;
}

// The console hands over whole keys, one input record each: a burst is many records, and no
// key needs a wait.
int readKey(uint64_t) {
    if (!keyInputOn) return kNoKey;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        DWORD waiting = 0;
        if (GetNumberOfConsoleInputEvents(in, &waiting) == 0 || waiting == 0) return kNoKey;
        INPUT_RECORD record;
        DWORD got = 0;
        if (ReadConsoleInputW(in, &record, 1, &got) == 0 || got == 0) return kNoKey;
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        const int key = keyOf(record.Event.KeyEvent);
        if (key != kNoKey) return key;
    }
}

void waitForInput(uint64_t deadlineNs, const std::atomic<bool>& stop) {
    if (stop.load()) return;
    DWORD waitMs = kStopCheckMs;
    if (deadlineNs != 0) {
        LARGE_INTEGER now, frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        const uint64_t nowNs =
            uint64_t(now.QuadPart) / uint64_t(frequency.QuadPart) * 1000000000ull +
            uint64_t(now.QuadPart) % uint64_t(frequency.QuadPart) * 1000000000ull / uint64_t(frequency.QuadPart);
        const uint64_t leftMs = deadlineNs > nowNs ? (deadlineNs - nowNs + 999999) / 1000000 : 0;
        if (leftMs < waitMs) waitMs = static_cast<DWORD>(leftMs);
    }
    if (keyInputOn)
        WaitForSingleObject(GetStdHandle(STD_INPUT_HANDLE), waitMs);
    else
        Sleep(waitMs);
}

void stopKeyInput() {
    if (!keyInputOn) return;
    keyInputOn = false;
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedInputMode);
}

}  // namespace tickplay::cli
