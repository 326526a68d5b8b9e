/*
 * Turns the state of a song's channels into 16-bit stereo samples. renderTick alternates playTick
 * and mixSamples for each tick of a block. mixSamples copies the channels into a local working
 * set, runs the vector or scalar path over it, then writes positions and peaks back to the song.
 * The path choice is one global shared by all songs, while mute bits and peak metering belong to
 * each song.
 */
#include "mixer/mixer.h"

#include "mixer/mix_path.h"
#include "mixer/mix_voice.h"
#include "module/song.h"
#include "replay/sequencer.h"

namespace tickplay {

using mix::MixVoice;

namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr bool kBuildHasAvx2Path = true;

bool processorHasAvx2() {
    // __builtin_cpu_supports reads data that this call fills in; it is made explicitly because the
    // check runs during static initialisation.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
#else
constexpr bool kBuildHasAvx2Path = false;

bool processorHasAvx2() { return false; }
#endif

// Decided once, before main: the processor does not change while we run.
const bool kAvx2Available = kBuildHasAvx2Path && processorHasAvx2();

MixPath pinnedPath = MixPath::Auto;

bool validChannel(int channel) { return channel >= 0 && channel < kMaxChannels; }

// Needs a channel in 0..15, since the mask has 16 bits: channel 3 gives 0x0008.
uint16_t channelBit(int channel) { return static_cast<uint16_t>(1u << channel); }

// Copies what the mixer reads of channels 0 .. count - 1 into the working set. A muted channel
// is gathered at volume 0: every path then adds exact zeros for it and still moves its positions.
void gatherVoices(const Song* song, MixVoice* voices, int count) {
    for (int c = 0; c < count; ++c) {
        const Channel& ch = song->channels[c];
        MixVoice& v = voices[c];
        const bool muted = (song->mutedChannels & channelBit(c)) != 0;
        v.phaseStep = ch.phaseStep;
        v.mixVolume = muted ? 0 : ch.mixVolume;
        v.phase = ch.phase;
        v.source = ch.mixSource;
        v.gainLeft = static_cast<int32_t>(ch.gainLeft);
        v.gainRight = static_cast<int32_t>(ch.gainRight);
        v.ringPhaseStep = ch.ringPhaseStep;
        v.ringPhase = ch.ringPhase;
        v.ringSource = ch.ringMixSource;
        // Starts at zero for each call; the maximum over several calls is kept in
        // Song::channelPeaks.
        v.peak = 0;
    }
}

// Only the two positions go back to the channels; everything else there stays as the replay
// left it. Each voice's peak raises its channel's entry in Song::channelPeaks.
void storePositions(Song* song, const MixVoice* voices, int count) {
    for (int c = 0; c < count; ++c) {
        const MixVoice& v = voices[c];
        // The scalar path may leave a position past its loop end here. That is harmless to the
        // next call, which wraps before it reads.
        song->channels[c].phase = v.phase;
        song->channels[c].ringPhase = v.ringPhase;
        // The volume is applied here, once, because the peak was taken before it: a peak of 100 at
        // volume 64 gives 6400. The largest product, 128 * 255 = 32640, fits the 16-bit entry.
        const uint32_t peak = mix::contributesNothing(v) ? 0 : v.peak * v.mixVolume;
        if (peak > song->channelPeaks[c]) song->channelPeaks[c] = static_cast<uint16_t>(peak);
    }
}

// The reference path, frame by frame over all channels. Before each run every position is
// wrapped and the run is cut to the shortest stretch that no channel can read past its loop
// end, so the per-frame loop holds no wrap test. With kPeaks each voice's peak is kept too.
template <bool kPeaks>
void mixVoicesScalar(MixVoice* voices, int count, uint32_t frames, int32_t mixGain, uint8_t* left,
                     uint8_t* right, uint32_t stride) {
    uint32_t remaining = frames;
    while (remaining != 0) {
        // If 882 frames remain and two channels can read 300 and 120 more, the run is 120; then
        // all positions are wrapped and measured again. Each fit must be at least 1, or remaining
        // would never shrink. With no channels the run covers everything and stores zero sums.
        uint32_t run = remaining;
        for (int c = 0; c < count; ++c) {
            MixVoice& v = voices[c];
            v.phase = mix::wrapPosition(v.phase);
            const uint32_t fit = mix::framesToLoopEnd(v.phase, v.phaseStep);
            if (fit < run) run = fit;
            if (v.ringSource != nullptr) {
                v.ringPhase = mix::wrapPosition(v.ringPhase);
                const uint32_t ringFit = mix::framesToLoopEnd(v.ringPhase, v.ringPhaseStep);
                if (ringFit < run) run = ringFit;
            }
        }
        remaining -= run;

        for (uint32_t f = 0; f < run; ++f) {
            int32_t sumLeft = 0;
            int32_t sumRight = 0;
            for (int c = 0; c < count; ++c) {
                MixVoice& v = voices[c];
                // Positions are 16.16 fixed point: the upper half is the index and the fraction is
                // dropped, so 0x00018000 reads source[1].
                int32_t s = v.source[v.phase >> 16];
                if (v.ringSource != nullptr) {
                    s = (s * v.ringSource[v.ringPhase >> 16]) >> mix::kRingShift;
                    v.ringPhase += v.ringPhaseStep;
                }
                if (kPeaks && mix::magnitude(s) > v.peak) v.peak = mix::magnitude(s);
                s *= static_cast<int32_t>(v.mixVolume);
                // Each contribution is shifted before it is added, and the vector path must round
                // the same way to stay bit-identical. Two products of -1 give -2 when shifted
                // singly, but -1 if summed first.
                sumLeft += (s * v.gainLeft) >> mix::kContributionShift;
                sumRight += (s * v.gainRight) >> mix::kContributionShift;
                v.phase += v.phaseStep;
            }
            mix::storeSample(left, mix::clipSample((sumLeft * mixGain) >> mix::kMixGainShift));
            mix::storeSample(right, mix::clipSample((sumRight * mixGain) >> mix::kMixGainShift));
            left += stride;
            right += stride;
        }
    }
}

}  // namespace

bool mixPathSupported(MixPath path) {
    return path != MixPath::Avx2 || kAvx2Available;
}

void pinMixPath(MixPath path) {
    pinnedPath = mixPathSupported(path) ? path : MixPath::Scalar;
}

MixPath activeMixPath() {
    // Only Auto needs the processor test here: pinMixPath has already replaced an unsupported path
    // by Scalar.
    if (pinnedPath == MixPath::Auto) return kAvx2Available ? MixPath::Avx2 : MixPath::Scalar;
    return pinnedPath;
}

void mixSamples(Song* song, uint32_t frames, uint8_t* left, uint8_t* right, uint32_t stride) {
    MixVoice voices[kMaxChannels];
    // The clamp keeps every later loop inside the voices array.
    const int count = song->channelCount < kMaxChannels ? song->channelCount : kMaxChannels;
    gatherVoices(song, voices, count);
    const auto mixGain = static_cast<int32_t>(song->mixGain);
    const bool peaks = song->measurePeaks != 0;
#if defined(__x86_64__) || defined(__i386__)
    // Compiled only for x86, so other builds need no definition of mixVoicesAvx2.
    if (activeMixPath() == MixPath::Avx2) {
        mix::mixVoicesAvx2(voices, count, frames, mixGain, left, right, stride, peaks);
        storePositions(song, voices, count);
        return;
    }
#endif
    // Metering is chosen once per call as a template argument, which keeps its test out of the
    // frame loop.
    if (peaks) {
        mixVoicesScalar<true>(voices, count, frames, mixGain, left, right, stride);
    } else {
        mixVoicesScalar<false>(voices, count, frames, mixGain, left, right, stride);
    }
    storePositions(song, voices, count);
}

uint32_t framesPerTick(const Song* song) {
    // speedMultiplier must not be zero. At 44100 Hz a multiplier of 4 truncates 220.5 to 220, so a
    // block then holds 880 frames rather than 882.
    return (song->outputRate / kBlocksPerSecond) / song->speedMultiplier;
}

void renderOneTick(Song* song, uint8_t* left, uint8_t* right, uint32_t stride) {
    playTick(song);
    mixSamples(song, framesPerTick(song), left, right, stride);
}

void renderTick(Song* song, uint8_t* left, uint8_t* right, uint32_t stride) {
    // Cleared per block, so that afterwards each entry is the maximum over all its ticks.
    // renderOneTick called by itself does not clear them.
    for (uint16_t& peak : song->channelPeaks) peak = 0;
    const uint32_t ticks = song->speedMultiplier;
    // Bytes per tick, for example 441 frames * stride 4 = 1764. It is computed once, while
    // renderOneTick asks framesPerTick again after playTick; the two agree only as long as
    // playTick leaves outputRate and speedMultiplier alone.
    const size_t advance = size_t{framesPerTick(song)} * stride;
    for (uint32_t t = 0; t < ticks; ++t) {
        renderOneTick(song, left, right, stride);
        left += advance;
        right += advance;
    }
}

void setChannelMuted(Song* song, int channel, bool muted) {
    // A channel out of range is ignored. A change is heard from the next mixSamples call, which
    // reads the mask while gathering.
    if (!validChannel(channel)) return;
    if (muted) {
        song->mutedChannels = static_cast<uint16_t>(song->mutedChannels | channelBit(channel));
    } else {
        song->mutedChannels = static_cast<uint16_t>(song->mutedChannels & ~channelBit(channel));
    }
}

bool channelMuted(const Song* song, int channel) {
    return validChannel(channel) && (song->mutedChannels & channelBit(channel)) != 0;
}

// Replaces the whole mask; bits at or above channelCount are kept but not read by the mixer.
void setMutedChannels(Song* song, uint16_t mask) { song->mutedChannels = mask; }

uint16_t mutedChannels(const Song* song) { return song->mutedChannels; }

// Switching off does not clear channelPeaks; the last values stay readable until the next
// renderTick.
void setPeakMetering(Song* song, bool on) { song->measurePeaks = on ? 1 : 0; }

bool peakMetering(const Song* song) { return song->measurePeaks != 0; }

uint16_t channelPeak(const Song* song, int channel) {
    return validChannel(channel) ? song->channelPeaks[channel] : 0;
}

}  // namespace tickplay
