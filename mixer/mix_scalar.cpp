// The plain mixing path, the reference the vector paths are compared with. Each call is mixed
// in stretches of up to kChunkFrames frames: channel after channel, the channel's contributions
// are added to a sum per frame, in runs that end where the channel's read position would pass
// its loop end, in a loop without a branch; then the sums get the master gain, are clipped and
// stored. An integer sum does not depend on the order of its terms, so this is the frame-by-frame
// sum over channels exactly. And wrapping each channel at its own loop end, rather than cutting
// every channel's run at the shortest one, reads the same samples: either way a position is
// brought back below the loop end exactly when it has passed it, and the position stored at
// exit is the last one read plus one step.

#include "mixer/mix_voice.h"

namespace tickplay::mix {
namespace {

constexpr uint32_t kChunkFrames = 1024;  // frames summed per pass over the channels: 8 KiB of sums

bool always() { return true; }

// Reads `run` frames of one voice, no position passing its loop end: each frame's sample
// (times the ring loop's, shifted by 7, with ring modulation) times the volume. The product lies
// in -32640..32640 (|sample| <= 128, volume <= 255), so it is kept in 16 bits. Positions move
// whatever the volume, so a silent voice stays in step.
template <bool kPeaks>
void readRun(MixVoice& v, uint32_t run, int16_t* levels) {
    const auto volume = static_cast<int32_t>(v.mixVolume);
    const int8_t* source = v.source;
    const uint32_t step = v.phaseStep;
    uint32_t position = v.phase;
    uint32_t peak = v.peak;
    if (v.ringSource == nullptr) {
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
// its loop ends (before each run a position that passed its loop end is wrapped, and the run is
// cut where one would pass it next), then weighted by the two gains.
template <bool kPeaks>
void addVoice(MixVoice& v, uint32_t frames, int32_t* sumLeft, int32_t* sumRight) {
    int16_t levels[kChunkFrames];
    uint32_t done = 0;
    while (done < frames) {
        uint32_t run = frames - done;
        v.phase = wrapPosition(v.phase);
        const uint32_t fit = framesToLoopEnd(v.phase, v.phaseStep);
        if (fit < run) run = fit;
        if (v.ringSource != nullptr) {
            v.ringPhase = wrapPosition(v.ringPhase);
            const uint32_t ringFit = framesToLoopEnd(v.ringPhase, v.ringPhaseStep);
            if (ringFit < run) run = ringFit;
        }
        readRun<kPeaks>(v, run, levels + done);
        done += run;
    }
    addLevels(levels, frames, static_cast<int16_t>(v.gainLeft), static_cast<int16_t>(v.gainRight), sumLeft, sumRight);
}

// Master gain, clip and store of `run` frames; returns the addresses after them. The loop is
// written twice, the second time for interleaved frames (stride 4), where the compiler knows
// the stride and can store several frames at once.
void storeRun(const int32_t* sumLeft, const int32_t* sumRight, uint32_t run, int32_t mixGain, uint8_t** left,
              uint8_t** right, uint32_t stride) {
    uint8_t* l = *left;
    uint8_t* r = *right;
    if (stride == 4 && r == l + 2) {
        for (uint32_t f = 0; f < run; ++f) {
            storeSample(l + 4 * f, clipSample((sumLeft[f] * mixGain) >> kMixGainShift));
            storeSample(l + 4 * f + 2, clipSample((sumRight[f] * mixGain) >> kMixGainShift));
        }
        *left = l + 4 * run;
        *right = r + 4 * run;
        return;
    }
    for (uint32_t f = 0; f < run; ++f) {
        storeSample(l, clipSample((sumLeft[f] * mixGain) >> kMixGainShift));
        storeSample(r, clipSample((sumRight[f] * mixGain) >> kMixGainShift));
        l += stride;
        r += stride;
    }
    *left = l;
    *right = r;
}

template <bool kPeaks>
void mixChunks(const MixCall& call) {
    int32_t sumLeft[kChunkFrames];
    int32_t sumRight[kChunkFrames];
    uint8_t* left = call.left;
    uint8_t* right = call.right;
    uint32_t remaining = call.frames;
    while (remaining != 0) {
        const uint32_t n = remaining < kChunkFrames ? remaining : kChunkFrames;
        for (uint32_t f = 0; f < n; ++f) sumLeft[f] = sumRight[f] = 0;
        for (int c = 0; c < call.count; ++c) addVoice<kPeaks>(call.voices[c], n, sumLeft, sumRight);
        storeRun(sumLeft, sumRight, n, call.mixGain, &left, &right, call.stride);
        remaining -= n;
    }
}

void mixScalar(const MixCall& call) {
    if (call.measurePeaks) {
        mixChunks<true>(call);
    } else {
        mixChunks<false>(call);
    }
}

}  // namespace

const MixPath kScalarPath = {"scalar", always, mixScalar};

}  // namespace tickplay::mix
