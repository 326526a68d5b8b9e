#include "engine/waves/wave_bank.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <thread>

#include "engine/limits.h"
#include "engine/waves/wave_filter.h"

namespace tickplay {

PanTables panTables;
WaveBank waveBank;

const int16_t periodTable[61] = {
    0,    3424, 3232, 3048, 2880, 2712, 2560, 2416, 2280, 2152, 2032, 1920, 1812, 1712, 1616, 1524,
    1440, 1356, 1280, 1208, 1140, 1076, 1016, 960,  906,  856,  808,  762,  720,  678,  640,  604,
    570,  538,  508,  480,  453,  428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240,
    226,  214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120,  113,
};

const int16_t vibratoTable[64] = {
    0,    24,   49,   74,   97,   120,  141,  161,  180,  197,  212,  224,  235,  244,  250,  253,
    255,  253,  250,  244,  235,  224,  212,  197,  180,  161,  141,  120,  97,   74,   49,   24,
    0,    -24,  -49,  -74,  -97,  -120, -141, -161, -180, -197, -212, -224, -235, -244, -250, -253,
    -255, -253, -250, -244, -235, -224, -212, -197, -180, -161, -141, -120, -97,  -74,  -49,  -24,
};

const uint8_t waveLengthOffset[6] = {0, 4, 12, 28, 60, 124};

namespace {

constexpr int kWaveLengthCodes = kLongestWaveCode + 1;  // waves of waveLength(k) samples, k = 0..5
constexpr int kPanPositionCount = 256;
constexpr double kPanGainScale = 255.0;

// The left angle starts at pi/2 rounded to single precision, which is slightly above pi/2, so
// the left gain at position 0 is 254, not 255 (tested by WaveBankTest.PanTableRunsAndSums).
constexpr uint32_t kPanLeftStartBits = 0x3FC90FDBu;
// The angle step: the double nearest 3.14159265 / 512.
constexpr uint64_t kPanStepBits = 0x3F7921FB53C8D4F1ull;

constexpr uint32_t kNoiseSeed = 0x41595321u;
constexpr uint32_t kNoiseXor = 0x9Au;

void buildPanTables(PanTables* pan) {
    double left = static_cast<double>(std::bit_cast<float>(kPanLeftStartBits));
    double right = 0.0;
    const double step = std::bit_cast<double>(kPanStepBits);
    for (int i = 0; i < kPanPositionCount; ++i) {
        pan->panLeftTable[i] = static_cast<int32_t>(std::sin(left) * kPanGainScale);
        pan->panRightTable[i] = static_cast<int32_t>(std::sin(right) * kPanGainScale);
        left += step;
        right += step;
    }
    // The sweep ends one step short of the far side; the ends are silenced explicitly.
    pan->panLeftTable[kPanPositionCount - 1] = 0;
    pan->panRightTable[0] = 0;
}

// Sawtooth of n samples from -128 upward in steps of 256 / (n - 1).
void buildSawtooth(int8_t* out, int n) {
    const int step = 256 / (n - 1);
    for (int i = 0; i < n; ++i) out[i] = static_cast<int8_t>(-128 + i * step);
}

// Triangle of n samples: a rising quarter from 0, a peak of 127, a falling quarter, then the
// first half negated, with the peak turned into -128.
void buildTriangle(int8_t* out, int n) {
    const int quarter = n / 4;
    const int step = 128 / quarter;
    for (int i = 0; i < quarter; ++i) out[i] = static_cast<int8_t>(i * step);
    out[quarter] = 127;
    for (int i = 1; i < quarter; ++i) out[quarter + i] = static_cast<int8_t>(128 - i * step);
    for (int j = 0; j < 2 * quarter; ++j) {
        out[2 * quarter + j] = j == quarter ? int8_t{-128} : static_cast<int8_t>(-out[j]);
    }
}

// Square w (1..32): 128 - 2w samples low, then 2w samples high.
void buildSquare(int8_t* out, int w) {
    const int high = 2 * w;
    for (int i = 0; i < kSquareSamples - high; ++i) out[i] = -128;
    for (int i = kSquareSamples - high; i < kSquareSamples; ++i) out[i] = 127;
}

// Noise from a rotate-and-xor generator: either the state's low byte or a full-scale sample,
// chosen by bit 8 of the state.
void buildNoise(int8_t* out) {
    uint32_t s = kNoiseSeed;
    for (int i = 0; i < kNoiseSamples; ++i) {
        if ((s & 0x100u) == 0) {
            out[i] = static_cast<int8_t>(s & 0xFFu);
        } else {
            out[i] = (s & 0x8000u) != 0 ? int8_t{-128} : int8_t{127};
        }
        const uint32_t t = std::rotr(s, 5) ^ kNoiseXor;
        const uint32_t u = std::rotl(t, 2);
        const uint32_t v = (((t + u) ^ u) & 0xFFFFu) | (u & 0xFFFF0000u);
        s = std::rotr(v, 3);
    }
}

void buildUnfilteredBlock(int8_t* block) {
    for (int k = 0; k < kWaveLengthCodes; ++k) {
        buildSawtooth(block + kSawtoothSetOffset + waveLengthOffset[k], waveLength(k));
    }
    for (int k = 0; k < kWaveLengthCodes; ++k) {
        buildTriangle(block + kTriangleSetOffset + waveLengthOffset[k], waveLength(k));
    }
    for (int w = 1; w <= kSquareCount; ++w) {
        buildSquare(block + kSquareSetOffset + (w - 1) * kSquareSamples, w);
    }
    buildNoise(block + kNoiseOffset);
}

}  // namespace

void buildWaveBank() {
    buildPanTables(&panTables);
    buildUnfilteredBlock(waveBank.blocks[kUnfilteredBlock]);
    // The filtered blocks are made from the finished unfiltered block, so this comes last.
    filterWaveBank(&waveBank, filterSeedTable());
}

namespace {
// Written with one atomic rather than a guarded static, so that the engine needs no C++
// runtime: the C library built from it is linked by C programs as it is.
enum TablesState : int { kTablesMissing, kTablesBuilding, kTablesBuilt };
std::atomic<int> tablesState{kTablesMissing};
}  // namespace

void ensureWaveBank() {
    if (tablesState.load(std::memory_order_acquire) == kTablesBuilt) return;
    int expected = kTablesMissing;
    if (tablesState.compare_exchange_strong(expected, kTablesBuilding, std::memory_order_acq_rel)) {
        buildWaveBank();
        tablesState.store(kTablesBuilt, std::memory_order_release);
        return;
    }
    // Another thread is building them: wait until they are complete.
    while (tablesState.load(std::memory_order_acquire) != kTablesBuilt) std::this_thread::yield();
}

}  // namespace tickplay
