/*
 * Answers the view's cell requests through patternCell, returning its result unchanged.
 */
#include "player/song_cells.h"

namespace tickplay {

bool SongCells::cell(uint32_t position, uint32_t row, uint32_t channel, ViewCell* cell) const {
    return patternCell(song_, position, row, channel, cell);
}

}  // namespace tickplay
