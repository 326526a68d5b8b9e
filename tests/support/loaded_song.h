#pragma once
// Loading module images in tests: the Song owned by a unique_ptr.
// Header-only, so test programs that do not use it take on no extra link dependencies.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/module/song.h"
#include "engine/waves/wave_bank.h"

namespace tickplay::loadtest {

// Loads image bytes at 44100 Hz; null and the reason in *error when rejected.
inline SongPtr loadBytes(const std::vector<uint8_t>& bytes, LoadError* error = nullptr) {
    return SongPtr(loadSong(bytes, kOutputRate, error));
}

}  // namespace tickplay::loadtest
