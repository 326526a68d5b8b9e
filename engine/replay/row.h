#pragma once

namespace tickplay {
struct Song;
struct Channel;

// Plays the current row of the channel's track: instrument trigger, note latch and both row commands.
void applyRow(Song* song, Channel* ch);

}  // namespace tickplay
