// The x86-64 baseline mixing path: SSE2, which every x86-64 processor has. Lane groups of eight
// frames are summed in 16-bit lanes.
//
// SSE2 has no byte shuffle, so the eight samples of a lane group are picked from an 8-byte
// window by masks. With a step of at most one sample per frame the eight read positions
// p, p + s, ..., p + 7s lie at offsets k0 = 0 <= k1 <= ... <= k7 <= 7 from the first one's
// sample, each one more than the last or the same; and k7 is at most kPicks = (0xFFFF + 7s) >> 16
// (1 up to a step of 9362, 4 up to 37449: every period of 141 and above at 44100 Hz). Lane i is
//     w[0] + sum over j = 1 .. kPicks of (k_i >= j ? w[j] - w[j - 1] : 0),
// at most kPicks masked differences of the window's samples, exact in 16 bits.
//
// The contribution (sample x volume x gain) >> 7 of a channel whose volume x gain is at most
// 0x3FFF (every volume the replay makes is at most 64) fits in 16 bits and is one high-half
// multiply: the sample stands in the high byte of its lane (sample << 8) and the multiplier is
// 2 x volume x gain, so the product's high half is (sample x volume x gain x 512) >> 16. With ring
// modulation the ring product s x r, its low 7 bits cleared, is ((s x r) >> 7) << 7, and the
// multiplier 4 x volume x gain, read as unsigned. Two channels' 16-bit contributions are summed
// before they are widened and added to the 32-bit sums, so that each pass over the sums carries
// two channels.
//
// Such a channel (the picked way) is read over the whole call, not run by run: its position is
// wrapped before each lane group, and a group that runs past the loop end reads on into a seam,
// a copy of the loop's last and first samples, as the frames past the wrap read the loop's start.
// Every other channel (a larger step, a louder one) goes the general way of the earlier path:
// run by run between its own loop ends, its samples fetched one by one, sample x volume in 16
// bits times the gain widened to 32 bits with the high and low halves of the 16-bit multiply. The
// sums, the master gain (a 32-bit multiply built from two 32 x 32 -> 64-bit ones) and the clip (a
// saturating pack) give the plain path's integers.
//
// (The AVX2 and AVX-512 paths stay run by run: their lane group is a third as many instructions,
// and the wrap and the seam before each group cost them more than the pairs save.)

#include "engine/mixer/mix_voice.h"

#if defined(__x86_64__)

#include <emmintrin.h>

#include <array>
#include <cstring>
#include <utility>

namespace tickplay::mix {
namespace {

constexpr uint32_t kLanes = 8;              // frames per vector step, one 16-bit lane each
constexpr uint32_t kMaxLaneStep = 0x10000;  // one sample per frame: 8 frames within 8 samples
constexpr int kMaxPicks = 4;                // a larger k7 is fetched one by one
constexpr int32_t kMaxPickedGain = 0x3FFF;  // volume x gain up to this: the contribution fits 16 bits

// ---- The general way: any step, any volume ----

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
void addFetchedRun(MixVoice& v, uint32_t run, int32_t* sumLeft, int32_t* sumRight) {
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

// ---- The picked way: steps up to one sample per frame, volumes up to 64 ----

// The lane offsets k_i of one loop's eight read positions from the first one's sample.
// k_i = (i x step) >> 16, plus 1 where the position's fraction and (i x step) & 0xFFFF carry
// into the next sample; the fraction is kept with its top bit flipped, so that a signed 16-bit
// compare tells the carry (an unsigned a + b wraps exactly when a > a + b).
class LaneOffsets {
public:
    LaneOffsets(uint32_t position, uint32_t step) {
        alignas(16) int16_t whole[kLanes];
        alignas(16) int16_t fraction[kLanes];
        for (uint32_t i = 0; i < kLanes; ++i) {
            whole[i] = static_cast<int16_t>((i * step) >> 16);
            fraction[i] = static_cast<int16_t>((i * step) & 0xFFFF);
        }
        whole_ = _mm_load_si128(reinterpret_cast<const __m128i*>(whole));
        fraction_ = _mm_load_si128(reinterpret_cast<const __m128i*>(fraction));
        flipped_ = _mm_set1_epi16(static_cast<int16_t>((position & 0xFFFF) ^ 0x8000));
        advance_ = _mm_set1_epi16(static_cast<int16_t>((kLanes * step) & 0xFFFF));
    }
    // -1 in the lanes where the fraction carries into the next sample.
    __m128i carries() const { return _mm_cmpgt_epi16(flipped_, _mm_add_epi16(flipped_, fraction_)); }
    __m128i offsets() const { return _mm_sub_epi16(whole_, carries()); }
    void next() { flipped_ = _mm_add_epi16(flipped_, advance_); }  // the fraction, eight frames on

private:
    __m128i whole_;
    __m128i fraction_;
    __m128i flipped_;
    __m128i advance_;
};

// Lane `kLane` of v in every lane.
template <int kLane>
inline __m128i everyLane(__m128i v) {
    if constexpr (kLane < 4) {
        const __m128i t = _mm_shufflelo_epi16(v, kLane * 0x55);
        return _mm_unpacklo_epi64(t, t);
    } else {
        const __m128i t = _mm_shufflehi_epi16(v, (kLane - 4) * 0x55);
        return _mm_unpackhi_epi64(t, t);
    }
}

// x + the differences (k >= j ? d[j] : 0) for j = kJ .. kPicks.
template <int kPicks, int kJ>
inline __m128i addDifferences(__m128i x, __m128i k, __m128i d) {
    if constexpr (kJ > kPicks) {
        return x;
    } else {
        const __m128i reached = _mm_cmpgt_epi16(k, _mm_set1_epi16(kJ - 1));
        return addDifferences<kPicks, kJ + 1>(_mm_add_epi16(x, _mm_and_si128(reached, everyLane<kJ>(d))), k, d);
    }
}

// Lane i gets window lane k_i, for offsets k of at most kPicks. The arithmetic wraps in 16 bits
// and still gives each lane exactly one of the window's values. With one pick every (i x step)
// >> 16 is 0, and k_i >= 1 is the carry alone.
template <int kPicks>
inline __m128i pickLanes(__m128i window, const LaneOffsets& offsets) {
    const __m128i differences = _mm_sub_epi16(window, _mm_slli_si128(window, 2));
    if constexpr (kPicks == 1) {
        return _mm_add_epi16(everyLane<0>(window), _mm_and_si128(offsets.carries(), everyLane<1>(differences)));
    }
    return addDifferences<kPicks, 1>(everyLane<0>(window), offsets.offsets(), differences);
}

// The lanes before `frames`, for a call's last, partial lane group.
inline __m128i firstLanes(uint32_t frames) {
    return _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(frames)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
}

// sums[0..7] += the eight 16-bit contributions, widened to 32 bits.
inline void addWidened(int32_t* sums, __m128i contributions) {
    const __m128i first = _mm_srai_epi32(_mm_unpacklo_epi16(contributions, contributions), 16);
    const __m128i second = _mm_srai_epi32(_mm_unpackhi_epi16(contributions, contributions), 16);
    auto* at = reinterpret_cast<__m128i*>(sums);
    _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), first));
    _mm_storeu_si128(at + 1, _mm_add_epi32(_mm_loadu_si128(at + 1), second));
}

// A loop as the picked way reads it, eight samples from any of its samples on: the 640 samples,
// and the seam of its last eight samples followed by its first eight, from which a window that
// starts past 632 is loaded. No read leaves the loop or the seam.
struct SeamedLoop {
    static constexpr uint32_t kLastWindowStart = kLoopSamples - kLanes;  // 632: a window from here ends at 639

    const int8_t* samples;
    alignas(16) int8_t seam[2 * kLanes];

    void take(const int8_t* loop) {
        samples = loop;
        std::memcpy(seam, loop + kLastWindowStart, kLanes);
        std::memcpy(seam + kLanes, loop, kLanes);
    }

    // The window from sample `first` (0..639) on, chosen without a branch: the seam's address
    // less kLastWindowStart (an address outside the seam, never read itself) plus `first`.
    const int8_t* windowAt(uint32_t first) const {
        const uintptr_t seamBase = reinterpret_cast<uintptr_t>(seam) - kLastWindowStart;
        const uintptr_t base = first <= kLastWindowStart ? reinterpret_cast<uintptr_t>(samples) : seamBase;
        return reinterpret_cast<const int8_t*>(base + first);
    }
};

// A read position moved one lane group at a time, wrapped at the loop end before each group
// (the wrap leaves the fraction as it is).
class GroupPosition {
public:
    GroupPosition(uint32_t position, uint32_t step) : position_(position), step_(step) {}

    // The wrapped position of the next group's first frame; the one after moves kLanes steps on.
    uint32_t next() {
        if (position_ > kLastLoopPosition) position_ -= kLoopEnd;
        groupStart_ = position_;
        position_ += kLanes * step_;
        return groupStart_;
    }

    // The position after the call's last frame, lane `lane` of the last group: that frame's
    // position wrapped into the loop, plus one step, as the plain path leaves it.
    uint32_t after(uint32_t lane) const {
        uint32_t last = groupStart_ + lane * step_;
        if (last > kLastLoopPosition) last -= kLoopEnd;
        return last + step_;
    }

private:
    uint32_t position_;
    uint32_t step_;
    uint32_t groupStart_ = 0;
};

// A voice on the picked way for one call: its loops with their seams, and its picks.
struct PickedVoice {
    MixVoice* voice;
    int picks;
    SeamedLoop loop;
    SeamedLoop ringLoop;
};

// Adds `frames` frames (at most kChunkFrames) of one or two picked voices to the sums.
using AddPicked = void (*)(PickedVoice* const* voices, uint32_t frames, int32_t* sumLeft, int32_t* sumRight);

// One loop read a lane group at a time: the group's samples picked from the window at its
// first frame's sample, each in the high byte of its 16-bit lane (sample << 8).
template <int kPicks>
class LaneReader {
public:
    LaneReader(const SeamedLoop& loop, uint32_t position, uint32_t step)
        : loop_(&loop), position_(position, step), offsets_(position, step) {}

    __m128i next() {
        const uint32_t first = position_.next() >> 16;
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(loop_->windowAt(first)));
        const __m128i samples = pickLanes<kPicks>(_mm_unpacklo_epi8(_mm_setzero_si128(), bytes), offsets_);
        offsets_.next();
        return samples;
    }
    uint32_t positionAfter(uint32_t lane) const { return position_.after(lane); }

private:
    const SeamedLoop* loop_;
    GroupPosition position_;
    LaneOffsets offsets_;
};

// A picked voice's samples, lane group by lane group: the sample << 8, or with ring modulation
// the ring product s x r with its low 7 bits cleared (the ring-shifted sample << 7).
template <int kPicks, bool kRing>
class PickedSamples;

template <int kPicks>
class PickedSamples<kPicks, false> {
public:
    static constexpr int kScale = 8;  // a sample stands shifted left by this
    explicit PickedSamples(const PickedVoice& p) : reader_(p.loop, p.voice->phase, p.voice->phaseStep) {}
    __m128i next() { return reader_.next(); }
    void finish(MixVoice& v, uint32_t lane) const { v.phase = reader_.positionAfter(lane); }

private:
    LaneReader<kPicks> reader_;
};

template <int kPicks>
class PickedSamples<kPicks, true> {
public:
    static constexpr int kScale = kRingShift;
    explicit PickedSamples(const PickedVoice& p)
        : reader_(p.loop, p.voice->phase, p.voice->phaseStep),
          ringReader_(p.ringLoop, p.voice->ringPhase, p.voice->ringPhaseStep) {}
    __m128i next() {
        // (s << 8) x (r << 8) would not fit: the two high bytes multiplied, low 7 bits cleared.
        const __m128i s = _mm_srai_epi16(reader_.next(), 8);
        const __m128i r = _mm_srai_epi16(ringReader_.next(), 8);
        return _mm_and_si128(_mm_mullo_epi16(s, r), _mm_set1_epi16(static_cast<int16_t>(0xFF80)));
    }
    void finish(MixVoice& v, uint32_t lane) const {
        v.phase = reader_.positionAfter(lane);
        v.ringPhase = ringReader_.positionAfter(lane);
    }

private:
    LaneReader<kPicks> reader_;
    LaneReader<kPicks> ringReader_;
};

// The multiplier of a picked sample whose product's high half is the contribution: volume x
// gain x 2^9 over the sample's scale. A multiplier of 0x8000 or more, read as a signed factor,
// is short by 65536: the high half then lacks the sample itself, which is added back.
template <int kScale>
class PickedGain {
public:
    explicit PickedGain(int32_t volumeTimesGain) {
        const int32_t m = volumeTimesGain << (16 - kContributionShift - kScale);
        factor_ = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(m)));
        correction_ = _mm_set1_epi16(static_cast<int16_t>(m > 0x7FFF ? -1 : 0));
    }
    __m128i contribution(__m128i sample) const {
        const __m128i high = _mm_mulhi_epi16(sample, factor_);
        // A plain sample's multiplier is at most 2 x kMaxPickedGain, always below 0x8000.
        if constexpr (kScale == 8) return high;
        return _mm_add_epi16(high, _mm_and_si128(sample, correction_));
    }

private:
    __m128i factor_;
    __m128i correction_;
};

// Adds `frames` frames (at most kChunkFrames) of kCount picked voices of the same kind to the
// sums. Two voices' contributions are summed in 16 bits (each is at most 0x3FFF in magnitude)
// before they are widened and added to the sums: half the passes over the sums.
template <bool kPeaks, bool kRing, int kPicks, int kCount>
void addPickedVoices(PickedVoice* const* voices, uint32_t frames, int32_t* sumLeft, int32_t* sumRight) {
    using Samples = PickedSamples<kPicks, kRing>;
    using Gain = PickedGain<Samples::kScale>;
    struct Lanes {
        Samples samples;
        Gain left;
        Gain right;
        __m128i highest = _mm_setzero_si128();
        __m128i lowest = _mm_setzero_si128();
        explicit Lanes(const PickedVoice& p)
            : samples(p),
              left(static_cast<int32_t>(p.voice->mixVolume) * p.voice->gainLeft),
              right(static_cast<int32_t>(p.voice->mixVolume) * p.voice->gainRight) {}
    };
    auto lanes = [&]<size_t... kVoice>(std::index_sequence<kVoice...>) {
        return std::array<Lanes, static_cast<size_t>(kCount)>{Lanes(*voices[kVoice])...};
    }
    (std::make_index_sequence<static_cast<size_t>(kCount)>{});
    auto addGroup = [&](uint32_t f, __m128i mask) {
        __m128i left = _mm_setzero_si128();
        __m128i right = _mm_setzero_si128();
        for (Lanes& l : lanes) {
            const __m128i s = _mm_and_si128(l.samples.next(), mask);
            if (kPeaks) {
                l.highest = _mm_max_epi16(l.highest, s);
                l.lowest = _mm_min_epi16(l.lowest, s);
            }
            left = _mm_add_epi16(left, l.left.contribution(s));
            right = _mm_add_epi16(right, l.right.contribution(s));
        }
        addWidened(sumLeft + f, left);
        addWidened(sumRight + f, right);
    };
    const __m128i all = _mm_set1_epi16(-1);
    uint32_t f = 0;
    for (; f + kLanes < frames; f += kLanes) addGroup(f, all);
    addGroup(f, frames - f == kLanes ? all : firstLanes(frames - f));
    for (size_t c = 0; c < static_cast<size_t>(kCount); ++c) {
        MixVoice& v = *voices[c]->voice;
        lanes[c].samples.finish(v, frames - f - 1);
        if (kPeaks) {
            const uint32_t peak = lanePeak(_mm_srai_epi16(lanes[c].highest, Samples::kScale),
                                           _mm_srai_epi16(lanes[c].lowest, Samples::kScale));
            if (peak > v.peak) v.peak = peak;
        }
    }
}

template <bool kPeaks, bool kRing, int kCount>
AddPicked pickedPass(int picks) {
    switch (picks) {
        case 1:
            return addPickedVoices<kPeaks, kRing, 1, kCount>;
        case 2:
            return addPickedVoices<kPeaks, kRing, 2, kCount>;
        case 3:
            return addPickedVoices<kPeaks, kRing, 3, kCount>;
        default:
            return addPickedVoices<kPeaks, kRing, kMaxPicks, kCount>;
    }
}

template <bool kPeaks, bool kRing>
AddPicked pickedPass(int picks, int count) {
    return count == 2 ? pickedPass<kPeaks, kRing, 2>(picks) : pickedPass<kPeaks, kRing, 1>(picks);
}

// Adds `frames` frames of a voice the general way, split at its own loop ends.
template <bool kPeaks>
void addFetchedVoice(MixVoice& v, uint32_t frames, int32_t* sumLeft, int32_t* sumRight) {
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t run = nextRun(v, frames - done);
        if (v.ringSource != nullptr) {
            addFetchedRun<kPeaks, true>(v, run, sumLeft + done, sumRight + done);
        } else {
            addFetchedRun<kPeaks, false>(v, run, sumLeft + done, sumRight + done);
        }
        done += run;
    }
}

// The picks a voice needs, or 0 for the general way: a step above one sample per frame, a k7
// above kMaxPicks, or a volume x gain whose contribution would not fit 16 bits.
int picksOf(const MixVoice& v) {
    const bool ring = v.ringSource != nullptr;
    const uint32_t step = ring && v.ringPhaseStep > v.phaseStep ? v.ringPhaseStep : v.phaseStep;
    const int32_t gain = v.gainLeft > v.gainRight ? v.gainLeft : v.gainRight;
    if (step > kMaxLaneStep || static_cast<int32_t>(v.mixVolume) * gain > kMaxPickedGain) return 0;
    const auto picks = static_cast<int>((0xFFFF + (kLanes - 1) * step) >> 16);
    return picks <= kMaxPicks ? picks : 0;
}

AddPicked pickedPass(bool peaks, bool ring, int picks, int count) {
    if (peaks) return ring ? pickedPass<true, true>(picks, count) : pickedPass<true, false>(picks, count);
    return ring ? pickedPass<false, true>(picks, count) : pickedPass<false, false>(picks, count);
}

// How a call is mixed: the picked voices in passes of two, the others one by one.
class CallPlan {
public:
    explicit CallPlan(const MixCall& call) : measurePeaks_(call.measurePeaks) {
        int pickedCount = 0;
        for (int c = 0; c < call.count; ++c) {
            MixVoice& v = call.voices[c];
            const int picks = picksOf(v);
            if (contributesNothing(v)) {
                silent_[silentCount_++] = &v;
            } else if (picks == 0) {
                general_[generalCount_++] = &v;
            } else {
                PickedVoice& p = picked_[pickedCount++];
                p.voice = &v;
                p.picks = picks;
                p.loop.take(v.source);
                if (v.ringSource != nullptr) p.ringLoop.take(v.ringSource);
            }
        }
        // Voices with ring modulation and voices without are paired among themselves, in the
        // order of their picks; a pair is read with the larger.
        for (bool ring : {false, true}) {
            PickedVoice* sorted[kMaxChannels];
            int count = 0;
            for (int p = 0; p < pickedCount; ++p) {
                if ((picked_[p].voice->ringSource != nullptr) != ring) continue;
                int at = count++;
                for (; at > 0 && sorted[at - 1]->picks > picked_[p].picks; --at) sorted[at] = sorted[at - 1];
                sorted[at] = &picked_[p];
            }
            for (int k = 0; k < count; k += 2) {
                Pass& pass = passes_[passCount_++];
                const int inPass = k + 1 < count ? 2 : 1;
                pass.voices[0] = sorted[k];
                pass.voices[1] = sorted[k + inPass - 1];
                pass.add = pickedPass(measurePeaks_, ring, pass.voices[1]->picks, inPass);
            }
        }
    }

    // Adds `frames` frames (at most kChunkFrames) of every voice to the sums.
    void add(uint32_t frames, int32_t* sumLeft, int32_t* sumRight) const {
        for (int p = 0; p < passCount_; ++p) passes_[p].add(passes_[p].voices, frames, sumLeft, sumRight);
        for (int g = 0; g < generalCount_; ++g) {
            if (measurePeaks_) {
                addFetchedVoice<true>(*general_[g], frames, sumLeft, sumRight);
            } else {
                addFetchedVoice<false>(*general_[g], frames, sumLeft, sumRight);
            }
        }
        for (int s = 0; s < silentCount_; ++s) {
            MixVoice& v = *silent_[s];
            uint32_t done = 0;
            while (done < frames) {
                const uint32_t run = nextRun(v, frames - done);
                skipRun(v, run);
                done += run;
            }
        }
    }

private:
    struct Pass {
        PickedVoice* voices[2];  // the same twice for a pass of one
        AddPicked add;
    };

    bool measurePeaks_;
    PickedVoice picked_[kMaxChannels];
    Pass passes_[kMaxChannels];
    MixVoice* general_[kMaxChannels];  // the general way, run by run
    MixVoice* silent_[kMaxChannels];   // contribute nothing: their positions only move
    int passCount_ = 0;
    int generalCount_ = 0;
    int silentCount_ = 0;
};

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

// Mixes a call by its plan, in stretches of up to kChunkFrames frames (as mixInChunks). The
// sums have room past the last frame: a pass adds its last, partial lane group whole.
void mixSse2(const MixCall& call) {
    const CallPlan plan(call);
    alignas(16) int32_t sumLeft[kChunkFrames + kSumsPadding];
    alignas(16) int32_t sumRight[kChunkFrames + kSumsPadding];
    uint8_t* left = call.left;
    uint8_t* right = call.right;
    uint32_t done = 0;
    while (done < call.frames) {
        const uint32_t n = call.frames - done < kChunkFrames ? call.frames - done : kChunkFrames;
        std::memset(sumLeft, 0, sizeof(int32_t) * (n + kSumsPadding));
        std::memset(sumRight, 0, sizeof(int32_t) * (n + kSumsPadding));
        plan.add(n, sumLeft, sumRight);
        storeFrames(sumLeft, sumRight, n, call.mixGain, left, right, call.stride);
        left += size_t{n} * call.stride;
        right += size_t{n} * call.stride;
        done += n;
    }
}

// SSE2 is part of x86-64 itself.
bool always() { return true; }

}  // namespace

const MixPath kSse2Path = {"sse2", always, mixSse2};

}  // namespace tickplay::mix

#else

namespace tickplay::mix {

// Not an x86-64 build.
const MixPath kSse2Path = {"sse2", notInThisBuild, nullptr};

}  // namespace tickplay::mix

#endif
