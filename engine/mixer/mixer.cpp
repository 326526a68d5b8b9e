#include "engine/mixer/mixer.h"

#include <atomic>
#include <cstring>

#include "engine/mixer/mix_path.h"
#include "engine/mixer/mix_voice.h"
#include "engine/module/song.h"
#include "engine/replay/sequencer.h"

namespace tickplay {

using mix::MixVoice;

namespace {

// Plain first, then from slower to faster: a new path is one file and one entry here.
const MixPath* const kMixPaths[] = {&mix::kScalarPath, &mix::kSse2Path, &mix::kAvx2Path, &mix::kAvx512Path,
                                    &mix::kNeonPath};

// Decided on first use: the processor does not change while we run. An atomic pointer rather
// than a function-local static, so the engine needs nothing of the C++ runtime (the C library
// is linked by C programs); two threads that race here store the same path.
std::atomic<const MixPath*> fastestPath{nullptr};

const MixPath* fastestSupported() {
    const MixPath* fastest = fastestPath.load(std::memory_order_relaxed);
    if (fastest != nullptr) return fastest;
    fastest = &mix::kScalarPath;
    for (const MixPath* path : kMixPaths) {
        if (path->supported()) fastest = path;
    }
    fastestPath.store(fastest, std::memory_order_relaxed);
    return fastest;
}

// Set at start-up, read by every mix; atomic, so a thread that starts mixing sees either path
// whole. Null: auto (the fastest supported), and no pin.
std::atomic<const MixPath*> chosenPath{nullptr};  // what chooseMixPath named
std::atomic<const MixPath*> pinnedPath{nullptr};  // a test's or benchmark's choice; wins over the chosen one

constexpr uint32_t kScratchFrames = 256;  // frames of the buffer a channel that is no stem is moved through

bool validChannel(int channel) { return channel >= 0 && channel < kMaxChannels; }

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
        v.peak = 0;
    }
}

// Only the two positions go back to the channels; everything else there stays as the replay
// left it. Each voice's peak raises its channel's entry in Song::channelPeaks.
void storePositions(Song* song, const MixVoice* voices, int count) {
    for (int c = 0; c < count; ++c) {
        const MixVoice& v = voices[c];
        song->channels[c].phase = v.phase;
        song->channels[c].ringPhase = v.ringPhase;
        const uint32_t peak = mix::contributesNothing(v) ? 0 : v.peak * v.mixVolume;
        if (peak > song->channelPeaks[c]) song->channelPeaks[c] = static_cast<uint16_t>(peak);
    }
}

}  // namespace

std::span<const MixPath* const> mixPaths() { return kMixPaths; }

const MixPath& scalarMixPath() { return mix::kScalarPath; }

const MixPath* findMixPath(const char* name) {
    for (const MixPath* path : kMixPaths) {
        if (std::strcmp(path->name, name) == 0) return path;
    }
    return nullptr;
}

MixChoice chooseMixPath(const char* name) {
    if (name == nullptr || name[0] == '\0' || std::strcmp(name, "auto") == 0) {
        chosenPath.store(nullptr, std::memory_order_relaxed);
        return MixChoice::Chosen;
    }
    const MixPath* path = findMixPath(name);
    if (path == nullptr) return MixChoice::Unknown;
    if (!path->supported()) return MixChoice::Unsupported;
    chosenPath.store(path, std::memory_order_relaxed);
    return MixChoice::Chosen;
}

void pinMixPath(const MixPath* path) { pinnedPath.store(path, std::memory_order_relaxed); }

const MixPath& activeMixPath() {
    if (const MixPath* pinned = pinnedPath.load(std::memory_order_relaxed)) return *pinned;
    const MixPath* chosen = chosenPath.load(std::memory_order_relaxed);
    return chosen != nullptr ? *chosen : *fastestSupported();
}

void mixSamples(Song* song, uint32_t frames, uint8_t* left, uint8_t* right, uint32_t stride) {
    MixVoice voices[kMaxChannels];
    const int count = song->channelCount < kMaxChannels ? song->channelCount : kMaxChannels;
    gatherVoices(song, voices, count);
    const mix::MixCall call = {voices, count, frames, static_cast<int32_t>(song->mixGain),
                               left,   right, stride, song->measurePeaks != 0};
    activeMixPath().kernel(call);
    storePositions(song, voices, count);
}

void mixSamplesApart(Song* song, uint32_t frames, uint16_t stemMask, uint8_t* const* stemLeft,
                     uint8_t* const* stemRight, uint8_t* mixLeft, uint8_t* mixRight, uint32_t stride) {
    MixVoice voices[kMaxChannels];
    const int count = song->channelCount < kMaxChannels ? song->channelCount : kMaxChannels;
    gatherVoices(song, voices, count);
    const auto gain = static_cast<int32_t>(song->mixGain);
    const MixPath& path = activeMixPath();
    if (mixLeft != nullptr) {
        // On copies: every stem below starts from the same positions as the mix.
        MixVoice all[kMaxChannels];
        std::memcpy(all, voices, sizeof all);
        path.kernel({all, count, frames, gain, mixLeft, mixRight, stride, false});
    }
    // One voice per call: a call moves only the positions of the voices it is given, so each
    // voice moves exactly once, as in one mixSamples. An integer sum does not depend on which
    // terms are zero, so a channel alone gives what a mix with every other channel muted gives.
    uint8_t scratch[kScratchFrames * 4];
    int stem = 0;
    for (int c = 0; c < count; ++c) {
        MixVoice& v = voices[c];
        if ((stemMask & channelBit(c)) != 0) {
            v.mixVolume = song->channels[c].mixVolume;  // a stem is heard whatever the song's mutes
            path.kernel({&v, 1, frames, gain, stemLeft[stem], stemRight[stem], stride, false});
            ++stem;
            continue;
        }
        // Not a stem: moved at volume 0 into a scratch buffer, as a muted channel moves.
        v.mixVolume = 0;
        for (uint32_t done = 0; done < frames;) {
            const uint32_t part = frames - done < kScratchFrames ? frames - done : kScratchFrames;
            path.kernel({&v, 1, part, gain, scratch, scratch + 2, 4, false});
            done += part;
        }
    }
    storePositions(song, voices, count);
}

void renderTickApart(Song* song, uint16_t stemMask, uint8_t* const* stemLeft, uint8_t* const* stemRight,
                     uint8_t* mixLeft, uint8_t* mixRight, uint32_t stride) {
    for (uint16_t& peak : song->channelPeaks) peak = 0;
    uint8_t* left[kMaxChannels];
    uint8_t* right[kMaxChannels];
    int stems = 0;
    for (int c = 0; c < kMaxChannels; ++c) {
        if ((stemMask & channelBit(c)) == 0) continue;
        left[stems] = stemLeft[stems];
        right[stems] = stemRight[stems];
        ++stems;
    }
    const uint32_t ticks = song->speedMultiplier;
    const size_t advance = size_t{framesPerTick(song)} * stride;
    for (uint32_t t = 0; t < ticks; ++t) {
        playTick(song);
        mixSamplesApart(song, framesPerTick(song), stemMask, left, right, mixLeft, mixRight, stride);
        for (int s = 0; s < stems; ++s) {
            left[s] += advance;
            right[s] += advance;
        }
        if (mixLeft != nullptr) {
            mixLeft += advance;
            mixRight += advance;
        }
    }
}

uint32_t framesPerTick(const Song* song) { return (song->outputRate / kBlocksPerSecond) / song->speedMultiplier; }

void renderOneTick(Song* song, uint8_t* left, uint8_t* right, uint32_t stride) {
    playTick(song);
    mixSamples(song, framesPerTick(song), left, right, stride);
}

void renderTick(Song* song, uint8_t* left, uint8_t* right, uint32_t stride) {
    for (uint16_t& peak : song->channelPeaks) peak = 0;
    const uint32_t ticks = song->speedMultiplier;
    const size_t advance = size_t{framesPerTick(song)} * stride;
    for (uint32_t t = 0; t < ticks; ++t) {
        renderOneTick(song, left, right, stride);
        left += advance;
        right += advance;
    }
}

void setChannelMuted(Song* song, int channel, bool muted) {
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

void setMutedChannels(Song* song, uint16_t mask) { song->mutedChannels = mask; }

uint16_t mutedChannels(const Song* song) { return song->mutedChannels; }

void setPeakMetering(Song* song, bool on) { song->measurePeaks = on ? 1 : 0; }

bool peakMetering(const Song* song) { return song->measurePeaks != 0; }

uint16_t channelPeak(const Song* song, int channel) { return validChannel(channel) ? song->channelPeaks[channel] : 0; }

}  // namespace tickplay
