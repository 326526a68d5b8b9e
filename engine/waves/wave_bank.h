#pragma once
// Process-wide tables: pan gains, note periods, vibrato sine, and the bank of every waveform
// in 63 filter variants. loadSong builds them the first time it runs (ensureWaveBank), so no
// song can play before they exist; afterwards they are read-only.

#include <cstdint>

namespace tickplay {

constexpr int kWaveBlockSize = 6520;     // samples in one filter variant of the bank
constexpr int kFilterBlocks = 63;        // 31 low-pass, unfiltered, 31 high-pass
constexpr int kUnfilteredBlock = 31;     // block of filter position 32
constexpr int kTriangleSetOffset = 0;    // 252 samples: triangles of 4..128
constexpr int kSawtoothSetOffset = 252;  // 252 samples: sawtooths of 4..128
constexpr int kSquareSetOffset = 504;    // 32 squares of 128 samples
constexpr int kSquareCount = 32;         // squares 1..32 in the square set
constexpr int kNoiseOffset = 4600;       // 1920 samples of noise
constexpr int kNoiseSamples = 1920;
constexpr int kFilterSeedCount = 31 * 45;  // coefficient numbers x waves of a block

struct PanTables {
    int32_t panLeftTable[256];   // left gain by pan position, 254 at 0 down to 0 at 255
    int32_t panRightTable[256];  // right gain by pan position, 0 at 0 up to 254 at 255
};

struct WaveBank {
    int8_t blocks[kFilterBlocks][kWaveBlockSize];  // block p - 1 for filter position p
};

// Band and low filter states (16.16 >> 8) after three warm-up runs, per coefficient and wave.
struct FilterSeedTable {
    int16_t band[kFilterSeedCount];  // indexed by k * 45 + wave
    int16_t low[kFilterSeedCount];
};

extern PanTables panTables;
extern WaveBank waveBank;
extern const int16_t periodTable[61];      // period by note 0..60; entry 0 is 0
extern const int16_t vibratoTable[64];     // one sine cycle scaled to +-255
extern const uint8_t waveLengthOffset[6];  // start of the wave of code k in a triangle or sawtooth set

// The seeds: constant data made by the seed rule (computeFilterSeeds in waves/wave_filter.h,
// printed by tools/waveseeds), so start-up runs no warm-up. Valid before buildWaveBank.
const FilterSeedTable& filterSeedTable();

// Fills panTables and all 63 blocks of waveBank. Running it again gives identical contents;
// it writes the tables every song reads, so only a test or a benchmark calls it directly, while
// no other thread plays.
void buildWaveBank();

// Builds the tables once per process, the first time any thread asks; a thread that asks while
// another builds them waits until they are complete. loadSong calls it before anything else.
void ensureWaveBank();

}  // namespace tickplay
