// Instrument script commands. Each one changes only the channel; what it sets counts from the
// frame update's next step on, in the same frame.

#include "engine/replay/script.h"

#include <cassert>
#include <cstdint>

#include "engine/module/channel.h"
#include "engine/module/pan.h"
#include "engine/module/song.h"
#include "engine/replay/commands.h"

namespace tickplay {
namespace {

constexpr uint32_t kReverseNibble = 0xF;          // a modulation switch nibble of F starts downwards
constexpr uint32_t kLastRingNote = kHighestNote;  // ring notes are notes 1..60
constexpr uint32_t kRelativeRing = 128;           // ring parameters 129..188 are notes relative to the channel's
constexpr uint8_t kRingTriangleWave = 0;
constexpr uint8_t kRingSawtoothWave = 1;

// Command 0: a filter position 1..63; a position that a row left in filterHold wins, once.
void setFilterPosition(Channel* ch, uint32_t param) {
    if (!kScriptFilterParams.holds(param)) return;
    if (ch->filterHold != 0) {
        ch->filterPos = ch->filterHold;
        ch->filterHold = 0;
    } else {
        ch->filterPos = static_cast<int16_t>(param);
    }
    ch->waveDirty = 1;
}

// Commands 1 and 2: the offset falls by the speed per frame, so a positive speed raises the pitch.
void startScriptSlide(Channel* ch, int32_t speed) {
    ch->scriptSlideSpeed = static_cast<int16_t>(speed);
    ch->scriptSlideActive = 1;
}

// Command 3: a width set by a row command holds against the script's next width command.
void setSquareWidth(Channel* ch, uint32_t param) {
    if (ch->squareHold) {
        ch->squareHold = 0;
        return;
    }
    assert(ch->waveLengthCode <= kLongestWaveCode);
    ch->squareWidth = static_cast<int16_t>(param >> (kLongestWaveCode - ch->waveLengthCode));
}

int16_t directionForNibble(uint32_t nibble) { return nibble == kReverseNibble ? -1 : 1; }

// Command 4: the low nibble toggles square modulation, the high nibble filter modulation;
// parameter 0 toggles square modulation upwards.
void toggleModulations(Channel* ch, uint32_t param) {
    const uint32_t low = param & 0xF;
    const uint32_t high = (param >> 4) & 0xF;
    if (param == 0 || low != 0) {
        ch->squareModActive = ch->squareModActive ? 0 : 1;
        ch->squareModInit = ch->squareModActive;
        ch->squareModDir = directionForNibble(low);
    }
    if (high != 0) {
        ch->filterModActive = ch->filterModActive ? 0 : 1;
        ch->filterModInit = ch->filterModActive;
        ch->filterModDir = directionForNibble(high);
    }
}

// Commands 7 and 8: 1..60 a fixed ring note, 129..188 a note relative to the channel's
// (129 = the same note); any other value switches ring modulation off.
void setRingModulation(Channel* ch, uint32_t param, uint8_t ringWave) {
    const bool fixed = param >= 1 && param <= kLastRingNote;
    const bool relative = param >= kRelativeRing + 1 && param <= kRelativeRing + kLastRingNote;
    if (!fixed && !relative) {
        // ringWaveform and ringPeriodDirty are left as they are.
        ch->ringNote = 0;
        ch->ringFixed = 0;
        ch->ringWaveDirty = 0;
        ch->ringSourcePtr = nullptr;
        ch->ringMixSource = nullptr;
        return;
    }
    ch->ringNote = static_cast<int16_t>(fixed ? param : param - kRelativeRing);
    ch->ringFixed = fixed ? 1 : 0;
    ch->ringWaveform = ringWave;
    ch->ringWaveDirty = 1;
    ch->ringPeriodDirty = 1;
}

// Command 12: note volume, script volume or channel volume, by the parameter's range
// (65..79, 145..159 and 225..255 do nothing).
void setVolume(Channel* ch, uint32_t param) {
    if (kNoteVolumeParams.holds(param)) {
        ch->noteVolume = static_cast<int16_t>(param);
    } else if (kScriptVolumeParams.holds(param)) {
        ch->scriptVolume = static_cast<uint16_t>(param - kScriptVolumeParams.first);
    } else if (kChannelVolumeParams.holds(param)) {
        ch->channelVolume = static_cast<uint8_t>(param - kChannelVolumeParams.first);
    }
}

}  // namespace

void applyScriptCommand(Song* /*song*/, Channel* ch, uint32_t command, uint32_t param) {
    // Numbers above 15 are no command: they go to the default, like 6, 10, 11, 13 and 14.
    const auto which = command <= 0xF ? static_cast<ScriptCommand>(command) : ScriptCommand{0xFF};
    switch (which) {
        case ScriptCommand::FilterPosition:
            setFilterPosition(ch, param);
            break;
        case ScriptCommand::SlideUp:
            startScriptSlide(ch, static_cast<int32_t>(param));
            break;
        case ScriptCommand::SlideDown:
            startScriptSlide(ch, -static_cast<int32_t>(param));
            break;
        case ScriptCommand::SquareWidth:
            setSquareWidth(ch, param);
            break;
        case ScriptCommand::ModulationSwitches:
            toggleModulations(ch, param);
            break;
        case ScriptCommand::Jump:
            ch->scriptIndex = static_cast<int16_t>(param);
            break;
        case ScriptCommand::RingTriangle:
            setRingModulation(ch, param, kRingTriangleWave);
            break;
        case ScriptCommand::RingSawtooth:
            setRingModulation(ch, param, kRingSawtoothWave);
            break;
        // The script pan leaves panBase alone: the next instrument trigger undoes it.
        case ScriptCommand::Pan:
            setChannelPan(ch, panFromParam(param));
            break;
        case ScriptCommand::Volume:
            setVolume(ch, param);
            break;
        // Runs after the entry loaded its wait from the old speed, so this entry already lasts
        // the new number of frames.
        case ScriptCommand::ScriptSpeed:
            ch->scriptSpeed = static_cast<int16_t>(param);
            ch->scriptWait = static_cast<int16_t>(param);
            break;
        default:
            break;  // 6, 10, 11, 13, 14 and anything above 15 do nothing
    }
}

}  // namespace tickplay
