#include "engine/replay/song_end.h"

#include "engine/module/song.h"
#include "engine/replay/sequencer.h"

namespace tickplay {

bool SongEndCount::afterBlock(Song* song) {
    ++blocks_;
    if (song->songEnded != 0) {
        ++ends_;
        clearSongEnd(song);  // lets the next end be seen
    }
    return complete();
}

}  // namespace tickplay
