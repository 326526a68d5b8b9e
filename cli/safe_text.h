#pragma once
// Text that came from a file (a module's title and instrument names, a file name, a line of a
// playlist), made safe to show on a terminal or in a message: it can never move the cursor,
// change colours, ring the bell, set the window title or confuse a terminal's decoder. Valid
// UTF-8 is kept as it is, so every name a user can read stays readable.

#include <string>
#include <string_view>

namespace tickplay::cli {

// The character every refused byte or character becomes.
constexpr char kReplacement = '?';

// One line of text: each control character (C0, DEL, the C1 range U+0080..U+009F, and the
// bidirectional overrides and isolates U+202A..U+202E and U+2066..U+2069, which reorder what a
// terminal shows) becomes '?', and so does each byte that is not part of valid UTF-8
// (overlong forms, surrogates and code points past U+10FFFF included). Line breaks too.
std::string safeText(std::string_view text);

// The same for several lines: a line break '\n' is kept, everything else as safeText does.
std::string safeLines(std::string_view text);

// One line as safeText makes it, but each refused byte shown as an escape (\n, \t, \r, \xNN)
// rather than '?': for what the user typed, quoted back in a usage error, so that a value
// holding a line break or a terminal control reads exactly as it was given.
std::string escapedText(std::string_view text);

}  // namespace tickplay::cli
