#pragma once
// tickplay-render's --fade, one rule for the single form and the collection mode: over the last
// `fadeFrames` frames of `totalFrames` written, frame g keeps (totalFrames - g) / fadeFrames of
// its amplitude, truncated toward zero.

#include <cstdint>

namespace tickplay::render {

inline int16_t fadedSample(int16_t sample, uint64_t g, uint64_t totalFrames, uint64_t fadeFrames) {
    if (g < totalFrames - fadeFrames) return sample;
    const auto keep = static_cast<int64_t>(totalFrames - g);
    return static_cast<int16_t>(sample * keep / static_cast<int64_t>(fadeFrames));
}

}  // namespace tickplay::render
