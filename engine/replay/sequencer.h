#pragma once

#include <cstdint>

namespace tickplay {
struct Song;

// Advances the replay by one tick: row start, frame update of every channel, tempo and
// advance, audio refresh of every channel.
void playTick(Song* song);

// playTick up to its last step, the audio refresh of every channel: for a skip through the
// song, which refreshes the channels its own way (engine/mixer/skip.cpp).
void playTickBeforeRefresh(Song* song);

// Continues the song at row 0 of `position` with the next tick, the channels sounding on as
// they are and the tempo kept; songEnded is cleared, as after a subsong start. Returns 1, or 0
// without changing anything when position >= positionCount.
int jumpToPosition(Song* song, uint32_t position);

// Clears songEnded, so that the next time the song reaches its end can be seen. Nothing in
// the replay reads the flag: clearing it changes no sample (tested by
// SongEnd.ClearingTheFlagChangesNoBlock).
void clearSongEnd(Song* song);

}  // namespace tickplay
