#pragma once
// The tracker view's cells read from a loaded song, as the library reads them
// (engine/module/pattern_cell.h).

#include "engine/module/song.h"
#include "player/tracker_view.h"

namespace tickplay {

class SongCells final : public CellSource {
public:
    explicit SongCells(const Song* song) : song_(song) {}
    bool cell(uint32_t position, uint32_t row, uint32_t channel, ViewCell* cell) const override;

private:
    const Song* song_;
};

}  // namespace tickplay
