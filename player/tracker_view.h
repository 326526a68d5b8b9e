#pragma once
// The tracker view: the rows around the one being heard, one column of cells per channel, as a
// tracker shows its patterns. Cells in, lines out: the drawing knows nothing of the song, only
// of the CellSource it reads, so it is tested with fixed cells.
//
//   row|1              |2              |3
//    06|C-3 01 A0F 000 |--- 00 000 000 |...
//   >07|D#3 02 000 C40 |...
//
// The current row is marked with '>' (and drawn in reverse with colours). Cells narrow to fit
// every channel (14 columns, then 10, 6 and 3: note, instrument, commands); when even the
// narrowest leave channels out, the view shows them a page at a time. With colours, muted
// channels are dimmed; without, their heading says so. Every line fits the width given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/module/pattern_cell.h"

namespace tickplay {

// What one channel plays on one row: the engine's pattern cell, as the library and the page
// read it too.
using ViewCell = PatternCell;

// Where the view reads its cells.
class CellSource {
public:
    virtual ~CellSource() = default;
    // The cell of `channel` on `row` of `position`; false when there is none there.
    virtual bool cell(uint32_t position, uint32_t row, uint32_t channel, ViewCell* cell) const = 0;
};

// What one drawing shows.
struct ViewFrame {
    uint32_t position = 0;      // the position heard
    uint32_t row = 0;           // the row heard, 0..rowCount - 1
    uint32_t rowCount = 1;      // rows per track, 1..64
    uint32_t channelCount = 1;  // 1..16
    uint16_t muted = 0;         // bit c: channel c is muted
};

struct ViewStyle {
    size_t room = 79;  // columns every line stays within
    size_t lines = 8;  // lines of the view, its heading included; 2 at the least
    bool colour = false;
    uint32_t page = 0;  // which page of channels, when they do not all fit; taken modulo the pages
};

// Pages of channels the view has at this width: 1 when every channel fits.
uint32_t trackerPages(uint32_t channelCount, size_t room);

// The view's lines, the heading first, each within style.room columns (escape sequences of
// colour aside).
std::vector<std::string> trackerLines(const CellSource& cells, const ViewFrame& frame, const ViewStyle& style);

// A cell as the view's widest column shows it, "C-3 01 A0F 000"; an empty cell is
// "--- 00 000 000".
std::string cellText(const ViewCell& cell);

}  // namespace tickplay
