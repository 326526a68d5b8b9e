#pragma once
// Shared by the mixing paths: the per-call working set and the arithmetic they must agree on.

#include <cstdint>
#include <cstring>

#include "engine/mixer/mix_path.h"
#include "engine/module/channel.h"

namespace tickplay::mix {

constexpr uint32_t kLastLoopPosition = kLoopEnd - 1;  // 0x27FFFFF: the last position that may be read
constexpr int kContributionShift = 7;   // each channel's (sample x volume x gain) is shifted by 7 before summing
constexpr int kRingShift = 7;           // ring product (sample x ring sample) >> 7: -128 x -128 gives 128
constexpr int kMixGainShift = 8;        // mixGain is in 1/256 (256 = unity)
constexpr int32_t kSampleMin = -32768;  // output clip range, signed 16 bits
constexpr int32_t kSampleMax = 32767;
constexpr uint32_t kChunkFrames = 1024;  // frames summed per pass over the channels: 8 KiB of sums
constexpr uint32_t kSumsPadding = 16;    // sums past the last frame: a vector path adds a run's last, partial
                                         // lane group whole, with zeros in the lanes past the run

// One channel as the mixer sees it for the length of one call: copied in at entry, and only
// the two positions (and the peak, to Song::channelPeaks) go back at exit.
struct MixVoice {
    uint32_t phaseStep;        // 16.16 advance per frame, 1..kLoopEnd
    uint32_t mixVolume;        // 0..255 (the replay keeps it at 0..64)
    uint32_t phase;            // 16.16 read position in source
    const int8_t* source;      // 640-sample loop
    int32_t gainLeft;          // 0..255
    int32_t gainRight;         // 0..255
    uint32_t ringPhaseStep;    // 16.16, 1..kLoopEnd while ringSource is set
    uint32_t ringPhase;        // 16.16 read position in ringSource
    const int8_t* ringSource;  // 640-sample ring loop, or null = ring modulation off
    uint32_t peak;             // out, when the call measures peaks: largest |sample| read, after
                               // ring modulation, 0..128; may stay 0 for a voice that contributesNothing
};

// A voice whose every contribution is zero (volume 0, which is also how a muted channel is
// gathered, or both gains 0). Its positions still move; its peak counts as 0.
inline bool contributesNothing(const MixVoice& v) { return v.mixVolume == 0 || (v.gainLeft == 0 && v.gainRight == 0); }

inline uint32_t magnitude(int32_t sample) { return static_cast<uint32_t>(sample < 0 ? -sample : sample); }

// A position that ran past the loop end comes back once; steps never exceed kLoopEnd, so once
// is enough for every position the mixer itself stored.
inline uint32_t wrapPosition(uint32_t position) {
    return position > kLastLoopPosition ? position - kLoopEnd : position;
}

// Frames that can be read from `position` on before it passes the loop end (at least 1).
inline uint32_t framesToLoopEnd(uint32_t position, uint32_t step) { return (kLastLoopPosition - position) / step + 1; }

// The next run of a voice, at most `frames` long: a position that passed its loop end is
// wrapped first, then the run is cut where a position would pass it next.
inline uint32_t nextRun(MixVoice& v, uint32_t frames) {
    v.phase = wrapPosition(v.phase);
    uint32_t run = framesToLoopEnd(v.phase, v.phaseStep);
    if (v.ringSource != nullptr) {
        v.ringPhase = wrapPosition(v.ringPhase);
        const uint32_t ringFit = framesToLoopEnd(v.ringPhase, v.ringPhaseStep);
        if (ringFit < run) run = ringFit;
    }
    return run < frames ? run : frames;
}

// A voice that contributesNothing over `run` frames: its positions still move, so it stays in step.
inline void skipRun(MixVoice& v, uint32_t run) {
    v.phase += run * v.phaseStep;
    if (v.ringSource != nullptr) v.ringPhase += run * v.ringPhaseStep;
}

// Adds frames f..run-1 of a run one by one, from the read positions reached at frame f, and
// stores the positions after them: the vector paths' frames after their last whole vector step.
template <bool kPeaks, bool kRing>
inline void addFramesOneByOne(MixVoice& v, uint32_t f, uint32_t run, uint32_t position, uint32_t ringPosition,
                              int32_t* sumLeft, int32_t* sumRight) {
    // (s x volume) x gain is the same integer as s x (volume x gain): at most 128 x 255 x 255.
    const int32_t gainLeft = static_cast<int32_t>(v.mixVolume) * v.gainLeft;
    const int32_t gainRight = static_cast<int32_t>(v.mixVolume) * v.gainRight;
    for (; f < run; ++f) {
        int32_t s = v.source[position >> 16];
        if (kRing) {
            s = (s * v.ringSource[ringPosition >> 16]) >> kRingShift;
            ringPosition += v.ringPhaseStep;
        }
        if (kPeaks && magnitude(s) > v.peak) v.peak = magnitude(s);
        sumLeft[f] += (s * gainLeft) >> kContributionShift;
        sumRight[f] += (s * gainRight) >> kContributionShift;
        position += v.phaseStep;
    }
    v.phase = position;
    if (kRing) v.ringPhase = ringPosition;
}

inline int32_t clipSample(int32_t value) {
    return value < kSampleMin ? kSampleMin : (value > kSampleMax ? kSampleMax : value);
}

// Stores a signed 16-bit sample little-endian, whatever the host's byte order.
inline void storeSample(uint8_t* at, int32_t value) {
    const auto bits = static_cast<uint16_t>(static_cast<int16_t>(value));
    at[0] = static_cast<uint8_t>(bits & 0xFF);
    at[1] = static_cast<uint8_t>(bits >> 8);
}

// Master gain, clip and store of frames f..frames-1, one at a time: the vector paths' frames
// after their last whole vector step, and every frame of a layout other than interleaved.
inline void storeFramesOneByOne(const int32_t* sumLeft, const int32_t* sumRight, uint32_t f, uint32_t frames,
                                int32_t mixGain, uint8_t* left, uint8_t* right, uint32_t stride) {
    for (; f < frames; ++f) {
        storeSample(left + size_t{f} * stride, clipSample((sumLeft[f] * mixGain) >> kMixGainShift));
        storeSample(right + size_t{f} * stride, clipSample((sumRight[f] * mixGain) >> kMixGainShift));
    }
}

// One call of mixSamples as a path's kernel gets it.
struct MixCall {
    MixVoice* voices;   // the working set, `count` entries; the kernel leaves each voice at
                        // one step past the last frame it read (unwrapped), with its peak
    int count;          // channels in use, 0..16
    uint32_t frames;    // frames to produce, >= 1
    int32_t mixGain;    // master gain in 1/256, 0..652
    uint8_t* left;      // first left sample
    uint8_t* right;     // first right sample
    uint32_t stride;    // bytes from one frame to the next, the same for both sides
    bool measurePeaks;  // fill in each voice's peak
};

// A path's two steps: add `frames` frames (at most kChunkFrames) of one voice to the sums, and
// give `frames` sums the master gain, clip and store them.
using AddVoice = void (*)(MixVoice& v, uint32_t frames, int32_t* sumLeft, int32_t* sumRight);
using StoreFrames = void (*)(const int32_t* sumLeft, const int32_t* sumRight, uint32_t frames, int32_t mixGain,
                             uint8_t* left, uint8_t* right, uint32_t stride);

// Mixes a call in stretches of up to kChunkFrames frames: every voice is added to the stretch's
// sums (by kAddMetered when the call measures peaks), then the sums are stored. An integer sum
// does not depend on the order of its terms, so summing channel after channel is the
// frame-by-frame sum over channels exactly.
template <AddVoice kAdd, AddVoice kAddMetered, StoreFrames kStore>
void mixInChunks(const MixCall& call) {
    alignas(32) int32_t sumLeft[kChunkFrames];
    alignas(32) int32_t sumRight[kChunkFrames];
    uint8_t* left = call.left;
    uint8_t* right = call.right;
    uint32_t done = 0;
    while (done < call.frames) {
        const uint32_t n = call.frames - done < kChunkFrames ? call.frames - done : kChunkFrames;
        std::memset(sumLeft, 0, sizeof(int32_t) * n);
        std::memset(sumRight, 0, sizeof(int32_t) * n);
        for (int c = 0; c < call.count; ++c) {
            if (call.measurePeaks) {
                kAddMetered(call.voices[c], n, sumLeft, sumRight);
            } else {
                kAdd(call.voices[c], n, sumLeft, sumRight);
            }
        }
        kStore(sumLeft, sumRight, n, call.mixGain, left, right, call.stride);
        left += size_t{n} * call.stride;
        right += size_t{n} * call.stride;
        done += n;
    }
}

// The `supported` of a path this build leaves out (one for another processor family): its entry
// is still listed, so that its name is known, and it is refused when asked for.
inline bool notInThisBuild() { return false; }

// The paths' entries, in mixer/mix_scalar.cpp, mix_sse2.cpp, mix_avx2.cpp, mix_avx512.cpp and mix_neon.cpp.
extern const MixPath kScalarPath;
extern const MixPath kSse2Path;
extern const MixPath kAvx2Path;
extern const MixPath kAvx512Path;
extern const MixPath kNeonPath;

}  // namespace tickplay::mix
