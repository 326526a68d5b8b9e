#pragma once
// The song this player carries: the image built into it (data/song_image.h), or, in a copy made
// by tickplay-pack, the image packed after its executable (player/packed_song.h).

#include <cstdint>
#include <string>

#include "io/error.h"

namespace tickplay {

struct CarriedSong {
    const uint8_t* image = nullptr;  // the module image, not yet checked by the loader
    uint32_t imageBytes = 0;         // bytes in image, 1 or more
    const char* banner = nullptr;    // two lines, each ended by a line break
    const char* name = nullptr;      // "carried song" or "packed song", for messages
};

// Finds the carried song. A player as built answers at once from its own constant data; a packed
// copy reads the trailer, image and banner from its executable and checks their checksum. An
// error when the packed song cannot be read or is damaged: a packed copy never falls back to the
// song built into it.
Error findCarriedSong(CarriedSong* song);

}  // namespace tickplay
