// Audio refresh: the channel's period, volume and chosen waves become the mixer's step, volume
// and 640-sample loops. Steps are recomputed only when a period flag asks; loops are refilled
// on every tick while a wave flag is set. The read positions are never touched.

#include "engine/replay/audio_refresh.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "engine/module/channel.h"

namespace tickplay {
namespace {

// A channel at period P plays 3546895 / P loop samples per second; in 16.16 that is K / P.
constexpr double kRateConstant = 232449310720.0;  // 3546895 * 65536, exact in single precision

// 16.16 loop step for period P at output rate R: K / P first, then / R, in double precision,
// truncated. A step above the loop end is wrapped once; a step of 0 becomes 1. Period 0 (the
// ring period when a script entry started and stopped the ring at once) gives 1 and is never
// heard (tested by AudioRefresh.RingPeriodZeroGivesStepOne).
uint32_t phaseStepForPeriod(int16_t period, double outputRate) {
    assert(period >= 0);
    if (period == 0) return 1;
    const double q = (kRateConstant / period) / outputRate;
    assert(q >= 0.0 && q < 4294967296.0);
    uint32_t s = static_cast<uint32_t>(q);
    if (s > kLoopEnd) {
        s -= kLoopEnd;
    } else if (s == 0) {
        s = 1;
    }
    return s;
}

// Cycles shorter than this are first repeated up to it; every cycle length of 4 to 64 divides
// it, so the loop is then ten alike blocks of 64 samples.
constexpr int32_t kRepeatBlock = 64;

// Repeats one cycle of kLength samples over the whole loop: the cycle is copied from its
// source until the first block (64 samples, or the one cycle if longer) is full, then that
// block is copied onto the rest of the loop. The loop is periodic in the cycle, so this lays
// down the same bytes as copying the cycle once per place, in 10 to 25 copies instead of up
// to 160, all of a size known here, so none is a library call (tested by
// LoopFill.BlockCopiesMatchCopyPerCycle). The first block comes from the source rather than by
// doubling within the loop: a doubling reads back several narrower stores just made, which the
// processor cannot forward, and costs six times as much for the 4-sample cycle.
template <int32_t kLength>
void repeatCycleOf(int8_t (&loop)[kLoopSamples], const int8_t* cycle) {
    constexpr int32_t kBlock = kLength < kRepeatBlock ? kRepeatBlock : kLength;
    static_assert(kBlock % kLength == 0 && kLoopSamples % kBlock == 0);
    for (int32_t at = 0; at < kBlock; at += kLength) std::memcpy(loop + at, cycle, kLength);
    for (int32_t at = kBlock; at < kLoopSamples; at += kBlock) std::memcpy(loop + at, loop, kBlock);
}

// Repeats one cycle of 4 << code samples over the whole loop: 160 times for code 0, 5 times
// for code 5.
void repeatCycle(int8_t (&loop)[kLoopSamples], const int8_t* cycle, uint16_t waveLengthCode) {
    assert(cycle != nullptr);
    assert(waveLengthCode <= kLongestWaveCode);
    switch (waveLengthCode) {
        case 0:
            return repeatCycleOf<waveLength(0)>(loop, cycle);
        case 1:
            return repeatCycleOf<waveLength(1)>(loop, cycle);
        case 2:
            return repeatCycleOf<waveLength(2)>(loop, cycle);
        case 3:
            return repeatCycleOf<waveLength(3)>(loop, cycle);
        case 4:
            return repeatCycleOf<waveLength(4)>(loop, cycle);
        default:
            return repeatCycleOf<waveLength(kLongestWaveCode)>(loop, cycle);
    }
}

}  // namespace

void fillWaveLoop(Channel* ch) {
    if (ch->waveform == kNoise) {
        // Noise is not a cycle: 640 samples straight from the chosen noise offset.
        assert(ch->waveSourcePtr != nullptr);
        std::memcpy(ch->waveBuffer, ch->waveSourcePtr, kLoopSamples);
    } else {
        repeatCycle(ch->waveBuffer, ch->waveSourcePtr, ch->waveLengthCode);
    }
}

// The ring wave is a triangle or sawtooth cycle at the channel's current wave length.
void fillRingLoop(Channel* ch, const int8_t* cycle, uint16_t waveLengthCode) {
    repeatCycle(ch->ringBuffer, cycle, waveLengthCode);
}

void refreshChannelSteps(Channel* ch, double outputRate) {
    ch->mixVolume = static_cast<uint8_t>(ch->outVolume);
    if (ch->periodDirty) {
        ch->periodDirty = 0;
        ch->phaseStep = phaseStepForPeriod(ch->outPeriod, outputRate);
    }
    if (ch->waveDirty) ch->mixSource = ch->waveBuffer;
    if (ch->ringPeriodDirty) {
        ch->ringPeriodDirty = 0;
        ch->ringPhaseStep = phaseStepForPeriod(ch->ringPeriod, outputRate);
    }
    if (ch->ringWaveDirty) ch->ringMixSource = ch->ringBuffer;
}

void refreshChannelAudio(Channel* ch, double outputRate) {
    refreshChannelSteps(ch, outputRate);
    // waveDirty and ringWaveDirty are levels and stay set: the loops are refilled on every tick,
    // so a new filter variant, square or noise offset is heard at once
    // (tested by AudioRefresh.PeriodFlagsAreOneShotWaveFlagsAreLevels).
    if (ch->waveDirty) fillWaveLoop(ch);
    if (ch->ringWaveDirty) fillRingLoop(ch, ch->ringSourcePtr, ch->waveLengthCode);
}

}  // namespace tickplay
