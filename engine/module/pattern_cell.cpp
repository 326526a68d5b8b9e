/*
 * Looks up one channel's row in a loaded song, going from position to track to row, and renders
 * the result as fixed-width text. The two halves meet only in PatternCell, so a cell can be
 * formatted without the song. The put helpers write their own columns and no terminator;
 * patternCellText places them, the spaces and the NUL.
 */
#include "engine/module/pattern_cell.h"

#include "engine/limits.h"
#include "engine/module/song.h"

namespace tickplay {
namespace {

constexpr int kNotesPerOctave = 12;
constexpr int kLowestOctave = 1;  // note 1 is C-1
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr const char* kNoteNames[kNotesPerOctave] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                     "F#", "G-", "G#", "A-", "A#", "B-"};

void putNote(uint32_t rowNote, int32_t note, char* at) {
    if (rowNote == 0) {
        at[0] = at[1] = at[2] = '-';
    } else if (note < 1 || note > kHighestNote) {
        at[0] = at[1] = at[2] = '?';
    } else {
        // Notes count from 1, hence the - 1: note 60 gives 59 % 12 = 11, "B-", and 59 / 12 = 4,
        // octave 5.
        const char* name = kNoteNames[(note - 1) % kNotesPerOctave];
        at[0] = name[0];
        at[1] = name[1];
        at[2] = static_cast<char>('0' + kLowestOctave + (note - 1) / kNotesPerOctave);
    }
}

void putInstrument(uint32_t instrument, char* at) {
    // Three digits would not fit the two columns: 100 / 10 = 10 would put ':' in the tens place.
    if (instrument > 99) {
        at[0] = at[1] = '?';
        return;
    }
    at[0] = static_cast<char>('0' + instrument / 10);
    at[1] = static_cast<char>('0' + instrument % 10);
}

void putCommand(uint32_t command, uint32_t param, char* at) {
    at[0] = kHexDigits[command & 0xF];
    at[1] = kHexDigits[(param >> 4) & 0xF];
    at[2] = kHexDigits[param & 0xF];
}

}  // namespace

bool patternCell(const Song* song, uint32_t position, uint32_t row, uint32_t channel, PatternCell* cell) {
    if (position >= song->positionCount || row >= song->trackLength || channel >= song->channelCount) return false;
    const SongPosition& p = song->positions[position];
    // The track number needs no check here, because loadSong rejects positions naming a track
    // above lastTrack.
    const TrackRow& r = song->tracks[p.track[channel]][row];
    cell->track = p.track[channel];
    cell->transpose = p.transpose[channel];
    cell->rowNote = r.note;
    // The sum can leave the int8_t range, for example 60 + 127 = 187, and is stored unclamped.
    cell->note = r.note == 0 ? int16_t{0} : static_cast<int16_t>(int32_t{r.note} + p.transpose[channel]);
    cell->instrument = r.instrument;
    cell->command = r.command;
    cell->param = r.param;
    cell->command2 = r.command2;
    cell->param2 = r.param2;
    return true;
}

void patternCellText(const PatternCell& cell, char text[kCellTextBytes]) {
    putNote(cell.rowNote, cell.note, text);
    text[3] = ' ';
    putInstrument(cell.instrument, text + 4);
    text[6] = ' ';
    putCommand(cell.command, cell.param, text + 7);
    text[10] = ' ';
    putCommand(cell.command2, cell.param2, text + 11);
    text[14] = '\0';
}

}  // namespace tickplay
