// Row processing: the note-delay test, the instrument trigger, the note latch and the row
// commands of both slots, in three passes around the trigger and the latch.

#include "engine/replay/row.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "engine/module/pan.h"
#include "engine/module/song.h"
#include "engine/replay/commands.h"
#include "engine/replay/instrument_trigger.h"
#include "engine/waves/wave_bank.h"

namespace tickplay {
namespace {

// One command slot of a row.
struct Slot {
    uint8_t command;
    uint8_t param;
    RowCommand row() const { return static_cast<RowCommand>(command); }
    ExtendedCommand sub() const { return static_cast<ExtendedCommand>(param >> 4); }  // extended command
    uint8_t low() const { return static_cast<uint8_t>(param & 0xF); }                 // its argument x
    bool isExtended(ExtendedCommand which) const { return row() == RowCommand::Extended && sub() == which; }
};

// Parameter read as two decimal digits; digits above 9 are not rejected (0x1F reads 25).
int32_t decimalParam(uint8_t param) { return (param >> 4) * 10 + (param & 0xF); }

const TrackRow& rowOfChannel(const Song* song, const Channel* ch) {
    const int32_t position = song->currentPosition;
    const int32_t row = song->currentRow;
    assert(position >= 0 && position < int32_t{song->positionCount});
    assert(row >= 0 && row < int32_t{song->trackLength} && row < kMaxRows);
    assert(ch->channelIndex < kMaxChannels);
    // The track comes from the position list at the time of the call, not from trackIndex.
    const uint8_t track = song->positions[position].track[ch->channelIndex];
    return song->tracks[track][row];
}

// Note delay (EDx) over slot 1, then slot 2. Returns true when the row is held back now.
// The call that plays a delayed row finds noteDelayActive set and clears it.
bool holdForNoteDelay(const Song* song, Channel* ch, const Slot (&slots)[2]) {
    for (const Slot& s : slots) {
        if (!s.isExtended(ExtendedCommand::NoteDelay)) continue;
        if (ch->noteDelayActive) {
            ch->noteDelayActive = 0;
            return false;
        }
        const int16_t x = s.low();
        if (x < song->ticksPerRow) {
            ch->noteDelayFrames = x;
            if (x != 0) {
                ch->noteDelayActive = 1;
                return true;
            }
        }
    }
    return false;
}

void setVolumeSlide(Channel* ch, uint8_t param) {
    ch->volSlideUp = static_cast<int16_t>(param >> 4);
    ch->volSlideDown = static_cast<int16_t>(param & 0xF);
}

// B: the hundreds digit left by command 0 (or anything an earlier B or D of this row wrote)
// is multiplied up, in 16 bits. A target not beyond the current position, read unsigned,
// means the song has looped.
void positionJump(Song* song, uint8_t param) {
    song->jumpPosition = static_cast<int16_t>(int32_t{song->jumpPosition} * 100 + decimalParam(param));
    song->breakPending = 1;
    if (int32_t{static_cast<uint16_t>(song->jumpPosition)} <= int32_t{song->currentPosition}) {
        song->songEnded = 1;
    }
}

// D: the next position, at the given row if the track has it, else row 0.
void patternBreak(Song* song, uint8_t param) {
    song->breakPending = 1;
    song->jumpPosition = static_cast<int16_t>(int32_t{song->currentPosition} + 1);
    const int32_t row = decimalParam(param);
    song->jumpRow = static_cast<int16_t>(row < int32_t{song->trackLength} ? row : 0);
}

// ECx: a cut within the row silences the note outright, so the hard-cut release is dropped.
void armNoteCut(const Song* song, Channel* ch, int16_t x) {
    if (x >= song->ticksPerRow) return;
    ch->noteCutFrames = x;
    if (x != 0) {
        ch->noteCutActive = 1;
        ch->hardCutRelease = 0;
    }
}

// Pass 1, before the instrument trigger: sequencing, tempo, pan, volume slides, note cut.
void rowPass1(Song* song, Channel* ch, const Slot& s) {
    switch (s.row()) {
        case RowCommand::JumpHundreds: {
            const int16_t hundreds = s.low();
            if (kHundredsParams.holds(static_cast<uint32_t>(hundreds))) song->jumpPosition = hundreds;
            break;
        }
        case RowCommand::TonePortamentoVolumeSlide:
        case RowCommand::VolumeSlide:
            setVolumeSlide(ch, s.param);
            break;
        case RowCommand::Pan: {
            const uint32_t p = panFromParam(s.param);
            ch->panBase = p;
            setChannelPan(ch, p);
            break;
        }
        case RowCommand::PositionJump:
            positionJump(song, s.param);
            break;
        case RowCommand::PatternBreak:
            patternBreak(song, s.param);
            break;
        case RowCommand::Extended:
            if (s.sub() == ExtendedCommand::NoteCut) armNoteCut(song, ch, s.low());
            break;
        case RowCommand::Tempo:
            song->ticksPerRow = s.param;
            if (s.param == 0) song->songEnded = 1;
            break;
        default:
            break;
    }
}

// Tone portamento towards note n, measured from the period of the latched rowNote. The note
// is taken over by the slide (n = 0), so it is not latched.
void setUpTonePortamento(Channel* ch, uint8_t* n) {
    if (*n != 0) {
        assert(*n <= kHighestNote && ch->rowNote <= kHighestNote);
        const int32_t target = int32_t{periodTable[*n]} - int32_t{periodTable[ch->rowNote]};
        if (target != int32_t{ch->slideOffset}) ch->slideTarget = static_cast<int16_t>(target);
    }
    ch->slideActive = 1;
    ch->slideToTarget = 1;
    *n = 0;
}

// Pass 2, after the trigger (so a square width uses the new instrument's wave length).
void rowPass2(Channel* ch, const Slot& s, uint8_t* note) {
    switch (s.row()) {
        case RowCommand::TonePortamento:
            // Parameter 0 continues at the previous speed.
            if (s.param != 0) ch->slideSpeed = s.param;
            setUpTonePortamento(ch, note);
            break;
        case RowCommand::TonePortamentoVolumeSlide:
            setUpTonePortamento(ch, note);
            break;
        case RowCommand::SquareWidth:
            assert(ch->waveLengthCode <= kLongestWaveCode);
            ch->squareWidth = static_cast<int16_t>(s.param >> (kLongestWaveCode - ch->waveLengthCode));
            ch->squareHold = 1;
            break;
        default:
            break;
    }
}

// C: 0..64 note volume; 80..144 every channel's master volume; 160..224 this channel's.
void setVolume(Song* song, Channel* ch, uint8_t param) {
    if (kNoteVolumeParams.holds(param)) {
        ch->noteVolume = param;
    } else if (kAllChannelVolumeParams.holds(param)) {
        for (int i = 0; i < song->channelCount; ++i) {
            song->channels[i].channelVolume = static_cast<uint8_t>(param - kAllChannelVolumeParams.first);
        }
    } else if (kChannelVolumeParams.holds(param)) {
        ch->channelVolume = static_cast<uint8_t>(param - kChannelVolumeParams.first);
    }
}

// 4: 0x01..0x3F is held for the next script filter command; 0x41..0x7F sets the position now.
void setFilterPosition(Channel* ch, uint8_t param) {
    if (kHeldFilterParams.holds(param)) {
        ch->filterHold = param;
    } else if (kFilterNowParams.holds(param)) {
        ch->filterPos = static_cast<int16_t>(param - (kFilterNowParams.first - 1));
    }
}

void extendedPass3(const Song* song, Channel* ch, const Slot& s) {
    const int32_t x = s.low();
    switch (s.sub()) {
        case ExtendedCommand::FineSlideUp:
            ch->slideOffset = static_cast<int16_t>(int32_t{ch->slideOffset} - x);
            ch->periodDirty = 1;
            break;
        case ExtendedCommand::FineSlideDown:
            ch->slideOffset = static_cast<int16_t>(int32_t{ch->slideOffset} + x);
            ch->periodDirty = 1;
            break;
        case ExtendedCommand::VibratoDepth:
            ch->vibratoDepth = static_cast<int16_t>(x);
            break;
        case ExtendedCommand::FineVolumeUp:
            ch->noteVolume = static_cast<int16_t>(std::min<int32_t>(ch->noteVolume + x, kFullVolume));
            break;
        case ExtendedCommand::FineVolumeDown:
            ch->noteVolume = static_cast<int16_t>(std::max<int32_t>(ch->noteVolume - x, 0));
            break;
        case ExtendedCommand::KeepTranspose:
            // EF1: the running note keeps the transpose now in force across position changes.
            if (kKeepTransposeArgument.holds(static_cast<uint32_t>(x)) && song->formatVersion != 0)
                ch->transposeOverride = ch->transpose;
            break;
        default:
            break;
    }
}

// Pass 3, after the note latch: free slides, filter, volumes, fine commands.
void rowPass3(Song* song, Channel* ch, const Slot& s) {
    switch (s.row()) {
        case RowCommand::SlideUp:
            ch->slideSpeed = static_cast<int16_t>(-int32_t{s.param});
            ch->slideActive = 1;
            ch->slideToTarget = 0;
            break;
        case RowCommand::SlideDown:
            ch->slideSpeed = s.param;
            ch->slideActive = 1;
            ch->slideToTarget = 0;
            break;
        case RowCommand::FilterPosition:
            setFilterPosition(ch, s.param);
            break;
        case RowCommand::Volume:
            setVolume(song, ch, s.param);
            break;
        case RowCommand::Extended:
            extendedPass3(song, ch, s);
            break;
        default:
            break;
    }
}

}  // namespace

void applyRow(Song* song, Channel* ch) {
    // The volume slide lasts one row, also across a note delay.
    ch->volSlideUp = 0;
    ch->volSlideDown = 0;
    const TrackRow& row = rowOfChannel(song, ch);
    const Slot slots[2] = {{row.command, row.param}, {row.command2, row.param2}};
    if (holdForNoteDelay(song, ch, slots)) return;

    // Any row note, even one a tone portamento takes over, ends a kept transpose.
    if (row.note != 0) ch->transposeOverride = kNoTransposeOverride;

    for (const Slot& s : slots) rowPass1(song, ch, s);

    if (row.instrument >= 1 && row.instrument <= song->instrumentCount) {
        triggerInstrument(ch, &song->instruments[row.instrument]);
    }

    // A portamento lasts only for the rows that ask for it.
    ch->slideActive = 0;
    uint8_t note = row.note;
    for (const Slot& s : slots) rowPass2(ch, s, &note);

    // A note alone changes the pitch only; the wave position restarts with an instrument.
    if (note != 0) {
        assert(note <= kHighestNote);
        ch->rowNote = note;
        ch->periodDirty = 1;
    }

    for (const Slot& s : slots) rowPass3(song, ch, s);
}

}  // namespace tickplay
