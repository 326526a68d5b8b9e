#pragma once
#include <cstdint>

namespace tickplay {
struct Song;

// Puts all sixteen channels into their silent start state (instrument, waveSourcePtr and the
// four pan fields are kept).
void resetChannels(Song* song);

// Sets the song to the start of subsong n (0 = the whole song), pans and resets the channels.
// Returns 1, or 0 without changing anything when n > subsongCount.
int startSubsong(Song* song, uint32_t subsong);

}  // namespace tickplay
