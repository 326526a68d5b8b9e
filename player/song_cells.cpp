#include "player/song_cells.h"

namespace tickplay {

bool SongCells::cell(uint32_t position, uint32_t row, uint32_t channel, ViewCell* cell) const {
    if (position >= song_->positionCount || row >= song_->trackLength || channel >= song_->channelCount) return false;
    const SongPosition& p = song_->positions[position];
    const TrackRow& r = song_->tracks[p.track[channel]][row];
    cell->rowNote = r.note;
    cell->note = r.note == 0 ? int16_t{0} : static_cast<int16_t>(int32_t{r.note} + p.transpose[channel]);
    cell->instrument = r.instrument;
    cell->command = r.command;
    cell->param = r.param;
    cell->command2 = r.command2;
    cell->param2 = r.param2;
    return true;
}

}  // namespace tickplay
