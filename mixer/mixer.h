#pragma once
#include <cstdint>

namespace tickplay {
struct Song;

// Mixes `frames` frames (>= 1) of all channels in use. Samples are stored as little-endian
// signed 16-bit values at left and right, both advancing by `stride` bytes per frame.
void mixSamples(Song* song, uint32_t frames, uint8_t* left, uint8_t* right, uint32_t stride);

// Renders one 1/50-second block: speedMultiplier times playTick, then mixSamples of
// (outputRate / 50) / speedMultiplier frames.
void renderTick(Song* song, uint8_t* left, uint8_t* right, uint32_t stride);

}  // namespace tickplay
