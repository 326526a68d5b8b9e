// The process-wide tables and the wave bank: pan gains, constant tables, the unfiltered waves
// and the 62 filtered variants.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <vector>

#include "engine/limits.h"
#include "engine/waves/wave_bank.h"
#include "engine/waves/wave_filter.h"

namespace tickplay {
namespace {

class WaveBankTest : public ::testing::Test {
protected:
    // Runs once before the first test of this fixture. The bank is global and shared by its tests,
    // so a test that overwrites it must leave it rebuilt. The plain TEST cases in between read
    // tables that need no build.
    static void SetUpTestSuite() { buildWaveBank(); }

    // The unfiltered block lies between the two filter outputs: for coefficient k from 0 to 30,
    // block k holds the low output and block 32 + k the high one.
    static const int8_t* unfiltered() { return waveBank.blocks[kUnfilteredBlock]; }
    // Widening to int makes failed comparisons print numbers, where int8_t would print characters.
    static std::vector<int> samples(const int8_t* from, int n) { return std::vector<int>(from, from + n); }
};

// ---- Pan tables ----

struct PanCase {
    int position;
    int32_t left;
    int32_t right;
};

// The table ends and the gains of the default pan positions a song starts with.
const PanCase kPanCases[] = {
    {0, 254, 0},     {32, 250, 49},  {64, 235, 97},  {96, 212, 141}, {128, 180, 180},
    {160, 141, 212}, {193, 96, 236}, {225, 48, 250}, {255, 0, 254},
};

TEST_F(WaveBankTest, PanGainsAtKnownPositions) {
    for (const PanCase& c : kPanCases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(panTables.panLeftTable[c.position], c.left);
        EXPECT_EQ(panTables.panRightTable[c.position], c.right);
    }
}

// The long runs pin the rounding at the flat end of each curve, where one step changes the gain by
// less than one. The short lists pin the steep end.
TEST_F(WaveBankTest, PanTableRunsAndSums) {
    const int32_t* left = panTables.panLeftTable;
    const int32_t* right = panTables.panRightTable;
    // The left start angle lies just above pi/2, so the left table starts at 254, never 255.
    for (int i = 0; i <= 14; ++i) EXPECT_EQ(left[i], 254) << i;
    for (int i = 15; i <= 20; ++i) EXPECT_EQ(left[i], 253) << i;
    for (int i = 21; i <= 25; ++i) EXPECT_EQ(left[i], 252) << i;
    // Closes the run from the other side: entry 26 must already be lower, so the run of 252 cannot
    // be longer than expected.
    EXPECT_LT(left[26], 252);
    EXPECT_EQ(std::vector<int32_t>(left + 252, left + 256), (std::vector<int32_t>{6, 4, 3, 0}));
    EXPECT_EQ(std::vector<int32_t>(right, right + 7), (std::vector<int32_t>{0, 1, 3, 4, 6, 7, 9}));
    for (int i = 242; i <= 255; ++i) EXPECT_EQ(right[i], 254) << i;
    EXPECT_LT(right[241], 254);
    for (int i = 0; i < 256; ++i) {
        EXPECT_GE(left[i], 0) << i;
        EXPECT_LE(left[i], 254) << i;
        EXPECT_GE(right[i], 0) << i;
        EXPECT_LE(right[i], 254) << i;
    }
    // The sums cover the entries between the pinned runs. They differ, 41556 against 41303,
    // because the tables are not mirror images: the left one holds 254 for 15 entries, the right
    // one for 14.
    EXPECT_EQ(std::accumulate(left, left + 256, 0), 41556);
    EXPECT_EQ(std::accumulate(right, right + 256, 0), 41303);
}

// ---- Constant tables ----

TEST(ConstantTables, PeriodsFallByOctave) {
    // Entry 0 is no part of the falling sequence, so the loops below begin at note 2 and, for the
    // octave check, at note 13.
    EXPECT_EQ(periodTable[0], 0);
    EXPECT_EQ(periodTable[1], 3424);
    EXPECT_EQ(periodTable[12], 1812);
    EXPECT_EQ(periodTable[13], 1712);
    EXPECT_EQ(periodTable[25], 856);
    EXPECT_EQ(periodTable[36], 453);
    EXPECT_EQ(periodTable[49], 214);
    EXPECT_EQ(periodTable[60], 113);
    for (int note = 2; note <= 60; ++note) EXPECT_LT(periodTable[note], periodTable[note - 1]) << note;
    // An octave up halves the period, give or take the rounding of the fixed values.
    for (int note = 13; note <= 60; ++note) {
        // Doubling a rounded period doubles its error, hence the tolerance of 2. Note 36 is 453,
        // for example, and no whole number at note 48 is exactly half of that.
        EXPECT_NEAR(periodTable[note] * 2, periodTable[note - 12], 2) << note;
    }
}

TEST(ConstantTables, VibratoIsTruncatedSine) {
    EXPECT_EQ(vibratoTable[0], 0);
    EXPECT_EQ(vibratoTable[1], 24);
    EXPECT_EQ(vibratoTable[16], 255);
    EXPECT_EQ(vibratoTable[32], 0);
    EXPECT_EQ(vibratoTable[33], -24);
    EXPECT_EQ(vibratoTable[48], -255);
    EXPECT_EQ(vibratoTable[63], -24);
    for (int i = 0; i < 64; ++i) {
        // The cast cuts towards zero, so both halves of the wave lose their fraction alike: entry
        // 1 is 24.99 and becomes 24, entry 33 is -24.99 and becomes -24, not -25.
        const double v = 255.0 * std::sin(2.0 * std::numbers::pi * i / 64.0);
        EXPECT_EQ(vibratoTable[i], static_cast<int16_t>(v)) << i;
    }
}

TEST(ConstantTables, WaveLengthOffsetsSumShorterWaves) {
    int offset = 0;
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(waveLengthOffset[k], offset) << k;
        offset += waveLength(k);
    }
    // The lengths double from 4 to 128 samples, so the offsets are 0, 4, 12, 28, 60 and 124 and
    // the total is 252. The sawtooth set must begin right there, without a gap after the
    // triangles.
    EXPECT_EQ(offset, kSawtoothSetOffset - kTriangleSetOffset);
}

// Spans 0 to 5 are the triangles, 6 to 11 the sawtooths, 12 to 43 the 32 squares and 44 the noise.
// As they tile the block, the filter tests that walk the spans reach each sample exactly once.
TEST(ConstantTables, WaveSpansTileTheBlock) {
    int offset = 0;
    for (int i = 0; i < kWavesPerBlock; ++i) {
        EXPECT_EQ(waveSpans[i].offset, offset) << i;
        offset += waveSpans[i].length;
    }
    EXPECT_EQ(offset, kWaveBlockSize);
    EXPECT_EQ(waveSpans[6].offset, kSawtoothSetOffset);
    EXPECT_EQ(waveSpans[12].offset, kSquareSetOffset);
    EXPECT_EQ(waveSpans[44].offset, kNoiseOffset);
    EXPECT_EQ(waveSpans[44].length, kNoiseSamples);
}

// ---- Unfiltered waves (read from block 31 after the whole bank is built) ----

TEST_F(WaveBankTest, Sawtooths) {
    const int8_t* saw = unfiltered() + kSawtoothSetOffset;
    EXPECT_EQ(samples(saw, 4), (std::vector<int>{-128, -43, 42, 127}));
    // The ramp rises by the whole part of 255 / (n - 1), so the lost remainder decides where it
    // ends. With 8 samples the step is 36 and the last value is -128 + 7 * 36 = 124; with 4
    // samples the step is exactly 85 and the ramp reaches 127.
    const int lastSamples[6] = {127, 124, 127, 120, 124, 126};
    for (int k = 0; k < 6; ++k) {
        const int n = waveLength(k);
        EXPECT_EQ(saw[waveLengthOffset[k]], -128) << k;
        EXPECT_EQ(saw[waveLengthOffset[k] + n - 1], lastSamples[k]) << k;
    }
    const int8_t* saw128 = saw + waveLengthOffset[5];
    for (int i = 0; i < 128; ++i) EXPECT_EQ(saw128[i], -128 + 2 * i) << i;
}

TEST_F(WaveBankTest, Triangles) {
    const int8_t* tri = unfiltered() + kTriangleSetOffset;
    EXPECT_EQ(samples(tri + waveLengthOffset[0], 4), (std::vector<int>{0, 127, 0, -128}));
    EXPECT_EQ(samples(tri + waveLengthOffset[1], 8), (std::vector<int>{0, 64, 127, 64, 0, -64, -128, -64}));
    const int8_t* tri128 = tri + waveLengthOffset[5];
    EXPECT_EQ(samples(tri128, 3), (std::vector<int>{0, 4, 8}));
    EXPECT_EQ(tri128[31], 124);
    // The step is 4, so the peak would be 32 * 4 = 128, which int8_t cannot hold; it is stored as
    // 127. The trough at sample 96 does reach -128.
    EXPECT_EQ(tri128[32], 127);
    EXPECT_EQ(tri128[33], 124);
    EXPECT_EQ(tri128[63], 4);
    EXPECT_EQ(tri128[64], 0);
    EXPECT_EQ(tri128[96], -128);
    EXPECT_EQ(tri128[127], -4);
}

TEST_F(WaveBankTest, SquaresWidenByTwoSamples) {
    for (int w = 1; w <= 32; ++w) {
        SCOPED_TRACE(w);
        const int8_t* square = unfiltered() + kSquareSetOffset + (w - 1) * 128;
        // The high part is the last 2 * w samples: two of them for w = 1, and half of the wave for
        // w = 32.
        const int low = 128 - 2 * w;
        for (int i = 0; i < 128; ++i) ASSERT_EQ(square[i], i < low ? -128 : 127) << i;
    }
}

TEST_F(WaveBankTest, NoiseBeginsWithKnownSamples) {
    EXPECT_EQ(samples(unfiltered() + kNoiseOffset, 8), (std::vector<int>{127, 127, -88, -30, 120, 62, 44, -110}));
}

// ---- Filter seeds ----

TEST(FilterSeeds, WarmUpRunsOfFirstTriangle) {
    const int8_t triangle4[4] = {0, 127, 0, -128};
    const FilterState afterRun[3] = {{-93550, 141075}, {-196950, 242425}, {-296975, 304200}};
    FilterState state{0, 0};
    for (int run = 0; run < 3; ++run) {
        // The state carries over from one run to the next, so the expected values are those after
        // 4, 8 and 12 samples.
        for (int8_t x : triangle4) filterStep(&state, filterCoefficient(0), x);
        EXPECT_EQ(state.band, afterRun[run].band) << run;
        EXPECT_EQ(state.low, afterRun[run].low) << run;
    }
    // A seed is the state after the third run without its low 8 bits, rounded down and not towards
    // zero: -296975 / 256 is -1160.06 and gives -1161, while 304200 / 256 is 1188.3 and gives
    // 1188.
    EXPECT_EQ(filterSeedTable().band[0], -1161);
    EXPECT_EQ(filterSeedTable().low[0], 1188);
}

TEST_F(WaveBankTest, SeedTableMatchesTheSeedRule) {
    static FilterSeedTable computed;
    computeFilterSeeds(unfiltered(), &computed);
    // Seeds are stored coefficient by coefficient with 45 waves each, so n / 45 is the coefficient
    // and n % 45 the wave.
    for (int n = 0; n < kFilterSeedCount; ++n) {
        ASSERT_EQ(filterSeedTable().band[n], computed.band[n]) << "k " << n / 45 << " wave " << n % 45;
        ASSERT_EQ(filterSeedTable().low[n], computed.low[n]) << "k " << n / 45 << " wave " << n % 45;
    }
}

TEST(FilterSeeds, ReachTheClipLimits) {
    const FilterSeedTable& seeds = filterSeedTable();
    // This is the seed of the last coefficient for wave 0, the triangle of four samples. The two
    // checks below show that no band seed is lower and that the low seeds reach the top of the
    // 16-bit range.
    EXPECT_EQ(seeds.band[30 * kWavesPerBlock + 0], -32768);
    EXPECT_EQ(*std::min_element(seeds.band, seeds.band + kFilterSeedCount), -32768);
    EXPECT_EQ(*std::max_element(seeds.low, seeds.low + kFilterSeedCount), 32767);
}

// ---- Filtered blocks ----

TEST_F(WaveBankTest, FirstFilteredSamples) {
    EXPECT_EQ(samples(waveBank.blocks[0], 4), (std::vector<int>{4, 4, 5, 5}));
    EXPECT_EQ(samples(waveBank.blocks[32], 4), (std::vector<int>{-1, 127, -13, -128}));
}

// Each wave of each filtered block is the filter's output run over that wave alone, from the
// seed of its own coefficient and wave: nothing carries over from the wave before it.
TEST_F(WaveBankTest, EveryWaveIsFilteredFromItsOwnSeed) {
    const FilterSeedTable& seeds = filterSeedTable();
    for (int k = 0; k < kFilterCoefficients; ++k) {
        for (int i = 0; i < kWavesPerBlock; ++i) {
            // Multiplying by 256 brings the seed back to the scale of the filter state, with the
            // low 8 bits zero. Wave 0 at coefficient 0 thus starts from a band of -297216, not
            // from the -296975 its warm-up ended with.
            FilterState state{seeds.band[k * 45 + i] * 256, seeds.low[k * 45 + i] * 256};
            for (int j = waveSpans[i].offset; j < waveSpans[i].offset + waveSpans[i].length; ++j) {
                // One step advances the state and returns the high output, so state.low may be
                // read only after the call. The shift by 16 brings both outputs to the range of a
                // sample.
                const int32_t high = filterStep(&state, filterCoefficient(k), unfiltered()[j]);
                ASSERT_EQ(waveBank.blocks[k][j], state.low >> 16) << "k " << k << " wave " << i << " sample " << j;
                ASSERT_EQ(waveBank.blocks[32 + k][j], high >> 16) << "k " << k << " wave " << i << " sample " << j;
            }
        }
    }
}

// The output run starts from the three-run state with its low 8 bits cleared. Starting from the
// exact three-run state instead changes the output of 148 of the 1395 waves.
TEST_F(WaveBankTest, SeedsDropTheLowEightBits) {
    int differing = 0;
    for (int k = 0; k < kFilterCoefficients; ++k) {
        const int32_t f = filterCoefficient(k);
        for (int i = 0; i < kWavesPerBlock; ++i) {
            const int8_t* wave = unfiltered() + waveSpans[i].offset;
            const int n = waveSpans[i].length;
            // The same three warm-up runs as for the seeds, but the output run below goes on from
            // the state as it is.
            FilterState state{0, 0};
            for (int run = 0; run < 3; ++run) {
                for (int j = 0; j < n; ++j) filterStep(&state, f, wave[j]);
            }
            bool differs = false;
            for (int j = 0; j < n; ++j) {
                // The step stays outside the condition below, which stops evaluating after the
                // first difference. The state has to advance for every sample either way.
                const int32_t high = filterStep(&state, f, wave[j]);
                const int o = waveSpans[i].offset + j;
                differs =
                    differs || waveBank.blocks[k][o] != (state.low >> 16) || waveBank.blocks[32 + k][o] != (high >> 16);
            }
            // Counts waves, not samples: a wave with several differing samples adds one.
            differing += differs ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 148);
}

TEST_F(WaveBankTest, FilteringLeavesTheUnfilteredBlockAlone) {
    std::vector<int8_t> before(unfiltered(), unfiltered() + kWaveBlockSize);
    // The filter reads the unfiltered block and writes to the same bank. It gets the usual seeds,
    // so the filtered blocks end up as they were and the other tests still find a valid bank.
    filterWaveBank(&waveBank, filterSeedTable());
    EXPECT_EQ(std::memcmp(before.data(), unfiltered(), kWaveBlockSize), 0);
    // Two blank blocks would compare equal as well; these samples show that the block holds real
    // waves.
    EXPECT_EQ(before[kSawtoothSetOffset], -128);
    EXPECT_EQ(before[kNoiseOffset + 2], -88);
}

// Building again over a scribbled bank gives the same bytes: every sample of every block and
// every pan gain is written, and nothing depends on what was there before.
TEST_F(WaveBankTest, RebuildIsIdentical) {
    // Static storage keeps copies of this size off the stack.
    static WaveBank first;
    static PanTables firstPan;
    std::memcpy(&first, &waveBank, sizeof first);
    std::memcpy(&firstPan, &panTables, sizeof firstPan);
    // A build that returned early because the bank had been built before would leave the 0x55
    // bytes and fail below. The copies above must therefore be taken first. The rebuild also
    // restores the shared tables for the tests that follow.
    std::memset(&waveBank, 0x55, sizeof waveBank);
    std::memset(&panTables, 0x55, sizeof panTables);
    buildWaveBank();
    EXPECT_EQ(std::memcmp(&first, &waveBank, sizeof first), 0);
    EXPECT_EQ(std::memcmp(&firstPan, &panTables, sizeof firstPan), 0);
}

}  // namespace
}  // namespace tickplay
