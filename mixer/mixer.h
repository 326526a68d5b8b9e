#pragma once
#include <cstdint>

namespace tickplay {
struct Song;

// Mixes `frames` frames (>= 1) of all channels in use. Samples are stored as little-endian
// signed 16-bit values at left and right, both advancing by `stride` bytes per frame.
void mixSamples(Song* song, uint32_t frames, uint8_t* left, uint8_t* right, uint32_t stride);

// Frames one tick renders: (outputRate / 50) / speedMultiplier, two truncating divisions in
// this order (882, 441, 294 or 220 frames at 44100 Hz).
uint32_t framesPerTick(const Song* song);

// One tick: playTick, then mixSamples of framesPerTick(song) frames.
void renderOneTick(Song* song, uint8_t* left, uint8_t* right, uint32_t stride);

// Renders one 1/50-second block: speedMultiplier times renderOneTick, each tick's frames after
// the previous tick's.
void renderTick(Song* song, uint8_t* left, uint8_t* right, uint32_t stride);

}  // namespace tickplay
