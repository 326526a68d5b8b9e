#pragma once
#include <cstdint>

namespace tickplay {
struct Song;

// Advances the replay by one tick: row start, frame update of every channel, tempo and
// advance, audio refresh of every channel.
void playTick(Song* song);

// Moves playback to row 0 of `position` (< positionCount; others are ignored), as a position
// jump does, but at once: the next tick starts that row.
void jumpToPosition(Song* song, uint16_t position);

}  // namespace tickplay
