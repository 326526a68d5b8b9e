// The plain mixing path, the reference the vector paths are compared with. Each call is cut
// into runs: before a run every position that passed its loop end is wrapped, and the run is
// the longest stretch that no channel can read past its loop end. Within a run each channel's
// contributions are added to a sum per frame, channel after channel, in a loop without a
// branch; then the sums get the master gain, are clipped and stored. An integer sum does not
// depend on the order of its terms, so this is the frame-by-frame sum over channels exactly.

#include "mixer/mix_voice.h"

namespace tickplay::mix {
namespace {

constexpr uint32_t kRunFrames = 1024;  // the longest run summed at once: 8 KiB of sums

bool always() { return true; }

// Wraps each position that passed its loop end and returns the longest run from here, at most
// `limit` frames, that reads no position past a loop end.
uint32_t startRun(MixVoice* voices, int count, uint32_t limit) {
    uint32_t run = limit;
    for (int c = 0; c < count; ++c) {
        MixVoice& v = voices[c];
        v.phase = wrapPosition(v.phase);
        const uint32_t fit = framesToLoopEnd(v.phase, v.phaseStep);
        if (fit < run) run = fit;
        if (v.ringSource != nullptr) {
            v.ringPhase = wrapPosition(v.ringPhase);
            const uint32_t ringFit = framesToLoopEnd(v.ringPhase, v.ringPhaseStep);
            if (ringFit < run) run = ringFit;
        }
    }
    return run;
}

// Adds `run` frames of one voice to the sums. The volume is folded into the gains:
// (s x volume) x gain is the same integer as s x (volume x gain), and no product leaves 32 bits.
// Positions move whatever the volume, so a silent voice stays in step.
template <bool kPeaks>
void addVoice(MixVoice& v, uint32_t run, int32_t* sumLeft, int32_t* sumRight) {
    const int32_t gainLeft = static_cast<int32_t>(v.mixVolume) * v.gainLeft;
    const int32_t gainRight = static_cast<int32_t>(v.mixVolume) * v.gainRight;
    const int8_t* source = v.source;
    const uint32_t step = v.phaseStep;
    uint32_t position = v.phase;
    uint32_t peak = v.peak;
    if (v.ringSource == nullptr) {
        for (uint32_t f = 0; f < run; ++f) {
            const int32_t s = source[position >> 16];
            if (kPeaks) peak = magnitude(s) > peak ? magnitude(s) : peak;
            sumLeft[f] += (s * gainLeft) >> kContributionShift;
            sumRight[f] += (s * gainRight) >> kContributionShift;
            position += step;
        }
    } else {
        const int8_t* ring = v.ringSource;
        const uint32_t ringStep = v.ringPhaseStep;
        uint32_t ringPosition = v.ringPhase;
        for (uint32_t f = 0; f < run; ++f) {
            const int32_t s = (int32_t{source[position >> 16]} * ring[ringPosition >> 16]) >> kRingShift;
            if (kPeaks) peak = magnitude(s) > peak ? magnitude(s) : peak;
            sumLeft[f] += (s * gainLeft) >> kContributionShift;
            sumRight[f] += (s * gainRight) >> kContributionShift;
            position += step;
            ringPosition += ringStep;
        }
        v.ringPhase = ringPosition;
    }
    v.phase = position;
    v.peak = peak;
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
void mixRuns(const MixCall& call) {
    int32_t sumLeft[kRunFrames];
    int32_t sumRight[kRunFrames];
    uint8_t* left = call.left;
    uint8_t* right = call.right;
    uint32_t remaining = call.frames;
    while (remaining != 0) {
        const uint32_t run = startRun(call.voices, call.count, remaining < kRunFrames ? remaining : kRunFrames);
        for (uint32_t f = 0; f < run; ++f) sumLeft[f] = sumRight[f] = 0;
        for (int c = 0; c < call.count; ++c) addVoice<kPeaks>(call.voices[c], run, sumLeft, sumRight);
        storeRun(sumLeft, sumRight, run, call.mixGain, &left, &right, call.stride);
        remaining -= run;
    }
}

void mixScalar(const MixCall& call) {
    if (call.measurePeaks) {
        mixRuns<true>(call);
    } else {
        mixRuns<false>(call);
    }
}

}  // namespace

const MixPath kScalarPath = {"scalar", always, mixScalar};

}  // namespace tickplay::mix
