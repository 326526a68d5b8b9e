// One frame of a channel: everything that evolves between rows, in a fixed order. Each step
// sees what the earlier steps of the same frame wrote.

#include "engine/replay/frame.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "engine/module/channel.h"
#include "engine/module/song.h"
#include "engine/replay/envelope.h"
#include "engine/replay/modulation.h"
#include "engine/replay/row.h"
#include "engine/replay/script.h"
#include "engine/replay/wave_choice.h"
#include "engine/waves/wave_bank.h"

namespace tickplay {
namespace {

constexpr int32_t kVolumeShift = 6;    // volumes are 0..64: a product of two is scaled by >> 6
constexpr int32_t kEnvelopeShift = 8;  // envLevel is 8.8
constexpr int32_t kVibratoShift = 7;   // vibratoTable (+-255) * depth (0..15) >> 7
constexpr int32_t kVibratoPhaseMask = 63;

int16_t decremented(int16_t v) { return static_cast<int16_t>(int32_t{v} - 1); }

// A delayed row falls due once its countdown has reached 0.
void runNoteDelay(Song* song, Channel* ch) {
    if (!ch->noteDelayActive) return;
    if (ch->noteDelayFrames > 0) {
        ch->noteDelayFrames = decremented(ch->noteDelayFrames);
    } else {
        applyRow(song, ch);
    }
}

// Instrument byte of the row after the current one: the next row of this track, or row 0 of
// the track the following position gives this channel. Pending breaks and jumps are not
// looked at.
uint8_t nextRowInstrument(const Song* song, const Channel* ch) {
    const int32_t nextRow = int32_t{song->currentRow} + 1;
    const bool inThisTrack = nextRow < int32_t{song->trackLength};
    const int32_t track = inThisTrack ? ch->trackIndex : ch->nextTrackIndex;
    const int32_t row = inThisTrack ? nextRow : 0;
    assert(track >= 0 && track < kMaxTracks);
    assert(row >= 0 && row < kMaxRows);
    return song->tracks[track][row].instrument;
}

// When the next row names an instrument, cut the note hardCutFrames before the end of
// this row. Only the instrument byte counts: a number above the instrument count still arms
// the cut. Armed once: on the next frame the cut is still pending and the arming switches off.
void armHardCut(const Song* song, Channel* ch) {
    if (ch->hardCutFrames == 0) return;
    if (nextRowInstrument(song, ch) == 0) return;
    if (ch->noteCutActive) {
        ch->hardCutFrames = 0;
        return;
    }
    const int32_t ticksPerRow = song->ticksPerRow;
    const int32_t cutFrames = std::max(int32_t{0}, ticksPerRow - ch->hardCutFrames);
    ch->noteCutActive = 1;
    ch->noteCutFrames = static_cast<int16_t>(cutFrames);
    ch->hardCutReleaseFrames = static_cast<int16_t>(ticksPerRow - cutFrames);
}

// A note cut counts down, then either releases the envelope or silences the note.
// The release takes its first step in this same frame.
void runNoteCut(Channel* ch) {
    if (!ch->noteCutActive) return;
    if (ch->noteCutFrames > 0) {
        ch->noteCutFrames = decremented(ch->noteCutFrames);
        return;
    }
    ch->noteCutActive = 0;
    if (ch->hardCutRelease) {
        releaseForHardCut(ch);
    } else {
        ch->noteVolume = 0;
    }
}

// The volume slide runs on every frame, so noteVolume is brought into 0..64 even without a slide.
void slideVolume(Channel* ch) {
    const auto sum = static_cast<int16_t>(int32_t{ch->noteVolume} + ch->volSlideUp - ch->volSlideDown);
    ch->noteVolume = static_cast<int16_t>(std::clamp(int32_t{sum}, int32_t{0}, int32_t{kFullVolume}));
}

// Portamento: a free slide moves without bound; a tone portamento moves toward its target and
// stops on it without crossing.
void slidePeriod(Channel* ch) {
    if (!ch->slideActive) return;
    if (ch->slideToTarget == 0) {
        ch->slideOffset = static_cast<int16_t>(int32_t{ch->slideOffset} + ch->slideSpeed);
        ch->periodDirty = 1;
        return;
    }
    const int32_t d = int32_t{ch->slideOffset} - ch->slideTarget;
    if (d == 0) return;
    const int32_t s = d > 0 ? -int32_t{ch->slideSpeed} : int32_t{ch->slideSpeed};
    const bool staysOnItsSide = ((d + s) ^ d) >= 0;
    ch->slideOffset = staysOnItsSide ? static_cast<int16_t>(int32_t{ch->slideOffset} + s) : ch->slideTarget;
    ch->periodDirty = 1;
}

// Vibrato: the offset is taken at the phase before it moves. A depth of 0 freezes the offset.
void runVibrato(Channel* ch) {
    if (ch->vibratoDepth == 0) return;
    if (ch->vibratoDelay > 0) {
        ch->vibratoDelay = decremented(ch->vibratoDelay);
        return;
    }
    assert(ch->vibratoPhase >= 0 && ch->vibratoPhase <= kVibratoPhaseMask);
    // Arithmetic shift: a negative product rounds toward minus infinity.
    const int32_t product = int32_t{vibratoTable[ch->vibratoPhase]} * ch->vibratoDepth;
    ch->vibratoOffset = static_cast<int16_t>(product >> kVibratoShift);
    ch->vibratoPhase = static_cast<int16_t>((int32_t{ch->vibratoPhase} + ch->vibratoSpeed) & kVibratoPhaseMask);
    ch->periodDirty = 1;
}

// One script entry: advance, take its waveform, run both commands, then take its note.
void runScriptEntry(Song* song, Channel* ch) {
    assert(ch->scriptIndex >= 0 && ch->scriptIndex < ch->script->length);
    const ScriptEntry entry = ch->script->entries[ch->scriptIndex];
    ch->scriptIndex = static_cast<int16_t>(int32_t{ch->scriptIndex} + 1);
    ch->scriptWait = ch->scriptSpeed;
    if (entry.waveform != 0) {
        assert(entry.waveform - 1 <= kNoise);
        ch->waveform = static_cast<uint8_t>(entry.waveform - 1);
        ch->waveDirty = 1;
        ch->scriptSlideOffset = 0;
        ch->scriptSlideSpeed = 0;
    }
    ch->scriptSlideActive = 0;
    applyScriptCommand(song, ch, entry.command[0], entry.param[0]);
    applyScriptCommand(song, ch, entry.command[1], entry.param[1]);
    if (entry.note != 0) {
        ch->scriptNote = entry.note;
        ch->fixedNote = static_cast<uint8_t>(entry.fixed & 0xFF);
        ch->periodDirty = 1;
    }
}

// The instrument script: an entry runs when the wait of the previous one has run out; speeds 0 and 1 both
// run one entry per frame. Once the script is over, the last entry's slide runs out its wait.
void runScript(Song* song, Channel* ch) {
    if (ch->script == nullptr) return;
    const bool running = ch->instrument != nullptr && ch->scriptIndex < ch->instrument->script.length;
    if (running) {
        ch->scriptWait = decremented(ch->scriptWait);
        if (ch->scriptWait > 0) return;
        runScriptEntry(song, ch);
    } else if (ch->scriptWait != 0) {
        ch->scriptWait = decremented(ch->scriptWait);
    } else {
        ch->scriptSlideSpeed = 0;
    }
}

// The script's slide subtracts its speed from its offset on every frame.
void runScriptSlide(Channel* ch) {
    if (!ch->scriptSlideActive) return;
    ch->scriptSlideOffset = static_cast<int16_t>(int32_t{ch->scriptSlideOffset} - ch->scriptSlideSpeed);
    if (ch->scriptSlideOffset != 0) ch->periodDirty = 1;
}

// Wave choice: render the square, keep a noise channel drawing, choose the ring wave and
// the wave. `noted` is the waveform as it stood before the modulation steps.
void chooseWaves(Song* song, Channel* ch, uint8_t noted) {
    if (noted == kSquare || ch->squareDirty) renderSquare(song, ch);
    // A noise channel draws a new noise offset on every frame.
    if (ch->waveform == kNoise) ch->waveDirty = 1;
    // ringWaveDirty is a level: the ring wave is chosen again on every frame while it is on.
    if (ch->ringWaveDirty) chooseRingSource(song, ch);
    if (ch->waveDirty) chooseWave(song, ch);
}

int32_t effectiveTranspose(const Channel* ch) {
    return ch->transposeOverride != kNoTransposeOverride ? ch->transposeOverride : ch->transpose;
}

// Note to period, for the channel and for the ring. A relative note adds the row note (1 meaning
// the row note itself) and the transpose, and follows the portamento; a fixed note does neither.
// Both follow the script slide and the vibrato. The sum wraps at 16 bits before the clamp, as the stored
// width asks (tested by the SumWrapsBeforeClamp case of FinalPeriod).
int16_t periodForNote(const Channel* ch, int32_t note, bool fixed) {
    const int32_t n = fixed ? note : static_cast<int16_t>(note + ch->rowNote - 1 + effectiveTranspose(ch));
    const int32_t index = std::clamp(n, int32_t{0}, int32_t{kHighestNote});
    int32_t p = periodTable[index];
    if (!fixed) p += ch->slideOffset;
    const auto sum = static_cast<int16_t>(p + ch->scriptSlideOffset + ch->vibratoOffset);
    return static_cast<int16_t>(std::clamp(int32_t{sum}, kShortestPeriod, kLongestPeriod));
}

// Ring period: worked out on every frame while a ring wave is chosen; the audio refresh converts it
// only when a ring command asked for it.
void computeRingPeriod(Channel* ch) {
    if (ch->ringSourcePtr == nullptr) return;
    ch->ringPeriod = periodForNote(ch, ch->ringNote, ch->ringFixed != 0);
}

// Final period: recomputed on every frame; the audio refresh converts it only when periodDirty is set.
void computeOutPeriod(Channel* ch) { ch->outPeriod = periodForNote(ch, ch->scriptNote, ch->fixedNote != 0); }

// Final volume: envelope x note volume x script volume x channel volume, each product scaled back.
void computeOutVolume(Channel* ch) {
    int32_t v = ch->envLevel >> kEnvelopeShift;
    v = (v * ch->noteVolume) >> kVolumeShift;
    v = (v * ch->scriptVolume) >> kVolumeShift;
    v = (v * ch->channelVolume) >> kVolumeShift;
    ch->outVolume = static_cast<int16_t>(v);
}

}  // namespace

void updateChannelFrame(Song* song, Channel* ch) {
    runNoteDelay(song, ch);
    armHardCut(song, ch);
    runNoteCut(ch);
    stepEnvelope(ch);
    slideVolume(ch);
    slidePeriod(ch);
    runVibrato(ch);
    runScript(song, ch);
    runScriptSlide(ch);
    // The waveform as the script left it decides whether the square is modulated and rendered.
    const uint8_t noted = ch->waveform;
    if (noted == kSquare && ch->squareModActive) stepSquareModulation(ch);
    if (ch->filterModActive) stepFilterModulation(ch);
    chooseWaves(song, ch, noted);
    computeRingPeriod(ch);
    computeOutPeriod(ch);
    computeOutVolume(ch);
}

}  // namespace tickplay
