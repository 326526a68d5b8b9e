#pragma once

namespace tickplay {
struct Song;
struct Channel;

// One frame (tick) of a channel: delay, cuts, envelope, slides, vibrato, script, modulation,
// wave choice, final period and volume.
void updateChannelFrame(Song* song, Channel* ch);

}  // namespace tickplay
