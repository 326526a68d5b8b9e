// The x86-64 baseline mixing path: SSE2, which every x86-64 processor has. Channel by channel,
// each stretch of frames between two of that channel's own loop ends (as in the AVX2 path) is
// summed eight frames at a time in 16-bit lanes. The eight samples are fetched one by one
// (SSE2 has no byte shuffle), so any step works. The products fit the lanes exactly: a ring
// product s x r lies in -16384..16384 and is shifted by 7 before the volume; sample x volume lies
// in -32640..32640; times a gain of at most 254 it is widened to 32 bits with the high and low
// halves of the 16-bit multiply. The sums, the master gain (a 32-bit multiply built from two
// 32 x 32 -> 64-bit ones) and the clip (a saturating pack) give the plain path's integers.

#include "engine/mixer/mix_voice.h"

#if defined(__x86_64__)

#include <emmintrin.h>

namespace tickplay::mix {
namespace {

constexpr uint32_t kLanes = 8;  // frames per vector step, one 16-bit lane each

// The samples of eight consecutive frames from `position` on, read one by one.
inline __m128i laneSamples(const int8_t* source, uint32_t position, uint32_t step) {
    return _mm_setr_epi16(source[position >> 16], source[(position + step) >> 16], source[(position + 2 * step) >> 16],
                          source[(position + 3 * step) >> 16], source[(position + 4 * step) >> 16],
                          source[(position + 5 * step) >> 16], source[(position + 6 * step) >> 16],
                          source[(position + 7 * step) >> 16]);
}

// sums[0..7] += (x * gain) >> 7, the products widened to 32 bits.
inline void addContribution(int32_t* sums, __m128i x, __m128i gain) {
    const __m128i low = _mm_mullo_epi16(x, gain);
    const __m128i high = _mm_mulhi_epi16(x, gain);
    const __m128i first = _mm_srai_epi32(_mm_unpacklo_epi16(low, high), kContributionShift);
    const __m128i second = _mm_srai_epi32(_mm_unpackhi_epi16(low, high), kContributionShift);
    auto* at = reinterpret_cast<__m128i*>(sums);
    _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), first));
    _mm_storeu_si128(at + 1, _mm_add_epi32(_mm_loadu_si128(at + 1), second));
}

// The largest magnitude of the lanes, from their largest and smallest values.
inline uint32_t lanePeak(__m128i highest, __m128i lowest) {
    alignas(16) int16_t high[kLanes];
    alignas(16) int16_t low[kLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(high), highest);
    _mm_store_si128(reinterpret_cast<__m128i*>(low), lowest);
    uint32_t peak = 0;
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        if (magnitude(high[lane]) > peak) peak = magnitude(high[lane]);
        if (magnitude(low[lane]) > peak) peak = magnitude(low[lane]);
    }
    return peak;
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
    const __m128i volumes = _mm_set1_epi16(static_cast<int16_t>(volume));
    const __m128i left = _mm_set1_epi16(static_cast<int16_t>(v.gainLeft));
    const __m128i right = _mm_set1_epi16(static_cast<int16_t>(v.gainRight));
    __m128i highest = _mm_setzero_si128();
    __m128i lowest = _mm_setzero_si128();
    for (; f + kLanes <= run; f += kLanes) {
        __m128i s = laneSamples(v.source, position, step);
        if (kRing) {
            const __m128i r = laneSamples(v.ringSource, ringPosition, ringStep);
            s = _mm_srai_epi16(_mm_mullo_epi16(s, r), kRingShift);
            ringPosition += ringStep * kLanes;
        }
        if (kPeaks) {
            highest = _mm_max_epi16(highest, s);
            lowest = _mm_min_epi16(lowest, s);
        }
        const __m128i x = _mm_mullo_epi16(s, volumes);
        addContribution(sumLeft + f, x, left);
        addContribution(sumRight + f, x, right);
        position += step * kLanes;
    }
    if (kPeaks) {
        const uint32_t peak = lanePeak(highest, lowest);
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

// (x * gain) >> 8 in 32-bit lanes: the low halves of two 32 x 32 -> 64-bit products, which are
// the same for signed and unsigned factors.
inline __m128i applyGain(__m128i x, __m128i gain) {
    const __m128i even = _mm_mul_epu32(x, gain);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), _mm_srli_epi64(gain, 32));
    const __m128i product = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                               _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    return _mm_srai_epi32(product, kMixGainShift);
}

// Gain, clip and store. Interleaved output (right 2 bytes after left, stride 4) is stored
// eight frames at a time, the clip done by the saturating pack; any other layout frame by frame.
void storeFrames(const int32_t* sumLeft, const int32_t* sumRight, uint32_t frames, int32_t mixGain, uint8_t* left,
                 uint8_t* right, uint32_t stride) {
    uint32_t f = 0;
    if (stride == 4 && right == left + 2) {
        const __m128i gain = _mm_set1_epi32(mixGain);
        for (; f + kLanes <= frames; f += kLanes) {
            const auto* l = reinterpret_cast<const __m128i*>(sumLeft + f);
            const auto* r = reinterpret_cast<const __m128i*>(sumRight + f);
            const __m128i lv =
                _mm_packs_epi32(applyGain(_mm_loadu_si128(l), gain), applyGain(_mm_loadu_si128(l + 1), gain));
            const __m128i rv =
                _mm_packs_epi32(applyGain(_mm_loadu_si128(r), gain), applyGain(_mm_loadu_si128(r + 1), gain));
            // x86 is little-endian: left, right, left, right ... is the frames' bytes.
            auto* out = reinterpret_cast<__m128i*>(left + size_t{f} * 4);
            _mm_storeu_si128(out, _mm_unpacklo_epi16(lv, rv));
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(lv, rv));
        }
    }
    storeFramesOneByOne(sumLeft, sumRight, f, frames, mixGain, left, right, stride);
}

// SSE2 is part of x86-64 itself.
bool always() { return true; }

}  // namespace

const MixPath kSse2Path = {"sse2", always, mixInChunks<addVoice<false>, addVoice<true>, storeFrames>};

}  // namespace tickplay::mix

#else

namespace tickplay::mix {
namespace {
bool never() { return false; }
}  // namespace

// Not an x86-64 build: the path is listed, and refused when asked for.
const MixPath kSse2Path = {"sse2", never, nullptr};

}  // namespace tickplay::mix

#endif
