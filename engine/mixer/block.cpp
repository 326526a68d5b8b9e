#include "engine/mixer/block.h"

#include <cstring>

#include "engine/mixer/mixer.h"

namespace tickplay {

namespace {
constexpr uint32_t kBytesPerSample = 2;                 // signed 16-bit, little-endian
constexpr uint32_t kFrameStride = 2 * kBytesPerSample;  // left then right
}  // namespace

void renderBlock(Song* song, uint8_t block[kBlockBytes]) {
    // Cleared first: with a speed multiplier of 4 one renderTick fills 880 frames, and the last
    // two frames of the block stay silent (tested by RenderBlock.MultiplierFourLeavesTwoSilentFrames).
    std::memset(block, 0, kBlockBytes);
    renderTick(song, block, block + kBytesPerSample, kFrameStride);
}

}  // namespace tickplay
