#pragma once

namespace tickplay {
struct Song;

// Advances the replay by one tick: row start, frame update of every channel, tempo and
// advance, audio refresh of every channel.
void playTick(Song* song);

}  // namespace tickplay
