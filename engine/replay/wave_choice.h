#pragma once
// Choosing what a channel plays: rendering its square, pointing at the filter variant of its
// wave (or at a fresh noise offset), and at its ring modulator's wave. The audio refresh then
// copies the chosen waves into the channel's loops.

#include <cstdint>

namespace tickplay {
struct Song;
struct Channel;

// Renders square number squareWidth (mirrored above half, at least 1) of the current filter
// variant into squareBuffer, at the channel's wave length, and points Song.waveSource[2] at it.
void renderSquare(Song* song, Channel* ch);

// Points ringSourcePtr at the unfiltered triangle or sawtooth of the channel's wave length.
void chooseRingSource(const Song* song, Channel* ch);

// Points waveSourcePtr at the wave to copy: the channel's square, or the current filter
// variant of its triangle, sawtooth or noise. Noise takes the next offset of noiseSeed.
void chooseWave(const Song* song, Channel* ch);

// Noise read offset for the seed (0..1278, even) and the seed that follows it.
uint32_t noiseOffset(int32_t seed);
int32_t nextNoiseSeed(int32_t seed);

}  // namespace tickplay
