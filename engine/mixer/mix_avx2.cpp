// The vector mixing path. Channel by channel, each stretch of frames between two of that
// channel's own loop ends is summed eight frames at a time: the eight read positions p, p + s,
// ..., p + 7s lie within eight samples of each other when s is at most one sample per frame
// (every step the replay makes is below that), so one 8-byte load and a lane permute fetch all
// eight samples. The products and shifts are the scalar path's, lane by lane, and the channel
// order of an integer sum does not change it, so the output is bit-identical. A group that starts
// in the loop's last eight samples picks from the loop's last window, and a run's last, partial
// group is added whole with the lanes past the run masked off: only a step above one sample per
// frame is read frame by frame.
//
// Wrapping each channel at its own loop end instead of at the shortest run over all channels
// reads the same samples: either way a position is brought back below the loop end exactly when
// it has passed it, and the position stored at exit is the last one read plus one step.

#include "engine/mixer/mix_voice.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstring>

#define TICKPLAY_AVX2 __attribute__((target("avx2")))

namespace tickplay::mix {
namespace {

constexpr uint32_t kLanes = 8;              // frames per vector step, one 32-bit lane each
constexpr uint32_t kMaxLaneStep = 0x10000;  // steps up to one sample per frame keep 8 frames within 8 samples
constexpr uint32_t kLastWindowStart = kLoopSamples - kLanes;  // 632: the 8-byte load from here ends at 639

// Offsets 0, s, 2s, ..., 7s of the eight lanes from the first frame's position.
TICKPLAY_AVX2 inline __m256i laneSteps(uint32_t step) {
    const auto s = static_cast<int32_t>(step);  // at most 0x10000, so 7s fits easily
    return _mm256_setr_epi32(0, s, 2 * s, 3 * s, 4 * s, 5 * s, 6 * s, 7 * s);
}

// The samples of eight consecutive frames from `position` on: the eight bytes from the first
// frame's sample index, each lane picking its own by (fraction + lane offset) >> 16.
TICKPLAY_AVX2 inline __m256i laneSamples(const int8_t* source, uint32_t position, __m256i steps) {
    const __m128i window = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + (position >> 16)));
    const __m256i fraction = _mm256_set1_epi32(static_cast<int32_t>(position & 0xFFFF));
    const __m256i pick = _mm256_srli_epi32(_mm256_add_epi32(fraction, steps), 16);
    return _mm256_permutevar8x32_epi32(_mm256_cvtepi8_epi32(window), pick);
}

// As laneSamples for a group whose first sample lies past kLastWindowStart (or a last, partial
// group anywhere): the window is the loop's last eight bytes, and each lane picks its sample by
// its position's distance from the window's start. A lane whose position passes the loop end
// picks some sample of the window: such lanes are past the run and masked off.
TICKPLAY_AVX2 inline __m256i lastWindowSamples(const int8_t* source, uint32_t position, __m256i steps) {
    const uint32_t first = position >> 16;
    const uint32_t start = first < kLastWindowStart ? first : kLastWindowStart;
    const __m128i window = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + start));
    const __m256i offset = _mm256_set1_epi32(static_cast<int32_t>(position - (start << 16)));
    const __m256i pick = _mm256_srli_epi32(_mm256_add_epi32(offset, steps), 16);
    return _mm256_permutevar8x32_epi32(_mm256_cvtepi8_epi32(window), pick);
}

// The lanes before `frames` (1..8), for a run's last, partial lane group.
TICKPLAY_AVX2 inline __m256i firstLanes(uint32_t frames) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(frames)),
                              _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// sums[0..7] += ((x * gain) >> 7), lane by lane.
TICKPLAY_AVX2 inline void addContribution(int32_t* sums, __m256i x, __m256i gain) {
    const __m256i contribution = _mm256_srai_epi32(_mm256_mullo_epi32(x, gain), kContributionShift);
    auto* at = reinterpret_cast<__m256i*>(sums);
    _mm256_storeu_si256(at, _mm256_add_epi32(_mm256_loadu_si256(at), contribution));
}

// The largest of the eight lanes of `levels`, merged into the voice's peak.
TICKPLAY_AVX2 inline void mergePeak(MixVoice& v, __m256i levels) {
    alignas(32) uint32_t lanes[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), levels);
    for (uint32_t lane : lanes) {
        if (lane > v.peak) v.peak = lane;
    }
}

// Adds `run` frames of a channel without ring modulation; no position passes the loop end.
// The volume is folded into the gains: (s x volume) x gain is the same integer as s x (volume x gain).
// With kPeaks the largest sample magnitude is kept in v.peak as well.
template <bool kPeaks>
TICKPLAY_AVX2 void addPlainRun(MixVoice& v, uint32_t run, int32_t* sumLeft, int32_t* sumRight) {
    const int32_t gainLeft = static_cast<int32_t>(v.mixVolume) * v.gainLeft;
    const int32_t gainRight = static_cast<int32_t>(v.mixVolume) * v.gainRight;
    const uint32_t step = v.phaseStep;
    uint32_t position = v.phase;
    uint32_t f = 0;
    if (step <= kMaxLaneStep) {
        const __m256i steps = laneSteps(step);
        const __m256i left = _mm256_set1_epi32(gainLeft);
        const __m256i right = _mm256_set1_epi32(gainRight);
        __m256i levels = _mm256_setzero_si256();
        auto add = [&](__m256i x) TICKPLAY_AVX2 {
            if (kPeaks) levels = _mm256_max_epi32(levels, _mm256_abs_epi32(x));
            addContribution(sumLeft + f, x, left);
            addContribution(sumRight + f, x, right);
        };
        for (; f + kLanes <= run && (position >> 16) <= kLastWindowStart; f += kLanes) {
            add(laneSamples(v.source, position, steps));
            position += step * kLanes;
        }
        for (; f + kLanes <= run; f += kLanes) {
            add(lastWindowSamples(v.source, position, steps));
            position += step * kLanes;
        }
        if (f < run) {
            // The lanes past the run add 0 to sums that the next run, or no frame, owns.
            add(_mm256_and_si256(lastWindowSamples(v.source, position, steps), firstLanes(run - f)));
            position += step * (run - f);
            f = run;
        }
        if (kPeaks) mergePeak(v, levels);
    }
    for (; f < run; ++f) {
        const int32_t x = v.source[position >> 16];
        if (kPeaks && magnitude(x) > v.peak) v.peak = magnitude(x);
        sumLeft[f] += (x * gainLeft) >> kContributionShift;
        sumRight[f] += (x * gainRight) >> kContributionShift;
        position += step;
    }
    v.phase = position;
}

// As addPlainRun, with every sample multiplied by the ring loop's sample first.
template <bool kPeaks>
TICKPLAY_AVX2 void addRingRun(MixVoice& v, uint32_t run, int32_t* sumLeft, int32_t* sumRight) {
    const int32_t gainLeft = static_cast<int32_t>(v.mixVolume) * v.gainLeft;
    const int32_t gainRight = static_cast<int32_t>(v.mixVolume) * v.gainRight;
    const uint32_t step = v.phaseStep;
    const uint32_t ringStep = v.ringPhaseStep;
    uint32_t position = v.phase;
    uint32_t ringPosition = v.ringPhase;
    uint32_t f = 0;
    if (step <= kMaxLaneStep && ringStep <= kMaxLaneStep) {
        const __m256i steps = laneSteps(step);
        const __m256i ringSteps = laneSteps(ringStep);
        const __m256i left = _mm256_set1_epi32(gainLeft);
        const __m256i right = _mm256_set1_epi32(gainRight);
        __m256i levels = _mm256_setzero_si256();
        auto add = [&](__m256i s, __m256i r) TICKPLAY_AVX2 {
            const __m256i x = _mm256_srai_epi32(_mm256_mullo_epi32(s, r), kRingShift);
            if (kPeaks) levels = _mm256_max_epi32(levels, _mm256_abs_epi32(x));
            addContribution(sumLeft + f, x, left);
            addContribution(sumRight + f, x, right);
        };
        for (; f + kLanes <= run && (position >> 16) <= kLastWindowStart && (ringPosition >> 16) <= kLastWindowStart;
             f += kLanes) {
            add(laneSamples(v.source, position, steps), laneSamples(v.ringSource, ringPosition, ringSteps));
            position += step * kLanes;
            ringPosition += ringStep * kLanes;
        }
        for (; f + kLanes <= run; f += kLanes) {
            add(lastWindowSamples(v.source, position, steps), lastWindowSamples(v.ringSource, ringPosition, ringSteps));
            position += step * kLanes;
            ringPosition += ringStep * kLanes;
        }
        if (f < run) {
            // The lanes past the run add 0 to sums that the next run, or no frame, owns.
            add(_mm256_and_si256(lastWindowSamples(v.source, position, steps), firstLanes(run - f)),
                lastWindowSamples(v.ringSource, ringPosition, ringSteps));
            position += step * (run - f);
            ringPosition += ringStep * (run - f);
            f = run;
        }
        if (kPeaks) mergePeak(v, levels);
    }
    for (; f < run; ++f) {
        const int32_t x = (int32_t{v.source[position >> 16]} * v.ringSource[ringPosition >> 16]) >> kRingShift;
        if (kPeaks && magnitude(x) > v.peak) v.peak = magnitude(x);
        sumLeft[f] += (x * gainLeft) >> kContributionShift;
        sumRight[f] += (x * gainRight) >> kContributionShift;
        position += step;
        ringPosition += ringStep;
    }
    v.phase = position;
    v.ringPhase = ringPosition;
}

// Adds `frames` frames of one channel to the sums, split at the channel's own loop ends.
template <bool kPeaks>
TICKPLAY_AVX2 void addVoice(MixVoice& v, uint32_t frames, int32_t* sumLeft, int32_t* sumRight) {
    const bool ring = v.ringSource != nullptr;
    const bool silent = contributesNothing(v);
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t run = nextRun(v, frames - done);
        if (silent) {
            skipRun(v, run);
        } else if (ring) {
            addRingRun<kPeaks>(v, run, sumLeft + done, sumRight + done);
        } else {
            addPlainRun<kPeaks>(v, run, sumLeft + done, sumRight + done);
        }
        done += run;
    }
}

// Gain, clip and store. Interleaved output (right 2 bytes after left, stride 4) is stored
// eight frames at a time; any other layout frame by frame.
TICKPLAY_AVX2 void storeFrames(const int32_t* sumLeft, const int32_t* sumRight, uint32_t frames, int32_t mixGain,
                               uint8_t* left, uint8_t* right, uint32_t stride) {
    uint32_t f = 0;
    if (stride == 4 && right == left + 2) {
        const __m256i gain = _mm256_set1_epi32(mixGain);
        const __m256i low = _mm256_set1_epi32(kSampleMin);
        const __m256i high = _mm256_set1_epi32(kSampleMax);
        const __m256i lowHalf = _mm256_set1_epi32(0xFFFF);
        for (; f + kLanes <= frames; f += kLanes) {
            const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sumLeft + f));
            const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sumRight + f));
            const __m256i lv = _mm256_min_epi32(
                _mm256_max_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(l, gain), kMixGainShift), low), high);
            const __m256i rv = _mm256_min_epi32(
                _mm256_max_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(r, gain), kMixGainShift), low), high);
            // x86 is little-endian: the 32-bit lane (right << 16 | left) is the frame's four bytes.
            const __m256i packed = _mm256_or_si256(_mm256_and_si256(lv, lowHalf), _mm256_slli_epi32(rv, 16));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(left + size_t{f} * 4), packed);
        }
    }
    storeFramesOneByOne(sumLeft, sumRight, f, frames, mixGain, left, right, stride);
}

// mixInChunks written again for the AVX2 target: compiled without it, the template cannot have
// the steps above inlined into it, which costs this path about 5 %. The sums have room past the
// last frame for a run's last lane group.
TICKPLAY_AVX2 void mixAvx2(const MixCall& call) {
    MixVoice* voices = call.voices;
    uint8_t* left = call.left;
    uint8_t* right = call.right;
    alignas(32) int32_t sumLeft[kChunkFrames + kSumsPadding];
    alignas(32) int32_t sumRight[kChunkFrames + kSumsPadding];
    uint32_t done = 0;
    while (done < call.frames) {
        const uint32_t n = call.frames - done < kChunkFrames ? call.frames - done : kChunkFrames;
        std::memset(sumLeft, 0, sizeof(int32_t) * (n + kSumsPadding));
        std::memset(sumRight, 0, sizeof(int32_t) * (n + kSumsPadding));
        for (int c = 0; c < call.count; ++c) {
            if (call.measurePeaks) {
                addVoice<true>(voices[c], n, sumLeft, sumRight);
            } else {
                addVoice<false>(voices[c], n, sumLeft, sumRight);
            }
        }
        const size_t advance = size_t{n} * call.stride;
        storeFrames(sumLeft, sumRight, n, call.mixGain, left, right, call.stride);
        left += advance;
        right += advance;
        done += n;
    }
}

bool processorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

}  // namespace

const MixPath kAvx2Path = {"avx2", processorHasAvx2, mixAvx2};

}  // namespace tickplay::mix

#else

namespace tickplay::mix {

// Not an x86-64 build.
const MixPath kAvx2Path = {"avx2", notInThisBuild, nullptr};

}  // namespace tickplay::mix

#endif
