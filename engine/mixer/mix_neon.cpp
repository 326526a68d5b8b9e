// The ARM64 mixing path: NEON, which every ARM64 processor has. It is the SSE2 path's method
// in NEON's words: channel by channel, each stretch between two of the channel's own loop ends
// is summed eight frames at a time in 16-bit lanes (ring product shifted by 7, then sample x
// volume, both exact in 16 bits), widened to 32 bits by the multiply by the gain; the master
// gain is a 32-bit multiply, the clip a saturating narrow, and interleaved output is stored by
// NEON's interleaving store.

#include "engine/mixer/mix_voice.h"

#if defined(__aarch64__) && defined(__ARM_NEON)

#include <arm_neon.h>

#include <cstring>

namespace tickplay::mix {
namespace {

constexpr uint32_t kLanes = 8;  // frames per vector step, one 16-bit lane each

// The samples of eight consecutive frames from `position` on, read one by one.
inline int16x8_t laneSamples(const int8_t* source, uint32_t position, uint32_t step) {
    const int16_t samples[kLanes] = {source[position >> 16],
                                     source[(position + step) >> 16],
                                     source[(position + 2 * step) >> 16],
                                     source[(position + 3 * step) >> 16],
                                     source[(position + 4 * step) >> 16],
                                     source[(position + 5 * step) >> 16],
                                     source[(position + 6 * step) >> 16],
                                     source[(position + 7 * step) >> 16]};
    return vld1q_s16(samples);
}

// sums[0..7] += (x * gain) >> 7, the products widened to 32 bits.
inline void addContribution(int32_t* sums, int16x8_t x, int16x8_t gain) {
    const int32x4_t first = vshrq_n_s32(vmull_s16(vget_low_s16(x), vget_low_s16(gain)), kContributionShift);
    const int32x4_t second = vshrq_n_s32(vmull_high_s16(x, gain), kContributionShift);
    vst1q_s32(sums, vaddq_s32(vld1q_s32(sums), first));
    vst1q_s32(sums + 4, vaddq_s32(vld1q_s32(sums + 4), second));
}

// Adds `run` frames of a channel; no position passes the loop end. With kPeaks the largest
// sample magnitude is kept in v.peak as well.
template <bool kPeaks, bool kRing>
void addRun(MixVoice& v, uint32_t run, int32_t* sumLeft, int32_t* sumRight) {
    const auto volume = static_cast<int32_t>(v.mixVolume);
    const uint32_t step = v.phaseStep;
    const uint32_t ringStep = v.ringPhaseStep;
    uint32_t position = v.phase;
    uint32_t ringPosition = v.ringPhase;
    uint32_t f = 0;
    const int16x8_t volumes = vdupq_n_s16(static_cast<int16_t>(volume));
    const int16x8_t left = vdupq_n_s16(static_cast<int16_t>(v.gainLeft));
    const int16x8_t right = vdupq_n_s16(static_cast<int16_t>(v.gainRight));
    int16x8_t levels = vdupq_n_s16(0);
    for (; f + kLanes <= run; f += kLanes) {
        int16x8_t s = laneSamples(v.source, position, step);
        if (kRing) {
            const int16x8_t r = laneSamples(v.ringSource, ringPosition, ringStep);
            s = vshrq_n_s16(vmulq_s16(s, r), kRingShift);
            ringPosition += ringStep * kLanes;
        }
        if (kPeaks) levels = vmaxq_s16(levels, vabsq_s16(s));  // |s| <= 128: no lane overflows
        const int16x8_t x = vmulq_s16(s, volumes);
        addContribution(sumLeft + f, x, left);
        addContribution(sumRight + f, x, right);
        position += step * kLanes;
    }
    if (kPeaks) {
        const auto peak = static_cast<uint32_t>(vmaxvq_s16(levels));
        if (peak > v.peak) v.peak = peak;
    }
    addFramesOneByOne<kPeaks, kRing>(v, f, run, position, ringPosition, sumLeft, sumRight);
}

// Adds `frames` frames of one channel to the sums, split at the channel's own loop ends.
template <bool kPeaks>
void addVoice(MixVoice& v, uint32_t frames, int32_t* sumLeft, int32_t* sumRight) {
    const bool ring = v.ringSource != nullptr;
    const bool silent = contributesNothing(v);
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t run = nextRun(v, frames - done);
        if (silent) {
            skipRun(v, run);
        } else if (ring) {
            addRun<kPeaks, true>(v, run, sumLeft + done, sumRight + done);
        } else {
            addRun<kPeaks, false>(v, run, sumLeft + done, sumRight + done);
        }
        done += run;
    }
}

// (sums * gain) >> 8 of eight frames, clipped to 16 bits by the saturating narrow.
inline int16x8_t gainAndClip(const int32_t* sums, int32x4_t gain) {
    const int32x4_t first = vshrq_n_s32(vmulq_s32(vld1q_s32(sums), gain), kMixGainShift);
    const int32x4_t second = vshrq_n_s32(vmulq_s32(vld1q_s32(sums + 4), gain), kMixGainShift);
    return vcombine_s16(vqmovn_s32(first), vqmovn_s32(second));
}

// Gain, clip and store. Interleaved output (right 2 bytes after left, stride 4) is stored
// eight frames at a time on a little-endian processor; any other layout frame by frame.
void storeFrames(const int32_t* sumLeft, const int32_t* sumRight, uint32_t frames, int32_t mixGain, uint8_t* left,
                 uint8_t* right, uint32_t stride) {
    uint32_t f = 0;
#if !defined(__ARM_BIG_ENDIAN)
    if (stride == 4 && right == left + 2) {
        const int32x4_t gain = vdupq_n_s32(mixGain);
        for (; f + kLanes <= frames; f += kLanes) {
            int16x8x2_t frame;
            frame.val[0] = gainAndClip(sumLeft + f, gain);
            frame.val[1] = gainAndClip(sumRight + f, gain);
            int16_t out[2 * kLanes];
            vst2q_s16(out, frame);
            std::memcpy(left + size_t{f} * 4, out, sizeof out);
        }
    }
#endif
    storeFramesOneByOne(sumLeft, sumRight, f, frames, mixGain, left, right, stride);
}

// NEON is part of ARM64 itself.
bool always() { return true; }

}  // namespace

const MixPath kNeonPath = {"neon", always, mixInChunks<addVoice<false>, addVoice<true>, storeFrames>};

}  // namespace tickplay::mix

#else

namespace tickplay::mix {

// Not an ARM64 build.
const MixPath kNeonPath = {"neon", notInThisBuild, nullptr};

}  // namespace tickplay::mix

#endif
