#pragma once
// Advancing a song without mixing: the replay runs tick for tick as it does for rendering, and
// each channel's read positions move by the arithmetic of the mixer's runs instead of by reading
// samples. What a skip leaves in the Song is what rendering the same blocks with renderBlock
// leaves, field for field, the channels' loops and read positions included, with one exception:
// the per-channel peaks (Song::channelPeaks) are all 0 after a skip, which is what rendering
// leaves while peak metering is off; with it on, the next rendered block measures them again
// (tested by Skip.StateEqualsRenderingFieldByField on every reference vector and mixing path).
//
// A skip costs the replay's ticks alone: the copies of the wave loops into waveBuffer and
// ringBuffer, which every tick repeats and which only the mixer reads, are made once, at the end
// of the skip, from what the last tick that would have copied them chose.

#include <cstdint>

#include "engine/limits.h"

namespace tickplay {
struct Song;
class SongEndCount;

// Where a read position stands after the mixer has read `frames` frames (at least 1) from it at
// `step` (1..kLoopEnd) per frame. As in nextRun (engine/mixer/mix_voice.h), a position left past
// the loop end is brought back once first (wrapPosition); then every frame reads at the position
// and adds the step, and a position that has passed the loop end is brought back by kLoopEnd
// before the next read (once is enough, the step being at most kLoopEnd), so the k-th read lies
// at (first + k x step) mod kLoopEnd, however the mixer cut its runs. Like the mixer, the result
// is one step past the last frame read, not wrapped (skipRun).
uint32_t positionAfterFrames(uint32_t position, uint32_t step, uint32_t frames);

// Advances the song by `blocks` 1/50-second blocks, leaving it as that many renderBlock calls
// would (see above for the peaks).
void skipBlocks(Song* song, uint64_t blocks);

// The song time at which a subsong first plays each position, found by one counting pass.
constexpr uint64_t kNotReached = UINT64_MAX;
struct PositionTimes {
    // Per position 0..999: frames from the start of the pass to the first tick that plays a row
    // of it (mid-block for a tick after the first of a block); kNotReached for a position the
    // pass never plays.
    uint64_t firstFrame[kMaxPositions];
};

// Sets every position to kNotReached.
void clearPositionTimes(PositionTimes* times);

// The counting pass: advances the song block by block as skipBlocks does, counting each block
// with `ends`, up to and including the block with which ends->complete() turns true, or
// `maxBlocks` blocks, whichever comes first. When `times` is not null, each position first
// played in these blocks gets its frame counted from the song's state at the call (start the
// subsong first; positions reached before are kept). Returns the blocks skipped. The song is
// left as that many renderBlock calls would leave it.
uint64_t skipToEnd(Song* song, SongEndCount* ends, uint64_t maxBlocks, PositionTimes* times);

// The one rule for the song time after a jump to `position` (tickplay_jump, the player's
// position keys): the frame at which the counting pass first played that position, or, for a
// position it never reached, `now`, the time the clock showed (it runs on as if there had
// been no jump).
inline uint64_t songTimeAfterJump(const PositionTimes& times, uint32_t position, uint64_t now) {
    if (position >= kMaxPositions || times.firstFrame[position] == kNotReached) return now;
    return times.firstFrame[position];
}

}  // namespace tickplay
