#pragma once
// Per-tick replay tests on tiny songs: an instrument that holds full volume, and a way to follow
// one field of channel 0 tick by tick. Builds on tiny_song.h.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/module/channel.h"
#include "engine/module/song.h"
#include "engine/replay/sequencer.h"
#include "support/loaded_song.h"
#include "support/tiny_song.h"
#include "tools/imagewriter/image_writer.h"

namespace tickplay::frametest {

using rowtest::loadDesc;
using rowtest::moduleWithTracks;

// An instrument that holds full volume: attack 1 frame to 64, then a long sustain.
inline image::InstrumentDesc steadyInstrument() {
    image::InstrumentDesc ins;
    ins.name = "steady";
    ins.attackFrames = 1;
    ins.attackVolume = 64;
    ins.decayFrames = 0;
    ins.decayVolume = 64;
    ins.sustainFrames = 255;
    ins.releaseFrames = 0;
    ins.releaseVolume = 0;
    return ins;
}

// One position, channel 0 playing `rows`, with the given instruments.
inline SongPtr loadRows(const std::vector<image::Row>& rows, std::vector<image::InstrumentDesc> instruments,
                        uint8_t trackLength = 64) {
    image::ModuleDesc desc = moduleWithTracks({rows}, trackLength);
    desc.instruments = std::move(instruments);
    return loadDesc(desc);
}

// A loaded song with nothing playing, for channels set up by hand.
inline SongPtr silentSong() { return loadRows({}, {}); }

// Plays `ticks` ticks and records `field` of channel 0 after each.
inline std::vector<int32_t> followChannelZero(Song* song, int ticks,
                                              const std::function<int32_t(const Channel&)>& field) {
    std::vector<int32_t> seen;
    for (int t = 0; t < ticks; ++t) {
        playTick(song);
        seen.push_back(field(song->channels[0]));
    }
    return seen;
}

}  // namespace tickplay::frametest
