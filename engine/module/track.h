#pragma once
// Rows of the tracks and entries of the position list.

#include <cstdint>

#include "engine/limits.h"

namespace tickplay {

// One row of one track. An empty row is six zeros.
struct TrackRow {
    uint8_t note;        // 0 = none, 1..60 (indexes periodTable)
    uint8_t instrument;  // 0 = none, 1..instrumentCount (higher numbers are ignored by the replay)
    uint8_t command;     // first row command 0x0..0xF
    uint8_t param;       // its parameter
    uint8_t command2;    // second row command 0x0..0xF
    uint8_t param2;      // its parameter
};

// One position: the track and transpose each channel plays. Entries >= channelCount are unused.
struct SongPosition {
    uint8_t track[kMaxChannels];     // track number 0..lastTrack
    int8_t transpose[kMaxChannels];  // semitones added to the track's notes
};

}  // namespace tickplay
