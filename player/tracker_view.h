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

namespace tickplay {

// What one channel plays on one row.
struct ViewCell {
    uint8_t rowNote = 0;     // the row's own note: 0 = none, 1..60
    int16_t note = 0;        // the note played, with the position's transpose: C-1..B-5 for 1..60,
                             // "???" for a transposed note outside them; not read when rowNote is 0
    uint8_t instrument = 0;  // 0 = none, 1..255 ("??" above 99)
    uint8_t command = 0;     // first row command 0x0..0xF
    uint8_t param = 0;       // its parameter
    uint8_t command2 = 0;    // second row command 0x0..0xF
    uint8_t param2 = 0;      // its parameter
};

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
