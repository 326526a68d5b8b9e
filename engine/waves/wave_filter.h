#pragma once
// The two-state filter that makes the 62 filtered blocks of the wave bank, and the seed rule
// that gives each filtered wave its starting state.

#include <cstdint>

#include "engine/waves/wave_bank.h"

namespace tickplay {

constexpr int kFilterCoefficients = 31;  // coefficient numbers 0..30
constexpr int kWavesPerBlock = 45;       // 6 triangles, 6 sawtooths, 32 squares, noise
constexpr int kSeedWarmUpRuns = 3;       // runs over a wave before its seed is taken
constexpr int kSeedShift = 8;            // seeds keep a filter state without its low 8 bits

// Coefficient of coefficient number k (0..30): 25, 34, ..., 295.
constexpr int32_t filterCoefficient(int k) { return 25 + 9 * k; }

// One wave of a bank block: where it starts and how many samples it has.
struct WaveSpan {
    uint16_t offset;  // first sample within a block, 0..6519
    uint16_t length;  // samples, 4..1920
};

// The 45 waves of a block in block order: triangles 4..128, sawtooths 4..128, squares 1..32,
// noise. Their lengths add up to the block size.
extern const WaveSpan waveSpans[kWavesPerBlock];

// Filter state in 16.16 on the sample scale (sample x enters as x * 65536), each value kept
// within -128 * 65536 .. 127 * 65536 + 0xFFFF by the clip.
struct FilterState {
    int32_t band;
    int32_t low;
};

// Runs one filter step of coefficient f (25..295) on sample x; returns the high output (16.16).
int32_t filterStep(FilterState* state, int32_t f, int8_t x);

// Computes every seed from the unfiltered block (6520 samples) by the seed rule: three runs
// over the wave from a zero state, then band and low shifted right by 8.
void computeFilterSeeds(const int8_t* unfiltered, FilterSeedTable* seeds);

// Fills the 31 low-pass and 31 high-pass blocks of bank from its unfiltered block, starting
// each wave from its seed.
void filterWaveBank(WaveBank* bank, const FilterSeedTable& seeds);

}  // namespace tickplay
