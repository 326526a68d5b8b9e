#pragma once
// The lines the player owns at the bottom of the terminal: the tracker view, when shown, and
// the status line under it. The cursor is kept at the start of the first of them, so a redraw
// first goes nowhere, and after a resize "\r\033[J" (clear to the end of the screen) takes away
// every row the old lines now take, also in a terminal that re-wraps them. A redraw rewrites only
// the lines that changed.

#include <cstddef>
#include <string>
#include <vector>

namespace tickplay {

class ScreenRegion {
public:
    // The text that puts `lines` on the screen in place of those shown, rewriting only those that
    // differ unless `whole` (after a resize, or when lines were printed above); empty when
    // nothing changed. Each line must fit the width.
    std::string update(const std::vector<std::string>& lines, bool whole);

    // The text that clears the region, leaving the cursor where it began: for lines printed
    // above it, or the final line.
    std::string clear();

    // Lines on screen now.
    size_t shown() const { return lines_.size(); }

private:
    std::vector<std::string> lines_;  // on screen, first to last
};

}  // namespace tickplay
