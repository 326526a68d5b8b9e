// The audio refresh: period to 16.16 step, one-shot period flags against level wave flags, and
// the filling of the 640-sample loops.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/module/channel.h"
#include "engine/module/song.h"
#include "engine/replay/audio_refresh.h"
#include "support/replay_fixture.h"

namespace tickplay {
namespace {

using frametest::loadRows;
using frametest::steadyInstrument;

constexpr double kRate = 44100.0;

// A channel in its reset state, outside any song.
std::unique_ptr<Channel> resetChannel() {
    auto ch = std::make_unique<Channel>();
    ch->phaseStep = 1;
    ch->mixSource = ch->waveBuffer;
    ch->channelIndex = 3;
    ch->channelVolume = 64;
    return ch;
}

// ---------------------------------------------------------------------------------------------
// rate(P) = K / P / R, truncated; above the loop end wrapped once; 0 becomes 1.

struct RateCase {
    const char* name;
    int16_t period;
    double outputRate;
    uint32_t step;
};

class PhaseStep : public testing::TestWithParam<RateCase> {};

TEST_P(PhaseStep, OfTheChannel) {
    const RateCase& c = GetParam();
    auto ch = resetChannel();
    ch->outPeriod = c.period;
    ch->periodDirty = 1;
    refreshChannelAudio(ch.get(), c.outputRate);
    EXPECT_EQ(ch->phaseStep, c.step);
    EXPECT_EQ(ch->periodDirty, 0);
}

TEST_P(PhaseStep, OfTheRing) {
    const RateCase& c = GetParam();
    auto ch = resetChannel();
    ch->ringPeriod = c.period;
    ch->ringPeriodDirty = 1;
    refreshChannelAudio(ch.get(), c.outputRate);
    EXPECT_EQ(ch->ringPhaseStep, c.step);
    EXPECT_EQ(ch->ringPeriodDirty, 0);
}

INSTANTIATE_TEST_SUITE_P(Periods, PhaseStep,
                         testing::Values(RateCase{"LongestPeriod", 3424, kRate, 1539},
                                         RateCase{"Period428", 428, kRate, 12315},
                                         RateCase{"ShortestPeriod", 113, kRate, 46645},
                                         // 46751671 is above the loop end 41943040: wrapped once.
                                         RateCase{"AboveLoopEndWraps", 113, 44.0, 4808631},
                                         RateCase{"ZeroStepBecomesOne", 3424, 100000000.0, 1},
                                         // The ring period a script leaves when one entry starts and stops the ring.
                                         RateCase{"PeriodZeroGivesOne", 0, kRate, 1}),
                         [](const testing::TestParamInfo<RateCase>& each) { return std::string(each.param.name); });

// One script entry starts the ring and stops it again: ringPeriodDirty stays set while the
// ring period was never worked out. The step becomes 1 and the ring stays off for the mixer.
TEST(AudioRefresh, RingPeriodZeroGivesStepOne) {
    image::InstrumentDesc ins = steadyInstrument();
    ins.script = {{.command = 7, .param = 0x81, .command2 = 7, .param2 = 0x00}};
    SongPtr song = loadRows({{25, 1}}, {ins});
    ASSERT_NE(song, nullptr);
    playTick(song.get());
    const Channel& ch = song->channels[0];
    EXPECT_EQ(ch.ringPeriod, 0);
    EXPECT_EQ(ch.ringPeriodDirty, 0);
    EXPECT_EQ(ch.ringPhaseStep, 1u);
    EXPECT_EQ(ch.ringMixSource, nullptr);
}

// The ring's step is the one of the frame of the ring command; a later script slide reaches the
// ring period on every frame but not the ring's step.
TEST(AudioRefresh, RingStepIsTakenOnceAtTheRingCommand) {
    image::InstrumentDesc ins = steadyInstrument();
    ins.script = {{.note = 1, .command = 8, .param = 0x81}, {.note = 13, .command = 1, .param = 8}};
    SongPtr song = loadRows({{25, 1}}, {ins});
    ASSERT_NE(song, nullptr);
    const Channel& ch = song->channels[0];
    playTick(song.get());
    EXPECT_EQ(ch.ringPeriod, 856);
    EXPECT_EQ(ch.ringPhaseStep, 6157u);
    EXPECT_EQ(ch.ringMixSource, ch.ringBuffer);
    playTick(song.get());
    EXPECT_EQ(ch.outPeriod, 420);   // script note 13 on row note 25, slid by 8
    EXPECT_EQ(ch.ringPeriod, 848);  // the ring note follows the row note, not the script's
    EXPECT_EQ(ch.phaseStep, 12549u);
    EXPECT_EQ(ch.ringPhaseStep, 6157u);
}

// ---------------------------------------------------------------------------------------------
// Flags: periods are converted once per flag, waves copied on every refresh while flagged.

TEST(AudioRefresh, PeriodFlagsAreOneShotWaveFlagsAreLevels) {
    auto ch = resetChannel();
    const std::vector<int8_t> first(128, 11), second(128, -22);
    ch->waveLengthCode = 5;
    ch->outPeriod = 428;
    ch->periodDirty = 1;
    ch->waveDirty = 1;
    ch->waveSourcePtr = first.data();
    ch->ringPeriod = 3424;
    ch->ringPeriodDirty = 1;
    ch->ringWaveDirty = 1;
    ch->ringSourcePtr = first.data();
    refreshChannelAudio(ch.get(), kRate);
    EXPECT_EQ(ch->phaseStep, 12315u);
    EXPECT_EQ(ch->ringPhaseStep, 1539u);
    EXPECT_EQ(ch->waveBuffer[639], 11);
    EXPECT_EQ(ch->ringBuffer[639], 11);

    ch->outPeriod = 113;
    ch->ringPeriod = 113;
    ch->waveSourcePtr = second.data();
    ch->ringSourcePtr = second.data();
    refreshChannelAudio(ch.get(), kRate);
    EXPECT_EQ(ch->phaseStep, 12315u);
    EXPECT_EQ(ch->ringPhaseStep, 1539u);
    EXPECT_EQ(ch->waveBuffer[0], -22);
    EXPECT_EQ(ch->ringBuffer[0], -22);
    EXPECT_EQ(ch->waveDirty, 1);
    EXPECT_EQ(ch->ringWaveDirty, 1);
    EXPECT_EQ(ch->mixSource, ch->waveBuffer);
    EXPECT_EQ(ch->ringMixSource, ch->ringBuffer);
}

TEST(AudioRefresh, VolumeIsCopiedAndPhasesKeptWithoutFlags) {
    auto ch = resetChannel();
    ch->outVolume = 64;
    ch->phase = 123456;
    ch->ringPhase = 654321;
    ch->waveBuffer[5] = 9;
    refreshChannelAudio(ch.get(), kRate);
    EXPECT_EQ(ch->mixVolume, 64);
    EXPECT_EQ(ch->phaseStep, 1u);
    EXPECT_EQ(ch->waveBuffer[5], 9);
    EXPECT_EQ(ch->ringMixSource, nullptr);

    ch->periodDirty = 1;
    ch->outPeriod = 428;
    ch->ringPeriodDirty = 1;
    ch->ringPeriod = 428;
    refreshChannelAudio(ch.get(), kRate);
    EXPECT_EQ(ch->phase, 123456u);
    EXPECT_EQ(ch->ringPhase, 654321u);
}

// ---------------------------------------------------------------------------------------------
// Loop filling: a cycle of 4 << code samples repeated to 640, the same for the ring; noise is
// 640 samples copied straight.

class LoopFill : public testing::TestWithParam<uint16_t> {};

TEST_P(LoopFill, RepeatsTheCycleToTheLoopEnd) {
    const uint16_t code = GetParam();
    const auto length = static_cast<size_t>(waveLength(code));
    std::vector<int8_t> cycle(length + 16, 99);  // samples past the cycle must never be copied
    for (size_t i = 0; i < length; ++i) cycle[i] = static_cast<int8_t>(i + 1);
    auto ch = resetChannel();
    ch->waveLengthCode = code;
    ch->waveform = 1;
    ch->waveDirty = 1;
    ch->waveSourcePtr = cycle.data();
    ch->ringWaveDirty = 1;
    ch->ringSourcePtr = cycle.data();
    refreshChannelAudio(ch.get(), kRate);
    for (size_t k = 0; k < static_cast<size_t>(kLoopSamples); ++k) {
        ASSERT_EQ(ch->waveBuffer[k], cycle[k % length]) << "wave sample " << k;
        ASSERT_EQ(ch->ringBuffer[k], cycle[k % length]) << "ring sample " << k;
    }
    // The fields right after waveBuffer are untouched.
    EXPECT_EQ(ch->channelIndex, 3);
    EXPECT_EQ(ch->channelVolume, 64);
}

INSTANTIATE_TEST_SUITE_P(WaveLengthCodes, LoopFill, testing::Values(0, 1, 2, 3, 4, 5));

// The loop is filled in blocks copied from its own start; it must hold what copying the cycle
// once per place gives, for every length and wherever the cycle starts in memory (the copies
// are of fixed sizes, so an alignment that one of them mishandles shows here). The wave loop
// and the ring loop, filled in the same refresh from different cycles, must not mix.
TEST(LoopFill, BlockCopiesMatchCopyPerCycle) {
    constexpr size_t kOffsets = 2 * waveLength(kLongestWaveCode);  // every start within 256 bytes
    std::vector<int8_t> bank(kOffsets + waveLength(kLongestWaveCode));
    std::vector<int8_t> ringBank(bank.size());
    uint32_t noise = 0x2545F491u;
    for (size_t i = 0; i < bank.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        bank[i] = static_cast<int8_t>(noise >> 24);
        ringBank[i] = static_cast<int8_t>(noise >> 16);
    }
    for (uint16_t code = 0; code <= kLongestWaveCode; ++code) {
        const auto length = static_cast<size_t>(waveLength(code));
        for (size_t offset = 0; offset < kOffsets; ++offset) {
            int8_t want[kLoopSamples];
            int8_t wantRing[kLoopSamples];
            for (size_t at = 0; at < static_cast<size_t>(kLoopSamples); at += length) {
                std::memcpy(want + at, bank.data() + offset, length);
                std::memcpy(wantRing + at, ringBank.data() + offset, length);
            }
            auto ch = resetChannel();
            std::memset(ch->waveBuffer, 0x5A, sizeof ch->waveBuffer);  // a byte left unwritten shows
            std::memset(ch->ringBuffer, 0x5A, sizeof ch->ringBuffer);
            ch->waveLengthCode = code;
            ch->waveform = 2;
            ch->waveDirty = 1;
            ch->waveSourcePtr = bank.data() + offset;
            ch->ringWaveDirty = 1;
            ch->ringSourcePtr = ringBank.data() + offset;
            refreshChannelAudio(ch.get(), kRate);
            ASSERT_EQ(std::memcmp(ch->waveBuffer, want, kLoopSamples), 0) << "code " << code << " offset " << offset;
            ASSERT_EQ(std::memcmp(ch->ringBuffer, wantRing, kLoopSamples), 0)
                << "code " << code << " offset " << offset;
        }
    }
}

TEST(LoopFill, NoiseCopies640SamplesWhateverTheLength) {
    std::vector<int8_t> noise(kLoopSamples);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<int8_t>(i * 7 + 3);
    auto ch = resetChannel();
    ch->waveLengthCode = 0;
    ch->waveform = 3;
    ch->waveDirty = 1;
    ch->waveSourcePtr = noise.data();
    refreshChannelAudio(ch.get(), kRate);
    EXPECT_EQ(std::memcmp(ch->waveBuffer, noise.data(), noise.size()), 0);
}

// Through a whole tick: the noise loop is the 640 bank samples at the offset the frame chose.
TEST(LoopFill, NoiseChannelPlaysTheChosenStretch) {
    image::InstrumentDesc ins = steadyInstrument();
    ins.waveLength = 0;
    ins.script = {{.waveform = 4}};
    SongPtr song = loadRows({{25, 1}}, {ins});
    ASSERT_NE(song, nullptr);
    for (int t = 0; t < 3; ++t) {
        playTick(song.get());
        const Channel& ch = song->channels[0];
        ASSERT_EQ(std::memcmp(ch.waveBuffer, ch.waveSourcePtr, kLoopSamples), 0) << "tick " << t + 1;
    }
}

}  // namespace
}  // namespace tickplay
