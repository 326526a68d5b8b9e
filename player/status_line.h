#pragma once
// The player's status line and final line, laid out for a width. Every field has a label and a
// fixed width for the song, so none moves while it plays; a narrow terminal loses whole fields,
// in a fixed order, never a field cut in the middle:
//
//   0:12/1:49  pos 08/61  row 07  spd 6    track  2/17  ▁▃▅▇-▂▁▁  loop  gain +3
//
// The clock (song time heard / length) is kept to the last; then the meters (or "paused" in
// their place), the position, the row, the track, the speed, the loop and the gain go, in that
// order from last to first. A message of the keys ("no channel 9: the song has 8") takes the
// place of the fields after the row for a moment (of the row and the position too where it
// would have too little room), and so does "paused" where the meters have none. Positions count from 1 and rows from 0, as the console and --help have always shown
// them. Pure functions: tested at every width.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/limits.h"

namespace tickplay {

// What the line shows, as the block being heard left the song.
struct StatusFacts {
    uint64_t songBlock = 0;    // song time of the block heard, in blocks of 1/50 s from 0
    uint64_t totalBlocks = 0;  // the song's length in blocks; 0: not known ("-:--")
    uint32_t position = 0;     // 0..positionCount - 1, shown from 1
    uint32_t positionCount = 1;
    uint32_t row = 0;          // 0..rowCount - 1, shown from 0
    uint32_t rowCount = 1;     // rows per track, 1..64
    uint32_t ticksPerRow = 0;  // 0..255
    size_t track = 1;          // place in the list, from 1
    size_t trackCount = 1;     // the track field is shown only for a list of more than one
    int gainDb = 0;            // shown when not 0
    bool looping = false;
    bool paused = false;
    uint32_t channelCount = 0;               // meters, one column each
    uint16_t muted = 0;                      // bit c: channel c is muted, its meter a '-'
    uint8_t meterLevels[kMaxChannels] = {};  // 0 (silent) .. kMeterLevels
};

constexpr int kMeterLevels = 8;  // block characters from one eighth to full

// The meter level of a channel's peak (0..kChannelPeakFull and above).
uint8_t meterLevel(uint16_t peak);

// The status line in at most `room` columns (the terminal's width less one: a line that fills
// the last column makes some terminals wrap). `message`, when not empty, replaces the fields
// after the row.
std::string statusLine(const StatusFacts& facts, const std::string& message, size_t room);

// The final line in at most `room` columns: "stopped at position 3/5, row 12, after 0:04 of
// 0:06" when it fits, shorter forms when not, and at the least the first word of `reason`.
std::string finalLine(const std::string& reason, const StatusFacts& facts, size_t room);

// Columns a UTF-8 text takes (each of ours one column a character).
size_t textColumns(const std::string& text);

}  // namespace tickplay
