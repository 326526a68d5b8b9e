#pragma once
// The pattern data as a tracker shows it: what one channel plays on one row of one position,
// and the one text form of such a cell that every program and the page show.

#include <cstddef>
#include <cstdint>

namespace tickplay {
struct Song;

struct PatternCell {
    uint8_t rowNote;     // the row's own note: 0 = none, 1..60
    int16_t note;        // rowNote plus the position's transpose for the channel, -127..187
                         // (outside 1..60 the replay clamps it); 0 when rowNote is 0
    uint8_t instrument;  // 0 = none, 1..255 (a number above instrumentCount triggers nothing)
    uint8_t command;     // first row command 0x0..0xF
    uint8_t param;       // its parameter
    uint8_t command2;    // second row command 0x0..0xF
    uint8_t param2;      // its parameter
    uint8_t track;       // the track the position gives the channel, 0..255
    int8_t transpose;    // the position's transpose for the channel, included in note
};

// The cell of `channel` on `row` of `position`. False, and *cell untouched, when position,
// row or channel lies outside the song (positionCount, trackLength, channelCount).
bool patternCell(const Song* song, uint32_t position, uint32_t row, uint32_t channel, PatternCell* cell);

// "C-3 01 A0F 000": the note (C-1 for note 1 up to B-5 for note 60, sharps as C#3; "---" none,
// "???" a transposed note outside 1..60), the instrument in two decimal digits ("00" none, "??"
// above 99), then each command as one hex digit and its parameter as two. An empty cell is
// "--- 00 000 000". kCellTextBytes with the terminating NUL.
constexpr size_t kCellTextBytes = 15;
void patternCellText(const PatternCell& cell, char text[kCellTextBytes]);

}  // namespace tickplay
