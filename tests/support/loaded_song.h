#pragma once
// Loading module images in tests: the Song owned by a unique_ptr, the wave bank built first.
// Header-only, so test programs that do not use it take on no extra link dependencies.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/module/song.h"
#include "engine/waves/wave_bank.h"

namespace tickplay::loadtest {

// The pan gains startSubsong reads come from the wave bank; build it once per test program.
inline void ensureWaveBank() {
    static const bool built = [] {
        buildWaveBank();
        return true;
    }();
    (void)built;
}

// Loads image bytes at 44100 Hz; null and the reason in *error when rejected.
inline SongPtr loadBytes(const std::vector<uint8_t>& bytes, LoadError* error = nullptr) {
    ensureWaveBank();
    return SongPtr(loadSong(bytes, kOutputRate, error));
}

}  // namespace tickplay::loadtest
