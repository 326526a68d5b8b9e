// The plain mixing path, the reference the vector paths are compared with. Each call is mixed
// in stretches of up to kChunkFrames frames: channel after channel, the channel's contributions
// are added to a sum per frame, in runs that end where the channel's read position would pass
// its loop end, in a loop without a branch; then the sums get the master gain, are clipped and
// stored. An integer sum does not depend on the order of its terms, so this is the frame-by-frame
// sum over channels exactly. And wrapping each channel at its own loop end, rather than cutting
// every channel's run at the shortest one, reads the same samples: either way a position is
// brought back below the loop end exactly when it has passed it, and the position stored at
// exit is the last one read plus one step.

#include "engine/mixer/mix_voice.h"

namespace tickplay::mix {
namespace {

bool always() { return true; }

// Four frames to a loop trip: the plain path then mixes the busy songs 1.3 times as fast on
// x86-64. Not in WebAssembly, where the Node renderer ran 1.2 times as fast without it.
#if defined(__wasm__)
#define TICKPLAY_UNROLLED
#else
#define TICKPLAY_UNROLLED _Pragma("GCC unroll 4")
#endif

// Reads `run` frames of one voice, no position passing its loop end: each frame's sample
// (times the ring loop's, shifted by 7, with ring modulation) times the volume. The product lies
// in -32640..32640 (|sample| <= 128, volume <= 255), so it is kept in 16 bits. Positions move
// whatever the volume, so a silent voice stays in step. The loops run four frames to a trip
// (TICKPLAY_UNROLLED): the frames depend on each other only through the position.
template <bool kPeaks>
void readRun(MixVoice& v, uint32_t run, int16_t* levels) {
    const auto volume = static_cast<int32_t>(v.mixVolume);
    const int8_t* source = v.source;
    const uint32_t step = v.phaseStep;
    uint32_t position = v.phase;
    uint32_t peak = v.peak;
    if (v.ringSource == nullptr) {
        TICKPLAY_UNROLLED
        for (uint32_t f = 0; f < run; ++f) {
            const int32_t s = source[position >> 16];
            if (kPeaks) peak = magnitude(s) > peak ? magnitude(s) : peak;
            levels[f] = static_cast<int16_t>(s * volume);
            position += step;
        }
    } else {
        const int8_t* ring = v.ringSource;
        const uint32_t ringStep = v.ringPhaseStep;
        uint32_t ringPosition = v.ringPhase;
        TICKPLAY_UNROLLED
        for (uint32_t f = 0; f < run; ++f) {
            const int32_t s = (int32_t{source[position >> 16]} * ring[ringPosition >> 16]) >> kRingShift;
            if (kPeaks) peak = magnitude(s) > peak ? magnitude(s) : peak;
            levels[f] = static_cast<int16_t>(s * volume);
            position += step;
            ringPosition += ringStep;
        }
        v.ringPhase = ringPosition;
    }
    v.phase = position;
    v.peak = peak;
}

// Adds the contributions (level x gain) >> 7 of `frames` frames to the sums. A loop the
// compiler can run several frames at a time: 16-bit levels and gains, 32-bit products.
void addLevels(const int16_t* levels, uint32_t frames, int16_t gainLeft, int16_t gainRight, int32_t* sumLeft,
               int32_t* sumRight) {
    for (uint32_t f = 0; f < frames; ++f) {
        sumLeft[f] += (int32_t{levels[f]} * gainLeft) >> kContributionShift;
        sumRight[f] += (int32_t{levels[f]} * gainRight) >> kContributionShift;
    }
}

// Adds `frames` frames (at most kChunkFrames) of one voice to the sums: read in runs split at
// its loop ends (nextRun), then weighted by the two gains.
template <bool kPeaks>
void addVoice(MixVoice& v, uint32_t frames, int32_t* sumLeft, int32_t* sumRight) {
    int16_t levels[kChunkFrames];
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t run = nextRun(v, frames - done);
        readRun<kPeaks>(v, run, levels + done);
        done += run;
    }
    addLevels(levels, frames, static_cast<int16_t>(v.gainLeft), static_cast<int16_t>(v.gainRight), sumLeft, sumRight);
}

// Master gain, clip and store of `frames` frames. The loop is written twice, the first time for
// interleaved frames (stride 4), where the compiler knows the stride and can store several
// frames at once.
void storeFrames(const int32_t* sumLeft, const int32_t* sumRight, uint32_t frames, int32_t mixGain, uint8_t* left,
                 uint8_t* right, uint32_t stride) {
    if (stride == 4 && right == left + 2) {
        for (uint32_t f = 0; f < frames; ++f) {
            storeSample(left + 4 * f, clipSample((sumLeft[f] * mixGain) >> kMixGainShift));
            storeSample(left + 4 * f + 2, clipSample((sumRight[f] * mixGain) >> kMixGainShift));
        }
        return;
    }
    storeFramesOneByOne(sumLeft, sumRight, 0, frames, mixGain, left, right, stride);
}

}  // namespace

const MixPath kScalarPath = {"scalar", always, mixInChunks<addVoice<false>, addVoice<true>, storeFrames>};

}  // namespace tickplay::mix
