#pragma once
// The five-stage volume envelope of a channel: attack, decay, sustain, release, then a held
// level. The trigger loads it; the frame update advances it and a hard cut can cut it short.

namespace tickplay {
struct Channel;

// Advances the envelope by one frame. Exactly one stage acts: the first of attack, decay,
// sustain and release with frames left. A stage that runs out lands exactly on its target.
void stepEnvelope(Channel* ch);

// Sends the envelope straight into a release of hardCutReleaseFrames frames from the current
// level to the instrument's release volume. Needs the channel's instrument.
void releaseForHardCut(Channel* ch);

}  // namespace tickplay
