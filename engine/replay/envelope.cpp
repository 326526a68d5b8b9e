// The volume envelope: one stage per frame, each ending exactly on its target level.

#include "engine/replay/envelope.h"

#include <cassert>
#include <cstdint>

#include "engine/module/channel.h"
#include "engine/module/instrument.h"

namespace tickplay {
namespace {

// One frame of a moving stage: add the step, count the frame, and at the stage's end put the
// level on its target, whatever the truncated steps added up to.
void stepStage(Channel* ch, int16_t* frames, int16_t step, int16_t targetVolume) {
    ch->envLevel += step;
    *frames = static_cast<int16_t>(int32_t{*frames} - 1);
    if (*frames <= 0) ch->envLevel = int32_t{targetVolume} * kEnvelopeOne;
}

}  // namespace

void stepEnvelope(Channel* ch) {
    if (ch->envAttackFrames != 0) {
        assert(ch->instrument != nullptr);
        stepStage(ch, &ch->envAttackFrames, ch->envAttackStep, ch->instrument->envelope.attackVolume);
    } else if (ch->envDecayFrames != 0) {
        assert(ch->instrument != nullptr);
        stepStage(ch, &ch->envDecayFrames, ch->envDecayStep, ch->instrument->envelope.decayVolume);
    } else if (ch->envSustainFrames != 0) {
        ch->envSustainFrames = static_cast<int16_t>(int32_t{ch->envSustainFrames} - 1);
    } else if (ch->envReleaseFrames != 0) {
        assert(ch->instrument != nullptr);
        stepStage(ch, &ch->envReleaseFrames, ch->envReleaseStep, ch->instrument->envelope.releaseVolume);
    }
    // All four counters at 0: the level holds.
}

void releaseForHardCut(Channel* ch) {
    assert(ch->instrument != nullptr);
    const int32_t target = int32_t{ch->instrument->envelope.releaseVolume} * kEnvelopeOne;
    ch->envAttackFrames = 0;
    ch->envDecayFrames = 0;
    ch->envSustainFrames = 0;
    ch->envReleaseFrames = ch->hardCutReleaseFrames;
    if (ch->hardCutReleaseFrames == 0) {
        // A release of no frames (a cut whose length was never armed, or armed at tempo 0)
        // ends at once: the level goes to the target and every stage is over
        // (tested by HardCut.ZeroFrameReleaseEndsAtOnce).
        ch->envLevel = target;
        return;
    }
    ch->envReleaseStep = static_cast<int16_t>((target - ch->envLevel) / int32_t{ch->hardCutReleaseFrames});
}

}  // namespace tickplay
