// Skipping through a song: renderTick with mixSamples replaced by the arithmetic of its read
// positions, and the audio refresh's loop copies put off to the end of the skip. Read beside
// engine/mixer/mixer.cpp (renderTick, mixSamples) and engine/mixer/mix_voice.h (nextRun,
// skipRun), which it mirrors step for step.

#include "engine/mixer/skip.h"

#include "engine/mixer/block.h"
#include "engine/mixer/mix_voice.h"
#include "engine/mixer/mixer.h"
#include "engine/module/song.h"
#include "engine/replay/audio_refresh.h"
#include "engine/replay/sequencer.h"
#include "engine/replay/song_end.h"

namespace tickplay {
namespace {

// The loop copies a skip has put off. waveBuffer needs no record: waveDirty is a level that only
// resetChannels clears, so once a tick of the skip has copied the wave, every later tick copies
// it again, and the last tick's copy, made from the state the skip ends in, is the one that
// stays. ringWaveDirty is cleared by the replay (an instrument trigger, the script's ring off),
// so the ring loop keeps the copy of the last tick that made one: its cycle, a triangle or
// sawtooth of the WaveBank (which never changes), and the wave length it was copied at.
struct PutOffCopies {
    const int8_t* ringCycle[kMaxChannels] = {};  // null: no tick of the skip copied the ring loop
    uint16_t ringWaveLengthCode[kMaxChannels] = {};
};

// What mixSamples does to one channel over `frames` frames, the samples left out: both read
// positions move (the ring's only while ring modulation is on), whatever the volume.
void moveReadPositions(Channel* ch, uint32_t frames) {
    ch->phase = positionAfterFrames(ch->phase, ch->phaseStep, frames);
    if (ch->ringMixSource != nullptr) ch->ringPhase = positionAfterFrames(ch->ringPhase, ch->ringPhaseStep, frames);
}

// renderOneTick without the mixing: playTick, whose audio refresh sets the steps and the loop
// pointers but leaves the copies to the end of the skip, then the positions of the tick's frames.
void skipOneTick(Song* song, PutOffCopies* copies) {
    playTickBeforeRefresh(song);
    const double outputRate = static_cast<double>(song->outputRate);
    for (int i = 0; i < song->channelCount; ++i) {
        Channel* ch = &song->channels[i];
        refreshChannelSteps(ch, outputRate);
        if (ch->ringWaveDirty) {
            copies->ringCycle[i] = ch->ringSourcePtr;
            copies->ringWaveLengthCode[i] = ch->waveLengthCode;
        }
    }
    const uint32_t frames = framesPerTick(song);
    const int count = song->channelCount < kMaxChannels ? song->channelCount : kMaxChannels;
    for (int c = 0; c < count; ++c) moveReadPositions(&song->channels[c], frames);
}

// renderTick without the mixing. The peaks stay 0: nothing was mixed to measure them.
void skipOneBlock(Song* song, PutOffCopies* copies) {
    for (uint16_t& peak : song->channelPeaks) peak = 0;
    for (uint32_t t = 0; t < song->speedMultiplier; ++t) skipOneTick(song, copies);
}

// The copies the skipped ticks put off, as the last of them would have left the loops.
void makePutOffCopies(Song* song, const PutOffCopies& copies) {
    for (int i = 0; i < song->channelCount; ++i) {
        Channel* ch = &song->channels[i];
        if (ch->waveDirty) fillWaveLoop(ch);
        if (copies.ringCycle[i] != nullptr) fillRingLoop(ch, copies.ringCycle[i], copies.ringWaveLengthCode[i]);
    }
}

}  // namespace

uint32_t positionAfterFrames(uint32_t position, uint32_t step, uint32_t frames) {
    const uint64_t first = mix::wrapPosition(position);
    const uint64_t lastRead = (first + uint64_t{frames - 1} * step) % kLoopEnd;
    return static_cast<uint32_t>(lastRead + step);  // < 2 x kLoopEnd: fits 32 bits, as the mixer's
}

void skipBlocks(Song* song, uint64_t blocks) {
    if (blocks == 0) return;
    PutOffCopies copies;
    for (uint64_t b = 0; b < blocks; ++b) skipOneBlock(song, &copies);
    makePutOffCopies(song, copies);
}

void clearPositionTimes(PositionTimes* times) {
    for (uint64_t& frame : times->firstFrame) frame = kNotReached;
}

uint64_t skipToEnd(Song* song, SongEndCount* ends, uint64_t maxBlocks, PositionTimes* times) {
    PutOffCopies copies;
    const uint32_t frames = framesPerTick(song);
    uint64_t blocks = 0;
    while (blocks < maxBlocks) {
        for (uint16_t& peak : song->channelPeaks) peak = 0;
        for (uint32_t t = 0; t < song->speedMultiplier; ++t) {
            // A row starts with this tick (playTick's own test): its position is played from
            // the tick's first frame.
            if (times != nullptr && song->ticksLeft <= 0) {
                uint64_t& first = times->firstFrame[song->currentPosition];
                if (first == kNotReached) first = blocks * kFramesPerBlock + uint64_t{t} * frames;
            }
            skipOneTick(song, &copies);
        }
        ++blocks;
        if (ends->afterBlock(song)) break;
    }
    if (blocks != 0) makePutOffCopies(song, copies);
    return blocks;
}

}  // namespace tickplay
