#pragma once
#include <cstdint>

namespace tickplay {
struct Song;

constexpr int kFramesPerBlock = 44100 / 50;       // 882
constexpr int kBlockBytes = kFramesPerBlock * 4;  // 3528: interleaved s16le stereo, left first

// Renders one output block exactly as the playback driver does: the buffer is cleared, then
// filled by one renderTick (with a speed multiplier of 4 the last two frames stay zero).
void renderBlock(Song* song, uint8_t block[kBlockBytes]);

}  // namespace tickplay
