#pragma once
// Console output. Every message goes out in one call, so the lines of the main thread and of
// the stop handler never interleave within a line.

#include <initializer_list>
#include <string_view>

namespace tickplay::io {

enum class ConsoleStream { Out, Error };

// Opens /dev/null onto standard input, output or error where one is closed, so that no file the
// program opens later becomes one of them (a capture file taking the place of standard output
// would get the banner). Call first thing, before any file is opened. Nothing to do on Windows.
void openStandardStreams();

// True when standard output was closed as the program started (openStandardStreams put the
// null device in its place): whatever is written there is lost.
bool standardOutputWasClosed();

// From here on the messages for standard output go to standard error: standard output carries
// sound (the player's WAV is written there), and no text may go into it.
void moveOutputToError();

// Writes the pieces, joined, as one message. Safe in a signal handler on POSIX (one writev).
void writeMessage(ConsoleStream stream, std::initializer_list<std::string_view> pieces);

}  // namespace tickplay::io
