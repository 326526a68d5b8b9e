// Square-width and filter modulation. Both share the same turning rule: a value that starts
// outside its limits slides in, passing the first limit it meets, and from then on every limit
// met reverses the direction.

#include "engine/replay/modulation.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "engine/module/channel.h"
#include "engine/module/instrument.h"

namespace tickplay {
namespace {

constexpr int32_t kLowestFilterPos = 1;
constexpr int32_t kHighestFilterPos = 63;
constexpr int32_t kFastFilterSpeeds = 2;  // speeds 0..2 make several moves per frame
constexpr int32_t kMostFilterMoves = 5;   // speed 0 moves 5 positions, 1 moves 4, 2 moves 3
constexpr int32_t kFilterWaitBias = 3;    // speed s >= 5 moves once every s - 3 frames

// Counts one frame off a modulation's wait. True when the wait has run out and a step is due.
bool waitRunsOut(int16_t* wait) {
    *wait = static_cast<int16_t>(int32_t{*wait} - 1);
    return *wait <= 0;
}

// First step after switching on: the direction comes from where the value lies. Outside or on
// a limit it heads inwards and slides in; strictly inside, the direction the script set stays.
void headInwards(int32_t value, int32_t low, int32_t high, int16_t* slidingIn, int16_t* dir) {
    if (value <= low) {
        *slidingIn = 1;
        *dir = 1;
    } else if (value >= high) {
        *slidingIn = 1;
        *dir = -1;
    }
}

// At a limit: the first limit met while sliding in is passed, any other reverses the direction.
void turnAtLimit(int32_t value, int32_t low, int32_t high, int16_t* slidingIn, int16_t* dir) {
    if (value != high && value != low) return;
    if (*slidingIn != 0) {
        *slidingIn = 0;
    } else {
        *dir = static_cast<int16_t>(-int32_t{*dir});
    }
}

}  // namespace

void stepSquareModulation(Channel* ch) {
    if (!waitRunsOut(&ch->squareModWait)) return;
    if (ch->squareModInit != 0) {
        ch->squareModInit = 0;
        headInwards(ch->squareWidth, ch->squareModLow, ch->squareModHigh, &ch->squareModSlidingIn, &ch->squareModDir);
    }
    turnAtLimit(ch->squareWidth, ch->squareModLow, ch->squareModHigh, &ch->squareModSlidingIn, &ch->squareModDir);
    // The width has no bound of its own: only the limits turn it round.
    ch->squareWidth = static_cast<int16_t>(int32_t{ch->squareWidth} + ch->squareModDir);
    ch->squareDirty = 1;
    assert(ch->instrument != nullptr);
    ch->squareModWait = ch->instrument->squareSpeed;
}

void stepFilterModulation(Channel* ch) {
    if (!waitRunsOut(&ch->filterModWait)) return;
    if (ch->filterModInit != 0) {
        ch->filterModInit = 0;
        headInwards(ch->filterPos, ch->filterModLow, ch->filterModHigh, &ch->filterModSlidingIn, &ch->filterModDir);
    }

    const int32_t speed = ch->filterModSpeed;
    const int32_t moves = speed <= kFastFilterSpeeds ? kMostFilterMoves - speed : 1;
    // The limits are read once; the position is not bounded between moves, only at the end.
    const int32_t low = ch->filterModLow;
    const int32_t high = ch->filterModHigh;
    int32_t pos = ch->filterPos;
    for (int32_t i = 0; i < moves; ++i) {
        turnAtLimit(pos, low, high, &ch->filterModSlidingIn, &ch->filterModDir);
        pos += ch->filterModDir;
    }
    ch->filterPos = static_cast<int16_t>(std::clamp(pos, kLowestFilterPos, kHighestFilterPos));
    ch->filterModWait = static_cast<int16_t>(std::max(speed - kFilterWaitBias, int32_t{1}));
    ch->waveDirty = 1;
}

}  // namespace tickplay
