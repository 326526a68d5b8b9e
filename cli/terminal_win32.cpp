#include "cli/terminal.h"

#include <windows.h>

#include <cstdlib>

namespace tickplay::cli {
namespace {

constexpr int kDefaultColumns = 80;
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
constexpr DWORD ENABLE_VIRTUAL_TERMINAL_PROCESSING = 0x0004;
#endif

DWORD savedInputMode = 0;
bool keyInputOn = false;
bool restoreAtExit = false;

bool isConsole(DWORD which, DWORD* mode) { return GetConsoleMode(GetStdHandle(which), mode) != 0; }

void restoreAtExitHook() { stopKeyInput(); }

}  // namespace

bool statusTerminal() {
    DWORD mode = 0;
    return isConsole(STD_ERROR_HANDLE, &mode);
}

bool keyTerminal() {
    DWORD mode = 0;
    return isConsole(STD_INPUT_HANDLE, &mode);
}

int terminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) != 0) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    return kDefaultColumns;
}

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

int readKey() {
    if (!keyInputOn) return kNoKey;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        DWORD waiting = 0;
        if (GetNumberOfConsoleInputEvents(in, &waiting) == 0 || waiting == 0) return kNoKey;
        INPUT_RECORD record;
        DWORD got = 0;
        if (ReadConsoleInputW(in, &record, 1, &got) == 0 || got == 0) return kNoKey;
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        switch (record.Event.KeyEvent.wVirtualKeyCode) {
            case VK_LEFT:
                return kKeyLeft;
            case VK_RIGHT:
                return kKeyRight;
            case VK_ESCAPE:
                return kKeyEscape;
            default:
                break;
        }
        const wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
        if (c > 0 && c < 0x80) return int(c);
    }
}

void stopKeyInput() {
    if (!keyInputOn) return;
    keyInputOn = false;
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedInputMode);
}

}  // namespace tickplay::cli
