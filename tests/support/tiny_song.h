#pragma once
// Tiny songs for replay tests: a module description, written by the image writer and loaded, in
// one call. Header-only, like loaded_song.h on which it builds.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/module/song.h"
#include "engine/replay/commands.h"
#include "support/loaded_song.h"
#include "tools/imagewriter/image_writer.h"

namespace tickplay::rowtest {

// One command slot of a row, named from the command table: slot(RowCommand::Tempo, 3),
// extended(ExtendedCommand::NoteDelay, 3) for ED3.
struct CommandSlot {
    uint8_t command;
    uint8_t param;
};
inline CommandSlot slot(RowCommand command, uint8_t param) { return {static_cast<uint8_t>(command), param}; }
inline CommandSlot extended(ExtendedCommand command, uint8_t x) {
    return {static_cast<uint8_t>(RowCommand::Extended), static_cast<uint8_t>(static_cast<uint8_t>(command) << 4 | x)};
}

// A row with no note and no instrument, only its two command slots (the second one empty unless given).
inline image::Row cmd(CommandSlot first, CommandSlot second = {0, 0}) {
    return image::Row{
        .command = first.command, .param = first.param, .command2 = second.command, .param2 = second.param};
}

// Loads the description at 44100 Hz. A rejected image fails the test and gives null.
inline SongPtr loadDesc(const image::ModuleDesc& desc) {
    LoadError error = LoadError::None;
    SongPtr song = loadtest::loadBytes(image::writeImage(desc), &error);
    EXPECT_NE(song, nullptr) << "image rejected: " << loadErrorText(error);
    return song;
}

// A four-channel module, one position per entry of `tracks`: channel 0 plays track p + 1
// (tracks[p]) at position p, the other channels the empty track 0.
inline image::ModuleDesc moduleWithTracks(const std::vector<std::vector<image::Row>>& tracks,
                                          uint8_t trackLength = 64) {
    image::ModuleDesc desc;
    desc.title = "test";
    desc.trackLength = trackLength;
    desc.tracks.push_back({});  // track 0: empty
    for (size_t p = 0; p < tracks.size(); ++p) {
        desc.tracks.push_back(tracks[p]);
        std::vector<image::PositionChannel> position(desc.channels);
        position[0].track = static_cast<uint8_t>(p + 1);
        desc.positions.push_back(position);
    }
    return desc;
}

// One position, channel 0 playing `rows`.
inline image::ModuleDesc moduleWithRows(const std::vector<image::Row>& rows, uint8_t trackLength = 64) {
    return moduleWithTracks({rows}, trackLength);
}

}  // namespace tickplay::rowtest
