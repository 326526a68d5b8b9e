// The tick sequencer: starts rows at the song's tempo, runs every channel's frame, moves to the
// next row or position at the end of a row and detects the end of the song.

#include "engine/replay/sequencer.h"

#include <cassert>
#include <cstdint>

#include "engine/module/song.h"
#include "engine/module/subsong.h"
#include "engine/replay/audio_refresh.h"
#include "engine/replay/frame.h"
#include "engine/replay/row.h"

namespace tickplay {
namespace {

// Position that follows p in list order (0 after the last); the hard-cut look-ahead reads it.
int32_t followingPosition(const Song* song, int32_t p) {
    const int32_t next = p + 1;
    return next == int32_t{song->positionCount} ? 0 : next;
}

// Takes each channel's track and transpose from the current position, and its track at the
// following position.
void fetchPositionTracks(Song* song) {
    const int32_t current = song->currentPosition;
    assert(current >= 0 && current < int32_t{song->positionCount});
    const int32_t next = followingPosition(song, current);
    const SongPosition& here = song->positions[current];
    const SongPosition& following = song->positions[next];
    for (int i = 0; i < song->channelCount; ++i) {
        Channel* ch = &song->channels[i];
        ch->trackIndex = here.track[i];
        ch->transpose = here.transpose[i];
        ch->nextTrackIndex = following.track[i];
    }
    song->fetchPosition = 0;
}

// A row is due: fetch the position if asked, play the row on every channel, then load the
// countdown. The load comes after the rows, so a speed command rules its own row.
void startRow(Song* song) {
    if (song->fetchPosition) fetchPositionTracks(song);
    for (int i = 0; i < song->channelCount; ++i) applyRow(song, &song->channels[i]);
    song->ticksLeft = song->ticksPerRow;
}

// Position change at the end of a row. The target is compared as unsigned 16 bits: a target
// at or beyond the position list (including one that several B commands wrapped negative)
// ends the song and continues at the restart position, at the asked row
// (tested by SequencerJump.TargetAtOrBeyondEndRestarts).
void changePosition(Song* song) {
    song->breakPending = 0;
    assert(song->jumpRow >= 0 && song->jumpRow < int16_t{song->trackLength});
    song->currentRow = song->jumpRow;
    song->currentPosition = song->jumpPosition;
    if (static_cast<uint16_t>(song->jumpPosition) >= song->positionCount) {
        song->songEnded = 1;
        song->currentPosition = static_cast<int16_t>(song->restartPosition);
    }
    song->jumpRow = 0;
    song->jumpPosition = 0;
    song->fetchPosition = 1;
}

// Counts the row's ticks down; after its last tick steps to the next row, or to the next
// position at the end of the track or when a row command asked for a change.
void advanceTempo(Song* song) {
    song->ticksLeft = static_cast<int16_t>(int32_t{song->ticksLeft} - 1);
    if (song->ticksLeft > 0) return;
    if (!song->breakPending) {
        song->currentRow = static_cast<int16_t>(int32_t{song->currentRow} + 1);
        if (int32_t{song->currentRow} >= int32_t{song->trackLength}) {
            song->jumpRow = 0;
            song->jumpPosition = static_cast<int16_t>(int32_t{song->currentPosition} + 1);
            song->breakPending = 1;
        }
    }
    if (song->breakPending) changePosition(song);
}

}  // namespace

void playTickBeforeRefresh(Song* song) {
    assert(song->channelCount <= kMaxChannels);
    if (song->ticksLeft <= 0) startRow(song);
    for (int i = 0; i < song->channelCount; ++i) updateChannelFrame(song, &song->channels[i]);
    // A tempo of 0 freezes the sequencer: ticksLeft stays 0 and the same row is played again
    // on every tick (tested by SequencerTempo.SpeedZeroReplaysTheRow).
    if (song->ticksPerRow > 0) advanceTempo(song);
}

void playTick(Song* song) {
    playTickBeforeRefresh(song);
    const double outputRate = static_cast<double>(song->outputRate);
    for (int i = 0; i < song->channelCount; ++i) refreshChannelAudio(&song->channels[i], outputRate);
}

int jumpToPosition(Song* song, uint32_t position) {
    if (position >= song->positionCount) return 0;
    seekPosition(song, static_cast<int16_t>(position));
    return 1;
}

void clearSongEnd(Song* song) { song->songEnded = 0; }

}  // namespace tickplay
