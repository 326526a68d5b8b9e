// The listener's gain after the mix: the factor table against its formula, the rounding and
// the saturation of single samples, and a block left untouched at 0 dB.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/mixer/gain.h"

namespace tickplay {
namespace {

TEST(Gain, FactorsAreTheRoundedPowersOfTen) {
    for (int db = kMinGainDb; db <= kMaxGainDb; ++db) {
        const double exact = 65536.0 * std::pow(10.0, db / 20.0);
        EXPECT_EQ(gainFactor(db), static_cast<uint32_t>(std::lround(exact))) << db << " dB";
        // No factor lies near a rounding boundary, where a libm could tip it either way.
        EXPECT_GT(std::fabs(exact - std::floor(exact) - 0.5), 0.001) << db << " dB";
    }
    EXPECT_EQ(gainFactor(0), kUnityGain);
    EXPECT_EQ(gainFactor(kMinGainDb - 5), gainFactor(kMinGainDb));
    EXPECT_EQ(gainFactor(kMaxGainDb + 5), gainFactor(kMaxGainDb));
}

struct SampleCase {
    int16_t sample;
    int db;
    int16_t expected;
};

const SampleCase kSampleCases[] = {
    {1000, 0, 1000},     {-32768, 0, -32768}, {32767, 0, 32767}, {1000, 6, 1995},  // 1000 x 130762 / 65536 = 1995.27
    {-1000, 6, -1995},                                                             // -1995.27 rounds to -1995
    {20000, 6, 32767},                                                             // saturated
    {-20000, 6, -32768},                                                           // saturated
    {16422, 6, 32766},                                                             // 32766.32: just below the top
    {16423, 6, 32767},                                                             // 32768.3: saturated at the top
    {-16423, 6, -32768},                                                           // -32768.3: saturated at the bottom
    {1, -30, 0},                                                                   // 0.03 rounds to 0
    {-1, -30, 0},                                                                  // -0.03 rounds half up to 0
    {32767, -30, 1036},                                                            // 32767 x 2072 / 65536 = 1035.97
    {3, -6, 2},                                                                    // 3 x 32846 / 65536 = 1.504
    {-3, -6, -2},                                                                  // -1.504: floor(-1.504 + 0.5) = -2
    {1, 12, 4},                                                                    // 3.98
};

TEST(Gain, SamplesAreScaledRoundedAndSaturated) {
    for (const SampleCase& c : kSampleCases)
        EXPECT_EQ(applyGainToSample(c.sample, gainFactor(c.db)), c.expected) << c.sample << " at " << c.db << " dB";
}

TEST(Gain, ZeroDecibelsLeavesEveryByteAndOthersScaleEverySample) {
    std::mt19937 random(7);
    uint8_t block[kBlockBytes];
    for (uint8_t& b : block) b = static_cast<uint8_t>(random());
    uint8_t same[kBlockBytes];
    std::memcpy(same, block, sizeof block);
    applyGain(same, 0);
    EXPECT_EQ(std::memcmp(same, block, sizeof block), 0);

    uint8_t louder[kBlockBytes];
    std::memcpy(louder, block, sizeof block);
    applyGain(louder, 6);
    for (int at = 0; at < kBlockBytes; at += 2) {
        const auto in = static_cast<int16_t>(static_cast<uint16_t>(block[at] | block[at + 1] << 8));
        const auto out = static_cast<int16_t>(static_cast<uint16_t>(louder[at] | louder[at + 1] << 8));
        ASSERT_EQ(out, applyGainToSample(in, gainFactor(6))) << "sample " << at / 2;
    }
}

}  // namespace
}  // namespace tickplay
