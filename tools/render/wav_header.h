#pragma once
// The 44-byte RIFF/WAVE header in front of 44100 Hz, 2-channel, 16-bit PCM: the same header the
// player's capture writes.

#include <array>
#include <cstdint>

#include "mixer/block.h"

namespace tickplay {

constexpr uint32_t kWavHeaderBytes = 44;
constexpr uint32_t kWavRiffOverhead = 36;  // bytes counted by the RIFF size besides the data
// The most PCM bytes whose RIFF size (data + 36) still fits an unsigned 32-bit field, and the
// whole blocks within them: about 6.7 hours of sound.
constexpr uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - kWavRiffOverhead;
constexpr uint64_t kWavMaxBlocks = kWavMaxDataBytes / kBlockBytes;

// The header for `dataBytes` bytes of sample data.
std::array<uint8_t, kWavHeaderBytes> wavHeader(uint32_t dataBytes);

}  // namespace tickplay
