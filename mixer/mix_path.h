#pragma once
// The two implementations behind mixSamples. Both give bit-identical output and positions;
// the vector one sums each channel over a whole stretch of frames in integer lanes. mixSamples
// takes the vector path when the processor has AVX2 and the scalar one otherwise. Tests and
// benchmarks may pin one of them to compare the two.

#include <cstdint>

namespace tickplay {
struct Song;

enum class MixPath {
    Auto,    // the fastest path this processor runs
    Scalar,  // frame by frame over all channels, in plain integer code
    Avx2,    // channel by channel, eight frames at a time in AVX2 lanes
};

// True when this processor (and build) can run the path. Auto and Scalar always can.
bool mixPathSupported(MixPath path);

// Pins the path that mixSamples takes from now on (Auto undoes it). A path the processor cannot
// run falls back to Scalar.
void pinMixPath(MixPath path);

// The path mixSamples takes at present: Scalar or Avx2.
MixPath activeMixPath();

}  // namespace tickplay
