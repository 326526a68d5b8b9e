#include "engine/replay/instrument_trigger.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "engine/module/channel.h"
#include "engine/module/instrument.h"
#include "engine/module/pan.h"
#include "engine/waves/wave_bank.h"

namespace tickplay {
namespace {

constexpr uint16_t kFullScriptVolume = kFullVolume;

// Per-frame step of an envelope stage that moves from `from` to `to` (volumes) in `frames`
// frames. A stage of 0 frames is skipped by the envelope; its step then holds the target.
// The quotient truncates toward zero and only its low 16 bits are kept.
int16_t envelopeStep(int32_t from, int32_t to, int32_t frames) {
    if (frames == 0) return static_cast<int16_t>(to * kEnvelopeOne);
    return static_cast<int16_t>(((to - from) * kEnvelopeOne) / frames);
}

void loadEnvelope(Channel* ch, const EnvelopeSpec& env) {
    ch->envLevel = 0;
    ch->envAttackFrames = env.attackFrames;
    ch->envAttackStep = envelopeStep(0, env.attackVolume, env.attackFrames);
    ch->envDecayFrames = env.decayFrames;
    ch->envDecayStep = envelopeStep(env.attackVolume, env.decayVolume, env.decayFrames);
    ch->envSustainFrames = env.sustainFrames;
    ch->envReleaseFrames = env.releaseFrames;
    ch->envReleaseStep = envelopeStep(env.decayVolume, env.releaseVolume, env.releaseFrames);
}

// Square limits are stored for the longest wave and scaled down to the instrument's length.
void loadSquareModulation(Channel* ch, const Instrument& ins) {
    assert(ins.waveLength <= kLongestWaveCode);
    const int shift = kLongestWaveCode - ins.waveLength;
    const int32_t a = ins.squareLow >> shift;
    const int32_t b = ins.squareHigh >> shift;
    ch->squareModActive = 0;
    ch->squareModWait = 0;
    ch->squareModSlidingIn = 0;
    ch->squareHold = 0;
    ch->squareModLow = static_cast<int16_t>(std::min(a, b));
    ch->squareModHigh = static_cast<int16_t>(std::max(a, b));
}

void loadFilterModulation(Channel* ch, const Instrument& ins) {
    ch->filterModActive = 0;
    ch->filterModWait = 0;
    ch->filterModSlidingIn = 0;
    ch->filterHold = 0;
    ch->filterModSpeed = ins.filterSpeed;
    ch->filterModLow = std::min(ins.filterLow, ins.filterHigh);
    ch->filterModHigh = std::max(ins.filterLow, ins.filterHigh);
    ch->filterPos = kUnfilteredFilterPos;
}

}  // namespace

void triggerInstrument(Channel* ch, const Instrument* instrument) {
    const Instrument& ins = *instrument;
    ch->instrument = instrument;
    // The pan goes back to panBase: a script pan is undone, a row pan (which set panBase) stays.
    setChannelPan(ch, ch->panBase);
    ch->slideSpeed = 0;
    ch->slideOffset = 0;
    ch->slideTarget = 0;
    ch->noteVolume = ins.volume;
    ch->scriptVolume = kFullScriptVolume;
    ch->phase = 0;
    loadEnvelope(ch, ins.envelope);
    ch->waveLengthCode = ins.waveLength;
    ch->vibratoDelay = ins.vibratoDelay;
    ch->vibratoSpeed = ins.vibratoSpeed;
    ch->vibratoDepth = ins.vibratoDepth;
    ch->vibratoPhase = 0;
    ch->vibratoOffset = 0;
    ch->hardCutRelease = ins.hardCutRelease;
    ch->hardCutFrames = ins.hardCutFrames;
    loadSquareModulation(ch, ins);
    loadFilterModulation(ch, ins);
    // The script restarts from entry 0, which runs on this very frame.
    ch->script = &ins.script;
    ch->scriptSpeed = ins.script.speed;
    ch->scriptIndex = 0;
    ch->scriptWait = 0;
    // Ring modulation is off for the mixer until a script command starts it again.
    ch->ringMixSource = nullptr;
    ch->ringPhase = 0;
    ch->ringPeriodDirty = 0;
    ch->ringWaveDirty = 0;
}

}  // namespace tickplay
