/*
 * Joins the pieces of a message in a stack buffer and passes it to WriteFile, so that a message
 * within kMessageBytes takes a single write.
 */
#include "platform/console.h"

#include <windows.h>

namespace tickplay::platform {

constexpr size_t kMessageBytes = 4096;  // longer messages go out in several writes

void writeMessage(ConsoleStream stream, std::initializer_list<std::string_view> pieces) {
    HANDLE out = GetStdHandle(stream == ConsoleStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    char message[kMessageBytes];
    size_t used = 0;
    auto flush = [&] {
        DWORD written = 0;
        if (used > 0) WriteFile(out, message, DWORD(used), &written, nullptr);
        used = 0;
    };
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            // Flushes only when more bytes wait: 4096 bytes still go out in one write, 5000 as
            // 4096 and 904.
            if (used == kMessageBytes) flush();
            size_t take = piece.size() < kMessageBytes - used ? piece.size() : kMessageBytes - used;
            CopyMemory(message + used, piece.data(), take);
            used += take;
            piece.remove_prefix(take);
        }
    }
    flush();
}

}  // namespace tickplay::platform
