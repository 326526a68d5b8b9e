#pragma once
// Small songs for replay tests: a module description written by the image writer, loaded into a
// Song, and a way to follow one channel field tick by tick.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tools/imagewriter/image_writer.h"
#include "module/song.h"
#include "replay/channel.h"
#include "replay/sequencer.h"
#include "waves/wave_bank.h"

namespace tickplay::test {

struct SongDeleter {
    void operator()(Song* song) const { freeSong(song); }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

// Builds the wave bank once per test program.
inline void ensureWaveBank() {
    static const bool built = [] {
        buildWaveBank();
        return true;
    }();
    (void)built;
}

// Loads a module image at 44100 Hz, the wave bank built first.
inline SongPtr loadBytes(const std::vector<uint8_t>& bytes) {
    ensureWaveBank();
    return SongPtr(loadSong(bytes.data(), static_cast<uint32_t>(bytes.size()), kOutputRate));
}

// Loads the described module.
inline SongPtr loadDescribed(const image::ModuleDesc& desc) { return loadBytes(image::writeImage(desc)); }

// Four channels; channel 0 plays track 1 (the given rows), the others the empty track 0.
// Each further track list entry is one more position, played by channel 0.
inline image::ModuleDesc channelZeroSong(std::vector<std::vector<image::Row>> channelZeroTracks,
                                         std::vector<image::InstrumentDesc> instruments, uint8_t trackLength = 4) {
    image::ModuleDesc desc;
    desc.title = "fixture";
    desc.trackLength = trackLength;
    desc.tracks.push_back({});
    for (size_t i = 0; i < channelZeroTracks.size(); ++i) {
        desc.tracks.push_back(std::move(channelZeroTracks[i]));
        desc.positions.push_back({{static_cast<uint8_t>(i + 1), 0}, {0, 0}, {0, 0}, {0, 0}});
    }
    desc.instruments = std::move(instruments);
    return desc;
}

// One instrument that holds full volume: attack 1 frame to 64, then a long sustain.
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

// Plays `ticks` ticks and records `field` of channel 0 after each.
inline std::vector<int32_t> followChannelZero(Song* song, int ticks, const std::function<int32_t(const Channel&)>& field) {
    std::vector<int32_t> seen;
    for (int t = 0; t < ticks; ++t) {
        playTick(song);
        seen.push_back(field(song->channels[0]));
    }
    return seen;
}

}  // namespace tickplay::test
