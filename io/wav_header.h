#pragma once
// The 44-byte RIFF/WAVE header in front of rendered blocks (44100 Hz, 2 channels, 16-bit PCM).
// The player's capture and tickplay-render both write it through writeWavHeader.

#include <cstdint>

#include "engine/mixer/block.h"

namespace tickplay {

constexpr uint32_t kWavHeaderBytes = 44;
constexpr uint32_t kRiffSizeBeyondData = 36;  // the RIFF size counts the header after its own field
// The most whole blocks whose RIFF size (data + 36) still fits the header's 32 bits:
// 1217394 blocks, about 6.7 hours.
constexpr uint32_t kWavMaxBlocks = (0xFFFFFFFFu - kRiffSizeBeyondData) / kBlockBytes;

// The header for `dataBytes` bytes of sample data.
void writeWavHeader(uint8_t header[kWavHeaderBytes], uint32_t dataBytes);

}  // namespace tickplay
