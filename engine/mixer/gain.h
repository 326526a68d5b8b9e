#pragma once
// The listener's gain: a whole number of decibels applied to a rendered block after the mix,
// each sample scaled by a 16.16 fixed-point factor, rounded and saturated to 16 bits. At 0 dB
// the block is left untouched, so every sample is exactly as mixed. The factors are constants
// of the source, not computed at run time, so the output is the same on every machine.

#include <cstdint>

#include "engine/mixer/block.h"

namespace tickplay {

constexpr int kMinGainDb = -30;
constexpr int kMaxGainDb = 12;
constexpr uint32_t kUnityGain = 1u << 16;  // the factor of 0 dB, 1.0 in 16.16

// The 16.16 factor of `db` (clamped to kMinGainDb..kMaxGainDb): round(65536 * 10^(db / 20)),
// 2072 at -30 dB, 130762 at +6 dB, 260904 at +12 dB.
uint32_t gainFactor(int db);

// One sample through the factor: (sample * factor + 0x8000) >> 16 (arithmetic shift: rounds
// half up), clamped to -32768..32767.
int16_t applyGainToSample(int16_t sample, uint32_t factor);

// Every sample of a block (interleaved s16le stereo) through gainFactor(db); nothing at 0 dB.
void applyGain(uint8_t block[kBlockBytes], int db);

}  // namespace tickplay
