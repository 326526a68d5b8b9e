#pragma once
// Console output. Every message goes out in one call, so the lines of the main thread and of
// the stop handler never interleave within a line.

#include <initializer_list>
#include <string_view>

namespace tickplay::platform {

enum class ConsoleStream { Out, Error };

// Writes the pieces, joined, as one message.
void writeMessage(ConsoleStream stream, std::initializer_list<std::string_view> pieces);

}  // namespace tickplay::platform
