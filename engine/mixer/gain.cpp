/*
 * Scales a rendered 16-bit stereo block in place by a whole-decibel gain. applyGain looks the
 * factor up once per block, then passes each sample, left and right alike, through
 * applyGainToSample. Nothing is kept between calls, so the gain may differ from block to block.
 */
#include "engine/mixer/gain.h"

namespace tickplay {
namespace {

// Both ends count: 12 - (-30) + 1 = 43 entries.
constexpr int kGainSteps = kMaxGainDb - kMinGainDb + 1;

// round(65536 * 10^(db / 20)) for db = -30..+12, one per decibel (tested against the formula
// by Gain.FactorsAreTheRoundedPowersOfTen).
constexpr uint32_t kGainFactors[kGainSteps] = {
    2072,  2325,  2609,  2927,  3285,   3685,   4135,   4640,   5206,   5841,   6554,   7353,   8250,  9257,  10387,
    11654, 13076, 14672, 16462, 18471,  20724,  23253,  26090,  29274,  32846,  36854,  41350,  46396, 52057, 58409,
    65536, 73533, 82505, 92572, 103868, 116541, 130762, 146717, 164619, 184706, 207243, 232531, 260904};
static_assert(kGainFactors[0 - kMinGainDb] == kUnityGain, "0 dB is unity");

constexpr int64_t kRoundHalf = int64_t{1} << 15;
constexpr int kFactorShift = 16;
constexpr int64_t kSampleMin = -32768;
constexpr int64_t kSampleMax = 32767;

}  // namespace

uint32_t gainFactor(int db) {
    // Clamped before indexing: -40 becomes -30 and reads entry 0.
    if (db < kMinGainDb) db = kMinGainDb;
    if (db > kMaxGainDb) db = kMaxGainDb;
    return kGainFactors[db - kMinGainDb];
}

int16_t applyGainToSample(int16_t sample, uint32_t factor) {
    // 32768 x 260904 needs 34 bits: the product is taken in 64.
    int64_t scaled = (int64_t{sample} * int64_t{factor} + kRoundHalf) >> kFactorShift;
    // Saturate before narrowing: 32767 at +12 dB scales to 130448, which a bare cast would wrap.
    if (scaled < kSampleMin) scaled = kSampleMin;
    if (scaled > kSampleMax) scaled = kSampleMax;
    return static_cast<int16_t>(scaled);
}

void applyGain(uint8_t block[kBlockBytes], int db) {
    const uint32_t factor = gainFactor(db);
    // Unity would return every sample unchanged, so the loop is skipped.
    if (factor == kUnityGain) return;
    // The samples are little-endian in the block whatever the machine's order.
    for (int at = 0; at < kBlockBytes; at += 2) {
        // Joined unsigned, then reinterpreted as signed: bytes 00 80 give 0x8000, which is -32768.
        const uint16_t bits = static_cast<uint16_t>(block[at] | (block[at + 1] << 8));
        const auto out = static_cast<uint16_t>(applyGainToSample(static_cast<int16_t>(bits), factor));
        block[at] = static_cast<uint8_t>(out & 0xFF);
        block[at + 1] = static_cast<uint8_t>(out >> 8);
    }
}

}  // namespace tickplay
