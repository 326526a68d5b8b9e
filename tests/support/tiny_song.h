#pragma once
// Tiny songs for replay tests: a module description turned into a loaded Song in one call.
// Header-only, so test programs that do not use it take on no extra link dependencies.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "module/song.h"
#include "tools/imagewriter/image_writer.h"
#include "waves/wave_bank.h"

namespace tickplay::testing {

struct SongDeleter {
    void operator()(Song* song) const { freeSong(song); }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

// Builds the process-wide tables once per test program.
inline void ensureWaveBank() {
    static const bool built = [] {
        buildWaveBank();
        return true;
    }();
    (void)built;
}

// Loads the description at 44100 Hz. A rejected image fails the test and gives null.
inline SongPtr loadDesc(const image::ModuleDesc& desc) {
    ensureWaveBank();
    const std::vector<uint8_t> bytes = image::writeImage(desc);
    LoadError error = LoadError::None;
    Song* song = loadSong(bytes.data(), static_cast<uint32_t>(bytes.size()), kOutputRate, &error);
    EXPECT_NE(song, nullptr) << "image rejected: " << loadErrorText(error);
    return SongPtr(song);
}

// A module of `channels` channels and `positionCount` positions; channel 0 plays track
// p + 1 at position p (tracks[p] below), every other channel the empty track 0.
inline image::ModuleDesc moduleWithTracks(const std::vector<std::vector<image::Row>>& tracks,
                                          uint8_t trackLength = 64, uint8_t channels = 4) {
    image::ModuleDesc desc;
    desc.title = "test";
    desc.channels = channels;
    desc.trackLength = trackLength;
    desc.tracks.push_back({});  // track 0: empty
    for (size_t p = 0; p < tracks.size(); ++p) {
        desc.tracks.push_back(tracks[p]);
        std::vector<image::PositionChannel> position(channels);
        position[0].track = static_cast<uint8_t>(p + 1);
        desc.positions.push_back(position);
    }
    return desc;
}

// One position, channel 0 playing `rows`.
inline image::ModuleDesc moduleWithRows(const std::vector<image::Row>& rows, uint8_t trackLength = 64,
                                        uint8_t channels = 4) {
    return moduleWithTracks({rows}, trackLength, channels);
}

}  // namespace tickplay::testing
