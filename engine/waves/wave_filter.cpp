/*
 * Turns the unfiltered block of the wave bank into its low-pass and high-pass variants with
 * integer arithmetic. One recursive step does the work for both passes: the seed pass runs it over
 * each wave only to settle its state, and the bank pass resumes from such a seed and stores two
 * outputs per sample. Both passes walk the same span table, so a wave's index selects its samples
 * and its seed alike.
 */
#include "engine/waves/wave_filter.h"

#include "engine/limits.h"

namespace tickplay {

namespace {

constexpr int32_t kSampleOne = 1 << 16;          // 16.16: one sample step
constexpr int32_t kStateMax = 127 * kSampleOne;  // clip targets: fraction dropped
constexpr int32_t kStateMin = -128 * kSampleOne;
// Shifting first keeps the product in 32 bits: 295 * 32768 is about 9.7 million, while 295 times
// an unshifted full-scale state would overflow.
constexpr int kProductShift = 8;  // inputs of the coefficient products, 16.16 >> 8

// Clips a 16.16 value whose integer part leaves the signed-byte range to that range's end;
// values inside keep their fraction.
inline int32_t clipState(int32_t v) {
    // The shift rounds down, so one unit below -128 * 65536 gives -129 and is clipped.
    const int32_t whole = v >> 16;
    if (whole > 127) return kStateMax;
    if (whole < -128) return kStateMin;
    return v;
}

// The lengths double from 4, so the waves before a code total its own length less 4: code 3 starts
// at 32 - 4 = 28.
constexpr WaveSpan triangleSpan(int code) {
    return {static_cast<uint16_t>(kTriangleSetOffset + waveLength(code) - 4), static_cast<uint16_t>(waveLength(code))};
}
constexpr WaveSpan sawtoothSpan(int code) {
    return {static_cast<uint16_t>(kSawtoothSetOffset + waveLength(code) - 4), static_cast<uint16_t>(waveLength(code))};
}
constexpr WaveSpan squareSpan(int w) {
    return {static_cast<uint16_t>(kSquareSetOffset + (w - 1) * kSquareSamples), kSquareSamples};
}

}  // namespace

// Seeds are indexed by position here, so reordering the entries would pair waves with the wrong
// seeds.
const WaveSpan waveSpans[kWavesPerBlock] = {
    triangleSpan(0), triangleSpan(1), triangleSpan(2), triangleSpan(3), triangleSpan(4),
    triangleSpan(5), sawtoothSpan(0), sawtoothSpan(1), sawtoothSpan(2), sawtoothSpan(3),
    sawtoothSpan(4), sawtoothSpan(5), squareSpan(1),   squareSpan(2),   squareSpan(3),
    squareSpan(4),   squareSpan(5),   squareSpan(6),   squareSpan(7),   squareSpan(8),
    squareSpan(9),   squareSpan(10),  squareSpan(11),  squareSpan(12),  squareSpan(13),
    squareSpan(14),  squareSpan(15),  squareSpan(16),  squareSpan(17),  squareSpan(18),
    squareSpan(19),  squareSpan(20),  squareSpan(21),  squareSpan(22),  squareSpan(23),
    squareSpan(24),  squareSpan(25),  squareSpan(26),  squareSpan(27),  squareSpan(28),
    squareSpan(29),  squareSpan(30),  squareSpan(31),  squareSpan(32),  {kNoiseOffset, kNoiseSamples},
};

int32_t filterStep(FilterState* state, int32_t f, int8_t x) {
    const int32_t high = clipState(int32_t{x} * kSampleOne - state->band - state->low);
    state->band = clipState(state->band + f * (high >> kProductShift));
    // Uses the band just updated, not the previous one. From a zero state with f = 25 and x = 100,
    // high is 6553600, band 640000 and low 62500.
    state->low = clipState(state->low + f * (state->band >> kProductShift));
    return high;
}

void computeFilterSeeds(const int8_t* unfiltered, FilterSeedTable* seeds) {
    for (int k = 0; k < kFilterCoefficients; ++k) {
        const int32_t f = filterCoefficient(k);
        for (int i = 0; i < kWavesPerBlock; ++i) {
            const int8_t* wave = unfiltered + waveSpans[i].offset;
            FilterState state{0, 0};
            for (int run = 0; run < kSeedWarmUpRuns; ++run) {
                for (int j = 0; j < waveSpans[i].length; ++j) filterStep(&state, f, wave[j]);
            }
            // Clipped states fit 16 bits after the shift, from -32768 to 32767.
            seeds->band[k * kWavesPerBlock + i] = static_cast<int16_t>(state.band >> kSeedShift);
            seeds->low[k * kWavesPerBlock + i] = static_cast<int16_t>(state.low >> kSeedShift);
        }
    }
}

void filterWaveBank(WaveBank* bank, const FilterSeedTable& seeds) {
    const int8_t* unfiltered = bank->blocks[kUnfilteredBlock];
    for (int k = 0; k < kFilterCoefficients; ++k) {
        const int32_t f = filterCoefficient(k);
        int8_t* lowPass = bank->blocks[k];
        // Coefficient k writes blocks k and 32 + k, so block 31, the source, is never overwritten.
        int8_t* highPass = bank->blocks[kUnfilteredBlock + 1 + k];
        for (int i = 0; i < kWavesPerBlock; ++i) {
            // Every wave starts from its own seed: no state carries over from the wave before.
            FilterState state{int32_t{seeds.band[k * kWavesPerBlock + i]} * (1 << kSeedShift),
                              int32_t{seeds.low[k * kWavesPerBlock + i]} * (1 << kSeedShift)};
            const int end = waveSpans[i].offset + waveSpans[i].length;
            for (int j = waveSpans[i].offset; j < end; ++j) {
                const int32_t high = filterStep(&state, f, unfiltered[j]);
                lowPass[j] = static_cast<int8_t>(state.low >> 16);
                highPass[j] = static_cast<int8_t>(high >> 16);
            }
        }
    }
}

}  // namespace tickplay
