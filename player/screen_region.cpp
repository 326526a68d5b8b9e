/*
 * Turns new lines into the escape text that redraws them and remembers them for the next
 * comparison; the caller must print each text, in order.
 */
#include "player/screen_region.h"

namespace tickplay {
namespace {

constexpr const char* kClearToScreenEnd = "\033[J";
constexpr const char* kClearToLineEnd = "\033[K";

// Zero gives no text, since terminals take a count of 0 as 1.
std::string cursorDown(size_t rows) { return rows == 0 ? "" : "\033[" + std::to_string(rows) + "B"; }
std::string cursorUp(size_t rows) { return rows == 0 ? "" : "\033[" + std::to_string(rows) + "A"; }

}  // namespace

std::string ScreenRegion::update(const std::vector<std::string>& lines, bool whole) {
    std::string text;
    if (whole || lines.size() != lines_.size()) {
        text = std::string("\r") + kClearToScreenEnd;
        for (size_t i = 0; i < lines.size(); ++i) {
            // A newline scrolls at the screen's bottom, where cursor-down would stop.
            if (i > 0) text += "\r\n";
            text += lines[i];
        }
        text += '\r';
        text += cursorUp(lines.empty() ? 0 : lines.size() - 1);
        lines_ = lines;
        return text;
    }
    size_t at = 0;  // the row the cursor is on, from the region's first
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == lines_[i]) continue;
        // If rows 1 and 3 changed, the moves are down 1, down 2, then up 3.
        text += cursorDown(i - at) + "\r" + lines[i] + kClearToLineEnd;
        at = i;
        lines_[i] = lines[i];
    }
    if (!text.empty()) {
        text += '\r';
        text += cursorUp(at);
    }
    return text;
}

std::string ScreenRegion::clear() {
    lines_.clear();
    return std::string("\r") + kClearToScreenEnd;
}

}  // namespace tickplay
