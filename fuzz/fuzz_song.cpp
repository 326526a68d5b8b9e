// The fuzz harness: arbitrary bytes go to loadSong; an accepted image has every subsong started
// in turn and a bounded number of blocks rendered, and is then freed. Besides the sanitizers,
// the harness checks the contracts that keep the engine inside its own memory: a loop pointer
// or a position that strays within the one Song block reads the wrong field without touching
// foreign memory, so no sanitizer would see it. The first blocks are also rendered by a twin of
// the song on each other mixing path the processor runs and compared with the plain path's, and
// subsong 0's blocks are skipped on another twin that must end in the same state. A broken contract
// prints one line naming it and aborts, which libFuzzer reports as a crash with the input saved.

#include "fuzz/fuzz_song.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "cli/mix_setting.h"
#include "engine/mixer/block.h"
#include "engine/mixer/mix_path.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/skip.h"
#include "engine/module/song.h"
#include "engine/module/subsong.h"
#include "engine/waves/wave_bank.h"

namespace tickplay::fuzz {
namespace {

// Ticks rendered per input, shared out over the subsongs; every subsong gets at least one
// block. Enough for the first rows of every position of a short song (tempo 1, one-row tracks)
// while keeping an input well under a millisecond in the plain build.
constexpr uint32_t kTickBudget = 384;

// Blocks of subsong 0 that the twins on the other mixing paths render alongside.
constexpr uint32_t kTwinBlocks = 16;
constexpr int kMaxMixPaths = 8;  // twins at most, one per listed path

constexpr uint32_t kHighestMixGain = 652;  // 255 % of 256
constexpr int kHighestScriptWaveform = 4;  // 0 keep, 1..4 triangle .. noise

[[noreturn]] void broken(const char* what, long a, long b) {
    std::fprintf(stderr, "fuzz contract broken: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}

#define FUZZ_REQUIRE(cond, what, a, b)                                         \
    do {                                                                       \
        if (!(cond)) broken(what, static_cast<long>(a), static_cast<long>(b)); \
    } while (0)

const int8_t* bankBegin() { return &waveBank.blocks[0][0]; }
const int8_t* bankEnd() { return bankBegin() + sizeof(waveBank.blocks); }

// [p, p + n) lies inside the wave bank.
bool insideBank(const int8_t* p, size_t n) {
    return p >= bankBegin() && p <= bankEnd() && static_cast<size_t>(bankEnd() - p) >= n;
}

// What an accepted image promises the replay: the limits the replay indexes and shifts by.
void checkLoadedSong(const Song& song) {
    FUZZ_REQUIRE(song.positionCount >= 1 && song.positionCount <= kMaxPositions, "positionCount", song.positionCount,
                 0);
    FUZZ_REQUIRE(song.trackLength >= 1 && song.trackLength <= kMaxRows, "trackLength", song.trackLength, 0);
    FUZZ_REQUIRE(song.instrumentCount <= kMaxInstruments, "instrumentCount", song.instrumentCount, 0);
    FUZZ_REQUIRE(song.channelCount >= 4 && song.channelCount <= kMaxChannels, "channelCount", song.channelCount, 0);
    FUZZ_REQUIRE(song.speedMultiplier >= 1 && song.speedMultiplier <= 4, "speedMultiplier", song.speedMultiplier, 0);
    FUZZ_REQUIRE(song.restartPosition < song.positionCount, "restartPosition", song.restartPosition,
                 song.positionCount);
    FUZZ_REQUIRE(song.mixGain <= kHighestMixGain, "mixGain", song.mixGain, 0);
    FUZZ_REQUIRE(song.panLeftDefault <= 255 && song.panRightDefault <= 255, "pan defaults", song.panLeftDefault,
                 song.panRightDefault);
    FUZZ_REQUIRE(song.outputRate == kOutputRate, "outputRate", song.outputRate, 0);
    for (uint32_t p = 0; p < song.positionCount; ++p) {
        for (int c = 0; c < song.channelCount; ++c) {
            FUZZ_REQUIRE(song.positions[p].track[c] <= song.lastTrack, "position names a missing track", p,
                         song.positions[p].track[c]);
        }
    }
    for (uint32_t s = 0; s < song.subsongCount; ++s) {
        FUZZ_REQUIRE(song.subsongStarts[s] < song.positionCount, "subsong start", s, song.subsongStarts[s]);
    }
    for (int t = 0; t <= song.lastTrack; ++t) {
        for (int r = 0; r < song.trackLength; ++r) {
            const TrackRow& row = song.tracks[t][r];
            FUZZ_REQUIRE(row.note <= kHighestNote, "row note", t * 100 + r, row.note);
            FUZZ_REQUIRE(row.command <= 0xF && row.command2 <= 0xF, "row command", row.command, row.command2);
        }
    }
    for (int i = 1; i <= song.instrumentCount; ++i) {
        const Instrument& ins = song.instruments[i];
        FUZZ_REQUIRE(ins.waveLength <= kLongestWaveCode, "instrument wave length", i, ins.waveLength);
        FUZZ_REQUIRE(ins.vibratoDepth <= 15 && ins.hardCutFrames <= 7 && ins.hardCutRelease <= 1,
                     "instrument bit fields", i, ins.vibratoDepth);
        FUZZ_REQUIRE(ins.filterLow <= 127 && ins.filterHigh <= 63 && ins.filterSpeed <= 63, "instrument filter fields",
                     i, ins.filterSpeed);
        FUZZ_REQUIRE(ins.script.length >= 0 && ins.script.length <= 255, "script length", i, ins.script.length);
        FUZZ_REQUIRE(ins.script.length == 0 || ins.script.entries != nullptr, "script entries", i, 0);
        for (int e = 0; e < ins.script.length; ++e) {
            const ScriptEntry& entry = ins.script.entries[e];
            FUZZ_REQUIRE(entry.waveform <= kHighestScriptWaveform, "script waveform", i, entry.waveform);
            FUZZ_REQUIRE(entry.note <= 63 && (entry.fixed == 0 || entry.fixed == 1), "script note", i, entry.note);
            FUZZ_REQUIRE(entry.command[0] <= 0xF && entry.command[1] <= 0xF, "script command", i, e);
        }
    }
}

// The invariants every tick leaves for the mixer and for the next tick.
void checkAfterBlock(const Song& song) {
    FUZZ_REQUIRE(song.currentPosition >= 0 && song.currentPosition < song.positionCount, "currentPosition",
                 song.currentPosition, song.positionCount);
    FUZZ_REQUIRE(song.currentRow >= 0 && song.currentRow < song.trackLength, "currentRow", song.currentRow,
                 song.trackLength);
    for (int c = 0; c < song.channelCount; ++c) {
        const Channel& ch = song.channels[c];
        FUZZ_REQUIRE(ch.phaseStep >= 1 && ch.phaseStep <= kLoopEnd, "phaseStep", c, ch.phaseStep);
        FUZZ_REQUIRE(ch.phase < 2 * kLoopEnd, "phase", c, ch.phase);
        FUZZ_REQUIRE(ch.mixSource == ch.waveBuffer, "mixSource is not the channel's waveBuffer", c, 0);
        FUZZ_REQUIRE(ch.ringMixSource == nullptr || ch.ringMixSource == ch.ringBuffer,
                     "ringMixSource is neither null nor the channel's ringBuffer", c, 0);
        if (ch.ringMixSource != nullptr) {
            FUZZ_REQUIRE(ch.ringPhaseStep >= 1 && ch.ringPhaseStep <= kLoopEnd, "ringPhaseStep", c, ch.ringPhaseStep);
            FUZZ_REQUIRE(ch.ringPhase < 2 * kLoopEnd, "ringPhase", c, ch.ringPhase);
        }
        FUZZ_REQUIRE(ch.outPeriod >= kShortestPeriod && ch.outPeriod <= kLongestPeriod, "outPeriod", c, ch.outPeriod);
        FUZZ_REQUIRE(ch.waveform <= 3, "waveform", c, ch.waveform);
        FUZZ_REQUIRE(ch.waveLengthCode <= kLongestWaveCode, "waveLengthCode", c, ch.waveLengthCode);
        FUZZ_REQUIRE(ch.filterPos >= 0 && ch.filterPos <= kFilterBlocks, "filterPos", c, ch.filterPos);
        FUZZ_REQUIRE(ch.vibratoPhase >= 0 && ch.vibratoPhase <= 63, "vibratoPhase", c, ch.vibratoPhase);
        FUZZ_REQUIRE(ch.noteVolume >= 0 && ch.noteVolume <= 64, "noteVolume", c, ch.noteVolume);
        FUZZ_REQUIRE(ch.scriptVolume <= 64 && ch.channelVolume <= 64, "scriptVolume/channelVolume", ch.scriptVolume,
                     ch.channelVolume);
        FUZZ_REQUIRE(ch.pan <= 255, "pan", c, ch.pan);
        if (ch.waveDirty) {
            FUZZ_REQUIRE(ch.filterPos >= 1, "wave chosen without a filter position", c, ch.filterPos);
            if (ch.waveform == 2) {
                FUZZ_REQUIRE(ch.waveSourcePtr == ch.squareBuffer, "square source is not the channel's square", c, 0);
            } else {
                const size_t n =
                    ch.waveform == 3 ? size_t{kLoopSamples} : static_cast<size_t>(waveLength(ch.waveLengthCode));
                FUZZ_REQUIRE(insideBank(ch.waveSourcePtr, n), "wave source outside the wave bank", c,
                             ch.waveSourcePtr - bankBegin());
            }
        }
        if (ch.ringWaveDirty) {
            FUZZ_REQUIRE(ch.ringWaveform <= 1, "ringWaveform", c, ch.ringWaveform);
            FUZZ_REQUIRE(insideBank(ch.ringSourcePtr, static_cast<size_t>(waveLength(ch.waveLengthCode))),
                         "ring source outside the wave bank", c, ch.ringSourcePtr - bankBegin());
        }
        if (ch.ringSourcePtr != nullptr) {
            FUZZ_REQUIRE(ch.ringPeriod >= kShortestPeriod && ch.ringPeriod <= kLongestPeriod, "ringPeriod", c,
                         ch.ringPeriod);
        }
    }
}

// A subsong number past the last one is refused and changes nothing.
void checkRefusedSubsong(Song* song) {
    std::unique_ptr<Song> before(new Song);
    std::memcpy(before.get(), song, sizeof(Song));
    FUZZ_REQUIRE(startSubsong(song, uint32_t{song->subsongCount} + 1) == 0, "subsong past the last accepted",
                 song->subsongCount, 0);
    FUZZ_REQUIRE(std::memcmp(before.get(), song, sizeof(Song)) == 0, "refused subsong changed the song", 0, 0);
}

// The song after `blocks` rendered blocks, against a twin that skipped them (engine/mixer/skip.h):
// the sequencer, every channel's positions and loops alike, and the next block rendered by both
// the same bytes. (tests/engine/skip_test.cpp compares every field on the reference vectors.)
void checkSkipAgainstRender(Song* song, const uint8_t* data, size_t size, uint32_t blocks) {
    Song* skipped = loadSong(std::span<const uint8_t>(data, size), kOutputRate, nullptr);
    FUZZ_REQUIRE(skipped != nullptr, "the same image refused the second time", 0, 0);
    setPeakMetering(skipped, true);
    skipBlocks(skipped, blocks);
    FUZZ_REQUIRE(skipped->currentPosition == song->currentPosition && skipped->currentRow == song->currentRow &&
                     skipped->ticksLeft == song->ticksLeft && skipped->ticksPerRow == song->ticksPerRow &&
                     skipped->songEnded == song->songEnded,
                 "skipping leaves another sequencer state", skipped->currentPosition, skipped->currentRow);
    for (int c = 0; c < song->channelCount; ++c) {
        const Channel& a = song->channels[c];
        const Channel& b = skipped->channels[c];
        FUZZ_REQUIRE(a.phase == b.phase && a.ringPhase == b.ringPhase, "skipping leaves other read positions", c,
                     b.phase);
        FUZZ_REQUIRE(std::memcmp(a.waveBuffer, b.waveBuffer, kLoopSamples) == 0 &&
                         std::memcmp(a.ringBuffer, b.ringBuffer, kLoopSamples) == 0,
                     "skipping leaves other loops", c, 0);
        FUZZ_REQUIRE((a.ringMixSource == nullptr) == (b.ringMixSource == nullptr), "skipping leaves ring modulation", c,
                     0);
    }
    alignas(32) uint8_t rendered[kBlockBytes];
    alignas(32) uint8_t afterSkip[kBlockBytes];
    renderBlock(song, rendered);
    renderBlock(skipped, afterSkip);
    FUZZ_REQUIRE(std::memcmp(rendered, afterSkip, kBlockBytes) == 0, "the block after a skip differs", blocks, 0);
    freeSong(skipped);
}

}  // namespace

void initialize() { applyMixSetting("tickplay-fuzz"); }

void runOne(const uint8_t* data, size_t size) {
    // loadSong takes a 32-bit length; nothing longer reaches it (libFuzzer's inputs are far shorter).
    if (size > UINT32_MAX) return;
    LoadError error = LoadError::None;
    Song* song = loadSong(std::span<const uint8_t>(data, size), kOutputRate, &error);
    if (song == nullptr) {
        FUZZ_REQUIRE(error != LoadError::None, "image refused without a reason", size, 0);
        FUZZ_REQUIRE(loadErrorText(error) != nullptr && loadErrorText(error)[0] != '\0', "load error without a text",
                     static_cast<int>(error), 0);
        return;
    }
    FUZZ_REQUIRE(error == LoadError::None, "image accepted with an error", static_cast<int>(error), 0);
    checkLoadedSong(*song);
    checkRefusedSubsong(song);

    // A twin of the song is rendered alongside on every other mixing path the processor runs
    // for the first blocks of subsong 0, while the song itself takes the plain path: all must
    // give the same bytes and leave the same read positions and peaks, whatever state the image
    // drives them into. (The plain path under the sanitizers costs ten times a vector one, so
    // the twins do not follow the whole run.)
    Song* twins[kMaxMixPaths] = {};
    const MixPath* twinPaths[kMaxMixPaths] = {};
    int twinCount = 0;
    for (const MixPath* path : mixPaths()) {
        if (path == &scalarMixPath() || !path->supported() || twinCount == kMaxMixPaths) continue;
        twins[twinCount] = loadSong(std::span<const uint8_t>(data, size), kOutputRate, &error);
        FUZZ_REQUIRE(twins[twinCount] != nullptr, "the same image refused the second time", static_cast<int>(error), 0);
        setPeakMetering(twins[twinCount], true);
        twinPaths[twinCount++] = path;
    }
    setPeakMetering(song, true);

    const uint32_t subsongs = uint32_t{song->subsongCount} + 1;
    const uint32_t ticksEach = kTickBudget / subsongs;
    uint32_t blocksEach = ticksEach / song->speedMultiplier;
    if (blocksEach == 0) blocksEach = 1;

    alignas(32) uint8_t block[kBlockBytes];
    alignas(32) uint8_t twinBlock[kBlockBytes];
    for (uint32_t n = 0; n < subsongs; ++n) {
        // loadSong has already started subsong 0.
        if (n > 0) FUZZ_REQUIRE(startSubsong(song, n) == 1, "valid subsong refused", n, subsongs);
        // The song runs on past its end: the player renders up to seven more blocks after the
        // one that ends it, and a song stopped by a tempo of 0 keeps ticking in place.
        for (uint32_t b = 0; b < blocksEach; ++b) {
            const bool twinned = n == 0 && b < kTwinBlocks;
            // Past the twins' blocks the fastest path takes over, to keep an input short.
            pinMixPath(twinned ? &scalarMixPath() : nullptr);
            renderBlock(song, block);
            pinMixPath(nullptr);
            checkAfterBlock(*song);
            if (!twinned) continue;
            for (int t = 0; t < twinCount; ++t) {
                pinMixPath(twinPaths[t]);
                renderBlock(twins[t], twinBlock);
                pinMixPath(nullptr);
                FUZZ_REQUIRE(std::memcmp(block, twinBlock, kBlockBytes) == 0, "mix paths differ", t, b);
                for (int c = 0; c < song->channelCount; ++c) {
                    FUZZ_REQUIRE(song->channels[c].phase == twins[t]->channels[c].phase &&
                                     song->channels[c].ringPhase == twins[t]->channels[c].ringPhase,
                                 "mix paths leave different positions", c, b);
                    FUZZ_REQUIRE(song->channelPeaks[c] == twins[t]->channelPeaks[c],
                                 "mix paths measure different peaks", c, b);
                }
            }
        }
        if (n == 0) checkSkipAgainstRender(song, data, size, blocksEach);
    }
    for (int t = 0; t < twinCount; ++t) freeSong(twins[t]);
    freeSong(song);
}

}  // namespace tickplay::fuzz
