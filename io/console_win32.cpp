#include "io/console.h"

#include <windows.h>

#include <atomic>

#include "io/windows_text.h"

namespace tickplay::io {
namespace {

constexpr size_t kMessageBytes = 4096;  // longer messages go out in several writes

bool isConsole(HANDLE out) {
    DWORD mode = 0;
    return GetConsoleMode(out, &mode) != 0;
}

// How many bytes at the end of `text` begin a UTF-8 character that is not complete yet.
size_t unfinishedCharacterBytes(const char* text, size_t size) {
    size_t back = 0;
    while (back < size && back < 3 && (static_cast<unsigned char>(text[size - 1 - back]) & 0xC0) == 0x80) ++back;
    if (back == size) return 0;
    unsigned char lead = static_cast<unsigned char>(text[size - 1 - back]);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return back + 1 < length ? back + 1 : 0;
}

std::atomic<bool> outputMoved{
    false};  // ConsoleStream::Out goes to standard error; read by the console handler's thread

}  // namespace

void openStandardStreams() {}

bool standardOutputWasClosed() { return GetStdHandle(STD_OUTPUT_HANDLE) == nullptr; }

void moveOutputToError() { outputMoved = true; }

// Messages are UTF-8. A console gets them as UTF-16 through the wide-character call, so a path
// with any letters shows as typed whatever the console's code page; a file or a pipe gets the
// UTF-8 bytes unchanged.
void writeMessage(ConsoleStream stream, std::initializer_list<std::string_view> pieces) {
    HANDLE out = GetStdHandle(stream == ConsoleStream::Out && !outputMoved ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    const bool console = isConsole(out);
    char message[kMessageBytes];
    size_t used = 0;
    auto flush = [&](bool last) {
        if (used == 0) return;
        if (!console) {
            DWORD written = 0;
            WriteFile(out, message, DWORD(used), &written, nullptr);
            used = 0;
            return;
        }
        // A character split between two writes is held back for the next one.
        size_t held = last ? 0 : unfinishedCharacterBytes(message, used);
        size_t ready = used - held;
        wchar_t wide[kMessageBytes];  // UTF-8 never needs more UTF-16 units than bytes
        int units = ready == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, message, int(ready), wide, int(kMessageBytes));
        DWORD written = 0;
        if (units > 0) WriteConsoleW(out, wide, DWORD(units), &written, nullptr);
        MoveMemory(message, message + ready, held);
        used = held;
    };
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            if (used == kMessageBytes) flush(false);
            size_t take = piece.size() < kMessageBytes - used ? piece.size() : kMessageBytes - used;
            CopyMemory(message + used, piece.data(), take);
            used += take;
            piece.remove_prefix(take);
        }
    }
    flush(true);
}

}  // namespace tickplay::io
