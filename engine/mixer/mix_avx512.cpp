// The AVX-512 mixing path: the AVX2 path's method sixteen frames at a time. Channel by channel,
// each stretch of frames between two of that channel's own loop ends is summed in lane groups of
// sixteen frames: the read positions p, p + s, ..., p + 15s lie within sixteen samples of each
// other when s is at most one sample per frame, so one 16-byte load and a permute of sixteen
// 32-bit lanes fetch all sixteen samples. The products and shifts are the scalar path's, lane by
// lane, so the output is bit-identical. Only AVX-512 Foundation is used; the functions are
// compiled for it by target attributes, so the build still runs on any x86-64 processor, and the
// path is offered only where the processor has it and the operating system saves its registers.

#include "engine/mixer/mix_voice.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

// GCC 12 takes the "any value" operand that the AVX-512 intrinsics pass for the lanes they leave
// alone (_mm512_undefined_epi32) for an uninitialised variable: a false warning, off here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define TICKPLAY_AVX512 __attribute__((target("avx512f")))

namespace tickplay::mix {
namespace {

constexpr uint32_t kLanes = 16;             // frames per vector step, one 32-bit lane each
constexpr uint32_t kMaxLaneStep = 0x10000;  // steps up to one sample per frame keep 16 frames within 16 samples
constexpr uint32_t kLastWindowStart = kLoopSamples - kLanes;  // 624: the 16-byte load from here ends at 639

// Offsets 0, s, 2s, ..., 15s of the sixteen lanes from the first frame's position.
TICKPLAY_AVX512 inline __m512i laneSteps(uint32_t step) {
    const auto s = static_cast<int32_t>(step);  // at most 0x10000, so 15s fits easily
    return _mm512_setr_epi32(0, s, 2 * s, 3 * s, 4 * s, 5 * s, 6 * s, 7 * s, 8 * s, 9 * s, 10 * s, 11 * s, 12 * s,
                             13 * s, 14 * s, 15 * s);
}

// The samples of sixteen consecutive frames from `position` on: the sixteen bytes from the first
// frame's sample index, each lane picking its own by (fraction + lane offset) >> 16.
TICKPLAY_AVX512 inline __m512i laneSamples(const int8_t* source, uint32_t position, __m512i steps) {
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + (position >> 16)));
    const __m512i fraction = _mm512_set1_epi32(static_cast<int32_t>(position & 0xFFFF));
    const __m512i pick = _mm512_srli_epi32(_mm512_add_epi32(fraction, steps), 16);
    return _mm512_permutexvar_epi32(pick, _mm512_cvtepi8_epi32(window));
}

// As laneSamples for a group whose first sample lies past kLastWindowStart (or a last, partial
// group anywhere): the window is the loop's last sixteen bytes, and each lane picks its sample by
// its position's distance from the window's start. A lane whose position passes the loop end
// picks some sample of the window: such lanes are past the run and masked off.
TICKPLAY_AVX512 inline __m512i lastWindowSamples(const int8_t* source, uint32_t position, __m512i steps) {
    const uint32_t first = position >> 16;
    const uint32_t start = first < kLastWindowStart ? first : kLastWindowStart;
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + start));
    const __m512i offset = _mm512_set1_epi32(static_cast<int32_t>(position - (start << 16)));
    const __m512i pick = _mm512_srli_epi32(_mm512_add_epi32(offset, steps), 16);
    return _mm512_permutexvar_epi32(pick, _mm512_cvtepi8_epi32(window));
}

// The lanes before `frames` (1..16), for a run's last, partial lane group.
inline __mmask16 firstLanes(uint32_t frames) { return static_cast<__mmask16>((1u << frames) - 1); }

// sums[0..15] += ((x * gain) >> 7), lane by lane.
TICKPLAY_AVX512 inline void addContribution(int32_t* sums, __m512i x, __m512i gain) {
    const __m512i contribution = _mm512_srai_epi32(_mm512_mullo_epi32(x, gain), kContributionShift);
    _mm512_storeu_si512(sums, _mm512_add_epi32(_mm512_loadu_si512(sums), contribution));
}

// The largest of the sixteen lanes of `levels`, merged into the voice's peak.
TICKPLAY_AVX512 inline void mergePeak(MixVoice& v, __m512i levels) {
    const auto peak = static_cast<uint32_t>(_mm512_reduce_max_epi32(levels));
    if (peak > v.peak) v.peak = peak;
}

// Adds `run` frames of a channel without ring modulation; no position passes the loop end.
// The volume is folded into the gains: (s x volume) x gain is the same integer as s x (volume x gain).
// With kPeaks the largest sample magnitude is kept in v.peak as well.
template <bool kPeaks>
TICKPLAY_AVX512 void addPlainRun(MixVoice& v, uint32_t run, int32_t* sumLeft, int32_t* sumRight) {
    const int32_t gainLeft = static_cast<int32_t>(v.mixVolume) * v.gainLeft;
    const int32_t gainRight = static_cast<int32_t>(v.mixVolume) * v.gainRight;
    const uint32_t step = v.phaseStep;
    uint32_t position = v.phase;
    uint32_t f = 0;
    if (step <= kMaxLaneStep) {
        const __m512i steps = laneSteps(step);
        const __m512i left = _mm512_set1_epi32(gainLeft);
        const __m512i right = _mm512_set1_epi32(gainRight);
        __m512i levels = _mm512_setzero_si512();
        auto add = [&](__m512i x) TICKPLAY_AVX512 {
            if (kPeaks) levels = _mm512_max_epi32(levels, _mm512_abs_epi32(x));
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
            add(_mm512_maskz_mov_epi32(firstLanes(run - f), lastWindowSamples(v.source, position, steps)));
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
TICKPLAY_AVX512 void addRingRun(MixVoice& v, uint32_t run, int32_t* sumLeft, int32_t* sumRight) {
    const int32_t gainLeft = static_cast<int32_t>(v.mixVolume) * v.gainLeft;
    const int32_t gainRight = static_cast<int32_t>(v.mixVolume) * v.gainRight;
    const uint32_t step = v.phaseStep;
    const uint32_t ringStep = v.ringPhaseStep;
    uint32_t position = v.phase;
    uint32_t ringPosition = v.ringPhase;
    uint32_t f = 0;
    if (step <= kMaxLaneStep && ringStep <= kMaxLaneStep) {
        const __m512i steps = laneSteps(step);
        const __m512i ringSteps = laneSteps(ringStep);
        const __m512i left = _mm512_set1_epi32(gainLeft);
        const __m512i right = _mm512_set1_epi32(gainRight);
        __m512i levels = _mm512_setzero_si512();
        auto add = [&](__m512i s, __m512i r) TICKPLAY_AVX512 {
            const __m512i x = _mm512_srai_epi32(_mm512_mullo_epi32(s, r), kRingShift);
            if (kPeaks) levels = _mm512_max_epi32(levels, _mm512_abs_epi32(x));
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
            add(_mm512_maskz_mov_epi32(firstLanes(run - f), lastWindowSamples(v.source, position, steps)),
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
TICKPLAY_AVX512 void addVoice(MixVoice& v, uint32_t frames, int32_t* sumLeft, int32_t* sumRight) {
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
// sixteen frames at a time; any other layout frame by frame.
TICKPLAY_AVX512 void storeFrames(const int32_t* sumLeft, const int32_t* sumRight, uint32_t frames, int32_t mixGain,
                                 uint8_t* left, uint8_t* right, uint32_t stride) {
    uint32_t f = 0;
    if (stride == 4 && right == left + 2) {
        const __m512i gain = _mm512_set1_epi32(mixGain);
        const __m512i low = _mm512_set1_epi32(kSampleMin);
        const __m512i high = _mm512_set1_epi32(kSampleMax);
        const __m512i lowHalf = _mm512_set1_epi32(0xFFFF);
        for (; f + kLanes <= frames; f += kLanes) {
            const __m512i l = _mm512_loadu_si512(sumLeft + f);
            const __m512i r = _mm512_loadu_si512(sumRight + f);
            const __m512i lv = _mm512_min_epi32(
                _mm512_max_epi32(_mm512_srai_epi32(_mm512_mullo_epi32(l, gain), kMixGainShift), low), high);
            const __m512i rv = _mm512_min_epi32(
                _mm512_max_epi32(_mm512_srai_epi32(_mm512_mullo_epi32(r, gain), kMixGainShift), low), high);
            // x86 is little-endian: the 32-bit lane (right << 16 | left) is the frame's four bytes.
            const __m512i packed = _mm512_or_si512(_mm512_and_si512(lv, lowHalf), _mm512_slli_epi32(rv, 16));
            _mm512_storeu_si512(left + size_t{f} * 4, packed);
        }
    }
    storeFramesOneByOne(sumLeft, sumRight, f, frames, mixGain, left, right, stride);
}

// The chunks of a call, as mixInChunks, written for the AVX-512 target so that the steps above
// are inlined into it.
TICKPLAY_AVX512 void mixAvx512(const MixCall& call) {
    MixVoice* voices = call.voices;
    uint8_t* left = call.left;
    uint8_t* right = call.right;
    alignas(64) int32_t sumLeft[kChunkFrames + kSumsPadding];
    alignas(64) int32_t sumRight[kChunkFrames + kSumsPadding];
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

// The run-time library's answer covers the operating system too: it reports AVX-512 only when
// XGETBV shows that the system saves the 512-bit and mask registers.
bool processorHasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
}

}  // namespace

const MixPath kAvx512Path = {"avx512", processorHasAvx512, mixAvx512};

}  // namespace tickplay::mix

#else

namespace tickplay::mix {

// Not an x86-64 build.
const MixPath kAvx512Path = {"avx512", notInThisBuild, nullptr};

}  // namespace tickplay::mix

#endif
