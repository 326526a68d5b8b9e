#pragma once
// The mixing paths behind mixSamples, listed once. Every path gives bit-identical output,
// positions and peaks; the plain one is the reference, the others sum each channel over a whole
// stretch of frames in vector lanes. mixSamples takes the default path: the fastest one this
// processor runs, or the one TICKPLAY_MIX names (chooseMixPath). Tests and benchmarks may pin
// a path to compare them; they iterate mixPaths() rather than naming one.

#include <cstdint>
#include <span>

namespace tickplay {

namespace mix {
struct MixCall;
}

// One mixing path: a file of mixer/ supplies its entry.
struct MixPath {
    const char* name;                          // its TICKPLAY_MIX name: "scalar", "sse2", "avx2", "avx512", "neon"
    bool (*supported)();                       // this build and this processor can run it
    void (*kernel)(const mix::MixCall& call);  // mixes one call; null where the build leaves it out
};

// Every path, the plain one first, then from slower to faster; auto takes the last supported.
std::span<const MixPath* const> mixPaths();

// The reference path: plain integer code, frame by frame. Always supported.
const MixPath& scalarMixPath();

// The path of that name, or null.
const MixPath* findMixPath(const char* name);

enum class MixChoice {
    Chosen,       // the default path is now the one named
    Unknown,      // no path of that name: nothing changed
    Unsupported,  // this processor cannot run it: nothing changed
};

// Sets the default path by name: "auto" (the fastest supported), or a path's name. Null or an
// empty name count as "auto". A path the processor cannot run is refused, never replaced.
MixChoice chooseMixPath(const char* name);

// The environment variable the programs read for chooseMixPath.
constexpr const char* kMixPathVariable = "TICKPLAY_MIX";

// Pins the path mixSamples takes from now on; null returns to the default. The path must be
// supported (a test skips those that are not).
void pinMixPath(const MixPath* path);

// The path mixSamples takes at present.
const MixPath& activeMixPath();

}  // namespace tickplay
