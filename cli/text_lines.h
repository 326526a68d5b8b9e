#pragma once
// The lines of a small text file a user writes (a playlist, a configuration file), read the way
// editors on every system save them: a UTF-8 byte-order mark first is left out, a line ends at
// '\n' (a '\r' before it is dropped), and blanks around a line are not part of it.

#include <cstddef>
#include <string_view>

namespace tickplay::cli {

// Calls take(number, line) for each line, numbered from 1, until it returns false.
template <typename Take>
void forEachLine(std::string_view text, Take take) {
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) text.remove_prefix(kUtf8Mark.size());
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    size_t number = 0;
    while (!text.empty()) {
        ++number;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && blank(line.front())) line.remove_prefix(1);
        while (!line.empty() && blank(line.back())) line.remove_suffix(1);
        if (!take(number, line)) return;
    }
}

}  // namespace tickplay::cli
