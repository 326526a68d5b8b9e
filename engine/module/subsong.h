#pragma once
#include <cstdint>

namespace tickplay {
struct Song;

// Puts all sixteen channels into their silent start state (instrument, waveSourcePtr and the
// four pan fields are kept).
void resetChannels(Song* song);

// Sets the sequencer to row 0 of `position`, fetched and played by the next tick, with no jump,
// break or song end pending. Tempo and channels are left as they are.
void seekPosition(Song* song, int16_t position);

// Sets the song to the start of subsong n (0 = the whole song), pans and resets the channels.
// Returns 1, or 0 without changing anything when n > subsongCount.
int startSubsong(Song* song, uint32_t subsong);

// Puts the whole playback state back as loadSong leaves it, subsong 0 started: unlike a
// subsong start, which keeps what the channel reset keeps (each channel's instrument and wave),
// the song then plays exactly as a freshly loaded one (tested by RestartSong.EqualsAFreshLoad).
// The listener's controls (mutes, peak metering) stay. For a seek backwards without a second
// Song.
void restartSong(Song* song);

}  // namespace tickplay
